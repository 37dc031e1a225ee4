#include "Engine/Memory/FixedAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Platform/BigEndian.h"
#include "Platform/Host/SingleThread.h"
#include "Platform/MEM/MEM.h"
#include "Platform/OS/OS.h"
#include "Platform/Sanitizer.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <type_traits>
#include <cstring>
#include <thread>
#include <vector>

namespace Memory {
// The arena heaps, which the heap module keeps to itself.
extern MEMHeapHandle physicalMEM1Handle;
extern MEMHeapHandle physicalMEM2Handle;
}  // namespace Memory

namespace {

using namespace Memory;

enum class Source { Pool4, Pool16, Pool32, Pool48, Mem1, Mem2 };

const char* Name(Source s) {
  static const char* n[] = {"pool4", "pool16", "pool32", "pool48", "MEM1", "MEM2"};
  return n[static_cast<int>(s)];
}

// The header in front of a heap block. The caller may not touch it (the
// sanitizer build marks it so), so it is read the way the heap reads it.
PLATFORM_HEAP_INTERNAL DebugBlock HeaderOf(const void* p) {
  const auto* h = reinterpret_cast<const DebugBlock*>(static_cast<const u8*>(p) - sizeof(DebugBlock));
  return {h->size, h->allocAddr};
}

Source SourceOf(const void* p) {
  for (int i = 0; i < PoolManager::kNumPools; ++i)
    if (globalHeapBlockAllocatorMain.GetPool(i)->Owns(p)) return static_cast<Source>(i);
  auto a = reinterpret_cast<uintptr_t>(p);
  if (a >= reinterpret_cast<uintptr_t>(OSGetMEM1ArenaLo()) && a < reinterpret_cast<uintptr_t>(OSGetMEM1ArenaHi()))
    return Source::Mem1;
  return Source::Mem2;
}

TEST(GlobalHeap, WhereARequestComesFrom) {
  InitializeMemory();
  struct Case {
    u32 size;
    int align;
    GlobalHeapEnum heap;
    eMemMgrTag tag;
    Source expect;
  } cases[] = {
      {1, 4, GlobalHeap, eMemMgrTag_UI, Source::Pool4},
      {4, 0, GlobalHeap, eMemMgrTag_UI, Source::Pool4},
      {1, 16, GlobalHeap, eMemMgrTag_UI, Source::Mem2},
      {5, 4, GlobalHeap, eMemMgrTag_UI, Source::Pool16},
      {17, 2, GlobalHeapMain, eMemMgrTag_UI, Source::Pool32},
      {48, 4, GlobalHeapSecondary, eMemMgrTag_UI, Source::Pool48},
      {49, 4, GlobalHeap, eMemMgrTag_UI, Source::Mem2},
      {49, 4, GlobalHeapMain, eMemMgrTag_UI, Source::Mem1},
      {100, 16, GlobalHeap, eMemMgrTag_Graphics, Source::Mem1},
      {100, 16, GlobalHeap, eMemMgrTag_EntityMisc, Source::Mem1},
      {100, 16, GlobalHeap, eMemMgrTag_ShadowAndHDRShared, Source::Mem1},
      {100, 16, GlobalHeap, eMemMgrTag_BufferAllocation, Source::Mem2},
      {100, 16, GlobalHeapMain, eMemMgrTag_BufferAllocation, Source::Mem1},
      {100, 16, GlobalHeapSecondary, eMemMgrTag_Graphics, Source::Mem2},
      {100, 256, GlobalHeap, eMemMgrTag_UI, Source::Mem2},
  };
  for (const Case& c : cases) {
    void* p = AllocGlobalHeap(c.size, c.heap, c.align, c.tag, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SourceOf(p), c.expect) << "size " << c.size << " align " << c.align << " heap " << c.heap << " tag "
                                     << c.tag << ": got " << Name(SourceOf(p));
    u32 a = c.align <= 4 ? 4 : static_cast<u32>(c.align);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u);
    EXPECT_GE(GetMemorySize(p), c.size);
    FreeGlobalHeap(p, c.heap == GlobalHeapSecondary && c.expect != Source::Mem2 ? GlobalHeap : c.heap);
  }
}

