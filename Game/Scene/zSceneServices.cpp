#include "Game/Scene/zSceneServices.h"

#include "Game/App/zServiceSlot.h"

#include "Core/x/xutil.h"
#include "Platform/OS/OS.h"

bool zSceneServices::LoadPackFile(u32 packID, int, const char* path) {
  OSReport("game: pack '%s' (%s) is not loaded: no scene asset service\n", xUtil_idtag2string(packID, 0),
           path && path[0] ? path : "by its id");
  return false;
}

Z_SERVICE_SLOT(zSceneServices, Scenes)
Z_SERVICE_SLOT(zSceneFrameServices, SceneFrame)
