// Fixed pools: equal blocks inside one buffer, a free list threaded through
// the free blocks, an optional lock. The pool manager routes small global-heap
// requests to four of them.
//
//   Memory::FixedAllocator pool(sizeof buf, 16, buf, nullptr, nullptr, true);
//   void* p = pool.Alloc(12, eMemMgrTag_Utils);  // null when the pool is empty
//   pool.Free(p);
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/System/Multithread.h"
#include "Platform/Types.h"

namespace Memory {

class MemTracker;

// A free block's first word: the 32-bit address of the next free block, or 0.
// (Every buffer lies below 2 GB, so a 4-byte block can hold the link.)
struct FixedHeader {
  u32 next;
};

class FixedAllocator {
 public:
  FixedAllocator() = default;
  FixedAllocator(int bufferSize, int blockSize, void* buffer, void* debugBuffer, MemTracker* memTracker,
                 bool beThreadSafe);
  ~FixedAllocator();
  FixedAllocator(const FixedAllocator&) = delete;
  FixedAllocator& operator=(const FixedAllocator&) = delete;

  void Create(int bufferSize, int blockSize, void* buffer, void* debugBuffer, MemTracker* memTracker, bool beThreadSafe);
  void* Alloc(int size, eMemMgrTag tag);
  // Pushes the block on the free list; false when the pool does not own it.
  bool Free(void* mem);
  bool Owns(const void* mem) const;
  int GetMemorySize(const void* mem) const;

  int GetNumBlocks() const { return numBlocks; }
  int GetBlockSize() const { return blockSize; }
  int CountFree() const;

 private:
  System::CriticalSection memMutex;
  FixedHeader* freeList = nullptr;
  bool selfDestruct = false;
  bool beThreadSafe = false;
  int numBlocks = 0;
  int blockSize = 0;
  u8* bufferStart = nullptr;
  u8* bufferEnd = nullptr;
};

// The four small-block pools of the global heap.
class PoolManager {
 public:
  static constexpr int kNumPools = 4;
  static constexpr int kBlockSizes[kNumPools] = {4, 16, 32, 48};
  static constexpr int kBufferSizes[kNumPools] = {8192, 32768, 65536, 147456};

  constexpr PoolManager() : fixedBuffer{}, debugBuffer{}, falloc{}, memTracker(nullptr) {}

  void Create(MemTracker* memTracker, PhysicalMemoryPool pool);
  void Destroy();
  bool IsCreated() const { return falloc[0] != nullptr; }
  void* Alloc(int size, eMemMgrTag tag);
  // True when one of the pools owned the block (and took it back).
  bool Free(void* mem);
  bool Owns(const void* mem) const;
  int GetMemorySize(const void* mem) const;
  FixedAllocator* GetPool(int i) const { return falloc[i]; }

 private:
  u8* fixedBuffer[kNumPools];
  u8* debugBuffer[kNumPools];
  FixedAllocator* falloc[kNumPools];
  MemTracker* memTracker;
};

extern PoolManager globalHeapBlockAllocatorMain;

}  // namespace Memory
