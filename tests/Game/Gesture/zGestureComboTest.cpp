// The gesture combo over game frames, its movements made by forcing their
// pieces correct: prompts that are not ready yet, the ignore time, the
// return movement, misses by a prompt's time-out, passes, the HUD's step
// numbers, scores and the maximum score, sub-chains, good-enough detection,
// the exercise action's begin and end; and the combo's command executor
// beside the rate's (one command per frame, the slots, pauses, prompts,
// blackboard writes and what stops when the exercise does).
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboard.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Game/JORV/HudTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/GestureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ComboTests {
namespace {

using namespace GameTest;
using TestSupport::ProbeObject;
using TestSupport::RecordBytes;

// A test that counts frames against a time works in sixteenths: an ignore time of 0.25 s is 4
// frames, half a second of motion is 8. Another value here would shift each Wait count that was
// worked out from it.
constexpr float kDt = 0.0625f;  // 1/16 s: sums of it are exact
constexpr u64 kP0 = 0x200, kP1 = 0x210, kP2 = 0x220, kP3 = 0x230, kReturn = 0x2F0, kTimerPiece = 0x280;
constexpr u64 kTimerGesture = 0x180;
constexpr u64 kCombo = 0x600, kChain = 0x650;
// These uids, and the script targets 0x9A0 to 0x9E0 used further down, lie on the grid from 0x900
// to 0x9F0 in steps of 0x10 that SetUp fills with probes. A uid off that grid needs a probe of its
// own, or the scene search finds nothing.
constexpr u64 kPrompt0 = 0x900, kPrompt1 = 0x910, kPrompt2 = 0x920;

// A command that runs the script of the object with this uid after the delay in seconds. The tests
// aim it at a probe, whose log entry is what Ran reads back.
CmdRecipe Script(float delay, u64 uid) { return {delay, Vuva::kExerciseCmd_Script, RecordBytes().U64(uid)}; }

// The names of the probes' scripts run so far, by uid in hexadecimal.
std::string Ran() {
  std::string s;
  for (const auto& d : ProbeObject::log) {
    char text[32];
    // The log is not filtered by event, so whatever else reached a probe since the last clear
    // appears here too. The # flag writes the 0x prefix, and the text needs at most 20 bytes: a
    // space, the prefix, 16 digits and the terminator. Two scripts give "0x9a0 0x9b0".
    std::snprintf(text, sizeof text, "%s%#llx", s.empty() ? "" : " ", static_cast<unsigned long long>(d.to));
    s += text;
  }
  return s;
}

class GestureComboTest : public GestureWorld {
 protected:
  // The base goes first because the pieces, gestures and probes are made in its world. The
  // movement pieces get no gesture entries, so Move has to force them correct. ClearHudCalls comes
  // last, so that calls made while the movie starts are not taken for the combo's. A failed ASSERT
  // here makes gtest skip the test body, which would otherwise run without a movie.
  void SetUp() override {
    GestureWorld::SetUp();
    for (u64 uid : {kP0, kP1, kP2, kP3, kReturn}) piece[uid] = Piece(uid, {});
    // A step on a piece with a timer gesture is what the combo calls faith-based: it is left out
    // of the attempts and of the maximum score, and its prompt is shown with the faithBased flag.
    QuickGesture(kTimerGesture, Timer(10.0f));
    piece[kTimerPiece] = Piece(kTimerPiece, {EntryRecipe(kTimerGesture)});
    for (u64 uid = 0x900; uid <= 0x9F0; uid += 0x10) objects.Probe(uid);
    // The HUD's calls reach its movie in the Flash host.
    HudTest::StartFlash();
    zScaleform* movie = HudTest::HudMovie(objects);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Play());
    GiveHudMovie(movie);
    ClearHudCalls();
  }
  // The reverse of SetUp: the world, which was handed the HUD movie, goes down while the Flash
  // host is still running.
  void TearDown() override {
    GestureWorld::TearDown();
    HudTest::StopFlash();
  }
  // The HUD movie's calls since the last ClearHudCalls, as "ComboSucceeded 1".
  std::vector<std::string> HudCalls() {
    const std::vector<std::string> all = HudTest::MovieCalls("hud.gfx");
    // The host keeps the movie's whole call list, so the new calls are the tail after the mark.
    // The min keeps the start from passing the end should the list be shorter than the mark.
    // Reading does not move the mark: two reads in a row give the same calls.
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(hudCallsSeen, all.size())), all.end());
  }
  void ClearHudCalls() { hudCallsSeen = HudTest::MovieCalls("hud.gfx").size(); }
  // The combo in the active group with every piece; the exercise action begun.
  zGestureCombo* Start(const ComboRecipe& recipe) {
    combo = Combo(kCombo, recipe);
    // The order matters: activating a group that lists the combo resets it and ends its exercise
    // action, so a begin made before this line would be lost. The group also has to list the
    // pieces that the test moves.
    Activate(Group(0x300, {kP0, kP1, kP2, kP3, kReturn, kTimerPiece, kCombo}));
    combo->ExerciseActionBegin(0);
    return combo;
  }
  // The movement is made: its piece is correct in the next scene update.
  void Move(u64 uid) {
    EXPECT_FALSE(piece[uid]->gestureCorrect[0]) << "made in two frames in a row, a movement counts once";
    // The flag is set before the frame, and the combo sees the piece correct within that same
    // frame, so a step is visible as soon as Move returns. A Move also lets 1/16 s pass, which
    // counts towards ignore times, command delays and the readiness of prompts.
    piece[uid]->gestureForcedCorrect[0] = true;
    Frame(1, kDt);
  }
  void Wait(int frames) { Frame(frames, kDt); }
  // Reads through the combo member, so after a test assigns another combo to it, the same call
  // shows that one's state. It covers player 0 alone.
  const zGestureCombo::PlayerState& S() const { return combo->State(0); }
  xBase* Prompt(u64 uid) { return zSceneFindObject(uid); }
  // The HUD calls of one method, with their numbers.
  std::vector<std::string> Calls(const std::string& method) {
    std::vector<std::string> out;
    for (const std::string& c : HudCalls()) {
      // rfind with position 0 can match at the start and nowhere else. The space after the name
      // keeps a method from matching a longer one that begins with the same letters.
      if (c.rfind(method + " ", 0) == 0) out.push_back(c);
    }
    return out;
  }

  // Filled in SetUp. Indexing with a uid that was not made there inserts a null pointer, which
  // Move would then dereference.
  std::map<u64, zGesturePiece*> piece;
  zGestureCombo* combo = nullptr;
  // How many of the movie's calls HudCalls leaves out, counted from the start of the list.
  std::size_t hudCallsSeen = 0;
};

// Everything but the entries keeps the recipe's defaults; a test then sets the one or two fields
// it is about.
ComboRecipe Steps(std::vector<ComboEntryRecipe> entries) {
  ComboRecipe r;
  r.entries = std::move(entries);
  return r;
}

// --- Steps and prompts --------------------------------------------------------------

