// The records of the NPC conditions, as the behaviour-tree asset holds them
// (read in place; offsets in bytes). Each is declared for the fix-up and
// the tools' writer under its schema type name, so a disc description can
// write any NPC condition. Rows that read no field have no record.
#pragma once

#include "Game/AI/zBlackboard.h"
#include "Game/AI/zNPCPointOfInterest.h"

namespace Vuva {

// A type word and a 4-byte union (a team or a hit area of the game).
struct TypedWordUnion {
  BE<u32> type;
  BE<u32> value;
};
static_assert(sizeof(TypedWordUnion) == 8);

struct Condition_NPC_IsInWallnet {
  BE<u32> CheckType;
};
// "Condition_NPC_WillAnimLeaveWallnet" and "Condition_NPC_DoesAnimExist".
struct Condition_NPC_AnimState {
  BE<u32> Animation;  // state id
};
struct Condition_NPC_SphereCollided {
  BE<u16> JointIndex;
  u8 pad2[2];
  Pointer32<char> JointName;  // empty: the index names the joint
  BE<float> Offset[3];
  BE<float> Radius;
};
static_assert(sizeof(Condition_NPC_SphereCollided) == 24 && offsetof(Condition_NPC_SphereCollided, Radius) == 20);
// One word: "Condition_NPC_AffectedByElemental" (eElemental),
// "Condition_NPC_DamagedByType" (eHitSource), "Condition_NPC_DamageModifierFlags",
// "Condition_NPC_DamagedFromDirection" (0 to 3), "Condition_NPC_IsToLockedPlayerSide"
// (0 to 5), "Condition_NPC_SpecialAbilityOn", "Condition_NPC_CheckCoverSettings"
// (0 the spot's setting, 1 the NPC's threshold).
struct Condition_NPC_Word {
  BE<u32> Type;
};
struct Condition_NPC_DamagedByTeam {
  TypedWordUnion Team;
};
struct Condition_NPC_DamagedInArea {
  TypedWordUnion HitAreaForGame;
  u8 CheckType;  // 0 hit in the area, 1 most damage in it
  u8 pad9[3];
};
static_assert(sizeof(Condition_NPC_DamagedInArea) == 12);
struct Condition_NPC_DirectionToPOI {
  PointOfInterestUnion PointOfInterest;
  BE<float> Direction;  // degrees
  BE<float> Tolerance;  // degrees
  BE<s32> BoneIndex;    // -1: the NPC itself
};
static_assert(sizeof(Condition_NPC_DirectionToPOI) == 20);
struct Condition_NPC_DirectionToVelocity {
  BE<float> Direction;
  BE<float> Tolerance;
};
struct Condition_NPC_Damaged {
  u8 nonzero;
  u8 includeDOT;
  u8 pad2[2];
  BE<u32> DOTSetting;
  BE<u32> VolumetricSetting;
};
static_assert(sizeof(Condition_NPC_Damaged) == 12);
struct Condition_NPC_DamageHP {
  BE<u32> CompOperator;  // eBoolOperators
  FloatValueUnion Value;
};
static_assert(sizeof(Condition_NPC_DamageHP) == 12);
// "Condition_NPC_HitPointCount", "Condition_NPC_LostHitPointCount".
struct Condition_NPC_HitPoints {
  BE<u32> compOperator;
  union {
    BE<s32> Value;
    BE<u32> Variable;  // key of an integer variable
    BE<s32> PercentOfMax;
  };
  BE<u32> hitCount;  // which: 0 Value, 1 Variable, 2 PercentOfMax
};
static_assert(sizeof(Condition_NPC_HitPoints) == 12);
struct Condition_NPC_PlayerIsPlayer {
  BE<u32> player;
  BE<u32> PlayerVariable;
};
// "Condition_NPC_IsPlayerValid", "Condition_NPC_PlayerIsHuman",
// "Condition_NPC_PlayerIsTargetable", "Condition_NPC_PlayerIsBeingAttacked".
struct Condition_NPC_PlayerVariable {
  BE<u32> PlayerVariable;  // 0: NPC_VAR_CURRENT_PLAYER
};
struct Condition_NPC_CheckPlayerType {
  BE<u32> Type;
  BE<u32> PlayerVariable;
};
struct Condition_NPC_CheckPlayerInventory {
  BE<u32> CheckPlayer;  // 0 any active player, 1 every one
  u8 pad4[4];
  BE<u64> WeaponAssetID;
};
static_assert(sizeof(Condition_NPC_CheckPlayerInventory) == 16);
struct Condition_NPC_Moving {
  BE<float> Speed;  // units per second
};
struct Condition_NPC_Distance_To {
  PointOfInterestUnion PointOfInterest;
  BE<u32> compOperator;
  FloatValueUnion OffsetValue;
  u8 IgnoreY;
  u8 pad1;
  u8 pad2;
  u8 pad3;
};
static_assert(sizeof(Condition_NPC_Distance_To) == 24 && offsetof(Condition_NPC_Distance_To, IgnoreY) == 20);
// "Condition_NPC_DistanceBetween", "Condition_NPC_HeightDifference".
struct Condition_NPC_Between {
  PointOfInterestUnion PointOfInterest1;
  PointOfInterestUnion PointOfInterest2;
  BE<u32> compOperator;
  FloatValueUnion OffsetValue;
};
static_assert(sizeof(Condition_NPC_Between) == 28);
struct Condition_NPC_WithinMaxTargetDistance {
  PointOfInterestUnion PointOfInterest;
};
struct Condition_NPC_DirectPathBetween {
  PointOfInterestUnion PointOfInterest1;
  PointOfInterestUnion PointOfInterest2;
  BE<u32> EndPointVariable;  // key of a vector, 0 none
};
struct Condition_NPC_LineOfSightBetween {
  PointOfInterestUnion PointOfInterest1;
  BE<s32> BoneIndex1;  // -1 none
  BE<float> Offset1[3];
  PointOfInterestUnion PointOfInterest2;
  BE<s32> BoneIndex2;
  BE<float> Offset2[3];
  BE<u32> Layer;
  u8 ForceCheck;
  u8 pad53[3];
  BE<u32> PercentDistVariable;  // key of a float, 0 none
};
static_assert(sizeof(Condition_NPC_LineOfSightBetween) == 60 &&
              offsetof(Condition_NPC_LineOfSightBetween, PointOfInterest2) == 24 &&
              offsetof(Condition_NPC_LineOfSightBetween, Layer) == 48);
struct Condition_NPC_CheckPerceptionTarget {
  BE<u32> WallNetCheck;  // 0 off
};
struct Condition_NPC_CoverActionHasLosToTarget {
  BE<u32> CoverAction;  // eCoverAction
  u8 CheckLOS;
  u8 pad5[3];
};

}  // namespace Vuva
