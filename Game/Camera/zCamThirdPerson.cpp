/*
 * Keeps a camera on one player by working in polar form: the angles theta and phi and a distance
 * about an origin. SetupCameraParams has to come first, because the getters and the steps read
 * through thirdPersonParams. update_input turns the stick into angular speeds, update_goal turns
 * those speeds or a centring request into goal angles and an origin, and update_collision limits
 * the distance that goal asks for. The flags doCenter and doForceLookAt choose how the angles
 * move, and rest carries the held distance and the idle state between frames.
 */
#include "Game/Camera/zCamThirdPerson.h"

#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Camera/zCameraTweakAssets.h"
#include "Game/Player/zNetPlayer.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {
using ThirdPersonParams = CamThirdPersonParamWrap::_CamThirdPersonParams;
// The 31 rows of four bytes account for the whole 124-byte record, so a member added to the struct
// needs a row here as well.
constinit const Schema::Field kThirdPersonFields[] = {
    SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.goal.motion_scale), SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.goal.goal_phi_min),
    SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.goal.goal_phi_max), SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.goal.goal_dist_min),
    SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.input.input_phi_scale), SCHEMA_VALUE(ThirdPersonParams, ExtraBlendValues.input.input_phi_vmax),
    SCHEMA_VALUE(ThirdPersonParams, goal.dist),                      SCHEMA_VALUE(ThirdPersonParams, goal.phi),
    SCHEMA_VALUE(ThirdPersonParams, rest.return_time),               SCHEMA_VALUE(ThirdPersonParams, centering.theta_scale),
    SCHEMA_VALUE(ThirdPersonParams, centering.theta_vmax),           SCHEMA_VALUE(ThirdPersonParams, centering.phi_scale),
    SCHEMA_VALUE(ThirdPersonParams, centering.phi_vmax),             SCHEMA_VALUE(ThirdPersonParams, centering.theta_tolerance),
    SCHEMA_VALUE(ThirdPersonParams, centering.phi_tolerance),        SCHEMA_VALUE(ThirdPersonParams, centering.dist_tolerance),
    SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.theta_scale),        SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.theta_vmax),
    SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.phi_scale),          SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.phi_vmax),
    SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.theta_tolerance),    SCHEMA_VALUE(ThirdPersonParams, lookAtPoint.phi_tolerance),
    SCHEMA_VALUE(ThirdPersonParams, Input.Theta.Acceleration),       SCHEMA_VALUE(ThirdPersonParams, Input.Theta.MaxSpeed),
    SCHEMA_VALUE(ThirdPersonParams, Input.Phi.Acceleration),         SCHEMA_VALUE(ThirdPersonParams, Input.Phi.MaxSpeed),
    SCHEMA_VALUE(ThirdPersonParams, Coeff1),                         SCHEMA_VALUE(ThirdPersonParams, Coeff2),
    SCHEMA_VALUE(ThirdPersonParams, Coeff3),                         SCHEMA_VALUE(ThirdPersonParams, Collision.ReturnRate),
    SCHEMA_VALUE(ThirdPersonParams, Collision.Radius),
};
constinit const Schema::Record kThirdPersonRecord = SCHEMA_RECORD(ThirdPersonParams, "_CamThirdPersonParams", kThirdPersonFields, 4);
// Mirrors the blob's layout: 32 bytes of base and 144 of driver parameters put the third-person
// record at byte 176, the offset SetupCameraParams adds to the blob pointer.
struct ThirdPersonWrap {
  _CamBaseParams base;
  CamDriverParamWrap::_CamDriverParams driver;
  ThirdPersonParams thirdPerson;
};
static_assert(sizeof(ThirdPersonWrap) == 32 + 144 + 124);
constinit const Schema::Field kWrapFields[] = {
    SCHEMA_EMBED(ThirdPersonWrap, base, kCamBaseParamsRecord),
    SCHEMA_EMBED(ThirdPersonWrap, driver, kCamDriverParamsRecord),
    SCHEMA_EMBED(ThirdPersonWrap, thirdPerson, kThirdPersonRecord),
};
}  // namespace

constinit const Schema::Record kCamThirdPersonParamWrapRecord =
    SCHEMA_RECORD(ThirdPersonWrap, "CamThirdPersonParamWrap", kWrapFields, 4);
