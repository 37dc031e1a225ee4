/*
 * Turns the frame's shadow casters into projected shadows and finds what they fall on.
 * GatherCasters gives the nearest shadows a bucket (a tile and colour channel of the shadow
 * target) and a cache, and may send others to simple shadows. For the caches picked to recollide,
 * PreProcessCaches empties them, CacheCollide adds receivers and triangles one renderable at a
 * time, and PostProcessCaches links and measures the result, so the calls must come in that order.
 * Caches carry over between frames, while buckets are filled afresh from the caster records.
 */
#include "Engine/Graphics/ProjectShadow.h"

#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Graphics {

namespace {
InstanceModelFunction instanceModel = nullptr;
ShadowGameCounters gameCounters;
void Store(u32* field, int value) {
  if (field) *field = static_cast<u32>(value);
}
}  // namespace

// Keeps a copy of the struct, but its fields are pointers that GatherCasters writes through, so
// what they point at must outlive the registration.
void SetShadowGameCounters(const ShadowGameCounters& counters) { gameCounters = counters; }
const ShadowGameCounters& GetShadowGameCounters() { return gameCounters; }

void SetInstanceModelFunction(InstanceModelFunction f) { instanceModel = f; }
// Gives null for a null instance or while no function is registered; UnderLargeCaster then answers
// false.
const Model* InstanceModel(const World::ModelInstanceArticle* instance) {
  return instance && instanceModel ? instanceModel(instance) : nullptr;
}

// Shared by every view: the last TileBuckets call sets the grid from which SetVolume derives a
// tile's pixel size.
int ProjectShadowView::tileCount = 0;
int ProjectShadowView::g_shadowBucketUsed = 0;
int ProjectShadowView::g_numShadowBuckets = 0;
int ProjectShadowView::g_largeShadowCasterCount = 0;

// The defaults cast straight down, reaching 10 units past the caster. As shadowMinBlur equals
// shadowMaxBlur, the blend in PostProcessCaches yields 256 pixels at any height, before the cap at
// the tile's size.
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

// Lays buckets over an n x n grid, three to a tile, one per colour channel, so three shadows share
// the same pixels. With n = 2 and first = 0, bucket 5 is tile 1 (row 0, column 1), channel 2, mask
// 4. A count of 0 or less stands for 3 * n * n.
void ProjectShadowView::TileBuckets(Bucket* buckets, int n, int size, int first, int count) {
  const int total = count > 0 ? count : 3 * n * n;
  for (int k = 0; k < total; ++k) {
    const int tile = first + k / 3, channel = k % 3;
    const int i = tile / n, j = tile % n;
    Bucket& b = buckets[k];
    b.fbMask = 1u << channel;
    b.component = Math::Vector4(channel == 0, channel == 1, channel == 2, 0);
    const float fs = static_cast<float>(size), fn = static_cast<float>(n);
    // Left and top round up, right and bottom round down, so neighbouring tiles share no pixels.
    // For size 256 and n = 3 the first column ends at 85 and the second starts at 86.
    b.renderRect[0] = static_cast<int>(std::ceil(j * fs / fn));
    b.renderRect[1] = static_cast<int>(std::ceil(i * fs / fn));
    b.renderRect[2] = static_cast<int>(std::floor((j + 1) * fs / fn));
    b.renderRect[3] = static_cast<int>(std::floor((i + 1) * fs / fn));
    // The edges as offsets from the target's centre, in fractions of its size: pixels 128 to 256
    // of 256 give 0 and -0.5. Create recovers the tile's width from the difference, 0.5 * 256 =
    // 128.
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
  // No more buckets than caches, which is why GatherCasters can count on a free cache for each
  // bucket it fills.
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
  for (ShadowCache& c : caches) c.Reset();
  hackRenderOrder = eProjectedShadowViewRenderOrder;
  View::Create();
  mySpace.parent = this;
  mySpace.scene = scene;
  mySpace.spaceFilter = 2;
  mySpace.target = &myRenderTarget;
  myViewport.Create(nullptr);
  // The cast matrix takes a shadow volume to depths 0 to 1 in front of the
  // view; its caster stands at the volume's lit end and reaches past depth
  // 0. The projection keeps -1 to 1, so no part of a caster is clipped.
  myViewport.SetOrthoProjection(1.0f, 1.0f, -1.0f, 1.0f);
  myViewport.SetDepthRange(0.0f, 1.0f);
  myViewport.SetRelativeCorner(0.0f, 0.0f, 1.0f, 1.0f);
  myViewport.SetCameraMatrix(Math::_matIdentity);
  AddSpace(&mySpace);
  AddViewport(&myViewport);
}

// Puts the renderable's simple cache at the head of this frame's list, once. A null frameListNext
// is a valid end of the list, so kNotListed, not null, marks a cache that may be added. When
// renderables share a cache, the first one listed stands for it.
void ProjectShadowView::ListSimple(Renderable* rend) {
  ShadowSimpleCache* c = rend->simpleShadowCachePtr;
  if (!c || c->frameListNext != ShadowSimpleCache::kNotListed()) return;
  c->frameListNext = simpleCacheList;
  c->firstRenderable = rend;
  simpleCacheList = c;
}

// Fills a bucket from the records of one shadow, which lie side by side and share one
// ProjectShadowData; count must be at least 1. The caster bound grows over all the renderables,
// while values read from a renderable itself, such as alpha, flags and light kit, end up being
// those of the last record.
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
    // The walk stops at the bucket itself or at the place that keeps the masks ascending.
    // Inserting a bucket that is already there would link it to itself.
    if (*link != &b) {
      b.nextCaster = *link;
      *link = &b;
    }
    ++b.tempCasterCount;
    const float a = rend->HasColorMultiplier() && rend->paramData
                        ? rend->paramData->Get<Math::Vector4>(rend->colorMulHandle).w
                        : 1.0f;
    // projectShadowFade lifts the alpha towards 1: an alpha of 0.4 stays 0.4 at fade 0, becomes
    // 0.7 at fade 0.5 and 1 at fade 1.
    const float alpha = a + (1.0f - a) * rend->projectShadowFade;
    // Stored minus 1, so that scaling by alpha and adding 1 gives a colour multiplier: black at
    // alpha 0.6 is -1 * 0.6 + 1 = 0.4, as CacheCollide works it out for large casters.
    b.receiveColor = Math::Vector4(d.shadowColor.x - 1.0f, d.shadowColor.y - 1.0f, d.shadowColor.z - 1.0f,
                                   d.shadowColor.w * alpha);
    b.casterFlags = rend->projectShadowFlags;
    b.blurRadius = d.shadowBlurRadius;
    b.minPixels = d.shadowMinBlur;
    b.maxPixels = d.shadowMaxBlur;
    // Holds shadowVec as given until SetVolume replaces it with the unit light direction. For
    // direction type 5 it is a position until then, so SetVolume may run just once per
    // PlaceBucket.
    b.basisAt = d.shadowVec;
    b.shadowDirectionType = d.shadowDirectionType;
    b.shadowDynamicLit = d.shadowDynamicLit;
    b.shadowMaxPitchSin = d.shadowMaxPitchSin;
    b.lightKit = rend->lightState.kit;
    b.priority = d.shadowPriority;
  }
}

