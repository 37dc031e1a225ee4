/*
 * Builds, multiplies, inverts and takes apart rotation and affine matrices. Vectors are rows
 * multiplied from the left, so a product a, b applies a first. Storage is the transpose of that:
 * v[c] holds column c of the rotation, with the translation in w, which is the layout the PSMTX
 * routines take for column vectors. That is why the 4x3 product hands its operands to PSMTXConcat
 * in swapped order. The MatrixOp overloads build or imply a second matrix, and the hints on the
 * inversions state what the caller guarantees about the input.
 */
#include "Engine/Math/Matrix.h"

#include "Platform/MTX/MTX.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace Math {

namespace {

const Vec* AsVec(const Vector3& v) { return reinterpret_cast<const Vec*>(&v); }
Vec* AsVec(Vector3& v) { return reinterpret_cast<Vec*>(&v); }

// True when s follows p in the order 0, 1, 2, 0, in which case row p cross row s gives the
// remaining row with a positive sign.
bool IsCyclicPair(int p, int s) { return (p == 0 && s == 1) || (p == 1 && s == 2) || (p == 2 && s == 0); }

}  // namespace

// ---------------------------------------------------------------------------
// Matrix33

void Matrix33::Assign(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21,
                      float r22) {
  // Arguments come row by row but land transposed: r01 goes to v[1].x. The w components are left
  // alone, so Matrix43::Assign sets the translation separately.
  v[0].x = r00;
  v[1].x = r01;
  v[2].x = r02;
  v[0].y = r10;
  v[1].y = r11;
  v[2].y = r12;
  v[0].z = r20;
  v[1].z = r21;
  v[2].z = r22;
}

void Matrix33::MakeIdentity() { *this = _matIdentity; }

// Row lengths are never negative, so a mirrored axis comes back as a positive scale.
Vector Matrix33::GetScale() const {
  return Vector(Length3(GetRow(0)), Length3(GetRow(1)), Length3(GetRow(2)));
}

Vector Matrix33::GetRecipScaleSqr() const {
  return Vector(recip(LengthSqr3(GetRow(0))), recip(LengthSqr3(GetRow(1))), recip(LengthSqr3(GetRow(2))));
}

// For row vectors this is roll about z, then pitch about x, then yaw about y. GetEuler depends on
// this order, reading pitch from the -sp element of row 2.
void Matrix33::MakeEuler(float yaw, float pitch, float roll) {
  float sy, cy, sp, cp, sr, cr;
  SinCos3(sy, cy, sp, cp, sr, cr, yaw, pitch, roll);
  SetRowInternal(0, Vector(sy * sp * sr + cy * cr, cp * sr, cy * sp * sr - sy * cr));
  SetRowInternal(1, Vector(sy * sp * cr - cy * sr, cp * cr, cy * sp * cr + sy * sr));
  SetRowInternal(2, Vector(cp * sy, -sp, cp * cy));
}

void Matrix33::GetEuler(float& yaw, float& pitch, float& roll) const {
  // Rounding can take a unit element a hair past 1; asin would give NaN.
  const double r21 = std::clamp(static_cast<double>(GetInternal(2, 1)), -1.0, 1.0);
  pitch = static_cast<float>(-std::asin(r21));
  constexpr float kHalfPi = 1.5707963705f;
  // asin of 1 rounds to exactly kHalfPi as a float, so the strict tests send the poles to the
  // other branch. Elsewhere cos(pitch) is a positive factor common to both atan2 arguments and
  // cancels.
  if (pitch > -kHalfPi && pitch < kHalfPi) {
    yaw = atan2(GetInternal(2, 0), GetInternal(2, 2));
    roll = atan2(GetInternal(0, 1), GetInternal(1, 1));
  } else {
    // At the poles yaw and roll turn about the same axis and only their difference (pitch up to
    // +90 degrees) or sum (-90) can be recovered. All of it goes to yaw: yaw 50, roll 20 at pitch
    // +90 reads back as yaw 30, roll 0.
    const float s = pitch > 0.0f ? 1.0f : -1.0f;
    yaw = atan2(s * GetInternal(1, 0), GetInternal(0, 0));
    roll = 0.0f;
  }
}

