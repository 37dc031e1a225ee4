// Materials and render modes built from their assets. A render mode entity
// holds a Graphics::RenderMode (a list of render-state deltas copied from the
// asset); a material entity holds a Graphics::Material: its effect, its
// parameter values loaded by the cargo from the effect's material formats,
// an optional render mode, the six-byte render-mode record and up to two
// light gradients.
//
//   World::EntityRef<World::MaterialEntity> mat;
//   if (mat.Take(asset.materialID, "StaticGeometry", uid))
//     builder.Create(mat->material.effect, &mat->material, ...);
#pragma once

#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/RenderState.h"

namespace World {

class EffectEntity;
class LightGradientEntity;

class RenderModeEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_RenderMode;

  explicit RenderModeEntity(EntityHandleBase* handle);
  // One block: the entity and a copy of the asset's render states. An asset
  // the renderer refuses (states past the blob, unknown states or layer)
  // makes no entity.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  u32 memSize = 0;
  Graphics::RenderMode renderMode;
};

class MaterialEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Material;

  explicit MaterialEntity(EntityHandleBase* handle);
  // Needs its effect (and its render mode, when it names one): without them
  // no entity is made (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;
  void DeferDestroy();

  u64 GetOriginalMatID() const { return material.originalMatID; }

  u32 memSize = 0;
  EntityRef<EffectEntity> effectEnt;
  EntityRef<RenderModeEntity> renderModeEnt;
  EntityRef<LightGradientEntity> gradientEnt[2];  // when the asset names loaded gradients
  ShaderEntity::ParamCargo paramCargo;
  Graphics::Material material;
};

}  // namespace World
