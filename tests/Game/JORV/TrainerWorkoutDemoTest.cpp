// A workout's main road end to end in a studio: the exercise's start
// commands switch the camera and write the blackboard of the studio's
// trainer (a generic NPC that the NPC manager makes from the studio's pack
// and ticks) on their timers while the manager waits in the controller
// step; then the programme hands the trainer its tree, written with the
// tools, which the trainer's own tree runs: it starts the exercise, runs a
// combo action until the repetition goal is met or the time runs out, and
// completes the exercise, which takes the manager through ExerciseDone and
// its results.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Game/Scene/zScene.h"
#include "Platform/BigEndian.h"
#include "tests/Game/JORV/TrainerTreeSupport.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trainer_workout_demo_test {

using namespace WorkoutTest;
constexpr u64 kExercise = 0x1000, kCamera = 0x43, kTrainerObject = 0x7C00, kTrainerTree = 0xB00;
constexpr u32 GBCD = xUtil_MakeTag('G', 'B', 'C', 'D');
const u32 kCue = xStrHash("TrainerCue");

std::vector<u8> Params(const std::vector<std::pair<u32, u64>>& words64, const std::vector<std::pair<u32, u32>>& words32,
                       const std::vector<u8>& payload = {}) {
  std::vector<u8> p(48, 0);
  for (auto [at, v] : words64) Platform::StoreBE<u64>(p.data() + (at - 8), v);
  for (auto [at, v] : words32) Platform::StoreBE<u32>(p.data() + (at - 8), v);
  for (std::size_t i = 0; i < payload.size() && i < 32; ++i) p[16 + i] = payload[i];
  return p;
}

class TrainerWorkoutDemo : public WorkoutWorld {
 protected:
  // The studio: its trainer, a generic NPC that runs the trees it is handed
  // and has a cue variable, and the trainer's tree of the exercise (the
  // exercise's own combo is not part of this studio).
  void SetUp() override {
    WorkoutWorld::SetUp();
    std::vector<World::EntityHandleBase*> studio = TrainerNPCHandles({.uid = kTrainerObject, .dispatching = true, .intVariables = {"TrainerCue"}});
    studio.push_back(Insert(kTrainerTree, xStrHash("BehaviorTree"), TrainerComboTree(kTrainerTree, 0).Finish()));
    assets.AddPack(GBCD, "/JORV/Levels/GBCD", studio);
    ASSERT_TRUE(InitScene(GBCD, "/JORV/Levels/GBCD"));
    trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainerObject));
    ASSERT_NE(trainer, nullptr) << "the NPC manager made the trainer from its asset";
    hooks.trainer = trainer;
  }
  // The exercise with its start commands: the camera at 0.5 s, the cue
  // 0.25 s later; its part two hands the trainer its tree.
  void AddExercise(int reps, float seconds) {
    MakeCounter(kExercise + 0x200);
    Part2Recipe p2{.uid = kExercise + 0x100, .part1 = kExercise, .startTrainerTree = kTrainerTree,
                   .repCounter = kExercise + 0x200};
    p2.startCommands = {{0.5f, 1, Params({{16, kCamera}}, {})},
                        {0.25f, 9, Params({{16, kTrainerObject}}, {{12, 0}}, BTNodeTest::SetIntPayload(kCue, 3))}};
    zExercise2* part2 = MakePart2(p2);
    zExercise* e = MakeExercise({.uid = kExercise,
                                 .goal = Vuva::eGoalType_Endurance,
                                 .mets = eMETs_CardioMed,
                                 .config = Vuva::eControllerPeripheralConfig_RIGHT_HAND,
                                 .part2 = kExercise + 0x100,
                                 .variants = {{.part2 = kExercise + 0x100, .time = seconds, .targetReps = reps}}});
    e->Reset();
    part2->Reset();
  }
  // A session of the exercise, asked for its first set-up.
  void StartSession() {
    zMyCustomSession& cs = epm().customSession;
    cs.SessionSetupBegin(false);
    cs.AddExerciseToSession(kExercise, 1, 0, 1);
    cs.isPendingPortal = false;
    epm().SessionStart(false);
    epm().SetState(eES_Setup);
  }
  int Cue() const {
    int v = -1;
    trainer->GetBTClient()->blackboard.Read(kCue, v);
    return v;
  }
  bool CameraSwitched() const {
    for (const auto& d : TestSupport::ProbeObject::log)
      if (d.to == kCamera && d.event == 0x8CEBAE88) return true;  // "Switch"
    return false;
  }
  // One frame of the studio: the manager, then the NPCs (the trainer's tree).
  void Frame() {
    Update();
    TickNPCs();
  }

  zNPCGeneric* trainer = nullptr;
};

