/*
 * Hands out memory that is released a whole level at a time, and builds free-list pools on top of
 * it. A request passes from xMemAlloc through PushMemory to the current bucket or, with none
 * current, to the top level; Allocate then takes a 4-byte slot, room in a 64 KB block, or a
 * separate heap allocation. Popping a level or bucket returns its blocks and recorded oversized
 * allocations to the global heap and runs no destructors. These paths share memWatermark, so
 * xMemInit must come before the first allocation, push or pop.
 */
#include "Core/x/xMemMgr.h"

#include "Engine/Memory/ThreadStack.h"
#include "Platform/OS/OS.h"

#include <cstdint>
#include <cstring>

xMemWatermark* memWatermark = nullptr;

namespace {

constexpr u32 kSmallLimit = 4;   // requests up to this size share 16-byte chunks
constexpr u32 kSmallChunk = 16;

inline std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// free counts down from 0xFFF0, so the cursor is measured back from the block's end: a fresh block
// gives b + 16, just past the header, and after a 32-byte allocation (free 0xFFD0) it gives b +
// 48.
u8* BlockPayloadCursor(xMemWatermark::Block* b) {
  return reinterpret_cast<u8*>(b) + xMemWatermark::kBlockSize - static_cast<u32>(b->free);
}

// Steps 3 and 4 of an allocation: n is a multiple of 16.
void* AllocateRounded(xMemWatermark::WaterMark& wm, eMemMgrTag tag, u32 n) {
  // More than 0xFFF0 bytes cannot fit even an empty block. Such an allocation must be recorded
  // here, because no block chain leads to it when the level is popped.
  if (n > static_cast<u32>(xMemWatermark::kPayloadSize)) {
    auto* p = static_cast<unsigned char*>(Memory::AllocGlobalHeap(n, Memory::GlobalHeap, 16, tag, false));
    wm.overSizedList.PushBack(p);
    return p;
  }
  // First fit from the newest block; older blocks stay in the search, so their tails can still
  // serve small requests.
  xMemWatermark::Block* b = wm.blockPtr;
  while (b && static_cast<u32>(b->free) < n) b = b->next;
  if (!b) {
    b = static_cast<xMemWatermark::Block*>(
        Memory::AllocGlobalHeap(xMemWatermark::kBlockSize, Memory::GlobalHeap, 16, eMemMgrTag_xMemStatic, false));
    b->next = wm.blockPtr;
    b->free = xMemWatermark::kPayloadSize;
    wm.blockPtr = b;
  }
  u8* result = BlockPayloadCursor(b);
  b->free -= static_cast<s32>(n);
  return result;
}

void* Allocate(xMemWatermark::WaterMark& wm, eMemMgrTag tag, u32 size) {
  if (size == 0) return nullptr;
  if (size <= kSmallLimit) {
    // One test covers a cursor still null and a chunk used up. A chunk at 0x1000 gives 0x1000,
    // 0x1004, 0x1008 and 0x100C; the cursor then stands at 0x1010, a multiple of 16, and the next
    // request fetches a new chunk.
    if (Addr(wm.smallAlloc) % kSmallChunk == 0)
      wm.smallAlloc = static_cast<u8*>(AllocateRounded(wm, eMemMgrTag_xMemStatic, kSmallChunk));
    u8* result = wm.smallAlloc;
    wm.smallAlloc += kSmallLimit;
    return result;
  }
  // Sizes that cannot be rounded go unrounded to the heap, which stops the
  // program for lack of memory.
  const u32 n = size > 0xFFFFFFF0u ? size : (size + 15u) & ~15u;
  // A size of 20 goes on as 32, while adding 15 to 0xFFFFFFF1 would wrap to 0 and reserve no room.
  return AllocateRounded(wm, tag, n);
}

bool InOversizedList(xMemWatermark::WaterMark& wm, const void* p) {
  for (auto it = wm.overSizedList.CreateIterator(); it; ++it)
    if (*it == p) return true;
  return false;
}

// The oversized allocation of a live level or open bucket that starts at p.
bool IsOversized(xMemWatermark& stack, const void* p) {
  for (int i = 0; i < stack.numWatermarks; ++i)
    if (InOversizedList(stack.watermarks[i], p)) return true;
  for (auto& b : stack.buckets)
    if (b.used && InOversizedList(b, p)) return true;
  return false;
}

}  // namespace

