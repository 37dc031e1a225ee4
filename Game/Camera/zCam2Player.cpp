/*
 * Steers a camera that orbits a pivot so that the tracked players, and optionally a secondary
 * target, stay in view. Each frame update() sets the pivot goal, has update_camera_goals() run the
 * clamps and the line-of-sight bar over the goals, advances the springs and lets apply_basis()
 * write out the pose. The steps share mBasis: the restore springs feed the goals of phi and dist,
 * and of theta when there is a secondary target, while location must match the goals because
 * yaw_past_limit() measures from it. start() has to come before start_position_aim(), since
 * reset() reads the rest values that start() fills in.
 */
#include "Game/Camera/zCam2Player.h"

#include "Core/x/xEnt.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Engine/Math/Vector.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamSpline.h"
#include "Game/Camera/zCameraCurve.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <cmath>

namespace zCam2PlayerNS::tweak {
namespace rest {
// Copied into the rest configuration by get_rest_default(), so a change here does not reach a
// camera that has already started until its rest values are set again.
float yaw_offset = 0.0f, pitch_offset = 0.0f, roll_offset = 0.0f;
}
namespace spring {
int enable = 1;
}
}  // namespace zCam2PlayerNS::tweak

namespace {

constexpr float kYawMargin = 0.0698132f;     // 4 degrees
// Corrections aim for this wider margin while update() tests with kYawMargin, so a yaw corrected
// to 6 degrees inside the edge passes the 4 degree test with room to spare.
constexpr float kAdjustMargin = 0.1047198f;  // 6 degrees
// Turned into an angle by distance: at 9 units it adds atan2(0.65, 9), about 0.072 radians, to a
// player's offset from the view axis.
constexpr float kBodyRadius = 0.65f;
constexpr float kMaxDist = 15.0f;

float Wrap(float a) { return xClampAngle0_2PI(a); }
float WrapPI(float a) { return xClampAnglePI_PI(a); }
float Heading(float dx, float dz) { return Wrap(std::atan2(dx, dz)); }

// The scene's players.
int PlayerCount() { return zPlayerCount(); }
void SnapVec(xSpringyVec3& s, const xVec3& v) {
  s.SetGoal(v);
  s.Reset();
}

void EulerQuat(xMat3x3& m, xQuat& q, float yaw, float pitch, float roll) {
  xMat3x3Euler(&m, yaw, pitch, roll);
  xQuatFromMat(&q, &m);
}

}  // namespace

// --- Creation and rest -----------------------------------------------------------------------------------------

void zCam2Player::create() {
  xCam::create();
  flags |= kCamFlagOwnCollision;
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_QUAT;
  mHaveSecondary = false;
  mPivotYOffset = 2.0f;
}

void zCam2Player::start() {
  xCam::start();
  rest_config r;
  get_rest_default(r);
  set_rest(r, false, 0.0f);
  // A curve camera's owner may ask for the curve as the players' centre.
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(owner) : nullptr;
  // The blob is read as a curve camera record only if the owner's type id matches; a missing
  // manager, handle or blob leaves the flag false.
  const void* record = h && h->typeID == zCameraCurve::kRTTID ? h->BlobData() : nullptr;
  mCurveAsCenter = record && static_cast<const Vuva::CurveCamera*>(record)->CurveAsCenter != 0;
}

void zCam2Player::get_rest_default(rest_config& r) {
  r.dist = 9.0f;
  r.input_center_phi = 0.2617994f;
  r.yaw_offset = zCam2PlayerNS::tweak::rest::yaw_offset;
  r.pitch_offset = zCam2PlayerNS::tweak::rest::pitch_offset;
  r.roll_offset = zCam2PlayerNS::tweak::rest::roll_offset;
}

// The flag and the time are ignored. Nothing snaps here: update() makes the new values the goals
// of the restore and offset springs, which then ease towards them.
void zCam2Player::set_rest(const rest_config& r, bool, float) { rest = r; }

