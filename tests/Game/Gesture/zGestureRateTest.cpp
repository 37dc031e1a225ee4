// The gesture rate widget over game frames, its movements made by forcing
// their pieces correct: the rate from the stored intervals, forgetting it
// after a pause, failures and the restart at a sub-cycle, the non-sequential
// queue, starting on any movement, waiting for the return movement, the
// prompts, good-enough detection, the command executor and a widget without
// movements.
#include "tests/Support/GestureTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace GameTest;
using TestSupport::ProbeObject;

// The time limits are checked on the exact frame, for example 80 frames as 5.0 s and 81 as just
// over, which rounding errors in the sum would blur.
constexpr float kDt = 0.0625f;  // 1/16 s: sums of it are exact
constexpr u64 kP0 = 0x200, kP1 = 0x210, kP2 = 0x220, kP3 = 0x230, kReturn = 0x2F0, kRateMeter = 0x700;

// The uid names the object to run. The probe trace prints it in decimal, so 0x900 appears there as
// 2304.
CmdRecipe Script(float delay, u64 uid) { return {delay, Vuva::kExerciseCmd_Script, TestSupport::RecordBytes().U64(uid)}; }

// Start builds the widget, activates its group and begins the exercise action, and the last test
// shows that movements count only with that action begun. Time passes only through Move and Wait,
// so the frame counts in the tests are the intervals the widget measures.
class GestureRateTest : public GestureWorld {
 protected:
  void SetUp() override {
    GestureWorld::SetUp();
    // Made once per test and not per widget, so a test can put a second widget over the same
    // pieces.
    for (u64 uid : {kP0, kP1, kP2, kP3, kReturn}) piece[uid] = Piece(uid, {});
  }
  // The widget over movements, in the active group with every piece; the
  // exercise action begun.
  zGestureRate* Start(const RateRecipe& recipe) {
    rate = Rate(kRateMeter, recipe);
    Activate(Group(0x300, {kP0, kP1, kP2, kP3, kReturn, kRateMeter}));
    rate->ExerciseActionBegin(0);
    return rate;
  }
  // The movement is made: its piece is correct in the next scene update.
  void Move(u64 uid) {
    EXPECT_FALSE(piece[uid]->gestureCorrect[0]) << "made in two frames in a row, a movement counts once";
    piece[uid]->gestureForcedCorrect[0] = true;
    // The widget reacts within this same frame, so callers can check its state right after Move.
    // The frame also counts as time: Wait(7) and then Move puts the movement 8 frames, 0.5 s,
    // after the one before.
    Frame(1, kDt);
  }
  void Wait(int frames) { Frame(frames, kDt); }
  const zGestureRate::PlayerState& S() const { return rate->State(0); }

  std::map<u64, zGesturePiece*> piece;
  zGestureRate* rate = nullptr;
};

RateRecipe Sequential(std::vector<RateEntryRecipe> entries) {
  RateRecipe s;
  s.entries = std::move(entries);
  return s;
}

TEST_F(GestureRateTest, MovementsHalfASecondApartAreTwoPerSecond) {
  Start(Sequential({{kP0}, {kP1}}));
  // -1 means that there is no rate yet, for both forms of it.
  EXPECT_EQ(rate->GetAverageSecsPerGesture(0), -1.0f);
  EXPECT_EQ(rate->GetAverageGesturesPerSec(0), -1.0f);
  Move(kP0);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
  EXPECT_EQ(S().storedTimes[0], 0.0f) << "the first movement stores 0";
  EXPECT_EQ(rate->GetAverageSecsPerGesture(0), -1.0f) << "which the average ignores";
  Wait(1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle) << "the move completed in the next update";
  EXPECT_EQ(S().currentGestureIndex, 1);
  // The stored times form a ring of five. The fifth pass wraps to slot 0 and overwrites the 0 of
  // the first movement, so in the end all five slots hold 0.5.
  for (int m = 1; m <= 5; ++m) {
    // Each interval is 8 frames. The two Moves below take 2 and the wait 6, but in the first pass
    // one frame has already gone by in the check above.
    Wait(m == 1 ? 5 : 6);
    Move(m % 2 ? kP0 : kP1);  // not the awaited movement
    EXPECT_EQ(S().lastStoredTime, (m - 1) % 5);
    Move(m % 2 ? kP1 : kP0);  // 8 frames of 1/16 s after the last one
    EXPECT_EQ(S().lastStoredTime, m % 5);
  }
  for (float t : S().storedTimes) EXPECT_EQ(t, 0.5f);
  EXPECT_EQ(rate->GetAverageSecsPerGesture(0), 0.5f);
  EXPECT_EQ(rate->GetAverageGesturesPerSec(0), 2.0f);
}

