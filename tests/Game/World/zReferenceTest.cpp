// References: the record written by the tools and built by its row's create
// routine, the initial object at set-up, re-pointing by "SetReference" and
// "CopyReference", every other event passed on unchanged (also along a chain
// of references, which stops where it comes back), and the save and load by
// uid.
#include "Game/World/zReference.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace reference_test {
namespace {

constexpr u64 kProbe = 0x7301, kOther = 0x7302, kRef = 0x7400;
constexpr u32 kGLBL = 0x474C424C;

// The save data needs the game's heaps: a player world.
class ReferenceTest : public PlayerTest::PlayerFixture {
 protected:
  // The base set-up has to come first, as it builds the world that the probes are then placed in.
  void SetUp() override {
    PlayerFixture::SetUp();
    probe = Probe(kProbe);
    other = Probe(kOther);
  }
  static u32 RowHash() { return Util::g_rttidDataTable[Util::RTTID_Reference].wmlType; }
  static std::vector<u8> Blob(u64 uid, u64 initial) {
    Tools::SchemaWriter w(Vuva::kReferenceRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, RowHash(), eBaseFlag_Enabled);
    root.SetU64("initial", initial);
    return w.Finish();
  }
  // Gives each reference a uid of its own, counting up from kRef, so the first one made in a test
  // has kRef itself. Setup looks the initial uid up, so the object it names must exist before this
  // call. The log is shared by the probes and is emptied last, leaving a test to see just the
  // deliveries it causes. Returns null if activation fails.
  zReference* Make(u64 initial = 0) {
    const u64 uid = kRef + made++;
    auto* r = Activate<zReference>(Insert(uid, RowHash(), Blob(uid, initial)));
    EXPECT_NE(r, nullptr);
    if (r) r->Setup();
    TestSupport::ProbeObject::log.clear();
    return r;
  }
  static Vuva::EventAny Uid(u64 uid) {
    Vuva::EventAny p(8);
    p.SetU64(0, uid);
    return p;
  }
  static std::vector<TestSupport::Delivery>& Log() { return TestSupport::ProbeObject::log; }

  // The rig lends the row to entity probes; the references take it back.
  TestSupport::ScopedFix refFix{Util::RTTID_Reference, &Schema::FixRoutine<Vuva::kReferenceRecord>};
  // As fixture members, both are in place before SetUp runs, and so before a record is inserted.
  TestSupport::ScopedCreate refCreate{Util::RTTID_Reference, &Vuva::zReferenceAsset::Create};
  TestSupport::ProbeObject* probe = nullptr;
  TestSupport::ProbeObject* other = nullptr;
  int made = 0;
};

TEST_F(ReferenceTest, ARecordWrittenByTheToolsIsFixedUpBuiltByItsRowAndSetUpOnItsInitialObject) {
  EXPECT_EQ(RowHash(), xStrHash("Reference"));
  EXPECT_EQ(Schema::FindDeclaration(RowHash()), &Vuva::kReferenceRecord);
  EXPECT_EQ(Schema::FindWmlCase(RowHash()), &Vuva::kReferenceRecord);
  EXPECT_EQ(static_cast<u32>(zReference::eEvent_SetReference), xStrHash("SetReference"));
  EXPECT_EQ(static_cast<u32>(zReference::eEvent_CopyReference), xStrHash("CopyReference"));
  zReference* r = Make(kProbe);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->baseType, zReference::kRTTID);
  EXPECT_EQ(r->id, kRef);
  EXPECT_EQ(static_cast<u64>(r->asset->initial), kProbe);
  EXPECT_EQ(r->current, probe);
  EXPECT_EQ(Make(0)->current, nullptr);
  zReference* lost = Make(0x9999);
  EXPECT_EQ(lost->current, nullptr) << "an initial uid naming no object";
  zEntEvent(lost, eEvent_Reset);
  EXPECT_TRUE(Log().empty()) << "events to a reference pointing nowhere are dropped";
}

TEST_F(ReferenceTest, EveryOtherEventGoesOnUnchangedEvenResetAndEnable) {
  zReference* r = Make(kProbe);
  for (u32 event : {static_cast<u32>(eEvent_Reset), static_cast<u32>(eEvent_Enable), xStrHash("Open")}) {
    Log().clear();
    // The value sits at offset 8, past the bytes a uid parameter would fill, so a forward that
    // passed on just the first 8 bytes would fail the comparison below.
    Vuva::EventAny p(12);
    p.SetU32(8, 0x1234);
    zEntEvent(other, r, event, &p);
    ASSERT_EQ(Log().size(), 1u) << event;
    EXPECT_EQ(Log()[0].to, kProbe);
    EXPECT_EQ(Log()[0].event, event);
    EXPECT_EQ(Log()[0].from, kOther) << "the sender is the reference's sender";
    EXPECT_EQ(Log()[0].param, std::vector<u8>(p.Bytes(), p.Bytes() + p.Size()));
    EXPECT_EQ(r->current, probe) << "the reference handles none of them itself";
  }
}

