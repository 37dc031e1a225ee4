/*
 * Gives a fitness game's behaviour trees their workout conditions and actions, and enters each
 * class with a builder under the hash of its type name. A builder creates a node, the node reads
 * its settings from a big-endian record, and uids in that record are looked up as scene objects.
 * Conditions answer in one Evaluate call, while actions do their work in Begin, Update, End or
 * Cleanup and report Running, Complete or Fail. Exercise state is shared through the one
 * ExerciseProgramManager, so what one action changes there, a later condition can see. A uid that
 * finds no object of the wanted type is treated as absent rather than as an error.
 */
#include "Game/JORV/zFitnessBTNodes.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Game/AI/zBlackboard.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zServices.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRate.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <cmath>

namespace Vuva {

namespace {
// These tables describe record members to the schema system by struct and member name, so a member
// renamed or added in the header needs the same change here. GesturePieces holds 8-byte uids.
constinit const Schema::Field kGestureCorrectFields[] = {
    SCHEMA_VALUE(Action_NPC_GestureCorrect, StopWhenCorrect),
    SCHEMA_ARRAY(Action_NPC_GestureCorrect, GesturePieces, Schema::Data(8, {}, 8)),
};
constinit const Schema::Field kGestureCorrectOverTimeFields[] = {
    SCHEMA_VALUE(Action_NPC_GestureCorrectOverTime, StopWhenCorrect),
    SCHEMA_VALUE(Action_NPC_GestureCorrectOverTime, LoopCount),
    SCHEMA_VALUE(Action_NPC_GestureCorrectOverTime, Timer),
    SCHEMA_ARRAY(Action_NPC_GestureCorrectOverTime, GesturePieces, Schema::Data(8, {}, 8)),
};
constinit const Schema::Field kTimeRemainingFields[] = {SCHEMA_VALUE(Condition_Exercise_TimeRemaining, time)};
constinit const Schema::Field kComboCorrectFields[] = {
    SCHEMA_VALUE(Action_PlayerAI_Gesture_Combo_Correct, GestureCombo),
    SCHEMA_VALUE(Action_PlayerAI_Gesture_Combo_Correct, PlayerIndex),
    SCHEMA_VALUE(Action_PlayerAI_Gesture_Combo_Correct, ScoreCopySource),
};
}  // namespace

// constinit has the records built at compile time, so they are ready before the registrations
// below run, in whatever order those happen. A const at namespace scope would be private to this
// source file, but the extern declarations in the header give these external linkage.
constinit const Schema::Record kAction_NPC_GestureCorrectRecord =
    SCHEMA_RECORD(Action_NPC_GestureCorrect, "Action_NPC_GestureCorrect", kGestureCorrectFields, 4);
constinit const Schema::Record kAction_NPC_GestureCorrectOverTimeRecord = SCHEMA_RECORD(
    Action_NPC_GestureCorrectOverTime, "Action_NPC_GestureCorrectOverTime", kGestureCorrectOverTimeFields, 4);

constinit const Schema::Record kCondition_Exercise_TimeRemainingRecord = SCHEMA_RECORD(
    Condition_Exercise_TimeRemaining, "Condition_Exercise_TimeRemaining", kTimeRemainingFields, 4);
constinit const Schema::Record kAction_PlayerAI_Gesture_Combo_CorrectRecord = SCHEMA_RECORD(
    Action_PlayerAI_Gesture_Combo_Correct, "Action_PlayerAI_Gesture_Combo_Correct", kComboCorrectFields, 4);

SCHEMA_REGISTER(kAction_NPC_GestureCorrectRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kCondition_Exercise_TimeRemainingRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAction_PlayerAI_Gesture_Combo_CorrectRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kAction_NPC_GestureCorrectOverTimeRecord, Schema::kWmlCase);

}  // namespace Vuva

