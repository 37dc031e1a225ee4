#include "Engine/Graphics/Renderable.h"

#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/MathUtil.h"

namespace Graphics {

RenderableTransform RenderableTransform::g_identity;

void RenderableLink::Clear() {
  if (!rend) return;
  rendPrev->rendNext = rendNext;
  rendNext->rendPrev = rendPrev;
  rend = nullptr;
}

namespace {
void SphereOf(Math::Vector4& out, const Renderable& r, const Math::Vector4& local) {
  const Geometry* g = r.geom;
  if (!g || g->degenerateBound)
    out = local;
  else
    Math::SphereToWorldSpace(out, local, r.xform->worldMat, r.xform->recipScale.w);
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

constexpr int kMaxLightsPerRenderable = 6;

// Adds the overlapping lanes of a table; false once a seventh light overlaps.
template <typename SoA>
bool TakeLanes(LightingState& ls, const SoA* blocks, int count, const Math::Vector4& sphere, u16 mask) {
  for (int b = 0; b * 4 < count; ++b) {
    u32 hit[4];
    blocks[b].Overlap(hit, &sphere, mask);
    for (int lane = 0; lane < 4 && b * 4 + lane < count; ++lane) {
      if (!hit[lane]) continue;
      if (ls.pointSpotCount == kMaxLightsPerRenderable) return false;
      ls.pointSpotIdx[ls.pointSpotCount++] = static_cast<u8>(blocks[b].sceneIdx[lane]);
    }
  }
  return true;
}

}  // namespace

void Renderable::RefreshLightState(const Math::Vector4& sphere, const Viewport&) {
  LightingState& ls = lightState;
  ls.pointSpotCount = 0;
  const u16 m = ls.lightMask;
  if (ls.lightSectorIndices) {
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
  auto towardsCamera = [&](bool flatten) {
    Math::Vector d = camPos - worldPos;
    if (flatten) d.y = 0.0f;
    d.SafeNormalize(world.GetForward(), 0.0f);
    return d;
  };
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
    d = d - r * d.Dot(r);
    d.SafeNormalize(world.GetForward(), 0.0f);
    Math::Mul(out, world, Math::MatrixOpLookForward, d, 0, r);
  } else if (flags & CAMERARELATIVE_FaceCamWorldUp) {
    Math::Mul(out, world, Math::MatrixOpLookForward, towardsCamera(false));
  } else {
    out = world;
  }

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
    depth = Math::max(depth, znear);
    Math::Mul(out, Math::MatrixOpScale, out, perspScale * depth + orthoScale);
  }
}

void Renderable::ComputeObjectMatrix(Math::Matrix43& out, const Viewport& viewport) const {
  ComputeObjectMatrix(out, viewport.cameraMat, viewport.znear, viewport.perspScale, viewport.orthoScale,
                      xform->worldMat, cameraRelativeFlags);
}

void Renderable::ComputeViewMatrix(Math::Matrix43& out, const Viewport& viewport) const {
  if (cameraRelativeFlags == 0) {
    Math::Mul(out, xform->worldMat, viewport.invCameraMat);
    return;
  }
  Math::Matrix43 object;
  ComputeObjectMatrix(object, viewport);
  Math::Mul(out, object, viewport.invCameraMat);
}

}  // namespace Graphics
