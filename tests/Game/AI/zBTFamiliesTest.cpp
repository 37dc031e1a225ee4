// The node builders: the type-id look-up (letter case, shared leaves,
// unknown ids, duplicate rows), new nodes' fields, the destroy path by
// family, binding by family in the NPC and AI-player builders, an AI-player
// action in an NPC's tree, and an exhausted pool.
#include "Core/x/xString.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTFamilies.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace BTTest;
using W = Tools::BehaviorTreeWriter;

// Registers small test actions and conditions under hashed names, has the different builders make
// and destroy them, and checks which object comes back, what it is bound to and whether its pool
// block is returned. The node classes write their calls to one shared list, so the order of calls
// during building and destroying can be compared as a whole. Pool use is checked by taking
// BlocksInUse before a step and comparing afterwards. Where no node can be supplied, the builders
// hand out shared leaves, which take no block and stay usable after Destroy.
const u32 kPlainType = xStrHash("Action_TestPlain");
const u32 kPlayerType = xStrHash("Action_TestPlayer");
const u32 kNPCType = xStrHash("Action_TestNPC");
const u32 kPlayerCondType = xStrHash("Condition_TestPlayer");
const u32 kNPCCondType = xStrHash("Condition_TestNPC");

// The list lives inside the function, so it is constructed on first use and all node classes reach
// the same one. Tests clear it just before the step they want to look at.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// A plain action with fields its constructors leave alone.
class PlainAction : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override { return kPlainType; }
  void Setup(const Vuva::ActionBase*) override { Calls().push_back("plain:Setup"); }
  eTaskState Update(float) override {
    Calls().push_back("plain:Update");
    return eTaskState_Complete;
  }
  // None of these has an initialiser here, so the zeros that a test reads from them have to come
  // from the way the node is made.
  s32 a;
  float b;
  void* c;
  u8 d[12];
};

class PlayerAction : public zPlayerAIAction {
 public:
  u32 GetTypeID() const override { return kPlayerType; }
  // Logs the call and still passes it on to the base class, so that the ordinary binding takes
  // place and a test can compare thePlayer afterwards.
  void SetPlayer(zNetCommonPlayer* p) override {
    Calls().push_back("player:SetPlayer");
    zPlayerAIAction::SetPlayer(p);
  }
  eTaskState Update(float) override {
    Calls().push_back("player:Update");
    return eTaskState_Complete;
  }
  void Cleanup() override { Calls().push_back("player:Cleanup"); }
};

class NPCAction : public zNPCBTAction {
 public:
  u32 GetTypeID() const override { return kNPCType; }
  // Records whether the client was already set at this moment, which makes the order of
  // initialising and binding visible in the log.
  void Initialize() override { Calls().push_back(btClient ? "npc:Initialize bound" : "npc:Initialize"); }
  void Setup(const Vuva::ActionBase*) override { Calls().push_back("npc:Setup"); }
  eTaskState Update(float) override { return eTaskState_Complete; }
  void Cleanup() override { Calls().push_back("npc:Cleanup"); }
  void Release() override { Calls().push_back("npc:Release"); }
  s32 extra;
};

class PlayerCondition : public zPlayerAIBTCondition {
 public:
  u32 GetTypeID() const override { return kPlayerCondType; }
  // True on purpose: the shared leaf for unknown conditions is false, so the two cannot be
  // confused by their result.
  bool Evaluate() override { return true; }
};

class NPCCondition : public zNPCBTCondition {
 public:
  u32 GetTypeID() const override { return kNPCCondType; }
  bool Evaluate() override { return true; }
};

class BTFamiliesTest : public BTWorld {
 protected:
  void SetUp() override {
    BTWorld::SetUp();
    Calls().clear();
    ASSERT_TRUE(zBTActionBuilder::RegisterType(kPlainType, &zBTCreateAction<PlainAction>));
    ASSERT_TRUE(zBTActionBuilder::RegisterType(kPlayerType, &zBTCreateAction<PlayerAction>));
    // The NPC family registers through its own Create, while the plain and AI-player nodes use the
    // general creation templates.
    ASSERT_TRUE(zBTActionBuilder::RegisterType(kNPCType, &zNPCBTAction::Create<NPCAction>));
    ASSERT_TRUE(zBTConditionBuilder::RegisterType(kPlayerCondType, &zBTCreateCondition<PlayerCondition>));
    ASSERT_TRUE(zBTConditionBuilder::RegisterType(kNPCCondType, &zNPCBTCondition::Create<NPCCondition>));
  }
  void TearDown() override {
    // The type tables are static and refuse an id that is already present, so each test has to
    // take its rows out for the next SetUp to succeed.
    for (u32 t : {kPlainType, kPlayerType, kNPCType}) zBTActionBuilder::UnregisterType(t);
    for (u32 t : {kPlayerCondType, kNPCCondType}) zBTConditionBuilder::UnregisterType(t);
    BTWorld::TearDown();
  }

