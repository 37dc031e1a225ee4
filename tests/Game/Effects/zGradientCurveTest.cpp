// Number pools and curves: the pool's numbers and release ring; gradient and
// generic curves written by the tools, fixed through their type rows and
// built by their create routines (point order, the four interpolations, the
// tables, loop and reverse, events, reloading); mini curves; the render
// customisers' curve hooks and the rumble's curve kind.
#include "Game/Effects/zGradientCurve.h"

#include "Core/x/xString.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zNumberPool.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace gradient_curve_test {
namespace {

using GradientCurve::CUBIC;
using GradientCurve::EXPONENTIAL;
using GradientCurve::LINEAR;
using GradientCurve::MiniCurve;
using GradientCurve::SMOOTH;
using GradientCurve::zGenericCurve;
using GradientCurve::zGradientCurve;

// --- Number pools ----------------------------------------------------------------------------

std::vector<unsigned> Take(NumberPool& pool, int n) {
  // Get is called n times even once the pool has run out, so asking for one number more than the
  // pool holds shows the exhaustion as a trailing 0.
  std::vector<unsigned> out;
  for (int i = 0; i < n; ++i) out.push_back(pool.Get());
  return out;
}

TEST(NumberPoolTest, HandsOutFreshNumbersThenReleasedOnesAndStartsAfreshWhenAllAreBack) {
  NumberPool pool;
  pool.SetSize(3, eMemMgrTag_Particle);
  EXPECT_EQ(Take(pool, 4), (std::vector<unsigned>{1, 2, 3, 0})) << "then exhausted";
  EXPECT_EQ(pool.InUse(), 3u);
  pool.Release(2);
  EXPECT_EQ(pool.InUse(), 2u);
  EXPECT_EQ(Take(pool, 2), (std::vector<unsigned>{2, 0}));
  pool.Release(3);
  pool.Release(1);
  EXPECT_EQ(Take(pool, 3), (std::vector<unsigned>{3, 1, 0})) << "the oldest released first";
  // The numbers go back in the order 1, 2, 3, which a plain oldest-first queue would also hand out
  // again. The check of mNextKey is what tells a fresh start from a replay of the releases.
  for (unsigned n : {1u, 2u, 3u}) pool.Release(n);
  EXPECT_EQ(pool.mNextKey, 0u);
  EXPECT_EQ(Take(pool, 4), (std::vector<unsigned>{1, 2, 3, 0})) << "every number back: afresh";

  // The ring wraps: numbers go round it many times without loss.
  for (int round = 0; round < 5; ++round) {
    // All three numbers are out at the start of a round and number 3 is never released here, so
    // the pool cannot take the fresh start above. Ten releases then pass through a ring for three
    // numbers, and each round ends with everything out again.
    pool.Release(2);
    pool.Release(1);
    EXPECT_EQ(Take(pool, 3), (std::vector<unsigned>{2, 1, 0})) << round;
  }
}

TEST(NumberPoolTest, ReleasingZeroOrWithoutStorageChangesNothing) {
  NumberPool pool;
  pool.SetSize(2, eMemMgrTag_Particle);
  EXPECT_EQ(pool.Get(), 1u);
  // Get also answers 0 when nothing is left, so a 0 wrongly queued could pass for exhaustion in
  // the Take below. That is why mTop is checked as well.
  pool.Release(0);
  EXPECT_EQ(pool.mTop, 0u);
  EXPECT_EQ(Take(pool, 2), (std::vector<unsigned>{2, 0})) << "0 was not taken back as a number";

  NumberPool bare;
  bare.Release(5);
  EXPECT_EQ(bare.mTop, 0u);
  EXPECT_EQ(bare.Get(), 0u) << "a pool without storage has nothing";
  // After Clear the pool behaves like one that never had SetSize called: the storage pointer is
  // null and Get answers 0.
  pool.Clear();
  EXPECT_EQ(pool.mAvailableNums, nullptr);
  EXPECT_EQ(pool.Get(), 0u);
}

// --- Curves ----------------------------------------------------------------------------------

struct Point {
  float time, value;
  int type;
};

// The defaults give a straight line from 0 to 1 over x 0 to 1, and a test names just the fields it
// changes. Designated initialisers must follow the order of declaration, so reordering these
// members breaks the calls that use them.
struct GenericRecipe {
  float x0 = 0, x1 = 1, lo = 0, hi = 1;
  float start = 0, end = 1;
  int endType = LINEAR;
  bool reverse = false, loop = false;
  std::vector<Point> points = {};
};

// Points are written in the order given, unsorted, because the sorting is part of what the create
// routine is tested for. The start and end values are no part of the list: the built curve adds a
// point for each, so an empty list still gives two points.
std::vector<u8> GradientBlob(u64 uid, float start, float end, int endType, const std::vector<Point>& points) {
  Tools::SchemaWriter w(Vuva::kGradientCurveRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("GradientCurve"), 1);
  root.Set("startVal", start).Set("endVal", end).Set("endInterpType", endType);
  auto nodes = root.Point("points", static_cast<u32>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    nodes[i].Set("time", points[i].time).Set("value", points[i].value).Set("type", points[i].type);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.FinishUnchecked();  // damaged records too, which the load refuses
}

std::vector<u8> GenericBlob(u64 uid, const GenericRecipe& r) {
  Tools::SchemaWriter w(Vuva::kGenericCurveRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("GenericCurve"), 1);
  // The last argument is the index into the two-element range: 0 for the lower bound, 1 for the
  // upper.
  root.Set("xRange", r.x0, 0).Set("xRange", r.x1, 1).Set("yRange", r.lo, 0).Set("yRange", r.hi, 1);
  root.Set("startVal", r.start).Set("endVal", r.end).Set("endInterpType", r.endType);
  root.Set("reverse", r.reverse).Set("loop", r.loop);
  auto nodes = root.Point("points", static_cast<u32>(r.points.size()));
  for (size_t i = 0; i < r.points.size(); ++i)
    nodes[i].Set("time", r.points[i].time).Set("value", r.points[i].value).Set("type", r.points[i].type);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.FinishUnchecked();  // damaged records too, which the load refuses
}

class CurveTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    zGradientCurveRegisterHooks();
  }
  // Insert fixes the record and sets typeID, Activate then runs the create routine, and Find looks
  // the built curve up by uid. The order matters, since Find has nothing to return before the
  // curve is built. A failed EXPECT does not stop the test, so callers check the result for null
  // before using it.
  const zGradientCurve* Gradient(float start, float end, int endType, const std::vector<Point>& points = {}) {
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("GradientCurve"), GradientBlob(uid, start, end, endType, points));
    EXPECT_EQ(h->typeID, Util::RTTID_GradientCurve) << "fixed through its row";
    Activate<zGradientCurve>(h);
    return zGradientCurve::Find(uid);
  }
  zGenericCurve* Generic(const GenericRecipe& r) {
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("GenericCurve"), GenericBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_GenericCurve);
    Activate<zGenericCurve>(h);
    return zGenericCurve::Find(uid);
  }
  // Counting up gives each curve of a test its own uid. The tests make few curves, so the count
  // stays well below the fixed uids from 0x5F00 up, and 0x4242 lies below its start and names no
  // curve.
  u64 next = 0x5000;
};

