#include "Game/AI/zNPCBTClient.h"

#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"

xBase* zNPCBTClientBase::GetOwner() { return owner; }

float zNPCBTClientBase::CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) {
  if (!owner) return 0.0f;
  xVec3 d = pos - owner->GetPosition();
  if (ignoreY) d.y = 0.0f;
  return d.dot(d);
}

void zNPCBTClient::RegisterVariables() {
  zBlackboard& bb = blackboard;
  const xVec3 origin{0, 0, 0};
  for (u32 key : {NPC_VAR_LOCKED_PLAYER, NPC_VAR_SPECIAL_ABILITY_PLAYER, NPC_VAR_MELEE_PLAYER, NPC_VAR_CURRENT_PLAYER})
    bb.Register<zNetPlayer*>(key, nullptr, false, false);
  for (u32 key : {NPC_VAR_CURRENT_DESTINATION, NPC_VAR_ROTATE_TO_FACE_POS, NPC_VAR_FLEE_POS, NPC_VAR_FLEE_DIR})
    bb.Register<xVec3>(key, origin, false, false);
  for (u32 key : {NPC_VAR_TARGET_MP, NPC_VAR_FINAL_MP, NPC_VAR_NEXT_TARGET_MP})
    bb.Register<xMovePoint*>(key, nullptr, false, false);
  for (u32 key : {NPC_VAR_HIT_EVENT_RECEIVED, NPC_VAR_DETECTS_STEALTH, NPC_VAR_STEALTH, NPC_VAR_IN_COVER,
                  NPC_VAR_DESTROYS_DESTRUCTIBLES_ON_COLLISION, NPC_VAR_DECLUMPING_ENABLED, NPC_VAR_NEED_COMBAT_CLEANUP,
                  NPC_VAR_NEED_COMBAT_TARGETING_CLEANUP, NPC_VAR_HIT_COUNT})
    bb.Register<int>(key, 0, false, false);
  for (u32 key : {NPC_VAR_PATH_SHIFT_PERCENT, NPC_VAR_THREAT_RATING}) bb.Register<float>(key, 0.0f, false, false);
  bb.Register<float>(NPC_VAR_DECLUMPING_PUSH_RANGE, 8.0f, false, false);
  bb.Register<float>(NPC_VAR_DECLUMPING_FORCE, 1500.0f, false, false);
  bb.Register<Vuva::uid>(NPC_VAR_COVER_SPOT, Vuva::uid{0}, false, false);
}
