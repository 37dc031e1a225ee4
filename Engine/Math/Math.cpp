#include "Engine/Math/Math.h"

#include <cmath>

namespace Math {

float fmod(float a, float b) { return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(b))); }

float atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

float fmod1(float x) {
  // Adding and taking away 1.5 * 2^52 rounds a double to the nearest integer.
  constexpr double kRound = 6755399441055744.0;
  const float n = static_cast<float>((static_cast<double>(x) + kRound) - kRound);
  const float d = x - n;
  return d >= 0.0f ? d : d + 1.0f;
}

void SinCos(float& s, float& c, float x) {
  s = std::sin(x);
  c = std::cos(x);
}

}  // namespace Math
