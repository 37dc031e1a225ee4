// What the scene asks of its graphics: the primary graphics scene and its
// default shadow direction, a model's switch-off distance and its colour
// alpha. The scene's graphics side is not built yet; until it registers its
// answers there is no primary scene, no model switches off by distance and
// nothing fades. Tests register stand-ins.
//
//   if (Graphics::SceneLocal* s = zServices::SceneGraphics().PrimaryScene()) ...
#pragma once

#include "Platform/Types.h"

namespace Math {
struct Vector;
}
namespace World {
class xJQModel;
}
namespace Graphics {
class SceneLocal;
}

class zSceneGraphicsServices {
 public:
  virtual ~zSceneGraphicsServices() = default;
  // The primary graphics scene (null for none) and its default shadow
  // direction.
  virtual Graphics::SceneLocal* PrimaryScene() { return nullptr; }
  virtual void SetDefaultShadowDir(const Math::Vector& /*dir*/) {}
  // The squared switch-off distance of a model's first renderable; negative
  // when the model has no renderable.
  virtual float ModelOffDistSqr(const World::xJQModel& /*model*/) { return -1.0f; }
  virtual void SetColorMulAlpha(World::xJQModel& /*model*/, float /*alpha*/) {}
};

namespace zServices {
zSceneGraphicsServices& SceneGraphics();
void Register(zSceneGraphicsServices* services);
void Unregister(zSceneGraphicsServices* holder);
}  // namespace zServices
