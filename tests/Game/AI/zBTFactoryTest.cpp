// The behaviour-tree pool: made and released by the scene steps the AI area
// registers, scaled to hold as many objects as the console's, zero-filled
// blocks, exhaustion reported once per scene.
#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Factory/Factory.h"
#include "Game/AI/zBTFactory.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class BTFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xMemInit();
    level_ = xMemPushBase();
  }
  void TearDown() override {
    zBTFactory::SceneExit();
    xMemPopBase(level_);
    xMemExit();
  }
  int level_ = 0;
};

// How many blocks of size bytes a factory over bytes of memory holds.
int BlocksIn(u32 bytes, u32 size) {
  std::vector<u8> memory(bytes + 64);
  u8* at = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64) % 64;
  Memory::Factory f;
  f.Initialize(at, bytes, zBTFactory::kPageSize, nullptr);
  int n = 0;
  while (f.AllocMem(size, Memory::eFactoryMemType_BTFactory)) ++n;
  f.Deinitialize();
  return n;
}

TEST_F(BTFactoryTest, TheSceneInitAndExitMakeAndReleaseThePool) {
  EXPECT_FALSE(zBTFactory::IsActive());
  zBTFactory::SceneInit();
  ASSERT_TRUE(zBTFactory::IsActive());
  void* block = zBTFactory::Allocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(zBTFactory::BlocksInUse(), 1);
  zBTFactory::SceneExit();
  EXPECT_FALSE(zBTFactory::IsActive());
  EXPECT_EQ(zBTFactory::Allocate(100), nullptr);
  zBTFactory::Destroy(block);  // the pool is gone: ignored
}

TEST_F(BTFactoryTest, ThePoolHoldsAsManyObjectsAsTheConsolesWithTwiceTheBytesPerPointer) {
  EXPECT_EQ(zBTFactory::kConsolePoolBytes, 729088u);
  EXPECT_EQ(zBTFactory::kPoolBytes, 729088u / 4 * sizeof(void*));
  // A task of ten 4-byte words on the console is one of ten 8-byte words
  // here; pointer arrays double likewise.
  for (u32 consoleSize : {40u, 100u, 1000u, 4096u}) {
    SCOPED_TRACE(consoleSize);
    const u32 hostSize = consoleSize / 4 * static_cast<u32>(sizeof(void*));
    EXPECT_GE(BlocksIn(zBTFactory::kPoolBytes, hostSize), BlocksIn(zBTFactory::kConsolePoolBytes, consoleSize));
  }
  zBTFactory::SceneInit();
  int n = 0;
  while (zBTFactory::Allocate(8192)) ++n;
  EXPECT_EQ(n, BlocksIn(zBTFactory::kPoolBytes, 8192));
}

// A scene whose records hold more behaviour clients than the world lets NPCs
// be active at once gets a pool with, for each client, its scheduler's two
// queues (a page each here) and the console pool's share of task pages; a
// scene of a few keeps the console's pool.
TEST_F(BTFactoryTest, APoolForMoreClientsThanTheConsolesHoldsEachOnesQueuesAndItsShareOfTasks) {
  for (u32 few : {0u, 1u, 4u, 12u}) EXPECT_EQ(zBTFactory::PoolBytesFor(few), zBTFactory::kPoolBytes) << few;
  const u32 consolePages = static_cast<u32>(BlocksIn(zBTFactory::kPoolBytes, 8192));
  const u32 queuePages = 2;  // two queues of 1,024 eight-byte entries
  u32 last = 0;
  for (u32 clients : {36u, 91u, 300u}) {
    SCOPED_TRACE(clients);
    const u32 bytes = zBTFactory::PoolBytesFor(clients);
    EXPECT_EQ(bytes % zBTFactory::kPageSize, 0u);
    EXPECT_GT(bytes, last);
    last = bytes;
    const u32 pages = static_cast<u32>(BlocksIn(bytes, 8192));
    EXPECT_GE(pages - clients * queuePages, clients * consolePages / 35);
  }
  EXPECT_EQ(zBTFactory::PoolBytesFor(0xFFFFFFFFu), zBTFactory::kMaxPoolBytes) << "bounded";
}

TEST_F(BTFactoryTest, BlocksComeBackZeroFilledAndExhaustionIsReportedOncePerScene) {
  TestSupport::ReportCapture reports;
  zBTFactory::SceneInit();
  std::vector<void*> blocks;
  while (void* b = zBTFactory::Allocate(4096)) {
    std::memset(b, 0xAB, 4096);
    blocks.push_back(b);
  }
  EXPECT_EQ(zBTFactory::Allocate(64), nullptr) << "every page is taken";
  EXPECT_EQ(std::count(reports.text().begin(), reports.text().end(), '\n'), 1) << reports.text();
  EXPECT_TRUE(reports.Has("no block of 4096 bytes left"));
  zBTFactory::Destroy(blocks.back());
  auto* again = static_cast<u8*>(zBTFactory::Allocate(4096));
  ASSERT_EQ(again, blocks.back());
  EXPECT_TRUE(std::all_of(again, again + 4096, [](u8 b) { return b == 0; }));
  // A new scene reports afresh.
  zBTFactory::SceneExit();
  zBTFactory::SceneInit();
  EXPECT_EQ(zBTFactory::BlocksInUse(), 0);
  EXPECT_EQ(zBTFactory::Allocate(9000), nullptr) << "larger than a page";
  EXPECT_EQ(std::count(reports.text().begin(), reports.text().end(), '\n'), 2);
  // Foreign blocks and null are ignored.
  int local = 0;
  zBTFactory::Destroy(&local);
  zBTFactory::Destroy(nullptr);
  EXPECT_EQ(zBTFactory::BlocksInUse(), 0);
}

}  // namespace
