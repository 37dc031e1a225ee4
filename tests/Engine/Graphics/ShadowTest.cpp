// Shadows and projected light: bucket tiling, the frame's choice of
// projected-shadow casters (simple-shadow fallback, priorities, shared
// shadows, kept caches), simple-shadow quads laid on a KD-tree terrain and
// checked against a brute-force search of its triangles, the slot
// priorities, the render-scene collider and the effect-light caches.
#include "Engine/Graphics/ProjectShadow.h"

#include "Engine/Entities/ModelInstanceArticle.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/SimpleShadow.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/ReportCapture.h"
#include "tools/CollisionScene.h"
#include "tools/KDTreeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;
using Bucket = ProjectShadowView::Bucket;

// --- Buckets ------------------------------------------------------------------------------

TEST(ShadowBucketTest, TilesAreSplitIntoThreeChannelBuckets) {
  Bucket b[27];
  ProjectShadowView::TileBuckets(b, 2, 512, 0, 0);
  EXPECT_EQ(ProjectShadowView::tileCount, 2);
  struct Case {
    int bucket;
    u32 mask;
    int rect[4];
  } cases[] = {{0, 1, {0, 0, 256, 256}}, {4, 2, {256, 0, 512, 256}}, {8, 4, {0, 256, 256, 512}},
               {11, 4, {256, 256, 512, 512}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bucket);
    const Bucket& x = b[c.bucket];
    EXPECT_EQ(x.fbMask, c.mask);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(x.renderRect[k], c.rect[k]);
    EXPECT_FLOAT_EQ(x.castRange.x, 0.5f - c.rect[0] / 512.0f);
    EXPECT_FLOAT_EQ(x.castRange.w, 0.5f - c.rect[3] / 512.0f);
    EXPECT_EQ(x.component.x + x.component.y * 2 + x.component.z * 4, static_cast<float>(c.mask));
    EXPECT_EQ(x.receiveRange.z, 1.0f);
  }
  // Uneven tiles round inwards; a run of buckets can start at any tile.
  ProjectShadowView::TileBuckets(b, 3, 512, 0, 0);
  EXPECT_EQ(b[3].renderRect[0], 171);
  EXPECT_EQ(b[3].renderRect[2], 341);
  Bucket part[3];
  ProjectShadowView::TileBuckets(part, 2, 512, 2, 3);
  EXPECT_EQ(part[0].renderRect[1], 256);
  EXPECT_EQ(part[2].fbMask, 4u);

  ProjectShadowView view;
  ProjectShadowView::TileBuckets(b, 2, 512, 0, 0);
  view.Create(nullptr, 512, b, 12);
  EXPECT_FLOAT_EQ(view.maxBucketPixels, 256.0f);
  EXPECT_FLOAT_EQ(view.minBucketPixels, 256.0f);
}

// --- Casters ------------------------------------------------------------------------------

// A scene whose casting range holds the given casters; each caster is a
// renderable with one shadow of its own (or a shared one) at distance d from
// the camera at the origin.
class CasterTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  static constexpr int kMax = 32;
  void SetUp() override {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    ProjectShadowView::TileBuckets(buckets, 2, 512, 0, 0);
    view.Create(&scene, 512, buckets, 12);
    vp.SetVisibleMask(1);
    for (int i = 0; i < kMax; ++i) {
      data[i].Init();
      simple[i] = ShadowSimpleCache();
      rends[i].simpleShadowCachePtr = &simple[i];
    }
  }
  // Caster i at distance d with flags; shadow = the data it casts.
  void Add(int i, float d, u32 flags, int shadow = -1) {
    Renderable& r = rends[i];
    r.projectShadowFlags = flags;
    r.projectShadowList = &data[shadow < 0 ? i : shadow];
    r.projectShadowCount = 1;
    r.worldBound = BroadBound{Math::Vector(d - 1, 0, -1), Math::Vector(d + 1, 2, 1)};
    RenderableSceneRef ref;
    ref.rend = &r;
    ref.visibleRefFlags = Viewport::VISIBILITY_MASK_SHADOW | 1;
    ref.boundSphere = Math::Vector4(d, 0, 0, 1);
    refs.push_back(ref);
  }
  void Gather() {
    scene.rendLists[1] = refs.data();
    scene.rendCounts[1] = static_cast<int>(refs.size());
    Viewport* list[1] = {&vp};
    view.GatherCasters(list, 1);
  }
  int BucketOf(int i) const {
    for (int b = 0; b < view.GetBucketUsed(); ++b)
      if (refs[buckets[b].tempRendIndex].rend == &rends[i]) return b;
    return -1;
  }
  // The bucket renderable i casts into (its chain's first), or -1.
  int CastInto(int i) const {
    const auto* b = static_cast<const Bucket*>(rends[i].projectShadowCast);
    return b ? static_cast<int>(b - buckets) : -1;
  }
  std::vector<ShadowSimpleCache*> Simple() const {
    std::vector<ShadowSimpleCache*> out;
    for (ShadowSimpleCache* c = view.simpleCacheList; c && c != ShadowSimpleCache::kNotListed(); c = c->frameListNext)
      out.push_back(c);
    return out;
  }

  Bucket buckets[12];
  ProjectShadowView view;
  Scene scene;
  Viewport vp{Viewport::VIEWPORT_3D};
  ProjectShadowData data[kMax];
  ShadowSimpleCache simple[kMax];
  Renderable rends[kMax];
  std::vector<RenderableSceneRef> refs;
};

TEST_F(CasterTest, TheNearestTwelveShadowsTakeBucketsAndFlaggedLateOnesFallBackToSimple) {
  for (int i = 0; i < 14; ++i) Add(i, 10.0f + static_cast<float>(i), 0x1 | (i == 12 ? 0x1000 : 0));
  Gather();
  EXPECT_EQ(view.GetBucketUsed(), 12);
  EXPECT_EQ(ProjectShadowView::g_shadowBucketUsed, 14);
  for (int i = 0; i < 12; ++i) EXPECT_GE(BucketOf(i), 0) << i;
  EXPECT_EQ(BucketOf(12), -1);
  EXPECT_EQ(BucketOf(13), -1);
  // The 13th, flagged, gets a simple shadow; the 14th, unflagged, none.
  EXPECT_EQ(Simple(), std::vector<ShadowSimpleCache*>{&simple[12]});
  EXPECT_EQ(simple[12].firstRenderable, &rends[12]);
  // Every placed shadow has a cache that names it.
  for (int i = 0; i < 12; ++i) {
    const u32 c = data[i].projectShadowCache;
    ASSERT_LT(c, 12u) << i;
    EXPECT_EQ(view.caches[c].projectShadowCachePtr, &data[i].projectShadowCache);
  }
  EXPECT_EQ(data[13].projectShadowCache, ProjectShadowData::kNoCache);
}

TEST_F(CasterTest, LargeCastersThenPriorityThenDistanceOrderTheBuckets) {
  Add(0, 10, 0x1);
  Add(1, 20, 0x1);
  Add(2, 30, 0x1 | 0x80);  // large: first, though farthest
  Add(3, 40, 0x1);
  data[3].shadowPriority = 5;  // before the nearer ones of lower priority
  Add(4, 50, 0x1 | 0x80);
  Add(5, 60, 0x1 | 0x80, 4);  // shares the second large shadow
  u32 used = 0, available = 0, large = 0;
  ShadowGameCounters counters;
  counters.shadowBucketUsed = &used;
  counters.numShadowBuckets = &available;
  counters.largeShadowCasterCount = &large;
  SetShadowGameCounters(counters);
  Gather();
  SetShadowGameCounters(ShadowGameCounters{});
  EXPECT_EQ(BucketOf(2), 0);
  EXPECT_EQ(BucketOf(4), 1);
  EXPECT_EQ(BucketOf(3), 2);
  EXPECT_EQ(BucketOf(0), 3);
  EXPECT_EQ(BucketOf(1), 4);
  EXPECT_EQ(ProjectShadowView::g_largeShadowCasterCount, 2);
  // The game's counters: distinct shadows, buckets available, large shadows.
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(available, 12u);
  EXPECT_EQ(large, 2u);
  EXPECT_EQ(rends[2].projectShadowCast, &buckets[0]);
}

