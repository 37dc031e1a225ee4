// Toon and ambient-occlusion settings assets: the renderer reads nothing of
// them (ambient occlusion is not drawn on this console), so an asset of either
// type becomes an entity with no behaviour of its own, which lets references to
// it activate.
//
//   handle->Activate(referrer);   // a World::ToonSettingsStubEntity
#pragma once

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace World {

class ToonSettingsStubEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_ToonSettings;
  explicit ToonSettingsStubEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }
  void Deactivate() override;
};

class SSAOSettingsStubEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_SSAOSettings;
  explicit SSAOSettingsStubEntity(EntityHandleBase* handle) : Entity(handle) { typeID = kRTTID; }
  void Deactivate() override;
};

}  // namespace World

namespace Vuva {

struct ToonSettings {
  // The stub entity, from the global heap.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};

struct SSAOSettings {
  // The stub entity, from the global heap.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};

}  // namespace Vuva
