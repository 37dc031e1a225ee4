// Small-block allocation and free: the global heap's pools and its 16-aligned
// heap path, each against the host's malloc in the same iterations.
#include "Engine/Memory/Memory.h"
#include "bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBatch = 1000;

// Allocates a batch of blocks, then frees them in reverse order.
template <typename AllocFn, typename FreeFn>
void Batch(std::vector<void*>& blocks, u32 size, AllocFn alloc, FreeFn release) {
  for (int i = 0; i < kBatch; ++i) blocks[i] = alloc(size);
  for (int i = kBatch - 1; i >= 0; --i) release(blocks[i]);
  benchmark::DoNotOptimize(blocks.data());
}

void HostBatch(std::vector<void*>& blocks, u32 size) {
  Batch(blocks, size, [](u32 n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void FreeGlobal(void* p) { Memory::FreeGlobalHeap(p, Memory::GlobalHeap); }

// Alignment 4: the fixed pools.
void BM_GlobalHeapPool(benchmark::State& state) {
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<void*> engine(kBatch), host(kBatch);
  Bench::RunPaired(
      state, kBatch,
      [&] {
        Batch(engine, size, [](u32 n) { return Memory::AllocGlobalHeap(n, Memory::GlobalHeap, 4, eMemMgrTag_Utils, false); },
              FreeGlobal);
      },
      [&] { HostBatch(host, size); });
}

// Alignment 16 (plain operator new): the arena heap.
void BM_GlobalHeapAligned16(benchmark::State& state) {
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<void*> engine(kBatch), host(kBatch);
  Bench::RunPaired(
      state, kBatch,
      [&] {
        Batch(engine, size, [](u32 n) { return Memory::AllocGlobalHeap(n, Memory::GlobalHeap, 16, eMemMgrTag_Utils, false); },
              FreeGlobal);
      },
      [&] { HostBatch(host, size); });
}

BENCHMARK(BM_GlobalHeapPool)->Arg(4)->Arg(16)->Arg(32)->Arg(48)->UseManualTime();
BENCHMARK(BM_GlobalHeapAligned16)->Arg(16)->Arg(48)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
