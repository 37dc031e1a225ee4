// The programme's calendar under a fixed console clock: how BuildRecords
// lays out workout, rest and missed days, the week carried over from a
// partial first week, today's workout, the tips and their lists, the day
// results feeding the accomplishments, the queries and the save record.
#include "Core/x/xRand.h"
#include "Engine/Schema/Schema.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/Scene/zSaveHooks.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace CalendarTests {

using namespace ProgramTest;
using Strings = std::vector<std::string>;
using Day = zExerciseProgram::ProgramDay;

// Several tests activate more than one programme, so they add small offsets to this uid to keep
// them apart in the one fixture, for example kProgram + 1 for a second calendar.
constexpr u64 kProgram = 0x7000;

// The tests of the calendar drive BuildRecords in two ways: through Start, which takes the first
// day from the clock, or through StartedAgo, which writes the start and the past days straight
// into the programme. Calendar then turns the result into a string that can be compared at a
// glance.
class CalendarTest : public ProgramWorld {
 protected:
  void SetUp() override {
    ProgramWorld::SetUp();
    // The base set-up runs first and the date is fixed after it. A Sunday is weekday 0, so a
    // programme started today has a whole first week and nothing to carry over from a partial one.
    SetToday("2011-03-06");  // a Sunday
  }

  // A programme of n workout days, day k's session being 0x5000 + k.
  zExerciseProgram* Make(int days, u32 weeks = 5, u64 uid = kProgram) {
    // Activation refuses lengths other than 5 and 10 weeks, so Make gives null for those and a
    // caller passing another length has to expect it.
    ProgramRecipe r{.uid = uid, .weeks = weeks};
    // One session a day, so the uid tells the day: with three days they are 0x5000, 0x5001 and
    // 0x5002. These uids are merely named in the programme's blob; Make inserts no session records
    // for them.
    for (int k = 0; k < days; ++k) r.days.push_back({0x5000u + static_cast<u64>(k)});
    return Activate<zExerciseProgram>(Insert(uid, ProgramHash(), ProgramBlob(r)));
  }

  // Started daysAgo days before today, on weekday wday, with the given
  // records from day 0.
  static void StartedAgo(zExerciseProgram* p, int daysAgo, int wday, const std::vector<Day>& records = {}) {
    // The unsigned arithmetic also serves a negative daysAgo: -1 wraps round on the cast and again
    // on the subtraction, which leaves today plus 86400, a start tomorrow. The bounds test uses
    // this.
    p->startTime = zExerciseProgram::GetTodayInSeconds() - static_cast<u64>(daysAgo) * zExerciseProgram::kSecondsPerDay;
    // The weekday is stored as given and not worked out from the date. Three days before Sunday 6
    // March is a Thursday, yet a test may pass 5 to have the week turn after two days.
    p->startWDay = wday;
    // Days past the end of the list keep what they held, so on a programme used before, older
    // records stay. The list has to fit the 70 days, as the index is not checked.
    for (std::size_t i = 0; i < records.size(); ++i) p->dailyRecords[i] = records[i];
  }

  // The calendar's first n days: R rest, S scheduled, C completed, M missed.
  static std::string Calendar(const zExerciseProgram* p, int n) {
    std::string out;
    // The result is the index into the letters, so their order has to follow the values of the
    // eDay constants. The mask keeps a value above 3 from reading past the text.
    for (int i = 0; i < n; ++i) out += "RSCM"[p->dailyRecords[i].result & 3];
    return out;
  }

  // Session index -1 is how a day says that it has no workout; the tests below expect the same
  // value on missed days.
  static constexpr Day kRest{-1, zExerciseProgram::eDay_Rest, {}};
  // The index counts the programme's workouts from 0 and is not a day of the calendar: with rest
  // days in between, calendar day 7 can hold workout 5.
  static constexpr Day Scheduled(int idx) { return Day{idx, zExerciseProgram::eDay_Scheduled, {}}; }
  static constexpr Day Completed(int idx) { return Day{idx, zExerciseProgram::eDay_Completed, {}}; }

  KeyTexts texts;
  TestSupport::ReportCapture reports;
};

