// The programme manager's state machine outside a studio: set-up and its
// successor in the next frame, requests of the current state, pausing, a
// retried exercise, the tutorial overlay, the studio scenes that keep the
// loading screen, and the choice of the controller tutorial.
#include "Core/x/xUIDMgr.h"
#include "Core/x/xutil.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Screens = Vuva::zExercisePeripheralScreensAsset;

// Sessions are built with Start and stepped a frame at a time with Update, or the manager's fields
// are written directly and one method is called. A state asked for with SetState is entered in a
// later Update, so the tests tell GetState (entered) from nextExerciseState (asked for). Side
// effects are read as text lines in hooks.log, which a test clears when it wants to count from a
// certain point. The game mode and the current scene are globals that the manager reads, so
// TearDown puts them back for the next test.
class ManagerTest : public ProgramWorld {
 protected:
  void TearDown() override {
    gGameMode = eGameMode_Count;
    // A test may point this at a scene that it owns itself, and that scene is gone once the test
    // body has ended. The pointer is cleared before the base class tears down the rest.
    globals.sceneCur = nullptr;
    ProgramWorld::TearDown();
  }
  // A session of the given exercises (each with its part-two object 0x100
  // further on), started and asked for its first set-up.
  void Start(std::vector<ExerciseRecipe> exercises) {
    epm().customSession.SessionSetupBegin(false);
    for (ExerciseRecipe& r : exercises) {
      // The uids of one session must not lie 0x100 apart, or a part two would take the uid of
      // another exercise: 0x1000 and 0x1001 get 0x1100 and 0x1101.
      r.part2 = r.uid + 0x100;
      MakePart2({.uid = r.part2, .part1 = r.uid, .inputTrainerTree = 0xA0, .startPlayerTree = 0xA1,
                 .startTrainerTree = 0xA2});
      MakeExercise(r)->Reset();
      epm().customSession.AddExerciseToSession(r.uid, 1, 0, 0);
    }
    // No scene is initialised in these tests, so the flag is cleared by hand between filling the
    // session and starting it.
    epm().customSession.isPendingPortal = false;  // the studio's SceneInit
    epm().SessionStart(false);
    // This only asks for the set-up. The first Update after Start enters it.
    epm().SetState(eES_Setup);
  }
  // Compares whole lines, not prefixes, over everything logged since the log was last cleared.
  int Count(const std::string& line) const { return static_cast<int>(std::count(hooks.log.begin(), hooks.log.end(), line)); }
};

// Each Update enters at most one state here: the first enters the set-up, the second the
// peripheral set-up, the third the exercise. A step that skipped a frame or took an extra one
// would fail at the state check of that frame.
TEST_F(ManagerTest, SetUpMovesOnInTheNextFrameAndWithoutATutorialStraightToExercising) {
  Start({{.uid = 0x1000}});
  Update();
  EXPECT_EQ(epm().GetState(), eES_Setup);
  EXPECT_EQ(epm().nextExerciseState, eES_SetupPeripheral) << "asked for, not yet entered";
  ASSERT_NE(epm().currentExercise, nullptr);
  EXPECT_EQ(epm().currentExercise->id, 0x1000u);
  Update();
  EXPECT_EQ(epm().GetState(), eES_SetupPeripheral) << "the exercise's start commands (none) end first";
  Update();
  EXPECT_EQ(epm().GetState(), eES_Exercising) << "no tutorial table: no tutorial to show";
  EXPECT_EQ(Count("hud SetGestureStreakCounter 0"), 1);
  // The delay still has its full value, so the frame that enters the exercise arms it without also
  // counting it down.
  EXPECT_EQ(epm().nextExerciseDelay, ExerciseProgramManager::kNextExerciseDelay);
  EXPECT_EQ(hooks.player.Tree(), 0xA1u) << "the player's exercise tree";
}

// Asking for the set-up gives the UI manager its pause permission back;
// asking for any other state leaves it.
TEST_F(ManagerTest, AskingForTheSetUpAllowsPausing) {
  for (eExerciseState s : {eES_Input, eES_Exercising, eES_WrapUp, eES_SceneCleanUp, eES_Unknown}) {
    // Taken away again on each pass, so that a permission given by an earlier state could not hide
    // behind a later one.
    zUIMgrEnablePause(false);
    epm().SetState(s);
    EXPECT_FALSE(UIMgr::pauseEnabled) << s;
  }
  // The loop left pausing forbidden and no Update runs in this test, so the permission must come
  // from the request itself and not from entering the state.
  epm().SetState(eES_Setup);
  EXPECT_TRUE(UIMgr::pauseEnabled);
}

