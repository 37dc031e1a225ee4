// Row matrices, quaternions and bounding volumes of the game core.
//
// Vectors are rows: a direction d in object space maps to
// d.x * left + d.y * up + d.z * at; an xMat4x3 adds pos for points. In a
// product a x b, a applies first.
//
//   xMat4x3 world;
//   xMat3x3Euler(&world, yaw, 0.0f, 0.0f);
//   world.pos = position;
//   xVec3 p;
//   xMat4x3ToWorld(&p, &world, &local);     // local.x * left + ... + pos
#pragma once

#include "Core/x/xVec3.h"

namespace Math {
struct Matrix43;
}

struct xMat3x3 {
  xVec3 left;
  int flags;
  xVec3 up;
  u32 pad1;
  xVec3 at;
  u32 pad2;
};

struct xMat4x3 : xMat3x3 {
  xVec3 pos;
  u32 pad3;
};

static_assert(sizeof(xVec3) == 12 && sizeof(xMat3x3) == 48 && sizeof(xMat4x3) == 64);

struct xQuat {
  xVec3 v;  // vector part
  float s;  // scalar part
};

struct xSphere {
  xVec3 center;
  float r;
};

struct xBox {
  xVec3 upper;
  xVec3 lower;
};

struct xCylinder {
  xVec3 center;
  float r;
  float h;
};

constexpr u32 XRAY3_USE_MIN = 0x400;  // min_t is given
constexpr u32 XRAY3_USE_MAX = 0x800;  // max_t is given

struct xRay3 {
  xVec3 origin;
  xVec3 dir;
  float min_t;
  float max_t;
  u32 flags;
};

// Results of the volume tests; a negative penned, contained or lapped means
// inside.
struct xIsect {
  u32 flags;
  float penned;
  float contained;
  float lapped;
  xVec3 point;
  xVec3 norm;
  float dist;
};

// The engine's column-order transform: twelve floats lx, ux, fx, px, ly, ...
struct xTransform {
  float lx, ux, fx, px;
  float ly, uy, fy, py;
  float lz, uz, fz, pz;
};

// The identity rotation, set by xMath3Init.
extern xMat3x3 g_I3;
extern const xQuat g_IQ;

void xMath3Init();

// --- 3x3 rotations ----------------------------------------------------------------

void xMat3x3Identity(xMat3x3* m);
void xMat3x3Copy(xMat3x3* o, const xMat3x3* m);
void xMat3x3RotX(xMat3x3* m, float a);
void xMat3x3RotY(xMat3x3* m, float a);
void xMat3x3RotZ(xMat3x3* m, float a);
// m = rotation x n: the rotation applies before n.
void xMat3x3LMulRotX(xMat3x3* m, const xMat3x3* n, float a);
void xMat3x3LMulRotY(xMat3x3* m, const xMat3x3* n, float a);
// m = n x rotation about Y.
void xMat3x3RMulRotY(xMat3x3* m, const xMat3x3* n, float a);
// Rotation by angle a about a unit axis.
void xMat3x3Rot(xMat3x3* m, const xVec3* axis, float a);
void xMat3x3RotC(xMat3x3* m, float x, float y, float z, float a);
// The unit axis and angle of a rotation matrix.
void xMat3x3GetRotC(const xMat3x3* m, xVec3* axis, float* angle);

// The rotation for the Euler angles in radians: yaw turns about Y, positive
// pitch tips at downward, roll turns about at.
void xMat3x3Euler(xMat3x3* m, float yaw, float pitch, float roll);
// The inverse: (yaw, pitch, roll) into out.x, out.y, out.z; pitch from an
// arc sine in [-pi/2, pi/2], yaw and roll from arc tangents.
void xMat3x3GetEuler(const xMat3x3* m, xVec3* out);

// A rotation whose at points against dir; returns the length of dir (0 when
// dir has no horizontal part and does not point straight up or down).
float xMat3x3LookVec(xMat3x3* m, const xVec3* dir);
// A rotation whose at points against dir with up towards the hint; dir
// within 0.99999 (absolute cosine) of the hint counts as parallel, lengths
// below 1e-8 as zero. Returns the length of dir.
float xMat3x3LookVec5(xMat3x3* m, const xVec3* dir, const xVec3* upHint);
// A rotation whose at points from pos towards target; returns the distance.
float xMat3x3LookAt(xMat3x3* m, const xVec3* pos, const xVec3* target);

