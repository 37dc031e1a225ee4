/*
 * Holds two process-wide hooks, the drive links' side and the leave callback, and forwards the
 * entities' drive operations and their destruction to them. The drive side is never null, since a
 * do-nothing object stands in for it, while the leave callback may be null and is tested at each
 * call.
 */
#include "Core/x/xJQEntity.h"

#include "Engine/Memory/Memory.h"

namespace {
xDriveLinkHooks gNoDriveLinks;
xDriveLinkHooks* gDriveLinks = &gNoDriveLinks;
xJQEntityLeavesFn gLeavesHook = nullptr;
}  // namespace

void xDriveLinkSetHooks(xDriveLinkHooks* hooks) { gDriveLinks = hooks ? hooks : &gNoDriveLinks; }
xDriveLinkHooks& xDriveLinks() { return *gDriveLinks; }

void xJQEntitySetLeavesHook(xJQEntityLeavesFn hook) { gLeavesHook = hook; }

void xJQEntityLeaves(const World::xJQEntity* entity) {
  if (gLeavesHook && entity) gLeavesHook(entity);
}

namespace World {

xJQEntity::xJQEntity(EntityHandleBase* h) : xBase(h) {
  jqUpdateIdx = -1;
  typeID = h ? h->typeID : 2;
}

// Derived destructors have already run here, so the hook may only compare the address.
xJQEntity::~xJQEntity() { xJQEntityLeaves(this); }

void xJQEntity::Deactivate() {
  xJQEntity* self = this;
  Memory::Delete(Memory::GlobalHeap, self);
}

void xJQEntity::DriveDetach() { xDriveLinks().RemoveChild(this); }
void xJQEntity::DriveOn() { xDriveLinks().DriveStatus(this, true); }
void xJQEntity::DriveOff() { xDriveLinks().DriveStatus(this, false); }
void xJQEntity::DriveReset() { xDriveLinks().DriveReset(this); }
void xJQEntity::DriveMoved() { xDriveLinks().Moved(this, true); }
void xJQEntity::DriveMovedNoPass() { xDriveLinks().Moved(this, false); }

}  // namespace World
