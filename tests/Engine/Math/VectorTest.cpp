/*
 * Checks vector arithmetic, normalising, comparison, interpolation, named constants and the
 * reading of stored data against small values worked out by hand. Most inputs are whole numbers or
 * simple binary fractions, so the results can be compared exactly; a tolerance appears where a
 * division or a root rounds. Some cases reuse a vector as both operand and output, and their later
 * lines depend on the value left by the earlier ones.
 */
#include "Engine/Math/Vector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Math::Vector;
using Math::Vector3;
using Math::Vector4;

// The default tolerance of 0 asks for equal values; callers pass one where rounding is expected.
void ExpectVector(const Vector3& v, float x, float y, float z, float tol = 0.0f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(MathVector, NormaliseLeavesZeroAlone) {
  // The 9s show that a zero input makes Normalize3 write zeros and not leave the output untouched.
  Vector3 o(9, 9, 9);
  Math::Normalize3(o, Math::vec3Zero);
  ExpectVector(o, 0, 0, 0);
  // With a zero normal the distance is cleared too: w goes from 5 to 0.
  Vector4 plane(0, 0, 0, 5);
  plane.Normalize3();
  EXPECT_TRUE(Math::Equal4(plane, Math::vec4Zero, 0.0f));

  Vector v(3, 0, 4);
  v.Normalize();
  ExpectVector(v, 0.6f, 0.0f, 0.8f, 2e-7f);
  // A plane keeps its meaning: the distance scales with the normal.
  Vector4 p(0, 2, 0, 6);
  // The normal has length 2, so all four components are halved and w goes from 6 to 3.
  p.Normalize3();
  EXPECT_NEAR(p.y, 1.0f, 2e-7f);
  EXPECT_NEAR(p.w, 3.0f, 5e-7f);
  Vector4 q(1, 1, 1, 1);
  q.Normalize();
  EXPECT_NEAR(Math::LengthSqr4(q), 1.0f, 5e-7f);
}

TEST(MathVector, SafeNormalize) {
  Vector v(0, 3, 4);
  const float len = Math::Length3(v);
  // A length exactly at the tolerance takes the fallback and still reports it.
  Vector w = v;
  // The return value is the length before the change, 5 here, even when the fallback replaces the
  // vector. A caller can thus tell how short the input was.
  EXPECT_EQ(w.SafeNormalize(Math::vec3OneX, len), len);
  ExpectVector(w, 1, 0, 0);
  EXPECT_EQ(v.SafeNormalize(Math::vec3OneX, 0.001f), len);
  ExpectVector(v, 0, 0.6f, 0.8f, 2e-7f);
  Vector z(0.0f);
  // A tolerance of 0 still catches the zero vector because the comparison includes equality.
  EXPECT_EQ(z.SafeNormalize(Math::vec3OneY, 0.0f), 0.0f);
  ExpectVector(z, 0, 1, 0);
}

TEST(MathVector, Equal4IsInclusive) {
  const Vector4 a(1, 2, 3, 4);
  // Every component differs by exactly 0.5, a value floats hold without rounding, so this tests
  // the boundary itself.
  EXPECT_TRUE(Math::Equal4(a, Vector4(1.5f, 2.5f, 3.5f, 4.5f), 0.5f));
  EXPECT_FALSE(Math::Equal4(a, Vector4(1.5f, 2.5f, 3.5f, 4.75f), 0.5f));
  // Here x lies 0.75 below instead of above, so the difference has to be taken without its sign.
  EXPECT_FALSE(Math::Equal4(a, Vector4(0.25f, 2.0f, 3.0f, 4.0f), 0.5f));
}

TEST(MathVector, YawAndCross) {
  // Yaw is measured from +Z towards +X, so +X gives pi/2, -Z gives pi and +Z gives 0.
  EXPECT_FLOAT_EQ(Vector(1, 0, 0).GetYaw(), 1.5707964f);
  EXPECT_FLOAT_EQ(Vector(0, 0, -1).GetYaw(), 3.1415927f);
  EXPECT_EQ(Vector(0, 0, 1).GetYaw(), 0.0f);

  Vector c;
  c.Cross(Math::vec3OneX, Math::vec3OneY);
  ExpectVector(c, 0, 0, 1);
  const Vector a(2, -3, 5);
  Vector viaTag, viaAxis;
  // The tag stands for the Z axis without passing a vector. The cross product reduces to (a.y,
  // -a.x, 0) = (-3, -2, 0).
  viaTag.Cross(a, Math::VectorOneZ);
  viaAxis.Cross(a, Math::vec3OneZ);
  ExpectVector(viaTag, viaAxis.x, viaAxis.y, viaAxis.z);
  ExpectVector(viaTag, -3, -2, 0);
}

TEST(MathVector, LerpIsUnclamped) {
  const Vector a(1, 2, 3), b(3, 6, 11);
  Vector o;
  Math::Lerp(o, a, b, 0.0f);
  ExpectVector(o, 1, 2, 3);
  Math::Lerp(o, a, b, 1.0f);
  ExpectVector(o, 3, 6, 11);
  // A t of 2 goes as far beyond b as b is from a: 1 + 2 * 2 = 5, 2 + 2 * 4 = 10, 3 + 2 * 8 = 19.
  Math::Lerp(o, a, b, 2.0f);
  ExpectVector(o, 5, 10, 19);
  Math::Lerp(o, a, b, -0.5f);
  ExpectVector(o, 0, 0, -1);
}

TEST(MathVector, ArithmeticAndAliasing) {
  Vector a(1, 2, 3);
  const Vector b(4, 5, 6);
  Math::Add(a, a, b);  // output may be an input
  ExpectVector(a, 5, 7, 9);
  // Subtracts b times the factor from the sum left in a: 5 - 8, 7 - 10 and 9 - 12 all give -3. The
  // next call continues from that value.
  Math::SubMul(a, a, b, 2.0f);
  ExpectVector(a, -3, -3, -3);
  Math::AddMul(a, a, b, 0.5f);
  ExpectVector(a, -1, -0.5f, 0);
  ExpectVector(b / 2.0f, 2, 2.5f, 3);
  ExpectVector(-b + 1.0f, -3, -4, -5);
  ExpectVector(b * b - b, 12, 20, 30);
  const Vector3 plain(1, 1, 1);
  const Vector mixed = b + plain;  // a Vector among the operands gives a Vector
  ExpectVector(mixed, 5, 6, 7);
  EXPECT_EQ(Math::Dot3(b, plain), 15.0f);
  EXPECT_EQ(b.DistanceToSqr(plain), 9.0f + 16.0f + 25.0f);
  Vector mn, mx;
  // Minimum and maximum are chosen per component, so a result can mix both inputs; equal values,
  // as in z, pass through.
  Math::Min(mn, Vector(1, 5, -2), Vector(3, 0, -2));
  Math::Max(mx, Vector(1, 5, -2), Vector(3, 0, -2));
  ExpectVector(mn, 1, 0, -2);
  ExpectVector(mx, 3, 5, -2);

  Vector4 p(1, 2, 3, 4);
  // Here the factor is a vector, so each component has its own: 1 + 1 * 2 = 3 up to 4 + 1 * 5 = 9.
  Math::AddMul(p, p, Vector4(1, 1, 1, 1), Vector4(2, 3, 4, 5));
  EXPECT_TRUE(Math::Equal4(p, Vector4(3, 5, 7, 9), 0.0f));
  Math::Sub(p, 10.0f, p);  // scalar on the left
  EXPECT_TRUE(Math::Equal4(p, Vector4(7, 5, 3, 1), 0.0f));
  EXPECT_TRUE(Math::Equal4(-p, Vector4(-7, -5, -3, -1), 0.0f));
  Math::ReplaceW(p, p, 0.5f);
  EXPECT_EQ(p.GetScalarW(), 0.5f);
  p.SetScalar(1, 8.0f);
  EXPECT_EQ(p[1], 8.0f);
  // The sum uses the replaced w and the y set through index 1, so it also confirms that the other
  // components were left alone.
  EXPECT_EQ(Math::Dot4(p, Math::vec4One), 7.0f + 8.0f + 3.0f + 0.5f);
}

TEST(MathVector, Constants) {
  // The Not constants hold 1 everywhere except in the named component, which is 0.
  EXPECT_TRUE(Math::Equal4(Math::vec4NotY, Vector4(1, 0, 1, 1), 0.0f));
  EXPECT_TRUE(Math::Equal4(Math::vec4NegHalfW, Vector4(0, 0, 0, -0.5f), 0.0f));
  EXPECT_TRUE(Math::Equal4(Math::vec4OneW, Vector4(0, 0, 0, 1), 0.0f));
  ExpectVector(Math::vec3NotZ, 1, 1, 0);
  ExpectVector(Math::vec3NegOneY, 0, -1, 0);
  ExpectVector(Math::vec3HalfX, 0.5f, 0, 0);
  EXPECT_EQ(Math::vec2NegHalfY.y, -0.5f);
  EXPECT_EQ(Math::vec2NegHalfY.x, 0.0f);
  EXPECT_EQ(Math::Length2(Math::Vector2(3, 4)), Math::sqrt(25.0f));
}

TEST(MathVector, ConvertsFromLoadedData) {
  // Loaded data is big-endian whatever the host is.
  const unsigned char bytes[16] = {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0xC0, 0x40, 0, 0, 0, 0, 0, 0};
  Math::Vector4POD pod;
  // Copying raw bytes skips any conversion on the way in, so the byte order must be handled when
  // pod is turned into a Vector4.
  std::memcpy(&pod, bytes, sizeof pod);
  EXPECT_TRUE(Math::Equal4(Vector4(pod), Vector4(1, 2, -3, 0), 0.0f));
  Math::Vector3POD pod3;
  std::memcpy(&pod3, bytes, sizeof pod3);
  ExpectVector(pod3, 1, 2, -3);

  float out[3];
  Vector(7, 8, 9).CopyToArray(out);
  EXPECT_EQ(out[2], 9.0f);
  Vector fromArray;
  fromArray.Assign(out);
  ExpectVector(fromArray, 7, 8, 9);
}

}  // namespace
