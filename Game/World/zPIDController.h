// Proportional-integral-derivative controllers with a short history of
// errors: each step takes a target, the current value and the time step and
// gives a correction (typically a rate or a velocity) that pushes against
// the error, current minus target, plus a feed-forward the owner sets when
// it knows the target's own speed. The integral term is the time-weighted
// mean error over the current step and the 16 stored ones; the derivative
// comes from the newest stored error.
//
//   zPIDController clock;
//   clock.Reset(5.0f, 1.0f, 0.1f);
//   float rate;
//   clock.Update(rate, soundTime, animTime, dt);   // the caller clamps the rate
//
//   zPIDController3 steer;                          // the same per component
//   steer.Reset(2.5f, 2.0f, 1.0f);
//   steer.estimatedDestSpeed = targetVelocity;
//   steer.Update(vel, &dest, &pos, dt);
//
// Owned by value by the caller; main thread.
#pragma once

#include "Core/x/xVec3.h"

struct zPIDController {
  static constexpr int kHistory = 16;

  // The gains kept; both histories cleared, no stored entry, no feed-forward.
  void Reset(float kP, float kI, float kD);
  // One step: out is written (its previous value is not read); the error
  // and dt are then stored as the newest entry, over the oldest once the
  // history is full. A gain of 0 or below leaves its term out.
  void Update(float& out, float target, float current, float dt);

  float errorsArray[kHistory] = {};
  float dtArray[kHistory] = {};
  int lastPos = -1;  // the newest stored entry; -1 while none is
  float kP = 0.0f;
  float kI = 0.0f;
  float kD = 0.0f;
  float estimatedDestSpeed = 0.0f;  // added to every output
};

struct zPIDController3 {
  static constexpr int kHistory = 16;

  void Reset(float kP, float kI, float kD);
  void Update(xVec3& out, const xVec3* target, const xVec3* current, float dt);

  xVec3 errorsArray[kHistory] = {};
  float dtArray[kHistory] = {};
  int lastPos = -1;
  float kP = 0.0f;
  float kI = 0.0f;
  float kD = 0.0f;
  xVec3 estimatedDestSpeed{0.0f, 0.0f, 0.0f};
};
