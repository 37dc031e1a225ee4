// Entities for tests of the entity world: a create routine that counts the
// entities it builds, and scoped replacements of a type's routines.
//
//   TestSupport::ScopedCreate create(Util::RTTID_RawBlob, &TestSupport::CountedEntity::Create);
//   h->Activate(Util::Referrer());     // TestSupport::CountedEntity::alive == 1
//
//   TestSupport::EntityWorld world;    // volumes and the manager, up while it lives
//   World::EntityHandleBase* h = world.Add(uid, Util::RTTID_ComboAnimBlob, bytes);
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <vector>

namespace Video {
class ICinematicElement;
}

namespace TestSupport {

class CountedEntity : public World::Entity {
 public:
  explicit CountedEntity(World::EntityHandleBase* h) : Entity(h) {
    ++alive;
    ++created;
    if (h) typeID = h->typeID;
  }
  void Deactivate() override {
    --alive;
    CountedEntity* self = this;
    Memory::Delete(Memory::GlobalHeap, self);
  }
  static World::Entity* Create(World::EntityHandleBase* h, void*) {
    return new (Memory::GlobalHeap, eMemMgrTag_EntBlobs) CountedEntity(h);
  }
  static void ResetCounts() { alive = created = 0; }

  static inline int alive = 0;
  static inline int created = 0;
};

// A type's create routine replaced while it lives.
class ScopedCreate {
 public:
  ScopedCreate(unsigned tid, Util::RTTID_CreateCB cb) : tid_(tid) {
    Util::RTTID_TableInit();
    old_ = Util::g_rttidDataTable[tid].createCB;
    Util::RTTID_SetCreateCB(tid, cb);
  }
  ~ScopedCreate() { Util::RTTID_SetCreateCB(tid_, old_); }
  ScopedCreate(const ScopedCreate&) = delete;
  ScopedCreate& operator=(const ScopedCreate&) = delete;

 private:
  unsigned tid_;
  Util::RTTID_CreateCB old_;
};

// A type's fix-up routine replaced while it lives.
class ScopedFix {
 public:
  ScopedFix(unsigned tid, Util::RTTID_FixCB cb) : tid_(tid) {
    Util::RTTID_TableInit();
    old_ = Util::g_rttidDataTable[tid].fixCB;
    Util::RTTID_SetFixCB(tid, cb);
  }
  ~ScopedFix() { Util::RTTID_SetFixCB(tid_, old_); }
  ScopedFix(const ScopedFix&) = delete;
  ScopedFix& operator=(const ScopedFix&) = delete;

 private:
  unsigned tid_;
  Util::RTTID_FixCB old_;
};

// The memory volumes and the entity manager, started while it lives; blobs
// entered as a parcel enters them. Its end fails the test when a texture
// entity made in it is still in the texture depot: the entity's handle and
// blob go with the world, and the next texture entered would meet it.
class EntityWorld {
 public:
  EntityWorld();
  // Joins the entity world a fixture runs: nothing started or shut down.
  struct Running {};
  explicit EntityWorld(Running);
  ~EntityWorld();
  EntityWorld(const EntityWorld&) = delete;
  EntityWorld& operator=(const EntityWorld&) = delete;

  // The blob in the main volume (32-byte aligned) as a handle of the type
  // with that type-table row (its type hash), fixed up by the row's routine.
  World::EntityHandleBase* Add(u64 uid, unsigned tid, const std::vector<u8>& bytes);
  // The same with any type hash.
  World::EntityHandleBase* AddHashed(u64 uid, u32 typeHash, const std::vector<u8>& bytes);

 private:
  unsigned texturesAtStart_;
  bool owns_ = true;
};

// The blob as a handle of the running entity world (as EntityWorld::AddHashed).
World::EntityHandleBase* AddBlob(u64 uid, u32 typeHash, const std::vector<u8>& bytes);

// Whether the cinematic registry holds the element.
bool CinematicRegistered(const Video::ICinematicElement* element);

}  // namespace TestSupport
