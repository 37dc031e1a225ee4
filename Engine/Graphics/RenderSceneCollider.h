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
// visible on static geometry: the collision triangles inside each light's
// sphere are collected every frame; transparent and skinned renderables take
// the light as one of their per-vertex lights instead.
class ProjectFXLight : public Node {
 public:
  static constexpr int kCaches = 6;
  static constexpr int kMaxPolys = 384;

  struct FXLightPoly {
    Math::Vector3 v0;
    s8 n0[4];
    Math::Vector3 v1;
    s8 n1[4];
    Math::Vector3 v2;
    s8 n2[4];
  };
  struct FXLightCache {
    // The tree query's triangle action: triangles in the box, up to 384.
    bool CollideLeaf(const Math::CollKDTree& tree, const Math::CollKDTree::Triangle* first, Renderable* owner);

    Math::Vector4 boundSphere{0, 0, 0, 0};
    BroadBound bound;
    LightPointSpot* light = nullptr;
    u16 polyCount = 0;
    bool identityMat = false;
    u8 sceneIndex = 0;
    u16 lightMask = 0;
    FXLightPoly poly[kMaxPolys];
    u16 entCount = 0;
    // The owner's world matrix while a tree in its frame is queried: the
    // triangles are kept in world space.
    const Math::Matrix43* queryWorld = nullptr;
  };

  ProjectFXLight() : Node(T_ProjectFXLight) {}
  void Create(Scene* scene);
  // The frame's caches from the scene's first six effect lights.
  void PreProcess();
  // One scene reference against every cache.
  void CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask);
  // The collected triangles drawn again additively: a pipe light at each
  // light's position and the falloff image centred on it, reaching its
  // radius.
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
