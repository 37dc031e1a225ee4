// Curve cameras: a scene object (base type 98) that ties a camera to two
// curves placed in the level, a player curve along which the players'
// progress is measured and a camera curve along which the camera travels.
// The asset's beads, in ascending order of player-curve parameter, map a
// player-curve parameter to a camera-curve parameter and carry the framing
// values (distance, angles, offsets, walls, field of view) interpolated
// between them. The object owns no camera: it lends a rail camera
// (zCamSpline) or a point-of-interest camera (zCamTargetSpline) from its
// kind's pool when it is activated, by "Switch" or by a camera transition.
//
//   zCameraCurve* obj = ...;                    // made from its asset by the scene
//   obj->Activate(0, nullptr, false);           // viewport 0 rides the camera curve
//   zCameraCurve::Follower f;
//   f.Init(obj, playersMidpoint);               // where the camera stands for them
//   const zCameraCurve::BeadInfo& b = f.InterpBeadInfo(false);
//
// A bead value of exactly 0 stands for the bead table's default. Angles from
// beads are degrees; BeadInfo::mFOV is radians. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/zCamPool.h"

namespace World {
class CurveEntity;
}
struct xCamTransitionParams;
class zCamSpline;
class zCamTargetSpline;
struct zCam;

namespace Vuva {

struct CurveCamera {
  // One bead of a two-curve set: 52 bytes.
  struct TwoCurveBeads {
    BE<float> Curve1;  // parameter on the player curve, 0 to 1
    BE<float> Curve2;  // parameter on the camera curve, 0 to 1
    BE<float> LeadOffset;
    BE<float> NearWallScale;
    BE<float> FarWallScale;
    BE<float> DistanceScale;
    BE<float> YawOffset;    // degrees
    BE<float> PitchOffset;  // degrees
    BE<float> RollOffset;   // degrees
    BE<float> YOffset;
    BE<float> TargetRadius;
    BE<float> TargetMarginAngle;  // degrees
    BE<float> FOV;                // degrees
  };
  struct POIPart {
    BE<float> dummy;
    u8 pad[4];
  };
  struct RailPart {
    BE<s32> LookCurve;  // percent of the way from the player to its projection on the player curve
    u8 FloorMountOff;
    u8 pad[3];
  };
  struct TwoCurvePart {
    BE<u64> Curve1;  // uid of the player curve
    BE<u64> Curve2;  // uid of the camera curve
    Schema::Array<TwoCurveBeads> BeadValues;
    u8 pad[16];
  };
  // The shapes NumCurvesType names.
  enum : u32 { kSingleCurve = 0, kTwoCurve = 1, kThreeCurve = 2, kFourCurve = 3 };
  // Which camera the object lends.
  enum : u32 { kCamTypePOI = 0, kCamTypeRail = 1 };

  xBaseAsset base;
  LinkAsset EventLinksNew;
  BE<s32> Version;
  BE<u32> CamType;
  union {
    POIPart CurvePOI;
    RailPart CurveRail;
  };
  union {
    TwoCurvePart TwoCurve;
    u8 curveSet[40];
  };
  BE<u32> NumCurvesType;
  u8 CurveAsCenter;
  u8 UsePitchLimits;
  u8 pad0[2];
  BE<float> PitchUpLimit;    // degrees
  BE<float> PitchDownLimit;  // degrees
  u8 dofEnabled;
  u8 pad1[3];
  BE<float> dofBlur;
  BE<float> dofNearFocusPoint;
  BE<float> dofNearFocusFalloff;
  BE<float> dofFarFocusPoint;
  BE<float> dofFarFocusFalloff;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(CurveCamera::TwoCurveBeads) == 52);
static_assert(sizeof(CurveCamera) == 120 && offsetof(CurveCamera, EventLinksNew) == 16 &&
              offsetof(CurveCamera, CamType) == 28 && offsetof(CurveCamera, CurveRail) == 32 &&
              offsetof(CurveCamera, TwoCurve) == 40 && offsetof(CurveCamera, TwoCurve.BeadValues) == 56 &&
              offsetof(CurveCamera, NumCurvesType) == 80 && offsetof(CurveCamera, CurveAsCenter) == 84 &&
              offsetof(CurveCamera, PitchUpLimit) == 88 && offsetof(CurveCamera, dofEnabled) == 96 &&
              offsetof(CurveCamera, dofFarFocusFalloff) == 116);

extern const Schema::Record kCurveCameraRecord;

}  // namespace Vuva

