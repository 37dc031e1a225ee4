// The node catalogue of the exercise studio's trees beyond the generic
// nodes: the nodes that drive or test an AI-controlled player (family 1,
// and two plain orientation conditions), the gesture-widget nodes of the
// trainer's tree, and the exercise nodes. Each row is registered with the
// builders by type id (the xStrHash of its schema type name), with its
// class, family and creation ("F": zBTFactory::Create; "N":
// zNPCBTAction::Create, which also calls Initialize).
//
//   zBTAction* idle = client.actionBuilder->BuildAction(xStrHash("Action_Idle"), nullptr);
//   idle->Update(dt);   // eTaskState_Running: it never finishes by itself
//
// What the catalogue fixes is built here: constant answers, actions that
// complete at once, actions that never finish by themselves, the AI-player
// binding. What the rows do beyond that is the AI-player layer's and the
// fitness layer's: until those are built, such an action fails, such a
// condition answers false, and the first use of each row in a scene is
// reported. Main thread only.
#pragma once

#include "Game/AI/zBTFamilies.h"

// --- How the rows answer ------------------------------------------------------------------

// Reports, once per scene and row, that the row's behaviour is not built.
void zBTReportPendingLeaf(u32 typeId);
// The schema type name of a catalogue row; null for another type id.
const char* zBTCatalogueTypeName(u32 typeId);

// An action that answers S on every update.
template <class Base, eTaskState S>
class zBTConstantAction : public Base {
 public:
  eTaskState Update(float) override { return S; }
};

// An action whose behaviour the later layers supply: it fails.
template <class Base>
class zBTPendingAction : public Base {
 public:
  eTaskState Update(float) override {
    zBTReportPendingLeaf(this->GetTypeID());
    return eTaskState_Fail;
  }
};

// An action that answers S on every update, whose work at Begin the later
// layers supply.
template <class Base, eTaskState S>
class zBTBeginPendingAction : public zBTConstantAction<Base, S> {
 public:
  void Begin() override { zBTReportPendingLeaf(this->GetTypeID()); }
};

template <class Base, bool V>
class zBTConstantCondition : public Base {
 public:
  bool Evaluate() override { return V; }
};

template <class Base>
class zBTPendingCondition : public Base {
 public:
  bool Evaluate() override {
    zBTReportPendingLeaf(this->GetTypeID());
    return false;
  }
};

using zBTRunningAIAction = zBTConstantAction<zPlayerAIAction, eTaskState_Running>;
using zBTCompletingAIAction = zBTConstantAction<zPlayerAIAction, eTaskState_Complete>;
using zBTPendingAIAction = zBTPendingAction<zPlayerAIAction>;
using zBTFalseAICondition = zBTConstantCondition<zPlayerAIBTCondition, false>;
using zBTPendingAICondition = zBTPendingCondition<zPlayerAIBTCondition>;
using zBTPendingPlainCondition = zBTPendingCondition<zBTConditionBaseFamily>;
using zBTTruePlainCondition = zBTConstantCondition<zBTConditionBaseFamily, true>;
using zBTFalsePlainCondition = zBTConstantCondition<zBTConditionBaseFamily, false>;
using zBTRunningNPCAction = zBTBeginPendingAction<zNPCBTAction, eTaskState_Running>;
using zBTBeginThenCompleteNPCAction = zBTBeginPendingAction<zNPCBTAction, eTaskState_Complete>;
using zBTPendingNPCAction = zBTPendingAction<zNPCBTAction>;
using zBTCompletingNPCAction = zBTConstantAction<zNPCBTAction, eTaskState_Complete>;
using zBTPendingPlainAction = zBTPendingAction<zBTActionBaseFamily>;
using zBTCompletingPlainAction = zBTConstantAction<zBTActionBaseFamily, eTaskState_Complete>;

// --- The rows -----------------------------------------------------------------------------

