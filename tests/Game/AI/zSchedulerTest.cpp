// The cooperative scheduler: when a task is stepped, announced and released;
// starts during an update within and beyond the per-update quota; suspend,
// resume and abort inside and outside an update (duplicates included); the
// capacity; the time budget; a reset, also from inside a task.
#include "Core/x/xMemMgr.h"
#include "Engine/System/Time.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zScheduler.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Steps and observers write to this one list, so their order relative to each other can be
// checked. It outlives a test, which is why SetUp clears it.
std::vector<std::string> gLog;

// Answers its script's states in turn (the last one from then on) and runs
// an action of the test's in its step.
class Task : public zSchedulerTask {
 public:
  Task(std::string n, std::vector<eTaskState> s) : name(std::move(n)), script(std::move(s)) {}
  eTaskState Execute(float) override {
    gLog.push_back("step " + name);
    ++steps;
    if (onStep) onStep();
    // The step is already counted, so step n reads script[n - 1]. With a script of three states,
    // step 3 reads index 2 and step 4 stays there. The script must hold at least one state,
    // because the fallback index is size() - 1.
    const eTaskState st = script[static_cast<size_t>(steps - 1) < script.size() ? steps - 1 : script.size() - 1];
    return st;
  }
  std::string name;
  std::vector<eTaskState> script;
  std::function<void()> onStep;
  int steps = 0;
};

std::string NameOf(zSchedulerTask* t) { return static_cast<Task*>(t)->name; }

struct Observers {
  // States are logged as numbers. In the expected strings 1 is running, 2 suspended, 3 complete
  // and 5 aborted.
  void Changed(zSchedulerTask* t, eTaskState s) { gLog.push_back("change " + NameOf(t) + " " + std::to_string(s)); }
  void Released(zSchedulerTask* t, eTaskState s) { gLog.push_back("release " + NameOf(t) + " " + std::to_string(s)); }
  zSchedulerObserver change = zSchedulerObserver::Bind<Observers, &Observers::Changed>(this);
  zSchedulerObserver release = zSchedulerObserver::Bind<Observers, &Observers::Released>(this);
};

std::string Take() {
  std::string s;
  for (const std::string& e : gLog) s += (s.empty() ? "" : ", ") + e;
  gLog.clear();
  return s;
}

class SchedulerTest : public ::testing::Test {
 protected:
  // Memory comes first, then the pool that the scheduler takes its queues from. TearDown undoes
  // this in reverse: the scheduler must let go of its queues before the pool ends, and the pool
  // before the memory under it is popped.
  void SetUp() override {
    xMemInit();
    level_ = xMemPushBase();
    zBTFactory::SceneInit();
    gLog.clear();
  }
  void TearDown() override {
    s.Exit();
    zBTFactory::SceneExit();
    xMemPopBase(level_);
    xMemExit();
  }
  Task* Make(const std::string& name, std::vector<eTaskState> script) {
    // The scheduler is given raw pointers. Separate allocations keep them valid while this vector
    // grows.
    tasks.push_back(std::make_unique<Task>(name, std::move(script)));
    return tasks.back().get();
  }
  bool Run(Task* t) { return s.Run(t, &obs.change, &obs.release); }

  zScheduler s;
  Observers obs;
  std::vector<std::unique_ptr<Task>> tasks;
  int level_ = 0;
};

constexpr eTaskState kRun = eTaskState_Running, kSuspend = eTaskState_Suspend, kComplete = eTaskState_Complete, kFailed = eTaskState_Fail;

TEST_F(SchedulerTest, ATaskEndingInItsFirstStepIsAnnouncedThenAndReleasedAtTheNextUpdate) {
  // The arguments are the number of entries, the time budget of an update in seconds and the
  // number of tasks started during an update that may still run in it.
  s.Setup(1024, -1.0f, 256);
  Task* t = Make("t", {kComplete});
  ASSERT_TRUE(Run(t));
  EXPECT_EQ(Take(), "");
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t, change t 3");
  // Still held: running it again changes nothing.
  zScheduler::Entry* held = t->schedulerEntry;
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(Run(t));
  EXPECT_EQ(t->schedulerEntry, held);
  s.Update(0.1f);
  EXPECT_EQ(Take(), "release t 3") << "released first, and not stepped again";
  EXPECT_EQ(t->schedulerEntry, nullptr);
  ASSERT_TRUE(Run(t));
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t, change t 3");
  EXPECT_EQ(t->steps, 2);
}

