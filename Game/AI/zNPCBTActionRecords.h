// The records of the NPC actions that move, steer, play effects and sounds,
// deal damage and push the NPC, as the behaviour-tree asset holds them
// (read in place; offsets in bytes). Each is declared for the fix-up and
// the tools' writer under its schema type name, so a disc description can
// write those NPC actions. The animation and presentation actions' records
// are beside their actions (Game/AI/zNPCBTAnimActions.h).
#pragma once

#include "Game/AI/zNPCPointOfInterest.h"
#include "Game/Player/zCombat.h"

namespace Vuva {

// How an action moves the NPC (56 bytes): a custom style, or one of the
// template's.
struct NPC_Action_MovementData {
  BE<float> MaxSpeed;
  BE<float> MaxAcceleration;
  BE<float> TurningRadius;
  BE<float> TurnSpring;
  BE<float> MaxDrunkenAngle;  // degrees
  BE<float> MaxDrunkenAngleChange;
  BE<float> DrunkenTaperDistance;
  u8 StartDrunk;
  u8 ResetDrunkenness;
  u8 pad30[2];
  Pointer32<char> AnimationName;
  BE<u32> MoveType;  // eNPCMoveType
  BE<u32> Heading;   // eHeadingCalcType
  u8 StopAtExit;
  u8 Arrive;
  u8 pad46[2];
  BE<float> ArriveTolerance;
  u8 ArriveExactly;
  u8 pad53[3];
};
static_assert(sizeof(NPC_Action_MovementData) == 56 && offsetof(NPC_Action_MovementData, AnimationName) == 32 &&
              offsetof(NPC_Action_MovementData, ArriveTolerance) == 48);

// "Action_NPC_MoveTo" and "Action_NPC_Escort" (64 bytes).
struct Action_NPC_MoveTo {
  NPC_Action_MovementData MovementData;
  u8 UsePathFinding;
  u8 EnableObjectAvoidance;
  u8 CheckForWallNetEdges;
  u8 ExitWhenAnimationIsDone;
  u8 DontExitBeforeAnimationIsDone;
  u8 FastMove;
  u8 pad62[2];
};
static_assert(sizeof(Action_NPC_MoveTo) == 64);
struct Action_NPC_Follow {
  Action_NPC_MoveTo MoveTo;
  PointOfInterestUnion PointOfInterest;
  BE<float> PredictionTime;  // seconds
  u8 UseBoundingBoxCenter;
  u8 pad77[3];
};
static_assert(sizeof(Action_NPC_Follow) == 80);
// "Action_NPC_FollowPlayer", "Action_NPC_Orbit" (68 bytes).
struct Action_NPC_MoveToPlayer {
  Action_NPC_MoveTo MoveTo;
  BE<u32> PlayerVariable;
};
struct Action_NPC_Flee {
  Action_NPC_MoveTo MoveTo;
  BE<u32> PlayerVariable;
  u8 UseFleePoint;
  u8 UseFleeDirection;
  u8 pad70[2];
};
static_assert(sizeof(Action_NPC_Flee) == 72);
struct Action_NPC_Flutter {
  Action_NPC_MoveTo MoveTo;
  BE<float> MinYOffset;
  BE<float> MaxYOffset;
};
struct Action_NPC_PathThruMPsShifted {
  Action_NPC_MoveTo MoveTo;
  BE<u32> Lanes;
};

struct Action_NPC_PathFollowMP {
  BE<float> PathWidth;
  BE<u32> MovementVariable;
  NPC_Action_MovementData MovementData;
};
static_assert(sizeof(Action_NPC_PathFollowMP) == 64);
struct Action_NPC_Jump {
  BE<u32> DestinationVariable;
  BE<float> Height;
  BE<float> VelocityXZ;
  BE<float> MaxVelocityY;
  u8 CheckDestination;
  u8 UseLaunchVelXZ;
  u8 pad18[2];
  BE<float> WindupTime;
};
static_assert(sizeof(Action_NPC_Jump) == 24);
struct Action_NPC_Stop {
  BE<float> Acceleration;
  BE<u32> Heading;  // eHeadingCalcType
  u8 StopInstantly;
  u8 pad9[3];
};
struct Action_NPC_FaceFromEvent {
  BE<u32> Animation;
  BE<float> Acceleration;
  BE<u32> FaceEventVar;
};
struct Action_NPC_Teleport {
  BE<u32> EventVariable;  // key of event data; 0: the blackboard's destination
};
struct Action_NPC_PlayOneLiner {
  BE<u32> OneLinerName;  // name hash
};
struct Action_NPC_Write_DamageFromWhom {
  BE<u32> VariableName;  // a uid variable
};
struct Action_WriteDamage {
  BE<u32> DestinationVariable;
};
struct Action_NPC_SetCollisionLayer {
  BE<u32> Layer;  // eCollisionLayer
};
// One flag: "Action_NPC_SetFlying", "Action_NPC_SetHovering",
// "Action_NPC_SetCollides", "Action_NPC_SetCollectible".
struct Action_NPC_Flag {
  u8 Value;
  u8 pad1[3];
};

struct Action_NPC_PlayFX {
  BE<u64> fx;
  u8 StopWhenFXDone;
  u8 pad9[3];
  BE<s32> bone;  // negative: no bone
  BE<float> offset[3];
  u8 kill;
  u8 pad29[3];
};
static_assert(sizeof(Action_NPC_PlayFX) == 32 && offsetof(Action_NPC_PlayFX, kill) == 28);
struct Action_NPC_PlayFXAtPOI {
  PointOfInterestUnion PointOfInterest;
  BE<u64> fx;
  u8 StopWhenFXDone;
  u8 pad17[3];
  BE<float> offset[3];
  u8 kill;
  u8 pad33[7];
};
static_assert(sizeof(Action_NPC_PlayFXAtPOI) == 40 && offsetof(Action_NPC_PlayFXAtPOI, kill) == 32);
struct Action_NPC_PlayNPCFX {
  BE<u32> FXName;
  DamageStruct OverrideDamageTypeFX;
  u8 StopWhenFXDone;
  u8 UseOverrideDamageFX;
  u8 pad22[2];
};
static_assert(sizeof(Action_NPC_PlayNPCFX) == 24 && offsetof(Action_NPC_PlayNPCFX, StopWhenFXDone) == 20);
struct Action_NPC_PlaySoundFX {
  BE<u64> sfx;
  u8 StopWhenSFXDone;
  u8 AttachToNPC;
  u8 pad10[6];
};
static_assert(sizeof(Action_NPC_PlaySoundFX) == 16);
struct Action_NPC_StopSoundFX {
  BE<u64> sfx;
};
struct Action_NPC_IncrementDamageSum {
  BE<u32> TargetVariableName;
  BE<u32> AmountVariableName;
};
struct Action_NPC_DamageSelf {
  BE<u32> FromVariableName;
  BE<u32> AmountVariableName;
};
struct Action_NPC_RespondToKnockback {
  BE<float> DegreesFromHorizontal;
  u8 TweakDirType;  // 0 none, 1 degrees from horizontal
  u8 pad5[3];
  BE<float> Multiplier;
};
struct Action_NPC_ApplyKnockback {
  BE<float> VelocityY;
  BE<float> VelocityXZ;
  BE<float> Time;
};
struct Action_NPC_ApplyExternalForce {
  BE<float> Force[3];
};
struct Action_NPC_ApplyExternalImpulse {
  BE<float> Impulse[3];
};
struct Action_NPC_GenerateCollectibles {
  BE<u32> BoneIndex;
  BE<float> Offset[3];
  BE<u32> Type;  // eNPCCollectibleType
};
struct Action_NPC_UpdateCover {
  BE<float> ImprovementNeededToSwitchCoverSpots;
  u8 IgnoreTarget;
  u8 pad5[3];
};
struct Action_NPC_Extra_Collision {
  BE<s32> bone;
  BE<float> radius;
  BE<float> offset[3];
};
struct Action_NPC_RagdollBegin {
  BE<float> BlendInTime;
  u8 InheritVelocity;
  u8 pad5[3];
};
struct Action_NPC_RagdollEnd {
  BE<float> BlendOutTime;
};
struct Action_NPC_InstantSpawnNPC {
  BE<u64> NPCTemplate;
  BE<float> SpawnhPositionOffset[3];
  BE<float> direction[3];  // Euler angles, radians
  u8 LODAlwaysUpdate;
  u8 pad33[3];
  BE<u32> SpawnedNpcVariable;  // 0 none
};
static_assert(sizeof(Action_NPC_InstantSpawnNPC) == 40 && offsetof(Action_NPC_InstantSpawnNPC, SpawnedNpcVariable) == 36);

}  // namespace Vuva
