// The fitness leaves: the conditions' answers over the programme manager
// and the players, in one table; the gesture-piece actions' order, loops and
// timer; the flow actions answer at once and reach the manager.
#include "Core/x/xString.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zNetPlayer.h"
#include "Platform/BigEndian.h"
#include "tests/Support/BTNodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fitness_nodes_test {

using namespace BTNodeTest;

// Base fixture for the leaf tests here: it resets the programme manager and builds a fresh
// TreeRunner around each test. Tests build a node by name through Evaluate or Action and check it
// against the manager, the test input and the test services.
class FitnessNodesTest : public NodeWorld {
 protected:
  void SetUp() override {
    NodeWorld::SetUp();
    ResetEPM();
    // The runner is built last and released first in TearDown, so the nodes' factories exist only
    // while the world set up by NodeWorld does.
    runnerHolder = std::make_unique<TreeRunner>();
  }
  void TearDown() override {
    runnerHolder.reset();
    ResetEPM();
    NodeWorld::TearDown();
  }
  // Builds the condition whose type is the hash of its name, asks it once and destroys it. The
  // casts drop the record's type, so the compiler cannot catch a name paired with the wrong
  // record; each caller must match them.
  template <class R>
  bool Evaluate(const char* name, const R& record) {
    TreeRunner& runner = *runnerHolder;
    zBTCondition* c = runner.conditions.Build(static_cast<int>(xStrHash(name)),
                                              reinterpret_cast<Vuva::ConditionBase*>(const_cast<R*>(&record)));
    const bool answer = c->Evaluate();
    runner.conditions.Destroy(c);
    return answer;
  }
  // Builds an action and hands it to the caller, who must give it back through Destroy. The record
  // is passed by address, so keep it alive until then, as the tests do with a local or a static
  // one.
  template <class R>
  zBTAction* Action(const char* name, const R& record) {
    return runnerHolder->actions.Build(static_cast<int>(xStrHash(name)),
                                reinterpret_cast<Vuva::ActionBase*>(const_cast<R*>(&record)));
  }
  void Destroy(zBTAction* a) { runnerHolder->actions.Destroy(a); }
  // Held by pointer so that the runner's lifetime follows SetUp and TearDown rather than the
  // fixture's constructor and destructor.
  std::unique_ptr<TreeRunner> runnerHolder;
};

// A zeroed record as large as the largest the fitness leaves read.
struct None {
  u8 unused[32] = {};
};

