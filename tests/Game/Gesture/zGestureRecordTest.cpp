// The movement-recognition records through their type rows: fixed in place
// (arrays, command lists, the text of a text command, base types), read
// through the member the selector names, the objects made from them, and a
// spoiled blob refused with nothing made. Every offset and count of the same
// fixtures is spoiled one at a time by the schema fuzz test.
#include "Core/x/xString.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/GestureFixtures.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using TestSupport::AssetFixture;

// Loads fixture blobs into the object world and checks that their offsets became pointers into the
// same bytes, that nested lists and texts can be read through them, and that objects made from
// them return the fixture's values. Fixture picks a record by name, Load inserts its bytes under a
// uid and hands back the loaded copy, and the tests compare each pointer with the blob's start
// plus the offset the fixture recorded. Objects are activated only after their blob is loaded,
// because activation works on the handle that loading produced.
class GestureRecordTest : public GameTest::GestureWorld {
 protected:
  // The fixture as a loaded blob: its handle and its fixed bytes.
  const u8* Load(const AssetFixture& f, u64 uid, World::EntityHandleBase** handle = nullptr) {
    // The fixture is inserted under its type hash, taken from the type table; a successful load
    // leaves the type's index in the handle, and a refused one leaves 0.
    World::EntityHandleBase* h = objects.Insert(uid, Util::g_rttidDataTable[f.tid].wmlType, f.bytes);
    if (handle) *handle = h;
    EXPECT_EQ(h->typeID, f.tid) << f.name;
    // Points into the handle's own bytes and not into f.bytes, so the expected addresses must be
    // counted from this pointer.
    return static_cast<const u8*>(h->BlobData());
  }
  static AssetFixture Fixture(const std::string& name) {
    for (AssetFixture& f : TestSupport::GestureAssetFixtures()) {
      if (f.name == name) return f;
    }
    // ADD_FAILURE records the failure but does not leave the function, so an empty fixture still
    // has to be returned.
    ADD_FAILURE() << "no fixture " << name;
    return {};
  }
  static const char* Text(const Vuva::ExerciseCmdList& list, u32 i) {
    // The text is kept as a 32-bit word standing for an address, which must be turned back into a
    // pointer. This only makes sense for a text command; the same parameter of other commands is
    // plain data.
    return static_cast<const char*>(Platform::WordToAddress(list.Command(i).ParamU32(8)));
  }
};

