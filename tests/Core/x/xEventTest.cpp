// Event delivery and links: the enable/disable/force/debug-reset rules, links
// fired depth first with the sender and parameter tests, the byte-mask and
// per-event comparisons, loops of links stopped, template parents lending
// their links, the base object's save bit and the look-up by uid.
#include "Core/x/xEvent.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/TemplateAsset.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::RecordBytes;

using TestSupport::ProbeObject;
using Recorder = TestSupport::ProbeObject;

// Ordinary event ids for the tests. They must stay distinct, because a trace tells one hop from
// another only by receiver uid and event id.
const u32 kEvA = 0x0000AAAA, kEvB = 0x0000BBBB, kEvC = 0x0000CCCC, kEvD = 0x0000DDDD;

// This is the probes' own static log, not a copy, so clearing it here drops what was delivered
// before. Tests that count entries over several sends clear it between them.
std::vector<TestSupport::Delivery>& gLog = ProbeObject::log;

class EventTest : public TestSupport::ObjectWorld {
 protected:
  // The flags replace the default instead of adding to it. A test that wants another flag must
  // repeat eBaseFlag_Enabled, and passing 0 gives a disabled object.
  Recorder* Object(u64 uid, const std::vector<LinkRecipe>& links = {}, u16 flags = eBaseFlag_Enabled) {
    return Probe(uid, links, flags);
  }
  // childStart is the uid of slot 0 and widgets the number of slots, so together they fix which
  // uids count as members.
  World::TemplateEntity* Template(u64 uid, u64 childStart, u32 widgets, const std::vector<LinkRecipe>& links) {
    return TemplateObject(uid, childStart, widgets, links);
  }
};

TEST(EventIDs, AreTheHashesOfTheirIdentifiers) {
// #name turns the identifier into the string that is hashed, so an id that doesn't match its
// spelling fails and prints that name.
#define XEVENT(name, id) EXPECT_EQ(xStrHash(#name), static_cast<u32>(id)) << #name;
// Entries of this second kind expand to nothing, which leaves them out of the hash check.
#define XEVENT_BY_ID(name, id)
#include "Core/x/xEventList.h"
#undef XEVENT_BY_ID
#undef XEVENT
  EXPECT_STREQ(xEventName(0x0E3E0B4F), "FrequencyOverride");
  // An id without a name gives a null pointer, not an empty string, so callers must test for it
  // before printing.
  EXPECT_EQ(xEventName(0x12345678), nullptr);
}

TEST(EventParams, FixedSizeRecordsReadZeroPastTheirEnd) {
  Vuva::EventAny p(2);
  // -3 as a 16-bit value is 0xFFFD, so the high byte 0xFF has to come first in the record.
  p.SetS16(0, -3);
  EXPECT_EQ(p.Size(), 2u);
  EXPECT_EQ(p.Bytes()[0], 0xFF) << "big-endian";
  EXPECT_EQ(p.Bytes()[1], 0xFD);
  EXPECT_EQ(p.S16(0), -3);
  EXPECT_EQ(p.U64(8), 0u) << "past the record";
  // Eight bytes written at offset 8 end at 16, which becomes the new size. Big-endian order puts
  // the low half, 05060708, at offset 12.
  p.SetU64(8, 0x0102030405060708ull);
  EXPECT_EQ(p.Size(), 16u) << "a write extends the record";
  EXPECT_EQ(p.U32(12), 0x05060708u);
  // Four bytes starting two before the capacity would run two bytes over. The whole write is
  // refused, not cut, and the size stays as it was.
  p.SetU32(Vuva::EventAny::kCapacity - 2, 7);
  EXPECT_EQ(p.Size(), 16u) << "a write that does not fit is dropped";
  // A source longer than the capacity is cut to it when copied in, and the leading bytes are kept.
  const u8 longer[100] = {1, 2, 3};
  Vuva::EventAny copy(longer, sizeof(longer));
  EXPECT_EQ(copy.Size(), Vuva::EventAny::kCapacity);
  EXPECT_EQ(copy.U8(2), 3);
}

