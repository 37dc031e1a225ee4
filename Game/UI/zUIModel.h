// The model element: a 3-D model shown in the UI viewport at the element's
// place, size and rotation, animated through the animation table of its
// animation list (starting in the state "stop00" when the table has one),
// and played by the scene's animation events. It draws nothing itself: its
// update shows the model.
//
//   zUIModel* m = ...;                       // made by the scene from its asset (type 255)
//   zEntEvent(m, eEvent_AnimPlay, &params);  // a list state, as for any animated object
//
// Main thread only.
#pragma once

#include "Engine/World/Assets/ModelAsset.h"
#include "Game/UI/zUI.h"

struct xAnimTable;

namespace Vuva {

// The model element's asset (264 bytes).
struct UI_Model {
  zUI ui;
  World::ModelInstanceAsset ModelInstance;
  BE<u64> animationList;  // uid of an animation list, 0 for none
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(World::ModelInstanceAsset) == 80);
static_assert(sizeof(UI_Model) == 264 && offsetof(UI_Model, ModelInstance) == 168 &&
              offsetof(UI_Model, animationList) == 248 && offsetof(UI_Model, EventLinksNew) == 256);

extern const Schema::Record kUIModelRecord;

}  // namespace Vuva

class zUIModel : public zUI {
 public:
  explicit zUIModel(World::EntityHandleBase* handle) : zUI(handle) {}

  u64 GetSortKey() override;
  void DoInit() override;
  void DoHandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override;
  void DoRender() override {}
  void DoUpdate(float dt) override;
  void DoExit() override;

  // The animation table of the asset's list and the rest pose "stop00".
  void InitModel();

  const Vuva::UI_Model* Asset() const { return reinterpret_cast<const Vuva::UI_Model*>(asset); }

  xAnimTable* atbl = nullptr;
};
