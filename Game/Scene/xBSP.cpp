/*
 * Decides whether a piece of level geometry is shown and passes that on to the objects in its
 * reference group. Events change the mode or the count in xBSPEventCB, then xBSPUpdateVisibility
 * works out the result, shows or hides the entity and walks the group. The walk goes down through
 * nested groups and template members, setting a cull flag on each item it reaches and refreshing
 * the scene's update list. Types needing special treatment are served by functions registered
 * through xBSPSetTypeVisibility.
 */
#include "Game/Scene/xBSP.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Core/x/TemplateEntity.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneEvents.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {
constinit const Schema::Field kBSPFields[] = {
    SCHEMA_EMBED(BSP, ent, kxEntAssetRecord),
    ::Schema::ValueField<s8>("VisibilityMode", BSP::kVisibilityModeAt),
    ::Schema::ValueField<u8>("AlwaysCollide", BSP::kAlwaysCollideAt),
    SCHEMA_VALUE(BSP, ReferenceGroup),
    SCHEMA_EMBED(BSP, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kBSPRecord = SCHEMA_RECORD(BSP, "BSP", kBSPFields, 8);
SCHEMA_REGISTER(kBSPRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* BSP::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<xBSP, BSP>(handle, asset);
}

static const Util::RTTID_Registrar gBSPRegistrar(Util::RTTID_BSP, nullptr, &BSP::Create);

}  // namespace Vuva

namespace {

// Reference groups nest; a group that (through others) holds itself stops
// here rather than recursing without end.
constexpr int kMaxGroupDepth = 32;
// Number of group walks now running inside one another; it is back at 0 when the outermost one
// ends.
int gGroupDepth = 0;

// A local static is built at first use, so a type can register from another source file's static
// initialiser whatever the order they run in.
std::vector<std::pair<u32, xBSPTypeVisibilityFn>>& TypeVisibility() {
  static std::vector<std::pair<u32, xBSPTypeVisibilityFn>> table;
  return table;
}

xBSPTypeVisibilityFn FindTypeVisibility(u32 type) {
  for (const auto& [t, fn] : TypeVisibility())
    if (t == type) return fn;
  return nullptr;
}

void RefreshUpdateBit(xBase* o) {
  if (globals.sceneCur) globals.sceneCur->update_list.UpdateShouldUpdate(o);
}

// The flag is changed first, so that the update list is asked about the object in its new state.
void SetHiddenFlag(xBase* o, bool visible) {
  if (visible)
    xBaseEnableUpdateCullBSP(o);
  else
    xBaseDisableUpdateCullBSP(o);
  RefreshUpdateBit(o);
}

}  // namespace

xBSP::xBSP(World::EntityHandleBase* handle, const Vuva::BSP* a) : zEnt(handle), bspAsset(a) {
  if (a) {
    const Vuva::xEntAsset* ent = &a->ent;
    xMat4x3 mat;
    xMat4x3Identity(&mat);
    // A prototype id of 0 means no model. In that case, or when the model cannot be made, the
    // entity is set up at the identity matrix.
    if (static_cast<u64>(ent->modelInstance.modelPrototypeID) != 0) {
      if (World::xJQModel* model = jqModel.Create(ent->modelInstance, World::eDontCastShadow)) mat = model->Mat;
    }
    eventFunc = xBSPEventCB;
    visibilityMode = static_cast<VisibilityMode>(a->VisibilityMode());
    visibilityCount = prevVisibilityCount = 0;
    alwaysCollide = a->AlwaysCollide();
    storedCollisionLayer = static_cast<E_HAVOK_COLLIDE_FILTER_LAYER>(32);
    const u64 group = a->ReferenceGroup;
    // Null when the group does not exist yet or the id names something else; xBSPUpdateVisibility
    // tries again.
    referenceGroup = group ? dynamic_cast<xGroup*>(zSceneFindObject(group)) : nullptr;
    zEntInit(this, ent, mat, 2);
    // Set again so that xBSPEventCB is the handler whatever zEntInit stored there.
    eventFunc = xBSPEventCB;
    linkArray = &a->EventLinksNew;
  }
  // The model starts out shown whatever the record's mode is; the mode takes effect when
  // xBSPUpdateVisibility runs.
  if (World::xJQModel* model = jqModel.data) xModelRender().Show(*model);
}

// Clears both counts, so the next increment is seen as a rise from 0. The mode is not touched, and
// stays as the last event set it.
void xBSPResetVisibility(xBSP* bsp) { bsp->visibilityCount = bsp->prevVisibilityCount = 0; }

// Events that match no case still reach the update at the end, which applies the present state
// again. The scene exit, room end and fade reset events return before it and leave visibility
// alone.
void xBSPEventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  auto* bsp = dynamic_cast<xBSP*>(to);
  if (!bsp) return;
  switch (event) {
    case eEvent_Visible:
    case eEvent_FastVisible:
      bsp->visibilityMode = ALWAYS_VISIBLE;
      break;
    case eEvent_Invisible:
    case eEvent_FastInvisible:
      bsp->visibilityMode = NEVER_VISIBLE;
      break;
    case kBSPEvent_SetModeCounting:
      bsp->visibilityMode = VISIBILITY_COUNTING;
      break;
    case kBSPEvent_Increment:
      // One count, whatever the parameters say; it stops at 255.
      bsp->prevVisibilityCount = bsp->visibilityCount;
      // From 0 the pair becomes previous 0, current 1, which xBSPUpdateVisibility takes as the
      // moment of appearing; the next increment makes it 1 and 2. At 255 both hold 255.
      if (bsp->visibilityCount < 255) ++bsp->visibilityCount;
      break;
    case kBSPEvent_Decrement:
      // One count; it stays at 0 rather than wrapping.
      bsp->prevVisibilityCount = bsp->visibilityCount;
      if (bsp->visibilityCount > 0) --bsp->visibilityCount;
      break;
    case eEvent_Reset:
      xBSPResetVisibility(bsp);
      break;
    case zSceneEvent::SceneExit:
    case zSceneEvent::RoomEnd:
    case eEvent_FadeReset:
      return;
    default:
      break;
  }
  xBSPUpdateVisibility(bsp);
}

