/*
 * Builds, combines, inverts and converts rotations, 4x3 transforms and quaternions. Vectors are
 * rows: left, up and at are the images of the x, y and z axes, a point maps to x * left + y * up +
 * z * at + pos, and a matrix product applies its left factor first. Quaternion products run the
 * other way and apply the right factor first. Results are mostly worked out in locals before they
 * are stored, so that an output may be one of the inputs.
 */
#include "Core/x/xMath3.h"

#include "Core/x/xMath.h"
#include "Engine/Math/Matrix.h"

#include <cmath>

// Becomes the identity in xMath3Init, which has to run before anything reads it.
xMat3x3 g_I3;
const xQuat g_IQ = {{0.0f, 0.0f, 0.0f}, 1.0f};

namespace {

constexpr float kHalfPi = 1.5707964f;

// The rows come by reference and are stored one by one, so callers pass locals or temporaries;
// rows of m itself in another order would be overwritten before they are read.
void SetRows(xMat3x3* m, const xVec3& left, const xVec3& up, const xVec3& at) {
  m->left = left;
  m->flags = 0;
  m->up = up;
  m->pad1 = 0;
  m->at = at;
  m->pad2 = 0;
}

// Row r of m as an array: 0 left, 1 up, 2 at.
inline const float* Row(const xMat3x3* m, int r) {
  // Indexing the result relies on x, y and z lying next to each other in xVec3.
  return r == 0 ? &m->left.x : (r == 1 ? &m->up.x : &m->at.x);
}

}  // namespace

void xMath3Init() { xMat3x3Identity(&g_I3); }

// --- 3x3 rotations ----------------------------------------------------------------

void xMat3x3Identity(xMat3x3* m) { SetRows(m, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}); }

// Copies the flags and padding words as they are, where SetRows clears them.
void xMat3x3Copy(xMat3x3* o, const xMat3x3* m) { *o = *m; }

void xMat3x3RotX(xMat3x3* m, float a) {
  const float s = std::sin(a), c = std::cos(a);
  SetRows(m, {1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c});
}

// A positive angle turns at towards +x: a quarter turn gives at = (1, 0, 0) and left = (0, 0, -1).
void xMat3x3RotY(xMat3x3* m, float a) {
  const float s = std::sin(a), c = std::cos(a);
  SetRows(m, {c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c});
}

void xMat3x3RotZ(xMat3x3* m, float a) {
  const float s = std::sin(a), c = std::cos(a);
  SetRows(m, {c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f});
}

// The rotation goes on the left and so acts before n, about n's own x axis.
void xMat3x3LMulRotX(xMat3x3* m, const xMat3x3* n, float a) {
  xMat3x3 r;
  xMat3x3RotX(&r, a);
  xMat3x3Mul(m, &r, n);
}

void xMat3x3LMulRotY(xMat3x3* m, const xMat3x3* n, float a) {
  xMat3x3 r;
  xMat3x3RotY(&r, a);
  xMat3x3Mul(m, &r, n);
}

// The rotation goes on the right and so acts after n, about the y axis of the space n maps into.
void xMat3x3RMulRotY(xMat3x3* m, const xMat3x3* n, float a) {
  xMat3x3 r;
  xMat3x3RotY(&r, a);
  xMat3x3Mul(m, n, &r);
}

void xMat3x3Rot(xMat3x3* m, const xVec3* axis, float a) { xMat3x3RotC(m, axis->x, axis->y, axis->z, a); }

// The axis must have unit length, as it is not normalised here. For (0, 0, 1) the rows reduce to
// those of xMat3x3RotZ.
void xMat3x3RotC(xMat3x3* m, float x, float y, float z, float a) {
  // Each row is its axis turned about (x, y, z) by Rodrigues' formula.
  const float s = std::sin(a), c = std::cos(a), t = 1.0f - c;
  SetRows(m, {c + x * x * t, x * y * t + z * s, x * z * t - y * s},
          {x * y * t - z * s, c + y * y * t, y * z * t + x * s},
          {x * z * t + y * s, y * z * t - x * s, c + z * z * t});
}

