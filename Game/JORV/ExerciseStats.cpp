// Calories, grades and the workout's statistics: the exercise step of
// eES_Exercising, the results step on entering eES_ExerciseDone_Transition
// and the rows of the player database they change.
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xModel.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Int16 = MainColumn<DB::DT_Int16>;
using Int32 = MainColumn<DB::DT_Int32>;
using Float = MainColumn<DB::DT_Float>;
using Date = MainColumn<DB::DT_Date>;

// Stands in for the body weight when no row exists or the stored value is not above kNoWeight. The
// schema's default weight is 0.0, so a player who has entered none is reckoned at 180 pounds.
constexpr float kDefaultPounds = 180.0f;
constexpr float kNoWeight = 0.00001f;

// The accomplishments the workout feeds.
constexpr int kAccCalories = 14;
constexpr int kAccScore = 17;
constexpr int kAccLiftedPounds = 42;
constexpr int kAccTimeGroupA[3] = {20, 19, 18};
constexpr int kAccTimeGroupB[3] = {23, 22, 21};

constexpr u32 kHudHideTutorialStats = 0xB7A5606A;
constexpr u32 kHudHideHelpBox = 0x752617A7;

// A table of player 0's "Main"; null, with a report, when it is missing.
DB::Table* MainTable(const char* name, int database = 0) {
  // A missing database and a missing table take the same path: one report and a null result, which
  // callers must test before use.
  DB::Database* db = PlayerDatabases::GetDatabaseRef(PlayerDatabases::kMainSlot, database).GetObject();
  DB::Table* t = db ? db->FindTable(name) : nullptr;
  if (!t) OSReport("Player database: no table \"%s\" for player %d; nothing read or written\n", name, database);
  return t;
}

// A field of a row, or the value type's zero, with a report, when the
// column is missing or has another type.
template <class C>
typename C::FieldType Read(const DB::Table* t, const char* column, unsigned row) {
  if (const auto* v = t->GetField<C>(column, row)) return *v;
  OSReport("Player database: \"%s\" of \"%s\" has no field %u of its type; read as 0\n", column, t->GetName(), row);
  return typename C::FieldType{};
}

// A refused write is reported and dropped, and the caller carries on. Callers unlock the table
// before the first Write and call Relock after the last.
template <class C>
void Write(DB::Table* t, const char* column, unsigned row, const typename C::FieldType& value) {
  if (!t->SetField<C>(column, row, value))
    OSReport("Player database: \"%s\" of \"%s\" row %u not written\n", column, t->GetName(), row);
}

// An empty table gets a row with the column defaults.
void EnsureRow(DB::Table* t) {
  if (t->GetEntriesNum() == 0) t->PushEntry();
}

void Relock(DB::Table* t) {
  if (!t->Lock()) OSReport("Player database: \"%s\" did not lock after its update\n", t->GetName());
}

// Totals are counts: a stored negative value is refused (counted as 0) and a
// sum past the 32-bit range stops at its top, each with a report.
s32 StoredTotal(const DB::Table* t, const char* column, unsigned row) {
  // A missing field arrives here as 0 from Read, so it passes as an empty total.
  const s32 v = Read<Int32>(t, column, row);
  if (v >= 0) return v;
  OSReport("Player database: \"%s\" of \"%s\" row %u holds %d, not a total; counted as 0\n", column, t->GetName(),
           row, v);
  return 0;
}

// The sum comes in as 64 bits so that callers can add before the check: 2147483000 + 1000 gives
// 2147484000, which is cut to 2147483647. A negative sum becomes 0 without a report.
s32 CappedTotal(s64 sum, const char* column) {
  constexpr s64 kTop = std::numeric_limits<s32>::max();
  if (sum <= kTop) return static_cast<s32>(sum < 0 ? 0 : sum);
  OSReport("Player database: the total of \"%s\" passes %lld; kept at that\n", column, static_cast<long long>(kTop));
  return static_cast<s32>(kTop);
}

// An accomplishment's progress from a running total that may pass the
// 32-bit range (stored totals kept at their top): it stops there too.
int ProgressOf(float total) {
  // Converting a float of 2^31 or more to int is undefined, so the limit is tested before the
  // cast. Floats just below 2^31 lie 128 apart, which is why the bound is 2147483520 and not
  // 2147483647.
  constexpr float kTop = 2147483520.0f;  // the largest float below 2^31
  if (total >= kTop) return std::numeric_limits<s32>::max();
  if (total <= 0.0f) return 0;
  return static_cast<int>(total);
}
// Integer totals have their own overload because a float cannot hold every whole number above
// 2^24.
int ProgressOf(s64 total) {
  return static_cast<int>(std::clamp<s64>(total, 0, std::numeric_limits<s32>::max()));
}