TEST_F(ManagerTest, ARequestOfTheCurrentStateRunsNoAction) {
  Start({{.uid = 0x1000}});
  Update(3);  // set-up, the start commands, exercising
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  // Both values are marks that entering the exercise would overwrite: the timer with 0, the delay
  // with its starting value. After one frame they may only have moved on by that frame, to 5 -
  // 1/60 and 9.
  epm().genericTimer = 5.0f;
  epm().nextExerciseDelay = 10;
  hooks.log.clear();
  epm().SetState(eES_Exercising);
  Update();
  EXPECT_FLOAT_EQ(epm().genericTimer, 5.0f - 1.0f / 60.0f) << "not set back to 0 by an entry";
  EXPECT_EQ(epm().nextExerciseDelay, 9) << "not armed again";

  epm().SetState(eES_Setup);
  Update();
  // The set-up is now the current state and has already asked for its successor. Asking for the
  // set-up once more must not run its entry a second time, which would log the streak counter's
  // line twice.
  epm().SetState(eES_Setup);
  Update();
  EXPECT_EQ(Count("hud SetGestureStreakCounter 0"), 1) << "one entry into the set-up";
}

TEST_F(ManagerTest, PausingHoldsTheTimerTheBalanceSamplesAndTheNextExercisesDelay) {
  // The balance board gives the exercise a tracker, whose sample timer is the third clock that a
  // pause has to stop.
  Start({{.uid = 0x1000, .board = true}});
  Update(3);  // set-up, the start commands, exercising
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  epm().exerciseHasStarted = true;
  epm().genericTimer = 1.0f;
  epm().nextExerciseDelay = 5;
  WiiBalanceTracker* t = epm().currentExercise->GetWiiBalanceTracker(0);
  gGameMode = eGameMode_Pause;
  // Three frames pass while paused. The values are compared exactly, since a held clock must not
  // change at all.
  Update(3);
  EXPECT_EQ(epm().wasPaused, 1);
  EXPECT_EQ(epm().genericTimer, 1.0f);
  EXPECT_EQ(epm().nextExerciseDelay, 5);
  EXPECT_EQ(t->dataPointTimer, 0.0f);
  gGameMode = eGameMode_Count;
  Update();
  EXPECT_EQ(epm().wasPaused, 0);
  // One frame has been taken off, not four: the time spent paused is not made up for afterwards.
  // The delay and the tracker's timer also move by this one frame.
  EXPECT_FLOAT_EQ(epm().genericTimer, 1.0f - 1.0f / 60.0f);
  EXPECT_EQ(epm().nextExerciseDelay, 4);
  EXPECT_FLOAT_EQ(t->dataPointTimer, 1.0f / 60.0f);
}

TEST_F(ManagerTest, ARetriedExerciseDoesNotArmTheNextExercisesDelay) {
  // An endurance goal starts with no delay even on its first try, so the delay depends on the kind
  // of goal as well as on the retry flag.
  const struct {
    const char* name;
    bool retry;
    u32 goal;
    int delay;
  } cases[] = {
      {"first try", false, Vuva::eGoalType_Speed, ExerciseProgramManager::kNextExerciseDelay},
      {"retry", true, Vuva::eGoalType_Speed, 0},
      {"streams during the wrap-up", false, Vuva::eGoalType_Endurance, 0},
  };
  u64 uid = 0x1000;
  for (const auto& c : cases) {
    // Each case gets a fresh manager, so a delay armed by the case before cannot be taken for this
    // one's.
    ResetEPM();
    epm().Setup();
    Start({{.uid = uid, .goal = c.goal}, {.uid = uid + 1}});
    // The objects of earlier cases stay in the world, so each case moves on by the two uids it has
    // used.
    uid += 2;
    epm().exerciseWasRestarted = c.retry;
    Update();
    epm().exerciseWasRestarted = c.retry;  // a retry sets it after the set-up
    Update();
    // A retry is exercising after two frames, a first try after three.
    if (!c.retry) Update();  // the exercise's start commands (none) end first
    ASSERT_EQ(epm().GetState(), eES_Exercising) << c.name;
    EXPECT_EQ(epm().nextExerciseDelay, c.delay) << c.name;
  }
}

