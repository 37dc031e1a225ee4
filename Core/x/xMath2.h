// The game core's 2-D vector.
#pragma once

struct xVec2 {
  float x, y;
};