TEST_F(CurveTest, AStraightCurveHoldsItsTableAndCreateRoutinesAreRegistered) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_GradientCurve].createCB, nullptr);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_GenericCurve].createCB, nullptr);
  const zGradientCurve* c = Gradient(0, 1, LINEAR);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->numPoints, 2u);
  // Entry j holds the curve at j / 511, so entry 0 is the start value and entry 511 the end value.
  for (int j = 0; j < GradientCurve::kTableSize; ++j) ASSERT_NEAR(c->lookupTable[j], j / 511.0f, 1e-6f) << j;
  // The index is cut down, not rounded: 0.5 * 511 = 255.5 gives entry 255, which holds about
  // 0.499. The scaled result is therefore about 14.99, and the expectation is built from the table
  // instead of a plain 15.
  EXPECT_FLOAT_EQ(c->Evaluate(0.5f, 10, 20), 10 + 10 * c->lookupTable[255]);
  // Lookups outside [0, 1] stay in the table.
  EXPECT_FLOAT_EQ(c->Evaluate(7.0f), 1.0f);
  EXPECT_FLOAT_EQ(c->Evaluate(-3.0f), 0.0f);
  // The block holds the object, its points and its table.
  const auto* block = reinterpret_cast<const unsigned char*>(c);
  EXPECT_GE(reinterpret_cast<const unsigned char*>(c->points), block + sizeof(zGradientCurve));
  EXPECT_GE(reinterpret_cast<const unsigned char*>(c->lookupTable), reinterpret_cast<const unsigned char*>(c->points + 2));
  EXPECT_EQ(zGradientCurve::Find(0), nullptr);
}

