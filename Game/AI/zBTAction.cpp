#include "Game/AI/zBTAction.h"

#include "Core/x/xString.h"
#include "Game/AI/zBTFactory.h"

zBTActionAlwaysComplete zBTAction::gActionAlwaysComplete;
zBTActionAlwaysFail zBTAction::gActionAlwaysFail;
zBTConditionTrue gConditionTrue;
zBTConditionFalse gConditionFalse;

u32 zBTTypeID_ActionAlwaysComplete() {
  static const u32 id = xStrHash("Action_AlwaysComplete");
  return id;
}
u32 zBTTypeID_ActionAlwaysFail() {
  static const u32 id = xStrHash("Action_AlwaysFail");
  return id;
}
u32 zBTTypeID_ConditionAlwaysTrue() {
  static const u32 id = xStrHash("Condition_AlwaysTrue");
  return id;
}
u32 zBTTypeID_ConditionAlwaysFalse() {
  static const u32 id = xStrHash("Condition_AlwaysFalse");
  return id;
}

u32 zBTActionAlwaysComplete::GetTypeID() const { return zBTTypeID_ActionAlwaysComplete(); }
u32 zBTActionAlwaysFail::GetTypeID() const { return zBTTypeID_ActionAlwaysFail(); }
u32 zBTConditionTrue::GetTypeID() const { return zBTTypeID_ConditionAlwaysTrue(); }
u32 zBTConditionFalse::GetTypeID() const { return zBTTypeID_ConditionAlwaysFalse(); }

namespace {

bool IsShared(const zBTAction* a) {
  return a == &zBTAction::gActionAlwaysComplete || a == &zBTAction::gActionAlwaysFail;
}
bool IsShared(const zBTCondition* c) { return c == &gConditionTrue || c == &gConditionFalse; }

}  // namespace

// --- Actions ------------------------------------------------------------------------------

// The catalogue's action classes join this look-up as they are built; until
// then every other type id gives the always-fail action.
zBTAction* zBTActionBuilder::Build(int typeId, Vuva::ActionBase* asset) {
  (void)asset;
  const u32 id = static_cast<u32>(typeId);
  if (id == zBTTypeID_ActionAlwaysComplete()) return &zBTAction::gActionAlwaysComplete;
  return &zBTAction::gActionAlwaysFail;
}

zBTAction* zBTActionBuilder::Ready(zBTAction* action, Vuva::ActionBase* asset) {
  if (!action) return &zBTAction::gActionAlwaysFail;
  action->btClient = client;
  action->actionAsset = asset;
  action->Setup(asset);
  return action;
}

// The NPC actions' release hook runs here for family 3 once they exist.
void zBTActionBuilder::Destroy(zBTAction* action) {
  if (!action) return;
  action->Cleanup();
  if (IsShared(action)) return;
  zBTFactory::Destroy(action);
}

// --- Conditions ---------------------------------------------------------------------------

// The catalogue's condition classes join this look-up as they are built.
zBTCondition* zBTConditionBuilder::Build(int typeId, Vuva::ConditionBase* asset) {
  const u32 id = static_cast<u32>(typeId);
  return Ready(id == zBTTypeID_ConditionAlwaysTrue() ? static_cast<zBTCondition*>(&gConditionTrue) : &gConditionFalse,
               asset);
}

zBTCondition* zBTConditionBuilder::Ready(zBTCondition* condition, Vuva::ConditionBase* asset) {
  if (!condition) condition = &gConditionFalse;
  condition->btClient = client;
  condition->conditionAsset = asset;
  return condition;
}

void zBTConditionBuilder::Destroy(zBTCondition* condition) {
  if (!condition || IsShared(condition)) return;
  condition->Release();
  zBTFactory::Destroy(condition);
}
