// The game frame: one call of zGameLoopBody per engine step in gameplay.
#include "Core/Wii/iSystem.h"
#include "Core/x/xLight.h"
#include "Core/x/xMath3.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xTRC.h"
#include "Engine/System/Globals.h"
#include "Engine/System/Time.h"
#include "Core/x/xTRC.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/ztextbox.h"
#include "Game/App/zMain.h"
#include "Game/App/zModuleMgr.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zEffectsFrame.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/World/zDirection.h"
#include "Platform/OS/RunOutcome.h"

float sTimeElapsed = 0.0f;
float gRealTimeElapsed = 0.0f;
float sTimeCurrent = 0.0f;
float t0 = 0.0f, t1 = 0.0f;
u32 gFrameCount = 0;
u32 gSceneFrameCount = 0;
u64 sPlayerMarkerStartID[4] = {};
int sPlayerMarkerStartTotal = 0;
bool saveBeforeShutdown = false;

using namespace Vuva;

namespace {

bool shutdownSaveTried = false;  // the shutdown saved unsaved work once
constexpr float kMinStep = 1e-5f;
constexpr float kMaxStep = 0.1f;
constexpr int kGamePorts = 4;
constexpr int kMaxLocalPlayers = 4;
constexpr int kMarkers = 4;

bool attractStarted = false;
float sAttractMode_timer = 0.0f;

// Without a TRC module these two answer false, so nothing waits for a save.
bool SaveSystemBusy() { return TRC::trcModule && TRC::trcModule->saveLoad.IsSaveSystemBusy(); }
bool SaveInProgress() { return TRC::trcModule && TRC::trcModule->saveLoad.IsSaving(); }

// Derives the frame's step time in a fixed order: measure, clamp, replace after a movie, then
// scale. The scaling follows the clamp, so slow motion may fall below kMinStep and a fast
// cinematic may exceed kMaxStep.
float StepTime() {
  sTimeCurrent = System::GetStartupTime().GetSeconds();
  float dt = Globals::ReadDT();
  gRealTimeElapsed = dt;
  // A stall of 0.5 s advances the game by 0.1 s, and a zero reading still gives a step above zero.
  // gRealTimeElapsed keeps the measured value.
  if (dt < kMinStep) dt = kMinStep;
  if (dt > kMaxStep) dt = kMaxStep;
  // The first frame after a movie would measure the movie's length, so it gets one sixtieth of a
  // second instead. The flag is cleared to affect a single frame.
  if (globals.fmvJustFinished) {
    globals.fmvJustFinished = false;
    dt = 1.0f / 60.0f;
  }
  if (zCinematic* c = globals.runningCinematic) dt *= c->gameTimeMultiplier;
  // Each slowdown level halves the step: at level 2, 1/60 s is divided by 4 and becomes 1/240 s.
  if (globals.slowdown != 0 && !zGameIsPaused()) dt /= static_cast<float>(1u << globals.slowdown);
  return dt;
}

bool PadHasInput(zPlayerInput* pad) {
  using namespace zPlayerInputNS;
  if (pad->On(MISCACTION_ALL, true, true)) return true;
  for (int stick = 0; stick < 2; ++stick) {
    const xVec2 s = pad->GetStickOffset(stick, PADTYPE_GAME);
    if (s.x != 0.0f || s.y != 0.0f) return true;
  }
  return false;
}

// Counts down while no active pad gives input, and leaves gameplay when the time runs out. With a
// setting of 60, input at any moment puts the timer back to 60, and the exit comes once it falls
// below zero. A setting of 0 turns this off.
void AttractReset(float dt) {
  const float setting = globals.settings.AttractModeDuringGameplay;
  if (setting == 0.0f) return;
  zFrameMark(eFrameStep_AttractReset);
  if (!attractStarted) {
    attractStarted = true;
    sAttractMode_timer = setting;
  }
  // The timer stands still while the letterbox is up, so watching a cutscene does not count as
  // idling.
  if (!screenLetterBoxActive) sAttractMode_timer -= dt;
  for (int port = 0; port < kGamePorts; ++port) {
    if (xTRCPadGetStatePort(port) != TRC_PadActive) continue;
    zPlayerInput* pad = zPlayerInputNS::padManager.GetPadAtGamePort(static_cast<u32>(port));
    if (pad && PadHasInput(pad)) sAttractMode_timer = setting;
  }
  if (sAttractMode_timer >= 0.0f) return;
  // Puts the ports back as if nobody had joined: an active pad becomes merely inserted, and a
  // missing one becomes unknown with its pad state cleared.
  for (int port = 0; port < kGamePorts; ++port) {
    const _tagTRCState state = xTRCPadGetStatePort(port);
    if (state == TRC_PadActive) {
      xTRCPadSetStatePadPort(port, TRC_PadInserted);
    } else if (state == TRC_PadMissing) {
      xTRCPadSetStatePadPort(port, TRC_Unknown);
      xTRCPadSetPadStatePort(port, static_cast<_tagTRCPadState>(0));
    }
    // The port state is read afresh, because the branch above may just have changed it to
    // TRC_PadInserted.
    if (xTRCPadGetPadStatePort(port) == 2 && xTRCPadGetStatePort(port) == TRC_PadInserted)
      xTRCPadSetPadStatePort(port, static_cast<_tagTRCPadState>(1));
  }
  xTRCReset();
  globals.firstStartPressed = false;
  if (globals.sceneCur) globals.sceneCur->pendingPortal.Clear();
  pause_type = 4;
  zGameStateSwitchEvent(eState_Game_Exit);
  // Refilled so that the exit is not requested again on the next frame.
  sAttractMode_timer = setting;
}

// A game that is not networked updates at most four players, even if the container holds more.
int PlayerCount() {
  int n = zPlayerCount();
  if (n > kMaxLocalPlayers && !zNetwork::IsNetworkedGame()) n = kMaxLocalPlayers;
  return n;
}

void UpdatePlayers(float dt) {
  zFrameMark(eFrameStep_PlayersUpdate);
  for (int i = 0, n = PlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    // Inactive players are skipped here, but UpdateRumble below does not ask whether a player is
    // active.
    if (p && p->IsActive()) zPlayerUpdate(p, globals.sceneCur, dt);
  }
  zFrameMark(eFrameStep_SubtitlesUpdate);
  xSubTitlesUpdate(dt);
}

void UpdateRumble(float dt) {
  zFrameMark(eFrameStep_RumbleUpdate);
  for (int i = 0, n = PlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    zPlayerInput* input = p ? p->playerInput : nullptr;
    if (!input || input->IsPadDisabled()) continue;
    // Runs in paused frames too, and tells the rumble manager about the pause through the last
    // argument.
    xRumble::Manager::Get().Update(input, p->GetPosition(), dt, gGameMode == eGameMode_Pause);
  }
}

// A portal into the scene that is already loaded.
void SameScenePortal(zScene* scene) {
  // Without direction markers the scene is reset. With them the players are moved instead, marker
  // i taking player i, up to the smaller count: three markers and one player move one player.
  if (sPlayerMarkerStartTotal == 0) {
    scene->pendingPortal.Clear();
    zSceneReset(false);
  } else {
    const int players = zPlayerCount();
    const int n = sPlayerMarkerStartTotal < players ? sPlayerMarkerStartTotal : players;
    for (int i = 0; i < n; ++i) {
      xBase* marker = zSceneFindObject(sPlayerMarkerStartID[i]);
      zNetPlayer* p = zPlayerAt(i);
      xVec3 pos;
      float yaw = 0.0f;
      // A player stays in place when the marker is not found or gives no place.
      if (marker && p && zDirectionGetPlace(marker, pos, yaw)) zPlayerPlace(p, pos, yaw);
    }
    // The markers serve one arrival, so they are cleared before the next portal.
    for (u64& id : sPlayerMarkerStartID) id = 0;
    sPlayerMarkerStartTotal = 0;
  }
  zSceneStoreCheckPoint(0);
  zGameStateSwitch(eState_Game_Playing);
  zSceneMark(eSceneStep_PlayersResetStats);
  zGamePlayersResetStats();
}

}  // namespace

