// On-screen triggers: a trigger volume that reports when its box lies wholly
// inside the view of one viewport's camera and within a range ("OnScreen",
// "OffScreen"). Listed with the scene's triggers, so the camera test applies
// to them too.
#pragma once

#include "Game/Scene/zTrigger.h"

namespace Vuva {

struct TriggerOnScreenAsset {
  TriggerJQBase head;
  BE<u32> Viewport;      // the viewport record, 0 to 11
  BE<u32> MaximumRange;  // whole world units
  u8 pad[8];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(TriggerOnScreenAsset) == 112 && offsetof(TriggerOnScreenAsset, Viewport) == 96 &&
              offsetof(TriggerOnScreenAsset, MaximumRange) == 100);

extern const Schema::Record kTriggerOnScreenRecord;

}  // namespace Vuva

class zTriggerOnScreen : public zTrigger {
 public:
  static constexpr unsigned kRTTID = 124;
  // How far inside a frustum plane a corner may lie and still count.
  static constexpr float kPlaneSlack = 0.05f;

  zTriggerOnScreen(World::EntityHandleBase* handle, const Vuva::TriggerOnScreenAsset* asset);

  void Init(const Vuva::TriggerOnScreenAsset* asset);
  void Setup() { isInCameraView = 0; }
  // The view test of one frame.
  void Update();
  void DebugReset();
  // Whether the box is within range and all its corners inside the view.
  bool InView() const;
  static void EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  const Vuva::TriggerOnScreenAsset* triggerOnScreenAsset = nullptr;
  u8 isInCameraView : 1 = 0;
};

// Update() of every on-screen trigger of the scene.
void zTriggerOnScreen_SceneUpdate();
