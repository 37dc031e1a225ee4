// A game host for tests of the core's distance checks: the active cameras'
// positions and the first player's, as the test sets them.
//
//   TestSupport::ViewerHost viewers;
//   xGameSetHost(&viewers);
//   viewers.cameras = {{0, 0, 10}};
//   ...
//   xGameSetHost(nullptr);
#pragma once

#include "Core/x/xGameHost.h"
#include "Core/x/xVec3.h"

#include <vector>

namespace TestSupport {

class ViewerHost : public xGameHost {
 public:
  std::vector<xVec3> cameras;
  bool hasPlayer = false;
  xVec3 player{};

  int ActiveCameraPositions(xVec3* positions, int max) override {
    int n = 0;
    for (const xVec3& p : cameras)
      if (n < max) positions[n++] = p;
    return n;
  }
  bool FirstPlayerPosition(xVec3& pos) override {
    pos = player;
    return hasPlayer;
  }
};

}  // namespace TestSupport