TEST_F(SchedulerTest, TasksStartedDuringAnUpdateRunInItUpToTheEntryLimit) {
  struct Case {
    unsigned entryLimit;
    int started;
    int steppedAtOnce;
  };
  // With a limit of 16 and 20 started, 16 run in the update and four wait for the next. A limit of
  // 0 postpones all five.
  for (const Case c : {Case{16, 20, 16}, Case{16, 16, 16}, Case{0, 5, 0}, Case{256, 20, 20}}) {
    SCOPED_TRACE("entry limit " + std::to_string(c.entryLimit) + ", " + std::to_string(c.started) + " started");
    s.Exit();
    s.Setup(1024, -1.0f, c.entryLimit);
    gLog.clear();
    std::vector<Task*> children;
    for (int i = 0; i < c.started; ++i) children.push_back(Make("c" + std::to_string(i), {kComplete}));
    Task* starter = Make("starter", {kComplete});
    starter->onStep = [&] {
      // Run answers true for a task over the limit too: it is accepted and merely stepped later.
      for (Task* k : children) EXPECT_TRUE(Run(k));
    };
    Run(starter);
    s.Update(0.1f);
    int stepped = 0;
    for (Task* k : children) stepped += k->steps;
    EXPECT_EQ(stepped, c.steppedAtOnce);
    if (c.steppedAtOnce > 0) {
      ASSERT_GE(gLog.size(), 3u);
      // Positions 0 and 1 hold the starter's step and its change. With 20 started and a limit of
      // 16, c15 is the last to get in, so it runs first.
      EXPECT_EQ(gLog[2], "step c" + std::to_string(c.steppedAtOnce - 1)) << "the last started runs first";
    }
    EXPECT_EQ(s.entriesAdded, static_cast<unsigned>(c.steppedAtOnce));
    s.Update(0.1f);
    EXPECT_EQ(s.entriesAdded, 0u) << "counted anew in every update";
    for (Task* k : children) EXPECT_EQ(k->steps, 1) << k->name;
    gLog.clear();
  }
}

TEST_F(SchedulerTest, ASuspendedTaskWaitsUntilResumedWhichIsAnnouncedAtOnce) {
  s.Setup(1024, -1.0f, 256);
  Task* t = Make("t", {kSuspend, kSuspend, kComplete});
  Run(t);
  s.Update(0.1f);
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t") << "not stepped while suspended, and suspending is no state change";
  // Outside an update: announced now, stepped in the next update.
  EXPECT_TRUE(s.Resume(t));
  EXPECT_EQ(Take(), "change t 1");
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t");
  // During an update, after its step: stepped again in the same update.
  Task* waker = Make("waker", {kRun});
  // The resume puts a second entry for t at the front of the running update, so t follows waker
  // directly. Its third step completes it.
  waker->onStep = [&] { EXPECT_TRUE(s.Resume(t)); };
  Run(waker);
  s.Update(0.1f);  // t is passed over (suspended); waker resumes it
  EXPECT_EQ(Take(), "step waker, change t 1, step t, change t 3");
  // waker keeps running. A further Resume of the completed t would be refused and fail the
  // expectation in its action.
  waker->onStep = nullptr;
  s.Update(0.1f);
  EXPECT_EQ(Take(), "release t 3, step waker") << "the duplicate goes silently";
}

TEST_F(SchedulerTest, AnAbortOutsideAnUpdateIsAnnouncedAtTheNextOneAndReleasedAfter) {
  s.Setup(1024, -1.0f, 256);
  Task* t = Make("t", {kRun});
  Run(t);
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t");
  EXPECT_TRUE(s.Abort(t));
  EXPECT_EQ(Take(), "") << "nothing until the next update";
  s.Update(0.1f);
  EXPECT_EQ(Take(), "change t 5") << "announced, not executed";
  s.Update(0.1f);
  EXPECT_EQ(Take(), "release t 5");
  EXPECT_EQ(t->steps, 1);
}

