// Vectors and row matrices of the game core.
//
// Vectors are rows: a direction d in object space maps to
// d.x * left + d.y * up + d.z * at; an xMat4x3 adds pos for points.
#pragma once

#include "Platform/Types.h"

struct xVec3 {
  float x, y, z;
};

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

// The rotation for the Euler angles in radians: yaw turns about Y, positive
// pitch tips at downward, roll turns about at.
void xMat3x3Euler(xMat3x3* m, float yaw, float pitch, float roll);
// The inverse: (yaw, pitch, roll) into out.x, out.y, out.z; pitch from an
// arc sine in [-pi/2, pi/2], yaw and roll from arc tangents.
void xMat3x3GetEuler(const xMat3x3* m, xVec3* out);
