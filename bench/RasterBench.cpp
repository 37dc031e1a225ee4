// The software pipe: a 640 x 480 frame of 2,000 textured, depth-tested
// triangles drawn, copied out and cleared (tests/Support/RasterWorkload.h),
// in frames per second, next to a plain memset of the same frame buffer
// (colour and depth) in the same run.
#include "Platform/GX/GXHost.h"
#include "Platform/GX/Raster.h"
#include "tests/Support/RasterWorkload.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_RasteriseFrame(benchmark::State& state) {
  RasterWorkload::Scene scene(2000);
  scene.SetUpPipe();
  for (auto _ : state) {
    scene.DrawFrame();
    benchmark::DoNotOptimize(scene.xfb.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (Platform::GX::MisuseCount() != 0) state.SkipWithError("the scene broke the pipe's rules");
  RasterScene::End();
}

// The floor of any frame: writing every colour and depth word once.
void BM_MemsetFrame(benchmark::State& state) {
  for (auto _ : state) {
    for (int y = 0; y < 480; ++y)
      std::memset(Platform::GX::Raster::efb[y], 0xFF, 640 * sizeof(Platform::GX::Raster::EfbPixel));
    benchmark::DoNotOptimize(Platform::GX::Raster::efb);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RasteriseFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