// Numbers read as indices or counts: held within the range, floats
// truncated toward zero, not-a-number read as 0, and no value (whatever its
// size) converted out of range.
TEST(EventParams, NumbersAreReadWithinTheirRange) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Truncation and the NaN rule come before the range: 0.9 becomes 0 and is then raised to 1, and
  // NaN in 1..7 gives 1. The big values sit on the edges of s32: 2147483648 is one past its
  // maximum, and -2147483904 is the nearest float below its minimum.
  struct FloatCase {
    float v;
    s32 lo, hi, want;
  } floats[] = {{3.9f, 0, 10, 3},         {-3.9f, -10, 10, -3},         {0.9f, 1, 10, 1},
                {3e9f, 0, INT32_MAX, INT32_MAX}, {-3e9f, INT32_MIN, 0, INT32_MIN}, {2147483648.0f, 0, INT32_MAX, INT32_MAX},
                {-2147483904.0f, INT32_MIN, 0, INT32_MIN}, {INFINITY, -1, 7, 7}, {-INFINITY, -1, 7, -1},
                {kNaN, -1, 7, 0},        {kNaN, 1, 7, 1},              {1e30f, 0, 5, 5},
                {-0.5f, 0, 5, 0},        {5.0f, 0, 5, 5},              {6.0f, 0, 5, 5}};
  for (const FloatCase& c : floats) {
    EXPECT_EQ(xEventNumberWithin(c.v, c.lo, c.hi), c.want) << c.v << " in " << c.lo << ".." << c.hi;
    // The same cases go through a record, at a nonzero offset, to show that the accessor follows
    // the free function.
    Vuva::EventAny p(8);
    p.SetF32(4, c.v);
    EXPECT_EQ(p.F32Within(4, c.lo, c.hi), c.want) << c.v;
  }
  // The value is 64 bits wide so that one table can hold both negative numbers and unsigned ones
  // above INT32_MAX. 0xFFFFFFFF must be held at INT32_MAX, not taken for -1.
  struct IntCase {
    s64 v;
    s32 lo, hi, want;
  } ints[] = {{INT32_MIN, 1, INT32_MAX, 1}, {INT32_MAX, 1, INT32_MAX, INT32_MAX}, {-5, 0, 3, 0}, {2, 0, 3, 2},
              {0xFFFFFFFFll, 0, INT32_MAX, INT32_MAX}, {0x80000000ll, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const IntCase& c : ints) {
    EXPECT_EQ(xEventNumberWithin(c.v, c.lo, c.hi), c.want) << c.v;
    Vuva::EventAny p(4);
    // Each accessor gets just the rows its type can hold: -5 goes through S32Within alone,
    // 0x80000000 through U32Within alone, and 2 through both.
    if (c.v >= 0 && c.v <= 0xFFFFFFFFll) {
      p.SetU32(0, static_cast<u32>(c.v));
      EXPECT_EQ(p.U32Within(0, c.lo, c.hi), c.want) << "u32 " << c.v;
    }
    if (c.v >= INT32_MIN && c.v <= INT32_MAX) {
      p.SetS32(0, static_cast<s32>(c.v));
      EXPECT_EQ(p.S32Within(0, c.lo, c.hi), c.want) << "s32 " << c.v;
    }
  }
  // An empty record reads as 0, and the range is applied after that: 1..5 gives 1, while -1..5
  // leaves 0.
  Vuva::EventAny none;
  EXPECT_EQ(none.S32Within(0, 1, 5), 1) << "a missing number reads as 0";
  EXPECT_EQ(none.F32Within(0, -1, 5), 0);
}

