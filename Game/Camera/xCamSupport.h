// The line-of-sight bar of the two-player camera: a rail kept at a height
// above the camera's pivot, so that the rail holds its world height while
// the pivot moves up or down within the configured limits.
//
//   xCamSupportLOSBar::cfg.rail_ymin = 1.0f;   // the camera, before each reset
//   bar.reset(pivot, stern);
//   bar.begin_update(newPivot);                // each frame
#pragma once

#include "Core/x/xVec3.h"

struct xCamSupportLOSBarConfig {
  float rail_ymin = 0.0f;
  float rail_ymax = 0.0f;
  float pivot_bar_radius = 0.0f;
  float compress_bar_radius = 0.0f;
  float compress_ball_radius = 0.0f;
  float compress_dist_min = 0.0f;
};

struct xCamSupportLOSBar {
  static xCamSupportLOSBarConfig cfg;

  void reset(const xVec3& origin, const xVec3& stern);
  void begin_update(const xVec3& origin);
  void precollide() {}
  // The bar keeps no collision of its own: false, nothing changed.
  bool collide_pivot() { return false; }

  xVec3 origin{0, 0, 0};
  xVec3 last_origin{0, 0, 0};
  xVec3 stern_loc{0, 0, 0};
  xVec3 last_stern_loc{0, 0, 0};
  float rail_yoffset = 0.0f;
  float last_rail_yoffset = 0.0f;
};
