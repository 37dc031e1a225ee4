// What the fitness layer registers: the answers to the game's questions, the
// programme manager's scene steps and frame step, the scene set-up of
// exercises and part-two objects, and the create and fix routines of the
// fitness rows; and the controller checks made as an exercise starts.
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCPadManager.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zServices.h"
#include "Game/App/zFrameHooks.h"
#include "Core/x/xIni.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zVar.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/ScenePlayers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Strings = std::vector<std::string>;

// Drives the program manager from outside, through the registered services and the scene and frame
// steps, then checks its public state or the text log that the hooks keep. A session is set up,
// given its exercises, freed from the portal wait, started and put into eES_Setup; after that,
// frames move it on. Two tests take the fixture's hooks off with zProgramHooksRegister(nullptr),
// so that calls reach the console-requirements pad layer, and register them again at their end.
class FitnessServicesTest : public ProgramWorld {
 protected:
  // A session of one exercise of that controller configuration, started
  // afresh and played up to its exercising; the hooks' log holds the
  // frame that began it.
  void Exercising(u64 uid, u32 config) {
    // The helper runs several times within one test, so the manager is reset and set up again each
    // time; otherwise the session and state of the former case would carry over.
    ResetEPM();
    epm().Setup();
    MakeExercise({.uid = uid, .config = config});
    epm().customSession.SessionSetupBegin(false);
    epm().customSession.AddExerciseToSession(uid, 1, 0, 0);
    // SessionSetupBegin leaves the session waiting for the portal. The scene-init step would clear
    // this flag, but the helper doesn't run that step and clears it directly.
    epm().customSession.isPendingPortal = false;
    epm().SessionStart(false);
    epm().SetState(eES_Setup);
    Update();
    // Whatever the set-up frame logged is dropped, so the checks found afterwards come from the
    // second frame alone.
    hooks.log.clear();
    Update();
  }
};

TEST_F(FitnessServicesTest, TheGameReachesTheManagerThroughWhatTheLayerRegisters) {
  EXPECT_EQ(zServices::Fitness().SessionType(), eSessionType_Custom) << "the value the set-up gives";
  // While isPendingPortal is set the session counts as loaded, even with nothing in it. Once the
  // scene-init step clears the flag, the answer depends on the exercise: false after 0x1000 is
  // added, true after the set-up frame.
  epm().customSession.SessionSetupBegin(false);
  EXPECT_TRUE(zServices::FitnessFrame().CustomSessionLoaded()) << "waiting for the portal";
  zSceneRunStep(eSceneStep_ProgramManagerSceneInit);
  EXPECT_FALSE(epm().customSession.isPendingPortal);
  MakeExercise({.uid = 0x1000});
  epm().customSession.AddExerciseToSession(0x1000, 1, 0, 0);
  EXPECT_FALSE(zServices::FitnessFrame().CustomSessionLoaded()) << "the first exercise is not in yet";
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  // One frame step brings the exercise in, and the state read back is still eES_Setup, since the
  // later states need further frames.
  zFrameRunStep(eFrameStep_ProgramManagerUpdate, 1.0f / 60.0f);
  EXPECT_TRUE(zServices::FitnessFrame().CustomSessionLoaded());
  EXPECT_EQ(zServices::FitnessFrame().ProgramManagerState(), eES_Setup);

  // Type hooks are looked up by phase and type id. Both exercise types have one in the scene
  // set-up phase, and zExercise2 has a further one in the extra phase.
  for (u32 type : {zExercise::kRTTID, zExercise2::kRTTID})
    EXPECT_NE(zSceneGetTypeHook(eSceneTypePhase_SceneSetup, type), nullptr) << type;
  EXPECT_NE(zSceneGetTypeHook(eSceneTypePhase_ExtraSetup, zExercise2::kRTTID), nullptr);
  for (u32 type : {zExercise::kRTTID, zExercise2::kRTTID, zExerciseSession::kRTTID}) {
    EXPECT_NE(Util::g_rttidDataTable[type].createCB, nullptr) << type;
    EXPECT_NE(Util::g_rttidDataTable[type].fixCB, nullptr) << type;
  }
  zSceneRunStep(eSceneStep_ProgramManagerSceneExit);
  EXPECT_EQ(epm().tutorialMovie.nextDynamicScaleformUID, 0u);
}