// The word-at-a-time comparison agrees with the plain byte loop, aligned or
// not, for any mask and length.
TEST(EventParams, MaskedCompareAgreesWithTheByteLoop) {
  // The fixed seed makes a failing round number reproducible.
  std::mt19937 rng(7);
  // The arrays are aligned so that offsets 1 and 3 below are truly misaligned. The furthest byte
  // reached is 3 + 34 = 37, inside the 48.
  alignas(8) u8 a[48], b[48];
  for (int round = 0; round < 4000; ++round) {
    for (int i = 0; i < 48; ++i) a[i] = b[i] = static_cast<u8>(rng());
    // Starting from equal arrays and flipping at most two bits gives both equal and unequal
    // rounds. Independent random arrays would hardly ever match.
    const int flips = static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) b[rng() % 48] ^= static_cast<u8>(1u << (rng() % 8));
    // Combining two draws leaves about a quarter of the bits set, so many of the flipped bytes
    // fall where the mask ignores them.
    const u32 mask = static_cast<u32>(rng()) & static_cast<u32>(rng());
    const u32 offA = rng() % 4 == 0 ? 1 : 0, offB = rng() % 4 == 0 ? 3 : 0;
    // Lengths run to 35, past the 32 bytes a mask can select. The reference loop stops at 32,
    // which also keeps its shift within the width of u32.
    const u32 n = rng() % 36;
    bool expect = true;
    for (u32 i = 0; i < n && i < 32; ++i) {
      if ((mask >> i & 1u) && a[offA + i] != b[offB + i]) expect = false;
    }
    ASSERT_EQ(xEventMaskedEqual(a + offA, b + offB, mask, n), expect) << "round " << round;
  }
}

// Which of the event function and the links run, and the state after.
TEST_F(EventTest, EnableDisableForceAndDebugResetRules) {
  // Force gets the event function run on a disabled object but doesn't make its links fire.
  // Disable is the row where links fire although the object ends up disabled.
  struct Case {
    const char* name;
    bool enabled;
    u32 event;
    ForceEvent force;
    bool functionRuns, linksFire, enabledAfter;
  } cases[] = {
      {"Enable to a disabled object", false, eEvent_Enable, FE_NO, true, true, true},
      {"Disable to an enabled object", true, eEvent_Disable, FE_NO, true, true, false},
      {"Disable to a disabled object", false, eEvent_Disable, FE_NO, false, false, false},
      {"ordinary event, disabled, FE_NO", false, kEvA, FE_NO, false, false, false},
      {"ordinary event, disabled, FE_YES", false, kEvA, FE_YES, true, false, false},
      {"ordinary event, enabled", true, kEvA, FE_NO, true, true, true},
      {"DebugReset to a disabled object", false, eEvent_DebugReset, FE_NO, true, false, false},
  };
  // Each row takes fresh uids, uid for the receiver and uid + 1 for the link's target, so objects
  // of earlier rows don't interfere.
  u64 uid = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    Object(uid + 1);
    Recorder* o = Object(uid, {LinkRecipe(c.event, kEvB, uid + 1)},
                         c.enabled ? eBaseFlag_Enabled : 0);
    zEntEvent(nullptr, 0, o, c.event, nullptr, c.force);
    // The receiver's own function comes before its links, so if it ran it is the first entry.
    const bool ran = !gLog.empty() && gLog[0].to == uid;
    EXPECT_EQ(ran, c.functionRuns);
    if (ran) {
      // For Enable this means the flag is set before the function runs, and for Disable that it is
      // still set while the function runs.
      EXPECT_TRUE(gLog[0].enabledInside || c.event == eEvent_DebugReset || c.force == FE_YES);
    }
    EXPECT_EQ(!gLog.empty() && gLog.back().to == uid + 1, c.linksFire);
    EXPECT_EQ(xBaseIsEnabled(o), c.enabledAfter);
    uid += 0x10;
  }
  zEntEvent(nullptr, 0, nullptr, eEvent_Enable, nullptr, FE_YES);  // a null receiver gets nothing
}

