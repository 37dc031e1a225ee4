// Whether the calling thread is the only one in the program. Until a second
// thread starts nothing can race the caller, so shared structures may be
// changed without locked instructions; the host's own allocator takes the
// same shortcut. Starting a thread is ordered after everything the starting
// thread did, so the first moment this answers false is a safe point to
// switch to the shared path.
//
//   if (Platform::IsSingleThreaded()) head = next;   // plain store
//   else while (!head.compare_exchange_weak(...)) {}
#pragma once

#include <sys/single_threaded.h>

namespace Platform {

inline bool IsSingleThreaded() { return __libc_single_threaded != 0; }

}  // namespace Platform
