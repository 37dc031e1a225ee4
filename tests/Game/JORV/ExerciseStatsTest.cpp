// Calories, grades, medals and the day's totals: the MET model with the
// stored weight, the grade bounds in single precision, what each kind of
// goal earns, the medal of an exercise passed twice, and the rows of
// "WorkoutDataTable" and "UserTable" the workout writes.
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ExerciseStatsTests {

using namespace WorkoutTest;
using EPM = ExerciseProgramManager;
using Strings = std::vector<std::string>;

// The formulas are static and need neither a world nor a session, so they are checked here with
// plain numbers. The fixture's tests below then follow the same figures through a played session
// into its results and the day's tables. Calories are pounds / 2.2 x METs x hours, and a
// repetition is worth that total divided by the target.
TEST(CaloriesTest, TheMETTableAndTheCalorieFormulas) {
  // The last two types lie outside the table and get the value of light cardio, 5.0.
  const struct {
    u32 type;
    float mets;
  } table[] = {{eMETs_CardioLight, 5.0f},   {eMETs_CardioMed, 6.5f},    {eMETs_CardioHard, 9.0f},
               {eMETs_StrengthLight, 3.0f}, {eMETs_StrengthMed, 6.0f},  {eMETs_StrengthHard, 8.0f},
               {eMETs_WarmupCooldown, 2.5f}, {7, 5.0f}, {0xFFFFFFFFu, 5.0f}};
  for (const auto& c : table) EXPECT_FLOAT_EQ(EPM::GetMETsValue(c.type), c.mets) << c.type;

  // 60 / 3600 × (200 / 2.2 × 6.5)
  EXPECT_NEAR(EPM::CalculateExerciseCalories(eMETs_CardioMed, 200.0f, 60.0f), 9.848f, 0.0005f);
  // The same exercise shared out over its repetitions: 9.848 / 20 = 0.4924. Many figures further
  // down are built on this number.
  EXPECT_NEAR(EPM::CalculateCaloriesPerRep(eMETs_CardioMed, 200.0f, 60.0f, 20), 0.4924f, 0.00005f);
  // 180 / 2.2 x 2.5 is 204.5 an hour, so two minutes give 6.818.
  EXPECT_NEAR(EPM::CalculateExerciseCalories(eMETs_WarmupCooldown, 180.0f, 120.0f), 120.0f / 3600.0f * (180.0f / 2.2f * 2.5f),
              1e-5f);

  TestSupport::ReportCapture report;
  EXPECT_EQ(EPM::CalculateCaloriesPerRep(eMETs_CardioMed, 200.0f, 60.0f, 0), 0.0f) << "no division by 0";
  EXPECT_TRUE(report.Has("0 repetitions"));
}

// A test stores the weight and adds its exercises before Begin, because the session's start fixes
// the weight and the calories per repetition. Play then takes the current exercise to its end with
// the given repetitions, after an optional number of frames spent exercising.
class StatsTest : public WorkoutWorld {};

TEST_F(StatsTest, CaloriesUseTheLastStoredWeightOr180Pounds) {
  zExercise* e = Add({.uid = 0x1000, .reps = 20, .time = 60.0f, .mets = eMETs_CardioMed});
  // The expected value for a player of unknown weight, used both for a missing row and for a
  // stored weight of 0.
  const float at180 = EPM::CalculateExerciseCalories(eMETs_CardioMed, 180.0f, 60.0f);
  EXPECT_FLOAT_EQ(EPM::StoredBodyWeight(), 180.0f) << "no row";
  EXPECT_FLOAT_EQ(EPM::CalculateExerciseCalories(e), at180);
  StoreWeight(0.0f);
  EXPECT_FLOAT_EQ(EPM::CalculateExerciseCalories(e), at180) << "a weight of 0 is unknown";
  StoreWeight(200.0f);
  EXPECT_NEAR(EPM::CalculateExerciseCalories(e), 9.848f, 0.0005f);
  zExercise* tutorial = Add({.uid = 0x2000, .goal = Vuva::eGoalType_Tutorial});
  EXPECT_EQ(EPM::CalculateExerciseCalories(tutorial), 0.0f);
  EXPECT_EQ(EPM::CalculateExerciseCalories(nullptr), 0.0f);

  // A session's total skips tutorials and uids without an object.
  zExerciseSession* s =
      MakeSession({.uid = 0x5000, .exercises = {{0x1000, 1}, {0x2000, 1}, {0x9999, 1}, {0x1000, 1}}});
  // The exercise is listed twice and counts twice: 2 x 9.848 = 19.696. Entries are not merged by
  // uid.
  EXPECT_NEAR(EPM::CalculateTotalSessionCalories(s), 2 * 9.848f, 0.001f);

  // The session's start reads the same weight and caloriesPerRep follows.
  Begin({0x1000});
  EXPECT_FLOAT_EQ(epm().playerWeight, 200.0f);
  // The whole-number weight is kept beside the exact one. The pounds lifted are counted with it.
  EXPECT_EQ(epm().bodyWeightInt, 200);
  EXPECT_NEAR(epm().caloriesPerRep, 0.4924f, 0.00005f);
}

// With a target of 10, ten or more repetitions are grade 0, nine grade 1, eight grade 2 and fewer
// grade 3. Reaching a bound exactly is enough. As 0.9 and 0.8 have no exact binary value, a
// comparison that rounds its two sides differently could drop 9 of 10 to the next grade.
TEST_F(StatsTest, GradesMeetTheirBoundsInSinglePrecision) {
  Add({.uid = 0x1000, .reps = 10});
  Add({.uid = 0x2000, .reps = 100});
  // A target of 0 gives grade 0 whatever the count, so the share of the target must not be worked
  // out by dividing by it.
  Add({.uid = 0x3000, .reps = 0});
  Begin({0x1000, 0x2000, 0x3000});
  const struct {
    u32 entry;
    int reps;
    int grade;
  } cases[] = {{0, 10, 0}, {0, 12, 0}, {0, 9, 1}, {0, 8, 2}, {0, 7, 3}, {0, 0, 3},
               {1, 90, 1}, {1, 89, 2}, {1, 80, 2}, {1, 79, 3}, {2, 0, 0}, {2, 5, 0}};
  for (const auto& c : cases) {
    // The index and the exercise pointer are set together, so that the target and the counter
    // belong to the same exercise. The counter is written directly and nothing is played.
    epm().currentExerciseInSession = c.entry;
    epm().currentExercise = epm().customSession.ExerciseAt(static_cast<int>(c.entry));
    Counter(epm().currentExercise->id)->SetCount(c.reps, 0);
    EXPECT_EQ(epm().GetExerciseGrade(), c.grade) << c.reps << " of " << epm().GetTargetReps(-1);
  }
}

TEST_F(StatsTest, EachKindOfGoalEarnsItsCaloriesGradeAndMedal) {
  StoreWeight(200.0f);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_Warmup, .reps = 10, .mets = eMETs_WarmupCooldown, .warmupFlag = true});
  Add({.uid = 0x2000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  Add({.uid = 0x3000, .goal = Vuva::eGoalType_Tutorial, .reps = 5});
  Add({.uid = 0x4000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  // The session ends with an exercise that it already holds, so its second pass can be told from
  // its first.
  Begin({0x1000, 0x2000, 0x3000, 0x4000, 0x2000});
  const float warmupKcal = EPM::CalculateExerciseCalories(eMETs_WarmupCooldown, 200.0f, 60.0f);

  Play(3);   // a warm-up: its whole calories whatever its repetitions
  Play(20);  // passed
  Play(5);   // a tutorial: no calories
  Play(18);  // 90 %: done, not passed
  Play(20);  // the first exercise again, passed again
  const zMyCustomSession& cs = epm().customSession;
  // The results are read after the end of the session, so ending it must leave them in place.
  EXPECT_EQ(epm().GetState(), eES_Unknown) << "the session ended";

  // Repetitions earn whole calories: 20 x 0.4924 = 9.848 becomes 9 and 18 x 0.4924 = 8.863 becomes
  // 8. The warm-up keeps its fraction, 3.788, as it is paid by time and not by repetition.
  const std::vector<float> calories = {warmupKcal, std::floor(0.4924f * 20), 0.0f, std::floor(0.4924f * 18),
                                       std::floor(0.4924f * 20)};
  const std::vector<int> reps = {3, 20, 5, 18, 20};
  // Grade 5 marks the warm-up and the tutorial, which are not graded. 18 of 20 is exactly 90 % and
  // so still grade 1.
  const std::vector<int> grades = {5, 0, 5, 1, 0};
  // The warm-up earns no medal. The tutorial and the first pass of the endurance exercise earn 2,
  // while the exercise that fell short and the repeated pass earn 1.
  const std::vector<int> medals = {0, 2, 2, 1, 1};
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_NEAR(cs.caloriesResults[i], calories[i], 0.0001f) << i;
    EXPECT_EQ(cs.repResults[i], reps[i]) << i;
    EXPECT_EQ(cs.gradeResults[i], grades[i]) << i;
    EXPECT_EQ(cs.medalResults[i], medals[i]) << i << ": medal 2 only for the first pass of an exercise";
    // The end screen's grades stop at 4, so the ungraded 5 is answered as 4.
    EXPECT_EQ(epm().GetEndChainGrade(static_cast<int>(i)), grades[i] == 5 ? 4 : grades[i]) << i;
  }
  EXPECT_EQ(epm().GetEndCurrentReps(3), 18);
  EXPECT_FLOAT_EQ(epm().GetEndCaloriesBurned(0), warmupKcal);
  // Indices outside the 80 entries answer what a new entry holds.
  for (int i : {80, 1000}) {
    EXPECT_EQ(epm().GetEndCurrentReps(i), 0) << i;
    EXPECT_EQ(epm().GetEndCaloriesBurned(i), 0.0f) << i;
    EXPECT_EQ(epm().GetEndChainGrade(i), 4) << i;
  }
  auto* endurance = dynamic_cast<zExercise*>(zSceneFindObject(0x2000));
  EXPECT_EQ(endurance->GetMostRepsInThisExercise(0, 0), 20u) << "the best repetitions";
  // The best count stays at 20 while the total adds up both passes, 20 + 20.
  EXPECT_EQ(endurance->persistentData[0].tracking.TotalReps, 40u);
  EXPECT_FALSE(epm().GetAllExercisesPassed(false)) << "18 of 20";
}

TEST_F(StatsTest, TheDaysTotalsLandInOneRowPerDay) {
  StoreWeight(200.0f);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  Add({.uid = 0x2000, .goal = Vuva::eGoalType_Speed, .reps = 20});
  xDateCompact today;
  // The rows are keyed by the day's number, so the date is taken before anything is played and the
  // rows are compared with it.
  GetToday(&today);

  Begin({0x1000, 0x2000});
  Play(20, 120);  // two seconds exercising, then 20 repetitions
  DB::Table* w = Table("WorkoutDataTable");
  ASSERT_EQ(w->GetEntriesNum(), 1u) << "the first exercise of a day appends a row";
  EXPECT_EQ((Field<DB::DT_Date>("WorkoutDataTable", "workout_data_date_pk", 0).ldn), today.ldn);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 0)), 9);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 20);
  const int secondsAfterFirst = Field<DB::DT_Int32>("WorkoutDataTable", "time_spent_secs", 0);
  // The parts add up to 0.1 + 2 + 20 / 60 = 2.43 s, and the column keeps whole seconds.
  EXPECT_EQ(secondsAfterFirst, 2) << "0.1 s to start, 2 s, 20 frames of repetitions";
  // Writing needs the table unlocked, so it must be locked again once the exercise is stored.
  EXPECT_TRUE(w->IsLocked());

  Play(20, 300);  // a speed goal: five seconds that count for nothing
  ASSERT_EQ(w->GetEntriesNum(), 1u) << "the same day adds to the same row";
  // The exercises are rounded down one by one, 9 + 9. Rounding their sum of 19.696 instead would
  // give 19.
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 0)), 18);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 40);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "time_spent_secs", 0)), secondsAfterFirst)
      << "a speed goal adds no seconds";
  EXPECT_EQ(EPM::GetDataFromWorkoutTable("total_reps", 0), 40);

  // The session was counted once; the empty "UserTable" got its first row.
  DB::Table* user = Table("UserTable");
  ASSERT_EQ(user->GetEntriesNum(), 1u);
  // Two exercises were played, but the count goes up once for the session.
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1);
  // Nobody has entered a profile, so the gender and the age are what the new row starts with.
  EXPECT_EQ((Field<DB::DT_Int32>("UserTable", "gender_id_fk", 0)), 1);
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "age", 0)), 24);

  // The next day's first exercise appends a row; the totals of all days
  // feed the accomplishments from the session's start.
  NextDay();
  // Cleared so that the progress found further down can only come from the second day.
  workout.log.clear();
  Begin({0x1000});
  EXPECT_EQ(epm().overallCaloriesBeforeExerciseStart, 18);
  Play(10);
  ASSERT_EQ(w->GetEntriesNum(), 2u);
  EXPECT_EQ((Field<DB::DT_Date>("WorkoutDataTable", "workout_data_date_pk", 1).ldn), today.ldn + 1);
  // 10 x 0.4924 = 4.924, stored as 4 in the new day's own row.
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 1)), 4);
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 2);
  // Yesterday's 18 and today's 4 make 22.
  const std::vector<std::string> forced = workout.Starting("progress 14 = 22 forced");
  EXPECT_EQ(forced.size(), 1u) << "calories of all days, forced once the exercise is written";
}