void xMat3x3GetRotC(const xMat3x3* m, xVec3* axis, float* angle) {
  xQuat q;
  xQuatFromMat(&q, m);
  xQuatToAxisAngle(&q, axis, angle);
}

// Equals RotZ(roll) * RotX(pitch) * RotY(yaw): roll acts first and yaw last. xMat3x3GetEuler
// depends on this order.
void xMat3x3Euler(xMat3x3* m, float yaw, float pitch, float roll) {
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  SetRows(m, {cy * cr + sy * sp * sr, cp * sr, -sy * cr + cy * sp * sr},
          {-cy * sr + sy * sp * cr, cp * cr, sy * sr + cy * sp * cr}, {sy * cp, -sp, cy * cp});
}

void xMat3x3GetEuler(const xMat3x3* m, xVec3* out) {
  const float pitch = -xasin(m->at.y);
  float yaw, roll;
  // Short of a quarter turn cos(pitch) is positive, so it cancels from both arguments of each
  // atan2.
  if (pitch > -kHalfPi && pitch < kHalfPi) {
    yaw = std::atan2(m->at.x, m->at.z);
    roll = std::atan2(m->left.y, m->up.y);
  } else if (pitch <= -kHalfPi) {
    // At a quarter turn of pitch, yaw and roll turn about the same line and only their combination
    // can be recovered. It all goes to yaw: yaw + roll here, yaw - roll in the last branch.
    yaw = std::atan2(-m->up.x, m->left.x);
    roll = 0.0f;
  } else {
    yaw = -std::atan2(-m->up.x, m->left.x);
    roll = 0.0f;
  }
  *out = {yaw, pitch, roll};
}

float xMat3x3LookVec(xMat3x3* m, const xVec3* dir) {
  xVec3 at;
  const float len = xVec3Normalize(&at, dir);
  // The at row points against dir, so a dir of (0, 0, -2) gives the identity and returns 2.
  at = -at;
  // For a vertical at, the left vector built below would vanish, so fixed bases stand in for both
  // vertical cases.
  if (std::fabs(at.y + 1.0f) <= 1e-5f) {
    SetRows(m, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f});
  } else if (std::fabs(at.y - 1.0f) <= 1e-5f) {
    SetRows(m, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f});
  } else if (std::fabs(dir->x) <= 1e-5f && std::fabs(dir->z) <= 1e-5f) {
    xMat3x3Identity(m);
    return 0.0f;
  } else {
    // This is the y axis crossed with at, which keeps left horizontal and the result free of roll.
    xVec3 left = {at.z, 0.0f, -at.x};
    xVec3Normalize(&left, &left);
    const xVec3 up = at.cross(left);
    left = up.cross(at);
    SetRows(m, left, up, at);
  }
  return len;
}

float xMat3x3LookVec5(xMat3x3* m, const xVec3* dir, const xVec3* upHint) {
  const float len = dir->length();
  if (len < 1e-8f) {
    xMat3x3Identity(m);
    return 0.0f;
  }
  const xVec3 at = -*dir / len;
  xVec3 hint = *upHint;
  // A hint that is zero or almost parallel to at cannot define left through the cross product, so
  // the y axis takes over as the hint.
  if (hint.NormalizeSafe() == 0.0f || std::fabs(at.dot(hint)) >= 0.99999f) return xMat3x3LookVec(m, dir);
  xVec3 left = hint.cross(at);
  left.normalize();
  const xVec3 up = at.cross(left);
  SetRows(m, left, up, at);
  return len;
}

float xMat3x3LookAt(xMat3x3* m, const xVec3* pos, const xVec3* target) {
  // LookVec negates its direction, so at ends up pointing from pos to target; the returned length
  // is their distance.
  const xVec3 dir = *pos - *target;
  return xMat3x3LookVec(m, &dir);
}

void xMat3x3Mul(xMat3x3* m, const xMat3x3* a, const xMat3x3* b) {
  // Each row of a is sent through b. Local rows allow m to be a or b.
  xVec3 rows[3];
  xMat3x3RMulVec(&rows[0], b, &a->left);
  xMat3x3RMulVec(&rows[1], b, &a->up);
  xMat3x3RMulVec(&rows[2], b, &a->at);
  SetRows(m, rows[0], rows[1], rows[2]);
}