// The expected value is for a curve of a single segment from 0 to 1 whose end point has the given
// type.
struct InterpCase {
  const char* what;
  int type;
  float x, value;
};

TEST_F(CurveTest, EachInterpolationShapesTheSegmentEndingAtItsPoint) {
  const InterpCase cases[] = {
      {"cubic middle", CUBIC, 0.5f, 0.5f},       {"cubic quarter", CUBIC, 0.25f, 0.4375f},
      {"cubic three quarters", CUBIC, 0.75f, 0.5625f}, {"exponential half", EXPONENTIAL, 0.5f, 0.25f},
      {"linear third", LINEAR, 1 / 3.0f, 1 / 3.0f},   {"unknown type", 7, 0.3f, 0.5f},
      {"smooth without neighbours", SMOOTH, 0.5f, 0.5f},
  };
  for (const InterpCase& k : cases) {
    const zGradientCurve* c = Gradient(0, 1, k.type);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->EvaluateFull(k.x), k.value, 1e-6f) << k.what;
    // The table entry is compared at its own sample position, not at x: for 0.25 the index is 127,
    // which stands for 127 / 511, about 0.2485. Comparing with the value at x would exceed the
    // tolerance.
    const int j = static_cast<int>(k.x * 511);
    EXPECT_NEAR(c->lookupTable[j], c->EvaluateFull(j / 511.0f), 1e-6f) << k.what;
  }
}

TEST_F(CurveTest, PointsAreSortedAndASmoothOvershootIsClamped) {
  // Given out of order; the curve is the same as with them in order.
  const zGradientCurve* shuffled = Gradient(0, 0, LINEAR, {{0.75f, 0.2f, LINEAR}, {0.25f, 0.8f, LINEAR}});
  const zGradientCurve* ordered = Gradient(0, 0, LINEAR, {{0.25f, 0.8f, LINEAR}, {0.75f, 0.2f, LINEAR}});
  ASSERT_NE(shuffled, nullptr);
  // Entry 0 is the added start point, so the earliest inner point is entry 1, here the one given
  // second.
  EXPECT_FLOAT_EQ(shuffled->points[1].time, 0.25f);
  // 511 is 73 * 7, so steps of 7 still reach both the first and the last entry.
  for (int j = 0; j < GradientCurve::kTableSize; j += 7) EXPECT_FLOAT_EQ(shuffled->lookupTable[j], ordered->lookupTable[j]);
  EXPECT_NEAR(shuffled->EvaluateFull(0.25f), 0.8f, 1e-6f);

  // A step up and down between 0 and 1: Catmull-Rom overshoots both ends.
  const zGradientCurve* smooth =
      Gradient(0, 0, SMOOTH, {{0.3f, 0.0f, SMOOTH}, {0.4f, 1.0f, SMOOTH}, {0.6f, 1.0f, SMOOTH}, {0.7f, 0.0f, SMOOTH}});
  float lo = 1, hi = 0;
  for (int j = 0; j < GradientCurve::kTableSize; ++j) {
    lo = std::min(lo, smooth->lookupTable[j]);
    hi = std::max(hi, smooth->lookupTable[j]);
  }
  // The comparison is exact because clamping yields exactly 0 and 1; a tolerance could hide a
  // small overshoot.
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f) << "the overshoot above 1 is cut";
  // Halfway between the two points at 1, with 0 on either side, the usual Catmull-Rom weights give
  // (9 + 9) / 16 = 1.125. EvaluateFull must cut this itself, as it does not go through the table's
  // samples.
  EXPECT_EQ(smooth->EvaluateFull(0.5f), 1.0f);
}

