/*
 * Tests the cache that parks memory blocks in storage files, so that their memory can be lent out,
 * and later brings the contents back to the same address. Callers get an entry number from 1 to 4,
 * or 0 when parking is refused, and restore by that number or by the block's address. The tests
 * park patterned blocks, overwrite them as a borrower would and compare them after the restore.
 * Injected storage results cover the failure paths.
 */
#include "Engine/IO/SystemCacheWii.h"

#include "Engine/Memory/Memory.h"
#include "Platform/NAND/NANDHost.h"
#include "tests/Support/DiscFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Platform::NAND::Call;
using TestSupport::PatternBytes;

class SystemCacheTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    cache = IO::SystemCacheWii::GetSystemCache();
    // The cache object comes from a getter and is shared by the tests, so entries left by an
    // earlier one have to go first.
    cache->Reset();
    for (int i = 0; i < 5; ++i) {
      // The cache takes only blocks whose address and size are multiples of 32, hence the
      // alignment asked for here.
      blocks[i] = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, kSize, 32);
      // A different seed for each block makes contents restored from the wrong file show up.
      // Intact() builds the same pattern again and has to use the same i + 1.
      auto bytes = PatternBytes(kSize, static_cast<unsigned>(i + 1));
      std::memcpy(blocks[i], bytes.data(), kSize);
    }
  }
  void TearDown() override {
    // Clears the entries before the blocks they refer to are freed.
    cache->Reset();
    for (unsigned char* b : blocks) DeleteArray(Memory::GlobalHeap, b, kSize);
    DiscFixture::TearDown();
  }
  // Overwrites a parked block the way a borrower would.
  void Scribble(int i) { std::memset(blocks[i], 0xA5, kSize); }
  bool Intact(int i) { return std::memcmp(blocks[i], PatternBytes(kSize, static_cast<unsigned>(i + 1)).data(), kSize) == 0; }

  // 4192 bytes, which is 131 x 32.
  static constexpr int kSize = 4096 + 96;
  IO::SystemCacheWii* cache = nullptr;
  unsigned char* blocks[5] = {};
};

TEST_F(SystemCacheTest, ParkedBlocksComeBackByteForByte) {
  // Entry numbers start at 1 but the file names at 00, so the fourth entry uses memcache03.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cache->CacheMemory(blocks[i], kSize), i + 1);
  EXPECT_TRUE(TestSupport::ReadHostFile(StoragePath("/tmp/memcache03")).size() == kSize);
  EXPECT_EQ(cache->CacheMemory(blocks[4], kSize), 0) << "a fifth block";
  for (int i = 0; i < 4; ++i) Scribble(i);

  EXPECT_EQ(cache->RestoreMemory(2), NAND_RESULT_OK);  // by number
  EXPECT_TRUE(Intact(1));
  EXPECT_EQ(cache->RestoreMemory(blocks[3]), NAND_RESULT_OK);  // by address
  EXPECT_TRUE(Intact(3));
  // Entries 2 and 4 are both free by now; the lower one is taken.
  EXPECT_EQ(cache->CacheMemory(blocks[4], kSize), 2) << "the freed entry is reused";
  Scribble(4);
  for (int i : {0, 2, 4}) {
    EXPECT_EQ(cache->RestoreMemory(blocks[i]), NAND_RESULT_OK);
    EXPECT_TRUE(Intact(i)) << i;
  }
  for (const auto& e : cache->cachedMemory) EXPECT_FALSE(e.InUse());
}

TEST_F(SystemCacheTest, MisalignedBlocksAreRefusedWithoutTouchingStorage) {
  // An address 16 bytes off, a size that is no multiple of 32, an empty block and a null one each
  // get 0.
  EXPECT_EQ(cache->CacheMemory(blocks[0] + 16, 64), 0);
  EXPECT_EQ(cache->CacheMemory(blocks[0], 48), 0);
  EXPECT_EQ(cache->CacheMemory(blocks[0], 0), 0);
  EXPECT_EQ(cache->CacheMemory(nullptr, 64), 0);
  for (Call c : {Call::Create, Call::Open, Call::Write}) EXPECT_EQ(Platform::NAND::CallCount(c), 0);
}

