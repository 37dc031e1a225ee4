/*
 * Drives two cameras along a curve object's path, both using zCamSplineCommonMix for the follower,
 * the sprung path position and the bead settings. Each frame the follower moves to match the
 * players' midpoint, its bead values set new goals, and springs carry the visible pose towards
 * them. zCamSpline builds its pose itself and keeps two: spatial and mat hold the sprung view,
 * coll_spatial and coll_mat the goals it is heading for. zCamTargetSpline instead feeds the curve
 * point and bead values to zCam2Player as secondary target and rest pose. SetCurves has to run
 * before start, which reads the curve object.
 */
#include "Game/Camera/zCamSpline.h"

#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Engine/Entities/CurveEntity.h"
#include "Game/Camera/xCamDoF.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTiny = 0.00001f;
constexpr u8 kSplinePriority = 129;
constexpr int kLagSteps = 10;

// The camera as its collision frame sees the players: the out-of-bounds
// tests read a camera's matrix and field of view.
class CollisionView : public xCam {
 public:
  // Only the collision matrix and field of view are copied, so the out-of-bounds tests judge the
  // goal orientation and not the sprung one on screen.
  explicit CollisionView(const xCam& cam) {
    mat = cam.coll_mat;
    fov = cam.fov;
  }
  void update(xScene&, float) override {}
};

void OrientFrom(xMat4x3& m, xQuat& q, float yaw, float pitch, float roll) {
  xMat3x3Euler(&m, yaw, pitch, roll);
  xQuatFromMat(&q, &m);
}

}  // namespace

zCamPool<zCamSpline> sCamCurveRailPool;
zCamPool<zCamTargetSpline> sCamCurvePOIPool;

// --- The shared part ---------------------------------------------------------------------------------------------

void zCamSplineCommonMix::SetCurves(int viewport, zCameraCurve* curve) {
  mCurveInfo = curve;
  InitPaths(viewport);
}

void zCamSplineCommonMix::InitPaths(int viewport) {
  const zCam* group = zViewportGetCamera(viewport);
  const xVec3 midpoint = group ? group->cameraPlayersMidpoint : xVec3{0, 0, 0};
  mCurveFollower.Init(mCurveInfo, midpoint);
  mCameraPathPosSprung.SetGoal(mCurveFollower.mInfo.mCurvePos[1]);
  // Pooled cameras are reused, so the spring has to drop the position left by its previous curve.
  mCameraPathPosSprung.Reset();
}

void zCamSplineCommonMix::UpdatePaths(int viewport) {
  const zCam* group = zViewportGetCamera(viewport);
  if (group) mCurveFollower.UpdatePosition(group->cameraPlayersMidpoint);
}

int zCamSplineCommonMix::GetRailAsset_LookCurve() const {
  return mCurveInfo && mCurveInfo->mAsset ? static_cast<s32>(mCurveInfo->mAsset->CurveRail.LookCurve) : -1;
}

bool zCamSplineCommonMix::GetRailAsset_FloorMountOff() const {
  return mCurveInfo && mCurveInfo->mAsset && mCurveInfo->mAsset->CurveRail.FloorMountOff != 0;
}

void zCamSplineCommonMix::ApplyDOF(xCam& cam) const {
  const Vuva::CurveCamera* a = mCurveInfo ? mCurveInfo->mAsset : nullptr;
  if (!a) return;
  cam.SetDOFParams(xCamDoFFieldsOf(*a));
}

void zCamSplineCommonMix::ApplyWalls(xCam& cam, const zCameraCurve::BeadInfo& info) {
  float nearWall, farWall;
  // Starting from the defaults each time keeps the scales from compounding frame after frame.
  zPlayerConstrainer::GetDefaults(nearWall, farWall);
  zPlayerConstrainer::SetConstraints(nearWall * info.mNearWallScale, farWall * info.mFarWallScale);
  cam.fov = info.mFOV;
}

// --- The rail camera ---------------------------------------------------------------------------------------------

zCam* zCamSpline::Group() const { return zViewportGetCamera(viewportIndex); }

void zCamSpline::create() {
  xCam::create();
  cfg_common.priority = kSplinePriority;
}