TEST_F(GestureComboTest, AMovementWhileThePromptFadesInIsRefusedAndNotTakenLater) {
  ComboRecipe recipe = Steps({{kP0, kPrompt0}, {kP1, kPrompt1}});
  recipe.entries[0].onTooFast = {Script(0, 0x9A0)};
  // The prompt is listed both as not ready and as fading in. A movement now gets the "early" call
  // on the prompt and starts the entry's too-fast commands, and the step stays where it is.
  services.notReady = {Prompt(kPrompt0)};
  services.fadingIn = {Prompt(kPrompt0)};
  Start(recipe);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"show 0x900"}));
  services.prompts.clear();
  Move(kP0);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"early 0x900"}));
  EXPECT_EQ(S().currentComboIndex, 0);
  // Move's own frame starts the too-fast list; one more update is allowed for its command to run
  // before the log is read.
  Wait(1);
  EXPECT_EQ(Ran(), "0x9a0") << "the too-fast commands";
  // The prompt becomes ready: the movement made before does not count now.
  services.notReady.clear();
  Wait(4);
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_EQ(S().numGesturesPerformed, 0);
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 1);
}

// A prompt has to have been ready in the update before, which prevHUDWasReady remembers. Here
// frames 1 and 2 see it not ready, frame 3 sees it ready for the first time, sets the flag and
// resets the piece, and frame 4 takes the movement. This is why other tests with prompts call
// Wait(1) before their first Move.
TEST_F(GestureComboTest, NothingIsAcceptedInTheFrameThePromptBecomesReady) {
  services.notReady = {Prompt(kPrompt0)};
  Start(Steps({{kP0, kPrompt0}, {kP1}}));
  Wait(2);
  services.notReady.clear();
  Move(kP0);  // the same frame the prompt is first seen ready
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_TRUE(S().prevHUDWasReady);
  EXPECT_FALSE(piece[kP0]->gestureCorrect[0]) << "the piece was reset";
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 1);
}

// The ignore time of 0.25 s is 4 frames from the step. Two frames of waiting and the Move make
// 0.1875 s, too early. The next three frames reach 0.375 s with no step, which shows that the
// early movement is not kept until the time is over. The last Move, at 0.4375 s, counts, and the
// index wraps from 1 to 0.
TEST_F(GestureComboTest, AMovementInTheIgnoreTimeIsDiscarded) {
  ComboRecipe recipe = Steps({{kP0}, {kP1}});
  recipe.ignoreTime = 0.25f;
  Start(recipe);
  Move(kP0);  // before the first step no ignore time applies
  ASSERT_EQ(S().currentComboIndex, 1);
  Wait(2);
  Move(kP1);  // 0.1875 s after the step
  EXPECT_EQ(S().currentComboIndex, 1);
  EXPECT_FALSE(piece[kP1]->gestureCorrect[0]) << "reset, so that it never counts later";
  Wait(3);
  EXPECT_EQ(S().currentComboIndex, 1);
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 0);
}

// After a step the combo waits for the return piece and looks for nothing else. The return ends
// the wait without being a step itself: the index stays at 1 until the next entry's movement is
// made again.
TEST_F(GestureComboTest, TheReturnMovementIsWaitedForBetweenSteps) {
  ComboRecipe recipe = Steps({{kP0}, {kP1}});
  recipe.returnGesture = kReturn;
  Start(recipe);
  Move(kP0);
  EXPECT_TRUE(S().waitingForReturn);
  Wait(1);
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 1) << "not looked for before the return";
  Move(kReturn);
  EXPECT_FALSE(S().waitingForReturn);
  EXPECT_EQ(S().currentComboIndex, 1);
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 0);
  // A return uid that finds nothing clears the wait at once.
  recipe.returnGesture = 0xDEAD;
  combo = Combo(0x610, recipe);
  // This group leaves out the first combo, which stops it, so the two do not both react to the
  // same pieces.
  Activate(Group(0x310, {kP0, kP1, 0x610}));
  combo->ExerciseActionBegin(0);
  Move(kP0);
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 0);
}

TEST_F(GestureComboTest, APromptTimeOutRunsTheFailureStepsInTheNextUpdate) {
  ComboRecipe recipe = Steps({{kP0, kPrompt0}, {kP1, kPrompt1}});
  recipe.entries[0].onMiss = {Script(0, 0x9A0)};
  recipe.entries[1].onAwaited = {Script(0, 0x9B0)};
  recipe.onFailure = {Script(0, 0x9C0)};
  Start(recipe);
  Wait(1);
  // A miss takes two updates. The first sees the time-out, clears the prompt's flag and sets
  // comboFailed, with the index and the HUD untouched. The second runs the failure steps: the
  // counters, the HUD call, the command lists and the move to the next entry.
  services.timedOut = {Prompt(kPrompt0)};
  Wait(1);
  EXPECT_TRUE(S().comboFailed);
  EXPECT_TRUE(services.timedOut.empty()) << "the combo clears the prompt's flag";
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_TRUE(Calls("ComboFailed").empty());
  // A movement while failed does not count.
  Move(kP0);
  // The index goes to 1 in this frame because of the miss, not because of the movement made in it:
  // one attempt is counted and no completion.
  EXPECT_FALSE(S().comboFailed);
  EXPECT_EQ(S().currentComboIndex, 1);
  EXPECT_EQ(S().lastComboIndex, 0);
  EXPECT_EQ(S().numGesturesAttempted, 1);
  EXPECT_EQ(S().numGesturesComplete, 0);
  EXPECT_TRUE(S().missedGestureThisRep);
  EXPECT_TRUE(S().missedGestureThisCombo);
  EXPECT_EQ(Calls("ComboFailed"), std::vector<std::string>({"ComboFailed 0"}));
  Wait(1);
  EXPECT_EQ(Ran(), "0x9a0 0x9b0 0x9c0") << "the miss, the next step's and the failure commands, in slots 0 to 2";
  // The failure event is ignored while paused.
  combo->PauseComboWidget(0);
  zEntEvent(combo, zGestureCombo::kEventComboFailure);
  EXPECT_FALSE(S().comboFailed);
}

// With a single entry the next step after entry 0 is entry 0 again, so every step also ends a
// pass, and the pass counters and the streaks grow together: 1, 2, 3.
TEST_F(GestureComboTest, AOneEntryComboFinishesAPassWithEveryStep) {
  ComboRecipe recipe = Steps({{kP0}});
  recipe.onFullSuccess = {Script(0, 0x9A0)};
  services.inExercise = true;
  Start(recipe);
  for (int step = 1; step <= 3; ++step) {
    Move(kP0);
    EXPECT_EQ(S().numCombosAttempted, step);
    EXPECT_EQ(S().numCombosComplete, step);
    EXPECT_EQ(S().repStreak, step);
    EXPECT_EQ(S().highestRepStreak, step);
    EXPECT_EQ(S().gestureStreak, step);
  }
  Wait(1);
  EXPECT_EQ(Ran(), "0x9a0 0x9a0 0x9a0");
  // A miss breaks the streaks; the step after it does not grow the rep streak.
  combo->HandleEvent(nullptr, zGestureCombo::kEventComboFailure, nullptr);
  // This update carries out the miss. It leads from entry 0 back to entry 0 and so ends a pass:
  // the attempts go from 3 to 4 while the completions stay at 3. The highest streaks keep their 3
  // although the current ones fall to 0.
  Wait(1);
  EXPECT_EQ(S().repStreak, 0);
  EXPECT_EQ(S().gestureStreak, 0);
  EXPECT_EQ(S().numCombosAttempted, 4) << "a miss that wraps counts a pass";
  EXPECT_EQ(S().numCombosComplete, 3);
  Move(kP0);
  EXPECT_EQ(S().repStreak, 1) << "the miss wrapped the pass, so the next step grows it again";
  EXPECT_EQ(S().highestRepStreak, 3);
  EXPECT_EQ(S().highestGestureStreak, 3);
}

