// A behaviour client's task interpreter: opens tasks for tree nodes and runs
// them on its cooperative scheduler (no time budget), activates and stops
// them, and closes the tasks the scheduler releases at the end of each
// update.
//
//   interpreter.Setup(1024, 256);          // tasks at once, starts stepped per update
//   interpreter.client = &client;
//   interpreter.Prepare();                 // releases whatever this client runs
//   interpreter.Open(tree->root, nullptr);
//   interpreter.Update(dt);                // once per frame
//   interpreter.Exit();
//
// A task the scheduler cannot take (all its entries in use) is closed at once
// and its open answers null, as when the pool has no task; that is reported
// once per scene.
//
// A tree may leave the depot while characters run it (an extra pack's tree,
// its pack about to go): the depot has every interpreter let go of it first
// (LetGoOfTreeEverywhere), while its nodes are still there. Each interpreter
// set up or prepared since the behaviour-tree pool was made is known for
// that until its Exit or destruction; the pool's end forgets them all, since
// their tasks went with it. Main thread only.
#pragma once

#include "Game/AI/zScheduler.h"

class zBTClient;
class zBTNode;
class zBTTask;
struct zBT;

class zBTInterpreter {
 public:
  zBTInterpreter() = default;
  zBTInterpreter(const zBTInterpreter&) = delete;
  zBTInterpreter& operator=(const zBTInterpreter&) = delete;
  ~zBTInterpreter();

  // Keeps both limits, binds the observers, clears client and makes the
  // list of released tasks (global heap) for maxTasks.
  void Setup(int maxTasks, int addLimit);
  // Sets the scheduler up (queues on the first call) and releases every
  // task it holds; they are closed at the end of the next update.
  void Prepare();

  // A task for the node under owner, set up and scheduled running; null when
  // none could be made or scheduled.
  zBTTask* Open(zBTNode* node, zBTTask* owner);
  // The root of one of the goal's trees from the client's tree set, and the
  // root of the tree with that uid from the tree depot; null when there is
  // no such tree.
  zBTTask* Open(unsigned int goalKey, zBTTask* owner);
  zBTTask* Open(unsigned long long treeUid, zBTTask* owner);
  // Wakes a suspended task (the scheduler's Resume).
  void Activate(zBTTask* task);
  // Aborts a task (the scheduler's Abort).
  void Stop(zBTTask* task);

  // The scheduler's update, then every released task closed in order.
  void Update(float dt);
  // Releases and closes every task.
  void Reset();
  // Releases and closes every task, gives the scheduler's queues back and
  // frees the list.
  void Exit();

  // The tree is about to go: every task of its nodes, and every task running
  // under one of those, leaves the scheduler and is closed now, the deepest
  // first, its node still there to take it back. A live task such a run was
  // opened under hears that its child failed, as when a tree cannot be
  // opened. The client's tree set forgets the tree.
  void LetGoOfTree(const zBT* tree);
  // LetGoOfTree in every interpreter known (see above).
  static void LetGoOfTreeEverywhere(const zBT* tree);
  // Forgets every interpreter: the pool that held their tasks is gone.
  static void ForgetAll();
  // The interpreters known (tests).
  static int KnownCount();

  // The scheduler's observers.
  void TaskStateChangeCB(zSchedulerTask* task, eTaskState state);
  void Close(zSchedulerTask* task, eTaskState state);
  // Cuts the task's links, cleans it up and gives it back to its node.
  void CloseTask(zBTTask* task);

  zScheduler scheduler;
  s32 schedulerMaxTask = 0;
  s32 schedulerAddLimit = 0;
  zBTClient* client = nullptr;
  zBTTask** dead = nullptr;  // released, waiting to be closed
  s32 deadSize = 0;
  zSchedulerObserver stateChangeObserver;
  zSchedulerObserver releaseObserver;

 private:
  void CloseDead();
  s32 deadCapacity = 0;
};