// Acts on the state within game mode and answers 0 in other modes. A 1 means the next scene has
// been named and the markers noted, so the caller must leave this one.
int zGameUpdateMode() {
  if (gGameMode != eGameMode_Game) return 0;
  const bool busy = SaveSystemBusy();
  const bool movie = globals.fmvPlaying;
  zScene* scene = globals.sceneCur;
  switch (gGameState) {
    case eState_Game_Playing:
      iTimeGameAdvance(sTimeElapsed);
      return 0;
    case eState_Game_SceneSwitch: {
      // The state is left unchanged, so the switch is tried again each frame until the save or the
      // movie is over.
      if (busy || movie || !scene) return 0;
      const u32 id = scene->pendingPortal.GetSceneID();
      // A portal to the scene already loaded normally takes the short way below. The three flags
      // force a real reload, and are cleared so that they do so once.
      if (id != scene->sceneID || g_qebhopReloadQEB || g_qebhopForcePortal || globals.forceSceneReload) {
        globals.forceSceneReload = false;
        g_qebhopReloadQEB = false;
        g_qebhopForcePortal = false;
        for (u64& m : sPlayerMarkerStartID) m = 0;
        const int n = scene->pendingPortal.GetDirectionIDCount();
        // The count is held within the array: -1 becomes 0, and 6 becomes 4.
        sPlayerMarkerStartTotal = n < 0 ? 0 : (n > kMarkers ? kMarkers : n);
        // Copied into statics because the portal belongs to the scene being left, while the ids
        // are needed after arrival.
        for (int i = 0; i < sPlayerMarkerStartTotal; ++i) sPlayerMarkerStartID[i] = scene->pendingPortal.GetDirectionID(i);
        zMainSetNextScene(id, scene->pendingPortal.GetScenePath());
        return 1;
      }
      SameScenePortal(scene);
      return 0;
    }
    case eState_Game_Exit:
      sGameOverTimer = 0.0f;
      return 0;
    default:
      return 0;
  }
}

