// Batched particles: block arithmetic, request throttling, emission one
// block at a time, compaction of light blocks, the frame's quad budget over
// views, back-to-front order, and the opaque crop of a texture rectangle.
#include "Core/x/xParticleBatch.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Platform/GX/GX.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using TestSupport::RenderAssets;

constexpr u64 kGeometry = 0xA00, kPrototype = 0xB00;

// A particle of the test systems: a position and a life; update keeps the
// living ones, counts them all as visible and writes their positions.
struct Particle {
  float x, y, z;
  float life;
};

struct Calls {
  std::vector<int> setupCounts;
  std::vector<std::vector<u16>> indices;
};
Calls gCalls;

int Update(int& visible, u8* scratch, int count, int, u8* block, void*, xVec3& bmin, xVec3& bmax, float dt) {
  auto* p = reinterpret_cast<Particle*>(block);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    Particle q = p[i];
    q.life -= dt;
    if (q.life <= 0) continue;
    p[kept++] = q;
  }
  for (int i = 0; i < kept; ++i) {
    std::memcpy(scratch + 12 * i, &p[i], 12);
    bmin = {std::min(bmin.x, p[i].x), std::min(bmin.y, p[i].y), std::min(bmin.z, p[i].z)};
    bmax = {std::max(bmax.x, p[i].x), std::max(bmax.y, p[i].y), std::max(bmax.z, p[i].z)};
  }
  visible = kept;
  return kept;
}

void SetupGeo(const u8* scratch, int count, World::ImmediateGeometryContext&, void*, const xParticleBatchView&,
              const ParticleSorter* sort) {
  gCalls.setupCounts.push_back(count);
  for (int i = 0; i < count; ++i) {
    float pos[3];
    std::memcpy(pos, scratch + 12 * i, 12);
    for (int k = 0; k < 4; ++k) {
      GXWGFifoF32(pos[0]), GXWGFifoF32(pos[1]), GXWGFifoF32(pos[2]);
      GXWGFifoU32(0xFFFFFFFF);
      GXWGFifoF32(0.0f), GXWGFifoF32(0.0f);
    }
    if (sort)
      sort->AddValue(i, static_cast<u16>(i),
                     pos[0] * sort->forward.x + pos[1] * sort->forward.y + pos[2] * sort->forward.z - sort->base);
  }
}

class ParticleBatchTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender();
    frame.Start(0x160000, 0x20000);  // the game's sizes
    assets.AddShading();
    handle = assets.AddImmediatePrototype(kGeometry, kPrototype);
    proto = static_cast<World::ImmediatePrototypeEntity*>(handle->GetEntity());
    xMemInit();
    level = xMemPushBase();
    xParticleBatchSceneEnter();
    gCalls = {};
  }
  void TearDown() override {
    // The frame's geometry goes with the frame.
    Graphics::SceneGraph::DetachFrameNodes();
    xMemPopBase(level);
    xMemExit();
    assets.Deactivate(handle);
    frame.Stop();
    StopRender();
  }

  int AddSystem(u32 stride, bool sorted = false) {
    xParticleBatchSystem d;
    d.update = Update;
    d.setupgeo = SetupGeo;
    d.entity = proto;
    d.tempstride = 12;
    d.stride = stride;
    d.sorted = sorted;
    return xParticleBatchAddSystem(d);
  }
  // n particles at x = 0, 1, 2 ... with a life each.
  int Fill(int sys, int n, float life = 10.0f, float step = 1.0f) {
    int made = 0;
    while (made < n) {
      void* at = nullptr;
      const int got = xParticleBatchEmit(sys, n - made, &at);
      if (got == 0) break;
      auto* p = static_cast<Particle*>(at);
      for (int i = 0; i < got; ++i) p[i] = {step * static_cast<float>(made + i), 0, 0, life};
      made += got;
    }
    return made;
  }

  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  World::EntityHandleBase* handle = nullptr;
  World::ImmediatePrototypeEntity* proto = nullptr;
  int level = 0;
};

