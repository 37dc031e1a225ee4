/*
 * Describes the data records of the NPC tree conditions as constant schema tables, so that they
 * can be handled by field and by name. It works in two layers: field lists, which name the members
 * of each struct, and records, which tie a struct and its list to the name of a condition. Several
 * conditions share one struct and differ only in their record name. The field lists and the small
 * union record they embed are private to this source, while the condition records stand outside
 * the inner namespace. Nothing here evaluates a condition.
 */
#include "Game/AI/zNPCBTConditionRecords.h"

#include "Game/AI/zNPCBTRecordDecl.h"

namespace Vuva {

namespace {

// The pair of a type and a value that two conditions embed. constinit makes the build fail unless
// the table is a compile-time constant, so it is ready before any code runs and no start-up order
// between sources can matter.
constinit const Schema::Field kTypedWordUnionFields[] = {
    SCHEMA_VALUE(TypedWordUnion, type),
    SCHEMA_VALUE(TypedWordUnion, value),
};
// Must stand before the field lists below, since DamagedByTeam embeds it for Team and
// DamagedInArea for HitAreaForGame. A change to the union's fields therefore reaches both
// conditions.
constinit const Schema::Record kTypedWordUnionRecord =
    SCHEMA_RECORD(TypedWordUnion, "TypedWordUnion", kTypedWordUnionFields, 4);

// One list for each struct, not for each condition. A plain member is a SCHEMA_VALUE; a member
// that is itself a struct is a SCHEMA_EMBED and names the record describing its inside; JointName
// is the one SCHEMA_POINTER, leading to text. In Condition_NPC_Distance_To, for example, the point
// of interest and the offset are embedded, while the operator and IgnoreY are plain. A member
// added to a struct needs an entry in its list, with the kind that fits its type, or the schema
// won't know of it.
NPC_FIELDS(Condition_NPC_IsInWallnet, SCHEMA_VALUE(Condition_NPC_IsInWallnet, CheckType))
NPC_FIELDS(Condition_NPC_AnimState, SCHEMA_VALUE(Condition_NPC_AnimState, Animation))
NPC_FIELDS(Condition_NPC_SphereCollided, SCHEMA_VALUE(Condition_NPC_SphereCollided, JointIndex),
           SCHEMA_POINTER(Condition_NPC_SphereCollided, JointName, Schema::Text()),
           SCHEMA_VALUE(Condition_NPC_SphereCollided, Offset), SCHEMA_VALUE(Condition_NPC_SphereCollided, Radius))
NPC_FIELDS(Condition_NPC_Word, SCHEMA_VALUE(Condition_NPC_Word, Type))
NPC_FIELDS(Condition_NPC_DamagedByTeam, SCHEMA_EMBED(Condition_NPC_DamagedByTeam, Team, kTypedWordUnionRecord))
NPC_FIELDS(Condition_NPC_DamagedInArea,
           SCHEMA_EMBED(Condition_NPC_DamagedInArea, HitAreaForGame, kTypedWordUnionRecord),
           SCHEMA_VALUE(Condition_NPC_DamagedInArea, CheckType))
NPC_FIELDS(Condition_NPC_DirectionToPOI,
           SCHEMA_EMBED(Condition_NPC_DirectionToPOI, PointOfInterest, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_DirectionToPOI, Direction), SCHEMA_VALUE(Condition_NPC_DirectionToPOI, Tolerance),
           SCHEMA_VALUE(Condition_NPC_DirectionToPOI, BoneIndex))
NPC_FIELDS(Condition_NPC_DirectionToVelocity, SCHEMA_VALUE(Condition_NPC_DirectionToVelocity, Direction),
           SCHEMA_VALUE(Condition_NPC_DirectionToVelocity, Tolerance))
NPC_FIELDS(Condition_NPC_Damaged, SCHEMA_VALUE(Condition_NPC_Damaged, nonzero),
           SCHEMA_VALUE(Condition_NPC_Damaged, includeDOT), SCHEMA_VALUE(Condition_NPC_Damaged, DOTSetting),
           SCHEMA_VALUE(Condition_NPC_Damaged, VolumetricSetting))
NPC_FIELDS(Condition_NPC_DamageHP, SCHEMA_VALUE(Condition_NPC_DamageHP, CompOperator),
           SCHEMA_EMBED(Condition_NPC_DamageHP, Value, kFloatValueUnionRecord))
NPC_FIELDS(Condition_NPC_HitPoints, SCHEMA_VALUE(Condition_NPC_HitPoints, compOperator),
           SCHEMA_VALUE(Condition_NPC_HitPoints, Value), SCHEMA_VALUE(Condition_NPC_HitPoints, hitCount))
NPC_FIELDS(Condition_NPC_PlayerIsPlayer, SCHEMA_VALUE(Condition_NPC_PlayerIsPlayer, player),
           SCHEMA_VALUE(Condition_NPC_PlayerIsPlayer, PlayerVariable))
NPC_FIELDS(Condition_NPC_PlayerVariable, SCHEMA_VALUE(Condition_NPC_PlayerVariable, PlayerVariable))
NPC_FIELDS(Condition_NPC_CheckPlayerType, SCHEMA_VALUE(Condition_NPC_CheckPlayerType, Type),
           SCHEMA_VALUE(Condition_NPC_CheckPlayerType, PlayerVariable))
NPC_FIELDS(Condition_NPC_CheckPlayerInventory, SCHEMA_VALUE(Condition_NPC_CheckPlayerInventory, CheckPlayer),
           SCHEMA_VALUE(Condition_NPC_CheckPlayerInventory, WeaponAssetID))
NPC_FIELDS(Condition_NPC_Moving, SCHEMA_VALUE(Condition_NPC_Moving, Speed))
NPC_FIELDS(Condition_NPC_Distance_To,
           SCHEMA_EMBED(Condition_NPC_Distance_To, PointOfInterest, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_Distance_To, compOperator),
           SCHEMA_EMBED(Condition_NPC_Distance_To, OffsetValue, kFloatValueUnionRecord),
           SCHEMA_VALUE(Condition_NPC_Distance_To, IgnoreY))
NPC_FIELDS(Condition_NPC_Between, SCHEMA_EMBED(Condition_NPC_Between, PointOfInterest1, kPointOfInterestUnionRecord),
           SCHEMA_EMBED(Condition_NPC_Between, PointOfInterest2, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_Between, compOperator),
           SCHEMA_EMBED(Condition_NPC_Between, OffsetValue, kFloatValueUnionRecord))
NPC_FIELDS(Condition_NPC_WithinMaxTargetDistance,
           SCHEMA_EMBED(Condition_NPC_WithinMaxTargetDistance, PointOfInterest, kPointOfInterestUnionRecord))
NPC_FIELDS(Condition_NPC_DirectPathBetween,
           SCHEMA_EMBED(Condition_NPC_DirectPathBetween, PointOfInterest1, kPointOfInterestUnionRecord),
           SCHEMA_EMBED(Condition_NPC_DirectPathBetween, PointOfInterest2, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_DirectPathBetween, EndPointVariable))
NPC_FIELDS(Condition_NPC_LineOfSightBetween,
           SCHEMA_EMBED(Condition_NPC_LineOfSightBetween, PointOfInterest1, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, BoneIndex1),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, Offset1),
           SCHEMA_EMBED(Condition_NPC_LineOfSightBetween, PointOfInterest2, kPointOfInterestUnionRecord),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, BoneIndex2),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, Offset2),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, Layer),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, ForceCheck),
           SCHEMA_VALUE(Condition_NPC_LineOfSightBetween, PercentDistVariable))
