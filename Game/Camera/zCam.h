// A viewport's camera group: the camera matrix the viewport looks through,
// its field of view and the viewport it drives. What the camera does each
// frame (following players, transitions, shakes) belongs to the camera
// service, reached through the frame services (Game/App/zFrameHooks.h).
//
//   zCam& cam = *zViewportGetCamera(0);
//   xVec3 eye = cam.mat.pos;
#pragma once

#include "Core/x/xMath3.h"

namespace Graphics {
class Viewport;
}

// The engine camera of a group: the viewport it renders.
struct xCamEngine {
  Graphics::Viewport* viewport = nullptr;
};

struct xCamGroup {
  xMat4x3 mat{};                           // the camera matrix; pos is the camera position
  float fov = 0.785398163f;                // radians
  int viewportIndex = -1;
  Graphics::Viewport* viewport = nullptr;  // the 3-D viewport
  xCamEngine* iCam = nullptr;
  void* primary = nullptr;                 // the primary camera, owned by the camera service
};

struct zCam : xCamGroup {};
