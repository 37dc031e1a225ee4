// Curves built from written assets: the spline over the record, the point
// projection's scan and bracket, its refinement steps, and stepping the
// parameter with and without wrapping.
#include "Engine/Entities/CurveEntity.h"

#include "Engine/Schema/EngineRecords.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Math::Vector3;
using World::CurveEntity;

// Activates curves made from point lists and checks lookups, projection and stepping against
// geometry simple enough to solve by hand. Make records each handle so that TearDown can give back
// its activation with the same referrer. Most tests use a straight line of length 10, where
// parameter u lies at x = 10u. Projection is tested in its stages, first the bracket and the
// refinement steps on their own and then the whole; throughout, -1 stands for a guess or limit
// that is not given.
class CurveEntityTest : public ::testing::Test {
 protected:
  // Every curve made goes back: its blocks come from the global heap.
  void TearDown() override {
    for (World::EntityHandleBase* h : active) h->Deactivate(Util::Referrer(this));
  }
  CurveEntity* Make(u64 uid, const std::vector<Vector3>& points, bool closed) {
    World::EntityHandleBase* h = world.Add(uid, Util::RTTID_Curve, TestSupport::PolylineCurve(points, closed));
    h->Activate(Util::Referrer(this));
    active.push_back(h);
    return static_cast<CurveEntity*>(h->GetEntity());
  }
  // From the origin 10 along x, in one segment.
  CurveEntity* Line(bool closed = false) { return Make(closed ? 0xC2 : 0xC1, {{0, 0, 0}, {10, 0, 0}}, closed); }

  TestSupport::EntityWorld world;
  std::vector<World::EntityHandleBase*> active;
};

TEST_F(CurveEntityTest, TheSplinePointsIntoTheRecordAndTheBoxIsTheRecords) {
  CurveEntity* c = Make(0xC0, {{0, 0, 0}, {4, 0, 0}, {4, 0, 6}}, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->typeID, Util::RTTID_Curve);
  EXPECT_EQ(c->spline->numSegments, 2);
  EXPECT_EQ(c->spline->savedT, -1.0f);
  EXPECT_EQ(c->spline->savedSegment, -1);
  // Segment lengths are running totals: 4 for the first segment, then 4 + 6 = 10.
  EXPECT_EQ(c->spline->segmentLengths[1].Get(), 10.0f);
  EXPECT_TRUE(c->IsClosed());
  Vector3 lo, hi;
  c->GetOBB(lo, hi);
  // The box does not follow from the points, whose y is 0 throughout while the upper y here is 11,
  // so these values can only come from the record.
  EXPECT_EQ(lo.x, -1.0f);
  EXPECT_EQ(lo.z, -3.0f);
  EXPECT_EQ(hi.y, 11.0f);
  const Vector3 p = c->GetPoint(0.7f);  // 7 along: 3 into the second segment
  EXPECT_NEAR(p.x, 4.0f, 1e-5f);
  EXPECT_NEAR(p.z, 3.0f, 1e-5f);
}

TEST_F(CurveEntityTest, ARecordWithTooFewCoefficientsGetsNoCurve) {
  Tools::SchemaWriter w(Vuva::kCurveRecord);
  // One segment length is paired with just three coefficient vectors. Activation then leaves the
  // handle without an entity but still counts, so the test deactivates it itself; this handle is
  // not in the list that TearDown walks.
  auto root = w.Root();
  root.PointData("Coefficients", Tools::BigEndianFloats(std::vector<float>(9, 0.0f)));  // 3 vectors
  root.PointData("SegmentLengths", Tools::BigEndianFloats({1.0f}));
  World::EntityHandleBase* h = world.Add(0xC9, Util::RTTID_Curve, w.Finish());
  TestSupport::ReportCapture reports;
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(h->GetEntity(), nullptr);
  EXPECT_TRUE(reports.Has("no curve"));
  h->Deactivate(Util::Referrer(this));
}