TEST_F(GestureRecordTest, RateWidgetsAreFixedThroughTheMemberTheirModeNames) {
  const AssetFixture seq = Fixture("GestureRate");
  const u8* blob = Load(seq, 0x700);
  auto* a = reinterpret_cast<const Vuva::zGestureRateAsset*>(blob);
  EXPECT_EQ(a->base.baseType, Util::RTTID_GestureRate) << "the type hash became the type's index";
  // The widget's mode selects which member of the union is valid. This fixture is sequential, so
  // only that member's lists have been fixed.
  const auto* entries = a->u.sequential.Gestures.data.Get();
  // Equality with the blob's start plus the recorded offset shows that the array was fixed in
  // place and not copied elsewhere.
  EXPECT_EQ(reinterpret_cast<const u8*>(entries), blob + seq.at.at("Gestures"));
  const Vuva::ExerciseCmdList& success = entries[1].SuccessCommands;
  ASSERT_EQ(success.Count(), 3u);
  EXPECT_EQ(reinterpret_cast<const u8*>(&success.Command(0)), blob + seq.at.at("SuccessCommands[1]"));
  EXPECT_EQ(float(success.Command(0).delay), 0.5f);
  EXPECT_STREQ(Text(success, 1), "Nice one!");
  EXPECT_EQ(success.Command(2).ParamU32(8), 0u) << "other commands' parameters are left alone";
  // The failure list sits outside the union and is fixed whichever mode is set.
  EXPECT_STREQ(Text(a->FailureCommands, 1), "Nice one!");
  // An entry without commands has a count of 0, so its list must not be followed.
  EXPECT_EQ(entries[0].SuccessCommands.Count(), 0u);

  const AssetFixture nonSeq = Fixture("GestureRate non-sequential");
  blob = Load(nonSeq, 0x710);
  a = reinterpret_cast<const Vuva::zGestureRateAsset*>(blob);
  const auto* nsEntries = a->u.nonSequential.Gestures.data.Get();
  EXPECT_EQ(reinterpret_cast<const u8*>(nsEntries), blob + nonSeq.at.at("Gestures"));
  // Chains sit one level further down: the entries pointer has to be fixed before the chain list
  // inside an entry can be reached.
  EXPECT_EQ(reinterpret_cast<const u8*>(nsEntries[0].Chains.data.Get()), blob + nonSeq.at.at("Chains"));
  EXPECT_STREQ(Text(a->u.nonSequential.GestureRecognitionCommands, 1), "Nice one!");
  EXPECT_STREQ(Text(nsEntries[1].AnimSuccessCommands, 1), "Nice one!");
  // The chain into entry 0 from entry 1 (numbered 2).
  zGestureRate* rate = objects.Activate<zGestureRate>(objects.mgr->FindHandle(0x710));
  ASSERT_NE(rate, nullptr);
  // The arguments are the entry chained into and the entry chained from, both counted from 0,
  // while the record numbers them from 1. From index 1 the stored number 2 is found and gives
  // animation 9.
  EXPECT_EQ(rate->GetFastChainAnimID(0, 1), 9u);
  EXPECT_EQ(rate->GetFastChainAnimID(0, 0), 0u);
  // An index of -1, for no previous entry, finds no chain and gives 0, the same answer as an entry
  // without one.
  EXPECT_EQ(rate->GetFastChainAnimID(0, -1), 0u);
}

TEST_F(GestureRecordTest, CombosSubChainsAndOrientationWidgets) {
  const AssetFixture comboFixture = Fixture("GestureCombo");
  const u8* blob = Load(comboFixture, 0x600);
  auto* c = reinterpret_cast<const Vuva::zGestureComboAsset*>(blob);
  EXPECT_EQ(c->base.baseType, Util::RTTID_GestureCombo);
  const auto* entries = c->ComboType.Combo.data.Get();
  EXPECT_EQ(reinterpret_cast<const u8*>(entries), blob + comboFixture.at.at("Combo"));
  // The two texts come from different lists of different entries, so this covers the fixing of
  // each entry's own command lists and not just the first.
  EXPECT_STREQ(Text(entries[0].TooFastCommands, 1), "Nice one!");
  EXPECT_STREQ(Text(entries[1].GestureRecognitionCommands, 1), "Nice one!");
  EXPECT_STREQ(Text(c->FullSuccessCommands, 1), "Nice one!");
  EXPECT_EQ(entries[0].SuccessCommands.Count(), 0u);
  const AssetFixture chainFixture = Fixture("GestureSubChain");
  blob = Load(chainFixture, 0x650);
  auto* s = reinterpret_cast<const Vuva::zGestureSubChainAsset*>(blob);
  EXPECT_EQ(reinterpret_cast<const u8*>(s->Combo.data.Get()), blob + chainFixture.at.at("Combo"));
  EXPECT_STREQ(Text(s->Combo.data.Get()[1].AwaitingGestureCommands, 1), "Nice one!");
  // The objects: the combo finds its sub-chain by uid, and its step numbers.
  auto* chain = objects.Activate<zGestureSubChain>(objects.mgr->FindHandle(0x650));
  auto* combo = objects.Activate<zGestureCombo>(objects.mgr->FindHandle(0x600));
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(combo, nullptr);
  // Both objects exist before either Setup runs: the combo looks its sub-chain up by uid and could
  // not find one that has not been activated yet.
  combo->Setup();
  chain->Setup();
  EXPECT_EQ(combo->GetSubChain(1), chain);
  // Step 0 names no sub-chain, so the lookup gives null and callers have to test for it.
  EXPECT_EQ(combo->GetSubChain(0), nullptr);
  EXPECT_EQ(combo->GetDisplayComboSize(), 4u);
  EXPECT_EQ(combo->GetGestureIgnoreTime(1), 0.25f);
  EXPECT_EQ(chain->GetDisplayComboSize(), 1);
  EXPECT_EQ(combo->GetComboGestureTime(0, 0, false), 2.5f);

  World::EntityHandleBase* h = nullptr;
  // The third argument hands back the handle, which is what activation takes; the blob pointer is
  // not needed here.
  Load(Fixture("GestureOrientation"), 0x800, &h);
  auto* widget = objects.Activate<zGestureOrientation>(h);
  ASSERT_NE(widget, nullptr);
  widget->Reset();
  EXPECT_EQ(widget->GetTimeToHold(), 1.5f);
  // The band is given in degrees and kept as a share of 90, so 55 becomes about 0.611 and 75 about
  // 0.833, with the smaller always in goalMinPerc.
  EXPECT_NEAR(widget->goalMinPerc, 55.0f / 90.0f, 1e-6f) << "the band ordered";
  EXPECT_NEAR(widget->goalMaxPerc, 75.0f / 90.0f, 1e-6f);
  EXPECT_EQ(widget->GetAnimStartParam(), -45.0f);
  EXPECT_EQ(widget->GetGoalEndParam(), 10.0f);
  // After Reset the last orientation equals the start parameter, so the widget begins at the start
  // of its range.
  EXPECT_EQ(widget->lastOrientation, -45.0f);
}

