#include "Engine/Entities/Blobs/ComboAnimBlobEntity.h"

#include "Engine/Memory/Memory.h"

#include <cstring>

namespace World {

namespace {

const Util::RTTID_Registrar gComboAnimBlob(Util::RTTID_ComboAnimBlob, nullptr, &ComboAnimBlobEntity::Create);

}  // namespace

ComboAnimBlobEntity::ComboAnimBlobEntity(EntityHandleBase* handle, ComboAnimBlobAssetV2* clip)
    : BlobEntity(handle), v2data(clip) {
  typeID = kRTTID;
}

Entity* ComboAnimBlobEntity::Create(EntityHandleBase* handle, void* asset) {
  auto* clip = static_cast<ComboAnimBlobAssetV2*>(asset);
  clip->rtuData.SetRaw(0);
  return new (Memory::GlobalHeap, eMemMgrTag_EntBlobsAnim) ComboAnimBlobEntity(handle, clip);
}

bool ComboAnimBlobEntity::ReplaceAsset(const void*, void* newAsset) {
  const auto* fresh = static_cast<const ComboAnimBlobAssetV2*>(newAsset);
  // A blob that was itself replaced passes on its own replacement: the
  // header and the data always come from the same blob.
  const ComboAnimBlobAssetV2* data = fresh->DataBase();
  std::memcpy(static_cast<void*>(v2data), data, ComboAnimBlobAssetV2::kHeaderSize);
  v2data->rtuData = data;
  return true;
}

void ComboAnimBlobEntity::Deactivate() {
  ComboAnimBlobEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace World
