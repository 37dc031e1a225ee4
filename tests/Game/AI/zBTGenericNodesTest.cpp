// The generic actions and common conditions in trees written with the tools
// and fixed as loaded: the event sender's eight target kinds, the event
// waiter with its observer, parameter copy and resume callback, blackboard
// arithmetic, the variable tests, the nearby-NPC search, the scene
// conditional, distances to players and a player's action.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTCommonConditions.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/AI/zBTGenericActions.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCManager.h"
#include "Game/Scene/zConditional.h"
#include "Game/Scene/zEvent.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/PlacedNpc.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace generic_nodes_test {

using namespace BTNodeTest;
using W = Tools::BehaviorTreeWriter;
using Node = Tools::SchemaWriter::Node;

// Node types and blackboard variables are named by the hash of their string, so a record built
// here and the code that reads it agree only while the strings match exactly.
const u32 kSendEvent = xStrHash("Action_SendEvent");
const u32 kHandleEvent = xStrHash("Action_HandleEvent");
const u32 kCheckVariable = xStrHash("Condition_CheckVariable");
const u32 kWave = 0x5A5E0001;  // an event id
// Each test registers the variables it needs under these keys. No test registers kMissing, so it
// stands for a lookup that finds nothing. The key's name gives the type it is registered with:
// kInt and kInt2 as int, kUid and kFound as Vuva::uid, kBase as a base pointer.
const u32 kInt = xStrHash("TestInt"), kInt2 = xStrHash("TestInt2"), kFloat = xStrHash("TestFloat"),
          kFloat2 = xStrHash("TestFloat2"), kVec = xStrHash("TestVec"), kUid = xStrHash("TestUid"),
          kBase = xStrHash("TestBase"), kPlayer = xStrHash("TestPlayer"), kPlayer2 = xStrHash("TestPlayer2"),
          kEvent = xStrHash("TestEvent"), kFound = xStrHash("TestFound"), kMissing = xStrHash("TestMissing");

constexpr eTaskState kDone = eTaskState_Complete, kFail = eTaskState_Fail;

// The one answer a tree of one leaf gives after an update.
eTaskState RunOnce(TreeRunner& r, zBT* tree) {
  r.Run(tree);
  r.Update();
  // A tree that is still running has reported nothing, and back() on an empty vector is undefined.
  // Unknown then differs from both kDone and kFail, so a leaf that suspends instead of answering
  // fails the comparison in the caller.
  return r.root.reports.empty() ? eTaskState_Unknown : r.root.reports.back();
}

// The base fixture for the whole file. It builds one-leaf event-sending trees and gathers who
// received kWave. Receivers log in two static places, NodeObject::heard and ProbeObject::log, so a
// test that runs several trees must clear the logs it uses between them.
class GenericNodesTest : public NodeWorld {
 protected:
  // A tree of one "Action_SendEvent" to target kind `kind`, the target
  // union's 8 bytes from `target` and the parameter block `params` (none
  // when empty), padded to an event's full block unless told not to.
  static W SendWriter(u8 kind, const std::vector<u8>& target, const std::vector<u8>& params = {}, bool pad = true) {
    W w(0x900);
    // The lambda captures by value, so it owns its copies of the target and parameter bytes
    // whenever the writer runs it.
    w.Action(1, 0, Vuva::kAction_SendEventRecord, [=](Tools::SchemaWriter& sw, Node& n) {
      std::vector<u8> t = target;
      // The target bytes are brought to exactly 8, with zeros added at the end. A four-byte
      // variable key from R().U32(kUid) becomes those four bytes and four zeros, and an empty
      // target becomes eight zeros, so the copy of 8 below never reads past the vector.
      t.resize(8);
      n.SetBytes("target", t.data(), 8).Set("EventTargetType", kind);
      std::vector<u8> p = params;
      // An empty block gives a slot of 0 after the event id, which means no parameters. Otherwise
      // the bytes are appended to the tree's blob and the slot takes the value Append returns.
      if (p.empty()) {
        n.SlotAt("DestEvent", kWave, 0);
      } else {
        // Padding makes the block as large as a whole EventAny. Without it the block ends where
        // its own bytes end, which the blob-end test needs.
        if (pad) p.resize(Vuva::EventAny::kCapacity);
        n.SlotAt("DestEvent", kWave, sw.Append(p, 4));
      }
    });
    w.Link(0, 1);
    return w;
  }
  zBT* SendTree(u8 kind, const std::vector<u8>& target, const std::vector<u8>& params = {}) {
    return Build(SendWriter(kind, target, params));
  }
  // Lists the uids that received kWave: node objects first, then probes, each group in the order
  // of its log. Callers compare whole vectors, so a wrong order or a second delivery to one object
  // also fails. Other events are left out.
  std::vector<u64> HeardWave() const {
    std::vector<u64> out;
    for (const auto& [to, event] : NodeObject::heard) {
      if (event == kWave) out.push_back(to);
    }
    for (const auto& d : TestSupport::ProbeObject::log) {
      if (d.event == kWave) out.push_back(d.to);
    }
    return out;
  }
};

// --- Send event ---------------------------------------------------------------------------

TEST_F(GenericNodesTest, SendEventFindsItsTargetByKind) {
  using R = TestSupport::RecordBytes;
  NodeObject* owner = Object(0x100, Util::RTTID_NPCGeneric);
  NodeObject* trainer = Object(0x600, Util::RTTID_NPCGeneric);
  NodeObject* left = Object(0x610, Util::RTTID_NPCGeneric);
  // The probe can be reached only through its uid 0x500. It logs to ProbeObject::log, while the
  // three objects above log to NodeObject::heard, and HeardWave joins the two.
  objects.Probe(0x500);
  services.studioTrainer = trainer;
  services.girlLeft = left;  // no right partner
  struct Case {
    const char* what;
    u8 kind;
    std::vector<u8> target;
    eTaskState answer;
    // The uids expected from HeardWave. An empty list also checks that a failing send delivered
    // nothing on the way.
    std::vector<u64> reached;
  };
  const std::vector<Case> cases = {
      {"the owner", 0, {}, kDone, {0x100}},
      {"a uid variable holding 0", 1, R().U32(kUid), kFail, {}},
      {"a base-pointer variable", 1, R().U32(kBase), kDone, {0x610}},
      {"a missing variable", 1, R().U32(kMissing), kFail, {}},
      {"an integer variable", 1, R().U32(kInt), kFail, {}},
      {"a widget that exists", 2, R().U64(0x500), kDone, {0x500}},
      {"a widget that does not", 2, R().U64(0x501), kFail, {}},
      {"player 1", 3, R().U32(1), kFail, {}},
      {"the trainer", 4, {}, kDone, {0x600}},
      {"the left partner", 6, {}, kDone, {0x610}},
      {"a missing right partner", 7, {}, kFail, {}},
      {"an unknown kind", 8, {}, kFail, {}},
  };
  // Each case starts with empty logs and a new runner, so neither deliveries nor blackboard values
  // carry over from the case before.
  for (const Case& c : cases) {
    NodeObject::heard.clear();
    TestSupport::ProbeObject::log.clear();
    TreeRunner r;
    r.client.owner = owner;
    r.client.blackboard.Register<Vuva::uid>(kUid, 0, false, false);
    // The base pointer leads to the left partner, so kind 1 with this variable must reach 0x610,
    // the same receiver as kind 6.
    r.client.blackboard.Register<xBase*>(kBase, left, false, false);
    // The integer holds 0x500, the uid of the existing probe. The send must still fail, which
    // shows that the variable's type decides and not whether its value could be taken for a uid.
    r.client.blackboard.Register<int>(kInt, 0x500, false, false);
    EXPECT_EQ(RunOnce(r, SendTree(c.kind, c.target)), c.answer) << c.what;
    EXPECT_EQ(HeardWave(), c.reached) << c.what;
  }
}

