/*
 * Each builder lets its base class make the leaf, then reads the leaf's family number to decide
 * whether to give it the NPC or player the builder holds. Binding comes after the base build, so a
 * leaf's constructor cannot use its owner yet.
 */
#include "Game/AI/zBTFamilies.h"

zBTAction* zNPCBTActionBuilder::Build(int typeId, Vuva::ActionBase* asset) {
  zBTAction* action = zBTActionBuilder::Build(typeId, asset);
  switch (action->GetFamily()) {
    case zNPCBTAction::kFamily:
      // The matching family number is what makes this downcast valid; no runtime type check backs
      // it up.
      static_cast<zNPCBTAction*>(action)->npcBase = npcBase;
      return action;
    case 0:
      return action;
    default:
      // Not for an NPC: the action goes back at once, and the leaf fails.
      Destroy(action);
      return &zBTAction::gActionAlwaysFail;
  }
}

zBTCondition* zNPCBTConditionBuilder::Build(int typeId, Vuva::ConditionBase* asset) {
  zBTCondition* condition = zBTConditionBuilder::Build(typeId, asset);
  if (condition->GetFamily() == zNPCBTCondition::kFamily) static_cast<zNPCBTCondition*>(condition)->npcBase = npcBase;
  return condition;
}

zBTAction* zPlayerAIBTActionBuilder::Build(int typeId, Vuva::ActionBase* asset) {
  zBTAction* action = zBTActionBuilder::Build(typeId, asset);
  // Actions of other families pass through unbound.
  if (action->GetFamily() == zPlayerAIAction::kFamily) static_cast<zPlayerAIAction*>(action)->SetPlayer(player);
  return action;
}

zBTCondition* zPlayerAIBTConditionBuilder::Build(int typeId, Vuva::ConditionBase* asset) {
  zBTCondition* condition = zBTConditionBuilder::Build(typeId, asset);
  if (condition->GetFamily() == zPlayerAIBTCondition::kFamily) {
    static_cast<zPlayerAIBTCondition*>(condition)->player = player;
  }
  return condition;
}
