#include "Core/x/xUIDMgr.h"

#include "Core/x/xstransvc.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace World {

void xJQStubEntity::Deactivate() {
  xJQStubEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World

namespace Vuva {

namespace {
constinit const Schema::Field kUIDReferenceFields[] = {
    SCHEMA_VALUE(UIDReference, nameHash),
    SCHEMA_VALUE(UIDReference, aid),
};
}  // namespace

// Nothing to relocate; the declaration makes the fix-up check that a loaded
// blob holds the whole record.
constinit const Schema::Record kUIDReferenceRecord = SCHEMA_RECORD(UIDReference, "UIDReference", kUIDReferenceFields, 8);
SCHEMA_REGISTER(kUIDReferenceRecord, Schema::kTypeTable);

World::Entity* UIDReference::Create(World::EntityHandleBase* handle, void*) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) World::xJQStubEntity(handle);
}

static const Util::RTTID_Registrar gUIDReferenceRegistrar(Util::RTTID_UIDReference, nullptr, &UIDReference::Create);

}  // namespace Vuva

namespace {

// The first loaded record of the type whose name hash matches (records
// smaller than T are not read).
template <typename T>
const T* FindByName(u32 type, u32 nameHash) {
  u32 size = 0;
  for (int i = 0; const void* data = xSTFindAssetByType(type, i, &size); ++i) {
    const T* r = static_cast<const T*>(data);
    if (size >= sizeof(T) && r->nameHash == nameHash) return r;
  }
  return nullptr;
}

}  // namespace

u64 xUIDMgrFindUID(u32 nameHash) {
  const Vuva::UIDReference* r = FindByName<Vuva::UIDReference>(Util::RTTID_UIDReference, nameHash);
  return r ? static_cast<u64>(r->aid) : 0;
}

const World::ModelInstanceAsset* xUIDMgrFindModelInstanceAsset(u32 nameHash) {
  const Vuva::UIDModelReference* r = FindByName<Vuva::UIDModelReference>(Util::RTTID_UIDModelReference, nameHash);
  return r ? &r->mia : nullptr;
}

const void* xUIDMgrFindAsset(u32 nameHash, u32* size) {
  const u64 uid = xUIDMgrFindUID(nameHash);
  const World::EntityManager* mgr = World::GetEntityManager();
  if (uid == 0 || !mgr) {
    if (size) *size = 0;
    return nullptr;
  }
  return mgr->FindAsset(uid, size);
}

// Records read where they lie by the name look-ups and effect spawns: their rows make no entity.
static const Util::RTTID_Registrar gUIDModelReferenceInPlace(Util::RTTID_UIDModelReference, nullptr,
                                                             &World::CreateNone);
