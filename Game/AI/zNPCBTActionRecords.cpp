#include "Game/AI/zNPCBTActionRecords.h"

#include "Game/AI/zNPCBTRecordDecl.h"

namespace Vuva {

namespace {

#define V(T, m) SCHEMA_VALUE(T, m)

NPC_FIELDS(NPC_Action_MovementData, V(NPC_Action_MovementData, MaxSpeed), V(NPC_Action_MovementData, MaxAcceleration),
           V(NPC_Action_MovementData, TurningRadius), V(NPC_Action_MovementData, TurnSpring),
           V(NPC_Action_MovementData, MaxDrunkenAngle), V(NPC_Action_MovementData, MaxDrunkenAngleChange),
           V(NPC_Action_MovementData, DrunkenTaperDistance), V(NPC_Action_MovementData, StartDrunk),
           V(NPC_Action_MovementData, ResetDrunkenness),
           SCHEMA_POINTER(NPC_Action_MovementData, AnimationName, Schema::Text()),
           V(NPC_Action_MovementData, MoveType), V(NPC_Action_MovementData, Heading),
           V(NPC_Action_MovementData, StopAtExit), V(NPC_Action_MovementData, Arrive),
           V(NPC_Action_MovementData, ArriveTolerance), V(NPC_Action_MovementData, ArriveExactly))
constinit const Schema::Record kMovementDataRecord =
    SCHEMA_RECORD(NPC_Action_MovementData, "NPC_Action_MovementData", kNPC_Action_MovementDataFields, 4);

NPC_FIELDS(Action_NPC_MoveTo, SCHEMA_EMBED(Action_NPC_MoveTo, MovementData, kMovementDataRecord),
           V(Action_NPC_MoveTo, UsePathFinding), V(Action_NPC_MoveTo, EnableObjectAvoidance),
           V(Action_NPC_MoveTo, CheckForWallNetEdges), V(Action_NPC_MoveTo, ExitWhenAnimationIsDone),
           V(Action_NPC_MoveTo, DontExitBeforeAnimationIsDone), V(Action_NPC_MoveTo, FastMove))
constinit const Schema::Record kMoveToRecord = SCHEMA_RECORD(Action_NPC_MoveTo, "Action_NPC_MoveTo", kAction_NPC_MoveToFields, 4);

NPC_FIELDS(Action_NPC_Follow, SCHEMA_EMBED(Action_NPC_Follow, MoveTo, kMoveToRecord),
           SCHEMA_EMBED(Action_NPC_Follow, PointOfInterest, kPointOfInterestUnionRecord),
           V(Action_NPC_Follow, PredictionTime), V(Action_NPC_Follow, UseBoundingBoxCenter))
NPC_FIELDS(Action_NPC_MoveToPlayer, SCHEMA_EMBED(Action_NPC_MoveToPlayer, MoveTo, kMoveToRecord),
           V(Action_NPC_MoveToPlayer, PlayerVariable))
NPC_FIELDS(Action_NPC_Flee, SCHEMA_EMBED(Action_NPC_Flee, MoveTo, kMoveToRecord), V(Action_NPC_Flee, PlayerVariable),
           V(Action_NPC_Flee, UseFleePoint), V(Action_NPC_Flee, UseFleeDirection))
NPC_FIELDS(Action_NPC_Flutter, SCHEMA_EMBED(Action_NPC_Flutter, MoveTo, kMoveToRecord),
           V(Action_NPC_Flutter, MinYOffset), V(Action_NPC_Flutter, MaxYOffset))
NPC_FIELDS(Action_NPC_PathThruMPsShifted, SCHEMA_EMBED(Action_NPC_PathThruMPsShifted, MoveTo, kMoveToRecord),
           V(Action_NPC_PathThruMPsShifted, Lanes))
NPC_FIELDS(Action_NPC_PathFollowMP, V(Action_NPC_PathFollowMP, PathWidth), V(Action_NPC_PathFollowMP, MovementVariable),
           SCHEMA_EMBED(Action_NPC_PathFollowMP, MovementData, kMovementDataRecord))
NPC_FIELDS(Action_NPC_Jump, V(Action_NPC_Jump, DestinationVariable), V(Action_NPC_Jump, Height),
           V(Action_NPC_Jump, VelocityXZ), V(Action_NPC_Jump, MaxVelocityY), V(Action_NPC_Jump, CheckDestination),
           V(Action_NPC_Jump, UseLaunchVelXZ), V(Action_NPC_Jump, WindupTime))
NPC_FIELDS(Action_NPC_Stop, V(Action_NPC_Stop, Acceleration), V(Action_NPC_Stop, Heading),
           V(Action_NPC_Stop, StopInstantly))
NPC_FIELDS(Action_NPC_FaceFromEvent, V(Action_NPC_FaceFromEvent, Animation), V(Action_NPC_FaceFromEvent, Acceleration),
           V(Action_NPC_FaceFromEvent, FaceEventVar))
NPC_FIELDS(Action_NPC_Teleport, V(Action_NPC_Teleport, EventVariable))
NPC_FIELDS(Action_NPC_PlayOneLiner, V(Action_NPC_PlayOneLiner, OneLinerName))
NPC_FIELDS(Action_NPC_Write_DamageFromWhom, V(Action_NPC_Write_DamageFromWhom, VariableName))
NPC_FIELDS(Action_WriteDamage, V(Action_WriteDamage, DestinationVariable))
NPC_FIELDS(Action_NPC_SetCollisionLayer, V(Action_NPC_SetCollisionLayer, Layer))
NPC_FIELDS(Action_NPC_Flag, V(Action_NPC_Flag, Value))
NPC_FIELDS(Action_NPC_PlayFX, V(Action_NPC_PlayFX, fx), V(Action_NPC_PlayFX, StopWhenFXDone), V(Action_NPC_PlayFX, bone),
           V(Action_NPC_PlayFX, offset), V(Action_NPC_PlayFX, kill))
NPC_FIELDS(Action_NPC_PlayFXAtPOI, SCHEMA_EMBED(Action_NPC_PlayFXAtPOI, PointOfInterest, kPointOfInterestUnionRecord),
           V(Action_NPC_PlayFXAtPOI, fx), V(Action_NPC_PlayFXAtPOI, StopWhenFXDone), V(Action_NPC_PlayFXAtPOI, offset),
           V(Action_NPC_PlayFXAtPOI, kill))
NPC_FIELDS(DamageStruct, V(DamageStruct, Damage), V(DamageStruct, HitSource), V(DamageStruct, HitSourceSubType),
           V(DamageStruct, DamageModifierFlags))
constinit const Schema::Record kDamageStructRecord = SCHEMA_RECORD(DamageStruct, "DamageStruct", kDamageStructFields, 4);
NPC_FIELDS(Action_NPC_PlayNPCFX, V(Action_NPC_PlayNPCFX, FXName),
           SCHEMA_EMBED(Action_NPC_PlayNPCFX, OverrideDamageTypeFX, kDamageStructRecord),
           V(Action_NPC_PlayNPCFX, StopWhenFXDone), V(Action_NPC_PlayNPCFX, UseOverrideDamageFX))
NPC_FIELDS(Action_NPC_PlaySoundFX, V(Action_NPC_PlaySoundFX, sfx), V(Action_NPC_PlaySoundFX, StopWhenSFXDone),
           V(Action_NPC_PlaySoundFX, AttachToNPC))
NPC_FIELDS(Action_NPC_StopSoundFX, V(Action_NPC_StopSoundFX, sfx))
NPC_FIELDS(Action_NPC_IncrementDamageSum, V(Action_NPC_IncrementDamageSum, TargetVariableName),
           V(Action_NPC_IncrementDamageSum, AmountVariableName))
NPC_FIELDS(Action_NPC_DamageSelf, V(Action_NPC_DamageSelf, FromVariableName),
           V(Action_NPC_DamageSelf, AmountVariableName))
NPC_FIELDS(Action_NPC_RespondToKnockback, V(Action_NPC_RespondToKnockback, DegreesFromHorizontal),
           V(Action_NPC_RespondToKnockback, TweakDirType), V(Action_NPC_RespondToKnockback, Multiplier))
NPC_FIELDS(Action_NPC_ApplyKnockback, V(Action_NPC_ApplyKnockback, VelocityY), V(Action_NPC_ApplyKnockback, VelocityXZ),
           V(Action_NPC_ApplyKnockback, Time))
NPC_FIELDS(Action_NPC_ApplyExternalForce, V(Action_NPC_ApplyExternalForce, Force))
NPC_FIELDS(Action_NPC_ApplyExternalImpulse, V(Action_NPC_ApplyExternalImpulse, Impulse))
NPC_FIELDS(Action_NPC_GenerateCollectibles, V(Action_NPC_GenerateCollectibles, BoneIndex),
           V(Action_NPC_GenerateCollectibles, Offset), V(Action_NPC_GenerateCollectibles, Type))
NPC_FIELDS(Action_NPC_UpdateCover, V(Action_NPC_UpdateCover, ImprovementNeededToSwitchCoverSpots),
           V(Action_NPC_UpdateCover, IgnoreTarget))
NPC_FIELDS(Action_NPC_Extra_Collision, V(Action_NPC_Extra_Collision, bone), V(Action_NPC_Extra_Collision, radius),
           V(Action_NPC_Extra_Collision, offset))
NPC_FIELDS(Action_NPC_RagdollBegin, V(Action_NPC_RagdollBegin, BlendInTime), V(Action_NPC_RagdollBegin, InheritVelocity))
NPC_FIELDS(Action_NPC_RagdollEnd, V(Action_NPC_RagdollEnd, BlendOutTime))
NPC_FIELDS(Action_NPC_InstantSpawnNPC, V(Action_NPC_InstantSpawnNPC, NPCTemplate),
           V(Action_NPC_InstantSpawnNPC, SpawnhPositionOffset), V(Action_NPC_InstantSpawnNPC, direction),
           V(Action_NPC_InstantSpawnNPC, LODAlwaysUpdate), V(Action_NPC_InstantSpawnNPC, SpawnedNpcVariable))

#undef V

}  // namespace

SCHEMA_REGISTER(kMoveToRecord, Schema::kWmlCase);
NPC_RECORD(kEscort, Action_NPC_MoveTo, "Action_NPC_Escort", 4)
NPC_RECORD(kFollow, Action_NPC_Follow, "Action_NPC_Follow", 4)
NPC_RECORD(kFollowPlayer, Action_NPC_MoveToPlayer, "Action_NPC_FollowPlayer", 4)
NPC_RECORD(kOrbit, Action_NPC_MoveToPlayer, "Action_NPC_Orbit", 4)
NPC_RECORD(kFlee, Action_NPC_Flee, "Action_NPC_Flee", 4)
NPC_RECORD(kFlutter, Action_NPC_Flutter, "Action_NPC_Flutter", 4)
NPC_RECORD(kPathThruMPsShifted, Action_NPC_PathThruMPsShifted, "Action_NPC_PathThruMPsShifted", 4)
NPC_RECORD(kPathFollowMP, Action_NPC_PathFollowMP, "Action_NPC_PathFollowMP", 4)
NPC_RECORD(kJump, Action_NPC_Jump, "Action_NPC_Jump", 4)
NPC_RECORD(kStop, Action_NPC_Stop, "Action_NPC_Stop", 4)
NPC_RECORD(kFaceFromEvent, Action_NPC_FaceFromEvent, "Action_NPC_FaceFromEvent", 4)
NPC_RECORD(kTeleport, Action_NPC_Teleport, "Action_NPC_Teleport", 4)
NPC_RECORD(kPlayOneLiner, Action_NPC_PlayOneLiner, "Action_NPC_PlayOneLiner", 4)
NPC_RECORD(kWriteDamageFromWhom, Action_NPC_Write_DamageFromWhom, "Action_NPC_Write_DamageFromWhom", 4)
NPC_RECORD(kWriteDamage, Action_WriteDamage, "Action_WriteDamage", 4)
NPC_RECORD(kSetCollisionLayer, Action_NPC_SetCollisionLayer, "Action_NPC_SetCollisionLayer", 4)
NPC_RECORD(kSetFlying, Action_NPC_Flag, "Action_NPC_SetFlying", 4)
NPC_RECORD(kSetHovering, Action_NPC_Flag, "Action_NPC_SetHovering", 4)
NPC_RECORD(kSetCollides, Action_NPC_Flag, "Action_NPC_SetCollides", 4)
NPC_RECORD(kSetCollectible, Action_NPC_Flag, "Action_NPC_SetCollectible", 4)
NPC_RECORD(kPlayFX, Action_NPC_PlayFX, "Action_NPC_PlayFX", 8)
NPC_RECORD(kPlayFXAtPOI, Action_NPC_PlayFXAtPOI, "Action_NPC_PlayFXAtPOI", 8)
NPC_RECORD(kPlayNPCFX, Action_NPC_PlayNPCFX, "Action_NPC_PlayNPCFX", 4)
NPC_RECORD(kPlaySoundFX, Action_NPC_PlaySoundFX, "Action_NPC_PlaySoundFX", 8)
NPC_RECORD(kStopSoundFX, Action_NPC_StopSoundFX, "Action_NPC_StopSoundFX", 8)
NPC_RECORD(kIncrementDamageSum, Action_NPC_IncrementDamageSum, "Action_NPC_IncrementDamageSum", 4)
NPC_RECORD(kDamageSelf, Action_NPC_DamageSelf, "Action_NPC_DamageSelf", 4)
NPC_RECORD(kRespondToKnockback, Action_NPC_RespondToKnockback, "Action_NPC_RespondToKnockback", 4)
NPC_RECORD(kApplyKnockback, Action_NPC_ApplyKnockback, "Action_NPC_ApplyKnockback", 4)
NPC_RECORD(kApplyExternalForce, Action_NPC_ApplyExternalForce, "Action_NPC_ApplyExternalForce", 4)
NPC_RECORD(kApplyExternalImpulse, Action_NPC_ApplyExternalImpulse, "Action_NPC_ApplyExternalImpulse", 4)
NPC_RECORD(kGenerateCollectibles, Action_NPC_GenerateCollectibles, "Action_NPC_GenerateCollectibles", 4)
NPC_RECORD(kUpdateCover, Action_NPC_UpdateCover, "Action_NPC_UpdateCover", 4)
NPC_RECORD(kExtraCollision, Action_NPC_Extra_Collision, "Action_NPC_Extra_Collision", 4)
NPC_RECORD(kRagdollBegin, Action_NPC_RagdollBegin, "Action_NPC_RagdollBegin", 4)
NPC_RECORD(kRagdollEnd, Action_NPC_RagdollEnd, "Action_NPC_RagdollEnd", 4)
NPC_RECORD(kInstantSpawnNPC, Action_NPC_InstantSpawnNPC, "Action_NPC_InstantSpawnNPC", 8)

}  // namespace Vuva
