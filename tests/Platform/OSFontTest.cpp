/*
 * Loads the built-in font into a buffer and checks the cells drawn from it, texel by texel, in
 * small tiled images. OSLoadFont must come before any drawing, since OSGetFontTexel is not passed
 * the font and uses the one loaded last. The encoding setting decides how many bytes the first
 * character takes, and each test starts and ends with that setting cleared.
 */
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/OS/OSFont.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

class OSFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetReportSink([](const char*) {});
    Platform::Settings::Set(Platform::Settings::FontEncode, nullptr);
    // Rounds up to the next multiple of 32, which uses at most 31 of the 32 spare bytes in
    // storage.
    font = reinterpret_cast<OSFontHeader*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t{31});
  }
  void TearDown() override {
    // Forgets the loaded font while storage, which holds it, still exists.
    Platform::OSFont::Reset();
    Platform::Settings::Set(Platform::Settings::FontEncode, nullptr);
    Platform::SetReportSink(nullptr);
  }

  // The 4-bit texel at (x, y) of a tiled image `width` texels wide.
  static int Texel(const u8* image, int width, int x, int y) {
    // A tile is 8 x 8 texels of 4 bits, so 32 bytes, with tiles stored row by row. In an image 24
    // wide, (10, 9) lies in tile 1 * 3 + 1 = 4, at byte 128 + 1 * 4 + 1 = 133. Its x is even, so
    // it is the high half.
    const u8* tile = image + ((y / 8) * (width / 8) + x / 8) * 32;
    u8 b = tile[(y % 8) * 4 + (x % 8) / 2];
    return x % 2 == 0 ? b >> 4 : b & 0xF;
  }

  // One character drawn alone into a cleared 24 x 24 image.
  std::vector<u8> Cell(const char* s, s32* width = nullptr, const char** next = nullptr) {
    // 24 x 24 texels at half a byte each make 288 bytes. The image width is passed in units of
    // four texels, so 6 stands for 24.
    std::vector<u8> image(288, 0);
    s32 w = -1;
    const char* n = OSGetFontTexel(s, image.data(), 0, 6, &w);
    if (width) *width = w;
    if (next) *next = n;
    return image;
  }

  std::vector<u8> storage = std::vector<u8>(659492 + 32);
  OSFontHeader* font = nullptr;
};

TEST_F(OSFontTest, EncodingComesFromTheSetting) {
  // The last case shows the fallback: "2" gives the same encoding as "0".
  struct Case {
    const char* setting;
    u16 encode;
  } cases[] = {{"0", OS_FONT_ENCODE_ANSI}, {"1", OS_FONT_ENCODE_SJIS}, {"3", OS_FONT_ENCODE_UTF8}, {"2", OS_FONT_ENCODE_ANSI}};
  for (const Case& c : cases) {
    Platform::Settings::Set(Platform::Settings::FontEncode, c.setting);
    EXPECT_EQ(OSGetFontEncode(), c.encode) << c.setting;
  }
}

TEST_F(OSFontTest, LoadedFontFitsTheSmallestBufferAndDescribesItsCells) {
  u32 size = OSLoadFont(font, nullptr);
  EXPECT_EQ(size, static_cast<u32>(font->fullSize));
  EXPECT_LE(size, 65856u);  // the single-byte font's buffer
  EXPECT_EQ(static_cast<u32>(font->cellWidth), 24u);
  EXPECT_EQ(static_cast<u32>(font->cellHeight), 24u);
  EXPECT_EQ(static_cast<u32>(font->sheetImage) % 32, 0u);
  EXPECT_EQ(static_cast<u32>(font->firstChar), 0x20u);
  EXPECT_EQ(static_cast<u32>(font->lastChar), 0x7Eu);
  EXPECT_EQ(OSLoadFont(nullptr, nullptr), 0u);
}

