// Projected shadows drawn through the software pipe: casters chosen by the
// view are drawn into their tile and channel of the shadow target, the tiles
// are copied into the shadow textures, and the received shadows darken a
// lit wall exactly where the light projects each caster. Also the frame
// view's own parts: its space's entries and the cast/receive matrices.
#include "Engine/Graphics/ProjectShadow.h"

#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/RenderSceneCollider.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/ThreadStack.h"
#include "Platform/GX/GXHost.h"
#include "tests/Support/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace Graphics;
using Bucket = ProjectShadowView::Bucket;

// Casters: in 2 x 2 boxes in the plane z = 0 centred at (x, 0), each a
// triangle of three of the box's corners, caster i leaving out corner i (so
// each silhouette differs from the others in the same tile); the light
// along +z onto a wall at z = 5, seen by an orthographic camera at the
// origin looking along +z.
class ProjectShadowDrawTest : public ::testing::Test {
 protected:
  static constexpr int kCasters = 4;
  static constexpr float kWallZ = 5.0f;
  void SetUp() override {
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    if (!stack || stack->bufferEnd - stack->buffer < 256 * 1024) Memory::CreateThreadStack(256 * 1024);
    savedShared = ScreenRenderTargetWii::SharedBuffer;
    ScreenRenderTargetWii::SharedBuffer = shared.data();
    RasterScene::Begin();
    RenderState::Startup();
    ProjectShadowView::TileBuckets(buckets, 2, 512, 0, 0);
    view.Create(&scene, 512, buckets, 12);
    gatherViewport.SetVisibleMask(1);
    for (int i = 0; i < kCasters; ++i) {
      data[i].Init();
      data[i].shadowVec = Math::Vector(0, 0, 1);
      data[i].shadowColor = Math::Vector4(0.25f, 0.25f, 0.25f, 1.0f);
      Renderable& r = rends[i];
      r.projectShadowFlags = 0x1;
      r.projectShadowList = &data[i];
      r.projectShadowCount = 1;
      r.worldBound = BroadBound{Math::Vector(X(i) - 1, -1, -0.5f), Math::Vector(X(i) + 1, 1, 0.5f)};
      RenderableSceneRef ref;
      ref.rend = &r;
      ref.visibleRefFlags = Viewport::VISIBILITY_MASK_SHADOW | 1;
      ref.boundSphere = Math::Vector4(X(i), 0, 0, 1.5f);
      refs.push_back(ref);
    }
  }
  void TearDown() override {
    view.RenderDetach();
    view.Destroy();
    ScreenRenderTargetWii::SharedBuffer = savedShared;
    RasterScene::End();
  }
  static float X(int i) { return -6.0f + 4.0f * static_cast<float>(i); }
  static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