TEST_F(CalendarTest, AFreshProgrammeSchedulesFiveWorkoutsAWeekInListOrder) {
  // 25 workouts at five a week fill exactly five weeks, so the calendar should come to 5 * 7 = 35
  // days with two rest days closing each week.
  zExerciseProgram* p = Make(25);
  ASSERT_NE(p, nullptr);
  p->Setup();
  p->Start();
  EXPECT_EQ(p->startTime, zExerciseProgram::GetTodayInSeconds());
  EXPECT_EQ(p->startTime % 86400, 0u) << "midnight";
  EXPECT_EQ(p->startWDay, 0);
  // Start has set the first day and weekday, which BuildRecords needs to find today's place in the
  // calendar and the ends of the weeks.
  p->BuildRecords(false);
  EXPECT_EQ(Calendar(p, 35), "SSSSSRRSSSSSRRSSSSSRRSSSSSRRSSSSSRR");
  EXPECT_EQ(p->calendarItemCount, 35);
  EXPECT_EQ(p->daysNeeded, 25);
  EXPECT_EQ(p->currDay, 0);
  int next = 0;
  for (int i = 0; i < 35; ++i)
    if (p->dailyRecords[i].result == zExerciseProgram::eDay_Scheduled) {
      // The counter moves on at scheduled days alone, so this proves that rest days use up no
      // workout: day 4 holds workout 4 and day 7, after two rest days, holds workout 5.
      EXPECT_EQ(p->dailyRecords[i].sessionIdx, next++) << i;
    }
  // Without this count the loop above would also pass on a calendar that had dropped workouts at
  // its end.
  EXPECT_EQ(next, 25);
  EXPECT_EQ(p->GetCurrProgramDayIndex(), 0);
  EXPECT_TRUE(p->IsOnFirstDay());
  // rfind with position 0 looks at the start of the text and nowhere else, so this is a test for
  // the prefix. The number after it is drawn at random and cannot be expected here.
  EXPECT_EQ(std::string(p->GetTipString(0)).rfind("MNU_PROGRAM_FIRST_DAY_", 0), 0u) << p->GetTipString(0);

  // Started once: a second Start keeps the first day.
  NextDays(3);
  // The clock is three days on, but the start time is still that of the first Start. If the second
  // call took the new date, the player's past days would shift.
  const u64 start = p->startTime;
  p->Start();
  EXPECT_EQ(p->startTime, start);
}

TEST_F(CalendarTest, APartialFirstWeekCarriesIntoTheLastWeekOnlyWhenTheRestFits) {
  // Started on a Friday: days 0 and 1 were rest days, day 2 (Sunday, a new
  // week) was scheduled and not done; today is day 3. The two rest days
  // count again in the new week only when the remaining workouts fit into
  // what the first week left.
  const struct {
    // The first week offered two days, Friday and Saturday, and both were rest days. With 4 or 5
    // workouts they count again, so day 2 is a third rest day and becomes missed. With 6 or 12 the
    // new week has its own two rest days and day 2 is the first of them.
    int needed;
    char day2;
    int missed;
  } cases[] = {{5, 'M', 1}, {6, 'R', 0}, {4, 'M', 1}, {12, 'R', 0}};
  for (const auto& c : cases) {
    // The uid is made from the number of workouts, which differs in each case, so the four
    // programmes do not collide in the fixture.
    zExerciseProgram* p = Make(c.needed, 5, kProgram + static_cast<u64>(c.needed));
    StartedAgo(p, 3, 5, {kRest, kRest, Scheduled(0)});
    p->BuildRecords(false);
    EXPECT_EQ(Calendar(p, 3), std::string("RR") + c.day2) << c.needed;
    EXPECT_EQ(p->daysMissed, c.missed) << c.needed;
    // A past day that was not done gives up its workout. Day 2 held workout 0, and today takes
    // that same workout below, so nothing is skipped when a day is lost.
    EXPECT_EQ(p->dailyRecords[2].sessionIdx, -1) << c.needed;
    EXPECT_EQ(p->dailyRecords[3].result, zExerciseProgram::eDay_Scheduled) << c.needed;
    EXPECT_EQ(p->dailyRecords[3].sessionIdx, 0) << c.needed;
  }
  // Started on a Sunday, nothing carries: the first week is a whole week.
  zExerciseProgram* p = Make(5, 5, kProgram + 0x100);
  // Here all three past days lie in one week that began on day 0: the first two use up the week's
  // rest days and the third is missed, though the programme has just 5 workouts as in the first
  // case above.
  StartedAgo(p, 3, 0, {Scheduled(0), Scheduled(1), Scheduled(2)});
  p->BuildRecords(false);
  EXPECT_EQ(Calendar(p, 4), "RRMS");
}

// Whether a past day was scheduled or a rest day before makes no difference to the outcome: what
// counts is that it was not completed, and how many such days its week has had already.
TEST_F(CalendarTest, PastDaysNotDoneAreRestDaysUpToTwoAWeekThenMissed) {
  const struct {
    const char* name;
    std::vector<Day> past;  // days 0 to 5; today is day 6
    const char* calendar;
    int missed;
  } cases[] = {
      {"scheduled, not done", {Scheduled(0), Scheduled(1), Scheduled(2), Scheduled(3), Scheduled(4), kRest},
       "RRMMMMS", 4},
      {"plain rest days", {kRest, kRest, kRest, Completed(0), kRest, kRest}, "RRMCMMS", 3},
      {"a completed day between", {Scheduled(0), Completed(0), Scheduled(1), Scheduled(2), Completed(1), kRest},
       "RCRMCMS", 2},
  };
  for (const auto& c : cases) {
    // Being static, the uid is set once and then grows from case to case: 0x7001, 0x7002, 0x7003.
    // Without static each case would start over and ask for the same programme again.
    static u64 uid = kProgram;
    zExerciseProgram* p = Make(25, 5, ++uid);
    StartedAgo(p, 6, 0, c.past);
    p->BuildRecords(false);
    EXPECT_EQ(Calendar(p, 7), c.calendar) << c.name;
    EXPECT_EQ(p->daysMissed, c.missed) << c.name;
    // This is no length of an unbroken run: the third case has a completed day between its two
    // missed ones, and still both are counted.
    EXPECT_EQ(p->recentMissed, static_cast<u32>(c.missed)) << c.name << ": the last past day was missed";
    for (int i = 0; i < 6; ++i)
      if (p->dailyRecords[i].result != zExerciseProgram::eDay_Completed) {
        // Completed days are left out because they keep the index of the workout that was done;
        // the others have none, whatever index they came in with.
        EXPECT_EQ(p->dailyRecords[i].sessionIdx, -1) << c.name << " day " << i;
      }
    const int done = p->daysCompleted;
    // The workouts already done decide today's, not the day number. In the third case two are
    // completed, so day 6 gets workout 2. The remainder keeps the index within the 25 workouts.
    EXPECT_EQ(p->GetCurrProgramDayIndex(), done % 25) << c.name << ": today takes the next workout";
    EXPECT_EQ(std::string(p->GetTipString(0)).rfind("MNU_PROGRAM_MISSED_DAY_", 0), 0u) << c.name;
    EXPECT_TRUE(p->HasMissedProgramInLastWeek()) << c.name;
  }
}

