/*
 * Tests the watermark allocator together with the pools, temporary blocks and word routines around
 * it. Small requests are cut from blocks with 65520 usable bytes; larger ones come from the heap
 * and are listed with the level or bucket that asked for them. Allocations go to the current
 * bucket if there is one, otherwise to the top level, and popping a level or bucket releases what
 * it holds. Levels nest and are popped from the top down, while buckets can be popped in any
 * order. The fixture restarts the manager for every test, since its state is global.
 */
#include "Core/x/xMemMgr.h"
#include "Core/x/xMemory.h"

#include "Engine/Memory/ThreadStack.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Block = xMemWatermark::Block;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

bool AllZero(const void* p, u32 n) {
  const u8* b = static_cast<const u8*>(p);
  for (u32 i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The tests compare this figure before and after a pop to see that memory went back to the heap.
int Mem2Free() { return Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY); }

class WatermarkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The previous test's TearDown has usually shut the manager down already, so xMemExit has to
    // accept a repeated call.
    xMemExit();
    xMemInit();
  }
  void TearDown() override { xMemExit(); }
  xMemWatermark& Stack() { return *memWatermark; }
  void* Alloc(u32 size, eMemMgrTag tag = eMemMgrTag_Scene) { return xMemAlloc(Memory::GlobalHeap, size, 16, tag); }

  TestSupport::ReportCapture reports;
};

TEST_F(WatermarkTest, StartsWithLevelZeroOnly) {
  EXPECT_EQ(Stack().numWatermarks, 1);
  EXPECT_EQ(Stack().currBucket, -1);
  EXPECT_EQ(Stack().numBuckets, 0);
  EXPECT_TRUE(Stack().watermarks[0].used);
  EXPECT_FALSE(Stack().watermarks[1].used);
  // Every level and bucket owns its first 64-entry block of oversized pointers.
  EXPECT_EQ(Stack().buckets[31].overSizedList.blockCount, 1);
  EXPECT_EQ(Stack().buckets[31].overSizedList.blockSize, 64);
}

TEST_F(WatermarkTest, FirstAllocationOpensABlockAndIsZeroed) {
  // Dirty the heap memory the block will come from.
  void* dirty = Memory::AllocGlobalHeap(xMemWatermark::kBlockSize, Memory::GlobalHeap, 16, eMemMgrTag_xMemStatic, false);
  // The pattern makes sure that zeros found later were written by the allocator and were not just
  // left in fresh memory.
  std::memset(dirty, 0xA5, xMemWatermark::kBlockSize);
  Memory::FreeGlobalHeap(dirty, Memory::GlobalHeap);

  u8* p = static_cast<u8*>(Alloc(100));
  Block* b = Stack().watermarks[0].blockPtr;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(p, reinterpret_cast<u8*>(b) + 16);
  // 100 bytes round up to 112, the next multiple of 16. The 65520 already leaves out the 16-byte
  // block header in front of the first allocation.
  EXPECT_EQ(b->free, 65520 - 112);
  EXPECT_TRUE(AllZero(p, 100));
  EXPECT_EQ(Addr(p) % 16, 0u);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(Alloc(0), nullptr);
}

TEST_F(WatermarkTest, SmallRequestsShareSixteenByteChunks) {
  xMemPushBase();
  u8* r[6];
  // Three bytes round up to 4, so four requests fill one 16-byte chunk. Only the chunk's first
  // piece is 16-byte aligned, although every call asks for 16.
  for (auto& p : r) p = static_cast<u8*>(Alloc(3));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(r[i], r[0] + 4 * i);
  EXPECT_EQ(Addr(r[0]) % 16, 0u);
  EXPECT_EQ(r[4], r[0] + 16);  // the fifth starts a new chunk
  EXPECT_EQ(r[5], r[4] + 4);
  // Six requests cost two chunks, 32 bytes, rather than 6 * 16 = 96.
  EXPECT_EQ(Stack().watermarks[1].blockPtr->free, 65520 - 32);
}

