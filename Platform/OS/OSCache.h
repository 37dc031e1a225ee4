// Data-cache maintenance: the console's processor caches memory that the
// graphics pipe and the drives read and write directly, so code stores
// (flushes) what it wrote before the pipe reads it and invalidates what a
// device wrote before it reads it. The host shares one coherent memory with
// its stand-ins, so these keep no state and change nothing.
//
//   DCStoreRange(texels, size);   // before the pipe reads the texels
#pragma once

#include "Platform/Types.h"

extern "C" {
void DCStoreRange(void* start, u32 length);
void DCFlushRange(void* start, u32 length);
void DCInvalidateRange(void* start, u32 length);
}