SCHEMA_REGISTER(kCamThirdPersonParamWrapRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace zCamThirdPersonNS {
// Shared by all third-person cameras: AddTarget on one of them changes the player index the others
// follow too.
zCamThirdPersonTarget playerTargets;
namespace tweak::collision {
// Compared with a timer in seconds, so at 1500 a held distance lasts 25 minutes unless the growth
// test in update_collision releases it first. Zero or less turns the timeout off.
float backoffTimeout = 1500.0f;
float backoffVmax = 10.0f;
}  // namespace tweak::collision

void tweak::SetDefaultParams(Vuva::CamThirdPersonParamWrap::_CamThirdPersonParams& p) {
  constexpr float kDeg = 0.017453292f;
  // SetupCameraParams passes a block fresh from xMemAlloc, so everything is cleared first. Members
  // not assigned below, such as the stick speeds, the accelerations, Coeff1 and Coeff2, stay zero.
  p = {};
  p.ExtraBlendValues.goal.motion_scale = 12.5f;
  p.ExtraBlendValues.goal.goal_phi_min = -45 * kDeg;
  p.ExtraBlendValues.goal.goal_phi_max = 45 * kDeg;
  p.ExtraBlendValues.goal.goal_dist_min = 1.0f;
  p.ExtraBlendValues.input.input_phi_scale = 0.1f;
  p.ExtraBlendValues.input.input_phi_vmax = 1.0f;
  p.goal.dist = 3.0f;
  p.goal.phi = 15 * kDeg;
  p.rest.return_time = 10.0f;
  p.centering.theta_scale = p.centering.theta_vmax = p.centering.phi_scale = p.centering.phi_vmax = 100.0f;
  p.centering.theta_tolerance = p.centering.phi_tolerance = 5 * kDeg;
  p.centering.dist_tolerance = 0.1f;
  p.lookAtPoint.theta_scale = 1.0f;
  p.lookAtPoint.theta_vmax = 5.0f;
  p.lookAtPoint.phi_scale = 1.0f;
  p.lookAtPoint.phi_vmax = 5.0f;
  p.lookAtPoint.theta_tolerance = p.lookAtPoint.phi_tolerance = 1 * kDeg;
  p.Coeff3 = 1.0f;
  p.Collision.ReturnRate = 1.0f;
  p.Collision.Radius = 0.5f;
}
}  // namespace zCamThirdPersonNS

namespace {
constexpr int kCamFlagThirdPerson = 0x10000;
// Used on two scales: against the squared stick length, where it means a deflection of about
// 0.0032, and directly against angular speeds.
constexpr float kStillStick = 0.00001f;

float ThirdPersonF(const BE<float>& v) { return static_cast<float>(v); }

// The type id of the third-person parameter assets (0 while the type table
// has no such row: no asset is taken then).
u32 ThirdPersonParamType() {
  // Looked up on the first call and then kept, so a 0 found at that moment lasts for the rest of
  // the run.
  static const u32 tid = Util::RTTID_FindTypeByHash(xStrHash("CamThirdPersonParamWrap"));
  return tid;
}

// The rates, caps and tolerances of centring or of facing a point.
struct Rates {
  float thetaScale, thetaVmax, phiScale, phiVmax, thetaTolerance, phiTolerance;
};
// A template because centering and lookAtPoint are separate unnamed structs that share these
// member names; the dist_tolerance found only in centering is left out.
template <class G>
Rates RatesOf(const G& g) {
  return {ThirdPersonF(g.theta_scale), ThirdPersonF(g.theta_vmax), ThirdPersonF(g.phi_scale), ThirdPersonF(g.phi_vmax), ThirdPersonF(g.theta_tolerance), ThirdPersonF(g.phi_tolerance)};
}

const zNetPlayer* PlayerOf(const zCamTarget* t) {
  // dynamic_cast of a null pointer gives null, so a missing target and a target of another kind
  // both come back as no player.
  const auto* pt = dynamic_cast<const zCamPlayerTarget*>(t);
  return pt ? pt->GetPlayer() : nullptr;
}
}  // namespace

// --- The target ---------------------------------------------------------------------------------------------

bool zCamThirdPersonTarget::GetCamTargetPos(xVec3& v) {
  const zNetPlayer* p = GetPlayer();
  if (!p) return false;
  v = p->GetPositionToTarget();
  return true;
}

// True means the target jumped and was reset. An ordinary step and a missing player both return
// false, so false doesn't prove that the position is fresh.
bool zCamThirdPersonTarget::update(float dt, const _BlendValues* blend) {
  xVec3 p;
  if (!GetCamTargetPos(p)) return false;
  const float teleport = blend ? ThirdPersonF(blend->teleport_dist) : 15.0f;
  // Compares squares to avoid a root: without blend values the limit is 15, so a squared distance
  // above 225 counts as a teleport. The motion is then zeroed, or the look-ahead would throw the
  // pivot forward by the whole jump.
  if (p.Distance2(loc_base) > teleport * teleport) {
    reset();
    loc_unrooted = loc;
    loc_motion = {0, 0, 0};
    return true;
  }
  loc_base = p;
  // Taken before blended_loc moves, so loc_motion becomes this update's displacement. It isn't
  // divided by dt, so it is no speed.
  const xVec3 old = blended_loc;
  if (blend && blend->blend_target_pos)
    zCamDriver::pc_interp3d(blended_loc, loc_base, dt, ThirdPersonF(blend->pos_scale));
  else
    blended_loc = loc_base;
  loc_motion = blended_loc - old;
  loc_unrooted = loc = blended_loc;
  return false;
}

// --- The camera ---------------------------------------------------------------------------------------------

void zCamThirdPerson::create() {
  zCamDriver::create();
  flags |= kCamFlagThirdPerson;
  collisionFrac = 1.0f;
}

// An asset is used in place only if its type matches and its blob holds at least 300 bytes (176
// before this record plus 124). thirdPersonParams then points into the blob, which must stay
// loaded while the camera reads it. Otherwise a block is allocated and filled with defaults.
void zCamThirdPerson::SetupCameraParams(const World::EntityHandleBase* handle) {
  constexpr s32 kOffset = static_cast<s32>(sizeof(_CamBaseParams) + sizeof(_CamDriverParams));
  constexpr s32 kSize = kOffset + static_cast<s32>(sizeof(Params));
  const u32 tid = ThirdPersonParamType();
  void* blob = handle ? handle->BlobData() : nullptr;
  if (blob && tid != 0 && Util::IsType(handle->typeID, tid) && handle->blobSize >= kSize) {
    thirdPersonParams = reinterpret_cast<Params*>(static_cast<u8*>(blob) + kOffset);
  } else {
    thirdPersonParams = static_cast<Params*>(xMemAlloc(Memory::GlobalHeap, sizeof(Params), 0, eMemMgrTag_Camera));
    zCamThirdPersonNS::tweak::SetDefaultParams(*thirdPersonParams);
  }
  zCamDriver::SetupCameraParams(handle);
}

void zCamThirdPerson::start() {
  zCamDriver::start();
  // Last, because reset clears doCenter and a reset after this call would cancel the centring.
  CenterCamera();
}

void zCamThirdPerson::CenterCamera() {
  doCenter = true;
  // The heading is sampled once: a player who turns while the camera swings round isn't followed.
  // Without a player it is the goal's present heading, so theta has nowhere to go.
  centerTheta = GetCenteringTheta(GetTarget(0));
}

void zCamThirdPerson::AddTarget(int player) {
  zCamThirdPersonNS::playerTargets.SetPlayerIndex(static_cast<u32>(player));
  zCamDriver::AddTarget(&zCamThirdPersonNS::playerTargets);
}

// The index is ignored because AddTarget registers the same shared object whatever the player.
void zCamThirdPerson::RemoveTarget(int) { zCamDriver::RemoveTarget(&zCamThirdPersonNS::playerTargets); }

void zCamThirdPerson::SetAimTarget(const xVec3& p) {
  zCamDriver::SetAimTarget(p);
  // Drops both easing modes, so update_goal doesn't pull the angles away from the new aim.
  doCenter = doForceLookAt = false;
}

// Takes the first target as it is and mixes nothing. With an empty list the three outputs keep the
// caller's values.
void zCamThirdPerson::blend_targets(const zCamTarget** list, int n, xVec3& loc, xVec3& unrooted, xVec3& motion) {
  if (n <= 0) return;
  loc = list[0]->loc;
  unrooted = list[0]->loc_unrooted;
  motion = list[0]->loc_motion;
}

void zCamThirdPerson::reset(xVec3& tl, zCamBasis& b, zCamRestConfig& rest) {
  rest.dist = targetCount > 0 ? GetGoalDist(targets[0]) : 4.0f;
  zCamDriver::reset(tl, b, rest);
  doCenter = doForceLookAt = false;
  collisionFrac = 1.0f;
  // Larger than any ordinary goal distance, so the next update_collision takes its shrinking
  // branch and adopts the goal at once: with a goal of 3, 3 < 1000 sets dOffset to 3.
  rest.dOffset = 1000.0f;  // the allowed distance of the back-off
}

float zCamThirdPerson::getCurrentPitchOffset(const zCamRestConfig&) { return sCamTweakPitchCur; }

// Tweaks are added to the record's value and don't replace it: a distance of 3 with an adjustment
// of 2 gives 5.
float zCamThirdPerson::GetGoalDist(const zCamTarget*) { return ThirdPersonF(thirdPersonParams->goal.dist) + sCamTweakDistAdjCur; }
float zCamThirdPerson::GetGoalPhi(const zCamTarget*) { return ThirdPersonF(thirdPersonParams->goal.phi) + sCamTweakPitchCur; }
float zCamThirdPerson::GetGoalFOV(const zCamTarget*) { return ThirdPersonF(driverParams->FOV) + sCamTweakFOVCur; }
float zCamThirdPerson::GetLookaheadMultiplier(const zCamTarget*) {
  return ThirdPersonF(thirdPersonParams->ExtraBlendValues.goal.motion_scale);
}

// Theta is measured as atan2(x, z), so negating both parts gives the direction behind the player.
// Facing +x yields -pi/2 before xrmod wraps it.
float zCamThirdPerson::GetCenteringTheta(const zCamTarget* t) {
  const zNetPlayer* p = PlayerOf(t);
  if (!p) return goalBasis.theta;
  const xVec3& forward = p->GetMat()->at;
  return xrmod(xatan2(-forward.x, -forward.z));
}

// --- Steps ---------------------------------------------------------------------------------------------------

void zCamThirdPerson::update_input(float dt, const zCamBasis&, zCamRestConfig&, zCamVelocity& vel) {
  // A copy, since the response polynomial below rewrites it and the stored stick value must
  // survive.
  xVec2 a = analog;
  // When a tweak has just changed and the stick is at rest, leftover turning speed is dropped so
  // that it can't carry the camera off the new framing.
  if (zCameraTweakNS::tweakChanged && a.x * a.x + a.y * a.y < kStillStick) {
    vel = {};
    return;
  }
  const Params& P = *thirdPersonParams;
  zCamHelperNS::Polynomial(a, ThirdPersonF(P.Coeff1), ThirdPersonF(P.Coeff2), ThirdPersonF(P.Coeff3));
  // Scales the accelerations alone, so aiming changes how quickly a turn builds up while the top
  // speeds stay those of the record.
  const float aim = GetAimSensitivityMultiplier();
  zCamHelperNS::AccelerateToTarget(vel.theta, a.x, ThirdPersonF(P.Input.Theta.MaxSpeed), ThirdPersonF(P.Input.Theta.Acceleration) * aim, dt);
  zCamHelperNS::AccelerateToTarget(vel.phi, a.y, ThirdPersonF(P.Input.Phi.MaxSpeed), ThirdPersonF(P.Input.Phi.Acceleration) * aim, dt);
  if (std::fabs(vel.theta) < kStillStick) vel.theta = 0.0f;
  if (std::fabs(vel.phi) < kStillStick) vel.phi = 0.0f;
  if (doForceLookAt) vel.theta = vel.phi = 0.0f;
}

void zCamThirdPerson::ease_goal(float dt, float thetaTarget, float phiTarget, bool centring, zCamBasis& goal) {
  const Params& P = *thirdPersonParams;
  const Rates rates = centring ? RatesOf(P.centering) : RatesOf(P.lookAtPoint);
  // Moves the target by a full turn when needed, so the goal goes the short way round. From 6.1
  // towards 0.2 the gap is 5.9, above pi, so the target becomes about 6.48 and the turn is +0.38
  // instead of -5.9.
  if (thetaTarget - goal.theta > xPI) thetaTarget -= 2 * xPI;
  if (goal.theta - thetaTarget > xPI) thetaTarget += 2 * xPI;
  pc_interp1d(goal.theta, thetaTarget, dt, rates.thetaScale, rates.thetaVmax);
  goal.theta = xrmod(goal.theta);
  thetaTarget = xrmod(thetaTarget);
  const float phiMin = ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_min), phiMax = ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_max);
  pc_interp1d(goal.phi, phiTarget, dt, rates.phiScale, rates.phiVmax);
  goal.phi = std::clamp(goal.phi, phiMin, phiMax);
  goal.dist = GetGoalDist(GetTarget(0));
  // update_goal sets the origin afresh before calling here, so the height is added once per update
  // and doesn't pile up.
  goal.origin.y += getCurrentDefaultHeight();
  // Both angles must be within tolerance before either mode ends; the stick steers again from the
  // following update. The default centring tolerance is 5 degrees, about 0.087 radians.
  if (std::fabs(zCamHelperNS::calcAngleDiff(goal.theta, thetaTarget)) < rates.thetaTolerance &&
      std::fabs(phiTarget - goal.phi) < rates.phiTolerance)
    doCenter = doForceLookAt = false;
}

