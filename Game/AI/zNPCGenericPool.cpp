/*
 * Hands out NPCs from a fixed group of scene objects and keeps a compact list of those put to
 * sleep. The records in sPerNpcInfo run parallel to the group's items and say who requested each
 * NPC; a link to a spawner holds its uid or, while that spawner sleeps, its instance number. A
 * spawn claims a free NPC, writes the descriptor into its asset and only then spawns it. Going to
 * sleep copies state into the list and turns links from uid to instance; waking uses the same
 * spawn path and turns them back. Until Bind has been given a group, the pool is empty.
 */
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCCombat.h"

#include "Core/x/xGroup.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Pool = zNPCGenericPool;

// The pool group is looked up by its uid, so a pool whose group went with
// its scene is empty rather than dangling.
u64 sNpcPoolGroupUid = 0;
// Indexed by pool index, one record for each group item counted at Bind.
std::vector<Pool::PerNpcInfo> sPerNpcInfo;
// Only the first sSleepingCount slots are live. Each live entry owns its savedVariables, which
// must go through FreeSaved before the slot is dropped.
Pool::SleepingNpcStruct sSleepingNpcList[Pool::kMaxSleeping];
unsigned sSleepingCount = 0;

u64 UidOf(const zNPCBase* npc) { return npc ? npc->id : 0; }

// The pointer goes into the vector, so it is good only until the next Bind. Null for a uid that is
// not in the pool.
Pool::PerNpcInfo* InfoOf(u64 uid) {
  const int i = Pool::GetPoolNpcIndex(uid);
  return i < 0 ? nullptr : &sPerNpcInfo[static_cast<unsigned>(i)];
}

void FreeSaved(Pool::SleepingNpcStruct& s) {
  zBlackboard::DestroyVariables(s.savedVariables, s.savedVariablesCount);
  s.savedVariables = nullptr;
  s.savedVariablesCount = 0;
}

// The last entry into slot i (order is not kept).
void RemoveEntry(unsigned i) {
  // With three entries and i = 0, entry 2 is copied to slot 0, slot 2 is reset and the count
  // becomes 2. The copy hands over the savedVariables pointer, so the vacated slot is reset
  // without freeing, and the caller must have freed entry i beforehand.
  if (i >= sSleepingCount) return;
  sSleepingNpcList[i] = sSleepingNpcList[sSleepingCount - 1];
  sSleepingNpcList[--sSleepingCount] = Pool::SleepingNpcStruct{};
}

zBlackboard* PoolNpcBoard(const zNPCBase* npc) {
  zBTClient* client = npc ? npc->GetBTClient() : nullptr;
  return client ? &client->blackboard : nullptr;
}

}  // namespace

// --- Binding and lookup -----------------------------------------------------------------------

void zNPCGenericPool::OneTimeInit() { Bind(dynamic_cast<xGroup*>(zSceneFindObject("NPC_Pool_Group_Ref"))); }

void zNPCGenericPool::Bind(xGroup* group) {
  // The old entries are freed first; their links refer to the records that the assign below
  // replaces.
  SleepingNpcListClear();
  sNpcPoolGroupUid = group ? group->id : 0;
  sPerNpcInfo.assign(group ? group->GetNumItems() : 0, PerNpcInfo{});
}

namespace {
xGroup* PoolGroup() { return sNpcPoolGroupUid ? dynamic_cast<xGroup*>(zSceneFindObject(sNpcPoolGroupUid)) : nullptr; }

// The pool's NPCs by pool index, the group looked up once for a whole walk.
struct PoolView {
  xGroup* group = PoolGroup();
  // The smaller of the two sizes, so an index below it is valid for the group and for sPerNpcInfo
  // even if the group has changed its item count since Bind.
  unsigned size = group ? std::min<unsigned>(group->GetNumItems(), static_cast<unsigned>(sPerNpcInfo.size())) : 0;
  // Null also for a group item that is not a zNPCGeneric, so walks must test each result.
  zNPCGeneric* At(unsigned i) const { return i < size ? xClassOf<zNPCGeneric>(group->GetItem(i)) : nullptr; }
};
}  // namespace