TEST(GlobalHeap, HeaderAndSlackPerAlignment) {
  struct Case {
    int align;
    u32 extra;  // bytes requested beyond the size
  } cases[] = {{4, 8}, {8, 8}, {16, 16}, {32, 32}, {128, 128}, {256, 263}, {1024, 1031}};
  for (const Case& c : cases) {
    void* p = AllocGlobalHeap(1000, GlobalHeapMain, c.align, eMemMgrTag_UI, false);
    const DebugBlock h = HeaderOf(p);
    EXPECT_EQ(h.size, 1000 + c.extra) << c.align;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u) << c.align;
    EXPECT_GE(reinterpret_cast<uintptr_t>(p), h.allocAddr + 8u);
    EXPECT_EQ(GetMemorySize(p), h.size + h.allocAddr - reinterpret_cast<uintptr_t>(p));
    FreeGlobalHeap(p, GlobalHeapMain);
  }
}

TEST(GlobalHeap, FullPoolsFallThrough) {
  InitializeMemory();
  std::vector<void*> held;
  // Empty each pool in turn; a 4-byte request then comes from the next one.
  const Source order[] = {Source::Pool4, Source::Pool16, Source::Pool32, Source::Pool48, Source::Mem2};
  for (int i = 0; i < 4; ++i) {
    FixedAllocator* pool = globalHeapBlockAllocatorMain.GetPool(i);
    while (pool->CountFree() > 0) held.push_back(AllocGlobalHeap(4, GlobalHeap, 4, eMemMgrTag_UI, false));
    void* p = AllocGlobalHeap(4, GlobalHeap, 4, eMemMgrTag_UI, false);
    EXPECT_EQ(SourceOf(p), order[i + 1]) << "after emptying pool " << i;
    held.push_back(p);
  }
  // A heap block taken at alignment 4 carries an 8-byte header allowance.
  EXPECT_EQ(HeaderOf(held.back()).size, 4u + 8u);
  for (void* p : held) FreeGlobalHeap(p, GlobalHeap);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(globalHeapBlockAllocatorMain.GetPool(i)->CountFree(), globalHeapBlockAllocatorMain.GetPool(i)->GetNumBlocks());
}

TEST(GlobalHeap, PoolsHandOutTheLastFreedBlockFirst) {
  InitializeMemory();
  void* a = AllocGlobalHeap(16, GlobalHeap, 4, eMemMgrTag_UI, false);
  void* b = AllocGlobalHeap(16, GlobalHeap, 4, eMemMgrTag_UI, false);
  ASSERT_EQ(SourceOf(a), Source::Pool16);
  FreeGlobalHeap(a, GlobalHeap);
  FreeGlobalHeap(b, GlobalHeap);
  EXPECT_EQ(AllocGlobalHeap(12, GlobalHeap, 4, eMemMgrTag_UI, false), b);
  EXPECT_EQ(AllocGlobalHeap(9, GlobalHeap, 4, eMemMgrTag_UI, false), a);
  FreeGlobalHeap(a, GlobalHeap);
  FreeGlobalHeap(b, GlobalHeap);
}

// A private pool run through a script of takes and gives back, checked step
// by step against a plain stack of its block numbers (last freed, first
// out; first of all the blocks in buffer order). Answers the number of steps
// that differed.
int StepsUnlikeAStack() {
  constexpr int kBlocks = 64;
  alignas(16) static u8 buffer[kBlocks * 16];
  FixedAllocator pool(sizeof buffer, 16, buffer, nullptr, nullptr, true);
  std::vector<int> stack;  // free block numbers, the next one last
  for (int i = kBlocks - 1; i >= 0; --i) stack.push_back(i);
  std::vector<int> held;
  int unlike = 0;
  u32 seed = 4242;
  for (int step = 0; step < 5000; ++step) {
    seed = seed * 1103515245u + 12345u;
    // Up to a few more than the pool holds, so that it runs empty.
    if (held.size() < kBlocks + 4 && (seed >> 16) % 3 != 0) {
      void* p = pool.Alloc(1 + static_cast<int>((seed >> 8) % 16), eMemMgrTag_UI);
      const int want = stack.empty() ? -1 : stack.back();
      const int got = p ? static_cast<int>((static_cast<u8*>(p) - buffer) / 16) : -1;
      if (got != want) ++unlike;
      if (!stack.empty()) stack.pop_back();
      if (p) held.push_back(got);
    } else if (!held.empty()) {
      const size_t k = (seed >> 4) % held.size();
      if (!pool.Free(buffer + held[k] * 16)) ++unlike;
      stack.push_back(held[k]);
      held[k] = held.back();
      held.pop_back();
    }
  }
  if (pool.CountFree() != static_cast<int>(stack.size())) ++unlike;
  return unlike;
}

