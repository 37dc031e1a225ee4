#include "Platform/MEM/MEM.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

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

TEST(ExpHeap, HandingOutBlocksTouchesOnlyThePagesOfTheirHeaders) {
  // A heap over pages never used: a block handed out maps the page its
  // header lies in (and the next free block's header) and nothing ahead;
  // the rest of a block's pages are mapped only as its owner writes them.
  constexpr size_t kPage = 4096, kBytes = 4 << 20;
  void* mem = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(mem);
  auto mapped = [&](size_t from, size_t to) {
    std::vector<unsigned char> resident((to - from) / kPage);
    EXPECT_EQ(::mincore(base + from, to - from, resident.data()), 0);
    size_t n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
  };
  MEMHeapHandle heap = MEMCreateExpHeapEx(mem, kBytes, 0);
  ASSERT_NE(heap, nullptr);
  ASSERT_LE(mapped(kPage, kBytes), 1u);  // the bookkeeping's page and the free block's header

  auto* small = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, 4));
  ASSERT_NE(small, nullptr);
  EXPECT_LE(mapped(0, kBytes), 2u);

  auto* large = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 1 << 20, 4));
  ASSERT_NE(large, nullptr);
  EXPECT_LE(mapped(0, kBytes), 3u);  // the tail's header past the large block

  auto* top = static_cast<unsigned char*>(MEMAllocFromExpHeapEx(heap, 100, -4));
  ASSERT_NE(top, nullptr);
  EXPECT_LE(mapped(0, kBytes), 4u);

  std::memset(large, 0x5A, 1 << 20);
  const size_t first = static_cast<size_t>(large - base) & ~(kPage - 1);
  EXPECT_EQ(mapped(first + kPage, first + (1 << 20)), (1u << 20) / kPage - 1);
  std::memset(small, 0xA5, 100);
  EXPECT_EQ(large[(1 << 20) - 1], 0x5A);
  EXPECT_EQ(small[0], 0xA5);
  EXPECT_TRUE(MEMCheckExpHeap(heap, TRUE));
  MEMDestroyExpHeap(heap);
  ::munmap(mem, kBytes);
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

// What the heap should do, worked out from its free regions alone: a first
// fit walks every free region from the bottom (or the top), a block carries
// the padding in front of it and the tail behind it when either is too small
// to be a free block, and freeing merges neighbours.
class HeapModel {
 public:
  HeapModel(uintptr_t start, uintptr_t end) { free_[start] = end; }

  struct Block {
    uintptr_t payload = 0;
    u32 size = 0;
  };

