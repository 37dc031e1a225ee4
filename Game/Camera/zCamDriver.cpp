/*
 * Drives a camera that trails the average position of its targets. Each frame update() refreshes
 * the targets, turns stick input into velocities, forms a goal pose, corrects it for collision and
 * occlusion, then eases the real pose towards it. Position passes through two stages, goalBasis to
 * blendedGoalBasis to basis, so changes of goal are smoothed twice, while teleports and collisions
 * skip both. A basis holds its place both as loc and as polar values about origin, so the code
 * converts after changing either side. create() must run before update(), since it sets the
 * driverParams that the steps read.
 */
#include "Game/Camera/zCamDriver.h"

#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace {

float F(const BE<float>& v) { return static_cast<float>(v); }

// The type id of the driver parameter assets (0 when the type table has
// no such type, and then no asset is taken for one).
u32 DriverParamType() {
  // Looked up on the first call only, so the type table has to be filled by then; a 0 found too
  // early would stay for the whole run.
  static const u32 tid = Util::RTTID_FindTypeByHash(xStrHash("CamDriverParamWrap"));
  return tid;
}
}  // namespace

zCamRayHelper zCamDriver::rayHelper;

void zCamDriverNS::tweak::SetDefaultParams(Vuva::CamDriverParamWrap::_CamDriverParams& p) {
  // Clears the whole block first, so fields not set below are zero.
  p = {};
  p.target.blend_target_pos = 1;
  p.target.pos_scale = 0.3f;
  p.target.teleport_dist = 15.0f;
  p.goal.pos_vmax = 0.4f;
  p.goal.pos_scale = 0.3f;
  p.goal.pos_y_vmax = 0.4f;
  p.goal.pos_y_scale = 0.3f;
  p.goal.blend_vmax = 0.5f;
  p.goal.blend_scale = 0.1f;
  p.goal.blend_y_vmax = 2.0f;
  p.goal.blend_y_scale = 0.2f;
  p.goal.pos_cheat_vmax = 2.0f;
  p.goal.constrain_visible = 1;
  p.goal.use_separate_y_blend = 1;
  p.goal.FOV_vmax = 0.3f;
  p.input.input_phi_max = 0.1f;
  p.input.input_theta_max = 1.0f;
  p.input.input_theta_scale = 0.02f;
  p.input.input_theta_vmax = 0.039f;
  p.input.theta_falloff_scale = 0.05f;
  p.input.theta_falloff_min_dist = 4.0f;
  p.input.theta_falloff_max_dist = 30.0f;
  p.input.blend_scale = 0.1f;
  p.input.blend_vmax = 1.0f;
  p.occlude.blend_scale = 0.5f;
  p.occlude.blend_vmax = 1.0f;
  p.occlude.restore_time = 0.0f;
  p.rest.phi_scale = 0.01f;
  p.look.pitch_scale = 0.6f;
  p.look.yaw_scale = 0.6f;
  p.look.blend_look_location = 1;
  p.look.look_xz_vmax = 0.8f;
  p.look.look_xz_scale = 0.3f;
  p.look.look_y_vmax = 1.2f;
  p.look.look_y_scale = 0.5f;
  p.FOV = 85.0f * xDEG2RAD;
  p.collision.ignore_collision = 0;
}

// --- Interpolators ----------------------------------------------------------------------------------------

namespace {
// Fraction of the remaining gap to close in this step, with scale given per 60th of a second. A
// scale of 0.3 gives 0.3 at 60 frames per second and 0.6 at 30; at dt = 0.1 the 1.8 is cut to 1,
// so a long frame lands on the goal instead of overshooting.
float Rate(float dt, float scale) { return std::min(60.0f * scale * dt, 1.0f); }

// Shortens the step to the cap without changing its direction; the test for a positive length
// keeps the division from seeing zero.
void CapStep(xVec3& step, float cap) {
  const float len = step.length();
  if (len > cap && len > 0.0f) step *= cap / len;
}
}  // namespace

void zCamDriver::pc_interp1d(float& v, float goal, float dt, float scale, float vmax) {
  const float cap = 60.0f * vmax * dt;
  v += std::clamp(Rate(dt, scale) * (goal - v), -cap, cap);
}

void zCamDriver::pc_interp1d(float& v, float goal, float dt, float scale) { v += Rate(dt, scale) * (goal - v); }