unsigned zNPCGenericPool::GetPoolSize() { return PoolView().size; }

zNPCGeneric* zNPCGenericPool::GetNpc(int index) { return index < 0 ? nullptr : PoolView().At(static_cast<unsigned>(index)); }

u64 zNPCGenericPool::GetNpcUID(unsigned index) { return UidOf(GetNpc(static_cast<int>(index))); }

int zNPCGenericPool::GetPoolNpcIndex(u64 npcUID) {
  // An empty slot yields uid 0 through UidOf, so a search for 0 would wrongly match it.
  if (npcUID == 0) return -1;
  const PoolView pool;
  for (unsigned i = 0; i < pool.size; ++i)
    if (UidOf(pool.At(i)) == npcUID) return static_cast<int>(i);
  return -1;
}

int zNPCGenericPool::GetSleepingNpcIndex(unsigned instance) {
  for (unsigned i = 0; i < sSleepingCount; ++i)
    if (sSleepingNpcList[i].instance == instance) return static_cast<int>(i);
  return -1;
}

const zNPCGenericPool::PerNpcInfo* zNPCGenericPool::GetPerNpcInfo(unsigned poolIndex) {
  return poolIndex < GetPoolSize() ? &sPerNpcInfo[poolIndex] : nullptr;
}

bool zNPCGenericPool::WorldTooFull() { return zNPCManager::Manager().numActive >= MAX_POPULATION; }

// Reserves nothing: two calls in a row give the same NPC until one of the Take methods sets inUse.
// An NPC that is present without being in use is passed over too. poolIndex is left untouched when
// none is free.
zNPCGeneric* zNPCGenericPool::PeekNextInactiveNPC(unsigned* poolIndex) {
  const PoolView pool;
  for (unsigned i = 0; i < pool.size; ++i) {
    zNPCGeneric* npc = pool.At(i);
    if (!npc || npc->present || sPerNpcInfo[i].inUse) continue;
    if (poolIndex) *poolIndex = i;
    return npc;
  }
  return nullptr;
}

bool zNPCGenericPool::NPCAvailable() { return !WorldTooFull() && PeekNextInactiveNPC(nullptr) != nullptr; }

// --- Taking and returning ---------------------------------------------------------------------

zNPCGeneric* zNPCGenericPool::TakeFromPool(unsigned poolIndex, u64 requester) {
  zNPCGeneric* npc = GetNpc(static_cast<int>(poolIndex));
  if (!npc) return nullptr;
  // The whole record is replaced, so no link of an earlier use survives. The ancestor comes from
  // the requester's own chain: if spawner S made A and A now requests B, B gets spawnedBy A and
  // oldestAncestor S.
  sPerNpcInfo[poolIndex] = PerNpcInfo{true, requester, GetAncestor(requester), 0, 0};
  return npc;
}

zNPCGeneric* zNPCGenericPool::TakeSpecificNpcFromPool(u64 npcId, u64 requester) {
  const int i = GetPoolNpcIndex(npcId);
  if (i < 0) return nullptr;
  PerNpcInfo& info = sPerNpcInfo[static_cast<unsigned>(i)];
  // Unlike TakeFromPool, which relies on the index coming from PeekNextInactiveNPC, this refuses
  // an NPC that is already taken.
  if (info.inUse) return nullptr;
  info.inUse = true;
  info.spawnedBy = requester;
  info.oldestAncestor = GetAncestor(requester);
  return GetNpc(i);
}

void zNPCGenericPool::ReturnToPool(const zNPCBase* npc) {
  // It leaves the world until its next spawn: what followed it lets it go.
  if (npc) xJQEntityLeaves(npc);
  // Clears only the NPC's own record. Links that other records hold to it are removed by
  // ReturnToPoolFixupDead or moved by PoolToSleepingFixup.
  if (PerNpcInfo* info = InfoOf(UidOf(npc))) *info = PerNpcInfo{};
}

