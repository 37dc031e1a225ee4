// The matrix library's 3x4 operations.
#include "Platform/MTX/MTX.h"

#include <cmath>
#include <cstring>

namespace {

// Builds and combines 3x4 affine transforms whose missing fourth row is taken as (0, 0, 0, 1).
// Concat, inverse and inverse transpose work out their result in a local matrix and copy it out
// last, so the output may be one of the inputs. The inverse transpose builds on the inverse and
// passes its failure on. The look-at matrix is assembled from the small vector helpers here.
// Nothing is kept between calls.
void CopyMtx(const Mtx src, Mtx dst) { std::memcpy(dst, src, sizeof(Mtx)); }

// Unit vector; the zero vector stays zero.
Vec Normalized(Vec v) {
  f32 lenSq = v.x * v.x + v.y * v.y + v.z * v.z;
  if (lenSq <= 0.0f) return v;
  f32 inv = 1.0f / sqrtf(lenSq);
  return Vec{v.x * inv, v.y * inv, v.z * inv};
}

// Right-handed: x cross y gives z, so swapping the arguments flips the sign.
Vec Cross(const Vec& a, const Vec& b) {
  return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

f32 Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

extern "C" {

void PSMTXIdentity(Mtx m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? 1.0f : 0.0f;
}

void PSMTXRotRad(Mtx m, char axis, f32 rad) {
  // The cases below write just the four entries of their rotation plane, so the rest must already
  // be identity.
  PSMTXIdentity(m);
  const f32 s = std::sin(rad), c = std::cos(rad);
  switch (axis) {
    case 'x':
    case 'X':
      m[1][1] = c, m[1][2] = -s, m[2][1] = s, m[2][2] = c;
      break;
    case 'y':
    case 'Y':
      m[0][0] = c, m[0][2] = s, m[2][0] = -s, m[2][2] = c;
      break;
    case 'z':
    case 'Z':
      m[0][0] = c, m[0][1] = -s, m[1][0] = s, m[1][1] = c;
      break;
    default:
      break;
  }
}

void C_MTXLightFrustum(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 scaleS, f32 scaleT, f32 transS, f32 transT) {
  const f32 rrl = 1.0f / (r - l), rtb = 1.0f / (t - b);
  m[0][0] = 2.0f * n * rrl * scaleS, m[0][1] = 0.0f, m[0][2] = (r + l) * rrl * scaleS - transS, m[0][3] = 0.0f;
  // The offset is subtracted because dividing by -z flips its sign: at z = -n, y = t the quotient
  // comes to scaleT + transT, and at y = b to transT - scaleT.
  m[1][0] = 0.0f, m[1][1] = 2.0f * n * rtb * scaleT, m[1][2] = (t + b) * rtb * scaleT - transT, m[1][3] = 0.0f;
  m[2][0] = 0.0f, m[2][1] = 0.0f, m[2][2] = -1.0f, m[2][3] = 0.0f;
}

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
  Mtx t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      f32 s = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
      // Only the fourth column picks up a's translation, through the implied 1 in b's last row:
      // shifts of 5 in a and 2 in b give 7.
      t[r][c] = (c == 3) ? s + a[r][3] : s;
    }
  }
  CopyMtx(t, ab);
}

