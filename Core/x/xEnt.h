// Entities: game objects with a body, placed in the world by the matrix at
// the head of their model. What is here so far is what events and the simple
// objects reach: the visible flag, the collision-event mark, the matrix and
// position, the drive and effect-attachment answers. Initialisation from the
// entity asset, motion, the update steps and save data come with the entity
// update.
//
//   if (xEnt* e = xBaseAsEnt(obj)) {
//     const xVec3& p = e->GetPosition();
//     xEntHide(e);
//   }
#pragma once

#include "Core/x/xJQEntity.h"

namespace Vuva {
struct xEntAsset;
}

enum xEntFlag : u8 {
  eEntFlag_Visible = 0x01,
};

class xEnt : public xEffectAttachIntf {
 public:
  static constexpr unsigned kRTTID = 71;

  explicit xEnt(World::EntityHandleBase* handle) : xEffectAttachIntf(handle) {}

  // The world matrix at the head of the model; without a model the shared
  // identity matrix (not to be written).
  xMat4x3* GetMat() const;
  // The position row of the matrix.
  const xVec3& GetPosition() const { return GetMat()->pos; }

  xMat4x3* DriveGetCurMat(int) override { return GetMat(); }
  bool IsDrivable() override { return true; }
  zVazUruvinLink* DriveGetDriver() override { return vazUruvir; }
  void DriveSetDriver(zVazUruvinLink* link) override { vazUruvir = link; }

  World::xJQModelHandle* GetModelHandle() override { return &jqModel; }
  xMat4x3* GetAttachMat(int) override { return GetMat(); }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return &GetPosition(); }
  void* GetSurface() override { return nullptr; }

  const Vuva::xEntAsset* asset = nullptr;
  u8 flags = 0;  // xEntFlag
  // 1 after a collision-on event, 2 after a collision-off event (delivery
  // sets it when the entity's event function ran).
  u8 collisionEventReceived = 0;
  zVazUruvinLink* vazUruvir = nullptr;  // the drive link the entity rides
};

// The entity an object is: base flag 0x0020 set and an xEnt in fact; else
// null (loaded base flags alone never make an object an entity).
xEnt* xBaseAsEnt(xBase* b);

inline bool xEntIsVisible(const xEnt* e) { return (e->flags & eEntFlag_Visible) != 0; }
// Sets or clears the visible flag; the model, when the entity has one,
// follows (shown only while the object is not hidden by BSP visibility).
void xEntShow(xEnt* e);
void xEntHide(xEnt* e);
