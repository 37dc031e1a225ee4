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

}  // namespace Graphics
