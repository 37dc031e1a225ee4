// A textured, lit square built from written assets through the entity world
// and drawn by the software pipe: the frame shows the texture's two halves
// where the square lies, shaded by the lighting, and the clear colour
// elsewhere.
#include "Engine/Entities/GeometryEntity.h"

#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;

class RenderedGeometryTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender(Graphics::Viewport::VIEWPORT_3D);
    // Orthographic, two units wide and high: x from 1 at the left to -1 at
    // the right (the camera's x is reversed), y from 1 at the top down.
    rig->viewport.SetOrthoProjection(2.0f, 2.0f, -10.0f, 10.0f);
    rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    StopRender();
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

// The square covers the middle half of the screen's width and of the
// viewport's 456 lines; the camera's reversed x puts the texture's left
// (red) half on the right. The lit channel gives texel times the material
// colour (the renderable's colour multiplier) times the white ambient.
TEST_F(RenderedGeometryTest, ATexturedLitSquareDrawsItsTextureShadedOverTheClearColour) {
  assets.AddShading(Graphics::WIIFLAG_LIT);
  assets.AddSquare(RenderAssets::kGeometry, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
  Tools::StaticGeometryRecipe recipe = RenderAssets::Square(RenderAssets::kMaterial);
  recipe.rendParams[2] = Tools::ParamRecipe::Floats({0.5f, 1.0f, 0.25f, 1.0f});
  World::EntityHandleBase* h = assets.Add(0x901, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(recipe));
  auto* e = assets.Activate<World::StaticGeometryEntity>(h);
  ASSERT_NE(e, nullptr);
  int align = 0;
  const int size = e->builder.GetCreateRenderableSize(align);
  TestSupport::Aligned32 memory(static_cast<size_t>(size));
  Graphics::Renderable* r = e->builder.CreateRenderable(memory.data, size, &e->builder.geom, nullptr);
  ASSERT_NE(r, nullptr);
  r->SetViewportVisibleMask(Graphics::Viewport::VISIBILITY_MASK_DEFAULT);
  rig->scene.AddRenderable(r);
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

  TestSupport::ExpectRegions(rgb, {
      {"left of the square", 0, 0, 150, 455, {0, 0, 0}},
      {"above the square", 170, 0, 470, 105, {0, 0, 0}},
      {"below the square", 170, 350, 470, 455, {0, 0, 0}},
      {"right of the square", 490, 0, 639, 455, {0, 0, 0}},
      {"the blue half, shaded", 170, 125, 310, 330, {0, 0, 64}},
      {"the red half, shaded", 330, 125, 470, 330, {128, 0, 0}},
  });

  rig->scene.RemoveRenderable(r);
  e->builder.DestroyRenderable(r);
  assets.Deactivate(h);
}

}  // namespace
