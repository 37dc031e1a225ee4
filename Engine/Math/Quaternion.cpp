/*
 * Multiplies, compares and blends rotations held as quaternions, and builds them from an axis and
 * angle or from Euler angles. Since q and -q are the same rotation, both blends choose the start's
 * sign that gives the shorter arc. Inputs are read before results are written, so an output may
 * also be an input.
 */
#include "Engine/Math/Quaternion.h"

#include "Engine/Math/Matrix.h"

#include <cmath>

namespace Math {

void Mul(Quaternion& o, const Quaternion& a, const Quaternion& b) {
  const Vector4 p = a.v, q = b.v;
  o.v.Assign(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,  //
             p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,  //
             p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,  //
             p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

void Rotate(Vector3& o, const Quaternion& q, const Vector3& v) {
  Quaternion t, c;
  Mul(t, q, Quaternion(v.x, v.y, v.z, 0.0f));
  Conjugate(c, q);
  Mul(t, t, c);
  o.Assign(t.v.x, t.v.y, t.v.z);
}

void Diff(Quaternion& o, const Quaternion& a, const Quaternion& b) {
  Quaternion c;
  Conjugate(c, a);
  Mul(o, c, b);
  // Of the two equal signs, w at or above 0 describes the turn of at most 180 degrees.
  if (o.v.w < 0.0f) o.v = -o.v;
}

void Slerp(Quaternion& o, const Quaternion& a, const Quaternion& b, float t) {
  const float dot = Dot4(a, b);
  // At this limit the 4-vectors are about 0.032 radians apart; any closer, the perpendicular part
  // used below becomes too short to normalise accurately.
  if (dot > 0.99949998f) {
    // Nearly the same rotation: a normalised straight blend.
    Vector4 blend = a.v + t * (b.v - a.v);
    Normalize4(o.v, blend);
    return;
  }
  Vector4 start = a.v;
  float d = dot;
  if (dot < 0.0f) {
    start = -a.v;
    d = -dot;
  }
  float s, c;
  SinCos(s, c, t * std::acos(d));
  // The part of b perpendicular to the start, with the sign-free product:
  // dot * a equals d * start.
  Vector4 perp;
  Normalize4(perp, b.v - dot * a.v);
  o.v = c * start + s * perp;
}

void Nlerp(Quaternion& o, const Quaternion& a, const Quaternion& b, float t) {
  const Vector4 start = Dot4(a, b) < 0.0f ? -a.v : a.v;
  Vector4 blend = start * (1.0f - t) + b.v * t;
  Mul(o.v, blend, rsqrt(Dot4(blend, blend)));
}

void Quaternion::MakeAxisAngle(const Vector3& axis, float angle) {
  if (angle == 0.0f) {
    *this = quatIdentity;
    return;
  }
  float s, c;
  SinCos(s, c, angle * 0.5f);
  // The axis should have unit length: with length 2, an angle of 90 degrees yields a turn of about
  // 127.
  Normalize4(v, Vector4(axis.x * s, axis.y * s, axis.z * s, c));
}

void Quaternion::MakeEuler(float yaw, float pitch, float roll) {
  Matrix33 m;
  m.MakeEuler(yaw, pitch, roll);
  *this = m.GetQuaternion();
}

}  // namespace Math
