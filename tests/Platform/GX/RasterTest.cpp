// The software pipe checked by its pixels: coverage, texel formats and
// filters, depth, blending, culling, scissor, perspective, clipping, broken
// draws and the display copy.
#include "Platform/GX/GXTexel.h"
#include "Platform/GX/Raster.h"
#include "Platform/GX/RasterInternal.h"
#include "Platform/OS/OSCrc.h"
#include "Platform/PNG/PNGWrite.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/TexelEncode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace RasterScene;

class RasterTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override { Begin(); }
  void TearDown() override { End(); }
  TestSupport::ReportCapture reports;
};

constexpr u32 kRed = 0xFF0000FFu;
constexpr u32 kBlack = 0x000000FFu;

// --- Coverage ---------------------------------------------------------------------------

// Pixels of the 16 x 16 corner, as text rows of '#' (drawn) and '.'.
std::vector<std::string> Corner(int size = 10) {
  std::vector<std::string> rows;
  for (int y = 0; y < size; ++y) {
    std::string row;
    for (int x = 0; x < size; ++x) row += Pixel(x, y) == kBlack ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

TEST_F(RasterTest, TriangleCoversThePixelsWhoseCentresItHoldsByTheTopLeftRule) {
  struct Case {
    const char* name;
    f32 v[6];
    std::vector<std::string> rows;
  } cases[] = {
      // Centres on the slanted edge (x + y = 7) belong to the triangle on
      // its other side; the top and left edges keep theirs.
      {"corner triangle", {0, 0, 8, 0, 0, 8},
       {"#######...", "######....", "#####.....", "####......", "###.......", "##........", "#.........", "..........",
        "..........", ".........."}},
      {"the same sent the other way round", {0, 0, 0, 8, 8, 0},
       {"#######...", "######....", "#####.....", "####......", "###.......", "##........", "#.........", "..........",
        "..........", ".........."}},
      // Moved by half a pixel the corners sit on centres: the top and left
      // edges hold theirs, the slanted edge does not.
      {"on pixel centres", {0.5f, 0.5f, 8.5f, 0.5f, 0.5f, 8.5f},
       {"########..", "#######...", "######....", "#####.....", "####......", "###.......", "##........", "#.........",
        "..........", ".........."}},
      // Worked out with exact fractions.
      {"sub-pixel corners", {1.25f, 0.75f, 6.6875f, 2.0f, 2.0f, 7.3125f},
       {"..........", ".####.....", ".#####....", "..###.....", "..##......", "..##......", "..#.......", "..........",
        "..........", ".........."}},
      {"thinner than a pixel between centres", {0.6f, 0.0f, 0.9f, 0.0f, 0.9f, 9.0f},
       {"..........", "..........", "..........", "..........", "..........", "..........", "..........", "..........",
        "..........", ".........."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Triangle(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], kRed);
    EXPECT_EQ(Corner(), c.rows);
  }
}

TEST_F(RasterTest, TrianglesSharingEdgesCoverEveryPixelOnce) {
  // A fan of twelve triangles around a pixel centre, added up: the spokes
  // run through pixel centres, yet every pixel is drawn at most once, and
  // every pixel whose centre lies clearly inside the polygon exactly once.
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_COPY);
  const f32 cx = 100.5f, cy = 80.5f;
  f32 px[13], py[13];
  for (int i = 0; i <= 12; ++i) {
    const double a = i * 3.14159265358979 / 6.0;
    px[i] = cx + static_cast<f32>(std::floor(60.0 * std::cos(a) * 16.0) / 16.0);
    py[i] = cy + static_cast<f32>(std::floor(60.0 * std::sin(a) * 16.0) / 16.0);
  }
  for (int i = 0; i < 12; ++i) Triangle(cx, cy, px[i], py[i], px[i + 1], py[i + 1], 0x010101FFu);
  int inside = 0;
  for (int y = 0; y < 170; ++y)
    for (int x = 20; x < 180; ++x) {
      const u32 p = Pixel(x, y);
      ASSERT_TRUE(p == kBlack || p == 0x010101FFu) << x << "," << y;
      const f32 dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      if (dx * dx + dy * dy < 50.0f * 50.0f) {
        ++inside;
        EXPECT_EQ(p, 0x010101FFu) << x << "," << y;
      }
    }
  EXPECT_GT(inside, 7000);
}

// --- Texel formats ----------------------------------------------------------------------

// The corners of the colour cube: the colours every format holds exactly.
constexpr u8 kCube[8][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

struct Texel {
  u8 r, g, b, a;
};

// An 8 x 8 image as each format can hold it exactly.
Texel SourceTexel(u32 format, int x, int y) {
  const u8 grey = static_cast<u8>(17 * ((x + 3 * y) % 16));
  const u8 alpha = static_cast<u8>(17 * ((5 * x + y + 3) % 16));
  switch (format) {
    case GX_TF_I4:
    case GX_TF_I8: return {grey, grey, grey, grey};  // intensity is also the alpha
    case GX_TF_IA4:
    case GX_TF_IA8: return {grey, grey, grey, alpha};
    case GX_TF_CMPR: {
      // Two colours a block; transparent texels in one block.
      const u8* c = kCube[(x / 4 + 2 * (y / 4) + ((x + y) & 1) + 1) % 8];
      const bool hole = x >= 4 && y < 4 && x == y + 4;
      return {c[0], c[1], c[2], static_cast<u8>(hole ? 0 : 255)};
    }
    default: {
      const u8* c = kCube[(x + 2 * y) % 8];
      // RGB5A3 also holds 3-bit alpha with 4-bit colour; RGBA8 any alpha.
      const u8 a = format == GX_TF_RGB5A3 ? (y < 4 ? 255 : static_cast<u8>((x % 7 << 5) | (x % 7 << 2) | (x % 7 >> 1)))
                   : format == GX_TF_RGBA8 ? static_cast<u8>(x * 30 + y)
                                           : 255;
      return {c[0], c[1], c[2], a};
    }
  }
}

// The 8 x 8 source image encoded in the format.
std::vector<u8> SourceImage(u32 format) {
  std::vector<u8> rgba(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Texel t = SourceTexel(format, x, y);
      std::memcpy(&rgba[(y * 8 + x) * 4], &t, 4);
    }
  return Tools::EncodeTexels(format, rgba.data(), 8, 8);
}

// Blended over black with the texel's alpha, as the tests draw.
u32 Expected(const Texel& t) {
  auto over = [&](u8 c) { return static_cast<u32>((c * t.a + 127) / 255); };
  return (over(t.r) << 24) | (over(t.g) << 16) | (over(t.b) << 8) | 0xFF;
}

// Draws the 8 x 8 texture four times enlarged and checks the centre of
// every texel's square.
void ExpectTexelsShown(const std::function<Texel(int, int)>& texel) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(::testing::Message() << "texel " << x << "," << y);
      EXPECT_EQ(Pixel(16 + x * 4 + 2, 16 + y * 4 + 2), Expected(texel(x, y)));
    }
}

TEST_F(RasterTest, TexturedQuadShowsEveryTexelFormat) {
  const u32 formats[] = {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_CMPR};
  for (u32 format : formats) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    static std::vector<u8> image;
    image = SourceImage(format);
    ASSERT_EQ(image.size(), GXGetTexBufferSize(8, 8, format, GX_FALSE, 0));
    Clear();
    Texture(image.data(), 8, 8, format);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    TexturedRect(16, 16, 32, 32);
    ExpectTexelsShown([&](int x, int y) { return SourceTexel(format, x, y); });
  }
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

// The game invalidates the texture cache while draws that read a texture
// may still be queued: those draws still show the texture's texels (before,
// the released cache entry they pointed at read as no texels, and the
// side-by-side sampler read from address zero).
TEST_F(RasterTest, ATextureInvalidatedWhileItsDrawIsQueuedIsStillShown) {
  static std::vector<u8> image;
  image = SourceImage(GX_TF_RGBA8);
  Clear();
  Texture(image.data(), 8, 8, GX_TF_RGBA8);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  TexturedRect(16, 16, 32, 32);
  GXInvalidateTexAll();
  ExpectTexelsShown([](int x, int y) { return SourceTexel(GX_TF_RGBA8, x, y); });
}

TEST_F(RasterTest, ColourIndexFormatsReadTheirPalettes) {
  // The palette calls belong to the renderer's texture work; the pipe's
  // palette path is driven here with a set-up of its own.
  struct Case {
    u32 format, tlut;
    u32 entries, step;
  } cases[] = {{GX_TF_C4, GX_TL_RGB5A3, 16, 5}, {GX_TF_C8, GX_TL_RGB565, 256, 37}, {GX_TF_C14X2, GX_TL_IA8, 1024, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format);
    std::vector<u8> colours(c.entries * 4);
    auto entry = [&](u32 i) {
      const u8* k = kCube[i % 8];
      if (c.tlut == GX_TL_IA8) return Texel{static_cast<u8>(i * 7), static_cast<u8>(i * 7), static_cast<u8>(i * 7), static_cast<u8>(255 - i)};
      if (c.tlut == GX_TL_RGB5A3 && i >= 8) return Texel{k[0], k[1], k[2], static_cast<u8>(0x92)};  // 3-bit alpha 4
      return Texel{k[0], k[1], k[2], 255};
    };
    for (u32 i = 0; i < c.entries; ++i) {
      const Texel t = entry(i);
      std::memcpy(&colours[i * 4], &t, 4);
    }
    std::vector<u16> indices(64);
    auto index = [&](int x, int y) { return static_cast<u16>((x * c.step + y * 3) % c.entries); };
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) indices[y * 8 + x] = index(x, y);
    static std::vector<u8> image, palette;
    image = Tools::EncodeIndices(c.format, indices.data(), 8, 8);
    palette = Tools::EncodePalette(c.tlut, colours.data(), c.entries);
    ASSERT_EQ(image.size(), GXGetTexBufferSize(8, 8, c.format, GX_FALSE, 0));

    // The set-up of an I8 draw, then the index format and its palette.
    Clear();
    static std::vector<u8> stand(64);
    Texture(stand.data(), 8, 8, GX_TF_I8);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    GXSetColorUpdate(GX_FALSE);  // the recorded draw changes nothing
    TexturedRect(16, 16, 32, 32);
    const Platform::GX::Draw d = Platform::GX::CurrentFrame().draws.back();
    static Platform::GX::Raster::Setup setup;
    Platform::GX::Raster::BuildSetup(d.state, &setup);
    setup.colorUpdate = true;
    Platform::GX::Raster::Sampler& sm = setup.sampler[0];
    sm.image = image.data();
    sm.format = c.format;
    sm.palette = {palette.data(), c.tlut, c.entries};
    Platform::GX::Raster::DrawWithSetup(setup, d.primitive, d.vertices.data(), static_cast<u32>(d.vertices.size()));
    ExpectTexelsShown([&](int x, int y) { return entry(index(x, y)); });
  }
}

