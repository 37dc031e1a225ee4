// Entity triggers: a trigger volume that watches a fixed set of scene
// objects (listed entities, the members of listed groups, optionally every
// NPC) and reports which of them are inside: per-object reply links, a count
// of entries and exits, and a threshold. Not on the scene's trigger list;
// each tests its own objects once a frame (zTriggerEntity_SceneUpdate).
#pragma once

#include "Game/Scene/zTrigger.h"

namespace Vuva {

struct TriggerEntityAsset {
  TriggerJQBase head;
  Schema::Array<BE<u64>> Entities;
  u8 DetectAllNPCs;
  u8 DetectAllNMEs;
  u8 pad[2];
  BE<u32> Threshold;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(TriggerEntityAsset) == 112 && offsetof(TriggerEntityAsset, Entities) == 96 &&
              offsetof(TriggerEntityAsset, DetectAllNPCs) == 104 && offsetof(TriggerEntityAsset, Threshold) == 108);

extern const Schema::Record kTriggerEntityRecord;

}  // namespace Vuva

// One watched object; an empty slot has no object.
struct zTriggerEntityStatus {
  xBase* basePtr = nullptr;
  u8 isInside : 1 = 0;
  u8 crossedTrigger : 1 = 0;  // the inside state changed in the last update
  u8 isDynamicGroup : 1 = 0;  // a group whose members change at run time
  u8 stillInDynamicGroup : 1 = 0;

  // The object, its flags cleared; a dynamic group marks itself.
  void SetBase(xBase* object);
  bool IsDynamicGroup() const { return isDynamicGroup; }
  void SetStillInDynamicGroup(bool on) { stillInDynamicGroup = on; }
  void SetOutside() {
    crossedTrigger = isInside;
    isInside = 0;
  }
};

struct zTriggerEntityBounds {
  xVec3 center{};
  float radius2 = 0.0f;
};

class zTriggerEntity : public zTrigger {
 public:
  static constexpr unsigned kRTTID = 123;
  static constexpr float kUnboundedRadius2 = 9.9999997e37f;

  zTriggerEntity(World::EntityHandleBase* handle, const Vuva::TriggerEntityAsset* asset);

  // The trigger's move, then its bounds again.
  void DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate, bool yaw,
                      float givenYaw, int bone, float dt) override;

  void Init(const Vuva::TriggerEntityAsset* asset);
  // The status slots and link flags from the record (scene set-up).
  void DoSetup();
  // Who is inside, the replies and the count and threshold events.
  void Update();
  void Reset();
  void DebugReset();
  void UpdateBounds();
  // The members of the dynamic groups into and out of their slots.
  void UpdateDynamicCollections();
  void SendReplyEvent(int index);
  static int FindMaxNumberOfChildrenRecursive(const xBase* object);
  zTriggerEntityStatus* FillBaseCheckRecursive(const xBase* object, zTriggerEntityStatus* next, bool top);
  static void EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);

  int threshold = 0;
  int numberOfEntitiesWasInside = 0;
  int numberOfBaseStatus = 0;
  zTriggerEntityStatus* baseStatus = nullptr;
  const Vuva::TriggerEntityAsset* triggerEntAsset = nullptr;
  zTriggerEntityBounds entityTriggerBounds;
  u8 hasReplyLinkEnt : 1 = 0;
  u8 hasAnyLink : 1 = 0;
  u8 hasThresholdLink : 1 = 0;
  u8 hasDynamicGroups : 1 = 0;

 private:
  static int FindChildren(const xBase* object, int depth);
  zTriggerEntityStatus* Fill(const xBase* object, zTriggerEntityStatus* next, int depth);
};

// The children of an object: a group's capacity and items, none for
// anything else (NPCs answer none).
int zBase_GetChildrenBaseCount(const xBase* object);
xBase* zBase_GetChildBase(const xBase* object, int i);

// Update() of every entity trigger of the scene.
void zTriggerEntity_SceneUpdate();
