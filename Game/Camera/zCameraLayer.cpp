// The camera objects camera transitions activate, the viewport a "Switch"
// names, a driven camera's start heading, the camera groups' scene exit and
// the camera area's scene and frame steps.
#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamMG2P.h"
#include "Game/Camera/zCamPOI.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Camera/zCameraCurve.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Scene/zSceneHooks.h"

int zCameraSwitchViewport(const Vuva::EventAny* params) { return params ? params->S32Within(0, 1, INT32_MAX) - 1 : 0; }

bool zCameraActivate(xBase& camera, int viewportIndex, const xCamTransitionParams* params, bool force) {
  if (auto* fixed = dynamic_cast<zCamFixed*>(&camera)) return fixed->Activate(viewportIndex, params, force);
  if (auto* poi = dynamic_cast<zCamBinaryPOI*>(&camera)) return poi->Activate(viewportIndex, params, force);
  if (auto* fly = dynamic_cast<zCameraFly*>(&camera)) return fly->Activate(viewportIndex, params, force);
  if (auto* mg2p = dynamic_cast<zCamMG2PWidget*>(&camera)) return mg2p->Activate(viewportIndex, params, force);
  if (auto* curve = dynamic_cast<zCameraCurve*>(&camera)) return curve->Activate(viewportIndex, params, force);
  return false;
}

void zCameraSetStartHeading(xCam& camera, float heading) {
  if (auto* driver = dynamic_cast<zCamDriver*>(&camera)) driver->set_start_theta(heading);
}

void zCam::SceneExit() {
  destroy();
  // The camera objects' pools empty in this order: curve cameras,
  // point-of-interest, fixed, drivable and fly-through cameras. The
  // mini-game cameras' pool is kept: the next scene's objects reuse it.
  zCameraCurve::SceneExit();
  zCamBinaryPOI::SceneExit();
  zCamFixed::SceneExit();
  zCamDrivable::SceneExit();
  zCameraFly::SceneExit();
}

void zCameraRegisterServices() {
  zSceneSetTypeHook(eSceneTypePhase_SceneSetup, zCameraFly::kRTTID, [](xBase* obj, World::EntityHandleBase*) {
    if (auto* fly = dynamic_cast<zCameraFly*>(obj)) fly->Setup();
  });
}
