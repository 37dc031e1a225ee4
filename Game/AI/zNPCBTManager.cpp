/*
 * Ties an NPC's life cycle, ticks and events to its behaviour-tree client, and implements helpers
 * for animation starts and lack of progress. The client pointer is taken in AllAttached and
 * dropped in Detached; the calls in between test it, so an NPC without a matching client runs no
 * tree. Events go to the tree first and become blackboard values when it does not consume them.
 * The stuck checks keep running state of their own and depend on being fed velocities and frame
 * times.
 */
#include "Game/AI/zNPCBTManager.h"

#include "Core/x/xBase.h"
#include "Core/x/xString.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/World/zDirection.h"

#include <cmath>

namespace {

const u32 kEventHit = xStrHash("Hit");
const u32 kEventSetFleePoint = xStrHash("NPC Set Flee Point");
// cos(85 degrees).
const float kCos85 = std::cos(1.4835298f);

}  // namespace

// --- Logic component ------------------------------------------------------------------------

void zNPCBTManager::AllAttached() {
  // A client of another type casts to null, which turns the later calls into no-ops.
  btClient = owner ? dynamic_cast<zNPCBTClientBase*>(owner->GetBTClient()) : nullptr;
  if (!btClient) return;
  const Vuva::NPCTemplate* t = owner->GetNPCTemplateAsset();
  // Without a template the client is set up with behaviour set 0. Setup has to come before Reset
  // and StartBehavior.
  btClient->SetupClient(t ? static_cast<u64>(t->BehaviorSet) : 0);
  btClient->Reset();
  btClient->StartBehavior();
}

void zNPCBTManager::Reset(const zNPCStatus*) {
  if (!btClient) return;
  btClient->Reset();
  btClient->StartBehavior();
}

void zNPCBTManager::Detached(zNPCStatus*) {
  // Exit needs the pointer, so it is cleared afterwards.
  if (btClient) btClient->Exit();
  btClient = nullptr;
}

void zNPCBTManager::Update(float dt) {
  if (btClient) btClient->Update(dt);
}

bool zNPCBTManager::IsUpdating() { return btClient && btClient->IsUpdating(); }

void zNPCBTManager::PostUpdate(float) {
  if (btClient) btClient->blackboard.Write<int>(NPC_VAR_HIT_EVENT_RECEIVED, 0);
}

zBTClient* zNPCBTManager::GetClient() { return btClient; }

bool zNPCBTManager::SystemEvent(xBase* from, xBase*, unsigned int event, Vuva::EventAny* params) {
  if (!btClient) return false;
  // A tree that consumes the event ends it here, so a consumed "Hit" never raises the flag below.
  if (btClient->HandleEvent(from, event, params)) return true;
  zBlackboard& bb = btClient->blackboard;
  if (event == kEventHit) {
    bb.Write<int>(NPC_VAR_HIT_EVENT_RECEIVED, 1);
    return true;
  }
  if (event == kEventSetFleePoint) {
    // The marker's id is the 64-bit value at offset 0. An unknown marker keeps the old flee
    // values, yet the event counts as handled.
    xBase* marker = params ? zSceneFindObject(params->U64(0)) : nullptr;
    if (marker) {
      xVec3 pos{0, 0, 0}, dir{0, 0, 0};
      float yaw = 0.0f;
      if (zDirectionGetPlace(marker, pos, yaw)) bb.Write<xVec3>(NPC_VAR_FLEE_POS, pos);
      if (zDirectionGetDirection(marker, dir)) bb.Write<xVec3>(NPC_VAR_FLEE_DIR, dir);
    }
    return true;
  }
  if (event == kEventMeleeContact) {
    if (from && from->baseType == kBaseTypePlayer)
      if (auto* player = dynamic_cast<zNetPlayer*>(from)) bb.Write<zNetPlayer*>(NPC_VAR_MELEE_PLAYER, player);
    return true;
  }
  return false;
}

