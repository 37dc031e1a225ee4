// Navigation markers and links: placed points over the wall nets and the
// connections between two of them that a path may take where the nets
// themselves give no way (a gap to jump, a ledge to swing from, a way from
// one net of a group to the next). Search maps (Game/AI/zSearchMap.h) carry
// the links; the path finder tells its users how to travel them.
//
//   zNavLink* link = ...;                        // from the scene's list of type 150
//   if (link->IsEnabled() && link->RequiresJump()) ...
//   xVec3 from, to;
//   link->GetStartPos(from);
//   link->GetEndPos(to);
//
// Markers find their net at scene set-up; links then find their markers.
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/AI/zWallNet.h"

namespace Vuva {

struct NavMarker {
  xBaseAsset base;
  BE<float> Pos[3];
  BE<float> Radius;
  u8 DrivenBy;
  u8 pad[3];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(NavMarker) == 36 && offsetof(NavMarker, Radius) == 28 && offsetof(NavMarker, DrivenBy) == 32);

struct NavLink {
  xBaseAsset base;
  BE<u64> Start;
  BE<u64> End;
  BE<u32> Flags;
  LinkAsset EventLinksNew;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(NavLink) == 48 && offsetof(NavLink, Flags) == 32 && offsetof(NavLink, EventLinksNew) == 36);

extern const Schema::Record kNavMarkerRecord;
extern const Schema::Record kNavLinkRecord;

}  // namespace Vuva

class zNavMarker : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 149;
  zNavMarker(World::EntityHandleBase* handle, const Vuva::NavMarker* asset);

  // The position, and the net under it (any net, on or off) with its
  // triangle.
  void Setup();
  // It lies on a net and that net is on.
  bool IsOn() const;

  const Vuva::NavMarker* asset = nullptr;
  xVec3 pos{0, 0, 0};
  zWallNet* wallNet = nullptr;
  int triID = 255;
};

class zNavLink : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 150;
  // Flags bits.
  static constexpr u32 kEnabled = 1u << 0;
  static constexpr u32 kBothWay = 1u << 1;
  static constexpr u32 kRequiresJump = 1u << 2;
  static constexpr u32 kRequiresSwing = 1u << 3;
  static constexpr u32 kActionBothWay = 1u << 4;
  static constexpr u32 kGroupActionOnly = 1u << 5;  // a group path takes it only for its jump or swing

  zNavLink(World::EntityHandleBase* handle, const Vuva::NavLink* asset);

  // Base from the asset, the asset kept, the event handler.
  void Init(const Vuva::NavLink* asset);
  // The two markers by uid, then Reset.
  void Setup();
  // Enabled from the flags, unlocked.
  void Reset();
  // "On", "Off" and "Reset".
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  // Enabled and both markers on.
  bool IsEnabled() const;
  void GetStartPos(xVec3& out) const { out = start ? start->pos : xVec3{0, 0, 0}; }
  void GetEndPos(xVec3& out) const { out = end ? end->pos : xVec3{0, 0, 0}; }
  u32 Flags() const { return asset ? static_cast<u32>(asset->Flags) : 0u; }
  bool IsBothWay() const { return (Flags() & kBothWay) != 0; }
  bool RequiresJump() const { return (Flags() & kRequiresJump) != 0; }
  bool RequiresSwing() const { return (Flags() & kRequiresSwing) != 0; }
  bool IsActionBothWay() const { return (Flags() & kActionBothWay) != 0; }
  // Unlocks the link when that user holds it.
  void ReleaseLock(const xBase* user);

  const Vuva::NavLink* asset = nullptr;
  zNavMarker* start = nullptr;
  zNavMarker* end = nullptr;
  bool enabled = false;
  const xBase* lockedBy = nullptr;
  bool isLooseLock = true;
  // The shared edge of a group's two nets that the link crosses (set when
  // the group's search map is built), as vertices of the start's net.
  const zWallNetVertex* edgeVertex1 = nullptr;
  const zWallNetVertex* edgeVertex2 = nullptr;
};

// The navigation link a scene object is, or null.
zNavLink* zNavLinkFrom(xBase* object);
