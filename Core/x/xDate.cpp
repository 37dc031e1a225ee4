#include "Core/x/xDate.h"

#include "Core/Wii/iSystem.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Day 0 (15 October 1582) counted with 1 January of year 1 as day 1.
constexpr s64 kDayZeroOrdinal = 577736;

const u32 kMonthDays[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Division that rounds towards minus infinity.
s64 DateFloor(s64 a, s64 b) {
  s64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Text of this length or more does not fit the reader's work buffer.
constexpr std::size_t kDateTextLimit = 32;

// Splits "year-month-day" at the two '-' that follow the year and reads each
// field as atoi does (leading white space and a sign allowed, trailing
// characters ignored, no digits giving 0). The year's own sign is no
// separator: "-1-12-31" is the last day of the year before year 0.
bool SplitDate(const char* text, int* year, int* month, int* day) {
  if (!text || std::strlen(text) >= kDateTextLimit) return false;
  const char* fields[3] = {text, nullptr, nullptr};
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '-' || *p == '+') ++p;
  for (int i = 1; i < 3; ++i) {
    while (*p && *p != '-') ++p;
    if (*p != '-') return false;
    fields[i] = ++p;
  }
  *year = std::atoi(fields[0]);
  *month = std::atoi(fields[1]);
  *day = std::atoi(fields[2]);
  return true;
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0); }

bool CheckDateValidity(u32 day, u32 month, int year) {
  if (month < 1 || month > 12) return false;
  return day >= 1 && day <= kMonthDays[IsLeapYear(year) ? 1 : 0][month];
}

int xDate::Set(u32 d, u32 m, int y) {
  if (!CheckDateValidity(d, m, y)) return 0;
  day = d;
  month = m;
  year = y;
  return 1;
}

int xDate::GetCompactDate(xDateCompact* dateCompact) const {
  if (!CheckDateValidity(day, month, year)) return 0;
  s64 y = static_cast<s64>(year) - 1;
  s64 days = 365 * y + DateFloor(y, 4) - DateFloor(y, 100) + DateFloor(y, 400);
  const u32* lengths = kMonthDays[IsLeapYear(year) ? 1 : 0];
  for (u32 m = 1; m < month; ++m) days += lengths[m];
  days += day;
  s64 ldn = days - kDayZeroOrdinal;
  if (ldn < INT32_MIN || ldn > INT32_MAX) return 0;  // beyond the day number's range
  dateCompact->ldn = static_cast<int>(ldn);
  return 1;
}

int xDate::FromString(const char* text) {
  int y, m, d;
  if (!SplitDate(text, &y, &m, &d)) return 0;
  if (m < 0 || d < 0) return 0;
  return Set(static_cast<u32>(d), static_cast<u32>(m), y);
}

int xDateCompact::GetDate(xDate* out) const {
  // Days since 1 January of year 1, split into 400-, 100-, 4- and 1-year
  // cycles with floor division so that days before year 1 work as well.
  s64 d = static_cast<s64>(ldn) + kDayZeroOrdinal - 1;
  s64 q400 = DateFloor(d, 146097);
  d -= q400 * 146097;
  s64 q100 = d / 36524;
  if (q100 > 3) q100 = 3;  // the last day of a 400-year cycle
  d -= q100 * 36524;
  s64 q4 = d / 1461;
  d -= q4 * 1461;
  s64 q1 = d / 365;
  if (q1 > 3) q1 = 3;  // the last day of a leap year
  d -= q1 * 365;
  s64 year = q400 * 400 + q100 * 100 + q4 * 4 + q1 + 1;
  const u32* lengths = kMonthDays[IsLeapYear(static_cast<int>(year)) ? 1 : 0];
  u32 month = 1;
  while (month < 12 && d >= lengths[month]) {
    d -= lengths[month];
    ++month;
  }
  return out->Set(static_cast<u32>(d + 1), month, static_cast<int>(year));
}

bool xDateCompact::FromString(const char* text) {
  xDate date;
  if (!date.FromString(text)) return false;
  return date.GetCompactDate(this) != 0;
}

void xDateCompact::ToString(char* buffer, unsigned int size) const {
  if (!buffer || size == 0) return;
  xDate date;
  GetDate(&date);
  std::snprintf(buffer, size, "%d-%u-%u", date.year, date.month, date.day);
}

int xDateCompact::GetDayOfTheWeek() const { return ((ldn % 7) + 12) % 7; }

void GetToday(xDate* date) {
  const int year = iGetYear();
  const int month = iGetMonth();
  const int day = iGetDay();
  date->Set(static_cast<u32>(day), static_cast<u32>(month), year);
}

void GetToday(xDateCompact* date) {
  xDate today;
  GetToday(&today);
  today.GetCompactDate(date);
}