void xMat3x3RMulVec(xVec3* out, const xMat3x3* m, const xVec3* v) {
  const xVec3 in = *v;
  *out = m->left * in.x + m->up * in.y + m->at * in.z;
}

void xMat3x3Transpose(xMat3x3* m, const xMat3x3* a) {
  const xMat3x3 t = *a;
  SetRows(m, {t.left.x, t.up.x, t.at.x}, {t.left.y, t.up.y, t.at.y}, {t.left.z, t.up.z, t.at.z});
}

void xMat3x3Invert(xMat3x3* m, const xMat3x3* a) {
  // The inverse's columns are the cross products of a's rows over the determinant.
  const xMat3x3 t = *a;
  const xVec3 c0 = t.up.cross(t.at), c1 = t.at.cross(t.left), c2 = t.left.cross(t.up);
  const float det = t.left.dot(c0);
  // With a determinant this close to zero the cofactors are left undivided, which avoids
  // infinities.
  const float inv = std::fabs(det) <= 1e-15f ? 1.0f : 1.0f / det;
  SetRows(m, {c0.x * inv, c1.x * inv, c2.x * inv}, {c0.y * inv, c1.y * inv, c2.y * inv},
          {c0.z * inv, c1.z * inv, c2.z * inv});
}

void xMat3x3NormPlusScale(xMat3x3* m, xVec3* scale, const xMat3x3* a) {
  xVec3 rows[3];
  // xVec3Normalize returns the length it divided by, which is that row's scale.
  const float sx = xVec3Normalize(&rows[0], &a->left);
  const float sy = xVec3Normalize(&rows[1], &a->up);
  const float sz = xVec3Normalize(&rows[2], &a->at);
  SetRows(m, rows[0], rows[1], rows[2]);
  *scale = {sx, sy, sz};
}

void xMat3x3Normalize(xMat3x3* m, const xMat3x3* a) {
  xVec3 scale;
  xMat3x3NormPlusScale(m, &scale, a);
}

void xMat3x3GetScale(const xMat3x3* m, xVec3* scale) { *scale = {m->left.length(), m->up.length(), m->at.length()}; }

// Scales whole rows, so the scale acts along the local axes before the rotation.
void xMat3x3MulScaleC(xMat3x3* m, const xMat3x3* a, float sx, float sy, float sz) {
  SetRows(m, a->left * sx, a->up * sy, a->at * sz);
}

// --- 4x3 transforms ---------------------------------------------------------------

void xMat4x3Identity(xMat4x3* m) {
  xMat3x3Identity(m);
  m->pos = xVec3::m_Null;
  m->pad3 = 0;
}

void xMat4x3Copy(xMat4x3* o, const xMat4x3* m) { *o = *m; }

void xMat4x3Mul(xMat4x3* m, const xMat4x3* a, const xMat4x3* b) {
  xVec3 pos;
  // Must come before the 3x3 product, which overwrites the rows of b when m is b.
  xMat4x3ToWorld(&pos, b, &a->pos);
  xMat3x3Mul(m, a, b);
  m->pos = pos;
  m->pad3 = 0;
}

void xMat4x3ToWorld(xVec3* out, const xMat4x3* m, const xVec3* p) {
  xVec3 r;
  xMat3x3RMulVec(&r, m, p);
  *out = r + m->pos;
}

void xMat4x3ToLocal(xVec3* out, const xMat4x3* m, const xVec3* p) {
  // Dividing by the squared row length undoes scale as well, given perpendicular rows: with left =
  // (2, 0, 0), an offset of (6, 0, 0) gives 12 / 4 = 3.
  const xVec3 d = *p - m->pos;
  *out = {m->left.dot(d) / m->left.length2(), m->up.dot(d) / m->up.length2(), m->at.dot(d) / m->at.length2()};
}

