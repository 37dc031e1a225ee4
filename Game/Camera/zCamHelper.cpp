/*
 * Converts camera poses between Cartesian and polar form, shapes stick input into speeds and
 * measures collision corrections as angles. calcConeAngleOffset compares two points projected onto
 * a plane, and calcAngleDepenetration gives its unsigned result a sign. adjustInputTheta and
 * adjustInputPhi take an angle before and after a correction and stop the velocities that run
 * against it. The player target smooths a position in two stages and snaps both on a teleport.
 */
#include "Game/Camera/zCamHelper.h"

#include "Core/x/xMath.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamDriver.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <cmath>

namespace zCamHelperNS {

const float zeroTol = 0.05f;
const float minDiff = 0.17453292f;

// One wrap is enough only while a and b lie less than three half turns apart, as two angles in [0,
// 2 pi) do. From 0.1 to 6.2 the raw 6.1 exceeds pi and becomes about -0.18.
float calcAngleDiff(float a, float b) {
  const float d = b - a;
  if (d > xPI) return d - x2PI;
  if (d <= -xPI) return d + x2PI;
  return d;
}

float blend2(float a, float b, float t) { return a + t * (b - a); }

float blendThetaAngle(float from, float to, float t) { return xrmod(from + t * calcAngleDiff(from, to)); }

xVec3 calcRayIntersection(const xVec3& origin, const zCamRayHelper::rayInfo& ray) {
  xVec3 dir = ray.endpoint - origin;
  dir.NormalizeSafe();
  return origin + dir * ray.hitDist;
}

// planeNorm must have unit length, so that the bracket is the signed distance to the plane. With
// normal (0, 1, 0), plane height 2 and a point at height 5 it is -3.
void planarProject(const xVec3& planeOrigin, const xVec3& planeNorm, const xVec3& point, xVec3& out) {
  out = point + planeNorm * (planeNorm.dot(planeOrigin) - planeNorm.dot(point));
}

float calcConeAngleOffset(const xVec3& planeOrigin, const xVec3& planeNorm, const xVec3& a, const xVec3& b) {
  xVec3 pa, pb;
  planarProject(planeOrigin, planeNorm, a, pa);
  planarProject(planeOrigin, planeNorm, b, pb);
  xVec3 da = pa - planeOrigin;
  xVec3 db = pb - planeOrigin;
  da.NormalizeSafe();
  db.NormalizeSafe();
  // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN.
  return std::acos(std::clamp(da.dot(db), -1.0f, 1.0f));
}

void Polynomial(xVec2& o, float c1, float c2, float c3) {
  for (float* c : {&o.x, &o.y}) {
    const float a = std::fabs(*c);
    const float r = c1 * a + c2 * a * a + c3 * a * a * a;
    *c = *c < 0.0f ? -r : (*c > 0.0f ? r : 0.0f);
  }
}

// An input inside zeroTol drops the speed at once instead of ramping it down. Otherwise the speed
// moves by acceleration * dt without overshooting, and snaps once within minDiff. With target
// speed 2, acceleration 4 and dt 0.1, speed 0 becomes 0.4, while 1.9 goes straight to 2.
void AccelerateToTarget(float& speed, float input, float maxSpeed, float acceleration, float dt) {
  const float targetSpeed = input * maxSpeed;
  const float diff = targetSpeed - speed;
  if (std::fabs(input) < zeroTol && std::fabs(diff) > zeroTol) {
    speed = 0.0f;
    return;
  }
  if (diff > 0.0f)
    speed = diff > minDiff ? std::min(speed + acceleration * dt, targetSpeed) : targetSpeed;
  else
    speed = diff < -minDiff ? std::max(speed - acceleration * dt, targetSpeed) : targetSpeed;
}

void ApplyCameraBobbing(xCam& cam) {
  if (!globals.cameraBobbingOn) return;
  const float a = globals.cameraBobingDeltaRotation, c = std::cos(a), s = std::sin(a);
  xMat3x3 roll;
  xMat3x3Identity(&roll);
  roll.left = {c, s, 0};
  roll.up = {-s, c, 0};
  xMat3x3Mul(&cam.mat, &roll, &cam.mat);
  if (cam.orient_type == XCAM_ORIENT_QUAT) {
    xQuatFromMat(&cam.spatial.orient.quat, &cam.mat);
  } else {
    xVec3 e;
    xMat3x3GetEuler(&cam.mat, &e);
    cam.spatial.orient.euler = {e.x, e.y, e.z};
  }
  cam.mat.pos.y += globals.cameraBobingDeltaPosition;
}

void cart_to_polar(zCamBasis& b) {
  const xVec3 d = b.loc - b.origin;
  b.dist = d.length();
  b.theta = xatan2(d.x, d.z);
  b.phi = b.dist > 0.0f ? xasin(d.y / b.dist) : 0.0f;
}

void polar_to_cart(zCamBasis& b) {
  const float c = std::cos(b.phi);
  b.loc = b.origin + xVec3{c * std::sin(b.theta), std::sin(b.phi), c * std::cos(b.theta)} * b.dist;
}

void SetAimTarget(zCamBasis& basis, const xVec3& target) {
  xVec3 dir = basis.origin - target;
  dir.NormalizeSafe();
  basis.loc = basis.origin + dir * basis.dist;
  cart_to_polar(basis);
}

void adjustRestDist(float dist, zCamRestConfig& rest) {
  rest.dist = dist;
  rest.overrideDist = true;
}

namespace {
// A velocity runs against a correction of the given sign.
bool Opposes(float v, bool correctionPositive) { return correctionPositive ? v < 0.0f : v > 0.0f; }

// Both rates are cancelled where they oppose the correction, but only the player's is reported.
// The flags are set and never cleared here, so one call can add to the result of another.
void AdjustAgainst(bool correctionPositive, float& autoRate, float& userRate, bool& userPushIn, bool& userPushOut) {
  if (Opposes(autoRate, correctionPositive)) autoRate = 0.0f;
  if (Opposes(userRate, correctionPositive)) {
    userRate = 0.0f;
    userPushIn = true;
  } else if (std::fabs(userRate) > 0.00001f) {
    userPushOut = true;
  }
}
}  // namespace

// xrmod turns a tiny negative difference into nearly 2 pi, hence the dead band at both ends. From
// 0.1 to 6.2 gives 6.1, above pi, so the correction counts as negative and a positive vel.theta is
// zeroed.
void adjustInputTheta(float oldTheta, float newTheta, zCamVelocity& vel, bool& userPushIn, bool& userPushOut) {
  const float thetaDiff = xrmod(newTheta - oldTheta);
  if (thetaDiff <= 0.000001f || thetaDiff >= 6.2831845f) return;
  AdjustAgainst(thetaDiff < xPI, vel.auto_theta, vel.theta, userPushIn, userPushOut);
}

void adjustInputPhi(float oldPhi, float newPhi, zCamVelocity& vel, bool& userPushIn, bool& userPushOut,
                    bool& flag) {
  // Must come before AdjustAgainst, which may zero the vel.phi tested here, and before the early
  // return, so that the flag can drop even without a correction.
  flag = flag && newPhi >= oldPhi && vel.phi >= -0.25f;
  if (std::fabs(newPhi - oldPhi) <= 0.000001f) return;
  AdjustAgainst(newPhi > oldPhi, vel.auto_phi, vel.phi, userPushIn, userPushOut);
}

void calcAngleDepenetration(bool thetaPositive, bool phiPositive, const xVec3& rayOrigin,
                            const xVec3& thetaPlaneNormal, const xVec3& phiPlaneNormal, const xVec3& isectPoint,
                            const xVec3& conePoint, float* theta, float* phi) {
  if (phi) {
    const float a = calcConeAngleOffset(rayOrigin, phiPlaneNormal, isectPoint, conePoint);
    *phi = phiPositive ? a : -a;
  }
  if (theta) {
    const float a = calcConeAngleOffset(rayOrigin, thetaPlaneNormal, isectPoint, conePoint);
    *theta = thetaPositive ? a : -a;
  }
}

void accumulateAngleDepenetration(bool thetaPositive, bool phiPositive, bool centerHit, const zCamBasis& goalBasis,
                                  const xVec3& endPoint, const zCamRayHelper::rayInfo& ray, const xVec3&,
                                  const xVec3& thetaPlaneNormal, const xVec3& phiPlaneNormal, xVec3*,
                                  float* theta, float* phi) {
  // Without a centre hit only the direction is kept: the value is tiny, yet above the 0.000001
  // that adjustInputTheta ignores.
  if (!centerHit) {
    if (theta) *theta = thetaPositive ? 0.00001f : -0.00001f;
    if (phi) *phi = phiPositive ? 0.00001f : -0.00001f;
    return;
  }
  calcAngleDepenetration(thetaPositive, phiPositive, goalBasis.origin, thetaPlaneNormal, phiPlaneNormal, endPoint,
                         ray.endpoint, theta, phi);
}

void calcApproachDir(const xVec3& from, const xVec3& to, xVec3* approachDir) {
  if (!approachDir) return;
  xVec3 d = from - to;
  if (d.length() <= 0.00001f) return;
  d.NormalizeSafe();
  *approachDir += d;
}

}  // namespace zCamHelperNS

