// The controller element: an element that is never drawn and only carries
// focus, pad input and motions (a menu's input without a picture).
//
//   zUIController* c = ...;   // made by the scene from its asset (type 257)
//
// Main thread only.
#pragma once

#include "Game/UI/zUI.h"

namespace Vuva {

// The controller's asset (176 bytes).
struct UI_Controller {
  zUI ui;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(UI_Controller) == 176 && offsetof(UI_Controller, EventLinksNew) == 168);

extern const Schema::Record kUIControllerRecord;

}  // namespace Vuva

class zUIController : public zUI {
 public:
  explicit zUIController(World::EntityHandleBase* handle) : zUI(handle) {}

  u64 GetSortKey() override { return asset ? static_cast<u64>(asset->base.id) : 0; }
  void DoInit() override;
  void DoRender() override {}
};
