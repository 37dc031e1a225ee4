// One placed instance of a geometry: world transform, per-instance effect
// parameters, colour and alpha multipliers, visibility masks, level-of-detail
// distances and the lights that reach it. Built in memory its builder
// provides; scenes hold renderables and the frame sorts and draws them.
#pragma once

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

namespace World {
class ModelInstanceArticle;
}

namespace Graphics {

class LightGradient;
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

// The matrices the last draw of a renderable loaded and what they came
// from: an object whose world matrix and camera are unchanged loads the same
// ones again without recomputing them.
struct DrawMatrixCache {
  Math::Matrix43 world;  // the world matrix they came from
  u64 camera = 0;        // the camera they came from (0: nothing cached)
  Math::Matrix43 view;
  f32 normal[3][3];
  f32 tex[3][4];        // its fourth column 0, as the inverse transpose leaves it
  bool hasTex = false;  // tex is the world matrix's inverse transpose
};

struct RenderableTransform {
  // recipScale from worldMat: the reciprocal lengths of its three axes
  // (each squared length floored at 1e-24) and the longest axis length.
  void RefreshScale();

  Math::Matrix43 worldMat = Math::_matIdentity;
  Math::Vector4 recipScale{1, 1, 1, 1};
  static RenderableTransform g_identity;
};

// A node of a circular doubly linked list of renderables; an empty list head
// points at itself and has no renderable.
struct RenderableLink {
  RenderableLink() : rend(nullptr), rendPrev(this), rendNext(this) {}
  void Clear();
  // Out of its list (nothing when it names no renderable), pointing at itself.
  void Unlink();
  // Moved into r's list of links (nothing when already there).
  void LinkTo(class Renderable* r);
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
  // The kit's lookup texture for the two gradients (the kit's own where one
  // is null), shared with every renderable of the same combination; none
  // without a kit.
  void AddKitTex(LightGradient* a, LightGradient* b);
  // Gives the texture back (the last user returns it to the free pool).
  void RemoveKitTex();

  LightKitData* kit = nullptr;
  LightKitTextureData* kitTex = nullptr;
  u16 lightMask = 0;
  u8 pointSpotCount = 0;
  u8 pointSpotIdx[6] = {0, 0, 0, 0, 0, 0};
  u16 pad = 0;
  const u8* lightSectorIndices = nullptr;
  u32 lightSector = 0xFFFFFFFF;
};

// The shadow list and count of the model instance that owns a renderable;
// registered by the entity layer, which owns model instances.
using InstanceShadowsFunction = void (*)(const World::ModelInstanceArticle* instance, ProjectShadowData*& list,
                                         s16& count);
void SetInstanceShadowsFunction(InstanceShadowsFunction f);

class Renderable : public Node {
 public:
  // Which spaces take the renderable: the low 3 bits of its scene
  // reference's flags.
  struct RenderAttrib {
    u8 spaceFilter = 0;
  };

  Renderable() : Node(T_Renderable) {}
  explicit Renderable(NodeTypeEnum t) : Node(t) {}
  // A kit texture still held is given back.
  ~Renderable() override;

  // The defaults, the colour multiplier from the parameters and the
  // projected-shadow flags the effect and material allow.
  void Create(Geometry* geometry, ParamData* params, const u8* lightSectorIndices);