TEST_F(CasterTest, SharedShadowsTakeOneBucketAndCachesAreKept) {
  Add(0, 10, 0x1);
  Add(1, 12, 0x1, 0);  // shares renderable 0's shadow
  Add(2, 11, 0x1);
  Gather();
  EXPECT_EQ(view.GetBucketUsed(), 2);
  const int b = BucketOf(0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(buckets[b].tempCasterCount, 2u);
  EXPECT_EQ(rends[0].projectShadowCast, &buckets[b]);
  EXPECT_EQ(rends[1].projectShadowCast, &buckets[b]);
  const u32 cache0 = data[0].projectShadowCache, cache2 = data[2].projectShadowCache;
  EXPECT_NE(cache0, cache2);
  // New caches must collide this frame; the next frame keeps them.
  EXPECT_EQ(view.caches[cache0].dirtyPriority, ProjectShadowView::kMustRecollide);
  view.caches[cache0].dirtyPriority = view.caches[cache2].dirtyPriority = 0;
  refs[2].boundSphere.x = 5;  // now nearer than the shared one
  Gather();
  EXPECT_EQ(data[0].projectShadowCache, cache0);
  EXPECT_EQ(data[2].projectShadowCache, cache2);
  EXPECT_EQ(view.caches[cache0].dirtyPriority, 0);
}

TEST_F(CasterTest, AShadowSharedByManyRenderablesKeepsItsCacheFrameAfterFrame) {
  // Ten renderables share shadow 0 at spread distances; eleven more shadows
  // fill the other buckets.
  constexpr int kSharers = 10;
  for (int i = 0; i < kSharers; ++i) Add(i, 30.0f - 2.0f * static_cast<float>(i), 0x1, 0);
  for (int i = kSharers; i < kSharers + 11; ++i) Add(i, 20.0f + static_cast<float>(i), 0x1);
  u32 cache0 = ProjectShadowData::kNoCache;
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    Gather();
    ASSERT_EQ(view.GetBucketUsed(), 12);
    const int b = CastInto(0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(buckets[b].tempCasterCount, static_cast<u32>(kSharers));
    for (int i = 0; i < kSharers; ++i) EXPECT_EQ(CastInto(i), b) << i;
    if (frame == 0) {
      cache0 = data[0].projectShadowCache;
      EXPECT_EQ(view.cacheCount, 12u) << "new caches all collide";
    } else {
      // The shadow keeps its cache; no cache is urgent, so three collide.
      EXPECT_EQ(data[0].projectShadowCache, cache0);
      EXPECT_EQ(view.cacheCount, 3u);
    }
    ASSERT_LT(cache0, 12u);
    EXPECT_EQ(view.caches[cache0].projectShadowCachePtr, &data[0].projectShadowCache);
    EXPECT_EQ(view.caches[cache0].bucketIndex, b);
    view.PreProcess();  // the listed caches collide and are fresh again
  }
}

TEST_F(CasterTest, EveryRenderableOfALateSharedShadowThatHadACacheRaisesItsSimpleShadow) {
  // Shadow 0, shared by nine flagged renderables, is the nearest of 13.
  constexpr int kSharers = 9;
  for (int i = 0; i < kSharers; ++i) Add(i, 5.0f + static_cast<float>(i), 0x1 | 0x1000, 0);
  for (int i = kSharers; i < kSharers + 12; ++i) Add(i, 20.0f + static_cast<float>(i), 0x1);
  Gather();
  ASSERT_GE(CastInto(0), 0);
  EXPECT_TRUE(Simple().empty());
  // Next frame it is the farthest: no bucket, and each sharer's simple
  // shadow gains 25 because the cache was still the shadow's own.
  for (int i = 0; i < kSharers; ++i) refs[i].boundSphere.x = 200.0f + static_cast<float>(i);
  Gather();
  for (int i = 0; i < kSharers; ++i) EXPECT_EQ(CastInto(i), -1) << i;
  EXPECT_EQ(Simple().size(), static_cast<size_t>(kSharers));
  for (int i = 0; i < kSharers; ++i) {
    EXPECT_EQ(simple[i].collPriority, 25u) << i;
    EXPECT_EQ(simple[i].firstRenderable, &rends[i]) << i;
  }
}

TEST_F(CasterTest, ACasterStillFadingInOrUnseenCastsNothing) {
  Add(0, 10, 0x1);
  Add(1, 10, 0x1);
  refs[0].lodData.offDistSqr = 90.0f;
  refs[0].lodData.invFadeDelta = 1.0f / 20.0f;  // (100 - 90) / 20 < 1: fading in
  refs[1].visibleRefFlags = 1;                  // not a shadow caster in this view
  vp.SetLodEnabled(true);
  Gather();
  EXPECT_EQ(view.GetBucketUsed(), 0);
  refs[0].lodData.invFadeDelta = 1.0f / 5.0f;  // fully in
  Gather();
  EXPECT_EQ(view.GetBucketUsed(), 1);
}

// --- Simple shadows on a KD-tree terrain ------------------------------------------------------

// Terrain from the tools' collision scene under a static builder, its tree
// fixed up in place.
struct Terrain {
  Terrain() {
    Tools::MakeCollisionScene(8, 0, 7u, positions, triangles);
    for (auto& t : triangles) std::swap(t[1], t[2]);  // faces up
    EXPECT_TRUE(Tools::BuildKDTree(positions, triangles, blob));
    auto* tree = reinterpret_cast<Math::CollKDTree*>(blob.tree.data());
    EXPECT_TRUE(tree->Validate(static_cast<u32>(blob.tree.size())));
    tree->FixHeader();
    tree->FixVerts(blob.vertices.data());
    std::memcpy(&builder.colltree, tree, sizeof(Math::CollKDTree));
    builder.geom.builder = &builder;
    rend.geom = &builder.geom;
    rend.projectShadowFlags = 0x10;
    rend.viewAttrib.spaceFilter = 1;
  }
  // The highest upward-facing triangle under (x, z) below y, brute force;
  // false when none.
  bool Below(float x, float y, float z, float depth, float& height, Math::Vector& normal,
             const Math::Matrix43& world) const {
    bool hit = false;
    height = -1e38f;
    for (const auto& t : triangles) {
      Math::Vector v[3];
      for (int k = 0; k < 3; ++k) Math::Mul(v[k], Math::Vector(positions[t[k]]), world);
      const Math::Vector e1 = v[1] - v[0], e2 = v[2] - v[0];
      Math::Vector n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
      if (n.y <= 0) continue;
      // Inside the triangle's footprint (barycentric in x, z).
      const float d = e1.x * e2.z - e1.z * e2.x;
      if (std::fabs(d) < 1e-12f) continue;
      const float u = ((x - v[0].x) * e2.z - (z - v[0].z) * e2.x) / d;
      const float w = (e1.x * (z - v[0].z) - e1.z * (x - v[0].x)) / d;
      if (u < 0 || w < 0 || u + w > 1) continue;
      const float h = v[0].y + u * e1.y + w * e2.y;
      if (h > y || h < y - depth || h <= height) continue;
      hit = true;
      height = h;
      normal = n;
    }
    return hit;
  }

  std::vector<Math::Vector3> positions;
  std::vector<std::array<u32, 3>> triangles;
  Tools::KDTreeBlob blob;
  StaticBuilder builder;
  Renderable rend;
};

// Static geometry whose vertices carry normals by index, as loaded
// geometry does: one vertex buffer (big-endian position floats, then three
// normal bytes), a triangle list naming each corner's position and normal by
// 16-bit index, and a collision tree whose triangles know where the list
// draws them. A triangle marked swapped is drawn with its first two corners
// the other way round. The tree's leaves hold up to leafTriangles each.
struct LitMesh {
  LitMesh(const std::vector<Math::Vector3>& p, const std::vector<std::array<u32, 3>>& tris,
          const std::vector<std::array<s8, 3>>& normals, const std::vector<bool>& swapped = {},
          int leafTriangles = 4)
      : positions(p), triangles(tris), normals(normals) {
    for (size_t i = 0; i < p.size(); ++i) {
      for (float f : {p[i].x, p[i].y, p[i].z}) {
        u32 w;
        std::memcpy(&w, &f, 4);
        for (int b = 3; b >= 0; --b) vertices.push_back(static_cast<u8>(w >> (8 * b)));
      }
      for (s8 n : normals[i]) vertices.push_back(static_cast<u8>(n));
      vertices.push_back(0);
    }
    const u16 count = static_cast<u16>(3 * tris.size());
    list = {static_cast<u8>(static_cast<int>(GX_TRIANGLES) | static_cast<int>(GX_VTXFMT0)), static_cast<u8>(count >> 8), static_cast<u8>(count)};
    Tools::KDTreeOptions options;
    options.maxLeafTriangles = leafTriangles;
    for (size_t t = 0; t < tris.size(); ++t) {
      const bool swap = t < swapped.size() && swapped[t];
      options.displayListOffsets.push_back(static_cast<u32>(list.size()) | (swap ? 0x80000000u : 0u));
      const std::array<u32, 3> drawn = swap ? std::array<u32, 3>{tris[t][1], tris[t][0], tris[t][2]} : tris[t];
      for (u32 v : drawn)
        for (int k = 0; k < 2; ++k) list.push_back(static_cast<u8>(v >> 8)), list.push_back(static_cast<u8>(v));
    }
    while (list.size() % 32) list.push_back(0);
    // The pipe takes lists on 32-byte boundaries only.
    listStore.resize(list.size() + 32);
    u8* aligned = listStore.data() + (32 - reinterpret_cast<uintptr_t>(listStore.data()) % 32) % 32;
    std::memcpy(aligned, list.data(), list.size());
    EXPECT_TRUE(Tools::BuildKDTree(positions, triangles, blob, options));
    auto* tree = reinterpret_cast<Math::CollKDTree*>(blob.tree.data());
    EXPECT_TRUE(tree->Validate(static_cast<u32>(blob.tree.size())));
    tree->FixHeader();
    tree->FixVerts(blob.vertices.data());
    std::memcpy(&builder.colltree, tree, sizeof(Math::CollKDTree));
    Geometry& g = builder.geom;
    g.builder = &builder;
    g.wiiGeomStateOp = reinterpret_cast<const StateOp*>(&rec);
    stream.BindBuffer(vertices.data(), static_cast<int>(vertices.size()));
    builder.fixedVertexBuffers = &stream;
    g.vertexBuffers = &stream.bufferObj;
    g.vertexBufferCount = 1;
    g.vertexCount = static_cast<s32>(p.size());
    g.wiiIndexStride = 4;
    g.indexInfo.indexBuffer.handle.displayList = aligned;
    g.indexInfo.indexBuffer.handle.SetSizes(3, static_cast<u32>(list.size()));
    rend.geom = &g;
    rend.viewAttrib.spaceFilter = 1;
    rend.lightState.lightMask = 1;
  }

  std::vector<Math::Vector3> positions;
  std::vector<std::array<u32, 3>> triangles;
  std::vector<std::array<s8, 3>> normals;
  std::vector<u8> vertices, list, listStore;
  World::Wii_GeometryStateOp rec{16, 0, GX_F32, 0, 12, GX_S8, -1, 0, -1, 0, 0, -1, 0, 0};
  FixedVertexBuffer stream;
  Tools::KDTreeBlob blob;
  StaticBuilder builder;
  Renderable rend;
};

class SimpleShadowTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    groundRef.rend = &terrain.rend;
    groundRef.sceneRefFlags = SCENEREF_SHADOW_RECEIVER | SCENEREF_IDENTITY_XFORM;
    groundRef.visibleRefFlags = 1;
    groundRef.boundSphere = Math::Vector4(4, 0, 4, 100);
    scene.rendLists[0] = &groundRef;
    scene.rendCounts[0] = 1;
    depth.Init();
    depth.shadowCastDepth = 30.0f;
  }
  // A caster at (x, 6, z) with its own simple shadow.
  void Place(Renderable& r, ShadowSimpleCache& c, float x, float z) {
    r.worldBound = BroadBound{Math::Vector(x - 0.25f, 5.5f, z - 0.25f), Math::Vector(x + 0.25f, 6.5f, z + 0.25f)};
    r.simpleShadowCachePtr = &c;
    r.projectShadowList = &depth;
    r.projectShadowCount = 1;
    r.xform = &xf;
  }

  Terrain terrain;
  RenderableSceneRef groundRef;
  Scene scene;
  ProjectShadowData depth;
  RenderableTransform xf;
};

