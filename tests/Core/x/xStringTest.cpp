/*
 * Checks the string helpers against small worked inputs: hashing, tokenising, case-blind
 * comparison and the slice functions. The tokenisers are run over one shared table through two
 * collecting helpers and the counting function, so a difference between them shows up as a failed
 * row. Many cases sit on a boundary, such as empty or null text, a zero byte inside a slice, or a
 * size shorter or longer than the text.
 */
#include "Core/x/xString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(xStrHash, WorkedValues) {
  EXPECT_EQ(xStrHash(""), 0u);
  EXPECT_EQ(xStrHash("Enable"), 0x2C9D0683u);
  EXPECT_EQ(xStrHash("ENABLE"), 0x2C9D0683u);
  EXPECT_EQ(xStrHash("Disable"), 0x71E42988u);
  // Letters fold to upper case and each step multiplies by 131 and adds the byte: 65, then 65 *
  // 131 + 66 = 8581, then 8581 * 131 + 67 = 1124178, which is 0x112752.
  EXPECT_EQ(xStrHash("abc"), 0x00112752u);
  EXPECT_EQ(xStrHash(nullptr), 0u);
}

TEST(xStrHash, FoldsBytesWithBits0x60IncludingPunctuationAndHighBytes) {
  // A byte with both 0x60 bits set loses 0x20, letter or not: '{' is 0x7B and becomes 0x5B, '['.
  EXPECT_EQ(xStrHash("a{b"), xStrHash("A[B"));
  EXPECT_EQ(xStrHash("|~"), xStrHash("\\^"));
  // 0xE9 folds to 0xC9 and both are added as negative values.
  EXPECT_EQ(xStrHash("\xE9"), static_cast<u32>(static_cast<s32>(static_cast<s8>(0xC9))));
  EXPECT_EQ(xStrHash("x\xE9"), xStrHash("X\xC9"));
}

TEST(xStrHash, CountedForm) {
  EXPECT_EQ(xStrHash("abc", 2), xStrHash("ab"));
  // The count is only an upper limit; the terminator still ends the text first.
  EXPECT_EQ(xStrHash("abc", 10), xStrHash("abc"));
  EXPECT_EQ(xStrHash("abc", 0), 0u);
}

}  // namespace

namespace {

std::vector<std::string> TokensOf(const char* text, const char* delimiters) {
  // xStrTok writes terminators into the text it splits, so it gets a private copy that lives until
  // the tokens have been copied out.
  std::string copy = text;
  std::vector<std::string> out;
  char* saved = nullptr;
  // Only the first call passes the text. Later calls pass null and go on from the saved position.
  for (char* t = xStrTok(copy.data(), delimiters, &saved); t; t = xStrTok(nullptr, delimiters, &saved)) out.push_back(t);
  return out;
}

std::vector<std::string> BufferTokensOf(const char* text, const char* delimiters) {
  // Follow-up calls pass nothing but this buffer, so it has to carry the position as well as the
  // writable text. A new table row must fit the 64 it is sized for.
  alignas(8) char buffer[xStrTokBufferSize(64)];
  std::vector<std::string> out;
  for (char* t = xStrTokBuffer(text, delimiters, buffer); t; t = xStrTokBuffer(nullptr, delimiters, buffer))
    out.push_back(t);
  return out;
}

TEST(xStrTok, TokenisersAgree) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* delimiters;
    V tokens;
    u32 longest;
  } cases[] = {
      {",,a,,b,", ",", {"a", "b"}, 1},
      {"ab cde f", " ", {"ab", "cde", "f"}, 3},
      {"", ",", {}, 0},
      {",,,", ",", {}, 0},
      {"one", "", {"one"}, 3},
      {"x=1\r\ny=22\n\rz", "\r\n", {"x=1", "y=22", "z"}, 4},
      {"\xC3\xA9t\xC3\xA9|\xC3\xA0", "|\xC3", {"\xA9t", "\xA9", "\xA0"}, 2},  // delimiters are unsigned bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TokensOf(c.text, c.delimiters), c.tokens);
    EXPECT_EQ(BufferTokensOf(c.text, c.delimiters), c.tokens);
    // 99 is no row's answer, so rows without tokens prove that 0 is really written.
    u32 longest = 99;
    EXPECT_EQ(xStrTokCount(c.text, c.delimiters, &longest), static_cast<int>(c.tokens.size()));
    EXPECT_EQ(longest, c.longest);
    EXPECT_EQ(xStrTokCount(c.text, c.delimiters, nullptr), static_cast<int>(c.tokens.size()));
  }
}

TEST(xStrTok, WritesTerminatorsOnlyWhereTokensEnd) {
  char text[] = "a,b";
  char* saved;
  EXPECT_STREQ(xStrTok(text, ",", &saved), "a");
  // The comma at index 1 became the terminator, and the next search starts just after it.
  EXPECT_EQ(saved, text + 2);
  EXPECT_EQ(text[1], '\0');
  EXPECT_STREQ(xStrTok(nullptr, ",", &saved), "b");
  EXPECT_EQ(saved, text + 3);  // at the terminator
  EXPECT_EQ(xStrTok(nullptr, ",", &saved), nullptr);

  const char source[] = "k v";
  alignas(8) char buffer[xStrTokBufferSize(4)];
  xStrTokBuffer(source, " ", buffer);
  EXPECT_STREQ(source, "k v");  // untouched
}

