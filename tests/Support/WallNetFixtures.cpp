#include "tests/Support/WallNetFixtures.h"

#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"

#include <gtest/gtest.h>

namespace TestSupport {

LoadedWallNet::LoadedWallNet(const Tools::WallNetDescription& d) : blob(Tools::WriteWallNet(d)) {
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_WallNet, blob.data(), static_cast<u32>(blob.size())), Schema::FixResult::Fixed);
  net = std::make_unique<zWallNet>(nullptr, Asset());
}

Tools::WallNetDescription GridNet(int w, int h, u32 flags, float tilt) {
  Tools::WallNetDescription d;
  d.flags = flags;
  // The outline first, counter-clockwise, so that it is bound 0; then the
  // inner vertices.
  std::vector<int> id((w + 1) * (h + 1), -1);
  const auto add = [&](int x, int z) {
    int& slot = id[z * (w + 1) + x];
    if (slot >= 0) return;
    slot = static_cast<int>(d.vertices.size());
    d.vertices.push_back(xVec3{static_cast<float>(x), tilt * static_cast<float>(x + z), static_cast<float>(z)});
  };
  for (int x = 0; x < w; ++x) add(x, 0);
  for (int z = 0; z < h; ++z) add(w, z);
  for (int x = w; x > 0; --x) add(x, h);
  for (int z = h; z > 0; --z) add(0, z);
  d.bounds = {{0, static_cast<int>(d.vertices.size())}};
  for (int z = 0; z <= h; ++z)
    for (int x = 0; x <= w; ++x) add(x, z);
  for (int z = 0; z < h; ++z)
    for (int x = 0; x < w; ++x) {
      const int a = id[z * (w + 1) + x], b = id[z * (w + 1) + x + 1];
      const int c = id[(z + 1) * (w + 1) + x], e = id[(z + 1) * (w + 1) + x + 1];
      d.triangles.push_back({a, b, e});
      d.triangles.push_back({a, e, c});
    }
  return d;
}

}  // namespace TestSupport