// With an override the numbers expected here equal the smaller of index + 1 and size - 1: size 4
// gives 1, 2, 3 and size 2 gives 1, 1, 1. Without one (0) the HUD gets the plain index, and the
// display size is the number of entries, 3.
TEST_F(GestureComboTest, TheHudsStepNumbersWithAndWithoutTheSizeOverride) {
  struct Case {
    u32 override_;
    std::vector<std::string> succeeded;
    u32 displaySize;
  };
  const Case cases[] = {
      {4, {"ComboSucceeded 1", "ComboSucceeded 2", "ComboSucceeded 3"}, 4},
      {0, {"ComboSucceeded 0", "ComboSucceeded 1", "ComboSucceeded 2"}, 3},
      {2, {"ComboSucceeded 1", "ComboSucceeded 1", "ComboSucceeded 1"}, 2},
  };
  u64 uid = kCombo;
  for (const Case& c : cases) {
    ComboRecipe recipe = Steps({{kP0}, {kP1}, {kP2}});
    recipe.sizeOverride = c.override_;
    // Each case needs a combo and a group of its own: the first is 0x601 in group 0x4601.
    // Activating the new group also takes the previous case's combo out of play.
    combo = Combo(++uid, recipe);
    Activate(Group(0x4000 + uid, {kP0, kP1, kP2, uid}));
    combo->ExerciseActionBegin(0);
    // Cleared after the begin, so that only the calls of the three steps are compared.
    ClearHudCalls();
    Move(kP0);
    Move(kP1);
    Move(kP2);
    EXPECT_EQ(Calls("ComboSucceeded"), c.succeeded) << "override " << c.override_;
    EXPECT_EQ(combo->GetDisplayComboSize(), c.displaySize);
  }
  // Outside eES_Exercising the HUD hears nothing of steps.
  services.programState = 0;
  ClearHudCalls();
  combo->ExerciseActionBegin(0);
  Move(kP0);
  EXPECT_TRUE(Calls("ComboSucceeded").empty());
}

// A step is worth 100 points, the bonus adds 10, and a weight adds its whole part: 2.7 adds 2,
// while -1 adds nothing. With both a step gives 100 + 10 + 2 = 112, and the two steps of a case
// 224. Outside the exercise nothing is scored.
TEST_F(GestureComboTest, AStepScoresItsPointsInTheExercise) {
  struct Case {
    bool inExercise, bonus;
    float weight;
    u32 perStep;
  };
  const Case cases[] = {{true, false, -1.0f, 100}, {true, true, -1.0f, 110}, {true, false, 2.7f, 102},
                        {true, true, 2.7f, 112},   {false, true, 2.7f, 0}};
  u64 uid = kCombo;
  for (const Case& c : cases) {
    services.inExercise = c.inExercise;
    services.bonus = c.bonus;
    services.weight = c.weight;
    combo = Combo(++uid, Steps({{kP0}, {kP1}}));
    Activate(Group(0x4000 + uid, {kP0, kP1, uid}));
    combo->ExerciseActionBegin(0);
    Move(kP0);
    Move(kP1);
    EXPECT_EQ(combo->GetScore(0), 2 * c.perStep) << c.inExercise << c.bonus << c.weight;
  }
  // The target reached awards its accomplishment; the streak is recorded.
  services.inExercise = true;
  services.bonus = false;
  services.weight = -1.0f;
  // Two steps of 100 points reach the target exactly, so the award comes with the second step and
  // not the first. It is expected before that step's progress entry, whose last number is the
  // streak.
  services.targetPoints = 200;
  combo = Combo(0x6F0, Steps({{kP0}, {kP1}}));
  Activate(Group(0x3F0, {kP0, kP1, 0x6F0}));
  combo->ExerciseActionBegin(0);
  services.exercise.clear();
  Move(kP0);
  EXPECT_EQ(services.exercise, std::vector<std::string>({"progress 6 1"}));
  Move(kP1);
  EXPECT_EQ(services.exercise, std::vector<std::string>({"progress 6 1", "award 7", "progress 6 2"}));
  combo->SetScore(0, 7);
  EXPECT_EQ(combo->GetScore(0), 7u);
}

TEST_F(GestureComboTest, TimerStepsAreLeftOutOfTheMaximumButScoreInPlay) {
  services.inExercise = true;
  Start(Steps({{kTimerPiece}, {kTimerPiece}}));
  EXPECT_TRUE(combo->GetAllGesturesAreFaithBased());
  EXPECT_EQ(combo->CalculateMaxScorePossible(), 0u);
  EXPECT_EQ(combo->GetMaxScorePossible(), 0u);
  Move(kTimerPiece);
  Wait(1);
  Move(kTimerPiece);
  EXPECT_EQ(combo->GetScore(0), 200u);
  EXPECT_EQ(S().numGesturesAttempted, 0) << "faith-based steps are not attempts";
  // Plain steps count 100 each, once per pass, or per target repetition of
  // an endurance goal; missing pieces count nothing.
  ComboRecipe plain = Steps({{kP0}, {kTimerPiece}, {kP1}, {0xDEAD}});
  combo = Combo(0x6F0, plain);
  EXPECT_FALSE(combo->GetAllGesturesAreFaithBased());
  EXPECT_EQ(combo->CalculateMaxScorePossible(), 200u);
  services.endurance = true;
  services.targetReps = 3;
  EXPECT_EQ(combo->CalculateMaxScorePossible(), 600u);
  EXPECT_EQ(combo->GetMaxScorePossible(), 600u);
}

TEST_F(GestureComboTest, AnEndRightAfterABeginInOneFrameKeepsTheComboRunning) {
  Start(Steps({{kP0, kPrompt0}, {kP1, kPrompt1}}));
  services.prompts.clear();
  combo->ExerciseActionEnd(0);
  EXPECT_TRUE(S().isInExerciseAction);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x900", "hide 0x910"})) << "the prompts hide either way";
  // One frame separates the begin from the second end. The first end came in the begin's own frame
  // and left isInExerciseAction set; the second one clears it.
  Wait(1);
  EXPECT_TRUE(S().isInExerciseAction);
  combo->ExerciseActionEnd(0);
  EXPECT_FALSE(S().isInExerciseAction);
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 0) << "no longer in the action";
}