// X(schema type name, class, base, creation F or N)
#define ZBT_CATALOGUE_ACTIONS(X)                                                                          \
  /* AI-player actions */                                                                                 \
  X("Action_Idle", zPlayerAIActionIdle, zBTRunningAIAction, F)                                            \
  X("Action_Jump", zPlayerAIActionJump, zBTCompletingAIAction, F)                                         \
  X("Action_JumpTo", zPlayerAIActionJumpTo, zBTCompletingAIAction, F)                                     \
  X("Action_MoveTo", zPlayerAIActionMoveTo, zBTPendingAIAction, F)                                        \
  X("Action_PlayerAI_CancelAICommand", zPlayerAIActionCancelAICommand, zBTPendingAIAction, F)             \
  X("Action_PlayerAI_RotateToFace", zPlayerAIActionRotateToFace, zBTPendingAIAction, F)                   \
  X("Action_PlayerAI_Write_PlayerPos", zPlayerAIActionWritePlayerPos, zBTPendingAIAction, F)              \
  /* gesture-widget actions */                                                                            \
  X("Action_PlayerAI_Gesture_Combo_Correct", zNPCBTGestureComboCorrectAction, zBTRunningNPCAction, F)     \
  X("Action_PlayerAI_Gesture_Rate", zNPCBTGestureRateAction, zBTRunningNPCAction, F)                      \
  X("Action_PlayerAI_GestureOrientation", zNPCBTGestureOrientationAction, zBTPendingNPCAction, F)         \
  X("Action_Exercise_SetGestureRate", zNPCBTGestureChainSetRateAction, zBTBeginThenCompleteNPCAction, F)  \
  X("Action_Exercise_GestureChainSetIndex", zBTExerciseGestureChainSetIndexAction, zBTPendingPlainAction, F) \
  X("Action_Exercise_GestureHUDArrow", zBTExerciseGestureHUDArrowAction, zBTPendingPlainAction, F)        \
  X("Action_NPC_GestureCorrect", zNPCBTGestureCorrectAction, zBTPendingNPCAction, N)                      \
  X("Action_NPC_GestureCorrectOverTime", zNPCBTGestureCorrectOverTimeAction, zBTPendingNPCAction, N)      \
  X("Action_NPC_GiveGestureTrackingClue", zNPCBTGiveGestureTrackingClueAction, zBTCompletingNPCAction, N) \
  /* exercise actions */                                                                                  \
  X("Action_Exercise_ExerciseStart", zBTExerciseExerciseStart, zBTPendingPlainAction, F)                  \
  X("Action_Exercise_ExerciseComplete", zBTExerciseExerciseComplete, zBTPendingPlainAction, F)            \
  X("Action_Exercise_WrapUpComplete", zBTExerciseWrapUpComplete, zBTPendingPlainAction, F)                \
  X("Action_Exercise_StartExerciseCountdown", zBTExerciseStartExerciseCountdown, zBTPendingPlainAction, F) \
  X("Action_Exercise_CamTransition", zBTExerciseCamTransitionAction, zBTCompletingPlainAction, F)