TEST_F(SimpleShadowTest, QuadsLieOnTheSurfaceBelowTheCaster) {
  struct Case {
    float x, z;
    bool rotate;
  } cases[] = {{1.3f, 2.7f, false}, {4.05f, 4.9f, false}, {6.6f, 0.4f, true}, {2.2f, 5.5f, true}};
  SimpleShadow shadows;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    RenderableLink castOn;
    ShadowSimpleCache cache;
    ShadowSimpleParams params;
    params.textureLength = 0.4f, params.textureWidth = 0.3f, params.rotate = c.rotate;
    SimpleShadow_CacheInit(cache, &castOn, 0, params);
    Renderable caster;
    Place(caster, cache, c.x, c.z);
    xf.worldMat.MakeEuler(0.7f, 0, 0);
    xf.worldMat.SetPos(c.x, 6, c.z);
    shadows.ClearDrawQueue();
    shadows.UpdateSimpleShadow(&caster, &scene, 1);  // a new cache collides at once
    float h = 0;
    Math::Vector n(0, 0, 0);
    ASSERT_TRUE(terrain.Below(c.x, 6.0f, c.z, 30.0f, h, n, Math::_matIdentity));
    EXPECT_NEAR(cache.shadowHeight, h, 1e-3f);
    EXPECT_EQ(cache.CastOn(), &terrain.rend);
    ASSERT_EQ(shadows.nextDrawIdx, 1);  // drawn in its first frame
    // Every corner lies 0.02 above the hit triangle's plane.
    for (const Math::Vector3& p : cache.corner) {
      const float onPlane = h - (n.x * (p.x - c.x) + n.z * (p.z - c.z)) / n.y;
      EXPECT_NEAR(p.y, onPlane + 0.02f, 1e-3f);
    }
    castOn.Clear();
    castOn.rendPrev = castOn.rendNext = &castOn;
  }
}

TEST_F(SimpleShadowTest, AMovedGroundIsQueriedInItsOwnFrame) {
  RenderableTransform groundXf;
  groundXf.worldMat.MakeEuler(0.4f, 0, 0);
  groundXf.worldMat.SetPos(3, -1, 2);
  terrain.rend.xform = &groundXf;
  groundRef.sceneRefFlags = SCENEREF_SHADOW_RECEIVER;
  groundRef.boundSphere = Math::Vector4(6, 0, 6, 100);
  RenderableLink castOn;
  ShadowSimpleCache cache;
  SimpleShadow_CacheInit(cache, &castOn, 0, ShadowSimpleParams());
  Renderable caster;
  Place(caster, cache, 5.1f, 4.3f);
  SimpleShadow shadows;
  shadows.SceneCollide(&caster, &scene, 1);
  float h;
  Math::Vector n;
  ASSERT_TRUE(terrain.Below(5.1f, 6.0f, 4.3f, 30.0f, h, n, groundXf.worldMat));
  EXPECT_NEAR(cache.shadowHeight, h, 1e-3f);
  EXPECT_EQ(cache.castOnEnt, 1);  // a ground that may move
  castOn.Clear();
}

TEST_F(SimpleShadowTest, CollisionSlotsGoToTheHighestPriority) {
  SimpleShadow shadows;
  RenderableLink links[4];
  ShadowSimpleCache caches[4];
  Renderable casters[4];
  for (int i = 0; i < 4; ++i) {
    SimpleShadow_CacheInit(caches[i], &links[i], 0, ShadowSimpleParams());
    Place(casters[i], caches[i], 1.5f + i, 1.5f);
    shadows.UpdateSimpleShadow(&casters[i], &scene, 1);  // the first, immediate collision
  }
  shadows.ClearDrawQueue();
  // Unmoved on identity ground: +2 each frame. Equal priorities: the first
  // claims keep their slots.
  for (int i = 0; i < 3; ++i) shadows.UpdateSimpleShadow(&casters[i], &scene, 1);
  EXPECT_EQ(shadows.sCollQueue[0].cache, &caches[0]);
  EXPECT_EQ(shadows.sCollQueue[1].cache, &caches[1]);
  EXPECT_EQ(caches[0].collPriority, 2u);
  EXPECT_EQ(shadows.nextDrawIdx, 1);  // the third got no slot and is drawn as it is
  // A caster that moved gains 6 and outranks both: slot 1's holder is pushed
  // out and drawn, slot 0's moves down.
  Place(casters[3], caches[3], 4.6f, 1.5f);
  shadows.UpdateSimpleShadow(&casters[3], &scene, 1);
  EXPECT_EQ(caches[3].collPriority, 6u);
  EXPECT_EQ(shadows.sCollQueue[0].cache, &caches[3]);
  EXPECT_EQ(shadows.sCollQueue[1].cache, &caches[0]);
  EXPECT_EQ(shadows.nextDrawIdx, 2);
  EXPECT_EQ(shadows.sDrawQueue[1], &caches[1]);
  // The slots' collision resets their priority and queues them.
  shadows.PreProcessSlots();
  for (int k = 0; k < 2; ++k) shadows.sCollQueue[k].cache->Collide(groundRef, 1);
  shadows.PostProcessSlots();
  EXPECT_EQ(caches[3].collPriority, 0u);
  EXPECT_EQ(shadows.sCollQueue[0].cache, nullptr);
  EXPECT_EQ(shadows.nextDrawIdx, 4);
  for (RenderableLink& l : links) l.Clear();
}

