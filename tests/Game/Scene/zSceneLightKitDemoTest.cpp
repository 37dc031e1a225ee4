// The scene's light kit in a studio written with the tools: a lit back wall
// whose model names no light kit of its own, so that it is lit by the
// primary graphics scene's kit of its class, and a light-kit scene giving
// every class a warm kit. Entered through the game's scene entry, the scene
// applies the kit to the primary scene; the frames drawn by the software
// pipe show the wall lit by it, and lit otherwise once the kit is removed as
// the scene's exit removes it. The dispatcher's light-kit switch puts a cold
// kit in its place; a scene reset puts the light-kit scene's own kits back.
#include "Core/x/xEvent.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/LightKitEntity.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zDispatcherRecords.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneVisual.h"
#include "tests/Game/AI/StudioSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace scene_light_kit_demo {
namespace {

constexpr u64 kWarm = 0x00000007000000D1, kCold = 0x00000007000000D2, kKits = 0x00000007000000D3;
constexpr u64 kDispatcher = 0x00000007000000D4;

// The studio tests' camera 3 m in front of the origin looking back at it,
// and a wall 2 m behind the origin filling its view, facing the camera. The
// wall's lit model names the gradient but no light kit, so it is shaded
// through its scene kit's lookup texture: the warm kit's is red, the cold
// one's blue (their ambient and lights lean the same ways); the light-kit
// scene gives each class the warm kit.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt
blob 0x00000007000000D0 LightGradient flags 1 ramp 0:0 33:0 61:1 63:1
blob 0x00000007000000E0 SkeletonBlob flags 1 skeleton joint 0 0 0
blob 0x00000007000000E1 Model flags 1 skinnedmodel skeleton 0x00000007000000E0 joints 1 lit 0x00000007000000D0 \
    part 0 -6 -4 6 4 C0C0C0 z -2
blob 0x00000007000000DF BSP flags 1 record ent.base.baseFlags=1 ent.flags=1 \
    ent.modelInstance.modelPrototypeID=0x00000007000000E1 ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1
blob 0x00000007000000C4 Texture flags 1 texture 4 4 FF3018FF
blob 0x00000007000000C6 Texture flags 1 texture 4 4 1830FFFF
blob 0x00000007000000D1 LightKit flags 1 record lookupTex=0x00000007000000C4 ambientColor.r=0.9 ambientColor.g=0.2 ambientColor.b=0.1 \
    dir[0].color.r=0.9 dir[0].color.g=0.3 dir[0].color.b=0.1 \
    dir[2].color.r=0.9 dir[2].color.g=0.3 dir[2].color.b=0.1 \
    dir[3].color.r=0.9 dir[3].color.g=0.3 dir[3].color.b=0.1 \
    gradients[0]=0x00000007000000D0 gradients[1]=0x00000007000000D0
blob 0x00000007000000D2 LightKit flags 1 record lookupTex=0x00000007000000C6 ambientColor.r=0.1 ambientColor.g=0.2 ambientColor.b=0.9 \
    dir[0].color.r=0.1 dir[0].color.g=0.3 dir[0].color.b=0.9 \
    dir[2].color.r=0.1 dir[2].color.g=0.3 dir[2].color.b=0.9 \
    dir[3].color.r=0.1 dir[3].color.g=0.3 dir[3].color.b=0.9 \
    gradients[0]=0x00000007000000D0 gradients[1]=0x00000007000000D0
blob 0x00000007000000D3 LightKitScene flags 1 record NPC=0x00000007000000D1 Player=0x00000007000000D1 \
    Object=0x00000007000000D1 Environment=0x00000007000000D1
blob 0x00000007000000D4 Dispatcher flags 1 record
)";

