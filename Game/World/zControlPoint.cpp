/*
 * Runs a capture objective as two state machines, one for capture and one for destruction, that
 * share a single progress counter. Each Update turns the living human players inside the trigger
 * into a team mask; a changed mask switches states, an unchanged one adds time. Capture must
 * complete before destruction can begin, and a captured point scores periodically until it expires
 * or is destroyed. Setup has to find the trigger first, since Update does nothing without it.
 */
#include "Game/World/zControlPoint.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zTrigger.h"
#include "Game/World/zTeam.h"

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kControlPointFields[] = {
    SCHEMA_EMBED(ControlPointAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(ControlPointAsset, Trigger),
    SCHEMA_VALUE(ControlPointAsset, CaptureTime),
    SCHEMA_VALUE(ControlPointAsset, CaptureMultiplier2P),
    SCHEMA_VALUE(ControlPointAsset, ExpiryTime),
    SCHEMA_VALUE(ControlPointAsset, InactivityThresholdTime),
    SCHEMA_VALUE(ControlPointAsset, CaptureScore),
    SCHEMA_VALUE(ControlPointAsset, CaptureScoreBroadcastTime),
    SCHEMA_EMBED(ControlPointAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Record kControlPointRecord = SCHEMA_RECORD(ControlPointAsset, "ControlPoint", kControlPointFields, 8);
SCHEMA_REGISTER(kControlPointRecord, kTypeTable | kWmlCase);

World::Entity* ControlPointAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zControlPoint, ControlPointAsset>(handle, asset);
}

static const Util::RTTID_Registrar gControlPointRegistrar(Util::RTTID_ControlPoint, nullptr,
                                                          &ControlPointAsset::Create);

}  // namespace Vuva

namespace {

void ControlPointEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zControlPoint*>(to)->HandleEvent(from, event, params);
}

}  // namespace

zControlPoint::zControlPoint(World::EntityHandleBase* handle, const Vuva::ControlPointAsset* a) : xJQEntity(handle) {
  if (a) Init(a);
}

void zControlPoint::Init(const Vuva::ControlPointAsset* a) {
  // The record is kept by pointer, here and in linkArray, so it has to outlive the object.
  asset = a;
  xBaseInit(this, &a->base);
  eventFunc = ControlPointEventWrapper;
  linkArray = &a->EventLinksNew;
}

void zControlPoint::Setup() {
  trigger = asset ? dynamic_cast<zTrigger*>(zSceneFindObject(static_cast<u64>(asset->Trigger))) : nullptr;
  Reset();
}

void zControlPoint::Reset() {
  if (asset) xBaseReset(this, &asset->base);
  completionPercent = 0.0f;
  captureTeam = MIRB_TEAM_NONE;
  collisionFlags = 0;
  destroyState = captureState = eCompletionState_Inactive;
}

void zControlPoint::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  if (event == eEvent_Reset || event == eEvent_DebugReset) Reset();
}

void zControlPoint::SendEvent(u32 event) { zEntEvent(this, this, event); }

u8 zControlPoint::GetCollisionFlagForTeam(Teams_MIRB team) {
  return team == MIRB_TEAM_1 ? 1 : team == MIRB_TEAM_2 ? 2 : 0;
}

void zControlPoint::CapturePointContested(u8 mask) {
  // Value 1 is team 1 and value 2 is team 2, so 3 means both are inside, and the hold leaves
  // completionPercent as it is. This test has to come first, or team 1 would win every contest.
  if ((mask & 3) == 3)
    captureState = eCompletionState_Hold;
  else if (mask & 1)
    CaptureTeamChanged(MIRB_TEAM_1);
  else if (mask & 2)
    CaptureTeamChanged(MIRB_TEAM_2);
}

void zControlPoint::CaptureTeamChanged(Teams_MIRB team) {
  // The team that left its capture on hold or abandoned resumes it; any
  // other starts from nothing.
  if (team != captureTeam || captureState == eCompletionState_Inactive) completionPercent = 0.0f;
  // Set only after the test above, which needs the previous team: with team 1 at 4 seconds on
  // hold, team 1 alone resumes at 4, while team 2 alone starts at 0.
  captureTeam = team;
  captureState = eCompletionState_InProgress;
}

void zControlPoint::DestroyPointContested(u8 mask) {
  if ((mask & 3) == 3)
    destroyState = eCompletionState_Hold;
  else if (mask & 1)
    DestroyTeamChanged(MIRB_TEAM_1);
  else if (mask & 2)
    DestroyTeamChanged(MIRB_TEAM_2);
}

void zControlPoint::DestroyTeamChanged(Teams_MIRB team) {
  if (team == captureTeam) {
    // The owner alone: the destruction is called off.
    destroyState = eCompletionState_Inactive;
    completionPercent = 0.0f;
    return;
  }
  // A destruction coming back from hold or from the inactivity wait keeps its seconds; a new one
  // starts at 0.
  if (destroyState == eCompletionState_Inactive) completionPercent = 0.0f;
  destroyState = eCompletionState_InProgress;
}

