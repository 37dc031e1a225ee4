// Blackboards: registration, kinds, observers, resets, the probing table,
// event data, LOD-persistent copies and the data-driven write (numbers,
// other variables, players, move points and gesture-rate widgets), and the
// comparison and float helpers of the tree nodes.
#include "Game/AI/zBlackboard.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The tests use these as plain lookup keys. kMissing must never be registered, because every check
// of an unknown key relies on it.
constexpr u32 kA = 0x1001, kB = 0x1002, kC = 0x1003, kMissing = 0xDEAD;

// A blackboard made and destroyed with the test.
struct Board {
  // The size is the number of slots, and Init expects a power of two. The table test passes 4 to
  // fill the table up and 6 to see it rounded down.
  explicit Board(unsigned size = 256) { bb.Init(size); }
  ~Board() { bb.Exit(); }
  zBlackboard bb;
};

// An observer that logs its name and what it reads at the time of the call.
struct Listener {
  Listener(std::vector<std::string>* log, std::string name, const zBlackboard* bb = nullptr)
      : log_(log), name_(std::move(name)), bb_(bb) {
    // The callback is bound to this object's address, so a Listener must stay where it was built
    // for as long as a blackboard may call it.
    cb = zVariableObserver::Bind<Listener, &Listener::Heard>(this);
  }
  // With a blackboard given, the log entry holds the value of kA read during the call, so it shows
  // whether the write landed before the observers ran. A failed read would log -1.
  void Heard() {
    int v = -1;
    if (bb_) bb_->Read(kA, v);
    log_->push_back(bb_ ? name_ + "=" + std::to_string(v) : name_);
  }
  zVariableObserver cb;
  std::vector<std::string>* log_;
  std::string name_;
  const zBlackboard* bb_;
};

// Joins the entries with single spaces, so a whole call sequence compares as one string such as
// "o0=3 o1". An empty log gives an empty string.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
  return s;
}

TEST(Blackboard, AKeyRegisteredTwiceKeepsItsFirstKindValueAndFlags) {
  Board b;
  // The last two arguments are the persistent and the LOD-persistent flag, in that order. The
  // second call swaps them, so a flag taken from it would show in the checks below.
  EXPECT_TRUE(b.bb.Register<int>(kA, 5, true, false));
  EXPECT_TRUE(b.bb.Register<int>(kA, 9, false, true)) << "an existing key answers true";
  EXPECT_TRUE(b.bb.Register<float>(kA, 2.5f, false, false)) << "of any kind";
  EXPECT_EQ(b.bb.GetVariableType(kA), eVarType_S32);
  int v = 0;
  ASSERT_TRUE(b.bb.Read(kA, v));
  EXPECT_EQ(v, 5);
  const zVariableBase* var = b.bb.Find(kA);
  EXPECT_TRUE(var->IsPersistent());
  EXPECT_FALSE(var->IsLODPersistent());
  EXPECT_FALSE(b.bb.Write(kA, 1.5f)) << "the second kind's writes fail";
  // The 7 marks the output: a read of the wrong kind must answer false and leave it alone.
  float f = 7.0f;
  EXPECT_FALSE(b.bb.Read(kA, f));
  EXPECT_EQ(f, 7.0f);
  ASSERT_TRUE(b.bb.Read(kA, v));
  EXPECT_EQ(v, 5);
}