// Follows one delivery from end to end: kind 1 reads the uid from the blackboard, the probe with
// that uid receives the event, the sender is the client's owner, and the parameter bytes arrive in
// their written order.
TEST_F(GenericNodesTest, SendEventToAUidVariableDeliversFromTheOwnerWithTheParameters) {
  NodeObject* owner = Object(0x100, Util::RTTID_NPCGeneric);
  objects.Probe(0x500);
  TreeRunner r;
  r.client.owner = owner;
  r.client.blackboard.Register<Vuva::uid>(kUid, 0x500, false, false);
  // The block holds -7 in bytes 0 to 3 and 2.5 in bytes 4 to 7. SendTree pads the rest to a full
  // event block.
  zBT* tree = SendTree(1, TestSupport::RecordBytes().U32(kUid), TestSupport::RecordBytes().S32(-7).F32(2.5f));
  EXPECT_EQ(RunOnce(r, tree), kDone);
  // The size is asserted, not just expected, because the next line indexes the log and would read
  // out of range if nothing had arrived.
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& d = TestSupport::ProbeObject::log[0];
  EXPECT_EQ(d.event, kWave);
  EXPECT_EQ(d.from, 0x100u);
  ASSERT_TRUE(d.hadParam);
  ASSERT_GE(d.param.size(), 8u);
  // Parameters stay big-endian on delivery, so they are read with LoadBE whatever the byte order
  // of the machine running the test.
  EXPECT_EQ(Platform::LoadBE<s32>(d.param.data()), -7);
  EXPECT_EQ(Platform::LoadBE<float>(d.param.data() + 4), 2.5f);
}

// Builds an unpadded tree and loads it as an entity, so the sender has to bound its read of the
// parameters by the size of the blob and not by the size of an EventAny.
TEST_F(GenericNodesTest, TheParametersOfALoadedTreeAreReadNoFurtherThanItsBlob) {
  objects.Probe(0x500);
  // The parameter block is the last thing in the blob: 4 bytes, and the
  // padding to 8.
  const std::vector<u8> blob = SendWriter(2, TestSupport::RecordBytes().U64(0x500), TestSupport::RecordBytes().S32(-7),
                                          false).Finish();
  World::EntityHandleBase* h = objects.Insert(0x950, xStrHash("BehaviorTree"), blob);
  ASSERT_NE(h, nullptr);
  TreeRunner r;
  // The tree is built straight from the inserted entity's blob instead of through Build, so the
  // blob's end known to the sender is the end of these very bytes.
  EXPECT_EQ(RunOnce(r, zBTBuilder::Build(static_cast<Vuva::BehaviorTree*>(h->BlobData()))), kDone);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& d = TestSupport::ProbeObject::log[0];
  ASSERT_TRUE(d.hadParam);
  // At most 4 parameter bytes and 4 of padding lie before the blob's end. A copy of the full
  // EventAny::kCapacity would show up here as a larger size.
  EXPECT_LE(d.param.size(), 8u) << "read to the blob's end, not to a whole parameter block";
  // The lower bound keeps the LoadBE below inside the received bytes.
  ASSERT_GE(d.param.size(), 4u);
  EXPECT_EQ(Platform::LoadBE<s32>(d.param.data()), -7);
}

// Kind 5 takes its range from the target union as a float and sends to NPCs nearer than that to
// the owner. It completes even when nobody is in range, unlike kinds that name a single target and
// fail when it is missing.
TEST_F(GenericNodesTest, SendEventToNearbyNpcsReachesThoseStrictlyInsideTheRangeAndAlwaysCompletes) {
  // The owner is at distance 0, inside every range tested, yet it appears in no expected list: the
  // sender does not send to itself.
  xBase* owner = Npc(0x100, {0, 0, 0});
  // The distance is sqrt(3*3 + 4*4) = 5, which a float holds exactly, so the strict comparison
  // with 5.0 can be tested without rounding.
  Npc(0x101, {3, 0, 4});   // 5 away: exactly the range
  Npc(0x102, {0, 2, 0});   // inside
  Object(0x103, Util::RTTID_NPCGeneric);  // not activated
  Object(0x104, Util::RTTID_NPC_Base);
  const auto range = [](float f) { return TestSupport::RecordBytes().F32(f).bytes; };
  struct Case {
    float range;
    std::vector<u64> reached;
  };
  // Range 5.0 reaches only 0x102, which is 2 away; 5.5 adds 0x101 at 5; 1.0 reaches nobody and the
  // task still completes. The receivers are expected in the order they were created.
  for (const Case& c : {Case{5.0f, {0x102}}, Case{5.5f, {0x101, 0x102}}, Case{1.0f, {}}}) {
    NodeObject::heard.clear();
    TreeRunner r;
    r.client.owner = owner;
    EXPECT_EQ(RunOnce(r, SendTree(5, range(c.range))), kDone) << c.range;
    EXPECT_EQ(HeardWave(), c.reached) << c.range;
  }
}

// --- Handle event -------------------------------------------------------------------------

class HandleEventTest : public GenericNodesTest {
 protected:
  // Builds a tree of one event waiter for kWave. A key of 0 stands for no variable, which lets a
  // case leave out the sender or either data variable.
  zBT* HandleTree(u32 sender, u32 data, u32 data2, bool skip) {
    Vuva::Action_HandleEvent rec{};
    rec.Event.type = static_cast<s32>(kWave);
    rec.SenderVariable = sender;
    rec.DataVariable = data;
    rec.DataVariable2 = data2;
    // This flag becomes the value HandleEvent returns on a match: the tests that pass true expect
    // true, and those that pass false expect false even though the event was handled.
    rec.SkipOtherHandlersIfHandled = skip ? 1 : 0;
    return Build(W(0x901).Action(1, 0, kHandleEvent, Bytes(rec)).Link(0, 1));
  }
};