TEST_F(ParticleBatchTest, BlocksAreSharedAndEmissionFillsOneBlockAtATime) {
  const int a = AddSystem(28);
  EXPECT_EQ(xParticleBatchUnitsPerBlock(a), 32);
  const int b = AddSystem(44);
  EXPECT_EQ(xParticleBatchUnitsPerBlock(b), 20);
  void* at = nullptr;
  EXPECT_EQ(xParticleBatchEmit(b, 50, &at), 20) << "one block at a time";
  EXPECT_EQ(xParticleBatchEmit(b, 50, &at), 20) << "the next block";
  EXPECT_EQ(xParticleBatchBlocksUsed(b), 2);
  EXPECT_EQ(xParticleBatchGetStats().freeBlocks, 62);
  EXPECT_EQ(xParticleBatchEmit(b, 0, &at), 0);
  EXPECT_EQ(xParticleBatchEmit(-1, 5, &at), 0);

  // A full block under a limit of 1 leaves no room.
  EXPECT_EQ(xParticleBatchEmit(a, 32, &at), 32);
  EXPECT_FLOAT_EQ(xParticleBatchRequest(a, 10, 1), 0.0f);
  EXPECT_FLOAT_EQ(xParticleBatchRequest(-1, 10, 1), 0.0f);

  // The pool runs dry: emission grants nothing.
  while (xParticleBatchEmit(a, 32, &at) > 0) {
  }
  EXPECT_EQ(xParticleBatchGetStats().freeBlocks, 0);
  EXPECT_EQ(xParticleBatchEmit(b, 1, &at), 0) << "b's blocks are full and none is free";
}

TEST_F(ParticleBatchTest, RequestsAreThrottledWhenTheSharedPoolRunsLow) {
  const int big = AddSystem(896);  // one particle a block
  const int s = AddSystem(28);
  for (int i = 0; i < 54 - 1; ++i) ASSERT_EQ(Fill(big, 1), 1);
  ASSERT_EQ(Fill(s, 32), 32);  // one block, a bit above 0.75 with the request
  ASSERT_EQ(xParticleBatchGetStats().freeBlocks, 10);
  EXPECT_NEAR(xParticleBatchRequest(s, 100, 0), 100.0f * (10.0f / 64.0f) / 0.2f, 1e-3f);
  EXPECT_FLOAT_EQ(xParticleBatchRequest(s, 0.5f, 0), 0.5f) << "below one particle: as asked";
  // With a limit of 4 blocks and 2 projected, f = 0.5: 0.5 / 0.75 of the request.
  EXPECT_NEAR(xParticleBatchRequest(s, 32, 4), 32.0f * 0.5f / 0.75f, 1e-3f);
  // A 321st system is refused.
  for (int i = 2; i < kParticleSystemMax; ++i) ASSERT_GE(AddSystem(28), 0);
  EXPECT_EQ(AddSystem(28), -1);
}

TEST_F(ParticleBatchTest, DyingParticlesLetTwoLightBlocksMerge) {
  const int s = AddSystem(sizeof(Particle));  // 56 a block
  // Block 1: 56 particles, 52 of which die; block 2: 56, 54 die.
  void* at = nullptr;
  for (int blk = 0; blk < 2; ++blk) {
    ASSERT_EQ(xParticleBatchEmit(s, 56, &at), 56);
    auto* p = static_cast<Particle*>(at);
    const int living = blk == 0 ? 4 : 2;
    for (int i = 0; i < 56; ++i) p[i] = {static_cast<float>(i), 0, 0, i < living ? 5.0f : 0.01f};
  }
  ASSERT_EQ(xParticleBatchBlocksUsed(s), 2);
  xParticleBatchPreRender(0.1f, nullptr, 0, nullptr);
  EXPECT_EQ(xParticleBatchUnitsUsed(s), 6);
  EXPECT_EQ(xParticleBatchBlocksUsed(s), 1) << "the two light blocks merged";
  EXPECT_EQ(xParticleBatchGetStats().freeBlocks, 63);
  // The survivors are all there after the merge: they keep being updated.
  xParticleBatchPreRender(4.8f, nullptr, 0, nullptr);
  EXPECT_EQ(xParticleBatchUnitsUsed(s), 6);
  xParticleBatchPreRender(0.2f, nullptr, 0, nullptr);
  EXPECT_EQ(xParticleBatchUnitsUsed(s), 0);
  EXPECT_EQ(xParticleBatchBlocksUsed(s), 0);
  EXPECT_EQ(xParticleBatchGetStats().freeBlocks, 64);
}

