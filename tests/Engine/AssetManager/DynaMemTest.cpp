// Dynamic memory volumes: first fit, freeing, slicing, copies, handles,
// loans and the three volumes of the module.
#include "Engine/AssetManager/DynaMem.h"

#include "Engine/IO/SystemCacheWii.h"
#include "Engine/Memory/Memory.h"
#include "Platform/NAND/NANDHost.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Domains::AllocEntry;
using Domains::MemHandle;
using Domains::MemVolume;

// A volume over memory of its own, with a mound of exactly the bytes asked.
class VolumeTest : public ::testing::Test {
 protected:
  // The callback list is shared by the whole process and has few places; entries left by an
  // earlier test would use them up and shift the indexes checked here.
  void SetUp() override { Domains::GetMemCallbackList().Reset(); }
  void TearDown() override { Drop(); }

  // Sets up a volume whose block area is exactly moundBytes long, so tests can name offsets and
  // run lengths. It can be called several times in a test; the earlier volume is dropped first.
  void Make(int moundBytes, int maxAllocs = 64, int maxHandle = 8) {
    Drop();
    // The entry table lies in front of the mound and is rounded up to 32 bytes. Five entries of 24
    // bytes take 120 bytes, for example, and get 128.
    const int table = (static_cast<int>(sizeof(AllocEntry)) * maxAllocs + 31) / 32 * 32;
    rawSize = table + moundBytes;
    raw = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_DynaMemPool, rawSize, 64);
    vol.Setup(0, raw, rawSize, Domains::MemVolProps{0, maxAllocs, maxHandle});
    // Checks that Setup splits the memory as computed above; every offset expected in these tests
    // rests on it.
    ASSERT_EQ(vol.moundSize, moundBytes);
  }
  // Does nothing when no volume is set up. The volume is torn down before its memory is freed,
  // because its entry table lies in that memory.
  void Drop() {
    if (!raw) return;
    vol.TearDown();
    DeleteArray(Memory::GlobalHeap, raw, rawSize);
    raw = nullptr;
  }
  int Offset(const MemHandle* h) const { return static_cast<int>(static_cast<u8*>(h->Data()) - vol.memMound); }
  // Lists offset and length of the free runs in the order of the volume's own list, so comparing
  // with it checks the order by address too.
  std::vector<std::pair<int, int>> FreeRuns() const {
    std::vector<std::pair<int, int>> runs;
    for (AllocEntry* e = vol.mat.freeList.First(); e; e = vol.mat.freeList.Next(e))
      runs.emplace_back(static_cast<int>(e->baseAddr - vol.memMound), e->actualAmt);
    return runs;
  }
  void Fill(MemHandle* h, u8 seed) {
    auto* p = static_cast<u8*>(h->Data());
    // Neighbouring bytes differ by 7, and as 7 is odd the pattern repeats only after 256 bytes.
    // Data shifted by a granule is therefore noticed.
    for (int i = 0; i < h->Size(); ++i) p[i] = static_cast<u8>(seed + i * 7);
  }

  MemVolume vol;
  unsigned char* raw = nullptr;
  int rawSize = 0;
  Domains::MemCallbacks cb;
};

