// The software pipe against Mesa's off-screen renderer on the same work:
// RasterBench's frame of 500, 2,000 or 8,000 textured, depth-tested
// triangles (tests/Support/RasterWorkload.h) under linear fog, drawn, copied
// out and cleared, by the pipe and by Mesa in turn within each iteration
// (bench/PairedTiming.h), so both meet the same load. As in the course, where
// the camera moves every frame, each frame's triangles lie a quarter pixel
// to the right of the last's, and the pipe keeps its tile recall as the
// program sets it (on: it stands aside while it finds no repeats). The
// counter named for the Mesa driver is the pipe's time over Mesa's:
//
//   ratio_llvmpipe_1t   llvmpipe with one drawing thread (LP_NUM_THREADS=1), the pipe with one
//   ratio_llvmpipe      llvmpipe with its threads, the pipe with one per core
//   ratio_softpipe      softpipe (one thread), the pipe with one
//
// Mesa chooses its driver once a process, so the program runs itself once
// per driver and passes its arguments on; given GALLIUM_DRIVER (and
// LP_NUM_THREADS) it runs that driver alone.
//
//   build/bench/bench_RasterPeerBench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//   GALLIUM_DRIVER=softpipe build/bench/bench_RasterPeerBench
//
// Built only where Debian's libosmesa6-dev is installed.
#include "bench/PairedTiming.h"

#include "Platform/GX/GXHost.h"
#include "Platform/GX/GXTexel.h"
#include "Platform/GX/Raster.h"
#include "tests/Support/RasterWorkload.h"

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The driver this process runs: the counter's name and the pipe's threads.
struct Peer {
  std::string counter;
  int pipeThreads;  // 0: one per core
};

Peer ThisPeer() {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  const char* threads = std::getenv("LP_NUM_THREADS");
  const std::string name = driver ? driver : "llvmpipe";
  const bool oneThread = name == "softpipe" || (threads && std::atoi(threads) == 1);
  return Peer{"ratio_" + name + (name == "llvmpipe" && oneThread ? "_1t" : ""), oneThread ? 1 : 0};
}

// Mesa drawing the same triangles into a 640 x 480 RGBA buffer with a
// 24-bit depth buffer: the same orthographic screen (z 0 to 1 is depth 0
// to 1), depth test less-or-equal, the checker texture's texels with
// linear filtering and repeat, modulating the vertex colour.
class MesaScene {
 public:
  explicit MesaScene(const RasterWorkload::Scene& scene) : color(640 * 480 * 4), read(640 * 480 * 4) {
    context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, color.data(), GL_UNSIGNED_BYTE, 640, 480)) return;
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 640.0, 480.0, 0.0, 0.0, -1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    // The same linear fog over the same depths (the eye looks down -z: a
    // depth d lies at eye z -d).
    const GLfloat fog[4] = {RasterWorkload::Scene::kFogColor.r / 255.0f, RasterWorkload::Scene::kFogColor.g / 255.0f,
                            RasterWorkload::Scene::kFogColor.b / 255.0f, 1.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, RasterWorkload::Scene::kFogStart);
    glFogf(GL_FOG_END, RasterWorkload::Scene::kFogEnd);
    glFogfv(GL_FOG_COLOR, fog);
    glHint(GL_FOG_HINT, GL_NICEST);
    // The texels the pipe reads from the RGB565 texture.
    std::vector<u8> texels(64 * 64 * 4);
    for (u32 y = 0; y < 64; ++y)
      for (u32 x = 0; x < 64; ++x) {
        const GXColor c = Platform::GX::ReadTexel(scene.texture.data(), GX_TF_RGB565, 64, x, y, nullptr);
        u8* p = &texels[(y * 64 + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const u32 rgba = RasterWorkload::kVertexColor;
    for (const RasterWorkload::Tri& t : scene.tris)
      for (int k = 0; k < 3; ++k) {
        positions.insert(positions.end(), {t.x[k], t.y[k], t.z});
        coords.insert(coords.end(), {t.s[k], t.t[k]});
        colors.insert(colors.end(), {static_cast<u8>(rgba >> 24), static_cast<u8>(rgba >> 16), static_cast<u8>(rgba >> 8),
                                     static_cast<u8>(rgba)});
      }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
    glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
    triangles = static_cast<int>(scene.tris.size());
    ready = glGetError() == GL_NO_ERROR;
  }
  ~MesaScene() {
    if (context) OSMesaDestroyContext(context);
  }
  MesaScene(const MesaScene&) = delete;
  MesaScene& operator=(const MesaScene&) = delete;

  // One frame: cleared, the triangles a hundred to a draw moved right by
  // shift pixels, read out.
  void DrawFrame(f32 shift) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(shift, 0.0f, 0.0f);
    for (int first = 0; first < triangles; first += RasterWorkload::kPerDraw) {
      const int count = triangles - first < RasterWorkload::kPerDraw ? triangles - first : RasterWorkload::kPerDraw;
      glDrawArrays(GL_TRIANGLES, first * 3, count * 3);
    }
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  }

  bool ready = false;

 private:
  OSMesaContext context = nullptr;
  GLuint texture = 0;
  int triangles = 0;
  std::vector<u8> color, read;
  std::vector<f32> positions, coords;
  std::vector<u8> colors;
};