void zCamThirdPerson::steer_theta(float dt, const zCamRestConfig& rest, const zCamVelocity& vel, zCamBasis& goal) {
  float theta = goal.theta + dt * vel.theta * camStickinessMultiplier;
  if (!rest.userPlaced && zCameraTweakGlobal_IsDirYawActive()) {
    const float before = GetBaseDirOffset(goal.theta), after = GetBaseDirOffset(theta);
    // Turning closer to the tweak's direction is always allowed. Equality counts as not closer, so
    // a goal outside the range is eased back even with the stick at rest. With a range of 0.5,
    // going from 0.4 to 0.6 is refused and theta stays, while starting at 0.7 and moving outwards
    // blends it back.
    if (!(std::fabs(after) < std::fabs(before))) {
      if (std::fabs(before) > sCamTweakDirYawRangeCur)
        theta = GetBlendedTheta(goal.theta, before, dt);
      else if (std::fabs(after) > sCamTweakDirYawRangeCur)
        theta = goal.theta;
    }
  }
  goal.theta = xrmod(theta);
}

void zCamThirdPerson::steer_phi(float dt, const zCamRestConfig& rest, const zCamVelocity& vel, zCamBasis& goal) {
  float phi = goal.phi + dt * vel.phi * camStickinessMultiplier;
  if (!rest.userPlaced && zCameraTweakGlobal_IsDirPitchActive()) {
    const float range = sCamTweakDirPitchRangeCur;
    const float before = goal.phi - sCamTweakDirPitchCur, after = phi - sCamTweakDirPitchCur;
    if (!(std::fabs(after) < std::fabs(before))) {
      if (std::fabs(before) > range) {
        // Starts again from the old angle to discard the stick's step, then eases to the nearer
        // edge of the range and not to its middle. With a tweak pitch of 0.2 and a range of 0.1, a
        // phi of 0.5 heads for 0.3.
        phi = goal.phi;
        pc_interp1d(phi, sCamTweakDirPitchCur + (before > 0.0f ? range : -range), dt, sCamTweakDirRigidityCur);
      } else if (std::fabs(after) > range) {
        phi = goal.phi;
      }
    }
  }
  const Params& P = *thirdPersonParams;
  goal.phi = std::clamp(phi, ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_min), ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_max));
}

