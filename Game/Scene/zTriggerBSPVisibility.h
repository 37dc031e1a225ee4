// BSP-visibility triggers: a trigger volume that counts, on a BSP object, the
// cameras and players inside it ("BSP Visibility Increment" and
// "Decrement", word 0 the viewport), so that the BSP's visibility follows
// them.
#pragma once

#include "Game/Scene/zTrigger.h"

class xBSP;

namespace Vuva {

struct TriggerBSPVisibilityAsset {
  TriggerJQBase head;
  BE<u64> BSP;
  u8 pad[8];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(TriggerBSPVisibilityAsset) == 112 && offsetof(TriggerBSPVisibilityAsset, BSP) == 96);

extern const Schema::Record kTriggerBSPVisibilityRecord;

}  // namespace Vuva

class zTriggerBSPVisibility : public zTrigger {
 public:
  static constexpr unsigned kRTTID = 125;

  zTriggerBSPVisibility(World::EntityHandleBase* handle, const Vuva::TriggerBSPVisibilityAsset* asset);

  void Init(const Vuva::TriggerBSPVisibilityAsset* asset);
  // The BSP object named by the record (null when missing).
  void Setup();
  void DebugReset();
  static void EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  const Vuva::TriggerBSPVisibilityAsset* triggerBSPVisibilityAsset = nullptr;
  xBase* bsp = nullptr;
};
