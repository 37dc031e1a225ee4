// The engine's rotation and transform matrices.
//
// Storage is the console matrix library's 3x4 float matrix, so a matrix goes
// to the library and to the graphics pipe as it is. The operations read it in
// the row-vector view: a point p becomes p * R + T, a direction d becomes
// d * R; rows 0, 1 and 2 of R are the images of the X, Y (up) and Z
// (forward) axes, row 3 is the position T; in a product a x b, a applies
// first. Stored row c holds column c of that view: (R0c, R1c, R2c, Tc).
//
// Euler angles apply roll about Z, then pitch about X, then yaw about Y.
//
//   Math::Matrix43 world, local;
//   world.MakeEuler(yaw, 0.0f, 0.0f);
//   world.SetPos(position);
//   Math::Mul(local, offset, world);        // offset first, then world
//   Math::Mul(p, p, local);                 // p = p * R + T
#pragma once

#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector.h"

struct xMat4x3;

namespace Math {

// What a caller promises about a matrix.
enum HintOrthogonalEnum { HintOrthogonal };
enum HintOrthonormalEnum { HintOrthonormal };
enum HintInvertibleEnum { HintInvertible };
// Which elementary transform a product applies.
enum MatrixOpTranslateEnum { MatrixOpTranslate };
enum MatrixOpScaleEnum { MatrixOpScale };
enum MatrixOpEulerEnum { MatrixOpEuler };
enum MatrixOpLookForwardEnum { MatrixOpLookForward };

// Twelve big-endian floats in storage order, as matrices are stored in
// loaded asset data (world transforms of placed objects, UI transforms).
struct Matrix33POD {
  BE<float> v[3][4];
};
struct Matrix43POD : Matrix33POD {};
static_assert(sizeof(Matrix43POD) == 48);

struct Matrix33 {
  Vector4 v[3];  // stored rows

  Matrix33() = default;
  constexpr Matrix33(const Vector4& s0, const Vector4& s1, const Vector4& s2) : v{s0, s1, s2} {}
  // R00, R01, R02, R10 ... R22; the fourth stored components stay unset.
  Matrix33(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21, float r22) {
    Assign(r00, r01, r02, r10, r11, r12, r20, r21, r22);
  }
  // R00, R01, R02, R10 ... R22; the fourth stored components are kept.
  void Assign(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21, float r22);

  // Identity rotation, position cleared.
  void MakeIdentity();

  // R[i][j] (i = 3 reads or writes T[j]).
  float GetInternal(int i, int j) const { return v[j][i]; }
  void SetInternal(int i, int j, float x) { v[j][i] = x; }
  // Row i of the transform view (i = 3 is the position).
  Vector GetRow(int i) const { return Vector(v[0][i], v[1][i], v[2][i]); }
  Vector GetRowInternal(int i) const { return GetRow(i); }
  void SetRowInternal(int i, const Vector3& r) {
    v[0][i] = r.x;
    v[1][i] = r.y;
    v[2][i] = r.z;
  }
  Vector GetRow0() const { return GetRow(0); }
  Vector GetRow1() const { return GetRow(1); }
  Vector GetForward() const { return GetRow(2); }

  // (|row 0|, |row 1|, |row 2|).
  Vector GetScale() const;
  // (1/|row 0|^2, 1/|row 1|^2, 1/|row 2|^2), unchecked.
  Vector GetRecipScaleSqr() const;

  // R = Rz(roll) x Rx(pitch) x Ry(yaw); position untouched.
  void MakeEuler(float yaw, float pitch, float roll);
  // The angles back; pitch in [-pi/2, pi/2]. Looking straight up or down the
  // roll is folded into the yaw and comes back 0.
  void GetEuler(float& yaw, float& pitch, float& roll) const;

  // Row rowPrimary = toPrimary (as given), row rowSecondary towards
  // toSecondary, the third row perpendicular to both.
  void MakeLookInternal(int rowPrimary, const Vector3& toPrimary, int rowSecondary, const Vector3& toSecondary);

  Quaternion GetQuaternion() const;
  // scale = GetScale(); quat = GetQuaternion() of the rows as they are.
  void Decompose(Quaternion& quat, Vector& scale) const;

  // The console library's view of the same twelve floats.
  float (*AsMtx())[4] { return reinterpret_cast<float(*)[4]>(v); }
  const float (*AsMtx() const)[4] { return reinterpret_cast<const float(*)[4]>(v); }
};

struct Matrix43 : Matrix33 {
  Matrix43() = default;
  constexpr Matrix43(const Vector4& s0, const Vector4& s1, const Vector4& s2) : Matrix33(s0, s1, s2) {}
  // Transform-view rows: R00, R01, R02, R10 ... R22, Tx, Ty, Tz.
  Matrix43(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21, float r22, float tx,
           float ty, float tz) {
    Assign(r00, r01, r02, r10, r11, r12, r20, r21, r22, tx, ty, tz);
  }
  explicit Matrix43(const Matrix43POD& p);
  // left, up, at and pos become rows 0 to 3 (defined on the game core's
  // side, Core/x/xMathConvert.cpp).
  explicit Matrix43(const xMat4x3& m);

