/*
 * Keeps every loaded group on one singly linked list and turns the uids in each group's asset into
 * an array of NPC pointers. Load appends a group to the tail once, however often it is called;
 * Setup then builds the member array from the scene's current objects, so it needs the asset Load
 * stored. The destructor unlinks the group.
 */
#include "Game/AI/zNPCGroup.h"

#include "Core/x/xMemMgr.h"
#include "Game/AI/zNPCBase.h"

zNPCGroupBase::~zNPCGroupBase() {
  if (!listed) return;
  for (zNPCGroupBase** link = &sFirst; *link; link = &(*link)->nextGroup) {
    if (*link != this) continue;
    *link = nextGroup;
    break;
  }
}

void zNPCGroupBase::Load(const zNPCGroupType* groupType, Vuva::NPCGroupAsset* groupAsset, unsigned) {
  type = groupType;
  asset = groupAsset;
  eventFunc = EventWrapper;
  if (groupAsset) {
    xBaseInit(this, &groupAsset->base);
    linkArray = &groupAsset->EventLinksNew;
  }
  baseFlags = eBaseFlag_Enabled;
  if (listed) return;
  listed = true;
  zNPCGroupBase** last = &sFirst;
  while (*last) last = &(*last)->nextGroup;
  *last = this;
}

void zNPCGroupBase::Setup() {
  npcs = nullptr;
  npcsNum = 0;
  if (!asset || asset->NPCs.count == 0 || asset->NPCs.data.IsNull()) return;
  const BE<u64>* uids = asset->NPCs.data.Get();
  const u32 count = asset->NPCs.count;
  u32 found = 0;
  // Counts first so that one allocation fits exactly; the filling loop below must apply the same
  // test, or it would write past the end.
  for (u32 i = 0; i < count; ++i) found += uids[i] != 0 && dynamic_cast<zNPCBase*>(zSceneFindObject(uids[i])) != nullptr;
  if (found == 0) return;
  npcs = static_cast<zNPCBase**>(xMemAlloc(Memory::GlobalHeap, found * static_cast<u32>(sizeof(zNPCBase*)), 0,
                                           eMemMgrTag_Enemy));
  if (!npcs) return;
  for (u32 i = 0; i < count; ++i)
    if (zNPCBase* npc = uids[i] != 0 ? dynamic_cast<zNPCBase*>(zSceneFindObject(uids[i])) : nullptr) npcs[npcsNum++] = npc;
}

void zNPCGroupBase::EventWrapper(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) {
  if (auto* group = dynamic_cast<zNPCGroupBase*>(to)) group->SystemEvent(from, to, event, params);
}
