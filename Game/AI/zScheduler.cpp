/*
 * Runs tasks in turn, within an optional time limit per update. Entries wait in one queue; Update
 * moves them to the active queue through Prepare, and Step takes them from there one by one,
 * putting each back to wait before its task runs. Finished entries stay queued until the next
 * Prepare releases them. A task points to its current entry, and a change made during an update
 * may replace that entry with a copy, leaving the old one as a duplicate to be dropped.
 */
#include "Game/AI/zScheduler.h"

#include "Engine/System/Time.h"
#include "Game/AI/zBTFactory.h"
#include "Platform/OS/OS.h"

zScheduler::zScheduler() : active(nullptr, 0), entries(nullptr, 0) {}

namespace {

// The queue works over pool (capacity elements, a power of two), empty.
void Attach(Util::CircularQueue<zScheduler::Entry*>& q, zScheduler::Entry** pool, u32 capacity) {
  q.pool = pool;
  // The mask wraps indices only for a power of two: capacity 8 gives 7.
  q.mask = pool ? capacity - 1 : 0;
  q.Clear();
}

// Rounds down: 100 gives 64, and 0 stays 0. Comparing with n / 2 keeps p from overflowing for
// large n.
u32 SchedulerPowerOfTwo(u32 n) {
  u32 p = 1;
  while (p <= n / 2) p <<= 1;
  return n ? p : 0;
}

}  // namespace

void zScheduler::Setup(unsigned int tasks, float limit, unsigned int addLimit) {
  // The sizes and limits of the first successful Setup stay until Exit; a later call only resets.
  if (!setupDone) {
    u32 capacity = SchedulerPowerOfTwo(tasks);
    if (capacity != tasks) {
      OSReport("zScheduler: %u tasks is not a power of two; %u used\n", tasks, capacity);
    }
    Entry** a = nullptr;
    Entry** e = nullptr;
    if (capacity) {
      a = static_cast<Entry**>(zBTFactory::Allocate(capacity * static_cast<u32>(sizeof(Entry*))));
      e = static_cast<Entry**>(zBTFactory::Allocate(capacity * static_cast<u32>(sizeof(Entry*))));
    }
    if (!a || !e) {
      // Without its queues the scheduler schedules nothing.
      zBTFactory::Destroy(a);
      zBTFactory::Destroy(e);
      capacity = 0;
    }
    Attach(active, a, capacity);
    Attach(entries, e, capacity);
    maxTasks = static_cast<int>(capacity);
    timeLimit = limit;
    entryLimit = addLimit;
    setupDone = capacity != 0;
  }
  Reset();
}

void zScheduler::Reset() {
  if (setupDone) ReleaseAllEntries();
}

void zScheduler::Exit() {
  if (!setupDone) return;
  // Must come before the pools are destroyed, since the entries are reached through them.
  ReleaseAllEntries();
  zBTFactory::Destroy(active.pool);
  zBTFactory::Destroy(entries.pool);
  Attach(active, nullptr, 0);
  Attach(entries, nullptr, 0);
  maxTasks = 0;
  setupDone = false;
}

// --- Entries -----------------------------------------------------------------------------

zScheduler::Entry* zScheduler::GetFreeEntry() {
  // The limit covers both queues together, duplicates included, so either queue can take over all
  // the entries of the other. With 8 tasks, 5 active and 3 waiting leave no room.
  if (static_cast<int>(active.Size() + entries.Size()) >= maxTasks) return nullptr;
  return static_cast<Entry*>(zBTFactory::Allocate(sizeof(Entry)));
}

// A duplicate is never its task's entry, and its task may be gone by now (an
// owner may close a task from its release observer): it is dropped without
// touching the task.
void zScheduler::ReleaseEntry(Entry* entry) {
  // Tells a Step that is still inside this entry's Execute that the entry is gone.
  if (entry == stepping_) stepping_ = nullptr;
  if (!entry->duplicate) {
    if (entry->task->schedulerEntry == entry) entry->task->schedulerEntry = nullptr;
    if (entry->releaseObserver) (*entry->releaseObserver)(entry->task, entry->state);
  }
  zBTFactory::Destroy(entry);
}

void zScheduler::ReleaseAllEntries() {
  while (!entries.Empty()) {
    Entry* e = entries.Front();
    entries.PopFront();
    ReleaseEntry(e);
  }
  while (!active.Empty()) {
    Entry* e = active.Front();
    active.PopFront();
    ReleaseEntry(e);
  }
}

zScheduler::Entry* zScheduler::FindInActive(zSchedulerTask* task) {
  Entry* e = task->schedulerEntry;
  return e && e->inActiveList ? e : nullptr;
}

zScheduler::Entry* zScheduler::FindInEntries(zSchedulerTask* task) {
  Entry* e = task->schedulerEntry;
  return e && !e->inActiveList ? e : nullptr;
}

void zScheduler::Notify(Entry* entry) {
  if (entry->stateChangeObserver) (*entry->stateChangeObserver)(entry->task, entry->state);
}

// --- Scheduling --------------------------------------------------------------------------

