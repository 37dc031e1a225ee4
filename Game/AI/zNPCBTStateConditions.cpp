/*
 * Answers yes-or-no questions about the NPC from its activation, its combat component or integers
 * on its blackboard. The blackboard conditions share one helper whose fallback of 0 makes them
 * false when there is no client or the variable cannot be read.
 */
#include "Game/AI/zNPCBTStateConditions.h"

#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"

namespace {

// The blackboard integer under key, or fallback when it cannot be read.
int BlackboardInt(const zBTClient* client, u32 key, int fallback) {
  // The fallback is put in first and stays there if the read does not happen or fails, provided a
  // failed read leaves v alone.
  int v = fallback;
  if (client) client->blackboard.Read<int>(key, v);
  return v;
}

}  // namespace

bool zNPCBTActiveCondition::Evaluate() { return npcBase && npcBase->IsActivated(); }

bool zNPCBTAliveCondition::Evaluate() {
  if (!npcBase) return false;
  const zNPCCombat* combat = npcBase->GetCombat();
  return !combat || !combat->IsDead();
}

bool zNPCBTUndamageableCondition::Evaluate() {
  const zNPCCombat* combat = npcBase ? npcBase->GetCombat() : nullptr;
  return combat && !combat->IsDamageEnabled();
}

bool zNPCBTDefeatedCondition::Evaluate() { return BlackboardInt(btClient, NPC_VAR_HIT_COUNT, 0) >= 3; }

bool zNPCBTHitCondition::Evaluate() { return BlackboardInt(btClient, NPC_VAR_HIT_EVENT_RECEIVED, 0) == 1; }

bool zNPCBTNeedCombatCleanupCondition::Evaluate() {
  return BlackboardInt(btClient, NPC_VAR_NEED_COMBAT_CLEANUP, 0) == 1;
}

bool zNPCBTNeedCombatTargetingCleanupCondition::Evaluate() {
  return BlackboardInt(btClient, NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, 0) == 1;
}
