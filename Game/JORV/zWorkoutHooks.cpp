/*
 * Forwards each workout request to the object that does the work: a programme, the accomplishment
 * functions or the current HUD. Programmes travel as plain xBase pointers, such as ProgramAt
 * returns, and each programme method casts its pointer again, so null or an object of another
 * class gets a neutral answer. The HUD methods look the HUD up on each call and keep no pointer to
 * it. Calls made through zWorkout() pass one service slot, so a registered object takes over all
 * of them at once.
 */
#include "Game/JORV/zWorkoutHooks.h"

#include "Game/App/zGlobals.h"
#include "Game/App/zServiceSlot.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zHudJORV.h"
#include "Core/x/xEvent.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"

namespace {

zServiceSlot<zWorkoutHooks> gWorkoutHooks;

}  // namespace

zWorkoutHooks& zWorkout() { return gWorkoutHooks.Get(); }

void zWorkoutHooksRegister(zWorkoutHooks* hooks) { gWorkoutHooks.Set(hooks, "Workout"); }

int zWorkoutHooks::PresetTrainer() { return static_cast<int>(zPlayerCustomization::GetExercisePreset().trainer); }

// --- Programmes and accomplishments -----------------------------------------------------------------

namespace {

// dynamic_cast gives null for a null pointer as well as for an object of another class, so the
// methods below test only the result.
zExerciseProgram* AsProgram(xBase* p) { return dynamic_cast<zExerciseProgram*>(p); }

// The current scene's programme objects, in list order.
template <class Fn>
void ForEachProgram(Fn&& fn) {
  // Without a current scene fn never runs, hence ProgramCount gives 0 and ProgramAt null. The next
  // link is read after fn returns, so fn must not take o off the list.
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (xBase* o = scene->baseInfo[zExerciseProgram::kRTTID].entz.head; o; o = zSceneObjectList::Next(o))
    if (!fn(o)) return;
}

}  // namespace

int zWorkoutHooks::ProgramCount() {
  int n = 0;
  // The comma expression counts the object and then yields true, which keeps the walk going to the
  // end.
  ForEachProgram([&](xBase*) { return ++n, true; });
  return n;
}

xBase* zWorkoutHooks::ProgramAt(int i) {
  xBase* found = nullptr;
  ForEachProgram([&](xBase* o) {
    // For i = 2 the tests see 2, 1 and 0, so the third object is taken and the walk stops. An
    // index past the end, or a negative one, leaves found null.
    if (i-- == 0) found = o;
    return found == nullptr;
  });
  return found;
}

int zWorkoutHooks::ProgramType(xBase* p) { return AsProgram(p) ? AsProgram(p)->ProgramType() : -1; }
int zWorkoutHooks::ProgramLength(xBase* p) { return AsProgram(p) ? AsProgram(p)->ProgramLength() : 0; }
void zWorkoutHooks::ProgramSetup(xBase* p) {
  if (zExerciseProgram* program = AsProgram(p)) program->Setup();
}
void zWorkoutHooks::ProgramStart(xBase* p) {
  if (zExerciseProgram* program = AsProgram(p)) program->Start();
}
// The -1 has two meanings here: no workout today, or a pointer that is no programme.
int zWorkoutHooks::ProgramCurrDayIndex(xBase* p) { return AsProgram(p) ? AsProgram(p)->GetCurrProgramDayIndex() : -1; }
int zWorkoutHooks::ProgramDaySessionCount(xBase* p, int day) {
  return AsProgram(p) ? AsProgram(p)->ProgramDaySessionCount(day) : 0;
}
u64 zWorkoutHooks::ProgramDaySession(xBase* p, int day, int i) {
  return AsProgram(p) ? AsProgram(p)->ProgramDaySession(day, i) : 0;
}
bool zWorkoutHooks::ProgramIsOnFirstDay(xBase* p) { return AsProgram(p) && AsProgram(p)->IsOnFirstDay(); }
bool zWorkoutHooks::ProgramIsOnLastDay(xBase* p) { return AsProgram(p) && AsProgram(p)->IsOnLastDay(); }
int zWorkoutHooks::ProgramDayNumberInWeek(xBase* p) {
  return AsProgram(p) ? AsProgram(p)->GetProgramDayNumberInWeek() : -1;
}
bool zWorkoutHooks::ProgramHasMissedInLastWeek(xBase* p) {
  return AsProgram(p) && AsProgram(p)->HasMissedProgramInLastWeek();
}
int zWorkoutHooks::ProgramCurrDay(xBase* p) { return AsProgram(p) ? AsProgram(p)->currDay : 0; }
int zWorkoutHooks::ProgramCalendarItemCount(xBase* p) { return AsProgram(p) ? AsProgram(p)->calendarItemCount : 0; }
bool zWorkoutHooks::ProgramIsComplete(xBase* p) { return AsProgram(p) && AsProgram(p)->IsProgramComplete(); }
void zWorkoutHooks::ProgramSessionFinish(xBase* p) {
  if (zExerciseProgram* program = AsProgram(p)) program->SessionFinish(GetEPM());
}
void zWorkoutHooks::ProgramFinish(xBase* p) {
  if (zExerciseProgram* program = AsProgram(p)) program->ProgramFinish();
}

