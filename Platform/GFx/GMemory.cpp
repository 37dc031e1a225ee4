// The kit's heaps over the host's system allocator.
//
// A segment: a 32-byte header, then blocks back to back, then a 16-byte end
// mark. A block: a 16-byte header (its size with bit 0 set while in use, and
// the size of the block before it, 0 for the first), then the caller's
// bytes. A block aligned beyond 16 bytes holds a 16-byte mark right in front
// of the caller's bytes: a zero word and the block's address.
#include "Platform/GFx/GMemory.h"

#include "Platform/OS/OS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Serves kit allocations by walking the blocks of a heap's segments and falls back to the system
// allocator for a new segment when no free block fits. Alloc finds or makes room and TakeBlock
// carves the block out of it. Free finds the segment again by address, merges the block with free
// neighbours and may hand the segment back. Heaps form a tree under one root, and the entry points
// without a heap argument use the root or search the tree by address. GSystem::Init has to come
// first, because heaps draw on the system allocator it stores.
constexpr UPInt kUsed = 1;
constexpr UPInt kBlockHeader = 16;
constexpr UPInt kSegmentHeader = 32;
constexpr UPInt kMinBlock = 32;

struct BlockHeader {
  UPInt sizeAndUsed;  // the block's size (header included); bit 0: in use
  UPInt prevSize;     // the block before it; 0 for the first block
};
static_assert(sizeof(BlockHeader) == kBlockHeader);

// a must be a power of two, since the mask clears the low bits: RoundUp(200, 16) is 208.
UPInt RoundUp(UPInt v, UPInt a) { return (v + a - 1) & ~(a - 1); }
bool IsPowerOfTwo(UPInt v) { return v && !(v & (v - 1)); }

BlockHeader* HeaderAt(u8* p) { return reinterpret_cast<BlockHeader*>(p); }
UPInt SizeOf(const BlockHeader* h) { return h->sizeAndUsed & ~kUsed; }
bool InUse(const BlockHeader* h) { return (h->sizeAndUsed & kUsed) != 0; }

GSysAlloc* gSysAlloc = nullptr;
// The root heap has no parent heap to live in, so its object is built in this static storage and
// ended by an explicit destructor call.
alignas(GMemoryHeap) unsigned char gRootStorage[sizeof(GMemoryHeap)];
GMemoryHeap* gRoot = nullptr;
GDebug::MessageHandler gMessageHandler = nullptr;

// The block whose caller's bytes start at ptr.
u8* BlockOf(void* ptr) {
  u8* p = static_cast<u8*>(ptr) - kBlockHeader;
  const BlockHeader* h = HeaderAt(p);
  // A block in use has bit 0 set, so its size word cannot be zero; a zero there can only be the
  // mark.
  if (h->sizeAndUsed == 0) return reinterpret_cast<u8*>(h->prevSize);  // an alignment mark
  return p;
}

}  // namespace

struct GMemoryHeap::Segment {
  Segment* next;
  Segment* prev;
  UPInt size;      // header and end mark included
  UPInt ownBlock;  // made for one request above the threshold

  u8* First() { return reinterpret_cast<u8*>(this) + kSegmentHeader; }
  u8* End() { return reinterpret_cast<u8*>(this) + size - kBlockHeader; }
  bool Holds(const void* p) const {
    const u8* b = reinterpret_cast<const u8*>(this);
    return p >= b + kSegmentHeader && p < b + size;
  }
};
static_assert(sizeof(GMemoryHeap::HeapDesc) > 0);

void GSysAlloc::initHeapEngine(const void*) {}
void GSysAlloc::shutdownHeapEngine() {}

GMemoryHeap::GMemoryHeap(const char* n, const HeapDesc& d, GMemoryHeap* p) : desc(d), parent(p) {
  std::snprintf(name, sizeof name, "%s", n ? n : "");
  if (desc.MinAlign < 16 || !IsPowerOfTwo(desc.MinAlign)) desc.MinAlign = 16;
  if (desc.Granularity < 0x1000) desc.Granularity = 0x1000;
  desc.Granularity = RoundUp(desc.Granularity, 16);
}

