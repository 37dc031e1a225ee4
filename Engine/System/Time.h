// The engine's time: 64-bit counts of the console's time-base ticks
// (bus clock / 4 per second), converted to seconds or milliseconds with
// factors the time module computes at start-up.
//
//   System::Time start = System::GetBaseTime();
//   ...
//   float seconds = (System::GetBaseTime() - start).GetSeconds();
//   if (System::GetStartupTime() < System::Time(0.5f)) ...
#pragma once

#include "Platform/Types.h"

#include <compare>

namespace System {

class Time {
 public:
  constexpr Time() : ticks(0) {}
  // The tick count of a duration in seconds (truncated).
  explicit Time(float seconds);
  static constexpr Time FromTicks(u64 t) {
    Time r;
    r.ticks = t;
    return r;
  }

  // Unsigned 64-bit arithmetic: an earlier time minus a later one wraps to a
  // huge count.
  constexpr Time operator-(const Time& other) const { return FromTicks(ticks - other.ticks); }
  constexpr Time operator+(const Time& other) const { return FromTicks(ticks + other.ticks); }
  constexpr auto operator<=>(const Time&) const = default;

  float GetSeconds() const;
  float GetMilliseconds() const;

  u64 ticks;
};

// The current tick count.
Time GetBaseTime();
// The current tick count minus the one at the time module's start-up.
Time GetStartupTime();

namespace TimePrivate {
// Placeholder factor before the time module's start-up (the smallest normal
// float), so that early conversions give almost 0.
constexpr double kUnsetFactor = 1.1754943508222875e-38;

extern double secondsPerTick;
extern double millisecondsPerTick;
extern Time startupTicks;

// The time module's start-up for a bus clock in hertz: startupTicks = now,
// secondsPerTick = 1 / (busClock / 4).
void Setup(u32 busClock);
// Back to the state before start-up (tests).
void Reset();
}  // namespace TimePrivate

}  // namespace System