void zWorkoutHooks::AwardAccomplishmentEvent(int event) { zAccomplishment::AwardAccomplishmentEvent(event); }
void zWorkoutHooks::IncreaseProgressCount(int index, int amount) { zAccomplishment::IncreaseProgressCount(index, amount, 0); }
void zWorkoutHooks::SetProgressCount(int index, int value, bool forced, int player) {
  zAccomplishment::SetProgressCount(index, value, forced, static_cast<short>(player));
}
void zWorkoutHooks::UpdateAccomplishments(bool force) { zAccomplishment::UpdateAccomplishments(force); }
bool zWorkoutHooks::AccomplishmentGroupContains(int index, u64 exercise) {
  return zAccomplishment::GroupContains(index, exercise);
}

// --- The exercise HUD ---------------------------------------------------------------------------------

void zWorkoutHooks::HudAddExercise(float timeLimit, bool isSpeedGoal, float start) {
  if (zHudJORV* hud = zHudJORV::Get()) hud->AddExercise(timeLimit, isSpeedGoal, start);
}

void zWorkoutHooks::HudUpdateTimer(float timeInSession, float timeInExercise, float timeLimit, int segment) {
  if (zHudJORV* hud = zHudJORV::Get()) hud->UpdateTimer(timeInSession, timeInExercise, timeLimit, static_cast<unsigned>(segment));
}

void zWorkoutHooks::HudHideExerciseTimerText() {
  if (zHudJORV* hud = zHudJORV::Get()) hud->HideExerciseTimerText();
}

void zWorkoutHooks::HudPlayCountdownTimer() {
  if (zHudJORV* hud = zHudJORV::Get()) hud->PlayCountdownTimer();
}

void zWorkoutHooks::HudDisableWiiBalanceBoard() {
  if (zHudJORV* hud = zHudJORV::Get()) hud->DisableWiiBalanceBoard();
}

void zWorkoutHooks::HudShutdown() {
  // Shutdown goes to whatever HUD Hud::Get() returns; the calls above need an exercise HUD.
  if (zHudBase* hud = Hud::Get()) hud->Shutdown();
}

void zWorkoutHooks::HudEventWith(u32 event, s64 first, u64 second) {
  zHudBase* hud = Hud::Get();
  if (!hud) return;
  Vuva::EventAny p(16);
  if (event == zHudJORVEvents::SetRepsCounter) {
    // The uid fills the second word; the argument second is not used for this event.
    p.SetU64(8, static_cast<u64>(first));
  } else {
    // Only the low 16 bits of first survive: 70000 would arrive as 4464.
    p.SetS16(0, static_cast<s16>(first));
    p.SetU64(8, second);
  }
  zEntEvent(hud, event, &p);
}
