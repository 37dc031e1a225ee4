// The behaviour-tree leaves that make the trainer's and the player's trees a
// workout: conditions that ask the programme manager, the players'
// controllers and the gesture widgets about the exercise, and actions that
// start, end and wrap up an exercise, drive the gesture widgets (pieces,
// orientation, combo, rate) and show or hide the in-world gesture prompt.
// Each class is registered with the builders under the xStrHash of its
// schema type name, which is also its type id; records are big-endian asset
// data read in place.
//
//   zBTAction* a = client.actionBuilder->BuildAction(xStrHash("Action_Exercise_ExerciseStart"), record);
//   a->Update(dt);   // GetEPM()->ExerciseStart(), then eTaskState_Complete
//
// Player numbers in records are 1-based; a number outside 1 to the player
// count names no player. Main thread only.
#pragma once

#include "Engine/Schema/Schema.h"
#include "Game/AI/zBTFamilies.h"

class zGesturePiece;
class zGestureOrientation;
class zGestureCombo;
class zGestureRate;
class zNetPlayer;
struct xBase;

namespace Vuva {

enum eHUDArrowAction : u32 { eHUDArrow_Show = 0, eHUDArrow_Hide = 1 };
enum eHUDArrowFadeType : u32 { eHUDArrowFade_Success = 0, eHUDArrowFade_Failure = 1, eHUDArrowFade_Neutral = 2 };

struct Condition_Exercise_TimeRemaining {
  BE<float> time;
};
struct Condition_Exercise_PercentTimeRemaining {
  BE<float> percent;
};
struct Condition_Exercise_CheckGestureRate {
  BE<s32> playerNum;
  BE<u32> compOperator;  // eBoolOperators
  BE<float> gesturesPerSecond;
};
struct Condition_Exercise_VersusPrevTime {
  BE<u32> compOperator;  // eBoolOperators
};
// The two orientation conditions.
struct Condition_PlayerAI_Orientation {
  BE<u64> GestureOrientation;
};
struct Condition_Exercise_ProgramDay {
  BE<s32> Day;
};
struct Condition_Exercise_StrengthOrder {
  BE<s32> Order;
};
struct Condition_Exercise_AllExercisesPassed {
  u8 IncludeWarmupsAndCooldowns;
};
struct Condition_IsControllerMoving {
  BE<s32> PlayerIndex;
};
struct Condition_IsMotionBad {
  BE<u32> PlayerIndex;
  BE<float> IdleMaxTime;
};
struct Condition_IsPlayerControlOn {
  BE<u32> PlayerIndex;  // the SinglePlayer member of the union
  u8 CheckType;         // 0 all players, 1 single player
  u8 pad[3];
};
static_assert(sizeof(Condition_IsPlayerControlOn) == 8);

struct Action_NPC_GestureCorrect {
  BE<u32> StopWhenCorrect;  // 0 any piece, 1 pieces in order
  Schema::Array<BE<u64>> GesturePieces;
};
static_assert(sizeof(Action_NPC_GestureCorrect) == 12);
struct Action_NPC_GestureCorrectOverTime {
  BE<u32> StopWhenCorrect;
  BE<u32> LoopCount;  // 0 endless
  BE<float> Timer;
  Schema::Array<BE<u64>> GesturePieces;
};
static_assert(sizeof(Action_NPC_GestureCorrectOverTime) == 20);
struct Action_PlayerAI_GestureOrientation {
  BE<u64> GestureOrientation;
  BE<s32> PlayerIndex;
  u8 pad12[4];
  BE<u64> HUDInWorldParams;
  u8 ResetRollDownVecOnStart;
  u8 pad25[7];
};
static_assert(sizeof(Action_PlayerAI_GestureOrientation) == 32);
struct Action_PlayerAI_Gesture_Combo_Correct {
  BE<u64> GestureCombo;
  BE<s32> PlayerIndex;
  u8 pad12[4];
  BE<u64> ScoreCopySource;
};
static_assert(sizeof(Action_PlayerAI_Gesture_Combo_Correct) == 24);
struct Action_Exercise_SetGestureRate {
  BE<s32> playerNum;
  BE<float> gesturesPerSecond;
};
struct Action_PlayerAI_Gesture_Rate {
  BE<u64> GestureRate;
  BE<s32> PlayerIndex;
  u8 pad12[4];
};
static_assert(sizeof(Action_PlayerAI_Gesture_Rate) == 16);
struct Action_Exercise_GestureHUDArrow {
  BE<u32> HUDArrowAction;  // eHUDArrowAction
  BE<u32> HideType;        // eHUDArrowFadeType, read for a hide
  BE<u64> HUDArrow;
  BE<s32> PlayerNum;
  u8 pad20[4];
};
static_assert(sizeof(Action_Exercise_GestureHUDArrow) == 24);
struct Action_Exercise_GestureChainSetIndex {
  BE<s32> PlayerIndex;
  BE<s32> TargetIndex;  // 1-based combo entry
  u8 PauseAfter;
  u8 pad9[3];
};
static_assert(sizeof(Action_Exercise_GestureChainSetIndex) == 12);

extern const Schema::Record kAction_NPC_GestureCorrectRecord;
extern const Schema::Record kCondition_Exercise_TimeRemainingRecord;
extern const Schema::Record kAction_PlayerAI_Gesture_Combo_CorrectRecord;
extern const Schema::Record kAction_NPC_GestureCorrectOverTimeRecord;

}  // namespace Vuva

