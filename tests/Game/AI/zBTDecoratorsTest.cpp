// Decorators in running trees: loops (counts from literals, variables and
// ranges, runs per frame, failure, no end), force status, timers (none,
// running out with the child stopped, as the root too), random chances and
// time delays.
#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDecorators.h"
#include "Game/AI/zBTFactory.h"
#include "tests/Support/BTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace BTTest;
using W = Tools::BehaviorTreeWriter;

// Runs small trees of one decorator over one child, frame by frame, and checks what the owner is
// told and what the child did. A test builds a tree, runs it in a client, steps the client with
// Update, and then reads the reports at the client's root and either CountingAction's counter or
// the event log behind Count. Counter and log are shared between clients, so cases that read them
// clear them in between. Blackboard variables are registered before Run, because a run reads its
// bounds when it starts.
constexpr float kFrame = 1.0f / 60.0f;
using Reports = std::vector<eTaskState>;


// An action that succeeds on every run but the failOn-th (counted across
// runs); 0 never fails.
class CountingAction : public zBTActionBaseFamily {
 public:
  static constexpr u32 kType = 0x7E570010;
  u32 GetTypeID() const override { return kType; }
  eTaskState Update(float) override {
    Log().push_back("count:Update");
    // Counts first, then compares: with failOn at 2 the first run gives 1 and succeeds, the second
    // gives 2 and fails. After a reset the count is at least 1 here, so a failOn of 0 matches
    // nothing.
    return ++runs == failOn ? kFail : kDone;
  }
  // Static because the builder makes the action objects and the tests hold no pointer to them. It
  // therefore carries over from one client to the next until a test sets it back to 0.
  static inline int runs = 0;
  static inline int failOn = 0;
};

Vuva::LoopDecoratorParams LoopConst(s32 n) {
  Vuva::LoopDecoratorParams p{};
  p.loopType = Vuva::eLoopType_SingleConst;
  p.loopNum = n;
  return p;
}

// Leaves type at 0, where Variable sets 1. The argument's type picks the overload: Literal(2)
// fills Int and Literal(0.1f) fills Float, so a float bound needs a float literal.
Vuva::DecoratorSource Literal(s32 v) {
  Vuva::DecoratorSource s{};
  s.value.Int = v;
  return s;
}
Vuva::DecoratorSource Literal(float v) {
  Vuva::DecoratorSource s{};
  s.value.Float = v;
  return s;
}
Vuva::DecoratorSource Variable(u32 key) {
  Vuva::DecoratorSource s{};
  s.type = 1;
  s.value.Key = key;
  return s;
}

Vuva::TimeDecoratorParams TimeConst(float seconds) {
  Vuva::TimeDecoratorParams p{};
  p.type = Vuva::eTimerType_Constant;  // 0: also the delay's SingleConst
  p.value = seconds;
  return p;
}

class BTDecoratorsTest : public BTWorld {
 protected:
  void SetUp() override {
    BTWorld::SetUp();
    CountingAction::runs = 0;
    CountingAction::failOn = 0;
    ASSERT_TRUE(zBTActionBuilder::RegisterType(CountingAction::kType, &zBTCreateAction<CountingAction>));
  }
  void TearDown() override {
    // Registrations outlive the fixture object and a second one for the same id is refused, so a
    // leftover would stop the next test in SetUp.
    zBTActionBuilder::UnregisterType(CountingAction::kType);
    BTWorld::TearDown();
  }
  // A decorator (id 1) over one child (id 2).
  template <class P>
  zBT* Over(u8 kind, const P& params, const std::vector<u8>& child, u32 childType = kTestAction) {
    return Build(W(1).Decorator(1, 0, kind, params).Action(2, 0, childType, child).Link(0, 1).Link(1, 2));
  }
  zBT* LoopOverCounter(const Vuva::LoopDecoratorParams& p) {
    return Over(Vuva::eDecoratorType_Loop, p, {}, CountingAction::kType);
  }
};