namespace {


// The 0-based slot of a 1-based player number; -1 when it names no player.
int SlotOf(s32 number) {
  // With two players, 1 gives slot 0, 2 gives slot 1, and both 0 and 3 give -1. The count is asked
  // on each call, so the answer follows a change in the number of players.
  const int count = zPlayerCount();
  return number >= 1 && number <= count ? number - 1 : -1;
}

// Lets the -1 from SlotOf pass straight through as null. The upper bound is not tested here, so
// pass slots that came from SlotOf or WidgetSlot.
zNetPlayer* PlayerAt(int slot) { return slot >= 0 ? zPlayerAt(slot) : nullptr; }

// a compared with b by an eBoolOperators value; false for another value.
bool Compare(float a, u32 op, float b) { return BT_Utility::Compare(a, b, static_cast<Vuva::eBoolOperators>(op)); }
bool Compare(s32 a, u32 op, s32 b) { return BT_Utility::Compare(a, b, static_cast<Vuva::eBoolOperators>(op)); }

// The object a uid names, when it has the base type.
template <class T>
T* Typed(u64 uid, u32 baseType) {
  // A uid of 0 means no object and is not looked up. The static_cast checks nothing at run time,
  // so the baseType test is what makes it valid, and the caller must pass the id that belongs to
  // T.
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  return o && o->baseType == baseType ? static_cast<T*>(o) : nullptr;
}

// The piece array of a gesture-correct action: from static memory, one
// entry per uid (null for a uid that names no piece).
zGesturePiece** BuildPieces(const Schema::Array<BE<u64>>& uids) {
  const u32 n = uids.count;
  // An empty list gives null, which the users below do not index because their count is then 0 as
  // well.
  if (n == 0) return nullptr;
  // Each call takes new static memory, so this belongs in Setup, not in Begin or Update, which can
  // run many times.
  zGesturePiece** pieces = NewArray<zGesturePiece*>(xMemStatic, eMemMgrTag_Gesture, static_cast<int>(n));
  const BE<u64>* ids = uids.data.Get();
  // A uid that finds nothing keeps its place as null, so index i here is still index i in the
  // record and the ordered modes keep their sequence.
  for (u32 i = 0; i < n; ++i) pieces[i] = Typed<zGesturePiece>(ids[i], Util::RTTID_GesturePiece);
  return pieces;
}

// A null entry counts as not matched. In the any-piece mode it is passed over; in the ordered mode
// the sequence waits on it.
bool Matched(zGesturePiece* piece) { return piece && piece->GestureCorrect(0); }

// The first piece matched, in record order; -1 for none.
int FirstMatched(zGesturePiece** pieces, u32 count) {
  for (u32 i = 0; i < count; ++i)
    if (Matched(pieces[i])) return static_cast<int>(i);
  return -1;
}

// The orientation widget or gesture piece a uid names answers: the widget
// its own query, the piece its quick-gesture one for slot 0.
bool AskOrientation(u64 uid, bool (zGestureOrientation::*widget)() const,
                    bool (zGesturePiece::*piece)(int) const) {
  // The member pointers let both orientation conditions share this lookup. A uid of 0, an object
  // that is not found and an object of another type all answer false.
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  if (!o) return false;
  if (o->baseType == Util::RTTID_GestureOrientation) return (static_cast<zGestureOrientation*>(o)->*widget)();
  if (o->baseType == Util::RTTID_GesturePiece) return (static_cast<zGesturePiece*>(o)->*piece)(0);
  return false;
}

// Returns a reference without a null test, so the manager has to exist before a node that uses it
// runs.
ExerciseProgramManager& Epm() { return *GetEPM(); }

}  // namespace

// --- Type ids and rows ------------------------------------------------------------------------------

