// The texel-format encoder: what each format keeps of an image, read back
// through the pipe's own texel reader.
#include "tools/TexelEncode.h"

#include "Platform/GX/GXTexel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u32 ReadBack(const std::vector<u8>& image, u32 format, u32 width, u32 x, u32 y) {
  const GXColor c = Platform::GX::ReadTexel(image.data(), format, width, x, y, nullptr);
  return (static_cast<u32>(c.r) << 24) | (static_cast<u32>(c.g) << 16) | (static_cast<u32>(c.b) << 8) | c.a;
}

// A 12 x 6 image (partial tiles in every format) of one colour.
std::vector<u8> Solid(u8 r, u8 g, u8 b, u8 a) {
  std::vector<u8> rgba;
  for (int i = 0; i < 12 * 6; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return rgba;
}

TEST(TexelEncode, ColoursAreRoundedToWhatTheFormatHolds) {
  struct Case {
    u32 format;
    u8 r, g, b, a;
    u32 readBack;
  } cases[] = {
      {GX_TF_I4, 0x7F, 0x7F, 0x7F, 0xFF, 0x77777777u},   // 7.47 of 15
      {GX_TF_I8, 0xFF, 0x00, 0x00, 0xFF, 0x4D4D4D4Du},   // the luma of red
      {GX_TF_IA4, 0x40, 0x40, 0x40, 0x80, 0x44444488u},
      {GX_TF_IA8, 0x12, 0x12, 0x12, 0x34, 0x12121234u},
      {GX_TF_RGB565, 0x7F, 0x7F, 0x7F, 0x00, 0x7B7D7BFFu},  // no alpha
      {GX_TF_RGB5A3, 0x7F, 0x80, 0x81, 0xFF, 0x7B8484FFu},  // opaque: five bits a colour
      {GX_TF_RGB5A3, 0x7F, 0x80, 0x81, 0x80, 0x77888892u},  // translucent: four bits and three of alpha
      {GX_TF_RGBA8, 0x01, 0x02, 0x03, 0x04, 0x01020304u},
      {GX_TF_CMPR, 0xFF, 0x00, 0xFF, 0xFF, 0xFF00FFFFu},
      {GX_TF_CMPR, 0xFF, 0x00, 0xFF, 0x00, 0x00000000u},  // transparent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << ", alpha " << int{c.a});
    const std::vector<u8> image = Tools::EncodeTexels(c.format, Solid(c.r, c.g, c.b, c.a).data(), 12, 6);
    ASSERT_EQ(image.size(), Platform::GX::LevelBytes(c.format, 12, 6));
    EXPECT_EQ(ReadBack(image, c.format, 12, 0, 0), c.readBack);
    EXPECT_EQ(ReadBack(image, c.format, 12, 11, 5), c.readBack);
  }
}

TEST(TexelEncode, CompressedBlocksKeepTwoColoursAndTransparency) {
  // Each 4 x 4 block: a checker of two colours; one block has holes.
  const u8 colours[4][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
  std::vector<u8> rgba(8 * 8 * 4);
  auto at = [](u32 x, u32 y) { return ((x / 4 + y / 4) % 2) * 2 + (x + y) % 2; };
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) {
      u8* p = &rgba[(y * 8 + x) * 4];
      for (int k = 0; k < 4; ++k) p[k] = colours[at(x, y)][k];
      if (x >= 4 && y >= 4 && x == y) p[3] = 0;
    }
  const std::vector<u8> image = Tools::EncodeTexels(GX_TF_CMPR, rgba.data(), 8, 8);
  for (u32 y = 0; y < 8; ++y)
    for (u32 x = 0; x < 8; ++x) {
      const u8* c = colours[at(x, y)];
      const bool hole = x >= 4 && y >= 4 && x == y;
      const u32 want = hole ? 0u : (static_cast<u32>(c[0]) << 24) | (static_cast<u32>(c[1]) << 16) | (c[2] << 8) | 0xFFu;
      EXPECT_EQ(ReadBack(image, GX_TF_CMPR, 8, x, y), want) << x << "," << y;
    }
}

TEST(TexelEncode, MipmapsAreBoxAveragesOneAfterTheOther) {
  // A 4 x 2 image: a white column pair and a black one.
  std::vector<u8> rgba(4 * 2 * 4, 255);
  for (u32 y = 0; y < 2; ++y)
    for (u32 x = 2; x < 4; ++x) rgba[(y * 4 + x) * 4] = rgba[(y * 4 + x) * 4 + 1] = rgba[(y * 4 + x) * 4 + 2] = 0;
  const std::vector<u8> chain = Tools::EncodeMipmaps(GX_TF_RGBA8, rgba.data(), 4, 2, 3);
  ASSERT_EQ(chain.size(), 3u * 64u);  // 4 x 2, 2 x 1, 1 x 1: one tile each
  const std::vector<u8> level1(chain.begin() + 64, chain.begin() + 128), level2(chain.begin() + 128, chain.end());
  EXPECT_EQ(ReadBack(level1, GX_TF_RGBA8, 2, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ReadBack(level1, GX_TF_RGBA8, 2, 1, 0), 0x000000FFu);
  EXPECT_EQ(ReadBack(level2, GX_TF_RGBA8, 1, 0, 0), 0x808080FFu);
}

TEST(TexelEncode, IndicesAndPalettesInTheirForms) {
  const u16 indices[8 * 8] = {3, 1, 15, 2};
  const std::vector<u8> c4 = Tools::EncodeIndices(GX_TF_C4, indices, 8, 8);
  ASSERT_EQ(c4.size(), 32u);
  EXPECT_EQ(c4[0], 0x31);
  EXPECT_EQ(c4[1], 0xF2);
  const u8 colours[8] = {0xFF, 0x00, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};
  const std::vector<u8> rgb5a3 = Tools::EncodePalette(GX_TL_RGB5A3, colours, 2);
  EXPECT_EQ(rgb5a3, (std::vector<u8>{0xFC, 0x00, 0x21, 0x23}));
  EXPECT_EQ(Tools::EncodePalette(GX_TL_IA8, colours, 1), (std::vector<u8>{0xFF, 0x4D}));
  EXPECT_TRUE(Tools::EncodeTexels(GX_TF_C8, colours, 1, 1).empty());  // indices, not colours
  EXPECT_TRUE(Tools::EncodeIndices(GX_TF_RGB565, indices, 8, 8).empty());
}

}  // namespace
