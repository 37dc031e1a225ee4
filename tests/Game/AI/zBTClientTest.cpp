// Behaviour clients over loaded behaviour sets and the scene's tree depot:
// inheritance of roots, goals and variables (with cycles cut and missing
// sets), goal picks, the timing of finished tasks under StartBehavior,
// starting twice, event observers, and the depot built from the scene's
// assets, grown and shrunk by extra packs.
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using namespace BTTest;
using W = Tools::BehaviorTreeWriter;
using SetW = Tools::BehaviorSetWriter;


// Searches the shared log from the given offset but returns the index from the start of the log,
// or -1 if the entry is absent. With from = 6 and a match at entry 8 the result is 8, not 2, so
// results of calls with different offsets can be compared. The offset must not exceed the size of
// the log.
int IndexOf(const std::string& entry, int from = 0) {
  const auto it = std::find(Log().begin() + from, Log().end(), entry);
  return it == Log().end() ? -1 : static_cast<int>(it - Log().begin());
}


// A client set up from a behaviour set, with the test builders.
struct SetClient {
  // The member initialisers have run by the time this body does, so both builders exist when their
  // addresses are handed over. They are set before SetupClient so that the client is complete when
  // it reads its set.
  explicit SetClient(u64 set) {
    client.actionBuilder = &actions;
    client.conditionBuilder = &conditions;
    client.SetupClient(set);
  }
  // Runs before any member is destroyed, so tasks still open are closed while the client and both
  // builders are alive.
  ~SetClient() { client.Exit(); }
  void Update(float dt = 1.0f / 60.0f) { client.Update(dt); }

  // Declared first because the builders take its address: it is made before them and outlives
  // them. The builders and the client point at each other, so a SetClient must not be copied or
  // moved.
  TestClient client;
  TestActionBuilder actions{&client};
  TestConditionBuilder conditions{&client};
};

// Gives each test its own world of assets and a scene pack. The depot is static, so it is the part
// that has to be emptied by hand between tests.
class BTClientTest : public BTWorld {
 protected:
  // The depot is emptied first, while the assets its entries came from are still there: world and
  // scene are members and die only after TearDown. Trees left in it would also be found by the
  // next test.
  void TearDown() override {
    zBTDepot::SceneExit();
    BTWorld::TearDown();
  }
  // A loaded tree asset of one action (label = its uid's low bits) that
  // succeeds after frames updates.
  World::EntityHandleBase* TreeAsset(u64 uid, u32 frames = 0) {
    // The label is logged in decimal: 0x501 appears as 1281 and 0x603 as 1539. Adding the asset to
    // the world does not put it in the depot; the caller has to add the handle to the scene or
    // pass it to a type hook.
    return world.Add(uid, Util::RTTID_BehaviorTree,
                     W(uid).Action(1, 0, kTestAction, Act(static_cast<u32>(uid & 0xFFF), kDone, frames)).Link(0, 1).Finish());
  }
  // Scene trees 0x501.. and the depot made from them.
  void SceneWithTrees(int n) {
    // The assets go into the scene before SceneInit, which builds the depot from what the scene
    // holds at that moment. With n = 0 the depot starts empty and tests enter their own trees with
    // AddTree.
    for (int i = 0; i < n; ++i) scene.Add(TreeAsset(0x501 + static_cast<u64>(i)));
    zBTDepot::SceneInit();
  }
  // Stores the set under its uid. Parents are named by uid and looked up only when a client is set
  // up, so a set may name a parent that is added later, as the cycle test does.
  void Set(u64 uid, const SetW& s) { world.Add(uid, Util::RTTID_BehaviorSet, s.Finish()); }

  TestSupport::EntityWorld world;
  TestSupport::LoadedPack scene;  // the scene's loaded trees
};

// Hashed keys: two goals and two variables.
const u32 kG = xStrHash("Goal_G"), kH = xStrHash("Goal_H"), kV = xStrHash("VarOne"), kF = xStrHash("VarTwo");

