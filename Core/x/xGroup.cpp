/*
 * Builds groups from assets, resolves their uids into a list of untyped pointers, and forwards
 * events to those items. One asset flag decides whether the pointers are objects or entity
 * handles, and each typed accessor checks it before casting. Setup must fill the list before a
 * draw or a recursive search can find anything; the count and index accessors run it themselves.
 * Events enter at EventCB, which handles the group's own commands and hands the rest to PassOn,
 * where a random draw or the whole list receives them.
 */
#include "Core/x/xGroup.h"

#include "Core/x/xEnt.h"
#include "Core/x/xGameHost.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace Vuva {

namespace {
constinit const Schema::Field kGroupFields[] = {
    SCHEMA_EMBED(xGroupAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(xGroupAsset, itemCount),
    SCHEMA_VALUE(xGroupAsset, maxDynamicSize),
    SCHEMA_VALUE(xGroupAsset, maxItemsToSelect),
    SCHEMA_VALUE(xGroupAsset, flags),
    SCHEMA_EMBED(xGroupAsset, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(xGroupAsset, firstItemMarker),
};
// The uids start right after the 40-byte record, where Items() reads them: uid i lies at byte 40 +
// 8 * i, so uid 2 is at 56. The count here must agree with the loop in Setup.
constinit const Schema::Step kGroupSteps[] = {
    Schema::Follow("items", Schema::Data(8, SCHEMA_COUNT(xGroupAsset, itemCount), 8)),
};
}  // namespace

constinit const Schema::Record kGroupRecord = SCHEMA_RECORD_STEPS(xGroupAsset, "Group", kGroupFields, kGroupSteps, 8);
SCHEMA_REGISTER(kGroupRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* xGroupAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xGroup, xGroupAsset>(handle, asset);
}

static const Util::RTTID_Registrar gGroupRegistrar(Util::RTTID_Group, nullptr, &xGroupAsset::Create);

}  // namespace Vuva

namespace {

// Groups inside groups deeper than this are not searched.
constexpr int kMaxGroupNesting = 16;

constexpr u32 kItemUidAt = 0;  // the add and remove item records: uid

int IndexOf(const Util::PoolArray<void*>& list, const void* item) {
  for (int i = 0; i < list.Size(); ++i) {
    if (list[i] == item) return i;
  }
  return -1;
}

}  // namespace

xGroup::xGroup(World::EntityHandleBase* handle, const Vuva::xGroupAsset* a) : xJQEntity(handle) { Init(a); }

// asset and linkArray point into the asset's own memory, so that memory must outlive the group or
// be replaced as xGroupDebugReset does.
void xGroup::Init(const Vuva::xGroupAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  eventFunc = EventCB;
  linkArray = &a->EventLinksNew;
  AllocateLists();
  lastRandomItem = nullptr;
  flg_group = 0;
  baseFlags |= eBaseFlag_IsGroup;
}

// Both lists hold the larger of the item count and the dynamic size; they
// live in the watermark stack until the scene's level goes.
void xGroup::AllocateLists() {
  // Comparing as int keeps a maxDynamicSize of -1 negative: 3 items with -1 give a capacity of 3,
  // and 3 items with 10 give 10.
  const int capacity = std::max<int>(asset->itemCount, asset->maxDynamicSize);
  const auto list = [&] {
    return static_cast<void**>(
        xMemAlloc(Memory::GlobalHeap, static_cast<u32>(capacity * sizeof(void*)), 0, eMemMgrTag_Scene));
  };
  items.SetPool(list(), capacity);
  // Without the no-repeats flag the bag has a capacity but no memory, so nothing may be pushed to
  // it; Draw and RemoveItem check the flag before using it.
  unusedItems.SetPool(asset->flags & eGroupAsset_NoRepeats ? list() : nullptr, capacity);
}

// Repeated calls cost only the flag test until SceneExit or a debug reset clears eGroup_SetUp. The
// list is emptied first, so objects added before this runs are lost.
void xGroup::Setup() {
  baseFlags |= eBaseFlag_IsGroup;
  if (flg_group & eGroup_SetUp) return;
  items.Clear();
  const World::EntityManager* mgr = World::GetEntityManager();
  const bool handles = asset->flags & eGroupAsset_EntityHandles;
  for (u32 i = 0; i < asset->itemCount; ++i) {
    const u64 uid = asset->Items()[i];
    if (handles) {
      // A uid that finds nothing is skipped, so an item's index in the list can be lower than its
      // index in the asset. Unlike AddItem, this loop does not drop duplicates.
      if (World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr) {
        flg_group |= eGroup_HoldsHandles;
        items.PushBack(h);
      }
    } else if (xBase* obj = zSceneFindObject(uid)) {
      flg_group |= eGroup_HoldsObjects;
      items.PushBack(obj);
    }
  }
  flg_group |= eGroup_SetUp;
}

// A new item is not put into the bag; it can be drawn there only after the next refill.
void xGroup::AddItem(xBase* obj) {
  if (asset->flags & eGroupAsset_EntityHandles) {
    OSReport("xGroup %016llx: holds entity handles; an object is not added\n", static_cast<unsigned long long>(id));
    return;
  }
  if (!obj || items.Full() || IndexOf(items, obj) >= 0) return;
  items.PushBack(obj);
}

void xGroup::RemoveItem(xBase* obj) {
  if (!obj) return;
  const int i = IndexOf(items, obj);
  if (i >= 0) items.Remove(i, nullptr);
  // The bag holds its own copy of the pointer, so it must lose the item too, or a later draw could
  // still return it.
  if (asset->flags & eGroupAsset_NoRepeats) {
    const int u = IndexOf(unusedItems, obj);
    if (u >= 0) unusedItems.Remove(u, nullptr);
  }
}

void xGroup::ClearList() {
  items.Clear();
  unusedItems.Clear();
  lastRandomItem = nullptr;
}

// Gives null for a group that is not random, which PassOn takes as a sign to address the whole
// list. The pick is untyped; the two public wrappers cast it by the handle flag.
void* xGroup::Draw() {
  if (!(asset->flags & eGroupAsset_Random)) return nullptr;
  const bool bag = asset->flags & eGroupAsset_NoRepeats;
  // The bag is refilled only when empty, so with distinct items each one comes up once before any
  // returns.
  if (bag && unusedItems.Empty()) {
    for (int i = 0; i < items.Size(); ++i) unusedItems.PushBack(items[i]);
  }
  Util::PoolArray<void*>& from = bag ? unusedItems : items;
  const u32 n = static_cast<u32>(from.Size());
  if (n == 0) return nullptr;
  u32 index = xrand_RandomChoice(n);
  // Never the previous pick twice running, across a refill of the bag too.
  if (bag && n > 1 && lastRandomItem && from[static_cast<int>(index)] == lastRandomItem) {
    // The second draw leaves out one index, so the step past the previous pick stays in range.
    // With n = 3 and the previous pick at 1, a redraw of 0 stays 0 and a redraw of 1 becomes 2.
    index = xrand_RandomChoice(n - 1);
    if (from[static_cast<int>(index)] == lastRandomItem) ++index;
  }
  void* pick = from[static_cast<int>(index)];
  lastRandomItem = pick;
  if (bag) unusedItems.Remove(static_cast<int>(index), nullptr);
  return pick;
}

xBase* xGroup::GetRandomItem() {
  return asset->flags & eGroupAsset_EntityHandles ? nullptr : static_cast<xBase*>(Draw());
}

World::EntityHandleBase* xGroup::GetRandomHandle() {
  return asset->flags & eGroupAsset_EntityHandles ? static_cast<World::EntityHandleBase*>(Draw()) : nullptr;
}

u32 xGroup::GetNumItems() {
  Setup();
  return static_cast<u32>(items.Size());
}

xBase* xGroup::GetItem(u32 i) {
  Setup();
  if ((asset->flags & eGroupAsset_EntityHandles) || i >= static_cast<u32>(items.Size())) return nullptr;
  return static_cast<xBase*>(items[static_cast<int>(i)]);
}

World::EntityHandleBase* xGroup::GetItemHandle(u32 i) {
  Setup();
  if (!(asset->flags & eGroupAsset_EntityHandles) || i >= static_cast<u32>(items.Size())) return nullptr;
  return static_cast<World::EntityHandleBase*>(items[static_cast<int>(i)]);
}

// A non-null obj is matched by address; with a null obj the uid is matched instead. Being const,
// the search cannot run Setup, so a group not yet set up contributes only what its list already
// holds.
bool xGroup::Contains(u64 uid, const xBase* obj, int depth) const {
  // The outermost group has depth 0, so depths 0 to 16 are searched and 17 is turned away. This
  // also ends the recursion when a group contains itself.
  if (depth > kMaxGroupNesting) {
    OSReport("xGroup %016llx: groups nest deeper than %d; the search stops\n", static_cast<unsigned long long>(id),
             kMaxGroupNesting);
    return false;
  }
  for (int i = 0; i < items.Size(); ++i) {
    const void* it = items[i];
    if (obj && it == obj) return true;
    // Handles are compared by uid only and never entered, since the cast to xBase below would be
    // wrong for them.
    if (asset->flags & eGroupAsset_EntityHandles) {
      if (!obj && static_cast<const World::EntityHandleBase*>(it)->blobUID == uid) return true;
      continue;
    }
    const auto* o = static_cast<const xBase*>(it);
    if (!obj && o->id == uid) return true;
    if (const auto* inner = dynamic_cast<const xGroup*>(o); inner && inner->Contains(uid, obj, depth + 1)) {
      return true;
    }
  }
  return false;
}

// The null test is needed because Contains would take a null obj as a search for uid 0.
bool xGroup::ContainsBase_Recursive(const xBase* obj) const { return obj && Contains(0, obj, 0); }
bool xGroup::ContainsUID_Recursive(u64 uid) const { return Contains(uid, nullptr, 0); }

void xGroup::AddPlayers() {
  xGameHost& host = xGameGetHost();
  // AddItem drops null players and those already present, so this can be repeated without doubling
  // anyone.
  for (int i = 0, n = host.PlayerCount(); i < n; ++i) AddItem(host.Player(i));
}

void xGroup::AddAllPlayers() {
  if (auto* g = dynamic_cast<xGroup*>(zSceneFindObject(World::UID_Make64Bit(kAllPlayersGroupUID)))) g->AddPlayers();
}

// Only the flag is cleared; the old items stay listed until the next Setup empties the list.
void xGroup::SceneExit() {
  const World::EntityManager* mgr = World::GetEntityManager();
  const unsigned n = mgr ? mgr->CountEntityByType(Util::RTTID_Group) : 0;
  for (unsigned i = 0; i < n; ++i) {
    if (auto* g = dynamic_cast<xGroup*>(mgr->FindEntityByType(Util::RTTID_Group, i))) g->flg_group &= ~eGroup_SetUp;
  }
}

void xGroup::PassOn(xBase* from, u32 event, Vuva::EventAny* p) {
  const int selections = asset->maxItemsToSelect;
  // Each pass draws afresh; a group that selects at most one item passes
  // the event once.
  for (int pass = 0; pass < std::max(1, selections); ++pass) {
    xBase* item = GetRandomItem();
    if (event == eEvent_FastVisible || event == eEvent_FastInvisible) {
      // Enabled entities are shown or hidden at once, without an event.
      const auto showOrHide = [&](xBase* target) {
        xEnt* ent = xBaseAsEnt(target);
        if (ent && xBaseIsEnabled(ent)) {
          if (event == eEvent_FastVisible) {
            xEntShow(ent);
          } else {
            xEntHide(ent);
          }
        } else {
          zEntEvent(from, target, event, p);
        }
      };
      if (item) {
        showOrHide(item);
      } else {
        for (u32 i = 0; i < GetNumItems(); ++i) showOrHide(GetItem(i));
      }
      // Fast show and hide end after the first pass, whatever the selection count.
      return;
    }
    if (item) {
      zEntEvent(from, item, event, p);
    } else if (selections <= 1) {
      for (u32 i = 0; i < GetNumItems(); ++i) zEntEvent(from, GetItem(i), event, p);
    }
  }
}

// Cases that return keep the event to the group itself; those that break pass it on. The contents
// events are first rewritten to the plain event, so a nested group receiving Reset from
// ResetGroupContents resets itself and does not forward it.
void xGroup::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* g = static_cast<xGroup*>(to);
  switch (event) {
    case eEvent_GroupAddItem:
      if (p) g->AddItem(zSceneFindObject(p->U64(kItemUidAt)));
      return;
    case eEvent_GroupRemoveItem:
      if (p) g->RemoveItem(zSceneFindObject(p->U64(kItemUidAt)));
      return;
    case eEvent_GroupEmptyList:
      g->ClearList();
      return;
    case eEvent_Reset:
      xGroupReset(g);
      return;
    case eEvent_DebugReset:
      xGroupDebugReset(g);
      return;
    case eEvent_GroupAddAllPlayers:
      g->AddPlayers();
      // The event is passed on after the players have joined, so they can receive it as well.
      break;
    case eEvent_EnableGroupContents:
      event = eEvent_Enable;
      break;
    case eEvent_DisableGroupContents:
      event = eEvent_Disable;
      break;
    case eEvent_ResetGroupContents:
      event = eEvent_Reset;
      break;
    default:
      break;
  }
  g->PassOn(from, event, p);
}

