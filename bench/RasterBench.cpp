// The software pipe: a 640 x 480 frame of 2,000 textured, depth-tested
// triangles drawn, copied out and cleared (tests/Support/RasterWorkload.h),
// on one thread and on one per core, in frames per second, next to a plain
// memset of the same frame buffer (colour and depth) in the same run.
// BM_RasteriseFrame draws every frame; BM_RasteriseFrameAgain draws the
// frame once and then writes its tiles back from the kept drawings, as the
// pipe does with a frame that repeats the one before ("recalled" is the
// share of the frame's tiles written back).
#include "Platform/GX/GXHost.h"
#include "Platform/GX/Raster.h"
#include "tests/Support/RasterWorkload.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void RasteriseFrames(benchmark::State& state, bool recall) {
  RasterWorkload::Scene scene(2000);
  scene.SetUpPipe();
  Platform::GX::SetRasterThreads(static_cast<int>(state.range(0)));
  Platform::GX::Raster::gRecallTiles = recall;
  scene.DrawFrame();
  const u64 recalled = Platform::GX::Raster::TilesRecalled();
  for (auto _ : state) {
    scene.DrawFrame();
    benchmark::DoNotOptimize(scene.xfb.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The frame touches 80 tiles (640 x 480 in 64 x 64).
  state.counters["recalled"] = static_cast<double>(Platform::GX::Raster::TilesRecalled() - recalled) /
                               (80.0 * static_cast<double>(state.iterations()));
  if (Platform::GX::MisuseCount() != 0) state.SkipWithError("the scene broke the pipe's rules");
  RasterScene::End();
  Platform::GX::Raster::gRecallTiles = true;
}

void BM_RasteriseFrame(benchmark::State& state) { RasteriseFrames(state, false); }
void BM_RasteriseFrameAgain(benchmark::State& state) { RasteriseFrames(state, true); }

// The floor of any frame: writing every colour and depth word once.
void BM_MemsetFrame(benchmark::State& state) {
  for (auto _ : state) {
    for (int y = 0; y < 480; ++y) {
      std::memset(Platform::GX::Raster::efbColor[y], 0xFF, 640 * sizeof(u32));
      std::memset(Platform::GX::Raster::efbDepth[y], 0xFF, 640 * sizeof(u32));
    }
    benchmark::DoNotOptimize(Platform::GX::Raster::efbColor);
    benchmark::DoNotOptimize(Platform::GX::Raster::efbDepth);
  }
  // The pipe's own clear: it knows the EFB was written.
  Platform::GX::Raster::ClearEfb();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RasteriseFrame)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasteriseFrameAgain)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
