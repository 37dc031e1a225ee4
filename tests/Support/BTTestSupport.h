// Test support of behaviour trees: leaves whose behaviour the test scripts
// (actions that run for some frames and answer a state, wait to be woken, or
// keep running; conditions whose answer the test sets), builders that make
// them, clients over a shared blackboard set-up, a fixture with the scene
// memory, the scratch stack and the behaviour-tree pool, and a probe owner
// that hears what a tree's root reports.
//
//   class MyTest : public BTTest::BTWorld {};
//   TEST_F(MyTest, X) {
//     zBT* tree = Build(Tools::BehaviorTreeWriter(1)
//                           .Sequence(1, 0).Action(2, 0, kTestAction, Act(2, eTaskState_Complete))
//                           .Link(0, 1).Link(1, 2));
//     Client c;
//     Run(c, tree);
//     c.Update();
//     EXPECT_EQ(Trace(), "2:Begin 2:Update 2:End");
//     EXPECT_EQ(c.root.reports, std::vector<eTaskState>{eTaskState_Complete});
//   }
#pragma once

#include "Game/AI/zBTAction.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTNode.h"
#include "Engine/Util/RTTID.h"
#include "tools/BehaviorTreeWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BTTest {

constexpr u32 kTestAction = 0x7E570001;     // the test action's type id
constexpr u32 kTestCondition = 0x7E570002;  // the test condition's type id

// The test action's record: its label, the state it answers after frames
// running updates (Suspend: it waits for its resume callback, then answers
// result2).
struct TestActionRecord {
  BE<u32> label;
  BE<u32> result;
  BE<u32> frames;
  BE<u32> result2;
};
std::vector<u8> Act(u32 label, eTaskState result, u32 frames = 0, eTaskState result2 = eTaskState_Complete);
// The test condition's record: its label; it answers conditionValue[label].
std::vector<u8> Cond(u32 label);

constexpr eTaskState kUnknown = eTaskState_Unknown, kRunning = eTaskState_Running, kDone = eTaskState_Complete,
                     kFail = eTaskState_Fail;

// What the test leaves did, as "label:Begin label:Update ..." in order.
std::vector<std::string>& Log();
// How often the log holds the entry.
int Count(const std::string& entry);
std::string Trace();
// Condition answers by label (false when absent).
std::map<u32, bool>& ConditionValues();
// The live test actions by label (their resume callbacks).
std::map<u32, zBTAction*>& LiveActions();

class TestAction : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override { return kTestAction; }
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;
  void Cleanup() override;
  bool NeedsResumeCallback() override;

  u32 label = 0;
  u32 updates = 0;
  bool woken = false;
};

class TestCondition : public zBTConditionBaseFamily {
 public:
  u32 GetTypeID() const override { return kTestCondition; }
  bool Evaluate() override;
  void Release() override;
};

class TestActionBuilder : public zBTActionBuilder {
 public:
  using zBTActionBuilder::zBTActionBuilder;
  zBTAction* Build(int typeId, Vuva::ActionBase* asset) override;
};

class TestConditionBuilder : public zBTConditionBuilder {
 public:
  using zBTConditionBuilder::zBTConditionBuilder;
  zBTCondition* Build(int typeId, Vuva::ConditionBase* asset) override;
};

// An owner for a tree's root task: records what the root reports.
class RootProbe : public zBTTask {
 public:
  eTaskState Execute(float) override { return eTaskState_Suspend; }
  void ChildDone(eTaskState state) override { reports.push_back(state); }
  void ForgetChild(zBTTask* child) override {
    if (child == running) running = nullptr;
  }
  std::vector<eTaskState> reports;
  zBTTask* running = nullptr;  // the root task while it runs under this probe
};

// A behaviour client of no owner.
class TestClient : public zBTClient {
 public:
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3&, bool) override { return 0.0f; }
};

// A client with the test builders, set up like the behaviour clients (1024
// tasks, 256 starts per update) unless told otherwise.
struct Client {
  explicit Client(int maxTasks = 1024, int addLimit = 256);
  ~Client();
  void Update(float dt = 1.0f / 60.0f) { client.interpreter.Update(dt); }

  TestClient client;
  TestActionBuilder actions{&client};
  TestConditionBuilder conditions{&client};
  RootProbe root;
};

class BTWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The tree the writer describes, fixed in place as a loaded blob and
  // built; null when the builder refuses it.
  zBT* Build(const Tools::BehaviorTreeWriter& writer);
  // The blob of the last Build, fixed (the asset the tree points into).
  Vuva::BehaviorTree* Asset(size_t i) { return reinterpret_cast<Vuva::BehaviorTree*>(blobs_[i]->data()); }
  // Opens the tree's root under the client's probe.
  zBTTask* Run(Client& c, zBT* tree);

  int level_ = 0;

 private:
  std::vector<std::unique_ptr<std::vector<u8>>> blobs_;
};

}  // namespace BTTest
