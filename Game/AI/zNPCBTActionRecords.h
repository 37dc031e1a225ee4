// The records of the NPC actions that move, steer, play effects and sounds,
// deal damage and push the NPC, as the behaviour-tree asset holds them
// (read in place; offsets in bytes). Each is declared for the fix-up and
// the tools' writer under its schema type name, so a disc description can
// write those NPC actions. The animation and presentation actions' records
// are beside their actions (Game/AI/zNPCBTAnimActions.h).
#pragma once

#include "Game/AI/zBTGenericActions.h"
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

// --- Combat, damage and targeting -------------------------------------------------------

struct Action_NPC_SetHitProfile {
  u8 HitProfile;  // 1-based
  u8 pad1[3];
};
struct Action_NPC_Set_HitSpotsDamageScale {
  BE<u32> HitAreaType;   // the HitAreaUnion's type
  BE<u32> HitAreaValue;  // and its value
  BE<float> DamageScale;
};
struct Action_NPC_Set_CombatCurHitPoints {
  union {
    BE<float> UnionCurHitPoints;
    BE<u32> CurHitPointsVariable;  // with mode 4
  };
  u8 newCurHitPoints;  // the mode
  u8 pad5[3];
};
struct Action_NPC_ReleaseAttack {
  BE<u32> PlayerVariable;  // 0 none
  BE<float> Delay;
};
struct Action_NPC_RequestAttack {
  BE<float> Duration;      // seconds the attack slot is held
  BE<u32> PlayerVariable;  // 0 none
};
struct Action_NPC_SetDiffuseTexture {
  BE<s32> materialIndex;
  BE<s32> textureIndex;
};
// "Action_NPC_SetUndamageable", "Action_NPC_SetInvulnerable",
// "Action_NPC_SetAutoTargetable" (one flag).
struct Action_NPC_SetCombatFlag {
  u8 Value;
  u8 pad1[3];
};
// Who hears an NPC's sound alert.
enum eBroadcastSoundAlertTo : u32 {
  eBroadcastSoundAlertTo_Enemies = 0,
  eBroadcastSoundAlertTo_Teammates = 1,
};
struct Action_NPC_EmitSoundAlert {
  BE<u32> SoundAlert;   // eSoundAlertClass
  BE<u32> BroadcastTo;  // eBroadcastSoundAlertTo
};
struct Action_NPC_DamagePlayerShockwave {
  BE<float> MaxRange;
  BE<float> RingWidth;
  BE<float> LowerBound;
  BE<float> UpperBound;
  BE<float> Duration;
  u8 OnlyDamageIfOnFloor;
  u8 pad21[3];
  DamageStruct DamageInfo;
  BE<float> KnockbackMultiplier;
};
static_assert(sizeof(Action_NPC_DamagePlayerShockwave) == 44 &&
              offsetof(Action_NPC_DamagePlayerShockwave, KnockbackMultiplier) == 40);
struct Action_NPC_DamagePlayerInRange {
  BE<u32> options;  // bit 0: finish after one check
  BE<float> range;
  DamageStruct DamageInfo;
  u8 OnlyDamageIfInLOS;
  u8 pad25[3];
};
static_assert(sizeof(Action_NPC_DamagePlayerInRange) == 28);
struct Action_NPC_Defeated {
  u8 SkipAnimation;
  u8 pad1[3];
};
struct Action_NPC_Explosion {
  u8 SelfIsSource;
  u8 pad1[7];
  BE<u64> Explosion;
};
static_assert(sizeof(Action_NPC_Explosion) == 16);
struct Action_NPC_ExplosionAtPOI {
  PointOfInterestUnion PointOfInterest;
  u8 SelfIsSource;
  u8 pad9[7];
  BE<u64> Explosion;
};
static_assert(sizeof(Action_NPC_ExplosionAtPOI) == 24);
struct Action_NPC_SetMainTarget {
  BE<u32> TargetVariable;  // 0 none
};
struct Action_NPC_BossMeterSet {
  BE<u64> Group;
};

struct Action_NPC_BossMeterSetSecondary {
  u8 pad0[4];
  ValueOrBlackBoardNumberStruct Value;
};
static_assert(sizeof(Action_NPC_BossMeterSetSecondary) == 16);

// --- Blackboard writers -----------------------------------------------------------------

