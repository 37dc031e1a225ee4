/*
 * Builds and tears down pools of equal blocks, and a manager that owns four such pools over
 * buffers from physical memory. Create only records a pool's bounds and counters; the inline Alloc
 * and Free in the header do the rest, taking from the free list first and then from the untouched
 * blocks. The manager must be created before it hands anything out, and its address span lets Free
 * turn away foreign blocks without asking each pool.
 */
#include "Engine/Memory/FixedAllocator.h"

#include "Engine/Memory/MemTracker.h"
#include "Platform/BigEndian.h"

namespace Memory {

namespace {
inline u32 ToWord(const void* p) { return Platform::AddressToWord(p); }
}  // namespace

FixedAllocator::FixedAllocator(int bufferSize, int blockSize, void* buffer, void* debugBuffer, MemTracker* memTracker,
                               bool beThreadSafe) {
  Create(bufferSize, blockSize, buffer, debugBuffer, memTracker, beThreadSafe);
  selfDestruct = true;
}

// The buffer goes back to its owner whole.
FixedAllocator::~FixedAllocator() { Platform::UnpoisonBytes(bufferStart, static_cast<size_t>(bufferEnd - bufferStart)); }

PLATFORM_HEAP_INTERNAL void FixedAllocator::Create(int bufferSize, int blockSize_, void* buffer, void*, MemTracker*, bool threadSafe) {
  blockSize = blockSize_;
  // A tail too short for a block is left out, and bufferEnd follows from numBlocks, so Owns
  // rejects that tail: 100 bytes of 16-byte blocks give 6 blocks and an end at offset 96.
  numBlocks = blockSize > 0 ? bufferSize / blockSize : 0;
  bufferStart = static_cast<u8*>(buffer);
  bufferEnd = bufferStart + static_cast<ptrdiff_t>(numBlocks) * blockSize;
  // Free blocks link to each other with 32-bit words.
  if (numBlocks > 0) {
    ToWord(bufferStart);
    ToWord(bufferEnd - 1);
  }
  // Every block is fresh: none is written until it is first handed out.
  Platform::PoisonBytes(bufferStart, static_cast<size_t>(bufferEnd - bufferStart));
  beThreadSafe = threadSafe;
  fresh.store(0, std::memory_order_relaxed);
  freeList.store(0, std::memory_order_release);
}

// Checks only for null, not for ownership; ask Owns first.
int FixedAllocator::GetMemorySize(const void* mem) const { return mem ? blockSize : -1; }

// Adds the untouched blocks to the length of the free list. The walk holds nothing, so the number
// is exact only while no other thread allocates or frees.
PLATFORM_HEAP_INTERNAL int FixedAllocator::CountFree() const {
  int n = numBlocks - fresh.load(std::memory_order_acquire);
  for (u32 w = First(freeList.load(std::memory_order_acquire)); w; w = LoadNext(Block(w))) ++n;
  return n;
}

// --- Pool manager ---------------------------------------------------------------

constinit PoolManager globalHeapBlockAllocatorMain;

void PoolManager::Create(MemTracker* tracker, PhysicalMemoryPool pool) {
  (void)tracker;  // handed to the pools, which do not record into it
  for (int i = 0; i < kNumPools; ++i) {
    fixedBuffer[i] = static_cast<u8*>(AllocPhysicalMemory(kBufferSizes[i], eMemMgrTag_PoolManager, 16, pool));
    debugBuffer[i] = nullptr;
  }
  for (int i = 0; i < kNumPools; ++i) {
    void* mem = AllocPhysicalMemory(sizeof(FixedAllocator), eMemMgrTag_PoolManager, 16, pool);
    if (mem) falloc[i] = ::new (mem) FixedAllocator(kBufferSizes[i], kBlockSizes[i], fixedBuffer[i], debugBuffer[i], tracker, true);
  }
  // The span starts inverted so that the first pool found sets both ends; with no pool at all it
  // stays empty and Free refuses every address.
  spanLo = UINTPTR_MAX;
  spanHi = 0;
  for (int i = 0; i < kNumPools; ++i) {
    if (!falloc[i]) continue;
    const auto start = reinterpret_cast<uintptr_t>(fixedBuffer[i]);
    if (start < spanLo) spanLo = start;
    if (start + kBufferSizes[i] > spanHi) spanHi = start + kBufferSizes[i];
  }
}

// Clearing the span first makes Free refuse blocks from here on. The destructors run while the
// buffers are still allocated, because they unpoison them.
void PoolManager::Destroy() {
  spanLo = spanHi = 0;
  for (int i = kNumPools - 1; i >= 0; --i)
    if (falloc[i]) falloc[i]->~FixedAllocator();
  for (int i = kNumPools - 1; i >= 0; --i) {
    if (falloc[i]) FreePhysicalMemory(falloc[i], sizeof(FixedAllocator), eMemMgrTag_PoolManager, PHYS_MEM_MAIN);
    falloc[i] = nullptr;
    if (fixedBuffer[i]) FreePhysicalMemory(fixedBuffer[i], kBufferSizes[i], eMemMgrTag_PoolManager, PHYS_MEM_MAIN);
    fixedBuffer[i] = nullptr;
  }
}

bool PoolManager::Owns(const void* mem) const {
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Owns(mem)) return true;
  return false;
}

// Answers 0 when no pool owns the block, which the global heap takes as the sign to look for a
// heap header instead.
int PoolManager::GetMemorySize(const void* mem) const {
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Owns(mem)) return falloc[i]->GetBlockSize();
  return 0;
}

}  // namespace Memory
