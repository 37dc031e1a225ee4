// The locomotion leaves: braking to a stop, jumping to a point, teleporting,
// switching the flying and hovering flags, walking a move-point path and
// facing what an event named.
#include "Core/x/xBase.h"
#include "Core/x/xMovePoint.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zDirection.h"

void zNPCBTStopAction::Setup(const Vuva::ActionBase*) {
  const Vuva::Action_NPC_Stop& r = zBTRecord<Vuva::Action_NPC_Stop>(actionAsset);
  acceleration = r.Acceleration;
  headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(r.Heading));
}

void zNPCBTStopAction::Begin() {
  // The control is set up before it is handed over. Steering receives the address of a member, so
  // End must take it back before this action goes away.
  stopControl.SetMaxAcc(acceleration);
  stopControl.headingCalcType = headingCalcType;
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
}

eTaskState zNPCBTStopAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  // An instant stop zeroes the frame velocity and completes in one update. Otherwise the action
  // brakes through stopControl and never completes by itself: it holds the NPC until it is ended
  // from outside.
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

const zBlackboard* LocomotionBoard(const zBTAction* a) { return a->btClient ? &a->btClient->blackboard : nullptr; }

}  // namespace

void zNPCBTJumpAction::Begin() {
  const Vuva::Action_NPC_Jump& r = zBTRecord<Vuva::Action_NPC_Jump>(actionAsset);
  // The start and end animations are optional. What exists is decided once here, and Update uses
  // these flags to skip the phases that have no animation.
  useJumpStartAnim = npcBase && npcBase->DoesAnimExist(jumpStartAnimName);
  useJumpEndAnim = npcBase && npcBase->DoesAnimExist(jumpEndAnimName);
  actionAnim.Init(useJumpStartAnim ? jumpStartAnimName : jumpAnimName, 0.2f, 0.0f);
  if (npcBase) actionAnim.StartOnNPC(npcBase, false);
  // The jump is shaped either by a horizontal launch speed or by the height of its top; useHeight
  // tells the control which of the two fields counts.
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
    const zBlackboard* bb = LocomotionBoard(this);
    bool named = false;
    zVariableEventData data;
    // The event id is tested before the payload is read, because only this event's bytes are known
    // to hold a move point's uid.
    if (r.DestinationVariable != 0 && bb && bb->Read<zVariableEventData>(r.DestinationVariable, data) &&
        data.eventID == kNPCEventJump && data.dataPointer) {
      if (auto* mp = dynamic_cast<xMovePoint*>(zSceneFindObject(data.dataPointer->U64(0)))) {
        jumpControl.SetDestination(&mp->GetPos());
        named = true;
      }
    }
    xVec3 dest;
    // Used when the event gave no move point, whether the variable was unset, held another event
    // or named some other object. If this read fails too, no destination is set here.
    if (!named && bb && bb->Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, dest)) jumpControl.SetDestination(&dest);
  }
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&jumpControl);
  // Reset on each start so that a repeated run does not resume in the landing state.
  jumpState = kWindup;
}

