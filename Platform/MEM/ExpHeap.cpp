// Expanded heaps. The heap's bookkeeping lives at the start of its region;
// every block, free or used, starts with a 16-byte header whose links are
// 32-bit addresses (all heaps lie below 2 GB). Free blocks form a list in
// address order; neighbouring free blocks are merged on free.
//
// In the sanitizer build the usable bytes of used blocks are the only bytes
// of the block region the heap has reached that are marked addressable:
// headers, padding and free blocks are poisoned, so every function here,
// which reads them, is internal. Free space nothing has reached yet keeps the
// host's marks (see Reach).
#include "Platform/MEM/MEM.h"

#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"
#include "Platform/Sanitizer.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr u16 kSigFree = 0x4652;  // "FR"
constexpr u16 kSigUsed = 0x5544;  // "UD"
constexpr u32 kHeader = MEM_EXPHEAP_BLOCK_HEADER_SIZE;
constexpr u32 kMinFree = kHeader + 4;  // smallest free block worth keeping
constexpr u16 kGapMask = 0x7FFF;
constexpr u16 kFromTop = 0x8000;

struct Block {
  u16 sig;
  u16 attr;  // bytes of padding in front of a used block's header; bit 15: taken from the top
  u32 size;  // usable bytes after the header
  u32 prev;  // free list links (addresses)
  u32 next;
};
static_assert(sizeof(Block) == kHeader);

constexpr u32 kHeapSig = 0x45585048;  // "EXPH"

}  // namespace

struct MEMiHeapHead {
  u32 signature;
  u16 option;
  u16 mode;
  uintptr_t start;  // first byte of the block region
  uintptr_t end;    // one past the last byte
  u32 freeHead;
  u32 freeTail;
  // Where a first-fit search from the bottom may start: every free block
  // below `skipTo` holds at most `skipMax` bytes, so a request for more
  // cannot fit in any of them. 0: no such block known, search from the head.
  u32 skipTo;
  u32 skipMax;
  std::mutex lock;  // with MEM_HEAP_OPT_THREAD_SAFE
  MEMiHeapHead* nextHeap;
  // Bytes of the block region in free blocks (headers included) now, and
  // the fewest there have been.
  u32 freeBytes;
  u32 leastFree;
  // Sanitizer build: the free bytes no block has reached yet.
  uintptr_t untouchedLo;
  uintptr_t untouchedHi;
};