// Runs every condition through one table. The rows cover the ordinary answers and the edges:
// unknown operators, player numbers that name nobody, and a world without players.
TEST_F(FitnessNodesTest, TheConditionsAnswerFromTheManagerAndThePlayers) {
  using namespace Vuva;
  // Taken once and used by the rows after every ResetEPM, so the reset must leave the manager at
  // the same address.
  ExerciseProgramManager& m = *GetEPM();
  // Both the preparation and the question are stored as functions, because they must run after the
  // loop has reset the world, not while the table is being built.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<bool()> ask;
    bool expected;
  };
  // Player numbers count from 1. Players 0 and 2 of 1 answer false even for "less than 0.5", which
  // a rate of 0 would satisfy, so the player is checked as well as the comparison.
  auto rate = [this](s32 player, u32 op, float perSecond) {
    Condition_Exercise_CheckGestureRate r{};
    r.playerNum = player;
    r.compOperator = op;
    r.gesturesPerSecond = perSecond;
    return Evaluate("Condition_Exercise_CheckGestureRate", r);
  };
  // The time is rounded up before the comparison, so 0.01 s counts as 1 and is already greater
  // than 0. An operator that names no comparison answers false, whatever the time.
  auto prevTime = [this](u32 op) {
    Condition_Exercise_VersusPrevTime r{};
    r.compOperator = op;
    return Evaluate("Condition_Exercise_VersusPrevTime", r);
  };
  // Check type 0 asks about all players and type 1 about the one given. With no players the first
  // holds, as there is nobody to contradict it, while the second fails for want of that player.
  // Type 2 answers false.
  auto control = [this](u8 type, u32 player) {
    Condition_IsPlayerControlOn r{};
    r.CheckType = type;
    r.PlayerIndex = player;
    return Evaluate("Condition_IsPlayerControlOn", r);
  };
  // The idle limit decides the answer here: with an idle time of 0, a limit of 1 s is not reached
  // and the motion is bad, while a limit of 0 s is reached at once and it is not.
  auto motionBad = [this](u32 player, float idleMax) {
    Condition_IsMotionBad r{};
    r.PlayerIndex = player;
    r.IdleMaxTime = idleMax;
    return Evaluate("Condition_IsMotionBad", r);
  };
  // The name is a parameter because the seconds and the percent conditions read the same record.
  // At 54 s of 60 the first compares 6 and the second 6 / 60 = 10 %, and both hold when the value
  // equals the limit.
  auto remaining = [this](const char* name, float v) {
    Condition_Exercise_TimeRemaining r{};
    r.time = v;
    return Evaluate(name, r);
  };
  auto moving = [this](s32 player) {
    Condition_IsControllerMoving r{};
    r.PlayerIndex = player;
    return Evaluate("Condition_IsControllerMoving", r);
  };
  auto nothing = [] {};
  const std::vector<Case> cases = {
      // The manager's chain rate is 0 for every player.
      {"rate > 0.5", nothing, [&] { return rate(1, BoolOperator_Greater, 0.5f); }, false},
      {"rate < 0.5", nothing, [&] { return rate(1, BoolOperator_Less, 0.5f); }, true},
      {"rate == 0", nothing, [&] { return rate(1, BoolOperator_EqualTo, 0.0f); }, true},
      {"rate, unknown operator", nothing, [&] { return rate(1, 6, 0.5f); }, false},
      {"rate of player 2 of 1", nothing, [&] { return rate(2, BoolOperator_Less, 0.5f); }, false},
      {"rate of player 0", nothing, [&] { return rate(0, BoolOperator_Less, 0.5f); }, false},
      // The ceiling of the time in the exercise against 0.
      {"time 0 > 0", [&] { m.timeInExercise = 0.0f; }, [&] { return prevTime(BoolOperator_Greater); }, false},
      {"time 0 == 0", [&] { m.timeInExercise = 0.0f; }, [&] { return prevTime(BoolOperator_EqualTo); }, true},
      {"time 0.01 > 0", [&] { m.timeInExercise = 0.01f; }, [&] { return prevTime(BoolOperator_Greater); }, true},
      {"time 0.01 != 0", [&] { m.timeInExercise = 0.01f; }, [&] { return prevTime(BoolOperator_NotEq); }, true},
      {"time, unknown operator", [&] { m.timeInExercise = 0.01f; }, [&] { return prevTime(17); }, false},
      // No current exercise: a 60 s limit; 6 s remain.
      {"6 s left <= 6", [&] { m.timeInExercise = 54.0f; },
       [&] { return remaining("Condition_Exercise_TimeRemaining", 6.0f); }, true},
      {"6 s left <= 5", [&] { m.timeInExercise = 54.0f; },
       [&] { return remaining("Condition_Exercise_TimeRemaining", 5.0f); }, false},
      {"10 % left <= 10 %", [&] { m.timeInExercise = 54.0f; },
       [&] { return remaining("Condition_Exercise_PercentTimeRemaining", 10.0f); }, true},
      {"10 % left <= 9 %", [&] { m.timeInExercise = 54.0f; },
       [&] { return remaining("Condition_Exercise_PercentTimeRemaining", 9.0f); }, false},
      // Player control.
      {"all players' control, no players", [&] { SetPlayerCount(0); }, [&] { return control(0, 0); }, true},
      {"player 1's control, no players", [&] { SetPlayerCount(0); }, [&] { return control(1, 1); }, false},
      {"another check type", nothing, [&] { return control(2, 1); }, false},
      // Motion: the test input's controllers report no idle time.
      {"moving without a gesture", nothing, [&] { return motionBad(1, 1.0f); }, true},
      {"still for the idle time", nothing, [&] { return motionBad(1, 0.0f); }, false},
      {"motion of player 2 of 1", nothing, [&] { return motionBad(2, 1.0f); }, false},
      {"motion of player 0", nothing, [&] { return motionBad(0, 1.0f); }, false},
      // Either controller of the player moving.
      {"both controllers still", nothing, [&] { return moving(1); }, false},
      {"the remote moving", [&] { input.moving[Vuva::ePad_Primary] = true; }, [&] { return moving(1); }, true},
      {"the Nunchuk moving", [&] { input.moving[Vuva::ePad_Secondary] = true; }, [&] { return moving(1); }, true},
      {"moving, player 2 of 1", [&] { input.moving[Vuva::ePad_Primary] = true; }, [&] { return moving(2); }, false},
      {"moving, player 0", [&] { input.moving[Vuva::ePad_Primary] = true; }, [&] { return moving(0); }, false},
      // The manager's flags and the fixed answers.
      {"restarted", [&] { m.exerciseWasRestarted = true; },
       [&] { return Evaluate("Condition_Exercise_ExerciseWasRestarted", None{}); }, true},
      {"not restarted", nothing, [&] { return Evaluate("Condition_Exercise_ExerciseWasRestarted", None{}); }, false},
      {"programme active", [&] { m.SetSessionType(eSessionType_RecommendedProgram); },
       [&] { return Evaluate("Condition_Exercise_ProgramActive", None{}); }, true},
      {"in a session", [&] { m.SetSessionType(eSessionType_RecommendedProgram); },
       [&] { return Evaluate("Condition_Exercise_IsInSessionOrActivity", None{}); }, false},
      {"single player", nothing, [&] { return Evaluate("Condition_Exercise_IsSinglePlayer", None{}); }, true},
      {"player winning", nothing, [&] { return Evaluate("Condition_Exercise_IsPlayerWinning", None{}); }, true},
      {"skip intro", nothing, [&] { return Evaluate("Condition_Exercise_ShouldSkipIntro", None{}); }, false},
      {"skip tutorial", nothing, [&] { return Evaluate("Condition_Exercise_ShouldSkipTutorial", None{}); }, false},
      {"reps remaining", nothing, [&] { return Evaluate("Condition_Exercise_RepsRemaining", None{}); }, false},
      {"reps remaining min", nothing, [&] { return Evaluate("Condition_Exercise_RepsRemainingMin", None{}); }, false},
      {"percent reps", nothing, [&] { return Evaluate("Condition_Exercise_PercentRepsRemaining", None{}); }, false},
      {"push-it reps", nothing, [&] { return Evaluate("Condition_Exercise_RepsPushItRemaining", None{}); }, false},
  };
  // The world is put back to one player and still controllers before each row's own arrangement,
  // which may then override it, as the rows with no players do. The moving flags belong to the
  // test input, so they are cleared separately; otherwise the remote's row would make the
  // Nunchuk's row pass by itself.
  for (const Case& c : cases) {
    ResetEPM();
    SetPlayerCount(1);
    input.moving[0] = input.moving[1] = false;
    c.arrange();
    EXPECT_EQ(c.ask(), c.expected) << c.what;
  }
}

