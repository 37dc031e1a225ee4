// Domains: named sets of assets loaded, activated and unloaded as one. A
// domain's work is a queue of activities (parcel reads, entity registration,
// unloading, checkpoints) advanced once per update; per domain it records,
// by uid, which entity handles it took and which it found owned by another
// domain.
//
//   Domains::DomainPriv* d = domain->domainPriv;
//   int i = d->FindEntity(uid);                         // -1 when the domain has no node for it
//   if (i >= 0 && d->GetEntityStatus(i) == Domains::DomainPriv::ES_Active) ...
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Engine/Util/PoolList.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

#include <cstddef>

namespace World {
class EntityHandleBase;
}
namespace Loader {
class LoadStream;
}

namespace Domains {

class Domain;
class DomainPriv;

// One step of a domain's work. Prepare runs at the first execution, Finish
// when done; a dropped activity gets Drop, then is deleted.
class Activity {
 public:
  virtual void Init(DomainPriv*) {}
  virtual ~Activity() = default;
  virtual void Prepare(DomainPriv*) {}
  virtual void Finish(DomainPriv*) {}
  virtual void Execute(DomainPriv*) {}
  virtual void Drop(DomainPriv*) {}
  virtual bool IsDone() { return true; }

  bool justBorn = true;
};

class DomainPriv {
 public:
  enum EntityStatus {
    ES_LoadRequest = 0,
    ES_Loading = 1,
    ES_Inactive = 2,
    ES_Skipped = 3,
    ES_Active = 4,
    ES_UnloadRequest = 5,
    ES_Unloading = 6,
  };

  struct EntityNode {
    u64 uid;
    World::EntityHandleBase* handle;
    EntityStatus status;
    s32 refCount;
    s32 myIndex;
    EmbeddedTreeNode treeNode;
  };
  struct NodeCmp {
    int operator()(const EntityNode* a, const EntityNode* b) const { return a->uid < b->uid ? -1 : a->uid > b->uid; }
  };
  using NodeTree = EmbeddedTreeAVL<EntityNode, NodeCmp, offsetof(EntityNode, treeNode)>;
  using NodeArray = Util::BlockAllocatorArray<EntityNode>;

  static constexpr int kMaxActivities = 64;
  static constexpr int kNodesPerBlock = 512;

  DomainPriv();
  ~DomainPriv();
  DomainPriv(const DomainPriv&) = delete;
  DomainPriv& operator=(const DomainPriv&) = delete;

  int GetEntitiesCount() const { return myEntitiesArray.Size(); }
  EntityStatus GetEntityStatus(int i) { return myEntitiesArray[i].status; }
  u64 GetEntityUID(int i) { return myEntitiesArray[i].uid; }
  EntityNode& Node(int i) { return myEntitiesArray[i]; }
  // The index of the entity node of that uid, or -1.
  int FindEntity(u64 uid) const;

  // A blob this domain took: its node (new or found by uid) is ES_Inactive.
  void AddEntityInactive(World::EntityHandleBase* h);
  // A blob another domain owns: ES_Skipped, unless its node is ES_Active.
  void AddEntitySkipped(World::EntityHandleBase* h);
  void AddEntityActive(World::EntityHandleBase* h);
  void SetEntityUnloadRequested(int i) { myEntitiesArray[i].status = ES_UnloadRequest; }
  void SetEntityUnloading(int i) { myEntitiesArray[i].status = ES_Unloading; }
  // Drops node i; the last node takes its place and index.
  void RemoveEntity(int i);
  // Moves node i to the skipped array.
  void MoveToSkippedList(int i);
  // Records a handle this domain had as skipped as an active node of its own.
  void MoveToEntityList(World::EntityHandleBase* h);
  void ClearNodes();

  Domain* parentDom = nullptr;
  char domainName[128] = {};
  s16 mark = -1;
  bool preserveBlock = false;
  MemHandle* reserveData = nullptr;
  Loader::LoadStream* loadStream = nullptr;
  Util::PoolList<Activity*> activityQueue;
  NodeArray myEntitiesArray;
  NodeArray mySkippedArray;
  NodeTree myEntitiesTree;
  s32 UidProcessIdx = 0;
  u32 refMask = 0;
  u32 loadAllRefCount = 0;
  u16 currLangID = 0;

 private:
  void AddNode(World::EntityHandleBase* h, EntityStatus status);

  Util::PoolList<Activity*>::NodeType* activityPool = nullptr;
  friend class Domain;
};

}  // namespace Domains
