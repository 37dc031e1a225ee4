#include "Game/Scene/zSceneServices.h"

#include "Game/App/zServiceSlot.h"

#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Platform/OS/OS.h"

bool zSceneServices::LoadPackFile(u32 packID, int, const char* path) {
  OSReport("game: pack '%s' (%s) is not loaded: no scene asset service\n", xUtil_idtag2string(packID, 0),
           path && path[0] ? path : "by its id");
  return false;
}

Z_SERVICE_SLOT(zSceneServices, Scenes)
Z_SERVICE_SLOT(zSceneFrameServices, SceneFrame)

void zSceneFrameServices::SaveGameIfPossible() { zSceneSaveGameIfPossible(); }
void zSceneFrameServices::SaveCurrentSerialBufferToFile(int playerIndex) { zSaveCurrentSerialBufferToFile(playerIndex); }
void zSceneFrameServices::StoreCheckPoint() { zSceneStoreCheckPoint(0); }

int zSceneFrameServices::PortalMarkers(u64* ids, int max) {
  const zScene* scene = globals.sceneCur;
  if (!scene || !ids) return 0;
  const int n = scene->pendingPortal.GetDirectionIDCount();
  for (int i = 0; i < n && i < max; ++i) ids[i] = scene->pendingPortal.GetDirectionID(i);
  return n < max ? n : max;
}
