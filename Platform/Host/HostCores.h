// The cores the process may run on: those of its affinity (as taskset or a
// container's CPU set limits it), not the machine's. The thread pools size
// themselves from it.
#pragma once

#include <sched.h>
#include <thread>

namespace Platform {

// The cores in the calling thread's affinity, at least 1.
inline int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace Platform