TEST_F(ReferenceTest, SetAndCopyReferenceRepointIt) {
  zReference* a = Make(kProbe);
  zReference* b = Make(0);
  Vuva::EventAny toOther = Uid(kOther), zero = Uid(0), toNothing = Uid(0x9999), toB = Uid(b->id);
  zEntEvent(nullptr, a, zReference::eEvent_SetReference, &toOther);
  EXPECT_EQ(a->current, other);
  zEntEvent(nullptr, a, zReference::eEvent_SetReference, &toNothing);
  EXPECT_EQ(a->current, nullptr) << "a uid naming no object";
  // Each pass points the reference at probe again, so an event that did nothing would be noticed.
  // The cast gives both list entries the same type, without which the list's type could not be
  // deduced.
  for (Vuva::EventAny* clear : {&zero, static_cast<Vuva::EventAny*>(nullptr)}) {
    a->current = probe;
    zEntEvent(nullptr, a, zReference::eEvent_SetReference, clear);
    EXPECT_EQ(a->current, nullptr) << "uid 0 or no parameters clear it";
  }
  // Points at something first, so that the null below can only have come from b. The parameter
  // names b, but what is copied is b's target, not b itself.
  a->current = probe;
  zEntEvent(nullptr, a, zReference::eEvent_CopyReference, &toB);
  EXPECT_EQ(a->current, nullptr) << "copied from a reference pointing at nothing";
  b->current = other;
  zEntEvent(nullptr, a, zReference::eEvent_CopyReference, &toB);
  EXPECT_EQ(a->current, other) << "both point at the same object";
  zEntEvent(nullptr, a, zReference::eEvent_CopyReference, nullptr);
  EXPECT_EQ(a->current, nullptr) << "nothing named";
  EXPECT_TRUE(Log().empty()) << "neither event goes on";
}

TEST_F(ReferenceTest, AChainForwardsAndStopsWhereItComesBack) {
  zReference* last = Make(kProbe);
  // The inner reference is made first because this one's set-up has to find it by uid.
  zReference* first = Make(last->id);
  ASSERT_EQ(first->current, last);
  zEntEvent(other, first, xStrHash("Open"));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].from, kOther);
  // last points back at first: the event goes round once and stops.
  last->current = first;
  Log().clear();
  // The event goes from first to last and back to first, which is still marked as forwarding and
  // so drops it. No probe is on the ring, hence the empty log. The marks must be cleared on the
  // way out, or each reference would drop the next event sent to it.
  zEntEvent(other, first, xStrHash("Open"));
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(first->forwarding);
  EXPECT_FALSE(last->forwarding);
  // A reference pointing at itself likewise.
  first->current = first;
  zEntEvent(other, first, xStrHash("Open"));
  EXPECT_TRUE(Log().empty());
}

TEST_F(ReferenceTest, TheSavedUidLoadsBackAndAGoneObjectLoadsAsNone) {
  zReference* r = Make(kProbe);
  zReference* none = Make(0);
  static const st_SERIAL_PERCID_SIZE kTable[] = {{kGLBL, 64}, {0, 0}};
  xSerialReset();
  ASSERT_EQ(xSerialStartup(1, kTable), 1);
  xSerial s;
  s.setClient(kGLBL, 0);
  // The two records follow each other in one client's data with nothing here to tell them apart,
  // so the loads below must run in the same order, through a serial that starts at the front
  // again. In between, both targets and the enabled state are changed, so the expected values can
  // come only from the load.
  zReferenceSave(r, &s);
  zReferenceSave(none, &s);
  r->current = other;
  none->current = other;
  xBaseDisable(r);
  xSerial in;
  in.setClient(kGLBL, 0);
  zReferenceLoad(r, &in);
  zReferenceLoad(none, &in);
  EXPECT_EQ(r->current, probe);
  EXPECT_TRUE(xBaseIsEnabled(r)) << "the base state comes back too";
  EXPECT_EQ(none->current, nullptr) << "0 loads as none";

  // Saved pointing at other; other is gone by the load.
  xSerial again;
  // A new serial starts at the front, so r's record is written over the one saved first.
  again.setClient(kGLBL, 0);
  r->current = other;
  zReferenceSave(r, &again);
  // From here r->current still holds the address of the object that is gone, until the load
  // replaces it. The save holds a uid, not an address, so the load looks it up, finds nothing and
  // stores null.
  Deactivate(other->GetHandle());
  other = nullptr;
  xSerial back;
  back.setClient(kGLBL, 0);
  zReferenceLoad(r, &back);
  EXPECT_EQ(r->current, nullptr);
  xSerialReset();
}

}  // namespace
}  // namespace reference_test