// The text variable "UTMTimeToNextScreen" reads the exercise HUD's time to
// its next screen; with no HUD, or another kind of HUD, it is 0.
TEST_F(FitnessServicesTest, TheTimeToTheNextScreenIsTheExerciseHudsOwn) {
  // The length goes with the name, 19 characters. Each call of the lambda evaluates the variable
  // again, so a change of HUD shows in the next reading.
  auto text = [] { return std::string(var_text(substr::create("UTMTimeToNextScreen", 19))); };
  EXPECT_EQ(text(), "0") << "no HUD";
  {
    // The block ends this HUD's life before the exercise HUD is built, so the two never exist
    // together.
    zHudBase other(nullptr, 0x5A0);
    EXPECT_EQ(text(), "0") << "not the exercise HUD";
  }
  // Constructing the HUD is enough for the service to find it; nothing here hands it over.
  zHudJORV hud(nullptr, nullptr);
  hud.timeToNextScreen = 12;
  EXPECT_EQ(zServices::Fitness().HudTimeToNextScreen(), 12);
  EXPECT_EQ(text(), "12");
}

TEST_F(FitnessServicesTest, ControllerChecksFollowTheExercisesConfiguration) {
  hooks.human = true;
  const struct {
    u32 config;
    // The full list of check lines the starting frame must log, in order, each with its port. With
    // no controller needed the Nunchuk isn't mentioned at all, while the right-hand configuration
    // expressly turns its check off.
    Strings checks;
  } cases[] = {
      {Vuva::eControllerPeripheralConfig_NONE, {"padcheck 0 off"}},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND, {"padcheck 0 on", "nunchukcheck 0 off"}},
      {Vuva::eControllerPeripheralConfig_BOTH_HANDS, {"padcheck 0 on", "nunchukcheck 0 on"}},
  };
  // Counts up with the cases, 0x1000, 0x1001, 0x1002, so no two of them share an exercise uid.
  u64 uid = 0x1000;
  for (const auto& c : cases) {
    Exercising(uid++, c.config);
    ASSERT_EQ(epm().GetState(), eES_Exercising) << c.config;
    Strings checks;
    for (const std::string& l : hooks.log)
      if (l.find("check") != std::string::npos) checks.push_back(l);
    EXPECT_EQ(checks, c.checks) << c.config;
  }
  // Leaving an exercise that needs the Nunchuk lets its check go.
  hooks.log.clear();
  // The last case, BOTH_HANDS, is still running here, so this step depends on the order of the
  // table. Letting the check go is the first thing the clean-up frame logs.
  epm().SetState(eES_SceneCleanUp);
  Update();
  EXPECT_EQ(hooks.log.front(), "nunchukcheck 0 off");
}

// The Nunchuk check goes from every player's controller port, not player
// 0's alone: when an exercise that needs the Nunchuk ends, and when the
// scene ends; an exercise without it leaves the checks alone.
TEST_F(FitnessServicesTest, EveryPlayersNunchukCheckGoesWithTheExerciseAndTheScene) {
  hooks.human = true;
  hooks.ports = {2, 1};  // player 0 on port 2, player 1 on port 1
  const struct {
    u32 config;
    // The lines follow the order of the players, not of the port numbers: player 0's port 2 comes
    // before player 1's port 1.
    Strings leaving;
  } cases[] = {
      {Vuva::eControllerPeripheralConfig_BOTH_HANDS, {"nunchukcheck 2 off", "nunchukcheck 1 off"}},
      {Vuva::eControllerPeripheralConfig_RIGHT_HAND, {}},
  };
  // Reading also empties the log, so the next reading holds just what was logged since.
  auto nunchuk = [&] {
    Strings checks;
    for (const std::string& l : hooks.log)
      if (l.rfind("nunchukcheck", 0) == 0 || l.rfind("padcheck", 0) == 0) checks.push_back(l);
    hooks.log.clear();
    return checks;
  };
  u64 uid = 0x1000;
  for (const auto& c : cases) {
    Exercising(uid++, c.config);
    ASSERT_EQ(epm().GetState(), eES_Exercising) << c.config;
    // Starting the right-hand exercise logs a Nunchuk "off" of its own; without this clearing it
    // would be taken for one logged on leaving, where none is expected.
    hooks.log.clear();
    epm().SetState(eES_SceneCleanUp);
    Update();
    EXPECT_EQ(nunchuk(), c.leaving) << c.config;
  }
  zSceneRunStep(eSceneStep_ProgramManagerSceneExit);
  // The exercise just left didn't need the Nunchuk, yet the scene's exit still lets the check go
  // on both ports. It then turns the pad check on for player 0's port alone.
  EXPECT_EQ(nunchuk(), (Strings{"nunchukcheck 2 off", "nunchukcheck 1 off", "padcheck 2 on"}));
}

