// The trainer's tree of the workout demos, written with the tools: start the
// exercise; run the combo action on the widget `combo` (0: none) for player
// 1 beside two monitors (the goal not yet met, time left) until one fails;
// then complete the exercise.
#pragma once

#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tools/BehaviorTreeWriter.h"

namespace WorkoutTest {

inline Tools::BehaviorTreeWriter TrainerComboTree(u64 treeUid, u64 combo) {
  Vuva::Condition_Exercise_TimeRemaining timeUp{};
  timeUp.time = 0.0f;
  Vuva::Action_PlayerAI_Gesture_Combo_Correct action{};
  action.GestureCombo = combo;
  action.PlayerIndex = 1;
  Tools::BehaviorTreeWriter w(treeUid);
  w.Sequence(1, 0)
      .Action(2, 0, xStrHash("Action_Exercise_ExerciseStart"), {})
      .Selector(3, 1, Vuva::eSelectorType_Priority)
      .Parallel(4, 0, 1, 0)
      .Action(5, 0, xStrHash("Action_PlayerAI_Gesture_Combo_Correct"), BTNodeTest::Bytes(action))
      .Condition(6, 1, 1, xStrHash("Condition_Exercise_RepsGoalMet"), {}, true)
      .Condition(7, 2, 1, xStrHash("Condition_Exercise_TimeRemaining"), BTNodeTest::Bytes(timeUp), true)
      .Action(8, 1, xStrHash("Action_AlwaysComplete"), {})
      .Action(9, 2, xStrHash("Action_Exercise_ExerciseComplete"), {})
      .Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 4).Link(4, 5).Link(4, 6).Link(4, 7).Link(3, 8).Link(1, 9);
  return w;
}

}  // namespace WorkoutTest
