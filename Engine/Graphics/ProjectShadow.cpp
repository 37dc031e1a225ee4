#include "Engine/Graphics/ProjectShadow.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Graphics {

int ProjectShadowView::tileCount = 0;
int ProjectShadowView::g_shadowBucketUsed = 0;
int ProjectShadowView::g_numShadowBuckets = 0;
int ProjectShadowView::g_largeShadowCasterCount = 0;

void ProjectShadowData::Init() {
  projectShadowCache = kNoCache;
  shadowCastDepth = 10.0f;
  shadowCastStartDepth = 1.0f;
  shadowBlurRadius = 2.0f;
  shadowColor = Math::Vector4(0, 0, 0, 1);
  shadowVec = Math::Vector(0, -1, 0);
  shadowMinBlur = shadowMaxBlur = 256;
  shadowHeightRange = shadowHeightScale = 0.0f;
}

void ProjectShadowView::TileBuckets(Bucket* buckets, int n, int size, int first, int count) {
  const int total = count > 0 ? count : 3 * n * n;
  for (int k = 0; k < total; ++k) {
    const int tile = first + k / 3, channel = k % 3;
    const int i = tile / n, j = tile % n;
    Bucket& b = buckets[k];
    b.fbMask = 1u << channel;
    b.component = Math::Vector4(channel == 0, channel == 1, channel == 2, 0);
    const float fs = static_cast<float>(size), fn = static_cast<float>(n);
    b.renderRect[0] = static_cast<int>(std::ceil(j * fs / fn));
    b.renderRect[1] = static_cast<int>(std::ceil(i * fs / fn));
    b.renderRect[2] = static_cast<int>(std::floor((j + 1) * fs / fn));
    b.renderRect[3] = static_cast<int>(std::floor((i + 1) * fs / fn));
    b.castRange = Math::Vector4(0.5f - b.renderRect[0] / fs, 0.5f - b.renderRect[1] / fs, 0.5f - b.renderRect[2] / fs,
                                0.5f - b.renderRect[3] / fs);
    b.receiveRangeBase = b.receiveRange = Math::Vector4(0, 0, 1, 1);
  }
  tileCount = n;
}

void ProjectShadowView::Create(Scene* scene, int size, Bucket* buckets, int count) {
  parentScene = scene;
  renderTargetSize = size;
  bucketList = buckets;
  bucketCount = std::min(count, kCaches);
  if (bucketCount > 0) {
    const Math::Vector4& last = buckets[bucketCount - 1].castRange;
    const Math::Vector4& first = buckets[0].castRange;
    minBucketPixels = static_cast<float>(size) * std::fabs(last.z - last.x);
    maxBucketPixels = static_cast<float>(size) * std::fabs(first.z - first.x);
  }
  bucketUsed = cacheCount = 0;
  simpleCacheList = nullptr;
  mySimpleShadows = SimpleShadow();
  for (ShadowCache& c : caches) c = ShadowCache();
}

void ProjectShadowView::ListSimple(Renderable* rend) {
  ShadowSimpleCache* c = rend->simpleShadowCachePtr;
  if (!c || c->frameListNext != ShadowSimpleCache::kNotListed()) return;
  c->frameListNext = simpleCacheList;
  c->firstRenderable = rend;
  simpleCacheList = c;
}

