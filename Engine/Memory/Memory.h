// The global heap: every allocation of the system goes through here.
//
// Two expanded heaps over the console's MEM1 and MEM2 arenas, a 16-byte
// default alignment, an 8-byte header in front of every heap block, and four
// fixed pools (4, 16, 32, 48 bytes) for small requests of alignment at most 4.
// Running out of memory reports and stops the program; no global-heap
// allocation returns null for lack of memory.
//
//   Foo* f = new (Memory::GlobalHeap, eMemMgrTag_Scene) Foo;
//   Memory::Delete(Memory::GlobalHeap, f);
//   u8* buf = NewArray<unsigned char>(Memory::GlobalHeapMain, eMemMgrTag_IO, 4096, 32);
//   DeleteArray(Memory::GlobalHeapMain, buf, 4096);
#pragma once

#include "Engine/Memory/MemTags.h"
#include "Platform/Types.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace System {
class CriticalSection;
}

namespace Memory {

// Which arena a physical request tries first. A scoped type, so that it can
// never be confused with a memory tag in a call.
enum class PhysicalMemoryPool : int {
  PHYS_MEM_MAIN = 0,       // MEM1
  PHYS_MEM_SECONDARY = 1,  // MEM2
  PHYS_MEM_HEAP_DEF = 1,
};
using enum PhysicalMemoryPool;

enum GlobalHeapEnum {
  GlobalHeap = 0,           // the tag chooses the heap
  GlobalHeapMain = 1,
  GlobalHeapSecondary = 2,
  GlobalHeapDefault = 2,
};

// Tag types that select the other allocators in operator new and NewArray.
enum ThreadStackEnum { ThreadStack = 0 };
enum UpdateFrameEnum { UpdateFrame = 0 };
enum EntityPoolEnum { EntityPool = 0 };

extern bool IsHeapInitialized;
extern s32 mem1ArenaSize;
extern s32 mem2ArenaSize;
extern System::CriticalSection gMemMutex;

// --- Physical memory -------------------------------------------------------
void InitializeMemory();
void* AllocPhysicalMemory(u32 size, eMemMgrTag tag, int align, PhysicalMemoryPool pool);
void FreePhysicalMemory(void* mem, u32 size, eMemMgrTag tag, PhysicalMemoryPool pool);
void* AllocPhysicalMemory1(u32 size, int align);
void* AllocPhysicalMemory2(u32 size, int align);
void FreePhysicalMemory1(void* mem);
void FreePhysicalMemory2(void* mem);
bool ResizePhysicalMemory1(void* mem, u32 size);
int GetPhysicalMemoryFreeMax(int pool);
int GetPhysicalMemoryFreeMin(int pool);
inline int GetPhysicalMemoryFreeMax(PhysicalMemoryPool pool) { return GetPhysicalMemoryFreeMax(static_cast<int>(pool)); }
inline int GetPhysicalMemoryFreeMin(PhysicalMemoryPool pool) { return GetPhysicalMemoryFreeMin(static_cast<int>(pool)); }
bool IsUsingExtendedMemory();

// --- The global heap -------------------------------------------------------
void* AllocGlobalHeap(u32 size, GlobalHeapEnum pool, int align, eMemMgrTag memTag, bool allocFromBack);
inline void* AllocGlobalHeap(u32 size, GlobalHeapEnum pool, eMemMgrTag memTag, bool allocFromBack) {
  return AllocGlobalHeap(size, pool, 16, memTag, allocFromBack);
}
void FreeGlobalHeap(void* mem, GlobalHeapEnum pool);
// Whether a global-heap block of size bytes with that alignment fits the
// largest free block of one arena (0: MEM1, 1: MEM2) now. The global heap
// stops the program rather than answer null, so a caller with somewhere
// else to go asks first.
bool GlobalHeapBlockFits(int arena, u32 size, int align);
void* ReallocGlobalHeap(void* oldMem, u32 newSize, GlobalHeapEnum pool, eMemMgrTag memTag, bool forceInPlace);
u32 GetMemorySize(const void* mem);
// A byte count as the heaps take it. One that does not fit 32 bits is more
// than both arenas hold: the program reports it and stops, as when out of
// memory.
u32 CheckedSize(std::size_t bytes);

// Written in front of every heap block.
struct DebugBlock {
  u32 size;       // bytes requested from the physical heap, header and slack included
  u32 allocAddr;  // start of the physical block (a 32-bit address)
};
static_assert(sizeof(DebugBlock) == 8);

class MallocDebugWrapper {
 public:
  // The heap choice is not kept; the arenas are set up on first use.
  constexpr MallocDebugWrapper(GlobalHeapEnum, PhysicalMemoryPool p) : pool(p) {}
  void* Alloc(u32 size, eMemMgrTag tag, int align, bool allocFromBack);
  void Free(void* mem);
  bool Resize(void* mem, u32 size);
  u32 GetMemorySize(const void* mem) const;
  PhysicalMemoryPool GetPool() const { return pool; }

