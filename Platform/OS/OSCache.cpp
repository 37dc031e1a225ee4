/*
 * Empty bodies never read their arguments, so null ranges do nothing.
 */
#include "Platform/OS/OSCache.h"

extern "C" {
void DCStoreRange(void*, u32) {}
void DCFlushRange(void*, u32) {}
void DCInvalidateRange(void*, u32) {}
}