// Each row is checked by StoredTotal before it is added, so a negative row counts as 0 and does
// not eat into the others. The cap applies once, to the finished sum.
int SumColumn(const DB::Table* t, const char* column) {
  s64 sum = 0;
  for (unsigned i = 0; i < t->GetEntriesNum(); ++i) sum += StoredTotal(t, column, i);
  return CappedTotal(sum, column);
}

xCounter* RepCounter(const zExercise2* part2) { return part2 ? part2->repCounter : nullptr; }

}  // namespace

// --- Calories -------------------------------------------------------------------------------------------

float ExerciseProgramManager::GetMETsValue(u32 type) {
  // Indexed by the asset's METsType. A type past the end of the table gets 5.0, the same as type
  // 0.
  static constexpr float kMETs[] = {5.0f, 6.5f, 9.0f, 3.0f, 6.0f, 8.0f, 2.5f};
  return type < std::size(kMETs) ? kMETs[type] : 5.0f;
}

float ExerciseProgramManager::CalculateExerciseCalories(u32 type, float pounds, float seconds) {
  // Hours times kilograms times METs. For type 0, 180 pounds and 600 seconds: 0.1667 * (81.8 *
  // 5.0) is about 68.2 calories.
  return seconds / 3600.0f * (pounds / 2.2f * GetMETsValue(type));
}

float ExerciseProgramManager::CalculateCaloriesPerRep(u32 type, float pounds, float seconds, int goalReps) {
  // Guards the division below. With a goal of 30, the 68.2 calories of a 600 second exercise come
  // to about 2.27 per repetition.
  if (goalReps == 0) {
    OSReport("Calories: a goal of 0 repetitions burns 0 per repetition\n");
    return 0.0f;
  }
  return CalculateExerciseCalories(type, pounds, seconds) / static_cast<float>(goalReps);
}

float ExerciseProgramManager::StoredBodyWeight() {
  const DB::Table* t = MainTable("UserDataTable");
  // The last row is the one that counts. The entry count is tested first because subtracting 1
  // from an unsigned 0 would give a huge row number.
  const float w = t && t->GetEntriesNum() ? Read<Float>(t, "weight", t->GetEntriesNum() - 1) : 0.0f;
  return w > kNoWeight ? w : kDefaultPounds;
}

float ExerciseProgramManager::CalculateExerciseCalories(const zExercise* e) {
  // Tutorials burn nothing by definition here, and a missing exercise or asset is treated the same
  // way. The result is an estimate for the full time limit, not for time actually spent.
  if (!e || !e->asset || e->IsTutorialGoal()) return 0.0f;
  return CalculateExerciseCalories(e->asset->METsType, StoredBodyWeight(), e->GetTimeLimit(0));
}

float ExerciseProgramManager::CalculateTotalSessionCalories(const zExerciseSession* s) {
  if (!s || !s->asset) return 0.0f;
  // When saved exercises exist, their list replaces the asset's for both the count and the ids.
  // The clamp keeps a bad stored count from indexing past the saved array.
  const zSavedExerciseData* saved = s->persistentData[0].savedExercises;
  const int count = saved ? std::clamp(saved->mNumExercises, 0, zSavedExerciseData::kMaxExercises)
                          : static_cast<int>(s->asset->Exercises.count);
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    const u64 uid = saved ? saved->mExerciseIDs[i] : static_cast<u64>(s->asset->Exercises.data.Get()[i].Exercise);
    // Ids are resolved through the scene. One that finds no object, or an object that is not an
    // exercise, adds nothing to the sum.
    const auto* e = dynamic_cast<const zExercise*>(zSceneFindObject(uid));
    if (e && !e->IsTutorialGoal()) sum += CalculateExerciseCalories(e);
  }
  return sum;
}

// --- Grades -----------------------------------------------------------------------------------------------

