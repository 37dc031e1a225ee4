// The pool of recyclable NPCs and its sleeping list. A scene places NPC
// objects without a character and lists them in the group
// "NPC_Pool_Group_Ref"; the pool hands them out (fitted with the requested
// template, place and settings), takes them back when they are deactivated,
// and remembers for each who spawned it and the oldest ancestor of that
// chain. A recyclable NPC that leaves every viewer's range alive is put to
// sleep: its spawn settings and LOD-persistent variables are kept in the
// sleeping list and it is spawned again, into whatever pooled NPC is free,
// once its place comes back into range. While a requester sleeps, the links
// to it hold its sleeping instance number instead of its uid.
//
//   zNPCGenericPool::OneTimeInit();                         // each scene set-up
//   if (zNPCGenericPool::NPCAvailable()) zNPCGenericPool::SpawnFromPool(desc, false);
//   zNPCGenericPool::SleepingNpcListUpdate(dt);             // once a frame
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Game/AI/zNPCEntity.h"

class xGroup;
class zNPCGeneric;
class zVariableBase;

// A request to spawn from the pool.
struct zNPCDynamicSpawnDescriptor {
  u64 spawnedNpcId = 0;  // a specific pooled NPC, or 0 for the next free one
  u64 requester = 0;
  u64 npcTemplateToSpawn = 0;
  u64 wallNetId = 0;
  u64 movepointId = 0;
  const Teams_MIRB* teamOverride = nullptr;
  float fractionOfMaxHP = 1.0f;
  xVec3 position{0, 0, 0};
  xVec3 euler{0, 0, 0};
  Vuva::eNPCLODType LODType = Vuva::eNPCLODType_LODAlwaysUpdate;
  Vuva::LODTypeCylinder LODCylinderParams{};
  Vuva::eNPCLODType LODTypeTopDown = Vuva::eNPCLODType_LODAlwaysUpdate;
  Vuva::LODTypeCylinder LODCylinderParamsTopDown{};
  bool dropCollectibles = false;
  bool spawned = false;
  bool highPriority = false;
};

class zNPCGenericPool {
 public:
  static constexpr int MAX_POPULATION = 35;
  static constexpr u32 kMaxSleeping = 100;

  struct PerNpcInfo {
    bool inUse = false;
    u64 spawnedBy = 0;
    u64 oldestAncestor = 0;
    u32 spawnedBySleep = 0;
    u32 oldestAncestorSleep = 0;
  };
  struct SleepingNpcStruct {
    u64 spawnedBy = 0;
    u64 npcTemplateToSpawn = 0;
    u64 wallNetId = 0;
    u64 movepointId = 0;
    Teams_MIRB team = MIRB_TEAM_NONE;
    float fractionOfMaxHP = 1.0f;
    xVec3 position{0, 0, 0};
    xVec3 euler{0, 0, 0};
    Vuva::eNPCLODType LODType = Vuva::eNPCLODType_LODAlwaysUpdate;
    float LODCylinderRadius = 0.0f;
    float LODCylinderHeightUp = 0.0f;
    float LODCylinderHeightDown = 0.0f;
    zVariableBase** savedVariables = nullptr;
    unsigned savedVariablesCount = 0;
    u64 oldestAncestor = 0;
    u64 spawnedBySleep = 0;
    u64 oldestAncestorSleep = 0;
    unsigned instance = 0;
  };

  // Binds the pool to the current scene's "NPC_Pool_Group_Ref" (each scene
  // set-up); a scene without the group, or whose group is gone, has an
  // empty pool.
  static void OneTimeInit();
  // The pool bound to group (null for none); every record and the sleeping
  // list cleared.
  static void Bind(xGroup* group);

  static unsigned GetPoolSize();
  static zNPCGeneric* GetNpc(int index);
  static u64 GetNpcUID(unsigned index);
  // The NPC manager counted MAX_POPULATION activated NPCs or more.
  static bool WorldTooFull();
  static bool NPCAvailable();
  // The first pooled NPC that is neither present nor in use.
  static zNPCGeneric* PeekNextInactiveNPC(unsigned* poolIndex);

  static zNPCGeneric* SpawnFromPool(zNPCDynamicSpawnDescriptor& desc, bool);
  // Takes an NPC (the named one or the next free), gives it the template
  // and the request's place and settings and spawns it; none when no NPC
  // is free or it gets no body (then it goes back).
  static zNPCGeneric* SpawnFromPoolInternal(zNPCDynamicSpawnDescriptor& desc);
  static zNPCGeneric* TakeSpecificNpcFromPool(u64 npcId, u64 requester);
  static zNPCGeneric* TakeFromPool(unsigned poolIndex, u64 requester);
  // The NPC's slot is free again; it leaves the world (xJQEntityLeaves):
  // every sound that follows it stops.
  static void ReturnToPool(const zNPCBase* npc);
  // Links to a pooled NPC that died are cleared.
  static void ReturnToPoolFixupDead(u64 npcUID);

  static u64 GetSpawnedBy(u64 npcUID);
  static u64 GetAncestor(u64 npcUID);
  static u32 GetNpcCount(u64 requester);
  static u32 GetUsedNpcCount(u64 requester);
  static u32 GetUsedNpcCount(u64 requester, u64 npcTemplate);
  static u32 GetOffspringNpcCount(u64 requester);
  static u64 GetOffspringNpcUID(unsigned index, u64 requester);
  static int GetPoolNpcIndex(u64 npcUID);
  static int GetSleepingNpcIndex(unsigned instance);
  static const PerNpcInfo* GetPerNpcInfo(unsigned poolIndex);

  // Puts the NPC to sleep (not recorded when the list is full).
  static void SleepingNpcListAddNpc(const zNPCBase* npc);
  // Wakes every sleeper whose place is back in range, last first.
  static void SleepingNpcListUpdate(float dt);
  // Wakes the sleeper into a free pooled NPC; false (kept) when none is had.
  static bool SleepingNpcListRemoveNpc(unsigned index);
  static void SleepingNpcListRemoveNpcsFromSpawner(u64 spawner);
  static void SleepingNpcListClear();
  static void PoolToSleepingFixup(u64 npcUID, unsigned instance);
  static void SleepingToPoolFixup(u64 npcUID, unsigned instance);
  // Whether pos lies in a viewer's range, 15 % enlarged, for the next free
  // pooled NPC's LOD settings; false when none is free.
  static bool CheckActiveNPCLOD(const xVec3& pos);
  // The same check made ready once for many positions
  // (lod->CheckActiveNPCLOD(pos)); false when no pooled NPC is free.
  static bool PrepareActiveNPCLOD(zNPCUpdateLOD* lod);

  static unsigned SleepingCount();
  static const SleepingNpcStruct& Sleeping(unsigned index);

  static inline unsigned sSleepingNpcInstance = 1;
};