using zCameraCurveAsset = Vuva::CurveCamera;

class zCameraCurve : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 98;
  static constexpr float kNoParameter = 1e38f;

  // The framing at one player-curve parameter.
  struct BeadInfo {
    s32 mBeadIndex = 0;
    float mBeadIndexFrac = 0.0f;
    float mCurveU[2] = {kNoParameter, 0.0f};  // player curve, camera curve
    xVec3 mCurvePos[2] = {{0, 0, 0}, {0, 0, 0}};
    float mDistanceScale = 1.0f;
    float mYawOffset = 0.0f;
    float mPitchOffset = 0.0f;
    float mRollOffset = 0.0f;
    float mTargetRadius = 2.0f;
    float mTargetMarginAngle = -20.0f;
    float mLeadOffset = 0.0f;
    float mYOffset = 0.0f;
    float mNearWallScale = 1.0f;
    float mFarWallScale = 1.0f;
    float mFOV = 1.5707963f;  // radians
  };

  // Where the camera stands on the camera curve for a point near the
  // player curve, and the framing there.
  struct Follower {
    void Init(zCameraCurve* curves, const xVec3& point);
    void Reset();
    void UpdatePosition(const xVec3& point);
    void UpdatePosition(float u);
    xVec3 PlayerProjectPos(const xVec3& point) const;
    const xVec3& PlayerPathPos();
    const BeadInfo& InterpBeadInfo(bool withPlayerPos);

    bool mValidPlayerPathPos = false;
    zCameraCurve* mCurves = nullptr;
    BeadInfo mInfo;
  };

  zCameraCurve(World::EntityHandleBase* handle, const Vuva::CurveCamera* asset);
  void Init(const Vuva::CurveCamera& asset);
  void InitOneCurve(int i);

  // Lends the pool's next camera to viewport; false, with a report where the
  // asset cannot frame anything, when the viewport has no camera group, the
  // object lends no camera or the transition refuses it.
  bool Activate(int viewport, const xCamTransitionParams* params, bool instant);
  // The pools empty (rail, then point of interest) and sLastAddedCam clears.
  static void SceneExit();

  // The beads when the asset holds a usable two-curve set (at least two
  // beads); null otherwise.
  const Vuva::CurveCamera::TwoCurveBeads* Beads() const;
  u32 BeadCount() const;
  // The segment [i, i + 1] holding u (clamped to [0, 1]); never past
  // count - 2.
  s32 FindBeadPlayerU(float u) const;
  // The camera-curve parameter for player-curve parameter u, with the bead
  // index and the fraction through its segment (unclamped: values
  // extrapolate outside the beads).
  float CameraUFromPlayerU(float u, s32& index, float& frac) const;
  // Both curves found and at least two beads of a two-curve set; else false
  // with a report.
  bool CanFrame() const;

  const Vuva::CurveCamera* mAsset = nullptr;
  World::CurveEntity* mCurve[2] = {nullptr, nullptr};
  float mRenderIncU[2] = {0.0f, 0.0f};
  zCamPoolBase* mCamPool = nullptr;
  xCam* mCamera = nullptr;

  static inline xCam* sLastAddedCam = nullptr;

 private:
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
};

// a or b of 0 takes the default; a when both agree, else a + t (b - a).
float zCameraCurveInterpVal(float t, float a, float b, float def);
