// The engine's small vector types: positions, directions, scales, colours,
// bounding spheres (centre x, y, z, radius w), plane equations (normal,
// distance) and the storage of quaternions and matrix rows.
//
// Free functions write their result into their first argument, which may be
// one of the inputs; operators return new values:
//
//   Math::Vector d;
//   Math::Sub(d, target, origin);
//   float len = d.SafeNormalize(Math::vec3OneZ, 0.0001f);
//   Math::Vector mid = origin + d * (0.5f * len);
#pragma once

#include "Engine/Math/Math.h"
#include "Platform/BigEndian.h"

// The game core's vectors convert by copying their components; the
// conversions are defined on the game core's side (Core/x/xMathConvert.cpp).
struct xVec2;
struct xVec3;

namespace Math {

// Selects the cross product with the unit Z axis.
struct VectorOneZType {};
inline constexpr VectorOneZType VectorOneZ{};

struct Vector2 {
  float x, y;

  Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  Vector2(const xVec2& v);  // NOLINT: the game layer's vector converts freely

  void Assign(float x_, float y_) {
    x = x_;
    y = y_;
  }
};

struct Vector3 {
  float x, y, z;

  Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vector3(const xVec3& v);  // NOLINT

  void Assign(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  void Assign(const float* p) { Assign(p[0], p[1], p[2]); }
  // Component i: 0 x, 1 y, 2 z.
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
  float Length() const;
  float DistanceToSqr(const Vector3& b) const;
};

// The general 3-vector of the engine.
struct Vector : Vector3 {
  Vector() = default;
  constexpr Vector(float x_, float y_, float z_) : Vector3(x_, y_, z_) {}
  constexpr explicit Vector(float s) : Vector3(s, s, s) {}
  constexpr Vector(const Vector3& v) : Vector3(v) {}  // NOLINT
  Vector(const xVec3& v) : Vector3(v) {}             // NOLINT

  void CopyToArray(float* p) const {
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
  float Dot(const Vector3& b) const;
  float LengthSqr() const;
  // this = a x b.
  void Cross(const Vector3& a, const Vector3& b);
  // this = a x (0, 0, 1).
  void Cross(const Vector3& a, VectorOneZType);
  // atan2(x, z): 0 along +Z, positive towards +X.
  float GetYaw() const { return atan2(x, z); }
  void Normalize();
  // Divides by the length, or becomes safe when the length is at most tol;
  // returns the length before.
  float SafeNormalize(const Vector3& safe, float tol);
};

// Three big-endian floats, as 3-vectors are stored in loaded asset data.
struct Vector3POD {
  BE<float> data[3];
  operator Vector3() const { return Vector3(data[0], data[1], data[2]); }  // NOLINT
};
static_assert(sizeof(Vector3POD) == 12);

// Four big-endian floats, as 4-vectors are stored in loaded asset data.
struct Vector4POD {
  BE<float> data[4];
};
static_assert(sizeof(Vector4POD) == 16);

struct Vector4 {
  float x, y, z, w;

  Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  Vector4(const Vector4POD& p) : x(p.data[0]), y(p.data[1]), z(p.data[2]), w(p.data[3]) {}  // NOLINT