TEST_F(GestureRateTest, APauseOfMoreThanFiveSecondsForgetsTheRate) {
  Start(Sequential({{kP0}, {kP1}}));
  Move(kP0);
  Wait(7);
  Move(kP1);
  ASSERT_EQ(rate->GetAverageSecsPerGesture(0), 0.5f);
  // The limit itself still counts as in time: at 5.0 s the rate is kept, and at 5.0625 s it is
  // dropped.
  Wait(80);  // 5.0 s since the movement
  EXPECT_EQ(rate->GetAverageSecsPerGesture(0), 0.5f);
  Wait(1);
  EXPECT_EQ(rate->GetAverageSecsPerGesture(0), -1.0f);
  EXPECT_EQ(S().lastStoredTime, -1);
}

TEST_F(GestureRateTest, AFailureRestartsAtTheLastSubCycleStart) {
  objects.Probe(0x900);
  // Entry 1 is marked as the start of a sub-cycle. Once the cycle has passed it, a restart goes
  // back to index 1 and no longer to 0.
  RateRecipe recipe = Sequential({{kP0}, {kP1, 1, 0, true}, {kP2}, {kP3}});
  recipe.failureTime = 3.0f;
  recipe.failureRestart = true;
  recipe.onFailure = {Script(0, 0x900)};
  Start(recipe);
  Move(kP0);
  Wait(1);
  Move(kP1);
  Wait(1);
  Move(kP2);
  Wait(1);
  EXPECT_EQ(S().lastSubChainIndex, 1);
  EXPECT_EQ(S().currentGestureIndex, 3);
  // With the frame waited above these make 48, exactly 3.0 s, which is not yet a failure; the next
  // frame is.
  Wait(47);  // 3.0 s since the last movement
  EXPECT_FALSE(S().rateFailed);
  Wait(1);
  EXPECT_TRUE(S().rateFailed);
  EXPECT_FALSE(S().hasStarted);
  EXPECT_EQ(S().lastStoredTime, -1);
  // The failure was only flagged in the frame before; the restart comes in this one. Entry 3 was
  // awaited until now, so kP3 would have counted without the restart.
  Move(kP3);  // handled at once: back to entry 1, the failure commands started
  EXPECT_FALSE(S().rateFailed);
  EXPECT_EQ(S().currentGestureIndex, 1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle) << "the old awaited movement no longer counts";
  // A command without delay runs in the update after its list was started, so the trace needs one
  // more frame.
  Wait(1);
  EXPECT_EQ(TestSupport::ProbeTrace(), "2304:Run");
  Move(kP1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
  EXPECT_TRUE(S().hasStarted);
}

TEST_F(GestureRateTest, WithoutRestartAFailureKeepsTheCycleWhereItWas) {
  RateRecipe recipe = Sequential({{kP0}, {kP1, 1, 0, true}, {kP2}});
  recipe.failureTime = 1.0f;
  Start(recipe);
  Move(kP0);
  Wait(1);
  Move(kP1);
  // One frame more than the limit of 1.0 s, as exactly 1.0 s would not fail.
  Wait(17);  // 1.0625 s
  EXPECT_TRUE(S().rateFailed);
  // The index stays at 2 and does not go back to the sub-cycle start at 1, so kP2 is still the
  // awaited movement and counts in the very frame that clears the failure.
  Move(kP2);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove) << "looked for while the failure is handled";
  EXPECT_EQ(S().currentGestureIndex, 2);
}

