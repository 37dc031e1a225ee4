// Objectives written by the tools, loaded into a scene with a playing
// objective movie: the screen slot they take, their success counter, the
// announcements (immediate, delayed, on request, silenced), hints, the saved
// count, and the records read back after the fix-up.
#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zObjective.h"
#include "Game/World/zObjectiveScreen.h"
#include "tools/PackWriter.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace objective_test {

using Strings = std::vector<std::string>;

// Writes objective records with the schema writer, loads them into a world with a menu movie and
// checks what the objectives tell the screen. A recipe becomes a blob, the blob an activated and
// set-up objective, and events or updates then drive it. The calls reaching the movie come back as
// text from Replies(), which hands out what was recorded since it was last asked, so tests call it
// once to drop earlier calls before the step they check. The screen is shared between tests and is
// cleared around each of them. The last fixture uses a player world in place of the movie, for a
// real save and load.
struct ObjectiveRecipe {
  u8 list = 0;
  u8 countMax = 1;
  float delay = 5.0f;
  bool added = true, progress = true, completed = true;
  u32 hints = 0;
  u16 flags = 0;  // authored disabled
  std::vector<TestSupport::LinkRecipe> links = {};
};

// Builds the whole record in one go: the embedded icon with its base first, then the objective's
// own fields, and last the event links, which are written inside the icon part. The texts, symbol
// and distances are constants that the loading test compares against, so a change here has to be
// made there too.
std::vector<u8> ObjectiveBlob(u64 uid, const ObjectiveRecipe& r) {
  Tools::SchemaWriter w(Vuva::kObjectiveRecord);
  auto root = w.Root();
  auto icon = root.Embed("icon");
  TestSupport::WriteBase(icon.Embed("base"), uid, Util::g_rttidDataTable[Util::RTTID_Objective].wmlType, r.flags);
  icon.Set("Symbol", 3).Set("ShowDistanceText", 1);
  icon.Embed("DistAnim").Embed("anim").Set("MinDistance", 5).Set("MaxDistance", 25).Set("MinScale", 40);
  icon.Set("Offset", 1.5, 1);
  root.Set("ObjectiveType", r.list).Set("SuccessCountMax", r.countMax).Set("Delay", r.delay);
  root.Set("AnnounceAdded", r.added).Set("AnnounceProgress", r.progress).Set("AnnounceCompleted", r.completed);
  root.Set("DialogType", 2);
  root.PointText("ObjectiveText", "Reach the gate");
  root.PointText("HintText", "Look left");
  // With no hints the pointer is not written at all, which gives the record without hints that the
  // hint test needs.
  if (r.hints) root.Point("Hints", r.hints);
  TestSupport::WriteLinks(w, icon.Embed("EventLinksNew"), r.links);
  return w.Finish();
}

// Fixture with a recorded movie attached to the screen. The movie is assigned after Clear(), and
// tests that clear the screen again in a loop assign it again in the same order. The final
// Replies() drops whatever setting up the menu recorded, so a test starts from an empty list.
class ObjectiveTest : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zObjectiveScreen::Get()->Clear();
    movie = Menu();
    zObjectiveScreen::Get()->scaleformPlayer = movie;
    Replies();
  }
  void TearDown() override {
    zObjectiveScreen::Get()->Clear();
    Fixture::TearDown();
  }
  // Adds the record to the world under the Objective type's hash, activates it and runs Setup() by
  // hand. A wrong type is noted as a failure but null is still returned, so callers assert on the
  // result before using it.
  zObjective* Objective(u64 uid, const ObjectiveRecipe& r = {}) {
    auto* h = movies->Activate(world.AddHashed(uid, Util::g_rttidDataTable[Util::RTTID_Objective].wmlType,
                                               ObjectiveBlob(uid, r)));
    auto* o = dynamic_cast<zObjective*>(h->GetEntity());
    EXPECT_NE(o, nullptr);
    if (o) o->Setup();
    return o;
  }
  zScaleform* movie = nullptr;

  // Packs the flags one byte apart from offset 0 into a four-byte parameter block, so at most four
  // fit. Their meaning depends on the event: Silence is sent two of them, Announce four.
  static void Send(zObjective* o, u32 event, std::initializer_list<bool> flags = {}) {
    Vuva::EventAny p(4);
    u32 at = 0;
    for (bool f : flags) p.SetBool(at++, f);
    zEntEvent(o, event, &p);
  }
};

