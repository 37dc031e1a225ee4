// Shared between the OS stand-in's own source files; nothing else includes it.
#pragma once

#include "Platform/Types.h"

struct OSThread;

namespace Platform::OSInternal {
// A duration of the time base in nanoseconds (one tick is 4000/243 ns at the
// console's timer rate); negative durations count as none.
inline s64 TicksToNanoseconds(s64 ticks) {
  if (ticks <= 0) return 0;
  return (ticks / 243) * 4000 + ((ticks % 243) * 4000) / 243;
}

// Makes a record the calling host thread's OSThread.
void SetCurrentThread(OSThread* thread);
}  // namespace Platform::OSInternal
