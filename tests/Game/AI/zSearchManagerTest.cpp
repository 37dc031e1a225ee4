// The search manager running searches of maps made by hand: when observers
// hear of the end, what starting a strategy twice, aborting and refusing do
// to the 32 task entries, and searches longer than one slice of 100 steps.
#include "Game/AI/zSearchManager.h"
#include "tests/Game/AI/NavTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace search_manager_test {

using NavTest::HandMap;

// Counts its calls and notes whether the strategy was done each time.
struct Observer {
  // The delegate is bound to this object's address, so an Observer must stay where it is from its
  // construction until its search has ended.
  Observer() { delegate = zSearchObserver::Bind<Observer, &Observer::Done>(this); }
  void Done() {
    ++calls;
    doneAtCall = strategy && strategy->IsDone();
  }
  zSearchObserver delegate;
  const zSearchStrategy* strategy = nullptr;
  int calls = 0;
  bool doneAtCall = false;
};

class SearchManagerTest : public NavTest::PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    clock_ = std::make_unique<NavTest::StillClock>();
    gSearchManager.SceneSetup();
  }
  void TearDown() override {
    // The manager's entries point to the strategies, so it lets go first. The strategies then give
    // back their own blocks, which the count of 0 relies on.
    gSearchManager.SceneExit();
    for (auto& s : strategies) s->Cleanup();
    strategies.clear();
    EXPECT_EQ(zBTFactory::BlocksInUse(), 0);
    clock_.reset();
    PoolFixture::TearDown();
  }
  // A strategy prepared on the map from its first node to its last.
  zSearchStrategyAStar* Prepared(HandMap& m) {
    strategies.push_back(std::make_unique<zSearchStrategyAStar>());
    zSearchStrategyAStar* s = strategies.back().get();
    EXPECT_TRUE(s->Init(256));
    s->SetCostCalculator(&cost);
    s->Prepare(&m.map, m.Node(0), m.Node(m.map.nodeCount - 1));
    return s;
  }
  static int Taken() {
    int n = 0;
    // An entry counts as taken while it names a strategy.
    for (const SearchTaskEntry& e : gSearchTasks) n += e.task.strategy != nullptr;
    return n;
  }
  // Starting from an index lets a caller find the second entry of a strategy that was started
  // twice. -1 means none.
  static int EntryOf(const zSearchStrategy* s, int from = 0) {
    for (int i = from; i < zSearchManager::kMaxSearches; ++i)
      if (gSearchTasks[i].task.strategy == s) return i;
    return -1;
  }
  static void Update() { gSearchManager.Timestep(1.0f / 60.0f); }

  NavTest::UnitCost cost;
  std::vector<std::unique_ptr<zSearchStrategyAStar>> strategies;

 private:
  std::unique_ptr<NavTest::StillClock> clock_;
};

TEST_F(SearchManagerTest, ASearchDoneInItsFirstSliceIsHeardAtTheStartOfTheNextUpdate) {
  auto m = HandMap::Chain(3);
  zSearchStrategyAStar* s = Prepared(*m);
  Observer o;
  o.strategy = s;
  ASSERT_TRUE(zSearchManager::RunSearch(s, &o.delegate));
  EXPECT_EQ(Taken(), 1);
  Update();
  EXPECT_TRUE(s->IsDone());
  EXPECT_EQ(o.calls, 0) << "not in the update it ended in";
  Update();
  EXPECT_EQ(o.calls, 1);
  EXPECT_TRUE(o.doneAtCall);
  EXPECT_EQ(Taken(), 0);
  Update();
  EXPECT_EQ(o.calls, 1);
}

TEST_F(SearchManagerTest, ALongSearchTakesASliceOfAHundredStepsPerUpdate) {
  // 250 nodes in a row: 250 expansions and the goal's step.
  auto m = HandMap::Chain(250);
  zSearchStrategyAStar* s = Prepared(*m);
  Observer o;
  o.strategy = s;
  ASSERT_TRUE(zSearchManager::RunSearch(s, &o.delegate));
  Update();
  Update();
  EXPECT_FALSE(s->IsDone()) << "200 steps";
  // The search takes 251 steps: 100, 100 and the remaining 51 in this update.
  Update();
  EXPECT_TRUE(s->IsDone());
  Update();
  EXPECT_EQ(o.calls, 1);
  EXPECT_TRUE(s->IsPathFound());
}