TEST_F(GestureRateTest, TheNonSequentialQueueKeepsThreeMovements) {
  RateRecipe recipe;
  recipe.mode = Vuva::eRateMode_NonSequential;
  // No start animations: queued movements wait while the widget returns to idle.
  recipe.entries = {{kP0, 0, 5}, {kP1, 0, 5}, {kP2, 0, 5}, {kP3, 0, 5}};
  Start(recipe);
  Move(kP2);
  EXPECT_EQ(S().currentGestureIndex, 2);
  Wait(1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_ReturningToIdle);
  // Given as entries these are 1, 3, 0 and 2. The first three fill the queue in the order made,
  // and entry 2 finds no room.
  for (u64 m : {kP1, kP3, kP0, kP2}) Move(m);
  EXPECT_EQ(rate->GetNumQueued(0), 3) << "a fourth movement is lost";
  EXPECT_EQ(std::vector<int>(S().nonSequentialRateQueue, S().nonSequentialRateQueue + 5),
            std::vector<int>({1, 3, 0, -1, -1}));
  EXPECT_EQ(S().rateState, zGestureRate::eRate_ReturningToIdle);
  // Popping returns the oldest entry and moves the others up, so 3 is in front afterwards and two
  // are left.
  EXPECT_EQ(rate->PopIndexQueue(0, 0), 1);
  EXPECT_EQ(rate->GetIndexQueueFront(0, 0), 3);
  EXPECT_EQ(rate->GetNumQueued(0), 2);
}

TEST_F(GestureRateTest, QueuedMovementsWithStartAnimationsAreTakenUpInTurn) {
  RateRecipe recipe;
  recipe.mode = Vuva::eRateMode_NonSequential;
  recipe.entries = {{kP0, 1, 5}, {kP1, 1, 5}, {kP2, 1, 5}};
  Start(recipe);
  Move(kP0);
  Wait(1);
  ASSERT_EQ(S().rateState, zGestureRate::eRate_ReturningToIdle);
  Move(kP2);  // returning to idle, not interruptible: queued, then taken up at once
  // Entry 2 goes into the queue and out again within one frame, which is why the count below is
  // already 0.
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
  EXPECT_EQ(S().currentGestureIndex, 2);
  EXPECT_EQ(S().lastGestureIndex, 0);
  EXPECT_EQ(rate->GetNumQueued(0), 0);
}

TEST_F(GestureRateTest, StartOnAnyStartsTheCycleAtAnyMovement) {
  RateRecipe recipe = Sequential({{kP0}, {kP1}, {kP2}});
  recipe.startOnAny = true;
  Start(recipe);
  EXPECT_TRUE(rate->CanStartOnAnyGesture());
  Move(kP2);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
  EXPECT_EQ(S().currentGestureIndex, 2);
  Wait(1);
  // Entry 2 is the last of three, so the next index wraps to 0.
  EXPECT_EQ(S().currentGestureIndex, 0) << "the cycle goes on after the movement made";
  Move(kP1);
  EXPECT_EQ(S().currentGestureIndex, 1) << "idle again: any movement";
  // Without it only the awaited movement counts.
  recipe.startOnAny = false;
  // A second widget over the same pieces, differing only in this flag. It awaits entry 0, so kP2
  // leaves it idle and kP0 starts it.
  rate = Rate(0x710, recipe);
  Activate(Group(0x310, {kP0, kP1, kP2, 0x710}));
  rate->ExerciseActionBegin(0);
  Move(kP2);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle);
  Move(kP0);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
}

TEST_F(GestureRateTest, TheReturnMovementComesBetweenMovements) {
  RateRecipe recipe = Sequential({{kP0}, {kP1}});
  recipe.returnGesture = kReturn;
  Start(recipe);
  Move(kP0);
  EXPECT_TRUE(S().waitingForReturn);
  Wait(1);
  // The index has already moved on to entry 1, so kP1 is the awaited movement and only the wait
  // for the return blocks it. It is not remembered either: after the return it has to be made
  // again.
  Move(kP1);
  EXPECT_EQ(S().currentGestureIndex, 1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle) << "ignored while waiting for the return";
  Move(kReturn);
  EXPECT_FALSE(S().waitingForReturn);
  Move(kP1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
}

TEST_F(GestureRateTest, PromptsAreShownForTheAwaitedMovementAndAnEarlyOneIsRefused) {
  ProbeObject* prompt0 = objects.Probe(0x900);
  objects.Probe(0x910);
  Start(Sequential({{kP0, 1, 0, false, 0x900}, {kP1, 1, 0, false, 0x910}}));
  Wait(1);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"show 0x900"}));
  services.prompts.clear();
  // While its prompt is not ready, the awaited movement is answered with the early signal and does
  // not count.
  services.notReady.insert(prompt0);
  Move(kP0);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"early 0x900"}));
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle);
  services.prompts.clear();
  services.notReady.clear();
  // Lets kP0 stop being correct, which Move requires before the same movement can be made again.
  Wait(1);
  Move(kP0);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x900", "show 0x910"}));
  services.prompts.clear();
  rate->PauseRateWidget(0);
  // Pausing hides the prompts of both entries, not just the one shown last.
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x900", "hide 0x910"}));
  Wait(1);
  Move(kP1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle) << "paused: nothing is looked for";
  services.prompts.clear();
  SetHud(false);
  rate->UnpauseRateWidget(0, true);
  EXPECT_TRUE(services.prompts.empty()) << "no HUD, no prompts";
  // Hiding does not depend on the HUD, so a prompt can still be taken down after the HUD has gone.
  rate->ExerciseActionEnd(0);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x900", "hide 0x910"}));
}

