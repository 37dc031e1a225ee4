/*
 * Checks the matrix library's conventions by comparing computed matrices and vectors with
 * hand-worked values or with a second route to the same result. Vectors are rows: a product
 * applies its left operand first, rows 0 to 2 are the images of the axes, and row 3 is the
 * position. Small helpers build Euler rotations and a scaled rotation and compare matrices element
 * by element, and the cases build on them. A tolerance of 0 demands equal values, while rounding
 * is allowed for where two routes compute differently. Several cases also pass one matrix as both
 * input and output, so in-place use is part of the tested contract.
 */
#include "Engine/Math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

using Math::Matrix33;
using Math::Matrix43;
using Math::Vector;
using Math::Vector3;

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;

// With a tolerance of 0 the comparison is exact, except that -0 and 0 still count as equal. A NaN
// component fails whatever the tolerance.
void ExpectVec(const Vector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Walks the transform view, i being the row (3 is the position) and j the component, so a failure
// message such as "3,1" points at the y of the position.
void ExpectMatrixNear(const Matrix43& a, const Matrix43& b, float tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.GetInternal(i, j), b.GetInternal(i, j), tol) << i << "," << j;
}

Matrix43 Euler(float yaw, float pitch, float roll) {
  Matrix43 m;
  m.MakeEuler(yaw, pitch, roll);
  return m;
}

// A rotation with rows scaled by 2, 3 and 4, and a position.
Matrix43 ScaledRotation() {
  Matrix43 m = Euler(0.7f, -0.4f, 1.9f);
  Matrix43 s;
  // The position is set after this product because Mul writes the whole of s, position included.
  Math::Mul(s, Math::MatrixOpScale, m, Vector(2, 3, 4));
  s.SetPos(5.0f, -6.0f, 7.5f);
  return s;
}

TEST(MathMatrix, StorageIsTheLibraryLayout) {
  // Transform-view rows R0 = (1,2,3), R1 = (4,5,6), R2 = (7,8,9), T = (10,11,12).
  const Matrix43 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
  // The stored array is the transpose of the transform view: mtx[c][r] holds component c of row r.
  // Stored row 0 is therefore the x of R0, R1, R2 and T, which is (1, 4, 7, 10).
  const float (*mtx)[4] = m.AsMtx();
  EXPECT_EQ(mtx[0][0], 1.0f);
  EXPECT_EQ(mtx[0][1], 4.0f);
  EXPECT_EQ(mtx[0][3], 10.0f);
  EXPECT_EQ(mtx[2][0], 3.0f);
  EXPECT_EQ(mtx[2][3], 12.0f);
  ExpectVec(m.GetRow(1), 4, 5, 6, 0);
  ExpectVec(m.GetPos(), 10, 11, 12, 0);
  EXPECT_EQ(m.GetInternal(2, 1), 8.0f);

  // Loaded matrices are stored rows of big-endian floats.
  Math::Matrix43POD pod;
  // Going element by element lets the assignment to pod convert each float to its stored byte
  // order; a memcpy from mtx would keep the host's order.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) pod.v[r][c] = mtx[r][c];
  ExpectMatrixNear(Matrix43(pod), m, 0.0f);
  // Copying out raw bytes bypasses that conversion, so the check sees the stored order on any
  // host.
  unsigned char first[4];
  std::memcpy(first, &pod, 4);
  EXPECT_EQ(first[0], 0x3F);  // 1.0f, most significant byte first
  EXPECT_EQ(first[1], 0x80);
}

TEST(MathMatrix, EulerAxesAndOrder) {
  ExpectMatrixNear(Euler(0, 0, 0), Math::_matIdentity, 0.0f);
  ExpectVec(Euler(kHalfPi, 0, 0).GetForward(), 1, 0, 0);   // yaw turns forward towards +X
  ExpectVec(Euler(0, kHalfPi, 0).GetForward(), 0, -1, 0);  // pitch turns it down
  ExpectVec(Euler(0, 0, kHalfPi).GetRow0(), 0, 1, 0);      // roll turns X towards +Y

  // Roll about Z applies first, then pitch about X, then yaw about Y.
  const float y = 0.9f, p = -0.3f, r = 2.2f;
  // The product is built in two steps, roll with pitch and then with yaw, because Mul applies its
  // left operand first. Swapping any pair would give a different rotation.
  Matrix43 rp, rpy;
  Math::Mul(rp, Euler(0, 0, r), Euler(0, p, 0));
  Math::Mul(rpy, rp, Euler(y, 0, 0));
  ExpectMatrixNear(Euler(y, p, r), rpy, 2e-6f);

  // A point follows the same order: X -roll-> Y -pitch-> Z -yaw-> X.
  Vector q;
  Math::Mul(q, Vector(1, 0, 0), Euler(kHalfPi, kHalfPi, kHalfPi));
  ExpectVec(q, 1, 0, 0);
}