// Walks the waiter through its life: the first update registers an observer and suspends the task,
// a matching event fills the variables and marks the task to resume, and later updates report
// completion and remove the observer. The order of the calls matters, because an event sent before
// the first update would find no observer.
TEST_F(HandleEventTest, AMatchingEventFillsTheVariablesAndWakesTheTask) {
  TreeRunner r;
  r.client.blackboard.Register<xVec3>(kVec, {}, false, false);
  r.client.blackboard.Register<int>(kInt, 0, false, false);
  r.client.blackboard.Register<xBase*>(kBase, nullptr, false, false);
  r.Run(HandleTree(kBase, kVec, kInt, true));
  r.Update();
  r.Update();
  EXPECT_TRUE(r.root.reports.empty()) << "suspended until the event";
  // After two updates there is still one observer, so the suspended task does not register again
  // on each update.
  ASSERT_EQ(r.client.eventObserverCount, 1);

  NodeObject* from = Object(0x200, Util::RTTID_Dispatcher);
  Vuva::EventAny p;
  // The vector takes bytes 0 to 11 as three floats, so the integer for the second variable starts
  // at byte 12.
  p.SetF32(0, 1.0f);
  p.SetF32(4, -2.0f);
  p.SetF32(8, 3.5f);
  p.SetS32(12, 42);
  // An event with another id returns false and leaves the task suspended, although the waiter was
  // built to return true on a match.
  EXPECT_FALSE(r.client.HandleEvent(from, kWave + 1, &p)) << "another event";
  EXPECT_TRUE(r.root.reports.empty());
  EXPECT_TRUE(r.client.HandleEvent(from, kWave, &p)) << "the record's answer when it matched";
  xVec3 v{};
  int i = 0;
  xBase* b = nullptr;
  r.client.blackboard.Read(kVec, v);
  r.client.blackboard.Read(kInt, i);
  r.client.blackboard.Read(kBase, b);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.5f);
  EXPECT_EQ(i, 42) << "the integer from bytes 12 to 15";
  EXPECT_EQ(b, from);
  // A second matching event before the task runs again is handled again.
  p.SetS32(12, 43);
  // Handling an event does not remove the observer. It stays until the task has run, so events
  // that arrive in the same frame overwrite the variables and the last one wins.
  EXPECT_TRUE(r.client.HandleEvent(from, kWave, &p));
  r.client.blackboard.Read(kInt, i);
  EXPECT_EQ(i, 43) << "rewritten";
  // Completion is reported by this update and not from inside HandleEvent. The two matching events
  // still give a single report.
  r.Update();
  EXPECT_EQ(r.root.reports, std::vector<eTaskState>{kDone}) << "the resume callback woke the task";
  r.Update();
  EXPECT_EQ(r.client.eventObserverCount, 0) << "cleanup unregistered the observer";
}

// Shows how the two data variables share the block. The second is read from just after what the
// first took: a uid takes 8 bytes, so the integer comes from byte 8. When the first variable's
// kind is not supported it takes nothing, and the integer comes from byte 0.
TEST_F(HandleEventTest, WhatEachVariableKindTakesFromTheEvent) {
  NodeObject* from = Object(0x200, Util::RTTID_Dispatcher);
  Vuva::EventAny p;
  // The uid is stored big-endian, so its high half comes first. An integer read from byte 0 is
  // therefore 0x11223344, while one read from byte 8 is the 9 set below.
  p.SetU64(0, 0x1122334455667788ull);
  p.SetS32(8, 9);
  struct Case {
    const char* what;
    u32 sender, data, data2;
    bool withParams;
    // The start value -1 can't be mistaken for either number in the block, so an unchanged
    // variable is told apart from one that was written.
    int expectInt;        // kInt afterwards (starts at -1)
    u64 expectUid;        // kUid afterwards (starts at 0)
    bool expectEventData; // kEvent holds the event
  };
  const std::vector<Case> cases = {
      {"uid then integer", 0, kUid, kInt, true, 9, 0x1122334455667788ull, false},
      {"an unsupported kind reads nothing: the integer reads from the start", 0, kFloat, kInt, true,
       0x11223344, 0, false},
      {"event data leaves the second variable alone", 0, kEvent, kInt, true, -1, 0, true},
      {"no parameter block: nothing copied", 0, kUid, kInt, false, -1, 0, false},
      {"a sender that is not a player leaves a player variable unchanged", kPlayer, 0, 0, true, -1, 0, false},
  };
  for (const Case& c : cases) {
    TreeRunner r;
    // A made-up address that is only stored and compared, never followed. It must not be null, so
    // that clearing the variable would be noticed as well as setting it.
    zNetPlayer* const old = reinterpret_cast<zNetPlayer*>(0x7100);
    r.client.blackboard.Register<int>(kInt, -1, false, false);
    r.client.blackboard.Register<Vuva::uid>(kUid, 0, false, false);
    r.client.blackboard.Register<float>(kFloat, 0.0f, false, false);
    r.client.blackboard.Register<zVariableEventData>(kEvent, {}, false, false);
    r.client.blackboard.Register<zNetPlayer*>(kPlayer, old, false, false);
    r.Run(HandleTree(c.sender, c.data, c.data2, false));
    // The waiter registers its observer in this update, so it has to run before the event is sent.
    r.Update();
    // False is the record's own answer, because skip is false here. It doesn't mean the event was
    // missed: the report at the end of the loop shows that the task woke.
    EXPECT_FALSE(r.client.HandleEvent(from, kWave, c.withParams ? &p : nullptr)) << c.what;
    int i = 0;
    Vuva::uid u = 0;
    zVariableEventData e;
    zNetPlayer* pl = nullptr;
    r.client.blackboard.Read(kInt, i);
    r.client.blackboard.Read(kUid, u);
    r.client.blackboard.Read(kEvent, e);
    r.client.blackboard.Read(kPlayer, pl);
    EXPECT_EQ(i, c.expectInt) << c.what;
    EXPECT_EQ(u, c.expectUid) << c.what;
    EXPECT_EQ(e.eventID == kWave, c.expectEventData) << c.what;
    if (c.expectEventData) {
      // Asserted first because the next line follows the pointer into the event's parameters.
      ASSERT_NE(e.dataPointer, nullptr);
      EXPECT_EQ(e.dataPointer->U64(0), 0x1122334455667788ull);
    }
    EXPECT_EQ(pl, old) << c.what;
    r.Update();
    // The match alone completes the task. It does so even when no parameter block came or no
    // variable could be filled.
    EXPECT_EQ(r.root.reports, std::vector<eTaskState>{kDone}) << c.what;
  }
}

// --- Arithmetic ---------------------------------------------------------------------------

// A literal operand of a data type.
Vuva::ValueOrBlackBoardNumberStruct Literal(u32 type, u32 bits) {
  // The record starts zeroed, so the bytes that the chosen mode does not use are the same in every
  // operand.
  Vuva::ValueOrBlackBoardNumberStruct a{};
  a.mode = Vuva::eModeType_Value;
  a._Value.type = type;
  // The value goes big-endian into the four bytes from rest + 4, as raw bits. Integers and floats
  // share this place, and _Value.type says how to read them.
  Platform::StoreBE<u32>(a.rest + 4, bits);
  return a;
}
Vuva::ValueOrBlackBoardNumberStruct IntLit(s32 v) { return Literal(Vuva::eDataType_Integer, static_cast<u32>(v)); }
// bit_cast keeps the float's bit pattern. A static_cast would turn 1.5 into the integer 1 and
// store that instead.
Vuva::ValueOrBlackBoardNumberStruct FloatLit(float v) { return Literal(Vuva::eDataType_Float, std::bit_cast<u32>(v)); }
Vuva::ValueOrBlackBoardNumberStruct Var(u32 key) {
  Vuva::ValueOrBlackBoardNumberStruct a{};
  a.mode = Vuva::eModeType_Variable;
  a._Variable.VariableName = key;
  return a;
}

