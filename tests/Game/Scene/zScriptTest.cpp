// Scripts: entries sent in the frame whose window holds their time, runs,
// pauses and stops sent by the script to itself, the timer set, loops, the
// scale factor, the triggering player's stand-in uid, entries passed over
// and the links the script's own "Expired" fires.
#include "Game/Scene/zScript.h"

#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;
using TestSupport::RecordBytes;
namespace ev = zScriptEvents;

const u32 kScriptHash = 0x2F0B4FF7;  // xStrHash("Script")
// Tests that build several scripts count up from kScript, so the uids just above it must stay
// free; the probes sit well away at 0x900.
const u64 kScript = 0x500, kProbeA = 0x900, kProbeB = 0x901;
const u32 kPing = 0x1001, kPong = 0x1002, kSawExpired = 0x1003;

// The time is a delay after the entry before it, not a time since the start: delays of 1, 1 and 4
// fall due at 1, 2 and 6. The script adds them up into absoluteEventTimes.
struct ScriptEntry {
  float time;
  u64 target;
  u32 event;
  std::vector<u8> params = {};
  bool enabled = true;
};

// Tests fill this by position, as in {entries, false, 1.0f, {}, 5}, so reordering the fields would
// change what those lists mean or stop them compiling.
struct ScriptRecipe {
  std::vector<ScriptEntry> entries;
  bool loop = false;
  float scale = 1.0f;
  std::vector<LinkRecipe> links = {};
  int statedCount = -1;  // eventCount when it is to disagree with the list
};

// Each test writes a script record, activates it in a small object world, drives it by events and
// hand-fed frames, and then reads the probes' log to see what was sent, to whom and how often.
class ScriptTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    gThisPlayer = 0;
    Probe(kProbeA);
    Probe(kProbeB);
  }
  void TearDown() override {
    gThisPlayer = 0;
    ObjectWorld::TearDown();
  }

  // Builds the record through the schema writer and then inserts and activates it, so the tests go
  // through the script's own loading and not through fields set by hand. Each further script in a
  // test needs its own uid.
  zScript* Script(const ScriptRecipe& r, u64 uid = kScript) {
    Tools::SchemaWriter w(Vuva::kScriptRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kScriptHash, eBaseFlag_Enabled);
    root.Set("Loop", r.loop ? 1 : 0).Set("ScaleFactor", r.scale);
    auto nodes = root.Point("ScriptList", static_cast<u32>(r.entries.size()));
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
      const ScriptEntry& e = r.entries[i];
      nodes[i].Set("time", e.time).SetU64("dstAssetID", e.target).Set("Enabled", e.enabled ? 1 : 0);
      nodes[i].SlotAt("destEvent", e.event, w.Append(e.params, 4));
    }
    // Only the stated count can be made to differ: ScriptList above keeps the true number of
    // entries. A negative statedCount means the two agree.
    root.Set("eventCount", r.statedCount >= 0 ? r.statedCount : static_cast<double>(r.entries.size()));
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    return Activate<zScript>(Insert(uid, kScriptHash, w.Finish()));
  }

  // How many deliveries of an event the probes logged.
  static int Sent(u32 event, u64 to = kProbeA) {
    // Goes through the whole log since the test began, so tests compare running totals and not
    // what the last frame sent.
    int n = 0;
    for (const TestSupport::Delivery& d : ProbeObject::log) n += d.event == event && d.to == to ? 1 : 0;
    return n;
  }
  static void Frame(zScript* s, float dt) { zScriptUpdate(s, nullptr, dt); }
};

TEST_F(ScriptTest, EntriesGoOutInTheFrameWhoseWindowHoldsTheirTime) {
  zScript* s = Script({{{0.0f, kProbeA, kPing}, {0.0f, kProbeA, kPing}, {1.0f, kProbeA, kPong}}});
  EXPECT_EQ(s->state, eScriptState_Stopped);
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(kPing), 2) << "both entries at 0 go out with the run";
  EXPECT_EQ(s->state, eScriptState_Running);
  // Windows [time, time + dt): the entry at 1 goes out in the one frame whose
  // window holds 1.0 (the clock is a float: 1e-9 + 0.25 is 0.25).
  int sentIn = 0;
  for (int frame = 1; frame <= 8; ++frame) {
    // The clock is read before the update because the update moves it. Frame 5 starts at 1.0, so
    // its window [1, 1.25) is the one that holds the entry.
    const float before = s->time;
    Frame(s, 0.25f);
    const bool holds = before <= 1.0f && 1.0f < before + 0.25f;
    EXPECT_EQ(Sent(kPong), sentIn + (holds ? 1 : 0)) << "frame " << frame;
    sentIn = Sent(kPong);
  }
  EXPECT_EQ(Sent(kPong), 1);
  EXPECT_EQ(Sent(kPing), 2) << "nothing twice";
}

