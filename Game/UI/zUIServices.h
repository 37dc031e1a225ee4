// What the game asks of the menus, the UI manager, the loading and language
// screens, Flash movies and full-screen video. The bodies are what the game
// sees while no owner has registered one: no menu, screen or movie is shown.
//
//   zServices::Register(static_cast<zMenuServices*>(&myMenus));
//   zServices::Menus().LoadingScreenStep();
#pragma once

#include "Platform/Types.h"

struct xBase;
class GFxValue;

// Menus, the UI manager, the loading screen and the language screen.
class zMenuServices {
 public:
  virtual ~zMenuServices() = default;
  // The front-end menu: loading (true when loaded), mode, set-up, one menu
  // frame (the chosen scene id and path, 0 while the menu runs) and exit.
  virtual bool MenuInitLoad(u32 /*mode*/, const char* /*path*/) { return false; }
  virtual void MenuInitSetMode() {}
  virtual bool MenuSetup() { return false; }
  virtual u32 MenuLoop(char* /*path*/) { return 0; }
  virtual void MenuExit() {}
};

// A scene object's Flash movie (zScaleform): whether it plays, playing and
// stopping it, and a call of one of its functions (with values: strings and
// numbers). Any other object does nothing and is never playing.
bool zUIMovieIsPlaying(xBase* movie);
void zUIMoviePlay(xBase* movie);
void zUIMovieStop(xBase* movie);
void zUIMovieInvoke(xBase* movie, const char* function);
void zUIMovieInvoke(xBase* movie, const char* function, const GFxValue* args, unsigned count);

namespace zServices {
zMenuServices& Menus();
void Register(zMenuServices* services);
void Unregister(zMenuServices* holder);
}  // namespace zServices
