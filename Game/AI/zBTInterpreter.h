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
// once per scene. Main thread only.
#pragma once

#include "Game/AI/zScheduler.h"

class zBTClient;
class zBTNode;
class zBTTask;

class zBTInterpreter {
 public:
  zBTInterpreter() = default;
  zBTInterpreter(const zBTInterpreter&) = delete;
  zBTInterpreter& operator=(const zBTInterpreter&) = delete;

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
