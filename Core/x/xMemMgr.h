// The game core's memory: the watermark stack, element pools and thin
// wrappers over the engine's global heap and scratch stack.
//
// Level-scoped memory comes from a stack of levels and is never freed piece
// by piece: everything allocated while a level is on top goes when that level
// is popped. Buckets are extra targets that can be opened and freed in any
// order.
//
//   int level = xMemPushBase();
//   Foo* f = new (xMemStatic, eMemMgrTag_Scene, 0) Foo;   // zeroed, level-owned
//   ...
//   xMemPopBase(level);                                    // f is gone
//
// Main thread only; nothing here takes a lock.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Engine/Util/BlockAllocatorArray.h"

#include <cstddef>

enum xMemStaticType { xMemStatic = 0 };

class xMemWatermark {
 public:
  static constexpr int kMaxLevels = 32;
  static constexpr int kMaxBuckets = 32;
  static constexpr u32 kBlockSize = 0x10000;
  static constexpr int kOversizedPerBlock = 64;

  // Header at the start of each 64 KB block; the payload behind it is handed
  // out from the low end upwards.
  struct Block {
    Block* next;  // the next older block of the chain
    s32 free;     // bytes still free in this block
    s32 pad[(16 - sizeof(Block*) - sizeof(s32)) / sizeof(s32)];  // keeps the payload 16-byte aligned
  };
  static_assert(sizeof(Block) == 16);
  static constexpr s32 kPayloadSize = static_cast<s32>(kBlockSize - sizeof(Block));

  // One level or one bucket.
  struct WaterMark {
    bool used = false;
    Block* blockPtr = nullptr;  // newest first
    u8* smallAlloc = nullptr;   // cursor in the current 16-byte chunk of 4-byte requests
    // Oversized allocations, recorded so that the pop frees them.
    Util::BlockAllocatorArray<unsigned char*> overSizedList{Memory::GlobalHeap, eMemMgrTag_Utils, kOversizedPerBlock};
  };

  xMemWatermark();
  ~xMemWatermark();
  xMemWatermark(const xMemWatermark&) = delete;
  xMemWatermark& operator=(const xMemWatermark&) = delete;

  // Allocates from a bucket (or from the top level when bucket is negative).
  void* PushMemory(int bucket, eMemMgrTag tag, u32 size);
  int PushWatermark();
  void PopWatermark(int level);
  int PushBucket();
  void PopBucket(int id);
  bool IsOwned(const void* p) const;
  // The block of a live level or open bucket that holds p, or null.
  const Block* FindBlock(const void* p) const;

  // Where allocations go now.
  WaterMark& Target() { return currBucket >= 0 ? buckets[currBucket] : watermarks[numWatermarks - 1]; }
  static void FreeBlocks(WaterMark& wm);

  s32 currBucket = -1;
  s32 numBuckets = 0;
  s32 numWatermarks = 1;
  WaterMark watermarks[kMaxLevels];
  WaterMark buckets[kMaxBuckets];
};

// The one watermark stack, made by xMemInit.
extern xMemWatermark* memWatermark;

// Creates the stack with level 0. Called once, from iSystemInit.
void xMemInit();
// Frees every level, bucket and the stack itself (tests start afresh).
void xMemExit();

// size bytes from the current target, zeroed; null for size 0. The heap and
// alignment are not used: results of more than 4 bytes are 16-byte aligned,
// smaller ones 4-byte aligned.
void* xMemAlloc(Memory::GlobalHeapEnum heap, u32 size, int align, eMemMgrTag tag);
// Pushes a level and returns its index. At 32 levels the push is refused with
// a report and the result is 32, a level whose pop frees nothing.
int xMemPushBase();
// Pops back to level (a negative level pops that many from the top); level 0
// is never freed.
void xMemPopBase(int level);
// Opens a bucket, makes it current and returns its index; -1 with a report
// when all 32 are open.
int xMemPushBucket();
// Frees bucket id; an id outside 0 to 31 is ignored.
void xMemPopBucket(int id);
// Grows an array that may live in the stack (see the source for the rules).
void* MEM_RTU_REALLOC_STATIC(void* mem, unsigned long size);

// Zeroed temporary block from the global heap, and its release.
void* xMemPushTemp(u32 size);
void xMemPopTemp(void* p);
// Zeroed block from the calling thread's scratch stack (null when it does not
// fit), and its release; pops come in the reverse order of the pushes.
void* xMemScratchPush(u32 size, int align);
void xMemScratchPop(void* p, u32 size);
// Plain global-heap blocks, not zeroed.
void* mallocWrapper(u32 size, eMemMgrTag tag);
void freeWrapper(void* p);

void* operator new(std::size_t size, xMemStaticType, eMemMgrTag tag, u64);
void* operator new[](std::size_t size, xMemStaticType, eMemMgrTag tag, u64);
// Stack memory is released with its level; these only match the forms above.
inline void operator delete(void*, xMemStaticType, eMemMgrTag, u64) noexcept {}
inline void operator delete[](void*, xMemStaticType, eMemMgrTag, u64) noexcept {}

// count default-constructed elements from the stack.
template <typename T, typename H>
  requires std::is_same_v<H, xMemStaticType>
T* NewArray(H, eMemMgrTag tag, int count) {
  void* mem = xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(T) * static_cast<u32>(count)), 0, tag);
  return Memory::Detail::ConstructArray<T>(mem, count);
}

// A pool of fixed-size elements with a free list; each element holds its own
// "next" pointer at NextOffset. Grows by NumRealloc elements from the stack's
// current target when empty.
struct xMemPool {
  void* FreeList = nullptr;
  u16 NextOffset = 0;
  u16 Flags = 0;  // bit 0: keep a list of the elements handed out
  void* UsedList = nullptr;
  void (*InitCB)(xMemPool* pool, void* element) = nullptr;
  void* Buffer = nullptr;
  u16 Size = 0;
  u16 NumRealloc = 0;
  u32 Total = 0;
};

constexpr u16 kMemPoolKeepUsedList = 1;

void xMemPoolSetup(xMemPool* pool, void* buffer, u32 nextOffset, u32 flags, void (*initCB)(xMemPool*, void*),
                   u32 size, u32 count, u32 numRealloc);
void xMemPoolAddElements(xMemPool* pool, void* buffer, u32 count);
// An element (not cleared), or null when the pool is empty and cannot grow.
void* xMemPoolAlloc(xMemPool* pool, eMemMgrTag tag);
void xMemPoolFree(xMemPool* pool, void* element);
