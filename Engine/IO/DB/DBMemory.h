// Allocation for the table database.
//
// Table and column storage is sized by its creator or by a save stream, so it
// can be larger than the heap can give. These requests are refused (null)
// instead of reaching the global heap's out-of-memory stop: a request must
// leave kHeapReserve bytes in the largest free block of an arena.
#pragma once

#include "Platform/Types.h"

namespace DB {

constexpr u32 kHeapReserve = 1u << 20;

// True when a block of bytes can be taken with the reserve left over.
bool HeapHasRoomFor(u64 bytes);

// Global heap, tag eMemMgrTag_Database; null when HeapHasRoomFor refuses or
// for 0 bytes.
void* AllocBytes(u64 bytes);
void FreeBytes(void* block);

}  // namespace DB
