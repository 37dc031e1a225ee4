// A workout's main road end to end in a studio: the exercise's start
// commands switch the camera and write the trainer's blackboard on their
// timers while the manager waits in the controller step, then a trainer's
// tree written with the tools starts the exercise, runs a combo action until
// the repetition goal is met or the time runs out, and completes the
// exercise, which takes the manager through ExerciseDone and its results.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTClientServices.h"
#include "Game/AI/zBTFactory.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/BigEndian.h"
#include "tests/Game/JORV/TrainerTreeSupport.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trainer_workout_demo_test {

using namespace WorkoutTest;
using W = Tools::BehaviorTreeWriter;

constexpr u64 kExercise = 0x1000, kCamera = 0x43, kTrainerObject = 0x600;
const u32 kCue = xStrHash("TrainerCue");

// The trainer's behaviour client, found for the trainer's object.
class TrainerClients : public zBTClientServices {
 public:
  zBTClient* ClientOf(xBase* object) override { return object == trainer ? client : nullptr; }
  xBase* trainer = nullptr;
  zBTClient* client = nullptr;
};

std::vector<u8> Params(const std::vector<std::pair<u32, u64>>& words64, const std::vector<std::pair<u32, u32>>& words32,
                       const std::vector<u8>& payload = {}) {
  std::vector<u8> p(48, 0);
  for (auto [at, v] : words64) Platform::StoreBE<u64>(p.data() + (at - 8), v);
  for (auto [at, v] : words32) Platform::StoreBE<u32>(p.data() + (at - 8), v);
  for (std::size_t i = 0; i < payload.size() && i < 32; ++i) p[16 + i] = payload[i];
  return p;
}

// The trainer's tree; the exercise's own combo is not part of this studio.
W TrainerTree() { return TrainerComboTree(0xB00, 0); }

class TrainerWorkoutDemo : public WorkoutWorld {
 protected:
  void SetUp() override {
    WorkoutWorld::SetUp();
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's working table
    zBTFactory::SceneInit();
    runner = std::make_unique<BTNodeTest::TreeRunner>();
    runner->client.blackboard.Register<int>(kCue, 0, false, false);
    clients.trainer = Probe(kTrainerObject);
    clients.client = &runner->client;
    zServices::Register(static_cast<zBTClientServices*>(&clients));
  }
  void TearDown() override {
    zServices::Register(static_cast<zBTClientServices*>(nullptr));
    runner.reset();
    zBTFactory::SceneExit();
    Memory::DestroyThreadStack();
    WorkoutWorld::TearDown();
  }
  // The exercise with its start commands: the camera at 0.5 s, the cue
  // 0.25 s later.
  void AddExercise(int reps, float seconds) {
    MakeCounter(kExercise + 0x200);
    Part2Recipe p2{.uid = kExercise + 0x100, .part1 = kExercise, .repCounter = kExercise + 0x200};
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
  zBT* Build(const W& writer) {
    blob = writer.Finish();
    EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Fixed);
    return zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
  }
  int Cue() const {
    int v = -1;
    runner->client.blackboard.Read(kCue, v);
    return v;
  }
  bool CameraSwitched() const {
    for (const auto& d : TestSupport::ProbeObject::log)
      if (d.to == kCamera && d.event == 0x8CEBAE88) return true;  // "Switch"
    return false;
  }
  // One frame of the studio: the manager, then the trainer's tree.
  void Frame() {
    Update();
    runner->Update();
  }

  TrainerClients clients;
  std::unique_ptr<BTNodeTest::TreeRunner> runner;
  std::vector<u8> blob;
};

TEST_F(TrainerWorkoutDemo, TheStartCommandsRunOnTheirTimersAndTheTrainersTreeEndsTheExerciseAtTheGoal) {
  Probe(kCamera);
  AddExercise(5, 60.0f);
  StartSession();

  // The start commands hold the manager before exercising: the camera after
  // half a second, the trainer's cue a quarter of a second later.
  int frames = 0;
  while (!CameraSwitched() && frames < 120) {
    Update();
    ++frames;
    EXPECT_NE(epm().GetState(), eES_Exercising) << frames;
  }
  EXPECT_NEAR(frames, 31, 1) << "half a second of frames after the set-up";
  EXPECT_EQ(Cue(), 0) << "not yet";
  for (int i = 0; i < 17; ++i) Update();
  EXPECT_EQ(Cue(), 3) << "written into the trainer's blackboard";
  for (int i = 0; i < 10 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);

  // The trainer's tree starts the exercise and waits for the goal.
  runner->Run(Build(TrainerTree()));
  Frame();
  EXPECT_TRUE(epm().exerciseHasStarted);
  xCounter* reps = Counter(kExercise);
  ASSERT_NE(reps, nullptr);
  for (int i = 0; i < 4; ++i) {
    epm().IncrementRepCounter(0);
    Frame();
    EXPECT_EQ(epm().GetState(), eES_Exercising) << "repetition " << i + 1 << " of 5";
  }
  EXPECT_TRUE(runner->root.reports.empty()) << "the tree still runs";
  epm().IncrementRepCounter(0);
  for (int i = 0; i < 3 && runner->root.reports.empty(); ++i) Frame();
  EXPECT_EQ(runner->root.reports, std::vector<eTaskState>{eTaskState_Complete});
  EXPECT_TRUE(epm().exerciseHasEnded);
  for (int i = 0; i < 30 && epm().GetState() == eES_Exercising; ++i) Update();  // the 0.1 s after the end
  EXPECT_EQ(epm().GetState(), eES_SceneCleanUp) << "through the results step to the end of this one-exercise session";
  EXPECT_EQ(epm().GetEndCurrentReps(-1), 5) << "the results step recorded the repetitions";
}

TEST_F(TrainerWorkoutDemo, TheTrainersTreeEndsTheExerciseWhenTheTimeRunsOut) {
  AddExercise(50, 0.5f);
  StartSession();
  for (int i = 0; i < 120 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  runner->Run(Build(TrainerTree()));
  int frames = 0;
  for (; frames < 120 && runner->root.reports.empty(); ++frames) {
    if (frames % 10 == 9) epm().IncrementRepCounter(0);  // far below the goal
    Frame();
  }
  EXPECT_EQ(runner->root.reports, std::vector<eTaskState>{eTaskState_Complete});
  EXPECT_NEAR(frames, 37, 1) << "the 0.1 s start, then half a second of exercising";
  EXPECT_TRUE(epm().exerciseHasEnded);
  for (int i = 0; i < 30 && epm().GetState() == eES_Exercising; ++i) Update();
  EXPECT_EQ(epm().GetEndCurrentReps(-1), 3) << "the results step recorded the repetitions";
}

}  // namespace trainer_workout_demo_test
