// Decal emitters: the record written by the tools and built through its row
// into the decal system's emit context (life and range defaults, flags, the
// curve from two or more nodes); the rate limit counted in frames; forced
// emits; the drawn prototype found at set-up; a reset by event.
#include "Game/Effects/zDecal.h"

#include "Core/x/xMemMgr.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/zDecalGather.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace decal_emitter_test {
namespace {

// The settings of one decal record that the tests vary. The defaults give an unlimited rate, no
// variance and no curve, so a test names just the fields it is about.
struct Recipe {
  float rate = 0, life = 2, range = 3;
  float width = 4, height = 4;
  float widthVar = 0, heightVar = 0;
  bool randRotation = false, varianceLocked = false, randomStart = false;
  u32 rows = 1, cols = 1;
  // In each node the curve's x comes first, then the six values it holds there.
  std::vector<std::vector<float>> nodes = {};  // seven floats each
};

std::vector<u8> DecalBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kDecalRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Decal"), 1);
  root.Set("emitRate", r.rate).Set("life", r.life).Set("range", r.range);
  root.Set("width", r.width).Set("height", r.height);
  root.Set("Variance.widthVar", r.widthVar).Set("Variance.heightVar", r.heightVar);
  root.Set("Variance.randRotation", r.randRotation).Set("Variance.varianceLocked", r.varianceLocked);
  root.Set("animRows", r.rows).Set("animCols", r.cols).Set("fps", 10).Set("animTime", 0.5f);
  root.Set("randomStart", r.randomStart);
  // Without nodes the field is left unset; otherwise the nodes are laid end to end, so two nodes
  // make 14 floats.
  if (!r.nodes.empty()) {
    TestSupport::RecordBytes b;
    for (const std::vector<float>& n : r.nodes)
      for (float f : n) b.F32(f);
    root.PointData("curveNodes", b);
  }
  return w.Finish();
}

// The level: one floor square of the plane z = 0 facing a decal projected
// along +z from z = -1.
void Floor(const xVec3&, const xVec3&, xDecal::TriangleSink sink, void* data) {
  // Both triangles are wound so that their normals point along -z, back toward the decal's start.
  // The query box is ignored: each gather gets the whole floor.
  sink({-5, -5, 0}, {-5, 5, 0}, {5, -5, 0}, data);
  sink({5, -5, 0}, {-5, 5, 0}, {5, 5, 0}, data);
}

class DecalEmitterTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // The memory level is taken before scene_enter, so that TearDown can give back what the scene
    // allocated by popping to it.
    level = xMemPushBase();
    Memory::StaticStackAllocator* stack = Memory::GetThreadStackAllocator();
    // A new thread stack is created only when there is none or the present one is under 512 KiB.
    if (!stack || stack->bufferEnd - stack->buffer < 512 * 1024) Memory::CreateThreadStack(512 * 1024);
    xDecal::set_gatherer(Floor);
    xDecal::scene_enter();
    xMat4x3Identity(&mat);
    mat.pos = {0, 0, -1};
  }
  void TearDown() override {
    xDecal::scene_exit();
    // The gatherer outlives the fixture, so the level's own is put back in place of this file's
    // floor.
    xDecal::set_gatherer(zDecalGatherLevel);
    Globals::dt = 0;
    // Popped after scene_exit, so that the decal module has left its scene before the memory goes.
    xMemPopBase(level);
    ObjectWorld::TearDown();
  }
  zDecal* Emitter(const Recipe& r) {
    // A fresh uid for each emitter lets one test build several in the same world.
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("Decal"), DecalBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_Decal) << "fixed through its row";
    return Activate<zDecal>(h);
  }
  // The calls (from 1) of n at 60 frames a second that emitted a decal; the
  // decals are cleared after each.
  std::vector<int> Calls(zDecal* d, int n, bool force = false) {
    Globals::dt = 1.0f / 60.0f;
    std::vector<int> out;
    for (int k = 1; k <= n; ++k) {
      if (d->emit(mat, nullptr, force)) out.push_back(k);
      // Clearing after each call keeps earlier decals from affecting whether a later call emits.
      xDecal::reset();
    }
    return out;
  }

  int level = 0;
  u64 next = 0x7800;
  xMat4x3 mat;
};