// --- Animation starter ----------------------------------------------------------------------

void zNPCBTActionAnim::Init(const char* name, float blend, float start) {
  animationName = name;
  // Id 0 means no animation: Wanted refuses it even when forced.
  animStateID = name && *name ? xStrHash(name) : 0;
  blendTime = blend;
  animStartTime = start;
}

void zNPCBTActionAnim::Init(unsigned stateId, float blend, float start) {
  animStateID = stateId;
  animationName = "UNKNOWN";
  blendTime = blend;
  animStartTime = start;
}

void zNPCBTActionAnim::SetAnimation(eNPCMoveType type, const char* customName, const char* otherName) {
  static const char* const kStyleNames[] = {"MOSEY", "WALK", "JOG", "RUN", "SPRINT", "STALK", "CHARGE", "REPOSITION"};
  const char* name = otherName;
  // The enum value indexes the table directly, so the styles below eNPCMoveType_Custom must keep
  // the table's order and count. Values above Custom use otherName.
  if (type < eNPCMoveType_Custom)
    name = kStyleNames[type];
  else if (type == eNPCMoveType_Custom)
    name = customName;
  Init(name, 0.2f, 0.0f);
}

bool zNPCBTActionAnim::Wanted(zNPCEntity* npc, bool force) const {
  if (!npc || !enabled || animStateID == 0) return false;
  if (force) return true;
  // An animation that is already playing is left to run on instead of restarting.
  return npc->IsAnimationStopped(0) || npc->GetCurAnimID() != animStateID;
}

void zNPCBTActionAnim::StartOnNPC(zNPCEntity* npc, bool force) {
  if (Wanted(npc, force)) npc->SetAnimState(animStateID, blendTime, animStartTime, animationName);
}

void zNPCBTActionAnim::StartInstanceAnimOnNPC(zNPCEntity* npc, bool force) {
  if (Wanted(npc, force)) npc->SetInstanceAnimState(animStateID, blendTime);
}

// --- Stuck checks ---------------------------------------------------------------------------

void zNPCBTStuckCheck::Update(const xVec3& desiredVel, const xVec3& actualVel, float dt, zNPCBase*) {
  totalDesiredVel += desiredVel;
  totalActualVel += actualVel;
  framesAveraged += 1;
  durationOfAveragedFrames += dt;
  // Velocities are judged as averages over five calls, so one odd frame cannot flip the result.
  if (framesAveraged < 5) return;
  const float n = static_cast<float>(framesAveraged);
  const xVec3 D{totalDesiredVel.x / n, 0.0f, totalDesiredVel.z / n};
  const xVec3 A{totalActualVel.x / n, 0.0f, totalActualVel.z / n};
  const float d = D.length(), a = A.length();
  if (d > 0.0f) {
    // Moving means over a quarter of the wanted speed and within 85 degrees of the wanted
    // direction. Wanting 4 and getting 0.8 gives 0.2, so the timer grows by the time of the whole
    // batch.
    const bool moving = a / d > 0.25f && D.dot(A) > kCos85 * d * a;
    timer = moving ? 0.0f : timer + durationOfAveragedFrames;
  } else {
    // An NPC that wants to stand still is not stuck.
    timer = 0.0f;
  }
  totalDesiredVel = totalActualVel = xVec3{0, 0, 0};
  framesAveraged = 0;
  durationOfAveragedFrames = 0.0f;
}

void zNPCBTStuckRangeMultiplier::Update(const xVec3& velocity, float dt) {
  if (velocity.length2() < stuckVel2) {
    // Grows steadily while the NPC is slow, up to the maximum, and drops back to 1 at once when it
    // moves.
    curMultiplier += multiplierRate * dt;
    if (curMultiplier > maxMultiplier) curMultiplier = maxMultiplier;
  } else {
    curMultiplier = 1.0f;
  }
}
