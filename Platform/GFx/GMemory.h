// Flash kit: the memory system, reference counting and debug messages.
//
// The kit takes all of its memory from a system allocator the host supplies
// (GSysAlloc) and manages it in heaps: a root heap made by GSystem::Init and
// child heaps below it (one per movie view, one each for the renderer, the
// font cache and the mesh cache). A heap asks the system allocator for
// segments of its granularity (a request above its threshold gets a segment
// of its own), serves blocks from them first fit, and gives a segment back
// once it is empty and the heap keeps its reserve without it.
//
//   GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1), &myAllocator);
//   GMemoryHeap* heap = GMemory::GetGlobalHeap()->CreateHeap("Movie", desc);
//   void* p = heap->Alloc(200);
//   heap->Free(p);
//   heap->Release();
//   GSystem::Destroy();
//
// Kit objects are reference counted (GRefCountBase, held through GPtr) and
// live in the kit's heaps. The kit runs on one thread: nothing here locks.
#pragma once

#include "Platform/Types.h"

#include <cstddef>
#include <memory_resource>

typedef std::size_t UPInt;

class GMemoryHeap;

// What the host gives the kit its memory with.
class GSysAlloc {
 public:
  virtual ~GSysAlloc() = default;
  // Told when the memory system starts and ends; nothing to do by default.
  virtual void initHeapEngine(const void* rootHeapDesc);
  virtual void shutdownHeapEngine();
  // A block of size bytes aligned to align, for the heap (null when the
  // request is not for a heap).
  virtual void* Alloc(UPInt size, UPInt align, GMemoryHeap* heap) = 0;
  virtual void Free(void* ptr, UPInt size, UPInt align, GMemoryHeap* heap) = 0;
  virtual void* Realloc(void* oldPtr, UPInt oldSize, UPInt newSize, UPInt align, GMemoryHeap* heap) = 0;
};

class GMemoryHeap : public std::pmr::memory_resource {
 public:
  struct HeapDesc {
    explicit HeapDesc(unsigned flags = 0, UPInt minAlign = 16, UPInt granularity = 0x2000, UPInt reserve = 0x2000,
                      UPInt threshold = ~UPInt(0), UPInt limit = 0, UPInt heapId = 0, UPInt arena = 0)
        : Flags(flags), MinAlign(minAlign), Granularity(granularity), Reserve(reserve), Threshold(threshold),
          Limit(limit), HeapId(heapId), Arena(arena) {}
    unsigned Flags;
    UPInt MinAlign;     // every block at least this aligned (16 at the least)
    UPInt Granularity;  // segments are multiples of this
    UPInt Reserve;      // footprint kept when segments empty
    UPInt Threshold;    // requests from this size up get a segment of their own
    UPInt Limit;        // kept; the stand-in sets no limit
    UPInt HeapId;       // what the system allocator sees of the heap
    UPInt Arena;
  };
  struct HeapInfo {
    HeapDesc Desc;
    GMemoryHeap* pParent;
    const char* pName;
  };
  class HeapVisitor {
   public:
    virtual ~HeapVisitor() = default;
    virtual void Visit(GMemoryHeap* parent, GMemoryHeap* child) = 0;
  };

  // A child heap of this one; its object lives in this heap.
  GMemoryHeap* CreateHeap(const char* name, const HeapDesc& desc);
  // Ends a child heap: its children end first, every segment goes back to
  // the system allocator, and the heap object is freed from its parent.
  void Release();

  // size bytes aligned to align (0: the heap's minimum); a zero size counts
  // as one byte.
  void* Alloc(UPInt size, UPInt align = 0);
  void Free(void* ptr);
  // A new block of newSize holding the old one's bytes; the old one is freed.
  void* Realloc(void* ptr, UPInt newSize);
  // Whether the block lies in one of this heap's segments.
  bool Owns(const void* ptr) const;

  // Bytes of the blocks in use (with their headers), and of the segments.
  UPInt GetUsedSpace() const { return used; }
  UPInt GetFootprint() const { return footprint; }
  // The same with every heap below this one.
  UPInt GetTotalUsedSpace() const;
  UPInt GetTotalFootprint() const;
  void GetHeapInfo(HeapInfo* info) const;
  const HeapDesc& GetDesc() const { return desc; }
  GMemoryHeap* GetParentHeap() const { return parent; }
  // Calls the visitor for each direct child, in creation order.
  void VisitChildHeaps(HeapVisitor* visitor);
  int GetSegmentCount() const;

 protected:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override { return Alloc(bytes, alignment); }
  void do_deallocate(void* p, std::size_t, std::size_t) override { Free(p); }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