// --- The stack ---------------------------------------------------------------------

xMemWatermark::xMemWatermark() { watermarks[0].used = true; }

xMemWatermark::~xMemWatermark() {
  for (auto& wm : watermarks) FreeBlocks(wm);
  for (auto& b : buckets) FreeBlocks(b);
}

void* xMemWatermark::PushMemory(int bucket, eMemMgrTag tag, u32 size) {
  WaterMark& wm = bucket >= 0 ? buckets[bucket] : watermarks[numWatermarks - 1];
  return Allocate(wm, tag, size);
}

int xMemWatermark::PushWatermark() {
  if (numWatermarks >= kMaxLevels) {
    OSReport("xMemPushBase: all %d levels are in use; the push is refused\n", kMaxLevels);
    return kMaxLevels;
  }
  WaterMark& wm = watermarks[numWatermarks];
  wm.blockPtr = nullptr;
  // FreeBlocks leaves this cursor as it was, so without the reset a reused slot could hand out
  // pieces of a freed chunk.
  wm.smallAlloc = nullptr;
  wm.used = true;
  // An open bucket stays open but is no longer the target, and popping this level does not make it
  // current again.
  currBucket = -1;
  return numWatermarks++;
}

void xMemWatermark::PopWatermark(int level) {
  const int old = numWatermarks;
  // The result is the number of levels to keep: with 5 levels, 3 frees levels 4 and 3, and -1
  // becomes 4 and frees just the top. The 32 from a refused push matches no level, so the loop
  // does not run.
  int count = level >= 0 ? level : old + level;
  if (count < 1) count = 1;
  for (int i = old - 1; i >= count; --i) {
    FreeBlocks(watermarks[i]);
    watermarks[i].used = false;
  }
  if (count < old) numWatermarks = count;
}

int xMemWatermark::PushBucket() {
  for (int i = 0; i < kMaxBuckets; ++i) {
    WaterMark& b = buckets[i];
    if (b.used) continue;
    b.blockPtr = nullptr;
    b.smallAlloc = nullptr;
    b.used = true;
    currBucket = i;
    ++numBuckets;
    return i;
  }
  OSReport("xMemPushBucket: all %d buckets are open; the push is refused\n", kMaxBuckets);
  return -1;
}

void xMemWatermark::PopBucket(int id) {
  if (id < 0 || id >= kMaxBuckets) return;
  WaterMark& b = buckets[id];
  if (!b.used) return;  // not open: nothing to free or count
  FreeBlocks(b);
  b.used = false;
  // Allocations fall back to the top level, even if another bucket was current before this one was
  // opened.
  if (currBucket == id) currBucket = -1;
  --numBuckets;
}

void xMemWatermark::FreeBlocks(WaterMark& wm) {
  for (Block* b = wm.blockPtr; b;) {
    // The link lives inside the block, so it is read before the block is freed.
    Block* next = b->next;
    Memory::FreeGlobalHeap(b, Memory::GlobalHeap);
    b = next;
  }
  wm.blockPtr = nullptr;
  for (auto it = wm.overSizedList.CreateIterator(); it; ++it) {
    Memory::FreeGlobalHeap(*it, Memory::GlobalHeap);
    *it = nullptr;
  }
  wm.overSizedList.Clear();
}

