// Texture files written by the tools, loaded, bound and sampled: what the
// graphics stand-in receives is what the writer encoded; malformed files are
// refused and leave the texture as it was.
#include "Engine/Graphics/Texture.h"

#include "Engine/Graphics/DynamicEnvMap.h"
#include "Platform/GX/GXHost.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/TPL/TPL.h"
#include "tests/Support/GuardedBlock.h"
#include "tests/Support/ReportCapture.h"
#include "tools/TextureWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Tools::TextureFile;
using Tools::TextureImage;

// A gradient image of w x h RGBA texels.
std::vector<u8> Gradient(u32 w, u32 h) {
  std::vector<u8> rgba(w * h * 4);
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u8* p = &rgba[(y * w + x) * 4];
      p[0] = static_cast<u8>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<u8>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = static_cast<u8>((x + y) * 16);
      p[3] = static_cast<u8>(255 - x * 8);
    }
  return rgba;
}

// A file image at a 32-byte aligned address, as the asset loader places it.
struct AlignedFile {
  explicit AlignedFile(const std::vector<u8>& bytes) : storage(bytes.size() + 32) {
    data = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t{31});
    std::memcpy(data, bytes.data(), bytes.size());
    size = static_cast<int>(bytes.size());
  }
  std::vector<u8> storage;
  u8* data;
  int size;
};

class TextureTest : public ::testing::Test {
  // The texels' sums in the pipe's state are made while something reads
  // them, as the pipe's log does.
  Platform::GX::Recorder gxLog_;

 protected:
  void SetUp() override { Platform::GX::Reset(); }
};

TEST_F(TextureTest, EveryTexelFormatArrivesInThePipeAsTheWriterEncodedIt) {
  const u32 formats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA4,   GX_TF_IA8, GX_TF_RGB565,
                         GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
  for (u32 format : formats) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    TextureFile f;
    f.images.push_back(TextureImage::FromRgba(format, 24, 12, Gradient(24, 12)));
    f.images[0].wrapS = GX_CLAMP;
    f.images[0].wrapT = GX_MIRROR;
    const AlignedFile file(Tools::WriteTextureFile(f));
    Graphics::Texture t;
    ASSERT_TRUE(t.SetImageFromFileInMemory(file.data, file.size, false));
    EXPECT_EQ(t.numTextures, 1);
    EXPECT_EQ(t.width, 24);
    EXPECT_EQ(t.height, 12);
    Graphics::LoadTexture(t, 0, GX_TEXMAP3);
    const Platform::GX::Texture& bound = Platform::GX::GetState().texMap[GX_TEXMAP3];
    const std::vector<u8> texels = f.images[0].EncodedTexels();
    ASSERT_TRUE(bound.loaded);
    EXPECT_EQ(bound.format, format);
    EXPECT_EQ(bound.width, 24);
    EXPECT_EQ(bound.height, 12);
    EXPECT_EQ(bound.wrapS, static_cast<u32>(GX_CLAMP));
    EXPECT_EQ(bound.wrapT, static_cast<u32>(GX_MIRROR));
    EXPECT_EQ(bound.image, Platform::AddressToWord(file.data + Tools::LayoutOfTextureFile(f).texels[0]));
    EXPECT_EQ(bound.checksum, OSCalcCRC32(texels.data(), static_cast<u32>(texels.size())));
  }
}

