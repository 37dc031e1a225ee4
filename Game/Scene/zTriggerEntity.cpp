/*
 * Keeps a table with one slot per watched object and works out each frame which of them stand
 * inside the trigger. DoSetup sizes and fills the table from the record and notes which kinds of
 * links exist, so Update can skip events nobody listens to. Update first refreshes the slots of
 * dynamic groups, then tests positions, and last sends replies to the objects and count events to
 * itself. The table's size is fixed between set-ups, so groups reserve slots for their full
 * capacity, not just for their present members.
 */
#include "Game/Scene/zTriggerEntity.h"

#include "Core/x/TemplateEntity.h"
#include "Core/x/xEnt.h"
#include "Core/x/xGroup.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <algorithm>

namespace Vuva {

namespace {
constinit const Schema::Field kTriggerEntityFields[] = {
    SCHEMA_EMBED(TriggerEntityAsset, head, kTriggerJQBaseRecord),
    SCHEMA_ARRAY(TriggerEntityAsset, Entities, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(TriggerEntityAsset, DetectAllNPCs),
    SCHEMA_VALUE(TriggerEntityAsset, DetectAllNMEs),
    SCHEMA_VALUE(TriggerEntityAsset, Threshold),
};
}  // namespace

constinit const Schema::Record kTriggerEntityRecord =
    SCHEMA_RECORD(TriggerEntityAsset, "TriggerEnt", kTriggerEntityFields, 8);
SCHEMA_REGISTER(kTriggerEntityRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* TriggerEntityAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zTriggerEntity, TriggerEntityAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTriggerEntityRegistrar(Util::RTTID_TriggerEnt, nullptr,
                                                           &TriggerEntityAsset::Create);

}  // namespace Vuva

namespace {

constexpr u32 kEntityTriggerReset = 0xA8B93047, kEntityTriggerDebugReset = 0x389E01C0,
              kEntityTriggerDisable = 0x71E42988;
constexpr u32 kTypeNPCBase = 73, kTypeNPCEntity = 72, kTypePlayer = 111, kTypeTemplate = 160,
              kTypeProjectileSpawner = 239, kTypeGroup = 105;
// Groups nest; a group that (through others) holds itself stops here.
constexpr int kMaxChildDepth = 32;

xGroup* AsGroup(const xBase* o) {
  return o && o->baseType == kTypeGroup ? dynamic_cast<xGroup*>(const_cast<xBase*>(o)) : nullptr;
}

// Where the object stands, when it can be inside anything.
bool EntityTriggerPosition(xBase* o, xVec3& p) {
  // A dead NPC, or one without model data, counts as being nowhere and so as outside. If
  // zNPCBaseFrom yields nothing, the general entity test below decides.
  if (o->baseType == kTypeNPCBase || o->baseType == kTypeNPCEntity) {
    if (zNPCBase* npc = zNPCBaseFrom(o)) {
      if (!npc->alive || !npc->jqModel.data) return false;
      p = npc->GetPosition();
      return true;
    }
  }
  auto* ent = dynamic_cast<xEnt*>(o);
  if (!ent) return false;
  // Players are accepted without the entity and model checks that everything else must pass.
  if (o->baseType != kTypePlayer && (!xBaseIsEntity(o) || !ent->jqModel.data)) return false;
  p = ent->GetPosition();
  return true;
}

// A c of 0 means there is no third event; the extra test keeps a link whose source type is 0 from
// matching it.
bool SourceIs(const Vuva::LinkAssetBaseNew& l, u32 a, u32 b, u32 c = 0) {
  const u32 src = static_cast<u32>(l.srcEvent.type.Get());
  return src == a || src == b || (c && src == c);
}

}  // namespace

// Answers the capacity and not the current number of items, so that slots exist for members who
// join later.
int zBase_GetChildrenBaseCount(const xBase* object) {
  const xGroup* g = AsGroup(object);
  return g ? g->GetMaxCapacity() : 0;
}

xBase* zBase_GetChildBase(const xBase* object, int i) {
  xGroup* g = AsGroup(object);
  return g && i >= 0 ? g->GetItem(static_cast<u32>(i)) : nullptr;
}

void zTriggerEntityStatus::SetBase(xBase* object) {
  basePtr = object;
  isInside = crossedTrigger = isDynamicGroup = stillInDynamicGroup = 0;
  if (const xGroup* g = AsGroup(object); g && g->IsDynamic()) isDynamicGroup = 1;
}

zTriggerEntity::zTriggerEntity(World::EntityHandleBase* handle, const Vuva::TriggerEntityAsset* a)
    : zTrigger(handle, nullptr) {
  if (a) Init(a);
}

// Leaves the table empty, so an Update before DoSetup has no slots to walk.
void zTriggerEntity::Init(const Vuva::TriggerEntityAsset* a) {
  zTriggerInit(this, &a->head);
  linkArray = &a->head.EventLinksNew;
  eventFunc = EventHandler;
  threshold = numberOfEntitiesWasInside = numberOfBaseStatus = 0;
  baseStatus = nullptr;
  hasReplyLinkEnt = hasAnyLink = hasThresholdLink = hasDynamicGroups = 0;
  triggerEntAsset = a;
}

// Counts a slot for each place in the group, empty ones too, plus the slots of nested groups. A
// group of capacity 4 that holds a group of capacity 3 gives 4 + 3 = 7. A group of capacity 1 that
// holds itself stops at 32.
int zTriggerEntity::FindChildren(const xBase* object, int depth) {
  if (depth >= kMaxChildDepth) return 0;
  int n = 0;
  const int count = zBase_GetChildrenBaseCount(object);
  for (int i = 0; i < count; ++i) {
    const xBase* child = zBase_GetChildBase(object, i);
    n += child ? 1 + FindChildren(child, depth + 1) : 1;
  }
  return n;
}

int zTriggerEntity::FindMaxNumberOfChildrenRecursive(const xBase* object) {
  return FindChildren(object, 0);
}

// Lays the slots out depth first: each child is followed directly by its own children. The order,
// the empty places and the depth limit must match FindChildren, whose count sized the table; the
// end check stops the walk if a group has grown since.
zTriggerEntityStatus* zTriggerEntity::Fill(const xBase* object, zTriggerEntityStatus* next, int depth) {
  if (depth >= kMaxChildDepth) return next;
  const int count = zBase_GetChildrenBaseCount(object);
  zTriggerEntityStatus* end = baseStatus + numberOfBaseStatus;
  for (int i = 0; i < count && next < end; ++i) {
    xBase* child = zBase_GetChildBase(object, i);
    next->SetBase(child);
    if (next->IsDynamicGroup()) hasDynamicGroups = 1;
    ++next;
    if (child) next = Fill(child, next, depth + 1);
  }
  return next;
}

zTriggerEntityStatus* zTriggerEntity::FillBaseCheckRecursive(const xBase* object, zTriggerEntityStatus* next, bool) {
  return Fill(object, next, 0);
}

void zTriggerEntity::DoSetup() {
  const Vuva::TriggerEntityAsset* a = triggerEntAsset;
  threshold = static_cast<int>(static_cast<u32>(a->Threshold));
  zScene* scene = globals.sceneCur;
  const bool npcs = a->DetectAllNPCs || a->DetectAllNMEs;
  const u32 uids = a->Entities.count;
  const BE<u64>* list = uids ? a->Entities.data.Get() : nullptr;

  // First pass: count the slots. The second pass below must visit the same objects, and both skip
  // listed ids that aren't found in the scene. The extra 1 for a listed object is its own slot,
  // ahead of its children.
  int n = 0;
  if (npcs && scene) n += static_cast<int>(scene->SubTypeCount(kTypeNPCBase));
  for (u32 i = 0; i < uids; ++i)
    if (const xBase* o = zSceneFindObject(list[i])) n += 1 + FindMaxNumberOfChildrenRecursive(o);

  baseStatus = n > 0 ? NewArray<zTriggerEntityStatus>(xMemStatic, eMemMgrTag_EntityTrigger, n) : nullptr;
  // Zero slots, or a failed allocation, leaves a count of 0, so the loops over the table do
  // nothing.
  numberOfBaseStatus = baseStatus ? n : 0;
  hasDynamicGroups = 0;

  zTriggerEntityStatus* next = baseStatus;
  zTriggerEntityStatus* end = baseStatus + numberOfBaseStatus;
  if (npcs && scene)
    for (u32 t = 0; t < kSceneBaseTypes; ++t) {
      if (!Util::IsType(t, kTypeNPCBase)) continue;
      // Takes in the types derived from the NPC base as well. An NPC that is also listed in the
      // record gets a second slot below and then counts twice towards the threshold.
      for (xBase* o = scene->baseInfo[t].entz.head; o && next < end; o = zSceneObjectList::Next(o)) (next++)->SetBase(o);
    }
  for (u32 i = 0; i < uids && next < end; ++i) {
    xBase* o = zSceneFindObject(list[i]);
    if (!o) continue;
    next->SetBase(o);
    if (next->IsDynamicGroup()) hasDynamicGroups = 1;
    next = FillBaseCheckRecursive(o, next + 1, true);
  }

  numberOfEntitiesWasInside = 0;
  hasReplyLinkEnt = hasAnyLink = hasThresholdLink = 0;
  for (u32 i = 0; linkArray && i < linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& l = linkArray->EventLinksArray.data.Get()[i];
    // A disabled link raises no flag, so it can't by itself switch on a kind of event.
    if (l.disabled) continue;
    if (SourceIs(l, eTriggerEvent_EnterThreshold, eTriggerEvent_ExitThreshold, eTriggerEvent_ExitAll))
      hasThresholdLink = 1;
    if (SourceIs(l, eTriggerEvent_EnterReply, eTriggerEvent_ExitReply)) hasReplyLinkEnt = 1;
    if (SourceIs(l, eTriggerEvent_EnterAny, eTriggerEvent_ExitAny)) hasAnyLink = 1;
  }
  UpdateBounds();
}

void zTriggerEntity::UpdateBounds() {
  GetCenter(&entityTriggerBounds.center);
  const float r = GetUpdateRadius();
  // Squared to spare Update a square root: a radius of 5 is kept as 25. Without a positive radius
  // the limit is so large that the sphere rejects practically nothing and PointIntersects decides
  // alone.
  entityTriggerBounds.radius2 = r > 0.0f ? r * r : kUnboundedRadius2;
}

void zTriggerEntity::DriveCauseMove(xMat4x3* parent, xMat4x3* relative, xMat4x3* last, xMat4x3* local, bool rotate,
                                    bool yaw, float givenYaw, int bone, float dt) {
  // The base has to move the trigger first; the sphere's centre is read from its new place.
  zTrigger::DriveCauseMove(parent, relative, last, local, rotate, yaw, givenYaw, bone, dt);
  UpdateBounds();
}

void zTriggerEntity::Update() {
  if (!xBaseIsEnabled(this)) return;
  // Done before the position tests, so a member that has just joined is tested in this same frame.
  if (hasDynamicGroups) UpdateDynamicCollections();
  int count = 0;
  for (int i = 0; i < numberOfBaseStatus; ++i) {
    zTriggerEntityStatus& s = baseStatus[i];
    xBase* o = s.basePtr;
    // A template has its primary member tested in its place; without one it counts as outside.
    if (o && o->baseType == kTypeTemplate) {
      auto* t = dynamic_cast<World::TemplateEntity*>(o);
      o = t ? t->GetPrimaryMember() : nullptr;
      if (!o) {
        s.SetOutside();
        continue;
      }
    }
    if (!o || o->baseType == kTypeProjectileSpawner) continue;
    xVec3 p;
    if (!EntityTriggerPosition(o, p)) {
      s.SetOutside();
      continue;
    }
    const float dx = p.x - entityTriggerBounds.center.x, dy = p.y - entityTriggerBounds.center.y,
                dz = p.z - entityTriggerBounds.center.z;
    // The sphere is a cheap first rejection; PointIntersects makes the exact test for what is
    // left.
    if (dx * dx + dy * dy + dz * dz > entityTriggerBounds.radius2 || !PointIntersects(p)) {
      s.SetOutside();
      continue;
    }
    // Must read isInside before the next line sets it. An object that enters gets crossedTrigger
    // 1, and 0 in the next frame if it stays.
    s.crossedTrigger = !s.isInside;
    s.isInside = 1;
    ++count;
  }
  // Replies wait until every slot has been tested, so the events they cause find the table
  // complete for this frame.
  if (hasReplyLinkEnt)
    for (int i = 0; i < numberOfBaseStatus; ++i)
      if (baseStatus[i].basePtr) SendReplyEvent(i);

  const int was = numberOfEntitiesWasInside;
  // Works on the net change: from 2 to 5 inside sends three EnterAny, while one object entering as
  // another leaves sends none.
  if (hasAnyLink) {
    for (int k = was; k < count; ++k) zEntEvent(this, this, eTriggerEvent_EnterAny);
    for (int k = count; k < was; ++k) zEntEvent(this, this, eTriggerEvent_ExitAny);
  }
  if (hasThresholdLink) {
    // With a threshold of 3, going from 2 to 4 sends EnterThreshold once, 4 to 1 sends
    // ExitThreshold, and 1 to 0 sends ExitAll. With a threshold of 0 the first two can't fire, as
    // the count is never below it.
    if (count >= threshold && was < threshold) zEntEvent(this, this, eTriggerEvent_EnterThreshold);
    if (count < threshold && was >= threshold) zEntEvent(this, this, eTriggerEvent_ExitThreshold);
    if (count == 0 && was > 0) zEntEvent(this, this, eTriggerEvent_ExitAll);
  }
  numberOfEntitiesWasInside = count;
}

// Sends the link's destination event straight to the object that crossed, once for each link whose
// source matches the direction. A slot that didn't change in the last test sends nothing.
void zTriggerEntity::SendReplyEvent(int index) {
  const zTriggerEntityStatus& s = baseStatus[index];
  if (!s.crossedTrigger || !s.basePtr) return;
  const u32 source = s.isInside ? eTriggerEvent_EnterReply : eTriggerEvent_ExitReply;
  for (u32 i = 0; linkArray && i < linkArray->EventLinksArray.count; ++i) {
    const Vuva::LinkAssetBaseNew& l = linkArray->EventLinksArray.data.Get()[i];
    if (static_cast<u32>(l.srcEvent.type.Get()) != source) continue;
    Vuva::EventAny param;
    const bool has = xLinkRecord(l.dstEvent.v.Get(), this, &param);
    zEntEvent(this, source, s.basePtr, static_cast<u32>(l.dstEvent.type.Get()), has ? &param : nullptr, FE_NO);
  }
}

void zTriggerEntity::UpdateDynamicCollections() {
  for (int g = 0; g < numberOfBaseStatus; ++g) {
    if (!baseStatus[g].isDynamicGroup || !baseStatus[g].basePtr) continue;
    xGroup* group = AsGroup(baseStatus[g].basePtr);
    if (!group) continue;
    // The group's members use the slots right behind its own. A group in slot 4 with capacity 6
    // has slots 5 to 10, cut short at the end of the table.
    const int first = g + 1, last = std::min(g + group->GetMaxCapacity(), numberOfBaseStatus - 1);
    const u32 items = group->GetNumItems();
    for (u32 k = 0; k < items; ++k) {
      xBase* item = group->GetItem(k);
      if (!item) continue;
      bool held = false;
      for (int i = first; i <= last && !held; ++i)
        if (baseStatus[i].basePtr == item) {
          baseStatus[i].SetStillInDynamicGroup(true);
          held = true;
        }
      // A newly joined group with capacity of its own is passed over, since no slots were set
      // aside for its members. Other new items take the first empty slot, and go unwatched if
      // there is none.
      if (held || zBase_GetChildrenBaseCount(item) > 0) continue;
      for (int i = first; i <= last; ++i)
        if (!baseStatus[i].basePtr) {
          baseStatus[i].SetBase(item);
          baseStatus[i].SetStillInDynamicGroup(true);
          break;
        }
    }
    for (int i = first; i <= last; ++i) {
      zTriggerEntityStatus& s = baseStatus[i];
      if (!s.basePtr) continue;
      if (s.stillInDynamicGroup) {
        // The mark lasts for one pass; clearing it here makes the next frame prove membership
        // again.
        s.SetStillInDynamicGroup(false);
        continue;
      }
      if (zBase_GetChildrenBaseCount(s.basePtr) > 0) continue;
      if (s.isInside) {
        s.SetOutside();
        // The reply has to go out before SetBase clears the slot, which would lose both the object
        // and its crossing. The count isn't touched here: Update finds fewer objects inside and
        // sends the count events itself.
        if (hasReplyLinkEnt) SendReplyEvent(i);
      }
      s.SetBase(nullptr);
    }
  }
}

// Forgets who was inside without sending exit events. The slots keep their objects, so those still
// inside enter again at the next Update that runs.
void zTriggerEntity::Reset() {
  for (int i = 0; i < numberOfBaseStatus; ++i) baseStatus[i].isInside = baseStatus[i].crossedTrigger = 0;
  numberOfEntitiesWasInside = 0;
  UpdateBounds();
}

void zTriggerEntity::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::TriggerEntityAsset*>(mgr->FindAsset(id)) : nullptr)
    triggerEntAsset = a;
  // Builds the table anew, because the record just found may list other objects.
  DoSetup();
  Reset();
}

void zTriggerEntity::EventHandler(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* t = static_cast<zTriggerEntity*>(to);
  if (event == kEntityTriggerDebugReset) t->DebugReset();
  // Disabling also clears the inside state, so objects that stay in the volume are reported as
  // entering once Update runs again.
  if (event == kEntityTriggerReset || event == kEntityTriggerDisable) t->Reset();
  zTriggerEventCB(from, to, event, params);
}

void zTriggerEntity_SceneUpdate() {
  zScene* s = globals.sceneCur;
  if (!s) return;
  for (xBase* o = s->baseInfo[Util::RTTID_TriggerEnt].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* t = dynamic_cast<zTriggerEntity*>(o)) t->Update();
}
