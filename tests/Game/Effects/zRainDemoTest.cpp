// Rain in pictures: a rain control written by the tools switched on over a
// white streak texture, drawn by the software pipe through the tools'
// textured prototype (with a per-renderable "diffuseMap", which the rain
// sets) named "ScreenEffect_Rain_UIDRef". Viewport 0 looks through an
// orthographic lens of width and height 2 from a camera at the origin
// turned to look along -z, which passes the streaks' positions (1 - 2x,
// 1 - 2y, depth) to the screen as they are: the camera's right points to
// the screen's left, so a streak at x sits (1 - x) of the width from the
// left, and y runs down. The streaks fade in over the control's fade-in
// time, a single streak is drawn where the rain's state puts it, and two
// runs draw the same pictures; with DEMO_FRAME_DIR set they are kept as
// images ("rain/frame-NN.png", "rain-one/frame-NN.png").
#include "Game/Effects/zRain.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/System/Globals.h"
#include "Game/Scene/zViewport.h"
#include "Platform/GX/GX.h"
#include "tests/Game/Effects/WeatherTestSupport.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace rain_demo {
namespace {

using TestSupport::RenderAssets;
using namespace Rain::Local;

// The prototype's uids (shader, effect, material, geometry, the prototype
// at + 4, render mode; image and texture at + 0x10 and + 0x11).
constexpr u64 kProto = 0xE300, kTexture = kProto + 0x11, kControl = 0xEA00;
constexpr float kDt = 0.1f;
constexpr int kFrames = 8;
constexpr float kLength = 80.0f;

// Pixels brighter than the clear colour.
int LitPixels(const std::vector<u8>& rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] > 40;
  return n;
}

class RainDemo : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    assets.AddImage(kProto + 0x10, 4, 4, std::vector<u8>(64, 0xFF));
    texture = assets.AddTexture(kTexture, kProto + 0x10);
    texture->Activate(Util::Referrer(this));
    std::vector<Tools::TypedBlob> blobs;
    Tools::WriteTextPrototype(kProto, kTexture, blobs);
    for (const Tools::TypedBlob& b : blobs) {
      World::EntityHandleBase* h = assets.Add(b.uid, b.tid, b.bytes);
      if (b.uid == kProto + 4) proto = h;
    }
    ASSERT_NE(proto, nullptr);
    proto->Activate(Util::Referrer(this));
    names = std::make_unique<TestSupport::LoadedPack>();
    names->Name("ScreenEffect_Rain_UIDRef", kProto + 4);
    frame.Start(0x160000, 0x20000);

    // The screen-mapping lens, in the drawn viewport and the game's viewport 0.
    rig->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1 | 1u);
    rig->viewport.SetOrthoProjection(2.0f, 2.0f, -2.0f, -0.01f);
    rig->viewport.SetAspectMode(Graphics::Viewport::ASPECT_NONE);
    Math::Matrix43 camera;
    camera.MakeIdentity();
    camera.SetRow(0, Math::Vector3(-1, 0, 0));
    camera.SetRow(2, Math::Vector3(0, 0, -1));
    rig->viewport.SetCameraMatrix(camera);
    zViewportResetForTests();
    rig->viewport.Refresh(&rig->target);  // its rectangle on the screen
    for (int v = 0; v < 2; ++v) {
      Graphics::Viewport& game = zViewportNS::viewports[v].viewport3D;
      saved[v] = {game.rect, game.cameraMat, game.znear, game.zfar};
      game.rect = rig->viewport.GetRect();
      game.znear = 0.01f, game.zfar = 2.0f;
      game.SetCameraMatrix(camera);
    }
    zViewportNS::splitscreenCount = 1;
    World::WorldPrivate::primaryScene = &rig->scene;
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    World::WorldPrivate::primaryScene = nullptr;
    Graphics::SceneGraph::DetachFrameNodes();
    for (int v = 0; v < 2; ++v) {
      Graphics::Viewport& game = zViewportNS::viewports[v].viewport3D;
      game.rect = saved[v].rect, game.cameraMat = saved[v].cam, game.znear = saved[v].n, game.zfar = saved[v].f;
    }
    zViewportResetForTests();
    names.reset();
    if (proto) proto->Deactivate(Util::Referrer(this));
    texture->Deactivate(Util::Referrer(this));
    frame.Stop();
    StopModelRender();
  }

  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<int> lines;                  // viewport 0's live streaks
    std::vector<int> lines1;                 // viewport 1's
    std::vector<Rain::Local::Line> first;    // its first streak, as drawn
  };

  Run Play(const WeatherTest::RainRecipe& recipe, u32 flags = 1) {
    Run run;
    xrand_Seed(11);
    Rain::OnSceneEnter();
    EXPECT_NE(sScreenImmProto, nullptr) << "the prototype found by its name";
    WeatherTest::FixedBlob blob(WeatherTest::RainBytes(kControl, recipe), "RainControl");
    EXPECT_TRUE(blob.fixed);
    World::Entity* control = Vuva::RainControl::Create(nullptr, blob.data);
    Vuva::EventAny player1;
    player1.SetS16(0, 1);
    auto* c = static_cast<Rain::zRainControl*>(control);
    c->Setup();  // the test has no players: the control's set-up and switch
    viewportEnableFlags = flags;
    Rain::SetEnabled(true);
    EXPECT_NE(sRainTexture, nullptr);
    for (int f = 0; f < kFrames; ++f) {
      ++Globals::updateFrameNumber;
      Rain::OnSceneUpdate(kDt);
      run.lines.push_back(sNumScreenLines[0]);
      run.lines1.push_back(sNumScreenLines[1]);
      run.first.push_back(sScreenLines[0]);
      Graphics::SceneGraph::RenderFrame();
      Graphics::g_renderBuildBuffer.Swap();
      EXPECT_EQ(Platform::GX::MisuseCount(), 0);
      run.pictures.push_back(TestSupport::ShownPicture());
      Graphics::SceneGraph::DetachFrameNodes();
      Memory::updateFrameAllocator.Reset();
    }
    Rain::OnSceneExit();
    control->Deactivate();
    return run;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  TestSupport::FrameMemory frame;
  World::EntityHandleBase* proto = nullptr;
  World::EntityHandleBase* texture = nullptr;
  std::unique_ptr<TestSupport::LoadedPack> names;
  struct {
    Graphics::Rect2D rect;
    Math::Matrix43 cam;
    float n, f;
  } saved[2]{};
};