TEST_F(SimpleShadowTest, MovingOffTheTriangleRaisesThePriorityAndTheHeightFollowsItsPlane) {
  RenderableLink castOn;
  ShadowSimpleCache cache;
  SimpleShadow_CacheInit(cache, &castOn, 0, ShadowSimpleParams());
  Renderable caster;
  Place(caster, cache, 2.3f, 3.2f);
  SimpleShadow shadows;
  shadows.UpdateSimpleShadow(&caster, &scene, 1);
  const Math::Vector v0 = cache.poly.vert[0];
  const u32 before = cache.collPriority;
  // Far away: the caster left its triangle (+6 moved, +20 left).
  SimpleShadow::NudgeIt(cache, Math::Vector(7.5f, 0, 7.5f));
  EXPECT_EQ(cache.collPriority, before + 20);
  EXPECT_NEAR(cache.shadowHeight, v0.y + cache.dydx * (7.5f - v0.x) + cache.dydz * (7.5f - v0.z), 1e-4f);
  // Moving only in y is no move.
  cache.collPriority = 0;
  caster.worldBound.lower.y += 3, caster.worldBound.upper.y += 3;
  shadows.sCollQueue[0] = shadows.sCollQueue[1] = ShadowSimpleCollisionQueue();
  shadows.UpdateSimpleShadow(&caster, &scene, 1);
  EXPECT_EQ(cache.collPriority, 2u);
  castOn.Clear();
}

TEST_F(SimpleShadowTest, TheCollidersFrameStepDrawsASimpleShadowCastersQuad) {
  Bucket buckets[12];
  ProjectShadowView::TileBuckets(buckets, 2, 512, 0, 0);
  ProjectShadowView view;
  view.Create(&scene, 512, buckets, 12);
  RenderSceneCollider collider;
  collider.Create(&scene, &view, nullptr);
  Viewport vp(Viewport::VIEWPORT_3D), other(Viewport::VIEWPORT_3D);
  collider.AddViewport(&vp);
  RenderableLink castOn;
  ShadowSimpleCache cache;
  SimpleShadow_CacheInit(cache, &castOn, 0, ShadowSimpleParams());
  Renderable caster;
  Place(caster, cache, 3.4f, 2.2f);
  caster.projectShadowFlags = 0x1 | 0x800;  // a simple shadow instead of a projected one
  RenderableSceneRef casterRef;
  casterRef.rend = &caster;
  casterRef.visibleRefFlags = Viewport::VISIBILITY_MASK_SHADOW | 1;
  casterRef.boundSphere = Math::Vector4(3.4f, 6, 2.2f, 1);
  scene.rendLists[1] = &casterRef;
  scene.rendCounts[1] = 1;
  collider.FrameStep();
  EXPECT_EQ(view.GetBucketUsed(), 0);
  ASSERT_EQ(view.mySimpleShadows.nextDrawIdx, 1);
  EXPECT_EQ(cache.frameListNext, ShadowSimpleCache::kNotListed());  // unlisted again
  float h;
  Math::Vector n;
  ASSERT_TRUE(terrain.Below(3.4f, 6.0f, 2.2f, 30.0f, h, n, Math::_matIdentity));
  EXPECT_NEAR(cache.shadowHeight, h, 1e-3f);
  Platform::GX::Reset();
  TestSupport::ReportCapture reports;
  collider.DrawReceivers(&other);  // not one of the collider's viewports
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), Platform::GX::CallId::GXEnd), 0);
  collider.DrawReceivers(&vp);
  // The queue is drawn with the multiplying blend and restored; a shadow
  // whose texture is not loaded has no shape and is skipped.
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), Platform::GX::CallId::GXSetBlendMode), 2);
  EXPECT_EQ(Platform::GX::CountCalls(Platform::GX::CurrentFrame(), Platform::GX::CallId::GXEnd), 0);
  EXPECT_EQ(Platform::GX::MisuseCount(), 0) << reports.text();
  castOn.Clear();
}

// --- Projected-shadow volumes ------------------------------------------------------------

// Sutherland-Hodgman: whether any part of the triangle lies inside the box
// [-h, h] (an independent check of the volume test).
bool ClipsIntoBox(std::vector<Math::Vector> poly, const Math::Vector& h) {
  for (int axis = 0; axis < 3 && !poly.empty(); ++axis)
    for (float sign : {1.0f, -1.0f}) {
      auto d = [&](const Math::Vector& p) {
        const float c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        const float lim = axis == 0 ? h.x : axis == 1 ? h.y : h.z;
        return lim - sign * c;  // >= 0 inside
      };
      std::vector<Math::Vector> out;
      for (size_t i = 0; i < poly.size(); ++i) {
        const Math::Vector& a = poly[i];
        const Math::Vector& b = poly[(i + 1) % poly.size()];
        const float da = d(a), db = d(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) out.push_back(a + (b - a) * (da / (da - db)));
      }
      poly = out;
      if (poly.empty()) break;
    }
  return !poly.empty();
}

TEST_F(CasterTest, ACachesVolumeCollectsTheGroundTrianglesItMeetsButNeverItsOwnCaster) {
  Terrain terrain;
  Add(0, 10, 0x1 | 0x10);
  rends[0].worldBound = BroadBound{Math::Vector(3, 2, 3), Math::Vector(4, 3, 4)};
  data[0].shadowDirectionType = 1;  // straight down
  data[0].shadowCastDepth = 4.0f;
  Gather();
  ASSERT_EQ(view.cacheCount, 1u);
  ProjectShadowView::ShadowCache& c = *view.cacheList[0];
  // The volume runs from the caster's top down by its extent and the depth.
  EXPECT_NEAR(c.boundCenter.y, 3.0f - 0.5f * (1.0f + 4.0f), 1e-4f);
  EXPECT_NEAR(c.boundHalf.z, 2.5f, 1e-4f);
  EXPECT_NEAR(c.boundCenter.x, 3.5f, 1e-4f);

  view.PreProcess();
  RenderableSceneRef ground;
  ground.rend = &terrain.rend;
  ground.sceneRefFlags = SCENEREF_SHADOW_RECEIVER | SCENEREF_IDENTITY_XFORM;
  ground.visibleRefFlags = 1;
  ground.boundSphere = Math::Vector4(4, 0, 4, 8);
  terrain.rend.worldBound = BroadBound{Math::Vector(0, -1, 0), Math::Vector(8, 1, 8)};
  view.CacheCollide(ground, 1);
  view.CacheCollide(refs[0], 1);  // the caster itself
  Renderable other;
  other.worldBound = BroadBound{Math::Vector(3, 0, 3), Math::Vector(4, 1, 4)};
  RenderableSceneRef otherRef;
  otherRef.rend = &other;
  otherRef.visibleRefFlags = 1;
  otherRef.boundSphere = Math::Vector4(3.5f, 0.5f, 3.5f, 0.8f);
  view.CacheCollide(otherRef, 1);
  view.PostProcess();

  // The triangles kept are exactly those that reach into the volume, found
  // here by clipping every terrain triangle against it.
  int expected = 0;
  for (const auto& t : terrain.triangles) {
    std::vector<Math::Vector> v;
    for (int k = 0; k < 3; ++k) {
      const Math::Vector p = Math::Vector(terrain.positions[t[k]]) - c.boundCenter;
      v.push_back(Math::Vector(p.x, p.z, -p.y));  // left, up, at for a light straight down
    }
    expected += ClipsIntoBox(v, c.boundHalf);
  }
  EXPECT_GT(expected, 0);
  EXPECT_EQ(c.polyCount, expected);
  EXPECT_LE(c.polyBound.lower.x, 3.0f);
  // Receivers: the ground and the other renderable, never the caster.
  std::vector<Renderable*> got(c.receiver, c.receiver + c.entCount);
  EXPECT_NE(std::find(got.begin(), got.end(), &terrain.rend), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), &other), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), &rends[0]), got.end());
}

TEST_F(CasterTest, TheLightDirectionFollowsTheDirectionType) {
  Add(0, 10, 0x1);
  rends[0].worldBound = BroadBound{Math::Vector(1, 1, 1), Math::Vector(3, 3, 3)};
  // The caster's light kit: its specular light leans on all three axes.
  LightKitData kit;
  kit.specDir = Math::Vector4(0.48f, -0.6f, 0.64f, 0.0f);
  struct Case {
    u8 type;
    Math::Vector vec, want;
    LightKitData* kit;
  } cases[] = {{0, {1, 0, 0}, {1, 0, 0}, &kit},
               {1, {1, 0, 0}, {0, -1, 0}, &kit},
               {2, {1, 0, 0}, {0, 0, -1}, &kit},
               {3, {1, 0, 0}, {-0.48f, 0.6f, -0.64f}, &kit},  // the reverse of the kit's specular direction
               {3, {0, 0, 1}, {0, 0, 1}, nullptr},            // no kit: as given
               {4, {0, 0, 1}, {0, 0, 1}, &kit},
               {5, {2, 6, 2}, {0, -1, 0}, &kit},
               {5, {2, 2, 2}, {0, -1, 0}, &kit}};  // a point at the centre: straight down
  scene.defaultShadowDir = Math::Vector(0, 0, -1);
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.type));
    data[0].shadowDirectionType = k.type;
    data[0].shadowVec = k.vec;
    rends[0].lightState.kit = k.kit;
    Gather();
    const Bucket& b = buckets[0];
    EXPECT_NEAR(b.basisAt.x, k.want.x, 1e-5f);
    EXPECT_NEAR(b.basisAt.y, k.want.y, 1e-5f);
    EXPECT_NEAR(b.basisAt.z, k.want.z, 1e-5f);
    EXPECT_NEAR(b.basisLeft.x * b.basisAt.x + b.basisLeft.y * b.basisAt.y + b.basisLeft.z * b.basisAt.z, 0.0f, 1e-5f);
  }
  rends[0].lightState.kit = nullptr;
}

