/*
 * Checks four memory helpers against exact byte counts: the per-frame bump allocator, the
 * per-thread scratch stack, a plain stack over a caller's buffer, and the tag and department
 * tables behind the heap trackers. The two fixtures create their allocator before a test and
 * destroy it afterwards, so the positions and sizes expected inside a test count from an empty
 * allocator. Within a test the steps build on each other, since each expected position includes
 * the requests before it.
 */
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/MemTracker.h"
#include "Engine/Memory/ThreadStack.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Memory;

class UpdateFrame : public ::testing::Test {
 protected:
  void SetUp() override { CreateFrameAllocators(); }
  void TearDown() override { DestroyFrameAllocators(); }
};

TEST_F(UpdateFrame, BumpsBy16AndRefusesWhenFull) {
  u8* start = updateFrameAllocator.buffer;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
  EXPECT_EQ(AllocUpdateFrame(1), start);
  EXPECT_EQ(updateFrameAllocator.pos, 16);
  // With 16 bytes taken, the full size no longer fits. The refusal must leave pos alone, so that
  // the next request can take exactly what remains.
  EXPECT_EQ(AllocUpdateFrame(kUpdateFrameSize), nullptr);
  EXPECT_EQ(updateFrameAllocator.pos, 16);
  EXPECT_EQ(AllocUpdateFrame(kUpdateFrameSize - 16), start + 16);
  EXPECT_EQ(AllocUpdateFrame(1), nullptr);
  SwapUpdateFrameBuffers();
  // After the swap, allocation begins at the same address again, so blocks handed out before it
  // get overwritten.
  EXPECT_EQ(AllocUpdateFrame(32), start);
}

TEST_F(UpdateFrame, AlignedRequests) {
  u8* start = updateFrameAllocator.buffer;
  AllocUpdateFrame(16);  // pos 16
  void* p4 = operator new(10, Memory::UpdateFrame, 4, eMemMgrTag_Graphics);
  EXPECT_EQ(p4, start + 16);  // alignment 4 is taken as 16
  EXPECT_EQ(updateFrameAllocator.pos, 32);
  int before = updateFrameAllocator.pos;
  void* p64 = operator new(70, Memory::UpdateFrame, 64, eMemMgrTag_Graphics);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p64) % 64, 0u);
  int skipped = static_cast<int>(static_cast<u8*>(p64) - (start + before));
  // Both the start and the size follow the alignment: 70 bytes at alignment 64 take 128, not 80.
  // If the buffer itself lies on a 64-byte boundary, pos 32 skips 32 bytes and ends at 192.
  EXPECT_EQ(updateFrameAllocator.pos, before + skipped + 128);
  // The state-delta form: 8-byte elements at alignment at least 4.
  struct StateDelta {
    u32 a, b;
  };
  StateDelta* d = NewArray<StateDelta>(Memory::UpdateFrame, eMemMgrTag_Graphics, 3, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 16, 0u);
}

TEST_F(UpdateFrame, RenderFrameHasNoMemory) {
  EXPECT_EQ(aaRenderFrame.allocCB(&aaRenderFrame, 1, eMemMgrTag_RenderFrame), nullptr);
  EXPECT_EQ(renderFrameAllocator.Alloc(0), renderFrameAllocator.buffer);
  EXPECT_NE(aaUpdateFrame.allocCB(&aaUpdateFrame, 1, eMemMgrTag_UpdateFrame), nullptr);
  // The callback draws on the same allocator as the direct calls, so its 1 byte also takes 16.
  EXPECT_EQ(updateFrameAllocator.pos, 16);
}

class ScratchStack : public ::testing::Test {
 protected:
  void SetUp() override { CreateThreadStack(1 << 20); }
  void TearDown() override { DestroyThreadStack(); }
};

TEST_F(ScratchStack, PushPopAndMarks) {
  StaticStackAllocator* a = GetThreadStackAllocator();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Free(), 1 << 20);
  void* p = operator new[](100, Memory::ThreadStack, eMemMgrTag_Graphics);
  EXPECT_EQ(a->Size(), 112);
  // The pop is by size, so the delete must name the 100 bytes that were pushed; they round to 112
  // again.
  operator delete[](p, Memory::ThreadStack, 100);
  EXPECT_EQ(a->Size(), 0);

  void* keep = operator new(32, Memory::ThreadStack, eMemMgrTag_Graphics);
  {
    ThreadStackMarkSentry sentry(Memory::ThreadStack);
    int* x = NewArray<int>(Memory::ThreadStack, eMemMgrTag_Graphics, 10);  // 40 -> 48
    ASSERT_NE(x, nullptr);
    (void)operator new(16, Memory::ThreadStack, eMemMgrTag_Graphics);
    FreeThreadStack(16);  // an explicit pop in between changes nothing for the sentry
    // 32 + 48 + 16 is 96, less the 16 popped. Leaving the scope then drops the remaining 48 and
    // returns to the 32 held when the sentry was made.
    EXPECT_EQ(a->Size(), 32 + 48);
  }
  EXPECT_EQ(a->Size(), 32);
  EXPECT_EQ(a->buffer, keep);
  {
    ThreadStackMarkSentry sentry(Memory::ThreadStack);
    // A volatile sentry does not rewind, so the 64 bytes outlive the scope: 32 + 64 = 96.
    sentry.isVolatile = true;
    (void)operator new(64, Memory::ThreadStack, eMemMgrTag_Graphics);
  }
  EXPECT_EQ(a->Size(), 96);
  // A request that does not fit is refused and changes nothing.
  EXPECT_EQ(operator new(2 << 20, Memory::ThreadStack, eMemMgrTag_Graphics), nullptr);
  EXPECT_EQ(a->Size(), 96);
}

