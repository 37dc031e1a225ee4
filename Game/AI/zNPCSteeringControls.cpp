#include "Game/AI/zNPCSteeringControls.h"

#include "Core/x/xEnt.h"

#include <algorithm>
#include <cmath>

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

// --- Shared arithmetic ----------------------------------------------------------------------

void zNPCSteeringDest::SetEnt(const xEnt* ent) { pDest = ent ? &ent->GetMat()->pos : nullptr; }

void zNPCSteeringVec::Set(const xVec3& v) {
  dir = v;
  mag = dir.NormalizeSafe();
}

float zNPCSteeringVecLimiter::Get(const xVec3& dir, const xMat3x3& orientation) const {
  if (isSphere) return limitV.x;
  xVec3 d = dir;
  if (d.NormalizeSafe() == 0.0f) return limitV.x;
  const float x = d.dot(orientation.left), y = d.dot(orientation.up), z = d.dot(orientation.at);
  const float a = limitV.x, b = limitV.y, c = limitV.z;
  const float den = std::sqrt(x * x * b * b * c * c + y * y * a * a * c * c + z * z * a * a * b * b);
  return den > 0.0f ? a * b * c / den : 0.0f;
}

bool zNPCSteeringAccumulator::Accumulate(float budget, const zNPCSteeringVec& vec) {
  if (curAccumulatedMag + 1e-5f > budget) return true;
  if (vec.mag < 1e-5f) return false;
  if (curAccumulatedMag + vec.mag >= budget) {
    curAccumulatedVec += vec.dir * (budget - curAccumulatedMag);
    curAccumulatedMag = budget;
    return true;
  }
  curAccumulatedVec += vec.dir * vec.mag;
  curAccumulatedMag += vec.mag;
  return false;
}

bool zNPCSteeringControl::ApplyFrictionVel(float frictionAcc, const xVec3& integratedVel, float dt,
                                           xVec3* constrained) {
  const xVec3 h{integratedVel.x, 0.0f, integratedVel.z};
  const float len2 = h.length2();
  if (len2 == 0.0f) return false;
  const float len = std::sqrt(len2);
  if (dt * frictionAcc > len) {
    *constrained = xVec3{0.0f, integratedVel.y, 0.0f};
    return true;
  }
  *constrained = integratedVel - (h / len) * (frictionAcc * dt);
  return true;
}

bool zNPCSteeringStopControl::CalculateVelConstraints(const xVec3&, const xVec3& integratedVel, float dt,
                                                      xVec3* constrainedVel) {
  return ApplyFrictionVel(maxAcc, integratedVel, dt, constrainedVel);
}
