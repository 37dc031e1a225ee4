// Small-block allocation and free: the global heap's pools and heaps against
// the host's malloc, in one run.
#include "Engine/Memory/Memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBatch = 1000;

// Allocates a batch of blocks, then frees them in reverse order.
template <typename AllocFn, typename FreeFn>
void RunBatches(benchmark::State& state, AllocFn alloc, FreeFn release) {
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = alloc(size);
    for (int i = kBatch - 1; i >= 0; --i) release(blocks[i]);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void FreeGlobal(void* p) { Memory::FreeGlobalHeap(p, Memory::GlobalHeap); }

// Alignment 4: the fixed pools.
void BM_GlobalHeapPool(benchmark::State& state) {
  RunBatches(state, [](u32 n) { return Memory::AllocGlobalHeap(n, Memory::GlobalHeap, 4, eMemMgrTag_Utils, false); },
             FreeGlobal);
}

// Alignment 16 (plain operator new): the arena heap.
void BM_GlobalHeapAligned16(benchmark::State& state) {
  RunBatches(state, [](u32 n) { return Memory::AllocGlobalHeap(n, Memory::GlobalHeap, 16, eMemMgrTag_Utils, false); },
             FreeGlobal);
}

void BM_HostMalloc(benchmark::State& state) {
  RunBatches(state, [](u32 n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

BENCHMARK(BM_GlobalHeapPool)->Arg(4)->Arg(16)->Arg(48);
BENCHMARK(BM_GlobalHeapAligned16)->Arg(16)->Arg(48);
BENCHMARK(BM_HostMalloc)->Arg(4)->Arg(16)->Arg(48);

}  // namespace

BENCHMARK_MAIN();
