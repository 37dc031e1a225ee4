// The uid map: designers name assets by a name whose xStrHash a
// UIDReference record maps to a uid (or a UIDModelReference record to a
// model instance). The records are looked up among the loaded packs of the
// scene asset service (Core/x/xstransvc.h), in its order.
//
//   u64 uid = xUIDMgrFindUID(xStrHash("Simple_Shadow_Texture"));   // 0: not mapped
//   u32 size;
//   const void* asset = xUIDMgrFindAsset(xStrHash("UID_Spawn"), &size);
#pragma once

#include "Engine/Schema/Schema.h"
#include "Engine/World/Entity.h"

namespace World {
struct ModelInstanceAsset;

// The entity of an asset that has no behaviour of its own.
class xJQStubEntity : public Entity {
 public:
  using Entity::Entity;
  // The last deactivation deletes it.
  void Deactivate() override;
};
}  // namespace World

namespace Vuva {

// The record of a UIDReference asset (xUIDMgrAsset).
struct UIDReference {
  BE<u32> nameHash;
  BE<u32> pad;
  BE<u64> aid;  // the uid the name stands for

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UIDReference) == 16 && offsetof(UIDReference, aid) == 8);

extern const Schema::Record kUIDReferenceRecord;

}  // namespace Vuva

using xUIDMgrAsset = Vuva::UIDReference;

// The uid of the first loaded UIDReference with that name hash; 0 when none.
u64 xUIDMgrFindUID(u32 nameHash);
// The model instance of the first loaded UIDModelReference with that name
// hash, or null.
const World::ModelInstanceAsset* xUIDMgrFindModelInstanceAsset(u32 nameHash);
// The data (and size) of the asset the name hash maps to; null when the
// hash maps to nothing loaded.
const void* xUIDMgrFindAsset(u32 nameHash, u32* size);
