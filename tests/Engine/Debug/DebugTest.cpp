/*
 * Tests debug text output, quaternion formatting and colour channel extraction. The output tests
 * send platform reports through a sink into one shared string and compare its text; the others
 * check caller buffers or returned values directly.
 */
#include "Engine/Basic/Color.h"
#include "Engine/Debug/Debug.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string gReported;
// Appends, so a message reported in several pieces still compares as one; SetUp must therefore
// empty the string before each test.
void Capture(const char* text) { gReported += text; }

class DebugOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    gReported.clear();
    Platform::SetReportSink(Capture);
  }
  void TearDown() override { Platform::SetReportSink(nullptr); }
};

TEST_F(DebugOutput, PrintWritesNothing) {
  Debug::Print("%d %s\n", 42, "text");
  EXPECT_EQ(gReported, "");
}

TEST_F(DebugOutput, TtyPrintfFormatsToTheReportOutput) {
  Debug::tty_printf(3, "heap %s: %d bytes\n", "full", 128);
  EXPECT_EQ(gReported, "heap full: 128 bytes\n");
}

TEST_F(DebugOutput, TtyPrintfCutsLongMessagesAtItsBuffer) {
  std::string longText(5000, 'x');
  Debug::tty_printf(0, "%s", longText.c_str());
  // One byte of the buffer goes to the terminator, hence the - 1.
  EXPECT_EQ(gReported, std::string(Debug::kTTYBufferSize - 1, 'x'));
}

TEST(QuaternionFormatter, FormatsFourComponentsWithinTheBuffer) {
  const float q[4] = {0.5f, -1.0f, 2.0f, 1.0f};
  char buf[64];
  Debug::quaternionFormatter.Format(buf, sizeof buf, q);
  EXPECT_STREQ(buf, "0.500000 : -1.000000 : 2.000000 : 1.000000");

  char small[12];
  std::memset(small, '#', sizeof small);
  // The limit is 8 although the array holds 12: seven characters and the terminator fit, and the
  // '#' at index 8 must survive.
  Debug::quaternionFormatter.Format(small, 8, q);
  EXPECT_STREQ(small, "0.50000");
  EXPECT_EQ(small[8], '#');

  char untouched[8] = "keep";
  Debug::quaternionFormatter.Format(untouched, sizeof untouched, nullptr);
  EXPECT_STREQ(untouched, "keep");
}

TEST(Color, ChannelsFromTheMostSignificantByte) {
  // Four different byte values, so a getter that reads the wrong byte fails.
  const unsigned c = (17u << 24) | (34u << 16) | (51u << 8) | 68u;
  EXPECT_EQ(Basic::GetR(c), 17u);
  EXPECT_EQ(Basic::GetG(c), 34u);
  EXPECT_EQ(Basic::GetB(c), 51u);
}

}  // namespace