TEST_F(VolumeTest, AcquireRoundsLengthAndAlignmentToGranules) {
  Make(4096);
  MemHandle* one = vol.Acquire(1, -1, &cb);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->Size(), 32);
  EXPECT_EQ(one->mustAlign, 32);
  EXPECT_EQ(Offset(one), 0);

  // Ten bytes become one granule of 32, and the alignment of 40 goes up to 64. Whether a gap is
  // left depends on where the mound starts relative to 64 bytes, hence the condition further down.
  MemHandle* odd = vol.Acquire(10, 40, &cb);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->mustAlign, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(odd->Data()) % 64, 0u);
  // The gap left in front of the aligned block stays a free run.
  if (Offset(odd) > 32) {
    EXPECT_EQ(FreeRuns().front(), std::make_pair(32, Offset(odd) - 32));
  }

  // Zero length is no failure: the shared null handle comes back and not a null pointer, which is
  // kept for refusals.
  EXPECT_EQ(vol.Acquire(0, -1, &cb), &Domains::gNullMemHandle);
  {
    // A negative length is a size sum gone wrong: refused, so the caller
    // sees a failure instead of an empty block it would copy into.
    TestSupport::ReportCapture reports;
    EXPECT_EQ(vol.Acquire(-5, -1, &cb), nullptr);
    EXPECT_EQ(vol.Slice(&one, -5, &cb, -1, false), nullptr);
    EXPECT_EQ(vol.Replicate(one, 0, -5, &cb, -1), nullptr);
    EXPECT_TRUE(reports.Has("block of -5 bytes refused")) << reports.text();
    EXPECT_TRUE(reports.Has("slice of -5 bytes refused"));
    EXPECT_TRUE(reports.Has("copy of -5 bytes refused"));
    EXPECT_EQ(one->Size(), 32) << "nothing cut";
  }
  EXPECT_EQ(vol.Acquire(32, -1, nullptr), nullptr) << "no callbacks: refused";
  EXPECT_EQ(vol.Acquire(8192, -1, &cb), nullptr) << "no run fits";
  EXPECT_EQ(vol.Acquire(32, 0x10000, &cb), nullptr) << "alignment the handle cannot name";
}

TEST_F(VolumeTest, FirstFitTakesTheLowestRunThatFits) {
  Make(1024);
  MemHandle* h[4];
  for (int i = 0; i < 4; ++i) h[i] = vol.Acquire(64, -1, &cb);
  vol.Release(h[0]);  // hole of 64 at 0
  vol.Release(h[2]);  // hole of 64 at 128
  // The four blocks cover 0 to 256, so after two releases there are holes at 0 and 128, and the
  // tail of 1024 - 256 = 768 bytes.
  EXPECT_EQ(FreeRuns(), (std::vector<std::pair<int, int>>{{0, 64}, {128, 64}, {256, 768}}));
  MemHandle* small = vol.Acquire(32, -1, &cb);
  EXPECT_EQ(Offset(small), 0);
  MemHandle* big = vol.Acquire(96, -1, &cb);
  EXPECT_EQ(Offset(big), 256) << "both holes are too small";
  MemHandle* mid = vol.Acquire(64, -1, &cb);
  EXPECT_EQ(Offset(mid), 128);
  // The block of 32 left 32 bytes of the first hole, the block of 64 filled the second hole
  // exactly, and the block of 96 moved the tail to 256 + 96 = 352, leaving 672.
  EXPECT_EQ(FreeRuns(), (std::vector<std::pair<int, int>>{{32, 32}, {352, 672}}));
}

