/*
 * Gives the game layer one access point per service interface. Each accessor returns the
 * registered implementation, or a built-in default object while none is registered, so callers
 * never need a null check.
 */
#include "Game/App/zServices.h"

#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xutil.h"
#include "Platform/OS/OS.h"

// The default cannot load anything: it reports the pack and returns false. A null or empty path is
// printed as "by its id".
bool zSceneServices::LoadPackFile(u32 packID, int, const char* path) {
  OSReport("game: pack '%s' (%s) is not loaded: no scene asset service\n", xUtil_idtag2string(packID, 0),
           path && path[0] ? path : "by its id");
  return false;
}

namespace {

// current is not owned, so a registered object must stay alive until it is replaced or cleared.
template <typename T>
struct Slot {
  T fallback;
  T* current = nullptr;
  T& Get() { return current ? *current : fallback; }
};

Slot<zCoreServices> core;
Slot<zSceneServices> scenes;
Slot<zPlayerServices> players;
Slot<zMenuServices> menus;
Slot<zMovieServices> movies;
Slot<zEffectServices> effects;
Slot<zFitnessServices> fitness;

}  // namespace

namespace zServices {

zCoreServices& Core() { return core.Get(); }
zSceneServices& Scenes() { return scenes.Get(); }
zPlayerServices& Players() { return players.Get(); }
zMenuServices& Menus() { return menus.Get(); }
zMovieServices& Movies() { return movies.Get(); }
zEffectServices& Effects() { return effects.Get(); }
zFitnessServices& Fitness() { return fitness.Get(); }

// Replaces the current holder without asking; null brings the defaults back.
void Register(zCoreServices* s) { core.current = s; }
void Register(zSceneServices* s) { scenes.current = s; }
void Register(zPlayerServices* s) { players.current = s; }
void Register(zMenuServices* s) { menus.current = s; }
void Register(zMovieServices* s) { movies.current = s; }
void Register(zEffectServices* s) { effects.current = s; }
void Register(zFitnessServices* s) { fitness.current = s; }

}  // namespace zServices

// The default still runs the shared model updaters, so models update without a registered effect
// service.
void zEffectServices::UpdateModels() { World::g_modelUpdateDefault.DoUpdate(); }
void zEffectServices::AnimTempInit(int transitions, int states) {
  xAnimTempTransitionInit(static_cast<u32>(transitions));
  xAnimTempStateInit(static_cast<u32>(states));
}
