/*
 * Keeps the current mode, state and load phase in globals and moves the game between them.
 * zGameStateSwitch derives the mode from the requested state, runs a hook when play turns into
 * pause or back, then stores the state and notifies the dispatchers. zGameStateSwitchEvent wraps
 * that with play-time accounting and the exit to the menu, while zGamePauseIfPossible reaches it
 * through zGamePause after its own checks. The pause queries combine the same globals with
 * cinematic, session and controller state.
 */
#include "Game/App/zGameState.h"

#include "Core/x/xEvent.h"
#include "Core/x/xTRC.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zEnt.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xRumble.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Platform/OS/OS.h"

// This start value matches no real mode although the start state, Dead, maps to Game. The first
// switch to a game state therefore changes the mode, but runs neither hook because the old mode is
// neither Game nor Pause.
eGameMode gGameMode = eGameMode_Count;
Vuva::eGameStateCombined gGameState = Vuva::eState_Game_Dead;
_GameOstrich gGameOstrich = eGameOstrich_Loading;
int ostrich_delay = 0;
bool gExitAfterPause = false;
int pause_type = 0;
float sGameOverTimer = 0.0f;
bool screenLetterBoxActive = false;

using namespace Vuva;

namespace {

// The state event, forced, to every object of exactly the dispatcher type.
void TellDispatchers(eGameStateCombined s) {
  Vuva::EventAny param(4);
  param.SetS32(0, s);
  zEntEventAllOfType(nullptr, 0, kGameStateEvent, &param, Util::RTTID_Dispatcher, FE_YES);
}

}  // namespace

// Relies on the enumerators of each mode being contiguous: 3 (TRC) falls in 2 to 5 and gives
// Pause, while END_eState_ENUM, 11, gives eGameMode_Count.
eGameMode GameModeFromGameState(eGameStateCombined s) {
  if (s >= eState_Game_FirstTime && s <= eState_Game_Exit) return eGameMode_Game;
  if (s >= eState_Pause_Pause && s <= eState_Pause_Misc) return eGameMode_Pause;
  if (s == eState_Title_Start || s == eState_Title_Attract) return eGameMode_Title;
  return eGameMode_Count;
}

eGameStateCombined zGameStateGet() { return gGameState; }
eGameMode zGameModeGet() { return gGameMode; }
_GameOstrich zGameGetOstrich() { return gGameOstrich; }
void zGameSetOstrich(_GameOstrich o) { gGameOstrich = o; }

void zGameStateSwitch(eGameStateCombined s) {
  const eGameMode m = GameModeFromGameState(s);
  if (m != gGameMode) {
    // The hooks run before either global is updated, so code they call still reads the old mode
    // and state. Dispatchers are told last and see both new values.
    if (gGameMode == eGameMode_Game && m == eGameMode_Pause) TransitioningMode_GameToPause();
    if (gGameMode == eGameMode_Pause && m == eGameMode_Game) TransitioningMode_PauseToGame();
    gGameMode = m;
  }
  if (s != gGameState) {
    gGameState = s;
    TellDispatchers(s);
  }
}

void zGameStateSwitchEvent(eGameStateCombined s) {
  const eGameMode oldMode = gGameMode;
  const eGameStateCombined oldState = gGameState;
  zGameStateSwitch(s);
  if (s == oldState) return;
  if (s == eState_Game_Exit) {
    xSerialWipeMainBuffer(0);
    zPlayerResourcesSetNextScene(kMenuSceneID);
    return;
  }
  if (!globals.timingGame) return;
  const eGameMode m = GameModeFromGameState(s);
  // Play time is banked on pausing and the tick restarted on resuming, so paused time is left out.
  // With lastGameTick 1000, a pause at 1600 adds 600; resuming at 5000 sets the tick to 5000 and
  // the 3400 between is not counted.
  if (oldMode == eGameMode_Game && m == eGameMode_Pause)
    globals.gameTimer += static_cast<u64>(OSGetTime()) - globals.lastGameTick;
  else if (oldMode == eGameMode_Pause && m == eGameMode_Game)
    globals.lastGameTick = static_cast<u64>(OSGetTime());
}

void TransitioningMode_GameToPause() {
  GlobalGetSoundModule().SoundCategoryPauseUnpauseAllExceptUI(true);
  if (zCinematic* c = globals.runningCinematic) c->Pause();
}

void TransitioningMode_PauseToGame() {
  zServices::FitnessFrame().ShowTutorialIfWasShowing();
  GlobalGetSoundModule().SoundCategoryPauseUnpauseAllExceptUI(false);
  GlobalGetSoundModule().SetUnpauseFadeIn(2.0f, 1.0f);
  if (zCinematic* c = globals.runningCinematic) c->Unpause();
  // Must follow the unpausing above: with a portal pending, the master category is muted even
  // though play has resumed.
  if (globals.sceneCur && globals.sceneCur->pendingPortal.IsPending())
    GlobalGetSoundModule().SoundCategorySetMute("master", true);
}

int zGameIsPaused() {
  if (gGameMode == eGameMode_Pause || gGameMode == eGameMode_Title) return 1;
  if (gGameState == eState_Pause_TRC) return 1;
  if (zGameIsInPureCinematic()) return 1;
  if (!zServices::FitnessFrame().CustomSessionLoaded()) return 2;
  return 0;
}

bool zGameIsInPureCinematic() {
  return globals.runningCinematic && !globals.runningCinematic->AllObjectsGetUpdated();
}

int zGameOkToPause() {
  if (zGameIsPaused() || zNetPlayer::AllControlOff() || gVQLoadingScreen.IsActive()) return 0;
  // Checked ahead of the fade, pause movie and pauseEnabled tests, so a port in state 2 gives the
  // answer 2 even where those would give 0.
  for (int port = 0; port < 4; ++port)
    if (xTRCPadGetPadStatePort(port) == 2) return 2;
  if (zScaleform::IsPauseMoviePlaying() || !zSceneIsNotFading()) return 0;
  return UIMgr::pauseEnabled ? 1 : 0;
}

void zGamePause(eGameStateCombined s) {
  if (gGameMode == eGameMode_Pause) return;
  screenLetterBoxActive = false;
  zGameStateSwitch(s);
  xRumble::Manager::Get().StopRumbling();
}

// True means that the checks passed, not that the state changed: zGamePause does nothing when the
// mode is already Pause, so the earlier pause state stays.
bool zGamePauseIfPossible(eGameStateCombined s) {
  if (gGameOstrich != eGameOstrich_InScene) return false;
  if (zFrontEndMenuRunning()) return false;
  if (gGameState == eState_Game_SceneSwitch || gGameState == eState_Game_FirstTime) return false;
  if (pause_type != 2 && pause_type != 3) pause_type = 0;
  zGamePause(s);
  return true;
}

void zGameStateReset() {
  // Assigned directly rather than through zGameStateSwitch, so no hook runs and no dispatcher is
  // notified.
  gGameMode = eGameMode_Count;
  gGameState = eState_Game_Dead;
  gGameOstrich = eGameOstrich_Loading;
  ostrich_delay = 0;
  gExitAfterPause = false;
  pause_type = 0;
  sGameOverTimer = 0.0f;
  screenLetterBoxActive = false;
}