void zCam2Player::set_secondary_target(const xVec3& pos, float radius, float marginAngle) {
  mSecondary.ent = nullptr;
  mSecondary.position = pos;
  mSecondary.radius = radius;
  mSecondary.marginAngle = marginAngle;
  mHaveSecondary = true;
}

// The position overload clears ent, so the pointer has to be stored after that call. It is not
// owned, and SecondaryPosition() dereferences it whenever the target is needed, so the entity must
// outlive its use here.
void zCam2Player::set_secondary_target(xEnt& ent, float radius, float marginAngle) {
  set_secondary_target(ent.GetPosition(), radius, marginAngle);
  mSecondary.ent = &ent;
}

// An entity target is followed live through its centre; the position stored with it is only where
// it stood when it was set.
xVec3 zCam2Player::SecondaryPosition() const {
  if (!mSecondary.ent) return mSecondary.position;
  Math::Vector c;
  mSecondary.ent->GetCenterPos(c);
  return {c.x, c.y, c.z};
}

// Theta points from the pivot to the camera and yaw the opposite way, hence the half turn. With no
// offset, yaw 0 gives theta pi, which puts the camera at -z from the pivot, looking along +z.
// theta_to_yaw_goal() is the exact inverse, and both use the offset's goal so that they agree
// within a frame.
float zCam2Player::yaw_to_theta_goal(float yaw) const { return Wrap(yaw - mYawOffset.mGoal - xPI); }
float zCam2Player::theta_to_yaw_goal(float theta) const { return Wrap(xPI + theta + mYawOffset.mGoal); }

void zCam2Player::polar_to_cart(xVec3& out, const xVec3& origin, float theta, float phi, float dist) {
  const float c = std::cos(phi);
  out = origin + xVec3{c * std::sin(theta), std::sin(phi), c * std::cos(theta)} * dist;
}

void zCam2Player::calc_goal_position(xVec3& out, const basis_traits& b) {
  polar_to_cart(out, b.origin.mGoal, b.theta.mGoal, b.phi.mGoal, b.dist.mGoal);
}

void zCam2Player::calc_sprung_position(xVec3& out, const basis_traits& b) {
  polar_to_cart(out, b.origin.mCurrent, b.theta.mCurrent, b.phi.mCurrent, b.dist.mCurrent);
}

// --- Reset -------------------------------------------------------------------------------------------------

void zCam2Player::reset_target_info(bool snap, float dt) {
  // Without a group camera the pivot falls back to the world origin with a floor height of 0.
  const zCam* group = zViewportGetCamera(viewportIndex);
  const xVec3 look = group ? group->cameraLookAt : xVec3{0, 0, 0};
  const float floor = group ? group->zCamFloorMountY() : 0.0f;
  if (snap) {
    SnapVec(mTargetPos, look);
    mMountY.SnapTo(floor);
    SnapVec(mBasis.origin, {look.x, mPivotYOffset + mMountY.mGoal, look.z});
    return;
  }
  mTargetPos.SetGoal(look);
  mTargetPos.Update(dt);
  mMountY.SetGoal(floor);
  // x and z take the look-at goal directly because the origin is itself a spring. The floor height
  // goes through mMountY first, so a sudden step in the floor is smoothed twice.
  mBasis.origin.SetGoal({mTargetPos.mGoal.x, mPivotYOffset + mMountY.mCurrent, mTargetPos.mGoal.z});
}