void zCamDriver::pc_interp3d(xVec3& v, const xVec3& goal, float dt, float scale, float vmax) {
  xVec3 step = (goal - v) * Rate(dt, scale);
  CapStep(step, 60.0f * vmax * dt);
  v += step;
}

void zCamDriver::pc_interp3d(xVec3& v, const xVec3& goal, float dt, float scale) {
  v += (goal - v) * Rate(dt, scale);
}

void zCamDriver::pc_interpxy(xVec3& v, const xVec3& goal, float dt, float scale, float vmax) {
  xVec3 step = (goal - v) * Rate(dt, scale);
  // The step works on x and z, leaving height alone. y is dropped before the cap so that a large
  // height difference does not use up the horizontal speed.
  step.y = 0.0f;
  CapStep(step, 60.0f * vmax * dt);
  v += step;
}

// Maps low, mid and high to -1, 0 and 1 with a separate slope on each side. With 0, 2 and 10, x =
// 6 gives 0.5 and x = 1 gives -0.5. The three must be strictly increasing, or a division by zero
// is possible.
void zCamDriver::inverse_blend3(float x, float low, float mid, float high, float& out) {
  const float t = x > mid ? (x - mid) / (high - mid) : (x - mid) / (mid - low);
  out = std::clamp(t, -1.0f, 1.0f);
}

float zCamDriver::GetBaseDirOffset(float theta) {
  float d = zCamHelperNS::calcAngleDiff(theta, xrmod(sCamTweakDirYawCur));
  if (d > xPI) d -= xPI;
  if (d < -xPI) d += xPI;
  return d;
}

float zCamDriver::GetBlendedTheta(float theta, float offset, float dt) {
  const float range = sCamTweakDirYawRangeCur;
  if (std::fabs(offset) <= range) return theta;
  // Only the part of the offset outside the free range is followed, so the pull starts from zero
  // at the edge instead of jumping. With a range of 0.2, an offset of 0.5 pulls towards a point
  // 0.3 away.
  offset += offset > 0.0f ? -range : range;
  pc_interp1d(theta, theta + offset, dt, sCamTweakDirRigidityCur);
  return xrmod(theta);
}

// --- Creation, parameters, targets ---------------------------------------------------------------------------

void zCamDriver::create() {
  xCam::create();
  flags |= kCamFlagDriver | kCamFlagDriverMisc;
  coord_type = XCAM_COORD_SPHERE;
  orient_type = XCAM_ORIENT_QUAT;
  SetupCameraParams(globals.gameCur ? globals.gameCur->GetCameraParamHandle() : nullptr);
  fov = F(driverParams->FOV);
}

void zCamDriver::SetupCameraParams(const World::EntityHandleBase* handle) {
  constexpr s32 kBase = static_cast<s32>(sizeof(_CamBaseParams));
  constexpr s32 kSize = kBase + static_cast<s32>(sizeof(_CamDriverParams));
  const u32 tid = DriverParamType();
  void* blob = handle ? handle->BlobData() : nullptr;
  // The block is the base parameters followed by the driver's, so the type and the size of both
  // together are checked before pointing past the base. The pointer then refers into the asset
  // itself, which must stay loaded while the camera uses it.
  if (blob && tid != 0 && Util::IsType(handle->typeID, tid) && handle->blobSize >= kSize) {
    driverParams = reinterpret_cast<_CamDriverParams*>(static_cast<u8*>(blob) + kBase);
  } else {
    void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(_CamDriverParams), 0, eMemMgrTag_Camera);
    driverParams = static_cast<_CamDriverParams*>(mem);
    zCamDriverNS::tweak::SetDefaultParams(*driverParams);
  }
  xCam::SetupCameraParams(handle);
}

// An explicit override wins over the parameter asset's target block; the result is null if neither
// is set.
const _BlendValues* zCamDriver::GetBlendValues() const {
  if (blendValues) return blendValues;
  return driverParams ? &driverParams->target : nullptr;
}

// Duplicates are not refused: a target added twice weighs double in the average and takes two
// removals.
bool zCamDriver::AddTarget(zCamTarget* t) {
  if (!t || targetCount >= kMaxTargets) return false;
  targets[targetCount++] = t;
  return true;
}

void zCamDriver::RemoveTarget(zCamTarget* t) {
  for (int i = 0; i < targetCount; ++i) {
    if (targets[i] != t) continue;
    // The last entry fills the gap, so removal does not keep the order of the targets.
    targets[i] = targets[--targetCount];
    targets[targetCount] = nullptr;
    return;
  }
}