// Each kind with two values; every kind reads and writes only as itself.
TEST(Blackboard, EachKindReadsAndWritesOnlyAsItself) {
  Board b;
  // These addresses are made up. They are only stored and compared, never dereferenced, so no real
  // objects are needed.
  xBase* objA = reinterpret_cast<xBase*>(0x1000);
  zNetPlayer* playerA = reinterpret_cast<zNetPlayer*>(0x2000);
  xMovePoint* pointA = reinterpret_cast<xMovePoint*>(0x3000);
  ASSERT_TRUE(b.bb.Register<int>(1, 3, false, false));
  ASSERT_TRUE(b.bb.Register<float>(2, 0.5f, false, false));
  ASSERT_TRUE(b.bb.Register<xVec3>(3, xVec3{1, 2, 3}, false, false));
  ASSERT_TRUE(b.bb.Register<xBase*>(4, nullptr, false, false));
  ASSERT_TRUE(b.bb.Register<zNetPlayer*>(5, nullptr, false, false));
  ASSERT_TRUE(b.bb.Register<xMovePoint*>(6, nullptr, false, false));
  ASSERT_TRUE(b.bb.Register<Vuva::uid>(7, 0x123456789ull, false, false));
  ASSERT_TRUE(b.bb.Register<zVariableEventData>(8, zVariableEventData{}, false, false));
  // The keys 1 to 8 were picked to match the values of eVarType, so the key itself is the expected
  // kind. Changing a key or the order of the kinds breaks this loop.
  for (u32 k = 1; k <= 8; ++k) EXPECT_EQ(b.bb.GetVariableType(k), static_cast<eVarType>(k));
  EXPECT_EQ(b.bb.GetVariableType(kMissing), eVarType_Invalid);

  EXPECT_TRUE(b.bb.Write(1, 4));
  EXPECT_TRUE(b.bb.Write(2, 1.25f));
  EXPECT_TRUE(b.bb.Write(3, xVec3{4, 5, 6}));
  EXPECT_TRUE(b.bb.Write(4, objA));
  EXPECT_TRUE(b.bb.Write(5, playerA));
  EXPECT_TRUE(b.bb.Write(6, pointA));
  EXPECT_TRUE(b.bb.Write(7, Vuva::uid{0xABCull}));
  int i = 0;
  float f = 0;
  xVec3 v{};
  xBase* o = nullptr;
  zNetPlayer* p = nullptr;
  xMovePoint* m = nullptr;
  Vuva::uid u = 0;
  EXPECT_TRUE(b.bb.Read(1, i) && i == 4);
  EXPECT_TRUE(b.bb.Read(2, f) && f == 1.25f);
  EXPECT_TRUE(b.bb.Read(3, v) && v.x == 4 && v.y == 5 && v.z == 6);
  EXPECT_TRUE(b.bb.Read(4, o) && o == objA);
  EXPECT_TRUE(b.bb.Read(5, p) && p == playerA);
  EXPECT_TRUE(b.bb.Read(6, m) && m == pointA);
  EXPECT_TRUE(b.bb.Read(7, u) && u == 0xABCull);

  // Write<float> to an integer, and every other mismatch, fails and leaves
  // the value alone.
  for (u32 k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    // Each of the three writes may succeed on one key alone: the integer on 1, the float on 2 and
    // the uid on 7. The other five keys refuse all three.
    EXPECT_EQ(b.bb.Write(k, 99), k == 1);
    EXPECT_EQ(b.bb.Write(k, 9.5f), k == 2);
    EXPECT_EQ(b.bb.Write(k, Vuva::uid{0xABC}), k == 7);
    // Key 1 really is an integer, so the failing read below does not apply to it.
    if (k == 1) continue;
    int io = -7;
    EXPECT_FALSE(b.bb.Read(k, io));
    EXPECT_EQ(io, -7);
  }
  // The loop's accepted writes did land: key 1 went from 4 to 99 and key 2 from 1.25 to 9.5.
  EXPECT_TRUE(b.bb.Read(1, i) && i == 99);
  EXPECT_TRUE(b.bb.Read(2, f) && f == 9.5f);
  EXPECT_TRUE(b.bb.Read(3, v) && v.x == 4) << "untouched by the other kinds' writes";
  // A missing key: false, output untouched.
  i = 11;
  EXPECT_FALSE(b.bb.Read(kMissing, i));
  EXPECT_EQ(i, 11);
  EXPECT_FALSE(b.bb.Write(kMissing, 1));
}

// A variable has eight observer slots. Calls follow the slot order, not the order of registration,
// which shows once a freed slot is used again.
TEST(Blackboard, ObserversHearEveryWriteInSlotOrderAndANinthIsNeverCalled) {
  Board b;
  std::vector<std::string> log;
  ASSERT_TRUE(b.bb.Register<int>(kA, 0, false, false));
  std::vector<std::unique_ptr<Listener>> listeners;
  // Nine listeners for eight slots. Only o0 gets the blackboard and logs the value, while the rest
  // log just their names. Each sits behind a unique_ptr, so the bound addresses survive the
  // vector's growth.
  for (int n = 0; n < 9; ++n) {
    listeners.push_back(std::make_unique<Listener>(&log, "o" + std::to_string(n), n == 0 ? &b.bb : nullptr));
    // The ninth registration also answers true although it finds no slot, so the result tells only
    // that the key exists, not that the observer will be called.
    EXPECT_TRUE(b.bb.RegisterVariableObserver(kA, &listeners.back()->cb));
  }
  EXPECT_TRUE(b.bb.Write(kA, 3));
  EXPECT_TRUE(b.bb.Write(kA, 3));
  const std::string once = "o0=3 o1 o2 o3 o4 o5 o6 o7";
  EXPECT_EQ(Join(log), once + " " + once) << "the same value twice: every observer twice; it reads the new value";
  // A freed slot takes the next observer; a missing key takes none.
  log.clear();
  // Slot 3 becomes empty and the later ones do not move up: o4 to o7 keep their places.
  EXPECT_TRUE(b.bb.UnregisterVariableObserver(kA, &listeners[3]->cb));
  b.bb.Write(kA, 4);
  EXPECT_EQ(Join(log), "o0=4 o1 o2 o4 o5 o6 o7");
  log.clear();
  // o8 was not stored the first time. Now it takes slot 3, so it is called between o2 and o4
  // instead of last.
  EXPECT_TRUE(b.bb.RegisterVariableObserver(kA, &listeners[8]->cb));
  b.bb.Write(kA, 5);
  EXPECT_EQ(Join(log), "o0=5 o1 o2 o8 o4 o5 o6 o7");
  EXPECT_FALSE(b.bb.RegisterVariableObserver(kMissing, &listeners[8]->cb));
  EXPECT_FALSE(b.bb.UnregisterVariableObserver(kMissing, &listeners[8]->cb));
  // A failed write calls nobody.
  log.clear();
  EXPECT_FALSE(b.bb.Write(kA, 1.0f));
  EXPECT_TRUE(log.empty());
}