// Sets up a client from 0x901, which derives from 0x900, and checks for each kind of content what
// the derived set replaces and what it takes over. It then runs the inherited root.
TEST_F(BTClientTest, ADerivedSetInheritsRootGoalsAndVariables) {
  SceneWithTrees(4);  // 0x501 .. 0x504
  Set(0x900, SetW().Root(0x501)
                 .Goal(kG, {0x502})
                 .Goal(kH, {0x503})
                 .Variable(Vuva::eBlackboardVariableType_Integer, kV, SetW::Int(7))
                 .Variable(Vuva::eBlackboardVariableType_Float, kF, SetW::Float(1.5f), true));
  // Each line tests one rule: a parent that does not exist, a root uid the depot lacks, and a goal
  // and a variable that 0x900 defines too. Goal_H and VarTwo are left out so that they can come
  // only from the parent.
  Set(0x901, SetW().Parent(0x900)
                 .Parent(0xBAD)  // missing: contributes nothing
                 .Root(0x5FF)    // names no built tree
                 .Goal(kG, {0x504})
                 .Variable(Vuva::eBlackboardVariableType_Integer, kV, SetW::Int(3)));
  SetClient c(0x901);
  const zBTSet& set = c.client.treeSet;
  ASSERT_NE(set.root, nullptr);
  EXPECT_EQ(set.root->id, 0x501u) << "a derived root naming no built tree keeps the parent's";
  ASSERT_NE(set.FindTree(kG), nullptr);
  EXPECT_EQ(set.FindTree(kG)->id, 0x504u) << "of two entries with one key the derived one is used";
  ASSERT_NE(set.FindTree(kH), nullptr);
  EXPECT_EQ(set.FindTree(kH)->id, 0x503u);
  EXPECT_EQ(set.FindTree(xStrHash("Goal_None")), nullptr);
  int v = 0;
  float f = 0;
  EXPECT_TRUE(c.client.blackboard.Read(kV, v));
  EXPECT_EQ(v, 3) << "the derived set's initial value";
  EXPECT_TRUE(c.client.blackboard.Read(kF, f));
  EXPECT_EQ(f, 1.5f);
  // The flag was given only in 0x900, so it has to travel with the inherited variable. The next
  // line shows that it does not turn on the other kind of persistence.
  EXPECT_TRUE(c.client.blackboard.Find(kF)->IsLODPersistent());
  EXPECT_FALSE(c.client.blackboard.Find(kF)->IsPersistent());
  // The two sets list three goals between them: Goal_G twice and Goal_H once. The second Goal_G is
  // dropped, not stored behind the first.
  EXPECT_EQ(set.goalCount, 2) << "the parent's entry for the key is skipped";

  c.client.StartBehavior();
  c.Update();
  // The action begins, updates and ends in the first update, but its cleanup comes only at the end
  // of the following one, so the full trace needs two.
  c.Update();
  EXPECT_EQ(Trace(), "1281:Begin 1281:Update 1281:End 1281:Cleanup") << "the root tree (label 0x501) ran";
}

// Here 0x913 derives from 0x912, which derives from 0x910 and 0x911. The parents disagree about
// root and Goal_G, and 0x912 defines Goal_H with no trees.
TEST_F(BTClientTest, RootsAndEmptyGoalsAmongSeveralParents) {
  SceneWithTrees(3);
  Set(0x910, SetW().Root(0x501).Goal(kG, {0x502}));
  Set(0x911, SetW().Root(0x502).Goal(kG, {0x503}));
  Set(0x912, SetW().Parent(0x910).Parent(0x911).Goal(kH, {}));
  Set(0x913, SetW().Parent(0x912).Goal(kH, {0x503}));
  SetClient c(0x913);
  ASSERT_NE(c.client.treeSet.root, nullptr);
  // 0x910 gives root 0x501 and 0x911 gives 0x502. Neither 0x912 nor 0x913 names a root, so the
  // parents' order alone decides, and swapping them in a set changes what runs.
  EXPECT_EQ(c.client.treeSet.root->id, 0x502u) << "among parents the later one wins";
  EXPECT_EQ(c.client.treeSet.FindTree(kG)->id, 0x503u) << "goals of parents from the last";
  EXPECT_EQ(c.client.treeSet.FindTree(kH)->id, 0x503u) << "an entry with no trees is never found";
  // The same parent 0x911, but now with a root of its own: 0x503 replaces the inherited 0x502.
  Set(0x914, SetW().Parent(0x911).Root(0x503));
  SetClient d(0x914);
  ASSERT_NE(d.client.treeSet.root, nullptr);
  EXPECT_EQ(d.client.treeSet.root->id, 0x503u) << "the most derived root wins";
}

