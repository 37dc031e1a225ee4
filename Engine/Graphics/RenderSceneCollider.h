// The scene's collision pass for shadows and projected light: once a frame
// it walks the scene's references and hands each to the simple shadows
// waiting for a collision, to the projected effect light's caches and to
// the shadow view, over the viewports (four at most) whose visibility
// decides what takes part.
//
//   collider.Create(&scene, &shadowView, &fxLight);
//   collider.AddViewport(&viewport);
//   collider.Collide();                      // each frame, after gathering
#pragma once

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Collide.h"
#include "Platform/GX/GX.h"

namespace Graphics {

class LightPointSpot;
class ProjectShadowView;
class Scene;
class Viewport;
struct RenderableSceneRef;

// Up to six effect lights (point lights with a projection strength) made
// visible on static geometry: every frame each light collects, from the
// collision trees of static geometry with normals, the triangles that meet
// its sphere. Geometry in world space gives up the triangles themselves, with
// the normals its display list names; a transformed renderable is taken
// whole, as a receiver drawn again through its own matrix. Transparent and
// skinned renderables take the light as one of their per-vertex lights
// instead.
class ProjectFXLight : public Node {
 public:
  static constexpr int kCaches = 6;
  static constexpr int kMaxPolys = 384;
  static constexpr int kMaxReceivers = 32;

  struct FXLightPoly {
    Math::Vector3 v0;
    s8 n0[4];
    Math::Vector3 v1;
    s8 n1[4];
    Math::Vector3 v2;
    s8 n2[4];
  };
  struct FXLightCache {
    // The tree query's triangle action: each triangle that meets the light's
    // sphere is appended (up to 384), or, for a transformed owner, the owner
    // is recorded as a receiver and the query stops.
    bool CollideLeaf(const Math::CollKDTree& tree, const Math::CollKDTree::Triangle* first, Renderable* owner);
    // The normal of a triangle's corner (0 to 2) as the display list names
    // it; false when the entry or its index lies outside the geometry, or
    // the normal's bytes outside its stream.
    bool ReadNormal(const Math::CollKDTree::Triangle& t, int corner, s8 (&out)[4]) const;

    Math::Vector4 boundSphere{0, 0, 0, 0};
    BroadBound bound;
    LightPointSpot* light = nullptr;
    u16 polyCount = 0;
    bool identityMat = false;
    u8 sceneIndex = 0;
    u16 lightMask = 0;
    FXLightPoly poly[kMaxPolys];
    // The renderables taken whole, linked so that one leaving its scene
    // before the draw is not drawn.
    u16 entCount = 0;
    RenderableLink receiverLink[kMaxReceivers];
    // The owner's world matrix while a tree in its frame is queried.
    const Math::Matrix43* queryWorld = nullptr;
    // The queried geometry's display list (its size), the bytes of one
    // vertex there, its normal array and the bytes of one normal there (the
    // stride its shader's record gives), how many vertices the array holds,
    // and the bytes of the normals' stream from the array's start.
    const u8* displayList = nullptr;
    u32 displayListSize = 0;
    u32 displayListStride = 0;
    const u8* normalArray = nullptr;
    u32 normalStride = 0;
    u32 normalCount = 0;
    u32 normalBytes = 0;
  };

  ProjectFXLight() : Node(T_ProjectFXLight) {}
  void Create(Scene* scene);
  // The frame's caches from the scene's first six effect lights.
  void PreProcess();
  // One scene reference against every cache.
  void CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask);
  // The collected triangles and the receivers drawn again additively: a
  // pipe light at each light's position and the falloff image centred on
  // it, reaching its radius.
  void DrawReceivers(const Viewport* viewport);

  // The falloff image: 64 x 64 intensities in the pipe's I8 tiles (8 x 4
  // texels), 255 (1 - r^2 / 31.5^2) from the centre, 0 beyond.
  static u8 s_lightCirclePixels[64 * 64];
  static GXTexObj s_lightCircleTexObj;
  static constexpr float g_wiiBackfaceScale = 2.0f;
  static constexpr float g_wiiBackfaceOffset = -2.0f;

  FXLightCache caches[kCaches];
  BroadBound cacheAllBound;
  u32 cacheCount = 0;
  Scene* parentScene = nullptr;
};

class RenderSceneCollider : public Node {
 public:
  static constexpr int kMaxViewports = 4;

  RenderSceneCollider() : Node(T_RenderSceneCollider) {}
  // Keeps the three and registers with the scene.
  void Create(Scene* scene, ProjectShadowView* psview, ProjectFXLight* fxLight);
  // Nothing for a viewport already listed; a fifth is ignored with a report.
  void AddViewport(Viewport* viewport);
  // The frame's pass: simple shadows updated and their two slot caches
  // collided, the effect light's caches filled.
  void Collide();
  // The OR of the rendering viewports' visibility masks.
  u32 AnyVisibleMask() const;
  // The frame's step after the scene's references are gathered: the shadow
  // view chooses its casters, then the collision pass.
  void FrameStep();
  // The received shadows for a viewport of the collider (nothing for any
  // other viewport).
  void DrawReceivers(Viewport* viewport);

  Scene* parentScene = nullptr;
  ProjectShadowView* psview = nullptr;
  ProjectFXLight* pfxLight = nullptr;
  u32 viewportCount = 0;
  Viewport* viewportList[kMaxViewports] = {};
};

}  // namespace Graphics