// Two points share the time 0.5, so the segment between them has length 0 and a division by that
// length could put NaN in the table.
TEST_F(CurveTest, ASegmentOfNoLengthTakesItsEndValue) {
  const zGradientCurve* c = Gradient(0, 1, LINEAR, {{0.5f, 0.2f, LINEAR}, {0.5f, 0.9f, LINEAR}});
  ASSERT_NE(c, nullptr);
  for (int j = 0; j < GradientCurve::kTableSize; ++j) ASSERT_FALSE(std::isnan(c->lookupTable[j])) << j;
  // At the shared time the first of the two points answers. After it the curve goes on from the
  // second: halfway from 0.9 to 1 is 0.95. Both values depend on points of equal time keeping the
  // order they were given in.
  EXPECT_NEAR(c->EvaluateFull(0.5f), 0.2f, 1e-6f);
  EXPECT_NEAR(c->EvaluateFull(0.75f), 0.95f, 1e-6f);
}

// A point's type word is whatever the record holds: a type other than the
// four (bytes seen in damaged packs) interpolates its segment to 0.5 and is
// kept as it is, in both kinds of curve.
TEST_F(CurveTest, APointOfAnotherTypeInterpolatesItsSegmentToAHalf) {
  for (int type : {128, 160, 63, 255}) {
    SCOPED_TRACE(type);
    const zGradientCurve* c = Gradient(0, 1, LINEAR, {{0.5f, 0.3f, type}});
    ASSERT_NE(c, nullptr);
    // The stored type must read back unsigned: as a signed byte, 128 would come back as -128.
    EXPECT_EQ(static_cast<int>(c->points[1].type), type);
    // The result is the value 0.5 itself, not half of the way along the segment, which from 0 to
    // 0.3 would be 0.15.
    EXPECT_FLOAT_EQ(c->EvaluateFull(0.25f), 0.5f) << "the segment ending at the point";
    EXPECT_NEAR(c->EvaluateFull(0.75f), 0.65f, 1e-6f) << "the next segment is linear";
    // The end has the odd type too, so the second segment, where 0.75 lies, also gives 0.5.
    zGenericCurve* g = Generic({.endType = type, .points = {{0.5f, 0.3f, type}}});
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->EvaluateFull(0.75f), 0.5f);
  }
}

