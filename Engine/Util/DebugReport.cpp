#include "Engine/Util/DebugReport.h"

#include "Platform/OS/OS.h"

#include <cstdarg>
#include <cstdio>

namespace Util {

#ifndef NDEBUG
void DebugReport(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  OSReport("%s", buffer);
}
#endif

}  // namespace Util
