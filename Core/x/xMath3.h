// The game core's 3-D vector and matrices.
//
// xMat4x3 is a rotation (rows left, up, at, each followed by a 32-bit word)
// and a position row; the engine's Math::Matrix43 reads left, up, at and pos
// as its rows 0 to 3.
#pragma once

#include "Platform/Types.h"

struct xVec3 {
  float x, y, z;
};

struct xMat3x3 {
  xVec3 left;
  u32 flags;
  xVec3 up;
  u32 pad1;
  xVec3 at;
  u32 pad2;
};

struct xMat4x3 : xMat3x3 {
  xVec3 pos;
  u32 pad3;
};

static_assert(sizeof(xVec3) == 12);
static_assert(sizeof(xMat3x3) == 48 && offsetof(xMat3x3, up) == 16 && offsetof(xMat3x3, at) == 32);
static_assert(sizeof(xMat4x3) == 64);
