// What the game core's screen fades, console-requirement glue, pad slots and
// groups ask of the game layer above them: the game's mode, state and pause,
// the UI's input permission, the UI movies, the game globals the core reads,
// the scene's players and the scene's portal to the menu. The answers below
// are those of a game with nothing loaded; the game registers its own at
// start-up and tests register recorders.
//
//   xGameSetHost(&myHost);           // null puts back the one that has nothing
//   if (xGameGetHost().GameIsPaused()) ...
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;
struct xVec3;
class GFxValue;

class xGameHost {
 public:
  virtual ~xGameHost() = default;

  // The game's mode (eGameMode: title 0, pause 1, game 2) and combined state.
  virtual int GameMode() { return 2; }
  virtual int GameState() { return 7; }
  virtual bool GameIsPaused() { return false; }
  // zGamePauseIfPossible(state): false when the game refuses.
  virtual bool GamePauseIfPossible(int /*state*/) { return true; }
  virtual void GamePause(int /*state*/) {}
  virtual void GameStateSwitch(int /*state*/) {}
  virtual void GameStateSwitchEvent(int /*state*/) {}
  // A cinematic is running (the game globals' runningCinematic).
  virtual bool CinematicRunning() { return false; }
  // A full-screen movie is playing (the game globals' fmvPlaying).
  virtual bool FullScreenMoviePlaying() { return false; }

  // The UI manager: set while the UI returns to the title screen; input
  // permission of the UI elements; UI input disabled because a pad went
  // missing.
  virtual bool ReturningToTitle() { return false; }
  virtual void SetAllowUIInput(bool /*allow*/) {}
  virtual bool UIDisabledWhenPadMissing() { return false; }
  virtual void SetUIDisabledWhenPadMissing(bool /*disabled*/) {}

  // The UI movies: paused or resumed for a console box or for the menu.
  virtual void PauseMoviesForTRC(bool /*pause*/) {}
  virtual void PauseMoviesForMenu(bool /*pause*/) {}
  // One UI movie (a scripted object of the Flash-movie type): starting it,
  // whether it plays, whether its data is loaded (or not loaded on demand),
  // which pads and pointers control it, a movie variable set to an integer,
  // a movie function called with string or value arguments.
  virtual bool MoviePlay(xBase* /*movie*/) { return false; }
  virtual bool MovieIsPlaying(xBase* /*movie*/) { return false; }
  virtual bool MovieIsLoaded(xBase* /*movie*/) { return false; }
  virtual void MovieSetInput(xBase* /*movie*/, u32 /*pads*/, u32 /*pointers*/) {}
  virtual void MovieSetVariable(xBase* /*movie*/, const char* /*path*/, int /*value*/) {}
  virtual void MovieInvoke(xBase* /*movie*/, const char* /*function*/, u32 /*count*/, const char** /*args*/) {}
  virtual void MovieInvokeValues(xBase* /*movie*/, const char* /*function*/, u32 /*count*/,
                                 const GFxValue* /*args*/) {}
  // An event to every UI movie of the scene (zEntEventAllOfType).
  virtual void EventToAllMovies(u32 /*event*/) {}

  // The game globals: a player's pad port (-1 for none), the player whose UI
  // is active, whether that player is forced to play as a guest, a player's
  // auto-save slot.
  virtual int PlayerPort(int /*player*/) { return -1; }
  virtual int PlayerUI() { return 0; }
  virtual bool PlayerForceGuest(int /*player*/) { return false; }
  virtual u32 AutoSaveSlot(int /*player*/) { return 0; }
  virtual void SetAutoSaveSlot(int /*player*/, u32 /*slot*/) {}
  // The player whose input, or second input, is the pad at a game port; -1
  // for none.
  virtual int PlayerOfPadPort(int /*port*/) { return -1; }
  // The movie player's needs: pad status updates of the game's pad manager
  // on or off, the game's ostrich state, the cinematics' frame rate setting,
  // the sound system's cinematic master volume (0 to 1), and the globals'
  // flag of a playing background movie.
  virtual void SetPadStatusUpdates(bool /*on*/) {}
  virtual int GetOstrich() { return 0; }
  virtual void SetOstrich(int /*state*/) {}
  virtual float CinematicFrameRate() { return 30.0f; }
  virtual float CinematicMasterVolume() { return 1.0f; }
  virtual void SetBackgroundMoviePlaying(bool /*playing*/) {}

  // The scene's pending portal set to the menu scene, and whether the menu
  // scene is the current one.
  virtual void PortalToMainMenu() {}
  virtual bool InMainMenu() { return false; }

  // The scene's players, as the game's player container holds them: how
  // many there are and player i (null when none), which groups take in.
  virtual int PlayerCount() { return 0; }
  virtual xBase* Player(int /*index*/) { return nullptr; }

  // What the distance cull and the lights measure from: the positions of
  // the active viewports' cameras (viewport order, at most max; the count),
  // and the first player's (false without a player or its frame).
  virtual int ActiveCameraPositions(xVec3* /*positions*/, int /*max*/) { return 0; }
  virtual bool FirstPlayerPosition(xVec3& /*pos*/) { return false; }
};

// Registers the host; null puts back the one that has nothing.
void xGameSetHost(xGameHost* host);
xGameHost& xGameGetHost();
