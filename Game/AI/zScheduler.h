// The cooperative scheduler: units of work (zSchedulerTask) stepped one
// Execute at a time on the main thread. Owners start tasks with Run, wake
// suspended ones with Resume and cancel them with Abort, and hear through two
// observers given at Run when a task leaves the running and suspended states
// and when its entry is finally released (at the start of the next update).
// Every behaviour-tree interpreter and the search manager hold one.
//
//   zScheduler s;
//   s.Setup(1024, -1.0f, 256);            // queues from the behaviour-tree pool
//   s.Run(&task, &onStateChange, &onRelease);
//   s.Update(dt);                         // steps every running task once
//   s.Exit();
//
// Entries and queues come from the behaviour-tree pool (zBTFactory), so a
// scheduler lives within one scene. Main thread only; Run, Resume and Abort
// may be called from inside a task's Execute and from the observers.
#pragma once

#include "Engine/Util/CircularQueue.h"
#include "Engine/Util/Delegate.h"
#include "Platform/Types.h"

// A task's state; running and suspended are active, every other value ends
// the task.
enum eTaskState : int {
  eTaskState_Unknown = 0,
  eTaskState_Running = 1,
  eTaskState_Suspend = 2,
  eTaskState_Complete = 3,
  eTaskState_Fail = 4,
  eTaskState_Abort = 5,
};

class zScheduler;
class zSchedulerTask;

// Told (task, state).
using zSchedulerObserver = Util::DelegateFastP2<void, zSchedulerTask*, eTaskState>;

class zScheduler {
 public:
  // The scheduler's record of one scheduled task.
  struct Entry {
    zSchedulerTask* task;
    eTaskState state;
    zSchedulerObserver* stateChangeObserver;  // leaving the active states, and every resume
    zSchedulerObserver* releaseObserver;      // once, when the entry is released
    bool processing;                          // aborted outside an update: kept for one more update
    bool duplicate;                           // replaced by a copy: released silently
    bool inActiveList;
  };

  zScheduler();
  zScheduler(const zScheduler&) = delete;
  zScheduler& operator=(const zScheduler&) = delete;

  // On the first call after construction or Exit: keeps the values and takes
  // the two queues of maxTasks entries (a power of two; another count is
  // taken down to one) from the behaviour-tree pool; later calls keep the
  // first values. Always ends with Reset.
  void Setup(unsigned int maxTasks, float timeLimit, unsigned int entryLimit);
  // Releases every entry (each release observer hears its task's state).
  void Reset();
  // Releases every entry and gives the queues back.
  void Exit();
  // One pass: releases the entries of ended tasks, then steps every running
  // task once (within timeLimit seconds when it is above 0).
  void Update(float dt);
  // Schedules a task as running: stepped in this update when started during
  // one within entryLimit starts, else in the next. True when scheduled or
  // scheduled already; false for null, or when maxTasks are scheduled.
  bool Run(zSchedulerTask* task, zSchedulerObserver* changeObserver, zSchedulerObserver* releaseObserver);
  // Makes an active task running and announces it at once.
  bool Resume(zSchedulerTask* task);
  // Aborts an active task; announced at its next step.
  bool Abort(zSchedulerTask* task);
  // The task leaves at once, unannounced (its owner is closing it now): its
  // entry is never stepped, announced or released to it again and goes at
  // the start of the next update. Nothing for a task not scheduled.
  void Forget(zSchedulerTask* task);

  static bool IsActive(const Entry* e) {
    return e->state == eTaskState_Running || e->state == eTaskState_Suspend;
  }

  Util::CircularQueue<Entry*> active;   // to be stepped in the current update
  Util::CircularQueue<Entry*> entries;  // stepped, or waiting for the next update
  int maxTasks = 0;
  float timeLimit = 0.0f;
  unsigned int entryLimit = 0;
  unsigned int entriesAdded = 0;
  bool updating = false;
  bool setupDone = false;

 private:
  void Prepare();
  bool Step(float dt);
  Entry* GetFreeEntry();
  void ReleaseEntry(Entry* entry);
  void ReleaseAllEntries();
  Entry* FindInActive(zSchedulerTask* task);
  Entry* FindInEntries(zSchedulerTask* task);
  // The entry Resume and Abort work on (a duplicate when the task has been
  // stepped in this update or waits for the next), queued at the front or
  // the back of active; null when there is none.
  Entry* EntryToChange(zSchedulerTask* task, bool front);
  static void Notify(Entry* entry);

  Entry* stepping_ = nullptr;  // the entry whose task is executing
};

// A unit of work. Made and owned by its owner; the scheduler only steps it.
class zSchedulerTask {
 public:
  // The new state; any value other than running or suspended ends the task.
  virtual eTaskState Execute(float dt) = 0;
  // Called by owners when they close the task.
  virtual void Cleanup() {}

  zScheduler::Entry* schedulerEntry = nullptr;  // the entry holding the task, null when none
};