TEST_F(ScriptTest, ARunOfAStartedScriptGoesOnFromWhereItWas) {
  zScript* s = Script({{{0.0f, kProbeA, kPing}, {0.5f, kProbeA, kPong}}});
  zEntEvent(s, ev::Run);
  zEntEvent(s, ev::Pause);
  // Run also lifts the pause; no Unpause is sent here.
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(kPing), 1) << "the time was not 0: nothing resent";
  EXPECT_EQ(s->state, eScriptState_Running);
}

TEST_F(ScriptTest, APauseSentToItselfEndsTheFrameAndUnpauseResumesAtTheNextEntry) {
  // Delays of 0.5, 0 and 0 make all three entries due at 0.5. The middle one is aimed at the
  // script's own uid, so the pause arrives while the script is still sending.
  zScript* s = Script({{{0.5f, kProbeA, kPing}, {0.0f, kScript, ev::Pause}, {0.0f, kProbeA, kPong}}});
  zEntEvent(s, ev::Run);
  Frame(s, 1.0f);
  EXPECT_EQ(Sent(kPing), 1);
  EXPECT_EQ(Sent(kPong), 0) << "due in the same window, but after the pause";
  EXPECT_EQ(s->state, eScriptState_Paused);
  Frame(s, 1.0f);
  EXPECT_EQ(Sent(kPong), 0) << "a paused script does not move";
  // The pause entry itself has been passed. If the script resumed on it, it would pause again and
  // kPong would never go out.
  zEntEvent(s, ev::Unpause);
  Frame(s, 1.0f);
  EXPECT_EQ(Sent(kPong), 1);
  EXPECT_EQ(Sent(kPing), 1);
}

TEST_F(ScriptTest, AStopSentToItselfEndsTheRun) {
  zScript* s = Script({{{0.5f, kScript, ev::Stop}, {0.0f, kProbeA, kPong}}});
  zEntEvent(s, ev::Run);
  Frame(s, 1.0f);
  EXPECT_EQ(s->state, eScriptState_Stopped);
  // The stop arrives in the middle of an update. That update must not move the index or the clock
  // afterwards, or they would not be 0 here.
  EXPECT_EQ(s->currentIndex, 0);
  EXPECT_EQ(s->time, 0.0f);
  Frame(s, 1.0f);
  EXPECT_EQ(Sent(kPong), 0);
}

TEST_F(ScriptTest, AStopSentByAnotherObjectEndsTheRunAtTheNextEntry) {
  // The probe answers the first entry by stopping the script.
  zScript* s = Script({{{0.5f, kProbeA, kPing}, {0.0f, kProbeA, kPong}}});
  // Runs inside the script's own update, while the first entry is being delivered. The script
  // therefore has to look at its state again after each send, before it takes the next entry.
  ProbeObject::onEvent = [s](xBase*, xBase*, u32 event, Vuva::EventAny*) {
    if (event == kPing) zEntEvent(s, ev::Stop);
  };
  zEntEvent(s, ev::Run);
  Frame(s, 1.0f);
  EXPECT_EQ(Sent(kPing), 1);
  EXPECT_EQ(Sent(kPong), 0);
  EXPECT_EQ(s->state, eScriptState_Stopped);
}