// --- Filters, wrapping, mipmaps --------------------------------------------------------

// A 4 x 4 RGBA8 texture: columns 0 and 1 black, 2 and 3 white.
std::vector<u8>& HalfWhite() {
  static std::vector<u8> image;
  std::vector<u8> rgba(4 * 4 * 4, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) rgba[(y * 4 + x) * 4] = rgba[(y * 4 + x) * 4 + 1] = rgba[(y * 4 + x) * 4 + 2] = 0;
  image = Tools::EncodeTexels(GX_TF_RGBA8, rgba.data(), 4, 4);
  return image;
}

u8 Red(int x, int y) { return Platform::GX::EfbPixel(x, y).r; }

TEST_F(RasterTest, LinearFilterBlendsTheFourNearestTexels) {
  Texture(HalfWhite().data(), 4, 4, GX_TF_RGBA8, GX_LINEAR);
  TexturedRect(0, 0, 64, 16);  // 16 pixels a texel
  EXPECT_EQ(Red(7, 8), 0);     // texel 0 and the clamped edge
  EXPECT_EQ(Red(23, 8), 0);    // between texels 0 and 1
  EXPECT_EQ(Red(40, 8), 255);  // between texels 2 and 3
  for (int x = 24; x < 40; ++x) EXPECT_LE(Red(x, 8), Red(x + 1, 8)) << x;
  EXPECT_EQ(Red(31, 8) + Red(32, 8), 255);  // symmetric about the texel edge
  EXPECT_GT(Red(31, 8), 100);
  EXPECT_LT(Red(31, 8), 128);
}

