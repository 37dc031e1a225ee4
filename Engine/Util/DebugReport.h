// Reports a refused container operation or a misuse to the console's report
// output in debug builds; release builds compile the report away.
//
//   if (full) { Util::DebugReport("PoolArray: push refused (%d)\n", n); return false; }
#pragma once

#include "Platform/Types.h"

namespace Util {

#ifndef NDEBUG
void DebugReport(const char* format, ...) PLATFORM_PRINTF(1, 2);
#else
inline void DebugReport(const char*, ...) {}
#endif

}  // namespace Util