// The rule is five workouts a week, counted by completed days. Once they are reached the week
// takes no more, even if days are left in it.
TEST_F(CalendarTest, FiveWorkoutsInAWeekMakeTheRestOfItRestDays) {
  zExerciseProgram* p = Make(25);
  // Days 0 to 4 are done and today is day 5, a Friday, so the Friday and the Saturday become rest
  // days and workout 5 waits for day 7, the next Sunday.
  StartedAgo(p, 5, 0, {Completed(0), Completed(1), Completed(2), Completed(3), Completed(4)});
  p->BuildRecords(false);
  EXPECT_EQ(Calendar(p, 14), "CCCCCRRSSSSSRR");
  EXPECT_EQ(p->GetCurrProgramDayIndex(), -1) << "today is a rest day";
  EXPECT_EQ(p->dailyRecords[7].sessionIdx, 5);
  EXPECT_EQ(p->daysCompleted, 5);
  EXPECT_EQ(p->recentMissed, 0u);
  EXPECT_EQ(std::string(p->GetTipString(0)).rfind("MNU_PROGRAM_REST_DAY_", 0), 0u) << p->GetTipString(0);
  // The number is one more than the workouts completed earlier in this week, so 5 + 1 gives 6,
  // though the week has only five workouts.
  EXPECT_EQ(p->GetProgramDayNumberInWeek(), 6) << "five done before today this week";
  EXPECT_FALSE(p->IsOnFirstDay());

  // Completed days later in the week (the clock was set back) leave room
  // for fewer workouts, unless future days are overwritten.
  zExerciseProgram* q = Make(25, 5, kProgram + 1);
  // Today is day 1, and days 3 to 5 are already completed. With day 0 that makes four workouts in
  // this week, which leaves room for one.
  StartedAgo(q, 1, 0, {Completed(0), kRest, kRest, Completed(1), Completed(2), Completed(3)});
  EXPECT_TRUE(q->CheckWorkoutsCompleteInFuture());
  q->BuildRecords(false);
  EXPECT_EQ(Calendar(q, 7), "CSRCCCR") << "today is the second workout; day 2 would make a sixth";
  // Although four workouts are completed in all, today takes workout 1: the one completed before
  // today counts, the three after it do not.
  EXPECT_EQ(q->dailyRecords[1].sessionIdx, 1);
  q->BuildRecords(true);
  // With true the completed days after today are given up. Day 0 stays, four workouts are
  // scheduled from today on, and the two rest days move to the end of the week.
  EXPECT_EQ(Calendar(q, 7), "CSSSSRR") << "future days laid out afresh, five a week";
}

TEST_F(CalendarTest, TodaysWorkoutOnceCompletedLeavesNoDayIndex) {
  zExerciseProgram* p = Make(3);
  p->Start();
  p->BuildRecords(false);
  ASSERT_EQ(p->GetCurrProgramDayIndex(), 0);
  EXPECT_TRUE(p->IsOnLastDay() == false);
  // SessionFinish takes the results from the manager's custom session and the time from the
  // manager itself, so both are filled in by hand in place of a played session.
  ExerciseProgramManager& m = epm();
  m.customSession.totalExerciseIDs = 3;
  // The third exercise is there for its values outside the tables: medal 7 does not fit the three
  // medal counts, and grade -1 lies below the six grade counts. The grades 0 and 5 are the two
  // ends of that table.
  const int medal[] = {2, 1, 7}, grade[] = {0, 5, -1};
  // These values and their sum, 1.5 + 2.0 + 0.25 = 3.75, are exact in binary. The third exercise's
  // calories count in the total even though its medal does not.
  const float kcal[] = {1.5f, 2.0f, 0.25f};
  for (int i = 0; i < 3; ++i) {
    m.customSession.medalResults[i] = medal[i];
    m.customSession.gradeResults[i] = grade[i];
    m.customSession.caloriesResults[i] = kcal[i];
  }
  m.timeInSession = 90.0f;
  p->SessionFinish(&m);
  // Day 0 is now completed, so there is nothing left to do today. This holds straight after
  // SessionFinish, before the calendar is built again.
  EXPECT_EQ(p->GetCurrProgramDayIndex(), -1);
  EXPECT_EQ(p->daysCompleted, 1);
  EXPECT_EQ(p->medals[1], 1);
  EXPECT_EQ(p->medals[2], 1);
  EXPECT_EQ(p->medals[0], 0) << "a medal value outside 0 to 2 counts nowhere";
  EXPECT_EQ(p->gradeResults[0], 1);
  EXPECT_EQ(p->gradeResults[5], 1);
  EXPECT_FLOAT_EQ(p->totalCalories, 3.75f);
  EXPECT_FLOAT_EQ(p->timeInProgram, 90.0f);

  // A rebuild must not hand out today's workout a second time: the completed day stays, and
  // tomorrow gets workout 1.
  p->BuildRecords(false);
  EXPECT_EQ(Calendar(p, 3), "CSS");
  EXPECT_EQ(p->dailyRecords[1].sessionIdx, 1);
  EXPECT_EQ(p->GetCurrProgramDayIndex(), -1);
  // The whole text can be compared here, unlike the prefixes elsewhere, because this tip is the
  // same whenever today's workout is done.
  EXPECT_STREQ(p->GetTipString(0), "MNU_REC_WORKOUTCOMPLETE_1");

  NextDays(2);
  p->ProgramFinish();
  // The length is counted in seconds from the midnight of the first day. Two days later that is 2
  // * 86400, without the time of day.
  EXPECT_EQ(p->finishLength, 2u * 86400u);
}

