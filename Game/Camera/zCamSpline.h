// The cameras curve camera objects (Game/Camera/zCameraCurve.h) lend. The
// rail camera (zCamSpline) rides the camera curve on a spring, turns towards
// the camera group's look-at point with the beads' yaw, pitch and roll
// offsets, slides sideways by the lead offset within the players' margins
// and lags behind players who leave its view. The point-of-interest camera
// (zCamTargetSpline) is a two-player camera whose secondary target and
// resting pose come from the same curve and beads. Both carry
// zCamSplineCommonMix: the curve object, its follower and the sprung
// camera-curve position.
//
//   zCamSpline* cam = sCamCurveRailPool.Camera(0);
//   cam->SetCurves(viewport, curveObject);   // before the group starts it
//   group.zCamTransitionTo(*cam, nullptr, false, false);
//
// Angles are radians. Main thread only.
#pragma once

#include "Core/x/xSpringy.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCam2Player.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Camera/zCameraCurve.h"

class zCamSplineCommonMix {
 public:
  virtual ~zCamSplineCommonMix() = default;
  // The curve object this camera rides, then its paths for viewport.
  virtual void SetCurves(int viewport, zCameraCurve* curve);
  // The follower placed at the viewport group's players' midpoint; the
  // sprung camera-curve position snapped to its camera-curve point.
  void InitPaths(int viewport);
  void UpdatePaths(int viewport);
  // The curve object's rail fields (-1 and false without one).
  int GetRailAsset_LookCurve() const;
  bool GetRailAsset_FloorMountOff() const;
  // Depth of field from the curve object's asset.
  void ApplyDOF(xCam& cam) const;
  // The player constrainer's walls scaled by the beads; the field of view.
  static void ApplyWalls(xCam& cam, const zCameraCurve::BeadInfo& info);

  zCameraCurve* mCurveInfo = nullptr;
  zCameraCurve::Follower mCurveFollower;
  xSpringyVec3 mCameraPathPosSprung;
};

class zCamSpline : public xCam, public zCamSplineCommonMix {
 public:
  zCamSplineCommonMix* get_common_mix() { return this; }
  void create() override;
  void start() override;
  void stop() override;
  void update(xScene& scene, float dt) override;
  void FinalAdjust(float dt) override;
  void GetTargets(xVec3* primary, xVec3* secondary) override;

  void ApplyBeadSettings(const zCameraCurve::BeadInfo& info);
  void UpdateFloorMount(float dt);
  void CalcOrientGoals(const xVec3& pos);
  void CalcPitchGoal(const xVec3& pos);
  void CalcXOffsetGoal(float lead);

  float mTargetyOffset = 0.0f;
  xSpringyVec3 mSprungTargetPos;
  xSpringyF32 mMountY;
  xSpringyF32 mXOffset;
  xSpringyF32 mYOffset;
  xSpringyAngle mYaw;
  xSpringyAngle mPitch;
  xSpringyAngle mRoll;
  bool mCurveAsCenter = false;
  bool mUsePitchLimit = false;
  float mPitchLimitUpper = 0.0f;
  float mPitchLimitLower = 0.0f;

 private:
  // The bead, position, orientation-goal and wall work of one follower
  // position; the collision position is the camera-curve point.
  void FollowStep();
  zCam* Group() const;
};

class zCamTargetSpline : public zCam2Player, public zCamSplineCommonMix {
 public:
  zCamSplineCommonMix* get_common_mix() { return this; }
  void start() override;
  void stop() override;
  void update(xScene& scene, float dt) override;
  void pre_update(xScene& scene) override;

  void ApplyBeadValues(bool flag);

  xCamSpatialInfo oldSpatial{};
  xMat4x3 oldMat{};
  xSpringyF32 mYOffset;
};

extern zCamPool<zCamSpline> sCamCurveRailPool;
extern zCamPool<zCamTargetSpline> sCamCurvePOIPool;