// Tests the address against the full 64 KB of each block, header included. Oversized allocations
// lie outside the blocks and give null.
const xMemWatermark::Block* xMemWatermark::FindBlock(const void* p) const {
  auto search = [p](const WaterMark& wm) -> const Block* {
    for (const Block* b = wm.blockPtr; b; b = b->next)
      if (Addr(p) >= Addr(b) && Addr(p) < Addr(b) + kBlockSize) return b;
    return nullptr;
  };
  for (int i = 0; i < numWatermarks; ++i)
    if (const Block* b = search(watermarks[i])) return b;
  for (const WaterMark& b : buckets)
    if (b.used)
      if (const Block* found = search(b)) return found;
  return nullptr;
}

bool xMemWatermark::IsOwned(const void* p) const { return FindBlock(p) != nullptr; }

// --- Entry points --------------------------------------------------------------------

void xMemInit() {
  if (memWatermark) return;
  memWatermark = new xMemWatermark;
}

void xMemExit() {
  delete memWatermark;
  memWatermark = nullptr;
}

void* xMemAlloc(Memory::GlobalHeapEnum, u32 size, int, eMemMgrTag tag) {
  void* p = memWatermark->PushMemory(memWatermark->currBucket, tag, size);
  if (p) std::memset(p, 0, size);
  return p;
}

int xMemPushBase() { return memWatermark->PushWatermark(); }
void xMemPopBase(int level) { memWatermark->PopWatermark(level); }
int xMemPushBucket() { return memWatermark->PushBucket(); }
void xMemPopBucket(int id) { memWatermark->PopBucket(id); }

// An array in the stack is copied out to the global heap (the old copy stays
// until its level goes): the stack records no sizes, so as much of the old
// array is carried over as fits both the new size and the rest of the old
// block. A heap array grows in place when it can and never shrinks.
void* MEM_RTU_REALLOC_STATIC(void* mem, unsigned long size) {
  const u32 newSize = static_cast<u32>(size);
  if (mem) {
    u32 available = 0;
    // The stack is searched first because an address inside a block is not a heap allocation of
    // its own, so the heap's size query and realloc must not be given it.
    if (const xMemWatermark::Block* b = memWatermark->FindBlock(mem)) {
      // Measures to the block's end, not the array's: an array at offset 0xFF00 has 0x100 bytes
      // here, so growing it to 0x400 copies 0x100. Contents past the old elements are unspecified.
      available = static_cast<u32>(Addr(b) + xMemWatermark::kBlockSize - Addr(mem));
    } else if (IsOversized(*memWatermark, mem)) {
      // Recorded for freeing with its level, so it must not be moved by the heap.
      available = Memory::GetMemorySize(mem);
    }
    if (available) {
      void* fresh = Memory::AllocGlobalHeap(newSize, Memory::GlobalHeap, 16, eMemMgrTag_RealTimeUpdate, false);
      std::memcpy(fresh, mem, available < newSize ? available : newSize);
      return fresh;
    }
  }
  const u32 current = mem ? Memory::GetMemorySize(mem) : 0;
  if (newSize > current) return Memory::ReallocGlobalHeap(mem, newSize, Memory::GlobalHeap, eMemMgrTag_RealTimeUpdate, false);
  return mem;
}

void* operator new(std::size_t size, xMemStaticType, eMemMgrTag tag, u64) {
  return xMemAlloc(Memory::GlobalHeap, static_cast<u32>(size), 0, tag);
}

void* operator new[](std::size_t size, xMemStaticType, eMemMgrTag tag, u64) {
  return xMemAlloc(Memory::GlobalHeap, static_cast<u32>(size), 0, tag);
}

// --- Heap and scratch wrappers ----------------------------------------------------

void* xMemPushTemp(u32 size) {
  void* p = Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 16, eMemMgrTag_BufferAllocation, false);
  if (p) std::memset(p, 0, size);
  return p;
}

void xMemPopTemp(void* p) {
  if (p) Memory::FreeGlobalHeap(p, Memory::GlobalHeap);
}

void* xMemScratchPush(u32 size, int) {
  void* p = operator new[](size, Memory::ThreadStack, eMemMgrTag_BufferAllocation);
  if (p) std::memset(p, 0, size);
  return p;
}

