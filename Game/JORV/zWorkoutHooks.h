// Where the workout's flow reaches the parts of the fitness layer that
// register their side later: the exercise programmes (zExerciseProgram and
// its calendar), the accomplishments (zAccomplishment), the exercise HUD's
// own functions (zHudJORV) and the unlock flag of a scene movie. The bodies
// are what the flow sees while no owner has registered one: the scene has
// no programme, no accomplishment is kept, the HUD shows nothing. Tests
// register recorders.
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
  // flow asks of a running one.
  virtual int ProgramCount() { return 0; }
  virtual xBase* ProgramAt(int /*i*/) { return nullptr; }
  virtual int ProgramType(xBase* /*program*/) { return -1; }
  virtual int ProgramLength(xBase* /*program*/) { return 0; }
  virtual void ProgramSetup(xBase* /*program*/) {}
  virtual void ProgramStart(xBase* /*program*/) {}
  // GetCurrProgramDayIndex: -1 without a workout today.
  virtual int ProgramCurrDayIndex(xBase* /*program*/) { return -1; }
  // The sessions of entry day of ProgramDays: their count and uids.
  virtual int ProgramDaySessionCount(xBase* /*program*/, int /*day*/) { return 0; }
  virtual u64 ProgramDaySession(xBase* /*program*/, int /*day*/, int /*i*/) { return 0; }
  virtual bool ProgramIsOnFirstDay(xBase* /*program*/) { return false; }
  virtual bool ProgramIsOnLastDay(xBase* /*program*/) { return false; }
  virtual int ProgramDayNumberInWeek(xBase* /*program*/) { return -1; }
  virtual bool ProgramHasMissedInLastWeek(xBase* /*program*/) { return false; }
  virtual int ProgramCurrDay(xBase* /*program*/) { return 0; }
  virtual int ProgramCalendarItemCount(xBase* /*program*/) { return 0; }
  virtual bool ProgramIsComplete(xBase* /*program*/) { return false; }
  // zExerciseProgram::SessionFinish (the custom session's results and the
  // session's time) and ProgramFinish (the finish time).
  virtual void ProgramSessionFinish(xBase* /*program*/) {}
  virtual void ProgramFinish(xBase* /*program*/) {}

  // --- Accomplishments (zAccomplishment).
  virtual void AwardAccomplishmentEvent(int /*event*/) {}
  virtual void IncreaseProgressCount(int /*index*/, int /*amount*/) {}
  virtual void SetProgressCount(int /*index*/, int /*value*/, bool /*forced*/, int /*player*/) {}
  virtual void UpdateAccomplishments(bool /*flag*/) {}
  // The accomplishment's source group holds the exercise.
  virtual bool AccomplishmentGroupContains(int /*index*/, u64 /*exercise*/) { return false; }

  // --- The exercise HUD (zHudJORV) and the HUD's Shutdown.
  virtual void HudAddExercise(float /*timeLimit*/, bool /*isSpeedGoal*/, float /*start*/) {}
  virtual void HudUpdateTimer(float /*timeInSession*/, float /*timeInExercise*/, float /*timeLimit*/,
                              int /*segment*/) {}
  virtual void HudHideExerciseTimerText() {}
  virtual void HudDisableWiiBalanceBoard() {}
  virtual void HudShutdown() {}
  // A HUD event with a parameter record of two words: a 64-bit uid or index
  // in the first, or the repetition goal (16 bits) and a uid.
  virtual void HudEventWith(u32 /*event*/, s64 /*first*/, u64 /*second*/) {}

  // --- The exercise players' customisation preset's trainer field (the
  // default reads the game's exercise preset) and a scene movie's unlock
  // flag (the first byte of its persistent data).
  virtual int PresetTrainer();
  virtual bool MovieUnlocked(xBase* /*movie*/) { return false; }
};

zWorkoutHooks& zWorkout();
void zWorkoutHooksRegister(zWorkoutHooks* hooks);
