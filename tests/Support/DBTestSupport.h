// Small makers of field values for the database tests.
#pragma once

#include "Core/x/xDate.h"

#include <cstring>

namespace DBTest {

// A 32-character field holding text, zero-filled.
inline const char (&Name32(const char* text))[32] {
  static char buf[32];
  std::memset(buf, 0, sizeof(buf));
  std::strncpy(buf, text, 31);
  return buf;
}

inline xDateCompact Day(int ldn) {
  xDateCompact d;
  d.ldn = ldn;
  return d;
}

}  // namespace DBTest