  void Gather(int count) {
    scene.rendLists[1] = refs.data();
    scene.rendCounts[1] = count;
    Viewport* list[1] = {&gatherViewport};
    view.GatherCasters(list, 1);
  }
  // Each cache collects the wall's two triangles (z = 5, |x|, |y| <= 10)
  // and their bound clipped to its volume.
  void CollectWall() {
    const Math::Vector3 a{-10, -10, kWallZ}, b{10, -10, kWallZ}, c{10, 10, kWallZ}, d{-10, 10, kWallZ};
    for (u32 i = 0; i < view.bucketUsed; ++i) {
      ProjectShadowView::ShadowCache& cache = view.caches[buckets[i].cacheIndex];
      cache.polyCount = 0;
      cache.LeafCapsule(a, b, c, nullptr);
      cache.LeafCapsule(a, c, d, nullptr);
      ProjectShadowView::CachePolyClip(cache.capsuleBound, cache.polyBound, buckets[i], cache);
    }
  }
  // The shadow view's batch: every caster's square drawn through its
  // casting set-up, then the tiles copied out.
  void DrawCasters(int count) {
    view.RenderAttach();
    view.Start(&scene, &view.myRenderTarget, &view.mySpace);
    view.myViewport.Refresh(&view.myRenderTarget);
    view.SetViewport(&view.myViewport);
    for (int i = 0; i < count; ++i) {
      while (rends[i].projectShadowCast) {
        ProjectShadowView::ApplyCaster(rends[i], view.myViewport);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int k = 1; k <= 3; ++k) GXPosition3f32(X(i) + kCorner[(i + k) % 4][0], kCorner[(i + k) % 4][1], 0);
        GXEnd();
      }
    }
    view.Finish();
  }
  // A white wall, then the received shadows through the 3-D viewport.
  void DrawWall() {
    RasterScene::Clear(0xFFFFFFFFu);
    screen.ScreenRenderTargetCommon::Create(640, 480);
    camera.Create(nullptr);
    camera.SetOrthoProjection(20.0f, 15.0f, 0.1f, 100.0f);
    camera.SetRelativeCorner(0, 0, 1, 1);
    camera.SetCameraMatrix(Math::_matIdentity);
    camera.Refresh(&screen);
    screen.SetViewport(&camera);
    view.DrawReceivers(&camera);
  }
  // The screen pixel of a world point seen by the camera.
  void Pixel(float x, float y, float z, int& px, int& py) const {
    Math::Vector v;
    Math::Mul(v, Math::Vector(x, y, z), camera.invCameraMat);
    const ViewMatrix& p = camera.GetProjectionMatrix();
    const Math::Vector4 r0 = p.Row(0), r1 = p.Row(1);
    const float cx = r0.x * v.x + r0.y * v.y + r0.z * v.z + r0.w;
    const float cy = r1.x * v.x + r1.y * v.y + r1.z * v.z + r1.w;
    const Rect2D& rect = camera.GetRect();
    px = static_cast<int>(static_cast<float>(rect.x) + (cx + 1.0f) * 0.5f * static_cast<float>(rect.w));
    py = static_cast<int>(static_cast<float>(rect.y) + (1.0f - cy) * 0.5f * static_cast<float>(rect.h));
  }
  u8 WallAt(float x, float y) const {
    int px, py;
    Pixel(x, y, kWallZ, px, py);
    return Platform::GX::EfbPixel(px, py).r;
  }

  std::vector<u8> shared = std::vector<u8>(512 * 1024);
  u8* savedShared = nullptr;
  Bucket buckets[12];
  ProjectShadowView view;
  Scene scene;
  Viewport gatherViewport{Viewport::VIEWPORT_3D};
  Viewport camera{Viewport::VIEWPORT_3D};
  ScreenRenderTargetWii screen;
  ProjectShadowData data[kCasters];
  Renderable rends[kCasters];
  std::vector<RenderableSceneRef> refs;
};

TEST_F(ProjectShadowDrawTest, EachCastersShadowDarkensTheWallWhereTheLightProjectsItAndNowhereElse) {
  Gather(kCasters);
  ASSERT_EQ(view.GetBucketUsed(), kCasters);
  // Four shadows: red, green and blue of the first tile, red of the second.
  CollectWall();
  DrawCasters(kCasters);
  DrawWall();
  // Inside each caster's triangle the wall is multiplied by the shadow
  // colour (a quarter); towards its left-out corner, between the casters and
  // beyond them it stays white.
  for (int i = 0; i < kCasters; ++i) {
    SCOPED_TRACE(i);
    const float* in = kCorner[(i + 2) % 4];
    const float* out = kCorner[i];
    EXPECT_NEAR(WallAt(X(i) + 0.6f * in[0], 0.6f * in[1]), 64, 6);
    EXPECT_NEAR(WallAt(X(i) + 0.3f * in[0], 0.3f * in[1]), 64, 6);
    EXPECT_EQ(WallAt(X(i) + 0.6f * out[0], 0.6f * out[1]), 255);
    EXPECT_EQ(WallAt(X(i), 1.6f), 255);
    EXPECT_EQ(WallAt(X(i), -1.6f), 255);
    EXPECT_EQ(WallAt(X(i) + 2.0f, 0.0f), 255);
  }
  EXPECT_EQ(WallAt(-9.0f, 0.0f), 255);
  EXPECT_EQ(WallAt(9.0f, 0.0f), 255);
}

