// The node catalogue: every row of the generic actions, the common
// conditions and the player-AI, gesture and exercise nodes built by its
// type name gives its class and family; the answers the catalogue fixes;
// the AI-player binding; the branch guards of the exercise conditions; and
// rows whose behaviour is not built yet, which fail and say so once per
// scene.
#include "Core/x/xString.h"
#include "Game/AI/zBTCatalogueNodes.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTCommonConditions.h"
#include "Game/AI/zBTGenericActions.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "Game/Player/zPlayerAINodes.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

namespace catalogue_nodes_test {

using namespace BTNodeTest;
using W = Tools::BehaviorTreeWriter;

// One expected answer of the catalogue: the type name whose hash is given to a builder, the exact
// class of the object that must come back, and the number its GetFamily must return.
struct Row {
  const char* name;
  // Held as a type_index because a type_info can be neither copied nor kept by value, and the rows
  // live in vectors.
  std::type_index cls;
  // Family 1 is the one the AI player's builders bind to their player, which the binding test
  // further down relies on for its downcasts.
  s32 family;
};

// T appears only in the body, so it cannot be deduced and each row has to spell out its class. In
// return a class that is renamed or removed breaks the build of the table instead of slipping
// through to a run.
template <class T>
Row A(const char* name, s32 family) {
  return {name, typeid(T), family};
}

// 27 rows: 6 generic actions, then 21 for player-AI, gesture and exercise nodes. A row added here
// or to kConditionRows also changes the sum checked at the start of
// EveryTypeNameGivesItsClassAndFamily.
const std::vector<Row> kActionRows = {
    A<zBTActionAlwaysComplete>("Action_AlwaysComplete", 0),
    A<zBTActionAlwaysFail>("Action_AlwaysFail", 0),
    A<zBTActionSendEvent>("Action_SendEvent", 0),
    A<zBTActionHandleEvent>("Action_HandleEvent", 0),
    A<zBTActionWriteToBlackboard>("Action_WriteToBlackboard", 0),
    A<zBTActionWriteMathToBlackboard>("Action_WriteMathToBlackboard", 0),
    A<zPlayerAIActionIdle>("Action_Idle", 1),
    A<zPlayerAIActionJump>("Action_Jump", 1),
    A<zPlayerAIActionJumpTo>("Action_JumpTo", 1),
    A<zPlayerAIActionMoveTo>("Action_MoveTo", 1),
    A<zPlayerAIActionCancelAICommand>("Action_PlayerAI_CancelAICommand", 1),
    A<zPlayerAIActionRotateToFace>("Action_PlayerAI_RotateToFace", 1),
    A<zPlayerAIActionWritePlayerPos>("Action_PlayerAI_Write_PlayerPos", 1),
    A<zNPCBTGestureComboCorrectAction>("Action_PlayerAI_Gesture_Combo_Correct", 3),
    A<zNPCBTGestureRateAction>("Action_PlayerAI_Gesture_Rate", 3),
    A<zNPCBTGestureOrientationAction>("Action_PlayerAI_GestureOrientation", 3),
    A<zNPCBTGestureChainSetRateAction>("Action_Exercise_SetGestureRate", 3),
    A<zBTExerciseGestureChainSetIndexAction>("Action_Exercise_GestureChainSetIndex", 0),
    A<zBTExerciseGestureHUDArrowAction>("Action_Exercise_GestureHUDArrow", 0),
    A<zNPCBTGestureCorrectAction>("Action_NPC_GestureCorrect", 3),
    A<zNPCBTGestureCorrectOverTimeAction>("Action_NPC_GestureCorrectOverTime", 3),
    A<zNPCBTGiveGestureTrackingClueAction>("Action_NPC_GiveGestureTrackingClue", 3),
    A<zBTExerciseExerciseStart>("Action_Exercise_ExerciseStart", 0),
    A<zBTExerciseExerciseComplete>("Action_Exercise_ExerciseComplete", 0),
    A<zBTExerciseWrapUpComplete>("Action_Exercise_WrapUpComplete", 0),
    A<zBTExerciseStartExerciseCountdown>("Action_Exercise_StartExerciseCountdown", 0),
    A<zBTExerciseCamTransitionAction>("Action_Exercise_CamTransition", 0),
};

// 45 rows: 11 common conditions, then 34 others. The family cannot be read off the name:
// Condition_PlayerAI_ControlOn expects 1 while Condition_PlayerAI_Orientation_Complete expects 0,
// so a new row has to take the number from its class.
const std::vector<Row> kConditionRows = {
    A<zBTConditionTrue>("Condition_AlwaysTrue", 0),
    A<zBTConditionFalse>("Condition_AlwaysFalse", 0),
    A<zBTConditionCheckVariable>("Condition_CheckVariable", 0),
    A<zBTConditionCheckExternalVariable>("Condition_CheckExternalVariable", 0),
    A<zBTConditionCheckConditional>("Condition_CheckConditional", 0),
    A<zBTConditionDistanceFromPlayer>("Condition_DistanceFromPlayer", 0),
    A<zBTConditionDistanceFromClosestPlayer>("Condition_DistanceFromClosestPlayer", 0),
    A<zBTConditionPlayerIsInAction>("Condition_PlayerIsInAction", 0),
    A<zBTConditionIsCoop>("Condition_IsCoop", 0),
    A<zBTConditionIsAnyPlayerInCombat>("Condition_IsAnyPlayerInCombat", 0),
    A<zBTConditionPlayerRespondToMove>("Condition_PlayerRespondToMove", 0),
    A<zPlayerAIBTConditionControlOn>("Condition_PlayerAI_ControlOn", 1),
    A<zPlayerAIBTConditionDistXZToDestLessThan>("Condition_PlayerAI_DistXZToDestLessThan", 1),
    A<zPlayerAIBTConditionCheckCommand>("Condition_PlayerAI_CurrentCommandIs", 1),
    A<zPlayerAIBTConditionStartFollow>("Condition_PlayerAI_StartFollow", 1),
    A<zPlayerAIBTConditionStopFollow>("Condition_PlayerAI_StopFollow", 1),
    A<zPlayerAIBTConditionCombatWhichNPC>("Condition_PlayerAI_CombatWhichNPC", 1),
    A<zPlayerAIBTConditionIsInCombat>("Condition_PlayerAI_IsInCombat", 1),
    A<zPlayerAIBTConditionShouldDoAutoMove>("Condition_PlayerAI_ShouldDoAutoMove", 1),
    A<zBTConditionPlayerAIOrientationComplete>("Condition_PlayerAI_Orientation_Complete", 0),
    A<zBTConditionPlayerAIOrientationInGoal>("Condition_PlayerAI_Orientation_In_Goal", 0),
    A<zBTConditionIsPlayerControlOn>("Condition_IsPlayerControlOn", 0),
    A<zBTConditionIsMotionBad>("Condition_IsMotionBad", 0),
    A<zBTConditionIsControllerMoving>("Condition_IsControllerMoving", 0),
    A<zBTConditionExerciseAllExercisesPassed>("Condition_Exercise_AllExercisesPassed", 0),
    A<zBTConditionExerciseExerciseWasRestarted>("Condition_Exercise_ExerciseWasRestarted", 0),
    A<zBTConditionExerciseStrengthOrder>("Condition_Exercise_StrengthOrder", 0),
    A<zBTConditionExerciseRepsGoalMet>("Condition_Exercise_RepsGoalMet", 0),
    A<zBTConditionExerciseProgramActive>("Condition_Exercise_ProgramActive", 0),
    A<zBTConditionExerciseProgramDay>("Condition_Exercise_ProgramDay", 0),
    A<zBTConditionExerciseProgramMissed>("Condition_Exercise_ProgramMissed", 0),
    A<zBTConditionExerciseVersusPrevTime>("Condition_Exercise_VersusPrevTime", 0),
    A<zBTConditionExerciseVersusPrevTimeFirst>("Condition_Exercise_VersusPrevTimeFirst", 0),
    A<zBTConditionExerciseCheckGestureRate>("Condition_Exercise_CheckGestureRate", 0),
    A<zBTConditionExercisePercentTimeRemaining>("Condition_Exercise_PercentTimeRemaining", 0),
    A<zBTConditionExerciseTimeRemaining>("Condition_Exercise_TimeRemaining", 0),
    A<zBTConditionExerciseIsInSessionOrActivity>("Condition_Exercise_IsInSessionOrActivity", 0),
    A<zBTConditionExerciseIsSinglePlayer>("Condition_Exercise_IsSinglePlayer", 0),
    A<zBTConditionExerciseIsPlayerWinning>("Condition_Exercise_IsPlayerWinning", 0),
    A<zBTConditionExerciseShouldSkipTutorial>("Condition_Exercise_ShouldSkipTutorial", 0),
    A<zBTConditionExerciseShouldSkipIntro>("Condition_Exercise_ShouldSkipIntro", 0),
    A<zBTConditionExerciseRepsRemaining>("Condition_Exercise_RepsRemaining", 0),
    A<zBTConditionExerciseRepsRemainingMin>("Condition_Exercise_RepsRemainingMin", 0),
    A<zBTConditionExercisePercentRepsRemaining>("Condition_Exercise_PercentRepsRemaining", 0),
    A<zBTConditionExerciseRepsPushItRemaining>("Condition_Exercise_RepsPushItRemaining", 0),
};

// Adds nothing to NodeWorld; a fixture type of its own gives these tests their own suite name.
class CatalogueTest : public NodeWorld {};

// Builds each row by the hash of its name, compares the class, family and type id of what comes
// back, and returns it to the same builder. The expectations do not stop the loop, so one run
// lists all the rows that differ, each labelled with its name.
TEST_F(CatalogueTest, EveryTypeNameGivesItsClassAndFamily) {
  // 6 generic actions, 11 common conditions and 55 others (21 actions and 34 conditions) make 72,
  // which is 27 + 45. The check catches a row dropped from a table, which the loops below could
  // not notice.
  EXPECT_EQ(kActionRows.size() + kConditionRows.size(), 6u + 11u + 55u);
  TreeRunner r;
  zBTActionBuilder actions(&r.client);
  zBTConditionBuilder conditions(&r.client);
  // Taken after the runner and both builders exist, so that whatever blocks they hold belong to
  // the baseline and only the nodes built below can move the count.
  const int blocks = zBTFactory::BlocksInUse();
  for (const Row& row : kActionRows) {
    const u32 id = xStrHash(row.name);
    zBTAction* a = actions.Build(static_cast<int>(id), nullptr);
    // typeid of the dereferenced pointer gives the dynamic class of the object, not zBTAction, so
    // a builder that returned a base or sibling class would fail here.
    EXPECT_EQ(std::type_index(typeid(*a)), row.cls) << row.name;
    EXPECT_EQ(a->GetFamily(), row.family) << row.name;
    EXPECT_EQ(a->GetTypeID(), id) << row.name;
    // The two constant actions are single static objects handed out to whoever asks, not built
    // afresh. The next check works both ways: these two rows must give the shared objects, and no
    // other row may, which also shows that no name fell back to gActionAlwaysFail.
    const bool shared = a == &zBTAction::gActionAlwaysComplete || a == &zBTAction::gActionAlwaysFail;
    EXPECT_EQ(shared, row.cls == typeid(zBTActionAlwaysComplete) || row.cls == typeid(zBTActionAlwaysFail)) << row.name;
    // A shared object serves several clients at once and so cannot carry one client's pointer; the
    // binding is only expected of nodes built for this builder.
    if (!shared) {
      EXPECT_EQ(a->btClient, &r.client) << row.name;
    }
    // Shared objects go through Destroy as well. The caller need not tell them apart, and the
    // block count at the end still has to come out even.
    actions.Destroy(a);
  }
  for (const Row& row : kConditionRows) {
    const u32 id = xStrHash(row.name);
    zBTCondition* c = conditions.Build(static_cast<int>(id), nullptr);
    EXPECT_EQ(std::type_index(typeid(*c)), row.cls) << row.name;
    EXPECT_EQ(c->GetFamily(), row.family) << row.name;
    EXPECT_EQ(c->GetTypeID(), id) << row.name;
    conditions.Destroy(c);
  }
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks) << "every built node went back";
}

