// A combo animation clip (Engine/World/Assets/ComboAnimAsset.h) as an
// entity. A live update replaces the clip's data in place: the new blob's
// header is copied over the old one, whose data reference then names the new
// blob, so everything that holds the old clip reads the new one.
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ComboAnimAsset.h"

namespace World {

class ComboAnimBlobEntity : public BlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_ComboAnimBlob;

  ComboAnimBlobEntity(EntityHandleBase* handle, ComboAnimBlobAssetV2* clip);
  static Entity* Create(EntityHandleBase* handle, void* asset);
  bool ReplaceAsset(const void* oldAsset, void* newAsset) override;
  void Deactivate() override;

  ComboAnimBlobAssetV2* v2data;
};

}  // namespace World
