// The leaves of behaviour trees and their builders. An action node's record
// holds a typed action record; when its task is set up, the client's action
// builder turns (type id, record) into a live zBTAction from the pool, and the
// task's cleanup hands it back to the builder's Destroy. Conditions likewise.
// Type ids are the xStrHash of the schema type name (case-folded).
//
//   zBTAction* a = client->actionBuilder->BuildAction(typeId, record);  // never null
//   a->Begin(); state = a->Update(dt); a->End();
//   client->actionBuilder->Destroy(a);
//
// Four shared constant leaves exist for the whole program and are never
// given back: always-complete and always-fail actions, always-true and
// always-false conditions. A type id the builders do not know, or a pool
// with no room, gives the always-fail action or the always-false condition,
// so a tree with such a leaf still runs and that leaf fails. Families: 0
// plain, 1 AI player, 3 NPC. Main thread only.
#pragma once

#include "Core/x/xString.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zScheduler.h"
#include "Platform/Types.h"

class zBTClient;
class zBTActionAlwaysComplete;
class zBTActionAlwaysFail;
namespace Vuva {
struct ActionBase;
struct ConditionBase;
}  // namespace Vuva

class zBTAction {
 public:
  virtual s32 GetFamily() const = 0;
  virtual u32 GetTypeID() const = 0;
  // Prepares from the record, once, when built.
  virtual void Setup(const Vuva::ActionBase* asset) { (void)asset; }
  // Before the first Update of a run.
  virtual void Begin() {}
  // Once per tick until it answers something other than running.
  virtual eTaskState Update(float dt) = 0;
  // Once after Begin, when the run ends or is torn down.
  virtual void End() {}
  // When the builder gives the action back.
  virtual void Cleanup() {}
  // True asks the task for a resume callback (resumeCB), which wakes the
  // action's suspended task.
  virtual bool NeedsResumeCallback() { return false; }

  const Vuva::ActionBase* actionAsset = nullptr;
  Util::DelegateFastP0<void>* resumeCB = nullptr;
  zBTClient* btClient = nullptr;

  static zBTActionAlwaysComplete gActionAlwaysComplete;
  static zBTActionAlwaysFail gActionAlwaysFail;
};

// The plain actions (family 0).
class zBTActionBaseFamily : public zBTAction {
 public:
  s32 GetFamily() const override { return 0; }
};

class zBTActionAlwaysComplete : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};

class zBTActionAlwaysFail : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override;
  eTaskState Update(float) override { return eTaskState_Fail; }
};

class zBTCondition {
 public:
  virtual s32 GetFamily() const = 0;
  virtual u32 GetTypeID() const = 0;
  virtual bool Evaluate() = 0;
  virtual void Setup(const Vuva::ConditionBase* asset) { (void)asset; }
  // Called by the builder before it gives the condition back.
  virtual void Release() {}

  const Vuva::ConditionBase* conditionAsset = nullptr;
  zBTClient* btClient = nullptr;
};

// The plain conditions (family 0).
class zBTConditionBaseFamily : public zBTCondition {
 public:
  s32 GetFamily() const override { return 0; }
};

class zBTConditionTrue : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override { return true; }
};

class zBTConditionFalse : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override;
  bool Evaluate() override { return false; }
};

extern zBTConditionTrue gConditionTrue;
extern zBTConditionFalse gConditionFalse;

// What makes a node of one class from the pool (null when it is full).
using zBTActionCreateFn = zBTAction* (*)();
using zBTConditionCreateFn = zBTCondition* (*)();

class zBTActionBuilder {
 public:
  static constexpr int kMaxTypes = 256;

  explicit zBTActionBuilder(zBTClient* owner) : client(owner) {}
  virtual ~zBTActionBuilder() = default;

  // The type-id look-up: the catalogue's classes register their rows at
  // start-up (ZBT_ACTION_TYPE). False, with a report, for a type id
  // registered already or a full table.
  static bool RegisterType(u32 typeId, zBTActionCreateFn create);
  // The row's creation, or null when no row names the type id.
  static zBTActionCreateFn FindType(u32 typeId);
  // Removes a row (tests).
  static void UnregisterType(u32 typeId);

