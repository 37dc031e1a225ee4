/*
 * Passes printf-style reports on to the debug console, in builds without NDEBUG only.
 */
#include "Engine/Util/DebugReport.h"

#include "Engine/Debug/Debug.h"

namespace Util {

#ifndef NDEBUG
void DebugReport(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Debug::tty_vprintf(0, format, args);
  va_end(args);
}
#endif

}  // namespace Util