#define ZFIT_ROWS(X)                                                                      \
  X("Condition_Exercise_TimeRemaining", zBTConditionExerciseTimeRemaining, C)             \
  X("Condition_Exercise_PercentTimeRemaining", zBTConditionExercisePercentTimeRemaining, C) \
  X("Condition_Exercise_CheckGestureRate", zBTConditionExerciseCheckGestureRate, C)       \
  X("Condition_Exercise_VersusPrevTime", zBTConditionExerciseVersusPrevTime, C)           \
  X("Condition_Exercise_VersusPrevTimeFirst", zBTConditionExerciseVersusPrevTimeFirst, C) \
  X("Condition_PlayerAI_Orientation_In_Goal", zBTConditionPlayerAIOrientationInGoal, C)   \
  X("Condition_PlayerAI_Orientation_Complete", zBTConditionPlayerAIOrientationComplete, C) \
  X("Condition_Exercise_ProgramActive", zBTConditionExerciseProgramActive, C)             \
  X("Condition_Exercise_IsInSessionOrActivity", zBTConditionExerciseIsInSessionOrActivity, C) \
  X("Condition_Exercise_ProgramDay", zBTConditionExerciseProgramDay, C)                   \
  X("Condition_Exercise_ProgramMissed", zBTConditionExerciseProgramMissed, C)             \
  X("Condition_Exercise_RepsGoalMet", zBTConditionExerciseRepsGoalMet, C)                 \
  X("Condition_Exercise_StrengthOrder", zBTConditionExerciseStrengthOrder, C)             \
  X("Condition_Exercise_ExerciseWasRestarted", zBTConditionExerciseExerciseWasRestarted, C) \
  X("Condition_Exercise_AllExercisesPassed", zBTConditionExerciseAllExercisesPassed, C)   \
  X("Condition_IsControllerMoving", zBTConditionIsControllerMoving, C)                    \
  X("Condition_IsMotionBad", zBTConditionIsMotionBad, C)                                  \
  X("Condition_IsPlayerControlOn", zBTConditionIsPlayerControlOn, C)                      \
  X("Condition_Exercise_IsSinglePlayer", zBTConditionExerciseIsSinglePlayer, C)           \
  X("Condition_Exercise_IsPlayerWinning", zBTConditionExerciseIsPlayerWinning, C)         \
  X("Condition_Exercise_ShouldSkipIntro", zBTConditionExerciseShouldSkipIntro, C)         \
  X("Condition_Exercise_ShouldSkipTutorial", zBTConditionExerciseShouldSkipTutorial, C)   \
  X("Condition_Exercise_RepsRemaining", zBTConditionExerciseRepsRemaining, C)             \
  X("Condition_Exercise_RepsRemainingMin", zBTConditionExerciseRepsRemainingMin, C)       \
  X("Condition_Exercise_PercentRepsRemaining", zBTConditionExercisePercentRepsRemaining, C) \
  X("Condition_Exercise_RepsPushItRemaining", zBTConditionExerciseRepsPushItRemaining, C) \
  X("Action_PlayerAI_Gesture_Combo_Correct", zNPCBTGestureComboCorrectAction, F)          \
  X("Action_PlayerAI_Gesture_Rate", zNPCBTGestureRateAction, F)                           \
  X("Action_PlayerAI_GestureOrientation", zNPCBTGestureOrientationAction, F)              \
  X("Action_Exercise_SetGestureRate", zNPCBTGestureChainSetRateAction, F)                 \
  X("Action_Exercise_GestureChainSetIndex", zBTExerciseGestureChainSetIndexAction, F)     \
  X("Action_Exercise_GestureHUDArrow", zBTExerciseGestureHUDArrowAction, F)               \
  X("Action_NPC_GestureCorrect", zNPCBTGestureCorrectAction, N)                           \
  X("Action_NPC_GestureCorrectOverTime", zNPCBTGestureCorrectOverTimeAction, N)           \
  X("Action_NPC_GiveGestureTrackingClue", zNPCBTGiveGestureTrackingClueAction, N)         \
  X("Action_Exercise_ExerciseStart", zBTExerciseExerciseStart, F)                         \
  X("Action_Exercise_ExerciseComplete", zBTExerciseExerciseComplete, F)                   \
  X("Action_Exercise_WrapUpComplete", zBTExerciseWrapUpComplete, F)                       \
  X("Action_Exercise_StartExerciseCountdown", zBTExerciseStartExerciseCountdown, F)       \
  X("Action_Exercise_CamTransition", zBTExerciseCamTransitionAction, F)

// One row in the list yields both the type id and the registration, so the two cannot drift apart.
// The creation letter is not used in this pass.
#define ZFIT_TYPE_ID(name, cls, creation) ZBT_DEFINE_TYPE_ID(cls, name)
ZFIT_ROWS(ZFIT_TYPE_ID)
#undef ZFIT_TYPE_ID