TEST(MathMatrix, EulerRoundTrips) {
  // The fixed seed repeats the same angles on every run with a given library.
  std::mt19937 gen(7);
  // The lower end stays just above -pi because -pi and pi are the same turn, and a value at the
  // seam could come back with the other sign.
  std::uniform_real_distribution<float> angle(-kPi + 1e-3f, kPi);
  // Pitch stops at 1.5, short of pi/2 (about 1.5708), where yaw and roll turn about the same line
  // and can't be told apart.
  std::uniform_real_distribution<float> pitch(-1.5f, 1.5f);
  for (int i = 0; i < 200; ++i) {
    const float y = angle(gen), p = pitch(gen), r = angle(gen);
    float y2, p2, r2;
    Euler(y, p, r).GetEuler(y2, p2, r2);
    EXPECT_NEAR(y2, y, 2e-5f);
    EXPECT_NEAR(p2, p, 2e-5f);
    EXPECT_NEAR(r2, r, 2e-5f);
  }
}

TEST(MathMatrix, EulerStraightDownFoldsRollIntoYaw) {
  float y, p, r;
  // Looking straight down, the rotation depends only on yaw minus roll. GetEuler reports roll as 0
  // and puts the difference in yaw: 0.5 - 0.2 = 0.3.
  Euler(0.5f, kHalfPi, 0.2f).GetEuler(y, p, r);
  EXPECT_NEAR(p, kHalfPi, 1e-6f);
  EXPECT_EQ(r, 0.0f);
  EXPECT_NEAR(y, 0.5f - 0.2f, 1e-5f);
  // The rebuilt rotation is the same rotation.
  ExpectMatrixNear(Euler(y, p, r), Euler(0.5f, kHalfPi, 0.2f), 2e-6f);

  // Looking straight up, the sum counts instead, so 0.5 and 0.2 act like a yaw of 0.7. The rebuilt
  // matrix is compared rather than the angle.
  Euler(0.5f, -kHalfPi, 0.2f).GetEuler(y, p, r);
  EXPECT_NEAR(p, -kHalfPi, 1e-6f);
  EXPECT_EQ(r, 0.0f);
  ExpectMatrixNear(Euler(y, p, r), Euler(0.5f, -kHalfPi, 0.2f), 2e-6f);
}

TEST(MathMatrix, EulerBackFromASlightlyDenormalisedRotation) {
  // Rounding may leave the pitch element a hair beyond 1; the angles stay
  // numbers.
  Matrix43 m = Euler(0.3f, -kHalfPi, 0.0f);
  // Element (2, 1) is the y of the forward row, which equals -sin(pitch) and is about 1 here. An
  // arcsine of a value beyond 1 would be NaN, so the conversion has to cope with the excess.
  m.SetInternal(2, 1, 1.0000001f);
  float y, p, r;
  m.GetEuler(y, p, r);
  EXPECT_NEAR(p, -kHalfPi, 1e-6f);
  EXPECT_FALSE(std::isnan(y));
}