TEST(Blackboard, ResetKeepsPersistentValuesAndCallsNoObserver) {
  Board b;
  std::vector<std::string> log;
  Listener l(&log, "o");
  b.bb.Register<int>(kA, 1, false, false);
  b.bb.Register<int>(kB, 2, true, false);
  b.bb.Register<xVec3>(kC, xVec3{1, 1, 1}, false, true);
  // One listener watches all three variables, so a notification from any of them during the reset
  // would show in the log.
  for (u32 k : {kA, kB, kC}) b.bb.RegisterVariableObserver(k, &l.cb);
  b.bb.Write(kA, 10);
  b.bb.Write(kB, 20);
  b.bb.Write(kC, xVec3{3, 3, 3});
  // The three writes above have been logged. Clearing here leaves only what Reset itself might
  // add.
  log.clear();
  b.bb.Reset();
  int a = 0, p = 0;
  xVec3 c{};
  b.bb.Read(kA, a);
  b.bb.Read(kB, p);
  b.bb.Read(kC, c);
  // kA has neither flag and goes from 10 back to its registered 1.
  EXPECT_EQ(a, 1);
  EXPECT_EQ(p, 20) << "persistent";
  EXPECT_EQ(c.x, 1.0f) << "LOD-persistent is not persistent";
  EXPECT_TRUE(log.empty());
  // One variable at a time.
  b.bb.Write(kA, 10);
  log.clear();
  // A single reset is as silent as the full one, and with an unknown key it simply does nothing.
  b.bb.ResetVariable(kA);
  b.bb.ResetVariable(kMissing);
  b.bb.Read(kA, a);
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(log.empty());
  // The LOD-persistent bit set and cleared.
  b.bb.SetLODPersistent(kA, true);
  EXPECT_TRUE(b.bb.Find(kA)->IsLODPersistent());
  EXPECT_EQ(b.bb.GetNumberOfLODPersistentVariables(), 2u);
  b.bb.SetLODPersistent(kC, false);
  b.bb.SetLODPersistent(kMissing, true);
  // Clearing the bit leaves no flag at all on kC, since it was never persistent. The call for the
  // missing key adds nothing, so only kA is still counted.
  EXPECT_EQ(b.bb.Find(kC)->flags, 0u);
  EXPECT_EQ(b.bb.GetNumberOfLODPersistentVariables(), 1u);
}

TEST(Blackboard, AFullTableRefusesAndEveryKeyOfACrowdedSlotIsFound) {
  // With four slots the keys 1, 5, 9 and 13 all leave the remainder 1, so they should fill slots
  // 1, 2, 3 and then 0. Reading each one back proves that the probe walks past the occupied slots.
  Board b(4);
  // Four keys of one home slot, probed forward with wrap-around.
  for (u32 k : {1u, 5u, 9u, 13u}) EXPECT_TRUE(b.bb.Register<int>(k, static_cast<int>(k), false, false)) << k;
  for (u32 k : {1u, 5u, 9u, 13u}) {
    int v = 0;
    EXPECT_TRUE(b.bb.Read(k, v));
    EXPECT_EQ(v, static_cast<int>(k));
  }
  // A full table has no empty slot from any start, so the search has to end after one round and
  // answer null. The lookups of key 17 below depend on the same bound.
  EXPECT_EQ(b.bb.FindEmpty(2), nullptr);
  EXPECT_FALSE(b.bb.Register<int>(17, 0, false, false));
  EXPECT_EQ(b.bb.GetVariableType(17), eVarType_Invalid);
  EXPECT_FALSE(b.bb.Write(17, 1));
  // The search for an existing key comes before the need for a free slot, so a full table does not
  // turn this call into a failure.
  EXPECT_TRUE(b.bb.Register<float>(5, 0.0f, false, false)) << "an existing key still answers true";
  // A size that is not a power of two is taken down to one, with a report.
  TestSupport::ReportCapture reports;
  // The capture must exist before this board, because the report is made while Init runs in the
  // constructor.
  Board odd(6);
  // 4 is the largest power of two that is not above 6.
  EXPECT_EQ(odd.bb.size, 4u);
  EXPECT_TRUE(reports.Has("not a power of two"));
}

TEST(Blackboard, EventDataIsCopiedIntoTheVariablesOwnBuffer) {
  Board b;
  ASSERT_TRUE(b.bb.Register<zVariableEventData>(kA, zVariableEventData{}, false, true));
  // Eight bytes hold two 32-bit parameters, at the byte offsets 0 and 4.
  Vuva::EventAny sent(8);
  sent.SetU32(0, 0xCAFE);
  sent.SetU32(4, 77);
  zVariableEventData in;
  in.eventID = 0x1234;
  in.dataPointer = &sent;
  ASSERT_TRUE(b.bb.Write(kA, in));
  sent.SetU32(0, 0);  // the sender's record changes afterwards
  zVariableEventData out;
  ASSERT_TRUE(b.bb.Read(kA, out));
  EXPECT_EQ(out.eventID, 0x1234u);
  // Reading copies the event once more, and the pointer must follow the copy. If it were copied as
  // it is, out would point into the blackboard's variable and change with the next write.
  ASSERT_EQ(out.dataPointer, &out.eventDataBuffer) << "points into its own buffer";
  EXPECT_EQ(out.dataPointer->U32(0), 0xCAFEu);
  EXPECT_EQ(out.dataPointer->U32(4), 77u);
  // The cast is valid only because kA was registered with this kind; Find returns the untyped
  // base.
  const auto* stored = static_cast<const zVariable<zVariableEventData>*>(b.bb.Find(kA));
  EXPECT_EQ(stored->value.dataPointer, &stored->value.eventDataBuffer);
  // Without parameters it stays without.
  zVariableEventData none;
  none.eventID = 9;
  // The variable and out both still hold the earlier parameters, so the null pointer has to be
  // carried through the write and the read.
  ASSERT_TRUE(b.bb.Write(kA, none));
  ASSERT_TRUE(b.bb.Read(kA, out));
  EXPECT_EQ(out.eventID, 9u);
  EXPECT_EQ(out.dataPointer, nullptr);
  // Reset: no event.
  b.bb.Write(kA, in);
  b.bb.Reset();
  b.bb.Read(kA, out);
  EXPECT_EQ(out.eventID, 0u);
  EXPECT_EQ(out.dataPointer, nullptr);
}