// Row p becomes toPrimary unchanged, so it must be unit length for the result to be orthonormal.
// Row s is the direction nearest toSecondary that is perpendicular to it, and the third row
// completes the set.
void Matrix33::MakeLookInternal(int p, const Vector3& toPrimary, int s, const Vector3& toSecondary) {
  // For two different rows out of 0, 1 and 2 this yields the remaining one: 2 ^ 1 ^ 3 = 0. Equal p
  // and s would break it.
  const int t = p ^ s ^ 3;
  const bool cyclic = IsCyclicPair(p, s);
  Vector a2;
  a2.Cross(toPrimary, toSecondary);
  if (LengthSqr3(a2) < 9.99999905e-9f) {
    // toSecondary is parallel to toPrimary: take a perpendicular from the
    // smallest component of toPrimary.
    const float x = toPrimary.x, y = toPrimary.y, z = toPrimary.z;
    const float ax = abs(x), ay = abs(y), az = abs(z);
    if (ax <= ay) {
      if (ax <= az) a2.Assign(0.0f, z, -y);
      else a2.Assign(y, -x, 0.0f);
    } else {
      if (ay <= az) a2.Assign(-z, 0.0f, x);
      else a2.Assign(y, -x, 0.0f);
    }
  }
  // A non-cyclic pair has its cross product along minus the third row, so the sign is flipped to
  // keep the matrix a rotation. With p = 2, s = 1 and toPrimary (0, 1, 0), the fallback (0, 0, -1)
  // becomes row 0 = (0, 0, 1), and row 1 is (1, 0, 0).
  float scale = rsqrt(LengthSqr3(a2));
  if (!cyclic) scale = -scale;
  Mul(a2, a2, scale);
  Vector a1;
  if (cyclic) a1.Cross(a2, toPrimary);
  else a1.Cross(toPrimary, a2);
  SetRowInternal(p, toPrimary);
  SetRowInternal(s, a1);
  SetRowInternal(t, a2);
}

Quaternion Matrix33::GetQuaternion() const {
  const float tr = GetInternal(0, 0) + GetInternal(1, 1) + GetInternal(2, 2);
  if (tr > 0.0f) {
    // For a rotation the trace is 4w^2 - 1, so s is 2w and f is 1 / (4w). Identity has trace 3,
    // giving s = 2 and w = 1.
    const float s = sqrt(tr + 1.0f);
    const float f = 0.5f / s;
    return Quaternion(f * (GetInternal(1, 2) - GetInternal(2, 1)), f * (GetInternal(2, 0) - GetInternal(0, 2)),
                      f * (GetInternal(0, 1) - GetInternal(1, 0)), 0.5f * s);
  }
  static constexpr int kNext[3] = {1, 2, 0};
  // With w small or zero, solve for the largest vector component first so that the divisor s stays
  // large. A half turn about y has diagonal -1, 1, -1: i = 1, s = 2, and y comes out as 1.
  int i = 0;
  if (GetInternal(1, 1) > GetInternal(0, 0)) i = 1;
  if (GetInternal(2, 2) > GetInternal(i, i)) i = 2;
  const int j = kNext[i], k = kNext[j];
  const float s = sqrt(GetInternal(i, i) - GetInternal(j, j) - GetInternal(k, k) + 1.0f);
  if (abs(s) < 1e-5f) return quatIdentity;
  const float f = 0.5f / s;
  Quaternion q;
  q.v[i] = 0.5f * s;
  // The scalar part pairs R[j][k] - R[k][j], the same pairing as the vector
  // parts of the trace branch above; the reverse order would give the
  // inverse rotation.
  q.v.w = f * (GetInternal(j, k) - GetInternal(k, j));
  q.v[j] = f * (GetInternal(j, i) + GetInternal(i, j));
  q.v[k] = f * (GetInternal(k, i) + GetInternal(i, k));
  // q and -q are the same rotation; this picks the sign the trace branch gives, where w is
  // positive.
  if (q.v.w < 0.0f) q.v = -q.v;
  return q;
}

void Matrix33::Decompose(Quaternion& quat, Vector& scale) const {
  scale = GetScale();
  quat = GetQuaternion();
}

// ---------------------------------------------------------------------------
// Matrix43

Matrix43::Matrix43(const Matrix43POD& p) {
  for (int r = 0; r < 3; ++r) v[r].Assign(p.v[r][0], p.v[r][1], p.v[r][2], p.v[r][3]);
}

void Matrix43::Assign(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21,
                      float r22, float tx, float ty, float tz) {
  Matrix33::Assign(r00, r01, r02, r10, r11, r12, r20, r21, r22);
  SetPos(tx, ty, tz);
}

