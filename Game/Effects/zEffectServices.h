// The effects the scene set-up calls that stand for areas not built yet:
// the scene's light kit.
//
//   zServices::Register(&myEffects);
//   zServices::Effects().ApplyLightKit(lightKit);
#pragma once

#include "Platform/Types.h"

namespace World {
class Entity;
}

// The scene light kit.
class zEffectServices {
 public:
  virtual ~zEffectServices() = default;
  // The light-kit scene entity applied to the primary graphics scene.
  virtual void ApplyLightKit(World::Entity* /*lightKit*/) {}
};

namespace zServices {
zEffectServices& Effects();
void Register(zEffectServices* services);
void Unregister(zEffectServices* holder);
}  // namespace zServices
