// Bone masks and clips: entities that hold their asset record for the game
// layer to read. A bone mask is a per-bone weight table for the animation
// code; a clip is a list of model instances with a camera.
//
//   auto* mask = static_cast<World::BoneMaskEntity*>(handle->GetEntity());
//   float w = mask->asset->BoneWeightData.Get()[bone];
#pragma once

#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

namespace Vuva {
struct Clip;
}

namespace World {

struct BoneMaskAsset;

// Keeps the base type number.
class BoneMaskEntity : public Entity {
 public:
  // Made by BoneMaskAsset::Create.
  BoneMaskEntity(EntityHandleBase* handle, const BoneMaskAsset* a) : Entity(handle), asset(a) {}
  void Deactivate() override { Destroy(); }
  void Destroy();

  const BoneMaskAsset* asset;
};

class ClipEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Clip;

  // Made by Vuva::Clip::Create, its block taken through a stack allocator
  // sized for the entity.
  ClipEntity(EntityHandleBase* handle, const Vuva::Clip* c) : Entity(handle), clip(c) { typeID = kRTTID; }
  // The clip holds nothing; its block goes back.
  void Deactivate() override;

  const Vuva::Clip* clip;
};

}  // namespace World
