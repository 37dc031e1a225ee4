// What camera transitions (Game/Camera/xCamTransition.h) ask of the game's
// cameras. Declared and registered by the camera area alone (zCameraLayer);
// the transitions' tests put their own scene cameras in its place. The
// viewports, the dispatcher, the frame and the sound module call the camera
// code directly.
//
//   zServices::Register(&myCameras);
//   zServices::Cameras().DefaultCamera(cam);
#pragma once

#include "Platform/Types.h"

struct zCam;
struct xBase;
class xCam;
struct xCamTransitionParams;

class zCameraServices {
 public:
  virtual ~zCameraServices() = default;

  // What camera transitions ask of the game's cameras: the group's default
  // camera (zCam::zCamGetDefault); a scene camera object of the kinds that
  // take a viewport (fixed 95, drivable 96, two-player widget 97, curve 98,
  // fly-through 244, point of interest 290) told to activate on it, true
  // when it took the viewport; a player-following camera's start heading
  // (radians, in [0, 2 pi)), used when it starts.
  virtual xCam* DefaultCamera(zCam& /*cam*/) { return nullptr; }
  virtual bool ActivateCamera(xBase& /*camera*/, int /*viewportIndex*/, const xCamTransitionParams* /*params*/,
                              bool /*force*/) {
    return false;
  }
  virtual void SetStartHeading(xCam& /*camera*/, float /*heading*/) {}
};

namespace zServices {
zCameraServices& Cameras();
void Register(zCameraServices* services);
void Unregister(zCameraServices* holder);
}  // namespace zServices
