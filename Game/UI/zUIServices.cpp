#include "Game/UI/zUIServices.h"

#include "Engine/IO/Network/NetSystem.h"
#include "Engine/Scaleform/DirectAccess.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIGroup.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Platform/GFx/GFxValue.h"

// --- Scene objects' movies ---------------------------------------------------------------------

bool zUIMovieIsPlaying(xBase* movie) {
  auto* m = dynamic_cast<zScaleform*>(movie);
  return m && m->IsPlaying();
}
void zUIMoviePlay(xBase* movie) {
  if (auto* m = dynamic_cast<zScaleform*>(movie)) m->Play();
}
void zUIMovieStop(xBase* movie) {
  if (auto* m = dynamic_cast<zScaleform*>(movie)) m->Stop(false);
}
void zUIMovieInvoke(xBase* movie, const char* function) {
  if (auto* m = dynamic_cast<zScaleform*>(movie))
    Scaleform::SFWrap_InvokeASFunc(m, function, 0, static_cast<const char**>(nullptr));
}
void zUIMovieInvoke(xBase* movie, const char* function, const GFxValue* args, unsigned count) {
  if (auto* m = dynamic_cast<zScaleform*>(movie)) Scaleform::SFWrap_InvokeASFunc(m, function, count, args);
}

// --- The UI's answers to the scene and the frame ----------------------------------------------

void zUIRegisterServices() {
  // Without a HUD, the movies' display objects count as shown.
  Scaleform::SetHudShownHook([] { return !Hud::Get() || Hud::Get()->mShown; });
  // No system message box opens while the loading screen is up.
  TRC::SetLoadingScreenTest([] { return gVQLoadingScreen.IsActive(); });
  // The default player name is made unique against the save slots of the
  // player who drives the menus.
  IO::Network::Comm::SetUIPlayerPortFunction([] { return globals.playerUI; });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_UI_Group, [](xBase* o, World::EntityHandleBase*) {
    if (auto* g = dynamic_cast<zUIGroup*>(o)) zUIGroupSetup(g);
  });
  zFrameSetUpdateHook(Util::RTTID_UI_Group, [](xBase* o, zScene* scene, float dt) {
    if (auto* g = dynamic_cast<zUIGroup*>(o)) zUIGroupUpdate(g, scene, dt);
  });
}