namespace {

MEMiHeapHead* gHeaps = nullptr;
std::mutex gHeapListLock;

PLATFORM_HEAP_INTERNAL inline Block* B(u32 a) { return static_cast<Block*>(Platform::WordToAddress(a)); }
PLATFORM_HEAP_INTERNAL inline u32 A(const void* p) { return Platform::AddressToWord(p); }
PLATFORM_HEAP_INTERNAL inline uintptr_t Payload(Block* b) { return reinterpret_cast<uintptr_t>(b) + kHeader; }
PLATFORM_HEAP_INTERNAL inline uintptr_t EndOf(Block* b) { return Payload(b) + b->size; }
inline uintptr_t AlignUp(uintptr_t v, u32 a) { return (v + a - 1) & ~static_cast<uintptr_t>(a - 1); }
inline uintptr_t AlignDown(uintptr_t v, u32 a) { return v & ~static_cast<uintptr_t>(a - 1); }

struct Lock {
  MEMiHeapHead* h;
  explicit Lock(MEMiHeapHead* heap) : h(heap) {
    if (h->option & MEM_HEAP_OPT_THREAD_SAFE) h->lock.lock();
  }
  ~Lock() {
    if (h->option & MEM_HEAP_OPT_THREAD_SAFE) h->lock.unlock();
  }
};

PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline Block* MakeFree(uintptr_t start, uintptr_t end) {
  Block* b = reinterpret_cast<Block*>(start);
  b->sig = kSigFree;
  b->attr = 0;
  b->size = static_cast<u32>(end - start - kHeader);
  b->prev = b->next = 0;
  return b;
}

// Inserts a free block between prev and next (either may be null). A block
// below the search start raises the bound on what lies below it.
PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline void LinkFree(MEMiHeapHead* h, Block* b, Block* prev,
                                                                   Block* next) {
  if (h->skipTo && A(b) < h->skipTo && b->size > h->skipMax) h->skipMax = b->size;
  h->freeBytes += b->size + kHeader;
  b->prev = prev ? A(prev) : 0;
  b->next = next ? A(next) : 0;
  if (prev) prev->next = A(b); else h->freeHead = A(b);
  if (next) next->prev = A(b); else h->freeTail = A(b);
}

// A block that leaves the list leaves the bound below the next one true.
PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline void UnlinkFree(MEMiHeapHead* h, Block* b) {
  if (A(b) == h->skipTo) h->skipTo = b->next;
  h->freeBytes -= b->size + kHeader;
  Block* prev = b->prev ? B(b->prev) : nullptr;
  Block* next = b->next ? B(b->next) : nullptr;
  if (prev) prev->next = b->next; else h->freeHead = b->next;
  if (next) next->prev = b->prev; else h->freeTail = b->prev;
}

// The sanitizer build marks free space as the heap reaches it rather than all
// at once, which would cost every program a pass over the marks of hundreds
// of megabytes. The bytes no block has reached yet, [untouchedLo,
// untouchedHi), lie inside one free block's bytes, never over a header, and
// keep the host's marks (addressable). Before the heap writes a header or
// hands out bytes in [a, b), the untouched stretch is cut back from its nearer
// end past them and some way further, so that an overrun of the last block
// still lands on poisoned bytes, and the part cut off is poisoned.
PLATFORM_HEAP_INTERNAL void Reach(MEMiHeapHead* h, uintptr_t a, uintptr_t b) {
  if (!PLATFORM_ASAN || b <= h->untouchedLo || a >= h->untouchedHi) return;
  constexpr uintptr_t kMargin = 4096, kStep = 65536;
  const uintptr_t lo = h->untouchedLo, hi = h->untouchedHi;
  const uintptr_t below = a > lo ? a - lo : 0, above = hi > b ? hi - b : 0;
  if (below <= above) {
    uintptr_t cut = AlignUp(b + kMargin, kStep);
    h->untouchedLo = cut < hi ? cut : hi;
    Platform::PoisonBytes(reinterpret_cast<void*>(lo), h->untouchedLo - lo);
  } else {
    uintptr_t cut = a > lo + kMargin ? AlignDown(a - kMargin, kStep) : lo;
    h->untouchedHi = cut > lo ? cut : lo;
    Platform::PoisonBytes(reinterpret_cast<void*>(h->untouchedHi), hi - h->untouchedHi);
  }
}

// Puts [start, end) back as free space, merging with its free neighbours.
// The caller has poisoned what was in use: free space that only moves
// between blocks is poisoned already, and poisoning it again would cost a
// pass over the sanitizer's marks of the whole arena.
PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline void ReleaseRegion(MEMiHeapHead* h, uintptr_t start, uintptr_t end) {
  // The free blocks either side of the region: the list is in address order,
  // so it is walked from whichever end lies nearer the region.
  Block* prev = nullptr;
  Block* next = nullptr;
  const uintptr_t first = h->freeHead, last = h->freeTail;
  if (!first || start - first <= (last > start ? last - start : 0)) {
    next = first ? B(h->freeHead) : nullptr;
    while (next && reinterpret_cast<uintptr_t>(next) < start) {
      prev = next;
      next = next->next ? B(next->next) : nullptr;
    }
  } else {
    prev = B(h->freeTail);
    while (prev && reinterpret_cast<uintptr_t>(prev) > start) {
      next = prev;
      prev = prev->prev ? B(prev->prev) : nullptr;
    }
  }
  if (prev && EndOf(prev) == start) {
    start = reinterpret_cast<uintptr_t>(prev);
    Block* pp = prev->prev ? B(prev->prev) : nullptr;
    UnlinkFree(h, prev);
    prev = pp;
  }
  if (next && reinterpret_cast<uintptr_t>(next) == end) {
    end = EndOf(next);
    Block* nn = next->next ? B(next->next) : nullptr;
    UnlinkFree(h, next);
    next = nn;
  }
  LinkFree(h, MakeFree(start, end), prev, next);
}

// Called once a block is taken or grown.
PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline void NoteUse(MEMiHeapHead* h) {
  if (h->freeBytes < h->leastFree) h->leastFree = h->freeBytes;
}

// Takes a used block for payload [payload, payload + size) out of free block fb.
PLATFORM_HEAP_INTERNAL [[gnu::always_inline]] inline void* Carve(MEMiHeapHead* h, Block* fb, uintptr_t payload, u32 size,
                                                                 bool fromTop) {
  uintptr_t start = reinterpret_cast<uintptr_t>(fb);
  uintptr_t end = EndOf(fb);
  Block* prev = fb->prev ? B(fb->prev) : nullptr;
  Block* next = fb->next ? B(fb->next) : nullptr;
  UnlinkFree(h, fb);

  uintptr_t hdr = payload - kHeader;
  u32 gap = static_cast<u32>(hdr - start);
  uintptr_t used_end = payload + size;
  const bool splitTail = end - used_end >= kMinFree;
  Reach(h, gap >= kMinFree ? hdr : start, splitTail ? used_end + kHeader : end);
  if (gap >= kMinFree) {
    Block* head = MakeFree(start, hdr);
    LinkFree(h, head, prev, next);
    prev = head;
    gap = 0;
  } else if (gap > 0) {
    // No stale header in the padding.
    Platform::UnpoisonBytes(reinterpret_cast<void*>(start), gap);
    std::memset(reinterpret_cast<void*>(start), 0, gap);
    Platform::PoisonBytes(reinterpret_cast<void*>(start), gap);
  }
  if (splitTail) {
    LinkFree(h, MakeFree(used_end, end), prev, next);
  } else {
    size = static_cast<u32>(end - payload);
  }
  Block* ub = reinterpret_cast<Block*>(hdr);
  ub->sig = kSigUsed;
  ub->attr = static_cast<u16>((gap & kGapMask) | (fromTop ? kFromTop : 0));
  ub->size = size;
  ub->prev = ub->next = 0;
  Platform::UnpoisonBytes(reinterpret_cast<void*>(payload), size);
  if (h->option & MEM_HEAP_OPT_0_CLEAR) std::memset(reinterpret_cast<void*>(payload), 0, size);
  NoteUse(h);
  return reinterpret_cast<void*>(payload);
}

PLATFORM_HEAP_INTERNAL Block* UsedHeader(MEMiHeapHead* h, const void* mem) {
  uintptr_t p = reinterpret_cast<uintptr_t>(mem);
  if (p < h->start + kHeader || p >= h->end) return nullptr;
  Block* b = reinterpret_cast<Block*>(p - kHeader);
  return b->sig == kSigUsed ? b : nullptr;
}

u32 NormaliseAlign(int alignment, bool* fromTop) {
  *fromTop = alignment < 0;
  u32 a = static_cast<u32>(alignment < 0 ? -alignment : alignment);
  if (a < 4) a = 4;
  if (a & (a - 1)) a = 1u << (32 - __builtin_clz(a));  // next power of two
  return a;
}

}  // namespace

