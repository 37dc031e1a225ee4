// The game core's 3-vector.
//
// Operators return new vectors; the named helpers work in place or write
// their first argument, which may be one of the inputs:
//
//   xVec3 d = target - pos;
//   float len = d.NormalizeSafe();          // 0 and d unchanged when d is tiny
//   pos.AddScale(d, speed * dt);
//   xVec3Normalize(&dir, &dir);             // (0, 1, 0) for a zero vector
#pragma once

#include "Platform/Types.h"

#include <cmath>

namespace Math {
struct Vector;
}

struct xVec3 {
  float x, y, z;

  static const xVec3 m_Null;       // (0, 0, 0)
  static const xVec3 m_Ones;       // (1, 1, 1)
  static const xVec3 m_UnitAxisX;  // (1, 0, 0)

  xVec3 operator+(const xVec3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  xVec3 operator-(const xVec3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  xVec3 operator-(const Math::Vector& b) const;
  xVec3 operator-() const { return {-x, -y, -z}; }
  xVec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  xVec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  xVec3& operator+=(const xVec3& b) { return *this = *this + b; }
  xVec3& operator-=(const xVec3& b) { return *this = *this - b; }
  xVec3& operator-=(const Math::Vector& b) { return *this = *this - b; }
  xVec3& operator*=(float s) { return *this = *this * s; }
  xVec3& operator/=(float s) { return *this = *this / s; }

  float dot(const xVec3& b) const { return x * b.x + y * b.y + z * b.z; }
  xVec3 cross(const xVec3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  // this x (1, 0, 0) and this x (0, 1, 0).
  xVec3 cross_xpos() const { return {0.0f, z, -y}; }
  xVec3 cross_ypos() const { return {-z, 0.0f, x}; }
  float length2() const { return dot(*this); }
  float length() const { return std::sqrt(length2()); }
  float Distance2(const xVec3& b) const { return (*this - b).length2(); }

  // this += v * s.
  xVec3& AddScale(const xVec3& v, float s) {
    x += v.x * s;
    y += v.y * s;
    z += v.z * s;
    return *this;
  }
  // Divides by the length without a check.
  xVec3& normalize() { return *this /= length(); }
  // Divides by the length and returns it; 0 and unchanged when the squared
  // length is below 1e-10.
  float NormalizeSafe();
  // Turns the vector about +Y by angle, as xMat3x3RotY does: +Z goes towards
  // +X for a positive angle.
  xVec3& rotateY(float angle);

  static xVec3 Lerp(const xVec3& a, const xVec3& b, float t) { return a + (b - a) * t; }
  // Componentwise: any component differs.
  bool operator!=(const xVec3& o) const { return x != o.x || y != o.y || z != o.z; }
};

static_assert(sizeof(xVec3) == 12);

extern const xVec3 g_X3, g_Y3, g_Z3;

inline void xVec3Init(xVec3* v, float x, float y, float z) { *v = {x, y, z}; }
inline void xVec3Copy(xVec3* o, const xVec3* v) { *o = *v; }
inline void xVec3Add(xVec3* o, const xVec3* a, const xVec3* b) { *o = *a + *b; }
inline void xVec3Sub(xVec3* o, const xVec3* a, const xVec3* b) { *o = *a - *b; }
inline void xVec3SMul(xVec3* o, const xVec3* v, float s) { *o = *v * s; }
inline void xVec3Inv(xVec3* o, const xVec3* v) { *o = -*v; }
// o += v * s.
inline void xVec3AddScaled(xVec3* o, const xVec3* v, float s) { o->AddScale(*v, s); }
inline float xVec3Dot(const xVec3* a, const xVec3* b) { return a->dot(*b); }
inline void xVec3Cross(xVec3* o, const xVec3* a, const xVec3* b) { *o = a->cross(*b); }
inline float xVec3Length(const xVec3* v) { return v->length(); }
inline float xVec3Length2(const xVec3* v) { return v->length2(); }
inline float xVec3Dist2(const xVec3* a, const xVec3* b) { return a->Distance2(*b); }
inline void xVec3Lerp(xVec3* o, const xVec3* a, const xVec3* b, float t) { *o = xVec3::Lerp(*a, *b, t); }
// Every component of a and b differs by at most tol.
inline bool xVec3Eq(const xVec3* a, const xVec3* b, float tol) {
  return std::fabs(a->x - b->x) <= tol && std::fabs(a->y - b->y) <= tol && std::fabs(a->z - b->z) <= tol;
}

// out = v / |v| and len = |v|; a vector whose squared length is within 1e-5
// of 1 is copied (len 1), one whose squared length is at most 1e-5 gives
// (0, 1, 0) and len 0.
void v3normalize(float& len, xVec3* out, const xVec3* v);
// The same, returning the length.
float xVec3Normalize(xVec3* out, const xVec3* v);
// Rodrigues rotation of v about the unit axis by angle.
void xVec3RotateOnAxis(xVec3* out, const xVec3* v, const xVec3* axis, float angle);
