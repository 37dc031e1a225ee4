// Small-block allocation and free: the global heap's pools and its 16-aligned
// heap path, each against the host's malloc in the same iterations.
//
// Both are timed twice. First "alone", before any other thread has ever run
// in the process: the host's malloc then takes its single-thread shortcut,
// which uses no atomic operations at all. Then "running", with the system's
// own threads up as in every run of the program (the media thread and the
// disc drive's): the host's malloc is then thread-safe, like the global heap
// always is. A program thread never starts before the first part ends.
//
// BM_MemoryLockFloor/running is the part of the 16-aligned path no heap can
// shed while other threads run: the memory lock taken and left twice (once
// for the allocation, once for the free) against the same malloc and free.
#include "Engine/IO/File/MediaHandler.h"
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Multithread.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/DVD/DVDHost.h"
#include "bench/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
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

// The global heap at an alignment against malloc: alignment 4 takes the fixed
// pools, 16 (plain operator new) the arena heap.
void GlobalHeapAgainstMalloc(benchmark::State& state, int align) {
  const u32 size = static_cast<u32>(state.range(0));
  std::vector<void*> engine(kBatch), host(kBatch);
  Bench::RunPaired(
      state, kBatch,
      [&] {
        Batch(engine, size,
              [align](u32 n) { return Memory::AllocGlobalHeap(n, Memory::GlobalHeap, align, eMemMgrTag_Utils, false); },
              FreeGlobal);
      },
      [&] { HostBatch(host, size); });
}

void LockAgainstMalloc(benchmark::State& state) {
  System::CriticalSection lock;
  lock.Create();
  std::vector<void*> host(kBatch);
  Bench::RunPaired(
      state, kBatch,
      [&] {
        for (int i = 0; i < 2 * kBatch; ++i) {
          System::CriticalSection::Sentry hold(lock);
          benchmark::ClobberMemory();
        }
      },
      [&] { HostBatch(host, 16); });
}

void Register(const std::string& phase) {
  auto* pool = benchmark::RegisterBenchmark(("BM_GlobalHeapPool/" + phase).c_str(),
                                            [](benchmark::State& s) { GlobalHeapAgainstMalloc(s, 4); });
  for (int size : {4, 16, 32, 48}) pool->Arg(size);
  pool->UseManualTime();
  auto* heap = benchmark::RegisterBenchmark(("BM_GlobalHeapAligned16/" + phase).c_str(),
                                            [](benchmark::State& s) { GlobalHeapAgainstMalloc(s, 16); });
  for (int size : {16, 48}) heap->Arg(size);
  heap->UseManualTime();
  if (phase == "running")
    benchmark::RegisterBenchmark("BM_MemoryLockFloor/running", LockAgainstMalloc)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Memory::InitializeMemory();
  Register("alone");
  Register("running");
  // One reporter for both parts (the library's own serves a single run).
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
  benchmark::RunSpecifiedBenchmarks(&reporter, "/alone/");

  System::LoadDefaultStartupConfig();
  IO::mediaModule.Startup(0);
  IO::mediaModuleLFS.Startup(0);
  IO::mediaModule.Startup(1);
  benchmark::RunSpecifiedBenchmarks(&reporter, "/running/");
  IO::mediaModule.Shutdown(0);
  IO::mediaModuleLFS.Shutdown(0);
  Platform::DVD::Reset();
  benchmark::Shutdown();
  return 0;
}