TEST_F(EventTest, AnObjectDisabledByItsOwnFunctionFiresNoLinks) {
  Object(2);
  Recorder* o = Object(1, {LinkRecipe(kEvA, kEvB, 2)});
  // The flag is cleared from inside the event function, so the links must be judged by the state
  // after it returns. This differs from eEvent_Disable, whose links still fire.
  Recorder::onEvent = [](xBase*, xBase* to, u32, Vuva::EventAny*) { xBaseDisable(to); };
  zEntEvent(o, kEvA);
  EXPECT_EQ(Trace(), "1:" + std::to_string(kEvA));
}

TEST_F(EventTest, LinksCascadeDepthFirstFromTheLinkOwner) {
  Object(4);
  Object(3);
  // This link makes the order visible: 4 must be reached through 2 before object 1 goes on to its
  // last link, to 3.
  Object(2, {LinkRecipe(kEvB, kEvD, 4)});
  Recorder* a = Object(1, {
                              LinkRecipe(kEvA, kEvB, 2),
                              LinkRecipe(kEvC, kEvC, 3),  // another source event
                              LinkRecipe(kEvA, kEvC, 3).Disabled(),
                              LinkRecipe(kEvA, kEvC, 0x999),  // not loaded
                              LinkRecipe(kEvA, kEvC, 3),
                          });
  zEntEvent(a, kEvA);
  const auto n = [](u32 e) { return std::to_string(e); };
  EXPECT_EQ(Trace(), "1:" + n(kEvA) + " 2:" + n(kEvB) + " 4:" + n(kEvD) + " 3:" + n(kEvC));
  EXPECT_EQ(gLog[0].from, 0u) << "the short form has no sender";
  EXPECT_EQ(gLog[1].from, 1u) << "a link's sender is the object whose link it is";
  EXPECT_EQ(gLog[2].from, 2u);
}

TEST_F(EventTest, ALinkSendsItsParameterRecord) {
  Object(2);
  // At(8) moves on to offset 8, so the U64 sits where the reader below looks for it, not right
  // behind the S16.
  Recorder* a = Object(1, {LinkRecipe(kEvA, kEvB, 2).Send(RecordBytes().S16(7).At(8).U64(0x55))});
  zEntEvent(a, kEvA);
  ASSERT_EQ(gLog.size(), 2u);
  ASSERT_TRUE(gLog[1].hadParam);
  Vuva::EventAny got(gLog[1].param.data(), static_cast<u32>(gLog[1].param.size()));
  EXPECT_EQ(got.S16(0), 7);
  EXPECT_EQ(got.U64(8), 0x55u);
}

TEST_F(EventTest, ARequiredSenderMustBeTheSender) {
  Object(2);
  Recorder* x = Object(0x50);
  Recorder* y = Object(0x60);
  Recorder* a = Object(1, {LinkRecipe(kEvA, kEvB, 2).Sender(0x50)});
  const auto fired = [&](xBase* from) {
    gLog.clear();
    zEntEvent(from, a, kEvA);
    // One entry is the delivery to a itself and the second is the link's. A refused link leaves
    // just the first.
    return gLog.size() == 2;
  };
  EXPECT_TRUE(fired(x));
  EXPECT_FALSE(fired(y));
  EXPECT_FALSE(fired(nullptr)) << "no sender, no match";
}

