// CRC-32 of the console library: the standard reflected polynomial
// (0xEDB88320), initial value and final xor 0xFFFFFFFF.
#pragma once

#include "Platform/Types.h"

extern "C" u32 OSCalcCRC32(const void* data, u32 length);