TEST_F(TextureTest, ColourIndexImagesBindWithTheirPalette) {
  const u32 formats[] = {GX_TF_C4, GX_TF_C8, GX_TF_C14X2};
  std::vector<u8> colours;
  for (int i = 0; i < 16; ++i) colours.insert(colours.end(), {u8(i * 16), u8(255 - i * 16), 0x40, 0xFF});
  for (u32 format : formats) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    std::vector<u16> index(16 * 8);
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<u16>(i % 16);
    TextureFile f;
    f.images.push_back(TextureImage::FromIndices(format, 16, 8, index, GX_TL_RGB5A3, colours));
    const AlignedFile file(Tools::WriteTextureFile(f));
    Graphics::Texture t;
    ASSERT_TRUE(t.SetImageFromFileInMemory(file.data, file.size, false));
    Graphics::LoadTexture(t, 0, GX_TEXMAP5);
    const Platform::GX::State s = Platform::GX::GetState();
    const std::vector<u8> texels = f.images[0].EncodedTexels(), entries = f.images[0].EncodedPalette();
    EXPECT_EQ(s.texMap[GX_TEXMAP5].checksum, OSCalcCRC32(texels.data(), static_cast<u32>(texels.size())));
    // The palette goes to the slot of the map the texture is bound to.
    EXPECT_EQ(s.texMap[GX_TEXMAP5].tlut, static_cast<u32>(GX_TEXMAP5));
    const Platform::GX::PaletteSlot& slot = s.tlut[GX_TEXMAP5];
    ASSERT_TRUE(slot.loaded);
    EXPECT_EQ(slot.format, static_cast<u32>(GX_TL_RGB5A3));
    EXPECT_EQ(slot.count, 16u);
    EXPECT_EQ(slot.checksum, OSCalcCRC32(entries.data(), static_cast<u32>(entries.size())));
  }
}

TEST_F(TextureTest, HeaderFieldsAndLevelsCarryIntoTheTextureObjects) {
  TextureFile f;
  f.textureType = 4;
  f.alphaScale = 0.5f;
  f.maxAniso[0] = GX_ANISO_2;
  f.images.push_back(TextureImage::FromRgba(GX_TF_RGB565, 32, 32, Gradient(32, 32), 3));
  f.images.push_back(TextureImage::FromRgba(GX_TF_I8, 8, 8, Gradient(8, 8)));
  const AlignedFile file(Tools::WriteTextureFile(f));
  Graphics::Texture t;
  ASSERT_TRUE(t.SetImageFromFileInMemory(file.data, file.size, false));
  EXPECT_EQ(t.numTextures, 2);
  EXPECT_EQ(t.GetTextureType(), 4);
  EXPECT_FLOAT_EQ(t.GetAlphaScale(), 0.5f);
  EXPECT_TRUE(t.ownTex);
  // Levels, bias clamp and edge level of detail on, the anisotropy of image 0.
  EXPECT_EQ(t.tex[0].mipmap, 1);
  EXPECT_FLOAT_EQ(t.tex[0].maxLod, 2.0f);
  EXPECT_EQ(t.tex[0].biasClamp, 1);
  EXPECT_EQ(t.tex[0].edgeLod, 1);
  EXPECT_EQ(t.tex[0].maxAniso, GX_ANISO_2);
  EXPECT_EQ(t.tex[1].width, 8);
  EXPECT_EQ(t.tex[1].maxAniso, GX_ANISO_1);
  t.RenderDetach();
  EXPECT_EQ(t.tex, nullptr);
  EXPECT_FALSE(t.ownTex);
}

TEST_F(TextureTest, ACubeMapGetsASeventhObjectForItsSphereMap) {
  TextureFile f;
  for (int i = 0; i < 6; ++i) f.images.push_back(TextureImage::FromRgba(GX_TF_RGB565, 8, 8, Gradient(8, 8)));
  const AlignedFile file(Tools::WriteTextureFile(f));
  Graphics::Texture t;
  ASSERT_TRUE(t.SetImageFromFileInMemory(file.data, file.size, false));
  EXPECT_EQ(t.numTextures, 7);
  EXPECT_EQ(t.tex[5].width, 8);
  // The environment map points it at its sphere map (when the shared
  // buffer has room for one).
  const u8* image = Graphics::WiiDynamicEnvMap::SlotImage(0);
  EXPECT_EQ(t.tex[6].image, image ? static_cast<u32>(reinterpret_cast<uintptr_t>(image)) : 0u);
  EXPECT_EQ(Graphics::WiiDynamicEnvMap::texList[0], image ? &t : nullptr);
  t.Destroy();
  EXPECT_EQ(Graphics::WiiDynamicEnvMap::texList[0], nullptr) << "a destroyed cube map leaves the map";
}

