// A model's texture blend along curves of the scene: gradient and generic
// curve records written by the tools and built by their rows' create
// routines in the model's entity world; the blend factor each step is the
// curve at the blend's time until the step that reaches the curve's last x,
// which ends the blend.
#include "Core/x/xJQModel.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/System/Globals.h"
#include "Game/Effects/zGradientCurve.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace curve_texture_blend_test {
namespace {

using TestSupport::RenderAssets;

constexpr u64 kProto = 0xA100, kGradient = 0xC001, kGeneric = 0xC002;

class CurveTextureBlendTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartModelRender();
    zGradientCurveRegisterHooks();
    assets.AddSquareModel(kProto);
    // Rising as x squared over [0, 1].
    {
      Tools::SchemaWriter w(Vuva::kGradientCurveRecord);
      auto root = w.Root();
      TestSupport::WriteBase(root.Embed("base"), kGradient, Tools::TypeHash("GradientCurve"), 1);
      root.Set("startVal", 0).Set("endVal", 1).Set("endInterpType", GradientCurve::EXPONENTIAL);
      TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
      handles.push_back(assets.Add(kGradient, Util::RTTID_GradientCurve, w.Finish()));
    }
    // Falling straight from 1 to 0 over [0, 2].
    {
      Tools::SchemaWriter w(Vuva::kGenericCurveRecord);
      auto root = w.Root();
      TestSupport::WriteBase(root.Embed("base"), kGeneric, Tools::TypeHash("GenericCurve"), 1);
      root.Set("xRange", 0, 0).Set("xRange", 2, 1).Set("yRange", 0, 0).Set("yRange", 1, 1);
      root.Set("startVal", 1).Set("endVal", 0).Set("endInterpType", GradientCurve::LINEAR);
      TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
      handles.push_back(assets.Add(kGeneric, Util::RTTID_GenericCurve, w.Finish()));
    }
    for (World::EntityHandleBase* h : handles) h->Activate(Util::Referrer(this));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = handle.Create(*a, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    handle.Destroy();
    for (World::EntityHandleBase* h : handles) h->Deactivate(Util::Referrer(this));
    Globals::dt = 0.0f;
    StopModelRender();
  }
  float Factor() const {
    Graphics::Renderable* r = model->mModelArt.model.GetRenderable(0);
    const u16 factor = r->geom->effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "textureBlendFactor");
    return r->paramData->Get<float>(factor);
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<World::EntityHandleBase*> handles;
  std::vector<u8> record;
  World::xJQModelHandle handle;
  World::xJQModel* model = nullptr;
};

TEST_F(CurveTextureBlendTest, TheBlendFollowsAGradientOrAGenericCurveToItsLastX) {
  ASSERT_NE(GradientCurve::zGradientCurve::Find(kGradient), nullptr) << "built by its row's create routine";
  ASSERT_NE(GradientCurve::zGenericCurve::Find(kGeneric), nullptr);
  struct Case {
    u64 curve;
    float dt;
    std::vector<float> factors;  // after each step; the step at the last x ends the blend (0)
  };
  const Case cases[] = {
      {kGradient, 0.25f, {0.0f, 0.0625f, 0.25f, 0.5625f, 0.0f}},
      {kGeneric, 0.5f, {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}},
  };
  World::ModelInstanceArticleTextureBlend& blend = model->mModelArt.textureBlend;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve);
    Globals::dt = c.dt;
    blend.StartTextureBlend(c.curve, RenderAssets::kTexture, 0);
    ASSERT_TRUE(blend.IsBlendingToTexture(RenderAssets::kTexture));
    for (float want : c.factors) {
      blend.UpdateTextureBlend();
      EXPECT_NEAR(Factor(), want, 0.01f);
    }
    EXPECT_FALSE(blend.IsBlendingToTexture(RenderAssets::kTexture)) << "ended at the curve's last x";
  }
}

}  // namespace
}  // namespace curve_texture_blend_test