// Pooled NPCs keep their uid from one use to the next, so a link left to a dead spawner would
// later point at whatever is spawned in the same slot. Sleeping entries hold such links as well
// and are cleared with the records.
void zNPCGenericPool::ReturnToPoolFixupDead(u64 npcUID) {
  if (npcUID == 0) return;
  for (PerNpcInfo& info : sPerNpcInfo) {
    if (info.spawnedBy == npcUID) info.spawnedBy = 0;
    if (info.oldestAncestor == npcUID) info.oldestAncestor = 0;
  }
  for (unsigned i = 0; i < sSleepingCount; ++i) {
    if (sSleepingNpcList[i].spawnedBy == npcUID) sSleepingNpcList[i].spawnedBy = 0;
    if (sSleepingNpcList[i].oldestAncestor == npcUID) sSleepingNpcList[i].oldestAncestor = 0;
  }
}

zNPCGeneric* zNPCGenericPool::SpawnFromPool(zNPCDynamicSpawnDescriptor& desc, bool) {
  return SpawnFromPoolInternal(desc);
}

// Does not test WorldTooFull; NPCAvailable does that for callers who want the limit. Null means
// nothing stays claimed.
zNPCGeneric* zNPCGenericPool::SpawnFromPoolInternal(zNPCDynamicSpawnDescriptor& desc) {
  zNPCGeneric* npc = nullptr;
  if (desc.spawnedNpcId != 0) {
    npc = TakeSpecificNpcFromPool(desc.spawnedNpcId, desc.requester);
  } else {
    unsigned index = 0;
    if (PeekNextInactiveNPC(&index)) npc = TakeFromPool(index, desc.requester);
  }
  if (!npc) return nullptr;
  npc->RecyclableNpcInit(desc.npcTemplateToSpawn);
  // Without a model there is nothing to spawn, so the claim made above is given back.
  if (!npc->Model()) {
    ReturnToPool(npc);
    return nullptr;
  }
  // The descriptor goes through the asset because ResetToNPCAsset takes the status from there, so
  // the fields must be written before that call, and both come before Spawn.
  if (Vuva::NPCAsset* a = npc->GetNPCAsset()) {
    for (int k = 0; k < 3; ++k) {
      a->EntAsset.Pos[k] = (&desc.position.x)[k];
      a->EntAsset.Orientation[k] = (&desc.euler.x)[k];
    }
    a->WallNet = desc.wallNetId;
    a->MovePoint = desc.movepointId;
    a->LODType = desc.LODType;
    a->LODCylinder = desc.LODCylinderParams;
    a->LODTypeTopDown = desc.LODTypeTopDown;
    a->LODCylinderTopDown = desc.LODCylinderParamsTopDown;
    a->DropCollectibles = desc.dropCollectibles ? 1 : 0;
    npc->npcStatus.ResetToNPCAsset(a);
  }
  npc->Spawn(desc.spawned, true, false);
  if (desc.teamOverride) npc->teamNumber = *desc.teamOverride;
  if (zNPCCombat* combat = npc->GetCombat()) combat->SetCurHPFromFractionOfMaxHP(desc.fractionOfMaxHP);
  return npc;
}

// --- Queries ----------------------------------------------------------------------------------

u64 zNPCGenericPool::GetSpawnedBy(u64 npcUID) {
  const PerNpcInfo* info = InfoOf(npcUID);
  // A record that is not in use counts as having no spawner, which also ends the walk in
  // GetAncestor.
  return info && info->inUse ? info->spawnedBy : 0;
}

u64 zNPCGenericPool::GetAncestor(u64 npcUID) {
  u64 at = npcUID;
  // A chain is at most as long as the pool.
  const unsigned size = GetPoolSize();
  // The bound also ends the walk if links ever form a loop. A uid without a spawner is returned as
  // its own ancestor.
  for (unsigned steps = 0; steps <= size; ++steps) {
    const u64 up = GetSpawnedBy(at);
    if (up == 0) break;
    at = up;
  }
  return at;
}

