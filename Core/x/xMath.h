// Scalar math of the game core: angles, quadratics, polynomial pieces and
// piecewise-linear response curves.
//
//   float r1, r2;
//   int n = xMathSolveQuadratic(a, b, c, &r1, &r2);   // roots ordered r1 <= r2
//   float heading = xDangleClamp(goal - current);     // in [-pi, pi)
#pragma once

#include "Platform/Types.h"

constexpr float xPI = 3.1415927f;
constexpr float x2PI = 6.2831855f;
// Degrees to radians, and back.
constexpr float xDEG2RAD = 0.017453292f;
constexpr float xRAD2DEG = 57.295776f;

// fmod(a, 2 pi) moved into [0, 2 pi).
float xAngleClamp(float angle);
// One step of wrapping into [0, 2 pi): 2 pi is added to a negative angle and
// subtracted from an angle at or above 2 pi; other angles are kept.
float xAngleClampFast(float angle);
// fmod(a, 2 pi) moved into [-pi, pi).
float xDangleClamp(float angle);
// One step into [-pi, pi) and into [0, 2 pi).
float xClampAnglePI_PI(float angle);
float xClampAngle0_2PI(float angle);
// lo when v <= lo, else the smaller of v and hi.
float range_limit(float v, float lo, float hi);

// Arc sine and cosine of v clamped to [-1, 1].
float xasin(float v);
float xacos(float v);
float xatan(float v);
float xatan2(float y, float x);
float xlog(float v);
float xsqrt(float v);
void xsqrtfast(float& out, float v);

// The real roots of a x^2 + b x + c, r1 <= r2; returns how many (0 to 2).
// With a = 0 the one root of b x + c (none when b = 0 too).
int xMathSolveQuadratic(float a, float b, float c, float* r1, float* r2);

// One piece of a piecewise polynomial: sum of coef[i] x^i for i up to order,
// valid up to x = end; pieces are chained through next.
struct xFuncPiece {
  float coef[5];
  float end;
  int order;
  xFuncPiece* next;
};

// The value of the piece that holds x (found receives it), or 0 and null
// past the last piece.
float xFuncPiece_Eval(xFuncPiece* list, float x, xFuncPiece** found);
// The derivative of each piece of in, written to the pieces of out in turn.
void xFuncPiece_Derivative(xFuncPiece* out, const xFuncPiece* in);
// out(x) = in(x + dx); end moves by -dx. out may be in.
void xFuncPiece_ShiftPiece(xFuncPiece* out, const xFuncPiece* in, float dx);
// The cubic through (x0, y0) with slope0 and second derivative curvature0
// there, reaching y1 at x1; valid up to x1.
void xFuncPiece_EndPointsAllInitial(xFuncPiece* piece, float x0, float x1, float y0, float y1, float slope0,
                                    float curvature0);

// A piecewise-linear map from one input to _values outputs. Each node is an
// input followed by _values outputs, nodes in increasing input order. The
// last node found is remembered, so slowly moving inputs search little.
struct xResponseCurve {
  u32 _values = 0;
  const float* curve = nullptr;
  u32 _nodes = 0;
  u32 active_node = 0;

  void reset(u32 values, const float* data, u32 nodes);
  // Outputs at x, interpolated between the two nodes around it (extrapolated
  // along the first or last segment outside them).
  void eval_linear(float x, float* out);
};
