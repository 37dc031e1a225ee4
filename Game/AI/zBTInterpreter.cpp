#include "Game/AI/zBTInterpreter.h"

#include "Engine/Memory/Memory.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNode.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace {

// The interpreters that may hold tasks of the current pool, or trees.
zBTInterpreter** gKnown = nullptr;
s32 gKnownCount = 0;
s32 gKnownCapacity = 0;

void Enlist(zBTInterpreter* interpreter) {
  for (s32 i = 0; i < gKnownCount; ++i)
    if (gKnown[i] == interpreter) return;
  if (gKnownCount == gKnownCapacity) {
    const s32 grown = gKnownCapacity + 32;
    auto** list = NewArray<zBTInterpreter*>(Memory::GlobalHeap, eMemMgrTag_AI_BT, grown);
    for (s32 i = 0; i < gKnownCount; ++i) list[i] = gKnown[i];
    DeleteArray(Memory::GlobalHeap, gKnown, gKnownCapacity);
    gKnown = list;
    gKnownCapacity = grown;
  }
  gKnown[gKnownCount++] = interpreter;
}

void Delist(const zBTInterpreter* interpreter) {
  for (s32 i = 0; i < gKnownCount; ++i) {
    if (gKnown[i] != interpreter) continue;
    gKnown[i] = gKnown[--gKnownCount];
    return;
  }
}

// The node is one of the tree's: its topmost parent is the tree's root.
bool InTree(const zBTNode* node, const zBT* tree) {
  while (node && node->parent) node = node->parent;
  return node && node == tree->root;
}

// The task runs a node of the tree, or runs under a task that does.
bool RunsTree(const zBTTask* task, const zBT* tree) {
  for (; task; task = task->owner)
    if (InTree(task->node, tree)) return true;
  return false;
}

// The tasks from this one up to the run's first.
s32 ChainLength(const zBTTask* task) {
  s32 n = 0;
  for (; task; task = task->owner) ++n;
  return n;
}

}  // namespace

zBTInterpreter::~zBTInterpreter() { Delist(this); }

void zBTInterpreter::Setup(int maxTasks, int addLimit) {
  schedulerMaxTask = maxTasks;
  schedulerAddLimit = addLimit;
  stateChangeObserver = zSchedulerObserver::Bind<zBTInterpreter, &zBTInterpreter::TaskStateChangeCB>(this);
  releaseObserver = zSchedulerObserver::Bind<zBTInterpreter, &zBTInterpreter::Close>(this);
  client = nullptr;
  DeleteArray(Memory::GlobalHeap, dead, deadCapacity);
  deadCapacity = maxTasks > 0 ? maxTasks : 0;
  dead = deadCapacity ? NewArray<zBTTask*>(Memory::GlobalHeap, eMemMgrTag_AI_BT, deadCapacity) : nullptr;
  deadSize = 0;
  Enlist(this);
}

void zBTInterpreter::Prepare() {
  Enlist(this);
  scheduler.Setup(static_cast<unsigned int>(schedulerMaxTask), -1.0f, static_cast<unsigned int>(schedulerAddLimit));
}

zBTTask* zBTInterpreter::Open(zBTNode* node, zBTTask* owner) {
  zBTTask* task = node ? node->CreateTask() : nullptr;
  if (!task) return nullptr;
  task->interpreter = this;
  task->node = node;
  task->owner = owner;
  task->btClient = client;
  task->Setup();
  if (scheduler.Run(task, &stateChangeObserver, &releaseObserver)) return task;
  if (zBTFactory::FirstReport(zBTFactory::eReport_SchedulerFull)) {
    OSReport("zBTInterpreter: all %d scheduler entries in use; a task could not be started\n", schedulerMaxTask);
  }
  task->owner = nullptr;  // it never ran under the owner
  task->Cleanup();
  node->DestroyTask(task);
  return nullptr;
}

zBTTask* zBTInterpreter::Open(unsigned int goalKey, zBTTask* owner) {
  zBT* tree = client ? client->treeSet.FindTree(goalKey) : nullptr;
  return tree ? Open(tree->root, owner) : nullptr;
}

