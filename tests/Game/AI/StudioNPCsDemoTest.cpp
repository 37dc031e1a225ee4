// The studio's three characters as the NPC layer runs them: a studio written
// with the tools' disc description places the trainer and its two partners
// ("Trainer_Female_Left_NPC_Ref", "Trainer_Female_Right_NPC_Ref") as
// generic NPC assets. Entering the scene, the NPC manager creates the three
// from their assets and ticks them frame after frame. The trainer's tree
// idles (a still pose that plays once), then plays the exercise state,
// whose file is the variant of the trainer the player chose; the left
// partner's tree fades it in, the right one's starts its head tracking and
// plays the trainer's swing through a generic slot. The frames the software pipe draws are written
// as images and read back: the trainer's arms hold still while it idles and
// move from frame to frame while it exercises.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"
#include "Platform/VI/VIHost.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Support/PngImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace studio_npcs_demo_test {

constexpr u64 kTrainer = 0x00000009000000F0, kLeft = 0x00000009000000F1, kRight = 0x00000009000000F2;
constexpr u64 kTrainerSet = 0x0000000900000040;
constexpr int kFadeFrames = 30;  // the partner's half-second fade

// The studio: the studio tests' trainer file (skeleton, model, the swinging
// clip) and camera, three still clips (arms hanging, level, raised), a
// partner model in other colours, the characters' animation sets, and the
// three NPCs with their templates, behaviour sets and trees.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt

# Still clips: the arms hanging, level and raised.
blob 0x0000000900000010 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 \
    turn 2 z 0:-45 8:-45 turn 3 z 0:45 8:45 place 2 0.25 0.3 0 place 3 -0.25 0.3 0
blob 0x0000000900000011 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 \
    turn 2 z 0:0 8:0 turn 3 z 0:0 8:0 place 2 0.25 0.3 0 place 3 -0.25 0.3 0
blob 0x0000000900000012 ComboAnimBlob flags 1 clip seconds 1 frames 8 transforms 4 \
    turn 2 z 0:45 8:45 turn 3 z 0:-45 8:-45 place 2 0.25 0.3 0 place 3 -0.25 0.3 0

# The partners' model: the trainer's figure in yellow, magenta and cyan.
blob 0x0000000900000020 Model flags 1 skinnedmodel skeleton 0x0000000200000091 joints 3 \
    part 0 -0.2 -0.6 0.2 0.4 FFFF00 \
    part 1 0.25 0.25 0.75 0.35 FF00FF \
    part 2 -0.75 0.25 -0.25 0.35 00FFFF

# The trainer's set (generic NPCs, type 17): an idle that plays once, and
# the exercise with a file per trainer: level arms for "QL" (the first), the
# swing for "XN", raised arms for "YR" (the last, the state's file until a
# variant is picked).
blob 0x0000000900000040 AnimationSet flags 1 record AnimSetType=17 \
    "Animations[0].Name=IDLE" Animations[0].AnimStateFlags=0 Animations[0].SpeedMultiplier=1 \
    Animations[0].ClipUids[0]=0x0000000900000010 \
    "Animations[1].Name=EXERCISE" "Animations[1].SubState=QL" Animations[1].AnimStateFlags=1 \
    Animations[1].SpeedMultiplier=1 Animations[1].ClipUids[0]=0x0000000900000011 \
    "Animations[2].Name=EXERCISE" "Animations[2].SubState=XN" Animations[2].AnimStateFlags=1 \
    Animations[2].SpeedMultiplier=1 Animations[2].ClipUids[0]=0x0000000200000092 \
    "Animations[3].Name=EXERCISE" "Animations[3].SubState=YR" Animations[3].AnimStateFlags=1 \
    Animations[3].SpeedMultiplier=1 Animations[3].ClipUids[0]=0x0000000900000012 \
    "Animations[4].Name=SWING" Animations[4].AnimStateFlags=1 Animations[4].SpeedMultiplier=1 \
    Animations[4].ClipUids[0]=0x0000000200000092
# The partners' set: an idle (which plays once, as the generic NPCs' idle
# does) and the two generic slots that play other sets' animations.
blob 0x0000000900000041 AnimationSet flags 1 record AnimSetType=17 \
    "Animations[0].Name=IDLE" Animations[0].AnimStateFlags=0 Animations[0].SpeedMultiplier=1 \
    Animations[0].ClipUids[0]=0x0000000900000010 \
    "Animations[1].Name=GENERIC1" Animations[1].SpeedMultiplier=1 Animations[1].ClipUids[0]=0x0000000900000010 \
    "Animations[2].Name=GENERIC2" Animations[2].SpeedMultiplier=1 Animations[2].ClipUids[0]=0x0000000900000010

