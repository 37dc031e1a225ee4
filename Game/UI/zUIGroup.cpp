/*
 * Turns events sent to a group of widgets into navigation steps or passes them on to the widgets.
 * zUIGroupInit must run before zUIGroupSetup, which fills the pointer array that the first
 * allocates. From then on zUIGroupEventCB does the work: a deactivation starts a script and a
 * timer, zUIGroupUpdate counts the timer down, and FinishDeactivation clears the state and
 * activates the next or previous group. Which one is decided by flags set before the deactivation
 * began. Lookups and most deliveries go through two static hooks shared by the groups.
 */
#include "Game/UI/zUIGroup.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Scene/zScript.h"

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kUIGroupFields[] = {
    SCHEMA_EMBED(UI_Group, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(UI_Group, widgets, Data(8, {}, 4)),
    SCHEMA_ARRAY(UI_Group, activations, Data(8, {}, 4)),
    SCHEMA_ARRAY(UI_Group, deactivations, Data(8, {}, 4)),
    SCHEMA_VALUE(UI_Group, random),
    SCHEMA_EMBED(UI_Group, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kUIGroupRecord = SCHEMA_RECORD(UI_Group, "UI_Group", kUIGroupFields, 8);
SCHEMA_REGISTER(kUIGroupRecord, Schema::kTypeTable | Schema::kWmlCase);

// The group keeps pointers into the asset, so the asset must outlive it. Its widgets stay null
// until zUIGroupSetup.
World::Entity* UI_Group::Create(World::EntityHandleBase* handle, void* asset) {
  auto* g = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zUIGroup(handle);
  zUIGroupInit(g, static_cast<const UI_Group*>(asset));
  return g;
}

namespace {
const Util::RTTID_Registrar gUIGroup(Util::RTTID_UI_Group, nullptr, &UI_Group::Create);
}  // namespace

}  // namespace Vuva

zUIGroup::LookupFn zUIGroup::lookupFunction = nullptr;
zUIGroup::EventFn zUIGroup::eventFunction = nullptr;

namespace {

using namespace zUIGroupEvents;

// Event parameters: four floats, then a uid.
constexpr u32 kUidAt = 16;
constexpr u32 kParamsSize = 24;

// A uid of 0 means no object and never reaches the hook.
xBase* Lookup(u64 uid) {
  if (!uid) return nullptr;
  return zUIGroup::lookupFunction ? zUIGroup::lookupFunction(uid) : zSceneFindObject(uid);
}

// Dropping a null target here lets callers pass on a failed lookup or an empty widget slot
// unchecked.
void Send(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (!to) return;
  if (zUIGroup::eventFunction)
    zUIGroup::eventFunction(from, to, event, params);
  else
    zEntEvent(from, to, event, params);
}

// Missing parameters read as 0, which ChooseTransition takes as "keep the current index".
float P(const Vuva::EventAny* params, int i) { return params ? params->F32(4 * static_cast<u32>(i)) : 0.0f; }
u64 Uid(const Vuva::EventAny* params) { return params ? params->U64(kUidAt) : 0; }

Vuva::EventAny Params(float p0, float p1, float p2, float p3, u64 uid) {
  Vuva::EventAny p(kParamsSize);
  p.SetF32(0, p0);
  p.SetF32(4, p1);
  p.SetF32(8, p2);
  p.SetF32(12, p3);
  p.SetU64(kUidAt, uid);
  return p;
}

// The index-th uid of a script list, 0 past its end.
u64 ScriptAt(const Schema::Array<BE<u64>>& list, int index) {
  if (index < 0 || static_cast<u32>(index) >= list.count || !list.data.Get()) return 0;
  return list.data.Get()[index];
}

// With neither going flag set this is a plain deactivation and no other group is activated.
void FinishDeactivation(zUIGroup* g) {
  g->flags &= ~(zUIGroup::kActive | zUIGroup::kDeactivating);
  if (g->flags & zUIGroup::kGoingNext) {
    g->flags = (g->flags & ~zUIGroup::kGoingNext) | zUIGroup::kHandedOver;
    // Stored indices count from 0 and events from 1, hence the + 1: a stored 1 travels as 2 and is
    // stored as 1 again by the receiver. The uid makes the receiver record this group as its
    // previousGroup.
    Vuva::EventAny p = Params(static_cast<float>(g->nextActivateTransition + 1),
                              static_cast<float>(g->nextDeactivateTransition + 1), 0, 0, g->id);
    Send(g, g->nextGroup, UIGroupActivate, &p);
  } else if (g->flags & zUIGroup::kGoingBack) {
    g->flags &= ~zUIGroup::kGoingBack;
    zUIGroup* prev = g->previousGroup;
    if (prev) {
      prev->flags &= ~zUIGroup::kHandedOver;
      // The uid of 0 leaves the previous group's own previousGroup alone, so a chain of groups can
      // be walked back step by step.
      Vuva::EventAny p = Params(static_cast<float>(prev->fromNext + 1), 0, 0, 0, 0);
      Send(g, prev, UIGroupActivate, &p);
    }
    // Forgotten once used: a second step back without a new activation finds no group to return
    // to.
    g->previousGroup = nullptr;
  }
}

void Forward(zUIGroup* g, xBase* from, u32 event, Vuva::EventAny* params) {
  if (!g->items || g->count <= 0) return;
  if (g->flags & zUIGroup::kRandom) {
    const u32 r = xrand_GenRandInt32();
    // Scales the low 16 random bits to an index below count: with 4 widgets and low bits 0x8000, 4
    // x 32768 >> 16 gives 2.
    const u32 i = (static_cast<u32>(g->count) * (r & 0xFFFF)) >> 16;
    Send(from, g->items[i], event, params);
    return;
  }
  for (int i = 0; i < g->count; ++i) Send(from, g->items[i], event, params);
}

}  // namespace

// A v read as 3 stores 2, 0 leaves member untouched, and a negative value stores -1, which selects
// no script.
void zUIGroup::ChooseTransition(float v, int& member) {
  const int i = xEventNumberWithin(v, -1, INT32_MAX);
  if (i < 0)
    member = -1;
  else if (i > 0)
    member = i - 1;
}

zUIGroup::~zUIGroup() {
  // Only the pointer array belongs to the group; the widgets do not.
  if (items) Memory::FreeGlobalHeap(items, Memory::GlobalHeap);
  items = nullptr;
}

void zUIGroupInit(zUIGroup* g, const Vuva::UI_Group* asset) {
  xBaseInit(g, &asset->base);
  g->linkArray = &asset->EventLinksNew;
  g->asset = asset;
  g->eventFunc = &zUIGroupEventCB;
  g->count = static_cast<int>(asset->widgets.count);
  g->items = nullptr;
  if (g->count > 0) {
    const u32 bytes = static_cast<u32>(sizeof(xBase*)) * static_cast<u32>(g->count);
    g->items = static_cast<xBase**>(Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, eMemMgrTag_UI, false));
    // Null entries make an event that arrives before zUIGroupSetup a no-op. If the allocation
    // failed, count drops to 0 so that no loop touches the missing array.
    if (g->items)
      for (int i = 0; i < g->count; ++i) g->items[i] = nullptr;
    else
      g->count = 0;
  }
  g->flags = asset->random ? static_cast<u32>(zUIGroup::kRandom) : 0u;
  // Index 0 is the first script of a list, the default until an event chooses another.
  g->toPrevious = g->toNext = g->fromNext = 0;
  g->nextActivateTransition = g->nextDeactivateTransition = 0;
  g->deactivateTimer = 0.0f;
  g->nextGroup = g->previousGroup = nullptr;
}

// A replacement lookupFunction must be installed before this call, since the results are stored
// and not looked up again on delivery.
void zUIGroupSetup(zUIGroup* g) {
  const BE<u64>* uids = g->asset->widgets.data.Get();
  for (int i = 0; i < g->count; ++i) g->items[i] = uids ? Lookup(uids[i]) : nullptr;
}

void zUIGroupUpdate(zUIGroup* g, zScene*, float dt) {
  // A timer at 0 is idle, so the finish event goes out once per countdown. With 0.5 on the timer
  // and steps of 0.2, the third call sends it.
  if (g->deactivateTimer <= 0.0f) return;
  g->deactivateTimer -= dt;
  if (g->deactivateTimer > 0.0f) return;
  g->deactivateTimer = 0.0f;
  Send(g, g, UIGroupFinishDeactivate, nullptr);
}

void zUIGroupEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* g = static_cast<zUIGroup*>(to);
  const Vuva::UI_Group* a = g->asset;
  switch (event) {
    case UIGroupActivate: {
      g->flags |= zUIGroup::kActive;
      zUIGroup::ChooseTransition(P(params, 1), g->toPrevious);
      // Without a uid, or with one that is not a group, the remembered previous group stays.
      if (const u64 uid = Uid(params)) {
        xBase* prev = Lookup(uid);
        if (auto* pg = dynamic_cast<zUIGroup*>(prev)) g->previousGroup = pg;
      }
      // Starting from 0 makes the first activation script the default when the event carries no
      // index.
      int i = 0;
      zUIGroup::ChooseTransition(P(params, 0), i);
      if (a->activations.count > 0 && i >= 0)
        if (const u64 script = ScriptAt(a->activations, i)) Send(g, Lookup(script), zUIGroupEvents::Run, nullptr);
      break;
    }
    case UIGroupDeactivate: {
      // Without an index in the event, the script chosen for going back to the previous group is
      // used.
      int i = g->toPrevious;
      zUIGroup::ChooseTransition(P(params, 0), i);
      xBase* script = a->deactivations.count > 0 && i >= 0 ? Lookup(ScriptAt(a->deactivations, i)) : nullptr;
      if (script) {
        g->flags |= zUIGroup::kDeactivating;
        auto* s = dynamic_cast<zScript*>(script);
        g->deactivateTimer = s ? zScriptGetTotalTime(s) : 0.0f;
        Send(g, script, zUIGroupEvents::Run, nullptr);
        // A script without length is over at once: the group does not wait
        // for a timer that never runs.
        if (g->deactivateTimer <= 0.0f) {
          g->deactivateTimer = 0.0f;
          zEntEvent(g, g, UIGroupFinishDeactivate);
        }
      } else {
        zEntEvent(g, g, UIGroupFinishDeactivate);
      }
      break;
    }
    case UIGroupFinishDeactivate: FinishDeactivation(g); break;
    case UIGroupSetNextGroup:
      // The first two indices pick this group's own scripts, for leaving to the next group and for
      // coming back from it. The other two are kept only to be sent to the next group at the
      // handover.
      zUIGroup::ChooseTransition(P(params, 0), g->toNext);
      zUIGroup::ChooseTransition(P(params, 1), g->fromNext);
      zUIGroup::ChooseTransition(P(params, 2), g->nextActivateTransition);
      zUIGroup::ChooseTransition(P(params, 3), g->nextDeactivateTransition);
      // Assigned even when nothing is found, so an event without a valid uid clears the next
      // group.
      g->nextGroup = dynamic_cast<zUIGroup*>(Lookup(Uid(params)));
      break;
    case UIGroupGotoNextGroup: {
      // Set before the deactivation is sent, because that may finish at once and
      // FinishDeactivation reads the flag.
      g->flags |= zUIGroup::kGoingNext;
      Vuva::EventAny p = Params(static_cast<float>(g->toNext + 1), 0, 0, 0, 0);
      Send(g, g, UIGroupDeactivate, &p);
      break;
    }
    case UIGroupGotoPreviousGroup: {
      // Without a previous group the group still deactivates, but nothing takes its place.
      if (g->previousGroup) g->flags |= zUIGroup::kGoingBack;
      Vuva::EventAny p = Params(static_cast<float>(g->toPrevious + 1), 0, 0, 0, 0);
      Send(g, g, UIGroupDeactivate, &p);
      break;
    }
    case UIGroupSetTransitions:
      zUIGroup::ChooseTransition(P(params, 0), g->toPrevious);
      zUIGroup::ChooseTransition(P(params, 1), g->toNext);
      zUIGroup::ChooseTransition(P(params, 2), g->fromNext);
      break;
    // The original sender is passed along, so widgets see it and not the group as the source.
    default: Forward(g, from, event, params); break;
  }
}