TEST(MathMatrix, ProductsApplyLeftFirst) {
  Matrix43 t, o;
  t.MakeTranslate(1, 0, 0);
  // The origin first moves to (1, 0, 0), and the quarter yaw then carries +X to -Z, giving (0, 0,
  // -1). Rotating first would leave it at (1, 0, 0).
  Math::Mul(o, t, Euler(kHalfPi, 0, 0));
  Vector p;
  Math::Mul(p, Math::vec3Zero, o);
  ExpectVec(p, 0, 0, -1);

  // The same through the elementary forms.
  Matrix43 viaOp;
  // An operation tag on the right stands for the matrix it would build, applied after t.
  Math::Mul(viaOp, t, Math::MatrixOpEuler, Vector(kHalfPi, 0, 0));
  ExpectMatrixNear(viaOp, o, 0.0f);
  Matrix43 moved;
  // The translation comes after the rotation, so the offset (0, 2, 0) is not turned.
  Math::Mul(moved, Euler(kHalfPi, 0, 0), Math::MatrixOpTranslate, Vector(0, 2, 0));
  ExpectVec(moved.GetPos(), 0, 2, 0);

  // Aliasing: the output may be an input.
  Matrix43 a = Euler(0.3f, 0.2f, 0.1f), b = Euler(-1.0f, 0.5f, 0.0f), ab;
  a.SetPos(1, 2, 3);
  Math::Mul(ab, a, b);
  // ab was computed first as the reference because this call overwrites a. Writing the output
  // before all of a had been read would spoil the later elements.
  Math::Mul(a, a, b);
  ExpectMatrixNear(a, ab, 0.0f);

  // The 3x3 product leaves the position words alone.
  Matrix33 r = Euler(0.5f, 0, 0);
  // The marker value shows whether the product writes to w, which lies outside the 3x3 part.
  r.v[0].w = 42.0f;
  // Two yaws of 0.5 add up to 1 radian, hence a forward of (sin 1, 0, cos 1).
  Math::Mul(r, r, Euler(0.5f, 0, 0));
  EXPECT_EQ(r.v[0].w, 42.0f);
  ExpectVec(r.GetForward(), std::sin(1.0f), 0, std::cos(1.0f));

  // MulStream: b[i] = a[i] x b[i].
  Matrix43 as[2] = {t, Euler(1.0f, 0, 0)}, bs[2] = {Euler(kHalfPi, 0, 0), t};
  Matrix43 expect0, expect1;
  // The expected products must be taken before MulStream, which replaces the right-hand operands
  // in bs with its results.
  Math::Mul(expect0, as[0], bs[0]);
  Math::Mul(expect1, as[1], bs[1]);
  Math::MulStream(as, bs, 2);
  ExpectMatrixNear(bs[0], expect0, 0.0f);
  ExpectMatrixNear(bs[1], expect1, 0.0f);
}

TEST(MathMatrix, VectorProducts) {
  Matrix43 m = Euler(kHalfPi, 0, 0);
  m.SetPos(1, 2, 3);
  Vector p;
  // The yaw takes (0, 0, 1) to (1, 0, 0), and adding the position (1, 2, 3) gives (2, 2, 3).
  Math::Mul(p, Vector(0, 0, 1), m);  // a point: rotated and moved
  ExpectVec(p, 2, 2, 3);
  Math::Mul(p, Vector(0, 0, 1), static_cast<const Matrix33&>(m));  // a direction
  ExpectVec(p, 1, 0, 0);
  Vector t;
  // With the matrix on the left, each result component is the dot product of a row with the
  // vector. The rows are (0, 0, -1), (0, 1, 0) and (1, 0, 0), so (1, 0, 0) gives (0, 0, 1).
  Math::Mul(t, static_cast<const Matrix33&>(m), Vector(1, 0, 0));  // by the transpose
  ExpectVec(t, 0, 0, 1);
  Math::Vector4 h;
  // The fourth component is the position dotted with the vector, plus 1.
  Math::Mul(h, m, Vector(1, 1, 1));
  EXPECT_NEAR(h.w, 1.0f + 2.0f + 3.0f + 1.0f, 1e-6f);

  // Back into the frame of a rigid transform.
  Matrix43 rigid = Euler(0.4f, -0.7f, 1.1f);
  rigid.SetPos(-3, 4, 8);
  Vector world, local;
  Math::Mul(world, Vector(0.5f, -2, 3), rigid);
  // The orthonormal hint promises perpendicular unit rows, which rigid satisfies because it only
  // rotates and moves. A scaled matrix would break that promise.
  Math::MulInvert(local, world, rigid, Math::HintOrthonormal);
  ExpectVec(local, 0.5f, -2, 3, 2e-6f);
}

TEST(MathMatrix, ScaleOperationScalesRows) {
  Matrix43 a = Euler(0.3f, 0.6f, -0.2f), o;
  a.SetPos(1, 2, 3);
  // With the scale on the left, component i multiplies the whole of row i and the position is left
  // as it was. A scale applied after the matrix would stretch the columns instead.
  Math::Mul(o, Math::MatrixOpScale, a, Vector(2, 3, 4));
  ExpectVec(o.GetRow(0), 2 * a.GetRow(0).x, 2 * a.GetRow(0).y, 2 * a.GetRow(0).z, 0);
  ExpectVec(o.GetRow(2), 4 * a.GetRow(2).x, 4 * a.GetRow(2).y, 4 * a.GetRow(2).z, 0);
  ExpectVec(o.GetPos(), 1, 2, 3, 0);
  // Rows of a rotation have length 1, so the measured row lengths are the factors themselves.
  ExpectVec(o.GetScale(), 2, 3, 4, 2e-6f);
  ExpectVec(o.GetRecipScaleSqr(), 0.25f, 1.0f / 9, 1.0f / 16, 1e-7f);
  // This starts again from a rather than from the scaled o, so the expected scale is 0.5 and not
  // 1, 1.5 and 2.
  Math::Mul(o, Math::MatrixOpScale, a, 0.5f);
  ExpectVec(o.GetScale(), 0.5f, 0.5f, 0.5f, 1e-6f);

  Matrix43 s;
  s.MakeScale(2, 3, 4);
  ExpectVec(s.GetScale(), 2, 3, 4, 1e-6f);
  ExpectVec(s.GetPos(), 0, 0, 0, 0);
}