TEST_F(GestureRateTest, GoodEnoughIsMovingForAQuarterSecondAfterTheIgnoreTime) {
  RateRecipe recipe = Sequential({{kP0}, {kP1}});
  recipe.goodEnough = true;
  recipe.ignoreTime = 0.125f;
  Start(recipe);
  EXPECT_TRUE(rate->CanUseGoodEnoughGesture(0)) << "no correct movements required";
  Move(kP0);
  // Set after the movement, so the pad moves through the whole of the ignored time. That part must
  // not count: after six frames nothing is detected, and the seventh completes the quarter second.
  input.moving[Vuva::ePad_Primary] = true;
  // Looking again once 0.125 s passed, then 0.125 s ignoring, then moving.
  Wait(2);
  EXPECT_FALSE(rate->GoodEnoughGestureWasDetected(0));
  Wait(4);
  EXPECT_FALSE(rate->GoodEnoughGestureWasDetected(0));
  Wait(1);  // moving for 0.25 s
  EXPECT_TRUE(rate->GoodEnoughGestureWasDetected(0));
  Move(kP1);
  EXPECT_FALSE(rate->GoodEnoughGestureWasDetected(0)) << "a real movement clears it";
}

TEST_F(GestureRateTest, TheExecutorRunsOneDueCommandPerSlotAndFrame) {
  for (u64 uid : {0x901, 0x902, 0x903, 0x904}) objects.Probe(uid);
  RateRecipe recipe = Sequential({{kP0}});
  recipe.onFailure = {Script(0.1f, 0x901), Script(0, 0x902), Script(0, 0x903)};
  recipe.entries[0].onSuccess = {Script(0, 0x904)};
  // Built without Start and without frames, so the CmdUpdate calls below are the only ones and
  // each step can be checked by itself.
  rate = Rate(kRateMeter, recipe);
  const Vuva::ExerciseCmdList* list = &rate->asset->FailureCommands;
  rate->CmdStart(list);
  EXPECT_EQ(rate->Cmd(3).cmdsList, list) << "the last free slot";
  rate->CmdUpdate(kDt);  // 0.0375 s left
  EXPECT_EQ(TestSupport::ProbeTrace(), "");
  // The delay of 0.1 s is used up in this second update, 0.125 s after the start. The two commands
  // after it have no delay but still take one update each.
  rate->CmdUpdate(kDt);
  EXPECT_EQ(TestSupport::ProbeTrace(), "2305:Run");
  rate->CmdUpdate(kDt);
  EXPECT_EQ(TestSupport::ProbeTrace(), "2305:Run 2306:Run") << "delay 0: the next update";
  rate->CmdUpdate(kDt);
  EXPECT_EQ(TestSupport::ProbeTrace(), "2305:Run 2306:Run 2307:Run");
  // The slot is freed in the same update that runs the last command of its list.
  EXPECT_EQ(rate->Cmd(3).cmdsList, nullptr);
  // A list that has ended is dropped and ends that update: the lists after
  // it wait a frame. Empty lists end at once.
  ProbeObject::log.clear();
  rate->CmdStart(&rate->asset->u.sequential.Gestures.data.Get()[0].SuccessCommands);  // slot 3
  rate->CmdStart(&rate->asset->u.sequential.Gestures.data.Get()[0].AnimSuccessCommands);  // slot 2, empty
  // Slot 2 comes before slot 3. Its empty list is dropped and ends the update, so the command in
  // slot 3 runs only in the next one.
  rate->CmdUpdate(kDt);
  EXPECT_EQ(TestSupport::ProbeTrace(), "");
  EXPECT_EQ(rate->Cmd(2).cmdsList, nullptr);
  rate->CmdUpdate(kDt);
  EXPECT_EQ(TestSupport::ProbeTrace(), "2308:Run");
}