// Overrides theta for the next reset only, because reset() clears the component bits once it has
// used them.
void zCamDriver::set_start_theta(float theta) {
  resetBasis.theta = theta;
  resetComponents |= kResetTheta;
}

void zCamDriver::start() {
  xCam::start();
  if (group) init(*group);
}

void zCamDriver::init(xCamGroup& g) {
  // The group's matrix has to be taken first, since reset() derives the starting theta from its
  // view direction.
  mat = g.mat;
  while (targetCount > 0) RemoveTarget(targets[targetCount - 1]);
  for (int p = zViewportGetNextPlayer(viewportIndex, -1); p >= 0; p = zViewportGetNextPlayer(viewportIndex, p)) {
    const zPlayerContainer* players = globals.players;
    const zNetPlayer* player = players ? (*players)[p] : nullptr;
    if (player && player->GetCameraIgnore()) continue;
    AddTarget(p);
  }
  reset(targetLoc, basis, restConfig);
  blendedGoalBasis = basis;
  lookLoc = basis.origin;
}

void zCamDriver::blend_targets(const zCamTarget** list, int n, xVec3& loc, xVec3& unrooted, xVec3& motion) {
  if (n <= 0) return;
  xVec3 l{0, 0, 0}, u{0, 0, 0}, m{0, 0, 0};
  for (int i = 0; i < n; ++i) {
    l += list[i]->loc;
    u += list[i]->loc_unrooted;
    m += list[i]->loc_motion;
  }
  // A single target is copied as it is; several get equal weight. With n of 0 or less the outputs
  // keep their old values.
  if (n == 1) {
    loc = list[0]->loc;
    unrooted = list[0]->loc_unrooted;
    motion = list[0]->loc_motion;
    return;
  }
  loc = l / static_cast<float>(n);
  unrooted = u / static_cast<float>(n);
  motion = m / static_cast<float>(n);
}

void zCamDriver::reset_targets() {
  if (targetCount <= 0) {
    targetLoc = {0, 0, 0};
    targetMotion = {0, 0, 0};
    return;
  }
  for (int i = 0; i < targetCount; ++i) targets[i]->reset();
  blend_targets(const_cast<const zCamTarget**>(targets), targetCount, targetLoc, targetLocUnrooted, targetMotion);
}

float zCamDriver::getCurrentDefaultHeight() { return sCamTweakPivotHeightCur; }

void zCamDriver::reset(xVec3& tl, zCamBasis& b, zCamRestConfig& rest) {
  reset_targets();
  tl = targetLoc;
  rest.userPlaced = rest.holdStill = rest.returnToCenter = rest.overrideDist = rest.doCloseup = false;
  rest.idleTimer = rest.vOffset = rest.hOffset = rest.dOffset = rest.offsetReturnTimer = 0.0f;
  rest.vOffsetMin = -1.0f;
  rest.vOffsetMax = 1.0f;
  b.origin = tl;
  b.origin.y += getCurrentDefaultHeight();
  b.dist = (resetComponents & kResetDist) ? resetBasis.dist : rest.dist;
  b.phi = (resetComponents & kResetPhi) ? resetBasis.phi : rest.phi;
  b.yaw = (resetComponents & kResetYaw) ? resetBasis.yaw : 0.0f;
  b.pitch = (resetComponents & kResetPitch) ? resetBasis.pitch : 0.0f;
  // The camera direction is the view heading plus half a turn, which puts the camera behind the
  // target and keeps the view it takes over.
  b.theta = (resetComponents & kResetTheta) ? resetBasis.theta : xrmod(xPI + xatan2(mat.at.x, mat.at.z));
  userVel.phi = userVel.theta = 0.0f;
  resetComponents = 0;
  // Comes after the origin and the polar values are settled, because loc is computed from them.
  // The copies into the goals below then leave nothing to blend on the first frame.
  polar_to_cart(b);
  lookLocVel = occludeTimer = 0.0f;
  wasOccluded = false;
  goalBasis = blendedGoalBasis = b;
}

void zCamDriver::SetAimTarget(const xVec3& p) {
  reset_targets();
  basis.origin = targetLoc;
  basis.pitch = 0.0f;
  zCamHelperNS::SetAimTarget(basis, p);
  // The goals take the aimed pose as well, otherwise the next update would start blending back
  // towards the old one.
  goalBasis = blendedGoalBasis = basis;
}

