// The kit's heaps: segments taken from the host's allocator by granule,
// requests above the threshold in segments of their own, the reserve kept,
// alignments, child heaps, and everything given back at the end.
#include "Platform/GFx/GMemory.h"
#include "tests/Platform/GFx/KitFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory_resource>
#include <random>
#include <vector>

namespace {

using GFxTest::CountingAlloc;

// Checks heap accounting from two sides: what a heap reports as used space, footprint and segment
// count, and what the counting allocator beneath it saw handed out. Each test starts from a fresh
// root heap made in SetUp and works on it or on child heaps with other descriptors. Blocks and
// child heaps are given back within the test, so used space can be compared with its starting
// value. TearDown then destroys the system and looks for segments still held.
class GMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0), &alloc); }
  void TearDown() override {
    // Must come before the check: the root keeps a reserve segment even when all its blocks are
    // freed, so live empties only once the system is gone.
    GSystem::Destroy();
    EXPECT_TRUE(alloc.live.empty()) << "every segment went back";
  }
  GMemoryHeap* Root() { return GMemory::GetGlobalHeap(); }
  CountingAlloc alloc;
};

TEST_F(GMemoryTest, BlocksComeFromSegmentsOfTheGranularity) {
  GMemoryHeap* root = Root();
  void* a = root->Alloc(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(alloc.live.size(), 1u);
  EXPECT_EQ(root->GetFootprint(), 0x4000u);
  EXPECT_EQ(alloc.BytesOf(root), 0x4000u) << "the system allocator saw the heap asking";
  // 100 rounds up to 112, and the header makes 128.
  EXPECT_EQ(root->GetUsedSpace(), 128u) << "100 bytes rounded to 16, and a 16-byte header";
  // Blocks fill the segment before another is taken.
  std::vector<void*> blocks{a};
  while (root->GetSegmentCount() == 1) blocks.push_back(root->Alloc(1000));
  // Each 1000-byte block takes 1008 + 16 = 1024 bytes, so at most fifteen fit beside the first 128
  // in 0x4000. The block that ended the loop opened the second segment.
  EXPECT_EQ(root->GetFootprint(), 0x8000u);
  EXPECT_EQ(alloc.live.size(), 2u);
  for (void* b : blocks) root->Free(b);
  EXPECT_EQ(root->GetUsedSpace(), 0u);
  EXPECT_EQ(root->GetFootprint(), 0x4000u) << "one segment stays: the reserve";
}

TEST_F(GMemoryTest, RequestsAboveTheThresholdGetASegmentOfTheirOwnThatNeverStays) {
  // Granularity 0x1000, reserve 0x100000, threshold 0x10000, id 7. The reserve exceeds everything
  // allocated here, so a segment that goes away cannot have gone for lack of room in it.
  GMemoryHeap* heap =
      Root()->CreateHeap("Big", GMemoryHeap::HeapDesc(0, 16, 0x1000, 0x100000, 0x10000, 0, 7, 0));
  void* small = heap->Alloc(64);
  // Exactly the threshold, which already counts as large enough for a segment of its own.
  void* big = heap->Alloc(0x10000);
  EXPECT_EQ(heap->GetSegmentCount(), 2);
  EXPECT_GE(heap->GetFootprint(), 0x1000u + 0x10000u);
  // With the line above, this leaves less than one granule, 0x1000, for headers and rounding over
  // both segments.
  EXPECT_LT(heap->GetFootprint(), 0x1000u + 0x10000u + 0x1000u) << "sized to the request, not the granularity";
  heap->Free(big);
  EXPECT_EQ(heap->GetSegmentCount(), 1) << "gone, though the reserve is larger";
  heap->Free(small);
  EXPECT_EQ(heap->GetSegmentCount(), 1) << "the reserve keeps the last ordinary segment";
  heap->Release();
}

TEST_F(GMemoryTest, BlocksHaveTheAlignmentAskedFor) {
  GMemoryHeap* root = Root();
  for (UPInt align : {0u, 16u, 32u, 64u, 256u, 4096u}) {
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) {
      // Sizes 24, 64, 104, 144 and 184, so the blocks before an aligned one end at varying
      // offsets.
      void* p = root->Alloc(24 + i * 40, align);
      ASSERT_NE(p, nullptr);
      // An alignment of 0 asks for the default, 16; the choice also keeps the remainder from
      // dividing by zero.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (align < 16 ? 16 : align), 0u) << align;
      std::memset(p, 0xA5, 24 + i * 40);
      blocks.push_back(p);
    }
    for (void* p : blocks) GMemory::Free(p);  // found by address
    // Checked after every alignment, so padding spent on reaching an aligned address must come
    // back too.
    EXPECT_EQ(root->GetUsedSpace(), 0u) << align;
  }
}