TEST(Blackboard, LODPersistentCopiesCarryValuesAndFlagsButNotObservers) {
  std::vector<std::string> log;
  Listener old(&log, "old"), live(&log, "live");
  zVariableBase** copies = nullptr;
  // 99 is there to be overwritten: with no LOD-persistent variable the call must set the count to
  // 0 and leave the array null.
  unsigned count = 99;
  {
    Board sleeping;
    sleeping.bb.Register<int>(kA, 1, false, false);
    sleeping.bb.CopyLODPersistentVariablesFromBlackboard(copies, count);
    EXPECT_EQ(copies, nullptr);
    EXPECT_EQ(count, 0u);
    // Three variables of different kinds get the LOD flag, and kC is persistent as well. kA has no
    // flag and must not be among the copies.
    sleeping.bb.Register<xVec3>(kB, xVec3{2, 3, 4}, false, true);
    sleeping.bb.Register<int>(kC, 0, true, true);
    sleeping.bb.Register<zVariableEventData>(0x77, zVariableEventData{}, false, true);
    sleeping.bb.RegisterVariableObserver(kB, &old.cb);
    sleeping.bb.Write(kA, 5);
    sleeping.bb.Write(kB, xVec3{7, 8, 9});
    sleeping.bb.Write(kC, 42);
    // This record ends with the block, like the blackboard. The copies can keep the event's
    // parameters only by holding the bytes themselves.
    Vuva::EventAny e(4);
    e.SetU32(0, 0xBEEF);
    zVariableEventData ev;
    ev.eventID = 3;
    ev.dataPointer = &e;
    sleeping.bb.Write(0x77, ev);
    log.clear();
    // The caller receives the array and has to keep it until DestroyVariables.
    sleeping.bb.CopyLODPersistentVariablesFromBlackboard(copies, count);
  }  // the NPC's blackboard is gone; its copies stay
  ASSERT_EQ(count, 3u);
  for (unsigned i = 0; i < count; ++i) {
    // Observers belong to the old blackboard's users, which may no longer exist, so every slot of
    // a copy must be empty.
    for (zVariableObserver* o : copies[i]->observers) EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(copies[i]->IsLODPersistent());
  }

  Board woken;
  // The new variables start without flags and with other defaults, so whatever differs from this
  // after the copying came from the copies.
  woken.bb.Register<xVec3>(kB, xVec3{1, 1, 1}, false, false);
  woken.bb.Register<int>(kC, 0, false, false);
  woken.bb.Register<float>(0x77, 0.0f, false, false);  // another kind under the key
  woken.bb.RegisterVariableObserver(kB, &live.cb);
  // Copies are matched by key and by kind. kB and kC are taken over, while the event under 0x77
  // meets a float and is passed over.
  woken.bb.CopyVariablesToBlackboard(copies, count);
  xVec3 v{};
  int c = 0;
  float f = -1;
  EXPECT_TRUE(woken.bb.Read(kB, v));
  EXPECT_EQ(v.x, 7.0f);
  EXPECT_TRUE(woken.bb.Read(kC, c));
  EXPECT_EQ(c, 42);
  EXPECT_TRUE(woken.bb.Find(kC)->IsPersistent()) << "flags come back";
  EXPECT_TRUE(woken.bb.Read(0x77, f));
  EXPECT_EQ(f, 0.0f) << "a variable of another kind is skipped";
  EXPECT_EQ(woken.bb.GetVariableType(kA), eVarType_Invalid) << "nothing is created";
  EXPECT_TRUE(log.empty()) << "copying calls no observer";
  // An ordinary write after the copying shows which observers are really attached to kB.
  woken.bb.Write(kB, xVec3{0, 0, 0});
  EXPECT_EQ(Join(log), "live") << "the live observer stays, the old one never comes back";
  // kB is LOD-persistent but not persistent, so it goes back to its default. That is now the (2,
  // 3, 4) of the old registration instead of the (1, 1, 1) given here.
  woken.bb.Reset();
  EXPECT_TRUE(woken.bb.Read(kB, v));
  EXPECT_EQ(v.x, 2.0f) << "the default came with the copy";
  EXPECT_EQ(v.z, 4.0f);
  // The stored event was copied into its own buffer.
  Board events;
  events.bb.Register<zVariableEventData>(0x77, zVariableEventData{}, false, false);
  // The same copies serve a second blackboard, so copying from them must not use them up.
  events.bb.CopyVariablesToBlackboard(copies, count);
  zVariableEventData out;
  events.bb.Read(0x77, out);
  ASSERT_EQ(out.dataPointer, &out.eventDataBuffer);
  EXPECT_EQ(out.dataPointer->U32(0), 0xBEEFu);
  // This frees the copies together with their array. It comes last because both blackboards above
  // were filled from them.
  zBlackboard::DestroyVariables(copies, count);
}

