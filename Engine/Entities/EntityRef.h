// How an engine entity takes hold of another it needs: it finds the handle by
// uid, activates it and keeps the handle, and gives the activation back in
// its own teardown. A uid comes from loaded data, so the entity found must be
// of the kind asked for; anything else is released again and reported.
//
//   World::EntityRef<World::EffectEntity> effect;
//   if (!effect.Take(asset->effectID, "Material", GetAssetID())) return Refuse();
//   effect->effect ...                      // the entity while held
//   effect.Release();                       // in the teardown
//
// Raw blobs that an entity reads (vertex and index buffers, texture images)
// are held through a BlobRef, which also links an owner into the blob's
// owner list while it is held.
#pragma once

#include "Engine/Entities/Blobs/RawBlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace World {

// Finds and activates the handle of uid; answers its entity when that is of
// type tid (or derives from it). Otherwise the activation is given back, a
// report names the asking kind (`who`, asset `owner`) and the result is null.
// A uid with no handle at all answers null; `missing` tells which happened.
Entity* TakeEntity(u64 uid, unsigned tid, const char* who, u64 owner, EntityHandleBase** handleOut,
                   bool* missing = nullptr);

template <class T>
class EntityRef {
 public:
  // Null uid or not loaded: false, nothing held (reported unless quiet).
  bool Take(u64 uid, const char* who, u64 owner, bool quiet = false) {
    Release();
    bool missing = false;
    Entity* e = TakeEntity(uid, T::kRTTID, quiet ? nullptr : who, owner, &handle_, &missing);
    entity_ = static_cast<T*>(e);
    return entity_ != nullptr;
  }
  void Release() {
    if (handle_) handle_->Deactivate(Util::Referrer(this));
    handle_ = nullptr;
    entity_ = nullptr;
  }
  T* Get() const { return entity_; }
  T* operator->() const { return entity_; }
  explicit operator bool() const { return entity_ != nullptr; }
  EntityHandleBase* Handle() const { return handle_; }

 private:
  EntityHandleBase* handle_ = nullptr;
  T* entity_ = nullptr;
};

// The owner link an entity puts into a raw blob's owner list, with the
// entity's own handle.
struct BlobOwner : DataBlobEntity::Owner {
  EntityHandleBase* res = nullptr;
};

// A raw blob held while an entity reads its data.
struct BlobRef {
  // Activates the raw blob of uid, marks it for deferred destruction and
  // links owner in; false (nothing held) when the uid names no loaded raw
  // blob.
  bool Take(u64 uid, EntityHandleBase* self, const char* who, u64 ownerUid);
  // Unlinks the owner and gives the activation back.
  void Release();
  bool Held() const { return blob != nullptr; }
  void* Data() const { return blob ? blob->GetData() : nullptr; }
  u32 Size() const { return blob ? blob->GetDataSize() : 0; }

  EntityHandleBase* handle = nullptr;
  RawBlobEntity* blob = nullptr;
  BlobOwner owner;
  u64 uid = 0;  // of the blob held, for the check that the handle is still its own
};

}  // namespace World
