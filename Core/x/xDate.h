// Calendar dates of the game core.
//
// xDate is a day, month and year; xDateCompact is the same date as one day
// number counted in the proleptic Gregorian calendar from 15 October 1582
// (day 0), so 1 January 2000 is day 152384. The compact form is what game
// databases and challenge records store.
//
//   xDateCompact d;
//   if (d.FromString("2010-3-5")) d.ToString(buf, sizeof(buf));  // "2010-3-5"
#pragma once

#include "Platform/Types.h"

struct xDateCompact;

// Month 1 to 12 and day 1 to the month's length in that year.
bool CheckDateValidity(u32 day, u32 month, int year);
bool IsLeapYear(int year);

struct xDate {
  u32 day = 1;
  u32 month = 1;
  int year = 2000;

  // 1 and the date stored when valid; 0 and unchanged otherwise.
  int Set(u32 day, u32 month, int year);
  // 0 for an invalid date, else 1 with the day number stored.
  int GetCompactDate(xDateCompact* dateCompact) const;
  // "year-month-day" in decimal; 0 (and unchanged) when the date is invalid
  // or the text has 32 characters or more.
  int FromString(const char* text);
};

struct xDateCompact {
  int ldn = 0;

  // The calendar date of the day number, through xDate::Set.
  int GetDate(xDate* out) const;
  // "year-month-day", each field a decimal integer (the year may carry a
  // sign: "-1-12-31"); false (and the value unchanged) unless it names a
  // valid date in fewer than 32 characters. Reads back whatever ToString
  // writes.
  bool FromString(const char* text);
  // "%d-%u-%u", no zero padding: 5 March 2010 gives "2010-3-5".
  void ToString(char* buffer, unsigned int size) const;
  // 0 = Sunday ... 6 = Saturday.
  int GetDayOfTheWeek() const;
};

// Today's date from the console calendar (year, then month, then day read).
void GetToday(xDate* date);
void GetToday(xDateCompact* date);