// A good-enough step stands in for the real movement after enough motion followed by enough
// stillness, once the prompt's time has nearly run out. It needs goodEnoughRequired real movements
// first, here one, and using it sets that count back to 0. So entry 0 is earned by moving, entry 1
// may be good enough, and entry 2 has to be moved again.
TEST_F(GestureComboTest, AfterGoodEnoughUseTheRequiredStepsAreNeededAgain) {
  ComboRecipe recipe = Steps({{kP0, kPrompt0}, {kP1, kPrompt1}, {kP2, kPrompt2}});
  recipe.goodEnough = true;
  recipe.goodEnoughRequired = 1;
  recipe.ignoreTime = 0.125f;
  Start(recipe);
  Wait(1);  // the prompt becomes ready
  EXPECT_FALSE(combo->CanUseGoodEnoughGesture(0));
  Move(kP0);
  ASSERT_EQ(S().currentComboIndex, 1);
  EXPECT_TRUE(combo->CanUseGoodEnoughGesture(0));
  // Half a second of motion after the ignore times, then half a second still.
  input.moving[Vuva::ePad_Primary] = true;
  // Eight frames are the half second of motion; the three before them cover the ignore time of
  // 0.125 s, which is two frames.
  Wait(3 + 8);
  EXPECT_TRUE(S().goodEnoughMotionDetected);
  input.moving[Vuva::ePad_Primary] = false;
  // Seven still frames are 0.4375 s, just short of the half second. The eighth, below, completes
  // it.
  Wait(7);
  EXPECT_FALSE(S().goodEnoughGestureDetected);
  Wait(1);
  EXPECT_TRUE(S().goodEnoughGestureDetected);
  EXPECT_EQ(S().currentComboIndex, 1) << "only once the prompt's time is nearly out";
  services.timeLeft[Prompt(kPrompt1)] = 0.15f;
  Wait(1);
  EXPECT_EQ(S().currentComboIndex, 2);
  EXPECT_EQ(S().numGoodGestures, 0);
  EXPECT_FALSE(combo->CanUseGoodEnoughGesture(0));
  // Motion and stillness count for nothing now.
  services.timeLeft[Prompt(kPrompt2)] = 0.1f;
  input.moving[Vuva::ePad_Primary] = true;
  Wait(12);
  input.moving[Vuva::ePad_Primary] = false;
  Wait(12);
  EXPECT_FALSE(S().goodEnoughGestureDetected);
  EXPECT_EQ(S().currentComboIndex, 2);
  Move(kP2);
  EXPECT_TRUE(combo->CanUseGoodEnoughGesture(0));
}

TEST_F(GestureComboTest, PausedTheComboResetsItsPieceAndUnpausingRestarts) {
  services.inExercise = true;
  Start(Steps({{kP0, kPrompt0}, {kP1, kPrompt1}}));
  Wait(1);
  Move(kP0);
  ASSERT_EQ(combo->GetScore(0), 100u);
  services.prompts.clear();
  services.programState = 0;  // the exercise stops: the combo pauses
  // The pause comes from the combo's own update noticing that the program has left the exercising
  // state, not from a call. Only the awaited entry's prompt is hidden.
  Wait(1);
  EXPECT_TRUE(S().comboPaused);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x910"}));
  combo->UnpauseComboWidget(0, true);
  EXPECT_TRUE(S().comboPaused) << "not while the exercise is stopped";
  services.programState = kExerciseStateExercising;
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 1) << "paused: nothing is looked for";
  services.prompts.clear();
  combo->UnpauseComboWidget(0, false);
  EXPECT_FALSE(S().comboPaused);
  EXPECT_EQ(S().currentComboIndex, 1) << "without a restart the combo goes on where it was";
  EXPECT_EQ(combo->GetScore(0), 100u);
  combo->PauseComboWidget(0);
  services.prompts.clear();
  // With a restart the index and the score go back to 0 and the first prompt is shown again.
  // Compare the unpause above, which kept index 1 and the 100 points.
  combo->UnpauseComboWidget(0, true);
  EXPECT_FALSE(S().comboPaused);
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_EQ(combo->GetScore(0), 0u);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"show 0x900"}));
  // Jumping to an entry hides every prompt and shows the target's.
  services.prompts.clear();
  combo->SetCurrentComboIndex(0, 1);
  EXPECT_EQ(services.prompts, std::vector<std::string>({"hide 0x900", "hide 0x910", "show 0x910"}));
  // With two entries the valid indices are 0 and 1, so 2 is the first one out of range.
  combo->SetCurrentComboIndex(0, 2);
  combo->SetCurrentComboIndex(1, 0);
  EXPECT_EQ(S().currentComboIndex, 1) << "an entry or player out of range is ignored";
}

TEST_F(GestureComboTest, ShownPromptsCarryTheStepsTimeAndKind) {
  services.fadeInSecs = 0.5f;
  // The third value of an entry is the step's time. The prompt is shown for that time plus its
  // fade-in of 0.5 s: 2.0 gives 2.5 and 1.0 gives 1.5.
  Start(Steps({{kP0, kPrompt0, 2.0f}, {kTimerPiece, kPrompt1, 1.0f}}));
  ASSERT_EQ(services.shows.size(), 1u);
  EXPECT_EQ(services.shows[0].fadeOutTime, 2.5f);
  EXPECT_TRUE(services.shows[0].failIfAlreadyShowing);
  EXPECT_TRUE(services.shows[0].skipFadeInDelay) << "the first prompt of the action";
  EXPECT_FALSE(services.shows[0].faithBased);
  Wait(1);
  Move(kP0);
  ASSERT_EQ(services.shows.size(), 2u);
  EXPECT_EQ(services.shows[1].fadeOutTime, 1.5f);
  EXPECT_TRUE(services.shows[1].faithBased);
  EXPECT_FALSE(services.shows[1].skipFadeInDelay);
  EXPECT_EQ(services.hideColours, std::vector<std::string>({"green 0x900"}));
  // Without a HUD no prompt is touched, and steps without prompts go on.
  SetHud(false);
  services.prompts.clear();
  Wait(1);
  combo = Combo(0x6F0, Steps({{kP0}, {kP1, kPrompt1}}));
  Activate(Group(0x3F0, {kP0, kP1, 0x6F0}));
  combo->ExerciseActionBegin(0);
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 1);
  EXPECT_TRUE(services.prompts.empty());
}

// The empty combo is the case where a wrap or a lookup by index has no entry to land on. Updates,
// the queries and the failure event all have to leave it at index 0 with no attempt counted.
TEST_F(GestureComboTest, AComboWithoutEntriesDoesNothing) {
  Start(Steps({}));
  Wait(3);
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_EQ(combo->CalculateMaxScorePossible(), 0u);
  EXPECT_EQ(combo->GetNextFailureCheckpoint(0, 0), 0);
  EXPECT_EQ(combo->GetDisplayComboSize(), 0u);
  combo->HandleEvent(nullptr, zGestureCombo::kEventComboFailure, nullptr);
  Wait(2);
  EXPECT_EQ(S().numGesturesAttempted, 0);
}

