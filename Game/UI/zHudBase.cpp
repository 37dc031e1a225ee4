/*
 * Shows, hides and drives the scene's HUD movies and opens the pause menu. The constructor makes
 * the object the current HUD in sHud, which the free functions in Hud go through; events arrive by
 * zHudBaseEventWrapper and reach HandleEvent, where a derived HUD may consume them first. Show
 * waits for the movies to load by setting deferShow, and Update then tries again. Hud::Update also
 * polls the players' pause buttons, with or without a HUD.
 */
#include "Game/UI/zHudBase.h"

#include "Core/x/xEvent.h"
#include "Core/x/xutil.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxValue.h"
#include "Game/Player/zPlayerContainer.h"

#include <cstdio>
#include <iterator>

zHudBase* zHudBase::sHud = nullptr;

namespace {

constexpr u32 kPauseAction = zPlayerInputNS::GAMEACTION_PAUSE;  // 10
constexpr size_t kClipPathSize = 64;

void ShowIconTracker() { zIconTracker::Get()->Show(); }
void HideIconTracker() { zIconTracker::Get()->Hide(); }

bool InMenuScene() { return globals.sceneCur && globals.sceneCur->sceneID == kMenuSceneID; }

// Indexed by eMovieClipType, so the order has to follow the enum; the assertion below checks the
// number of names, not their order. Entry 17 is empty: that type has no clip.
constexpr const char* kClipNames[] = {
    "Icon",         "DamageFx",        "Reticle",       "Scope",          "Lifebar",
    "Weapon",       "Grenade",         "Special",       "MultiplayerStats", "BossMeter0",
    "BossMeter1",   "VortexMeter",     "Energy",        "RepairMeter",    "AnalogWiggle",
    "InteractionHint", "PointFeedback", "",             "Timer",          "Medal",
    "Curtain",      "InventoryPickup", "GrenadeIndicator", "DamageIndicator", "WeaponWheel",
    "StaminaGlow",  "Screen",
};
static_assert(std::size(kClipNames) == Hud::eMovieClipType_MultiplayerStatsScreen + 1);

}  // namespace

zHudBase::zHudBase(World::EntityHandleBase* handle, u64 uid) : xJQEntity(handle) {
  id = uid;
  eventFunc = &Hud::zHudBaseEventWrapper;
  sHud = this;
}

zHudBase::~zHudBase() {
  // A newer HUD may already have taken sHud and must then stay the current one.
  if (sHud == this) sHud = nullptr;
}

namespace {
// Instance -1 of "Timer" gives "_root.Timer", instance 2 gives "_root.Timer2". A path is cut at 63
// characters, and out must have room for kClipPathSize bytes.
void WriteClipPath(const char* name, char* out, int instance) {
  if (instance < 0)
    std::snprintf(out, kClipPathSize, "_root.%s", name);
  else
    std::snprintf(out, kClipPathSize, "_root.%s%d", name, instance);
}
}  // namespace

bool zHudBase::GetMovieClipPath(Hud::eMovieClipType type, int /*player*/, char* out, int instance) {
  // Goes through the virtual name lookup, so a derived HUD can rename clips; BaseMovieClipPath
  // reads the table directly.
  WriteClipPath(GetMovieClipNameFromType(type), out, instance);
  return true;
}

namespace {
const char* ClipName(Hud::eMovieClipType type) {
  const int i = static_cast<int>(type);
  return i >= 0 && i < static_cast<int>(std::size(kClipNames)) ? kClipNames[i] : "";
}
}  // namespace

const char* zHudBase::GetMovieClipNameFromType(Hud::eMovieClipType type) { return ClipName(type); }

void zHudBase::HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) {
  if (DoHandleEvent(from, event, params)) return;
  using namespace Hud::Events;
  switch (event) {
    case Visible: SetAllVisible(); break;
    case Invisible: SetAllInvisible(); break;
    case SceneBegin:
    case ShowHUD: Show(); break;
    case SceneEnd:
    case HideHUD: Hide(); break;
    case SceneReset: doSceneReset(); break;
    case PadStatus: {
      // Without parameters the status reads as 0 and nothing is paused.
      const u32 status = params ? params->U32(0) : 0;
      if (status >= 2 && status <= 5) Hud::PauseGame(0, true, 0);
      break;
    }
    default: break;
  }
}

void zHudBase::Setup() {
  mShown = false;
  deferShow = false;
  doPreSetup();
}

void zHudBase::Update(float dt) {
  doPreUpdate(dt);
  // A deferred show is retried between the two hooks, so doPostUpdate already sees its result.
  if (deferShow) Show();
  doPostUpdate(dt);
}