namespace {
// C: a condition; F: an action made by the pool; N: an NPC action made and
// initialised (zNPCBTAction::Create).
#define ZFIT_REGISTER_C(name, cls) zBTConditionBuilder::RegisterType(xStrHash(name), &zBTCreateCondition<cls>)
// Nodes made this way get no Setup override in this set; those that need their record read it from
// actionAsset in Begin or Update.
#define ZFIT_REGISTER_F(name, cls) zBTActionBuilder::RegisterType(xStrHash(name), &zBTCreateAction<cls>)
// Both classes that override Setup, the two gesture-correct actions, are N rows. Changing such a
// row to F would change how the node is created and initialised.
#define ZFIT_REGISTER_N(name, cls) zBTActionBuilder::RegisterType(xStrHash(name), &zNPCBTAction::Create<cls>)
// Pastes the row's letter onto the macro name, so a row ending in F becomes ZFIT_REGISTER_F. A new
// letter needs a macro of its own.
#define ZFIT_REGISTER(name, cls, creation) ZFIT_REGISTER_##creation(name, cls);
// The lambda runs during static initialisation, so the rows are registered as a side effect of
// giving this bool a value. Nothing reads it, hence maybe_unused. RegisterType therefore has to
// work before main starts.
[[maybe_unused]] const bool gRegistered = [] {
  ZFIT_ROWS(ZFIT_REGISTER)
  return true;
}();
#undef ZFIT_REGISTER
#undef ZFIT_REGISTER_N
#undef ZFIT_REGISTER_F
#undef ZFIT_REGISTER_C
}  // namespace

// --- Conditions ---------------------------------------------------------------------------------------

bool zBTConditionExerciseTimeRemaining::Evaluate() {
  // The bound is inclusive: with a record time of 10, exactly 10 remaining already answers true.
  return Epm().GetTimeRemaining() <= zBTRecord<Vuva::Condition_Exercise_TimeRemaining>(conditionAsset).time;
}

bool zBTConditionExercisePercentTimeRemaining::Evaluate() {
  // A time limit of 0 counts as nothing remaining.
  const float limit = Epm().GetTimeLimit(-1);
  // With a limit of 60 and 15 remaining this is 25, so a record percent of 25 or more answers
  // true. The test for 0 also keeps the division from producing an infinity or a NaN.
  const float percent = limit != 0.0f ? 100.0f * Epm().GetTimeRemaining() / limit : 0.0f;
  return percent <= zBTRecord<Vuva::Condition_Exercise_PercentTimeRemaining>(conditionAsset).percent;
}

bool zBTConditionExerciseCheckGestureRate::Evaluate() {
  const auto& r = zBTRecord<Vuva::Condition_Exercise_CheckGestureRate>(conditionAsset);
  const int slot = SlotOf(r.playerNum);
  // A number that names no player answers false whatever the operator is, so "less than" does not
  // hold for a missing player.
  if (slot < 0) return false;
  return Compare(Epm().GetCurrentChainRate(slot), r.compOperator, r.gesturesPerSecond);
}

bool zBTConditionExerciseVersusPrevTime::Evaluate() {
  // Rounds up before the whole-number comparison with 0: 0.2 becomes 1 and counts as greater,
  // while -0.4 becomes 0 and counts as equal.
  const int t = static_cast<int>(std::ceil(Epm().timeInExercise));
  return Compare(t, zBTRecord<Vuva::Condition_Exercise_VersusPrevTime>(conditionAsset).compOperator, 0);
}

bool zBTConditionExerciseVersusPrevTimeFirst::Evaluate() { return Epm().IsFirstTimeInExercise(); }

bool zBTConditionPlayerAIOrientationInGoal::Evaluate() {
  // Both orientation conditions read the same record type and differ in the pair of queries they
  // pass. The uid may name a widget or a gesture piece.
  return AskOrientation(zBTRecord<Vuva::Condition_PlayerAI_Orientation>(conditionAsset).GestureOrientation,
                        &zGestureOrientation::IsWithinGoal, &zGesturePiece::QuickGestureOrientationWithinGoal);
}

bool zBTConditionPlayerAIOrientationComplete::Evaluate() {
  return AskOrientation(zBTRecord<Vuva::Condition_PlayerAI_Orientation>(conditionAsset).GestureOrientation,
                        &zGestureOrientation::IsComplete, &zGesturePiece::QuickGestureOrientationComplete);
}

// This and the next condition are exact opposites, so for a given manager state one of the two
// holds.
bool zBTConditionExerciseProgramActive::Evaluate() { return Epm().IsRecommendedProgram(); }
bool zBTConditionExerciseIsInSessionOrActivity::Evaluate() { return !Epm().IsRecommendedProgram(); }

bool zBTConditionExerciseProgramDay::Evaluate() {
  const s32 day = zBTRecord<Vuva::Condition_Exercise_ProgramDay>(conditionAsset).Day;
  // Day is a selector, not a plain day number: 0 asks for the first day, 1 for the last, and from
  // 2 on it is the programme day plus 2. A Day of 5 is therefore true when GetProgramDayNumber
  // returns 3.
  if (day == 0) return Epm().IsFirstDayInProgram();
  if (day == 1) return Epm().IsLastDayInProgram();
  return Epm().GetProgramDayNumber() == day - 2;
}

