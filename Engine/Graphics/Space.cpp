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
#include <type_traits>

namespace Graphics {

namespace {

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

// The end of an entry list, held apart from the list while a loop appends
// to it: the loop's stores into entries and references could otherwise be
// taken to change the list's fields, which would be read again each time.
// The next slot is held as an address, which a loop can keep in a register
// without the index arithmetic.
struct EntryCursor {
  explicit EntryCursor(Util::PoolArray<RenderEntry>& list)
      : entries(list), pool(list.pool), at(list.pool + list.size), end(list.pool + list.Capacity()) {}
  int Size() const { return static_cast<int>(at - pool); }
  // Puts the size back in the list.
  void Sync() const { entries.size = Size(); }

  Util::PoolArray<RenderEntry>& entries;
  RenderEntry* const pool;
  RenderEntry* at;
  RenderEntry* const end;
};

// A reference's light refresh and queued build, when it asks for either;
// the reference's flags as they then stand.
__attribute__((noinline)) u32 RefreshAndBuild(Viewport& viewport, RenderableSceneRef& ref, u32 flags,
                                              Util::PoolArray<Renderable*>& dynamics, bool refreshLights) {
  Renderable* rend = ref.rend;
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
  return flags;
}

// The entries of one scene reference (GetRenderableSceneRefKey), written
// into the gathering loop itself.
__attribute__((always_inline)) inline void PushRefEntries(Viewport& viewport, RenderableSceneRef& ref,
                                                          float alphaFade, int vertLOD, EntryCursor& out,
                                                          Util::PoolArray<Renderable*>& dynamics, u32 flagClearMask,
                                                          bool refreshLights) {
  u32 flags = ref.sceneRefFlags;
  if (flags & (SCENEREF_LIGHT_PER_VIEWPORT | SCENEREF_NEEDS_BUILD)) {
    out.Sync();
    flags = RefreshAndBuild(viewport, ref, flags, dynamics, refreshLights);
  }
  ref.sceneRefFlags = flags & flagClearMask;

  Renderable* const rend = ref.rend;
  // One pass's entry; false when the list is full (the entry is then
  // dropped with a report).
  auto push = [&](const PassInfo& pass, float fade) __attribute__((always_inline)) {
    // Unsorted passes (most of them) take depth key 0 without the switch.
    const u32 depthKey = pass.sortMethod == SORT_NONE ? 0u : SortedDepthKey(viewport, ref, pass.sortMethod, out.Size());
    const u64 bucketKey = MakeBucketKey(pass.bucket, depthKey, pass.passIndex);
    if (out.at >= out.end) {
      out.Sync();
      PushEntry(out.entries, RenderEntry{bucketKey, rend, pass.shaderRefKey, fade, static_cast<u8>(vertLOD)});
      return false;
    }
    // Written field by field where it lies: an entry built aside and copied
    // in whole would be read back in wider pieces than it was written, which
    // the store buffer cannot forward.
    RenderEntry& entry = *out.at++;
    entry.bucketKey = bucketKey;
    entry.rend = rend;
    entry.renderRefKey = pass.shaderRefKey;
    entry.alphaFade = fade;
    entry.vertLOD = static_cast<u8>(vertLOD);
    return true;
  };
  // Most references, unfaded at level 0, draw the one pass the reference
  // names: the feature table is not read for it.
  if ((flags & SCENEREF_ONE_PASS) && vertLOD == 0 && alphaFade >= 1.0f) {
    push(ref.passes[ref.onePass], 1.0f);
    return;
  }

  const int featureSet = static_cast<int>((flags >> 16) & 3);
  int isAlpha = 1;
  if (alphaFade >= 1.0f) {
    alphaFade = 1.0f;
    isAlpha = (flags & SCENEREF_ALPHA) ? 1 : 0;
  }
  // A reference whose tables the depot has not built has nothing to draw.
  const EffectLodFeatureLookup* const lodFeat = ref.lodFeat;
  const PassInfo* const passes = ref.passes;
  if (!lodFeat || !passes) return;
  const EffectLodFeatureLookup::Entry& e = lodFeat->GetEntry(vertLOD, featureSet, isAlpha);
  const int skip = (e.hasDepthFirst && !e.requireDepthFirst) ? 1 : 0;
  const int end = e.offset + e.count;
  for (int p = e.offset + skip; p < end; ++p)
    if (!push(passes[p], alphaFade)) return;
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

  // The planes in registers and the list's end apart from it: the loop's
  // stores would otherwise make both be read again for every reference.
  const FrustumPlanes::SphereTest frust(viewport.frust);
  EntryCursor out(renderEntries);
  const int fadeIndex = (visibleMask & 0x20000) ? 1 : (visibleMask & 0x40000) ? 2 : (visibleMask & 0x80000) ? 3 : 0;
  // One reference that the filters take: culled and faded, then its
  // entries. Only a reference with a level-of-detail bound reads its
  // renderable for them; any other has level 0.
  auto visit = [&](RenderableSceneRef& ref, u32 flags, auto lodEnabled, auto lodBound) __attribute__((always_inline)) {
    const Math::Vector4* sphere = &ref.boundSphere;
    int lodIndex = 0, lodMax = 0;
    if constexpr (lodBound) {
      const Renderable* rend = ref.rend;
      sphere = &rend->lodBoundSphere;
      lodIndex = rend->lodIndex;
      lodMax = rend->lodMax;
    }
    float fade = 1.0f;
    int vertLOD = 0;
    bool culled;
    if constexpr (lodEnabled) culled = frust.CullLOD(*sphere, ref.lodData, fade, vertLOD);
    else culled = frust.Cull(*sphere);
    if (culled) {
      ref.sceneRefFlags = flags & flagClearMask;
      return;
    }
    if constexpr (lodBound) {
      if (vertLOD > lodMax) vertLOD = lodMax;
      if (lodMax > 0 && vertLOD != lodIndex) {
        ref.sceneRefFlags = flags & flagClearMask;
        return;
      }
    } else {
      vertLOD = 0;  // a level above the renderable's last is its last
    }
    float alphaFade = fade < 1.0f ? fade : 1.0f;
    // A fade of 1 would leave the value as it is.
    if (flags & SCENEREF_VIEWPORT_FADE) alphaFade *= ref.rend->hackViewportFade[fadeIndex];
    PushRefEntries(viewport, ref, alphaFade, vertLOD, out, dynamics, flagClearMask, true);
  };
  // The renderable itself is read only for a sorted pass (its material's
  // depth bias, its position) or a rare reference; it is not fetched ahead,
  // which for every reference costs more than those waits.
  auto gather = [&](auto lodEnabled) {
    for (int k = 0; k < 4; ++k) {
      if (!(scene.rendMasks[k] & visibleMask)) continue;
      RenderableSceneRef* const list = scene.rendLists[k];
      const int n = scene.rendCounts[k];
      for (int i = 0; i < n; ++i) {
        RenderableSceneRef& ref = list[i];
        const u32 flags = ref.sceneRefFlags;
        if (!(flags & spaceFilter) || !(ref.visibleRefFlags & visibleMask) || ref.rend == exclude) {
          ref.sceneRefFlags = flags & flagClearMask;
          continue;
        }
        if (flags & SCENEREF_LOD_BOUND) [[unlikely]]
          visit(ref, flags, lodEnabled, std::true_type{});
        else
          visit(ref, flags, lodEnabled, std::false_type{});
      }
    }
  };
  if (viewport.isLodEnabled)
    gather(std::true_type{});
  else
    gather(std::false_type{});
  out.Sync();
  if (MaterialDepot* depot = MaterialDepot::GetInstance()) depot->AddSpecialRefs(renderEntries);
}

void MaterialDepotSpace::GetRenderableSceneRefKey(Viewport& viewport, RenderableSceneRef& ref, float alphaFade,
                                                  int vertLOD, Util::PoolArray<RenderEntry>& renderEntries,
                                                  Util::PoolArray<Renderable*>& dynamics, Scene&, u32 flagClearMask,
                                                  bool refreshLights) {
  EntryCursor out(renderEntries);
  PushRefEntries(viewport, ref, alphaFade, vertLOD, out, dynamics, flagClearMask, refreshLights);
  out.Sync();
}

}  // namespace Graphics
