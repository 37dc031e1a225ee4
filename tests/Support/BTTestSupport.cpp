/*
 * Supplies scripted leaves, a client to run them and a fixture that sets up the memory they need.
 * The builders make a test leaf for the two test type ids and pass other ids to the base builder.
 * Each leaf reads its script from the record bytes in the tree's blob and notes its calls in a
 * shared log, which Count and Trace read. The log, the condition answers and the live-action map
 * are statics that outlast a test, so SetUp clears them.
 */
#include "tests/Support/BTTestSupport.h"

#include <algorithm>

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTFactory.h"

namespace BTTest {

namespace {

std::vector<u8> Bytes(const TestActionRecord& r) {
  const auto* p = reinterpret_cast<const u8*>(&r);
  return std::vector<u8>(p, p + sizeof r);
}

const TestActionRecord& RecordOf(const zBTAction* a) {
  return *reinterpret_cast<const TestActionRecord*>(a->actionAsset);
}

void Note(u32 label, const char* what) { Log().push_back(std::to_string(label) + ":" + what); }

}  // namespace

std::vector<u8> Act(u32 label, eTaskState result, u32 frames, eTaskState result2) {
  TestActionRecord r;
  r.label = label;
  r.result = static_cast<u32>(result);
  r.frames = frames;
  r.result2 = static_cast<u32>(result2);
  return Bytes(r);
}

std::vector<u8> Cond(u32 label) {
  // Stored big-endian by hand, since TestCondition reads the label back with LoadBE.
  u8 b[4];
  Platform::StoreBE<u32>(b, label);
  return std::vector<u8>(b, b + 4);
}

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

int Count(const std::string& entry) { return static_cast<int>(std::count(Log().begin(), Log().end(), entry)); }

std::string Trace() {
  std::string s;
  // The space goes before every entry but the first, so two entries give "2:Begin 2:Update" with
  // no blank at either end.
  for (const std::string& e : Log()) s += (s.empty() ? "" : " ") + e;
  return s;
}

std::map<u32, bool>& ConditionValues() {
  static std::map<u32, bool> values;
  return values;
}

std::map<u32, zBTAction*>& LiveActions() {
  static std::map<u32, zBTAction*> live;
  return live;
}

// --- Leaves -------------------------------------------------------------------------------

void TestAction::Setup(const Vuva::ActionBase*) {
  label = RecordOf(this).label;
  // Keyed by label alone: a second live action with the same label replaces the first here, and
  // the Cleanup of either removes the entry. Give actions distinct labels when a test looks them
  // up.
  LiveActions()[label] = this;
}

void TestAction::Begin() {
  Note(label, "Begin");
  updates = 0;
}

eTaskState TestAction::Update(float) {
  Note(label, "Update");
  const TestActionRecord& r = RecordOf(this);
  // The count is compared before it is raised. With frames = 2, updates 0 and 1 answer Running and
  // the third call gives the result; with frames = 0 the first call does.
  if (updates++ < r.frames) return eTaskState_Running;
  // A Suspend result is repeated on each update until woken is set, and from then on result2 is
  // the answer.
  if (static_cast<u32>(r.result) == eTaskState_Suspend) {
    return woken ? static_cast<eTaskState>(static_cast<u32>(r.result2)) : eTaskState_Suspend;
  }
  return static_cast<eTaskState>(static_cast<u32>(r.result));
}

void TestAction::End() { Note(label, "End"); }

void TestAction::Cleanup() {
  Note(label, "Cleanup");
  LiveActions().erase(label);
}

// Asks for the callback just when the record's result is Suspend, the one case in which Update
// waits to be woken.
bool TestAction::NeedsResumeCallback() { return static_cast<u32>(RecordOf(this).result) == eTaskState_Suspend; }

bool TestCondition::Evaluate() {
  const u32 label = Platform::LoadBE<u32>(conditionAsset);
  Note(label, "Evaluate");
  // Indexing inserts false for a label the test has not set, so an unscripted condition fails
  // instead of throwing.
  return ConditionValues()[label];
}

void TestCondition::Release() { Note(Platform::LoadBE<u32>(conditionAsset), "Release"); }

zBTAction* TestActionBuilder::Build(int typeId, Vuva::ActionBase* asset) {
  if (static_cast<u32>(typeId) == kTestAction) return Ready(zBTFactory::Create<TestAction>(), asset);
  return zBTActionBuilder::Build(typeId, asset);
}

zBTCondition* TestConditionBuilder::Build(int typeId, Vuva::ConditionBase* asset) {
  if (static_cast<u32>(typeId) == kTestCondition) return Ready(zBTFactory::Create<TestCondition>(), asset);
  return zBTConditionBuilder::Build(typeId, asset);
}

// --- Clients ------------------------------------------------------------------------------

Client::Client(int maxTasks, int addLimit) {
  client.interpreter.Setup(maxTasks, addLimit);
  client.interpreter.client = &client;
  client.blackboard.Init(256);
  client.actionBuilder = &actions;
  client.conditionBuilder = &conditions;
  client.interpreter.Prepare();
}

Client::~Client() {
  client.interpreter.Exit();
  client.blackboard.Exit();
}

// --- The fixture --------------------------------------------------------------------------

void BTWorld::SetUp() {
  Util::RTTID_TableInit();
  Memory::CreateThreadStack(256 * 1024);
  xMemInit();
  // The level is kept so that TearDown can pop back to exactly this point. SceneInit comes after
  // the push and SceneExit before the pop, which keeps the factory's lifetime inside the level.
  level_ = xMemPushBase();
  zBTFactory::SceneInit();
  // A fixed seed makes draws from this generator repeat from run to run.
  xrand_Seed(4357);
  Log().clear();
  ConditionValues().clear();
  LiveActions().clear();
}

void BTWorld::TearDown() {
  zBTFactory::SceneExit();
  xMemPopBase(level_);
  xMemExit();
  Memory::DestroyThreadStack();
  // Freed last, because the tree and its leaves point into these bytes: an action's Cleanup uses
  // its stored label, but End-of-life calls such as TestCondition::Release still read the record.
  blobs_.clear();
}

zBT* BTWorld::Build(const Tools::BehaviorTreeWriter& writer) {
  blobs_.push_back(std::make_unique<std::vector<u8>>(writer.Finish()));
  std::vector<u8>& blob = *blobs_.back();
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
            Schema::FixResult::Fixed);
  return zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
}

zBTTask* BTWorld::Run(Client& c, zBT* tree) {
  zBTTask* t = c.client.interpreter.Open(tree->root, &c.root);
  // Remembered so that the probe's ForgetChild can match the task and drop it.
  c.root.running = t;
  return t;
}

}  // namespace BTTest