bool zBTConditionExerciseProgramMissed::Evaluate() { return Epm().HasMissedProgramInLastWeek(); }
// Zero or less, so going past the goal still counts as meeting it.
bool zBTConditionExerciseRepsGoalMet::Evaluate() { return Epm().GetRepsRemainingToGoal(0) <= 0; }

bool zBTConditionExerciseStrengthOrder::Evaluate() {
  // Order 0 asks for the first strength exercise; each other value asks for the last.
  return zBTRecord<Vuva::Condition_Exercise_StrengthOrder>(conditionAsset).Order == 0 ? Epm().IsFirstStrengthExercise()
                                                                               : Epm().IsLastStrengthExercise();
}

bool zBTConditionExerciseExerciseWasRestarted::Evaluate() { return Epm().exerciseWasRestarted; }

bool zBTConditionExerciseAllExercisesPassed::Evaluate() {
  return Epm().GetAllExercisesPassed(zBTRecord<Vuva::Condition_Exercise_AllExercisesPassed>(conditionAsset).IncludeWarmupsAndCooldowns != 0);
}

bool zBTConditionIsControllerMoving::Evaluate() {
  zNetPlayer* p = PlayerAt(SlotOf(zBTRecord<Vuva::Condition_IsControllerMoving>(conditionAsset).PlayerIndex));
  zPlayerInput* in = p ? p->playerInput : nullptr;
  // Movement of either controller is enough. A missing player or one without input counts as not
  // moving.
  return in && (in->GetTiltIsMoving(Vuva::ePad_Primary) || in->GetTiltIsMoving(Vuva::ePad_Secondary));
}

bool zBTConditionIsMotionBad::Evaluate() {
  const auto& r = zBTRecord<Vuva::Condition_IsMotionBad>(conditionAsset);
  // The record field is unsigned, so the cast turns 0xFFFFFFFF into -1, which SlotOf then rejects.
  const int slot = SlotOf(static_cast<s32>(static_cast<u32>(r.PlayerIndex)));
  zNetPlayer* p = PlayerAt(slot);
  zPlayerInput* in = p ? p->playerInput : nullptr;
  if (!in) return false;
  const float primary = in->GetTiltIdleTime(Vuva::ePad_Primary);
  const float secondary = in->GetTiltIdleTime(Vuva::ePad_Secondary);
  // The shorter idle time belongs to the controller that moved last, so one moving hand is enough.
  // With idle times of 0.2 and 5 and an IdleMaxTime of 1, 0.2 is used, and the answer is true
  // unless a gesture is correct for this slot.
  const float idle = primary < secondary ? primary : secondary;
  return idle < r.IdleMaxTime && !zGesturePiece::AnyGestureCorrect(slot);
}

bool zBTConditionIsPlayerControlOn::Evaluate() {
  const auto& r = zBTRecord<Vuva::Condition_IsPlayerControlOn>(conditionAsset);
  if (r.CheckType == 0) {
    // An empty slot within the player count fails the check just like a player without control.
    // With a count of 0 the loop does not run and the answer is true.
    for (int i = 0; i < zPlayerCount(); ++i)
      if (zNetPlayer* p = zPlayerAt(i); !p || !p->IsControlOn()) return false;
    return true;
  }
  if (r.CheckType == 1) {
    zNetPlayer* p = PlayerAt(SlotOf(static_cast<s32>(static_cast<u32>(r.PlayerIndex))));
    return p && p->IsControlOn();
  }
  // A CheckType other than 0 or 1 answers false.
  return false;
}

// This and the seven conditions after it return constants and consult neither the manager nor
// their record, so tree data cannot change their answers.
bool zBTConditionExerciseIsSinglePlayer::Evaluate() { return true; }
bool zBTConditionExerciseIsPlayerWinning::Evaluate() { return true; }
bool zBTConditionExerciseShouldSkipIntro::Evaluate() { return false; }
bool zBTConditionExerciseShouldSkipTutorial::Evaluate() { return false; }
bool zBTConditionExerciseRepsRemaining::Evaluate() { return false; }
bool zBTConditionExerciseRepsRemainingMin::Evaluate() { return false; }
bool zBTConditionExercisePercentRepsRemaining::Evaluate() { return false; }
bool zBTConditionExerciseRepsPushItRemaining::Evaluate() { return false; }

