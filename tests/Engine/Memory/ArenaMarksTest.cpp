// In the sanitizer build the heaps mark which arena bytes a caller may touch;
// a stray access inside the arenas is then reported like one on the host's
// own heap.
#include "Engine/Memory/FixedAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Platform/MEM/MEM.h"
#include "Platform/Sanitizer.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace Memory;

// Static storage lies below 2 GB like the arenas.
alignas(64) unsigned char gRegion[1 << 16];
alignas(16) unsigned char gPoolBuffer[4 * 16];

// Touches the first and last usable byte of a block (which must pass), says
// so, then makes the stray access.
void TouchEdgesThen(volatile u8* block, u32 size, volatile u8* stray, bool write) {
  block[0] = 1;
  block[size - 1] = block[0];
  std::fprintf(stderr, "usable bytes pass\n");
  if (write)
    *stray = 2;
  else
    static_cast<void>(*stray);
}

struct Case {
  const char* what;
  void (*run)();
};

const Case kCases[] = {
    {"a write one byte past a global-heap block",
     [] {
       auto* p = static_cast<u8*>(AllocGlobalHeap(100, GlobalHeapMain, 16, eMemMgrTag_UI, false));
       TouchEdgesThen(p, 100, p + 100, true);
     }},
    {"a read of the header in front of a global-heap block",
     [] {
       auto* p = static_cast<u8*>(AllocGlobalHeap(64, GlobalHeapSecondary, 32, eMemMgrTag_UI, false));
       TouchEdgesThen(p, 64, p - 1, false);
     }},
    {"a read of a freed global-heap block",
     [] {
       auto* q = static_cast<u8*>(AllocGlobalHeap(8, GlobalHeap, 16, eMemMgrTag_UI, false));
       auto* p = static_cast<u8*>(AllocGlobalHeap(256, GlobalHeap, 16, eMemMgrTag_UI, false));
       p[0] = 1;
       FreeGlobalHeap(p, GlobalHeap);
       TouchEdgesThen(q, 8, p + 128, false);
     }},
    {"a write to a freed pool block",
     [] {
       auto* q = static_cast<u8*>(AllocGlobalHeap(4, GlobalHeap, 4, eMemMgrTag_UI, false));
       auto* p = static_cast<u8*>(AllocGlobalHeap(30, GlobalHeap, 4, eMemMgrTag_UI, false));
       ASSERT_TRUE(globalHeapBlockAllocatorMain.Owns(p));
       FreeGlobalHeap(p, GlobalHeap);
       TouchEdgesThen(q, 4, p + 8, true);
     }},
    {"a write past a pool block into a free one",
     [] {
       FixedAllocator pool(sizeof gPoolBuffer, 16, gPoolBuffer, nullptr, nullptr, true);
       auto* p = static_cast<u8*>(pool.Alloc(16, eMemMgrTag_UI));
       ASSERT_EQ(p, gPoolBuffer);
       TouchEdgesThen(p, 16, p + 16, true);
     }},
    {"a write past a block of an expanded heap",
     [] {
       MEMHeapHandle heap = MEMCreateExpHeapEx(gRegion, sizeof gRegion, 0);
       auto* p = static_cast<u8*>(MEMAllocFromExpHeapEx(heap, 40, 8));
       TouchEdgesThen(p, 40, p + MEMGetSizeForMBlockExpHeap(p), true);
     }},
};

TEST(ArenaMarks, StrayAccessesInsideTheArenasAreReported) {
  if (!PLATFORM_ASAN) GTEST_SKIP() << "only the sanitizer build (scripts/test-asan.sh) marks arena bytes";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  InitializeMemory();
  for (const Case& c : kCases)
    EXPECT_DEATH(c.run(), "usable bytes pass\n.*AddressSanitizer: use-after-poison") << c.what;
}

}  // namespace