 private:
  friend class GSystem;
  friend class GMemory;
  struct Segment;
  GMemoryHeap(const char* name, const HeapDesc& desc, GMemoryHeap* parent);
  ~GMemoryHeap() override;
  Segment* NewSegment(UPInt bytes, bool own);
  void ReleaseSegment(Segment* s);
  void* TakeBlock(Segment* s, u8* block, UPInt need, UPInt align);
  void ReleaseAll();
  GMemoryHeap* FindHeapOf(const void* ptr);

  char name[32];
  HeapDesc desc;
  GMemoryHeap* parent;
  GMemoryHeap* firstChild = nullptr;
  GMemoryHeap* nextSibling = nullptr;
  Segment* segments = nullptr;
  UPInt used = 0;
  UPInt footprint = 0;
};

// The kit's allocation entry points.
class GMemory {
 public:
  // The root heap; null before GSystem::Init.
  static GMemoryHeap* GetGlobalHeap();
  // From the root heap; before GSystem::Init the program stops with a report.
  static void* Alloc(UPInt size);
  // In the heap that holds owner (the root heap when none does).
  static void* AllocAutoHeap(const void* owner, UPInt size);
  static void* AllocInHeap(GMemoryHeap* heap, UPInt size) { return heap->Alloc(size); }
  // Frees a block of any kit heap.
  static void Free(void* ptr);
  // The heap whose segments hold the block, or null.
  static GMemoryHeap* GetHeapByAddress(const void* ptr);
};

class GSystem {
 public:
  // Starts the memory system: the root heap "Global" over sysAlloc.
  static void Init(const GMemoryHeap::HeapDesc& rootHeapDesc, GSysAlloc* sysAlloc);
  // Ends it: every heap gives its segments back. Kit objects still alive
  // must not be used afterwards.
  static void Destroy();
  static bool IsInitialized();
  static GSysAlloc* GetSysAlloc();
};

// Kit debug messages (load failures and the like): reported to the console
// unless the host installs its own handler.
class GDebug {
 public:
  enum MessageType { Message_Note = 0, Message_Warning = 1, Message_Error = 2 };
  typedef void (*MessageHandler)(int type, const char* text);
  // Null restores the default (report to the console).
  static void SetMessageHandler(MessageHandler handler);
  static void Message(MessageType type, const char* fmt, ...) PLATFORM_PRINTF(2, 3);
};

// Kit objects are allocated in the kit's heaps.
class GNewOverrideBase {
 public:
  static void* operator new(std::size_t size) { return GMemory::Alloc(size); }
  static void* operator new(std::size_t size, GMemoryHeap* heap) { return heap->Alloc(size); }
  static void* operator new(std::size_t, void* where) { return where; }
  static void operator delete(void* ptr) { GMemory::Free(ptr); }
  static void operator delete(void* ptr, GMemoryHeap*) { GMemory::Free(ptr); }
  static void operator delete(void*, void*) {}
};

// Counted from 1 at construction; the last Release deletes the object.
class GRefCountBase : public GNewOverrideBase {
 public:
  GRefCountBase() = default;
  GRefCountBase(const GRefCountBase&) = delete;
  GRefCountBase& operator=(const GRefCountBase&) = delete;
  void AddRef() const { ++RefCount; }
  void Release() const {
    if (--RefCount == 0) delete this;
  }
  int GetRefCount() const { return RefCount; }

  mutable int RefCount = 1;

 protected:
  virtual ~GRefCountBase() = default;
};

// A counted reference. From a pointer it adds a reference; from a reference
// to an object (GPtr<T> p = *new T) it takes over the creation's reference.
template <class C>
class GPtr {
 public:
  GPtr() = default;
  GPtr(C* p) : ptr(p) {  // NOLINT
    if (ptr) ptr->AddRef();
  }
  GPtr(C& adopted) : ptr(&adopted) {}  // NOLINT
  GPtr(const GPtr& o) : ptr(o.ptr) {
    if (ptr) ptr->AddRef();
  }
  template <class D>
  GPtr(const GPtr<D>& o) : ptr(o.GetPtr()) {  // NOLINT
    if (ptr) ptr->AddRef();
  }
  ~GPtr() {
    if (ptr) ptr->Release();
  }
  GPtr& operator=(const GPtr& o) { return *this = o.ptr; }
  GPtr& operator=(C* p) {
    if (p) p->AddRef();
    if (ptr) ptr->Release();
    ptr = p;
    return *this;
  }
  GPtr& operator=(C& adopted) {
    if (ptr) ptr->Release();
    ptr = &adopted;
    return *this;
  }
  C* operator->() const { return ptr; }
  C& operator*() const { return *ptr; }
  C* GetPtr() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
  operator C*() const { return ptr; }  // NOLINT

 private:
  C* ptr = nullptr;
};
