// Player actions: a player's behaviour split into actions (idle, playing an
// exercise animation, ...), each adding its own states to the player's
// animation table and the transitions into them. The transitions' callback
// makes the destination state's action current, so actions change when the
// animation moves. The manager, embedded in every player, owns the actions,
// knows the current one and routes the player's per-frame work through it.
//
//   mgr.Init(10);                        // once per player
//   mgr.Add(player, &idle);              // under idle.GetActionID()
//   mgr.AddStates(table); mgr.AddTransitions(table);
//   mgr.Reset();                         // all enabled; idle makes itself current
//   mgr.BeginUpdate(dt); mgr.Update(dt); mgr.EndUpdate(dt);
//
// Main thread only.
#pragma once

#include "Core/x/xAnimTable.h"
#include "Core/x/xMemMgr.h"
#include "Platform/Types.h"

#include <new>

class zNetPlayer;
class zPlayerActionManager;
struct xEntFrame;
struct xScene;

using zPlayerActionCheck = xAnimTransitionConditional;

class zPlayerAction {
 public:
  enum SpecialActions {
    DefaultAction = 0,
    SpecialAction1 = 1,
    SpecialAction10 = 10,
  };

  zPlayerAction() = default;
  virtual ~zPlayerAction() = default;

  virtual void AddStandardTransitionsFrom(xAnimTable* table, const char* source);
  virtual void AddDefaultTransitionsFrom(xAnimTable* table, const char* source);
  virtual void AddTransitionsFrom(xAnimTable* table, const char* source, zPlayerActionCheck check,
                                  xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags,
                                  u32 userFlags, SpecialActions special) = 0;
  virtual u32 GetActionID() = 0;
  virtual bool IsEnabled();
  virtual void AddStates(xAnimTable* table) = 0;
  virtual void AddInternalTransitions(xAnimTable*) {}
  virtual void AddActionTransitions(xAnimTable* table) = 0;
  virtual void Reset() {}
  virtual void Move(xScene* scene, float dt, xEntFrame* frame);
  virtual void BeginUpdate(float dt);
  virtual void Update(float dt);
  virtual void UpdateFall(float dt);
  virtual void EndUpdate(float dt);
  virtual void Setup() {}
  virtual void Begin() {}
  virtual void End() {}
  virtual void Exit() {}
  virtual void Render() {}
  virtual void Timestep(float) {}

  // A state of the table with this action as its callback data, uid 0.
  xAnimState* NewState(xAnimTable* table, const char* name, u32 flags, u32 userFlags, float speed,
                       float* boneBlend, float fadeRecip, u16* fadeOffset, xAnimStateEnterCallback beforeEnter,
                       xAnimStateEnterCallback beforeEnd, xAnimStateCallback stateCallback,
                       xAnimStateBeforeAnimMatrices beforeAnimMatrices, xAnimStateCallback finishingCallback,
                       u32 userData);
  xAnimState* NewStateMany(xAnimTable* table, const char* name, int howMany, u32 flags, u32 userFlags, float speed,
                           float* boneBlend, float fadeRecip, u16* fadeOffset, xAnimStateEnterCallback beforeEnter,
                           xAnimStateEnterCallback beforeEnd, xAnimStateCallback stateCallback,
                           xAnimStateBeforeAnimMatrices beforeAnimMatrices, xAnimStateCallback finishingCallback,
                           u32 userData);
  // A transition whose callback is callback, or ActionChange.
  xAnimTransition* AddActionTransition(xAnimTable* table, const char* source, const char* dest,
                                       zPlayerActionCheck entry, zPlayerActionCheck exit,
                                       xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags,
                                       u32 userFlags);
  // Makes the destination state's action current; answers 0.
  static u32 ActionChange(xAnimTransition* tran, xAnimSingle* single, xBase* data);
  // The action a state was made by, or null.
  static zPlayerAction* OfState(const xAnimState* state);

  zPlayerActionManager* manager = nullptr;
  zNetPlayer* player = nullptr;
  void (*cbFunc)() = nullptr;
};

class zPlayerActionManager {
 public:
  static constexpr u32 kNoAction = 0xFFFFFFFFu;

  // listSize ids, none registered, all disabled, none current.
  void Init(u32 actionCount);
  // Refused (with a report) for an id at or beyond listSize.
  void Add(zNetPlayer* player, zPlayerAction* action);
  // A new action of class A (global heap, player tag) added as above.
  template <class A>
  void AddNew(zNetPlayer* player) {
    if (void* mem = xMemAlloc(Memory::GlobalHeap, sizeof(A), 0, eMemMgrTag_Player)) Add(player, new (mem) A);
  }
  void AddStates(xAnimTable* table);
  void AddTransitions(xAnimTable* table);
  void AddStandardTransitionsTo(u32 id, xAnimTable* table, const char* source);
  void AddDefaultTransitionsTo(u32 id, xAnimTable* table, const char* source);
  void AddTransitionsTo(u32 id, xAnimTable* table, const char* source, zPlayerActionCheck check,
                        xAnimTransitionCallback callback, u16 priority, float blendTime, u32 flags, u32 userFlags,
                        zPlayerAction::SpecialActions special);
  void Setup();
  void Reset();
  void Exit();
  // Per frame, through the current action; without one they report and do
  // nothing.
  void BeginUpdate(float dt);
  void Update(float dt);
  void EndUpdate(float dt);
  void Move(xScene* scene, float dt, xEntFrame* frame);
  void UpdateFall(float dt);
  void Render();
  void SetCurrentAction(zPlayerAction* action);
  u32 GetCurrentActionID() const;
  bool IsEnabled(u32 id) const;
  zPlayerAction* Get(u32 id) const { return actionList && id < listSize ? actionList[id] : nullptr; }

  zPlayerAction** actionList = nullptr;
  zPlayerAction* currentAction = nullptr;
  u32 listSize = 0;
  u32 prevActionID = 0;
  u32 nextActionID = 0;
  u32* enableFlags = nullptr;
  u32 enableFlagsCount = 0;
};