TEST_F(EventTest, ParameterTests) {
  const RecordBytes ref = RecordBytes().U8(1).U8(2).U8(3).U8(4);
  // The level to reach is the third float, at offset 8. An incoming record holds the old value at
  // offset 4 and the new one at offset 8.
  const RecordBytes hitLevel = RecordBytes().F32(0).F32(0).F32(50);
  const auto hit = [](float from, float to) { return RecordBytes().F32(0).F32(from).F32(to); };
  // Bit i of the mask selects byte i. A hit point link fires on a fall from above the level to it
  // or below: 60 to 50 passes, 50 to 40 started at the level and doesn't. The movie byte passes
  // when it is at least the link's; 200 read as signed would be -56 and fail.
  struct Case {
    const char* name;
    u32 event;
    u32 mask;
    std::vector<u8> linkRecord;
    std::vector<u8> incoming;  // empty: no parameters
    bool fires;
  } cases[] = {
      {"mask 0b101: bytes 0 and 2 equal", kEvA, 0b101, ref, RecordBytes().U8(1).U8(9).U8(3).U8(9), true},
      {"mask 0b101: byte 2 differs", kEvA, 0b101, ref, RecordBytes().U8(1).U8(2).U8(4).U8(4), false},
      {"no parameters pass any test", kEvA, 0xF, ref, {}, true},
      {"mask past the incoming record compares what both have", kEvA, 0xF, ref, RecordBytes().U8(1).U8(2), true},
      {"zero mask, other event", kEvA, 0, ref, RecordBytes().U8(9), true},
      {"hit point 60 -> 50 at 50", eEvent_ReachedHitpoint, 0, hitLevel, hit(60, 50), true},
      {"hit point 60 -> 40 at 50", eEvent_ReachedHitpoint, 0, hitLevel, hit(60, 40), true},
      {"hit point 50 -> 40 at 50", eEvent_ReachedHitpoint, 0, hitLevel, hit(50, 40), false},
      {"hit point 40 -> 60 at 50", eEvent_ReachedHitpoint, 0, hitLevel, hit(40, 60), false},
      {"hit point percent 60 -> 40 at 50", eEvent_ReachedHitpointPercent, 0, hitLevel, hit(60, 40), true},
      {"movie stopped at 50 for 50", eEvent_MovieStopped, 0, RecordBytes().U8(50), RecordBytes().U8(50), true},
      {"movie stopped at 49 for 50", eEvent_MovieStopped, 0, RecordBytes().U8(50), RecordBytes().U8(49), false},
      {"movie stopped at 200 for 50 (unsigned)", eEvent_MovieStopped, 0, RecordBytes().U8(50), RecordBytes().U8(200),
       true},
  };
  u64 uid = 0x1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object(uid + 1);
    Recorder* o = Object(uid, {LinkRecipe(c.event, kEvB, uid + 1).Check(c.mask, c.linkRecord)});
    gLog.clear();
    Vuva::EventAny p(c.incoming.data(), static_cast<u32>(c.incoming.size()));
    // An empty row passes a null pointer, not an empty record, to exercise the case without
    // parameters.
    zEntEvent(o, c.event, c.incoming.empty() ? nullptr : &p);
    EXPECT_EQ(gLog.size() == 2, c.fires);
    uid += 0x10;
  }
}

// A link's source record at the very end of its asset is read no further.
TEST_F(EventTest, ALinkRecordIsReadNoFurtherThanItsAsset) {
  Object(2);
  Recorder* o = Object(1, {LinkRecipe(kEvA, kEvB, 2)});
  const Vuva::LinkAssetBaseNew& link = o->linkArray->EventLinksArray.data.Get()[0];
  Vuva::EventAny rec;
  ASSERT_TRUE(xLinkRecord(link.srcEvent.v.Get(), o, &rec));
  const u8* blob = static_cast<const u8*>(o->GetHandle()->BlobData());
  // The record carries no length of its own here, so its size is what remains from its first byte
  // to the end of the blob.
  EXPECT_EQ(rec.Size(), static_cast<u32>(blob + o->GetHandle()->blobSize - static_cast<const u8*>(link.srcEvent.v.Get())));
  // Guards the test itself: if the record filled the capacity, the end of the asset would not be
  // what limited it.
  EXPECT_LT(rec.Size(), Vuva::EventAny::kCapacity);
  EXPECT_FALSE(xLinkRecord(nullptr, o, &rec));
}

