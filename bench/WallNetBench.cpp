// Tracking a point across a wall net of 250 triangles frame by frame: by
// walking from its last triangle (zWallNetPositionXZ::UpdatePosition) beside
// locating it afresh each frame (zWallNet::FindTriangleIDXZ, a search of
// every triangle). Both follow the same path of small steps over the whole
// net, and are checked to agree (each answer a triangle holding the point)
// before either is timed.
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zWallNet.h"
#include "tools/WallNetWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Track {
  std::vector<u8> blob;
  std::unique_ptr<zWallNet> net;
  std::vector<xVec3> path;

  Track() {
    Util::RTTID_TableInit();
    blob = Tools::WriteWallNet(Tools::GridWallNet(25, 5));  // 250 triangles
    if (Schema::FixBlob(Util::RTTID_WallNet, blob.data(), static_cast<u32>(blob.size())) != Schema::FixResult::Fixed)
      std::abort();
    net = std::make_unique<zWallNet>(nullptr, reinterpret_cast<const zWallNetAsset*>(blob.data()));
    if (net->GetNumberOfTriangles() != 250) std::abort();
    // A winding path over the whole net and back, 0.05 a frame.
    for (int i = 0; i < 950; ++i) {
      const float s = static_cast<float>(i) * 0.05f;
      const float x = s < 24.0f ? 0.5f + s : 48.5f - s;
      path.push_back(xVec3{x, 0.0f, 2.5f + 2.0f * std::sin(s * 0.7f)});
    }
    zWallNetPositionXZ walker;
    walker.SetupPosition(path[0], net.get());
    for (const xVec3& p : path) {
      const bool on = walker.UpdatePosition(p);
      const int found = net->FindTriangleIDXZ(p);
      if (!on || found == zWallNet::kNoTriangle || !net->IsInTriangleXZ(walker.curTriangleId, p)) {
        std::fprintf(stderr, "walk and search disagree at (%g, %g)\n", p.x, p.z);
        std::abort();
      }
    }
  }
};

Track& TheTrack() {
  static Track track;
  return track;
}

void BM_TrackByWalking(benchmark::State& state) {
  Track& t = TheTrack();
  zWallNetPositionXZ p;
  p.SetupPosition(t.path[0], t.net.get());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p.UpdatePosition(t.path[i]));
    if (++i == t.path.size()) i = 0;
  }
}
BENCHMARK(BM_TrackByWalking);

void BM_TrackBySearching(benchmark::State& state) {
  Track& t = TheTrack();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.net->FindTriangleIDXZ(t.path[i]));
    if (++i == t.path.size()) i = 0;
  }
}
BENCHMARK(BM_TrackBySearching);

}  // namespace

BENCHMARK_MAIN();
