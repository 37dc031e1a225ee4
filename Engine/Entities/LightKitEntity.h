// Light kits: a small lighting set-up for a class of objects (an ambient
// colour, directional lights, an optional lookup texture and two light
// gradients). The gradient entity turns a gradient asset into the renderer's
// Graphics::LightGradient, the kit entity builds the Graphics::LightKit that
// model instances attach to their renderables, and the light-kit scene entity
// holds the kit of each of four object classes of a scene and lets the game
// swap them.
//
//   auto* scene = ...the LightKitSceneEntity of the scene...;
//   scene->SetNewLightkit(nightKitUid, true, true, false, false);   // NPCs and players
//   scene->Reset();                                                // the asset's kits again
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/LightAsset.h"

namespace World {

class TextureResourceEntity;

class LightGradientEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_LightGradient;

  explicit LightGradientEntity(EntityHandleBase* handle);
  // A copy of the 64 colours in the gradient node, attached.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override { DeferDestroy(); }
  // Detaches the gradient and destroys the entity.
  void DeferDestroy();

  Graphics::LightGradient gradient;
};

class LightKitEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_LightKit;

  explicit LightKitEntity(EntityHandleBase* handle);
  // Holds the lookup texture (when named) and both gradients, which must be
  // loaded: without them no kit is made (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // Gives the lookup texture and the gradients back, then DeferDestroy.
  void Deactivate() override;
  // Detaches the kit and destroys the entity.
  void DeferDestroy();

  Graphics::LightKit lightKit;
  EntityRef<TextureResourceEntity> lookupTexEnt;
  EntityRef<LightGradientEntity> gradientEnt[2];
};

class LightKitSceneEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_LightKitScene;
  // Slot 0 is never filled.
  enum Slot { kSlotNPC = 1, kSlotPlayer = 2, kSlotObject = 3, kSlotEnvironment = 4, kSlots = 5 };

  LightKitSceneEntity(EntityHandleBase* handle, const Vuva::LightKitSceneAsset& asset);
  // The asset's four kits in slots 1 to 4 (a zero or unloaded uid leaves
  // its slot empty) and a copy of the uids.
  static Entity* Create(EntityHandleBase* handle, void* asset);
  // Gives every slot's kit back and destroys the entity.
  void Deactivate() override;

  // Puts kit uid into each flagged slot, in slot order; uid 0 empties them.
  void SetNewLightkit(u64 uid, bool setNPC, bool setPlayer, bool setObject, bool setEnvironment);
  // The asset's four kits again.
  void Reset();
  // Releases the slot's kit, then holds kit uid there when it is loaded.
  void ActivateOneKit(int slot, u64 uid);
  void DeactivateOneKit(int slot);
  // The kit in a slot, null when empty (or out of range).
  LightKitEntity* GetKit(int slot) const;

  EntityRef<LightKitEntity> lightKits[kSlots];
  Vuva::LightKitSceneAsset asset;
};

}  // namespace World