// The destination's type chooses the arithmetic. An integer destination accepts only integer
// operands, while a float destination also converts integers. Division by zero and unknown
// operations write 0 and complete, so failure is left for operands or destinations of the wrong
// kind.
TEST_F(GenericNodesTest, BlackboardArithmeticByDestinationAndOperands) {
  using A = Vuva::ValueOrBlackBoardNumberStruct;
  struct Case {
    const char* what;
    u32 dest;
    u32 op;
    A a, b;
    eTaskState answer;
    // A double holds every 32-bit integer and every float exactly, so one field serves both
    // destination types without rounding.
    double result;  // the destination afterwards
  };
  // The cases show 0 adding, 1 subtracting, 2 multiplying and 3 dividing. 65536 * 65536 is 2^32,
  // which leaves 0 in 32 bits. The most negative integer divided by -1 would be 2147483648, one
  // above the largest, and wraps back to -2147483648.
  const std::vector<Case> cases = {
      {"7 / 2", kInt, 3, IntLit(7), IntLit(2), kDone, 3},
      {"-7 / 2 truncates toward zero", kInt, 3, IntLit(-7), IntLit(2), kDone, -3},
      {"x / 0", kInt, 3, IntLit(7), IntLit(0), kDone, 0},
      {"the most negative / -1 wraps", kInt, 3, IntLit(std::numeric_limits<s32>::min()), IntLit(-1), kDone,
       std::numeric_limits<s32>::min()},
      {"subtract: first minus second", kInt, 1, IntLit(3), Var(kInt2), kDone, -2},
      {"multiply wraps", kInt, 2, IntLit(65536), IntLit(65536), kDone, 0},
      {"operation 4 writes 0", kInt, 4, IntLit(3), IntLit(4), kDone, 0},
      {"integer destination with a float literal", kInt, 0, IntLit(3), FloatLit(1.5f), kFail, 11},
      {"integer destination with a float variable", kInt, 0, Var(kFloat2), IntLit(1), kFail, 11},
      {"float / 0.0", kFloat, 3, FloatLit(1.5f), FloatLit(0.0f), kDone, 0.0},
      {"float destination converts an integer literal", kFloat, 0, IntLit(2), FloatLit(0.25f), kDone, 2.25},
      {"float destination with an integer variable", kFloat, 2, Var(kInt2), Var(kFloat2), kDone, 5.0 * 0.5},
      {"an unreadable operand counts as 0", kFloat, 0, Var(kMissing), FloatLit(1.0f), kDone, 1.0},
      {"operation 9 writes 0.0", kFloat, 9, FloatLit(1), FloatLit(2), kDone, 0.0},
      {"a missing destination", kMissing, 0, IntLit(1), IntLit(2), kFail, 0},
      {"a vector destination", kVec, 0, IntLit(1), IntLit(2), kFail, 0},
  };
  for (const Case& c : cases) {
    TreeRunner r;
    // The destinations start at 11, a value no completing case produces. Reading 11 after a
    // failure shows that nothing was written, and reading 0 after division by zero shows that 0
    // really was.
    r.client.blackboard.Register<int>(kInt, 11, false, false);
    r.client.blackboard.Register<int>(kInt2, 5, false, false);
    r.client.blackboard.Register<float>(kFloat, 11.0f, false, false);
    r.client.blackboard.Register<float>(kFloat2, 0.5f, false, false);
    r.client.blackboard.Register<xVec3>(kVec, {}, false, false);
    Vuva::Action_WriteMathToBlackboard rec{};
    rec.DestinationVariable = c.dest;
    rec.Operation = c.op;
    rec.Argument1 = c.a;
    rec.Argument2 = c.b;
    const u32 type = xStrHash("Action_WriteMathToBlackboard");
    EXPECT_EQ(RunOnce(r, Build(W(0x902).Action(1, 0, type, Bytes(rec)).Link(0, 1))), c.answer) << c.what;
    // Only the two number destinations are read back. For the missing and the vector destination
    // the task's answer is the whole check, and their result field is not used.
    if (c.dest == kInt) {
      int v = 0;
      r.client.blackboard.Read(kInt, v);
      EXPECT_EQ(v, static_cast<int>(c.result)) << c.what;
    } else if (c.dest == kFloat) {
      float v = 0;
      r.client.blackboard.Read(kFloat, v);
      EXPECT_EQ(v, static_cast<float>(c.result)) << c.what;
    }
  }
}

// The payload is an integer 6 for each key. The write fails if the key is not registered or if it
// is registered as a float: the blackboard does not convert, and its refusal becomes the task's
// failure.
TEST_F(GenericNodesTest, ABlackboardWriteCompletesOnlyWhenTheBlackboardTakesIt) {
  const u32 type = xStrHash("Action_WriteToBlackboard");
  struct Case {
    u32 key;
    eTaskState answer;
  };
  for (const Case& c : {Case{kInt, kDone}, Case{kMissing, kFail}, Case{kFloat, kFail}}) {
    TreeRunner r;
    r.client.blackboard.Register<int>(kInt, 0, false, false);
    r.client.blackboard.Register<float>(kFloat, 0.0f, false, false);
    EXPECT_EQ(RunOnce(r, Build(W(0x905).Action(1, 0, type, SetIntPayload(c.key, 6)).Link(0, 1))), c.answer) << c.key;
    int v = 0;
    r.client.blackboard.Read(kInt, v);
    // kInt must hold 6 when it was the target and its first value 0 otherwise, so a failed write
    // must not land in another variable.
    EXPECT_EQ(v, c.key == kInt ? 6 : 0);
  }
}

// Calls the static operand readers directly, without a tree. They return whether they produced a
// value and leave the output alone when they did not, which is what lets a caller keep a default.
TEST_F(GenericNodesTest, OperandReadersAnswerWhetherTheyProducedAValue) {
  using M = zBTActionWriteMathToBlackboard;
  zBlackboard bb;
  // This blackboard belongs to no client, so the test itself calls Init before the first Register
  // and Exit at the end.
  bb.Init(16);
  bb.Register<int>(kInt, 4, false, false);
  bb.Register<float>(kFloat, 0.5f, false, false);
  int i = -1;
  float f = -1.0f;
  // The integer reader can write into a float: the variable's 4 arrives as 4.0. The conversion
  // goes one way only, since the float reader below turns down an integer literal.
  EXPECT_TRUE(M::GetArgInt(Var(kInt), f, bb));
  EXPECT_EQ(f, 4.0f);
  f = -1.0f;
  EXPECT_FALSE(M::GetArgInt(FloatLit(2.0f), i, bb));
  EXPECT_FALSE(M::GetArgInt(Var(kFloat), i, bb));
  EXPECT_FALSE(M::GetArgFloat(IntLit(2), f, bb));
  EXPECT_EQ(i, -1) << "left alone";
  EXPECT_EQ(f, -1.0f) << "left alone";
  Vuva::ValueOrBlackBoardNumberStruct odd = IntLit(1);
  // With this mode the operand counts as neither a literal nor a variable, so both type checks say
  // no and the reader leaves its output alone, although the literal's type and bits are still in
  // place.
  odd.mode = 2;
  EXPECT_FALSE(M::IsArgumentInt(odd, bb));
  EXPECT_FALSE(M::IsArgumentFloat(odd, bb));
  EXPECT_FALSE(M::GetArgInt(odd, i, bb));
  EXPECT_TRUE(M::IsArgumentFloat(Var(kFloat), bb));
  EXPECT_FALSE(M::IsArgumentInt(Var(kFloat), bb));
  bb.Exit();
}