// Runs a frame in dependency order: step time, input, scene, players, effects, game mode, then the
// interface. The step time is also left in sTimeElapsed and globals.update_dt for code that takes
// no argument. A scene switch found on the way does not cut the frame short; it is reported at the
// end.
int zGameLoopBody() {
  // The request stays pending until the save system is free and no movie plays.
  if (globals.needAutoSave && !SaveSystemBusy() && !globals.fmvPlaying) {
    zFrameMark(eFrameStep_AutoSave);
    zSceneSaveGameIfPossible();
    globals.needAutoSave = false;
  }

  zFrameMark(eFrameStep_StepTime);
  const float dt = sTimeElapsed = StepTime();

  // t0 takes the previous frame's time before t1 is renewed, so t1 - t0 is the unclamped time
  // between two frames.
  t0 = t1;
  t1 = System::GetStartupTime().GetSeconds();
  zFrameMark(eFrameStep_PadsUpdate);
  // The pads are read before the port states are updated and before AttractReset, which looks at
  // both.
  zPlayerInputUpdate();
  zFrameMark(eFrameStep_TRCPadsUpdate);
  for (int slot = 0; slot < kTRCPadSlots; ++slot) xTRCUpdate(slot);

  AttractReset(dt);

  globals.update_dt = dt;
  // Read once, so a pause that begins during the scene update leaves the rest of this frame
  // running as unpaused.
  const int paused = zGameIsPaused();
  zFrameMark(eFrameStep_SceneUpdate);
  zSceneUpdate(dt);

  // Read after the scene update, so a cinematic that starts or ends there counts in this frame. A
  // running cinematic can keep players, combat and effects going through a pause, each by its own
  // question.
  const bool cinematic = globals.runningCinematic != nullptr;
  if (!paused || (cinematic && globals.runningCinematic->PlayersGetUpdated())) UpdatePlayers(dt);

  zFrameMark(eFrameStep_ModulesPostPlayer);
  zModule::Mgr_PostPlayerTimestep(dt, paused);

  if (!paused || (cinematic && globals.runningCinematic->HavokWorldGetsUpdated())) {
    zFrameMark(eFrameStep_CombatUpdate);
    zCombatSystemUpdate(dt);
  }
  UpdateRumble(dt);

  if (!paused) {
    zFrameMark(eFrameStep_ViewportsUpdate);
    zViewportUpdate(dt);
  } else {
    zFrameMark(eFrameStep_ViewportPausedCamera);
    zViewportGetCamera(0)->RefreshRawCamera(true);
  }

  if (!paused || (cinematic && globals.runningCinematic->FXGetUpdated())) {
    zFrameMark(eFrameStep_EffectsUpdate);
    zEffectsFrameUpdate(dt, false);
  } else {
    zFrameMark(eFrameStep_EffectsUpdatePaused);
    // The effects still get their call while paused, but with no time passing.
    zEffectsFrameUpdate(0.0f, true);
  }

  zFrameMark(eFrameStep_SceneIcons);
  zSceneUpdateIcons(dt);
  zFrameMark(eFrameStep_FontPrintTopText);
  xTopTextSettings topText;
  topText.flashWIP = globals.FlashWIP;
  topText.watermark = globals.watermark;
  topText.watermarkAlpha = globals.watermarkAlpha;
  topText.watermarkSize = globals.watermarkSize;
  xFontPrintTopText(topText, dt);

  zFrameMark(eFrameStep_UpdateMode);
  const int r = zGameUpdateMode();
  ++gFrameCount;
  ++gSceneFrameCount;
  // zGameLoopSceneStart sets the delay to 10, so ten frames count it down and the eleventh
  // switches to eGameOstrich_InScene. Later frames set the same state again.
  if (ostrich_delay > 0)
    --ostrich_delay;
  else
    zGameSetOstrich(eGameOstrich_InScene);

  zFrameMark(eFrameStep_UIMgrRender);
  zUIMgrRender();
  ztextbox::render_all();
  // The pause is asked for again here, because the frame may have ended it. An exit requested
  // during a pause waits until then.
  if (!zGameIsPaused() && gExitAfterPause) {
    zFrameMark(eFrameStep_ExitAfterPause);
    zGameStateSwitchEvent(eState_Game_Exit);
    gExitAfterPause = false;
  }

  // Checked before r, so leaving for the front end wins over a portal. An accepted portal leaves
  // the state at eState_Game_SceneSwitch, and so reaches the line below and answers 1.
  if (gGameMode == eGameMode_Game && gGameState != eState_Game_Playing && gGameState != eState_Game_SceneSwitch)
    return 2;
  return r != 0 ? 1 : 0;
}