// Pins the answers of nodes that give a constant result when built without a payload, actions
// first and then conditions.
TEST_F(CatalogueTest, TheAnswersTheCatalogueFixes) {
  TreeRunner r;
  zBTActionBuilder actions(&r.client);
  struct Fixed {
    const char* name;
    eTaskState answer;
  };
  // Nine actions: three keep running, five complete and Action_MoveTo fails. A change to one of
  // these answers alters how each tree using the node flows, for instance a sequence that now
  // waits at an idle would move on.
  for (const Fixed& f : std::vector<Fixed>{{"Action_Idle", eTaskState_Running},
                                           {"Action_Jump", eTaskState_Complete},
                                           {"Action_JumpTo", eTaskState_Complete},
                                           {"Action_PlayerAI_Gesture_Rate", eTaskState_Running},
                                           {"Action_PlayerAI_Gesture_Combo_Correct", eTaskState_Running},
                                           {"Action_Exercise_SetGestureRate", eTaskState_Complete},
                                           {"Action_NPC_GiveGestureTrackingClue", eTaskState_Complete},
                                           {"Action_Exercise_CamTransition", eTaskState_Complete},
                                           {"Action_MoveTo", eTaskState_Fail}}) {
    zBTAction* a = actions.Build(static_cast<int>(xStrHash(f.name)), nullptr);
    // Needed for Action_MoveTo above all: its expected answer is Fail, which the shared failing
    // action would give too, so without this line a name the builder refused would pass as the
    // right answer.
    ASSERT_NE(a, &zBTAction::gActionAlwaysFail) << f.name;
    a->Begin();
    // Three updates show that the answer does not depend on how long the node has run. The nodes
    // are driven by hand here, with no interpreter to stop them after the first Complete or Fail.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Update(1.0f / 60.0f), f.answer) << f.name << " update " << i;
    a->End();
    actions.Destroy(a);
  }
  struct Answer {
    const char* name;
    bool holds;
  };
  // Only the single-player and player-winning conditions hold; the other ten are false. The reps
  // conditions are among those, so a branch guarded by one of them is not entered, as the tree
  // test below shows with two of these rows.
  for (const Answer& c : std::vector<Answer>{{"Condition_Exercise_IsSinglePlayer", true},
                                             {"Condition_Exercise_IsPlayerWinning", true},
                                             {"Condition_Exercise_ShouldSkipTutorial", false},
                                             {"Condition_Exercise_ShouldSkipIntro", false},
                                             {"Condition_Exercise_RepsRemaining", false},
                                             {"Condition_Exercise_RepsRemainingMin", false},
                                             {"Condition_Exercise_PercentRepsRemaining", false},
                                             {"Condition_Exercise_RepsPushItRemaining", false},
                                             {"Condition_PlayerAI_CombatWhichNPC", false},
                                             {"Condition_PlayerAI_IsInCombat", false},
                                             {"Condition_PlayerAI_ShouldDoAutoMove", false},
                                             {"Condition_Exercise_CheckGestureRate", false}}) {
    zBTCondition* cond = r.conditions.Build(static_cast<int>(xStrHash(c.name)), nullptr);
    EXPECT_EQ(cond->Evaluate(), c.holds) << c.name;
    r.conditions.Destroy(cond);
  }
}

