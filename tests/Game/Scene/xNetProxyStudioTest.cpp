// A network proxy placed by a studio's pack, written with the tools: entered
// through the game's scene entry, the scene sets it up (its model placed at
// the record's position and shown), resets it with itself (the model back at
// that position) and updates it every frame like any placed entity (an
// effect function on the proxy runs once a frame and moves it). The frames
// are drawn by the software pipe.
#include "Core/x/xFFX.h"
#include "Core/x/xJQModel.h"
#include "Game/Scene/xNetProxy.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Support/PictureRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace net_proxy_studio {
namespace {

constexpr u64 kProxy = 0x00000007000000F0;
constexpr u32 kRed = 0xFF0000FFu;

// The studio tests' camera 3 m in front of the origin looking back at it,
// and a proxy of a red square (0.4 m a side) standing half a metre right of
// the origin and a fifth of a metre up, for a server object of uid 0x77.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt
blob 0x00000007000000E0 SkeletonBlob flags 1 skeleton joint 0 0 0
blob 0x00000007000000E1 Model flags 1 skinnedmodel skeleton 0x00000007000000E0 joints 1 \
    part 0 -0.2 -0.2 0.2 0.2 FF0000
blob 0x00000007000000F0 NetProxy flags 1 record ent.base.baseFlags=1 ent.flags=1 \
    ent.modelInstance.modelPrototypeID=0x00000007000000E1 ent.Pos[0]=0.5 ent.Pos[1]=0.2 \
    ent.Scale[0]=1 ent.Scale[1]=1 ent.Scale[2]=1 ServerWidget=0x77
)";

const xVec3 kPlace{0.5f, 0.2f, 0.0f};

// The updates an effect function of the proxy ran in.
int gEffectRuns = 0;

class NetProxyStudio : public StudioTest::StudioScene {
 protected:
  const char* Description() const override { return kStudio; }

  // Whether the picture shows the red square where the camera sees the
  // place (its middle within 3 pixels).
  ::testing::AssertionResult ShownAt(const std::vector<u8>& rgb, const xVec3& place) {
    const TestSupport::ColourBlob red = TestSupport::FindColour(rgb, kRed);
    const TestSupport::PicturePoint want = Seen(place);
    if (red.count < 200) return ::testing::AssertionFailure() << red.count << " red pixels";
    if (std::fabs(red.x - want.x) > 3 || std::fabs(red.y - want.y) > 3)
      return ::testing::AssertionFailure() << "red around (" << red.x << ", " << red.y << "), the place is seen at ("
                                           << want.x << ", " << want.y << ")";
    return ::testing::AssertionSuccess() << red.count << " red pixels around the place";
  }
};

TEST_F(NetProxyStudio, TheSceneSetsUpResetsAndUpdatesAProxyItsPackPlaced) {
  ASSERT_TRUE(Enter());
  auto* proxy = dynamic_cast<xNetProxy*>(zSceneFindObject(kProxy));
  ASSERT_NE(proxy, nullptr) << "the pack's record made a proxy";
  EXPECT_EQ(proxy->serverEntID, 0x77u);
  World::xJQModel* model = proxy->jqModel.data;
  ASSERT_NE(model, nullptr);

  // Set up with the scene: its model placed and shown.
  EXPECT_FLOAT_EQ(model->Mat.pos.x, kPlace.x);
  EXPECT_FLOAT_EQ(model->Mat.pos.y, kPlace.y);
  EXPECT_TRUE(ShownAt(Frame(), kPlace));

  // Reset with the scene: the model back at the record's place.
  const xVec3 away{-0.5f, -0.4f, 0.0f};
  model->Mat.pos = away;
  EXPECT_TRUE(ShownAt(Frame(), away));
  zSceneReset(false);
  EXPECT_FLOAT_EQ(model->Mat.pos.x, kPlace.x);
  EXPECT_FLOAT_EQ(model->Mat.pos.y, kPlace.y);
  EXPECT_TRUE(ShownAt(Frame(), kPlace));

  // Updated by the scene every frame: an effect function on the proxy,
  // which an entity's update runs, moves it a quarter metre left each time.
  xFFX* effect = xFFXAlloc();
  ASSERT_NE(effect, nullptr);
  effect->doEffect = [](xEnt* ent, xScene*, float, void*) {
    ++gEffectRuns;
    ent->GetMat()->pos.x -= 0.25f;
  };
  effect->fdata = &gEffectRuns;
  gEffectRuns = 0;
  xFFXAddEffect(proxy, effect);
  EXPECT_TRUE(ShownAt(Frame(), {0.25f, 0.2f, 0.0f}));
  EXPECT_TRUE(ShownAt(Frame(), {0.0f, 0.2f, 0.0f}));
  EXPECT_EQ(gEffectRuns, 2) << "one update a frame";
  EXPECT_TRUE(xFFXRemoveEffectByFData(proxy, &gEffectRuns));
}

}  // namespace
}  // namespace net_proxy_studio