  // Declared ahead of the two builders that take its address, so it is constructed before them and
  // destroyed after them.
  TestClient client_;
  zBTActionBuilder actions_{&client_};
  zBTConditionBuilder conditions_{&client_};
  // This pointer and those for the NPC and the player are just distinct addresses to pass in and
  // compare; the test code reads nothing through them as the types they claim.
  Vuva::ActionBase* record_ = reinterpret_cast<Vuva::ActionBase*>(&recordBytes_);
  u32 recordBytes_[4] = {};
  u64 npcStorage_ = 0;
  zNPCBase* npc_ = reinterpret_cast<zNPCBase*>(&npcStorage_);
  u64 playerStorage_ = 0;
  zNetCommonPlayer* player_ = reinterpret_cast<zNetCommonPlayer*>(&playerStorage_);
};

TEST_F(BTFamiliesTest, TypeIdsFoldLetterCaseAndUnknownIdsGiveTheSharedFailures) {
  // The three spellings hash to the same id, so one registered row answers for all of them.
  for (const char* name : {"Action_TestPlain", "ACTION_TESTPLAIN", "action_testplain"}) {
    zBTAction* a = actions_.BuildAction(static_cast<int>(xStrHash(name)), record_);
    EXPECT_NE(dynamic_cast<PlainAction*>(a), nullptr) << name;
    actions_.Destroy(a);
  }
  struct Shared {
    const char* name;
    zBTAction* action;
  };
  for (const Shared s : {Shared{"Action_AlwaysComplete", &zBTAction::gActionAlwaysComplete},
                         Shared{"action_alwayscomplete", &zBTAction::gActionAlwaysComplete},
                         Shared{"Action_AlwaysFail", &zBTAction::gActionAlwaysFail},
                         Shared{"Action_NoSuchThing", &zBTAction::gActionAlwaysFail}}) {
    SCOPED_TRACE(s.name);
    // Taken before the build and compared after Destroy: a shared leaf must neither use up a block
    // nor have one given back for it.
    const int blocks = zBTFactory::BlocksInUse();
    zBTAction* a = actions_.BuildAction(static_cast<int>(xStrHash(s.name)), record_);
    EXPECT_EQ(a, s.action);
    EXPECT_EQ(actions_.BuildAction(static_cast<int>(xStrHash(s.name)), record_), a) << "one shared object";
    // One object serves all owners, so the builder writes neither client nor record into a shared
    // action. The shared conditions below differ: they do receive the client.
    EXPECT_EQ(a->btClient, nullptr) << "untouched";
    EXPECT_EQ(a->actionAsset, nullptr);
    actions_.Destroy(a);
    EXPECT_EQ(zBTFactory::BlocksInUse(), blocks);
    EXPECT_EQ(a->Update(0), s.action == &zBTAction::gActionAlwaysComplete ? eTaskState_Complete : eTaskState_Fail)
        << "usable after destroy";
  }
  for (const char* name : {"Condition_AlwaysFalse", "Condition_NoSuchThing"}) {
    zBTCondition* c = conditions_.Build(static_cast<int>(xStrHash(name)), nullptr);
    EXPECT_EQ(c, &gConditionFalse) << name;
    EXPECT_FALSE(c->Evaluate());
    EXPECT_EQ(c->btClient, &client_) << "the shared conditions are bound too";
    const int blocks = zBTFactory::BlocksInUse();
    conditions_.Destroy(c);
    EXPECT_EQ(zBTFactory::BlocksInUse(), blocks);
    EXPECT_FALSE(gConditionFalse.Evaluate()) << "not given back";
  }
  EXPECT_EQ(conditions_.Build(static_cast<int>(xStrHash("CONDITION_ALWAYSTRUE")), nullptr), &gConditionTrue);

  TestSupport::ReportCapture reports;
  // Differs from the registered name in letter case only, so the hash is the same and the second
  // registration is refused with a report.
  EXPECT_FALSE(zBTActionBuilder::RegisterType(xStrHash("ACTION_TESTPLAIN"), &zBTCreateAction<PlainAction>));
  EXPECT_TRUE(reports.Has("registered already")) << reports.text();
}