// --- The data-driven write ----------------------------------------------------------------

Vuva::BlackboardWritePayload ValuePayload(u32 target, Vuva::eBlackboardVariableType type) {
  Vuva::BlackboardWritePayload p{};
  p.WriteTo = target;
  p.SourceType = Vuva::eSourceType_Value;
  p.Value.type = type;
  return p;
}
Vuva::BlackboardWritePayload IntPayload(u32 target, u32 writeType, s32 value) {
  Vuva::BlackboardWritePayload p = ValuePayload(target, Vuva::eBlackboardVariableType_Integer);
  p.Value.value.Integer.WriteType = writeType;
  p.Value.value.Integer.Value = value;
  return p;
}
Vuva::BlackboardWritePayload FloatPayload(u32 target, u32 writeType, float value) {
  Vuva::BlackboardWritePayload p = ValuePayload(target, Vuva::eBlackboardVariableType_Float);
  p.Value.value.Float.WriteType = writeType;
  p.Value.value.Float.Value = value;
  return p;
}
// This payload names no kind. The kinds of the two variables decide whether the copy works, and
// the write type matters for numbers only.
Vuva::BlackboardWritePayload VariablePayload(u32 target, u32 source, u32 writeType) {
  Vuva::BlackboardWritePayload p{};
  p.WriteTo = target;
  p.SourceType = Vuva::eSourceType_Variable;
  p.Variable.VariableName = source;
  p.Variable.WriteType = writeType;
  return p;
}