TEST_F(GestureRecordTest, PiecesGroupsAndQuickGestures) {
  const AssetFixture piece = Fixture("GesturePiece");
  const u8* blob = Load(piece, 0x200);
  auto* p = reinterpret_cast<const Vuva::zGesturePieceAsset*>(blob);
  EXPECT_EQ(reinterpret_cast<const u8*>(p->ForWii.data.Get()), blob + piece.at.at("ForWii"));
  // The second entry is read because its values also show that the step from one entry to the next
  // is right.
  EXPECT_EQ(p->ForWii.data.Get()[1].quickGesture, 0x100u);
  EXPECT_EQ(p->ForWii.data.Get()[1].controllerSlot, 1);
  EXPECT_EQ(p->ForWii.data.Get()[1].condition, 3);
  // These lists share one layout, a count followed by the data word, so a single loop can check
  // them through their field offsets.
  for (const char* list : {"ForPS3", "ForNatal", "NotHeld", "Held", "DebugPad"}) {
    const u32 field = list == std::string("NotHeld")  ? offsetof(Vuva::zGesturePieceAsset, DebugOnlyPad.NotHeld)
                      : list == std::string("Held")   ? offsetof(Vuva::zGesturePieceAsset, DebugOnlyPad.Held)
                      : list == std::string("ForPS3") ? offsetof(Vuva::zGesturePieceAsset, ForPS3)
                      : list == std::string("ForNatal") ? offsetof(Vuva::zGesturePieceAsset, ForNatal)
                                                        : offsetof(Vuva::zGesturePieceAsset, DebugPad);
    // Reads the raw word after the count instead of going through the typed member. It is stored
    // big-endian and must equal the fixed address of the list's data.
    EXPECT_EQ(Platform::LoadBE<u32>(blob + field + 4), Platform::AddressToWord(blob + piece.at.at(list))) << list;
  }
  const AssetFixture group = Fixture("GesturePieceGroup");
  blob = Load(group, 0x300);
  auto* g = reinterpret_cast<const Vuva::GesturePieceGroup*>(blob);
  EXPECT_EQ(reinterpret_cast<const u8*>(g->GesturePieces.data.Get()), blob + group.at.at("GesturePieces"));
  // Lists searches the fixed array of uids, so a wrong pointer or count would show as a wrong
  // answer for one of these two.
  EXPECT_TRUE(g->Lists(0x202));
  EXPECT_FALSE(g->Lists(0x203));
  EXPECT_EQ(float(g->SwingSpeedMinMain), 2.5f);

  const AssetFixture qg = Fixture("QuickGesture");
  World::EntityHandleBase* h = nullptr;
  Load(qg, 0x100, &h);
  zQuickGesture* gesture = objects.Activate<zQuickGesture>(h);
  ASSERT_NE(gesture, nullptr);
  EXPECT_EQ(gesture->GetQuickGestureType(), Vuva::eGestureType_DOUBLESWING);
  // The gesture type selects the valid union member, so doubleSwing may be read only because the
  // type was checked just before.
  EXPECT_EQ(float(gesture->asset->u.doubleSwing.Swing2.Tolerance), 30.0f);
  // The object carries the uid its blob was inserted under, which is how other records refer to
  // it.
  EXPECT_EQ(gesture->id, 0x100u);
}