TEST_F(RasterTest, WrapModesRepeatMirrorOrClamp) {
  struct Case {
    GXTexWrapMode mode;
    std::vector<u8> reds;  // the eight texel columns of s from 0 to 2
  } cases[] = {{GX_REPEAT, {0, 0, 255, 255, 0, 0, 255, 255}},
               {GX_MIRROR, {0, 0, 255, 255, 255, 255, 0, 0}},
               {GX_CLAMP, {0, 0, 255, 255, 255, 255, 255, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Clear();
    Texture(HalfWhite().data(), 4, 4, GX_TF_RGBA8, GX_NEAR, c.mode);
    TexturedRect(0, 0, 64, 8, 0.0f, 0.0f, 2.0f, 1.0f);
    std::vector<u8> reds;
    for (int i = 0; i < 8; ++i) reds.push_back(Red(i * 8 + 4, 4));
    EXPECT_EQ(reds, c.reds);
  }
}

TEST_F(RasterTest, MinifiedTexturesReadTheLevelOfTheirSize) {
  // A 64 x 64 texture whose seven levels are each one colour.
  const u8 colours[7] = {10, 40, 80, 120, 160, 200, 240};
  static std::vector<u8> chain;
  chain.assign(GXGetTexBufferSize(64, 64, GX_TF_I8, GX_TRUE, 7), 0);
  for (u32 l = 0; l < 7; ++l) {
    const u32 size = 64 >> l;
    std::vector<u8> rgba(size * size * 4, colours[l]);
    std::vector<u8> level = Tools::EncodeTexels(GX_TF_I8, rgba.data(), size, size);
    std::memcpy(chain.data() + Platform::GX::LevelOffset(GX_TF_I8, 64, 64, l), level.data(), level.size());
  }
  struct Case {
    GXTexFilter filter;
    f32 size;       // pixels the texture is drawn over
    int low, high;  // the red the centre reads
  } cases[] = {{GX_NEAR_MIP_NEAR, 64, 10, 10},   {GX_NEAR_MIP_NEAR, 32, 40, 40},  {GX_NEAR_MIP_NEAR, 16, 80, 80},
               {GX_NEAR_MIP_NEAR, 128, 10, 10},  {GX_NEAR_MIP_NEAR, 1, 240, 240}, {GX_LIN_MIP_LIN, 45, 11, 39},
               {GX_NEAR, 16, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "filter " << c.filter << ", " << c.size << " pixels");
    Clear();
    static GXTexObj obj;
    GXInitTexObj(&obj, chain.data(), 64, 64, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_TRUE);
    GXInitTexObjLOD(&obj, c.filter, GX_NEAR, 0.0f, 6.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    Texture(chain.data(), 64, 64, GX_TF_I8);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedRect(0, 0, c.size, c.size);
    const int centre = static_cast<int>(c.size / 2);
    EXPECT_GE(Red(centre, centre), c.low);
    EXPECT_LE(Red(centre, centre), c.high);
  }
}

// --- Depth ------------------------------------------------------------------------------

TEST_F(RasterTest, DepthTestAndUpdateFollowTheZMode) {
  // A green square at depth 0.5, then a red one over it at 0.25, 0.5 or 0.75.
  struct Case {
    GXCompare func;
    f32 z;
    bool update;
    bool redShows;
  } cases[] = {
      {GX_LESS, 0.25f, true, true},    {GX_LESS, 0.5f, true, false},    {GX_LEQUAL, 0.5f, true, true},
      {GX_GREATER, 0.75f, true, true}, {GX_GREATER, 0.25f, true, false}, {GX_EQUAL, 0.5f, false, true},
      {GX_NEQUAL, 0.5f, true, false},  {GX_GEQUAL, 0.25f, true, false}, {GX_NEVER, 0.25f, true, false},
      {GX_ALWAYS, 0.75f, false, true},
  };
  const u32 half = static_cast<u32>(0.5 * 0xFFFFFF + 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "compare " << c.func << " at " << c.z);
    Clear();
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    Rect(0, 0, 16, 16, 0x00FF00FFu, 0.5f);
    EXPECT_EQ(Platform::GX::EfbDepth(8, 8), half);
    GXSetZMode(GX_TRUE, c.func, c.update ? GX_TRUE : GX_FALSE);
    Rect(4, 4, 8, 8, kRed, c.z);
    EXPECT_EQ(Pixel(8, 8), c.redShows ? kRed : 0x00FF00FFu);
    const u32 redDepth = static_cast<u32>(c.z * 0xFFFFFF + 0.5);
    EXPECT_EQ(Platform::GX::EfbDepth(8, 8), c.redShows && c.update ? redDepth : half);
    EXPECT_EQ(Pixel(2, 2), 0x00FF00FFu);
  }
}

TEST_F(RasterTest, DepthIsNotWrittenWithoutTheCompare) {
  // The console's pipe writes depth only while it compares.
  GXSetZMode(GX_FALSE, GX_ALWAYS, GX_TRUE);
  Rect(0, 0, 8, 8, kRed, 0.5f);
  EXPECT_EQ(Pixel(4, 4), kRed);
  EXPECT_EQ(Platform::GX::EfbDepth(4, 4), 0xFFFFFFu);
}

// --- Blending and logic ------------------------------------------------------------------

TEST_F(RasterTest, BlendModesCombineSourceAndDestination) {
  // Destination (200, 100, 50), source (100, 150, 220) with alpha 64.
  auto mix = [](int s, int sf, int d, int df) { return std::min(255, (s * sf + d * df + 127) / 255); };
  struct Case {
    const char* name;
    GXBlendMode mode;
    GXBlendFactor src, dst;
    GXLogicOp op;
    int r, g, b;
  } cases[] = {
      {"none", GX_BM_NONE, GX_BL_ZERO, GX_BL_ONE, GX_LO_CLEAR, 100, 150, 220},
      {"one, zero", GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR, 100, 150, 220},
      {"zero, one", GX_BM_BLEND, GX_BL_ZERO, GX_BL_ONE, GX_LO_CLEAR, 200, 100, 50},
      {"additive", GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR, 255, 250, 255},
      {"source alpha", GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR, mix(100, 64, 200, 191),
       mix(150, 64, 100, 191), mix(220, 64, 50, 191)},
      {"destination colour times source", GX_BM_BLEND, GX_BL_DSTCLR, GX_BL_ZERO, GX_LO_CLEAR, mix(100, 200, 0, 0),
       mix(150, 100, 0, 0), mix(220, 50, 0, 0)},
      {"one minus source colour at the destination", GX_BM_BLEND, GX_BL_ZERO, GX_BL_INVSRCCLR, GX_LO_CLEAR,
       mix(0, 0, 200, 155), mix(0, 0, 100, 105), mix(0, 0, 50, 35)},
      {"destination alpha (the 8-bit layout reads it as opaque)", GX_BM_BLEND, GX_BL_DSTALPHA, GX_BL_INVDSTALPHA,
       GX_LO_CLEAR, 100, 150, 220},
      {"subtract", GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR, 100, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(0xC86432FFu);
    GXSetBlendMode(c.mode, c.src, c.dst, c.op);
    Rect(0, 0, 4, 4, 0x6496DC40u);
    const GXColor p = Platform::GX::EfbPixel(1, 1);
    EXPECT_EQ(p.r, c.r);
    EXPECT_EQ(p.g, c.g);
    EXPECT_EQ(p.b, c.b);
  }
}

TEST_F(RasterTest, LogicOperationsCombineTheBits) {
  // Source 0xCC, destination 0xAA in every colour channel.
  const u8 expected[16] = {0x00, 0x88, 0x44, 0xCC, 0x22, 0xAA, 0x66, 0xEE,
                           0x11, 0x99, 0x55, 0xDD, 0x33, 0xBB, 0x77, 0xFF};
  for (int op = 0; op < 16; ++op) {
    SCOPED_TRACE(op);
    Clear(0xAAAAAAFFu);
    GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, static_cast<GXLogicOp>(op));
    Rect(0, 0, 4, 4, 0xCCCCCCFFu);
    EXPECT_EQ(Platform::GX::EfbPixel(1, 1).g, expected[op]);
  }
}

TEST_F(RasterTest, UpdateMasksKeepColourOrAlpha) {
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  Clear(0x0000FF00u);
  GXSetColorUpdate(GX_FALSE);
  Rect(0, 0, 4, 4, 0xFF0000FFu);
  EXPECT_EQ(Pixel(1, 1), 0x0000FFFFu);  // alpha written, colour kept
  GXSetColorUpdate(GX_TRUE);
  GXSetAlphaUpdate(GX_FALSE);
  Rect(0, 0, 4, 4, 0x00FF0000u);
  EXPECT_EQ(Pixel(1, 1), 0x00FF00FFu);  // colour written, alpha kept
}

// --- Colour combiner, alpha compare, lighting channels ----------------------------------------

// One stage that outputs d + lerp(a, b, c) of the inputs given, with the
// registers C0 = (200, 100, 50, 40), C1 = (10, 20, 30, 250), the constant
// K0 = (64, 128, 192, 255) and a vertex colour (100, 150, 200, 255).
TEST_F(RasterTest, CombinerStagesComputeAsSet) {
  struct Case {
    const char* name;
    std::function<void()> stages;
    u32 rgb;  // 0xRRGGBB
  } cases[] = {
      {"register", [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0); }, 0xC86432},
      {"constant colour",
       [] {
         GXSetTevKColorSel(GX_TEVSTAGE0, 0x0C);
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
       },
       0x4080C0},
      {"constant fraction three quarters",
       [] {
         GXSetTevKColorSel(GX_TEVSTAGE0, 2);
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
       },
       0xBFBFBF},
      {"half way from C0 to C1",
       [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_HALF, GX_CC_ZERO); },
       // (a (255 - 128) + b 128 + 127) / 255
       ((200 * 127 + 10 * 128 + 127) / 255) << 16 | ((100 * 127 + 20 * 128 + 127) / 255) << 8 |
           ((50 * 127 + 30 * 128 + 127) / 255)},
      {"vertex colour minus C1, doubled",
       [] {
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_C1, GX_CC_ONE, GX_CC_RASC);
         GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
       },
       0xB4FFFF},  // (100 - 10) * 2, (150 - 20) * 2 clamped, (200 - 30) * 2 clamped
      {"bias and halving",
       [] {
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1);
         GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_DIVIDE_2, GX_TRUE, GX_TEVPREV);
       },
       0x454A4F},  // (c + 128) / 2
      {"register alpha spread over the colour",
       [] { GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_A1); }, 0xFAFAFA},
      {"a second stage reads the first one's register",
       [] {
         GXSetNumTevStages(2);
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
         GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG2);
         GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
         GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_C2, GX_CC_ZERO, GX_CC_HALF, GX_CC_C0);
         GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
       },
       0xFAAF96},  // C0 + the vertex colour held in C2 times 127 / 255
      {"the rasterised colour through a swap table",
       [] {
         GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED, GX_CH_ALPHA);
         GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP1, GX_TEV_SWAP0);
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
       },
       0xC89664},
      {"a comparison adds c where a is greater than b",
       [] {
         GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_C1, GX_CC_ONE, GX_CC_ZERO);
         GXSetTevColorOp(GX_TEVSTAGE0, static_cast<GXTevOp>(14), GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
       },
       0xFFFFFF},  // every channel of C0 is above C1's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    GXSetTevColor(GX_TEVREG0, GXColor{200, 100, 50, 40});
    GXSetTevColor(GX_TEVREG1, GXColor{10, 20, 30, 250});
    GXSetTevKColor(GX_KCOLOR0, GXColor{64, 128, 192, 255});
    c.stages();
    Rect(0, 0, 4, 4, 0x6496C8FFu);
    EXPECT_EQ(Pixel(1, 1) >> 8, c.rgb);
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  }
}

