// Text boxes over the engine: the font entity's glyphs give the layout its
// bounds, a laid-out run becomes one UI::RenderText geometry in the primary
// scene, and a texture tag one image quad.
#include "Core/Wii/iTextHost.h"

#include "Core/x/xFont.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xTextBox.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/UI/Font.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/TextFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine_text_test {

using TestSupport::TextAssets;


class EngineTextTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    frameMemory.Start(0x8000);
    StartRender();
    text.AddAll();
    xTextSetHost(&host);
    World::xJQModelSetWorldScene(&rig->scene);
    xGameFontCache::ResetCache();
    xtextbox::clear_layout_cache();
  }
  void TearDown() override {
    Graphics::SceneGraph::DetachFrameNodes();
    xtextbox::clear_layout_cache();
    xGameFontCache::ResetCache();
    World::xJQModelSetWorldScene(nullptr);
    xTextSetHost(nullptr);
    UI::fontModule->Shutdown(0);
    UI::FontModule::prototypeID = 0;
    text.EndKeptActivations();
    StopRender();
    frameMemory.Stop();
  }
  std::vector<Graphics::Renderable*> InScene() {
    return TestSupport::RenderablesIn(rig->scene);
  }
  static xtextbox Box(const char* s) {
    const xfont font = xfont::create(0, 0.2f, 0.1f, 0, xColor{0xFF8000FF}, basic_rect{0, 0, 1, 1});
    xtextbox tb = xtextbox::create(font, basic_rect{0.1f, 0.2f, 0.8f, 0.5f}, 0, 0, 0, 0, 0, 0.25f);
    tb.set_text(s);
    return tb;
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  TextAssets text{assets};
  TestSupport::FrameMemory frameMemory;
  TestSupport::NamedTextHost host;
};

TEST_F(EngineTextTest, ABoxDrawsItsRunWithTheEngineFont) {
  xtextbox tb = Box("AB A");
  xtextbox::layout& l = tb.temp_layout(true);
  // 'A' takes offset 1 + width 10 + advance 2 of 20 units: 13 / 20 of the
  // font width; the layout merged the run into one jot.
  ASSERT_EQ(l.jots_size(), 1u);
  const float a = 13.0f / 20.0f * 0.2f;
  EXPECT_NEAR(CVQTGetBound(tb.font, 'A').w, a, 1e-6);
  EXPECT_NEAR(CVQTGetBound(tb.font, 'X').w, 0.0f, 1e-6);  // no glyph
  EXPECT_EQ(text.Handle(TextAssets::kFont)->rc.count, 1) << "the default font is held once";

  tb.render(true);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  EXPECT_EQ(rends[0]->geom->vertexCount, 12) << "three characters with ink";
  const Math::Matrix43& m = rends[0]->xform->worldMat;
  EXPECT_EQ(m.v[2].w, 0.25f);
  EXPECT_TRUE(tb.canRender());

  xGameFontCache::ResetCache();
  EXPECT_EQ(text.Handle(TextAssets::kFont)->rc.count, 0);
}

TEST_F(EngineTextTest, ATextureTagDrawsAnImageQuad) {
  // The atlas is 8 x 4 texels.
  xtextbox tb = Box("{tex:t=0x00000F21;off=1,1;scale=size}");
  xtextbox::layout& l = tb.temp_layout(true);
  ASSERT_EQ(l.jots_size(), 1u);
  EXPECT_NEAR(l.jot_at(0).bounds.w, 8.0f / 1280.0f, 1e-7);
  EXPECT_NEAR(l.jot_at(0).bounds.h, 4.0f / 720.0f, 1e-7);
  tb.render(true);
  const std::vector<Graphics::Renderable*> rends = InScene();
  ASSERT_EQ(rends.size(), 1u);
  EXPECT_EQ(rends[0]->geom->vertexCount, 4);
  EXPECT_EQ(rends[0]->viewportVisibleMask, 2u);
  const Math::Matrix43& m = rends[0]->xform->worldMat;
  EXPECT_NEAR(m.v[0].x, 8.0f, 1e-4);  // 1280 x the image's width
  EXPECT_NEAR(m.v[1].y, 4.0f, 1e-4);
}

}  // namespace engine_text_test