  using Matrix33::Assign;
  void Assign(float r00, float r01, float r02, float r10, float r11, float r12, float r20, float r21, float r22,
              float tx, float ty, float tz);

  void MakeScale(float x, float y, float z);
  void MakeScale(float s) { MakeScale(s, s, s); }
  void MakeTranslate(float x, float y, float z);

  void SetPos(float x, float y, float z) {
    v[0].w = x;
    v[1].w = y;
    v[2].w = z;
  }
  void SetPos(const Vector3& p) { SetPos(p.x, p.y, p.z); }
  void SetRow3(const Vector3& p) { SetPos(p); }
  // Row i of the transform view, i = 0 to 3.
  void SetRow(int i, const Vector3& r) {
    v[0][i] = r.x;
    v[1][i] = r.y;
    v[2][i] = r.z;
  }
  Vector GetPos() const { return GetRow(3); }

  // Bit-exact: 1.0 on the diagonal, all-zero bits elsewhere (-0 fails).
  bool IsIdentity() const;

  // Euler rotation, position zero.
  void MakeEuler(float yaw, float pitch, float roll);
  void MakeEuler(const Vector3& yawPitchRoll) { MakeEuler(yawPitchRoll.x, yawPitchRoll.y, yawPitchRoll.z); }
  // Row 2 = toPrimary, row 1 towards +Y (or rowSecondary towards
  // toSecondary); position zero.
  void MakeLookForward(const Vector3& toPrimary);
  void MakeLookForward(const Vector3& toPrimary, int rowSecondary, const Vector3& toSecondary);
  // The rotation of q, not normalised; position zero.
  void MakeQuaternion(const Quaternion& q);

  void Decompose(Vector& tran, Quaternion& quat, Vector& scale) const;
  // General inverse, in place.
  void Invert(HintInvertibleEnum);
};

static_assert(sizeof(Matrix33) == 48 && sizeof(Matrix43) == 48);

inline constexpr Matrix43 _matIdentity(Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0));
inline constexpr Matrix43 _matZero(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0));

// ---------------------------------------------------------------------------
// Products

// o = a x b.
void Mul(Matrix43& o, const Matrix43& a, const Matrix43& b);
// o's 3x3 = a's 3x3 x b's 3x3; o's position untouched.
void Mul(Matrix33& o, const Matrix33& a, const Matrix33& b);
// b[i] = a[i] x b[i] for i < n.
void MulStream(const Matrix43* a, Matrix43* b, int n);
// o = a x translation(v).
void Mul(Matrix43& o, const Matrix43& a, MatrixOpTranslateEnum, const Vector3& v);
// o = diag(v) x a; position unchanged.
void Mul(Matrix43& o, MatrixOpScaleEnum, const Matrix43& a, const Vector3& v);
void Mul(Matrix43& o, MatrixOpScaleEnum, const Matrix43& a, float s);
// o = a x Euler(yaw, pitch, roll); v holds yaw, pitch, roll.
void Mul(Matrix43& o, const Matrix43& a, MatrixOpEulerEnum, float yaw, float pitch, float roll);
void Mul(Matrix43& o, const Matrix43& a, MatrixOpEulerEnum, const Vector3& v);
// o = a x look(toPrimary, row 1 towards +Y) or look(toPrimary, rowSecondary
// towards toSecondary).
void Mul(Matrix43& o, const Matrix43& a, MatrixOpLookForwardEnum, const Vector3& toPrimary);
void Mul(Matrix43& o, const Matrix43& a, MatrixOpLookForwardEnum, const Vector3& toPrimary, int rowSecondary,
         const Vector3& toSecondary);

// o = v * R + T (a point).
void Mul(Vector3& o, const Vector3& v, const Matrix43& m);
// o = v * R (a direction).
void Mul(Vector3& o, const Vector3& v, const Matrix33& m);
// o = R * v: o[i] = row i . v.
void Mul(Vector& o, const Matrix33& m, const Vector3& v);
// o = (row 0 . v, row 1 . v, row 2 . v, T . v + 1).
void Mul(Vector4& o, const Matrix43& m, const Vector3& v);
// o = R * (a - T): a taken into m's frame when R is a rotation.
void MulInvert(Vector3& o, const Vector3& a, const Matrix43& m, HintOrthonormalEnum);

// ---------------------------------------------------------------------------
// Inversion

// o = a, then the 3x3 part transposed.
void Transpose(Matrix33& o, const Matrix33& a);
// Inverse of a transform whose rows are mutually orthogonal (scale allowed).
void Invert(Matrix43& o, const Matrix43& a, HintOrthogonalEnum);
// General affine inverse; a singular matrix gives not-a-number elements.
void Invert(Matrix43& o, const Matrix43& a, HintInvertibleEnum);
// Rows of a scaled to unit length, or safe's rotation when a row's squared
// length is at most tol; position of a.
void SafeNormalize(Matrix43& o, const Matrix43& a, const Matrix43& safe, float tol);

}  // namespace Math
