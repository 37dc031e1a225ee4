/*
 * Runs a few fixed memory volumes, each one raw block with a table of allocation entries at its
 * start and the memory it hands out behind that. Callers hold a handle, the handle points to an
 * entry, and the entry holds the address, so a block can move while its handle stays the same.
 * Every entry in use is on the free list, sorted by address, or on the allocated list. The DynaMem
 * functions find the volume through the index stored in the handle's entry and do nothing or
 * answer null before the module's Startup and after its Shutdown.
 */
#include "Engine/AssetManager/DynaMem.h"

#include "Engine/IO/SystemCacheWii.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <cstring>
#include <new>

namespace Domains {

const MemVolProps kMemVolProps[MEMVOL_IDX_COUNT] = {
    {0x1A51000, 0x3600, 4096},  // MEMVOL_IDX_MAIN
    {0x10000, 100, 32},         // MEMVOL_IDX_WORK
    {0x28000, 240, 80},         // MEMVOL_IDX_TRACK
};

// All empty blocks share this one handle. It is recognised by its address and has no entry, so
// releasing or slicing it does nothing.
MemHandle gNullMemHandle = {0, kGranule, nullptr};

namespace {

// A request of 0 bytes is an empty block (the null handle); a negative one
// is a sum gone wrong: refused, so that its caller sees the failure.
MemHandle* EmptyOrRefused(int len, const char* what) {
  if (len == 0) return &gNullMemHandle;
  OSReport("DynaMem: %s of %d bytes refused\n", what, len);
  return nullptr;
}

constexpr int kMaxRelocatedSlice = 0x100000;
constexpr int kLoanGranule = 1024;
constexpr int kMaxAlign = 0x8000;  // what the handle's 16-bit alignment field can name

MemCallbackList gCallbackList;

// Works for any positive step, not just powers of two: 33 to a step of 32 gives 64.
int RoundUp(int n, int to) { return (n + to - 1) / to * to; }
std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The alignment a request names: below 0 the default, then a multiple of 32.
int RequestAlign(int align) {
  // Zero takes the default too. An alignment of 40 becomes 64.
  if (align <= 0) return kGranule;
  return RoundUp(align, kGranule);
}

// The borrowed-memory callbacks: the block of a loan.
MemCallbacks gBorrowedCallbacks;

}  // namespace

MemCallbackList& GetMemCallbackList() { return gCallbackList; }

// An object already in the list gives back its old index, so many blocks can share one place.
// Handles store the index, and Release takes nothing out of the list, so an index stays good until
// SetupVolumes resets the list.
int MemCallbackList::AddCallback(MemCallbacks* cb) {
  for (int i = 0; i < numCallbacks; ++i)
    if (callbacks[i] == cb) return i;
  if (numCallbacks >= kMaxCallbacks) {
    OSReport("DynaMem: callback list full (%d objects); block refused\n", kMaxCallbacks);
    return -1;
  }
  callbacks[numCallbacks] = cb;
  return numCallbacks++;
}

// ---------------------------------------------------------------------------
// Handles

struct MemHandleList::BlockOfHandles {
  BlockOfHandles* next;
  // count and freeCount together always make numHandlesPerBlock.
  s32 count;      // handles in use
  s32 freeCount;  // entries of freeStack
  u16* freeStack;
  MemHandle* handles;
};

void MemHandleList::Init(int handlesPerBlock) {
  first = nullptr;
  // At least one handle per block, because NewHandle hands one out of a new block at once and
  // would otherwise index below the free stack.
  numHandlesPerBlock = handlesPerBlock > 0 ? handlesPerBlock : 1;
}

// Takes a handle from the first block with one free. When there is none, link has ended on the
// last block's next field, and a new block is appended there, so the number of handles has no
// fixed cap.
MemHandle* MemHandleList::NewHandle() {
  BlockOfHandles** link = &first;
  for (BlockOfHandles* b = first; b; b = b->next) {
    if (b->freeCount > 0) {
      ++b->count;
      MemHandle* h = &b->handles[b->freeStack[--b->freeCount]];
      *h = MemHandle{0, kGranule, nullptr};
      return h;
    }
    link = &b->next;
  }
  const int n = numHandlesPerBlock;
  // Header, handles and free stack share one allocation, so a single free returns them all. The
  // stack holds 16-bit indices, which bounds the handles a block can have.
  const u32 bytes = static_cast<u32>(sizeof(BlockOfHandles) + sizeof(MemHandle) * n + sizeof(u16) * n);
  u8* raw = static_cast<u8*>(Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, 16, eMemMgrTag_AssetManager, false));
  auto* b = reinterpret_cast<BlockOfHandles*>(raw);
  b->next = nullptr;
  b->handles = reinterpret_cast<MemHandle*>(raw + sizeof(BlockOfHandles));
  b->freeStack = reinterpret_cast<u16*>(raw + sizeof(BlockOfHandles) + sizeof(MemHandle) * n);
  // Handed out from the lowest index up.
  for (int i = 0; i < n; ++i) b->freeStack[i] = static_cast<u16>(n - 1 - i);
  // The top of the stack is handed out right below, so it is not counted as free. With 4 handles
  // the stack is 3, 2, 1, 0, index 0 goes out now and index 1 next.
  b->freeCount = n - 1;
  b->count = 1;
  *link = b;
  MemHandle* h = &b->handles[b->freeStack[n - 1]];
  *h = MemHandle{0, kGranule, nullptr};
  return h;
}

