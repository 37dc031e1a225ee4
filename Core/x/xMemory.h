// Word-wise memory routines of the game core.
//
//   xMemorySetV32A32(colours, 0xFFFFFFFF, count * 4);
#pragma once

#include "Platform/Types.h"

// Writes value into bytes / 4 consecutive words; a remainder of 1 to 3 bytes
// is left untouched.
void xMemorySetV32A32(void* dst, u32 value, u32 bytes);
// Copies bytes / 4 words from src to dst, lowest address first.
void xMemoryCopyUpA32(void* dst, const void* src, u32 bytes);
