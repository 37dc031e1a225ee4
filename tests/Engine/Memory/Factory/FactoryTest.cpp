/*
 * Exercises a page-based block allocator that works inside one buffer supplied by the caller. The
 * buffer is split into page records followed by aligned pages; a page is formatted for one block
 * size when first needed and returns to the free list when its last block is freed. The fixture
 * allocates the buffer, hands it to the factory and releases it afterwards, and the cases inspect
 * the factory's lists and page records directly. Requests are rounded up to sizes of 64, 128, 256
 * and so on up to a whole page, and a request that can't be met gives a null pointer.
 */
#include "Engine/Memory/Factory/Factory.h"
#include "Engine/Memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Memory;

// A test calls Make before using the factory. The buffer has to outlive the factory's use of it,
// since the page records are stored inside it.
class FactoryTest : public ::testing::Test {
 protected:
  void Make(u32 bytes, u32 pageSize) {
    size = bytes;
    mem = NewArray<unsigned char>(GlobalHeap, eMemMgrTag_Factory, static_cast<int>(bytes), 64);
    // Non-zero filler makes the later checks for zeroed blocks meaningful, because fresh memory
    // might happen to be zero already.
    std::memset(mem, 0xAB, bytes);
    unused = factory.Initialize(mem, bytes, pageSize, nullptr);
  }
  void TearDown() override {
    // Runs before the buffer is deleted because the factory keeps its records there. A test may
    // already have called it, so a second call has to be harmless.
    factory.Deinitialize();
    if (mem) DeleteArray(GlobalHeap, mem, static_cast<int>(size));
  }
  static bool AllZero(const void* p, u32 n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (u32 i = 0; i < n; ++i) {
      if (b[i]) return false;
    }
    return true;
  }
  // Counts by walking the list, so it also covers the links between records and not just a stored
  // total.
  u32 FreePages() {
    u32 n = 0;
    for (FactoryPageInfo* p = factory.freePages; p; p = p->next) ++n;
    return n;
  }

  Factory factory;
  unsigned char* mem = nullptr;
  u32 size = 0;
  u32 unused = 0;
};

TEST_F(FactoryTest, BehaviourTreeSizedFactoryLayout) {
  Make(0xB2000, 8192);
  // The smallest block is 64 bytes, so a page of 8192 holds up to 128 blocks. At one bit per block
  // that takes four 32-bit words.
  const u32 recordSize = static_cast<u32>(sizeof(FactoryPageInfo)) + 4 * 4;  // four bitmap words
  EXPECT_EQ(factory.pageInfoSize, recordSize);
  EXPECT_EQ(factory.pagesNum, 0xB2000u / (8192 + recordSize));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(factory.pagesStart) % 64, 0u);
  EXPECT_GE(factory.pagesStart, mem + factory.pagesNum * recordSize);  // records never overlap pages
  EXPECT_LE(factory.pagesStart + factory.pagesNum * 8192, mem + size);
  EXPECT_EQ(unused, size - (factory.pagesNum * (8192 + recordSize) + 124));
  EXPECT_EQ(FreePages(), factory.pagesNum);
  // The last page is at the head of the free list, so pages are handed out from the highest index
  // down.
  EXPECT_EQ(factory.freePages, factory.GetPageInfo(static_cast<int>(factory.pagesNum) - 1));  // page 0 last
  FactoryPageInfo* p0 = factory.GetPageInfo(0);
  EXPECT_EQ(p0->factory, &factory);
  EXPECT_EQ(p0->usageDataSize, 4);
  EXPECT_EQ(p0->UsageData()[3].bits, 0xFFFFFFFFu);
  // An address anywhere inside a page maps to that page's index, while the records in front of the
  // pages map to -1.
  EXPECT_EQ(factory.GetPageIndexFromAddress(factory.GetPageAddress(3) + 100), 3);
  EXPECT_EQ(factory.GetPageIndexFromAddress(mem), -1);
  // One byte more than a page fits no block size, and -1 reports that.
  EXPECT_EQ(factory.GetFormatIndexFromSize(8193), -1);
}

