/*
 * Groups scripted objects, found by evenly spaced uids, under a template that forwards the events
 * it receives to them. Setup turns the uid slots into memberList, marks each member with its
 * parent and records which events the members' links send back. EventCB relies on that list and
 * those marks, so members are reached only after Setup has run. DebugReset fetches the asset again
 * and repeats Setup, which reuses its arrays when they are large enough.
 */
#include "Core/x/TemplateEntity.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Memory/Memory.h"
#include "Engine/World/Assets/TemplateAsset.h"
#include "Platform/OS/OS.h"

#include <algorithm>

namespace World {

namespace {

// The uids of neighbouring slots lie this far apart, so the low 12 bits are the same throughout a
// template.
constexpr u32 kSlotStep = 4096;
// The lower word holds 2^20 distinct slots; beyond that the uids repeat.
constexpr u32 kMaxSlots = 1u << 20;

// Only the lower word advances, and it wraps without a carry into the upper: a lower word of
// 0xFFFFF010 gives 0x00000010 for slot 1.
u64 SlotUID(const TemplateAsset* asset, u32 slot) {
  const u64 start = asset->childStartUID;
  return (start & 0xFFFFFFFF'00000000ull) | static_cast<u32>(static_cast<u32>(start) + slot * kSlotStep);
}

}  // namespace

TemplateEntity::TemplateEntity(EntityHandleBase* handle, const TemplateAsset* a) : xJQEntity(handle), asset(a) {
  xBaseInit(this, &a->base);
  linkArray = &a->links;
  eventFunc = EventCB;
}

Entity* TemplateEntity::Create(EntityHandleBase* handle, void* asset) {
  return CreateObject<TemplateEntity, TemplateAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTemplateRegistrar(Util::RTTID_TemplateInst, nullptr, &TemplateEntity::Create);

// Tests the number alone, so the uid of an empty slot counts as well. With a start ending in
// 0x5010, a uid ending in 0x7010 has the same low 12 bits and is slot 2, a member when widgetCount
// is at least 3.
bool TemplateEntity::IsMemberUID(u64 uid) const {
  const u64 start = asset->childStartUID;
  if ((uid >> 32) != (start >> 32)) return false;
  const u32 lower = static_cast<u32>(uid), startLower = static_cast<u32>(start);
  if ((lower & (kSlotStep - 1)) != (startLower & (kSlotStep - 1))) return false;
  // A uid below the start wraps to a huge unsigned difference and fails the same comparison.
  return lower / kSlotStep - startLower / kSlotStep < asset->widgetCount;
}

// Answers from the tree as the last Setup built it; links are not searched here.
bool TemplateEntity::MembersSendEvent(u32 event) const {
  TemplateEventSent key;
  key.eventType = static_cast<s32>(event);
  return eventTree.Find(&key) != nullptr;
}

void TemplateEntity::Setup() {
  const EntityManager* mgr = GetEntityManager();
  const u32 slots = std::min<u32>(asset->widgetCount, kMaxSlots);
  // The scripted object loaded in a member slot, or null.
  auto member = [&](u32 slot) -> xJQEntity* {
    const EntityHandleBase* h = mgr ? mgr->FindHandle(SlotUID(asset, slot)) : nullptr;
    Entity* e = h ? h->GetEntity() : nullptr;
    if (!e || !Util::IsType<xJQEntity>(e->typeID)) return nullptr;
    if (e == this) {
      OSReport("TemplateEntity %016llx: lies in its own member range; it is not its own member\n",
               static_cast<unsigned long long>(id));
      return nullptr;
    }
    return static_cast<xJQEntity*>(e);
  };

  u32 count = 0;
  // Counting first lets the list be allocated once at its exact size. Empty slots and objects that
  // are not scripted are passed over, so memberList has no gaps.
  for (u32 j = 0; j < slots; ++j) count += member(j) ? 1 : 0;
  if (count > memberCapacity) {
    memberList = static_cast<xJQEntity**>(
        xMemAlloc(Memory::GlobalHeap, static_cast<u32>(count * sizeof(xJQEntity*)), 0, eMemMgrTag_Scene));
    memberCapacity = count;
  }
  memberCount = count;
  u32 n = 0;
  for (u32 j = 0; j < slots && n < count; ++j) {
    if (xJQEntity* m = member(j)) {
      memberList[n++] = m;
      // EventCB recognises a member's own events by this mark.
      m->templateParent = this;
    }
  }

  // The events the members' links send to the template.
  auto eachLinkToTemplate = [&](auto&& use) {
    for (u32 i = 0; i < memberCount; ++i) {
      const Vuva::LinkAsset* links = memberList[i]->linkArray;
      for (u32 k = 0; links && k < links->EventLinksArray.count; ++k) {
        const Vuva::LinkAssetBaseNew& link = links->EventLinksArray.data.Get()[k];
        // Only links aimed at this template count; those to other objects are ignored.
        if (link.dstAssetID == id) use(link);
      }
    }
  };
  u32 sent = 0;
  eachLinkToTemplate([&](const Vuva::LinkAssetBaseNew&) { ++sent; });
  if (sent > eventBufCapacity) {
    eventBuf = static_cast<TemplateEventSent*>(
        xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sent * sizeof(TemplateEventSent)), 0, eMemMgrTag_Scene));
    eventBufCapacity = sent;
  }
  eventBufSize = sent;
  // The tree's nodes lie inside eventBuf's entries, so it is emptied before they are written
  // again.
  eventTree.Clear();
  u32 e = 0;
  eachLinkToTemplate([&](const Vuva::LinkAssetBaseNew& link) {
    if (e == sent) return;
    TemplateEventSent* entry = &eventBuf[e++];
    entry->eventType = link.dstEvent.type;
    entry->tnode.Init();
    // An event sent by several links enters the tree once, though each link uses an entry: types
    // 5, 5 and 7 fill three entries and two nodes.
    if (!eventTree.Find(entry)) eventTree.Insert(entry);
  });