// kA int 5, kB int 2, kC float 1.5, 0x20 float 0.5, 0x30 xVec3, 0x40 uid,
// 0x50 xBase*, 0x60 event data; each case reads back kA (int), kC (float)
// or the named kind.
TEST(BlackboardWrite, NumbersAndCopiesByTable) {
  using Vuva::eNumericWriteType_Decrement;
  using Vuva::eNumericWriteType_Increment;
  using Vuva::eNumericWriteType_Multiply;
  using Vuva::eNumericWriteType_SetTo;
  struct Case {
    const char* name;
    Vuva::BlackboardWritePayload payload;
    bool ok;
    int a;    // kA afterwards
    float c;  // kC afterwards
  };
  // A Boolean has no variable kind of its own here: it is written to an integer variable as 1 or
  // 0.
  auto boolean = [](bool v) {
    Vuva::BlackboardWritePayload p = ValuePayload(kA, Vuva::eBlackboardVariableType_Boolean);
    p.Value.value.Boolean.Value = v ? 1 : 0;
    return p;
  };
  // Takes the source and the type as plain numbers, so that the table can also pass values outside
  // both enums.
  auto reset = [](u32 target, u32 sourceType, u32 type) {
    Vuva::BlackboardWritePayload p = ValuePayload(target, static_cast<Vuva::eBlackboardVariableType>(type));
    p.SourceType = sourceType;
    return p;
  };
  // Every case starts from kA 5 and kC 1.5. In the wrapping case 5 + 0x7FFFFFFF gives 0x80000004,
  // which is -0x7FFFFFFC as a signed number. An unknown write type still counts as a write and
  // stores 0, whereas an unknown source fails and changes nothing.
  const Case cases[] = {
      {"SetTo 2", IntPayload(kA, eNumericWriteType_SetTo, 2), true, 2, 1.5f},
      {"Increment 2 on 5", IntPayload(kA, eNumericWriteType_Increment, 2), true, 7, 1.5f},
      {"Decrement 2 from 5 (target minus literal)", IntPayload(kA, eNumericWriteType_Decrement, 2), true, 3, 1.5f},
      {"Multiply by 2", IntPayload(kA, eNumericWriteType_Multiply, 2), true, 10, 1.5f},
      {"an unknown write type writes 0", IntPayload(kA, 7, 2), true, 0, 1.5f},
      {"Increment of a missing key", IntPayload(kMissing, eNumericWriteType_Increment, 2), false, 5, 1.5f},
      {"an integer into a float", IntPayload(kC, eNumericWriteType_Increment, 2), false, 5, 1.5f},
      {"an integer SetTo into a float", IntPayload(kC, eNumericWriteType_SetTo, 2), false, 5, 1.5f},
      {"Increment wraps", IntPayload(kA, eNumericWriteType_Increment, 0x7FFFFFFF), true, -0x7FFFFFFC, 1.5f},
      {"float Increment", FloatPayload(kC, eNumericWriteType_Increment, 0.25f), true, 5, 1.75f},
      {"float Multiply", FloatPayload(kC, eNumericWriteType_Multiply, 2.0f), true, 5, 3.0f},
      {"float unknown write type", FloatPayload(kC, 9, 2.0f), true, 5, 0.0f},
      {"a float into an integer", FloatPayload(kA, eNumericWriteType_SetTo, 2.0f), false, 5, 1.5f},
      {"Boolean true", boolean(true), true, 1, 1.5f},
      {"Boolean false", boolean(false), true, 0, 1.5f},
      {"Variable SetTo", VariablePayload(kA, kB, eNumericWriteType_SetTo), true, 2, 1.5f},
      {"Variable Increment", VariablePayload(kA, kB, eNumericWriteType_Increment), true, 7, 1.5f},
      {"Variable Decrement", VariablePayload(kA, kB, eNumericWriteType_Decrement), true, 3, 1.5f},
      {"Variable Multiply", VariablePayload(kA, kB, eNumericWriteType_Multiply), true, 10, 1.5f},
      {"Variable unknown write type", VariablePayload(kA, kB, 5), true, 0, 1.5f},
      {"Variable float to float", VariablePayload(kC, 0x20, eNumericWriteType_Decrement), true, 5, 1.0f},
      {"Variable float to integer", VariablePayload(kA, 0x20, eNumericWriteType_SetTo), false, 5, 1.5f},
      {"Variable from a missing key", VariablePayload(kA, kMissing, eNumericWriteType_SetTo), false, 5, 1.5f},
      {"Variable into a missing key", VariablePayload(kMissing, kB, eNumericWriteType_SetTo), false, 5, 1.5f},
      {"Variable of object pointers", VariablePayload(0x50, 0x51, eNumericWriteType_SetTo), false, 5, 1.5f},
      {"Variable of event data", VariablePayload(0x60, 0x61, eNumericWriteType_SetTo), false, 5, 1.5f},
      {"a Reset source", reset(kA, Vuva::eSourceType_Reset, 0), true, 1, 1.5f},
      {"event data resets", reset(kA, Vuva::eSourceType_Value, Vuva::eBlackboardVariableType_EventData), true, 1,
       1.5f},
      {"a type above the table resets", reset(kA, Vuva::eSourceType_Value, 9), true, 1, 1.5f},
      {"a Reset source of a missing key", reset(kMissing, Vuva::eSourceType_Reset, 0), true, 5, 1.5f},
      {"an unknown source", reset(kA, 3, 0), false, 5, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a blackboard of its own, so no result carries over into the next.
    Board b;
    b.bb.Register<int>(kA, 1, false, false);
    // The value 5 differs from the default 1, which tells a reset (1) from a write that did
    // nothing (5).
    b.bb.Write(kA, 5);
    b.bb.Register<int>(kB, 2, false, false);
    b.bb.Register<float>(kC, 1.5f, false, false);
    b.bb.Register<float>(0x20, 0.5f, false, false);
    b.bb.Register<xBase*>(0x50, nullptr, false, false);
    // The source pointer is not null, so a copy made by mistake would show in 0x50.
    b.bb.Register<xBase*>(0x51, reinterpret_cast<xBase*>(0x100), false, false);
    b.bb.Register<zVariableEventData>(0x60, zVariableEventData{}, false, false);
    b.bb.Register<zVariableEventData>(0x61, zVariableEventData{}, false, false);
    EXPECT_EQ(b.bb.Write(&c.payload), c.ok);
    int a = 0;
    float f = 0;
    b.bb.Read(kA, a);
    b.bb.Read(kC, f);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(f, c.c);
    xBase* o = nullptr;
    b.bb.Read(0x50, o);
    EXPECT_EQ(o, nullptr);
  }
  Board b;
  // The cast picks the payload overload of Write, since a bare nullptr names no type. A null
  // payload is refused.
  EXPECT_FALSE(b.bb.Write(static_cast<const Vuva::BlackboardWritePayload*>(nullptr)));
}

TEST(BlackboardWrite, VectorsUidsAndTheirCopiesIgnoreTheWriteType) {
  Board b;
  b.bb.Register<xVec3>(0x30, xVec3{0, 0, 0}, false, false);
  b.bb.Register<xVec3>(0x31, xVec3{4, 5, 6}, false, false);
  b.bb.Register<Vuva::uid>(0x40, 0, false, false);
  b.bb.Register<Vuva::uid>(0x41, 0x77, false, false);
  std::vector<std::string> log;
  Listener l(&log, "o");
  // Only the target of the vector write is watched. One entry in the log then means one
  // notification for the whole vector, not one for each component.
  b.bb.RegisterVariableObserver(0x30, &l.cb);
  Vuva::BlackboardWritePayload p = ValuePayload(0x30, Vuva::eBlackboardVariableType_Vector3);
  p.Value.value.Vector3.Value[0] = 1.0f;
  p.Value.value.Vector3.Value[1] = -2.0f;
  p.Value.value.Vector3.Value[2] = 3.5f;
  EXPECT_TRUE(b.bb.Write(&p));
  xVec3 v{};
  b.bb.Read(0x30, v);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.5f);
  EXPECT_EQ(Join(log), "o") << "the write goes through the observers";
  p = ValuePayload(0x40, Vuva::eBlackboardVariableType_UID);
  p.Value.value.UID.Value = 0x1122334455667788ull;
  EXPECT_TRUE(b.bb.Write(&p));
  Vuva::uid u = 0;
  b.bb.Read(0x40, u);
  EXPECT_EQ(u, 0x1122334455667788ull);
  // 0 to 3 and the unknown 9 must all act as a plain copy. Added to the old y of -2, for instance,
  // the source's 5 would give 3.
  for (u32 writeType : {0u, 1u, 2u, 3u, 9u}) {
    auto q = VariablePayload(0x30, 0x31, writeType);
    EXPECT_TRUE(b.bb.Write(&q));
    b.bb.Read(0x30, v);
    EXPECT_EQ(v.y, 5.0f) << writeType;
    q = VariablePayload(0x40, 0x41, writeType);
    EXPECT_TRUE(b.bb.Write(&q));
    b.bb.Read(0x40, u);
    EXPECT_EQ(u, 0x77u) << writeType;
  }
}

