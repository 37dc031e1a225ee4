// The locomotion leaves: braking to a stop and jumping to a point.
#include "Core/x/xBase.h"
#include "Core/x/xMovePoint.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Scene/zScene.h"

void zNPCBTStopAction::Setup(const Vuva::ActionBase*) {
  const Vuva::Action_NPC_Stop& r = zBTRecord<Vuva::Action_NPC_Stop>(actionAsset);
  acceleration = r.Acceleration;
  headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(r.Heading));
}

void zNPCBTStopAction::Begin() {
  stopControl.SetMaxAcc(acceleration);
  stopControl.headingCalcType = headingCalcType;
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
}

eTaskState zNPCBTStopAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  if (zBTRecord<Vuva::Action_NPC_Stop>(actionAsset).StopInstantly != 0) {
    if (npcBase->frame) npcBase->frame->vel = xVec3{0, 0, 0};
    return eTaskState_Complete;
  }
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  return eTaskState_Running;
}

void zNPCBTStopAction::End() {
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(&stopControl);
}

// --- The jump ------------------------------------------------------------------------------

namespace {

constexpr u32 kNPCEventJump = 0x49DA9FC3;  // "NPC Jump": bytes 0-7 a move point's uid

const zBlackboard* BoardOf(const zBTAction* a) { return a->btClient ? &a->btClient->blackboard : nullptr; }

}  // namespace

void zNPCBTJumpAction::Begin() {
  const Vuva::Action_NPC_Jump& r = zBTRecord<Vuva::Action_NPC_Jump>(actionAsset);
  useJumpStartAnim = npcBase && npcBase->DoesAnimExist(jumpStartAnimName);
  useJumpEndAnim = npcBase && npcBase->DoesAnimExist(jumpEndAnimName);
  actionAnim.Init(useJumpStartAnim ? jumpStartAnimName : jumpAnimName, 0.2f, 0.0f);
  if (npcBase) actionAnim.StartOnNPC(npcBase, false);
  if (r.UseLaunchVelXZ != 0) {
    jumpControl.launchVelXZ = r.VelocityXZ;
    jumpControl.useHeight = false;
  } else {
    jumpControl.apexHeight = r.Height;
    jumpControl.useHeight = true;
  }
  jumpControl.windupTime = r.WindupTime;
  jumpControl.maxLaunchVelY = r.MaxVelocityY;
  jumpControl.speedLimitY = r.MaxVelocityY;
  jumpControl.speedLimitXZ = r.VelocityXZ;
  if (r.CheckDestination != 0) {
    const zBlackboard* bb = BoardOf(this);
    bool named = false;
    zVariableEventData data;
    if (r.DestinationVariable != 0 && bb && bb->Read<zVariableEventData>(r.DestinationVariable, data) &&
        data.eventID == kNPCEventJump && data.dataPointer) {
      if (auto* mp = dynamic_cast<xMovePoint*>(zSceneFindObject(data.dataPointer->U64(0)))) {
        jumpControl.SetDestination(&mp->GetPos());
        named = true;
      }
    }
    xVec3 dest;
    if (!named && bb && bb->Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, dest)) jumpControl.SetDestination(&dest);
  }
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&jumpControl);
  jumpState = kWindup;
}

eTaskState zNPCBTJumpAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  switch (jumpState) {
    case kWindup:
      if (!useJumpStartAnim) {
        jumpState = kInTheAir;
      } else if (npcBase->IsAnimationStopped(actionAnim.animStateID)) {
        actionAnim.Init(jumpAnimName, 0.2f, 0.0f);
        actionAnim.StartOnNPC(npcBase, false);
        jumpState = kInTheAir;
      }
      break;
    case kInTheAir:
      if (npcBase->GetFloorCollision()) {
        if (useJumpEndAnim) {
          actionAnim.Init(jumpEndAnimName, 0.2f, 0.0f);
          actionAnim.StartOnNPC(npcBase, false);
        }
        jumpState = kLanding;
      }
      break;
    default:
      npcBase->KillVelocity();
      if (!useJumpEndAnim || npcBase->IsAnimationStopped(actionAnim.animStateID)) return eTaskState_Complete;
      break;
  }
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  return eTaskState_Running;
}

void zNPCBTJumpAction::End() {
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(&jumpControl);
}
