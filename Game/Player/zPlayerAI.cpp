#include "Game/Player/zPlayerAI.h"

#include "Game/Player/zNetCommonPlayer.h"

void zPlayerAI::SetupInterpreter() { interpreter.Setup(kMaxTasks, kStartsPerUpdate); }

xBase* zPlayerAI::GetOwner() { return thePlayer; }

float zPlayerAI::CalcDistanceSquareFromPos(const xVec3& pos, bool) {
  if (!thePlayer) return 0.0f;
  const xVec3 d = pos - thePlayer->GetPosition();
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

void zPlayerAI::Reset() {
  zBTClient::Reset();
  StartBehavior();
}

void zPlayerAI::Setup(zNetCommonPlayer* player) {
  thePlayer = player;
  actionBuilder = &actions;
  conditionBuilder = &conditions;
  // A player set up again (a new scene) drops what it ran before.
  Exit();
  SetupClient(player ? player->GetBehaviorSetID() : 0);
}

void zPlayerAI::SwitchReset() {
  zBTClient::Reset();
  StartBehavior();
}
