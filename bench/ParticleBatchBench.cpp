// A frame of the game's particles at the pool's limit: one particle system
// of the game (zFXParticleSystem, its own update and geometry callbacks)
// holding every particle the shared pool takes (64 blocks of 16), drawn in
// two 3-D views, so 2,048 camera-facing quads a frame, updated, gathered
// and written as immediate geometry through the write-gather pipe by the
// batch's own pre-render pass (the path the effects step takes every
// frame), timed in turn with a plain loop writing the same number of
// vertices (position, colour, texture coordinates; four a quad) into an
// array. The game has several threads, so the graphics stand-in takes its
// lock the shared way: a thread started and ended before the benchmark
// makes this program one too.
#include "bench/PairedTiming.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xParticleBatch.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/World/Assets/ImmediateAsset.h"
#include "Game/Effects/zFXParticleSystem.h"
#include "Platform/GX/GX.h"
#include "Platform/Host/SingleThread.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using FX::Particles::zFXParticleSystem;
using FX::Particles::Local::particle_instance;

constexpr u64 kGeometry = 0xA00, kPrototype = 0xB00;
// The pool's limit: every block full.
constexpr int kParticles = kParticleBlockCount * (kParticleBlockBytes / static_cast<int>(sizeof(particle_instance)));
constexpr int kViews = 2, kQuads = kViews * kParticles;

const bool kSeveralThreads = [] {
  std::thread([] {}).join();
  return !Platform::IsSingleThreaded();
}();

struct PlainVertex {
  float x, y, z;
  u32 colour;
  float u, v;
};

// The render set-up the particle tests use: a 3-D rig, the game's frame
// memory sizes, an immediate prototype the system draws through, and one
// game particle system whose particles never age (a lifetime of 1000 s),
// spread over a 2 m sphere 10 m in front of the views, tinted, at sizes
// from 0.2 to 0.4 m, turned as they go.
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
    xrand_Seed(7);
    xParticleBatchSceneEnter();
    asset.EmitRate.Min = asset.EmitRate.Max = static_cast<float>(kParticles);
    asset.EmissionLifetime = 1.0f;
    asset.LifetimeBase = 1000.0f;
    asset.volume.type = static_cast<u32>(Vuva::FXParticleVolume::Sphere);
    asset.volume.sphere.radius = 2.0f;
    asset.AxisDirection[1] = 1.0f;
    asset.VelocityMagnitude = 0.5f;
    asset.ScaleMagnitude.Min = 1.0f;
    asset.ScaleMagnitude.Max = 2.0f;
    asset.RotationType_ = Vuva::FXParticleSystem::ByAcceleration;
    asset.RotationValue.Max = 90.0f;
    asset.Alpha.Min = asset.Alpha.Max = 1.0f;
    asset.SizeWidth.Min = asset.SizeWidth.Max = 0.2f;
    asset.SizeHeight.Min = asset.SizeHeight.Max = 0.2f;
    for (int c = 0; c < 3; ++c) asset.Colors.Min[c] = 0.5f, asset.Colors.Max[c] = 1.0f;
    asset.TextureDataType = Vuva::FXParticleSystem::NoAnimation;
    asset.Culling.cullDistance = asset.Culling.cullDistanceTopDown = -1.0f;
    asset.VisualEffect = kPrototype;
    system = new (storage) zFXParticleSystem(nullptr, &asset);
    FX::Particles::SceneEnter(1);
    system->BatchSetup(false);
    xMat4x3 at;
    xMat4x3Identity(&at);
    at.pos = {0, 0, 0};
    system->Emit(static_cast<float>(kParticles), at, 0);
    emitted = xParticleBatchUnitsUsed(system->mBatchSysID);
  }
  ~ParticleFrame() {
    Graphics::SceneGraph::DetachFrameNodes();
    FX::Particles::SceneExit();
    system->~zFXParticleSystem();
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
    xParticleBatchPreRender(0.0f, views, kViews, &rig->scene);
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
  Vuva::FXParticleSystem asset{};
  alignas(zFXParticleSystem) unsigned char storage[sizeof(zFXParticleSystem)];
  zFXParticleSystem* system = nullptr;
  int emitted = 0;
  const xParticleBatchView views[kViews] = {{0x10000, {0, 0, -10}, {0, 0, 1}}, {0x20000, {0, 0, -10}, {0, 0, 1}}};
};

void BM_ParticleQuadsAgainstPlainVertices(benchmark::State& state) {
  if (!kSeveralThreads) {
    state.SkipWithError("the program did not become one of several threads");
    return;
  }
  ParticleFrame f;
  if (f.emitted != kParticles) {
    state.SkipWithError("the game's system did not fill the pool");
    return;
  }
  f.Draw();
  if (xParticleBatchQuadsLastFrame() != kQuads) {
    state.SkipWithError("the frame did not draw every particle in each view");
    return;
  }
  // The plain loop's particles: the same count, a corner offset each.
  constexpr float kCorner[4][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
  constexpr float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<PlainVertex> plain(4 * kQuads);
  std::vector<xVec3> source(kQuads);
  for (int n = 0; n < kQuads; ++n)
    source[n] = {static_cast<float>(n % 64) * 0.3f - 10.0f, static_cast<float>(n / 64) * 0.3f - 10.0f, 5.0f};
  long long quads = 0;
  Bench::RunPaired(
      state, kQuads,
      [&] {
        f.Draw();
        quads += xParticleBatchQuadsLastFrame();
      },
      [&] {
        PlainVertex* out = plain.data();
        for (const xVec3& p : source)
          for (int k = 0; k < 4; ++k)
            *out++ = {p.x + kCorner[k][0], p.y + kCorner[k][1], p.z, 0xFFFFFFFFu, kUV[k][0], kUV[k][1]};
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
      });
  // Every frame wrote all its quads.
  state.counters["quads"] = static_cast<double>(quads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParticleQuadsAgainstPlainVertices)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