// Rebuilds the frame's buckets in stages: collect a record per caster shadow, bring together the
// records that share a shadow, keep the nearest shadows, order those by priority, assign caches,
// and choose which caches recollide.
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
  // An upper limit on the records, counted before any filtering, because the block pushed below
  // has a fixed size.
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
      // The fade is a ramp over squared distance. With invFadeDelta -0.01 and offDistSqr 900, a
      // squared distance of 800 gives 1 and counts, while 850 gives 0.5 and is skipped.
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
      // The index moves into the record, which frees the field for use as scratch space below. A
      // later renderable with the same shadow therefore records kNoCache, and the next two passes
      // repair that.
      d.projectShadowCache = ProjectShadowData::kNoCache;
    }
    // PlaceBucket rebuilds this chain, so last frame's head is dropped first.
    rend->projectShadowCast = nullptr;
  }
  if (n == 0) return;

  // Renderables sharing a shadow share the cache it had last frame: the
  // first of them gathered took the index, and any of them may sort first.
  for (int k = 0; k < n; ++k)
    if (recs[k].cacheIdx != ProjectShadowData::kNoCache) recs[k].data->projectShadowCache = recs[k].cacheIdx;
  for (int k = 0; k < n; ++k) recs[k].cacheIdx = recs[k].data->projectShadowCache;

  // Renderables sharing a shadow sort together, at the nearest of them.
  for (ShadowCache& c : caches) c.inUse = false;
  // The field now serves as the shadow's running minimum: it starts at infinity, drops to the
  // least squared distance among its records, is copied back into them and then returns to
  // kNoCache. Two renderables at 9 and 25 sharing a shadow both end up with 9.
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
    // The pointer breaks ties between equally distant shadows and so keeps the records of one
    // shadow together. The loop below detects a new shadow by a change of data, so a split run
    // would count twice.
    return a.data < b.data ? -1 : a.data > b.data;
  };
  Util::QuickSort(recs, n, sizeof(CasterRecord), byDistance);

  // The nearest shadows take the buckets; later casters may fall back to
  // simple shadows.
  int placedRecs = 0, placed = 0, distinct = 0, large = 0;
  const ProjectShadowData* prev = nullptr;
  bool current = false;
  for (int k = 0; k < n; ++k) {
    // A copy, because kept records are packed to the front of the same array. placedRecs never
    // passes k, so no unread record is overwritten.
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
    // The cache still bears this shadow's address, so the caster is losing a projected shadow it
    // held; its simple cache moves up in priority.
    if (r.cacheIdx < kCaches && caches[r.cacheIdx].projectShadowCachePtr == &r.data->projectShadowCache &&
        rend->simpleShadowCachePtr)
      rend->simpleShadowCachePtr->collPriority += 25;
  }
  // Counts the shadows wanted, not those placed: 14 shadows with 12 buckets report 14 and 12.
  g_shadowBucketUsed = distinct;
  g_numShadowBuckets = bucketCount;
  g_largeShadowCasterCount = large;
  Store(gameCounters.shadowBucketUsed, distinct);
  Store(gameCounters.numShadowBuckets, bucketCount);
  Store(gameCounters.largeShadowCasterCount, large);

  auto byPriority = [](const void* pa, const void* pb) {
    const auto& a = *static_cast<const CasterRecord*>(pa);
    const auto& b = *static_cast<const CasterRecord*>(pb);
    if (a.largeCaster != b.largeCaster) return a.largeCaster ? -1 : 1;
    if (a.priority != b.priority) return a.priority > b.priority ? -1 : 1;
    if (a.distanceSqr != b.distanceSqr) return a.distanceSqr < b.distanceSqr ? -1 : 1;
    return a.data < b.data ? -1 : a.data > b.data;
  };
  // Distance chose which shadows get a bucket; this order decides which bucket. Large casters and
  // high priorities take the front of the list, the end from which Create reads maxBucketPixels.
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
    // The index alone proves nothing, as the cache may have passed to another shadow. Ownership is
    // the address of the shadow's projectShadowCache field, kept in the cache, and inUse stops a
    // second claim.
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
  // A second pass, so that shadows still owning a cache have claimed it before free ones are
  // handed out. In a single pass a new shadow could take a cache that a later bucket was about to
  // keep.
  for (int i = 0; i < bucket; ++i) {
    Bucket& b = bucketList[i];
    if (b.cacheIndex == ProjectShadowData::kNoCache) {
      for (u32 c = 0; c < kCaches; ++c)
        if (!caches[c].inUse) {
          b.cacheIndex = c;
          ShadowCache& sc = caches[c];
          sc.Reset();
          sc.inUse = true;
          sc.bucketIndex = static_cast<u16>(i);
          sc.dirtyPriority = kMustRecollide;
          break;
        }
    }
    const CasterRecord& first = recs[b.tempCasterIndex];
    ShadowCache& sc = caches[b.cacheIndex];
    // Both halves of the claim that the next gathering checks: the cache holds the field's
    // address, and the field holds the cache's index.
    sc.projectShadowCachePtr = &first.data->projectShadowCache;
    first.data->projectShadowCache = b.cacheIndex;
    const Renderable* rend = s->rendLists[1][first.rendIndex].rend;
    sc.parentInst = rend->parentInstance;
    sc.skinned = (s->rendLists[1][first.rendIndex].sceneRefFlags & SCENEREF_NEEDS_BUILD) != 0;
    if (rend->lightState.lightMask & 0x2) sc.dirtyPriority = kMustRecollide;
  }
  bucketUsed = cacheCount = static_cast<u32>(bucket);
  for (int i = 0; i < bucket; ++i) {
    ShadowCache& c = caches[bucketList[i].cacheIndex];
    // SetVolume comes first because it sets the rasterSize used as the cap below. These matrices
    // assume maxPixels; PostProcessCaches computes them again from the distance to the receiver.
    SetVolume(bucketList[i], c);
    ComputeMatrices(bucketList[i], c, std::min(static_cast<float>(bucketList[i].maxPixels), c.rasterSize),
                    renderTargetSize);
  }

  // The urgent caches and the next most urgent few collide this frame; the
  // rest age and keep their triangles.
  int listed = 0;
  for (int i = 0; i < bucket; ++i) cacheList[listed++] = &caches[bucketList[i].cacheIndex];
  std::stable_sort(cacheList, cacheList + listed,
                   [](const ShadowCache* a, const ShadowCache* b) { return a->dirtyPriority > b->dirtyPriority; });
  int keep = 0, extra = 0;
  for (int i = 0; i < listed; ++i) {
    ShadowCache* c = cacheList[i];
    // Urgent caches pass the first test and use none of the budget. With a budget of 1 and
    // priorities kMustRecollide, 5 and 3, the first two are kept and the third ages to 4, so a
    // waiting cache works its way up.
    if (c->dirtyPriority >= kMustRecollide || extra++ < g_shadowCachesPerFrame) {
      cacheList[keep++] = c;
    } else {
      ++c->dirtyPriority;
    }
  }
  cacheCount = static_cast<u32>(keep);
}

