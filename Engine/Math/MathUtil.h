// Springs, the binomial table and the bound conversions used for culling.
//
//   // Smooth a value towards its target; vel persists between steps.
//   const float decay = float(std::exp(-double(omega) * dt));
//   Math::SpringBlend(value, vel, value, target, dt, omega, decay);
#pragma once

#include "Platform/Types.h"

namespace Math {

struct Vector;
struct Vector3;
struct Vector4;
struct Matrix43;

// Advances a critically damped spring by one step of dt: x is the offset
// from the rest point, v its velocity, both updated in place; decay is
// e^(-omega dt), computed by the caller. Exact for any dt.
void DampSpring(float& x, float& v, float dt, float omega, float decay);
// One spring step of current towards target into out (which may be
// current); vel is the caller's persistent velocity.
void SpringBlend(float& out, float& vel, float current, float target, float dt, float omega, float decay);

// Rows n = 0 to 31 of the binomial triangle, one after another: C(n, k) is
// at n (n + 1) / 2 + k. Filled at start-up by StartupMathUtil.
constexpr int kBinomRows = 32;
constexpr int kBinomTriangleSize = kBinomRows * (kBinomRows + 1) / 2;
extern u32 binomTriangle[kBinomTriangleSize];
void StartupMathUtil();

// The world box enclosing the local box [boxMin, boxMax] transformed by m.
void ConvertOBBToAABB(Vector3& outMin, Vector3& outMax, const Vector3& boxMin, const Vector3& boxMax,
                      const Matrix43& m);
// Centre through m, radius times scale (the caller's largest axis scale).
void SphereToWorldSpace(Vector4& worldSphere, const Vector4& sphere, const Matrix43& m, float scale);

}  // namespace Math
