/*
 * Steps springs in closed form, fills the table of binomial coefficients and carries boxes and
 * spheres through a matrix. StartupMathUtil has to run before binomTriangle is read; the other
 * functions keep no state of their own.
 */
#include "Engine/Math/MathUtil.h"

#include "Engine/Math/Matrix.h"

namespace Math {

u32 binomTriangle[kBinomTriangleSize];

void DampSpring(float& x, float& v, float dt, float omega, float decay) {
  // k is taken from the old x, and v from the new one. From x = 1, v = 0 with omega = dt = 1, x
  // becomes 0.736 and v -0.368.
  const float k = v + omega * x;
  const float xn = (x + k * dt) * decay;
  v = k * decay - omega * xn;
  x = xn;
}

void SpringBlend(float& out, float& vel, float current, float target, float dt, float omega, float decay) {
  float d = current - target;
  DampSpring(d, vel, dt, omega, decay);
  out = target + d;
}

void StartupMathUtil() {
  binomTriangle[0] = 1;
  for (int n = 1; n < kBinomRows; ++n) {
    u32* row = &binomTriangle[n * (n + 1) / 2];
    const u32* prev = &binomTriangle[(n - 1) * n / 2];
    row[0] = 1;
    // Row n needs row n - 1 complete. The largest entry, C(31, 15) = 300540195, fits in a u32.
    for (int k = 1; k < n; ++k) row[k] = prev[k - 1] + prev[k];
    row[n] = 1;
  }
}

void ConvertOBBToAABB(Vector3& outMin, Vector3& outMax, const Vector3& boxMin, const Vector3& boxMax,
                      const Matrix43& m) {
  const Vector c = (boxMin + boxMax) * 0.5f;
  const Vector h = boxMax - c;
  Vector wc;
  Mul(wc, c, m);
  // Absolute values make every axis add its full reach, whichever way it points.
  Vector wh;
  for (int j = 0; j < 3; ++j)
    wh[j] = abs(m.GetInternal(0, j)) * h.x + abs(m.GetInternal(1, j)) * h.y + abs(m.GetInternal(2, j)) * h.z;
  outMin = wc - wh;
  outMax = wc + wh;
}

void SphereToWorldSpace(Vector4& worldSphere, const Vector4& sphere, const Matrix43& m, float scale) {
  Vector c;
  Mul(c, Vector(sphere.x, sphere.y, sphere.z), m);
  worldSphere.Assign(c.x, c.y, c.z, sphere.w * scale);
}

}  // namespace Math