// Finds the owning block by address range, which relies on numHandlesPerBlock staying as it was
// when the blocks were made. Once a block has no handle in use its memory goes back to the heap,
// so the handle must not be read after this call.
void MemHandleList::FreeHandle(MemHandle* h) {
  if (!h || h == &gNullMemHandle) return;
  for (BlockOfHandles* b = first; b; b = b->next) {
    if (h < b->handles || h >= b->handles + numHandlesPerBlock) continue;
    h->entry = nullptr;
    b->freeStack[b->freeCount++] = static_cast<u16>(h - b->handles);
    if (--b->count > 0) return;
    // The block is empty: free every empty block of the chain.
    BlockOfHandles** link = &first;
    // Walking by the address of the link lets the first block be unlinked the same way as one in
    // the middle.
    while (*link) {
      BlockOfHandles* c = *link;
      if (c->count == 0) {
        *link = c->next;
        Memory::FreeGlobalHeap(c, Memory::GlobalHeap);
      } else {
        link = &c->next;
      }
    }
    return;
  }
  OSReport("DynaMem: handle %p belongs to no handle block\n", static_cast<void*>(h));
}

// Frees the blocks whatever their count, so handles still held by callers are dead afterwards.
void MemHandleList::Done() {
  while (first) {
    BlockOfHandles* next = first->next;
    Memory::FreeGlobalHeap(first, Memory::GlobalHeap);
    first = next;
  }
}

int MemHandleList::HandlesInUse() const {
  int n = 0;
  for (BlockOfHandles* b = first; b; b = b->next) n += b->count;
  return n;
}