TEST_F(ObjectiveTest, TheRecordsWrittenWithTheToolsLoadFixedUp) {
  zObjective* o = Objective(0x7100, {.list = 1, .countMax = 3, .delay = -1.0f, .hints = 2});
  ASSERT_NE(o, nullptr);
  const Vuva::Objective& a = *o->objectiveAsset;
  EXPECT_EQ(static_cast<u64>(a.icon.base.id), 0x7100u);
  EXPECT_EQ(a.icon.Symbol, 3);
  EXPECT_FLOAT_EQ(a.icon.DistAnim.anim.MaxDistance, 25.0f);
  EXPECT_EQ(a.icon.DistAnim.anim.MinScale, 40);
  EXPECT_FLOAT_EQ(o->iconOffset.y, 1.5f) << "set up from the record";
  EXPECT_EQ(a.ObjectiveType, 1);
  EXPECT_EQ(a.SuccessCountMax, 3);
  EXPECT_EQ(a.DialogType, 2);
  EXPECT_FLOAT_EQ(a.Delay, -1.0f);
  EXPECT_STREQ(a.ObjectiveText.Get(), "Reach the gate");
  EXPECT_STREQ(a.HintText.Get(), "Look left");
  EXPECT_EQ(static_cast<u32>(a.Hints.count), 2u);
  EXPECT_NE(a.Hints.data.Get(), nullptr);
  EXPECT_EQ(o->iconSlot.Data, zIconTracker::kNoSlot);
  EXPECT_EQ(o->screenSlot, zObjective::kNoSlot);
  // The recipe leaves the three announcement switches on, so set-up must have copied all three
  // from the record.
  EXPECT_TRUE(o->announceAddded && o->announceProgress && o->announceCompleted);
}

TEST_F(ObjectiveTest, EnablingListsItAndSuccessesCountUpToTheMaximum) {
  struct Row {
    u8 countMax;
    int successes;
    Strings replies;  // after enabling
    bool enabledAfter;
  };
  // With a maximum of 1 the first success completes the objective and disables it, so the second
  // adds no call. With 2, one success is progress: state 1, count 1 of 2. With 0 there is no
  // maximum, so three successes neither complete it nor reach the movie.
  const Row rows[] = {
      {1, 2,
       {"Invoke SetObjectiveState 0 0 2 1 1", "Invoke AnnounceObjective 0 0 0 0 1 0"},
       false},
      {2, 1, {"Invoke SetObjectiveState 0 0 1 1 2", "Invoke AnnounceObjective 0 0 0 1 0 0"}, true},
      {0, 3, {}, true},
  };
  u64 uid = 0x8200;
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.countMax));
    zObjectiveScreen::Get()->Clear();
    zObjectiveScreen::Get()->scaleformPlayer = movie;
    // Objectives of earlier rows stay in the world, so each row needs a fresh uid.
    zObjective* o = Objective(uid++, {.countMax = r.countMax});
    ASSERT_NE(o, nullptr);
    zEntEvent(o, eEvent_Enable);
    EXPECT_EQ(o->screenSlot, 0);
    EXPECT_EQ(Replies(), (Strings{"Invoke CreateObjective 0 0 7 " + std::to_string(r.countMax) +
                                      " \"Reach the gate\" \"Look left\"",
                                  "Invoke SetObjectiveState 0 0 1 0 " + std::to_string(r.countMax)}));
    // Capturing starts after the enable, so the text compared below holds just what the successes
    // report.
    TestSupport::ReportCapture reports;
    for (int i = 0; i < r.successes; ++i) zEntEvent(o, zObjective::kEventSuccess);
    EXPECT_EQ(Replies(), r.replies) << "max " << int(r.countMax);
    char completed[64];
    std::snprintf(completed, sizeof completed, "Objective %016llx: completed\n", static_cast<unsigned long long>(o->id));
    EXPECT_EQ(reports.text(), r.enabledAfter ? std::string() : std::string(completed)) << "said once, at completion";
    EXPECT_EQ(xBaseIsEnabled(o), r.enabledAfter) << "max " << int(r.countMax);
    EXPECT_EQ(o->screenSlot, 0) << "a completed objective keeps its screen slot";
  }
}

