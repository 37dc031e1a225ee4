// Wall nets for tests: written with the tools' writer and loaded through the
// type row's fix routine, as a scene loads them.
//
//   TestSupport::LoadedWallNet net(Tools::GridWallNet(3, 1));
//   EXPECT_EQ(net->FindTriangleIDXZ(xVec3{0.25f, 0, 0.75f}), 1);
#pragma once

#include "Game/AI/zWallNet.h"
#include "tools/WallNetWriter.h"

#include <memory>
#include <vector>

namespace TestSupport {

// A net object (without a handle) on a loaded copy of the written record.
struct LoadedWallNet {
  explicit LoadedWallNet(const Tools::WallNetDescription& d);
  zWallNet* operator->() const { return net.get(); }
  zWallNetAsset* Asset() { return reinterpret_cast<zWallNetAsset*>(blob.data()); }

  std::vector<u8> blob;
  std::unique_ptr<zWallNet> net;
};

}  // namespace TestSupport
