// The model bridge over a model instance article built from written assets:
// only changed matrices reach the render model, showing adds each renderable
// to the world scene once, the updater keeps only models with something
// visible, the part-visibility pass shows and hides parts once, and the LOD
// scale and colour alpha follow their rules.
#include "Core/x/xJQModel.h"

#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::RenderAssets;
using World::xJQModel;

constexpr u64 kProto = 0xA100;

class xJQModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    Graphics::RenderState::Startup();
    Graphics::MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_3D);
    World::xJQModelSetWorldScene(&rig->scene);
    xModelSetRenderSide(&World::xJQModelRenderSide());
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    // Two renderables of one geometry, each its own part.
    Tools::ModelPrototypeSpec p;
    p.geometries = {RenderAssets::kGeometry};
    p.rendToGeom = {0, 0};
    p.rendToTransform = {0, 0};
    p.parts = {{0, 0, 1}, {1, 1, 1}};
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    Tools::ModelInstanceSpec spec;
    spec.modelPrototypeID = kProto;
    const std::vector<u8> bytes = Tools::WriteModelInstance(spec);
    record.assign(bytes.size() + 8, 0);
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(record.data()) + 7) & ~uintptr_t{7});
    std::memcpy(at, bytes.data(), bytes.size());
    ASSERT_TRUE(Schema::Fix(World::kModelInstanceAssetRecord, at, static_cast<u32>(bytes.size()),
                            Platform::AddressToWord(at)));
    asset = reinterpret_cast<const World::ModelInstanceAsset*>(at);
    model = xJQModel::Create(*asset, World::eDontCastShadow, nullptr);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    if (model) model->DeferDestroy();
    xModelSetRenderSide(nullptr);
    World::xJQModelSetWorldScene(nullptr);
    rig.reset();
    Graphics::MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
  }
  Graphics::Renderable* Rend(int i) { return model->mModelArt.model.GetRenderable(i); }

  Graphics::MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  const World::ModelInstanceAsset* asset = nullptr;
  xJQModel* model = nullptr;
};

TEST_F(xJQModelTest, OnlyAMatrixThatMovedIsPushedToTheRenderables) {
  model->Show();
  ASSERT_EQ(World::g_modelUpdateDefault.Count(), 1);
  EXPECT_EQ(Rend(0)->xform, &Graphics::RenderableTransform::g_identity) << "the identity is shared";

  model->Mat.pos = {1, 2, 3};
  World::g_modelUpdateDefault.DoUpdate();
  Graphics::RenderableTransform* own = &model->mModelArt.model.xforms->data[0];
  ASSERT_EQ(Rend(0)->xform, own);
  EXPECT_EQ(own->worldMat.v[1].w, 2.0f) << "the game's position is the engine's fourth column";

  // Unchanged (or moved by no more than 1e-5): the renderables keep what they have.
  Graphics::RenderableTransform sentinel;
  for (int r = 0; r < 2; ++r) Rend(r)->xform = &sentinel;
  World::g_modelUpdateDefault.DoUpdate();
  model->Mat.pos.x += 5e-6f;
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(Rend(0)->xform, &sentinel);
  EXPECT_EQ(Rend(1)->xform, &sentinel);
  model->Mat.pos.x += 1e-3f;
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(Rend(1)->xform, own);

  // An x scale of 0 means unscaled, whatever the other two say.
  model->Scale = {0, 2, 2};
  model->Mat.pos = {0, 0, 0};
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(own->worldMat.v[1].y, 1.0f);
  model->Scale = {3, 1, 1};
  World::g_modelUpdateDefault.DoUpdate();
  EXPECT_EQ(own->worldMat.v[0].x, 3.0f);
}

TEST_F(xJQModelTest, ShowingTwiceAddsEachRenderableOnceAndHidingLeavesTheUpdater) {
  model->Show();
  model->Show();
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 2);
  EXPECT_EQ(Rend(0)->GetShowScene(), &rig->scene);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1);
  model->Hide();
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 0);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
  // A model without anything visible is not put on the list.
  model->UpdaterCheckShow();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
}

TEST_F(xJQModelTest, ThePartPassHidesAndShowsAPartOnceAndTheModelStaysListedWhilePartlyVisible) {
  model->Show();
  model->HidePart(1);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1) << "part 0 stays visible";
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), nullptr);
  EXPECT_EQ(Rend(0)->GetShowScene(), &rig->scene);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 1);
  // While the request stands, later passes leave the render model alone.
  Rend(1)->showScene = &rig->scene;  // what a second hide would undo
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), &rig->scene);
  Rend(1)->showScene = nullptr;
  model->ShowPart(1);
  xModelUpdatePartsVis(model);
  EXPECT_EQ(Rend(1)->GetShowScene(), &rig->scene);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 2);
  model->HideAllParts();
  xModelUpdatePartsVis(model);
  EXPECT_EQ(model->mModelArt.model.GetVisibleCount(), 0);
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 1) << "taken off only by a check once nothing shows";
  model->UpdaterCheckHide();
  EXPECT_EQ(World::g_modelUpdateDefault.Count(), 0);
}

TEST_F(xJQModelTest, TheLODScaleIsTheLongestAxisOnceAndAlphaOutsideItsRangeChangesNothing) {
  struct Case {
    xVec3 at;
    float expect;
  };
  const Case cases[] = {{{0, 0, 1}, 1.0f}, {{0, 0, 3}, 3.0f}, {{0, 0, 1.00001f}, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    model->lodScale = 0.0f;
    model->Mat.at = c.at;
    model->AutoLODScale();
    EXPECT_EQ(model->lodScale, c.expect);
    model->Mat.at = {0, 0, 7};
    model->AutoLODScale();
    EXPECT_EQ(model->lodScale, c.expect) << "kept once set";
  }
  model->SetColorMulAlpha(1.5f);
  EXPECT_EQ(model->colorMultiplier.w, 1.0f);
  model->SetColorMulAlpha(0.5f);
  EXPECT_EQ(model->colorMultiplier.w, 0.5f);
}

}  // namespace