  // Every Amend<X> runs Set<X> at once.
  void SetTransform(RenderableTransform* xf, bool refresh);
  void AmendTransform(RenderableTransform* xf, bool refresh) { SetTransform(xf, refresh); }
  void SetTransformInternal(RenderableTransform* xf) { SetTransform(xf, false); }
  void SetViewportVisibleMask(u32 mask);
  void AmendViewportVisibleMask(u32 mask) { SetViewportVisibleMask(mask); }
  void SetViewportExtraAddVisibleMask(u32 bits);
  void SetViewportExtraRemoveVisibleMask(u32 bits);
  void SetViewAttrib(RenderAttrib attrib);
  void SetViewAttribSpaceFilter(u8 bits, u8 mask);
  void AmendViewAttribSpaceFilter(u8 bits, u8 mask) { SetViewAttribSpaceFilter(bits, mask); }
  void SetExtraData(u64 v) { extraData = v; }
  void AmendExtraData(u64 v) { SetExtraData(v); }
  void SetExtraDataAdd(u64 v) { extraData = extraData == ~0ull ? v : (extraData | v); }
  void SetExtraDataRemove(u64 v) { extraData &= ~v; }
  void InitLocalColorMultiplier();
  bool HasColorMultiplier() const { return colorMulHandle != 0xFFFF; }
  // The parameter's colour times v (callers check HasColorMultiplier).
  void SetColorMultiplier(const Math::Vector4& v);
  void AmendColorMultiplier(const Math::Vector4& v) { SetColorMultiplier(v); }
  // Only the alpha: the parameter's alpha times a.
  void SetColorMulAlpha(float a);
  void AmendColorMulAlpha(float a) { SetColorMulAlpha(a); }
  void AdjustAlphaMultiplier();
  // The fade of the 3-D views whose bits the mask holds: entries 0 to 3 for
  // bits 0x10000 << 0 to 3.
  void SetViewportAlphaFade(u32 mask, float alpha);
  void SetInstRenderMode(RenderMode* mode) { instRenderMode = mode; }
  // Effect parameters of the renderable's block (a sampler, a float, a vector).
  template <typename T>
  void SetEffectParam(u16 handle, const T& value);
  template <typename T>
  void AmendEffectParam(u16 handle, const T& value) { SetEffectParam(handle, value); }
  // The texture-blend factor, written to its parameter when there is one.
  void SetTextureBlendFactor(float f);
  void SetLOD(float offDist, float vertLodDist);
  void AmendLOD(float offDist, float vertLodDist) { SetLOD(offDist, vertLodDist); }
  void SetLightMask(u16 mask) { lightState.lightMask = mask; }
  // The kit; a kit texture held is given back, and one of the new kit and
  // the material's gradients is taken when the material names a gradient.
  void SetLightKit(LightKitData* kit);
  void AddKitTex(LightGradient* a, LightGradient* b) { lightState.AddKitTex(a, b); }
  void RemoveKitTex() { lightState.RemoveKitTex(); }
  void SetProjectShadowFlag(u32 flags) { projectShadowFlags = flags; }
  void AmendProjectShadowFlag(u32 flags) { SetProjectShadowFlag(flags); }
  void SetProjectShadowCast(void* p) { projectShadowCast = p; }
  void SetProjectShadowReceive(void* p) { projectShadowReceive = p; }
  // The shadow list of another renderable (else of the owning instance),
  // and the shadow viewport bit with it.
  void SetShareShadow(const Renderable* other);
  // Stores the camera-relative flags and recomputes both world spheres.
  void SetCameraRelative(s32 flags);
  void AmendCameraRelative(s32 flags) { SetCameraRelative(flags); }
  void ResetShowScene() { showScene = nullptr; }
  Scene* GetShowScene() const { return showScene; }

  Geometry* GetGeometry() const { return geom; }
  u8 GetActiveTechnique() const { return activeTechIndex; }
  const Math::Matrix43& GetWorldMatrix() const { return xform->worldMat; }
  const Math::Vector4& GetRecipScale() const { return xform->recipScale; }
  const FrustumLodData& GetLodData() const { return lodData; }
  // The scene reference's sphere, null when not in a scene.
  const Math::Vector4* GetBoundSphere() const;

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

  // What gathering and every draw read comes first, together: a draw reads
  // the renderable from its geometry to the end of its matrix cache.
  Geometry* geom = nullptr;
  ParamData* paramData = nullptr;
  RenderMode* instRenderMode = nullptr;
  RenderableSceneRef* sceneRef = nullptr;
  RenderableTransform* xform = &RenderableTransform::g_identity;
  float hackAlphaFade = 1.0f;
  s32 cameraRelativeFlags = 0;
  float hackViewportFade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Math::Vector4 localAlphaMul{1, 0, 0, 0};
  mutable DrawMatrixCache drawMatrices;
  // What only some shaders' draws read (colour multiplier, lights).
  Math::Vector4 localColorMul{1, 1, 1, 1};
  LightingState lightState;
  // The rest.
  Scene* scene = nullptr;
  RenderMode2* rmode2 = nullptr;
  u16 colorMulHandle = 0xFFFF;
  u16 alphaMulHandle = 0xFFFF;
  u16 textureBlendFactorHandle = 0xFFFF;
  u16 textureBlendTextureHandle = 0xFFFF;
  u16 textureBlendSpecularHandle = 0xFFFF;
  float textureBlendFactor = 0.0f;
  u32 viewportVisibleMask = 1;
  u32 blockVisibleMask = 0xFFFFFFFF;
  u8 activeTechIndex = 0;
  RenderAttrib viewAttrib;
  u64 extraData = ~0ull;
  RenderableLink links;
  BroadBound worldBound;
  Math::Vector4 lodBoundSphere{0, 0, 0, 0};
  s32 lodIndex = 0;
  s32 lodMax = 0;
  FrustumLodData lodData;
  Math::Vector4 postColorMul{1, 1, 1, 0};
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

template <typename T>
void Renderable::SetEffectParam(u16 handle, const T& value) {
  if (handle != 0xFFFF && paramData) paramData->Set<T>(handle, value);
}

}  // namespace Graphics
