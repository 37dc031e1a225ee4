/*
 * Checks quaternions against the matrices they convert to and from, against axis-angle values
 * worked out by hand, and against the properties expected of interpolation. The vector part is in
 * x, y, z and the scalar part in w, and a product applies its right operand first, opposite to the
 * matrix product. A quaternion and its negative are the same rotation, yet the comparisons here
 * are by component, so cases that may get either sign line the signs up first. A shared set of
 * sample rotations feeds the conversion and rotation cases.
 */
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using Math::Matrix43;
using Math::Quaternion;
using Math::Vector;
using Math::Vector3;

constexpr float kQuatPi = 3.14159265f;

void ExpectQuat(const Quaternion& q, float x, float y, float z, float w, float tol = 1e-6f) {
  EXPECT_NEAR(q.v.x, x, tol);
  EXPECT_NEAR(q.v.y, y, tol);
  EXPECT_NEAR(q.v.z, z, tol);
  EXPECT_NEAR(q.v.w, w, tol);
}

// Compares signed components, so q and -q count as different even though they rotate alike.
void ExpectQuat(const Quaternion& q, const Quaternion& e, float tol = 1e-6f) {
  ExpectQuat(q, e.v.x, e.v.y, e.v.z, e.v.w, tol);
}

Quaternion AxisAngle(const Vector3& axis, float angle) {
  Quaternion q;
  q.MakeAxisAngle(axis, angle);
  return q;
}

// Unit quaternions spread over every rotation, both signs of w and both
// branches of the matrix conversion (trace above and below 0).
std::vector<Quaternion> SampleRotations() {
  // Four normal deviates scaled to unit length have no preferred direction, so the samples are
  // spread evenly over the unit quaternions.
  std::mt19937 gen(11);
  std::normal_distribution<float> n;
  std::vector<Quaternion> qs;
  for (int i = 0; i < 300; ++i) {
    Math::Vector4 v(n(gen), n(gen), n(gen), n(gen));
    Math::Normalize4(v, v);
    qs.push_back(Quaternion(v));
  }
  // The trace is 1 + 2 cos(angle), which is about 0.17 at 2.0 and -0.60 at 2.5, so these angles
  // lie on both sides of 0. Using each axis in turn makes a different diagonal element the largest
  // when the trace is negative.
  for (float angle : {0.1f, 2.0f, 2.5f, 3.0f, 3.1f}) {
    qs.push_back(AxisAngle(Vector(1, 0, 0), angle));
    qs.push_back(AxisAngle(Vector(0, 1, 0), angle));
    qs.push_back(AxisAngle(Vector(0, 0, 1), -angle));
  }
  return qs;
}

TEST(MathQuaternion, MatrixRoundTripKeepsTheSignOfW) {
  for (const Quaternion& q : SampleRotations()) {
    Matrix43 m;
    m.MakeQuaternion(q);
    const Quaternion back = m.GetQuaternion();
    // Extraction returns the representative with w at or above 0, so an input with negative w
    // comes back negated as a whole.
    const float s = q.v.w >= 0.0f ? 1.0f : -1.0f;
    ExpectQuat(back, s * q.v.x, s * q.v.y, s * q.v.z, s * q.v.w, 2e-6f);
  }
}