TEST_F(ObjectiveTest, ASecondTakesTheNextSlotAndAThirdTheSlotADisabledFirstFreed) {
  zObjective* a = Objective(0x7300);
  zObjective* b = Objective(0x7301);
  zObjective* c = Objective(0x7302);
  ASSERT_TRUE(a && b && c);
  zEntEvent(a, eEvent_Enable);
  zEntEvent(b, eEvent_Enable);
  EXPECT_EQ(a->screenSlot, 0);
  EXPECT_EQ(b->screenSlot, 1);
  Replies();
  // Disabling sends state 0 with count 0 of 1 and gives slot 0 back. That is why c, enabled next,
  // lands in slot 0 while b keeps slot 1.
  zEntEvent(a, eEvent_Disable);
  EXPECT_EQ(a->screenSlot, zObjective::kNoSlot);
  EXPECT_FALSE(xBaseIsEnabled(a));
  EXPECT_EQ(Replies(), (Strings{"Invoke SetObjectiveState 0 0 0 0 1"}));
  zEntEvent(c, eEvent_Enable);
  EXPECT_EQ(c->screenSlot, 0);
  zEntEvent(b, eEvent_Enable);
  EXPECT_EQ(b->screenSlot, 1) << "enabled again: the slot is kept";
}

TEST_F(ObjectiveTest, TheAddedAnnouncementComesAfterItsDelayOrOnRequestOnce) {
  zObjective* now = Objective(0x7400, {.delay = 0.0f});
  zObjective* later = Objective(0x7401, {.delay = 1.0f});
  zObjective* asked = Objective(0x7402, {.delay = -1.0f});
  ASSERT_TRUE(now && later && asked);
  // Sent while the objective is still disabled. It must not use up the announcement, which still
  // comes with the first update below.
  zEntEvent(now, zObjective::kEventShowAdded);
  for (zObjective* o : {now, later, asked}) zEntEvent(o, eEvent_Enable);
  Replies();

  // After half a second the objective with Delay 0 has announced itself and the one with Delay 1
  // is half way. The second half second brings the latter to 1.0 and it announces from slot 1. The
  // numbers after list and slot are the added, progress, completed and hint flags, in that order.
  for (zObjective* o : {now, later, asked}) o->UpdateAndRender(0.5f);
  EXPECT_EQ(Replies(), (Strings{"Invoke AnnounceObjective 0 0 1 0 0 1"})) << "Delay 0: the first update";
  for (zObjective* o : {now, later, asked}) o->UpdateAndRender(0.5f);
  EXPECT_EQ(Replies(), (Strings{"Invoke AnnounceObjective 0 1 1 0 0 1"})) << "Delay 1: after a second";
  // Ten seconds in steps of one, far beyond the other delays, show that a negative delay is not
  // just a very short one.
  for (int i = 0; i < 10; ++i) asked->UpdateAndRender(1.0f);
  EXPECT_EQ(Replies(), Strings{}) << "Delay -1 never by time";

  zEntEvent(now, zObjective::kEventShowAdded);
  EXPECT_EQ(Replies(), Strings{}) << "only an objective of Delay -1 answers the request";
  zEntEvent(asked, zObjective::kEventShowAdded);
  zEntEvent(asked, zObjective::kEventShowAdded);
  EXPECT_EQ(Replies(), (Strings{"Invoke AnnounceObjective 0 2 1 0 0 1"})) << "once";

  // Disabled: the request does nothing.
  zObjective* off = Objective(0x7403, {.delay = -1.0f});
  zEntEvent(off, zObjective::kEventShowAdded);
  EXPECT_EQ(Replies(), Strings{});
  EXPECT_FALSE(off->doneShowingObjective);
}