TEST_F(OSFontTest, EveryPrintableCharacterHasItsOwnGlyphInsideItsCell) {
  OSLoadFont(font, nullptr);
  // Holds a checksum of each cell drawn so far. A failed insert means that two characters gave the
  // same image.
  std::set<u32> seen;
  for (int c = 0x21; c <= 0x7E; ++c) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c)));
    // Guard bytes around the image catch a write outside it.
    std::vector<u8> image(288 + 64, 0xA5);
    std::memset(image.data() + 32, 0, 288);
    char s[2] = {static_cast<char>(c), 0};
    s32 width = 0;
    EXPECT_EQ(OSGetFontTexel(s, image.data() + 32, 0, 6, &width), s + 1);
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(image[i], 0xA5);
      EXPECT_EQ(image[32 + 288 + i], 0xA5);
    }
    EXPECT_TRUE(seen.insert(OSCalcCRC32(image.data() + 32, 288)).second) << "two characters look alike";
    // The glyph's texels stay left of its advance, so neighbours never touch.
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = width; x < 24; ++x) EXPECT_EQ(Texel(image.data() + 32, 24, x, y), 0);
  }
  s32 space = 0, i = 0, w = 0;
  OSGetFontWidth(" ", &space);
  OSGetFontWidth("i", &i);
  OSGetFontWidth("W", &w);
  EXPECT_GT(space, 0);
  EXPECT_LT(i, w);  // proportional
}

TEST_F(OSFontTest, CellIsPlacedAtItsPositionInAWiderImage) {
  OSLoadFont(font, nullptr);
  std::vector<u8> single = Cell("G");
  std::vector<u8> wide(288 * 2, 0);
  s32 width = 0;
  // Position 1 in an image 48 texels wide (12 units) starts at x = 24, so the left half must stay
  // zero.
  OSGetFontTexel("G", wide.data(), 1, 12, &width);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      EXPECT_EQ(Texel(wide.data(), 48, x, y), 0);
      EXPECT_EQ(Texel(wide.data(), 48, 24 + x, y), Texel(single.data(), 24, x, y));
    }
  // An image that cannot hold the cell gets nothing.
  std::vector<u8> narrow(288, 0);
  const char* g = "G";
  // Position 1 would start at x = 24, just past the edge. The character is still consumed, so a
  // loop over a string moves on, and the width of 0 tells that nothing was drawn.
  EXPECT_EQ(OSGetFontTexel(g, narrow.data(), 1, 6, &width), g + 1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(std::vector<u8>(288, 0), narrow);
}

TEST_F(OSFontTest, CharactersAreSplitByTheEncoding) {
  // In these literals the letter after a hex escape must not be a hex digit, or the compiler would
  // read it as part of the escape. That is why "t" and "x" follow.
  struct Case {
    const char* setting;
    const char* text;
    int bytes;      // taken by the first character
    bool question;  // drawn as the replacement glyph
  } cases[] = {
      {"0", "A", 1, false},
      {"0", "\xE9t", 1, true},      // a code the font lacks
      {"1", "\x82\xA0x", 2, true},  // a double-byte character
      {"1", "Ax", 1, false},
      {"3", "\xC3\xA9x", 2, true},  // a two-byte sequence
      {"3", "\xE2\x82\xAC!", 3, true},
      {"3", "\x80x", 1, true},      // a stray continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.text);
    Platform::Settings::Set(Platform::Settings::FontEncode, c.setting);
    OSLoadFont(font, nullptr);
    const char* next = nullptr;
    s32 width = 0;
    std::vector<u8> image = Cell(c.text, &width, &next);
    EXPECT_EQ(next, c.text + c.bytes);
    // "?" is drawn under the same encoding and compared as a whole image, so a false also proves
    // that the character has a glyph of its own.
    EXPECT_EQ(image == Cell("?"), c.question);
    EXPECT_GT(width, 0);
  }
}

TEST_F(OSFontTest, WithoutAFontNothingIsDrawn) {
  Platform::OSFont::Reset();
  s32 width = -1;
  std::vector<u8> image(288, 0);
  const char* text = "AB";
  // Even without a font the text advances by one character.
  EXPECT_EQ(OSGetFontTexel(text, image.data(), 0, 6, &width), text + 1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(image, std::vector<u8>(288, 0));
}

}  // namespace
