// An A* search across a wall net of 250 triangles (from one corner to the
// opposite one), with the cost of a link the distance between the two
// triangles' centres and the straight-line distance to the goal as the
// heuristic, beside a plain Dijkstra search over the same map. The two are
// checked to agree on the cost of the path found before either is timed.
#include "Core/x/xMemMgr.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zSearchMap.h"
#include "Game/AI/zWallNet.h"
#include "tools/WallNetWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

namespace {

float Distance(const xVec3& a, const xVec3& b) {
  const xVec3 d = a - b;
  return std::sqrt(d.dot(d));
}

struct Net {
  std::vector<u8> blob;
  std::unique_ptr<zWallNet> net;
  std::vector<xVec3> centres;
  std::vector<zSearchMapNode> nodes;
  std::vector<std::vector<zSearchMapLink>> links;
  zSearchMap map{};

  Net() {
    Util::RTTID_TableInit();
    blob = Tools::WriteWallNet(Tools::GridWallNet(25, 5));  // 250 triangles
    if (Schema::FixBlob(Util::RTTID_WallNet, blob.data(), static_cast<u32>(blob.size())) != Schema::FixResult::Fixed)
      std::abort();
    net = std::make_unique<zWallNet>(nullptr, reinterpret_cast<const zWallNetAsset*>(blob.data()));
    const int n = net->GetNumberOfTriangles();
    if (n != 250) std::abort();
    nodes.resize(n);
    links.resize(n);
    centres.resize(n);
    for (int i = 0; i < n; ++i) {
      net->FindTriangleCenter(i, centres[i]);
      for (int k = 0; k < 3; ++k) {
        const int t = net->GetTriConx(i, k);
        if (t != zWallNet::kNoTriangle) links[i].push_back(zSearchMapLink{&nodes[t], nullptr});
      }
      nodes[i] = zSearchMapNode{i, static_cast<int>(links[i].size()), links[i].data()};
    }
    map = zSearchMap{1, n, nodes.data(), net.get()};
  }
};

Net& TheNet() {
  static Net n;
  return n;
}

class CentreCost : public zSearchMapLinkCostCalculator {
 public:
  float CalculateCost(const zSearchMap*, const zSearchMapNode*, const zSearchMapNode* curr,
                      const zSearchMapLink* link, void*, void*) const override {
    return Distance(TheNet().centres[curr->id], TheNet().centres[link->target->id]);
  }
};

class StraightLine : public zSearchStrategyAStar::HeuristicCalculator {
 public:
  float CalculateHeuristic(const zSearchMap*, const zSearchMapNode* from, const zSearchMapNode* to) const override {
    return Distance(TheNet().centres[from->id], TheNet().centres[to->id]);
  }
};

// The pool the strategy's records come from.
struct Pool {
  Pool() {
    Memory::CreateThreadStack(256 * 1024);
    xMemInit();
    level = xMemPushBase();
    zBTFactory::SceneInit();
  }
  ~Pool() {
    zBTFactory::SceneExit();
    xMemPopBase(level);
    xMemExit();
    Memory::DestroyThreadStack();
  }
  int level = 0;
};

constexpr int kStart = 0, kGoal = 249;

// The cost of the path found: the goal's cost from the start (the path is
// longer than the 32 steps a search path holds).
float AStarCost(zSearchStrategyAStar& astar) {
  Net& n = TheNet();
  astar.Prepare(&n.map, &n.nodes[kStart], &n.nodes[kGoal]);
  while (!astar.IsDone()) astar.Step();
  if (!astar.IsPathFound()) return -1.0f;
  return astar.RecordOf(&n.nodes[kGoal])->g;
}

float DijkstraCost() {
  Net& n = TheNet();
  std::vector<float> best(n.nodes.size(), 1e30f);
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  best[kStart] = 0.0f;
  open.push({0.0f, kStart});
  while (!open.empty()) {
    const auto [g, at] = open.top();
    open.pop();
    if (at == kGoal) return g;
    if (g > best[at]) continue;
    for (const zSearchMapLink& l : n.links[at]) {
      const int t = l.target->id;
      const float ng = g + Distance(n.centres[at], n.centres[t]);
      if (ng < best[t]) {
        best[t] = ng;
        open.push({ng, t});
      }
    }
  }
  return -1.0f;
}

void BM_AStarAcrossTheNet(benchmark::State& state) {
  Pool pool;
  CentreCost cost;
  StraightLine heuristic;
  zSearchStrategyAStar astar;
  if (!astar.Init(256)) {
    state.SkipWithError("no search records");
    return;
  }
  astar.SetCostCalculator(&cost);
  astar.SetHeuristicCalculator(&heuristic);
  const float a = AStarCost(astar), d = DijkstraCost();
  if (a < 0.0f || std::fabs(a - d) > 1e-3f * d) {
    std::fprintf(stderr, "A* (%g) and Dijkstra (%g) disagree on the path's cost\n", a, d);
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(AStarCost(astar));
  astar.Cleanup();
}
BENCHMARK(BM_AStarAcrossTheNet);

void BM_DijkstraAcrossTheNet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DijkstraCost());
}
BENCHMARK(BM_DijkstraAcrossTheNet);

}  // namespace

BENCHMARK_MAIN();