void xMat4x3OrthoInv(xMat4x3* o, const xMat4x3* m) {
  Math::Matrix43 e(*m), inv;
  Math::Invert(inv, e, Math::HintOrthogonal);
  xMat4x3FromVQMatrix(o, &inv);
}

void xMat4x3Orthonormalize(xMat4x3* m, const xMat4x3* a) {
  const xMat4x3 t = *a;
  // The at row keeps its direction, while up is bent to be perpendicular to it. The two must not
  // be parallel, or left has no direction.
  xVec3 left = t.up.cross(t.at), up, at;
  xVec3Normalize(&left, &left);
  up = t.at.cross(left);
  xVec3Normalize(&up, &up);
  at = left.cross(up);
  xVec3Normalize(&at, &at);
  SetRows(m, left, up, at);
  m->pos = t.pos;
  m->pad3 = 0;
}

void xMat4x3MoveLocalRight(xMat4x3* m, float d) { m->pos.AddScale(m->left, d); }

void xMat4x3MoveLocalUp(xMat4x3* m, float d) { m->pos.AddScale(m->up, d); }

void xMat4x3FromTransform(xMat4x3* m, const xTransform* t) {
  SetRows(m, {t->lx, t->ly, t->lz}, {t->ux, t->uy, t->uz}, {t->fx, t->fy, t->fz});
  m->pos = {t->px, t->py, t->pz};
  m->pad3 = 0;
}

void xMat4x3ToVQMatrix(Math::Matrix43* out, const xMat4x3* m) { *out = Math::Matrix43(*m); }

void xMat4x3FromVQMatrix(xMat4x3* m, const Math::Matrix43* in) {
  const Math::Vector r0 = in->GetRow(0), r1 = in->GetRow(1), r2 = in->GetRow(2), p = in->GetRow(3);
  SetRows(m, {r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z});
  m->pos = {p.x, p.y, p.z};
  m->pad3 = 0;
}

// --- Quaternions ------------------------------------------------------------------

void xQuatInit(xQuat* q, float x, float y, float z, float s) { *q = {{x, y, z}, s}; }

void xQuatCopy(xQuat* o, const xQuat* q) { *o = *q; }

void xQuatSMul(xQuat* o, const xQuat* q, float s) { *o = {q->v * s, q->s * s}; }

float xQuatLength2(const xQuat* q) { return q->v.length2() + q->s * q->s; }

void xQuatNormalize(xQuat* o, const xQuat* q) {
  const float l2 = xQuatLength2(q);
  // A unit quaternion skips the square root, and a zero one becomes the identity instead of
  // dividing by zero.
  if (l2 == 1.0f) *o = *q;
  else if (l2 == 0.0f) *o = g_IQ;
  else xQuatSMul(o, q, 1.0f / std::sqrt(l2));
}

void xQuatInv(xQuat* o, const xQuat* q) {
  // Divides by the length, not its square, so any nonzero q gives the unit quaternion of the
  // opposite rotation.
  const float inv = 1.0f / std::sqrt(xQuatLength2(q));
  *o = {q->v * -inv, q->s * inv};
}

namespace {
// As a rotation this applies b first, then a, so it matches xMat3x3Mul with b's matrix on the
// left.
xQuat Hamilton(const xQuat& a, const xQuat& b) {
  return {a.v * b.s + b.v * a.s + a.v.cross(b.v), a.s * b.s - a.v.dot(b.v)};
}
}  // namespace

void xQuatMul(xQuat* o, const xQuat* a, const xQuat* b) {
  // Normalising after each product keeps rounding errors from building up over long chains.
  const xQuat p = Hamilton(*a, *b);
  xQuatNormalize(o, &p);
}

void xQuatDiff(xQuat* o, const xQuat* a, const xQuat* b) {
  // For a unit a, the conjugate is its inverse, so a times the result gives b, up to sign.
  const xQuat conj = {-a->v, a->s};
  xQuat d = Hamilton(conj, *b);
  // q and -q are the same rotation; a scalar part of at least 0 picks the turn of at most pi. An s
  // of -0.5 means 240 degrees, and 0.5 the 120 degrees the other way.
  if (d.s < 0.0f) d = {-d.v, -d.s};
  *o = d;
}