TEST_F(ScriptTest, TimerSetSkipsEveryEntryBeforeTheNewTime) {
  // The entries fall due at 1, 2 and 1 + 1 + 4 = 6.
  zScript* s = Script({{{1.0f, kProbeA, kPing}, {1.0f, kProbeA, kPing}, {4.0f, kProbeA, kPong}}});
  zEntEvent(s, ev::Run);
  Vuva::EventAny at(4);
  at.SetF32(0, 5.0f);
  zEntEvent(s, ev::TimerSet, &at);
  EXPECT_EQ(s->time, 5.0f);
  Frame(s, 0.5f);
  EXPECT_EQ(Sent(kPing), 0) << "entries at 1 and 2 are skipped";
  // Index 2 is the third entry, the first whose time is not before 5.
  EXPECT_EQ(s->currentIndex, 2);
  // The clock stands at 5.5 here: this frame covers [5.5, 6), which leaves out 6 because the end
  // is open, and the next one covers it.
  Frame(s, 0.5f);
  Frame(s, 0.5f);
  EXPECT_EQ(Sent(kPong), 1) << "the entry at 6 goes out in the window [6, 6.5)";
  // Without parameters, nothing changes.
  const float before = s->time;
  // No parameter block comes with this event, so there is no time to read and the clock must stay
  // put.
  zEntEvent(s, ev::TimerSet);
  EXPECT_EQ(s->time, before);
}

TEST_F(ScriptTest, ALoopingScriptSendsItsFirstEntryAgainInTheFrameAfterExpired) {
  // The link turns the script's Expired into a kSawExpired sent to the second probe, which makes
  // the end of the list visible in the log.
  zScript* s = Script({{{0.0f, kProbeA, kPing}, {0.5f, kProbeA, kPong}},
                       true,
                       1.0f,
                       {LinkRecipe(ev::Expired, kSawExpired, kProbeB)}});
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(kPing), 1);
  Frame(s, 0.25f);  // [0, 0.25)
  Frame(s, 0.25f);  // [0.25, 0.5)
  EXPECT_EQ(Sent(kSawExpired, kProbeB), 0);
  Frame(s, 0.25f);  // [0.5, 0.75): the last entry, then the end of the list
  EXPECT_EQ(Sent(kPong), 1);
  EXPECT_EQ(Sent(kSawExpired, kProbeB), 1) << "Expired fires the script's links";
  // Starting over only puts the clock back to 0. The entry at 0 waits for the next frame, so one
  // frame never sends the end of one pass and the start of the next.
  EXPECT_EQ(Sent(kPing), 1);
  EXPECT_EQ(s->state, eScriptState_Running);
  EXPECT_EQ(s->time, 0.0f) << "started over";
  Frame(s, 0.25f);
  EXPECT_EQ(Sent(kPing), 2);
}

TEST_F(ScriptTest, ANonLoopingScriptStopsAtTheEndOfItsList) {
  zScript* s = Script({{{0.0f, kProbeA, kPing}}});
  zEntEvent(s, ev::Run);
  // The run has already sent the only entry, so this frame finds nothing more to send and stops
  // the script. The second frame shows that a stopped script stays silent.
  Frame(s, 0.1f);
  EXPECT_EQ(s->state, eScriptState_Stopped);
  Frame(s, 0.1f);
  EXPECT_EQ(Sent(kPing), 1);
}

TEST_F(ScriptTest, TotalTimeFollowsTheScaleFactorAndAFactorOfZeroOrLessCountsAsOne) {
  // The total is the sum of the delays over the scale: (1 + 2 + 3) / 2 = 3. For 0 and -2 the
  // divisor is 1, which gives 6 and avoids a division by zero or a negative length.
  struct Case {
    float scale;
    float total;
  } cases[] = {{2.0f, 3.0f}, {1.0f, 6.0f}, {0.0f, 6.0f}, {-2.0f, 6.0f}};
  u64 uid = kScript;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    zScript* s = Script({{{1.0f, kProbeA, kPing}, {2.0f, kProbeA, kPing}, {3.0f, kProbeA, kPing}}, false, c.scale},
                        uid++);
    EXPECT_EQ(zScriptGetTotalTime(s), c.total);
  }
  zScript* empty = Script(ScriptRecipe{}, uid++);
  EXPECT_EQ(zScriptGetTotalTime(empty), 0.0f);
  zScript* s = Script({{{3.0f, kProbeA, kPing}}}, uid++);
  Vuva::EventAny factor(4);
  factor.SetF32(0, 4.0f);
  zEntEvent(s, ev::SetScaleFactor, &factor);
  // The event changes the scale of a script already loaded: 3 / 4 = 0.75. The -1 sent next counts
  // as 1, just as it does in a record, and gives 3 again.
  EXPECT_EQ(zScriptGetTotalTime(s), 0.75f);
  factor.SetF32(0, -1.0f);
  zEntEvent(s, ev::SetScaleFactor, &factor);
  EXPECT_EQ(zScriptGetTotalTime(s), 3.0f);
}

