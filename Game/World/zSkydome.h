// Skydomes: moving platforms whose model is drawn relative to the camera, so
// that the sky never comes closer however far the camera goes. The record's
// two locks choose how the model follows the camera: both locks move it with
// the camera on every axis, lockY on the vertical axis alone, lockXZ on the
// horizontal axes alone; with neither the sky is placed like any platform.
// Everything else (motion, events, riders, save) is the platform's.
//
//   Vuva::xSkydomeAsset::Create(handle, asset);   // the type row's factory
//   zSkydome_SceneExit();                          // at scene exit
//
// Main thread only.
#pragma once

#include "Game/World/zPlatform.h"

namespace World {
class xJQModel;
}

namespace Vuva {

// A skydome's record: the platform's, then its two locks.
struct xSkydomeAsset : xPlatformAsset {
  u8 lockY;
  u8 lockXZ;
  u8 padSky[6];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xSkydomeAsset) == 384);

extern const Schema::Record kSkydomeRecord;

}  // namespace Vuva

class zSkydome : public zPlatform {
 public:
  static constexpr unsigned kRTTID = 113;

  explicit zSkydome(World::EntityHandleBase* handle) : zPlatform(handle) {}
};

// The camera-relative mode of the two locks: both 2048, lockY 512, lockXZ
// 1024, neither 0.
s32 zSkydome_CameraRelativeMode(bool lockY, bool lockXZ);
// Every renderable of the model takes the mode of the two locks, and the
// model's level of detail is switched off for good (a later show does not
// bring it back). Nothing for a model without a render side.
void zSkydome_SetCameraRelative(World::xJQModel* model, bool lockY, bool lockXZ);
// The platform scene exit of every skydome of the current scene.
void zSkydome_SceneExit();
