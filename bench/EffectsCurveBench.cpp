// The effects' per-particle and per-lookup costs: a curve's value by its
// 512-entry table against exact interpolation of its points, and particle
// locations from the locators' generators (raw 32-bit draws) for a few
// volumes, per particle.
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Game/Effects/zFXLocator.h"
#include "Game/Effects/zGradientCurve.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A gradient curve of eight smooth points, built in a block of its own.
struct Curve {
  std::vector<u8> record;
  std::unique_ptr<unsigned char[]> block;
  GradientCurve::zGradientCurve* curve = nullptr;

  Curve() {
    constexpr int n = 8;
    // One allocation holds the header and, directly after it, the eight points.
    record.resize(sizeof(Vuva::GradientCurve) + n * sizeof(Vuva::GradientCurve::GradientCurvePoint));
    auto* a = reinterpret_cast<Vuva::GradientCurve*>(record.data());
    a->startVal = 0.0f;
    a->endVal = 1.0f;
    a->endInterpType = GradientCurve::SMOOTH;
    a->points.count = n;
    auto* p = reinterpret_cast<Vuva::GradientCurve::GradientCurvePoint*>(a + 1);
    for (int i = 0; i < n; ++i) {
      // The times are 1/9 to 8/9, rising and strictly between 0 and 1, and the values alternate
      // between 0.2 and 0.8.
      p[i].time = (i + 1) / float(n + 1);
      p[i].value = (i & 1) ? 0.8f : 0.2f;
      p[i].type = GradientCurve::SMOOTH;
    }
    a->points.data.Set(p);
    // The size is worked out from the record, so the count and the points must be set before this.
    block.reset(new unsigned char[GradientCurve::zGradientCurve::CreateSize(a) + 16]);
    curve = new (block.get()) GradientCurve::zGradientCurve(nullptr, a);
  }
  // The curve was made by placement new in block, so its destructor is called by hand; block
  // itself is freed afterwards, with the members.
  ~Curve() { curve->~zGradientCurve(); }
};

// x walks from 0 in steps of 0.001 and returns to 0 once it has reached 1, so the lookups spread
// over the whole curve. It can pass 1 by less than one step.
void BM_CurveTableLookup(benchmark::State& state) {
  Curve c;
  float x = 0.0f, sum = 0.0f;
  for (auto _ : state) {
    sum += c.curve->Evaluate(x);
    x = x >= 1.0f ? 0.0f : x + 0.001f;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CurveTableLookup);

// Walks x exactly as BM_CurveTableLookup does, so the two times differ only by the evaluation.
void BM_CurveExactEvaluation(benchmark::State& state) {
  Curve c;
  float x = 0.0f, sum = 0.0f;
  for (auto _ : state) {
    sum += c.curve->EvaluateFull(x);
    x = x >= 1.0f ? 0.0f : x + 0.001f;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CurveExactEvaluation);

// 256 particle locations a run from an active locator of the volume.
void Locations(benchmark::State& state, const Vuva::FXParticleVolume& volume) {
  xMemInit();
  const int level = xMemPushBase();
  FX::Particles::Locator::zFXParticleLocator::scene_enter();
  // A fixed seed gives the same draws in every run of the program.
  xrand_Seed(5);
  FX::Particles::Locator::zFXParticleLocator l;
  // Without an active locator there is nothing to time, so the program stops.
  if (!l.activate(volume, 1)) std::abort();
  std::vector<xVec3> out(256);
  xMat4x3 m;
  xMat4x3Identity(&m);
  // An offset and an uneven scale, so the locations are not made with an identity placement.
  m.pos = {1, 2, 3};
  const xVec3 scale = {1, 2, 1};
  World::xJQModelRefPtr none;
  for (auto _ : state) {
    l.make_locations(out.data(), sizeof(xVec3), static_cast<int>(out.size()), none, 0, &m, &scale);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts particles, 256 for each iteration, so the rate reported is per particle.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  l.deactivate(volume);
  FX::Particles::Locator::zFXParticleLocator::scene_exit();
  xMemPopBase(level);
}

// EdgeVolume stays zero here, unlike in the two surface benchmarks below.
void BM_LocationsSphereVolume(benchmark::State& state) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Sphere;
  v.sphere.radius = 2.0f;
  Locations(state, v);
}
BENCHMARK(BM_LocationsSphereVolume);

// The capsule is a Line volume with equal radii of 0.5 about a length of 3.
void BM_LocationsCapsuleSurface(benchmark::State& state) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Line;
  v.line.xRadius = v.line.yRadius = 0.5f;
  v.line.length = 3.0f;
  v.EdgeVolume = 1;
  Locations(state, v);
}
BENCHMARK(BM_LocationsCapsuleSurface);

// A cube with all three dimensions 2, with EdgeVolume set as for the capsule.
void BM_LocationsBoxSurface(benchmark::State& state) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Box;
  v.box.dimensions[0] = v.box.dimensions[1] = v.box.dimensions[2] = 2.0f;
  v.EdgeVolume = 1;
  Locations(state, v);
}
BENCHMARK(BM_LocationsBoxSurface);

}  // namespace

BENCHMARK_MAIN();