eTaskState zNPCBTJumpAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  // Each update handles one state and changes it at most once. With neither a start nor an end
  // animation and the NPC on the floor, the first update moves to the air, the second to landing
  // and the third completes.
  switch (jumpState) {
    case kWindup:
      // Without a start animation Begin has already started the jump animation, so only the state
      // changes.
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
      // Repeated on every landing update, so the NPC stays put while the end animation plays out.
      // Without that animation the first landing update completes.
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

// --- Teleport and the flying and hovering flags --------------------------------------------

namespace {

constexpr u32 kNPCEventTeleport = 0x6A29EB24;  // "NPC Teleport": bytes 0-7 a direction marker's uid

// The flag records are read as a single byte, with any nonzero value meaning on.
bool LocomotionFlag(const zBTAction* a) { return zBTRecord<u8>(a->actionAsset) != 0; }

}  // namespace

void zNPCBTTeleportAction::Setup(const Vuva::ActionBase*) {
  destVar = zBTRecord<Vuva::Action_NPC_Teleport>(actionAsset).EventVariable;
}

eTaskState zNPCBTTeleportAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  const zBlackboard* bb = LocomotionBoard(this);
  xVec3 pos;
  // With a variable, the event's marker gives both place and facing, and anything missing fails
  // before the NPC is touched. Without one, the current destination gives the place and the NPC
  // keeps its facing.
  if (destVar != 0) {
    zVariableEventData data;
    if (!bb || !bb->Read<zVariableEventData>(destVar, data) || data.eventID != kNPCEventTeleport ||
        !data.dataPointer) {
      return eTaskState_Fail;
    }
    float yaw = 0.0f;
    if (!zDirectionGetPlace(zSceneFindObject(data.dataPointer->U64(0)), pos, yaw)) return eTaskState_Fail;
    xMat3x3Identity(&destMat);
    xMat3x3RotY(&destMat, yaw);
  } else {
    if (!bb || !bb->Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, pos)) return eTaskState_Fail;
    destMat = *npcBase->GetMat();
  }
  destMat.pos = pos;
  npcBase->SetFrameFromMat4x3(destMat);
  if (zNPCSteering* s = npcBase->GetSteering()) s->SnapTurnSpring();
  // Velocity is cleared after the new frame is set and before the update below, so that old motion
  // does not carry the NPC away from where it arrived.
  npcBase->KillVelocity();
  npcBase->UpdateWithVelocity(dt);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetFlyingAction::Update(float) {
  if (!npcBase) return eTaskState_Fail;
  npcBase->flying = LocomotionFlag(this);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetHoveringAction::Update(float) {
  if (!npcBase) return eTaskState_Fail;
  npcBase->hovering = LocomotionFlag(this);
  return eTaskState_Complete;
}

// --- Path follow ---------------------------------------------------------------------------

void zNPCBTPathFollowMPAction::Begin() {
  if (!npcBase) return;
  const Vuva::Action_NPC_PathFollowMP& r = zBTRecord<Vuva::Action_NPC_PathFollowMP>(actionAsset);
  const Vuva::NPC_Action_MovementData& m = r.MovementData;
  const float tol = m.ArriveTolerance;
  // Squared once so that Update can compare squared distances without a root: a tolerance of 1.5
  // is kept as 2.25.
  arriveTol2 = tol * tol;
  eNPCMoveType moveType = static_cast<eNPCMoveType>(static_cast<u32>(m.MoveType));
  // The starting point is sought in three places in turn: the follow-path event, the point stored
  // on the blackboard, and the NPC's own move point.
  xMovePoint* start = nullptr;
  const zBlackboard* bb = LocomotionBoard(this);
  zVariableEventData data;
  if (r.MovementVariable != 0 && bb && bb->Read<zVariableEventData>(r.MovementVariable, data) &&
      data.eventID == kEventFollowPath && data.dataPointer) {
    start = dynamic_cast<xMovePoint*>(zSceneFindObject(data.dataPointer->U64(8)));
    // The event's move type replaces the record's for the movement limits, even when its uid at
    // byte 8 names no move point.
    moveType = static_cast<eNPCMoveType>(data.dataPointer->U32(0));
  }
  // End stores path.prevMP under this key, so a path that was interrupted resumes from the point
  // last passed instead of starting over.
  if (!start && bb) bb->Read<xMovePoint*>(NPC_VAR_TARGET_MP, start);
  if (!start) start = npcBase->npcMovePoint;
  path.InitWithPrevMovePoint(start, npcBase->GetPosition());
  path.halfWidth = 0.5f * r.PathWidth;
  path.halfWidthSqr = path.halfWidth * path.halfWidth;
  path.arriveTol2 = arriveTol2;
  // The control shares this action's path, so steering can advance it as well as Update.
  followControl.path = &path;
  followControl.wanderData.enabled = true;
  followControl.wanderData.wanderFOV = 1.0f;
  if (npcBase->flying) {
    followControl.ignoreYComponent = false;
    followControl.wanderData.ignoreY = false;
  }
  BT_Utility::SetMovementLimits(npcBase, &followControl, moveType, m);
  followControl.headingCalcType = static_cast<eHeadingCalcType>(static_cast<u32>(m.Heading));
  actionAnim.SetAnimation(static_cast<eNPCMoveType>(static_cast<u32>(m.MoveType)), m.AnimationName.Get(), "MOVE");
  actionAnim.StartOnNPC(npcBase, false);
  if (zNPCSteering* s = npcBase->GetSteering()) s->SetControl(&followControl);
  stuckRangeMultiplier.curMultiplier = 1.0f;
}

eTaskState zNPCBTPathFollowMPAction::Update(float dt) {
  // A path that is already over when an update begins has nothing to walk and fails; reaching the
  // end during an update is the success below.
  if (!npcBase || path.IsPathEnd()) return eTaskState_Fail;
  const xVec3 pos = npcBase->GetPosition();
  const xVec3 at = path.currMP->GetPos();
  const float dx = at.x - pos.x, dz = at.z - pos.z;
  // Height is ignored, so a point above or below the NPC still counts as reached. With a tolerance
  // of 2, dx = 1 and dz = 1.5 give 3.25, which is below 4, and the path moves on.
  if (dx * dx + dz * dz < arriveTol2) path.UpdateToNextMP(pos);
  if (path.IsPathEnd()) return eTaskState_Complete;
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  // Tested again because applying the steering may itself have reached the last point.
  if (path.IsPathEnd()) return eTaskState_Complete;
  stuckRangeMultiplier.Update(npcBase->GetVelocity(), dt);
  // The multiplier starts at 1 in Begin; once it reaches its maximum the NPC is taken to be stuck
  // and the action gives up.
  if (stuckRangeMultiplier.curMultiplier == stuckRangeMultiplier.maxMultiplier) return eTaskState_Fail;
  return eTaskState_Running;
}

void zNPCBTPathFollowMPAction::End() {
  if (!npcBase) return;
  if (zNPCSteering* s = npcBase->GetSteering()) s->RemoveControl(&followControl);
  if (zBlackboard* bb = btClient ? &btClient->blackboard : nullptr) bb->Write<xMovePoint*>(NPC_VAR_TARGET_MP, path.prevMP);
}

// --- Facing what an event named ------------------------------------------------------------

void zNPCBTFaceFromEventAction::Setup(const Vuva::ActionBase*) {
  const Vuva::Action_NPC_FaceFromEvent& r = zBTRecord<Vuva::Action_NPC_FaceFromEvent>(actionAsset);
  animID = r.Animation;
  eventVarID = r.FaceEventVar;
  acceleration = r.Acceleration;
}

void zNPCBTFaceFromEventAction::Begin() {
  // Begin cannot fail, so problems are gathered here for Update. An unset or unreadable event
  // variable is not one: the NPC then keeps the control's present heading and just plays the
  // animation.
  valid = true;
  stopControl.SetMaxAcc(acceleration);
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
  const zBlackboard* bb = LocomotionBoard(this);
  zVariableEventData data;
  if (eventVarID != 0 && bb && bb->Read<zVariableEventData>(eventVarID, data)) {
    if (data.eventID == kEventFaceNothing) {
      stopControl.headingCalcType = eHeadingCalcType_UsePreviousFrameHeading;
    } else if (data.eventID == kEventFaceTarget && data.dataPointer) {
      stopControl.headingCalcType = eHeadingCalcType_UseCustomPos;
      if (auto* ent = dynamic_cast<xEnt*>(zSceneFindObject(data.dataPointer->U64(0)))) {
        target.SetEnt(ent);
        stopControl.SetCustomHeading(target);
      } else {
        valid = false;
      }
    } else {
      // An event of any other kind, or a face-target event without a payload, names nothing to
      // face.
      valid = false;
    }
  }
  valid = valid && npcBase && npcBase->DoesAnimExist(animID);
  actionAnim.Init(animID, 0.2f, 0.0f);
  if (npcBase) actionAnim.StartOnNPC(npcBase, false);
}

eTaskState zNPCBTFaceFromEventAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  // Steering is applied before the validity test, so even an update that fails gives the stop
  // control one step.
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  if (!valid) return eTaskState_Fail;
  return npcBase->IsAnimationStopped(actionAnim.animStateID) ? eTaskState_Complete : eTaskState_Running;
}

void zNPCBTFaceFromEventAction::End() {
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->RemoveControl(&stopControl);
}