int ExerciseProgramManager::GetExerciseGrade() const {
  // A lower grade is better. With a target of 20, 20 repetitions give 0, 19 give 1, 17 give 2 and
  // 15 give 3. A target of 0 counts as met, which also avoids dividing by it.
  const float target = static_cast<float>(GetTargetReps(-1));
  const float ratio = std::fabs(target) <= 0.00001f ? 1.0f : static_cast<float>(GetCurrentReps(0)) / target;
  if (ratio >= 1.0f) return 0;
  if (ratio >= 0.9f) return 1;
  if (ratio >= 0.8f) return 2;
  return 3;
}

// --- The player database ------------------------------------------------------------------------------------

int ExerciseProgramManager::GetDataFromWorkoutTable(const char* column, int database) {
  // This query can write: an empty table first gets a row of column defaults, inside its own
  // unlock and lock. A null column or missing table gives 0.
  DB::Table* t = MainTable("WorkoutDataTable", database);
  if (!t || !column) return 0;
  if (t->GetEntriesNum() == 0) {
    t->Unlock();
    t->PushEntry();
    Relock(t);
  }
  return SumColumn(t, column);
}

// Adds one exercise's figures to today's row and to the running bases. It must run once per
// exercise, since a second call with the same figures would add them again.
void ExerciseProgramManager::AddExerciseStatsToDatabase(float secondsInSession, int database) {
  // The fraction is cut off for each exercise, so 68.9 calories are stored as 68.
  const int calories = static_cast<int>(totalCalories);
  if (DB::Table* t = MainTable("WorkoutDataTable", database)) {
    t->Unlock();
    xDateCompact today;
    GetToday(&today);
    // Finds the first row whose day number is today's. If the loop runs off the end, a row is
    // appended and dated explicitly, because the column's default date is the day the schema was
    // built.
    unsigned row = 0;
    while (row < t->GetEntriesNum() && Read<Date>(t, "workout_data_date_pk", row).ldn != today.ldn) ++row;
    if (row == t->GetEntriesNum()) {
      t->PushEntry();
      row = t->GetEntriesNum() - 1;
      Write<Date>(t, "workout_data_date_pk", row, today);
    }
    // Widening the stored total to 64 bits before adding lets CappedTotal see an overflow instead
    // of suffering it.
    auto add = [&](const char* column, s32 amount) {
      Write<Int32>(t, column, row, CappedTotal(s64{StoredTotal(t, column, row)} + amount, column));
    };
    add("total_calories_burned", calories);
    add("time_spent_secs", static_cast<s32>(secondsInSession));
    add("dorvin_points", exerciseScore);
    add("total_reps", exerciseRepCount);
    Relock(t);
  }
  // This part runs even when the table is missing. ExerciseStep shows progress as a base plus the
  // current exercise's figure, so the bases take in the finished exercise here for the next one to
  // build on.
  zWorkoutHooks& w = zWorkout();
  overallCaloriesBeforeExerciseStart =
      CappedTotal(s64{overallCaloriesBeforeExerciseStart} + calories, "total_calories_burned");
  w.SetProgressCount(kAccCalories, overallCaloriesBeforeExerciseStart, true, 0);
  overallScoreBeforeExerciseStart = CappedTotal(s64{overallScoreBeforeExerciseStart} + exerciseScore, "dorvin_points");
  w.SetProgressCount(kAccScore, overallScoreBeforeExerciseStart, true, 0);
}

void ExerciseProgramManager::ReportTodaysRow() const {
  DB::Table* t = MainTable("WorkoutDataTable", 0);
  if (!t) return;
  xDateCompact today;
  GetToday(&today);
  // Reads only, so the table stays locked. The search compares day numbers as
  // AddExerciseStatsToDatabase does and stops at the first match, so both settle on the same row.
  for (unsigned row = 0; row < t->GetEntriesNum(); ++row) {
    const xDateCompact date = Read<Date>(t, "workout_data_date_pk", row);
    if (date.ldn != today.ldn) continue;
    char day[32];
    date.ToString(day, sizeof day);
    // The row adds each exercise's whole seconds, so it may fall short of
    // the session's time by up to a second an exercise.
    OSReport("Player database: the row of %s in \"WorkoutDataTable\": %d calories, %d repetitions, %d points, %d s "
             "(the exercises' whole seconds)\n",
             day, Read<Int32>(t, "total_calories_burned", row), Read<Int32>(t, "total_reps", row),
             Read<Int32>(t, "dorvin_points", row), Read<Int32>(t, "time_spent_secs", row));
    return;
  }
  OSReport("Player database: \"WorkoutDataTable\" holds no row for today\n");
}

