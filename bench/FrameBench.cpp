// One frame of a scene of 500, 2,000 or 8,000 renderables: a tenth of them
// shapes, built every frame, every renderable's entries gathered with their
// sort keys and sorted, and the runs submitted through the generic shaders
// to the graphics stand-in (as a run without frame images has it: nothing
// logged, nothing drawn), timed in turn with a plain std::sort of the same
// 64-bit keys; and the gathering and sorting alone against that sort. The
// scenes live in the default arenas. The game has several threads, so the
// stand-in takes its lock the shared way: a thread started and ended before
// the benchmarks makes this program one too.
#include "bench/PairedTiming.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Builders/ShapeBuilder.h"
#include "Engine/Graphics/MaterialDepot.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Graphics/View.h"
#include "Platform/Host/SingleThread.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ShadingFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Graphics;

constexpr int kShaders = 4, kMaterials = 24, kMeshesPerMaterial = 4;

const bool kSeveralThreads = [] {
  std::thread([] {}).join();
  return !Platform::IsSingleThreaded();
}();

// Vertices and indices of a quad-ish shape.
void FillShape(void*, ShapeGeometry* g, u16* indices, void* vertices) {
  for (int i = 0; i < g->GetIndexCount(); ++i)
    Platform::StoreBE<u16>(reinterpret_cast<u8*>(&indices[i]), static_cast<u16>(i % g->vertexCount));
  auto* v = static_cast<u8*>(vertices);
  for (int i = 0; i < g->vertexCount; ++i)
    for (int c = 0; c < 3; ++c) Platform::StoreBE<f32>(v + 12 * i + 4 * c, static_cast<f32>((i >> c) & 1));
}

