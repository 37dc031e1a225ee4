/*
 * Checks two date forms against each other: xDate's day, month and year, and xDateCompact's single
 * day number ldn, which counts from 15 October 1582. Ldn() supplies day numbers through Set and
 * GetCompactDate, and the tests compare them with calendar steps, weekdays and text in both
 * directions. The last test puts a fixed clock under GetToday, and its fixture brings the real
 * clock back.
 */
#include "Core/x/xDate.h"

#include "Platform/OS/OSCalendar.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

// The checks are EXPECT because gtest's ASSERT macros return without a value and so cannot stand
// in a function returning int.
int Ldn(u32 day, u32 month, int year) {
  xDate d;
  EXPECT_EQ(d.Set(day, month, year), 1);
  xDateCompact c;
  EXPECT_EQ(d.GetCompactDate(&c), 1);
  return c.ldn;
}

TEST(xDate, WorkedDayNumbers) {
  EXPECT_EQ(Ldn(15, 10, 1582), 0);
  EXPECT_EQ(Ldn(1, 1, 2000), 152384);
  // Day -1 is 14 October 1582: the Gregorian rules run on backwards, without the ten days dropped
  // in history.
  EXPECT_EQ(Ldn(14, 10, 1582), -1);
  EXPECT_EQ(Ldn(1, 1, 1), -577735);
  xDateCompact c;
  EXPECT_EQ(c.GetDayOfTheWeek(), 5);  // a Friday
  // The expected weekdays agree with (ldn + 5) mod 7, counted from Sunday as 0: 152389 leaves 6.
  c.ldn = 152384;
  EXPECT_EQ(c.GetDayOfTheWeek(), 6);  // a Saturday
  c.ldn = -1;
  EXPECT_EQ(c.GetDayOfTheWeek(), 4);
}

TEST(xDate, DayNumberAndCalendarAreInverse) {
  // Every day from 1 January 1 BC (year 0) to 31 December 2400.
  xDate first;
  ASSERT_EQ(first.Set(1, 1, 0), 1);
  xDateCompact c;
  ASSERT_EQ(first.GetCompactDate(&c), 1);
  int expectedYear = 0;
  u32 expectedMonth = 1, expectedDay = 1;
  for (int ldn = c.ldn; ldn <= Ldn(31, 12, 2400); ++ldn) {
    xDateCompact day;
    day.ldn = ldn;
    xDate d;
    ASSERT_EQ(day.GetDate(&d), 1) << ldn;
    ASSERT_EQ(d.year, expectedYear) << ldn;
    ASSERT_EQ(d.month, expectedMonth) << ldn;
    ASSERT_EQ(d.day, expectedDay) << ldn;
    xDateCompact back;
    ASSERT_EQ(d.GetCompactDate(&back), 1);
    ASSERT_EQ(back.ldn, ldn);
    // Step the expected calendar by one day.
    if (++expectedDay > 31 || !CheckDateValidity(expectedDay, expectedMonth, expectedYear)) {
      // CheckDateValidity refuses 29 February 1900, so the 28th is followed by 1 March; the
      // expected date never comes from the conversion under test.
      expectedDay = 1;
      if (++expectedMonth > 12) {
        expectedMonth = 1;
        ++expectedYear;
      }
    }
  }
}

TEST(xDate, Validity) {
  EXPECT_TRUE(CheckDateValidity(29, 2, 2000));
  EXPECT_FALSE(CheckDateValidity(29, 2, 1900));
  EXPECT_TRUE(CheckDateValidity(29, 2, 2004));
  EXPECT_FALSE(CheckDateValidity(1, 13, 2010));
  EXPECT_FALSE(CheckDateValidity(0, 1, 2010));
  EXPECT_FALSE(CheckDateValidity(1, 0, 2010));
  EXPECT_FALSE(CheckDateValidity(31, 4, 2010));
  xDate d;
  EXPECT_EQ(d.Set(31, 4, 2010), 0);
  EXPECT_EQ(d.day, 1u);
  EXPECT_EQ(d.month, 1u);
  EXPECT_EQ(d.year, 2000);
}