TEST(MathMatrix, InversesGiveTheIdentity) {
  const Matrix43 a = ScaledRotation();
  Matrix43 inv, prod;
  // The orthogonal hint allows rows of different lengths as long as they are perpendicular, which
  // the 2, 3, 4 scaling of a rotation keeps true.
  Math::Invert(inv, a, Math::HintOrthogonal);
  Math::Mul(prod, a, inv);
  ExpectMatrixNear(prod, Math::_matIdentity, 2e-6f);
  Math::Mul(prod, inv, a);
  ExpectMatrixNear(prod, Math::_matIdentity, 5e-6f);

  // A sheared transform needs the general inverse.
  Matrix43 sheared(1, 0.5f, 0, 0.2f, 2, -0.3f, 0.1f, 0, 1.5f, 4, -5, 6);
  // Rows 0 and 1 have a dot product of 0.2 + 1 = 1.2, so they are not perpendicular and the
  // orthogonal hint would not hold.
  Math::Invert(inv, sheared, Math::HintInvertible);
  Math::Mul(prod, sheared, inv);
  ExpectMatrixNear(prod, Math::_matIdentity, 2e-6f);
  Math::Mul(prod, inv, sheared);
  ExpectMatrixNear(prod, Math::_matIdentity, 5e-6f);

  // In place.
  Matrix43 self = sheared;
  self.Invert(Math::HintInvertible);
  ExpectMatrixNear(self, inv, 0.0f);
  self = a;
  Math::Invert(self, self, Math::HintOrthogonal);
  // The inverse of an unevenly scaled rotation has perpendicular columns but not, in general,
  // perpendicular rows. Undoing it therefore needs the general hint even though a itself was
  // orthogonal.
  Math::Invert(self, self, Math::HintInvertible);
  ExpectMatrixNear(self, a, 1e-5f);
}

TEST(MathMatrix, SingularGeneralInverseIsNotANumber) {
  Matrix43 flat;
  flat.MakeScale(1, 0, 1);
  // Starting from a valid matrix means that a NaN afterwards must have been written by Invert. The
  // determinant here is 1 * 0 * 1 = 0.
  Matrix43 inv = Math::_matIdentity;
  Math::Invert(inv, flat, Math::HintInvertible);
  EXPECT_TRUE(std::isnan(inv.GetInternal(0, 0)));
}

TEST(MathMatrix, TransposeKeepsThePositionWords) {
  Matrix43 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), t;
  // Only the 3x3 part is flipped; the position is carried over as it stands.
  Math::Transpose(t, m);
  ExpectVec(t.GetRow(0), 1, 4, 7, 0);
  ExpectVec(t.GetRow(2), 3, 6, 9, 0);
  ExpectVec(t.GetPos(), 10, 11, 12, 0);
}

