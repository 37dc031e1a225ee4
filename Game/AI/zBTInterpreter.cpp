#include "Game/AI/zBTInterpreter.h"

#include "Engine/Memory/Memory.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNode.h"
#include "Platform/OS/OS.h"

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
}

void zBTInterpreter::Prepare() {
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
}
