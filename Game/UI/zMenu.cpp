/*
 * Runs the front-end menu as a scene of its own, from loading through set-up and a per-frame loop
 * to the exit. zMenuInitLoad and zMenuSetup return false while work remains and are called again,
 * with their progress kept in the statics below. zMenuLoop does one frame per call and returns 0
 * until the game mode becomes Game, when it returns the next scene's id. zMenuExit then undoes
 * what set-up did to the players and to rendering.
 */
#include "Game/UI/zMenu.h"

#include "Core/Wii/iSystem.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xModel.h"
#include "Core/x/xTRC.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xUpdateCull.h"
#include "Core/x/xstransvc.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/System/Time.h"
#include "Core/x/xTRC.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/World/Entity.h"
#include "Game/App/zFrameHooks.h"
#include "Game/UI/zUIMgr.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xRumble.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIText.h"
#include "Game/UI/zVQLoadingScreen.h"

namespace {

s32 sInMenu = 0;
u32 sFirstBoot = 1;
float time_last = 0.0f, time_current = 0.0f, time_elapsed = 0.01f;
u32 nextSceneID = 0;
s32 sOstrichDelay = 10;
bool setupFirstRun = true;
bool loopFirstRun = true;
bool dontClearScreenFirstTime = true;
bool loadStarted = false;
int preloadState = 0;  // 0 not started, 1 stepping, 2 waiting until done

constexpr u32 kControlOff = 0xDE7BABDE;
constexpr u32 kPlayerMenuControl = 0x10;
constexpr u16 kLanguageKorean = 18;
constexpr u8 kKoreanSaveTextSize = 21;
constexpr int kPorts = 4;
constexpr int kPadMissingDuringGameplay = 2;

float Now() { return System::GetStartupTime().GetSeconds(); }

bool SaveSystemBusy() { return TRC::trcModule && TRC::trcModule->saveLoad.IsSaveSystemBusy(); }

template <class Fn>
void ForEachPlayer(Fn&& fn) {
  // The count is read once before the loop, and slots without a player are skipped.
  for (int i = 0, n = zPlayerCount(); i < n; ++i)
    if (zNetPlayer* p = zPlayerAt(i)) fn(p);
}

void PlayMenuPose(zNetPlayer* p) {
  World::xJQModel* model = p->jqModel.data;
  xAnimPlay* anim = model ? model->Anim : nullptr;
  // A player whose model has no animation, or whose table lacks the state, keeps its present pose.
  if (!anim || !anim->Table || !anim->Single) return;
  if (xAnimState* s = xAnimTableGetStateByName(anim->Table, "Menu01")) xAnimPlaySetState(anim->Single, s, 0.0f);
}

// Korean needs a larger font for the save prompt's text.
void EnlargeKoreanSaveText() {
  if (!IsSubSetOfLanguage(xSTGetLocalizationEnum(), kLanguageKorean)) return;
  auto* text = static_cast<Vuva::UI_Text*>(const_cast<void*>(xUIDMgrFindAsset(xStrHash("UI CREATESAVE TEXT"), nullptr)));
  // The size test makes the change happen once: the asset itself is edited from 16 to 21, so a
  // later set-up finds 21 and leaves it alone.
  if (!text || text->t.fontSizeW != 16) return;
  text->t.fontSizeW = text->t.fontSizeH = text->t.fontSpacingX = text->t.fontSpacingY = kKoreanSaveTextSize;
}

}  // namespace

s32 zFrontEndMenuRunning() { return sInMenu; }
u32 zMenuIsFirstBoot() { return sFirstBoot; }
float zMenuLastTime() { return time_last; }
float zMenuElapsed() { return time_elapsed; }

bool zMenuInitLoad(unsigned mode, const char* path) {
  // Only the first call of a load marks the menu as running. The flag is cleared on success so
  // that the next load marks it again.
  if (!loadStarted) {
    sInMenu = 1;
    loadStarted = true;
  }
  if (!zGameInit(mode, path)) return false;
  loadStarted = false;
  return true;
}

bool zMenuSetup() {
  // Entered on the first call of each set-up; the flag is raised again at the end, so a call after
  // a successful one starts over.
  if (setupFirstRun) {
    setupFirstRun = false;
    zSceneMark(eSceneStep_SoundAssetFix);
    zSoundAsset_Fix();
    zSceneMark(eSceneStep_SoundPreloadStart);
    zSoundAsset_Preload_Start();
    preloadState = 1;
  }
  // Stepping stops once it reports true, and from then on only the done test is repeated. Both can
  // pass within one call.
  if (preloadState == 1) {
    if (!zSoundAsset_Preload_Step()) return false;
    preloadState = 2;
  }
  if (!zSoundAsset_IsPreloadDone()) return false;
  preloadState = 0;

  gVQLoadingScreen.Stop();
  zUISetPauseType(Vuva::PAUSE_MAINMENU);
  zSceneSetup();
  // Skipped in the program's first set-up. In later ones rendering goes off here and stays off
  // until something turns it on, at the latest zMenuExit.
  if (!dontClearScreenFirstTime) Graphics::SceneGraph::ToggleRendering(false);
  dontClearScreenFirstTime = false;
  gVQLoadingScreen.Cleanup();
  ForEachPlayer([](zNetPlayer* p) {
    PlayMenuPose(p);
    zEntEvent(p, eEvent_Invisible);
  });
  zViewportReset();
  Scaleform::SFWrap_LoadTextures();
  zEntEventAll(nullptr, 0, kMenuSetupEvent0, nullptr);
  zEntEventAll(nullptr, 0, kMenuSetupEvent1, nullptr);
  if (globals.updateMgr) xUpdateCull_Update(globals.updateMgr, 100);
  ForEachPlayer([](zNetPlayer* p) {
    zEntEvent(p, kControlOff);
    p->zPlayerFlags |= kPlayerMenuControl;
  });
  EnlargeKoreanSaveText();
  GlobalGetSoundModule().SoundCategorySetMute("master", false);
  // The programme manager's session type is left as the workout set it: the
  // results movie of the menu asks for the session just played after this
  // return, and a programme day's result is stored only while the type still
  // says so.
  setupFirstRun = true;
  return true;
}

