// The gesture orientation widget: how far the player has tilted or rolled a
// controller between two configured angles, as a 0…1 progress that drives
// an animation (a stretch the on-screen character mirrors) and a hold timer
// for a goal band of that range. Within a configured sub-range of the
// progress the widget plays the animation on by itself (auto-play), so that
// the character completes a movement smoothly once the player reached it.
//
//   widget->Reset();                    // scene set-up, and a behaviour-tree action's start
//   widget->StartOrientation(0);
//   widget->Update(dt);                 // the scene's widget pass, while its group is active
//   if (widget->IsComplete()) ...       // the goal band held for TimeToHold
//   float anim = widget->GetAnimParam();
//
// The angle is smoothed, the displayed progress follows it at no more than
// 1.0 per second. Main thread only.
#pragma once

#include "Core/x/xVec3.h"
#include "Game/Gesture/zQuickGesture.h"

namespace Vuva {

enum eOrientationAxis : u32 { eOrientationAxis_AngleOffVertical = 0, eOrientationAxis_Roll = 1 };
enum eNatalTracking : u32 { eNatalTrackingType_Skeleton = 0, eNatalTrackingType_PlayerMask = 1 };

// The asset of an orientation widget (96 bytes).
struct zGestureOrientationAsset {
  xBaseAsset base;
  BE<u32> eOrientationAxisType;  // eOrientationAxis; other values measure nothing
  BE<float> TimeToHold;          // seconds to spend in the goal band
  BE<float> AngleStart;          // degrees at progress 0
  BE<float> AngleEnd;            // degrees at progress 1
  BE<float> GoalStart;           // the goal band, in degrees
  BE<float> GoalEnd;
  u8 WiiNunchuck;                // read the Secondary pad instead of the Main one
  u8 PS3Secondary;               // not read
  u8 pad42[2];
  BE<u32> eNatalTrackingType;    // not read
  u8 natalTrackingType[24];      // not read
  BE<u64> AdditionalNatalRequirements;  // not read
  BE<u64> AnimParamCurve;        // a gradient curve shaping the animation parameter; 0 none
  BE<float> AnimAutoStart;       // the auto-play region, in progress; < 0 none
  BE<float> AnimAutoStop;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zGestureOrientationAsset) == 96 && offsetof(zGestureOrientationAsset, WiiNunchuck) == 40 &&
              offsetof(zGestureOrientationAsset, eNatalTrackingType) == 44 &&
              offsetof(zGestureOrientationAsset, AdditionalNatalRequirements) == 72 &&
              offsetof(zGestureOrientationAsset, AnimParamCurve) == 80 &&
              offsetof(zGestureOrientationAsset, AnimAutoStop) == 92);

extern const Schema::Record kGestureOrientationRecord;

}  // namespace Vuva

class zGestureOrientation : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GestureOrientation;
  static constexpr u32 kEventSetRollDown = 0xCD36F0E0;

  enum AutoPlayMode { eAutoPlay_None = 0, eAutoPlay_ToStart = 1, eAutoPlay_ToStop = 2 };

  zGestureOrientation(World::EntityHandleBase* handle, const Vuva::zGestureOrientationAsset* asset);

  // "DebugReset" and "Reset" run Reset; the roll-calibration event takes the
  // current roll as down; others are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  // Stopped, progress and hold time 0, the goal band as progress, down is
  // (0, -1, 0), the curve looked up; the auto-play mode is kept.
  void Reset();
  void StartOrientation(int playerNum);
  void PauseOrientationWidget() { paused = true; }
  void UnpauseOrientationWidget() { paused = false; }
  void Update(float dt);

  void SetCurrentRollAsDown();
  void CalculateAngleOffVertical();
  void CalculateRollAngle();

  float GetAnimParam() const;
  bool IsComplete() const;
  bool IsWithinGoal() const { return completeTimer > 0.0f; }
  float GetTimeToHold() const { return asset->TimeToHold; }
  float GetHoldTimeRemaining() const;
  float GetHoldPercent() const;
  bool IsInAutoRegion(float x) const;
  float GetAutoPlayTarget() const;
  float GetAnimStartParam() const { return asset->AngleStart; }
  float GetAnimEndParam() const { return asset->AngleEnd; }
  float GetGoalStartParam() const { return asset->GoalStart; }
  float GetGoalEndParam() const { return asset->GoalEnd; }

  const Vuva::zGestureOrientationAsset* asset = nullptr;
  float currentOrientation = 0.0f;  // this frame's measured angle
  float lastOrientation = 0.0f;     // the previous frame's smoothed angle
  float smoothedOrientation = 0.0f;
  float percentCorrect = 0.0f;        // the displayed progress
  float targetPercentCorrect = 0.0f;  // the progress of the smoothed angle
  float autoplayPercentCorrect = 0.0f;  // the animation's progress
  s32 playerNum = 0;
  bool inPlayerAction = false;
  bool paused = false;
  float goalMinPerc = 0.0f;
  float goalMaxPerc = 0.0f;
  float completeTimer = 0.0f;  // time inside the goal band since the start
  xVec3 downRollVec = {0.0f, -1.0f, 0.0f};
  const void* animParamCurve = nullptr;  // a gradient curve, or null
  AutoPlayMode autoPlayMode = eAutoPlay_None;
  bool moving = false;
  bool movingChanged = false;

 private:
  // The progress of an angle: 0 at AngleStart, 1 at AngleEnd, clamped; 0
  // when the two are equal.
  float Progress(float angle) const;
  xVec3 Acceleration() const;
  void UpdateMoveState();
};