TEST_F(RasterTest, AlphaCompareDropsPixelsAndDepthFollowsTheCompareLocation) {
  // Depth compared before texturing is written even where the alpha test
  // drops the colour; compared after, a dropped pixel writes nothing.
  struct Case {
    GXBool beforeTex;
    u32 depthWhereDropped;
  } cases[] = {{GX_TRUE, 0}, {GX_FALSE, 0xFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beforeTex);
    Begin();
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetZCompLoc(c.beforeTex);
    GXSetAlphaCompare(GX_GREATER, 100, GX_AOP_AND, GX_ALWAYS, 0);
    Rect(0, 0, 4, 4, 0xFF000064u);  // alpha 100: dropped
    Rect(4, 0, 4, 4, 0xFF000065u);  // alpha 101: kept
    EXPECT_EQ(Pixel(1, 1), kBlack);
    EXPECT_EQ(Pixel(5, 1), kRed);
    EXPECT_EQ(Platform::GX::EfbDepth(1, 1), c.depthWhereDropped);
    EXPECT_EQ(Platform::GX::EfbDepth(5, 1), 0u);
  }
}

TEST_F(RasterTest, DestinationAlphaReplacesTheWrittenAlpha) {
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  Clear(0x00000000u);
  GXSetDstAlpha(GX_TRUE, 0xFF);
  Rect(0, 0, 4, 4, 0x00FF0000u);
  EXPECT_EQ(Pixel(1, 1), 0x00FF00FFu);
}

