// Nearest-hit line queries through the collision KD tree against the plain
// test of every triangle, over the same few thousand triangles and the same
// segments in one run. The two are checked to agree before either is timed.
#include "Engine/Math/Collide.h"
#include "Platform/OS/OS.h"
#include "tools/CollisionScene.h"
#include "tools/KDTreeWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Math::CollKDTree;
using Math::Vector3;

struct Segment {
  Vector3 p0, p1;
  CollKDTree::LineGradient gradient;
};

// The nearest hit along a segment, as a drop-shadow ray looks for it.
struct NearestHit {
  const Segment* seg;
  float best = 1.0f;
  bool Triangle(const CollKDTree::Triangle& t) {
    Vector3 a, b, c;
    t.GetVerts(a, b, c);
    float u;
    if (Math::TriLineOverlap(u, seg->p0, seg->p1, a, b, c, best)) best = u;
    return true;
  }
  bool CollideLeaf(const CollKDTree&, const CollKDTree::Triangle* first, void*) {
    return CollKDTree::ForEachInRun(first, [this](const CollKDTree::Triangle& t) { return Triangle(t); });
  }
};

struct Scene {
  Tools::KDTreeBlob blob;
  CollKDTree* tree = nullptr;
  std::vector<Segment> segments;

  Scene() {
    std::vector<Vector3> pos;
    std::vector<std::array<u32, 3>> tris;
    Tools::MakeCollisionScene(50, 500, 1, pos, tris);  // 5000 terrain triangles and 500 more
    if (!Tools::BuildKDTree(pos, tris, blob)) std::abort();
    tree = reinterpret_cast<CollKDTree*>(blob.tree.data());
    if (!tree->Validate(static_cast<u32>(blob.tree.size())) ||
        !tree->ValidateVerts(static_cast<u32>(blob.vertices.size())))
      std::abort();
    tree->FixHeader();
    tree->FixVerts(blob.vertices.data());

    std::mt19937 gen(2);
    std::uniform_real_distribution<float> u(0.0f, 50.0f), h(-1.0f, 6.0f);
    for (int i = 0; i < 1000; ++i) {
      Segment s;
      s.p0 = Vector3(u(gen), h(gen), u(gen));
      // Half drop straight down, half run anywhere across the scene.
      s.p1 = (i % 2) ? Vector3(s.p0.x, -2.0f, s.p0.z) : Vector3(u(gen), h(gen), u(gen));
      s.gradient.Set(s.p0, s.p1);
      segments.push_back(s);
    }
    for (const Segment& s : segments)
      if (Tree(s) != BruteForce(s)) {
        OSReport("KD tree and brute force disagree\n");
        std::abort();
      }
  }

  float Tree(const Segment& s) const {
    NearestHit hit{&s};
    Math::CollKDTree_CollideLine(tree, s.p0, s.p1, s.gradient, &hit, static_cast<void*>(nullptr));
    return hit.best;
  }

  float BruteForce(const Segment& s) const {
    NearestHit hit{&s};
    const CollKDTree::Triangle* t = tree->triangleList;
    for (u32 i = 0, n = tree->triangleCount; i < n; ++i) hit.Triangle(t[i]);
    return hit.best;
  }
};

const Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_LineKDTree(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state)
    for (const Segment& s : scene.segments) benchmark::DoNotOptimize(scene.Tree(s));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.segments.size()));
}

void BM_LineBruteForce(benchmark::State& state) {
  const Scene& scene = TheScene();
  for (auto _ : state)
    for (const Segment& s : scene.segments) benchmark::DoNotOptimize(scene.BruteForce(s));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.segments.size()));
}

BENCHMARK(BM_LineKDTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