// Frees no segments itself: Release and GSystem::Destroy call ReleaseAll first.
GMemoryHeap::~GMemoryHeap() = default;

GMemoryHeap* GMemoryHeap::CreateHeap(const char* n, const HeapDesc& d) {
  void* mem = Alloc(sizeof(GMemoryHeap), 16);
  GMemoryHeap* child = new (mem) GMemoryHeap(n, d, this);
  GMemoryHeap** link = &firstChild;
  while (*link) link = &(*link)->nextSibling;
  *link = child;
  return child;
}

// Both loops end because a released child unlinks itself from firstChild and ReleaseSegment
// unlinks the segment.
void GMemoryHeap::ReleaseAll() {
  while (firstChild) firstChild->Release();
  while (segments) ReleaseSegment(segments);
}

void GMemoryHeap::Release() {
  if (!parent) return;  // the root heap ends with GSystem::Destroy
  ReleaseAll();
  GMemoryHeap** link = &parent->firstChild;
  while (*link && *link != this) link = &(*link)->nextSibling;
  if (*link) *link = nextSibling;
  // parent is a member, so it is saved before the destructor runs; the object's memory is a block
  // of that parent.
  GMemoryHeap* owner = parent;
  this->~GMemoryHeap();
  owner->Free(this);
}

GMemoryHeap::Segment* GMemoryHeap::NewSegment(UPInt bytes, bool own) {
  void* mem = gSysAlloc->Alloc(bytes, desc.MinAlign, this);
  if (!mem) return nullptr;
  auto* s = static_cast<Segment*>(mem);
  s->size = bytes;
  s->ownBlock = own;
  s->prev = nullptr;
  s->next = segments;
  if (segments) segments->prev = s;
  segments = s;
  BlockHeader* first = HeaderAt(s->First());
  // The segment starts as one free block between its header and end mark: 0x4000 bytes give a
  // block of 16384 - 32 - 16 = 16336.
  first->sizeAndUsed = bytes - kSegmentHeader - kBlockHeader;
  first->prevSize = 0;
  BlockHeader* end = HeaderAt(s->End());
  end->sizeAndUsed = kUsed;  // size 0, in use: never merged
  end->prevSize = first->sizeAndUsed;
  footprint += bytes;
  return s;
}

void GMemoryHeap::ReleaseSegment(Segment* s) {
  if (s->prev) s->prev->next = s->next;
  else segments = s->next;
  if (s->next) s->next->prev = s->prev;
  footprint -= s->size;
  gSysAlloc->Free(s, s->size, desc.MinAlign, this);
}

void* GMemoryHeap::TakeBlock(Segment*, u8* block, UPInt need, UPInt align) {
  BlockHeader* h = HeaderAt(block);
  const UPInt size = SizeOf(h);
  // A remainder under 32 bytes is too small to be a block, so it stays with this one. The header
  // then keeps the larger size, and Free subtracts the same amount that is added to used here.
  if (size - need >= kMinBlock) {
    BlockHeader* rest = HeaderAt(block + need);
    rest->sizeAndUsed = size - need;
    rest->prevSize = need;
    // The block after the split, or the end mark, must now point back to the remainder; otherwise
    // a later merge would step to the wrong header.
    HeaderAt(block + size)->prevSize = size - need;
    h->sizeAndUsed = need;
  }
  h->sizeAndUsed |= kUsed;
  used += SizeOf(h);
  u8* user = block + kBlockHeader;
  if (align > 16) {
    // Starting two headers in leaves room for the mark behind the block's own header. With align
    // 64 and a block at 0x1000, 0x1020 rounds up to 0x1040 and the mark sits at 0x1030.
    user = reinterpret_cast<u8*>(RoundUp(reinterpret_cast<UPInt>(block + 2 * kBlockHeader), align));
    BlockHeader* mark = HeaderAt(user - kBlockHeader);
    mark->sizeAndUsed = 0;
    mark->prevSize = reinterpret_cast<UPInt>(block);
  }
  return user;
}

