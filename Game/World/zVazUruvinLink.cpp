/*
 * Keeps the riding relations in one global list, each link naming one driver and one passenger and
 * tied to its neighbours by parent, older sibling, next sibling and first child pointers.
 * Attaching checks for loops, fills a slot and ties it into the family; detaching unties it and
 * frees the slot. Moves run in two steps: Moved only marks links, and ProcessMoves later walks the
 * marked families from driver to rider. Links and entities point at list elements, so an element
 * must keep its address while the list grows.
 */
#include "Game/World/zVazUruvinLink.h"

#include "Core/x/TemplateEntity.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <cstring>

std::optional<Util::BlockAllocatorArray<zVazUruvinLink>> vazUruviList;

namespace {

using World::xJQEntity;

// The entities' drive operations reach the links through this.
class LinkHooks : public xDriveLinkHooks {
 public:
  void AddChild(xJQEntity* driver, xJQEntity* child, const xMat4x3* inverseDriver, unsigned flags, float yaw,
                int newBone, int childBone) override {
    zVazUruvinLink::AddChild(driver, child, inverseDriver, flags, yaw, newBone, childBone);
  }
  void RemoveChild(xJQEntity* child) override { zVazUruvinLink::RemoveChild(child); }
  void DriveStatus(xJQEntity* child, bool on) override { zVazUruvinLink::DriveStatus(child, on); }
  void DriveReset(xJQEntity* child) override { zVazUruvinLink::DriveReset(child); }
  void Moved(xJQEntity* object, bool origin) override { zVazUruvinLink::Moved(object, origin); }
};
LinkHooks gLinkHooks;

int LinkCount() { return vazUruviList ? vazUruviList->size : 0; }
zVazUruvinLink& At(int i) { return (*vazUruviList)[i]; }

template <class Fn>
void ForEachLink(Fn&& fn) {
  if (!vazUruviList) return;
  for (auto it = vazUruviList->CreateIterator(); it; ++it)
    if (!fn(*it)) return;
}

zVazUruvinLink* FirstWithPassenger(xJQEntity* passenger, bool activeOnly) {
  zVazUruvinLink* found = nullptr;
  ForEachLink([&](zVazUruvinLink& l) {
    if (l.passenger == passenger && (!activeOnly || l.Active())) found = &l;
    return found == nullptr;
  });
  return found;
}

// Counts in iteration order, so the result serves as the index for At; -1 when no link names the
// passenger.
int findPassenger(xJQEntity* passenger) {
  int index = 0, found = -1;
  ForEachLink([&](zVazUruvinLink& l) {
    if (l.passenger == passenger) found = index;
    ++index;
    return found < 0;
  });
  return found;
}

// The passenger's own link, else the first free one (inactive and carrying
// no one: a link switched off keeps its passenger and is not free).
int openSpot(xJQEntity* passenger) {
  const int own = findPassenger(passenger);
  if (own >= 0) return own;
  int index = 0, found = -1;
  ForEachLink([&](zVazUruvinLink& l) {
    if (!l.Active() && !l.passenger) found = index;
    ++index;
    return found < 0;
  });
  return found;
}

// Whether carrier carries target, directly or through its riders. The depth
// is bounded by the number of links, so a loop made otherwise still ends.
bool Carries(xJQEntity* carrier, xJQEntity* target, int depth) {
  if (depth > LinkCount()) return false;
  bool found = false;
  ForEachLink([&](zVazUruvinLink& l) {
    if (l.driver == carrier && l.passenger && (l.passenger == target || Carries(l.passenger, target, depth + 1)))
      found = true;
    return !found;
  });
  return found;
}

// An entity's driver pointer has two uses: the link it rides or, when it rides nothing, a link it
// drives. A link in which the driver is itself the passenger is therefore left in place.
void SetParentDriverLink(xJQEntity* driver, zVazUruvinLink* link) {
  zVazUruvinLink* current = driver->DriveGetDriver();
  if (!current) driver->DriveSetDriver(link);
  else if (current->passenger != driver) driver->DriveSetDriver(zVazUruvinLink::OldestSibling(current));
}

// The new link joins the families of the links around it.
void JoinFamily(zVazUruvinLink& link) {
  // For example, link 0 carries a cart on a platform and link 1 a crate on the cart. A second
  // crate on the cart passes link 0, whose child is already link 1, then at link 1 takes over its
  // parent, link 0, and goes to the end of the sibling chain. The scan ends early once parent,
  // older sibling and child are all found.
  ForEachLink([&](zVazUruvinLink& i) {
    if (&i == &link) return true;
    if (i.driver == link.driver && !link.olderSiblingLink) {
      link.parentLink = i.parentLink;
      zVazUruvinLink* last = &i;
      while (last->siblingLink) last = last->siblingLink;
      last->siblingLink = &link;
      link.olderSiblingLink = last;
    }
    if (i.passenger == link.driver && !link.parentLink && !i.childLink) {
      link.parentLink = &i;
      i.childLink = &link;
    }
    // The passenger may already have riders of its own; their whole sibling chain is hung below
    // the new link, which points at the oldest.
    if (i.driver == link.passenger && !link.childLink) {
      zVazUruvinLink* oldest = zVazUruvinLink::OldestSibling(&i);
      for (zVazUruvinLink* c = oldest; c; c = c->siblingLink) c->parentLink = &link;
      link.childLink = oldest;
    }
    return !(link.parentLink && link.olderSiblingLink && link.childLink);
  });
}

}  // namespace

