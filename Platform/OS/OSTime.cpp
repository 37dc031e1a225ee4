// The time base: ticks at the console's timer rate, from the host's monotonic
// clock or from a fixed-step clock that only moves when told to.
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> gFixed{false};
std::atomic<s64> gFixedNow{0};
std::atomic<s64> gFixedStep{OS_TIMER_CLOCK / 60};
// Ticks each reading of the fixed-step clock on this thread moves it on.
thread_local s64 tTicksPerReading = 0;
std::atomic<Platform::SettleCheck> gSettle{nullptr};
// Counts the times work in flight settled; a frame waiting for the check
// sleeps on it (a futex word) and counts itself in gSettleWaiters, so that a
// settling with nobody waiting costs no call.
std::atomic<u32> gSettled{0};
std::atomic<int> gSettleWaiters{0};
static_assert(sizeof(std::atomic<u32>) == sizeof(u32));

s64 HostNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

s64 NanosecondsToTicks(s64 ns) {
  // ticks = ns * 60.75e6 / 1e9 = ns * 243 / 4000
  return (ns / 4000) * 243 + ((ns % 4000) * 243) / 4000;
}

// The console's time base counts from 1 January 2000, local time. The real
// clock takes the host's local date and time once, then follows the host's
// monotonic clock so that it never jumps.
s64 StartOfRealClock() {
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  std::time_t t = wall.tv_sec;
  std::tm local;
  localtime_r(&t, &local);
  s64 localSeconds = static_cast<s64>(t) + local.tm_gmtoff;
  constexpr s64 kUnixTo2000 = 946684800;  // seconds from 1970-01-01 to 2000-01-01
  return (localSeconds - kUnixTo2000) * OS_TIMER_CLOCK + NanosecondsToTicks(wall.tv_nsec);
}

s64 RealTicks() {
  static const s64 startNs = HostNanoseconds();
  static const s64 startTicks = StartOfRealClock();
  return startTicks + NanosecondsToTicks(HostNanoseconds() - startNs);
}
}  // namespace

namespace Platform {

void UseFixedStepClock(s64 ticksPerStep, OSTime start) {
  gFixedStep.store(ticksPerStep > 0 ? ticksPerStep : 1);
  gFixedNow.store(start);
  tTicksPerReading = 0;
  gFixed.store(true);
}

void UseFixedStepClock(s64 ticksPerStep) { UseFixedStepClock(ticksPerStep, 0); }

void UseRealClock() {
  tTicksPerReading = 0;
  gFixed.store(false);
}
bool IsFixedStepClock() { return gFixed.load(); }
void AdvanceClock() { gFixedNow.fetch_add(gFixedStep.load()); }
void AdvanceClockTicks(s64 ticks) { gFixedNow.fetch_add(ticks); }
void AdvanceClockOnEachReading(s64 ticks) { tTicksPerReading = ticks > 0 ? ticks : 0; }

void SetFixedStepSettleCheck(SettleCheck busy) { gSettle.store(busy); }

void WaitForFixedStepSettle() {
  const SettleCheck busy = gSettle.load();
  if (!busy || !gFixed.load()) return;
  // However slow the host is, the frame waits: a bound that a busy machine
  // can reach would make the run depend on the machine. Only work that never
  // ends (a fault) meets the guard, and the run says so.
  const s64 until = HostNanoseconds() + 10000000000LL;
  for (;;) {
    // The count is read before the check: a settling after it changes the
    // count, and the sleep below then returns at once.
    const u32 seen = gSettled.load();
    if (!busy()) return;
    if (HostNanoseconds() >= until) {
      static std::atomic<bool> said{false};
      if (!said.exchange(true))
        OSReport("platform: a frame waited 10 s for work in flight and goes on; this run may not repeat exactly\n");
      return;
    }
    // Woken by FixedStepWorkSettled; the millisecond bounds the sleep should
    // the work end without a word.
    timespec pause{0, 1000000};
    gSettleWaiters.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<u32*>(&gSettled), FUTEX_WAIT_PRIVATE, seen, &pause, nullptr, 0);
    gSettleWaiters.fetch_sub(1);
  }
}

void FixedStepWorkSettled() {
  gSettled.fetch_add(1);
  if (gSettleWaiters.load() > 0)
    ::syscall(SYS_futex, reinterpret_cast<u32*>(&gSettled), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace Platform

extern "C" {

OSTime OSGetTime(void) {
  if (!gFixed.load()) return RealTicks();
  const s64 step = tTicksPerReading;
  return step ? gFixedNow.fetch_add(step) + step : gFixedNow.load();
}
OSTick OSGetTick(void) { return static_cast<OSTick>(OSGetTime()); }

}  // extern "C"