// With no pieces, the in-order mode has nothing left to match and succeeds on the first update,
// while the any-piece mode has nothing that could match and runs on.
TEST_F(FitnessNodesTest, AnEmptyPieceListSucceedsAtOnceInOrderAndNeverForAnyPiece) {
  struct Case {
    u32 mode;
    eTaskState first;
  };
  // Mode 1 is the in-order one. Mode 7 stands for any other value and must behave like 0.
  for (const Case& c : std::vector<Case>{{1, eTaskState_Complete}, {0, eTaskState_Running}, {7, eTaskState_Running}}) {
    Vuva::Action_NPC_GestureCorrect r{};
    r.StopWhenCorrect = c.mode;
    zBTAction* a = Action("Action_NPC_GestureCorrect", r);
    ASSERT_EQ(a->GetFamily(), 3);
    a->Begin();
    EXPECT_EQ(a->Update(1.0f / 60.0f), c.first) << c.mode;
    // Repeated updates without a new Begin must keep giving the first answer, whether it was
    // Complete or Running.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a->Update(1.0f / 60.0f), c.first) << c.mode;
    a->End();
    Destroy(a);
  }
}

// The piece list is empty, so no match can reload the timer or finish a loop, and the timer alone
// ends the action. The result must be the same for an endless action (0 loops) and one of two
// loops.
TEST_F(FitnessNodesTest, TheOverTimeActionFailsWhenItsTimerRunsOutWithoutAMatch) {
  for (u32 loops : {0u, 2u}) {
    Vuva::Action_NPC_GestureCorrectOverTime r{};
    r.StopWhenCorrect = 0;
    r.LoopCount = loops;
    r.Timer = 0.1f;
    zBTAction* a = Action("Action_NPC_GestureCorrectOverTime", r);
    // The same action is run twice: 0.05 + 0.04 = 0.09 s stays inside the 0.1 s timer and a
    // further 0.02 s passes it. If Begin did not reload the timer, the second run would fail on
    // its first update.
    for (int run = 0; run < 2; ++run) {  // each run starts the timer afresh
      a->Begin();
      EXPECT_EQ(a->Update(0.05f), eTaskState_Running) << loops;
      EXPECT_EQ(a->Update(0.04f), eTaskState_Running) << loops;
      EXPECT_EQ(a->Update(0.02f), eTaskState_Fail) << loops;
      a->End();
    }
    Destroy(a);
  }
}

// Each action gets an update of zero length, so its success cannot depend on time passing. Only
// the wrap-up row looks at the manager, through the event flag it must raise; the other rows check
// the answer alone.
TEST_F(FitnessNodesTest, TheFlowActionsAnswerAtOnceAndReachTheManager) {
  ExerciseProgramManager& m = *GetEPM();
  struct Case {
    const char* name;
    std::function<bool()> reached;
  };
  for (const Case& c : std::vector<Case>{
           {"Action_Exercise_WrapUpComplete", [&] { return m.receivedSuccessContinueEvent; }},
           {"Action_Exercise_CamTransition", [] { return true; }},
           {"Action_NPC_GiveGestureTrackingClue", [] { return true; }},
           {"Action_Exercise_SetGestureRate", [] { return true; }},
           {"Action_Exercise_GestureChainSetIndex", [] { return true; }},
       }) {
    // Clears what the previous row left in the manager, so a raised flag comes from this row's
    // action.
    ResetEPM();
    static const None kRecord;  // the record outlives the action
    zBTAction* a = Action(c.name, kRecord);
    a->Begin();
    EXPECT_EQ(a->Update(0.0f), eTaskState_Complete) << c.name;
    EXPECT_TRUE(c.reached()) << c.name;
    a->End();
    Destroy(a);
  }
}

}  // namespace fitness_nodes_test

