// The Flash kit's system allocator: the heaps the kit uses most go to fast
// memory (MEM1) while it has room, and count under MEM1 even when it has
// not; usage is counted per memory; the heap report is written into the
// diagnostics folder, numbered; a request no heap can serve ends the
// program after the report and the dump.
#include "Engine/Scaleform/HeapAllocator.h"

#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using Scaleform::HeapAllocatorGeneral;

// The upper bound is exclusive: an address equal to the arena's high end is already outside.
bool InMem1(const void* p) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a >= reinterpret_cast<uintptr_t>(OSGetMEM1ArenaLo()) && a < reinterpret_cast<uintptr_t>(OSGetMEM1ArenaHi());
}

// The stream's state tells whether the file could be opened, so an empty file gives an empty text
// and not "(missing)".
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string("(missing)");
}

// Brings up memory, the allocator under test and then the kit on top of it, with one heap of id 5
// and one of id 0 to allocate from. Reports go to a temporary folder that lives as long as the
// test.
class HeapAllocatorTest : public ::testing::Test {
 protected:
  // The order matters: the allocator is created on the global heap, the kit is started with the
  // allocator, and the two heaps are children of the kit's global heap.
  void SetUp() override {
    Memory::InitializeMemory();
    alloc.Create(Memory::GlobalHeap);
    GSystem::Init(GMemoryHeap::HeapDesc(0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0), &alloc);
    // The last number of the description is the heap id, which decides between fast and ordinary
    // memory.
    fast = GMemory::GetGlobalHeap()->CreateHeap("FontCache", GMemoryHeap::HeapDesc(0, 16, 0x4000, 0, ~UPInt(0), 0, 5));
    ordinary = GMemory::GetGlobalHeap()->CreateHeap("Movie", GMemoryHeap::HeapDesc(0, 16, 0x2000, 0, ~UPInt(0), 0, 0));
    folder = TestSupport::MakeTempFolder("heapdump");
    Platform::Settings::Set(Platform::Settings::DiagDir, folder.c_str());
    // The count outlives a single test; without the reset the first report here would not be
    // number 01.
    Scaleform::ResetHeapDumpCount();
  }
  void TearDown() override {
    for (void* hog : hogs) Memory::FreePhysicalMemory(hog, 0, eMemMgrTag_None, Memory::PHYS_MEM_MAIN);
    // The kit goes down while the allocator, a member of the fixture, still exists to take back
    // its memory.
    GSystem::Destroy();
    // Cleared before the folder is removed, so the setting does not go on naming a folder that is
    // gone.
    Platform::Settings::Set(Platform::Settings::DiagDir, nullptr);
    TestSupport::RemoveFolder(folder);
  }
  // Takes MEM1's free blocks until none holds more than `left` bytes.
  void FillMem1(int left) {
    // Each pass takes the largest free block whole, so the largest one left shrinks until it is
    // `left` bytes or less. The blocks are kept in `hogs` for TearDown to give back.
    for (int largest; (largest = Memory::GetPhysicalMemoryFreeMin(0)) > left;) {
      void* hog = Memory::AllocPhysicalMemory1(static_cast<u32>(largest), 4);
      ASSERT_TRUE(InMem1(hog));
      hogs.push_back(hog);
    }
  }

  HeapAllocatorGeneral alloc;
  GMemoryHeap* fast = nullptr;
  GMemoryHeap* ordinary = nullptr;
  std::vector<void*> hogs;
  std::string folder;
};

TEST_F(HeapAllocatorTest, FastMemoryIsForHeapIds3And5And6) {
  EXPECT_FALSE(Scaleform::ShouldBeInFastMem(nullptr));
  EXPECT_TRUE(Scaleform::ShouldBeInFastMem(fast));
  EXPECT_FALSE(Scaleform::ShouldBeInFastMem(ordinary));
  for (UPInt id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    GMemoryHeap* h = GMemory::GetGlobalHeap()->CreateHeap("h", GMemoryHeap::HeapDesc(0, 16, 0x1000, 0, ~UPInt(0), 0, id));
    EXPECT_EQ(Scaleform::ShouldBeInFastMem(h), id == 3 || id == 5 || id == 6) << id;
    // Released in each round, so the heaps do not pile up under the global heap that later rounds
    // use.
    h->Release();
  }
}