// Points are sorted by time: a time that is not a number (or an x range
// that is not) cannot be, and the record is refused at load with a report
// naming it.
TEST_F(CurveTest, ATimeOrRangeNotANumberIsRefusedAtLoad) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TestSupport::ReportCapture reports;
  // These records go through Insert directly, since the fixture's helpers expect a successful fix
  // and then activate the handle. A refused record leaves typeID at 0.
  World::EntityHandleBase* h = Insert(0x5F00, Tools::TypeHash("GradientCurve"),
                                      GradientBlob(0x5F00, 0, 1, LINEAR, {{0.2f, 1, LINEAR}, {nan, 0, LINEAR}}));
  EXPECT_EQ(h->typeID, 0u);
  EXPECT_TRUE(reports.Has("GradientCurve refused: GradientCurvePoint.time")) << reports.text();
  h = Insert(0x5F01, Tools::TypeHash("GenericCurve"), GenericBlob(0x5F01, {.x1 = nan}));
  EXPECT_EQ(h->typeID, 0u);
  EXPECT_TRUE(reports.Has("GenericCurve refused: GenericCurve.xRange")) << reports.text();
  // An infinite time is refused as well, although it could be sorted.
  h = Insert(0x5F02, Tools::TypeHash("GenericCurve"),
             GenericBlob(0x5F02, {.points = {{std::numeric_limits<float>::infinity(), 0, LINEAR}}}));
  EXPECT_EQ(h->typeID, 0u);
  EXPECT_TRUE(reports.Has("GenericCurve refused: GenericCurvePoint.time")) << reports.text();
}

struct WrapCase {
  bool loop;
  float t, wrapped;
};

TEST_F(CurveTest, AGenericCurveWrapsOrClampsItsArgumentInItsRange) {
  // The range is 2 wide and starts at 2. Looping takes 8.5 to 2 + (6.5 mod 2) = 2.5 and 5 to 3,
  // while clamping takes 5 to 4 and 1 to 2.
  const WrapCase cases[] = {{true, 5, 3}, {false, 5, 4}, {true, 2.5f, 2.5f}, {false, 1, 2}, {true, 8.5f, 2.5f}};
  for (const WrapCase& k : cases) {
    zGenericCurve* g = Generic({.x0 = 2, .x1 = 4, .lo = 0, .hi = 10, .start = 0, .end = 10, .loop = k.loop});
    ASSERT_NE(g, nullptr);
    float t = k.t;
    // Evaluate takes its argument by reference and writes the wrapped or clamped value back, so t
    // has to be set again before each call.
    const float v = g->Evaluate(t);
    EXPECT_FLOAT_EQ(t, k.wrapped) << k.t << (k.loop ? " looped" : " clamped");
    EXPECT_FLOAT_EQ(v, g->lookupTable[static_cast<int>((k.wrapped - 2) / 2 * 511)]);
    // One table step is 10 / 511, just under 0.02, which is the most that cutting the index down
    // can lose on this line.
    EXPECT_NEAR(v, (k.wrapped - 2) * 5, 0.02f);
  }
  // The range has no width, so scaling t by it would divide by zero.
  zGenericCurve* empty = Generic({.x0 = 3, .x1 = 3, .start = 0.25f, .end = 0.75f});
  float t = 9;
  EXPECT_FLOAT_EQ(empty->Evaluate(t), empty->lookupTable[0]) << "an empty range answers entry 0";
  EXPECT_FALSE(std::isnan(empty->lookupTable[0]));
}

TEST_F(CurveTest, SetReverseMirrorsTheNextLookupOnceOnlyWhenTheDirectionChanges) {
  // The events below are sent by number; these checks tie the numbers to their names.
  EXPECT_EQ(xStrHash("SetReverseCurve"), 0x3BBE7FFBu);
  EXPECT_EQ(xStrHash("SetLoopCurve"), 0xFE4E7DD5u);
  zGenericCurve* g = Generic({.x0 = 0, .x1 = 10, .lo = 0, .hi = 10, .start = 0, .end = 10});
  ASSERT_NE(g, nullptr);
  // The argument is left unset and counts as 0, the value reverse already has, so no mirroring is
  // armed.
  Vuva::EventAny same(1);
  zEntEvent(g, 0x3BBE7FFB, &same);
  EXPECT_FALSE(g->justReversed) << "the current value";
  float t = 2;
  EXPECT_NEAR(g->Evaluate(t), 2, 0.02f);
  EXPECT_FLOAT_EQ(t, 2);

  Vuva::EventAny other(1);
  other.SetU8(0, 1);
  zEntEvent(g, 0x3BBE7FFB, &other);
  EXPECT_EQ(g->asset->reverse, 1) << "the record changes in place";
  // The pending mirror turns t 2 into 10 - 2 = 8, and the reversed curve reads that at 10 - 8 = 2,
  // so the value does not jump.
  t = 2;
  EXPECT_NEAR(g->Evaluate(t), 2, 0.02f) << "mirrored t 8 read backwards: the value goes on from where it was";
  EXPECT_FLOAT_EQ(t, 8);
  // The mirror is spent, so t stays 2 and the reversed curve reads it at 10 - 2 = 8.
  t = 2;
  EXPECT_NEAR(g->Evaluate(t), 8, 0.02f) << "once only: reversed from now on";

  Vuva::EventAny loop(1);
  loop.SetU8(0, 1);
  zEntEvent(g, 0xFE4E7DD5, &loop);
  EXPECT_EQ(g->asset->loop, 1);
  t = 12;
  g->Evaluate(t);
  EXPECT_FLOAT_EQ(t, 2);
}

