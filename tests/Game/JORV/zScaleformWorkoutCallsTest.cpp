// The fitness layer's external-interface calls made through a menu movie:
// the statistics over the player database (the empty-table rule, sums,
// averages, weights), the graph series, the results of the exercise just
// played, the launches of programmes, premade, challenge and custom
// sessions, the saved premade sessions, counters, challenges and day
// numbers; and a demo whose movie-call script launches the programme.
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xEvent.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/IO/Network/NetSystem.h"
#include "Platform/BigEndian.h"
#include "Platform/NWC24/NWC24Host.h"
#include "Platform/OS/OSHost.h"
#include "Platform/VF/VFHost.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zScaleformWorkoutCalls.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zSaveLoad.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/WorkoutCallTestSupport.h"
#include "tests/Support/MailboxFixture.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace WorkoutCallsTest {

using MovieCallTest::Strings;
using Date = MainColumn<DB::DT_Date>;
using Int16 = MainColumn<DB::DT_Int16>;
using Int32 = MainColumn<DB::DT_Int32>;
using Float = MainColumn<DB::DT_Float>;
using Series = std::vector<double>;

// Most tests follow one path: Menu() starts the movie, helpers such as Workout(), Body() and
// SessionsPlayed() put rows in the player's tables, and a named call is run through the menu's
// view and its result compared. Answer() compares the result's text form, Numbers() the elements
// of an array result. The fixture also keeps the two port 0 globals that tests overwrite, and puts
// them back afterwards.
class WorkoutCalls : public WorkoutCallTest::WorkoutCommands {
 protected:
  void SetUp() override {
    WorkoutCommands::SetUp();
    // The two globals outlive a test, so their values are copied before a test can change them.
    // TearDown writes them back in the same order.
    saved = {globals.autoSaveSlot[0], globals.playerForceGuest[0]};
    // The probe log is static and shared by all probes, so deliveries from an earlier test would
    // otherwise be counted by EventsTo().
    TestSupport::ProbeObject::log.clear();
  }
  void TearDown() override {
    globals.autoSaveSlot[0] = saved.slot;
    globals.playerForceGuest[0] = saved.guest;
    // Tests register hook objects that live on their own stack. The pointer is cleared here,
    // before the base teardown, so nothing there can call through to an object that is gone.
    zWorkoutLaunchHooksRegister(nullptr);
    Platform::UseRealClock();  // for the tests that set the day
    zPlayerCustomization::ResetForTests();
    WorkoutCommands::TearDown();
  }

  // The current day as a day number. Rows are dated by subtracting from it, so the tests hold on
  // whatever day they run.
  static int Today() {
    xDateCompact d;
    GetToday(&d);
    return d.ldn;
  }
  // A row dated daysAgo before today at the end of a table, which stays
  // open (two rows of one day could not lock).
  static void Row(const char* table, const char* dateColumn, int daysAgo, const std::function<void(DB::Table*, unsigned)>& fill) {
    DB::Table* t = Table(table);
    // A row can be added only while the table is open. The callers give the oldest day first,
    // because the row always goes to the end and the end of the table is what the calls take as
    // newest.
    t->Unlock();
    // A fatal assertion here leaves this helper only; the calling test goes on and reports the
    // failure.
    ASSERT_TRUE(t->PushEntry());
    const unsigned row = t->GetEntriesNum() - 1;
    xDateCompact day;
    day.ldn = Today() - daysAgo;
    ASSERT_TRUE(t->SetField<Date>(dateColumn, row, day));
    // The caller's function gets the index of the new row and sets the remaining columns after the
    // date is in place.
    fill(t, row);
  }
  static void Workout(int daysAgo, s32 calories, s32 reps = 0) {
    Row("WorkoutDataTable", "workout_data_date_pk", daysAgo, [&](DB::Table* t, unsigned row) {
      t->SetField<Int32>("total_calories_burned", row, calories);
      t->SetField<Int32>("total_reps", row, reps);
    });
  }
  // The default height of 68 equals the column's own default, so a test that gives only weights
  // leaves the height as an untouched profile would have it.
  static void Body(int daysAgo, float weight, float height = 68.0f) {
    Row("UserDataTable", "user_data_date_pk", daysAgo, [&](DB::Table* t, unsigned row) {
      t->SetField<Float>("weight", row, weight);
      t->SetField<Float>("height", row, height);
    });
  }
  static void SessionsPlayed(s16 n) {
    DB::Table* t = Table("UserTable");
    t->Unlock();
    // The profile is a single row: the first call adds it and later calls overwrite its count. A
    // test can therefore go from 0 to 2 to 3 sessions without gathering rows.
    if (t->GetEntriesNum() == 0) t->PushEntry();
    t->SetFieldOfLast<Int16>("sessions_played", n);
    ASSERT_TRUE(t->Lock());
  }

  // A call's array answer as numbers (empty when the answer is no array).
  Series Numbers(const char* name, const char* column) {
    GFxValue result;
    const GFxValue arg(column);
    // The call is run directly, as the text form of an array is just "[array]" and the elements
    // have to be read from the result value itself.
    zScaleformCalls::Call call{menu, &result, view, &arg, 1};
    zScaleformCalls::RunCall(call, name);
    Series out;
    // The array test is part of the loop condition, so an undefined or scalar result gives an
    // empty series, which never equals a Days() series of 7, 84 or 365 entries.
    for (unsigned i = 0; result.IsArray() && i < result.GetArraySize(); ++i) {
      GFxValue v;
      result.GetElement(i, &v);
      // An element that is no number becomes -99, which cannot be taken for the -1 that marks a
      // day without data.
      out.push_back(v.IsNumber() ? v.GetNumber() : -99.0);
    }
    return out;
  }
  // n days of -1 with the given (day, value) pairs.
  static Series Days(int n, std::initializer_list<std::pair<int, double>> values) {
    // Index 0 is today and index n - 1 the oldest day of the window. Days(7, {{2, 200}}) is -1,
    // -1, 200, -1, -1, -1, -1. The day is used as an index unchecked, so it must lie between 0 and
    // n - 1.
    Series s(static_cast<std::size_t>(n), -1.0);
    for (auto [day, value] : values) s[static_cast<std::size_t>(day)] = value;
    return s;
  }
  // The text form keeps the kinds apart: a string is quoted, an absent answer is undefined, and a
  // number is written in full, such as 4.1600000000000001. Expected values have to be spelled the
  // same way.
  std::string Answer(const char* name, const std::vector<GFxValue>& args = {}) { return Call(name, args).ToString(); }
  // A movie array of texts.
  GFxValue Texts(const std::vector<const char*>& texts) {
    GFxValue array;
    // The array and its strings are created through the view's movie, so Menu() has to run before
    // this helper.
    view->pMovieUpd->CreateArray(&array);
    for (const char* t : texts) {
      GFxValue s;
      view->pMovieUpd->CreateString(&s, t);
      array.PushBack(s);
    }
    return array;
  }
  // Puts a probe object in the world under the uid and activates it, so that every event sent to
  // it lands in the shared log. With a null name it can be found by uid but not by name.
  xBase* Probe(u64 uid, const char* name) {
    xBase* p = dynamic_cast<xBase*>(
        movies->Activate(world.AddHashed(uid, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(uid, 1, {})))
            ->GetEntity());
    if (name) Name(name, uid);
    return p;
  }
  static int EventsTo(u64 uid, u32 event) {
    int n = 0;
    // Each matching delivery adds one. The log is not cleared here, so the counts run on through a
    // test: 1 after the first signal, 2 after the second.
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) n += d.to == uid && d.event == event;
    return n;
  }

  struct {
    u32 slot;
    bool guest;
  } saved{};
};

// --- The graph series --------------------------------------------------------------------------

TEST_F(WorkoutCalls, TodaysOnlyRowFillsTheFirstDayAndAWindowWithoutCaloriesIsAllMinusOne) {
  Menu();
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_calories_burned"), Days(7, {}));
  EXPECT_EQ(Table("WorkoutDataTable")->GetEntriesNum(), 1u) << "an empty table gets its default row first";
  // The default row that the first query added is taken out again, so that the rows added below
  // are the only ones in the table.
  Table("WorkoutDataTable")->Unlock();
  ASSERT_TRUE(Table("WorkoutDataTable")->PopFront());

  Workout(0, 350);
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_calories_burned"), Days(7, {{0, 350}}));
  EXPECT_EQ(Answer("KWOB:GetDailyGraphData", {GFxValue("total_calories_burned")}), "[array]") << "the movie gets the array";

  // Today now has two rows, both with zero calories. The calorie series is -1 even for day 0,
  // while the repetitions of the newer row still show as 12, so a zero is treated as no data for
  // the column asked and not for the whole row.
  Table("WorkoutDataTable")->SetFieldOfLast<Int32>("total_calories_burned", 0);
  Workout(0, 0, 12);  // repetitions but no calories, on a newer row of today
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_calories_burned"), Days(7, {}));
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_reps"), Days(7, {{0, 12}})) << "any integer column";
}