TEST_F(EventTest, ALoopOfLinksIsReportedAndStopped) {
  // Each object sends the event to the other twice: without a stop the chain
  // would never end (and would double at each step).
  Object(1, {LinkRecipe(kEvA, kEvA, 2), LinkRecipe(kEvA, kEvA, 2)});
  Recorder* b =
      Object(2, {LinkRecipe(kEvA, kEvA, 1), LinkRecipe(kEvA, kEvA, 1)});
  // The capture must exist before the event is sent, or the report would be missed.
  TestSupport::ReportCapture reports;
  zEntEvent(b, kEvA);
  EXPECT_TRUE(reports.Has("deeper than 64")) << reports.text();
  // Both links of each object point back, so stopping just the deepest call would let the siblings
  // above it try again, doubling at each level. The exact count shows that the whole chain is
  // given up.
  EXPECT_EQ(gLog.size(), static_cast<size_t>(kMaxEventDepth)) << "stopped at the limit, not retried by siblings";
  // The next chain starts afresh.
  gLog.clear();
  Object(3);
  zEntEvent(Object(4, {LinkRecipe(kEvC, kEvD, 3)}), kEvC);
  EXPECT_EQ(gLog.size(), 2u);
}

TEST_F(EventTest, ObjectsAreFoundByUidOnlyWhenScripted) {
  Recorder* o = Object(0x77);
  EXPECT_EQ(zSceneFindObject(0x77), o);
  EXPECT_EQ(zSceneFindObject(0x78), nullptr);
  // Gives raw blobs an entity for the length of this test, so that the look-up meets one that
  // isn't a scripted object.
  TestSupport::ScopedCreate raw(Util::RTTID_RawBlob, &TestSupport::CountedEntity::Create);
  ActivateHandle(Insert(0x79, 0xBDE21A8D, std::vector<u8>(8, 0)));
  // The entity must exist, or the null result below would prove nothing about its kind.
  ASSERT_NE(mgr->FindHandle(0x79)->GetEntity(), nullptr);
  EXPECT_EQ(zSceneFindObject(0x79), nullptr) << "a raw blob entity is no scripted object";
  zEntEvent(0x78, kEvA, nullptr);
  EXPECT_TRUE(gLog.empty());
  zEntEvent(0x77, kEvA, nullptr);
  // The trace prints uids in decimal, and 0x77 is 119.
  EXPECT_EQ(Trace(), "119:" + std::to_string(kEvA));
}

TEST_F(EventTest, CollisionEventsMarkEntitiesOnly) {
  TestSupport::ProbeEntity* e = EntityProbe(1);
  zEntEvent(e, eEvent_Collision_Visible_On);
  EXPECT_EQ(e->collisionEventReceived, 1);
  zEntEvent(e, eEvent_CollisionOff);
  EXPECT_EQ(e->collisionEventReceived, 2);
  xBaseDisable(e);
  zEntEvent(e, eEvent_CollisionOn);
  EXPECT_EQ(e->collisionEventReceived, 2) << "the function did not run";
  EXPECT_EQ(xBaseAsEnt(e), e);
  // Loaded base flags claiming an entity do not make a plain object one.
  Recorder* o = Object(2, {}, eBaseFlag_Enabled | eBaseFlag_IsEntity);
  EXPECT_EQ(xBaseAsEnt(o), nullptr);
  zEntEvent(o, eEvent_CollisionOn);
  // Two entries come from the entity and one from the plain object; the event sent while the
  // entity was disabled left none.
  EXPECT_EQ(gLog.size(), 3u);
}