TEST_F(CurveTest, DebugResetRebuildsFromTheRecordOnlyWhenItsPointCountIsUnchanged) {
  zGenericCurve* g = Generic({.start = 0, .end = 1, .points = {{0.5f, 0.5f, LINEAR}}});
  ASSERT_NE(g, nullptr);
  g->asset->endVal = 0.5f;
  zEntEvent(g, 0x389E01C0, nullptr);
  EXPECT_NEAR(g->lookupTable[511], 0.5f, 1e-6f) << "rebuilt";
  // Changing the end value makes a wrongly accepted rebuild visible: entry 511 would turn 0
  // instead of staying at 0.5.
  g->asset->endVal = 0.0f;
  // Just the count is raised, with no second point behind it, so a rebuild that believed it would
  // read past the record's points.
  g->asset->points.count = 2;
  g->DebugReset();
  EXPECT_NEAR(g->lookupTable[511], 0.5f, 1e-6f) << "a record with more points is not taken";
  // The true count is put back before the fixture tears the curve down.
  g->asset->points.count = 1;
}

TEST_F(CurveTest, TheRenderCustomisersFindBothKindsThroughTheirHooks) {
  const zGradientCurve* c = Gradient(0, 1, EXPONENTIAL);
  zGenericCurve* g = Generic({.x0 = 0, .x1 = 4, .lo = 0, .hi = 1, .start = 1, .end = 0});
  const World::GradientCurveHooks& hooks = World::GetGradientCurveHooks();
  ASSERT_NE(hooks.find, nullptr);
  EXPECT_EQ(hooks.find(c->id), c);
  EXPECT_EQ(hooks.find(g->id), g);
  EXPECT_EQ(hooks.find(0x9999), nullptr);
  EXPECT_NEAR(hooks.evaluate(c, 0.5f), 0.25f, 0.01f);
  // The argument is in the curve's own x units: 1 of 4 is a quarter of the way from 1 down to 0,
  // hence 0.75.
  EXPECT_NEAR(hooks.evaluate(g, 1.0f), 0.75f, 0.01f);
  EXPECT_FLOAT_EQ(hooks.maxX(c), 1.0f);
  EXPECT_FLOAT_EQ(hooks.maxX(g), 4.0f);
  // A scripted object of another type under a uid is no curve.
  Probe(0x7777);
  EXPECT_EQ(hooks.find(0x7777), nullptr);
}