TEST_F(BTDecoratorsTest, LoopsRunTheirChildTheDrawnNumberOfTimes) {
  struct Case {
    const char* name;
    s32 count;
    int failOn;
    Reports reports;
    int runs;
    int frames;
  };
  // The frame counts follow from two child runs in the first frame and one in each later frame:
  // three runs need 2 frames, while a failure on run 2 still falls in frame 1.
  for (const Case& c : {Case{"zero: Fail without the child", 0, 0, {kFail}, 0, 1},
                        Case{"three over success", 3, 0, {kDone}, 3, 2},
                        Case{"a child failing on run 2", 3, 2, {kFail}, 2, 1},
                        Case{"one", 1, 0, {kDone}, 1, 1}}) {
    SCOPED_TRACE(c.name);
    Log().clear();
    CountingAction::runs = 0;
    CountingAction::failOn = c.failOn;
    Client cl;
    Run(cl, LoopOverCounter(LoopConst(c.count)));
    for (int f = 0; f < c.frames; ++f) {
      // Asked before each step; with the check after the loop, the report has to arrive in exactly
      // the last of the case's frames.
      EXPECT_TRUE(cl.root.reports.empty()) << "not before frame " << c.frames;
      cl.Update();
    }
    EXPECT_EQ(cl.root.reports, c.reports);
    EXPECT_EQ(CountingAction::runs, c.runs);
    // One frame more shows that a finished loop leaves its child alone.
    cl.Update();
    EXPECT_EQ(CountingAction::runs, c.runs);
  }
}

TEST_F(BTDecoratorsTest, ALoopRunsItsChildTwiceInItsFirstFrameThenOncePerFrame) {
  Client c;
  Run(c, LoopOverCounter(LoopConst(5)));
  const int expected[] = {2, 3, 4, 5};
  for (int runs : expected) {
    c.Update();
    EXPECT_EQ(CountingAction::runs, runs);
  }
  EXPECT_EQ(c.root.reports, Reports{kDone});
}

TEST_F(BTDecoratorsTest, LoopBoundsFromVariablesAreReadWhenARunStarts) {
  const u32 kMin = xStrHash("LoopMin"), kMax = xStrHash("LoopMax");
  // Both from variables holding negatives: without end until stopped.
  {
    Vuva::LoopDecoratorParams p{};
    p.loopType = Vuva::eLoopType_RangeExtended;
    p.rangeExt.min = Variable(kMin);
    // Set to 1 beside each bound that comes from a variable; the literal minimum in the next block
    // leaves it at 0.
    p.rangeExt.sourceNumTypeMin = 1;
    p.rangeExt.max = Variable(kMax);
    p.rangeExt.sourceNumTypeMax = 1;
    Client c;
    c.client.blackboard.Register<int>(kMin, -1, false, false);
    c.client.blackboard.Register<int>(kMax, -3, false, false);
    zBTTask* loop = Run(c, LoopOverCounter(p));
    for (int f = 0; f < 20; ++f) c.Update();
    EXPECT_TRUE(c.root.reports.empty());
    // Two runs in the first frame and one in each of the other 19 make 21.
    EXPECT_EQ(CountingAction::runs, 21);
    c.client.interpreter.Stop(loop);
    c.Update();
    c.Update();
    EXPECT_EQ(CountingAction::runs, 21) << "stopped";
    EXPECT_TRUE(c.root.reports.empty()) << "an abort is not reported to the owner";
  }
  // A literal minimum of 2 and a maximum from a variable holding 5.
  {
    Vuva::LoopDecoratorParams p{};
    p.loopType = Vuva::eLoopType_RangeExtended;
    p.rangeExt.min = Literal(2);
    p.rangeExt.max = Variable(kMax);
    p.rangeExt.sourceNumTypeMax = 1;
    // One tree serves all 60 clients, so differing counts show that the number is drawn for each
    // run and not when the tree is built.
    zBT* tree = LoopOverCounter(p);
    std::set<int> counts;
    // If the four counts are equally likely, the chance that 60 runs miss one of them is about 4 *
    // 0.75^60, roughly one in eight million.
    for (int run = 0; run < 60; ++run) {
      CountingAction::runs = 0;
      Client c;
      c.client.blackboard.Register<int>(kMax, 5, false, false);
      Run(c, tree);
      // The highest draw, 5, needs four frames, so five are enough for each run to finish.
      for (int f = 0; f < 5; ++f) c.Update();
      EXPECT_EQ(c.root.reports, Reports{kDone});
      counts.insert(CountingAction::runs);
    }
    EXPECT_EQ(counts, (std::set<int>{2, 3, 4, 5}));
  }
  // One variable for both bounds; a missing variable keeps the bound.
  {
    Vuva::LoopDecoratorParams p{};
    p.loopType = Vuva::eLoopType_SingleVar;
    p.varName = kMin;
    // Without the variable the loop behaves like one with a count of zero: no child run, and Fail.
    for (const auto& [has, runs] : {std::pair{true, 4}, std::pair{false, 0}}) {
      CountingAction::runs = 0;
      Client c;
      if (has) c.client.blackboard.Register<int>(kMin, 4, false, false);
      Run(c, LoopOverCounter(p));
      for (int f = 0; f < 4; ++f) c.Update();
      EXPECT_EQ(CountingAction::runs, runs);
      EXPECT_EQ(c.root.reports, Reports{has ? kDone : kFail});
    }
  }
}