// Asked repeatedly until it answers true. It first starts the save that is owed, if saving is
// enabled, and then holds the program until that save and the sound system are finished.
bool ShutdownCB() {
  System::gSysForceExit = true;
  // A finished workout session that no save holds yet is saved before the
  // console leaves, whatever pressed the power button (it was lost), and so
  // is one that finishes while the console waits to leave (it was lost too).
  if (!saveBeforeShutdown && !shutdownSaveTried)
    saveBeforeShutdown = Platform::RunOutcome::Noted(Platform::RunOutcome::kSessionNotSaved);
  if (saveBeforeShutdown && TRC::trcModule && TRC::trcModule->saveLoad.saveEnabled) {
    // Another save operation is still running, so the request is kept and tried on the next call.
    if (SaveSystemBusy()) return false;
    if (!SaveInProgress() && zGame_AnAutoSaveSlotIsSet()) {
      TRC::trcModule->saveLoad.ForceNextSave();
      // Between scenes (a scene left, the next one not set up yet, or the
      // loading screen up) the serial buffer holds what the last scene
      // stored: a scene still being built holds none of the player's state.
      if (gVQLoadingScreen.IsActive() || !zSceneIsSetUp())
        zSaveCurrentSerialBufferToFile(0);
      else
        zSceneSaveGameIfPossible();
    }
    // Dropped whether or not a slot was set, so a player without a save slot cannot hold up the
    // shutdown. shutdownSaveTried stops the session note from raising the request again.
    saveBeforeShutdown = false;
    shutdownSaveTried = true;
  }
  // The save data is advanced before the question below, so a save that ends in this update no
  // longer delays the exit.
  TRC::g_saveData.Update(0.0f);
  return !SaveInProgress() && System::gSoundReadyToExit;
}

// --- The game's own parts of the scene's steps --------------------------------------------------------

namespace {

// Calls fn on each of the scene's players.
template <class Fn>
void ForEachPlayer(Fn&& fn) {
  for (int i = 0, n = zPlayerCount(); i < n; ++i)
    if (zNetPlayer* p = zPlayerAt(i)) fn(p);
}

}  // namespace

void zGameLoopSceneStart() {
  ostrich_delay = 10;
  gSceneFrameCount = 0;
}

void zGamePlayersResetStats() {
  ForEachPlayer([](zNetPlayer* p) { p->ResetStats(); });
}

void zGameRegisterSteps() {
  // The hook is filed by type id, so the cast checks the object's real class and passes over one
  // that is not an xLightEnt.
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_light, [](xBase* o, World::EntityHandleBase*) {
    if (auto* light = dynamic_cast<xLightEnt*>(o)) light->Setup();
  });
  xBSPSetTypeVisibility(Util::RTTID_light, xLightBSPVisibility);
}

void zGameLoopReset() {
  sTimeElapsed = gRealTimeElapsed = sTimeCurrent = t0 = t1 = 0.0f;
  gFrameCount = gSceneFrameCount = 0;
  for (u64& id : sPlayerMarkerStartID) id = 0;
  sPlayerMarkerStartTotal = 0;
  saveBeforeShutdown = false;
  shutdownSaveTried = false;
  attractStarted = false;
  sAttractMode_timer = 0.0f;
}
