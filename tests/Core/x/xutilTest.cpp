/*
 * Checks how four characters pack into a tag, how a tag turns back into text in numbered slots,
 * and how start-up calls are counted.
 */
#include "Core/x/xutil.h"

#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(xutil, TagText) {
  const u32 tag = xUtil_MakeTag('H', 'B', '0', '1');
  EXPECT_EQ(tag, 0x48423031u);
  const char* first = xUtil_idtag2string(tag, 0);
  EXPECT_STREQ(first, "HB01");
  // Slots 4 and 5 give the characters in reverse order, while slot 3 still reads forwards.
  EXPECT_STREQ(xUtil_idtag2string(tag, 4), "10BH");
  EXPECT_STREQ(xUtil_idtag2string(tag, 5), "10BH");
  EXPECT_STREQ(xUtil_idtag2string(tag, 3), "HB01");
  // One buffer per slot: the next call replaces the text.
  const char* second = xUtil_idtag2string(xUtil_MakeTag('M', 'N', 'U', 'S'), 0);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "MNUS");
  EXPECT_STREQ(xUtil_idtag2string(0, 0), "????");
  EXPECT_STREQ(xUtil_idtag2string(xUtil_MakeTag('M', 'N', 'U', '\0'), 1), "MNU?");
  // 0x7F and 0xFF each become '?', but 0x20 is printable and stays a space.
  EXPECT_STREQ(xUtil_idtag2string(0x7F20FF41u, 2), "? ?A");

  TestSupport::ReportCapture reports;
  EXPECT_STREQ(xUtil_idtag2string(tag, 6), "HB01");  // refused slot: slot 0
  EXPECT_TRUE(reports.Has("slot 6"));
}

TEST(xutil, StartupCount) {
  // The count before this call, so start-ups made earlier don't upset the checks.
  const int base = xUtilStartup() - 1;
  EXPECT_EQ(xUtilStartup(), base + 2);
  EXPECT_EQ(xUtilShutdown(), base + 1);
  EXPECT_EQ(xUtilShutdown(), base);
}

}  // namespace