TEST_F(ScriptTest, AScaleAboveOneMovesTheClockSlowerThanTheWindow) {
  // At scale 2 a frame of 1 s looks one second ahead but moves the clock by
  // half a second.
  zScript* s = Script({{{1.5f, kProbeA, kPing}, {0.5f, kProbeA, kPong}}, false, 2.0f});
  zEntEvent(s, ev::Run);
  Frame(s, 1.0f);  // [0, 1)
  EXPECT_EQ(Sent(kPing), 0);
  // The window ends at 1.5 without including it, so the first entry waits one more frame.
  Frame(s, 1.0f);  // [0.5, 1.5)
  EXPECT_EQ(Sent(kPing), 0);
  Frame(s, 1.0f);  // [1, 2)
  EXPECT_EQ(Sent(kPing), 1);
  EXPECT_EQ(Sent(kPong), 0);
  // With this scale the windows overlap, and 1.5 lies in this one as well as in the last. It isn't
  // sent twice because the script has already moved past that entry.
  Frame(s, 1.0f);  // [1.5, 2.5)
  EXPECT_EQ(Sent(kPong), 1);
  EXPECT_EQ(Sent(kPing), 1);
}

TEST_F(ScriptTest, EntriesAimedAtTheTriggeringPlayerFindItThroughItsUid) {
  zScript* s = Script({{{0.0f, kScriptThisPlayerUID, kPing}}});
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(kPing), 0) << "no player is triggering";
  // Puts the clock back to 0; without it the second Run would go on from where the first left off
  // and not send the entry at 0 again.
  zEntEvent(s, ev::Stop);
  gThisPlayer = kProbeB;
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(kPing, kProbeB), 1);
}

TEST_F(ScriptTest, DisabledNoOpAndUnknownEntriesArePassedOverAndParametersTravel) {
  const std::vector<u8> record = RecordBytes().S16(7).U32(0xDEADBEEF);
  // All four entries are due at 0. The first is disabled, the second is a no-op and the third
  // names a uid no object has; none of them may hold up the fourth.
  zScript* s = Script({{{0.0f, kProbeA, kPing, {}, false},
                        {0.0f, kProbeA, ev::ScriptNoOp},
                        {0.0f, 0x12345, kPing},
                        {0.0f, kProbeA, kPong, record}}});
  zEntEvent(s, ev::Run);
  // An assertion and not an expectation, because the next line reads the first delivery and would
  // run off an empty log.
  ASSERT_EQ(ProbeObject::log.size(), 1u);
  const TestSupport::Delivery& d = ProbeObject::log[0];
  EXPECT_EQ(d.event, kPong);
  EXPECT_EQ(d.from, kScript);
  ASSERT_TRUE(d.hadParam);
  // The delivered block may be longer than the record, so only its front is compared.
  ASSERT_GE(d.param.size(), record.size());
  EXPECT_EQ(std::vector<u8>(d.param.begin(), d.param.begin() + static_cast<long>(record.size())), record);
}

TEST_F(ScriptTest, ResetsPutTheScriptBackAndAStatedCountBeyondTheListIsCut) {
  zScript* s = Script({{{0.0f, kProbeA, kPing}, {2.0f, kProbeA, kPong}}, false, 3.0f});
  zEntEvent(s, ev::Run);
  Frame(s, 1.0f);
  Vuva::EventAny factor(4);
  factor.SetF32(0, 5.0f);
  zEntEvent(s, ev::SetScaleFactor, &factor);
  for (u32 reset : {ev::ScriptReset, ev::Reset}) {
    SCOPED_TRACE(reset);
    // Starts the script again on each pass, so that the second reset also has a running script to
    // stop.
    zEntEvent(s, ev::Run);
    zEntEvent(s, reset);
    EXPECT_EQ(s->state, eScriptState_Stopped);
    EXPECT_EQ(s->time, 0.0f);
    EXPECT_EQ(s->currentIndex, 0);
    // The factor comes back from the record's 3, not from the 5 set by the event and not from a
    // default of 1.
    EXPECT_EQ(s->scaleFactor, 3.0f);
  }
  // States five entries where the list holds one. Reading by the stated count would run past the
  // list, so the count is cut to 1.
  zScript* cut = Script({{{1.0f, kProbeA, kPing}}, false, 1.0f, {}, 5}, kScript + 1);
  EXPECT_EQ(cut->eventCount, 1);
  EXPECT_EQ(zScriptGetTotalTime(cut), 1.0f);
}

}  // namespace

