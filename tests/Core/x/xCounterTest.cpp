// Counters: counting down to "Expired", "Set Count" (from a value or another
// counter), random counts, the multiplayer events of player 1, resets, null
// parameter records, network updates and save data.
#include "Core/x/xCounter.h"

#include "Core/x/xRand.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;
using TestSupport::RecordBytes;

const u32 kCounterHash = 0xC72962FC;  // xStrHash("Counter")
// Trace() prints numbers in decimal, so this probe appears as 2304 in the expected strings.
const u64 kProbe = 0x900;
// Separate numbers let the trace tell which Count Is link matched: 0x1001 prints as 4097, 0x1000
// as 4096 and 0x1002 as 4098.
const u32 kSawOne = 0x1001, kSawZero = 0x1000, kSawPlayer1 = 0x1002;

class CounterTest : public TestSupport::ObjectWorld {
 protected:
  xCounter* Counter(u64 uid, s16 value, const std::vector<LinkRecipe>& links, bool multiplayer = false) {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kCounterHash, eBaseFlag_Enabled);
    root.Set("Value", value).Set("Multiplayer", multiplayer ? 1 : 0);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
    return Activate<xCounter>(Insert(uid, kCounterHash, w.Finish()));
  }
  // A counter whose reports reach the probe: every "Count Changed", "Count
  // Is" for 1 and for 0, "Expired" sent by the counter itself.
  xCounter* Reporting(u64 uid, s16 value) {
    // A second Reporting() in one test shares the first probe, so its log mixes the reports of
    // both counters.
    if (!mgr->FindHandle(kProbe)) Probe(kProbe);
    // The Check masks hold one bit for each record byte: 0x3 compares the two bytes of one S16,
    // 0xF the four bytes of player and count.
    return Counter(uid, value,
                   {LinkRecipe(eEvent_CountChanged, eEvent_CountChanged, kProbe),
                    LinkRecipe(eEvent_CountIs, kSawOne, kProbe).Check(0x3, RecordBytes().S16(1)),
                    LinkRecipe(eEvent_CountIs, kSawZero, kProbe).Check(0x3, RecordBytes().S16(0)),
                    LinkRecipe(eEvent_Expired, eEvent_Expired, kProbe).Sender(uid),
                    LinkRecipe(eEvent_CountChangedMP, eEvent_CountChangedMP, kProbe),
                    LinkRecipe(eEvent_CountIsMP, kSawPlayer1, kProbe).Check(0xF, RecordBytes().S16(1).S16(1)),
                    LinkRecipe(eEvent_ExpiredMP, eEvent_ExpiredMP, kProbe)});
  }
};

// Going from 2 to 1 matches the link for 1. Going from 1 to 0 would match the link for 0 and print
// 4096 if Count Is were sent there.
TEST_F(CounterTest, DecrementsReachExpiredWithoutCountIs) {
  xCounter* c = Reporting(0x100, 2);
  Vuva::EventAny zero(2);  // an amount of 0 counts as 1
  zEntEvent(c, eEvent_Decrement, &zero);
  EXPECT_EQ(c->GetCount(0), 1);
  EXPECT_EQ(Trace(), "2304:CountChanged 2304:4097");
  ProbeObject::log.clear();
  zEntEvent(c, eEvent_Decrement);  // no record: 1
  EXPECT_EQ(c->GetCount(0), 0);
  EXPECT_EQ(Trace(), "2304:CountChanged 2304:Expired") << "no Count Is at 0; Expired from the counter itself";
  EXPECT_EQ(ProbeObject::log[0].from, 0x100u);
}

TEST_F(CounterTest, IncrementsByTheirAmount) {
  xCounter* c = Reporting(0x100, 2);
  Vuva::EventAny three(2);
  three.SetS16(0, 3);
  zEntEvent(c, eEvent_Increment, &three);
  EXPECT_EQ(c->GetCount(0), 5);
  zEntEvent(c, eEvent_Increment);
  EXPECT_EQ(c->GetCount(0), 6) << "no record: 1";
}