void zCam2Player::reset_basis() {
  basis_traits& b = mBasis;
  float heading;
  if (mHaveSecondary) {
    // The starting heading faces the secondary target if there is one, otherwise it keeps the
    // direction mat already has, so mat must hold a valid view before a reset.
    const xVec3 d = SecondaryPosition() - b.origin.mGoal;
    heading = Heading(d.x, d.z);
  } else {
    heading = Heading(mat.at.x, mat.at.z);
  }
  b.theta.SnapTo(yaw_to_theta_goal(heading));
  b.yaw.SnapTo(heading);
  b.thetaRestore.SnapTo(b.theta.mGoal);
  b.dist.SnapTo(rest.dist);
  b.distRestore.SnapTo(rest.dist);
  b.phi.SnapTo(rest.input_center_phi);
  b.phiRestore.SnapTo(rest.input_center_phi);
  mPreCollideThetaRestoreGoal = b.thetaRestore.mGoal;
  calc_goal_position(b.location, b);
  b.origin.mResponse = 10.0f;
  for (xSpringyF32* s : {static_cast<xSpringyF32*>(&b.theta), static_cast<xSpringyF32*>(&b.phi), &b.dist,
                         static_cast<xSpringyF32*>(&b.yaw)})
    s->mResponse = 10.0f;
  b.theta.mVelocityMax = b.yaw.mVelocityMax = b.dist.mVelocityMax = 2.0f;
  b.thetaRestore.mResponse = 15.0f;
  b.phiRestore.mResponse = b.distRestore.mResponse = 10.0f;
}

void zCam2Player::reset() {
  mIsLocked = false;
  mMountY.mResponse = 17.5f;
  mYawOffset.SnapTo(rest.yaw_offset);
  mRollOffset.SnapTo(rest.roll_offset);
  mPitchOffset.SnapTo(rest.pitch_offset);
  reset_target_info(true, 0.0f);
  reset_basis();
  // The origin's goal becomes the bare look-at point while its current value keeps the raised
  // pivot. That is why the location and the bar below are taken from current values.
  mBasis.origin.SetGoal(mTargetPos.mGoal);
  calc_sprung_position(mBasis.location, mBasis);
  // The configuration belongs to the class, not to this camera's bar, so a reset rewrites it for
  // the other users of it too.
  xCamSupportLOSBarConfig& cfg = xCamSupportLOSBar::cfg;
  cfg.rail_ymin = -1.6f;
  cfg.rail_ymax = 0.0f;
  cfg.pivot_bar_radius = 0.5f;
  cfg.compress_bar_radius = 0.7f;
  cfg.compress_ball_radius = 0.495f;
  cfg.compress_dist_min = 3.0f;
  mLOSBar.reset(mBasis.origin.mCurrent, mBasis.location);
}

void zCam2Player::start_position_aim() {
  reset();
  apply_basis();
  refresh_mat();
  // Makes the next update() snap the pivot and rebuild the basis once more instead of springing
  // from the pose set here.
  mFirstFrame = true;
}

// --- The yaw limit ------------------------------------------------------------------------------------------------