TEST_F(CurveEntityTest, TheBracketComesFromAScanOrFromTheGuess) {
  CurveEntity* c = Line();
  // A scan samples every 1/16, so the whole curve takes 17 samples. For x = 3 the nearest sample
  // is 0.3125, bracketed by 0.25 and 0.375. When the best sample is an end of the range, the
  // middle guess moves to the midpoint of the last interval: between 0.1625 and 0.2 it is 0.18125.
  // Zero samples mean that the guess replaced the scan.
  struct Case {
    const char* what;
    Vector3 point;
    float guess, lower, upper;
    float lo, hi, prev, best, next;
    int samples;
  } cases[] = {
      {"whole curve scanned", {3, 5, 0}, -1, -1, -1, 0, 1, 0.25f, 0.3125f, 0.375f, 17},
      {"a guess inside: +-0.25", {3, 5, 0}, 0.5f, -1, -1, 0, 1, 0.25f, 0.5f, 0.75f, 0},
      {"+-0.25 cut by the range", {3, 5, 0}, 0.3f, 0.2f, 0.4f, 0.2f, 0.4f, 0.2f, 0.3f, 0.4f, 0},
      {"best at 0: the midpoint", {-5, 1, 0}, -1, -1, -1, 0, 1, 0.0f, 0.03125f, 0.0625f, 17},
      {"best at the end: up to 1", {15, 0, 0}, -1, -1, -1, 0, 1, 0.9375f, 0.96875f, 1.0f, 17},
      // The first sample is the best and lies past 0.001: the sample "before"
      // it is 0, outside the range.
      {"upper below lower is ignored", {3, 5, 0}, -1, 0.5f, 0.25f, 0.5f, 1, 0.0f, 0.5f, 0.5625f, 9},
      {"a short range cut at its end", {3, 5, 0}, -1, 0.1f, 0.2f, 0.1f, 0.2f, 0.1625f, 0.18125f, 0.2f, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const CurveEntity::ProjectBracket b = c->BracketPoint(k.point, k.guess, k.lower, k.upper);
    EXPECT_FLOAT_EQ(b.lo, k.lo);
    EXPECT_FLOAT_EQ(b.hi, k.hi);
    EXPECT_FLOAT_EQ(b.prevGuess, k.prev);
    EXPECT_FLOAT_EQ(b.bestGuess, k.best);
    EXPECT_FLOAT_EQ(b.nextGuess, k.next);
    EXPECT_EQ(b.samples, k.samples);
  }
}

TEST_F(CurveEntityTest, ProjectionFindsTheNearestPointOfTheRangeAndWritesOnlyWhatIsAsked) {
  CurveEntity* c = Line();
  float u = -9, d = -9;
  Vector3 p = c->ProjectPoint({3, 5, 0}, &u, &d, -1, -1, -1);
  EXPECT_NEAR(u, 0.3f, 1e-4f);
  EXPECT_NEAR(p.x, 3.0f, 1e-3f);
  EXPECT_NEAR(d, 5.0f, 1e-4f);
  // The unclamped nearest parameter would be -0.5. Clamped to the start, the offsets are 5 and 1,
  // hence a distance of the square root of 26.
  p = c->ProjectPoint({-5, 1, 0}, &u, &d, -1, -1, -1);
  EXPECT_EQ(u, 0.0f) << "before the start: the start itself";
  EXPECT_NEAR(d, std::sqrt(26.0f), 1e-4f);
  // The upper limit lies below the lower one and is ignored.
  p = c->ProjectPoint({7, 5, 0}, &u, nullptr, -1, 0.5f, 0.25f);
  EXPECT_NEAR(u, 0.7f, 1e-4f) << "the range is [0.5, 1]";
  EXPECT_NEAR(p.x, 7.0f, 1e-3f);
  EXPECT_NO_FATAL_FAILURE(c->ProjectPoint({3, 5, 0}, nullptr, nullptr, -1, -1, -1));
}

TEST_F(CurveEntityTest, AScanFindsTheNearerBranchOfAHairpinWhereAGuessFindsTheCloserOne) {
  // Out along x and back, rising 1 in z: the point is nearer the way back.
  CurveEntity* c = Make(0xC3, {{0, 0, 0}, {10, 0, 0}, {0, 0, 1}}, false);
  const float total = 10.0f + std::sqrt(101.0f);
  // From (10, 0, 0) the way back runs along (-10, 0, 1), of squared length 101. The point's offset
  // (-9, 0, 0.6) projects to 90.6 / 101, about 0.897, at a distance near 0.3, against 0.6 from the
  // way out.
  const float v = 181.2f / 202.0f;  // the way back's nearest local parameter
  float u, d;
  c->ProjectPoint({1, 0, 0.6f}, &u, &d, -1, -1, -1);
  EXPECT_NEAR(u, (10.0f + v * std::sqrt(101.0f)) / total, 1e-3f);
  EXPECT_NEAR(d, std::sqrt(std::pow(9 - 10 * v, 2.0f) + std::pow(v - 0.6f, 2.0f)), 1e-3f);
  // A guess of 0.1 looks no further than 0.35, while the nearer branch's answer lies near 0.95, so
  // the search settles on the way out.
  c->ProjectPoint({1, 0, 0.6f}, &u, &d, 0.1f, -1, -1);
  EXPECT_NEAR(u, 1.0f / total, 1e-3f) << "no scan: the way out, near the guess";
  EXPECT_NEAR(d, 0.6f, 1e-3f);
}

TEST_F(CurveEntityTest, RefinementStepsKeepTheirParametersInsideTheCurve) {
  CurveEntity* c = Line();
  CurveEntity::QuadMinCache cache[4];
  // On a straight line the squared distance is itself a parabola, (10u - 3)² + 25, so the fitted
  // vertex falls on the answer 0.3.
  EXPECT_NEAR(c->QuadraticMinimzation(0.0f, 0.5f, 1.0f, {3, 5, 0}, 4, cache), 0.3f, 1e-4f);
  EXPECT_EQ(c->QuadraticMinimzation(0.0f, 0.5f, 1.0f, {3, 5, 0}, 0, cache), 0.5f) << "no rounds: the middle";
  EXPECT_EQ(c->QuadraticMinimzation(0.0f, 0.5f, 1.0f, {-3, 5, 0}, 4, cache), 0.0f) << "a vertex below 0 reads 0";
  // Three samples at one parameter lie on one line: no vertex, the middle stays.
  EXPECT_EQ(c->QuadraticMinimzation(0.6f, 0.4f, 0.6f, {3, 5, 0}, 4, cache), 0.4f);
  EXPECT_EQ(c->QuadraticMinimzation(0.4f, 0.4f, 0.4f, {3, 5, 0}, 4, cache), 0.4f);
  // The comparison uses the second field and is strict: equal distances give false, as a sort's
  // ordering requires.
  EXPECT_TRUE(CurveEntity::QMComparatorByDisSqr({0, 1, {}}, {0, 2, {}}));
  EXPECT_FALSE(CurveEntity::QMComparatorByDisSqr({0, 2, {}}, {0, 2, {}}));

  EXPECT_NEAR(c->NewtonMethod(0.5f, {3, 5, 0}, 4), 0.3f, 1e-5f);
  // The full step would land on -0.5. Unlike the quadratic search, which clamps to 0, this one
  // discards the result and returns its starting parameter.
  EXPECT_EQ(c->NewtonMethod(0.25f, {-5, 1, 0}, 4), 0.25f) << "a step past 0 gives the start back";
  EXPECT_EQ(c->NewtonMethod(0.75f, {15, 1, 0}, 4), 0.75f) << "a step past 1 gives the start back";
  EXPECT_EQ(c->NewtonMethod(0.5f, {3, 5, 0}, 0), 0.5f);
}

TEST_F(CurveEntityTest, SteppingWrapsOnlyAClosedCurveWithoutARange) {
  CurveEntity* open = Line(false);
  CurveEntity* closed = Line(true);
  // The line is 10 long: speed 1 for 1 s is a parameter step of 0.1.
  struct Case {
    const char* what;
    bool closedCurve, forward;
    float start, lowerLimit, upperLimit;
    float expected;
    bool inside;
  } cases[] = {
      {"closed, forward past the end wraps", true, true, 0.95f, -1, -1, 0.05f, false},
      {"open, forward past the end stops at 1", false, true, 0.95f, -1, -1, 1.0f, false},
      {"closed, backward past the start wraps", true, false, 0.05f, -1, -1, 0.95f, false},
      {"open, backward past the start stops at 0", false, false, 0.05f, -1, -1, 0.0f, false},
      {"closed with limits never wraps", true, true, 0.95f, 0.0f, 1.0f, 1.0f, false},
      {"closed with a range stops at its end", true, true, 0.55f, 0.2f, 0.6f, 0.6f, false},
      {"inside", true, true, 0.2f, -1, -1, 0.3f, true},
      {"a start above the range is clamped first", false, false, 1.5f, 0.2f, 0.9f, 0.8f, true},
      {"a start below the range is clamped first", false, true, -0.5f, 0.2f, 0.9f, 0.3f, true},
  };
  // The return value says whether the step stayed inside the range, so wrapping from 0.95 to 0.05
  // still gives false. Explicit limits of 0 and 1 turn wrapping off even though they cover the
  // whole curve. A start of 1.5 is first clamped to 0.9, and stepping back 0.1 then gives 0.8 and
  // true.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    float u = -9;
    const bool inside = (k.closedCurve ? closed : open)->AdvanceU(k.start, 1.0f, 1.0f, k.forward, u, k.lowerLimit,
                                                                   k.upperLimit);
    EXPECT_NEAR(u, k.expected, 1e-5f);
    EXPECT_EQ(inside, k.inside);
  }
  float u = -9;
  // The parameter step is about 1e29, where taking 1 away no longer changes a float, so wrapping
  // cannot rely on removing one lap at a time.
  EXPECT_FALSE(closed->AdvanceU(0.5f, 1.0f, 1e30f, true, u, -1, -1));
  EXPECT_TRUE(u >= 0.0f && u <= 1.0f) << "many laps at once still land on the curve: " << u;
}

}  // namespace