TEST_F(ManagerTest, TheTutorialOverlayIsAllowedOnlyWhileExercising) {
  const struct {
    eExerciseState state;
    bool overlay;
  } cases[] = {{eES_Setup, false},    {eES_Input, false},      {eES_Exercising, true}, {eES_ExerciseDone_Transition, true},
               {eES_ExerciseFail, true}, {eES_WrapUp, false}, {eES_SceneCleanUp, false}};
  for (const auto& c : cases) {
    // The state is written directly instead of being asked for, so no entry action runs and each
    // state is met on its own.
    epm().exerciseState = c.state;
    epm().nextExerciseState = eES_WrapUp;
    // Starts from a value other than playing, so that the states without an overlay can show that
    // the call set the game going again.
    gGameState = Vuva::eState_Game_Dead;
    hooks.log.clear();
    epm().DisplayPeripheral();
    if (c.overlay) {
      EXPECT_EQ(epm().GetState(), eES_TutorialRevisitPlay) << c.state;
      EXPECT_EQ(epm().savedExerciseState, c.state);
      // The pending state is kept beside the current one. With only the current state saved, the
      // wrap-up that was already asked for would be lost.
      EXPECT_EQ(epm().savedNextExerciseState, eES_WrapUp);
      EXPECT_EQ(hooks.log, std::vector<std::string>{});
    } else {
      EXPECT_EQ(epm().GetState(), c.state) << "only unpauses";
      EXPECT_EQ(epm().nextExerciseState, eES_WrapUp);
      EXPECT_EQ(gGameState, Vuva::eState_Game_Playing) << c.state;
    }
  }
}

TEST_F(ManagerTest, TheNineStudioScenesKeepTheLoadingScreen) {
  EXPECT_FALSE(epm().NeedLoadingScreenDelay()) << "no scene";
  auto scene = std::make_unique<zScene>();
  globals.sceneCur = scene.get();
  const struct {
    const char* id;
    // The nine names are GBC, GDL and GHH, each with the last letter A, D or N. The three others
    // differ in the last letter, in the whole name and only in upper and lower case, so the match
    // is exact.
    bool studio;
  } cases[] = {{"GBCA", true}, {"GBCD", true}, {"GBCN", true}, {"GDLA", true}, {"GDLD", true}, {"GDLN", true},
               {"GHHA", true}, {"GHHD", true}, {"GHHN", true}, {"GBCX", false}, {"MNUS", false}, {"GHHd", false}};
  for (const auto& c : cases) {
    scene->sceneID = xUtil_MakeTag(c.id[0], c.id[1], c.id[2], c.id[3]);
    EXPECT_EQ(epm().NeedLoadingScreenDelay(), c.studio) << c.id;
    EXPECT_EQ(zServices::Fitness().NeedLoadingScreenDelay(), c.studio) << c.id;
  }
}

TEST_F(ManagerTest, TheControllerTutorialIsChosenByTheExercisesConfiguration) {
  std::map<int, std::pair<u64, std::string>> entries;
  // Every slot gets a uid and a path that carry its own number, so the movie that was asked for
  // shows which slot was chosen.
  for (int i = 0; i < Screens::kWiiEntries; ++i) entries[i] = {0x500 + i, "jorv/tutorials/t" + std::to_string(i)};
  epm().SetPeripheralScreensAsset(ScreensTable(entries));
  const auto uid = [](int entry) { return u64(0x500 + entry); };
  // Two configurations also depend on the tutorial shown last. Either leg takes the right leg's
  // screen unless the left leg's was the last. The right-hand-both configuration takes the plain
  // right-hand screen after nothing or after the None screen, but the both-hands screen after the
  // belt's.
  const struct {
    u32 config;
    u64 last;
    int entry;
  } cases[] = {
      {Vuva::eControllerPeripheralConfig_NONE, 0, Screens::None},
      {Vuva::eControllerPeripheralConfig_RIGHT_LEG, 0, Screens::RightLeg},
      {Vuva::eControllerPeripheralConfig_LEFT_LEG, 0, Screens::LeftLeg},
      {Vuva::eControllerPeripheralConfig_EITHER_LEG, 0, Screens::RightLeg},
      {Vuva::eControllerPeripheralConfig_EITHER_LEG, uid(Screens::LeftLeg), Screens::LeftLeg},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND, 0, Screens::RightHand},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND_ARROWS, 0, Screens::RightHandArrows},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND_BOTH, 0, Screens::RightHand},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND_BOTH, uid(Screens::None), Screens::RightHand},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND_BOTH, uid(Screens::Belt), Screens::BothHandsRightRemote},
      {Vuva::eControllerPeripheralConfig_LEFT_HAND, 0, Screens::LeftHand},
      {Vuva::eControllerPeripheralConfig_BOTH_HANDS, 0, Screens::BothHandsRightRemote},
      {Vuva::eControllerPeripheralConfig_BELT, 0, Screens::Belt},
  };
  u64 e = 0x1000;
  for (const auto& c : cases) {
    epm().currentExercise = MakeExercise({.uid = e++, .config = c.config});
    epm().lastPeripheralTutorialDisplayed = c.last;
    epm().LoadPeripheralTutorial();
    EXPECT_EQ(epm().tutorialMovie.nextDynamicScaleformUID, uid(c.entry)) << c.config << " after " << c.last;
    EXPECT_STREQ(epm().tutorialMovie.nextDomainPath, ("jorv/tutorials/t" + std::to_string(c.entry)).c_str());
  }
  // The last case left the belt's movie chosen. Without a table that choice must be cleared, not
  // kept.
  epm().SetPeripheralScreensAsset(nullptr);
  epm().LoadPeripheralTutorial();
  EXPECT_EQ(epm().tutorialMovie.nextDynamicScaleformUID, 0u) << "no table: no movie";
}

