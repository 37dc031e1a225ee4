#include "Platform/MEM/MEM.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace {

// Static storage lies below 2 GB like the arenas.
alignas(64) unsigned char gRegion[1 << 20];

class ExpHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap = MEMCreateExpHeapEx(gRegion, sizeof gRegion, 0);
    ASSERT_NE(heap, nullptr);
    initialFree = MEMGetTotalFreeSizeForExpHeap(heap);
  }
  void TearDown() override {
    EXPECT_TRUE(MEMCheckExpHeap(heap, TRUE));
    MEMDestroyExpHeap(heap);
  }
  MEMHeapHandle heap = nullptr;
  u32 initialFree = 0;
};

TEST(ExpHeap, ARegionAboveTheLowArenaStopsInsteadOfBeingCut) {
  // Free blocks link to each other with 32-bit words.
  alignas(64) unsigned char high[4096];
  EXPECT_SYSTEM_STOP(MEMCreateExpHeapEx(high, sizeof high, 0), "does not fit a 32-bit word");
}

TEST_F(ExpHeapTest, BottomAllocationsRiseTopAllocationsFall) {
  void* a = MEMAllocFromExpHeapEx(heap, 100, 4);
  void* b = MEMAllocFromExpHeapEx(heap, 100, 4);
  void* c = MEMAllocFromExpHeapEx(heap, 100, -4);
  void* d = MEMAllocFromExpHeapEx(heap, 100, -4);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_LT(a, b);
  EXPECT_GT(c, d);
  EXPECT_GT(d, b);
  EXPECT_LE(static_cast<unsigned char*>(c) + 100, gRegion + sizeof gRegion);
  for (void* p : {a, b, c, d}) MEMFreeToExpHeap(heap, p);
  EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), initialFree);
}

TEST_F(ExpHeapTest, AlignmentHonouredBothWays) {
  const int aligns[] = {4, 8, 16, 32, 64, 128, 256, 1024, 4096};
  std::vector<void*> blocks;
  for (int a : aligns) {
    for (int sign : {1, -1}) {
      for (u32 size : {1u, 7u, 100u, 333u}) {
        void* p = MEMAllocFromExpHeapEx(heap, size, a * sign);
        ASSERT_NE(p, nullptr) << a << " " << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << "align " << a * sign << " size " << size;
        EXPECT_GE(MEMGetSizeForMBlockExpHeap(p), size);
        blocks.push_back(p);
      }
    }
  }
  ASSERT_TRUE(MEMCheckExpHeap(heap, TRUE));
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  for (void* p : blocks) MEMFreeToExpHeap(heap, p);
  EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), initialFree);
  EXPECT_EQ(MEMGetAllocatableSizeForExpHeapEx(heap, 4), initialFree);
}

TEST_F(ExpHeapTest, FirstFitReusesTheLowestHole) {
  void* a = MEMAllocFromExpHeapEx(heap, 256, 4);
  void* b = MEMAllocFromExpHeapEx(heap, 64, 4);
  void* c = MEMAllocFromExpHeapEx(heap, 256, 4);
  MEMFreeToExpHeap(heap, a);
  MEMFreeToExpHeap(heap, c);
  EXPECT_EQ(MEMAllocFromExpHeapEx(heap, 200, 4), a);
  MEMSetAllocModeForExpHeap(heap, MEM_EXPHEAP_ALLOC_MODE_NEAR);
  // The smallest hole that fits 40 bytes is what is left of a's hole.
  void* e = MEMAllocFromExpHeapEx(heap, 16, 4);
  EXPECT_LT(e, b);
  MEMSetAllocModeForExpHeap(heap, MEM_EXPHEAP_ALLOC_MODE_FIRST);
}

TEST_F(ExpHeapTest, ResizeInPlace) {
  void* a = MEMAllocFromExpHeapEx(heap, 100, 4);
  void* b = MEMAllocFromExpHeapEx(heap, 100, 4);
  // Growing a is blocked by b; shrinking always works.
  EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, a, 200), 0u);
  EXPECT_GE(MEMResizeForMBlockExpHeap(heap, a, 40), 40u);
  // b has free space behind it: it grows in place, and shrinks back.
  std::memset(b, 0x5A, 100);
  EXPECT_GE(MEMResizeForMBlockExpHeap(heap, b, 5000), 5000u);
  EXPECT_EQ(static_cast<unsigned char*>(b)[99], 0x5A);
  void* after = MEMAllocFromExpHeapEx(heap, 200, 4);  // too big for the hole a left
  EXPECT_GT(static_cast<unsigned char*>(after), static_cast<unsigned char*>(b) + 5000 - 1);
  EXPECT_EQ(MEMResizeForMBlockExpHeap(heap, b, 6000), 0u);
  EXPECT_GE(MEMResizeForMBlockExpHeap(heap, b, 100), 100u);
  // a's freed tail and b's freed tail can now be found again.
  EXPECT_TRUE(MEMCheckExpHeap(heap, TRUE));
  for (void* p : {a, b, after}) MEMFreeToExpHeap(heap, p);
  EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), initialFree);
}

TEST_F(ExpHeapTest, ExhaustionAndContainingHeap) {
  u32 largest = MEMGetAllocatableSizeForExpHeapEx(heap, 4);
  EXPECT_EQ(MEMAllocFromExpHeapEx(heap, largest + 4, 4), nullptr);
  void* all = MEMAllocFromExpHeapEx(heap, largest, 4);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(MEMAllocFromExpHeapEx(heap, 4, 4), nullptr);
  EXPECT_EQ(MEMFindContainHeap(all), heap);
  static int outside;
  EXPECT_EQ(MEMFindContainHeap(&outside), nullptr);
  MEMFreeToExpHeap(heap, all);
}

// Random operations against a record of what each live block holds.
TEST_F(ExpHeapTest, RandomOperationsKeepBlocksIntact) {
  std::mt19937 rng(1234);
  std::map<unsigned char*, std::pair<u32, unsigned char>> live;
  for (int step = 0; step < 4000; ++step) {
    int op = static_cast<int>(rng() % 10);
    if (op < 5 || live.empty()) {
      u32 size = 1 + rng() % 3000;
      int align = 4 << (rng() % 6);
      if (rng() % 4 == 0) align = -align;
      auto* p = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, size, align));
      if (!p) continue;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(std::abs(align)), 0u);
      unsigned char fill = static_cast<unsigned char>(rng());
      std::memset(p, fill, size);
      live[p] = {size, fill};
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      auto [size, fill] = it->second;
      for (u32 i = 0; i < size; ++i) ASSERT_EQ(it->first[i], fill);
      if (op < 8) {
        MEMFreeToExpHeap(heap, it->first);
        live.erase(it);
      } else {
        u32 ns = 1 + rng() % 4000;
        if (MEMResizeForMBlockExpHeap(heap, it->first, ns) != 0) {
          std::memset(it->first, fill, ns);
          it->second.first = ns;
        }
      }
    }
    if (step % 256 == 0) {
      ASSERT_TRUE(MEMCheckExpHeap(heap, TRUE)) << step;
    }
  }
  for (auto& [p, v] : live) MEMFreeToExpHeap(heap, p);
  EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), initialFree);
}

}  // namespace