TEST_F(WatermarkTest, SizesAtTheBlockLimit) {
  xMemPushBase();
  // Exactly the usable size of a block, so this is the largest request that still lives in one.
  void* whole = Alloc(65520);
  Block* b = Stack().watermarks[1].blockPtr;
  EXPECT_EQ(whole, reinterpret_cast<u8*>(b) + 16);
  EXPECT_EQ(b->free, 0);
  EXPECT_EQ(Stack().watermarks[1].overSizedList.size, 0);

  // One byte over the limit takes the other path: a heap allocation of its own, remembered in the
  // level's list so that a pop can free it.
  void* big = Alloc(65521);
  EXPECT_EQ(Stack().watermarks[1].blockPtr, b);  // no block for it
  ASSERT_EQ(Stack().watermarks[1].overSizedList.size, 1);
  EXPECT_EQ(Stack().watermarks[1].overSizedList[0], big);
  EXPECT_TRUE(AllZero(big, 65521));
  // IsOwned knows only memory inside blocks. Code that has to recognise an oversized pointer must
  // look in the lists as well.
  EXPECT_FALSE(Stack().IsOwned(big));
  EXPECT_TRUE(Stack().IsOwned(whole));
}

TEST_F(WatermarkTest, OlderBlockServesWhatFits) {
  xMemPushBase();
  Alloc(65520 - 64);  // block A keeps 64 bytes
  Block* a = Stack().watermarks[1].blockPtr;
  Alloc(1024);  // does not fit A: block B
  Block* b = Stack().watermarks[1].blockPtr;
  ASSERT_NE(a, b);
  EXPECT_EQ(b->next, a);
  Alloc(65520 - 1024 - 32);  // B keeps 32
  // 48 bytes exceed the 32 left in B but fit the 64 left in A. The search goes on to older blocks
  // before a new one is opened, and B stays at the head of the list.
  void* p = Alloc(48);  // fits only A
  EXPECT_EQ(Stack().watermarks[1].blockPtr, b);
  // The position is A's header of 16 bytes plus the 65456 bytes already handed out.
  EXPECT_EQ(p, reinterpret_cast<u8*>(a) + 16 + 65520 - 64);
  EXPECT_EQ(a->free, 16);
  EXPECT_EQ(b->free, 32);
}

TEST_F(WatermarkTest, PushAndPopLevels) {
  // Measured before the pushes. Levels 1 and 2 allocate nothing before the first pop, so that pop
  // must bring the figure back exactly.
  const int free0 = Mem2Free();
  EXPECT_EQ(xMemPushBase(), 1);
  EXPECT_EQ(xMemPushBase(), 2);
  EXPECT_EQ(xMemPushBase(), 3);
  void* inTop = Alloc(200);
  // 70 entries overflow the first 64-entry pointer block, so the list has to grow by a second one,
  // which the pop must give back too.
  for (int i = 0; i < 70; ++i) Alloc(70000);  // more than one block of oversized pointers
  EXPECT_EQ(Stack().watermarks[3].overSizedList.blockCount, 2);

  // A negative argument counts from the top: with four levels, -1 means level 3.
  xMemPopBase(-1);  // exactly the top level
  EXPECT_EQ(Stack().numWatermarks, 3);
  EXPECT_FALSE(Stack().watermarks[3].used);
  EXPECT_EQ(Stack().watermarks[3].blockPtr, nullptr);
  EXPECT_EQ(Stack().watermarks[3].overSizedList.size, 0);
  EXPECT_EQ(Stack().watermarks[3].overSizedList.blockCount, 1);
  EXPECT_FALSE(Stack().IsOwned(inTop));
  EXPECT_EQ(Mem2Free(), free0);

  xMemPopBase(5);  // already popped: nothing happens
  EXPECT_EQ(Stack().numWatermarks, 3);
  // This lands in level 2, so the pop to level 0 has a block to release on its way down.
  Alloc(10);
  xMemPopBase(0);  // everything but level 0
  EXPECT_EQ(Stack().numWatermarks, 1);
  Alloc(10);
  // Counted from the top this would lie below level 0; neither this nor the plain 0 may remove the
  // last level.
  xMemPopBase(-5);
  xMemPopBase(0);
  EXPECT_EQ(Stack().numWatermarks, 1);
  EXPECT_TRUE(Stack().watermarks[0].used);
  EXPECT_NE(Stack().watermarks[0].blockPtr, nullptr);  // level 0 survives every pop
}

