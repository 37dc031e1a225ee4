// The particle update's cost per block: a full block of the particle batch
// (16 particles of 56 bytes) through the particle systems' update callback
// (life, wind, speed curve, spin, output records and bounds) against a plain
// loop that only ages the same particles. The ratio of the two is the figure.
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Game/Effects/zFXParticleSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using FX::Particles::zFXParticleSystem;
using FX::Particles::Local::particle_instance;

constexpr int kBlock = kParticleBlockBytes / static_cast<int>(sizeof(particle_instance));

// Sets up the memory and particle batch services before it builds the system on them, so the order
// in the constructor matters. A Rig must outlive each update call that is handed its system
// pointer.
struct Rig {
  Vuva::FXParticleSystem asset{};
  zFXParticleSystem* system = nullptr;
  // Holds the bytes the system is built in. Resizing it after construction would leave the system
  // pointer dangling.
  std::vector<u8> storage;
  int level = 0;

  Rig() {
    xMemInit();
    level = xMemPushBase();
    xParticleBatchSceneEnter();
    asset.EmitRate.Min = asset.EmitRate.Max = 10.0f;
    asset.EmissionLifetime = 1.0f;
    asset.LifetimeBase = 1000.0f;
    asset.ScaleMagnitude.Min = 0.5f;
    asset.ScaleMagnitude.Max = 2.0f;
    asset.RotationType_ = Vuva::FXParticleSystem::ByAcceleration;
    asset.RotationValue.Max = 360.0f;
    asset.Alpha.Min = asset.Alpha.Max = 1.0f;
    asset.SizeWidth.Min = asset.SizeWidth.Max = 1.0f;
    asset.SizeHeight.Min = asset.SizeHeight.Max = 1.0f;
    asset.TextureDataType = Vuva::FXParticleSystem::NoAnimation;
    storage.resize(sizeof(zFXParticleSystem));
    system = new (storage.data()) zFXParticleSystem(nullptr, &asset);
    FX::Particles::SceneEnter(1);
  }
  ~Rig() {
    FX::Particles::SceneExit();
    // Placement new gives no automatic destruction, so the destructor is called by hand while
    // storage still exists, and before the memory level is popped.
    system->~zFXParticleSystem();
    xMemPopBase(level);
  }
};

// Reseeds on each call, so both benchmarks start from identical particles.
std::vector<particle_instance> Block() {
  xrand_Seed(3);
  std::vector<particle_instance> b(kBlock);
  for (particle_instance& p : b) {
    p = {};
    p.loc = {xurand(), xurand(), xurand()};
    p.dir = {xurand(), 1, 0};
    p.ageRate = 0.001f;
  }
  return b;
}

void BM_ParticleUpdateBlock(benchmark::State& state) {
  Rig rig;
  std::vector<particle_instance> block = Block();
  std::vector<u8> out(kBlock * FX::Particles::kParticleOutStride);
  for (auto _ : state) {
    int visible = 0;
    // The bounds start inverted, low corner high and high corner low, so the first particle
    // compared replaces both.
    xVec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    const int left = zFXParticleSystem::UpdateParticles(visible, out.data(), kBlock, 0,
                                                        reinterpret_cast<u8*>(block.data()), rig.system, lo, hi,
                                                        1.0f / 60);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(out.data());
    // Only the age goes back to 0; other fields the update changes carry into the next iteration.
    // The plain loop has the same reset, so its cost falls on both sides.
    for (particle_instance& p : block) p.age = 0;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ParticleUpdateBlock);

void BM_PlainAgingBlock(benchmark::State& state) {
  std::vector<particle_instance> block = Block();
  for (auto _ : state) {
    // One step adds 0.001 / 60, about 0.0000167, to an age of 0, so the clamp at 1 is computed but
    // not reached.
    for (particle_instance& p : block) p.age = std::min(1.0f, p.age + p.ageRate * (1.0f / 60));
    benchmark::DoNotOptimize(block.data());
    for (particle_instance& p : block) p.age = 0;
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_PlainAgingBlock);

}  // namespace

BENCHMARK_MAIN();
