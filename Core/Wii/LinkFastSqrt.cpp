// The program's own square roots.
//
// These replace the C library's sqrtf and sqrt for the whole program, so
// every square root (the system's code, and library code that calls them by
// name) is the processor's reciprocal-square-root estimate refined by
// Newton-Raphson steps, times the argument: one step in single precision,
// two in double. Zero comes back as it is (-0 stays -0) and +inf gives +inf.
// Negative arguments give NaN.
#include "Platform/CPU/Estimate.h"

#include <limits>

extern "C" {

float sqrtf(float x) {
  if (x == 0.0f) return x;
  if (x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  float r = Platform::RefineRsqrt(x, Platform::EstimateRsqrt(x));
  if (!(r >= 0.0f)) r = x;  // +inf: the estimate 0 refines to NaN
  return x * r;
}

double sqrt(double x) {
  if (x == 0.0) return x;
  if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  double r = Platform::RefineRsqrt(x, Platform::RefineRsqrt(x, Platform::EstimateRsqrt(x)));
  if (!(r >= 0.0)) r = x;
  return x * r;
}

}  // extern "C"