TEST(xDate, TextForms) {
  struct Case {
    const char* text;
    bool ok;
    int ldn;
  };
  const Case cases[] = {
      {"2000-1-1", true, 152384},
      {"2000-2-29", true, 152384 + 59},
      {"1900-2-29", false, 0},
      {"2010-13-1", false, 0},
      {" 2000-01-001", true, 152384},
      {"2000-1-1 trailing", true, 152384},
      {"2000-1", false, 0},
      {"", false, 0},
      {"1582-10-15", true, 0},
  };
  for (const Case& c : cases) {
    xDateCompact d;
    // A refused text must leave the day number alone, which 777 makes visible. In the accepted
    // cases, 29 February 2000 is 31 + 28 = 59 days after 1 January.
    d.ldn = 777;
    EXPECT_EQ(d.FromString(c.text), c.ok) << c.text;
    EXPECT_EQ(d.ldn, c.ok ? c.ldn : 777) << c.text;
  }
  xDateCompact d;
  ASSERT_TRUE(d.FromString("2010-3-5"));
  char buf[32];
  d.ToString(buf, sizeof(buf));
  EXPECT_STREQ(buf, "2010-3-5");
  d.ldn = 152384;
  d.ToString(buf, sizeof(buf));
  EXPECT_STREQ(buf, "2000-1-1");
  // Five bytes hold four characters and the terminator, so only the year remains.
  d.ToString(buf, 5);
  EXPECT_STREQ(buf, "2000");
}

TEST(xDate, TextWrittenForAnyDayNumberReadsBackToIt) {
  // Years before 1 are written with a minus sign ("-1-12-31"), which the
  // reader must take as the year's sign, not as a separator.
  std::vector<int> days = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, -1, 152384};
  const int yearOne = Ldn(1, 1, 1);
  for (int d = yearOne - 1200; d <= yearOne + 400; ++d) days.push_back(d);  // years -2 to 2
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 20000; ++i) days.push_back(any(rng));
  int wrong = 0;
  for (int ldn : days) {
    xDateCompact d;
    d.ldn = ldn;
    char text[32];
    d.ToString(text, sizeof text);
    xDateCompact back;
    // Starts on a different day number, so a read that stores nothing cannot pass by chance.
    back.ldn = ldn == 0 ? 1 : 0;
    if (!back.FromString(text) || back.ldn != ldn) {
      if (++wrong <= 5) ADD_FAILURE() << ldn << " wrote \"" << text << "\" and read back " << back.ldn;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Ldn(31, 12, -1) + 1, Ldn(1, 1, 0));
  xDateCompact d;
  ASSERT_TRUE(d.FromString("-1-12-31"));
  EXPECT_EQ(d.ldn, Ldn(31, 12, -1));
  ASSERT_TRUE(d.FromString(" +2000-1-1"));
  EXPECT_EQ(d.ldn, 152384);
}

TEST(xDate, FarYearsBeyondTheDayNumberAreRefused) {
  xDateCompact d;
  d.ldn = 5;
  // The year itself fits an int, but its roughly 730 billion days do not, so the text must be
  // refused.
  EXPECT_FALSE(d.FromString("2000000000-1-1"));
  EXPECT_EQ(d.ldn, 5);
}

TEST(xDate, TextLongerThanTheWorkBufferIsRefused) {
  const std::string padded = std::string(23, ' ') + "2000-1-1";  // 31 characters
  xDate d;
  EXPECT_EQ(d.FromString(padded.c_str()), 1);
  // A date other than the one in the text shows that the refused read wrote nothing.
  d.Set(5, 5, 2005);
  EXPECT_EQ(d.FromString((" " + padded).c_str()), 0);  // 32
  EXPECT_EQ(d.year, 2005);
  xDateCompact c;
  c.ldn = 9;
  EXPECT_FALSE(c.FromString(("2000-1-1" + std::string(40, ' ')).c_str()));
  EXPECT_EQ(c.ldn, 9);
}

class TodayTest : public testing::Test {
 protected:
  // A fixed clock left in place would reach tests that run later.
  void TearDown() override { Platform::UseRealClock(); }
};

TEST_F(TodayTest, ComesFromTheConsoleCalendar) {
  OSTime start;
  ASSERT_TRUE(Platform::ParseCalendarText("2000-01-01 12:00:00", &start));
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
  xDateCompact c;
  GetToday(&c);
  EXPECT_EQ(c.ldn, 152384);
  EXPECT_EQ(c.GetDayOfTheWeek(), 6);
  // One second before midnight still belongs to the 7th.
  ASSERT_TRUE(Platform::ParseCalendarText("2011-03-07 23:59:59", &start));
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
  xDate d;
  GetToday(&d);
  EXPECT_EQ(d.day, 7u);
  EXPECT_EQ(d.month, 3u);
  EXPECT_EQ(d.year, 2011);
}

}  // namespace