TEST_F(HeapAllocatorTest, HeapId5CountsUnderMem1InTheFastHeapAndStillWhenTheFastHeapIsFull) {
  EXPECT_EQ(Scaleform::sfAllocator, &alloc);
  // Counts are compared with their values at the start, because bringing up the kit and its heaps
  // may already have allocated through this allocator.
  const int count0 = alloc.sfAllocCount[0], count1 = alloc.sfAllocCount[1];
  void* p = alloc.Alloc(0x4000, 32, fast);
  EXPECT_TRUE(InMem1(p)) << "the fast heap";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  EXPECT_EQ(alloc.sfAllocCount[0], count0 + 1);
  EXPECT_EQ(alloc.sfAllocCount[1], count1);
  EXPECT_EQ(Scaleform::GetMemoryUsageCurrent(0), 0x4000);
  // The waste grows by the full alignment for each block: 32 now, and 64 at the peak once p and q
  // are both held.
  EXPECT_EQ(alloc.sfAllocAlignWaste[0], 32);

  FillMem1(0x4000);
  // Makes sure of the ground for the next request: heap 0 cannot take the block and heap 1 can, so
  // q has to come from the second.
  EXPECT_FALSE(Memory::GlobalHeapBlockFits(0, 0x4000, 32));
  EXPECT_TRUE(Memory::GlobalHeapBlockFits(1, 0x4000, 32));
  void* q = alloc.Alloc(0x4000, 32, fast);
  EXPECT_FALSE(InMem1(q)) << "the ordinary heap";
  EXPECT_EQ(alloc.sfAllocCount[0], count0 + 2) << "still counted under MEM1";
  // 0x4000 for p and 0x4000 for q make 0x8000, although q's address is not in MEM1. The heap's id
  // picks the counter, not the place the block came from.
  EXPECT_EQ(alloc.sfAllocUsageCurrent[0], 0x8000);
  EXPECT_EQ(alloc.sfAllocUsagePeak[0], 0x8000);

  void* r = alloc.Alloc(0x2000, 0, ordinary);
  EXPECT_EQ(alloc.sfAllocCount[1], count1 + 1);
  EXPECT_EQ(Scaleform::GetMemoryUsageCount(1), alloc.sfAllocCount[1]);

  // Taking q off must lower the MEM1 figures although it lies elsewhere, or they would not come
  // back to their start. Size, alignment and heap are those of the matching Alloc.
  alloc.Free(q, 0x4000, 32, fast);
  alloc.Free(p, 0x4000, 32, fast);
  alloc.Free(r, 0x2000, 0, ordinary);
  EXPECT_EQ(alloc.sfAllocCount[0], count0);
  EXPECT_EQ(alloc.sfAllocUsageCurrent[0], 0);
  EXPECT_EQ(alloc.sfAllocUsagePeak[0], 0x8000) << "the peak stays";
  EXPECT_EQ(alloc.sfAllocAlignWaste[0], 0);
  EXPECT_EQ(alloc.sfAllocAlignWastePeak[0], 64);
  // Freeing nothing changes nothing.
  alloc.Free(nullptr, 0x4000, 32, fast);
  EXPECT_EQ(alloc.sfAllocCount[0], count0);
  EXPECT_EQ(alloc.sfAllocUsageCurrent[0], 0);
}

// Growing from 1000 to 50000 bytes adds 49000 to the usage and nothing to the count. The peak is
// checked as well: it would read 51000 above the start if old and new block were ever counted
// together.
TEST_F(HeapAllocatorTest, ReallocCountsOnlyTheChangeOfSize) {
  const int count = alloc.sfAllocCount[1], current = alloc.sfAllocUsageCurrent[1];
  auto* p = static_cast<u8*>(alloc.Alloc(1000, 16, ordinary));
  std::fill(p, p + 1000, 0x5A);
  auto* q = static_cast<u8*>(alloc.Realloc(p, 1000, 50000, 16, ordinary));
  ASSERT_NE(q, nullptr);
  // The last of the 1000 old bytes, which must survive a move.
  EXPECT_EQ(q[999], 0x5A);
  EXPECT_EQ(alloc.sfAllocCount[1], count + 1);
  EXPECT_EQ(alloc.sfAllocUsageCurrent[1], current + 50000);
  EXPECT_EQ(alloc.sfAllocUsagePeak[1], current + 50000);
  // From here on the block is known by its new address and size; p must not be used or freed after
  // the Realloc.
  alloc.Free(q, 50000, 16, ordinary);
  EXPECT_EQ(alloc.sfAllocCount[1], count);
}

