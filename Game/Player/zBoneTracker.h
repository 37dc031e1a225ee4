// Head tracking of characters (players and NPCs): the bone tracker turns a
// chain of head bones toward a point after the animation has built the bone
// matrices, blending the look in and out over half a second; the head-track
// data chooses the point (an override entity, a point of interest, a
// history that makes the look trail the point by a few frames).
//
//   tracker.InitBoneTracker(firstHeadBone, lastHeadBone, facingBone, aimOffset);
//   tracker.SetLimits(-0.5f, 0.5f, -1.2f, 1.2f, 20.0f, false);
//   each frame: tracker.Update(dt); tracker.LookAtLocation(poi, blend, false);
//   after-animation hook: tracker.ApplyBoneModificationAfterAnimatrices(play, skinMats, ...);
//
// Main thread only; nothing allocates.
#pragma once

#include "Core/x/xMath3.h"

struct xAnimPlay;
class xEnt;
namespace Math {
struct Matrix43;
}

class zBoneTracker {
 public:
  enum eTrackingState {
    TRACKING_OFF = 0,
    TRACKING_BEGIN_LOOK_AT = 1,
    TRACKING_LOOK_AT = 2,
    TRACKING_BLEND_LOOK_AT = 3,
    TRACKING_END_LOOK_AT = 4,
    numTrackingState = 5,
  };

  // The chain rootBone..lastHeadBone is turned; facingDirBone's matrix gives
  // the current facing (-1: identity). The limits start inverted, so every
  // request is refused until SetLimits.
  void InitBoneTracker(int rootBone, int lastHeadBone, int facingDirBone, const xVec3& aimStartBoneOffset);
  // Back to no look; bones, limits and yaw-only mode stay.
  void Reset();
  void SetLimits(float pitchMin, float pitchMax, float yawMin, float yawMax, float distanceThreshold,
                 bool stopTrackingWhenClipped);
  void SetYawOnlyMode(bool on) { yawOnlyMode = on; }
  // This frame's request, judged when the bones are next built.
  void LookAtLocation(const xVec3& location, bool blendToNewLookAt, bool lookFromFacingBonePos);
  // The state machine and the blend timer.
  void Update(float dt);
  // Judges the request and turns the head chain of skinMat (model space, as
  // the animation left it): the bones are the skin's joints, numbered from
  // the skeleton's first joint (its group has no matrix here). The last four
  // arguments are not read.
  void ApplyBoneModificationAfterAnimatrices(xAnimPlay* play, Math::Matrix43* skinMat, xQuat* = nullptr,
                                             xVec3* = nullptr, xVec3* = nullptr, int = 0);
  // The bones of the chain past the model's bone count are left out; with
  // boneCount the hook's count of skinMat's matrices.
  void ApplyBoneModification(const xMat4x3& modelMat, Math::Matrix43* skinMat, int boneCount);
  // The facing bone's matrix, the identity for -1.
  void GetFacingDir(xMat4x3* out, const Math::Matrix43* boneMatrices) const;

  eTrackingState GetState() const { return trackingState; }

  xVec3 lastAtVector{0, 0, 1};
  xVec3 lastSetAtVector{0, 0, 1};
  xVec3 desiredLookAtLocation{0, 0, 1};
  xVec3 lookAtLocation{0, 0, 1};
  int rootBone = 0;
  int lastHeadBone = 0;
  int facingDirBone = -1;
  xVec3 aimStartBoneOffset{0, 0, 0};
  xQuat prevResultQuat{{0, 0, 0}, 1};
  bool desiredLookAtSet = false;
  bool desiredLookAtBlend = false;
  bool desiredLookFromFacingBone = false;
  bool lookFromFacingBone = false;
  bool lookAtSet = false;
  bool yawOnlyMode = false;
  float blendAmt = 0.0f;
  float blendIncrement = 0.0f;
  float blendTimer = 0.0f;
  float BLEND_TIME = 0.5f;
  float currentPitch = 0.0f;
  float currentYaw = 0.0f;
  float pitchMin = 1.0f, pitchMax = -1.0f, yawMin = 1.0f, yawMax = -1.0f;
  float distanceThreshold = -1.0f;
  bool stopTrackingWhenClipped = false;
  eTrackingState trackingState = TRACKING_OFF;

 private:
  void SetState(eTrackingState s);
  void UpdateBlend(float dt);
  // Accepts or refuses this frame's request against the model matrix.
  void AcceptRequest(const xMat4x3& modelMat);
};

// The point a character looks at and the switches of its head tracking.
class zHeadTrackData {
 public:
  static constexpr unsigned kHistorySize = 32;

  // Entities and the pause cleared, the look cleared, the history emptied;
  // the look then trails the newest point by histMax frames.
  void Reset(unsigned histMax);
  void ClearLookAt();
  void SetHeadTrackOverrideEnt(xEnt* ent);
  xEnt* GetHeadTrackOverrideEnt() const { return headTrackOverrideEnt; }
  bool ShouldResetBlend() const { return resetBlend; }
  void ClearResetBlendInfo() { resetBlend = false; }
  // Ignored while paused; the oldest point goes once the queue holds 32 or
  // more than maxHistory.
  void SetPOI(const xVec3& p);
  // The oldest point kept, (0, 0, 0) for none.
  void GetPOI(xVec3& out) const;
  bool IsHeadTrackingOn() const { return headTrackValidPoi; }
  void Pause() { headTrackDataIsPaused = true; }
  void Resume() {
    headTrackDataIsPaused = false;
    resetBlend = true;
  }
  // Tracking on with p as the newest point (off for null).
  void HeadTrackingSetFocusVec(const xVec3* p, bool initiateBlend);
  void CalcInterpTargetPos(const xVec3& target, xVec3& out) const { out = target; }
  unsigned HistoryCount() const { return historyCount; }

  xEnt* headTrackPrevLookAtEnt = nullptr;
  xEnt* headTrackPoiEnt = nullptr;
  bool headTrackBlendToLookAt = false;
  bool headTrackValidPoi = false;
  bool headTrackDataIsPaused = false;
  xEnt* headTrackOverrideEnt = nullptr;
  xEnt* headTrackOverrideEntPrev = nullptr;
  bool resetBlend = false;
  unsigned maxHistory = 0;
  xVec3 historyArray[kHistorySize]{};
  unsigned historyHead = 0;
  unsigned historyCount = 0;
  static constexpr unsigned kHistoryMask = kHistorySize - 1;
};
