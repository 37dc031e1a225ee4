/*
 * Carries the rail's height offset from frame to frame as the pivot moves.
 */
#include "Game/Camera/xCamSupport.h"

#include <algorithm>

xCamSupportLOSBarConfig xCamSupportLOSBar::cfg;

void xCamSupportLOSBar::reset(const xVec3& o, const xVec3& stern) {
  rail_yoffset = cfg.rail_ymin;
  origin = o;
  stern_loc = stern;
}

// With limits 1 and 3 and an offset of 2, a pivot rising 0.5 leaves 1.5; one rising 4 leaves 1.
void xCamSupportLOSBar::begin_update(const xVec3& o) {
  last_origin = origin;
  last_rail_yoffset = rail_yoffset;
  last_stern_loc = stern_loc;
  origin = o;
  // std::clamp would assert on limits given the wrong way round.
  rail_yoffset = std::min(std::max(rail_yoffset - (origin.y - last_origin.y), cfg.rail_ymin), cfg.rail_ymax);
}
