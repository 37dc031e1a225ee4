// The game frame and the game modes: the step time, the frame's answer, the
// pause rules, portals into the scene already loaded, the attract timer and
// the shutdown question.
#include "Core/Wii/iSystem.h"
#include "Core/x/xRand.h"
#include "Engine/System/Globals.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Core/x/xTRC.h"
#include "Game/Effects/xRumble.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace Vuva;
using FrameTest::PlainObject;
using SceneTest::Log;

// Tests here write the engine's step time, which is global, so the fixture keeps the old value and
// puts it back. Most tests then run whole frames with zGameLoopBody; those on portals into the
// same scene call zGameUpdateMode alone to see just the mode's answer.
class GameLoopTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    savedDT = Globals::dt;
  }
  void TearDown() override {
    // Put back before the base fixture is torn down, the reverse of SetUp.
    Globals::dt = savedDT;
    FrameFixture::TearDown();
  }
  float savedDT = 0.0f;
};

TEST_F(GameLoopTest, StepTimeIsClampedAndScaled) {
  struct Case {
    const char* what;
    float engineDT;
    bool fmvJustFinished;
    u32 slowdown;
    eGameStateCombined state;
    float expected;
  };
  // The movie case replaces the step: 0.5 s becomes 1/60 s and not the 0.1 s limit. Slowdown 2
  // divides by four, 0.08 / 4 = 0.02, but only during play.
  const Case cases[] = {
      {"a long step is cut to 0.1 s", 0.3f, false, 0, eState_Game_Playing, 0.1f},
      {"no time becomes 1e-5 s", 0.0f, false, 0, eState_Game_Playing, 1e-5f},
      {"a normal step is kept", 1.0f / 30, false, 0, eState_Game_Playing, 1.0f / 30},
      {"just after a movie", 0.5f, true, 0, eState_Game_Playing, 1.0f / 60},
      {"slowdown 2 gives a quarter", 0.08f, false, 2, eState_Game_Playing, 0.02f},
      {"no slowdown while paused", 0.08f, false, 2, eState_Pause_Pause, 0.08f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is reset first, so a case never inherits the mode of the one before it.
    zGameStateReset();
    zGameStateSwitch(c.state);
    globals.fmvJustFinished = c.fmvJustFinished;
    globals.slowdown = c.slowdown;
    Globals::dt = c.engineDT;
    zGameLoopBody();
    EXPECT_FLOAT_EQ(sTimeElapsed, c.expected);
    // The real time keeps the engine's step without limit or scale: in the first case it is 0.3 s
    // while the game's step is 0.1 s.
    EXPECT_FLOAT_EQ(gRealTimeElapsed, c.engineDT);
    // The frame clears the flag itself, so the replaced step lasts for a single frame.
    EXPECT_FALSE(globals.fmvJustFinished);
  }
}

TEST_F(GameLoopTest, CinematicTimeScaleMultipliesTheStep) {
  TestSupport::CinematicStandIn cinematic(Vuva::eUpdatable_All);
  // The step is multiplied by this: 0.05 * 0.5 = 0.025 s.
  cinematic.get()->gameTimeMultiplier = 0.5f;
  globals.runningCinematic = cinematic.get();
  zGameStateSwitch(eState_Game_Playing);
  Globals::dt = 0.05f;
  zGameLoopBody();
  globals.runningCinematic = nullptr;
  EXPECT_FLOAT_EQ(sTimeElapsed, 0.025f);
}

TEST_F(GameLoopTest, FrameAnswersByStateAndPendingSwitch) {
  struct Case {
    eGameStateCombined state;
    // 0 means the loop goes on and 2 that the game is left; the portal tests below show 1, which
    // leaves for another scene.
    int expected;
  };
  const Case cases[] = {
      {eState_Game_Dead, 2},    {eState_Game_FirstTime, 2}, {eState_Game_Exit, 2},
      {eState_Game_Playing, 0}, {eState_Pause_Pause, 0},    {eState_Title_Start, 0},
  };
  Globals::dt = 1.0f / 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    zGameStateReset();
    zGameStateSwitch(c.state);
    EXPECT_EQ(zGameLoopBody(), c.expected);
  }
}

