/*
 * Converts between tick counts and seconds with two shared factors, which the module fills in once
 * during phase 0 of start-up. The same step records the tick count that GetStartupTime subtracts.
 * Until then the factors hold a tiny placeholder and the recorded count is 0, so GetStartupTime
 * gives the raw tick count.
 */
#include "Engine/System/Time.h"

#include "Engine/System/Module.h"
#include "Platform/OS/OS.h"

namespace System {

namespace TimePrivate {
constinit double secondsPerTick = kUnsetFactor;
constinit double millisecondsPerTick = kUnsetFactor;
constinit Time startupTicks;

void Setup(u32 busClock) {
  startupTicks = GetBaseTime();
  // For example, a bus clock of 240,000,000 gives 60,000,000 ticks per second, so 60,000 ticks
  // convert to 1 ms.
  secondsPerTick = 1.0 / static_cast<double>(busClock / 4);
  millisecondsPerTick = 1000.0 * secondsPerTick;
}

void Reset() {
  secondsPerTick = millisecondsPerTick = kUnsetFactor;
  startupTicks = Time();
}
}  // namespace TimePrivate

Time::Time(float seconds) : ticks(0) {
  double t = static_cast<double>(seconds) / TimePrivate::secondsPerTick;
  // The literal rounds to 2^64 as a double, so a smaller t fits the cast below. Before Setup, 0.5
  // seconds over the placeholder is about 4e37 and ends here as the largest count.
  if (t >= 18446744073709551615.0) ticks = ~0ull;
  else if (t > 0.0) ticks = static_cast<u64>(t);  // negative durations (and NaN) count as 0
}

float Time::GetSeconds() const { return static_cast<float>(static_cast<double>(ticks) * TimePrivate::secondsPerTick); }

float Time::GetMilliseconds() const {
  return static_cast<float>(static_cast<double>(ticks) * TimePrivate::millisecondsPerTick);
}

Time GetBaseTime() { return Time::FromTicks(static_cast<u64>(OSGetTime())); }

Time GetStartupTime() { return GetBaseTime() - TimePrivate::startupTicks; }

namespace {

// "Time": sets the conversion factors in phase 0 of Startup.
class TimeModule : public Module {
 public:
  TimeModule() { events.stage[0] = EventBit(EventType::Startup); }
  void Startup(int) override { TimePrivate::Setup(OS_BUS_CLOCK); }
};

TimeModule gTimeModule;
ModuleRegistrator gTimeModuleRegistration(&gTimeModule, "Time");

}  // namespace

}  // namespace System
