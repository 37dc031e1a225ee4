// Running trees through an interpreter: the composites by table (empty ones,
// priority, sequence, probability, random and random2 selectors, parallel
// policies), conditions with and without negation, references, the leaves'
// Begin/End protocol when they finish, are stopped or are woken, unknown
// and shared leaves, whole trees in one update, the pool given back, and a
// child the scheduler cannot take.
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNodes.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "Core/x/xString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace BTTest;
using W = Tools::BehaviorTreeWriter;


// The labels of the leaves that began, in order.
std::string Ran() {
  // Works for log entries of the form label, colon, event. "2:Begin", "2:Update", "3:Begin" gives
  // "2 3". An entry must contain a colon: without one, compare would be called with npos as its
  // start and throw std::out_of_range.
  std::string s;
  for (const std::string& e : Log()) {
    const size_t colon = e.find(':');
    if (e.compare(colon, std::string::npos, ":Begin") == 0) s += (s.empty() ? "" : " ") + e.substr(0, colon);
  }
  return s;
}

// Adds a shortcut for tests that need just the root's reports. Tests that look at a run between
// updates, or reuse a client for a second run, make their own Client instead.
class BTNodesTest : public BTWorld {
 protected:
  // Runs the tree on a fresh client for up to frames updates; the root's
  // reports.
  std::vector<eTaskState> RunTree(zBT* tree, int frames = 1) {
    // The client lives for this call, so whatever still runs is closed when it goes out of scope.
    // The reports are copied out before that, while the log outlives the client and can be read
    // afterwards.
    Client c;
    Run(c, tree);
    for (int i = 0; i < frames; ++i) c.Update();
    return c.root.reports;
  }
};

// A leaf that succeeds, fails or keeps running.
W& LeafS(W& w, s32 id, s32 order) { return w.Action(id, order, kTestAction, Act(id, kDone)); }
W& LeafF(W& w, s32 id, s32 order) { return w.Action(id, order, kTestAction, Act(id, kFail)); }
// 1000 is far more updates than any test here makes, so this leaf ends by being stopped or closed,
// not by finishing.
W& LeafR(W& w, s32 id, s32 order) { return w.Action(id, order, kTestAction, Act(id, kDone, 1000)); }