TEST(GlobalHeap, PoolsHandOutBlocksInTheSameOrderWithOneThreadOrMany) {
  // A program that has not started a thread changes the pools without
  // locked instructions: a child started afresh runs the script in that
  // state and answers by its exit status.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!Platform::IsSingleThreaded()) std::_Exit(100);
        std::_Exit(std::min(StepsUnlikeAStack(), 99));
      },
      testing::ExitedWithCode(0), "");
  // Here, with a second thread alive, the shared path.
  std::atomic<bool> release{false};
  std::thread other([&] {
    while (!release.load()) std::this_thread::yield();
  });
  ASSERT_FALSE(Platform::IsSingleThreaded());
  EXPECT_EQ(StepsUnlikeAStack(), 0);
  release = true;
  other.join();
}

TEST(GlobalHeap, APoolWritesABlockOnlyWhenItIsFirstHandedOut) {
  // Made over pages never used, a pool maps none of them: the start-up's
  // pools then cost no page of their buffers until their blocks are taken.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  constexpr int kPages = 16;
  void* mem = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto mapped = [&] {
    unsigned char resident[kPages];
    EXPECT_EQ(::mincore(mem, kPages * page, resident), 0);
    int n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
  };
  {
    FixedAllocator pool(static_cast<int>(kPages * page), 32, mem, nullptr, nullptr, true);
    EXPECT_EQ(mapped(), 0);
    EXPECT_EQ(pool.CountFree(), pool.GetNumBlocks());
    void* first = pool.Alloc(32, eMemMgrTag_UI);
    EXPECT_EQ(first, mem);
    static_cast<u8*>(first)[0] = 1;
    EXPECT_EQ(mapped(), 1);
    EXPECT_EQ(pool.CountFree(), pool.GetNumBlocks() - 1);
  }
  ::munmap(mem, kPages * page);
}

