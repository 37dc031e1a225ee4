#include "Core/x/xMath3.h"

#include <cmath>

namespace {
constexpr float kHalfPi = 1.5707964f;
}

void xMat3x3Euler(xMat3x3* m, float yaw, float pitch, float roll) {
  float sy = std::sin(yaw), cy = std::cos(yaw);
  float sp = std::sin(pitch), cp = std::cos(pitch);
  float sr = std::sin(roll), cr = std::cos(roll);
  m->left = {cy * cr + sy * sp * sr, cp * sr, -sy * cr + cy * sp * sr};
  m->flags = 0;
  m->up = {-cy * sr + sy * sp * cr, cp * cr, sy * sr + cy * sp * cr};
  m->pad1 = 0;
  m->at = {sy * cp, -sp, cy * cp};
  m->pad2 = 0;
}

void xMat3x3GetEuler(const xMat3x3* m, xVec3* out) {
  float s = m->at.y;
  if (s > 1.0f) s = 1.0f;
  if (s < -1.0f) s = -1.0f;
  float pitch = -std::asin(s);
  float yaw, roll;
  if (pitch > -kHalfPi && pitch < kHalfPi) {
    yaw = std::atan2(m->at.x, m->at.z);
    roll = std::atan2(m->left.y, m->up.y);
  } else if (pitch <= -kHalfPi) {
    yaw = std::atan2(-m->up.x, m->left.x);
    roll = 0.0f;
  } else {
    yaw = -std::atan2(-m->up.x, m->left.x);
    roll = 0.0f;
  }
  out->x = yaw;
  out->y = pitch;
  out->z = roll;
}