namespace fitness_widget_nodes_test {

using namespace BTNodeTest;
using fitness_nodes_test::FitnessNodesTest;

// SetUp creates pieces under kA and kB. No piece is created under kMissing, so a list that names
// it resolves to a null entry.
constexpr u64 kA = 0x500, kB = 0x501, kMissing = 0x5FF;

// Marks a piece matched for player slot 0 (or clears it) as its latest
// update would.
void Match(zGesturePiece* p, bool on) { p->gestureChanged[0] = p->gestureCorrect[0] = on; }

// Adds two gesture pieces and a way to list them in a record. Tests set the pieces' match flags by
// hand between updates, so no real gesture recognition is involved.
class FitnessWidgetNodesTest : public FitnessNodesTest {
 protected:
  // The base class must go first, since the pieces are created in the world it sets up.
  void SetUp() override {
    FitnessNodesTest::SetUp();
    a = Piece(kA, {});
    b = Piece(kB, {});
  }
  zGesturePiece* a = nullptr;
  zGesturePiece* b = nullptr;
  // Backing store for a record's piece list, in the big-endian form of asset data. The record only
  // points into it, so it has to outlive the record's use, and a second call to Pieces changes the
  // list seen by records filled earlier.
  std::vector<BE<u64>> uids;
  template <class R>
  void Pieces(R& r, std::vector<u64> ids) {
    // Filled before its address is taken below, because assigning may move the vector's storage.
    uids.assign(ids.begin(), ids.end());
    r.GesturePieces.count = static_cast<u32>(uids.size());
    r.GesturePieces.data.Set(uids.data());
  }
};

// Follows sequenceIdx through the in-order mode: it moves on only when the piece it stands at
// matches, and success is answered on the update after it has passed the last one.
TEST_F(FitnessWidgetNodesTest, InOrderSuccessComesOneUpdateAfterTheLastMatch) {
  Vuva::Action_NPC_GestureCorrect r{};
  r.StopWhenCorrect = 1;
  Pieces(r, {kA, kMissing, kB});
  zBTAction* act = Action("Action_NPC_GestureCorrect", r);
  auto* g = static_cast<zNPCBTGestureCorrectAction*>(act);
  // The uids are turned into piece pointers while the action is built, before any Begin. An
  // unknown uid keeps its place as null instead of being dropped, so the count stays 3.
  ASSERT_EQ(g->pieceCount, 3u);
  EXPECT_EQ(g->gesturePieces[0], a);
  EXPECT_EQ(g->gesturePieces[1], nullptr) << "a uid that names no piece";
  act->Begin();
  // The second real piece matches while the first is still awaited; the sequence must not skip
  // ahead.
  Match(b, true);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Running) << "b is not the next piece";
  Match(b, false);
  Match(a, true);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
  EXPECT_EQ(g->sequenceIdx, 1u);
  // The index now stands at the null entry, which cannot match, so the sequence never gets to b
  // and the action neither succeeds nor fails.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(act->Update(0.1f), eTaskState_Running) << "the missing piece never matches";
  Destroy(act);

  // The shared uid store is refilled only after the first action has been destroyed.
  Pieces(r, {kA, kB});
  act = Action("Action_NPC_GestureCorrect", r);
  act->Begin();
  // With two pieces, a moves the index to 1 and b moves it to 2, still answering Running. The next
  // update finds the index at the end and succeeds with no piece matching. An empty list, already
  // at its end, succeeds on its first update for the same reason.
  Match(a, true);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
  Match(a, false);
  Match(b, true);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Running) << "the last piece matched";
  Match(b, false);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Complete) << "success on the update after";
  act->Begin();
  EXPECT_EQ(static_cast<zNPCBTGestureCorrectAction*>(act)->sequenceIdx, 0u) << "a new run starts over";
  Destroy(act);

  // In any-piece mode the second piece is enough although a has not matched, and the answer comes
  // in the same update, without the extra one of the in-order mode.
  r.StopWhenCorrect = 0;
  act = Action("Action_NPC_GestureCorrect", r);
  act->Begin();
  EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
  Match(b, true);
  EXPECT_EQ(act->Update(0.1f), eTaskState_Complete) << "any piece, at once";
  Match(b, false);
  Destroy(act);
}

// Unlike the untimed action, this one answers Complete in the very update of the last match. Two
// loops of a then b need four matches, each within 0.1 s of the one before.
TEST_F(FitnessWidgetNodesTest, OverTimeLoopsReloadTheTimerOnEachMatchAndAnswerInTheSameUpdate) {
  Vuva::Action_NPC_GestureCorrectOverTime r{};
  r.StopWhenCorrect = 1;
  r.LoopCount = 2;
  r.Timer = 0.1f;
  Pieces(r, {kA, kB});
  zBTAction* act = Action("Action_NPC_GestureCorrectOverTime", r);
  act->Begin();
  // Raises the piece's match for one update only and then clears it, so a single match cannot be
  // counted again by the next step. A null piece lets time pass without a match.
  auto step = [&](zGesturePiece* p, float dt) {
    if (p) Match(p, true);
    const eTaskState s = act->Update(dt);
    if (p) Match(p, false);
    return s;
  };
  // After 0.06 s, 0.04 s are left; the match of a at 0.03 s sets the timer back to 0.1 s. The next
  // 0.08 s therefore leave 0.02 s, where a timer without the reload would have run out.
  EXPECT_EQ(step(nullptr, 0.06f), eTaskState_Running);
  EXPECT_EQ(step(a, 0.03f), eTaskState_Running) << "a match reloads the timer";
  EXPECT_EQ(step(nullptr, 0.08f), eTaskState_Running) << "0.17 s since the start, 0.08 s since the match";
  EXPECT_EQ(step(b, 0.01f), eTaskState_Running) << "the first pass";
  EXPECT_EQ(step(a, 0.01f), eTaskState_Running);
  EXPECT_EQ(step(b, 0.01f), eTaskState_Complete) << "the second pass, answered in the same update";
  Destroy(act);

  r.LoopCount = 0;  // endless: never succeeds
  act = Action("Action_NPC_GestureCorrectOverTime", r);
  act->Begin();
  // Ten matches 0.05 s apart make 0.5 s, five times the timer, and five full passes, yet the
  // action neither fails nor succeeds.
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(step(a, 0.05f), eTaskState_Running) << pass;
    EXPECT_EQ(step(b, 0.05f), eTaskState_Running) << pass;
  }
  // The last match left a full 0.1 s: 0.09 s stays inside it and 0.02 s more passes it, so failure
  // is the only end for an endless action.
  EXPECT_EQ(step(nullptr, 0.09f), eTaskState_Running);
  EXPECT_EQ(step(nullptr, 0.02f), eTaskState_Fail) << "0.1 s without a match";
  Destroy(act);
}

