/*
 * Keeps one placed renderable's derived state in step with its inputs: transform, world bounds,
 * visibility masks, multipliers, shadow list and lights. Create puts every field at its default,
 * then runs the setters' own steps to derive the rest. A setter stores the new value first and
 * then passes it to the scene and the scene reference, both of which may be null while the
 * renderable is in no scene. The compute methods change nothing in the renderable; they turn its
 * transform and camera-relative flags into spheres and matrices. RefreshLightState refills the
 * light list from the viewport's shared light tables.
 */
#include "Engine/Graphics/Renderable.h"

#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/MathUtil.h"

namespace Graphics {

// Stands in for the transform of a renderable that was given none. SetTransform recognises it by
// address, so it must stay a single shared object that nobody moves.
RenderableTransform RenderableTransform::g_identity;

// Closes the gap between the neighbours but leaves this node's own two pointers as they were;
// Unlink is the one that points the node back at itself. A list head has a null rend, so calling
// this on a head does nothing.
void RenderableLink::Clear() {
  if (!rend) return;
  rendPrev->rendNext = rendNext;
  rendNext->rendPrev = rendPrev;
  rend = nullptr;
}

void RenderableLink::Unlink() {
  if (!rend) return;
  Clear();
  rendPrev = rendNext = this;
}

// The node leaves its old list first, since it can sit in only one, and goes in right behind the
// head, so the newest link comes first. With an empty list head.rendNext is the head itself, and
// the same four writes form the two-node circle. The old head.rendNext must be read before the
// last line replaces it.
void RenderableLink::LinkTo(Renderable* r) {
  if (rend == r) return;
  Unlink();
  RenderableLink& head = r->links;
  rend = r;
  rendPrev = &head;
  rendNext = head.rendNext;
  head.rendNext->rendPrev = this;
  head.rendNext = this;
}

namespace {
void SphereOf(Math::Vector4& out, const Renderable& r, const Math::Vector4& local) {
  const Geometry* g = r.geom;
  // Without geometry or with a degenerate bound the local sphere is passed on untransformed.
  // Otherwise the longest axis length in recipScale.w goes along with the matrix, so recipScale
  // must already match worldMat.
  if (!g || g->degenerateBound)
    out = local;
  else
    Math::SphereToWorldSpace(out, local, r.xform->worldMat, r.xform->recipScale.w);
  // The real position depends on the camera, which is not known here, so the radius is made large
  // enough to pass a culling test from anywhere.
  if (r.cameraRelativeFlags != 0) out.w = 1e38f;
}
}  // namespace

void Renderable::ComputeBoundSphere(Math::Vector4& out) const {
  SphereOf(out, *this, geom ? geom->boundSphere : Math::Vector4(0, 0, 0, 0));
}

void Renderable::ComputeLodBoundSphere(Math::Vector4& out) const {
  SphereOf(out, *this, geom ? geom->lodBoundSphere : Math::Vector4(0, 0, 0, 0));
}

namespace {

// Must not exceed the length of LightingState::pointSpotIdx, which TakeLanes fills up to this
// count.
constexpr int kMaxLightsPerRenderable = 6;

// Adds the overlapping lanes of a table; false once a seventh light overlaps.
template <typename SoA>
bool TakeLanes(LightingState& ls, const SoA* blocks, int count, const Math::Vector4& sphere, u16 mask) {
  for (int b = 0; b * 4 < count; ++b) {
    u32 hit[4];
    blocks[b].Overlap(hit, &sphere, mask);
    // Lights come in blocks of four and the last block may be partly filled, so its spare lanes
    // are skipped: with a count of 6, the second block is read for lanes 0 and 1 only.
    for (int lane = 0; lane < 4 && b * 4 + lane < count; ++lane) {
      if (!hit[lane]) continue;
      if (ls.pointSpotCount == kMaxLightsPerRenderable) return false;
      ls.pointSpotIdx[ls.pointSpotCount++] = static_cast<u8>(blocks[b].sceneIdx[lane]);
    }
  }
  return true;
}

}  // namespace

// Rebuilds the list from nothing. Lights are taken in a fixed order, static point, static spot,
// dynamic point, dynamic spot, so when more than six overlap the earlier tables win and those
// already taken stay.
void Renderable::RefreshLightState(const Math::Vector4& sphere, const Viewport&) {
  LightingState& ls = lightState;
  ls.pointSpotCount = 0;
  const u16 m = ls.lightMask;
  if (ls.lightSectorIndices) {
    // The word packs up to four slots, lowest byte first, and 0xFF ends them: 0xFFFF0201 reads
    // slots 1 and 2 and stops. Each slot indexes the sector table, where 0xFF again means no
    // light. These lights are tested against the mask but not the sphere, and four at most cannot
    // overfill the list.
    u32 slots = ls.lightSector;
    for (int i = 0; i < 4; ++i, slots >>= 8) {
      const u8 slot = static_cast<u8>(slots & 0xFF);
      if (slot == 0xFF) break;
      const u8 e = ls.lightSectorIndices[slot];
      if (e != 0xFF && (m & Viewport::lightSceneMasks[e])) ls.pointSpotIdx[ls.pointSpotCount++] = e;
    }
  } else {
    if (!TakeLanes(ls, Viewport::lightPointSec, Viewport::pointSecCount, sphere, m)) return;
    if (!TakeLanes(ls, Viewport::lightSpotSec, Viewport::spotSecCount, sphere, m)) return;
  }
  const Material* mat = geom ? geom->material : nullptr;
  if (mat && (mat->materialFlags & MATERIAL_DYNAMIC_LIGHTS)) {
    if (!TakeLanes(ls, Viewport::lightPointDyn, Viewport::pointDynCount, sphere, m)) return;
    TakeLanes(ls, Viewport::lightSpotDyn, Viewport::spotDynCount, sphere, m);
  }
}

void Renderable::ComputeObjectMatrix(Math::Matrix43& out, const Math::Matrix43& camera, float znear, float perspScale,
                                     float orthoScale, const Math::Matrix43& world, s32 flags) {
  if (flags == 0) {
    out = world;
    return;
  }
  const Math::Vector camPos = camera.GetPos(), worldPos = world.GetPos();
  // The object's own forward is passed as the direction to fall back on when the camera sits at
  // the object and the difference has no length.
  auto towardsCamera = [&](bool flatten) {
    Math::Vector d = camPos - worldPos;
    if (flatten) d.y = 0.0f;
    d.SafeNormalize(world.GetForward(), 0.0f);
    return d;
  };
  // Only the first matching rotation rule applies, so with several flags set the order of these
  // tests decides.
  if (flags & CAMERARELATIVE_Rotate) {
    Math::Mul(out, world, camera);
  } else if (flags & CAMERARELATIVE_RotateYawOnly) {
    const float yaw = Math::atan2(camera.GetInternal(2, 0), camera.GetInternal(2, 2));
    Math::Mul(out, world, Math::MatrixOpEuler, yaw, 0.0f, 0.0f);
  } else if (flags & CAMERARELATIVE_FaceCam) {
    Math::Mul(out, world, Math::MatrixOpLookForward, towardsCamera(false), 1, camera.GetRow1());
  } else if (flags & CAMERARELATIVE_FaceCamYawOnly) {
    Math::Mul(out, world, Math::MatrixOpLookForward, towardsCamera(true));
  } else if (flags & CAMERARELATIVE_FaceCamPitchOnly) {
    Math::Vector r = world.GetRow0();
    r.Normalize();
    Math::Vector d = camPos - worldPos;
    // Removes the part of the direction that lies along the object's right axis, so the object
    // only tilts about it. With r = (1, 0, 0), d = (3, 4, 0) becomes (0, 4, 0). This holds only
    // for a unit r, hence the Normalize above.
    d = d - r * d.Dot(r);
    d.SafeNormalize(world.GetForward(), 0.0f);
    Math::Mul(out, world, Math::MatrixOpLookForward, d, 0, r);
  } else if (flags & CAMERARELATIVE_FaceCamWorldUp) {
    Math::Mul(out, world, Math::MatrixOpLookForward, towardsCamera(false));
  } else {
    out = world;
  }

  // The products above also turn the translation, so the position is written afterwards in every
  // case, the plain one included.
  Math::Vector inCamera;
  Math::MulInvert(inCamera, worldPos, camera, Math::HintOrthonormal);
  if (flags & CAMERARELATIVE_Translate)
    out.SetPos(inCamera);
  else if (flags & CAMERARELATIVE_TranslateLockXZ)
    out.SetPos(worldPos.x + camPos.x, worldPos.y, worldPos.z + camPos.z);
  else if (flags & CAMERARELATIVE_TranslateLockY)
    out.SetPos(worldPos.x, worldPos.y + camPos.y, worldPos.z);
  else if (flags & CAMERARELATIVE_TranslateLockXYZ)
    out.SetPos(worldPos + camPos);
  else
    out.SetPos(worldPos);

  if (flags & CAMERARELATIVE_FixedScale) {
    float depth = (flags & CAMERARELATIVE_Translate) ? worldPos.z : inCamera.z;
    // Keeps an object at or behind the camera from getting a zero or negative depth. With
    // perspScale 0.1, orthoScale 0 and znear 1, a depth of 20 scales by 2 and a depth of -3 by
    // 0.1.
    depth = Math::max(depth, znear);
    Math::Mul(out, Math::MatrixOpScale, out, perspScale * depth + orthoScale);
  }
}

void Renderable::ComputeObjectMatrix(Math::Matrix43& out, const Viewport& viewport) const {
  ComputeObjectMatrix(out, viewport.cameraMat, viewport.znear, viewport.perspScale, viewport.orthoScale,
                      xform->worldMat, cameraRelativeFlags);
}

void Renderable::ComputeViewMatrix(Math::Matrix43& out, const Viewport& viewport) const {
  // Without camera rules the object matrix is the world matrix, so the copy is skipped and the
  // result is the same.
  if (cameraRelativeFlags == 0) {
    Math::Mul(out, xform->worldMat, viewport.invCameraMat);
    return;
  }
  Math::Matrix43 object;
  ComputeObjectMatrix(object, viewport);
  Math::Mul(out, object, viewport.invCameraMat);
}

// --- Creation and the set operations -------------------------------------------------

namespace {

// Null until the entity layer registers its function; SetShareShadow then treats an owned
// renderable as having no shadows.
InstanceShadowsFunction gInstanceShadows = nullptr;

// Static geometry can receive projected shadows only when its collision
// tree has triangles to find; other geometry always can.
bool GeometryCanBeHit(const Geometry& g) {
  if (g.GetType() != Node::T_StaticGeometry || !g.builder || g.builder->GetType() != Node::T_StaticBuilder)
    return true;
  return static_cast<const StaticBuilder*>(g.builder)->colltree.triangleCount != 0u;
}

// y' = 0.5 y (3 - x y^2) from the estimate: one refinement step.
float RefinedRsqrt(float x) {
  const float y = Math::rsqrtfast(x);
  // For x = 4, an estimate of 0.49 becomes about 0.4997.
  return 0.5f * y * (3.0f - x * y * y);
}

}  // namespace

void SetInstanceShadowsFunction(InstanceShadowsFunction f) { gInstanceShadows = f; }

void RenderableTransform::RefreshScale() {
  float sq[3];
  for (int i = 0; i < 3; ++i) {
    const Math::Vector axis = worldMat.GetRow(i);
    sq[i] = axis.LengthSqr();
    // A collapsed axis would otherwise give an infinite reciprocal; the floor limits it to about
    // 1e12.
    if (sq[i] < 1e-24f) sq[i] = 1e-24f;
  }
  const float m = Math::max(sq[0], Math::max(sq[1], sq[2]));
  // m times its reciprocal root is the root of m, which saves a separate square root. Axes of
  // length 1, 2 and 4 give squares 1, 4 and 16 and the result (1, 0.5, 0.25, 4).
  recipScale = Math::Vector4(RefinedRsqrt(sq[0]), RefinedRsqrt(sq[1]), RefinedRsqrt(sq[2]), m * RefinedRsqrt(m));
}

void Renderable::Create(Geometry* geometry, ParamData* params, const u8* sectorIndices) {
  geom = geometry;
  const Effect* e = geometry ? geometry->effect : nullptr;
  const Material* m = geometry ? geometry->material : nullptr;
  localColorMul = Math::Vector4(1, 1, 1, 1);
  localAlphaMul = Math::Vector4(1, 0, 0, 0);
  scene = nullptr;
  sceneRef = nullptr;
  paramData = params;
  instRenderMode = nullptr;
  rmode2 = m ? m->rmode2 : nullptr;
  hackAlphaFade = 1.0f;
  for (float& f : hackViewportFade) f = 1.0f;
  colorMulHandle = e ? e->colorMulHandle : kNoParam;
  alphaMulHandle = e ? e->alphaMulHandle : kNoParam;
  textureBlendFactorHandle = e ? e->textureBlendFactorHandle : kNoParam;
  textureBlendTextureHandle = e ? e->textureBlendTextureHandle : kNoParam;
  textureBlendSpecularHandle = e ? e->textureBlendSpecularHandle : kNoParam;
  textureBlendFactor = 0.0f;
  viewportVisibleMask = 1;
  blockVisibleMask = 0xFFFFFFFF;
  // Bits cleared here are blocked for good: SetViewportExtraAddVisibleMask and SetShareShadow mask
  // with this value, so neither can put the renderable in a shadow or reflection view its material
  // does not allow.
  if (!m || !(m->materialFlags & MATERIAL_SHADOW_VISIBLE)) blockVisibleMask &= ~u32{Viewport::VISIBILITY_MASK_SHADOW};
  if (!m || !(m->materialFlags & MATERIAL_REFLECTION_VISIBLE))
    blockVisibleMask &= ~u32{Viewport::VISIBILITY_MASK_REFLECTION};
  activeTechIndex = 0;
  viewAttrib = RenderAttrib{};
  // All ones marks the data as unset; SetExtraDataAdd replaces this value instead of merging into
  // it.
  extraData = ~0ull;
  links.rend = nullptr;
  links.rendPrev = links.rendNext = &links;
  lodIndex = geometry ? geometry->lodIndex : 0;
  lodMax = geometry ? geometry->lodMax : 0;
  // The data holds squared distances, so 1e19 stands for no limit while its square, 1e38, still
  // fits in a float.
  FrustumPlanes::InitLodData(lodData, geometry ? geometry->offDist : 0.0f, 4.0f,
                             geometry ? geometry->vertLodDist : 1e19f);
  xform = &RenderableTransform::g_identity;
  lightState = LightingState();
  lightState.lightSectorIndices = sectorIndices;
  lightState.lightSector = geometry ? geometry->sectorLight : 0xFFFFFFFF;
  postColorMul = Math::Vector4(1, 1, 1, 0);
  cameraRelativeFlags = 0;
  projectShadowCast = projectShadowReceive = nullptr;
  showScene = nullptr;
  parentInstance = nullptr;
  projectShadowFlags = previousProjectShadowFlags = 0;
  projectShadowFade = 0.0f;
  rend3DFlags = 0;
  projectShadowCount = 0;
  projectShadowList = nullptr;
  simpleShadowCachePtr = nullptr;
  // The identity transform's bounds.
  SetTransform(xform, false);
  // Needs the colour handle and paramData set above, and replaces the white default when both
  // exist.
  InitLocalColorMultiplier();

  // Projected-shadow defaults: casting when the effect has a shadow-cast
  // shader; receiving in the opaque layers for a caster material whose
  // geometry can be hit.
  if (e && e->GetStandardTechniqueHandle(STDTECH_SHADOW_CAST) != 0xFF) projectShadowFlags = 3;
  const RenderMode* rm = m ? m->renderMode : nullptr;
  // A material without a render mode counts as opaque.
  const bool opaqueLayer = !rm || rm->spaceLayer == SPACE_LAYER_INVALID || rm->spaceLayer == SPACE_LAYER_OCCLUDE ||
                           rm->spaceLayer == SPACE_LAYER_OPAQUE;
  // Receiving is added to the casting bits, not put in their place: a renderable that does both
  // ends with 0x13. A technique handle of 0xFF means the effect lacks that shader.
  if (opaqueLayer && m && (m->materialFlags & MATERIAL_SHADOW_CASTER) && e &&
      e->GetStandardTechniqueHandle(STDTECH_SHADOW_RECEIVE) != 0xFF && (!geometry || GeometryCanBeHit(*geometry)))
    projectShadowFlags |= 0x10;
}

// With refresh false the caller vouches that recipScale already matches worldMat. The pointer is
// kept, not the matrix, so xf must outlive its use here, and after an edit to its matrix this must
// be called again to renew the bounds.
void Renderable::SetTransform(RenderableTransform* xf, bool refresh) {
  if (refresh) xf->RefreshScale();
  // Comes before the spheres, which are computed through xform.
  xform = xf;
  if (sceneRef) {
    ComputeBoundSphere(sceneRef->boundSphere);
    // The test is on the address: another transform that happens to hold an identity matrix does
    // not get the flag.
    if (xf == &RenderableTransform::g_identity)
      sceneRef->sceneRefFlags |= SCENEREF_IDENTITY_XFORM;
    else
      sceneRef->sceneRefFlags &= ~SCENEREF_IDENTITY_XFORM;
  }
  ComputeLodBoundSphere(lodBoundSphere);
  if (!geom) return;
  // A skinned geometry's box is only marked dirty here, and worldBound keeps its old value.
  if (geom->GetType() == T_SkinGeometry) {
    geom->SetDirtyBound(true);
  } else if (geom->degenerateBound) {
    worldBound = geom->bbound;
  } else {
    Math::Vector lower, upper;
    Math::ConvertOBBToAABB(lower, upper, geom->bbound.lower, geom->bbound.upper, xf->worldMat);
    worldBound = BroadBound{lower, upper};
  }
}

void Renderable::SetViewportVisibleMask(u32 mask) {
  viewportVisibleMask = mask & blockVisibleMask;
  if (scene) scene->VisChangeRenderable(this);
  if (sceneRef) sceneRef->visibleRefFlags = mask;
}

void Renderable::SetViewportExtraAddVisibleMask(u32 bits) {
  // The block mask is applied after the new bits are added, so a blocked bit is dropped without
  // notice. Removing bits below needs no such step, as clearing cannot bring a blocked bit in.
  viewportVisibleMask = (viewportVisibleMask | bits) & blockVisibleMask;
  if (scene) scene->VisChangeRenderable(this);
  if (sceneRef) sceneRef->visibleRefFlags = viewportVisibleMask;
}

void Renderable::SetViewportExtraRemoveVisibleMask(u32 bits) {
  viewportVisibleMask &= ~bits;
  if (scene) scene->VisChangeRenderable(this);
  if (sceneRef) sceneRef->visibleRefFlags = viewportVisibleMask;
}

void Renderable::SetViewAttrib(RenderAttrib attrib) {
  viewAttrib = attrib;
  if (sceneRef) sceneRef->UpdateViewAttrib(attrib);
}

void Renderable::SetViewAttribSpaceFilter(u8 bits, u8 mask) {
  RenderAttrib a = viewAttrib;
  // Replaces the bits under the mask and keeps the others: 0b110 with bits 0b001 and mask 0b011
  // becomes 0b101. Bits given outside the mask are set too.
  a.spaceFilter = static_cast<u8>(bits | (a.spaceFilter & ~mask));
  SetViewAttrib(a);
}

void Renderable::InitLocalColorMultiplier() {
  if (colorMulHandle != kNoParam && paramData) localColorMul = paramData->Get<Math::Vector4>(colorMulHandle);
}

// Starts from the parameter's colour each time, not from the last result, so calls do not pile up:
// a parameter alpha of 0.8 with v.w = 0.5 gives 0.4 however often it runs. paramData must not be
// null.
void Renderable::SetColorMultiplier(const Math::Vector4& v) {
  const Math::Vector4 p = paramData->Get<Math::Vector4>(colorMulHandle);
  localColorMul = Math::Vector4(p.x * v.x, p.y * v.y, p.z * v.z, p.w * v.w);
  if (sceneRef) sceneRef->UpdateIsAlpha(localColorMul.w);
}

void Renderable::SetColorMulAlpha(float a) {
  if (!HasColorMultiplier()) return;
  // Red, green and blue keep what the last SetColorMultiplier left in them.
  localColorMul.w = paramData->Get<Math::Vector4>(colorMulHandle).w * a;
  if (sceneRef) sceneRef->UpdateIsAlpha(localColorMul.w);
}

namespace {

// The alpha scale of the texture of a sampler parameter in an exposure's
// block, 0 without one.
float SamplerAlphaScale(const Renderable& r, u16 handle, u8 exposure) {
  if (handle == kNoParam || !r.geom) return 0.0f;
  // Any exposure other than material or geometry reads the renderable's own block.
  const ParamData* block = exposure == EXPOSURE_MATERIAL   ? (r.geom->material ? r.geom->material->paramData : nullptr)
                           : exposure == EXPOSURE_GEOMETRY ? r.geom->paramData
                                                           : r.paramData;
  if (!block) return 0.0f;
  const Texture* t = block->Get<Sampler>(handle).texture;
  return t ? t->GetAlphaScale() : 0.0f;
}

}  // namespace

void Renderable::AdjustAlphaMultiplier() {
  if (alphaMulHandle == kNoParam || !paramData || !geom || !geom->effect) return;
  const Effect& e = *geom->effect;
  float a = SamplerAlphaScale(*this, e.diffuseMapHandle, e.diffuseMapExposure);
  const Math::Vector4 p = paramData->Get<Math::Vector4>(alphaMulHandle);
  // A zero scale, as from a missing diffuse texture, would wipe out the first term, so it counts
  // as 1 when the geometry flag or the parameter's w asks for it. The light map gets no such
  // replacement: p = (0.5, 1, 0, 1) with neither texture gives (0.5, 0, 0, 1).
  if (a == 0.0f && ((geom->geomFlags & 0x04) || p.w != 0.0f)) a = 1.0f;
  const float l = SamplerAlphaScale(*this, e.lightMapHandle, e.lightMapExposure);
  localAlphaMul = Math::Vector4(p.x * a, p.y * l, p.z, p.w);
}

// Views outside the mask keep their fade: 0x50000 changes entries 0 and 2 only. The scene
// reference is then handed the whole array.
void Renderable::SetViewportAlphaFade(u32 mask, float alpha) {
  for (int i = 0; i < 4; ++i)
    if (mask & (Viewport::VISIBILITY_MASK_3D_VIEW1 << i)) hackViewportFade[i] = alpha;
  if (sceneRef) sceneRef->UpdateViewportFade(hackViewportFade);
}

void Renderable::SetTextureBlendFactor(float f) {
  textureBlendFactor = f;
  if (textureBlendFactorHandle != kNoParam && paramData) paramData->Set<float>(textureBlendFactorHandle, f);
}

void Renderable::SetLOD(float offDist, float vertLodDist) {
  FrustumPlanes::InitLodData(lodData, offDist, 4.0f, vertLodDist);
  // The scene reference has its own copy, which would go on using the old distances.
  if (sceneRef) sceneRef->lodData = lodData;
}

// Copies the pointer and count without owning the list, so this must be called again when the
// source's list changes.
void Renderable::SetShareShadow(const Renderable* other) {
  if (other) {
    projectShadowList = other->projectShadowList;
    projectShadowCount = other->projectShadowCount;
  } else if (parentInstance && gInstanceShadows) {
    gInstanceShadows(parentInstance, projectShadowList, projectShadowCount);
  } else {
    projectShadowList = nullptr;
    projectShadowCount = 0;
  }
  const u32 shadowBit = Viewport::VISIBILITY_MASK_SHADOW;
  // The shadow bit follows the count: a mask of 1 with two shadows gains the bit unless it is
  // blocked, and with none it loses it.
  const u32 want = projectShadowCount > 0 ? (viewportVisibleMask | shadowBit) & blockVisibleMask
                                          : viewportVisibleMask & ~shadowBit;
  // The list is already updated at this point; only the notice to the scene is spared when the
  // mask stays the same.
  if (want == viewportVisibleMask) return;
  viewportVisibleMask = want;
  if (scene) scene->VisChangeRenderable(this);
  if (sceneRef) sceneRef->visibleRefFlags = viewportVisibleMask;
}

void Renderable::SetCameraRelative(s32 flags) {
  // Stored before the spheres are computed, since they read it: nonzero flags give the huge radius
  // and zero brings the real one back.
  cameraRelativeFlags = flags;
  if (sceneRef) ComputeBoundSphere(sceneRef->boundSphere);
  ComputeLodBoundSphere(lodBoundSphere);
}

const Math::Vector4* Renderable::GetBoundSphere() const { return sceneRef ? &sceneRef->boundSphere : nullptr; }

}  // namespace Graphics