TEST_F(VolumeTest, EntriesAreTakenInTableOrderAfterThoseGivenBackAndUntakenOnesStayUnwritten) {
  Make(1024, 16);
  // Set up again over a table full of a pattern: set-up writes no entry
  // but the one for the free run.
  vol.TearDown();
  std::memset(raw, 0xA5, static_cast<size_t>(rawSize));
  vol.Setup(0, raw, rawSize, Domains::MemVolProps{0, 16, 8});
  AllocEntry* table = vol.mat.entryTable;
  // Tells whether all entries from the given index to the end of the table still hold the pattern,
  // by counting the bytes that do.
  auto untouched = [&](int from) {
    const auto* b = reinterpret_cast<const unsigned char*>(&table[from]);
    return std::count(b, b + sizeof(AllocEntry) * static_cast<size_t>(16 - from), 0xA5) ==
           static_cast<std::ptrdiff_t>(sizeof(AllocEntry) * static_cast<size_t>(16 - from));
  };
  EXPECT_EQ(vol.mat.freeList.First(), &table[0]);
  EXPECT_EQ(vol.UnusedEntries(), 15);
  EXPECT_TRUE(untouched(1));

  MemHandle* a = vol.Acquire(64, -1, &cb);  // a block split off the run: entry 1
  MemHandle* b = vol.Acquire(64, -1, &cb);  // entry 2
  EXPECT_EQ(a->entry, &table[1]);
  EXPECT_EQ(b->entry, &table[2]);
  EXPECT_EQ(vol.UnusedEntries(), 13);
  EXPECT_TRUE(untouched(3));
  vol.Release(a);
  vol.Release(b);  // the runs join again: entries go back
  const int unused = vol.UnusedEntries();
  EXPECT_GT(unused, 13);
  // The entries given back come first, then the table's next one.
  std::vector<AllocEntry*> taken;
  // Takes as many blocks as entries were given back and one more. Were both back, with 15 unused,
  // that is 15 - 13 + 1 = 3 blocks: two on used entries, the third on entry 3.
  for (int i = 0; i < unused - 13 + 1; ++i) taken.push_back(vol.Acquire(32, -1, &cb)->entry);
  EXPECT_EQ(taken.back(), &table[3]);
  for (size_t i = 0; i + 1 < taken.size(); ++i) EXPECT_LT(taken[i], &table[3]) << i;
  EXPECT_TRUE(untouched(4));
}

