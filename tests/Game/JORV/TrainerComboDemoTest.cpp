// A workout's main road driven by the player's movements: a motion recording
// of punches plays through the pads and the player's input, the recogniser
// matches each punch to a gesture piece, a combo widget counts each pass as
// a repetition of the exercise, and the trainer (a generic NPC made from its
// assets and ticked by the NPC manager) runs its tree, written with the
// tools: it starts the exercise, runs the combo action on that widget until
// the repetition goal is met, and completes the exercise, which takes the
// programme manager through ExerciseDone and its results.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/Gesture/zExerciseCmd.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Game/JORV/zJORVServices.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/JORV/TrainerTreeSupport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trainer_combo_demo_test {

using namespace BTNodeTest;
using namespace GameTest;

constexpr u64 kRemote = 0x200, kCombo = 0x700, kExercise = 0x1000, kTrainer = 0x7D00, kTrainerTree = 0xB10;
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
// layer's services over it (the players and the menus stay the test's).
class TrainerComboDemo : public NodeWorld {
 protected:
  void SetUp() override {
    NodeWorld::SetUp();
    ResetEPM();
    zProgramHooksRegister(&hooks);
    zWorkoutHooksRegister(&workout);
    // The gesture world's stand-ins give way to the fitness layer's services,
    // and those to the studio's wrapper (a held slot refuses a second holder).
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zJORVRegisterServices();
    fitness = std::make_unique<StudioFitness>(zServices::Fitness());
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(fitness.get());
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    GetEPM()->Setup();
    gNPCManager.ScenePrepare();  // the block the studio's NPCs take their parts from
  }
  void TearDown() override {
    gNPCManager.SceneExit();
    ResetEPM();
    zExercise2::ClearCharacters();
    TestSupport::ReleaseFitnessServices();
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

  // The studio's trainer: a generic NPC made by the NPC type from its asset
  // (as a scene's NPC assets are), on the scene's list of generic NPCs,
  // whose behaviour set starts the tree.
  zNPCGeneric* PlaceTrainer(u64 tree) {
    World::EntityHandleBase* npc = nullptr;
    for (const Tools::BlobRecipe& b : ProgramTest::TrainerNPCBlobs({.uid = kTrainer, .rootTree = tree})) {
      World::EntityHandleBase* h = objects.Insert(b.uid, b.wmlTypeID, b.bytes);
      if (b.uid == kTrainer) npc = h;
    }
    auto* trainer = objects.Activate<zNPCGeneric>(npc);
    if (trainer) OnSceneList(trainer, Util::RTTID_NPCGeneric);
    return trainer;
  }

  // One frame of the studio: the controllers, the scene update (pieces, then
  // widgets and their commands), the player's recognition, the manager,
  // then the NPCs (the trainer's tree).
  void StudioFrame() {
    PlayerInputTest::Frame();
    Frame();
    GetEPM()->Update(1.0f / 60.0f);
    gNPCManager.Timestep(1.0f / 60.0f);
  }

  std::unique_ptr<StudioFitness> fitness;
  ProgramTest::RecordingHooks hooks;
  ProgramTest::RecordingWorkout workout;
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

  zBTDepot::AddTree(Build(WorkoutTest::TrainerComboTree(kTrainerTree, kCombo)));
  zNPCGeneric* trainer = PlaceTrainer(kTrainerTree);
  ASSERT_NE(trainer, nullptr);
  Play(kPunches);
  services.body.playerInput = &Human(0);

  xCounter* reps = dynamic_cast<xCounter*>(zSceneFindObject(kExercise + 0x200));
  ASSERT_NE(reps, nullptr);
  std::vector<int> repFrames;
  int done = -1;
  int last = reps->GetCount(0);
  for (int f = 0; f < 300 && done < 0; ++f) {
    StudioFrame();
    if (f == 0) {
      EXPECT_TRUE(trainer->IsActivated()) << "the NPC manager activated the trainer";
      EXPECT_TRUE(GetEPM()->exerciseHasStarted) << "its tree started the exercise";
      EXPECT_TRUE(combo->State(0).isInExerciseAction) << "and the combo's action";
    }
    if (reps->GetCount(0) != last) repFrames.push_back(f);
    last = reps->GetCount(0);
    if (GetEPM()->exerciseHasEnded) done = f;
  }
  ASSERT_GE(done, 0) << "the tree completed the exercise, its last step";
  ASSERT_EQ(repFrames.size(), static_cast<size_t>(kGoal)) << "one repetition per punch up to the goal";
  EXPECT_EQ(repFrames[1] - repFrames[0], 30) << "half a second apart, as the punches";
  EXPECT_EQ(repFrames[2] - repFrames[1], 30);
  EXPECT_LE(done - repFrames.back(), 2) << "the goal ends the exercise at once";
  gNPCManager.Timestep(1.0f / 60.0f);  // the finished tasks are released
  EXPECT_FALSE(combo->State(0).isInExerciseAction) << "the combo action's cleanup ended the widget's action";
  for (int i = 0; i < 60 && GetEPM()->GetState() == eES_Exercising; ++i) GetEPM()->Update(1.0f / 60.0f);
  EXPECT_EQ(GetEPM()->GetState(), eES_SceneCleanUp) << "through the results step to the end of the session";
  EXPECT_EQ(GetEPM()->GetEndCurrentReps(-1), kGoal) << "the results step recorded the repetitions";
}

}  // namespace trainer_combo_demo_test
