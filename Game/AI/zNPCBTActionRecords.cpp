/*
 * Describes the parameter structs of the NPC behaviour-tree actions as constant schema data, so
 * that generic code can handle them field by field, and ties each action name to its layout. It
 * works in two stages: field lists inside the unnamed namespace state which members a struct has,
 * and the entries at the end pair those structs with action names. Structs used inside other
 * structs get a named record of their own, which the outer lists refer to through SCHEMA_EMBED.
 * That makes order matter: a nested record has to be declared before the first list that mentions
 * it. Nothing here carries out an action.
 */
#include "Game/AI/zNPCBTActionRecords.h"

#include "Game/AI/zNPCBTRecordDecl.h"

namespace Vuva {

namespace {

// Shorthand for a plain value member, the commonest kind of entry. The struct is repeated in each
// entry because the macro sees only its own two arguments and cannot take the type from the
// surrounding list. Both this and HEIGHT are undefined once the last list is done, so such a short
// name cannot touch the code that follows. A member that is itself a struct with its own record
// goes through SCHEMA_EMBED instead, and text held by pointer through SCHEMA_POINTER.
#define V(T, m) SCHEMA_VALUE(T, m)

// The movement settings shared by the moving actions. AnimationName is the one entry that is not a
// plain value: it is a pointer, so it also says what it points to, namely text. The list's array
// takes its name from the struct, k plus the type plus Fields, and the record below must spell
// that same name. The record is nested directly in Action_NPC_MoveTo and Action_NPC_PathFollowMP,
// and through the first of these in each action built on MoveTo, so a member added here reaches
// all of them without touching their lists.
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

// The second layer: movement settings plus the switches for path finding, avoidance and when to
// exit. The record gets a name because five further lists nest it: Follow, MoveToPlayer, Flee,
// Flutter and PathThruMPsShifted. A speed limit in Follow is therefore found two levels down, as
// MoveTo, then MovementData, then MaxSpeed. The same record also stands for an action in its own
// right and is registered for that near the end, so a change to this list alters the plain move
// action as well as those that contain it.
NPC_FIELDS(Action_NPC_MoveTo, SCHEMA_EMBED(Action_NPC_MoveTo, MovementData, kMovementDataRecord),
           V(Action_NPC_MoveTo, UsePathFinding), V(Action_NPC_MoveTo, EnableObjectAvoidance),
           V(Action_NPC_MoveTo, CheckForWallNetEdges), V(Action_NPC_MoveTo, ExitWhenAnimationIsDone),
           V(Action_NPC_MoveTo, DontExitBeforeAnimationIsDone), V(Action_NPC_MoveTo, FastMove))
constinit const Schema::Record kMoveToRecord = SCHEMA_RECORD(Action_NPC_MoveTo, "Action_NPC_MoveTo", kAction_NPC_MoveToFields, 4);

// From here each list follows the same pattern: nested records for the shared parts, then the
// action's own values. Action_NPC_PathFollowMP differs in nesting only the movement settings, so
// it has none of MoveTo's switches, such as UsePathFinding. Some structs, such as Action_NPC_Flag
// with its single Value, serve several action names, which are told apart only in the entries at
// the end. DamageStruct closes this group with a named record because later lists nest it; those
// lists have to stay below it.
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
// OverrideDamageTypeFX is a whole DamageStruct, with UseOverrideDamageFX beside it as a separate
// value. The same damage record returns as DamageInfo in the shockwave and in-range lists further
// down, so a member added to DamageStruct shows up in three actions. The member name and the
// record name are independent in a nested entry: the first picks the place in the outer struct,
// the second the layout found there. Each entry has to name a real member exactly as the struct
// spells it, SpawnhPositionOffset included.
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

NPC_FIELDS(Action_NPC_SetHitProfile, V(Action_NPC_SetHitProfile, HitProfile))
NPC_FIELDS(Action_NPC_Set_HitSpotsDamageScale, V(Action_NPC_Set_HitSpotsDamageScale, HitAreaType),
           V(Action_NPC_Set_HitSpotsDamageScale, HitAreaValue), V(Action_NPC_Set_HitSpotsDamageScale, DamageScale))
NPC_FIELDS(Action_NPC_Set_CombatCurHitPoints, V(Action_NPC_Set_CombatCurHitPoints, UnionCurHitPoints),
           V(Action_NPC_Set_CombatCurHitPoints, newCurHitPoints))
NPC_FIELDS(Action_NPC_ReleaseAttack, V(Action_NPC_ReleaseAttack, PlayerVariable), V(Action_NPC_ReleaseAttack, Delay))
NPC_FIELDS(Action_NPC_RequestAttack, V(Action_NPC_RequestAttack, Duration), V(Action_NPC_RequestAttack, PlayerVariable))
NPC_FIELDS(Action_NPC_SetDiffuseTexture, V(Action_NPC_SetDiffuseTexture, materialIndex),
           V(Action_NPC_SetDiffuseTexture, textureIndex))
NPC_FIELDS(Action_NPC_SetCombatFlag, V(Action_NPC_SetCombatFlag, Value))
NPC_FIELDS(Action_NPC_EmitSoundAlert, V(Action_NPC_EmitSoundAlert, SoundAlert), V(Action_NPC_EmitSoundAlert, BroadcastTo))
NPC_FIELDS(Action_NPC_DamagePlayerShockwave, V(Action_NPC_DamagePlayerShockwave, MaxRange),
           V(Action_NPC_DamagePlayerShockwave, RingWidth), V(Action_NPC_DamagePlayerShockwave, LowerBound),
           V(Action_NPC_DamagePlayerShockwave, UpperBound), V(Action_NPC_DamagePlayerShockwave, Duration),
           V(Action_NPC_DamagePlayerShockwave, OnlyDamageIfOnFloor),
           SCHEMA_EMBED(Action_NPC_DamagePlayerShockwave, DamageInfo, kDamageStructRecord),
           V(Action_NPC_DamagePlayerShockwave, KnockbackMultiplier))
NPC_FIELDS(Action_NPC_DamagePlayerInRange, V(Action_NPC_DamagePlayerInRange, options), V(Action_NPC_DamagePlayerInRange, range),
           SCHEMA_EMBED(Action_NPC_DamagePlayerInRange, DamageInfo, kDamageStructRecord),
           V(Action_NPC_DamagePlayerInRange, OnlyDamageIfInLOS))
NPC_FIELDS(Action_NPC_Defeated, V(Action_NPC_Defeated, SkipAnimation))
NPC_FIELDS(Action_NPC_Explosion, V(Action_NPC_Explosion, SelfIsSource), V(Action_NPC_Explosion, Explosion))
NPC_FIELDS(Action_NPC_ExplosionAtPOI, SCHEMA_EMBED(Action_NPC_ExplosionAtPOI, PointOfInterest, kPointOfInterestUnionRecord),
           V(Action_NPC_ExplosionAtPOI, SelfIsSource), V(Action_NPC_ExplosionAtPOI, Explosion))
NPC_FIELDS(Action_NPC_BossMeterSet, V(Action_NPC_BossMeterSet, Group))
NPC_FIELDS(Action_NPC_SetMainTarget, V(Action_NPC_SetMainTarget, TargetVariable))

NPC_FIELDS(Action_NPC_BossMeterSetSecondary,
           SCHEMA_EMBED(Action_NPC_BossMeterSetSecondary, Value, kValueOrBlackBoardNumberStructRecord))
NPC_FIELDS(Action_NPC_Write_SpawnedCount, V(Action_NPC_Write_SpawnedCount, VariableName),
           V(Action_NPC_Write_SpawnedCount, IncludeAllOffspring))
NPC_FIELDS(Action_NPC_WriteTo, V(Action_NPC_WriteTo, DestinationVariable))
NPC_FIELDS(Action_NPC_Write_Random, V(Action_NPC_Write_Random, VariableName), V(Action_NPC_Write_Random, Low),
           V(Action_NPC_Write_Random, High))
NPC_FIELDS(Action_NPC_Write_InsideWallnet, V(Action_NPC_Write_InsideWallnet, VariableName),
           V(Action_NPC_Write_InsideWallnet, DistanceFromEdge))
NPC_FIELDS(HeightAdjustmentFixed, V(HeightAdjustmentFixed, YOffset))
NPC_FIELDS(HeightAdjustmentFromWN, V(HeightAdjustmentFromWN, Height))
constinit const Schema::Record kHeightAdjustmentFixedRecord =
    SCHEMA_RECORD(HeightAdjustmentFixed, "HeightAdjustmentFixed", kHeightAdjustmentFixedFields, 4);
// Second of the two alternatives for a flying NPC's height: the fixed one holds YOffset, this one
// Height. Both need records because the list that follows nests them side by side, with
// HeightAdjustmentType as the value that tells which one applies. HEIGHT then adds the combined
// struct to a list, and it works only for a struct whose member is called HeightAdjustment. Four
// flying actions use it: the inside-wallnet test and the wander, player and current positions.
// Three of them repeat the entries of their ground counterparts before it, so a setting added to
// one of a pair has to be added to the other by hand.
constinit const Schema::Record kHeightAdjustmentFromWNRecord =
    SCHEMA_RECORD(HeightAdjustmentFromWN, "HeightAdjustmentFromWN", kHeightAdjustmentFromWNFields, 4);
// The value's kinds share one place; the writer fills the one the type names.
NPC_FIELDS(FlyingNPCHeightAdjustment, SCHEMA_EMBED(FlyingNPCHeightAdjustment, Fixed, kHeightAdjustmentFixedRecord),
           SCHEMA_EMBED(FlyingNPCHeightAdjustment, HeightFromWN, kHeightAdjustmentFromWNRecord),
           V(FlyingNPCHeightAdjustment, HeightAdjustmentType))
#define HEIGHT(T) SCHEMA_EMBED(T, HeightAdjustment, kFlyingNPCHeightAdjustmentRecord)
NPC_FIELDS(Action_NPC_Flying_Write_InsideWallnet, V(Action_NPC_Flying_Write_InsideWallnet, VariableName),
           V(Action_NPC_Flying_Write_InsideWallnet, DistanceFromEdge), HEIGHT(Action_NPC_Flying_Write_InsideWallnet))
NPC_FIELDS(Action_NPC_Write_DistanceBetween,
           SCHEMA_EMBED(Action_NPC_Write_DistanceBetween, PointOfInterest1, kPointOfInterestUnionRecord),
           SCHEMA_EMBED(Action_NPC_Write_DistanceBetween, PointOfInterest2, kPointOfInterestUnionRecord),
           V(Action_NPC_Write_DistanceBetween, VariableName))
NPC_FIELDS(Action_NPC_Write_TargetPlayer, V(Action_NPC_Write_TargetPlayer, UpdatePeriod),
           V(Action_NPC_Write_TargetPlayer, CheckInWallNet), V(Action_NPC_Write_TargetPlayer, CheckSwitch),
           V(Action_NPC_Write_TargetPlayer, NotifyPlayer), V(Action_NPC_Write_TargetPlayer, DistanceWeight),
           V(Action_NPC_Write_TargetPlayer, DistanceMaxDistance),
           V(Action_NPC_Write_TargetPlayer, DistanceExcludeBeyondMaxDist),
           V(Action_NPC_Write_TargetPlayer, AttackingEnemyWeight), V(Action_NPC_Write_TargetPlayer, AttackingEnemyMaxEnemy),
           V(Action_NPC_Write_TargetPlayer, TargetingEnemyWeight), V(Action_NPC_Write_TargetPlayer, TargetingEnemyMaxEnemy),
           V(Action_NPC_Write_TargetPlayer, HumanAIWeight), V(Action_NPC_Write_TargetPlayer, HumanAIExcludeIfAI))
NPC_FIELDS(Action_NPC_Write_PatrolMovePointShifted, V(Action_NPC_Write_PatrolMovePointShifted, Lanes))
NPC_FIELDS(Action_NPC_Write_WanderPosition, V(Action_NPC_Write_WanderPosition, UseMovePointAsAnchor),
           V(Action_NPC_Write_WanderPosition, Radius))
NPC_FIELDS(Action_NPC_Flying_Write_WanderPosition, V(Action_NPC_Flying_Write_WanderPosition, UseMovePointAsAnchor),
           V(Action_NPC_Flying_Write_WanderPosition, Radius), HEIGHT(Action_NPC_Flying_Write_WanderPosition))
NPC_FIELDS(Action_NPC_Write_PlayerPosition, V(Action_NPC_Write_PlayerPosition, OffsetType),
           V(Action_NPC_Write_PlayerPosition, OffsetValue), V(Action_NPC_Write_PlayerPosition, IgnoreHeight),
           V(Action_NPC_Write_PlayerPosition, PlayerVariable), V(Action_NPC_Write_PlayerPosition, Predict),
           V(Action_NPC_Write_PlayerPosition, TimeIntoFuture), V(Action_NPC_Write_PlayerPosition, UseTurn),
           V(Action_NPC_Write_PlayerPosition, UseY))
constinit const Schema::Record kWritePlayerPositionRecord = SCHEMA_RECORD(
    Action_NPC_Write_PlayerPosition, "Action_NPC_Write_PlayerPosition", kAction_NPC_Write_PlayerPositionFields, 4);
// Unlike the other flying variants, this one nests the complete ground action as Position and adds
// only the height, which is why the ground list above has a named record. New player-position
// settings therefore reach the flying action by themselves. Action_NPC_Write_Position below does
// not share them: it lists the same seven offset and prediction members, from OffsetType to UseY,
// in its own flat form, and takes a point of interest where the player version takes
// PlayerVariable. A change meant for both has to be made twice.
NPC_FIELDS(Action_NPC_Flying_Write_PlayerPosition,
           SCHEMA_EMBED(Action_NPC_Flying_Write_PlayerPosition, Position, kWritePlayerPositionRecord),
           HEIGHT(Action_NPC_Flying_Write_PlayerPosition))
NPC_FIELDS(Action_NPC_Write_Position, SCHEMA_EMBED(Action_NPC_Write_Position, PointOfInterest, kPointOfInterestUnionRecord),
           V(Action_NPC_Write_Position, OffsetType), V(Action_NPC_Write_Position, OffsetValue),
           V(Action_NPC_Write_Position, IgnoreHeight), V(Action_NPC_Write_Position, DestinationVariable),
           V(Action_NPC_Write_Position, Predict), V(Action_NPC_Write_Position, TimeIntoFuture),
           V(Action_NPC_Write_Position, UseTurn), V(Action_NPC_Write_Position, UseY),
           V(Action_NPC_Write_Position, ConstrainToNPCForwardVector))
NPC_FIELDS(SourceUnion, V(SourceUnion, type), V(SourceUnion, value))
NPC_FIELDS(SpawnerUnion, V(SpawnerUnion, type), V(SpawnerUnion, value))
constinit const Schema::Record kSourceUnionRecord = SCHEMA_RECORD(SourceUnion, "SourceUnion", kSourceUnionFields, 4);
// Like the source record above it, this describes a type next to a value. Both members are plain
// entries, so the layout stays the same whatever type says, in contrast to the height adjustment,
// where each alternative has a record of its own. The two records serve only as parts of the lists
// that follow and have no action name in the entries at the end. Their field arrays come from the
// lists just above, which have to precede them.
constinit const Schema::Record kSpawnerUnionRecord = SCHEMA_RECORD(SpawnerUnion, "SpawnerUnion", kSpawnerUnionFields, 4);
// The member called SourceType holds a SourceUnion, and SpawnerType in the next list a
// SpawnerUnion; despite the names, each is the full pair of type and value, not just a type. The
// remaining lists are mostly flat. The last flying one still needs HEIGHT, so a new list belongs
// above the two undefs, and inside the unnamed namespace with the others. Action_NPC_SetInt, again
// a single Value, is shared by the two cleanup actions.
NPC_FIELDS(Action_NPC_Write_BonePosition, SCHEMA_EMBED(Action_NPC_Write_BonePosition, SourceType, kSourceUnionRecord),
           V(Action_NPC_Write_BonePosition, Bone), V(Action_NPC_Write_BonePosition, DestinationVariableName))
NPC_FIELDS(Action_NPC_Write_SpawnerInfo, SCHEMA_EMBED(Action_NPC_Write_SpawnerInfo, SpawnerType, kSpawnerUnionRecord),
           V(Action_NPC_Write_SpawnerInfo, InfoType), V(Action_NPC_Write_SpawnerInfo, DestinationVariable))
NPC_FIELDS(Action_NPC_SetInt, V(Action_NPC_SetInt, Value))
NPC_FIELDS(Action_NPC_Write_NetworkMovePoint, V(Action_NPC_Write_NetworkMovePoint, MinDist),
           V(Action_NPC_Write_NetworkMovePoint, MaxDist), V(Action_NPC_Write_NetworkMovePoint, Type))
NPC_FIELDS(Action_NPC_Write_BlackboardUidPosition, V(Action_NPC_Write_BlackboardUidPosition, VariableName),
           V(Action_NPC_Write_BlackboardUidPosition, DestinationVariableName))
NPC_FIELDS(Action_NPC_Write_CoverPosition, V(Action_NPC_Write_CoverPosition, CoverAction))
NPC_FIELDS(Action_NPC_Write_CurrentPosition, V(Action_NPC_Write_CurrentPosition, Offset),
           V(Action_NPC_Write_CurrentPosition, ConstrainToWallnet))
NPC_FIELDS(Action_NPC_Flying_Write_CurrentPosition, V(Action_NPC_Flying_Write_CurrentPosition, Offset),
           V(Action_NPC_Flying_Write_CurrentPosition, ConstrainToWallnet),
           HEIGHT(Action_NPC_Flying_Write_CurrentPosition))
NPC_FIELDS(Action_NPC_Write_ChildMovePoint, V(Action_NPC_Write_ChildMovePoint, ExcludeRadius),
           V(Action_NPC_Write_ChildMovePoint, StopOnFirst))

#undef HEIGHT
#undef V

}  // namespace

// This record stands outside the unnamed namespace, unlike the other nested ones, so that it is a
// member of Vuva itself. The lists using HEIGHT come before this definition; they can refer to it
// because a declaration ahead of them is enough for that. The definition in turn needs the field
// array of the combined height struct, which is still visible here since an unnamed namespace
// hides names only from other translation units. constinit makes the compiler reject an
// initializer that would have to run at startup, so no use can come before the record is filled
// in.
constinit const Schema::Record kFlyingNPCHeightAdjustmentRecord = SCHEMA_RECORD(
    FlyingNPCHeightAdjustment, "FlyingNPCHeightAdjustment", kFlyingNPCHeightAdjustmentFields, 4);

// The move action already has a record, built early because other structs nest it, so it is only
// registered here; describing it again would give the same struct two records under one name. The
// ground player-position action further down is handled in the same way for the same reason. The
// other actions have only a field list so far and go through NPC_RECORD, which brings together a
// constant, the struct and the action's name.
SCHEMA_REGISTER(kMoveToRecord, Schema::kWmlCase);
// The quoted name identifies the action and need not match the struct: Escort has exactly the
// parameters of a plain move. Several more names share a layout: FollowPlayer and Orbit use
// MoveToPlayer, four on-off actions use Flag, three use SetCombatFlag, and five that write a
// number use WriteTo. A member added to such a struct appears under each of its names. If only one
// of them needs it, give that action its own struct and field list and change its entry here. The
// constants must differ from one another, even where the struct is the same.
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
NPC_RECORD(kSetHitProfile, Action_NPC_SetHitProfile, "Action_NPC_SetHitProfile", 4)
NPC_RECORD(kSetHitSpotsDamageScale, Action_NPC_Set_HitSpotsDamageScale, "Action_NPC_Set_HitSpotsDamageScale", 4)
NPC_RECORD(kSetCombatCurHitPoints, Action_NPC_Set_CombatCurHitPoints, "Action_NPC_Set_CombatCurHitPoints", 4)
NPC_RECORD(kReleaseAttack, Action_NPC_ReleaseAttack, "Action_NPC_ReleaseAttack", 4)
NPC_RECORD(kRequestAttack, Action_NPC_RequestAttack, "Action_NPC_RequestAttack", 4)
NPC_RECORD(kSetDiffuseTexture, Action_NPC_SetDiffuseTexture, "Action_NPC_SetDiffuseTexture", 4)
NPC_RECORD(kSetUndamageable, Action_NPC_SetCombatFlag, "Action_NPC_SetUndamageable", 4)
NPC_RECORD(kSetInvulnerable, Action_NPC_SetCombatFlag, "Action_NPC_SetInvulnerable", 4)
NPC_RECORD(kSetAutoTargetable, Action_NPC_SetCombatFlag, "Action_NPC_SetAutoTargetable", 4)
NPC_RECORD(kEmitSoundAlert, Action_NPC_EmitSoundAlert, "Action_NPC_EmitSoundAlert", 4)
NPC_RECORD(kDamagePlayerShockwave, Action_NPC_DamagePlayerShockwave, "Action_NPC_DamagePlayerShockwave", 4)
NPC_RECORD(kDamagePlayerInRange, Action_NPC_DamagePlayerInRange, "Action_NPC_DamagePlayerInRange", 4)
NPC_RECORD(kDefeated, Action_NPC_Defeated, "Action_NPC_Defeated", 4)
NPC_RECORD(kExplosion, Action_NPC_Explosion, "Action_NPC_Explosion", 8)
NPC_RECORD(kExplosionAtPOI, Action_NPC_ExplosionAtPOI, "Action_NPC_ExplosionAtPOI", 8)
NPC_RECORD(kBossMeterSet, Action_NPC_BossMeterSet, "Action_NPC_BossMeterSet", 8)
NPC_RECORD(kSetMainTarget, Action_NPC_SetMainTarget, "Action_NPC_SetMainTarget", 4)
NPC_RECORD(kBossMeterSetSecondary, Action_NPC_BossMeterSetSecondary, "Action_NPC_BossMeterSetSecondary", 4)
NPC_RECORD(kWriteSpawnedCount, Action_NPC_Write_SpawnedCount, "Action_NPC_Write_SpawnedCount", 4)
NPC_RECORD(kWriteCurHitPoints, Action_NPC_WriteTo, "Action_NPC_Write_CurHitPoints", 4)
NPC_RECORD(kWriteMaxHitPoints, Action_NPC_WriteTo, "Action_NPC_Write_MaxHitPoints", 4)
NPC_RECORD(kWriteMovePointDelay, Action_NPC_WriteTo, "Action_NPC_Write_Blackboard_CurrMovePointDelay", 4)
NPC_RECORD(kWriteNumberOfMovepoints, Action_NPC_WriteTo, "Action_NPC_Write_NumberOfMovepoints", 4)
NPC_RECORD(kWriteNumberOfPathMovepoints, Action_NPC_WriteTo, "Action_NPC_Write_NumberOfPathMovepoints", 4)
NPC_RECORD(kWriteRandom, Action_NPC_Write_Random, "Action_NPC_Write_Random", 4)
NPC_RECORD(kWriteInsideWallnet, Action_NPC_Write_InsideWallnet, "Action_NPC_Write_InsideWallnet", 4)
NPC_RECORD(kFlyingWriteInsideWallnet, Action_NPC_Flying_Write_InsideWallnet, "Action_NPC_Flying_Write_InsideWallnet", 4)
NPC_RECORD(kWriteDistanceBetween, Action_NPC_Write_DistanceBetween, "Action_NPC_Write_DistanceBetween", 4)
NPC_RECORD(kWriteTargetPlayer, Action_NPC_Write_TargetPlayer, "Action_NPC_Write_TargetPlayer", 4)
NPC_RECORD(kWritePatrolMovePointShifted, Action_NPC_Write_PatrolMovePointShifted,
           "Action_NPC_Write_PatrolMovePointShifted", 4)
NPC_RECORD(kWriteWanderPosition, Action_NPC_Write_WanderPosition, "Action_NPC_Write_WanderPosition", 4)
NPC_RECORD(kFlyingWriteWanderPosition, Action_NPC_Flying_Write_WanderPosition,
           "Action_NPC_Flying_Write_WanderPosition", 4)
SCHEMA_REGISTER(kWritePlayerPositionRecord, Schema::kWmlCase);
// This needs an entry of its own beside the ground action registered just above, because its
// layout is one level deeper: Predict sits directly in the ground action but under Position here.
// The entries that follow complete the table, among them the two cleanup names that share SetInt.
// A new action takes two steps: a field list among the others above, then an entry in this part.
// If another struct is to nest it, build a named record next to its list and register that record
// instead, as the move action does.
NPC_RECORD(kFlyingWritePlayerPosition, Action_NPC_Flying_Write_PlayerPosition,
           "Action_NPC_Flying_Write_PlayerPosition", 4)
NPC_RECORD(kWritePosition, Action_NPC_Write_Position, "Action_NPC_Write_Position", 4)
NPC_RECORD(kWriteBonePosition, Action_NPC_Write_BonePosition, "Action_NPC_Write_BonePosition", 4)
NPC_RECORD(kWriteSpawnerInfo, Action_NPC_Write_SpawnerInfo, "Action_NPC_Write_SpawnerInfo", 4)
NPC_RECORD(kSetNeedCombatCleanup, Action_NPC_SetInt, "Action_NPC_Set_NeedCombatCleanup", 4)
NPC_RECORD(kSetNeedCombatTargetingCleanup, Action_NPC_SetInt, "Action_NPC_Set_NeedCombatTargetingCleanup", 4)
NPC_RECORD(kWriteNetworkMovePoint, Action_NPC_Write_NetworkMovePoint, "Action_NPC_Write_NetworkMovePoint", 4)
NPC_RECORD(kWriteBlackboardUidPosition, Action_NPC_Write_BlackboardUidPosition,
           "Action_NPC_Write_BlackboardUidPosition", 4)
NPC_RECORD(kWriteCoverPosition, Action_NPC_Write_CoverPosition, "Action_NPC_Write_CoverPosition", 4)
NPC_RECORD(kWriteCurrentPosition, Action_NPC_Write_CurrentPosition, "Action_NPC_Write_CurrentPosition", 4)
NPC_RECORD(kFlyingWriteCurrentPosition, Action_NPC_Flying_Write_CurrentPosition,
           "Action_NPC_Flying_Write_CurrentPosition", 4)
NPC_RECORD(kWriteChildMovePoint, Action_NPC_Write_ChildMovePoint, "Action_NPC_Write_ChildMovePoint", 4)

}  // namespace Vuva