// The seconds passed are those of the current exercise, not of the whole session. The row adds
// them up itself, so passing timeInSession would count earlier exercises again.
void ExerciseProgramManager::WriteDataToDatabase() { AddExerciseStatsToDatabase(timeInExerciseAndPush, 0); }

void ExerciseProgramManager::CountSession() {
  DB::Table* t = MainTable("UserTable");
  if (!t) return;
  t->Unlock();
  // Must come before the row number is worked out: with no rows, the subtraction below would wrap
  // around.
  EnsureRow(t);
  const unsigned last = t->GetEntriesNum() - 1;
  Write<Int16>(t, "sessions_played", last, static_cast<s16>(Read<Int16>(t, "sessions_played", last) + 1));
  Relock(t);
}

void ExerciseProgramManager::ReadSessionTotals() {
  // Loads the values that ExerciseStep and AddExerciseStatsToDatabase build on. The totals are set
  // to 0 first, so a missing table leaves them at 0 and not at an earlier session's figures.
  playerWeight = StoredBodyWeight();
  overallCaloriesBeforeExerciseStart = overallScoreBeforeExerciseStart = 0;
  if (const DB::Table* t = MainTable("WorkoutDataTable")) {
    overallCaloriesBeforeExerciseStart = SumColumn(t, "total_calories_burned");
    overallScoreBeforeExerciseStart = SumColumn(t, "dorvin_points");
  }
  bodyWeightInt = 0;
  if (DB::Table* t = MainTable("UserDataTable")) {
    if (t->GetEntriesNum() == 0) {
      t->Unlock();
      t->PushEntry();
      Relock(t);
    }
    // Rounded down to whole pounds for the lifted-pounds progress: 172.8 becomes 172, and 3
    // repetitions then add 516. Unlike playerWeight, this has no 180 pound fallback and stays 0
    // when no weight is stored.
    bodyWeightInt = static_cast<int>(std::floor(Read<Float>(t, "weight", t->GetEntriesNum() - 1)));
  }
}

// --- The exercise step ----------------------------------------------------------------------------------------

