// The scene objects that add camera tweaks: a fixed tweak (zCameraTweak),
// optionally aimed at a target object, and a curve tweak (zCamTweakCurve)
// whose values come from beads along a curve at the players' centre.
// "Run" adds the object's tweak to the global list, "Stop" removes it.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Camera/zCameraTweakAssets.h"

class zCameraTweak : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 245;
  zCameraTweak(World::EntityHandleBase* handle, const Vuva::Camera_Tweak* asset);
  // The target named by the asset's direction, found in the scene.
  void ResolveTarget();
  // The tweak of the asset (angles in degrees), aimed at the target when
  // there is one, added under this object's uid.
  void AddTweak();

  const Vuva::Camera_Tweak* casset = nullptr;
  xBase* target = nullptr;
};

class zCamTweakCurve : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 246;
  zCamTweakCurve(World::EntityHandleBase* handle, const Vuva::zCamTweakCurveAsset* asset);
  // The curve and one target object per bead, found again.
  void Setup();
  void AddTweak();

  const Vuva::zCamTweakCurveAsset* asset = nullptr;
  World::CurveEntity* curve = nullptr;
  xBase** targetList = nullptr;
  u32 targetCapacity = 0;
};