TEST_F(ManagerTest, SomeTutorialsAreNotShownAgain) {
  // Only the tutorial shown last is remembered. Uid 0 and a repeat of the last one are skipped,
  // and two uids are skipped even after nothing. Two more are skipped only after a partner of
  // their own: the last row shows that the partner of one does not hold back the other.
  const struct {
    u64 uid, last;
    bool show;
  } cases[] = {
      {0, 0, false},
      {0x77, 0x77, false},
      {0x77, 0x78, true},
      {0x0000019C00000047ull, 0, false},
      {0x0000003A000039B2ull, 0, false},
      {0x0000019C0000004Cull, 0x000002030000009Eull, false},
      {0x0000019C0000004Cull, 0, true},
      {0x0000003A000039B5ull, 0x00000203000000A2ull, false},
      {0x0000003A000039B5ull, 0x000002030000009Eull, true},
  };
  for (const auto& c : cases) {
    epm().lastPeripheralTutorialDisplayed = c.last;
    EXPECT_EQ(epm().ShouldShowPeripheralTutorial(c.uid), c.show) << std::hex << c.uid << " after " << c.last;
  }
}

TEST_F(ManagerTest, TheInputStepWaitsForItsTimerAndTheTutorial) {
  Probe(0x4000);
  epm().SetPeripheralScreensAsset(ScreensTable({{Screens::RightHand, {0x9999, ""}}, {Screens::Belt, {0x4000, ""}}}));
  Start({{.uid = 0x1000, .config = Vuva::eControllerPeripheralConfig_RIGHT_HAND},
         {.uid = 0x1001, .config = Vuva::eControllerPeripheralConfig_BELT}});
  // 100 frames are well over the second that the timer needs, so only the tutorial that cannot be
  // found still holds the state.
  Update(100);
  EXPECT_EQ(epm().GetState(), eES_Input) << "a tutorial the scene does not hold is never ready";

  // The belt tutorial is in the scene: a second of the timer (no studio),
  // then it plays; the exercise starts when it has stopped.
  epm().currentExerciseInSession = 1;
  epm().SetState(eES_Setup);
  Update(3);
  ASSERT_EQ(epm().GetState(), eES_Input);
  hooks.log.clear();
  // 58 frames are 0.967 s and the two that follow make it a full second. The gap of two frames
  // leaves room for rounding in the summed frame times.
  Update(58);
  EXPECT_EQ(Count("movie play 0x4000"), 0) << "the timer has not run out";
  Update(2);
  EXPECT_EQ(Count("movie play 0x4000"), 1);
  EXPECT_EQ(epm().GetState(), eES_Input) << "playing";
  EXPECT_TRUE(epm().isFirstTutorialPlay);
  Update(5);
  EXPECT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(Count("movie play 0x4000"), 1) << "played once";
}

// The tutorial table as a pack places it: the tools' record under its own
// type row, made by the entity world when its handle is activated.
TEST_F(ManagerTest, ATutorialTablePlacedThroughItsRowPlaysItsMovie) {
  Probe(0x4000);
  // The pack's row carries a hash of the type's name as the tools compute it. The game must find
  // the same type under that hash, or the table would not be made at all.
  const u32 row = Tools::TypeHash("ExercisePeripheralScreens");
  ASSERT_EQ(Util::RTTID_FindTypeByHash(row), Util::RTTID_ExercisePeripheralScreens);
  ASSERT_NE(Activate<World::xJQStubEntity>(Insert(0x3000, row, ScreensBlob({{Screens::Belt, {0x4000, ""}}}))), nullptr);
  // The test never hands the table over itself: activating the placed handle is enough to set it.
  ASSERT_NE(epm().peripheralScreens, nullptr) << "the table reached the manager";
  Start({{.uid = 0x1000, .config = Vuva::eControllerPeripheralConfig_BELT}});
  Update(3);
  ASSERT_EQ(epm().GetState(), eES_Input);
  hooks.log.clear();
  Update(60);
  EXPECT_EQ(Count("movie play 0x4000"), 1) << "the belt tutorial the table names plays";
  Update(5);
  EXPECT_EQ(epm().GetState(), eES_Exercising);
}

}  // namespace