void zMenuInitSetMode() {
  if (globals.sceneCur) zViewportSceneEnter(*globals.sceneCur);
  zGameStateSwitch(Vuva::eState_Title_Start);
}

u32 zMenuLoop(int, const char*& nextScenePath) {
  nextScenePath = nullptr;
  // The request stays set while a save is running or a fullscreen movie is up, so it is tried
  // again each frame until the way is clear.
  if (globals.needAutoSave && !SaveSystemBusy() && !Graphics::Movie::HasFullscreen(true)) {
    zSceneSaveGameIfPossible();
    globals.needAutoSave = false;
  }
  if (loopFirstRun) {
    loopFirstRun = false;
    // Placing the last time one vblank back gives the first frame a normal step instead of all the
    // time since the menu last ran.
    time_last = Now() - SECS_PER_VBLANK;
    nextSceneID = 0;
    sOstrichDelay = 10;
  }
  time_current = Now();
  time_elapsed = time_current - time_last;
  // Guards against a clock that went backwards. A long frame is not clamped, so a two-second stall
  // passes on as 2.0.
  if (time_elapsed < 0.0f) time_elapsed = SECS_PER_VBLANK;
  if (zGameModeGet() == eGameMode_Title) {
    if (zGameStateGet() == Vuva::eState_Title_Attract && !globals.firstStartPressed) {
      sFirstBoot = 0;
      zGameStateSwitch(Vuva::eState_Title_Start);
    }
    zViewportUpdate(time_elapsed);
  }
  time_last = time_current;

  zPlayerInputUpdate();
  zFrameMark(eFrameStep_TRCPadsUpdate);
  for (int slot = 0; slot < kTRCPadSlots; ++slot) xTRCUpdate(slot);

  // Read before the scene update, so a pause that begins during the update still lets the
  // viewports move for this frame.
  const int paused = zGameIsPaused();
  zSceneUpdate(time_elapsed);

  ForEachPlayer([&](zNetPlayer* p) {
    zPlayerInput* input = p->playerInput;
    if (!input || p->IsAI()) return;
    xRumble::Manager::Get().Update(input, p->GetPosition(), time_elapsed, zGameModeGet() == eGameMode_Pause);
  });
  // A pad that went missing during gameplay loses its rumble.
  int missingPort = -1;
  for (int port = 0; port < kPorts; ++port) {
    if (xTRCPadGetPadStatePort(port) != kPadMissingDuringGameplay) continue;
    xRumble::Manager::Get().ClearRumbling(static_cast<u32>(port));
    // Rumble is cleared on each missing port, but the message names only the lowest: with ports 1
    // and 3 gone, it is shown for port 1.
    if (missingPort < 0) missingPort = port;
  }

  if (!paused) zViewportUpdate(time_elapsed);
  zFrameMark(eFrameStep_UIMgrRender);
  zUIMgrRender();

  // ... pauses the game and asks for the controller back.
  if (missingPort >= 0) {
    zGamePauseIfPossible(Vuva::eState_Pause_Pause);
    xTRCPadDisplayMessage(missingPort, 1);
  }

  nextSceneID = globals.sceneStartID;
  zScene* scene = globals.sceneCur;
  // The portal has to wait for a running save, and is looked at again next frame. Until it is
  // taken, the next scene is the start scene and the path stays null.
  if (scene && scene->pendingPortal.IsPending() && !SaveSystemBusy()) {
    sFirstBoot = 0;
    zGameStateSwitch(Vuva::eState_Game_FirstTime);
    nextSceneID = scene->pendingPortal.GetSceneID();
    nextScenePath = scene->pendingPortal.GetScenePath();
  }

  ++gFrameCount;
  // The first ten frames only count down from 10 to 0; from the eleventh on, the call is made
  // every frame.
  if (sOstrichDelay > 0)
    --sOstrichDelay;
  else
    zGameSetOstrich(eGameOstrich_InScene);

  // Raising loopFirstRun makes the next visit to the menu restart its clock and its countdown.
  if (zGameModeGet() == eGameMode_Game) {
    loopFirstRun = true;
    return nextSceneID;
  }
  return 0;
}

void zMenuExit() {
  ForEachPlayer([](zNetPlayer* p) { zEntEvent(p, eEvent_Visible); });
  zSceneMark(eSceneStep_RumbleReset);
  xRumble::Manager::Get().Reset();
  zViewportSceneExit();
  Graphics::SceneGraph::ToggleRendering(true);
  zSceneExit(0);
  // Cleared last, so zFrontEndMenuRunning still reports the menu while the scene is being taken
  // down.
  sInMenu = 0;
}

void zMenuPause(bool paused) {
  // Leaves the paused time out of the next step: after 30 seconds away, the loop measures from one
  // vblank before the resume.
  if (!paused) time_last = Now() - SECS_PER_VBLANK;
}

// Puts back only this file's statics; the globals, the scene and any sound preload under way are
// left as they are.
void zMenuResetForTests() {
  sInMenu = 0;
  sFirstBoot = 1;
  time_last = time_current = 0.0f;
  time_elapsed = 0.01f;
  nextSceneID = 0;
  sOstrichDelay = 10;
  setupFirstRun = loopFirstRun = dontClearScreenFirstTime = true;
  loadStarted = false;
  preloadState = 0;
}
