// NPC groups: scene objects that name a set of NPCs. The NPC manager sets
// every loaded group up at scene set-up (its members learn their group),
// passes it the scene phases and ticks it every frame; a group's own
// phases and events do nothing. No run-time type of the asset table builds
// groups, so in the product the manager's group passes walk an empty list.
//
//   group->Load(&type, asset, 0);   // on the manager's list from now on
//   group->Setup();                  // npcs: the listed uids that resolve
//
// Main thread only.
#pragma once

#include "Core/x/xBase.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"

class zNPCBase;
class zNPCGroupBase;

namespace Vuva {

// A group's asset: its header, the uids of its NPCs and its event links.
struct NPCGroupAsset {
  xBaseAsset base;
  Schema::Array<BE<u64>> NPCs;
  LinkAsset EventLinksNew;
};
static_assert(sizeof(NPCGroupAsset) == 32 && offsetof(NPCGroupAsset, EventLinksNew) == 24);

}  // namespace Vuva

enum eNPCGroupType : int { eNPCGroupType_Base = 0 };

struct zNPCGroupType {
  eNPCGroupType npcGroupTypeEnum = eNPCGroupType_Base;
  zNPCGroupBase* (*allocateNPCGroupFunction)(World::EntityHandleBase* handle) = nullptr;
  u32 npcGroupTID_ID = 0;
};

class zNPCGroupBase : public xBase {
 public:
  explicit zNPCGroupBase(World::EntityHandleBase* handle) : xBase(handle) {}
  // Off the manager's list; the member array (game memory stack) is the
  // scene's.
  ~zNPCGroupBase() override;

  // Type and asset kept; the event function; base from the asset with only
  // the enabled flag; the asset's links. On the manager's list.
  void Load(const zNPCGroupType* groupType, Vuva::NPCGroupAsset* groupAsset, unsigned);
  // npcs: every listed non-zero uid that names an NPC of the scene, in
  // order (from the game memory stack).
  virtual void Setup();
  virtual void SceneReset() {}
  virtual void SceneExit() {}
  virtual void Update(float /*dt*/) {}
  virtual void SystemEvent(xBase* /*from*/, xBase* /*to*/, unsigned int /*event*/, Vuva::EventAny* /*params*/) {}
  static void EventWrapper(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params);

  // Every loaded group, oldest first.
  template <class Fn>
  static void ForEach(Fn&& fn) {
    for (zNPCGroupBase* g = sFirst; g;) {
      zNPCGroupBase* next = g->nextGroup;
      fn(g);
      g = next;
    }
  }

  const zNPCGroupType* type = nullptr;
  Vuva::NPCGroupAsset* asset = nullptr;
  zNPCBase** npcs = nullptr;
  unsigned npcsNum = 0;

 private:
  static inline zNPCGroupBase* sFirst = nullptr;
  zNPCGroupBase* nextGroup = nullptr;
  bool listed = false;
};
