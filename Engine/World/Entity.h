// The entity world: every asset loaded from a parcel is an entity handle, a
// record keyed by the asset's 64-bit uid that holds the blob, the asset's type
// from the run-time type table, a count of activations and, while activated,
// the entity its type's create routine built. The manager owns all handles in
// one fixed pool and finds them by uid and, per type, in uid order.
//
//   World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
//   h->Activate(Util::Referrer(this));        // the first activation creates the entity
//   World::Entity* e = h->GetEntity();
//   h->Deactivate(Util::Referrer(this));      // the last one tears it down
//
//   u32 size;
//   const void* blob = World::GetEntityManager()->FindAsset(uid, &size);   // null when not loaded
//
// Main thread only; no locks.
#pragma once

#include "Engine/AssetManager/Blob.h"
#include "Engine/System/Module.h"
#include "Engine/Util/PoolList.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/Reference.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

#include <cstddef>

namespace World {

struct Asset;
class Entity;

class EntityHandleBase : public Domains::Blobloid {
 public:
  // A fresh handle for uid: blob fields, type, entity and counts cleared.
  void Reset(u64 uid);
  // The blob from the argument, the type from the type table (0 when the
  // hash is unknown: reported once per hash and load, naming the hash and
  // the uid), the type tree, then the type's pointer fix-up.
  void InitForBlobloid(Domains::BlobAddArg* arg);
  // Calls the type's fix-up routine on the blob, when the type has one. A
  // blob the routine refuses is reported and keeps type 0: it is never given
  // an entity. False when refused.
  bool InitialFixup(void* asset);
  void Activate(const Util::Referrer& who);
  void Deactivate(const Util::Referrer& who);
  bool Active() const { return rc.count > 0; }
  Entity* GetEntity() const { return entity; }
  void CleanUp() { Done(); }

  EmbeddedTreeNode byUidNode;
  EmbeddedTreeNode byTypeNode;
  EmbeddedTreeNode byDomainNode;
  u32 typeID;
  Entity* entity;
  Util::ReferenceCounter rc;
  s8 sceneActivateRef;

 private:
  void ActivateEntity();
  void DeactivateEntity();
};

template <class T>
class EntityHandle : public EntityHandleBase {
 public:
  T* GetEntity() const { return static_cast<T*>(entity); }
};

// Base of every entity built from an asset.
class Entity {
 public:
  explicit Entity(EntityHandleBase* handle);
  virtual ~Entity() = default;
  // Called when the last activation ends; the entity tears itself down.
  virtual void Deactivate() {}
  virtual bool Hook() { return false; }
  virtual void Hook2() {}
  virtual void UpdateRender() {}
  virtual void RTUDebugReset(u64, Asset&) {}

  EntityHandleBase* GetHandle() const { return handle; }
  u64 GetAssetID() const { return handle ? handle->blobUID : 0; }
  // The entity belongs to another handle from now on and takes its type.
  void TotalHackReplaceHandle(EntityHandleBase* h);

  void* jqSceneNode[2] = {nullptr, nullptr};
  s32 jqUpdateIdx = -1;
  u32 typeID = 2;
  EntityHandleBase* handle;
};

struct EntityHandleCmp {
  int operator()(const EntityHandleBase* a, const EntityHandleBase* b) const {
    return a->blobUID < b->blobUID ? -1 : a->blobUID > b->blobUID;
  }
};
// Handles of one type in uid order; two handles of one uid (a displaced one
// and its replacement) are both kept, in address order.
struct EntityHandleTypeCmp {
  int operator()(const EntityHandleBase* a, const EntityHandleBase* b) const {
    if (a->blobUID != b->blobUID) return a->blobUID < b->blobUID ? -1 : 1;
    return a < b ? -1 : a > b;
  }
};

class EntityManager {
 public:
  static constexpr int kMaxHandles = 0x3600;  // 13,824

  // The handle extends the blob record, so it is not standard-layout; the
  // offsets of its own members are still fixed (single, non-virtual base).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  using UidTree = EmbeddedTreeAVL<EntityHandleBase, EntityHandleCmp, offsetof(EntityHandleBase, byUidNode)>;
  using TypeTree = EmbeddedTreeAVL<EntityHandleBase, EntityHandleTypeCmp, offsetof(EntityHandleBase, byTypeNode)>;
#pragma GCC diagnostic pop