#define ZBT_CATALOGUE_CONDITIONS(X)                                                                           \
  /* AI-player conditions */                                                                                  \
  X("Condition_PlayerAI_ControlOn", zPlayerAIBTConditionControlOn, zBTPendingAICondition)                     \
  X("Condition_PlayerAI_DistXZToDestLessThan", zPlayerAIBTConditionDistXZToDestLessThan, zBTPendingAICondition) \
  X("Condition_PlayerAI_CurrentCommandIs", zPlayerAIBTConditionCheckCommand, zBTPendingAICondition)           \
  X("Condition_PlayerAI_StartFollow", zPlayerAIBTConditionStartFollow, zBTPendingAICondition)                 \
  X("Condition_PlayerAI_StopFollow", zPlayerAIBTConditionStopFollow, zBTPendingAICondition)                   \
  X("Condition_PlayerAI_CombatWhichNPC", zPlayerAIBTConditionCombatWhichNPC, zBTFalseAICondition)             \
  X("Condition_PlayerAI_IsInCombat", zPlayerAIBTConditionIsInCombat, zBTFalseAICondition)                     \
  X("Condition_PlayerAI_ShouldDoAutoMove", zPlayerAIBTConditionShouldDoAutoMove, zBTFalseAICondition)         \
  X("Condition_PlayerAI_Orientation_Complete", zBTConditionPlayerAIOrientationComplete, zBTPendingPlainCondition) \
  X("Condition_PlayerAI_Orientation_In_Goal", zBTConditionPlayerAIOrientationInGoal, zBTPendingPlainCondition) \
  /* exercise conditions */                                                                                   \
  X("Condition_IsPlayerControlOn", zBTConditionIsPlayerControlOn, zBTPendingPlainCondition)                   \
  X("Condition_IsMotionBad", zBTConditionIsMotionBad, zBTPendingPlainCondition)                               \
  X("Condition_IsControllerMoving", zBTConditionIsControllerMoving, zBTPendingPlainCondition)                 \
  X("Condition_Exercise_AllExercisesPassed", zBTConditionExerciseAllExercisesPassed, zBTPendingPlainCondition) \
  X("Condition_Exercise_ExerciseWasRestarted", zBTConditionExerciseExerciseWasRestarted, zBTPendingPlainCondition) \
  X("Condition_Exercise_StrengthOrder", zBTConditionExerciseStrengthOrder, zBTPendingPlainCondition)          \
  X("Condition_Exercise_RepsGoalMet", zBTConditionExerciseRepsGoalMet, zBTPendingPlainCondition)              \
  X("Condition_Exercise_ProgramActive", zBTConditionExerciseProgramActive, zBTPendingPlainCondition)          \
  X("Condition_Exercise_ProgramDay", zBTConditionExerciseProgramDay, zBTPendingPlainCondition)                \
  X("Condition_Exercise_ProgramMissed", zBTConditionExerciseProgramMissed, zBTPendingPlainCondition)          \
  X("Condition_Exercise_VersusPrevTime", zBTConditionExerciseVersusPrevTime, zBTPendingPlainCondition)        \
  X("Condition_Exercise_VersusPrevTimeFirst", zBTConditionExerciseVersusPrevTimeFirst, zBTPendingPlainCondition) \
  X("Condition_Exercise_CheckGestureRate", zBTConditionExerciseCheckGestureRate, zBTPendingPlainCondition)    \
  X("Condition_Exercise_PercentTimeRemaining", zBTConditionExercisePercentTimeRemaining, zBTPendingPlainCondition) \
  X("Condition_Exercise_TimeRemaining", zBTConditionExerciseTimeRemaining, zBTPendingPlainCondition)          \
  X("Condition_Exercise_IsInSessionOrActivity", zBTConditionExerciseIsInSessionOrActivity, zBTPendingPlainCondition) \
  X("Condition_Exercise_IsSinglePlayer", zBTConditionExerciseIsSinglePlayer, zBTTruePlainCondition)           \
  X("Condition_Exercise_IsPlayerWinning", zBTConditionExerciseIsPlayerWinning, zBTTruePlainCondition)         \
  X("Condition_Exercise_ShouldSkipTutorial", zBTConditionExerciseShouldSkipTutorial, zBTFalsePlainCondition)  \
  X("Condition_Exercise_ShouldSkipIntro", zBTConditionExerciseShouldSkipIntro, zBTFalsePlainCondition)        \
  X("Condition_Exercise_RepsRemaining", zBTConditionExerciseRepsRemaining, zBTFalsePlainCondition)            \
  X("Condition_Exercise_RepsRemainingMin", zBTConditionExerciseRepsRemainingMin, zBTFalsePlainCondition)      \
  X("Condition_Exercise_PercentRepsRemaining", zBTConditionExercisePercentRepsRemaining, zBTFalsePlainCondition) \
  X("Condition_Exercise_RepsPushItRemaining", zBTConditionExerciseRepsPushItRemaining, zBTFalsePlainCondition)

#define ZBT_CATALOGUE_ACTION_CLASS(name, cls, base, creation) \
  class cls final : public base {                             \
   public:                                                    \
    u32 GetTypeID() const override;                           \
  };
#define ZBT_CATALOGUE_CONDITION_CLASS(name, cls, base) ZBT_CATALOGUE_ACTION_CLASS(name, cls, base, F)
ZBT_CATALOGUE_ACTIONS(ZBT_CATALOGUE_ACTION_CLASS)
ZBT_CATALOGUE_CONDITIONS(ZBT_CATALOGUE_CONDITION_CLASS)
#undef ZBT_CATALOGUE_CONDITION_CLASS
#undef ZBT_CATALOGUE_ACTION_CLASS
