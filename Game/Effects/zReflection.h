// The reflection entity: turns one flat renderable of a placed model into a
// mirror. At scene set-up it finds, among the renderables of the model it
// names, the first whose material is the one it names, and hands it to the
// reflection view as the surface that shows the reflection texture; every
// frame it places the reflection view's camera as the mirror image of
// viewport 0's camera in that renderable's plane.
//
//   zReflection r(handle, asset);     // built from its record
//   Reflection::OnSceneSetup();       // scene set-up: every reflection's Setup
//   Reflection::OnSceneUpdate(dt);    // the effects' step: every reflection's Update
//
// The reflection view is the game's one (Reflection::View()); it joins the
// game's render scene with the first mirror a scene sets up.
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"

namespace Graphics {
class Geometry;
class ReflectionView;
class Renderable;
}  // namespace Graphics
namespace Math {
struct Matrix43;
}

namespace Vuva {

struct Reflection {
  xBaseAsset base;
  BE<u64> EntityRef;  // the model entity
  BE<u64> Material;   // the material of the mirror renderable

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Reflection) == 32 && offsetof(Reflection, Material) == 24);

extern const Schema::Record kReflectionRecord;

}  // namespace Vuva

class zReflection : public World::xJQEntity {
 public:
  zReflection(World::EntityHandleBase* handle, const Vuva::Reflection* asset);
  ~zReflection() override;
  zReflection(const zReflection&) = delete;
  zReflection& operator=(const zReflection&) = delete;

  // The mirror renderable of the named model and material (none: no
  // mirror, and Update does nothing), given to view; its first three
  // vertex positions kept.
  void Setup(Graphics::ReflectionView& view);
  // The view's projection from viewport 0's, its camera mirrored in the
  // renderable's plane, and the texture onto the renderable.
  void Update(Graphics::ReflectionView& view);

  const Vuva::Reflection* asset;
  Graphics::Renderable* reflectionRenderable = nullptr;
  xVec3 reflectionVerts[3] = {};

  // The scene's reflections, newest first.
  zReflection* next = nullptr;
  static zReflection* sFirst;
};

// count vertex positions of a geometry (model space) from vertex first on;
// false when its positions cannot be read, lie past its position stream as
// its builder bound it, or it has fewer vertices.
bool zReflectionReadPositions(const Graphics::Geometry& geometry, xVec3* out, int count, int first = 0);

// The camera mirrored in the plane through p0, p1, p2 (world space): looking
// along the mirrored forward with world Y as up (the mirrored up where the
// view is vertical), at the mirrored position.
Math::Matrix43 zReflectionCamera(const xVec3 (&plane)[3], const Math::Matrix43& camera);

namespace Reflection {
Graphics::ReflectionView& View();
void OnSceneSetup();
void OnSceneUpdate(float dt);
}  // namespace Reflection