// Unregistered, every player with an input is on the list of ports, and the
// scene's exit lets the Nunchuk check of each go in the console-requirements
// pad layer.
TEST_F(FitnessServicesTest, UnregisteredTheScenesExitLetsEveryPlayersNunchukCheckGo) {
  zProgramHooksRegister(nullptr);
  zPlayerInputPadMgr& pads = zPlayerInputNS::padManager;
  pads.StartUp();
  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[3];
  bodies[0].playerInput = pads.Human(2);
  bodies[2].playerInput = pads.Human(1);  // player 1 has no input
  players.list = {&bodies[0], &bodies[1], &bodies[2]};
  // A player without an input is skipped, not listed as -1: bodies 0, 1 and 2 with port 2, none
  // and port 1 give {2, 1}.
  EXPECT_EQ(zProgram().PlayerPorts(), (std::vector<int>{2, 1}));
  EXPECT_EQ(zProgram().PlayerPort(), 2);

  TRC::TRCPadManager& trc = TRC::trcModule->trcPadManager;
  // Port 3 belongs to no player. Its check must outlast the exit, which shows that the exit goes
  // by the players' ports and not by every port.
  for (int port : {1, 2, 3}) zProgram().NunchukCheck(port, true);
  zSceneRunStep(eSceneStep_ProgramManagerSceneExit);
  for (int port : {1, 2})
    EXPECT_FALSE(trc.CheckAccessoryActivity(port, TRC::TRCPadManager::AccessoryType_Nunchuk)) << port;
  EXPECT_TRUE(trc.CheckAccessoryActivity(3, TRC::TRCPadManager::AccessoryType_Nunchuk)) << "no player's port";
  // The exit leaves port 3 alone, so its check is taken off by hand before the shared pad layer is
  // used again.
  zProgram().NunchukCheck(3, false);
  EXPECT_NE(trc.padTrcEnforced & (1u << 2), 0u) << "player 0's port enforced";
  zProgram().DisableAllPadChecks();
  // The inputs come from the shared pad manager, so the bodies drop their pointers before they go
  // out of scope.
  for (auto& b : bodies) b.playerInput = nullptr;
  zProgramHooksRegister(&hooks);
}

TEST_F(FitnessServicesTest, UnregisteredThePadChecksAreTheConsoleRequirementsOwn) {
  zProgramHooksRegister(nullptr);
  TRC::TRCPadManager& pads = TRC::trcModule->trcPadManager;
  // The pad layer is shared between tests, so this one starts with the checks off.
  zProgram().DisableAllPadChecks();
  zProgram().PadCheck(2, true);
  EXPECT_NE(pads.padTrcEnforced & (1u << 2), 0u);
  zProgram().NunchukCheck(1, true);
  EXPECT_TRUE(pads.CheckAccessoryActivity(1, TRC::TRCPadManager::AccessoryType_Nunchuk));
  zProgram().NunchukCheck(1, false);
  EXPECT_FALSE(pads.CheckAccessoryActivity(1, TRC::TRCPadManager::AccessoryType_Nunchuk));
  zProgram().PadCheck(2, false);
  EXPECT_EQ(pads.padTrcEnforced & (1u << 2), 0u);
  // Both masks are kept to compare whole: ports run from 0 to 3, and neither -1 nor 4, one past
  // the last, may change a bit.
  const u8 enforced = pads.padTrcEnforced, enabled = pads.padEnabled;
  zProgram().PadCheck(-1, true);  // no port: nothing
  zProgram().PadCheck(4, true);
  EXPECT_EQ(pads.padTrcEnforced, enforced);
  EXPECT_EQ(pads.padEnabled, enabled);
  EXPECT_FALSE(zProgram().PlayerIsHuman()) << "no player 0";
  // With no players the answer is -1, the same value that PadCheck ignores above.
  EXPECT_EQ(zProgram().PlayerSecondPort(), -1);
  zProgram().DisableAllPadChecks();
  zProgramHooksRegister(&hooks);
}

