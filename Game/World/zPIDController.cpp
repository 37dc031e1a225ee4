/*
 * Computes a correction from an error and a ring of past errors, in one template shared by the
 * scalar and the vector controller. Reset sets the gains and empties the ring; each Update then
 * runs Step, which reads the ring before storing the new error in it.
 */
#include "Game/World/zPIDController.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr float kMinTime = 0.00001f;

// The one step both controllers take, on floats or on vectors.
template <typename T>
T Step(const T& e, float dt, T (&errors)[zPIDController::kHistory], float (&dts)[zPIDController::kHistory],
       int& lastPos, float kP, float kI, float kD, const T& feedForward) {
  T out = e * -kP;
  // Unused entries have a dt of 0, so they add nothing to the sum or the time.
  if (kI > 0.0f) {
    float time = dt;
    T sum = e * dt;
    for (int i = 0; i < zPIDController::kHistory; ++i) {
      time += dts[i];
      sum += errors[i] * dts[i];
    }
    if (time > kMinTime) out -= sum * kI / time;
  }
  // The first step after a reset has no earlier error, so it gets no derivative term.
  if (kD > 0.0f && lastPos >= 0 && dt > kMinTime) out -= (e - errors[lastPos]) * kD / dt;
  out += feedForward;
  // From -1 the first entry lands at 0; after 15 the index wraps to 0.
  lastPos = (lastPos + 1) % zPIDController::kHistory;
  errors[lastPos] = e;
  dts[lastPos] = dt;
  return out;
}

template <typename C, typename T>
void ResetController(C& c, float kP, float kI, float kD, const T& zero) {
  c.kP = kP;
  c.kI = kI;
  c.kD = kD;
  std::fill(std::begin(c.errorsArray), std::end(c.errorsArray), zero);
  std::fill(std::begin(c.dtArray), std::end(c.dtArray), 0.0f);
  c.lastPos = -1;
  c.estimatedDestSpeed = zero;
}

}  // namespace

void zPIDController::Reset(float p, float i, float d) { ResetController(*this, p, i, d, 0.0f); }

void zPIDController::Update(float& out, float target, float current, float dt) {
  out = Step(current - target, dt, errorsArray, dtArray, lastPos, kP, kI, kD, estimatedDestSpeed);
}

void zPIDController3::Reset(float p, float i, float d) { ResetController(*this, p, i, d, xVec3{0.0f, 0.0f, 0.0f}); }

void zPIDController3::Update(xVec3& out, const xVec3* target, const xVec3* current, float dt) {
  out = Step(*current - *target, dt, errorsArray, dtArray, lastPos, kP, kI, kD, estimatedDestSpeed);
}