blob 0x0000000900000030 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x00000002000000A0 \
    AnimationSet=0x0000000900000040 AnimationRetargetingScale=1
blob 0x0000000900000031 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0x0000000900000020 \
    AnimationSet=0x0000000900000041 AnimationRetargetingScale=1

# The trainer's tree: idle (1), then play the exercise state (2).
blob 0x0000000900000050 BehaviorTree flags 1 record id=0x0000000900000050 ValidTree=1 \
    sequenceNodes[0].base.id=1 \
    actionNodes[0].base.id=2 actionNodes[0].action:Action_NPC_Idle.fidget=0 \
    actionNodes[1].base.id=3 actionNodes[1].base.order=1 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.Animation=hash:EXERCISE \
    actionNodes[1].action:Action_NPC_PlayAnimationType.BlendTime=0.2 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.MinPlaySpeed=1 \
    actionNodes[1].action:Action_NPC_PlayAnimationType.MaxPlaySpeed=1 \
    edges[0].b=1 edges[1].a=1 edges[1].b=2 edges[2].a=1 edges[2].b=3
# The left partner's: fade in over half a second, then idle.
blob 0x0000000900000051 BehaviorTree flags 1 record id=0x0000000900000051 ValidTree=1 \
    sequenceNodes[0].base.id=1 \
    actionNodes[0].base.id=2 actionNodes[0].action:Action_NPC_FadeIn.Duration=0.5 \
    actionNodes[0].action:Action_NPC_FadeIn.UseLegacy=1 \
    actionNodes[1].base.id=3 actionNodes[1].base.order=1 actionNodes[1].action:Action_NPC_Idle.fidget=0 \
    edges[0].b=1 edges[1].a=1 edges[1].b=2 edges[2].a=1 edges[2].b=3
# The right partner's: start head tracking, then play the trainer's swing
# from the trainer's set (through a generic slot).
blob 0x0000000900000052 BehaviorTree flags 1 record id=0x0000000900000052 ValidTree=1 \
    sequenceNodes[0].base.id=1 \
    actionNodes[0].base.id=2 actionNodes[0].action:Action_NPC_StartHeadTracking.TargetType=0 \
    actionNodes[1].base.id=3 actionNodes[1].base.order=1 \
    actionNodes[1].action:Action_NPC_PlayAnimation.AnimSetUID=0x0000000900000040 \
    actionNodes[1].action:Action_NPC_PlayAnimation.AnimationName=hash:SWING \
    actionNodes[1].action:Action_NPC_PlayAnimation.Blend=0.2 \
    actionNodes[1].action:Action_NPC_PlayAnimation.MinPlaySpeed=1 \
    actionNodes[1].action:Action_NPC_PlayAnimation.MaxPlaySpeed=1 \
    edges[0].b=1 edges[1].a=1 edges[1].b=2 edges[2].a=1 edges[2].b=3
blob 0x0000000900000058 BehaviorSet flags 1 record RootBehavior=0x0000000900000050
blob 0x0000000900000059 BehaviorSet flags 1 record RootBehavior=0x0000000900000051
blob 0x000000090000005A BehaviorSet flags 1 record RootBehavior=0x0000000900000052

blob 0x00000009000000E0 NPCTemplate flags 1 record ChrAssetID=0x0000000900000030 \
    BehaviorSet=0x0000000900000058 ModelScaleMult=1
blob 0x00000009000000E1 NPCTemplate flags 1 record ChrAssetID=0x0000000900000031 \
    BehaviorSet=0x0000000900000059 ModelScaleMult=1
blob 0x00000009000000E2 NPCTemplate flags 1 record ChrAssetID=0x0000000900000031 \
    BehaviorSet=0x000000090000005A ModelScaleMult=1 EnableHeadTracking=1

# The trainer at the origin facing the camera, the partners six metres
# behind it to either side, clear of its arms in the pictures.
blob 0x00000009000000F0 NPCGeneric flags 1 record NPCTemplate=0x00000009000000E0 EnemyFlags=1 \
    EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1
