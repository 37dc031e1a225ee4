/*
 * Pins the string hash to multiply-by-131-and-add over signed characters, first against values
 * worked by hand, then against the same loop run in the test.
 */
#include "Engine/Util/StringHash.h"

#include <gtest/gtest.h>

namespace {

TEST(StringHash, WorkedValues) {
  struct Case {
    const char* text;
    unsigned expected;
  } cases[] = {
      {"", 0u},
      {"A", 65u},
      {"AB", 65u * 131u + 66u},
      {"a", 97u},  // no case folding
      {"\xE9", static_cast<unsigned>(-23)},
      {"A\xE9", 65u * 131u - 23u},
      {"ROOT", 0x0B11B42Eu},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::StringHash(c.text), c.expected) << c.text;
}

TEST(StringHash, WrapsAt32Bits) {
  unsigned h = 0;
  const char* s = "FirstDomainOfAVeryLongSettingsKeyName";
  // The cast through signed char sign-extends bytes above 0x7F: 0xE9 adds -23, not 233.
  for (const char* p = s; *p; ++p) h = h * 131u + static_cast<unsigned>(static_cast<signed char>(*p));
  EXPECT_EQ(Util::StringHash(s), h);
  EXPECT_NE(Util::StringHash("Options"), Util::StringHash("options"));
}

}  // namespace
