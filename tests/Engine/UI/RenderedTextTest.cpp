// A font written with the tools draws a line of text through the software
// pipe: each glyph's quad shows its part of the atlas, tinted by the text's
// colour, where the quad lies on the screen, and nothing shows elsewhere.
#include "Engine/UI/Font.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/TextFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
