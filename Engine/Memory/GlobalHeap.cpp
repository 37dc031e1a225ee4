// The global heap over the two arenas, and the program-wide allocation
// operators.
#include "Engine/Memory/FixedAllocator.h"
#include "Engine/Memory/MemTracker.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Multithread.h"
#include "Platform/BigEndian.h"
#include "Platform/Host/SingleThread.h"
#include "Platform/MEM/MEM.h"
#include "Platform/OS/OS.h"
#include "Platform/Sanitizer.h"

#include <cstring>

namespace Memory {

// All of the module state is constant-initialised: the first allocation of a
// static initialiser may come before any constructor here has run.
constinit bool IsHeapInitialized = false;
constinit s32 mem1ArenaSize = 0;
constinit s32 mem2ArenaSize = 0;
constinit System::CriticalSection gMemMutex;
constinit MEMHeapHandle physicalMEM1Handle = nullptr;
constinit MEMHeapHandle physicalMEM2Handle = nullptr;

namespace {

// The memory lock for one call, left alone while the program has a single
// thread (nothing can race it then, and no code under the lock starts one).
class MemLock {
 public:
  // The answer is kept in held so that the destructor leaves the mutex exactly when the
  // constructor entered it. A failed allocation prints the free sizes while the lock is held, and
  // those functions lock again, so the mutex has to let its owner enter twice.
  MemLock() : held(!Platform::IsSingleThreaded()) {
    if (held) gMemMutex.Enter();
  }
  ~MemLock() {
    if (held) gMemMutex.Exit();
  }
  MemLock(const MemLock&) = delete;
  MemLock& operator=(const MemLock&) = delete;

