// Fog over a floor: a square model written by the tools, drawn by the
// software pipe through a textured shader whose material takes fog, with
// two fogs written by the tools. The first fog's activation applies at once;
// the second blends red to blue over a second. The pipe records the fog
// without drawing it, so each frame's fog is read from the frame log: the
// floor's draw carries the blended colour, the new fog's mode from the
// start of the blend, and the target once the blend has ended.
#include "Game/Effects/zFog.h"

#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/View.h"
#include "Engine/System/Globals.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "tests/Game/Effects/WeatherTestSupport.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/RenderAssetWriter.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fog_demo {
namespace {

using TestSupport::RenderAssets;

constexpr u64 kProto = 0xA100;
constexpr u32 kFogOn = 0x8;  // the material state's fog bit

class FogDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures = std::make_unique<TestSupport::PictureRig>(2.0f, 2.0f, -10.0f, 10.0f);
    Graphics::HackSetScreenView(&pictures->Rig().view);  // the scene's fog reaches the floor's viewport

    // The textured shader with fog in its material state.
    std::vector<u8> white;
    for (int i = 0; i < 16; ++i) white.insert(white.end(), {255, 255, 255, 255});
    assets.AddImage(RenderAssets::kImage, 4, 4, white);
    assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
    Tools::GenericShaderRecipe shader = RenderAssets::Shader(0);
    World::Wii_MaterialSettings roles = Tools::NoMaterialSettings();
    roles.diffuseMapParamIndex = 0;
    shader.materialOps = Tools::StateOpTableWriter().Material(roles, kFogOn).Bytes();
    assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(shader));
    assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(RenderAssets::Effect()));
    assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
    assets.AddSquare(RenderAssets::kGeometry, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(RenderAssets::SquarePrototype(1)));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = handle.Create(*a, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
    model->Show();
    zFog_SceneInit();
  }
  void TearDown() override {
    handle.Destroy();
    Graphics::HackSetScreenView(nullptr);
    pictures.reset();
  }

  zFog* Fog(const WeatherTest::FogRecipe& r) { return fogs.Make(r); }
  static void Activate(zFog* f, float seconds) { WeatherTest::Fogs::Activate(f, seconds); }
  // One frame: the fog's update, the models, the picture; the floor's fog
  // as its draw had it.
  Platform::GX::Fog Frame(float dt) {
    zFog_Update(dt);
    World::g_modelUpdateDefault.DoUpdate();
    Graphics::SceneGraph::RenderFrame();
    Graphics::g_renderBuildBuffer.Swap();
    Platform::GX::Frame f;
    EXPECT_TRUE(Platform::GX::LastFrame(&f));
    EXPECT_FALSE(f.draws.empty()) << "the floor is drawn";
    return f.draws.empty() ? Platform::GX::Fog{} : f.draws.back().state->fog;
  }

  Platform::GX::Recorder recorder;
  std::unique_ptr<TestSupport::PictureRig> pictures;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  World::xJQModelHandle handle;
  World::xJQModel* model = nullptr;
  WeatherTest::Fogs fogs;
};

TEST_F(FogDemo, TheFloorsFogBlendsFromRedToBlueOverTheBlendTimeAndKeepsTheTarget) {
  zFog* red = Fog({0xF01, 255, 0, 0, 2, 8, Vuva::FOGMODE_Linear, 0, 1, Vuva::FOGMODE_None});
  zFog* blue = Fog({0xF02, 0, 0, 255, 4, 6, Vuva::FOGMODE_Exponential, 0, 1, Vuva::FOGMODE_None});
  Activate(red, 3.0f);
  Platform::GX::Fog fog = Frame(0.0f);
  EXPECT_EQ(fog.type, static_cast<u32>(GX_FOG_ORTHO_LIN)) << "the first fog at once";
  EXPECT_EQ(fog.color.r, 255);
  EXPECT_EQ(fog.color.b, 0);
  EXPECT_EQ(fog.startZ, 2.0f);
  EXPECT_EQ(fog.endZ, 8.0f);

  Activate(blue, 1.0f);
  struct Step {
    u8 r, b;
    float start, end;
  };
  const Step steps[] = {{191, 63, 2.5f, 7.5f}, {127, 127, 3.0f, 7.0f}, {63, 191, 3.5f, 6.5f}, {0, 255, 4.0f, 6.0f},
                        {0, 255, 4.0f, 6.0f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(static_cast<int>(s.r));
    fog = Frame(0.25f);
    EXPECT_EQ(fog.type, static_cast<u32>(GX_FOG_ORTHO_EXP)) << "the new fog's mode from the start";
    EXPECT_NEAR(fog.color.r, s.r, 1);
    EXPECT_EQ(fog.color.g, 0);
    EXPECT_NEAR(fog.color.b, s.b, 1);
    EXPECT_FLOAT_EQ(fog.startZ, s.start);
    EXPECT_FLOAT_EQ(fog.endZ, s.end);
  }
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
}

}  // namespace
}  // namespace fog_demo
