// The pending scene switch of the current scene: a portal object, or a scene
// path given by hand. The scene update turns it into a change of game state;
// the scene's exit reads its scene id to prepare the next scene's packs.
//
//   globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
//   if (p.IsPending()) next = p.GetSceneID();   // 'LV01'
//
// Portal objects are not built yet: only paths given by hand are pending.
#pragma once

#include "Platform/Types.h"

class zPortal;

struct zPortalPending {
  zPortal* assetPortal = nullptr;
  char manualPortal[64] = {};

  // A path given by hand, cut to 63 characters and terminated.
  void Set(const char* path);
  void Clear();
  bool IsPending() const { return assetPortal || manualPortal[0]; }
  // zMainGetNextSceneName, when set, becomes the pending path and forces a
  // reload of the scene.
  void Reload();
  // The scene id of the path (zScenePathToID); 0 when nothing is pending.
  u32 GetSceneID() const;
  const char* GetScenePath() const { return manualPortal; }
};

// True when the last switch left the level (its first letter changed).
extern bool gLevelChanged;
