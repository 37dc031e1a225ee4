// Exercise programmes: a plan of workout days over 5 or 10 weeks. Each
// programme is a scene object (zExerciseProgram) built from its asset, which
// lists for each workout day the sessions to play. Once started it keeps a
// calendar of up to 70 days (rest, scheduled, completed or missed), rebuilt
// from the stored day results and today's date whenever the menus ask; it
// also picks two motivational tips, keeps each day's workout summary and
// counts medals, grades, time and calories over the programme.
//
//   program->Setup();                    // the programme manager's ProgramStart
//   program->Start();                    // today becomes day 0 (once)
//   program->BuildRecords(false);        // the calendar for today
//   int day = program->GetCurrProgramDayIndex();   // -1: no workout today
//
// Days are whole days of the console clock's local date. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

class ExerciseProgramManager;
class xSerial;

enum eProgramType : u32 { eProgramType_Type1 = 0, eProgramType_Type2 = 1, eProgramType_Type3 = 2 };
enum eProgramLength : u32 { eProgramLength_5Weeks = 5, eProgramLength_10Weeks = 10 };

namespace Vuva {

// One workout day of the plan: the sessions to play, in order.
struct ProgramDay {
  Schema::Array<BE<u64>> Sessions;
};
static_assert(sizeof(ProgramDay) == 8);

struct zExerciseProgramAsset {
  xBaseAsset base;
  Schema::Array<ProgramDay> ProgramDays;
  BE<u32> ProgramType;    // eProgramType
  BE<u32> ProgramLength;  // eProgramLength: weeks
  BE<s32> Intensity;
  Pointer32<const char> DisplayName;
  LinkAsset EventLinksNew;

  // The record's fix-up refuses a ProgramLength other than 5 or 10 weeks,
  // with a report (the calendar holds 70 days): such an asset gets no object.
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zExerciseProgramAsset) == 48 && offsetof(zExerciseProgramAsset, ProgramDays) == 16 &&
              offsetof(zExerciseProgramAsset, EventLinksNew) == 40);

extern const Schema::Record kProgramDayRecord;
extern const Schema::Record kExerciseProgramRecord;

}  // namespace Vuva

class zExerciseProgram : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 183;
  static constexpr int kMaxDays = 70;
  static constexpr int kSecondsPerDay = 86400;

  enum eDayResult : u32 { eDay_Rest = 0, eDay_Scheduled = 1, eDay_Completed = 2, eDay_Missed = 3 };

  // Filled by the results movie through the call interface.
  struct DailyWorkoutSummary {
    int TargetPoint = 0;
    int TotalPoint = 0;
    float TotalCalories = 0.0f;
    u64 ExerciseUID[3] = {};
    int Reps[5] = {};
    int TargetReps[5] = {};
    char Grade[5] = {};
  };

  struct ProgramDay {
    int sessionIdx = -1;  // index into the asset's ProgramDays; -1 none
    u32 result = eDay_Rest;
    DailyWorkoutSummary Summary;
  };

  struct Tip {
    int category = 0;
    const char* stringName = "";  // localised text
  };

  zExerciseProgram(World::EntityHandleBase* handle, const Vuva::zExerciseProgramAsset* asset);
  void Init(const Vuva::zExerciseProgramAsset* asset);

  void Setup();
  // Seconds since 1 January 1970 of today's midnight, from the console clock.
  static u64 GetTodayInSeconds();
  void Start();
  void SessionFinish(const ExerciseProgramManager* epm);
  void ProgramFinish();

  // The n-th day (from 0) whose result is not a rest day: its index,
  // whether it is completed, and its sessions (count; at most capacity uids
  // copied into ids when ids is not null). False when there is no such day.
  bool GetSessionList(int n, int& dayIndex, bool& completed, u32& count, u64* ids, u32 capacity) const;
  void StoreDayResult(const DailyWorkoutSummary& summary);
  bool GetDayResult(int n, DailyWorkoutSummary& out) const;
  int GetCurrProgramDayIndex() const;
  int GetProgramDayNumberInWeek() const;
  bool HasMissedProgramInLastWeek() const;
  bool IsProgramComplete() const { return daysCompleted + daysMissed >= daysNeeded; }
  bool IsOnFirstDay() const;
  bool IsOnLastDay() const { return daysCompleted + daysMissed + 1 >= daysNeeded; }
  bool ShouldShowWarning() const { return (currDay <= 30 && recentMissed >= 5) || recentMissed >= 10; }
  bool IsProgramFailed() const { return daysMissed >= ProgramLength(); }
  void BuildRecords(bool overwriteFutureDays);
  bool CheckWorkoutsCompleteInFuture();
  bool CheckCurrentDateOutOfBounds();
  int GetTipCategory(int i) const { return i == 0 || i == 1 ? tips[i].category : 0; }
  const char* GetTipString(int i) const { return i == 0 || i == 1 ? tips[i].stringName : ""; }
  u64 GetStartTime() const { return startTime; }
  const char* GetDisplayName() const;
  // The count of the asset's ProgramDays, and the sessions of entry day.
  int ProgramDayCount() const;
  int ProgramDaySessionCount(int day) const;
  u64 ProgramDaySession(int day, int i) const;
  int ProgramLength() const;
  int ProgramType() const;

  void Save(xSerial* s);
  // A day record whose sessionIdx is neither -1 nor an entry of the asset's
  // ProgramDays resets the programme to its unstarted state, with a report.
  void Load(xSerial* s);
  // The record of a programme that has none (every field 0).
  static void SaveEmpty(xSerial* s);
  static void LoadEmpty(xSerial* s);

  u64 startTime = 0;
  int startWDay = 0;
  u32 finishLength = 0;
  int currDay = 0;
  int calendarItemCount = 0;
  int daysNeeded = 0;
  int daysCompleted = 0;
  int daysMissed = 0;
  u32 recentMissed = 0;
  ProgramDay dailyRecords[kMaxDays];
  int medals[3] = {};
  int gradeResults[6] = {};
  float timeInProgram = 0.0f;
  float totalCalories = 0.0f;
  Tip tips[2];
  const Vuva::zExerciseProgramAsset* asset = nullptr;

 private:
  void FillTips(bool missed);
  void ClearProgress();
  int TodayIndex() const;
};