TEST(ScratchStackNone, ThreadWithoutScratchGetsNull) {
  // Scratch stacks belong to a thread, so a new thread is used to have one of size 0.
  std::thread t([] {
    CreateThreadStack(0);
    EXPECT_EQ(operator new(1, Memory::ThreadStack, eMemMgrTag_Graphics), nullptr);
    EXPECT_EQ(aaThreadStack.allocCB(&aaThreadStack, 16, eMemMgrTag_Graphics), nullptr);
    DestroyThreadStack();
    EXPECT_EQ(ThreadLocalStorageBase::table.GetData(0), nullptr);
  });
  t.join();
}

TEST(StackAllocatorTest, PushAlignAndArrays) {
  alignas(16) static unsigned char buf[256];
  StackAllocator sa(buf + 1, 255);
  // From buf + 1 the next multiple of 16 is 15 bytes away, and the skipped bytes are the result.
  EXPECT_EQ(sa.PushAlign(16), 15);
  EXPECT_EQ(sa.mark, buf + 16);
  short* s = NewArray<short>(sa, eMemMgrTag_Builders, 3);
  EXPECT_EQ(reinterpret_cast<u8*>(s), buf + 16);
  EXPECT_EQ(sa.mark, buf + 22);  // unrounded
  EXPECT_EQ(sa.Push(300), nullptr);
  EXPECT_EQ(sa.mark, buf + 22);
  sa.Pop(6);
  // Popping the 6 bytes of the array leaves the 15 bytes of padding still counted.
  EXPECT_EQ(sa.Size(), 15);
}

TEST(MemTrackerTest, TagTableNamesAndDepartments) {
  MemTracker& main = GetGlobalHeapTrackerMainInstance();
  EXPECT_EQ(main.GetTotalSize(), 12294144);
  EXPECT_STREQ(TagLookupTable[79].tagNameString, "3rd Party Libraries");
  EXPECT_EQ(TagLookupTable[79].deptID, DeptTag_Other);
  EXPECT_STREQ(TagLookupTable[0].tagNameString, "bogus tag");
  EXPECT_STREQ(TagLookupTable[141].tagNameString, "Video Mem Alignment (PS3)");
  EXPECT_FALSE(TagLookupTable[120].report);
  EXPECT_FALSE(TagLookupTable[121].report);
  int perDept[DeptTag_NumDepts] = {};
  for (int i = 0; i < eMemMgrTag_NumTags; ++i) {
    // Rows are looked up by tag number, so each row must sit at the index equal to its own tagID.
    EXPECT_EQ(TagLookupTable[i].tagID, i);
    ++perDept[TagLookupTable[i].deptID];
  }
  EXPECT_EQ(perDept[DeptTag_Anim], 3);
  EXPECT_EQ(perDept[DeptTag_Art], 6);
  EXPECT_EQ(perDept[DeptTag_Design], 31);
  EXPECT_EQ(perDept[DeptTag_Prog], 96);
  EXPECT_EQ(perDept[DeptTag_Other], 6);
  EXPECT_STREQ(GetDeptName(DeptTag_Other), "Other Allocations");
  EXPECT_EQ(DeptLookupTable[DeptTag_Other].maxMem, 0);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(DeptLookupTable[d].maxMem, 1000000);
  EXPECT_EQ(&GetGlobalHeapTracker(GlobalHeapMain), &GetGlobalHeapTracker(GlobalHeap));
  EXPECT_NE(&GetGlobalHeapTracker(GlobalHeapSecondary), &GetGlobalHeapTracker(GlobalHeap));
  EXPECT_EQ(GetGlobalHeapTracker(GlobalHeapSecondary).GetTotalSize(), 20283360);
}

TEST(MemTrackerTest, InitPutsShuffledRowsInTagOrder) {
  // The main tracker is made before the rows are shuffled, so the one built below must do the
  // sorting itself. That also leaves the shared tables in order for later tests.
  GetGlobalHeapTrackerMainInstance();
  std::swap(TagLookupTable[3], TagLookupTable[140]);
  std::swap(TagLookupTable[0], TagLookupTable[79]);
  std::swap(DeptLookupTable[0], DeptLookupTable[4]);
  MemTracker later(1000);
  for (int i = 0; i < eMemMgrTag_NumTags; ++i) ASSERT_EQ(TagLookupTable[i].tagID, i);
  for (int i = 0; i < DeptTag_NumDepts; ++i) ASSERT_EQ(DeptLookupTable[i].deptID, i);
  EXPECT_EQ(later.GetData().allocatedSpace, 0);
}

}  // namespace
