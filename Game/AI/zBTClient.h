// A behaviour client: one behaviour run for one owner (an NPC, an AI player,
// a trainer). It bundles the tree set its behaviour-set asset chooses, the
// interpreter that runs the tasks of its trees, the blackboard the nodes read
// and write, the builders that turn leaf records into actions and conditions
// (set by the derived client's owner) and up to 64 event observers (actions
// waiting for events).
//
//   MyClient client;                       // a derived client (owner, distances, variables)
//   client.actionBuilder = &myActionBuilder;
//   client.conditionBuilder = &myConditionBuilder;
//   client.SetupClient(behaviorSetUid);    // once
//   client.StartBehavior();                // the set's root tree, again on every restart
//   client.Update(dt);                     // once per frame
//   client.HandleEvent(from, event, params);
//   client.Exit();
//
// A task that finishes is reported in the update it finishes in, released at
// the start of the next and cleaned up at its end. Main thread only.
#pragma once

#include "Engine/Util/Delegate.h"
#include "Game/AI/zBTInterpreter.h"
#include "Game/AI/zBTSet.h"
#include "Game/AI/zBlackboard.h"

struct xBase;
class zBTActionBuilder;
class zBTConditionBuilder;

class zBTClient {
 public:
  using EventObserver = Util::DelegateFastP3<bool, xBase*, unsigned int, Vuva::EventAny*>;
  static constexpr int kMaxEventObservers = 64;
  static constexpr int kMaxTasks = 1024;
  static constexpr int kStartsPerUpdate = 256;
  static constexpr unsigned int kBlackboardSize = 256;

  zBTClient() = default;
  zBTClient(const zBTClient&) = delete;
  zBTClient& operator=(const zBTClient&) = delete;
  virtual ~zBTClient() = default;

  // The interpreter for kMaxTasks tasks and kStartsPerUpdate starts per update.
  virtual void SetupInterpreter();
  // The interpreter, a blackboard of kBlackboardSize slots, the tree set of
  // the behaviour set treeSetID with its variables, RegisterVariables, and
  // no event observers.
  virtual void SetupClient(unsigned long long treeSetID);
  virtual void Update(float dt);
  // True while the scheduler is inside its update.
  virtual bool IsUpdating();
  // Trees stop, non-persistent variables take their defaults, observers go.
  virtual void Reset();
  // The interpreter's, the tree set's and the blackboard's Exit, in order.
  virtual void Exit();
  // Releases every task this client runs, then opens the set's root tree
  // with no owner; nothing without a root.
  virtual void StartBehavior();
  // The owner's own variables.
  virtual void RegisterVariables() {}
  virtual xBase* GetOwner() = 0;
  virtual float CalcDistanceSquareFromPos(const xVec3& pos, bool ignoreY) = 0;
  // Every observer in order, each with the three arguments, even after one
  // has answered true; true when any did.
  virtual bool HandleEvent(xBase* from, unsigned int toEvent, Vuva::EventAny* genericParams);

  // Appends an observer (nothing when it is in the list already). The 65th
  // is refused with a report: false.
  bool RegisterEventObserver(EventObserver* observer);
  // The last observer takes its place.
  void UnregisterEventObserver(EventObserver* observer);

  zBTSet treeSet;
  zBTInterpreter interpreter;
  zBlackboard blackboard;
  zBTActionBuilder* actionBuilder = nullptr;
  zBTConditionBuilder* conditionBuilder = nullptr;
  EventObserver* eventObservers[kMaxEventObservers] = {};
  s32 eventObserverCount = 0;
};