// --- Large casters ------------------------------------------------------------------------

// Single triangles against the box (0..2, 0..1, 0..2): rays up from its
// centre (bit 0) and its four corners.
TEST(StaticReceiverRayCasterTest, RaysHitTrianglesAboveTheBoxTopThatAreNotNearlyVertical) {
  struct Case {
    const char* what;
    Math::Vector3 a, b, c;
    u32 hits;
  } cases[] = {
      {"a wide roof above", {-10, 3, -10}, {30, 3, -10}, {-10, 3, 30}, 0x1F},
      {"the same below the top", {-10, 0.5f, -10}, {30, 0.5f, -10}, {-10, 0.5f, 30}, 0},
      {"the same exactly at the top", {-10, 1, -10}, {30, 1, -10}, {-10, 1, 30}, 0},
      {"a small one over the centre", {0.8f, 2, 0.8f}, {1.4f, 2, 0.8f}, {0.8f, 2, 1.4f}, 0x1},
      {"one over the corner at (2, 0)", {1.4f, 2, -0.5f}, {2.6f, 2, -0.5f}, {2.6f, 2, 0.7f}, 0x4},
      {"a roof steeper than 85 degrees", {-10, 3, -10}, {30, 3, -10}, {-10, 500, 30}, 0},
      {"a roof a little less steep", {-10, 3, -10}, {30, 3, -10}, {-10, 400, 30}, 0x1F},
      {"a roof facing down", {-10, 3, -10}, {-10, 3, 30}, {30, 3, -10}, 0x1F},
  };
  const BroadBound box{Math::Vector(0, 0, 0), Math::Vector(2, 1, 2)};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StaticReceiverRayCaster rays(box);
    const bool goOn = rays.Leaf(k.a, k.b, k.c);
    EXPECT_EQ(rays.hitFlags, k.hits);
    EXPECT_EQ(goOn, k.hits != StaticReceiverRayCaster::kAllHit) << "the query stops once every ray hit";
  }
  // The centre keeps the lowest roof it meets.
  StaticReceiverRayCaster rays(box);
  rays.Leaf({0.8f, 5, 0.8f}, {1.4f, 5, 0.8f}, {0.8f, 5, 1.4f});
  rays.Leaf({0.8f, 3, 0.8f}, {1.4f, 3, 0.8f}, {0.8f, 3, 1.4f});
  rays.Leaf({0.8f, 4, 0.8f}, {1.4f, 4, 0.8f}, {0.8f, 4, 1.4f});
  EXPECT_EQ(rays.nearestHeight, 3.0f);
}

// A large caster: a flat roof at height 10 over x, z in 0 to 10 with one
// cell (x 7 to 8, z 2 to 3) left open, whose model's whole collision tree
// is reached through its instance. The light falls straight down.
class LargeCasterTest : public CasterTest {
 protected:
  void SetUp() override {
    CasterTest::SetUp();
    std::vector<Math::Vector3> positions;
    for (int z = 0; z <= 10; ++z)
      for (int x = 0; x <= 10; ++x) positions.push_back(Math::Vector3(float(x), 10.0f, float(z)));
    std::vector<std::array<u32, 3>> triangles;
    for (u32 z = 0; z < 10; ++z)
      for (u32 x = 0; x < 10; ++x) {
        if (x == 7 && z == 2) continue;
        const u32 i = z * 11 + x;
        triangles.push_back({i, i + 11, i + 1});
        triangles.push_back({i + 1, i + 11, i + 12});
      }
    ASSERT_TRUE(Tools::BuildKDTree(positions, triangles, blob));
    auto* tree = reinterpret_cast<Math::CollKDTree*>(blob.tree.data());
    ASSERT_TRUE(tree->Validate(static_cast<u32>(blob.tree.size())));
    tree->FixHeader();
    tree->FixVerts(blob.vertices.data());
    proto.allCollTree = tree;
    article.model.modelProto = &proto;

    Add(0, 10, 0x1 | 0x80);
    rends[0].worldBound = BroadBound{Math::Vector(0, 9.5f, 0), Math::Vector(10, 10.5f, 10)};
    rends[0].parentInstance = &article;
    data[0].shadowDirectionType = 1;
    data[0].shadowCastDepth = 20.0f;
    data[0].shadowColor = Math::Vector4(0.5f, 0.25f, 0.0f, 0.5f);
  }
  // One frame's collision over the receivers.
  void Collide() {
    Gather();
    ASSERT_EQ(view.cacheCount, 1u);
    view.PreProcess();
    for (size_t i = 1; i < refs.size(); ++i) view.CacheCollide(refs[i], 1);
    view.PostProcess();
  }
  // Renderable i with a box of the scene under the roof.
  Renderable& Receiver(int i, const Math::Vector& lower, const Math::Vector& upper, u32 flags, u32 sceneRefFlags = 0) {
    Renderable& r = rends[i];
    r.projectShadowFlags = flags;
    r.worldBound = BroadBound{lower, upper};
    RenderableSceneRef ref;
    ref.rend = &r;
    ref.visibleRefFlags = 1;
    ref.sceneRefFlags = sceneRefFlags;
    const Math::Vector c = (lower + upper) * 0.5f, h = (upper - lower) * 0.5f;
    ref.boundSphere = Math::Vector4(c.x, c.y, c.z, std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z));
    refs.push_back(ref);
    return r;
  }
  bool Receives(const Renderable& r) const {
    const ProjectShadowView::ShadowCache& c = *view.cacheList[0];
    return std::find(c.receiver, c.receiver + c.entCount, &r) != c.receiver + c.entCount;
  }

  Tools::KDTreeBlob blob;
  ModelPrototype proto;
  World::ModelInstanceArticle article;
};

TEST_F(LargeCasterTest, ARenderableWhollyInTheShadowIsDarkenedAndOnePartlyOutsideIsNot) {
  struct Case {
    const char* what;
    Math::Vector lower, upper;
    u32 flags;
    u32 sceneRefFlags;
    bool darkened, receives;
  } cases[] = {
      {"wholly under the roof", {4, 0, 4}, {6, 2, 6}, 0x100 | 0x10, 0, true, false},
      {"just under its underside", {2, 9.6f, 2}, {3, 9.9f, 3}, 0x100, 0, true, false},
      {"one side beyond the roof's edge", {9, 0, 4}, {11, 2, 6}, 0x100 | 0x10, 0, false, true},
      {"its centre under the open cell", {6.9f, 0, 1.9f}, {8.1f, 2, 3.1f}, 0x100, 0, false, true},
      {"reaching above the roof", {2, 9, 2}, {3, 11, 3}, 0x100, 0, false, true},
      {"not asking for the test", {4, 0, 4}, {6, 2, 6}, 0x10, 0, false, true},
      {"asking with 0x200 too", {4, 0, 4}, {6, 2, 6}, 0x100 | 0x200, 0, false, true},
      {"with the identity transform", {4, 0, 4}, {6, 2, 6}, 0x100, SCENEREF_IDENTITY_XFORM, false, false},
  };
  constexpr int kCases = sizeof(cases) / sizeof(cases[0]);
  for (int i = 0; i < kCases; ++i) Receiver(1 + i, cases[i].lower, cases[i].upper, cases[i].flags, cases[i].sceneRefFlags);
  Collide();
  // receiveColor = shadow colour - 1 with alpha 0.5: scaled by 0.5, plus 1.
  const Math::Vector4 dark(0.75f, 0.625f, 0.5f, 1.25f);
  for (int i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].what);
    const Renderable& r = rends[1 + i];
    EXPECT_EQ((r.projectShadowFlags & 0x400) != 0, cases[i].darkened);
    const Math::Vector4 want = cases[i].darkened ? dark : Math::Vector4(1, 1, 1, 0);
    EXPECT_FLOAT_EQ(r.postColorMul.x, want.x);
    EXPECT_FLOAT_EQ(r.postColorMul.y, want.y);
    EXPECT_FLOAT_EQ(r.postColorMul.z, want.z);
    EXPECT_FLOAT_EQ(r.postColorMul.w, want.w);
    EXPECT_EQ(Receives(r), cases[i].receives);
  }

  // Moved out to the roof's edge, the first one is lit again and receives
  // the shadow like any other renderable.
  rends[1].worldBound = BroadBound{Math::Vector(9, 0, 4), Math::Vector(11, 2, 6)};
  refs[1].boundSphere = Math::Vector4(10, 1, 5, 1.8f);
  Collide();
  EXPECT_EQ(rends[1].projectShadowFlags & 0x400, 0u);
  EXPECT_EQ(rends[1].postColorMul.x, 1.0f);
  EXPECT_EQ(rends[1].postColorMul.w, 0.0f);
  EXPECT_TRUE(Receives(rends[1]));
  EXPECT_NE(rends[2].projectShadowFlags & 0x400, 0u) << "still under the roof";
}