// Builds one action and one condition through the AI player's builders and reads the player back
// from each, then asks the runner's own builder for a family 1 action and gets the shared failing
// one.
TEST_F(CatalogueTest, TheAIPlayerBuildersBindTheirPlayerToFamilyOneOnly) {
  TreeRunner r;
  // A made-up address, used only for comparison. Nothing in this test may dereference it, so only
  // nodes that leave the player alone can be updated here.
  auto* const player = reinterpret_cast<zNetCommonPlayer*>(0x7200);
  zPlayerAIBTActionBuilder actions(&r.client, player);
  zPlayerAIBTConditionBuilder conditions(&r.client, player);
  const int blocks = zBTFactory::BlocksInUse();
  zBTAction* jump = actions.Build(static_cast<int>(xStrHash("Action_Jump")), nullptr);
  // An assertion, not an expectation: the static_cast on the next line is valid only for a family
  // 1 action, so the test has to stop if the family is another.
  ASSERT_EQ(jump->GetFamily(), 1);
  EXPECT_EQ(static_cast<zPlayerAIAction*>(jump)->thePlayer, player);
  EXPECT_EQ(jump->Update(0.0f), eTaskState_Complete) << "completes at once, without touching the player";
  zBTCondition* control = conditions.Build(static_cast<int>(xStrHash("Condition_PlayerAI_ControlOn")), nullptr);
  EXPECT_EQ(static_cast<zPlayerAIBTCondition*>(control)->player, player);
  // An NPC's builder refuses an AI-player action: the leaf fails.
  zBTAction* inNpcTree = r.actions.Build(static_cast<int>(xStrHash("Action_Idle")), nullptr);
  // The refusal hands out the shared object, which takes no block. That is why inNpcTree is not
  // destroyed below and the count still returns to its baseline.
  EXPECT_EQ(inNpcTree, &zBTAction::gActionAlwaysFail);
  actions.Destroy(jump);
  conditions.Destroy(control);
  EXPECT_EQ(zBTFactory::BlocksInUse(), blocks);
}