TEST_F(GameLoopTest, PortalToAnotherSceneNamesItAndLeaves) {
  // A portal with five direction markers.
  StartScene({Insert(0x500, Tools::TypeHash("Portal"),
                     SaveTest::PortalBlob(0x500, "jorv/levels/lv02", {0x11, 0x12, 0x13, 0x14, 0x15}, 0))});
  auto* portal = dynamic_cast<zPortal*>(zSceneFindObject(0x500));
  ASSERT_NE(portal, nullptr);
  // A portal is acted on in the scene-switch state, so both this state and the pending portal are
  // set before the frame.
  zGameStateSwitch(eState_Game_SceneSwitch);
  globals.sceneCur->pendingPortal.Set(portal);
  Globals::dt = 1.0f / 60;
  // Leaving for another scene must not also reset the current one in place, so the count is
  // compared afterwards.
  const int resetsBefore = gSceneResetCount;
  EXPECT_EQ(zGameLoopBody(), 1);
  EXPECT_EQ(sPlayerMarkerStartTotal, 4);  // at most four are kept
  // Index 3 holds the fourth marker, 0x14; the fifth, 0x15, is dropped.
  EXPECT_EQ(sPlayerMarkerStartID[3], 0x14u);
  EXPECT_EQ(gSceneResetCount, resetsBefore);
}

TEST_F(GameLoopTest, PortalIntoTheSameSceneWithoutMarkersResetsTheScene) {
  StartScene();
  zGameStateSwitch(eState_Game_SceneSwitch);
  // This path names the scene StartScene has loaded, so nothing needs to be loaded and the answer
  // is 0.
  globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
  // Any non-zero value will do: the 0 found later shows that the checkpoint was written anew.
  globals.checkPoint.initCamID = 0x77;
  const int resetsBefore = gSceneResetCount;
  EXPECT_EQ(zGameUpdateMode(), 0);
  EXPECT_EQ(gSceneResetCount, resetsBefore + 1);
  EXPECT_FALSE(globals.sceneCur->pendingPortal.IsPending());
  EXPECT_EQ(zGameStateGet(), eState_Game_Playing);
  EXPECT_EQ(globals.checkPoint.initCamID, 0u) << "a checkpoint stored without a camera";
  EXPECT_GE(IndexOf("PlayersResetStats"), 0);
  // Without markers no player is moved by the portal.
  EXPECT_TRUE(framePlayers.Placed().empty());
}

TEST_F(GameLoopTest, AForcedPortalIntoTheSameSceneLeavesItOnceAndClearsTheForce) {
  struct Case {
    const char* what;
    bool* flag;
  };
  const Case cases[] = {
      {"a workout's next chunk in the same studio", &g_qebhopForcePortal},
      {"the players' resources to be loaded again", &g_qebhopReloadQEB},
  };
  // Both cases share one scene. The first ends with a reset in place, so the second sets the state
  // and the portal again.
  StartScene();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zGameStateSwitch(eState_Game_SceneSwitch);
    globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
    *c.flag = true;
    const int resetsBefore = gSceneResetCount;
    EXPECT_EQ(zGameUpdateMode(), 1) << "the scene is named again and left";
    EXPECT_EQ(gSceneResetCount, resetsBefore);
    EXPECT_FALSE(*c.flag);
    // Only the flag has changed since the first call, which answered 1. The test sets neither
    // state nor portal again, so the different answer comes from the cleared flag.
    EXPECT_EQ(zGameUpdateMode(), 0) << "the next portal into the same scene resets it in place";
    EXPECT_EQ(gSceneResetCount, resetsBefore + 1);
  }
}

TEST_F(GameLoopTest, TheGameClockAdvancesOnlyWhilePlaying) {
  struct Case {
    eGameStateCombined state;
    bool advances;
  };
  const Case cases[] = {
      {eState_Game_Playing, true}, {eState_Game_SceneSwitch, false}, {eState_Game_Exit, false},
      {eState_Pause_Pause, false}, {eState_Title_Start, false},
  };
  Globals::dt = 0.05f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    zGameStateReset();
    zGameStateSwitch(c.state);
    // The clock starts each case at 2 s, so a playing frame of 0.05 s ends at 2.05 s and the
    // others stay at 2 s.
    iTimeSetGame(2.0f);
    zGameLoopBody();
    EXPECT_FLOAT_EQ(iTimeGetGame(), c.advances ? 2.0f + sTimeElapsed : 2.0f);
  }
  // The last case is the title, and it still had a full step. The clock stood still because of the
  // state, not for want of time.
  EXPECT_FLOAT_EQ(sTimeElapsed, 0.05f);
}