// Updates one simple shadow per listed cache and empties the list. The next pointer is read first,
// because setting frameListNext to kNotListed, which lets ListSimple add the cache again, destroys
// the link.
void ProjectShadowView::FlushQueueSimple(u32 anyVisibleMask) {
  for (ShadowSimpleCache* c = simpleCacheList; c && c != ShadowSimpleCache::kNotListed();) {
    ShadowSimpleCache* next = c->frameListNext;
    if (c->firstRenderable) mySimpleShadows.UpdateSimpleShadow(c->firstRenderable, parentScene, anyVisibleMask);
    c->frameListNext = ShadowSimpleCache::kNotListed();
    c = next;
  }
  simpleCacheList = nullptr;
}


// --- Shadow volumes and receivers ---------------------------------------------------------

namespace {

Math::Vector Cross(const Math::Vector& a, const Math::Vector& b) {
  return Math::Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Dot(const Math::Vector& a, const Math::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Math::Vector Unit(const Math::Vector& v, const Math::Vector& fallback) {
  const float l = std::sqrt(Dot(v, v));
  return l < 1e-6f ? fallback : Math::Vector(v.x / l, v.y / l, v.z / l);
}

void Grow(BroadBound& b, const Math::Vector& p) {
  b.lower = Math::Vector(std::min(b.lower.x, p.x), std::min(b.lower.y, p.y), std::min(b.lower.z, p.z));
  b.upper = Math::Vector(std::max(b.upper.x, p.x), std::max(b.upper.y, p.y), std::max(b.upper.z, p.z));
}
// An inside-out box, so the first Grow sets both corners.
BroadBound Empty() { return BroadBound{Math::Vector(1e38f, 1e38f, 1e38f), Math::Vector(-1e38f, -1e38f, -1e38f)}; }

// Separating-axis test of a triangle (relative to the box centre) against a
// box of half sizes h on the coordinate axes.
bool TriangleMeetsBox(const Math::Vector v[3], const Math::Vector& h) {
  const float hh[3] = {h.x, h.y, h.z};
  auto comp = [](const Math::Vector& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; };
  // Thirteen axes are tried: the box's three here, then the triangle's normal, then nine crosses
  // of box axes and edges. A single separating axis proves a miss.
  for (int i = 0; i < 3; ++i) {
    const float lo = std::min({comp(v[0], i), comp(v[1], i), comp(v[2], i)});
    const float hi = std::max({comp(v[0], i), comp(v[1], i), comp(v[2], i)});
    if (lo > hh[i] || hi < -hh[i]) return false;
  }
  auto separates = [&](const Math::Vector& axis) {
    const float p0 = Dot(v[0], axis), p1 = Dot(v[1], axis), p2 = Dot(v[2], axis);
    const float r = hh[0] * std::fabs(axis.x) + hh[1] * std::fabs(axis.y) + hh[2] * std::fabs(axis.z);
    // The tests are strict, so touching counts as meeting. An edge parallel to a box axis gives a
    // zero cross product, for which 0 > 0 fails and nothing is separated.
    return std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r;
  };
  const Math::Vector e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
  if (separates(Cross(e[0], e[1]))) return false;
  const Math::Vector axes[3] = {Math::Vector(1, 0, 0), Math::Vector(0, 1, 0), Math::Vector(0, 0, 1)};
  for (const Math::Vector& a : axes)
    for (const Math::Vector& ed : e)
      if (separates(Cross(a, ed))) return false;
  return true;
}

}  // namespace

// Reads basisAt as PlaceBucket left it, so it must run before SetVolume overwrites that field. The
// result can have any length; SetVolume normalises it.
Math::Vector ProjectShadowView::LightDirection(const Bucket& b) const {
  switch (b.shadowDirectionType) {
    case 1:
      return Math::Vector(0, -1, 0);
    case 2:
      return parentScene ? parentScene->defaultShadowDir : Math::Vector(0, -1, 0);
    case 3:
      return b.lightKit ? Math::Vector(-b.lightKit->specDir.x, -b.lightKit->specDir.y, -b.lightKit->specDir.z)
                        : b.basisAt;
    case 5: {
      // Here basisAt is a position, and the shadow points from it through the middle of the
      // casters: from (0, 10, 0) to casters centred on the origin it falls straight down.
      const BroadBound& c = b.casterBound;
      const Math::Vector centre((c.lower.x + c.upper.x) * 0.5f, (c.lower.y + c.upper.y) * 0.5f,
                                (c.lower.z + c.upper.z) * 0.5f);
      return Unit(centre - b.basisAt, Math::Vector(0, -1, 0));
    }
    default:
      return b.basisAt;
  }
}

// Adds to the direction a unit vector away from each eligible light, weighted by nearness, so the
// shadow swings to the side opposite the light. Distances are measured from the centre of the
// caster bound, which must be complete by now.
Math::Vector ProjectShadowView::BendTowardsLights(const Bucket& b, const Math::Vector& at) const {
  if (!b.shadowDynamicLit || !parentScene) return at;
  const BroadBound& cb = b.casterBound;
  const Math::Vector centre((cb.lower.x + cb.upper.x) * 0.5f, (cb.lower.y + cb.upper.y) * 0.5f,
                            (cb.lower.z + cb.upper.z) * 0.5f);
  Math::Vector dir = at;
  for (const LightPointSpot* l : parentScene->lightsPointSpot) {
    if (!l || !(l->flags.lightMask & 0x8000)) continue;
    const Math::Vector4& p = l->data.posInvRadius;
    const Math::Vector away = centre - Math::Vector(p.x, p.y, p.z);
    const float d = std::sqrt(Dot(away, away));
    // p.w is the inverse radius: 2.5 units from a light of radius 10 the weight is 1 - 2.5 * 0.1 =
    // 0.75, and from 10 units on the light drops out.
    const float weight = 1.0f - d * p.w;  // linear falloff to the light's radius
    if (d < 1e-6f || weight <= 0.0f) continue;
    dir = dir + away * (weight / d);
  }
  dir = Unit(dir, at);
  const float maxSin = std::clamp(b.shadowMaxPitchSin, 0.0f, 1.0f);
  const float across = std::sqrt(dir.x * dir.x + dir.z * dir.z);
  // across is the sine of the angle from vertical. Above the limit the horizontal part shrinks to
  // maxSin and y is recomputed to keep unit length: (0.8, -0.6, 0) with a limit of 0.5 becomes
  // (0.5, -0.866, 0). The limit holds even when no light is in range.
  if (across > maxSin) {
    const float k = across > 1e-6f ? maxSin / across : 0.0f;
    dir = Math::Vector(dir.x * k, (dir.y < 0.0f ? -1.0f : 1.0f) * std::sqrt(1.0f - maxSin * maxSin), dir.z * k);
  }
  return dir;
}

// Builds the oriented box that the shadow sweeps, in a frame of left, up and light direction, then
// derives from it the capsule and world bound with which CacheCollide looks for receivers.
void ProjectShadowView::SetVolume(Bucket& b, ShadowCache& c) const {
  const Math::Vector at = BendTowardsLights(b, Unit(LightDirection(b), Math::Vector(0, -1, 0)));
  // A nearly vertical light is almost parallel to y, and their cross product would be close to
  // zero, so z takes over as the reference.
  const Math::Vector up = std::fabs(at.y) > 0.9f ? Math::Vector(0, 0, 1) : Math::Vector(0, 1, 0);
  const Math::Vector left = Unit(Cross(up, at), Math::Vector(1, 0, 0));
  const Math::Vector bup = Unit(Cross(at, left), Math::Vector(0, 1, 0));
  b.basisAt = at, b.basisLeft = left, b.basisUp = bup;
  b.basisMatrix = Math::_matIdentity;
  b.basisMatrix.SetRow(0, left);
  b.basisMatrix.SetRow(1, bup);
  b.basisMatrix.SetRow(2, at);
  // The caster box measured along the light's frame.
  const BroadBound& cb = b.casterBound;
  float lo[3] = {1e38f, 1e38f, 1e38f}, hi[3] = {-1e38f, -1e38f, -1e38f};
  for (int k = 0; k < 8; ++k) {
    const Math::Vector p(k & 1 ? cb.upper.x : cb.lower.x, k & 2 ? cb.upper.y : cb.lower.y, k & 4 ? cb.upper.z : cb.lower.z);
    const float d[3] = {Dot(p, left), Dot(p, bup), Dot(p, at)};
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], d[i]), hi[i] = std::max(hi[i], d[i]);
  }
  const float extent = hi[2] - lo[2];
  c.rasterSize = tileCount > 0 ? static_cast<float>(renderTargetSize) / static_cast<float>(tileCount) : 0.0f;
  // Sides padded by the gutter's share of the tile.
  const float pad = c.rasterSize > 0.0f ? g_gutter / c.rasterSize : 0.0f;
  // Padding both sides leaves a margin round the caster. On a 128-pixel tile a gutter of 4 would
  // give a pad of 0.03125 and widen each half by 6.25 percent.
  const float halfLeft = 0.5f * (hi[0] - lo[0]) * (1.0f + 2.0f * pad);
  const float halfUp = 0.5f * (hi[1] - lo[1]) * (1.0f + 2.0f * pad);
  // The box starts shadowCastStartDepth extents before the caster's far face and ends
  // shadowCastDepth beyond it. With extent 2, start 1 and depth 10 the half length is 6 and the
  // centre lies 5 past the caster's, so the box runs from -1, the lit face, to 11.
  const float halfAt = 0.5f * (b.shadowCastStartDepth * extent + b.shadowCastDepth);
  const Math::Vector casterCentre = left * (0.5f * (lo[0] + hi[0])) + bup * (0.5f * (lo[1] + hi[1])) +
                                    at * (0.5f * (lo[2] + hi[2]));
  c.boundCenter = casterCentre + at * (0.5f * ((1.0f - b.shadowCastStartDepth) * extent + b.shadowCastDepth));
  c.boundHalf = Math::Vector(halfLeft, halfUp, halfAt);
  c.boundQuarter = Math::Vector(0.5f * halfLeft, 0.5f * halfUp, 0.5f * halfAt);
  c.basisLeft = left, c.basisUp = bup, c.basisAt = at;
  // Half the diagonal of the cross-section, so that the capsule encloses the box's corners: halves
  // of 3 and 4 give 5.
  const float radius = std::sqrt(halfLeft * halfLeft + halfUp * halfUp);
  const Math::Vector start = c.boundCenter - at * halfAt, end = c.boundCenter + at * halfAt;
  c.capsuleStart = Math::Vector4(start.x, start.y, start.z, radius);
  c.capsuleEnd = end;
  c.capsuleBound = Empty();
  for (int k = 0; k < 8; ++k)
    Grow(c.capsuleBound, c.boundCenter + left * (k & 1 ? halfLeft : -halfLeft) + bup * (k & 2 ? halfUp : -halfUp) +
                             at * (k & 4 ? halfAt : -halfAt));
}