TEST_F(FactoryTest, BlocksComeZeroedFromPagesFormattedForTheirSize) {
  Make(16 * 8192 + 4096, 8192);
  void* a = factory.AllocMem(1, eFactoryMemType_BTFactory);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(AllZero(a, 64));
  FactoryPageInfo* pa = factory.GetPageInfo(factory.GetPageIndexFromAddress(a));
  // A request for 1 byte is rounded up to 64, the size behind list 0, and 8192 / 64 gives 128
  // blocks.
  EXPECT_EQ(pa->blockSize, 64);
  EXPECT_EQ(pa->numBlocks, 128);
  EXPECT_EQ(pa->usedBlocks, 1);
  EXPECT_EQ(factory.formattedPages[0], pa);

  void* b = factory.AllocMem(65, eFactoryMemType_NPCLogic);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllZero(b, 128));
  FactoryPageInfo* pb = factory.GetPageInfo(factory.GetPageIndexFromAddress(b));
  // 65 bytes is just too much for a 64-byte block, so the next size up is used, with its pages in
  // list 1.
  EXPECT_EQ(pb->blockSize, 128);
  EXPECT_EQ(pb->numBlocks, 64);
  EXPECT_EQ(factory.formattedPages[1], pb);

  void* c = factory.AllocMem(8192, eFactoryMemType_NPCLogic);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(AllZero(c, 8192));
  EXPECT_EQ(factory.AllocMem(8193, eFactoryMemType_NPCLogic), nullptr);

  // A reused block is zeroed again, whole.
  std::memset(a, 0xCD, 64);
  // Without this second block, freeing a would empty the page and send it back to the free list,
  // and the test would no longer cover reuse within a formatted page.
  factory.AllocMem(64, eFactoryMemType_Unknown);  // keeps the page formatted
  factory.DeallocMem(a);
  void* again = factory.AllocMem(10, eFactoryMemType_Unknown);
  EXPECT_EQ(again, a);
  // Only 10 bytes were asked for, yet all 64 are checked, since the old contents filled the whole
  // block.
  EXPECT_TRUE(AllZero(again, 64));
}

TEST_F(FactoryTest, FullSmallPagesSpillIntoLargerFormats) {
  Make(4 * 8192 + 1024, 8192);
  ASSERT_EQ(factory.pagesNum, 4u);
  // Exactly fills one page, as 128 * 64 = 8192, leaving three pages for the three larger sizes
  // below.
  for (int i = 0; i < 128; ++i) ASSERT_NE(factory.AllocMem(64, eFactoryMemType_Unknown), nullptr);
  void* b128 = factory.AllocMem(128, eFactoryMemType_Unknown);
  void* b256 = factory.AllocMem(256, eFactoryMemType_Unknown);
  void* b512 = factory.AllocMem(512, eFactoryMemType_Unknown);
  ASSERT_TRUE(b128 && b256 && b512);
  EXPECT_EQ(factory.freePages, nullptr);

  // The 64-byte page is full and no free page is left, so the request takes a 128-byte block from
  // the next larger format.
  void* spill = factory.AllocMem(64, eFactoryMemType_Unknown);
  ASSERT_NE(spill, nullptr);
  EXPECT_EQ(factory.GetPageIndexFromAddress(spill), factory.GetPageIndexFromAddress(b128));
  // The largest formatted blocks are 512 bytes, and smaller blocks are never joined to serve a
  // larger request.
  EXPECT_EQ(factory.AllocMem(1024, eFactoryMemType_Unknown), nullptr);  // nothing can serve it
}

TEST_F(FactoryTest, LastFreedBlockUnformatsItsPage) {
  Make(2 * 8192 + 1024, 8192);
  ASSERT_EQ(factory.pagesNum, 2u);
  void* a = factory.AllocMem(100, eFactoryMemType_Unknown);
  void* b = factory.AllocMem(100, eFactoryMemType_Unknown);
  FactoryPageInfo* page = factory.GetPageInfo(factory.GetPageIndexFromAddress(a));
  EXPECT_EQ(FreePages(), 1u);
  factory.DeallocMem(a);
  // The page keeps its format while b is still in use.
  EXPECT_EQ(page->blockSize, 128);
  factory.DeallocMem(b);
  EXPECT_EQ(page->blockSize, 0);
  EXPECT_EQ(page->numBlocks, 0);
  EXPECT_EQ(factory.formattedPages[1], nullptr);
  EXPECT_EQ(FreePages(), 2u);
  // A released page goes to the front of the free list, so the next allocation that needs a page
  // takes this one.
  EXPECT_EQ(factory.freePages, page);

  void* big = factory.AllocMem(4000, eFactoryMemType_Unknown);
  EXPECT_EQ(big, page->firstBlockAddress);  // the same page, formatted anew
  EXPECT_EQ(page->blockSize, 4096);
}