TEST_F(FitnessServicesTest, TheGestureWidgetsReadTheRunningExercise) {
  zFitnessServices& f = zServices::Fitness();
  EXPECT_FALSE(f.IsInExercise());
  // Without a running exercise the services give fixed answers: 60 points, -1 repetitions and no
  // trainer.
  EXPECT_EQ(f.CurrentTargetPoints(), 60u) << "no exercise";
  EXPECT_EQ(f.TargetReps(0), -1);
  EXPECT_EQ(f.Trainer(), nullptr);
  hooks.trainer = Probe(0x900);
  MakePart2({.uid = 0x1100, .part1 = 0x1000});
  // The last two numbers of a variant are its points and repetitions. The second gives 300 and 20
  // against 250 and 12 in the first, so the values read below tell which one was picked.
  MakeExercise({.uid = 0x1000, .goal = Vuva::eGoalType_Endurance, .part2 = 0x1100,
                .variants = {{0x1100, "", 30.0f, 250, 12}, {0x1100, "", 40.0f, 300, 20}}})
      ->Reset();
  epm().customSession.SessionSetupBegin(false);
  epm().customSession.AddExerciseToSession(0x1000, 1, 1, 0);  // the second variant
  epm().customSession.isPendingPortal = false;
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  Update(3);  // set-up, the start commands (none), exercising
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_FALSE(f.IsInExercise()) << "not started yet";
  // Reaching eES_Exercising isn't enough for IsInExercise; it turns true once ExerciseStart has
  // been called.
  epm().ExerciseStart();
  EXPECT_TRUE(f.IsInExercise());
  EXPECT_EQ(f.CurrentTargetPoints(), 300u);
  EXPECT_EQ(f.TargetReps(0), 20);
  EXPECT_TRUE(f.IsEnduranceGoal());
  EXPECT_EQ(f.CurrentExerciseWeight(), -1.0f);
  EXPECT_EQ(f.Trainer(), hooks.trainer);
  f.ExerciseDone(-1, false, false);
  EXPECT_TRUE(epm().exerciseHasEnded);
}

TEST_F(FitnessServicesTest, TheScenesDispatchersBuildAndStartASessionThroughTheManager) {
  zFitnessServices& f = zServices::Fitness();
  MakePart2({.uid = 0x1100, .part1 = 0x1000});
  MakeExercise({.uid = 0x1000, .goal = Vuva::eGoalType_Warmup, .part2 = 0x1100})->Reset();
  u64 exercise = 0;
  int widget = -1;
  // Turns a part-two object into its exercise's uid and variant index, here 0x1100 into 0x1000 and
  // 0. The starting values 0 and -1 differ from both, so a result left unwritten would show.
  ASSERT_TRUE(f.Exercise2Exercise(zSceneFindObject(0x1100), exercise, widget));
  EXPECT_EQ(exercise, 0x1000u);
  EXPECT_EQ(widget, 0);
  EXPECT_FALSE(f.Exercise2Exercise(Probe(0x1200), exercise, widget)) << "not a part-two object";

  f.SessionSetupBegin(false);
  f.AddExerciseToSession(exercise, 1, widget, 0);
  f.PrepareForPortal();
  EXPECT_EQ(f.SessionExerciseCount(), 1);
  epm().customSession.isPendingPortal = false;
  // Nothing has been played yet, so results are planted in entry 0. The session has one entry,
  // which puts index 1 and index -1 outside it, and both read as zero.
  epm().customSession.scoreResults[0] = 42;
  epm().customSession.caloriesResults[0] = 1.5f;
  EXPECT_EQ(f.SessionScore(0), 42u);
  EXPECT_EQ(f.SessionCalories(0), 1.5f);
  EXPECT_EQ(f.SessionScore(1), 0u) << "past the entries";
  EXPECT_EQ(f.SessionCalories(-1), 0.0f);
  f.SessionStart(false);
  f.SetState(kExerciseStateSetup);
  Update(3);  // set-up, the start commands (none), exercising
  EXPECT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_TRUE(f.IsWarmupGoal());
  f.ExerciseStart();
  EXPECT_TRUE(epm().exerciseHasStarted);
}

TEST_F(FitnessServicesTest, TheLayerRegistersTheExercisePlayerAndAnswersItsSecondInput) {
  // A scene of the exercise kind gets the layer's exercise player.
  std::string text = "ScenePlayerMapping = EX01 PLYX\n";
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zPlayerResourcesParseScenePlayerMapping(ini);
  xIniDestroy(ini);
  // The id holds the four characters with the first in the highest byte, 45 58 30 31, and must
  // match the left side of the mapping for the right side to choose the player. The scene is set
  // before the players are prepared and created.
  zPlayerResourcesSetNextScene(0x45583031);  // 'EX01'
  zPlayerResourcesScenePrepare();
  zPlayerResourcesCreatePlayers();
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerResourcesCreatedPlayer(0));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetPlayerName(), PLAYER_KWOB_EXERCISE);

  EXPECT_EQ(zServices::Fitness().SecondPlayerInput(player), nullptr) << "none until an exercise binds one";
  zPlayerInputAI second;
  player->secondInput = &second;
  EXPECT_EQ(zServices::Fitness().SecondPlayerInput(player), &second);
  EXPECT_EQ(zServices::Fitness().SecondPlayerInput(nullptr), nullptr);
  // The input is a local of this test, so the player lets go of it before the reset and before it
  // goes out of scope.
  player->secondInput = nullptr;
  zPlayerResourcesReset();
}

}  // namespace