// Each row is built, run for one update on a fresh client, and checked for the root's report and
// the leaves that began. Links go from parent to child with 0 as the root, and may name a node
// that is added later, as the rows do with their leaves.
TEST_F(BTNodesTest, CompositesByTable) {
  struct Case {
    const char* name;
    // Returns the writer by value: the leaf helpers return a reference to the lambda's local w,
    // which has to be copied before that local goes away.
    std::function<W()> tree;
    eTaskState report;
    const char* ran;
  };
  using Vuva::eSelectorType_Priority;
  const Case cases[] = {
      {"an empty sequence", [] { return W(1).Sequence(1, 0).Link(0, 1); }, kUnknown, ""},
      {"an empty selector", [] { return W(1).Selector(1, 0, eSelectorType_Priority).Link(0, 1); }, kUnknown, ""},
      {"an empty parallel", [] { return W(1).Parallel(1, 0, 1, 1).Link(0, 1); }, kDone, ""},
      {"a sequence takes Unknown as success",
       [] {
         // Node 2 is an empty selector and answers kUnknown, as the second row shows. The sequence
         // moves on to leaf 3, whose success becomes the result; had Unknown counted as a failure,
         // leaf 3 would not have begun.
         W w(1);
         w.Sequence(1, 0).Selector(2, 0, eSelectorType_Priority).Link(0, 1).Link(1, 2).Link(1, 3);
         return LeafS(w, 3, 1);
       },
       kDone, "3"},
      {"a selector takes Unknown as failure",
       [] {
         // The mirror of the row above: the empty sequence answers kUnknown, and the selector goes
         // on to leaf 3 instead of stopping there as it would on a success.
         W w(1);
         w.Selector(1, 0, eSelectorType_Priority).Sequence(2, 0).Link(0, 1).Link(1, 2).Link(1, 3);
         return LeafS(w, 3, 1);
       },
       kDone, "3"},
      {"a priority selector stops at the first success",
       [] {
         // Leaf 2 fails, leaf 3 succeeds, and leaf 4 must not appear in the log.
         W w(1);
         w.Selector(1, 0, eSelectorType_Priority).Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
         return LeafS(LeafS(LeafF(w, 2, 0), 3, 1), 4, 2);
       },
       kDone, "2 3"},
      {"a priority selector answers its last child's failure",
       [] {
         W w(1);
         w.Selector(1, 0, eSelectorType_Priority).Link(0, 1).Link(1, 2).Link(1, 3);
         return LeafF(LeafF(w, 2, 0), 3, 1);
       },
       kFail, "2 3"},
      {"a sequence stops at the first failure",
       [] {
         W w(1);
         w.Sequence(1, 0).Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
         return LeafS(LeafF(LeafS(w, 2, 0), 3, 1), 4, 2);
       },
       kFail, "2 3"},
      {"a sequence of successes completes",
       [] {
         W w(1);
         w.Sequence(1, 0).Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
         return LeafS(LeafS(LeafS(w, 2, 0), 3, 1), 4, 2);
       },
       kDone, "2 3 4"},
      {"weights 0, 0, 1: third, first, second",
       [] {
         // Leaf 4 holds all the weight, so it is drawn first. The two that remain both weigh 0 and
         // are taken in child order, which gives "4 2 3". The leaves fail so that the selector has
         // to go through all three.
         W w(1);
         w.ProbabilitySelector(1, 0, {W::Weight::Literal(0), W::Weight::Literal(0), W::Weight::Literal(1)})
             .Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
         return LeafF(LeafF(LeafF(w, 2, 0), 3, 1), 4, 2);
       },
       kFail, "4 2 3"},
      {"a weight from a variable the client lacks counts 0",
       [] {
         // Nothing registers 0x999 on the client, so leaf 2 weighs 0 against 1 for leaf 3 and
         // comes second. It is still tried: a weight of 0 puts a child back but does not exclude
         // it.
         W w(1);
         w.ProbabilitySelector(1, 0, {W::Weight::Variable(0x999), W::Weight::Literal(1)})
             .Link(0, 1).Link(1, 2).Link(1, 3);
         return LeafF(LeafF(w, 2, 0), 3, 1);
       },
       kFail, "3 2"},
      {"a parallel opens its children last first, so the first runs first",
       [] {
         W w(1);
         w.Parallel(1, 0, 1, 1).Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
         return LeafS(LeafS(LeafS(w, 2, 0), 3, 1), 4, 2);
       },
       kDone, "2 3 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    zBT* tree = Build(c.tree());
    ASSERT_NE(tree, nullptr);
    // Comparing with a vector of one element also catches a root that reports twice, or not at
    // all.
    EXPECT_EQ(RunTree(tree), std::vector<eTaskState>{c.report}) << "within one update";
    EXPECT_EQ(Ran(), c.ran);
  }
}

// The five leaves fail, so the selector runs through its whole drawn order before it answers
// kFail. That makes the complete order visible in the log.
TEST_F(BTNodesTest, ARandomSelectorTriesEveryChildOnce) {
  W w(1);
  w.Selector(1, 0, Vuva::eSelectorType_Random).Link(0, 1);
  for (int i = 0; i < 5; ++i) LeafF(w, 10 + i, i).Link(1, 10 + i);
  zBT* tree = Build(w);
  std::set<std::string> orders;
  for (int run = 0; run < 8; ++run) {
    Log().clear();
    EXPECT_EQ(RunTree(tree), std::vector<eTaskState>{kFail});
    std::string ran = Ran();
    orders.insert(ran);
    std::string sorted = ran;
    std::vector<std::string> labels;
    // The labels have two digits and are joined by one space, hence the step of 3: "12 10 14 11
    // 13" is cut at 0, 3, 6, 9 and 12. Leaf ids outside 10 to 99 would break this.
    for (size_t at = 0; at < ran.size(); at += 3) labels.push_back(ran.substr(at, 2));
    std::sort(labels.begin(), labels.end());
    // The sorted labels must match exactly, so a child tried twice fails the test just as a
    // skipped one does.
    EXPECT_EQ(labels, (std::vector<std::string>{"10", "11", "12", "13", "14"}));
  }
  // Five children have 120 orders. With even draws, eight runs that all agree are practically
  // impossible, so a single order means that nothing was drawn.
  EXPECT_GT(orders.size(), 1u) << "the order is drawn";
}

TEST_F(BTNodesTest, AProbabilityWeightIsReadFromTheClientsBlackboardAtTheStartOfARun) {
  W w(1);
  w.ProbabilitySelector(1, 0, {W::Weight::Literal(0), W::Weight::Variable(0x77)}).Link(0, 1).Link(1, 2).Link(1, 3);
  zBT* tree = Build(LeafF(LeafF(w, 2, 0), 3, 1));
  Client c;
  // Registered as 0 before the first run, so that the weight exists but gives leaf 3 no advantage.
  c.client.blackboard.Register<float>(0x77, 0.0f, false, false);
  Run(c, tree);
  c.Update();
  EXPECT_EQ(Ran(), "2 3") << "both weights 0: in their order";
  Log().clear();
  // The same client and the same built tree are used again. The order changes from "2 3" to "3 2",
  // so the weight cannot have been fixed when the tree was built or kept from the first run.
  c.client.blackboard.Write(0x77, 5.0f);
  Run(c, tree);
  c.Update();
  EXPECT_EQ(Ran(), "3 2") << "the weighted child first";
}

TEST_F(BTNodesTest, ARandom2SelectorWithGapOneAlternatesAcrossClients) {
  W w(1);
  w.Selector(1, 0, Vuva::eSelectorType_Random2, 1).Link(0, 1).Link(1, 2).Link(1, 3);
  zBT* tree = Build(LeafS(LeafS(w, 2, 0), 3, 1));
  Client a, b;
  std::vector<std::string> picks;
  for (int run = 0; run < 6; ++run) {
    // Even runs use client a, odd runs client b. The picks still alternate across both, so the
    // memory of the last pick goes with the tree and not with a client.
    Client& c = run % 2 ? b : a;
    Log().clear();
    Run(c, tree);
    c.Update();
    picks.push_back(Ran());
  }
  for (size_t i = 1; i < picks.size(); ++i) {
    EXPECT_NE(picks[i], picks[i - 1]) << "run " << i;
    // With two children and strict alternation, even runs repeat pick 0 and odd runs repeat pick
    // 1. The first pick is drawn, so the test fixes the pattern and not which leaf starts.
    EXPECT_EQ(picks[i], picks[i % 2]);
  }
  // With gap 0 nothing is held back: both children keep being drawn.
  W z(2);
  z.Selector(1, 0, Vuva::eSelectorType_Random2, 0).Link(0, 1).Link(1, 2).Link(1, 3);
  zBT* free = Build(LeafS(LeafS(z, 2, 0), 3, 1));
  std::set<std::string> seen;
  // With even draws, the chance that 16 runs miss one of the two children is 2 in 65536, so the
  // check below is practically stable.
  for (int run = 0; run < 16; ++run) {
    Log().clear();
    RunTree(free);
    seen.insert(Ran());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"2", "3"}));
}

