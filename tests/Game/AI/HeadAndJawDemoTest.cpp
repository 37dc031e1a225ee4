// A character's head and jaw as the frames show them: a studio written with
// the tools' disc description places a figure with a head and a hinged jaw
// as a generic NPC whose template tracks with the head and whose character
// record gives the jaw's bone and hinge axis. Its tree starts its head
// tracking; looking at the player, standing off to its side, turns its head
// toward the player over half a second (the head's face, seen from the
// front, narrows); the jaw event opens its jaw once and holds it (the jaw
// swings about its hinge). The frames are written as images and read back.
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/Player/zNetPlayer.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Support/PngImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace head_and_jaw_demo_test {

constexpr u64 kFigure = 0x0000000A000000F0;

// The figure faces +z (the camera): a green body (joint 0), a red head
// (joint 1, its neck at 0.5) and a blue jaw (joint 2) hinged under the head
// at 0.45; every joint hangs from the body. The jaw's hinge turns about the
// figure's z axis (orientation 4), so the jaw swings in the picture's plane.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt

blob 0x0000000A00000091 SkeletonBlob flags 1 skeleton \
    joint 0 0 0 \
    joint 0 0.5 0 parent 0 \
    joint 0 0.45 0.05 parent 0
blob 0x0000000A000000A0 Model flags 1 skinnedmodel skeleton 0x0000000A00000091 joints 3 \
    part 0 -0.2 -0.6 0.2 0.4 00FF00 \
    part 1 -0.2 0.5 0.2 0.85 FF0000 \
    part 2 -0.14 0.25 0.14 0.45 0000FF
blob 0x0000000A00000010 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 \
    place 2 0 0.5 0 place 3 0 0.45 0.05
blob 0x0000000A00000040 AnimationSet flags 1 record AnimSetType=17 \
    "Animations[0].Name=STAND" Animations[0].AnimStateFlags=1 Animations[0].SpeedMultiplier=1 \
    Animations[0].ClipUids[0]=0x0000000A00000010
blob 0x0000000A00000030 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x0000000A000000A0 \
    AnimationSet=0x0000000A00000040 AnimationRetargetingScale=1 JawFlap.JawRootBone=3 JawFlap.Orientation=4

# Its tree: start the head tracking, then stand.
blob 0x0000000A00000050 BehaviorTree flags 1 record id=0x0000000A00000050 ValidTree=1 \
    sequenceNodes[0].base.id=1 \
    actionNodes[0].base.id=2 actionNodes[0].action:Action_NPC_StartHeadTracking.TargetType=0 \
    actionNodes[1].base.id=3 actionNodes[1].base.order=1 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.Animation=hash:STAND \
    actionNodes[1].action:Action_NPC_PlayAnimationType.BlendTime=0 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.MinPlaySpeed=1 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.MaxPlaySpeed=1 \
    edges[0].b=1 edges[1].a=1 edges[1].b=2 edges[2].a=1 edges[2].b=3
blob 0x0000000A00000058 BehaviorSet flags 1 record RootBehavior=0x0000000A00000050

# Head tracking on the head joint (bone 2, after the group and the body),
# 80 degrees either way, 45 up or down, out to 20 m.
blob 0x0000000A000000E0 NPCTemplate flags 1 record ChrAssetID=0x0000000A00000030 \
    BehaviorSet=0x0000000A00000058 ModelScaleMult=1 EnableHeadTracking=1 \
    FirstHeadBone=1 LastHeadBone=1 FacingDirBone=1 MinPitch=45 MaxPitch=45 MinYaw=80 MaxYaw=80 \
    StopTrackDistance=20
# The figure stands 0.4 m low, so that its whole head is in the camera's view.
blob 0x0000000A000000F0 NPCGeneric flags 1 record NPCTemplate=0x0000000A000000E0 EnemyFlags=1 \
    EntAsset.Pos[1]=-0.4 EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1
)";

// The player the figure looks at.
class DemoPlayer : public zNetPlayer {
 public:
  using zNetPlayer::zNetPlayer;
  void InitActions() override {}
};

class HeadAndJawDemo : public StudioTest::StudioScene {
 protected:
  const char* Description() const override { return kStudio; }
  void TearDown() override {
    player.reset();
    StudioScene::TearDown();
  }
  std::unique_ptr<DemoPlayer> player;
};