TEST_F(GestureRecordTest, ASpoiledBlobIsRefusedAndMakesNothing) {
  AssetFixture f = Fixture("GestureRate");
  // The count is the first word of the command list. Raising it to 1000 spoils a single field and
  // leaves the rest of the record valid.
  Platform::StoreBE<u32>(&f.bytes[offsetof(Vuva::zGestureRateAsset, FailureCommands)], 1000);  // count
  TestSupport::ReportCapture report;
  // Inserted directly, because Load expects the type index to be set and would fail on the refusal
  // wanted here.
  World::EntityHandleBase* h = objects.Insert(0x700, Util::g_rttidDataTable[f.tid].wmlType, f.bytes);
  EXPECT_EQ(h->typeID, 0u);
  // The blob must be byte for byte as it came: a refusal may not leave some offsets already turned
  // into addresses.
  EXPECT_EQ(std::memcmp(h->BlobData(), f.bytes.data(), f.bytes.size()), 0);
  // A refused handle has no type, so activation finds nothing to build and returns null.
  EXPECT_EQ(objects.ActivateHandle(h), nullptr);
  EXPECT_TRUE(report.Has("GestureRate refused")) << report.text();
}

TEST_F(GestureRecordTest, TheRowsCarryTheirRoutinesAndTheCommandRecordsAreCases) {
  for (unsigned tid : {Util::RTTID_QuickGesture, Util::RTTID_GesturePiece, Util::RTTID_GesturePieceGroup,
                       Util::RTTID_GestureRate, Util::RTTID_GestureCombo, Util::RTTID_GestureSubChain,
                       Util::RTTID_GestureOrientation}) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[tid];
    EXPECT_NE(d.fixCB, nullptr) << d.tidName;
    // The hash ties the table to the data: blobs are inserted by wmlType, so a row whose name and
    // hash disagree would not be found under its name.
    EXPECT_EQ(xStrHash(d.tidName), d.wmlType) << d.tidName;
  }
  // The group is missing from this list: it is expected to have a fixing routine, but nothing is
  // asked here about creating an object from it.
  for (unsigned tid : {Util::RTTID_QuickGesture, Util::RTTID_GesturePiece, Util::RTTID_GestureRate,
                       Util::RTTID_GestureCombo, Util::RTTID_GestureSubChain, Util::RTTID_GestureOrientation}) {
    EXPECT_NE(Util::g_rttidDataTable[tid].createCB, nullptr) << Util::g_rttidDataTable[tid].tidName;
  }
  for (const char* name : {"QuickGesture", "GesturePiece", "GesturePieceGroup", "GestureRate", "ExerciseCmd",
                           "ExerciseCmdList", "GestureCombo", "GestureSubChain", "GesturePattern",
                           "GestureOrientation"}) {
    // Cases are found by the hash of the record's name. The list also takes in nested records such
    // as ExerciseCmd, which are reached only through the records that hold them.
    EXPECT_NE(Schema::FindWmlCase(xStrHash(name)), nullptr) << name;
  }
  EXPECT_STREQ(Util::g_rttidDataTable[Util::RTTID_GesturePieceGroup].uiName, "Gesture Piece Group");
}

}  // namespace
