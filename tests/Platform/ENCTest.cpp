/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions through two helpers that own
 * the buffers and hand back the text with the result code. Lengths go in and come out through the
 * same variables, so a helper cuts its buffer to the count the converter leaves there, also when
 * the call fails part of the way. The last test calls the converter directly for counting without
 * a destination and for refused parameters.
 */
#include "Platform/ENC/ENC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string ToUtf16(const std::string& utf8, ENCResult* result, s32 room = 64) {
  std::vector<u16> out(static_cast<size_t>(room) + 1, 0xEEEE);
  s32 dstlen = room, srclen = static_cast<s32>(utf8.size());
  *result = ENCConvertStringUtf8ToUtf16(out.data(), &dstlen, reinterpret_cast<const u8*>(utf8.data()), &srclen);
  return std::u16string(out.begin(), out.begin() + dstlen);
}

std::string ToUtf8(const std::u16string& utf16, ENCResult* result, s32 room = 64) {
  std::vector<u8> out(static_cast<size_t>(room) + 1, 0xEE);
  s32 dstlen = room, srclen = static_cast<s32>(utf16.size());
  *result = ENCConvertStringUtf16ToUtf8(out.data(), &dstlen, reinterpret_cast<const u16*>(utf16.data()), &srclen);
  return std::string(out.begin(), out.begin() + dstlen);
}

TEST(ENCConversion, RoundTripsEveryPlane) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Anna", u"Anna"},
      {"J\xC3\xBCrgen \xC3\x89lodie", u"J\u00FCrgen \u00C9lodie"},            // two-byte forms
      {"\xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89", u"\u3055\u304F\u3089"},        // three-byte forms
      {"\xF0\x9F\x8F\x83!", u"\U0001F3C3!"},                                   // a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},                   // the top of each range
  };
  for (const Case& c : cases) {
    ENCResult r;
    EXPECT_EQ(ToUtf16(c.utf8, &r), c.utf16) << c.utf8;
    EXPECT_EQ(r, ENC_OK);
    EXPECT_EQ(ToUtf8(c.utf16, &r), c.utf8);
    EXPECT_EQ(r, ENC_OK);
  }
}

TEST(ENCConversion, MalformedInputStopsBeforeTheBadCharacter) {
  // `converted` is the good text in front of the fault, which is kept although the call fails. The
  // first row splits its literal because the hex escape would otherwise take in the letter c.
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string converted;
  } cases[] = {
      {"stray continuation byte", "ab\x80" "c", u"ab"},
      {"overlong slash", "a\xC0\xAF", u"a"},
      {"overlong three-byte", "\xE0\x80\xAF", u""},
      {"cut short", "ok\xE3\x81", u"ok"},
      {"encoded surrogate", "x\xED\xA0\x80", u"x"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u""},
      {"invalid lead byte", "\xFF", u""},
  };
  for (const Case& c : cases) {
    ENCResult r;
    EXPECT_EQ(ToUtf16(c.utf8, &r), c.converted) << c.what;
    EXPECT_EQ(r, ENC_ERR_NO_MAP_RULE) << c.what;
  }
  struct Case16 {
    const char* what;
    std::u16string utf16;
    std::string converted;
  } cases16[] = {
      {"lone high surrogate at the end", u"a\xD83C", "a"},
      {"high surrogate then a letter", std::u16string(u"\xD83C") + u"b", ""},
      {"lone low surrogate", u"\xDC00", ""},
  };
  for (const Case16& c : cases16) {
    ENCResult r;
    EXPECT_EQ(ToUtf8(c.utf16, &r), c.converted) << c.what;
    EXPECT_EQ(r, ENC_ERR_NO_MAP_RULE) << c.what;
  }
}

TEST(ENCConversion, FullBuffersTakeWholeCharactersOnly) {
  ENCResult r;
  // "abc" fills three of the four units and the pair needs two, so the last unit stays unused.
  EXPECT_EQ(ToUtf16("abc\xF0\x9F\x8F\x83", &r, 4), u"abc") << "the pair does not fit in one unit";
  EXPECT_EQ(r, ENC_ERR_NO_BUF_LEFT);
  // One byte and two bytes make three of the four; the next character needs three more.
  EXPECT_EQ(ToUtf8(u"a\u00E9\u3042", &r, 4), "a\xC3\xA9") << "the three-byte character does not fit";
  EXPECT_EQ(r, ENC_ERR_NO_BUF_LEFT);

  // Counting with no destination, and the terminated form of the source.
  s32 dstlen = 0, srclen = -1;
  const u8 text[] = "\xC3\xA9t\xC3\xA9";
  // A source length of -1 means up to the terminator. Both lengths are written back: 2 + 1 + 2
  // bytes read without the zero, and three units needed.
  EXPECT_EQ(ENCConvertStringUtf8ToUtf16(nullptr, &dstlen, text, &srclen), ENC_OK);
  EXPECT_EQ(dstlen, 3);
  EXPECT_EQ(srclen, 5);
  u16 out[4];
  dstlen = 4;
  srclen = 0;
  EXPECT_EQ(ENCConvertStringUtf8ToUtf16(out, &dstlen, text, nullptr), ENC_ERR_INVALID_PARAM);
  EXPECT_EQ(ENCConvertStringUtf8ToUtf16(out, &dstlen, nullptr, &srclen), ENC_ERR_INVALID_PARAM);
  // -1 is the one negative length used as a marker here; -2 is refused.
  srclen = -2;
  EXPECT_EQ(ENCConvertStringUtf8ToUtf16(out, &dstlen, text, &srclen), ENC_ERR_INVALID_PARAM);
}

}  // namespace