// --- Gesture pieces -------------------------------------------------------------------------------

void zNPCBTGestureCorrectAction::Setup(const Vuva::ActionBase* asset) {
  // Uids are resolved once here, not in Begin, so the pieces must be in the scene by now. Begin
  // resets just the sequence index, which lets the action run again with the same array.
  const auto& r = zBTRecord<Vuva::Action_NPC_GestureCorrect>(asset);
  stopWhenCorrect = r.StopWhenCorrect;
  pieceCount = r.GesturePieces.count;
  gesturePieces = BuildPieces(r.GesturePieces);
}

eTaskState zNPCBTGestureCorrectAction::Update(float) {
  if (stopWhenCorrect == 1) {
    // Tested before matching, so completion comes one update after the last match: three pieces
    // matched on updates 1, 2 and 3 complete on update 4. An empty list completes on the first
    // update.
    if (sequenceIdx >= pieceCount) return eTaskState_Complete;
    // Advances by at most one piece per update, even if the next piece is correct at the same
    // moment.
    if (Matched(gesturePieces[sequenceIdx])) ++sequenceIdx;
    return eTaskState_Running;
  }
  // In this mode an empty list finds no match and stays Running, as does a StopWhenCorrect other
  // than 0 or 1.
  if (stopWhenCorrect == 0 && FirstMatched(gesturePieces, pieceCount) >= 0) return eTaskState_Complete;
  return eTaskState_Running;
}

void zNPCBTGestureCorrectOverTimeAction::Setup(const Vuva::ActionBase* asset) {
  // The record itself is kept, not a copy, because Begin and Update read it again. It has to stay
  // in memory as long as the action does.
  record = &zBTRecord<Vuva::Action_NPC_GestureCorrectOverTime>(asset);
  pieceCount = record->GesturePieces.count;
  gesturePieces = BuildPieces(record->GesturePieces);
  // Kept as a flag because loopCount is counted down and its 0 means finished, while 0 in the
  // record means endless.
  infiniteLoop = record->LoopCount == 0u;
}

// Restores all the running state from the record, so a second run starts with a full timer, the
// full loop count and the first piece.
void zNPCBTGestureCorrectOverTimeAction::Begin() {
  sequenceIdx = 0;
  loopCount = record->LoopCount;
  timer = record->Timer;
}

eTaskState zNPCBTGestureCorrectOverTimeAction::Update(float dt) {
  timer -= dt;
  // The time test comes before matching, so a match on the update where time runs out does not
  // count. With a Timer of 1.0 and steps of 0.5, the second update fails.
  if (timer <= 0.0f) return eTaskState_Fail;
  const u32 mode = record->StopWhenCorrect;
  if (mode == 1) {
    if (sequenceIdx < pieceCount && Matched(gesturePieces[sequenceIdx])) {
      ++sequenceIdx;
      // Each match refills the timer, so Timer limits the wait for one piece and not the whole
      // sequence.
      timer = record->Timer;
    }
    // Unlike the untimed action, this completes on the same update as the last match. With an
    // empty list each update counts as a finished loop.
    if (sequenceIdx >= pieceCount) {
      sequenceIdx = 0;
      // The short circuit leaves loopCount alone for endless loops, where taking 1 from an
      // unsigned 0 would wrap round. With a LoopCount of 2 the first pass leaves 1 and the second
      // reaches 0 and completes.
      if (!infiniteLoop && --loopCount == 0) return eTaskState_Complete;
    }
    return eTaskState_Running;
  }
  // Each update that finds a match counts as one loop, so a LoopCount of 3 needs matches on three
  // updates.
  if (mode == 0 && FirstMatched(gesturePieces, pieceCount) >= 0) {
    if (!infiniteLoop && --loopCount == 0) return eTaskState_Complete;
    timer = record->Timer;
  }
  return eTaskState_Running;
}

// --- Widgets --------------------------------------------------------------------------------------

namespace {
// The slot of a widget action's player number, 0 when it names no player
// or the slot holds none.
int WidgetSlot(s32 number) {
  // Widget actions fall back to slot 0 where the conditions would answer false, so a bad player
  // number in a record still drives the first slot.
  const int slot = SlotOf(number);
  return slot >= 0 && PlayerAt(slot) ? slot : 0;
}
}  // namespace

