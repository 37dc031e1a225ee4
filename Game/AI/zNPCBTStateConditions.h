// NPC conditions on the NPC's own state: activated, alive, undamageable,
// defeated, hit, and the combat clean-ups its blackboard asks for.
// Main thread only, inside the NPC's tree update.
#pragma once

#include "Game/AI/zBTFamilies.h"

#define ZBT_NPC_DECLARE_STATE_CONDITION(cls) \
  class cls final : public zNPCBTCondition { \
   public:                                   \
    u32 GetTypeID() const override;          \
    bool Evaluate() override;                \
  };
// The NPC is activated.
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTActiveCondition)
// An NPC without a combat component, or whose combat is not dead.
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTAliveCondition)
// A combat component whose damage is switched off.
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTUndamageableCondition)
// "NPC_VAR_HIT_COUNT" at least 3.
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTDefeatedCondition)
// "NPC_VAR_HIT_EVENT_RECEIVED", "NPC_VAR_NEED_COMBAT_CLEANUP" and
// "NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP" equal 1.
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTHitCondition)
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTNeedCombatCleanupCondition)
ZBT_NPC_DECLARE_STATE_CONDITION(zNPCBTNeedCombatTargetingCleanupCondition)
#undef ZBT_NPC_DECLARE_STATE_CONDITION