  void Assign(float x_, float y_, float z_, float w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
  }
  // Component i: 0 x, 1 y, 2 z, 3 w.
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
  float GetScalarW() const { return w; }
  void SetScalar(int i, float s) { (*this)[i] = s; }
  void SetScalarW(float s) { w = s; }
  void Normalize();
  // All four components times rsqrt(x^2 + y^2 + z^2): a plane equation keeps
  // its meaning.
  void Normalize3();
};

static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector) == 12 && sizeof(Vector4) == 16);

// ---------------------------------------------------------------------------
// 2-vectors

inline float LengthSqr2(const Vector2& v) { return v.x * v.x + v.y * v.y; }
inline float Length2(const Vector2& v) { return sqrt(LengthSqr2(v)); }

// ---------------------------------------------------------------------------
// 3-vectors (Vector3 and Vector alike)

inline void Add(Vector3& o, const Vector3& a, const Vector3& b) { o.Assign(a.x + b.x, a.y + b.y, a.z + b.z); }
inline void Sub(Vector3& o, const Vector3& a, const Vector3& b) { o.Assign(a.x - b.x, a.y - b.y, a.z - b.z); }
inline void Mul(Vector3& o, const Vector3& a, float s) { o.Assign(a.x * s, a.y * s, a.z * s); }
inline void Mul(Vector3& o, const Vector3& a, const Vector3& b) { o.Assign(a.x * b.x, a.y * b.y, a.z * b.z); }
// o = a + b * c.
inline void AddMul(Vector3& o, const Vector3& a, const Vector3& b, float c) {
  o.Assign(a.x + b.x * c, a.y + b.y * c, a.z + b.z * c);
}
// o = a - b * c.
inline void SubMul(Vector3& o, const Vector3& a, const Vector3& b, float c) {
  o.Assign(a.x - b.x * c, a.y - b.y * c, a.z - b.z * c);
}
// o = a * (1 - t) + b * t; t is not clamped.
inline void Lerp(Vector3& o, const Vector3& a, const Vector3& b, float t) {
  const float u = 1.0f - t;
  o.Assign(a.x * u + b.x * t, a.y * u + b.y * t, a.z * u + b.z * t);
}
inline void Lerp(Vector& o, const Vector& a, const Vector& b, float t) {
  Lerp(static_cast<Vector3&>(o), static_cast<const Vector3&>(a), static_cast<const Vector3&>(b), t);
}
inline float Dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float LengthSqr3(const Vector3& v) { return Dot3(v, v); }
inline float Length3(const Vector3& v) { return sqrt(LengthSqr3(v)); }
inline void Min(Vector3& o, const Vector3& a, const Vector3& b) { o.Assign(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)); }
inline void Max(Vector3& o, const Vector3& a, const Vector3& b) { o.Assign(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)); }
// o = a * rsqrt(|a|^2): the zero vector stays zero.
inline void Normalize3(Vector3& o, const Vector3& a) { Mul(o, a, rsqrt(LengthSqr3(a))); }