TEST_F(SchedulerTest, AnAbortDuringAnUpdateIsSeenAtTheVeryNextStep) {
  s.Setup(1024, -1.0f, 256);
  Task* t = Make("t", {kRun});
  Task* u = Make("u", {kRun});
  Task* killer = Make("killer", {kRun});
  // The order of starting matters: by killer's step t has been stepped and u has not, which gives
  // the two kinds of abort below.
  Run(t);
  Run(killer);
  Run(u);
  killer->onStep = [&] {
    EXPECT_TRUE(s.Abort(t));  // stepped already: a duplicate at the front
    EXPECT_TRUE(s.Abort(u));  // not yet stepped: its own entry
  };
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t, step killer, change t 5, change u 5");
  // Both tasks are aborted by now, and a second Abort answers false.
  killer->onStep = nullptr;
  s.Update(0.1f);
  EXPECT_EQ(Take(), "release t 5, release u 5, step killer") << "each released once";
}

TEST_F(SchedulerTest, ResumeAndAbortRefuseTasksThatEndedOrAreUnknown) {
  s.Setup(1024, -1.0f, 256);
  for (eTaskState end : {kComplete, kFailed}) {
    Task* t = Make("t", {end});
    Run(t);
    s.Update(0.1f);
    // The ended task still holds its entry here, since release waits for the next update. So it is
    // the state that makes both calls refuse.
    EXPECT_FALSE(s.Resume(t)) << end;
    EXPECT_FALSE(s.Abort(t)) << end;
  }
  Task* aborted = Make("a", {kRun});
  Run(aborted);
  s.Abort(aborted);
  EXPECT_FALSE(s.Abort(aborted));
  EXPECT_FALSE(s.Resume(aborted));
  EXPECT_FALSE(s.Resume(nullptr));
  EXPECT_FALSE(s.Abort(nullptr));
  EXPECT_FALSE(s.Run(nullptr, nullptr, nullptr));
  Task* never = Make("n", {kRun});
  EXPECT_FALSE(s.Resume(never));
  EXPECT_FALSE(s.Abort(never));
}

TEST_F(SchedulerTest, AFullSchedulerRefusesRunsUntilAnEntryIsReleased) {
  s.Setup(32, 0.0f, 0);
  std::vector<Task*> held;
  for (int i = 0; i < 32; ++i) {
    // Just t0 ends early, so a single entry comes free during the test.
    held.push_back(Make("t" + std::to_string(i), {i == 0 ? kComplete : kRun}));
    ASSERT_TRUE(Run(held.back())) << i;
  }
  Task* extra = Make("extra", {kComplete});
  EXPECT_FALSE(Run(extra));
  EXPECT_EQ(extra->schedulerEntry, nullptr);
  s.Update(0.1f);  // t0 completes; its entry is held until the next update
  EXPECT_FALSE(Run(extra));
  s.Update(0.1f);
  EXPECT_TRUE(Run(extra));
  EXPECT_FALSE(Run(Make("full", {kRun})));
  // A resume that needs a duplicate entry fails too while all are in use.
  held[1]->onStep = [&] { EXPECT_FALSE(s.Resume(held[1])); };
  s.Update(0.1f);
  EXPECT_EQ(held[1]->steps, 3);
}