// Measures a point from the box's centre along the three unit axes. It is inside when each
// coordinate lies within plus or minus boundHalf, and z grows away from the light.
Math::Vector ProjectShadowView::ShadowCache::ToVolume(const Math::Vector& p) const {
  const Math::Vector d = p - boundCenter;
  return Math::Vector(Dot(d, basisLeft), Dot(d, basisUp), Dot(d, basisAt));
}

// Detaches the cache from its renderables before wiping it, since wiping first would lose the
// pointers that Undarken and the unlinking need.
void ProjectShadowView::ShadowCache::Reset() {
  Undarken();
  for (RenderableLink& l : receiverLink) l.Unlink();
  *this = ShadowCache();
  // The assignment overwrites the links as well, so each is made a ring of one again.
  for (RenderableLink& l : receiverLink) l.rendPrev = l.rendNext = &l;
  for (RenderableLink& l : darkLink) l.rendPrev = l.rendNext = &l;
}

// Records where a triangle crosses five rays, the axis and four lying halfway to the corners.
// Barycentric coordinates in x and y decide the hit, z is interpolated from them, and polyRayDepth
// keeps the value nearest the light. The vertices must be in the volume's frame.
void ProjectShadowView::ShadowCache::RayCheck(const Math::Vector v[3]) {
  // In the volume's frame the rays run along z through (x, y).
  const float rays[5][2] = {{0, 0},
                            {-boundQuarter.x, -boundQuarter.y},
                            {boundQuarter.x, -boundQuarter.y},
                            {boundQuarter.x, boundQuarter.y},
                            {-boundQuarter.x, boundQuarter.y}};
  // Twice the triangle's signed area seen along the light. b1 and b2 are divided by it, so the
  // winding cancels out and both faces count.
  const float det = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  if (std::fabs(det) < 1e-12f) return;  // edge-on to the light
  for (int r = 0; r < 5; ++r) {
    const float px = rays[r][0] - v[0].x, py = rays[r][1] - v[0].y;
    const float b1 = (px * (v[2].y - v[0].y) - (v[2].x - v[0].x) * py) / det;
    const float b2 = ((v[1].x - v[0].x) * py - px * (v[1].y - v[0].y)) / det;
    if (b1 < 0.0f || b2 < 0.0f || b1 + b2 > 1.0f) continue;
    const float z = v[0].z + b1 * (v[1].z - v[0].z) + b2 * (v[2].z - v[0].z);
    polyRayDepth[r] = std::min(polyRayDepth[r], z);
  }
}