void zCamSpline::ApplyBeadSettings(const zCameraCurve::BeadInfo& info) { ApplyWalls(*this, info); }

void zCamSpline::UpdateFloorMount(float dt) {
  const zCam* group = Group();
  if (group) mMountY.SetGoal(group->zCamFloorMountY());
  mMountY.Update(dt);
}

void zCamSpline::CalcOrientGoals(const xVec3& pos) {
  const zCam* group = Group();
  const xVec3 lookAt = group ? group->cameraLookAt : pos;
  const zCameraCurve::BeadInfo& info = mCurveFollower.mInfo;
  mYaw.SetGoal(std::atan2(lookAt.x - pos.x, lookAt.z - pos.z) + info.mYawOffset * xDEG2RAD);
  mRoll.SetGoal(info.mRollOffset * xDEG2RAD);
  CalcPitchGoal(pos);
}

void zCamSpline::CalcPitchGoal(const xVec3& pos) {
  const zCam* group = Group();
  xVec3 target = group ? group->cameraLookAt : pos;
  // The aim height comes from the sprung floor mount plus mTargetyOffset, so the look-at point's
  // own height has no effect on pitch.
  target.y = mTargetyOffset + mMountY.mCurrent;
  const xVec3 d = target - pos;
  const float len = d.length();
  float pitch = 0.0f;
  if (len >= kTiny) {
    // Positive pitch looks down: a target 5 m below at a distance of 10 m gives asin(0.5), or +30
    // degrees, and a positive bead offset tilts the view up from there. The limits apply after the
    // offset.
    pitch = -std::asin(std::clamp(d.y / len, -1.0f, 1.0f)) - mCurveFollower.mInfo.mPitchOffset * xDEG2RAD;
    if (mUsePitchLimit) pitch = std::clamp(pitch, mPitchLimitLower, mPitchLimitUpper);
  }
  mPitch.SetGoal(pitch);
}

void zCamSpline::CalcXOffsetGoal(float lead) {
  const zCam* group = Group();
  // The lead is held to the margin the players have on that side, so a lead of 3 with a right
  // margin of 2 becomes 2. During a focus change it passes unclamped.
  if (group && !group->zCamIsChangingFocus()) {
    zPlayerConstrainer::OOBExtent e;
    zPlayerConstrainer::PlayersOOB(e, CollisionView(*this), coll_mat.pos, zPlayerConstrainer::kOptMargins);
    if (lead < 0.0f) lead = std::max(lead, -e.leftXMargin);
    if (lead > 0.0f) lead = std::min(lead, e.rightXMargin);
  }
  mXOffset.SetGoal(lead);
}

void zCamSpline::FollowStep() {
  // Works with goals and not sprung values, so it can run several times in one frame without
  // advancing any spring.
  const zCameraCurve::BeadInfo& info = mCurveFollower.mInfo;
  ApplyBeadSettings(info);
  coll_spatial.coord.cart = info.mCurvePos[1];
  CalcOrientGoals(coll_spatial.coord.cart);
  xMat3x3Euler(&coll_mat, mYaw.mGoal, mPitch.mGoal, mRoll.mGoal);
}

void zCamSpline::start() {
  xCam::start();
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_QUAT;
  SetFlags(kCamFlagOwnCollision, 0x002);
  const Vuva::CurveCamera* a = mCurveInfo ? mCurveInfo->mAsset : nullptr;
  mCurveAsCenter = a && a->CurveAsCenter != 0;
  mUsePitchLimit = a && a->UsePitchLimits != 0;
  mPitchLimitUpper = a ? a->PitchDownLimit * xDEG2RAD : 0.0f;
  // Pitch grows downwards, so the upward limit becomes the negative lower bound.
  mPitchLimitLower = a ? -a->PitchUpLimit * xDEG2RAD : 0.0f;
  mSprungTargetPos.mResponse = 20.0f;
  cfg_common.priority = kSplinePriority;
  mTargetyOffset = 2.0f;

  InitPaths(viewportIndex);
  const zCameraCurve::BeadInfo& info = mCurveFollower.mInfo;
  coll_spatial.coord.cart = info.mCurvePos[1];
  UpdateFloorMount(0.0f);
  // Snapped before the orientation goals are set, since the pitch goal reads mMountY.mCurrent.
  mMountY.Reset();
  CalcOrientGoals(coll_spatial.coord.cart);
  mYaw.Reset();
  mPitch.Reset();
  mRoll.Reset();
  xMat3x3Euler(&coll_mat, mYaw.mGoal, mPitch.mGoal, mRoll.mGoal);

  CalcXOffsetGoal(info.mLeadOffset);
  mXOffset.Reset();
  mYOffset.SetGoal(info.mYOffset);
  mYOffset.Reset();

  coll_spatial.coord.cart = mCameraPathPosSprung.mGoal + coll_mat.left * mXOffset.mGoal;
  coll_spatial.coord.cart.y += mYOffset.mGoal;
  xQuatFromMat(&coll_spatial.orient.quat, &coll_mat);
  coll_mat.pos = coll_spatial.coord.cart;
  // Both poses start equal, so the first frame shows no spring travel.
  spatial = coll_spatial;
  mat = coll_mat;
}

