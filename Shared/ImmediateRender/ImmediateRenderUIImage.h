// A textured quad drawn in immediate mode through an immediate prototype
// (its first geometry, whose effect has a per-renderable "diffuseMap"): the
// texture images and icons that UI text places among its characters.
//
//   ImmediateRenderUIImage image(prototype);
//   ImmediateRenderUIImage::Corner corners[4] = ...;     // or null: white, 0 to 1
//   Graphics::Renderable* r = image.Build(article, corners, &transform, mask);   // article may be null
//   if (r) image.AddToScene(scene, r);                   // for this frame
//
// The corners lie at (-0.5, -0.5), (-0.5, 0.5), (0.5, -0.5), (0.5, 0.5) and
// are drawn as one quad facing the UI camera (the pipe's quad list, which
// the software pipe rasterises as two triangles); the transform places them. The geometry lives in the
// frame's memory. Main thread only.
#pragma once

#include "Engine/Entities/ImmediateGeometry.h"

namespace World {
class ImmediateInstanceArticle;
}
namespace Graphics {
class Scene;
class Texture;
struct Renderable;
}  // namespace Graphics

class ImmediateRenderUIImage {
 public:
  struct Corner {
    u32 color;  // r, g, b, a from the most significant byte down
    float u, v;
  };

  explicit ImmediateRenderUIImage(const World::ImmediatePrototypeEntity* prototype) : prototype(prototype) {}

  // The frame's renderable of the quad, or null (no prototype geometry, no
  // frame memory). With an instance article, its first parameter block
  // becomes the renderable's parameters.
  Graphics::Renderable* Build(const World::ImmediateInstanceArticle* article, const Corner* corners,
                              const Math::Matrix43* transform, u32 viewportMask);
  // The texture of the renderable's "diffuseMap" sampler.
  void SetTexture(Graphics::Renderable* r, Graphics::Texture* texture);
  void AddToScene(Graphics::Scene* scene, Graphics::Renderable* r);

 private:
  const World::ImmediatePrototypeEntity* prototype;
  World::ImmediateGeometryEntity* geomEnt = nullptr;
  World::ImmediateGeometryContext context{false};
};