TEST_F(GameLoopTest, PortalIntoTheSameSceneWithMarkersMovesThePlayersInstead) {
  // The first marker stands at (1.5, 2, 3) facing yaw 1.5.
  StartScene({Insert(0x300, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x300, {1.5f, 2.0f, 3.0f}, 1.5f)),
              Insert(0x301, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x301, {9.0f, 2.0f, 3.0f}, 9.0f))});
  // One player and two markers: markers are given out by player index, so 0x301 is left over.
  framePlayers.SetCount(1);
  xBase* marker = zSceneFindObject(0x300ull);
  ASSERT_NE(marker, nullptr);
  // The ids are stored by hand, as a portal with markers would have left them. Their number
  // decides between moving the players and resetting the scene.
  sPlayerMarkerStartID[0] = 0x300;
  sPlayerMarkerStartID[1] = 0x301;  // only one player: the second marker is not used
  sPlayerMarkerStartTotal = 2;
  zGameStateSwitch(eState_Game_SceneSwitch);
  globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
  const int resetsBefore = gSceneResetCount;
  EXPECT_EQ(zGameUpdateMode(), 0);
  // The players are moved within the running scene, which is not reset.
  EXPECT_EQ(gSceneResetCount, resetsBefore);
  EXPECT_EQ(framePlayers.Placed(), (std::vector<std::string>{"PlacePlayer 0 1.5 2 3 yaw 1.5"}));
  // Used markers are forgotten, so a later portal without any does not send the players here
  // again.
  EXPECT_EQ(sPlayerMarkerStartTotal, 0);
  EXPECT_EQ(sPlayerMarkerStartID[0], 0u);
  EXPECT_EQ(zGameStateGet(), eState_Game_Playing);
}

