#include "Game/UI/zUIServices.h"

#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Scaleform/DirectAccess.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/UI/Font.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServiceSlot.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/UI/zHudBase.h"
#include "Platform/GFx/GFxValue.h"
#include "Engine/Util/RTTID.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zUIGroup.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Platform/GFx/GFxValue.h"

#include <cstring>

Z_SERVICE_SLOT(zMenuServices, Menus)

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

// --- The UI's own services ---------------------------------------------------------------------

namespace {

// The path buffer the application hands to a menu frame (zMain's nextScenePath).
constexpr std::size_t kMenuScenePathSize = 128;

class UIMenuServices : public zMenuServices {
 public:
  bool MenuInitLoad(u32 mode, const char* path) override { return zMenuInitLoad(mode, path); }
  void MenuInitSetMode() override { zMenuInitSetMode(); }
  bool MenuSetup() override { return zMenuSetup(); }
  u32 MenuLoop(char* path) override {
    const char* next = nullptr;
    const u32 id = zMenuLoop(0, next);
    if (path) {
      const std::size_t n = next ? std::strlen(next) : 0;
      const std::size_t kept = n < kMenuScenePathSize - 1 ? n : kMenuScenePathSize - 1;
      if (kept) std::memcpy(path, next, kept);
      path[kept] = '\0';
    }
    return id;
  }
  void MenuExit() override { zMenuExit(); }
};

UIMenuServices uiMenuServices;

}  // namespace

void zUIRegisterServices() {
  zServices::Register(static_cast<zMenuServices*>(&uiMenuServices));
  // Without a HUD, the movies' display objects count as shown.
  Scaleform::SetHudShownHook([] { return !Hud::Get() || Hud::Get()->mShown; });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_UI_Group, [](xBase* o, World::EntityHandleBase*) {
    if (auto* g = dynamic_cast<zUIGroup*>(o)) zUIGroupSetup(g);
  });
  zFrameSetUpdateHook(Util::RTTID_UI_Group, [](xBase* o, zScene* scene, float dt) {
    if (auto* g = dynamic_cast<zUIGroup*>(o)) zUIGroupUpdate(g, scene, dt);
  });
}
