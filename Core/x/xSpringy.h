// Critically damped springs that chase a goal.
//
//   xSpringyF32 zoom;                 // response 10 per second
//   zoom.SetGoal(2.0f);
//   zoom.Update(dt);                  // mCurrent moves towards 2 without overshoot
#pragma once

#include "Core/x/xVec3.h"

// e^(-k dt), computed in double precision.
float xDampSpringCoeff(float dt, float k);
// One spring step of the offset x (driven towards 0) and its rate v.
void xDampSpring(float& x, float& v, float dt, float k);

struct xSpringy {
  float mResponse = 10.0f;  // spring rate per second
};

struct xSpringyF32 : xSpringy {
  xSpringyF32() { Reset(); }

  void Reset() {
    mCurrent = mGoal;
    mVelocity = 0.0f;
  }
  void SnapTo(float v) {
    mGoal = v;
    Reset();
  }
  void SetGoal(float v) { mGoal = v; }
  void Update(float dt);

  float mVelocitySaveMax = 0.0f;  // largest |velocity| seen since last cleared
  float mVelocityMax = 0.0f;      // velocity cap, 0 for none
  float mVelocity = 0.0f;         // rate of change of goal - current
  float mGoal = 0.0f;
  float mCurrent = 0.0f;
};

// An angle in radians: the spring takes the short way round and the current
// angle stays in [0, 2 pi).
struct xSpringyAngle : xSpringyF32 {
  void Update(float dt);
  // goal - current wrapped to [-pi, pi).
  float GetDelta() const;
};

struct xSpringyVec3 : xSpringy {
  xSpringyVec3() { Reset(); }

  void Reset() {
    mCurrent = mGoal;
    mVelocity = xVec3::m_Null;
  }
  void SetGoal(const xVec3& v) { mGoal = v; }
  // Each axis stepped on its own; no velocity cap.
  void Update(float dt);

  xVec3 mVelocity = {0.0f, 0.0f, 0.0f};
  xVec3 mGoal = {0.0f, 0.0f, 0.0f};
  xVec3 mCurrent = {0.0f, 0.0f, 0.0f};
};
