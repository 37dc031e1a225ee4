#include "Core/x/xMath.h"

namespace {
constexpr float kTwoPi = 6.2831855f;
}

float xAngleClampFast(float angle) {
  if (angle < 0.0f) return angle + kTwoPi;
  if (angle >= kTwoPi) return angle - kTwoPi;
  return angle;
}