u32 zNPCGenericPool::GetNpcCount(u64 requester) {
  // Free records have spawnedBy 0, so counting for 0 would count them.
  if (requester == 0) return 0;
  u32 n = 0;
  for (const PerNpcInfo& info : sPerNpcInfo) n += info.spawnedBy == requester;
  return n;
}

namespace {

// Pooled NPCs that exist and are present or in use, whose link matches.
template <class Match>
u32 CountUsed(Match&& match, int stopAt = -1, u64* uidAt = nullptr) {
  u32 n = 0;
  const PoolView pool;
  for (unsigned i = 0; i < pool.size; ++i) {
    zNPCGeneric* npc = pool.At(i);
    // The in-use test covers an NPC that has been claimed but is not present yet.
    if (!npc || !(npc->present || sPerNpcInfo[i].inUse) || !match(sPerNpcInfo[i], npc)) continue;
    // With stopAt 2 the third match is the one reported, as n is still 2 when it is found. The
    // default of -1 lets the count run to the end; any other value needs a uidAt.
    if (static_cast<int>(n) == stopAt) {
      *uidAt = npc->id;
      return n;
    }
    ++n;
  }
  return n;
}

}  // namespace

u32 zNPCGenericPool::GetUsedNpcCount(u64 r) {
  if (r == 0) return 0;
  return CountUsed([r](const PerNpcInfo& i, zNPCGeneric*) { return i.spawnedBy == r; });
}

u32 zNPCGenericPool::GetUsedNpcCount(u64 r, u64 npcTemplate) {
  if (r == 0) return 0;
  return CountUsed([r, npcTemplate](const PerNpcInfo& i, zNPCGeneric* npc) {
    return i.spawnedBy == r && npc->GetNPCAsset() && static_cast<u64>(npc->GetNPCAsset()->NPCTemplate) == npcTemplate;
  });
}

u32 zNPCGenericPool::GetOffspringNpcCount(u64 r) {
  if (r == 0) return 0;
  return CountUsed([r](const PerNpcInfo& i, zNPCGeneric*) { return i.oldestAncestor == r; });
}

u64 zNPCGenericPool::GetOffspringNpcUID(unsigned index, u64 r) {
  if (r == 0) return 0;
  u64 uid = 0;
  CountUsed([r](const PerNpcInfo& i, zNPCGeneric*) { return i.oldestAncestor == r; }, static_cast<int>(index), &uid);
  // Stays 0 when there are not more than index matches.
  return uid;
}

// --- The sleeping list ------------------------------------------------------------------------

unsigned zNPCGenericPool::SleepingCount() { return sSleepingCount; }

const zNPCGenericPool::SleepingNpcStruct& zNPCGenericPool::Sleeping(unsigned index) {
  // An index out of range gives slot 0, which is a default entry when the list is empty.
  return sSleepingNpcList[index < sSleepingCount ? index : 0];
}

namespace {

// A link to the NPC uid turned into one to its sleeping instance (toSleep),
// or back.
template <class Record>
void Relink(Record& r, bool toSleep, u64 uid, unsigned instance) {
  // Example: uid 500 falls asleep as instance 7, so a link with byUid 500 becomes byUid 0, bySleep
  // 7. If it wakes in a pool slot with uid 620, the link becomes byUid 620, bySleep 0.
  auto swap = [&](u64& byUid, auto& bySleep) {
    if (toSleep && byUid == uid) byUid = 0, bySleep = instance;
    if (!toSleep && bySleep == instance) bySleep = 0, byUid = uid;
  };
  swap(r.spawnedBy, r.spawnedBySleep);
  swap(r.oldestAncestor, r.oldestAncestorSleep);
}

void RelinkAll(bool toSleep, u64 uid, unsigned instance) {
  for (Pool::PerNpcInfo& i : sPerNpcInfo) Relink(i, toSleep, uid, instance);
  for (unsigned k = 0; k < sSleepingCount; ++k) Relink(sSleepingNpcList[k], toSleep, uid, instance);
}

}  // namespace