blob 0x00000009000000F1 NPCGeneric flags 1 record NPCTemplate=0x00000009000000E1 EnemyFlags=1 \
    EntAsset.Pos[0]=-1.65 EntAsset.Pos[1]=-1.05 EntAsset.Pos[2]=-6 EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1
blob 0x00000009000000F2 NPCGeneric flags 1 record NPCTemplate=0x00000009000000E2 EnemyFlags=1 \
    EntAsset.Pos[0]=1.65 EntAsset.Pos[1]=-1.05 EntAsset.Pos[2]=-6 EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1
blob 0x0000000900000060 UIDReference flags 1 record nameHash=hash:Trainer_Female_Left_NPC_Ref \
    aid=0x00000009000000F1
blob 0x0000000900000061 UIDReference flags 1 record nameHash=hash:Trainer_Female_Right_NPC_Ref \
    aid=0x00000009000000F2
)";

class StudioNPCsDemo : public StudioTest::StudioScene {
 protected:
  const char* Description() const override { return kStudio; }
  void SetUp() override {
    StudioScene::SetUp();
    zPlayerCustomization::ResetForTests();
  }
  void TearDown() override {
    StudioScene::TearDown();
    zPlayerCustomization::ResetForTests();
  }
};

// Arms in a shown picture: how many pixels, the sum of their rows, and the
// mask of them.
struct Arms {
  int count = 0;
  long rows = 0;  // the sum of their rows
  std::vector<bool> mask;
};

// The trainer's red and blue arms; the partners' magenta and cyan ones.
bool TrainersArm(const u8* p) { return p[1] < 40 && ((p[0] > 200 && p[2] < 40) || (p[0] < 40 && p[2] > 200)); }
bool PartnersArm(const u8* p) { return p[2] > 200 && ((p[0] > 200 && p[1] < 40) || (p[0] < 40 && p[1] > 200)); }

// The arms of the kind in the picture, in columns from x0 on.
Arms ArmsIn(const TestSupport::Image& image, bool (*arm)(const u8*), u32 x0 = 0) {
  Arms a;
  a.mask.assign(static_cast<size_t>(image.width) * image.height, false);
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = x0; x < image.width; ++x) {
      if (!arm(image.At(x, y))) continue;
      a.mask[static_cast<size_t>(y) * image.width + x] = true;
      ++a.count;
      a.rows += y;
    }
  return a;
}

// The mean red of the 5 x 5 pixels about a picture point (a partner's
// yellow body shows its alpha there).
float RedAround(const TestSupport::Image& image, const TestSupport::PicturePoint& p) {
  float sum = 0.0f;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      sum += image.At(static_cast<u32>(p.x + static_cast<float>(dx)), static_cast<u32>(p.y + static_cast<float>(dy)))[0];
  return sum / 25.0f;
}

// The pixels that are arm in one picture and not in the other.
int Changed(const Arms& a, const Arms& b) {
  int n = 0;
  for (size_t i = 0; i < a.mask.size() && i < b.mask.size(); ++i) n += a.mask[i] != b.mask[i];
  return n;
}