TEST_F(WorkoutCalls, EachSeriesReadsOnlyItsWindowOfDays) {
  struct Case {
    const char* call;
    int days;
  };
  Menu();
  for (const Case& c : {Case{"KWOB:GetWeeklyGraphData", 84}, Case{"KWOB:GetMonthlyGraphData", 365}}) {
    SCOPED_TRACE(c.call);
    // The tables are rebuilt for each case, otherwise the rows of the 84-day case would also fall
    // in the 365-day window.
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    Workout(c.days + 5, 9);
    Workout(c.days, 8);  // one day too old
    // The oldest day still in the window. For the weekly call the rows of 89 and 84 days ago drop
    // out and the one of 83 days ago fills the last element, index 83.
    Workout(c.days - 1, 7);
    Workout(3, 6);
    Workout(1, 5);
    EXPECT_EQ(Numbers(c.call, "total_calories_burned"), Days(c.days, {{c.days - 1, 7}, {3, 6}, {1, 5}}));
  }
}

TEST_F(WorkoutCalls, AWeightOfZeroEndsTheWeightSeriesForEveryOlderDay) {
  Menu();
  // Day 5 has a real weight and lies inside the seven days, so a -1 at index 5 can come only from
  // the zero on day 3. The search therefore runs from the newest row back and stops there.
  Body(5, 150.0f);
  Body(3, 0.0f);
  Body(2, 155.5f);
  Body(0, 160.0f);
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "weight"), Days(7, {{0, 160}, {2, 155.5}}))
      << "day 5's weight stays -1 behind day 3's zero";
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_calories_burned"), Days(7, {})) << "other columns read the workouts";
}

TEST_F(WorkoutCalls, OfTwoRowsOfOneDayTheNewerCountsAndTheOlderIsPassedOver) {
  Menu();
  // This row lies behind the two rows of day 2, so the series also shows that passing over a
  // duplicate does not end the search. Day 2 must read 200, the later row, and neither 100 nor the
  // sum of 300.
  Workout(4, 40);
  Workout(2, 100);
  Workout(2, 200);
  Workout(1, 50);
  EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", "total_calories_burned"), Days(7, {{1, 50}, {2, 200}, {4, 40}}));
}

TEST_F(WorkoutCalls, AColumnTheTableLacksGivesMinusOnesAndZeroSums) {
  Menu();
  Workout(0, 300);
  // The last of these names does exist in the table, as Row() writes it, but it holds a date. A
  // column of an unfit type is answered like a missing one.
  for (const char* column : {"no_such_column", "resistance_weight", "workout_data_date_pk"})
    EXPECT_EQ(Numbers("KWOB:GetDailyGraphData", column), Days(7, {})) << column;
  EXPECT_EQ(Answer("STAT:GetTotalWorkoutData", {GFxValue("no_such_column")}), "0");
  // An argument of the wrong kind is told apart from an unknown column: a number, or no argument
  // at all, gives undefined, while an unknown text gives a sum of 0.
  EXPECT_EQ(Answer("STAT:GetTotalWorkoutData", {GFxValue(3.0)}), "undefined") << "a column must be a text";
  EXPECT_EQ(Answer("STAT:GetAverageWorkoutData"), "undefined");
}

// --- The statistics screen ---------------------------------------------------------------------

TEST_F(WorkoutCalls, AveragesRoundToNearestAndAreZeroWithoutASessionOrAProfile) {
  Menu();
  Workout(2, 3);
  Workout(1, 4);
  const GFxValue calories("total_calories_burned");
  EXPECT_EQ(Answer("STAT:GetAverageWorkoutData", {calories}), "0") << "no profile row";
  // Unlike the graph and profile queries, which add a default row to an empty table, the averages
  // leave the profile table as it was.
  EXPECT_EQ(Table("UserTable")->GetEntriesNum(), 0u) << "the averages do not add one";
  // A profile row with zero sessions must answer 0 and not divide by the count.
  SessionsPlayed(0);
  EXPECT_EQ(Answer("STAT:GetAverageWorkoutData", {calories}), "0");
  // The sum 3 + 4 = 7 is divided by the sessions of the profile: 7 / 2 = 3.5 gives 4, which
  // cutting off would not.
  SessionsPlayed(2);
  EXPECT_EQ(Answer("STAT:GetTotalWorkoutData", {calories}), "7");
  EXPECT_EQ(Answer("STAT:GetAverageWorkoutData", {calories}), "4");
  EXPECT_EQ(Answer("STAT:GetAverageCaloriesBurned"), "4");
  EXPECT_EQ(Answer("STAT:GetTotalCaloriesBurned"), "7");
  // There are still two workout rows, so the answer 2 shows that the divisor is the session count,
  // 3, and not the number of rows.
  SessionsPlayed(3);
  EXPECT_EQ(Answer("STAT:GetAverageWorkoutData", {calories}), "2") << "7/3 rounds down";
}

TEST_F(WorkoutCalls, TheProfileReadsTheNewestRowsAndCountsTheDaysWorkedOut) {
  Menu();
  // Each table is still empty when it is first asked, and the question itself adds the default
  // row. Those rows stay in the tables, ahead of the ones added below.
  EXPECT_EQ(Answer("STAT:GetWorkoutCalories"), "0");
  EXPECT_EQ(Table("WorkoutDataTable")->GetEntriesNum(), 1u);
  EXPECT_EQ(Answer("STAT:GetWeight"), "0");
  EXPECT_EQ(Answer("STAT:GetHeight"), "68") << "the column's default";
  EXPECT_EQ(Table("UserDataTable")->GetEntriesNum(), 1u);
  Workout(3, 120);
  Workout(2, 0);
  Workout(0, 95);
  Body(9, 210.0f);
  Body(4, 220.5f, 70.0f);
  Body(0, 199.0f, 71.0f);
  EXPECT_EQ(Answer("STAT:GetWorkoutCalories"), "95");
  // Days count only when they have calories: the rows with 120 and 95 do, the one with 0 and the
  // default row do not.
  EXPECT_EQ(Answer("STAT:GetWorkoutDays"), "2");
  EXPECT_EQ(Answer("STAT:GetWeight"), "199");
  EXPECT_EQ(Answer("STAT:GetHeight"), "71");
  // The loss is 220.5 - 199 = 21.5. It is measured from the 220.5 of four days ago and not from
  // the first weight of 210, which would give 11.
  EXPECT_EQ(Answer("STAT:GetWeightLoss"), "21.5");
  for (const char* none : {"STAT:GetRestingHeartRate", "STAT:GetFitnessLevel", "STAT:GetSitups"})
    EXPECT_EQ(Answer(none), "undefined") << none;
  EXPECT_EQ(Answer("STAT:GetCaloricIntake"), "0");
  Command("STAT:SetGenderMale");
  Command("STAT:SetAge", "37");
  EXPECT_EQ(Answer("STAT:IsGenderMale"), "true");
  EXPECT_EQ(Answer("STAT:GetAge"), "37");
  EXPECT_EQ(Answer("STAT:ViewPageNumber", {GFxValue(3.0)}), "0");
  // The page viewed is passed on to the workout recorder as a progress value; the movie itself
  // just gets 0.
  EXPECT_EQ(workout.log.back(), "progress 26 = 3");
}

TEST_F(WorkoutCalls, ThePlayerNameIsTheProfilesOnlyForASavingUnforcedPortZero) {
  Menu();
  StringTable(0x90, {{"MNU_GUEST", "Guest"}});
  globals.autoSaveSlot[0] = 0;
  globals.playerForceGuest[0] = false;
  // The name is stored at once but stays hidden while port 0 has no save slot. It appears as soon
  // as the slot is set below, without being set again.
  Command("STAT:SetName", "Anna");
  EXPECT_EQ(Answer("STAT:GetPlayerName"), "\"Guest\"") << "no save slot";
  globals.autoSaveSlot[0] = 2;
  EXPECT_EQ(Answer("STAT:GetPlayerName"), "\"Anna\"");
  EXPECT_EQ(Answer("STAT:GetPlayerName", {GFxValue(0.0)}), "\"Anna\"");
  EXPECT_EQ(Answer("STAT:GetPlayerName", {GFxValue(1.0)}), "\"Guest\"") << "another port";
  // The slot is still 2 here, so being forced to guest outweighs a valid slot and a stored name.
  globals.playerForceGuest[0] = true;
  EXPECT_EQ(Answer("STAT:GetPlayerName"), "\"Guest\"");
  globals.playerForceGuest[0] = false;
  Command("STAT:SetName", "");
  EXPECT_EQ(Answer("STAT:GetPlayerName"), "\"Guest\"") << "an empty name";
}

// Save headers by slot (a slot without one has no header).
class Headers : public TRC::SaveLoad {
 public:
  // The pointer goes to the entry inside the map. Entries of a std::map do not move when others
  // are added, so it stays good until the entry is erased.
  const TRC::SaveDataHeader* GetSaveDesc(int slot, int) override {
    auto it = headers.find(slot);
    return it == headers.end() ? nullptr : &it->second;
  }
  // Indexing the map creates the header if the slot has none, so naming a slot is also what makes
  // its save exist. The copy is cut to the size of the name field.
  void Name(int slot, const char* name) { std::snprintf(headers[slot].playerName, sizeof headers[slot].playerName, "%s", name); }
  std::map<int, TRC::SaveDataHeader> headers;
};

