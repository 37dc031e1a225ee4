// The scene environment's shadow direction in a studio written with the
// tools: a red post standing on a pale grey floor casts its shadow along the
// scene's default shadow direction, which the environment object takes from
// the direction marker it names as it initialises. Filmed through the game's
// viewports with its projected shadows, the shadow (the floor's grey
// darkened) lies on the side of the post the marker leans to: two markers,
// leaning to +x and to -x, put it on either side.
#include "Core/x/xMath3.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/World/zDirection.h"
#include "tests/Game/AI/StudioSceneSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace scene_shadow_direction_demo {
namespace {

constexpr u64 kLeansToPlusX = 0x0000000700000080, kLeansToMinusX = 0x0000000700000081;

// A fixed camera 4 m up and 4 m in front of the origin, looking down at it
// at 45 degrees; the floor, 8 m by 6 m, lies flat at height 0 around the
// origin and receives shadows; the post, 0.4 m square and 1.2 m high,
// stands on the origin (a simple object that casts a shadow: flag 8) and
// casts it along the scene's direction. The two markers point down at
// about 50 degrees below the level, turned a quarter either way.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
blob 0x00000007000000C0 Camera flags 1 record TargetMode=0 pos[0]=0 pos[1]=4 pos[2]=4 \
    uTargetMode.Fixed.rotation[0]=3.14159265 uTargetMode.Fixed.rotation[1]=0.78539816 fov=45 trans_time=0 \
    EventLinksNew.EventLinksArray[0].srcEvent=0xD576CA21 EventLinksNew.EventLinksArray[0].dstEvent=0x8CEBAE88 \
    EventLinksNew.EventLinksArray[0].dstAssetID=0x00000007000000C0
blob 0x00000007000000E0 SkeletonBlob flags 1 skeleton joint 0 0 0
blob 0x00000007000000E1 Model flags 1 skinnedmodel skeleton 0x00000007000000E0 joints 1 receives \
    part 0 -4 -3 4 3 B0B0B0 flat 0
blob 0x00000007000000DF BSP flags 1 record ent.base.baseFlags=1 ent.flags=1 \
    ent.modelInstance.modelPrototypeID=0x00000007000000E1 ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1
blob 0x00000007000000F0 Model flags 1 skinnedmodel skeleton 0x00000007000000E0 joints 1 casts scene \
    part 0 -0.2 0 0.2 1.2 C02020 deep 0.4
blob 0x00000007000000BF SimpleObjectJQ flags 1 record ent.base.baseFlags=1 ent.flags=9 \
    ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1 ent.modelInstance.modelPrototypeID=0x00000007000000F0 \
    ent.modelInstance.shadowType=1
blob 0x0000000700000080 Direction flags 1 record direction.yaw=1.5707963 direction.pitch=0.87
blob 0x0000000700000081 Direction flags 1 record direction.yaw=-1.5707963 direction.pitch=0.87
)";

// The shadow: pixels of the floor's grey darkened to less than two thirds
// (grey, not the black around the floor nor the red post): how many and
// their mean column.
struct Shade {
  long pixels = 0;
  double x = 0;
};
Shade ShadowOf(const std::vector<u8>& rgb) {
  Shade s;
  double sum = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    if (r < 24 || r > 0x74 || std::abs(r - g) > 10 || std::abs(r - b) > 10) continue;
    ++s.pixels;
    sum += static_cast<double>((i / 3) % 640);
  }
  if (s.pixels) s.x = sum / static_cast<double>(s.pixels);
  return s;
}

class ShadowStudio : public StudioTest::StudioScene {
 protected:
  const char* Description() const override { return kStudio; }
  bool Shadows() const override { return true; }
  void SetUp() override {
    StudioScene::SetUp();
    // The studio's render scene is the game's primary graphics scene, whose
    // default shadow direction the environment sets.
    World::WorldPrivate::primaryScene = render.Scene();
  }
  void TearDown() override {
    World::WorldPrivate::primaryScene = nullptr;
    if (globals.sceneCur) globals.sceneCur->zen = nullptr;
    StudioScene::TearDown();
  }
  // The scene's environment naming the marker (the first environment of a
  // scene is the scene's: the one before is let go first), then the shadow
  // once the frames have settled.
  Shade ShadowAlong(u64 marker, Vuva::xEnvAsset& asset, zEnv& env) {
    asset.base.id = 0x00000007000000B0;
    asset.shadowDirection = marker;
    globals.sceneCur->zen = nullptr;
    zEnvInit(&env, &asset);
    EXPECT_EQ(globals.sceneCur->zen, &env);
    std::vector<u8> last;
    for (int i = 0; i < 6; ++i) last = Frame();
    return ShadowOf(last);
  }
};

TEST_F(ShadowStudio, TheEnvironmentsShadowDirectionPutsThePostsShadowOnTheSideItLeansTo) {
  Film("shadow-direction-studio");  // kept under DEMO_FRAME_DIR when it is set
  ASSERT_TRUE(Enter());
  ASSERT_NE(globals.sceneCur, nullptr);
  xVec3 plus{}, minus{};
  ASSERT_TRUE(zDirectionGetDirection(zSceneFindObject(kLeansToPlusX), plus));
  ASSERT_TRUE(zDirectionGetDirection(zSceneFindObject(kLeansToMinusX), minus));
  ASSERT_LT(plus.y, -0.6f) << "pointing down";
  ASSERT_GT(plus.x, 0.5f);
  ASSERT_LT(minus.x, -0.5f);

  // Where the post stands and where +x lies on the picture (once the first
  // frames have set the viewport's camera).
  for (int i = 0; i < 2; ++i) Frame();
  const float post = Seen({0, 0, 0}).x;
  const float towardPlusX = Seen({1, 0, 0}).x - post;
  ASSERT_GT(std::abs(towardPlusX), 40.0f) << "+x runs across the picture";

  Vuva::xEnvAsset first{}, second{};
  zEnv envFirst(nullptr), envSecond(nullptr);
  const Shade toPlus = ShadowAlong(kLeansToPlusX, first, envFirst);
  const Shade toMinus = ShadowAlong(kLeansToMinusX, second, envSecond);
  SCOPED_TRACE("post at " + std::to_string(post) + "; shadow to +x: " + std::to_string(toPlus.pixels) + " at " +
               std::to_string(toPlus.x) + ", to -x: " + std::to_string(toMinus.pixels) + " at " +
               std::to_string(toMinus.x));
  EXPECT_GT(toPlus.pixels, 800) << "a shadow on the floor";
  EXPECT_GT(toMinus.pixels, 800) << "a shadow on the floor";
  // Each on the side its marker leans to, well clear of the post's middle.
  EXPECT_GT((toPlus.x - post) * (towardPlusX > 0 ? 1 : -1), 15.0);
  EXPECT_LT((toMinus.x - post) * (towardPlusX > 0 ? 1 : -1), -15.0);
}

}  // namespace
}  // namespace scene_shadow_direction_demo