void zCamThirdPerson::update_goal(float dt, const zCamBasis&, const zCamRestConfig& rest, const zCamTarget** list,
                                  int n, const xVec3& tl, const xVec3& motion, zCamVelocity& vel, zCamBasis& goal) {
  const zCamTarget* t0 = n > 0 ? list[0] : nullptr;
  goal.fov = GetGoalFOV(t0);
  // Leads in the ground plane only, so a jump or a step doesn't lift the pivot. With the default
  // scale of 12.5, a motion of (0.1, 0.3, 0) shifts the origin by 1.25 along x and nothing along
  // y.
  goal.origin = tl + xVec3{motion.x, 0.0f, motion.z} * GetLookaheadMultiplier(t0);
  // Any real stick turn ends the centring for good, not just for this frame.
  if (std::fabs(vel.theta) > kStillStick || std::fabs(vel.phi) > kStillStick || doForceLookAt) doCenter = false;
  if (doCenter) {
    ease_goal(dt, centerTheta, GetGoalPhi(t0), true, goal);
  } else if (doForceLookAt) {
    // Facing away from the point: the angles of its mirror through the pivot.
    const xVec3 d = goal.origin - forceLookAtPoint;
    const float len = d.length();
    const Params& P = *thirdPersonParams;
    // A pivot exactly on the point has no direction, so the zero length gives an elevation of 0
    // instead of a division by zero. Clamping here gives ease_goal a target that goal.phi can
    // reach.
    const float phi = std::clamp(len > 0.0f ? xasin(d.y / len) : 0.0f, ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_min),
                                 ThirdPersonF(P.ExtraBlendValues.goal.goal_phi_max));
    ease_goal(dt, xatan2(d.x, d.z), phi, false, goal);
  } else {
    steer_theta(dt, rest, vel, goal);
    steer_phi(dt, rest, vel, goal);
    goal.origin.y += getCurrentDefaultHeight();
    goal.dist = GetGoalDist(t0);
  }
  // Comes after both angles, the distance and the origin are final, since the Cartesian side is
  // derived from them.
  polar_to_cart(goal);
}

