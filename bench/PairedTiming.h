// A path of the system and its baseline timed in turn within every iteration,
// so both meet the same load on a busy machine, and their ratio reported by
// the one run:
//
//   void BM_Pool(benchmark::State& state) {
//     Bench::RunPaired(state, kBatch, [] { ...engine... }, [] { ...baseline... });
//   }
//   BENCHMARK(BM_Pool)->UseManualTime();
//
// The benchmark's time is the engine's; the counters "engine_ns" and
// "baseline_ns" give each per item and "ratio" is engine over baseline
// (median of repetitions with --benchmark_repetitions=3).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace Bench {

template <typename Engine, typename Baseline>
void RunPaired(benchmark::State& state, int64_t itemsPerIteration, Engine engine, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  double engineSeconds = 0, baselineSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    engine();
    const Clock::time_point t1 = Clock::now();
    baseline();
    const Clock::time_point t2 = Clock::now();
    const double e = std::chrono::duration<double>(t1 - t0).count();
    engineSeconds += e;
    baselineSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(e);
  }
  const double items = static_cast<double>(state.iterations()) * static_cast<double>(itemsPerIteration);
  state.SetItemsProcessed(state.iterations() * itemsPerIteration);
  state.counters["engine_ns"] = items > 0 ? engineSeconds * 1e9 / items : 0;
  state.counters["baseline_ns"] = items > 0 ? baselineSeconds * 1e9 / items : 0;
  state.counters["ratio"] = baselineSeconds > 0 ? engineSeconds / baselineSeconds : 0;
}

}  // namespace Bench
