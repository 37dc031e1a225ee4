/*
 * Provides angle wrapping, clamped inverse trigonometry, quadratic roots, chained polynomial
 * pieces and curves read from a table. Angles are wrapped either through fmod, for inputs many
 * turns away, or by a single step, for inputs known to be within one turn of the range. Functions
 * that write polynomial pieces leave next alone, so the caller builds and owns the chains. A
 * response curve reads the caller's table in place and moves a cursor as it evaluates, so
 * evaluation changes the object.
 */
#include "Core/x/xMath.h"

#include <cmath>
#include <cstring>

namespace {

// fmod in double precision, rounded to single.
float FMod2Pi(float a) { return static_cast<float>(std::fmod(static_cast<double>(a), static_cast<double>(x2PI))); }

// Rounding can push a computed sine or cosine just past 1, where asin and acos would return NaN. A
// NaN input fails both tests and passes through.
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// The order of a piece, kept within its five coefficients.
int Order(const xFuncPiece* p) { return p->order < 0 ? 0 : (p->order > 4 ? 4 : p->order); }

}  // namespace

float xAngleClamp(float angle) {
  // fmod keeps the sign of its input: -7 gives about -0.717, and adding 2 pi gives 5.566.
  float a = FMod2Pi(angle);
  if (a < 0.0f) a += x2PI;
  if (a >= x2PI) a -= x2PI;  // a tiny negative remainder rounds up to 2 pi
  return a;
}

// Fits angles from -2 pi up to 4 pi; 13 would come back as 6.717, still out of range.
float xAngleClampFast(float angle) {
  if (angle < 0.0f) return angle + x2PI;
  if (angle >= x2PI) return angle - x2PI;
  return angle;
}

float xDangleClamp(float angle) {
  // Turns a difference of headings into the short way round: 3 - (-3) = 6 becomes about -0.283.
  float a = FMod2Pi(angle);
  if (a >= xPI) a -= x2PI;
  else if (a < -xPI) a += x2PI;
  return a;
}

float xClampAnglePI_PI(float angle) {
  if (angle < -xPI) return angle + x2PI;
  if (angle >= xPI) return angle - x2PI;
  return angle;
}

float xClampAngle0_2PI(float angle) { return xAngleClampFast(angle); }

float range_limit(float v, float lo, float hi) {
  if (v <= lo) return lo;
  return v < hi ? v : hi;
}

float xasin(float v) { return std::asin(Clamp1(v)); }
float xacos(float v) { return std::acos(Clamp1(v)); }
float xatan(float v) { return std::atan(v); }
float xatan2(float y, float x) { return std::atan2(y, x); }
float xlog(float v) { return std::log(v); }
float xsqrt(float v) { return std::sqrt(v); }
void xsqrtfast(float& out, float v) { out = std::sqrt(v); }

// Outputs without a root are not written, so callers must check the count before reading r1 or r2.
int xMathSolveQuadratic(float a, float b, float c, float* r1, float* r2) {
  if (a == 0.0f) {
    if (b == 0.0f) return 0;
    *r1 = -c / b;
    return 1;
  }
  const float d = b * b - 4.0f * a * c;
  if (d < 0.0f) return 0;
  const float mid = -b / (2.0f * a);
  if (d == 0.0f) {
    *r1 = mid;
    return 1;
  }
  // Carries the sign of a. For -x^2 + 3x - 2, mid is 1.5 and half is -0.5, giving 2 and 1 before
  // the swap.
  const float half = std::sqrt(d) / (2.0f * a);
  *r1 = mid - half;
  *r2 = mid + half;
  if (*r1 > *r2) {  // a negative a turns the pair round
    const float t = *r1;
    *r1 = *r2;
    *r2 = t;
  }
  return 2;
}

// --- Polynomial pieces --------------------------------------------------------

float xFuncPiece_Eval(xFuncPiece* list, float x, xFuncPiece** found) {
  // Takes the first piece whose end is not passed, so ends must increase along the chain; the
  // tolerance keeps an x rounded just past an end on its piece.
  xFuncPiece* p = list;
  while (p && x - 1e-5f > p->end) p = p->next;
  if (found) *found = p;
  if (!p) return 0.0f;
  // Horner's scheme from the highest coefficient down: 2 + 3x + x^2 at x = 2 runs 1, 5, 12.
  float y = p->coef[Order(p)];
  for (int i = Order(p) - 1; i >= 0; --i) y = y * x + p->coef[i];
  return y;
}