// The mean colour of the picture's middle (80 by 60 pixels), as r, g, b.
std::vector<int> Middle(const std::vector<u8>& rgb) {
  long sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = 198; y < 258; ++y)
    for (int x = 280; x < 360; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += rgb[(y * 640 + x) * 3 + c];
  return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

std::string Text(const std::vector<int>& c) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

class LightKitStudio : public StudioTest::PrimaryStudioScene {
 protected:
  const char* Description() const override { return kStudio; }
  void SetUp() override {
    PrimaryStudioScene::SetUp();
    graphics = World::WorldPrivate::primaryScene;
  }
  // Frames until the wall's colour holds still (the first ones settle the
  // camera); its middle's colour.
  std::vector<int> Settled() {
    std::vector<int> last = Middle(Frame());
    for (int i = 0; i < 4; ++i) last = Middle(Frame());
    return last;
  }

  Graphics::Scene* graphics = nullptr;
};

TEST_F(LightKitStudio, TheScenesKitLightsTheWallUntilTheExitRemovesItAndTheDispatcherAndResetSwitchIt) {
  ASSERT_NE(graphics, nullptr);
  Film("light-kit-studio");  // kept under DEMO_FRAME_DIR when it is set
  ASSERT_TRUE(Enter());
  ASSERT_NE(zSceneLightKitScene(), nullptr) << "the light-kit scene is in the scene";
  EXPECT_EQ(graphics->lightKitSceneApplied, 1) << "applied once at the scene's initialisation";
  const std::vector<int> warm = Settled();
  SCOPED_TRACE("warm " + Text(warm));
  EXPECT_GT(warm[0], warm[2] + 20) << "the warm kit leans the wall to red";

  // Removed as the scene's exit removes it: the scene's initial kit.
  zSceneLightKitUnapply();
  EXPECT_EQ(graphics->lightKitSceneApplied, 0);
  const std::vector<int> plain = Settled();
  SCOPED_TRACE("without " + Text(plain));
  EXPECT_GT(std::abs(plain[0] - warm[0]) + std::abs(plain[2] - warm[2]), 30) << "the kit changed the wall";
  zSceneLightKitApply();
  EXPECT_EQ(Settled(), warm) << "applied again, lit as before";

  // The dispatcher's switch: the cold kit in every class, applied once.
  xBase* dispatcher = zSceneFindObject(kDispatcher);
  ASSERT_NE(dispatcher, nullptr);
  Vuva::EventActionLightKitScene cold{};
  cold.LightKitAssetID = kCold;
  cold.NPC = cold.Player = cold.Object = cold.Environment = 1;
  Vuva::EventAny params(&cold, sizeof cold);
  zEntEvent(nullptr, dispatcher, zDispatcherEvents::SetLightKitScene, &params);
  EXPECT_EQ(graphics->lightKitSceneApplied, 1);
  const std::vector<int> blue = Settled();
  SCOPED_TRACE("cold " + Text(blue));
  EXPECT_GT(blue[2], blue[0] + 20) << "the cold kit leans the wall to blue";

  // A reset puts the light-kit scene's own kits back.
  zSceneReset(false);
  EXPECT_EQ(graphics->lightKitSceneApplied, 1);
  EXPECT_EQ(Settled(), warm);

  // The exit removes it: the scene's kits are the initial kit again.
  zSceneTraceStart();
  zSceneExit(0);
  const std::vector<zSceneStep>& trace = zSceneTrace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), eSceneStep_LightKitUnapply), trace.end());
  zSceneTraceStop();
  EXPECT_EQ(graphics->lightKitSceneApplied, 0);
  for (const Graphics::LightKitData& k : graphics->kitArray)
    EXPECT_EQ(k.ambientColor.x, graphics->initialKit.ambientColor.x);
}

// The dispatcher's black-and-white switch reaches the post-process of every
// viewport of the primary scene's views: on at once with the amount rising
// over the switch's time, and off again once reversed. (The screen target
// draws no black-and-white pass, so the picture itself stays in colour.)
TEST_F(LightKitStudio, TheBlackAndWhiteSwitchReachesEveryViewportOfThePrimaryScene) {
  ASSERT_TRUE(Enter());
  Frame();
  std::vector<Graphics::PostProcess*> posts;
  for (int v = 0; v < graphics->GetViewCount(); ++v)
    for (auto it = graphics->GetView(v)->viewports.Begin(); it != graphics->GetView(v)->viewports.End(); ++it)
      if (Graphics::PostProcess* pp = Graphics::Viewport::GetViewport(*it)->GetPostProcess()) posts.push_back(pp);
  ASSERT_FALSE(posts.empty()) << "the game's 3-D viewports have a post-process";
  xBase* dispatcher = zSceneFindObject(kDispatcher);
  ASSERT_NE(dispatcher, nullptr);
  const auto sw = [&](float time, bool reversed) {
    Vuva::EventActionSwitchToBW r{};
    r.Time = time;
    r.Reversed = reversed ? 1 : 0;
    Vuva::EventAny params(&r, sizeof r);
    zEntEvent(nullptr, dispatcher, zDispatcherEvents::SwitchToBW, &params);
  };
  sw(1.0f, false);
  for (Graphics::PostProcess* pp : posts) EXPECT_TRUE(pp->bwSettings.Enabled);
  zSceneBWSwitchUpdate(0.5f);
  for (Graphics::PostProcess* pp : posts) EXPECT_FLOAT_EQ(pp->bwSettings.BlendParams.w, 0.5f);
  zSceneBWSwitchUpdate(0.5f);
  sw(1.0f, true);
  zSceneBWSwitchUpdate(2.0f);
  for (Graphics::PostProcess* pp : posts) EXPECT_FALSE(pp->bwSettings.Enabled) << "reversed: off at the end";
}

}  // namespace
}  // namespace scene_light_kit_demo