// The pixels of a colour in a picture: how many, their mean column and the
// columns they span.
struct Blob {
  int count = 0;
  float x = 0;
  int left = 1 << 30, right = -1;
};
Blob Find(const TestSupport::Image& image, bool (*is)(const u8*)) {
  Blob b;
  double sum = 0;
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = 0; x < image.width; ++x) {
      if (!is(image.At(x, y))) continue;
      ++b.count;
      sum += x;
      b.left = std::min(b.left, static_cast<int>(x));
      b.right = std::max(b.right, static_cast<int>(x));
    }
  if (b.count) b.x = static_cast<float>(sum / b.count);
  return b;
}
bool Red(const u8* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool Blue(const u8* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; }

TEST_F(HeadAndJawDemo, LookingAtThePlayerTurnsTheHeadAndTheJawEventOpensTheJaw) {
  ASSERT_TRUE(Enter());
  auto* figure = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kFigure));
  ASSERT_NE(figure, nullptr);
  Film("head-and-jaw");
  for (int f = 0; f < 10; ++f) Frame();  // activated, tracking started, standing
  ASSERT_TRUE(figure->IsActivated());
  ASSERT_NE(figure->Model(), nullptr);
  EXPECT_TRUE(figure->headTrackingOn) << "the tree's head-tracking action";
  EXPECT_EQ(figure->headTracker.GetState(), zBoneTracker::TRACKING_OFF) << "nothing to look at yet";

  // The player stands 2 m to the figure's left and 2 m ahead of it, at head
  // height: 45 degrees off its facing.
  player = std::make_unique<DemoPlayer>(nullptr);
  player->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  player->GetMat()->pos = {2.0f, 0.2f, 2.0f};
  figure->headTrackData.SetHeadTrackOverrideEnt(player.get());
  const int lookFrom = 10;
  for (int f = 0; f < 45; ++f) Frame();
  EXPECT_EQ(figure->headTracker.GetState(), zBoneTracker::TRACKING_LOOK_AT);
  const xVec3 look = figure->headTracker.lastAtVector;
  EXPECT_NEAR(std::atan2(look.x, look.z), 0.7853982f, 1e-3f) << "the head's look: 45 degrees to the player";

  // The jaw event: the first bone 3 (the jaw), a yell opening from 0 to 40
  // degrees over 0.3 s and holding; the character's hinge axis.
  Vuva::EventAny jaw(36);
  jaw.SetU16(0, 3);
  jaw.SetU32(4, 1);
  jaw.SetF32(8, 0.0f);
  jaw.SetF32(12, 40.0f);
  jaw.SetF32(16, 0.3f);
  zEntEvent(figure, xStrHash("NPC Jawbone Animate On"), &jaw);
  EXPECT_EQ(figure->jawFlapper.jawOrientation, 4) << "the character's hinge";
  const int jawFrom = lookFrom + 45;
  for (int f = 0; f < 40; ++f) Frame();
  EXPECT_EQ(figure->jawFlapper.jawAnimState, zJawFlapper::JAW_ANIM_ON);
  EXPECT_NEAR(figure->jawFlapper.rotationAmount, 40.0f * 3.1415927f / 180.0f, 1e-4f);
  EXPECT_EQ(figure->jawFlapper.blendAmt, 1.0f);
  Frame();  // shows the last
  const std::vector<std::string> files = FilmedFrames();
  ASSERT_EQ(files.size(), 95u);

  std::vector<Blob> heads, jaws;
  for (const std::string& file : files) {
    const TestSupport::Image image = TestSupport::ReadPng(file);
    ASSERT_EQ(image.width, 640u);
    heads.push_back(Find(image, Red));
    jaws.push_back(Find(image, Blue));
  }
  // Facing the camera the head shows its whole face; turned 45 degrees
  // toward the player it shows about cos 45 of its width, reached after
  // half a second and held.
  const Blob& facing = heads[lookFrom - 1];
  ASSERT_GT(facing.count, 2000) << "the head is in view";
  const float facingWidth = static_cast<float>(facing.right - facing.left);
  for (int f = 1; f < lookFrom; ++f) EXPECT_EQ(heads[f].count, facing.count) << "still, frame " << f;
  const Blob& turned = heads[lookFrom + 35];
  const float turnedWidth = static_cast<float>(turned.right - turned.left);
  // (Seen in perspective, the turned face's near edge stands taller than its
  // far one: its span is a little wider than cos 45 of the front's.)
  EXPECT_GT(turnedWidth / facingWidth, 0.65f) << "turned toward the player";
  EXPECT_LT(turnedWidth / facingWidth, 0.88f) << "turned toward the player";
  EXPECT_LT(heads[lookFrom + 10].right - heads[lookFrom + 10].left, facingWidth) << "turning";
  EXPECT_EQ(heads[jawFrom - 1].count, turned.count) << "the look holds";

  // The jaw hangs straight under the head until the event, then swings
  // about its hinge toward the figure's left (the picture's right) by 40
  // degrees and stays open.
  const Blob& closed = jaws[jawFrom - 1];
  ASSERT_GT(closed.count, 1000) << "the jaw is in view";
  const Blob& open = jaws[jawFrom + 35];
  EXPECT_GT(std::fabs(open.x - closed.x), 8.0f) << "the jaw swung";
  EXPECT_GT(open.right - open.left, closed.right - closed.left + 10) << "seen turned, it spans more columns";
  EXPECT_NEAR(jaws[jawFrom + 39].x, open.x, 0.5f) << "a yell holds the mouth open";
}

}  // namespace head_and_jaw_demo_test
