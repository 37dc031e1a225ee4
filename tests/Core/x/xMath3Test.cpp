/*
 * Checks the game's maths: angle wrapping, vectors, 3x3 and 4x3 matrices and quaternions, along
 * with the conversions to the engine's matrices. Vectors are rows: a matrix holds the images of
 * the axes in left, up and at, and a product applies its left factor first, while a quaternion
 * product applies its right factor first. Most tests reach one result by two routes, such as a
 * shortcut against the general product or a transform against its inverse, and compare them within
 * a tolerance; a tolerance of 0 marks results that must be exact. Worked values pin down signs and
 * the order of rows.
 */
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"

#include "Engine/Math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The result lies from 0 up to but not including a full turn, as long as the input is at most one
// turn outside. A full turn itself gives 0; -10 gives about -3.72 and stays negative, so larger
// angles need another way of wrapping.
TEST(xMath, AngleClampFastWrapsOnce) {
  EXPECT_FLOAT_EQ(xAngleClampFast(-0.1f), 6.2831855f - 0.1f);
  EXPECT_EQ(xAngleClampFast(6.2831855f), 0.0f);
  EXPECT_FLOAT_EQ(xAngleClampFast(7.0f), 7.0f - 6.2831855f);
  EXPECT_EQ(xAngleClampFast(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(xAngleClampFast(-10.0f), -10.0f + 6.2831855f);  // one step only
}

TEST(xMath3, EulerIdentityAndInverse) {
  xMat3x3 m;
  xMat3x3Euler(&m, 0, 0, 0);
  EXPECT_EQ(m.left.x, 1.0f);
  EXPECT_EQ(m.up.y, 1.0f);
  EXPECT_EQ(m.at.z, 1.0f);
  EXPECT_EQ(m.left.y, 0.0f);
  EXPECT_EQ(m.at.x, 0.0f);

  // The angles are yaw, pitch and roll. Yaw and roll stay within half a turn either way and pitch
  // within a quarter, where one rotation has one set of angles; outside these ranges the angles
  // read back could differ from those put in.
  const float angles[][3] = {{0.3f, 0.2f, 0.1f}, {-2.5f, -1.2f, 3.0f}, {3.1f, 1.5f, -3.1f}, {1.0f, 0.0f, -0.5f}};
  for (const auto& a : angles) {
    xMat3x3Euler(&m, a[0], a[1], a[2]);
    xVec3 e;
    xMat3x3GetEuler(&m, &e);
    EXPECT_NEAR(e.x, a[0], 1e-4f);
    EXPECT_NEAR(e.y, a[1], 1e-4f);
    EXPECT_NEAR(e.z, a[2], 1e-4f);
  }
}

TEST(xMath3, EulerAtStraightUpAndDownKeepsTheRotation) {
  // At a pitch of a quarter turn, yaw and roll turn about the same line, so the matrix holds only
  // their combined turn. The reading puts it all into yaw and sets roll to 0, which is why the
  // matrices are compared and not the angles.
  for (float pitch : {1.5707964f, -1.5707964f}) {
    xMat3x3 m, back;
    xMat3x3Euler(&m, 0.7f, pitch, 0.2f);
    xVec3 e;
    xMat3x3GetEuler(&m, &e);
    EXPECT_EQ(e.z, 0.0f);
    xMat3x3Euler(&back, e.x, e.y, e.z);
    EXPECT_NEAR(back.left.x, m.left.x, 1e-5f);
    EXPECT_NEAR(back.left.z, m.left.z, 1e-5f);
    EXPECT_NEAR(back.up.x, m.up.x, 1e-5f);
    EXPECT_NEAR(back.at.y, m.at.y, 1e-5f);
  }
}


// --- helpers ------------------------------------------------------------------------

void ExpectVecNear(const xVec3& a, const xVec3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Compares the three rows and nothing else. A 4x3 matrix can be passed too, but its position needs
// a check of its own, and flags and padding are ignored.
void ExpectMatNear(const xMat3x3& a, const xMat3x3& b, float tol = 1e-5f) {
  ExpectVecNear(a.left, b.left, tol);
  ExpectVecNear(a.up, b.up, tol);
  ExpectVecNear(a.at, b.at, tol);
}

// A transform with orthogonal rows of lengths 2, 0.5 and 3.
xMat4x3 ScaledTransform() {
  xMat4x3 m;
  xMat3x3Euler(&m, 0.4f, -0.3f, 1.1f);
  // The scale goes onto the rows after the rotation, in place. Three different lengths make a
  // mix-up of rows or a missing division by the squared length visible.
  xMat3x3MulScaleC(&m, &m, 2.0f, 0.5f, 3.0f);
  m.pos = {1.0f, -2.0f, 5.0f};
  m.pad3 = 0;
  return m;
}

xMat3x3 Identity() {
  xMat3x3 m;
  xMat3x3Identity(&m);
  return m;
}

// Vectors of different lengths and signs, none along an axis, so that swapped rows or a wrong sign
// show in the results.
const xVec3 kSamples[] = {{0.3f, -0.4f, 0.87f}, {1.0f, 2.0f, -3.0f}, {-0.2f, 0.0f, 0.1f}};

// --- vectors --------------------------------------------------------------------------

TEST(xVec3, Normalisers) {
  // The function returns the length and writes the unit vector. Too short an input gives straight
  // up and a length of 0: for (0.001, 0, 0.002) the squared length is 0.000005, below the limit of
  // 0.00001.
  struct Case {
    xVec3 in, out;
    float len;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}, 0.0f},
      {{0, 0, 2}, {0, 0, 1}, 2.0f},
      {{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}, 1.0f},
      {{0.001f, 0, 0.002f}, {0, 1, 0}, 0.0f},  // squared length at most 1e-5
      {{3, 0, 4}, {0.6f, 0, 0.8f}, 5.0f},
  };
  for (const Case& c : cases) {
    xVec3 out;
    EXPECT_FLOAT_EQ(xVec3Normalize(&out, &c.in), c.len);
    ExpectVecNear(out, c.out, 1e-6f);
  }
  const xVec3 nearlyUnit = {1.000004f, 0, 0};  // within 1e-5: copied as it is
  xVec3 out;
  // The squared length is about 1.000008, close enough to 1 that the vector is not rescaled and
  // the length returned is exactly 1.
  EXPECT_EQ(xVec3Normalize(&out, &nearlyUnit), 1.0f);
  EXPECT_EQ(out.x, 1.000004f);

  // NormalizeSafe works in place and treats short vectors differently: it returns 0 and leaves the
  // vector as it was, where xVec3Normalize would write (0, 1, 0).
  xVec3 tiny = {1e-6f, 0, 0};
  EXPECT_EQ(tiny.NormalizeSafe(), 0.0f);
  EXPECT_EQ(tiny.x, 1e-6f);
  xVec3 v = {0, 3, 4};
  EXPECT_FLOAT_EQ(v.NormalizeSafe(), 5.0f);
  ExpectVecNear(v, {0, 0.6f, 0.8f});
}

TEST(xVec3, Helpers) {
  EXPECT_EQ(xVec3::m_Null.length2(), 0.0f);
  EXPECT_EQ(xVec3::m_Ones.x + xVec3::m_Ones.y + xVec3::m_Ones.z, 3.0f);
  ExpectVecNear(g_X3.cross(g_Y3), g_Z3);
  const xVec3 a = {1, 2, 3}, b = {-2, 0.5f, 4};
  // The shortcuts must give the cross product with the unit axis on the right; with the factors
  // swapped the sign would turn round.
  ExpectVecNear(a.cross_xpos(), a.cross(g_X3));
  ExpectVecNear(a.cross_ypos(), a.cross(g_Y3));
  EXPECT_FLOAT_EQ(a.Distance2(b), 9 + 2.25f + 1);
  ExpectVecNear(xVec3::Lerp(a, b, 0.25f), {0.25f, 1.625f, 3.25f});
  xVec3 c = a;
  c.AddScale(b, 2.0f);
  ExpectVecNear(c, {-3, 3, 11});
  // The differences are 4, 1 and 8. The tolerance holds for each component and includes its limit,
  // so 8 passes; the distance between the points is 9 and would fail.
  EXPECT_TRUE(xVec3Eq(&a, &c, 8.0f));
  EXPECT_FALSE(xVec3Eq(&a, &c, 7.9f));
  const Math::Vector e(1.0f, 1.0f, 1.0f);
  ExpectVecNear(a - e, {0, 1, 2});
}

TEST(xVec3, RotationsAgreeWithTheMatrices) {
  for (float angle : {0.3f, -2.0f, 3.1f}) {
    xMat3x3 m;
    xMat3x3RotY(&m, angle);
    for (const xVec3& s : kSamples) {
      xVec3 byMatrix, turned = s;
      xMat3x3RMulVec(&byMatrix, &m, &s);
      turned.rotateY(angle);
      ExpectVecNear(turned, byMatrix);
    }
    xVec3 axis = {1, -2, 0.5f};
    // The axis is brought to unit length first, because the rotation about an axis takes its
    // components as they are.
    xVec3Normalize(&axis, &axis);
    xMat3x3Rot(&m, &axis, angle);
    for (const xVec3& s : kSamples) {
      xVec3 byMatrix, turned;
      xMat3x3RMulVec(&byMatrix, &m, &s);
      xVec3RotateOnAxis(&turned, &s, &axis, angle);
      ExpectVecNear(turned, byMatrix);
    }
  }
  xVec3 at = g_Z3;
  at.rotateY(0.5f * xPI);  // yaw turns +Z towards +X
  ExpectVecNear(at, g_X3);
}

// --- matrices -------------------------------------------------------------------------

TEST(xMath3, ElementaryRotations) {
  // The global identity is cleared first, so the check shows that xMath3Init fills it in.
  g_I3 = {};
  xMath3Init();
  ExpectMatNear(g_I3, Identity(), 0.0f);

  const float a = 0.5f, s = std::sin(a), c = std::cos(a);
  xMat3x3 m;
  xMat3x3RotX(&m, a);
  // The rows are left, up and at; the zeros between them fill members that ExpectMatNear does not
  // compare. A positive turn about X takes +Y towards +Z.
  ExpectMatNear(m, {{1, 0, 0}, 0, {0, c, s}, 0, {0, -s, c}, 0});
  xMat3x3RotY(&m, a);
  ExpectMatNear(m, {{c, 0, -s}, 0, {0, 1, 0}, 0, {s, 0, c}, 0});
  xMat3x3RotZ(&m, a);
  ExpectMatNear(m, {{c, s, 0}, 0, {-s, c, 0}, 0, {0, 0, 1}, 0});

  // The general rotation about each axis is the elementary one.
  xMat3x3 r;
  xMat3x3RotC(&r, 1, 0, 0, a);
  xMat3x3RotX(&m, a);
  ExpectMatNear(r, m);
  xMat3x3Rot(&r, &g_Y3, a);
  xMat3x3RotY(&m, a);
  ExpectMatNear(r, m);
  xMat3x3Rot(&r, &g_Z3, a);
  xMat3x3RotZ(&m, a);
  ExpectMatNear(r, m);

  // The yaw of the Euler rotation is the rotation about Y.
  xMat3x3Euler(&r, a, 0, 0);
  xMat3x3RotY(&m, a);
  ExpectMatNear(r, m);

  xVec3 axis = {2, -1, 2};
  xVec3Normalize(&axis, &axis);
  xMat3x3Rot(&m, &axis, 1.2f);
  xVec3 gotAxis;
  float gotAngle;
  // Reading the axis and angle back is unambiguous here: 1.2 lies between 0 and half a turn,
  // whereas the opposite axis with -1.2 would be the same rotation.
  xMat3x3GetRotC(&m, &gotAxis, &gotAngle);
  EXPECT_NEAR(gotAngle, 1.2f, 1e-5f);
  ExpectVecNear(gotAxis, axis);
}

TEST(xMath3, ProductsApplyTheLeftFactorFirst) {
  xMat3x3 a, b, ab, rx;
  xMat3x3RotX(&rx, 0.7f);
  xMat3x3Euler(&b, 0.2f, 0.9f, -0.4f);
  xMat3x3Mul(&ab, &rx, &b);
  for (const xVec3& s : kSamples) {
    xVec3 once, twice;
    xMat3x3RMulVec(&once, &ab, &s);
    xMat3x3RMulVec(&twice, &rx, &s);
    // The result is written over the vector being transformed, so the function has to read its
    // input before it stores anything.
    xMat3x3RMulVec(&twice, &b, &twice);
    ExpectVecNear(once, twice);
  }
  // LMul puts the elementary rotation on the left, so it acts before b; RMul below puts it on the
  // right, so it acts after b.
  xMat3x3LMulRotX(&a, &b, 0.7f);
  ExpectMatNear(a, ab);
  xMat3x3 ry, ry2;
  xMat3x3RotY(&ry, 0.3f);
  xMat3x3LMulRotY(&a, &b, 0.3f);
  xMat3x3Mul(&ab, &ry, &b);
  ExpectMatNear(a, ab);
  xMat3x3RMulRotY(&a, &b, 0.3f);
  xMat3x3Mul(&ab, &b, &ry);
  ExpectMatNear(a, ab);
  // Turns about one axis add up; the product may write over a factor.
  xMat3x3RotY(&ry2, 0.5f);
  // The turns of 0.5 and 0.3 add up to 0.8, and the destination is also the left factor.
  xMat3x3Mul(&ry2, &ry2, &ry);
  xMat3x3RotY(&a, 0.8f);
  ExpectMatNear(ry2, a);
  // The product also sets flags and padding to 0 and leaves nothing undefined in them.
  EXPECT_EQ(ab.flags, 0);
  EXPECT_EQ(ab.pad1, 0u);
}

TEST(xMath3, InverseTransposeAndScale) {
  // The determinant is 2 x 12 + 1 = 25, so the matrix has an inverse although its rows are not
  // orthogonal.
  xMat3x3 m = {{2, 1, 0}, 0, {0, 3, 1}, 0, {1, 0, 4}, 0};
  xMat3x3 inv, prod;
  xMat3x3Invert(&inv, &m);
  xMat3x3Mul(&prod, &m, &inv);
  ExpectMatNear(prod, Identity());
  // A singular matrix: the cofactors unscaled.
  xMat3x3 flat = {{1, 2, 3}, 0, {2, 4, 6}, 0, {0, 0, 1}, 0};
  xMat3x3Invert(&inv, &flat);
  // The second row is twice the first, so the determinant is 0 and there is nothing to divide by.
  // The first row of cofactors is 4 x 1 - 6 x 0 = 4, -(2 x 1 - 3 x 0) = -2 and 2 x 6 - 3 x 4 = 0.
  ExpectVecNear(inv.left, {4, -2, 0});

  xMat3x3 t;
  xMat3x3Transpose(&t, &m);
  ExpectVecNear(t.left, {2, 0, 1});
  ExpectVecNear(t.at, {0, 1, 4});

  xMat4x3 s = ScaledTransform();
  xVec3 scale;
  xMat3x3GetScale(&s, &scale);
  ExpectVecNear(scale, {2, 0.5f, 3});
  xMat3x3 n;
  // Dividing the rows by their lengths must give back the pure rotation, with the scale handed out
  // separately.
  xMat3x3NormPlusScale(&n, &scale, &s);
  ExpectVecNear(scale, {2, 0.5f, 3});
  xMat3x3 r;
  xMat3x3Euler(&r, 0.4f, -0.3f, 1.1f);
  ExpectMatNear(n, r);
  xMat3x3Normalize(&n, &s);
  ExpectMatNear(n, r);
}

TEST(xMath3, TransformsAndTheirInverses) {
  const xMat4x3 m = ScaledTransform();
  xMat4x3 inv, prod;
  // This inverse relies on orthogonal rows, but they need not have unit length: the transform used
  // here is scaled by 2, 0.5 and 3.
  xMat4x3OrthoInv(&inv, &m);
  xMat4x3Mul(&prod, &m, &inv);
  ExpectMatNear(prod, Identity(), 2e-5f);
  ExpectVecNear(prod.pos, xVec3::m_Null, 2e-5f);
  for (const xVec3& s : kSamples) {
    xVec3 world, local, viaInverse;
    xMat4x3ToWorld(&world, &m, &s);
    xMat4x3ToLocal(&local, &m, &world);
    ExpectVecNear(local, s, 2e-5f);
    xMat4x3ToWorld(&viaInverse, &inv, &world);
    ExpectVecNear(viaInverse, s, 2e-5f);
  }
  // Worked value: the point (1, 2, 3) through rows and position.
  xMat4x3 w;
  xMat4x3Identity(&w);
  w.left = {0, 1, 0};
  w.up = {-1, 0, 0};
  w.pos = {10, 0, 0};
  const xVec3 p = {1, 2, 3};
  xVec3 out;
  xMat4x3ToWorld(&out, &w, &p);
  // 1 x (0, 1, 0) + 2 x (-1, 0, 0) + 3 x (0, 0, 1) + (10, 0, 0) = (8, 1, 3).
  ExpectVecNear(out, {8, 1, 3}, 0.0f);
  // Local moves run along the matrix's own rows: 2 along left leads to (10, 2, 0), then 1 along up
  // to (9, 2, 0).
  xMat4x3MoveLocalRight(&w, 2.0f);
  xMat4x3MoveLocalUp(&w, 1.0f);
  ExpectVecNear(w.pos, {9, 2, 0}, 0.0f);

  // A product applies a first: its position goes through b.
  xMat4x3 a;
  xMat4x3Identity(&a);
  a.pos = {1, 0, 0};
  xMat4x3Mul(&prod, &a, &w);
  xVec3 expect;
  xMat4x3ToWorld(&expect, &w, &a.pos);
  ExpectVecNear(prod.pos, expect, 0.0f);
}

TEST(xMath3, EngineMatricesHoldTheSameTransform) {
  const xMat4x3 m = ScaledTransform();
  Math::Matrix43 e;
  xMat4x3ToVQMatrix(&e, &m);
  for (const xVec3& s : kSamples) {
    xVec3 mine;
    xMat4x3ToWorld(&mine, &m, &s);
    Math::Vector3 theirs;
    // The engine also multiplies a row vector from the left, so both sides must give the same
    // point for the same rows.
    Math::Mul(theirs, Math::Vector3(s), e);
    ExpectVecNear({theirs.x, theirs.y, theirs.z}, mine);
  }
  xMat4x3 back;
  xMat4x3FromVQMatrix(&back, &e);
  ExpectMatNear(back, m, 0.0f);
  ExpectVecNear(back.pos, m.pos, 0.0f);

  // The transform is stored three rows of four, with the position in the last column. Its columns
  // become left, up and at: left is (1, 4, 7) and the position (10, 11, 12).
  const xTransform t = {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12};
  xMat4x3 f;
  xMat4x3FromTransform(&f, &t);
  ExpectVecNear(f.left, {1, 4, 7}, 0.0f);
  ExpectVecNear(f.up, {2, 5, 8}, 0.0f);
  ExpectVecNear(f.at, {3, 6, 9}, 0.0f);
  ExpectVecNear(f.pos, {10, 11, 12}, 0.0f);
}

TEST(xMath3, Orthonormalize) {
  xMat4x3 m = ScaledTransform();
  m.up.x += 0.2f;  // no longer orthogonal
  xMat4x3 o;
  xMat4x3Orthonormalize(&o, &m);
  EXPECT_NEAR(o.left.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(o.up.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(o.at.length(), 1.0f, 1e-5f);
  EXPECT_NEAR(o.left.dot(o.up), 0.0f, 1e-5f);
  EXPECT_NEAR(o.left.dot(o.at), 0.0f, 1e-5f);
  EXPECT_NEAR(o.up.dot(o.at), 0.0f, 1e-5f);
  xVec3 at = m.at;
  xVec3Normalize(&at, &at);
  // A cross product of zero means the two are parallel: at is the row that is kept, and left and
  // up are fitted to it.
  ExpectVecNear(o.at.cross(at), xVec3::m_Null);  // at keeps its direction
  ExpectVecNear(o.pos, m.pos, 0.0f);
}

TEST(xMath3, LookVectors) {
  xMat3x3 m;
  const xVec3 dir = {3, 0, 4};
  EXPECT_FLOAT_EQ(xMat3x3LookVec(&m, &dir), 5.0f);
  ExpectVecNear(m.at, {-0.6f, 0, -0.8f});  // against the direction
  ExpectVecNear(m.up, g_Y3);
  ExpectVecNear(m.left, {-0.8f, 0, 0.6f});
  ExpectVecNear(m.left.cross(m.up), m.at);  // a rotation

  // Straight up and straight down have no sideways direction to derive from the world's up, so a
  // fixed frame with left along +X is used.
  const xVec3 down = {0, -2, 0};
  EXPECT_FLOAT_EQ(xMat3x3LookVec(&m, &down), 2.0f);
  ExpectMatNear(m, {{1, 0, 0}, 0, {0, 0, -1}, 0, {0, 1, 0}, 0}, 0.0f);
  const xVec3 up = {0, 3, 0};
  xMat3x3LookVec(&m, &up);
  ExpectMatNear(m, {{1, 0, 0}, 0, {0, 0, 1}, 0, {0, -1, 0}, 0}, 0.0f);
  // The squared length is about 0.000001, too short for a direction, and the returned length of 0
  // tells the caller so.
  const xVec3 tiny = {1e-6f, 0.001f, 0};
  EXPECT_EQ(xMat3x3LookVec(&m, &tiny), 0.0f);

  const xVec3 from = {1, 1, 1}, to = {1, 1, 6};
  EXPECT_FLOAT_EQ(xMat3x3LookAt(&m, &from, &to), 5.0f);
  // Here at points towards the target, the opposite of xMat3x3LookVec, whose at runs against the
  // direction it is given.
  ExpectVecNear(m.at, g_Z3);  // from pos towards the target

  const xVec3 side = {0, 0, -1};
  // The last argument is the wanted up direction. It is already at right angles to the view, so it
  // comes through unchanged.
  EXPECT_FLOAT_EQ(xMat3x3LookVec5(&m, &side, &g_X3), 1.0f);
  ExpectVecNear(m.at, g_Z3);
  ExpectVecNear(m.up, g_X3);
  xMat3x3 plain;
  xMat3x3LookVec(&plain, &side);
  const xVec3 along = {2, 0, 0};
  xMat3x3LookVec5(&m, &along, &g_X3);  // parallel to the hint: the plain rule
  xMat3x3LookVec(&plain, &along);
  ExpectMatNear(m, plain);
}

// --- quaternions ----------------------------------------------------------------------

xQuat AxisAngle(xVec3 axis, float a) {
  // The axis is passed by value, so callers can give one of any length and their own copy stays as
  // it is.
  xVec3Normalize(&axis, &axis);
  xQuat q;
  xQuatFromAxisAngle(&q, &axis, a);
  return q;
}

void ExpectSameRotation(const xQuat& a, const xQuat& b) {
  // A quaternion and its negative stand for the same rotation. When the two point to opposite
  // sides, one is negated before the components are compared.
  const float sign = (a.v.dot(b.v) + a.s * b.s) < 0.0f ? -1.0f : 1.0f;
  ExpectVecNear(a.v, b.v * sign, 2e-5f);
  EXPECT_NEAR(a.s, b.s * sign, 2e-5f);
}

TEST(xQuat, MatricesAndAxisAngles) {
  // Trace positive, and each diagonal element the largest.
  const xQuat qs[] = {AxisAngle({1, 2, 3}, 0.4f), AxisAngle({1, 0.1f, 0}, 3.0f), AxisAngle({0.1f, 1, 0.2f}, 3.0f),
                      AxisAngle({0, 0.1f, 1}, -3.0f), AxisAngle({1, 1, 1}, 2.5f)};
  // The trace of a rotation matrix is 1 + 2 cos(angle): about 2.84 for 0.4, but -0.98 for 3.0 and
  // -0.60 for 2.5. The axis (1, 1, 1) makes the three diagonal elements equal, a tie for the
  // largest.
  for (const xQuat& q : qs) {
    xMat3x3 m, r;
    xQuatToMat(&q, &m);
    xVec3 axis;
    float angle;
    xQuatToAxisAngle(&q, &axis, &angle);
    xMat3x3Rot(&r, &axis, angle);
    ExpectMatNear(m, r);
    xQuat back;
    xQuatFromMat(&back, &m);
    EXPECT_GE(back.s, 0.0f);
    ExpectSameRotation(back, q);
  }
  xQuat q;
  xQuatFromAxisAngle(&q, &g_X3, 0.0f);
  ExpectSameRotation(q, g_IQ);
  xVec3 axis;
  float angle;
  xQuatToAxisAngle(&g_IQ, &axis, &angle);
  // The identity has no axis of its own, so +X stands in and callers still get a unit axis.
  ExpectVecNear(axis, g_X3, 0.0f);
  EXPECT_EQ(angle, 0.0f);
}

TEST(xQuat, ProductsDifferencesAndSlerp) {
  const xQuat a = AxisAngle({1, 2, 3}, 0.4f), b = AxisAngle({-1, 0, 2}, 1.3f);
  xQuat ab;
  xQuatMul(&ab, &a, &b);
  xMat3x3 ma, mb, mab, expect;
  xQuatToMat(&a, &ma);
  xQuatToMat(&b, &mb);
  xQuatToMat(&ab, &mab);
  // The matrices therefore appear in the opposite order to the quaternions: a x b corresponds to
  // mb x ma.
  xMat3x3Mul(&expect, &mb, &ma);  // a x b turns by b first
  ExpectMatNear(mab, expect);

  xQuat d, check;
  // The difference is the factor that leads from a to b when multiplied on the right. Its scalar
  // part is not negative, which picks the shorter of the two ways round.
  xQuatDiff(&d, &a, &b);
  EXPECT_GE(d.s, 0.0f);
  xQuatMul(&check, &a, &d);
  ExpectSameRotation(check, b);

  xQuat inv;
  xQuatInv(&inv, &a);
  xQuatMul(&check, &a, &inv);
  ExpectSameRotation(check, g_IQ);

  xQuat neg, mid;
  xQuatSMul(&neg, &a, -1.0f);
  // The negative of a is the same rotation, so the way between them has length 0. Without turning
  // one sign round, the half weights would cancel to a zero quaternion.
  xQuatSlerp(&mid, &a, &neg, 0.5f);
  ExpectVecNear(mid.v, a.v);
  EXPECT_NEAR(mid.s, a.s, 1e-6f);

  const xQuat from = AxisAngle({0, 1, 0}, 0.0f), to = AxisAngle({0, 1, 0}, 1.0f);
  // A quarter of the way from 0 to 1 radian is 0.25. The dot product is cos(0.5), about 0.88, so
  // the spherical weights are used.
  xQuatSlerp(&mid, &from, &to, 0.25f);
  ExpectSameRotation(mid, AxisAngle({0, 1, 0}, 0.25f));
  const xQuat close = AxisAngle({0, 1, 0}, 0.01f);  // dot at least 0.999: linear weights
  xQuatSlerp(&mid, &from, &close, 0.5f);
  ExpectSameRotation(mid, AxisAngle({0, 1, 0}, 0.005f));

  xQuat n;
  const xQuat zero = {{0, 0, 0}, 0};
  // A zero quaternion has no direction to keep, so it becomes the identity.
  xQuatNormalize(&n, &zero);
  ExpectSameRotation(n, g_IQ);
  const xQuat two = {{0, 0, 0}, 2};
  xQuatNormalize(&n, &two);
  EXPECT_EQ(n.s, 1.0f);
  // xQuatLength2 is the squared length, 2 x 2 = 4, without a square root.
  EXPECT_FLOAT_EQ(xQuatLength2(&two), 4.0f);
}

}  // namespace
