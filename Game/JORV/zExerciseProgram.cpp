/*
 * Runs a multi-week workout programme: it registers and checks the programme asset, places the
 * console's date on a calendar whose day 0 is the start date, and settles which days are workouts,
 * rest days, completed or missed. Start opens an empty calendar. BuildRecords then derives
 * currDay, daysNeeded, calendarItemCount and the day counters from the asset, the clock and the
 * stored records. The queries, SessionFinish and StoreDayResult work on currDay and those records,
 * so after a start or a load BuildRecords has to run before them. Save and Load carry the records
 * but not the derived counters.
 */
#include "Game/JORV/zExerciseProgram.h"

#include "Core/Wii/iSystem.h"
#include "Core/x/xRand.h"
#include "Core/x/xText.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Vuva {

namespace {

using Schema::Items;
using Schema::Text;

// The field tables and records are constinit, so they are complete before the registrars below run
// during dynamic initialisation, whatever the order of the source files.
constinit const Schema::Field kProgramDayFields[] = {
    SCHEMA_ARRAY(ProgramDay, Sessions, Schema::Data(8, {}, 8)),
};

constinit const Schema::Field kProgramFields[] = {
    SCHEMA_EMBED(zExerciseProgramAsset, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(zExerciseProgramAsset, ProgramDays, Items(kProgramDayRecord)),
    SCHEMA_VALUE(zExerciseProgramAsset, ProgramType),
    SCHEMA_VALUE(zExerciseProgramAsset, ProgramLength),
    SCHEMA_VALUE(zExerciseProgramAsset, Intensity),
    SCHEMA_POINTER(zExerciseProgramAsset, DisplayName, Text()),
    SCHEMA_EMBED(zExerciseProgramAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kProgramDayRecord = SCHEMA_RECORD(ProgramDay, "ProgramDay", kProgramDayFields, 4);
constinit const Schema::Record kExerciseProgramRecord =
    SCHEMA_RECORD(zExerciseProgramAsset, "ExerciseProgram", kProgramFields, 8);

namespace {

// The declaration's fix-up, after the length: a programme of other than 5 or
// 10 weeks does not fit the 70-day calendar and is refused unchanged.
bool FixProgram(void* asset, u32 base, u32 size) {
  // The length is read only when the block can hold the whole asset; a smaller one goes straight
  // to Schema::Fix.
  if (size >= sizeof(zExerciseProgramAsset)) {
    const auto* a = static_cast<const zExerciseProgramAsset*>(asset);
    const u32 weeks = a->ProgramLength;
    if (weeks != eProgramLength_5Weeks && weeks != eProgramLength_10Weeks) {
      OSReport("zExerciseProgram %016llx: a programme of %u weeks does not fit the 70-day calendar; refused\n",
               static_cast<unsigned long long>(a->base.id), weeks);
      return false;
    }
  }
  return Schema::Fix(kExerciseProgramRecord, asset, size, base);
}

const Schema::Registrar gProgramSchema(kExerciseProgramRecord, kExerciseProgramRecord.name, Schema::kTypeTable,
                                       &FixProgram);

}  // namespace

World::Entity* zExerciseProgramAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zExerciseProgram, zExerciseProgramAsset>(handle, asset);
}

static const Util::RTTID_Registrar gProgramRegistrar(zExerciseProgram::kRTTID, nullptr, &zExerciseProgramAsset::Create);

}  // namespace Vuva

namespace {

// Seconds from 1 January 1970 to 1 January 2000, the console's epoch.
constexpr u64 kEpoch2000 = 946684800ull;

// Accomplishments the programme feeds.
constexpr int kAccDaysOnTarget = 8;
constexpr int kAccAllDaysOnTarget = 9;
constexpr int kAccFiveDaysOnTarget = 10;
// Goes by the number of days with a session, not by their points; StoreDayResult awards it.
constexpr int kAccEveryDayOnTarget = 11;

struct TipList {
  const char* prefix;  // ids are prefix + 1 .. prefix + count
  int count;
};
constexpr TipList kTipComplete{"MNU_REC_WORKOUTCOMPLETE_", 1};
constexpr TipList kTip30DayReset{"MNU_PROGRAM_30_DAY_RESET_", 5};
constexpr TipList kTip60DayReset{"MNU_PROGRAM_60_DAY_RESET_", 5};
constexpr TipList kTipMissedDay{"MNU_PROGRAM_MISSED_DAY_", 10};
constexpr TipList kTipFirstDay{"MNU_PROGRAM_FIRST_DAY_", 10};
constexpr TipList kTipWorkoutDay{"MNU_PROGRAM_WORKOUT_DAY_", 20};
constexpr TipList kTipRestDay{"MNU_PROGRAM_REST_DAY_", 10};
// FillTips picks from this list through its candidates 0 to 2, so the count and that array have to
// change together.
constexpr TipList kTipRandom{"MNU_REC_TIP_", 3};
constexpr int kTipCategory = 3;

const char* TipText(const TipList& list, int index) {
  char id[48];
  // Callers count from 0 but the text ids from 1: index 4 of kTipMissedDay looks up
  // MNU_PROGRAM_MISSED_DAY_5. An id without text gives an empty string, never null.
  std::snprintf(id, sizeof id, "%s%d", list.prefix, index + 1);
  const char* text = xTextFindString(id);
  return text ? text : "";
}

int DayNumber(u64 seconds) { return static_cast<int>(seconds / zExerciseProgram::kSecondsPerDay); }

}  // namespace

zExerciseProgram::zExerciseProgram(World::EntityHandleBase* handle, const Vuva::zExerciseProgramAsset* a)
    : xJQEntity(handle) {
  Init(a);
}

void zExerciseProgram::Init(const Vuva::zExerciseProgramAsset* a) {
  xBaseInit(this, &a->base);
  linkArray = &a->EventLinksNew;
  eventFunc = nullptr;
  asset = a;
}

// A startTime of 0 marks a programme that has not started, which is what lets Start act. The daily
// records stay as they are; ClearProgress empties those.
void zExerciseProgram::Setup() {
  startTime = 0;
  startWDay = 0;
  finishLength = 0;
}

u64 zExerciseProgram::GetTodayInSeconds() {
  const u64 since2000 = static_cast<u64>(OSTicksToSeconds(OSGetTime()));
  // Rounds down to midnight before moving to the 1970 epoch. With 86400 seconds a day, 90000
  // seconds since 2000 become 86400, and the result is 946771200.
  return since2000 - since2000 % kSecondsPerDay + kEpoch2000;
}

// 0 on the start date and negative when the clock stands before it. Without a start time the
// result is the number of days since 1970, above 10000, so users of currDay check it against
// kMaxDays before indexing.
int zExerciseProgram::TodayIndex() const { return DayNumber(GetTodayInSeconds()) - DayNumber(startTime); }

void zExerciseProgram::ClearProgress() {
  currDay = 0;
  std::fill(std::begin(dailyRecords), std::end(dailyRecords), ProgramDay{});
  std::fill(std::begin(medals), std::end(medals), 0);
  std::fill(std::begin(gradeResults), std::end(gradeResults), 0);
  timeInProgram = totalCalories = 0.0f;
}

void zExerciseProgram::Start() {
  // A running programme is left alone; only Setup, or a Load that refuses its record, makes a new
  // start possible.
  if (startTime != 0) return;
  startTime = GetTodayInSeconds();
  // The weekday of day 0. Day i falls on weekday (i + startWDay) % 7, which is how the calendar
  // finds where a week begins.
  startWDay = iGetWDay();
  ClearProgress();
}

void zExerciseProgram::SessionFinish(const ExerciseProgramManager* epm) {
  if (currDay >= 0 && currDay < kMaxDays) dailyRecords[currDay].result = eDay_Completed;
  // A running count only: BuildRecords counts the completed days afresh from the records.
  ++daysCompleted;
  const zMyCustomSession& cs = epm->customSession;
  for (u32 i = 0; i < cs.totalExerciseIDs && i < zMyCustomSession::kMaxExercises; ++i) {
    const int medal = cs.medalResults[i], grade = cs.gradeResults[i];
    // A medal or grade outside its table is not counted, but the calories of that exercise still
    // are.
    if (medal >= 0 && medal < static_cast<int>(std::size(medals))) ++medals[medal];
    if (grade >= 0 && grade < static_cast<int>(std::size(gradeResults))) ++gradeResults[grade];
    totalCalories += cs.caloriesResults[i];
  }
  timeInProgram += epm->timeInSession;
}

// The difference of two midnights, so the length is whole days in seconds, and 0 when the
// programme ends on its start date.
void zExerciseProgram::ProgramFinish() { finishLength = static_cast<u32>(GetTodayInSeconds() - startTime); }

// --- The asset -------------------------------------------------------------------------------------

int zExerciseProgram::ProgramDayCount() const { return asset ? static_cast<int>(asset->ProgramDays.count) : 0; }

int zExerciseProgram::ProgramDaySessionCount(int day) const {
  // ProgramDaySession relies on this check: a bad day has 0 sessions, so every index into it is
  // refused with uid 0.
  if (day < 0 || day >= ProgramDayCount()) return 0;
  return static_cast<int>(asset->ProgramDays.data.Get()[day].Sessions.count);
}

u64 zExerciseProgram::ProgramDaySession(int day, int i) const {
  if (i < 0 || i >= ProgramDaySessionCount(day)) return 0;
  return asset->ProgramDays.data.Get()[day].Sessions.data.Get()[i];
}

int zExerciseProgram::ProgramLength() const { return asset ? static_cast<int>(static_cast<u32>(asset->ProgramLength)) : 0; }
int zExerciseProgram::ProgramType() const { return asset ? static_cast<int>(static_cast<u32>(asset->ProgramType)) : -1; }

const char* zExerciseProgram::GetDisplayName() const {
  const char* name = asset ? asset->DisplayName.Get() : nullptr;
  return name ? name : "";
}

// --- Calendar queries --------------------------------------------------------------------------------

namespace {

// The n-th day of the records whose result is not a rest day; -1 when none.
template <class Days>
int NthWorkoutDay(const Days& days, int n) {
  if (n < 0) return -1;
  // n is counted down only on days that are not rest days, because && skips n-- for the others.
  // With scheduled, rest, completed and n = 1, day 0 lowers n to 0, day 1 is passed over and day 2
  // is returned.
  for (int i = 0; i < zExerciseProgram::kMaxDays; ++i)
    if (days[i].result != zExerciseProgram::eDay_Rest && n-- == 0) return i;
  return -1;
}

}  // namespace

bool zExerciseProgram::GetSessionList(int n, int& dayIndex, bool& completed, u32& count, u64* ids,
                                      u32 capacity) const {
  const int day = NthWorkoutDay(dailyRecords, n);
  if (day < 0) return false;
  dayIndex = day;
  completed = dailyRecords[day].result == eDay_Completed;
  const int entry = dailyRecords[day].sessionIdx;
  // A day without a session entry, such as a missed one marked -1, reports 0 sessions. count is
  // the full number even when capacity is smaller, and ids may be null to ask for the count alone.
  count = entry < 0 ? 0 : static_cast<u32>(ProgramDaySessionCount(entry));
  if (ids)
    for (u32 i = 0; i < count && i < capacity; ++i) ids[i] = ProgramDaySession(entry, static_cast<int>(i));
  return true;
}

bool zExerciseProgram::GetDayResult(int n, DailyWorkoutSummary& out) const {
  const int day = NthWorkoutDay(dailyRecords, n);
  // On false the caller's summary is left untouched.
  if (day < 0 || dailyRecords[day].sessionIdx < 0) return false;
  out = dailyRecords[day].Summary;
  return true;
}

int zExerciseProgram::GetCurrProgramDayIndex() const {
  // Gives -1 once today's workout is completed; a rest day gives -1 too, through its sessionIdx.
  if (currDay < 0 || currDay >= kMaxDays || dailyRecords[currDay].result == eDay_Completed) return -1;
  return dailyRecords[currDay].sessionIdx;
}

int zExerciseProgram::GetProgramDayNumberInWeek() const {
  if (currDay < 0 || currDay >= kMaxDays) return -1;
  int number = 1;
  // Walks back from yesterday and stops at the last day of the previous week. With startWDay 3 and
  // currDay 6, days 5 and 4 are looked at and day 3 ends the walk, since (3 + 3 + 1) % 7 is 0. If
  // both were completed, today is number 3.
  for (int i = currDay - 1; i >= 0 && (i + startWDay + 1) % 7 != 0; --i)
    if (dailyRecords[i].result == eDay_Completed) ++number;
  return number;
}

bool zExerciseProgram::HasMissedProgramInLastWeek() const {
  int completed = 0;
  // Looks at the seven days before today. Days before the start cannot count as completed, so the
  // result is true throughout the first five days.
  for (int i = currDay - 7; i < currDay; ++i)
    if (i >= 0 && i < kMaxDays && dailyRecords[i].result == eDay_Completed) ++completed;
  return completed < 5;
}

bool zExerciseProgram::IsOnFirstDay() const {
  // Goes by completed workouts rather than the date: it stays true on later days until one workout
  // up to today is completed.
  for (int i = 0; i <= currDay && i < kMaxDays; ++i)
    if (dailyRecords[i].result == eDay_Completed) return false;
  return true;
}

bool zExerciseProgram::CheckWorkoutsCompleteInFuture() {
  // Besides answering, this refreshes daysNeeded and currDay. A completed day after today can
  // arise when the clock has been set back; a date before the start is treated as day 0.
  daysNeeded = ProgramDayCount();
  currDay = std::max(TodayIndex(), 0);
  for (int i = currDay + 1; i < kMaxDays; ++i)
    if (dailyRecords[i].result == eDay_Completed) return true;
  return false;
}

bool zExerciseProgram::CheckCurrentDateOutOfBounds() {
  // Here currDay may stay negative, unlike in CheckWorkoutsCompleteInFuture. calendarItemCount
  // comes from BuildRecords, which has to have run.
  currDay = TodayIndex();
  return currDay < 0 || currDay > calendarItemCount;
}

// --- The calendar -------------------------------------------------------------------------------------

void zExerciseProgram::BuildRecords(bool overwriteFutureDays) {
  // Settles the calendar in one pass from day 0: past days are judged, today is fixed and later
  // days are planned. Each completed, missed or scheduled day uses up one of the days needed, and
  // the pass ends when none remain. workouts and rest count within the current week, at most five
  // workouts being planned for it.
  daysNeeded = ProgramDayCount();
  currDay = TodayIndex();
  daysCompleted = daysMissed = 0;
  calendarItemCount = ProgramLength() * 7;
  int remaining = daysNeeded;
  int sessionIndex = 0, workouts = 0, rest = 0;
  // Tells whether the latest lapse still stands. A completed day clears it, and so does an undone
  // workout that could be turned into a rest day; planning a workout does not.
  bool missed = false;
  bool firstWeekSeen = false;
  int firstWeekRest = 0, firstWeekWorkouts = 0;

  // A miss lowers remaining but not sessionIndex, so the sessions keep their order and the
  // programme loses one from its end.
  auto missDay = [&](ProgramDay& d) {
    d.result = eDay_Missed;
    ++daysMissed;
    --remaining;
    missed = true;
  };
  auto countCompleted = [&] {
    ++daysCompleted;
    --remaining;
    ++workouts;
    missed = false;
  };
  auto schedule = [&](ProgramDay& d) {
    d.result = eDay_Scheduled;
    d.sessionIdx = sessionIndex++;
    --remaining;
    ++workouts;
  };
  auto restDay = [&](ProgramDay& d) {
    d.result = eDay_Rest;
    d.sessionIdx = -1;
    ++rest;
  };

  for (int i = 0; i < kMaxDays && remaining > 0; ++i) {
    ProgramDay& d = dailyRecords[i];
    if ((i + startWDay) % 7 == 0) {
      // A start in mid-week makes the first week short; its counts are kept once, at the first
      // week boundary.
      if (!firstWeekSeen && startWDay != 0) {
        firstWeekRest = rest;
        firstWeekWorkouts = workouts;
      }
      firstWeekSeen = true;
      // The last, partial week makes up the short first one by going on from its counts. With 25
      // days, startWDay 3 and workouts on days 0 to 3, the boundary at day 32 finds 1 remaining,
      // and 1 <= 5 - 4, so workouts resumes at 4 and leaves room for just that one.
      if (startWDay != 0 && remaining <= 5 - firstWeekWorkouts) {
        rest = firstWeekRest;
        workouts = firstWeekWorkouts;
      } else {
        rest = workouts = 0;
      }
    }

    if (i < currDay) {
      switch (d.result) {
        case eDay_Completed:
          countCompleted();
          break;
        case eDay_Missed:
          missDay(d);
          break;
        case eDay_Rest:
          if (d.sessionIdx == -1) {
            // A week has two rest days to spare; any further idle day in it is a miss.
            if (rest < 2)
              ++rest;
            else
              missDay(d);
            break;
          }
          [[fallthrough]];
        default:  // scheduled but not done
          // An undone workout is first taken as one of the week's two rest days and only then as a
          // miss. Either way it loses its session, which is planned again from today on.
          if (rest < 2) {
            d.result = eDay_Rest;
            missed = false;
          } else {
            missDay(d);
          }
          d.sessionIdx = -1;
          ++rest;
          break;
      }
    } else if (i == currDay) {
      // Today takes the session after those completed so far: after 10 completed and 2 missed days
      // it is session 10. daysNeeded cannot be 0 here, as the loop needs remaining > 0.
      sessionIndex = daysCompleted % daysNeeded;
      if (d.result == eDay_Completed) {
        countCompleted();
        ++sessionIndex;
      } else if (workouts < 5) {
        schedule(d);
      } else {
        restDay(d);
      }
    } else if (!overwriteFutureDays && d.result == eDay_Completed) {
      // Results stored for days after today are kept unless the caller asks for them to be
      // overwritten.
      countCompleted();
      ++sessionIndex;
    } else if (!overwriteFutureDays && d.result == eDay_Missed) {
      missDay(d);
    } else if (workouts >= 5) {
      restDay(d);
    } else {
      int week = workouts;
      for (int k = i + 1; k < kMaxDays && k % 7 != 0; ++k)
        if (dailyRecords[k].result == eDay_Completed) ++week;
      if (overwriteFutureDays || week < 5)
        schedule(d);
      else
        restDay(d);
    }
    if (sessionIndex >= daysNeeded) sessionIndex = 0;
  }
  FillTips(missed);
  // The count is passed on only while the latest lapse stands; after a completed workout it is 0.
  recentMissed = missed ? static_cast<u32>(daysMissed) : 0;
}

void zExerciseProgram::FillTips(bool missed) {
  const TipList* list = nullptr;
  if (currDay >= 0 && currDay < calendarItemCount && currDay < kMaxDays) {
    switch (dailyRecords[currDay].result) {
      case eDay_Completed:
        list = &kTipComplete;
        break;
      case eDay_Scheduled:
      case eDay_Rest:
      case eDay_Missed:
        if (missed) {
          // The reset tips depend on the programme's size: 5 misses for up to 30 workout days, 10
          // for longer ones. Fewer misses give the plain missed-day tip.
          if (daysMissed >= 5 && daysNeeded <= 30)
            list = &kTip30DayReset;
          else if (daysMissed >= 10 && daysNeeded > 30)
            list = &kTip60DayReset;
          else
            list = &kTipMissedDay;
        } else if (dailyRecords[currDay].result == eDay_Scheduled) {
          list = currDay == 0 ? &kTipFirstDay : &kTipWorkoutDay;
        } else if (dailyRecords[currDay].result == eDay_Rest) {
          list = &kTipRestDay;
        }
        break;
      default:
        break;
    }
  }
  int next = 0;
  tips[0] = tips[1] = Tip{};
  // The day's own tip, if there is one, takes the first slot; the loop below fills what is left
  // from the random tips.
  if (list) tips[next++] = Tip{kTipCategory, TipText(*list, xrand_RandomRange(0, list->count - 1))};
  int candidates[3] = {0, 1, 2};
  for (int pick = 0; next < 2; ++pick) {
    const int at = xrand_RandomRange(0, 2 - pick);
    tips[next++] = Tip{kTipCategory, TipText(kTipRandom, candidates[at])};
    // Moves the last candidate into the used place so that no tip comes twice. If the first draw
    // takes 0, the array becomes 2, 1, 2 and the second draw, limited to the first two places,
    // cannot give 0 again.
    candidates[at] = candidates[2];
  }
}

void zExerciseProgram::StoreDayResult(const DailyWorkoutSummary& summary) {
  if (currDay >= 0 && currDay < kMaxDays) dailyRecords[currDay].Summary = summary;
  int withSession = 0, onTarget = 0;
  // Goes back from today to the latest missed day, so a miss starts the counts anew. Rest days,
  // with sessionIdx -1, are passed over without ending the run.
  for (int i = std::min(currDay, kMaxDays - 1); i >= 0 && dailyRecords[i].result != eDay_Missed; --i) {
    const ProgramDay& d = dailyRecords[i];
    if (d.sessionIdx == -1) continue;
    ++withSession;
    if (d.Summary.TotalPoint >= d.Summary.TargetPoint) ++onTarget;
  }
  zWorkoutHooks& w = zWorkout();
  // The progress is set to the current run, not added to. daysNeeded comes from BuildRecords.
  w.SetProgressCount(kAccDaysOnTarget, onTarget, false, 0);
  if (onTarget >= daysNeeded) w.AwardAccomplishmentEvent(kAccAllDaysOnTarget);
  if (onTarget > 4) w.AwardAccomplishmentEvent(kAccFiveDaysOnTarget);
  if (withSession >= daysNeeded) w.AwardAccomplishmentEvent(kAccEveryDayOnTarget);
}

// --- The save record ----------------------------------------------------------------------------------

namespace {

// The fields of the record after the base object's and the start time, in
// their order; reading and writing share it.
template <class Word, class Uid, class Byte, class Program>
void Fields(Program& p, Word word, Uid uid, Byte byte) {
  // This order is the save format: moving, adding or resizing a field makes records already saved
  // unreadable. Each exercise's reps, target and grade are stored together.
  word(p.startWDay);
  word(p.finishLength);
  for (auto& d : p.dailyRecords) {
    word(d.sessionIdx);
    word(d.result);
    word(d.Summary.TargetPoint);
    word(d.Summary.TotalPoint);
    word(d.Summary.TotalCalories);
    for (u64& id : d.Summary.ExerciseUID) uid(id);
    for (int k = 0; k < 5; ++k) {
      word(d.Summary.Reps[k]);
      word(d.Summary.TargetReps[k]);
      byte(d.Summary.Grade[k]);
    }
  }
  for (int& m : p.medals) word(m);
  word(p.timeInProgram);
  word(p.totalCalories);
  for (int& g : p.gradeResults) word(g);
}

// Takes non-const references only because Fields also serves Reader. Unsigned words are written as
// int and Reader casts them back, which keeps their bits.
struct Writer {
  xSerial* s;
  void operator()(int& v) const { s->Write(v); }
  void operator()(u32& v) const { s->Write(static_cast<int>(v)); }
  void operator()(float& v) const { s->Write(v); }
};
struct Reader {
  xSerial* s;
  void operator()(int& v) const { s->Read(&v); }
  void operator()(u32& v) const {
    int w = 0;
    s->Read(&w);
    v = static_cast<u32>(w);
  }
  void operator()(float& v) const { s->Read(&v); }
};

// What the record holds of a programme: a programme without an object uses
// one of these, all zero.
struct ProgramRecord {
  // Fields reaches these members by name, and loops over the arrays by their own size, so names
  // and sizes have to match zExerciseProgram or the two records differ in length.
  u64 startTime = 0;
  int startWDay = 0;
  u32 finishLength = 0;
  zExerciseProgram::ProgramDay dailyRecords[zExerciseProgram::kMaxDays];
  int medals[3] = {};
  float timeInProgram = 0.0f;
  float totalCalories = 0.0f;
  int gradeResults[6] = {};
};

template <class Program>
void WriteFields(Program& p, xSerial* s) {
  // Only the low 32 bits of the start time are stored, enough for dates until 2106.
  s->Write(static_cast<int>(static_cast<u32>(p.startTime)));
  Fields(p, Writer{s}, [s](u64& id) { s->Write(static_cast<unsigned long long>(id)); },
         [s](char& c) { s->Write(c); });
}

template <class Program>
void ReadFields(Program& p, xSerial* s) {
  int start = 0;
  s->Read(&start);
  // The cast to u32 comes before widening to keep the sign from spreading: 2200000000 is read as
  // the int -2094967296 and becomes 2200000000 again.
  p.startTime = static_cast<u32>(start);  // the high 32 bits become 0
  Fields(p, Reader{s},
         [s](u64& id) {
           unsigned long long v = 0;
           s->Read(&v);
           id = v;
         },
         [s](char& c) { s->Read(&c); });
}

}  // namespace

void zExerciseProgram::Save(xSerial* s) {
  xBaseSave(this, s);
  WriteFields(*this, s);
}

void zExerciseProgram::Load(xSerial* s) {
  xBaseLoad(this, s);
  // The whole record is read before it is checked, so the serializer stands at its end even when
  // the contents are refused.
  ReadFields(*this, s);
  const unsigned long long uid = id;
  bool refused = false;
  if (startWDay < 0 || startWDay > 6) {
    OSReport("zExerciseProgram %016llx: the start day of the week is %d, not 0 to 6; the programme starts afresh\n",
             uid, startWDay);
    refused = true;
  }
  for (int i = 0; i < kMaxDays && !refused; ++i) {
    const int entry = dailyRecords[i].sessionIdx;
    // -1 means no session; any other value has to name a day of this asset, which may have fewer
    // days than the one the record was saved with.
    if (entry == -1 || (entry >= 0 && entry < ProgramDayCount())) continue;
    OSReport("zExerciseProgram %016llx: day %d names workout %d of %d; the programme starts afresh\n", uid, i, entry,
             ProgramDayCount());
    refused = true;
  }
  if (!refused) return;
  // Setup clears the start time, so Start can begin the programme again; the counters are cleared
  // here because neither call touches them.
  Setup();
  ClearProgress();
  daysCompleted = daysMissed = 0;
  recentMissed = 0;
}

void zExerciseProgram::SaveEmpty(xSerial* s) {
  // One bit stands where Save calls xBaseSave; the fields after it have the same layout as a real
  // programme's.
  s->Write_b1(0);
  ProgramRecord empty;
  // A rest day with sessionIdx 0 is one not yet settled: BuildRecords accepts only -1 as a real
  // rest day.
  for (auto& d : empty.dailyRecords) d = ProgramDay{0, eDay_Rest, {}};
  WriteFields(empty, s);
}

void zExerciseProgram::LoadEmpty(xSerial* s) {
  int bit = 0;
  // Reads exactly what SaveEmpty writes and drops it, so that whatever follows in the save is read
  // from the right place.
  s->Read_b1(&bit);
  ProgramRecord ignored;
  ReadFields(ignored, s);
}