TEST_F(WatermarkTest, ThirtyThirdLevelIsRefused) {
  for (int i = 1; i < xMemWatermark::kMaxLevels; ++i) EXPECT_EQ(xMemPushBase(), i);
  void* top = Alloc(32);
  // The refused push answers 32, one past the last valid index. A caller that later pops what it
  // was given therefore does no damage.
  const int refused = xMemPushBase();
  EXPECT_EQ(refused, 32);
  EXPECT_TRUE(reports.Has("xMemPushBase"));
  EXPECT_EQ(Stack().numWatermarks, 32);
  // Popping the refused level frees nothing of the levels that exist.
  xMemPopBase(refused);
  EXPECT_TRUE(Stack().IsOwned(top));
  xMemPopBase(31);
  EXPECT_FALSE(Stack().IsOwned(top));
}

TEST_F(WatermarkTest, BucketsAndLevels) {
  // From here the bucket takes the allocations, which is why level 0 still has no block after the
  // next one.
  const int bucket = xMemPushBucket();
  EXPECT_EQ(bucket, 0);
  EXPECT_EQ(Stack().currBucket, 0);
  void* inBucket = Alloc(50);
  EXPECT_EQ(Stack().buckets[0].blockPtr->free, 65520 - 64);
  EXPECT_EQ(Stack().watermarks[0].blockPtr, nullptr);

  // A new level takes the allocations, and after its pop they go to the level
  // below, not back to the bucket.
  const int level = xMemPushBase();
  EXPECT_EQ(Stack().currBucket, -1);
  void* inLevel = Alloc(50);
  EXPECT_NE(Stack().watermarks[level].blockPtr, nullptr);
  xMemPopBase(level);
  EXPECT_FALSE(Stack().IsOwned(inLevel));
  EXPECT_TRUE(Stack().IsOwned(inBucket));
  Alloc(50);
  EXPECT_NE(Stack().watermarks[0].blockPtr, nullptr);

  EXPECT_EQ(xMemPushBucket(), 1);
  EXPECT_EQ(xMemPushBucket(), 2);
  xMemPopBucket(1);  // not current: currBucket stays
  EXPECT_EQ(Stack().currBucket, 2);
  EXPECT_EQ(Stack().numBuckets, 2);
  // Bucket 0 is still open and 1 was just released, so 1 is handed out again. numBuckets is a
  // count, not the next index.
  EXPECT_EQ(xMemPushBucket(), 1);  // the lowest free index
  xMemPopBucket(1);                // current: back to the top level
  EXPECT_EQ(Stack().currBucket, -1);
  // Closed, negative and past-the-end indices are all ignored and leave the count at 2.
  xMemPopBucket(1);  // not open: ignored
  xMemPopBucket(-1);
  xMemPopBucket(32);
  EXPECT_EQ(Stack().numBuckets, 2);
  // Bucket 0 has kept its memory through the push and pop of a level and of other buckets; only
  // its own pop releases it.
  xMemPopBucket(0);
  EXPECT_FALSE(Stack().IsOwned(inBucket));
  xMemPopBucket(2);
  EXPECT_EQ(Stack().numBuckets, 0);
}

TEST_F(WatermarkTest, ThirtyThirdBucketIsRefused) {
  for (int i = 0; i < xMemWatermark::kMaxBuckets; ++i) EXPECT_EQ(xMemPushBucket(), i);
  EXPECT_EQ(xMemPushBucket(), -1);
  EXPECT_TRUE(reports.Has("xMemPushBucket"));
  EXPECT_EQ(Stack().currBucket, 31);
  EXPECT_EQ(Stack().numBuckets, 32);
  xMemPopBucket(-1);  // what a caller pops for the refused bucket: nothing
  EXPECT_EQ(Stack().numBuckets, 32);
}