TEST_F(StatsTest, AFitnessTestCountsItsExerciseTimeButNotTheSessions) {
  StoreWeight(200.0f);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_FitnessTest, .reps = 20});
  Add({.uid = 0x2000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  Begin({0x1000, 0x2000});
  Play(20, 120);
  // The two clocks are separate: the one for the session stays at 0 while the one for the exercise
  // goes into the day's row.
  EXPECT_EQ(epm().timeInSession, 0.0f) << "a fitness test adds nothing to the session's time";
  const int seconds = Field<DB::DT_Int32>("WorkoutDataTable", "time_spent_secs", 0);
  EXPECT_GE(seconds, 2) << "but its own seconds are written";
  Play(20, 120);
  EXPECT_GT(epm().timeInSession, 2.0f) << "an endurance goal adds to both";
  // The second exercise adds its two seconds to the row that the fitness test began.
  EXPECT_GE(Field<DB::DT_Int32>("WorkoutDataTable", "time_spent_secs", 0), seconds + 2);
}

TEST_F(StatsTest, StoredTotalsOutOfRangeAreRefusedAndSumsStopAtTheirTop) {
  constexpr s32 kTop = std::numeric_limits<s32>::max();
  StoreWeight(200.0f);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  xDateCompact today;
  GetToday(&today);
  // Two earlier days and today, as a damaged save might hold them.
  DB::Table* w = Table("WorkoutDataTable");
  // The rows are written past the game's own code, so the table has to be unlocked first and
  // locked again before the session uses it.
  w->Unlock();
  const struct {
    int daysAgo;
    s32 calories, reps;
  } rows[] = {{2, kTop - 5, -40}, {1, 100, 7}, {0, -50, kTop - 3}};
  // Oldest day first, today last. The calories pass the top when 100 is added to a sum 5 below it.
  // The repetitions begin with a refused -40, and then 7 on top of a value 3 below the top passes
  // it as well.
  for (const auto& r : rows) {
    w->PushEntry();
    const unsigned row = w->GetEntriesNum() - 1;
    xDateCompact day = today;
    day.ldn -= r.daysAgo;
    ASSERT_TRUE(w->SetField<MainColumn<DB::DT_Date>>("workout_data_date_pk", row, day));
    ASSERT_TRUE(w->SetField<MainColumn<DB::DT_Int32>>("total_calories_burned", row, r.calories));
    ASSERT_TRUE(w->SetField<MainColumn<DB::DT_Int32>>("total_reps", row, r.reps));
  }
  ASSERT_TRUE(w->Lock());

  TestSupport::ReportCapture report;
  EXPECT_EQ(EPM::GetDataFromWorkoutTable("total_calories_burned", 0), kTop) << "the sum stops at the top";
  EXPECT_TRUE(report.Has("total_calories_burned")) << report.text();
  EXPECT_EQ(EPM::GetDataFromWorkoutTable("total_reps", 0), kTop) << "-40 is refused, the rest stops at the top";
  EXPECT_TRUE(report.Has("not a total")) << report.text();

  Begin({0x1000});
  EXPECT_EQ(epm().overallCaloriesBeforeExerciseStart, kTop);
  Play(20);
  ASSERT_EQ(w->GetEntriesNum(), 3u) << "today's row takes the exercise";
  // Today's row stood 3 below the top, and 20 more repetitions would have wrapped round to a
  // negative number.
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 2)), kTop) << "a total stops at the top";
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 2)), 9)
      << "a negative total is refused: the day counts from 0";
  // The sum was already at the top before the exercise, so today's 9 calories leave it there.
  EXPECT_EQ(epm().overallCaloriesBeforeExerciseStart, kTop);
}