void xBSPUpdateVisibility(xBSP* bsp) {
  const bool counting = bsp->visibilityMode == VISIBILITY_COUNTING;
  // The count matters only in counting mode: a count of 2 shows the entity there, while
  // NEVER_VISIBLE hides it with the same count.
  const bool visible = bsp->visibilityMode == ALWAYS_VISIBLE || (counting && bsp->visibilityCount != 0);
  if (visible) {
    xEntShow(bsp);
    // True after a step from 0 to 1, and not after one from 2 to 1, where the previous count is 2.
    if (counting && bsp->prevVisibilityCount == 0 && bsp->visibilityCount != 0)
      if (World::xJQModel* model = bsp->jqModel.data) XModelAmendViewportVisibleMask(model, 0x10000);
  } else {
    xEntHide(bsp);
  }
  // A group made after the entity is found at its first use.
  if (!bsp->referenceGroup && bsp->bspAsset && static_cast<u64>(bsp->bspAsset->ReferenceGroup) != 0)
    bsp->referenceGroup = dynamic_cast<xGroup*>(zSceneFindObject(bsp->bspAsset->ReferenceGroup));
  // The group is walked on every update, even if the result is the same as before, so items added
  // since the last one are brought into line.
  if (bsp->referenceGroup) xBSPUpdateVisibilityRefGroup(bsp, bsp->referenceGroup, visible);
}

