// The leaf families beyond the plain one, and the builders of the clients
// that own them. Family 1 (AI player) nodes work on the AI-driven player
// they are bound to; family 3 (NPC) nodes on their NPC. The NPC builders and
// the AI-player builders build as the base builders do and then bind each
// new node to their owner by its family:
//   - NPC actions: family 3 gets the NPC; family 0 runs as it is; any other
//     family (an AI-player action in an NPC's tree) becomes the shared
//     always-fail action;
//   - NPC conditions: family 3 gets the NPC; every other one as it is;
//   - AI-player actions: family 1 gets the player (SetPlayer); others as
//     they are;
//   - AI-player conditions: family 1 gets the player; others as they are.
//
//   zNPCBTActionBuilder actions(&client, npc);
//   client.actionBuilder = &actions;
//   ZBT_ACTION_TYPE("Action_NPC_Follow", zNPCBTAction::Create<zNPCBTFollowAction>);
//
// Main thread only.
#pragma once

#include "Game/AI/zBTAction.h"

class zNPCBase;
class zNetCommonPlayer;

// --- Family 1: the AI player --------------------------------------------------------------

class zPlayerAIAction : public zBTAction {
 public:
  static constexpr s32 kFamily = 1;
  s32 GetFamily() const override { return kFamily; }
  // Stores the player.
  virtual void SetPlayer(zNetCommonPlayer* player) { thePlayer = player; }

  zNetCommonPlayer* thePlayer = nullptr;
};

class zPlayerAIBTCondition : public zBTCondition {
 public:
  static constexpr s32 kFamily = 1;
  s32 GetFamily() const override { return kFamily; }

  zNetCommonPlayer* player = nullptr;
};

// --- Family 3: NPCs -----------------------------------------------------------------------

class zNPCBTAction : public zBTAction {
 public:
  static constexpr s32 kFamily = 3;
  s32 GetFamily() const override { return kFamily; }
  // Once, right after construction, before the action is bound to a client.
  virtual void Initialize() {}
  // The release hook: what the builder's Destroy calls before the block goes
  // back (after Cleanup).
  virtual void Release() {}

  // A T built in a block of the pool and initialised; null (nothing called)
  // when the pool is full.
  template <class T>
  static zBTAction* Create() {
    T* action = zBTFactory::Create<T>();
    if (action) action->Initialize();
    return action;
  }

  zNPCBase* npcBase = nullptr;
};

class zNPCBTCondition : public zBTCondition {
 public:
  static constexpr s32 kFamily = 3;
  s32 GetFamily() const override { return kFamily; }
  // Keeps the record.
  void Setup(const Vuva::ConditionBase* record) override { asset = record; }

  template <class T>
  static zBTCondition* Create() {
    return zBTFactory::Create<T>();
  }

  zNPCBase* npcBase = nullptr;
  const Vuva::ConditionBase* asset = nullptr;
};

// --- The owners' builders -----------------------------------------------------------------

class zNPCBTActionBuilder : public zBTActionBuilder {
 public:
  zNPCBTActionBuilder(zBTClient* owner, zNPCBase* npc) : zBTActionBuilder(owner), npcBase(npc) {}
  zBTAction* Build(int typeId, Vuva::ActionBase* asset) override;

  zNPCBase* npcBase;
};

class zNPCBTConditionBuilder : public zBTConditionBuilder {
 public:
  zNPCBTConditionBuilder(zBTClient* owner, zNPCBase* npc) : zBTConditionBuilder(owner), npcBase(npc) {}
  zBTCondition* Build(int typeId, Vuva::ConditionBase* asset) override;

  zNPCBase* npcBase;
};

class zPlayerAIBTActionBuilder : public zBTActionBuilder {
 public:
  zPlayerAIBTActionBuilder(zBTClient* owner, zNetCommonPlayer* p) : zBTActionBuilder(owner), player(p) {}
  zBTAction* Build(int typeId, Vuva::ActionBase* asset) override;

  zNetCommonPlayer* player;
};

class zPlayerAIBTConditionBuilder : public zBTConditionBuilder {
 public:
  zPlayerAIBTConditionBuilder(zBTClient* owner, zNetCommonPlayer* p) : zBTConditionBuilder(owner), player(p) {}
  zBTCondition* Build(int typeId, Vuva::ConditionBase* asset) override;

  zNetCommonPlayer* player;
};
