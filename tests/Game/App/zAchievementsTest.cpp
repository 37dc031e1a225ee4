/*
 * Checks the achievements manager and the removal of cheats, on the real game globals with
 * recorded services. A request goes from Award into the waiting queue, and Frame then runs the
 * module step, which empties the queues and tells the dispatcher stored for the batch. The
 * manager, the cheat flags and the auto-save slots are global, so the fixture resets the game
 * before and after each test. Probe objects stand in for the dispatchers, and their shared log
 * shows which of them heard an event.
 */
#include "Core/Wii/iSystem.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Math/Vector.h"
#include "Game/App/zAchievementsMgr.h"
#include "Game/App/zCheat.h"
#include "Platform/GFx/GFxValue.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zSceneVisual.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using GameTest::ServicesRecorder;

// Two dispatchers of the scene; the manager tells the first of a batch that
// its requests were processed.
constexpr u64 kDispatcherA = 1001;
constexpr u64 kDispatcherB = 1002;

class Achievements : public ::testing::Test {
 protected:
  void SetUp() override {
    GameTest::ResetGame();
    iSystemInit(0);
    rig.Start();
    dispatcherA = rig.Probe(kDispatcherA);
    dispatcherB = rig.Probe(kDispatcherB);
    // Removing the cheats also allows achievements again, and Award queues nothing without that.
    zCheatRemoveAll();
    zModule::Mgr_Startup();
    // Award also needs an auto-save slot for player 0; with 0 here every request of these tests
    // would be dropped.
    globals.autoSaveSlot[0] = 1;
  }
  // The modules shut down while the rig and its probes still exist, the reverse of the order in
  // SetUp.
  void TearDown() override {
    zModule::Mgr_Shutdown();
    rig.Stop();
    GameTest::ResetGame();
  }
  // One frame of the game modules.
  void Frame() { zModule::Mgr_Timestep(1.0f / 60, 0); }

  // This is a reference to the one global manager, not a copy, so the static Award calls and the
  // checks through m see the same queues.
  zAchievementsMgr& m = gAchievementsMgr;
  // The processing-done events each dispatcher received.
  static int DoneEvents(u64 dispatcher) {
    int n = 0;
    // All probes write to one log, so receiver and event are both compared; each match adds 1.
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
      n += d.to == dispatcher && d.event == zAchievementsMgr::kProcessingDoneEvent;
    return n;
  }
  // Counts every event to every probe, so a 0 rules out other events and other receivers too.
  static size_t Deliveries() { return TestSupport::ProbeObject::log.size(); }

  ServicesRecorder rec;
  TestSupport::ObjectRig rig;
  xBase* dispatcherA = nullptr;
  xBase* dispatcherB = nullptr;
};

TEST_F(Achievements, TheEventIsTheHashOfItsName) {
  EXPECT_EQ(xStrHash("AchievementsProcessingDone"), zAchievementsMgr::kProcessingDoneEvent);
}

TEST_F(Achievements, AFiftyFirstWaitingRequestIsDropped) {
  // Types run 1 to 50 and start again: i = 49 gives type 50, and i = 50 gives type 1. The null
  // dispatcher keeps events out of this test.
  for (int i = 0; i < 51; ++i) zAchievementsMgr::Award(static_cast<eAchievementType>(1 + i % 50), nullptr, 0);
  EXPECT_EQ(m.waitingQueue->size(), 50u);
  // The ring has 51 slots for 50 requests, and tail is one past the last one. Adding 50 modulo 51
  // steps back by one: a tail of 50 gives slot 49.
  EXPECT_TRUE(m.waitingQueue->full());
  // The last one kept is the fiftieth (type 50); the fifty-first (type 1) is gone.
  EXPECT_EQ(m.waitingQueue->slots[(m.waitingQueue->tail + 50) % 51].achievementType, eAchievementType_50);
  // One step is enough to empty even a full queue.
  Frame();
  EXPECT_TRUE(m.waitingQueue->empty());
  EXPECT_TRUE(m.processingQueue->empty());
}

// Requests that come after the modules' step of a frame (the dispatcher's
// commands run later in the frame) are told about in the next frame.
TEST_F(Achievements, OnlyTheFirstDispatcherOfABatchIsTold) {
  Frame();
  zAchievementsMgr::Award(eAchievementType_07, dispatcherA, 0);
  zAchievementsMgr::Award(eAchievementType_09, dispatcherB, 0);
  // The second request leaves the stored id alone, since A's batch is still open.
  EXPECT_EQ(m.currentAchievementsDispatcherID, kDispatcherA);
  // Award itself sends nothing; the event waits for the next module step.
  EXPECT_EQ(Deliveries(), 0u);
  Frame();
  EXPECT_EQ(Deliveries(), 1u);
  EXPECT_EQ(DoneEvents(kDispatcherA), 1);
  // Telling the dispatcher clears the id. This keeps the following frame from telling it twice and
  // lets the next batch store its own.
  EXPECT_EQ(m.currentAchievementsDispatcherID, 0u);
  Frame();
  EXPECT_EQ(DoneEvents(kDispatcherA), 1);
  EXPECT_EQ(DoneEvents(kDispatcherB), 0);
  // The next batch stores its own first dispatcher.
  zAchievementsMgr::Award(eAchievementType_50, dispatcherB, 0);
  Frame();
  EXPECT_EQ(DoneEvents(kDispatcherB), 1);
}