TEST_F(WorkoutCalls, ANameIsInvalidWhenAnotherSlotsPlayerHasIt) {
  Menu();
  Headers save;
  save.Name(1, "Anna");
  save.Name(3, "Bert");
  zSaveSetFacade(&save);
  // Slot 1 is the player's own, so "Anna" in it does not count against the name, while "Bert" in
  // slot 3 does.
  globals.autoSaveSlot[0] = 1;
  const struct {
    const char* name;
    const char* valid;
  } cases[] = {{"Anna", "true"}, {"Bert", "false"}, {"bert", "false"}, {"Carl", "true"}};  // names hash without case
  for (const auto& c : cases) EXPECT_EQ(Answer("STAT:IsNameValid", {GFxValue(c.name)}), c.valid) << c.name;
  globals.autoSaveSlot[0] = 3;
  EXPECT_EQ(Answer("STAT:IsNameValid", {GFxValue("Anna")}), "false") << "slot 1 is another's now";
  EXPECT_EQ(Answer("STAT:IsNameValid", {GFxValue("Bert")}), "true");
  // The facade points at the local object above, so it has to be taken back before the test
  // returns.
  zSaveSetFacade(nullptr);
}

TEST_F(WorkoutCalls, TheExerciseWeightIsTheGreatestOrTheMeanCutToTwoDecimals) {
  Menu();
  // The argument picks the figure: 1 is the greatest weight, 2 the mean, and any other value tried
  // here, such as 3, is undefined. With no exercise list even a valid argument gives undefined.
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(2.0)}), "undefined") << "no exercise list";
  struct Level {
    u64 uid;
    bool hasWeight;
    int level;
  };
  // Three of the five count. The fourth has the highest level but uses no weight, and the last has
  // level 0. The counted levels 1, 2 and 2 stand for 2.5, 5 and 5, so the greatest is 5 and the
  // sum 12.5.
  const Level levels[] = {{0x1000, true, 1}, {0x1001, true, 2}, {0x1002, true, 2},
                          {0x1003, false, 9}, {0x1004, true, 0}};
  std::vector<u64> uids;
  for (const Level& l : levels) {
    Exercise({.uid = l.uid, .hasWeight = l.hasWeight})->currentWeightLevel = l.level;
    uids.push_back(l.uid);
  }
  // The calls find the exercises through the group of this name, not by going through the scene.
  Group(0x6000, uids, "AllExerciseList_reference");
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(1.0)}), "5");
  // 12.5 / 3 is 4.1666..., which rounding would turn into 4.17. The long text is simply how the
  // double nearest to 4.16 prints in full.
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(2.0)}), "4.1600000000000001") << "12.5 / 3 cut, not rounded";
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(3.0)}), "undefined");
  dynamic_cast<zExercise*>(zSceneFindObject(0x1000))->currentWeightLevel = 3;  // 10
  dynamic_cast<zExercise*>(zSceneFindObject(0x1001))->currentWeightLevel = 4;  // 15
  // At level 0 the exercise leaves the divisor as well as the sum: (10 + 15) / 2 = 12.5, where
  // dividing by three would give 8.33.
  dynamic_cast<zExercise*>(zSceneFindObject(0x1002))->currentWeightLevel = 0;
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(2.0)}), "12.5");
  // Now no exercise is left to divide by, and the mean must be 0 rather than the result of a
  // division by zero.
  dynamic_cast<zExercise*>(zSceneFindObject(0x1000))->currentWeightLevel = 0;
  dynamic_cast<zExercise*>(zSceneFindObject(0x1001))->currentWeightLevel = 0;
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(2.0)}), "0") << "no weighted exercise";
  EXPECT_EQ(Answer("STAT:GetExerciseWeight", {GFxValue(1.0)}), "0");
}

// --- The exercise just played ------------------------------------------------------------------

TEST(WorkoutGradeLetters, EachGradeHasItsLetterAndAnyOtherNone) {
  const char* const letters[] = {"A", "B", "C", "D", "F"};
  for (int g = 0; g < 5; ++g) EXPECT_STREQ(zScaleformWorkoutCalls::GradeLetter(g), letters[g]) << g;
  // 5 is the first value past the table and -1 the nearest below it. Both must give null, which
  // GetGrade passes to the movie as undefined.
  for (int g : {5, -1, 100}) EXPECT_EQ(zScaleformWorkoutCalls::GradeLetter(g), nullptr) << g;
}

TEST_F(WorkoutCalls, TheResultsOfTheCurrentEntryReachTheMovie) {
  Menu();
  Exercise({.uid = 0x1000, .variants = {{.time = 45.0f}}});
  ExerciseProgramManager* epm = GetEPM();
  zMyCustomSession& cs = epm->customSession;
  // The same exercise is entered twice, so its uid cannot tell the entries apart. The results must
  // be found by the entry's index, 1.
  cs.AddExerciseToSession(0x1000, 0, 0, 0);
  cs.AddExerciseToSession(0x1000, 0, 0, 0);
  epm->currentExerciseInSession = 1;
  cs.repResults[1] = 14;
  cs.caloriesResults[1] = 6.9f;
  cs.gradeResults[1] = 2;
  cs.medalResults[1] = 3;
  cs.scoreResults[0] = 999;
  EXPECT_EQ(Answer("KWOB:GetCurrentReps"), "14");
  EXPECT_EQ(Answer("KWOB:GetCaloriesBurned"), "6") << "rounded down";
  EXPECT_EQ(Answer("KWOB:GetGrade"), "\"C\"");
  EXPECT_EQ(Answer("KWOB:GetMedal"), "3");
  cs.gradeResults[1] = -1;
  EXPECT_EQ(Answer("KWOB:GetGrade"), "undefined");
  // The time comes from the exercise's variant, 45 seconds, and is looked up by the uid in the
  // argument. It does not depend on the entry being played, and an unknown uid gives undefined.
  EXPECT_EQ(Answer("KWOB:GetExerciseTime", {GFxValue("0x1000")}), "45");
  EXPECT_EQ(Answer("KWOB:GetExerciseTime", {GFxValue("0x1099")}), "undefined");
  EXPECT_EQ(Answer("KWOB:GetExerciseName", {GFxValue("0x1000")}), "\"Exercise 0x1000\"");
  EXPECT_EQ(Answer("KWOB:GetExerciseName", {GFxValue("0x1099")}), "undefined");
  EXPECT_EQ(Answer("KWOB:GetBestMedalInCurrentExercise"), "1");
  EXPECT_EQ(Answer("KWOB:IsP1"), "true");
  EXPECT_EQ(Answer("KWOB:GetRepsGoal"), "undefined");
  // Each state is set by hand and asked for on its own; the manager is not stepped in between, so
  // the answer depends on the state alone.
  for (eExerciseState s : {eES_Input, eES_WrapUp, eES_TutorialRevisitUpdate}) {
    epm->exerciseState = s;
    EXPECT_EQ(Answer("KWOB:GetExerciseDone"), "true") << s;
  }
  for (eExerciseState s : {eES_Setup, eES_Exercising, eES_ResistanceWeightPlay}) {
    epm->exerciseState = s;
    EXPECT_EQ(Answer("KWOB:GetExerciseDone"), "false") << s;
  }
}

TEST_F(WorkoutCalls, TheWorkoutTimeLeftFollowsTheTimerSegment) {
  Menu();
  zMyCustomSession& cs = GetEPM()->customSession;
  // The entry is chosen by the session's own currExercise, not by the manager's
  // currentExerciseInSession used for the results. Only entry 2 gets a segment below.
  cs.currExercise = 2;
  // The seconds do not fall evenly: segment 1 to 2 takes off 90, 14 to 15 takes off 60, and the
  // three segments from 5 to 8 take off 300 together. Segment 20 gives -210, so the time is not
  // held at zero.
  const std::pair<u32, int> cases[] = {{1, 1500}, {2, 1410}, {3, 1320}, {5, 1200}, {8, 900},
                                       {11, 600}, {14, 300}, {15, 240}, {20, -210}};
  for (auto [segment, seconds] : cases) {
    cs.exerciseIDs[2].hudTimerSegmentID = segment;
    EXPECT_EQ(Answer("KWOB:GetWorkoutTimeLeft"), std::to_string(seconds)) << segment;
  }
}

TEST_F(WorkoutCalls, ProgrammeQueriesAnswerNoWithoutAProgramme) {
  Menu();
  for (const char* name : {"KWOB:GetHasCompletedWorkoutProgram", "KWOB:IsDateOutOfBound", "KWOB:IsWorkoutCompleteFuture",
                           "KWOB:ProgramShouldShowFail", "KWOB:ProgramShouldShowWarning", "KWOB:GetHasWorkoutProgram"})
    EXPECT_EQ(Answer(name), "false") << name;
  for (const char* name :
       {"KWOB:GetProgramWorkoutsCompleted", "KWOB:GetProgramWorkoutsMissed", "KWOB:GetProgramWorkoutsNeeded"})
    EXPECT_EQ(Answer(name), "0") << name;
  EXPECT_EQ(Answer("KWOB:GetCurrentProgramName"), "\"\"");
  // Nothing is compared here; the call just has to return when there is no programme to clear.
  Call("KWOB:ClearFutureWorkout");
}

