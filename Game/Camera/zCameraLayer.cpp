// The game cameras as the frame services' camera calls: the viewports'
// camera groups, the pools, the default camera and the camera objects that
// camera transitions activate.
#include "Core/x/xBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamMG2P.h"
#include "Game/Camera/zCamPOI.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Camera/zCameraServices.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"

namespace {

int IndexOf(const zNetPlayer* player) { return player ? player->playerIndex : -1; }

class GameCameras : public zCameraServices {
 public:
  void CamUpdate(zCam& cam, float dt) override { cam.zCamUpdate(dt); }
  void CamSceneEnter(zCam& cam) override { cam.SceneEnter(globals.sceneCur); }
  void CamSceneSetup(zCam& cam) override { cam.zCamSceneSetup(); }
  void CamSceneExit(zCam& cam) override { cam.SceneExit(); }
  void CamReset(zCam& cam, bool restartDefault) override { cam.zCamReset(restartDefault); }
  void CamPushToRender(zCam& cam) override { cam.RefreshRawCamera(true); }
  void CamStopAllPools() override {
    zCamPoolBase::StopAllPools();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->ResumeSceneStartCamera();
  }
  void AddPlayerTarget(zCam& cam, zNetPlayer* player) override {
    if (player) cam.AddPlayerTarget(IndexOf(player));
  }
  void RemovePlayerTarget(zCam& cam, zNetPlayer* player) override {
    if (player) cam.RemovePlayerTarget(IndexOf(player));
  }
  void SetPrimaryCameraFlags(zCam& cam, u32 bits, bool set) override {
    if (cam.primary) cam.primary->SetFlags(set ? static_cast<int>(bits) : 0, set ? 0 : static_cast<int>(bits));
  }
  void SetYTrackingBelowFloor(zCam& cam, bool enabled) override { cam.sYTrackingBelowFloorEnabled = enabled; }
  // The dispatcher's command: the direction marker's record of that object.
  void SetStartOrientation(zCam& cam, xBase* object) override {
    if (object) cam.zCamSetStartOrientation(object->id);
  }
  // Players answer no camera of their own: the group's follow camera.
  xCam* DefaultCamera(zCam& cam) override { return cam.follow_cam; }
  bool ActivateCamera(xBase& camera, int viewportIndex, const xCamTransitionParams* params, bool force) override {
    if (auto* fixed = dynamic_cast<zCamFixed*>(&camera)) return fixed->Activate(viewportIndex, params, force);
    if (auto* poi = dynamic_cast<zCamBinaryPOI*>(&camera)) return poi->Activate(viewportIndex, params, force);
    if (auto* fly = dynamic_cast<zCameraFly*>(&camera)) return fly->Activate(viewportIndex, params, force);
    if (auto* mg2p = dynamic_cast<zCamMG2PWidget*>(&camera)) return mg2p->Activate(viewportIndex, params, force);
    return false;
  }
  void SetStartHeading(xCam& camera, float heading) override {
    if (auto* driver = dynamic_cast<zCamDriver*>(&camera)) driver->set_start_theta(heading);
  }
};

GameCameras gGameCameras;

}  // namespace

void zCam::SceneExit() {
  destroy();
  // The camera objects' pools empty in this order: curve cameras (not built
  // yet), point-of-interest, fixed, drivable and fly-through cameras. The
  // mini-game cameras' pool is kept: the next scene's objects reuse it.
  zCamBinaryPOI::SceneExit();
  zCamFixed::SceneExit();
  zCamDrivable::SceneExit();
  zCameraFly::SceneExit();
}

void zCameraRegisterServices() {
  zServices::Register(&gGameCameras);
  zSceneSetStepHook(eSceneStep_CameraFlySceneInit, [](zScene*) { zCameraFly_SceneInit(); });
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zCameraFly::kRTTID, [](xBase* obj, World::EntityHandleBase*) {
    if (auto* fly = dynamic_cast<zCameraFly*>(obj)) fly->Setup();
  });
  zFrameSetStepHook(eFrameStep_CameraFlyTimestep, [](float dt) {
    if (zCameraFly* fly = globals.runningCameraFly) fly->Timestep(dt);
  });
}
