// Template entities: a template stands for the placed objects stamped out
// together from one authored prefab. Its members are the objects whose uids
// follow the template's childStartUID in steps of 4096. The template forwards
// the events it receives to its members, and it has links of its own that it
// lends to events its members receive (delivery, Core/x/xEvent.h), except
// for events the members themselves send to it.
//
//   tmpl->Setup();                                  // at scene set-up, members exist
//   zEntEvent(tmpl, eEvent_Disable);                // every member is disabled
//   if (tmpl->IsMemberUID(uid)) ...
//   if (tmpl->MembersSendEvent(eEvent_Start)) ...   // a member links Start to the template
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

#include <cstddef>

namespace World {

struct TemplateAsset;

// One event type that a member's link sends to its template.
struct TemplateEventSent {
  s32 eventType;
  EmbeddedTreeNode tnode;
};

struct lt_TemplateEventSent {
  int operator()(const TemplateEventSent* a, const TemplateEventSent* b) const {
    return a->eventType < b->eventType ? -1 : a->eventType > b->eventType;
  }
};

class TemplateEntity : public xJQEntity {
 public:
  using EventTree = EmbeddedTreeAVL<TemplateEventSent, lt_TemplateEventSent, offsetof(TemplateEventSent, tnode)>;

  // The base from the asset, the template's own links and event function.
  TemplateEntity(EntityHandleBase* handle, const TemplateAsset* asset);
  static Entity* Create(EntityHandleBase* handle, void* asset);

  // Builds the member list (the member slots' loaded scripted objects, in
  // slot order, each told its template) and the table of events the
  // members' links send to the template. A template its author disabled
  // then disables its members.
  void Setup();
  // The asset found again by uid, the authored flags, the set-up again.
  void DebugReset();
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);

  // Member 0, or null without members.
  xJQEntity* GetPrimaryMember() const { return memberCount ? memberList[0] : nullptr; }
  void GetTemplateMembers(xJQEntity**& list, unsigned& count) const {
    list = memberList;
    count = memberCount;
  }

  // Whether uid lies in the template's member range.
  bool IsMemberUID(u64 uid) const;
  // Whether a member's link sends this event to the template.
  bool MembersSendEvent(u32 event) const;

  const TemplateAsset* asset = nullptr;
  u32 memberCount = 0;
  xJQEntity** memberList = nullptr;  // watermark memory, released with the scene's level
  TemplateEventSent* eventBuf = nullptr;
  u32 eventBufSize = 0;
  EventTree eventTree;

 private:
  // Entries the member list and the event buffer hold; a set-up that needs
  // more takes new blocks.
  u32 memberCapacity = 0;
  u32 eventBufCapacity = 0;
};

}  // namespace World
