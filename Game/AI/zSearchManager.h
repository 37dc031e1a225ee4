// The search manager: the game module that owns the search maps of the
// current scene (one per wall net, then one per wall-net group) and runs
// path searches in the background of the frame. Each search is a task of
// its own scheduler that steps its strategy up to 100 times per slice; all
// searches share 1/600 s of each frame. A caller's observer is called when
// its search task is released, one update after the search ended.
//
//   zSearchMap* map = zSearchManager::GetMap(net->id);
//   strategy.Prepare(map, start, goal);
//   if (!zSearchManager::RunSearch(&strategy, &observer)) ... refused ...
//   zSearchManager::AbortSearch(&strategy);        // the observer is not called
//
// Main thread only.
#pragma once

#include "Engine/Util/Delegate.h"
#include "Game/AI/zScheduler.h"
#include "Game/AI/zSearchMap.h"
#include "Game/App/zModuleMgr.h"

using zSearchObserver = Util::DelegateFastP0<void>;

// A search's scheduler task: its strategy, or null when the task is free.
class zSearchTask : public zSchedulerTask {
 public:
  static constexpr int kStepsPerSlice = 100;
  // Up to 100 steps; complete once the strategy is done.
  eTaskState Execute(float dt) override;
  void Cleanup() override { strategy = nullptr; }

  zSearchStrategy* strategy = nullptr;
};

struct SearchTaskEntry {
  zSearchTask task;
  zSearchObserver* observer = nullptr;
};

// The scene's maps by the id of their source.
struct zSearchMapDepot {
  struct ItemEntry {
    zSearchMap* item;
    u64 sourceID;
  };
  static constexpr int kMaxCreators = 2;

  // The index of the creator of that source type, added when there is none.
  int RegisterCreator(zDepotItemCreator<zSearchMap>* creator);
  // Every creator's items, creators in registration order.
  void Build();
  void Clear();

  ItemEntry* items = nullptr;
  int itemCount = 0;
  int capacity = 0;
  zDepotItemCreator<zSearchMap>* creators[kMaxCreators] = {};
  int creatorCount = 0;
};

class zSearchManager : public zModule {
 public:
  static constexpr int kMaxSearches = 32;
  static constexpr float kTimeLimit = 0.0016666667f;  // 1/600 s

  // Maps built, the scheduler set up, then SceneReset.
  void SceneSetup() override;
  // Every scheduled search released (their observers called), every entry free.
  void SceneReset() override;
  // The scheduler's memory back, the maps forgotten.
  void SceneExit() override;
  void Timestep(float dt) override;

  // The map of the wall net or group with that id; null when none.
  static zSearchMap* GetMap(u64 sourceID);
  // Schedules a search of the strategy (prepared by the caller); a running
  // search of the same strategy is aborted first. False when all 32 entries
  // are taken or the scheduler refuses.
  static bool RunSearch(zSearchStrategy* strategy, zSearchObserver* observer);
  // Stops every search of the strategy; their observers are not called. An
  // aborted entry stays taken until its task is released.
  static void AbortSearch(zSearchStrategy* strategy);
  // The release observer: calls the entry's observer and frees the entry.
  static void SearchDone(zSchedulerTask* task, eTaskState state);

  zSearchMapDepot mapDepot;
  zScheduler scheduler;
  static zSchedulerObserver releaseObserver;
};

extern zSearchManager gSearchManager;
extern SearchTaskEntry gSearchTasks[zSearchManager::kMaxSearches];