TEST_F(VolumeTest, ReleasingAdjacentBlocksInAnyOrderLeavesOneRun) {
  // Must start sorted, since next_permutation ends at the last order; from here it goes through
  // all six.
  std::array<int, 3> order = {0, 1, 2};
  do {
    Make(512, 16);
    MemHandle* h[3];
    for (int i = 0; i < 3; ++i) h[i] = vol.Acquire(96, -1, &cb);
    MemHandle* wall = vol.Acquire(32, -1, &cb);  // keeps the three apart from the tail run
    for (int i : order) vol.Release(h[i]);
    // Three blocks of 96 join into 288 bytes at 0. The wall lies from 288 to 320, so the tail run
    // of 192 bytes stays apart until the wall is released as well.
    EXPECT_EQ(FreeRuns(), (std::vector<std::pair<int, int>>{{0, 288}, {320, 192}}))
        << order[0] << order[1] << order[2];
    vol.Release(wall);
    EXPECT_EQ(FreeRuns(), (std::vector<std::pair<int, int>>{{0, 512}}));
    EXPECT_EQ(vol.UnusedEntries(), 15);
    EXPECT_EQ(vol.memHandleList.HandlesInUse(), 0);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(VolumeTest, NullAndMissingHandlesAreIgnored) {
  Make(256);
  vol.Release(&Domains::gNullMemHandle);
  vol.Release(nullptr);
  EXPECT_EQ(Domains::gNullMemHandle.mustAlign, 32);
  EXPECT_EQ(Domains::gNullMemHandle.Data(), nullptr);
  EXPECT_EQ(FreeRuns(), (std::vector<std::pair<int, int>>{{0, 256}}));
}

TEST_F(VolumeTest, SlicingToNothingClearsTheSourceAndKeepsTheMark) {
  Make(1024, 16, 4);
  MemHandle* src = vol.Acquire(96, -1, &cb);
  src->Mark(7);
  Fill(src, 1);
  const int usedBefore = vol.mat.numEntries - vol.UnusedEntries();
  MemHandle* s[3];
  for (int i = 0; i < 3; ++i) {
    // The source is passed by address because a slice that takes its last bytes releases the
    // handle and sets the caller's pointer to null.
    s[i] = vol.Slice(&src, 32, nullptr, -1, false);
    ASSERT_NE(s[i], nullptr);
    EXPECT_EQ(Offset(s[i]), 32 * i);
    EXPECT_EQ(s[i]->GetMark(), 7);
    EXPECT_EQ(s[i]->memCBidx, 0);
    // The fill gives byte k the value 1 + 7k, cut to 8 bits: the second slice starts with 225 and
    // the third with 449 - 256 = 193.
    EXPECT_EQ(static_cast<u8*>(s[i]->Data())[0], static_cast<u8>(1 + 32 * i * 7));
    if (i < 2) {
      EXPECT_EQ(src->Size(), 96 - 32 * (i + 1));
    }
  }
  EXPECT_EQ(src, nullptr) << "the source's last bytes went to the last slice";
  EXPECT_EQ(vol.memHandleList.HandlesInUse(), 3);
  // Three slices took an entry each and the source gave up its own, so two more are in use than
  // before.
  EXPECT_EQ(vol.mat.numEntries - vol.UnusedEntries(), usedBefore + 2) << "the source entry went back";
  EXPECT_EQ(vol.Slice(&src, 32, nullptr, -1, false), nullptr);
  MemHandle* big = vol.Acquire(64, -1, &cb);
  EXPECT_EQ(vol.Slice(&big, 96, nullptr, -1, false), nullptr) << "more than the block holds";
  EXPECT_EQ(vol.Slice(&big, 0, nullptr, -1, false), &Domains::gNullMemHandle);
}

TEST_F(VolumeTest, SlicesUpToOneMegabyteMoveToTheLowestHole) {
  struct Case {
    int len;
    bool moves;
  };
  for (Case c : {Case{0x100000, true}, Case{0x100001, false}}) {
    Make(0x400000, 16, 8);
    // At 0x100020 bytes the hole is large enough for either length, so only the limit of one
    // megabyte decides whether the slice moves.
    MemHandle* hole = vol.Acquire(0x100020, -1, &cb);
    MemHandle* src = vol.Acquire(0x200000, -1, &cb);
    Fill(src, 3);
    const std::vector<u8> before(static_cast<u8*>(src->Data()), static_cast<u8*>(src->Data()) + c.len);
    const int srcAt = Offset(src);
    vol.Release(hole);
    MemHandle* s = vol.Slice(&src, c.len, nullptr, -1, true);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Offset(s), c.moves ? 0 : srcAt) << c.len;
    EXPECT_EQ(std::memcmp(s->Data(), before.data(), before.size()), 0);
    EXPECT_EQ(Offset(src), srcAt + c.len);
    if (c.moves) {
      // The rest of the hole and the slice's old place merge into one run.
      EXPECT_EQ(FreeRuns().front(), std::make_pair(0x100000, 0x20 + 0x100000));
    }
  }
}

TEST_F(VolumeTest, ReplicateCopiesARangeWithTheSourcesMark) {
  Make(1024);
  MemHandle* src = vol.Acquire(128, 64, &cb);
  Fill(src, 9);
  src->Mark(3);
  MemHandle* copy = vol.Replicate(src, 32, 64, nullptr, -1);
  ASSERT_NE(copy, nullptr);
  // No alignment was asked for with -1, so the copy takes over the source's 64.
  EXPECT_EQ(copy->mustAlign, 64);
  EXPECT_EQ(copy->GetMark(), 3);
  EXPECT_EQ(std::memcmp(copy->Data(), static_cast<u8*>(src->Data()) + 32, 64), 0);
  // Starts inside the source, but 100 + 64 = 164 is past its 128 bytes.
  EXPECT_EQ(vol.Replicate(src, 100, 64, nullptr, -1), nullptr) << "range outside the source";
  EXPECT_EQ(vol.Replicate(src, 0, 0, nullptr, -1), &Domains::gNullMemHandle);
}

TEST_F(VolumeTest, HandleBlocksComeAndGo) {
  Make(1024, 16, 2);
  std::vector<MemHandle*> h;
  for (int i = 0; i < 5; ++i) h.push_back(vol.Acquire(32, -1, &cb));
  // Handles come in blocks of two here, so five of them need three blocks, the last one half used.
  EXPECT_EQ(vol.memHandleList.BlockCount(), 3);
  vol.Release(h[0]);
  vol.Release(h[1]);
  EXPECT_EQ(vol.memHandleList.BlockCount(), 2) << "the emptied first block is freed";
  // The third block still has a free handle, so no new block is made.
  h[0] = vol.Acquire(32, -1, &cb);
  EXPECT_EQ(vol.memHandleList.BlockCount(), 2) << "a free handle of a later block is used";
  for (int i : {0, 2, 3, 4}) vol.Release(h[i]);
  EXPECT_EQ(vol.memHandleList.BlockCount(), 0);
}

TEST_F(VolumeTest, SeventeenthCallbackObjectIsRefused) {
  Make(2048, 32);
  Domains::MemCallbacks many[17];
  for (int i = 0; i < 16; ++i) ASSERT_NE(vol.Acquire(32, -1, &many[i]), nullptr);
  TestSupport::ReportCapture reports;
  EXPECT_EQ(vol.Acquire(32, -1, &many[16]), nullptr);
  EXPECT_TRUE(reports.Has("callback list full"));
  EXPECT_NE(vol.Acquire(32, -1, &many[3]), nullptr) << "a listed object still works";
}

TEST_F(VolumeTest, RunningOutOfEntriesReportsTheVolumeAndStops) {
  Make(1024, 4);
  TestSupport::ReportCapture reports;
  // One entry is the free run; every split-off block takes another.
  EXPECT_SYSTEM_STOP(
      {
        for (int i = 0; i < 8; ++i) vol.Acquire(32, -1, &cb);
      },
      "exhausted");
  EXPECT_TRUE(reports.Has("DynaMem volume 0"));
}

// Loans go through the system cache on internal storage.
class LoanTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    // The cache is shared by the process, so it is reset here and again after the test; a parked
    // loan must not reach the next one.
    IO::SystemCacheWii::GetSystemCache()->Reset();
    Domains::GetMemCallbackList().Reset();
    const int table = (static_cast<int>(sizeof(AllocEntry)) * 32 + 31) / 32 * 32;
    rawSize = table + kMound;
    raw = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_DynaMemPool, rawSize, 64);
    vol.Setup(0, raw, rawSize, Domains::MemVolProps{0, 32, 8});
  }
  void TearDown() override {
    vol.TearDown();
    DeleteArray(Memory::GlobalHeap, raw, rawSize);
    IO::SystemCacheWii::GetSystemCache()->Reset();
    DiscFixture::TearDown();
  }
  static constexpr int kMound = 16384;
  MemVolume vol;
  unsigned char* raw = nullptr;
  int rawSize = 0;
  Domains::MemCallbacks cb;
};

