// Groups: a list of scripted objects (or, for asset flag 0x4, of entity
// handles) that passes the events it receives on to its items, to all of
// them or to a random pick, optionally drawing without repeats from a bag.
//
//   xGroup* g = ...;                             // made by its factory from a "Group" asset
//   g->Setup();                                  // at scene set-up: items found by uid
//   zEntEvent(g, eEvent_EnableGroupContents);    // every item receives "Enable"
//   xBase* pick = g->GetRandomItem();            // random groups only
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/PoolArray.h"

namespace Vuva {

// The item uids (itemCount of them) follow the record.
struct xGroupAsset {
  xBaseAsset base;
  BE<u16> itemCount;
  BE<s16> maxDynamicSize;  // -1: not dynamic
  BE<s16> maxItemsToSelect;
  BE<u16> flags;           // xGroupAssetFlag
  LinkAsset EventLinksNew;
  BE<u64> firstItemMarker;

  const BE<u64>* Items() const { return reinterpret_cast<const BE<u64>*>(this + 1); }
  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xGroupAsset) == 40 && offsetof(xGroupAsset, EventLinksNew) == 24);

extern const Schema::Record kGroupRecord;

}  // namespace Vuva

enum xGroupAssetFlag : u16 {
  eGroupAsset_Random = 0x1,        // items are picked at random
  eGroupAsset_NoRepeats = 0x2,     // picks come from a bag of items not yet picked
  eGroupAsset_EntityHandles = 0x4, // items are entity handles found by uid
};

enum xGroupFlag : u32 {
  eGroup_SetUp = 0x1,
  eGroup_HoldsObjects = 0x2,
  eGroup_HoldsHandles = 0x4,
};

class xGroup : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 105;
  // The uid of the group that "add all players" fills (before widening).
  static constexpr u64 kAllPlayersGroupUID = 0x8F012CAB;

  xGroup(World::EntityHandleBase* handle, const Vuva::xGroupAsset* asset);

  void Init(const Vuva::xGroupAsset* asset);
  // Finds the asset's items by uid (once per scene).
  void Setup();
  // Appends an object; refused when the group is full, the object null or
  // already in it, or the group holds entity handles.
  void AddItem(xBase* obj);
  void RemoveItem(xBase* obj);
  void ClearList();
  // A random item of a random group of scripted objects, or null.
  xBase* GetRandomItem();
  // The same for a group of entity handles.
  World::EntityHandleBase* GetRandomHandle();
  u32 GetNumItems();
  // The i-th item as a scripted object (null for entity handles or past the end).
  xBase* GetItem(u32 i);
  World::EntityHandleBase* GetItemHandle(u32 i);
  int GetMaxCapacity() const { return items.Capacity(); }
  bool IsDynamic() const { return asset->maxDynamicSize != -1; }
  bool ContainsBase_Recursive(const xBase* obj) const;
  bool ContainsUID_Recursive(u64 uid) const;
  // Every player of the game's player container (xGameGetHost) joins the
  // group.
  void AddPlayers();
  // The "all players" group takes every player.
  static void AddAllPlayers();
  // Every group sets itself up again in the next scene.
  static void SceneExit();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);

  const Vuva::xGroupAsset* asset = nullptr;
  Util::PoolArray<void*> items;        // xBase* or World::EntityHandleBase*, by eGroup_HoldsHandles
  Util::PoolArray<void*> unusedItems;  // the bag (asset flag 0x2)
  u32 flg_group = 0;
  void* lastRandomItem = nullptr;

  // Both lists anew, empty, at the capacity.
  void AllocateLists();

 private:
  void* Draw();
  // An item is obj (when given) or has the uid; groups inside searched too.
  bool Contains(u64 uid, const xBase* obj, int depth) const;
  void PassOn(xBase* from, u32 event, Vuva::EventAny* param);
};

void xGroupReset(xGroup* g);
void xGroupDebugReset(xGroup* g);
// The base bit only; loading also marks the object a group.
void xGroupSave(xGroup* g, xSerial* s);
void xGroupLoad(xGroup* g, xSerial* s);
