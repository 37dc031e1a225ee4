#include "Engine/Math/CubicSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Math::CubicSpline;
using Math::Vector;
using Math::Vector3;

// A curve asset's arrays as they are loaded: big-endian floats.
struct CurveData {
  std::vector<Math::Vector3POD> coeffs;
  std::vector<BE<float>> lengths;
  CubicSpline spline;

  // Each segment's polynomial p0 + p1 u + p2 u^2 + p3 u^3 (stored doubled).
  CurveData(const std::vector<std::array<Vector3, 4>>& polys, const std::vector<float>& cumulative) {
    for (const auto& p : polys)
      for (const Vector3& c : p) {
        Math::Vector3POD r;
        r.data[0] = 2.0f * c.x;
        r.data[1] = 2.0f * c.y;
        r.data[2] = 2.0f * c.z;
        coeffs.push_back(r);
      }
    for (float l : cumulative) lengths.push_back(l);
    spline.Init(coeffs.data(), lengths.data(), nullptr, static_cast<s32>(lengths.size()));
  }
};

// The straight line from (0,0,0) to (10,0,0) in two segments of lengths 2
// and 8, each linear in its own parameter: arc-length stepping makes the
// global parameter uniform along the whole line.
CurveData Line() {
  return CurveData({{Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)},
                    {Vector3(2, 0, 0), Vector3(8, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)}},
                   {2.0f, 10.0f});
}

TEST(MathCubicSpline, SingleSegmentMapsTDirectly) {
  CurveData c({{Vector3(1, 2, 3), Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)}}, {5.0f});
  s32 seg;
  float u;
  c.spline.Reparameterize(0.37f, seg, u);
  EXPECT_EQ(seg, 0);
  EXPECT_EQ(u, 0.37f);
  EXPECT_EQ(c.spline.savedT, -1.0f);  // the cache stays empty
  EXPECT_EQ(c.spline.savedSegment, -1);
  // Stored coefficients (2P, 0, 0, 0) give P everywhere.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    const Vector p = c.spline.GetPoint(t);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
  }
  EXPECT_EQ(c.spline.ApproximateLength(), 5.0f);
}

TEST(MathCubicSpline, ReparameterizeBoundaries) {
  const Vector3 z(0, 0, 0);
  // Lengths 2, 2, 4 and a zero-length last segment.
  CurveData c({{z, z, z, z}, {z, z, z, z}, {z, z, z, z}, {z, z, z, z}}, {2.0f, 4.0f, 8.0f, 8.0f});
  struct Case {
    float t;
    s32 segment;
    float u;
  } cases[] = {
      {0.0f, 0, 0.0f},
      {0.125f, 0, 0.5f},
      {0.25f, 1, 0.0f},  // d exactly at the end of segment 0: the start of segment 1
      {0.375f, 1, 0.5f},
      {0.5f, 1, 1.0f},
      {0.75f, 2, 0.5f},
      {1.0f, 3, 1.0f},   // the end of the last segment, even a zero-length one
      {-0.25f, 0, -1.0f},  // before the start: extrapolates through segment 0
  };
  for (const Case& k : cases) {
    s32 seg;
    float u;
    c.spline.Reparameterize(k.t, seg, u);
    EXPECT_EQ(seg, k.segment) << k.t;
    EXPECT_EQ(u, k.u) << k.t;
  }
}

TEST(MathCubicSpline, CacheResolvesOnce) {
  CurveData c = Line();
  s32 seg;
  float u;
  c.spline.Reparameterize(0.6f, seg, u);
  EXPECT_EQ(c.spline.savedT, 0.6f);
  EXPECT_EQ(c.spline.savedSegment, 1);
  // Change the lengths behind the spline's back: the same t is not searched
  // again, a new t is.
  c.lengths[0] = 8.0f;
  s32 seg2;
  float u2;
  c.spline.Reparameterize(0.6f, seg2, u2);
  EXPECT_EQ(seg2, seg);
  EXPECT_EQ(u2, u);
  c.spline.Reparameterize(0.7f, seg2, u2);
  EXPECT_EQ(seg2, 0);
  EXPECT_EQ(c.spline.savedT, 0.7f);
}

