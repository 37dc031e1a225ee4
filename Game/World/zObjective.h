// Objectives: placed scene objects that track a goal of the level and show
// it on the HUD through an icon. Here they are built by their asset factory
// (a zeroed object, its icon slot none) and handed to zObjective::Init,
// which keeps the record; what an objective does (its icon, announcements,
// the objective screen) is the world objects' and the HUD's work and
// reaches it through the Init hook, which does nothing more until they
// register theirs.
//
//   zObjectiveSetInitHook(&MyInit);   // the world objects at start-up
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

// An objective's record (160 bytes): the icon's head, then the objective's
// own fields, which their owners declare.
struct Objective {
  xBaseAsset base;
  u8 iconHead[72 - 16];
  u8 objectiveFields[160 - 72];

  static World::Entity* Create(World::EntityHandleBase* handle, Objective* asset);
};
static_assert(sizeof(Objective) == 160);

}  // namespace Vuva

class zObjective : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 236;
  static constexpr u8 kNoSlot = 255;

  explicit zObjective(World::EntityHandleBase* handle) : World::xJQEntity(handle) {}

  // Keeps the record, no screen slot; then the registered hook.
  void Init(const Vuva::Objective* asset);

  u8 iconSlot = kNoSlot;
  u8 screenSlot = kNoSlot;
  const Vuva::Objective* objectiveAsset = nullptr;
};

using zObjectiveInitHook = void (*)(zObjective* objective, const Vuva::Objective* asset);
// Null puts the default (nothing more) back.
void zObjectiveSetInitHook(zObjectiveInitHook hook);