int MemHandleList::BlockCount() const {
  int n = 0;
  for (BlockOfHandles* b = first; b; b = b->next) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Volumes

void MemVolume::Setup(int index, u8* raw, int size, const MemVolProps& props) {
  volIndex = static_cast<s8>(index);
  memOwner = nullptr;
  memPoolRaw = raw;
  rawSize = size;
  borrowedHandle = nullptr;
  borrowedMem = nullptr;
  borrowedSize = 0;
  // maxHandle is the number of handles per block here, not a limit for the volume.
  memHandleList.Init(props.maxHandle);

  mat.numEntries = props.maxAllocs;
  mat.entryTable = reinterpret_cast<AllocEntry*>(raw);
  new (&mat.unusedList) Util::DLList<AllocEntry>();
  new (&mat.freeList) Util::DLList<AllocEntry>();
  new (&mat.allocList) Util::DLList<AllocEntry>();
  // The table is not written here (a volume has thousands of entries): an
  // entry is cleared when first taken, in index order after those given
  // back, the order of a table linked whole.
  mat.fresh = 0;
  const std::uintptr_t tableEnd = Addr(raw) + sizeof(AllocEntry) * static_cast<std::size_t>(mat.numEntries);
  // The mound starts at the first granule boundary behind the table: a table ending at 0x1234 puts
  // it at 0x1240.
  memMound = reinterpret_cast<u8*>((tableEnd + kGranule - 1) & ~std::uintptr_t(kGranule - 1));
  // Signed, so that a table larger than the raw block gives a negative rest and a mound of 0
  // bytes. No free run is made then, and each later request fails for lack of room.
  const std::intptr_t left = static_cast<std::intptr_t>(Addr(raw) + size) - static_cast<std::intptr_t>(Addr(memMound));
  moundSize = left > 0 ? static_cast<s32>(left & ~std::intptr_t(kGranule - 1)) : 0;

  if (moundSize > 0) {
    // At first the whole mound is one free run.
    AllocEntry* run = TakeUnusedEntry();
    run->baseAddr = memMound;
    run->actualAmt = moundSize;
    AddToFreeList(run);
  }
}

// Forgets the raw block without freeing it. The lists are built anew instead of being emptied, as
// their entries lie in memory the caller is about to give back.
void MemVolume::TearDown() {
  memHandleList.Done();
  new (&mat.unusedList) Util::DLList<AllocEntry>();
  new (&mat.freeList) Util::DLList<AllocEntry>();
  new (&mat.allocList) Util::DLList<AllocEntry>();
  mat.entryTable = nullptr;
  mat.numEntries = 0;
  mat.fresh = 0;
  memPoolRaw = memMound = nullptr;
  moundSize = rawSize = 0;
  borrowedHandle = nullptr;
  borrowedMem = nullptr;
}

// Reuses an entry given back before touching a fresh one. Running out ends in a panic, not a null,
// so callers use the result unchecked.
AllocEntry* MemVolume::TakeUnusedEntry() {
  AllocEntry* e = mat.unusedList.First();
  if (e) {
    mat.unusedList.Remove(e);
  } else if (mat.fresh < mat.numEntries) {
    e = &mat.entryTable[mat.fresh++];
    // The raw memory was not written before, so the entry's list links must be cleared before it
    // joins a list.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
  } else {
    OSReport("DynaMem: volume %d has no allocation entry left (%d in use)\n", volIndex, mat.numEntries);
    DumpReport();
    OSPanic(__FILE__, __LINE__, "DynaMem: allocation entries of volume %d exhausted", volIndex);
  }
  e->baseAddr = nullptr;
  e->actualAmt = 0;
  e->memHandle = nullptr;
  e->status = AllocEntry::STATUS_UNUSED;
  e->isPrimary = 0;
  e->volIndex = -1;
  e->mark = 0;
  return e;
}

// The caller must have taken the entry off the free or allocated list first, since this puts it on
// the unused one.
void MemVolume::ReturnUnusedEntry(AllocEntry* e) {
  e->status = AllocEntry::STATUS_UNUSED;
  e->memHandle = nullptr;
  e->baseAddr = nullptr;
  e->actualAmt = 0;
  mat.unusedList.AddHead(e);
}

// Takes the lowest-addressed free run that can hold the block and cuts it into up to three parts.
// A run at 0x1020 of 0x200 bytes, asked for 0x40 bytes at alignment 0x100, leaves 0xE0 bytes free
// in front, the block at 0x1100, and 0xE0 bytes free from 0x1140. The result is on the allocated
// list but has no handle or volume index yet.
AllocEntry* MemVolume::AllocFirstFit(int len, int align) {
  len = RoundUp(len, kGranule);
  if (len <= 0) return nullptr;
  if (align < kGranule) align = kGranule;
  AllocEntry* run = nullptr;
  std::uintptr_t aligned = 0;
  for (AllocEntry* e = mat.freeList.First(); e; e = mat.freeList.Next(e)) {
    if (e->actualAmt < len) continue;
    const std::uintptr_t base = Addr(e->baseAddr);
    // Division and not a mask, because an alignment such as 96 is a multiple of the granule but no
    // power of two.
    aligned = (base + align - 1) / align * align;
    // Aligning may pass the end of the run, so the room is signed and can be negative.
    const std::intptr_t room = static_cast<std::intptr_t>(base + e->actualAmt) - static_cast<std::intptr_t>(aligned);
    if (aligned == base || room >= len) {
      run = e;
      break;
    }
  }
  if (!run) return nullptr;

  AllocEntry* front = nullptr;
  const std::uintptr_t base = Addr(run->baseAddr);
  if (aligned != base) {
    front = TakeUnusedEntry();
    front->baseAddr = run->baseAddr;
    front->actualAmt = static_cast<s32>(aligned - base);
    run->baseAddr = reinterpret_cast<u8*>(aligned);
    run->actualAmt -= front->actualAmt;
  }
  AllocEntry* block = TakeUnusedEntry();
  block->baseAddr = run->baseAddr;
  block->actualAmt = len;
  if (run->actualAmt == len) {
    mat.freeList.Remove(run);
    ReturnUnusedEntry(run);
  } else {
    run->baseAddr += len;
    run->actualAmt -= len;
  }
  // Added only after the block is cut out: while the run still began at the aligned address, this
  // gap would touch it and be merged straight back.
  if (front) AddToFreeList(front);
  block->status = AllocEntry::STATUS_ALLOCATED;
  mat.allocList.Insert(block, mat.allocList.Last());
  return block;
}

// Inserts by address and joins the entry with free neighbours, so no two runs on the list touch.
// Giving back 0x40 bytes at 0x140 between runs 0x100-0x140 and 0x180-0x1C0 leaves a single run of
// 0xC0 bytes at 0x100.
void MemVolume::AddToFreeList(AllocEntry* e) {
  e->status = AllocEntry::STATUS_FREE;
  e->isPrimary = 0;
  e->volIndex = -1;
  e->mark = 0;
  e->memHandle = nullptr;

  Util::DLList<AllocEntry>& list = mat.freeList;
  AllocEntry* last = list.Last();
  if (!last || last->baseAddr < e->baseAddr) {
    list.Insert(e, last);
  } else {
    AllocEntry* r = list.First();
    if (AllocEntry* hint = list.hint) {
      AllocEntry* before = list.Prev(hint);
      // If the entry before the hint lies below e, the place for e is at the hint or behind it, so
      // the search can start there.
      if (before && before->baseAddr < e->baseAddr) r = hint;
    }
    while (r && r->baseAddr < e->baseAddr) r = list.Next(r);
    list.Insert(e, r ? list.Prev(r) : list.Last());
  }
  list.hint = e;

  // The merge keeps e and drops its neighbours, so the hint just set stays on the list.
  if (AllocEntry* p = list.Prev(e); p && p->baseAddr + p->actualAmt == e->baseAddr) {
    e->baseAddr = p->baseAddr;
    e->actualAmt += p->actualAmt;
    list.Remove(p);
    ReturnUnusedEntry(p);
  }
  if (AllocEntry* n = list.Next(e); n && e->baseAddr + e->actualAmt == n->baseAddr) {
    e->actualAmt += n->actualAmt;
    list.Remove(n);
    ReturnUnusedEntry(n);
  }
}

// Links handle and entry both ways and stamps the volume index, which VolumeOf later needs to find
// the volume. The casts narrow, so callers have already limited the alignment to kMaxAlign and
// refused a negative callback index.
MemHandle* MemVolume::NameBlock(AllocEntry* e, int align, int cbIndex, int mark) {
  MemHandle* h = memHandleList.NewHandle();
  h->memCBidx = static_cast<u8>(cbIndex);
  h->mustAlign = static_cast<u16>(align);
  h->entry = e;
  e->memHandle = h;
  e->status = AllocEntry::STATUS_ALLOCATED;
  e->isPrimary = 1;
  e->volIndex = volIndex;
  e->mark = static_cast<u8>(mark);
  return h;
}

MemHandle* MemVolume::Acquire(int len, int align, MemCallbacks* cb) {
  if (len <= 0) return EmptyOrRefused(len, "block");
  if (!cb) return nullptr;
  align = RequestAlign(align);
  if (align > kMaxAlign) {
    OSReport("DynaMem: alignment %d of a %d-byte block refused (at most %d)\n", align, len, kMaxAlign);
    return nullptr;
  }
  // Registered before any memory is cut, so a full callback list leaves the volume unchanged.
  const int cbIndex = gCallbackList.AddCallback(cb);
  if (cbIndex < 0) return nullptr;
  AllocEntry* e = AllocFirstFit(len, align);
  if (!e) return nullptr;
  return NameBlock(e, align, cbIndex, 0);
}

// The entry leaves the allocated list before it joins the free one, where it may merge with its
// neighbours. The owner's callbacks are not called.
void MemVolume::Release(MemHandle* h) {
  if (!h || h == &gNullMemHandle || !h->entry) return;
  AllocEntry* e = h->entry;
  mat.allocList.Remove(e);
  AddToFreeList(e);
  memHandleList.FreeHandle(h);
}

// Splits len bytes off the front of the source. From 0x100 bytes at 0x1000, a slice of 0x40 gets
// 0x1000 and the source keeps 0xC0 bytes from 0x1040. The length is not rounded, and without a
// move the slice stays at the source's old address, with align only noted in its handle.
MemHandle* MemVolume::Slice(MemHandle** src, int len, MemCallbacks* cb, int align, bool relocate) {
  if (len <= 0) return EmptyOrRefused(len, "slice");
  MemHandle* s = src ? *src : nullptr;
  if (!s || s == &gNullMemHandle || !s->entry) return nullptr;
  AllocEntry* se = s->entry;
  if (len > se->actualAmt) {
    OSReport("DynaMem: slice of %d bytes off a %d-byte block refused\n", len, se->actualAmt);
    return nullptr;
  }
  // A negative alignment means that of the source; zero still means the default.
  if (align < 0) align = s->mustAlign;
  align = RequestAlign(align);
  if (align > kMaxAlign) {
    OSReport("DynaMem: slice alignment %d refused\n", align);
    return nullptr;
  }
  const int cbIndex = cb ? gCallbackList.AddCallback(cb) : s->memCBidx;
  if (cbIndex < 0) return nullptr;

  AllocEntry* piece = TakeUnusedEntry();
  piece->baseAddr = se->baseAddr;
  piece->actualAmt = len;
  mat.allocList.Insert(piece, mat.allocList.Last());
  MemHandle* h = NameBlock(piece, align, cbIndex, se->mark);
  se->baseAddr += len;
  se->actualAmt -= len;
  // A source used up completely loses its entry and its handle, and the caller's pointer is set to
  // null so that it is not used again.
  if (se->actualAmt == 0) {
    mat.allocList.Remove(se);
    ReturnUnusedEntry(se);
    memHandleList.FreeHandle(s);
    *src = nullptr;
  }

  if (relocate && len <= kMaxRelocatedSlice) {
    // Moving is optional: when no run fits, the slice stays where it is and the call still
    // succeeds. The piece is still allocated during the search, so source and target cannot
    // overlap.
    if (AllocEntry* to = AllocFirstFit(len, align)) {
      std::memcpy(to->baseAddr, piece->baseAddr, static_cast<std::size_t>(len));
      // Writes the copy out of the CPU's data cache, so that hardware reading main memory directly
      // sees it.
      DCFlushRange(to->baseAddr, static_cast<u32>(len));
      to->memHandle = h;
      to->isPrimary = 1;
      to->volIndex = volIndex;
      to->mark = piece->mark;
      // The handle is redirected before the old piece is freed, so it never points to a free
      // entry.
      h->entry = to;
      mat.allocList.Remove(piece);
      AddToFreeList(piece);
    }
  }
  return h;
}

MemHandle* MemVolume::Replicate(MemHandle* src, int offset, int len, MemCallbacks* cb, int align) {
  if (len <= 0) return EmptyOrRefused(len, "copy");
  if (!src || src == &gNullMemHandle || !src->entry) return nullptr;
  // The offset is checked first and then subtracted, so no sum of offset and len can overflow.
  if (offset < 0 || offset > src->entry->actualAmt || len > src->entry->actualAmt - offset) {
    OSReport("DynaMem: copy of %d bytes at %d of a %d-byte block refused\n", len, offset, src->entry->actualAmt);
    return nullptr;
  }
  if (align < 0) align = src->mustAlign;
  align = RequestAlign(align);
  if (align > kMaxAlign) return nullptr;
  const int cbIndex = cb ? gCallbackList.AddCallback(cb) : src->memCBidx;
  if (cbIndex < 0) return nullptr;
  AllocEntry* e = AllocFirstFit(len, align);
  if (!e) return nullptr;
  MemHandle* h = NameBlock(e, align, cbIndex, src->entry->mark);
  std::memcpy(e->baseAddr, src->entry->baseAddr + offset, static_cast<std::size_t>(len));
  DCFlushRange(e->baseAddr, static_cast<u32>(len));
  return h;
}

// Lends memory for a short time, one loan per volume. An ordinary block is tried first; failing
// that, the top of the mound is lent and its contents are parked in the system cache. Until
// RestoreMemory, live blocks under such a loan do not hold their own data and must not be used.
void* MemVolume::BorrowMemory(int len) {
  if (borrowedMem || len <= 0) return nullptr;
  if (MemHandle* h = Acquire(len, -1, &gBorrowedCallbacks)) {
    borrowedHandle = h;
    borrowedMem = h->Data();
    borrowedSize = h->Size();
    return borrowedMem;
  }
  // Counted down from the top in whole 1024-byte steps: a mound of 65536 bytes and a loan of 5000
  // give offset 60416. The size then rounds up to 5024, which still fits because offset and mound
  // size are both multiples of the granule.
  const int offset = (moundSize - len) / kLoanGranule * kLoanGranule;
  // Division truncates toward zero, so a shortfall of less than 1024 bytes gives offset 0. The
  // comparison with moundSize catches that case.
  if (moundSize < len || offset < 0) return nullptr;
  u8* at = memMound + offset;
  const int size = RoundUp(len, kGranule);
  // The blocks that lie there stay live: their contents must come back
  // unchanged, so without a parked copy there is no loan.
  if (IO::SystemCacheWii::GetSystemCache()->CacheMemory(at, size) == 0) {
    OSReport("DynaMem: the system cache could not park %d bytes of volume %d; loan refused\n", size, volIndex);
    return nullptr;
  }
  // A null handle beside a set borrowedMem marks the parked kind of loan for RestoreMemory.
  borrowedHandle = nullptr;
  borrowedMem = at;
  borrowedSize = size;
  return at;
}

void MemVolume::RestoreMemory() {
  // The handle is tested first because borrowedMem is set for both kinds of loan.
  if (borrowedHandle) {
    Release(borrowedHandle);
  } else if (borrowedMem) {
    if (int rc = IO::SystemCacheWii::GetSystemCache()->RestoreMemory(borrowedMem); rc != 0)
      OSReport("DynaMem: restoring the loan of volume %d answered %d\n", volIndex, rc);
  }
  // Cleared even if the cache answered an error, so the volume can lend again. Without a loan the
  // whole call changes nothing.
  borrowedHandle = nullptr;
  borrowedMem = nullptr;
  borrowedSize = 0;
}

int MemVolume::FreeBytes() const {
  int n = 0;
  for (AllocEntry* e = mat.freeList.First(); e; e = mat.freeList.Next(e)) n += e->actualAmt;
  return n;
}

// An upper bound for one request; alignment can make even a block of this size fail, while
// FreeBytes may be spread over many small runs.
int MemVolume::LargestFreeRun() const {
  int n = 0;
  for (AllocEntry* e = mat.freeList.First(); e; e = mat.freeList.Next(e))
    if (e->actualAmt > n) n = e->actualAmt;
  return n;
}

int MemVolume::AllocatedCount() const {
  int n = 0;
  for (AllocEntry* e = mat.allocList.First(); e; e = mat.allocList.Next(e)) ++n;
  return n;
}

int MemVolume::UnusedEntries() const {
  // Entries never taken yet count as unused along with those given back.
  int n = mat.numEntries - mat.fresh;
  for (AllocEntry* e = mat.unusedList.First(); e; e = mat.unusedList.Next(e)) ++n;
  return n;
}

void MemVolume::DumpReport() const {
  int freeRuns = 0;
  for (AllocEntry* e = mat.freeList.First(); e; e = mat.freeList.Next(e)) ++freeRuns;
  OSReport("DynaMem volume %d: mound %p, %d bytes; %d allocated blocks, %d free runs (%d bytes, largest %d), "
           "%d of %d entries unused, %d handles\n",
           volIndex, static_cast<void*>(memMound), moundSize, AllocatedCount(), freeRuns, FreeBytes(), LargestFreeRun(),
           UnusedEntries(), mat.numEntries, memHandleList.HandlesInUse());
  int shown = 0;
  // At most 16 of each list are printed. Blocks come in the order they were allocated, free runs
  // in order of address.
  for (AllocEntry* e = mat.allocList.First(); e && shown < 16; e = mat.allocList.Next(e), ++shown)
    OSReport("  block +0x%x: %d bytes, mark %d\n", static_cast<unsigned>(e->baseAddr - memMound), e->actualAmt, e->mark);
  shown = 0;
  for (AllocEntry* e = mat.freeList.First(); e && shown < 16; e = mat.freeList.Next(e), ++shown)
    OSReport("  free  +0x%x: %d bytes\n", static_cast<unsigned>(e->baseAddr - memMound), e->actualAmt);
}

// ---------------------------------------------------------------------------
// The manager and its module

namespace {
// Host bytes for a volume: the host's entry table, then the console's mound.
int ConsoleMoundSize(const MemVolProps& p) {
  // Uses the console's entry size, so a volume offers the same mound however large AllocEntry is
  // in this build.
  return (p.sizeTotal - RoundUp(p.maxAllocs * kConsoleAllocEntrySize, kGranule)) & ~(kGranule - 1);
}
int HostRawSize(const MemVolProps& p) {
  return RoundUp(static_cast<int>(sizeof(AllocEntry)) * p.maxAllocs, kGranule) + ConsoleMoundSize(p);
}
}  // namespace

void DynaMemMgr::SetupVolumes() {
  // Reset before the volumes are filled, since handles refer to callbacks by their index in this
  // list.
  gCallbackList.Reset();
  gNullMemHandle = MemHandle{0, kGranule, nullptr};
  for (int v = 0; v < MEMVOL_IDX_COUNT; ++v) {
    const int size = HostRawSize(kMemVolProps[v]);
    auto* raw = static_cast<u8*>(
        Memory::AllocPhysicalMemory(static_cast<u32>(size), eMemMgrTag_DynaMemPool, kGranule, Memory::PHYS_MEM_SECONDARY));
    volumes[v].Setup(v, raw, size, kMemVolProps[v]);
  }
}

void DynaMemMgr::TearDownVolumes() {
  for (int v = 0; v < MEMVOL_IDX_COUNT; ++v) {
    // Read before TearDown, which clears both fields.
    u8* raw = volumes[v].memPoolRaw;
    const int size = volumes[v].rawSize;
    volumes[v].TearDown();
    if (raw) Memory::FreePhysicalMemory(raw, static_cast<u32>(size), eMemMgrTag_DynaMemPool, Memory::PHYS_MEM_SECONDARY);
  }
}

DynaMemModule dynaMemModule;
System::ModuleRegistrator gDynaMemModuleRegistration(&dynaMemModule, "DynaMemModule");

DynaMemModule::DynaMemModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::FirstUpdate) | EventBit(EventType::Update);
  events.stage[3] = EventBit(EventType::Shutdown);
}

