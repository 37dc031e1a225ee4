/*
 * Drives an AI player from behaviour-tree nodes that share blackboards: some tests and the rotate
 * action read the tree client's, while commands and the destination live in the player's own. One
 * action writes a human's position there as the destination; the move-to action observes that
 * variable, has a path searched and turns each path point into stick and jump-button input. The
 * rotate action turns the entity directly instead of through the input. Binding a player comes
 * before Begin, and for the rotate action after Setup, because it reads the record while binding.
 */
#include "Game/Player/zPlayerAINodes.h"

#include "Core/x/xEnt.h"
#include "Core/x/xString.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"

#include <cmath>

namespace Vuva {

namespace {
constinit const Schema::Field kWritePlayerPosFields[] = {
    SCHEMA_VALUE(Action_PlayerAI_Write_PlayerPos, Player),
    SCHEMA_VALUE(Action_PlayerAI_Write_PlayerPos, TargetType),
    SCHEMA_VALUE(Action_PlayerAI_Write_PlayerPos, UpdatePeriod),
};
constinit const Schema::Field kRotateToFaceFields[] = {
    SCHEMA_VALUE(Action_PlayerAI_RotateToFace, VariableName),
    SCHEMA_VALUE(Action_PlayerAI_RotateToFace, VecAsPos),
    SCHEMA_VALUE(Action_PlayerAI_RotateToFace, TargetType),
    SCHEMA_VALUE(Action_PlayerAI_RotateToFace, StopIfFacing),
};
}  // namespace

constinit const Schema::Record kAction_PlayerAI_Write_PlayerPosRecord = SCHEMA_RECORD(
    Action_PlayerAI_Write_PlayerPos, "Action_PlayerAI_Write_PlayerPos", kWritePlayerPosFields, 4);
constinit const Schema::Record kAction_PlayerAI_RotateToFaceRecord =
    SCHEMA_RECORD(Action_PlayerAI_RotateToFace, "Action_PlayerAI_RotateToFace", kRotateToFaceFields, 4);
SCHEMA_REGISTER(kAction_PlayerAI_Write_PlayerPosRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAction_PlayerAI_RotateToFaceRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace {

s32 FirstWord(const void* asset) { return asset ? static_cast<const BE<s32>*>(asset)->Get() : 0; }
// No record reads as 0, and the distance test compares strictly, so a condition without a record
// does not hold at any distance.
float FirstFloat(const void* asset) { return asset ? static_cast<const BE<float>*>(asset)->Get() : 0.0f; }

// Squared, so callers compare it with squared limits and no root is taken. Points (3, 9, 4) and
// (0, 0, 0) give 25: the height of 9 does not count.
float DistXZ2(const xVec3& a, const xVec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
float Dist2(const xVec3& a, const xVec3& b) {
  const xVec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// v normalised; a zero vector stays zero.
xVec3 Unit(xVec3 v) {
  v.NormalizeSafe();
  return v;
}

// The blackboard is a member of the player, so the result is null only for a null player; code
// that has already checked the player may dereference it directly.
zBlackboard* AIBlackboardOf(zNetCommonPlayer* player) { return player ? &player->playerAI.blackboard : nullptr; }

// The nearest player of the container not driven by AI, by squared 3-D
// distance from pos (a later one only when strictly nearer); null for none.
zNetPlayer* NearestHuman(const xVec3& pos) {
  zPlayerContainer* c = globals.players;
  zNetPlayer* best = nullptr;
  float bestD2 = 1e38f;
  for (int i = 0; c && i < c->numPlayers; ++i) {
    zNetPlayer* p = (*c)[i];
    if (!p || p->IsAI()) continue;
    const float d2 = Dist2(p->GetPosition(), pos);
    // The first human is taken whatever its distance, so a null result means there was no human,
    // not that all were too far away.
    if (!best || d2 < bestD2) {
      best = p;
      bestD2 = d2;
    }
  }
  return best;
}

}  // namespace

// The name strings here appear again in the registrations below. The builders find a row by the
// hash of its name, so the two lists have to change together.
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionStartFollow, "Condition_PlayerAI_StartFollow")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionStopFollow, "Condition_PlayerAI_StopFollow")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionCheckCommand, "Condition_PlayerAI_CurrentCommandIs")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionDistXZToDestLessThan, "Condition_PlayerAI_DistXZToDestLessThan")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionControlOn, "Condition_PlayerAI_ControlOn")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionShouldDoAutoMove, "Condition_PlayerAI_ShouldDoAutoMove")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionIsInCombat, "Condition_PlayerAI_IsInCombat")
ZBT_DEFINE_TYPE_ID(zPlayerAIBTConditionCombatWhichNPC, "Condition_PlayerAI_CombatWhichNPC")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionIdle, "Action_Idle")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionJump, "Action_Jump")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionJumpTo, "Action_JumpTo")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionMoveTo, "Action_MoveTo")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionCancelAICommand, "Action_PlayerAI_CancelAICommand")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionRotateToFace, "Action_PlayerAI_RotateToFace")
ZBT_DEFINE_TYPE_ID(zPlayerAIActionWritePlayerPos, "Action_PlayerAI_Write_PlayerPos")

