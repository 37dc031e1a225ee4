/*
 * Spawns pooled NPCs at a set of markers as a rule asset directs. Events choose a rule set; its
 * single-player rule gets a zNPCSpawnerLogic, which Update drives, while the code here works out
 * which templates and points are available and carries out a spawn. A spawn draws a template by
 * weight, then a point, fills in a descriptor for the pool and sends the new NPC its configured
 * events. Used points stay marked until a template has gone through its round. Events can arrive
 * while the logic is running, so it is replaced through DeleteLogic, which may delay the freeing.
 */
#include "Game/AI/zNPCSpawner.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCSceneObjects.h"
#include "Game/AI/zNPCSpawnerLogic.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/World/zDirection.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <limits>
#include <optional>

// --- Records ----------------------------------------------------------------------------------

namespace Vuva {

namespace {

using Schema::Items;

// Delays are seconds: a number, not below 0.
constexpr float kMaxDelay = std::numeric_limits<float>::max();

constinit const Schema::Field kSpawnedEventFields[] = {
    SCHEMA_SLOT(SpawnedEvent, event),
};

}  // namespace

constinit const Schema::Record kSpawnedEventRecord = SCHEMA_RECORD(SpawnedEvent, "SpawnedEvent", kSpawnedEventFields, 4);

namespace {

constinit const Schema::Field kNPCStructFields[] = {
    SCHEMA_VALUE(NPCStruct, NPCTemplate),
    SCHEMA_VALUE(NPCStruct, Probability),
    SCHEMA_VALUE(NPCStruct, MaxActive),
    SCHEMA_ARRAY(NPCStruct, SpawnedEvents, Items(kSpawnedEventRecord)),
};

}  // namespace

constinit const Schema::Record kNPCStructRecord = SCHEMA_RECORD(NPCStruct, "NPCStruct", kNPCStructFields, 8);

namespace {

constinit const Schema::Field kNPCSpawnerRuleFields[] = {
    SCHEMA_EMBED(NPCSpawnerRule, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(NPCSpawnerRule, NPCs, Items(kNPCStructRecord)),
    SCHEMA_VALUE(NPCSpawnerRule, SpawnAlert),
    SCHEMA_ARRAY(NPCSpawnerRule, SpawnedEvents, Items(kSpawnedEventRecord)),
};
// Embedded first in the populate, wave and queue rules below, which lets zNPCSpawnerRuleType hand
// out any of the three as a plain NPCSpawnerRule.
constinit const Schema::Record kNPCSpawnerRuleRecord =
    SCHEMA_RECORD(NPCSpawnerRule, "NPCSpawnerRule", kNPCSpawnerRuleFields, 8);

constinit const Schema::Field kPopulateFields[] = {
    SCHEMA_EMBED(NPCSpawnerRulePopulate, rule, kNPCSpawnerRuleRecord),
    SCHEMA_VALUE(NPCSpawnerRulePopulate, MaxSpawned),
    SCHEMA_VALUE(NPCSpawnerRulePopulate, MaxActive),
    SCHEMA_VALUE(NPCSpawnerRulePopulate, SpawnDelay).Within(0.0f, kMaxDelay),
    SCHEMA_VALUE(NPCSpawnerRulePopulate, SpawnDelayMax).Within(0.0f, kMaxDelay),
};
constinit const Schema::Field kWaveFields[] = {
    SCHEMA_EMBED(NPCSpawnerRuleWave, rule, kNPCSpawnerRuleRecord),
    SCHEMA_VALUE(NPCSpawnerRuleWave, MaxWaves),
    SCHEMA_VALUE(NPCSpawnerRuleWave, NPCsPerWave),
    SCHEMA_VALUE(NPCSpawnerRuleWave, MinNPCsPerWave),
    SCHEMA_VALUE(NPCSpawnerRuleWave, WaveDelay).Within(0.0f, kMaxDelay),
    SCHEMA_VALUE(NPCSpawnerRuleWave, SpawnDelay).Within(0.0f, kMaxDelay),
};
constinit const Schema::Field kQueueFields[] = {
    SCHEMA_EMBED(NPCSpawnerRuleQueue, rule, kNPCSpawnerRuleRecord),
    SCHEMA_VALUE(NPCSpawnerRuleQueue, SpawnDelay).Within(0.0f, kMaxDelay),
};
constinit const Schema::Field kRuleSetFields[] = {
    SCHEMA_EMBED(NPCSpawnerRuleSet, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NPCSpawnerRuleSet, SinglePlayerRule),
    SCHEMA_VALUE(NPCSpawnerRuleSet, MultiPlayerRule),
    SCHEMA_ARRAY(NPCSpawnerRuleSet, RuleForPlayerCount, Schema::Data(8, {}, 8)),
};
// The filter's NPCs are bare 8-byte template uids, read as BE<u64> by FilterAdmits, so they have
// no item record.
constinit const Schema::Field kFilterFields[] = {
    SCHEMA_EMBED(NPCSpawnerSpawnPointFilter, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(NPCSpawnerSpawnPointFilter, NPCs, Schema::Data(8, {}, 8)),
};
constinit const Schema::Field kLODSettingFields[] = {
    SCHEMA_VALUE(LODSettingStruct, LODType),
    SCHEMA_EMBED(LODSettingStruct, LODCylinderParams, kLODTypeCylinderRecord),
    SCHEMA_VALUE(LODSettingStruct, LODTypeTopDown),
    SCHEMA_EMBED(LODSettingStruct, LODCylinderParamsTopDown, kLODTypeCylinderRecord),
};
constinit const Schema::Record kLODSettingRecord =
    SCHEMA_RECORD(LODSettingStruct, "LODSettingStruct", kLODSettingFields, 4);
constinit const Schema::Field kSpawnStructFields[] = {
    SCHEMA_VALUE(zNPCSpawnerAsset::spawnStruct, SpawnPoint),
    SCHEMA_VALUE(zNPCSpawnerAsset::spawnStruct, SpawnFilter),
    SCHEMA_VALUE(zNPCSpawnerAsset::spawnStruct, CheckAboveGround),
    SCHEMA_VALUE(zNPCSpawnerAsset::spawnStruct, DropCollectibles),
    SCHEMA_ARRAY(zNPCSpawnerAsset::spawnStruct, SpawnedEvents, Items(kSpawnedEventRecord)),
};
constinit const Schema::Record kSpawnStructRecord =
    SCHEMA_RECORD(zNPCSpawnerAsset::spawnStruct, "spawnStruct", kSpawnStructFields, 8);
constinit const Schema::Field kSpawnerFields[] = {
    SCHEMA_EMBED(zNPCSpawnerAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zNPCSpawnerAsset, LODSettings, kLODSettingRecord),
    SCHEMA_ARRAY(zNPCSpawnerAsset, SpawnPoints, Items(kSpawnStructRecord)),
    SCHEMA_VALUE(zNPCSpawnerAsset, SpawnFX),
    SCHEMA_VALUE(zNPCSpawnerAsset, WallNet),
    SCHEMA_VALUE(zNPCSpawnerAsset, MovePoint),
    SCHEMA_EMBED(zNPCSpawnerAsset, links, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kNPCSpawnerRulePopulateRecord =
    SCHEMA_RECORD(NPCSpawnerRulePopulate, "NPCSpawnerRulePopulate", kPopulateFields, 8);
constinit const Schema::Record kNPCSpawnerRuleWaveRecord =
    SCHEMA_RECORD(NPCSpawnerRuleWave, "NPCSpawnerRuleWave", kWaveFields, 8);
constinit const Schema::Record kNPCSpawnerRuleQueueRecord =
    SCHEMA_RECORD(NPCSpawnerRuleQueue, "NPCSpawnerRuleQueue", kQueueFields, 8);
constinit const Schema::Record kNPCSpawnerRuleSetRecord =
    SCHEMA_RECORD(NPCSpawnerRuleSet, "NPCSpawnerRuleSet", kRuleSetFields, 8);
constinit const Schema::Record kNPCSpawnerSpawnPointFilterRecord =
    SCHEMA_RECORD(NPCSpawnerSpawnPointFilter, "NPCSpawnerSpawnPointFilter", kFilterFields, 8);
constinit const Schema::Record kNPCSpawnerRecord = SCHEMA_RECORD(zNPCSpawnerAsset, "NPCSpawner", kSpawnerFields, 8);

SCHEMA_REGISTER(kSpawnedEventRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kNPCStructRecord, Schema::kWmlCase);
// Registered without kTypeTable: the plain rule serves as the leading part of the three rule
// kinds, just as the two records above are items of other records.
SCHEMA_REGISTER(kNPCSpawnerRuleRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerRulePopulateRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerRuleWaveRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerRuleQueueRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerRuleSetRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerSpawnPointFilterRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kNPCSpawnerRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zNPCSpawnerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNPCSpawner, zNPCSpawnerAsset>(handle, asset);
}

static const Util::RTTID_Registrar gNPCSpawnerRegistrar(Util::RTTID_NPCSpawner, nullptr, &zNPCSpawnerAsset::Create);

}  // namespace Vuva

// --- Lookups ----------------------------------------------------------------------------------

namespace {

World::EntityHandleBase* HandleOf(u64 uid) {
  World::EntityManager* mgr = World::GetEntityManager();
  return mgr && uid ? mgr->FindHandle(uid) : nullptr;
}

// The blob of uid when it is an asset of the run-time type tid.
const void* SpawnAssetOfType(u64 uid, u32 tid) {
  World::EntityHandleBase* h = HandleOf(uid);
  return h && h->typeID == tid ? h->BlobData() : nullptr;
}

// Each event of the list to the NPC, from the spawner; the parameters are
// read no further than the end of the asset holding them.
void SendSpawnedEvents(const Schema::Array<Vuva::SpawnedEvent>& list, u64 holder, xBase* from, xBase* npc) {
  // holder is the asset in whose data the list itself lies (the rule or the spawner), not the
  // sender. With the wrong uid the range check below would fail and the parameters would be
  // dropped.
  const World::EntityHandleBase* h = HandleOf(holder);
  const u8* blob = h ? static_cast<const u8*>(h->BlobData()) : nullptr;
  const u32 size = h && h->blobSize > 0 ? static_cast<u32>(h->blobSize) : 0u;
  const Vuva::SpawnedEvent* events = list.data.Get();
  for (u32 i = 0; events && i < list.count; ++i) {
    const u32 id = static_cast<u32>(events[i].event.type.Get());
    const u8* at = static_cast<const u8*>(events[i].event.v.Get());
    // Parameters are passed when their start lies within the holder's data, and their size is
    // whatever is left of it: for data at 0x1000 of 0x200 bytes, parameters at 0x11F0 get 0x10
    // bytes. Otherwise the event still goes out, with null parameters.
    if (at && blob && at >= blob && at <= blob + size) {
      Vuva::EventAny p(at, static_cast<u32>(blob + size - at));
      zEntEvent(from, npc, id, &p);
    } else {
      zEntEvent(from, npc, id, nullptr);
    }
  }
}

const Vuva::NPCStruct* Entries(const Vuva::NPCSpawnerRule* rule, u32* count) {
  *count = rule ? static_cast<u32>(rule->NPCs.count) : 0u;
  return rule ? rule->NPCs.data.Get() : nullptr;
}

const Vuva::zNPCSpawnerAsset::spawnStruct* Points(const Vuva::zNPCSpawnerAsset* asset) {
  return asset ? asset->SpawnPoints.data.Get() : nullptr;
}

// Index i drawn uniformly among count candidates.
u32 PickUniform(u32 count) {
  // count must be at least 1, as 0 would come out as index 0xFFFFFFFF. With count 3 and a draw of
  // 0.6, r is 1.8: not within 1 but within 2, so the index is 1. The last index needs no
  // comparison and takes all that remains.
  const float r = xurand() * static_cast<float>(count);
  for (u32 i = 0; i + 1 < count; ++i)
    if (r <= static_cast<float>(i + 1)) return i;
  return count - 1;
}

void SpawnerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* s = dynamic_cast<zNPCSpawner*>(to)) s->EventFunc(from, event, params);
}

}  // namespace

const Vuva::NPCSpawnerRuleSet* zNPCSpawnerFindRuleSet(u64 uid) {
  return static_cast<const Vuva::NPCSpawnerRuleSet*>(SpawnAssetOfType(uid, Util::RTTID_NPCSpawnerRuleSet));
}

u32 zNPCSpawnerRuleType(u64 uid, const Vuva::NPCSpawnerRule** rule) {
  World::EntityHandleBase* h = HandleOf(uid);
  const u32 tid = h ? h->typeID : 0u;
  const bool isRule = tid == Util::RTTID_NPCSpawnerRulePopulate || tid == Util::RTTID_NPCSpawnerRuleWave ||
                      tid == Util::RTTID_NPCSpawnerRuleQueue;
  // The cast relies on NPCSpawnerRule sitting at the start of each rule kind. For any other uid
  // the caller's pointer is set to null and 0 is returned, so the two answers agree.
  if (rule) *rule = isRule ? static_cast<const Vuva::NPCSpawnerRule*>(h->BlobData()) : nullptr;
  return isRule ? tid : 0u;
}

// --- The spawner ------------------------------------------------------------------------------

zNPCSpawner::zNPCSpawner(World::EntityHandleBase* handle, const Vuva::zNPCSpawnerAsset* a)
    : xJQEntity(handle), asset(a) {
  if (!a) return;
  xBaseInit(this, &a->base);
  // One state for each spawn point of the asset, index for index: later loops use the same index
  // for both, so the vector must not change its size on its own.
  spawnPointState.assign(a->SpawnPoints.count, SpawnPointState{});
}

zNPCSpawner::~zNPCSpawner() {
  // The spawner owns the retired logics as well as the current one.
  for (zNPCSpawnerLogic* l : retired_) delete l;
  delete logic;
}

zNPCSpawner* zNPCSpawner::Of(xBase* object) {
  return object && object->baseType == Util::RTTID_NPCSpawner ? dynamic_cast<zNPCSpawner*>(object) : nullptr;
}

// A logic whose own call is still on the stack can't be freed, as it would return into deleted
// memory. While RunLogic is active it is parked in retired_ instead. Either way logic is null
// afterwards, and a caller that needs a new one stores it after this call.
void zNPCSpawner::DeleteLogic() {
  if (logicRunning_ > 0 && logic)
    retired_.push_back(logic);
  else
    delete logic;
  logic = nullptr;
}

// Calls may nest: the logic can send the spawner an event, and EventFunc comes back here.
// logicRunning_ counts the depth, and the outermost call alone frees the retired logics, once no
// logic code is left on the stack.
template <class Fn>
void zNPCSpawner::RunLogic(Fn&& fn) {
  if (!logic) return;
  ++logicRunning_;
  fn(*logic);
  if (--logicRunning_ > 0) return;
  for (zNPCSpawnerLogic* l : retired_) delete l;
  retired_.clear();
}

const zNPCSpawner::SpawnPointState& zNPCSpawner::PointState(u32 index) const {
  // An index past the end gets the shared badState_ instead of reading beyond the vector.
  return index < spawnPointState.size() ? spawnPointState[index] : badState_;
}

void zNPCSpawner::Setup() {
  eventFunc = SpawnerEventCB;
  linkArray = asset ? &asset->links : nullptr;
  Spawner_Reset();
}

void zNPCSpawner::Reset() {
  if (asset) xBaseReset(this, &asset->base);
  Spawner_Reset();
}

void zNPCSpawner::Spawner_Reset() {
  for (SpawnPointState& s : spawnPointState) s = SpawnPointState{};
  // Both are cleared together. If they differed, the next Update would take it for a requested
  // switch and install the pending set again.
  ruleSet = nextRuleSet = nullptr;
  rule = nullptr;
  isOn = true;
  targetTeam = MIRB_TEAM_NONE;
  team = MIRB_BADDY_NPCS;
  coverSpot = nullptr;
  DeleteLogic();
}

u32 zNPCSpawner::GetSpawnedCount() const { return logic ? logic->GetSpawnedCount() : 0u; }
u32 zNPCSpawner::GetUnspawnedCount() const { return logic ? logic->GetUnspawnedCount() : 0u; }

// --- Events -----------------------------------------------------------------------------------

void zNPCSpawner::EventFunc(xBase* from, u32 event, Vuva::EventAny* params) {
  // The logic hears the event first, with the spawner's state still unchanged. If a case below
  // then puts a new logic in place, that one does not hear the event that created it.
  RunLogic([&](zNPCSpawnerLogic& l) { l.EventFunc(from, event, params); });
  // An event without parameters is read through an empty one, which keeps null checks out of the
  // cases.
  const Vuva::EventAny none;
  const Vuva::EventAny& p = params ? *params : none;
  switch (event) {
    case eNPCEvent_NPCSetTargetTeam:
      targetTeam = static_cast<Teams_MIRB>(p.U32(0));
      break;
    case zNPCSpawnerEvents::OnOff:
      // Inverted: a first byte of 0 switches the spawner on, any other value switches it off.
      isOn = p.U8(0) == 0;
      break;
    case zNPCSpawnerEvents::KillAllSpawned:
      KillAllSpawned(p.U8(0) != 0);
      break;
    case eNPCEvent_Reset:
    case eNPCEvent_DebugReset:
      Reset();
      break;
    case eNPCEvent_NPCSetPerceptionTarget:
      target = p.U64(0);
      break;
    case zNPCSpawnerEvents::SetRuleSet:
      if (p.U32(8) != 0) KillAllSpawned(true);
      nextRuleSet = zNPCSpawnerFindRuleSet(p.U64(0));
      // Without a current set the switch happens here; otherwise it waits for the next Update.
      // Naming the set already in use restarts nothing, because the two pointers are then equal. A
      // uid that names no rule set gives null, and the switch then leaves the spawner without a
      // rule.
      if (!ruleSet) SetRuleSetToNextRuleSet();
      break;
    case zNPCSpawnerEvents::SetRule:
      // The rule set stays and the logic alone is rebuilt, provided it agrees to the switch.
      // Without a logic the event does nothing.
      if (logic && logic->CanSwitchGameMode()) SetRuleFromGameModeAndKeepStats();
      break;
    case eNPCEvent_NPCSetTeam:
      team = static_cast<Teams_MIRB>(p.U32(0));
      break;
    case zNPCSpawnerEvents::SetCoverSpot:
      // A uid that names no cover spot clears the current one, since dynamic_cast then gives null.
      coverSpot = dynamic_cast<zCoverSpot*>(zSceneFindObject(p.U64(0)));
      break;
    default:
      break;
  }
}

// --- Rules ------------------------------------------------------------------------------------

namespace {
const Vuva::NPCSpawnerRule* SinglePlayerRuleOf(const Vuva::NPCSpawnerRuleSet* set) {
  const Vuva::NPCSpawnerRule* rule = nullptr;
  // The result is null for a null set and also for a uid that names none of the three rule kinds.
  if (set) zNPCSpawnerRuleType(set->SinglePlayerRule, &rule);
  return rule;
}
}  // namespace

void zNPCSpawner::SetRuleSetToNextRuleSet() {
  ruleSet = nextRuleSet;
  rule = SinglePlayerRuleOf(ruleSet);
  DeleteLogic();
  // Create is given the spawner itself, so rule must be set before it. The null says there is no
  // earlier logic to take over from, in contrast to SetRuleFromGameModeAndKeepStats.
  logic = zNPCSpawnerLogic::Create(this, nullptr);
  // The lists of spawn points skip those that are not good, so this opens every point to the new
  // set. picked is left alone: points used under the old set still wait for their round to end in
  // Update.
  for (SpawnPointState& s : spawnPointState) s.aboveGround = s.good = true;
}

void zNPCSpawner::SetRuleFromGameMode() {
  rule = SinglePlayerRuleOf(ruleSet);
  DeleteLogic();
  logic = zNPCSpawnerLogic::Create(this, nullptr);
}

void zNPCSpawner::SetRuleFromGameModeAndKeepStats() {
  rule = SinglePlayerRuleOf(ruleSet);
  // The old logic is passed to Create and must still exist at that moment, so it is deleted
  // afterwards, the other way round from SetRuleFromGameMode. The new one waits in a local because
  // DeleteLogic sets logic to null.
  zNPCSpawnerLogic* kept = zNPCSpawnerLogic::Create(this, logic);
  DeleteLogic();
  logic = kept;
}

// --- Update -----------------------------------------------------------------------------------

void zNPCSpawner::Update(float dt) {
  // Done even while the spawner is off, so the requested set is in place when it is switched on,
  // and done before the logic runs, so no update is spent on the old rule.
  if (ruleSet != nextRuleSet) SetRuleSetToNextRuleSet();
  if (isOn) RunLogic([dt](zNPCSpawnerLogic& l) { l.Update(dt); });
  // Each template goes round all its points before using one again.
  u32 n = 0;
  const Vuva::NPCStruct* entries = Entries(rule, &n);
  std::vector<u32> points;
  for (u32 i = 0; i < n; ++i) {
    const u64 npcTemplate = entries[i].NPCTemplate;
    // Only a point not picked yet needs its filter asked, and the first such
    // point the template may use settles it.
    bool allPicked = true;
    for (u32 k = 0; allPicked && k < spawnPointState.size(); ++k) {
      const SpawnPointState& s = spawnPointState[k];
      // A point that is not good, or that the filter refuses, counts as done. Otherwise a single
      // unusable point would keep the round from ever ending.
      allPicked = !s.good || s.picked || !NPCMatchesSpawnPointFilterForSpawnPoint(npcTemplate, k);
    }
    if (!allPicked) continue;
    // The round is over, so all the template's points are freed together. With points 0, 1 and 2
    // used in the order 2, 0, 1, nothing is freed after the first two spawns, and the third brings
    // the code here. A template without any usable point gets here too, with an empty list. Points
    // shared with another template become free for both.
    BuildPossibleSpawnPointsListNoob(npcTemplate, &points);
    for (u32 k : points) spawnPointState[k].picked = false;
  }
}

// --- Choosing ---------------------------------------------------------------------------------

bool zNPCSpawner::NeverLODOut() const {
  // The top-down view has a type of its own, so the answer can change with the camera during play.
  // Type 0 makes BuildPossibleNPCsList leave out the range test.
  if (!asset) return false;
  const u32 type = globals.isCameraTopDown ? asset->LODSettings.LODTypeTopDown : asset->LODSettings.LODType;
  return type == 0;
}

// Turns a marker's uid back into the index shared by the asset's points and spawnPointState; -1
// when the asset does not list it.
int zNPCSpawner::FindSpawnPointsIndex(u64 spawnPoint) const {
  const auto* points = Points(asset);
  for (u32 i = 0; points && i < asset->SpawnPoints.count; ++i)
    if (static_cast<u64>(points[i].SpawnPoint) == spawnPoint) return static_cast<int>(i);
  return -1;
}

int zNPCSpawner::FindNPCsIndex(u64 npcTemplate) const {
  u32 n = 0;
  const Vuva::NPCStruct* entries = Entries(rule, &n);
  for (u32 i = 0; i < n; ++i)
    if (static_cast<u64>(entries[i].NPCTemplate) == npcTemplate) return static_cast<int>(i);
  return -1;
}

namespace {

// The point's filter admits the template; the point's object (looked up by
// the caller) is enabled.
bool FilterAdmits(const Vuva::zNPCSpawnerAsset::spawnStruct& point, const xBase* marker, u64 npcTemplate) {
  if (!marker || !xBaseIsEnabled(marker)) return false;
  const auto* filter = static_cast<const Vuva::NPCSpawnerSpawnPointFilter*>(
      SpawnAssetOfType(point.SpawnFilter, Util::RTTID_NPCSpawnerSpawnPointFilter));
  // No filter, a uid of another type and an empty list all mean that the point takes any template.
  if (!filter || filter->NPCs.count == 0) return true;
  const BE<u64>* list = filter->NPCs.data.Get();
  for (u32 i = 0; list && i < filter->NPCs.count; ++i) {
    const u64 entry = list[i];
    // An entry of 0 is a wildcard that admits every template, wherever it stands in the list.
    if (entry == 0 || entry == npcTemplate) return true;
  }
  return false;
}

}  // namespace

bool zNPCSpawner::NPCMatchesSpawnPointFilterForSpawnPoint(u64 npcTemplate, u32 index) const {
  const auto* points = Points(asset);
  if (!points || index >= asset->SpawnPoints.count) return false;
  return FilterAdmits(points[index], zSceneFindObject(points[index].SpawnPoint), npcTemplate);
}

namespace {

// Where the activated, present, living generic NPCs stand, gathered once for
// a whole list of spawn points and sorted along x, so that a point asks only
// those less than a unit away along x.
class StandingNPCs {
 public:
  StandingNPCs() {
    zForEachSceneObjectOfType(Util::RTTID_NPCGeneric, [&](xBase* o) {
      auto* npc = xClassOf<zNPCBase>(o);
      if (!npc || !npc->IsActivated() || !npc->present || !npc->alive) return;
      // One whose x is not a number is near nothing (and would not sort).
      const xVec3 p = npc->GetPosition();
      if (p.x == p.x) at_.push_back(p);
    });
    std::sort(at_.begin(), at_.end(), [](const xVec3& a, const xVec3& b) { return a.x < b.x; });
  }

  // Whether one of them stands within a unit of at.
  bool Occupied(const xVec3& at) const {
    // The window along x narrows the search and the squared distance then decides. For at.x of 10
    // the scan starts at the first NPC with x of 9 or more and stops once x is past 11. One unit
    // squared is still 1, so no root is needed.
    auto it = std::lower_bound(at_.begin(), at_.end(), at.x - 1.0f, [](const xVec3& p, float x) { return p.x < x; });
    for (; it != at_.end() && it->x <= at.x + 1.0f; ++it)
      if (it->Distance2(at) < 1.0f) return true;
    return false;
  }

 private:
  std::vector<xVec3> at_;
};

// Where the marker's asset places it (what the lists test; a spawn asks the
// marker itself).
bool MarkerPlace(const zDirection* marker, xVec3* at) {
  if (!marker || !marker->asset) return false;
  *at = xVec3{marker->asset->location[0], marker->asset->location[1], marker->asset->location[2]};
  return true;
}

}  // namespace

bool zNPCSpawner::BuildPossibleSpawnPointsList(u64 npcTemplate, std::vector<u32>* out, bool testOccupied,
                                               bool testRange) {
  if (out) out->clear();
  bool any = false;
  const auto* points = Points(asset);
  if (!points) return false;
  if (out) out->reserve(spawnPointState.size());
  // The range check is the next free pooled NPC's, the same for every point:
  // made ready once (none free: no point is in range); likewise where NPCs
  // stand, gathered when a point first needs it.
  zNPCUpdateLOD lod;
  const bool lodReady = testRange && zNPCGenericPool::PrepareActiveNPCLOD(&lod);
  std::optional<StandingNPCs> standing;
  for (u32 i = 0; i < spawnPointState.size(); ++i) {
    const SpawnPointState& s = spawnPointState[i];
    // The two flags cost nothing and spare the scene look-up that follows. Leaving out picked
    // points means that a point is handed out once at most until Update or a reset frees it.
    if (!s.good || s.picked) continue;
    xBase* object = zSceneFindObject(points[i].SpawnPoint);
    xVec3 at;
    if (!MarkerPlace(zDirection::Of(object), &at)) continue;
    if (testRange && !(lodReady && lod.CheckActiveNPCLOD(at))) continue;
    if (testOccupied && (standing ? *standing : standing.emplace()).Occupied(at)) continue;
    if (!FilterAdmits(points[i], object, npcTemplate)) continue;
    any = true;
    // Whether there is one needs no more.
    if (!out) break;
    out->push_back(i);
  }
  return any;
}

// Asks for the flag good and the filter but disregards picked, range and occupancy: Update needs
// the template's whole round, above all the picked points it is about to free.
bool zNPCSpawner::BuildPossibleSpawnPointsListNoob(u64 npcTemplate, std::vector<u32>* out) {
  if (out) out->clear();
  bool any = false;
  for (u32 i = 0; i < spawnPointState.size(); ++i) {
    if (!spawnPointState[i].good || !NPCMatchesSpawnPointFilterForSpawnPoint(npcTemplate, i)) continue;
    any = true;
    if (out) out->push_back(i);
  }
  return any;
}

bool zNPCSpawner::HasSpawnPoint(u64 npcTemplate, bool testOccupied, bool testRange) {
  return BuildPossibleSpawnPointsList(npcTemplate, nullptr, testOccupied, testRange);
}

bool zNPCSpawner::BuildPossibleNPCsList(std::vector<u32>* out) {
  if (out) out->clear();
  bool any = false;
  u32 n = 0;
  const Vuva::NPCStruct* entries = Entries(rule, &n);
  for (u32 i = 0; i < n; ++i) {
    const Vuva::NPCStruct& e = entries[i];
    const u64 npcTemplate = e.NPCTemplate;
    // Written as a negated comparison so that a probability that is not a number is dropped along
    // with 0 and negative ones; it would spoil the sum in PickTemplate.
    if (!(e.Probability > 0.0f) || npcTemplate == 0) continue;
    // The limit holds for this spawner and template: with MaxActive 3 and 3 in use, the template
    // is out of the draw until one of them is given up.
    if (zNPCGenericPool::GetUsedNpcCount(id, npcTemplate) >= e.MaxActive) continue;
    // Occupancy is not tested here, because PickSpawnPoint can fall back on occupied points.
    // Testing it would drop a template merely because NPCs stand on all its markers.
    if (!HasSpawnPoint(npcTemplate, false, !NeverLODOut())) continue;
    any = true;
    if (out) out->push_back(i);
  }
  return any;
}

u64 zNPCSpawner::PickTemplate() {
  std::vector<u32> list;
  if (!BuildPossibleNPCsList(&list)) return 0;
  u32 n = 0;
  const Vuva::NPCStruct* entries = Entries(rule, &n);
  float sum = 0.0f;
  for (u32 i : list) sum += entries[i].Probability;
  // Probabilities are weights and need not add up to 1. With weights 1 and 3 the sum is 4: a draw
  // of 0.2 gives 0.8, which is within the first weight, while a draw of 0.5 gives 2, which is past
  // it and falls to the second.
  const float r = xurand() * sum;
  float running = 0.0f;
  for (size_t k = 0; k + 1 < list.size(); ++k) {
    running += entries[list[k]].Probability;
    if (r <= running) return entries[list[k]].NPCTemplate;
  }
  // The last candidate takes the remainder without a comparison, so rounding in the sums can't
  // leave the draw without a result. back() is valid because an empty list has returned above.
  return entries[list.back()].NPCTemplate;
}

u64 zNPCSpawner::PickSpawnPoint(u64 npcTemplate) {
  std::vector<u32> list;
  // Unoccupied points are preferred, but a crowd on all of them does not by itself stop the spawn:
  // the second pass drops the occupancy test.
  if (!BuildPossibleSpawnPointsList(npcTemplate, &list, true, !NeverLODOut()))
    BuildPossibleSpawnPointsList(npcTemplate, &list, false, true);
  if (list.empty()) return 0;
  return Points(asset)[list[PickUniform(static_cast<u32>(list.size()))]].SpawnPoint;
}

// --- Spawning ---------------------------------------------------------------------------------

zNPCGeneric* zNPCSpawner::SpawnNPC() {
  // All look-ups that can fail come before anything is marked or sent, so the early return below
  // leaves the spawn points as they were.
  const u64 npcTemplate = PickTemplate();
  const u64 point = npcTemplate ? PickSpawnPoint(npcTemplate) : 0;
  const int index = point ? FindSpawnPointsIndex(point) : -1;
  zDirection* marker = zDirection::Of(zSceneFindObject(point));
  if (!npcTemplate || !point || index < 0 || !marker) return nullptr;
  const Vuva::zNPCSpawnerAsset::spawnStruct& sp = Points(asset)[index];

  xVec3 location, rotation;
  marker->GetLocation(&location);
  marker->GetRotation(&rotation);
  u64 wallNet = asset->WallNet;
  // The asset's wall net takes precedence. Without one, the net found at the marker is used, and
  // if there is none there either, 0 goes into the descriptor.
  if (wallNet == 0)
    if (zWallNet* net = zIWallNet::FindWallNet(location, eWallNetUserType_NPC, nullptr, nullptr, true)) wallNet = net->id;

  zNPCDynamicSpawnDescriptor d;
  // The same id under which BuildPossibleNPCsList and Offspring later ask the pool about this
  // spawner's NPCs.
  d.requester = id;
  d.npcTemplateToSpawn = npcTemplate;
  d.position = location;
  d.euler = rotation;
  d.wallNetId = wallNet;
  d.movepointId = asset->MovePoint;
  d.fractionOfMaxHP = 1.0f;
  const Vuva::LODSettingStruct& lod = asset->LODSettings;
  d.LODType = static_cast<Vuva::eNPCLODType>(static_cast<u32>(lod.LODType));
  d.LODCylinderParams = lod.LODCylinderParams;
  d.LODTypeTopDown = static_cast<Vuva::eNPCLODType>(static_cast<u32>(lod.LODTypeTopDown));
  d.LODCylinderParamsTopDown = lod.LODCylinderParamsTopDown;
  d.dropCollectibles = sp.DropCollectibles != 0;
  d.spawned = false;
  zNPCGeneric* npc = zNPCGenericPool::SpawnFromPoolInternal(d);
  if (!npc) return nullptr;

  // Marked only now that the pool has delivered an NPC, so a failed spawn does not use up the
  // point.
  spawnPointState[static_cast<u32>(index)].picked = true;
  OSReport("NPC spawner %016llx: spawned NPC %016llx at %016llx\n", static_cast<unsigned long long>(id),
           static_cast<unsigned long long>(npc->id), static_cast<unsigned long long>(point));
  Vuva::EventAny pointParam(2);
  // Points are numbered from 1 in the event, so index 0 goes out as 1.
  pointParam.SetS16(0, static_cast<s16>(index + 1));
  zEntEvent(this, this, zNPCSpawnerEvents::SpawnPoint, &pointParam);
  if (rule && rule->SpawnAlert) zNPCBase::SendWriteToBlackboardEvent(this, npc, "ALERT_SECONDS", 90);

  if (rule) {
    // The events go from general to particular: the rule's, then those of the template's entry,
    // then the point's, so a later one can override an earlier one. The first two lists lie in the
    // rule's data and the third in the spawner's, hence the different holder uids.
    SendSpawnedEvents(rule->SpawnedEvents, rule->base.id, this, npc);
    u32 n = 0;
    const Vuva::NPCStruct* entries = Entries(rule, &n);
    const int entry = FindNPCsIndex(npcTemplate);
    if (entry >= 0) SendSpawnedEvents(entries[entry].SpawnedEvents, rule->base.id, this, npc);
  }
  SendSpawnedEvents(sp.SpawnedEvents, id, this, npc);
  // What the spawner itself was told by event is passed on after the configured events. A target
  // of 0, MIRB_TEAM_NONE and a null cover spot mean not set, and nothing is sent for them.
  if (target) {
    Vuva::EventAny t(8);
    t.SetU64(0, target);
    zEntEvent(this, npc, eNPCEvent_NPCSetPerceptionTarget, &t);
  }
  if (targetTeam != MIRB_TEAM_NONE) {
    Vuva::EventAny t(4);
    t.SetU32(0, targetTeam);
    zEntEvent(this, npc, eNPCEvent_NPCSetTargetTeam, &t);
  }
  if (coverSpot) npc->SetCoverSpot(coverSpot);

  if (asset->SpawnFX) {
    // A pooled copy of the effect at the point, given back at once: it plays
    // out and its slot comes back by itself.
    xBase* fx = zSceneFindObject(asset->SpawnFX);
    // A slot is requested only if SpawnFX names an effect, and without a free slot the NPC simply
    // appears without one.
    if (FX::zFXSpawn* spawn =
            dynamic_cast<FX::zFXSpawn*>(fx) ? zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("Action_NPCSpawn") : nullptr) {
      FX::StartPooled(spawn, fx, nullptr, &location, nullptr);
      zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(spawn);
    }
  }
  // Written after the events, so it replaces a team number that one of them may have set.
  npc->teamNumber = team;
  return npc;
}

namespace {
// The spawner's offspring, collected first: what is done to each may change
// who is counted.
std::vector<u64> Offspring(u64 spawner) {
  const u32 n = zNPCGenericPool::GetOffspringNpcCount(spawner);
  // Uids are kept rather than pointers: an NPC that is gone by the time its turn comes is looked
  // up as null and skipped.
  std::vector<u64> offspring;
  offspring.reserve(n);
  for (u32 k = 0; k < n; ++k) offspring.push_back(zNPCGenericPool::GetOffspringNpcUID(k, spawner));
  return offspring;
}
}  // namespace

void zNPCSpawner::PackLeaves() {
  for (u64 uid : Offspring(id)) {
    auto* npc = dynamic_cast<zNPCBase*>(zSceneFindObject(uid));
    if (!npc) continue;
    npc->KillAndRemove(true, true, false);
    npc->BaseDeactivate(false, false);
  }
  zNPCGenericPool::SleepingNpcListRemoveNpcsFromSpawner(id);
  // Comes last, once the NPCs are dealt with. It drops the rule sets and the logic, so Update has
  // nothing to run until another rule set is given.
  Spawner_Reset();
}

void zNPCSpawner::KillAllSpawned(bool kill) {
  for (u64 uid : Offspring(id)) {
    xBase* npc = zSceneFindObject(uid);
    if (!npc) continue;
    // Both branches act through events, leaving the outcome to the NPC's own handling, whereas
    // PackLeaves calls the NPC directly.
    if (kill) {
      zEntEvent(this, npc, eNPCEvent_Kill);
    } else {
      Vuva::EventAny p(8);
      p.SetS32(0, 2);
      p.SetF32(4, 0.0f);
      zEntEvent(this, npc, eNPCEvent_AdjustHitpoint, &p);
    }
  }
  // The pool's sleeping list is cleared of this spawner's NPCs too, whichever of the two events
  // was sent.
  zNPCGenericPool::SleepingNpcListRemoveNpcsFromSpawner(id);
}

// --- The system -------------------------------------------------------------------------------

void zNPCSpawner::SystemSetup() {
  checkNPCLeftTimer = 0.0f;
  shouldCheckNumNPCLeft = false;
  wasLastCheckBelowMin = false;
}

void zNPCSpawner::SystemReset() {
  activePlayerCount = lastActivePlayerCount = 1;
  SystemSetup();
}

void zNPCSpawner::SystemUpdate(float dt) {
  activePlayerCount = GetNumPlayingCount();
  lastActivePlayerCount = activePlayerCount;
  // The timer advances only while the check is wanted, and it starts again from 0 after every
  // check, whatever the result.
  if (shouldCheckNumNPCLeft) {
    checkNPCLeftTimer += dt;
    if (checkNPCLeftTimer >= checkNPCLeftDelay) {
      u32 present = 0;
      for (unsigned i = 0; i < zNPCGenericPool::GetPoolSize(); ++i)
        if (zNPCGeneric* npc = zNPCGenericPool::GetNpc(static_cast<int>(i)); npc && npc->present) ++present;
      const bool below = present <= 5;
      // Two low checks in a row are needed, so a brief dip sends nothing. Counts of 7, 5, 4 and 3
      // at successive checks send the events at 4 and again at 3, and they are repeated at each
      // further check until one finds 6 or more.
      if (below && wasLastCheckBelowMin) {
        zForEachSceneObjectOfType(Util::RTTID_NPCGeneric, [](xBase* o) {
          Vuva::EventAny p(4);
          zEntEvent(o, zNPCSpawnerEvents::SetCoverSettings, &p);
          zEntEvent(o, kLowPopulationEvent, nullptr);
        });
      }
      wasLastCheckBelowMin = below;
      checkNPCLeftTimer = 0.0f;
    }
  }
  zForEachSceneObjectOfType(Util::RTTID_NPCSpawner, [dt](xBase* o) {
    if (zNPCSpawner* s = Of(o)) s->Update(dt);
  });
}

// Records read where they lie by the spawners: their rows make no entity.
static const Util::RTTID_Registrar gNPCSpawnerRuleSetInPlace(Util::RTTID_NPCSpawnerRuleSet, nullptr,
                                                             &World::CreateNone);
static const Util::RTTID_Registrar gNPCSpawnerRulePopulateInPlace(Util::RTTID_NPCSpawnerRulePopulate, nullptr,
                                                                  &World::CreateNone);
static const Util::RTTID_Registrar gNPCSpawnerRuleWaveInPlace(Util::RTTID_NPCSpawnerRuleWave, nullptr,
                                                              &World::CreateNone);
static const Util::RTTID_Registrar gNPCSpawnerRuleQueueInPlace(Util::RTTID_NPCSpawnerRuleQueue, nullptr,
                                                               &World::CreateNone);
static const Util::RTTID_Registrar gNPCSpawnerSpawnPointFilterInPlace(Util::RTTID_NPCSpawnerSpawnPointFilter, nullptr,
                                                                      &World::CreateNone);