// --- Variable tests -----------------------------------------------------------------------

Vuva::Condition_CheckVariable IntTest(u32 key, s32 value, u32 op) {
  Vuva::Condition_CheckVariable c{};
  c.VariableName = key;
  c.VariableType = Vuva::eVariableType_Integer;
  c.reference.Integer.Value = value;
  c.reference.Integer.CompareType = Vuva::eCompareType_Value;
  c.reference.Integer.Operator = op;
  return c;
}

// Adds a way to ask a single condition for its answer, used by all the tests of conditions below.
class ConditionTest : public GenericNodesTest {
 protected:
  // The condition's answer: a tree of the condition alone completes when it
  // holds and fails when not.
  bool Holds(TreeRunner& r, u32 type, const std::vector<u8>& record) {
    const eTaskState s = RunOnce(r, Build(W(0x903).Condition(1, 0, 0, type, record).Link(0, 1)));
    // A tree that gave no report would come back as Unknown and look like a condition that does
    // not hold. This check keeps cases that expect false from passing for that reason.
    EXPECT_TRUE(s == kDone || s == kFail);
    return s == kDone;
  }
};

// Runs each pair of numbers through seven operators and three compare types, with a new tree and
// blackboard each time. The reference comes from a second variable for the Variable compare type
// and from the record otherwise.
TEST_F(ConditionTest, IntegerAndFloatComparisonsOverEveryOperator) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    u32 type;
    double tested, reference;
    std::vector<bool> byOperator;  // operators 0 to 6
  };
  // The columns are equal, greater, less, greater or equal, less or equal, not equal, and an
  // unknown operator that is false. The integer extremes need a direct comparison: their
  // difference, 4294967295, is -1 in 32 bits and would make the larger look smaller. With NaN on
  // either side only not-equal holds.
  const std::vector<Case> cases = {
      {"5 against 5", Vuva::eVariableType_Integer, 5, 5, {true, false, false, true, true, false, false}},
      {"2147483647 against -2147483648", Vuva::eVariableType_Integer, 2147483647.0, -2147483648.0,
       {false, true, false, true, false, true, false}},
      {"1.5 against 2.5", Vuva::eVariableType_Float, 1.5, 2.5, {false, false, true, false, true, true, false}},
      {"NaN against 1", Vuva::eVariableType_Float, nan, 1.0, {false, false, false, false, false, true, false}},
      {"1 against NaN", Vuva::eVariableType_Float, 1.0, nan, {false, false, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    for (u32 op = 0; op < c.byOperator.size(); ++op) {
      // Any compare type but 0 takes the literal.
      for (u32 compare : {u32{Vuva::eCompareType_Value}, u32{Vuva::eCompareType_Variable}, 7u}) {
        TreeRunner r;
        Vuva::Condition_CheckVariable rec{};
        rec.VariableType = c.type;
        // The tested variable and the reference (a literal, or a second
        // variable) of one number kind.
        const auto fill = [&](auto& ref, auto tested, auto reference, u32 key, u32 key2) {
          using T = decltype(tested);
          // T comes from the type of the tested value, so one lambda registers int or float
          // variables and fills the matching part of the reference.
          rec.VariableName = key;
          r.client.blackboard.Register<T>(key, tested, false, false);
          r.client.blackboard.Register<T>(key2, reference, false, false);
          if (compare != Vuva::eCompareType_Variable) {
            ref.Value = reference;
          } else {
            ref.VariableName = key2;
          }
          ref.CompareType = compare;
          ref.Operator = op;
        };
        if (c.type == Vuva::eVariableType_Integer) {
          fill(rec.reference.Integer, static_cast<int>(c.tested), static_cast<int>(c.reference), kInt, kInt2);
        } else {
          fill(rec.reference.Float, static_cast<float>(c.tested), static_cast<float>(c.reference), kFloat, kFloat2);
        }
        EXPECT_EQ(Holds(r, kCheckVariable, Bytes(rec)), c.byOperator[op])
            << c.what << ", operator " << op << ", compare type " << compare;
      }
    }
  }
}

TEST_F(ConditionTest, BooleanPlayerUidAndUnreadableTests) {
  zNetPlayer* const p0 = services.player;  // index 0 of the test's players
  struct Case {
    const char* what;
    std::function<void(Vuva::Condition_CheckVariable&)> make;
    bool holds;
  };
  // These helpers return a function that fills the record. They capture by value because the
  // returned function is called later, when the helper's own arguments are gone.
  const auto boolean = [](u32 key) {
    return [key](Vuva::Condition_CheckVariable& c) {
      c.VariableName = key;
      c.VariableType = Vuva::eVariableType_Boolean;
    };
  };
  const auto player = [](u32 key, u32 compare, u32 value) {
    return [=](Vuva::Condition_CheckVariable& c) {
      c.VariableName = key;
      c.VariableType = Vuva::eVariableType_Player;
      c.reference.Player.CompareType = compare;
      c.reference.Player.Value = value;
    };
  };
  // The value has two uses: with the Variable compare type it is the key of a second variable, cut
  // to 32 bits, and otherwise it is the literal uid.
  const auto uid = [](u32 compare, u64 value) {
    return [=](Vuva::Condition_CheckVariable& c) {
      c.VariableName = kUid;
      c.VariableType = Vuva::eVariableType_UID;
      c.reference.UID.CompareType = compare;
      if (compare == Vuva::eCompareType_Variable) {
        c.reference.UID.VariableName = static_cast<u32>(value);
      } else {
        c.reference.UID.Value = value;
      }
    };
  };
  // Boolean holds for 1 and not for 2, so it is not a plain test for nonzero. Player None matches
  // a registered variable that holds null, but not a variable that does not exist. The two uid
  // literals differ only in the last digit.
  const std::vector<Case> cases = {
      {"Boolean 1", boolean(kInt), true},
      {"Boolean 2 is false", boolean(kInt2), false},
      {"Boolean of a missing variable", boolean(kMissing), false},
      {"Player None matches an empty variable", player(kPlayer, Vuva::eCompareType_Value, Vuva::ePlayerType_None), true},
      {"Player None against a held player", player(kPlayer2, Vuva::eCompareType_Value, Vuva::ePlayerType_None), false},
      {"Player P1 against the first player", player(kPlayer2, Vuva::eCompareType_Value, Vuva::ePlayerType_P1), true},
      {"Player None and a missing variable", player(kMissing, Vuva::eCompareType_Value, Vuva::ePlayerType_None), false},
      {"Player against a player variable", player(kPlayer2, Vuva::eCompareType_Variable, kPlayer2), true},
      {"Player against a missing variable", player(kPlayer2, Vuva::eCompareType_Variable, kMissing), false},
      {"UID literal", uid(Vuva::eCompareType_Value, 0xABCDEF0123ull), true},
      {"UID other literal", uid(5, 0xABCDEF0124ull), false},
      {"UID variable", uid(Vuva::eCompareType_Variable, kFound), true},
      {"UID missing variable", uid(Vuva::eCompareType_Variable, kMissing), false},
      {"Vector3 is never compared", [](Vuva::Condition_CheckVariable& c) {
         c.VariableName = kVec;
         c.VariableType = Vuva::eVariableType_Vector3;
       }, false},
      {"an integer test of a float variable", [](Vuva::Condition_CheckVariable& c) {
         // kFloat holds 0.0 and the test asks for equality with 0, which would be true if the
         // float were converted. False therefore comes from the type mismatch alone.
         c = IntTest(kFloat, 0, 0);
       }, false},
  };
  for (const Case& c : cases) {
    TreeRunner r;
    r.client.blackboard.Register<int>(kInt, 1, false, false);
    r.client.blackboard.Register<int>(kInt2, 2, false, false);
    r.client.blackboard.Register<float>(kFloat, 0.0f, false, false);
    r.client.blackboard.Register<xVec3>(kVec, {}, false, false);
    r.client.blackboard.Register<zNetPlayer*>(kPlayer, nullptr, false, false);
    r.client.blackboard.Register<zNetPlayer*>(kPlayer2, p0, false, false);
    r.client.blackboard.Register<Vuva::uid>(kUid, 0xABCDEF0123ull, false, false);
    // kFound holds the same uid as kUid, so comparing one variable with the other succeeds.
    r.client.blackboard.Register<Vuva::uid>(kFound, 0xABCDEF0123ull, false, false);
    Vuva::Condition_CheckVariable rec{};
    c.make(rec);
    EXPECT_EQ(Holds(r, kCheckVariable, Bytes(rec)), c.holds) << c.what;
  }
}

// --- The nearby-NPC search ----------------------------------------------------------------

class ExternalVariableTest : public ConditionTest {
 protected:
  // The placed NPCs are on the scene's list, so they are destroyed while the world still stands.
  // Left to the fixture's destructor, they would go only after the base TearDown.
  void TearDown() override {
    npcs.clear();
    ConditionTest::TearDown();
  }

  // An activated, present generic NPC at `at` on the scene's list (the NPC
  // manager's search finds it), whose own client's kInt holds value.
  zNPCBase* Other(u64 uid, xVec3 at, int value) {
    // The runner is held by pointer so that its client keeps its address when the vector grows.
    // The NPC keeps a plain pointer to that client.
    others.push_back(std::make_unique<TreeRunner>());
    others.back()->client.blackboard.Register<int>(kInt, value, false, false);
    npcs.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, Util::RTTID_NPCGeneric, &at));
    zNPCBase* npc = npcs.back().get();
    npc->present = true;
    npc->btClient = &others.back()->client;
    OnSceneList(npc, Util::RTTID_NPCGeneric);
    return npc;
  }
  // Runs the condition once from owner and returns the uid it stored, or 0 if it stored none. An
  // NPC passes if the kInt on its own blackboard is at least 3 and it lies between 1 and maxRange
  // from the owner.
  Vuva::uid Search(u32 criteria, bool* holds, float maxRange = 20.0f) {
    TreeRunner r;
    r.client.owner = owner;
    r.client.blackboard.Register<Vuva::uid>(kFound, 0, false, false);
    Vuva::Condition_CheckExternalVariable rec{};
    rec.VariableName = kInt;
    // VariableName is looked up on each candidate's blackboard, but the found uid is written to
    // the searching client's own, which is why kFound is registered there.
    rec.FoundUIDVariableName = kFound;
    rec.SelectionCriteria = criteria;
    rec.MinRange = 1.0f;
    rec.MaxRange = maxRange;
    rec.VariableType = Vuva::eVariableType_Integer;
    rec.reference.Integer.Value = 3;
    rec.reference.Integer.CompareType = Vuva::eCompareType_Value;
    rec.reference.Integer.Operator = Vuva::BoolOperator_GreaterEq;
    *holds = Holds(r, xStrHash("Condition_CheckExternalVariable"), Bytes(rec));
    Vuva::uid found = 0;
    r.client.blackboard.Read(kFound, found);
    return found;
  }

  xBase* owner = nullptr;
  // Entry i holds the client of npcs[i], since Other adds to both together. A test relies on this
  // to give the clients back after taking them away.
  std::vector<std::unique_ptr<TreeRunner>> others;
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs;
};