TEST_F(Achievements, NothingIsQueuedWhenNotAllowed) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers and can change
    // globals only.
    void (*prepare)();
    int playerIndex;
    int type;
  } cases[] = {
      {"achievements not allowed", [] { achievmentsAllowed = false; }, 0, 3},
      {"no auto-save slot", [] { globals.autoSaveSlot[0] = 0; }, 0, 3},
      {"player index 1", [] {}, 1, 3},
      {"type 0", [] {}, 0, 0},
      {"type 51", [] {}, 0, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This and the next line undo the preceding case's change, so that each case fails for its own
    // reason alone.
    zCheatRemoveAll();
    globals.autoSaveSlot[0] = 1;
    c.prepare();
    // A real dispatcher is passed, so a refused request that still stored its id would show up
    // below.
    zAchievementsMgr::Award(static_cast<eAchievementType>(c.type), dispatcherA, c.playerIndex);
    EXPECT_TRUE(m.waitingQueue->empty());
    EXPECT_EQ(m.currentAchievementsDispatcherID, 0u);
    Frame();
    Frame();
    EXPECT_EQ(Deliveries(), 0u);
  }
}

TEST_F(Achievements, AFailedSaveRequestsTheAwardsMarkedAgain) {
  // The index is the type minus 1, and 2 is the mark that makes AwardFailed request an award
  // again.
  m.awardStatus[0][4] = 2;   // type 5
  m.awardStatus[0][49] = 2;  // type 50
  // Type 8 has status 1 and must not be requested, which is why just two requests are expected.
  m.awardStatus[0][7] = 1;
  zAchievementsMgr::AwardFailed(0);
  ASSERT_EQ(m.waitingQueue->size(), 2u);
  EXPECT_EQ(m.waitingQueue->slots[m.waitingQueue->head].achievementType, eAchievementType_05);
  EXPECT_EQ(m.waitingQueue->slots[(m.waitingQueue->head + 1) % 51].achievementType, eAchievementType_50);
  // SceneFinish handles what is waiting.
  m.SceneFinish();
  EXPECT_TRUE(m.waitingQueue->empty());
  EXPECT_TRUE(m.processingQueue->empty());
}

TEST_F(Achievements, SaveThenLoadGivesBackThePlayersState) {
  xSerialStartup(6, g_xser_sizeinfo);
  // The values run from 1 (i = 0) to 246 (i = 49): all different, none zero, and within a byte.
  for (int i = 0; i < zAchievementsMgr::kTypeCount; ++i) m.awardStatus[0][i] = static_cast<u8>(i * 5 + 1);
  u16 value = 1000;
  // The sum is made before it is stored, so the counters get 1111, 1222 and so on up to 2221, each
  // one different.
  for (u16* c : {zAchievementsMgr::ACH11_ExercisePassCount, zAchievementsMgr::ACH17_GestureStreakCount,
                 zAchievementsMgr::ACH20_PerfectRegimenFlag, zAchievementsMgr::ACH24_CompletePremadeFlag,
                 zAchievementsMgr::ACH27_Program30Flag, zAchievementsMgr::ACH28_Program60Flag,
                 zAchievementsMgr::ACH41_CompleteChallengeCount, zAchievementsMgr::ACH43_CompleteHotSeatCount,
                 zAchievementsMgr::ACH45_WinSpeedBagCount, zAchievementsMgr::ACH46_WinTireFlipCount,
                 zAchievementsMgr::ACH47_WinUTMCount})
    c[0] = value += 111;
  zAchievementsMgr::MOV606_Cardio_total_time = 1234.5f;
  zAchievementsMgr::ACCOMP28_QuickPlayComplete_Flag = 1;
  // A negative value here and one above 65535 in the next line show that sign and full width
  // survive.
  zAchievementsMgr::ACCOMP30_UTM_Complete_Flag = -7;
  zAchievementsMgr::ACCOMP31_UTM_Fighter_Flag = 70000;

  const u32 achi = xUtil_MakeTag('A', 'C', 'H', 'I');
  xSerial s;
  s.setClient(achi, 0);
  zAchievementsMgr::Award_Save(&s, 0);
  EXPECT_EQ(s.warned, 0);
  // 50 bytes, 11 16-bit counters and 4 words.
  EXPECT_EQ(s.bittally, 50 * 8 + 11 * 16 + 4 * 32);

  // Every value changed, then loaded back.
  u8 savedStatus[zAchievementsMgr::kTypeCount];
  // A copy is needed because ModulePrepUse clears the array before the load.
  std::memcpy(savedStatus, m.awardStatus[0], sizeof savedStatus);
  const u16 savedLast = zAchievementsMgr::ACH47_WinUTMCount[0];
  m.ModulePrepUse();
  // Cleared by hand, so the -7 found later can only come from the load.
  zAchievementsMgr::ACCOMP30_UTM_Complete_Flag = 0;
  EXPECT_EQ(m.awardStatus[0][3], 0);
  EXPECT_EQ(zAchievementsMgr::ACH47_WinUTMCount[0], 0);

  s.setClient(achi, 0);
  zAchievementsMgr::Award_Load(&s, 0);
  EXPECT_EQ(0, std::memcmp(savedStatus, m.awardStatus[0], sizeof savedStatus));
  EXPECT_EQ(zAchievementsMgr::ACH11_ExercisePassCount[0], 1111);
  EXPECT_EQ(zAchievementsMgr::ACH47_WinUTMCount[0], savedLast);
  EXPECT_FLOAT_EQ(zAchievementsMgr::MOV606_Cardio_total_time, 1234.5f);
  EXPECT_EQ(zAchievementsMgr::ACCOMP28_QuickPlayComplete_Flag, 1);
  EXPECT_EQ(zAchievementsMgr::ACCOMP30_UTM_Complete_Flag, -7);
  EXPECT_EQ(zAchievementsMgr::ACCOMP31_UTM_Fighter_Flag, 70000);
  // The tally is 704 bits again, not 1408: the count started afresh, and loading read as many bits
  // as saving wrote.
  EXPECT_EQ(s.bittally, 50 * 8 + 11 * 16 + 4 * 32);

  // Only player 0 has achievements.
  TestSupport::ReportCapture reports;
  zAchievementsMgr::Award_Save(&s, 1);
  EXPECT_TRUE(reports.Has("player index 1 refused")) << reports.text();
}