NPC_FIELDS(Condition_NPC_CoverActionHasLosToTarget,
           SCHEMA_VALUE(Condition_NPC_CoverActionHasLosToTarget, CoverAction),
           SCHEMA_VALUE(Condition_NPC_CoverActionHasLosToTarget, CheckLOS))

NPC_FIELDS(Condition_NPC_CheckPerceptionTarget, SCHEMA_VALUE(Condition_NPC_CheckPerceptionTarget, WallNetCheck))

}  // namespace

// Each record joins a constant, a struct with its field list, and the condition's name as a
// string. The struct does not identify the condition: Condition_NPC_Word serves seven records,
// Condition_NPC_PlayerVariable four, and the structs for animation state, hit points, player
// comparison and the between tests two each. The string is what tells them apart, as with
// WillAnimLeaveWallnet and DoesAnimExist, so it must stay distinct. Changing a shared struct
// changes the layout of every condition that uses it. The last argument is 4 except for
// CheckPlayerInventory, which has 8.
NPC_RECORD(kCheckPerceptionTarget, Condition_NPC_CheckPerceptionTarget, "Condition_NPC_CheckPerceptionTarget", 4)
NPC_RECORD(kIsInWallnet, Condition_NPC_IsInWallnet, "Condition_NPC_IsInWallnet", 4)
NPC_RECORD(kWillAnimLeaveWallnet, Condition_NPC_AnimState, "Condition_NPC_WillAnimLeaveWallnet", 4)
NPC_RECORD(kDoesAnimExist, Condition_NPC_AnimState, "Condition_NPC_DoesAnimExist", 4)
NPC_RECORD(kSphereCollided, Condition_NPC_SphereCollided, "Condition_NPC_SphereCollided", 4)
NPC_RECORD(kAffectedByElemental, Condition_NPC_Word, "Condition_NPC_AffectedByElemental", 4)
NPC_RECORD(kDamagedByType, Condition_NPC_Word, "Condition_NPC_DamagedByType", 4)
NPC_RECORD(kDamageModifierFlags, Condition_NPC_Word, "Condition_NPC_DamageModifierFlags", 4)
NPC_RECORD(kDamagedFromDirection, Condition_NPC_Word, "Condition_NPC_DamagedFromDirection", 4)
NPC_RECORD(kIsToLockedPlayerSide, Condition_NPC_Word, "Condition_NPC_IsToLockedPlayerSide", 4)
NPC_RECORD(kSpecialAbilityOn, Condition_NPC_Word, "Condition_NPC_SpecialAbilityOn", 4)
NPC_RECORD(kCheckCoverSettings, Condition_NPC_Word, "Condition_NPC_CheckCoverSettings", 4)
NPC_RECORD(kDamagedByTeam, Condition_NPC_DamagedByTeam, "Condition_NPC_DamagedByTeam", 4)
NPC_RECORD(kDamagedInArea, Condition_NPC_DamagedInArea, "Condition_NPC_DamagedInArea", 4)
NPC_RECORD(kDirectionToPOI, Condition_NPC_DirectionToPOI, "Condition_NPC_DirectionToPOI", 4)
NPC_RECORD(kDirectionToVelocity, Condition_NPC_DirectionToVelocity, "Condition_NPC_DirectionToVelocity", 4)
NPC_RECORD(kDamaged, Condition_NPC_Damaged, "Condition_NPC_Damaged", 4)
NPC_RECORD(kDamageHP, Condition_NPC_DamageHP, "Condition_NPC_DamageHP", 4)
NPC_RECORD(kHitPointCount, Condition_NPC_HitPoints, "Condition_NPC_HitPointCount", 4)
NPC_RECORD(kLostHitPointCount, Condition_NPC_HitPoints, "Condition_NPC_LostHitPointCount", 4)
NPC_RECORD(kPlayerIsPlayer, Condition_NPC_PlayerIsPlayer, "Condition_NPC_PlayerIsPlayer", 4)
NPC_RECORD(kCurrPlayerIsPlayer, Condition_NPC_PlayerIsPlayer, "Condition_NPC_CurrPlayerIsPlayer", 4)
NPC_RECORD(kIsPlayerValid, Condition_NPC_PlayerVariable, "Condition_NPC_IsPlayerValid", 4)
NPC_RECORD(kPlayerIsHuman, Condition_NPC_PlayerVariable, "Condition_NPC_PlayerIsHuman", 4)
NPC_RECORD(kPlayerIsTargetable, Condition_NPC_PlayerVariable, "Condition_NPC_PlayerIsTargetable", 4)
NPC_RECORD(kPlayerIsBeingAttacked, Condition_NPC_PlayerVariable, "Condition_NPC_PlayerIsBeingAttacked", 4)
NPC_RECORD(kCheckPlayerType, Condition_NPC_CheckPlayerType, "Condition_NPC_CheckPlayerType", 4)
NPC_RECORD(kCheckPlayerInventory, Condition_NPC_CheckPlayerInventory, "Condition_NPC_CheckPlayerInventory", 8)
NPC_RECORD(kMoving, Condition_NPC_Moving, "Condition_NPC_Moving", 4)
NPC_RECORD(kDistanceTo, Condition_NPC_Distance_To, "Condition_NPC_Distance_To", 4)
NPC_RECORD(kDistanceBetween, Condition_NPC_Between, "Condition_NPC_DistanceBetween", 4)
NPC_RECORD(kHeightDifference, Condition_NPC_Between, "Condition_NPC_HeightDifference", 4)
NPC_RECORD(kWithinMaxTargetDistance, Condition_NPC_WithinMaxTargetDistance, "Condition_NPC_WithinMaxTargetDistance", 4)
NPC_RECORD(kDirectPathBetween, Condition_NPC_DirectPathBetween, "Condition_NPC_DirectPathBetween", 4)
NPC_RECORD(kLineOfSightBetween, Condition_NPC_LineOfSightBetween, "Condition_NPC_LineOfSightBetween", 4)
NPC_RECORD(kCoverActionHasLosToTarget, Condition_NPC_CoverActionHasLosToTarget,
           "Condition_NPC_CoverActionHasLosToTarget", 4)

}  // namespace Vuva