TEST_F(HeapAllocatorTest, TwoDumpsWriteReportsNumbered01And02IntoTheDiagnosticsFolder) {
  void* p = fast->Alloc(3000);
  TestSupport::ReportCapture reports;
  Scaleform::DumpScaleformHeapAllocations();
  Scaleform::DumpScaleformHeapAllocations();
  EXPECT_TRUE(reports.Has("-- memScaleform_01.txt\n")) << reports.text();
  EXPECT_TRUE(reports.Has("-- memScaleform_02.txt\n"));
  const std::string text = ReadText(folder + "/memScaleform_01.txt");
  // The two reports agree to the letter, so writing one changes none of the figures it prints.
  EXPECT_EQ(text, ReadText(folder + "/memScaleform_02.txt"));
  GMemoryHeap* root = GMemory::GetGlobalHeap();
  char expected[512];
  // Built from the live counters while p is still held; freeing it earlier would change the
  // numbers. Heap addresses are cut to their low 32 bits to fit the eight digits, and the heaps
  // follow in the order global, then children as created.
  std::snprintf(expected, sizeof expected,
                "MEM1: %d %d\nMEM2: %d %d\ntotal: %9d %9d\n\n%08X %9d %9d Global\n%08X %9d %9d FontCache\n"
                "%08X %9d %9d Movie\n",
                alloc.sfAllocUsageCurrent[0], alloc.sfAllocCount[0], alloc.sfAllocUsageCurrent[1],
                alloc.sfAllocCount[1], static_cast<int>(root->GetTotalUsedSpace()),
                static_cast<int>(root->GetTotalFootprint()), static_cast<unsigned>(reinterpret_cast<uintptr_t>(root)),
                static_cast<int>(root->GetUsedSpace()), static_cast<int>(root->GetFootprint()),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(fast)), static_cast<int>(fast->GetUsedSpace()),
                static_cast<int>(fast->GetFootprint()), static_cast<unsigned>(reinterpret_cast<uintptr_t>(ordinary)),
                static_cast<int>(ordinary->GetUsedSpace()), static_cast<int>(ordinary->GetFootprint()));
  EXPECT_EQ(text, expected);
  EXPECT_GT(fast->GetUsedSpace(), 3000u);
  fast->Free(p);
}

TEST_F(HeapAllocatorTest, ARequestNoHeapCanServeEndsTheProgramAfterTheReportAndTheDump) {
  TestSupport::ReportCapture reports;
  // 0x7FFFFFF0 is 2147483632, the size in the report below, and still fits a signed 32-bit number.
  EXPECT_SYSTEM_STOP(alloc.Alloc(0x7FFFFFF0, 16, ordinary), "Scaleform out of memory");
  EXPECT_TRUE(reports.Has("Scaleform out of memory!!\nSize: 2147483632  Align: 16\n")) << reports.text();
  EXPECT_TRUE(reports.Has("-- memScaleform_01.txt"));
  EXPECT_NE(ReadText(folder + "/memScaleform_01.txt").find("MEM1: "), std::string::npos);
}

// The number is used up even when the file cannot be opened: the failed dump took 01, so the next
// one writes 02.
TEST_F(HeapAllocatorTest, AReportThatCannotBeWrittenIsLeftOut) {
  Platform::Settings::Set(Platform::Settings::DiagDir, (folder + "/missing").c_str());
  Scaleform::DumpScaleformHeapAllocations();  // the folder is not there: nothing more happens
  EXPECT_EQ(ReadText(folder + "/missing/memScaleform_01.txt"), "(missing)");
  Platform::Settings::Set(Platform::Settings::DiagDir, folder.c_str());
  Scaleform::DumpScaleformHeapAllocations();
  EXPECT_NE(ReadText(folder + "/memScaleform_02.txt"), "(missing)") << "the count went on";
}

}  // namespace
