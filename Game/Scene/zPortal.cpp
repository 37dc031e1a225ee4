/*
 * Turns a teleport event on a portal into a move to another scene, or to another place in the
 * present one. zPortalEventCB hands the event to Teleport, which settles the target path, then
 * calls zSetPortal to save and store the portal in the current scene's pendingPortal, then
 * zSceneSwitch, which reads it back. That order matters, because zSceneSwitch takes its target
 * from pendingPortal and nowhere else. The zPortalPending methods serve a portal and a hand-given
 * path through the same getters, with the portal taking precedence.
 */
#include "Game/Scene/zPortal.h"

#include "Core/x/xTRC.h"
#include "Core/x/xserializer.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xRumble.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/World/zDirection.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace Vuva {

namespace {
constinit const Schema::Field kPortalFields[] = {
    SCHEMA_EMBED(xPortalAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xPortalAsset, cameraID),
    SCHEMA_POINTER(xPortalAsset, sceneID, Schema::Text()),
    SCHEMA_VALUE(xPortalAsset, loadingScreenID),
    SCHEMA_VALUE(xPortalAsset, secondaryLoadingScreenID),
    SCHEMA_ARRAY(xPortalAsset, directionID, Schema::Data(8, {}, 8)),
    SCHEMA_EMBED(xPortalAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kPortalRecord = SCHEMA_RECORD(xPortalAsset, "Portal", kPortalFields, 8);
SCHEMA_REGISTER(kPortalRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xPortalAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zPortal, xPortalAsset>(handle, asset);
}

static const Util::RTTID_Registrar gPortalRegistrar(Util::RTTID_Portal, nullptr, &xPortalAsset::Create);

}  // namespace Vuva

bool gLevelChanged = false;

namespace zPortalNS {
zPortal* fadeDownTo = nullptr;
bool fadeDownForceSameScene = false;
bool fadeDownSameScene = false;
}  // namespace zPortalNS

namespace {

// A null asset or a null path pointer gives an empty string, which zScenePathToID turns into id 0.
const char* AssetPath(const Vuva::xPortalAsset* a) { return a && !a->sceneID.IsNull() ? a->sceneID.Get() : ""; }

// The saved-scene teleport's target from the 'NSID' client of player 0; the
// fallback path for none, an empty one, or one that is not a plain path.
void ReadSavedScene(zPortal* portal) {
  char* path = portal->savedScenePath;
  std::memset(path, 0, sizeof portal->savedScenePath);
  xSerial s;
  s.setClient(zSaveTags::NSID, 0);
  int present = 0;
  s.Read_b1(&present);
  if (present) s.Read(path, zPortal::kSavedPathLength);
  // The read may fill all 34 bytes, so the 35th is set to zero here; the string functions below
  // rely on it.
  path[zPortal::kSavedPathLength] = 0;
  if (path[0] && (std::strstr(path, "..") || std::strchr(path, '\\'))) {
    OSReport("zPortal: the saved scene path \"%s\" is not a plain path; the fallback path is used\n", path);
    path[0] = 0;
  }
  // The fallback is 33 characters, so it fits the 34 that may be written, and strncpy fills the
  // rest with zeros, which removes what a refused path left behind.
  if (!path[0]) std::strncpy(path, kPortalFallbackPath, zPortal::kSavedPathLength);
}

void Teleport(zPortal* portal, const Vuva::EventAny* p, bool savedScene) {
  const bool force = p && p->U8(0) != 0, same = p && p->U8(1) != 0;
  if (savedScene) {
    ReadSavedScene(portal);
  } else {
    // While the UI is returning to the title, a portal that leads elsewhere than the menu scene is
    // dropped here, before anything is saved or made pending. A shutdown in progress drops the
    // portal whatever its target.
    const bool toTitle = UIMgr::returningToTitle && portal->GetSceneID() != kMenuSceneID;
    if (toTitle || TRC::IsShutdownInProgress()) return;
    globals.loadSavedCheckpoint = false;
    zPortalNS::fadeDownTo = portal;
    zPortalNS::fadeDownForceSameScene = force;
    zPortalNS::fadeDownSameScene = same;
    globals.levelFinished = p && p->U8(2) != 0;
  }
  zSetPortal(portal);
  zSceneSwitch(force ? 1 : 0, same, 0);
}

}  // namespace

zPortal::zPortal(World::EntityHandleBase* handle, const Vuva::xPortalAsset* asset) : xJQEntity(handle) {
  zPortalInit(this, asset);
}

void zPortalInit(zPortal* portal, const Vuva::xPortalAsset* asset) {
  xBaseInit(portal, &asset->base);
  // The portal keeps a pointer into the asset record, as linkArray does below, so the record must
  // stay loaded for as long as the portal lives.
  portal->passet = asset;
  portal->eventFunc = zPortalEventCB;
  portal->linkArray = &asset->EventLinksNew;
}

// ReadSavedScene does not leave savedScenePath empty, so from the first saved-scene teleport on
// this path comes before the asset's.
const char* zPortal::GetScenePath() const { return savedScenePath[0] ? savedScenePath : AssetPath(passet); }

u32 zPortal::GetSceneID() const { return zScenePathToID(GetScenePath()); }

u32 zPortalGetSceneID(const Vuva::xPortalAsset* asset) { return zScenePathToID(AssetPath(asset)); }

void zPortalEventCB(xBase* /*from*/, xBase* to, unsigned int event, Vuva::EventAny* param) {
  auto* portal = static_cast<zPortal*>(to);
  switch (event) {
    case zPortalEvents::Reset:
    case zPortalEvents::DebugReset: xBaseReset(portal, &portal->passet->base); break;
    case zPortalEvents::TeleportPlayer:
      Teleport(portal, param, false);
      globals.AutoSaving = false;
      break;
    case zPortalEvents::TeleportToSavedScene:
      Teleport(portal, param, true);
      globals.AutoSaving = false;
      break;
    default: break;
  }
}

// --- The pending switch ---------------------------------------------------------------------------

void zPortalPending::Set(zPortal* portal) {
  assetPortal = portal;
  if (!portal) return;
  gVQLoadingScreen.nextLoadingScreenID = portal->passet->loadingScreenID;
  gVQLoadingScreen.nextSecondaryLoadingScreenID = portal->passet->secondaryLoadingScreenID;
}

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

u32 zPortalPending::GetSceneID() const {
  if (assetPortal) return assetPortal->GetSceneID();
  return manualPortal[0] ? zScenePathToID(manualPortal) : 0;
}

const char* zPortalPending::GetScenePath() const { return assetPortal ? assetPortal->GetScenePath() : manualPortal; }

u64 zPortalPending::GetCameraID() const { return assetPortal ? static_cast<u64>(assetPortal->passet->cameraID) : 0; }

int zPortalPending::GetDirectionIDCount() const {
  return assetPortal ? static_cast<int>(assetPortal->passet->directionID.count) : 0;
}

u64 zPortalPending::GetDirectionID(int i) const {
  // Without a portal the count is 0, so this test also keeps the next line from following a null
  // assetPortal.
  if (i < 0 || i >= GetDirectionIDCount()) return 0;
  return assetPortal->passet->directionID.data.Get()[i];
}

// --- Switching --------------------------------------------------------------------------------------

void zSetPortal(zPortal* portal) {
  zSceneSaveGameIfPossible();
  if (globals.sceneCur) globals.sceneCur->pendingPortal.Set(portal);
}

void zSceneSwitch(int forceSameScene, bool sameScene, int playerNum) {
  zScene* scene = globals.sceneCur;
  if (globals.timingGame) {
    globals.gameTimer += OSGetTime() - globals.lastGameTick;
    globals.timeGameAfterPortal = true;
  }
  globals.timingGame = false;
  globals.sceneFirst = 0;
  if (!scene) return;
  zPortalPending& pending = scene->pendingPortal;
  const u32 id = pending.GetSceneID();
  if (!sameScene) {
    xRumble::Manager::Get().Reset();
    if (id != scene->sceneID || forceSameScene) zUISetActivePlayersAtInitiatedPause(xTRCPadCountWereActiveTotal());
  }
  // Has to be worked out while the switch is still pending: zSceneLeavingLevel reads
  // pendingPortal, which Clear empties at the end.
  gLevelChanged = !sameScene && zSceneLeavingLevel();
  zPlayerResourcesSetNextScene(id);
  // With the scene 'LV01' loaded, a target 'LV02', or 'LV01' with the force flag, returns here and
  // stays pending. 'LV01' without force, or a call with sameScene set whatever its target, goes on
  // to move the players now.
  if ((forceSameScene || id != scene->sceneID) && !sameScene) return;

  if (!sameScene) globals.checkPoint.initCamID = pending.GetCameraID();
  zNetPlayer* player = zPlayerAt(playerNum);
  // Player playerNum decides for the group: if that player is missing or dead, nobody is moved.
  // Otherwise marker i goes with player i, so two markers and three players leave the third where
  // they stand.
  if (player && !player->IsDead()) {
    const int markers = pending.GetDirectionIDCount(), count = zPlayerCount();
    for (int i = 0; i < markers && i < count; ++i) {
      xBase* marker = zSceneFindObject(pending.GetDirectionID(i));
      zNetPlayer* p = zPlayerAt(i);
      xVec3 pos;
      float yaw = 0.0f;
      if (marker && p && zDirectionGetPlace(marker, pos, yaw)) zPlayerPlace(p, pos, yaw);
    }
  }
  if (!sameScene) zViewportReset();
  pending.Clear();
}
