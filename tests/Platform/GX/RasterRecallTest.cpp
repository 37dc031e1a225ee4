// Tiles written back from the drawings kept of them: sequences of frames
// drawn once with every tile drawn and once with tiles written back leave
// the same EFB (colour and depth) and the same display copy after every
// frame; a frame that repeats one drawn before is written back, and a frame
// whose work, textures or EFB words differ is drawn.
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/GX/Raster.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace RasterScene;
using Platform::GX::Raster::efbColor;
using Platform::GX::Raster::efbDepth;

// The texture the frames read, at one place for the whole test: 64 x 64
// RGBA8 texels of a pattern and a shade.
std::vector<u8>& Texels() {
  static std::vector<u8> texels(64 * 64 * 4);
  return texels;
}
void FillTexels(u8 shade) {
  // RGBA8 keeps a 4 x 4 tile's alpha and red, then its green and blue; any
  // bytes are texels.
  for (size_t i = 0; i < Texels().size(); ++i) Texels()[i] = static_cast<u8>((i * 37 + (i >> 6) * 11) ^ shade);
}
GXTexObj gTexture;
void LoadTexture() {
  GXInitTexObj(&gTexture, Texels().data(), 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXInitTexObjLOD(&gTexture, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  GXLoadTexObj(&gTexture, GX_TEXMAP0);
}

// What a frame looks like.
struct Look {
  f32 shift = 0;                       // of one triangle, in pixels
  GXColor tint{255, 255, 255, 255};    // modulates the texture
  GXColor clear{32, 48, 64, 255};      // the frame's closing clear
  bool partialClear = false;           // the clear takes only the top left 320 x 240
};

// The texture over the screen (depth 0.9), tinted; twenty depth-tested
// triangles; a blended rectangle; the display copy; the clear, by a texture
// copy of its rectangle.
void DrawFrame(const Look& k) {
  TextureStage();
  GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, GX_CC_ZERO);
  GXSetTevColor(GX_TEVREG0, k.tint);
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  TexturedRect(0, 0, 640, 480, 0, 0, 4, 3, 0.9f);
  Flat();
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  for (int i = 0; i < 20; ++i) {
    const f32 x = static_cast<f32>((i * 97) % 560) + (i == 7 ? k.shift : 0.0f), y = static_cast<f32>((i * 53) % 400);
    Triangle(x, y, x + 80, y + 10, x + 20, y + 70, 0x10203000u | static_cast<u32>(i * 12) << 24 | 0xFFu,
             0.1f + 0.04f * static_cast<f32>(i));
  }
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
  Rect(200, 150, 240, 200, 0x00FF0080u, 0.05f);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
  GXCopyDisp(Xfb(), GX_FALSE);
  static std::vector<u8> copied(640 * 480 * 4);
  GXSetCopyClear(k.clear, 0xFFFFFF);
  GXSetTexCopySrc(0, 0, k.partialClear ? 320 : 640, k.partialClear ? 240 : 480);
  GXSetTexCopyDst(k.partialClear ? 320 : 640, k.partialClear ? 240 : 480, GX_TF_RGBA8, GX_FALSE);
  GXCopyTex(copied.data(), GX_TRUE);
}

// A rectangle's words written with a colour, or only its depths, past the
// frames' scissor when it reaches below row 480.
void Poke(f32 x, f32 y, f32 w, f32 h, u32 rgba, bool depthOnly, f32 z) {
  Flat();
  GXSetScissor(0, 0, 640, 528);
  GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
  if (depthOnly) GXSetColorUpdate(GX_FALSE);
  Rect(x, y, w, h, rgba, z);
  GXSetColorUpdate(GX_TRUE);
  GXSetScissor(0, 0, 640, 480);
}

enum class Back { kAny, kSome, kNone };  // tiles written back in a frame

struct Step {
  Look look;
  std::function<void()> before;  // between the frame before and this one
  Back back;
};

struct Picture {
  std::vector<u32> color, depth;
  std::vector<u8> xfb;
  bool operator==(const Picture&) const = default;
};

Picture Take() {
  Picture p;
  (void)Platform::GX::EfbDepth(0, 0);  // every draw has reached the buffer
  p.color.assign(&efbColor[0][0], &efbColor[0][0] + sizeof efbColor / sizeof(u32));
  p.depth.assign(&efbDepth[0][0], &efbDepth[0][0] + sizeof efbDepth / sizeof(u32));
  p.xfb.assign(Xfb(), Xfb() + 640 * 480 * 2);
  return p;
}

// The frames drawn from the same start; each frame's picture, and the tiles
// written back in it (and looked up in it).
std::vector<Picture> Draw(const std::vector<Step>& steps, bool recall, std::vector<u64>* writtenBack,
                          std::vector<u64>* lookedUp = nullptr) {
  Platform::GX::Raster::gRecallTiles = recall;
  Begin();
  Platform::GX::Raster::ClearEfb();
  FillTexels(0);
  LoadTexture();
  // A plain frame first, taken as the others are, so that every case's first
  // frame starts as a plain frame leaves the EFB.
  DrawFrame(Look{});
  (void)Take();
  std::vector<Picture> pictures;
  for (const Step& s : steps) {
    if (s.before) s.before();
    const u64 at = Platform::GX::Raster::TilesRecalled(), lookedAt = Platform::GX::Raster::TilesLookedUp();
    DrawFrame(s.look);
    pictures.push_back(Take());
    writtenBack->push_back(Platform::GX::Raster::TilesRecalled() - at);
    if (lookedUp) lookedUp->push_back(Platform::GX::Raster::TilesLookedUp() - lookedAt);
  }
  End();
  Platform::GX::Raster::gRecallTiles = true;
  return pictures;
}

TEST(RasterRecall, FramesWrittenBackHoldTheBytesOfFramesDrawnWhole) {
  TestSupport::ReportCapture reports;
  const Look plain, partial{0, {255, 255, 255, 255}, {32, 48, 64, 255}, true};
  Look moved = plain, tinted = plain, cleared = plain;
  moved.shift = 3.5f;
  tinted.tint = GXColor{200, 255, 255, 255};
  cleared.clear = GXColor{32, 48, 65, 255};
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a frame drawn again", {{plain, {}, Back::kAny}, {plain, {}, Back::kSome}, {plain, {}, Back::kSome}}},
      // The third frame is the first's again: tiles come back from an older drawing.
      {"a triangle moves and back", {{plain, {}, Back::kAny}, {moved, {}, Back::kSome}, {plain, {}, Back::kSome}}},
      // The tint reaches every tile.
      {"a register changes", {{plain, {}, Back::kAny}, {tinted, {}, Back::kNone}}},
      // Texels changed where they lie, the texture not loaded again: the
      // invalidation makes the pipe read them again (and then the same ones).
      {"texels change under an invalidation",
       {{plain, {}, Back::kAny},
        {plain, [] { FillTexels(0x5A), GXInvalidateTexAll(); }, Back::kNone},
        {plain, [] { GXInvalidateTexAll(); }, Back::kSome}}},
      {"texels change and are loaded again",
       {{plain, {}, Back::kAny}, {plain, [] { FillTexels(0x5A), LoadTexture(); }, Back::kNone}}},
      // The second frame's clear waits in the third's tiles.
      {"the clear's colour changes", {{plain, {}, Back::kAny}, {cleared, {}, Back::kSome}, {plain, {}, Back::kNone}}},
      // Below the clear and the scissor, in the tiles of rows 448 to 511.
      {"words outside the clear change",
       {{plain, {}, Back::kAny},
        {plain, [] { Poke(0, 490, 640, 30, 0xC0C0C0FFu, false, 0.5f); }, Back::kSome},
        {plain, {}, Back::kSome}}},
      // In front of the triangles, where the clear leaves last frame's words.
      {"depths outside the clear change",
       {{partial, {}, Back::kAny},
        {partial, {}, Back::kSome},
        {partial, [] { Poke(400, 300, 160, 120, 0, true, 0.0f); }, Back::kSome}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u64> drawnBack, writtenBack;
    const std::vector<Picture> drawn = Draw(c.steps, false, &drawnBack);
    const std::vector<Picture> recalled = Draw(c.steps, true, &writtenBack);
    ASSERT_EQ(drawn.size(), recalled.size());
    for (size_t f = 0; f < drawn.size(); ++f) {
      SCOPED_TRACE(::testing::Message() << "frame " << f + 1);
      EXPECT_TRUE(drawn[f].color == recalled[f].color) << "colour";
      EXPECT_TRUE(drawn[f].depth == recalled[f].depth) << "depth";
      EXPECT_TRUE(drawn[f].xfb == recalled[f].xfb) << "display copy";
      EXPECT_EQ(drawnBack[f], 0u) << "with the kept drawings off every tile is drawn";
      if (c.steps[f].back == Back::kSome) {
        EXPECT_GT(writtenBack[f], 0u);
      } else if (c.steps[f].back == Back::kNone) {
        EXPECT_EQ(writtenBack[f], 0u);
      }
    }
    // Each change shows.
    for (size_t f = 1; f < drawn.size(); ++f) {
      if (c.steps[f].back == Back::kNone) {
        EXPECT_FALSE(drawn[f] == drawn[f - 1]) << "frame " << f + 1;
      }
    }
  }
}

// A tile whose drawings repeat none before stands aside: while one triangle
// moves every frame, its tiles are looked up again only now and then; once
// the frames repeat, every tile is looked up and written back again within
// a few frames. Every frame holds the bytes it holds with every tile drawn.
TEST(RasterRecall, TilesThatFindNoRepeatsStandAsideUntilFramesRepeatAgain) {
  TestSupport::ReportCapture reports;
  constexpr int kMoving = 12, kStill = 20;
  std::vector<Step> steps;
  for (int f = 0; f < kMoving; ++f) {
    Look moved;
    moved.shift = 2.0f * static_cast<f32>(f + 1);
    steps.push_back({moved, {}, Back::kAny});
  }
  for (int f = 0; f < kStill; ++f) steps.push_back({Look{}, {}, Back::kAny});
  std::vector<u64> drawnBack, writtenBack, lookedUp;
  const std::vector<Picture> drawn = Draw(steps, false, &drawnBack);
  const std::vector<Picture> recalled = Draw(steps, true, &writtenBack, &lookedUp);
  ASSERT_EQ(drawn.size(), recalled.size());
  for (size_t f = 0; f < drawn.size(); ++f) {
    SCOPED_TRACE(::testing::Message() << "frame " << f + 1);
    EXPECT_TRUE(drawn[f] == recalled[f]);
  }
  // The second frame looks up every tile with work; by the last moving one
  // the moving triangle's tiles stand aside.
  EXPECT_LT(lookedUp[kMoving - 1], lookedUp[1]);
  EXPECT_LT(writtenBack[1], lookedUp[1]) << "the moving triangle's tiles are drawn";
  // The last still frame: every tile looked up again, and written back.
  EXPECT_EQ(lookedUp.back(), lookedUp[1]);
  EXPECT_EQ(writtenBack.back(), lookedUp.back());
}

// A clear over tiles that hold what it would leave (cleared whole with the
// same colour and depth, written by nothing since) need not write them
// again; after anything else wrote them, or with another colour or depth,
// every pixel takes the clear.
TEST(RasterRecall, AClearAgainLeavesEveryPixelAsAClearLeavesIt) {
  TestSupport::ReportCapture reports;
  constexpr u32 kGrey = 0x404040FFu, kBlue = 0x2040C0FFu;
  constexpr u32 kNear = 0x100000u, kFar = 0xFFFFFFu;
  const struct {
    const char* name;
    u32 first, firstZ;
    std::function<void()> between;
    u32 second, secondZ;
  } cases[] = {
      {"nothing between", kGrey, kFar, [] {}, kGrey, kFar},
      {"a triangle between", kGrey, kFar, [] { Triangle(100, 100, 300, 120, 150, 300, 0xFF0000FFu, 0.5f); }, kGrey, kFar},
      {"depths alone between", kGrey, kFar, [] { Poke(100, 100, 200, 200, 0, true, 0.25f); }, kGrey, kFar},
      {"a frame written back between", kGrey, kFar,
       [] {
         DrawFrame(Look{});
         DrawFrame(Look{});
         (void)Take();
       },
       kGrey, kFar},
      {"another colour", kGrey, kFar, [] {}, kBlue, kFar},
      {"another depth", kGrey, kFar, [] {}, kGrey, kNear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    FillTexels(0);
    LoadTexture();
    Clear(c.first, c.firstZ);
    (void)Take();  // the clear lands
    Flat();
    c.between();
    Flat();
    Clear(c.second, c.secondZ);
    const Picture p = Take();
    u32 wrongColour = 0, wrongDepth = 0;
    const u32 word = (c.second >> 8) & 0xFFFFFF;
    for (int y = 0; y < 448; ++y)  // the tile rows the clear covers whole
      for (int x = 0; x < 640; ++x) {
        wrongColour += p.color[static_cast<size_t>(y) * 640 + x] != word;
        wrongDepth += p.depth[static_cast<size_t>(y) * 640 + x] != c.secondZ;
      }
    EXPECT_EQ(wrongColour, 0u);
    EXPECT_EQ(wrongDepth, 0u);
    End();
  }
}

// A display copy made again into the same frame buffer leaves the lines
// that would be written the same, and only those: after each change the
// buffer holds what a copy made whole gives.
TEST(RasterRecall, ADisplayCopyMadeAgainLeavesOnlyLinesThatWouldBeTheSame) {
  TestSupport::ReportCapture reports;
  static std::vector<u8> whole(640 * 480 * 2);
  const struct {
    const char* name;
    std::function<void()> change;
    bool repeated;  // every line left
  } cases[] = {
      {"nothing changes", [] {}, true},
      {"a triangle is drawn", [] { Triangle(300, 200, 340, 210, 310, 260, 0xFFFFFFFFu); }, false},
      {"the buffer is written over", [] { std::memset(Xfb() + 640 * 2 * 100, 0x55, 640 * 2 * 3); }, false},
      {"the filter changes",
       [] {
         static const u8 pattern[12][2] = {};
         static const u8 taps[7] = {0, 0, 21, 22, 21, 0, 0};
         GXSetCopyFilter(GX_FALSE, pattern, GX_TRUE, taps);
       },
       false},
      {"the pixel format changes", [] { GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Begin();
    Platform::GX::Raster::ClearEfb();
    FillTexels(0);
    LoadTexture();
    DrawFrame(Look{});
    GXCopyDisp(Xfb(), GX_FALSE);
    c.change();
    const u64 repeats = Platform::GX::Raster::DisplayCopiesRepeated();
    GXCopyDisp(Xfb(), GX_FALSE);
    EXPECT_EQ(Platform::GX::Raster::DisplayCopiesRepeated() - repeats, c.repeated ? 1u : 0u);
    Platform::GX::Raster::gRecallTiles = false;
    GXCopyDisp(whole.data(), GX_FALSE);
    Platform::GX::Raster::gRecallTiles = true;
    EXPECT_TRUE(std::memcmp(Xfb(), whole.data(), whole.size()) == 0);
    End();
  }
}

}  // namespace