TEST_F(WorkoutCalls, TheProgrammeQueriesRebuildTheCalendarAndReadItsCounts) {
  ProgramTest::SetToday("2011-03-06");  // a Sunday
  ProgramTest::KeyTexts texts;
  Menu();
  Session({.uid = 0x5000});
  ProgramTest::ProgramRecipe recipe{.uid = 0x7000, .weeks = 5, .name = "Spring"};
  // Five weeks of five workouts make 25 entries, which is the number of workouts needed that is
  // expected below.
  for (int k = 0; k < 25; ++k) recipe.days.push_back({0x5000});
  auto* p = Make<zExerciseProgram>(0x7000, ProgramTest::ProgramHash(), ProgramTest::ProgramBlob(recipe));
  ASSERT_NE(p, nullptr);
  GetEPM()->ProgramStart(0x7000);
  ASSERT_EQ(GetEPM()->GetProgram(0), p);
  // Started 16 days ago with the first two days done: the weekdays since
  // then beyond two rest days a week are missed.
  p->startTime = zExerciseProgram::GetTodayInSeconds() - 16ull * zExerciseProgram::kSecondsPerDay;
  p->startWDay = 0;
  p->dailyRecords[0] = {0, zExerciseProgram::eDay_Completed, {}};
  p->dailyRecords[1] = {1, zExerciseProgram::eDay_Completed, {}};
  // No real count can be -5, so an answer taken without rebuilding the calendar would show at
  // once.
  p->daysCompleted = p->daysMissed = p->daysNeeded = -5;  // stale until the calendar is rebuilt
  // This query comes first, while the counts are still stale, so it has to rebuild the calendar by
  // itself. Its text is kept and compared once the fields hold the rebuilt numbers.
  const std::string missed = Answer("KWOB:GetProgramWorkoutsMissed");
  EXPECT_EQ(Answer("KWOB:GetProgramWorkoutsCompleted"), "2");
  EXPECT_EQ(missed, std::to_string(p->daysMissed));
  EXPECT_GT(p->daysMissed, 2) << "the counts differ, so a swap shows";
  EXPECT_EQ(Answer("KWOB:GetProgramWorkoutsNeeded"), "25");
  EXPECT_EQ(Answer("KWOB:GetCurrentProgramName"), "\"Spring\"");
  EXPECT_EQ(Answer("KWOB:GetHasCompletedWorkoutProgram"), "false");
  // The limit for failing is five missed workouts. The expected value is worked out from the
  // rebuilt count, so the check follows the calendar's own result.
  EXPECT_EQ(Answer("KWOB:ProgramShouldShowFail"), p->daysMissed >= 5 ? "true" : "false");
}

TEST_F(WorkoutCalls, SessionTypesAndTheSavedCustomSession) {
  Menu();
  ExerciseProgramManager* epm = GetEPM();
  struct Case {
    eSessionType type;
    const char* truthy;
  };
  // Creating and answering a challenge both count as multiplayer. The inner loop puts all four
  // questions to each type, so exactly one of them may be true each time.
  const Case cases[] = {{eSessionType_RecommendedProgram, "KWOB:IsRecommendedProgram"},
                        {eSessionType_Custom, "KWOB:IsCustomSession"},
                        {eSessionType_Premade, "KWOB:IsPremadeSession"},
                        {eSessionType_ChallengeCreate, "KWOB:IsMultiplayer"},
                        {eSessionType_ChallengeResponse, "KWOB:IsMultiplayer"}};
  for (const Case& c : cases) {
    epm->sessionType = c.type;
    for (const char* name : {"KWOB:IsRecommendedProgram", "KWOB:IsCustomSession", "KWOB:IsPremadeSession", "KWOB:IsMultiplayer"})
      EXPECT_EQ(Answer(name), std::strcmp(name, c.truthy) == 0 ? "true" : "false") << c.type << " " << name;
  }
  // The loop leaves the type at a challenge response, so the flag is set while the session is not
  // a custom one and the answer must still be no. Changing the type alone then turns it to yes.
  epm->customSessionSaved = true;
  EXPECT_EQ(Answer("KWOB:WasCustomSessionSaved"), "false") << "not a custom session";
  epm->sessionType = eSessionType_Custom;
  EXPECT_EQ(Answer("KWOB:WasCustomSessionSaved"), "true");
}

TEST_F(WorkoutCalls, TheSessionNameKeepsNineteenCharacters) {
  Menu();
  EXPECT_EQ(Answer("KWOB:GetSessionName"), "\"\"");
  // The text has 23 characters; "Morning stretch and" is the first 19 of them.
  Call("KWOB:SetSessionName", {GFxValue("Morning stretch and run")});
  EXPECT_EQ(Answer("KWOB:GetSessionName"), "\"Morning stretch and\"");
  // A call without an argument clears the name instead of leaving the old one.
  Call("KWOB:SetSessionName");
  EXPECT_EQ(Answer("KWOB:GetSessionName"), "\"\"");
}

TEST_F(WorkoutCalls, TheOverlayGetsTheCallsArgumentsAndTheCrumbsTheirPreparedValues) {
  movies->Blob(0x11, "overlay.gfx");
  zScaleform* overlay = movies->Movie(0x30, MovieTest::Recipe(0x11));
  Menu();
  // The overlay is looked up by its name, which is given only on the next line. That this call is
  // dropped shows in the list below, where the first entry is the later HideAll with "fast".
  Call("KWOB:HideOverlay", {GFxValue(1.0)});  // no overlay yet: nothing
  Name("Overlay_ref", 0x30);
  ASSERT_TRUE(overlay->Play());
  Step();
  Call("KWOB:HideOverlay", {GFxValue(1.0), GFxValue("fast")});
  Call("KWOB:ShowOverlay");
  // The first two crumb arguments must be texts, so the number 3 arrives as an empty string. In
  // the next call the texts pass unchanged and the fifth argument, 9, is dropped.
  Call("KWOB:SetMenuCrumb", {GFxValue("Workout"), GFxValue(3.0), GFxValue(true)});
  Call("KWOB:SetMenuCrumb", {GFxValue("A"), GFxValue("B"), GFxValue(false), GFxValue(true), GFxValue(9.0)});
  // The navigation crumb takes a text too, so true becomes an empty string. With no argument at
  // all, none is passed on.
  Call("KWOB:SetMenuCrumbNav", {GFxValue(true)});
  Call("KWOB:SetMenuCrumbNav");
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}, "overlay.gfx"),
            (Strings{"Invoke HideAll 1 \"fast\"", "Invoke ShowAll", "Invoke SetMenuCrumb \"Workout\" \"\" true",
                     "Invoke SetMenuCrumb \"A\" \"B\" false true", "Invoke SetMenuCrumbNav \"\"",
                     "Invoke SetMenuCrumbNav"}));
}

// --- Launches ----------------------------------------------------------------------------------

// The programme manager's launch steps, logged and carried out.
class LaunchLog : public zWorkoutLaunchHooks {
 public:
  // Each override writes its line first and then lets the base class do the work, so the log gives
  // the order of the steps while the session is really started. A derived class can add lines
  // ahead of these.
  void SetSessionType(eSessionType type) override {
    log.push_back("SetSessionType(" + std::to_string(type) + ")");
    zWorkoutLaunchHooks::SetSessionType(type);
  }
  void SetupForPortal(u32 intensity, int sessionInDay) override {
    log.push_back("SetupForPortal(" + std::to_string(intensity) + ", " + std::to_string(sessionInDay) + ")");
    zWorkoutLaunchHooks::SetupForPortal(intensity, sessionInDay);
  }
  void SetAlternative(zExercise* e, u64 alternative) override {
    // The # flag puts 0x before a nonzero number but prints zero as a plain 0. That is why
    // clearing an alternative reads "SetAlternative(0x1000, 0)" in the demo's list.
    char line[64];
    std::snprintf(line, sizeof line, "SetAlternative(%#llx, %#llx)", static_cast<unsigned long long>(e->id),
                  static_cast<unsigned long long>(alternative));
    log.push_back(line);
    zWorkoutLaunchHooks::SetAlternative(e, alternative);
  }
  void SessionStart(bool continueSession) override {
    log.push_back(continueSession ? "SessionStart(true)" : "SessionStart(false)");
    zWorkoutLaunchHooks::SessionStart(continueSession);
  }
  void PortalToNextSession() override {
    log.push_back("PortalToNextSession()");
    zWorkoutLaunchHooks::PortalToNextSession();
  }
  Strings log;
};