TEST_F(StudioNPCsDemo, TheTrainerIdlesThenExercisesInThePlayersTrainersVariantWhileAPartnerFadesIn) {
  // The game's entry sets the default trainer; then the player chose
  // trainer 12, whose exercise files are tagged "XN".
  ASSERT_TRUE(Enter());
  zPlayerCustomization::GetExercisePreset().SetTrainer(static_cast<Vuva::TrainerEnum>(12), false);

  // The manager made a generic NPC of each asset; the partners are found by
  // their names, as the exercises find them.
  auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
  auto* left = dynamic_cast<zNPCGeneric*>(zSceneFindObject("Trainer_Female_Left_NPC_Ref"));
  auto* right = dynamic_cast<zNPCGeneric*>(zSceneFindObject("Trainer_Female_Right_NPC_Ref"));
  ASSERT_NE(trainer, nullptr);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->id, kLeft);
  EXPECT_EQ(right->id, kRight);
  xAnimTable* table = zNPCManager::GetAnimTable(kTrainerSet);
  ASSERT_NE(table, nullptr) << "the trainer's animation set made its table";
  xAnimState* exercise = xAnimTableGetStateByName(table, "EXERCISE");
  ASSERT_NE(exercise, nullptr);
  ASSERT_NE(exercise->MultiFile, nullptr) << "a file per trainer";
  ASSERT_EQ(exercise->MultiFile->Count, 3u);
  const xAnimFile* swing = nullptr;
  for (u32 i = 0; i < exercise->MultiFile->Count; ++i)
    if (exercise->MultiFile->Files[i].ID == xStrHash("XN")) swing = exercise->MultiFile->Files[i].File;
  ASSERT_NE(swing, nullptr);

  Film("studio-npcs");
  const u32 kIdle = xStrHash("IDLE"), kExercise = xStrHash("EXERCISE");
  std::vector<u32> trainerState, rightState;
  std::vector<float> alpha;
  for (int frame = 1; frame <= 110; ++frame) {
    Frame();
    trainerState.push_back(trainer->GetCurAnimID());
    rightState.push_back(right->GetCurAnimID());
    World::xJQModel* m = left->Model();
    alpha.push_back(m ? m->colorMultiplier.w : -1.0f);
  }
  EXPECT_TRUE(trainer->IsActivated());
  EXPECT_TRUE(left->IsActivated());
  EXPECT_TRUE(right->IsActivated());
  EXPECT_EQ(gNPCManager.numActive, 3);

  // The trainer idles for the idle's second, then exercises.
  int switched = 0;
  while (switched < static_cast<int>(trainerState.size()) && trainerState[switched] == kIdle) ++switched;
  EXPECT_NEAR(switched, 60, 2) << "the idle plays once, a second";
  ASSERT_LT(switched + 30, static_cast<int>(trainerState.size()));
  for (size_t f = switched; f < trainerState.size(); ++f) ASSERT_EQ(trainerState[f], kExercise) << f;
  EXPECT_EQ(exercise->Data, swing) << "the exercise plays the file of the player's trainer";

  // The left partner fades in over half a second: its alpha grows from
  // near 0 by a frame's share of the fade, reaches 1 and stays.
  ASSERT_GE(alpha.size(), static_cast<size_t>(kFadeFrames + 10));
  for (int f = 0; f < kFadeFrames; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(alpha[f], static_cast<float>(f + 1) / kFadeFrames, 1e-4f);
  }
  for (size_t f = kFadeFrames; f < alpha.size(); ++f) EXPECT_FLOAT_EQ(alpha[f], 1.0f) << f;
  ASSERT_NE(right->Model(), nullptr);
  EXPECT_FLOAT_EQ(right->Model()->colorMultiplier.w, 1.0f) << "the right partner was not faded";
  EXPECT_TRUE(right->headTrackingOn) << "the right partner's tree started its head tracking";
  EXPECT_FALSE(left->headTrackingOn);

  // The frames, as the frame writer wrote them: the partners' bodies where
  // the camera sees them, the left one as bright as its alpha; the
  // trainer's arms hold their pose while it idles, and move in every frame
  // once it exercises.
  const TestSupport::PicturePoint leftBody = Seen(left->GetPosition() + xVec3{0, -0.1f, 0}),
                                  rightBody = Seen(right->GetPosition() + xVec3{0, -0.1f, 0});
  Frame();  // shows the last
  const std::vector<std::string> files = FilmedFrames();
  ASSERT_EQ(files.size(), trainerState.size());
  std::vector<Arms> arms, rightArms;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const TestSupport::Image image = TestSupport::ReadPng(file);
    ASSERT_EQ(image.width, 640u);
    arms.push_back(ArmsIn(image, TrainersArm));
    rightArms.push_back(ArmsIn(image, PartnersArm, image.width / 2));
    EXPECT_GT(arms.back().count, 1000) << "the trainer's arms are in view";
    const size_t f = arms.size() - 1;
    EXPECT_NEAR(RedAround(image, leftBody), 255.0f * alpha[f], 6.0f) << "the left partner, faded to its alpha";
    EXPECT_GT(RedAround(image, rightBody), 249.0f) << "the right partner";
  }
  for (int f = 1; f < switched; ++f) EXPECT_EQ(Changed(arms[f - 1], arms[f]), 0) << "idling, frame " << f + 1;
  int moving = 0, low = 1 << 30, high = 0;
  for (size_t f = switched + 1; f < arms.size(); ++f) {
    moving += Changed(arms[f - 1], arms[f]) > 50;
    const int row = static_cast<int>(arms[f].rows / std::max(arms[f].count, 1));
    low = std::min(low, row);
    high = std::max(high, row);
  }
  EXPECT_EQ(moving, static_cast<int>(arms.size()) - switched - 1) << "every exercising frame moves the arms";
  EXPECT_GT(high - low, 40) << "the arms swing up and down";

  // The right partner plays the trainer's swing through its first generic
  // slot, once: its arms move while it plays, and hold after it.
  EXPECT_EQ(rightState[1], xStrHash("GENERIC1"));
  int rightLow = 1 << 30, rightHigh = 0;
  for (int f = 1; f < 60; ++f) {
    EXPECT_GT(rightArms[f].count, 500) << "the right partner's arms are in view, frame " << f + 1;
    const int row = static_cast<int>(rightArms[f].rows / std::max(rightArms[f].count, 1));
    rightLow = std::min(rightLow, row);
    rightHigh = std::max(rightHigh, row);
  }
  EXPECT_GT(rightHigh - rightLow, 6) << "the right partner's arms swing while it plays";
  for (size_t f = 62; f < rightArms.size(); ++f)
    EXPECT_EQ(Changed(rightArms[f - 1], rightArms[f]), 0) << "played once, it holds; frame " << f + 1;
}