TEST_F(CalendarTest, TipsComeFromTheirListsAndTheRandomOnesAreDistinct) {
  // Today's list gives tip 0 (any of its ids); the random list gives tip 1.
  zExerciseProgram* p = Make(25);
  p->Start();
  std::set<std::string> firstDay, pairs;
  // BuildRecords draws the tips anew at each call. A fixed run of seeds makes the draws
  // repeatable, and 300 of them are enough for each id to turn up.
  for (u32 seed = 1; seed <= 300; ++seed) {
    xrand_Seed(seed);
    p->BuildRecords(false);
    firstDay.insert(p->GetTipString(0));
    EXPECT_EQ(p->GetTipCategory(0), 3);
    EXPECT_EQ(p->GetTipCategory(1), 3);
    EXPECT_EQ(std::string(p->GetTipString(1)).rfind("MNU_REC_TIP_", 0), 0u);
  }
  // A draw that stopped one short of the list's end would give nine ids here, which a look at
  // single tips would hardly show.
  EXPECT_EQ(firstDay.size(), 10u) << "every id of the first-day list, the last one too";
  EXPECT_TRUE(firstDay.count("MNU_PROGRAM_FIRST_DAY_10"));
  // A programme has tips 0 and 1. An index past them gives category 0, and one below them gives an
  // empty text and not null.
  EXPECT_EQ(p->GetTipCategory(2), 0);
  EXPECT_STREQ(p->GetTipString(-1), "");

  // A calendar run out: no tip from a day's list, two distinct random ones.
  zExerciseProgram* q = Make(25, 5, kProgram + 1);
  // 25 workouts make a calendar of 35 days, so day 40 lies past its end and there is no day whose
  // list could give a tip.
  StartedAgo(q, 40, 0);
  for (u32 seed = 1; seed <= 300; ++seed) {
    xrand_Seed(seed);
    q->BuildRecords(false);
    // Both are copied into strings so that the comparisons below look at the characters; on plain
    // pointers they would compare addresses.
    const std::string a = q->GetTipString(0), b = q->GetTipString(1);
    EXPECT_EQ(a.rfind("MNU_REC_TIP_", 0), 0u) << a;
    EXPECT_EQ(b.rfind("MNU_REC_TIP_", 0), 0u) << b;
    EXPECT_NE(a, b) << seed;
    pairs.insert(a + "+" + b);
  }
  // Three ids give 3 * 2 = 6 ordered pairs. Fewer would mean that one tip never comes first or
  // never comes second.
  EXPECT_EQ(pairs.size(), 6u) << "every ordered pair of the three";
}

TEST_F(CalendarTest, TheResetListsFollowTheMissedDaysAndTheProgrammesLength) {
  const struct {
    int needed, missedDays;
    const char* list;
    bool warning;
  } cases[] = {{25, 5, "MNU_PROGRAM_30_DAY_RESET_", true},
               {25, 4, "MNU_PROGRAM_MISSED_DAY_", false},
               {50, 5, "MNU_PROGRAM_MISSED_DAY_", true},
               {50, 10, "MNU_PROGRAM_60_DAY_RESET_", true}};
  u64 uid = kProgram;
  for (const auto& c : cases) {
    // 50 workouts at five a week need ten weeks, and the shorter programmes keep five. The limit
    // of missed days checked below grows with the length, from 5 to 10.
    zExerciseProgram* p = Make(c.needed, c.needed > 30 ? 10 : 5, ++uid);
    // Days that are already marked as missed stay so: the first two of a week are not turned back
    // into rest days, which is why daysMissed can be compared with the number given.
    std::vector<Day> past(static_cast<std::size_t>(c.missedDays), Day{-1, zExerciseProgram::eDay_Missed, {}});
    StartedAgo(p, c.missedDays, 0, past);
    p->BuildRecords(false);
    EXPECT_EQ(p->daysMissed, c.missedDays);
    EXPECT_EQ(std::string(p->GetTipString(0)).rfind(c.list, 0), 0u) << c.needed << "/" << c.missedDays;
    // The warning and the failure part ways in the long programme: 5 missed days of 50 workouts
    // give the warning, but it takes 10 to fail and to bring the reset tips.
    EXPECT_EQ(p->ShouldShowWarning(), c.warning) << c.needed << "/" << c.missedDays;
    EXPECT_EQ(p->IsProgramFailed(), c.missedDays >= (c.needed > 30 ? 10 : 5));
  }
}

