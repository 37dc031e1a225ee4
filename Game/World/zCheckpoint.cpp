/*
 * Keeps at most one checkpoint current and hands players their respawn points from Direction
 * markers. Init resolves the record's uids into scene objects and puts a one-link list into the
 * activation trigger, so entering it sends CheckpointActivate through EventCB to Activate, or to
 * TeamActivate for a team checkpoint. SceneInit picks the starting checkpoint and goes through the
 * same Activate. All checkpoints share currentActivePtr, which SceneReset and Save read. The named
 * objects must be in the scene by the time Init runs, because a uid not found then stays null.
 */
#include "Game/World/zCheckpoint.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zTrigger.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/World/zDirection.h"
#include "Game/World/zTeam.h"
#include "Platform/OS/OS.h"

#include <vector>

namespace Vuva {

namespace {

using namespace Schema;

// The pad members of the asset have no entry here, so a new member needs both its place in the
// struct and a line in this table.
constinit const Field kCheckpointFields[] = {
    SCHEMA_EMBED(zCheckpointAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zCheckpointAsset, type),
    SCHEMA_VALUE(zCheckpointAsset, team),
    SCHEMA_VALUE(zCheckpointAsset, respawnGroup),
    SCHEMA_VALUE(zCheckpointAsset, index),
    SCHEMA_VALUE(zCheckpointAsset, nonLinearSection),
    SCHEMA_VALUE(zCheckpointAsset, triggerID),
    SCHEMA_VALUE(zCheckpointAsset, scriptID),
    SCHEMA_VALUE(zCheckpointAsset, OnePlayerScriptID),
    SCHEMA_VALUE(zCheckpointAsset, AllPlayerScriptID),
    SCHEMA_ARRAY(zCheckpointAsset, TeleportTriggers, Data(8, {}, 8)),
    SCHEMA_ARRAY(zCheckpointAsset, Positions, Data(8, {}, 8)),
    SCHEMA_VALUE(zCheckpointAsset, savePoint),
    SCHEMA_EMBED(zCheckpointAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kCheckpointRecord = SCHEMA_RECORD(zCheckpointAsset, "CheckPoint", kCheckpointFields, 8);
SCHEMA_REGISTER(kCheckpointRecord, kTypeTable | kWmlCase);

World::Entity* zCheckpointAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCheckpoint, zCheckpointAsset>(handle, asset);
}

static const Util::RTTID_Registrar gCheckpointRegistrar(Util::RTTID_CheckPoint, nullptr, &zCheckpointAsset::Create);

}  // namespace Vuva

// Does not own the checkpoint. The destructor and SceneInit clear it, so it does not outlive the
// object it points to.
zCheckpoint* zCheckpoint::currentActivePtr = nullptr;

namespace {

constexpr u32 kReverbOff = 0xFFFFFFFFu;
constexpr float kDefaultReverbFade = 0.5f;

// A uid of 0 means that the record names no object, so the scene is not searched for it.
xBase* Named(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

// The player's respawn record from a marker.
zPlayerCheckPoint RecordAt(const zDirection* marker, zCheckpoint* widget) {
  return zPlayerCheckPoint{marker->Location(), marker->GetYaw(), widget};
}

// Stores the marker as the player's respawn point and sets the player's floor position to the same
// spot. Activate passes itself as widget with no owner; TeamActivate passes no widget and itself
// as owner.
void StoreAt(zNetPlayer* player, const zDirection* marker, zCheckpoint* widget, zCheckpoint* owner) {
  const zPlayerCheckPoint record = RecordAt(marker, widget);
  player->StoreCheckPoint(record, owner);
  const xVec3 floor = marker->Location();
  player->SetFloorPosition(&floor);
}

}  // namespace

zCheckpoint::zCheckpoint(World::EntityHandleBase* handle, const Vuva::zCheckpointAsset* a) : xJQEntity(handle) {
  if (a) Init(a);
}

zCheckpoint::~zCheckpoint() {
  if (currentActivePtr == this) currentActivePtr = nullptr;
  // The trigger may be gone already; only a trigger still in the scene and
  // still holding this checkpoint's list gets its own links back.
  if (trigger && asset && zTriggerFrom(Named(asset->triggerID)) == trigger &&
      trigger->linkArray == &triggerLinkNewAsset)
    trigger->linkArray = trigger->asset ? &trigger->asset->EventLinksNew : nullptr;
  FreeArrays();
}

// The element counts come from asset, so this must run while asset is still the record the arrays
// were made from. Both pointers are nulled afterwards, which makes a second call harmless to the
// arrays.
void zCheckpoint::FreeArrays() {
  DeleteArray(Memory::GlobalHeap, positions, static_cast<int>(PositionCount()));
  DeleteArray(Memory::GlobalHeap, teleportTriggers, static_cast<int>(TeleportCount()));
  positions = nullptr;
  teleportTriggers = nullptr;
}

u32 zCheckpoint::PositionCount() const { return asset ? static_cast<u32>(asset->Positions.count) : 0; }
u32 zCheckpoint::TeleportCount() const { return asset ? static_cast<u32>(asset->TeleportTriggers.count) : 0; }
bool zCheckpoint::IsMissionStart() const { return asset && asset->type == Vuva::eCheckpointTypeMissionStart; }
bool zCheckpoint::IsTeamBased() const { return asset && asset->type == Vuva::eCheckpointTypeTeamBased; }
int zCheckpoint::Index() const { return asset ? static_cast<s32>(asset->index) : 0; }

void zCheckpoint::Init(const Vuva::zCheckpointAsset* a) {
  // Must come before asset is replaced, since the old arrays are freed with the old record's
  // counts.
  FreeArrays();
  asset = a;
  xBaseInit(this, &a->base);
  eventFunc = EventCB;
  linkArray = &a->EventLinksNew;

  trigger = zTriggerFrom(Named(a->triggerID));
  teamRespawnGroup = nullptr;
  if (IsTeamBased()) {
    xBase* g = Named(a->respawnGroup);
    // A respawn group that is missing or is not a group leaves null here, and TeamActivate then
    // stores nothing.
    teamRespawnGroup = g && (g->baseFlags & eBaseFlag_IsGroup) ? dynamic_cast<xGroup*>(g) : nullptr;
  } else if (const u32 n = PositionCount(); n > 0) {
    positions = NewArray<xBase*>(Memory::GlobalHeap, eMemMgrTag_Checkpoint, static_cast<int>(n));
    const BE<u64>* uids = a->Positions.data.Get();
    // An object that is not found leaves null in its own place, so the later ones keep their
    // player index. If entry 1 is missing, player 2 still uses entry 2.
    for (u32 i = 0; i < n; ++i) positions[i] = Named(uids[i]);
  }
  if (const u32 n = TeleportCount(); n > 0) {
    teleportTriggers = NewArray<zTrigger*>(Memory::GlobalHeap, eMemMgrTag_Checkpoint, static_cast<int>(n));
    const BE<u64>* uids = a->TeleportTriggers.data.Get();
    for (u32 i = 0; i < n; ++i) teleportTriggers[i] = zTriggerFrom(Named(uids[i]));
  }

  // Whatever enters the trigger activates this checkpoint.
  triggerLinkNew = Vuva::LinkAssetBaseNew{};
  triggerLinkNewAsset = Vuva::LinkAsset{};
  if (trigger) {
    // The link has this checkpoint as destination, so the event comes back to EventCB. It uses id,
    // and therefore has to be built after xBaseInit.
    triggerLinkNew.srcEvent.type = static_cast<s32>(eEvent_EnterAny);
    triggerLinkNew.dstEvent.type = static_cast<s32>(eEvent_CheckpointActivate);
    triggerLinkNew.dstAssetID = id;
    triggerLinkNewAsset.EventLinksArray.count = 1;
    triggerLinkNewAsset.EventLinksArray.data = &triggerLinkNew;
    // Replaces the trigger's own link list instead of adding to it. The trigger now points into
    // this object, which is why the destructor has to put the asset's links back.
    trigger->linkArray = &triggerLinkNewAsset;
  }
}

void zCheckpoint::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast holds because Init installs this callback on checkpoints only.
  auto* cp = static_cast<zCheckpoint*>(to);
  switch (event) {
    case eEvent_CheckpointActivate:
      if (cp->IsTeamBased())
        cp->TeamActivate(static_cast<Teams_MIRB>(static_cast<u32>(cp->asset->team)), nullptr);
      else
        cp->Activate(false);
      return;
    case eEvent_SetGlobalReverb: {
      if (!params) return;
      // EventActionSetGlobalReverb: reverbType 0 is "off", fadeTime 0 half a second.
      const u32 type = params->U32(0);
      const float fade = params->F32(4);
      // Parameters of type 0 and fade 0 become kReverbOff with a fade of 0.5; type 3 and fade 2
      // pass through unchanged.
      ReverbManager::Instance().FadeAmbientTo(type == 0 ? kReverbOff : type, fade == 0.0f ? kDefaultReverbFade : fade);
      return;
    }
    default:
      return;
  }
}

// The activation trigger counts as well as the teleport triggers, so a player who has just walked
// into the checkpoint is not moved.
bool zCheckpoint::InsideTriggers(const xVec3& p) const {
  if (trigger && trigger->PointIntersects(p)) return true;
  for (u32 i = 0; i < TeleportCount(); ++i)
    if (teleportTriggers[i] && teleportTriggers[i]->PointIntersects(p)) return true;
  return false;
}

void zCheckpoint::Activate(bool force) {
  if (currentActivePtr == this) return;
  // With index 3 current, index 2 counts as earlier and does not become current unless forced,
  // while another checkpoint of index 3 does. The steps below run in either case, so an earlier
  // checkpoint still hands out its respawn points.
  const bool earlier = currentActivePtr && Index() < currentActivePtr->Index();
  if (!earlier || force) {
    currentActivePtr = this;
    // The current one is the one the save keeps.
    OSReport("Checkpoint %016llx: stored\n", static_cast<unsigned long long>(id));
  }

  if (globals.timingGame) {
    const u64 now = static_cast<u64>(OSGetTime());
    // Adds the time since the last tick and moves the tick to now, so that the next update does
    // not count the same span twice.
    globals.gameTimer += now - globals.lastGameTick;
    globals.lastGameTick = now;
  }
  if (asset && asset->savePoint) globals.needAutoSave = true;
  // A team checkpoint has no positions array; its players are served by TeamActivate.
  if (IsTeamBased() || !positions) return;

  const int players = zPlayerCount();
  const int n = static_cast<int>(PositionCount());
  // Player i takes marker i. With 4 players and 2 positions, players 2 and 3 keep the respawn
  // point they had.
  for (int i = 0; i < players && i < n; ++i) {
    zNetPlayer* player = zPlayerAt(i);
    const zDirection* marker = zDirection::Of(positions[i]);
    if (!player || !marker) continue;
    StoreAt(player, marker, this, nullptr);
    // The respawn point is already stored here, so AI players and players inside a trigger stay
    // where they are but still get the new point. Without teleport triggers in the record nobody
    // is moved.
    if (!teleportTriggers || player->IsAI() || InsideTriggers(player->GetPosition())) continue;
    // EventActionSetPlayerPosition: paramWidgetAssetID, param0 (keep the camera) false.
    Vuva::EventAny move(9);
    move.SetU64(0, marker->id);
    move.SetBool(8, false);
    zEntEvent(player, eEvent_SetPlayerPosition, &move);
  }
}

void zCheckpoint::TeamActivate(Teams_MIRB team, zNetPlayer* player) {
  // A given player is served alone (players ask only while they hold a
  // respawn point); without one, every player on the team.
  std::vector<int> indexes(static_cast<size_t>(zPlayerCount() > 0 ? zPlayerCount() : 0));
  int count = 0;
  if (player) {
    indexes.assign(1, player->GetPlayerIndex());
    count = 1;
  } else if (!indexes.empty()) {
    // Writes player indexes into the vector, which has room for all players, and sets count to how
    // many were written.
    zTeamGetPlayersOnSameTeam(team, indexes.data(), &count);
  }
  if (!IsTeamBased() || !teamRespawnGroup) return;
  // The group is reset once before the draws, not once for each player.
  zEntEvent(this, teamRespawnGroup, eEvent_Reset);

  for (int k = 0; k < count; ++k) {
    zNetPlayer* p = player ? player : zPlayerAt(indexes[static_cast<size_t>(k)]);
    if (!p) continue;
    // Each draw may give an item that is no marker; a group holding none
    // is given up after as many draws as it has items.
    const u32 draws = teamRespawnGroup->GetNumItems();
    // With 3 items in the group each player gets up to 3 draws, and the first marker drawn is
    // stored. An empty group gives no draws, so the player's respawn point stays as it was.
    for (u32 d = 0; d < draws; ++d) {
      xBase* item = teamRespawnGroup->GetRandomItem();
      if (!item) item = teamRespawnGroup->GetItem(0);
      if (!item) break;
      if (const zDirection* marker = zDirection::Of(item)) {
        StoreAt(p, marker, nullptr, this);
        break;
      }
    }
  }
}

void zCheckpoint::SceneInit(zScene* scene) {
  // Cleared first, because Activate returns early for the current checkpoint and compares its
  // index with the current one.
  currentActivePtr = nullptr;
  if (!scene) return;
  zCheckpoint* saved = nullptr;
  zCheckpoint* missionStart = nullptr;
  auto visit = [&](zCheckpoint* cp) {
    // The saved uid counts only while loadSavedCheckpoint is set. If that uid is not in the scene,
    // the mission start is used instead.
    if (globals.loadSavedCheckpoint && cp->id == globals.curCheckPointUID) saved = cp;
    if (cp->IsMissionStart()) missionStart = cp;
  };
  scene->ForEach<zCheckpoint>(static_cast<int>(kRTTID), visit);
  if (zCheckpoint* start = saved ? saved : missionStart) start->Activate(false);
}

void zCheckpoint::SceneReset(zScene*) {
  if (currentActivePtr) RunResetScript();
}

void zCheckpoint::RunResetScript() {
  const zCheckpoint* cp = currentActivePtr;
  // A script uid of 0 means that the checkpoint has no reset script.
  if (cp && cp->asset && cp->asset->scriptID != 0) zEntEvent(static_cast<u64>(cp->asset->scriptID), eEvent_Run, nullptr);
}

u64 zCheckpoint::SaveValue() { return currentActivePtr ? currentActivePtr->id : 0; }

void zCheckpoint::Save(xSerial* s) { s->Write(static_cast<unsigned long long>(SaveValue())); }