void ProjectShadowView::PlaceBucket(Bucket& b, const CasterRecord* recs, int count, u32 firstIndex) {
  const Scene* s = parentScene;
  b.casterBound = BroadBound{Math::Vector(1e38f, 1e38f, 1e38f), Math::Vector(-1e38f, -1e38f, -1e38f)};
  b.tempCasterIndex = firstIndex;
  b.tempRendIndex = static_cast<u32>(recs[0].rendIndex);
  b.tempCasterCount = 0;
  b.nextCaster = nullptr;
  for (int k = 0; k < count; ++k) {
    const CasterRecord& r = recs[k];
    Renderable* rend = s->rendLists[1][r.rendIndex].rend;
    const ProjectShadowData& d = *r.data;
    b.shadowCastDepth = d.shadowCastDepth;
    b.shadowCastStartDepth = d.shadowCastStartDepth;
    b.shadowBlurDepth = d.shadowCastBlurDepth;
    b.shadowHeightRange = d.shadowHeightRange;
    b.shadowHeightScale = d.shadowHeightScale;
    const BroadBound& w = rend->worldBound;
    b.casterBound.lower = Math::Vector(std::min(b.casterBound.lower.x, w.lower.x), std::min(b.casterBound.lower.y, w.lower.y),
                                       std::min(b.casterBound.lower.z, w.lower.z));
    b.casterBound.upper = Math::Vector(std::max(b.casterBound.upper.x, w.upper.x), std::max(b.casterBound.upper.y, w.upper.y),
                                       std::max(b.casterBound.upper.z, w.upper.z));
    // The renderable's chain of buckets, by channel, without repeats.
    Bucket** link = reinterpret_cast<Bucket**>(&rend->projectShadowCast);
    while (*link && (*link)->fbMask < b.fbMask && *link != &b) link = &(*link)->nextCaster;
    if (*link != &b) {
      b.nextCaster = *link;
      *link = &b;
    }
    ++b.tempCasterCount;
    const float a = rend->HasColorMultiplier() && rend->paramData
                        ? rend->paramData->Get<Math::Vector4>(rend->colorMulHandle).w
                        : 1.0f;
    const float alpha = a + (1.0f - a) * rend->projectShadowFade;
    b.receiveColor = Math::Vector4(d.shadowColor.x - 1.0f, d.shadowColor.y - 1.0f, d.shadowColor.z - 1.0f,
                                   d.shadowColor.w * alpha);
    b.casterFlags = rend->projectShadowFlags;
    b.blurRadius = d.shadowBlurRadius;
    b.minPixels = d.shadowMinBlur;
    b.maxPixels = d.shadowMaxBlur;
    b.basisAt = d.shadowVec;
    b.shadowDirectionType = d.shadowDirectionType;
    b.shadowDynamicLit = d.shadowDynamicLit;
    b.shadowMaxPitchSin = d.shadowMaxPitchSin;
    b.lightKit = rend->lightState.kit;
    b.priority = d.shadowPriority;
  }
}

