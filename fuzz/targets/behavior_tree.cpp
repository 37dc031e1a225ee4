// Behaviour trees and behaviour sets: the input's first two parts are tree
// blobs (uids 0x501 and 0x502), the next two behaviour-set blobs (0x900 and
// 0x901), entered in the entity world as a pack would enter them. The
// scene's tree depot is built from the trees, a behaviour client is set up
// from set 0x901 (which may inherit from 0x900 and from itself) and runs its
// root tree for as many frames as the fifth part's byte says, opening each
// goal of its set on the way. Then the client, the depot and the blobs go,
// and no handle may be left behind.
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/AssetManager/Blob.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTSet.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/LoadedPack.h"

#include <memory>

namespace Fuzz {

namespace {

using BTTest::kDone;
using BTTest::kFail;
using SetW = Tools::BehaviorSetWriter;
using TreeW = Tools::BehaviorTreeWriter;

TestSupport::EntityWorld* gWorld = nullptr;
int gHandlesAtStart = 0;
constexpr u64 kTrees[2] = {0x501, 0x502};
constexpr u64 kSets[2] = {0x900, 0x901};
const u32 kGoalA = xStrHash("Goal_A"), kGoalB = xStrHash("Goal_B");

// The test leaves' records are declared as every leaf type's is, so that
// the fix-up checks a tree's test records (place, alignment, size) as it
// checks the game's own.
struct TestConditionRecord {
  BE<u32> label;
};
constinit const Schema::Field kTestActionFields[] = {
    SCHEMA_VALUE(BTTest::TestActionRecord, label),
    SCHEMA_VALUE(BTTest::TestActionRecord, result),
    SCHEMA_VALUE(BTTest::TestActionRecord, frames),
    SCHEMA_VALUE(BTTest::TestActionRecord, result2),
};
constinit const Schema::Field kTestConditionFields[] = {SCHEMA_VALUE(TestConditionRecord, label)};
constexpr Schema::Record kTestActionRecord = SCHEMA_RECORD(BTTest::TestActionRecord, "TestAction", kTestActionFields, 4);
constexpr Schema::Record kTestConditionRecord =
    SCHEMA_RECORD(TestConditionRecord, "TestCondition", kTestConditionFields, 4);

}  // namespace

void Setup() {
  if (!Schema::SetWmlCase(BTTest::kTestAction, &kTestActionRecord) ||
      !Schema::SetWmlCase(BTTest::kTestCondition, &kTestConditionRecord))
    Finding("the test leaves cannot be declared");
  gWorld = new TestSupport::EntityWorld;
  Memory::CreateThreadStack(256 * 1024);
  xMemInit();
  gHandlesAtStart = World::GetEntityManager()->HandleCount();
}

void Run(const u8* data, std::size_t size) {
  if (size > 0x20000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 5);
  const int level = xMemPushBase();
  zBTFactory::SceneInit();
  BTTest::Log().clear();
  BTTest::ConditionValues().clear();
  World::EntityHandleBase* handles[4] = {};
  auto scene = std::make_unique<TestSupport::LoadedPack>();  // the scene's loaded trees
  for (int i = 0; i < 2; ++i) {
    handles[i] = gWorld->Add(kTrees[i], Util::RTTID_BehaviorTree, parts[static_cast<std::size_t>(i)]);
    // The scene lists the trees of its type tree: a blob its fix-up refused
    // is not one.
    if (handles[i] && handles[i]->typeID == Util::RTTID_BehaviorTree) scene->Add(handles[i]);
  }
  for (int i = 0; i < 2; ++i)
    handles[2 + i] = gWorld->Add(kSets[i], Util::RTTID_BehaviorSet, parts[static_cast<std::size_t>(2 + i)]);
  zBTDepot::SceneInit();
  {
    BTTest::TestClient client;
    BTTest::TestActionBuilder actions{&client};
    BTTest::TestConditionBuilder conditions{&client};
    client.actionBuilder = &actions;
    client.conditionBuilder = &conditions;
    client.SetupClient(kSets[1]);
    client.StartBehavior();
    const int frames = parts[4].empty() ? 3 : parts[4][0] % 32;
    for (int f = 0; f < frames; ++f) {
      if (f % 2) BTTest::ConditionValues()[static_cast<u32>(f)] = true;
      client.Update(1.0f / 60.0f);
      if (f == 1)
        for (u32 goal : {kGoalA, kGoalB})
          if (zBT* tree = client.treeSet.FindTree(goal)) client.interpreter.Open(tree->root, nullptr);
    }
    client.Exit();
  }
  zBTDepot::SceneExit();
  scene.reset();
  for (World::EntityHandleBase* h : handles)
    if (h) Domains::BlobGlob::RemoveBlobloid(h, 0x4);
  zBTFactory::SceneExit();
  xMemPopBase(level);
  if (World::GetEntityManager()->HandleCount() != gHandlesAtStart) Finding("a handle is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  const std::vector<u8> one =
      TreeW(kTrees[0]).Action(1, 0, BTTest::kTestAction, BTTest::Act(1, kDone, 2)).Link(0, 1).Finish();
  const std::vector<u8> many =
      TreeW(kTrees[1])
          .Sequence(1, 0, 1)
          .Selector(2, 0, Vuva::eSelectorType_Priority)
          .ProbabilitySelector(3, 1, {TreeW::Weight::Literal(0.5f), TreeW::Weight::Variable(xStrHash("Weight"))})
          .Selector(4, 2, Vuva::eSelectorType_Random2, 2)
          .Parallel(5, 3, 0, 1)
          .Decorator(6, 4, Vuva::eDecoratorType_Timer, {0x3F, 0x80, 0, 0})
          .Action(7, 0, BTTest::kTestAction, BTTest::Act(7, kDone, 1))
          .Action(8, 1, BTTest::kTestAction, BTTest::Act(8, kFail))
          .Condition(9, 0, 1, BTTest::kTestCondition, BTTest::Cond(1), true)
          .Action(10, 0, BTTest::kTestAction, BTTest::Act(10, kDone, 3))
          .Action(11, 0, xStrHash("Action_AlwaysFail"), {})
          .Reference(12, 1, 1, kGoalA)
          .Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 7).Link(3, 8).Link(1, 4).Link(4, 9).Link(1, 5).Link(1, 6)
          .Link(6, 10).Link(5, 11).Link(5, 12)
          .Finish();
  const std::vector<u8> base = SetW()
                                   .Root(kTrees[0])
                                   .Goal(kGoalA, {kTrees[1]})
                                   .Variable(Vuva::eBlackboardVariableType_Float, xStrHash("Weight"), SetW::Float(2))
                                   .Variable(Vuva::eBlackboardVariableType_Integer, xStrHash("Hits"), SetW::Int(3))
                                   .Finish();
  const std::vector<u8> derived = SetW()
                                      .Parent(kSets[0])
                                      .Root(kTrees[1])
                                      .Goal(kGoalB, {kTrees[0], kTrees[1]})
                                      .Goal(kGoalA, {})
                                      .Variable(Vuva::eBlackboardVariableType_Vector3, xStrHash("Home"),
                                                SetW::Vec3(1, 2, 3), true)
                                      .Variable(Vuva::eBlackboardVariableType_MovePoint, xStrHash("Spot"), SetW::Uid(0x500))
                                      .Finish();
  const std::vector<u8> looping = SetW().Parent(kSets[1]).Parent(kSets[0]).Root(0x5FF).Finish();
  return {Join({one, many, base, derived, {12}}), Join({many, one, base, looping, {5}}),
          Join({one, many, derived, derived, {31}})};
}

}  // namespace Fuzz