// A client whose set cannot be found still has to take StartBehavior, Update and Open without
// effect.
TEST_F(BTClientTest, AMissingSetLeavesNothingToRun) {
  SceneWithTrees(1);
  SetClient c(0xDEAD);
  EXPECT_EQ(c.client.treeSet.root, nullptr);
  EXPECT_EQ(c.client.treeSet.goalCount, 0);
  c.client.StartBehavior();
  c.Update();
  EXPECT_EQ(Trace(), "");
  // Both ways to open are tried, by goal key and by tree uid; each gives null, so callers have to
  // check the result.
  EXPECT_EQ(c.client.interpreter.Open(kG, static_cast<zBTTask*>(nullptr)), nullptr);
  EXPECT_EQ(c.client.interpreter.Open(0x999ull, static_cast<zBTTask*>(nullptr)), nullptr);
}

// Tells a real cycle from a shared ancestor. Both make the walk meet a set twice, but only in a
// cycle is that set still being walked when it turns up again.
TEST_F(BTClientTest, CyclesAreReportedAndCutWhileSharedParentsAreWalkedEachTime) {
  SceneWithTrees(2);
  // 0x920 and 0x921 name each other as parent. Each has a goal and a variable the other lacks,
  // which shows that the cut drops only the repeated visit and keeps what both sets define.
  Set(0x920, SetW().Parent(0x921).Goal(kG, {0x501}).Variable(Vuva::eBlackboardVariableType_Integer, kV, SetW::Int(1)));
  Set(0x921, SetW().Parent(0x920).Goal(kH, {0x502}).Variable(Vuva::eBlackboardVariableType_Integer, kF, SetW::Int(2)));
  {
    // Made before the client, since the report comes while SetupClient walks the parents. The
    // block ends this capture before the diamond's own begins.
    TestSupport::ReportCapture reports;
    SetClient c(0x920);
    EXPECT_TRUE(reports.Has("cycle")) << reports.text();
    EXPECT_EQ(c.client.treeSet.FindTree(kG)->id, 0x501u);
    EXPECT_EQ(c.client.treeSet.FindTree(kH)->id, 0x502u);
    int v = 0;
    EXPECT_TRUE(c.client.blackboard.Read(kF, v));
    EXPECT_EQ(v, 2);
  }
  // A diamond: both parents share a grandparent, which is walked twice.
  Set(0x930, SetW().Goal(kG, {0x501, 0x502}));
  Set(0x931, SetW().Parent(0x930));
  Set(0x932, SetW().Parent(0x930));
  Set(0x933, SetW().Parent(0x931).Parent(0x932));
  TestSupport::ReportCapture reports;
  SetClient c(0x933);
  EXPECT_EQ(reports.text(), "");
  // 0x930 is reached through 0x931 and again through 0x932, so its one goal counts twice and its
  // two trees make 2 x 2 = 4. These are upper bounds from the walk; goalCount is 1 because the
  // second entry has the same key.
  EXPECT_EQ(c.client.treeSet.maxGoalCount, 2);
  EXPECT_EQ(c.client.treeSet.maxTreeCount, 4);
  EXPECT_EQ(c.client.treeSet.goalCount, 1);
}