TEST_F(CalendarTest, TheCalendarBoundsAndTheDayQueries) {
  zExerciseProgram* p = Make(25);
  StartedAgo(p, 0, 0);
  p->BuildRecords(false);
  const struct {
    // The calendar has days 0 to 34. Day 35, the day right after it, still counts as inside; day
    // 36 and a start in the future do not.
    int today;
    bool outside;
  } cases[] = {{0, false}, {34, false}, {35, false}, {36, true}, {-1, true}};
  for (const auto& c : cases) {
    StartedAgo(p, c.today, 0);
    EXPECT_EQ(p->CheckCurrentDateOutOfBounds(), c.outside) << c.today;
    // StartedAgo does not touch currDay, so this value shows that the bounds check works out the
    // day from the clock and stores it.
    EXPECT_EQ(p->currDay, c.today);
  }

  // The n-th day that is not a rest day; its sessions up to the buffer's room.
  ProgramRecipe r{.uid = kProgram + 1, .days = {{0x51, 0x52, 0x53}, {0x61}}};
  auto* q = Activate<zExerciseProgram>(Insert(r.uid, ProgramHash(), ProgramBlob(r)));
  // The order of the workouts is turned round on purpose: day 0 holds workout 1 and day 2 holds
  // workout 0, so a mix-up of day and workout index would give the wrong sessions.
  StartedAgo(q, 1, 0, {Completed(1), kRest, Scheduled(0)});
  int day = -9;
  bool completed = false;
  u32 count = 0;
  // The nines are marks that no session of this programme has; one that is still there after a
  // call shows an element that was not written.
  u64 ids[3] = {9, 9, 9};
  ASSERT_TRUE(q->GetSessionList(0, day, completed, count, ids, 3));
  EXPECT_EQ(day, 0);
  EXPECT_TRUE(completed);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 0x61u);
  // The buffer is given as two elements although the array has three. The count still tells the
  // full 3, so a caller must not take it for the number of uids written.
  ASSERT_TRUE(q->GetSessionList(1, day, completed, count, ids, 2));
  EXPECT_EQ(day, 2);
  EXPECT_FALSE(completed);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ids[1], 0x52u);
  EXPECT_EQ(ids[2], 9u) << "no more than the buffer holds";
  // Two days are not rest days, with numbers 0 and 1, so 2 finds nothing. With a size of 0 there
  // is no buffer to pass.
  EXPECT_FALSE(q->GetSessionList(2, day, completed, count, nullptr, 0));
  zExerciseProgram::DailyWorkoutSummary s;
  // The total is put into calendar day 2 and asked for under number 1: the day results skip rest
  // days in the same way as the session lists.
  q->dailyRecords[2].Summary.TotalPoint = 44;
  EXPECT_TRUE(q->GetDayResult(1, s));
  EXPECT_EQ(s.TotalPoint, 44);
  EXPECT_FALSE(q->GetDayResult(2, s));
  EXPECT_STREQ(q->GetDisplayName(), "Programme");
}

TEST_F(CalendarTest, TheWeekCountsFromItsSundayAndTheLastWeekFromTheSevenDaysBefore) {
  // Started on a Wednesday: days 4 and 11 begin weeks.
  const struct {
    // Five completed days among the seven before today are enough not to have missed any: with
    // today on day 7 that is 0, 1, 3, 5 and 6. On day 4 there are only four, so it counts as
    // missed.
    int today;
    std::vector<int> completed;
    int numberInWeek;
    bool missedLastWeek;
  } cases[] = {
      {6, {3, 4, 5}, 3, true},             // day 3 belongs to the week before
      {4, {0, 1, 2, 3}, 1, true},          // a week's first day
      {7, {0, 1, 3, 5, 6}, 3, false},      // five of the seven days before
      {11, {4, 5, 6, 7, 8, 10}, 1, false},
      {70, {}, -1, true},                  // past the calendar
  };
  zExerciseProgram* p = Make(25);
  for (const auto& c : cases) {
    // One programme serves all the cases, so its records are cleared first; completed days of the
    // case before would otherwise count again.
    for (Day& d : p->dailyRecords) d = kRest;
    for (int i : c.completed) p->dailyRecords[i] = Completed(0);
    p->startWDay = 3;
    // The day is set directly and the calendar is not built, because BuildRecords would turn the
    // rest days in the past into missed ones and change what is being counted.
    p->currDay = c.today;
    EXPECT_EQ(p->GetProgramDayNumberInWeek(), c.numberInWeek) << c.today;
    EXPECT_EQ(p->HasMissedProgramInLastWeek(), c.missedLastWeek) << c.today;
  }
}

