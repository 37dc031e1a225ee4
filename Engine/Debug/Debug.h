// The engine's debug output.
//
//   Debug::Print("stats %d\n", n);            // compiled to nothing but the call
//   Debug::tty_printf(0, "heap full: %d\n", n);  // always reaches OSReport
//
// tty_printf formats into a 1024-byte buffer; longer messages are cut there.
#pragma once

#include "Platform/Types.h"

#include <cstdarg>
#include <cstddef>

namespace Debug {

enum { kTTYBufferSize = 1024 };

// Writes nothing; diagnostics written through it cost only the call.
void Print(const char* format, ...) PLATFORM_PRINTF(1, 2);

// Formats the arguments and writes them to the console's report output. The
// level is not used.
void tty_printf(int level, const char* format, ...) PLATFORM_PRINTF(2, 3);
void tty_vprintf(int level, const char* format, va_list args);

// Formats a value for printing into a caller's buffer.
class Formatter {
 public:
  virtual ~Formatter();
  // Writes at most bufferSize bytes, terminator included.
  virtual void Format(char* buffer, std::size_t bufferSize, const void* value, ...) = 0;
};

// Formats a quaternion (four floats x, y, z, w) as "%f : %f : %f : %f".
// A null value writes nothing.
class QuaternionFormatter : public Formatter {
 public:
  void Format(char* buffer, std::size_t bufferSize, const void* value, ...) override;
};

extern QuaternionFormatter quaternionFormatter;

// A table of formatters; nothing registers or looks up formatters yet.
struct GlobalFormatterRegistry {
  enum { kMaxEntries = 16 };
  int numCurrentEntries = 0;
  Formatter* globalFormatterLUT[kMaxEntries] = {};
};

}  // namespace Debug