TEST_F(GestureComboTest, ActivatingAGroupThatListsTheComboResetsIt) {
  Start(Steps({{kP0}, {kP1}}));
  Move(kP0);
  ASSERT_EQ(S().currentComboIndex, 1);
  Activate(Group(0x3F0, {kP0}));
  EXPECT_EQ(S().currentComboIndex, 1) << "a group without the combo";
  Activate(Group(0x3F1, {kP0, kP1, kCombo}));
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_FALSE(S().isInExerciseAction);
  // Outside the active group the combo stops before anything.
  combo->ExerciseActionBegin(0);
  Activate(Group(0x3F2, {kP0, kP1}));
  Wait(1);
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 0);
}

// --- Sub-chains ---------------------------------------------------------------------

class GestureSubChainTest : public GestureComboTest {};

TEST_F(GestureSubChainTest, ASubChainIsWalkedInsideItsEntry) {
  SubChainRecipe chain;
  // The middle sub-entry has uid 0 and so neither a piece nor a prompt. It is walked like the
  // others but left out of the numbers shown: the display size is 2 for 3 sub-entries, and
  // sub-entry 2 has display index 1.
  chain.entries = {{kP1, kPrompt1}, {0}, {kP2, kPrompt2}};
  chain.entries[0].onAwaited = {Script(0, 0x9A0)};
  zGestureSubChain* sc = SubChain(kChain, chain);
  EXPECT_EQ(sc->currentIndex[0], -1);
  EXPECT_FALSE(sc->IsSubChainActive(0));
  EXPECT_FALSE(sc->IsSubChainComplete(0));
  EXPECT_EQ(sc->GetDisplayComboSize(), 2);
  EXPECT_TRUE(sc->GetHasInWorldHUDParams());
  EXPECT_TRUE(sc->HasNonFaithGestures());

  ComboRecipe recipe = Steps({{kP0}, ComboEntryRecipe::Chain(kChain), {kP3}});
  recipe.entries[1].onAwaited = {Script(0, 0x9B0)};
  Start(recipe);
  EXPECT_TRUE(combo->IsSubChain(1));
  EXPECT_FALSE(combo->IsSubChain(0));
  // Stepping onto the sub-chain's entry takes it from -1, inactive, to its first sub-entry. From
  // then on the combo's lookups for entry 1 answer with the current sub-entry's piece and prompt,
  // and the HUD is told the sub-chain's length.
  Move(kP0);
  EXPECT_EQ(S().currentComboIndex, 1);
  EXPECT_EQ(sc->currentIndex[0], 0) << "restarted as it became the awaited entry";
  EXPECT_EQ(combo->GetGesturePiece(0, 1), piece[kP1]);
  EXPECT_EQ(combo->GetInWorldHUDParams(0, 1), Prompt(kPrompt1));
  EXPECT_EQ(Calls("SetComboLength"), std::vector<std::string>({"SetComboLength 2"}));
  Wait(1);
  EXPECT_EQ(Ran(), "0x9b0 0x9a0") << "the entry's own list, then the sub-entry's";
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 1) << "still inside the sub-chain";
  EXPECT_EQ(sc->currentIndex[0], 1);
  EXPECT_EQ(combo->GetGesturePiece(0, 1), nullptr) << "a sub-entry without a piece";
  EXPECT_EQ(combo->GetInWorldHUDParams(0, 1), nullptr);
  // A step without a prompt never times out; the failure event misses it.
  combo->HandleEvent(nullptr, zGestureCombo::kEventComboFailure, nullptr);
  Wait(1);
  EXPECT_EQ(S().currentComboIndex, 1) << "a miss moves on inside the sub-chain";
  EXPECT_EQ(Calls("ComboFailed"), std::vector<std::string>({"ComboFailed 1"})) << "the sub-chain's own step number";
  EXPECT_EQ(sc->currentIndex[0], 2);
  EXPECT_TRUE(sc->hasFailedAGesture[0]);
  EXPECT_TRUE(sc->IsSubChainOnLastGesture(0));
  EXPECT_EQ(sc->GetCurrentDisplayIndex(0), 1);
  services.fadeInSecs = 0.25f;
  EXPECT_EQ(combo->GetComboGestureTime(0, 1, true), 0.25f) << "the sub-step's time and its prompt's fade-in";
  Wait(1);
  ClearHudCalls();
  // The last sub-step completes the sub-chain, and only now does the combo's own index move, from
  // 1 to 2.
  Move(kP2);
  EXPECT_EQ(S().currentComboIndex, 2);
  EXPECT_TRUE(sc->IsSubChainComplete(0));
  EXPECT_EQ(Calls("ComboSucceeded"), std::vector<std::string>({"ComboSucceeded 1"})) << "its index before it advanced";
  Move(kP3);
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_EQ(S().numCombosAttempted, 1);
  EXPECT_EQ(S().numCombosComplete, 0) << "the pass had a miss";
}

// Inside the sub-chain the HUD gets the sub-step's number, 1 and then 2, after the 1 of the first
// entry. The entry after it counts the sub-steps as well: 1 + 2 + 1 = 4. The maximum likewise
// counts four movements of 100 points.
TEST_F(GestureSubChainTest, TheOverriddenStepNumbersCountTheSubChainsSteps) {
  SubChainRecipe chain;
  chain.entries = {{kP1}, {kP2}};
  zGestureSubChain* sc = SubChain(kChain, chain);
  ComboRecipe recipe = Steps({{kP0}, ComboEntryRecipe::Chain(kChain), {kP3}});
  recipe.sizeOverride = 10;
  services.inExercise = true;
  Start(recipe);
  for (u64 m : {kP0, kP1, kP2, kP3}) {
    Move(m);
    Wait(1);
  }
  EXPECT_EQ(Calls("ComboSucceeded"),
            std::vector<std::string>({"ComboSucceeded 1", "ComboSucceeded 1", "ComboSucceeded 2", "ComboSucceeded 4"}));
  EXPECT_TRUE(Calls("SetComboLength").empty()) << "the override fixes the length";
  EXPECT_EQ(S().numCombosComplete, 1);
  EXPECT_EQ(S().repStreak, 2) << "the sub-chain's end and the pass's";
  // Hiding every prompt and the maximum leave the sub-chain at its start.
  EXPECT_EQ(combo->CalculateMaxScorePossible(), 400u);
  EXPECT_EQ(sc->currentIndex[0], 0);
  // Moves the sub-chain off its start, so that the 0 expected after hiding everything shows a
  // reset and not a leftover.
  sc->NextGesture(0);
  combo->ComboHUDHideAllUI(true, -1, -1);
  EXPECT_EQ(sc->currentIndex[0], 0);
}