// Players, move points and gesture-rate widgets, found in a small scene.
class BlackboardScene : public GameTest::GestureWorld {
 protected:
  // The world is set up first and torn down last, so the blackboard never outlives the objects its
  // pointers refer to.
  void SetUp() override {
    GestureWorld::SetUp();
    bb.Init(256);
  }
  void TearDown() override {
    bb.Exit();
    GestureWorld::TearDown();
  }
  zBlackboard bb;
};

TEST_F(BlackboardScene, APlayerIndexOutsideTheContainerWritesNull) {
  // The variable starts with a made-up pointer that is not null, so a null read later must have
  // been written.
  bb.Register<zNetPlayer*>(kA, reinterpret_cast<zNetPlayer*>(0x9000), false, false);
  bb.Register<int>(kB, 0, false, false);
  struct Case {
    u32 index;
    zNetPlayer* expect;
  };
  // The valid index comes first and again at the end, which shows that a real player can replace a
  // null.
  for (const Case c : {Case{Vuva::ePlayerType_P1, services.player}, Case{Vuva::ePlayerType_None, nullptr},
                       Case{1, nullptr}, Case{0xFFFFFFFFu, nullptr}, Case{Vuva::ePlayerType_P1, services.player}}) {
    SCOPED_TRACE(c.index);
    Vuva::BlackboardWritePayload p = ValuePayload(kA, Vuva::eBlackboardVariableType_Player);
    p.Value.value.Player.Value = c.index;
    // A player who is not there is no failure: the write answers true and stores null.
    EXPECT_TRUE(bb.Write(&p));
    // A read that fails leaves its output alone, so this odd start value keeps a failed read from
    // passing as a stored null.
    zNetPlayer* out = reinterpret_cast<zNetPlayer*>(0x1);
    bb.Read(kA, out);
    EXPECT_EQ(out, c.expect);
  }
  SetPlayerCount(0);
  // The index stays at the zero the payload was built with, so this asks for player 0 in an empty
  // container.
  Vuva::BlackboardWritePayload p = ValuePayload(kA, Vuva::eBlackboardVariableType_Player);
  EXPECT_TRUE(bb.Write(&p));
  zNetPlayer* out = services.player;
  bb.Read(kA, out);
  EXPECT_EQ(out, nullptr) << "player 0 when there is none";
  // The kind of the target still counts when the player is null, so the integer variable refuses
  // the write.
  p.WriteTo = kB;
  EXPECT_FALSE(bb.Write(&p)) << "a player into an integer";
}

