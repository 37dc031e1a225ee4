/*
 * Moves values towards a goal with a damped spring. Each Update takes the offset goal - current,
 * has xDampSpring shrink it for one time step and rebuilds current from what is left, so mVelocity
 * belongs to the offset and is negative while the value rises.
 */
#include "Core/x/xSpringy.h"

#include "Core/x/xMath.h"
#include "Engine/Math/MathUtil.h"

#include <cmath>

float xDampSpringCoeff(float dt, float k) {
  return static_cast<float>(std::exp(-static_cast<double>(k) * static_cast<double>(dt)));
}

void xDampSpring(float& x, float& v, float dt, float k) { Math::DampSpring(x, v, dt, k, xDampSpringCoeff(dt, k)); }

namespace {

// Steps 2 and 3 of a float spring's update: the saved maximum, then the cap.
void TrackAndCapVelocity(xSpringyF32& s) {
  const float speed = std::fabs(s.mVelocity);
  if (speed > s.mVelocitySaveMax) s.mVelocitySaveMax = speed;
  if (s.mVelocityMax != 0.0f && speed > s.mVelocityMax) s.mVelocity = s.mVelocity < 0.0f ? -s.mVelocityMax : s.mVelocityMax;
}

}  // namespace

void xSpringyF32::Update(float dt) {
  float x = mGoal - mCurrent;
  TrackAndCapVelocity(*this);
  xDampSpring(x, mVelocity, dt, mResponse);
  mCurrent = mGoal - x;
}

// Wrapping the offset gives the short way round: from 6.2 to a goal of 0.1, the raw -6.1 becomes
// about 0.18. Not virtual, so a call through xSpringyF32 runs the unwrapped version.
void xSpringyAngle::Update(float dt) {
  float x = xClampAnglePI_PI(mGoal - mCurrent);
  TrackAndCapVelocity(*this);
  xDampSpring(x, mVelocity, dt, mResponse);
  mCurrent = xClampAngle0_2PI(mGoal - x);
}

float xSpringyAngle::GetDelta() const { return xDangleClamp(mGoal - mCurrent); }

void xSpringyVec3::Update(float dt) {
  xVec3 x = mGoal - mCurrent;
  xDampSpring(x.x, mVelocity.x, dt, mResponse);
  xDampSpring(x.y, mVelocity.y, dt, mResponse);
  xDampSpring(x.z, mVelocity.z, dt, mResponse);
  mCurrent = mGoal - x;
}