  // Disabled by its author: it passes "Disable" on to its members.
  if (!xBaseIsEnabled(this)) {
    xBaseEnable(this);
    zEntEvent(this, eEvent_Disable);
  }
}

void TemplateEntity::DebugReset() {
  u32 size = 0;
  const EntityManager* mgr = GetEntityManager();
  // The asset is looked up by id again because it may have been replaced. One that is missing or
  // smaller than a TemplateAsset leaves the old pointer in use.
  if (const void* a = mgr ? mgr->FindAsset(id, &size) : nullptr; a && size >= sizeof(TemplateAsset)) {
    asset = static_cast<const TemplateAsset*>(a);
  }
  // The links lie inside the asset, so this pointer has to follow it.
  linkArray = &asset->links;
  xBaseReset(this, &asset->base);
  Setup();
}

void TemplateEntity::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* p) {
  auto* t = static_cast<TemplateEntity*>(to);
  // Handled by the template alone; members do not receive it.
  if (event == eEvent_DebugReset) {
    t->DebugReset();
    return;
  }
  // Resets the template's own state, then carries on so that the members are reset too.
  if (event == eEvent_Reset) xBaseReset(t, &t->asset->base);
  // What a member sends its template goes no further.
  if (from && from->templateParent == t) return;
  // A link of the template's own that carries this event to one member
  // does the forwarding itself.
  for (u32 i = 0; t->linkArray && i < t->linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& link = t->linkArray->EventLinksArray.data.Get()[i];
    if (static_cast<u32>(link.srcEvent.type.Get()) != event || !t->IsMemberUID(link.dstAssetID)) continue;
    // One matching link is enough to stop the forwarding to every member, not just to the one it
    // names. A link that checks parameters counts only when they match.
    if (!link.chkSourceParams || LinkParametersMatch(event, p, &link, t)) return;
  }
  // Translated after the link test, so links are compared with the event as it arrived, while
  // members get the plain form.
  if (event == eEvent_DisableGroupContents) event = eEvent_Disable;
  if (event == eEvent_EnableGroupContents) event = eEvent_Enable;
  if (event == eEvent_DrivenBy) {
    // Goes to the primary member only and keeps the original sender; the loop below names the
    // template as sender instead.
    zEntEvent(from, t->GetPrimaryMember(), event, p);
    return;
  }
  for (u32 i = 0; i < t->memberCount; ++i) zEntEvent(t, t->memberList[i], event, p);
}

}  // namespace World
