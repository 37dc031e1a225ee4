#include "Game/AI/zNPCSteeringControls.h"

#include <algorithm>
#include <iterator>

void zPIDController3::Reset(float p, float i, float d) {
  kP = p;
  kI = i;
  kD = d;
  std::fill(std::begin(errorHistory), std::end(errorHistory), xVec3{0, 0, 0});
  std::fill(std::begin(timeHistory), std::end(timeHistory), 0.0f);
  historyPos = -1;
}

void zNPCSteeringControl::SetMaxAcc(float a) {
  maxAcc = a;
  accLimiter.limitV = xVec3{a, a, a};
  accLimiter.isSphere = false;
}

void zNPCSteeringControl::SetMaxAcc(const xVec3& v) {
  maxAcc = std::max({v.x, v.y, v.z});
  accLimiter.limitV = v;
  accLimiter.isSphere = false;
}

void zNPCSteeringControl::SetSphericalMaxAcc(float a) {
  maxAcc = a;
  accLimiter.limitV = xVec3{a, a, a};
  accLimiter.isSphere = true;
}

zNPCSteeringMoveToControl::zNPCSteeringMoveToControl() {
  wanderData.enabled = false;
  playerAvoidanceData = zPlayerAvoidanceData{20.0f, 30.0f, 3.0f, true, false};
  objectAvoidanceData = zObjectAvoidanceData{20.0f, 1.0f, 0.0f, false};
  wallNetDestination.isValid = false;
  arriveToDest = 0;
  SetSphericalMaxAcc(16.0f);
  arriveTolerance2 = 0.01f;
  pidController.Reset(2.5f, 2.0f, 1.0f);
  useWallNet = true;
}

zNPCSteeringEscortControl::zNPCSteeringEscortControl() { SetSphericalMaxAcc(16.0f); }

zNPCSteeringJumpControl::zNPCSteeringJumpControl() {
  SetSphericalMaxAcc(16.0f);
  apexHeight = 2.0f;
  launchVelXZ = 5.0f;
  maxLaunchVelY = 10.0f;
  useHeight = true;
}

zNPCSteeringFollowPathControl::zNPCSteeringFollowPathControl() {
  wanderData.enabled = false;
  SetSphericalMaxAcc(16.0f);
}