// Runs one action three times to cover the three ways its prompt goes away: hidden in green on
// success, hidden plainly when the exercise ends, and hidden at once when the action is torn down
// early.
TEST_F(FitnessWidgetNodesTest, TheOrientationActionWaitsThreeUpdatesAndHidesItsPromptWhenTheExerciseEnds) {
  zGestureOrientation* o = OrientationWidget(0x800, {});
  objects.Probe(0x810);
  Vuva::Action_PlayerAI_GestureOrientation r{};
  r.GestureOrientation = 0x800;
  r.PlayerIndex = 3;  // names no player: slot 0
  r.HUDInWorldParams = 0x810;
  // Set before Begin, since the action hides its prompt as soon as it finds the exercise in
  // another state.
  GetEPM()->exerciseState = eES_Exercising;
  zBTAction* act = Action("Action_PlayerAI_GestureOrientation", r);
  act->Begin();
  EXPECT_TRUE(o->inPlayerAction) << "started";
  EXPECT_EQ(services.prompts, std::vector<std::string>{"show 0x810"});
  // The hold is already long enough before the first update, so an action that tested it during
  // its three waiting updates would complete too early and be caught by the loop.
  o->completeTimer = 2.0f;  // held past TimeToHold
  for (int i = 0; i < 3; ++i) EXPECT_EQ(act->Update(0.1f), eTaskState_Running) << "update " << i << " tests nothing";
  EXPECT_TRUE(services.holds.empty());
  // The fourth update is the first to test the hold. It completes, reports one hold and hides the
  // prompt.
  EXPECT_EQ(act->Update(0.1f), eTaskState_Complete);
  EXPECT_EQ(services.holds.size(), 1u);
  EXPECT_EQ(services.hideColours, std::vector<std::string>{"green 0x810"});
  act->End();
  EXPECT_EQ(services.prompts.back(), "hide 0x810") << "the action hid it already: no second hide";
  EXPECT_FALSE(o->inPlayerAction) << "reset at the end";

  // The exercise leaves eES_Exercising: the prompt is hidden, the action runs on.
  services.prompts.clear();
  services.hideColours.clear();
  act->Begin();
  GetEPM()->exerciseState = eES_ExerciseDone_Transition;
  // Six updates outlast the three-update wait, so the action is shown to run on after the exercise
  // has ended, and the prompt to be hidden once rather than on every update.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
  EXPECT_EQ(services.prompts, (std::vector<std::string>{"show 0x810", "hide 0x810"}));
  EXPECT_EQ(services.hideColours, std::vector<std::string>{"plain 0x810"});
  act->End();
  EXPECT_EQ(services.prompts.size(), 2u) << "a forgotten prompt is not hidden again";

  // Torn down before completion: hidden at once.
  GetEPM()->exerciseState = eES_Exercising;
  // Only one update is made, so the prompt is still showing when End comes. End then hides it with
  // the immediate form, which the services record differently from the ordinary hide.
  act->Begin();
  act->Update(0.1f);
  act->End();
  EXPECT_EQ(services.prompts.back(), "hide now 0x810");
  Destroy(act);
}

