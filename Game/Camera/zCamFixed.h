// Fixed and drivable cameras. A fixed camera object (base type 95) places the
// view at a stored position, with a stored orientation or looking at a
// target object; a drivable camera object (96) is a fixed one that can ride
// a moving driver or take its whole matrix from another object. The objects
// hold only their asset: the cameras that render (zCamWorldFixed,
// zCamWorldDrivable) are borrowed from the pools FixedCamPool and
// DrivableCamPool when the object is activated, by "Switch" or by a camera
// transition.
//
//   Vuva::EventAny p(8);
//   p.SetS32(0, 1);                          // viewport number 1 = viewport 0
//   zEntEvent(fixedCamera, kCamEventSwitch, &p);
//   // viewport 0's group now shows the pooled camera the object set up
//
// Angles are radians except the asset's field of view (degrees). Main
// thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamPool.h"

namespace Vuva {

struct xCamAsset {
  struct FixedPart {
    BE<float> rotation[3];  // yaw, pitch, roll
    u8 pad[4];
  };
  struct TargetedPart {
    BE<u64> target;  // uid of the object looked at
    u8 pad[8];
  };

  xBaseAsset base;
  union {
    FixedPart Fixed;
    TargetedPart Targeted;
  } uTargetMode;
  BE<u32> TargetMode;  // 0 fixed orientation, 1 targeted
  BE<float> pos[3];
  BE<float> at[3];
  BE<float> up[3];
  BE<float> right[3];
  BE<float> fov;         // degrees
  BE<float> trans_time;  // seconds
  BE<u32> flags;
  u8 dofEnabled;
  u8 pad[3];
  BE<float> dofBlur;
  BE<float> dofNearFocusPoint;
  BE<float> dofNearFocusFalloff;
  BE<float> dofFarFocusPoint;
  BE<float> dofFarFocusFalloff;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xCamAsset) == 128 && offsetof(xCamAsset, uTargetMode) == 16 &&
              offsetof(xCamAsset, TargetMode) == 32 && offsetof(xCamAsset, pos) == 36 &&
              offsetof(xCamAsset, fov) == 84 && offsetof(xCamAsset, trans_time) == 88 &&
              offsetof(xCamAsset, dofEnabled) == 96 && offsetof(xCamAsset, dofBlur) == 100 &&
              offsetof(xCamAsset, dofFarFocusFalloff) == 116 && offsetof(xCamAsset, EventLinksNew) == 120);

struct xCamAssetD {
  xCamAsset cam;
  BE<u64> ObjectToUseAsCamera;  // an object whose drive matrix is the camera's

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xCamAssetD) == 136 && offsetof(xCamAssetD, ObjectToUseAsCamera) == 128);

extern const Schema::Record kCamAssetRecord;
extern const Schema::Record kCamAssetDRecord;

}  // namespace Vuva

// Camera event ids.
constexpr u32 kEventDrivenbyOn = 0x3954A566;
constexpr u32 kEventDrivenbyOff = 0x56509F60;
constexpr u32 kEventDrivenbyDestroy = 0xF9090A3B;

class zCamWorldFixed : public xCam {
 public:
  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  void FinalAdjust(float dt) override;
  virtual void reset();

  // The target's position, by the target's base type; an unsupported type
  // drops the target.
  void UpdateOrigin();
  // Sphere coordinates of position about the target, and the orientation
  // looking at it.
  void ConvertToSphere();

  const Vuva::xCamAsset* mAsset = nullptr;
  xMat4x3 curMat{};
  bool fakeDriving = false;
  xBase* platDriver = nullptr;
  xVec3 position{0, 0, 0};
  xBase* originObj = nullptr;
  const xVec3* origin = nullptr;

 protected:
  // The asset's position and orientation (fixed mode).
  void read_fixed_pose();
};

class zCamWorldDrivable : public zCamWorldFixed {
 public:
  void create() override;
  void update(xScene& scene, float dt) override;
  void reset() override;
  // The camera position follows curMat: the matrix of the object used as
  // camera, or, while riding, the driver's motion since "Drivenby".
  void DriveCauseMove();
  const xMat4x3* DriveGetCurMat() const { return &curMat; }
  // Rides driver through the drive links: the camera's object (the one that
  // activated it) becomes the rider, keeping the inverse of curMat and its
  // heading. Nothing without a driver or while no object owns the camera.
  void DriveAttach(World::xJQEntity* driver, unsigned flags, int newBone, int childBone);

  xMat4x3 startMat{};
  xMat4x3 relMat{};
  World::xJQEntity* platToUseAsCamera = nullptr;
};

class zCamFixed : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 95;
  zCamFixed(World::EntityHandleBase* handle, const Vuva::xCamAsset* asset);
  // Takes the pool's next camera for viewport (false when the viewport has
  // no camera group or the pool none) and hands it to the group.
  virtual bool Activate(int viewport, const xCamTransitionParams* params, bool instant);
  static void SceneExit();

  const Vuva::xCamAsset* mAsset = nullptr;

 protected:
  zCamWorldFixed* Take(zCamPoolBase& pool, int viewport);
  bool Hand(zCamWorldFixed& cam, int viewport, const xCamTransitionParams* params, bool instant);
};

class zCamDrivable : public zCamFixed {
 public:
  static constexpr unsigned kRTTID = 96;
  zCamDrivable(World::EntityHandleBase* handle, const Vuva::xCamAssetD* asset);
  bool Activate(int viewport, const xCamTransitionParams* params, bool instant) override;
  static void SceneExit();

  const Vuva::xCamAssetD* mAssetD = nullptr;
};

extern zCamPool<zCamWorldFixed> FixedCamPool;
extern zCamPool<zCamWorldDrivable> DrivableCamPool;