// A policy of 0 settles the parallel on the first child with that result, while 1 waits for all of
// them. The rows combine finishing leaves with one that keeps running, to tell a stopped child
// from a finished one.
TEST_F(BTNodesTest, ParallelPolicies) {
  struct Case {
    const char* name;
    u8 success, fail;
    // Adds leaves 2 and 3 to a writer that already holds the parallel and its links, and returns
    // that same writer.
    std::function<W&(W&)> children;  // ids 2 and 3
    int frames;
    std::vector<eTaskState> reports;
  };
  const Case cases[] = {
      {"success 0 ends with the first success and stops the rest", 0, 1,
       [](W& w) -> W& { return LeafR(LeafS(w, 2, 0), 3, 1); }, 3, {kDone}},
      {"success 1 waits for every child", 1, 1,
       [](W& w) -> W& { return w.Action(2, 0, kTestAction, Act(2, kDone, 2)).Action(3, 1, kTestAction, Act(3, kDone)); },
       3, {kDone}},
      {"both 1: a success and a failure fail once none runs", 1, 1,
       [](W& w) -> W& { return w.Action(2, 0, kTestAction, Act(2, kFail, 1)).Action(3, 1, kTestAction, Act(3, kDone)); },
       3, {kFail}},
      {"fail 0 ends with the first failure and stops the rest", 1, 0,
       [](W& w) -> W& { return LeafR(LeafF(w, 2, 0), 3, 1); }, 3, {kFail}},
      {"success 1 with one child running forever keeps running", 1, 1,
       [](W& w) -> W& { return LeafR(LeafS(w, 2, 0), 3, 1); }, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    W w(1);
    w.Parallel(1, 0, c.success, c.fail).Link(0, 1).Link(1, 2).Link(1, 3);
    zBT* tree = Build(c.children(w));
    ASSERT_NE(tree, nullptr);
    {
      // The inner scope closes the client before the last two checks, so a leaf that was still
      // running gets its End and Cleanup by then.
      Client cl;
      Run(cl, tree);
      for (int i = 0; i < c.frames; ++i) cl.Update();
      EXPECT_EQ(cl.root.reports, c.reports);
      // A stopped child is never reported; each leaf ends exactly once.
      for (const char* leaf : {"2", "3"}) {
        // Leaf 3 must have begun even in the rows where leaf 2 settles the result at once: the
        // parallel opens both children before it acts on a result.
        EXPECT_EQ(Count(std::string(leaf) + ":Begin"), 1) << leaf;
        EXPECT_LE(Count(std::string(leaf) + ":End"), 1) << leaf;
      }
      // When the parallel has reported, both leaves have ended, one of them perhaps by being
      // stopped. In the row without a report leaf 2 has finished and leaf 3 still runs, so one End
      // is logged so far.
      EXPECT_EQ(Count("2:End") + Count("3:End"), c.reports.empty() ? 1 : 2);
    }
    EXPECT_EQ(Count("2:Cleanup") + Count("3:Cleanup"), 2) << "everything is given back";
    EXPECT_EQ(Count("2:End") + Count("3:End"), 2);
  }
}

// An instant condition (type 0) answers in its first frame. A monitoring one (type 1) keeps
// running while its answer holds and fails when it turns false. Negation is applied before either
// rule: false, false, true negated reads true, true, false and fails in frame 3.
TEST_F(BTNodesTest, ConditionsAndNegation) {
  struct Case {
    const char* name;
    u32 conditionType;
    bool negate;
    std::vector<bool> values;  // the condition's answer in each frame
    std::vector<eTaskState> reports;
    int reportFrame;  // the frame (1-based) of the report, 0 for none
  };
  const Case cases[] = {
      {"instant true", 0, false, {true}, {kDone}, 1},
      {"instant false", 0, false, {false}, {kFail}, 1},
      {"instant negated false", 0, true, {false}, {kDone}, 1},
      {"instant negated true", 0, true, {true}, {kFail}, 1},
      {"monitoring while true, then false", 1, false, {true, true, false}, {kFail}, 3},
      {"monitoring negated while false, then true", 1, true, {false, false, true}, {kFail}, 3},
      {"monitoring never completes", 1, false, {true, true, true, true}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    zBT* tree = Build(W(1).Condition(5, 0, c.conditionType, kTestCondition, Cond(5), c.negate).Link(0, 5));
    ASSERT_NE(tree, nullptr);
    Client cl;
    Run(cl, tree);
    int frame = 0;
    for (bool v : c.values) {
      // Set before the update, so that the evaluation in this frame sees it. The key is the label
      // given to Cond(5).
      ConditionValues()[5] = v;
      cl.Update();
      ++frame;
      if (frame < c.reportFrame) {
        EXPECT_TRUE(cl.root.reports.empty()) << "frame " << frame;
      }
    }
    EXPECT_EQ(cl.root.reports, c.reports);
    // One evaluation per frame, up to and including the frame of the report. The row that never
    // reports expects as many as it has values, which is 4.
    EXPECT_EQ(Count("5:Evaluate"), c.reportFrame ? c.reportFrame : static_cast<int>(c.values.size()));
  }
}

TEST_F(BTNodesTest, UnknownConditionTypesAreFalseAndAnUnknownConditionKindIsAFailedOpen) {
  // A type id no builder knows: the shared always-false condition.
  EXPECT_EQ(RunTree(Build(W(1).Condition(5, 0, 0, 0x12345678, Cond(5), false).Link(0, 5))),
            std::vector<eTaskState>{kFail});
  EXPECT_EQ(RunTree(Build(W(2).Condition(5, 0, 0, 0x12345678, Cond(5), true).Link(0, 5))),
            std::vector<eTaskState>{kDone});
  EXPECT_EQ(RunTree(Build(W(3).Condition(5, 0, 0, xStrHash("Condition_AlwaysTrue"), {}, false).Link(0, 5))),
            std::vector<eTaskState>{kDone});
  // A condition kind other than instant or monitoring gives no task.
  W w(4);
  // The sequence treats the child that could not be opened as a failure: leaf 6 does not begin and
  // the condition is not evaluated.
  w.Sequence(1, 0).Condition(5, 0, 2, kTestCondition, Cond(5), false).Link(0, 1).Link(1, 5).Link(1, 6);
  Log().clear();
  EXPECT_EQ(RunTree(Build(LeafS(w, 6, 1))), std::vector<eTaskState>{kFail});
  EXPECT_EQ(Ran(), "");
  EXPECT_EQ(Count("5:Evaluate"), 0);
  EXPECT_EQ(gConditionTrue.Evaluate(), true) << "the shared conditions stay";
  EXPECT_EQ(gConditionFalse.Evaluate(), false);
}

TEST_F(BTNodesTest, AReferenceWithoutATreeToOpenFails) {
  Client c;
  c.client.blackboard.Register<Vuva::uid>(0x10, 0, false, false);
  c.client.blackboard.Register<int>(0x11, 5, false, false);
  struct Case {
    const char* name;
    u32 refType;
    u32 task;
  };
  // With reference type 1 the last number is a blackboard key; the rows cover a key holding 0, an
  // unregistered key and a key registered as int instead of uid. All four end in a plain kFail
  // from the root.
  for (const Case r : {Case{"a uid variable holding 0", 1, 0x10}, Case{"a missing variable", 1, 0x99},
                       Case{"a variable of another kind", 1, 0x11}, Case{"a goal", 0, 0x10}}) {
    SCOPED_TRACE(r.name);
    // The client is shared by the rows because the variables are registered on it, so the reports
    // of the row before have to go.
    c.root.reports.clear();
    Run(c, Build(W(1).Reference(1, 0, r.refType, r.task).Link(0, 1)));
    c.Update();
    EXPECT_EQ(c.root.reports, std::vector<eTaskState>{kFail});
  }
}

TEST_F(BTNodesTest, AStoppedActionGetsEndOnceAtCleanup) {
  W w(1);
  w.Sequence(1, 0).Link(0, 1).Link(1, 2);
  zBT* tree = Build(LeafR(w, 2, 0));
  Client c;
  zBTTask* root = Run(c, tree);
  c.Update();
  c.Update();
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:Update");
  // Stopping the root does not reach the action directly. The abort passes down through the
  // sequence over the following updates, so End is still absent after the first of them.
  c.client.interpreter.Stop(root);
  c.Update();  // the sequence's abort is seen and stops the action
  EXPECT_EQ(Count("2:End"), 0) << "not yet";
  c.Update();  // both released, closed
  c.Update();
  EXPECT_EQ(Count("2:End"), 1);
  EXPECT_EQ(Count("2:Cleanup"), 1);
  EXPECT_EQ(Count("2:Update"), 2) << "an aborted action is not updated";
  EXPECT_TRUE(c.root.reports.empty()) << "an aborted task never reports";
  // An action that finishes under its owner ends then, not again at cleanup.
  Log().clear();
  W x(2);
  x.Sequence(1, 0).Link(0, 1).Link(1, 2);
  Run(c, Build(LeafS(x, 2, 0)));
  c.Update();
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End");
  c.Update();
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End 2:Cleanup");
  // Without an owner (the root of a run) it ends at cleanup.
  Log().clear();
  W y(3);
  // The leaf hangs directly under the root and is opened with no owner to report to. It finishes
  // in the first update like the one above, but its End comes in the second, just before Cleanup.
  c.client.interpreter.Open(Build(LeafS(y, 2, 0).Link(0, 2))->root, nullptr);
  c.Update();
  EXPECT_EQ(Trace(), "2:Begin 2:Update");
  c.Update();
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End 2:Cleanup");
}

TEST_F(BTNodesTest, ASuspendedActionWakesThroughItsResumeCallback) {
  W w(1);
  w.Sequence(1, 0).Link(0, 1).Link(1, 2).Link(1, 3);
  // The leaf first answers Suspend, and kDone once it has been woken.
  w.Action(2, 0, kTestAction, Act(2, eTaskState_Suspend, 0, kDone));
  zBT* tree = Build(LeafS(w, 3, 1));
  Client c;
  Run(c, tree);
  c.Update();
  c.Update();
  EXPECT_EQ(Count("2:Update"), 1) << "suspended: not updated";
  auto* action = static_cast<TestAction*>(LiveActions()[2]);
  ASSERT_NE(action, nullptr);
  ASSERT_NE(action->resumeCB, nullptr);
  // Set before the callback runs, so that it is in place whenever the leaf is updated next.
  action->woken = true;
  (*action->resumeCB)();
  // One update is enough for the woken leaf to finish, for the sequence to open leaf 3 and for the
  // root to report.
  c.Update();
  EXPECT_EQ(Count("2:Update"), 2);
  EXPECT_EQ(c.root.reports, std::vector<eTaskState>{kDone});
  EXPECT_EQ(Ran(), "2 3");
}

TEST_F(BTNodesTest, UnknownActionTypesFailAndTheSharedActionsAreNeverGivenBack) {
  const u32 complete = xStrHash("Action_AlwaysComplete");
  const u32 completeOtherCase = xStrHash("action_alwayscomplete");
  ASSERT_EQ(complete, completeOtherCase) << "type ids fold letter case";
  W w(1);
  w.Sequence(1, 0).Action(2, 0, complete, {}).Action(3, 1, completeOtherCase, {}).Link(0, 1).Link(1, 2).Link(1, 3);
  zBT* tree = Build(w);
  // The second update lets the finished tasks be cleaned up, so each later run uses the shared
  // action after an earlier run has let go of it.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(RunTree(tree, 2), std::vector<eTaskState>{kDone});
  EXPECT_EQ(RunTree(Build(W(2).Action(2, 0, 0x0BADF00D, {}).Link(0, 2))), std::vector<eTaskState>{kFail});
  EXPECT_EQ(RunTree(Build(W(3).Action(2, 0, xStrHash("Action_AlwaysFail"), {}).Link(0, 2))),
            std::vector<eTaskState>{kFail});
  Client c;
  zBTAction* shared = c.actions.BuildAction(static_cast<int>(complete), nullptr);
  EXPECT_EQ(shared, &zBTAction::gActionAlwaysComplete);
  EXPECT_EQ(c.actions.BuildAction(static_cast<int>(complete), nullptr), shared) << "the same object each time";
  // Counted after both builds, so the comparison covers Destroy alone: handing back the shared
  // action must leave the pool as it was.
  const int blocks = zBTFactory::BlocksInUse();
  c.actions.Destroy(shared);
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks);
  EXPECT_EQ(shared->Update(0), kDone) << "still usable";
  EXPECT_EQ(shared->GetTypeID(), complete);
}

TEST_F(BTNodesTest, ATreeWhoseTasksAllFinishAtOnceCompletesInOneUpdateAndGivesThePoolBack) {
  const int before = zBTFactory::BlocksInUse();
  {
    W w(1);
    // The outer sequence holds one composite of each kind, with orders 0 to 4. Leaf 10 is the only
    // one that fails, and leaf 11 makes up for it in the priority selector, so all five children
    // succeed and the root reports kDone.
    w.Sequence(1, 0)
        .Selector(2, 0, Vuva::eSelectorType_Priority)
        .Parallel(3, 1, 1, 1)
        .ProbabilitySelector(4, 2, {W::Weight::Literal(1)})
        .Selector(5, 3, Vuva::eSelectorType_Random2, 1)
        .Sequence(6, 4, 1)
        .Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4).Link(1, 5).Link(1, 6)
        .Link(2, 10).Link(2, 11).Link(3, 12).Link(3, 13).Link(4, 14).Link(5, 15).Link(6, 16).Link(6, 17);
    LeafF(w, 10, 0);
    LeafS(w, 11, 1);
    LeafS(LeafS(w, 12, 0), 13, 1);
    LeafS(w, 14, 0);
    LeafS(w, 15, 0);
    LeafS(LeafS(w, 16, 0), 17, 1);
    zBT* tree = Build(w);
    ASSERT_NE(tree, nullptr);
    Client c;
    // Taken after the client is made, because the client's own queues come from the same pool. The
    // check after the second update compares with this count, the one after the scope with the
    // count before the client existed.
    const int withQueues = zBTFactory::BlocksInUse();
    Run(c, tree);
    c.Update();
    EXPECT_EQ(c.root.reports, std::vector<eTaskState>{kDone});
    EXPECT_EQ(Count("10:Begin") + Count("11:Begin") + Count("12:Begin") + Count("13:Begin"), 4);
    // Finished tasks are released in the update after the one that completes them, so the pool is
    // compared after this second update.
    c.Update();
    EXPECT_EQ(zBTFactory::BlocksInUse(), withQueues) << "every task, iterator, array and leaf given back";
    for (int id : {10, 11, 12, 13, 14, 15, 16, 17}) EXPECT_EQ(Count(std::to_string(id) + ":Cleanup"), 1) << id;
  }
  EXPECT_EQ(zBTFactory::BlocksInUse(), before);
}