TEST_F(StatsTest, AMissingTableOrColumnReadsZeroAndWritesNothingWithAReport) {
  DB::Database* db = PlayerDatabases::Main();
  // The tables go before the session begins, so its start, its exercise and its end all have to do
  // without them.
  db->DestroyAllTables();
  Add({.uid = 0x1000, .reps = 5});
  TestSupport::ReportCapture report;
  Begin({0x1000});
  // With no stored weight to read, the session falls back to 180 pounds.
  EXPECT_FLOAT_EQ(epm().playerWeight, 180.0f);
  Play(5);
  // The exercise and the session still run to their end; a failed write must not hold up the state
  // machine.
  EXPECT_EQ(epm().GetState(), eES_Unknown);
  EXPECT_TRUE(report.Has("WorkoutDataTable")) << report.text();
  EXPECT_TRUE(report.Has("UserTable"));
  EXPECT_EQ(EPM::GetDataFromWorkoutTable("total_reps", 0), 0);
  EXPECT_EQ(EPM::GetDataFromWorkoutTable("total_reps", 1), 0) << "another player has no database";
}

TEST_F(StatsTest, ExercisingFeedsTheAccomplishmentsOfItsGroups) {
  // The fraction tells the whole-number weight from the exact one: two repetitions lift 300 pounds
  // with 150, but would give 301 with 150.7.
  StoreWeight(150.7f);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_Endurance, .reps = 20});
  workout.groups[20] = {0x1000};
  workout.groups[42] = {0x1000};
  // This group holds an exercise that is not in the session, so nothing may be counted for it.
  workout.groups[23] = {0x2000};
  Begin({0x1000});
  EXPECT_EQ(epm().bodyWeightInt, 150);
  epm().ExerciseStart();
  // Seven frames are 0.117 s, just past the 0.1 s that the start takes, so the seconds counted
  // below begin with the exercise running.
  Update(7);
  workout.log.clear();
  // 125 frames are 2.08 s. The spare frames keep rounding from losing the second whole second.
  Update(125);  // two whole seconds and a bit
  EXPECT_EQ(workout.Starting("increase"), (Strings{"increase 20 by 1", "increase 19 by 1", "increase 18 by 1",
                                                   "increase 20 by 1", "increase 19 by 1", "increase 18 by 1"}))
      << "each whole second, the time group's three; not the other group's";
  workout.log.clear();
  // Both repetitions fall into one frame, so they must arrive as a single increase of 2 x 150.
  epm().IncrementRepCounter(0);
  epm().IncrementRepCounter(0);
  Update();
  // No earlier day is stored, so the progress is this exercise's calories alone, cut to a whole
  // number.
  const int kcal = static_cast<int>(2 * epm().caloriesPerRep);
  EXPECT_EQ(workout.Starting("increase 42"), Strings{"increase 42 by 300"}) << "pounds lifted: weight x repetitions";
  EXPECT_EQ(workout.Starting("progress"),
            (Strings{"progress 14 = " + std::to_string(kcal), "progress 17 = 0"}));
  EXPECT_EQ(epm().exerciseRepCount, 2);
  workout.log.clear();
  Update();
  EXPECT_TRUE(workout.Starting("increase 42").empty()) << "no new repetition";
  EXPECT_EQ(workout.Starting("progress").size(), 1u) << "the score's progress each frame";
}

}  // namespace ExerciseStatsTests