TEST_F(ParticleBatchTest, TheFramesQuadBudgetIsSharedByViewsAndSystems) {
  ASSERT_NE(proto, nullptr);
  const int later = AddSystem(sizeof(Particle));  // drawn after the first (the newest is first)
  const int first = AddSystem(sizeof(Particle));
  ASSERT_EQ(Fill(first, 2500), 2500);
  ASSERT_EQ(Fill(later, 10), 10);
  const xParticleBatchView views[2] = {{0x10000, {0, 0, -10}, {0, 0, 1}}, {0x20000, {0, 0, -10}, {0, 0, 1}}};
  xParticleBatchPreRender(0.0f, views, 2, &rig->scene);
  EXPECT_EQ(gCalls.setupCounts, (std::vector<int>{2000, 2000})) << "2000 a view; the later system draws nothing";
  EXPECT_EQ(xParticleBatchQuadsLastFrame(), 4000);
  EXPECT_EQ(xParticleBatchUnitsUsed(later), 10) << "not drawn, still kept";

  // One view: 2500 fit, then the later system's 10.
  gCalls = {};
  xParticleBatchPreRender(0.0f, views, 1, &rig->scene);
  EXPECT_EQ(gCalls.setupCounts, (std::vector<int>{2500, 10}));
}

// A view's quads are drawn by that view alone: the frame renderable made for
// it is visible in its bit, whatever the renderable's default mask.
TEST_F(ParticleBatchTest, EachViewsQuadsAreVisibleInThatView) {
  ASSERT_NE(proto, nullptr);
  const int s = AddSystem(sizeof(Particle));
  ASSERT_EQ(Fill(s, 8), 8);
  for (const u32 bit : {0x10000u, 0x20000u, 0x8000000u}) {
    SCOPED_TRACE(bit);
    const xParticleBatchView view{bit, {0, 0, -10}, {0, 0, 1}};
    xParticleBatchPreRender(0.0f, &view, 1, &rig->scene);
    World::ImmediateGeometryEntity* geometry = proto->GetImmediateGeometry(0);
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(geometry->renderable, nullptr) << "a frame renderable was made";
    EXPECT_EQ(geometry->renderable->viewportVisibleMask, bit);
    Graphics::SceneGraph::DetachFrameNodes();
  }
}

TEST_F(ParticleBatchTest, PreloadRunsOneSystemsUpdateOnceWithoutDrawing) {
  const int a = AddSystem(16), b = AddSystem(16);
  ASSERT_EQ(Fill(a, 40, 1.0f, 1.0f), 40);
  ASSERT_EQ(Fill(b, 10, 1.0f), 10);
  // Lives 1 from x = 0 on; half of them carry a shorter life.
  for (int k = 0; k < 20; ++k) {
    void* at = nullptr;
    ASSERT_EQ(xParticleBatchEmit(a, 1, &at), 1);
    static_cast<Particle*>(at)->life = 0.25f;
  }
  xParticleBatchPreload(a, 0.5f);
  EXPECT_EQ(xParticleBatchUnitsUsed(a), 40) << "the short lives are gone";
  EXPECT_EQ(xParticleBatchUnitsUsed(b), 10) << "only the one system";
  EXPECT_TRUE(gCalls.setupCounts.empty()) << "nothing drawn";
  xParticleBatchPreload(a, 1.0f);
  EXPECT_EQ(xParticleBatchUnitsUsed(a), 0);
  EXPECT_EQ(xParticleBatchBlocksUsed(a), 0) << "emptied blocks go back";
  xParticleBatchPreload(-1, 1.0f);  // no such system: nothing
  EXPECT_EQ(xParticleBatchUnitsUsed(b), 10);
}

