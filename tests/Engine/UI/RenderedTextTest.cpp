// A font written with the tools draws a line of text through the software
// pipe: each glyph's quad shows its part of the atlas, tinted by the text's
// colour, where the quad lies on the screen, and nothing shows elsewhere.
#include "Engine/UI/Font.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/TextFixtures.h"
#include "tools/BitmapFontWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TestSupport::TextAssets;

class RenderedTextTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    frameMemory.Start(0x8000);
    StartRender();
    // The UI view: 1280 x 720 units about the origin, seen head on (the
    // camera turned about its up axis undoes the view's mirrored x).
    Math::Matrix43 camera;
    camera.MakeScale(-1.0f, 1.0f, -1.0f);
    rig->viewport.SetCameraMatrix(camera);
    rig->viewport.SetOrthoProjection(1280.0f, 720.0f, -10.0f, 10.0f);
    rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
    text.AddAll();
    font = text.ActivateFont();
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    Graphics::SceneGraph::DetachFrameNodes();
    if (font) text.DeactivateFont();
    UI::fontModule->Shutdown(0);
    UI::FontModule::prototypeID = 0;
    StopRender();
    frameMemory.Stop();
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  TextAssets text{assets};
  UI::TextureFont* font = nullptr;
  TestSupport::FrameMemory frameMemory;
};

// "AB" from (-0.5, 0.5) at 0.02 x 0.04 units per font unit: the line's
// bottom is at -0.3; 'A' spans x -0.48 to -0.28, y -0.22 to 0.26 (the
// atlas's left half: white, then green), 'B' x -0.24 to -0.08, y -0.3 to
// 0.26 (its right half: red, then blue).
// On the 640 x 456 screen x runs 320 pixels a unit from the left, y 228
// pixels a unit down from the top.
TEST_F(RenderedTextTest, TheGlyphsPixelsStandWhereTheirQuadsSay) {
  ASSERT_NE(font, nullptr);
  UI::RenderTextArgs args{};
  args.font = font;
  args.boundRect = {-0.5f, 0.5f, 0.0f, 0.0f};
  args.xScale = 0.02f;
  args.yScale = 0.04f;
  args.color = {1.0f, 1.0f, 1.0f, 1.0f};
  UI::RenderText(&rig->scene, args, "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

  TestSupport::ExpectRegions(rgb, {
      {"'A', left: white", 170, 173, 195, 274, {255, 255, 255}},
      {"'A', right: green", 202, 173, 226, 274, {0, 255, 0}},
      {"'B', left: red", 247, 173, 265, 292, {255, 0, 0}},
      {"'B', right: blue", 272, 173, 290, 292, {0, 0, 255}},
      {"between the glyphs", 233, 160, 240, 300, {0, 0, 0}},
      {"left of the text", 0, 0, 162, 455, {0, 0, 0}},
      {"right of the text", 299, 0, 639, 455, {0, 0, 0}},
      {"above the text", 162, 0, 299, 164, {0, 0, 0}},
      {"below 'B'", 240, 301, 299, 455, {0, 0, 0}},
      {"below 'A'", 162, 283, 232, 455, {0, 0, 0}},
  });
}

// A bitmap font the tools write from glyph rows draws its rows upright: a
// 'T' of three units by five (one below the baseline, lines of 7 units) at
// 0.05 units per font unit from (-0.5, 0.5): the line's bottom at 0.15, the
// glyph from 0.2 up to 0.45 and from x -0.5 to -0.35; its bar the top unit,
// its stem the middle column. On the screen: x 160-208, y 125.4-182.4, the
// bar down to 136.8, the stem x 176-192.
TEST_F(RenderedTextTest, ABitmapFontWrittenFromGlyphRowsDrawsItsRowsUpright) {
  Tools::BitmapFont rows;
  std::string why;
  ASSERT_TRUE(Tools::ReadBitmapFont("height 5 descent 1\nglyph T\n###\n.#.\n.#.\n.#.\n.#.\n", rows, &why)) << why;
  constexpr u64 kBitmapFont = 0xB10;
  std::vector<Tools::TypedBlob> blobs;
  Tools::WriteBitmapFont(kBitmapFont, rows, blobs);
  for (const Tools::TypedBlob& b : blobs) assets.Add(b.uid, b.tid, b.bytes);
  auto* bitmap = assets.Activate<UI::TextureFont>(text.Handle(kBitmapFont));
  ASSERT_NE(bitmap, nullptr);
  UI::RenderTextArgs args{};
  args.font = bitmap;
  args.boundRect = {-0.5f, 0.5f, 0.0f, 0.0f};
  args.xScale = args.yScale = 0.05f;
  args.color = {1.0f, 1.0f, 1.0f, 1.0f};
  UI::RenderText(&rig->scene, args, "T", Graphics::Viewport::VISIBILITY_MASK_UI);
  Graphics::SceneGraph::RenderFrame();
  assets.Deactivate(text.Handle(kBitmapFont));
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"the bar", 162, 127, 206, 134, {255, 255, 255}},
      {"the stem", 178, 139, 190, 180, {255, 255, 255}},
      {"left of the stem", 162, 139, 174, 180, {0, 0, 0}},
      {"right of the stem", 194, 139, 206, 180, {0, 0, 0}},
      {"above the glyph", 150, 100, 220, 123, {0, 0, 0}},
      {"below the glyph", 150, 185, 220, 220, {0, 0, 0}},
  });
}

}  // namespace
