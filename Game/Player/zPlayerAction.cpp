/*
 * Ties a player's actions to its animation table. Each state made by an action carries that action
 * as callback data, so a transition that fires can find the action of its destination state and
 * make it current through the manager. The manager holds the actions in an array indexed by action
 * id, steps them all in BeginUpdate and hands the remaining frame calls to the current one, whose
 * base versions fall back on the player's defaults. Init has to come before Add, and ids stay
 * disabled until Reset enables them.
 */
#include "Game/Player/zPlayerAction.h"

#include "Core/x/xMemMgr.h"
#include "Game/Player/zNetPlayer.h"
#include "Platform/OS/OS.h"

// --- Actions ---------------------------------------------------------------------------------

void zPlayerAction::AddStandardTransitionsFrom(xAnimTable* table, const char* source) {
  AddTransitionsFrom(table, source, nullptr, nullptr, 1000, 0.15f, 0, 0, DefaultAction);
}

void zPlayerAction::AddDefaultTransitionsFrom(xAnimTable* table, const char* source) {
  // Differs from the standard transitions only in the kAnimTranDefault flag.
  AddTransitionsFrom(table, source, nullptr, nullptr, 1000, 0.15f, kAnimTranDefault, 0, DefaultAction);
}

// An action that was never added has no manager and counts as disabled.
bool zPlayerAction::IsEnabled() { return manager && manager->IsEnabled(GetActionID()); }

// These defaults use player without a check; the manager's Add sets it, so an action has to be
// added before it is run.
void zPlayerAction::Move(xScene* scene, float dt, xEntFrame* frame) { player->DefaultMove(scene, dt, frame); }
void zPlayerAction::BeginUpdate(float dt) { player->DefaultBeginUpdate(dt); }
void zPlayerAction::Update(float dt) { player->DefaultUpdate(dt); }
void zPlayerAction::UpdateFall(float dt) { player->DefaultUpdateFall(dt); }
void zPlayerAction::EndUpdate(float dt) { player->DefaultEndUpdate(dt); }

xAnimState* zPlayerAction::NewState(xAnimTable* table, const char* name, u32 flags, u32 userFlags, float speed,
                                    float* boneBlend, float fadeRecip, u16* fadeOffset,
                                    xAnimStateEnterCallback beforeEnter, xAnimStateEnterCallback beforeEnd,
                                    xAnimStateCallback stateCallback, xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                                    xAnimStateCallback finishingCallback, u32 userData) {
  // Passing this as the callback data is what lets OfState get back from a state to its action.
  // The action must therefore outlive the table's use of the state.
  return xAnimTableNewState(table, name, flags, userFlags, speed, boneBlend, fadeRecip, fadeOffset, this, beforeEnter,
                            beforeEnd, stateCallback, beforeAnimMatrices, finishingCallback, 0, userData);
}

xAnimState* zPlayerAction::NewStateMany(xAnimTable* table, const char* name, int howMany, u32 flags, u32 userFlags,
                                        float speed, float* boneBlend, float fadeRecip, u16* fadeOffset,
                                        xAnimStateEnterCallback beforeEnter, xAnimStateEnterCallback beforeEnd,
                                        xAnimStateCallback stateCallback,
                                        xAnimStateBeforeAnimMatrices beforeAnimMatrices,
                                        xAnimStateCallback finishingCallback, u32 userData) {
  return xAnimTableNewStateMany(table, name, howMany, flags, userFlags, speed, boneBlend, fadeRecip, fadeOffset, this,
                                beforeEnter, beforeEnd, stateCallback, beforeAnimMatrices, finishingCallback,
                                userData);
}

xAnimTransition* zPlayerAction::AddActionTransition(xAnimTable* table, const char* source, const char* dest,
                                                    zPlayerActionCheck entry, zPlayerActionCheck exit,
                                                    xAnimTransitionCallback callback, u16 priority, float blendTime,
                                                    u32 flags, u32 userFlags) {
  // A callback given here replaces ActionChange, so it has to change the current action itself, or
  // the animation moves on while the old action keeps running.
  return xAnimTableNewTransition(table, source, dest, entry, exit, callback ? callback : ActionChange, flags,
                                 userFlags, 0.0f, 0.0f, priority, 0, blendTime, nullptr);
}

zPlayerAction* zPlayerAction::OfState(const xAnimState* state) {
  // The cast is unchecked: it holds only for states whose callback data is an action, as NewState
  // and NewStateMany make them.
  return state ? static_cast<zPlayerAction*>(state->CallbackData) : nullptr;
}

u32 zPlayerAction::ActionChange(xAnimTransition* tran, xAnimSingle*, xBase*) {
  zPlayerAction* action = tran ? OfState(tran->Dest) : nullptr;
  // A destination state without an action leaves the current action as it is.
  if (action && action->manager) action->manager->SetCurrentAction(action);
  return 0;
}

// --- The manager -------------------------------------------------------------------------------

void zPlayerActionManager::Init(u32 actionCount) {
  listSize = actionCount;
  actionList = actionCount ? static_cast<zPlayerAction**>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(zPlayerAction*) * actionCount), 0, eMemMgrTag_Player)) : nullptr;
  // Ids that nobody adds stay null, which is why the loops over the list test each entry.
  for (u32 i = 0; i < actionCount; ++i) actionList[i] = nullptr;
  // One bit per action, with at least one word: 31 actions take 1 word, 32 take 2, and none still
  // takes 1.
  enableFlagsCount = actionCount / 32 + 1;
  enableFlags = static_cast<u32*>(xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(u32) * enableFlagsCount), 0, eMemMgrTag_Player));
  for (u32 i = 0; i < enableFlagsCount; ++i) enableFlags[i] = 0;
  currentAction = nullptr;
}