TEST_F(TrainerWorkoutDemo, TheStartCommandsRunOnTheirTimersAndTheTrainersTreeEndsTheExerciseAtTheGoal) {
  Probe(kCamera);
  AddExercise(5, 60.0f);
  StartSession();

  // The start commands hold the manager before exercising: the camera after
  // half a second, the trainer's cue a quarter of a second later.
  int frames = 0;
  while (!CameraSwitched() && frames < 120) {
    Frame();
    ++frames;
    EXPECT_NE(epm().GetState(), eES_Exercising) << frames;
  }
  EXPECT_TRUE(trainer->IsActivated()) << "ticked by the NPC manager";
  EXPECT_NEAR(frames, 31, 1) << "half a second of frames after the set-up";
  EXPECT_EQ(Cue(), 0) << "not yet";
  for (int i = 0; i < 17; ++i) Frame();
  EXPECT_EQ(Cue(), 3) << "written into the trainer's blackboard";
  for (int i = 0; i < 10 && epm().GetState() != eES_Exercising; ++i) Frame();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(BoardTree(&trainer->GetBTClient()->blackboard), kTrainerTree) << "the programme handed the trainer its tree";

  // The trainer's tree starts the exercise and waits for the goal.
  for (int i = 0; i < 5 && !epm().exerciseHasStarted; ++i) Frame();
  EXPECT_TRUE(epm().exerciseHasStarted);
  xCounter* reps = Counter(kExercise);
  ASSERT_NE(reps, nullptr);
  for (int i = 0; i < 4; ++i) {
    epm().IncrementRepCounter(0);
    Frame();
    EXPECT_EQ(epm().GetState(), eES_Exercising) << "repetition " << i + 1 << " of 5";
  }
  EXPECT_FALSE(epm().exerciseHasEnded) << "the tree still runs";
  epm().IncrementRepCounter(0);
  for (int i = 0; i < 3 && !epm().exerciseHasEnded; ++i) Frame();
  EXPECT_TRUE(epm().exerciseHasEnded) << "the trainer's tree completed the exercise";
  for (int i = 0; i < 30 && epm().GetState() == eES_Exercising; ++i) Update();  // the 0.1 s after the end
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp) << "through the results step to the end of this one-exercise session";
  EXPECT_EQ(epm().GetEndCurrentReps(-1), 5) << "the results step recorded the repetitions";
}

TEST_F(TrainerWorkoutDemo, TheTrainersTreeEndsTheExerciseWhenTheTimeRunsOut) {
  AddExercise(50, 0.5f);
  StartSession();
  for (int i = 0; i < 120 && epm().GetState() != eES_Exercising; ++i) Frame();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  int frames = 0;
  for (; frames < 120 && !epm().exerciseHasEnded; ++frames) {
    if (frames % 10 == 9) epm().IncrementRepCounter(0);  // far below the goal
    Frame();
  }
  EXPECT_TRUE(epm().exerciseHasEnded) << "the trainer's tree completed the exercise";
  EXPECT_NEAR(frames, 37, 1) << "the 0.1 s start, then half a second of exercising";
  for (int i = 0; i < 30 && epm().GetState() == eES_Exercising; ++i) Update();
  EXPECT_EQ(epm().GetEndCurrentReps(-1), 3) << "the results step recorded the repetitions";
}

}  // namespace trainer_workout_demo_test