void ExerciseProgramManager::ExerciseStep(float dt, bool runOut, bool justExpired) {
  // The light fade and the balance samples depend on this alone and do not wait for runOut, which
  // the timing and scoring further down also require.
  const bool running = exerciseHasStarted && !exerciseHasEnded;
  if (running) {
    // The alpha is 1 at timer 0, 0.6 at 1.0 second and 0 from 2.5 seconds on. The clamp holds it
    // there as the timer goes further.
    if (auto* fade = dynamic_cast<xEnt*>(lightingFadeObject); fade && fade->jqModel.data)
      fade->jqModel.data->SetColorMulAlpha(std::clamp((2.5f - genericTimer) / 2.5f, 0.0f, 1.0f));
    if (CurrentExerciseSupportsBoard()) currentExercise->GetWiiBalanceTracker(0)->UpdateBalanceData(dt);
  }
  // The expiry means two things. If the exercise has not ended, it clears the score and both
  // repetition counts; if it has, it moves on to the results.
  if (justExpired) {
    if (!exerciseHasEnded)
      exerciseScore = exerciseRepCount = P2ExerciseRepCount = 0;
    else
      SetState(eES_ExerciseDone_Transition);
  }
  if (!runOut || !exerciseHasStarted || exerciseHasEnded) return;
  zWorkoutHooks& w = zWorkout();
  // A frame with no elapsed time leaves the clocks alone, but repetitions are still counted below.
  if (std::fabs(dt) > 0.00001f) {
    const zExercise* e = currentExercise;
    // Fitness tests advance the exercise clock only. Warm-ups, tutorials and endurance goals
    // advance the session clock too, and an exercise with none of these goals advances neither.
    if (e && e->asset->Goal == Vuva::eGoalType_FitnessTest) {
      timeInExercise += dt;
      timeInExerciseAndPush = timeInExercise;
    } else if (e && (e->IsWarmupGoal() || e->IsTutorialGoal() || e->IsEnduranceGoal())) {
      timeInExercise += dt;
      timeInExerciseAndPush = timeInExercise;
      timeInSession += dt;
    }
    if (Hud::Get()) w.HudUpdateTimer(timeInSession, timeInExercise, GetTimeLimit(-1), GetTimeSegment());
    // Progress counts are whole numbers, so time gathers here until a full second is there. At
    // 1.03 one second is credited and 0.03 is kept; a long frame reaching 2.4 credits 2 and keeps
    // 0.4.
    fractionalExerciseTime += dt;
    if (fractionalExerciseTime >= 1.0f) {
      const int s = static_cast<int>(fractionalExerciseTime);
      const u64 uid = currentExercise ? currentExercise->id : 0;
      // Membership is looked up with the first accomplishment of each trio, and its answer decides
      // for all three.
      if (currentExercise && w.AccomplishmentGroupContains(kAccTimeGroupA[0], uid))
        for (int a : kAccTimeGroupA) w.IncreaseProgressCount(a, s);
      if (currentExercise && w.AccomplishmentGroupContains(kAccTimeGroupB[0], uid))
        for (int a : kAccTimeGroupB) w.IncreaseProgressCount(a, s);
      fractionalExerciseTime -= static_cast<float>(s);
    }
  }
  xCounter* counter = RepCounter(CurrentPart2());
  // Tutorials and exercises without a repetition counter stop here: their time has been counted,
  // but they earn no calories, repetitions or score.
  if (!currentExercise || currentExercise->IsTutorialGoal() || !counter) return;
  const int count = counter->GetCount(0);
  // Works on the difference, so several repetitions in one frame all count: from 4 to 6 at 2.27
  // calories each adds 4.54.
  if (count > exerciseRepCount) {
    Platform::RunProgress::Note();  // a repetition counted
    const int n = count - exerciseRepCount;
    const float kcal = static_cast<float>(n) * caloriesPerRep;
    fractionalCalories += kcal;
    totalCalories += kcal;
    // Sets the full total, base plus current exercise, where the lifted pounds below are added as
    // an increment. Repeating this call does no harm; repeating that one would count twice.
    w.SetProgressCount(kAccCalories, ProgressOf(static_cast<float>(overallCaloriesBeforeExerciseStart) + totalCalories),
                       false, 0);
    currentExercise->persistentData[0].tracking.TotalReps += static_cast<u32>(n);
    if (w.AccomplishmentGroupContains(kAccLiftedPounds, currentExercise->id))
      w.IncreaseProgressCount(kAccLiftedPounds, bodyWeightInt * n);
  }
  // Taken over even when the counter has dropped, so that later repetitions are measured from its
  // new value. Calories already earned are not taken back.
  exerciseRepCount = count;
  exerciseScore = GetChainScore(0);
  w.SetProgressCount(kAccScore, ProgressOf(static_cast<s64>(overallScoreBeforeExerciseStart) + exerciseScore), false, 0);
  currentExercise->PlayRepSuccessIfNeeded(exerciseRepCount);
}

// --- The results step -------------------------------------------------------------------------------------------

namespace {
// What a grade means, for the report.
const char* GradeMeaning(int grade) {
  // Grades 0 to 3 come from GetExerciseGrade. RecordResults stores 5 for ungraded exercises, which
  // falls to the default, and ReportExerciseResults uses 4 for an exercise outside the session
  // arrays.
  switch (grade) {
    case 0: return "the best: the repetition goal met";
    case 1: return "90% of the goal";
    case 2: return "80% of the goal";
    case 3: return "the lowest: under 80% of the goal";
    case 4: return "not graded yet";
    default: return "not graded: warm-up, cool-down, test or tutorial";
  }
}
}  // namespace

void ExerciseProgramManager::ReportExerciseResults(int reps, bool passed) const {
  // Reads the results arrays, so RecordResults must fill them first. An index past their end
  // reports grade 4 and zeros. Reaching the goal is tested before the time limit, so an exercise
  // that did both is reported as on its goal.
  const u32 i = currentExerciseInSession;
  const zMyCustomSession& cs = customSession;
  const bool entry = i < zMyCustomSession::kMaxExercises;
  const int goal = GetTargetReps(-1);
  const char* end = reps >= goal && goal > 0                  ? "on its repetition goal"
                    : timeInExercise >= GetTimeLimit(-1)      ? "on its time limit"
                                                              : "before its goal and time limit";
  Platform::RunProgress::Note();
  const int grade = entry ? cs.gradeResults[i] : 4;
  OSReport("Workout: exercise %u \"%s\" done %s after %.1f s: %d of %d repetitions, %s, grade %d (%s), %.0f calories, "
           "%u points\n",
           i + 1, GetExerciseName(), end, static_cast<double>(timeInExercise), reps, goal, passed ? "passed" : "not passed",
           grade, GradeMeaning(grade), static_cast<double>(entry ? cs.caloriesResults[i] : 0.0f),
           entry ? cs.scoreResults[i] : 0u);
}