TEST(MathMatrix, IdentityTestIsBitExact) {
  Matrix43 m;
  m.MakeIdentity();
  EXPECT_TRUE(m.IsIdentity());
  m.SetPos(-0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(m.IsIdentity());  // -0 is not all-zero bits
  // Writes the rotation as well as the position, which is why the matrix counts as the identity
  // again.
  m.MakeTranslate(0, 0, 0);
  EXPECT_TRUE(m.IsIdentity());
  m.SetInternal(1, 1, 1.0000001f);
  EXPECT_FALSE(m.IsIdentity());
  Matrix33 r = Euler(1, 1, 1);
  r.MakeIdentity();  // the 3x3 form clears the position too
  EXPECT_TRUE(static_cast<Matrix43&>(r).IsIdentity());
}

TEST(MathMatrix, LookForward) {
  Matrix43 m;
  m.MakeLookForward(Vector(0, 0, 1));
  ExpectMatrixNear(m, Math::_matIdentity, 0.0f);

  // Forward parallel to the +Y hint takes the fallback perpendicular.
  for (const Vector& fwd : {Vector(0, 1, 0), Vector(0, -1, 0), Vector(1, 0, 0), Vector(0, 0, -2)}) {
    // Forward is stored as given, without normalising, so (0, 0, -2) yields a row 2 of length 2.
    // Row 0 has unit length regardless.
    m.MakeLookForward(fwd);
    const Vector r0 = m.GetRow0(), r1 = m.GetRow1(), r2 = m.GetForward();
    ExpectVec(r2, fwd.x, fwd.y, fwd.z, 0);
    EXPECT_NEAR(Math::Dot3(r0, r1), 0.0f, 1e-6f);
    EXPECT_NEAR(Math::Dot3(r0, r2), 0.0f, 1e-6f);
    EXPECT_NEAR(Math::Dot3(r1, r2), 0.0f, 1e-6f);
    EXPECT_NEAR(Math::Length3(r0), 1.0f, 1e-6f);
  }

  // A unit forward gives a right-handed orthonormal frame with up above.
  Vector fwd(0.3f, -0.5f, 0.8f);
  fwd.Normalize();
  m.MakeLookForward(fwd);
  Vector cross;
  // Row 0 is perpendicular to both forward and the +Y hint, so it stays horizontal and its y is 0.
  cross.Cross(m.GetRow0(), m.GetRow1());
  ExpectVec(cross, fwd.x, fwd.y, fwd.z, 2e-6f);
  EXPECT_GT(m.GetRow1().y, 0.0f);
  EXPECT_NEAR(m.GetRow0().y, 0.0f, 1e-7f);

  // Another row towards another direction: row 0 along (1, 1, 0).
  m.MakeLookForward(Vector(0, 0, 1), 0, Vector(1, 1, 0));
  // Row 1 follows as forward crossed with row 0: (0, 0, 1) x (0.707, 0.707, 0) = (-0.707, 0.707,
  // 0).
  ExpectVec(m.GetRow0(), 0.70710678f, 0.70710678f, 0, 1e-6f);
  ExpectVec(m.GetRow1(), -0.70710678f, 0.70710678f, 0, 1e-6f);
  // Row 0 towards a direction that leans forward: only its part across the
  // forward row counts.
  m.MakeLookForward(Vector(0, 0, 1), 0, Vector(2, 0, 5));
  // Removing the part along Z turns (2, 0, 5) into (2, 0, 0), which normalises to (1, 0, 0).
  ExpectVec(m.GetRow0(), 1, 0, 0, 1e-6f);
  ExpectVec(m.GetRow1(), 0, 1, 0, 1e-6f);

  Matrix43 o, base;
  base.MakeTranslate(1, 2, 3);
  Math::Mul(o, base, Math::MatrixOpLookForward, fwd);
  m.MakeLookForward(fwd);
  Matrix43 expect;
  Math::Mul(expect, base, m);
  ExpectMatrixNear(o, expect, 0.0f);
}

TEST(MathMatrix, SafeNormalizeFallsBackOnADegenerateRow) {
  Matrix43 a = ScaledRotation(), o;
  // Dividing the rows by their lengths 2, 3 and 4 leaves the plain rotation; the position is not
  // scaled.
  Math::SafeNormalize(o, a, Math::_matIdentity, 0.0f);
  ExpectVec(o.GetScale(), 1, 1, 1, 1e-6f);
  ExpectVec(o.GetPos(), 5, -6, 7.5f, 0);
  Matrix43 expectRot = Euler(0.7f, -0.4f, 1.9f);
  for (int i = 0; i < 3; ++i) ExpectVec(o.GetRow(i), expectRot.GetRow(i).x, expectRot.GetRow(i).y, expectRot.GetRow(i).z, 2e-6f);

  // One zero row makes SafeNormalize take all three rows from the fallback, not just the bad one,
  // while the position still comes from a. A tolerance of 0 is enough to catch a length of exactly
  // 0.
  a.SetRow(1, Math::vec3Zero);
  Math::SafeNormalize(a, a, Math::_matIdentity, 0.0f);
  // The comparisons convert to 1 or 0, which spells out the identity rows.
  for (int i = 0; i < 3; ++i) ExpectVec(a.GetRow(i), i == 0, i == 1, i == 2, 0);
  ExpectVec(a.GetPos(), 5, -6, 7.5f, 0);
}

TEST(MathMatrix, DecomposeRigidTransform) {
  Matrix43 m = Euler(0.2f, 0.4f, -0.6f);
  m.SetPos(1, 2, 3);
  Vector tran, scale;
  Math::Quaternion q;
  m.Decompose(tran, q, scale);
  ExpectVec(tran, 1, 2, 3, 0);
  ExpectVec(scale, 1, 1, 1, 1e-6f);
  Matrix43 back;
  // The quaternion carries only the rotation, so the position is put back separately. The scale
  // can be left out because it was just checked to be 1.
  back.MakeQuaternion(q);
  back.SetPos(tran);
  ExpectMatrixNear(back, m, 2e-6f);
}

}  // namespace
