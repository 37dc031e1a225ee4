#include "Engine/Graphics/Space.h"

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Math.h"
#include "Engine/System/Globals.h"
#include "Platform/OS/OS.h"

#include <cstddef>

namespace Graphics {

namespace {

// How many references ahead gathering fetches a renderable.
constexpr int kGatherAhead = 6;

// The frame whose full entry list was last reported.
u32 gFullReportedFrame = ~0u;

bool PushEntry(Util::PoolArray<RenderEntry>& entries, const RenderEntry& e) {
  if (entries.PushBack(e)) return true;
  if (gFullReportedFrame != Globals::ReadUpdateFrameNumber()) {
    gFullReportedFrame = Globals::ReadUpdateFrameNumber();
    OSReport("Space: the frame's %d render entries are used up; further entries are dropped\n", entries.Capacity());
  }
  return false;
}

// The depth of a sphere's centre along the camera's view, with the
// material's bias.
float ViewDepth(const Viewport& vp, const Math::Vector4& sphere, float bias) {
  const Math::Matrix43& cam = vp.cameraMat;
  const float vx = sphere.x - cam.v[0].w, vy = sphere.y - cam.v[1].w, vz = sphere.z - cam.v[2].w;
  const float dot = vx * cam.v[0].z + vy * cam.v[1].z + vz * cam.v[2].z;
  const float len2 = vx * vx + vy * vy + vz * vz;
  if (bias != 0.0f) {
    const float len = Math::sqrt(len2);
    if (dot < 0.0f) {
      const float t = 0.01f * len - bias;
      return t < 0.0f ? t * t : -t * t;
    }
    const float t = bias + len;
    return t * t;
  }
  return dot < 0.0f ? -0.0001f * len2 : len2;
}

// The depth key of a pass sorted by depth, translation or submission.
u32 SortedDepthKey(const Viewport& viewport, const RenderableSceneRef& ref, u8 sortMethod, int entryCount) {
  const Renderable* rend = ref.rend;
  // The material's depth bias only for the passes sorted by view depth.
  auto bias = [rend] {
    const Material* m = rend->geom->material;
    return m ? m->depthBias : 0.0f;
  };
  switch (sortMethod) {
    case SORT_NONE:
      return 0;
    case SORT_NEAREST_FIRST:
      return DepthKeyFromFloat(-ViewDepth(viewport, ref.boundSphere, bias()));
    case SORT_FARTHEST_FIRST:
      return DepthKeyFromFloat(ViewDepth(viewport, ref.boundSphere, bias()));
    case SORT_Z_TRANSLATION:
      return DepthKeyFromFloat(rend->xform->worldMat.v[2].w);
    case SORT_SUBMISSION:
      return static_cast<u32>(entryCount + 1);
    default:
      return DepthKeyFromFloat(0.0f);
  }
}

// The entries of one scene reference (GetRenderableSceneRefKey), written
// into the gathering loop itself.
__attribute__((always_inline)) inline void PushRefEntries(Viewport& viewport, RenderableSceneRef& ref,
                                                          float alphaFade, int vertLOD,
                                                          Util::PoolArray<RenderEntry>& renderEntries,
                                                          Util::PoolArray<Renderable*>& dynamics, u32 flagClearMask,
                                                          bool refreshLights) {
  Renderable* rend = ref.rend;
  u32 flags = ref.sceneRefFlags;
  if (refreshLights && (flags & (SCENEREF_LIGHT_PER_VIEWPORT | SCENEREF_LIGHT_REFRESHED)) == SCENEREF_LIGHT_PER_VIEWPORT) {
    rend->RefreshLightState(ref.boundSphere, viewport);
    flags &= ~SCENEREF_FEATURE_SET;
    flags |= SCENEREF_LIGHT_REFRESHED;
    flags |= (static_cast<u32>(rend->lightState.pointSpotCount) << 15) & ~0xFFFFu;
  }
  if ((flags & (SCENEREF_NEEDS_BUILD | SCENEREF_BUILD_QUEUED)) == SCENEREF_NEEDS_BUILD) {
    flags |= SCENEREF_BUILD_QUEUED;
    Geometry* g = rend->geom;
    if (g->builder) g->builder->AsyncBuild(rend, g, dynamics);
  }
  ref.sceneRefFlags = flags & flagClearMask;

  const int featureSet = static_cast<int>((flags >> 16) & 3);
  int isAlpha = 1;
  if (alphaFade >= 1.0f) {
    alphaFade = 1.0f;
    isAlpha = (flags & SCENEREF_ALPHA) ? 1 : 0;
  }
  // A reference whose tables the depot has not built has nothing to draw.
  if (!ref.lodFeat || !ref.passes) return;
  const EffectLodFeatureLookup::Entry& e = ref.lodFeat->GetEntry(vertLOD, featureSet, isAlpha);
  const int skip = (e.hasDepthFirst && !e.requireDepthFirst) ? 1 : 0;
  // The list's fields are held here while the entries are written: the
  // entries' stores could otherwise be taken to change them.
  const PassInfo* const passes = ref.passes;
  const int end = e.offset + e.count;
  RenderEntry* const pool = renderEntries.pool;
  const int capacity = renderEntries.Capacity();
  int size = renderEntries.size;
  for (int p = e.offset + skip; p < end; ++p) {
    const PassInfo& pass = passes[p];
    // Unsorted passes (most of them) take depth key 0 without the switch.
    const u32 depthKey = pass.sortMethod == SORT_NONE ? 0u : SortedDepthKey(viewport, ref, pass.sortMethod, size);
    const u64 bucketKey = MakeBucketKey(pass.bucket, depthKey, pass.passIndex);
    if (size >= capacity) {
      renderEntries.size = size;
      PushEntry(renderEntries, RenderEntry{bucketKey, rend, pass.shaderRefKey, alphaFade, static_cast<u8>(vertLOD)});
      return;
    }
    // Written field by field where it lies: an entry built aside and copied
    // in whole would be read back in wider pieces than it was written, which
    // the store buffer cannot forward.
    RenderEntry& entry = pool[size++];
    entry.bucketKey = bucketKey;
    entry.rend = rend;
    entry.renderRefKey = pass.shaderRefKey;
    entry.alphaFade = alphaFade;
    entry.vertLOD = static_cast<u8>(vertLOD);
  }
  renderEntries.size = size;
}

}  // namespace

Space* Space::GetSpace(Util::NodeHeader* node) { return static_cast<ListNode*>(node)->owner; }

void MaterialDepotSpace::GetBatches(Viewport& viewport, Util::PoolArray<RenderEntry>& renderEntries,
                                    Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask,
                                    u32 flagClearMask) {
  GatherRenderables(spaceFilter, viewport, renderEntries, dynamics, scene, visibleMask, flagClearMask, nullptr);
}

void MaterialDepotSpace::GatherRenderables(u32 spaceFilter, Viewport& viewport,
                                           Util::PoolArray<RenderEntry>& renderEntries,
                                           Util::PoolArray<Renderable*>& dynamics, Scene& scene, u32 visibleMask,
                                           u32 flagClearMask, const Renderable* exclude) {
  int totalSize = 0;
  for (int k = 0; k < 4; ++k)
    if (scene.rendMasks[k] & visibleMask) totalSize += scene.rendCounts[k];
  if (totalSize == 0) return;

  const FrustumPlanes& frust = viewport.frust;
  const int fadeIndex = (visibleMask & 0x20000) ? 1 : (visibleMask & 0x40000) ? 2 : (visibleMask & 0x80000) ? 3 : 0;
  for (int k = 0; k < 4; ++k) {
    if (!(scene.rendMasks[k] & visibleMask)) continue;
    const int n = scene.rendCounts[k];
    for (int i = 0; i < n; ++i) {
      // The references lie in order; the renderables they name anywhere:
      // the fields gathering reads are fetched a few places ahead.
      if (i + kGatherAhead < n) {
        const char* ahead = reinterpret_cast<const char*>(scene.rendLists[k][i + kGatherAhead].rend);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
      }
      RenderableSceneRef& ref = scene.rendLists[k][i];
      if (!(ref.sceneRefFlags & spaceFilter) || !(ref.visibleRefFlags & visibleMask) || ref.rend == exclude) {
        ref.sceneRefFlags &= flagClearMask;
        continue;
      }
      const Renderable* rend = ref.rend;
      const bool lodBound = (ref.sceneRefFlags & SCENEREF_LOD_BOUND) != 0;
      const Math::Vector4& sphere = lodBound ? rend->lodBoundSphere : ref.boundSphere;
      const int lodIndex = lodBound ? rend->lodIndex : 0;
      const int lodMax = lodBound ? rend->lodMax : 0;
      float fade = 1.0f;
      int vertLOD = 0;
      const bool culled = viewport.isLodEnabled ? frust.CullLOD(sphere, ref.lodData, fade, vertLOD) : frust.Cull(sphere);
      if (culled) {
        ref.sceneRefFlags &= flagClearMask;
        continue;
      }
      if (vertLOD > lodMax) vertLOD = lodMax;
      if (lodMax > 0 && vertLOD != lodIndex) {
        ref.sceneRefFlags &= flagClearMask;
        continue;
      }
      const float alphaFade = (fade < 1.0f ? fade : 1.0f) * rend->hackViewportFade[fadeIndex];
      PushRefEntries(viewport, ref, alphaFade, vertLOD, renderEntries, dynamics, flagClearMask, true);
    }
  }
  if (MaterialDepot* depot = MaterialDepot::GetInstance()) depot->AddSpecialRefs(renderEntries);
}

void MaterialDepotSpace::GetRenderableSceneRefKey(Viewport& viewport, RenderableSceneRef& ref, float alphaFade,
                                                  int vertLOD, Util::PoolArray<RenderEntry>& renderEntries,
                                                  Util::PoolArray<Renderable*>& dynamics, Scene&, u32 flagClearMask,
                                                  bool refreshLights) {
  PushRefEntries(viewport, ref, alphaFade, vertLOD, renderEntries, dynamics, flagClearMask, refreshLights);
}

}  // namespace Graphics
