/*
 * Checks cubic Bezier splines: building them, evaluating points and derivatives, measuring length,
 * and finding the point at a distance or nearest to a target. A parameter u holds the segment in
 * its whole part and the position t within that segment in its fraction. Distances need the table
 * made by xSpline3_ArcInit. No test frees a spline, because all of them live in the memory manager
 * that the fixture starts and shuts down.
 */
#include "Core/x/xSpline.h"

#include "Core/x/xMemMgr.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectSplineNear(const xVec3& a, const xVec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The Bernstein form of a cubic Bezier segment.
xVec3 Bernstein(const xVec3& p0, const xVec3& p1, const xVec3& p2, const xVec3& p3, float t) {
  const float u = 1.0f - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// Starts a new memory manager for each test and offers a straight spline with known answers and a
// curved one.
class SplineTest : public testing::Test {
 protected:
  void SetUp() override {
    // Shuts down whatever was set up earlier, so that each test begins with empty memory.
    xMemExit();
    xMemInit();
  }
  void TearDown() override { xMemExit(); }

  // A straight line from 0 to 3 along x at constant speed.
  xSpline3* Line() {
    // Control points at thirds of the way make x = 3t, so each expected value can be worked out by
    // hand.
    const xVec3 knots[2] = {{0, 0, 0}, {3, 0, 0}};
    const xVec3 c1[1] = {{1, 0, 0}}, c2[1] = {{2, 0, 0}};
    return xSpline3_Bezier(knots, nullptr, 2, 2, c1, c2);
  }
  // Two curved segments.
  xSpline3* Bend() {
    const xVec3 knots[3] = {{0, 0, 0}, {4, 2, 0}, {4, 6, 3}};
    const xVec3 c1[2] = {{1, 3, 0}, {5, 3, 1}}, c2[2] = {{3, 3, 0}, {3, 5, 2}};
    return xSpline3_Bezier(knots, nullptr, 3, 3, c1, c2);
  }
};

TEST_F(SplineTest, BuildsFromTheStack) {
  const float times[2] = {0.5f, 2.0f};
  const xVec3 knots[2] = {{0, 0, 0}, {3, 0, 0}};
  const xVec3 c1[1] = {{1, 0, 0}}, c2[1] = {{2, 0, 0}};
  xSpline3* s = xSpline3_Bezier(knots, times, 2, 1, c1, c2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, kSplineBezier);
  // N counts segments, one fewer than the knots.
  EXPECT_EQ(s->N, 1u);
  EXPECT_EQ(s->allocN, 1u);  // raised to the knot count
  EXPECT_EQ(s->time[1], 2.0f);
  // p12 holds the two control points of each segment side by side, so entry 1 is c2[0].
  EXPECT_EQ(s->p12[1].x, 2.0f);
  EXPECT_EQ(s->arcSample, 0u);
  EXPECT_EQ(s->arcLength, nullptr);
  EXPECT_TRUE(memWatermark->IsOwned(s));
  EXPECT_TRUE(memWatermark->IsOwned(s->p12));

  TestSupport::ReportCapture reports;
  // A single knot gives no segment, so the result is null and a report is made.
  EXPECT_EQ(xSpline3_Bezier(knots, nullptr, 1, 1, c1, c2), nullptr);
  EXPECT_TRUE(reports.Has("1 knots"));
}

TEST_F(SplineTest, SegmentsAndDerivatives) {
  xSpline3* s = Bend();
  for (float u : {0.0f, 0.25f, 0.9f, 1.0f, 1.5f, 1.99f}) {
    // A knot belongs to the segment it starts: u = 1 is segment 1 at t = 0.
    const u32 seg = u < 1.0f ? 0 : 1;
    const float t = u - static_cast<float>(seg);
    xVec3 p;
    xSpline3_EvalSeg(s, u, 0, &p);
    ExpectSplineNear(p, Bernstein(s->points[seg], s->p12[2 * seg], s->p12[2 * seg + 1], s->points[seg + 1], t), 1e-4f);
    // The first derivative by t matches a difference quotient.
    xVec3 d, a, b;
    xSpline3_EvalSeg(s, u, 1, &d);
    const float h = 1e-3f;
    // Both samples must lie in one segment. At u = 1 the slope jumps from (3, -3, 0) to (3, 3, 3),
    // and a difference taken across the knot would mix the two.
    const float lo = u - h < static_cast<float>(seg) ? static_cast<float>(seg) : u - h;
    xSpline3_EvalSeg(s, lo, 0, &a);
    xSpline3_EvalSeg(s, lo + h, 0, &b);
    ExpectSplineNear(d, (b - a) / h, 0.05f);
  }
  xVec3 p;
  xSpline3_EvalSeg(s, 2.0f, 0, &p);  // the end: segment 1 at t = 1
  ExpectSplineNear(p, s->points[2]);
  // Parameters outside the spline stop at its ends.
  xSpline3_EvalSeg(s, 7.0f, 0, &p);
  ExpectSplineNear(p, s->points[2]);
  xSpline3_EvalSeg(s, -3.0f, 0, &p);  // segment 0 at t = 0
  ExpectSplineNear(p, s->points[0]);

  xSpline3* line = Line();
  xSpline3_EvalSeg(line, 0.3f, 1, &p);
  ExpectSplineNear(p, {3, 0, 0});
  xSpline3_EvalSeg(line, 0.3f, 2, &p);
  ExpectSplineNear(p, {0, 0, 0});
  xSpline3_EvalSeg(s, 0.3f, 3, &p);
  xCoef3 c;
  CoefSeg3(s, 0, &c);
  // The third derivative of a * t^3 is 6a, the same at any t, so a[0] is the cubic coefficient.
  ExpectSplineNear(p, {6 * c.x.a[0], 6 * c.y.a[0], 6 * c.z.a[0]});
  xSpline3_EvalSeg(s, 0.3f, 4, &p);
  ExpectSplineNear(p, {0, 0, 0}, 0.0f);
}

TEST_F(SplineTest, ArcLengths) {
  xSpline3* line = Line();
  xCoef3 c;
  CoefSeg3(line, 0, &c);
  EXPECT_NEAR(ArcLength3(&c, 0.0f, 1.0f), 3.0f, 1e-6f);
  // The arguments are the two ends of the interval: a quarter of the segment at speed 3 is 0.75.
  EXPECT_NEAR(ArcLength3(&c, 0.25f, 0.5f), 0.75f, 1e-6f);

  // A curved segment against a fine polyline.
  xSpline3* s = Bend();
  CoefSeg3(s, 1, &c);
  // A double keeps the sum of 20000 tiny lengths from losing precision.
  double poly = 0.0;
  xVec3 prev;
  EvalCoef3(&c, 0.0f, 0, &prev);
  for (int i = 1; i <= 20000; ++i) {
    xVec3 p;
    EvalCoef3(&c, static_cast<float>(i) / 20000.0f, 0, &p);
    poly += (p - prev).length();
    prev = p;
  }
  EXPECT_NEAR(ArcLength3(&c, 0.0f, 1.0f), poly, 1e-3);

  xSpline3_ArcInit(s, 20);
  ASSERT_NE(s->arcLength, nullptr);
  EXPECT_EQ(s->arcSample, 20u);
  xCoef3 c0;
  CoefSeg3(s, 0, &c0);
  const float first = ArcLength3(&c0, 0.0f, 1.0f);
  // With 20 samples per segment, entry i holds the length from the start of the spline to u = (i +
  // 1) / 20. Entry 19 therefore ends segment 0 and entry 39 ends segment 1.
  EXPECT_FLOAT_EQ(s->arcLength[19], first);
  EXPECT_NEAR(s->arcLength[39], first + ArcLength3(&c, 0.0f, 1.0f), 1e-4f);
  for (int i = 1; i < 40; ++i) ASSERT_GT(s->arcLength[i], s->arcLength[i - 1]);
  EXPECT_NEAR(xSpline3_ArcSeg(s, 1.5f), first + ArcLength3(&c, 0.0f, 0.5f), 1e-5f);
  EXPECT_NEAR(xSpline3_ArcSeg(s, 2.0f), s->arcLength[39], 1e-4f);
  EXPECT_NEAR(xSpline3_ArcSeg(s, 0.5f), s->arcLength[9], 1e-5f);

  // More samples than the table was made for: a bigger table.
  float* small = s->arcLength;
  xSpline3_ArcInit(s, 50);
  EXPECT_NE(s->arcLength, small);
  EXPECT_NEAR(s->arcLength[99], first + ArcLength3(&c, 0.0f, 1.0f), 1e-4f);
  float* big = s->arcLength;
  // Two segments of 10 samples need 20 entries, which fit in the 100 made before. Segment 0 now
  // ends at entry 9.
  xSpline3_ArcInit(s, 10);  // fewer: the table is reused
  EXPECT_EQ(s->arcLength, big);
  EXPECT_FLOAT_EQ(s->arcLength[9], first);
}

TEST_F(SplineTest, PointAtADistance) {
  xSpline3* line = Line();
  xVec3 p;
  EXPECT_FLOAT_EQ(xSpline3_EvalArcApprox(line, 0.4f, 0, &p), 0.4f);  // no table: s is the parameter
  xSpline3_ArcInit(line, 20);
  EXPECT_NEAR(xSpline3_EvalArcApprox(line, 1.5f, 0, &p), 0.5f, 1e-5f);
  ExpectSplineNear(p, {1.5f, 0, 0});
  // u = 1/3 falls between two table entries, so this checks the values in between.
  EXPECT_NEAR(xSpline3_EvalArcApprox(line, 1.0f, 0, &p), 1.0f / 3.0f, 1e-5f);

  xSpline3* s = Bend();
  xSpline3_ArcInit(s, 20);
  EXPECT_EQ(xSpline3_EvalArcApprox(s, 0.0f, 0, &p), 0.0f);
  ExpectSplineNear(p, s->points[0]);
  // A distance beyond the end gives the last parameter, 2 for two segments.
  EXPECT_EQ(xSpline3_EvalArcApprox(s, 1000.0f, 0, &p), 2.0f);
  ExpectSplineNear(p, s->points[2]);
  // In between: the length up to the parameter found is the distance asked.
  for (float d : {0.7f, 3.3f, 5.0f, 8.1f}) {
    const float u = xSpline3_EvalArcApprox(s, d, 0, &p);
    // The parameter found is approximate, hence the wide tolerance, but the point returned must
    // match that parameter closely.
    EXPECT_NEAR(xSpline3_ArcSeg(s, u), d, 0.02f) << d;
    xVec3 q;
    xSpline3_EvalSeg(s, u, 0, &q);
    ExpectSplineNear(p, q, 1e-4f);
  }
}

TEST_F(SplineTest, NearestPoint) {
  xSpline3* line = Line();
  xVec3 o;
  const xVec3 above = {1.2f, 2.0f, 0.0f};
  // The nearest point is straight below at x = 1.2 = 3 * 0.4, and the starting guess must not
  // change that.
  EXPECT_NEAR(xSpline3_ProjectPoint(line, &above, &o, 1e38f), 0.4f, 1e-4f);
  ExpectSplineNear(o, {1.2f, 0, 0}, 1e-3f);
  // The output point is optional.
  EXPECT_NEAR(xSpline3_ProjectPoint(line, &above, nullptr, 0.9f), 0.4f, 1e-4f);
  // Close to the curve at the guess: the clamped guess at once.
  const xVec3 onCurve = {2.99f, 0.05f, 0.0f};
  // The guess 1.7 is clamped to 1, about 0.05 from the target, and returned as it is, although the
  // exact nearest parameter is about 0.997.
  EXPECT_EQ(xSpline3_ProjectPoint(line, &onCurve, &o, 1.7f), 1.0f);
  ExpectSplineNear(o, {3, 0, 0});
  const xVec3 before = {-5.0f, 1.0f, 0.0f};
  EXPECT_EQ(xSpline3_ProjectPoint(line, &before, &o, 1e38f), 0.0f);

  xSpline3* s = Bend();
  const xVec3 target = {2.0f, 3.5f, 0.0f};
  const float u = xSpline3_ProjectPoint(s, &target, &o, 1e38f);
  float best = 1e9f;
  for (int i = 0; i <= 10000; ++i) {
    xVec3 p;
    xSpline3_EvalSeg(s, static_cast<float>(i) / 10000.0f, 0, &p);
    // Searches the first segment alone, where the nearest point to this target is expected, and
    // compares squared distances.
    best = std::fmin(best, p.Distance2(target));
  }
  EXPECT_NEAR(o.Distance2(target), best, 1e-3f);
  EXPECT_GE(u, 0.0f);
  EXPECT_LE(u, 1.0f);
}

}  // namespace