void xMemScratchPop(void* p, u32 size) { operator delete[](p, Memory::ThreadStack, static_cast<int>(size)); }

void* mallocWrapper(u32 size, eMemMgrTag tag) {
  return Memory::AllocGlobalHeap(size, Memory::GlobalHeap, 16, tag, false);
}

void freeWrapper(void* p) {
  if (p) Memory::FreeGlobalHeap(p, Memory::GlobalHeap);
}

// --- Pools ---------------------------------------------------------------------------

namespace {

inline void* NextOf(const xMemPool* pool, void* element) {
  void* next;
  // Copying bytes lets the link sit at an unaligned NextOffset.
  std::memcpy(&next, static_cast<u8*>(element) + pool->NextOffset, sizeof(next));
  return next;
}

inline void SetNext(const xMemPool* pool, void* element, void* next) {
  std::memcpy(static_cast<u8*>(element) + pool->NextOffset, &next, sizeof(next));
}

}  // namespace

void xMemPoolSetup(xMemPool* pool, void* buffer, u32 nextOffset, u32 flags, void (*initCB)(xMemPool*, void*),
                   u32 size, u32 count, u32 numRealloc) {
  pool->FreeList = nullptr;
  pool->UsedList = nullptr;
  pool->NextOffset = static_cast<u16>(nextOffset);
  pool->Flags = static_cast<u16>(flags);
  pool->InitCB = initCB;
  pool->Buffer = buffer;
  pool->Size = static_cast<u16>(size);
  pool->NumRealloc = static_cast<u16>(numRealloc);
  pool->Total = 0;
  // Runs last because it reads the fields set above. With a null buffer or a count of 0 the pool
  // starts empty and the first xMemPoolAlloc tries to grow it.
  xMemPoolAddElements(pool, buffer, count);
}

void xMemPoolAddElements(xMemPool* pool, void* buffer, u32 count) {
  if (!buffer || count == 0) return;
  u8* first = static_cast<u8*>(buffer);
  for (u32 i = 0; i + 1 < count; ++i) SetNext(pool, first + i * pool->Size, first + (i + 1) * pool->Size);
  SetNext(pool, first + (count - 1) * pool->Size, pool->FreeList);
  // The links are already in place, so the callback must leave the pointer at NextOffset alone.
  if (pool->InitCB)
    for (u32 i = 0; i < count; ++i) pool->InitCB(pool, first + i * pool->Size);
  pool->FreeList = first;
  pool->Total += count;
}

void* xMemPoolAlloc(xMemPool* pool, eMemMgrTag tag) {
  if (!pool->FreeList) {
    const u32 count = pool->NumRealloc;
    // The new elements belong to the current bucket or level and go when it is popped, so the pool
    // must not be used beyond that. With NumRealloc 0 the request is for 0 bytes, nothing is added
    // and the caller gets null.
    xMemPoolAddElements(pool, xMemAlloc(Memory::GlobalHeap, count * pool->Size, 0, tag), count);
    if (!pool->FreeList) return nullptr;
  }
  void* element = pool->FreeList;
  pool->FreeList = NextOf(pool, element);
  if (pool->Flags & kMemPoolKeepUsedList) {
    // Both lists use the same link, so the element must be off the free list before it joins this
    // one.
    SetNext(pool, element, pool->UsedList);
    pool->UsedList = element;
  }
  return element;
}

void xMemPoolFree(xMemPool* pool, void* element) {
  if (!element) return;
  if (pool->Flags & kMemPoolKeepUsedList) {
    void* prev = nullptr;
    // The list is singly linked, so finding the predecessor takes a walk over the elements handed
    // out. It has to finish before the SetNext below overwrites the element's link.
    for (void* e = pool->UsedList; e; prev = e, e = NextOf(pool, e)) {
      if (e != element) continue;
      if (prev) SetNext(pool, prev, NextOf(pool, e));
      else pool->UsedList = NextOf(pool, e);
      break;
    }
  }
  SetNext(pool, element, pool->FreeList);
  pool->FreeList = element;
}