void zCamSpline::stop() {
  xCam::stop();
  // The curve object may already hold another camera, whose pointer has to stay.
  if (mCurveInfo && mCurveInfo->mCamera == this) mCurveInfo->mCamera = nullptr;
}

void zCamSpline::update(xScene&, float dt) {
  const zCameraCurve::Follower kept = mCurveFollower;
  ApplyDOF(*this);
  UpdateFloorMount(dt);
  UpdatePaths(viewportIndex);
  FollowStep();
  mCameraPathPosSprung.SetGoal(coll_spatial.coord.cart);

  const zCam* group = Group();
  zPlayerConstrainer::OOBExtent e;
  const unsigned out = zPlayerConstrainer::PlayersOOB(e, CollisionView(*this), coll_mat.pos, 0);
  if ((out & 7u) && group && !group->zCamIsChangingFocus()) {
    const float from = kept.mInfo.mCurveU[0];
    // Replays the follower's move in tenths from its old curve parameter. k stops at 9, so a move
    // from 0.2 to 0.4 ends at 0.38, and the orientation goals and bead values are taken from
    // there. The position spring's goal was set before the replay and stays as it is.
    const float step = (mCurveFollower.mInfo.mCurveU[0] - from) / kLagSteps;
    for (int k = 0; k < kLagSteps; ++k) {
      mCurveFollower.UpdatePosition(from + k * step);
      FollowStep();
    }
  }

  mCameraPathPosSprung.Update(dt);
  mYaw.Update(dt);
  mPitch.Update(dt);
  mRoll.Update(dt);

  spatial.coord.cart = mCameraPathPosSprung.mCurrent;
  OrientFrom(mat, spatial.orient.quat, mYaw.mCurrent, mPitch.mCurrent, mRoll.mCurrent);
  OrientFrom(coll_mat, coll_spatial.orient.quat, mYaw.mGoal, mPitch.mGoal, mRoll.mGoal);
  coll_spatial.coord.cart = mCameraPathPosSprung.mGoal;

  const zCameraCurve::BeadInfo& info = mCurveFollower.mInfo;
  // Runs on after the bead's lead drops to zero until the spring has unwound, so the camera slides
  // back instead of jumping.
  if (info.mLeadOffset != 0.0f || std::fabs(mXOffset.mCurrent) > kTiny) {
    // CalcXOffsetGoal measures the margins from coll_mat.pos, which needs this frame's position
    // before any offset.
    coll_mat.pos = coll_spatial.coord.cart;
    CalcXOffsetGoal(info.mLeadOffset);
    mXOffset.Update(dt);
    spatial.coord.cart += mat.left * mXOffset.mCurrent;
    coll_spatial.coord.cart += coll_mat.left * mXOffset.mGoal;
  }
  if (info.mYOffset != 0.0f || std::fabs(mYOffset.mCurrent) > kTiny) {
    mYOffset.SetGoal(info.mYOffset);
    mYOffset.Update(dt);
    spatial.coord.cart.y += mYOffset.mCurrent;
    coll_spatial.coord.cart.y += mYOffset.mGoal;
  }
  mat.pos = spatial.coord.cart;
  coll_mat.pos = coll_spatial.coord.cart;
}