TEST_F(CurveTest, ACurveKindRumbleFollowsItsCurveClampedAndIsConstantWithout) {
  zGenericCurve* g = Generic({.x0 = 0, .x1 = 2, .lo = -1, .hi = 2, .start = -1, .end = 2});
  ASSERT_NE(g, nullptr);
  struct Case {
    u64 curve;
    float elapsed, factor;
  };
  // The curve is the line -1 + 1.5 * x. At 1.0 it gives 0.5; at 0.1 it gives -0.85, clamped to 0;
  // at 1.9 it gives 1.85, clamped to 1. No uid, or one that names no curve, gives a constant 1.
  const Case cases[] = {{g->id, 1.0f, 0.5f}, {g->id, 0.1f, 0.0f}, {g->id, 1.9f, 1.0f}, {0, 1.0f, 1.0f}, {0x4242, 1.0f, 1.0f}};
  for (const Case& k : cases) {
    Vuva::Rumble a{};
    a.base.id = 0x300;
    a.time = 3;
    a.rumbleType = 5;
    a.IntensityCurve = k.curve;
    xRumble::basicEmitter e(nullptr, &a);
    // The call takes the time remaining, so elapsed is subtracted from the rumble's 3. The elapsed
    // time is the curve's x as it stands, not scaled to the rumble's length.
    EXPECT_NEAR(e.mInstance.GetIntensityFactor(3 - k.elapsed), k.factor, 0.01f) << k.curve << " at " << k.elapsed;
    if (k.curve == g->id) {
      EXPECT_EQ(e.pIntensityCurve, g) << "kept";
    }
  }
}

// --- Mini curves ---------------------------------------------------------------------------

TEST(MiniCurveTest, ARampHoldsSamplesAtIOverCountAndCountsAreClamped) {
  MiniCurve m;
  m.Setup(0.0f, 10.0f, 5);
  std::vector<float> got;
  for (int i = 0; i < m.Count(); ++i) got.push_back(m.GetValue(i));
  // Sample i lies at i / 5 of the ramp, so the end value 10 is never stored.
  EXPECT_EQ(got, (std::vector<float>{0, 2, 4, 6, 8}));
  // Evaluate scales by the count less one: 1 gives index 4, the last sample, and 0.5 gives index
  // 2. The answer at 1 is thus 8, not the 10 given to Setup.
  EXPECT_FLOAT_EQ(m.Evaluate(1), 8);
  EXPECT_FLOAT_EQ(m.Evaluate(0.5f), 4);
  EXPECT_FLOAT_EQ(m.Evaluate(3), 8) << "the index stays in the table";
  EXPECT_FLOAT_EQ(m.Evaluate(-1), 0);

  const struct {
    int asked, kept;
  } counts[] = {{300, 128}, {0, 1}, {-4, 1}, {128, 128}};
  for (auto c : counts) {
    m.Setup(1.0f, 2.0f, c.asked);
    EXPECT_EQ(m.Count(), c.kept) << c.asked;
    EXPECT_FLOAT_EQ(m.mNumPointsMinus1, static_cast<float>(c.kept - 1));
  }
}

TEST_F(CurveTest, MiniCurvesSampleACurveOrANodeList) {
  const zGradientCurve* square = Gradient(0, 1, EXPONENTIAL);
  MiniCurve m;
  m.Setup(*square, 10.0f, 20.0f, 4);
  const float expect[] = {10, 10.625f, 12.5f, 15.625f};
  // Samples lie at i / 4, so the second is 10 + 10 * 0.0625 = 10.625. The curve's table would give
  // about 10.618 there, outside the tolerance, so Setup has to sample the exact curve.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.GetValue(i), expect[i], 1e-4f) << i;

  // Up to 4 over the first half, then down to 2 along the squared curve.
  MiniCurve::CurveNodeData nodes[3];
  // A node holds a time, a value and the curve that shapes the segment ending at it; null means a
  // straight line.
  nodes[0].Set(0, 0, nullptr);
  nodes[1].Set(0.5f, 4, nullptr);
  nodes[2].Set(1, 2, square);
  m.Setup(nodes, 3, 4);
  // The last sample, at 0.75, is halfway through the second segment, where the squared curve gives
  // 0.25: 4 - 2 * 0.25 = 3.5.
  const float fromNodes[] = {0, 2, 4, 4 - 2 * 0.25f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.GetValue(i), fromNodes[i], 1e-4f) << i;
}

}  // namespace
}  // namespace gradient_curve_test
