// Simple shadows: a flat textured quad laid on the surface below a caster,
// found by a vertical ray through the collision trees of static geometry and
// tilted to the slope of the triangle hit. Each caster keeps its result in
// its own cache; at most two casters a frame get a full collision (chosen by
// a growing priority), every other one re-fits its height on the triangle it
// hit last.
//
//   Graphics::SimpleShadow_CacheInit(cache, &instance.simpleShadowCastOn, textureUid, params);
//   rend.simpleShadowCachePtr = &cache;
//   shadows.UpdateSimpleShadow(&rend, scene, visibleMask);   // each frame
#pragma once

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Collide.h"
#include "Engine/Math/Matrix.h"

namespace World {
class EntityHandleBase;
}

namespace Graphics {

class Scene;
class Texture;
class Viewport;
struct RenderableSceneRef;

// Texture coordinates of the quads' corners.
extern const float gFloatTex[4][2];

struct ShadowSimplePoly {
  Math::Vector vert[3];
  Math::Vector norm;
};

struct ShadowSimpleParams {
  float textureLength = 1.0f;
  float textureWidth = 1.0f;
  float textureOffsetX = 0.0f;
  float textureOffsetZ = 0.0f;
  u32 shadowColor = 0x000000FF;  // 0xRRGGBBAA; the alpha byte is not used
  bool rotate = false;
};

struct ShadowSimpleCache {
  static constexpr u16 kCollideNow = 0x1;  // the next update collides at once
  static constexpr u16 kRotate = 0x2;      // the quad turns with the caster

  // Collides the cache's ray with one scene reference: static geometry with
  // a collision tree that receives shadows keeps the nearest upward-facing
  // hit.
  void Collide(const RenderableSceneRef& ref, u32 anyVisibleMask);
  // The tree query's triangle action.
  bool CollideLeaf(const Math::CollKDTree& tree, const Math::CollKDTree::Triangle* first, Renderable* owner);
  // The renderable the shadow lies on, or null.
  Renderable* CastOn() const { return castOnPtr ? castOnPtr->rend : nullptr; }

  float width = 0, length = 0;
  float offsetX = 0, offsetZ = 0;
  u32 shadowColor = 0;
  u16 flags = 0;
  u16 castOnEnt = 0;
  u32 collPriority = 0;
  float tol_movement = 0, radiusOptional = 0;
  RenderableLink* castOnPtr = nullptr;
  ShadowSimplePoly poly;
  float shadowHeight = 1e38f;
  float shadowLerp = 1.0f;
  World::EntityHandleBase* textureHandle = nullptr;
  float dydx = 0, dydz = 0;
  Math::Vector3 corner[4];
  BroadBound ray;  // upper: the start (the caster's centre), lower: the end
  ShadowSimpleCache* frameListNext = kNotListed();
  Renderable* firstRenderable = nullptr;

  // frameListNext of a cache on no frame list.
  static ShadowSimpleCache* kNotListed() { return reinterpret_cast<ShadowSimpleCache*>(~uintptr_t{0}); }

 private:
  // The ray's segment in the frame being queried, for the hit's fraction.
  Math::Vector queryStart, queryEnd;
};

// Fills a new cache: everything cleared, collision at once on its first
// update, the quad's half sizes and offsets, the colour, the texture found by
// uid (activated and kept) and the owner's link node.
void SimpleShadow_CacheInit(ShadowSimpleCache& cache, RenderableLink* castOn, u64 textureUid,
                            const ShadowSimpleParams& params);

struct ShadowSimpleCollisionQueue {
  ShadowSimpleCache* cache = nullptr;
  u32 priority = 0;
  Renderable* castRend = nullptr;
};

class SimpleShadow {
 public:
  static constexpr int kSlots = 2;
  static constexpr int kMaxDraw = 200;

  // The frame's update of castRend's cache: an immediate collision for a new
  // one, otherwise a re-fit when it moved or lies on a movable surface, the
  // priority raised, then a claim on one of the two collision slots; a cache
  // that gets no slot is drawn with what it has.
  void UpdateSimpleShadow(Renderable* castRend, Scene* scene, u32 anyVisibleMask);
  // A full collision of castRend's cache against the whole scene, now.
  void SceneCollide(Renderable* castRend, Scene* scene, u32 anyVisibleMask);
  // Height and slope re-fitted on the cached triangle.
  static void NudgeIt(ShadowSimpleCache& cache, const Math::Vector& ownerPos);
  // The quad (mat = the caster's world matrix); false when there is none.
  static bool CalcCorners(ShadowSimpleCache& cache, const Math::Matrix43& mat);
  // Draws the queued quads into the active viewport, multiplying the frame by
  // each shadow's colour through its texture.
  void Draw(const Viewport* viewport, const void* texObj);
  // Queues a cache for drawing (at most kMaxDraw a frame).
  void QueueDraw(ShadowSimpleCache* cache);
  void ClearDrawQueue() { nextDrawIdx = 0; }
  // The two slots: reset before the collider's walk, finished after it.
  void PreProcessSlots();
  void PostProcessSlots();

  ShadowSimpleCollisionQueue sCollQueue[kSlots];
  ShadowSimpleCache* sDrawQueue[kMaxDraw] = {};
  int nextDrawIdx = 0;

  static World::EntityHandleBase* defaultShadowTexture;
};

}  // namespace Graphics
