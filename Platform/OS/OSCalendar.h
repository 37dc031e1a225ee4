// Calendar time: the time base counts ticks since 1 January 2000, 00:00:00
// local time.
#pragma once

#include "Platform/OS/OS.h"

struct OSCalendarTime {
  int sec;   // 0..59
  int min;   // 0..59
  int hour;  // 0..23
  int mday;  // 1..31
  int mon;   // 0..11
  int year;  // e.g. 2011
  int wday;  // 0 Sunday .. 6 Saturday
  int yday;  // 0..365
  int msec;  // 0..999
  int usec;  // 0..999
};

extern "C" {
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td);
OSTime OSCalendarTimeToTicks(const OSCalendarTime* td);
}