TEST_F(LargeCasterTest, ARenderableThatLeavesItsSceneIsLetGoAndNotTouchedAgain) {
  // A renderable of a scene of its own, darkened under the roof.
  const int size = Scene::GetCreateSize(1, 8, 1, 1);
  std::vector<u8> storage(static_cast<size_t>(size) + 16);
  Scene own;
  ASSERT_TRUE(own.Create(storage.data(), size, 1, 8, 1, 1));
  Renderable& r = Receiver(1, Math::Vector(4, 0, 4), Math::Vector(6, 2, 6), 0x100);
  r.SetViewportVisibleMask(1);
  own.AddRenderable(&r);
  ASSERT_NE(r.sceneRef, nullptr);
  Collide();
  ASSERT_NE(r.projectShadowFlags & 0x400, 0u);
  // It leaves its scene (as before it is destroyed): the next collision of
  // the shadow must not write to it any more.
  own.RemoveRenderable(&r);
  refs.pop_back();
  r.postColorMul = Math::Vector4(7, 7, 7, 7);
  Collide();
  EXPECT_EQ(r.postColorMul.x, 7.0f);
  EXPECT_EQ(view.cacheList[0]->darkCount, 0);
  own.Destroy();
}

TEST_F(LargeCasterTest, WithoutTheCastersModelTreeNothingIsDarkened) {
  Renderable& r = Receiver(1, Math::Vector(4, 0, 4), Math::Vector(6, 2, 6), 0x100);
  struct Case {
    const char* what;
    World::ModelInstanceArticle* instance;
    const Math::CollKDTree* tree;
  } cases[] = {{"no instance", nullptr, proto.allCollTree}, {"no tree", &article, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rends[0].parentInstance = k.instance;
    proto.allCollTree = k.tree;
    Collide();
    EXPECT_EQ(r.projectShadowFlags & 0x400, 0u);
    EXPECT_TRUE(Receives(r));
  }
}

// --- The collider and the effect light -----------------------------------------------------

TEST(RenderSceneColliderTest, AtMostFourDistinctViewports) {
  Scene scene;
  RenderSceneCollider collider;
  collider.Create(&scene, nullptr, nullptr);
  EXPECT_EQ(scene.GetRenderSceneCollider(), &collider);
  Viewport vps[5] = {Viewport(Viewport::VIEWPORT_3D), Viewport(Viewport::VIEWPORT_3D), Viewport(Viewport::VIEWPORT_3D),
                     Viewport(Viewport::VIEWPORT_3D), Viewport(Viewport::VIEWPORT_3D)};
  collider.AddViewport(&vps[0]);
  collider.AddViewport(&vps[0]);
  EXPECT_EQ(collider.viewportCount, 1u);
  for (int i = 1; i < 4; ++i) collider.AddViewport(&vps[i]);
  TestSupport::ReportCapture reports;
  collider.AddViewport(&vps[4]);
  EXPECT_EQ(collider.viewportCount, 4u);
  EXPECT_TRUE(reports.Has("fifth viewport"));
  vps[1].SetVisibleMask(6);
  vps[2].rendering = false;
  vps[2].SetVisibleMask(8);
  EXPECT_EQ(collider.AnyVisibleMask(), 7u);
}

class FXLightTest : public ::testing::Test {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  void SetUp() override {
    if (SceneGraph::scenesRender.Capacity() == 0) SceneGraph::CreateLists();
    mem.resize(static_cast<size_t>(Scene::GetCreateSize(1, 8, 4, 16)));
    ASSERT_TRUE(scene.Create(mem.data(), static_cast<int>(mem.size()), 1, 8, 4, 16));
    fx.Create(&scene);
  }
  void TearDown() override { scene.Destroy(); }
  // The light's receivers drawn for the viewport on a fresh frame, with no
  // misuse of the pipe: the draws of the display lists called.
  std::vector<Platform::GX::Draw> DrawnLists(const Viewport& vp) {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    Platform::GX::Reset();
    fx.DrawReceivers(&vp);
    const Platform::GX::Frame f = Platform::GX::CurrentFrame();
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
    std::vector<Platform::GX::Draw> lists;
    for (const Platform::GX::Call& call : f.calls)
      if (call.id == Platform::GX::CallId::GXCallDisplayList && call.draw >= 0)
        lists.push_back(f.draws[static_cast<size_t>(call.draw)]);
    return lists;
  }
  LightPointSpot& FxLight(float x, u16 mask) {
    lights.push_back(std::make_unique<LightPointSpot>());
    LightPointSpot& l = *lights.back();
    l.data.posInvRadius = Math::Vector4(x, 0, 0, 0.5f);
    l.boundData = Math::Vector4(2, 0, 0, 1);
    l.flags.lightMask = mask;
    l.projectScale = 1.0f;
    scene.AddLightPointSpot(&l);
    return l;
  }
  RenderableSceneRef Ref(Renderable& r, float x, u32 flags) {
    RenderableSceneRef ref;
    ref.rend = &r;
    ref.sceneRefFlags = 0x40000 | flags;
    ref.visibleRefFlags = 1;
    ref.boundSphere = Math::Vector4(x, 0, 0, 1);
    r.worldBound = BroadBound{Math::Vector(x - 1, -1, -1), Math::Vector(x + 1, 1, 1)};
    r.viewAttrib.spaceFilter = 1;
    return ref;
  }

  std::vector<u8> mem;
  Scene scene;
  ProjectFXLight fx;
  std::vector<std::unique_ptr<LightPointSpot>> lights;
};

TEST_F(FXLightTest, SixLightsAtMostAndTransparentRenderablesTakeThemAsVertexLights) {
  for (int i = 0; i < 7; ++i) FxLight(10.0f * i, i == 1 ? 2 : 1);
  fx.PreProcess();
  EXPECT_EQ(fx.cacheCount, 6u);  // the seventh does nothing
  EXPECT_EQ(fx.caches[5].light, lights[5].get());
  EXPECT_EQ(fx.caches[2].sceneIndex, 2);  // after the scene's 0 ordinary lights

  struct Geom : Geometry {
    Geom() : Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  } geom;
  Renderable glass;
  glass.geom = &geom;
  glass.lightState.lightMask = 1;
  const RenderableSceneRef ref = Ref(glass, 0.5f, SCENEREF_ALPHA);
  fx.CacheCollide(ref, 1);
  ASSERT_EQ(glass.lightState.pointSpotCount, 1);
  EXPECT_EQ(glass.lightState.pointSpotIdx[0], 0);
  // A light on channel 2 is ignored by a renderable on channel 1.
  Renderable near1;
  near1.geom = &geom;
  near1.lightState.lightMask = 1;
  fx.CacheCollide(Ref(near1, 10.0f, SCENEREF_ALPHA), 1);
  EXPECT_EQ(near1.lightState.pointSpotCount, 0);
  // A renderable already holding six lights takes no more.
  near1.lightState.pointSpotCount = 6;
  fx.CacheCollide(Ref(near1, 20.0f, SCENEREF_ALPHA), 1);
  EXPECT_EQ(near1.lightState.pointSpotCount, 6);
}

TEST_F(FXLightTest, StaticGeometryGivesUpItsTrianglesInsideTheLight) {
  FxLight(4.0f, 1);
  fx.PreProcess();
  const Terrain shape;
  LitMesh terrain(shape.positions, shape.triangles,
                  std::vector<std::array<s8, 3>>(shape.positions.size(), std::array<s8, 3>{0, 64, 0}));
  RenderableSceneRef ref = Ref(terrain.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
  ref.boundSphere = Math::Vector4(4, 0, 4, 20);
  terrain.rend.worldBound = BroadBound{Math::Vector(0, -5, 0), Math::Vector(8, 5, 8)};
  fx.CacheCollide(ref, 1);
  EXPECT_TRUE(fx.caches[0].identityMat);
  // Exactly the triangles that meet the light's sphere are collected.
  int meeting = 0;
  for (const auto& t : terrain.triangles)
    meeting += Math::TriSphereOverlap(fx.caches[0].boundSphere, terrain.positions[t[0]], terrain.positions[t[1]],
                                      terrain.positions[t[2]]);
  EXPECT_GT(meeting, 0);
  EXPECT_EQ(fx.caches[0].polyCount, meeting);
  const ProjectFXLight::FXLightPoly& p = fx.caches[0].poly[0];
  EXPECT_NEAR(std::sqrt(p.n0[0] * p.n0[0] + p.n0[1] * p.n0[1] + p.n0[2] * p.n0[2]), 64.0, 1.5);

  // Drawn again: one list of every collected corner with its normal.
  Viewport vp(Viewport::VIEWPORT_3D);
  const std::vector<Platform::GX::Draw> lists = DrawnLists(vp);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].vertices.size(), 3u * fx.caches[0].polyCount);
  EXPECT_FLOAT_EQ(lists[0].vertices[1].pos[0], fx.caches[0].poly[0].v1.x);
  // Nothing collected: nothing drawn.
  fx.caches[0].polyCount = 0;
  Platform::GX::Reset();
  fx.DrawReceivers(&vp);
  EXPECT_TRUE(Platform::GX::CurrentFrame().calls.empty());
}