// The studio reset (as a restart does): the manager deactivates and resets
// its characters, the next frame activates them again and their trees start
// over: the trainer idles its second once more before it exercises, the
// left partner fades in again.
TEST_F(StudioNPCsDemo, AResetStudioStartsItsCharactersTreesOver) {
  zPlayerCustomization::GetExercisePreset().SetTrainer(static_cast<Vuva::TrainerEnum>(12), false);
  ASSERT_TRUE(Enter());
  auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
  auto* left = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kLeft));
  ASSERT_TRUE(trainer && left);
  for (int frame = 0; frame < 70; ++frame) Frame();
  ASSERT_EQ(trainer->GetCurAnimID(), xStrHash("EXERCISE"));

  zSceneReset(false);
  EXPECT_FALSE(trainer->IsActivated());
  EXPECT_EQ(gNPCManager.numActive, 0);
  std::vector<u32> states;
  std::vector<float> alpha;
  for (int frame = 0; frame < 70; ++frame) {
    Frame();
    states.push_back(trainer->GetCurAnimID());
    alpha.push_back(left->Model()->colorMultiplier.w);
  }
  EXPECT_TRUE(trainer->IsActivated());
  EXPECT_EQ(states.front(), xStrHash("IDLE")) << "the tree idles first again";
  const auto exercising = std::find(states.begin(), states.end(), xStrHash("EXERCISE"));
  ASSERT_NE(exercising, states.end());
  EXPECT_NEAR(exercising - states.begin(), 60, 2) << "after the idle's second";
  EXPECT_NEAR(alpha.front(), 1.0f / kFadeFrames, 1e-4f) << "the partner fades in again";
  EXPECT_FLOAT_EQ(alpha[kFadeFrames - 1], 1.0f);
}

// The studio left and entered again: its characters are made afresh and the
// trainer again idles and exercises; leaving the second time gives back all
// the memory the visit took.
TEST_F(StudioNPCsDemo, TheStudioEnteredAgainMakesItsCharactersAfreshAndGivesBackWhatTheyTook) {
  zPlayerCustomization::GetExercisePreset().SetTrainer(static_cast<Vuva::TrainerEnum>(12), false);
  auto visit = [&] {
    ASSERT_TRUE(Enter());
    auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
    ASSERT_NE(trainer, nullptr);
    for (int frame = 0; frame < 70; ++frame) Frame();
    EXPECT_EQ(trainer->GetCurAnimID(), xStrHash("EXERCISE")) << "idled, then exercised";
    ASSERT_TRUE(Leave(0));
    EXPECT_EQ(zSceneFindObject(kTrainer), nullptr);
    EXPECT_EQ(zNPCManager::GetAnimTable(kTrainerSet), nullptr) << "the set's table went with the studio";
  };
  // The heaps' free bytes, the platform stand-ins' call records let go of
  // first (they grow with the frames, not with the studio).
  auto freeBytes = [] {
    Platform::VI::ClearCalls();
    Platform::Pad::ClearCallLog();
    return static_cast<s64>(Memory::GetPhysicalMemoryFreeMax(0)) + Memory::GetPhysicalMemoryFreeMax(1);
  };
  visit();
  const s64 free = freeBytes();
  visit();
  EXPECT_EQ(freeBytes(), free);
}

}  // namespace studio_npcs_demo_test