TEST_F(Achievements, CheatsAreNoneAndRemovingThemRestoresNormalPlay) {
  gGameCheats = 3;
  gGameCheatsUnlocked = 5;
  globals.settings.TakeDamage = 0;
  achievmentsAllowed = false;
  zSceneSetBWSwitchParams(2.0f, false, Math::Vector3(0.3f, 0.5f, 0.2f));  // black and white on
  // A step as long as the two-second switch brings it to its end before the cheats are removed.
  zSceneBWSwitchUpdate(2.0f);
  zCheatRemoveAll();
  EXPECT_EQ(gGameCheats, 0);
  EXPECT_EQ(gGameCheatsUnlocked, 0);
  EXPECT_EQ(globals.settings.TakeDamage, 1u);
  EXPECT_TRUE(zCheatAchievementsAllowed());
  // Black and white goes back to colour over a second.
  EXPECT_TRUE(globals.bwSwitchParams.SwitchReversed);
  EXPECT_FLOAT_EQ(globals.bwSwitchParams.SwitchTime, 1.0f);
  zSceneBWSwitchUpdate(0.25f);
  // A quarter of the one-second way back is done, so the blend stands at 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(zSceneBlackAndWhite.BlendParams.w, 0.75f);
  // This step passes the end of the switch (1.25 s of 1 s), which turns the effect off.
  zSceneBWSwitchUpdate(1.0f);
  EXPECT_FALSE(zSceneBlackAndWhite.Enabled);
  zSceneResetBWSwitch();

  // Calls made so far are dropped, so the empty list at the end speaks for the movie's calls
  // alone.
  rec.calls.clear();
  // The movie's answers: no cheats, none enabled or unlocked.
  GFxValue count(true), enabled(true), unlocked(true), untouched(true);
  // The function's result says whether the name was known, while the answer goes into the value.
  // All values start as true, so a false must have been written.
  EXPECT_TRUE(zCheatExternalInterface(nullptr, 0, &count, "GetNumCheats"));
  EXPECT_TRUE(zCheatExternalInterface(nullptr, 1, &untouched, "ToggleCheat"));
  EXPECT_TRUE(zCheatExternalInterface(nullptr, 1, &enabled, "IsCheatEnabled"));
  EXPECT_TRUE(zCheatExternalInterface(nullptr, 1, &unlocked, "IsCheatUnlocked"));
  EXPECT_FALSE(zCheatExternalInterface(nullptr, 0, &untouched, "GetCheatName"));
  EXPECT_FALSE(zCheatExternalInterface(nullptr, 0, &untouched, nullptr));
  EXPECT_TRUE(zCheatExternalInterface(nullptr, 0, nullptr, "GetNumCheats")) << "no answer wanted";
  ASSERT_TRUE(count.IsNumber());
  EXPECT_EQ(count.GetNumber(), 0.0);
  for (const GFxValue* v : {&enabled, &unlocked}) {
    ASSERT_TRUE(v->IsBool());
    EXPECT_FALSE(v->GetBool());
  }
  ASSERT_TRUE(untouched.IsBool());
  EXPECT_TRUE(untouched.GetBool()) << "no answer for a toggle or an unknown call";
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(gGameCheats, 0);
}

}  // namespace
