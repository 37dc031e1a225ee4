// Where the workout's flow reaches the exercise programmes (zExerciseProgram
// and its calendar), the accomplishments (zAccomplishment) and the exercise
// HUD's own functions (zHudJORV). The
// programme, accomplishment and HUD bodies are theirs (without an exercise
// HUD in the scene the HUD's do nothing). Tests register recorders.
//
//   zWorkoutHooksRegister(&myHooks);        // null puts the defaults back
//   zWorkout().AwardAccomplishmentEvent(0);
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct xBase;

class zWorkoutHooks {
 public:
  virtual ~zWorkoutHooks() = default;

  // --- Programmes (zExerciseProgram): the scene's programme objects in list
  // order, their asset's ProgramType and ProgramLength (weeks), and what the
  // flow asks of a running one. The bodies are the programmes' own.
  virtual int ProgramCount();
  virtual xBase* ProgramAt(int i);
  virtual int ProgramType(xBase* program);
  virtual int ProgramLength(xBase* program);
  virtual void ProgramSetup(xBase* program);
  virtual void ProgramStart(xBase* program);
  // GetCurrProgramDayIndex: -1 without a workout today.
  virtual int ProgramCurrDayIndex(xBase* program);
  // The sessions of entry day of ProgramDays: their count and uids.
  virtual int ProgramDaySessionCount(xBase* program, int day);
  virtual u64 ProgramDaySession(xBase* program, int day, int i);
  virtual bool ProgramIsOnFirstDay(xBase* program);
  virtual bool ProgramIsOnLastDay(xBase* program);
  virtual int ProgramDayNumberInWeek(xBase* program);
  virtual bool ProgramHasMissedInLastWeek(xBase* program);
  virtual int ProgramCurrDay(xBase* program);
  virtual int ProgramCalendarItemCount(xBase* program);
  virtual bool ProgramIsComplete(xBase* program);
  // zExerciseProgram::SessionFinish (the custom session's results and the
  // session's time) and ProgramFinish (the finish time).
  virtual void ProgramSessionFinish(xBase* program);
  virtual void ProgramFinish(xBase* program);

  // --- Accomplishments (zAccomplishment), player 0; the bodies are theirs.
  virtual void AwardAccomplishmentEvent(int event);
  virtual void IncreaseProgressCount(int index, int amount);
  virtual void SetProgressCount(int index, int value, bool forced, int player);
  virtual void UpdateAccomplishments(bool force);
  // The accomplishment's source group holds the exercise.
  virtual bool AccomplishmentGroupContains(int index, u64 exercise);

  // --- The exercise HUD (zHudJORV) and the HUD's Shutdown; the bodies reach
  // the current exercise HUD and do nothing without one.
  virtual void HudAddExercise(float timeLimit, bool isSpeedGoal, float start);
  virtual void HudUpdateTimer(float timeInSession, float timeInExercise, float timeLimit, int segment);
  virtual void HudHideExerciseTimerText();
  // The start-of-exercise countdown (PlayCountdownTimer).
  virtual void HudPlayCountdownTimer();
  virtual void HudDisableWiiBalanceBoard();
  virtual void HudShutdown();
  // A HUD event with a parameter record of two words: for the repetition
  // counter's event the counter's uid in the first (the record's count 0,
  // the uid at 8); for any other a 16-bit count or index in the first (at 0)
  // and a uid in the second (at 8).
  virtual void HudEventWith(u32 event, s64 first, u64 second);

  // --- The exercise players' customisation preset's trainer field (the
  // default reads the game's exercise preset).
  virtual int PresetTrainer();
};

zWorkoutHooks& zWorkout();
// One holder: while another object holds it, the registration is reported
// and refused. Null puts the defaults back (the tests' reset).
void zWorkoutHooksRegister(zWorkoutHooks* hooks);