zBTTask* zBTInterpreter::Open(unsigned long long treeUid, zBTTask* owner) {
  zBT* tree = zBTDepot::FindTree(treeUid);
  return tree ? Open(tree->root, owner) : nullptr;
}

void zBTInterpreter::Activate(zBTTask* task) { scheduler.Resume(task); }

void zBTInterpreter::Stop(zBTTask* task) { scheduler.Abort(task); }

void zBTInterpreter::TaskStateChangeCB(zSchedulerTask* task, eTaskState state) {
  static_cast<zBTTask*>(task)->SelfDone(state);
}

void zBTInterpreter::Close(zSchedulerTask* task, eTaskState) {
  auto* t = static_cast<zBTTask*>(task);
  if (deadSize < deadCapacity) {
    dead[deadSize++] = t;
  } else {
    CloseTask(t);  // more released at once than the scheduler holds: at once
  }
}

void zBTInterpreter::CloseTask(zBTTask* task) {
  if (task->owner) task->owner->ForgetChild(task);
  task->owner = nullptr;
  task->Cleanup();
  task->node->DestroyTask(task);
}

void zBTInterpreter::CloseDead() {
  for (s32 i = 0; i < deadSize; ++i) CloseTask(dead[i]);
  deadSize = 0;
}

void zBTInterpreter::Update(float dt) {
  scheduler.Update(dt);
  CloseDead();
}

void zBTInterpreter::Reset() {
  scheduler.Reset();
  CloseDead();
}

void zBTInterpreter::Exit() {
  scheduler.Exit();
  CloseDead();
  DeleteArray(Memory::GlobalHeap, dead, deadCapacity);
  dead = nullptr;
  deadCapacity = 0;
  Delist(this);
}

// --- A tree that goes ---------------------------------------------------------------------

void zBTInterpreter::LetGoOfTree(const zBT* tree) {
  if (!tree) return;
  if (client) client->treeSet.DropTree(tree);
  const s32 live = static_cast<s32>(scheduler.active.Size() + scheduler.entries.Size()) + deadSize;
  if (!tree->root || live == 0) return;
  // Every live task once (a duplicate entry is not its task's own) that goes
  // with the tree, and how deep it runs.
  struct Going {
    zBTTask* task;
    s32 depth;
  };
  Going* going = NewArray<Going>(Memory::GlobalHeap, eMemMgrTag_AI_BT, live);
  s32 count = 0;
  auto take = [&](zBTTask* task) {
    if (RunsTree(task, tree)) going[count++] = Going{task, ChainLength(task)};
  };
  for (zScheduler::Entry* e : scheduler.active)
    if (!e->duplicate) take(static_cast<zBTTask*>(e->task));
  for (zScheduler::Entry* e : scheduler.entries)
    if (!e->duplicate) take(static_cast<zBTTask*>(e->task));
  for (s32 i = 0; i < deadSize; ++i) take(dead[i]);
  // Children before their owners, so every owner is still there to forget
  // its child.
  std::stable_sort(going, going + count, [](const Going& a, const Going& b) { return a.depth > b.depth; });
  for (s32 i = 0; i < count; ++i) {
    zBTTask* task = going[i].task;
    scheduler.Forget(task);
    zBTTask** end = std::remove(dead, dead + deadSize, task);
    deadSize = static_cast<s32>(end - dead);
    if (task->owner && !RunsTree(task->owner, tree)) task->ReportToOwner(eTaskState_Fail);
    CloseTask(task);
  }
  DeleteArray(Memory::GlobalHeap, going, live);
}

// From the last known down: an interpreter that leaves meanwhile (a task's
// cleanup may end its character) moves one already done into its place.
void zBTInterpreter::LetGoOfTreeEverywhere(const zBT* tree) {
  for (s32 i = gKnownCount - 1; i >= 0; --i)
    if (i < gKnownCount) gKnown[i]->LetGoOfTree(tree);
}

void zBTInterpreter::ForgetAll() {
  DeleteArray(Memory::GlobalHeap, gKnown, gKnownCapacity);
  gKnown = nullptr;
  gKnownCount = 0;
  gKnownCapacity = 0;
}

int zBTInterpreter::KnownCount() { return gKnownCount; }
