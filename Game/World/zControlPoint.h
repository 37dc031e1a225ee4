// Control points: a placed objective that the players of teams 1 and 2 fight
// over. Players of one team standing in its trigger capture it over time;
// the owner then earns a bonus score at a fixed period until the point
// expires, and the other team can destroy it by standing in it for the same
// time. Every step is an event the point sends itself, for the scene's
// links. Main thread.
//
//   made from its record by the type row's create routine
//   point->Setup();      // scene set-up: the trigger found, reset
//   point->Update(dt);   // each unpaused frame, in the entity pass
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/World/zTeamTypes.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class zTrigger;

namespace Vuva {

struct ControlPointAsset {
  xBaseAsset base;
  BE<u64> Trigger;                   // the capture area
  BE<float> CaptureTime;             // seconds to capture, and to destroy
  BE<float> CaptureMultiplier2P;     // capture rate with two or more capturers inside
  BE<float> ExpiryTime;              // seconds a captured point stays captured
  BE<float> InactivityThresholdTime; // seconds an abandoned capture or destruction keeps its progress
  BE<s32> CaptureScore;              // added to the owner's bonus counter at each period
  BE<s32> CaptureScoreBroadcastTime; // whole seconds
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ControlPointAsset) == 56 && offsetof(ControlPointAsset, Trigger) == 16 &&
              offsetof(ControlPointAsset, CaptureTime) == 24 && offsetof(ControlPointAsset, ExpiryTime) == 32 &&
              offsetof(ControlPointAsset, CaptureScore) == 40 &&
              offsetof(ControlPointAsset, CaptureScoreBroadcastTime) == 44 &&
              offsetof(ControlPointAsset, EventLinksNew) == 48);

extern const Schema::Record kControlPointRecord;

}  // namespace Vuva

enum eCompletionState : u32 {
  eCompletionState_Inactive = 0,
  eCompletionState_InactivityThreshold = 1,  // abandoned: progress kept for a while
  eCompletionState_Hold = 2,                 // both teams inside: progress frozen
  eCompletionState_InProgress = 3,
  eCompletionState_Complete = 4,
};

class zControlPoint : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 261;

  // The events the point sends itself; each id is the xStrHash of its name.
  enum Event : u32 {
    eEvent_ControlPointCaptured = 0xFA0FCD35,
    eEvent_ControlPointCapturedTeam1 = 0x885BA00B,
    eEvent_ControlPointCapturedTeam2 = 0x885BA00C,
    eEvent_ControlPointDestroyed = 0xD5CB4D2E,
    eEvent_ControlPointDestroyedTeam1 = 0x4B780FE6,
    eEvent_ControlPointDestroyedTeam2 = 0x4B780FE7,
    eEvent_ControlPointNeutral = 0xB7627868,
    eEvent_ControlPointExpired = 0xAEAEB416,
    eEvent_ControlPointExpiredTeam1 = 0xE065421E,
    eEvent_ControlPointExpiredTeam2 = 0xE065421F,
    eEvent_ControlPointDisabled = 0xB98571A7,
  };

  zControlPoint(World::EntityHandleBase* handle, const Vuva::ControlPointAsset* asset);

  void Init(const Vuva::ControlPointAsset* a);
  // The trigger found by uid (none when the uid names no trigger), then Reset.
  void Setup();
  // The enabled flag from the record; progress, team and states cleared. The
  // timers keep their values.
  void Reset();
  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Update(float dt);
  void SendEvent(u32 event);

  // 1 for team 1, 2 for team 2, 0 for every other team.
  static u8 GetCollisionFlagForTeam(Teams_MIRB team);
  void CapturePointContested(u8 mask);
  void DestroyPointContested(u8 mask);
  void CaptureTeamChanged(Teams_MIRB team);
  void DestroyTeamChanged(Teams_MIRB team);

  const Vuva::ControlPointAsset* asset = nullptr;
  zTrigger* trigger = nullptr;
  float completionPercent = 0.0f;  // seconds of progress, compared with CaptureTime
  Teams_MIRB captureTeam = MIRB_TEAM_NONE;
  eCompletionState captureState = eCompletionState_Inactive;
  eCompletionState destroyState = eCompletionState_Inactive;
  u8 collisionFlags = 0;  // the team mask of the previous update
  float scoreBroadcastTimer = 0.0f;
  float expiryTimer = 0.0f;
  float inactivityThresholdTimer = 0.0f;

 private:
  // The point disables itself and says so.
  void Retire();
};
