// Cubic space curves with arc-length look-up.
//
// A curve parameter u runs from 0 to N: its integer part is the segment, its
// fraction the local t. All of a curve's memory comes from the watermark
// stack and goes with the level that was current when it was made.
//
//   xSpline3* c = xSpline3_Bezier(knots, nullptr, 2, 2, ctrl1, ctrl2);
//   xSpline3_ArcInit(c, 20);
//   xVec3 p;
//   float u = xSpline3_EvalArcApprox(c, distance, 0, &p);   // point at that distance
#pragma once

#include "Core/x/xVec3.h"

// The polynomial of one axis of a segment: a[0] t^3 + a[1] t^2 + a[2] t + a[3].
struct xCoef {
  float a[4];
};

struct xCoef3 {
  xCoef x, y, z;
};

constexpr u16 kSplineBezier = 3;

struct xSpline3 {
  u16 type;          // 3: cubic Bezier, the only kind built
  u16 flags;         // 0
  u32 N;             // segments (knots - 1)
  u32 allocN;        // segment capacity (point capacity - 1)
  xVec3* points;     // N + 1 knots; segment i runs from knot i to knot i + 1
  float* time;       // optional time per knot, or null
  xVec3* p12;        // inner control points: 2i and 2i + 1 for segment i
  xVec3* bctrl;      // null (no built kind uses it)
  float* knot;       // null
  xCoef3* coef;      // null
  u32 arcSample;     // arc-table samples per segment, 0 while there is none
  float* arcLength;  // arcSample x N cumulative lengths, or null
};

// The header and the point (and time) arrays of a curve.
xSpline3* AllocSpline3(const xVec3* points, const float* time, u32 numpoints, u32 numalloc, u32 flags, u32 type);
// A Bezier curve through numpoints knots (at least 2; fewer is refused with a
// report and gives null) whose segment i has the control points p1[i] and
// p2[i]. numalloc below numpoints counts as numpoints.
xSpline3* xSpline3_Bezier(const xVec3* points, const float* time, u32 numpoints, u32 numalloc, const xVec3* p1,
                          const xVec3* p2);
// Rebuilds derived data after knots change: the arc table, when one exists.
void xSpline3_Update(xSpline3* spl);

// The point (deriv 0) or the derivative by the local t (1 to 3) at u; deriv 4
// or more gives the zero vector. A negative u counts as 0, u beyond N as N.
void xSpline3_EvalSeg(const xSpline3* spl, float u, u32 deriv, xVec3* o);
// Builds the arc table with sample entries per segment (0 counts as 1).
void xSpline3_ArcInit(xSpline3* spl, u32 sample);
// The curve length from the start to u.
float xSpline3_ArcSeg(const xSpline3* spl, float u);
// The parameter at arc distance s, with the point or derivative there in o.
// Without an arc table s is taken as the parameter.
float xSpline3_EvalArcApprox(const xSpline3* spl, float s, u32 deriv, xVec3* o);
// The parameter in [0, 1] of the curve point nearest to point (Newton
// iteration from guess, or from the nearest of 21 samples when guess is above
// 5e37); o, when given, receives that curve point.
float xSpline3_ProjectPoint(const xSpline3* spl, const xVec3* point, xVec3* o, float guess);

// Building blocks.
void CoefSeg3(const xSpline3* spl, u32 seg, xCoef3* coef);
// coef = basis x (p0, p1, p2, p3), axis by axis.
void BasisToCoef3(xCoef3* coef, const float basis[4][4], const xVec3* p0, const xVec3* p1, const xVec3* p2,
                  const xVec3* p3);
void EvalCoef3(const xCoef3* coef, float t, u32 deriv, xVec3* out);
// Simpson's rule with 50 intervals, in double precision.
float ArcLength3(const xCoef3* coef, float t0, float t1);