TEST_F(DecalEmitterTest, TheRecordFillsTheEmitContext) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Decal].createCB, nullptr);
  struct Case {
    const char* what;
    Recipe r;
    float life, range;
    u16 flags;
  };
  // A life of 0.001 is stored as 1 with the die-after-first-update flag, and a range of 0 as 1.
  // The option flags are added to the 3 that a plain record gets.
  const Case cases[] = {
      {"plain", {}, 2, 3, 3},
      {"life 0.001: one update", {.life = 0.001f}, 1, 3, 3 | xDecal::kDieAfterFirstUpdate},
      {"range 0", {.range = 0}, 2, 1, 3},
      {"random start, rotation, locked variance",
       {.randRotation = true, .varianceLocked = true, .randomStart = true},
       2,
       3,
       3 | xDecal::kRandomStartFrame | xDecal::kRandomRotation | xDecal::kSameVariation},
  };
  for (const Case& c : cases) {
    const zDecal* d = Emitter(c.r);
    ASSERT_NE(d, nullptr) << c.what;
    const xDecal::emit_context& ec = d->emitInfo;
    EXPECT_EQ(d->baseType, static_cast<u32>(Util::RTTID_Decal)) << c.what;
    EXPECT_FLOAT_EQ(ec.life, c.life) << c.what;
    EXPECT_FLOAT_EQ(ec.max_dist, c.range) << c.what;
    EXPECT_EQ(ec.flags, c.flags) << c.what;
    EXPECT_FLOAT_EQ(ec.size.x, 4) << c.what;
    EXPECT_FLOAT_EQ(ec.uv[1].y, 1) << c.what;
    EXPECT_FLOAT_EQ(ec.animTime, 0.5f) << c.what;
  }
}

TEST_F(DecalEmitterTest, TwoOrMoreNodesMakeACurveAndOneNone) {
  const zDecal* one = Emitter({.nodes = {{0, 1, 1, 1, 1, 1, 1}}});
  EXPECT_EQ(one->emitInfo.curve, nullptr);
  // Seven floats a node less the x leave six values. Halfway between the nodes, value 0 (1 to 0)
  // and value 2 (0 to 1) both give 0.5, and value 4 (1 to 2) gives 1.5.
  zDecal* two = Emitter({.nodes = {{0, 1, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 0.5f, 2, 2}}});
  ASSERT_EQ(two->emitInfo.curve, &two->curve);
  EXPECT_EQ(two->curve._values, 6u);
  EXPECT_EQ(two->curve._nodes, 2u);
  float out[6];
  two->curve.eval_linear(0.5f, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 0.5f);
  EXPECT_FLOAT_EQ(out[4], 1.5f);
}

TEST_F(DecalEmitterTest, ARateOf4At60FramesEmitsOnTheFirstCallThenEvery15th) {
  zDecal* d = Emitter({.rate = 4});
  // Four a second is one every 0.25 s, which is 15 calls at 60 frames a second; 61 calls are just
  // enough to see the fifth emit.
  EXPECT_EQ(Calls(d, 61), (std::vector<int>{1, 16, 31, 46, 61})) << "one in every 15 calls";
  zDecal* free = Emitter({.rate = 0});
  EXPECT_EQ(Calls(free, 3), (std::vector<int>{1, 2, 3})) << "no rate: no limit";
}

TEST_F(DecalEmitterTest, AForcedEmitIgnoresAndKeepsTheNextEmitTime) {
  zDecal* d = Emitter({.rate = 4});
  ASSERT_EQ(Calls(d, 1), (std::vector<int>{1}));
  const float next = d->nextEmit;
  EXPECT_GT(next, 0.2f);
  // These three calls fall inside the 15-call wait begun by the first emit, so without force none
  // of them would emit.
  EXPECT_EQ(Calls(d, 3, true), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(d->nextEmit, next);
}

TEST_F(DecalEmitterTest, SetUpFindsThePrototypeAndAResetReadsTheRecordAgain) {
  zDecal* d = Emitter({.rate = 4});
  d->Setup();
  EXPECT_EQ(d->emitInfo.entity, nullptr) << "no prototype loaded: unchanged";
  // One emit makes nextEmit nonzero first; otherwise the zero expected after the reset event would
  // prove nothing.
  Calls(d, 1);
  ASSERT_GT(d->nextEmit, 0.0f);
  d->eventFunc(nullptr, d, 0x389E01C0u, nullptr);
  EXPECT_EQ(d->nextEmit, 0.0f) << "init again";
  EXPECT_EQ(d->emitInfo.flags, 3);
}

}  // namespace
}  // namespace decal_emitter_test