TEST_F(WorkoutCalls, ACustomSessionForAChallengeTakesItsTypeFromTheFirstExercise) {
  struct Case {
    std::vector<const char*> exercises;
    std::vector<GFxValue> more;  // after the list and the studio
    eSessionType type;
    u32 challengeType;  // 0: the list's type untouched
    u32 intensity;
  };
  const char* ghh = zMyCustomSession::portalNames[0][2];
  // The third argument decides: 0, 2 and 3 create a challenge, while no argument, -1, 4 or a text
  // give a custom session. Only 0 and 2 also store a challenge type, 10000 if 0x13d00001a8f comes
  // first and 10001 otherwise; the second case has it in second place and gets 10001. The fourth
  // argument is the intensity, 1 unless it is a number.
  const Case cases[] = {
      {{"0x13d00001a8f", "0x1000"}, {GFxValue(2.0)}, eSessionType_ChallengeCreate, 10000, 1},
      {{"0x1000", "0x13d00001a8f"}, {GFxValue(0.0)}, eSessionType_ChallengeCreate, 10001, 1},
      {{"0x13d00001a8f"}, {}, eSessionType_Custom, 0, 1},
      {{"0x13d00001a8f"}, {GFxValue(3.0), GFxValue(2.0)}, eSessionType_ChallengeCreate, 0, 2},
      {{"0x1000"}, {GFxValue(-1.0)}, eSessionType_Custom, 0, 1},
      {{"0x1000"}, {GFxValue(4.0), GFxValue("3")}, eSessionType_Custom, 0, 1},
      {{"0x1000"}, {GFxValue("2")}, eSessionType_Custom, 0, 1},
  };
  Menu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exercises[0]);
    SCOPED_TRACE(c.type);
    // A fresh manager per case, so that session type, exercises and intensity cannot come from the
    // case before.
    ResetEPM();
    LaunchLog launch;
    zWorkoutLaunchHooksRegister(&launch);
    // Values that no case produces. They show whether a launch left the challenge type and the
    // active challenge alone or replaced them; storing a type also sets the active challenge to
    // -1.
    challenges.curType = 7;
    challenges.active = 3;
    std::vector<GFxValue> args{Texts(c.exercises), GFxValue(ghh)};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(Answer("KWOB:SetCustomExercises", args), "undefined");
    const ExerciseProgramManager* epm = GetEPM();
    EXPECT_EQ(epm->sessionType, c.type);
    EXPECT_EQ(challenges.curType, c.challengeType ? c.challengeType : 7u);
    EXPECT_EQ(challenges.active, c.challengeType ? -1 : 3);
    ASSERT_EQ(epm->customSession.totalExerciseIDs, c.exercises.size());
    EXPECT_EQ(epm->customSession.NumOfExerciseFromMenu, c.exercises.size());
    // The uids are hexadecimal texts; strtoull with base 16 accepts the leading 0x.
    EXPECT_EQ(epm->customSession.exerciseIDs[0].id, std::strtoull(c.exercises[0], nullptr, 16));
    EXPECT_EQ(epm->customSession.exerciseIDs[0].intensity, c.intensity);
    EXPECT_EQ(epm->customSession.GetStudio(nullptr, 0), eStudio_GHH);
    EXPECT_EQ(launch.log, (Strings{"SetSessionType(" + std::to_string(c.type) + ")", "SessionStart(false)",
                                   "PortalToNextSession()"}));
    // The log object ends with this turn of the loop, so it is unregistered here and not left to
    // TearDown.
    zWorkoutLaunchHooksRegister(nullptr);
  }
  Call("KWOB:SetCustomExercises", {GFxValue("0x1000"), GFxValue(ghh)});
  EXPECT_EQ(GetEPM()->customSession.totalExerciseIDs, 1u) << "no list, no new session";
}

TEST_F(WorkoutCalls, TheLaunchPlaysTheProgrammeMovieOfTheDay) {
  // The programme's first day and last week as a test sets them.
  class Days : public ProgramTest::RecordingWorkout {
   public:
    bool ProgramIsOnFirstDay(xBase*) override { return firstDay; }
    bool ProgramHasMissedInLastWeek(xBase*) override { return missed; }
    bool firstDay = false, missed = false;
  } days;
  // The launch's steps, recorded only.
  class Steps : public zWorkoutLaunchHooks {
   public:
    void SetSessionType(eSessionType) override {}
    void SetupForPortal(u32, int) override {}
    void SessionStart(bool) override {}
    void PortalToNextSession() override { ++portals; }
    int portals = 0;
  } steps;
  Menu();
  zWorkoutHooksRegister(nullptr);  // the fixture's recorder gives way
  zWorkoutHooksRegister(&days);
  zWorkoutLaunchHooksRegister(&steps);
  const char* const groups[] = {"ProgramMovieGroup_NewProgram_reference", "ProgramMovieGroup_GeneralOpen_reference",
                                "ProgramMovieGroup_Miss_reference", "ProgramMovieGroup_Continue_reference"};
  // Group 0x6200 + k holds the single probe 0x6300 + k. A random draw from one member has a
  // certain outcome, so the probe that gets the event names the group that was chosen.
  for (u64 k = 0; k < 4; ++k) {
    Probe(0x6300 + k, nullptr);
    // A group its members are drawn from at random.
    Tools::SchemaWriter w(Vuva::kGroupRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x6200 + k, ProgramTest::GroupHash(), 1);
    root.Set("maxDynamicSize", s16{-1}).Set("maxItemsToSelect", s16{1}).Set("flags", u16{eGroupAsset_Random});
    TestSupport::RecordBytes member;
    member.U64(0x6300 + k);
    root.FollowData("items", member.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    Make<xGroup>(0x6200 + k, ProgramTest::GroupHash(), w.Finish())->Setup();
    Name(groups[k], 0x6200 + k);
  }
  // The group member that played, by the group's index; -1 for none.
  auto played = [&]() {
    // The index is found by taking 0x6300 from the receiver's uid. The log is cleared before
    // returning, so each call of this function reports only the launch just before it.
    int which = -1;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
      if (d.event == 0x0ACC48B8u) which = static_cast<int>(d.to - 0x6300);
    TestSupport::ProbeObject::log.clear();
    return which;
  };
  Call("KWOB:LaunchWorkoutProgramDirectly");
  EXPECT_EQ(played(), -1) << "no programme, no movie";
  // A missing programme stops the movie but not the launch: the portal is still taken.
  EXPECT_EQ(steps.portals, 1);

  // The programme is put in place by hand rather than through ProgramStart, so a plain probe can
  // stand as the object and the hooks above supply its answers.
  GetEPM()->currentProgram = Probe(0x7000, nullptr);
  GetEPM()->currentProgramID = 0x7000;
  // The first day comes before everything else and gives group 0, whatever the weekday and the
  // missed flag. After that Sundays, the 6th and the 13th, give group 2 if workouts were missed
  // and group 3 if not. The Monday and the Saturday give group 1 either way.
  const struct {
    const char* day;
    bool firstDay, missed;
    int group;
  } cases[] = {{"2011-03-06", true, true, 0},  {"2011-03-07", true, false, 0}, {"2011-03-07", false, true, 1},
               {"2011-03-12", false, false, 1}, {"2011-03-06", false, true, 2}, {"2011-03-13", false, false, 3}};
  for (const auto& c : cases) {
    ProgramTest::SetToday(c.day);
    days.firstDay = c.firstDay;
    days.missed = c.missed;
    Call("KWOB:LaunchWorkoutProgram");
    EXPECT_EQ(played(), c.group) << c.day << (c.firstDay ? " first day" : "") << (c.missed ? " missed" : "");
  }
}

// Adds two challenge sessions and two incoming challenges to the fixture. Session 0x5000 has one
// exercise and 0x5001 has two, so the exercise count of the launched session tells which of them
// was taken.
class ChallengeCalls : public WorkoutCalls {
 protected:
  void Sessions() {
    Exercise({.uid = 0x1000, .variants = {{.time = 30.0f}}});
    Session({.uid = 0x5000, .exercises = {{0x1000, 1}}});
    Session({.uid = 0x5001, .exercises = {{0x1000, 1}, {0x1000, 1}}});
    Group(zScaleformWorkoutCalls::kChallengeSessionGroup, {0x5000, 0x5001});
    auto& incoming = challenges.lists[zChallengeListHooks::Incoming];
    // The two challenges give their type in different ways. The first holds one of the large
    // constants, which is no place in the session group; the second holds 2, a place counted from
    // 1, and so means 0x5001.
    incoming.push_back({.type = zScaleformWorkoutCalls::kTireFlip, .senderReps = 30});
    incoming.push_back({.type = 2, .senderReps = 41});
  }
  // "LaunchUTM" with a session, a mode and a challenge number.
  void Launch(const char* session, double mode, double number = 0.0) {
    Call("KWOB:LaunchUTM", {GFxValue(0.0), GFxValue(session), GFxValue(mode), GFxValue(number)});
  }
};

TEST_F(ChallengeCalls, AnIncomingChallengeOfAnotherEncodingNeverReadsOutsideTheGroup) {
  Menu();
  Sessions();
  LaunchLog launch;
  zWorkoutLaunchHooksRegister(&launch);
  // Three ways to have no usable session: challenge 0 has a type that is no place in the group, 2
  // is past the end of the two-entry list, and -1 means none is active.
  for (int active : {0, 2, -1}) {
    challenges.active = active;
    EXPECT_EQ(Answer("CHAL:GetActiveChallengeType"), "undefined") << active;
    // The session named in the argument does exist, so the empty log shows that answering a
    // challenge does not fall back on it.
    Launch("0x5000", 4.0);
    EXPECT_EQ(launch.log, Strings{}) << "no session: nothing launches (" << active << ")";
  }
  challenges.active = 1;
  EXPECT_EQ(Answer("CHAL:GetActiveChallenge"), "1");
  EXPECT_EQ(Answer("CHAL:GetActiveChallengeType"), "2");
  // Type 2 less 1 is place 1 in the group, so 0x5001 is launched although the argument names
  // 0x5000. The sender's 41 repetitions become the score to beat.
  Launch("0x5000", 4.0);
  const ExerciseProgramManager* epm = GetEPM();
  EXPECT_EQ(launch.log, (Strings{"SetSessionType(5)", "SessionStart(false)", "PortalToNextSession()"}));
  EXPECT_EQ(epm->customSession.totalExerciseIDs, 2u) << "the group's second session, not the argument's";
  EXPECT_EQ(epm->asyncChallengerScore, 41u);
  EXPECT_EQ(epm->quickPlayType, -1);
  EXPECT_TRUE(globals.sceneCur->pendingPortal.IsPending());
}

TEST_F(ChallengeCalls, CreatingAChallengeStoresTheTypeAndOtherModesPlayTheSessionAsCustom) {
  Menu();
  Sessions();
  LaunchLog launch;
  zWorkoutLaunchHooksRegister(&launch);
  challenges.active = 1;
  Launch("0x5099", 1.0, 1.0);
  EXPECT_EQ(launch.log, Strings{}) << "no such session";
  // 1.7 + 1 = 2.7 is cut to 2; rounding would have given 3.
  Launch("0x5000", 1.0, 1.7);
  EXPECT_EQ(challenges.curType, 2u) << "the number + 1, truncated";
  EXPECT_EQ(challenges.active, -1);
  EXPECT_EQ(GetEPM()->sessionType, eSessionType_ChallengeCreate);
  // A new challenge has no opponent's result yet, so there is no score to beat.
  EXPECT_EQ(GetEPM()->asyncChallengerScore, 0u);
  EXPECT_EQ(GetEPM()->customSession.totalExerciseIDs, 1u);
  launch.log.clear();
  // A mode that is neither creating nor answering launches the named session as a custom one and
  // leaves the stored challenge type at 2.
  Launch("0x5001", 7.0);
  EXPECT_EQ(launch.log, (Strings{"SetSessionType(2)", "SessionStart(false)", "PortalToNextSession()"}));
  EXPECT_EQ(challenges.curType, 2u);
}

TEST_F(ChallengeCalls, TheKindsAndCountsOfChallenges) {
  Menu();
  Sessions();
  // The three lists now have 2, 0 and 3 entries, so a count taken from the wrong list would show.
  challenges.lists[zChallengeListHooks::Completed].resize(3);
  const struct {
    double type;
    const char *tire, *bag;
  } kinds[] = {{10000, "true", "false"}, {10001, "false", "true"}, {0, "false", "false"}, {2, "false", "false"}};
  for (const auto& k : kinds) {
    EXPECT_EQ(Answer("CHAL:IsTireFlip", {GFxValue(k.type)}), k.tire) << k.type;
    EXPECT_EQ(Answer("CHAL:IsSpeedBag", {GFxValue(k.type)}), k.bag) << k.type;
  }
  EXPECT_EQ(Answer("CHAL:GetNumIncomingChallenges"), "2");
  EXPECT_EQ(Answer("CHAL:GetNumOutstandingChallenges"), "0");
  EXPECT_EQ(Answer("CHAL:GetNumCompletedChallenges"), "3");
}

// A mailbox folder for the test's length (the mailbox fixture's, borrowed).
class Mailbox : public TestSupport::MailboxFixture {
 public:
  // The fixture's own set-up and tear-down are protected, so these two let a test inside another
  // fixture run them when it needs a mailbox.
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  using MailboxFixture::BoxFolder;
  using MailboxFixture::MakeConsole;
  // A Google Test fixture is abstract until it has a test body. The empty one allows a Mailbox to
  // be made as an ordinary object.
  void TestBody() override {}
};

// The subject, text and attachments of the only message in a folder.
bool ReadMessage(const std::string& folder, std::string* subject, std::string* text, std::vector<std::string>* attached) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  // If the folder holds no message the name stays empty, nothing is read, and the missing subject
  // below makes the function return false.
  std::string file;
  while (dirent* e = ::readdir(d))
    if (std::strstr(e->d_name, ".msg")) file = folder + "/" + e->d_name;
  ::closedir(d);
  // The parts are measured in bytes, so the file is read in binary mode to keep any translation of
  // line ends from shifting them.
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The part whose line starts at from; the position after it.
  auto part = [&](const char* tag, std::size_t from, std::string* out) -> std::size_t {
    // A part is a line with its tag and size, followed by that many bytes. For "\ntext 7\nBeat me"
    // the match is at 0, the size is read at 0 + 2 + 4 = 6, the body starts at 8 and the position
    // returned is 15.
    const std::size_t at = all.find(std::string("\n") + tag + " ", from);
    if (at == std::string::npos) return std::string::npos;
    const std::size_t size = std::strtoul(all.c_str() + at + 2 + std::strlen(tag), nullptr, 10);
    const std::size_t body = all.find('\n', at + 1) + 1;
    *out = all.substr(body, size);
    // The next search starts behind the body, so bytes inside one attachment are not taken for the
    // heading of another.
    return body + size;
  };
  if (part("subject", 0, subject) == std::string::npos || part("text", 0, text) == std::string::npos) return false;
  std::string one;
  // Each turn continues from the end of the attachment just read and stores it, until no further
  // heading is found. The order in the message is kept.
  for (std::size_t at = part("attached", 0, &one); at != std::string::npos; at = part("attached", at, &one))
    attached->push_back(one);
  return true;
}