struct Action_NPC_Write_SpawnedCount {
  BE<u32> VariableName;
  u8 IncludeAllOffspring;
  u8 pad5[3];
};
// One destination key: "Action_NPC_Write_CurHitPoints", "..._MaxHitPoints",
// "..._Blackboard_CurrMovePointDelay", "..._NumberOfMovepoints",
// "..._NumberOfPathMovepoints".
struct Action_NPC_WriteTo {
  BE<u32> DestinationVariable;
};
struct Action_NPC_Write_Random {
  BE<u32> VariableName;
  BE<float> Low;
  BE<float> High;
};
struct Action_NPC_Write_InsideWallnet {
  BE<u32> VariableName;
  BE<float> DistanceFromEdge;
};
// How a flying NPC's written position takes its height (8 bytes): the
// value of the kind HeightAdjustmentType names, then that kind.
enum eHeightAdjustmentType : u32 {
  eHeightAdjustment_None = 0,
  eHeightAdjustment_Fixed = 1,         // the found y + YOffset
  eHeightAdjustment_HeightFromWN = 2,  // the wall net's height under it + Height
  eHeightAdjustment_SpawnHeight = 3,   // the y the NPC was placed at
};
struct HeightAdjustmentFixed {
  BE<float> YOffset;
};
struct HeightAdjustmentFromWN {
  BE<float> Height;
};
struct FlyingNPCHeightAdjustment {
  union {
    HeightAdjustmentFixed Fixed;
    HeightAdjustmentFromWN HeightFromWN;
  };
  BE<u32> HeightAdjustmentType;  // eHeightAdjustmentType
};
static_assert(sizeof(FlyingNPCHeightAdjustment) == 8 && offsetof(FlyingNPCHeightAdjustment, HeightAdjustmentType) == 4);
extern const Schema::Record kFlyingNPCHeightAdjustmentRecord;
struct Action_NPC_Flying_Write_InsideWallnet {
  BE<u32> VariableName;
  BE<float> DistanceFromEdge;
  FlyingNPCHeightAdjustment HeightAdjustment;
};
static_assert(sizeof(Action_NPC_Flying_Write_InsideWallnet) == 16 &&
              offsetof(Action_NPC_Flying_Write_InsideWallnet, HeightAdjustment) == 8);
struct Action_NPC_Write_DistanceBetween {
  PointOfInterestUnion PointOfInterest1;
  PointOfInterestUnion PointOfInterest2;
  BE<u32> VariableName;
};
struct Action_NPC_Write_TargetPlayer {
  BE<float> UpdatePeriod;  // seconds
  u8 CheckInWallNet;
  u8 CheckSwitch;
  u8 NotifyPlayer;
  u8 pad7;
  BE<float> DistanceWeight;
  BE<float> DistanceMaxDistance;
  u8 DistanceExcludeBeyondMaxDist;
  u8 pad17[3];
  BE<float> AttackingEnemyWeight;
  BE<u32> AttackingEnemyMaxEnemy;
  BE<float> TargetingEnemyWeight;
  BE<u32> TargetingEnemyMaxEnemy;
  BE<float> HumanAIWeight;
  u8 HumanAIExcludeIfAI;
  u8 pad41[3];
};
static_assert(sizeof(Action_NPC_Write_TargetPlayer) == 44 &&
              offsetof(Action_NPC_Write_TargetPlayer, AttackingEnemyWeight) == 20 &&
              offsetof(Action_NPC_Write_TargetPlayer, HumanAIWeight) == 36);
struct Action_NPC_Write_PatrolMovePointShifted {
  BE<u32> Lanes;
};
struct Action_NPC_Write_WanderPosition {
  u8 UseMovePointAsAnchor;
  u8 pad1[3];
  BE<float> Radius;
};
struct Action_NPC_Flying_Write_WanderPosition {
  u8 UseMovePointAsAnchor;
  u8 pad1[3];
  BE<float> Radius;
  FlyingNPCHeightAdjustment HeightAdjustment;
};
static_assert(sizeof(Action_NPC_Flying_Write_WanderPosition) == 16 &&
              offsetof(Action_NPC_Flying_Write_WanderPosition, HeightAdjustment) == 8);
// The frame in which a written position's offset is taken.
enum OffsetTypes : u32 {
  eOffsetType_None = 0,
  eOffsetType_Absolute = 1,
  eOffsetType_NPCFrame = 2,
  eOffsetType_PlayerFrame = 3,
  eOffsetType_PlayerToNpcFrame = 4,
  eOffsetType_CameraFrame = 5,
};
// How the 16-byte OffsetValue gives the offset (its first word): a vector,
// the key of a float variable or a float; the floats lie along z.
enum class eOffsetValue : u32 { Vector = 0, FloatVariable = 1, FloatValue = 2 };
struct Action_NPC_Write_PlayerPosition {
  BE<u32> OffsetType;  // OffsetTypes
  BE<float> OffsetValue[4];
  u8 IgnoreHeight;
  u8 pad21[3];
  BE<u32> PlayerVariable;  // 0 none
  u8 Predict;
  u8 pad29[3];
  BE<float> TimeIntoFuture;  // seconds
  u8 UseTurn;
  u8 UseY;
  u8 pad38[2];
};
static_assert(sizeof(Action_NPC_Write_PlayerPosition) == 40 &&
              offsetof(Action_NPC_Write_PlayerPosition, TimeIntoFuture) == 32);