// --- Steps ---------------------------------------------------------------------------------------------------

void zCamDriver::update_input(float dt, const zCamBasis& b, zCamRestConfig&, zCamVelocity& vel) {
  const xVec2 a = analog;
  // The squared stick length multiplies each axis, so the response is cubic: half tilt on one axis
  // gives 0.25 * 0.5 = 0.125 of the full rate, which allows fine control near the centre.
  const float s = a.x * a.x + a.y * a.y;
  if (zCameraTweakNS::tweakChanged && s < 0.00001f) {
    userVel = {};
    vel = {};
    return;
  }
  const auto& in = driverParams->input;
  const float phiRate = s * a.y * F(in.input_phi_max);
  float thetaRate = s * a.x * F(in.input_theta_max);
  const float falloff = F(in.theta_falloff_scale);
  const float lo = F(in.theta_falloff_min_dist), hi = F(in.theta_falloff_max_dist);
  // Turning slows with distance, linearly between the two limits. With the defaults 0.05, 4 and
  // 30, a distance of 17 gives 0.05 + 0.95 * 13 / 26 = 0.525 of the rate.
  if (falloff != 0.0f && b.dist > lo) {
    if (b.dist >= hi)
      thetaRate *= falloff;
    else
      thetaRate *= falloff + (1.0f - falloff) * (hi - b.dist) / (hi - lo);
  }
  pc_interp1d(userVel.phi, phiRate, dt, F(in.blend_scale), F(in.blend_vmax));
  pc_interp1d(userVel.theta, thetaRate, dt, F(in.blend_scale), F(in.blend_vmax));
  // Easing alone would leave tiny remainders, and apply_input() tests theta velocity against
  // exactly zero, so small values are cut off here.
  if (std::fabs(userVel.phi) < 0.00001f) userVel.phi = 0.0f;
  if (std::fabs(userVel.theta) < 0.00001f) userVel.theta = 0.0f;
  vel.phi = userVel.phi;
  vel.theta = userVel.theta;
}

void zCamDriver::update_goal(float, const zCamBasis& b, const zCamRestConfig& rest, const zCamTarget**, int,
                             const xVec3& tl, const xVec3&, zCamVelocity&, zCamBasis& goal) {
  goal.origin = tl;
  goal.origin.y += getCurrentDefaultHeight();
  // Theta is measured from where the camera is now to the moved target, and only phi and distance
  // are replaced by their rest values. The camera is therefore towed behind the target instead of
  // holding a fixed compass direction.
  goal.loc = b.loc;
  cart_to_polar(goal);
  goal.phi = rest.phi;
  goal.dist = rest.dist;
  polar_to_cart(goal);
  goal.pitch = goal.yaw = 0.0f;
}

bool zCamDriver::any_cheating() const { return zViewportIsAnyCheating(viewportIndex); }

void zCamDriver::update_precollision(float, const zCamBasis& b, const zCamBasis& goalIn, rayInfo& ray,
                                     zCamBasis& cur, zCamBasis& goal) {
  // Both poses are given the goal's origin before their polar values are worked out, so that their
  // angles and distances can be compared.
  goal.origin = cur.origin = goalIn.origin;
  cur.loc = b.loc;
  goal.loc = goalIn.loc;
  goal.pitch = goalIn.pitch;
  goal.yaw = goalIn.yaw;
  cart_to_polar(cur);
  cart_to_polar(goal);
  rayHelper.castRay(goal.origin, goal.loc, ray);
  if (any_cheating() || (flags & kCamFlagNoCollision) || !driverParams->goal.constrain_visible) {
    ray.hit = false;
    return;
  }
  rayInfo visibility;
  rayHelper.castRay(cur.loc, goal.loc, visibility);
}

void zCamDriver::apply_input(float dt, const zCamRestConfig& rest, zCamBasis& b, zCamVelocity& vel) {
  if (vel.theta == 0.0f && b.phi == rest.phi) return;
  if (vel.theta != 0.0f) {
    // The aim is half a turn away in the stick's direction, so the speed cap sets the turning
    // rate. With the default scale of 0.02 the uncapped step is 0.063 radians per 60th of a
    // second; full velocity caps it at 0.039 and a velocity of 0.125 at 0.0049.
    const float goal = vel.theta < 0.0f ? b.theta - xPI : b.theta + xPI;
    pc_interp1d(b.theta, goal, dt, F(driverParams->input.input_theta_scale),
                std::fabs(vel.theta) * F(driverParams->input.input_theta_vmax));
    b.theta = xrmod(b.theta);
  }
  if (b.phi != rest.phi) pc_interp1d(b.phi, rest.phi, dt, F(driverParams->rest.phi_scale));
  polar_to_cart(b);
}