void xQuatFromAxisAngle(xQuat* q, const xVec3* axis, float a) {
  if (a == 0.0f) {
    *q = g_IQ;
    return;
  }
  *q = {*axis * std::sin(0.5f * a), std::cos(0.5f * a)};
}

void xQuatToAxisAngle(const xQuat* q, xVec3* axis, float* angle) {
  *angle = 2.0f * xacos(q->s);
  // Without a usable vector part there is hardly any rotation and no axis to recover, so a fixed
  // one is returned.
  const float l2 = q->v.length2();
  if (l2 < 1e-10f) *axis = g_X3;
  else *axis = q->v / std::sqrt(l2);
}

void xQuatFromMat(xQuat* q, const xMat3x3* m) {
  auto e = [m](int r, int c) { return Row(m, r)[c]; };
  const float trace = e(0, 0) + e(1, 1) + e(2, 2);
  // For a rotation the trace is 4 s^2 - 1, so r is twice s. The identity has trace 3, r = 2 and s
  // = 1.
  if (trace > 0.0f) {
    const float r = std::sqrt(trace + 1.0f);
    const float f = 0.5f / r;
    *q = {{(e(1, 2) - e(2, 1)) * f, (e(2, 0) - e(0, 2)) * f, (e(0, 1) - e(1, 0)) * f}, 0.5f * r};
    return;
  }
  // With s small, dividing by it would magnify errors, so the largest vector component is solved
  // first. A half turn about x has diagonal 1, -1, -1, giving i = 0, r = 2 and v[0] = 1.
  int i = 0;
  if (e(1, 1) > e(i, i)) i = 1;
  if (e(2, 2) > e(i, i)) i = 2;
  // Taking j and k in cyclic order after i keeps the sign of the scalar part right for each choice
  // of i.
  const int j = (i + 1) % 3, k = (j + 1) % 3;
  const float r = std::sqrt(1.0f + e(i, i) - e(j, j) - e(k, k));
  if (std::fabs(r) < 1e-5f) {
    *q = g_IQ;
    return;
  }
  const float f = 0.5f / r;
  float v[3];
  v[i] = 0.5f * r;
  v[j] = f * (e(i, j) + e(j, i));
  v[k] = f * (e(i, k) + e(k, i));
  *q = {{v[0], v[1], v[2]}, f * (e(j, k) - e(k, j))};
  if (q->s < 0.0f) *q = {-q->v, -q->s};
}

// Expects a unit quaternion; any other length distorts the rows.
void xQuatToMat(const xQuat* q, xMat3x3* m) {
  const float x = q->v.x, y = q->v.y, z = q->v.z, s = q->s;
  SetRows(m, {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * s), 2.0f * (x * z - y * s)},
          {2.0f * (x * y - z * s), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * s)},
          {2.0f * (x * z + y * s), 2.0f * (y * z - x * s), 1.0f - 2.0f * (x * x + y * y)});
}

void xQuatSlerp(xQuat* o, const xQuat* a, const xQuat* b, float t) {
  xQuat bb = *b;
  float cosine = a->v.dot(b->v) + a->s * b->s;
  // Negating one end keeps its rotation but makes the blend take the shorter arc.
  if (cosine < 0.0f) {
    bb = {-bb.v, -bb.s};
    cosine = -cosine;
  }
  float w0, w1;
  // Near-equal inputs would divide by a sine close to 0. Plain linear weights are close enough
  // here, and the normalise at the end restores the length.
  if (cosine >= 0.999f) {
    w0 = 1.0f - t;
    w1 = t;
  } else {
    const float theta = std::acos(cosine);
    const float sinTheta = std::sin(theta);
    // Halfway along an arc of 60 degrees both weights are sin 30 / sin 60, about 0.577.
    w0 = std::sin((1.0f - t) * theta) / sinTheta;
    w1 = std::sin(t * theta) / sinTheta;
  }
  const xQuat r = {a->v * w0 + bb.v * w1, a->s * w0 + bb.s * w1};
  xQuatNormalize(o, &r);
}