TEST(MathQuaternion, MatrixConversionSpecialCases) {
  const Matrix43 halfTurnX(1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
  // The trace is -1, which makes w exactly 0 and leaves only the x axis. A method that divides by
  // w would fail here.
  ExpectQuat(halfTurnX.GetQuaternion(), 1, 0, 0, 0, 0.0f);
  Matrix43 m;
  ExpectQuat(Math::_matIdentity.GetQuaternion(), 0, 0, 0, 1, 0.0f);
  m.MakeQuaternion(Math::quatIdentity);
  // The identity test is bit exact, so the conversion must not leave a -0 anywhere.
  EXPECT_TRUE(m.IsIdentity());
}

TEST(MathQuaternion, RotationAgreesWithItsMatrix) {
  const Vector v(0.3f, -1.2f, 2.0f);
  for (const Quaternion& q : SampleRotations()) {
    Matrix43 m;
    m.MakeQuaternion(q);
    Vector byMatrix, byQuat;
    // The same point goes through both routes; the matrix has no translation, so the results
    // should differ only by rounding.
    Math::Mul(byMatrix, v, m);
    Math::Rotate(byQuat, q, v);
    EXPECT_NEAR(byMatrix.x, byQuat.x, 3e-6f);
    EXPECT_NEAR(byMatrix.y, byQuat.y, 3e-6f);
    EXPECT_NEAR(byMatrix.z, byQuat.z, 3e-6f);
  }
  // Right-handed about Y: forward turns towards +X.
  Vector r;
  Math::Rotate(r, AxisAngle(Vector(0, 1, 0), kQuatPi / 2), Vector(0, 0, 1));
  EXPECT_NEAR(r.x, 1.0f, 1e-6f);
  EXPECT_NEAR(r.z, 0.0f, 1e-6f);
}

TEST(MathQuaternion, ProductsComposeInTheOppositeOrder) {
  const Quaternion qa = AxisAngle(Vector(0, 1, 0), 0.7f);
  const Quaternion qb = AxisAngle(Vector(1, 0, 0), -1.1f);
  Matrix43 a, b, ab, fromQ;
  a.MakeQuaternion(qa);
  b.MakeQuaternion(qb);
  Math::Mul(ab, a, b);  // a first
  Quaternion q;
  // Here qa is on the right and so acts first, matching the matrix product in which a is on the
  // left.
  Math::Mul(q, qb, qa);
  fromQ.MakeQuaternion(q);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(fromQ.GetInternal(i, j), ab.GetInternal(i, j), 2e-6f);
}

TEST(MathQuaternion, EulerMatchesTheMatrixForm) {
  Quaternion q;
  // The arguments are yaw, pitch and roll, in the same order as for the matrix, so equal arguments
  // must give the same rotation.
  q.MakeEuler(0.4f, -0.8f, 2.6f);
  Matrix43 fromQ, fromEuler;
  fromQ.MakeQuaternion(q);
  fromEuler.MakeEuler(0.4f, -0.8f, 2.6f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(fromQ.GetInternal(i, j), fromEuler.GetInternal(i, j), 2e-6f);
}

TEST(MathQuaternion, AxisAngleConjugateAndDiff) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Any arithmetic on the NaN axis would spread NaN into the result, even a multiplication by 0,
  // so an exact identity proves the axis was skipped.
  ExpectQuat(AxisAngle(Vector(nan, nan, nan), 0.0f), 0, 0, 0, 1, 0.0f);  // axis not read
  ExpectQuat(AxisAngle(Vector(0, 1, 0), kQuatPi / 2), 0, 0.70710678f, 0, 0.70710678f);
  // The axis is not normalised on its own: the whole 4-vector is.
  ExpectQuat(AxisAngle(Vector(0, 2, 0), kQuatPi / 2), 0, 0.89442719f, 0, 0.44721360f);

  Quaternion c;
  Math::Conjugate(c, Quaternion(1, 2, 3, 4));
  ExpectQuat(c, -1, -2, -3, 4, 0.0f);

  const Quaternion a = AxisAngle(Vector(1, 1, 0), 0.9f), b = AxisAngle(Vector(0, 1, 1), -2.4f);
  Quaternion d;
  Math::Diff(d, a, a);
  ExpectQuat(d, 0, 0, 0, 1);
  // Diff gives the d for which a times d is b, up to sign, with w kept at or above 0.
  Math::Diff(d, a, b);
  EXPECT_GE(d.v.w, 0.0f);
  Quaternion back;
  Math::Mul(back, a, d);
  // Because d may have been negated to keep its w positive, the product can be -b; the dot product
  // tells which sign to expect.
  const float s = Math::Dot4(back, b) < 0.0f ? -1.0f : 1.0f;
  ExpectQuat(back, s * b.v.x, s * b.v.y, s * b.v.z, s * b.v.w, 2e-6f);
}

TEST(MathQuaternion, SlerpEndsAndMiddle) {
  const Quaternion a = Math::quatIdentity, b = AxisAngle(Vector(0, 1, 0), kQuatPi / 2);
  Quaternion o;
  Math::Slerp(o, a, b, 0.0f);
  ExpectQuat(o, a);
  Math::Slerp(o, a, b, 1.0f);
  ExpectQuat(o, b);
  Math::Slerp(o, a, b, 0.5f);
  ExpectQuat(o, AxisAngle(Vector(0, 1, 0), kQuatPi / 4));
  // Constant angular speed.
  for (float t : {0.1f, 0.3f, 0.7f}) {
    Math::Slerp(o, a, b, t);
    // At t = 0.1 the angle must be a tenth of the quarter turn, which a normalised straight blend
    // would miss slightly.
    ExpectQuat(o, AxisAngle(Vector(0, 1, 0), t * kQuatPi / 2));
  }

  // Across the hemisphere the start flips: t = 0 gives -a.
  const Quaternion far(0, 0, 0.6f, -0.8f);
  // The dot product of a and far is -0.8, so a is negated to take the shorter way round. The end
  // keeps its sign, which is why t = 1 gives far itself.
  Math::Slerp(o, a, far, 0.0f);
  ExpectQuat(o, 0, 0, 0, -1);
  Math::Slerp(o, a, far, 1.0f);
  ExpectQuat(o, far);
  Math::Slerp(o, a, far, 0.5f);
  EXPECT_NEAR(Math::LengthSqr4(o.v), 1.0f, 2e-6f);
}

TEST(MathQuaternion, SlerpNearlyEqualIsANormalisedBlend) {
  const Quaternion a = Math::quatIdentity;
  const float half = std::acos(0.9996f);  // dot 0.9996, above the threshold
  const Quaternion b(0, std::sin(half), 0, std::cos(half));
  Quaternion o;
  Math::Slerp(o, a, b, 0.3f);
  // The expected value repeats the blend in plain arithmetic and is compared with a tolerance of
  // 0, so a change in the order of operations may show up here.
  Math::Vector4 blend = a.v + 0.3f * (b.v - a.v);
  Math::Normalize4(blend, blend);
  ExpectQuat(o, blend.x, blend.y, blend.z, blend.w, 0.0f);
}

TEST(MathQuaternion, SlerpNearOpposite) {
  // b = -a (dot exactly -1): the flipped start already is b, for every t.
  const Quaternion a(0.5f, -0.5f, 0.5f, 0.5f);
  const Quaternion b(-0.5f, 0.5f, -0.5f, -0.5f);
  Quaternion o;
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    Math::Slerp(o, a, b, t);
    ExpectQuat(o, b);
  }
  // Nearly opposite (the same rotation, almost): stays unit length and ends
  // at b.
  Quaternion nb = b;
  // Only x moves, from -0.5 to -0.49, so after normalising the dot product with a is close to -1
  // but not equal to it.
  nb.v.x += 0.01f;
  Math::Normalize4(nb.v, nb.v);
  for (float t : {0.0f, 0.5f, 1.0f}) {
    Math::Slerp(o, a, nb, t);
    EXPECT_NEAR(Math::LengthSqr4(o.v), 1.0f, 2e-6f);
  }
  // o still holds the result of the last pass, so the loop has to end with t = 1.
  ExpectQuat(o, nb, 1e-5f);  // the perpendicular part is a small difference here
}

TEST(MathQuaternion, Nlerp) {
  Quaternion o;
  Math::Nlerp(o, Quaternion(0, 0, 0, 1), Quaternion(0, 0, 0, -1), 0.5f);
  ExpectQuat(o, 0, 0, 0, -1);  // after the flip, not a zero quaternion
  const Quaternion a = AxisAngle(Vector(0, 0, 1), 0.4f), b = AxisAngle(Vector(0, 0, 1), 1.2f);
  Math::Nlerp(o, a, b, 0.0f);
  ExpectQuat(o, a);
  Math::Nlerp(o, a, b, 1.0f);
  ExpectQuat(o, b);
  // The half angles are 0.2 and 0.6, and the blend of two unit quaternions at 0.5 points along
  // their bisector, 0.4, which is a turn of 0.8. Away from the ends and the middle, nlerp does not
  // keep an even speed, so no other t is compared.
  Math::Nlerp(o, a, b, 0.5f);
  ExpectQuat(o, AxisAngle(Vector(0, 0, 1), 0.8f));  // symmetric: the middle is exact
}

}  // namespace