TEST_F(BlackboardScene, OnlyAMovePointIsWrittenAsOne) {
  constexpr u32 kMovePointHash = 0x683317AB;  // xStrHash("MovePoint")
  // For the length of this test, records of the move point type are fixed up and created as simple
  // probe objects. That gives an object with the right type but without a full move point record.
  TestSupport::ScopedFix fix{Util::RTTID_MovePoint, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate create{Util::RTTID_MovePoint, &TestSupport::ProbeObject::Create};
  Tools::SchemaWriter w(TestSupport::kProbeRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x500, kMovePointHash, 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  xBase* point = objects.Activate<TestSupport::ProbeObject>(objects.Insert(0x500, kMovePointHash, w.Finish()));
  ASSERT_NE(point, nullptr);
  objects.Probe(0x600);  // not a move point
  bb.Register<xMovePoint*>(kA, nullptr, false, false);
  struct Case {
    u64 uid;
    bool found;
  };
  // 0x500 has the move point type, 0x600 exists with another type, and 0x700 does not exist. The
  // last two both give null, and the final case shows that the pointer can be set again.
  for (const Case c : {Case{0x500, true}, Case{0x600, false}, Case{0x700, false}, Case{0x500, true}}) {
    SCOPED_TRACE(c.uid);
    Vuva::BlackboardWritePayload p = ValuePayload(kA, Vuva::eBlackboardVariableType_MovePoint);
    p.Value.value.MovePoint.Value = c.uid;
    EXPECT_TRUE(bb.Write(&p));
    xMovePoint* out = reinterpret_cast<xMovePoint*>(0x1);
    bb.Read(kA, out);
    // The object behind the pointer is really a probe, so only its address is compared.
    EXPECT_EQ(out, c.found ? reinterpret_cast<xMovePoint*>(point) : nullptr);
  }
}

TEST_F(BlackboardScene, EvaluateWidgetWritesARateWidgetsMovementsPerSecond) {
  constexpr u64 kP0 = 0x200, kP1 = 0x210, kRate = 0x700;
  zGesturePiece* p0 = Piece(kP0, {});
  zGesturePiece* p1 = Piece(kP1, {});
  GameTest::RateRecipe recipe;
  recipe.entries = {{kP0}, {kP1}};
  zGestureRate* rate = Rate(kRate, recipe);
  objects.Probe(0x900);
  Activate(Group(0x300, {kP0, kP1, kRate}));
  rate->ExerciseActionBegin(0);
  bb.Register<float>(kA, 9.0f, false, false);
  bb.Register<int>(kB, 9, false, false);
  // The format also selects the target: Integer writes to kB and Float to kA. Each write must
  // succeed, even when the widget cannot be found.
  auto evaluate = [&](u64 widget, Vuva::eDataFormat format) {
    Vuva::BlackboardWritePayload p =
        ValuePayload(format == Vuva::eDataFormat_Integer ? kB : kA, Vuva::eBlackboardVariableType_EvaluateWidget);
    p.Value.value.EvaluateWidget.Widget = widget;
    p.Value.value.EvaluateWidget.DataType = format;
    EXPECT_TRUE(bb.Write(&p));
  };
  float f = -5;
  int i = -5;
  // Not a rate widget, or nothing: 0.
  for (u64 uid : {u64{0x900}, u64{0x901}}) {
    evaluate(uid, Vuva::eDataFormat_Float);
    evaluate(uid, Vuva::eDataFormat_Integer);
    bb.Read(kA, f);
    bb.Read(kB, i);
    EXPECT_EQ(f, 0.0f) << uid;
    EXPECT_EQ(i, 0) << uid;
  }
  // No movement yet: 1 over its -1 seconds per movement.
  evaluate(kRate, Vuva::eDataFormat_Float);
  bb.Read(kA, f);
  EXPECT_EQ(f, -1.0f);
  // Movements half a second apart (frames of 1/16 s).
  constexpr float kDt = 0.0625f;
  // Marks the piece as done by force and runs one frame, in which the rate widget can count the
  // movement.
  auto move = [&](zGesturePiece* piece) {
    piece->gestureForcedCorrect[0] = true;
    Frame(1, kDt);
  };
  // One frame in move and seven after it make 8 × 0.0625 = 0.5 seconds per movement. The pieces
  // take turns, as the recipe has one entry for each.
  for (int m = 0; m < 6; ++m) {
    move(m % 2 ? p1 : p0);
    Frame(7, kDt);
  }
  // The exact comparison works because 1/16 and its sums have exact float values. 1 / 0.5 then
  // gives 2 movements per second in both formats.
  ASSERT_EQ(rate->GetAverageSecsPerGesture(0), 0.5f);
  evaluate(kRate, Vuva::eDataFormat_Float);
  evaluate(kRate, Vuva::eDataFormat_Integer);
  bb.Read(kA, f);
  bb.Read(kB, i);
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(i, 2);
}

// --- Helpers ------------------------------------------------------------------------------

TEST(BTUtility, CompareByOperator) {
  struct Case {
    u32 op;
    bool less, equal, greater;  // 1 op 2, 2 op 2, 3 op 2
  };
  // Read from the columns, the operators 0 to 5 are equal, greater, less, greater or equal, less
  // or equal, and not equal. Any other number answers false for all three pairs.
  const Case cases[] = {{0, false, true, false}, {1, false, false, true}, {2, true, false, false},
                        {3, false, true, true},  {4, true, true, false},  {5, true, false, true},
                        {6, false, false, false}, {0xFFFFFFFF, false, false, false}};
  for (const Case& c : cases) {
    const auto op = static_cast<Vuva::eBoolOperators>(c.op);
    EXPECT_EQ(BT_Utility::Compare(1, 2, op), c.less) << c.op;
    EXPECT_EQ(BT_Utility::Compare(2, 2, op), c.equal) << c.op;
    EXPECT_EQ(BT_Utility::Compare(3, 2, op), c.greater) << c.op;
  }
}

TEST(BTUtility, AFloatIsTheLiteralOrTheNamedVariableAndAnythingElseAnswersFalse) {
  Board b;
  b.bb.Register<float>(kA, 0.75f, false, false);
  b.bb.Register<int>(kB, 3, false, false);
  struct Case {
    const char* what;
    u32 type, word;
    bool answer;
    float out;  // -9: unchanged
  } cases[] = {
      {"a literal", Vuva::eFloatValue_FloatValue, std::bit_cast<u32>(2.5f), true, 2.5f},
      {"a float variable", Vuva::eFloatValue_FloatVariable, kA, true, 0.75f},
      {"a missing variable", Vuva::eFloatValue_FloatVariable, kMissing, false, -9.0f},
      {"an integer variable", Vuva::eFloatValue_FloatVariable, kB, false, -9.0f},
      {"a type above the two", 2, kA, false, -9.0f},
      {"a type far above", 0xFFFFFFFFu, kA, false, -9.0f},
  };
  for (const Case& c : cases) {
    Vuva::FloatValueUnion u{};
    u.type = c.type;
    // The word shares its storage with FloatValue, so one assignment serves both kinds. For the
    // literal it carries the bit pattern of 2.5f, for the others a key.
    u.FloatVariable = c.word;
    float out = -9.0f;
    EXPECT_EQ(BT_Utility::GetFloatFromUnion(&b.bb, &u, &out), c.answer) << c.what;
    // When the answer is false the output must still be -9, so a caller's own default survives.
    EXPECT_EQ(out, c.out) << c.what;
  }
  Vuva::FloatValueUnion literal{};
  // The type stays at the zero of the initialisation, which means a literal here.
  literal.FloatValue = 1.0f;
  float out = -9.0f;
  EXPECT_TRUE(BT_Utility::GetFloatFromUnion(nullptr, &literal, &out)) << "a literal needs no blackboard";
  literal.type = Vuva::eFloatValue_FloatVariable;
  // A variable cannot be looked up without a blackboard, so the null pointer must give false
  // instead of being followed.
  EXPECT_FALSE(BT_Utility::GetFloatFromUnion(nullptr, &literal, &out));
}

}  // namespace