TEST_F(LoanTest, AFreeRunIsLentWithoutTouchingTheRest) {
  MemHandle* keep = vol.Acquire(1024, -1, &cb);
  std::memset(keep->Data(), 0x5A, 1024);
  void* loan = vol.BorrowMemory(3000);
  ASSERT_NE(loan, nullptr);
  // The loan starts right behind the kept block, in the free run, which is why nothing has to be
  // parked and no write to internal storage is counted.
  EXPECT_EQ(static_cast<u8*>(loan) - vol.memMound, 1024);
  EXPECT_EQ(vol.BorrowMemory(32), nullptr) << "one loan at a time";
  std::memset(loan, 0xFF, 3000);
  vol.RestoreMemory();
  EXPECT_EQ(vol.FreeBytes(), kMound - 1024);
  EXPECT_EQ(static_cast<u8*>(keep->Data())[1023], 0x5A);
  EXPECT_EQ(Platform::NAND::CallCount(Platform::NAND::Call::Write), 0);
}

TEST_F(LoanTest, AFullVolumeLendsItsTopAndGetsItBackBitForBit) {
  std::vector<MemHandle*> blocks;
  for (int i = 0; i < kMound / 2048; ++i) {
    blocks.push_back(vol.Acquire(2048, -1, &cb));
    auto* p = static_cast<u8*>(blocks.back()->Data());
    for (int k = 0; k < 2048; ++k) p[k] = static_cast<u8>(i * 31 + k);
  }
  const std::vector<u8> before(vol.memMound, vol.memMound + kMound);
  void* loan = vol.BorrowMemory(5000);
  ASSERT_NE(loan, nullptr);
  // The loan is placed at the top, rounded down to 1024 bytes: 16384 - 5000 = 11384 becomes 11264,
  // so it lies over blocks in use, whose bytes must be parked and brought back.
  EXPECT_EQ(static_cast<u8*>(loan) - vol.memMound, (kMound - 5000) / 1024 * 1024);
  std::memset(loan, 0, 5000);
  vol.RestoreMemory();
  EXPECT_EQ(std::memcmp(vol.memMound, before.data(), kMound), 0);
}