void Matrix43::MakeScale(float x, float y, float z) {
  v[0].Assign(x, 0.0f, 0.0f, 0.0f);
  v[1].Assign(0.0f, y, 0.0f, 0.0f);
  v[2].Assign(0.0f, 0.0f, z, 0.0f);
}

void Matrix43::MakeTranslate(float x, float y, float z) {
  MakeIdentity();
  SetPos(x, y, z);
}

// Compares bit patterns, so -0 or a value one rounding step from 1 counts as not identity. A false
// result can still mean a matrix that is numerically close to it.
bool Matrix43::IsIdentity() const {
  constexpr u32 kOne = 0x3F800000u;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      const u32 bits = std::bit_cast<u32>(v[r][c]);
      if (bits != (r == c ? kOne : 0u)) return false;
    }
  }
  return true;
}

void Matrix43::MakeEuler(float yaw, float pitch, float roll) {
  Matrix33::MakeEuler(yaw, pitch, roll);
  SetPos(0.0f, 0.0f, 0.0f);
}

void Matrix43::MakeLookForward(const Vector3& toPrimary) { MakeLookForward(toPrimary, 1, vec3OneY); }

// The primary direction takes row 2, so rowSecondary must be 0 or 1.
void Matrix43::MakeLookForward(const Vector3& toPrimary, int rowSecondary, const Vector3& toSecondary) {
  MakeLookInternal(2, toPrimary, rowSecondary, toSecondary);
  SetPos(0.0f, 0.0f, 0.0f);
}

// q must be unit length, as nothing here normalises it. Signs match GetQuaternion: elements (1, 2)
// and (2, 1) differ by 4xw, which its factor 1 / (4w) turns back into x.
void Matrix43::MakeQuaternion(const Quaternion& q) {
  const float x = q.v.x, y = q.v.y, z = q.v.z, w = q.v.w;
  v[0].Assign(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w, 0.0f);
  v[1].Assign(2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w, 0.0f);
  v[2].Assign(2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w, 1.0f - 2.0f * x * x - 2.0f * y * y, 0.0f);
}

void Matrix43::Decompose(Vector& tran, Quaternion& quat, Vector& scale) const {
  Matrix33::Decompose(quat, scale);
  tran = GetPos();
}

void Matrix43::Invert(HintInvertibleEnum) { Math::Invert(*this, *this, HintInvertible); }

// ---------------------------------------------------------------------------
// Products

void Mul(Matrix43& o, const Matrix43& a, const Matrix43& b) { PSMTXConcat(b.AsMtx(), a.AsMtx(), o.AsMtx()); }

void Mul(Matrix33& o, const Matrix33& a, const Matrix33& b) {
  // Collected in a local array so that o may be a or b; the orthogonal Invert passes o as both
  // output and left operand.
  float r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i][j] = a.GetInternal(i, 0) * b.GetInternal(0, j) + a.GetInternal(i, 1) * b.GetInternal(1, j) +
                a.GetInternal(i, 2) * b.GetInternal(2, j);
  o.Assign(r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]);
}

void MulStream(const Matrix43* a, Matrix43* b, int n) {
  for (int i = 0; i < n; ++i) Mul(b[i], a[i], b[i]);
}

void Mul(Matrix43& o, const Matrix43& a, MatrixOpTranslateEnum, const Vector3& t) {
  o = a;
  // t is added after a has been applied, so it is not rotated or scaled by a.
  o.SetPos(a.GetPos() + t);
}

void Mul(Matrix43& o, MatrixOpScaleEnum, const Matrix43& a, const Vector3& s) {
  // Scales before a is applied: component i of each v[c] belongs to row i, so s.x multiplies row 0
  // and so on. The factor 1 in w keeps the translation unscaled.
  const Vector4 rowScale(s.x, s.y, s.z, 1.0f);
  for (int c = 0; c < 3; ++c) Math::Mul(o.v[c], a.v[c], rowScale);
}

void Mul(Matrix43& o, MatrixOpScaleEnum, const Matrix43& a, float s) { Mul(o, MatrixOpScale, a, Vector(s)); }

void Mul(Matrix43& o, const Matrix43& a, MatrixOpEulerEnum, float yaw, float pitch, float roll) {
  Matrix43 e;
  e.MakeEuler(yaw, pitch, roll);
  // The rotation comes after a, so it also swings a's translation about the origin.
  Mul(o, a, e);
}

void Mul(Matrix43& o, const Matrix43& a, MatrixOpEulerEnum, const Vector3& ypr) {
  Mul(o, a, MatrixOpEuler, ypr.x, ypr.y, ypr.z);
}