  // A ready action: created, bound to the client and the record, set up.
  // Never null.
  virtual zBTAction* Build(int typeId, Vuva::ActionBase* asset);
  zBTAction* BuildAction(int typeId, Vuva::ActionBase* asset) { return Build(typeId, asset); }
  // Cleanup, then the block back to the pool (the shared actions stay).
  void Destroy(zBTAction* action);

  zBTClient* client;

 protected:
  // The last step of every build: a created action (null: the pool had no
  // room) bound to the client and the record and set up; null gives the
  // shared always-fail action, untouched.
  zBTAction* Ready(zBTAction* action, Vuva::ActionBase* asset);
};

class zBTConditionBuilder {
 public:
  static constexpr int kMaxTypes = 256;

  explicit zBTConditionBuilder(zBTClient* owner) : client(owner) {}
  virtual ~zBTConditionBuilder() = default;

  // The type-id look-up of conditions (ZBT_CONDITION_TYPE), as for actions.
  static bool RegisterType(u32 typeId, zBTConditionCreateFn create);
  static zBTConditionCreateFn FindType(u32 typeId);
  static void UnregisterType(u32 typeId);

  // A condition bound to the client and the record (its Setup is the task's
  // to call). Never null.
  virtual zBTCondition* Build(int typeId, Vuva::ConditionBase* asset);
  // Release, then the block back to the pool (the shared conditions stay).
  virtual void Destroy(zBTCondition* condition);

  zBTClient* client;

 protected:
  // The last step of every build: the condition (null gives the shared
  // always-false one) bound to the client and the record.
  zBTCondition* Ready(zBTCondition* condition, Vuva::ConditionBase* asset);
};

// The creation of a plain or AI-player class: a T built in a block of the
// pool (Game/AI/zBTFamilies.h has the NPC families' own).
template <class T>
zBTAction* zBTCreateAction() {
  return zBTFactory::Create<T>();
}
template <class T>
zBTCondition* zBTCreateCondition() {
  return zBTFactory::Create<T>();
}

// A catalogue row: the class T for the schema type name, with its creation.
//   ZBT_ACTION_TYPE("Action_SendEvent", zBTCreateAction<zBTActionSendEvent>);
#define ZBT_TYPE_CONCAT_(a, b) a##b
#define ZBT_TYPE_CONCAT(a, b) ZBT_TYPE_CONCAT_(a, b)
#define ZBT_ACTION_TYPE(name, create)                                                           \
  [[maybe_unused]] static const bool ZBT_TYPE_CONCAT(zbtActionRow_, __COUNTER__) =              \
      zBTActionBuilder::RegisterType(xStrHash(name), &create)
#define ZBT_CONDITION_TYPE(name, create)                                                        \
  [[maybe_unused]] static const bool ZBT_TYPE_CONCAT(zbtConditionRow_, __COUNTER__) =           \
      zBTConditionBuilder::RegisterType(xStrHash(name), &create)

// A leaf's typed record; a leaf built without one reads zeros.
template <class R>
const R& zBTRecord(const void* asset) {
  static const R zero{};
  return asset ? *static_cast<const R*>(asset) : zero;
}

// The type ids of the shared leaves.
u32 zBTTypeID_ActionAlwaysComplete();
u32 zBTTypeID_ActionAlwaysFail();
u32 zBTTypeID_ConditionAlwaysTrue();
u32 zBTTypeID_ConditionAlwaysFalse();

// Defines a node class's GetTypeID as the hash of its type name, taken once:
//   ZBT_DEFINE_TYPE_ID(zBTConditionIsCoop, "Condition_IsCoop")
// (the expansion calls xStrHash, Core/x/xString.h).
#define ZBT_DEFINE_TYPE_ID(cls, name)                                                           \
  u32 cls::GetTypeID() const {            \
    static const u32 id = xStrHash(name); \
    return id;                            \
  }