TEST_F(ObjectiveTest, SilencingAndAnnouncingByEvent) {
  // Authored enabled: it hears the silence before its Enable.
  zObjective* o = Objective(0x7500, {.delay = 0.0f, .flags = eBaseFlag_Enabled});
  ASSERT_NE(o, nullptr);
  // The first flag silences the added announcement, the second the completed one. Here the added
  // one is silenced: the call is still made with its first update, but with the added and hint
  // flags both 0.
  Send(o, zObjective::kEventSilence, {true, false});
  zEntEvent(o, eEvent_Enable);
  Replies();
  o->UpdateAndRender(0.1f);
  EXPECT_EQ(Replies(), (Strings{"Invoke AnnounceObjective 0 0 0 0 0 0"})) << "made, with added and hint off";

  // The four flags go to the movie as given. The hint flag arrives as 1 although the silenced
  // added announcement just before carried 0.
  Send(o, zObjective::kEventAnnounce, {false, true, false, true});
  EXPECT_EQ(Replies(), (Strings{"Invoke AnnounceObjective 0 0 0 1 0 1"}));

  // Silenced completion: completed without the completed announcement.
  Send(o, zObjective::kEventSilence, {false, true});
  zEntEvent(o, zObjective::kEventSuccess);
  EXPECT_EQ(Replies(), (Strings{"Invoke SetObjectiveState 0 0 2 1 1", "Invoke AnnounceObjective 0 0 0 0 0 0"}));

  // Reset puts the switches back from the record and clears the count.
  o->Reset();
  EXPECT_TRUE(o->announceAddded && o->announceCompleted);
  EXPECT_EQ(o->successCount, 0);
  EXPECT_FALSE(o->doneShowingObjective);
}

TEST_F(ObjectiveTest, HintsAdvanceUpToTheirCount) {
  zObjective* o = Objective(0x7600, {.hints = 2});
  ASSERT_NE(o, nullptr);
  zEntEvent(o, eEvent_Enable);
  // Five requests against two hints: the index stops at 2, equal to the count and so one past the
  // last hint's index.
  for (int i = 0; i < 5; ++i) zEntEvent(o, zObjective::kEventNextHint);
  EXPECT_EQ(o->curHintIndex, 2) << "extra hints are ignored";
  zObjective* none = Objective(0x7601);
  zEntEvent(none, eEvent_Enable);
  zEntEvent(none, zObjective::kEventNextHint);
  EXPECT_EQ(none->curHintIndex, 0);
}