void* GMemoryHeap::Alloc(UPInt size, UPInt align) {
  if (!gSysAlloc) return nullptr;
  if (align < desc.MinAlign) align = desc.MinAlign;
  if (!IsPowerOfTwo(align)) align = RoundUp(align, 16);
  if (size == 0) size = 1;
  UPInt need = RoundUp(size, 16) + kBlockHeader;
  // Covers the mark and the worst-case shift to reach the alignment.
  if (align > 16) need += align + kBlockHeader;
  if (need < kMinBlock) need = kMinBlock;

  // The threshold is compared with the size including header and padding: with 0x40000, a request
  // of 0x3FFF0 bytes at 16-byte alignment already gets its own segment.
  if (need < desc.Threshold) {
    for (Segment* s = segments; s; s = s->next) {
      for (u8* b = s->First(); b < s->End(); b += SizeOf(HeaderAt(b))) {
        const BlockHeader* h = HeaderAt(b);
        if (!InUse(h) && SizeOf(h) >= need) return TakeBlock(s, b, need, align);
      }
    }
  }
  const UPInt whole = need + kSegmentHeader + kBlockHeader;
  // A 200-byte request needs 208 + 16 = 224 bytes, 272 with the segment's header and end mark, and
  // so a whole 0x4000 segment at that granularity. A segment of its own is sized to the request
  // instead.
  const UPInt bytes = need >= desc.Threshold ? RoundUp(whole, 16) : RoundUp(whole, desc.Granularity);
  Segment* s = NewSegment(bytes, need >= desc.Threshold);
  if (!s) return nullptr;
  return TakeBlock(s, s->First(), need, align);
}

void GMemoryHeap::Free(void* ptr) {
  if (!ptr) return;
  u8* block = BlockOf(ptr);
  Segment* seg = segments;
  while (seg && !seg->Holds(block)) seg = seg->next;
  if (!seg) {
    GDebug::Message(GDebug::Message_Error, "GMemoryHeap \"%s\": free of %p, which the heap does not hold", name, ptr);
    return;
  }
  BlockHeader* h = HeaderAt(block);
  UPInt size = SizeOf(h);
  used -= size;
  h->sizeAndUsed = size;
  // Merge with the free block behind, then with the one in front.
  BlockHeader* next = HeaderAt(block + size);
  // The end mark counts as in use, so merging stops at the segment's end. One step each way is
  // enough, as free blocks never stay side by side.
  if (!InUse(next)) {
    size += SizeOf(next);
    h->sizeAndUsed = size;
  }
  // Zero marks the first block, which has only the segment header before it.
  if (h->prevSize) {
    u8* prevBlock = block - h->prevSize;
    BlockHeader* prev = HeaderAt(prevBlock);
    if (!InUse(prev)) {
      size += SizeOf(prev);
      prev->sizeAndUsed = size;
      block = prevBlock;
      h = prev;
    }
  }
  HeaderAt(block + size)->prevSize = size;
  // An empty segment goes back unless the heap would fall below its reserve;
  // a segment made for one request above the threshold always goes back.
  const bool empty = block == seg->First() && block + size == seg->End();
  // With a reserve of 0x4000, a lone 0x4000 segment stays when it empties, while the second of two
  // goes back.
  if (empty && (seg->ownBlock || footprint - seg->size >= desc.Reserve)) ReleaseSegment(seg);
}

void* GMemoryHeap::Realloc(void* ptr, UPInt newSize) {
  if (!ptr) return Alloc(newSize);
  u8* block = BlockOf(ptr);
  // The room from ptr to the block's end, rounding included: a 200-byte request at 16-byte
  // alignment has 224 - 16 = 208.
  const UPInt have = SizeOf(HeaderAt(block)) - static_cast<UPInt>(static_cast<u8*>(ptr) - block);
  void* fresh = Alloc(newSize);
  // On failure the old block is untouched and still belongs to the caller.
  if (!fresh) return nullptr;
  std::memcpy(fresh, ptr, have < newSize ? have : newSize);
  Free(ptr);
  return fresh;
}

// Looks at this heap's segments alone, not at those of its children.
bool GMemoryHeap::Owns(const void* ptr) const {
  for (const Segment* s = segments; s; s = s->next)
    if (s->Holds(ptr)) return true;
  return false;
}