TEST(xStricmp, FoldsLettersOnly) {
  EXPECT_EQ(xStricmp("abc", "ABD"), -1);
  EXPECT_EQ(xStricmp("ab", "abc"), -1);
  EXPECT_EQ(xStricmp("abc", "ab"), 1);
  EXPECT_EQ(xStricmp("Abc", "aBC"), 0);
  EXPECT_EQ(xStricmp("", ""), 0);
  // Unlike the hash, this keeps '[' (0x5B) and '{' (0x7B) apart, so the lower byte sorts first.
  EXPECT_EQ(xStricmp("a[", "A{"), -1);  // braces are not brackets here
  char text[] = "MiXed-1{";
  EXPECT_STREQ(xStrupr(text), "MIXED-1{");
  EXPECT_STREQ(xStrlwr(text), "mixed-1{");
  // Leading space is skipped and parsing stops at the 'x', leaving -2.5e1.
  EXPECT_FLOAT_EQ(xStrParseFloat(" -2.5e1x"), -25.0f);
}

TEST(Substr, CompareIgnoringCase) {
  EXPECT_EQ(imemcmp("ABC", "abd", 3), 'c' - 'd');
  EXPECT_EQ(imemcmp("ABC", "abd", 2), 0);
  EXPECT_EQ(icompare(substr::create("Font", 4), substr::create("FONT", 4)), 0);
  // When the shared length matches, the shorter slice sorts first.
  EXPECT_EQ(icompare(substr::create("Fon", 3), substr::create("FONT", 4)), -1);
  EXPECT_EQ(icompare(substr::create("Fonts", 5), substr::create("FONT", 4)), 1);
  EXPECT_LT(icompare(substr::create("a", 1), substr::create("b", 1)), 0);
  // A slice ends at a zero byte even when its size is larger.
  EXPECT_EQ(icompare(substr::create("ab\0zz", 5), substr::create("AB", 2)), 0);
}

TEST(Substr, HexValues) {
  struct Case {
    const char* text;
    u32 size;
    u32 value;
    // Counts the digits used, without the 0x prefix. Nine f's stop at 8 digits, and "0x12" cut to
    // size 1 is just the digit 0.
    u32 digits;
  } cases[] = {
      {"0x1F", 4, 31, 2},           {"fffffffff", 9, 0xFFFFFFFF, 8}, {"zz", 2, 0, 0},
      {"0XaB", 4, 0xAB, 2},         {"12345", 3, 0x123, 3},           {"1g2", 3, 1, 1},
      {"0x", 2, 0, 0},              {"0x12", 1, 0, 1},                {"ab\0cd", 5, 0xAB, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    u32 digits = 99;
    EXPECT_EQ(atox(substr::create(c.text, c.size), digits), c.value);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(atox(substr::create(c.text, c.size)), c.value);
  }
  u32 digits = 5;
  // Null text still writes the digit count, replacing the 5.
  EXPECT_EQ(atox(substr::create(nullptr, 4), digits), 0u);
  EXPECT_EQ(digits, 0u);
}

TEST(Substr, FindCharacters) {
  const char* text = "ab;cd,ef";
  const substr s = substr::create(text, 8);
  EXPECT_EQ(find_char(s, ','), text + 5);
  // The comma is at index 5, just outside a slice of size 5.
  EXPECT_EQ(find_char(substr::create(text, 5), ','), nullptr);
  EXPECT_EQ(find_char(s, substr::create(",;", 2)), text + 2);
  EXPECT_EQ(find_char(s, substr::create("", 0)), nullptr);
  EXPECT_EQ(find_char(substr::create(nullptr, 3), substr::create(",", 1)), nullptr);
  EXPECT_EQ(find_char(s, substr::create(nullptr, 1)), nullptr);
  // Sets of every size give the first match in the text.
  const char* longText = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The set runs backwards through the text, so its last character, set[n - 1], is the one found
  // earliest. For n = 3 the set is "zyx" and the hit is 'x'.
  const char* set = "zyxwvutsrqponmlkjihgfedcba9";
  for (u32 n = 1; n <= 27; ++n) {
    const char* hit = find_char(substr::create(longText, 36), substr::create(set, n));
    EXPECT_EQ(hit, std::strchr(longText, set[n - 1])) << n;
  }
  EXPECT_EQ(find_char(substr::create("a\0b", 3), 'b'), nullptr);
}

TEST(Substr, WhiteSpaceIsTabLineFeedAndSpace) {
  substr s = substr::create("   ", 3);
  trim_ws(s);
  EXPECT_EQ(s.size, 0u);

  const char* text = " \t\n x\r \n";
  s = substr::create(text, 8);
  // Four leading blanks go, leaving 4 of 8 characters; trimming the end then removes the space and
  // line feed.
  skip_ws(s);
  EXPECT_EQ(s.text, text + 4);
  EXPECT_EQ(s.size, 4u);
  rskip_ws(s);
  EXPECT_EQ(s.size, 2u);  // "x\r": carriage return is kept
  EXPECT_FALSE(is_ws('\r'));

  const char* p = "  ab";
  u32 n = 10;  // ends at the terminator
  // This form changes the pointer and the count in place: n drops from 10 to 2.
  trim_ws(p, n);
  EXPECT_EQ(std::string(p, n), "ab");
}

}  // namespace