void ProjectShadowView::GatherCasters(Viewport* const* viewports, int viewportCount) {
  mySimpleShadows.ClearDrawQueue();
  bucketUsed = cacheCount = 0;
  simpleCacheList = nullptr;
  Scene* s = parentScene;
  if (!s || s->rendCounts[1] == 0 || !s->rendLists[1]) return;
  u32 anyMask = 0;
  for (int v = 0; v < viewportCount; ++v)
    if (viewports[v]->GetRendering(nullptr)) anyMask |= viewports[v]->visibleMask;

  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  int room = 0;
  for (int i = 0; i < s->rendCounts[1]; ++i)
    if (const Renderable* r = s->rendLists[1][i].rend) room += std::max<int>(r->projectShadowCount, 0);
  auto* recs = static_cast<CasterRecord*>(
      Memory::PushThreadStackAligned(static_cast<int>(sizeof(CasterRecord)) * std::max(room, 1), 16));
  int n = 0;
  for (int i = 0; recs && i < s->rendCounts[1]; ++i) {
    const RenderableSceneRef& ref = s->rendLists[1][i];
    Renderable* rend = ref.rend;
    if (!rend || !(ref.visibleRefFlags & Viewport::VISIBILITY_MASK_SHADOW) || !(ref.visibleRefFlags & anyMask)) continue;
    // Seen fully faded in by at least one viewport: the nearest camera.
    float minDist = 1e38f;
    bool counted = false;
    for (int v = 0; v < viewportCount; ++v) {
      const Viewport* vp = viewports[v];
      if (!vp->GetRendering(nullptr) || !(ref.visibleRefFlags & vp->visibleMask)) continue;
      const Math::Vector cam = vp->GetCameraMatrix().GetPos();
      const float dx = ref.boundSphere.x - cam.x, dy = ref.boundSphere.y - cam.y, dz = ref.boundSphere.z - cam.z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      const float t = vp->isLodEnabled ? ref.lodData.invFadeDelta * (d2 - ref.lodData.offDistSqr) : 1.0f;
      if (t < 1.0f) continue;
      counted = true;
      minDist = std::min(minDist, d2);
    }
    if (!counted || !(rend->projectShadowFlags & SHADOW_CAST_MASK) || !rend->projectShadowList) continue;
    if (rend->projectShadowFlags & SHADOW_USE_SIMPLE) {
      ListSimple(rend);
      continue;
    }
    for (int k = 0; k < rend->projectShadowCount && n < room; ++k) {
      ProjectShadowData& d = rend->projectShadowList[k];
      recs[n++] = CasterRecord{minDist, (rend->projectShadowFlags & SHADOW_LARGE_CASTER) != 0,
                               (rend->projectShadowFlags & SHADOW_SIMPLE_IF_NEEDED) != 0, static_cast<u8>(k), i,
                               d.projectShadowCache, &d, d.shadowPriority};
      d.projectShadowCache = ProjectShadowData::kNoCache;
    }
    rend->projectShadowCast = nullptr;
  }
  if (n == 0) return;

  // Renderables sharing a shadow sort together, at the nearest of them.
  for (ShadowCache& c : caches) c.inUse = false;
  for (int k = 0; k < n; ++k) recs[k].data->projectShadowCache = 0x7F800000u;  // +inf as bits
  for (int k = 0; k < n; ++k) {
    u32& bits = recs[k].data->projectShadowCache;
    float cur;
    std::memcpy(&cur, &bits, 4);
    if (recs[k].distanceSqr < cur) std::memcpy(&bits, &recs[k].distanceSqr, 4);
  }
  for (int k = 0; k < n; ++k) std::memcpy(&recs[k].distanceSqr, &recs[k].data->projectShadowCache, 4);
  for (int k = 0; k < n; ++k) recs[k].data->projectShadowCache = ProjectShadowData::kNoCache;
  auto byDistance = [](const void* pa, const void* pb) {
    const auto& a = *static_cast<const CasterRecord*>(pa);
    const auto& b = *static_cast<const CasterRecord*>(pb);
    if (a.largeCaster != b.largeCaster) return a.largeCaster ? -1 : 1;
    if (a.distanceSqr != b.distanceSqr) return a.distanceSqr < b.distanceSqr ? -1 : 1;
    return a.data < b.data ? -1 : a.data > b.data;
  };
  Util::QuickSort(recs, n, sizeof(CasterRecord), byDistance);

  // The nearest shadows take the buckets; later casters may fall back to
  // simple shadows.
  int placedRecs = 0, placed = 0, distinct = 0, large = 0;
  const ProjectShadowData* prev = nullptr;
  bool current = false;
  for (int k = 0; k < n; ++k) {
    const CasterRecord r = recs[k];
    if (r.data != prev) {
      ++distinct;
      if (r.largeCaster) ++large;
      current = placed < bucketCount;
      if (current) ++placed;
      prev = r.data;
    }
    if (current) {
      recs[placedRecs++] = r;
      continue;
    }
    if (!r.simpleIfNeeded) continue;
    Renderable* rend = s->rendLists[1][r.rendIndex].rend;
    ListSimple(rend);
    if (r.cacheIdx < kCaches && caches[r.cacheIdx].projectShadowCachePtr == &r.data->projectShadowCache &&
        rend->simpleShadowCachePtr)
      rend->simpleShadowCachePtr->collPriority += 25;
  }
  g_shadowBucketUsed = distinct;
  g_numShadowBuckets = bucketCount;
  g_largeShadowCasterCount = large;

  auto byPriority = [](const void* pa, const void* pb) {
    const auto& a = *static_cast<const CasterRecord*>(pa);
    const auto& b = *static_cast<const CasterRecord*>(pb);
    if (a.largeCaster != b.largeCaster) return a.largeCaster ? -1 : 1;
    if (a.priority != b.priority) return a.priority > b.priority ? -1 : 1;
    if (a.distanceSqr != b.distanceSqr) return a.distanceSqr < b.distanceSqr ? -1 : 1;
    return a.data < b.data ? -1 : a.data > b.data;
  };
  Util::QuickSort(recs, placedRecs, sizeof(CasterRecord), byPriority);

  // Each placed shadow takes the next bucket; its cache is kept when still
  // its own, else the first free one is handed out.
  int bucket = 0;
  for (int k = 0; k < placedRecs;) {
    int end = k + 1;
    while (end < placedRecs && recs[end].data == recs[k].data) ++end;
    Bucket& b = bucketList[bucket];
    PlaceBucket(b, recs + k, end - k, static_cast<u32>(k));
    const u32 last = recs[k].cacheIdx;
    b.cacheIndex = ProjectShadowData::kNoCache;
    if (last < kCaches && !caches[last].inUse && caches[last].projectShadowCachePtr == &recs[k].data->projectShadowCache)
      b.cacheIndex = last;
    recs[k].data->projectShadowCache = ProjectShadowData::kNoCache;
    if (b.cacheIndex != ProjectShadowData::kNoCache) {
      caches[b.cacheIndex].inUse = true;
      caches[b.cacheIndex].bucketIndex = static_cast<u16>(bucket);
    }
    ++bucket;
    k = end;
  }
  for (int i = 0; i < bucket; ++i) {
    Bucket& b = bucketList[i];
    if (b.cacheIndex == ProjectShadowData::kNoCache) {
      for (u32 c = 0; c < kCaches; ++c)
        if (!caches[c].inUse) {
          b.cacheIndex = c;
          ShadowCache& sc = caches[c];
          sc = ShadowCache();
          sc.inUse = true;
          sc.bucketIndex = static_cast<u16>(i);
          sc.dirtyPriority = kMustRecollide;
          break;
        }
    }
    const CasterRecord& first = recs[b.tempCasterIndex];
    ShadowCache& sc = caches[b.cacheIndex];
    sc.projectShadowCachePtr = &first.data->projectShadowCache;
    first.data->projectShadowCache = b.cacheIndex;
    const Renderable* rend = s->rendLists[1][first.rendIndex].rend;
    sc.parentInst = rend->parentInstance;
    sc.skinned = (s->rendLists[1][first.rendIndex].sceneRefFlags & SCENEREF_NEEDS_BUILD) != 0;
    if (rend->lightState.lightMask & 0x2) sc.dirtyPriority = kMustRecollide;
  }
  bucketUsed = cacheCount = static_cast<u32>(bucket);

  // The urgent caches and the next most urgent few collide this frame; the
  // rest age and keep their triangles.
  int listed = 0;
  for (int i = 0; i < bucket; ++i) cacheList[listed++] = &caches[bucketList[i].cacheIndex];
  std::stable_sort(cacheList, cacheList + listed,
                   [](const ShadowCache* a, const ShadowCache* b) { return a->dirtyPriority > b->dirtyPriority; });
  int keep = 0, extra = 0;
  for (int i = 0; i < listed; ++i) {
    ShadowCache* c = cacheList[i];
    if (c->dirtyPriority >= kMustRecollide || extra++ < g_shadowCachesPerFrame) {
      cacheList[keep++] = c;
    } else {
      ++c->dirtyPriority;
    }
  }
  cacheCount = static_cast<u32>(keep);
}

void ProjectShadowView::FlushQueueSimple(u32 anyVisibleMask) {
  for (ShadowSimpleCache* c = simpleCacheList; c && c != ShadowSimpleCache::kNotListed();) {
    ShadowSimpleCache* next = c->frameListNext;
    if (c->firstRenderable) mySimpleShadows.UpdateSimpleShadow(c->firstRenderable, parentScene, anyVisibleMask);
    c->frameListNext = ShadowSimpleCache::kNotListed();
    c = next;
  }
  simpleCacheList = nullptr;
}

void ProjectShadowView::DrawReceivers(const Viewport* viewport) { mySimpleShadows.Draw(viewport, nullptr); }

}  // namespace Graphics
