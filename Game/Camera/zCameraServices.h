// The frame's and the viewports' calls to the game cameras (zCam). Until the
// camera layer registers, a viewport's camera stays where it is put.
//
//   zServices::Register(&myCameras);
//   zServices::Cameras().CamUpdate(cam, dt);
#pragma once

#include "Platform/Types.h"

struct zCam;
struct xBase;
class xCam;
struct xCamTransitionParams;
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

  // What the dispatcher's camera commands change: a flag of the group's
  // primary camera (0x40: no collision), the group's tracking below the
  // floor (sYTrackingBelowFloorEnabled), its start orientation from an
  // object (zCamSetStartOrientation), and the depth of field of the
  // viewport's default and active cameras (xCam::SetDOFParams).
  virtual void SetPrimaryCameraFlags(zCam& /*cam*/, u32 /*bits*/, bool /*set*/) {}
  virtual void SetYTrackingBelowFloor(zCam& /*cam*/, bool /*enabled*/) {}
  virtual void SetStartOrientation(zCam& /*cam*/, xBase* /*object*/) {}
  virtual void SetDOFParams(int /*viewport*/, bool /*enabled*/, float /*blur*/, float /*nearPoint*/,
                            float /*nearFalloff*/, float /*farPoint*/, float /*farFalloff*/) {}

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
