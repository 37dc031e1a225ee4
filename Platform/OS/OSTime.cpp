// The time base: ticks at the console's timer rate, from the host's monotonic
// clock or from a fixed-step clock that only moves when told to.
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<bool> gFixed{false};
std::atomic<s64> gFixedNow{0};
std::atomic<s64> gFixedStep{OS_TIMER_CLOCK / 60};

s64 HostNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<s64>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The real clock counts from the first reading, like a console's time base
// counts from power-on.
s64 RealTicks() {
  static const s64 start = HostNanoseconds();
  s64 ns = HostNanoseconds() - start;
  // ticks = ns * 60.75e6 / 1e9 = ns * 243 / 4000
  return (ns / 4000) * 243 + ((ns % 4000) * 243) / 4000;
}
}  // namespace

namespace Platform {

void UseFixedStepClock(s64 ticksPerStep) {
  gFixedStep.store(ticksPerStep > 0 ? ticksPerStep : 1);
  gFixedNow.store(0);
  gFixed.store(true);
}

void UseRealClock() { gFixed.store(false); }
bool IsFixedStepClock() { return gFixed.load(); }
void AdvanceClock() { gFixedNow.fetch_add(gFixedStep.load()); }
void AdvanceClockTicks(s64 ticks) { gFixedNow.fetch_add(ticks); }

}  // namespace Platform

extern "C" {

OSTime OSGetTime(void) { return gFixed.load() ? gFixedNow.load() : RealTicks(); }
OSTick OSGetTick(void) { return static_cast<OSTick>(OSGetTime()); }

}  // extern "C"