int zCam2Player::yaw_past_limit(float& correction, float margin) {
  // Measures against the goal yaw and the stored location, so callers must have brought location
  // up to date. Subtracting correction from the yaw goal is what brings the players back inside.
  const xVec3 cam = mBasis.location;
  const float yaw = mBasis.yaw.mGoal;
  const float limit = fov * 0.5f - margin;
  const zNetPlayer* a = nullptr;
  const zNetPlayer* b = nullptr;
  // With one player, or several viewports, player 0 serves as both ends of the pair. The two
  // offsets are then equal and never lie on opposite sides, so the result cannot be 2.
  if (PlayerCount() == 1 || zViewportGetActiveCount() > 1) {
    a = b = zPlayerAt(0);
  } else {
    float widest = 99.0f;
    for (int i = 0; i < PlayerCount(); ++i) {
      const zNetPlayer* p = zPlayerAt(i);
      if (!p || !p->IsCameraFocus() || p->IsHidden()) continue;
      xVec3 di = p->GetPosition() - cam;
      di *= 1.0f / std::max(di.length(), 1e-6f);
      for (int j = i + 1; j < PlayerCount(); ++j) {
        const zNetPlayer* q = zPlayerAt(j);
        if (!q || !q->IsCameraFocus() || q->IsHidden()) continue;
        xVec3 dj = q->GetPosition() - cam;
        dj *= 1.0f / std::max(dj.length(), 1e-6f);
        const float d = di.dot(dj);
        // The smaller the dot product of the unit directions, the wider the pair is spread. 99 is
        // above any such product, so the first eligible pair is taken; with fewer than two
        // eligible players the pair stays null and the result is 0.
        if (d < widest) {
          widest = d;
          a = p;
          b = q;
        }
      }
    }
  }
  correction = 0.0f;
  if (!a || !b) return 0;
  float off[2], ang[2];
  const zNetPlayer* pair[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    const xVec3 d = pair[k]->GetPosition() - cam;
    off[k] = WrapPI(yaw - Heading(d.x, d.z));
    ang[k] = std::atan2(kBodyRadius, d.length());
  }
  if (std::fabs(off[0]) + ang[0] <= limit && std::fabs(off[1]) + ang[1] <= limit) return 0;
  const bool opposite = (off[0] < 0.0f) != (off[1] < 0.0f);
  // The players cannot both fit when half their total spread exceeds the limit. The correction
  // then centres them: offsets 0.7 and -0.5 with body angles 0.05 give (0.75 - 0.55) / 2 = 0.1,
  // leaving 0.6 and -0.6.
  if (opposite && (std::fabs(off[0]) + std::fabs(off[1]) + ang[0] + ang[1]) * 0.5f > limit) {
    correction = off[0] > off[1] ? ((off[0] + ang[0]) + (off[1] - ang[1])) * 0.5f
                                 : ((off[0] - ang[0]) + (off[1] + ang[1])) * 0.5f;
    return 2;
  }
  const int k = std::fabs(off[0]) >= std::fabs(off[1]) ? 0 : 1;
  // Only the player further off axis is brought back. With a limit of 0.5, an offset of 0.6 and a
  // body angle of 0.05, the excess is 0.15, and the new offset 0.45 plus 0.05 just meets the
  // limit.
  const float excess = std::fabs(off[k]) + ang[k] - limit;
  correction = off[k] < 0.0f ? -excess : excess;
  return 1;
}

void zCam2Player::post_collide_adjust_yaw() {
  float c;
  if (yaw_past_limit(c, kAdjustMargin) != 0) mBasis.yaw.SetGoal(Wrap(mBasis.yaw.mGoal - c));
}

void zCam2Player::clamp_players_yawoffset() {
  float c;
  // With a yaw offset in force the orbit turns by the correction as well, and thetaRestore is
  // snapped so that the turn is not undone by the old restore value. Location is not recomputed
  // before the second test, so both measure from the same camera position.
  if (std::fabs(mYawOffset.mGoal) >= 0.00001f && yaw_past_limit(c, kAdjustMargin) != 0) {
    mBasis.theta.SetGoal(Wrap(mBasis.theta.mGoal + c));
    mBasis.thetaRestore.SnapTo(mBasis.theta.mGoal);
  }
  if (yaw_past_limit(c, kAdjustMargin) != 0) mBasis.yaw.SetGoal(Wrap(mBasis.yaw.mGoal - c));
}

// --- Goals -------------------------------------------------------------------------------------------------

void zCam2Player::clamp_near_wall() {
  basis_traits& b = mBasis;
  const float yaw = b.yaw.mGoal;
  const xVec3 fwd{std::sin(yaw), 0, std::cos(yaw)};
  xVec3 cam;
  calc_goal_position(cam, b);
  float m = zPlayerConstrainer::sFarWall;
  for (int i = 0; i < 2; ++i) {
    const zNetPlayer* p = zPlayerAt(i);
    if (!p || !p->IsCameraFocus()) continue;
    const xVec3 d = p->GetPosition() - cam;
    // Depth is taken along the horizontal view heading, not as straight distance, so a player far
    // to the side can still be too near the wall.
    m = std::min(m, d.x * fwd.x + d.z * fwd.z);
  }
  const float over = m - zPlayerConstrainer::sNearWall;
  if (over >= 0.0f) return;
  xVec3 toPivot = b.origin.mGoal - cam;
  toPivot.y = 0.0f;
  const float len = toPivot.length();
  const float c = len > 0.0f ? (toPivot.x * fwd.x + toPivot.z * fwd.z) / len : 0.0f;
  if (std::fabs(c) <= 0.00001f) {
    b.dist.SetGoal(kMaxDist);
    return;
  }
  const float cosPhi = std::cos(b.phi.mGoal);
  float newDist = kMaxDist;
  // Lengthening dist by x moves the camera back by x * cosPhi * c along the view, so the shortfall
  // is divided by both. A player 1 unit too close with c = 1 and phi at 15 degrees turns 9 into 9
  // + 1 / 0.966 = 10.04.
  if (std::fabs(cosPhi) > 0.00001f) newDist = std::min(std::max(-over / c / cosPhi + b.dist.mGoal, rest.dist), kMaxDist);
  if (mCancelNearWall) return;
  b.dist.SetGoal(newDist);
  // The restore spring starts from the longer distance, so the next frame does not drop back at
  // once; update() then eases it towards rest.dist.
  b.distRestore.SnapTo(newDist);
}