TEST_F(RasterTest, ChannelsTakeMaterialAndAmbientFromRegistersOrTheVertex) {
  struct Case {
    const char* name;
    std::function<void()> channel;
    u32 rgba;
  } cases[] = {
      {"vertex colour, as the pipe starts", [] {}, 0x80C0FFFFu},
      {"material register",
       [] {
         GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
         GXSetChanMatColor(GX_COLOR0A0, GXColor{10, 20, 30, 255});
       },
       0x0A141EFFu},
      {"lit: the vertex colour times the ambient light",
       [] {
         GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
         GXSetChanAmbColor(GX_COLOR0, GXColor{128, 255, 0, 255});
       },
       0x40C000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    c.channel();
    Rect(0, 0, 4, 4, 0x80C0FFFFu);
    EXPECT_EQ(Pixel(1, 1), c.rgba);
  }
}

// --- Copies to textures -----------------------------------------------------------------------

TEST_F(RasterTest, TextureCopyWritesTheRectangleInTheTexelFormat) {
  Rect(0, 0, 8, 8, kRed);
  Rect(8, 0, 8, 8, 0x0000FFFFu);
  alignas(32) static u8 full[16 * 8 * 2], half[32];
  GXSetTexCopySrc(0, 0, 16, 8);
  GXSetTexCopyDst(16, 8, GX_TF_RGB565, GX_FALSE);
  GXCopyTex(full, GX_FALSE);
  EXPECT_EQ(Rgba(Platform::GX::ReadTexel(full, GX_TF_RGB565, 16, 3, 3, nullptr)), 0xFF0000FFu);
  EXPECT_EQ(Rgba(Platform::GX::ReadTexel(full, GX_TF_RGB565, 16, 12, 5, nullptr)), 0x0000FFFFu);
  // Halved with a box filter: 8 x 4 texels, the middle column pair averaged.
  Rect(7, 0, 2, 8, 0xFFFFFFFFu);
  GXSetTexCopyDst(8, 4, GX_TF_I8, GX_TRUE);
  GXCopyTex(half, GX_TRUE);
  EXPECT_EQ(Platform::GX::ReadTexel(half, GX_TF_I8, 8, 0, 0, nullptr).r, 77);  // the luma of red
  EXPECT_EQ(Platform::GX::ReadTexel(half, GX_TF_I8, 8, 3, 0, nullptr).r, 166);  // of (255, 128, 128)
  EXPECT_EQ(Pixel(3, 3), kBlack);  // cleared
}

// A copy made again into the same texture rewrites only the texels whose
// source pixels changed, and leaves the bytes a whole copy would: checked
// against a whole copy into a texture of its own, per texel format and
// filter, and for the changes that make it copy whole.
TEST_F(RasterTest, ATextureCopyMadeAgainRewritesOnlyTheChangedTexelsWithAWholeCopysBytes) {
  alignas(32) static u8 again[64 * 64 * 4], whole[64 * 64 * 4];
  struct Copy {
    u16 srcW, srcH, dstW, dstH;
    GXTexFmt format;
    bool halved;
  };
  struct Case {
    std::string name;
    Copy first, second;
    std::function<void()> change;  // between the two copies into `again`
    u32 rewritten;                 // texels the second copy writes
  };
  auto pixel = [](f32 x, f32 y) { return [x, y] { Rect(x, y, 1, 1, 0x30C060FFu); }; };
  std::vector<Case> cases;
  const GXTexFmt formats[] = {GX_TF_I4, GX_TF_I8, GX_TF_IA4, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8};
  for (GXTexFmt f : formats) {
    cases.push_back({"one pixel, format " + std::to_string(f), {16, 16, 16, 16, f, false}, {16, 16, 16, 16, f, false},
                     pixel(5, 6), 1});
    cases.push_back({"one pixel halved, format " + std::to_string(f), {16, 16, 8, 8, f, true}, {16, 16, 8, 8, f, true},
                     pixel(5, 6), 1});
  }
  const Copy rgba{16, 16, 16, 16, GX_TF_RGBA8, false};
  cases.push_back({"nothing drawn", rgba, rgba, [] {}, 0});
  cases.push_back({"the same colour drawn again", rgba, rgba, [] { Rect(0, 0, 2, 2, kRed); }, 0});
  cases.push_back({"a row of pixels", rgba, rgba, [] { Rect(3, 9, 7, 1, 0x102030FFu); }, 7});
  // Texels past the source's right or bottom edge read its last column or
  // row, so they change with it.
  cases.push_back({"the last column, the texture wider", {16, 8, 20, 8, GX_TF_RGBA8, false},
                   {16, 8, 20, 8, GX_TF_RGBA8, false}, pixel(15, 3), 5});
  cases.push_back({"the last row, the texture taller", {16, 8, 16, 12, GX_TF_RGBA8, false},
                   {16, 8, 16, 12, GX_TF_RGBA8, false}, pixel(2, 7), 5});
  cases.push_back({"the texture's bytes written in between", rgba, rgba, [] { again[70] ^= 0xFF; }, 256});
  cases.push_back({"another format", rgba, {16, 16, 16, 16, GX_TF_RGB565, false}, [] {}, 256});
  cases.push_back({"another rectangle", rgba, {16, 8, 16, 8, GX_TF_RGBA8, false}, [] {}, 128});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Rect(0, 0, 16, 16, kRed);
    Rect(4, 4, 8, 8, 0x2080F0FFu);
    Rect(10, 2, 3, 3, 0xE0E0E0FFu);
    std::memset(again, 0xAB, sizeof again);
    std::memset(whole, 0xAB, sizeof whole);
    auto copy = [](const Copy& k, u8* into) {
      GXSetTexCopySrc(0, 0, k.srcW, k.srcH);
      GXSetTexCopyDst(k.dstW, k.dstH, k.format, k.halved ? GX_TRUE : GX_FALSE);
      GXCopyTex(into, GX_FALSE);
    };
    copy(c.first, again);
    c.change();
    const u64 before = Platform::GX::Raster::TexelsCopied();
    copy(c.second, again);
    EXPECT_EQ(Platform::GX::Raster::TexelsCopied() - before, c.rewritten);
    copy(c.second, whole);
    const u32 bytes = Platform::GX::LevelBytes(c.second.format, c.second.dstW, c.second.dstH);
    EXPECT_EQ(std::memcmp(again, whole, bytes), 0);
  }
}

// --- Culling, scissor, perspective, clipping ----------------------------------------------

