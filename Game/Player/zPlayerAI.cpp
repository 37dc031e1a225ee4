/*
 * Ties a player to its behaviour trees and passes orders to them through the blackboard. Setup
 * binds the player and both builders before the client is set up; Reset and SwitchReset start the
 * behaviour again. Update runs the active command first, so whatever it writes to this blackboard
 * is in place when the trees run in the same call.
 */
#include "Game/Player/zPlayerAI.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Memory.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerAICommand.h"
#include "Game/Player/zPlayerContainer.h"

namespace {

// The interaction pointer: registered, never read or written.
class zInteractionVariable final : public zVariableBase {
 public:
  zInteractionVariable() { type = eVarType_Invalid; }
  void Reset() override { value = nullptr; }
  void* value = nullptr;
};

// A variable made without the typed registration: key, kind, flags 0, no
// observers, value and default 0. Nothing when the key exists or no slot
// is free.
template <class V>
void RegisterDirect(zBlackboard& bb, u32 key) {
  // The key is looked up before anything is allocated, so registering it again keeps the existing
  // variable and its value.
  if (bb.Find(key)) return;
  zVariableBase** slot = bb.FindEmpty(key);
  if (!slot) return;
  auto* v = new (Memory::GlobalHeap, eMemMgrTag_AI_BlackBoard) V;
  v->id = key;
  *slot = v;
}

}  // namespace

void zPlayerAI::SetupInterpreter() { interpreter.Setup(kMaxTasks, kStartsPerUpdate); }

void zPlayerAI::Update(float dt) {
  if (activeCommand) activeCommand->Update(dt);
  zBTClient::Update(dt);
}

void zPlayerAI::Reset() {
  zBTClient::Reset();
  // Dropped before the behaviour starts, so the new run begins without a command; SwitchReset
  // keeps the command and starts it again instead.
  activeCommand = nullptr;
  StartBehavior();
}

void zPlayerAI::RegisterVariables() {
  const xVec3 origin{0, 0, 0};
  blackboard.Register<xVec3>(PLAYERAI_VAR_CURR_DEST, origin, false, false);
  blackboard.Register<xVec3>(PLAYERAI_VAR_FACING, origin, false, false);
  RegisterDirect<zVariable<int>>(blackboard, PLAYERAI_VAR_COMMAND);
  RegisterDirect<zInteractionVariable>(blackboard, PLAYERAI_VAR_INTERACTION);
  blackboard.Register<float>(PLAYERAI_VAR_START_FOLLOW_DIST, kStartFollowDist, false, false);
  blackboard.Register<float>(PLAYERAI_VAR_STOP_FOLLOW_DIST, kStopFollowDist, false, false);
}

xBase* zPlayerAI::GetOwner() { return thePlayer; }

float zPlayerAI::CalcDistanceSquareFromPos(const xVec3& pos, bool) {
  if (!thePlayer) return 0.0f;
  const xVec3 d = pos - thePlayer->GetPosition();
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

void zPlayerAI::Setup(zNetCommonPlayer* player) {
  thePlayer = player;
  // Both builders get the player before SetupClient runs, so nodes made there can be bound to it.
  // A null player is accepted and gives behaviour set 0.
  actions.player = player;
  conditions.player = player;
  actionBuilder = &actions;
  conditionBuilder = &conditions;
  activeCommand = nullptr;
  // A player set up again (a new scene) drops what it ran before.
  Exit();
  SetupClient(player ? player->GetBehaviorSetID() : 0);
}

void zPlayerAI::SwitchReset() {
  zBTClient::Reset();
  if (activeCommand) activeCommand->Start();
  StartBehavior();
}

void zPlayerAI::SetAICommand(zPlayerAICommand* command) {
  activeCommand = command;
  if (command) command->Start();
}

void zPlayerAI::CancelActiveCommand() {
  activeCommand = nullptr;
  blackboard.Write<int>(PLAYERAI_VAR_COMMAND, ePlayerAICommand_None);
}

void zPlayerAI::AICommandDone() {
  if (activeCommand) activeCommand->CommandDone();
}

void zPlayerAI::SendMoveToCommand(const xVec3& destination, const xVec3& facing) {
  blackboard.Write<xVec3>(PLAYERAI_VAR_CURR_DEST, destination);
  blackboard.Write<xVec3>(PLAYERAI_VAR_FACING, facing);
  // Written last, so a reader that sees the new number finds its destination and facing already
  // there.
  blackboard.Write<int>(PLAYERAI_VAR_COMMAND, ePlayerAICommand_MoveTo);
}

bool zPlayerAI::CanFollow(float distance) {
  if (!follow) return false;
  zPlayerContainer* c = globals.players;
  float best = 1e38f;
  bool found = false;
  for (int i = 0; c && i < c->numPlayers; ++i) {
    zNetPlayer* p = (*c)[i];
    if (!p || p->IsAI()) continue;
    const float d2 = CalcDistanceSquareFromPos(p->GetPosition(), false);
    found = true;
    if (d2 < best) best = d2;
  }
  // Both sides are squared, and equality counts as near. With humans 3 and 6 away and distance 4,
  // best is 9, not above 16, so the result is false.
  return found && best > distance * distance;
}

void zPlayerAI::SceneReset() { follow = true; }
