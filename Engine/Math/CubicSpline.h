// A piecewise cubic curve in 3-D, fitted and measured offline, evaluated at a
// global parameter t in [0, 1] that runs along the curve in proportion to its
// approximate arc length (and linearly in each segment's own parameter).
//
// The spline points into its curve asset's big-endian arrays: four
// coefficient vectors per segment (twice the polynomial's coefficients, so the
// curve is 0.5 (c0 + c1 u + c2 u^2 + c3 u^3)) and the cumulative segment
// lengths. It keeps the last resolved parameter as a one-entry cache, so
// asking for the point, then the velocity, then the step at one t searches
// once.
//
//   Math::Vector p = spline.GetPoint(t);
//   t += spline.GetStepU(t, speed, dt);    // move speed * dt along the curve
#pragma once

#include "Engine/Math/Vector.h"

namespace Math {

namespace CubicSplineNS {
// ((c3 u + c2) u + c1) u + c0, unscaled, for the four coefficients at c.
Vector EvaluateSplinePosition(const Vector3* c, float u);
// (3 c3 u + 2 c2) u + c1.
Vector EvaluateSplineVelocity(const Vector3* c, float u);
// 6 c3 u + 2 c2.
Vector EvaluateSplineAcceleration(const Vector3* c, float u);
}  // namespace CubicSplineNS

struct CubicSpline {
  const Vector3POD* coefficients;  // 4 per segment: c0, c1, c2, c3
  const BE<float>* segmentLengths;  // cumulative: entry s ends at segment s
  const BE<float>* paramValues;     // per knot; not read here
  s32 numSegments;                  // at least 1
  float savedT;                     // last t resolved by Reparameterize, -1 when none
  s32 savedSegment;
  float savedLocalT;

  // Points the spline at a curve's arrays, cache empty.
  void Init(const Vector3POD* coeffs, const BE<float>* lengths, const BE<float>* params, s32 segments);

  // The segment of t and the parameter u inside it (t is not clamped: values
  // outside [0, 1] extrapolate through the first or last segment).
  void Reparameterize(float t, s32& segment, float& localT);
  Vector GetPoint(float t);
  // Derivatives with respect to the segment's parameter u, not t.
  Vector GetVelocity(float t);
  Vector GetAcceleration(float t);
  float ApproximateLength() const { return segmentLengths[numSegments - 1]; }
  // The change of t that moves a distance a * b along the curve from t.
  float GetStepU(float t, float a, float b);
  // One Newton-Raphson correction of t towards the point nearest p; the
  // caller subtracts it from t.
  float GetSquareDistanceNewtonCorrection(float t, const Vector3& p);

 private:
  Vector EvaluateHalf(float t, Vector (*form)(const Vector3*, float));
  void LoadSegment(s32 segment, Vector3 c[4]) const;
  float SegmentLength(s32 segment) const;
};

}  // namespace Math