TEST_F(GMemoryTest, ReallocKeepsTheBytes) {
  GMemoryHeap* root = Root();
  auto* p = static_cast<u8*>(root->Alloc(40));
  for (int i = 0; i < 40; ++i) p[i] = static_cast<u8>(i);
  // The block may move, so p is not used again; only the 40 bytes it held are defined in the
  // result.
  auto* q = static_cast<u8*>(root->Realloc(p, 5000));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], i);
  auto* r = static_cast<u8*>(root->Realloc(q, 8));
  for (int i = 0; i < 8; ++i) ASSERT_EQ(r[i], i);
  root->Free(r);
  // Only r was freed by hand, so zero here means both Realloc calls gave up the blocks they
  // replaced.
  EXPECT_EQ(root->GetUsedSpace(), 0u);
}

// Random blocks against a reference of what each holds: no two overlap, and
// once all are freed the segment merges back into one free block.
TEST_F(GMemoryTest, RandomAllocationsNeverOverlapAndMergeBackWhenFreed) {
  // The largest possible threshold keeps every request in ordinary segments, and the reserve
  // equals one granule, so a single segment should remain at the end.
  GMemoryHeap* heap = Root()->CreateHeap("Random", GMemoryHeap::HeapDesc(0, 16, 0x10000, 0x10000, ~UPInt(0), 0, 9, 0));
  std::mt19937 rng(7);
  // Address to size and fill byte. The order by address means a new block need only be compared
  // with its two neighbours.
  std::map<u8*, std::pair<size_t, u8>> live;
  for (int step = 0; step < 4000; ++step) {
    // Two steps in three allocate, so live blocks pile up while frees punch holes among them.
    if (live.empty() || rng() % 3 != 0) {
      const size_t size = 1 + rng() % 700;
      auto* p = static_cast<u8*>(heap->Alloc(size, (rng() % 4 == 0) ? 64 : 0));
      const u8 fill = static_cast<u8>(rng());
      std::memset(p, fill, size);
      // The first live block at or above p. If p itself were handed out twice, next would be that
      // block and the check below would fail, since size is at least 1.
      auto next = live.lower_bound(p);
      if (next != live.end()) {
        ASSERT_LE(p + size, next->first) << "overlaps the next block";
      }
      if (next != live.begin()) {
        auto prev = std::prev(next);
        ASSERT_LE(prev->first + prev->second.first, p) << "overlaps the block before";
      }
      live[p] = {size, fill};
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      // Each byte must still hold the fill written at allocation; a stray write by the heap or a
      // neighbour shows here.
      for (size_t i = 0; i < it->second.first; ++i) ASSERT_EQ(it->first[i], it->second.second) << "overwritten";
      heap->Free(it->first);
      live.erase(it);
    }
  }
  for (auto& [p, v] : live) heap->Free(p);
  EXPECT_EQ(heap->GetUsedSpace(), 0u);
  EXPECT_EQ(heap->GetSegmentCount(), 1);
  // Holds bytes of footprint, not a number of segments.
  const UPInt segments = heap->GetFootprint();
  // 65472 of the segment's 65536 bytes: the 64 left over cover the block header and the segment's
  // bookkeeping. Any split left in the free space would force a new segment.
  void* whole = heap->Alloc(0x10000 - 64);
  EXPECT_EQ(heap->GetFootprint(), segments) << "the freed blocks merged into one";
  heap->Free(whole);
  heap->Release();
}

