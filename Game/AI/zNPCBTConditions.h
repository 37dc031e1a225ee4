// NPC conditions on movement, damage, hit points, players, geometry and the
// NPC's wall net. A condition that needs a component the NPC lacks answers
// false (the damage sums count as 0 and are still compared).
//
//   "Condition_NPC_Moving" with Speed 0: true while the NPC moves at all.
//
// Main thread only, inside the NPC's tree update.
#pragma once

#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zNPCBTConditionRecords.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetPlayer.h"

class zNPCCombat;

#define ZBT_NPC_DECLARE_CONDITION(cls)       \
  class cls final : public zNPCBTCondition { \
   public:                                   \
    u32 GetTypeID() const override;          \
    bool Evaluate() override;                \
  };
// The NPC is visible and its model's alpha at least 0.5.
ZBT_NPC_DECLARE_CONDITION(zNPCBTVisibleCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTCollidedWithWallCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTIsOnGroundCondition)
// Faster than the record's speed (strictly).
ZBT_NPC_DECLARE_CONDITION(zNPCBTMovingCondition)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCDoesAnimExist)
// Damage over time still running on the NPC.
ZBT_NPC_DECLARE_CONDITION(zNPCBTDOTCondition)
// The NPC does not project into the viewport of the last human player (or
// viewport 0).
ZBT_NPC_DECLARE_CONDITION(zNPCBTOffScreenCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTDamagedByTeamCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTDamageHPCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTHitPointCountCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTLostHitPointCountCondition)
// "NPC_VAR_HIT_COUNT" against the record; no tree can build it.
ZBT_NPC_DECLARE_CONDITION(zNPCBTHitCountCondition)
// The player in "NPC_VAR_LOCKED_PLAYER", "NPC_VAR_CURRENT_PLAYER" or the
// record's variable is not AI-driven.
ZBT_NPC_DECLARE_CONDITION(zNPCBTLockedPlayerIsHumanCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTCurrPlayerIsHumanCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTPlayerIsHumanCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTIsPlayerDefeatedCondition)
// The player stands inside the NPC's wall net (XZ).
ZBT_NPC_DECLARE_CONDITION(zNPCBTIsPlayerValidCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTCheckPlayerTypeCondition)
ZBT_NPC_DECLARE_CONDITION(zNPCBTCheckPlayerInventoryCondition)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCDistanceTo)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCDistanceBetween)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCHeightDifference)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCWithinMaxTargetDistance)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCDirectPathBetween)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCLineOfSightBetween)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCIsAttackSlotClaimed)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCCoverActionHasLosToTarget)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCIsCoverSettingsSet)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCIsCoverCompromised)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCIsCoverSemiCompromised)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCIsCoverFlankedAround)
ZBT_NPC_DECLARE_CONDITION(zBTConditionNPCCheckCoverSettings)
#undef ZBT_NPC_DECLARE_CONDITION

// Conditions that copy a word of their record at set-up.
#define ZBT_NPC_DECLARE_WORD_CONDITION(cls, T, member)            \
  class cls final : public zNPCBTCondition {                     \
   public:                                                       \
    u32 GetTypeID() const override;                              \
    void Setup(const Vuva::ConditionBase* record) override;      \
    bool Evaluate() override;                                    \
    T member{};                                                  \
  };
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTAffectedByElementalCondition, Vuva::eElemental, type)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTDamagedByTypeCondition, u32, type)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTDamageModifierFlags, u32, flags)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTDamagedInAreaCondition, u8, hitArea)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTDamagedFromDirectionCondition, u8, hitDirection)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTIsToLockedPlayerSideCondition, u32, side)
// Whatever the record asks for, the name sought is PLAYER_UNKNOWN.
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTCurrPlayerIsPlayerCondition, ePlayerName, playerName)
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTPlayerIsPlayerCondition, ePlayerName, playerName)
// The root motion of the animation state, played whole from where the NPC
// stands and turned as it faces, ends off its steering's wall net (no net:
// false).
ZBT_NPC_DECLARE_WORD_CONDITION(zNPCBTWillAnimLeaveWallnetCondition, u32, animStateID)
#undef ZBT_NPC_DECLARE_WORD_CONDITION

// Which damage records count: DOT and volumetric ones all, the first tick
// only, or none.
class zNPCBTDamagedCondition final : public zNPCBTCondition {
 public:
  enum DOTSetting : u32 { DontIncludeDOT = 0, IncludeFirstDOTOnly = 1, IncludeAllDOT = 2 };
  enum VolumetricSetting : u32 {
    DontIncludeVolumetric = 0,
    IncludeFirstVolumetricOnly = 1,
    IncludeAllVolumetric = 2
  };
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;
  // A damage record above threshold that the settings count.
  bool IsDamaged(const zNPCCombat* combat, float threshold) const;

  bool nonzero = false;
  bool includeDOT = false;
  DOTSetting DOT_Setting = DontIncludeDOT;
  VolumetricSetting Volumetric_Setting = DontIncludeVolumetric;
};

// The point of interest (or the velocity) lies within Tolerance degrees of
// the direction Direction degrees off the NPC's (or a bone's) forward.
class zNPCBTDirectionCondition : public zNPCBTCondition {
 public:
  // directionVector and toleranceCosine from degrees.
  void SetDirection(float directionDeg, float toleranceDeg);
  xVec3 directionVector{0, 0, 1};
  float toleranceCosine = 1.0f;
};
#define ZBT_NPC_DECLARE_DIRECTION_CONDITION(cls)        \
  class cls final : public zNPCBTDirectionCondition {   \
   public:                                              \
    u32 GetTypeID() const override;                     \
    void Setup(const Vuva::ConditionBase* record) override; \
    bool Evaluate() override;                           \
  };
ZBT_NPC_DECLARE_DIRECTION_CONDITION(zNPCBTDirectionToPOICondition)
ZBT_NPC_DECLARE_DIRECTION_CONDITION(zNPCBTDirectionToVelocityCondition)
#undef ZBT_NPC_DECLARE_DIRECTION_CONDITION