TEST_F(CounterTest, SetCount) {
  xCounter* c = Reporting(0x100, 2);
  Counter(0x200, 1, {});
  // Set Count's record holds a count at offset 0 and the uid of a counter to copy from at offset
  // 8; with the uid left at zero, the count at offset 0 is used.
  Vuva::EventAny same(16);
  same.SetS16(0, 2);
  zEntEvent(c, eEvent_SetCount, &same);
  EXPECT_EQ(Trace(), "") << "the same count sends nothing";
  Vuva::EventAny zero(16);
  zEntEvent(c, eEvent_SetCount, &zero);
  EXPECT_EQ(c->GetCount(0), 0);
  EXPECT_EQ(Trace(), "2304:CountChanged 2304:4096") << "Count Is, never Expired";
  ProbeObject::log.clear();
  Vuva::EventAny fromOther(16);
  fromOther.SetS16(0, 7);
  fromOther.SetU64(8, 0x200);  // another counter's count wins
  zEntEvent(c, eEvent_SetCount, &fromOther);
  EXPECT_EQ(c->GetCount(0), 1);
  Vuva::EventAny notACounter(16);
  notACounter.SetS16(0, 7);
  notACounter.SetU64(8, kProbe);
  zEntEvent(c, eEvent_SetCount, &notACounter);
  EXPECT_EQ(c->GetCount(0), 7) << "a uid that names no counter: param0";
  zEntEvent(c, eEvent_SetCount);
  EXPECT_EQ(c->GetCount(0), 7) << "no record: nothing";
}

TEST_F(CounterTest, RandomCountsStayBelowTheMaximum) {
  xCounter* c = Counter(0x100, 0, {});
  // A fixed seed repeats the same draws on each run, and 300 of them make it very unlikely that
  // one of the three values is missed.
  xrand_Seed(11);
  std::set<int> seen;
  Vuva::EventAny range(4);
  // The minimum is at offset 0 and the maximum, itself excluded, at offset 2: 3 and 6 allow 3, 4
  // and 5.
  range.SetS16(0, 3);
  range.SetS16(2, 6);
  for (int i = 0; i < 300; ++i) {
    zEntEvent(c, eEvent_RandomCount, &range);
    seen.insert(c->GetCount(0));
  }
  EXPECT_EQ(seen, (std::set<int>{3, 4, 5}));
  range.SetS16(2, 2);
  zEntEvent(c, eEvent_RandomCount, &range);
  EXPECT_EQ(c->GetCount(0), 3) << "max at or below min gives min";
  zEntEvent(c, eEvent_RandomCount);  // no record: nothing
  EXPECT_EQ(c->GetCount(0), 3);
}

TEST_F(CounterTest, MultiplayerEventsActForPlayerOneOnly) {
  xCounter* c = Reporting(0x100, 1);
  // These records begin with the player at offset 0, then the amount at offset 2; player 2's
  // amount of 5 must leave the count at 1.
  Vuva::EventAny p2(4);
  p2.SetS16(0, 2);
  p2.SetS16(2, 5);
  zEntEvent(c, eEvent_IncrementMP, &p2);
  EXPECT_EQ(c->GetCount(0), 1);
  Vuva::EventAny p1(4);
  p1.SetS16(0, 1);
  p1.SetS16(2, 0);  // amount 0 counts as 1
  zEntEvent(c, eEvent_IncrementMP, &p1);
  EXPECT_EQ(c->GetCount(0), 2);
  EXPECT_EQ(Trace(), "2304:CountChangedMP");
  ASSERT_EQ(ProbeObject::log.size(), 1u);
  ProbeObject::log.clear();
  zEntEvent(c, eEvent_DecrementMP, &p1);
  EXPECT_EQ(Trace(), "2304:CountChangedMP 2304:4098") << "Count Is MP names player 1 and the count 1";
  ProbeObject::log.clear();
  zEntEvent(c, eEvent_DecrementMP, &p1);
  EXPECT_EQ(Trace(), "2304:CountChangedMP 2304:ExpiredMP");
  ProbeObject::log.clear();
  Vuva::EventAny set(16);
  set.SetS16(0, 1);
  set.SetS16(2, 4);
  zEntEvent(c, eEvent_SetCountMP, &set);
  EXPECT_EQ(c->GetCount(0), 4);
  ProbeObject::log.clear();
  // Reset goes back to the start value 1, the very count the Count Is MP link accepts, so a trace
  // without 4098 shows that reset does not send that event.
  zEntEvent(c, eEvent_ResetMP, &p1);
  EXPECT_EQ(c->GetCount(0), 1);
  EXPECT_EQ(Trace(), "2304:CountChangedMP") << "reset reports nothing but the change";
  zEntEvent(c, eEvent_IncrementMP);  // no record: no player
  EXPECT_EQ(c->GetCount(0), 1);
}

