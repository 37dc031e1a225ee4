#include "Engine/Memory/FixedAllocator.h"

#include "Engine/Memory/MemTracker.h"
#include "Platform/BigEndian.h"

namespace Memory {

namespace {
inline FixedHeader* FromWord(u32 w) { return static_cast<FixedHeader*>(Platform::WordToAddress(w)); }
inline u32 ToWord(const void* p) { return Platform::AddressToWord(p); }
}  // namespace

FixedAllocator::FixedAllocator(int bufferSize, int blockSize, void* buffer, void* debugBuffer, MemTracker* memTracker,
                               bool beThreadSafe) {
  Create(bufferSize, blockSize, buffer, debugBuffer, memTracker, beThreadSafe);
  selfDestruct = true;
}

FixedAllocator::~FixedAllocator() {}

void FixedAllocator::Create(int bufferSize, int blockSize_, void* buffer, void*, MemTracker*, bool threadSafe) {
  blockSize = blockSize_;
  numBlocks = blockSize > 0 ? bufferSize / blockSize : 0;
  bufferStart = static_cast<u8*>(buffer);
  bufferEnd = bufferStart + static_cast<ptrdiff_t>(numBlocks) * blockSize;
  // Free blocks link to each other with 32-bit words.
  if (numBlocks > 0) {
    ToWord(bufferStart);
    ToWord(bufferEnd - 1);
  }
  freeList = numBlocks > 0 ? reinterpret_cast<FixedHeader*>(bufferStart) : nullptr;
  for (int i = 0; i < numBlocks; ++i) {
    FixedHeader* h = reinterpret_cast<FixedHeader*>(bufferStart + static_cast<ptrdiff_t>(i) * blockSize);
    h->next = (i + 1 < numBlocks) ? ToWord(bufferStart + static_cast<ptrdiff_t>(i + 1) * blockSize) : 0;
  }
  beThreadSafe = threadSafe;
  if (beThreadSafe) memMutex.Create();
}

void* FixedAllocator::Alloc(int size, eMemMgrTag) {
  if (size == 0) return nullptr;
  if (beThreadSafe) memMutex.Enter();
  FixedHeader* h = freeList;
  if (h) freeList = FromWord(h->next);
  if (beThreadSafe) memMutex.Exit();
  return h;
}

bool FixedAllocator::Owns(const void* mem) const {
  auto p = reinterpret_cast<uintptr_t>(mem);
  return p >= reinterpret_cast<uintptr_t>(bufferStart) && p < reinterpret_cast<uintptr_t>(bufferEnd);
}

bool FixedAllocator::Free(void* mem) {
  if (!Owns(mem)) return false;
  if (beThreadSafe) memMutex.Enter();
  FixedHeader* h = static_cast<FixedHeader*>(mem);
  h->next = ToWord(freeList);
  freeList = h;
  if (beThreadSafe) memMutex.Exit();
  return true;
}

int FixedAllocator::GetMemorySize(const void* mem) const { return mem ? blockSize : -1; }

int FixedAllocator::CountFree() const {
  int n = 0;
  for (FixedHeader* h = freeList; h; h = FromWord(h->next)) ++n;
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
}

void PoolManager::Destroy() {
  for (int i = kNumPools - 1; i >= 0; --i)
    if (falloc[i]) falloc[i]->~FixedAllocator();
  for (int i = kNumPools - 1; i >= 0; --i) {
    if (falloc[i]) FreePhysicalMemory(falloc[i], sizeof(FixedAllocator), eMemMgrTag_PoolManager, PHYS_MEM_MAIN);
    falloc[i] = nullptr;
    if (fixedBuffer[i]) FreePhysicalMemory(fixedBuffer[i], kBufferSizes[i], eMemMgrTag_PoolManager, PHYS_MEM_MAIN);
    fixedBuffer[i] = nullptr;
  }
}

void* PoolManager::Alloc(int size, eMemMgrTag tag) {
  if (size <= 0 || !falloc[0]) return nullptr;
  void* p = nullptr;
  for (int i = 0; i < kNumPools && !p; ++i) {
    if (size <= kBlockSizes[i] && falloc[i]) p = falloc[i]->Alloc(size, tag);
  }
  return p;
}

bool PoolManager::Owns(const void* mem) const {
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Owns(mem)) return true;
  return false;
}

bool PoolManager::Free(void* mem) {
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Free(mem)) return true;
  return false;
}

int PoolManager::GetMemorySize(const void* mem) const {
  for (int i = 0; i < kNumPools; ++i)
    if (falloc[i] && falloc[i]->Owns(mem)) return falloc[i]->GetBlockSize();
  return 0;
}

}  // namespace Memory
