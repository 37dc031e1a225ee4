/*
 * Answers the game core's questions and requests by forwarding them to the game's globals, state
 * functions, pads, players, viewports and movies. The core holds one xGameHost pointer, set by
 * zGameHostRegister, and reaches the game through its virtual methods. Values cross that border as
 * plain ints and xBase pointers, which the helpers at the top turn back into the game's own types.
 * Apart from the movies' pads and pointers, flags and slots are written straight into shared
 * globals, so the rest of the game sees a change at once.
 */
#include "Game/App/zGameHost.h"

#include "Core/Wii/iFMV.h"
#include "Core/x/xGameHost.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xScreenFade.h"
#include "Core/x/xTRC.h"
#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMgr.h"

namespace {

constexpr const char* kMenuScenePath = "/JORV/Global_Scenes/MNUS";

// Gives null for a null pointer and for an object that is not a zScaleform. The movie methods
// below rely on this: they then do nothing or answer false.
zScaleform* Movie(xBase* movie) { return dynamic_cast<zScaleform*>(movie); }

auto State(int s) { return static_cast<Vuva::eGameStateCombined>(s); }

class GameHost : public xGameHost {
 public:
  int GameMode() override { return zGameModeGet(); }
  int GameState() override { return zGameStateGet(); }
  bool GameIsPaused() override { return zGameIsPaused() != 0; }
  bool GamePauseIfPossible(int state) override { return zGamePauseIfPossible(State(state)); }
  void GamePause(int state) override { zGamePause(State(state)); }
  void GameStateSwitch(int state) override { zGameStateSwitch(State(state)); }
  void GameStateSwitchEvent(int state) override { zGameStateSwitchEvent(State(state)); }
  bool CinematicRunning() override { return globals.runningCinematic != nullptr; }
  bool FullScreenMoviePlaying() override { return globals.fmvPlaying; }

  bool ReturningToTitle() override { return UIMgr::returningToTitle; }
  void SetAllowUIInput(bool allow) override { zUI::bAllowInput = allow; }
  bool UIDisabledWhenPadMissing() override { return UIMgr::uiDisabledWhenPadMissing; }
  void SetUIDisabledWhenPadMissing(bool disabled) override { UIMgr::uiDisabledWhenPadMissing = disabled; }

  void PauseMoviesForTRC(bool pause) override { zScaleform::PauseMoviesForTRC(pause); }
  void PauseMoviesForMenu(bool pause) override { zScaleform::PauseMoviesForMenu(pause); }
  bool MoviePlay(xBase* movie) override {
    zScaleform* m = Movie(movie);
    return m && m->Play();
  }
  bool MovieIsPlaying(xBase* movie) override {
    zScaleform* m = Movie(movie);
    return m && m->IsPlaying();
  }
  // A movie that is not loaded on demand counts as loaded at once. One that is must have reached
  // DLS_Loaded. A movie without its blob or asset is treated as not on demand, so it also answers
  // true.
  bool MovieIsLoaded(xBase* movie) override {
    zScaleform* m = Movie(movie);
    if (!m) return false;
    const bool onDemand = m->vqScaleform && m->vqScaleform->asset && m->vqScaleform->asset->loadOnDemand;
    return !onDemand || m->loadState == DLS_Loaded;
  }
  void MovieSetInput(xBase* movie, u32 pads, u32 pointers) override {
    if (zScaleform* m = Movie(movie)) {
      m->curPads = pads;
      m->curPointers = pointers;
    }
  }
  void MovieSetVariable(xBase* movie, const char* path, int value) override {
    if (zScaleform* m = Movie(movie)) Scaleform::SFWrap_SetASVariable(m, path, value);
  }
  void MovieInvoke(xBase* movie, const char* function, u32 count, const char** args) override {
    if (zScaleform* m = Movie(movie)) Scaleform::SFWrap_InvokeASFunc(m, function, count, args);
  }
  void MovieInvokeValues(xBase* movie, const char* function, u32 count, const GFxValue* args) override {
    if (zScaleform* m = Movie(movie)) Scaleform::SFWrap_InvokeASFunc(m, function, count, args);
  }
  void EventToAllMovies(u32 event) override { zEntEventAllOfType(event, Util::RTTID_ScaleformPlayer); }

