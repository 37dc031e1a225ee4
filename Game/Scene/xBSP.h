// BSP visibility: a piece of level geometry whose visibility events switch,
// or triggers count up and down, and which shows or hides a whole reference
// group of objects with it, keeping them out of the update list while hidden.
//
//   xBSP* bsp = ...;                                  // made by its factory from a "BSP" asset
//   zEntEvent(bsp, kBSPEvent_SetModeCounting);
//   zEntEvent(bsp, kBSPEvent_Increment);              // count 1: shown, group shown
//   zEntEvent(bsp, kBSPEvent_Decrement);              // count 0: hidden, group hidden
//
// Floating collectibles, effect spawners, breakaway platforms and lights have
// their own way of being shown and hidden: they register it by base type
// (xBSPSetTypeVisibility). Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Scene/zEnt.h"

class xGroup;
namespace World {
class xJQEntity;
}

namespace Vuva {

// The entity record; VisibilityMode and AlwaysCollide sit in the last four
// bytes of the entity part.
struct BSP {
  xEntAsset ent;
  BE<u64> ReferenceGroup;
  LinkAsset EventLinksNew;

  s8 VisibilityMode() const { return static_cast<s8>(reinterpret_cast<const u8*>(this)[kVisibilityModeAt]); }
  bool AlwaysCollide() const { return reinterpret_cast<const u8*>(this)[kAlwaysCollideAt] != 0; }

  static constexpr u32 kVisibilityModeAt = 260;
  static constexpr u32 kAlwaysCollideAt = 261;
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(BSP) == 280 && offsetof(BSP, ReferenceGroup) == 264 && offsetof(BSP, EventLinksNew) == 272);

extern const Schema::Record kBSPRecord;

}  // namespace Vuva

enum VisibilityMode : s8 {
  ALWAYS_VISIBLE = 0,
  NEVER_VISIBLE = 1,
  VISIBILITY_COUNTING = 2,
};

// The events a BSP entity reads besides "Visible", "Invisible", their fast
// forms and "Reset".
constexpr u32 kBSPEvent_SetModeCounting = 0xF7B1BF9F;  // "BSP Set Visibility Mode Counting"
constexpr u32 kBSPEvent_Increment = 0x6ED8C4AE;        // "BSP Visibility Increment"
constexpr u32 kBSPEvent_Decrement = 0xBEEEA826;        // "BSP Visibility Decrement"

class xBSP : public zEnt {
 public:
  static constexpr unsigned kRTTID = 90;

  xBSP(World::EntityHandleBase* handle, const Vuva::BSP* asset);

  const Vuva::BSP* bspAsset = nullptr;
  u8 visibilityCount = 0;
  u8 prevVisibilityCount = 0;
  VisibilityMode visibilityMode = ALWAYS_VISIBLE;
  bool alwaysCollide = false;
  xGroup* referenceGroup = nullptr;
};

void xBSPEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
// Both counts back to 0.
void xBSPResetVisibility(xBSP* bsp);
// Shows or hides the entity by its mode and count, then its reference group.
void xBSPUpdateVisibility(xBSP* bsp);
// The group's items follow: base flag 0x0200 and the update bit, then groups
// recursively, entities by their own visible flag and the types with a
// visibility of their own.
void xBSPUpdateVisibilityRefGroup(xBSP* bsp, xGroup* group, bool visible);
void xBSPUpdateVisibilityRefGroup_ForGroups(xBase* item, xBSP* bsp, bool visible);
void xBSPUpdateVisibilityRefGroup_ForEntities(xBase* item, bool visible);
void xBSPUpdateVisibilityRefGroup_ForEverythingElse(xBase* item, bool visible);
void xBSPUpdateVisibilityRefGroup_ForTemplateMembers(World::xJQEntity** members, unsigned count, bool visible);

// Base flag 0x0200 (hidden by BSP visibility) cleared or set.
void xBaseEnableUpdateCullBSP(xBase* b);
void xBaseDisableUpdateCullBSP(xBase* b);

// The BSP-visibility operation of a base type (floating collectibles,
// effect spawners, breakaway platforms, lights); null removes it.
using xBSPTypeVisibilityFn = void (*)(xBase* object, bool visible);
void xBSPSetTypeVisibility(u32 baseType, xBSPTypeVisibilityFn fn);