TEST_F(CalendarTest, ADaysResultFeedsTheTargetAccomplishments) {
  // Days are on target when the total reaches the target, so 50 of 50 counts; the cases below vary
  // the total of today alone.
  auto summary = [](int total, int target) {
    zExerciseProgram::DailyWorkoutSummary s;
    s.TotalPoint = total;
    s.TargetPoint = target;
    return s;
  };
  const struct {
    const char* name;
    int needed;
    // The walk goes back from today over the completed days and passes over rest days. In the
    // first case it counts today and day 2, then ends at the missed day 1, so day 0 is not counted
    // and the progress is 2.
    std::vector<Day> days;  // up to today (the last)
    int todayTotal;
    Strings log;
  } cases[] = {
      {"the walk stops at a missed day",
       2,
       {Completed(0), Day{-1, zExerciseProgram::eDay_Missed, {}}, Completed(1), kRest, Scheduled(0)},
       60,
       {"progress 8 = 2", "award 9", "award 11"}},
      {"today below its target",
       2,
       {Completed(0), Scheduled(1)},
       10,
       {"progress 8 = 1", "award 11"}},
      {"five days on target",
       25,
       {Completed(0), Completed(1), Completed(2), Completed(3), kRest, Scheduled(4)},
       50,
       {"progress 8 = 5", "award 10"}},
      {"four days on target are not yet more than four",
       25,
       {Completed(0), Completed(1), Completed(2), kRest, Scheduled(3)},
       50,
       {"progress 8 = 4"}},
  };
  u64 uid = kProgram;
  for (const auto& c : cases) {
    zExerciseProgram* p = Make(c.needed, 5, ++uid);
    StartedAgo(p, static_cast<int>(c.days.size()) - 1, 0, c.days);
    // This comes after StartedAgo, which copies the summaries of the listed days as well. Each
    // past day is now on target, so the kind of the days decides how far the walk gets.
    for (Day& d : p->dailyRecords) d.Summary = summary(50, 50);
    // BuildRecords would set these two fields but is not run, as it would lay out the days of the
    // case anew.
    p->daysNeeded = c.needed;
    p->currDay = static_cast<int>(c.days.size()) - 1;
    // The log is emptied so that it holds what StoreDayResult causes and nothing from the set-up
    // of the programme.
    workout.log.clear();
    p->StoreDayResult(summary(c.todayTotal, 50));
    EXPECT_EQ(workout.log, c.log) << c.name;
    EXPECT_EQ(p->dailyRecords[p->currDay].Summary.TotalPoint, c.todayTotal) << c.name;
  }
}