extern "C" {

PLATFORM_HEAP_INTERNAL MEMHeapHandle MEMCreateExpHeapEx(void* startAddress, u32 size, u16 optFlag) {
  uintptr_t lo = AlignUp(reinterpret_cast<uintptr_t>(startAddress), 4);
  uintptr_t hi = AlignDown(reinterpret_cast<uintptr_t>(startAddress) + size, 4);
  if (!startAddress || hi <= lo || hi - lo < sizeof(MEMiHeapHead) + kMinFree + 32) return MEM_HEAP_INVALID_HANDLE;
  // Free blocks link to each other with 32-bit words: the whole region must
  // be one such a word can point into, checked before anything is set up.
  A(reinterpret_cast<void*>(lo));
  A(reinterpret_cast<void*>(hi - 1));
  MEMiHeapHead* h = reinterpret_cast<MEMiHeapHead*>(lo);
  // A region that held a heap before may still be marked.
  Platform::UnpoisonBytes(h, sizeof *h);
  std::memset(static_cast<void*>(h), 0, sizeof *h);
  h->signature = kHeapSig;
  h->option = optFlag;
  h->mode = MEM_EXPHEAP_ALLOC_MODE_FIRST;
  h->start = AlignUp(lo + sizeof(MEMiHeapHead), 32);
  h->end = hi;
  if (optFlag & MEM_HEAP_OPT_THREAD_SAFE) new (&h->lock) std::mutex;
  h->untouchedLo = h->start;
  h->untouchedHi = h->end;
  Reach(h, h->start, h->start + kHeader);
  LinkFree(h, MakeFree(h->start, h->end), nullptr, nullptr);
  h->leastFree = h->freeBytes;
  gHeapListLock.lock();
  h->nextHeap = gHeaps;
  gHeaps = h;
  gHeapListLock.unlock();
  return h;
}

PLATFORM_HEAP_INTERNAL void* MEMDestroyExpHeap(MEMHeapHandle heap) {
  if (!heap) return nullptr;
  gHeapListLock.lock();
  for (MEMiHeapHead** p = &gHeaps; *p; p = &(*p)->nextHeap) {
    if (*p == heap) {
      *p = heap->nextHeap;
      break;
    }
  }
  gHeapListLock.unlock();
  heap->signature = 0;
  // The region goes back to its owner whole.
  Platform::UnpoisonBytes(heap, heap->end - reinterpret_cast<uintptr_t>(heap));
  return heap;
}

PLATFORM_HEAP_INTERNAL void* MEMAllocFromExpHeapEx(MEMHeapHandle heap, u32 size, int alignment) {
  if (!heap || heap->signature != kHeapSig) return nullptr;
  Lock lock(heap);
  bool fromTop;
  u32 align = NormaliseAlign(alignment, &fromTop);
  if (size == 0) size = 1;
  if (size > 0x7FFFFFF0u) return nullptr;
  size = static_cast<u32>(AlignUp(size, 4));

  Block* best = nullptr;
  uintptr_t bestPayload = 0;
  u32 bestSize = 0xFFFFFFFFu;
  if (!fromTop && heap->mode == MEM_EXPHEAP_ALLOC_MODE_FIRST) {
    // First fit, starting past the blocks known to be too small. The blocks
    // passed over bound the new start: the first free block at or after the
    // one taken.
    const bool skip = heap->skipTo && size > heap->skipMax;
    u32 passedMax = skip ? heap->skipMax : 0;
    Block* passed = nullptr;  // the last block passed over
    const u32 start = skip ? heap->skipTo : heap->freeHead;
    for (Block* b = start ? B(start) : nullptr; b; b = b->next ? B(b->next) : nullptr) {
      uintptr_t payload = AlignUp(reinterpret_cast<uintptr_t>(b) + kHeader, align);
      if (payload + size > EndOf(b)) {
        if (b->size > passedMax) passedMax = b->size;
        passed = b;
        continue;
      }
      // The block before the one taken stays in the list through the carving.
      Block* before = passed ? passed : b->prev ? B(b->prev) : nullptr;
      void* p = Carve(heap, b, payload, size, false);
      heap->skipTo = before ? before->next : heap->freeHead;
      heap->skipMax = passedMax;
      return p;
    }
    return nullptr;
  }
  if (!fromTop) {
    for (Block* b = heap->freeHead ? B(heap->freeHead) : nullptr; b; b = b->next ? B(b->next) : nullptr) {
      uintptr_t payload = AlignUp(reinterpret_cast<uintptr_t>(b) + kHeader, align);
      if (payload + size > EndOf(b)) continue;
      if (b->size < bestSize) best = b, bestPayload = payload, bestSize = b->size;
    }
  } else {
    for (Block* b = heap->freeTail ? B(heap->freeTail) : nullptr; b; b = b->prev ? B(b->prev) : nullptr) {
      if (EndOf(b) < size) continue;
      uintptr_t payload = AlignDown(EndOf(b) - size, align);
      if (payload < reinterpret_cast<uintptr_t>(b) + kHeader) continue;
      if (heap->mode == MEM_EXPHEAP_ALLOC_MODE_FIRST) return Carve(heap, b, payload, size, true);
      if (b->size < bestSize) best = b, bestPayload = payload, bestSize = b->size;
    }
  }
  return best ? Carve(heap, best, bestPayload, size, fromTop) : nullptr;
}

PLATFORM_HEAP_INTERNAL void MEMFreeToExpHeap(MEMHeapHandle heap, void* memBlock) {
  if (!heap || !memBlock) return;
  Lock lock(heap);
  Block* b = UsedHeader(heap, memBlock);
  if (!b) OSPanic(__FILE__, __LINE__, "MEMFreeToExpHeap: %p is not a block of heap %p", memBlock, static_cast<void*>(heap));
  uintptr_t start = reinterpret_cast<uintptr_t>(b) - (b->attr & kGapMask);
  uintptr_t end = EndOf(b);
  b->sig = 0;
  Platform::PoisonBytes(reinterpret_cast<void*>(start), end - start);
  ReleaseRegion(heap, start, end);
}

PLATFORM_HEAP_INTERNAL u32 MEMResizeForMBlockExpHeap(MEMHeapHandle heap, void* memBlock, u32 size) {
  if (!heap || !memBlock) return 0;
  Lock lock(heap);
  Block* b = UsedHeader(heap, memBlock);
  if (!b) return 0;
  if (size == 0) size = 1;
  if (size > 0x7FFFFFF0u) return 0;
  size = static_cast<u32>(AlignUp(size, 4));
  uintptr_t payload = Payload(b);
  uintptr_t end = EndOf(b);

  // The free block right after this one, if any.
  Block* next = heap->freeHead ? B(heap->freeHead) : nullptr;
  while (next && reinterpret_cast<uintptr_t>(next) < end) next = next->next ? B(next->next) : nullptr;
  if (next && reinterpret_cast<uintptr_t>(next) != end) next = nullptr;

  if (size > b->size) {
    if (!next || EndOf(next) - payload < size) return 0;
    uintptr_t limit = EndOf(next);
    const bool splitTail = limit - (payload + size) >= kMinFree;
    Reach(heap, end, splitTail ? payload + size + kHeader : limit);
    UnlinkFree(heap, next);
    if (splitTail) {
      ReleaseRegion(heap, payload + size, limit);
      b->size = size;
    } else {
      b->size = static_cast<u32>(limit - payload);
    }
    Platform::UnpoisonBytes(reinterpret_cast<void*>(end), EndOf(b) - end);
    NoteUse(heap);
    return b->size;
  }
  if (size < b->size) {
    uintptr_t newEnd = payload + size;
    if (next || end - newEnd >= kMinFree) {
      b->size = size;
      Platform::PoisonBytes(reinterpret_cast<void*>(newEnd), end - newEnd);
      ReleaseRegion(heap, newEnd, end);
    }
  }
  return b->size;
}

PLATFORM_HEAP_INTERNAL u32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap) {
  if (!heap) return 0;
  Lock lock(heap);
  u32 total = 0;
  for (Block* b = heap->freeHead ? B(heap->freeHead) : nullptr; b; b = b->next ? B(b->next) : nullptr) total += b->size;
  return total;
}