void zControlPoint::Retire() {
  xBaseDisable(this);
  // A disabled object's own events reach no link: the links of this last
  // one are run directly, so that the scene learns the point is done.
  zEntProcessLinks(this, 0, this, eEvent_ControlPointDisabled, nullptr);
}

void zControlPoint::Update(float dt) {
  if (!xBaseIsEnabled(this) || !trigger || !asset) return;
  const float captureTime = asset->CaptureTime;

  u8 mask = 0;
  int capturers = 0;
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    // AI and dead players neither capture nor block.
    if (!p || p->IsAI() || p->IsDead()) continue;
    if (!trigger->PointIntersects(p->GetPosition())) continue;
    const Teams_MIRB team = static_cast<Teams_MIRB>(p->GetTeam());
    mask |= GetCollisionFlagForTeam(team);
    if (captureState == eCompletionState_InProgress && team == captureTeam) ++capturers;
  }

  if (mask == 0) {
    // Whatever was running is abandoned; a hold stays a hold.
    if (captureState == eCompletionState_Complete && destroyState == eCompletionState_InProgress) {
      // captureState stays Complete here, so the point keeps scoring while the attackers are away.
      destroyState = eCompletionState_InactivityThreshold;
      inactivityThresholdTimer = 0.0f;
    } else if (captureState == eCompletionState_InProgress) {
      captureState = eCompletionState_InactivityThreshold;
      inactivityThresholdTimer = 0.0f;
    }
  } else if (collisionFlags == 0 || mask != collisionFlags) {
    // Who stands inside changed: no progress this frame.
    if (captureState == eCompletionState_Complete)
      DestroyPointContested(mask);
    else
      CapturePointContested(mask);
  } else if (captureState == eCompletionState_InProgress) {
    // The multiplier applies once, however many capturers there are: with CaptureTime 10 and a
    // multiplier of 2, two players or five both need 5 seconds.
    completionPercent += dt * (capturers >= 2 ? static_cast<float>(asset->CaptureMultiplier2P) : 1.0f);
    if (completionPercent >= captureTime) {
      captureState = eCompletionState_Complete;
      expiryTimer = 0.0f;
      SendEvent(eEvent_ControlPointCaptured);
      SendEvent(captureTeam == MIRB_TEAM_1 ? eEvent_ControlPointCapturedTeam1 : eEvent_ControlPointCapturedTeam2);
      // The counter is reused for destruction, which must start from nothing.
      completionPercent = 0.0f;
    }
  } else if (destroyState == eCompletionState_InProgress) {
    // Attackers get no multiplier: destruction takes CaptureTime seconds however many stand
    // inside.
    completionPercent += dt;
    if (completionPercent >= captureTime) {
      destroyState = eCompletionState_Complete;
      SendEvent(eEvent_ControlPointDestroyed);
      // Named by the team that destroyed it: the one that is not the owner.
      SendEvent(captureTeam == MIRB_TEAM_1 ? eEvent_ControlPointDestroyedTeam2 : eEvent_ControlPointDestroyedTeam1);
      Retire();
    }
  }
  // Stored for the next frame's comparison. A frame that changes the mask only switches state, so
  // progress starts on the frame after.
  collisionFlags = mask;

  const float inactivity = asset->InactivityThresholdTime;
  // With a threshold of 3 seconds, capturers who return after 2 resume their progress through
  // CaptureTeamChanged; after 3 the state is Inactive and the next capture starts at 0.
  if (captureState == eCompletionState_InactivityThreshold) {
    inactivityThresholdTimer += dt;
    if (inactivityThresholdTimer >= inactivity) {
      captureState = eCompletionState_Inactive;
      SendEvent(eEvent_ControlPointNeutral);
    }
  } else if (destroyState == eCompletionState_InactivityThreshold) {
    inactivityThresholdTimer += dt;
    // The destruction lapses without an event and the point stays captured.
    if (inactivityThresholdTimer >= inactivity) destroyState = eCompletionState_Inactive;
  }

  // Scoring goes on while a destruction is running or held; the second test stops it in the frame
  // the point is destroyed.
  if (captureState == eCompletionState_Complete && destroyState != eCompletionState_Complete) {
    scoreBroadcastTimer += dt;
    if (scoreBroadcastTimer >= static_cast<float>(static_cast<s32>(asset->CaptureScoreBroadcastTime))) {
      zTeamAddStats(captureTeam, zTeamStats::eBonusCounter, asset->CaptureScore);
      // Cleared rather than reduced by the period, so overshoot is dropped: 5.03 against 5
      // restarts at 0.
      scoreBroadcastTimer = 0.0f;
    }
    expiryTimer += dt;
    if (expiryTimer >= static_cast<float>(asset->ExpiryTime)) {
      SendEvent(eEvent_ControlPointExpired);
      SendEvent(captureTeam == MIRB_TEAM_1 ? eEvent_ControlPointExpiredTeam1 : eEvent_ControlPointExpiredTeam2);
      Retire();
    }
  }
}