void zNPCBTGestureOrientationAction::Begin() {
  const auto& r = zBTRecord<Vuva::Action_PlayerAI_GestureOrientation>(actionAsset);
  slot = WidgetSlot(r.PlayerIndex);
  thePlayer = PlayerAt(slot);
  delay = kStartDelay;
  orientation = Typed<zGestureOrientation>(r.GestureOrientation, Util::RTTID_GestureOrientation);
  if (orientation) {
    // Reset comes first so a hold left from an earlier run is dropped before the new one starts.
    // The roll-down event is sent last, to a widget that has already been started.
    orientation->Reset();
    orientation->StartOrientation(slot);
    if (r.ResetRollDownVecOnStart) zEntEvent(orientation, zGestureOrientation::kEventSetRollDown);
  }
  gestureHUDParams = r.HUDInWorldParams ? zSceneFindObject(r.HUDInWorldParams) : nullptr;
  if (gestureHUDParams) zServices::Fitness().PromptShow(gestureHUDParams, slot, zGesturePromptShow{});
  // Cleared on each run, since a value left from an earlier completion would keep End from hiding
  // the new prompt.
  actionHidHUD = false;
}

eTaskState zNPCBTGestureOrientationAction::Update(float) {
  zFitnessServices& fitness = zServices::Fitness();
  // Runs even during the start delay, so the prompt goes as soon as the exercise state ends.
  // Clearing the pointer keeps the later steps and End from touching the prompt again; the hold
  // itself goes on being tested.
  if (gestureHUDParams && Epm().GetState() != eES_Exercising) {
    fitness.PromptHide(gestureHUDParams, slot, false, false);
    gestureHUDParams = nullptr;
  }
  // With kStartDelay at 3, updates 1 to 3 return here and the fourth is the first to ask the
  // widget, so a completion reported in the first moments is not taken.
  if (delay > 0) {
    --delay;
    return eTaskState_Running;
  }
  // Without a widget the action does not complete by itself; it stays Running until the tree ends
  // it.
  if (!orientation) return eTaskState_Running;
  if (gestureHUDParams) {
    fitness.PromptSetOrientationHold(gestureHUDParams, 0, orientation->GetHoldTimeRemaining(),
                                     orientation->GetHoldPercent());
  }
  if (!orientation->IsComplete()) return eTaskState_Running;
  if (gestureHUDParams) {
    // Hides with the success flag set, as the arrow action does for a success fade. actionHidHUD
    // then keeps End from cutting that short with an immediate hide.
    fitness.PromptHide(gestureHUDParams, slot, true, false);
    actionHidHUD = true;
  }
  return eTaskState_Complete;
}

void zNPCBTGestureOrientationAction::End() {
  // Hidden at once (no fade), uncoloured.
  if (gestureHUDParams && !actionHidHUD) zServices::Fitness().PromptHideNow(gestureHUDParams, slot);
  // Done however the action ended, so the widget does not keep this run's hold.
  if (orientation) orientation->Reset();
}

void zNPCBTGestureComboCorrectAction::Begin() {
  const auto& r = zBTRecord<Vuva::Action_PlayerAI_Gesture_Combo_Correct>(actionAsset);
  playerIndex = WidgetSlot(r.PlayerIndex);
  combo = Typed<zGestureCombo>(r.GestureCombo, Util::RTTID_GestureCombo);
  if (!combo) return;
  // Begins before the score is copied, so the copied score is the last one written here and
  // replaces whatever the combo held at that point.
  combo->ExerciseActionBegin(playerIndex);
  if (auto* source = Typed<zGestureCombo>(r.ScoreCopySource, Util::RTTID_GestureCombo)) {
    combo->SetScore(playerIndex, source->GetScore(playerIndex));
  }
}

void zNPCBTGestureComboCorrectAction::End() {
  const auto& r = zBTRecord<Vuva::Action_PlayerAI_Gesture_Combo_Correct>(actionAsset);
  // The source is looked up again by uid instead of being kept from Begin, so no pointer to it is
  // held while the action runs. Without a source or a combo, no score is copied back.
  auto* source = Typed<zGestureCombo>(r.ScoreCopySource, Util::RTTID_GestureCombo);
  if (source && combo) source->SetScore(playerIndex, combo->GetScore(playerIndex));
}

