// The node kinds of behaviour trees and their tasks (the protocol they share
// is in Game/AI/zBTNode.h):
//   - selectors (priority, probability, random, random2): try children one at
//     a time in the order their iterator gives until one succeeds;
//   - sequence: runs children one after another while they succeed;
//   - parallel: runs every child at once and ends by its success and
//     failure policies (0: any child, otherwise all);
//   - action, condition (instant or monitoring, optionally negated) and
//     reference (a tree named by a uid variable or a goal) leaves.
// A composite with no children answers Unknown, which a sequence takes as
// success and a selector as failure. Main thread only.
#pragma once

#include "Game/AI/zBTNode.h"

class zBTAction;
class zBTActionBuilder;
class zBTCondition;
class zBTConditionBuilder;
namespace Vuva {
struct SelectorNode;
struct ActionNode;
struct ConditionNode;
}  // namespace Vuva

// --- Selectors ----------------------------------------------------------------------------

class zBTNodeSelector : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  const Vuva::SelectorNode* selectorAsset = nullptr;
};

class zBTNodePrioritySelector : public zBTNodeSelector {
 public:
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;
};

class zBTNodeRandomSelector : public zBTNodeSelector {
 public:
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;
};

// Children drawn by weight: each weight a literal or a float variable of the
// client's blackboard, read once per run; zero weights go last, in order.
class zBTNodeProbabilitySelector : public zBTNodeSelector {
 public:
  class ProbabilityChildIterator : public ChildIteratorBase {
   public:
    bool SetOwner(const zBTNode* node) override;
    void Begin() override;
    void Next() override;
    zBTNode* Current() const override;
    bool IsDone() const override { return validCount == 0; }
    void Cleanup() override;

    const zBTNodeProbabilitySelector* owner = nullptr;
    const zBTTask* parentTask = nullptr;
    s32 currIdx = 0;
    s32 current = 0;
    s32 validCount = 0;
    s32* indices = nullptr;
    float* probabilities = nullptr;

   private:
    s32 Select() const;
  };

  ChildIteratorBase* CreateIterator(const zBTTask* task) override;
};

// Children held back after being picked: a child's skip counter, kept in the
// node and so shared by every run of the tree by any client, becomes gap when
// it is picked and counts down with every other pick.
class zBTNodeRandom2Selector : public zBTNodeSelector {
 public:
  class Random2ChildIterator : public ChildIteratorBase {
   public:
    struct Index {
      s32 index;
      s32* skipCount;
    };
    bool SetOwner(const zBTNode* node) override;
    void Begin() override;
    void Next() override;
    zBTNode* Current() const override;
    bool IsDone() const override { return validCount == 0; }
    void Cleanup() override;

    const zBTNodeRandom2Selector* owner = nullptr;
    s32 currIdx = 0;
    s32 current = 0;
    s32 validCount = 0;
    Index* indices = nullptr;

   private:
    void Pick();
  };

  // gap from the record; the counters from the scene's memory (the builder
  // sets children first).
  void Setup(const Vuva::BTNodeBase* asset) override;
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;

  s32 gap = 0;
  s32* skipCounts = nullptr;
};

// The common part of selector and sequence tasks: the node's iterator, made
// at set-up and given back at cleanup.
class zBTIteratingTask : public zBTParentTask {
 public:
  void Setup() override;
  void Cleanup() override;

  zBTNode::ChildIteratorBase* iterator = nullptr;
};

class zBTSelectorTask : public zBTIteratingTask {
 public:
  eTaskState Execute(float dt) override;
};

// --- Sequence -----------------------------------------------------------------------------

class zBTNodeSequence : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;

  u32 sequenceType = 0;
};

class zBTSequenceTask : public zBTIteratingTask {
 public:
  eTaskState Execute(float dt) override;
};

// --- Parallel -----------------------------------------------------------------------------

class zBTNodeParallel : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;
  ChildIteratorBase* CreateIterator(const zBTTask* task) override;

  u16 successPolicy = 0;
  u16 failPolicy = 0;
};

class zBTParallelTask : public zBTTask {
 public:
  void Setup() override;
  eTaskState Execute(float dt) override;
  // Abort stops every child still running under it; a terminating state stops
  // them and then reports.
  void SelfDone(eTaskState state) override;
  void ChildDone(eTaskState state) override;
  // Clears the child's entry.
  void ForgetChild(zBTTask* child) override;
  void Cleanup() override;

  u16 successPolicy = 0;
  u16 failPolicy = 0;
  zBTTask** children = nullptr;  // the children still running under it; others cleared
  s32 childrenCount = 0;
  s32 runningCount = -1;  // -1 until the children are opened
  s32 failCount = 0;
  s32 doneCount = 0;

 private:
  void StopChildren();
};

// --- Leaves -------------------------------------------------------------------------------

class zBTNodeAction : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  const Vuva::ActionNode* actionAsset = nullptr;
};

class zBTActionTask : public zBTTask {
 public:
  void Setup() override;
  eTaskState Execute(float dt) override;
  void SelfDone(eTaskState state) override;
  void Cleanup() override;
  // What the action's resume callback calls.
  void ResumeTask();

  const Vuva::ActionNode* actionAsset = nullptr;
  zBTAction* action = nullptr;
  Util::DelegateFastP0<void>* resumeCB = nullptr;
  zBTActionBuilder* actionBuilder = nullptr;
  bool started = false;
};

class zBTNodeCondition : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  // Instant (conditionType 0) or monitoring (1); no task for any other type.
  zBTTask* CreateTask() override;

  const Vuva::ConditionNode* conditionAsset = nullptr;
  bool negate = false;
};

class zBTConditionTask : public zBTTask {
 public:
  void Setup() override;
  void Cleanup() override;

  const Vuva::ConditionNode* conditionAsset = nullptr;
  zBTCondition* condition = nullptr;
  zBTConditionBuilder* conditionBuilder = nullptr;
  bool negate = false;

 protected:
  // The condition's answer, inverted when negated.
  bool Holds();
};

// Complete when the condition holds, Fail otherwise; one frame.
class zBTInstantConditionTask : public zBTConditionTask {
 public:
  eTaskState Execute(float dt) override;
};

// Running while the condition holds, Fail once it does not; it never
// completes by itself.
class zBTMonitoringConditionTask : public zBTConditionTask {
 public:
  eTaskState Execute(float dt) override;
};

class zBTNodeReference : public zBTNode {
 public:
  void Setup(const Vuva::BTNodeBase* asset) override;
  zBTTask* CreateTask() override;

  u32 taskID = 0;
  u32 refType = 0;
};

// Runs the tree a uid variable names (refType 1) or a tree of a goal, and
// answers its root's state; resolved when it first executes.
class zBTReferenceTask : public zBTParentTask {
 public:
  eTaskState Execute(float dt) override;

  u32 taskID = 0;
  u32 refType = 0;
};
