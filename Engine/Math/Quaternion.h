// Rotations as unit quaternions (x, y, z vector part, w scalar part).
//
// A quaternion and the matrix Matrix43::MakeQuaternion builds from it turn a
// row vector the same way: v * R is the vector part of q (v, 0) conj(q). The
// matrix product a x b (a first) corresponds to the quaternion product
// qb (x) qa.
//
//   Math::Quaternion q;
//   q.MakeAxisAngle(Math::vec3OneY, angle);
//   Math::Slerp(q, from, to, 0.25f);
//   Math::Rotate(dir, q, dir);
#pragma once

#include "Engine/Math/Vector.h"

namespace Math {

struct Quaternion {
  Vector4 v;

  Quaternion() = default;
  constexpr Quaternion(float x, float y, float z, float w) : v(x, y, z, w) {}
  constexpr explicit Quaternion(const Vector4& v_) : v(v_) {}

  // The identity when angle is exactly 0 (axis not read); otherwise
  // (axis sin(angle/2), cos(angle/2)) normalised as a 4-vector.
  void MakeAxisAngle(const Vector3& axis, float angle);
  // The rotation of Matrix33::MakeEuler.
  void MakeEuler(float yaw, float pitch, float roll);
};

static_assert(sizeof(Quaternion) == 16);

inline constexpr Quaternion quatIdentity(0, 0, 0, 1);

// o = a (x) b (Hamilton product).
void Mul(Quaternion& o, const Quaternion& a, const Quaternion& b);
// o = (-x, -y, -z, w).
inline void Conjugate(Quaternion& o, const Quaternion& q) { Mul(o.v, q.v, Vector4(-1.0f, -1.0f, -1.0f, 1.0f)); }
// o = vector part of q (v, 0) conj(q).
void Rotate(Vector3& o, const Quaternion& q, const Vector3& v);
// o = conj(a) (x) b, negated when its w is below 0: for unit a, a (x) o = +-b.
void Diff(Quaternion& o, const Quaternion& a, const Quaternion& b);
// Spherical interpolation along the shorter arc (the start flips sign).
void Slerp(Quaternion& o, const Quaternion& a, const Quaternion& b, float t);
// Normalised linear interpolation along the shorter arc.
void Nlerp(Quaternion& o, const Quaternion& a, const Quaternion& b, float t);

inline float Dot4(const Quaternion& a, const Quaternion& b) { return Dot4(a.v, b.v); }

}  // namespace Math
