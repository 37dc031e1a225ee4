// The game core's name hash.
//
// Every identifier of the game layer (event ids, type ids, database, table
// and column names) becomes a 32-bit id through xStrHash. Lower-case letters
// hash as their upper-case forms:
//
//   xStrHash("Enable") == xStrHash("ENABLE") == 0x2C9D0683
#pragma once

#include "Platform/Types.h"

// h = h * 131 + c for each character c, read as a signed byte; a byte with
// both bits 0x40 and 0x20 set first loses 0x20. Null or empty text gives 0.
u32 xStrHash(const char* text);
// The same over at most count characters, stopping earlier at a zero byte.
u32 xStrHash(const char* text, u32 count);