// --- Conditions ------------------------------------------------------------------------------------

#define ZFIT_CONDITION(cls)                    \
  class cls final : public zBTConditionBaseFamily { \
   public:                                     \
    u32 GetTypeID() const override;            \
    bool Evaluate() override;                  \
  };
ZFIT_CONDITION(zBTConditionExerciseTimeRemaining)
ZFIT_CONDITION(zBTConditionExercisePercentTimeRemaining)
ZFIT_CONDITION(zBTConditionExerciseCheckGestureRate)
ZFIT_CONDITION(zBTConditionExerciseVersusPrevTime)
ZFIT_CONDITION(zBTConditionExerciseVersusPrevTimeFirst)
ZFIT_CONDITION(zBTConditionPlayerAIOrientationInGoal)
ZFIT_CONDITION(zBTConditionPlayerAIOrientationComplete)
ZFIT_CONDITION(zBTConditionExerciseProgramActive)
ZFIT_CONDITION(zBTConditionExerciseIsInSessionOrActivity)
ZFIT_CONDITION(zBTConditionExerciseProgramDay)
ZFIT_CONDITION(zBTConditionExerciseProgramMissed)
ZFIT_CONDITION(zBTConditionExerciseRepsGoalMet)
ZFIT_CONDITION(zBTConditionExerciseStrengthOrder)
ZFIT_CONDITION(zBTConditionExerciseExerciseWasRestarted)
ZFIT_CONDITION(zBTConditionExerciseAllExercisesPassed)
ZFIT_CONDITION(zBTConditionIsControllerMoving)
ZFIT_CONDITION(zBTConditionIsMotionBad)
ZFIT_CONDITION(zBTConditionIsPlayerControlOn)
// Always true.
ZFIT_CONDITION(zBTConditionExerciseIsSinglePlayer)
ZFIT_CONDITION(zBTConditionExerciseIsPlayerWinning)
// Always false.
ZFIT_CONDITION(zBTConditionExerciseShouldSkipIntro)
ZFIT_CONDITION(zBTConditionExerciseShouldSkipTutorial)
ZFIT_CONDITION(zBTConditionExerciseRepsRemaining)
ZFIT_CONDITION(zBTConditionExerciseRepsRemainingMin)
ZFIT_CONDITION(zBTConditionExercisePercentRepsRemaining)
ZFIT_CONDITION(zBTConditionExerciseRepsPushItRemaining)
#undef ZFIT_CONDITION

// --- Actions ---------------------------------------------------------------------------------------

// Gesture pieces matched (player slot 0): any piece, or the pieces in order.
class zNPCBTGestureCorrectAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override { sequenceIdx = 0; }
  eTaskState Update(float dt) override;

  u32 sequenceIdx = 0;
  zGesturePiece** gesturePieces = nullptr;  // static memory, one per uid
  u32 pieceCount = 0;
  u32 stopWhenCorrect = 0;
};

// Gesture pieces matched within a time, with loops; fails when the time
// runs out.
class zNPCBTGestureCorrectOverTimeAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Setup(const Vuva::ActionBase* asset) override;
  void Begin() override;
  eTaskState Update(float dt) override;

  u32 sequenceIdx = 0;
  zGesturePiece** gesturePieces = nullptr;
  u32 pieceCount = 0;
  u32 loopCount = 0;
  bool infiniteLoop = false;
  float timer = 0.0f;
  const Vuva::Action_NPC_GestureCorrectOverTime* record = nullptr;
};

// Holds an orientation widget until it reports the hold complete, with the
// prompt shown and fed.
class zNPCBTGestureOrientationAction final : public zNPCBTAction {
 public:
  static constexpr int kStartDelay = 3;  // updates that test nothing
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float dt) override;
  void End() override;

  int delay = 0;
  int slot = 0;
  zGestureOrientation* orientation = nullptr;
  zNetPlayer* thePlayer = nullptr;
  xBase* gestureHUDParams = nullptr;
  bool actionHidHUD = false;
};

// Runs a combo widget's exercise action until the tree ends it; the score
// carries over through ScoreCopySource.
class zNPCBTGestureComboCorrectAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float) override { return eTaskState_Running; }
  void End() override;
  void Cleanup() override;

  zGestureCombo* combo = nullptr;
  int playerIndex = 0;
};

class zNPCBTGestureRateAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float) override { return eTaskState_Running; }
  void Cleanup() override;

  zGestureRate* rate = nullptr;
  int playerIndex = 0;
};

class zNPCBTGestureChainSetRateAction final : public zNPCBTAction {
 public:
  u32 GetTypeID() const override;
  void Begin() override;
  eTaskState Update(float) override { return eTaskState_Complete; }
};

#define ZFIT_ACTION(cls, base)       \
  class cls final : public base {    \
   public:                           \
    u32 GetTypeID() const override;  \
    eTaskState Update(float dt) override; \
  };
ZFIT_ACTION(zBTExerciseGestureHUDArrowAction, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseGestureChainSetIndexAction, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseExerciseStart, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseExerciseComplete, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseWrapUpComplete, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseStartExerciseCountdown, zBTActionBaseFamily)
ZFIT_ACTION(zBTExerciseCamTransitionAction, zBTActionBaseFamily)
ZFIT_ACTION(zNPCBTGiveGestureTrackingClueAction, zNPCBTAction)
#undef ZFIT_ACTION
