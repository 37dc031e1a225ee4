/*
 * Converts between time-base ticks and calendar fields by way of a day count from 1970, and parses
 * date text into ticks. Ticks are split into whole days and a remainder, and the day count goes
 * through the civil-date helpers; the reverse direction rebuilds the day count and adds the time
 * of day. The parser runs both directions, so that a date which does not survive the round trip is
 * rejected.
 */
#include "Platform/OS/OSCalendar.h"

#include "Platform/OS/OSHost.h"

#include <cstdio>

namespace {

constexpr s64 kTicksPerSecond = OS_TIMER_CLOCK;
constexpr s64 kSecondsPerDay = 86400;

// Days from 1 January 1970 for a proleptic Gregorian date (month 1..12).
s64 DaysFromCivil(s64 y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last: 1 January 2000 becomes day 306 (from 0) of
  // year 1999.
  y -= m <= 2;
  const s64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<s64>(doe) - 719468;
}

void CivilFromDays(s64 z, int* y, int* m, int* d) {
  z += 719468;
  const s64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days, so that the last day of an era stays in year 399: 146096 -
  // 100 + 4 - 1 = 145999, and 145999 / 365 gives 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const s64 yy = static_cast<s64>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yy + (*m <= 2));
}

const s64 kEpoch2000 = DaysFromCivil(2000, 1, 1);

// Rounds down, so times before 2000 keep non-negative remainders: tick -1 falls in second -1,
// 23:59:59 on 31 December 1999.
s64 FloorDiv(s64 a, s64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

extern "C" {

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td) {
  s64 secs = FloorDiv(ticks, kTicksPerSecond);
  s64 rem = ticks - secs * kTicksPerSecond;
  td->msec = static_cast<int>(rem / (kTicksPerSecond / 1000));
  td->usec = static_cast<int>((rem % (kTicksPerSecond / 1000)) * 1000 / (kTicksPerSecond / 1000));
  s64 days = FloorDiv(secs, kSecondsPerDay);
  s64 sod = secs - days * kSecondsPerDay;
  td->hour = static_cast<int>(sod / 3600);
  td->min = static_cast<int>(sod % 3600 / 60);
  td->sec = static_cast<int>(sod % 60);
  s64 unixDays = days + kEpoch2000;
  int y, m, d;
  CivilFromDays(unixDays, &y, &m, &d);
  td->year = y;
  td->mon = m - 1;
  td->mday = d;
  td->wday = static_cast<int>(((unixDays % 7) + 7 + 4) % 7);  // 1 January 1970 was a Thursday
  td->yday = static_cast<int>(unixDays - DaysFromCivil(y, 1, 1));
}

OSTime OSCalendarTimeToTicks(const OSCalendarTime* td) {
  s64 days = DaysFromCivil(td->year, static_cast<unsigned>(td->mon + 1), static_cast<unsigned>(td->mday)) - kEpoch2000;
  s64 secs = days * kSecondsPerDay + td->hour * 3600 + td->min * 60 + td->sec;
  return secs * kTicksPerSecond + static_cast<s64>(td->msec) * (kTicksPerSecond / 1000) +
         static_cast<s64>(td->usec) * (kTicksPerSecond / 1000) / 1000;
}

}  // extern "C"

namespace Platform {

bool ParseCalendarText(const char* text, OSTime* ticks) {
  OSCalendarTime t = {};
  // sscanf does not count %n in its result, so used is read only after every field has matched and
  // set it.
  int used = -1;
  // The whole text is one of the three forms, nothing after it.
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.mon, &t.mday, &t.hour, &t.min, &t.sec, &used) < 6 ||
      text[used] != 0) {
    t = {};
    used = -1;
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d%n", &t.year, &t.mon, &t.mday, &t.hour, &t.min, &used) < 5 ||
        text[used] != 0) {
      t = {};
      used = -1;
      if (std::sscanf(text, "%4d-%2d-%2d%n", &t.year, &t.mon, &t.mday, &used) < 3 || text[used] != 0) return false;
    }
  }
  if (t.mon < 1 || t.mon > 12 || t.mday < 1 || t.mday > 31 || t.hour < 0 || t.hour > 23 || t.min < 0 ||
      t.min > 59 || t.sec < 0 || t.sec > 59 || t.year < 2000 || t.year > 2099)
    return false;
  t.mon -= 1;
  const OSTime parsed = OSCalendarTimeToTicks(&t);
  // A day past the end of its month (30 February) comes back as another date.
  OSCalendarTime back;
  OSTicksToCalendarTime(parsed, &back);
  // 30 February 2011 comes back as 2 March and fails here, leaving *ticks unwritten.
  if (back.mday != t.mday || back.mon != t.mon) return false;
  *ticks = parsed;
  return true;
}

}  // namespace Platform