// Expresses the pose as a distance and direction about the look point, not about the basis origin,
// because the two differ while lookLoc is still easing.
void zCamDriver::coord_to_local(const zCamBasis& b) {
  spatial.coord.sphere.origin = lookLoc;
  const xVec3 look = lookLoc - b.loc;
  spatial.coord.sphere.dist = look.length();
  xMat3x3 m;
  xMat3x3LookVec(&m, &look);
  xQuatFromMat(&spatial.coord.sphere.dir, &m);
}

void zCamDriver::apply_basis(zCamBasis& b) {
  mat.pos = b.loc;
  if (b.fov != fov) SetFOV(b.fov);
  coord_to_local(b);
  const float dx = lookLoc.x - b.loc.x, dz = lookLoc.z - b.loc.z;
  // With the look point almost straight above or below, the heading is undefined, so the position
  // is applied but the previous orientation stays.
  if (dx * dx + dz * dz < 0.001f) return;
  const float yaw = xrmod(b.yaw + xatan2(dx, dz) + getCurrentYawOffset(restConfig) + xPI) - xPI;
  const float pitch = b.phi - b.pitch - getCurrentPitchOffset(restConfig);
  xMat3x3Euler(&mat, yaw, pitch, 0.0f);
  xQuatFromMat(&spatial.orient.quat, &mat);
}

// --- The frame -----------------------------------------------------------------------------------------------