TEST_F(GestureSubChainTest, AMissAtTheLastSubStepEndsTheSubChainAndMovesOn) {
  SubChainRecipe chain;
  chain.entries = {{kP1}, {kP2}};
  chain.entries[1].onMiss = {Script(0, 0x9A0)};
  zGestureSubChain* sc = SubChain(kChain, chain);
  ComboRecipe recipe = Steps({{kP0}, ComboEntryRecipe::Chain(kChain)});
  recipe.entries[1].onMiss = {Script(0, 0x9B0)};
  recipe.entries[0].onAwaited = {Script(0, 0x9C0)};
  recipe.onFailure = {Script(0, 0x9D0)};
  recipe.onFullSuccess = {Script(0, 0x9E0)};
  Start(recipe);
  Move(kP0);
  Move(kP1);
  ASSERT_EQ(sc->currentIndex[0], 1);
  combo->HandleEvent(nullptr, zGestureCombo::kEventComboFailure, nullptr);
  Wait(1);
  // This drops what ran up to the update that carried out the miss, such as the first entry's
  // awaited list from the begin (0x9C0). The four lists that the miss started each have a slot of
  // their own, so their single commands all run in the one update that follows.
  ProbeObject::log.clear();
  Wait(1);
  EXPECT_EQ(Ran(), "0x9a0 0x9b0 0x9c0 0x9d0") << "the sub-step's miss, the entry's, the next step's, the failure's";
  EXPECT_EQ(S().currentComboIndex, 0);
  EXPECT_TRUE(sc->IsSubChainComplete(0));
  EXPECT_FALSE(S().missedGestureThisRep) << "the pass wrapped";
  EXPECT_FALSE(S().missedGestureThisCombo);
  EXPECT_EQ(S().numCombosAttempted, 1) << "a miss that ends the pass counts it";
  EXPECT_EQ(S().numCombosComplete, 0);
  EXPECT_EQ(combo->GetComboGestureTime(0, 1, false), 0.0f) << "no time for a finished sub-chain";
  // A "Reset" puts the sub-chain back to inactive; the combo's restarts its first entry.
  zEntEvent(sc, 0xA8B93047);
  EXPECT_EQ(sc->currentIndex[0], -1);
  zEntEvent(combo, 0x389E01C0);  // "DebugReset": a new piece table, the state cleared
  EXPECT_EQ(S().numCombosAttempted, 0);
  EXPECT_EQ(combo->GetGesturePiece(0, 0), piece[kP0]);
}

// The sub-chain is the only entry, so completing it also wraps the combo from entry 0 to entry 0.
// It has to be restarted there, or the next pass would find it finished. An attempt is counted
// when it ends and not at each sub-step, hence pass - 1 in the middle of a pass.
TEST_F(GestureSubChainTest, AComboOfOneSubChainRestartsItAfterEachPass) {
  SubChainRecipe chain;
  chain.entries = {{kP1}, {kP2}};
  chain.entries[0].onAwaited = {Script(0, 0x9A0)};
  zGestureSubChain* sc = SubChain(kChain, chain);
  ComboRecipe recipe = Steps({ComboEntryRecipe::Chain(kChain)});
  recipe.entries[0].onAwaited = {Script(0, 0x9B0)};
  services.inExercise = true;
  Start(recipe);
  EXPECT_EQ(sc->currentIndex[0], 0) << "the first entry restarted as the action begins";
  Wait(1);
  EXPECT_EQ(Ran(), "0x9b0 0x9a0");
  for (int pass = 1; pass <= 2; ++pass) {
    Move(kP1);
    EXPECT_EQ(sc->currentIndex[0], 1);
    EXPECT_EQ(S().numCombosAttempted, pass - 1);
    Move(kP2);
    EXPECT_EQ(sc->currentIndex[0], 0) << "complete, then restarted for the next pass";
    EXPECT_EQ(S().currentComboIndex, 0);
    EXPECT_EQ(S().numCombosComplete, pass);
    EXPECT_EQ(S().repStreak, pass);
  }
}

// The second Move comes one frame, 0.0625 s, after the first step. The combo's ignore time of 1 s
// would discard it, but the sub-chain's 0 accepts it. The index stays at 1 because that step is
// inside the sub-chain; the wrap to 0 after the last Move shows that both were taken.
TEST_F(GestureSubChainTest, ASubChainsIgnoreTimeReplacesTheCombos) {
  SubChainRecipe chain;
  chain.ignoreTime = 0.0f;
  chain.entries = {{kP1}, {kP2}};
  SubChain(kChain, chain);
  ComboRecipe recipe = Steps({{kP0}, ComboEntryRecipe::Chain(kChain)});
  recipe.ignoreTime = 1.0f;
  Start(recipe);
  EXPECT_EQ(combo->GetGestureIgnoreTime(0), 1.0f);
  EXPECT_EQ(combo->GetGestureIgnoreTime(1), 0.0f);
  Move(kP0);
  Move(kP1);
  EXPECT_EQ(S().currentComboIndex, 1);
  Move(kP2);
  EXPECT_EQ(S().currentComboIndex, 0);
}

// --- The executor -------------------------------------------------------------------

class ComboCommandTest : public GestureComboTest {
 protected:
  // The combo, begun, with the list given as its failure commands; the
  // entries' lists are empty.
  const Vuva::ExerciseCmdList* Commands(std::vector<CmdRecipe> cmds) {
    ComboRecipe recipe = Steps({{kP0, kPrompt0}, {kP1, kPrompt1}});
    recipe.onFailure = std::move(cmds);
    Start(recipe);
    // The list lives in the combo's asset, and the tests compare slots with this very pointer.
    // They start it and call CmdUpdate by hand instead of running frames, so one call is exactly
    // one turn of the executor.
    return &combo->asset->FailureCommands;
  }
  // An NPC the scene finds by its uid, whose behaviour client is the given
  // one (made on the probes' row of the type table, which answers with NPCs
  // meanwhile).
  zNPCBase* FoundNPC(u64 uid, zBTClient* client) {
    // The replacement row is in force until this function returns, so the object has to be
    // inserted and activated before then. Afterwards the probes' type makes probes again.
    TestSupport::ScopedCreate row(Util::RTTID_Dispatcher, [](World::EntityHandleBase* h, void* a) -> World::Entity* {
      auto* npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(h);
      xBaseInit(npc, &static_cast<TestSupport::ProbeAsset*>(a)->base);
      return npc;
    });
    auto* npc = objects.Activate<zNPCBase>(objects.Insert(uid, ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {})));
    if (npc) npc->btClient = client;
    return npc;
  }
};

// The delay of 0.1 s is not reached after one update (0.0625 s) but is after two (0.125 s). The
// two commands without a delay still take an update each, and the slot is free again after the
// last one.
TEST_F(ComboCommandTest, CommandsWithoutDelaysRunOnePerFrame) {
  const auto* list = Commands({Script(0.1f, 0x9A0), Script(0, 0x9B0), Script(0, 0x9C0)});
  combo->CmdStart(list, 0, false);
  EXPECT_EQ(combo->Cmd(0).cmdsList, list) << "the first free slot";
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(Ran(), "");
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(Ran(), "0x9a0");
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(Ran(), "0x9a0 0x9b0");
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(Ran(), "0x9a0 0x9b0 0x9c0");
  EXPECT_EQ(combo->Cmd(0).cmdsList, nullptr);
  // Another player's lists wait for that player's update.
  combo->CmdStart(list, 1, false);
  combo->CmdUpdate(1.0f, 0);
  EXPECT_EQ(combo->Cmd(0).cmdIdx, 0u);
  // Empty lists take no slot.
  combo->CmdStart(&combo->asset->FullSuccessCommands, 0, false);
  // Slot 0 is held by player 1's list, so slot 1 is where the empty list would have shown up.
  EXPECT_EQ(combo->Cmd(1).cmdsList, nullptr);
}