// The test rig's scene with a 3-D viewport over its material-depot space:
// four shaders, 24 materials (a quarter of them transparent), 96 meshes,
// and `count` renderables at random places, a tenth of them shapes.
class FrameScene {
 public:
  explicit FrameScene(int count) : renderables(count), shapes(count / 10) {
    TestSupport::StartDisplay();
    RenderState::Startup();
    g_renderBuildBuffer.Startup(0x160000, 0x20000, 1);
    MaterialDepot::SetInstance(&depot);
    rig = std::make_unique<TestSupport::RenderRig>(Viewport::VIEWPORT_3D, renderables + 16);
    rig->viewport.SetPerspProjectionZ(0.9f, 4.0f / 3.0f, 0.5f, 500.0f);
    transparent.Create(SPACE_LAYER_TRANSPARENT, 0, nullptr, 0);

    for (int s = 0; s < kShaders; ++s) {
      shaders.push_back(std::make_unique<TestSupport::ShaderKit>());
      shaders.back()->Create(static_cast<u64>(s + 1), 0);
      effects.push_back(std::make_unique<TestSupport::EffectKit>(std::vector<Shader*>{&shaders.back()->shader}));
      effects.back()->Create();
      effects.back()->effect.Attach();
    }
    for (int m = 0; m < kMaterials; ++m) {
      Effect& e = effects[static_cast<size_t>(m % kShaders)]->effect;
      materials.push_back(std::make_unique<TestSupport::MaterialKit>(e, m % 4 == 3 ? &transparent : nullptr,
                                                                     static_cast<u64>(m)));
      materials.back()->material.Attach();
      for (int k = 0; k < kMeshesPerMaterial; ++k)
        meshes.push_back(std::make_unique<TestSupport::MeshKit>(e, materials.back()->material, 1.0f));
    }
    shapeBuilder.Create(&effects[0]->effect, &materials[0]->material, nullptr, nullptr, Renderable::RenderAttrib{1},
                        nullptr);

    u32 seed = 2024;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<f32>(seed >> 8) / 16777216.0f;
    };
    transforms.resize(static_cast<size_t>(renderables));
    for (int i = 0; i < renderables; ++i) {
      RenderableTransform& xf = transforms[static_cast<size_t>(i)];
      xf.worldMat = Math::_matIdentity;
      xf.worldMat.SetPos(next() * 40.0f - 20.0f, next() * 20.0f - 10.0f, 5.0f + next() * 100.0f);
      Geometry* g;
      if (i < shapes) {
        shapeMemory.push_back(std::make_unique<TestSupport::Aligned32>(sizeof(ShapeGeometry)));
        auto* shape =
            static_cast<ShapeGeometry*>(shapeBuilder.CreateGeometry(shapeMemory.back()->data, sizeof(ShapeGeometry)));
        shape->buildCB = FillShape;
        shape->vertStride = 12;
        shape->vertexCount = 8;
        shape->SetIndexCount(8);
        shape->boundSphere = Math::Vector4(0, 0, 0, 1);
        shape->degenerateBound = true;
        g = shape;
      } else {
        g = &meshes[static_cast<size_t>(i) % meshes.size()]->geometry;
      }
      rends.push_back(std::make_unique<TestSupport::RenderableKit>(*g, *g->effect, 1));
      Renderable& r = rends.back()->rend;
      r.SetTransform(&xf, true);
      rig->scene.AddRenderable(&r);
    }
    // A few frames first, so the timed ones do not fault in fresh pages.
    for (int i = 0; i < 4; ++i) {
      SceneGraph::RenderFrame();
      g_renderBuildBuffer.Swap();
    }
  }
  ~FrameScene() {
    rig.reset();
    MaterialDepot::SetInstance(nullptr);
    g_renderBuildBuffer.Shutdown();
    TestSupport::StopDisplay();
  }
  FrameScene(const FrameScene&) = delete;
  FrameScene& operator=(const FrameScene&) = delete;

  const int renderables, shapes;
  MaterialDepot depot;
  std::unique_ptr<TestSupport::RenderRig> rig;
  RenderMode transparent;
  std::vector<std::unique_ptr<TestSupport::ShaderKit>> shaders;
  std::vector<std::unique_ptr<TestSupport::EffectKit>> effects;
  std::vector<std::unique_ptr<TestSupport::MaterialKit>> materials;
  std::vector<std::unique_ptr<TestSupport::MeshKit>> meshes;
  std::vector<std::unique_ptr<TestSupport::Aligned32>> shapeMemory;
  std::vector<RenderableTransform> transforms;
  std::vector<std::unique_ptr<TestSupport::RenderableKit>> rends;
  ShapeBuilder shapeBuilder;
};

// The scene of `count` renderables; one scene at a time.
FrameScene& Scene(int count) {
  static std::unique_ptr<FrameScene> scene;
  if (!scene || scene->renderables != count) {
    scene.reset();
    scene = std::make_unique<FrameScene>(count);
  }
  return *scene;
}

// A frame's entry and dynamic-renderable lists on the heap.
struct FrameLists {
  explicit FrameLists(const FrameScene& s)
      : slots(static_cast<size_t>(s.renderables) * 4), dynSlots(static_cast<size_t>(s.shapes) + 16) {
    entries.SetPool(slots.data(), static_cast<int>(slots.size()));
    dynamics.SetPool(dynSlots.data(), static_cast<int>(dynSlots.size()));
  }
  std::vector<RenderEntry> slots;
  std::vector<Renderable*> dynSlots;
  Util::PoolArray<RenderEntry> entries;
  Util::PoolArray<Renderable*> dynamics;
};

// The 64-bit keys one frame gathers, in gathering order.
std::vector<u64> GatheredKeys(FrameScene& s, int* entryCount) {
  TestSupport::RenderRig& rig = *s.rig;
  rig.scene.UpdateRendLists();
  s.depot.Refresh(SceneGraph::scenesRender);
  FrameLists lists(s);
  rig.viewport.Refresh(&rig.target);
  rig.space.GetBatches(rig.viewport, lists.entries, lists.dynamics, rig.scene, rig.viewport.visibleMask, 0xFFFFFD7Fu);
  std::vector<u64> keys;
  for (const RenderEntry& e : lists.entries) keys.push_back(e.bucketKey);
  *entryCount = lists.entries.Size();
  return keys;
}