  // Player 0 alone has a port, guest flag and save slot here. Other indices get -1, false or 0,
  // and SetAutoSaveSlot ignores them.
  int PlayerPort(int player) override { return player == 0 ? globals.playerPort[0] : -1; }
  int PlayerUI() override { return globals.playerUI; }
  bool PlayerForceGuest(int player) override { return player == 0 && globals.playerForceGuest[0]; }
  u32 AutoSaveSlot(int player) override { return player == 0 ? globals.autoSaveSlot[0] : 0; }
  void SetAutoSaveSlot(int player, u32 slot) override {
    if (player == 0) globals.autoSaveSlot[0] = slot;
  }
  // Looks up the pad at the port, then finds the first player who uses it, as the main pad or
  // through a second port. The answer is -1 for a negative port, an absent pad or a pad nobody
  // uses.
  int PlayerOfPadPort(int port) override {
    if (port < 0 || !globals.players) return -1;
    zPlayerInput* pad = zPlayerInputNS::padManager.GetPadAtGamePort(static_cast<u32>(port));
    if (!pad) return -1;
    for (int p = 0; p < zPlayerContainer::kCapacity; ++p) {
      zNetPlayer* player = (*globals.players)[p];
      if (!player) continue;
      const int second = globals.playerPort2[p];
      if (player->GetPlayerInput() == pad ||
          (second >= 0 && zPlayerInputNS::padManager.GetPadAtGamePort(static_cast<u32>(second)) == pad))
        return p;
    }
    return -1;
  }
  void SetPadStatusUpdates(bool on) override { zPlayerInputNS::padManager.UpdatePadStatus(on); }
  int GetOstrich() override { return zGameGetOstrich(); }
  void SetOstrich(int state) override { zGameSetOstrich(static_cast<_GameOstrich>(state)); }
  float CinematicFrameRate() override { return globals.dumpCinematicsFrameRate; }
  float CinematicMasterVolume() override { return GlobalGetSoundModule().masterVolumeCine; }
  // Writes the flag that FullScreenMoviePlaying reads. The game loop reads it too, and holds back
  // auto saves and scene switches while it is set.
  void SetBackgroundMoviePlaying(bool playing) override { globals.fmvPlaying = playing; }
  // Just names the destination in the scene's pending portal. The switch itself happens when the
  // game's state reaches eState_Game_SceneSwitch.
  void PortalToMainMenu() override {
    if (globals.sceneCur) globals.sceneCur->pendingPortal.Set(kMenuScenePath);
  }
  bool InMainMenu() override { return zSceneInMainMenu(); }

  int PlayerCount() override { return zPlayerCount(); }
  xBase* Player(int index) override { return zPlayerAt(index); }

  // Packs the positions without gaps and returns how many were written, at most max. With three
  // viewports of which the second has no camera, it writes two, and positions[1] belongs to the
  // third viewport, so an index here is not a viewport number.
  int ActiveCameraPositions(xVec3* positions, int max) override {
    int n = 0;
    const int viewports = zViewportGetActiveCount();
    for (int i = 0; i < viewports && n < max; ++i)
      if (const zCam* cam = zViewportGetCamera(i)) positions[n++] = cam->mat.pos;
    return n;
  }
  bool FirstPlayerPosition(xVec3& pos) override {
    const zNetPlayer* p = globals.players ? (*globals.players)[0] : nullptr;
    // A player without a frame has no position yet. On false, pos is left as the caller had it.
    if (!p || !p->frame) return false;
    pos = p->GetPosition();
    return true;
  }
};

// Has static lifetime, so the pointer handed to the core stays valid while the program runs.
GameHost gameHost;

}  // namespace

void zGameHostRegister() {
  xGameSetHost(&gameHost);
  iFMVRegisterBackground();
}