// Must run before ReturnToPool, since the spawner is read from the NPC's record and that call
// wipes it.
void zNPCGenericPool::SleepingNpcListAddNpc(const zNPCBase* npc) {
  if (!npc) return;
  const unsigned instance = sSleepingNpcInstance;
  if (sSleepingCount < kMaxSleeping) {
    SleepingNpcStruct s;
    s.spawnedBy = GetSpawnedBy(npc->id);
    if (const Vuva::NPCAsset* a = npc->GetNPCAsset()) {
      s.npcTemplateToSpawn = a->NPCTemplate;
      s.wallNetId = a->WallNet;
      s.movepointId = a->MovePoint;
    }
    s.team = npc->GetTeam();
    const zNPCCombat* combat = npc->GetCombat();
    // 30 of 120 hit points is stored as 0.25; without combat or with a maximum of 0 the NPC counts
    // as unhurt.
    s.fractionOfMaxHP =
        combat && combat->GetMaxHitPoints() > 0.0f ? combat->GetCurHitPoints() / combat->GetMaxHitPoints() : 1.0f;
    const xMat4x3* m = npc->GetMat();
    s.position = m->pos;
    // Yaw, pitch and roll taken from the matrix axes. An upright NPC with at = (1, 0, 0) gives a
    // yaw of pi/2 and no pitch or roll.
    s.euler = xVec3{std::atan2(m->at.x, m->at.z), -std::asin(m->at.y), std::atan2(m->left.y, m->up.y)};
    s.instance = instance;
    s.LODType = static_cast<Vuva::eNPCLODType>(npc->npcUpdateLOD.GetLODType());
    if (const Vuva::LODTypeCylinder* c = npc->npcUpdateLOD.GetLODCylinder()) {
      s.LODCylinderRadius = c->Radius;
      s.LODCylinderHeightUp = c->HeightUp;
      s.LODCylinderHeightDown = c->HeightDown;
    }
    if (const zBlackboard* bb = PoolNpcBoard(npc))
      bb->CopyLODPersistentVariablesFromBlackboard(s.savedVariables, s.savedVariablesCount);
    sSleepingNpcList[sSleepingCount++] = s;
  }
  // Runs after the entry is stored, because the fixup looks it up by instance. It also runs when
  // the list was full, so that no link keeps naming a uid that is about to be reused.
  PoolToSleepingFixup(npc->id, instance);
  // Wraps from 0xFFFFFFFF to 1, because 0 in a sleep link means no link.
  sSleepingNpcInstance = sSleepingNpcInstance == 0xFFFFFFFFu ? 1 : sSleepingNpcInstance + 1;
}

void zNPCGenericPool::PoolToSleepingFixup(u64 npcUID, unsigned instance) {
  const int entry = GetSleepingNpcIndex(instance);
  // If the NPC's own spawner is already asleep, its record holds only the instance number, which
  // the entry must take over to be relinked when that spawner wakes.
  if (PerNpcInfo* info = InfoOf(npcUID); info && entry >= 0)
    sSleepingNpcList[entry].spawnedBySleep = info->spawnedBySleep;
  if (npcUID != 0) RelinkAll(true, npcUID, instance);
}

void zNPCGenericPool::SleepingToPoolFixup(u64 npcUID, unsigned instance) {
  const int entry = GetSleepingNpcIndex(instance);
  // The spawn has just given the NPC a fresh record, so a link to a spawner that is still asleep
  // has to be brought back from the entry.
  if (PerNpcInfo* info = InfoOf(npcUID); info && entry >= 0)
    info->spawnedBySleep = static_cast<u32>(sSleepingNpcList[entry].spawnedBySleep);
  // Instance 0 would match each record without a sleep link and tie it to this NPC.
  if (instance != 0) RelinkAll(false, npcUID, instance);
}

