// A workout's main road driven by the player's movements: a motion recording
// of punches plays through the pads and the player's input, the recogniser
// matches each punch to a gesture piece, a combo widget counts each pass as
// a repetition of the exercise, and a trainer's tree written with the tools
// starts the exercise, runs the combo action on that widget until the
// repetition goal is met, and completes the exercise, which takes the
// programme manager through ExerciseDone and its results.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTFactory.h"
#include "Game/Gesture/zExerciseCmd.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Game/JORV/zJORVServices.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/JORV/TrainerTreeSupport.h"
#include "tests/Support/BTNodeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trainer_combo_demo_test {

using namespace BTNodeTest;
using namespace GameTest;

constexpr u64 kRemote = 0x200, kCombo = 0x700, kExercise = 0x1000;
constexpr int kGoal = 3;

// Four punches with the remote, half a second apart.
const char* const kPunches =
    "connect 0 remote\n"
    "rest 0 60\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 60\n";

// The fitness layer's answers about the running exercise, over the test's
// one player: the game's own ones except the player's second input, which
// the test's player (no fitness player) does not have.
class StudioFitness : public zFitnessServices {
 public:
  explicit StudioFitness(zFitnessServices& game) : game_(game) {}
  bool IsInExercise() override { return game_.IsInExercise(); }
  bool IsInBonus(int player) override { return game_.IsInBonus(player); }
  float CurrentExerciseWeight() override { return game_.CurrentExerciseWeight(); }
  u32 CurrentTargetPoints() override { return game_.CurrentTargetPoints(); }
  bool IsEnduranceGoal() override { return game_.IsEnduranceGoal(); }
  int TargetReps(int player) override { return game_.TargetReps(player); }
  xBase* Trainer() override { return game_.Trainer(); }
  void ExerciseDone(int player, bool skip, bool fail) override { game_.ExerciseDone(player, skip, fail); }
  void IncrementRepCounter(int player) override { game_.IncrementRepCounter(player); }
  void AwardAccomplishmentEvent(int index) override { game_.AwardAccomplishmentEvent(index); }
  void SetAccomplishmentProgress(int index, int value, bool forced, int player) override {
    game_.SetAccomplishmentProgress(index, value, forced, player);
  }

 private:
  zFitnessServices& game_;
};

// The studio: the gesture world with the programme manager and the fitness
// layer's services over it (the players, the menus and the behaviour
// clients stay the test's).
class TrainerComboDemo : public NodeWorld {
 protected:
  void SetUp() override {
    NodeWorld::SetUp();
    ResetEPM();
    zProgramHooksRegister(&hooks);
    zWorkoutHooksRegister(&workout);
    zJORVRegisterServices();
    fitness = std::make_unique<StudioFitness>(zServices::Fitness());
    zServices::Register(fitness.get());
    zServices::Register(static_cast<zPlayerServices*>(&services));
    zServices::Register(static_cast<zMenuServices*>(&services));
    zServices::Register(static_cast<zBTClientServices*>(&services));
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    GetEPM()->Setup();
  }
  void TearDown() override {
    trainer.reset();
    ResetEPM();
    zExercise2::ClearCharacters();
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zProgramHooksRegister(nullptr);
    zWorkoutHooksRegister(nullptr);
    DB::Manager::Reset();
    NodeWorld::TearDown();
  }

  // The exercise (endurance, kGoal repetitions in a minute), its part two
  // and its repetition counter, in a session of its own, run up to
  // exercising.
  void StartExercise() {
    objects.Activate<xCounter>(objects.Insert(kExercise + 0x200, ProgramTest::CounterHash(),
                                              ProgramTest::CounterBlob(kExercise + 0x200, 0)));
    auto* part2 = objects.Activate<zExercise2>(objects.Insert(
        kExercise + 0x100, ProgramTest::Exercise2Hash(),
        ProgramTest::Part2Blob({.uid = kExercise + 0x100, .part1 = kExercise, .repCounter = kExercise + 0x200})));
    auto* e = objects.Activate<zExercise>(objects.Insert(
        kExercise, ProgramTest::ExerciseHash(),
        ProgramTest::ExerciseBlob({.uid = kExercise,
                                   .goal = Vuva::eGoalType_Endurance,
                                   .mets = eMETs_CardioMed,
                                   .config = Vuva::eControllerPeripheralConfig_RIGHT_HAND,
                                   .part2 = kExercise + 0x100,
                                   .variants = {{.part2 = kExercise + 0x100, .time = 60.0f, .targetReps = kGoal}}})));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(part2, nullptr);
    e->Reset();
    part2->Reset();
    zMyCustomSession& cs = GetEPM()->customSession;
    cs.SessionSetupBegin(false);
    cs.AddExerciseToSession(kExercise, 1, 0, 1);
    cs.isPendingPortal = false;
    GetEPM()->SessionStart(false);
    GetEPM()->SetState(eES_Setup);
    for (int i = 0; i < 600 && GetEPM()->GetState() != eES_Exercising; ++i) GetEPM()->Update(1.0f / 60.0f);
    ASSERT_EQ(GetEPM()->GetState(), eES_Exercising);
  }