// One variable of each definition kind, checked first for the type it is stored as and then for
// its initial value.
TEST_F(BTClientTest, VariablesOfEveryKind) {
  SceneWithTrees(0);
  const u32 k[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  SetW s;
  // The event data and the last variable have no initial value, so only their types are checked
  // below.
  s.Variable(Vuva::eBlackboardVariableType_Integer, k[0], SetW::Int(-4))
      .Variable(Vuva::eBlackboardVariableType_Float, k[1], SetW::Float(2.5f))
      .Variable(Vuva::eBlackboardVariableType_Boolean, k[2], SetW::Bool(true))
      .Variable(Vuva::eBlackboardVariableType_Player, k[3], SetW::Int(Vuva::ePlayerType_None))
      .Variable(Vuva::eBlackboardVariableType_Vector3, k[4], SetW::Vec3(1, 2, 3))
      .Variable(Vuva::eBlackboardVariableType_UID, k[5], SetW::Uid(0x1122334455667788ull))
      .Variable(Vuva::eBlackboardVariableType_EventData, k[6])
      .Variable(Vuva::eBlackboardVariableType_MovePoint, k[7], SetW::Uid(0x777))
      .Variable(Vuva::eBlackboardVariableType_EvaluateWidget, k[8]);
  Set(0x940, s);
  SetClient c(0x940);
  const zBlackboard& bb = c.client.blackboard;
  // In the order of the definitions. A boolean is stored as a 32-bit integer and is therefore read
  // as an int further down; the last kind gives no usable type and reads as Invalid.
  const eVarType kinds[9] = {eVarType_S32,     eVarType_F32, eVarType_S32,
                             eVarType_zPlayerPtr, eVarType_xVec3, eVarType_UID,
                             eVarType_zVariableEventData, eVarType_xMovePointPtr, eVarType_Invalid};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bb.GetVariableType(k[i]), kinds[i]) << "definition " << i;
  int n = 0;
  float f = 0;
  xVec3 v{};
  Vuva::uid u = 0;
  // Both pointers start out non-null, so finding null afterwards proves that Read wrote it and did
  // not just leave the variable alone.
  zNetPlayer* p = reinterpret_cast<zNetPlayer*>(0x1);
  xMovePoint* m = reinterpret_cast<xMovePoint*>(0x1);
  EXPECT_TRUE(bb.Read(k[0], n));
  EXPECT_EQ(n, -4);
  EXPECT_TRUE(bb.Read(k[1], f));
  EXPECT_EQ(f, 2.5f);
  EXPECT_TRUE(bb.Read(k[2], n));
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(bb.Read(k[3], p));
  EXPECT_EQ(p, nullptr) << "no player at that index";
  EXPECT_TRUE(bb.Read(k[4], v));
  // 1 + 20 + 300 = 321: each component has its own decimal place, so one comparison also catches
  // swapped components.
  EXPECT_EQ(v.x + v.y * 10 + v.z * 100, 321.0f);
  EXPECT_TRUE(bb.Read(k[5], u));
  EXPECT_EQ(u, 0x1122334455667788ull);
  EXPECT_TRUE(bb.Read(k[7], m));
  EXPECT_EQ(m, nullptr) << "the uid names no move point";
}

// Opens one goal of three trees 60 times and collects which trees came up; all three have to.
TEST_F(BTClientTest, AGoalWithThreeTreesPicksEachOverRepeatedOpens) {
  SceneWithTrees(3);
  Set(0x950, SetW().Goal(kG, {0x501, 0x502, 0x503}));
  SetClient c(0x950);
  // Open is called here without StartBehavior, so the interpreter is prepared by hand first, as in
  // the other tests that do so.
  c.client.interpreter.Prepare();
  std::set<u64> opened;
  // With even, independent picks the chance of missing one of three trees in 60 opens is about 3 x
  // (2/3)^60, less than one in a billion, so a failure points to the pick and not to luck.
  for (int i = 0; i < 60; ++i) {
    zBTTask* t = c.client.interpreter.Open(kG, static_cast<zBTTask*>(nullptr));
    ASSERT_NE(t, nullptr);
    for (u64 uid : {0x501ull, 0x502ull, 0x503ull}) {
      // The task does not say which tree it came from; its node is compared with each tree's root
      // instead.
      if (t->node == zBTDepot::FindTree(uid)->root) opened.insert(uid);
    }
    // Steps the task just opened, whose action finishes at once, so that opened tasks do not pile
    // up over the loop.
    c.Update();
  }
  EXPECT_EQ(opened, (std::set<u64>{0x501, 0x502, 0x503}));
}

// Follows a child that finishes while its tree goes on. Action 8 keeps the parallel open, so the
// cleanup of 7 can only come from its own end and not from the tree being closed.
TEST_F(BTClientTest, AFinishedTaskIsReportedThenReleasedThenCleanedUpAtTheEndOfTheNextUpdate) {
  SceneWithTrees(0);
  // A parallel needing both children: 7 finishes at once, 8 after two frames.
  zBTDepot::AddTree(Build(W(0x600)
                              .Parallel(1, 0, 1, 1)
                              .Action(7, 0, kTestAction, Act(7, kDone))
                              .Action(8, 1, kTestAction, Act(8, kDone, 2))
                              .Link(0, 1).Link(1, 7).Link(1, 8)));
  Set(0x960, SetW().Root(0x600));
  SetClient c(0x960);
  c.client.StartBehavior();
  c.Update();
  EXPECT_EQ(Count("7:End"), 1) << "reported in the update it finished in";
  EXPECT_EQ(Count("7:Cleanup"), 0);
  // The log's length now is the index of the first entry the second update will add, so the search
  // below skips the step 8 made in the first update.
  const int secondUpdate = static_cast<int>(Log().size());
  c.Update();
  const int lastStep = IndexOf("8:Update", secondUpdate);
  ASSERT_GE(lastStep, 0);
  // Both indices count from the start of the log, so they compare directly. Cleaning 7 up before 8
  // had stepped would put its entry first.
  EXPECT_GT(IndexOf("7:Cleanup"), lastStep) << "cleaned up at the end of the next update";
  c.Update();
  EXPECT_EQ(Count("8:End"), 1);
}