TEST_F(BTFamiliesTest, ANewNodeHasItsClientAndRecordAndZeroElsewhere) {
  auto* a = dynamic_cast<PlainAction*>(actions_.BuildAction(static_cast<int>(kPlainType), record_));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->resumeCB, nullptr);
  EXPECT_EQ(a->btClient, &client_);
  EXPECT_EQ(a->actionAsset, record_);
  EXPECT_EQ(a->a, 0);
  EXPECT_EQ(a->b, 0.0f);
  EXPECT_EQ(a->c, nullptr);
  EXPECT_TRUE(std::all_of(std::begin(a->d), std::end(a->d), [](u8 x) { return x == 0; }));
  // Comparing the whole list also proves that Setup ran once and that Update was not called during
  // the build.
  EXPECT_EQ(Calls(), std::vector<std::string>{"plain:Setup"});
  actions_.Destroy(a);

  Calls().clear();
  zNPCBTActionBuilder npcActions(&client_, npc_);
  auto* n = dynamic_cast<NPCAction*>(npcActions.BuildAction(static_cast<int>(kNPCType), record_));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->npcBase, npc_);
  EXPECT_EQ(n->extra, 0);
  EXPECT_EQ(n->btClient, &client_);
  // The first entry lacks the word "bound": Initialize ran while btClient was still null, so an
  // action must not rely on its client there. Setup comes after it.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"npc:Initialize", "npc:Setup"})) << "initialised before being bound";
  const int blocks = zBTFactory::BlocksInUse();
  // Drops the entries from building, so that the next comparison holds the destroy calls alone:
  // Cleanup first, then Release, with the block returned by the time Destroy ends.
  Calls().clear();
  npcActions.Destroy(n);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"npc:Cleanup", "npc:Release"}));
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks - 1);

  zNPCBTConditionBuilder npcConditions(&client_, npc_);
  auto* nc = dynamic_cast<NPCCondition*>(npcConditions.Build(static_cast<int>(kNPCCondType), nullptr));
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->npcBase, npc_);
  EXPECT_EQ(nc->asset, nullptr) << "the task's Setup keeps the record, not the builder";
  auto* record = reinterpret_cast<const Vuva::ConditionBase*>(&recordBytes_);
  // Done by hand here because no task is involved; until this call the condition has no record.
  nc->Setup(record);
  EXPECT_EQ(nc->asset, record);
  npcConditions.Destroy(nc);
}