u32 PSMTXInverse(const Mtx src, Mtx inv) {
  // These first-row cofactors serve twice, for the determinant and as the first column of the
  // inverse.
  const f32 c00 = src[1][1] * src[2][2] - src[1][2] * src[2][1];
  const f32 c01 = src[1][2] * src[2][0] - src[1][0] * src[2][2];
  const f32 c02 = src[1][0] * src[2][1] - src[1][1] * src[2][0];
  const f32 det = src[0][0] * c00 + src[0][1] * c01 + src[0][2] * c02;
  if (det == 0.0f) return 0;
  const f32 rdet = 1.0f / det;

  Mtx t;
  t[0][0] = c00 * rdet;
  t[1][0] = c01 * rdet;
  t[2][0] = c02 * rdet;
  t[0][1] = (src[0][2] * src[2][1] - src[0][1] * src[2][2]) * rdet;
  t[1][1] = (src[0][0] * src[2][2] - src[0][2] * src[2][0]) * rdet;
  t[2][1] = (src[0][1] * src[2][0] - src[0][0] * src[2][1]) * rdet;
  t[0][2] = (src[0][1] * src[1][2] - src[0][2] * src[1][1]) * rdet;
  t[1][2] = (src[0][2] * src[1][0] - src[0][0] * src[1][2]) * rdet;
  t[2][2] = (src[0][0] * src[1][1] - src[0][1] * src[1][0]) * rdet;
  for (int r = 0; r < 3; ++r)
    t[r][3] = -(t[r][0] * src[0][3] + t[r][1] * src[1][3] + t[r][2] * src[2][3]);
  // The translation is undone after the 3x3 part: scale 2 with shift 6 inverts to scale 0.5 with
  // shift -3.
  CopyMtx(t, inv);
  return 1;
}

u32 PSMTXInvXpose(const Mtx src, Mtx invX) {
  Mtx inv;
  if (!PSMTXInverse(src, inv)) return 0;
  Mtx t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) t[r][c] = inv[c][r];
    t[r][3] = 0.0f;
  }
  CopyMtx(t, invX);
  return 1;
}

void PSMTXQuat(Mtx m, const Qtrn* q) {
  // Dividing by the squared length makes any non-zero q work without a square root: (0, 0, 1, 1)
  // gives s = 1 and a quarter turn about z.
  const f32 s = 2.0f / (q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  const f32 xs = q->x * s, ys = q->y * s, zs = q->z * s;
  const f32 wx = q->w * xs, wy = q->w * ys, wz = q->w * zs;
  const f32 xx = q->x * xs, xy = q->x * ys, xz = q->x * zs;
  const f32 yy = q->y * ys, yz = q->y * zs, zz = q->z * zs;
  m[0][0] = 1.0f - (yy + zz);
  m[0][1] = xy - wz;
  m[0][2] = xz + wy;
  m[0][3] = 0.0f;
  m[1][0] = xy + wz;
  m[1][1] = 1.0f - (xx + zz);
  m[1][2] = yz - wx;
  m[1][3] = 0.0f;
  m[2][0] = xz - wy;
  m[2][1] = yz + wx;
  m[2][2] = 1.0f - (xx + yy);
  m[2][3] = 0.0f;
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
  // The copy keeps y and z intact for the later rows when dst is src.
  const Vec s = *src;
  dst->x = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z + m[0][3];
  dst->y = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z + m[1][3];
  dst->z = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z + m[2][3];
}

void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst) {
  const Vec s = *src;
  dst->x = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z;
  dst->y = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z;
  dst->z = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z;
}

void C_MTXLookAt(Mtx m, const Point3d* camPos, const Vec* camUp, const Point3d* target) {
  // Points from target to camera, since the view looks along -z. camUp need not be perpendicular
  // to it, but must not be parallel, or right has no direction.
  const Vec look = Normalized(Vec{camPos->x - target->x, camPos->y - target->y, camPos->z - target->z});
  const Vec right = Normalized(Cross(*camUp, look));
  // Already unit length, as look and right are perpendicular unit vectors.
  const Vec up = Cross(look, right);
  const Vec* rows[3] = {&right, &up, &look};
  for (int r = 0; r < 3; ++r) {
    m[r][0] = rows[r]->x;
    m[r][1] = rows[r]->y;
    m[r][2] = rows[r]->z;
    // Moves the camera to the origin: from (0, 0, 5) looking at (0, 0, 0), row 2 gets -5 and the
    // target lands at z = -5.
    m[r][3] = -Dot(*camPos, *rows[r]);
  }
}

}  // extern "C"