// Each action ends in the update it begins in, and the sequence starts the next child in that same
// update, so three actions need one update and not three.
TEST_F(BTClientTest, ATreeWhoseTasksAllFinishAtOnceCompletesWithinOneUpdate) {
  SceneWithTrees(0);
  zBTDepot::AddTree(Build(W(0x610)
                              .Sequence(1, 0)
                              .Action(2, 0, kTestAction, Act(2, kDone))
                              .Action(3, 1, kTestAction, Act(3, kDone))
                              .Action(4, 2, kTestAction, Act(4, kDone))
                              .Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4)));
  Set(0x961, SetW().Root(0x610));
  SetClient c(0x961);
  c.client.interpreter.Prepare();
  // Taken after Prepare, so the interpreter's own blocks are in the baseline and what must come
  // back is just the tasks and nodes of the run.
  const int withQueues = zBTFactory::BlocksInUse();
  c.client.StartBehavior();
  c.Update();
  // No cleanup is in the trace yet: the tasks have finished but are still held, which is why the
  // blocks are only compared after another update.
  EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End 3:Begin 3:Update 3:End 4:Begin 4:Update 4:End");
  c.Update();
  EXPECT_EQ(zBTFactory::BlocksInUse(), withQueues) << "the sequence ended in the first update: all closed";
}

// Restarts a client before its first run has stepped and again while a run is under way. The
// action takes 1000 updates, so no run ends by itself.
TEST_F(BTClientTest, StartingTwiceInARowLeavesOnlyTheSecondRun) {
  SceneWithTrees(0);
  zBTDepot::AddTree(Build(W(0x620).Action(1, 0, kTestAction, Act(5, kDone, 1000)).Link(0, 1)));
  Set(0x962, SetW().Root(0x620));
  SetClient c(0x962);
  c.client.StartBehavior();
  c.client.StartBehavior();
  c.Update();
  // Both runs log label 5, so the entries are told apart by their pattern: the second run begins
  // and updates, while the first was never begun and therefore gets a cleanup without an End.
  EXPECT_EQ(Trace(), "5:Begin 5:Update 5:Cleanup") << "the first run, never stepped, closed at the end";
  Log().clear();
  c.Update();
  c.Update();
  EXPECT_EQ(Trace(), "5:Update 5:Update") << "one run continues";
  c.client.StartBehavior();
  // Cleared after StartBehavior and before Update, so the trace shows what the update itself does.
  // The old run had begun, so this time it gets an End before its cleanup.
  Log().clear();
  c.Update();
  EXPECT_EQ(Trace(), "5:Begin 5:Update 5:End 5:Cleanup") << "the new run steps; the old one is closed at the end";
}

