/*
 * Guards the global heap for the database code, so that an allocation goes ahead only if the
 * free-memory readings leave room for it.
 */
#include "Engine/IO/DB/DBMemory.h"

#include "Engine/Memory/Memory.h"

namespace DB {

namespace {
// Heap block header, alignment slack and the physical heap's own header.
constexpr u64 kBlockOverhead = 64;
}  // namespace

bool HeapHasRoomFor(u64 bytes) {
  Memory::InitializeMemory();
  int free1 = Memory::GetPhysicalMemoryFreeMin(0);
  int free2 = Memory::GetPhysicalMemoryFreeMin(1);
  // Takes the larger of two signed readings, counting a negative one as 0 so it can't become a
  // huge u64.
  u64 largest = static_cast<u64>(free1 > free2 ? (free1 > 0 ? free1 : 0) : (free2 > 0 ? free2 : 0));
  return bytes + kBlockOverhead + kHeapReserve <= largest;
}

void* AllocBytes(u64 bytes) {
  if (bytes == 0 || !HeapHasRoomFor(bytes)) return nullptr;
  return Memory::AllocGlobalHeap(static_cast<u32>(bytes), Memory::GlobalHeap, 16, eMemMgrTag_Database, false);
}

void FreeBytes(void* block) { Memory::FreeGlobalHeap(block, Memory::GlobalHeap); }

}  // namespace DB