// Casts no ray; it only filters changes of the goal distance. A shorter goal is taken at once, one
// within 1 percent of the held distance is adopted, and a longer one is held back until it is
// released.
bool zCamThirdPerson::update_collision(float dt, const zCamBasis&, rayInfo, zCamRestConfig& rest, zCamBasis& goal,
                                       zCamVelocity&, bool&) {
  const float allowed = goal.dist;  // the ray reaches all the way
  float dist = rest.dOffset;
  if (allowed < rest.dOffset) {
    rest.dOffset = dist = allowed;
    rest.overrideDist = false;
    rest.offsetReturnTimer = 0.0f;
  } else if ((rest.dOffset - allowed) * (rest.dOffset - allowed) <= 0.0001f * allowed * allowed) {
    rest.dOffset = dist = goal.dist;
    rest.overrideDist = false;
  } else {
    rest.offsetReturnTimer += dt;
    const float grown = allowed - rest.dOffset;
    const float timeout = zCamThirdPersonNS::tweak::collision::backoffTimeout;
    // Growth must pass both limits. Holding 3, a goal of 4 grows by 1, less than half of 3, and is
    // held; a goal of 4.6 grows by 1.6 and is released.
    if ((grown > 0.75f && grown > 0.5f * rest.dOffset) || (timeout > 0.0f && rest.offsetReturnTimer >= timeout))
      rest.overrideDist = true;
    // The flag stays set between frames, so a return that has begun goes on after the remaining
    // gap falls below the limits that started it.
    if (rest.overrideDist) {
      pc_interp1d(rest.dOffset, allowed, dt, 0.05f, zCamThirdPersonNS::tweak::collision::backoffVmax);
      const float left = rest.dOffset - allowed;
      // The squared form of a 1 percent test: for an allowed distance of 3 the return ends within
      // 0.03.
      if (left * left <= 0.0001f * allowed * allowed) rest.overrideDist = false;
    }
    dist = rest.dOffset;
  }
  // The floor applies to the goal alone; rest.dOffset keeps the unraised distance for the next
  // frame's comparison.
  goal.dist = std::max(dist, ThirdPersonF(thirdPersonParams->ExtraBlendValues.goal.goal_dist_min));
  polar_to_cart(goal);
  return false;
}

void zCamThirdPerson::update_rest(float dt, const zCamTarget**, int, const xVec3& motion, const zCamBasis&,
                                  const zCamBasis&, const zCamVelocity& vel, zCamRestConfig& rest) {
  // Comes before the tweak test, so when the stick turns in the frame a tweak changes, the tweak
  // wins and userPlaced ends up false.
  if (std::fabs(vel.theta) > 0.001f || std::fabs(vel.phi) > 0.001f) rest.userPlaced = true;
  if (zCameraTweakNS::tweakChanged || (motion.length() > 0.01f && zCameraTweakGolbal_HasActiveTweak())) {
    rest.idleTimer = 0.0f;
    rest.userPlaced = false;
  }
  rest.idleTimer += dt;
  const float returnTime = ThirdPersonF(thirdPersonParams->rest.return_time);
  // Needs an untouched camera as well as the idle time, and a return time of zero or less disables
  // it. This step only raises the request and doesn't clear it.
  if (!rest.userPlaced && returnTime > 0.0f && rest.idleTimer > returnTime) rest.returnToCenter = true;
}

void zCamThirdPerson::FinalAdjust(float) { zCamHelperNS::ApplyCameraBobbing(*this); }