void zCamRayHelper::castRay(const xVec3&, const xVec3& to, rayInfo& ray) const {
  ray.endpoint = to;
  ray.hit = false;
}

// --- zCamPlayerTarget ----------------------------------------------------------------------------------------

zNetPlayer* zCamPlayerTarget::GetPlayer() const {
  zPlayerContainer* players = globals.players;
  if (!players) return nullptr;
  const zNetPlayer* own = (*players)[static_cast<int>(playerIdx)];
  if (!own) return nullptr;
  return own->observedPlayerIndex >= 0 ? (*players)[own->observedPlayerIndex] : (*players)[own->playerIndex];
}

void zCamPlayerTarget::reset() {
  const zNetPlayer* p = GetPlayer();
  if (!p) return;
  loc_base = blended_loc = loc = p->GetPositionToTarget();
}

// The jump is measured from the smoothed loc_base, not from the last raw position. With the
// fallback of 15, a player 16 units away snaps everything, while one 10 units away moves loc_base
// by 4, since each call closes 40% of the gap whatever dt is. loc_motion is the displacement of
// blended_loc in this call, not a speed.
bool zCamPlayerTarget::update(float dt, const _BlendValues* blend) {
  const zNetPlayer* p = GetPlayer();
  if (!p) return false;
  const xVec3 pos = p->GetPositionToTarget();
  const float teleport = blend ? static_cast<float>(blend->teleport_dist) : 15.0f;
  if (pos.Distance2(loc_base) > teleport * teleport) {
    reset();
    loc_unrooted = loc;
    loc_motion = {0, 0, 0};
    return true;
  }
  loc_base = pos * 0.4f + loc_base * 0.6f;
  const xVec3 old = blended_loc;
  zCamDriver::pc_interp3d(blended_loc, loc_base, dt, blend ? static_cast<float>(blend->pos_scale) : 0.3f);
  loc_motion = blended_loc - old;
  loc_unrooted = loc = blended_loc;
  return false;
}
