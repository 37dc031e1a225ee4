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

template <typename T>
struct RsqrtEstimateTraits;
template <>
struct RsqrtEstimateTraits<float> {
  using Bits = u32;
  static constexpr Bits kMagic = 0x5F375A86u;
  static constexpr float kSubnormalUp = 16777216.0f;  // 2^24
  static constexpr float kSubnormalDown = 4096.0f;    // 2^12
};
template <>
struct RsqrtEstimateTraits<double> {
  using Bits = u64;
  static constexpr Bits kMagic = 0x5FE6EB50C7B537A9ull;
  static constexpr double kSubnormalUp = 18014398509481984.0;  // 2^54
  static constexpr double kSubnormalDown = 134217728.0;        // 2^27
};

template <typename T>
inline T EstimateRsqrt(T x) {
  using Traits = RsqrtEstimateTraits<T>;
  using Bits = typename Traits::Bits;
  constexpr T kInf = std::numeric_limits<T>::infinity();
  if (!(x > T(0))) {
    if (x != T(0)) return std::numeric_limits<T>::quiet_NaN();  // negative or NaN
    return (std::bit_cast<Bits>(x) >> (8 * sizeof(T) - 1)) ? -kInf : kInf;
  }
  if (x == kInf) return T(0);
  T scale = T(1);
  if (x < std::numeric_limits<T>::min()) {  // subnormal: bring it into the normal range
    x *= Traits::kSubnormalUp;
    scale = Traits::kSubnormalDown;
  }
  T y = std::bit_cast<T>(static_cast<Bits>(Traits::kMagic - (std::bit_cast<Bits>(x) >> 1)));
  y = y * (T(1.5) - T(0.5) * x * y * y);
  y = y * (T(1.5) - T(0.5) * x * y * y);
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