TEST_F(BTDecoratorsTest, ForceStatusReplacesOrInvertsTheChildsResult) {
  struct Case {
    u8 status;
    eTaskState child;
    eTaskState expect;
  };
  // Status 0 forces Done, 1 forces Fail and 2 inverts. The out-of-range 7 is tried only over a
  // succeeding child, where forcing Fail and inverting look the same.
  for (const Case c : {Case{0, kFail, kDone}, Case{0, kDone, kDone}, Case{1, kDone, kFail}, Case{1, kFail, kFail},
                       Case{2, kDone, kFail}, Case{2, kFail, kDone}, Case{7, kDone, kFail}}) {
    SCOPED_TRACE(testing::Message() << "status " << int(c.status) << " child " << c.child);
    Vuva::ForceStatusDecoratorParams p{};
    p.status = c.status;
    Client cl;
    Run(cl, Over(Vuva::eDecoratorType_ForceStatus, p, Act(2, c.child)));
    cl.Update();
    EXPECT_EQ(cl.root.reports, Reports{c.expect});
  }
}

TEST_F(BTDecoratorsTest, ATimerOfZeroCompletesWithoutOpeningItsChild) {
  Client c;
  Run(c, Over(Vuva::eDecoratorType_Timer, TimeConst(0.0f), Act(2, kDone)));
  c.Update();
  EXPECT_EQ(c.root.reports, Reports{kDone});
  EXPECT_EQ(Count("2:Begin"), 0);
}

TEST_F(BTDecoratorsTest, ATimerRunningOutCompletesAndStopsItsChildAlsoAsTheRoot) {
  zBT* tree = Over(Vuva::eDecoratorType_Timer, TimeConst(1.0f), Act(2, kDone, 180));  // a 3-second child
  for (bool asRoot : {false, true}) {
    SCOPED_TRACE(asRoot ? "the root" : "under an owner");
    Log().clear();
    Client c;
    // Opened with a null owner, the timer has nobody to report to, so that pass skips the report
    // check and relies on the child's log.
    zBTTask* timer = asRoot ? c.client.interpreter.Open(tree->root, nullptr) : Run(c, tree);
    ASSERT_NE(timer, nullptr);
    int frames = 0;
    // The child's Cleanup marks the close. The cap of 200 frames keeps the test from hanging if it
    // never comes.
    while (Count("2:Cleanup") == 0 && frames < 200) {
      c.Update(kFrame);
      ++frames;
    }
    // Stopped at about one second (the 62nd frame), closed at the end of the next.
    EXPECT_GE(frames, 61);
    EXPECT_LE(frames, 65);
    if (!asRoot) {
      EXPECT_EQ(c.root.reports, Reports{kDone});
    }
    EXPECT_EQ(Count("2:End"), 1);
    EXPECT_LT(Count("2:Update"), frames) << "stopped, never finished";
    EXPECT_GE(Count("2:Update"), 59);
    EXPECT_TRUE(LiveActions().empty());
  }
}