TEST_F(ParticleBatchTest, ASystemWithoutUpdateOrEntityLosesItsParticles) {
  xParticleBatchSystem d;
  d.setupgeo = SetupGeo;
  d.entity = proto;
  d.stride = 16;
  const int s = xParticleBatchAddSystem(d);
  ASSERT_EQ(Fill(s, 40), 40);
  xParticleBatchPreRender(0.0f, nullptr, 0, nullptr);
  EXPECT_EQ(xParticleBatchUnitsUsed(s), 0);
  EXPECT_EQ(xParticleBatchGetStats().freeBlocks, 64);
}

// The depth sort's order: the greater distance bits, compared as signed 32-bit
// integers, first. In front of the camera that is the farther quad first;
// behind it (negative depths) the bits put the nearer quad last, and equal
// depths keep their order.
TEST(ParticleSortOrder, GroupsGoByTheirDistanceBitsAsSignedIntegers) {
  struct Case {
    const char* what;
    std::vector<float> depths;
    std::vector<u32> order;  // the groups' numbers, first drawn first
  };
  const Case cases[] = {
      {"in front: the farthest first", {3, 10, 0.5f}, {1, 0, 2}},
      {"behind: the larger magnitude first", {-1, -2, -0.5f}, {1, 0, 2}},
      {"in front before behind", {-4, 2, 0, -1}, {1, 2, 0, 3}},
      {"equal depths keep their order", {1, 1, 2}, {2, 0, 1}},
  };
  for (const Case& k : cases) {
    std::vector<ParticleSorter::SortGroup> groups(k.depths.size());
    for (size_t i = 0; i < groups.size(); ++i) {
      groups[i].index = static_cast<u32>(i);
      groups[i].distF = k.depths[i];
    }
    std::stable_sort(groups.begin(), groups.end(), ParticleSorter::SortGroup::Before);
    std::vector<u32> got;
    for (const ParticleSorter::SortGroup& g : groups) got.push_back(g.index);
    EXPECT_EQ(got, k.order) << k.what;
  }
}

// The opaque crop: a 32 x 32 texture whose only opaque texels lie in block
// (1, 0) at x 4..7, y 2..9 (texels x 20..23, y 2..9).
TEST(ParticleAlphaMask, TheRectangleShrinksToTheOpaqueTexelsWithAMargin) {
  u8 mask[2 * 4] = {};
  mask[0] = 0x0F;  // block (0,0): nothing (high below low)
  mask[1] = 0x0F;
  mask[2] = 0x74;  // block (1,0): x 4..7
  mask[3] = 0x92;  //              y 2..9
  mask[4] = mask[6] = 0x0F;
  mask[5] = mask[7] = 0x0F;
  xParticleAlphaMaskTex t{};
  t.CalcUV(mask, 32, 32, 0.0f, 1.0f, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(t.minU, 18.0f / 32);  // 20 - 2
  EXPECT_FLOAT_EQ(t.maxU, 26.0f / 32);  // 23 + 3
  EXPECT_FLOAT_EQ(t.minV, 0.0f);        // 2 - 2
  EXPECT_FLOAT_EQ(t.maxV, 12.0f / 32);  // 9 + 3
  EXPECT_FLOAT_EQ(t.minX, (18.0f - 16) * 2 / 32);
  EXPECT_FLOAT_EQ(t.maxY, (16.0f - 12) * 2 / 32);
  // Without a mask: the rectangle as given, positions 1.
  t.CalcUV(nullptr, 32, 32, 0.25f, 0.75f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(t.minU, 0.25f);
  EXPECT_FLOAT_EQ(t.minV, 0.25f);
  EXPECT_FLOAT_EQ(t.maxV, 0.5f);
  EXPECT_FLOAT_EQ(t.minX, 1.0f);
}

}  // namespace