TEST_F(GMemoryTest, ChildHeapsAreCountedVisitedAndGiveEverythingBackWhenReleased) {
  GMemoryHeap* root = Root();
  GMemoryHeap* a = root->CreateHeap("A", GMemoryHeap::HeapDesc(0, 16, 0x2000, 0x2000, ~UPInt(0), 0, 3, 0));
  GMemoryHeap* b = root->CreateHeap("B", GMemoryHeap::HeapDesc(0, 16, 0x2000, 0x2000, ~UPInt(0), 0, 5, 0));
  GMemoryHeap* grandchild = a->CreateHeap("A1", GMemoryHeap::HeapDesc());
  void* pa = a->Alloc(300);
  void* pb = b->Alloc(5000);
  // The pointer is dropped on purpose: releasing the parent heap has to reclaim this block.
  grandchild->Alloc(10);
  EXPECT_EQ(GMemory::GetHeapByAddress(pa), a);
  EXPECT_EQ(GMemory::GetHeapByAddress(pb), b);
  EXPECT_EQ(root->GetTotalFootprint(),
            root->GetFootprint() + a->GetFootprint() + b->GetFootprint() + grandchild->GetFootprint());
  EXPECT_EQ(root->GetTotalUsedSpace(),
            root->GetUsedSpace() + a->GetUsedSpace() + b->GetUsedSpace() + grandchild->GetUsedSpace());
  struct Names : GMemoryHeap::HeapVisitor {
    void Visit(GMemoryHeap* parent, GMemoryHeap* child) override {
      GMemoryHeap::HeapInfo info;
      child->GetHeapInfo(&info);
      EXPECT_EQ(info.pParent, parent);
      seen.push_back(info.pName + std::string("/") + std::to_string(info.Desc.HeapId));
    }
    std::vector<std::string> seen;
  } names;
  root->VisitChildHeaps(&names);
  EXPECT_EQ(names.seen, (std::vector<std::string>{"A/3", "B/5"})) << "direct children, in creation order";
  a->Release();  // its child and its blocks with it
  // After the release, a and grandchild serve only as keys to compare with recorded owners; they
  // are not dereferenced.
  EXPECT_EQ(alloc.BytesOf(a), 0u);
  EXPECT_EQ(alloc.BytesOf(grandchild), 0u);
  // Visit appends, so the names from the first walk must go.
  names.seen.clear();
  root->VisitChildHeaps(&names);
  EXPECT_EQ(names.seen, (std::vector<std::string>{"B/5"}));
  b->Free(pb);
  b->Release();
  EXPECT_EQ(root->GetUsedSpace(), 0u) << "the heap objects went back to the parent";
}

TEST_F(GMemoryTest, AHeapServesStandardContainers) {
  GMemoryHeap* heap = Root()->CreateHeap("Pmr", GMemoryHeap::HeapDesc());
  {
    // Works because a heap is a std::pmr::memory_resource; the inner scope destroys the vector
    // before used space is checked.
    std::pmr::vector<int> v(heap);
    for (int i = 0; i < 1000; ++i) v.push_back(i);
    EXPECT_EQ(GMemory::GetHeapByAddress(v.data()), heap);
    EXPECT_GE(heap->GetUsedSpace(), 4000u);
  }
  EXPECT_EQ(heap->GetUsedSpace(), 0u);
  heap->Release();
}

TEST_F(GMemoryTest, RefCountedObjectsLiveInTheKitHeapsAndGoWithTheirLastReference) {
  struct Thing : GRefCountBase {
    explicit Thing(int* alive) : alive(alive) { ++*alive; }
    ~Thing() override { --*alive; }
    int* alive;
  };
  int alive = 0;
  // The baseline for the end, taken before any Thing exists.
  const UPInt before = Root()->GetUsedSpace();
  {
    // A new object starts with a count of 1, and assigning from a reference takes that count over
    // instead of adding to it; assigning from another GPtr, as b does, adds one.
    GPtr<Thing> a = *new Thing(&alive);
    EXPECT_EQ(a->GetRefCount(), 1) << "adopted";
    GPtr<Thing> b = a;
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(GMemory::GetHeapByAddress(a.GetPtr()), Root());
    EXPECT_GT(Root()->GetUsedSpace(), before);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(Root()->GetUsedSpace(), before);
}

}  // namespace
