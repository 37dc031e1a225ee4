// The procedural head and jaw of characters (players and NPCs): the bone
// tracker that turns head bones toward a point, the head-tracking data that
// chooses the point (an override entity, points of interest, a history),
// and the jaw flapper that opens and closes the jaw while a character
// speaks. Their own code is built elsewhere: here they keep their place,
// remember what they were told and move no bone.
#pragma once

#include "Core/x/xVec3.h"

struct xBase;
struct xQuat;
class xEnt;
namespace World {
class xJQModel;
}
namespace Math {
struct Matrix43;
}

struct zJawFlapper {
  void Reset() { running = false; }
  void Init(World::xJQModel* /*model*/, int /*jawBone*/, u32 /*moveType*/, u32 /*orientation*/) {}
  void SetJawLimits(float /*minAngle*/, float /*maxAngle*/, float /*minAngle2*/, float /*maxAngle2*/) {}
  void SetJawCyclePeriod(float /*period*/, float, float, float) {}
  void SetupFXAtBone(xBase* /*fx*/, int /*bone*/) {}
  void Update(float) {}
  void Start() { running = true; }
  void Stop() { running = false; }
  void ApplyBoneModificationBeforeAnimatrices(xQuat*, xVec3*, int) {}

  u32 animationType = 0;
  bool running = false;
};

struct zBoneTracker {
  void Reset() {}
  void InitBoneTracker(int /*firstBone*/, int /*lastBone*/, int /*facingDirBone*/, int /*aimStartBoneOffset*/) {}
  void SetLimits(float, float, float, float, float, bool) {}
  void SetYawOnlyMode(bool) {}
  void Update(float) {}
  void LookAtLocation(const xVec3& /*target*/, float /*blend*/, bool) {}
  void ApplyBoneModificationAfterAnimatrices(Math::Matrix43*, int) {}
  int trackingState = 0;  // TRACKING_OFF
};

struct zHeadTrackData {
  void Reset(bool keepHistory) {
    history = keepHistory;
    ClearLookAt();
    paused = false;
  }
  void ClearLookAt() { overrideEntity = nullptr; }
  void Pause() { paused = true; }
  void Resume() { paused = false; }
  void SetHeadTrackOverrideEnt(xEnt* ent) { overrideEntity = ent; }
  xEnt* GetHeadTrackOverrideEnt() const { return overrideEntity; }
  void HeadTrackingSetFocusVec(const xVec3& point, bool /*resetBlend*/) { focus = point; }
  xVec3 GetPOI() const { return focus; }
  xVec3 CalcInterpTargetPos(const xVec3& poi) const { return poi; }
  bool ShouldResetBlend() const { return false; }
  void ClearResetBlendInfo() {}
  // No point of interest is chosen yet: head tracking stays off.
  bool IsHeadTrackingOn() const { return false; }

  xEnt* overrideEntity = nullptr;
  xVec3 focus{0, 0, 0};
  bool history = false;
  bool paused = false;
};
