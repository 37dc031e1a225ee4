/*
 * Starts the core's memory and math services, reads the local date from the system clock and keeps
 * the game time as a running sum.
 */
#include "Core/Wii/iSystem.h"

#include "Core/x/xMath3.h"
#include "Core/x/xMemMgr.h"
#include "Platform/OS/OSCalendar.h"

float SECS_PER_VBLANK = 0.0f;

namespace {
float sGameTime = 0.0f;

OSCalendarTime Now() {
  OSCalendarTime t;
  OSTicksToCalendarTime(OSGetTime(), &t);
  return t;
}
}  // namespace

void iSystemInit(unsigned int) {
  xMemInit();
  xMath3Init();
}

int iGetDay() { return Now().mday; }
// The calendar counts months from 0, so January's 0 becomes 1.
int iGetMonth() { return Now().mon + 1; }
int iGetYear() { return Now().year; }
int iGetWDay() { return Now().wday; }

void iTimeSetGame(float seconds) { sGameTime = seconds; }
void iTimeGameAdvance(float dt) { sGameTime += dt; }
float iTimeGetGame() { return sGameTime; }