void zCamDriver::update(xScene&, float dt) {
  if (targetCount <= 0) return;
  const _CamDriverParams& P = *driverParams;
  const bool cheat = any_cheating();
  bool teleported = false;
  // The call stands on the left of the || so that it runs for each target; the other way round,
  // one teleport would stop the remaining targets from being updated.
  for (int i = 0; i < targetCount; ++i) teleported = targets[i]->update(dt, GetBlendValues()) || teleported;
  const zCamTarget** list = const_cast<const zCamTarget**>(targets);
  blend_targets(list, targetCount, targetLoc, targetLocUnrooted, targetMotion);

  update_input(dt, basis, restConfig, inputVel);
  update_rest(dt, list, targetCount, targetMotion, basis, goalBasis, inputVel, restConfig);
  basis.fov = fov;
  goalBasis.fov = F(P.FOV) + sCamTweakFOVCur;
  update_goal(dt, basis, restConfig, list, targetCount, targetLoc, targetMotion, inputVel, goalBasis);
  update_position(dt, teleported, goalBasis.origin, targetLocUnrooted, goalBasis.loc);

  // Collision and occlusion work on copies, so basis keeps the camera's real place for the
  // blending further down.
  zCamBasis cur = basis, goal = goalBasis;
  rayInfo ray;
  ray.hit = false;
  update_precollision(dt, basis, goalBasis, ray, cur, goal);
  if (!ray.hit) wasOccluded = false;

  bool collided = false, result = false, cut = false;
  if (!cheat && !(flags & kCamFlagNoCollision) && !wasOccluded)
    result = update_collision(dt, cur, ray, restConfig, goal, inputVel, collided);
  // Input is dropped while the view is blocked, so the stick does not work against the correction.
  // The blockage must last longer than restore_time before occlusion handling starts; with the
  // default of 0 that is the first blocked frame with dt above 0.
  if (result || wasOccluded) {
    inputVel = {};
    userVel = {};
    occludeTimer += dt;
    if (occludeTimer > F(P.occlude.restore_time)) {
      wasOccluded = true;
      xVec3 newOrigin;
      cut = update_occlude(dt, cur, restConfig, goal, newOrigin);
      if (!cut) {
        // Without a cut, collision is run again about the origin that occlusion handling supplied.
        // Only the resulting location is kept, and its polar values are then measured about the
        // original origin.
        zCamBasis c2 = cur, g2 = goal;
        c2.origin = g2.origin = newOrigin;
        cart_to_polar(c2);
        cart_to_polar(g2);
        ray.endpoint = goal.loc;
        ray.hit = false;
        update_collision(dt, c2, ray, restConfig, g2, inputVel, collided);
        goal.loc = g2.loc;
        cart_to_polar(goal);
      } else {
        wasOccluded = false;
      }
    }
  } else {
    occludeTimer = 0.0f;
  }

  goalBasis.loc = goal.loc;
  goalBasis.pitch = goal.pitch;
  goalBasis.yaw = goal.yaw;
  cart_to_polar(goalBasis);
  update_goal_hook(dt, goalBasis);

  const bool occluded = wasOccluded;
  const bool separateY = P.goal.use_separate_y_blend != 0;
  const float blendXZScale = occluded ? F(P.occlude.blend_scale) : F(P.goal.blend_scale);
  const float blendXZCap = cheat ? F(P.goal.pos_cheat_vmax) : occluded ? F(P.occlude.blend_vmax) : F(P.goal.blend_vmax);
  // Easing through a teleport or a collision would drag the camera across the gap or through the
  // obstacle, so the blended goal jumps straight to the goal.
  if (teleported || collided) {
    blendedGoalBasis.loc = goalBasis.loc;
  } else if (separateY) {
    pc_interpxy(blendedGoalBasis.loc, goalBasis.loc, dt, blendXZScale, blendXZCap);
    pc_interp1d(blendedGoalBasis.loc.y, goalBasis.loc.y, dt,
                occluded ? F(P.occlude.blend_scale) : F(P.goal.blend_y_scale),
                cheat ? F(P.goal.pos_cheat_vmax) : occluded ? F(P.occlude.blend_vmax) : F(P.goal.blend_y_vmax));
  } else {
    pc_interp3d(blendedGoalBasis.loc, goalBasis.loc, dt, blendXZScale, blendXZCap);
  }

  const float posCap = cheat ? F(P.goal.pos_cheat_vmax) : F(P.goal.pos_vmax);
  if (cut || teleported || collided) {
    basis.loc = goalBasis.loc;
  } else if (separateY) {
    pc_interpxy(basis.loc, blendedGoalBasis.loc, dt, F(P.goal.pos_scale), posCap);
    pc_interp1d(basis.loc.y, blendedGoalBasis.loc.y, dt, F(P.goal.pos_y_scale),
                cheat ? F(P.goal.pos_cheat_vmax) : F(P.goal.pos_y_vmax));
  } else {
    pc_interp3d(basis.loc, blendedGoalBasis.loc, dt, F(P.goal.pos_scale), posCap);
  }

  // The pivot has moved since the polar values were computed, so they are rebuilt before
  // apply_input() turns theta around it.
  basis.origin = goalBasis.origin;
  cart_to_polar(basis);
  apply_input(dt, restConfig, basis, inputVel);
  blendedGoalBasis.origin = basis.origin;
  cart_to_polar(blendedGoalBasis);
  // The blended goal gets the same turn as the camera; if it stayed behind, the next frame's
  // easing would pull the camera back against the stick.
  apply_input(dt, restConfig, blendedGoalBasis, inputVel);

  // FOV_vmax acts here as the blend fraction, not as a speed cap: at 0.3 the field of view closes
  // 30 percent of the gap per 60th of a second.
  pc_interp1d(basis.fov, goalBasis.fov, dt, F(P.goal.FOV_vmax));

  // A collision alone does not jump the look point: the camera's place may snap while the view
  // direction still eases. A cut or teleport moves both at once.
  if (!cut && !teleported && P.look.blend_look_location) {
    pc_interp1d(lookLoc.y, basis.origin.y, dt, F(P.look.look_y_scale),
                cheat ? F(P.goal.pos_cheat_vmax) : F(P.look.look_y_vmax));
    pc_interpxy(lookLoc, basis.origin, dt, F(P.look.look_xz_scale),
                cheat ? F(P.goal.pos_cheat_vmax) : F(P.look.look_xz_vmax));
  } else {
    lookLoc = basis.origin;
  }

  pc_interp1d(basis.pitch, goalBasis.pitch, dt, F(P.look.pitch_scale));
  pc_interp1d(basis.yaw, goalBasis.yaw, dt, F(P.look.yaw_scale));
  // Comes after the look point, pitch, yaw and field of view have been eased, since it builds the
  // final matrix from all of them.
  apply_basis(basis);
  post_process(basis, lookLoc, restConfig);
}