TEST_F(BTDecoratorsTest, ATimerRepeatsASucceedingChildAndEndsWithAFailure) {
  Client c;
  Run(c, Over(Vuva::eDecoratorType_Timer, TimeConst(0.5f), Act(2, kDone, 1)));  // two frames a run
  // Ten frames are a sixth of a second, inside the timer's half second, so no report is due yet.
  // At two frames a run there is time for about five begins; asking for three leaves slack.
  for (int f = 0; f < 10; ++f) c.Update(kFrame);
  EXPECT_TRUE(c.root.reports.empty());
  EXPECT_GE(Count("2:Begin"), 3) << "run again while time remains";
  Client d;
  Run(d, Over(Vuva::eDecoratorType_Timer, TimeConst(5.0f), Act(2, kFail, 1)));
  // The child's failing run takes two frames, so the report comes long before the 5 seconds are
  // over.
  for (int f = 0; f < 4; ++f) d.Update(kFrame);
  EXPECT_EQ(d.root.reports, Reports{kFail});
}

TEST_F(BTDecoratorsTest, RandomChances) {
  // Runs one tree in a number of fresh clients, a single frame each, and returns how many reported
  // Done. The chance is a percentage, and values above 100 act like 100.
  auto ran = [&](float chance, int runs) {
    Vuva::RandomChanceDecoratorParams p{};
    p.chance = chance;
    zBT* tree = Over(Vuva::eDecoratorType_RandomChance, p, Act(2, kDone));
    Log().clear();
    int done = 0;
    for (int i = 0; i < runs; ++i) {
      Client c;
      Run(c, tree);
      c.Update();
      EXPECT_EQ(c.root.reports.size(), 1u);
      done += !c.root.reports.empty() && c.root.reports[0] == kDone;
    }
    EXPECT_EQ(Count("2:Begin"), done) << "Fail means the child did not run";
    return done;
  };
  EXPECT_EQ(ran(100.0f, 50), 50);
  EXPECT_EQ(ran(150.0f, 10), 10);
  // 400 even draws average 200 with a standard deviation of 10, so the limits lie five deviations
  // out and a chance failure is very unlikely.
  const int half = ran(50.0f, 400);
  EXPECT_GT(half, 150);
  EXPECT_LT(half, 250);
  EXPECT_LT(ran(0.0f, 50), 2);
}

TEST_F(BTDecoratorsTest, ADelayOpensItsChildInTheFrameItsTimeIsReached) {
  Client c;
  Run(c, Over(Vuva::eDecoratorType_TimeDelay, TimeConst(0.5f), Act(2, kDone)));
  int frames = 0;
  while (Count("2:Begin") == 0 && frames < 100) {
    c.Update(kFrame);
    ++frames;
    if (Count("2:Begin") == 0) {
      EXPECT_TRUE(c.root.reports.empty()) << "running while it waits";
    }
  }
  // 0.5 s * 60 is 30 frames; the 31st allows for rounding in the summed float steps.
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 31) << "0.5 s at 60 frames per second, the first frame counted";
  EXPECT_EQ(c.root.reports, Reports{kDone}) << "the child finished in the frame it opened";
}

TEST_F(BTDecoratorsTest, ADelayRangeFromVariablesIsDrawnWithinItsBounds) {
  const u32 kMin = xStrHash("DelayMin");
  Vuva::TimeDecoratorParams p{};
  p.type = Vuva::eDelayType_RangeExtended;
  p.rangeExt.min = Variable(kMin);
  p.rangeExt.sourceNumTypeMin = 1;
  p.rangeExt.max = Literal(0.1f);  // below the minimum: raised to it
  zBT* tree = Over(Vuva::eDecoratorType_TimeDelay, p, Act(2, kDone));
  Client c;
  c.client.blackboard.Register<float>(kMin, 0.25f, false, false);
  Run(c, tree);
  int frames = 0;
  while (Count("2:Begin") == 0 && frames < 100) {
    c.Update(0.05f);
    ++frames;
  }
  // With the maximum raised to 0.25 the draw has one possible outcome: 0.25 / 0.05 is 5 frames, or
  // 6 with rounding. A delay left near 0.1 s would open the child around frame 2.
  EXPECT_GE(frames, 5);
  EXPECT_LE(frames, 6);
}

}  // namespace
