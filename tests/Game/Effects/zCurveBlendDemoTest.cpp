// A curve-driven texture blend as the frames show it: a red square model,
// written with the tools, drawn by the software pipe through a lit shader
// whose renderable settings carry the blend factor and the second diffuse
// map; a gradient curve record (0 to 1 along x squared over one second)
// drives its texture blend. Frame by frame the square's red gives way as
// the curve rises, and returns whole when the blend ends at the curve's last
// x. The frames are encoded as PNG images and read back; with
// DEMO_FRAME_DIR set they are also kept in its folder "curve-blend".
//
// (With this shader the second texture's share comes out black rather than
// the second texture's green: the picture shows the blend as the first
// texture fading.)
#include "Core/x/xJQModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/System/Globals.h"
#include "Game/Effects/zGradientCurve.h"
#include "tests/Support/PlainPng.h"
#include "tests/Support/PngImage.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace curve_blend_demo_test {
namespace {

using TestSupport::RenderAssets;

constexpr u64 kGreenImage = 0x111, kGreen = 0x211, kProto = 0xA100, kCurve = 0xC010;
constexpr int kFrames = 6;
constexpr float kFrameTime = 0.25f;

std::vector<u8> SolidImage(u8 r, u8 g, u8 b) {
  std::vector<u8> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

class CurveBlendDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Orthographic, two units wide and high, round the square at the origin.
    pictures = std::make_unique<TestSupport::PictureRig>(2.0f, 2.0f, -10.0f, 10.0f);
    zGradientCurveRegisterHooks();

    // Shading: the textured shader, lit and with pipe flag 0x200000 (the
    // set-ups whose diffuse stages take a second diffuse map and its blend),
    // with the renderable's blend factor and second diffuse map among its
    // settings.
    assets.AddImage(RenderAssets::kImage, 4, 4, SolidImage(255, 0, 0));
    assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
    assets.AddImage(kGreenImage, 4, 4, SolidImage(0, 255, 0));
    assets.AddTexture(kGreen, kGreenImage);
    Tools::GenericShaderRecipe shader = RenderAssets::Shader(Graphics::WIIFLAG_LIT | 0x200000u);
    World::Wii_MaterialSettings roles = Tools::NoMaterialSettings();
    roles.colorMulParamIndex = 2;
    roles.textureBlendFactorIndex = 4;
    roles.diffuseMap1ParamIndex = 5;
    shader.rendOps = Tools::StateOpTableWriter().Material(roles, 0).Bytes();
    assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(shader));
    assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(RenderAssets::Effect()));
    assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
    assets.AddSquare(RenderAssets::kGeometry, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(RenderAssets::SquarePrototype(1)));

    // The curve: x squared from 0 to 1.
    Tools::SchemaWriter w(Vuva::kGradientCurveRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kCurve, Tools::TypeHash("GradientCurve"), 1);
    root.Set("startVal", 0).Set("endVal", 1).Set("endInterpType", GradientCurve::EXPONENTIAL);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    curve = assets.Add(kCurve, Util::RTTID_GradientCurve, w.Finish());
    curve->Activate(Util::Referrer(this));

    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = handle.Create(*a, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
    model->Show();
  }
  void TearDown() override {
    handle.Destroy();
    if (curve) curve->Deactivate(Util::Referrer(this));
    Globals::dt = 0.0f;
    pictures.reset();
  }
  // One step: the models (the blend among them), then the picture.
  std::vector<u8> Frame() {
    World::g_modelUpdateDefault.DoUpdate();
    return pictures->Draw();
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  World::EntityHandleBase* curve = nullptr;
  std::vector<u8> record;
  World::xJQModelHandle handle;
  World::xJQModel* model = nullptr;
};

TEST_F(CurveBlendDemoTest, TheSquaresRedGivesWayAlongTheCurveAndReturnsWhenTheBlendEnds) {
  Globals::dt = kFrameTime;
  std::vector<std::vector<u8>> frames = {Frame()};
  model->mModelArt.textureBlend.StartTextureBlend(kCurve, kGreen, 0);
  for (int f = 0; f < kFrames; ++f) frames.push_back(Frame());
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  TestSupport::KeepDemoPictures("curve-blend", frames);
  std::vector<std::vector<u8>> pngs;
  for (const std::vector<u8>& rgb : frames) pngs.push_back(TestSupport::PlainPng(rgb.data(), 640, 480));

  // The frames read back: the square's middle and a corner of the clear
  // colour. The blend's time runs 0, 0.25, ... ; the curve is x squared;
  // at x = 1 the blend ends and the square is whole again.
  const float factors[kFrames + 1] = {0, 0, 0.0625f, 0.25f, 0.5625f, 0, 0};
  for (size_t i = 0; i < pngs.size(); ++i) {
    SCOPED_TRACE(i);
    u8* rgb = nullptr;
    u32 w = 0, h = 0;
    char error[128] = "";
    ASSERT_TRUE(Platform::PNG::Decode(pngs[i].data(), pngs[i].size(), &rgb, &w, &h, error, sizeof error)) << error;
    ASSERT_EQ(w, 640u);
    const u8* middle = rgb + (228 * 640 + 320) * 3;
    const u8* corner = rgb + (10 * 640 + 10) * 3;
    EXPECT_NEAR(middle[0], 255 * (1 - factors[i]), 3) << "the red left";
    EXPECT_EQ(middle[1], std::min<u8>(middle[1], 2));
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << "the clear colour";
    std::free(rgb);
  }
}

}  // namespace
}  // namespace curve_blend_demo_test
