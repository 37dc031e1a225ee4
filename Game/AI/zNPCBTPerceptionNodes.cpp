/*
 * Tests and changes the main target that an NPC's perception holds, and turns changes of
 * perception into events. The wall-net conditions get their target from one helper that also turns
 * away NPCs that are not generic, then test the centre of the target's sphere bound. The actions
 * act directly on the perception component, so a forced target is seen by the conditions evaluated
 * after it. Two nodes compare against a remembered state: Setup or Begin has to take the snapshot
 * before Evaluate or Update can tell a change.
 */
#include "Game/AI/zNPCBTPerceptionNodes.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTConditionRecords.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zWallNet.h"
#include "Game/Player/zNetPlayer.h"

ZBT_DEFINE_TYPE_ID(zNPCBTCheckPerceptionTargetChangedCondition, "Condition_NPC_CheckPerceptionTargetChanged")
ZBT_DEFINE_TYPE_ID(zNPCBTMonitorPerceptionAction, "Action_NPC_MonitorPerception")

zNPCPerception* zNPCBTPerceptionOf(const zNPCBase* npc) { return npc ? npc->GetPerception() : nullptr; }

namespace {

// The target kinds whose sphere bound the wall-net tests place.
bool PlacedKind(const xEnt* t) {
  // A kind outside this list makes the wall-net tests answer false, so a new target kind has to be
  // added here before they can accept it.
  switch (t->baseType) {
    case 72:   // NPC_Entity
    case 111:  // Player
    case 112:  // Platform
    case 119:  // Simple Object
      return true;
    default:
      return false;
  }
}

xVec3 SphereCenterOf(const xEnt* t) {
  xVec3 c{0, 0, 0};
  const_cast<xEnt*>(t)->GetSphereBoundCenter(&c);
  return c;
}

const xEnt* GenericMainTarget(const zNPCBase* npc) {
  // The cast of a null pointer is null too, so a non-null result from this helper also proves that
  // npc is not null, which the callers rely on.
  if (!dynamic_cast<const zNPCGeneric*>(npc)) return nullptr;
  const zNPCPerception* p = zNPCBTPerceptionOf(npc);
  return p ? p->GetMainTarget() : nullptr;
}

}  // namespace

bool zNPCBTCheckPerceptionTargetCondition::Evaluate() {
  const xEnt* t = GenericMainTarget(npcBase);
  if (!t) return false;
  const auto* record = reinterpret_cast<const Vuva::Condition_NPC_CheckPerceptionTarget*>(asset);
  // A missing record counts as a check that is switched off.
  if (!record || record->WallNetCheck == 0u) return true;
  // The kind is tested before the NPC's own net, so a target of another kind fails even for an NPC
  // without a wall net.
  if (!PlacedKind(t)) return false;
  if (!npcBase->GetWallNet()) return true;
  return zIWallNet::FindWallNet(SphereCenterOf(t), eWallNetUserType_NPC, npcBase, nullptr, true) != nullptr;
}

bool zNPCBTCheckPerceptionTargetInWallnetCondition::Evaluate() {
  const xEnt* t = GenericMainTarget(npcBase);
  const zNPCSteering* steering = npcBase ? npcBase->GetSteering() : nullptr;
  const zWallNet* net = steering ? steering->wallNet : nullptr;
  if (!t || !net || !PlacedKind(t)) return false;
  return net->IsInsideWallNetXZ(SphereCenterOf(t));
}

void zNPCBTIsInWallnetCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = reinterpret_cast<const Vuva::Condition_NPC_IsInWallnet*>(record);
  // A missing record gives 0, the perception target.
  check = static_cast<CheckType>(r ? static_cast<u32>(r->CheckType) : 0u);
}

bool zNPCBTIsInWallnetCondition::Evaluate() {
  if (!dynamic_cast<const zNPCGeneric*>(npcBase)) return false;
  const zNPCSteering* steering = npcBase->GetSteering();
  const zWallNet* net = steering ? steering->wallNet : nullptr;
  if (!net) return false;
  // A check value other than 0 or 1 leaves no subject, and the condition is then false.
  const xEnt* subject = check == PerceptionTarget ? GenericMainTarget(npcBase) : check == Self ? npcBase : nullptr;
  return subject && PlacedKind(subject) && net->IsInsideWallNet(SphereCenterOf(subject));
}