  // One frame of the studio: the controllers, the scene update (pieces, then
  // widgets and their commands), the player's recognition, the manager,
  // then the trainer's tree.
  void StudioFrame() {
    PlayerInputTest::Frame();
    Frame();
    GetEPM()->Update(1.0f / 60.0f);
    trainer->Update();
  }

  std::unique_ptr<StudioFitness> fitness;
  ProgramTest::RecordingHooks hooks;
  ProgramTest::RecordingWorkout workout;
  std::unique_ptr<TreeRunner> trainer;
};

TEST_F(TrainerComboDemo, PunchesFromTheRecordingAreTheRepetitionsThatEndTheExercise) {
  QuickGesture(0x201, Swing({0, 0, -1}, 30));
  Piece(kRemote, {{0x201, 0}});
  ComboRecipe recipe;
  recipe.entries = {ComboEntryRecipe(kRemote)};
  recipe.onFullSuccess = {{0.0f, Vuva::kExerciseCmd_Repetition, {}}};
  zGestureCombo* combo = Combo(kCombo, recipe);
  Activate(Group(0x300, {kRemote, kCombo}));
  StartExercise();

  trainer = std::make_unique<TreeRunner>();
  trainer->Run(Build(WorkoutTest::TrainerComboTree(0xB10, kCombo)));
  Play(kPunches);
  services.input = &Human(0);

  xCounter* reps = dynamic_cast<xCounter*>(zSceneFindObject(kExercise + 0x200));
  ASSERT_NE(reps, nullptr);
  std::vector<int> repFrames;
  int done = -1;
  int last = reps->GetCount(0);
  for (int f = 0; f < 300 && done < 0; ++f) {
    StudioFrame();
    if (f == 0) {
      EXPECT_TRUE(GetEPM()->exerciseHasStarted) << "the tree started the exercise";
      EXPECT_TRUE(combo->State(0).isInExerciseAction) << "and the combo's action";
    }
    if (reps->GetCount(0) != last) repFrames.push_back(f);
    last = reps->GetCount(0);
    if (!trainer->root.reports.empty()) done = f;
  }
  ASSERT_GE(done, 0) << "the tree finished";
  EXPECT_EQ(trainer->root.reports, std::vector<eTaskState>{eTaskState_Complete});
  ASSERT_EQ(repFrames.size(), static_cast<size_t>(kGoal)) << "one repetition per punch up to the goal";
  EXPECT_EQ(repFrames[1] - repFrames[0], 30) << "half a second apart, as the punches";
  EXPECT_EQ(repFrames[2] - repFrames[1], 30);
  EXPECT_LE(done - repFrames.back(), 2) << "the goal ends the exercise at once";
  EXPECT_TRUE(GetEPM()->exerciseHasEnded);
  trainer->Update();  // the finished tasks are released
  EXPECT_FALSE(combo->State(0).isInExerciseAction) << "the combo action's cleanup ended the widget's action";
  for (int i = 0; i < 60 && GetEPM()->GetState() == eES_Exercising; ++i) GetEPM()->Update(1.0f / 60.0f);
  EXPECT_EQ(GetEPM()->GetState(), eES_SceneCleanUp) << "through the results step to the end of the session";
  EXPECT_EQ(GetEPM()->GetEndCurrentReps(-1), kGoal) << "the results step recorded the repetitions";
}

}  // namespace trainer_combo_demo_test