// With the owner at (1, 0, 0), NPCs 0x201 and 0x203 are both 2 away and pass. First takes the
// earlier one, while Closest takes the later because an equal distance replaces the current
// choice. Furthest takes 0x204 at 6. Random and an unknown criterion find nobody.
TEST_F(ExternalVariableTest, TheCriterionChoosesAmongNpcsThatPassAndTheLaterOfEqualsWins) {
  // The owner itself (nearest of all, passing the test): skipped.
  owner = Other(0x100, {1, 0, 0}, 9);
  // Outside the shell of 1 to 20 around the owner, passing the test: never
  // found (either would be first, or furthest).
  Other(0x206, {1.5f, 0, 0}, 9);
  // It is 21 from the owner, just outside the default range of 20, and would otherwise be the
  // furthest.
  Other(0x207, {22, 0, 0}, 9);
  Other(0x201, {3, 0, 0}, 5);   // 2 away, passes
  Other(0x202, {1, 0, 4}, 1);   // 4 away, fails the test
  Other(0x203, {1, 2, 0}, 3);   // 2 away, passes: equal to the first
  Other(0x204, {7, 0, 0}, 9);   // 6 away, passes
  // It is 1 away, on the inner radius, and holds a passing 9, so Closest would choose it if an NPC
  // at exactly the origin were not passed over.
  Other(0x205, {0, 0, 0}, 9);   // at the origin: skipped
  struct Case {
    u32 criteria;
    bool holds;
    Vuva::uid found;
  };
  const std::vector<Case> cases = {
      {Vuva::eSelectionCriteria_First, true, 0x201},
      {Vuva::eSelectionCriteria_Closest, true, 0x203},
      {Vuva::eSelectionCriteria_Furthest, true, 0x204},
      {Vuva::eSelectionCriteria_Random, false, 0},
      {7, false, 0},
  };
  for (const Case& c : cases) {
    bool holds = false;
    EXPECT_EQ(Search(c.criteria, &holds), c.found) << c.criteria;
    EXPECT_EQ(holds, c.holds) << c.criteria;
  }
}