void BM_PipeAgainstMesa(benchmark::State& state) {
  const Peer peer = ThisPeer();
  RasterWorkload::Scene scene(static_cast<int>(state.range(0)));
  MesaScene mesa(scene);
  if (!mesa.ready) {
    state.SkipWithError("Mesa's off-screen renderer did not start");
    return;
  }
  scene.SetUpPipe();
  scene.SetFog();
  Platform::GX::SetRasterThreads(peer.pipeThreads);
  int frame = 0;
  const u64 recalled = Platform::GX::Raster::TilesRecalled();
  Bench::RunPaired(
      state, 1,
      [&] {
        scene.shift = 0.25f * static_cast<f32>(frame % 256);
        scene.DrawFrame();
      },
      [&] { mesa.DrawFrame(0.25f * static_cast<f32>(frame++ % 256)); });
  state.counters[peer.counter] = state.counters["ratio"];
  state.counters["pipe_threads"] = Platform::GX::RasterThreads();
  state.counters["tiles_recalled"] = static_cast<double>(Platform::GX::Raster::TilesRecalled() - recalled);
  if (Platform::GX::MisuseCount() != 0) state.SkipWithError("the scene broke the pipe's rules");
  RasterScene::End();
}
BENCHMARK(BM_PipeAgainstMesa)->ArgName("triangles")->Arg(500)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// Runs this program once per driver with the same arguments; the worst
// status is the program's.
int RunEveryDriver(char** argv) {
  const struct {
    const char* driver;
    const char* threads;  // null: llvmpipe's own choice
  } peers[] = {{"llvmpipe", "1"}, {"llvmpipe", nullptr}, {"softpipe", nullptr}};
  int status = 0;
  for (const auto& p : peers) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("GALLIUM_DRIVER", p.driver, 1);
      if (p.threads) ::setenv("LP_NUM_THREADS", p.threads, 1);
      else ::unsetenv("LP_NUM_THREADS");
      ::execv("/proc/self/exe", argv);
      std::perror("bench_RasterPeerBench: cannot run itself");
      ::_exit(127);
    }
    int result = 0;
    if (child < 0 || ::waitpid(child, &result, 0) != child) return 1;
    const int code = WIFEXITED(result) ? WEXITSTATUS(result) : 1;
    status = code > status ? code : status;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("GALLIUM_DRIVER")) return RunEveryDriver(argv);
  std::printf("Mesa's driver: %s%s%s; the pipe's counter: %s\n", std::getenv("GALLIUM_DRIVER"),
              std::getenv("LP_NUM_THREADS") ? ", LP_NUM_THREADS=" : "",
              std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "", ThisPeer().counter.c_str());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