// Uses the next free NPC as the probe for the distance test, so the answer is false when none is
// free.
bool zNPCGenericPool::CheckActiveNPCLOD(const xVec3& pos) {
  zNPCUpdateLOD lod;
  return PrepareActiveNPCLOD(&lod) && lod.CheckActiveNPCLOD(pos);
}

bool zNPCGenericPool::PrepareActiveNPCLOD(zNPCUpdateLOD* lod) {
  zNPCGeneric* npc = PeekNextInactiveNPC(nullptr);
  if (!npc) return false;
  lod->Reset(npc, npc->GetNPCAsset());
  return true;
}

void zNPCGenericPool::SleepingNpcListUpdate(float) {
  // Taking an entry off the list frees no pooled NPC: one check serves all.
  zNPCUpdateLOD lod;
  if (sSleepingCount == 0 || !PrepareActiveNPCLOD(&lod)) return;
  // Runs backwards because RemoveEntry fills the hole with the last entry: when entry 1 of 4
  // wakes, entry 3 moves to slot 1 and has already been checked. An entry whose spawn fails stays
  // for a later update.
  for (unsigned i = sSleepingCount; i-- > 0;)
    if (lod.CheckActiveNPCLOD(sSleepingNpcList[i].position)) SleepingNpcListRemoveNpc(i);
}

bool zNPCGenericPool::SleepingNpcListRemoveNpc(unsigned index) {
  if (index >= sSleepingCount) return false;
  SleepingNpcStruct& s = sSleepingNpcList[index];
  zNPCDynamicSpawnDescriptor d;
  d.requester = s.spawnedBy;
  d.npcTemplateToSpawn = s.npcTemplateToSpawn;
  d.position = s.position;
  d.euler = s.euler;
  d.wallNetId = s.wallNetId;
  d.movepointId = s.movepointId;
  // Points into the list entry, so the entry must stay in place until the spawn has returned.
  d.teamOverride = &s.team;
  d.fractionOfMaxHP = s.fractionOfMaxHP;
  d.LODType = s.LODType;
  d.LODCylinderParams.Radius = s.LODCylinderRadius;
  d.LODCylinderParams.HeightUp = s.LODCylinderHeightUp;
  d.LODCylinderParams.HeightDown = s.LODCylinderHeightDown;
  d.LODTypeTopDown = Vuva::eNPCLODType_LODCylinder;
  d.LODCylinderParamsTopDown = d.LODCylinderParams;
  d.dropCollectibles = true;
  d.spawned = true;
  zNPCGeneric* npc = SpawnFromPoolInternal(d);
  if (!npc) return false;
  // Needs the entry still in the list, so it comes before RemoveEntry.
  SleepingToPoolFixup(npc->id, s.instance);
  SleepingNpcStruct& entry = sSleepingNpcList[index];
  if (zBlackboard* bb = PoolNpcBoard(npc)) bb->CopyVariablesToBlackboard(entry.savedVariables, entry.savedVariablesCount);
  // Freed while the slot still holds the pointer; RemoveEntry overwrites it.
  FreeSaved(entry);
  RemoveEntry(index);
  return true;
}

// Discards the entries without spawning them, backwards for the same reason as in
// SleepingNpcListUpdate.
void zNPCGenericPool::SleepingNpcListRemoveNpcsFromSpawner(u64 spawner) {
  for (unsigned i = sSleepingCount; i-- > 0;) {
    if (sSleepingNpcList[i].spawnedBy != spawner) continue;
    FreeSaved(sSleepingNpcList[i]);
    RemoveEntry(i);
  }
}

void zNPCGenericPool::SleepingNpcListClear() {
  // Numbering restarts at 1, as 0 stands for no sleeping NPC.
  sSleepingNpcInstance = 1;
  for (unsigned i = 0; i < sSleepingCount; ++i) {
    FreeSaved(sSleepingNpcList[i]);
    sSleepingNpcList[i] = SleepingNpcStruct{};
  }
  sSleepingCount = 0;
}

