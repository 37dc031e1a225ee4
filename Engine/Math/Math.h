// The scalar layer under the engine's math types: fast square roots,
// branch-free minimum and maximum, angle helpers and interpolation.
//
// Square roots carry the precision of the processor's estimate refined by one
// Newton-Raphson step, not that of an exact square root:
//
//   float len = Math::sqrt(d2);           // d2 * rsqrt(d2); sqrt(0) = 0
//   float s = Math::max(a, b);            // a when a - b >= 0, else b
#pragma once

#include "Platform/CPU/Estimate.h"
#include "Platform/Types.h"

#include <limits>

struct xVec3;

namespace Math {

// Primary templates: defined for the types listed below only.
template <typename T> T max(T a, T b);
template <typename T> T min(T a, T b);
template <typename T> T abs(T a);
template <typename T> void Lerp(T& o, const T& a, const T& b, float t);

// a when a - b >= 0, else b (a NaN difference selects b).
template <> inline float max<float>(float a, float b) { return (a - b >= 0.0f) ? a : b; }
// b when a - b >= 0, else a (a NaN difference selects a).
template <> inline float min<float>(float a, float b) { return (a - b >= 0.0f) ? b : a; }
template <> inline int max<int>(int a, int b) { return a > b ? a : b; }
template <> inline int min<int>(int a, int b) { return a < b ? a : b; }
template <> inline float abs<float>(float a) { return __builtin_fabsf(a); }

inline float max(float a, float b) { return max<float>(a, b); }
inline float min(float a, float b) { return min<float>(a, b); }
inline float abs(float a) { return abs<float>(a); }

// 1 for x >= 0 (so also for 0 and -0), else -1.
inline float Sign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
inline float recip(float x) { return 1.0f / x; }
inline bool feq(float a, float b, float tol) { return abs(a - b) <= tol; }

// Reciprocal square root without range guards: the estimate refined once.
inline float rsqrtfast(float x) {
  return Platform::RefineRsqrt(x, Platform::EstimateRsqrt(x));
}

// Reciprocal square root. Arguments at or below 0, and +inf, come back as
// they are, so normalising a zero vector gives the zero vector.
inline float rsqrt(float x) {
  if (x <= 0.0f) return x;
  if (x > std::numeric_limits<float>::max()) return x;
  return rsqrtfast(x);
}

inline float sqrt(float x) { return x * rsqrt(x); }

// The C library's double-precision functions, rounded to single.
float fmod(float a, float b);
float atan2(float y, float x);

// The fractional part of x, in [0, 1).
float fmod1(float x);

void SinCos(float& s, float& c, float x);
inline void SinCos3(float& sa, float& ca, float& sb, float& cb, float& sc, float& cc, float a, float b, float c) {
  SinCos(sa, ca, a);
  SinCos(sb, cb, b);
  SinCos(sc, cc, c);
}

template <> inline void Lerp<float>(float& o, const float& a, const float& b, float t) { o = a * (1.0f - t) + b * t; }
// Blended in single precision and truncated towards zero.
template <> inline void Lerp<int>(int& o, const int& a, const int& b, float t) {
  o = static_cast<int>(static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t);
}
// The game core's vector, per component (defined in Core/x/xMathConvert.cpp).
template <> void Lerp<xVec3>(xVec3& o, const xVec3& a, const xVec3& b, float t);

}  // namespace Math