  void Init();
  // Removes every handle (releasing its blob) and frees the pool.
  void Done();

  EntityHandleBase* FindHandle(u64 uid) const;
  // The blob of the handle with that uid and its size; null (size 0) when
  // there is none.
  const void* FindAsset(u64 uid, u32* size = nullptr) const;
  // The same, only when the handle is a record of type tid (the row its
  // blob was fixed up by): a uid that must name a record of one kind is
  // never read as another kind's record.
  const void* FindAssetOfType(u64 uid, unsigned tid, u32* size = nullptr) const;
  // A new handle from the pool for uid, found by uid from now on (a handle
  // with the same uid is displaced from the uid tree but stays in the pool
  // and its type tree). Null, with a report, when the pool is full.
  EntityHandleBase* InsertHandle(u64 uid);
  void ByTypeInsert(EntityHandleBase* h);
  // Removes the handle from both trees, releases its blob and gives it back.
  // Activations are not ended.
  void RemoveHandle(EntityHandleBase* h);
  // Whether h is a handle of the manager's pool in use now: one of its
  // entries, found by its uid or in its type's tree. For checks of the
  // references entities keep.
  bool IsLiveHandle(const EntityHandleBase* h) const;
  EntityHandleBase* FindEntityHandleByType(unsigned typeIndex, unsigned n) const;
  Entity* FindEntityByType(unsigned typeIndex, unsigned n) const;
  unsigned CountEntityByType(unsigned typeIndex) const;
  int HandleCount() const { return handleList.Size(); }
  // A handle activated for a type that has a place in the create order but
  // no create routine gets no entity; that is reported once per type and
  // load (a domain's activation starts a load). True the first time a load
  // meets the type.
  bool FirstWithoutCreate(unsigned typeIndex);
  // A blob whose type hash no row of the type table knows gets no type and
  // no entity; that is reported once per hash and load. True the first time
  // a load meets the hash (always, once the load has met more unknown
  // hashes than it remembers).
  bool FirstUnknownType(u32 wmlTypeID);
  // A new load: both kinds of report are given again.
  void ForgetReportsWithoutCreate();

  Util::PoolList<EntityHandleBase> handleList;
  UidTree uidTree;
  TypeTree* typeTrees = nullptr;  // one per run-time type

 private:
  Util::PoolList<EntityHandleBase>::NodeType* pool = nullptr;
  static constexpr unsigned kReportWords = 16;  // bits for 512 types
  u32 reportedWithoutCreate[kReportWords] = {};
  static constexpr unsigned kUnknownTypesKept = 32;
  u32 reportedUnknownTypes[kUnknownTypesKept] = {};
  unsigned reportedUnknownCount = 0;
};

// A uid with an upper word of 0 widened: the upper word becomes the lower
// word's top byte, the lower word keeps its low 24 bits. Other uids stay.
constexpr u64 UID_Make64Bit(u64 uid) {
  if (uid >> 32) return uid;
  const u32 lower = static_cast<u32>(uid);
  return static_cast<u64>(lower >> 24) << 32 | (lower & 0x00FFFFFFu);
}

// The manager between the module's start-up and shutdown, else null.
EntityManager* GetEntityManager();

// The create routine of a type whose records are read where they lie by the
// objects that name them (shader code, say): it makes no entity.
Entity* CreateNone(EntityHandleBase* handle, void* asset);

class EntityMgrModule : public System::Module {
 public:
  EntityMgrModule();
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  EntityManager* manager = nullptr;
};

// Takes part in Startup only to be ordered after the world module.
class EntityModule : public System::Module {
 public:
  EntityModule();
  const System::RelativePriority* GetPriority(int& count) const override;
};

// Holds one run reference of the game object from start-up until the game
// is quitting.
class WorldModule : public System::Module {
 public:
  WorldModule();
  void Startup(int phase) override;
  void Update(int phase) override;
  bool holdsRun = false;
};

extern EntityMgrModule entityMgrModule;
extern EntityModule entityModule;
extern WorldModule worldModule;

}  // namespace World