// A post standing on the wall (a quad 1 wide, from the wall at z = 5 out to
// z = 3) under a light slanting along (0.5, 0, 1): its shadow runs from its
// foot (x = 0) to where its top projects (x = 1), so it meets the post where
// the post touches the wall; likewise slanting the other way and along y.
TEST_F(ProjectShadowDrawTest, APostsShadowStartsAtItsFoot) {
  for (const Math::Vector& light : {Math::Vector(0.5f, 0, 1), Math::Vector(-0.5f, 0, 1), Math::Vector(0, 0.5f, 1)}) {
    SCOPED_TRACE(::testing::Message() << "light " << light.x << ", " << light.y << ", " << light.z);
    const float len = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
    data[0].shadowVec = Math::Vector(light.x / len, light.y / len, light.z / len);
    data[0].projectShadowCache = 0xFFFFFFFFu;
    rends[0].worldBound = BroadBound{Math::Vector(-0.5f, -0.5f, 3.0f), Math::Vector(0.5f, 0.5f, 5.0f)};
    refs[0].boundSphere = Math::Vector4(0, 0, 4, 1.2f);
    Gather(1);
    ASSERT_EQ(view.GetBucketUsed(), 1u);
    CollectWall();
    view.RenderAttach();
    view.Start(&scene, &view.myRenderTarget, &view.mySpace);
    view.myViewport.Refresh(&view.myRenderTarget);
    view.SetViewport(&view.myViewport);
    // The post's quad, across the light's slant (along y for a slant in x,
    // along x for one in y), from z 3 to 5.
    const bool alongX = light.x != 0.0f;
    const float ax = alongX ? 0.0f : 0.5f, ay = alongX ? 0.5f : 0.0f;
    const float quad[4][3] = {{-ax, -ay, 3}, {ax, ay, 3}, {ax, ay, 5}, {-ax, -ay, 5}};
    while (rends[0].projectShadowCast) {
      ProjectShadowView::ApplyCaster(rends[0], view.myViewport);
      GXClearVtxDesc();
      GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, 6);
      for (int k : {0, 1, 2, 0, 2, 3}) GXPosition3f32(quad[k][0], quad[k][1], quad[k][2]);
      GXEnd();
    }
    view.Finish();
    DrawWall();
    view.RenderDetach();
    // Where the foot and the top fall on the wall: the foot where it stands,
    // the top 2 m along the light's slant.
    const float sx = 2.0f * light.x / light.z, sy = 2.0f * light.y / light.z;
    auto at = [&](float t, float across) {
      return alongX ? WallAt(t * sx, across) : WallAt(across, t * sy);
    };
    EXPECT_NEAR(at(0.1f, 0.0f), 64, 6) << "just off the foot";
    EXPECT_NEAR(at(0.5f, 0.0f), 64, 6) << "half way";
    EXPECT_NEAR(at(0.9f, 0.0f), 64, 6) << "near the top's place";
    EXPECT_EQ(at(-0.15f, 0.0f), 255) << "behind the foot";
    EXPECT_EQ(at(1.15f, 0.0f), 255) << "beyond the top";
  }
}

TEST_F(ProjectShadowDrawTest, AMissingCasterLeavesItsPlaceLit) {
  // Only the first two cast; the places of the other two stay white.
  Gather(2);
  CollectWall();
  DrawCasters(2);
  DrawWall();
  for (int i = 0; i < kCasters; ++i) {
    const float* in = kCorner[(i + 2) % 4];
    EXPECT_EQ(WallAt(X(i) + 0.6f * in[0], 0.6f * in[1]) == 255, i >= 2) << i;
  }
}

