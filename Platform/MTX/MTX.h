// The console's matrix library: 3x4 transforms, 4x4 projections.
//
// Matrices are row-major and act on column vectors: a point p becomes
// m * (p, 1), the translation sits in the fourth column, and in a product
// a * b the matrix b applies first. The arithmetic is single precision and
// every function accepts an output that is also one of its inputs.
//
//   Mtx view, world, modelView;
//   C_MTXLookAt(view, &eye, &up, &target);
//   PSMTXConcat(view, world, modelView);      // world first, then view
//   PSMTXMultVec(modelView, &p, &p);
#pragma once

#include "Platform/Types.h"

typedef f32 Mtx[3][4];
typedef f32 (*MtxPtr)[4];
typedef f32 Mtx44[4][4];
typedef f32 (*Mtx44Ptr)[4];

typedef struct {
  f32 x, y, z;
} Vec, *VecPtr, Point3d, *Point3dPtr;

// The library's quaternion (x, y, z vector part, w scalar part).
typedef struct {
  f32 x, y, z, w;
} Qtrn, *QtrnPtr;

extern "C" {

void PSMTXIdentity(Mtx m);
// ab = a * b.
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);
// inv = the inverse of src. Answers 0 and leaves inv alone when src is
// singular (determinant 0), 1 otherwise.
u32 PSMTXInverse(const Mtx src, Mtx inv);
// invX = the transpose of the inverse of src's 3x3 part, translation zero
// (the matrix for normals); 0 and invX untouched when src is singular.
u32 PSMTXInvXpose(const Mtx src, Mtx invX);
// The rotation of q (normalised here), translation zero.
void PSMTXQuat(Mtx m, const Qtrn* q);
// dst = m * (src, 1).
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);
// dst = the 3x3 part of m times src (scale and rotation only).
void PSMTXMultVecSR(const Mtx m, const Vec* src, Vec* dst);

// A rotation by rad radians about the axis 'x', 'y' or 'z' (either case),
// translation zero; any other axis gives the identity.
void PSMTXRotRad(Mtx m, char axis, f32 rad);

// Texture projection of a frustum (the light's view): with texture
// coordinates s = row0 . p / row2 . p and t likewise, a point inside the
// frustum maps into [transS - scaleS, transS + scaleS] and the same for t;
// row 2 is (0, 0, -1, 0), so points in front of the eye (negative z) divide
// by their distance.
void C_MTXLightFrustum(Mtx m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 scaleS, f32 scaleT, f32 transS, f32 transT);

// View matrix of a camera at camPos looking at target with camUp upwards:
// the camera looks along -z, x is its right and y its up.
void C_MTXLookAt(Mtx m, const Point3d* camPos, const Vec* camUp, const Point3d* target);

// Projections onto the pipe's clip space: x and y in [-1, 1], z from -1 at
// the near plane to 0 at the far plane.
void C_MTXFrustum(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
// fovY is the vertical field of view in degrees; aspect is width / height.
void C_MTXPerspective(Mtx44 m, f32 fovY, f32 aspect, f32 n, f32 f);
void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);

}  // extern "C"

#define MTXIdentity PSMTXIdentity
#define MTXConcat PSMTXConcat
#define MTXInverse PSMTXInverse
#define MTXQuat PSMTXQuat
#define MTXMultVec PSMTXMultVec
#define MTXMultVecSR PSMTXMultVecSR
#define MTXLookAt C_MTXLookAt
#define MTXRotRad PSMTXRotRad
#define MTXRotDeg(m, axis, deg) PSMTXRotRad(m, axis, (deg) * 0.017453292f)
#define MTXLightFrustum C_MTXLightFrustum
#define MTXFrustum C_MTXFrustum
#define MTXPerspective C_MTXPerspective
#define MTXOrtho C_MTXOrtho