void zCam2Player::clamp_players() {
  const zNetPlayer* p0 = zPlayerAt(0);
  const zNetPlayer* p1 = zPlayerAt(1);
  const bool focus = (p0 && p0->IsCameraFocus()) || (PlayerCount() > 1 && p1 && p1->IsCameraFocus());
  const zCam* group = zViewportGetCamera(viewportIndex);
  // While the group camera is changing focus the clamps are skipped.
  if (!focus || (group && group->zCamIsChangingFocus())) return;
  clamp_near_wall();
  clamp_players_yawoffset();
}

void zCam2Player::clamp_secondary() {
  if (!mHaveSecondary) return;
  basis_traits& b = mBasis;
  const xVec3 p = SecondaryPosition();
  const float dx = p.x - b.origin.mGoal.x, dz = p.z - b.origin.mGoal.z;
  const float d2 = dx * dx + dz * dz, d = std::sqrt(d2);
  // The margin is taken off the target's angular radius, so a larger margin lets its centre sit
  // nearer the edge. Radius 1 at 15 units spans 0.067 radians; a margin of 0.1 brings that to 0
  // and leaves the whole half field of view allowed.
  const float half =
      std::max(std::atan2(mSecondary.radius, b.dist.mGoal * std::fabs(std::cos(b.phi.mGoal)) + d) - mSecondary.marginAngle,
               0.0f);
  // Within 0.75 units of the pivot (0.5625 squared) the heading to the target swings too quickly
  // to follow, so yaw and thetaRestore keep their goals.
  if (d2 > 0.5625f) {
    if (half >= fov * 0.5f) {
      const float theta = Wrap(std::atan2(-dx, -dz) - mYawOffset.mGoal);
      b.yaw.SetGoal(theta_to_yaw_goal(theta));
      b.thetaRestore.SetGoal(theta);
    } else {
      const float a = Heading(dx, dz);
      float y = theta_to_yaw_goal(b.theta.mGoal);
      float diff = WrapPI(y - a);
      if (diff >= xPI) diff -= 2 * xPI;
      const float allowed = fov * 0.5f - half;
      // Only the part beyond the allowed angle is removed: with 0.5 allowed and a difference of
      // 0.7, y turns by 0.2 and the target lands on the edge.
      if (diff > allowed) y -= diff - allowed;
      if (diff < -allowed) y -= diff + allowed;
      y = Wrap(y);
      b.yaw.SetGoal(y);
      b.thetaRestore.SetGoal(yaw_to_theta_goal(y));
    }
  }
  // Theta follows the eased restore value rather than the goal just set, so the orbit swings round
  // gradually.
  b.theta.SetGoal(b.thetaRestore.mCurrent);
}

