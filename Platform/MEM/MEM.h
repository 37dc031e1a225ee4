// Expanded heaps of the console's memory library: variable-size blocks inside
// one region, allocated first fit from the bottom, or from the top when the
// alignment is negative, resizable in place.
//
//   MEMHeapHandle h = MEMCreateExpHeapEx(lo, size, 0);
//   void* p = MEMAllocFromExpHeapEx(h, 100, 32);    // bottom, 32-aligned
//   void* q = MEMAllocFromExpHeapEx(h, 100, -32);   // top end
//   MEMFreeToExpHeap(h, p);
#pragma once

#include "Platform/Types.h"

struct MEMiHeapHead;
typedef MEMiHeapHead* MEMHeapHandle;

#define MEM_HEAP_INVALID_HANDLE nullptr

// Option flags of heap creation.
#define MEM_HEAP_OPT_0_CLEAR (1 << 0)      // zero blocks on allocation
#define MEM_HEAP_OPT_DEBUG_FILL (1 << 1)   // accepted, not used
#define MEM_HEAP_OPT_THREAD_SAFE (1 << 2)  // lock every call

// Allocation modes.
#define MEM_EXPHEAP_ALLOC_MODE_FIRST 0  // first block that fits
#define MEM_EXPHEAP_ALLOC_MODE_NEAR 1   // the smallest block that fits

// Bytes of bookkeeping in front of every block.
#define MEM_EXPHEAP_BLOCK_HEADER_SIZE 16

extern "C" {

MEMHeapHandle MEMCreateExpHeapEx(void* startAddress, u32 size, u16 optFlag);
inline MEMHeapHandle MEMCreateExpHeap(void* startAddress, u32 size) { return MEMCreateExpHeapEx(startAddress, size, 0); }
// Returns the start of the region; the heap can no longer be used.
void* MEMDestroyExpHeap(MEMHeapHandle heap);

// A null result when nothing fits; alignment is a power of two of at least 4
// (smaller values are raised to 4); a negative alignment takes the block from
// the top end of the heap.
void* MEMAllocFromExpHeapEx(MEMHeapHandle heap, u32 size, int alignment);
void MEMFreeToExpHeap(MEMHeapHandle heap, void* memBlock);
// Grows or shrinks a block in place; returns its new size, 0 when it cannot.
u32 MEMResizeForMBlockExpHeap(MEMHeapHandle heap, void* memBlock, u32 size);

u32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap);
// The host's addition: the most bytes of the heap's block region that have
// been in use at once (the blocks with their headers and padding).
u32 MEMGetHighWaterForExpHeap(MEMHeapHandle heap);
// The largest block that could be allocated with the given alignment.
u32 MEMGetAllocatableSizeForExpHeapEx(MEMHeapHandle heap, int alignment);
// Usable bytes of a block (at least what was asked for).
u32 MEMGetSizeForMBlockExpHeap(const void* memBlock);

u16 MEMSetAllocModeForExpHeap(MEMHeapHandle heap, u16 mode);
u16 MEMGetAllocModeForExpHeap(MEMHeapHandle heap);

// The heap whose region contains the address, or null.
MEMHeapHandle MEMFindContainHeap(const void* memBlock);
void* MEMGetHeapStartAddress(MEMHeapHandle heap);
void* MEMGetHeapEndAddress(MEMHeapHandle heap);

// Walks the heap and checks its bookkeeping; false (with a report when
// printErr is set) when it finds damage.
BOOL MEMCheckExpHeap(MEMHeapHandle heap, BOOL printErr);

}  // extern "C"
