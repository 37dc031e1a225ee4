/*
 * Formats debug messages into a fixed stack buffer and passes them to OSReport, and turns a
 * quaternion into text in a caller's buffer.
 */
#include "Engine/Debug/Debug.h"

#include "Platform/OS/OS.h"

#include <cstdio>

namespace Debug {

void Print(const char*, ...) {}

void tty_vprintf(int, const char* format, va_list args) {
  char buffer[kTTYBufferSize];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  // The finished text goes through "%s", so a percent sign that came from an argument is not read
  // as a format again.
  OSReport("%s", buffer);
}

void tty_printf(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tty_vprintf(level, format, args);
  va_end(args);
}

Formatter::~Formatter() = default;

void QuaternionFormatter::Format(char* buffer, std::size_t bufferSize, const void* value, ...) {
  if (!value || !buffer || bufferSize == 0) return;
  const float* q = static_cast<const float*>(value);
  std::snprintf(buffer, bufferSize, "%f : %f : %f : %f", static_cast<double>(q[0]), static_cast<double>(q[1]),
                static_cast<double>(q[2]), static_cast<double>(q[3]));
}

QuaternionFormatter quaternionFormatter;

}  // namespace Debug
