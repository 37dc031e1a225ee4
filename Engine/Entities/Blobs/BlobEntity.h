// Entities that wrap a loaded blob the engine uses as it lies in memory: raw
// data, gestures, speech grammars, skeletons, combo animations, Flash movies.
//
//   auto* e = static_cast<World::RawBlobEntity*>(handle->GetEntity());
//   e->AddOwner(&myLink);            // while this object reads e->GetData()
#pragma once

#include "Engine/World/Entity.h"

namespace World {

class BlobEntity : public Entity {
 public:
  using Entity::Entity;
  // A newer version of the loaded blob replaces oldAsset; answers whether
  // the entity took it.
  virtual bool ReplaceAsset(const void* oldAsset, void* newAsset) {
    (void)oldAsset, (void)newAsset;
    return true;
  }
};

}  // namespace World