TEST_F(ChallengeCalls, ASentChallengeCarriesTheScoreToTheFriendAndTheOutcomeToTheMovie) {
  Menu();
  Mailbox box;
  box.Up();
  // Each clock step is a tenth of a second, so the 50 steps of send() cover five seconds without
  // real waiting.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 10);
  Platform::VF::Reset();
  IO::Network::Comm::GetSystem()->Initialize();
  // The two consoles list each other as friends: 1001 has 1002 and 1002 has 1001. The sender's
  // list has one entry, so friend index 0 is the only valid one.
  Platform::NWC24::Console* me = box.MakeConsole(1001, "0 1002 1 2 Bob\n");
  box.MakeConsole(1002, "0 1001 1 2 Ann\n");
  IO::friendMessageMod.ResetForTest();
  Platform::NWC24::UseConsole(me);
  IO::friendListMod.Initialize();
  Exercise({.uid = 0x1000});
  zMyCustomSession& cs = GetEPM()->customSession;
  cs.AddExerciseToSession(0x1000, 1, 0, 0);
  // Four different bytes, so the place and byte order of the score can be seen in the record, at
  // bytes 24 to 27.
  cs.scoreResults[0] = 0x01020304;
  challenges.curType = zScaleformWorkoutCalls::kSpeedBag;
  StringTable(0x90, {{"MNU_CHALLENGE_TEXT", "Beat me"}});

  auto send = [&](double friendIndex) {
    Call("CHAL:SendChallenge", {GFxValue(friendIndex)});
    // The call only starts the message; the message module works on it over its updates. The clock
    // moves before each one so that time passes between them.
    for (int step = 0; step < 50; ++step) {
      Platform::AdvanceClock();
      IO::friendMessageMod.Update(0);
    }
  };
  // 1 is just past the one-entry friend list and -1 just before it. Both get the full run of
  // updates, so a late reply would still be noticed.
  send(1.0);
  send(-1.0);
  EXPECT_EQ(Replies(), Strings{}) << "no such friend: nothing is sent";
  send(0.0);
  EXPECT_EQ(Replies(), (Strings{"Invoke _root.mainMenu.FriendMessageSent 0"}));
  EXPECT_EQ(challenges.log, (Strings{"outstanding 10001"}));
  std::string subject, text;
  std::vector<std::string> attached;
  ASSERT_TRUE(ReadMessage(box.BoxFolder(1002), &subject, &text, &attached));
  EXPECT_EQ(subject, "Subject") << "the subject's key has no text";
  EXPECT_EQ(text, "Beat me");
  ASSERT_EQ(attached.size(), 2u) << "a check sum, then the record";
  const std::string& record = attached[1];
  ASSERT_EQ(record.size(), 40u);
  // The sender 1001 is 0x3E9, the recipient 1002 is 0x3EA and the type 10001 is 0x2711, each with
  // the high byte first. The completed flag and the recipient's repetitions are still zero.
  const u8 head[] = {0, 0, 0, 0, 0, 0, 0x03, 0xE9, 0, 0, 0, 0, 0, 0, 0x03, 0xEA, 0, 0, 0x27, 0x11,
                     0, 0, 0, 0, 1,    2,    3,    4, 0, 0, 0, 0};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<u8>(record[i]), head[i]) << "byte " << i;
  // The day changes from run to run, so it is read back as a number and kept out of the fixed
  // bytes above.
  EXPECT_EQ(Platform::LoadBE<s32>(reinterpret_cast<const u8*>(record.data()) + 32), Today()) << "dated today";

  // The modules are shut down and reset while the mailbox folder still exists; the folder goes
  // last.
  IO::friendMessageMod.ResetForTest();
  IO::friendListMod.ShutdownFriendList();
  IO::Network::Comm::GetSystem()->ResetForTest();
  Platform::VF::Reset();
  Platform::UseRealClock();
  box.Down();
}

