// Frames written as images: the frame writer (Platform/Host/FrameDump.h),
// with one writing thread and with its default number, taking 16 shown
// frames at their retraces and writing them as PNG files, in milliseconds
// per written frame, timed in turn (bench/PairedTiming.h)
// with a plain libpng encode of the same 16 frames, one at a time with a
// fresh libpng writer each, to memory, each first turned from the external
// frame buffer's luma and chroma into RGB as the writer must (the writer's
// own conversion, Platform::GX::XfbToRgb). The frame is RasterBench's: 2,000
// textured triangles, as busy a picture as the pipe makes, and every other
// frame the same with one pixel changed (the writer does not encode a frame
// like the one before it again). "ratio" is the writer over plain libpng.
#include "bench/PairedTiming.h"

#include "Platform/GX/GXHost.h"
#include "Platform/GX/GXRenderMode.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/Host/Settings.h"
#include "tests/Support/PlainPng.h"
#include "tests/Support/RasterWorkload.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 16;

// The 2,000-triangle frame as the external frame buffer shows it; the
// second with its last pixel's luma changed.
struct ShownFrames {
  std::vector<u8> xfb[2];
  ShownFrames() {
    RasterWorkload::Scene scene(2000);
    scene.SetUpPipe();
    scene.DrawFrame();
    RasterScene::End();
    xfb[0] = xfb[1] = scene.xfb;
    xfb[1][640 * 480 * 2 - 2] ^= 0x40;
  }
};

// A folder for the files, emptied and removed at the end.
struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/framewritebench.XXXXXX";
    if (::mkdtemp(name)) path = name;
  }
  ~Folder() {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ::unlink((path + "/" + e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  }
};

void BM_WrittenFrameAgainstPlainLibpng(benchmark::State& state) {
  static const ShownFrames frame;
  Folder folder;
  if (folder.path.empty()) {
    state.SkipWithError("no folder for the frames");
    return;
  }
  Platform::Settings::Set(Platform::Settings::FrameDir, folder.path.c_str());
  Platform::Settings::Set(Platform::Settings::FrameEvery, "1");
  Platform::FrameDump::SetWriters(static_cast<int>(state.range(0)));
  GXRenderModeObj mode = GXNtsc480Prog;
  mode.fbWidth = 640;
  mode.xfbHeight = 480;
  u32 retrace = 0;
  u32 failed = 0;
  std::vector<u8> rgb(640 * 480 * 3);
  Bench::RunPaired(
      state, kFrames,
      [&] {
        // The writer starts, takes the frames as the retraces hand them
        // over, and has written them all when it finishes.
        Platform::FrameDump::Start();
        for (int i = 0; i < kFrames; ++i) Platform::FrameDump::OnRetrace(++retrace, frame.xfb[i % 2].data(), &mode);
        Platform::FrameDump::Finish();
        failed += Platform::FrameDump::FailedFrames();
      },
      [&] {
        for (int i = 0; i < kFrames; ++i) {
          Platform::GX::XfbToRgb(frame.xfb[i % 2].data(), 640, 640, 480, rgb.data());
          const std::vector<u8> file = TestSupport::PlainPng(rgb.data(), 640, 480);
          benchmark::DoNotOptimize(file.data());
        }
      });
  state.counters["writer_ms_per_frame"] = state.counters["engine_ns"] / 1e6;
  state.counters["libpng_ms_per_frame"] = state.counters["baseline_ns"] / 1e6;
  Platform::GX::SetRasterising(false);
  Platform::Settings::ResetOverrides();
  Platform::FrameDump::SetWriters(0);
  if (failed) state.SkipWithError("frames could not be written");
}
BENCHMARK(BM_WrittenFrameAgainstPlainLibpng)->ArgName("writers")->Arg(1)->Arg(0)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
