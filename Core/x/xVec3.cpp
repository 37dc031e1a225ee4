/*
 * Gives the 3-vector its shared constants and the operations that need square roots or
 * trigonometry, with v3normalize doing the work behind xVec3Normalize and choosing +Y for a
 * near-zero vector, where NormalizeSafe leaves the vector alone.
 */
#include "Core/x/xVec3.h"

#include "Engine/Math/Vector.h"

const xVec3 xVec3::m_Null = {0.0f, 0.0f, 0.0f};
const xVec3 xVec3::m_Ones = {1.0f, 1.0f, 1.0f};
const xVec3 xVec3::m_UnitAxisX = {1.0f, 0.0f, 0.0f};
const xVec3 g_X3 = {1.0f, 0.0f, 0.0f};
const xVec3 g_Y3 = {0.0f, 1.0f, 0.0f};
const xVec3 g_Z3 = {0.0f, 0.0f, 1.0f};

xVec3 xVec3::operator-(const Math::Vector& b) const { return {x - b.x, y - b.y, z - b.z}; }

float xVec3::NormalizeSafe() {
  const float l2 = length2();
  if (l2 < 1e-10f) return 0.0f;
  const float len = std::sqrt(l2);
  *this /= len;
  return len;
}

xVec3& xVec3::rotateY(float angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  // nx waits in a local because the z line still reads the old x.
  const float nx = x * c + z * s;
  z = z * c - x * s;
  x = nx;
  return *this;
}

void v3normalize(float& len, xVec3* out, const xVec3* v) {
  const float l2 = v->length2();
  // The test is on the squared length, so 1.000004 counts as unit and is copied unscaled.
  if (std::fabs(l2 - 1.0f) <= 1e-5f) {
    *out = *v;
    len = 1.0f;
  } else if (l2 <= 1e-5f) {
    *out = {0.0f, 1.0f, 0.0f};
    len = 0.0f;
  } else {
    len = std::sqrt(l2);
    *out = *v / len;
  }
}

float xVec3Normalize(xVec3* out, const xVec3* v) {
  float len;
  v3normalize(len, out, v);
  return len;
}

void xVec3RotateOnAxis(xVec3* out, const xVec3* v, const xVec3* axis, float angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  const xVec3 in = *v;
  *out = in * c + axis->cross(in) * s + *axis * (axis->dot(in) * (1.0f - c));
}