void zNPCBTGestureComboCorrectAction::Cleanup() {
  // Pairs with ExerciseActionBegin and uses the slot stored in Begin, so both calls name the same
  // player even if the player count has changed since.
  if (combo) combo->ExerciseActionEnd(playerIndex);
}

void zNPCBTGestureRateAction::Begin() {
  const auto& r = zBTRecord<Vuva::Action_PlayerAI_Gesture_Rate>(actionAsset);
  playerIndex = WidgetSlot(r.PlayerIndex);
  rate = Typed<zGestureRate>(r.GestureRate, Util::RTTID_GestureRate);
  // Both rate calls use the stored slot and are skipped without a widget; Update then stays
  // Running, as it does with one.
  if (rate) rate->ExerciseActionBegin(playerIndex);
}

void zNPCBTGestureRateAction::Cleanup() {
  if (rate) rate->ExerciseActionEnd(playerIndex);
}

void zNPCBTGestureChainSetRateAction::Begin() {
  const auto& r = zBTRecord<Vuva::Action_Exercise_SetGestureRate>(actionAsset);
  // The rate is set once in Begin, and the first Update completes. A bad player number sets slot 0
  // here, while the rate condition answers false for it.
  Epm().SetCurrentChainRate(WidgetSlot(r.playerNum), r.gesturesPerSecond);
}

eTaskState zBTExerciseGestureHUDArrowAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_Exercise_GestureHUDArrow>(actionAsset);
  xBase* prompt = r.HUDArrow ? zSceneFindObject(r.HUDArrow) : nullptr;
  // A prompt that is not found completes the action, so the tree moves on instead of waiting.
  if (!prompt) return eTaskState_Complete;
  if (r.HUDArrowAction == Vuva::eHUDArrow_Show) {
    // The prompt of a player number that names no player is not shown.
    const int slot = SlotOf(r.PlayerNum);
    if (slot >= 0) zServices::Fitness().PromptShow(prompt, slot, zGesturePromptShow{});
  } else if (r.HUDArrowAction == Vuva::eHUDArrow_Hide) {
    // Split into two flags, success and failure. A neutral fade sets neither.
    const u32 fade = r.HideType;
    zServices::Fitness().PromptHide(prompt, static_cast<s32>(r.PlayerNum) - 1, fade == Vuva::eHUDArrowFade_Success,
                                    fade == Vuva::eHUDArrowFade_Failure);
  }
  return eTaskState_Complete;
}

eTaskState zBTExerciseGestureChainSetIndexAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_Exercise_GestureChainSetIndex>(actionAsset);
  zGestureCombo* combo = Epm().GetComboWidget();
  const int slot = SlotOf(r.PlayerIndex);
  // There is no fallback to slot 0 here: a bad player number leaves the combo untouched, and the
  // tree still moves on.
  if (!combo || slot < 0) return eTaskState_Complete;
  // The record counts combo entries from 1 and the widget from 0, so a TargetIndex of 3 selects
  // index 2. The pause comes after this, so the combo stops on the new entry.
  combo->SetCurrentComboIndex(slot, r.TargetIndex - 1);
  if (r.PauseAfter) combo->PauseComboWidget(slot);
  return eTaskState_Complete;
}

// --- Flow -----------------------------------------------------------------------------------------

eTaskState zBTExerciseExerciseStart::Update(float) {
  // The flow actions call the manager once and complete in the same update, so they do not wait
  // for the exercise phase they trigger.
  Epm().ExerciseStart();
  return eTaskState_Complete;
}

eTaskState zBTExerciseExerciseComplete::Update(float) {
  Epm().ExerciseDone(-1, false, false);
  return eTaskState_Complete;
}

eTaskState zBTExerciseWrapUpComplete::Update(float) {
  Epm().SuccessContinue();
  return eTaskState_Complete;
}

eTaskState zBTExerciseStartExerciseCountdown::Update(float) {
  // Starts the countdown and then shows the exercise timer without waiting for the countdown to
  // finish.
  zWorkout().HudPlayCountdownTimer();
  Epm().ShowExerciseTimerHUD();
  return eTaskState_Complete;
}

// This and the clue action below change nothing and complete at once, so a tree that contains them
// carries on.
eTaskState zBTExerciseCamTransitionAction::Update(float) { return eTaskState_Complete; }
eTaskState zNPCBTGiveGestureTrackingClueAction::Update(float) { return eTaskState_Complete; }