TEST_F(WatermarkTest, StaticNewAndArrays) {
  struct Thing {
    int a = 7;
    float b;
  };
  xMemPushBase();
  Thing* t = new (xMemStatic, eMemMgrTag_Scene, 0) Thing;
  EXPECT_EQ(t->a, 7);
  // b has no initialiser, so its zero comes from the cleared memory and not from the constructor.
  EXPECT_EQ(t->b, 0.0f);
  Thing* many = NewArray<Thing>(xMemStatic, eMemMgrTag_Scene, 5);
  EXPECT_EQ(many[4].a, 7);
  EXPECT_TRUE(Stack().IsOwned(t));
  EXPECT_TRUE(Stack().IsOwned(&many[4]));
}

TEST_F(WatermarkTest, ReallocStatic) {
  xMemPushBase();
  // A stack array moves out to the heap with its contents; the old copy stays.
  int* inStack = static_cast<int*>(Alloc(8 * sizeof(int)));
  for (int i = 0; i < 8; ++i) inStack[i] = i + 1;
  // 32 bytes of contents are copied into a 64-byte heap array. The stack cannot free a single
  // allocation, so the old copy remains until its level is popped.
  int* moved = static_cast<int*>(MEM_RTU_REALLOC_STATIC(inStack, 16 * sizeof(int)));
  ASSERT_NE(moved, inStack);
  EXPECT_FALSE(Stack().IsOwned(moved));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(moved[i], i + 1);
  EXPECT_EQ(inStack[7], 8);

  // A heap array never shrinks and grows through the heap.
  EXPECT_EQ(MEM_RTU_REALLOC_STATIC(moved, 4 * sizeof(int)), moved);
  int* grown = static_cast<int*>(MEM_RTU_REALLOC_STATIC(moved, 4096 * sizeof(int)));
  EXPECT_EQ(grown[7], 8);
  // The heap array belongs to the caller. Growing used up moved, so grown is the only pointer left
  // to free.
  Memory::FreeGlobalHeap(grown, Memory::GlobalHeap);

  // An oversized stack array is recorded for its level's pop: it is copied,
  // never handed to the heap to move.
  u8* big = static_cast<u8*>(Alloc(70000));
  big[69999] = 9;
  u8* bigger = static_cast<u8*>(MEM_RTU_REALLOC_STATIC(big, 80000));
  ASSERT_NE(bigger, big);
  EXPECT_EQ(bigger[69999], 9);
  EXPECT_EQ(Stack().watermarks[1].overSizedList[0], big);
  Memory::FreeGlobalHeap(bigger, Memory::GlobalHeap);
  // Read after bigger is freed, so that the rise measured below comes from the pop alone.
  const int before = Mem2Free();
  xMemPopBase(-1);  // frees big exactly once
  EXPECT_GT(Mem2Free(), before);

  // A null pointer makes this a plain allocation.
  void* fresh = MEM_RTU_REALLOC_STATIC(nullptr, 64);
  EXPECT_NE(fresh, nullptr);
  Memory::FreeGlobalHeap(fresh, Memory::GlobalHeap);
}

// next is the link the pool itself writes, found through its offset, so the same field serves the
// free list and the used list.
struct Node {
  int value;
  Node* next;
  int initCount;
};

// Runs once for each element that joins the pool, from the buffer or by growth, and not again when
// the element is handed out.
void CountInit(xMemPool*, void* e) { ++static_cast<Node*>(e)->initCount; }