 private:
  PhysicalMemoryPool pool;
};

extern MallocDebugWrapper globalMallocAllocatorMain;
extern MallocDebugWrapper globalMallocAllocatorSecondary;

// --- Abstract allocators -----------------------------------------------------
struct AbstractAllocator {
  void* (*allocCB)(AbstractAllocator* allocator, int size, eMemMgrTag tag);
  void (*freeCB)(AbstractAllocator* allocator, void* block, int size);
};

extern AbstractAllocator aaGlobalHeap;
extern AbstractAllocator aaThreadStack;
extern AbstractAllocator aaUpdateFrame;
extern AbstractAllocator aaRenderFrame;
extern AbstractAllocator aaEntityPool;

inline void* Alloc(AbstractAllocator* a, int size, eMemMgrTag tag) { return a->allocCB(a, size, tag); }

// Destroys an object made with the global heap's operator new and frees it.
template <typename T>
void Delete(GlobalHeapEnum heap, T* obj);

}  // namespace Memory

// --- Allocation operators ----------------------------------------------------
void* operator new(std::size_t size, Memory::GlobalHeapEnum heap, eMemMgrTag tag);
void* operator new(std::size_t size, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag);
void* operator new[](std::size_t size, Memory::GlobalHeapEnum heap, eMemMgrTag tag);
void* operator new[](std::size_t size, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag);
void operator delete(void* mem, Memory::GlobalHeapEnum heap) noexcept;
// Matching forms, used only if a constructor run by the operators above fails.
void operator delete(void* mem, Memory::GlobalHeapEnum heap, eMemMgrTag tag) noexcept;
void operator delete(void* mem, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag) noexcept;
void operator delete[](void* mem, Memory::GlobalHeapEnum heap, eMemMgrTag tag) noexcept;
void operator delete[](void* mem, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag) noexcept;

// The C library's allocation hooks: the same as plain operator new and delete.
extern "C" void* __sys_alloc(std::size_t size);
extern "C" void __sys_free(void* mem);

// --- Allocation templates ------------------------------------------------------
namespace Memory::Detail {
template <typename T>
T* ConstructArray(void* mem, int count) {
  if (!mem) return nullptr;
  T* p = static_cast<T*>(mem);
  if constexpr (!std::is_trivially_default_constructible_v<T>) {
    for (int i = 0; i < count; ++i) ::new (static_cast<void*>(p + i)) T;
  }
  return p;
}
template <typename T>
void DestroyArray(T* p, int count) {
  if constexpr (!std::is_trivially_destructible_v<T>) {
    for (int i = 0; i < count; ++i) p[i].~T();
  }
}
}  // namespace Memory::Detail

// count elements from the global heap (alignment 16), default-constructed in
// index order. No count is stored: DeleteArray is told it.
template <typename T, typename H>
  requires std::is_same_v<H, Memory::GlobalHeapEnum>
T* NewArray(H heap, eMemMgrTag tag, int count) {
  void* mem = Memory::AllocGlobalHeap(Memory::CheckedSize(sizeof(T) * std::size_t{static_cast<u32>(count)}), heap, 16,
                                      tag, false);
  return Memory::Detail::ConstructArray<T>(mem, count);
}

// Raw bytes with a given alignment (0 counts as 1).
template <typename T, typename H>
  requires(std::is_same_v<H, Memory::GlobalHeapEnum> && (std::is_same_v<T, unsigned char> || std::is_same_v<T, char>))
T* NewArray(H heap, eMemMgrTag tag, int size, int align) {
  if (align == 0) align = 1;
  return static_cast<T*>(Memory::AllocGlobalHeap(static_cast<u32>(size), heap, align, tag, false));
}

// Bytes for the asset world's entity pool: the global heap.
template <typename T, typename H>
  requires(std::is_same_v<H, Memory::EntityPoolEnum> && std::is_same_v<T, unsigned char>)
T* NewArray(H, eMemMgrTag tag, int size) {
  return static_cast<T*>(Memory::AllocGlobalHeap(static_cast<u32>(size), Memory::GlobalHeap, 16, tag, false));
}

template <typename H, typename T>
  requires std::is_same_v<H, Memory::GlobalHeapEnum>
void DeleteArray(H heap, T* mem, int count) {
  if (!mem) return;
  Memory::Detail::DestroyArray(mem, count);
  Memory::FreeGlobalHeap(const_cast<std::remove_const_t<T>*>(mem), heap);
}

template <typename H, typename T>
  requires(std::is_same_v<H, Memory::EntityPoolEnum> && std::is_same_v<T, unsigned char>)
void DeleteArray(H, T* mem, int) {
  Memory::FreeGlobalHeap(mem, Memory::GlobalHeap);
}

template <typename H, typename T>
  requires std::is_same_v<H, Memory::AbstractAllocator>
void DeleteArray(H* allocator, T* mem, int size) {
  allocator->freeCB(allocator, mem, size);
}

template <typename H, typename T>
  requires std::is_same_v<H, Memory::GlobalHeapEnum>
void Delete(H heap, T* obj) {
  if (!obj) return;
  void* start;
  if constexpr (std::is_polymorphic_v<T>) {
    start = dynamic_cast<void*>(const_cast<std::remove_const_t<T>*>(obj));  // the most-derived object
  } else {
    start = const_cast<std::remove_const_t<T>*>(obj);
  }
  obj->~T();
  operator delete(start, heap);
}

namespace Memory {
template <typename T>
void Delete(GlobalHeapEnum heap, T* obj) {
  ::Delete<GlobalHeapEnum, T>(heap, obj);
}
}  // namespace Memory