// The light's sphere, not its box, decides: of four triangles inside the
// light's box, one lies in a corner of the box outside the sphere and stays
// dark; one is inside, one crosses the sphere with its face only, one with an
// edge only. Each lit corner takes the normal the display list names for it,
// also where the list draws the triangle's first two corners swapped.
TEST_F(FXLightTest, OnlyTrianglesMeetingTheSphereAreLitWithTheNormalsTheirListNames) {
  FxLight(4.0f, 1);  // at (4, 0, 0), radius 2
  fx.PreProcess();
  const std::vector<Math::Vector3> p = {
      {4, 0, 0},          {4.5f, 0, 0},          {4, 0, 0.5f},           // inside
      {5.6f, 1.6f, 1.6f}, {5.9f, 1.6f, 1.6f},    {5.6f, 1.9f, 1.6f},     // the box's corner, outside
      {2.1f, 0.5f, -1.9f}, {5.9f, 0.5f, -1.9f},  {4, 0.5f, 1.95f},       // corners out, face through
      {2.5f, -1, -1.5f},  {5.5f, -1, -1.5f},     {4, -1.5f, -3},         // corners out, edge through
  };
  std::vector<std::array<s8, 3>> n;
  for (size_t i = 0; i < p.size(); ++i) n.push_back({static_cast<s8>(i), static_cast<s8>(-2 * int(i)), 64});
  LitMesh mesh(p, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, n, {true, false, false, true});
  for (const auto& t : mesh.triangles) {
    for (u32 v : t) {
      const Math::Vector3& q = p[v];
      ASSERT_TRUE(q.x >= 2 && q.x <= 6 && q.y >= -2 && q.y <= 2) << "every corner's x and y in the box";
    }
  }
  RenderableSceneRef ref = Ref(mesh.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
  ref.boundSphere = Math::Vector4(4, 0, 0, 4);
  mesh.rend.worldBound = BroadBound{Math::Vector(2, -2, -3), Math::Vector(6, 2, 2)};
  fx.CacheCollide(ref, 1);
  const ProjectFXLight::FXLightCache& c = fx.caches[0];
  ASSERT_EQ(c.polyCount, 3);
  EXPECT_EQ(c.entCount, 0) << "geometry in world space gives its triangles, not itself";
  bool seen[4] = {};
  for (int k = 0; k < c.polyCount; ++k) {
    const ProjectFXLight::FXLightPoly& poly = c.poly[k];
    int t = 0;
    while (t < 4 && !(p[mesh.triangles[t][0]].x == poly.v0.x && p[mesh.triangles[t][0]].y == poly.v0.y &&
                      p[mesh.triangles[t][0]].z == poly.v0.z))
      ++t;
    ASSERT_LT(t, 4);
    EXPECT_NE(t, 1) << "the triangle outside the sphere is not lit";
    seen[t] = true;
    const s8* corners[3] = {poly.n0, poly.n1, poly.n2};
    for (int j = 0; j < 3; ++j) {
      const std::array<s8, 3>& want = n[mesh.triangles[t][j]];
      EXPECT_EQ(corners[j][0], want[0]) << "triangle " << t << " corner " << j;
      EXPECT_EQ(corners[j][1], want[1]) << "triangle " << t << " corner " << j;
      EXPECT_EQ(corners[j][2], want[2]) << "triangle " << t << " corner " << j;
    }
  }
  EXPECT_TRUE(seen[0] && seen[2] && seen[3]);
  fx.PreProcess();
}

// Axis-aligned geometry puts the light exactly level with a triangle's
// corner along one of its edges: the nearest point, the corner, is sqrt(5)
// from the light, outside its sphere (radius 2), though the triangle's
// plane passes within 1. It stays dark; moved 0.5 nearer it is lit.
TEST_F(FXLightTest, ATriangleWhoseNearestCornerIsOutsideTheSphereStaysDarkAlsoLevelWithTheLight) {
  FxLight(4.0f, 1);  // at (4, 0, 0), radius 2
  for (const float z : {2.0f, 1.5f}) {
    SCOPED_TRACE(testing::Message() << "nearest corner at z " << z);
    fx.PreProcess();
    LitMesh mesh({{4, -1, z}, {6, -1, z}, {4, -1, z + 2}}, {{0, 1, 2}}, std::vector<std::array<s8, 3>>(3, {0, 64, 0}));
    RenderableSceneRef ref = Ref(mesh.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
    ref.boundSphere = Math::Vector4(5, -1, z + 1, 2);
    mesh.rend.worldBound = BroadBound{Math::Vector(4, -1, z), Math::Vector(6, -1, z + 2)};
    fx.CacheCollide(ref, 1);
    EXPECT_EQ(fx.caches[0].polyCount, z == 2.0f ? 0 : 1);
  }
  fx.PreProcess();
}

// A triangle whose list entry lies past its geometry's list, or names a
// vertex the geometry does not have, is not lit (and nothing is read
// outside the geometry).
TEST_F(FXLightTest, ATriangleNamingWhatItsGeometryLacksIsNotLit) {
  FxLight(4.0f, 1);
  fx.PreProcess();
  LitMesh mesh({{4, 0, 0}, {4.5f, 0, 0}, {4, 0, 0.5f}}, {{0, 1, 2}}, {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}});
  RenderableSceneRef ref = Ref(mesh.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
  TestSupport::ReportCapture reports;
  mesh.builder.geom.vertexCount = 2;  // the third corner's normal is past the array
  fx.CacheCollide(ref, 1);
  EXPECT_EQ(fx.caches[0].polyCount, 0);
  mesh.builder.geom.vertexCount = 3;
  mesh.builder.geom.indexInfo.indexBuffer.handle.SetSizes(3, 12);  // the list ends inside the second entry
  fx.PreProcess();
  fx.CacheCollide(ref, 1);
  EXPECT_EQ(fx.caches[0].polyCount, 0);
  mesh.builder.geom.indexInfo.indexBuffer.handle.SetSizes(3, static_cast<u32>(mesh.list.size()));
  fx.PreProcess();
  fx.CacheCollide(ref, 1);
  EXPECT_EQ(fx.caches[0].polyCount, 1);
  fx.PreProcess();
}

// The normal's stride is the shader's and its stream the geometry's: a
// normal whose three bytes pass the bytes the builder bound for its stream
// is not read, and its triangle is not lit. The mesh's vertices are 16 bytes
// (normal at 12), the third vertex's normal at bytes 44 to 46.
TEST_F(FXLightTest, ATriangleWhoseNormalPassesItsStreamIsNotLit) {
  FxLight(4.0f, 1);
  LitMesh mesh({{4, 0, 0}, {4.5f, 0, 0}, {4, 0, 0.5f}}, {{0, 1, 2}}, {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}});
  mesh.vertices.resize(200, 0x55);  // room for the longer strides' reads
  const RenderableSceneRef ref = Ref(mesh.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
  const struct Case {
    u8 stride;
    int bound;  // bytes of the stream
    int third;  // the third corner's normal's first byte, or -1: not lit
  } cases[] = {{16, 48, 7}, {16, 47, 7}, {16, 46, -1}, {64, 48, -1}, {64, 143, 0x55}, {64, 142, -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stride " << int(k.stride) << ", stream of " << k.bound << " bytes");
    mesh.rec.norm.vstride = k.stride;
    mesh.stream.BindBuffer(mesh.vertices.data(), k.bound);
    fx.PreProcess();
    fx.CacheCollide(ref, 1);
    ASSERT_EQ(fx.caches[0].polyCount, k.third >= 0 ? 1 : 0);
    if (k.third >= 0) {
      EXPECT_EQ(fx.caches[0].poly[0].n2[0], k.third);
    }
  }
  fx.PreProcess();
}

// Of more triangles inside the light than its cache holds, the first 384
// are lit and the rest dropped: nothing is written past the cache (the
// receivers after it stay empty), and all 384 are drawn again, each with
// the normals its list names.
TEST_F(FXLightTest, TrianglesPastTheCachesLastAreDropped) {
  FxLight(4.0f, 1);  // at (4, 0, 0), radius 2
  fx.PreProcess();
  std::vector<Math::Vector3> p;
  std::vector<std::array<u32, 3>> tris;
  std::vector<std::array<s8, 3>> n;
  for (u32 i = 0; i < 400; ++i) {
    const float x = 3.0f + 0.1f * static_cast<float>(i % 20), z = -1.0f + 0.1f * static_cast<float>(i / 20);
    for (const Math::Vector3& corner : {Math::Vector3(x, 0, z), Math::Vector3(x + 0.05f, 0, z), Math::Vector3(x, 0, z + 0.05f)}) {
      n.push_back({static_cast<s8>(i % 100), static_cast<s8>(i / 100), static_cast<s8>(p.size() % 3)});
      p.push_back(corner);
    }
    tris.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  LitMesh mesh(p, tris, n);
  RenderableSceneRef ref = Ref(mesh.rend, 4.0f, SCENEREF_IDENTITY_XFORM);
  ref.boundSphere = Math::Vector4(4, 0, 0, 2);
  fx.CacheCollide(ref, 1);
  fx.CacheCollide(ref, 1);  // full: nothing more
  const ProjectFXLight::FXLightCache& c = fx.caches[0];
  ASSERT_EQ(c.polyCount, ProjectFXLight::kMaxPolys);
  EXPECT_EQ(c.entCount, 0);
  for (const RenderableLink& link : c.receiverLink) EXPECT_EQ(link.rend, nullptr);
  std::vector<bool> seen(tris.size());
  for (int k = 0; k < c.polyCount; ++k) {
    const ProjectFXLight::FXLightPoly& poly = c.poly[k];
    const u32 t = static_cast<u32>(poly.n0[0]) + 100u * static_cast<u32>(poly.n0[1]);
    ASSERT_LT(t, tris.size());
    EXPECT_FALSE(seen[t]) << "triangle " << t << " once";
    seen[t] = true;
    EXPECT_EQ(poly.v0.x, p[3 * t].x);
    EXPECT_EQ(poly.v2.z, p[3 * t + 2].z);
    EXPECT_EQ(poly.n1[2], 1);
    EXPECT_EQ(poly.n2[2], 2);
  }
  Viewport vp(Viewport::VIEWPORT_3D);
  const std::vector<Platform::GX::Draw> lists = DrawnLists(vp);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].vertices.size(), 3u * ProjectFXLight::kMaxPolys);
  fx.PreProcess();
}

// A receiver turned and scaled unevenly: its x axis at half length, turned
// 45 degrees about z. The light's sphere (radius 2) reaches 4 of its units
// along x, so a triangle of its 3.4 to 3.7 units from the light (1.7 to
// 1.85 in the world) meets it; a radius of 2 x 1.58 units (the length of
// the inverse's rows, which mix the axes' scales) would have left that
// triangle's part of the tree unvisited. The triangles beyond 5 of its units
// (2.5 in the world) stay out.
TEST_F(FXLightTest, ATurnedUnevenlyScaledReceiverIsMetAsFarAsTheSphereReaches) {
  FxLight(4.0f, 1);
  fx.PreProcess();
  std::vector<Math::Vector3> p = {{-3.4f, 0, -0.1f}, {-3.7f, 0, -0.1f}, {-3.4f, 0.1f, 0.1f}};
  std::vector<std::array<u32, 3>> tris = {{0, 1, 2}};
  for (u32 i = 0; i < 6; ++i) {
    const float x = 5.0f + static_cast<float>(i);
    for (const Math::Vector3& corner : {Math::Vector3(x, 0, -0.1f), Math::Vector3(x + 0.3f, 0, -0.1f), Math::Vector3(x, 0.1f, 0.1f)})
      p.push_back(corner);
    tris.push_back({3 * i + 3, 3 * i + 4, 3 * i + 5});
  }
  LitMesh mesh(p, tris, std::vector<std::array<s8, 3>>(p.size(), std::array<s8, 3>{0, 64, 0}), {}, 1);
  const float h = std::sqrt(0.5f);
  RenderableTransform turned;
  turned.worldMat.Assign(0.5f * h, 0.5f * h, 0, -h, h, 0, 0, 0, 1, 4, 0, 0);
  turned.RefreshScale();
  mesh.rend.xform = &turned;
  for (size_t v = 0; v < 3; ++v) {
    Math::Vector w;
    Math::Mul(w, Math::Vector(p[v]), turned.worldMat);
    const float d = std::sqrt((w.x - 4) * (w.x - 4) + w.y * w.y + w.z * w.z);
    ASSERT_TRUE(d > 1.69f && d < 1.9f) << "corner " << v << " at " << d << " from the light";
  }
  fx.CacheCollide(Ref(mesh.rend, 4.0f, 0), 1);
  const ProjectFXLight::FXLightCache& c = fx.caches[0];
  ASSERT_EQ(c.entCount, 1);
  EXPECT_EQ(c.receiverLink[0].rend, &mesh.rend);
  // Only that triangle meets it: without it the receiver is not taken.
  std::vector<std::array<u32, 3>> farTris;
  for (u32 i = 0; i < 6; ++i) farTris.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  LitMesh far(std::vector<Math::Vector3>(p.begin() + 3, p.end()), farTris,
              std::vector<std::array<s8, 3>>(p.size() - 3, std::array<s8, 3>{0, 64, 0}), {}, 1);
  far.rend.xform = &turned;
  fx.PreProcess();
  fx.CacheCollide(Ref(far.rend, 4.0f, 0), 1);
  EXPECT_EQ(fx.caches[0].entCount, 0);
  fx.PreProcess();
}

// A moved renderable that meets the light is taken whole, once however often
// it is met, and drawn again from its own list through its own matrix; one
// whose triangles only come near the sphere (inside its box) is not.
TEST_F(FXLightTest, AMovedRenderableMeetingTheLightIsTakenWholeOnceAndDrawnThroughItsMatrix) {
  FxLight(4.0f, 1);
  fx.PreProcess();
  const std::vector<std::array<s8, 3>> up(3, std::array<s8, 3>{0, 64, 0});
  LitMesh near({{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}}, {{0, 1, 2}}, up);
  LitMesh corner({{1.6f, 1.6f, 1.6f}, {1.9f, 1.6f, 1.6f}, {1.6f, 1.9f, 1.6f}}, {{0, 1, 2}}, up);
  RenderableTransform moved;
  moved.worldMat.MakeTranslate(4, 0, 0);
  moved.RefreshScale();
  for (LitMesh* m : {&near, &corner}) m->rend.xform = &moved;
  RenderableSceneRef nearRef = Ref(near.rend, 4.0f, 0), cornerRef = Ref(corner.rend, 4.0f, 0);
  fx.CacheCollide(nearRef, 1);
  fx.CacheCollide(nearRef, 1);
  fx.CacheCollide(cornerRef, 1);
  const ProjectFXLight::FXLightCache& c = fx.caches[0];
  EXPECT_FALSE(c.identityMat);
  EXPECT_EQ(c.polyCount, 0);
  ASSERT_EQ(c.entCount, 1) << "met twice, recorded once; the corner's triangle misses the sphere";
  EXPECT_EQ(c.receiverLink[0].rend, &near.rend);

  Viewport vp(Viewport::VIEWPORT_3D);
  const std::vector<Platform::GX::Draw> lists = DrawnLists(vp);
  ASSERT_EQ(lists.size(), 1u);
  const Platform::GX::Draw& d = lists[0];
  ASSERT_EQ(d.vertices.size(), 3u);
  EXPECT_FLOAT_EQ(d.vertices[1].pos[0], 0.5f) << "the receiver's own vertices, in its own frame";
  EXPECT_NEAR(d.vertices[1].nbt[0][1], 1.0f, 1e-6f) << "with its normals";
  Math::Matrix43 toView;
  Math::Mul(toView, moved.worldMat, *vp.GetInverseCameraMat());
  EXPECT_FLOAT_EQ(d.state->posMtx[0][0][3], toView.AsMtx()[0][3]) << "through its matrix";
  // Out of its scene before the draw: not drawn.
  fx.caches[0].receiverLink[0].Unlink();
  EXPECT_TRUE(DrawnLists(vp).empty());
  fx.PreProcess();
}

}  // namespace