TEST_F(SearchManagerTest, StartingAStrategyTwiceAbortsTheFirstWhoseEntryStaysTakenUntilItsRelease) {
  auto m = HandMap::Chain(250);
  zSearchStrategyAStar* s = Prepared(*m);
  Observer first, second;
  first.strategy = second.strategy = s;
  ASSERT_TRUE(zSearchManager::RunSearch(s, &first.delegate));
  Update();
  // The strategy is shared by both searches, so it must be set back to its start before the second
  // one runs.
  s->Prepare(&m->map, m->Node(0), m->Node(249));
  ASSERT_TRUE(zSearchManager::RunSearch(s, &second.delegate));
  const int a = EntryOf(s), b = EntryOf(s, a + 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1) << "the aborted entry is still taken";
  // The abort takes the observer out of the entry, so its later release has nobody to tell.
  EXPECT_EQ(gSearchTasks[a].observer, nullptr);
  for (int i = 0; i < 6; ++i) Update();
  EXPECT_EQ(first.calls, 0) << "an aborted search is not heard of";
  EXPECT_EQ(second.calls, 1);
  EXPECT_TRUE(second.doneAtCall);
  EXPECT_EQ(Taken(), 0);
}

TEST_F(SearchManagerTest, The33rdSearchOfAFrameIsRefused) {
  auto m = HandMap::Chain(3);
  // Sized once and not grown, since moving an Observer would leave its delegate bound to the old
  // place.
  std::vector<Observer> observers(33);
  // A strategy of its own for each search: running one twice would abort its earlier search.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(zSearchManager::RunSearch(Prepared(*m), &observers[i].delegate)) << i;
  zSearchStrategyAStar* last = Prepared(*m);
  EXPECT_FALSE(zSearchManager::RunSearch(last, &observers[32].delegate));
  EXPECT_EQ(EntryOf(last), -1);
  // One update runs the searches, the next one releases them and calls the observers.
  Update();
  Update();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(observers[i].calls, 1) << i;
  EXPECT_EQ(observers[32].calls, 0);
  EXPECT_TRUE(zSearchManager::RunSearch(last, &observers[32].delegate)) << "entries free again";
  Update();
  Update();
  EXPECT_EQ(observers[32].calls, 1);
  EXPECT_EQ(Taken(), 0);
}

TEST_F(SearchManagerTest, AnAbortFollowedAtOnceByANewSearchRunsTheNewSearchToItsEnd) {
  for (bool sameStrategy : {true, false}) {
    SCOPED_TRACE(sameStrategy);
    auto m = HandMap::Chain(250);
    zSearchStrategyAStar* s = Prepared(*m);
    // The new search either reuses the aborted strategy, so that two entries name it, or brings
    // another.
    zSearchStrategyAStar* next = sameStrategy ? s : Prepared(*m);
    Observer aborted, fresh;
    fresh.strategy = next;
    ASSERT_TRUE(zSearchManager::RunSearch(s, &aborted.delegate));
    Update();
    zSearchManager::AbortSearch(s);
    // After one slice the aborted strategy has taken 100 of its 251 steps; preparing it again
    // discards them. For the other strategy this repeats what Prepared did.
    next->Prepare(&m->map, m->Node(0), m->Node(249));
    ASSERT_TRUE(zSearchManager::RunSearch(next, &fresh.delegate));
    // Normally three slices and then the update that calls the observer; the bound of eight ends
    // the loop if the call does not come.
    for (int i = 0; i < 8 && fresh.calls == 0; ++i) Update();
    EXPECT_EQ(aborted.calls, 0);
    ASSERT_EQ(fresh.calls, 1);
    EXPECT_TRUE(fresh.doneAtCall);
    EXPECT_TRUE(next->IsPathFound());
    Update();
    EXPECT_EQ(Taken(), 0);
  }
}

TEST_F(SearchManagerTest, ASceneResetReleasesEverySearchAndTellsItsObserver) {
  auto m = HandMap::Chain(250);
  zSearchStrategyAStar* s = Prepared(*m);
  Observer o;
  o.strategy = s;
  ASSERT_TRUE(zSearchManager::RunSearch(s, &o.delegate));
  Update();
  gSearchManager.SceneReset();
  EXPECT_EQ(o.calls, 1);
  // The observer is called although the search has had just 100 of its 251 steps. A call therefore
  // does not mean a result; IsDone tells.
  EXPECT_FALSE(o.doneAtCall);
  EXPECT_EQ(Taken(), 0);
}

}  // namespace search_manager_test