TEST_F(FitnessWidgetNodesTest, TheComboActionCarriesItsScoreAndEndsTheWidgetsActionOnlyInCleanup) {
  objects.Probe(0x830);
  // The entry has a prompt of its own, so the end of the widget's action can be seen as one more
  // hide in the services' record.
  zGestureCombo* combo = Combo(0x900, {.entries = {GameTest::ComboEntryRecipe(kA, 0x830)}, .onFailure = {}, .onFullSuccess = {}});
  // This combo has no entries; it serves only to hold the score that the action takes over at
  // Begin and returns at End.
  zGestureCombo* source = Combo(0x901, {});
  source->SetScore(0, 40);
  Vuva::Action_PlayerAI_Gesture_Combo_Correct r{};
  r.GestureCombo = 0x900;
  r.PlayerIndex = 0;  // names no player: slot 0
  r.ScoreCopySource = 0x901;
  zBTAction* act = Action("Action_PlayerAI_Gesture_Combo_Correct", r);
  act->Begin();
  EXPECT_TRUE(combo->State(0).isInExerciseAction);
  EXPECT_EQ(combo->GetScore(0), 40u) << "copied from the source";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
  // The score changes during the action, so the 55 found in the source afterwards must have been
  // copied back at End and cannot be the 40 it started with.
  combo->SetScore(0, 55);
  act->End();
  EXPECT_EQ(source->GetScore(0), 55u) << "copied back at the end";
  // Hides are counted rather than the whole record compared, so other prompt traffic during the
  // updates does not matter. The count is taken after End and before Destroy, which pins the extra
  // hide on the cleanup.
  const auto hides = [&] { return std::count(services.prompts.begin(), services.prompts.end(), "hide 0x830"); };
  const auto before = hides();
  EXPECT_TRUE(combo->State(0).isInExerciseAction) << "End does not end the widget's action";
  Destroy(act);
  EXPECT_EQ(hides(), before + 1) << "Cleanup ended it: the widget hid its prompts";
}

