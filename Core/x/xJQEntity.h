// The bridge between the game's scripted objects and the entity world: every
// scripted object class of the game core derives from World::xJQEntity, which
// adds the object's model handle and the drive operations (riding on and
// carrying other objects) to xBase.
//
//   class xThing : public World::xJQEntity {
//    public:
//     explicit xThing(World::EntityHandleBase* h) : xJQEntity(h) {}
//   };
//   // its factory: new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) xThing(handle)
//   // its last deactivation deletes it
//
// The drive links belong to the world objects; they register their side
// with xDriveLinkSetHooks when a scene starts (and are its only registrant
// outside tests). Until then no object rides another and the drive
// operations have nothing to do.
#pragma once

#include "Core/x/xBase.h"
#include "Core/x/xModel.h"
#include "Engine/Memory/Memory.h"

class zVazUruvinLink;

namespace World {

class xJQEntity : public xBase {
 public:
  static constexpr unsigned kRTTID = 3;

  // The type id from the handle (2 without one); the base, links, template,
  // event function and model handle cleared.
  explicit xJQEntity(EntityHandleBase* handle);
  // The object leaves (xJQEntityLeaves): nothing that follows it reads it
  // after its destruction.
  ~xJQEntity() override;
  // The last deactivation deletes the object.
  void Deactivate() override;

  virtual xMat4x3* DriveGetCurMat(int) { return nullptr; }
  virtual bool DrivePrep(xJQEntity*) { return false; }
  virtual void DriveAttach(xJQEntity* /*driver*/, unsigned /*flags*/, int /*newBone*/, int /*childBone*/) {}
  // Leaves the drive link the object rides.
  virtual void DriveDetach();
  virtual void DriveOn();
  virtual void DriveOff();
  virtual void DriveReset();
  // The object moved: its riders follow (DriveMovedNoPass: without passing
  // the move on).
  virtual void DriveMoved();
  virtual void DriveMovedNoPass();
  virtual void DriveCauseMove(xMat4x3* /*parent*/, xMat4x3* /*relative*/, xMat4x3* /*last*/, xMat4x3* /*local*/,
                              bool /*rotate*/, bool /*yaw*/, float /*givenYaw*/, int /*bone*/, float) {}
  // Whether the object can be driven (entities can).
  virtual bool IsDrivable() { return false; }
  virtual zVazUruvinLink* DriveGetDriver() { return nullptr; }
  virtual void DriveSetDriver(zVazUruvinLink*) {}

  xJQModelHandle jqModel;
};

// The factory of a scripted object type T built from its asset record A:
// from the global heap, for the handle.
template <class T, class A>
Entity* CreateObject(EntityHandleBase* handle, void* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) T(handle, static_cast<const A*>(asset));
}

}  // namespace World

// What the scripted objects ask of the world objects' drive links.
class xDriveLinkHooks {
 public:
  virtual ~xDriveLinkHooks() = default;
  // Attaches child as a rider of driver, keeping the inverse driver matrix
  // (copied), the driver's heading and the bone indices.
  virtual void AddChild(World::xJQEntity* /*driver*/, World::xJQEntity* /*child*/, const xMat4x3* /*inverseDriver*/,
                        unsigned /*flags*/, float /*yaw*/, int /*newBone*/, int /*childBone*/) {}
  // Detaches the object from the driver it rides; nothing when it rides none.
  virtual void RemoveChild(World::xJQEntity*) {}
  // Sets or clears the driven flag of the link whose child is the object.
  virtual void DriveStatus(World::xJQEntity*, bool /*on*/) {}
  virtual void DriveReset(World::xJQEntity*) {}
  // A driver's move reaches its riders.
  virtual void Moved(World::xJQEntity* /*driver*/, bool /*pass*/) {}
};

// Registers the drive links' side; null puts back the one with no links.
void xDriveLinkSetHooks(xDriveLinkHooks* hooks);
xDriveLinkHooks& xDriveLinks();

// An object that leaves the world, deleted or taken back by a pool for a
// later spawn, is let go by the systems that follow it: its destructor, and
// the pool that takes it back, call xJQEntityLeaves. The sound code registers
// its side at start-up (zSoundRegisterServices): every sound that follows the
// object stops or stays where it was last placed. Until then, and after
// null, an object leaves unnoticed. Only the address is passed on: a leaving
// object is compared, never read.
using xJQEntityLeavesFn = void (*)(const World::xJQEntity* entity);
void xJQEntitySetLeavesHook(xJQEntityLeavesFn hook);
void xJQEntityLeaves(const World::xJQEntity* entity);

// Base of the objects that effects attach to (entities give the bodies).
class xEffectAttachIntf : public World::xJQEntity {
 public:
  using xJQEntity::xJQEntity;
  virtual World::xJQModelHandle* GetModelHandle() = 0;
  virtual xMat4x3* GetAttachMat(int bone) = 0;
  virtual void* EffectHook() = 0;
  virtual const xVec3* GetSoundPosition() = 0;
  virtual void* GetSurface() = 0;
  // The target's position change over the last step, which effects with a
  // velocity scale inherit; null when it keeps none.
  virtual xVec3* GetDPos() { return nullptr; }
};
