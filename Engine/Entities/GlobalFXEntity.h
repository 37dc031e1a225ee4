// The global effects entity: it connects the renderer's screen-quad and
// line-antialiasing immediate models (named by the scene's global effects
// record) to the post-process and line renderers.
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {
struct GlobalFX;
}

namespace World {

class GlobalFXEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GlobalFX;

  explicit GlobalFXEntity(EntityHandleBase* handle, const Vuva::GlobalFX* asset);
  // The screen quad, when loaded, is held and the post-process renderer
  // takes this entity; the line model, when loaded, is held and handed to
  // the line renderer. The other models are not resolved.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // Gives both models back and takes this entity and the line model away
  // from the renderers that were given them.
  void Deactivate() override;

  EntityRef<ImmediatePrototypeEntity> ScreenQuadImmProtEnt;
  EntityRef<ImmediatePrototypeEntity> LineAAImmProtEnt;
  const Vuva::GlobalFX* mAsset;
};

}  // namespace World