TEST_F(WatermarkTest, PoolGrowsAndKeepsItsUsedList) {
  xMemPushBase();
  Node buffer[3] = {};
  xMemPool pool;
  EXPECT_EQ(pool.FreeList, nullptr);
  EXPECT_EQ(pool.Total, 0u);
  // Three elements to start with and eight more whenever the free list is empty, hence the total
  // of 3 + 8 = 11 below.
  xMemPoolSetup(&pool, buffer, offsetof(Node, next), kMemPoolKeepUsedList, CountInit, sizeof(Node), 3, 8);
  EXPECT_EQ(pool.Total, 3u);
  for (const Node& n : buffer) EXPECT_EQ(n.initCount, 1);

  Node* got[4];
  for (int i = 0; i < 3; ++i) got[i] = static_cast<Node*>(xMemPoolAlloc(&pool, eMemMgrTag_Scene));
  EXPECT_EQ(got[0], &buffer[0]);
  EXPECT_EQ(got[2], &buffer[2]);
  // Empty: eight zeroed elements from the stack.
  got[3] = static_cast<Node*>(xMemPoolAlloc(&pool, eMemMgrTag_Scene));
  EXPECT_EQ(pool.Total, 11u);
  EXPECT_TRUE(Stack().IsOwned(got[3]));
  EXPECT_EQ(got[3]->value, 0);
  EXPECT_EQ(got[3]->initCount, 1);
  EXPECT_EQ(pool.UsedList, got[3]);

  // Freeing unlinks from the used list and reuses first.
  xMemPoolFree(&pool, got[1]);
  int used = 0;
  for (Node* n = static_cast<Node*>(pool.UsedList); n; n = n->next) {
    EXPECT_NE(n, got[1]);
    ++used;
  }
  EXPECT_EQ(used, 3);
  EXPECT_EQ(xMemPoolAlloc(&pool, eMemMgrTag_Scene), got[1]);
  xMemPoolFree(&pool, nullptr);
}

TEST_F(WatermarkTest, PoolThatCannotGrowAnswersNull) {
  Node one = {};
  xMemPool pool;
  // A growth count of 0 fixes the pool at its one element; the null callback means that no
  // initialisation is run.
  xMemPoolSetup(&pool, &one, offsetof(Node, next), 0, nullptr, sizeof(Node), 1, 0);
  EXPECT_EQ(xMemPoolAlloc(&pool, eMemMgrTag_Scene), &one);
  EXPECT_EQ(xMemPoolAlloc(&pool, eMemMgrTag_Scene), nullptr);
  xMemPoolFree(&pool, &one);
  EXPECT_EQ(xMemPoolAlloc(&pool, eMemMgrTag_Scene), &one);
}

TEST_F(WatermarkTest, TempAndScratchBlocksAreZeroed) {
  u8* t = static_cast<u8*>(xMemPushTemp(300));
  EXPECT_TRUE(AllZero(t, 300));
  xMemPopTemp(t);

  // Scratch blocks come from this thread's stack, so it has to exist before the first push and is
  // destroyed only after the last pop.
  Memory::CreateThreadStack(4096);
  u8* a = static_cast<u8*>(xMemScratchPush(100, 16));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(AllZero(a, 100));
  // Pop and push return the same address, so without this pattern the second zero check would
  // prove nothing.
  std::memset(a, 1, 100);
  xMemScratchPop(a, 100);
  u8* b = static_cast<u8*>(xMemScratchPush(100, 16));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(AllZero(b, 100));
  xMemScratchPop(b, 100);
  // 8192 bytes cannot fit a 4096-byte stack; the answer is null and there is nothing to pop.
  EXPECT_EQ(xMemScratchPush(8192, 16), nullptr);
  Memory::DestroyThreadStack();
}

TEST(xMemory, WordRoutinesLeaveTheRemainder) {
  u8 buf[12];
  std::memset(buf, 0xEE, sizeof buf);
  xMemorySetV32A32(buf, 0x01020304u, 11);  // two words; three bytes left
  u32 w;
  std::memcpy(&w, buf + 4, 4);
  EXPECT_EQ(w, 0x01020304u);
  EXPECT_EQ(buf[8], 0xEE);
  EXPECT_EQ(buf[10], 0xEE);

  u32 words[5] = {1, 2, 3, 4, 5};
  // Source and destination overlap by one word. Going upwards reads each word before it is
  // overwritten; 15 bytes make three words, so words[3] keeps its 4.
  xMemoryCopyUpA32(words, words + 1, 15);  // three words, lowest first
  EXPECT_EQ(words[0], 2u);
  EXPECT_EQ(words[2], 4u);
  EXPECT_EQ(words[3], 4u);
}

}  // namespace