// Here bsp only supplies the id for the report and may be null.
void xBSPUpdateVisibilityRefGroup(xBSP* bsp, xGroup* group, bool visible) {
  if (!group) return;
  // The outermost walk enters at depth 0, so 32 nested levels are handled and the 33rd is reported
  // and skipped.
  if (gGroupDepth >= kMaxGroupDepth) {
    OSReport("xBSP %016llx: reference groups nest deeper than %d; group %016llx left as it is\n",
             static_cast<unsigned long long>(bsp ? bsp->id : 0), kMaxGroupDepth,
             static_cast<unsigned long long>(group->id));
    return;
  }
  ++gGroupDepth;
  const u32 n = group->GetNumItems();
  for (u32 i = 0; i < n; ++i) {
    xBase* item = group->GetItem(i);
    if (!item) continue;
    // Set on a nested group itself too, before its items are visited.
    SetHiddenFlag(item, visible);
    if (item->baseFlags & eBaseFlag_IsGroup) {
      xBSPUpdateVisibilityRefGroup_ForGroups(item, bsp, visible);
    } else {
      // Both calls are made because an item can be an entity and also have a type with members or
      // a registered function.
      xBSPUpdateVisibilityRefGroup_ForEntities(item, visible);
      xBSPUpdateVisibilityRefGroup_ForEverythingElse(item, visible);
    }
  }
  // The early returns all come before the increment. A return added inside the loop would have to
  // lower the depth as well, or later walks would reach the limit too soon.
  --gGroupDepth;
}

void xBSPUpdateVisibilityRefGroup_ForGroups(xBase* item, xBSP* bsp, bool visible) {
  if (auto* group = dynamic_cast<xGroup*>(item)) xBSPUpdateVisibilityRefGroup(bsp, group, visible);
}

void xBSPUpdateVisibilityRefGroup_ForEntities(xBase* item, bool visible) {
  if (!(item->baseFlags & eBaseFlag_IsEntity)) return;
  xEnt* ent = xBaseAsEnt(item);
  if (!ent) return;
  if (visible) {
    // An entity whose own visible flag is off stays hidden when its group is shown.
    if (xEntIsVisible(ent)) xEntShow(ent);
  } else if (World::xJQModel* model = ent->jqModel.data) {
    // Hidden with its own visible flag kept, so showing restores it.
    xModelRender().Hide(*model);
  }
}

void xBSPUpdateVisibilityRefGroup_ForEverythingElse(xBase* item, bool visible) {
  const u32 type = item->baseType;
  // Template instances return before the table is searched, so a function registered for that type
  // is not called from here.
  if (type == Util::RTTID_TemplateInst) {
    if (auto* t = dynamic_cast<World::TemplateEntity*>(item)) {
      World::xJQEntity** members = nullptr;
      unsigned count = 0;
      t->GetTemplateMembers(members, count);
      xBSPUpdateVisibilityRefGroup_ForTemplateMembers(members, count, visible);
    }
    return;
  }
  if (xBSPTypeVisibilityFn fn = FindTypeVisibility(type)) fn(item, visible);
}

// A template inside a template is followed through the last call. That recursion is not counted in
// gGroupDepth, and a member that is a group has its flag set but its items are not visited.
void xBSPUpdateVisibilityRefGroup_ForTemplateMembers(World::xJQEntity** members, unsigned count, bool visible) {
  for (unsigned i = 0; i < count; ++i) {
    World::xJQEntity* m = members ? members[i] : nullptr;
    if (!m) continue;
    SetHiddenFlag(m, visible);
    xBSPUpdateVisibilityRefGroup_ForEntities(m, visible);
    xBSPUpdateVisibilityRefGroup_ForEverythingElse(m, visible);
  }
}

// Changes the flag only. Code that calls this or its counterpart directly must refresh the update
// list itself, as SetHiddenFlag does.
void xBaseEnableUpdateCullBSP(xBase* b) { b->baseFlags &= static_cast<u16>(~eBaseFlag_BSPCulled); }

void xBaseDisableUpdateCullBSP(xBase* b) { b->baseFlags |= eBaseFlag_BSPCulled; }

// Any earlier entry for the type is removed first, so the table holds at most one function per
// type and the latest wins. A null function just removes the entry.
void xBSPSetTypeVisibility(u32 baseType, xBSPTypeVisibilityFn fn) {
  auto& table = TypeVisibility();
  table.erase(std::remove_if(table.begin(), table.end(), [&](const auto& e) { return e.first == baseType; }),
              table.end());
  if (fn) table.emplace_back(baseType, fn);
}
