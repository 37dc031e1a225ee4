#include "Engine/Graphics/RenderSceneCollider.h"

#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

namespace {

BroadBound EmptyBox() { return BroadBound{Math::Vector(1e38f, 1e38f, 1e38f), Math::Vector(-1e38f, -1e38f, -1e38f)}; }

void Grow(BroadBound& b, const BroadBound& o) {
  b.lower = Math::Vector(std::min(b.lower.x, o.lower.x), std::min(b.lower.y, o.lower.y), std::min(b.lower.z, o.lower.z));
  b.upper = Math::Vector(std::max(b.upper.x, o.upper.x), std::max(b.upper.y, o.upper.y), std::max(b.upper.z, o.upper.z));
}

BroadBound SphereBox(const Math::Vector4& s) {
  return BroadBound{Math::Vector(s.x - s.w, s.y - s.w, s.z - s.w), Math::Vector(s.x + s.w, s.y + s.w, s.z + s.w)};
}

s8 NormalByte(float v) {
  const float x = std::nearbyint(v * 64.0f);  // 6 fraction bits
  return static_cast<s8>(x > 127.0f ? 127.0f : x < -128.0f ? -128.0f : x);
}

}  // namespace

// --- The projected effect light -----------------------------------------------------------

void ProjectFXLight::Create(Scene* scene) {
  parentScene = scene;
  cacheCount = 0;
}

void ProjectFXLight::PreProcess() {
  const Scene* s = parentScene;
  cacheCount = s ? static_cast<u32>(std::min(s->fxLightsPointSpot.Size(), kCaches)) : 0u;
  cacheAllBound = EmptyBox();
  for (u32 i = 0; i < cacheCount; ++i) {
    FXLightCache& c = caches[i];
    LightPointSpot* l = s->fxLightsPointSpot[static_cast<int>(i)];
    c.light = l;
    c.boundSphere = Math::Vector4(l->data.posInvRadius.x, l->data.posInvRadius.y, l->data.posInvRadius.z, l->boundData.x);
    c.bound = SphereBox(c.boundSphere);
    c.sceneIndex = static_cast<u8>(s->lightsPointSpot.Size() + static_cast<int>(i));
    c.lightMask = l->flags.lightMask;
    c.polyCount = 0;
    c.entCount = 0;
    Grow(cacheAllBound, c.bound);
  }
}

bool ProjectFXLight::FXLightCache::CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first,
                                               Renderable*) {
  return Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& t) {
    if (polyCount >= kMaxPolys) return false;
    FXLightPoly& p = poly[polyCount++];
    t.GetVerts(p.v0, p.v1, p.v2);
    const Math::Vector e1(p.v1.x - p.v0.x, p.v1.y - p.v0.y, p.v1.z - p.v0.z);
    const Math::Vector e2(p.v2.x - p.v0.x, p.v2.y - p.v0.y, p.v2.z - p.v0.z);
    Math::Vector n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0.0f) n = Math::Vector(n.x / len, n.y / len, n.z / len);
    for (s8* nb : {p.n0, p.n1, p.n2}) nb[0] = NormalByte(n.x), nb[1] = NormalByte(n.y), nb[2] = NormalByte(n.z), nb[3] = 0;
    return true;
  });
}

void ProjectFXLight::CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask) {
  Renderable* rend = ref.rend;
  if (!rend || !(ref.sceneRefFlags & 0x40000) || !(ref.visibleRefFlags & anyVisibleMask)) return;
  if (!SphereBox(ref.boundSphere).Overlap(cacheAllBound)) return;
  if (rend->lightState.lightMask == 0 || !(rend->viewAttrib.spaceFilter & 1) || !rend->geom) return;
  for (u32 i = 0; i < cacheCount; ++i) {
    FXLightCache& c = caches[i];
    if (!(c.lightMask & rend->lightState.lightMask)) continue;
    const float dx = c.boundSphere.x - ref.boundSphere.x, dy = c.boundSphere.y - ref.boundSphere.y,
                dz = c.boundSphere.z - ref.boundSphere.z, r = c.boundSphere.w + ref.boundSphere.w;
    if (dx * dx + dy * dy + dz * dz > r * r || !c.bound.Overlap(rend->worldBound)) continue;
    LightingState& ls = rend->lightState;
    const bool asVertexLight = (ref.sceneRefFlags & SCENEREF_ALPHA) || rend->geom->GetType() == T_SkinGeometry;
    if (asVertexLight) {
      if (ls.pointSpotCount < 6) ls.pointSpotIdx[ls.pointSpotCount++] = c.sceneIndex;
      continue;
    }
    if (rend->geom->GetType() != T_StaticGeometry || !rend->geom->builder) continue;
    const Math::CollKDTree& tree = static_cast<const StaticBuilder*>(rend->geom->builder)->colltree;
    if (tree.triangleCount.Get() == 0 || tree.triangleList.Raw() == 0) continue;
    if ((ref.sceneRefFlags & SCENEREF_IDENTITY_XFORM) || !rend->xform) {
      c.identityMat = true;
      Math::CollKDTree_CollideBox(&tree, c.bound.lower, c.bound.upper, &c, rend);
    } else {
      // The light's sphere in the renderable's frame.
      Math::Matrix43 inv;
      Math::Invert(inv, rend->xform->worldMat, Math::HintOrthogonal);
      Math::Vector centre;
      Math::Mul(centre, Math::Vector(c.boundSphere.x, c.boundSphere.y, c.boundSphere.z), inv);
      float scale = 0.0f;
      for (int row = 0; row < 3; ++row)
        scale = std::max(scale, std::sqrt(inv.v[0][row] * inv.v[0][row] + inv.v[1][row] * inv.v[1][row] +
                                          inv.v[2][row] * inv.v[2][row]));
      const float rr = c.boundSphere.w * scale;
      c.identityMat = false;
      Math::CollKDTree_CollideBox(&tree, Math::Vector(centre.x - rr, centre.y - rr, centre.z - rr),
                                  Math::Vector(centre.x + rr, centre.y + rr, centre.z + rr), &c, rend);
    }
  }
}