PLATFORM_HEAP_INTERNAL u32 MEMGetHighWaterForExpHeap(MEMHeapHandle heap) {
  if (!heap) return 0;
  Lock lock(heap);
  return static_cast<u32>(heap->end - heap->start) - heap->leastFree;
}

PLATFORM_HEAP_INTERNAL u32 MEMGetAllocatableSizeForExpHeapEx(MEMHeapHandle heap, int alignment) {
  if (!heap) return 0;
  Lock lock(heap);
  bool fromTop;
  u32 align = NormaliseAlign(alignment, &fromTop);
  u32 best = 0;
  for (Block* b = heap->freeHead ? B(heap->freeHead) : nullptr; b; b = b->next ? B(b->next) : nullptr) {
    uintptr_t payload = AlignUp(reinterpret_cast<uintptr_t>(b) + kHeader, align);
    if (payload >= EndOf(b)) continue;
    u32 avail = static_cast<u32>(AlignDown(EndOf(b) - payload, 4));
    if (avail > best) best = avail;
  }
  return best;
}

PLATFORM_HEAP_INTERNAL u32 MEMGetSizeForMBlockExpHeap(const void* memBlock) {
  if (!memBlock) return 0;
  const Block* b = reinterpret_cast<const Block*>(static_cast<const char*>(memBlock) - kHeader);
  return b->sig == kSigUsed ? b->size : 0;
}