// A count loaded from the save shows on the objective's screen entry; one
// at the maximum starts the objective completed (its entry completed, its
// icon gone, said once) and fires its completion's links once (here: they
// enable the next objective, which takes the next slot), without a further
// count; an objective not on the screen yet shows its loaded count as it is
// enabled.
TEST_F(ObjectiveTest, ALoadedCountShowsAndOneAtTheMaximumStartsItCompleted) {
  // The table pairs a client id with its size and ends with a zero pair. Writer and reader below
  // must both select this id, or they would not meet in the same data.
  static const st_SERIAL_PERCID_SIZE kTable[] = {{0x4F424A45, 16}, {0, 0}};
  static const std::string kNextCreated = "Invoke CreateObjective 0 1 7 1 \"Reach the gate\" \"Look left\"";
  static const std::string kNextShown = "Invoke SetObjectiveState 0 1 1 0 1";
  struct Row {
    const char* name;
    u8 countMax;
    char loaded;
    bool enabledFirst;
    Strings replies;  // after the load (and the enable, when it comes after)
    std::string said;
  } rows[] = {
      {"at the maximum, shown",
       5,
       5,
       true,
       {"Invoke SetObjectiveState 0 0 2 5 5", kNextCreated, kNextShown},
       "completed (5 of 5, as the save holds)\n"},
      {"below it, shown", 5, 3, true, {"Invoke SetObjectiveState 0 0 1 3 5"}, ""},
      {"no maximum", 0, 2, true, {"Invoke SetObjectiveState 0 0 1 2 0"}, ""},
      {"at the maximum, enabled after",
       2,
       2,
       false,
       {"Invoke CreateObjective 0 0 7 2 \"Reach the gate\" \"Look left\"", "Invoke SetObjectiveState 0 0 2 2 2",
        kNextCreated, kNextShown},
       "completed (2 of 2, as enabled)\n"},
  };
  // The save's serialiser keeps its tables on the game's watermark stack.
  struct WatermarkStack {
    // Remembers whether the stack was missing when the test began, so the destructor tears down
    // just what this object set up. Being a destructor, it also runs when an ASSERT leaves the
    // test early.
    bool own = memWatermark == nullptr;
    WatermarkStack() {
      if (own) xMemInit();
    }
    ~WatermarkStack() {
      if (own) xMemExit();
    }
  } stack;
  u64 uid = 0x8400;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    zObjectiveScreen::Get()->Clear();
    zObjectiveScreen::Get()->scaleformPlayer = movie;
    // The link's target lies 0x100 above the objective, 0x8500 for 0x8400. The uids grow by one
    // per row, so four rows cannot run into each other's targets.
    const u64 next = uid + 0x100;
    // The target is created but left disabled. It takes no slot until a completion link enables
    // it, so the objective under test gets slot 0 and the target slot 1.
    ASSERT_NE(Objective(next), nullptr);
    zObjective* o =
        Objective(uid++, {.countMax = r.countMax, .links = {{zObjective::kEventComplete, eEvent_Enable, next}}});
    ASSERT_NE(o, nullptr);
    if (r.enabledFirst) zEntEvent(o, eEvent_Enable);
    Replies();
    xSerialReset();
    ASSERT_EQ(xSerialStartup(1, kTable), 1);
    {
      xSerial w;
      w.setClient(0x4F424A45, 0);
      // The count is written alone, as a char, since that is all these rows need the load to find.
      // Writing it directly allows counts the objective never reached by successes.
      w.Write(r.loaded);
    }
    TestSupport::ReportCapture reports;
    xSerial in;
    in.setClient(0x4F424A45, 0);
    o->Load(&in);
    // The load has taken its count by now, so the serialiser can be reset before the late enable.
    // What follows must come from the objective's own state.
    xSerialReset();
    if (!r.enabledFirst) {
      EXPECT_EQ(Replies(), Strings{}) << "not on the screen yet";
      zEntEvent(o, eEvent_Enable);
    }
    EXPECT_EQ(o->successCount, r.loaded);
    EXPECT_EQ(Replies(), r.replies);
    const bool complete = !r.said.empty();
    char id[20];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(o->id));
    EXPECT_EQ(reports.Has(std::string("Objective ") + id + ": " + r.said), complete) << reports.text();
    // Rows that do not complete must report no objective line at all, not merely lack the
    // completion text.
    EXPECT_EQ(reports.Has("Objective"), complete) << reports.text();
    EXPECT_EQ(xBaseIsEnabled(o), !complete) << "a completed objective's icon goes";
    EXPECT_EQ(o->screenSlot, 0);
    // A success after a completed load counts nothing more, and an enable
    // again fires its links no more.
    zEntEvent(o, zObjective::kEventSuccess);
    zEntEvent(o, eEvent_Enable);
    // The completed objective is disabled, so the success leaves its count alone. The enable shows
    // its entry again in state 2 with the same count, and since the list holds just that call, the
    // next objective is not enabled a second time.
    if (complete) {
      EXPECT_EQ(o->successCount, r.loaded);
      EXPECT_EQ(Replies(), Strings{"Invoke SetObjectiveState 0 0 2 " + std::to_string(r.loaded) + " " +
                                   std::to_string(r.countMax)});
    }
  }
}

// The save data needs the game's heaps: a player world.
class ObjectiveSaveTest : public PlayerTest::PlayerFixture {};

// Counts to 3 by real successes, below the maximum of 5 so that it is not completed, and carries
// the count through Save and Load on one serialiser session. The session stays open until the load
// has read, as a reset in between would drop what was saved.
TEST_F(ObjectiveSaveTest, TheSuccessCountSurvivesASaveAndLoad) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_Objective].wmlType;
  auto* o = Activate<zObjective>(Insert(0x7700, hash, ObjectiveBlob(0x7700, {.countMax = 5})));
  ASSERT_NE(o, nullptr);
  o->Setup();
  zEntEvent(o, eEvent_Enable);
  for (int i = 0; i < 3; ++i) zEntEvent(o, zObjective::kEventSuccess);
  ASSERT_EQ(o->successCount, 3);
  static const st_SERIAL_PERCID_SIZE kTable[] = {{0x4F424A45, 16}, {0, 0}};
  xSerialReset();
  ASSERT_EQ(xSerialStartup(1, kTable), 1);
  xSerial s;
  s.setClient(0x4F424A45, 0);
  o->Save(&s);
  // Clears the count to 0 first, so the 3 read afterwards can come only from the saved data.
  o->Reset();
  ASSERT_EQ(o->successCount, 0);
  xSerial r;
  r.setClient(0x4F424A45, 0);
  o->Load(&r);
  EXPECT_EQ(o->successCount, 3);
  xSerialReset();
}

}  // namespace objective_test
