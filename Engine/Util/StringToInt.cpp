/*
 * Reads a signed 64-bit integer from text through strtoll, with null text giving 0.
 */
#include "Engine/Util/StringToInt.h"

#include <cstdlib>

namespace Util {

s64 StringToInt64(const char* text, char** end, int base) {
  if (!text) {
    if (end) *end = nullptr;
    return 0;
  }
  return static_cast<s64>(std::strtoll(text, end, base));
}

}  // namespace Util
