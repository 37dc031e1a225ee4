/*
 * Hands out behaviour-tree memory from one pool per scene, sized at SceneInit from the number of
 * possible clients. Allocate gives null when the pool is full or absent, so callers must check.
 * SceneExit makes the interpreters forget their pool memory before the pool goes.
 */
#include "Game/AI/zBTFactory.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBTInterpreter.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/Player/zPlayerContainer.h"
#include "Engine/Memory/Factory/Factory.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace {

Memory::Factory gPool;
bool gActive = false;
u32 gReported = 0;

// A client's scheduler queues: two of kMaxTasks entry pointers.
constexpr u64 kSchedulerQueueBytes = 2ull * zBTClient::kMaxTasks * sizeof(void*);

}  // namespace

u32 zBTFactory::PoolBytesFor(u32 clients) {
  // Each client's scheduler takes its two queues up front; its tasks get the
  // share the console's pool gave each of the most NPCs active at once.
  const u64 perClient = kSchedulerQueueBytes + kPoolBytes / zNPCGenericPool::MAX_POPULATION;
  // Rounds up to whole pages, in 64 bits so that the product cannot wrap before the cap below.
  const u64 pages = (static_cast<u64>(clients) * perClient + kPageSize - 1) / kPageSize;
  return std::max<u32>(kPoolBytes, static_cast<u32>(std::min<u64>(pages * kPageSize, kMaxPoolBytes)));
}

u32 zBTFactory::ClientsInScene() {
  // Every player slot counts, filled or not.
  return static_cast<u32>(xSTAssetCountByType(Util::RTTID_NPCGeneric)) + zPlayerContainer::kCapacity;
}

void zBTFactory::SceneInit() {
  // Ends an earlier pool first, so a repeated SceneInit does not initialise over a live one.
  SceneExit();
  const u32 bytes = PoolBytesFor(ClientsInScene());
  void* mem = xMemAlloc(Memory::GlobalHeap, bytes, 0, eMemMgrTag_Enemy);
  if (!mem) {
    OSReport("zBTFactory: no memory for the behaviour-tree pool of %u bytes\n", bytes);
    // gActive stays false, so later allocations return null and Destroy does nothing.
    return;
  }
  gPool.Initialize(mem, bytes, kPageSize, nullptr);
  gActive = true;
}

void zBTFactory::SceneExit() {
  // The interpreters' tasks and queues go with the pool.
  zBTInterpreter::ForgetAll();
  if (gActive) gPool.Deinitialize();
  gActive = false;
  gReported = 0;
}

bool zBTFactory::IsActive() { return gActive; }

void* zBTFactory::Allocate(unsigned int size) {
  void* block = gActive ? gPool.AllocMem(size, Memory::eFactoryMemType_BTFactory) : nullptr;
  // FirstReport runs only on failure. Both messages share one flag, so just the first of either is
  // printed until SceneExit clears it.
  if (!block && FirstReport(eReport_PoolExhausted)) {
    OSReport(gActive ? "zBTFactory: the behaviour-tree pool has no block of %u bytes left\n"
                     : "zBTFactory: a block of %u bytes asked for with no behaviour-tree pool\n",
             size);
  }
  return block;
}

void zBTFactory::Destroy(void* block) {
  // Blocks from outside the pool, or returned after it has gone, are ignored.
  if (!block || !gActive || gPool.GetPageIndexFromAddress(block) < 0) return;
  gPool.DeallocMem(block);
}

bool zBTFactory::FirstReport(Report what) {
  const bool first = (gReported & what) == 0;
  gReported |= what;
  return first;
}

int zBTFactory::BlocksInUse() {
  int n = 0;
  // Testing gActive in the loop condition gives 0 without a pool and leaves its pages unread.
  for (u32 i = 0; gActive && i < gPool.pagesNum; ++i) n += gPool.GetPageInfo(static_cast<int>(i))->usedBlocks;
  return n;
}