// Takes back what CacheCollide did to renderables under a large caster. darkLink is the record of
// which ones were changed, so this must run before those links are reused.
void ProjectShadowView::ShadowCache::Undarken() {
  for (int k = 0; k < darkCount; ++k) {
    if (Renderable* r = darkLink[k].rend) {
      r->projectShadowFlags &= ~u32{SHADOW_UNDER_LARGE};
      r->postColorMul = Math::Vector4(1, 1, 1, 0);
    }
    darkLink[k].Unlink();
  }
  darkCount = 0;
}

// The median, so up to two stray rays do not decide it: 1e38 (a miss), 1e38, 4, 3 and 1 give 4. It
// sorts a copy and leaves polyRayDepth as it was.
float ProjectShadowView::ShadowCache::MiddleRayDepth() const {
  float d[5];
  std::copy(polyRayDepth, polyRayDepth + 5, d);
  std::sort(d, d + 5, [](float a, float b) { return a > b; });
  return d[2];
}

// True means the renderable is in the list, whether added now or earlier; a repeat keeps its first
// depth. False means the list is full and the renderable was left out.
bool ProjectShadowView::ShadowCache::AddReceiver(Renderable* r, float depth) {
  for (int i = 0; i < entCount; ++i)
    if (receiver[i] == r) return true;
  if (entCount >= kMaxReceivers) return false;
  receiver[entCount] = r;
  receiverDepth[entCount++] = depth;
  return true;
}