TEST_F(EventTest, TheEnabledStateIsTheSavedBit) {
  xSerialReset();
  // The table ends with a zero entry, which the count of 1 given to startup leaves out.
  const st_SERIAL_PERCID_SIZE table[] = {{xUtil_MakeTag('G', 'L', 'B', 'L'), 16}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  Recorder* a = Object(1);
  Recorder* b = Object(2, {}, 0);
  Recorder* c = Object(3);
  xSerial s;
  s.setClient(xUtil_MakeTag('G', 'L', 'B', 'L'), 0);
  xBaseSave(a, &s);
  xBaseSave(b, &s);
  xBaseSave(c, &s);
  // The saved bits are 1, 0, 1. Flipping all three states afterwards means a restored value can
  // only have come from the load.
  xBaseDisable(a);
  xBaseEnable(b);
  xBaseDisable(c);
  // Selecting the client again goes back to its start, so the loads read the bits in the order
  // they were saved.
  s.setClient(xUtil_MakeTag('G', 'L', 'B', 'L'), 0);
  xBaseLoad(a, &s);
  // A null object must still use up its bit. Otherwise c would read b's 0 and end up disabled.
  xBaseLoad(nullptr, &s);  // consumes b's bit
  xBaseLoad(c, &s);
  EXPECT_TRUE(xBaseIsEnabled(a));
  EXPECT_TRUE(xBaseIsEnabled(b)) << "untouched";
  EXPECT_TRUE(xBaseIsEnabled(c)) << "read its own bit";
  // The serializer's state is global, so it is shut down and reset to keep it out of later tests.
  xSerialShutdown();
  xSerialReset();
}

TEST_F(EventTest, ResetRestoresTheAuthoredFlags) {
  Recorder* o = Object(1, {}, eBaseFlag_Enabled | eBaseFlag_AlwaysUpdate);
  zEntEvent(o, eEvent_Disable);
  EXPECT_FALSE(xBaseIsEnabled(o));
  // The authored flags come from the base record at the asset's blob, which the Disable event
  // didn't touch. That is why the enabled flag returns.
  xBaseReset(o, &static_cast<const TestSupport::ProbeAsset*>(o->GetHandle()->BlobData())->base);
  EXPECT_EQ(o->baseFlags, eBaseFlag_Enabled | eBaseFlag_AlwaysUpdate);
  EXPECT_EQ(o->baseType, static_cast<u32>(Util::RTTID_Dispatcher)) << "the type hash became the type index";
  EXPECT_EQ(o->AsPlayer(), nullptr);
}

// --- Template parents -----------------------------------------------------------

const u64 kEventTmpl = 0x5000;
const u64 kEventChild = 0x00000007'00010003ull;  // members at +4096 steps
// The slot number is added above the low 12 bits, which stay 0x003 for each member: slot 2 is
// 0x00000007'00012003.
u64 EventMember(u32 slot) { return kEventChild + slot * 4096ull; }

TEST_F(EventTest, MemberRangeOfATemplate) {
  World::TemplateEntity* t = Template(kEventTmpl, kEventChild, 3, {});
  // With 3 slots the valid offsets from slot 0 are 0, 4096 and 8192. A uid 4096 below slot 0 wraps
  // to a huge offset, so one upper bound rejects it too.
  struct Case {
    u64 uid;
    bool member;
  } cases[] = {
      {EventMember(0), true},
      {EventMember(2), true},
      {EventMember(3), false},                      // past the last slot
      {EventMember(1) + 1, false},                  // other low 12 bits
      {EventMember(1) + 0x1'00000000ull, false},    // other upper word
      {kEventChild - 4096, false},                  // before slot 0 (unsigned difference)
  };
  for (const Case& c : cases) EXPECT_EQ(t->IsMemberUID(c.uid), c.member) << std::hex << c.uid;
}

TEST_F(EventTest, TemplateSetupListsMembersAndTheEventsTheySendIt) {
  const u32 kSentTwice = 0x5E17, kSentOnce = 0x5E18;
  // Of the four links in the two members, three aim at the template, two of them with the same
  // event. That gives 3 entries but 2 tree nodes.
  Object(EventMember(0), {LinkRecipe(kEvA, kSentTwice, kEventTmpl),
                     LinkRecipe(kEvB, kSentOnce, kEventTmpl)});
  Object(EventMember(2), {LinkRecipe(kEvA, kSentTwice, kEventTmpl),
                     LinkRecipe(kEvA, kEvC, 0x42)});
  World::TemplateEntity* t = Template(kEventTmpl, kEventChild, 4, {});
  t->Setup();
  ASSERT_EQ(t->memberCount, 2u) << "slot 1 and 3 hold nothing";
  EXPECT_EQ(t->memberList[0]->id, EventMember(0));
  // The list is packed: slot 2 takes index 1 because slot 1 is empty. An index into the list is
  // therefore not a slot number.
  EXPECT_EQ(t->memberList[1]->id, EventMember(2));
  EXPECT_EQ(t->memberList[1]->templateParent, t);
  EXPECT_EQ(t->eventBufSize, 3u) << "an entry per link";
  EXPECT_EQ(t->eventTree.Size(), 2u) << "a node per event type";
  EXPECT_TRUE(t->MembersSendEvent(kSentTwice));
  EXPECT_TRUE(t->MembersSendEvent(kSentOnce));
  // A member does send kEvC, but to 0x42, so it doesn't count as sent to the template.
  EXPECT_FALSE(t->MembersSendEvent(kEvC));
  World::xJQEntity** list = t->memberList;
  // A second Setup must not add to the first. If it appended, there would be 4 members and 6
  // entries.
  t->Setup();
  EXPECT_EQ(t->memberList, list) << "an unchanged scene keeps the list";
  EXPECT_EQ(t->memberCount, 2u);
  EXPECT_EQ(t->eventBufSize, 3u);
  EXPECT_EQ(t->eventTree.Size(), 2u);
}

TEST_F(EventTest, TemplateParentsLendTheirLinksToMembers) {
  const u32 kSent = 0x5E17;
  Object(0x42);  // outside the template
  Recorder* m0 = Object(EventMember(0), {LinkRecipe(kEvD, kSent, kEventTmpl)});
  Object(EventMember(1));
  // On kEvA from m0 with no sender just the first link fires: the second aims at a member and the
  // third requires sender 0x99. The fourth waits for kSent, which m0 itself sends to the template.
  World::TemplateEntity* t = Template(kEventTmpl, kEventChild, 2,
                                      {
                                          LinkRecipe(kEvA, kEvB, 0x42),
                                          LinkRecipe(kEvA, kEvC, EventMember(1)),  // a member
                                          LinkRecipe(kEvA, kEvD, 0x42).Sender(0x99),
                                          LinkRecipe(kSent, kEvC, 0x42),
                                      });
  // Setup must run after the members exist, since it ties them to their template and gathers the
  // events they send to it.
  t->Setup();
  const auto n = [](u32 e) { return std::to_string(e); };
  zEntEvent(m0, kEvA);
  // 66 is 0x42 in decimal, the object outside the template.
  EXPECT_EQ(Trace(), std::to_string(EventMember(0)) + ":" + n(kEvA) + " 66:" + n(kEvB));
  EXPECT_EQ(gLog[1].from, kEventTmpl) << "the template sends";
  // The members themselves send kSent to the template: it lends no link on it.
  gLog.clear();
  zEntEvent(m0, kSent);
  EXPECT_EQ(gLog.size(), 1u);
  // A disabled template lends nothing.
  gLog.clear();
  xBaseDisable(t);
  zEntEvent(m0, kEvA);
  EXPECT_EQ(gLog.size(), 1u);
  // The sender test compares the first sender.
  xBaseEnable(t);
  gLog.clear();
  Recorder* s = Object(0x99);
  zEntEvent(s, m0, kEvA);
  // The entries are m0's own, the first link's and that of the link requiring 0x99. That last one
  // passes because it is tested against s, not against m0 or the template that lends it.
  EXPECT_EQ(gLog.size(), 3u) << Trace();
}

}  // namespace