TEST_F(LoanTest, ALoanTheCacheCannotParkIsRefused) {
  for (int i = 0; i < kMound / 2048; ++i) vol.Acquire(2048, -1, &cb);
  // Makes the creation of the cache's file fail. The volume is full, so lending would overwrite
  // blocks that could not be restored.
  Platform::NAND::InjectResult(Platform::NAND::Call::Create, -1);
  TestSupport::ReportCapture reports;
  EXPECT_EQ(vol.BorrowMemory(5000), nullptr);
  EXPECT_TRUE(reports.Has("loan refused"));
  EXPECT_EQ(vol.borrowedMem, nullptr);
}

TEST(DynaMemModule, SetsUpTheThreeVolumesAndGivesTheirMemoryBack) {
  // Taken before Startup and compared after Shutdown, so a volume that kept its memory would show.
  const int freeBefore = Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY);
  Domains::dynaMemModule.Startup(0);
  Domains::DynaMemMgr* mgr = Domains::GetDynaMemMgr();
  ASSERT_NE(mgr, nullptr);
  // The console's mounds: the volume's size less its 24-byte entries.
  EXPECT_EQ(mgr->volumes[Domains::MEMVOL_IDX_MAIN].moundSize, 0x1A00000);
  // 65536 - 2400 leaves 63136 bytes. The entries are counted at the console's 24 bytes, whatever
  // their size is where the test runs.
  EXPECT_EQ(mgr->volumes[Domains::MEMVOL_IDX_WORK].moundSize, 0x10000 - 100 * 24);
  EXPECT_EQ(mgr->volumes[Domains::MEMVOL_IDX_TRACK].moundSize, 0x28000 - 240 * 24);
  EXPECT_EQ(mgr->volumes[Domains::MEMVOL_IDX_MAIN].mat.numEntries, 13824);

  Domains::MemCallbacks cb;
  MemHandle* h = Domains::DynaMem::Acquire(100, -1, &cb, Domains::MEMVOL_IDX_TRACK);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Domains::MemBoss::GetVolumeIndex(h), Domains::MEMVOL_IDX_TRACK);
  Domains::DynaMem::Release(h);
  EXPECT_EQ(mgr->volumes[Domains::MEMVOL_IDX_TRACK].FreeBytes(), 0x28000 - 240 * 24);

  Domains::dynaMemModule.Shutdown(3);
  EXPECT_EQ(Domains::GetDynaMemMgr(), nullptr);
  EXPECT_EQ(Memory::GetPhysicalMemoryFreeMax(Memory::PHYS_MEM_SECONDARY), freeBefore);
}

TEST(MemFastAlloc, CopiesIntoTheGlobalHeapAndFreesItself) {
  const char text[] = "fast memory blob";
  Domains::MemFastAlloc* f = Domains::MemFastAlloc::Create();
  // The size includes the terminating zero, 17 bytes in all, so the copy can be compared as a
  // string.
  ASSERT_TRUE(f->Allocate(text, sizeof text));
  EXPECT_NE(f->Data(), static_cast<const void*>(text));
  EXPECT_STREQ(static_cast<const char*>(f->Data()), text);
  EXPECT_EQ(f->Size(), static_cast<int>(sizeof text));
  // The object frees itself along with its data, so the pointer must not be used afterwards.
  f->Release();
}

}  // namespace