// Takes one triangle from the tree search. True asks for more, so rejected triangles return it
// too; false asks to stop because the polygons or receivers are full. Vertices arrive in the
// tree's space, are stored in world space and are tested in the volume's frame.
bool ProjectShadowView::ShadowCache::LeafCapsule(const Math::Vector3& a, const Math::Vector3& b,
                                                 const Math::Vector3& c, Renderable* owner) {
  Math::Vector w[3] = {Math::Vector(a.x, a.y, a.z), Math::Vector(b.x, b.y, b.z), Math::Vector(c.x, c.y, c.z)};
  if (queryWorld)
    for (Math::Vector& p : w) {
      Math::Vector t;
      Math::Mul(t, p, *queryWorld);
      p = t;
    }
  const Math::Vector v[3] = {ToVolume(w[0]), ToVolume(w[1]), ToVolume(w[2])};
  if (!TriangleMeetsBox(v, boundHalf)) return true;
  // Faces steeper than 85 degrees to the light receive nothing.
  const Math::Vector n = Cross(v[1] - v[0], v[2] - v[0]);
  // Comparing squares avoids normalising: 130.63 is about the square of tan 85 degrees, 11.43. The
  // normal's sign drops out, so triangles facing either way count.
  const float along = n.z * n.z, across = n.x * n.x + n.y * n.y;
  if (across > 130.63324f * along) return true;
  if (rayCheck) RayCheck(v);
  if (polyCount >= kMaxPolys) return false;
  poly[polyCount] = ShadowPoly{w[0], w[1], w[2]};
  polyDepth[polyCount++] = (v[0].z + v[1].z + v[2].z) / 3.0f;
  if (owner && !AddReceiver(owner, (v[0].z + v[1].z + v[2].z) / 3.0f)) return false;
  return polyCount < kMaxPolys;
}

bool ProjectShadowView::ShadowCache::CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first,
                                                 Renderable* owner) {
  return Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& t) {
    Math::Vector3 a, b, c;
    t.GetVerts(a, b, c);
    return LeafCapsule(a, b, c, owner);
  });
}

// Empties the caches chosen to recollide, leaving the others with their triangles. Clearing
// dirtyPriority restarts the ageing, and 1e38 stands for a ray that hit nothing.
void ProjectShadowView::PreProcessCaches() {
  mySimpleShadows.PreProcessSlots();
  cacheAllBound = Empty();
  for (u32 i = 0; i < cacheCount; ++i) {
    ShadowCache& c = *cacheList[i];
    for (RenderableLink& l : c.receiverLink) l.Unlink();
    // CacheCollide darkens a renderable only while SHADOW_UNDER_LARGE is clear, so the flag from
    // the last pass has to go before the test is made again.
    c.Undarken();
    c.polyCount = 0;
    c.entCount = 0;
    c.dirtyPriority = 0;
    c.rayCheck = true;
    std::fill(c.polyRayDepth, c.polyRayDepth + 5, 1e38f);
    c.identityRend = false;
    Grow(cacheAllBound, c.capsuleBound.lower);
    Grow(cacheAllBound, c.capsuleBound.upper);
  }
}

// Offers one scene renderable to the caches that recollide. A cache may darken it as a whole,
// collect its triangles near the volume, or take it as a whole receiver.
void ProjectShadowView::CacheCollide(const RenderableSceneRef& ref, u32 anyVisibleMask) {
  Renderable* rend = ref.rend;
  if (!rend || !(ref.visibleRefFlags & anyVisibleMask)) return;
  for (u32 i = 0; i < cacheCount; ++i) {
    ShadowCache& c = *cacheList[i];
    const Bucket& b = bucketList[c.bucketIndex];
    const Math::Vector centre = c.ToVolume(Math::Vector(ref.boundSphere.x, ref.boundSphere.y, ref.boundSphere.z));
    const float r = ref.boundSphere.w;
    // The sphere test is loose near the box's corners and lets some misses through, but it rejects
    // no sphere that touches the box. The world bounds then thin out the rest.
    if (std::fabs(centre.x) > c.boundHalf.x + r || std::fabs(centre.y) > c.boundHalf.y + r ||
        std::fabs(centre.z) > c.boundHalf.z + r || !rend->worldBound.Overlap(c.capsuleBound))
      continue;
    // Never its own shadow.
    if (rend->projectShadowList) {
      // A cache's owner is an address inside some shadow list. If it lies between the first and
      // last entry of this renderable's list, the shadow is its own.
      const u32* first = &rend->projectShadowList[0].projectShadowCache;
      const u32* last = &rend->projectShadowList[std::max<int>(rend->projectShadowCount, 1) - 1].projectShadowCache;
      if (c.projectShadowCachePtr >= first && c.projectShadowCachePtr <= last) continue;
    }
    const bool built = (ref.sceneRefFlags & SCENEREF_NEEDS_BUILD) != 0;
    if (c.skinned && built && !(b.casterFlags & SHADOW_CAST_ON_BUILT)) continue;
    if (b.casterFlags & SHADOW_LARGE_CASTER) {
      // Large casters darken whole renderables; identity ones receive nothing.
      if (ref.sceneRefFlags & SCENEREF_IDENTITY_XFORM) continue;
      const u32 f = rend->projectShadowFlags;
      // One comparison asks three things: the test is wanted, it is not forbidden, and the
      // renderable is not yet darkened. The last keeps a renderable in a single darkLink, so one
      // Undarken restores it.
      if ((f & (SHADOW_TEST_UNDER_LARGE | SHADOW_NO_TEST_UNDER_LARGE | SHADOW_UNDER_LARGE)) == SHADOW_TEST_UNDER_LARGE &&
          c.darkCount < ShadowCache::kMaxReceivers && UnderLargeCaster(c, b, *rend)) {
        const Math::Vector4& k = b.receiveColor;
        rend->postColorMul = Math::Vector4(k.x * k.w + 1.0f, k.y * k.w + 1.0f, k.z * k.w + 1.0f, k.w * k.w + 1.0f);
        rend->projectShadowFlags |= SHADOW_UNDER_LARGE;
        c.darkLink[c.darkCount++].LinkTo(rend);
      }
    }
    // Already darkened as a whole, so a projected shadow on top would darken it a second time.
    if (rend->projectShadowFlags & SHADOW_UNDER_LARGE) continue;
    const Geometry* g = rend->geom;
    const Math::CollKDTree* tree =
        g && g->GetType() == Node::T_StaticGeometry && g->builder ? &static_cast<const StaticBuilder*>(g->builder)->colltree
                                                            : nullptr;
    if (tree && tree->triangleCount.Get() > 0 && tree->triangleList.Raw() != 0 && !(b.casterFlags & SHADOW_LARGE_CASTER)) {
      const bool identity = (ref.sceneRefFlags & SCENEREF_IDENTITY_XFORM) || !rend->xform;
      Math::Vector4 p0 = c.capsuleStart;
      Math::Vector p1 = c.capsuleEnd;
      c.queryWorld = nullptr;
      // The tree is in the model's space, so the capsule is taken there. Its radius is multiplied
      // by the inverse's largest axis scale: for a model enlarged twice, 5 becomes 2.5. Through
      // queryWorld, LeafCapsule brings the triangles it is handed back to world space.
      if (!identity) {
        Math::Matrix43 inv;
        Math::Invert(inv, rend->xform->worldMat, Math::HintOrthogonal);
        Math::Vector a;
        Math::Mul(a, Math::Vector(p0.x, p0.y, p0.z), inv);
        Math::Mul(p1, c.capsuleEnd, inv);
        float scale = 0.0f;
        for (int row = 0; row < 3; ++row)
          scale = std::max(scale, std::sqrt(inv.v[0][row] * inv.v[0][row] + inv.v[1][row] * inv.v[1][row] +
                                            inv.v[2][row] * inv.v[2][row]));
        p0 = Math::Vector4(a.x, a.y, a.z, p0.w * scale);
        c.queryWorld = &rend->xform->worldMat;
      }
      Math::CollKDTree::LineGradient gradient;
      gradient.Set(Math::Vector(p0.x, p0.y, p0.z), p1);
      Math::CollKDTree_CollideCapsule(tree, p0, p1, gradient, &c, rend);
      c.queryWorld = nullptr;
      continue;
    }
    // Without a usable tree, or under a large caster, the renderable receives as a whole, at the
    // depth of its sphere's centre. If the list is full it is left out.
    c.AddReceiver(rend, centre.z);
  }
}