TEST(GlobalHeap, PoolsServeManyThreadsWithoutHandingABlockOutTwice) {
  // Threads take and give back pool blocks at once, each marking its blocks
  // and checking the marks survive until it frees them; a block handed to
  // two threads shows as a mark overwritten. Every pool is shared: a pool one
  // thread empties is empty for all, and the blocks come back to it.
  InitializeMemory();
  constexpr int kThreads = 4, kRounds = 40000, kHeld = 48;
  int before[PoolManager::kNumPools];
  for (int i = 0; i < PoolManager::kNumPools; ++i) before[i] = globalHeapBlockAllocatorMain.GetPool(i)->CountFree();
  std::atomic<int> overwritten{0}, fromHeap{0}, ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<u32*, u32>> held;
      held.reserve(kHeld);
      // All start together, so that they meet in the pools.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      u32 seed = 12345u + static_cast<u32>(t);
      for (int r = 0; r < kRounds; ++r) {
        seed = seed * 1103515245u + 12345u;
        if (held.size() < kHeld && (seed >> 16) % 3 != 0) {
          const u32 size = 4u + (seed >> 8) % 45u;  // 4 to 48 bytes
          u32* p = static_cast<u32*>(AllocGlobalHeap(size, GlobalHeap, 4, eMemMgrTag_UI, false));
          if (!globalHeapBlockAllocatorMain.Owns(p)) ++fromHeap;
          const u32 mark = static_cast<u32>(t) << 24 | static_cast<u32>(r);
          p[0] = mark;
          held.emplace_back(p, mark);
        } else if (!held.empty()) {
          const size_t k = (seed >> 4) % held.size();
          if (held[k].first[0] != held[k].second) ++overwritten;
          FreeGlobalHeap(held[k].first, GlobalHeap);
          held[k] = held.back();
          held.pop_back();
        }
      }
      for (auto& [p, mark] : held) {
        if (p[0] != mark) ++overwritten;
        FreeGlobalHeap(p, GlobalHeap);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(overwritten.load(), 0);
  EXPECT_EQ(fromHeap.load(), 0);
  for (int i = 0; i < PoolManager::kNumPools; ++i)
    EXPECT_EQ(globalHeapBlockAllocatorMain.GetPool(i)->CountFree(), before[i]) << "pool " << i;
}

TEST(GlobalHeap, ArenaBlocksServeManyThreadsThroughEveryEntry) {
  // Threads take and give back arena blocks at once, each through another
  // entry (the heap's own blocks, either arena with or without the size and
  // tag, as the display takes its frame buffers), marking both ends of each
  // block. An entry that changed a heap without the memory lock would break
  // the other threads' blocks or the heap's lists.
  InitializeMemory();
  using Take = void* (*)(u32);
  using Give = void (*)(void*);
  const struct {
    Take take;
    Give give;
  } kEntries[] = {
      {[](u32 n) { return AllocGlobalHeap(n, GlobalHeap, 16, eMemMgrTag_UI, false); },
       [](void* p) { FreeGlobalHeap(p, GlobalHeap); }},
      {[](u32 n) { return AllocPhysicalMemory1(n, 32); }, [](void* p) { FreePhysicalMemory1(p); }},
      {[](u32 n) { return AllocPhysicalMemory2(n, 32); }, [](void* p) { FreePhysicalMemory2(p); }},
      {[](u32 n) { return AllocPhysicalMemory(n, eMemMgrTag_Graphics, 32, PHYS_MEM_SECONDARY); },
       [](void* p) { FreePhysicalMemory(p, 0, eMemMgrTag_Graphics, PHYS_MEM_SECONDARY); }},
  };
  constexpr int kThreads = static_cast<int>(std::size(kEntries)), kRounds = 20000, kHeld = 16;
  std::atomic<int> overwritten{0}, stops{0}, ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      struct Block {
        u32* p;
        u32 words, mark;
      };
      std::vector<Block> held;
      auto intact = [](const Block& b) { return b.p[0] == b.mark && b.p[b.words - 1] == ~b.mark; };
      try {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        u32 seed = 777u + static_cast<u32>(t);
        for (int r = 0; r < kRounds; ++r) {
          seed = seed * 1103515245u + 12345u;
          if (held.size() < kHeld && (seed >> 16) % 3 != 0) {
            const u32 words = 16u + (seed >> 8) % 1024u;  // 64 bytes to 4 KB: never a pool's
            Block b{static_cast<u32*>(kEntries[t].take(words * 4)), words, static_cast<u32>(t) << 24 | static_cast<u32>(r)};
            b.p[0] = b.mark;
            b.p[words - 1] = ~b.mark;
            held.push_back(b);
          } else if (!held.empty()) {
            const size_t k = (seed >> 4) % held.size();
            if (!intact(held[k])) ++overwritten;
            kEntries[t].give(held[k].p);
            held[k] = held.back();
            held.pop_back();
          }
        }
        for (const Block& b : held) {
          if (!intact(b)) ++overwritten;
          kEntries[t].give(b.p);
        }
      } catch (const TestSupport::StopError&) {
        ++stops;  // the heap found its lists broken
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(stops.load(), 0);
  EXPECT_EQ(overwritten.load(), 0);
  EXPECT_TRUE(MEMCheckExpHeap(physicalMEM1Handle, FALSE));
  EXPECT_TRUE(MEMCheckExpHeap(physicalMEM2Handle, FALSE));
}

TEST(GlobalHeap, PoolBlockFreedWithSecondaryChoiceReturnsToItsPool) {
  InitializeMemory();
  FixedAllocator* pool16 = globalHeapBlockAllocatorMain.GetPool(1);
  int before = pool16->CountFree();
  void* p = AllocGlobalHeap(12, GlobalHeapSecondary, 4, eMemMgrTag_UI, false);
  ASSERT_EQ(SourceOf(p), Source::Pool16);
  EXPECT_EQ(pool16->CountFree(), before - 1);
  int mem2Free = GetPhysicalMemoryFreeMax(PHYS_MEM_SECONDARY);
  FreeGlobalHeap(p, GlobalHeapSecondary);
  EXPECT_EQ(pool16->CountFree(), before);
  EXPECT_EQ(GetPhysicalMemoryFreeMax(PHYS_MEM_SECONDARY), mem2Free);
  EXPECT_TRUE(MEMCheckExpHeap(MEMFindContainHeap(OSGetMEM2ArenaLo()), TRUE));
}

TEST(GlobalHeap, EitherHeapFallsBackToTheOtherArena) {
  InitializeMemory();
  for (int first : {0, 1}) {
    // Take every block of the first arena that could hold the request, then
    // ask for memory that prefers it.
    std::vector<void*> hogs;
    const int extended = (first == 1 && IsUsingExtendedMemory()) ? 67108864 : 0;
    for (int largest; (largest = GetPhysicalMemoryFreeMin(first) + extended) >= 64;) {
      void* hog = first == 0 ? AllocPhysicalMemory1(largest, 4) : AllocPhysicalMemory2(largest, 4);
      ASSERT_NE(hog, nullptr);
      ASSERT_EQ(SourceOf(hog), first == 0 ? Source::Mem1 : Source::Mem2);
      hogs.push_back(hog);
    }
    eMemMgrTag tag = first == 0 ? eMemMgrTag_Graphics : eMemMgrTag_BufferAllocation;
    void* p = AllocGlobalHeap(4096, GlobalHeap, 16, tag, false);
    EXPECT_EQ(SourceOf(p), first == 0 ? Source::Mem2 : Source::Mem1);
    FreeGlobalHeap(p, GlobalHeap);
    for (void* hog : hogs) FreePhysicalMemory(hog, 0, eMemMgrTag_None, first == 0 ? PHYS_MEM_MAIN : PHYS_MEM_SECONDARY);
  }
}

TEST(GlobalHeap, ResizeInPlaceAndByCopy) {
  // A pool block grows in place up to its block size, then moves.
  char* p = static_cast<char*>(AllocGlobalHeap(10, GlobalHeap, 4, eMemMgrTag_UI, false));
  ASSERT_EQ(SourceOf(p), Source::Pool16);
  std::memcpy(p, "abcdefghij", 10);
  EXPECT_EQ(ReallocGlobalHeap(p, 16, GlobalHeap, eMemMgrTag_UI, false), p);
  EXPECT_EQ(ReallocGlobalHeap(p, 17, GlobalHeap, eMemMgrTag_UI, true), nullptr);
  EXPECT_EQ(GetMemorySize(p), 16u);
  char* q = static_cast<char*>(ReallocGlobalHeap(p, 40, GlobalHeap, eMemMgrTag_UI, false));
  ASSERT_NE(q, p);
  EXPECT_EQ(std::memcmp(q, "abcdefghij", 10), 0);
  EXPECT_TRUE(globalHeapBlockAllocatorMain.GetPool(1)->Owns(p));

  // A heap block with free space behind it grows in place; one with a
  // block behind it cannot, and moves. The test lays out the three blocks
  // it needs side by side, whatever holes earlier allocations left: b, the
  // block behind it (freed to let b grow), and a block after that which
  // keeps b from growing much further. First fit fills earlier holes
  // first; once they are used up, consecutive blocks lie side by side.
  auto adjacent = [](const void* first, const void* second) {
    const DebugBlock h1 = HeaderOf(first), h2 = HeaderOf(second);
    return h1.allocAddr + MEMGetSizeForMBlockExpHeap(Platform::WordToAddress(h1.allocAddr)) + 16 == h2.allocAddr;
  };
  std::vector<void*> fillers;
  char* b = nullptr;
  void* behind = nullptr;
  void* after = nullptr;
  for (int tries = 0; tries < 100000 && !b; ++tries) {
    char* x = static_cast<char*>(AllocGlobalHeap(256, GlobalHeapMain, 16, eMemMgrTag_UI, false));
    void* y = AllocGlobalHeap(8192, GlobalHeapMain, 16, eMemMgrTag_UI, false);
    void* z = AllocGlobalHeap(64, GlobalHeapMain, 16, eMemMgrTag_UI, false);
    if (adjacent(x, y) && adjacent(y, z)) {
      b = x, behind = y, after = z;
    } else {
      fillers.insert(fillers.end(), {x, y, z});
    }
  }
  ASSERT_NE(b, nullptr);
  std::memset(b, 7, 256);
  EXPECT_EQ(ReallocGlobalHeap(b, 2048, GlobalHeapMain, eMemMgrTag_UI, true), nullptr);
  FreeGlobalHeap(behind, GlobalHeapMain);
  EXPECT_EQ(ReallocGlobalHeap(b, 2048, GlobalHeapMain, eMemMgrTag_UI, true), b);
  EXPECT_EQ(HeaderOf(b).size, 2048u + 16u);
  EXPECT_GE(GetMemorySize(b), 2048u);
  EXPECT_EQ(ReallocGlobalHeap(b, 1 << 20, GlobalHeapMain, eMemMgrTag_UI, true), nullptr);  // after is in the way
  char* moved = static_cast<char*>(ReallocGlobalHeap(b, 1 << 20, GlobalHeapMain, eMemMgrTag_UI, false));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, b);
  EXPECT_EQ(moved[255], 7);
  FreeGlobalHeap(moved, GlobalHeapMain);
  FreeGlobalHeap(after, GlobalHeapMain);
  for (void* f : fillers) FreeGlobalHeap(f, GlobalHeapMain);
  FreeGlobalHeap(q, GlobalHeap);
  EXPECT_EQ(ReallocGlobalHeap(nullptr, 10, GlobalHeap, eMemMgrTag_UI, true), nullptr);
}

TEST(GlobalHeap, ZeroSizes) {
  EXPECT_EQ(AllocGlobalHeap(0, GlobalHeap, 16, eMemMgrTag_UI, false), nullptr);
  // The language requires distinct non-null blocks from operator new(0).
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  FreeGlobalHeap(nullptr, GlobalHeap);
}

struct Counted {
  static int live;
  int v = 42;
  Counted() { ++live; }
  ~Counted() { --live; }
};
int Counted::live = 0;

struct Base {
  virtual ~Base() = default;
  int b = 1;
};
struct Other {
  virtual ~Other() = default;
  int o = 2;
};
struct Derived : Base, Other {
  int d = 3;
};

TEST(GlobalHeap, TemplatesConstructAndDestroy) {
  Counted* arr = NewArray<Counted>(GlobalHeap, eMemMgrTag_UI, 5);
  EXPECT_EQ(Counted::live, 5);
  EXPECT_EQ(arr[4].v, 42);
  DeleteArray(GlobalHeap, arr, 5);
  EXPECT_EQ(Counted::live, 0);

  unsigned char* bytes = NewArray<unsigned char>(GlobalHeapMain, eMemMgrTag_IO, 300, 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 64, 0u);
  DeleteArray(GlobalHeapMain, bytes, 300);

  // Deleting through a second base frees the whole object.
  int before = GetPhysicalMemoryFreeMax(PHYS_MEM_SECONDARY);
  Other* o = new (GlobalHeap, eMemMgrTag_UI) Derived;
  Memory::Delete(GlobalHeap, o);
  EXPECT_EQ(GetPhysicalMemoryFreeMax(PHYS_MEM_SECONDARY), before);
}

TEST(GlobalHeap, EverythingIsBelowTwoGigabytes) {
  std::vector<int>* v = new std::vector<int>(1000);
  EXPECT_TRUE(Platform::IsLowAddress(v));
  EXPECT_TRUE(Platform::IsLowAddress(v->data()));
  delete v;
  static int staticData;
  EXPECT_TRUE(Platform::IsLowAddress(&staticData));
  EXPECT_TRUE(Platform::IsLowAddress("a literal"));
}

TEST(GlobalHeap, SizesAndAddressesBeyond32BitsStop) {
  // A pool over a buffer the system could not point at with a 32-bit word.
  alignas(16) unsigned char high[256];
  EXPECT_SYSTEM_STOP(FixedAllocator(sizeof high, 16, high, nullptr, nullptr, false), "does not fit a 32-bit word");
  // A size of 4 GB or more is no small block: the program is out of memory.
  // (The blocks are kept, or the compiler may drop an allocation no one uses.)
  const std::size_t huge = (std::size_t{1} << 32) + 16;
  static void* volatile kept;
  EXPECT_SYSTEM_STOP(kept = ::operator new(huge), "memory");
  EXPECT_SYSTEM_STOP(kept = ::operator new(huge, std::align_val_t{64}), "memory");
  EXPECT_EQ(kept, nullptr) << "no block came back";
  EXPECT_SYSTEM_STOP(::operator new(huge, GlobalHeapSecondary, eMemMgrTag_UI), "memory");
  EXPECT_SYSTEM_STOP(NewArray<u64>(GlobalHeap, eMemMgrTag_UI, 0x20000002), "memory");
}

// With small arenas a large request ends the program after the report.
class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("PLATFORM_MEM1_SIZE", "2M", 1);
    setenv("PLATFORM_MEM2_SIZE", "3M", 1);
  }
  void TearDown() override {
    unsetenv("PLATFORM_MEM1_SIZE");
    unsetenv("PLATFORM_MEM2_SIZE");
  }
};