// Runs two constant conditions as guards in a real tree and reads from the blackboard which branch
// was taken.
TEST_F(CatalogueTest, RepsRemainingNeverAndSinglePlayerAlwaysEnterTheirBranch) {
  const u32 kBranch = xStrHash("TestBranch");
  const u32 kWrite = xStrHash("Action_WriteToBlackboard");
  // A priority selector over two guarded sequences.
  W w(0x910);
  // The selector tries sequence 2 first. Its condition is false, so the sequence fails before
  // action 4 can write 1. The selector goes on to sequence 5, whose condition holds, and action 7
  // writes 2.
  w.Selector(1, 0, Vuva::eSelectorType_Priority)
      .Sequence(2, 0)
      .Condition(3, 0, 0, xStrHash("Condition_Exercise_RepsRemaining"), {})
      .Action(4, 1, kWrite, SetIntPayload(kBranch, 1))
      .Sequence(5, 1)
      .Condition(6, 0, 0, xStrHash("Condition_Exercise_IsSinglePlayer"), {})
      .Action(7, 1, kWrite, SetIntPayload(kBranch, 2))
      .Link(0, 1).Link(1, 2).Link(2, 3).Link(2, 4).Link(1, 5).Link(5, 6).Link(5, 7);
  zBT* tree = Build(w);
  for (int run = 0; run < 3; ++run) {
    TreeRunner r;
    // Registered at 0, so the final value tells the cases apart: 0 means no branch wrote, 1 the
    // first and 2 the second. A new runner each time keeps one run's 2 from passing for the next
    // run's result.
    r.client.blackboard.Register<int>(kBranch, 0, false, false);
    r.Run(tree);
    r.Update();
    int branch = 0;
    r.client.blackboard.Read(kBranch, branch);
    EXPECT_EQ(branch, 2) << run;
    // Exactly one report after a single update: the conditions and the write all finish in the
    // update that starts them, and the completion goes up to the root once.
    EXPECT_EQ(r.root.reports, std::vector<eTaskState>{eTaskState_Complete}) << run;
  }
}