void xFuncPiece_Derivative(xFuncPiece* out, const xFuncPiece* in) {
  for (; out && in; out = out->next, in = in->next) {
    // Working on a copy lets out be in. 5 + 3x + 2x^2 becomes 3 + 4x; the old coef[2] remains, but
    // order 1 keeps it out of use.
    xFuncPiece d = *in;
    const int order = Order(in);
    if (order == 0) {
      d.coef[0] = 0.0f;
      d.order = 0;
    } else {
      for (int i = 0; i < order; ++i) d.coef[i] = static_cast<float>(i + 1) * in->coef[i + 1];
      d.order = order - 1;
    }
    out->order = d.order;
    out->end = in->end;
    std::memcpy(out->coef, d.coef, sizeof(d.coef));
  }
}

void xFuncPiece_ShiftPiece(xFuncPiece* out, const xFuncPiece* in, float dx) {
  // sum c_i (x + dx)^i = sum_k x^k sum_{i >= k} c_i C(i, k) dx^(i - k).
  static const float kBinom[5][5] = {
      {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
  float powers[5] = {1.0f, dx, dx * dx, dx * dx * dx, dx * dx * dx * dx};
  // Summed apart from in, which may be the same piece as out. For x^2 and dx = 1 the sums are 1,
  // 2, 1.
  float coef[5] = {};
  const int order = Order(in);
  for (int k = 0; k <= order; ++k)
    for (int i = k; i <= order; ++i) coef[k] += in->coef[i] * kBinom[i][k] * powers[i - k];
  std::memcpy(out->coef, coef, sizeof(coef));
  out->order = order;
  out->end = in->end - dx;
}

void xFuncPiece_EndPointsAllInitial(xFuncPiece* piece, float x0, float x1, float y0, float y1, float slope0,
                                    float curvature0) {
  // Built around x0, then shifted so that it takes x itself.
  const float d = x1 - x0;
  // The second derivative of c2 x^2 is 2 c2, hence the half.
  const float c2 = 0.5f * curvature0;
  piece->coef[0] = y0;
  piece->coef[1] = slope0;
  piece->coef[2] = c2;
  // Solves for the cubic term that makes up what the lower terms miss of y1 at d; a zero-length
  // piece gets none.
  piece->coef[3] = d != 0.0f ? (y1 - y0 - slope0 * d - c2 * d * d) / (d * d * d) : 0.0f;
  piece->coef[4] = 0.0f;
  piece->order = 3;
  piece->end = d;
  // Also moves end from d to d + x0, which is x1.
  xFuncPiece_ShiftPiece(piece, piece, -x0);
}

// --- Response curves ------------------------------------------------------------

void xResponseCurve::reset(u32 values, const float* data, u32 nodes) {
  // The table is not copied, so it must stay alive and hold values + 1 floats for each node.
  _values = values;
  curve = data;
  _nodes = nodes;
  active_node = 0;
}

void xResponseCurve::eval_linear(float x, float* out) {
  if (_nodes == 0 || !curve) return;
  const u32 stride = _values + 1;
  auto node = [&](u32 i) { return curve + i * stride; };
  if (_nodes == 1) {
    std::memcpy(out, node(0) + 1, _values * sizeof(float));
    return;
  }
  // The cursor marks the left node of a segment, so it stops at the last but one. The single-node
  // return above keeps this subtraction from wrapping.
  if (active_node > _nodes - 2) active_node = _nodes - 2;
  while (active_node > 0 && x < node(active_node)[0]) --active_node;
  while (active_node < _nodes - 2 && x > node(active_node + 1)[0]) ++active_node;
  const float* a = node(active_node);
  const float* b = node(active_node + 1);
  // Two nodes at nearly the same input form a step; the left one's values are used instead of
  // dividing by almost zero.
  if (std::fabs(b[0] - a[0]) <= 1e-5f) {
    std::memcpy(out, a + 1, _values * sizeof(float));
    return;
  }
  // Not clamped, which gives the extrapolation: nodes 0 -> 10 and 2 -> 20 at x = 3 give t = 1.5
  // and 25.
  const float t = (x - a[0]) / (b[0] - a[0]);
  for (u32 i = 1; i <= _values; ++i) out[i - 1] = a[i] + (b[i] - a[i]) * t;
}
