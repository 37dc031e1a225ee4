// Texel formats read from bytes laid out by hand as the pipe stores them.
#include "Platform/GX/GXTexel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Platform::GX::ReadTexel;

u32 Rgba(const GXColor& c) {
  return (static_cast<u32>(c.r) << 24) | (static_cast<u32>(c.g) << 16) | (static_cast<u32>(c.b) << 8) | c.a;
}

TEST(GXTexel, EachFormatReadsItsBits) {
  struct Case {
    const char* name;
    u32 format;
    std::vector<u8> bytes;  // the start of the first tile
    u32 x;                  // texel in the first row
    u32 rgba;
  } cases[] = {
      {"I4, left texel in the high nibble", GX_TF_I4, {0x1F}, 0, 0x11111111u},
      {"I4, right texel in the low nibble", GX_TF_I4, {0x1F}, 1, 0xFFFFFFFFu},
      {"I8", GX_TF_I8, {0x00, 0x5A}, 1, 0x5A5A5A5Au},
      {"IA4, alpha high", GX_TF_IA4, {0x3C}, 0, 0xCCCCCC33u},
      {"IA8, alpha first", GX_TF_IA8, {0x80, 0x40}, 0, 0x40404080u},
      {"RGB565 red", GX_TF_RGB565, {0xF8, 0x00}, 0, 0xFF0000FFu},
      {"RGB565 green", GX_TF_RGB565, {0x07, 0xE0}, 0, 0x00FF00FFu},
      {"RGB565 middle", GX_TF_RGB565, {0x84, 0x10}, 0, 0x848284FFu},
      {"RGB5A3 opaque form", GX_TF_RGB5A3, {0xFC, 0x1F}, 0, 0xFF00FFFFu},
      {"RGB5A3 translucent form", GX_TF_RGB5A3, {0x4F, 0x08}, 0, 0xFF008892u},
      {"RGBA8, alpha and red before green and blue", GX_TF_RGBA8,
       [] {
         std::vector<u8> t(64, 0);
         t[2] = 0x11, t[3] = 0x22, t[34] = 0x33, t[35] = 0x44;  // texel 1
         return t;
       }(),
       1, 0x22334411u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> tile(64, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), tile.begin());
    EXPECT_EQ(Rgba(ReadTexel(tile.data(), c.format, 8, c.x, 0, nullptr)), c.rgba);
  }
}

TEST(GXTexel, TilesFollowEachOtherAlongTheRowThenDown) {
  // A 16 x 8 I8 image: tiles of 8 x 4, two to a row.
  std::vector<u8> image(128);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<u8>(i);
  EXPECT_EQ(ReadTexel(image.data(), GX_TF_I8, 16, 9, 1, nullptr).r, 32 + 8 + 1);   // second tile, row 1
  EXPECT_EQ(ReadTexel(image.data(), GX_TF_I8, 16, 2, 5, nullptr).r, 64 + 8 + 2);   // third tile, row 1
  EXPECT_EQ(ReadTexel(image.data(), GX_TF_I8, 16, 15, 7, nullptr).r, 96 + 24 + 7);  // last texel
}

TEST(GXTexel, CompressedBlocksHoldFourColoursOrThreeAndTransparency) {
  // 8 x 8 tile of four blocks; block 0: red and blue end points, indices
  // 0, 1, 2, 3 along its first row; block 1 the same ends swapped.
  std::vector<u8> tile(32, 0);
  const u8 fourColours[8] = {0xF8, 0x00, 0x00, 0x1F, 0x1B, 0, 0, 0};
  const u8 threeColours[8] = {0x00, 0x1F, 0xF8, 0x00, 0x1B, 0, 0, 0};
  std::copy(fourColours, fourColours + 8, tile.begin());
  std::copy(threeColours, threeColours + 8, tile.begin() + 8);
  const u32 four[4] = {0xFF0000FFu, 0x0000FFFFu, 0xAA0055FFu, 0x5500AAFFu};
  const u32 three[4] = {0x0000FFFFu, 0xFF0000FFu, 0x7F007FFFu, 0x00000000u};
  for (u32 x = 0; x < 4; ++x) {
    EXPECT_EQ(Rgba(ReadTexel(tile.data(), GX_TF_CMPR, 8, x, 0, nullptr)), four[x]) << x;
    EXPECT_EQ(Rgba(ReadTexel(tile.data(), GX_TF_CMPR, 8, 4 + x, 0, nullptr)), three[x]) << x;
  }
}

TEST(GXTexel, IndexFormatsReadTheirPalette) {
  const u8 palette[6] = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F};  // red, green, blue
  const Platform::GX::Palette rgb565{palette, GX_TL_RGB565, 3};
  std::vector<u8> image(32, 0);
  image[0] = 0x12;  // C4: texels 1 and 2
  EXPECT_EQ(Rgba(ReadTexel(image.data(), GX_TF_C4, 8, 0, 0, &rgb565)), 0x00FF00FFu);
  EXPECT_EQ(Rgba(ReadTexel(image.data(), GX_TF_C4, 8, 1, 0, &rgb565)), 0x0000FFFFu);
  image[0] = 0x03;  // C8: past the palette's end
  EXPECT_EQ(Rgba(ReadTexel(image.data(), GX_TF_C8, 8, 0, 0, &rgb565)), 0u);
  image[0] = 0xC0, image[1] = 0x00;  // C14X2: the top two bits are not part of the index
  EXPECT_EQ(Rgba(ReadTexel(image.data(), GX_TF_C14X2, 4, 0, 0, &rgb565)), 0xFF0000FFu);
  EXPECT_EQ(Rgba(ReadTexel(image.data(), GX_TF_C14X2, 4, 0, 0, nullptr)), 0u);
}

TEST(GXTexel, LevelsAreWholeTilesOneAfterTheOther) {
  EXPECT_EQ(Platform::GX::LevelBytes(GX_TF_CMPR, 20, 9), 3u * 2u * 32u);
  EXPECT_EQ(Platform::GX::LevelBytes(GX_TF_RGBA8, 4, 4), 64u);
  EXPECT_EQ(Platform::GX::LevelBytes(0x7, 8, 8), 0u);  // no such format
  // 32 x 8 RGB565: 512, then 16 x 4 (128), 8 x 2 (64 in whole tiles), 4 x 1 (32).
  EXPECT_EQ(Platform::GX::LevelOffset(GX_TF_RGB565, 32, 8, 3), 512u + 128u + 64u);
  EXPECT_EQ(Platform::GX::LevelExtent(8, 5), 1u);
}

}  // namespace
