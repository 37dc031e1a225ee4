// Point-of-interest cameras: a scene object (binary_poi, base type 290)
// that, on "Switch", takes a pooled point-of-interest camera and makes it
// the primary camera of a viewport. The camera is a two-player camera that
// keeps the players and the object's point of interest in frame, with the
// rest pose, distance and player walls scaled by the object's asset.
//
//   Vuva::EventAny p(8);
//   p.SetU32(0, 1);                  // viewport number 1 = viewport 0
//   zEntEvent(poiObject, kCamEventSwitch, &p);
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/zCam2Player.h"
#include "Game/Camera/zCamPool.h"

namespace Vuva {

struct binary_poi {
  xBaseAsset base;
  BE<u16> pad1;
  BE<u16> pad2;
  u8 pad3[4];         // the uid is 8-byte aligned
  BE<u64> mTargetID;  // a scene object or an asset
  BE<float> mTargetMarginAngle;  // degrees
  BE<float> mTargetRadiusScale;
  BE<float> mDistanceScale;
  BE<float> mPhiOffset;  // degrees
  BE<float> mYawOffset;  // degrees
  BE<float> mNearWallScale;
  BE<float> mFarWallScale;
  u8 dofEnabled;
  u8 pad[3];
  BE<float> dofBlur;
  BE<float> dofNearFocusPoint;
  BE<float> dofNearFocusFalloff;
  BE<float> dofFarFocusPoint;
  BE<float> dofFarFocusFalloff;
  LinkAsset EventLinksNew;
  u8 pad4[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(binary_poi) == 96 && offsetof(binary_poi, mTargetID) == 24 &&
              offsetof(binary_poi, mFarWallScale) == 56 && offsetof(binary_poi, dofEnabled) == 60 &&
              offsetof(binary_poi, EventLinksNew) == 84);

extern const Schema::Record kBinaryPOIRecord;

}  // namespace Vuva

class zCamPlayerPOI : public zCam2Player {
 public:
  void start() override;
  void update(xScene& scene, float dt) override;
  void reset() override;

  const Vuva::binary_poi* mAsset = nullptr;
  // The point of interest: a scene object, or (when no scene object has the
  // uid) the asset record of that uid held apart, since a record is not a
  // scene object.
  xBase* mTarget = nullptr;
  const Vuva::xBaseAsset* mTargetAsset = nullptr;
  u32 mTargetAssetType = 0;
  s32 mTargetAssetSize = 0;
};

class zCamBinaryPOI : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 290;
  zCamBinaryPOI(World::EntityHandleBase* handle, const Vuva::binary_poi* asset);
  void Init(const Vuva::binary_poi& asset);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  // False (nothing taken) without a point of interest, without a camera
  // group on that viewport or without a pooled camera.
  bool Activate(int viewport, const xCamTransitionParams* params, bool forceRestart);
  static void SceneExit();

  const Vuva::binary_poi* mAsset = nullptr;
};

extern zCamPool<zCamPlayerPOI> POICamPool;
