// A viewport's camera: the viewport's camera group (Game/Camera/xCam.h) with
// the camera matrix the viewport looks through (mat), its field of view
// (fov), the viewport it drives (viewportIndex, viewport), its engine camera
// (iCam) and the active camera (primary). The game's camera layer drives it
// through the frame services' camera calls (Game/Camera/zCameraServices.h).
//
//   zCam& cam = *zViewportGetCamera(0);
//   xVec3 eye = cam.mat.pos;
//   xCam* fallback = cam.zCamGetDefault();
#pragma once

#include "Game/Camera/xCam.h"

struct zCam : xCamGroup {
  // The group's default camera, which the game's camera layer keeps; null
  // until that layer answers for it.
  xCam* zCamGetDefault();
};