bool zScheduler::Run(zSchedulerTask* task, zSchedulerObserver* changeObserver, zSchedulerObserver* releaseObserver) {
  if (!task) return false;
  // A task already scheduled counts as success, but the observers passed now are ignored.
  if (task->schedulerEntry) return true;
  if (!setupDone) return false;
  Entry* e = GetFreeEntry();
  if (!e) return false;
  e->task = task;
  e->state = eTaskState_Running;
  e->stateChangeObserver = changeObserver;
  e->releaseObserver = releaseObserver;
  e->processing = false;
  e->duplicate = false;
  task->schedulerEntry = e;
  // A task started during an update runs next in that same update, until entryLimit such starts
  // are used up; with a limit of 2, the third waits in entries.
  if (updating && entriesAdded < entryLimit) {
    ++entriesAdded;
    active.PushFront(e);
    e->inActiveList = true;
  } else {
    entries.PushBack(e);
    e->inActiveList = false;
  }
  return true;
}

zScheduler::Entry* zScheduler::EntryToChange(zSchedulerTask* task, bool front) {
  if (!task || !setupDone) return nullptr;
  Entry* e = updating ? FindInActive(task) : nullptr;
  // During an update, an entry no longer in the active queue has had its turn. A copy in the
  // active queue lets the change take effect in this update, and the old entry becomes a duplicate
  // that Prepare drops.
  const bool needCopy = updating && !e;
  if (!e) e = FindInEntries(task);
  if (!e || !IsActive(e)) return nullptr;
  if (!needCopy) return e;
  Entry* copy = GetFreeEntry();
  if (!copy) return nullptr;
  *copy = *e;
  task->schedulerEntry = copy;
  e->duplicate = true;
  copy->inActiveList = true;
  if (front) {
    active.PushFront(copy);
  } else {
    active.PushBack(copy);
  }
  return copy;
}

bool zScheduler::Resume(zSchedulerTask* task) {
  Entry* e = EntryToChange(task, false);
  if (!e) return false;
  e->state = eTaskState_Running;
  Notify(e);
  return true;
}

bool zScheduler::Abort(zSchedulerTask* task) {
  Entry* e = EntryToChange(task, true);
  if (!e) return false;
  e->state = eTaskState_Abort;
  // Between updates the entry still waits in entries, and this flag carries it through the next
  // Prepare so that Step can notify its observer before it is released.
  if (!updating) e->processing = true;
  return true;
}

// Kept as a duplicate with no observers: never the task's entry again.
void zScheduler::Forget(zSchedulerTask* task) {
  Entry* e = task ? task->schedulerEntry : nullptr;
  if (!e) return;
  e->duplicate = true;
  e->state = eTaskState_Abort;
  e->processing = false;
  e->stateChangeObserver = nullptr;
  e->releaseObserver = nullptr;
  // Keeps Step from writing the result of a running Execute into the forgotten entry.
  if (e == stepping_) stepping_ = nullptr;
  task->schedulerEntry = nullptr;
}

// --- The update --------------------------------------------------------------------------

void zScheduler::Prepare() {
  entriesAdded = 0;
  // Drops nothing: an update ends with this queue empty, whether it ran through or out of time.
  active.Clear();
  while (!entries.Empty()) {
    Entry* e = entries.Front();
    entries.PopFront();
    if ((IsActive(e) || e->processing) && !e->duplicate) {
      e->inActiveList = true;
      // The flag holds for one pass only, so an aborted entry is released at the Prepare after
      // that.
      e->processing = false;
      active.PushBack(e);
    } else {
      ReleaseEntry(e);
    }
  }
}

bool zScheduler::Step(float dt) {
  if (active.Empty()) return false;
  Entry* e = active.Front();
  active.PopFront();
  e->inActiveList = false;
  // Queued before the task runs, so that a Reset from inside Execute finds this entry too.
  entries.PushBack(e);
  if (e->state == eTaskState_Running) {
    // The task may reset its own scheduler (a behaviour restarted from inside
    // a tree), which releases this entry.
    stepping_ = e;
    const eTaskState state = e->task->Execute(dt);
    // The entry was released or forgotten during Execute and must not be touched any more.
    if (stepping_ != e) return true;
    stepping_ = nullptr;
    e->state = state;
  }
  if (!IsActive(e)) Notify(e);
  return true;
}

void zScheduler::Update(float dt) {
  if (!setupDone) return;
  updating = true;
  Prepare();
  if (timeLimit <= 0.0f) {
    while (Step(dt)) {
    }
  } else {
    const System::Time start = System::GetBaseTime();
    while (Step(dt)) {
      // The time is checked after a step, so even a tiny limit lets one entry through per update.
      if ((System::GetBaseTime() - start).GetSeconds() < timeLimit) continue;
      // Out of time: what is left leads the next update, the last first.
      while (!active.Empty()) {
        Entry* e = active.Front();
        active.PopFront();
        e->inActiveList = false;
        entries.PushFront(e);
      }
      break;
    }
  }
  updating = false;
}
