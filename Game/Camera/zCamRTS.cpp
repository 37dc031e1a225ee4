/*
 * Moves a camera through a bounded box from stick input, at a fixed orientation. update turns the
 * stick direction into acceleration along the ground, applies drag, integrates velocity into
 * position and lets boundsCheck clamp the result. create and start both go through reset, which
 * places the camera at startPos, so startPos must be set before start.
 */
#include "Game/Camera/zCamRTS.h"

#include "Game/Input/zPlayerInput.h"

#include <algorithm>
#include <cmath>

namespace zCamRTSNS {
float yOffset = 16.0f;
float yaw = 4.712389f;
float pitch = 0.32f;
float roll = 0.0f;
float camAcc = 30.0f;
float camDrag = 3.0f;
xVec2 xBound{-1.3f, 29.6f};
xVec2 yBound{10.8f, 17.6f};
xVec2 zBound{-30.4f, 5.0f};
}  // namespace zCamRTSNS

namespace {
constexpr int kCamFlagOverhead = 0x8000;

bool Clamp(float& v, const xVec2& bound) {
  const float c = std::clamp(v, bound.x, bound.y);
  const bool clamped = c != v;
  v = c;
  return clamped;
}

void SetAngles(xCamOrientEuler& e) { e = {zCamRTSNS::yaw, zCamRTSNS::pitch, zCamRTSNS::roll}; }
}  // namespace

void zCamRTS::create() {
  xCam::create();
  reset();
}

void zCamRTS::start() {
  xCam::start();
  reset();
}

void zCamRTS::reset() {
  orient_type = XCAM_ORIENT_EULER;
  coord_type = XCAM_COORD_CART;
  flags |= kCamFlagOverhead;
  cfg_common.priority = 129;
  spatial.coord.cart = {startPos.x, zCamRTSNS::yOffset, startPos.z};
  SetAngles(spatial.orient.euler);
  refresh_mat();
  // Run-time changes to the bounds last only until the next reset.
  zCamRTSNS::xBound = {-1.3f, 29.6f};
  zCamRTSNS::yBound = {10.8f, 17.6f};
  zCamRTSNS::zBound = {-30.4f, 5.0f};
  vel = {0, 0, 0};
  fov = 1.73f;
}

bool zCamRTS::boundsCheck() {
  xVec3& p = spatial.coord.cart;
  const bool x = Clamp(p.x, zCamRTSNS::xBound);
  const bool y = Clamp(p.y, zCamRTSNS::yBound);
  const bool z = Clamp(p.z, zCamRTSNS::zBound);
  return x || y || z;
}

void zCamRTS::update(xScene&, float dt) {
  xVec3 d{0, 0, 0};
  if (pad && pad->NunchukConnected()) {
    const xVec2 s = pad->GetStickDir(0, zPlayerInputNS::PADTYPE_GAME);
    d = {-s.x, 0.0f, s.y};
    // Only the direction counts: a half-tilted stick accelerates as hard as a full one.
    if (d.length() > 0.0f) d.normalize();
  }
  // Along the ground: x and z of the camera's side and view axes.
  xVec3 m{d.x * mat.left.x + d.z * mat.at.x, d.y * mat.up.y, d.x * mat.left.z + d.z * mat.at.z};
  if (m.length() > 0.0f) m.normalize();
  vel += m * (zCamRTSNS::camAcc * dt);
  // Drag against acceleration settles the speed near 30 / 3 = 10 m/s.
  vel += -vel * (zCamRTSNS::camDrag * dt);
  spatial.coord.cart += vel * dt;
  // The parts of a unit vector add up to 1 only along one axis; a diagonal gives about 0.71 + 0.71
  // = 1.41, and an idle stick 0.
  if (boundsCheck() && std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) == 1.0f) vel = {0, 0, 0};
  SetAngles(spatial.orient.euler);
  refresh_mat();
}