ZBT_ACTION_TYPE("Action_Idle", zBTCreateAction<zPlayerAIActionIdle>);
ZBT_ACTION_TYPE("Action_Jump", zBTCreateAction<zPlayerAIActionJump>);
ZBT_ACTION_TYPE("Action_JumpTo", zBTCreateAction<zPlayerAIActionJumpTo>);
ZBT_ACTION_TYPE("Action_MoveTo", zBTCreateAction<zPlayerAIActionMoveTo>);
ZBT_ACTION_TYPE("Action_PlayerAI_CancelAICommand", zBTCreateAction<zPlayerAIActionCancelAICommand>);
ZBT_ACTION_TYPE("Action_PlayerAI_RotateToFace", zBTCreateAction<zPlayerAIActionRotateToFace>);
ZBT_ACTION_TYPE("Action_PlayerAI_Write_PlayerPos", zBTCreateAction<zPlayerAIActionWritePlayerPos>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_ControlOn", zBTCreateCondition<zPlayerAIBTConditionControlOn>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_DistXZToDestLessThan",
                   zBTCreateCondition<zPlayerAIBTConditionDistXZToDestLessThan>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_CurrentCommandIs", zBTCreateCondition<zPlayerAIBTConditionCheckCommand>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_StartFollow", zBTCreateCondition<zPlayerAIBTConditionStartFollow>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_StopFollow", zBTCreateCondition<zPlayerAIBTConditionStopFollow>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_CombatWhichNPC", zBTCreateCondition<zPlayerAIBTConditionCombatWhichNPC>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_IsInCombat", zBTCreateCondition<zPlayerAIBTConditionIsInCombat>);
ZBT_CONDITION_TYPE("Condition_PlayerAI_ShouldDoAutoMove", zBTCreateCondition<zPlayerAIBTConditionShouldDoAutoMove>);

// --- Conditions ------------------------------------------------------------------------------------

namespace {

// The client's float variable, 0 when absent.
float ClientFloat(const zBTClient* client, u32 key) {
  float v = 0.0f;
  if (client) client->blackboard.Read<float>(key, v);
  return v;
}

// Without a player this is false, which makes the start test false and the stop test true.
bool CanFollow(zNetCommonPlayer* player, float distance) { return player && player->playerAI.CanFollow(distance); }

}  // namespace

bool zPlayerAIBTConditionStartFollow::Evaluate() {
  return CanFollow(player, ClientFloat(btClient, PLAYERAI_VAR_START_FOLLOW_DIST));
}

// Start and stop use separate distances, which leaves a band where neither holds. With a start
// distance of 5 and a stop distance of 2, a nearest human 3 away neither starts a follow nor ends
// one.
bool zPlayerAIBTConditionStopFollow::Evaluate() {
  return !CanFollow(player, ClientFloat(btClient, PLAYERAI_VAR_STOP_FOLLOW_DIST));
}

void zPlayerAIBTConditionCheckCommand::Setup(const Vuva::ConditionBase* asset) { command = FirstWord(asset); }

bool zPlayerAIBTConditionCheckCommand::Evaluate() {
  // Stays 0 without a player or a command variable, so a record word of 0 tests for "no command".
  int current = 0;
  if (zBlackboard* bb = AIBlackboardOf(player)) bb->Read<int>(PLAYERAI_VAR_COMMAND, current);
  return current == command;
}

bool zPlayerAIBTConditionDistXZToDestLessThan::Evaluate() {
  zBlackboard* bb = AIBlackboardOf(player);
  if (!bb) return false;
  // A destination that was never written leaves this at the origin, and the distance is then
  // measured to (0, 0, 0).
  xVec3 dest{0, 0, 0};
  bb->Read<xVec3>(PLAYERAI_VAR_CURR_DEST, dest);
  const float limit = FirstFloat(conditionAsset);
  return DistXZ2(player->GetPosition(), dest) < limit * limit;
}

bool zPlayerAIBTConditionControlOn::Evaluate() { return player && player->controlOff == 0; }

bool zPlayerAIBTConditionIsInCombat::Evaluate() { return false; }

bool zPlayerAIBTConditionCombatWhichNPC::Evaluate() { return false; }

void zPlayerAIBTConditionShouldDoAutoMove::Setup(const Vuva::ConditionBase* asset) { move = FirstWord(asset); }

// --- Simple actions --------------------------------------------------------------------------------

zPlayerInputAI* zPlayerAIActionBase::GetAIPad() const {
  // The cast gives null for a player whose input is of another kind; Output then sets nothing.
  return thePlayer ? dynamic_cast<zPlayerInputAI*>(thePlayer->GetPlayerInput()) : nullptr;
}

eTaskState zPlayerAIActionCancelAICommand::Update(float) {
  if (thePlayer) thePlayer->playerAI.CancelActiveCommand();
  return eTaskState_Complete;
}

eTaskState zPlayerAIActionWritePlayerPos::Update(float dt) {
  // Begin sets the timer below 0, so the first Update writes at once. With a period of 1 and
  // frames of 0.25, the four updates after a write only count down (0.75, 0.5, 0.25, 0) and the
  // fifth writes again. A period of 0 writes on every update.
  if (timer > 0.0f) {
    timer -= dt;
    return eTaskState_Running;
  }
  if (!thePlayer) return eTaskState_Fail;
  zNetPlayer* target = NearestHuman(thePlayer->GetPosition());
  if (!target) return eTaskState_Fail;
  const auto* common = dynamic_cast<const zNetCommonPlayer*>(target);
  // For a human in mid-jump this is the ground left behind, not a point in the air. Only a
  // zNetCommonPlayer records it; other players give their current position.
  const xVec3 dest = common ? common->lastSupportedPos : target->GetPosition();
  // The write also notifies a move-to action that observes this variable on the same player.
  AIBlackboardOf(thePlayer)->Write<xVec3>(PLAYERAI_VAR_CURR_DEST, dest);
  const float period = zBTRecord<Vuva::Action_PlayerAI_Write_PlayerPos>(actionAsset).UpdatePeriod;
  if (period < 0.0f) return eTaskState_Complete;
  timer = period;
  return eTaskState_Running;
}

// --- Rotate to face --------------------------------------------------------------------------------

void zPlayerAIActionRotateToFace::Setup(const Vuva::ActionBase* asset) {
  // The record struct does not derive from ActionBase, so the cast has to go through void. Only
  // the pointer is kept and SetPlayer reads through it later, so the record must outlive the
  // action.
  myAsset = static_cast<const Vuva::Action_PlayerAI_RotateToFace*>(static_cast<const void*>(asset));
  valid = false;
  stopWhenFacing = zBTRecord<Vuva::Action_PlayerAI_RotateToFace>(myAsset).StopIfFacing != 0;
}

void zPlayerAIActionRotateToFace::SetPlayer(zNetCommonPlayer* player) {
  zPlayerAIActionBase::SetPlayer(player);
  // Each early return below leaves this false, and Update then fails. The facing is computed only
  // here: a target that moves afterwards is not tracked until the player is bound again.
  valid = false;
  if (!player) return;
  const Vuva::Action_PlayerAI_RotateToFace& r = zBTRecord<Vuva::Action_PlayerAI_RotateToFace>(myAsset);
  const xVec3 at = player->GetPosition();
  switch (r.TargetType) {
    case Vuva::eRotateToFaceTarget_HumanPlayer: {
      zNetCommonPlayer* other = GetTheOtherActivePlayer(player);
      if (!other) return;
      xVec3 d = other->GetPosition() - at;
      // Drops the height difference so that the facing stays level.
      d.y = 0.0f;
      desiredFacing = Unit(d);
      valid = true;
      return;
    }
    case Vuva::eRotateToFaceTarget_ClosestNPC: {
      zScene* scene = globals.sceneCur;
      const zNPCEntity* best = nullptr;
      float bestD2 = 1e38f;
      if (scene) {
        scene->ForEachObject([&](xBase* o) {
          const auto* npc = dynamic_cast<const zNPCEntity*>(o);
          if (!npc) return;
          const float d2 = Dist2(npc->GetPosition(), at);
          // Strictly nearer, so the first of equals stays: squared distances 16, 9, 9 select the
          // second NPC.
          if (d2 < bestD2) {
            best = npc;
            bestD2 = d2;
          }
        });
      }
      if (!best) return;
      desiredFacing = Unit(best->GetPosition() - at);
      valid = true;
      return;
    }
    case Vuva::eRotateToFaceTarget_Variable: {
      // The variable is looked up in the tree client's blackboard, not in the player's AI
      // blackboard that holds the destination.
      if (!btClient) return;
      const zBlackboard& bb = btClient->blackboard;
      const u32 key = r.VariableName;
      // The stored type decides how the key is read: a player pointer gives the direction to that
      // player, a vector gives a point or a direction. Other types leave the facing invalid.
      switch (bb.GetVariableType(key)) {
        case eVarType_zPlayerPtr: {
          zNetPlayer* p = nullptr;
          if (!bb.Read<zNetPlayer*>(key, p) || !p) return;
          desiredFacing = Unit(p->GetPosition() - at);
          valid = true;
          return;
        }
        case eVarType_xVec3: {
          xVec3 v{0, 0, 0};
          bb.Read<xVec3>(key, v);
          // With the player at (1, 0, 1) and v at (4, 0, 5), a position gives (3, 0, 4),
          // normalised to (0.6, 0, 0.8); a direction is (4, 0, 5) itself, normalised.
          desiredFacing = Unit(r.VecAsPos ? v - at : v);
          valid = true;
          return;
        }
        default:
          return;
      }
    }
    default:
      return;
  }
}

eTaskState zPlayerAIActionRotateToFace::Update(float dt) {
  if (!valid || !thePlayer) return eTaskState_Fail;
  // For unit vectors a dot product of 0.95 is an angle of about 18 degrees. Without stopWhenFacing
  // the action goes on turning until its parent ends it.
  if (stopWhenFacing && thePlayer->GetMat()->at.dot(desiredFacing) >= kFacingDot) return eTaskState_Complete;
  xEntTurnToFace(thePlayer, &desiredFacing, kTurnRate, dt);
  return eTaskState_Running;
}

// --- Move to ---------------------------------------------------------------------------------------

void zPlayerAIActionMoveTo::SetPlayer(zNetCommonPlayer* player) {
  zPlayerAIActionBase::SetPlayer(player);
  if (!player) return;
  // The blackboard is given the address of this member, so the observer has to be unregistered
  // before the action goes away; observing_ remembers whether that is still due.
  observer = Util::DelegateFastP0<void>::Bind<zPlayerAIActionMoveTo, &zPlayerAIActionMoveTo::GetGoal>(this);
  observing_ = player->playerAI.blackboard.RegisterVariableObserver(PLAYERAI_VAR_CURR_DEST, &observer);
  // Created once and kept across End and later bindings, until Cleanup releases it.
  if (!pathFinder) pathFinder = zServices::PathFinders().Create(player);
}

void zPlayerAIActionMoveTo::Begin() {
  // The hold-off has to be cleared before GetGoal below, which would otherwise ignore the
  // destination while an earlier search's hold-off was running.
  updateGoalTimer = retryPathingTimer = stuckTimer = 0.0f;
  actionCodeChanged = doingStuckJump = false;
  stuckPos = {0, 0, 0};
  GetGoal();
}

void zPlayerAIActionMoveTo::StartSearch() {
  if (pathFinder) pathFinder->FindPath(&thePlayer->curWallNetPosition, &goal, 0.0f, eWallNetUserType_Player);
  // Holds off new goals for half a second, so that a destination rewritten every frame does not
  // restart the search each time.
  updateGoalTimer = kGoalHoldOff;
}

void zPlayerAIActionMoveTo::GetGoal() {
  // Runs on Begin and on each notified write. A write that comes during the hold-off or in the
  // middle of a jump or swing is not queued; the next one is judged afresh.
  if (!thePlayer || updateGoalTimer > 0.0f || actionCode != eNavLinkActionCode_None) return;
  xVec3 dest{0, 0, 0};
  thePlayer->playerAI.blackboard.Read<xVec3>(PLAYERAI_VAR_CURR_DEST, dest);
  // From a goal at the origin, (0.6, 5, 0.7) gives 0.85 and is ignored, while (0.8, 0, 0.8) gives
  // 1.28 and starts a search.
  if (DistXZ2(dest, goal) <= kNewGoalDist2) return;
  goal = dest;
  StartSearch();
}

void zPlayerAIActionMoveTo::HeadForGoal() {
  currGoal = goal;
  actionCode = eNavLinkActionCode_None;
}

bool zPlayerAIActionMoveTo::EvaluatePath(float dt) {
  // Cleared on every call, so it is true only in the frame in which the path's action code
  // changes.
  actionCodeChanged = false;
  if (!pathFinder) return false;
  xVec3 next{0, 0, 0};
  eNavLinkActionCode code = eNavLinkActionCode_None;
  const xVec3 at = thePlayer->GetPosition();
  switch (pathFinder->EvaluatePath(&at, &next, 0.0f, &code)) {
    case ePathEvalResult_PathEnd:
      HeadForGoal();
      return true;
    case ePathEvalResult_NoPath_OutsideOfWallNet:
      // Counts towards the new search in Update even when the player can meanwhile head straight
      // for the goal.
      retryPathingTimer += dt;
      if (!pathFinder->HasGoalWallNet()) return false;
      HeadForGoal();
      return true;
    case ePathEvalResult_NoPath_NoConnection:
    case ePathEvalResult_NoPath_InvalidSetup:
      retryPathingTimer += dt;
      return false;
    case ePathEvalResult_Ok: {
      xVec3 stepAt{0, 0, 0};
      eNavLinkActionCode stepCode = eNavLinkActionCode_None;
      // When the next group step is a jump less than 5 away, the path finder is moved on to it
      // early. This frame still steers by the point and code read before that.
      if (pathFinder->GetNextWNGStep(&stepAt, &stepCode) && stepCode == eNavLinkActionCode_Jump &&
          DistXZ2(stepAt, at) < kJumpLookAhead2)
        pathFinder->ForceWNGAdvanceToNextStep();
      // Has to be compared before the next line overwrites the old code.
      actionCodeChanged = code != actionCode;
      actionCode = code;
      currGoal = next;
      return true;
    }
    default:  // searching, paused
      return false;
  }
}

void zPlayerAIActionMoveTo::HandleStuck(float dt) {
  // EvaluatePath has just rewritten actionCode, so a stuck jump under way has to put Jump back.
  if (doingStuckJump) {
    actionCode = eNavLinkActionCode_Jump;
    return;
  }
  const xVec3 at = thePlayer->GetPosition();
  bool stuck = false;
  // Standing still counts as stuck only while the player has control and follows a plain stretch
  // of path.
  if (thePlayer->controlOff != 0 || actionCode != eNavLinkActionCode_None) {
    stuckTimer = 0.0f;
  } else if (Dist2(stuckPos, at) < kStuckDist2) {
    // Staying within about 0.32 (the root of 0.1) of stuckPos counts as no progress. With frames
    // of 0.125, four reach 0.5 exactly, which is not yet enough; the fifth triggers the jump.
    stuckTimer += dt;
    if (stuckTimer > kStuckTime) {
      stuck = true;
      stuckTimer = 0.0f;
    }
  } else {
    stuckTimer = 0.0f;
    stuckPos = at;
  }
  if (!stuck) return;
  xVec3 ahead = currGoal - at;
  ahead.y = 0.0f;
  const float length = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
  // Guards the division below; with the path point at the player's own XZ there is no direction to
  // jump in.
  if (length <= 0.01f) return;
  // Stretches the way ahead to 3 units at the player's own height: an offset of (0.6, 0.8) in XZ
  // becomes (1.8, 2.4).
  currGoal = at + ahead * (kStuckJumpLength / length);
  actionCode = eNavLinkActionCode_Jump;
  doingStuckJump = true;
}

void zPlayerAIActionMoveTo::Output(Travel travel) {
  zPlayerInputAI* pad = GetAIPad();
  if (!pad) return;
  // An offset of (3, 5, 4) becomes (0.6, 0, 0.8) and the stick (-0.6, 0.8), as the stick's x runs
  // against the world's. An offset of zero centres the stick.
  xVec3 d = currGoal - thePlayer->GetPosition();
  d.y = 0.0f;
  d = Unit(d);
  // Obstacle avoidance finds no obstacle here: the direction passes as it is.
  xVec2 stick{-d.x, d.z};
  if (travel == Travel::Walk) {
    const float scale = kWalkScale * thePlayer->moveSpeedNormal[4];
    stick = {stick.x * scale, stick.y * scale};
  }
  pad->SetAnalog(0, stick);
  if (travel != Travel::Jump) return;
  // The button is set on every second jump frame. jumpPressed keeps its value between jumps, so a
  // changed code clears it and the new jump presses in its first frame.
  if (actionCodeChanged) jumpPressed = false;
  if (!jumpPressed) pad->SetButtons(kJumpButton, true);
  jumpPressed = !jumpPressed;
}

eTaskState zPlayerAIActionMoveTo::Update(float dt) {
  if (!thePlayer) return eTaskState_Fail;
  if (DistXZ2(thePlayer->GetPosition(), goal) <= kArriveDist2) return eTaskState_Complete;
  if (updateGoalTimer > 0.0f) updateGoalTimer -= dt;
  if (retryPathingTimer > kRetryAfter) {
    // Searches again for the same goal. GetGoal would refuse, since the destination has not moved
    // away from it.
    StartSearch();
    retryPathingTimer = 0.0f;
  }
  if (!EvaluatePath(dt)) return eTaskState_Running;
  // Runs after EvaluatePath, whose currGoal and code it may replace, and before the switch that
  // acts on them.
  HandleStuck(dt);
  switch (actionCode) {
    case eNavLinkActionCode_Jump:
      Output(Travel::Jump);
      break;
    case eNavLinkActionCode_Swing:
      Output(Travel::Run);
      break;
    default:
      Output(DistXZ2(thePlayer->GetPosition(), goal) < 1.0f ? Travel::Walk : Travel::Run);
      break;
  }
  return eTaskState_Running;
}

void zPlayerAIActionMoveTo::End() {
  if (pathFinder) pathFinder->CancelSearch();
  if (observing_ && thePlayer) thePlayer->playerAI.blackboard.UnregisterVariableObserver(PLAYERAI_VAR_CURR_DEST, &observer);
  observing_ = false;
}

void zPlayerAIActionMoveTo::Cleanup() {
  // Covers an action cleaned up without End; after End the flag is already false and nothing is
  // unregistered twice.
  if (observing_ && thePlayer) thePlayer->playerAI.blackboard.UnregisterVariableObserver(PLAYERAI_VAR_CURR_DEST, &observer);
  observing_ = false;
  if (pathFinder) {
    pathFinder->Cleanup();
    zServices::PathFinders().Release(pathFinder);
    pathFinder = nullptr;
  }
}

void zPlayerAIActionMoveTo::Reset() {
  // Makes the player's own position the goal: Update completes at once there, and GetGoal takes
  // only a destination more than 1 away.
  if (thePlayer) goal = currGoal = thePlayer->GetPosition();
  if (pathFinder) pathFinder->Reset();
  updateGoalTimer = 0.0f;
  actionCode = eNavLinkActionCode_None;
}