TEST_F(ComboCommandTest, WithEightBusySlotsANewListTakesSlotZero) {
  const auto* list = Commands({Script(5.0f, 0x9A0)});
  // The delay of 5 s keeps all the slots occupied while the next list is started. That list
  // replaces the one in slot 0, whose command has not run, and leaves the other slots alone.
  for (int k = 0; k < zGestureCombo::kCmdSlots; ++k) combo->CmdStart(list, 0, false);
  ComboRecipe other = Steps({{kP0}});
  other.onFailure = {Script(0, 0x9B0)};
  // This second combo serves only to own another list; it is neither activated nor begun.
  const auto* second = &Combo(0x6F0, other)->asset->FailureCommands;
  combo->CmdStart(second, 0, true);
  EXPECT_EQ(combo->Cmd(0).cmdsList, second);
  EXPECT_TRUE(combo->Cmd(0).cmdWasFaithBased);
  EXPECT_EQ(combo->Cmd(1).cmdsList, list);
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(Ran(), "0x9b0");
}

TEST_F(ComboCommandTest, APauseAddressesTheListsOwnerAndAnUnpauseSlotZero) {
  // The first parameter is 0 to pause and 1 to unpause, the second asks for a restart. As player
  // 1's list, the pause leaves player 0 running, yet the unpause reaches player 0 and takes the
  // index from 1 back to 0. Started again for player 0, the same first command does pause player
  // 0.
  const auto* list = Commands({{0, Vuva::kExerciseCmd_Pause, PauseParams(0, false)},
                               {0, Vuva::kExerciseCmd_Pause, PauseParams(1, true)},
                               {0, Vuva::kExerciseCmd_Pause, PauseParams(0, false)}});
  Move(kP0);
  ASSERT_EQ(S().currentComboIndex, 0) << "the prompt was not ready yet";
  Move(kP0);
  ASSERT_EQ(S().currentComboIndex, 1);
  combo->CmdReset();
  combo->CmdStart(list, 1, false);  // a list owned by another player
  combo->CmdUpdate(kDt, 1);
  EXPECT_FALSE(S().comboPaused) << "the pause went to player 1";
  combo->PauseComboWidget(0);
  combo->CmdUpdate(kDt, 1);
  EXPECT_FALSE(S().comboPaused) << "the unpause went to player 0";
  EXPECT_EQ(S().currentComboIndex, 0) << "with a restart";
  combo->CmdReset();
  combo->CmdStart(list, 0, false);
  combo->CmdUpdate(kDt, 0);
  EXPECT_TRUE(S().comboPaused);
}

// Value 1 hides the prompt and 0 shows it. Colour 0 hides in green, 1 in red, and 2 or an unknown
// 7 plainly. The uid that finds nothing uses up its update without a call, so six commands give
// four hides and one show. A prompt shown this way has no step behind it and gets -1 as its time.
TEST_F(ComboCommandTest, PromptCommandsShowAndHideInTheirColour) {
  auto prompt = [](u32 value, u32 colour, u64 uid) {
    return CmdRecipe{0, Vuva::kExerciseCmd_Prompt, RecordBytes().U32(value).U32(colour).U64(uid)};
  };
  const auto* list = Commands({prompt(1, 0, kPrompt2), prompt(1, 1, kPrompt2), prompt(1, 2, kPrompt2),
                               prompt(1, 7, kPrompt2), prompt(0, 0, kPrompt2), prompt(0, 0, 0xDEAD)});
  services.prompts.clear();
  services.shows.clear();
  combo->CmdStart(list, 0, false);
  for (int f = 0; f < 6; ++f) combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(services.hideColours, std::vector<std::string>({"green 0x920", "red 0x920", "plain 0x920", "plain 0x920"}));
  EXPECT_EQ(services.prompts.back(), "show 0x920");
  ASSERT_EQ(services.shows.size(), 1u);
  EXPECT_EQ(services.shows[0].fadeOutTime, -1.0f);
  EXPECT_FALSE(services.shows[0].failIfAlreadyShowing);
}

TEST_F(ComboCommandTest, TheExerciseCommandsReachTheProgrammeManagerAndTheTrainer) {
  ProbeObject* trainer = objects.Probe(0xA00);
  ProbeObject* target = objects.Probe(0xA10);
  // Eight commands take the eight updates below. The overlay with 0 sends nothing, and types 8 and
  // 99 are skipped without blocking the list, so the log holds two events: the overlay 0x55 to the
  // trainer and the animation to 0xA10. The 1.0 in the animation's event is not in the record; the
  // executor puts it in.
  const auto* list = Commands({
      {0, Vuva::kExerciseCmd_Done, RecordBytes().U8(1).U8(1)},
      {0, Vuva::kExerciseCmd_Done, RecordBytes().U8(0).U8(0)},
      {0, Vuva::kExerciseCmd_Repetition, {}},
      {0, Vuva::kExerciseCmd_TrainerOverlay, RecordBytes().U32(0x55)},
      {0, Vuva::kExerciseCmd_TrainerOverlay, RecordBytes().U32(0)},
      {0, Vuva::kExerciseCmd_Animation, RecordBytes().U64(0xA10).U32(12).At(20).F32(0.75f)},
      {0, 8, {}},
      {0, 99, {}},
  });
  services.trainer = trainer;
  ProbeObject::log.clear();
  combo->CmdStart(list, 0, false);
  for (int f = 0; f < 8; ++f) combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(combo->Cmd(0).cmdsList, nullptr) << "unknown types are passed over";
  EXPECT_EQ(services.exercise, std::vector<std::string>({"done -1 skip", "done 0", "rep 0"}));
  ASSERT_EQ(ProbeObject::log.size(), 2u);
  EXPECT_EQ(ProbeObject::log[0].to, trainer->id);
  EXPECT_EQ(ProbeObject::log[0].event, zEntEvents::AnimOverlayPlay);
  EXPECT_EQ(ProbeObject::log[0].param, RecordBytes().U32(0x55).At(16).bytes);
  EXPECT_EQ(ProbeObject::log[1].to, target->id);
  EXPECT_EQ(ProbeObject::log[1].event, zEntEvents::AnimPlay);
  EXPECT_EQ(ProbeObject::log[1].param, RecordBytes().U32(12).F32(1.0f).F32(0.75f).At(16).bytes);
  // The rate ignores them.
  RateRecipe rate;
  rate.entries = {{kP0}};
  rate.onFailure = {{0, Vuva::kExerciseCmd_Repetition, {}}, {0, Vuva::kExerciseCmd_TrainerOverlay, RecordBytes().U32(1)}};
  zGestureRate* r = Rate(0x700, rate);
  r->CmdStart(&r->asset->FailureCommands);
  r->CmdUpdate(kDt);
  r->CmdUpdate(kDt);
  EXPECT_EQ(services.exercise.size(), 3u);
  EXPECT_EQ(ProbeObject::log.size(), 2u);
}