// Seven weeks would fit into 70 days, yet they are refused like 0 and 11: the length has to be one
// of the two the game knows.
TEST_F(CalendarTest, ALengthOtherThanFiveOrTenWeeksIsRefused) {
  for (u32 weeks : {0u, 7u, 11u}) {
    ProgramRecipe r{.uid = kProgram + weeks, .weeks = weeks, .days = {{0x5000}}};
    std::vector<u8> blob = ProgramBlob(r);
    // FixBlob works on the bytes in place. The copy shows that it decides on the length before it
    // changes anything.
    const std::vector<u8> before = blob;
    EXPECT_EQ(Schema::FixBlob(zExerciseProgram::kRTTID, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Refused)
        << weeks;
    EXPECT_EQ(blob, before) << weeks << ": left as it was";
    // The same record is sent through activation too, which has to end in null and not in a
    // half-built programme.
    EXPECT_EQ(ActivateHandle(Insert(r.uid, ProgramHash(), ProgramBlob(r))), nullptr) << weeks;
  }
  EXPECT_TRUE(reports.Has("does not fit the 70-day calendar")) << reports.text();
  EXPECT_NE(Make(1, 10, kProgram + 10), nullptr);
}

// --- The save record -------------------------------------------------------------------------------------

class ProgramRecordTest : public CalendarTest {
 protected:
  SerialClient serial;
  // Each of the 70 days has 15 words (index, result, two points, calories, five reps, five target
  // reps), 3 uids and 5 grade bytes. With 14 words for the rest that is 70 * 15 + 14 = 1064 words,
  // 210 uids, 350 bytes and one leading bit: 50289 bits.
  static constexpr int kBits = 1 + 1064 * 32 + 210 * 64 + 350 * 8;
};

TEST_F(ProgramRecordTest, TheRecordRoundTripsWithTheStartTimesHighBitsZero) {
  zExerciseProgram* p = Make(4);
  p->startTime = 0x190000000ull;  // a day of 2046 in the low 32 bits, high bits set
  p->startWDay = 3;
  p->finishLength = 777;
  for (int i = 0; i < zExerciseProgram::kMaxDays; ++i) {
    Day& d = p->dailyRecords[i];
    // This gives -1 to 3, the values a programme of four workouts allows. Anything else would make
    // the load reset the programme, and nothing could be compared.
    d.sessionIdx = i % 5 - 1;
    d.result = static_cast<u32>(i % 4);
    d.Summary.TargetPoint = i;
    d.Summary.TotalPoint = 2 * i;
    d.Summary.TotalCalories = 0.5f * static_cast<float>(i);
    // The parts of the uid differ from byte to byte, so halves that were swapped or cut to 32 bits
    // would show.
    for (int k = 0; k < 3; ++k) d.Summary.ExerciseUID[k] = 0x0102030405060708ull * static_cast<u64>(k + 1) + static_cast<u64>(i);
    for (int k = 0; k < 5; ++k) {
      d.Summary.Reps[k] = i + k;
      d.Summary.TargetReps[k] = -i - k;
      d.Summary.Grade[k] = static_cast<char>('A' + k);
    }
  }
  for (int k = 0; k < 3; ++k) p->medals[k] = 10 + k;
  for (int k = 0; k < 6; ++k) p->gradeResults[k] = 20 + k;
  p->timeInProgram = 3600.25f;
  p->totalCalories = 123.5f;
  p->Save(&serial.Rewind());
  EXPECT_EQ(serial.s.bittally, kBits);

  // The second programme has as many workouts as the first, because the load checks the session
  // indexes against the programme it loads into.
  zExerciseProgram* back = Make(4, 5, kProgram + 1);
  back->Load(&serial.Rewind());
  EXPECT_EQ(serial.s.bittally, kBits);
  // The stored word has its top bit set. Taken as a signed number it would fill the upper half
  // with ones, and the start would lie far outside the calendar.
  EXPECT_EQ(back->startTime, 0x90000000ull) << "the low 32 bits, unsigned";
  EXPECT_EQ(back->startWDay, 3);
  EXPECT_EQ(back->finishLength, 777u);
  for (int i = 0; i < zExerciseProgram::kMaxDays; ++i) {
    const Day &a = p->dailyRecords[i], &b = back->dailyRecords[i];
    EXPECT_EQ(b.sessionIdx, a.sessionIdx) << i;
    EXPECT_EQ(b.result, a.result) << i;
    EXPECT_EQ(b.Summary.TargetPoint, a.Summary.TargetPoint) << i;
    EXPECT_EQ(b.Summary.TotalPoint, a.Summary.TotalPoint) << i;
    // Exact comparison is right for the floats here: they are stored as their bits, with no
    // rounding on the way.
    EXPECT_EQ(b.Summary.TotalCalories, a.Summary.TotalCalories) << i;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.Summary.ExerciseUID[k], a.Summary.ExerciseUID[k]) << i;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(b.Summary.Reps[k], a.Summary.Reps[k]) << i;
      EXPECT_EQ(b.Summary.TargetReps[k], a.Summary.TargetReps[k]) << i;
      EXPECT_EQ(b.Summary.Grade[k], a.Summary.Grade[k]) << i;
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(back->medals[k], 10 + k);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(back->gradeResults[k], 20 + k);
  EXPECT_EQ(back->timeInProgram, 3600.25f);
  EXPECT_EQ(back->totalCalories, 123.5f);
  EXPECT_TRUE(reports.text().empty()) << reports.text();
}

TEST_F(ProgramRecordTest, TheRecordsFieldsLieInTheirStoredOrderAndWidths) {
  // Every field a different value, read back field by field in the stored
  // order, not through the writer's own field list.
  zExerciseProgram* p = Make(4);
  p->startTime = 0x12345678ull;
  p->startWDay = 5;
  p->finishLength = 99;
  // The counter gives each field its own value, so two fields that changed places cannot match by
  // chance. The session indexes are far beyond the four workouts, which does no harm as this
  // record is never loaded into a programme.
  int v = 1000;
  for (Day& d : p->dailyRecords) {
    d.sessionIdx = v++;
    d.result = static_cast<u32>(v++);
    d.Summary.TargetPoint = v++;
    d.Summary.TotalPoint = v++;
    d.Summary.TotalCalories = static_cast<float>(v++) + 0.5f;
    for (u64& id : d.Summary.ExerciseUID) id = 0x1000000000ull + static_cast<u64>(v++);
    for (int k = 0; k < 5; ++k) {
      d.Summary.Reps[k] = v++;
      d.Summary.TargetReps[k] = v++;
      // The mask keeps the value within 0 to 127, where a char is the same number whether it is
      // signed or not.
      d.Summary.Grade[k] = static_cast<char>(v++ & 0x7F);
    }
  }
  for (int& m : p->medals) m = v++;
  p->timeInProgram = static_cast<float>(v++) + 0.25f;
  p->totalCalories = static_cast<float>(v++) + 0.75f;
  for (int& g : p->gradeResults) g = v++;
  p->Save(&serial.Rewind());

  xSerial& s = serial.Rewind();
  // The readers share the one stream by reference, so each call moves it on. They have to be
  // called in the stored order, and an extra call would shift all that follows.
  auto word = [&s] {
    int w = 0;
    s.Read(&w);
    return w;
  };
  auto real = [&s] {
    float f = 0;
    s.Read(&f);
    return f;
  };
  auto uid = [&s] {
    unsigned long long u = 0;
    s.Read(&u);
    return static_cast<u64>(u);
  };
  auto byte = [&s] {
    char c = 0;
    s.Read(&c);
    return c;
  };
  int enabled = 0;
  // The record opens with a single bit, so the words after it do not lie on byte borders. It has
  // to be read before the first word.
  s.Read_b1(&enabled);
  EXPECT_EQ(word(), 0x12345678) << "the start time";
  EXPECT_EQ(word(), 5) << "the start weekday";
  EXPECT_EQ(word(), 99) << "the finish length";
  for (int i = 0; i < zExerciseProgram::kMaxDays; ++i) {
    const Day& d = p->dailyRecords[i];
    EXPECT_EQ(word(), d.sessionIdx) << i;
    EXPECT_EQ(static_cast<u32>(word()), d.result) << i;
    EXPECT_EQ(word(), d.Summary.TargetPoint) << i << ": the target before the total";
    EXPECT_EQ(word(), d.Summary.TotalPoint) << i;
    EXPECT_EQ(real(), d.Summary.TotalCalories) << i;
    for (u64 id : d.Summary.ExerciseUID) EXPECT_EQ(uid(), id) << i;
    // The three arrays are stored interleaved, one entry of each at a time, and not one array
    // after another.
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(word(), d.Summary.Reps[k]) << i << " " << k;
      EXPECT_EQ(word(), d.Summary.TargetReps[k]) << i << " " << k;
      EXPECT_EQ(byte(), d.Summary.Grade[k]) << i << " " << k;
    }
    // A field of the wrong width shifts the rest of the stream, so after one bad day the others
    // would add hundreds of failures that say nothing new.
    if (HasFailure()) break;
  }
  for (int m : p->medals) EXPECT_EQ(word(), m);
  EXPECT_EQ(real(), p->timeInProgram);
  EXPECT_EQ(real(), p->totalCalories);
  for (int g : p->gradeResults) EXPECT_EQ(word(), g);
  // The position after the last field proves that the record has no further fields behind the ones
  // read here.
  EXPECT_EQ(serial.s.bittally, kBits);
}