// The order inside matters: repetitions are stored before the calories that use them, and the
// medal needs the pass decision. An index past the session arrays skips the storing, but the state
// change, events and accomplishments still follow.
void ExerciseProgramManager::RecordResults() {
  zMyCustomSession& cs = customSession;
  const u32 i = currentExerciseInSession;
  const bool entry = i < zMyCustomSession::kMaxExercises;
  exerciseWasRestarted = false;
  if (Hud::Get()) {
    zProgram().HudEvent(kHudHideTutorialStats);
    zProgram().HudEvent(kHudHideHelpBox);
  }
  zExercise* e = currentExercise;
  int reps = 0;
  int score = 0;
  if (e && CurrentPart2()) {
    const xCounter* counter = RepCounter(CurrentPart2());
    reps = counter ? counter->GetCount(0) : 0;
    score = GetChainScore(0);
    // Keeps the highest count for this entry, while the score below is simply overwritten. After
    // runs of 12 and 9 repetitions the entry still says 12.
    if (entry && reps > cs.repResults[i]) cs.repResults[i] = reps;
  }
  const bool warmup = e && e->IsWarmupGoal();
  const bool test = e && e->asset->Goal == Vuva::eGoalType_FitnessTest;
  const bool tutorial = e && e->IsTutorialGoal();
  // Endurance exercises pass by reaching their target. Warm-ups, tests and tutorials pass by being
  // done, other goals do not pass, and a missing exercise counts as passed.
  bool passed = false;
  if (!e)
    passed = true;
  else if (e->IsEnduranceGoal())
    passed = reps >= GetTargetReps(-1);
  else
    passed = warmup || test || tutorial;
  if (entry) {
    cs.scoreResults[i] = static_cast<u32>(score);
    // A warm-up stores caloriesPerRep unmultiplied. Others use the entry's best count, rounded
    // down: 12 repetitions at 2.27 give 27.
    cs.caloriesResults[i] = warmup ? caloriesPerRep
                            : tutorial ? 0.0f
                                       : std::floor(caloriesPerRep * static_cast<float>(cs.repResults[i]));
    cs.gradeResults[i] = warmup || test || tutorial ? 5 : GetExerciseGrade();
  }
  if (e && e->IsEnduranceGoal()) {
    // Intensities 0 to 2 each have their own record. A higher value shares slot 0, which keeps the
    // index inside those three.
    u32& best = e->persistentData[0].tracking.MostReps[currentIntensity <= 2 ? currentIntensity : 0];
    if (reps > static_cast<int>(best)) best = static_cast<u32>(reps);
  }
  if (entry) {
    // A passed exercise earns 2 once per session: if an earlier entry with the same id already
    // holds 2, this one gets 1, as a failed one does. Passing the same exercise at entries 0 and 3
    // gives 2 and then 1. Warm-ups and cool-downs get 0.
    int medal = 2;
    if (e && e->IsWarmupOrCooldownExercise()) {
      medal = 0;
    } else if (e) {
      medal = passed ? 2 : 1;
      for (u32 k = 0; medal == 2 && k < i; ++k)
        if (cs.exerciseIDs[k].id == cs.exerciseIDs[i].id && cs.medalResults[k] == 2) medal = 1;
    }
    cs.medalResults[i] = medal;
  }
  ReportExerciseResults(reps, passed);
  if (skipSummaryScreen || warmup || test || !ShouldStreamLoadDuringWrapUp())
    SetState(eES_SceneCleanUp);
  else
    SetState(eES_WrapUp);
  // The exercise is tested as well because passed is also true without one. The exercise's own
  // completion counter takes precedence; the second is used only in its absence, and not in
  // challenge sessions.
  if (passed && e) {
    Vuva::EventAny one(2);
    one.SetS16(0, 1);
    if (e->completionCounter)
      zEntEvent(e->completionCounter, eEvent_Increment, &one);
    else if (e->spCompletionCounter && sessionType != eSessionType_ChallengeCreate &&
             sessionType != eSessionType_ChallengeResponse)
      zEntEvent(e->spCompletionCounter, eEvent_Increment, &one);
  }
  // Runs whether or not the exercise was passed.
  zWorkout().UpdateAccomplishments(true);
}
