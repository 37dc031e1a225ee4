// Behaviour trees at run time. A built tree (zBT, Game/AI/zBTBuilder.h) is
// shared, read-only structure: one node per record with its parent and its
// ordered children. Running it makes one task per node visited, holding that
// node's per-run state for one client; tasks are opened, woken, stopped and
// closed by the client's interpreter (Game/AI/zBTInterpreter.h) over its
// cooperative scheduler.
//
// The task protocol: the interpreter opens a task (CreateTask, Setup) and
// schedules it running; every update the scheduler executes each running
// task once, and its answer becomes its state. A task whose state ends
// (anything but running or suspended) hears SelfDone once; a terminating
// state (not an abort) travels to its owner's ChildDone, which wakes the
// owner in the same pass. Ended tasks are released at the start of the next
// update and closed (Cleanup, DestroyTask) at its end.
//
//   zBTTask* t = interpreter.Open(tree->root, nullptr);   // a run of the tree
//   interpreter.Update(dt);                                // once per frame
//
// A task and the owner it reports to know each other only while the child
// may still be stopped: reporting, or closing either of them, cuts the link,
// so neither ever touches the other once it is gone. Everything per run
// comes from the behaviour-tree pool (Game/AI/zBTFactory.h). Main thread only.
#pragma once

#include "Game/AI/zBTFactory.h"
#include "Game/AI/zScheduler.h"
#include "Platform/Types.h"

class zBTClient;
class zBTInterpreter;
class zBTTask;
namespace Vuva {
struct BTNodeBase;
}

class zBTNode {
 public:
  // Walks a node's children for one task; made from the pool by the node's
  // CreateIterator, given back by its DestroyIterator.
  class ChildIteratorBase {
   public:
    // False when the pool had no room for the iterator's arrays.
    virtual bool SetOwner(const zBTNode* node) = 0;
    virtual void Begin() = 0;
    virtual void Next() = 0;
    virtual zBTNode* Current() const = 0;
    virtual bool IsDone() const = 0;
    virtual void Cleanup() {}
  };

  // The children in order.
  class ChildIterator : public ChildIteratorBase {
   public:
    bool SetOwner(const zBTNode* node) override {
      owner = node;
      return true;
    }
    void Begin() override { current = 0; }
    void Next() override { ++current; }
    zBTNode* Current() const override;
    bool IsDone() const override { return current < 0 || current >= owner->childCount; }

    const zBTNode* owner = nullptr;
    s32 current = 0;
  };

  // The children from the last to the first.
  class ReverseChildIterator : public ChildIterator {
   public:
    void Begin() override { current = owner->childCount - 1; }
    void Next() override { --current; }
  };

  // Every child once, in random order.
  class RandomChildIterator : public ChildIteratorBase {
   public:
    bool SetOwner(const zBTNode* node) override;
    void Begin() override;
    void Next() override;
    zBTNode* Current() const override;
    bool IsDone() const override { return validCount == 0; }
    void Cleanup() override;

    const zBTNode* owner = nullptr;
    s32 currIdx = 0;
    s32 current = 0;
    s32 validCount = 0;
    s32* indices = nullptr;  // childCount entries
  };

  // The node's fields from its record.
  virtual void Setup(const Vuva::BTNodeBase* asset) { (void)asset; }
  // A new task of the node's kind from the pool, or null.
  virtual zBTTask* CreateTask() = 0;
  // Gives the task's block back.
  virtual void DestroyTask(zBTTask* task);
  virtual ChildIteratorBase* CreateIterator(const zBTTask* task) {
    (void)task;
    return nullptr;
  }
  // The iterator's Cleanup, then its block back.
  virtual void DestroyIterator(ChildIteratorBase* iterator);

  zBTNode* parent = nullptr;
  s32 childCount = 0;
  zBTNode** children = nullptr;  // childCount entries in child order; null when none

 protected:
  // An iterator of kind It over this node from the pool, or null.
  template <class It>
  ChildIteratorBase* MakeIterator() const {
    return Own(zBTFactory::Create<It>());
  }
  // The iterator owned by this node; null (the iterator given back) when it
  // is null or could not get its arrays.
  ChildIteratorBase* Own(ChildIteratorBase* iterator) const;
};

// A built tree.
struct zBT {
  u64 id = 0;
  zBTNode* root = nullptr;
  zBTNode** nodes = nullptr;  // every node, in the builder's table order
  s32 nodeCount = 0;
};

class zBTTask : public zSchedulerTask {
 public:
  // False for running, suspended and aborted; true for every other value.
  static bool IsTerminating(eTaskState state) {
    return state != eTaskState_Running && state != eTaskState_Suspend && state != eTaskState_Abort;
  }

  virtual void Setup() {}
  // The task's state ended or changed (a resume announces running): a
  // terminating state is reported to the owner.
  virtual void SelfDone(eTaskState state) { ReportToOwner(state); }
  // A child ended with a terminating state.
  virtual void ChildDone(eTaskState state) { (void)state; }
  // The child no longer runs under this task: it reported, or it is closed.
  virtual void ForgetChild(zBTTask* child) { (void)child; }

  // owner's ChildDone with a terminating state; the link is cut first.
  void ReportToOwner(eTaskState state);

  zBTInterpreter* interpreter = nullptr;
  zBTNode* node = nullptr;
  zBTTask* owner = nullptr;  // null for a task opened without a parent, and once reported
  zBTClient* btClient = nullptr;
};

// The common part of the tasks that run one child at a time (selectors,
// sequences, references): the child's task and its last terminating state.
class zBTParentTask : public zBTTask {
 public:
  // Abort stops the current child; terminating states are reported.
  void SelfDone(eTaskState state) override;
  // Keeps a terminating state and wakes this task.
  void ChildDone(eTaskState state) override;
  void ForgetChild(zBTTask* child) override;
  // A child still running cuts its link to this task.
  void Cleanup() override;

  // The child just opened under this task (null when none could be);
  // false for none.
  bool TakeChild(zBTTask* child);

  zBTTask* currChildTask = nullptr;  // the last child opened; kept after it ends
  eTaskState childState = eTaskState_Unknown;
  bool childLive = false;  // currChildTask may still be stopped
};
