/*
 * Three kinds of blob share one entity that keeps the data pointer, its size and a list of the
 * objects reading it. The registrars tie each type id to a Create, which goes through a common
 * template to allocate the entity. Owners supply their own list links, so adding or removing one
 * allocates nothing.
 */
#include "Engine/Entities/Blobs/RawBlobEntity.h"

#include "Engine/Memory/Memory.h"

namespace World {

namespace {

template <class T>
Entity* CreateDataBlob(EntityHandleBase* handle, void* asset, eMemMgrTag tag) {
  // Without a handle the size is recorded as 0, whatever the data holds.
  const u32 size = handle ? static_cast<u32>(handle->blobSize) : 0;
  return new (Memory::GlobalHeap, tag) T(handle, asset, size, T::kRTTID);
}

const Util::RTTID_Registrar gRawBlob(Util::RTTID_RawBlob, nullptr, &RawBlobEntity::Create);
const Util::RTTID_Registrar gGestureBlob(Util::RTTID_GestureBlob, nullptr, &GestureBlobEntity::Create);
const Util::RTTID_Registrar gSpeechBlob(Util::RTTID_NuiSpeechGrammarBlob, nullptr, &NuiSpeechGrammarBlobEntity::Create);

}  // namespace

DataBlobEntity::DataBlobEntity(EntityHandleBase* handle, void* data, u32 size, u32 tid)
    : BlobEntity(handle), asset(data), assetSize(size) {
  typeID = tid;
}

// The link must not be in a list already, because both its pointers are overwritten.
void DataBlobEntity::AddOwner(Owner* owner) {
  owner->prev = owners;
  owner->next = nullptr;
  if (owners) owners->next = owner;
  owners = owner;
}

// With A, B, C added in that order, removing B joins A to C and C stays newest; removing C makes B
// newest. The links are cleared at the end, so removing the same link again changes nothing.
void DataBlobEntity::RemoveOwner(Owner* owner) {
  if (owner->prev) owner->prev->next = owner->next;
  if (owner->next) owner->next->prev = owner->prev;
  if (owners == owner) owners = owner->prev;
  owner->prev = owner->next = nullptr;
}

// Deferred or not, the entity goes at once: nothing reads the blob through it
// after its last activation.
void DataBlobEntity::Deactivate() { DeferDestroy(); }

void DataBlobEntity::DeferDestroy() {
  DataBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

Entity* RawBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateDataBlob<RawBlobEntity>(handle, asset, eMemMgrTag_RawBlobEnt);
}

Entity* GestureBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateDataBlob<GestureBlobEntity>(handle, asset, eMemMgrTag_GestureBlobEnt);
}

Entity* NuiSpeechGrammarBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateDataBlob<NuiSpeechGrammarBlobEntity>(handle, asset, eMemMgrTag_NuiSpeechGrammarBlobEnt);
}

}  // namespace World