WeatherTest::RainRecipe Recipe(float intensity, float fadeIn) {
  WeatherTest::RainRecipe r;
  r.intensity = intensity, r.fadeIn = fadeIn;
  r.speed = 0.5f, r.life = 3.0f, r.length = kLength, r.width = 6.0f;
  r.minDist = 1.0f, r.maxDist = 3.0f, r.nearFade = 0.0f, r.farFade = 0.0f;
  r.bottomStart = 0.0f, r.bottomEnd = 0.0f;
  r.texture = kTexture;
  return r;
}

TEST_F(RainDemo, TheStreaksFadeInOverTheFadeInTimeAndTwoRunsDrawTheSamePictures) {
  const Run first = Play(Recipe(1.0f, 0.5f));
  TestSupport::KeepDemoPictures("rain", first.pictures);
  int lit = -1;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const int expectedLines = static_cast<int>(256.0f * std::min(1.0f, 0.2f * static_cast<float>(f + 1)));
    EXPECT_NEAR(first.lines[f], expectedLines, 1) << "the amount rises 2 a second";
    const int now = LitPixels(first.pictures[f]);
    if (f < 5) {
      EXPECT_GT(now, lit) << "more streaks, and brighter, each frame of the fade-in";
    }
    lit = now;
  }
  EXPECT_GT(lit, 0);
  const Run second = Play(Recipe(1.0f, 0.5f));
  for (int f = 0; f < kFrames; ++f) EXPECT_EQ(first.pictures[f], second.pictures[f]) << "frame " << f + 1;
}

TEST_F(RainDemo, AStreakIsDrawnWhereItsStateSaysAndFalls) {
  const Run run = Play(Recipe(1.0f / 256, 0.0f));
  TestSupport::KeepDemoPictures("rain-one", run.pictures);
  for (int f = 2; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    ASSERT_EQ(run.lines[f], 1);
    const Line& l = run.first[f];
    // The body runs from the streak's point down and to the left, length / z
    // / 2 pixels each way; its middle is lit.
    const float half = kLength / l.z / 4.0f;
    const Graphics::Rect2D& r = rig->viewport.GetRect();
    const int px = r.x + static_cast<int>((1.0f - l.x) * static_cast<float>(r.w) - half);
    const int py = r.y + static_cast<int>(l.y * static_cast<float>(r.h) + half);
    if (px < 2 || px > 637 || py < 2 || py > 477) continue;
    const u8* p = &run.pictures[f][(static_cast<size_t>(py) * 640 + px) * 3];
    EXPECT_GT(p[0], 40) << "at " << px << ", " << py;
    EXPECT_LT(LitPixels(run.pictures[f]), 2000) << "one thin streak";
    const Line& before = run.first[f - 1];
    EXPECT_TRUE(l.y > before.y || (before.y > 0.9f && l.y < 0.1f)) << "falling (or back at the top)";
  }
}

// In two-player split screen each viewport keeps its own share of the
// streaks and draws them for itself alone: the picture of viewport 0 shows
// its streaks whether or not viewport 1 rains, and none of viewport 1's.
TEST_F(RainDemo, InSplitScreenEachViewportDrawsItsOwnShareAlone) {
  zViewportNS::splitscreenCount = 2;
  struct Case {
    const char* what;
    u32 flags;
  };
  const Case cases[] = {{"both viewports", 0x3}, {"viewport 0", 0x1}, {"viewport 1", 0x2}};
  std::vector<std::vector<u8>> last;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Run run = Play(Recipe(1.0f, 0.5f), c.flags);
    EXPECT_EQ(run.lines.back(), 128) << "half of the streaks each";
    EXPECT_EQ(run.lines1.back(), 128);
    last.push_back(run.pictures.back());
    if (c.flags == 0x3) TestSupport::KeepDemoPictures("rain-split", run.pictures);
  }
  EXPECT_GT(LitPixels(last[0]), 0);
  EXPECT_EQ(last[0], last[1]) << "viewport 1's streaks add nothing to viewport 0's picture";
  EXPECT_EQ(LitPixels(last[2]), 0) << "viewport 0 without rain shows none";
}

}  // namespace
}  // namespace rain_demo