TEST_F(GameLoopTest, AttractTimerExitsAfterAMinuteWithoutInput) {
  ActivePad();
  Globals::dt = 1.0f / 60;
  struct Case {
    const char* what;
    u8 seconds;
    xVec2 stick0, stick1;
    u32 action;  // held, mapped; 0 for none
    _tagTRCState trcState;  // the pad's port
    bool exits;
  };
  const xVec2 still = {0.0f, 0.0f};
  // Each stick is tried on both axes, since either axis of either stick must count as input. The
  // last case has plenty of input, but on a port that is not active, so the timer still runs out.
  const Case cases[] = {
      {"no setting: never", 0, still, still, 0, TRC_PadActive, false},
      {"60 s without input", 60, still, still, 0, TRC_PadActive, true},
      {"60 s with the stick held", 60, {20.0f, 0.0f}, still, 0, TRC_PadActive, false},
      {"stick 0 pushed up only", 60, {0.0f, -5.0f}, still, 0, TRC_PadActive, false},
      {"the camera stick (1) held", 60, still, {-3.0f, 0.0f}, 0, TRC_PadActive, false},
      {"the camera stick pushed up only", 60, still, {0.0f, 7.0f}, 0, TRC_PadActive, false},
      {"a button held", 60, still, still, zPlayerInputNS::MISCACTION_A, TRC_PadActive, false},
      {"input on a port that is not active", 60, {20.0f, 0.0f}, {20.0f, 0.0f}, zPlayerInputNS::MISCACTION_A, TRC_PadInserted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // State, loop and pad ports start afresh, so that one case does not carry over into the next.
    zGameStateReset();
    zGameLoopReset();
    xTRCPadsClear();
    xTRCPadInsert(0);
    // The state is set only where a case wants another one; the other cases rely on the inserted
    // pad being active.
    if (c.trcState != TRC_PadActive) xTRCPadSetStatePadPort(0, c.trcState);
    globals.settings.AttractModeDuringGameplay = c.seconds;
    // Clearing has to come before the case's own button and sticks are set, or it would wipe them.
    pad.ClearButtons();  // and the sticks
    if (c.action) pad.SetButtons(c.action, true);
    pad.SetAnalog(0, c.stick0);
    pad.SetAnalog(1, c.stick1);
    zGameStateSwitch(eState_Game_Playing);
    // Starting from LV01 makes the change to the menu visible, and shows in the other cases that
    // nothing changed it.
    zPlayerResourcesSetNextScene(SceneTest::LV01);
    int frames = 0;
    // 60 s at 1/60 s are 3600 frames, so 3700 leaves 100 to spare. The window of 3595 to 3605
    // below allows for rounding in the summed float time.
    for (; frames < 3700; ++frames)
      if (zGameLoopBody() == 2) break;
    if (c.exits) {
      EXPECT_GE(frames, 3595);
      EXPECT_LE(frames, 3605);
      EXPECT_EQ(zGameStateGet(), eState_Game_Exit);
      EXPECT_EQ(GetCurrentSceneID(), SceneTest::MNUS) << "the players' next scene is the menu";
      EXPECT_EQ(pause_type, 4);
      // The active pad went back to inserted and stays so through the
      // console-requirements layer's reset: the title waits for its Start.
      EXPECT_EQ(xTRCPadGetStatePort(0), TRC_PadInserted);
      EXPECT_EQ(xTRCPadGetPadPort(0), 0);
    } else {
      // The count reaches 3700 only if no frame answered 2.
      EXPECT_EQ(frames, 3700);
      EXPECT_EQ(zGameStateGet(), eState_Game_Playing);
      EXPECT_EQ(GetCurrentSceneID(), SceneTest::LV01);
    }
  }
  pad.ClearButtons();
  // The players' next scene outlives the test, so it is set back to none.
  zPlayerResourcesSetNextScene(0);
}

TEST_F(GameLoopTest, PauseRules) {
  TestSupport::ScenePlayers scenePlayers;  // one player, under control
  TestSupport::StandingPlayer body;
  scenePlayers.Add(body);
  // Nothing pauses before the scene is in.
  zGameStateSwitch(eState_Game_Playing);
  EXPECT_FALSE(zGamePauseIfPossible(eState_Pause_Pause));
  // From here on the scene counts as loaded, which pausing requires.
  zGameSetOstrich(eGameOstrich_InScene);
  // Given a value other than 0, so that the 0 after pausing shows that the pause cleared it.
  pause_type = 1;
  // The pad on game port 0 stops rumbling when the game pauses.
  FrameTest::RumbleProbeInput rumbling;
  // The manager is global and now points to a local object; the pointer is taken back below,
  // before that object is gone.
  zPlayerInputNS::padManager.humanPads[0].pad = &rumbling;
  zPlayerInputNS::padManager.humanPads[0].gamePort = 0;
  zSoundModule& sound = GlobalGetSoundModule();
  // The sound's fade state starts from its defaults, so the fade seen after unpausing comes from
  // that switch.
  sound.ResetForTests();
  EXPECT_TRUE(zGamePauseIfPossible(eState_Pause_Pause));
  EXPECT_EQ(pause_type, 0);
  EXPECT_EQ(zGameModeGet(), eGameMode_Pause);
  EXPECT_EQ(zGameIsPaused(), 1);
  EXPECT_EQ(rumbling.stops, 1);
  zPlayerInputNS::padManager.humanPads[0].pad = nullptr;
  // A game that is already paused cannot be paused again.
  EXPECT_EQ(zGameOkToPause(), 0);

  // Unpausing fades the sound back in over a tenth of a second.
  zGameStateSwitch(eState_Game_Playing);
  EXPECT_TRUE(sound.isFadeIn);
  EXPECT_EQ(sound.fadeTotalTime, 0.1f);
  sound.ResetForTests();
  EXPECT_EQ(zGameIsPaused(), 0);
  EXPECT_EQ(zGameOkToPause(), 1);
  // This player is the only one in the scene, so taking its control away leaves nobody who could
  // pause.
  body.controlOff = 1;
  EXPECT_EQ(zGameOkToPause(), 0) << "no player under control";
  body.controlOff = 0;
  {
    // A remote lost during play, through the program's own controller
    // services and the console-requirement layer that keeps the pad states.
    xTRCPadsClear();
    xTRCPadInsert(0);
    xTRCPadInsert(1);
    EXPECT_EQ(zGameOkToPause(), 1);
    xTRCPadRemove(1);
    // 2 is a separate answer from 1: the game may pause, and the reason is a lost pad. Pad 0 is
    // still there, so losing one of two is enough.
    EXPECT_EQ(zGameOkToPause(), 2);
    // Without this the lost pad would still count in the checks that follow.
    xTRCPadsClear();
  }
  frame.customSessionLoaded = false;
  // The state is still playing; the missing session alone makes the answer 2 instead of 0.
  EXPECT_EQ(zGameIsPaused(), 2);
  frame.customSessionLoaded = true;

  // Both states belong to the game and not to a menu, yet neither may be paused.
  zGameStateSwitch(eState_Game_SceneSwitch);
  EXPECT_FALSE(zGamePauseIfPossible(eState_Pause_Pause));
  zGameStateSwitch(eState_Game_FirstTime);
  EXPECT_FALSE(zGamePauseIfPossible(eState_Pause_Pause));
}

TEST_F(GameLoopTest, DispatchersHearEachChangeOfStateOnce) {
  StartScene({ProbeHandle(0x400)});
  // Events from starting the scene are dropped, so that only the three switches below are counted.
  Log().clear();
  zGameStateSwitch(eState_Game_Playing);
  zGameStateSwitch(eState_Game_Playing);
  zGameStateSwitch(eState_Game_SceneSwitch);
  // 1024 is the probe's id 0x400 in decimal. Three switches give two events, because switching
  // from playing to playing changes nothing.
  EXPECT_EQ(Count("event 1024 B32A134C"), 2);
}

TEST_F(GameLoopTest, WhilePausedPlayersViewportsAndEffectsHoldButTheUIRenders) {
  Globals::dt = 1.0f / 60;
  zViewportNS::viewports[0].isActive = true;
  zCam& cam = zViewportNS::viewports[0].zcam;
  cam.viewportIndex = 0;
  // The viewport's engine camera, the test's own: what reaches it shows the
  // camera update (playing) and the push to the render camera (paused).
  iCamera engine;
  cam.iCam = &engine;
  // Marks the engine camera as one the viewport's camera does not own. Both fields are set back
  // below, before the local camera goes out of scope.
  cam.isExternalICam = true;
  cam.fov = 50.0f;
  zGameStateSwitch(eState_Game_Playing);
  cam.mat.pos = {1.0f, 2.0f, 3.0f};
  zFrameTraceStart();
  zGameLoopBody();
  const std::vector<std::string> playing = TraceNames();
  EXPECT_FLOAT_EQ(engine.frame.pos.y, 2.0f) << "the camera update";
  EXPECT_FLOAT_EQ(engine.fov, 50.0f);
  zGameStateSwitch(eState_Pause_Pause);
  // A new position for the paused frame, so that the old 2 in the engine camera cannot pass for a
  // push.
  cam.mat.pos = {4.0f, 5.0f, 6.0f};
  // Wiped on purpose: the 50 found afterwards must have been written again by the paused frame.
  engine.fov = 0.0f;
  zFrameTraceStart();
  zGameLoopBody();
  const std::vector<std::string> paused = TraceNames();
  zFrameTraceStop();
  EXPECT_FLOAT_EQ(engine.frame.pos.y, 5.0f) << "the paused frame pushes the matrix";
  EXPECT_FLOAT_EQ(engine.fov, 50.0f) << "and the field of view, whatever the engine camera had";
  cam.iCam = nullptr;
  cam.isExternalICam = false;
  const auto has = [](const std::vector<std::string>& t, const char* s) {
    return std::find(t.begin(), t.end(), s) != t.end();
  };
  // Each step is looked for in both traces. Its presence while playing proves that the name is
  // right, so its absence while paused means something.
  for (const char* step : {"PlayersUpdate", "CombatUpdate", "ViewportsUpdate", "EffectsUpdate"}) {
    EXPECT_TRUE(has(playing, step)) << step;
    EXPECT_FALSE(has(paused, step)) << step;
  }
  for (const char* step : {"ViewportPausedCamera", "EffectsUpdatePaused"}) EXPECT_TRUE(has(paused, step)) << step;
  for (const char* step : {"ModulesPostPlayer", "UIMgrRender", "UpdateMode"}) EXPECT_TRUE(has(paused, step)) << step;
  // Two frames ran but only the playing one updated the player. The text reads player 0, step of
  // one sixtieth.
  EXPECT_EQ(frame.Count("PlayerUpdate 0 1"), 1);
  // The rumble manager updates the player's pad in both frames (without an
  // effect, it stops the motor each time).
  EXPECT_EQ(framePlayers.input.stops, 2);
}

// A playing frame updates each active player once with the frame's step;
// one hidden or switched off is left alone.
TEST_F(GameLoopTest, PlayingFramesUpdateTheActivePlayers) {
  Globals::dt = 1.0f / 60;
  framePlayers.SetCount(2);
  // Hiding and disabling are tried on different players, one in each frame, so every frame has
  // exactly one player left to update.
  framePlayers.players[1].hidden = true;
  zGameStateSwitch(eState_Game_Playing);
  zGameLoopBody();
  EXPECT_EQ(frame.Starting("PlayerUpdate"), std::vector<std::string>{"PlayerUpdate 0 1"});
  framePlayers.players[1].hidden = false;
  xBaseDisable(&framePlayers.players[0]);
  // The first frame's entries would otherwise be found again in the second check.
  frame.calls.clear();
  zGameLoopBody();
  EXPECT_EQ(frame.Starting("PlayerUpdate"), std::vector<std::string>{"PlayerUpdate 1 1"});
}

TEST_F(GameLoopTest, LoadPhaseReachesTheSceneAfterTheDelay) {
  zGameLoopSceneStart();
  zGameStateSwitch(eState_Game_Playing);
  Globals::dt = 1.0f / 60;
  // The first ten frames stay in the loading phase and the eleventh leaves it. The frame count,
  // which includes the loading frames, is then 11.
  for (int i = 0; i < 10; ++i) zGameLoopBody();
  EXPECT_EQ(zGameGetOstrich(), eGameOstrich_Loading);
  zGameLoopBody();
  EXPECT_EQ(zGameGetOstrich(), eGameOstrich_InScene);
  EXPECT_EQ(gSceneFrameCount, 11u);
}

TEST_F(GameLoopTest, ShutdownWaitsForTheSoundAndForcesExit) {
  System::gSysForceExit = false;
  System::gSoundReadyToExit = false;
  // The first call already asks the system to exit but answers false, since the sound is not
  // ready. The caller has to ask again until it gets true.
  EXPECT_FALSE(ShutdownCB());
  EXPECT_TRUE(System::gSysForceExit);
  System::gSoundReadyToExit = true;
  EXPECT_TRUE(ShutdownCB());
  // Both flags are global, and a forced exit left on would reach the tests that follow.
  System::gSysForceExit = false;
  System::gSoundReadyToExit = false;
}

// One headless run of frames on the fixed step: the trace and the state
// the frame's random draws reach.
struct RunRecord {
  std::vector<std::string> trace;
  // Two values for each frame, the offset and then the period, so 300 frames give 600 entries.
  std::vector<float> bobbing;
  // Compares both lists member by member. The floats must match exactly, without tolerance, since
  // equal runs do equal arithmetic.
  bool operator==(const RunRecord&) const = default;
};

class RepeatedRunTest : public GameLoopTest {
 public:
  // Sets everything a run depends on before the first frame: state, loop, random seed, step and
  // the camera bobbing that draws random numbers. Anything left out would carry over from one run
  // into the next and make them differ.
  RunRecord Run(int frames, u32 seed = 1234) {
    zGameStateReset();
    zGameLoopReset();
    xrand_Seed(seed);
    Globals::dt = 1.0f / 60;
    globals.cameraBobbingOn = true;
    globals.cameraBobbingPivotScale = 1.0f;
    // The bobbing time goes on from frame to frame, so each run must start it at zero.
    globals.cameraBobbingTime = 0.0f;
    zGameStateSwitch(eState_Game_Playing);
    RunRecord r;
    zFrameTraceStart();
    for (int i = 0; i < frames; ++i) {
      zGameLoopBody();
      r.bobbing.push_back(globals.cameraBobingDeltaPosition);
      r.bobbing.push_back(globals.cameraBobbingPeriod);
    }
    zFrameTraceStop();
    r.trace = TraceNames();
    return r;
  }
};

TEST_F(RepeatedRunTest, TwoRunsOfTheSameFramesGiveTheSameTrace) {
  // The scene and its object are made once and shared by all the runs, so Run has to bring back
  // the rest.
  StartScene({ProbeHandle(0x600)});
  AddObject(Util::RTTID_SoundFX);
  LogUpdates(Util::RTTID_SoundFX);
  const RunRecord first = Run(300);
  const RunRecord second = Run(300);
  // More than 6000 steps, or 20 a frame, are demanded first, since two empty traces would also be
  // equal.
  ASSERT_GT(first.trace.size(), 300u * 20);
  EXPECT_EQ(first.trace, second.trace);
  EXPECT_EQ(first.bobbing, second.bobbing);
  // A different seed draws a different cycle: the comparison sees the draws.
  EXPECT_NE(first.bobbing, Run(300, 99).bobbing);
}

}  // namespace