TEST_F(FitnessWidgetNodesTest, TheRateActionKeepsItsWidgetInActionUntilCleanup) {
  struct Case {
    u64 widget;
    s32 player;
    bool reaches;
  };
  // Player 1 is slot 0; player 2 of 1 names no player and falls back to
  // slot 0; an object that is no rate widget is left alone.
  for (const Case& c : std::vector<Case>{{0x910, 1, true}, {0x911, 2, true}, {0x912, 1, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.widget);
    GameTest::RateRecipe recipe;
    recipe.entries = {GameTest::RateEntryRecipe(kA)};
    zGestureRate* rate = Rate(c.widget, recipe);
    Vuva::Action_PlayerAI_Gesture_Rate r{};
    // The last row points the action at a gesture piece: the uid resolves, but to the wrong type.
    // The row's own rate widget is still created, to show that it stays untouched.
    r.GestureRate = c.reaches ? c.widget : kA;  // kA is a piece
    r.PlayerIndex = c.player;
    zBTAction* act = Action("Action_PlayerAI_Gesture_Rate", r);
    act->Begin();
    EXPECT_EQ(rate->State(0).isInExerciseAction, c.reaches);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(act->Update(0.1f), eTaskState_Running);
    act->End();
    EXPECT_EQ(rate->State(0).isInExerciseAction, c.reaches) << "End leaves the widget in its action";
    Destroy(act);
    EXPECT_FALSE(rate->State(0).isInExerciseAction);
  }
}

// The workout's countdown and the HUD's events.
class CountdownHooks : public zWorkoutHooks, public zProgramHooks {
 public:
  void HudPlayCountdownTimer() override { ++countdowns; }
  void HudEvent(u32 event) override { events.push_back(event); }
  int countdowns = 0;
  std::vector<u32> events;
};

TEST_F(FitnessWidgetNodesTest, TheCountdownActionPlaysTheCountdownAndShowsTheTimerOfTimedSegments) {
  constexpr u32 kHideConditions = 0xFC72EB7B, kShowTimer = 0x946577EB, kShowExerciseTimer = 0x670A74CB;
  // A local object registered under both hook interfaces, so both must be unregistered before the
  // test returns. The checks in between are EXPECTs, which do not return early, so that step is
  // reached.
  CountdownHooks hooks;
  zWorkoutHooksRegister(&hooks);
  zProgramHooksRegister(&hooks);
  struct Case {
    bool hud;
    u32 segment;
    std::vector<u32> events;
  };
  // The exercise timer shows outside tutorials (no exercise is one).
  for (const Case& c : std::vector<Case>{{true, 5, {kHideConditions, kShowTimer, kShowExerciseTimer}},
                                         {true, 2, {kHideConditions, kShowExerciseTimer}},
                                         {false, 5, {}}}) {
    SCOPED_TRACE(testing::Message() << c.hud << " " << c.segment);
    ResetEPM();
    zMyCustomSession& cs = GetEPM()->customSession;
    // One exercise with the index at 0 makes entry 0 the current one, so its segment is the one
    // the action reads. ResetEPM runs before each row, so this is set up again every time.
    cs.totalExerciseIDs = 1;
    cs.currExercise = 0;
    cs.exerciseIDs[0].hudTimerSegmentID = c.segment;
    SetHud(c.hud);
    hooks.countdowns = 0;
    hooks.events.clear();
    static const fitness_nodes_test::None kRecord;
    zBTAction* act = Action("Action_Exercise_StartExerciseCountdown", kRecord);
    act->Begin();
    EXPECT_EQ(act->Update(0.0f), eTaskState_Complete);
    EXPECT_EQ(hooks.countdowns, 1);
    EXPECT_EQ(hooks.events, c.events);
    act->End();
    Destroy(act);
  }
  zProgramHooksRegister(nullptr);
  zWorkoutHooksRegister(nullptr);
}

TEST_F(FitnessWidgetNodesTest, TheHUDArrowShowsForAPlayerAndHidesInItsColour) {
  objects.Probe(0x820);
  struct Case {
    u32 action, fade;
    s32 player;
    u64 prompt;
    std::vector<std::string> prompts, colours;
  };
  // Action 0 shows and needs both an existing player and an existing prompt. Action 1 hides in the
  // colour of its type, 0 green, 1 red and 2 plain, and ignores the player: number 5 names nobody
  // and the prompt is hidden all the same.
  for (const Case& c : std::vector<Case>{{0, 0, 1, 0x820, {"show 0x820"}, {}},
                                         {0, 0, 2, 0x820, {}, {}},  // player 2 of 1
                                         {0, 0, 1, 0x821, {}, {}},  // no such prompt
                                         {1, 0, 1, 0x820, {"hide 0x820"}, {"green 0x820"}},
                                         {1, 1, 1, 0x820, {"hide 0x820"}, {"red 0x820"}},
                                         {1, 2, 5, 0x820, {"hide 0x820"}, {"plain 0x820"}}}) {
    services.prompts.clear();
    services.hideColours.clear();
    Vuva::Action_Exercise_GestureHUDArrow r{};
    r.HUDArrowAction = c.action;
    r.HideType = c.fade;
    r.HUDArrow = c.prompt;
    r.PlayerNum = c.player;
    zBTAction* act = Action("Action_Exercise_GestureHUDArrow", r);
    // There is no Begin here: the action does its work in Update.
    EXPECT_EQ(act->Update(0.0f), eTaskState_Complete);
    EXPECT_EQ(services.prompts, c.prompts) << c.action << c.fade << c.player;
    EXPECT_EQ(services.hideColours, c.colours) << c.action << c.fade << c.player;
    Destroy(act);
  }
}

// A programme on its first day, day 3 of its week.
class DayThree : public zWorkoutHooks {
 public:
  bool ProgramIsOnFirstDay(xBase*) override { return true; }
  bool ProgramIsOnLastDay(xBase*) override { return false; }
  int ProgramDayNumberInWeek(xBase*) override { return 3; }
  bool ProgramHasMissedInLastWeek(xBase*) override { return missed; }
  // Switched by the test between questions; the other answers are fixed and none looks at the
  // programme passed in.
  bool missed = false;
};

TEST_F(FitnessWidgetNodesTest, ProgramDaysAndOrientationsAnswerByTheirKind) {
  DayThree hooks;
  zWorkoutHooksRegister(&hooks);
  // Any object will do as the programme, because the hooks ignore which one they are given; it
  // only has to be non-null.
  GetEPM()->currentProgram = objects.Probe(0x880);
  struct Day {
    s32 day;
    bool holds;
  };
  // Days 0 and 1 follow the hooks' answers for the first and the last day. Of 2, 4 and 5 only 5
  // holds, two more than the day number 3 that the hook returns.
  for (const Day& d : std::vector<Day>{{0, true}, {1, false}, {5, true}, {4, false}, {2, false}}) {
    Vuva::Condition_Exercise_ProgramDay r{};
    r.Day = d.day;
    EXPECT_EQ(Evaluate("Condition_Exercise_ProgramDay", r), d.holds) << d.day;
  }
  // A missed programme day in the last week, as the programme answers.
  struct Missed {
    bool program, missed, holds;
  };
  xBase* program = GetEPM()->currentProgram;
  // In the last row the hook would report a missed day, but there is no current programme, so the
  // condition must answer false without relying on it.
  for (const Missed& m : std::vector<Missed>{{true, true, true}, {true, false, false}, {false, true, false}}) {
    hooks.missed = m.missed;
    GetEPM()->currentProgram = m.program ? program : nullptr;
    EXPECT_EQ(Evaluate("Condition_Exercise_ProgramMissed", fitness_nodes_test::None{}), m.holds)
        << m.program << m.missed;
  }
  zWorkoutHooksRegister(nullptr);

  zGestureOrientation* o = OrientationWidget(0x800, {});
  objects.Probe(0x801);
  o->StartOrientation(0);
  o->completeTimer = 0.5f;  // in the goal band, not yet held for TimeToHold (1 s)
  struct Ask {
    u64 uid;
    bool inGoal, complete;
  };
  // The last three uids fail in different ways: a gesture piece, an object of another kind, and no
  // object at all. Each must answer false to both questions.
  for (const Ask& a : std::vector<Ask>{{0x800, true, false}, {kA, false, false}, {0x801, false, false}, {0x8FF, false, false}}) {
    Vuva::Condition_PlayerAI_Orientation r{};
    r.GestureOrientation = a.uid;
    EXPECT_EQ(Evaluate("Condition_PlayerAI_Orientation_In_Goal", r), a.inGoal) << std::hex << a.uid;
    EXPECT_EQ(Evaluate("Condition_PlayerAI_Orientation_Complete", r), a.complete) << std::hex << a.uid;
  }
  // Past the 1 s hold, the condition that was false at 0.5 s becomes true.
  o->completeTimer = 1.5f;
  Vuva::Condition_PlayerAI_Orientation r{};
  r.GestureOrientation = 0x800;
  EXPECT_TRUE(Evaluate("Condition_PlayerAI_Orientation_Complete", r));
}

}  // namespace fitness_widget_nodes_test