u16 MEMSetAllocModeForExpHeap(MEMHeapHandle heap, u16 mode) {
  if (!heap) return 0;
  u16 old = heap->mode;
  heap->mode = mode;
  return old;
}

u16 MEMGetAllocModeForExpHeap(MEMHeapHandle heap) { return heap ? heap->mode : 0; }

MEMHeapHandle MEMFindContainHeap(const void* memBlock) {
  uintptr_t p = reinterpret_cast<uintptr_t>(memBlock);
  gHeapListLock.lock();
  MEMHeapHandle found = nullptr;
  for (MEMiHeapHead* h = gHeaps; h; h = h->nextHeap) {
    if (p >= reinterpret_cast<uintptr_t>(h) && p < h->end) {
      found = h;
      break;
    }
  }
  gHeapListLock.unlock();
  return found;
}

void* MEMGetHeapStartAddress(MEMHeapHandle heap) { return heap ? reinterpret_cast<void*>(heap->start) : nullptr; }
void* MEMGetHeapEndAddress(MEMHeapHandle heap) { return heap ? reinterpret_cast<void*>(heap->end) : nullptr; }

PLATFORM_HEAP_INTERNAL BOOL MEMCheckExpHeap(MEMHeapHandle heap, BOOL printErr) {
  if (!heap || heap->signature != kHeapSig) return FALSE;
  Lock lock(heap);
  // Walk the whole region block by block: free blocks must be exactly the free
  // list, in order, never adjacent to each other.
  uintptr_t p = heap->start;
  Block* expectFree = heap->freeHead ? B(heap->freeHead) : nullptr;
  bool lastFree = false;
  while (p < heap->end) {
    Block* b = reinterpret_cast<Block*>(p);
    if (b->sig == kSigFree) {
      if (b != expectFree || lastFree) {
        if (printErr) OSReport("MEMCheckExpHeap: free block %p out of place\n", static_cast<void*>(b));
        return FALSE;
      }
      expectFree = b->next ? B(b->next) : nullptr;
      lastFree = true;
      p = EndOf(b);
      continue;
    }
    // A used block may sit behind a few bytes of padding.
    bool found = false;
    for (u32 gap = 0; gap < kMinFree && p + gap + kHeader <= heap->end; gap += 4) {
      Block* u = reinterpret_cast<Block*>(p + gap);
      if (u->sig == kSigUsed && (u->attr & kGapMask) == gap) {
        p = EndOf(u);
        found = true;
        break;
      }
    }
    if (!found) {
      if (printErr) OSReport("MEMCheckExpHeap: damaged block at %p\n", reinterpret_cast<void*>(p));
      return FALSE;
    }
    lastFree = false;
  }
  if (p != heap->end || expectFree) {
    if (printErr) OSReport("MEMCheckExpHeap: region does not end at the heap's end\n");
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
