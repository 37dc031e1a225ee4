// One placed instance of a geometry: world transform, per-instance effect
// parameters, colour and alpha multipliers, visibility masks, level-of-detail
// distances and the lights that reach it. Built in memory its builder
// provides; scenes hold renderables and the frame sorts and draws them.
#pragma once

#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

namespace World {
class ModelInstanceArticle;
}

namespace Graphics {

struct LightKitData;
struct LightKitTextureData;
class RenderMode;
struct RenderMode2;
class Scene;
class Viewport;
struct RenderableSceneRef;
struct ProjectShadowData;
struct ShadowSimpleCache;

// Camera-relative flags: how a renderable's matrix follows the camera.
enum : s32 {
  CAMERARELATIVE_Rotate = 0x1,
  CAMERARELATIVE_Translate = 0x2,
  CAMERARELATIVE_FixedScale = 0x4,
  CAMERARELATIVE_FaceCam = 0x10,
  CAMERARELATIVE_FaceCamYawOnly = 0x20,
  CAMERARELATIVE_FaceCamPitchOnly = 0x40,
  CAMERARELATIVE_FaceCamWorldUp = 0x80,
  CAMERARELATIVE_RotateYawOnly = 0x100,
  CAMERARELATIVE_TranslateLockY = 0x200,
  CAMERARELATIVE_TranslateLockXZ = 0x400,
  CAMERARELATIVE_TranslateLockXYZ = 0x800,
};

struct RenderableTransform {
  Math::Matrix43 worldMat = Math::_matIdentity;
  Math::Vector4 recipScale{1, 1, 1, 1};
  static RenderableTransform g_identity;
};

// A node of a circular doubly linked list of renderables; an empty list head
// points at itself and has no renderable.
struct RenderableLink {
  RenderableLink() : rend(nullptr), rendPrev(this), rendNext(this) {}
  void Clear();
  class Renderable* rend;
  RenderableLink* rendPrev;
  RenderableLink* rendNext;
};

struct FrustumLodData {
  float offDistSqr = 1e38f;
  float invFadeDelta = -1.0f;
  float vertLodDistSqr = 1e38f;
};

// The lights one renderable picks up.
struct LightingState {
  LightKitData* kit = nullptr;
  LightKitTextureData* kitTex = nullptr;
  u16 lightMask = 0;
  u8 pointSpotCount = 0;
  u8 pointSpotIdx[6] = {0, 0, 0, 0, 0, 0};
  u16 pad = 0;
  const u8* lightSectorIndices = nullptr;
  u32 lightSector = 0xFFFFFFFF;
};

class Renderable : public Node {
 public:
  Renderable() : Node(T_Renderable) {}
  explicit Renderable(NodeTypeEnum t) : Node(t) {}

  Geometry* GetGeometry() const { return geom; }
  u8 GetActiveTechnique() const { return activeTechIndex; }

  // The renderable's sphere in world space from one of its geometry's
  // spheres; a camera-relative renderable is never culled.
  void ComputeBoundSphere(Math::Vector4& out) const;
  void ComputeLodBoundSphere(Math::Vector4& out) const;
  // This frame's lights for a sphere in a viewport.
  void RefreshLightState(const Math::Vector4& sphere, const Viewport& viewport);
  // The object's matrix with its camera-relative rules applied (the world
  // matrix when it has none), and that matrix taken into the viewport's
  // camera space.
  void ComputeObjectMatrix(Math::Matrix43& out, const Viewport& viewport) const;
  void ComputeViewMatrix(Math::Matrix43& out, const Viewport& viewport) const;
  static void ComputeObjectMatrix(Math::Matrix43& out, const Math::Matrix43& camera, float znear, float perspScale,
                                  float orthoScale, const Math::Matrix43& world, s32 flags);

  Math::Vector4 localColorMul{1, 1, 1, 1};
  Math::Vector4 localAlphaMul{1, 0, 0, 0};
  Scene* scene = nullptr;
  RenderableSceneRef* sceneRef = nullptr;
  struct ParamData* paramData = nullptr;
  RenderMode* instRenderMode = nullptr;
  RenderMode2* rmode2 = nullptr;
  Geometry* geom = nullptr;
  float hackAlphaFade = 1.0f;
  float hackViewportFade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  u16 colorMulHandle = 0xFFFF;
  u16 alphaMulHandle = 0xFFFF;
  u16 textureBlendFactorHandle = 0xFFFF;
  u16 textureBlendTextureHandle = 0xFFFF;
  u16 textureBlendSpecularHandle = 0xFFFF;
  float textureBlendFactor = 0.0f;
  u32 viewportVisibleMask = 1;
  u32 blockVisibleMask = 0xFFFFFFFF;
  u8 activeTechIndex = 0;
  struct RenderAttrib {
    u8 spaceFilter = 0;
  } viewAttrib;
  u64 extraData = ~0ull;
  RenderableLink links;
  BroadBound worldBound;
  Math::Vector4 lodBoundSphere{0, 0, 0, 0};
  s32 lodIndex = 0;
  s32 lodMax = 0;
  FrustumLodData lodData;
  RenderableTransform* xform = &RenderableTransform::g_identity;
  LightingState lightState;
  Math::Vector4 postColorMul{1, 1, 1, 0};
  s32 cameraRelativeFlags = 0;
  void* projectShadowCast = nullptr;
  void* projectShadowReceive = nullptr;
  Scene* showScene = nullptr;
  World::ModelInstanceArticle* parentInstance = nullptr;
  u32 projectShadowFlags = 0;
  u32 previousProjectShadowFlags = 0;
  float projectShadowFade = 0.0f;
  u16 rend3DFlags = 0;
  s16 projectShadowCount = 0;
  ProjectShadowData* projectShadowList = nullptr;
  ShadowSimpleCache* simpleShadowCachePtr = nullptr;
};

}  // namespace Graphics