// --- The collider -------------------------------------------------------------------------

void RenderSceneCollider::Create(Scene* scene, ProjectShadowView* view, ProjectFXLight* fx) {
  parentScene = scene;
  psview = view;
  pfxLight = fx;
  viewportCount = 0;
  if (scene) scene->SetRenderSceneCollider(this);
}

void RenderSceneCollider::AddViewport(Viewport* viewport) {
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i] == viewport) return;
  if (viewportCount >= kMaxViewports) {
    OSReport("RenderSceneCollider: a fifth viewport is ignored (four at most)\n");
    return;
  }
  viewportList[viewportCount++] = viewport;
}

u32 RenderSceneCollider::AnyVisibleMask() const {
  u32 mask = 0;
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i]->GetRendering(nullptr)) mask |= viewportList[i]->visibleMask;
  return mask;
}

void RenderSceneCollider::Collide() {
  Scene* s = parentScene;
  if (!s) return;
  const u32 anyMask = AnyVisibleMask();
  ShadowSimpleCollisionQueue active[SimpleShadow::kSlots];
  int activeCount = 0;
  if (psview) {
    psview->FlushQueueSimple(anyMask);
    psview->PreProcess();
    for (const ShadowSimpleCollisionQueue& q : psview->mySimpleShadows.sCollQueue)
      if (q.cache) active[activeCount++] = q;
  }
  // World-space collision trees of shown models against the ordinary casters.
  if (psview)
    for (int b = 0; b < s->shadowBSPs.Size(); ++b) {
      const ShadowBSPColl& bsp = s->shadowBSPs[b];
      const BroadBound box{bsp.lower, Math::Vector(bsp.upper.x, bsp.upper.y, bsp.upper.z)};
      for (u32 i = 0; i < psview->cacheCount; ++i) {
        ProjectShadowView::ShadowCache& c = *psview->cacheList[i];
        if ((psview->bucketList[c.bucketIndex].casterFlags & SHADOW_LARGE_CASTER) || !box.Overlap(c.capsuleBound)) continue;
        c.identityRend = true;
        Math::CollKDTree::LineGradient gradient;
        gradient.Set(Math::Vector(c.capsuleStart.x, c.capsuleStart.y, c.capsuleStart.z), c.capsuleEnd);
        Math::CollKDTree_CollideCapsule<ProjectShadowView::ShadowCache, Renderable>(bsp.tree, c.capsuleStart,
                                                                                    c.capsuleEnd, gradient, &c, nullptr);
      }
    }
  if (pfxLight) pfxLight->PreProcess();
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < s->rendCounts[k]; ++i) {
      const RenderableSceneRef& ref = s->rendLists[k][i];
      const BroadBound box = SphereBox(ref.boundSphere);
      for (int a = 0; a < activeCount; ++a)
        if (active[a].cache->ray.Overlap(box)) active[a].cache->Collide(ref, anyMask);
      if (psview && psview->cacheCount > 0 && (ref.sceneRefFlags & SCENEREF_SHADOW_RECEIVER) &&
          !(ref.sceneRefFlags & SCENEREF_ALPHA) && box.Overlap(psview->cacheAllBound))
        psview->CacheCollide(ref, anyMask);
      if (pfxLight && pfxLight->cacheCount > 0) pfxLight->CacheCollide(ref, anyMask);
    }
  if (psview) psview->PostProcess();
}

void RenderSceneCollider::FrameStep() {
  if (psview) psview->GatherCasters(viewportList, static_cast<int>(viewportCount));
  Collide();
}

void RenderSceneCollider::DrawReceivers(Viewport* viewport) {
  for (u32 i = 0; i < viewportCount; ++i)
    if (viewportList[i] == viewport) {
      if (psview) psview->DrawReceivers(viewport);
      return;
    }
}

}  // namespace Graphics