// Runs a decorator with an OnAbort goal twice, once stopped from outside and once finishing, and
// looks for label 9, which only the goal's tree 0x630 logs.
TEST_F(BTClientTest, StoppingATryAndCatchOpensItsOnAbortGoalAndANormalEndDoesNot) {
  SceneWithTrees(0);
  const u32 kOnAbort = xStrHash("Goal_OnAbort");
  Vuva::TryAndCatchDecoratorParams p{};
  p.OnAbort = kOnAbort;
  zBTDepot::AddTree(Build(W(0x630).Action(1, 0, kTestAction, Act(9, kDone)).Link(0, 1)));
  // Two trees that differ only in the child: in 0x631 it keeps running so that there is something
  // to stop, in 0x632 it succeeds at once.
  for (u64 uid : {0x631ull, 0x632ull}) {
    const eTaskState childEnd = uid == 0x631 ? eTaskState_Running : kDone;  // 0x631's child never ends
    zBTDepot::AddTree(Build(W(uid)
                                .Decorator(1, 0, Vuva::eDecoratorType_TryAndCatch, p)
                                .Action(2, 0, kTestAction, Act(8, childEnd))
                                .Link(0, 1).Link(1, 2)));
  }
  Set(0x970, SetW().Goal(kOnAbort, {0x630}));
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "ends normally");
    Log().clear();
    SetClient c(0x970);
    c.client.interpreter.Prepare();
    zBTTask* task = c.client.interpreter.Open(zBTDepot::FindTree(stop ? 0x631 : 0x632)->root, nullptr);
    ASSERT_NE(task, nullptr);
    c.Update();
    EXPECT_EQ(Count("8:Begin"), 1);
    if (stop) c.client.interpreter.Stop(task);
    // Two updates after the stop give the goal's tree time to open and begin, and let the closed
    // child be cleaned up. Without a stop they only finish the cleanup.
    c.Update();
    c.Update();
    EXPECT_EQ(Count("9:Begin"), stop ? 1 : 0);
    EXPECT_EQ(Count("8:Cleanup"), 1);
  }
}

// Checks the client's observer list: duplicates, the combined answer, the order after a removal,
// the limit of 64 and the reset. No tree runs; the client serves only as holder of the list.
TEST_F(BTClientTest, EventObservers) {
  SceneWithTrees(0);
  SetClient c(0);
  struct Observer {
    bool Handle(xBase* from, unsigned int event, Vuva::EventAny*) {
      // Logs id:event, with a plus sign if a sender was given, so 0:42+ is observer 0 receiving
      // event 42 from someone.
      log->push_back(std::to_string(id) + ":" + std::to_string(event) + (from ? "+" : ""));
      return answer;
    }
    int id;
    bool answer;
    std::vector<std::string>* log;
  };
  std::vector<std::string> calls;
  std::vector<Observer> observers;
  // Each delegate is bound to the address of an element, so the vector must not reallocate while
  // it is filled. The space for all 70 is reserved before the first one is added.
  observers.reserve(70);
  std::vector<zBTClient::EventObserver> delegates(70);
  for (int i = 0; i < 70; ++i) {
    // Only observer 0 answers true, which makes the result of HandleEvent show whether that one is
    // still listed.
    observers.push_back(Observer{i, i == 0, &calls});
    delegates[static_cast<size_t>(i)] = zBTClient::EventObserver::Bind<Observer, &Observer::Handle>(&observers.back());
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.client.RegisterEventObserver(&delegates[static_cast<size_t>(i)]));
  // Registering the same delegate again succeeds, so true does not mean that an entry was added.
  EXPECT_TRUE(c.client.RegisterEventObserver(&delegates[1]));
  EXPECT_EQ(c.client.eventObserverCount, 3) << "an observer is listed once";
  xBase* from = reinterpret_cast<xBase*>(0x10);
  // The result is true if any observer said so: 0 does, 1 and 2 do not, and they are still called.
  EXPECT_TRUE(c.client.HandleEvent(from, 42, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"0:42+", "1:42+", "2:42+"})) << "all called after the first said true";
  calls.clear();
  // Removal moves the last entry into the gap, so 0, 1, 2 becomes 2, 1. Observers cannot count on
  // being called in the order they registered.
  c.client.UnregisterEventObserver(&delegates[0]);
  EXPECT_FALSE(c.client.HandleEvent(nullptr, 7, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"2:7", "1:7"})) << "the last took the removed one's place";

  // Two are listed, and indices 3 to 64 add 62 more, which fills the list to exactly 64.
  for (int i = 3; i < 65; ++i) EXPECT_TRUE(c.client.RegisterEventObserver(&delegates[static_cast<size_t>(i)]));
  EXPECT_EQ(c.client.eventObserverCount, 64);
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(c.client.RegisterEventObserver(&delegates[65]));
  EXPECT_TRUE(reports.Has("refused")) << reports.text();
  calls.clear();
  c.client.HandleEvent(nullptr, 1, nullptr);
  // The refused registration left the full list as it was.
  EXPECT_EQ(calls.size(), 64u);
  c.client.Reset();
  calls.clear();
  EXPECT_FALSE(c.client.HandleEvent(nullptr, 1, nullptr));
  EXPECT_TRUE(calls.empty()) << "a reset drops the observers";
}