TEST_F(BTNodesTest, StartingAgainReleasesTheFirstRunAtTheEndOfTheNextUpdate) {
  W w(1);
  w.Sequence(1, 0).Link(0, 1).Link(1, 2);
  zBT* tree = Build(LeafR(w, 2, 0));
  Client c;
  Run(c, tree);
  c.Update();
  c.client.interpreter.Prepare();  // what starting a behaviour again does
  Log().clear();
  Run(c, tree);
  // Neither Prepare nor Run steps or closes anything by itself; the work waits for the next
  // update.
  EXPECT_EQ(Trace(), "");
  c.Update();
  // Both runs use label 2. The End and Cleanup belong to the old run, since the new leaf has far
  // too many updates left to finish here.
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End 2:Cleanup") << "the new run steps, then the old one is closed";
}

TEST_F(BTNodesTest, AChildTheSchedulerCannotTakeIsAFailedOpenReportedOncePerScene) {
  TestSupport::ReportCapture reports;
  W w(1);
  // Fail policy 0 would end the parallel on its first failing child. The root still has no report
  // after two updates, so a child that could not be opened does not count as such a failure here,
  // unlike in a sequence.
  w.Parallel(1, 0, 1, 0).Link(0, 1);
  for (int i = 0; i < 4; ++i) LeafR(w, 10 + i, i).Link(1, 10 + i);
  zBT* tree = Build(w);
  auto runFull = [&] {
    Log().clear();
    // Five entries would be needed. The parallel takes one, then leaves 13, 12 and 11 take the
    // rest, which leaves none for leaf 10.
    Client c(4, 4);  // the parallel and three children
    Run(c, tree);
    c.Update();
    EXPECT_EQ(Ran(), "11 12 13") << "opened last first, the last opened runs first; the first could not start";
    c.Update();
    EXPECT_TRUE(c.root.reports.empty()) << "the others run on";
  };
  runFull();
  // Each report is one line, so counting newlines counts reports.
  EXPECT_EQ(std::count(reports.text().begin(), reports.text().end(), '\n'), 1) << reports.text();
  EXPECT_TRUE(reports.Has("scheduler entries in use"));
  // A new client runs into the same limit without another report, so the "already reported" state
  // is not kept per client.
  runFull();
  EXPECT_EQ(std::count(reports.text().begin(), reports.text().end(), '\n'), 1) << "once per scene";
  // Leaving and entering the scene resets that state. The client of the run before is already
  // gone, since it was local to the lambda.
  zBTFactory::SceneExit();
  zBTFactory::SceneInit();
  runFull();
  EXPECT_EQ(std::count(reports.text().begin(), reports.text().end(), '\n'), 2) << "again in the next scene";
}

}  // namespace