TEST_F(GestureRateTest, PauseCommandsAndTheChoiceOfSlot) {
  RateRecipe recipe = Sequential({{kP0}, {kP1}});
  // The first command pauses player 0, the second unpauses with a restart. The executor must keep
  // running while the widget is paused, or the second would never be reached.
  recipe.onFailure = {{0, Vuva::kExerciseCmd_Pause, PauseParams(0, false)},
                    {0, Vuva::kExerciseCmd_Pause, PauseParams(1, true)}};
  Start(recipe);
  Move(kP0);
  Wait(1);
  ASSERT_EQ(S().currentGestureIndex, 1);
  // An update drops at most one ended list, so it takes as many updates as there are slots to be
  // sure that all of them are free.
  for (int k = 0; k < zGestureRate::kCmdSlots; ++k) rate->CmdUpdate(kDt);  // the entries' empty lists go
  const Vuva::ExerciseCmdList* list = &rate->asset->FailureCommands;
  rate->CmdStart(list);
  ASSERT_EQ(rate->Cmd(3).cmdsList, list);
  rate->CmdUpdate(kDt);
  EXPECT_TRUE(S().ratePaused);
  rate->CmdUpdate(kDt);
  EXPECT_FALSE(S().ratePaused);
  EXPECT_EQ(S().currentGestureIndex, 0) << "unpaused with a restart";
  EXPECT_EQ(rate->Cmd(3).cmdsList, nullptr);
  // All four busy: slot 0 is taken over.
  const Vuva::ExerciseCmdList* first = &rate->asset->u.sequential.Gestures.data.Get()[0].SuccessCommands;
  // The same list may occupy several slots at once. Slots fill from 3 down to 0, so four starts
  // leave none free.
  for (int k = 0; k < 4; ++k) rate->CmdStart(list);
  rate->CmdStart(first);
  EXPECT_EQ(rate->Cmd(0).cmdsList, first);
  EXPECT_EQ(rate->Cmd(1).cmdsList, list);
}

TEST_F(GestureRateTest, AWidgetWithoutMovementsDoesNothing) {
  Start(Sequential({}));
  EXPECT_EQ(rate->GetAssetNumGestures(), 0);
  Wait(10);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle);
  // Without entries there is no next index to wrap round to. The answer is 0, as it is for the
  // empty queue, and must not be taken as the index of an existing entry.
  EXPECT_EQ(rate->GetNextSequentialGesture(0), 0);
  EXPECT_EQ(rate->PopIndexQueue(0, 0), 0);
  EXPECT_EQ(rate->GetIndexQueueFront(0, 0), 0);
}

TEST_F(GestureRateTest, OnlyTheExercisePlayerInItsActionIsServed) {
  Start(Sequential({{kP0}, {kP1}}));
  // The player's body is checked as well as the action: under another name the awaited movement is
  // ignored even though the action has begun.
  services.body.name = PLAYER_MENU;
  Move(kP0);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle);
  services.body.name = PLAYER_KWOB_EXERCISE;
  rate->ExerciseActionEnd(0);
  // As Move requires, one frame for kP0 to stop being correct. The same wait comes before the
  // third attempt.
  Wait(1);
  Move(kP0);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle) << "outside the exercise action";
  rate->ExerciseActionBegin(0);
  Wait(1);
  Move(kP0);
  ASSERT_EQ(S().rateState, zGestureRate::eRate_PerformingMove);
  // A move under way finishes after its group was deactivated.
  zGesturePiece::DeactivateGesturePieces();
  // Deactivating the group does not cut off the move. It still completes in the next frame, and
  // the cycle moves on to entry 1.
  Wait(1);
  EXPECT_EQ(S().rateState, zGestureRate::eRate_Idle);
  EXPECT_EQ(S().currentGestureIndex, 1);
}

}  // namespace
