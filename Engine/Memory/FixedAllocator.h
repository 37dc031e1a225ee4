// Fixed pools: equal blocks inside one buffer, a free list threaded through
// the blocks given back, taken and given back last in, first out by any
// thread; while the list is empty, the blocks never handed out are taken in
// buffer order (the order of a list threaded through every block at the
// start, without writing the whole buffer to make it). The pool manager
// routes small global-heap requests to four of them.
//
//   Memory::FixedAllocator pool(sizeof buf, 16, buf, nullptr, nullptr, true);
//   void* p = pool.Alloc(12, eMemMgrTag_Utils);  // null when the pool is empty
//   pool.Free(p);
//
// In the sanitizer build a free block is poisoned and a block handed out is
// addressable whole (its usable size is the block size); the code that reads
// and writes the links of free blocks is internal.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Platform/BigEndian.h"
#include "Platform/Host/SingleThread.h"
#include "Platform/Sanitizer.h"
#include "Platform/Types.h"

#include <atomic>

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
  PLATFORM_HEAP_INTERNAL int CountFree() const;

 private:
  // The head word: the first free block's address and the count of changes.
  static u32 First(u64 head) { return static_cast<u32>(head); }
  static u64 Head(u32 first, u64 previous) { return ((previous >> 32) + 1) << 32 | first; }
  static FixedHeader* Block(u32 word) { return static_cast<FixedHeader*>(Platform::WordToAddress(word)); }
  FixedHeader* Fresh(int i) const {
    return reinterpret_cast<FixedHeader*>(bufferStart + static_cast<ptrdiff_t>(i) * blockSize);
  }
  // A free block's link is read by threads that may lose the block to another
  // thread meanwhile (their swap then fails), so it is read and written whole
  // (what std::atomic_ref does with relaxed order; the built-ins expand here,
  // inside the unchecked code, where a library call would be checked).
  PLATFORM_HEAP_INTERNAL static u32 LoadNext(FixedHeader* h) { return __atomic_load_n(&h->next, __ATOMIC_RELAXED); }
  PLATFORM_HEAP_INTERNAL static void StoreNext(FixedHeader* h, u32 next) {
    __atomic_store_n(&h->next, next, __ATOMIC_RELAXED);
  }

  // The free list's head in one word changed by one compare-and-swap: the
  // first free block's 32-bit address in the low half, a count of changes in
  // the high half. A block taken and given back between a thread's look at
  // the head and its swap leaves the same address but not the same count, so
  // the swap fails and the thread looks again; no lock is taken. While the
  // program has one thread the head is changed by a plain store instead.
  std::atomic<u64> freeList{0};
  // The first block never handed out: the blocks from it to the end are free
  // and on no list.
  std::atomic<int> fresh{0};
  bool selfDestruct = false;
  bool beThreadSafe = false;  // recorded; every pool is safe for any thread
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

  constexpr PoolManager() : fixedBuffer{}, debugBuffer{}, falloc{}, memTracker(nullptr), spanLo(0), spanHi(0) {}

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
  // The addresses from the lowest pool buffer's start to the highest one's
  // end: a block outside them is no pool's, without asking each pool.
  uintptr_t spanLo, spanHi;
};

extern PoolManager globalHeapBlockAllocatorMain;

// --- The hot paths, inline for the global heap ----------------------------------------

PLATFORM_HEAP_INTERNAL inline void* FixedAllocator::Alloc(int size, eMemMgrTag) {
  if (size == 0) return nullptr;
  u64 head = freeList.load(std::memory_order_acquire);
  if (Platform::IsSingleThreaded()) {  // nothing to race: plain stores, same list and count
    const u32 first = First(head);
    FixedHeader* h;
    if (first) {
      h = Block(first);
      freeList.store(Head(LoadNext(h), head), std::memory_order_relaxed);
    } else {
      const int i = fresh.load(std::memory_order_relaxed);
      if (i >= numBlocks) return nullptr;
      fresh.store(i + 1, std::memory_order_relaxed);
      h = Fresh(i);
    }
    Platform::UnpoisonBytes(h, static_cast<size_t>(blockSize));
    return h;
  }
  for (;;) {
    const u32 first = First(head);
    FixedHeader* h = nullptr;
    if (first) {
      h = Block(first);
      if (!freeList.compare_exchange_weak(head, Head(LoadNext(h), head), std::memory_order_acquire,
                                          std::memory_order_acquire))
        continue;
    } else {
      int i = fresh.load(std::memory_order_relaxed);
      if (i >= numBlocks) return nullptr;
      if (!fresh.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) {
        head = freeList.load(std::memory_order_acquire);
        continue;
      }
      h = Fresh(i);
    }
    Platform::UnpoisonBytes(h, static_cast<size_t>(blockSize));
    return h;
  }
}

inline bool FixedAllocator::Owns(const void* mem) const {
  auto p = reinterpret_cast<uintptr_t>(mem);
  return p >= reinterpret_cast<uintptr_t>(bufferStart) && p < reinterpret_cast<uintptr_t>(bufferEnd);
}

PLATFORM_HEAP_INTERNAL inline bool FixedAllocator::Free(void* mem) {
  if (!Owns(mem)) return false;
  // Poisoned while still this caller's: once on the list, another thread may
  // take it and mark it addressable.
  Platform::PoisonBytes(mem, static_cast<size_t>(blockSize));
  FixedHeader* h = static_cast<FixedHeader*>(mem);
  const u32 word = Platform::AddressToWord(h);
  u64 head = freeList.load(std::memory_order_relaxed);
  if (Platform::IsSingleThreaded()) {
    StoreNext(h, First(head));
    freeList.store(Head(word, head), std::memory_order_relaxed);
    return true;
  }
  do {
    StoreNext(h, First(head));
  } while (!freeList.compare_exchange_weak(head, Head(word, head), std::memory_order_release, std::memory_order_relaxed));
  return true;
}

// The first pool whose blocks are large enough, then the larger ones when it
// is empty.
inline void* PoolManager::Alloc(int size, eMemMgrTag tag) {
  if (size <= 0 || !falloc[0]) return nullptr;
  int i = size <= kBlockSizes[0] ? 0 : size <= kBlockSizes[1] ? 1 : size <= kBlockSizes[2] ? 2 : 3;
  for (; i < kNumPools; ++i) {
    if (size > kBlockSizes[i] || !falloc[i]) continue;
    if (void* p = falloc[i]->Alloc(size, tag)) return p;
  }
  return nullptr;
}

inline bool PoolManager::Free(void* mem) {
  const auto p = reinterpret_cast<uintptr_t>(mem);
  if (p < spanLo || p >= spanHi) return false;
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Free(mem)) return true;
  return false;
}

}  // namespace Memory
