// Text to 64-bit integers: what the movies' calls use to read uids they send
// as text. The C library's conversion (leading white space, a sign, "0x" in
// base 16 or 0, values beyond the range saturating); end, when given, is set
// to the first character not read.
//
//   u64 uid = static_cast<u64>(Util::StringToInt64("0x0000019C00000047", nullptr, 16));
#pragma once

#include "Platform/Types.h"

namespace Util {

s64 StringToInt64(const char* text, char** end, int base);

}  // namespace Util