  // The block an allocation should give, or a zero payload.
  Block Alloc(u32 size, int align) {
    const u32 need = Round(size);
    const uintptr_t a = static_cast<uintptr_t>(std::abs(align));
    if (align > 0) {
      for (auto [rs, re] : free_) {
        const uintptr_t payload = (rs + kHeader + a - 1) & ~(a - 1);
        if (payload + need <= re) return Take(rs, re, payload, need);
      }
    } else {
      for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
        const auto [rs, re] = *it;
        if (re < need) continue;
        const uintptr_t payload = (re - need) & ~(a - 1);
        if (payload >= rs + kHeader) return Take(rs, re, payload, need);
      }
    }
    return {};
  }

  void Free(uintptr_t payload) {
    const auto [start, end] = used_.at(payload);
    used_.erase(payload);
    Release(start, end);
  }

  // The block's size after a resize, 0 when it cannot change in place.
  u32 Resize(uintptr_t payload, u32 size) {
    auto& [start, end] = used_.at(payload);
    const u32 need = Round(size);
    const u32 have = static_cast<u32>(end - payload);
    auto next = free_.find(end);
    if (need > have) {
      if (next == free_.end() || next->second - payload < need) return 0;
      const uintptr_t limit = next->second;
      free_.erase(next);
      end = limit - (payload + need) >= kMinFree ? payload + need : limit;
      if (end < limit) free_[end] = limit;
    } else if (need < have && (next != free_.end() || end - (payload + need) >= kMinFree)) {
      const uintptr_t old = end;
      end = payload + need;
      Release(end, old);
    }
    return static_cast<u32>(end - payload);
  }

  u32 TotalFree() const {
    u32 total = 0;
    for (auto [rs, re] : free_) total += static_cast<u32>(re - rs - kHeader);
    return total;
  }

 private:
  static constexpr uintptr_t kHeader = MEM_EXPHEAP_BLOCK_HEADER_SIZE;
  static constexpr uintptr_t kMinFree = kHeader + 4;
  static u32 Round(u32 size) { return ((size ? size : 1) + 3) & ~3u; }

  Block Take(uintptr_t rs, uintptr_t re, uintptr_t payload, u32 need) {
    free_.erase(rs);
    uintptr_t start = payload - kHeader, end = payload + need;
    if (start - rs >= kMinFree) free_[rs] = start;
    else start = rs;
    if (re - end >= kMinFree) free_[end] = re;
    else end = re;
    used_[payload] = {start, end};
    return {payload, static_cast<u32>(end - payload)};
  }

  void Release(uintptr_t start, uintptr_t end) {
    auto next = free_.find(end);
    if (next != free_.end()) {
      end = next->second;
      free_.erase(next);
    }
    auto prev = free_.lower_bound(start);
    if (prev != free_.begin() && std::prev(prev)->second == start) {
      --prev;
      start = prev->first;
      free_.erase(prev);
    }
    free_[start] = end;
  }

  std::map<uintptr_t, uintptr_t> free_;                      // start -> end
  std::map<uintptr_t, std::pair<uintptr_t, uintptr_t>> used_;  // payload -> extent
};

// Many small holes of different sizes below the free space, as in a heap
// that has run a while, so that every first fit passes over holes too small.
TEST_F(ExpHeapTest, EveryAllocationIsTheFirstFitOfAWalkOverEveryFreeBlock) {
  HeapModel model(reinterpret_cast<uintptr_t>(MEMGetHeapStartAddress(heap)),
                  reinterpret_cast<uintptr_t>(MEMGetHeapEndAddress(heap)));
  std::mt19937 rng(99);
  std::vector<uintptr_t> live;
  for (int step = 0; step < 30000; ++step) {
    const u32 r = rng() % 16;
    if (r < 8 || live.empty()) {
      // Mostly small requests, now and then a large one; a quarter from the top.
      const u32 size = rng() % 8 == 0 ? 1 + rng() % 4000 : rng() % 120;
      int align = 4 << (rng() % 6);
      if (rng() % 4 == 0) align = -align;
      const HeapModel::Block want = model.Alloc(size, align);
      void* got = MEMAllocFromExpHeapEx(heap, size, align);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(got), want.payload) << "step " << step << " size " << size << " align " << align;
      if (!got) continue;
      ASSERT_EQ(MEMGetSizeForMBlockExpHeap(got), want.size) << "step " << step;
      live.push_back(want.payload);
    } else {
      const size_t k = rng() % live.size();
      if (r < 14) {
        MEMFreeToExpHeap(heap, reinterpret_cast<void*>(live[k]));
        model.Free(live[k]);
        live[k] = live.back();
        live.pop_back();
      } else {
        const u32 size = rng() % 300;
        ASSERT_EQ(MEMResizeForMBlockExpHeap(heap, reinterpret_cast<void*>(live[k]), size), model.Resize(live[k], size))
            << "step " << step;
      }
    }
    if (step % 1000 == 0) {
      ASSERT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), model.TotalFree()) << "step " << step;
      ASSERT_TRUE(MEMCheckExpHeap(heap, TRUE)) << "step " << step;
    }
  }
  for (uintptr_t p : live) MEMFreeToExpHeap(heap, reinterpret_cast<void*>(p));
  EXPECT_EQ(MEMGetTotalFreeSizeForExpHeap(heap), initialFree);
}

}  // namespace
