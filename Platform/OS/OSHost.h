// Host-facing side of the OS stand-in: how a stop leaves the process, the
// documented exit statuses, and the hooks tests use.
#pragma once

#include "Platform/Types.h"

struct OSThread;

namespace Platform {

// Exit statuses of the program. The console's own exits map onto these.
enum ExitStatus : int {
  kExitPowerOff = 0,      // power-off call: the normal end of a run
  kExitPanic = 3,         // panic, halt or fatal stop (out of memory, bad data)
  kExitRestart = 4,       // restart call (reset button)
  kExitReturnToMenu = 5,  // return-to-menu call
  kExitDataManager = 6,   // jump to the console's data manager
  kExitBadSetting = 7,    // a platform setting could not be read, or its storage folder is in use
  kExitCannotStart = 8,   // the disc cannot start the game: its settings, first domain or start scene
  kExitFramesLost = 9,    // a run that ended normally could not write frames it was asked for
};

// A stop is the end of the program: the handler is called with the report
// text and the exit status, and the process exits with that status when it
// returns. Test programs install a handler that turns the stop into a test
// failure (it throws, so nothing after the stop runs).
using StopHandler = void (*)(const char* message, int status);
void SetStopHandler(StopHandler handler);

// Ends the program: runs the stop handler, then the exit hook, then exits
// with the status.
PLATFORM_NORETURN void Stop(const char* message, int status);

// The arenas' high-water marks, one report line: the most bytes of each
// arena's heap in use at once, against the arena's size. Nothing before the
// heaps are made. A stop that ends a run (power-off, restart, return to the
// menu, the data manager, frames lost) reports them.
void ReportArenaHighWater();

// Work that must finish before the process ends through Stop (the frame
// writer writing its last images). It is given the status the process is
// about to end with and returns the one it ends with. Null removes it.
using ExitHook = int (*)(int status);
void SetExitHook(ExitHook hook);

// Writes the report output through a custom sink (tests capture it). Null
// restores standard error.
using ReportSink = void (*)(const char* text);
void SetReportSink(ReportSink sink);

// Replaces the time base with a fixed step: every call to AdvanceClock moves
// time by one step; with a real clock time follows the host's monotonic clock
// from the host's local date and time at the first reading. Ticks count from
// 1 January 2000 (the console's epoch); the one-argument form starts there.
void UseFixedStepClock(s64 ticksPerStep);
void UseFixedStepClock(s64 ticksPerStep, s64 startTicks);
void UseRealClock();
bool IsFixedStepClock();
void AdvanceClock();
void AdvanceClockTicks(s64 ticks);
// With the fixed-step clock, every reading of the time on the calling thread
// first moves it on by ticks, as if the work between two readings took that
// long (work cut into slices of time shows its slices so); 0 stops it. Other
// threads' readings leave the clock where it is. Choosing a clock stops it
// on the calling thread.
void AdvanceClockOnEachReading(s64 ticks);

// With the fixed-step clock a video frame ends only once the settle check
// answers false (nothing in flight): work the system started during a
// frame, such as a disc read on the media thread, then finishes within the
// frame as it would within the console's 16.7 ms, so runs repeat exactly on
// any machine. Work still in flight after 10 s of host time (a fault) is
// reported once and the frame goes on. The program installs the check;
// without one, or with the real clock, frames do not wait.
using SettleCheck = bool (*)();
void SetFixedStepSettleCheck(SettleCheck busy);
void WaitForFixedStepSettle();
// Said by whatever the check watches when its last work in flight ends: a
// frame waiting for it goes on at once rather than at its next look.
void FixedStepWorkSettled();

// Parses "YYYY-MM-DD hh:mm:ss" (seconds, or the whole time, optional) into
// ticks since 2000; false for anything else, a day the month does not have
// or a year outside 2000..2099.
bool ParseCalendarText(const char* text, s64* ticks);

// Presses a console button: the installed callback runs at once on the
// calling thread, as the console's interrupt would run it.
void PressPowerButton();
void PressResetButton();
// Resets the callbacks and the run state (tests).
void ResetButtons();

// Waits until a created thread that is still suspended is held at its start
// gate, a handshake for tests; false when it went through the gate (it was
// resumed or joined) or has no host thread.
bool WaitUntilHeldAtStartGate(OSThread* thread);

// How often the calling thread, and how often any thread, has called
// OSYieldThread (tests).
s64 YieldCountOfThisThread();
s64 YieldCountOfAllThreads();

}  // namespace Platform

namespace Platform::OSFont {
// Forgets the loaded font (tests).
void Reset();
}  // namespace Platform::OSFont