TEST_F(ProgramRecordTest, TheScenesSaveDataCarriesTheRecordsOfProgrammesAndAccomplishments) {
  zExerciseProgram* p = Make(2);
  p->startTime = 1299369600ull;
  p->dailyRecords[3] = Completed(1);
  // The scene finds these functions by the type's id and not through the class, so a type that was
  // not registered would be left out of the save without any error from the compiler.
  const zSceneObjectSaveFn save = zSceneGetSaveHook(zExerciseProgram::kRTTID);
  const zSceneObjectSaveFn load = zSceneGetLoadHook(zExerciseProgram::kRTTID);
  ASSERT_TRUE(save && load);
  ASSERT_TRUE(zSceneGetSaveHook(zAccomplishment::kRTTID) && zSceneGetLoadHook(zAccomplishment::kRTTID));
  save(p, &serial.Rewind(), 0);
  EXPECT_EQ(serial.s.bittally, kBits);
  zExerciseProgram* back = Make(2, 5, kProgram + 1);
  load(back, &serial.Rewind(), 0);
  EXPECT_EQ(back->startTime, 1299369600ull);
  EXPECT_EQ(back->dailyRecords[3].result, zExerciseProgram::eDay_Completed);
  EXPECT_EQ(back->dailyRecords[3].sessionIdx, 1);
}

TEST_F(ProgramRecordTest, ADayNamingNoWorkoutOrAStartWeekdayOutsideTheWeekResetsTheProgramme) {
  const struct {
    // The programme has four workouts, so -1 (none) and 0 to 3 can be taken and 4 cannot. Weekdays
    // go from 0 to 6.
    int sessionIdx;
    int weekday;
    bool reset;
  } cases[] = {{-1, 2, false}, {0, 2, false},  {3, 2, false},  {4, 2, true},          {-2, 2, true}, {1000, 2, true},
               {0, 0, false},  {0, 6, false},  {0, 7, true},   {0, 0x7FFFFFFF, true}, {0, -1, true}};
  u64 uid = kProgram;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sessionIdx) + " on weekday " + std::to_string(c.weekday));
    zExerciseProgram* p = Make(4, 5, ++uid);
    p->startTime = 1299369600ull;
    p->startWDay = c.weekday;
    p->dailyRecords[0] = Completed(0);
    // The bad index sits on day 9, behind good days, so the load has to look through the days and
    // not just at the first.
    p->dailyRecords[9] = Day{c.sessionIdx, zExerciseProgram::eDay_Scheduled, {}};
    p->medals[0] = 5;
    // Save writes the values as they stand, even those out of range; it is the load that judges
    // them.
    p->Save(&serial.Rewind());
    zExerciseProgram* back = Make(4, 5, uid + 0x100);
    reports.text().clear();
    back->Load(&serial.Rewind());
    // A refused record is still read to its end, because whatever follows it in the save would
    // otherwise be read from the wrong place.
    EXPECT_EQ(serial.s.bittally, kBits) << "the whole record is read";
    EXPECT_EQ(reports.Has("starts afresh"), c.reset);
    EXPECT_EQ(reports.Has("day of the week"), c.weekday < 0 || c.weekday > 6);
    // A reset is complete: the start, the weekday, the days and the medals all go back to their
    // empty values, including day 0, which was valid in itself.
    EXPECT_EQ(back->startTime, c.reset ? 0u : 1299369600ull);
    EXPECT_EQ(back->startWDay, c.reset ? 0 : c.weekday);
    EXPECT_EQ(back->dailyRecords[0].result, c.reset ? zExerciseProgram::eDay_Rest : zExerciseProgram::eDay_Completed);
    EXPECT_EQ(back->dailyRecords[9].sessionIdx, c.reset ? -1 : c.sessionIdx);
    EXPECT_EQ(back->medals[0], c.reset ? 0 : 5);
    back->BuildRecords(false);  // the calendar from the weekday, defined for every record taken
  }
}

}  // namespace CalendarTests
