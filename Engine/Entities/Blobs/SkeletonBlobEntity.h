// The skeleton of a model prototype, over its loaded skeleton blob.
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Util/RTTID.h"

namespace World {

class SkeletonBlobEntity : public BlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_SkeletonBlob;

  explicit SkeletonBlobEntity(EntityHandleBase* handle);
  // The entity and, after it in the same block, a zeroed evaluator-callback
  // flag per evaluator; the skeleton built over the blob's tables and attached.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  Graphics::Skeleton skel;
};

}  // namespace World