void zPlayerActionManager::Add(zNetPlayer* player, zPlayerAction* action) {
  if (!action) return;
  const u32 id = action->GetActionID();
  // A rejected action gets neither manager nor player, so it stays disabled.
  if (id >= listSize) {
    OSReport("player actions: action id %u is beyond the list of %u, not added\n", id, listSize);
    return;
  }
  action->manager = this;
  action->player = player;
  // A second action with the same id takes the slot; the first is no longer reached through the
  // list, though it keeps its manager pointer.
  actionList[id] = action;
}

void zPlayerActionManager::AddStates(xAnimTable* table) {
  for (u32 i = 0; i < listSize; ++i)
    if (actionList[i]) actionList[i]->AddStates(table);
}

void zPlayerActionManager::AddTransitions(xAnimTable* table) {
  for (u32 i = 0; i < listSize; ++i)
    if (zPlayerAction* a = actionList[i]) {
      a->AddInternalTransitions(table);
      a->AddActionTransitions(table);
    }
}

void zPlayerActionManager::AddStandardTransitionsTo(u32 id, xAnimTable* table, const char* source) {
  // An id without an action adds nothing.
  if (zPlayerAction* a = Get(id)) a->AddStandardTransitionsFrom(table, source);
}

void zPlayerActionManager::AddDefaultTransitionsTo(u32 id, xAnimTable* table, const char* source) {
  if (zPlayerAction* a = Get(id)) a->AddDefaultTransitionsFrom(table, source);
}

void zPlayerActionManager::AddTransitionsTo(u32 id, xAnimTable* table, const char* source, zPlayerActionCheck check,
                                            xAnimTransitionCallback callback, u16 priority, float blendTime,
                                            u32 flags, u32 userFlags, zPlayerAction::SpecialActions special) {
  if (zPlayerAction* a = Get(id))
    a->AddTransitionsFrom(table, source, check, callback, priority, blendTime, flags, userFlags, special);
}

void zPlayerActionManager::Setup() {
  // Forgotten without End, unlike in Reset.
  currentAction = nullptr;
  for (u32 i = 0; i < listSize; ++i)
    if (actionList[i]) actionList[i]->Setup();
}

void zPlayerActionManager::Reset() {
  if (currentAction) {
    // Ended before the loop below, so the action can close down before its own Reset clears it.
    currentAction->End();
    currentAction = nullptr;
  }
  for (u32 i = 0; i < listSize; ++i)
    if (actionList[i]) actionList[i]->Reset();
  // Enables every id, including the spare bits past the end of the list.
  for (u32 i = 0; i < enableFlagsCount; ++i) enableFlags[i] = 0xFFFFFFFFu;
}

void zPlayerActionManager::Exit() {
  // No End is called here; what an action still holds is left to its own Exit.
  currentAction = nullptr;
  for (u32 i = 0; i < listSize; ++i)
    if (actionList[i]) actionList[i]->Exit();
}

namespace {
bool Missing(const zPlayerAction* current, const char* what) {
  // Callers skip their work on true, so a frame without a current action is reported and otherwise
  // harmless to them.
  if (current) return false;
  OSReport("player actions: %s without a current action\n", what);
  return true;
}
}  // namespace

void zPlayerActionManager::BeginUpdate(float dt) {
  // Steps every action, current or not, and does so before the check, so their time also runs
  // while no action is current.
  for (u32 i = 0; i < listSize; ++i)
    if (actionList[i]) actionList[i]->Timestep(dt);
  if (Missing(currentAction, "BeginUpdate")) return;
  currentAction->BeginUpdate(dt);
}

void zPlayerActionManager::Update(float dt) {
  if (Missing(currentAction, "Update")) return;
  currentAction->Update(dt);
  // Tested again because Update may have changed the current action; the callback run is that of
  // the action current now, not necessarily of the one just updated.
  if (currentAction && currentAction->cbFunc) currentAction->cbFunc();
}

void zPlayerActionManager::EndUpdate(float dt) {
  if (!Missing(currentAction, "EndUpdate")) currentAction->EndUpdate(dt);
}

void zPlayerActionManager::Move(xScene* scene, float dt, xEntFrame* frame) {
  if (!Missing(currentAction, "Move")) currentAction->Move(scene, dt, frame);
}

void zPlayerActionManager::UpdateFall(float dt) {
  if (!Missing(currentAction, "UpdateFall")) currentAction->UpdateFall(dt);
}

void zPlayerActionManager::Render() {
  if (!Missing(currentAction, "Render")) currentAction->Render();
}

void zPlayerActionManager::SetCurrentAction(zPlayerAction* action) {
  // Null is ignored, so this cannot be used to clear the current action.
  if (!action) return;
  if (currentAction) {
    // Both ids are set before End so that the ending action can see what follows it. Going from 4
    // to 7, End sees previous 4 and next 7, while Begin sees previous 4 and next 0. Setting the
    // current action again ends and restarts it.
    prevActionID = currentAction->GetActionID();
    nextActionID = action->GetActionID();
    currentAction->End();
    nextActionID = 0;
  }
  // Assigned before Begin, so the action already counts as current while it begins.
  currentAction = action;
  action->Begin();
}

u32 zPlayerActionManager::GetCurrentActionID() const {
  return currentAction ? currentAction->GetActionID() : kNoAction;
}

bool zPlayerActionManager::IsEnabled(u32 id) const {
  // Id 37 is bit 5 of word 1. The word check comes before the read, so an id beyond the flags is
  // disabled rather than read out of range.
  return enableFlags && id / 32 < enableFlagsCount && (enableFlags[id / 32] >> (id % 32) & 1u);
}