TEST_F(SchedulerTest, ABudgetStepsAtLeastOneTaskAndTheRestLeadTheNextUpdateInReverse) {
  System::TimePrivate::Setup(OS_BUS_CLOCK);
  // The test decides how much time passes in a step, so the result does not hang on the speed of
  // the machine.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
  s.Setup(8, 1.0f / 600.0f, 0);
  Task* a = Make("a", {kRun});
  Task* b = Make("b", {kRun});
  Task* c = Make("c", {kRun});
  // a takes 2 ms of the 1.67 ms budget.
  a->onStep = [] { Platform::AdvanceClockTicks(OSMillisecondsToTicks(2)); };
  for (Task* t : {a, b, c}) Run(t);
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step a");
  a->onStep = nullptr;
  s.Update(0.1f);
  // b and c were left over and come first, the later one leading. a, which had its step, goes
  // behind them.
  EXPECT_EQ(Take(), "step c, step b, step a");
  // The clock is shared by the whole process, so it is put back. The checks above are EXPECT and
  // not ASSERT, so a failing one still lets these lines run.
  Platform::UseRealClock();
  System::TimePrivate::Reset();
}

TEST_F(SchedulerTest, ResetTellsEveryReleaseObserverTheTaskState) {
  s.Setup(1024, -1.0f, 256);
  Task* running = Make("r", {kRun});
  Task* suspended = Make("s", {kSuspend});
  Task* done = Make("d", {kComplete});
  Task* waiting = Make("w", {kRun});
  for (Task* t : {running, suspended, done}) Run(t);
  s.Update(0.1f);
  Run(waiting);
  Take();
  s.Reset();
  EXPECT_EQ(Take(), "release r 1, release s 2, release d 3, release w 1");
  EXPECT_TRUE(s.entries.Empty());
  EXPECT_TRUE(s.active.Empty());
  for (Task* t : {running, suspended, done, waiting}) EXPECT_EQ(t->schedulerEntry, nullptr);
  EXPECT_TRUE(s.setupDone) << "a reset keeps the set-up";
  s.Update(0.1f);
  EXPECT_EQ(Take(), "");
}

TEST_F(SchedulerTest, ATaskMayResetItsSchedulerFromItsOwnStep) {
  s.Setup(1024, -1.0f, 256);
  Task* restarter = Make("x", {kComplete});
  Task* other = Make("o", {kRun});
  Run(restarter);
  Run(other);
  restarter->onStep = [&] { s.Setup(1024, -1.0f, 256); };  // what a restarted behaviour does
  s.Update(0.1f);
  // The Setup call releases x while its step is still going on, so x is reported with state 1 and
  // the kComplete it returns is dropped. o loses its entry before its turn and is not stepped.
  EXPECT_EQ(Take(), "step x, release x 1, release o 1") << "its own step's result goes with the released entry";
  EXPECT_EQ(zBTFactory::BlocksInUse(), 2) << "only the two queues";
  s.Update(0.1f);
  EXPECT_EQ(Take(), "");
}

TEST_F(SchedulerTest, ATaskResumedFromItsOwnStepRunsAgainInTheSameUpdate) {
  s.Setup(1024, -1.0f, 256);
  Task* t = Make("t", {kRun, kComplete});
  t->onStep = [&] {
    // Limits the resume to the first step: steps is counted before the action runs, so it reads 1
    // there.
    if (t->steps == 1) {
      EXPECT_TRUE(s.Resume(t));
    }
  };
  Run(t);
  s.Update(0.1f);
  EXPECT_EQ(Take(), "step t, change t 1, step t, change t 3");
  s.Update(0.1f);
  EXPECT_EQ(Take(), "release t 3");
  EXPECT_EQ(zBTFactory::BlocksInUse(), 2) << "the duplicate was given back too";
}

TEST_F(SchedulerTest, WithoutItsQueuesTheSchedulerSchedulesNothing) {
  // A scheduler that is not set up, and one whose pool had no room.
  TestSupport::ReportCapture reports;
  Task* t = Make("t", {kComplete});
  EXPECT_FALSE(Run(t));
  s.Update(0.1f);
  zBTFactory::SceneExit();
  s.Setup(1024, -1.0f, 256);
  EXPECT_FALSE(s.setupDone);
  EXPECT_FALSE(Run(t));
  EXPECT_EQ(Take(), "");
  EXPECT_TRUE(reports.Has("no behaviour-tree pool")) << reports.text();
  // TearDown calls SceneExit, so the pool taken away above is set up again first.
  zBTFactory::SceneInit();
}

}  // namespace