TEST_F(SystemCacheTest, RestoringAFreeEntryChangesNothing) {
  EXPECT_EQ(cache->RestoreMemory(1), 0);
  EXPECT_EQ(cache->RestoreMemory(0), 0);
  // 0 and 5 lie on either side of the valid numbers 1 to 4.
  EXPECT_EQ(cache->RestoreMemory(5), 0);
  EXPECT_EQ(cache->RestoreMemory(blocks[0]), 0);
  EXPECT_TRUE(Intact(0));
  EXPECT_EQ(Platform::NAND::CallCount(Call::Read), 0);
}

TEST_F(SystemCacheTest, AnExistingCacheFileIsReusedFromItsStart) {
  ASSERT_EQ(cache->CacheMemory(blocks[0], kSize), 1);
  ASSERT_EQ(cache->RestoreMemory(1), NAND_RESULT_OK);
  // The same file now takes 64 bytes over its old 4192. Only those 64 are parked, so only they can
  // be compared after the scribble.
  ASSERT_EQ(cache->CacheMemory(blocks[1], 64), 1);
  Scribble(1);
  ASSERT_EQ(cache->RestoreMemory(1), NAND_RESULT_OK);
  EXPECT_EQ(0, std::memcmp(blocks[1], PatternBytes(kSize, 2).data(), 64));
  EXPECT_EQ(TestSupport::ReadHostFile(StoragePath("/tmp/memcache00")).size(), static_cast<size_t>(kSize))
      << "rewritten from the start, not truncated";
}

TEST_F(SystemCacheTest, StorageErrorsWhileParkingLeaveTheEntryFree) {
  struct Case {
    Call call;
    s32 result;
  } cases[] = {
      {Call::Create, NAND_RESULT_MAXBLOCKS},
      {Call::Create, NAND_RESULT_MAXFILES},
      {Call::Open, NAND_RESULT_CORRUPT},
      {Call::Write, NAND_RESULT_MAXBLOCKS},
      {Call::Write, 32},  // short write
  };
  for (const Case& c : cases) {
    // An injected result serves a single call; otherwise the parking after the loop could not
    // succeed.
    Platform::NAND::InjectResult(c.call, c.result);
    EXPECT_EQ(cache->CacheMemory(blocks[0], kSize), 0) << static_cast<int>(c.call) << " " << c.result;
    EXPECT_FALSE(cache->cachedMemory[0].InUse());
  }
  EXPECT_EQ(cache->CacheMemory(blocks[0], kSize), 1) << "works again";
  EXPECT_EQ(cache->RestoreMemory(1), NAND_RESULT_OK);
}

TEST_F(SystemCacheTest, AFailedReadBackIsReportedNotAnsweredAsSuccess) {
  ASSERT_EQ(cache->CacheMemory(blocks[0], kSize), 1);
  Platform::NAND::InjectResult(Call::Read, NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(cache->RestoreMemory(1), NAND_RESULT_ECC_CRIT);
  // A failed restore gives the entry up as well, so the next block can take number 1 again.
  EXPECT_FALSE(cache->cachedMemory[0].InUse());
  ASSERT_EQ(cache->CacheMemory(blocks[0], kSize), 1);
  Platform::NAND::InjectResult(Call::Read, 100);  // short
  // A storage error is passed on as it came, but a short count of 100 is no error code and is
  // reported as corrupt data.
  EXPECT_EQ(cache->RestoreMemory(blocks[0]), NAND_RESULT_CORRUPT);
  // Two rounds of parking and restoring give two closes, one a round, so neither failed read skips
  // its close.
  EXPECT_EQ(Platform::NAND::CallCount(Call::Close), 2) << "the cache file is closed either way";
}

}  // namespace
