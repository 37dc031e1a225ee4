// A viewport's camera: the viewport's camera group (Game/Camera/xCam.h) with
// what the game adds on top: a default camera (the viewport's follow camera)
// started whenever no other camera is asked for, the player targets of
// driven cameras, the right stick as camera input, three smoothed points
// (look-at, the players' mid-point and the floor height) and the "Switch"
// event by which a camera object of the scene takes over the viewport. The
// viewports (Game/Scene/zViewport.h) call its scene and frame operations.
//
//   zCam& cam = *zViewportGetCamera(0);
//   cam.SceneEnter(scene);         // group, engine camera, default camera
//   cam.zCamSceneSetup();          // the default camera starts
//   cam.zCamUpdate(dt);            // stick, blended targets, cameras, engine camera
//   xVec3 eye = cam.mat.pos;
//
// Main thread only.
#pragma once

#include "Game/Camera/xCam.h"

class zCamFollow;
struct xBase;
struct zScene;
namespace Vuva {
class EventAny;
}

// A point that moves from its old value to a new goal over a fixed time
// whenever the number of targets behind it changes; otherwise it follows
// its goal at once.
struct zTargetBlender {
  void Reset();
  void SetBlendTime(float time, bool lazy);
  void SetGoal(const xVec3& goal, int numTargets);
  const xVec3& Update(float dt);

  float mBlendTime = 0.0f;  // seconds; 0 or less: no blending
  bool mLazy = false;
  xVec3 mPositionIn{0, 0, 0};
  s32 mNumTargetsIn = 0;
  bool mBlending = false;
  bool mFirstTime = true;
  xVec3 mLastPos{0, 0, 0};
  xVec3 mStartPos{0, 0, 0};
  xVec3 mResult{0, 0, 0};
  s32 mNumTargets = 0;
  float mTime = 0.0f;
};

// The "Switch" event and its record: viewport number counted from 1, and
// whether the camera restarts when already in use.
constexpr u32 kCamEventSwitch = 0x8CEBAE88;
struct EventActionSwitch {
  u32 viewport;
  bool forceRestart;
};

struct zCam : xCamGroup {
  // The owner stamped on the default camera: "ZCAM" in the low word.
  static constexpr u64 kDefaultOwner = 0x000000005A43414Dull;

  zCam();

  void SceneEnter(zScene* scene);
  // Starts the default camera. A camera that a scene object activated on
  // this viewport while the scene started ("Switch" on SceneBegin) is kept
  // aside and given the viewport back once the pools have been stopped
  // (ResumeSceneStartCamera).
  void zCamSceneSetup();
  void ResumeSceneStartCamera();
  void zCamReset(bool start);
  void zCamUpdate(float dt);
  void SceneExit();
  // The default camera (the services' DefaultCamera); null before any
  // scene enter.
  xCam* zCamGetDefault();
  void StartDefaultCamera();
  // A player placed anew: uid 0 restarts the default camera; another uid is
  // sent "Switch" (viewport 1) and the group takes its camera's matrices.
  void zCamSetCamera(u64 uid, bool reset);
  // The default camera's start heading from the direction marker's record
  // with that uid (nothing without one): pi + its yaw.
  void zCamSetStartOrientation(u64 uid);
  void zCamSetStartOrientation(float yaw, float pitch, float roll);
  void AddPlayerTarget(int player);
  void RemovePlayerTarget(int player);
  bool GetRailStatus(int& lookCurve, bool& floorMountOff);
  float zCamFloorMountY() const { return blendedFloorMount.mResult.y; }
  bool zCamIsChangingFocus() const { return blendedLookat.mBlending; }
  int IsDriverCamera() const;
  bool zCamTransitionTo(xCam& cam, const xCamTransitionParams* params, bool forceCut, bool forceRestart);
  // The stick value of this frame into the group.
  void DoAnalogInput();
  void UpdateBlendedTargets(const xVec3& a, const xVec3& b, float dt);
  // The same with the viewport's first player's position.
  void UpdateBlendedTargets(float dt);

  zCamFollow* follow_cam = nullptr;
  zTargetBlender blendedLookat;
  zTargetBlender blendedMidPoint;
  zTargetBlender blendedFloorMount;
  xVec3 cameraPlayersMidpoint{0, 0, 0};
  xVec3 cameraLookAt{0, 0, 0};
  // Copied into the group's own multiplier every frame the stick is read.
  float camStickinessMultiplier = 1.0f;
  bool sYTrackingBelowFloorEnabled = false;
  bool allow60fpsEmulation = false;
  xCam* sceneStartCamera = nullptr;
};

// A camera about to be released (a pooled camera at scene exit): no
// viewport's group, blend or kept scene-start camera refers to it any more.
void zCamForgetCamera(xCam& cam);

// A scene camera object of the kinds that take a viewport (fixed 95,
// drivable 96, two-player widget 97, curve 98, fly-through 244, point of
// interest 290) told to activate on it: true when it took the viewport;
// false for any other object.
bool zCameraActivate(xBase& camera, int viewportIndex, const xCamTransitionParams* params, bool force);
// The viewport a camera object's "Switch" names: its first word, 1-based;
// 0 and below (or no parameters) mean the first viewport.
int zCameraSwitchViewport(const Vuva::EventAny* params);
// A player-following (driven) camera's start heading, radians in [0, 2 pi),
// used when it starts; other cameras have none.
void zCameraSetStartHeading(xCam& camera, float heading);

// Registers the camera area's scene and frame steps (start-up).
void zCameraRegisterServices();