TEST_F(ProjectShadowDrawTest, StaticReceiversAreDrawnOnlyInsideTheScreenRectangleOfTheirBound) {
  Gather(kCasters);
  CollectWall();
  DrawCasters(kCasters);
  // The first shadow's bound is cut short of its triangle's right part; the
  // second's lies behind the camera.
  ProjectShadowView::ShadowCache& first = view.caches[data[0].projectShadowCache];
  ProjectShadowView::ShadowCache& second = view.caches[data[1].projectShadowCache];
  first.polyBound.upper.x = X(0) + 0.45f;
  second.polyBound.lower.z = -10.0f;
  second.polyBound.upper.z = -5.0f;
  DrawWall();
  struct Case {
    int caster;
    float x, y;
    bool dark;
  } cases[] = {{0, X(0) + 0.3f, 0.3f, true},   {0, X(0) + 0.6f, 0.6f, false}, {1, X(1) - 0.3f, 0.3f, false},
               {1, X(1) - 0.6f, 0.6f, false},  {2, X(2) - 0.6f, -0.6f, true}, {3, X(3) + 0.6f, -0.6f, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.caster << " at " << k.x << ", " << k.y);
    if (k.dark)
      EXPECT_NEAR(WallAt(k.x, k.y), 64, 6);
    else
      EXPECT_EQ(WallAt(k.x, k.y), 255);
  }
  // The other receivers are drawn in the whole viewport again.
  const Platform::GX::State s = Platform::GX::GetState();
  EXPECT_EQ(s.scissor.left, 0u);
  EXPECT_EQ(s.scissor.top, 0u);
  EXPECT_EQ(s.scissor.width, 640u);
  EXPECT_EQ(s.scissor.height, 480u);
}

TEST_F(ProjectShadowDrawTest, AttachingTheViewSetsTheGamesReceiverLimit) {
  u32 limit = 0;
  ShadowGameCounters counters;
  counters.maxShadowEnt = &limit;
  SetShadowGameCounters(counters);
  view.RenderAttach();
  SetShadowGameCounters(ShadowGameCounters{});
  EXPECT_EQ(limit, 32u);
}

TEST_F(ProjectShadowDrawTest, CastMatricesPlaceEachCasterInsideItsTileAndReceiversSampleTheSamePlace) {
  Gather(kCasters);
  for (int k = 0; k < kCasters; ++k) {
    SCOPED_TRACE(k);
    const Bucket& b = buckets[k];
    const int i = static_cast<int>(refs[b.tempRendIndex].rend - rends);
    // The caster's box corners land inside the tile (pixels (0.5 − x)·512).
    for (float dx : {-1.0f, 1.0f})
      for (float dy : {-1.0f, 1.0f}) {
        Math::Vector cast, tex;
        const Math::Vector p(X(i) + dx, dy, 0.0f);
        Math::Mul(cast, p, b.castMatrix);
        const float px = (0.5f - cast.x) * 512.0f, py = (0.5f - cast.y) * 512.0f;
        EXPECT_GT(px, b.renderRect[0]);
        EXPECT_LT(px, b.renderRect[2]);
        EXPECT_GT(py, b.renderRect[1]);
        EXPECT_LT(py, b.renderRect[3]);
        EXPECT_GE(cast.z, 0.0f);
        EXPECT_LE(cast.z, 1.0f);
        // The receive matrix gives that pixel's place in the tile texture,
        // the same along the light.
        Math::Mul(tex, p, b.receiveMatrix);
        EXPECT_NEAR(tex.x, (px - b.renderRect[0]) / 256.0f, 1e-4f);
        EXPECT_NEAR(tex.y, (py - b.renderRect[1]) / 256.0f, 1e-4f);
        Math::Vector farther;
        Math::Mul(farther, p + Math::Vector(0, 0, 4), b.receiveMatrix);
        EXPECT_NEAR(farther.x, tex.x, 1e-4f);
        EXPECT_NEAR(farther.y, tex.y, 1e-4f);
      }
  }
}

