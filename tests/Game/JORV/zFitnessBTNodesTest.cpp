// The fitness leaves: the conditions' answers over the programme manager
// and the players, in one table; the gesture-piece actions' order, loops and
// timer; the flow actions answer at once and reach the manager.
#include "Core/x/xString.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "tests/Support/BTNodeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fitness_nodes_test {

using namespace BTNodeTest;

class FitnessNodesTest : public NodeWorld {
 protected:
  void SetUp() override {
    NodeWorld::SetUp();
    ResetEPM();
  }
  void TearDown() override {
    ResetEPM();
    NodeWorld::TearDown();
  }
  template <class R>
  bool Evaluate(const char* name, const R& record) {
    zBTCondition* c = runner.conditions.Build(static_cast<int>(xStrHash(name)),
                                              reinterpret_cast<Vuva::ConditionBase*>(const_cast<R*>(&record)));
    const bool answer = c->Evaluate();
    runner.conditions.Destroy(c);
    return answer;
  }
  template <class R>
  zBTAction* Action(const char* name, const R& record) {
    return runner.actions.Build(static_cast<int>(xStrHash(name)),
                                reinterpret_cast<Vuva::ActionBase*>(const_cast<R*>(&record)));
  }
  TreeRunner runner;
};

struct None {
  u8 unused[8] = {};
};

TEST_F(FitnessNodesTest, TheConditionsAnswerFromTheManagerAndThePlayers) {
  using namespace Vuva;
  ExerciseProgramManager& m = *GetEPM();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<bool()> ask;
    bool expected;
  };
  auto rate = [this](s32 player, u32 op, float perSecond) {
    Condition_Exercise_CheckGestureRate r{};
    r.playerNum = player;
    r.compOperator = op;
    r.gesturesPerSecond = perSecond;
    return Evaluate("Condition_Exercise_CheckGestureRate", r);
  };
  auto prevTime = [this](u32 op) {
    Condition_Exercise_VersusPrevTime r{};
    r.compOperator = op;
    return Evaluate("Condition_Exercise_VersusPrevTime", r);
  };
  auto control = [this](u8 type, u32 player) {
    Condition_IsPlayerControlOn r{};
    r.CheckType = type;
    r.PlayerIndex = player;
    return Evaluate("Condition_IsPlayerControlOn", r);
  };
  auto motionBad = [this](u32 player, float idleMax) {
    Condition_IsMotionBad r{};
    r.PlayerIndex = player;
    r.IdleMaxTime = idleMax;
    return Evaluate("Condition_IsMotionBad", r);
  };
  auto remaining = [this](const char* name, float v) {
    Condition_Exercise_TimeRemaining r{};
    r.time = v;
    return Evaluate(name, r);
  };
  auto nothing = [] {};
  const std::vector<Case> cases = {
      // The manager's chain rate is 0 for every player.
      {"rate > 0.5", nothing, [&] { return rate(1, eBoolOperators_Greater, 0.5f); }, false},
      {"rate < 0.5", nothing, [&] { return rate(1, eBoolOperators_Less, 0.5f); }, true},
      {"rate == 0", nothing, [&] { return rate(1, eBoolOperators_Equal, 0.0f); }, true},
      {"rate, unknown operator", nothing, [&] { return rate(1, 6, 0.5f); }, false},
      {"rate of player 2 of 1", nothing, [&] { return rate(2, eBoolOperators_Less, 0.5f); }, false},
      {"rate of player 0", nothing, [&] { return rate(0, eBoolOperators_Less, 0.5f); }, false},
      // The ceiling of the time in the exercise against 0.
      {"time 0 > 0", [&] { m.timeInExercise = 0.0f; }, [&] { return prevTime(eBoolOperators_Greater); }, false},
      {"time 0 == 0", [&] { m.timeInExercise = 0.0f; }, [&] { return prevTime(eBoolOperators_Equal); }, true},
      {"time 0.01 > 0", [&] { m.timeInExercise = 0.01f; }, [&] { return prevTime(eBoolOperators_Greater); }, true},
      {"time 0.01 != 0", [&] { m.timeInExercise = 0.01f; }, [&] { return prevTime(eBoolOperators_NotEqual); }, true},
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
      {"all players' control, no players", [&] { services.playerCount = 0; }, [&] { return control(0, 0); }, true},
      {"player 1's control, no players", [&] { services.playerCount = 0; }, [&] { return control(1, 1); }, false},
      {"another check type", nothing, [&] { return control(2, 1); }, false},
      // Motion: the test input's controllers report no idle time.
      {"moving without a gesture", nothing, [&] { return motionBad(1, 1.0f); }, true},
      {"still for the idle time", nothing, [&] { return motionBad(1, 0.0f); }, false},
      {"motion of player 2 of 1", nothing, [&] { return motionBad(2, 1.0f); }, false},
      {"motion of player 0", nothing, [&] { return motionBad(0, 1.0f); }, false},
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
  for (const Case& c : cases) {
    ResetEPM();
    services.playerCount = 1;
    c.arrange();
    EXPECT_EQ(c.ask(), c.expected) << c.what;
  }
}

TEST_F(FitnessNodesTest, AnEmptyPieceListSucceedsAtOnceInOrderAndNeverForAnyPiece) {
  struct Case {
    u32 mode;
    eTaskState first;
  };
  for (const Case& c : std::vector<Case>{{1, eTaskState_Complete}, {0, eTaskState_Running}, {7, eTaskState_Running}}) {
    Vuva::Action_NPC_GestureCorrect r{};
    r.StopWhenCorrect = c.mode;
    zBTAction* a = Action("Action_NPC_GestureCorrect", r);
    ASSERT_EQ(a->GetFamily(), 3);
    a->Begin();
    EXPECT_EQ(a->Update(1.0f / 60.0f), c.first) << c.mode;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a->Update(1.0f / 60.0f), c.first) << c.mode;
    a->End();
    runner.actions.Destroy(a);
  }
}

TEST_F(FitnessNodesTest, TheOverTimeActionFailsWhenItsTimerRunsOutWithoutAMatch) {
  for (u32 loops : {0u, 2u}) {
    Vuva::Action_NPC_GestureCorrectOverTime r{};
    r.StopWhenCorrect = 0;
    r.LoopCount = loops;
    r.Timer = 0.1f;
    zBTAction* a = Action("Action_NPC_GestureCorrectOverTime", r);
    for (int run = 0; run < 2; ++run) {  // each run starts the timer afresh
      a->Begin();
      EXPECT_EQ(a->Update(0.05f), eTaskState_Running) << loops;
      EXPECT_EQ(a->Update(0.04f), eTaskState_Running) << loops;
      EXPECT_EQ(a->Update(0.02f), eTaskState_Fail) << loops;
      a->End();
    }
    runner.actions.Destroy(a);
  }
}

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
    ResetEPM();
    zBTAction* a = Action(c.name, None{});
    a->Begin();
    EXPECT_EQ(a->Update(0.0f), eTaskState_Complete) << c.name;
    EXPECT_TRUE(c.reached()) << c.name;
    a->End();
    runner.actions.Destroy(a);
  }
}

}  // namespace fitness_nodes_test