void Mul(Matrix43& o, const Matrix43& a, MatrixOpLookForwardEnum, const Vector3& toPrimary) {
  Mul(o, a, MatrixOpLookForward, toPrimary, 1, vec3OneY);
}

void Mul(Matrix43& o, const Matrix43& a, MatrixOpLookForwardEnum, const Vector3& toPrimary, int rowSecondary,
         const Vector3& toSecondary) {
  Matrix43 look;
  look.MakeLookForward(toPrimary, rowSecondary, toSecondary);
  Mul(o, a, look);
}

void Mul(Vector3& o, const Vector3& v, const Matrix43& m) { PSMTXMultVec(m.AsMtx(), AsVec(v), AsVec(o)); }

void Mul(Vector3& o, const Vector3& v, const Matrix33& m) { PSMTXMultVecSR(m.AsMtx(), AsVec(v), AsVec(o)); }

// The vector stands on the right here, which equals multiplying by the transpose. For an
// orthonormal m this undoes the row-vector product, and MulInvert relies on that.
void Mul(Vector& o, const Matrix33& m, const Vector3& v) {
  const Vector in = v;
  o.Assign(Dot3(m.GetRow(0), in), Dot3(m.GetRow(1), in), Dot3(m.GetRow(2), in));
}

// Treats v as a plane with constant 1: for a point x, x dot o.xyz + o.w equals (x through m) dot v
// + 1.
void Mul(Vector4& o, const Matrix43& m, const Vector3& v) {
  o.Assign(Dot3(m.GetRow(0), v), Dot3(m.GetRow(1), v), Dot3(m.GetRow(2), v), Dot3(m.GetPos(), v) + 1.0f);
}

void MulInvert(Vector3& o, const Vector3& a, const Matrix43& m, HintOrthonormalEnum) {
  Vector local;
  Math::Mul(local, m, a - m.GetPos());
  o = local;
}

// ---------------------------------------------------------------------------
// Inversion

void Transpose(Matrix33& o, const Matrix33& a) {
  // The copy lets o be a; otherwise the first element written would destroy the one needed for its
  // mirror.
  const Matrix33 src = a;
  o = src;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o.SetInternal(i, j, src.GetInternal(j, i));
}

// Rows must be perpendicular but may have any length. Transposing leaves each column scaled by its
// old row length, and dividing by the squared length turns that into the reciprocal: a row (2, 0,
// 0) gives 2 * 0.25 = 0.5. Scale and position are read first because o may be a.
void Invert(Matrix43& o, const Matrix43& a, HintOrthogonalEnum) {
  const Vector rs = a.GetRecipScaleSqr();
  const Vector pos = a.GetPos();
  Transpose(o, a);
  Matrix33 scale(rs.x, 0.0f, 0.0f, 0.0f, rs.y, 0.0f, 0.0f, 0.0f, rs.z);
  Mul(static_cast<Matrix33&>(o), o, scale);
  Vector p;
  // The inverse translation is the old one taken through the inverted rotation and scale, then
  // negated, so this must follow the product above.
  Mul(p, pos, static_cast<const Matrix33&>(o));
  o.SetPos(-p);
}

void Invert(Matrix43& o, const Matrix43& a, HintInvertibleEnum) {
  if (PSMTXInverse(a.AsMtx(), o.AsMtx()) == 0) {
    // Singular: what the unchecked division by a zero determinant gives.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Vector4& row : o.v) row.Assign(nan, nan, nan, nan);
  }
}

// tol is compared with squared lengths: 1e-6 rejects rows of length 0.001 or less. One short row
// replaces all three, so axes from a and safe are not mixed. Rows are only rescaled, not made
// perpendicular, and the position is a's in both cases.
void SafeNormalize(Matrix43& o, const Matrix43& a, const Matrix43& safe, float tol) {
  const Vector r[3] = {a.GetRow(0), a.GetRow(1), a.GetRow(2)};
  const float l[3] = {LengthSqr3(r[0]), LengthSqr3(r[1]), LengthSqr3(r[2])};
  const Vector pos = a.GetPos();
  if (l[0] <= tol || l[1] <= tol || l[2] <= tol) {
    for (int i = 0; i < 3; ++i) o.SetRow(i, safe.GetRow(i));
  } else {
    for (int i = 0; i < 3; ++i) o.SetRow(i, r[i] * rsqrt(l[i]));
  }
  o.SetPos(pos);
}

}  // namespace Math