TEST_F(FactoryTest, ForeignMisalignedAndRepeatedFreesChangeNothing) {
  Make(2 * 8192 + 1024, 8192);
  unsigned char* a = static_cast<unsigned char*>(factory.AllocMem(64, eFactoryMemType_Unknown));
  void* b = factory.AllocMem(64, eFactoryMemType_Unknown);
  FactoryPageInfo* page = factory.GetPageInfo(factory.GetPageIndexFromAddress(a));
  factory.DeallocMem(a + 8);  // inside a block
  factory.DeallocMem(mem);    // outside the pages (the records)
  factory.DeallocMem(nullptr);
  int local;
  factory.DeallocMem(&local);
  // There are only two pages, so this picks the one that a and b don't use.
  const int other = factory.GetPageIndexFromAddress(a) == 0 ? 1 : 0;
  factory.DeallocMem(factory.GetPageAddress(other));  // an unformatted page
  // Both blocks still count as used after five frees that did not name the start of a used block.
  EXPECT_EQ(page->usedBlocks, 2);
  factory.DeallocMem(b);
  factory.DeallocMem(b);  // twice: the second time changes nothing
  // The block at a keeps the page formatted, so the repeated free reaches a valid page and must be
  // recognised from the state of the block itself.
  EXPECT_EQ(page->usedBlocks, 1);
  factory.Destroy(a);
  EXPECT_EQ(page->blockSize, 0);
}

// The int and the payload take 204 bytes, so a node lands in a 256-byte block.
struct FxNode {
  FxNode() : magic(0x1234) {}
  int magic;
  char payload[200];
};

TEST_F(FactoryTest, CreatorBuildsInAFactoryBlock) {
  Make(8192 + 1024, 8192);
  FxNode* n = Creator<eFactoryMemType_NPCFXNode, FxNode, FxNode>::Create(&factory);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->magic, 0x1234);
  EXPECT_EQ(factory.GetPageInfo(0)->blockSize, 256);
  // One page holds 8192 / 256 = 32 nodes; n was the first, so 31 more fill it and the next
  // creation returns null.
  for (int i = 1; i < 32; ++i) ASSERT_NE((Creator<eFactoryMemType_NPCFXNode, FxNode, FxNode>::Create(&factory)), nullptr);
  EXPECT_EQ((Creator<eFactoryMemType_NPCFXNode, FxNode, FxNode>::Create(&factory)), nullptr);
  EXPECT_EQ((Creator<eFactoryMemType_NPCFXNode, FxNode, FxNode>::Create(nullptr)), nullptr);
}

TEST_F(FactoryTest, DeinitializeForgetsEveryPage) {
  Make(3 * 8192 + 1024, 8192);
  factory.AllocMem(64, eFactoryMemType_Unknown);
  // One block is still allocated at this point, and the factory drops it along with its pages.
  factory.Deinitialize();
  EXPECT_EQ(factory.pagesNum, 0u);
  EXPECT_EQ(factory.freePages, nullptr);
  EXPECT_EQ(factory.formattedPages[0], nullptr);
  EXPECT_EQ(factory.AllocMem(64, eFactoryMemType_Unknown), nullptr);
}

// Does nothing when called; the test only needs its address to recognise the entry in the table.
void LeakCB(void*, u32) {}
// The constructor of this namespace-scope object does the registering, so the entry is in place
// before any test runs.
FactoryMemTypeLeakCBRegisterer gRegisterHud(eFactoryMemType_Hud, &LeakCB);

TEST(FactoryMemTypeRegistry, StaticRegistration) {
  EXPECT_EQ(FactoryMemTypeRegistry::Inst().leakCBTable[eFactoryMemType_Hud], &LeakCB);
  // A type that nobody registered has a null entry, so users of the table must check before
  // calling.
  EXPECT_EQ(FactoryMemTypeRegistry::Inst().leakCBTable[eFactoryMemType_Gesture], nullptr);
}

}  // namespace