 private:
  const bool held;
};

// Serves both as the size above which the second arena counts as extended and as the amount then
// left out of its reported free space.
constexpr u32 kExtendedLimit = 67108864;  // 64 MB

// The two arena heaps' bounds, which never move once made: a block's heap is
// found from them without a call or a lock.
struct ArenaBounds {
  MEMHeapHandle heap;
  uintptr_t start, end;
};
// Both ranges are empty until WiiMemInit fills them, so until then ArenaHeapOf finds no heap for
// any address.
constinit ArenaBounds gArenas[2] = {};

void NoteBounds(ArenaBounds& a, MEMHeapHandle h) {
  a = {h, reinterpret_cast<uintptr_t>(MEMGetHeapStartAddress(h)), reinterpret_cast<uintptr_t>(MEMGetHeapEndAddress(h))};
}

// Makes one expanded heap over the whole of each arena, from its low to its high address.
void WiiMemInit() {
  void* lo1 = OSGetMEM1ArenaLo();
  void* hi1 = OSGetMEM1ArenaHi();
  physicalMEM1Handle = MEMCreateExpHeapEx(lo1, static_cast<u32>(static_cast<u8*>(hi1) - static_cast<u8*>(lo1)), 0);
  MEMSetAllocModeForExpHeap(physicalMEM1Handle, MEM_EXPHEAP_ALLOC_MODE_FIRST);
  mem1ArenaSize = static_cast<s32>(static_cast<u8*>(hi1) - static_cast<u8*>(lo1));

  void* lo2 = OSGetMEM2ArenaLo();
  void* hi2 = OSGetMEM2ArenaHi();
  physicalMEM2Handle = MEMCreateExpHeapEx(lo2, static_cast<u32>(static_cast<u8*>(hi2) - static_cast<u8*>(lo2)), 0);
  MEMSetAllocModeForExpHeap(physicalMEM2Handle, MEM_EXPHEAP_ALLOC_MODE_FIRST);
  mem2ArenaSize = static_cast<s32>(static_cast<u8*>(hi2) - static_cast<u8*>(lo2));

  if (!physicalMEM1Handle || !physicalMEM2Handle) OSPanic(__FILE__, __LINE__, "cannot create the arena heaps");
  NoteBounds(gArenas[0], physicalMEM1Handle);
  NoteBounds(gArenas[1], physicalMEM2Handle);
}

// Pools count from 0 here, while the arena numbers in the out-of-memory report count from 1.
MEMHeapHandle HeapOf(int pool) {
  return pool == 0 ? physicalMEM1Handle : pool == 1 ? physicalMEM2Handle : nullptr;
}

// Runs with the memory lock held by the caller. The alignment printed is negative when the block
// was wanted from the back of the heap.
void ReportOutOfMemory(int firstArena, u32 size, int align) {
  OSReport("Out of MEM%d memory - Size requested: %d   Align: %d\n", firstArena, static_cast<int>(size), align);
  OSReport("Physical Memory Free:\n\tMEM1: %d bytes\n\tMEM2: %d bytes\n", GetPhysicalMemoryFreeMax(0),
           GetPhysicalMemoryFreeMax(1));
  OSReport("Largest Contiguous Block Free:\n\tMEM1: %d bytes\n\tMEM2: %d bytes\n", GetPhysicalMemoryFreeMin(0),
           GetPhysicalMemoryFreeMin(1));
}

[[noreturn]] void StopOutOfMemory() { OSHalt("out of physical memory"); }

// The second heap is tried when the first is full, so a block may lie in the arena that was not
// asked for. For that reason frees go by address and not by the pool named. Null comes back only
// after both heaps refused and the report was printed; whether to stop is left to the caller.
void* AllocFrom(MEMHeapHandle first, MEMHeapHandle second, int firstArena, u32 size, int align) {
  if (align == 0) align = 4;
  void* p = MEMAllocFromExpHeapEx(first, size, align);
  if (!p) p = MEMAllocFromExpHeapEx(second, size, align);
  if (!p) ReportOutOfMemory(firstArena, size, align);
  return p;
}

// The arena heap a block lies in, or null.
MEMHeapHandle ArenaHeapOf(const void* mem) {
  const auto p = reinterpret_cast<uintptr_t>(mem);
  for (const ArenaBounds& a : gArenas)
    if (p >= a.start && p < a.end) return a.heap;
  return nullptr;
}

// Finds the heap from the address alone, since AllocFrom may have fallen back to the other arena.
// An address in neither arena stops the program.
void FreeToContaining(void* mem) {
  MEMHeapHandle h = ArenaHeapOf(mem);
  if (!h)
    OSPanic(__FILE__, __LINE__, "free of %p, which no arena heap contains", mem);
  MEMFreeToExpHeap(h, mem);
}

// The arenas' blocks without the lock, for callers that hold it.
void* AllocArena(PhysicalMemoryPool pool, u32 size, int align) {
  // The pool only sets the order in which the arenas are tried.
  return pool == PHYS_MEM_MAIN ? AllocFrom(physicalMEM1Handle, physicalMEM2Handle, 1, size, align)
                               : AllocFrom(physicalMEM2Handle, physicalMEM1Handle, 2, size, align);
}

}  // namespace

void InitializeMemory() {
  if (IsHeapInitialized) return;
  WiiMemInit();
  gMemMutex.Create();
  // Set before the pools are made: their Create calls AllocPhysicalMemory, which calls this
  // function again, and with the flag still false it would build the heaps a second time without
  // end. The mutex must exist by now because that same call may lock it.
  IsHeapInitialized = true;
  // The pool manager and the main heap's tracker are the first users.
  if (!globalHeapBlockAllocatorMain.IsCreated())
    globalHeapBlockAllocatorMain.Create(&GetGlobalHeapTrackerMainInstance(), PHYS_MEM_MAIN);
}

// Does not return null: when both arenas refuse, the program halts.
void* AllocPhysicalMemory(u32 size, eMemMgrTag, int align, PhysicalMemoryPool pool) {
  InitializeMemory();
  MemLock lock;
  void* p = AllocArena(pool, size, align);
  if (!p) StopOutOfMemory();
  return p;
}

// Size, tag and pool are ignored; the address alone decides where the block goes.
void FreePhysicalMemory(void* mem, u32, eMemMgrTag, PhysicalMemoryPool) {
  if (!mem) return;
  MemLock lock;
  FreeToContaining(mem);
}

// Every entry to the arena heaps holds the memory lock: the display takes its
// frame buffers while the media thread makes its job lists.
void* AllocPhysicalMemory1(u32 size, int align) {
  // Unlike AllocPhysicalMemory, this neither halts on failure nor sets up the heaps: it prints the
  // report and returns null, and InitializeMemory must have run before.
  MemLock lock;
  return AllocArena(PHYS_MEM_MAIN, size, align);
}

void* AllocPhysicalMemory2(u32 size, int align) {
  MemLock lock;
  return AllocArena(PHYS_MEM_SECONDARY, size, align);
}

void FreePhysicalMemory1(void* mem) {
  if (!mem) return;
  MemLock lock;
  FreeToContaining(mem);
}

// The same as the first form, because the arena is found from the address.
void FreePhysicalMemory2(void* mem) { FreePhysicalMemory1(mem); }

// Changes the block where it stands and never moves it. False means the block is in no arena or
// the heap could not give it the new size.
bool ResizePhysicalMemory1(void* mem, u32 size) {
  MEMHeapHandle h = ArenaHeapOf(mem);
  if (!h) return false;
  MemLock lock;
  return MEMResizeForMBlockExpHeap(h, mem, size) != 0;
}

bool IsUsingExtendedMemory() {
  if (!physicalMEM2Handle) return false;
  auto span = reinterpret_cast<uintptr_t>(MEMGetHeapEndAddress(physicalMEM2Handle)) -
              reinterpret_cast<uintptr_t>(MEMGetHeapStartAddress(physicalMEM2Handle));
  return span > kExtendedLimit;
}

// Total free bytes of pool 0 or 1, or -1 for another pool or before the heaps exist. In an
// extended second arena 64 MB are held back from the figure: 70 MB free reads as 6 MB, and less
// than 64 MB free reads as a negative number, which is why the sum is signed and 64 bits wide.
int GetPhysicalMemoryFreeMax(int pool) {
  MEMHeapHandle h = HeapOf(pool);
  if (!h) return -1;
  MemLock lock;
  s64 v = MEMGetTotalFreeSizeForExpHeap(h);
  if (pool == 1 && IsUsingExtendedMemory()) v -= kExtendedLimit;
  return static_cast<int>(v);
}

// The largest single block obtainable at alignment 4, with the same 64 MB held back, so it too can
// be negative.
int GetPhysicalMemoryFreeMin(int pool) {
  MEMHeapHandle h = HeapOf(pool);
  if (!h) return -1;
  MemLock lock;
  s64 v = MEMGetAllocatableSizeForExpHeapEx(h, 4);
  if (pool == 1 && IsUsingExtendedMemory()) v -= kExtendedLimit;
  return static_cast<int>(v);
}

// --- Heap wrappers ---------------------------------------------------------------

namespace {
// The marks of a heap block for the sanitizer: of the physical block at
// start, only [mem, start + total) is the caller's; the padding and header in
// front and the physical heap's slack behind are not.
PLATFORM_HEAP_INTERNAL void MarkBlock(void* start, void* mem, u32 total) {
  u8* s = static_cast<u8*>(start);
  // For 100 bytes at alignment 16, total is 116 and mem is start + 16: the first 16 bytes are
  // poisoned, the next 100 opened, and what the heap added beyond 116 poisoned again. The header
  // just before mem is thus closed to ordinary code, and the functions that read it are marked
  // internal.
  Platform::PoisonBytes(s, static_cast<size_t>(static_cast<u8*>(mem) - s));
  Platform::UnpoisonBytes(mem, static_cast<size_t>(s + total - static_cast<u8*>(mem)));
  Platform::PoisonBytes(s + total, MEMGetSizeForMBlockExpHeap(start) - total);
}
}  // namespace

constinit MallocDebugWrapper globalMallocAllocatorMain(GlobalHeapMain, PHYS_MEM_MAIN);
constinit MallocDebugWrapper globalMallocAllocatorSecondary(GlobalHeapSecondary, PHYS_MEM_SECONDARY);

namespace {
// What a heap block of size bytes with that alignment takes from an arena:
// the block with its header and padding, and the arena alignment asked for.
struct PhysicalRequest {
  u32 total;
  int physAlign;
  bool fits32;  // false: the request does not even fit 32 bits
};
// Align must be 0 or a power of two. Up to 128 the arena aligns the block itself, and the extra is
// the 8 header bytes rounded up to the alignment: 8 for alignment 4, 16 for 16, 32 for 32. Above
// 128 the arena is asked for 128 only, and align + 7 spare bytes cover the header and the worst
// shift: 263 for alignment 256.
PhysicalRequest PhysicalRequestFor(u32 size, int align) {
  u32 ua = static_cast<u32>(align);
  PhysicalRequest r;
  if (ua > 128) {
    r.total = size + ua + 7;
    r.physAlign = 128;
  } else {
    if (ua == 0) ua = 1;
    r.total = size + ((ua + 7) & ~(ua - 1));
    r.physAlign = static_cast<int>(ua);
  }
  // A sum that wrapped is smaller than size: 0xFFFFFFFC at alignment 4 gives a total of 4.
  r.fits32 = r.total >= size;
  return r;
}
}  // namespace

// Repeats the arithmetic of a real request, with size 0 counted as 1 and small alignments raised
// to 4, but asks only the one arena and neither the other nor the small-block pools. The lock is
// released on return, so another thread may take the space before the caller does.
bool GlobalHeapBlockFits(int arena, u32 size, int align) {
  if (!IsHeapInitialized) InitializeMemory();
  const PhysicalRequest r = PhysicalRequestFor(size == 0 ? 1 : size, static_cast<u32>(align) <= 4 ? 4 : align);
  MEMHeapHandle h = HeapOf(arena);
  if (!r.fits32 || !h) return false;
  MemLock lock;
  return MEMGetAllocatableSizeForExpHeapEx(h, r.physAlign) >= r.total;
}

void* MallocDebugWrapper::Alloc(u32 size, eMemMgrTag, int align, bool allocFromBack) {
  if (size == 0) return nullptr;
  if (!IsHeapInitialized) InitializeMemory();
  MemLock lock;
  const PhysicalRequest r = PhysicalRequestFor(size, align);
  const u32 ua = static_cast<u32>(align);
  const u32 total = r.total;
  int physAlign = r.physAlign;
  if (!r.fits32) StopOutOfMemory();
  // The expanded heap takes a negative alignment as a request to place the block at its end.
  if (allocFromBack) physAlign = -physAlign;
  void* block = AllocArena(pool, total, physAlign);
  if (!block) StopOutOfMemory();
  uintptr_t a = ua > 128 ? ua : (ua < 1 ? 1 : ua);
  // Leaves at least 8 bytes for the header and then rounds up. A block at 0x90000080 with
  // alignment 256 gives the address 0x90000100, with the header at 0x900000F8.
  uintptr_t addr = (reinterpret_cast<uintptr_t>(block) + 8 + a - 1) & ~(a - 1);
  DebugBlock* hdr = reinterpret_cast<DebugBlock*>(addr - sizeof(DebugBlock));
  // The header records the whole arena request, not the caller's size, and where the arena block
  // starts; Free, Resize and GetMemorySize rely on both.
  hdr->size = total;
  hdr->allocAddr = Platform::AddressToWord(block);
  if (PLATFORM_ASAN) MarkBlock(block, reinterpret_cast<void*>(addr), total);
  return reinterpret_cast<void*>(addr);
}

// The arena knows the block by its own start, which differs from mem by the header and padding, so
// the recorded address is what gets freed. Nothing here depends on the wrapper's own pool, so
// either wrapper can free the other's blocks.
PLATFORM_HEAP_INTERNAL void MallocDebugWrapper::Free(void* mem) {
  if (!mem) return;
  MemLock lock;
  const DebugBlock* hdr = reinterpret_cast<const DebugBlock*>(static_cast<u8*>(mem) - sizeof(DebugBlock));
  FreeToContaining(Platform::WordToAddress(hdr->allocAddr));
}

PLATFORM_HEAP_INTERNAL bool MallocDebugWrapper::Resize(void* mem, u32 size) {
  if (!mem) return false;
  MemLock lock;
  DebugBlock* hdr = reinterpret_cast<DebugBlock*>(static_cast<u8*>(mem) - sizeof(DebugBlock));
  void* start = Platform::WordToAddress(hdr->allocAddr);
  // The distance from the arena block's start to mem stays as it was: a block 16 bytes in that is
  // to hold 200 needs 216. The header is rewritten only after the heap agreed, so a refusal leaves
  // the block unchanged.
  u32 total = size + static_cast<u32>(static_cast<u8*>(mem) - static_cast<u8*>(start));
  MEMHeapHandle h = ArenaHeapOf(start);
  if (!h) return false;
  if (MEMResizeForMBlockExpHeap(h, start, total) == 0) return false;
  hdr->size = total;
  if (PLATFORM_ASAN) MarkBlock(start, mem, total);
  return true;
}

// The total less the bytes in front of mem. This can exceed the size requested: 100 bytes at
// alignment 256 make a total of 363, and with mem 128 bytes in, the answer is 235. Mem must come
// from a wrapper, since the header before it is read unchecked.
PLATFORM_HEAP_INTERNAL u32 MallocDebugWrapper::GetMemorySize(const void* mem) const {
  const DebugBlock* hdr = reinterpret_cast<const DebugBlock*>(static_cast<const u8*>(mem) - sizeof(DebugBlock));
  return hdr->size + hdr->allocAddr - Platform::AddressToWord(mem);
}

// --- The global heap --------------------------------------------------------------

namespace {
// Only the general choice GlobalHeap looks at the tag; the tags listed try MEM1 first and the
// others MEM2. An explicit choice is taken as given.
MallocDebugWrapper& WrapperFor(GlobalHeapEnum pool, eMemMgrTag tag) {
  if (pool == GlobalHeap) {
    switch (tag) {
      case eMemMgrTag_EntityMisc:
      case eMemMgrTag_Havok:
      case eMemMgrTag_Shadow:
      case eMemMgrTag_Graphics:
      case eMemMgrTag_xJQEntModel:
      case eMemMgrTag_zMainJQMod:
      case eMemMgrTag_ShadowAndHDRShared:
        return globalMallocAllocatorMain;
      default:
        return globalMallocAllocatorSecondary;
    }
  }
  return pool == GlobalHeapSecondary ? globalMallocAllocatorSecondary : globalMallocAllocatorMain;
}
}  // namespace

// The small-block pools serve only alignments up to 4, because their smallest blocks are 4 bytes
// apart. A size above 48, or pools that are full, leads on to a heap. Sizes of 2 GB and more turn
// negative in the cast, and the pools refuse those too. A pool block ignores allocFromBack.
void* AllocGlobalHeap(u32 size, GlobalHeapEnum pool, int align, eMemMgrTag memTag, bool allocFromBack) {
  if (size == 0) return nullptr;
  if (!IsHeapInitialized) InitializeMemory();
  if (static_cast<u32>(align) <= 4) {
    align = 4;
    if (void* p = globalHeapBlockAllocatorMain.Alloc(static_cast<int>(size), memTag)) return p;
  }
  return WrapperFor(pool, memTag).Alloc(size, memTag, align, allocFromBack);
}

void FreeGlobalHeap(void* mem, GlobalHeapEnum pool) {
  if (!mem) return;
  // A pool block goes back to its pool whatever heap choice frees it, so a
  // caller's wrong choice can never hand a pool block to a heap.
  if (globalHeapBlockAllocatorMain.Free(mem)) return;
  (pool == GlobalHeapSecondary ? globalMallocAllocatorSecondary : globalMallocAllocatorMain).Free(mem);
}

// Halts instead of cutting the size down to 32 bits, where 0x100000010 bytes would pass as a
// request for 16.
u32 CheckedSize(std::size_t bytes) {
  if (bytes <= 0xFFFFFFFFu) return static_cast<u32>(bytes);
  OSReport("Out of memory - Size requested: %llu bytes, more than 32 bits can count\n",
           static_cast<unsigned long long>(bytes));
  OSReport("Physical Memory Free:\n\tMEM1: %d bytes\n\tMEM2: %d bytes\n", GetPhysicalMemoryFreeMax(0),
           GetPhysicalMemoryFreeMax(1));
  StopOutOfMemory();
}

// A pool answers with its block size, and 0 means that no pool owns the block. The main wrapper
// can answer for both heaps because it reads only the header. Mem must not be null.
u32 GetMemorySize(const void* mem) {
  if (int s = globalHeapBlockAllocatorMain.GetMemorySize(mem)) return static_cast<u32>(s);
  return globalMallocAllocatorMain.GetMemorySize(mem);
}

// Tries to keep the block in place and otherwise moves it, unless forceInPlace is set; null then
// means that the old block is still valid and unchanged.
void* ReallocGlobalHeap(void* oldMem, u32 newSize, GlobalHeapEnum pool, eMemMgrTag memTag, bool forceInPlace) {
  if (!oldMem) return forceInPlace ? nullptr : AllocGlobalHeap(newSize, pool, memTag, false);
  bool fits;
  if (int blockSize = globalHeapBlockAllocatorMain.GetMemorySize(oldMem)) {
    // A pool block cannot grow, but it can hold up to its full block size: 12 bytes in a 16-byte
    // block may become 16 in place.
    fits = static_cast<u32>(blockSize) >= newSize;
  } else {
    fits = (pool == GlobalHeapSecondary ? globalMallocAllocatorSecondary : globalMallocAllocatorMain).Resize(oldMem, newSize);
  }
  if (fits) return oldMem;
  if (forceInPlace) return nullptr;
  // The new block is aligned to 16 whatever the old alignment was, so a caller needing more must
  // not rely on a move. Alignment 16 also keeps it out of the small-block pools.
  void* fresh = AllocGlobalHeap(newSize, pool, 16, memTag, false);
  u32 old = GetMemorySize(oldMem);
  // The old size is the usable size, perhaps more than was asked for, so the copy is capped at the
  // new size. The old block is freed only after this.
  std::memcpy(fresh, oldMem, old < newSize ? old : newSize);
  FreeGlobalHeap(oldMem, pool);
  return fresh;
}

// --- Abstract allocators -------------------------------------------------------------

namespace {
void* GlobalAlloc(AbstractAllocator*, int size, eMemMgrTag tag) {
  return AllocGlobalHeap(static_cast<u32>(size), GlobalHeap, 16, tag, false);
}
// The size passed in is not needed; the block is found from its address and header.
void GlobalFree(AbstractAllocator*, void* block, int) { FreeGlobalHeap(block, GlobalHeap); }
}  // namespace

constinit AbstractAllocator aaGlobalHeap = {GlobalAlloc, GlobalFree};
constinit AbstractAllocator aaEntityPool = {GlobalAlloc, GlobalFree};

}  // namespace Memory