// The items stay, including those added at run time. An emptied bag is refilled by the next draw,
// and with no previous pick any item may come first.
void xGroupReset(xGroup* g) {
  xBaseReset(g, &g->asset->base);
  g->baseFlags |= eBaseFlag_IsGroup;
  if (g->asset->flags & eGroupAsset_NoRepeats) g->unusedItems.Clear();
  g->lastRandomItem = nullptr;
}

void xGroupDebugReset(xGroup* g) {
  // An edited asset may have moved: find it again.
  u32 size = 0;
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const void* a = mgr ? mgr->FindAsset(g->id, &size) : nullptr; a && size >= sizeof(Vuva::xGroupAsset)) {
    g->asset = static_cast<const Vuva::xGroupAsset*>(a);
  }
  g->linkArray = &g->asset->EventLinksNew;
  // The item count may have changed with the asset, so the lists are sized again after the asset
  // pointer is updated. Clearing flg_group must come before Setup, which would otherwise return at
  // once.
  g->AllocateLists();
  g->ClearList();
  g->flg_group = 0;
  g->Setup();
  xBaseReset(g, &g->asset->base);
}

void xGroupSave(xGroup* g, xSerial* s) { xBaseSave(g, s); }

void xGroupLoad(xGroup* g, xSerial* s) {
  xBaseLoad(g, s);
  if (g) g->baseFlags |= eBaseFlag_IsGroup;
}
