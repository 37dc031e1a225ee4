// Uids sent by movies as text: decimal and hexadecimal, signs, the end of
// what was read, and values beyond 64 bits saturating.
#include "Engine/Util/StringToInt.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace StringToIntTests {

TEST(StringToInt64Test, ReadsUidsAsTheCLibraryDoes) {
  const struct {
    const char* text;
    int base;
    s64 value;
    int read;  // characters read
  } cases[] = {
      {"1773056671815", 10, 1773056671815ll, 13},
      {"0x0000019C00000047", 16, 0x0000019C00000047ll, 18},
      {"19c00000047 rest", 16, 0x19C00000047ll, 11},
      {"  -42", 10, -42, 5},
      {"0x10", 0, 16, 4},
      {"99999999999999999999", 10, INT64_MAX, 20},
      {"-99999999999999999999", 10, INT64_MIN, 21},
      {"uid", 10, 0, 0},
      {"", 10, 0, 0},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(Util::StringToInt64(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.read) << c.text;
  }
  EXPECT_EQ(Util::StringToInt64("7", nullptr, 10), 7);
  char* end = reinterpret_cast<char*>(1);
  EXPECT_EQ(Util::StringToInt64(nullptr, &end, 10), 0);
  EXPECT_EQ(end, nullptr);
}

}  // namespace StringToIntTests
