// Wall nets: a blob is fixed up by the wall-net row's routine, as a scene's
// net is when it enters the entity world; a net it accepts then answers
// every kind of query over its box (triangles, heights, bounds, walls,
// walks, moves inside) without reading outside the blob, which ends against
// a page that may not be touched.
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zWallNet.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/GuardedBlock.h"
#include "tools/WallNetWriter.h"

#include <memory>

namespace Fuzz {

namespace {
TestSupport::GuardedBlock* gBlock = nullptr;
constexpr u32 kMaxBlob = 0x10000;

void Ask(const zWallNet& net) {
  const xVec3 lo = net.boundBoxMin, hi = net.boundBoxMax;
  zWallNetPositionXZ walker;
  walker.SetupPosition(lo, &net);
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j) {
      const xVec3 p{lo.x + (hi.x - lo.x) * 0.25f * static_cast<float>(i), lo.y,
                    lo.z + (hi.z - lo.z) * 0.25f * static_cast<float>(j)};
      const int tri = net.FindTriangleID(p);
      float y = 0.0f;
      if (tri != zWallNet::kNoTriangle) {
        net.FindYOnTriangleFromXZ(tri, p.x, p.z, y);
        xVec3 centre;
        net.FindTriangleCenter(tri, centre);
        xVec3 closest;
        net.TriIntersectsCircle(tri, p, 0.5f, closest);
      }
      net.IsInsideWallNet(p);
      net.FindClosestBoundEdgeIDXZ(p, nullptr, nullptr, nullptr, nullptr, nullptr);
      walker.IsInLineOfSight(p);
      walker.UpdatePosition(p);
      zWallNetPositionXZ inside = walker;
      inside.MakeValidByMovingInside(0.3f);
    }
  net.CalcHausdorffDistance(&net);
}
}  // namespace

void Setup() {
  Util::RTTID_TableInit();
  gBlock = new TestSupport::GuardedBlock(kMaxBlob);
}

void Run(const u8* data, std::size_t size) {
  if (size > kMaxBlob) return;
  std::vector<u8> blob(data, data + size);
  blob.resize(blob.size() & ~std::size_t{3});  // loaded blobs start and end on a word boundary
  u8* at = gBlock->AgainstEnd(blob);
  if (Schema::FixBlob(Util::RTTID_WallNet, at, static_cast<u32>(blob.size())) != Schema::FixResult::Fixed) return;
  const auto net = std::make_unique<zWallNet>(nullptr, reinterpret_cast<const zWallNetAsset*>(at));
  Ask(*net);
}

std::vector<std::vector<u8>> Seeds() {
  Tools::WallNetDescription ell;
  ell.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}, {1, 0, 2}, {0, 0, 2}, {0, 0, 1}};
  ell.triangles = {{0, 1, 4}, {0, 4, 7}, {1, 2, 3}, {1, 3, 4}, {7, 4, 5}, {7, 5, 6}};
  ell.bounds = {{0, 8}};
  return {Tools::WriteWallNet(Tools::GridWallNet(3, 2, 1, 0.25f)), Tools::WriteWallNet(ell)};
}

}  // namespace Fuzz