// Does the reverse of polar_to_cart() for a location that was moved directly. The restore springs
// are snapped too, otherwise the next frame would take its goals from the pose before the move.
// The asin argument is clamped because rounding can push the ratio just past 1.
void zCam2Player::sync_polar_goals() {
  basis_traits& b = mBasis;
  const xVec3 d = b.location - b.origin.mGoal;
  const float dist = d.length();
  const float theta = std::atan2(d.x, d.z);
  const float phi = dist > 0.001f ? std::asin(std::max(-1.0f, std::min(1.0f, d.y / dist))) : 0.0f;
  b.theta.SetGoal(Wrap(theta));
  b.phi.SetGoal(phi);
  b.dist.SetGoal(dist);
  b.thetaRestore.SnapTo(b.theta.mGoal);
  b.phiRestore.SnapTo(phi);
  b.distRestore.SnapTo(dist);
}

// The order matters: the restore values give the starting goals, the clamps change them, and only
// then is the position handed to the line-of-sight bar. If the bar moves it, the polar goals are
// rebuilt from the moved position before yaw is tested again. Location ends up matching the goals,
// as the caller's limit test needs.
void zCam2Player::update_camera_goals() {
  basis_traits& b = mBasis;
  b.phi.SetGoal(b.phiRestore.mCurrent);
  b.dist.SetGoal(b.distRestore.mCurrent);
  clamp_secondary();
  clamp_players();
  mLOSBar.begin_update(b.origin.mGoal);
  mLOSBar.precollide();
  mPreCollideThetaRestoreGoal = b.thetaRestore.mGoal;
  calc_goal_position(b.location, b);
  mLOSBar.stern_loc = b.location;
  if (mLOSBar.collide_pivot()) {
    b.location = mLOSBar.stern_loc;
    sync_polar_goals();
    post_collide_adjust_yaw();
  }
  calc_goal_position(b.location, b);
  mLOSBar.stern_loc = b.location;
  calc_goal_position(b.location, b);
}

void zCam2Player::inherit_basis() {
  // Prefers the basis of the camera being blended from; without one of this kind, the basis is
  // rebuilt from the collision matrix around the present pivot goal.
  zCam2Player* from = blender && blender->src ? blender->src->get_zCam2Player() : nullptr;
  if (from && from != this) {
    mBasis = from->mBasis;
  } else {
    mBasis.location = coll_mat.pos;
    sync_polar_goals();
    mBasis.yaw.SetGoal(Wrap(std::atan2(coll_mat.at.x, coll_mat.at.z)));
  }
  basis_traits& b = mBasis;
  b.origin.Reset();
  for (xSpringyF32* s : {static_cast<xSpringyF32*>(&b.theta), static_cast<xSpringyF32*>(&b.phi), &b.dist,
                         static_cast<xSpringyF32*>(&b.yaw), static_cast<xSpringyF32*>(&b.thetaRestore),
                         &b.phiRestore, &b.distRestore})
    s->Reset();
}

// --- The frame -------------------------------------------------------------------------------------------------