TEST(MathCubicSpline, PointVelocityAcceleration) {
  // One segment p(u) = (u^3, 2u^2, 3u + 1).
  CurveData c({{Vector3(0, 0, 1), Vector3(0, 0, 3), Vector3(0, 2, 0), Vector3(1, 0, 0)}}, {1.0f});
  const Vector p = c.spline.GetPoint(0.5f), v = c.spline.GetVelocity(0.5f), a = c.spline.GetAcceleration(0.5f);
  EXPECT_FLOAT_EQ(p.x, 0.125f);
  EXPECT_FLOAT_EQ(p.y, 0.5f);
  EXPECT_FLOAT_EQ(p.z, 2.5f);
  EXPECT_FLOAT_EQ(v.x, 0.75f);  // 3u^2
  EXPECT_FLOAT_EQ(v.y, 2.0f);   // 4u
  EXPECT_FLOAT_EQ(v.z, 3.0f);
  EXPECT_FLOAT_EQ(a.x, 3.0f);  // 6u
  EXPECT_FLOAT_EQ(a.y, 4.0f);
  EXPECT_FLOAT_EQ(a.z, 0.0f);
}

TEST(MathCubicSpline, ArcLengthStepping) {
  CurveData c = Line();
  // t is proportional to distance along the line, across the segment seam.
  for (float t : {0.1f, 0.2f, 0.45f, 0.9f}) EXPECT_NEAR(c.spline.GetPoint(t).x, 10.0f * t, 1e-5f);
  EXPECT_NEAR(c.spline.GetPoint(1.25f).x, 12.5f, 1e-5f);  // extrapolates through the last segment

  // Moving at speed 3 for 0.1 s covers 0.3 per step, whichever segment.
  float t = 0.0f;
  for (int i = 0; i < 30; ++i) {
    const float before = c.spline.GetPoint(t).x;
    t += c.spline.GetStepU(t, 3.0f, 0.1f);
    EXPECT_NEAR(c.spline.GetPoint(t).x - before, 0.3f, 2e-5f) << i;
  }
  EXPECT_NEAR(t, 0.9f, 1e-5f);

  // On a curve the step covers the distance to first order.
  const float k = 0.5522847f;  // quarter circle of radius 1 as a Bezier, in power form
  CurveData arc({{Vector3(1, 0, 0), Vector3(0, 3 * k, 0), Vector3(3 * k - 3, 3 - 6 * k, 0), Vector3(2 - 3 * k, 3 * k - 2, 0)}},
                {1.5707963f});
  t = 0.3f;
  const Vector from = arc.spline.GetPoint(t);
  const float step = arc.spline.GetStepU(t, 0.01f, 1.0f);
  EXPECT_NEAR(Math::Length3(arc.spline.GetPoint(t + step) - from), 0.01f, 1e-4f);
}

TEST(MathCubicSpline, NewtonCorrectionFindsTheNearestPoint) {
  CurveData c = Line();
  // The squared distance to a straight segment is quadratic: one step lands.
  const Vector p(3, 5, 0);
  float t = 0.5f;
  t -= c.spline.GetSquareDistanceNewtonCorrection(t, p);
  EXPECT_NEAR(t, 0.3f, 1e-6f);

  // On the arc a few steps converge to the point nearest (2, 2, 0): 45 degrees.
  const float k = 0.5522847f;
  CurveData arc({{Vector3(1, 0, 0), Vector3(0, 3 * k, 0), Vector3(3 * k - 3, 3 - 6 * k, 0), Vector3(2 - 3 * k, 3 * k - 2, 0)}},
                {1.5707963f});
  t = 0.3f;
  for (int i = 0; i < 6; ++i) t -= arc.spline.GetSquareDistanceNewtonCorrection(t, Vector(2, 2, 0));
  const Vector nearest = arc.spline.GetPoint(t);
  EXPECT_NEAR(t, 0.5f, 1e-4f);
  EXPECT_NEAR(nearest.x, nearest.y, 1e-4f);
}

}  // namespace
