#include "Game/AI/zBTFactory.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Factory/Factory.h"
#include "Platform/OS/OS.h"

namespace {

Memory::Factory gPool;
bool gActive = false;
u32 gReported = 0;

}  // namespace

void zBTFactory::SceneInit() {
  SceneExit();
  void* mem = xMemAlloc(Memory::GlobalHeap, kPoolBytes, 0, eMemMgrTag_Enemy);
  if (!mem) {
    OSReport("zBTFactory: no memory for the behaviour-tree pool of %u bytes\n", kPoolBytes);
    return;
  }
  gPool.Initialize(mem, kPoolBytes, kPageSize, nullptr);
  gActive = true;
}

void zBTFactory::SceneExit() {
  if (gActive) gPool.Deinitialize();
  gActive = false;
  gReported = 0;
}

bool zBTFactory::IsActive() { return gActive; }

void* zBTFactory::Allocate(unsigned int size) {
  void* block = gActive ? gPool.AllocMem(size, Memory::eFactoryMemType_BTFactory) : nullptr;
  if (!block && FirstReport(eReport_PoolExhausted)) {
    OSReport(gActive ? "zBTFactory: the behaviour-tree pool has no block of %u bytes left\n"
                     : "zBTFactory: a block of %u bytes asked for with no behaviour-tree pool\n",
             size);
  }
  return block;
}

void zBTFactory::Destroy(void* block) {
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
  for (u32 i = 0; gActive && i < gPool.pagesNum; ++i) n += gPool.GetPageInfo(static_cast<int>(i))->usedBlocks;
  return n;
}