// Each case changes a sound two-image file; every one is refused with a
// report and the texture keeps what it had.
TEST_F(TextureTest, MalformedFilesAreRefusedAndChangeNothing) {
  TextureFile good;
  good.images.push_back(TextureImage::FromRgba(GX_TF_RGB5A3, 16, 16, Gradient(16, 16)));
  std::vector<u16> index(8 * 8, 3);
  std::vector<u8> colours(16 * 4, 0x80);
  good.images.push_back(TextureImage::FromIndices(GX_TF_C4, 8, 8, index, GX_TL_IA8, colours));
  const std::vector<u8> bytes = Tools::WriteTextureFile(good);
  const Tools::TextureFileLayout l = Tools::LayoutOfTextureFile(good);
  auto put32 = [](std::vector<u8>& b, u32 at, u32 v) { Platform::StoreBE<u32>(b.data() + at, v); };
  auto put16 = [](std::vector<u8>& b, u32 at, u16 v) { Platform::StoreBE<u16>(b.data() + at, v); };
  const struct Case {
    const char* what;
    void (*change)(std::vector<u8>&, const Tools::TextureFileLayout&, decltype(put32), decltype(put16));
  } cases[] = {
      {"more images than the header counts", [](auto& b, auto&, auto, auto p16) { p16(b, 8, 1); }},
      {"no images", [](auto& b, auto&, auto, auto p16) { p16(b, 8, 0); }},
      {"an anisotropy", [](auto& b, auto&, auto, auto) { b[11] = 7; }},
      {"version", [](auto& b, auto& l, auto p32, auto) { p32(b, l.palette, 0x12345678); }},
      {"a palette without images", [](auto& b, auto& l, auto p32, auto) { p32(b, l.palette + 4, 0); }},
      {"image table past", [](auto& b, auto& l, auto p32, auto) { p32(b, l.palette + 8, 0xFFFFFFF0u); }},
      {"image header past", [](auto& b, auto& l, auto p32, auto) { p32(b, l.descriptors, static_cast<u32>(b.size())); }},
      {"texel format", [](auto& b, auto& l, auto p32, auto) { p32(b, l.imageHeaders[0] + 4, 7); }},
      {"image size", [](auto& b, auto& l, auto, auto p16) { p16(b, l.imageHeaders[0] + 2, 0); }},
      {"image size", [](auto& b, auto& l, auto, auto p16) { p16(b, l.imageHeaders[0], 2048); }},
      {"texels past", [](auto& b, auto& l, auto, auto p16) { p16(b, l.imageHeaders[0], 512); }},
      {"32-byte boundary", [](auto& b, auto& l, auto p32, auto) { p32(b, l.imageHeaders[0] + 8, l.texels[0] - l.palette + 4); }},
      {"levels", [](auto& b, auto& l, auto, auto) { b[l.imageHeaders[0] + 33] = 2; }},
      {"levels", [](auto& b, auto& l, auto, auto) { b[l.imageHeaders[0] + 34] = 11; }},
      {"wrap mode", [](auto& b, auto& l, auto p32, auto) { p32(b, l.imageHeaders[0] + 12, 3); }},
      {"without a palette", [](auto& b, auto& l, auto p32, auto) { p32(b, l.descriptors + 12, 0); }},
      {"palette header past", [](auto& b, auto& l, auto p32, auto) { p32(b, l.descriptors + 12, 0x7FFFFFF0u); }},
      {"palette format", [](auto& b, auto& l, auto p32, auto) { p32(b, l.paletteHeaders[1] + 4, 3); }},
      {"palette size", [](auto& b, auto& l, auto, auto p16) { p16(b, l.paletteHeaders[1], 17); }},
      {"entries past", [](auto& b, auto& l, auto p32, auto) { p32(b, l.paletteHeaders[1] + 8, static_cast<u32>(b.size()) - 32 - 8); }},
  };
  const AlignedFile sound(bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bad = bytes;
    c.change(bad, l, put32, put16);
    const AlignedFile file(bad);
    Graphics::Texture t;
    ASSERT_TRUE(t.SetImageFromFileInMemory(sound.data, sound.size, false));
    GXTexObj* before = t.tex;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(t.SetImageFromFileInMemory(file.data, file.size, false));
    EXPECT_TRUE(reports.Has("refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.what)) << reports.text();
    EXPECT_EQ(t.tex, before);
    EXPECT_EQ(static_cast<const void*>(t.header), static_cast<const void*>(sound.data));
    EXPECT_EQ(t.width, 16);
  }
}

// The file's tables and headers are read in place, and the pipe loads
// texels and palettes in 32-byte blocks: a table or header moved off its
// boundary (a copy placed at the end of the file, 2 bytes past one), or
// palette entries off theirs, is refused; so is a level-of-detail bias that
// is not a number, which the pipe would turn into a whole number of steps.
TEST_F(TextureTest, PartsOffTheirBoundariesAndBiasesThatAreNotNumbersAreRefused) {
  TextureFile good;
  good.images.push_back(TextureImage::FromRgba(GX_TF_RGB5A3, 16, 16, Gradient(16, 16)));
  good.images.push_back(TextureImage::FromIndices(GX_TF_C4, 8, 8, std::vector<u16>(8 * 8, 3), GX_TL_IA8,
                                                  std::vector<u8>(16 * 4, 0x80)));
  const std::vector<u8> bytes = Tools::WriteTextureFile(good);
  const Tools::TextureFileLayout l = Tools::LayoutOfTextureFile(good);
  // Copies count bytes at from to the end of the file, at 32-byte boundary +
  // skew, and points the word at `word` (counted from the palette) there.
  auto moved = [&](u32 word, u32 from, u32 count, u32 skew) {
    std::vector<u8> b = bytes;
    const u32 at = static_cast<u32>((b.size() + 31) / 32 * 32) + skew;
    b.resize(at + count + 32, 0);
    std::memcpy(&b[at], &bytes[from], count);
    Platform::StoreBE<u32>(&b[word], at - l.palette);
    return b;
  };
  auto bias = [&](float value) {
    std::vector<u8> b = bytes;
    Platform::StoreBE<float>(&b[l.imageHeaders[1] + offsetof(TPLHeader, LODBias)], value);
    return b;
  };
  const u32 descriptorTable = l.palette + offsetof(TPLPalette, descriptorArray);
  const u32 header1 = l.descriptors + sizeof(TPLDescriptor) + offsetof(TPLDescriptor, textureHeader);
  const u32 clut1 = l.descriptors + sizeof(TPLDescriptor) + offsetof(TPLDescriptor, CLUTHeader);
  const u32 entries1 = l.paletteHeaders[1] + offsetof(TPLClutHeader, data);
  const struct Case {
    const char* what;  // null: loaded
    std::vector<u8> file;
  } cases[] = {
      {nullptr, moved(header1, l.imageHeaders[1], sizeof(TPLHeader), 4)},
      {nullptr, moved(entries1, l.entries[1], 32, 32)},
      {"image table not on a 4-byte boundary", moved(descriptorTable, l.descriptors, 16, 2)},
      {"image header not on a 4-byte boundary", moved(header1, l.imageHeaders[1], sizeof(TPLHeader), 2)},
      {"palette header not on a 4-byte boundary", moved(clut1, l.paletteHeaders[1], sizeof(TPLClutHeader), 2)},
      {"palette entries not on a 32-byte boundary", moved(entries1, l.entries[1], 32, 2)},
      {"palette entries not on a 32-byte boundary", moved(entries1, l.entries[1], 32, 16)},
      {nullptr, bias(-1.5f)},
      {"bias that is not a number", bias(std::nanf(""))},
      {"bias that is not a number", bias(INFINITY)},
  };
  const AlignedFile sound(bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what ? c.what : "sound");
    const AlignedFile file(c.file);
    Graphics::Texture t;
    ASSERT_TRUE(t.SetImageFromFileInMemory(sound.data, sound.size, false));
    TestSupport::ReportCapture reports;
    const bool loaded = t.SetImageFromFileInMemory(file.data, file.size, false);
    if (!c.what) {
      EXPECT_TRUE(loaded) << reports.text();
      EXPECT_EQ(static_cast<const void*>(t.header), static_cast<const void*>(file.data));
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(reports.Has(c.what)) << reports.text();
    EXPECT_EQ(static_cast<const void*>(t.header), static_cast<const void*>(sound.data));
  }
}

// A sound file cut at every length is refused, reading nothing past the cut.
TEST_F(TextureTest, AFileCutShortIsRefusedAtEveryLength) {
  TextureFile f;
  f.images.push_back(TextureImage::FromRgba(GX_TF_I8, 8, 4, Gradient(8, 4)));
  std::vector<u16> index(8 * 8, 1);
  f.images.push_back(TextureImage::FromIndices(GX_TF_C8, 8, 8, index, GX_TL_RGB565, std::vector<u8>(4 * 4, 0x33)));
  const std::vector<u8> bytes = Tools::WriteTextureFile(f);
  // The file ends with the last palette's entries (and zero padding).
  const Tools::TextureFileLayout l = Tools::LayoutOfTextureFile(f);
  const u32 needed = l.entries[1] + 4 * 2;
  TestSupport::GuardedBlock block(static_cast<u32>(bytes.size()));
  TestSupport::ReportCapture reports;
  for (u32 cut = 0; cut < needed; ++cut) {
    const std::vector<u8> part(bytes.begin(), bytes.begin() + cut);
    const u8* at = block.AgainstEnd(part);
    EXPECT_NE(Graphics::CheckTextureFile(at, cut), nullptr) << "cut at " << cut;
  }
  EXPECT_EQ(Graphics::CheckTextureFile(block.AgainstEnd(bytes), static_cast<u32>(bytes.size())), nullptr);
}

// An image with more than one level is drawn from level 0 up to its last
// level whatever its first level says (or down to 1 x 1, whichever comes
// first): the file must hold all of those levels' texels.
TEST_F(TextureTest, TheTexelsOfEveryLevelThePipeReadsMustBeInTheFile) {
  const struct Case {
    u32 written;   // levels the writer wrote
    u8 min, max;   // the levels the header then names
    bool loaded;
  } cases[] = {
      {2, 8, 9, false},  // the pipe reads the whole chain of 5 from level 0
      {2, 1, 2, false},  // three levels read, two written
      {5, 8, 9, true},
      {2, 0, 1, true},
      {1, 4, 4, true},   // one level: no mipmap, level 0 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written << " levels written, " << int{c.min} << " .. " << int{c.max});
    TextureFile f;
    f.images.push_back(TextureImage::FromRgba(GX_TF_RGB565, 16, 8, Gradient(16, 8), c.written));
    std::vector<u8> bytes = Tools::WriteTextureFile(f);
    const Tools::TextureFileLayout l = Tools::LayoutOfTextureFile(f);
    bytes[l.imageHeaders[0] + offsetof(TPLHeader, minLOD)] = c.min;
    bytes[l.imageHeaders[0] + offsetof(TPLHeader, maxLOD)] = c.max;
    TestSupport::GuardedBlock block(static_cast<u32>(bytes.size()));
    const char* problem = Graphics::CheckTextureFile(block.AgainstEnd(bytes), static_cast<u32>(bytes.size()));
    if (c.loaded) {
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_STREQ(problem, "texels past the end of the file");
    }
  }
}

TEST_F(TextureTest, AWrappedTextureObjectIsNeverReleased) {
  alignas(32) static u8 texels[32 * 8];
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 16, 8, GX_TF_I8, GX_REPEAT, GX_CLAMP, GX_TRUE);
  Graphics::Texture t;
  t.Create(&obj);
  EXPECT_EQ(t.tex, &obj);
  EXPECT_FALSE(t.ownTex);
  EXPECT_EQ(t.width, 16);
  EXPECT_EQ(obj.mipmap, 0);  // re-initialised without mipmaps
  EXPECT_EQ(obj.minFilter, GX_LINEAR);
  EXPECT_EQ(t.tileX, GX_REPEAT);
  EXPECT_EQ(t.tileY, GX_CLAMP);
  t.RenderDetach();
  EXPECT_EQ(t.tex, &obj);
}

TEST_F(TextureTest, AReplacedFileGoesBackThroughItsCallback) {
  struct Recorder : Graphics::IFreeObjCallback {
    std::vector<const void*> released;
    void Release(const void* p) override { released.push_back(p); }
  } release;
  TextureFile f;
  f.images.push_back(TextureImage::FromRgba(GX_TF_IA8, 4, 4, Gradient(4, 4)));
  const AlignedFile a(Tools::WriteTextureFile(f)), b(Tools::WriteTextureFile(f));
  Graphics::Texture t;
  ASSERT_TRUE(t.AmendImageFromFileInMemory(a.data, a.size, false, &release));
  EXPECT_TRUE(release.released.empty());
  ASSERT_TRUE(t.AmendImageFromFileInMemory(b.data, b.size, false, &release));
  ASSERT_EQ(release.released.size(), 1u);
  EXPECT_EQ(release.released[0], a.data);
  t.Destroy();
  ASSERT_EQ(release.released.size(), 2u);
  EXPECT_EQ(release.released[1], b.data);
  EXPECT_EQ(t.numTextures, 0);
}

TEST(SamplerTest, AssignTakesTheTexturesAddressModesOnlyWithATexture) {
  Graphics::SamplerContext c;
  c.SetAddressU(Graphics::ADDRESS_MIRROR);
  c.SetAddressW(Graphics::ADDRESS_WRAP);
  c.SetMipmapLODBias(-0.5f);
  Graphics::Sampler s;
  s.Assign(nullptr, c);
  EXPECT_EQ(s.texture, nullptr);
  EXPECT_EQ(s.context.wad, c.wad);
  EXPECT_EQ(s.context.GetAddressU(), 2u);
  EXPECT_EQ(s.context.GetAddressW(), 1u);

  // Parameter blocks hold 32-bit addresses: the texture lives on the heap.
  auto owner = std::make_unique<Graphics::Texture>();
  Graphics::Texture& t = *owner;
  t.tileX = Graphics::ADDRESS_CLAMP, t.tileY = Graphics::ADDRESS_MIRROR, t.tileZ = Graphics::ADDRESS_WRAP;
  s.Assign(&t, c);
  EXPECT_EQ(s.texture, &t);
  EXPECT_EQ(s.context.GetAddressU(), 0u);
  EXPECT_EQ(s.context.GetAddressV(), 2u);
  EXPECT_EQ(s.context.GetAddressW(), 1u);
  EXPECT_FLOAT_EQ(s.context.mipmaplodbias, -0.5f);

  // In a parameter block a sampler is the texture's 32-bit address and the
  // context, big-endian.
  Graphics::SamplerParam p;
  p.Set(s);
  EXPECT_EQ(p.texture.Raw(), Platform::AddressToWord(&t));
  const Graphics::Sampler back = p.Get();
  EXPECT_EQ(back.texture, &t);
  EXPECT_EQ(back.context.wad, s.context.wad);
}

}  // namespace