StaticReceiverRayCaster::StaticReceiverRayCaster(const BroadBound& box)
    : centreX(0.5f * (box.lower.x + box.upper.x)),
      centreZ(0.5f * (box.lower.z + box.upper.z)),
      halfX(0.5f * (box.upper.x - box.lower.x)),
      halfZ(0.5f * (box.upper.z - box.lower.z)),
      top(box.upper.y) {}

// Marks in hitFlags which of five upward rays a triangle crosses above the box, bit 0 for the
// centre and 1 to 4 for the corners. It returns false once all five have hit, so nearestHeight is
// the lowest centre hit among the triangles seen, not necessarily in the whole tree.
bool StaticReceiverRayCaster::Leaf(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& c) {
  const Math::Vector e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
  const Math::Vector n = Cross(e1, e2);
  const float nn = Dot(n, n);
  if (nn < 1e-12f) return true;
  // The steepness test also protects the divisions below: det is n.y with its sign turned, so
  // vertical triangles, for which it is zero, are gone by then.
  const float ny = n.y / std::sqrt(nn);
  if (ny > -0.08716f && ny < 0.08716f) return true;  // within about 85 degrees of vertical
  // The plane as a height over x and z, at the centre and the four corners.
  const float det = e1.x * e2.z - e1.z * e2.x;
  const float xs[5] = {centreX, centreX - halfX, centreX + halfX, centreX + halfX, centreX - halfX};
  const float zs[5] = {centreZ, centreZ - halfZ, centreZ - halfZ, centreZ + halfZ, centreZ + halfZ};
  for (int k = 0; k < 5; ++k) {
    // A corner needs just one hit, while the centre goes on looking for a lower one.
    if (k > 0 && (hitFlags & (1u << k))) continue;
    const float px = xs[k] - a.x, pz = zs[k] - a.z;
    const float u = (px * e2.z - pz * e2.x) / det;
    const float w = (e1.x * pz - e1.z * px) / det;
    if (u < 0.0f || w < 0.0f || u + w > 1.0f) continue;
    const float height = a.y + u * e1.y + w * e2.y;
    if (!(height > top)) continue;
    hitFlags |= 1u << k;
    if (k == 0) nearestHeight = std::min(nearestHeight, height);
  }
  return (hitFlags & kAllHit) != kAllHit;
}

bool StaticReceiverRayCaster::CollideLeaf(const Math::CollKDTree&, const Math::CollKDTree::Triangle* first,
                                          Renderable*) {
  return Math::CollKDTree::ForEachInRun(first, [&](const Math::CollKDTree::Triangle& t) {
    Math::Vector3 a, b, c;
    t.GetVerts(a, b, c);
    return Leaf(a, b, c);
  });
}