UPInt GMemoryHeap::GetTotalUsedSpace() const {
  UPInt total = used;
  for (const GMemoryHeap* c = firstChild; c; c = c->nextSibling) total += c->GetTotalUsedSpace();
  return total;
}

UPInt GMemoryHeap::GetTotalFootprint() const {
  UPInt total = footprint;
  for (const GMemoryHeap* c = firstChild; c; c = c->nextSibling) total += c->GetTotalFootprint();
  return total;
}

void GMemoryHeap::GetHeapInfo(HeapInfo* info) const {
  info->Desc = desc;
  info->pParent = parent;
  // Points into the heap object, so it is valid only while the heap lives.
  info->pName = name;
}

void GMemoryHeap::VisitChildHeaps(HeapVisitor* visitor) {
  for (GMemoryHeap* c = firstChild; c;) {
    // Read before the call, so the visitor may release the heap it is given.
    GMemoryHeap* next = c->nextSibling;
    visitor->Visit(this, c);
    c = next;
  }
}

int GMemoryHeap::GetSegmentCount() const {
  int n = 0;
  for (const Segment* s = segments; s; s = s->next) ++n;
  return n;
}

// Searches depth first, children before the heap itself. A child heap's object lies in its
// parent's segment, so its address yields the parent.
GMemoryHeap* GMemoryHeap::FindHeapOf(const void* ptr) {
  for (GMemoryHeap* c = firstChild; c; c = c->nextSibling)
    if (GMemoryHeap* h = c->FindHeapOf(ptr)) return h;
  return Owns(ptr) ? this : nullptr;
}

// --- GMemory, GSystem ---------------------------------------------------------

GMemoryHeap* GMemory::GetGlobalHeap() { return gRoot; }

void* GMemory::Alloc(UPInt size) {
  if (!gRoot) OSPanic(__FILE__, __LINE__, "a Flash kit object was made before the kit's memory system started");
  return gRoot->Alloc(size);
}

void* GMemory::AllocAutoHeap(const void* owner, UPInt size) {
  GMemoryHeap* h = GetHeapByAddress(owner);
  return (h ? h : gRoot)->Alloc(size);
}

void GMemory::Free(void* ptr) {
  if (!ptr) return;
  GMemoryHeap* h = GetHeapByAddress(BlockOf(ptr));
  if (!h) {
    GDebug::Message(GDebug::Message_Error, "GMemory: free of %p, which no kit heap holds", ptr);
    return;
  }
  h->Free(ptr);
}

GMemoryHeap* GMemory::GetHeapByAddress(const void* ptr) { return gRoot ? gRoot->FindHeapOf(ptr) : nullptr; }

void GSystem::Init(const GMemoryHeap::HeapDesc& rootHeapDesc, GSysAlloc* sysAlloc) {
  // Starting again ends the running system first, while the old allocator is still set to take its
  // segments back.
  if (gRoot) Destroy();
  gSysAlloc = sysAlloc;
  if (gSysAlloc) gSysAlloc->initHeapEngine(&rootHeapDesc);
  gRoot = new (gRootStorage) GMemoryHeap("Global", rootHeapDesc, nullptr);
}

void GSystem::Destroy() {
  if (!gRoot) return;
  // Segments go back through gSysAlloc, so it is cleared last.
  gRoot->ReleaseAll();
  gRoot->~GMemoryHeap();
  gRoot = nullptr;
  if (gSysAlloc) gSysAlloc->shutdownHeapEngine();
  gSysAlloc = nullptr;
}

bool GSystem::IsInitialized() { return gRoot != nullptr; }
GSysAlloc* GSystem::GetSysAlloc() { return gSysAlloc; }

// --- Debug messages -------------------------------------------------------------

void GDebug::SetMessageHandler(MessageHandler handler) { gMessageHandler = handler; }

void GDebug::Message(MessageType type, const char* fmt, ...) {
  // Formatted on the stack, so a message needs no kit heap; text beyond 511 characters is cut off.
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (gMessageHandler) gMessageHandler(type, text);
  else OSReport("GFx: %s\n", text);
}
