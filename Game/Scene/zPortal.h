// Portals and scene switching. A portal is a scene object that, on
// "TeleportPlayer" (or the saved-scene teleport, whose target the save data's
// 'NSID' client names), saves when it can and makes its scene the current
// scene's pending switch. zSceneSwitch then does the immediate part: a switch
// to another scene stays pending until the game frame leaves the scene; a
// switch inside the scene moves the players to the portal's direction
// markers at once and clears it.
//
//   globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");   // a path by hand
//   if (p.IsPending()) next = p.GetSceneID();                  // 'LV01'
//   zEntEvent(portal, zPortalEvents::TeleportPlayer, &params); // bytes: force, same scene, level finished
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

class zPortal;

namespace Vuva {

struct xPortalAsset {
  xBaseAsset base;
  BE<u64> cameraID;           // the camera to start with
  Pointer32<const char> sceneID;  // the target scene's path
  u8 pad[4];
  BE<u64> loadingScreenID;
  BE<u64> secondaryLoadingScreenID;
  Schema::Array<BE<u64>> directionID;  // one direction marker per player
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xPortalAsset) == 64 && offsetof(xPortalAsset, sceneID) == 24 &&
              offsetof(xPortalAsset, loadingScreenID) == 32 && offsetof(xPortalAsset, directionID) == 48 &&
              offsetof(xPortalAsset, EventLinksNew) == 56);

extern const Schema::Record kPortalRecord;

}  // namespace Vuva

namespace zPortalEvents {
constexpr u32 Reset = 0xA8B93047;
constexpr u32 DebugReset = 0x389E01C0;
constexpr u32 TeleportPlayer = 0x369498B4;
constexpr u32 TeleportToSavedScene = 0x84CD8222;
}  // namespace zPortalEvents

// Where the saved-scene teleport goes when the save names no scene, or names
// one that is not a plain path.
constexpr const char* kPortalFallbackPath = "/GOVY/GOVY/Levels/Level_ER01/ER01";

class zPortal : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 133;
  static constexpr int kSavedPathLength = 34;

  zPortal(World::EntityHandleBase* handle, const Vuva::xPortalAsset* asset);

  // The target path: the one the saved-scene event read, else the asset's.
  const char* GetScenePath() const;
  u32 GetSceneID() const;

  const Vuva::xPortalAsset* passet = nullptr;
  // The saved-scene event's target, terminated (empty until it runs).
  char savedScenePath[kSavedPathLength + 1] = {};
};

void zPortalInit(zPortal* portal, const Vuva::xPortalAsset* asset);
void zPortalEventCB(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* param);
u32 zPortalGetSceneID(const Vuva::xPortalAsset* asset);

// The pending scene switch of the current scene: a portal object, or a scene
// path given by hand. The scene update turns it into a change of game state;
// the scene's exit reads its scene id to prepare the next scene's packs.
struct zPortalPending {
  zPortal* assetPortal = nullptr;
  char manualPortal[64] = {};

  // The portal; the loading screens asked for next become its screens.
  void Set(zPortal* portal);
  // A path given by hand, cut to 63 characters and terminated.
  void Set(const char* path);
  void Clear();
  bool IsPending() const { return assetPortal || manualPortal[0]; }
  // zMainGetNextSceneName, when set, becomes the pending path and forces a
  // reload of the scene.
  void Reload();
  // The scene id of the portal or the path (zScenePathToID); 0 when nothing
  // is pending.
  u32 GetSceneID() const;
  const char* GetScenePath() const;
  // The portal's camera and direction markers (0 for a path by hand).
  u64 GetCameraID() const;
  int GetDirectionIDCount() const;
  u64 GetDirectionID(int i) const;
};

// True when the last switch left the level (its first letter changed).
extern bool gLevelChanged;

// Saves when it can, then makes the portal the current scene's pending switch.
void zSetPortal(zPortal* portal);
// The immediate part of a switch to the pending portal (see above).
void zSceneSwitch(int forceSameScene, bool sameScene, int playerNum);

// The portal event's statics, for tests.
namespace zPortalNS {
extern zPortal* fadeDownTo;
extern bool fadeDownForceSameScene;
extern bool fadeDownSameScene;
}  // namespace zPortalNS