TEST(ChallengeRecord, TheRecordIsFortyBytesInTheConsolesByteOrder) {
  zChallenge c;
  // Every byte of the wide fields is different, so a swapped byte or a misplaced field cannot pass
  // unnoticed.
  c.senderId = 0x0102030405060708ull;
  c.recipientId = 0x1112131415161718ull;
  c.type = 10001;
  c.completed = 1;
  c.senderReps = 0x21222324;
  c.recipientReps = 0x31323334;
  c.timestamp = 152384;  // 1 January 2000
  u8 bytes[40];
  // The bytes are taken as the object holds them in memory, without any conversion, so the fields
  // themselves must store the high byte first.
  std::memcpy(bytes, &c, sizeof bytes);
  // The day 152384 is 0x25340 and appears as 0, 2, 0x53, 0x40. The gaps after the completed flag
  // and after the day are compared as zeros too, so they may not be left unset.
  const u8 expected[40] = {1,    2,    3,    4,    5,    6,    7,    8,    0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                           0x17, 0x18, 0,    0,    0x27, 0x11, 1,    0,    0,    0,    0x21, 0x22, 0x23, 0x24,
                           0x31, 0x32, 0x33, 0x34, 0,    2,    0x53, 0x40, 0,    0,    0,    0};
  for (int i = 0; i < 40; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
}

// --- Saved premade sessions --------------------------------------------------------------------

class SavedSessions : public WorkoutCalls {
 protected:
  void TearDown() override {
    // The sessions point at records that belong to this fixture, so they are detached while the
    // sessions are still alive. All three pointers are used without a check: every test here has
    // to call SaveRecords().
    for (zExerciseSession* s : sessions) s->persistentData[0].savedExercises = nullptr;
    WorkoutCalls::TearDown();
  }
  // Three saved sessions: two of the first studio, then an empty one.
  void SaveRecords() {
    records[0] = {"Morning", eStudio_GBC, 2, {0x1000, 0x1001}};
    records[1] = {"Evening", eStudio_GBC, 1, {0x1001}};
    records[2] = {"", eStudio_GBC, 0, {}};
    for (int i = 0; i < 3; ++i) {
      sessions[i] = Session({.uid = 0x5000u + static_cast<u64>(i)});
      // Each session gets a pointer, not a copy. What a call saves or deletes can be read directly
      // from records, and a test can change a record behind the call's back.
      sessions[i]->persistentData[0].savedExercises = &records[i];
    }
    Group(0x6000, {0x5000, 0x5001, 0x5002}, "SaveSession_Group_reference");
    Probe(0x6100, "Movie_v600_ref");
  }
  zSavedExerciseData records[3] = {};
  zExerciseSession* sessions[3] = {};
  // The first and third portal names are the texts that go with eStudio_GBC and eStudio_GHH in the
  // records.
  const char* gbc = zMyCustomSession::portalNames[0][0];
  const char* ghh = zMyCustomSession::portalNames[0][2];
};

TEST_F(SavedSessions, DeletingARecordMakesItTheFirstFreeOne) {
  Menu();
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(gbc)}), "undefined") << "no group";
  EXPECT_EQ(Answer("KWOB:HasAnySavedSessions", {GFxValue(gbc)}), "undefined");
  SaveRecords();
  // The number is one more than the count of the studio's records that come before the first free
  // one. Record 2 is free and two of this studio precede it, so 3; the other studio has none, so
  // 1.
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(gbc)}), "3");
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(ghh)}), "1");
  EXPECT_EQ(Answer("KWOB:HasAnySavedSessions", {GFxValue(gbc)}), "true");
  EXPECT_EQ(Answer("KWOB:HasAnySavedSessions", {GFxValue(ghh)}), "false");
  // A uid with no name after it deletes that session's record. Its exercise count becomes 0, which
  // is what marks a record as free, and the probe named as the movie gets one event.
  Call("KWOB:SavePremadeSession", {GFxValue("0x5000")});
  EXPECT_EQ(records[0].mNumExercises, 0);
  EXPECT_EQ(EventsTo(0x6100, 0xD8DEAA7F), 1);
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(gbc)}), "1");
  // Now the middle record is the free one. One record of the studio lies before it, so the number
  // is 2; the used record behind it does not count.
  records[1].mNumExercises = 0;
  records[0].mNumExercises = 1;
  records[2].mNumExercises = 1;
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(gbc)}), "2");
  records[1].mNumExercises = 1;
  EXPECT_EQ(Answer("KWOB:GetSavePremadeSessionNum", {GFxValue(gbc)}), "undefined") << "no free record";
}

TEST_F(SavedSessions, TheMenuSavesItsListIntoTheFirstFreeRecord) {
  Menu();
  SaveRecords();
  // The scene's tag decides where the exercises come from: in the menu scene they are taken from
  // the list in the arguments.
  movies->scene->sceneID = xUtil_MakeTag('M', 'N', 'U', 'S');
  std::vector<const char*> uids;
  // Twenty uids for a record that takes 18. Index 17 is odd, so the last one stored is 0x1001. No
  // exercises with these uids are made in this test, so the menu's list is stored without looking
  // them up.
  for (int i = 0; i < 20; ++i) uids.push_back(i % 2 ? "0x1001" : "0x1002");
  Call("KWOB:SavePremadeSession", {GFxValue(0.0), GFxValue("A name of more than thirty-two characters"),
                                   GFxValue(ghh), Texts(uids)});
  // The first argument is the number 0 and not a uid, so the name goes to the first free record,
  // the third. It is cut to 32 characters.
  EXPECT_STREQ(records[2].mDisplayName, "A name of more than thirty-two c");
  EXPECT_EQ(records[2].mStudio, eStudio_GHH);
  EXPECT_EQ(records[2].mNumExercises, 18) << "at most 18 exercises";
  EXPECT_EQ(records[2].mExerciseIDs[17], 0x1001u);
  EXPECT_TRUE(GetEPM()->customSessionSaved);
  EXPECT_EQ(EventsTo(0x6100, 0xD8DEAA7F), 1);
  EXPECT_EQ(records[0].mNumExercises, 2) << "the others stay";
}

TEST_F(SavedSessions, AfterAWorkoutTheSessionPlayedIsSavedWithOneWarmUpPerRun) {
  Menu();
  SaveRecords();
  // With a tag other than the menu's, the session just played is saved, and no list is passed.
  movies->scene->sceneID = xUtil_MakeTag('S', 'T', 'D', '1');
  Exercise({.uid = 0x1000, .goal = Vuva::eGoalType_Warmup});
  Exercise({.uid = 0x1001, .goal = Vuva::eGoalType_Warmup});
  Exercise({.uid = 0x1002});
  Exercise({.uid = 0x1003, .goal = Vuva::eGoalType_Cooldown});
  zMyCustomSession& cs = GetEPM()->customSession;
  // The run of warm-ups 0x1000, 0x1001, 0x1000 is stored as its first one. The unknown 0x1099
  // inside it is dropped without ending the run, or the second 0x1000 would be stored as well.
  // 0x1002 is kept both times, as only warm-ups are merged.
  for (u64 uid : {0x1000ull, 0x1001ull, 0x1099ull, 0x1000ull, 0x1002ull, 0x1003ull, 0x1002ull})
    cs.AddExerciseToSession(uid, 1, 0, 0);
  // The studio of the record comes from the portal name of the session played, since the call has
  // no studio argument here.
  std::snprintf(cs.portalName, sizeof cs.portalName, "%s", ghh);
  Call("KWOB:SavePremadeSession", {GFxValue("0x5001"), GFxValue("Played")});
  EXPECT_STREQ(records[1].mDisplayName, "Played");
  ASSERT_EQ(records[1].mNumExercises, 4);
  const u64 stored[] = {0x1000, 0x1002, 0x1003, 0x1002};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[1].mExerciseIDs[i], stored[i]) << i;
  EXPECT_EQ(records[1].mStudio, eStudio_GHH);
  // Saving after a workout leaves the flag alone, while saving from the menu sets it.
  EXPECT_FALSE(GetEPM()->customSessionSaved);
}

// --- Counters, alternatives and days -----------------------------------------------------------

TEST_F(WorkoutCalls, SettingACounterSignalsOnlyAChangeAndMovesTheCursor) {
  movies->Blob(0x11, "cursor.gfx");
  zScaleform* cursorMovie = movies->Movie(0xC6000006F0ull, MovieTest::Recipe(0x11));
  Menu();
  constexpr u64 kCounter = 0xC900000671ull, kProbe = 0x6200;
  constexpr u32 kSignal = 0x5151;
  Probe(kProbe, nullptr);
  Tools::SchemaWriter w(Vuva::kCounterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kCounter, ProgramTest::CounterHash(), eBaseFlag_Enabled);
  root.Set("Value", s16{4});
  // The counter reports a change to the probe through this link, so the number of signals the
  // probe got is the number of real changes.
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {TestSupport::LinkRecipe(eEvent_CountChanged, kSignal, kProbe)});
  xCounter* counter = Make<xCounter>(kCounter, ProgramTest::CounterHash(), w.Finish());
  ASSERT_NE(counter, nullptr);
  ASSERT_TRUE(cursorMovie->Play());
  Step();
  Name("Cursor", kCounter);
  EXPECT_EQ(Answer("KWOB:GetCounterByName", {GFxValue("Cursor")}), "4");
  EXPECT_EQ(Answer("KWOB:GetCounterByName", {GFxValue("Nothing")}), "undefined");
  EXPECT_EQ(Answer("KWOB:GetCounter", {GFxValue("0xc900000671")}), "4");
  EXPECT_EQ(Answer("KWOB:GetCounter", {GFxValue("0xc900000672")}), "undefined");
  Call("KWOB:SetCounter", {GFxValue("0xc900000671"), GFxValue(9.0)});
  EXPECT_EQ(counter->GetCount(0), 9);
  EXPECT_EQ(EventsTo(kProbe, kSignal), 1);
  // Setting 9 again sends no signal but still moves the cursor. The three sets of this test give
  // two signals and three cursor updates.
  Call("KWOB:SetCounter", {GFxValue("0xc900000671"), GFxValue(9.0)});
  EXPECT_EQ(EventsTo(kProbe, kSignal), 1) << "the same value is no change";
  Call("KWOB:SetCounter", {GFxValue("0xc900000671"), GFxValue(2.0)});
  EXPECT_EQ(Answer("KWOB:GetCounter", {GFxValue("0xc900000671")}), "2");
  EXPECT_EQ(EventsTo(kProbe, kSignal), 2);
  // The cursor movie gets a few steps to carry out its calls before they are read.
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_EQ(Calls(1, {Platform::GFx::ViewCallId::Invoke}, "cursor.gfx"),
            (Strings{"Invoke _root.UpdateCursorLR", "Invoke _root.UpdateCursorLR", "Invoke _root.UpdateCursorLR"}))
      << "the cursor moves at every set of its counter";
}