// --- Operators ---------------------------------------------------------------------------

namespace {
// A static initialiser may allocate before anything else has run, so the heaps are made on demand
// here.
void* PlainNew(std::size_t size) {
  Memory::InitializeMemory();
  // The language requires a distinct, non-null block for a zero-size request.
  if (size == 0) size = 1;
  // Alignment 16 passes over the small-block pools, so even a one-byte new takes a heap block with
  // a header.
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), Memory::GlobalHeap, 16, eMemMgrTag_3rdPartyLibs, false);
}
void* AlignedNew(std::size_t size, std::size_t align) {
  Memory::InitializeMemory();
  if (size == 0) size = 1;
  // Alignments below 16 are raised to it, so the aligned forms give no less than plain new.
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), Memory::GlobalHeap, static_cast<int>(align < 16 ? 16 : align),
                                 eMemMgrTag_3rdPartyLibs, false);
}
void PlainDelete(void* mem) {
  // The block may lie in either arena, whatever its tag chose at allocation; the recorded address
  // sends it back to the right one.
  if (mem) Memory::FreeGlobalHeap(mem, Memory::GlobalHeap);
}
}  // namespace

void* operator new(std::size_t size) { return PlainNew(size); }
void* operator new[](std::size_t size) { return PlainNew(size); }
// The nothrow forms behave like the throwing ones: exhausted memory halts the program, so neither
// an exception nor null reaches the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return PlainNew(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return PlainNew(size); }
void* operator new(std::size_t size, std::align_val_t al) { return AlignedNew(size, static_cast<std::size_t>(al)); }
void* operator new[](std::size_t size, std::align_val_t al) { return AlignedNew(size, static_cast<std::size_t>(al)); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AlignedNew(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AlignedNew(size, static_cast<std::size_t>(al));
}
void operator delete(void* mem) noexcept { PlainDelete(mem); }
void operator delete[](void* mem) noexcept { PlainDelete(mem); }
// Size and alignment are ignored in these forms, since a block's header holds all that freeing
// needs.
void operator delete(void* mem, std::size_t) noexcept { PlainDelete(mem); }
void operator delete[](void* mem, std::size_t) noexcept { PlainDelete(mem); }
void operator delete(void* mem, const std::nothrow_t&) noexcept { PlainDelete(mem); }
void operator delete[](void* mem, const std::nothrow_t&) noexcept { PlainDelete(mem); }
void operator delete(void* mem, std::align_val_t) noexcept { PlainDelete(mem); }
void operator delete[](void* mem, std::align_val_t) noexcept { PlainDelete(mem); }
void operator delete(void* mem, std::size_t, std::align_val_t) noexcept { PlainDelete(mem); }
void operator delete[](void* mem, std::size_t, std::align_val_t) noexcept { PlainDelete(mem); }

// The tagged forms pass size 0 straight on and return null for it, unlike plain new, which raises
// it to 1.
void* operator new(std::size_t size, Memory::GlobalHeapEnum heap, eMemMgrTag tag) {
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), heap, 16, tag, false);
}
// An explicit alignment of 4 or less lets small objects come from the pools, which the form
// without one never does.
void* operator new(std::size_t size, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag) {
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), heap, align, tag, false);
}
void* operator new[](std::size_t size, Memory::GlobalHeapEnum heap, eMemMgrTag tag) {
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), heap, 16, tag, false);
}
void* operator new[](std::size_t size, Memory::GlobalHeapEnum heap, int align, eMemMgrTag tag) {
  return Memory::AllocGlobalHeap(Memory::CheckedSize(size), heap, align, tag, false);
}
void operator delete(void* mem, Memory::GlobalHeapEnum heap) noexcept {
  if (mem) Memory::FreeGlobalHeap(mem, heap);
}
// The forms with a tag match the tagged operator new, and the language calls them when a
// constructor throws.
void operator delete(void* mem, Memory::GlobalHeapEnum heap, eMemMgrTag) noexcept { operator delete(mem, heap); }
void operator delete(void* mem, Memory::GlobalHeapEnum heap, int, eMemMgrTag) noexcept { operator delete(mem, heap); }
void operator delete[](void* mem, Memory::GlobalHeapEnum heap, eMemMgrTag) noexcept { operator delete(mem, heap); }
void operator delete[](void* mem, Memory::GlobalHeapEnum heap, int, eMemMgrTag) noexcept { operator delete(mem, heap); }

// Shares its path with operator new and delete, so blocks from either side can be released by the
// other.
extern "C" void* __sys_alloc(std::size_t size) { return PlainNew(size); }
extern "C" void __sys_free(void* mem) { PlainDelete(mem); }
