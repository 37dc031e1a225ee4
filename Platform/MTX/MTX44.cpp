// The matrix library's projections.
#include "Platform/MTX/MTX.h"

#include <cmath>

namespace {

void Clear(Mtx44 m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = 0.0f;
}

// The depth row shared by the two perspective forms: -n maps to -1 after the
// divide by w = -z, -f maps to 0.
void PerspectiveDepth(Mtx44 m, f32 n, f32 f) {
  const f32 rnf = 1.0f / (f - n);
  m[2][2] = -n * rnf;
  m[2][3] = -(f * n) * rnf;
  m[3][2] = -1.0f;
}

}  // namespace

extern "C" {

void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  Clear(m);
  const f32 rrl = 1.0f / (r - l);
  const f32 rtb = 1.0f / (t - b);
  m[0][0] = 2.0f * n * rrl;
  m[0][2] = (r + l) * rrl;
  m[1][1] = 2.0f * n * rtb;
  m[1][2] = (t + b) * rtb;
  PerspectiveDepth(m, n, f);
}

void C_MTXPerspective(Mtx44 m, f32 fovY, f32 aspect, f32 n, f32 f) {
  Clear(m);
  const f32 halfAngle = fovY * 0.5f * (3.14159265358979323846f / 180.0f);
  const f32 cot = 1.0f / tanf(halfAngle);
  m[0][0] = cot / aspect;
  m[1][1] = cot;
  PerspectiveDepth(m, n, f);
}

void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  Clear(m);
  const f32 rrl = 1.0f / (r - l);
  const f32 rtb = 1.0f / (t - b);
  const f32 rnf = 1.0f / (f - n);
  m[0][0] = 2.0f * rrl;
  m[0][3] = -(r + l) * rrl;
  m[1][1] = 2.0f * rtb;
  m[1][3] = -(t + b) * rtb;
  m[2][2] = -rnf;
  m[2][3] = -f * rnf;
  m[3][3] = 1.0f;
}

}  // extern "C"