TEST_F(ProjectShadowDrawTest, TheSpaceGathersOnceAndSortsCastersChannelByChannelAroundTheCullEntries) {
  EXPECT_EQ(view.hackRenderOrder, eProjectedShadowViewRenderOrder);
  EXPECT_EQ(view.myViewport.projMode, Viewport::PROJ_ORTHO);
  // Casters with a shadow-casting shader (reference 1 of their effect);
  // caster 1 culls front faces.
  Effect effect;
  Effect::ShaderRef shaderRefs[2];
  shaderRefs[1].shaderRefKey = 0x00ABCD01;
  effect.shaderList = shaderRefs;
  effect.shaderListSize = 2;
  effect.standardTechShaders[STDTECH_SHADOW_CAST] = 1;
  struct Geom : Geometry {
    Geom() : Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  } geom;
  geom.effect = &effect;
  for (Renderable& r : rends) r.geom = &geom;
  rends[1].projectShadowFlags |= SHADOW_CULL_FRONT;
  scene.rendLists[1] = refs.data();
  scene.rendCounts[1] = kCasters;

  RenderEntry pool[32];
  Util::PoolArray<RenderEntry> entries;
  entries.SetPool(pool, 32);
  Util::PoolArray<Renderable*> dynamics;
  // Without the collider's viewports nothing is gathered.
  view.mySpace.GetBatches(view.myViewport, entries, dynamics, scene, 1, 0xFFFFFFFF);
  EXPECT_EQ(entries.Size(), 0);

  RenderSceneCollider collider;
  collider.Create(&scene, &view, nullptr);
  collider.AddViewport(&gatherViewport);
  view.mySpace.GetBatches(view.myViewport, entries, dynamics, scene, 1, 0xFFFFFFFF);
  ASSERT_EQ(entries.Size(), kCasters + 5);
  // A second viewport's call in the same frame adds nothing.
  view.mySpace.GetBatches(view.myViewport, entries, dynamics, scene, 1, 0xFFFFFFFF);
  EXPECT_EQ(entries.Size(), kCasters + 5);
  std::sort(pool, pool + entries.Size(), [](const RenderEntry& a, const RenderEntry& b) { return a.bucketKey < b.bucketKey; });
  // In order: red casters, then (cull front) red culled casters, (cull none)
  // green, (cull front) green culled, (cull none) blue, (cull front) blue culled.
  std::vector<u32> order;
  for (int k = 0; k < entries.Size(); ++k) {
    const RenderEntry& e = pool[k];
    if (IsSpecialRef(e.renderRefKey)) {
      order.push_back(e.renderRefKey);
      continue;
    }
    EXPECT_EQ(e.renderRefKey, 0x00ABCD01u);
    const auto* b = static_cast<const Bucket*>(e.rend->projectShadowCast);
    ASSERT_NE(b, nullptr);
    order.push_back(b->fbMask | ((b->casterFlags & SHADOW_CULL_FRONT) ? 0x10 : 0));
  }
  const Bucket* culled = static_cast<const Bucket*>(rends[1].projectShadowCast);
  const u32 culledKey = culled->fbMask | 0x10;
  std::vector<u32> expected;
  const u32 kFront = 0xFC001400, kNone = 0xFC001200;
  for (u32 mask : {1u, 2u, 4u}) {
    if (mask == 2) expected.push_back(kNone);
    if (mask == 4) expected.push_back(kNone);
    for (int i = 0; i < kCasters; ++i) {
      const auto* b = static_cast<const Bucket*>(rends[i].projectShadowCast);
      if (b->fbMask == mask && i != 1) expected.push_back(mask);
    }
    expected.push_back(kFront);
    if (culled->fbMask == mask) expected.push_back(culledKey);
  }
  EXPECT_EQ(order, expected);
  // The collider's step does not gather again.
  view.caches[0].dirtyPriority = 7;
  collider.FrameStep();
  EXPECT_EQ(view.GetBucketUsed(), kCasters);
  EXPECT_FALSE(view.gatheredThisFrame);
}

