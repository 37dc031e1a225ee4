// Domains: named sets of assets loaded, activated and unloaded as one. A
// domain's work is a queue of activities (parcel reads, entity registration,
// unloading, checkpoints) advanced once per update; per domain it records,
// by uid, which entity handles it took and which it found owned by another
// domain. The domain manager (Engine/AssetManager/DomainMgr.h) creates them.
//
//   domain->StartLoadingAll(langID, &progress);   // parcels of the variants, then DomainLoaded
//   domain->Activate(&progress);                   // entities made in 0.1 s slices, then DomainReady
//   domain->StartUnloadingAll(&progress);          // released, shared blobs handed over, DomainUnloaded
//
//   Domains::DomainPriv* d = domain->domainPriv;
//   int i = d->FindEntity(uid);                         // -1 when the domain has no node for it
//   if (i >= 0 && d->GetEntityStatus(i) == Domains::DomainPriv::ES_Active) ...
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/System/Time.h"
#include "Engine/Util/BlockAllocatorArray.h"
#include "Engine/Util/PoolList.h"
#include "Engine/World/Entity.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

#include <cstddef>

namespace Loader {
class LoadStream;
}

namespace Domains {

class Domain;
class DomainPriv;

// The requester's view of a domain's progress.
class ProgressCB {
 public:
  virtual ~ProgressCB() = default;
  virtual void DomainLoaded(u64 value, Domain* domain) = 0;
  virtual void DomainReady(u64 value, Domain* domain) = 0;
  virtual void DomainUnloaded(u64 value, Domain* domain) = 0;
};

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

  // Every caller loads and unloads the whole domain.
  void StartLoad(u16 langID, bool all);
  void StartActivate();
  void StartUnload(bool all);
  // Runs the activities one after another: those that finish leave the
  // queue and the next one runs in the same update.
  void ProcActivityQue();
  // Queues an activity made in the global heap; false (and it is deleted),
  // with a report, when the queue is full.
  bool QueueActivity(Activity* a);
  // Drops every queued activity (its Drop hook, then it is deleted).
  void DropActivities();
  ProgressCB* Progress() const;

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
  // The first failure of the last load (a Loader::LoadErrorCB::enError): a
  // pack file that cannot be read, a parcel read or refused; 0 when every
  // parcel the pack holds for the domain was loaded. A parcel the pack does
  // not hold is no failure.
  s32 loadError = 0;

 private:
  void AddNode(World::EntityHandleBase* h, EntityStatus status);

  Util::PoolList<Activity*>::NodeType* activityPool = nullptr;
  friend class Domain;
};

class Domain {
 public:
  enum enStatus { INITING = 0, READY = 1, WORKING = 2, UNLOADING = 3, OBSOLETE = 4 };

  Domain() = default;
  ~Domain();
  Domain(const Domain&) = delete;
  Domain& operator=(const Domain&) = delete;

  void Init(const char* name, unsigned refMask, ProgressCB* cb);
  // Empties both node arrays and frees the activity queue.
  void Done();
  void StartLoadingAll(unsigned short langID, ProgressCB* cb);
  void StartUnloadingAll(ProgressCB* cb);
  void Activate(ProgressCB* cb);
  void Update();

  const char* Name() const { return domainPriv ? domainPriv->domainName : ""; }
  unsigned RefMask() const { return domainPriv ? domainPriv->refMask : 0; }
  int GetAssetCount() const { return domainPriv ? domainPriv->GetEntitiesCount() : 0; }
  // The first failure of its last load, 0 for none (DomainPriv::loadError).
  int LoadError() const { return domainPriv ? domainPriv->loadError : 0; }
  u64 GetAssetIDFromList(int i) const { return domainPriv->GetEntityUID(i); }
  // This domain becomes the owner of a handle it had as skipped.
  void ChangeOwner(World::EntityHandleBase* h);

  DomainPriv* domainPriv = nullptr;
  enStatus domStatus = INITING;
  ProgressCB* progressMon = nullptr;
};

enum enActType { ACT_CHECKPOINT = 0, ACT_LOAD_PARCEL = 1, ACT_REGISTER_ENTS = 3, ACT_UNLOAD_ALL = 4 };

class ActCheckpoint : public Activity {
 public:
  enum enEvent {
    CHKPNT_INITIAL_LOAD_DONE = 0,
    CHKPNT_REGISTER_ENTS_DONE = 1,
    CHKPNT_UNLOAD_ALL_DONE = 2,
    CHKPNT_UNLOAD_PARTIAL_DONE = 3,
  };
  explicit ActCheckpoint(enEvent e) : eventToDo(e) {}
  void Execute(DomainPriv* d) override;
  enEvent eventToDo;
};

// Activates the handles of a loaded domain, in creation order, in slices of
// at most 0.1 s of console time; one registration runs at a time in the
// whole system.
class ActRegisterEnts : public Activity {
 public:
  struct HandleCmp {
    int operator()(const World::EntityHandleBase* a, const World::EntityHandleBase* b) const;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  using HandleTree =
      EmbeddedTreeAVL<World::EntityHandleBase, HandleCmp, offsetof(World::EntityHandleBase, byDomainNode)>;
#pragma GCC diagnostic pop

  ~ActRegisterEnts() override;
  void Execute(DomainPriv* d) override;
  void Drop(DomainPriv* d) override;
  bool IsDone() override { return stage == 3; }

  s32 stage = 0;  // 0 gather, 1 working, 2 finishing, 3 done
  HandleTree myHandleTree;
  HandleTree::Iterator itCurHandle;

 private:
  void GiveUpRight();
};

// Unloads a whole domain: its activations go, then its blobs (shared ones are
// handed to the domain that owns them next), in slices of 0.1 s.
class ActUnloadAll : public Activity {
 public:
  void Init(DomainPriv* d) override;
  void Execute(DomainPriv* d) override;
  bool IsDone() override { return stage == 4; }

  s32 stage = 0;  // 1 deactivating, 2 deactivate finishing, 3 releasing memory, 4 complete
  s32 curElement = 0;
};

// The budget of one update's slice of entity creation or release.
System::Time SliceBudget();
// The registration activity holding the system-wide right, or null.
Activity* RegistrationRightHolder();

}  // namespace Domains