TEST_F(RasterTest, CullModesDropFacesByTheirWindingOnTheScreen) {
  // Clockwise on the screen is the front.
  struct Case {
    GXCullMode mode;
    bool clockwiseShows, anticlockwiseShows;
  } cases[] = {{GX_CULL_NONE, true, true}, {GX_CULL_FRONT, false, true}, {GX_CULL_BACK, true, false}, {GX_CULL_ALL, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Clear();
    GXSetCullMode(c.mode);
    Triangle(0, 0, 16, 0, 0, 16, kRed);     // clockwise
    Triangle(32, 0, 32, 16, 48, 0, kRed);  // anticlockwise
    EXPECT_EQ(Pixel(2, 2) == kRed, c.clockwiseShows);
    EXPECT_EQ(Pixel(34, 2) == kRed, c.anticlockwiseShows);
  }
}

TEST_F(RasterTest, ScissorLimitsDrawingToItsRectangle) {
  GXSetScissor(100, 50, 30, 20);
  Rect(-10, -10, 700, 500, kRed);
  EXPECT_EQ(CountOther(0, 0, 640, 480, kBlack), 30 * 20);
  EXPECT_EQ(CountOther(100, 50, 130, 70, kRed), 0);
}

void PerspectiveFloor(GXTexFilter filter) {
  // Texture rows: top half white, bottom half black.
  static std::vector<u8> image;
  std::vector<u8> rgba(4 * 4 * 4, 255);
  for (int i = 8; i < 16; ++i) rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
  image = Tools::EncodeTexels(GX_TF_RGBA8, rgba.data(), 4, 4);
  Texture(image.data(), 4, 4, GX_TF_RGBA8, filter);
  Mtx44 p;
  MTXFrustum(p, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
  GXSetProjection(p, GX_PERSPECTIVE);
  // A floor at y = -1 from z = -2 (t = 0) to z = -6 (t = 1).
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  GXPosition3f32(-1, -1, -2);
  GXTexCoord2f32(0, 0);
  GXPosition3f32(-1, -1, -6);
  GXTexCoord2f32(0, 1);
  GXPosition3f32(1, -1, -6);
  GXTexCoord2f32(1, 1);
  GXPosition3f32(1, -1, -2);
  GXTexCoord2f32(1, 0);
  GXEnd();
}

TEST_F(RasterTest, TexturesFollowPerspectiveNotTheScreen) {
  // The floor spans rows 280 (z = -6) to 360 (z = -2); its middle in depth
  // (z = -4, t = 0.5) lies at row 300, not halfway down the screen at 320.
  PerspectiveFloor(GX_NEAR);
  EXPECT_EQ(Red(320, 290), 0);
  EXPECT_EQ(Red(320, 298), 0);
  EXPECT_EQ(Red(320, 301), 255);
  EXPECT_EQ(Red(320, 320), 255);
  EXPECT_EQ(Red(320, 359), 255);
  EXPECT_EQ(Red(320, 361), 0);  // nothing drawn below the floor's near edge
  EXPECT_EQ(Red(320, 278), 0);
}

TEST_F(RasterTest, GeometryCrossingTheNearPlaneIsClipped) {
  Mtx44 p;
  MTXFrustum(p, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  // A floor from behind the eye (z = 5) to z = -10: the visible part fills
  // the screen below row 264 (z = -10) to the bottom.
  const f32 floor[4][3] = {{-20, -1, 5}, {-20, -1, -10}, {20, -1, -10}, {20, -1, 5}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (const f32* v : floor) {
    GXPosition3f32(v[0], v[1], v[2]);
    GXColor1u32(kRed);
  }
  GXEnd();
  EXPECT_EQ(CountOther(0, 265, 640, 480, kRed), 0);
  EXPECT_EQ(CountOther(0, 0, 640, 263, kBlack), 0);
  EXPECT_LE(Platform::GX::EfbDepth(320, 479), Platform::GX::EfbDepth(320, 266));
  // Vertices at infinity or not numbers draw nothing and break nothing.
  Triangle(0, 0, 1.0e30f, 0, 0, 1.0e30f, 0x00FF00FFu);
  Triangle(0, 0, NAN, 0, 0, 16, 0x00FF00FFu);
  EXPECT_EQ(CountOther(0, 0, 640, 263, kBlack), 0);
}

// --- Fog ---------------------------------------------------------------------------------

// A red wall facing the eye at `distance` (a 90-degree view, clip planes 1
// and 100), filling the screen, under the fog of `type` from 10 to 20.
void FoggedWall(GXFogType type, f32 distance, bool rangeAdjust = false) {
  Mtx44 p;
  MTXFrustum(p, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
  GXSetProjection(p, GX_PERSPECTIVE);
  GXSetFog(type, 10.0f, 20.0f, 1.0f, 100.0f, GXColor{0xE0, 0x80, 0x30, 0xFF});
  GXFogAdjTable table;
  GXInitFogAdjTable(&table, 640, p);
  GXSetFogRangeAdj(rangeAdjust ? GX_TRUE : GX_FALSE, 320, &table);
  const f32 e = 2.0f * distance;
  const f32 wall[4][3] = {{-e, e, -distance}, {e, e, -distance}, {e, -e, -distance}, {-e, -e, -distance}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (const f32* v : wall) {
    GXPosition3f32(v[0], v[1], v[2]);
    GXColor1u32(kRed);
  }
  GXEnd();
}

TEST_F(RasterTest, FogBlendsItsColourInByTheEyeDistanceAlongItsCurve) {
  struct Case {
    GXFogType type;
    f32 distance;
    f32 amount;  // the fog colour's share
  };
  const Case cases[] = {
      {GX_FOG_PERSP_LIN, 5.0f, 0.0f},       {GX_FOG_PERSP_LIN, 12.5f, 0.25f},    {GX_FOG_PERSP_LIN, 15.0f, 0.5f},
      {GX_FOG_PERSP_LIN, 30.0f, 1.0f},      {GX_FOG_PERSP_EXP, 15.0f, 0.9375f},  {GX_FOG_PERSP_EXP2, 15.0f, 0.75f},
      {GX_FOG_PERSP_REVEXP, 15.0f, 0.0625f}, {GX_FOG_PERSP_REVEXP2, 15.0f, 0.25f}, {GX_FOG_NONE, 30.0f, 0.0f},
  };
  for (const bool onePixel : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.distance << (onePixel ? ", one pixel" : ""));
      Platform::GX::Raster::gOnePixelAtATime = onePixel;
      Clear();
      FoggedWall(c.type, c.distance);
      const GXColor px = Platform::GX::EfbPixel(320, 240);
      Platform::GX::Raster::gOnePixelAtATime = false;
      EXPECT_NEAR(px.r, 255.0f + (224.0f - 255.0f) * c.amount, 2.0f);
      EXPECT_NEAR(px.g, 128.0f * c.amount, 2.0f);
      EXPECT_NEAR(px.b, 48.0f * c.amount, 2.0f);
      EXPECT_EQ(px.a, 255);  // the fog leaves the alpha
    }
}

TEST_F(RasterTest, FogRangeAdjustmentThickensTheFogTowardsTheScreensSides) {
  FoggedWall(GX_FOG_PERSP_LIN, 12.5f, true);
  const int centre = Platform::GX::EfbPixel(320, 240).g, side = Platform::GX::EfbPixel(630, 240).g;
  // At the side the wall lies about 1.4 times as far as at the centre.
  EXPECT_NEAR(centre, 32, 2);
  EXPECT_GT(side, centre + 40);
  Clear();
  FoggedWall(GX_FOG_PERSP_LIN, 12.5f, false);
  EXPECT_EQ(Platform::GX::EfbPixel(630, 240).g, Platform::GX::EfbPixel(320, 240).g);
}

TEST_F(RasterTest, LinesAndPointsArePixelWide) {
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  GXPosition3f32(10, 10.5f, 0);
  GXColor1u32(kRed);
  GXPosition3f32(20, 10.5f, 0);
  GXColor1u32(kRed);
  GXEnd();
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  GXPosition3f32(30.5f, 30.5f, 0);
  GXColor1u32(kRed);
  GXEnd();
  EXPECT_EQ(CountOther(10, 10, 20, 11, kRed), 0);
  EXPECT_EQ(CountOther(0, 0, 640, 480, kBlack), 10 + 1);
  EXPECT_EQ(Pixel(30, 30), kRed);
  // Widths in sixths of a pixel: a line three pixels wide, a point of two.
  Clear();
  GXSetLineWidth(18, GX_TO_ZERO);
  GXSetPointSize(12, GX_TO_ZERO);
  GXBegin(GX_LINES, GX_VTXFMT0, 2);
  GXPosition3f32(10.5f, 10, 0);
  GXColor1u32(kRed);
  GXPosition3f32(10.5f, 20, 0);
  GXColor1u32(kRed);
  GXEnd();
  GXBegin(GX_POINTS, GX_VTXFMT0, 1);
  GXPosition3f32(31, 31, 0);
  GXColor1u32(kRed);
  GXEnd();
  EXPECT_EQ(CountOther(9, 10, 12, 20, kRed), 0);
  EXPECT_EQ(CountOther(30, 30, 32, 32, kRed), 0);
  EXPECT_EQ(CountOther(0, 0, 640, 480, kBlack), 30 + 4);
}

// --- Broken draws -------------------------------------------------------------------------

TEST_F(RasterTest, DrawsThatBreakThePipesRulesAreSkippedAndReported) {
  alignas(32) static u8 texels[2048 * 32];
  struct Case {
    const char* name;
    std::function<void()> setUp;
    const char* report;
  } cases[] = {
      {"a stage reads a map without a texture", [] {
         GXSetNumTexGens(1);
         GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP3, GX_COLOR0A0);
         GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
       }, "holds no texture"},
      {"a stage reads a coordinate that is not generated", [] {
         Texture(texels, 32, 32, GX_TF_I8);
         GXSetNumTexGens(0);
       }, "is not generated"},
      {"no stage", [] { GXSetNumTevStages(0); }, "0 TEV stages"},
      {"a texture too large", [] { Texture(texels, 2048, 32, GX_TF_I8); }, "2048 texels"},
      {"a stage with a bias the pipe does not have",
       [] { GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, static_cast<GXTevBias>(3), GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV); },
       "a bias"},
      {"a generator naming no matrix", [] {
         Texture(texels, 32, 32, GX_TF_I8);
         GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, 31);
       }, "names no matrix"},
      {"fewer vertices than announced", [] {}, "different number of vertices"},
      {"no such primitive", [] {}, "no such primitive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    TestSupport::ReportCapture::text().clear();
    c.setUp();
    if (std::strcmp(c.name, "fewer vertices than announced") == 0) {
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
      for (int i = 0; i < 3; ++i) {
        GXPosition3f32(i == 1 ? 50.0f : 0.0f, i == 2 ? 50.0f : 0.0f, 0);
        GXColor1u32(kRed);
      }
      GXEnd();
    } else if (std::strcmp(c.name, "no such primitive") == 0) {
      GXBegin(static_cast<GXPrimitive>(0x88), GX_VTXFMT0, 3);
      for (int i = 0; i < 3; ++i) GXPosition3f32(i == 1 ? 50.0f : 0.0f, i == 2 ? 50.0f : 0.0f, 0);
      GXEnd();
    } else {
      TexturedRect(0, 0, 50, 50);
    }
    EXPECT_EQ(Platform::GX::MisuseCount(), 1);
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_EQ(CountOther(0, 0, 640, 480, kBlack), 0) << "the frame is untouched";
  }
}

// --- The display copy ----------------------------------------------------------------------

std::vector<u8> XfbRgb(u32 width, u32 height) {
  std::vector<u8> rgb(width * height * 3);
  Platform::GX::XfbToRgb(Xfb(), 640, width, height, rgb.data());
  return rgb;
}

TEST_F(RasterTest, DisplayCopyWritesTheFrameBufferAndClears) {
  Rect(0, 0, 320, 240, 0xFF8000FFu);
  Rect(320, 240, 320, 240, 0x2040C0FFu);
  GXSetCopyClear(GXColor{10, 20, 30, 255}, 0x123456);
  GXCopyDisp(Xfb(), GX_TRUE);
  const std::vector<u8> rgb = XfbRgb(640, 480);
  auto near = [&](int x, int y, int r, int g, int b) {
    const u8* p = &rgb[(y * 640 + x) * 3];
    EXPECT_NEAR(p[0], r, 2) << x << "," << y;
    EXPECT_NEAR(p[1], g, 2) << x << "," << y;
    EXPECT_NEAR(p[2], b, 2) << x << "," << y;
  };
  near(10, 10, 255, 128, 0);
  near(600, 400, 32, 64, 192);
  near(600, 10, 0, 0, 0);
  EXPECT_EQ(Pixel(10, 10), 0x0A141EFFu);
  EXPECT_EQ(Platform::GX::EfbDepth(600, 400), 0x123456u);
}

// A block of pixels whose stored depths all lie nearer than a triangle is
// passed over; every way stored depths grow again (a test that lets
// farther depths through, a flat fill that writes its depth, a clear) and
// every block a triangle covers whole must be seen by the draws after.
TEST_F(RasterTest, DepthsThatGrowAgainAreSeenByTheDrawsAfter) {
  // The square's upper right triangle covers the block of x 144 to 151,
  // y 80 to 87 whole; the small square lies inside that block.
  struct Step {
    char kind;  // 'r' the square of whole blocks, 's' the small square, 'c' a clear of the square
    u32 func;
    f32 z;
    u32 rgba;
  };
  constexpr u32 kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu, kWhite = 0xFFFFFFFFu, kYellow = 0xFFFF00FFu;
  const struct {
    const char* name;
    std::vector<Step> steps;
    u32 inBlock, inSmall;  // the colours at (145, 81) and (149, 85)
  } cases[] = {
      {"a test that lets farther depths through",
       {{'r', GX_LEQUAL, 0.2f, kRed}, {'s', GX_GREATER, 0.9f, kGreen}, {'r', GX_LEQUAL, 0.5f, kWhite}}, kRed, kWhite},
      {"a flat fill that writes its depth",
       {{'r', GX_LEQUAL, 0.2f, kRed}, {'s', GX_ALWAYS, 0.9f, kGreen}, {'r', GX_LEQUAL, 0.5f, kWhite}}, kRed, kWhite},
      {"a clear", {{'r', GX_LEQUAL, 0.2f, kRed}, {'c', 0, 0.0f, kBlue}, {'r', GX_LEQUAL, 0.5f, kWhite}}, kWhite, kWhite},
      {"a block covered whole with a nearer part inside",
       {{'r', GX_LEQUAL, 0.8f, kRed},
        {'s', GX_LEQUAL, 0.2f, kYellow},
        {'r', GX_LEQUAL, 0.5f, kGreen},
        {'r', GX_LEQUAL, 0.6f, kBlue},
        {'r', GX_LEQUAL, 0.3f, kWhite}},
       kWhite, kYellow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(kBlack, 0xFFFFFF);
    for (const Step& st : c.steps) {
      if (st.kind == 'c') {
        GXSetCopyClear(GXColor{static_cast<u8>(st.rgba >> 24), static_cast<u8>(st.rgba >> 16), static_cast<u8>(st.rgba >> 8), 255},
                       0xFFFFFF);
        GXSetDispCopySrc(64, 64, 128, 128);
        GXSetDispCopyDst(128, 128);
        GXCopyDisp(Xfb(), GX_TRUE);
        GXSetDispCopySrc(0, 0, 640, 480);
        GXSetDispCopyDst(640, 480);
        continue;
      }
      GXSetZMode(GX_TRUE, static_cast<GXCompare>(st.func), GX_TRUE);
      if (st.kind == 'r') Rect(64, 64, 128, 128, st.rgba, st.z);
      else Rect(148, 84, 3, 3, st.rgba, st.z);
    }
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    EXPECT_EQ(Pixel(145, 81), c.inBlock);
    EXPECT_EQ(Pixel(149, 85), c.inSmall);
  }
}

// Clears of parts of the frame (by display and texture copies) and draws
// between them land in the order they were made, whatever their
// rectangles share and however many threads draw: every pixel's colour
// and depth against the same steps worked on a plain picture.
TEST_F(RasterTest, ClearsOfPartsOfTheFrameAndDrawsLandInTheirOrder) {
  struct Step {
    char kind;  // 'd' display copy with clear, 't' texture copy with clear, 'r' a drawn rectangle
    int x, y, w, h;
    u32 rgba, z;
  };
  const std::vector<Step> sequences[] = {
      // A clear inside an earlier one: the rest of the earlier one stays.
      {{'d', 0, 0, 640, 480, 0x102030FFu, 0x111111}, {'d', 70, 70, 100, 60, 0x405060FFu, 0x222222}},
      // A clear over an earlier one, across tiles, then a draw over both.
      {{'d', 60, 60, 20, 20, 0x405060FFu, 0x222222}, {'d', 30, 30, 200, 150, 0x708090FFu, 0x333333},
       {'r', 50, 50, 100, 100, 0xFF0000FFu, 0}},
      // Overlapping clears, neither inside the other, a draw between them.
      {{'t', 10, 10, 130, 90, 0x0000FFFFu, 0x444444}, {'r', 100, 20, 64, 200, 0x00FF00FFu, 0},
       {'d', 120, 60, 300, 100, 0xFFFF00FFu, 0x555555}, {'t', 0, 150, 64, 64, 0xFF00FFFFu, 0x666666}},
  };
  std::vector<u8> texture(640 * 480 * 4);
  for (int threads : {1, 8}) {
    Platform::GX::SetRasterThreads(threads);
    for (size_t q = 0; q < std::size(sequences); ++q) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, sequence " << q);
      Clear(kBlack, 0xFFFFFF);
      std::vector<u32> colour(640 * 480, kBlack), depth(640 * 480, 0xFFFFFF);
      for (const Step& st : sequences[q]) {
        if (st.kind == 'r') {
          Rect(static_cast<f32>(st.x), static_cast<f32>(st.y), static_cast<f32>(st.w), static_cast<f32>(st.h), st.rgba);
        } else {
          GXSetCopyClear(GXColor{static_cast<u8>(st.rgba >> 24), static_cast<u8>(st.rgba >> 16),
                                 static_cast<u8>(st.rgba >> 8), 255},
                         st.z);
          const u16 x = static_cast<u16>(st.x), y = static_cast<u16>(st.y);
          const u16 w = static_cast<u16>(st.w), h = static_cast<u16>(st.h);
          if (st.kind == 'd') {
            GXSetDispCopySrc(x, y, w, h);
            GXSetDispCopyDst(w, h);
            GXCopyDisp(Xfb(), GX_TRUE);
          } else {
            GXSetTexCopySrc(x, y, w, h);
            GXSetTexCopyDst(w, h, GX_TF_RGBA8, GX_FALSE);
            GXCopyTex(texture.data(), GX_TRUE);
          }
        }
        for (int y = st.y; y < st.y + st.h; ++y)
          for (int x = st.x; x < st.x + st.w; ++x) {
            colour[y * 640 + x] = st.rgba;
            if (st.kind != 'r') depth[y * 640 + x] = st.z;
          }
      }
      int wrong = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
          if (Pixel(x, y) != colour[y * 640 + x] || Platform::GX::EfbDepth(x, y) != depth[y * 640 + x]) {
            if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
          }
      EXPECT_EQ(wrong, 0);
      GXSetDispCopySrc(0, 0, 640, 480);
      GXSetDispCopyDst(640, 480);
    }
  }
  Platform::GX::SetRasterThreads(0);
}

TEST_F(RasterTest, DisplayCopyFiltersLinesAndScalesTheHeight) {
  const u8 pattern[12][2] = {};
  const u8 deflicker[7] = {8, 8, 10, 12, 10, 8, 8};  // a quarter above and below, half the line
  Rect(0, 100, 640, 1, 0xFFFFFFFFu);
  GXSetCopyFilter(GX_FALSE, pattern, GX_TRUE, deflicker);
  GXCopyDisp(Xfb(), GX_FALSE);
  std::vector<u8> rgb = XfbRgb(640, 480);
  EXPECT_NEAR(rgb[(98 * 640) * 3], 0, 1);
  EXPECT_NEAR(rgb[(99 * 640) * 3], 64, 2);
  EXPECT_NEAR(rgb[(100 * 640) * 3], 128, 2);
  EXPECT_NEAR(rgb[(101 * 640) * 3], 64, 2);

  // 456 lines stretched to 542.
  Clear();
  GXSetCopyFilter(GX_FALSE, pattern, GX_FALSE, deflicker);
  Rect(0, 0, 640, 228, 0xFFFFFFFFu);
  GXSetDispCopySrc(0, 0, 640, 456);
  GXSetDispCopyDst(640, 542);
  EXPECT_EQ(GXSetDispCopyYScale(GXGetYScaleFactor(456, 542)), 542u);
  GXCopyDisp(Xfb(), GX_FALSE);
  rgb = XfbRgb(640, 542);
  EXPECT_EQ(rgb[(270 * 640) * 3], 255);
  EXPECT_EQ(rgb[(271 * 640) * 3], 0);
  EXPECT_EQ(rgb[(541 * 640) * 3], 0);
}

// --- Determinism ---------------------------------------------------------------------------

// A scene with perspective, textures, depth, blending and a copy.
std::vector<u8> RichFrame() {
  Begin();
  Clear(0x203040FFu);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  for (int i = 0; i < 40; ++i) {
    const f32 x = static_cast<f32>((i * 97) % 600), y = static_cast<f32>((i * 61) % 440);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(x, y, (i % 7) / 7.0f);
    GXColor1u32(0xFF000080u + (static_cast<u32>(i) << 8));
    GXPosition3f32(x + 80.3f, y + 20.7f, (i % 5) / 5.0f);
    GXColor1u32(0x00FF00FFu);
    GXPosition3f32(x + 10.1f, y + 70.9f, 0.3f);
    GXColor1u32(0x0000FFFFu + (static_cast<u32>(i) << 24));
    GXEnd();
    GXSetBlendMode(i % 2 ? GX_BM_BLEND : GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  }
  PerspectiveFloor(GX_LINEAR);
  GXCopyDisp(Xfb(), GX_TRUE);
  std::vector<u8> xfb(Xfb(), Xfb() + 640 * 480 * 2);
  End();
  return xfb;
}

TEST(RasterDeterminism, TheSameDrawsGiveTheSameBytes) {
  const std::vector<u8> first = RichFrame(), second = RichFrame();
  EXPECT_EQ(first, second);
  std::vector<u8> rgb(640 * 480 * 3);
  Platform::GX::XfbToRgb(first.data(), 640, 640, 480, rgb.data());
  u8* a;
  u8* b;
  size_t na, nb;
  char error[160];
  ASSERT_TRUE(Platform::PNG::Encode(rgb.data(), 640, 480, &a, &na, error, sizeof error)) << error;
  ASSERT_TRUE(Platform::PNG::Encode(rgb.data(), 640, 480, &b, &nb, error, sizeof error)) << error;
  EXPECT_EQ(std::vector<u8>(a, a + na), std::vector<u8>(b, b + nb));
  std::free(a);
  std::free(b);
}

TEST(RasterDeterminism, TheImageIsTheSameOnEveryMachine) {
  // The frame's checksum as this pipe draws it anywhere; a change here is a
  // change of every picture the pipe makes.
  const std::vector<u8> xfb = RichFrame();
  EXPECT_EQ(OSCalcCRC32(xfb.data(), static_cast<u32>(xfb.size())), 3674638666u);
}

}  // namespace
