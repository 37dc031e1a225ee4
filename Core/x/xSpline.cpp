/*
 * Builds cubic Bezier curves and gives positions, derivatives and lengths along them. Each
 * evaluation turns a segment's two knots and two control points into polynomial coefficients with
 * CoefSeg3, then feeds them to EvalCoef3 or ArcLength3; only arc lengths are kept, in a table.
 * xSpline3_ArcInit fills that table, and xSpline3_EvalArcApprox searches it to get from a distance
 * back to a parameter. After a change to knots or control points xSpline3_Update has to run, or
 * the table keeps the old lengths.
 */
#include "Core/x/xSpline.h"

#include "Core/x/xMemMgr.h"
#include "Platform/OS/OS.h"

#include <cmath>
#include <cstring>

namespace {

// Rows are the powers t^3, t^2, t and 1, columns the four points. The last row gives p0 at t = 0;
// the column sums 0, 0, 0, 1 give p3 at t = 1.
const float kBezierBasis[4][4] = {
    {-1.0f, 3.0f, -3.0f, 1.0f},
    {3.0f, -6.0f, 3.0f, 0.0f},
    {-3.0f, 3.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f},
};

// The curve code counts on zero-filled memory: AllocSpline3 does not set arcLength, and a null
// there is what marks a missing table.
template <typename T>
T* AllocZeroed(u32 count) {
  return static_cast<T*>(xMemAlloc(Memory::GlobalHeap, count * static_cast<u32>(sizeof(T)), 0, eMemMgrTag_Spline));
}

// The segment and local t of a curve parameter.
void Locate(const xSpline3* spl, float u, u32* seg, float* t) {
  if (u < 0.0f) u = 0.0f;
  const float whole = std::floor(u);
  // The curve's end belongs to the last segment, as segment N has no end knot. With N = 2, u =
  // 1.25 gives segment 1 and t = 0.25, and u = 2 gives segment 1 and t = 1.
  if (whole >= static_cast<float>(spl->N)) {
    *seg = spl->N - 1;
    *t = 1.0f;
    return;
  }
  *seg = static_cast<u32>(whole);
  *t = u - whole;
}

void EvalAt(const xSpline3* spl, u32 seg, float t, u32 deriv, xVec3* o) {
  xCoef3 coef;
  CoefSeg3(spl, seg, &coef);
  EvalCoef3(&coef, t, deriv, o);
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

xSpline3* AllocSpline3(const xVec3* points, const float* time, u32 numpoints, u32 numalloc, u32 flags, u32 type) {
  if (numalloc < numpoints) numalloc = numpoints;
  xSpline3* spl = AllocZeroed<xSpline3>(1);
  spl->type = static_cast<u16>(type);
  spl->flags = static_cast<u16>(flags);
  // Needs at least one point, since the unsigned subtraction would wrap at 0.
  spl->N = numpoints - 1;
  spl->allocN = numalloc - 1;
  spl->points = AllocZeroed<xVec3>(numalloc);
  std::memcpy(spl->points, points, numpoints * sizeof(xVec3));
  if (time) {
    spl->time = AllocZeroed<float>(spl->allocN + 1);
    std::memcpy(spl->time, time, numpoints * sizeof(float));
  }
  return spl;
}

xSpline3* xSpline3_Bezier(const xVec3* points, const float* time, u32 numpoints, u32 numalloc, const xVec3* p1,
                          const xVec3* p2) {
  if (numpoints < 2 || !points || !p1 || !p2) {
    OSReport("xSpline3_Bezier: a curve needs two knots or more and both control arrays (%u knots)\n", numpoints);
    return nullptr;
  }
  xSpline3* spl = AllocSpline3(points, time, numpoints, numalloc, 0, kSplineBezier);
  // Two points per segment of capacity, interleaved so that a segment's pair lies side by side:
  // p1[1] and p2[1] go to slots 2 and 3. Both input arrays need N entries.
  spl->p12 = AllocZeroed<xVec3>(2 * spl->allocN);
  for (u32 i = 0; i < spl->N; ++i) {
    spl->p12[2 * i] = p1[i];
    spl->p12[2 * i + 1] = p2[i];
  }
  return spl;
}

// The unchanged sample count lets xSpline3_ArcInit refill the table in place, without another
// allocation.
void xSpline3_Update(xSpline3* spl) {
  if (spl->arcLength) xSpline3_ArcInit(spl, spl->arcSample);
}

void BasisToCoef3(xCoef3* coef, const float basis[4][4], const xVec3* p0, const xVec3* p1, const xVec3* p2,
                  const xVec3* p3) {
  const xVec3* p[4] = {p0, p1, p2, p3};
  for (int r = 0; r < 4; ++r) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (int c = 0; c < 4; ++c) {
      x += basis[r][c] * p[c]->x;
      y += basis[r][c] * p[c]->y;
      z += basis[r][c] * p[c]->z;
    }
    coef->x.a[r] = x;
    coef->y.a[r] = y;
    coef->z.a[r] = z;
  }
}

void CoefSeg3(const xSpline3* spl, u32 seg, xCoef3* coef) {
  BasisToCoef3(coef, kBezierBasis, &spl->points[seg], &spl->p12[2 * seg], &spl->p12[2 * seg + 1],
               &spl->points[seg + 1]);
}

void EvalCoef3(const xCoef3* coef, float t, u32 deriv, xVec3* out) {
  auto eval = [t, deriv](const xCoef& c) {
    const float* a = c.a;
    switch (deriv) {
      case 0: return ((a[0] * t + a[1]) * t + a[2]) * t + a[3];
      case 1: return (3.0f * a[0] * t + 2.0f * a[1]) * t + a[2];
      case 2: return 6.0f * a[0] * t + 2.0f * a[1];
      case 3: return 6.0f * a[0];
      default: return 0.0f;
    }
  };
  *out = {eval(coef->x), eval(coef->y), eval(coef->z)};
}

float ArcLength3(const xCoef3* coef, float t0, float t1) {
  // |P'(t)|^2 expanded once into a quartic in t.
  const xCoef* axes[3] = {&coef->x, &coef->y, &coef->z};
  double aa = 0, ab = 0, ac = 0, bb = 0, bc = 0, cc = 0;
  for (const xCoef* c : axes) {
    const double a0 = c->a[0], a1 = c->a[1], a2 = c->a[2];
    aa += a0 * a0;
    ab += a0 * a1;
    ac += a0 * a2;
    bb += a1 * a1;
    bc += a1 * a2;
    cc += a2 * a2;
  }
  // With P'(t) = 3at^2 + 2bt + c on each axis, squaring gives these five factors, summed over the
  // axes.
  const double k4 = 9.0 * aa, k3 = 12.0 * ab, k2 = 6.0 * ac + 4.0 * bb, k1 = 4.0 * bc, k0 = cc;
  auto speed = [&](double t) {
    const double q = (((k4 * t + k3) * t + k2) * t + k1) * t + k0;
    return q > 0.0 ? std::sqrt(q) : 0.0;
  };
  constexpr int kIntervals = 50;
  const double h = (static_cast<double>(t1) - static_cast<double>(t0)) / kIntervals;
  double sum = speed(t0) + speed(t1);
  // Simpson's weights 1, 4, 2, ..., 4, 1 need an even interval count. For a constant speed of 5
  // over [0, 1] the weights add up to 150, and 150 * 5 * 0.02 / 3 gives 5.
  for (int i = 1; i < kIntervals; ++i) sum += (i % 2 ? 4.0 : 2.0) * speed(t0 + i * h);
  return static_cast<float>(sum * h / 3.0);
}

void xSpline3_EvalSeg(const xSpline3* spl, float u, u32 deriv, xVec3* o) {
  u32 seg;
  float t;
  Locate(spl, u, &seg, &t);
  EvalAt(spl, seg, t, deriv, o);
}

void xSpline3_ArcInit(xSpline3* spl, u32 sample) {
  if (sample == 0) sample = 1;
  // The table's capacity follows the sample count it was made for.
  const u32 capacity = spl->arcLength ? spl->arcSample * spl->allocN : 0;
  spl->arcSample = sample;
  if (capacity < sample * spl->N) spl->arcLength = AllocZeroed<float>(sample * spl->allocN);
  float total = 0.0f;
  for (u32 s = 0; s < spl->N; ++s) {
    xCoef3 coef;
    CoefSeg3(spl, s, &coef);
    float length = 0.0f;
    for (u32 k = 0; k < sample; ++k) {
      // Integrated from the segment's start each time, so errors do not pile up from sample to
      // sample, and the last entry, at t = 1, is the whole segment. Entry s * sample + k holds the
      // length up to u = s + (k + 1) / sample; the 0 at the start is not stored.
      length = ArcLength3(&coef, 0.0f, static_cast<float>(k + 1) / static_cast<float>(sample));
      spl->arcLength[s * sample + k] = total + length;
    }
    total += length;
  }
}

float xSpline3_ArcSeg(const xSpline3* spl, float u) {
  u32 seg;
  float t;
  Locate(spl, u, &seg, &t);
  float before = 0.0f;
  if (seg > 0) {
    if (spl->arcLength) {
      // The last entry of the segment before, so the length up to the knot where seg starts.
      before = spl->arcLength[seg * spl->arcSample - 1];
    } else {
      for (u32 s = 0; s < seg; ++s) {  // no table: the whole segments one by one
        xCoef3 coef;
        CoefSeg3(spl, s, &coef);
        before += ArcLength3(&coef, 0.0f, 1.0f);
      }
    }
  }
  xCoef3 coef;
  CoefSeg3(spl, seg, &coef);
  return before + ArcLength3(&coef, 0.0f, t);
}

float xSpline3_EvalArcApprox(const xSpline3* spl, float s, u32 deriv, xVec3* o) {
  if (!spl->arcLength) {
    xSpline3_EvalSeg(spl, s, deriv, o);
    return s;
  }
  const float* table = spl->arcLength;
  const int samples = static_cast<int>(spl->arcSample);
  // Finds the first entry not below s. hi starts at the last entry, so a distance past the end
  // stays in the last interval.
  int lo = -1, hi = samples * static_cast<int>(spl->N) - 1;
  while (lo + 1 != hi) {
    const int mid = (lo + hi) / 2;
    if (s > table[mid]) lo = mid;
    else hi = mid;
  }
  const int g = hi / samples;
  const int k = hi - g * samples;
  const float t0 = static_cast<float>(k) / static_cast<float>(samples);
  const float t1 = static_cast<float>(k + 1) / static_cast<float>(samples);
  const float l0 = hi > 0 ? table[hi - 1] : 0.0f;
  const float l1 = table[hi];
  float t;
  // With 4 samples and entries 4 and 5 at 10 and 14, s = 11 gives hi = 5, segment 1, t0 = 0.25, t1
  // = 0.5 and t = 0.3125, so 1.3125 is returned. The two tests come first so that an interval of
  // zero length does not reach the division.
  if (s <= l0) t = t0;
  else if (s >= l1) t = t1;
  else t = t0 + (t1 - t0) * (s - l0) / (l1 - l0);
  t = Clamp01(t);
  EvalAt(spl, static_cast<u32>(g), t, deriv, o);
  return static_cast<float>(g) + t;
}

float xSpline3_ProjectPoint(const xSpline3* spl, const xVec3* point, xVec3* o, float guess) {
  xVec3 pos;
  float u;
  if (guess > 5e37f) {
    float bestD2 = 1e38f;
    u = 0.0f;
    for (int i = 0; i <= 20; ++i) {
      const float su = 0.05f * static_cast<float>(i);
      xSpline3_EvalSeg(spl, su, 0, &pos);
      const float d2 = pos.Distance2(*point);
      if (d2 < bestD2) {
        bestD2 = d2;
        u = su;
      }
    }
  } else {
    u = guess;
  }
  u = Clamp01(u);
  xSpline3_EvalSeg(spl, u, 0, &pos);
  float d2 = pos.Distance2(*point);
  float bestU = u, bestD2 = d2;
  xVec3 bestPos = pos;
  bool converged = false;
  for (int round = 0; round < 10 && !converged; ++round) {
    if (d2 < 0.01f) {
      converged = true;
      break;
    }
    const xVec3 d = pos - *point;
    xVec3 tangent, accel;
    xSpline3_EvalSeg(spl, u, 1, &tangent);
    const float td = tangent.dot(d);
    // At a nearest point inside the range, tangent and offset are perpendicular; this accepts
    // about 0.9 degrees off a right angle.
    if (std::fabs(td) < 0.0157073f * tangent.length() * d.length()) {
      converged = true;
      break;
    }
    xSpline3_EvalSeg(spl, u, 2, &accel);
    // Newton's method on half the squared distance: td is its first derivative, this its second.
    // Close to 0 the quotient would throw u far off, so 1 takes its place.
    float denominator = tangent.length2() + accel.dot(d);
    if (std::fabs(denominator) < 0.25f) denominator = 1.0f;
    const float next = Clamp01(u - td / denominator);
    xSpline3_EvalSeg(spl, next, 0, &pos);
    d2 = pos.Distance2(*point);
    // A step can also lead away from the point, so the best position is kept apart from the
    // iterate.
    if (d2 <= bestD2) {
      bestU = next;
      bestD2 = d2;
      bestPos = pos;
    }
    const float step = next - u;
    u = next;
    if (step * step * tangent.length2() < 0.0001f) converged = true;
  }
  if (!converged) {  // ten rounds without a stop: the last iterate
    if (o) *o = pos;
    return u;
  }
  if (o) *o = bestPos;
  return bestU;
}
