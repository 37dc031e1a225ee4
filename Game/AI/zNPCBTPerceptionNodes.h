// The behaviour-tree leaves through which an NPC's tree consults and steers
// its perception: conditions on the main target, and actions that lock,
// unlock, set or re-pick it, clear the threat sums, or turn changes of
// perception into events. Without a perception component the conditions
// answer false and the actions fail.
//
//   X("Condition_NPC_CheckPerceptionTarget") with WallNetCheck 0: true while
//   the generic NPC has a main target.
//
// Main thread only, inside the NPC's tree update.
#pragma once

#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zNPCPerception.h"

class xEnt;

// The NPC's perception component, or none.
zNPCPerception* zNPCBTPerceptionOf(const zNPCBase* npc);

// A generic NPC with a main target; with the record's wall-net check on, the
// target must also stand on a wall net NPCs may use, unless the NPC has no
// wall net.
class zNPCBTCheckPerceptionTargetCondition final : public zNPCBTCondition {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override;
};

// A generic NPC whose main target stands inside its steering's wall net.
class zNPCBTCheckPerceptionTargetInWallnetCondition final : public zNPCBTCondition {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override;
};

// The perception's main target (check 0) or the NPC itself (check 1)
// stands inside the generic NPC's steering wall net.
class zNPCBTIsInWallnetCondition final : public zNPCBTCondition {
 public:
  enum CheckType : u32 { PerceptionTarget = 0, Self = 1 };
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;

  CheckType check = PerceptionTarget;
};

// The main target differs from the one at set-up.
class zNPCBTCheckPerceptionTargetChangedCondition final : public zNPCBTCondition {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ConditionBase* record) override;
  bool Evaluate() override;

  const xEnt* originalTarget = nullptr;
};

#define ZBT_NPC_DECLARE_PERCEPTION_STEP(cls) \
  class cls final : public zNPCBTAction {    \
   public:                                   \
    u32 GetTypeID() const override;          \
    eTaskState Update(float dt) override;    \
  };
// The current main target forced (none: forcing ends and one is picked).
ZBT_NPC_DECLARE_PERCEPTION_STEP(zNPCBTLockMainTarget)
// Forcing ends and a main target is picked.
ZBT_NPC_DECLARE_PERCEPTION_STEP(zNPCBTUnlockMainTarget)
// The object named by the record's uid or player variable forced; key 0
// unlocks; another kind of variable changes nothing. Fails when the
// variable cannot be read or holds no player.
ZBT_NPC_DECLARE_PERCEPTION_STEP(zNPCBTSetMainTarget)
// Every target's damage sum cleared.
ZBT_NPC_DECLARE_PERCEPTION_STEP(zNPCBTResetThreat)
#undef ZBT_NPC_DECLARE_PERCEPTION_STEP

// Runs until its tree leaves it, sending the NPC an event each time some
// kind becomes perceived or is lost by every target.
class zNPCBTMonitorPerceptionAction final : public zNPCBTAction {
 public:
  static const u32 eventMap[2 * Vuva::END_eNPCPerception_ENUM];
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;

  bool perceptionStates[Vuva::END_eNPCPerception_ENUM] = {};
};