// Takes the depot through its life: filled from the scene, grown through the type hooks, shrunk by
// a removal, and emptied at exit.
TEST_F(BTClientTest, TheDepotHoldsTheScenesTreesAndExtraPacksJoinAndLeave) {
  scene.Add(TreeAsset(0x501));
  scene.Add(world.Add(0x502, Util::RTTID_BehaviorTree, W(0x502).Finish()));  // no nodes: no tree
  scene.Add(TreeAsset(0x503));
  zBTDepot::SceneInit();
  // The second call must leave the same state as one: a single creator and three entries, not two
  // or six.
  zBTDepot::SceneInit();
  EXPECT_EQ(zBTDepot::CreatorCount(), 1) << "one creator per asset type";
  ASSERT_EQ(zBTDepot::itemCount, 3);
  EXPECT_EQ(zBTDepot::items[1].sourceID, 0x502u);
  // A tree without nodes keeps its place with a null item, so itemCount is not the number of trees
  // that can be found.
  EXPECT_EQ(zBTDepot::items[1].item, nullptr);
  EXPECT_EQ(zBTDepot::FindTree(0x502), nullptr);
  ASSERT_NE(zBTDepot::FindTree(0x503), nullptr);
  EXPECT_EQ(zBTDepot::FindTree(0x503)->id, 0x503u);

  // Copies uid and tree pointer of each entry in order, so the comparison below also notices a
  // reordering or a replaced tree.
  auto entries = [] {
    std::vector<std::pair<u64, zBT*>> out;
    for (s32 i = 0; i < zBTDepot::itemCount; ++i) out.emplace_back(zBTDepot::items[i].sourceID, zBTDepot::items[i].item);
    return out;
  };
  const auto before = entries();
  zBTDepot::DeleteTree(0x999);
  EXPECT_EQ(entries(), before) << "an unknown uid changes nothing";

  // An extra pack's trees through the scene's type hooks; the depot grows.
  zSceneClearHooks();
  zAIRegisterServices();
  std::vector<World::EntityHandleBase*> extra;
  // Twelve trees, 0x700 to 0x70B, join the three of the scene and make 15.
  for (u64 uid = 0x700; uid < 0x70C; ++uid) {
    extra.push_back(TreeAsset(uid));
    zSceneRunTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_BehaviorTree, nullptr, extra.back());
  }
  EXPECT_EQ(zBTDepot::itemCount, 15);
  EXPECT_GE(zBTDepot::capacity, 15);
  for (u64 uid = 0x700; uid < 0x70C; ++uid) ASSERT_NE(zBTDepot::FindTree(uid), nullptr) << uid;
  // 0x700 sits at index 3, right after the scene's three entries. The last one, 0x70B from index
  // 14, moves there, so an index into items does not stay valid across a removal.
  zSceneRunTypeHook(eSceneTypePhase_ExtraClean, Util::RTTID_BehaviorTree, nullptr, extra[0]);
  EXPECT_EQ(zBTDepot::FindTree(0x700), nullptr);
  EXPECT_EQ(zBTDepot::itemCount, 14);
  EXPECT_EQ(zBTDepot::items[0].sourceID, 0x501u);
  EXPECT_EQ(zBTDepot::items[3].sourceID, 0x70Bu) << "the last entry took the removed one's place";
  // Leaves no hooks behind for the tests that follow.
  zSceneClearHooks();
  // A uid entered twice leaves once per delete.
  zBTDepot::AddTree(zBTDepot::FindTree(0x501));
  zBTDepot::AddTree(zBTDepot::FindTree(0x503));
  // Takes out one entry of 0x501; the other still holds the tree, so FindTree goes on returning
  // it.
  zBTDepot::DeleteTree(0x501);
  EXPECT_NE(zBTDepot::FindTree(0x501), nullptr);
  EXPECT_EQ(zBTDepot::itemCount, 15);

  // TearDown calls SceneExit again, so it has to accept a depot that is already empty.
  zBTDepot::SceneExit();
  EXPECT_EQ(zBTDepot::itemCount, 0);
  EXPECT_EQ(zBTDepot::FindTree(0x501), nullptr);
  EXPECT_EQ(zBTDepot::CreatorCount(), 0);
}

