// The frame's and the viewports' calls to the game cameras (zCam). Until the
// camera layer registers, a viewport's camera stays where it is put.
//
//   zServices::Register(&myCameras);
//   zServices::Cameras().CamUpdate(cam, dt);
#pragma once

#include "Platform/Types.h"

struct zCam;
class zNetPlayer;

class zCameraServices {
 public:
  virtual ~zCameraServices() = default;

  // Cameras (zCam) of the viewports.
  virtual void CamUpdate(zCam& /*cam*/, float /*dt*/) {}
  virtual void CamSceneEnter(zCam& /*cam*/) {}
  virtual void CamSceneSetup(zCam& /*cam*/) {}
  virtual void CamSceneExit(zCam& /*cam*/) {}
  virtual void CamReset(zCam& /*cam*/, bool /*restartDefault*/) {}
  // While paused: the field of view and current matrix to the render camera.
  virtual void CamPushToRender(zCam& /*cam*/) {}
  virtual void CamStopAllPools() {}

  // Players among a camera's targets.
  virtual void AddPlayerTarget(zCam& /*cam*/, zNetPlayer* /*player*/) {}
  virtual void RemovePlayerTarget(zCam& /*cam*/, zNetPlayer* /*player*/) {}

  // A fly-through camera plays music of its own (the sound module pauses the
  // game's music events it starts meanwhile).
  virtual bool CameraFlyHasMusic() { return false; }
};

namespace zServices {
zCameraServices& Cameras();
void Register(zCameraServices* services);
}  // namespace zServices