void zVazUruvinLink::Init() {
  if (!vazUruviList) vazUruviList.emplace(Memory::GlobalHeap, eMemMgrTag_EntityMisc, kBlockSize);
  xDriveLinkSetHooks(&gLinkHooks);
}

void zVazUruvinLink::Clear() {
  if (vazUruviList) vazUruviList->Clear();
}

void zVazUruvinLink::AddChild(xJQEntity* driver, xJQEntity* passenger, const xMat4x3* mat, u32 flags,
                              float givenYaw, int newBone, int childBone) {
  if (!driver || !passenger || !mat) return;
  // A template instance gets no link itself: each member that has a matrix is attached to the
  // driver with the same settings.
  if (passenger->baseType == Util::RTTID_TemplateInst) {
    if (auto* t = dynamic_cast<World::TemplateEntity*>(passenger)) {
      xJQEntity** members = nullptr;
      unsigned count = 0;
      t->GetTemplateMembers(members, count);
      for (unsigned m = 0; m < count; ++m)
        if (members[m] && members[m]->DriveGetCurMat(-1))
          AddChild(driver, members[m], mat, flags, givenYaw, newBone, childBone);
      return;
    }
  }
  const int driverBone = (flags & kBone) ? newBone : -1;
  xMat4x3* passengerMat = passenger->DriveGetCurMat(-1);
  xMat4x3* driverMat = driver->DriveGetCurMat(driverBone);
  if (!passengerMat || !driverMat) return;
  if (!vazUruviList) Init();

  bool present = false;
  ForEachLink([&](zVazUruvinLink& l) {
    present = l.Active() && l.driver == driver && l.passenger == passenger;
    return !present;
  });
  // An active link for the same pair is left untouched, matrices and flags included; DriveStatus
  // relies on this.
  if (present) return;
  // Switched-off links count here as well, because they can be switched on again later without
  // this check.
  if (driver == passenger || Carries(passenger, driver, 0)) {
    OSReport("zVazUruvinLink: the rider already carries its new driver; the attachment is refused\n");
    return;
  }

  const bool delta = passenger->DrivePrep(driver);
  zVazUruvinLink made;
  std::memset(static_cast<void*>(&made), 0, sizeof made);
  made.relativeMat = *mat;
  made.flags = flags | kActive;
  // All bits set reads back as -1 when cast to int, the value that stands for no bone in
  // DriveGetCurMat calls.
  made.bone = (flags & kBone) ? static_cast<u32>(newBone) : 0xFFFFFFFFu;
  made.childBone = childBone;
  made.yaw = givenYaw;
  if (delta) {
    made.lastMat = *mat;
    made.flags |= kDelta;
  }
  made.passengerOriginalMat = (flags & kOriginalFromDriver) ? *driverMat : *passengerMat;
  made.driver = driver;
  made.passenger = passenger;

  zVazUruvinLink* link = nullptr;
  bool keepFamily = false;
  const int spot = openSpot(passenger);
  if (spot < 0) {
    vazUruviList->PushBack(made);
    link = &vazUruviList->Back();
  } else {
    link = &At(spot);
    if (link->Active() && (link->flags & kLocked)) {
      OSReport("zVazUruvinLink: the rider's link is locked; the attachment is refused\n");
      return;
    }
    // True only when a switched-off link for the same pair is taken up again: its place in the
    // family still holds, so the pointers copied below stay valid. Otherwise RemoveChild unties
    // the passenger's old link first and the copied pointers are null.
    keepFamily = link->passenger == passenger && link->driver == driver;
    if (!keepFamily) RemoveChild(passenger);
    made.parentLink = link->parentLink;
    made.olderSiblingLink = link->olderSiblingLink;
    made.siblingLink = link->siblingLink;
    made.childLink = link->childLink;
    *link = made;
  }
  if (!keepFamily) JoinFamily(*link);
  if (passenger->IsDrivable()) passenger->DriveSetDriver(link);
  if (driver->IsDrivable()) SetParentDriverLink(driver, link);
}

