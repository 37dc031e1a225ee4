/*
 * Runs path searches in the background and finds the scene's search maps by id. A search holds one
 * slot of gSearchTasks from RunSearch until the scheduler releases its task, and a non-null
 * strategy is what marks a slot as taken. Timestep drives the scheduler, whose tasks advance their
 * strategies, and the shared release observer then tells the caller and frees the slot. SceneSetup
 * has to come first, since it builds the maps and binds that observer.
 */
#include "Game/AI/zSearchManager.h"

#include "Engine/Memory/Memory.h"

zSearchManager gSearchManager;
SearchTaskEntry gSearchTasks[zSearchManager::kMaxSearches];
zSchedulerObserver zSearchManager::releaseObserver;

namespace {

zSearchMapCreatorNavMesh gNetMaps;
zSearchMapCreatorNavMeshGroup gGroupMaps;

}  // namespace

eTaskState zSearchTask::Execute(float) {
  if (!strategy) return eTaskState_Fail;
  for (int i = 0; i < kStepsPerSlice; ++i) {
    // Step comes before the test, so a strategy that Prepare already finished completes in its
    // first slice.
    strategy->Step();
    if (strategy->IsDone()) return eTaskState_Complete;
  }
  return eTaskState_Running;
}

// --- The depot ----------------------------------------------------------------------------------

int zSearchMapDepot::RegisterCreator(zDepotItemCreator<zSearchMap>* creator) {
  for (int i = 0; i < creatorCount; ++i)
    if (creators[i]->GetSourceAssetType() == creator->GetSourceAssetType()) return i;
  if (creatorCount >= kMaxCreators) return -1;
  creators[creatorCount] = creator;
  return creatorCount++;
}

void zSearchMapDepot::Build() {
  int total = 0;
  for (int c = 0; c < creatorCount; ++c) total += creators[c]->GetItemCount();
  if (total <= 0) return;
  items = NewArray<ItemEntry>(Memory::GlobalHeap, eMemMgrTag_AI, total);
  capacity = itemCount = total;
  int e = 0;
  for (int c = 0; c < creatorCount; ++c) {
    const int n = creators[c]->GetItemCount();
    for (int k = 0; k < n && e < capacity; ++k, ++e) {
      unsigned long long sourceID = 0;
      items[e].item = creators[c]->Create(k, sourceID);
      items[e].sourceID = sourceID;
    }
  }
}

void zSearchMapDepot::Clear() {
  DeleteArray(Memory::GlobalHeap, items, capacity);
  items = nullptr;
  itemCount = capacity = 0;
  for (auto*& c : creators) c = nullptr;
  creatorCount = 0;
}

// --- The module ---------------------------------------------------------------------------------

void zSearchManager::SceneSetup() {
  mapDepot.Clear();
  mapDepot.RegisterCreator(&gNetMaps);
  mapDepot.RegisterCreator(&gGroupMaps);
  mapDepot.Build();
  // With an entry limit of 0, a search started during an update waits for the next one.
  scheduler.Setup(kMaxSearches, kTimeLimit, 0);
  releaseObserver = zSchedulerObserver::BindFunction<&zSearchManager::SearchDone>();
  SceneReset();
}

void zSearchManager::SceneReset() {
  // The scheduler goes first: SearchDone needs the slots' observers in place, and clearing them
  // earlier would leave the callers unnotified.
  scheduler.Reset();
  for (SearchTaskEntry& e : gSearchTasks) {
    e.task.Cleanup();
    e.observer = nullptr;
  }
}

void zSearchManager::SceneExit() {
  scheduler.Exit();
  for (SearchTaskEntry& e : gSearchTasks) {
    e.task.Cleanup();
    e.observer = nullptr;
  }
  mapDepot.Clear();
}

void zSearchManager::Timestep(float dt) { scheduler.Update(dt); }

zSearchMap* zSearchManager::GetMap(u64 sourceID) {
  const zSearchMapDepot& depot = gSearchManager.mapDepot;
  for (int i = 0; i < depot.itemCount; ++i)
    if (depot.items[i].sourceID == sourceID) return depot.items[i].item;
  return nullptr;
}

bool zSearchManager::RunSearch(zSearchStrategy* strategy, zSearchObserver* observer) {
  if (!strategy) return false;
  SearchTaskEntry* freeEntry = nullptr;
  for (SearchTaskEntry& e : gSearchTasks) {
    if (!e.task.strategy) {
      if (!freeEntry) freeEntry = &e;
    } else if (e.task.strategy == strategy) {
      // The abort does not free this slot yet, so the new search needs another: with 31 other
      // searches running, the old one is aborted and the call still returns false.
      gSearchManager.scheduler.Abort(&e.task);
      e.observer = nullptr;
    }
  }
  if (!freeEntry) return false;
  freeEntry->task.strategy = strategy;
  freeEntry->observer = observer;
  if (!gSearchManager.scheduler.Run(&freeEntry->task, nullptr, &releaseObserver)) {
    freeEntry->task.Cleanup();
    freeEntry->observer = nullptr;
    return false;
  }
  return true;
}

void zSearchManager::AbortSearch(zSearchStrategy* strategy) {
  if (!strategy) return;
  for (SearchTaskEntry& e : gSearchTasks) {
    if (e.task.strategy != strategy) continue;
    gSearchManager.scheduler.Abort(&e.task);
    e.observer = nullptr;
  }
}

void zSearchManager::SearchDone(zSchedulerTask* task, eTaskState) {
  for (SearchTaskEntry& e : gSearchTasks) {
    if (&e.task != task) continue;
    // The slot counts as taken during this call, so a search started by the observer goes into a
    // different slot and survives the cleanup below. The state is ignored: a failed search is
    // reported like a complete one.
    if (e.observer) (*e.observer)();
    e.task.Cleanup();
    e.observer = nullptr;
    return;
  }
}
