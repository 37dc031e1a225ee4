// A player's pointer-aiming state: where its aiming marker is on the screen.
// The reticle code reads the marker through GetMarkerPos. Main thread.
//
//   auto [x, y] = target.GetMarkerPos();
#pragma once

#include <utility>

class zTarget {
 public:
  // The marker's screen position (x, y).
  std::pair<float, float> GetMarkerPos() const { return {cMarkerX, cMarkerY}; }

  float cMarkerX = 0.0f;
  float cMarkerY = 0.0f;
};