void zCam2Player::update(xScene&, float dt) {
  // Kept before any goal changes, as the pose to fall back to when the new pivot leaves the
  // players unable to fit.
  mLastBasis = mBasis;
  mYawOffset.SetGoal(rest.yaw_offset);
  mRollOffset.SetGoal(rest.roll_offset);
  reset_target_info(false, dt);
  if (mFirstFrame) {
    reset_target_info(true, dt);
    reset_basis();
    float c;
    if (yaw_past_limit(c, kYawMargin) == 2 && blender) inherit_basis();
    mLastBasis = mBasis;
    mFirstFrame = mCancelNearWall = false;
    mCollisionAvoidMethod = no_collision;
    mCollisionAvoidValue = 0.0f;
  }
  update_camera_goals();

  float c;
  if (yaw_past_limit(c, kYawMargin) == 2) {
    // Height is taken from the new pose up front, so the search below limits only the horizontal
    // part of the pivot's move.
    mLastBasis.location.y = mBasis.location.y;
    mLastBasis.origin.mGoal.y = mBasis.origin.mGoal.y;
    const xVec3 last = mLastBasis.origin.mGoal;
    const xVec3 d = mBasis.origin.mGoal - last;
    float lo = 0.0f, hi = 1.0f;
    xVec3 atLo = mLastBasis.location, atHi = mBasis.location;
    basis_traits best = mLastBasis;
    // Bisects the pivot's move for the largest part that still fits. If half fails and a quarter
    // fits, three eighths is tried next. It stops after 8 tries or once the two camera positions
    // are within 0.5 units; if no try fits, best is still the last basis.
    for (int i = 0; i < 8 && (atLo - atHi).length2() > 0.25f; ++i) {
      const float mid = (lo + hi) * 0.5f;
      mBasis = mLastBasis;
      mBasis.origin.SetGoal(last + d * mid);
      update_camera_goals();
      if (yaw_past_limit(c, kYawMargin) == 2) {
        hi = mid;
        atHi = mBasis.location;
      } else {
        best = mBasis;
        lo = mid;
        atLo = mBasis.location;
      }
    }
    mBasis = best;
    mIsLocked = true;
  }

  basis_traits& b = mBasis;
  // Set after the clamps, these goals pull phi and distance back to rest over later frames. Theta
  // gets no such goal, so the orbit stays where it was pushed.
  b.phiRestore.SetGoal(rest.input_center_phi);
  b.distRestore.SetGoal(rest.dist);
  b.yaw.SetGoal(theta_to_yaw_goal(b.thetaRestore.mCurrent));

  b.origin.Update(dt);
  b.theta.Update(dt);
  b.phi.Update(dt);
  b.dist.Update(dt);
  b.yaw.Update(dt);
  b.thetaRestore.Update(dt);
  b.phiRestore.Update(dt);
  b.distRestore.Update(dt);
  mMountY.Update(dt);
  mYawOffset.Update(dt);
  mPitchOffset.Update(dt);
  mRollOffset.Update(dt);
  apply_basis();
}

// The goal pose goes to the collision matrix and coordinates, the sprung pose to the visible ones,
// so collision works on where the camera is heading while the view lags smoothly behind.
void zCam2Player::apply_basis() {
  basis_traits& b = mBasis;
  calc_goal_position(b.location, b);
  coll_spatial.coord.cart = b.location;
  EulerQuat(coll_mat, coll_spatial.orient.quat, b.yaw.mGoal, b.phi.mGoal, mRollOffset.mGoal);
  if (zCam2PlayerNS::tweak::spring::enable) {
    calc_sprung_position(spatial.coord.cart, b);
    EulerQuat(mat, spatial.orient.quat, b.yaw.mCurrent, b.phi.mCurrent, mRollOffset.mCurrent);
  } else {
    spatial = coll_spatial;
  }
}

void zCam2Player::FinalAdjust(float) {
  if (mCurveAsCenter) return;
  zPlayerConstrainer::AdjustCameraPosition(mat, viewportIndex);
  zPlayerConstrainer::AdjustCameraMatrix(mat, viewportIndex);
}

void zCam2Player::GetTargets(xVec3* a, xVec3*) {
  if (!a) return;
  const bool split = zViewportGetActiveCount() > 1;
  const zNetPlayer* only = nullptr;
  int count = 0;
  for (int i = 0; i < PlayerCount(); ++i) {
    const zNetPlayer* p = zPlayerAt(i);
    if (!p || p->IsHidden() || p->IsAI() || (split && p->viewportIndex != viewportIndex)) continue;
    only = p;
    ++count;
  }
  // A lone eligible player is targeted directly, with the height from GetLastGoodY() where the
  // type has it. With none, or with several, the constrainer's centre is used.
  if (count == 1) {
    *a = only->GetPosition();
    if (auto* common = dynamic_cast<const zNetCommonPlayer*>(only))
      a->y = const_cast<zNetCommonPlayer*>(common)->GetLastGoodY();
  } else {
    *a = zPlayerConstrainer::GetPlayerCenter();
  }
  if (!mCurveAsCenter) return;
  if (auto* mix = dynamic_cast<zCamSplineCommonMix*>(this)) *a = mix->mCurveFollower.PlayerProjectPos(*a);
}