// A tree leaving the depot while clients run it: one client runs it under a
// task of its own (the probe), another as its root, its set naming it. The
// pack's tree runs a reference to a studio tree, so a task of another tree
// runs under it. While another entry still holds the tree nothing stops;
// once none does, every task of it and under it is closed at once, the
// deepest first, the probe hears that its child failed, and the sets forget
// the tree. The clients go on: nothing of the tree runs, a tree opened
// later does.
TEST_F(BTClientTest, ATreeLeavingTheDepotStopsWhereverItRunsFirst) {
  // Logged in decimal as 161 and 177, which is how the traces below name the two actions.
  const u32 kPackAction = 0xA1, kStudioAction = 0xB1;
  scene.Add(world.Add(0x601, Util::RTTID_BehaviorTree,
                      W(0x601).Parallel(1, 0, 1, 1)
                          .Action(2, 0, kTestAction, Act(kPackAction, kRunning))
                          .Reference(3, 1, 0, kG)
                          .Link(0, 1).Link(1, 2).Link(1, 3).Finish()));
  scene.Add(world.Add(0x602, Util::RTTID_BehaviorTree,
                      W(0x602).Action(1, 0, kTestAction, Act(kStudioAction, kRunning)).Link(0, 1).Finish()));
  // Five frames keep this tree running through its first update, so the last trace shows a begin
  // and an update but no end.
  scene.Add(TreeAsset(0x603, 5));
  zBTDepot::SceneInit();
  // 0x601 is both the root and a goal, so its removal has to clear two places in the set. The
  // reference inside 0x601 is resolved through Goal_G of the same set.
  Set(0x920, SetW().Root(0x601).Goal(kG, {0x602}).Goal(kH, {0x601}));
  SetClient under(0x920), root(0x920);
  RootProbe probe;
  under.client.interpreter.Prepare();
  ASSERT_NE(under.client.interpreter.Open(zBTDepot::FindTree(0x601)->root, &probe), nullptr);
  root.client.StartBehavior();
  for (SetClient* c : {&under, &root}) c->Update();
  EXPECT_EQ(Count("161:Update") + Count("177:Update"), 4) << "both clients run both actions";

  // A second entry for the same tree, so that the first delete below is not the one that takes the
  // tree away.
  zBTDepot::AddTree(zBTDepot::FindTree(0x601));
  Log().clear();
  zBTDepot::DeleteTree(0x601);
  EXPECT_EQ(Trace(), "") << "another entry still holds the tree";
  EXPECT_EQ(root.client.treeSet.root, zBTDepot::FindTree(0x601));

  zBTDepot::DeleteTree(0x601);
  const std::string closed = "177:End 177:Cleanup 161:End 161:Cleanup";
  // Checked before any update: DeleteTree closes the tasks itself, since their nodes belong to a
  // tree about to go. Both clients log the same four entries, so the order of the clients is left
  // open.
  EXPECT_EQ(Trace(), closed + " " + closed) << "each client closed the studio tree's task under the pack's first";
  // Only the first client has the probe above its task; it hears of the failure once, and the
  // check after the three updates shows that no second report follows.
  EXPECT_EQ(probe.reports, std::vector<eTaskState>{kFail});
  for (SetClient* c : {&under, &root}) {
    EXPECT_EQ(c->client.treeSet.root, nullptr);
    EXPECT_EQ(c->client.treeSet.FindTree(kH), nullptr);
    ASSERT_NE(c->client.treeSet.FindTree(kG), nullptr) << "the studio's tree stays";
    EXPECT_EQ(c->client.treeSet.FindTree(kG)->id, 0x602u);
  }
  Log().clear();
  for (int i = 0; i < 3; ++i)
    for (SetClient* c : {&under, &root}) c->Update();
  EXPECT_EQ(Trace(), "") << "nothing of the tree runs on";
  EXPECT_EQ(probe.reports.size(), 1u);

  // The uid no longer names a tree in the depot. 0x603 on the next line is not in the client's set
  // at all, so opening by uid goes to the depot and not through the goals.
  EXPECT_EQ(root.client.interpreter.Open(0x601ull, nullptr), nullptr);
  ASSERT_NE(root.client.interpreter.Open(0x603ull, nullptr), nullptr);
  root.Update();
  EXPECT_EQ(Trace(), "1539:Begin 1539:Update") << "a tree opened later runs";
}

}  // namespace