struct Action_NPC_Flying_Write_PlayerPosition {
  Action_NPC_Write_PlayerPosition Position;
  FlyingNPCHeightAdjustment HeightAdjustment;
};
static_assert(sizeof(Action_NPC_Flying_Write_PlayerPosition) == 48 &&
              offsetof(Action_NPC_Flying_Write_PlayerPosition, HeightAdjustment) == 40);
struct Action_NPC_Write_Position {
  PointOfInterestUnion PointOfInterest;
  BE<u32> OffsetType;  // OffsetTypes
  BE<float> OffsetValue[4];
  u8 IgnoreHeight;
  u8 pad29[3];
  BE<u32> DestinationVariable;  // 0: the current destination
  u8 Predict;
  u8 pad37[3];
  BE<float> TimeIntoFuture;
  u8 UseTurn;
  u8 UseY;
  u8 ConstrainToNPCForwardVector;
  u8 pad47;
};
static_assert(sizeof(Action_NPC_Write_Position) == 48 && offsetof(Action_NPC_Write_Position, UseTurn) == 44);
// The object a bone position is read from (16 bytes): its kind, then at
// byte 8 a uid (the high word first) or, in the first word there, the key of
// a uid variable.
struct SourceUnion {
  enum eSourceTypes : u32 { eSourceType_Variable = 0, eSourceType_Widget = 1 };
  BE<u32> type;  // eSourceTypes
  u8 pad4[4];
  BE<u32> value[2];
};
// The spawner a count is read from, laid out as SourceUnion.
struct SpawnerUnion {
  enum eSpawnerType : u32 { eSpawnerType_SpawnerAsset = 0, eSpawnerType_BlackboardUID = 1 };
  BE<u32> type;  // eSpawnerType
  u8 pad4[4];
  BE<u32> value[2];
};
static_assert(sizeof(SourceUnion) == 16 && sizeof(SpawnerUnion) == 16);
struct Action_NPC_Write_BonePosition {
  SourceUnion SourceType;
  BE<s32> Bone;
  BE<u32> DestinationVariableName;
};
enum eInfoType : u32 {
  eInfoType_SpawnedCount = 0,
  eInfoType_UnspawnedCount = 1,
};
struct Action_NPC_Write_SpawnerInfo {
  SpawnerUnion SpawnerType;
  BE<u32> InfoType;  // eInfoType
  BE<u32> DestinationVariable;
};
// "Action_NPC_Set_NeedCombatCleanup", "Action_NPC_Set_NeedCombatTargetingCleanup".
struct Action_NPC_SetInt {
  BE<s32> Value;
};
// Which move point of the network is written: kinds 1 to 3 measure from the
// perception's main target, 4 to 6 from the NPC.
enum MovePointType : u32 {
  eMovePointType_Random = 0,
  eMovePointType_Closest = 1,
  eMovePointType_ClosestInRange = 2,
  eMovePointType_Farthest = 3,
  eMovePointType_ClosestToMe = 4,
  eMovePointType_ClosestToMeInRange = 5,
  eMovePointType_FarthestToMe = 6,
};
struct Action_NPC_Write_NetworkMovePoint {
  BE<float> MinDist;  // the in-range kinds
  BE<float> MaxDist;
  BE<u32> Type;  // MovePointType
};
struct Action_NPC_Write_BlackboardUidPosition {
  BE<u32> VariableName;             // a uid
  BE<u32> DestinationVariableName;  // 0: the current destination
};
struct Action_NPC_Write_CoverPosition {
  BE<u32> CoverAction;  // eCoverAction
};
struct Action_NPC_Write_CurrentPosition {
  BE<float> Offset[3];
  u8 ConstrainToWallnet;
  u8 pad13[3];
};
struct Action_NPC_Flying_Write_CurrentPosition {
  BE<float> Offset[3];
  u8 ConstrainToWallnet;
  u8 pad13[3];
  FlyingNPCHeightAdjustment HeightAdjustment;
};
static_assert(sizeof(Action_NPC_Flying_Write_CurrentPosition) == 24 &&
              offsetof(Action_NPC_Flying_Write_CurrentPosition, HeightAdjustment) == 16);
struct Action_NPC_Write_ChildMovePoint {
  BE<float> ExcludeRadius;
  u8 StopOnFirst;
  u8 pad5[3];
};

}  // namespace Vuva
