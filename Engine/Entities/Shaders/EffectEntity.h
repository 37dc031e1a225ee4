// Effects built from their assets: the asset's shader records, techniques,
// levels of detail, features, passes and parameter formats become the
// Graphics::Effect's tables, all in the entity's one block, with the shader
// and render-mode entities they name held while the effect lives.
//
//   World::EntityRef<World::EffectEntity> fx;
//   if (fx.Take(uid, "Material", myUid)) Graphics::Effect& e = fx->effect;
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Util/RTTID.h"

namespace World {

class GenericShaderEntity;
class RenderModeEntity;

class EffectEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Effect;

  explicit EffectEntity(EntityHandleBase* handle);
  // An effect whose structure does not hold together (a pass, feature or
  // level of detail naming what is not there, a parameter format past its
  // block, a shader that is not loaded) makes no entity (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  u32 memSize = 0;
  s32 shaderCount = 0;
  EntityRef<GenericShaderEntity>* shaderEnts = nullptr;   // one per shader record
  EntityRef<RenderModeEntity>* renderModeEnts = nullptr;  // one per shader record
  Graphics::Effect effect;

 private:
  void Release();
};

}  // namespace World