TEST_F(ProjectShadowDrawTest, TheReceivingSurfacesDistanceSetsTheHeightOffsetTheShadowSizeAndTheClippedBound) {
  // The caster's far face is at z = 0.5; the volume reaches 10 beyond it.
  // Near size 256 pixels, far size 64 over a blur band of 4.
  data[0].shadowCastBlurDepth = 4.0f;
  data[0].shadowMinBlur = 64;
  struct Case {
    float wallZ;  // 0: no wall
    float offset, pixels;
  } cases[] = {{2.5f, 2.0f, 160.0f}, {4.5f, 4.0f, 64.0f}, {0.3f, 0.0f, 256.0f}, {0.0f, 10.0f, 64.0f}};
  Renderable receiver;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.wallZ);
    Gather(1);
    ProjectShadowView::ShadowCache& c = view.caches[buckets[0].cacheIndex];
    c.dirtyPriority = ProjectShadowView::kMustRecollide;
    view.cacheList[0] = &c;
    view.cacheCount = 1;
    view.PreProcessCaches();
    if (k.wallZ != 0.0f) {
      const Math::Vector3 a{-20, -20, k.wallZ}, b{20, -20, k.wallZ}, d{20, 20, k.wallZ}, e{-20, 20, k.wallZ};
      c.LeafCapsule(a, b, d, nullptr);
      c.LeafCapsule(a, d, e, nullptr);
    }
    c.AddReceiver(&receiver, 0.0f);
    view.PostProcessCaches();
    EXPECT_NEAR(buckets[0].heightModulateOffset, k.offset, 1e-4f);
    const Math::Vector4& row = buckets[0].castMatrix.v[0];
    const float scale = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    EXPECT_NEAR(scale * 512.0f * 2.0f * c.boundHalf.x, k.pixels, 1e-2f);
    // The receiver knows the shadow falling on it.
    EXPECT_EQ(receiver.links.rendNext, &c.receiverLink[0]);
    EXPECT_EQ(c.receiverLink[0].rend, &receiver);
    // The wall, far larger than the volume, clips to its cross-section.
    if (k.wallZ != 0.0f) {
      EXPECT_NEAR(c.polyBound.lower.x, X(0) - c.boundHalf.x, 1e-4f);
      EXPECT_NEAR(c.polyBound.upper.x, X(0) + c.boundHalf.x, 1e-4f);
      EXPECT_NEAR(c.polyBound.lower.y, -c.boundHalf.y, 1e-4f);
      EXPECT_NEAR(c.polyBound.upper.z, k.wallZ, 1e-4f);
      EXPECT_NEAR(c.polyBound.lower.z, k.wallZ, 1e-4f);
    } else {
      EXPECT_GT(c.polyBound.lower.x, c.polyBound.upper.x);  // empty
    }
  }
  // Listed again, the cache lets go of its receivers.
  view.PreProcessCaches();
  EXPECT_EQ(receiver.links.rendNext, &receiver.links);
}

// A shader that notes what it is asked to draw and the receive record the
// renderable carries meanwhile.
struct RecordingShader : Shader {
  RecordingShader() : Shader(T_GenericShader) {}
  int GetGeometrySize(int& align) const override { return align = 4, 0; }
  void* CreateGeometryContext(const u8*, void*, int) const override { return nullptr; }
  RenderMode* GetDefaultRenderMode() override { return nullptr; }
  void Render(const Effect*, u8 index, Renderable** rends, int count, Viewport*) override {
    for (int i = 0; i < count; ++i) drawn.push_back({rends[i], rends[i]->projectShadowReceive, index});
  }
  struct Drawn {
    Renderable* rend;
    void* receive;
    u8 index;
  };
  std::vector<Drawn> drawn;
};