void DynaMemModule::Startup(int) {
  // A repeated startup keeps the existing manager and its blocks.
  if (mgr) return;
  mgr = new (Memory::GlobalHeap, eMemMgrTag_AssetManager) DynaMemMgr;
  mgr->SetupVolumes();
}

void DynaMemModule::Shutdown(int) {
  if (!mgr) return;
  // The volumes are part of the manager, so their raw memory goes back before the manager is
  // deleted.
  mgr->TearDownVolumes();
  Memory::Delete(Memory::GlobalHeap, mgr);
  mgr = nullptr;
}

DynaMemMgr* GetDynaMemMgr() { return dynaMemModule.mgr; }

namespace {
// The null handle has no entry and a free entry has index -1, so both give null here.
MemVolume* VolumeOf(MemHandle* h) {
  if (!h || !h->entry || !dynaMemModule.mgr) return nullptr;
  const int v = h->entry->volIndex;
  return v >= 0 && v < MEMVOL_IDX_COUNT ? &dynaMemModule.mgr->volumes[v] : nullptr;
}
}  // namespace

namespace DynaMem {

MemHandle* Acquire(int len, int align, MemCallbacks* cb, enVolIdx vol) {
  // Answered before the manager is looked up, so an empty block can be had even when no manager
  // exists.
  if (len <= 0) return EmptyOrRefused(len, "block");
  MemVolume* v = dynaMemModule.mgr ? dynaMemModule.mgr->GetVolume(vol) : nullptr;
  return v ? v->Acquire(len, align, cb) : nullptr;
}

void Release(MemHandle* h) {
  if (MemVolume* v = VolumeOf(h)) v->Release(h);
}

MemHandle* Slice(MemHandle** src, int len, MemCallbacks* cb, int align, bool relocate) {
  if (len <= 0) return EmptyOrRefused(len, "slice");
  MemVolume* v = src ? VolumeOf(*src) : nullptr;
  return v ? v->Slice(src, len, cb, align, relocate) : nullptr;
}

MemHandle* Replicate(MemHandle* src, int offset, int len, MemCallbacks* cb, int align) {
  if (len <= 0) return EmptyOrRefused(len, "copy");
  MemVolume* v = VolumeOf(src);
  return v ? v->Replicate(src, offset, len, cb, align) : nullptr;
}

void MemVolumeOwnerRegister(MemOwner* owner, enVolIdx vol) {
  if (MemVolume* v = dynaMemModule.mgr ? dynaMemModule.mgr->GetVolume(vol) : nullptr) v->memOwner = owner;
}

void DumpReport(enVolIdx vol) {
  if (MemVolume* v = dynaMemModule.mgr ? dynaMemModule.mgr->GetVolume(vol) : nullptr) v->DumpReport();
}

}  // namespace DynaMem

int MemBoss::GetVolumeIndex(MemHandle* h) { return h && h->entry ? h->entry->volIndex : -1; }

// ---------------------------------------------------------------------------
// Fast-memory copies

MemFastAlloc* MemFastAlloc::Create() { return new (Memory::GlobalHeap, eMemMgrTag_FastMemAssets) MemFastAlloc; }

// Makes a copy in the global heap, so the source is free to go afterwards. A length of 0 or less
// leaves the object as it was.
bool MemFastAlloc::Allocate(const void* src, int len) {
  if (len <= 0) return false;
  data = Memory::AllocGlobalHeap(static_cast<u32>(len), Memory::GlobalHeap, 32, eMemMgrTag_FastMemAssets, false);
  size = len;
  std::memcpy(data, src, static_cast<std::size_t>(len));
  DCFlushRange(data, static_cast<u32>(len));
  return true;
}

// Deletes the object itself along with its copy, so it must come from Create and must not be
// touched afterwards.
void MemFastAlloc::Release() {
  if (data) Memory::FreeGlobalHeap(data, Memory::GlobalHeap);
  data = nullptr;
  MemFastAlloc* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

}  // namespace Domains