const char kReport[] =
    "Out of MEM%d memory - Size requested: %d   Align: %d\n"
    "Physical Memory Free:\n\tMEM1: [0-9]+ bytes\n\tMEM2: [0-9]+ bytes\n"
    "Largest Contiguous Block Free:\n\tMEM1: [0-9]+ bytes\n\tMEM2: [0-9]+ bytes\n";

std::string Report(int arena, int size, int align) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kReport, arena, size, align);
  return buf;
}

TEST_F(OutOfMemory, GlobalHeapReportsAndStops) {
  EXPECT_EXIT(STOP_FOR_REAL(AllocGlobalHeap(8 << 20, GlobalHeap, 16, eMemMgrTag_UI, false)),
              testing::ExitedWithCode(3), Report(2, (8 << 20) + 16, 16));
  EXPECT_EXIT(STOP_FOR_REAL(AllocGlobalHeap(8 << 20, GlobalHeap, 16, eMemMgrTag_Graphics, false)),
              testing::ExitedWithCode(3), Report(1, (8 << 20) + 16, 16));
}

TEST_F(OutOfMemory, PhysicalMemoryReportsAndStops) {
  EXPECT_EXIT(STOP_FOR_REAL(AllocPhysicalMemory(6 << 20, eMemMgrTag_IO, 32, PHYS_MEM_MAIN)), testing::ExitedWithCode(3),
              Report(1, 6 << 20, 32));
}

}  // namespace

namespace {
// A memory tag and a physical pool are distinct types: a call that swaps them
// does not compile.
using AllocPhysical = decltype(&Memory::AllocPhysicalMemory);
static_assert(std::is_invocable_v<AllocPhysical, u32, eMemMgrTag, int, Memory::PhysicalMemoryPool>);
static_assert(!std::is_invocable_v<AllocPhysical, u32, Memory::PhysicalMemoryPool, int, eMemMgrTag>);
static_assert(!std::is_invocable_v<AllocPhysical, u32, int, int, int>);
static_assert(!std::is_convertible_v<eMemMgrTag, Memory::PhysicalMemoryPool>);
}  // namespace
