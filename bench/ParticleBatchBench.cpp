// A frame of batched particles: 4000 quads, 2000 in each of two 3-D views,
// updated, gathered and written as immediate geometry through the
// write-gather pipe by the batch's own pre-render pass (the path the
// effects step takes every frame), timed in turn with a plain loop writing
// the same vertices (position, colour, texture coordinates; four a quad)
// into an array. The game has several threads, so the graphics stand-in
// takes its lock the shared way: a thread started and ended before the
// benchmark makes this program one too.
#include "bench/PairedTiming.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xParticleBatch.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Platform/GX/GX.h"
#include "Platform/Host/SingleThread.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr u64 kGeometry = 0xA00, kPrototype = 0xB00;
constexpr int kQuads = 4000, kPerView = 2000;

const bool kSeveralThreads = [] {
  std::thread([] {}).join();
  return !Platform::IsSingleThreaded();
}();

// Twelve bytes a particle: 74 a block, so the pool's 64 blocks hold the
// frame's 4000.
struct Particle {
  float x, y, z;
};

// The living particles' positions for the geometry pass.
int Update(int& visible, u8* scratch, int count, int, u8* block, void*, xVec3& bmin, xVec3& bmax, float) {
  const auto* p = reinterpret_cast<const Particle*>(block);
  for (int i = 0; i < count; ++i) {
    std::memcpy(scratch + 12 * i, &p[i], 12);
    bmin = {std::min(bmin.x, p[i].x), std::min(bmin.y, p[i].y), std::min(bmin.z, p[i].z)};
    bmax = {std::max(bmax.x, p[i].x), std::max(bmax.y, p[i].y), std::max(bmax.z, p[i].z)};
  }
  visible = count;
  return count;
}

// A quad a particle: four corners around its position, white, with their
// texture corners.
constexpr float kCorner[4][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
constexpr float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

long long gQuadsWritten = 0;

void SetupGeo(const u8* scratch, int count, World::ImmediateGeometryContext&, void*, const xParticleBatchView&,
              const xParticleBatchSort*) {
  gQuadsWritten += count;
  for (int i = 0; i < count; ++i) {
    float pos[3];
    std::memcpy(pos, scratch + 12 * i, 12);
    for (int k = 0; k < 4; ++k) {
      GXWGFifoF32(pos[0] + kCorner[k][0]), GXWGFifoF32(pos[1] + kCorner[k][1]), GXWGFifoF32(pos[2]);
      GXWGFifoU32(0xFFFFFFFF);
      GXWGFifoF32(kUV[k][0]), GXWGFifoF32(kUV[k][1]);
    }
  }
}

struct PlainVertex {
  float x, y, z;
  u32 colour;
  float u, v;
};

// The render set-up the particle tests use: a 3-D rig, the game's frame
// memory sizes, an immediate prototype the system draws through, and 4000
// particles of one system spread over a 20 x 20 m patch in front of the
// views.
class ParticleFrame {
 public:
  ParticleFrame() {
    TestSupport::StartDisplay();
    Graphics::RenderState::Startup();
    Graphics::MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>(Graphics::Viewport::VIEWPORT_3D);
    frame.Start(0x160000, 0x20000);
    assets.AddShading();
    handle = assets.AddImmediatePrototype(kGeometry, kPrototype);
    xMemInit();
    level = xMemPushBase();
    xParticleBatchSceneEnter();
    xParticleBatchSystem d;
    d.update = Update;
    d.setupgeo = SetupGeo;
    d.entity = static_cast<World::ImmediatePrototypeEntity*>(handle->GetEntity());
    d.tempstride = 12;
    d.stride = sizeof(Particle);
    system = xParticleBatchAddSystem(d);
    int made = 0;
    while (made < kQuads) {
      void* at = nullptr;
      const int got = xParticleBatchEmit(system, kQuads - made, &at);
      if (got == 0) break;
      auto* p = static_cast<Particle*>(at);
      for (int i = 0; i < got; ++i) {
        const int n = made + i;
        p[i] = {static_cast<float>(n % 64) * 0.3f - 10.0f, static_cast<float>(n / 64) * 0.3f - 10.0f, 5.0f};
      }
      made += got;
    }
    emitted = made;
  }
  ~ParticleFrame() {
    Graphics::SceneGraph::DetachFrameNodes();
    xMemPopBase(level);
    xMemExit();
    assets.Deactivate(handle);
    frame.Stop();
    rig.reset();
    Graphics::MaterialDepot::SetInstance(nullptr);
    TestSupport::StopDisplay();
  }
  // One frame: the batch's pass over both views, then the frame's geometry
  // let go, and the build buffer swapped, as the frame's end does.
  void Draw() {
    xParticleBatchPreRender(0.0f, views, 2, &rig->scene);
    Graphics::SceneGraph::DetachFrameNodes();
    Memory::updateFrameAllocator.Reset();
    Graphics::g_renderBuildBuffer.Swap();
  }

  Graphics::MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  World::EntityHandleBase* handle = nullptr;
  int level = 0;
  int system = -1;
  int emitted = 0;
  const xParticleBatchView views[2] = {{0x10000, {0, 0, -10}, {0, 0, 1}}, {0x20000, {0, 0, -10}, {0, 0, 1}}};
};

void BM_ParticleQuadsAgainstPlainVertices(benchmark::State& state) {
  if (!kSeveralThreads) {
    state.SkipWithError("the program did not become one of several threads");
    return;
  }
  ParticleFrame f;
  if (f.emitted != kQuads) {
    state.SkipWithError("the batch did not take 4000 particles");
    return;
  }
  f.Draw();
  if (xParticleBatchQuadsLastFrame() != 2 * kPerView) {
    state.SkipWithError("the frame did not draw 2000 quads in each view");
    return;
  }
  std::vector<PlainVertex> plain(4 * kQuads);
  std::vector<Particle> source(kQuads);
  for (int n = 0; n < kQuads; ++n)
    source[n] = {static_cast<float>(n % 64) * 0.3f - 10.0f, static_cast<float>(n / 64) * 0.3f - 10.0f, 5.0f};
  gQuadsWritten = 0;
  Bench::RunPaired(
      state, kQuads, [&] { f.Draw(); },
      [&] {
        PlainVertex* out = plain.data();
        for (const Particle& p : source)
          for (int k = 0; k < 4; ++k)
            *out++ = {p.x + kCorner[k][0], p.y + kCorner[k][1], p.z, 0xFFFFFFFFu, kUV[k][0], kUV[k][1]};
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      });
  // Every frame wrote all its quads.
  state.counters["quads"] = static_cast<double>(gQuadsWritten) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleQuadsAgainstPlainVertices)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