// Runs a single action that does not end by itself, then destroys the runner while it is still
// open, so the only way its memory can come back is through the client's teardown.
TEST_F(CatalogueTest, AGestureWidgetActionRunsUntilTheTreeAbortsIt) {
  const u32 kRate = xStrHash("Action_PlayerAI_Gesture_Rate");
  zBT* tree = Build(W(0x911).Action(1, 0, kRate, Bytes(Vuva::Action_PlayerAI_Gesture_Rate{})).Link(0, 1));
  {
    TreeRunner r;
    r.Run(tree);
    for (int i = 0; i < 5; ++i) r.Update();
    EXPECT_TRUE(r.root.reports.empty()) << "still running";
  }  // the client exits: the tree is torn down
  // Compared with zero and not with a baseline, because the runner is gone and nothing that
  // outlives it here, the tree included, may hold a factory block.
  EXPECT_EQ(zBTFactory::BlocksInUse(), 0) << "the action was cleaned up and given back with the rest";
}

// The rows that once stood for work not yet built do what their rows ask
// and report nothing: the two player-attack conditions answer false, and an
// explosion leaf without an NPC to set it off fails.
TEST_F(CatalogueTest, EveryRowAnswersByItsOwnBehaviourWithoutAReport) {
  // Outside the loop, so it covers building, asking, destroying and the teardown of all three
  // runners; one message from any of them would leave text behind.
  TestSupport::ReportCapture reports;
  for (int i = 0; i < 3; ++i) {
    TreeRunner r;
    for (const char* name : {"Condition_NPC_PlayerIsTargetable", "Condition_NPC_PlayerIsBeingAttacked"}) {
      zBTCondition* c = r.conditions.Build(static_cast<int>(xStrHash(name)), nullptr);
      EXPECT_FALSE(c->Evaluate()) << name;
      r.conditions.Destroy(c);
    }
    for (const char* name : {"Action_NPC_Explosion", "Action_NPC_ExplosionAtPOI"}) {
      zBTAction* a = r.actions.Build(static_cast<int>(xStrHash(name)), nullptr);
      // Update is called without Begin, so the failure has to come from the missing NPC alone and
      // not from anything set up when the action starts.
      EXPECT_EQ(a->Update(0.0f), eTaskState_Fail) << name << " without an NPC";
      r.actions.Destroy(a);
    }
  }
  EXPECT_EQ(reports.text(), "");
}

}  // namespace catalogue_nodes_test