namespace {

TEST_F(ScriptTest, AForcedSceneResetWaitsOnItsEntry) {
  zScript* s = Script({{{0.0f, kProbeA, ev::ForceSceneReset}, {0.0f, kProbeA, kPing}}});
  zEntEvent(s, ev::Run);
  EXPECT_EQ(Sent(ev::ForceSceneReset), 1);
  EXPECT_EQ(Sent(kPing), 0) << "the rest waits for the scene's reset";
  // The index stays on the entry although its event has gone out, so anything that relies on the
  // index having passed each sent entry does not hold for this event.
  EXPECT_EQ(s->currentIndex, 0) << "the entry is not passed";
}

TEST_F(ScriptTest, ALiveReloadReadsTheRecordAgainAndKeepsALoopRunning) {
  zScript* looping = Script({{{1.0f, kProbeA, kPing}, {2.0f, kProbeA, kPing}}, true});
  zScript* plain = Script({{{1.0f, kProbeA, kPing}}}, kScript + 1);
  for (zScript* s : {looping, plain}) {
    zEntEvent(s, ev::Run);
    // Takes both scripts past their entry at 1, so that the clock and the index have something to
    // be put back from.
    zScriptUpdate(s, nullptr, 1.5f);
    s->absoluteEventTimes[0] = 99.0f;  // what a reload recomputes
    // The reload has to bring back the enabled flag along with the times, since it reads the whole
    // record again.
    zEntEvent(s, eEvent_Disable);
    zEntEvent(s, ev::DebugReset);  // delivered to a disabled object too
    EXPECT_TRUE(xBaseIsEnabled(s));
    EXPECT_EQ(s->absoluteEventTimes[0], 1.0f);
    EXPECT_EQ(s->time, 0.0f);
    EXPECT_EQ(s->currentIndex, 0);
  }
  EXPECT_EQ(looping->state, eScriptState_Running) << "a running loop goes on";
  // The second time is again the sum of the delays, 1 + 2 = 3.
  EXPECT_EQ(looping->absoluteEventTimes[1], 3.0f);
  EXPECT_EQ(plain->state, eScriptState_Stopped);
}

}  // namespace

namespace {

// A record whose entry list lies outside its blob, or claims more entries
// than the blob holds, is refused when it is loaded.
TEST(ScriptRecord, ListsOutsideTheBlobAreRefused) {
  // A plain test without the ScriptTest fixture, so it fills the type table itself before
  // RTTID_Script is used.
  Util::RTTID_TableInit();
  Tools::SchemaWriter w(Vuva::kScriptRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kScript, kScriptHash, 1);
  auto nodes = root.Point("ScriptList", 1);
  nodes[0].Set("time", 1.0).SetU64("dstAssetID", kProbeA);
  nodes[0].SlotAt("destEvent", kPing, w.Append({}, 4));
  root.Set("eventCount", 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  const std::vector<u8> good = w.Finish();
  {
    // FixBlob works on the bytes in place, so each check gets its own copy and the good record
    // stays untouched for the next.
    std::vector<u8> blob = good;
    // The unchanged record has to pass first; otherwise the refusals below could come from
    // something else in it.
    EXPECT_EQ(Schema::FixBlob(Util::RTTID_Script, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Fixed);
  }
  struct Case {
    const char* what;
    // The positions are bytes into the finished blob, 16 for the list's count and 20 for its
    // offset. They hold only while the fields before ScriptList keep their layout, so a change to
    // the record means changing them too.
    u32 at, value;
  } cases[] = {{"the list's offset", 20, 0x00FFFF00}, {"the list's count", 16, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> blob = good;
    // The blob is stored big-endian, so the damaged value must be written that way to be read as
    // meant. The offset then points far outside the blob, and the count claims 1000 entries where
    // there is one.
    Platform::StoreBE<u32>(blob.data() + c.at, c.value);
    EXPECT_EQ(Schema::FixBlob(Util::RTTID_Script, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Refused);
  }
}

}  // namespace