// True when all five rays from the top of the renderable's box hit the caster's collision tree,
// which samples whether it lies wholly beneath; partial cover fails. The query uses world
// coordinates with no transform, so the tree has to be in world space.
bool ProjectShadowView::UnderLargeCaster(const ShadowCache& c, const Bucket& b, Renderable& rend) {
  const Model* model = InstanceModel(c.parentInst);
  const ModelPrototype* proto = model ? model->GetPrototype() : nullptr;
  const Math::CollKDTree* tree = proto ? proto->allCollTree : nullptr;
  if (!tree || tree->triangleCount.Get() == 0 || tree->triangleList.Raw() == 0) return false;
  StaticReceiverRayCaster rays(rend.worldBound);
  // Up from the box's top to the highest point of the caster.
  float ceiling = b.casterBound.upper.y;
  // Element 4 serves as the upper y of the collision box. Taking the higher of the two tops keeps
  // the capsule from stopping short of either.
  if (proto->allCollAABB) ceiling = std::max(ceiling, proto->allCollAABB[4].Get());
  if (!(ceiling > rays.top)) return false;
  const float radius = std::sqrt(rays.halfX * rays.halfX + rays.halfZ * rays.halfZ);
  const Math::Vector4 p0(rays.centreX, rays.top, rays.centreZ, radius);
  const Math::Vector p1(rays.centreX, ceiling, rays.centreZ);
  Math::CollKDTree::LineGradient gradient;
  gradient.Set(Math::Vector(p0.x, p0.y, p0.z), p1);
  Math::CollKDTree_CollideCapsule(tree, p0, p1, gradient, &rays, &rend);
  return rays.hitFlags == StaticReceiverRayCaster::kAllHit;
}

// Closes the pass. The first loop handles the recollided caches: receiver depth, links and polygon
// bounds. The second settles the pixel size for placed buckets, including those whose caches kept
// older triangles.
void ProjectShadowView::PostProcessCaches() {
  mySimpleShadows.PostProcessSlots();
  for (u32 i = 0; i < cacheCount; ++i) {
    ShadowCache& c = *cacheList[i];
    Bucket& b = bucketList[c.bucketIndex];
    // Sorted in place, so index 2 is the median from here on, for the second loop and for later
    // frames in which this cache does not recollide.
    std::sort(c.polyRayDepth, c.polyRayDepth + 5, [](float x, float y) { return x > y; });
    // How far below the caster's bottom the receiving surface lies.
    const float middle = c.polyRayDepth[2];
    // In the volume's frame the caster's far face is at boundHalf.z - shadowCastDepth. With half 6
    // and depth 10 that is -4, so a surface at -1 lies 3 below it. When three or more rays miss,
    // the median is 1e38 and the full cast depth is used.
    b.heightModulateOffset =
        middle >= 1e37f ? b.shadowCastDepth
                        : std::clamp(middle + (b.shadowCastDepth - c.boundHalf.z), 0.0f, b.shadowCastDepth);
    for (int k = 0; k < c.entCount; ++k) c.receiverLink[k].LinkTo(c.receiver[k]);
    CachePolyClip(c.capsuleBound, c.polyBound, b, c);
    c.rayCheck = false;
  }
  // The shadow's size in pixels: near size at the caster, far size beyond
  // the blur band.
  for (u32 i = 0; i < bucketUsed; ++i) {
    Bucket& b = bucketList[i];
    if (b.cacheIndex >= kCaches) continue;
    const ShadowCache& c = caches[b.cacheIndex];
    const float below = c.polyRayDepth[2] - (c.boundHalf.z - b.shadowCastDepth);
    float blend = below > 0.0f ? 1.0f : 0.0f;
    // With a blur depth of 6, a surface 3 below blends half and half: 256 near and 64 far give 160
    // pixels. Without a blur band the size switches to minPixels at any distance above 0.
    if (b.shadowBlurDepth > 0.0f) blend = std::clamp(below / b.shadowBlurDepth, 0.0f, 1.0f);
    const float pixels = static_cast<float>(b.maxPixels) * (1.0f - blend) + static_cast<float>(b.minPixels) * blend;
    ComputeMatrices(b, c, std::min(pixels, c.rasterSize), renderTargetSize);
  }
}

// Bounds, in world space, the parts of the kept triangles that lie inside the shadow volume. A
// triangle can reach far outside it, and its full extent would inflate the bound. If nothing is
// left, the bound stays inside out.
void ProjectShadowView::CachePolyClip(BroadBound&, BroadBound& polyBound, const Bucket&, const ShadowCache& c) {
  polyBound = Empty();
  const float half[3] = {c.boundHalf.x, c.boundHalf.y, c.boundHalf.z};
  for (int k = 0; k < c.polyCount; ++k) {
    // Sutherland-Hodgman against the six planes, in the volume's frame.
    Math::Vector poly[16], next[16];
    int n = 3;
    poly[0] = c.ToVolume(c.poly[k].v0), poly[1] = c.ToVolume(c.poly[k].v1), poly[2] = c.ToVolume(c.poly[k].v2);
    for (int plane = 0; plane < 6 && n > 0; ++plane) {
      const int axis = plane / 2;
      const float sign = (plane & 1) ? -1.0f : 1.0f;
      // Distance to the plane, positive inside: even planes test p <= half and odd ones p >=
      // -half.
      auto dist = [&](const Math::Vector& p) { return half[axis] - sign * (axis == 0 ? p.x : axis == 1 ? p.y : p.z); };
      int m = 0;
      // Cutting a convex polygon by a plane adds at most one corner, so 3 can grow to 9. An edge
      // may add two points, and the m < 15 guard leaves room for both in the 16 slots.
      for (int e = 0; e < n && m < 15; ++e) {
        const Math::Vector& a = poly[e];
        const Math::Vector& bb = poly[(e + 1) % n];
        const float da = dist(a), db = dist(bb);
        if (da >= 0.0f) next[m++] = a;
        // The two ends lie on different sides, so da - db is not zero. With da = 1 and db = -3 the
        // cut falls a quarter of the way along the edge.
        if ((da >= 0.0f) != (db >= 0.0f)) next[m++] = a + (bb - a) * (da / (da - db));
      }
      n = m;
      std::copy(next, next + n, poly);
    }
    for (int e = 0; e < n; ++e) {
      const Math::Vector& p = poly[e];
      Grow(polyBound, c.boundCenter + c.basisLeft * p.x + c.basisUp * p.y + c.basisAt * p.z);
    }
  }
}

}  // namespace Graphics