void zNPCBTCheckPerceptionTargetChangedCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  // The pointer is kept for comparison and is not dereferenced here. With no target at set-up it
  // is null, so gaining a first target counts as a change.
  originalTarget = p ? p->GetMainTarget() : nullptr;
}

bool zNPCBTCheckPerceptionTargetChangedCondition::Evaluate() {
  const zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  return p && p->GetMainTarget() != originalTarget;
}

eTaskState zNPCBTLockMainTarget::Update(float) {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return eTaskState_Fail;
  // The target stays the same; handing it back is what forces it.
  p->SetMainTarget(p->GetMainTarget());
  return eTaskState_Complete;
}

eTaskState zNPCBTUnlockMainTarget::Update(float) {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return eTaskState_Fail;
  p->SetMainTarget(nullptr);
  return eTaskState_Complete;
}

eTaskState zNPCBTResetThreat::Update(float) {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return eTaskState_Fail;
  p->ResetThreat();
  return eTaskState_Complete;
}

eTaskState zNPCBTSetMainTarget::Update(float) {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return eTaskState_Fail;
  const auto* record = reinterpret_cast<const Vuva::Action_NPC_SetMainTarget*>(actionAsset);
  const u32 key = record ? static_cast<u32>(record->TargetVariable) : 0u;
  // Unlocking is settled before the client is looked at, so it works without a blackboard.
  if (key == 0) {
    p->SetMainTarget(nullptr);
    return eTaskState_Complete;
  }
  if (!btClient) return eTaskState_Fail;
  const zBlackboard& bb = btClient->blackboard;
  switch (bb.GetVariableType(key)) {
    case eVarType_UID: {
      Vuva::uid id{};
      if (!bb.Read<Vuva::uid>(key, id)) return eTaskState_Fail;
      // An id that finds no entity becomes null here, which ends forcing just as key 0 does, and
      // the step still completes.
      p->SetMainTarget(dynamic_cast<const xEnt*>(zSceneFindObject(static_cast<u64>(id))));
      return eTaskState_Complete;
    }
    case eVarType_zPlayerPtr: {
      zNetPlayer* player = nullptr;
      // A variable holding no player fails.
      if (!bb.Read<zNetPlayer*>(key, player) || !player) return eTaskState_Fail;
      p->SetMainTarget(dynamic_cast<const xEnt*>(zSceneFindObject(player->id)));
      return eTaskState_Complete;
    }
    default:
      return eTaskState_Complete;
  }
}

// Two entries for each kind, gained then lost, in the order of eNPCPerceptionType. The hash covers
// the exact spelling, so editing a string changes the event that is sent.
const u32 zNPCBTMonitorPerceptionAction::eventMap[2 * Vuva::END_eNPCPerception_ENUM] = {
    xStrHash("NPCPercievedReachable"),  xStrHash("NPCLostPerceptionReachable"),
    xStrHash("NPCPercievedChargeable"), xStrHash("NPCLostPerceptionChargeable"),
    xStrHash("NPCPercievedAttackable"), xStrHash("NPCLostPerceptionAttackable"),
    xStrHash("NPCPercievedVisible"),    xStrHash("NPCLostPerceptionVisible"),
    xStrHash("NPCPercievedShootable"),  xStrHash("NPCLostPerceptionShootable"),
    xStrHash("NPCPercievedEngagable"),  xStrHash("NPCLostPerceptionEngagable"),
};

// Takes the starting state, so that kinds already perceived when the action starts send no event.
void zNPCBTMonitorPerceptionAction::Begin() {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return;
  for (u32 k = 0; k < Vuva::END_eNPCPerception_ENUM; ++k)
    perceptionStates[k] = p->AreTargetsPerceived(static_cast<Vuva::eNPCPerceptionType>(k), false);
}

eTaskState zNPCBTMonitorPerceptionAction::Update(float) {
  zNPCPerception* p = zNPCBTPerceptionOf(npcBase);
  if (!p) return eTaskState_Fail;
  for (u32 k = 0; k < Vuva::END_eNPCPerception_ENUM; ++k) {
    const bool now = p->AreTargetsPerceived(static_cast<Vuva::eNPCPerceptionType>(k), false);
    if (now == perceptionStates[k]) continue;
    // For k = 3 a gain picks entry 6 (visible) and a loss entry 7.
    zEntEvent(npcBase, eventMap[2 * k + (now ? 0 : 1)]);
    // Without this the same change would be sent again on the next update.
    perceptionStates[k] = now;
  }
  return eTaskState_Running;
}
