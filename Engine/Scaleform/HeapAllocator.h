// The Flash kit's system allocator: the kit's heaps take their segments
// from the engine's global heaps through it. Requests for the heaps the kit
// uses most (ids 3, 5 and 6) go to the fast memory (MEM1) while it has room,
// all others to the ordinary heap; usage is counted per memory. A request
// no heap can serve writes a report and a heap dump and stops the program.
//
//   Scaleform::HeapAllocatorGeneral alloc;
//   alloc.Create(Memory::GlobalHeap);
//   GSystem::Init(rootDesc, &alloc);
//   Scaleform::GetMemoryUsageCurrent(0);      // live bytes in MEM1
//   Scaleform::DumpScaleformHeapAllocations(); // memScaleform_01.txt in the diagnostics folder
#pragma once

#include "Engine/Memory/Memory.h"
#include "Platform/GFx/GMemory.h"

namespace Scaleform {

class HeapAllocatorGeneral : public GSysAlloc {
 public:
  // The allocator sfAllocator points to from now on.
  HeapAllocatorGeneral();
  ~HeapAllocatorGeneral() override;
  void Create(Memory::GlobalHeapEnum heap) { mHeap = heap; }

  void* Alloc(UPInt size, UPInt align, GMemoryHeap* heap) override;
  void Free(void* ptr, UPInt size, UPInt align, GMemoryHeap* heap) override;
  void* Realloc(void* oldPtr, UPInt oldSize, UPInt newSize, UPInt align, GMemoryHeap* heap) override;

  // Index 0: requests for fast-memory heaps (MEM1); 1: all others.
  int sfAllocCount[2] = {};
  int sfAllocUsageCurrent[2] = {};
  int sfAllocUsagePeak[2] = {};
  int sfAllocAlignWaste[2] = {};
  int sfAllocAlignWastePeak[2] = {};
  Memory::GlobalHeapEnum mHeap = Memory::GlobalHeap;
};

extern HeapAllocatorGeneral* sfAllocator;

// Heap ids 3, 5 and 6.
bool ShouldBeInFastMem(GMemoryHeap* heap);
// Counters of the allocator; 0 before it exists.
int GetMemoryUsageCount(int index);
int GetMemoryUsageCurrent(int index);
// Writes "memScaleform_NN.txt" (NN counting from 01 through the program's
// life) into the diagnostics folder: usage per memory, the kit's root heap
// and its direct children.
void DumpScaleformHeapAllocations();
// Tests: the next dump is number 01 again.
void ResetHeapDumpCount();

}  // namespace Scaleform