// Both NPCs are 3 from the owner and pass, so the tie goes to the later one, as with Closest. The
// same NPCs then become unusable in two ways: first they have no client, and then they are not
// present.
TEST_F(ExternalVariableTest, FurthestPrefersTheLaterOfEqualsAndNobodyPassingIsFalse) {
  owner = Npc(0x100, {0, 0, 1});
  Other(0x201, {0, 0, 4}, 3);
  Other(0x202, {0, 3, 1}, 3);
  bool holds = false;
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_Furthest, &holds), 0x202u);
  EXPECT_TRUE(holds);
  for (auto& n : npcs) n->btClient = nullptr;  // no blackboards to test
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_First, &holds), 0u);
  EXPECT_FALSE(holds);
  // The clients are given back before the NPCs are marked absent, so that only the absence can
  // explain the empty result.
  for (size_t i = 0; i < npcs.size(); ++i) {
    npcs[i]->btClient = &others[i]->client;
    npcs[i]->present = false;  // none for the manager to find
  }
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_First, &holds), 0u);
  EXPECT_FALSE(holds);
}

// Closest begins with a limit of 1e8 on the squared distance. At 10001 the square is 100020001,
// just above it, so this NPC is not chosen even though the range allows 20000. Furthest has no
// such limit and finds the same NPC.
TEST_F(ExternalVariableTest, ClosestNeverTakesAnNpcFurtherThanTenThousand) {
  owner = Npc(0x100, {0, 0, 1});
  Other(0x201, {10001, 0, 1}, 5);  // squared distance above 1e8
  // Starts as true so that the false checked below must have come from the search.
  bool holds = true;
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_Closest, &holds, 20000.0f), 0u);
  EXPECT_FALSE(holds);
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_Furthest, &holds, 20000.0f), 0x201u);
  EXPECT_TRUE(holds);
}

// The other NPC passes and stands 3 from the origin, within the range of 1 to 20. It would be
// found if an owner without a position were treated as standing at zero.
TEST_F(ExternalVariableTest, AnOwnerWithoutAPositionFindsNothing) {
  owner = Object(0x100, Util::RTTID_NPCGeneric);  // not activated
  Other(0x201, {3, 0, 0}, 5);
  bool holds = true;
  EXPECT_EQ(Search(Vuva::eSelectionCriteria_First, &holds), 0u);
  EXPECT_FALSE(holds);
}

// The NPC manager's search over the scene's generic NPCs, which the
// condition asks by default; an NPC with combat counts when its combat
// reports it dead.
TEST_F(GenericNodesTest, TheNpcManagerFindsActivatedPresentNpcsInTheShellAndTheirClients) {
  struct Made {
    u64 uid;
    xVec3 at;
    bool activated, present;
    int combat;  // 0 none, 1 alive, 2 dead
  };
  const std::vector<Made> made = {
      {0x301, {1, 0, 0}, true, true, 0},   // inside the inner radius
      {0x302, {2, 0, 0}, true, true, 0},   // on the inner radius: included
      {0x303, {0, 3, 0}, true, true, 0},
      {0x304, {0, 0, 4}, true, true, 0},   // on the outer radius: included
      {0x305, {0, 0, 4.5f}, true, true, 0},
      {0x306, {3, 0, 0}, false, true, 0},  // not activated
      {0x307, {3, 0, 0}, true, false, 0},  // not present
      {0x308, {3, 0, 0}, true, true, 1},   // in combat and alive
      {0x309, {3, 0, 0}, true, true, 2},   // its combat reports it dead
  };
  // Each NPC keeps plain pointers to its combat and client, so this vector is emptied at the end
  // of the test, while those objects and the world still exist.
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs;
  std::vector<std::unique_ptr<zNPCCombat>> combats;
  TreeRunner client;
  for (const Made& m : made) {
    npcs.push_back(std::make_unique<TestSupport::PlacedNpc>(m.uid, Util::RTTID_NPCGeneric, &m.at));
    zNPCBase* npc = npcs.back().get();
    npc->activated = m.activated;
    npc->present = m.present;
    if (m.combat) {
      combats.push_back(std::make_unique<zNPCCombat>());
      // Hit points alone decide the state here: 5 is alive and 0 is dead. Only the dead one is
      // found, so an NPC in a live fight is left out of the search.
      combats.back()->SetCurHitPoints(m.combat == 1 ? 5.0f : 0.0f);
      npc->npcCombat = combats.back().get();
    }
    OnSceneList(npc, Util::RTTID_NPCGeneric);
  }
  npcs[2]->btClient = &client.client;
  zNPCList found;
  xVec3 origin{0, 0, 0};
  zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType_NPCGeneric, &origin, 2.0f, 4.0f, &found);
  std::vector<u64> uids;
  for (int i = 0; i < found.count; ++i) uids.push_back(found.items[i]->id);
  // Both radii count as inside: 0x302 at exactly 2 and 0x304 at exactly 4 are found, and 0x301 at
  // 1 and 0x305 at 4.5 are not. The result keeps the order of the scene's list.
  EXPECT_EQ(uids, (std::vector<u64>{0x302, 0x303, 0x304, 0x309}));
  EXPECT_EQ(zBTClientOf(npcs[2].get()), &client.client) << "an NPC's own client";
  EXPECT_EQ(zBTClientOf(npcs[1].get()), nullptr);
  NodeObject* plain = Object(0x310, Util::RTTID_Dispatcher);
  EXPECT_EQ(zBTClientOf(plain), nullptr) << "not an NPC";
  // The AI area gives the event utilities an activated NPC's position.
  zAIRegisterServices();
  // This lookup needs the registration just above, which connects GetPos to NPC positions. npcs[2]
  // is 0x303 at (0, 3, 0), hence the 3.0 expected next.
  ASSERT_NE(GetPos(npcs[2].get()), nullptr);
  EXPECT_EQ(GetPos(npcs[2].get())->y, 3.0f);
  EXPECT_EQ(GetPos(npcs[5].get()), nullptr) << "not activated";
  EXPECT_EQ(GetPos(plain), nullptr);
  npcs.clear();
}

// --- Conditionals, distances, players -----------------------------------------------------

TEST_F(ConditionTest, CheckConditionalAsksTheSceneConditionalAndIsFalseForAnythingElse) {
  constexpr u32 kCounterValue = 5;  // the game variable: a counter's count
  const u32 kCounterRow = xStrHash("Counter"), kConditionalRow = xStrHash("Conditional");
  {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x650, kCounterRow, eBaseFlag_Enabled);
    // The count starts at 3. Both conditionals name this counter by its uid 0x650, so the one that
    // compares with 3 holds and the one that compares with 4 does not.
    root.Set("Value", 3);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    ASSERT_NE(objects.Activate<xCounter>(objects.Insert(0x650, kCounterRow, w.Finish())), nullptr);
  }
  // A conditional: the counter's count equals `count`.
  const auto conditional = [&](u64 uid, s32 count) {
    Tools::SchemaWriter w(Vuva::kCondAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kConditionalRow, eBaseFlag_Enabled);
    root.Embed("Condition").SetU64("value_asset", 0x650).Set("constNum", count).Set("expr1", kCounterValue).Set("op", 0);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    ASSERT_NE(objects.Activate<zConditional>(objects.Insert(uid, kConditionalRow, w.Finish())), nullptr);
  };
  conditional(0x660, 3);
  conditional(0x661, 4);
  objects.Probe(0x500);
  struct Case {
    u64 uid;
    bool holds;
  };
  // After the two conditionals come an object of another type, a uid that nothing has, and uid 0.
  // Each gives a plain false, so the type of the object is checked before it is asked.
  for (const Case& c : {Case{0x660, true}, Case{0x661, false}, Case{0x500, false}, Case{0x501, false}, Case{0, false}}) {
    TreeRunner r;
    EXPECT_EQ(Holds(r, xStrHash("Condition_CheckConditional"), TestSupport::RecordBytes().U64(c.uid)), c.holds)
        << std::hex << c.uid;
  }
}