// The same state change has opposite effects. The combo's executor drops one list per update
// without running its commands, so two lists need two updates, while the rate's runs one command
// in each of the same two updates.
TEST_F(ComboCommandTest, LeavingTheExerciseDropsTheCombosListsWhileTheRatesGoOn) {
  const auto* list = Commands({Script(0, 0x9A0), Script(0, 0x9B0)});
  RateRecipe rate;
  rate.entries = {{kP0}};
  rate.onFailure = {Script(0, 0x9C0), Script(0, 0x9D0)};
  zGestureRate* r = Rate(0x700, rate);
  combo->CmdReset();
  combo->CmdStart(list, 0, false);
  combo->CmdStart(list, 0, false);
  r->CmdStart(&r->asset->FailureCommands);
  services.programState = 0;
  combo->CmdUpdate(kDt, 0);
  r->CmdUpdate(kDt);
  EXPECT_EQ(combo->Cmd(0).cmdsList, nullptr);
  EXPECT_EQ(combo->Cmd(1).cmdsList, list) << "one list dropped per frame";
  combo->CmdUpdate(kDt, 0);
  r->CmdUpdate(kDt);
  EXPECT_EQ(combo->Cmd(1).cmdsList, nullptr);
  EXPECT_EQ(Ran(), "0x9c0 0x9d0");
}

// A behaviour client whose blackboard holds one integer.
class TestClient : public zBTClient {
 public:
  static constexpr u32 kKey = 0x1234;
  TestClient() {
    blackboard.Init(16);
    blackboard.Register<int>(kKey, 0, false, false);
  }
  ~TestClient() override { blackboard.Exit(); }
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3&, bool) override { return 0.0f; }
  int Value() const {
    // The -1 is not a value these tests write, so a read that finds nothing can be told from the
    // registered 0.
    int v = -1;
    blackboard.Read(kKey, v);
    return v;
  }
};

// A blackboard write of value into the key: condition, target kind and id.
CmdRecipe WriteCmd(u32 condition, u32 kind, u64 target, s32 value) {
  // The record has the condition at offset 0, the kind at 4 and the target at 8: a 32-bit player
  // number for kind 1, otherwise a 64-bit uid. The write itself starts at 16 and its value part at
  // 32; At pads up to there, so the shorter player number does not shift what follows. Kind 0
  // names an object by uid and kind 2 the trainer, whose target is not used.
  RecordBytes b;
  b.U32(condition).U32(kind);
  if (kind == 1) {
    b.U32(static_cast<u32>(target));
  } else {
    b.U64(target);
  }
  b.At(16).U32(TestClient::kKey).U32(Vuva::eSourceType_Value).U32(Vuva::eBlackboardVariableType_Integer);
  b.At(32).U32(Vuva::eNumericWriteType_SetTo).S32(value);
  return {0, Vuva::kExerciseCmd_Blackboard, b};
}

// The test player's AI client, its blackboard holding the one integer while
// this lives.
class PlayerClient {
 public:
  explicit PlayerClient(zNetCommonPlayer& player) : board_(player.playerAI.blackboard) {
    board_.Init(16);
    board_.Register<int>(TestClient::kKey, 0, false, false);
  }
  ~PlayerClient() { board_.Exit(); }
  // The destructor calls Exit on the player's own blackboard, held by reference. A copy would do
  // so a second time.
  PlayerClient(const PlayerClient&) = delete;
  PlayerClient& operator=(const PlayerClient&) = delete;
  int Value() const {
    int v = -1;
    board_.Read(TestClient::kKey, v);
    return v;
  }

 private:
  zBlackboard& board_;
};

TEST_F(ComboCommandTest, BlackboardWritesReachTheTrainerFromBothExecutors) {
  TestClient trainerClient;
  zNPCBase trainerNPC(nullptr);  // the trainer: an NPC with its own client
  trainerNPC.id = 0xA00;
  trainerNPC.btClient = &trainerClient;
  zNPCBase* trainer = &trainerNPC;
  const auto* list = Commands({WriteCmd(1, 2, 0, 5)});
  combo->CmdStart(list, 0, false);
  // Without a trainer the command is used up and nothing is written, so the list has to be started
  // again once there is one.
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(trainerClient.Value(), 0) << "no current exercise, no trainer";
  services.trainer = trainer;
  combo->CmdStart(list, 0, false);
  combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(trainerClient.Value(), 5);
  RateRecipe rate;
  rate.entries = {{kP0}};
  rate.onFailure = {WriteCmd(7, 2, 0, 9)};  // the rate looks at no condition
  zGestureRate* r = Rate(0x700, rate);
  r->CmdStart(&r->asset->FailureCommands);
  r->CmdUpdate(kDt);
  EXPECT_EQ(trainerClient.Value(), 9);
}

// Condition 1 writes in every case, 0 when the step was not faith-based, 2 when it was, and 3 in
// neither case. The faith flag is the one given to CmdStart, not something read from the combo's
// pieces, which is why a plain entry serves for all eight cases.
TEST_F(ComboCommandTest, TheConditionOfAWriteAndItsTargets) {
  TestClient npcClient;
  zNPCBase* npc = FoundNPC(0xA00, &npcClient);
  ASSERT_NE(npc, nullptr);
  PlayerClient playerClient(services.body);
  struct Case {
    u32 condition;
    bool faithBased;
    bool writes;
  };
  const Case cases[] = {{1, false, true}, {1, true, true},  {0, false, true}, {0, true, false},
                        {2, false, false}, {2, true, true}, {3, false, false}, {3, true, false}};
  u64 uid = 0x6A0;
  for (const Case& c : cases) {
    ComboRecipe one = Steps({{kP0}});
    one.onFailure = {WriteCmd(c.condition, 0, npc->id, 1)};
    zGestureCombo* w = Combo(++uid, one);
    // Back to 0 before each case, or the 1 written by an earlier case would pass for this one's.
    npcClient.blackboard.Write(TestClient::kKey, 0);
    w->CmdStart(&w->asset->FailureCommands, 0, c.faithBased);
    w->CmdUpdate(kDt, 0);
    EXPECT_EQ(npcClient.Value(), c.writes ? 1 : 0) << "condition " << c.condition << " faith " << c.faithBased;
  }
  ComboRecipe recipe = Steps({{kP0}});
  // Player numbers count from 1. The one valid write carries 3 and the others 4, so a write that
  // went to the wrong place would show by its value.
  recipe.onFullSuccess = {WriteCmd(1, 1, 1, 3), WriteCmd(1, 1, 2, 4), WriteCmd(1, 1, 0, 4), WriteCmd(1, 0, 0xDEAD, 4),
                          WriteCmd(1, 3, npc->id, 4)};
  Start(recipe);
  npcClient.blackboard.Write(TestClient::kKey, 0);
  combo->CmdStart(&combo->asset->FullSuccessCommands, 0, false);
  for (int f = 0; f < 5; ++f) combo->CmdUpdate(kDt, 0);
  EXPECT_EQ(playerClient.Value(), 3) << "player 1 only: 2 is beyond the count, 0 names none";
  EXPECT_EQ(npcClient.Value(), 0) << "kind 3 and an unknown uid write nothing";
}

}  // namespace
}  // namespace ComboTests