void zVazUruvinLink::RemoveChild(xJQEntity* child) {
  if (!child) return;
  zVazUruvinLink* link = FirstWithPassenger(child, false);
  if (!link) return;
  link->flags &= ~kActive;
  child->DriveSetDriver(nullptr);
  // A driver that rides nothing may point at this link as its first rider's; it moves on to the
  // next sibling, or to null after the last one.
  if (!link->olderSiblingLink && link->driver && link->driver->DriveGetDriver() == link)
    link->driver->DriveSetDriver(link->siblingLink);
  if (link->olderSiblingLink) link->olderSiblingLink->siblingLink = link->siblingLink;
  if (link->siblingLink) link->siblingLink->olderSiblingLink = link->olderSiblingLink;
  if (link->parentLink && link->parentLink->childLink == link) link->parentLink->childLink = link->siblingLink;
  for (zVazUruvinLink* c = link->childLink; c; c = c->siblingLink) c->parentLink = nullptr;
  link->parentLink = link->olderSiblingLink = link->siblingLink = link->childLink = nullptr;
  link->driver = link->passenger = nullptr;
}

void zVazUruvinLink::DriveStatus(xJQEntity* child, bool status) {
  zVazUruvinLink* link = FirstWithPassenger(child, false);
  if (!link) return;
  if (!status) {
    link->flags &= ~kActive;
    return;
  }
  // Set before DriveAttach, so that AddChild finds the pair active and returns without replacing
  // the stored pose.
  link->flags |= kActive;
  link->driver->DriveAttach(child, link->flags, static_cast<int>(link->bone), link->childBone);
}

void zVazUruvinLink::DriveReset(xJQEntity* child) {
  zVazUruvinLink* link = FirstWithPassenger(child, true);
  if (!link) return;
  link->driver->DriveAttach(child, link->flags, static_cast<int>(link->bone), link->childBone);
  child->DriveMovedNoPass();
}

void zVazUruvinLink::Moved(xJQEntity* object, bool origin) {
  if (!object) return;
  if (origin) {
    ForEachLink([&](zVazUruvinLink& l) {
      if (l.driver == object && l.Active()) l.flags |= kMoved;
      return true;
    });
  } else if (object->IsDrivable()) {
    // For an entity that rides nothing this can be a link it drives; one mark is enough, as
    // ProcessMoves starts from the oldest sibling.
    if (zVazUruvinLink* link = object->DriveGetDriver()) link->flags |= kMoved;
  } else if (zVazUruvinLink* link = FirstWithPassenger(object, false); link && link->Active()) {
    link->flags |= kMoved;
  }
}

void zVazUruvinLink::ProcessMoves(float dt) {
  ForEachLink([&](zVazUruvinLink& l) {
    // A bone can move while its entity stands still, so bone links need no mark. Moving a family
    // clears the marks of its active links, so siblings that were only marked are not moved again
    // later in the scan.
    if (l.flags & (kMoved | kBone)) MOVE(OldestSibling(&l), dt);
    return true;
  });
}

zVazUruvinLink* zVazUruvinLink::OldestSibling(zVazUruvinLink* link) {
  while (link && link->olderSiblingLink) link = link->olderSiblingLink;
  return link;
}

void zVazUruvinLink::MOVE(zVazUruvinLink* first, float dt) {
  for (zVazUruvinLink* link = first; link; link = link->siblingLink) {
    // The walk does not go on to this passenger's riders either.
    if (!link->Active()) continue;
    link->flags &= ~kMoved;
    if (xMat4x3* m = link->driver->DriveGetCurMat(static_cast<int>(link->bone))) {
      link->passenger->DriveCauseMove(m, &link->relativeMat, (link->flags & kDelta) ? &link->lastMat : nullptr,
                                      &link->passengerOriginalMat, (link->flags & kRotate) != 0,
                                      (link->flags & kYawOnly) != 0, link->yaw, link->childBone, dt);
    }
    // Riders follow after their driver has been placed, so they read its new matrix.
    if (link->childLink) MOVE(OldestSibling(link->childLink), dt);
    if (link->flags & kDelta) {
      // Kept for the next pass, whose delta runs from the driver's pose at this point.
      if (xMat4x3* m = link->driver->DriveGetCurMat(static_cast<int>(link->bone))) xMat4x3OrthoInv(&link->lastMat, m);
    }
  }
}