// m = a x b; pads written 0. m may be a or b.
void xMat3x3Mul(xMat3x3* m, const xMat3x3* a, const xMat3x3* b);
// out = v.x * left + v.y * up + v.z * at.
void xMat3x3RMulVec(xVec3* out, const xMat3x3* m, const xVec3* v);
void xMat3x3Transpose(xMat3x3* m, const xMat3x3* a);
// Inverse by cofactors; 1 stands in for 1/determinant when the determinant
// lies within +-1e-15.
void xMat3x3Invert(xMat3x3* m, const xMat3x3* a);
// Rows normalised; the second form also returns the three row lengths.
void xMat3x3Normalize(xMat3x3* m, const xMat3x3* a);
void xMat3x3NormPlusScale(xMat3x3* m, xVec3* scale, const xMat3x3* a);
void xMat3x3GetScale(const xMat3x3* m, xVec3* scale);
// Rows of a times sx, sy and sz.
void xMat3x3MulScaleC(xMat3x3* m, const xMat3x3* a, float sx, float sy, float sz);

// --- 4x3 transforms ---------------------------------------------------------------

void xMat4x3Identity(xMat4x3* m);
void xMat4x3Copy(xMat4x3* o, const xMat4x3* m);
// a followed by b. m may be a or b.
void xMat4x3Mul(xMat4x3* m, const xMat4x3* a, const xMat4x3* b);
// A point to world space, and back: exact for orthogonal rows of any length.
void xMat4x3ToWorld(xVec3* out, const xMat4x3* m, const xVec3* p);
void xMat4x3ToLocal(xVec3* out, const xMat4x3* m, const xVec3* p);
// Inverse of a transform with mutually orthogonal rows (scale allowed).
void xMat4x3OrthoInv(xMat4x3* o, const xMat4x3* m);
// left = |up x at|, up = |at x left|, at = |left x up| in turn; pos copied.
void xMat4x3Orthonormalize(xMat4x3* m, const xMat4x3* a);
// pos moved by d along left, or along up.
void xMat4x3MoveLocalRight(xMat4x3* m, float d);
void xMat4x3MoveLocalUp(xMat4x3* m, float d);
void xMat4x3FromTransform(xMat4x3* m, const xTransform* t);
// The engine matrix holds left, up, at and pos as its four basis vectors.
void xMat4x3ToVQMatrix(Math::Matrix43* out, const xMat4x3* m);
void xMat4x3FromVQMatrix(xMat4x3* m, const Math::Matrix43* in);

// --- Quaternions ------------------------------------------------------------------

void xQuatInit(xQuat* q, float x, float y, float z, float s);
void xQuatCopy(xQuat* o, const xQuat* q);
void xQuatSMul(xQuat* o, const xQuat* q, float s);
float xQuatLength2(const xQuat* q);
// Squared length exactly 1: copied; 0: the identity; else divided by the length.
void xQuatNormalize(xQuat* o, const xQuat* q);
// The conjugate divided by the length.
void xQuatInv(xQuat* o, const xQuat* q);
// The Hamilton product a x b, normalised.
void xQuatMul(xQuat* o, const xQuat* a, const xQuat* b);
// conjugate(a) x b, negated when its scalar part is negative.
void xQuatDiff(xQuat* o, const xQuat* a, const xQuat* b);
void xQuatFromAxisAngle(xQuat* q, const xVec3* axis, float a);
// angle = 2 acos(s); the axis is v normalised, or +X when |v|^2 < 1e-10.
void xQuatToAxisAngle(const xQuat* q, xVec3* axis, float* angle);
void xQuatFromMat(xQuat* q, const xMat3x3* m);
void xQuatToMat(const xQuat* q, xMat3x3* m);
void xQuatSlerp(xQuat* o, const xQuat* a, const xQuat* b, float t);