TEST_F(WorkoutCalls, TheTrainerCounterPicksTheExercisePlayersTrainer) {
  Menu();
  constexpr u64 kTrainerCounter = 0x333, kMaster = 0x600;
  const u32 masterHash = PlayerTest::RowHash(Util::RTTID_PlayerCustomizationMaster);
  Tools::SchemaWriter w(Vuva::kPlayerCustomizationMasterRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kMaster, masterHash, 1);
  // The customization master names the counter that selects the trainer. 0x334 is an ordinary
  // counter with the same start value, there to show that setting it changes no trainer.
  root.SetU64("TrainerSelectionCounter", kTrainerCounter);
  ASSERT_NE(Make<zPlayerCustomization::Master>(kMaster, masterHash, w.Finish()), nullptr);
  ASSERT_EQ(zPlayerCustomization::GetMaster()->asset->TrainerSelectionCounter, kTrainerCounter);
  Make<xCounter>(kTrainerCounter, ProgramTest::CounterHash(), ProgramTest::CounterBlob(kTrainerCounter, 1));
  Make<xCounter>(0x334, ProgramTest::CounterHash(), ProgramTest::CounterBlob(0x334, 1));
  // A start value that neither set below can produce, so an unchanged trainer is easy to tell from
  // a new one.
  zPlayerCustomization::GetExercisePreset().SetTrainer(static_cast<Vuva::TrainerEnum>(29), false);
  Call("KWOB:SetCounter", {GFxValue("0x334"), GFxValue(5.0)});
  EXPECT_EQ(zPlayerCustomization::GetExercisePreset().trainer, 29u) << "another counter";
  // The counter counts from 1 and the trainers from 0, so 5 selects trainer 4.
  Call("KWOB:SetCounter", {GFxValue("0x333"), GFxValue(5.0)});
  EXPECT_EQ(zPlayerCustomization::GetExercisePreset().trainer, 4u) << "the value - 1";
}

TEST_F(WorkoutCalls, AnAlternativeIsSetOnAnExistingExercise) {
  Menu();
  zExercise* e = Exercise({.uid = 0x1000, .hasWeight = true});
  Exercise({.uid = 0x1001});
  // No object with the uid 0x2000 exists here. The alternative is stored as a number; only the
  // exercise that receives it has to be found.
  Call("KWOB:SetExerciseAlternative", {GFxValue("0x1000"), GFxValue("0x2000")});
  EXPECT_EQ(e->alternativeInProgram, 0x2000u);
  Call("KWOB:SetExerciseAlternative", {GFxValue("0x1099"), GFxValue("0x2000")});
  EXPECT_EQ(Answer("KWOB:ExerciseSupportsWeights", {GFxValue("0x1000")}), "true");
  EXPECT_EQ(Answer("KWOB:ExerciseSupportsWeights", {GFxValue("0x1001")}), "false");
  // An unknown exercise answers false here, not undefined as the name and time queries do.
  EXPECT_EQ(Answer("KWOB:ExerciseSupportsWeights", {GFxValue("0x1099")}), "false");
}

TEST_F(WorkoutCalls, DayNumbersGiveTheirCalendarDate) {
  Menu();
  EXPECT_EQ(Answer("DATE:GetLDN"), std::to_string(Today()));
  // Day 0 is 15 October 1582, the first day of the Gregorian calendar. 2000 is a leap year, so 59
  // days after 1 January is 29 February (152384 + 59 = 152443), and 365 days after it is still 31
  // December of the same year.
  const struct {
    double ldn;
    const char *day, *month, *year;
  } cases[] = {{152384, "1", "1", "2000"}, {0, "15", "10", "1582"}, {152443, "29", "2", "2000"}, {152749, "31", "12", "2000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Answer("DATE:GetDayByLDN", {GFxValue(c.ldn)}), c.day) << c.ldn;
    EXPECT_EQ(Answer("DATE:GetMonthByLDN", {GFxValue(c.ldn)}), c.month) << c.ldn;
    EXPECT_EQ(Answer("DATE:GetYearByLDN", {GFxValue(c.ldn)}), c.year) << c.ldn;
  }
}

TEST_F(WorkoutCalls, EveryCategoryHasAllItsMethods) {
  Menu();
  // The counts are the number of calls registered for each category. Adding or removing a call
  // means changing its number here.
  const struct {
    const char* category;
    unsigned methods;
  } cases[] = {{"KWOB", 91}, {"STAT", 23}, {"CHAL", 8}, {"DATE", 4}};
  for (const auto& c : cases)
    EXPECT_EQ(zScaleformCalls::Calls().MethodCount(zScaleformCalls::Pack(c.category)), c.methods) << c.category;
}

// --- The demo: the menu's script launches the programme ----------------------------------------

class LaunchDemo : public WorkoutCallTest::WorkoutMenuDemo {
 protected:
  void TearDown() override {
    // The recorder registered by the test is a local object, so it is removed before the base
    // class tears the menu down.
    zWorkoutLaunchHooksRegister(nullptr);
    WorkoutMenuDemo::TearDown();
  }
};

TEST_F(LaunchDemo, TheMenuScriptMutesTheSoundThenTheManagerChainsAndPortals) {
  std::vector<u64> day;
  for (u64 uid : {0x1000ull, 0x1001ull, 0x1002ull}) {
    Exercise({.uid = uid, .variants = {{.time = 30.0f}}});
    day.push_back(uid);
  }
  Session({.uid = 0x5000, .studio = 0, .exercises = {{0x1000, 1}, {0x1001, 1}, {0x1002, 1}}});
  xBase* program = dynamic_cast<xBase*>(
      movies->Activate(world.AddHashed(0x7000, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(0x7000, 1, {})))
          ->GetEntity());
  // The programme the script will ask for: type 1 over 5 weeks, matching the script's two
  // arguments, with session 0x5000 on its first day.
  workout.programs.push_back({.object = program, .type = 1, .weeks = 5, .day = 0, .days = {{0x5000}}});

  // The manager's steps, each with the audio kit's mutes of "master" so far.
  class Steps : public LaunchLog {
   public:
    void SetSessionType(eSessionType type) override {
      // The mute count is logged before the session type, so the list shows that the sound was
      // already muted once when the manager's chain began.
      Mutes();
      LaunchLog::SetSessionType(type);
    }
    void Mutes() {
      int n = 0;
      // All calls so far are counted, so the number is a running total. A call with argument 0
      // lifts the mute and is left out.
      for (const Platform::AudioKit::Call& c : Platform::AudioKit::CallsOf(Platform::AudioKit::CallId::CategorySetMute))
        n += std::strcmp(c.name, "master") == 0 && c.arg != 0;
      log.push_back("master muted " + std::to_string(n));
    }
  } steps;
  zWorkoutLaunchHooksRegister(&steps);

  std::string error;
  // The launch takes triples of exercise, alternative and a flag to keep it. 0x1000 has flag 0, so
  // its alternative is set for this session and cleared again later; 0x1001 has flag 1 and keeps
  // it. The alternative "0" of 0x1002 sets nothing and leaves no line in the log.
  ASSERT_TRUE(Platform::GFx::LoadScript("movie-calls 1\n"
                                        "movie menu.gfx\n"
                                        "after 2 call KWOB:SetupNewWorkoutProgram 1 5\n"
                                        "after 3 call KWOB:LaunchWorkoutProgram \"0x1000\" \"0x2000\" 0 "
                                        "\"0x1001\" \"0x2001\" 1 \"0x1002\" \"0\" 0\n",
                                        &error))
      << error;
  // The script is loaded before the menu movie starts, so its steps are counted from the movie's
  // beginning. The four steps after this cover the calls at 2 and 3.
  Menu();
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(Platform::GFx::CheckFailures(), 0);
  // The alternatives are set before the mute, and the one not kept is cleared after SetupForPortal
  // but before the session starts. The order of the whole chain is compared, not just the presence
  // of its steps.
  EXPECT_EQ(steps.log, (Strings{"SetAlternative(0x1000, 0x2000)", "SetAlternative(0x1001, 0x2001)", "master muted 1",
                                "SetSessionType(1)", "SetupForPortal(1, 0)", "SetAlternative(0x1000, 0)",
                                "SessionStart(false)", "PortalToNextSession()"}));
  EXPECT_EQ(dynamic_cast<zExercise*>(zSceneFindObject(0x1001))->alternativeInProgram, 0x2001u) << "kept";
  EXPECT_EQ(GetEPM()->customSession.totalExerciseIDs, 3u);
  EXPECT_TRUE(globals.sceneCur->pendingPortal.IsPending()) << "the portal to the studio is asked for";
}

}  // namespace WorkoutCallsTest