void zCamSpline::FinalAdjust(float) {
  if (mCurveAsCenter || mUsePitchLimit) return;
  zPlayerConstrainer::AdjustCameraMatrix(mat, -1);
}

void zCamSpline::GetTargets(xVec3* primary, xVec3* secondary) {
  const int count = zPlayerCount();
  if (count > 1) {
    if (primary) *primary = zPlayerConstrainer::GetPlayerCenter();
  } else if (count == 1) {
    zNetPlayer* p0 = zPlayerAt(0);
    if (!p0) return;
    xVec3 p = p0->GetMat()->pos;
    if (auto* common = dynamic_cast<zNetCommonPlayer*>(p0)) p.y = common->GetLastGoodY();
    // LookCurve is a percentage: 25 aims a quarter of the way from the player to its projection on
    // the curve. The -1 of a missing asset clamps to 0, which aims at the player.
    const float t = std::clamp(0.01f * static_cast<float>(GetRailAsset_LookCurve()), 0.0f, 1.0f);
    const xVec3 aim = p + (mCurveFollower.PlayerProjectPos(p) - p) * t;
    if (primary) *primary = aim;
    if (secondary) *secondary = aim;
  }
  // Reads *primary, so with no players the caller's own value is projected.
  if (mCurveAsCenter && primary) *primary = mCurveFollower.PlayerProjectPos(*primary);
}

// --- The point-of-interest spline camera -------------------------------------------------------------------------

void zCamTargetSpline::ApplyBeadValues(bool flag) {
  const zCameraCurve::BeadInfo& info = mCurveFollower.mInfo;
  set_secondary_target(mCameraPathPosSprung.mCurrent, info.mTargetRadius, info.mTargetMarginAngle * xDEG2RAD);
  mYOffset.SetGoal(info.mYOffset);
  rest_config r;
  // Built from the defaults on every call, so the bead scales and offsets do not pile up.
  get_rest_default(r);
  r.dist *= info.mDistanceScale;
  // Lead turns the rest yaw in degrees here, while zCamSpline uses it as a sideways distance.
  r.yaw_offset += (info.mYawOffset + info.mLeadOffset) * xDEG2RAD;
  r.input_center_phi += info.mPitchOffset * xDEG2RAD;
  r.roll_offset += info.mRollOffset * xDEG2RAD;
  set_rest(r, flag, 0.0f);
  ApplyWalls(*this, info);
}

void zCamTargetSpline::start() {
  zCam2Player::start();
  InitPaths(viewportIndex);
  ApplyBeadValues(false);
  start_position_aim();
  mYOffset.Reset();
  if (mYOffset.mGoal != 0.0f) {
    coll_spatial.coord.cart.y += mYOffset.mGoal;
    spatial.coord.cart.y = coll_spatial.coord.cart.y;
    refresh_mat();
  }
}

void zCamTargetSpline::stop() {
  zCam2Player::stop();
  if (mCurveInfo && mCurveInfo->mCamera == this) mCurveInfo->mCamera = nullptr;
}

void zCamTargetSpline::pre_update(xScene&) {
  oldSpatial = spatial;
  oldMat = mat;
}

void zCamTargetSpline::update(xScene& scene, float dt) {
  // The curve, target and rest pose move first so that zCam2Player::update works with this frame's
  // values.
  UpdatePaths(viewportIndex);
  mCameraPathPosSprung.SetGoal(mCurveFollower.mInfo.mCurvePos[1]);
  mCameraPathPosSprung.Update(dt);
  ApplyBeadValues(true);
  zCam2Player::update(scene, dt);
  const float bead = mCurveFollower.mInfo.mYOffset;
  if (bead != 0.0f || std::fabs(mYOffset.mCurrent) > kTiny) {
    mYOffset.SetGoal(bead);
    mYOffset.Update(dt);
    spatial.coord.cart.y += mYOffset.mCurrent;
    coll_spatial.coord.cart.y += mYOffset.mGoal;
  }
  ApplyDOF(*this);
  // The height offset went into spatial after the base update, so the matrix is rebuilt to match.
  refresh_mat();
}
