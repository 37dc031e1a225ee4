/*
 * Passes the kit's memory requests to the engine's global heaps and keeps counters for two classes
 * of request. Alloc, Free and Realloc each work out the class from the requesting heap's id, so a
 * block must be freed with the same heap, size and align it was allocated with, or the counters
 * drift. When nothing fits, Alloc reports, dumps the heap tree through DumpVisitor and halts.
 */
#include "Engine/Scaleform/HeapAllocator.h"

#include "Platform/BigEndian.h"
#include "Platform/HostIO/HostIO.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Scaleform {

HeapAllocatorGeneral* sfAllocator = nullptr;

namespace {

constexpr eMemMgrTag kHeapTag = eMemMgrTag_ScaleformAlloc;
int gDumpCount = 0;

// The arenas the global heap tries for a request of the heap (and tag).
bool AnyArenaFits(u32 size, int align) {
  return Memory::GlobalHeapBlockFits(0, size, align) || Memory::GlobalHeapBlockFits(1, size, align);
}

// A negative step lowers the value and leaves the peak: 160 with -60 gives 100, peak still 160.
void Raise(int& value, int& peak, int by) {
  value += by;
  if (value > peak) peak = value;
}

}  // namespace

bool ShouldBeInFastMem(GMemoryHeap* heap) {
  if (!heap) return false;
  const UPInt id = heap->GetDesc().HeapId;
  return id == 3 || id == 5 || id == 6;
}

HeapAllocatorGeneral::HeapAllocatorGeneral() { sfAllocator = this; }

HeapAllocatorGeneral::~HeapAllocatorGeneral() {
  // A newer allocator may have taken the pointer over; it is then left alone.
  if (sfAllocator == this) sfAllocator = nullptr;
}

void* HeapAllocatorGeneral::Alloc(UPInt size, UPInt align, GMemoryHeap* heap) {
  const u32 bytes = Memory::CheckedSize(size);
  // The class follows the heap id, not where the block lands: a fast request that falls back to
  // mHeap still counts under 0, as Free can only tell by the heap.
  const int i = ShouldBeInFastMem(heap) ? 0 : 1;
  void* p = nullptr;
  // The global heap never answers null: a full heap is seen by asking for
  // its largest free block first.
  if (i == 0 && Memory::GlobalHeapBlockFits(0, bytes, static_cast<int>(align)))
    p = Memory::AllocGlobalHeap(bytes, Memory::GlobalHeapMain, static_cast<int>(align), kHeapTag, false);
  if (!p) {
    // An align of 0 becomes 1 for both the probe and the allocation.
    const int a = align ? static_cast<int>(align) : 1;
    if (AnyArenaFits(bytes, a)) p = Memory::AllocGlobalHeap(bytes, mHeap, a, kHeapTag, false);
  }
  if (!p) {
    OSReport("Scaleform out of memory!!\nSize: %d  Align: %d\n", static_cast<int>(size), static_cast<int>(align));
    DumpScaleformHeapAllocations();
    OSHalt("Scaleform out of memory");
  }
  ++sfAllocCount[i];
  // Counts the size as requested, not the checked one, to match what Free subtracts.
  Raise(sfAllocUsageCurrent[i], sfAllocUsagePeak[i], static_cast<int>(size));
  Raise(sfAllocAlignWaste[i], sfAllocAlignWastePeak[i], static_cast<int>(align));
  return p;
}

void HeapAllocatorGeneral::Free(void* ptr, UPInt size, UPInt align, GMemoryHeap* heap) {
  // Returns before the counters, so freeing null changes nothing.
  if (!ptr) return;
  Memory::FreeGlobalHeap(ptr, Memory::GlobalHeap);
  const int i = ShouldBeInFastMem(heap) ? 0 : 1;
  --sfAllocCount[i];
  sfAllocUsageCurrent[i] -= static_cast<int>(size);
  sfAllocAlignWaste[i] -= static_cast<int>(align);
}

void* HeapAllocatorGeneral::Realloc(void* oldPtr, UPInt oldSize, UPInt newSize, UPInt, GMemoryHeap* heap) {
  const int i = ShouldBeInFastMem(heap) ? 0 : 1;
  void* p = Memory::ReallocGlobalHeap(oldPtr, Memory::CheckedSize(newSize), i == 0 ? Memory::GlobalHeapMain : mHeap,
                                      kHeapTag, false);
  // The block remains one block, so only usage moves, by the difference: 100 to 160 adds 60. A
  // null result leaves the counters as they were.
  if (p) Raise(sfAllocUsageCurrent[i], sfAllocUsagePeak[i], static_cast<int>(newSize) - static_cast<int>(oldSize));
  return p;
}

int GetMemoryUsageCount(int index) { return sfAllocator && index >= 0 && index < 2 ? sfAllocator->sfAllocCount[index] : 0; }

int GetMemoryUsageCurrent(int index) {
  return sfAllocator && index >= 0 && index < 2 ? sfAllocator->sfAllocUsageCurrent[index] : 0;
}

namespace {
// The report is built in static memory: it is written when the heaps are full.
char gReport[16384];

class DumpVisitor : public GMemoryHeap::HeapVisitor {
 public:
  // Prints the child alone, which is why the dump writes the root with a separate Line call.
  void Visit(GMemoryHeap*, GMemoryHeap* child) override { Line(child); }
  void Line(GMemoryHeap* heap) {
    GMemoryHeap::HeapInfo info;
    heap->GetHeapInfo(&info);
    Append("%08X %9d %9d %s\n", Platform::AddressToWord(heap), static_cast<int>(heap->GetUsedSpace()),
           static_cast<int>(heap->GetFootprint()), info.pName);
  }
  void Append(const char* fmt, ...) PLATFORM_PRINTF(2, 3) {
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(gReport + length, sizeof gReport - length, fmt, args);
    va_end(args);
    // vsnprintf returns the full length even when it cuts the text. At 16380 a 40-character line
    // fits 3 characters, and length stops at 16383, so the space left never drops below one byte.
    if (n > 0) length = std::min(sizeof gReport - 1, length + static_cast<size_t>(n));
  }
  size_t length = 0;
};
}  // namespace

void ResetHeapDumpCount() { gDumpCount = 0; }

void DumpScaleformHeapAllocations() {
  char name[32];
  // Counted up before use, so the first dump is 01.
  std::snprintf(name, sizeof name, "memScaleform_%02d.txt", ++gDumpCount);
  OSReport("-- %s\n", name);
  DumpVisitor report;
  report.Append("MEM1: %d %d\nMEM2: %d %d\n", GetMemoryUsageCurrent(0), GetMemoryUsageCount(0), GetMemoryUsageCurrent(1),
                GetMemoryUsageCount(1));
  // Without a root heap the report holds just the two usage lines.
  if (GMemoryHeap* root = GMemory::GetGlobalHeap()) {
    report.Append("total: %9d %9d\n\n", static_cast<int>(root->GetTotalUsedSpace()),
                  static_cast<int>(root->GetTotalFootprint()));
    report.Line(root);
    root->VisitChildHeaps(&report);
  }
  HostIOWriteFile(name, gReport, static_cast<u32>(report.length));
}

}  // namespace Scaleform