inline float Vector3::Length() const { return Length3(*this); }
inline float Vector3::DistanceToSqr(const Vector3& b) const {
  Vector3 d;
  Sub(d, *this, b);
  return LengthSqr3(d);
}
inline float Vector::Dot(const Vector3& b) const { return Dot3(*this, b); }
inline float Vector::LengthSqr() const { return LengthSqr3(*this); }
inline void Vector::Cross(const Vector3& a, const Vector3& b) {
  Assign(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline void Vector::Cross(const Vector3& a, VectorOneZType) { Assign(a.y, -a.x, 0.0f); }
inline void Vector::Normalize() { Normalize3(*this, *this); }

// Operators: Vector3 in, Vector3 out; a Vector among the operands, Vector out.
#define MATH_VECTOR3_BINARY(R, A, B)                                                  \
  inline R operator+(const A& a, const B& b) { R o; Add(o, a, b); return o; }         \
  inline R operator-(const A& a, const B& b) { R o; Sub(o, a, b); return o; }         \
  inline R operator*(const A& a, const B& b) { R o; Mul(o, a, b); return o; }
#define MATH_VECTOR3_SCALAR(V)                                                        \
  inline V operator-(const V& a) { return V(-a.x, -a.y, -a.z); }                      \
  inline V operator+(const V& a, float s) { return V(a.x + s, a.y + s, a.z + s); }    \
  inline V operator-(const V& a, float s) { return V(a.x - s, a.y - s, a.z - s); }    \
  inline V operator*(const V& a, float s) { V o; Mul(o, a, s); return o; }            \
  inline V operator*(float s, const V& a) { V o; Mul(o, a, s); return o; }            \
  inline V operator/(const V& a, float s) { return a * (1.0f / s); }                  \
  inline V& operator+=(V& a, const Vector3& b) { Add(a, a, b); return a; }            \
  inline V& operator-=(V& a, const Vector3& b) { Sub(a, a, b); return a; }            \
  inline V& operator*=(V& a, float s) { Mul(a, a, s); return a; }
MATH_VECTOR3_BINARY(Vector3, Vector3, Vector3)
MATH_VECTOR3_BINARY(Vector, Vector, Vector)
MATH_VECTOR3_BINARY(Vector, Vector, Vector3)
MATH_VECTOR3_BINARY(Vector, Vector3, Vector)
MATH_VECTOR3_SCALAR(Vector3)
MATH_VECTOR3_SCALAR(Vector)
#undef MATH_VECTOR3_BINARY
#undef MATH_VECTOR3_SCALAR

// ---------------------------------------------------------------------------
// 4-vectors

inline void Add(Vector4& o, const Vector4& a, const Vector4& b) { o.Assign(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline void Sub(Vector4& o, const Vector4& a, const Vector4& b) { o.Assign(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
// o = s + v and o = s - v per component.
inline void Add(Vector4& o, float s, const Vector4& v) { o.Assign(s + v.x, s + v.y, s + v.z, s + v.w); }
inline void Sub(Vector4& o, float s, const Vector4& v) { o.Assign(s - v.x, s - v.y, s - v.z, s - v.w); }
inline void Mul(Vector4& o, const Vector4& a, float s) { o.Assign(a.x * s, a.y * s, a.z * s, a.w * s); }
inline void Mul(Vector4& o, const Vector4& a, const Vector4& b) { o.Assign(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }
// o = a + b * c and o = a - b * c, per component.
inline void AddMul(Vector4& o, const Vector4& a, const Vector4& b, const Vector4& c) {
  o.Assign(a.x + b.x * c.x, a.y + b.y * c.y, a.z + b.z * c.z, a.w + b.w * c.w);
}
inline void SubMul(Vector4& o, const Vector4& a, const Vector4& b, const Vector4& c) {
  o.Assign(a.x - b.x * c.x, a.y - b.y * c.y, a.z - b.z * c.z, a.w - b.w * c.w);
}
inline void ReplaceW(Vector4& o, const Vector4& a, float w) { o.Assign(a.x, a.y, a.z, w); }
inline float Dot4(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Dot(const Vector4& a, const Vector4& b) { return Dot4(a, b); }
inline float LengthSqr4(const Vector4& v) { return Dot4(v, v); }
inline void Min(Vector4& o, const Vector4& a, const Vector4& b) {
  o.Assign(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z), min(a.w, b.w));
}
inline void Max(Vector4& o, const Vector4& a, const Vector4& b) {
  o.Assign(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z), max(a.w, b.w));
}
// True when every component differs by at most tol.
inline bool Equal4(const Vector4& a, const Vector4& b, float tol) {
  return feq(a.x, b.x, tol) && feq(a.y, b.y, tol) && feq(a.z, b.z, tol) && feq(a.w, b.w, tol);
}
inline void Normalize4(Vector4& o, const Vector4& a) { Mul(o, a, rsqrt(LengthSqr4(a))); }

inline void Vector4::Normalize() { Normalize4(*this, *this); }
inline void Vector4::Normalize3() { Mul(*this, *this, rsqrt(x * x + y * y + z * z)); }

inline Vector4 operator+(const Vector4& a, const Vector4& b) { Vector4 o; Add(o, a, b); return o; }
inline Vector4 operator-(const Vector4& a, const Vector4& b) { Vector4 o; Sub(o, a, b); return o; }
inline Vector4 operator-(const Vector4& a) { return Vector4(-a.x, -a.y, -a.z, -a.w); }
inline Vector4 operator+(const Vector4& a, float s) { return Vector4(a.x + s, a.y + s, a.z + s, a.w + s); }
inline Vector4 operator-(const Vector4& a, float s) { return Vector4(a.x - s, a.y - s, a.z - s, a.w - s); }
inline Vector4 operator*(const Vector4& a, float s) { Vector4 o; Mul(o, a, s); return o; }
inline Vector4 operator*(float s, const Vector4& a) { Vector4 o; Mul(o, a, s); return o; }
inline Vector4 operator*(const Vector4& a, const Vector4& b) { Vector4 o; Mul(o, a, b); return o; }
inline Vector4 operator/(const Vector4& a, float s) { return a * (1.0f / s); }
inline Vector4& operator+=(Vector4& a, const Vector4& b) { Add(a, a, b); return a; }
inline Vector4& operator-=(Vector4& a, const Vector4& b) { Sub(a, a, b); return a; }
inline Vector4& operator*=(Vector4& a, float s) { Mul(a, a, s); return a; }

// ---------------------------------------------------------------------------
// Named constants

inline constexpr Vector4 vec4Zero(0, 0, 0, 0), vec4One(1, 1, 1, 1);
inline constexpr Vector4 vec4OneX(1, 0, 0, 0), vec4OneY(0, 1, 0, 0), vec4OneZ(0, 0, 1, 0), vec4OneW(0, 0, 0, 1);
inline constexpr Vector4 vec4NegOne(-1, -1, -1, -1);
inline constexpr Vector4 vec4NegOneX(-1, 0, 0, 0), vec4NegOneY(0, -1, 0, 0), vec4NegOneZ(0, 0, -1, 0),
    vec4NegOneW(0, 0, 0, -1);
inline constexpr Vector4 vec4NotX(0, 1, 1, 1), vec4NotY(1, 0, 1, 1), vec4NotZ(1, 1, 0, 1), vec4NotW(1, 1, 1, 0);
inline constexpr Vector4 vec4Half(0.5f, 0.5f, 0.5f, 0.5f);
inline constexpr Vector4 vec4HalfX(0.5f, 0, 0, 0), vec4HalfY(0, 0.5f, 0, 0), vec4HalfZ(0, 0, 0.5f, 0),
    vec4HalfW(0, 0, 0, 0.5f);
inline constexpr Vector4 vec4NegHalf(-0.5f, -0.5f, -0.5f, -0.5f);
inline constexpr Vector4 vec4NegHalfX(-0.5f, 0, 0, 0), vec4NegHalfY(0, -0.5f, 0, 0), vec4NegHalfZ(0, 0, -0.5f, 0),
    vec4NegHalfW(0, 0, 0, -0.5f);

inline constexpr Vector3 vec3Zero(0, 0, 0), vec3One(1, 1, 1);
inline constexpr Vector3 vec3OneX(1, 0, 0), vec3OneY(0, 1, 0), vec3OneZ(0, 0, 1);
inline constexpr Vector3 vec3NegOne(-1, -1, -1), vec3NegOneX(-1, 0, 0), vec3NegOneY(0, -1, 0), vec3NegOneZ(0, 0, -1);
inline constexpr Vector3 vec3NotX(0, 1, 1), vec3NotY(1, 0, 1), vec3NotZ(1, 1, 0);
inline constexpr Vector3 vec3Half(0.5f, 0.5f, 0.5f), vec3HalfX(0.5f, 0, 0), vec3HalfY(0, 0.5f, 0), vec3HalfZ(0, 0, 0.5f);
inline constexpr Vector3 vec3NegHalf(-0.5f, -0.5f, -0.5f), vec3NegHalfX(-0.5f, 0, 0), vec3NegHalfY(0, -0.5f, 0),
    vec3NegHalfZ(0, 0, -0.5f);

inline constexpr Vector2 vec2Zero(0, 0), vec2One(1, 1), vec2OneX(1, 0), vec2OneY(0, 1);
inline constexpr Vector2 vec2NegOne(-1, -1), vec2NegOneX(-1, 0), vec2NegOneY(0, -1);
inline constexpr Vector2 vec2Half(0.5f, 0.5f), vec2HalfX(0.5f, 0), vec2HalfY(0, 0.5f);
inline constexpr Vector2 vec2NegHalf(-0.5f, -0.5f), vec2NegHalfX(-0.5f, 0), vec2NegHalfY(0, -0.5f);

}  // namespace Math