TEST_F(ProjectShadowDrawTest, OtherReceiversOnScreenAreDrawnAgainWithTheirShadowReceivingShader) {
  Gather(1);
  CollectWall();
  DrawCasters(1);
  RecordingShader shader;
  Effect withReceive, without;
  Effect::ShaderRef shaderRefs[2];
  shaderRefs[1].shader = &shader;
  withReceive.shaderList = without.shaderList = shaderRefs;
  withReceive.shaderListSize = without.shaderListSize = 2;
  withReceive.standardTechShaders[STDTECH_SHADOW_RECEIVE] = 1;
  struct Geom : Geometry {
    Geom() : Geometry(T_StaticGeometry) {}
    bool IsDynamic() const override { return false; }
  } geomWith, geomWithout;
  geomWith.effect = &withReceive;
  geomWithout.effect = &without;
  // On screen; off screen; on screen without a receiving shader; on screen
  // but gone from its scene since the cache collided.
  Renderable receivers[4];
  RenderableSceneRef receiverRefs[4];
  const Math::Vector4 spheres[4] = {
      {X(0), 0, kWallZ, 1}, {X(0), 200, kWallZ, 1}, {X(0), 0, kWallZ, 1}, {X(0), 0, kWallZ, 1}};
  ProjectShadowView::ShadowCache& c = view.caches[buckets[0].cacheIndex];
  for (int k = 0; k < 4; ++k) {
    receivers[k].geom = k == 2 ? &geomWithout : &geomWith;
    receiverRefs[k].boundSphere = spheres[k];
    receivers[k].sceneRef = &receiverRefs[k];
    c.AddReceiver(&receivers[k], 0.0f);
    c.receiverLink[k].LinkTo(&receivers[k]);  // as the collision's end links them
  }
  receivers[3].links.rendNext->Clear();  // what its scene does when it leaves
  DrawWall();
  ASSERT_EQ(shader.drawn.size(), 1u);
  EXPECT_EQ(shader.drawn[0].rend, &receivers[0]);
  EXPECT_EQ(shader.drawn[0].receive, &buckets[0]);
  EXPECT_EQ(shader.drawn[0].index, 1);
  EXPECT_EQ(receivers[0].projectShadowReceive, nullptr);
  // Its texture matrix maps its own positions (an identity object here) into
  // the tile; its channel's swap table reads red.
  const Platform::GX::State s = Platform::GX::GetState();
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_NEAR(s.texMtx[0][row][col], buckets[0].receiveMatrix.v[row][col], 1e-5f);
}

TEST_F(ProjectShadowDrawTest, DynamicallyLitShadowsLeanAwayFromNearbyLightsWithinTheirPitchLimit) {
  // A light 3 to the left of the caster with radius 10 (weight 0.7).
  LightPointSpot light;
  light.data.posInvRadius = Math::Vector4(X(0) - 3.0f, 0, 0, 0.1f);
  LightPointSpot* list[1] = {&light};
  scene.lightsPointSpot.SetPool(list, 1);
  scene.lightsPointSpot.PushBack(&light);
  const float lean = 0.7f / std::sqrt(1.0f + 0.49f);
  struct Case {
    bool dynamicLit;
    u16 lightMask;
    float maxPitchSin;
    float x, y;
  } cases[] = {
      {false, 0x8000, 1.0f, 0.0f, -1.0f},                                   // not dynamically lit
      {true, 0x0001, 1.0f, 0.0f, -1.0f},                                    // a light without the bit
      {true, 0x8000, 1.0f, lean, -std::sqrt(1.0f - lean * lean)},           // leans away from the light
      {true, 0x8000, 0.5f, 0.5f, -std::sqrt(0.75f)},                        // held to the pitch limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightMask);
    data[0].shadowVec = Math::Vector(0, -1, 0);
    data[0].shadowDynamicLit = c.dynamicLit;
    data[0].shadowMaxPitchSin = c.maxPitchSin;
    light.flags.lightMask = c.lightMask;
    Gather(1);
    EXPECT_NEAR(buckets[0].basisAt.x, c.x, 1e-4f);
    EXPECT_NEAR(buckets[0].basisAt.y, c.y, 1e-4f);
    EXPECT_NEAR(buckets[0].basisAt.z, 0.0f, 1e-4f);
  }
  scene.lightsPointSpot.SetPool(nullptr, 0);
}

}  // namespace