void zHudBase::Show() {
  if (InMenuScene() || !mPlayers) return;
  if (!mShown) {
    deferShow = false;
    bool loaded = true;
    // One unloaded movie holds back the whole HUD; null entries do not.
    for (int i = 0; i < mNumPlayers; ++i)
      if (mPlayers[i] && !mPlayers[i]->IsLoaded()) loaded = false;
    if (!loaded) {
      deferShow = true;
    } else {
      Call("ShowHud", 0, nullptr, -1);
      ShowIconTracker();
      mShown = true;
    }
  }
  doShow(mShown);
}

void zHudBase::Hide() {
  if (!mShown) return;
  Call("HideHud", 0, nullptr, -1);
  HideIconTracker();
  mShown = false;
}

void zHudBase::SetAllVisible() { SetVisibility(true); }
void zHudBase::SetAllInvisible() { SetVisibility(false); }

// Separate from mShown: clearing a movie does not call HideHud, and Show and Hide go on working
// from their own flag.
void zHudBase::SetVisibility(bool visible) {
  if (!mPlayers) return;
  for (int i = 0; i < mNumPlayers; ++i)
    if (zScaleform* m = mPlayers[i]) visible ? m->Unclear() : m->Clear();
  HideIconTracker();
  mGlobalVisibility = visible;
}

void zHudBase::Call(const char* function, unsigned int argc, const GFxValue* args, int index) {
  if (!mPlayers) return;
  auto callOne = [&](zScaleform* movie) {
    // A movie that is not playing misses the call; nothing here keeps it for later.
    if (movie && movie->moviePlaying) Scaleform::SFWrap_InvokeASFunc(movie, function, argc, args);
  };
  if (index == -1) {
    for (int i = 0; i < mNumPlayers; ++i) callOne(mPlayers[i]);
  } else if (index >= 0 && index < mNumPlayers) {
    callOne(mPlayers[index]);
  }
}

namespace Hud {

// The scene parameters' layout past their header is not placed yet
// (Game/Scene/zScene.h), so no scene names a pause menu of its own.
u64 ScenePauseMenuUID() { return 0; }

zHudBase* Get() { return zHudBase::sHud; }

void SendEvent(u32 event) {
  if (zHudBase* hud = Get()) zEntEvent(hud, event);
}

void Setup() {
  if (zHudBase* hud = Get()) hud->Setup();
}

void Update(float dt) {
  if (zHudBase* hud = Get()) hud->Update(dt);
  zFitnessFrameServices& fitness = zServices::FitnessFrame();
  for (int i = 0; i < zPlayerCount(); ++i) {
    zNetPlayer* player = zPlayerAt(i);
    if (!player || player->IsAI() || player->IsCheating()) continue;
    zPlayerInput* input = player->playerInput;
    if (!input || !input->Pressed(kPauseAction, false, true)) continue;
    // A player past the end of playerPort counts as having no recorded port. Where a port is
    // recorded, a press counts only if the player's input is on that same port.
    const int recorded = i < static_cast<int>(std::size(globals.playerPort)) ? globals.playerPort[i] : -1;
    if (recorded != -1 && static_cast<u32>(recorded) != input->GetPlayerInputPort()) continue;
    if (fitness.P2ReadyScreenShowing() || !fitness.CanQuit()) continue;
    PauseGame(i, true, 0);
  }
}

void PauseGame(int player, bool takeUI, u64 menuUID) {
  if (!zGameOkToPause()) return;
  const u64 uid = menuUID ? menuUID : ScenePauseMenuUID();
  xBase* found = uid ? zSceneFindObject(uid) : nullptr;
  // Also reached when a uid was given but names no object.
  if (!found) found = zSceneFindObject("PauseMenuUIDRef");
  // Null when nothing was found or the object is no movie; the game is still paused, but no menu
  // is played.
  auto* menu = dynamic_cast<zScaleform*>(found);
  zGamePause(Vuva::eState_Pause_Pause);
  if (takeUI) {
    globals.nextPadIndex = player == 0 ? -1 : 2;
    // The previous owner has to be saved before playerUI changes.
    globals.prevPlayerUI = globals.playerUI;
    globals.playerUI = player;
    if (menu) {
      menu->Play();
      zNetPlayer* p = zPlayerAt(player);
      zPlayerInput* input = p ? p->playerInput : nullptr;
      const u32 port = input ? input->GetPlayerInputPort() : zPlayerInputNS::kNoPort;
      // Port 2 gives mask 4. A port of 32 or more gives 0, because shifting a 32-bit value that
      // far is undefined.
      const u32 bit = port < 32 ? 1u << port : 0;
      menu->curPads = bit;
      menu->curPointers = bit;
    }
  }
  zScaleform::PauseMoviesForMenu(true);
  zServices::FitnessFrame().HideTutorialIfIsShowing();
}

void zHudBaseEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* hud = dynamic_cast<zHudBase*>(to)) hud->HandleEvent(from, event, params);
}

void BaseMovieClipPath(eMovieClipType type, char* out, int instance) { WriteClipPath(ClipName(type), out, instance); }


}  // namespace Hud