TEST_F(CounterTest, ResetsGoBackToTheStartValue) {
  xCounter* c = Reporting(0x100, 3);
  c->SetCount(9, 0);
  zEntEvent(c, eEvent_Reset);
  EXPECT_EQ(c->GetCount(0), 3);
  EXPECT_EQ(Trace(), "") << "the reset event sends nothing";
  c->SetCount(9, 0);
  // Clearing the enabled bit first lets the check after Reset() see it come back. Unlike the
  // event, the method reports the move from 9 to 3.
  zEntEvent(c, eEvent_Disable);
  c->Reset();
  EXPECT_TRUE(xBaseIsEnabled(c)) << "the base again from the asset";
  EXPECT_EQ(c->GetCount(0), 3);
  EXPECT_EQ(Trace(), "2304:CountChanged");
  ProbeObject::log.clear();
  c->Reset();
  EXPECT_EQ(Trace(), "") << "unchanged: nothing";
}

TEST_F(CounterTest, NetworkUpdatesAndSlotsOutsideTheCounter) {
  xCounter* c = Reporting(0x100, 3);
  xCounterHandleCounterUpdateMessage(c, CounterUpdateMessage{0x100, 1, 0, true, true});
  EXPECT_EQ(c->GetCount(0), 1);
  EXPECT_EQ(Trace(), "2304:CountChanged 2304:4097");
  TestSupport::ReportCapture reports;
  // The refused update carries a count of 0, so the 1 still read afterwards shows that it did not
  // reach slot 0.
  xCounterHandleCounterUpdateMessage(c, CounterUpdateMessage{0x100, 0, 3, true, true});
  EXPECT_EQ(c->GetCount(0), 1);
  EXPECT_TRUE(reports.Has("slot -1 refused")) << reports.text();
  EXPECT_EQ(c->GetCount(1), 0);
  xCounter* mp = Reporting(0x300, 3);
  ProbeObject::log.clear();
  // The record was written without the multiplayer flag, so it is turned on in the asset itself;
  // the update then reports through the MP events in place of the plain ones.
  const_cast<Vuva::xCounterAsset*>(mp->asset)->Multiplayer = 1;
  xCounterHandleCounterUpdateMessage(mp, CounterUpdateMessage{0x300, 0, 0, false, true});
  EXPECT_EQ(Trace(), "2304:CountChangedMP 2304:ExpiredMP");
}

TEST_F(CounterTest, SavesTheBaseBitAndTheCount) {
  xSerialReset();
  const u32 tag = xUtil_MakeTag('G', 'L', 'B', 'L');
  const st_SERIAL_PERCID_SIZE table[] = {{tag, 64}, {0, 0}};
  ASSERT_EQ(xSerialStartup(1, table), 1);
  xCounter* a = Counter(0x100, 5, {});
  xCounter* b = Counter(0x200, 6, {});
  xSerial s;
  s.setClient(tag, 0);
  xCounterSave(a, &s, 0);
  xCounterSave(b, &s, 0);
  // Values changed after the save show what a load restores: b must return from 0 to 6, while a
  // must keep 0 and its cleared enabled bit.
  a->SetCount(0, 0);
  xBaseDisable(a);
  b->SetCount(0, 0);
  s.setClient(tag, 0);
  // Even without a counter the load must read past a's record; otherwise b would take a's 5
  // instead of its own 6.
  xCounterLoad(nullptr, &s, 0);  // a's record skipped
  xCounterLoad(b, &s, 0);
  EXPECT_EQ(a->GetCount(0), 0);
  EXPECT_FALSE(xBaseIsEnabled(a));
  EXPECT_EQ(b->GetCount(0), 6);
  EXPECT_TRUE(xBaseIsEnabled(b));
  xSerialShutdown();
  xSerialReset();
}

}  // namespace
