// The exercise HUD made from its record over a real movie entity: its one
// movie slot, the counters sent once per change and only while exercising,
// the player-2 calls that a one-movie HUD drops, the event table, the linked
// timer, the balance-board marker from a board played from a movement script
// and the low-battery box; and the flow's hooks reaching it.
#include "Core/x/xCounter.h"
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xTimer.h"
#include "Core/x/xutil.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Game/App/zGlobals.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zHudJORV.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Game/App/zGameState.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/UI/zScaleform.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Game/JORV/HudTestSupport.h"

#include <string>
#include <vector>

namespace HudJORVTests {

using namespace HudTest;
using namespace zHudJORVEvents;

// An empty fixture that gives these tests a suite of their own and HudBoardTest a base to build
// on.
class HudJORVTest : public HudTest::StudioHud {};

// The studio's movies that the pause menu paused run again when the menu's
// tutorial request finds no exercise to show it over (the game goes back to
// playing) and when an overlay screen returns to the exercise.
TEST_F(HudJORVTest, TheMoviesPausedForTheMenuResumeWhenTheGameGoesBackToPlaying) {
  Studio();
  ASSERT_TRUE(movie->IsPlaying());
  Scaleform::ViewNode* view = Coord()->GetMovieByAsset(movie);
  ASSERT_NE(view, nullptr);
  ExerciseProgramManager& epm = *GetEPM();

  zScaleform::PauseMoviesForMenu(true);
  ASSERT_TRUE(view->paused);
  epm.DisplayPeripheral();  // no exercise running
  EXPECT_FALSE(view->paused);
  EXPECT_EQ(gGameState, Vuva::eState_Game_Playing);

  // Current and next state are set together so that no change of state is pending when the overlay
  // is asked for.
  epm.exerciseState = epm.nextExerciseState = eES_Exercising;
  epm.resistancePlayer = NamedProbe("Resistance_Weight_ref", 0x920);
  epm.DisplayResistanceWeightScreen();
  ASSERT_EQ(epm.GetState(), eES_ResistanceWeightPlay);
  zScaleform::PauseMoviesForMenu(true);
  // The limit of 10 frames makes an overlay that never returns fail at the check after the loop
  // instead of hanging the test.
  for (int i = 0; i < 10 && epm.GetState() != eES_Exercising; ++i) {
    EXPECT_TRUE(view->paused) << "while the overlay plays";
    epm.Update(1.0f / 60.0f);
  }
  EXPECT_EQ(epm.GetState(), eES_Exercising);
  EXPECT_FALSE(view->paused) << "resumed as the overlay returned";
}

TEST_F(HudJORVTest, SetupGivesOneSlotWhoseMoviePlaysWithTheHudSettingAndShutdownStopsItAndFreesTheSlot) {
  zHudJORV* hud = Studio();
  ASSERT_EQ(hud, zHudJORV::Get());
  ASSERT_EQ(hud->mNumPlayers, 1);
  EXPECT_EQ(hud->mPlayers[0], movie);
  EXPECT_TRUE(movie->IsPlaying());
  // The shutdown goes through the workout's hook, not the HUD itself. The HUD object remains
  // afterwards and its methods can still be called; they find no slot to send to.
  zWorkout().HudShutdown();
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(hud->mNumPlayers, 0);
  EXPECT_EQ(hud->mPlayers, nullptr);
  hud->PlayRepSuccessEffect();
  EXPECT_TRUE(NewCalls().empty()) << "no movie: nothing is called";
}

TEST_F(HudJORVTest, NoMovieStartsWithoutTheHudSettingNorInTheMenuScene) {
  // The setting must be off before Studio sets the HUD up, as that is when the movie would start.
  // The slot is filled all the same; only the playing depends on the setting.
  globals.enableHUD = false;
  zHudJORV* hud = Studio();
  EXPECT_EQ(hud->mPlayers[0], movie);
  EXPECT_FALSE(movie->IsPlaying());
  globals.enableHUD = true;
  // With the setting on again and the slot released, nothing but the scene's MNUS tag can keep the
  // second Setup from taking the movie.
  hud->Shutdown();
  movies->scene->sceneID = xUtil_MakeTag('M', 'N', 'U', 'S');
  Hud::Setup();
  EXPECT_EQ(hud->mNumPlayers, 0);
  EXPECT_FALSE(movie->IsPlaying());
}

TEST_F(HudJORVTest, CountersAndTheGoalAreSentOncePerChangeAndOnlyWhileExercising) {
  Studio();
  xCounter* reps = Counter(kReps, 3);
  xCounter* goal = Counter(kGoal, 12);
  // The last argument is the id of a counter to link. Linking sends that counter's count at once,
  // so the 0 passed as the count is not what arrives.
  SetCount(SetRepsCounter, 0, kReps);
  SetCount(SetRepsGoal, 0, kGoal);
  EXPECT_EQ(NewCalls(), (Strings{"SetRepsCounter 3", "SetRepsCounterGoal 12"})) << "the linked counters' counts";
  Frame60();
  EXPECT_TRUE(NewCalls().empty()) << "not exercising";
  Exercising();
  Frame60();
  // The first refresh repeats 3 and 12 because what was sent at link time does not count as last
  // sent; from here on only a change sends again.
  EXPECT_EQ(NewCalls(), (Strings{"SetRepsCounter 3", "SetRepsCounterGoal 12"})) << "first refresh";
  for (int i = 0; i < 5; ++i) Frame60();
  EXPECT_TRUE(NewCalls().empty()) << "unchanged counters send nothing";
  reps->SetCount(4, 0);
  Frame60();
  Frame60();
  goal->SetCount(10, 0);
  Frame60();
  EXPECT_EQ(NewCalls(), (Strings{"SetRepsCounter 4", "SetRepsCounterGoal 10"}));
  GetEPM()->exerciseState = eES_ExerciseDone_Transition;
  reps->SetCount(5, 0);
  Frame60();
  EXPECT_TRUE(NewCalls().empty());
}

TEST_F(HudJORVTest, CountsWithoutACounterAndCountersThatAreNotThere) {
  Studio();
  SetCount(SetRepsCounter, 7, 0);
  SetCount(SetRepsGoal, 9, 0);
  // An id that finds no counter counts as 0 and the given 7 is ignored. The id 0 above means no
  // counter at all, and there the number itself is sent.
  SetCount(SetRepsCounter, 7, 0x999);  // names nothing: counts 0
  SetCount(SetRepsGoal, 9, 0x999);
  zEntEvent(Hud::Get(), SetRepsCounter);  // without a parameter block: nothing
  EXPECT_EQ(NewCalls(), (Strings{"SetRepsCounter 7", "SetRepsCounterGoal 9", "SetRepsCounter 0", "SetRepsCounterGoal 0"}));
  EXPECT_EQ(zHudJORV::Get()->mRepsCurr, nullptr);
}

TEST_F(HudJORVTest, PlayerTwosCounterGoesToMovieOneWhichAOneMovieHudLacks) {
  zHudJORV* hud = Studio();
  Counter(kRepsP2, 5);
  SetCount(SetRepsCounterP2, 2, kRepsP2);
  SetCount(SetRepsCounterP2, 2, 0);
  EXPECT_NE(hud->mRepsCurr_P2, nullptr);
  // Values last sent that the refresh will change: player 2's counter and
  // score and player 1's score (whose copy for player 2 goes to movie 1).
  hud->mLastRepsCurr_P2 = 3.0f;
  hud->mLastScore = 5.0f;
  hud->mLastScore2 = 7.0f;
  Exercising();
  Frame60();
  EXPECT_EQ(NewCalls(), (Strings{"SetScore 0"})) << "only player 1's score reaches movie 0";
  // The values last sent are brought up to date even though the calls for movie 1 were dropped, so
  // the same change is not tried again on each frame.
  EXPECT_EQ(hud->mLastRepsCurr_P2, 0.0f);
  EXPECT_EQ(hud->mLastScore2, 0.0f);
}

TEST_F(HudJORVTest, TheEventTable) {
  Studio();
  // In the rows that end in a player number, 0 reaches the movie and 1 gives no call. A medal goes
  // out one higher than it came in, 0 as 1 and 2 as 3. At(4) puts the first integer of the
  // conditions at offset 4, behind the single flag byte.
  const struct {
    u32 event;
    // An empty list sends the event with no parameter block at all, not with an empty block; for
    // 0x2D560AE9, which needs its values, that must give no call.
    std::vector<u8> params;
    Strings calls;
  } kCases[] = {
      {0xADD6A0C0, {}, {"Show ActivityMeter"}},
      {0xF23C5907, {}, {"Hide ActivityMeter"}},
      {0x2D560AE9, TestSupport::RecordBytes().U32(40).S32(0), {"SetActivityMeterCurrent 40"}},
      {0x2D560AE9, TestSupport::RecordBytes().U32(40).S32(1), {}},
      {0x2D560AE9, {}, {}},
      {0x149B52B0, TestSupport::RecordBytes().U32(12).S32(0), {"SetSpeedometerCurrent 12"}},
      {0x655B2256, TestSupport::RecordBytes().S16(25), {"SetUTMCounterGoal 25"}},
      {0x42B1A2F4, {}, {"ShowStreakCounters"}},
      {0xDE72EAB6, TestSupport::RecordBytes().U8(1).At(4).S32(0).S32(3).S32(2).S32(1), {}},
      {0xDE72EAB6, TestSupport::RecordBytes().U8(1).At(4).S32(90).S32(60).S32(2).S32(1),
       {"SetConditions true 90 60 2 1", "Show Conditions"}},
      {0xFC72EB7B, {}, {"Hide Conditions"}},
      {ShowMedal, TestSupport::RecordBytes().S16(0), {"ShowMedal 1"}},
      {ShowMedal, TestSupport::RecordBytes().S16(2), {"ShowMedal 3"}},
      {JumpToExercise, TestSupport::RecordBytes().S16(4), {"JumpToExercise 4"}},
      {HideTextPrompt, TestSupport::RecordBytes().U32(2).S32(0), {"HideTextPrompt 2"}},
      {HideTextPrompt, TestSupport::RecordBytes().U32(2).S32(1), {}},
      {0x4150D6DD, {}, {"ClearProgressTimer"}},
      {ExerciseRetry, {}, {"ResetExercise"}},
      {PlayRepSuccess, {}, {"PlayRepSuccessEffect"}},
      {ShowHelpBox, {}, {"Show HelpBox"}},
      {HideWiiBalanceBoard, {}, {"Hide WiiBalanceBoard"}},
      {ShowWiiBalanceBoard, {}, {}},
  };
  for (const auto& c : kCases) {
    Vuva::EventAny p(c.params.data(), static_cast<u32>(c.params.size()));
    zEntEvent(Hud::Get(), c.event, c.params.empty() ? nullptr : &p);
    EXPECT_EQ(NewCalls(), c.calls) << std::hex << c.event;
  }
  // The block carries the text as an address in a word, so the characters must stay in place until
  // the event has been handled.
  static const char kText[] = "=EXR_TXT_KEEP_GOING";
  Vuva::EventAny text(8);
  text.SetU32(0, Platform::AddressToWord(kText));
  zEntEvent(Hud::Get(), ShowTextPrompt, &text);
  EXPECT_EQ(NewCalls(), (Strings{"ShowTextPrompt =EXR_TXT_KEEP_GOING"}));
}

TEST_F(HudJORVTest, TheBoardIsShownOnlyWhenItsCounterCountsOneAndTheMarkerIsEnabled) {
  zHudJORV* hud = Studio();
  xCounter* board = Counter(0x450, 1);
  Name("wiiBalanceBoard_counter_ref", 0x450);
  const struct {
    int count;
    bool enabled;
    bool shown;
  } kCases[] = {{1, false, false}, {0, true, false}, {2, true, false}, {1, true, true}};
  // The count of 2 shows that the counter must equal one, not merely be above zero. Each round
  // sets both count and flag, so no case depends on the one before.
  for (const auto& c : kCases) {
    board->SetCount(c.count, 0);
    hud->mEnableWiiBalanceBoard = c.enabled;
    zEntEvent(hud, ShowWiiBalanceBoard);
    EXPECT_EQ(NewCalls(), c.shown ? Strings{"Show WiiBalanceBoard"} : Strings{}) << c.count << " " << c.enabled;
  }
}

TEST_F(HudJORVTest, ALinkedTimerSendsItsValueOnceAtLinkTime) {
  Studio();
  xTimer* t = Timer(kTimer);
  // Sent as whole seconds and hundredths, the rest cut off and not rounded: 12.345 gives 12 and
  // 34.
  t->seconds = 12.345f;
  Vuva::EventAny p(8);
  p.SetU64(0, kTimer);
  zEntEvent(Hud::Get(), LinkTimer, &p);
  zEntEvent(Hud::Get(), LinkTimer, &p);
  EXPECT_EQ(NewCalls(), (Strings{"SetTimerValue 12 34"}));
  t->seconds = 3.0f;
  // Linking the same timer again sends only if its value differs from the last one sent: the
  // second link above sent nothing, while this one sends 3 and 0.
  zEntEvent(Hud::Get(), LinkTimer, &p);
  zEntEvent(Hud::Get(), 0x1BE2DCD2);  // unlinks and hides
  EXPECT_EQ(zHudJORV::Get()->mTimer, nullptr);
  EXPECT_EQ(NewCalls(), (Strings{"SetTimerValue 3 0", "Hide Timer"}));
}

TEST_F(HudJORVTest, TheFlowsHooksReachTheHud) {
  Studio();
  Counter(kReps, 6);
  zWorkout().HudAddExercise(60.0f, true, 0.0f);
  zWorkout().HudUpdateTimer(30.5f, 2.0f, 60.0f, 3);
  zWorkout().HudHideExerciseTimerText();
  zWorkout().HudPlayCountdownTimer();
  // The same hook carries ids and plain numbers: kReps names a counter, so its count 6 is sent,
  // while 15 in the next call is the goal itself.
  zWorkout().HudEventWith(SetRepsCounter, static_cast<s64>(kReps), 0);
  zWorkout().HudEventWith(SetRepsGoal, 15, 0);
  zWorkout().HudEventWith(JumpToExercise, 2, 0);
  zProgram().HudEvent(0x72B8074C);
  zProgram().HudCall("SetComboLength", 3.0);
  zProgram().HudRepSuccessEffect();
  EXPECT_EQ(NewCalls(), (Strings{"PushProgressTimerData 60 1 0", "UpdateExercises 30.5 2 60 3", "HideExerciseTimerText",
                                 "PlayCountdownTimer", "SetRepsCounter 6", "SetRepsCounterGoal 15", "JumpToExercise 2",
                                 "Show RepsCounter", "SetComboLength 3", "PlayRepSuccessEffect"}));
  zHudJORV::Get()->mEnableWiiBalanceBoard = true;
  zWorkout().HudDisableWiiBalanceBoard();
  EXPECT_FALSE(zHudJORV::Get()->mEnableWiiBalanceBoard);
}

// A board on port 3 with 70 kg on it, off to the right; its battery reads
// empty when asked.
class HudBoardTest : public HudJORVTest {
 protected:
  void Board(bool emptyBattery) {
    Tools::MotionGenerator g;
    std::string error;
    ASSERT_TRUE(Tools::RunMotionScript("connect 3 board\nrest 3 200\nweight 3 70 4\nshift 3 0.5 0.25 2\nrest 3 200\n", &g,
                                       &error))
        << error;
    std::string body;
    // Each entry is copied, so the battery changes only in the text handed to Load.
    for (Platform::Motion::Entry e : g.Finish().Recording().entries) {
      if (emptyBattery) e.sample.board.battery = 0;
      body += Tools::FormatMotionEntry(e) + "\n";
    }
    Load(body);
    Start();
    Frame(8);
    board = zPlayerInputNS::padManager.GetBalancePad();
    ASSERT_NE(board, nullptr);
    // The script rests before it puts the weight on, and the zero point has to be taken in that
    // rest; taken later, the load itself would become the zero. The frames after it bring the
    // weight and the shift.
    board->ResetZeroPoint();
    Frame(205);
  }
  // Points to the pad manager's own object and stays null until Board has run.
  zPlayerInput* board = nullptr;
};

TEST_F(HudBoardTest, TheMarkerFollowsTheBoardOnlyWhenEnabled) {
  zHudJORV* hud = Studio();
  Frame60();
  EXPECT_TRUE(NewCalls().empty()) << "nothing in the game enables the marker";
  hud->mEnableWiiBalanceBoard = true;
  Frame60();
  // The test never enters the exercising state, so the marker, unlike the counters, is refreshed
  // outside an exercise too.
  EXPECT_EQ(NewCalls(), (Strings{"SetDisconnectedWiiBalanceBoardMarker"})) << "no board";
  Board(false);
  // Checked first so that a board read as unloaded fails here and not as a puzzling difference
  // between marker calls.
  ASSERT_GT(board->GetPadWeight(), GetEPM()->GetWiiBalanceBoardWeightThreshold());
  Frame60();
  const xVec2 at = board->GetStickOffset(0, zPlayerInputNS::PADTYPE_GAME);
  ASSERT_GT(at.x, 0.1f);
  char expected[96];
  // Both numbers are formatted by the GFx value type, so that they can match the logged call
  // character for character. The y offset goes out with its sign turned.
  std::snprintf(expected, sizeof expected, "SetWiiBalanceBoardMarkerPos %s %s",
                Platform::GFx::Value::Of(GFxValue(static_cast<double>(at.x))).ToString().c_str(),
                Platform::GFx::Value::Of(GFxValue(static_cast<double>(-at.y))).ToString().c_str());
  EXPECT_EQ(NewCalls(), (Strings{expected}));
  EXPECT_FALSE(TRC::MsgBoxManager::Instance.IsInQueue(&zHudJORV::LowBatteryBox())) << "a full battery";
}

TEST_F(HudBoardTest, AnEmptyBatteryQueuesTheBoxOnceAndItsCancelTurnsTheBoardOffAndHidesTheMarker) {
  zHudJORV* hud = Studio();
  hud->mEnableWiiBalanceBoard = true;
  Board(true);
  TRC::TRCMsgBox& box = zHudJORV::LowBatteryBox();
  Frame60();
  Frame60();
  EXPECT_TRUE(TRC::MsgBoxManager::Instance.IsInQueue(&box));
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1) << "queued once";
  EXPECT_STREQ(box.header, "=MNU_WIIBOARDSYNC_BATTERYDEPLETED");
  EXPECT_EQ(box.promptType, TRC::TRCMsgBox::Button_Yes_No);
  NewCalls();
  box.Close(TRC::TRCMsgBox::Response_No);
  EXPECT_TRUE(GetEPM()->balanceBoardSkip);
  EXPECT_EQ(NewCalls(), (Strings{"Hide WiiBalanceBoard"}));
  // The queue is emptied and the box set to hidden by hand, so that balanceBoardSkip is what must
  // keep the next frame from queueing it again.
  TRC::MsgBoxManager::Instance.Reset();
  box.state = TRC::TRCMsgBox::State_Hidden;
  Frame60();
  EXPECT_FALSE(TRC::MsgBoxManager::Instance.IsInQueue(&box)) << "skipped: not queued again";
  // The board is still on its port, yet once skipped it is reported to the movie as disconnected.
  EXPECT_EQ(NewCalls(), (Strings{"SetDisconnectedWiiBalanceBoardMarker"}));
}

}  // namespace HudJORVTests