// The variable may hold a player or a point, and its registered type tells which. Both distances
// are taken from the origin here: the player at (0, 0, 3) is 3 away and the point (3, 4, 0) is
// sqrt(9 + 16) = 5 away.
TEST_F(ConditionTest, DistanceFromAPlayerOrAPoint) {
  zNetPlayer* const p0 = services.player;
  services.body.GetMat()->pos = {0, 0, 3};
  struct Case {
    const char* what;
    u32 variable;
    u32 op;
    float distance;
    bool holds;
  };
  // The false cases use operators that a made-up distance of 0 would satisfy: 0 is at most 100,
  // and 0 is not equal to 5. They therefore show that without a player or a point no comparison is
  // made.
  const std::vector<Case> cases = {
      {"a player 3 away, less than 4", kPlayer2, Vuva::BoolOperator_Less, 4.0f, true},
      {"a player 3 away, greater than 4", kPlayer2, Vuva::BoolOperator_Greater, 4.0f, false},
      {"a player 3 away, equal to 3", kPlayer2, Vuva::BoolOperator_EqualTo, 3.0f, true},
      {"an empty player variable", kPlayer, Vuva::BoolOperator_LessEq, 100.0f, false},
      {"a point 5 away, greater-or-equal to 5", kVec, Vuva::BoolOperator_GreaterEq, 5.0f, true},
      {"a point 5 away, less than 5", kVec, Vuva::BoolOperator_Less, 5.0f, false},
      {"an integer variable", kInt, Vuva::BoolOperator_NotEq, 5.0f, false},
      {"operator 6", kVec, 6, 5.0f, false},
  };
  for (const Case& c : cases) {
    TreeRunner r;
    r.client.blackboard.Register<zNetPlayer*>(kPlayer, nullptr, false, false);
    r.client.blackboard.Register<zNetPlayer*>(kPlayer2, p0, false, false);
    r.client.blackboard.Register<xVec3>(kVec, {3, 4, 0}, false, false);
    r.client.blackboard.Register<int>(kInt, 0, false, false);
    Vuva::Condition_DistanceFromPlayer rec{};
    rec.compOperator = c.op;
    rec.distance = c.distance;
    rec.variableName = c.variable;
    EXPECT_EQ(Holds(r, xStrHash("Condition_DistanceFromPlayer"), Bytes(rec)), c.holds) << c.what;
  }
}

// With the only body 2 away, less than 2.5 holds. Once that body is marked as AI there is nobody
// left to measure.
TEST_F(ConditionTest, DistanceFromTheClosestHumanPlayer) {
  services.body.GetMat()->pos = {0, 0, 2};
  Vuva::Condition_DistanceFromClosestPlayer rec{};
  rec.compOperator = Vuva::BoolOperator_Less;
  rec.distance = 2.5f;
  const u32 type = xStrHash("Condition_DistanceFromClosestPlayer");
  {
    TreeRunner r;
    EXPECT_TRUE(Holds(r, type, Bytes(rec)));
  }
  services.body.ai = true;  // only AI players: false whatever the operator
  // For two ordinary numbers at least one of these six operators holds, so false for all of them
  // means that no distance was compared at all.
  for (u32 op = 0; op <= 5; ++op) {
    rec.compOperator = op;
    TreeRunner r;
    EXPECT_FALSE(Holds(r, type, Bytes(rec))) << op;
  }
}

TEST_F(ConditionTest, PlayerInActionWithoutAnExercisePlayerIsFalse) {
  xBase* npc = Npc(0x100, {0, 0, 0});
  struct Case {
    const char* what;
    // The meaning of player depends on the target type: a player number for Player, a variable key
    // for Variable. For Owner it is left at 0.
    u32 targetType, player, action;
  };
  const std::vector<Case> cases = {
      {"the owner is an NPC", Vuva::ePlayerTargetType_Owner, 0, 0},
      {"the owner is an NPC, dead", Vuva::ePlayerTargetType_Owner, 0, 11},
      {"player 1", Vuva::ePlayerTargetType_Player, 1, 0},
      {"an empty player variable", Vuva::ePlayerTargetType_Variable, kPlayer, 0},
      {"target type 3", 3, 0, 0},
  };
  // The owner is an NPC in every case, so the Owner target finds something that is not a player,
  // and the empty variable supplies a null one. Each must come out false and not fail in another
  // way, which Holds checks.
  for (const Case& c : cases) {
    TreeRunner r;
    r.client.owner = npc;
    r.client.blackboard.Register<zNetPlayer*>(kPlayer, nullptr, false, false);
    Vuva::Condition_PlayerIsInAction rec{};
    rec.PlayerTargetType = c.targetType;
    rec.Player = c.player;
    rec.Action = c.action;
    EXPECT_FALSE(Holds(r, xStrHash("Condition_PlayerIsInAction"), Bytes(rec))) << c.what;
  }
}

// The records are empty, so these conditions must answer without reading any fields.
TEST_F(ConditionTest, TheAlwaysFalseCommonConditions) {
  for (const char* name : {"Condition_IsCoop", "Condition_IsAnyPlayerInCombat", "Condition_PlayerRespondToMove"}) {
    TreeRunner r;
    EXPECT_FALSE(Holds(r, xStrHash(name), {})) << name;
  }
}

// --- Loaded records -----------------------------------------------------------------------

TEST_F(GenericNodesTest, ALeafRecordThatRunsPastTheBlobIsRefused) {
  // A tree whose condition record is cut short: the blob ends inside it.
  std::vector<u8> blob = W(0x904).Condition(1, 0, 0, kCheckVariable, std::vector<u8>(32)).Link(0, 1).FinishUnchecked();
  // FixBlob works on the bytes in place, so the complete tree is fixed on a copy and the original
  // stays as written for the shortened run.
  std::vector<u8> whole = blob;
  // The complete tree must be accepted first. That ties the refusal below to the missing bytes and
  // not to something else in the tree.
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, whole.data(), static_cast<u32>(whole.size())),
            Schema::FixResult::Fixed);
  // The condition's record is the last thing written: keep 8 of its bytes.
  blob.resize(blob.size() - 24);
  // The record was 32 bytes and 24 are gone, so its start is still inside the blob and only its
  // end is not. Checking where the record begins would not be enough to refuse it.
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
            Schema::FixResult::Refused);
}

}  // namespace generic_nodes_test
