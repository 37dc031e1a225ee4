#include "Game/Scene/zPortal.h"

#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zScene.h"

#include <cstring>

bool gLevelChanged = false;

void zPortalPending::Set(const char* path) {
  assetPortal = nullptr;
  zCopyText(manualPortal, path);
}

void zPortalPending::Clear() {
  assetPortal = nullptr;
  std::memset(manualPortal, 0, sizeof manualPortal);
}

void zPortalPending::Reload() {
  const char* next = zMainGetNextSceneName();
  if (!next || !next[0]) return;
  globals.forceSceneReload = true;
  Set(next);
}

u32 zPortalPending::GetSceneID() const { return manualPortal[0] ? zScenePathToID(manualPortal) : 0; }