// Each iteration draws one frame, then sorts a copy of that frame's keys
// with std::sort: "ratio" is the frame over the plain sort.
void BM_FrameAgainstPlainSort(benchmark::State& state) {
  if (!kSeveralThreads) state.SkipWithError("one thread: not the locked path the game takes");
  FrameScene& s = Scene(static_cast<int>(state.range(0)));
  int entries = 0;
  const std::vector<u64> keys = GatheredKeys(s, &entries);
  std::vector<u64> work;
  Bench::RunPaired(
      state, 1,
      [&] {
        SceneGraph::RenderFrame();
        g_renderBuildBuffer.Swap();
      },
      [&] {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
      });
  state.counters["renderables"] = static_cast<double>(s.rends.size());
  state.counters["entries"] = entries;
}
BENCHMARK(BM_FrameAgainstPlainSort)->Arg(500)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The gathering and sorting alone (no build, no drawing) against the same
// plain sort.
void BM_GatherAndSortAgainstPlainSort(benchmark::State& state) {
  if (!kSeveralThreads) state.SkipWithError("one thread: not the locked path the game takes");
  FrameScene& s = Scene(static_cast<int>(state.range(0)));
  int entries = 0;
  const std::vector<u64> keys = GatheredKeys(s, &entries);
  std::vector<u64> work;
  Bench::RunPaired(
      state, 1,
      [&] {
        Util::StackPoolArray<ViewBatch> batches(4, eMemMgrTag_Graphics);
        FrameLists lists(s);
        s.rig->scene.UpdateRendLists();
        s.rig->scene.GetBatches(batches, lists.entries, lists.dynamics);
        benchmark::DoNotOptimize(lists.entries.pool);
      },
      [&] {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
      });
  state.counters["entries"] = entries;
}
BENCHMARK(BM_GatherAndSortAgainstPlainSort)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The drawing alone: one frame's batches gathered, sorted and their shapes
// built once, then every iteration draws them (the three passes of each
// batch, its view and viewport started and finished as a frame has them)
// against the same plain sort.
void BM_DrawPassesAgainstPlainSort(benchmark::State& state) {
  if (!kSeveralThreads) state.SkipWithError("one thread: not the locked path the game takes");
  FrameScene& s = Scene(static_cast<int>(state.range(0)));
  int entries = 0;
  const std::vector<u64> keys = GatheredKeys(s, &entries);
  FrameLists lists(s);
  Util::StackPoolArray<ViewBatch> batches(4, eMemMgrTag_Graphics);
  s.rig->scene.UpdateRendLists();
  s.depot.Refresh(SceneGraph::scenesRender);
  s.rig->scene.GetBatches(batches, lists.entries, lists.dynamics);
  Builder::FlushBuild(lists.dynamics);
  g_renderBuildBuffer.Upload();
  std::vector<u64> work;
  Bench::RunPaired(
      state, 1,
      [&] {
        for (const ViewBatch& b : batches) {
          ViewBatch batch = b;  // a pass moves the batch's entry list on
          RenderTarget* target = batch.space->target;
          View* view = batch.viewport->parent;
          view->Start(batch.scene, target, batch.space);
          batch.viewport->Start(target);
          batch.viewport->Refresh(target);
          view->SetViewport(batch.viewport);
          for (int pass = 0; pass < 3; ++pass) SceneGraph::DrawPass(batch, target, pass);
          batch.viewport->Finish();
          view->Finish();
        }
      },
      [&] {
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
      });
  state.counters["entries"] = lists.entries.Size();
}
BENCHMARK(BM_DrawPassesAgainstPlainSort)->Arg(500)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
