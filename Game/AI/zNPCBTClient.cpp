/*
 * Gives the behaviour tree of an NPC its link to the world: who owns the tree, how far a point is
 * from that owner, and which blackboard keys exist before any leaf runs. Distances come from the
 * owner pointer, which the creator of the client sets and which may still be null. The keys are
 * registered once as typed slots with start values, and the tree's actions later read and write
 * them by key, for example the hit count and the current player.
 */
#include "Game/AI/zNPCBTClient.h"

#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"

xBase* zNPCBTClientBase::GetOwner() { return owner; }

// Returns the squared distance, so callers compare it with a squared range. With the owner at the
// origin, the point (3, 4, 0) gives 25, or 9 when the height is ignored. Without an owner the
// result is 0, which reads as no distance at all.
float zNPCBTClientBase::CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) {
  if (!owner) return 0.0f;
  xVec3 d = pos - owner->GetPosition();
  if (ignoreY) d.y = 0.0f;
  return d.dot(d);
}

void zNPCBTClient::RegisterVariables() {
  zBlackboard& bb = blackboard;
  const xVec3 origin{0, 0, 0};
  // In this order (the order decides the slots the keys land in).
  bb.Register<xVec3>(NPC_VAR_CURRENT_DESTINATION, origin, false, false);
  bb.Register<zNetPlayer*>(NPC_VAR_LOCKED_PLAYER, nullptr, false, false);
  bb.Register<zNetPlayer*>(NPC_VAR_SPECIAL_ABILITY_PLAYER, nullptr, false, false);
  bb.Register<zNetPlayer*>(NPC_VAR_MELEE_PLAYER, nullptr, false, false);
  bb.Register<xMovePoint*>(NPC_VAR_TARGET_MP, nullptr, false, false);
  bb.Register<xMovePoint*>(NPC_VAR_FINAL_MP, nullptr, false, false);
  bb.Register<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, nullptr, false, false);
  bb.Register<int>(NPC_VAR_HIT_EVENT_RECEIVED, 0, false, false);
  bb.Register<xMovePoint*>(NPC_VAR_NEXT_TARGET_MP, nullptr, false, false);
  bb.Register<float>(NPC_VAR_PATH_SHIFT_PERCENT, 0.0f, false, false);
  bb.Register<int>(NPC_VAR_NEED_COMBAT_CLEANUP, 0, false, false);
  bb.Register<int>(NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, 0, false, false);
  // Held as an int because zNPCBTHitAction::End reads and writes it as one; from 0, the first hit
  // reaction to end leaves 1.
  bb.Register<int>(NPC_VAR_HIT_COUNT, 0, false, false);
  bb.Register<xVec3>(NPC_VAR_ROTATE_TO_FACE_POS, origin, false, false);
  bb.Register<xVec3>(NPC_VAR_FLEE_POS, origin, false, false);
  bb.Register<xVec3>(NPC_VAR_FLEE_DIR, origin, false, false);
  bb.Register<float>(NPC_VAR_THREAT_RATING, 0.0f, false, false);
  bb.Register<int>(NPC_VAR_DETECTS_STEALTH, 0, false, false);
  bb.Register<int>(NPC_VAR_STEALTH, 0, false, false);
  bb.Register<int>(NPC_VAR_IN_COVER, 0, false, false);
  bb.Register<Vuva::uid>(NPC_VAR_COVER_SPOT, Vuva::uid{0}, false, false);
  bb.Register<int>(NPC_VAR_DESTROYS_DESTRUCTIBLES_ON_COLLISION, 0, false, false);
  // Range and force start with usable numbers while the enabled key below starts at 0.
  bb.Register<float>(NPC_VAR_DECLUMPING_PUSH_RANGE, 8.0f, false, false);
  bb.Register<float>(NPC_VAR_DECLUMPING_FORCE, 1500.0f, false, false);
  bb.Register<int>(NPC_VAR_DECLUMPING_ENABLED, 0, false, false);
}
