// Animation, effect and sound-preload services the game's start-up, scene
// set-up and host module call.
//
//   zServices::Register(&myEffects);
//   zServices::Effects().RenderDecals();
#pragma once

#include "Platform/Types.h"

namespace World {
class Entity;
}

// Animation, effects and sound services the start-up and the host module use.
class zEffectServices {
 public:
  virtual ~zEffectServices() = default;
  virtual void RenderDecals() {}  // xDecal::render_all
  // The light-kit scene entity applied to the primary graphics scene.
  virtual void ApplyLightKit(World::Entity* /*lightKit*/) {}
  // The scene's sound preload: one step (true when it has done its work),
  // and whether every sound is in.
  virtual bool SoundPreloadStep();
  virtual bool SoundPreloadDone();
};

namespace zServices {
zEffectServices& Effects();
void Register(zEffectServices* services);
void Unregister(zEffectServices* holder);
}  // namespace zServices
