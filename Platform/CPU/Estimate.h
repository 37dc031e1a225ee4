// The processor's reciprocal-square-root estimate.
//
// The console's floating-point unit has an estimate instruction that the
// system's square roots refine with Newton-Raphson steps. Host processors
// either lack one or give answers that differ between makers, so this is a
// deterministic software estimate of the same kind: a bit-pattern guess
// refined twice, good to about 17 bits, identical on every host. Special
// values follow the instruction: +0 gives +inf, -0 gives -inf, +inf gives +0,
// negative numbers and NaN give NaN.
//
//   float r = Platform::EstimateRsqrt(x);      // ~1/sqrt(x)
//   r = Platform::RefineRsqrt(x, r);           // one Newton-Raphson step
#pragma once

#include "Platform/Types.h"

#include <bit>
#include <limits>

namespace Platform {

inline float EstimateRsqrt(float x) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (!(x > 0.0f)) return x == 0.0f ? ((std::bit_cast<u32>(x) >> 31) ? -kInf : kInf) : std::numeric_limits<float>::quiet_NaN();
  if (x == kInf) return 0.0f;
  float scale = 1.0f;
  if (x < std::numeric_limits<float>::min()) {  // subnormal: bring it into the normal range
    x *= 16777216.0f;                           // 2^24
    scale = 4096.0f;                            // 2^12
  }
  float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<u32>(x) >> 1));
  y = y * (1.5f - 0.5f * x * y * y);
  y = y * (1.5f - 0.5f * x * y * y);
  return y * scale;
}

inline double EstimateRsqrt(double x) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (!(x > 0.0)) return x == 0.0 ? ((std::bit_cast<u64>(x) >> 63) ? -kInf : kInf) : std::numeric_limits<double>::quiet_NaN();
  if (x == kInf) return 0.0;
  double scale = 1.0;
  if (x < std::numeric_limits<double>::min()) {  // subnormal
    x *= 18014398509481984.0;                    // 2^54
    scale = 134217728.0;                         // 2^27
  }
  double y = std::bit_cast<double>(0x5FE6EB50C7B537A9ull - (std::bit_cast<u64>(x) >> 1));
  y = y * (1.5 - 0.5 * x * y * y);
  y = y * (1.5 - 0.5 * x * y * y);
  return y * scale;
}

// One Newton-Raphson step of r towards 1/sqrt(x): r (1.5 - 0.5 x r^2),
// computed as r + r (0.5 - 0.5 x r^2). x r is formed first, so a subnormal x
// keeps its precision and r^2 cannot overflow.
template <typename T>
inline T RefineRsqrt(T x, T r) {
  return r + r * (T(0.5) - x * r * r * T(0.5));
}

}  // namespace Platform