TEST_F(BTFamiliesTest, OwnersBuildersBindTheirOwnFamilyOnly) {
  zPlayerAIBTActionBuilder playerActions(&client_, player_);
  zPlayerAIBTConditionBuilder playerConditions(&client_, player_);
  zNPCBTActionBuilder npcActions(&client_, npc_);
  zNPCBTConditionBuilder npcConditions(&client_, npc_);

  auto* pa = dynamic_cast<PlayerAction*>(playerActions.BuildAction(static_cast<int>(kPlayerType), record_));
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(pa->thePlayer, player_);
  // The player's builder still makes the NPC action, as the type table is common to the builders;
  // only the binding step passes it by, so npcBase keeps its null.
  auto* na = dynamic_cast<NPCAction*>(playerActions.BuildAction(static_cast<int>(kNPCType), record_));
  ASSERT_NE(na, nullptr);
  EXPECT_EQ(na->npcBase, nullptr) << "an AI player's builder leaves an NPC action alone";
  auto* pc = dynamic_cast<PlayerCondition*>(playerConditions.Build(static_cast<int>(kPlayerCondType), nullptr));
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->player, player_);
  auto* nc = dynamic_cast<NPCCondition*>(playerConditions.Build(static_cast<int>(kNPCCondType), nullptr));
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->npcBase, nullptr);
  // Conditions are treated more loosely than actions: the NPC builder returns this one unbound,
  // whereas the AI-player action further down is refused.
  auto* pc2 = dynamic_cast<PlayerCondition*>(npcConditions.Build(static_cast<int>(kPlayerCondType), nullptr));
  ASSERT_NE(pc2, nullptr) << "an NPC's condition builder returns every condition";
  EXPECT_EQ(pc2->player, nullptr);

  // Counted after the five nodes above were made, so the comparison sees only the refused action.
  const int blocks = zBTFactory::BlocksInUse();
  Calls().clear();
  EXPECT_EQ(npcActions.BuildAction(static_cast<int>(kPlayerType), record_), &zBTAction::gActionAlwaysFail)
      << "an AI-player action is not for an NPC";
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks) << "the refused action went back at once";
  // Cleanup without a SetPlayer entry: the action was really created, then destroyed before
  // anything bound it to a player.
  EXPECT_EQ(Calls(), std::vector<std::string>{"player:Cleanup"});
  // Nodes go back through a builder other than the one that made them, or one of another family:
  // na is an NPC action and pc2 came from the NPC's builder. Destroying depends on the node, not
  // on who built it.
  for (zBTAction* a : std::initializer_list<zBTAction*>{pa, na}) playerActions.Destroy(a);
  for (zBTCondition* c : std::initializer_list<zBTCondition*>{pc, nc, pc2}) playerConditions.Destroy(c);
}

TEST_F(BTFamiliesTest, AnAIPlayerActionInAnNPCsTreeFailsWhileAPlainActionRuns) {
  Client c;
  // Declared after the client, so it is destroyed before it. A run still open at the end of the
  // test would then be closed with its builder already gone, which the last Update prevents.
  zNPCBTActionBuilder npcActions(&c.client, npc_);
  c.client.actionBuilder = &npcActions;
  // The sequence completes its plain child first and then reaches the AI-player child, for which
  // the NPC builder supplies the shared failing action; that failure becomes the result of the
  // sequence.
  zBT* tree = Build(W(1).Sequence(1, 0)
                        .Action(2, 0, kPlainType, {})
                        .Action(3, 1, kPlayerType, {})
                        .Link(0, 1).Link(1, 2).Link(1, 3));
  // The second pass shows that the refusal repeats and that the first run left nothing behind to
  // change the result.
  for (int run = 0; run < 2; ++run) {
    Calls().clear();
    c.root.reports.clear();
    Run(c, tree);
    c.Update();
    EXPECT_EQ(c.root.reports, std::vector<eTaskState>{eTaskState_Fail});
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "plain:Update"), 1);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "player:Update"), 0);
  }
  c.Update();  // the last run closed while its builder lives
}

TEST_F(BTFamiliesTest, AnExhaustedPoolGivesTheSharedLeaves) {
  std::vector<void*> blocks;
  // Fills the pool at two block sizes before a build is tried, since one free block of a fitting
  // size would let a builder succeed. The pointers are kept so that the blocks can be given back
  // below.
  for (void* b; (b = zBTFactory::Allocate(8)) != nullptr;) blocks.push_back(b);
  for (void* b; (b = zBTFactory::Allocate(256)) != nullptr;) blocks.push_back(b);
  zNPCBTActionBuilder npcActions(&client_, npc_);
  EXPECT_EQ(actions_.BuildAction(static_cast<int>(kPlainType), record_), &zBTAction::gActionAlwaysFail);
  EXPECT_EQ(npcActions.BuildAction(static_cast<int>(kNPCType), record_), &zBTAction::gActionAlwaysFail);
  // Checked after both action builds: neither Initialize, Setup nor Cleanup may run when there was
  // no memory for the object.
  EXPECT_TRUE(Calls().empty()) << "nothing is called on an object that was never made";
  EXPECT_EQ(conditions_.Build(static_cast<int>(kNPCCondType), nullptr), &gConditionFalse);
  for (void* b : blocks) zBTFactory::Destroy(b);
  // The same id now yields a real node, so an earlier failure for lack of room is not remembered
  // against the type.
  zBTAction* a = actions_.BuildAction(static_cast<int>(kPlainType), record_);
  EXPECT_NE(dynamic_cast<PlainAction*>(a), nullptr) << "room again";
  actions_.Destroy(a);
}

}  // namespace
