/*
 * Turns a global curve parameter into a segment and a local parameter, then evaluates that
 * segment's cubic there. Reparameterize does the lookup, and the loaded coefficients go either to
 * one of three polynomial forms or to the distance correction. Derivatives come out per local
 * parameter, so the two step functions scale their result by segment length over total length to
 * get back to t.
 */
#include "Engine/Math/CubicSpline.h"

namespace Math {

namespace CubicSplineNS {

Vector EvaluateSplinePosition(const Vector3* c, float u) { return ((c[3] * u + c[2]) * u + c[1]) * u + c[0]; }

Vector EvaluateSplineVelocity(const Vector3* c, float u) { return (3.0f * c[3] * u + 2.0f * c[2]) * u + c[1]; }

Vector EvaluateSplineAcceleration(const Vector3* c, float u) { return 6.0f * c[3] * u + 2.0f * c[2]; }

}  // namespace CubicSplineNS

// Keeps the pointers without copying, so the arrays must outlive the spline. Resetting the saved
// values stops a t resolved on a previous curve from answering for this one.
void CubicSpline::Init(const Vector3POD* coeffs, const BE<float>* lengths, const BE<float>* params, s32 segments) {
  coefficients = coeffs;
  segmentLengths = lengths;
  paramValues = params;
  numSegments = segments;
  savedT = -1.0f;
  savedSegment = -1;
  savedLocalT = -1.0f;
}

void CubicSpline::Reparameterize(float t, s32& segment, float& localT) {
  if (t == savedT) {
    segment = savedSegment;
    localT = savedLocalT;
    return;
  }
  if (numSegments == 1) {
    segment = 0;
    localT = t;
    return;
  }
  const s32 last = numSegments - 1;
  if (t == 1.0f) {
    segment = last;
    localT = 1.0f;
    return;
  }
  savedT = t;
  // With cumulative lengths 2, 5, 10 and t = 0.35, d is 3.5, which falls in segment 1 at (3.5 - 2)
  // / 3 = 0.5.
  const float d = t * segmentLengths[last];
  const float first = segmentLengths[0];
  if (d < first) {
    segment = 0;
    localT = d / first;
  } else {
    // A segment owns its end but not its start. A d equal to the first length therefore matches
    // none, and the search runs down to mid = 1, giving localT 0 there.
    s32 lo = 1, hi = last, mid = 1;
    while (lo <= hi) {
      mid = (lo + hi) / 2;
      const float below = segmentLengths[mid - 1], end = segmentLengths[mid];
      if (below < d && d <= end) break;
      if (d > end) lo = mid + 1;
      else hi = mid - 1;
    }
    segment = mid;
    const float below = segmentLengths[mid - 1];
    localT = (d - below) / (segmentLengths[mid] - below);
  }
  savedSegment = segment;
  savedLocalT = localT;
}

void CubicSpline::LoadSegment(s32 segment, Vector3 c[4]) const {
  for (int i = 0; i < 4; ++i) c[i] = coefficients[4 * segment + i];
}

float CubicSpline::SegmentLength(s32 segment) const {
  return segment == 0 ? segmentLengths[0].Get() : segmentLengths[segment] - segmentLengths[segment - 1];
}

// Half of one of the polynomial's forms at the segment and parameter of t.
Vector CubicSpline::EvaluateHalf(float t, Vector (*form)(const Vector3*, float)) {
  s32 segment;
  float u;
  Reparameterize(t, segment, u);
  Vector3 c[4];
  LoadSegment(segment, c);
  return form(c, u) * 0.5f;
}

Vector CubicSpline::GetPoint(float t) { return EvaluateHalf(t, CubicSplineNS::EvaluateSplinePosition); }

Vector CubicSpline::GetVelocity(float t) { return EvaluateHalf(t, CubicSplineNS::EvaluateSplineVelocity); }

Vector CubicSpline::GetAcceleration(float t) { return EvaluateHalf(t, CubicSplineNS::EvaluateSplineAcceleration); }

float CubicSpline::GetStepU(float t, float a, float b) {
  const float speed = Length3(GetVelocity(t));
  s32 segment;
  float u;
  Reparameterize(t, segment, u);
  // A distance of 2 at speed 4 is 0.5 in u; in a segment of length 3 on a curve of length 10 that
  // moves t by 0.15.
  return (a * b / speed) * SegmentLength(segment) / ApproximateLength();
}

float CubicSpline::GetSquareDistanceNewtonCorrection(float t, const Vector3& p) {
  s32 segment;
  float u;
  Reparameterize(t, segment, u);
  Vector3 c[4];
  LoadSegment(segment, c);
  // First and second derivatives of the squared distance, summed over the axes before dividing. On
  // a straight axis with A1 = 4, B = -2 and u = 0 they are -16 and 32, so du is -0.5 and
  // subtracting it lands on the root.
  float first = 0.0f, second = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float A3 = 0.5f * c[3][i], A2 = 0.5f * c[2][i], A1 = 0.5f * c[1][i];
    const float B = 0.5f * c[0][i] - p[i];
    const float u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    const float k3 = A2 * A2 + 2.0f * A3 * A1;  // u^3 term of the first derivative / 4
    const float k2 = A3 * B + A2 * A1;          // u^2 term / 6
    const float k1 = A1 * A1 + 2.0f * A2 * B;   // u term / 2
    first += 6.0f * A3 * A3 * u5 + 10.0f * A3 * A2 * u4 + 4.0f * k3 * u3 + 6.0f * k2 * u2 + 2.0f * k1 * u +
             2.0f * A1 * B;
    second += 30.0f * A3 * A3 * u4 + 40.0f * A3 * A2 * u3 + 12.0f * k3 * u2 + 12.0f * k2 * u + 2.0f * k1;
  }
  const float du = first / second;
  return du * SegmentLength(segment) / ApproximateLength();
}

}  // namespace Math
