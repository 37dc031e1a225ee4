// The effects the scene set-up and the host module call that stand for
// areas not built yet: decals and the scene's light kit.
//
//   zServices::Register(&myEffects);
//   zServices::Effects().RenderDecals();
#pragma once

#include "Platform/Types.h"

namespace World {
class Entity;
}

// Decals and the scene light kit.
class zEffectServices {
 public:
  virtual ~zEffectServices() = default;
  virtual void RenderDecals() {}  // xDecal::render_all
  // The light-kit scene entity applied to the primary graphics scene.
  virtual void ApplyLightKit(World::Entity* /*lightKit*/) {}
};

namespace zServices {
zEffectServices& Effects();
void Register(zEffectServices* services);
void Unregister(zEffectServices* holder);
}  // namespace zServices