namespace fitness_command_targets_test {

using namespace BTNodeTest;
using fitness_nodes_test::FitnessNodesTest;

// One command of the manager's list, laid out as asset data (made with new:
// asset data lies below 4 GB).
struct OneCommand {
  // The offsets in words count from the start of the command, whose params begin at byte 8: offset
  // 12 lands at params + 4, and the payload at byte 24 lands at params + 16. Words are stored
  // big-endian, and a payload beyond 32 bytes is cut off.
  OneCommand(u32 kind, const std::vector<std::pair<u32, u32>>& words, const std::vector<u8>& payload = {}) {
    // Leaves every parameter the caller does not name at zero.
    std::memset(&cmd, 0, sizeof cmd);
    cmd.type = kind;
    for (auto [at, v] : words) Platform::StoreBE<u32>(cmd.params + (at - 8), v);
    if (!payload.empty()) std::memcpy(cmd.params + (24 - 8), payload.data(), std::min<std::size_t>(payload.size(), 32));
    list.Commands.count = 1;
    // The list points at this object's own command, so a OneCommand must not be copied or moved
    // once built.
    list.Commands.data.Set(&cmd);
  }
  Vuva::ExerciseCmd cmd;
  Vuva::ExerciseCmdList list{};
};

class CommandTargetsTest : public FitnessNodesTest {
 protected:
  // One update is enough for a list of one command. The null list afterwards shows that it has run
  // to its end and that the manager has let go of it before the caller frees the command. A failed
  // ASSERT leaves only this helper, not the test.
  void Run(OneCommand& c) {
    GetEPM()->CmdReset(&c.list);
    GetEPM()->CmdUpdate(1.0f / 60.0f);
    ASSERT_EQ(GetEPM()->cmdsList, nullptr);
  }
};

TEST_F(CommandTargetsTest, ABlackboardWriteReachesOnlyAPlayerThatExists) {
  const u32 kKey = xStrHash("CommandWritten");
  zBlackboard& board = services.body.playerAI.blackboard;  // the test player's AI client
  board.Init(16);
  board.Register<int>(kKey, 0, false, false);
  SetPlayerCount(1);
  struct Case {
    u32 targetKind, target;
    int expected;
  };
  // Targets 0, 2 and 0xFFFFFFFF name no player when there is one, and kind 3 does not write even
  // for player 1. Only kind 1 with player 1 reaches the board.
  for (const Case& c : std::vector<Case>{{1, 0, 0}, {1, 2, 0}, {1, 0xFFFFFFFF, 0}, {3, 1, 0}, {1, 1, 7}}) {
    // Put back to 0 for each row, so that a 0 read afterwards means that nothing was written.
    board.Write<int>(kKey, 0);
    auto cmd = std::make_unique<OneCommand>(9, std::vector<std::pair<u32, u32>>{{12, c.targetKind}, {16, c.target}},
                                            SetIntPayload(kKey, 7));
    Run(*cmd);
    // Starts at -1 so that a read which finds nothing cannot pass for the expected 0.
    int v = -1;
    board.Read(kKey, v);
    EXPECT_EQ(v, c.expected) << "kind " << c.targetKind << " player " << c.target;
  }
  board.Exit();
}

// The command carries a mode but no widget, so it has to pick its widgets itself. One combo and
// one orientation are in their action, and an idle one of each shows that the others are left
// alone.
TEST_F(CommandTargetsTest, PauseAndResumeReachTheWidgetsInTheirActionOnly) {
  zGestureCombo* busy = Combo(0x900, {});
  zGestureCombo* idle = Combo(0x901, {});
  zGestureOrientation* holding = OrientationWidget(0x910, {});
  zGestureOrientation* resting = OrientationWidget(0x911, {});
  // The widgets are put on the scene's lists by type, where the command can find them.
  for (zGestureCombo* c : {busy, idle}) OnSceneList(c, Util::RTTID_GestureCombo);
  for (zGestureOrientation* o : {holding, resting}) OnSceneList(o, Util::RTTID_GestureOrientation);
  busy->ExerciseActionBegin(0);
  holding->StartOrientation(0);

  auto pause = std::make_unique<OneCommand>(10, std::vector<std::pair<u32, u32>>{{8, 0}});
  Run(*pause);
  EXPECT_TRUE(busy->State(0).comboPaused);
  EXPECT_FALSE(idle->State(0).comboPaused);
  EXPECT_TRUE(holding->paused);
  EXPECT_FALSE(resting->paused);

  // Sent while the widgets are paused, so a mode 2 wrongly taken for a resume would show.
  auto other = std::make_unique<OneCommand>(10, std::vector<std::pair<u32, u32>>{{8, 2}});
  Run(*other);
  EXPECT_TRUE(busy->State(0).comboPaused) << "another mode does nothing";

  auto resume = std::make_unique<OneCommand>(10, std::vector<std::pair<u32, u32>>{{8, 1}});
  Run(*resume);
  EXPECT_FALSE(busy->State(0).comboPaused);
  EXPECT_FALSE(holding->paused);
}

}  // namespace fitness_command_targets_test
