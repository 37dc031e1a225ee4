/*
 * Describes the marker and link assets to the schema system, registers how to create their scene
 * objects, and implements those objects. A marker's Setup finds the wall net under its position,
 * and a link's Setup resolves its two markers by uid. A link is usable only while its own switch
 * and the nets under both markers are on. Events can flip that switch while the game runs, and
 * Reset restores it from the asset's flags.
 */
#include "Game/AI/zNavLink.h"

#include "Core/x/xEvent.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zIWallNet.h"

namespace Vuva {

namespace {

constinit const Schema::Field kNavMarkerFields[] = {
    SCHEMA_EMBED(NavMarker, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NavMarker, Pos),
    SCHEMA_VALUE(NavMarker, Radius),
    SCHEMA_VALUE(NavMarker, DrivenBy),
};

constinit const Schema::Field kNavLinkFields[] = {
    SCHEMA_EMBED(NavLink, base, kxBaseAssetRecord),
    SCHEMA_VALUE(NavLink, Start),
    SCHEMA_VALUE(NavLink, End),
    SCHEMA_VALUE(NavLink, Flags),
    SCHEMA_EMBED(NavLink, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kNavMarkerRecord = SCHEMA_RECORD(NavMarker, "NavMarker", kNavMarkerFields, 4);
SCHEMA_REGISTER(kNavMarkerRecord, Schema::kTypeTable | Schema::kWmlCase);
constinit const Schema::Record kNavLinkRecord = SCHEMA_RECORD(NavLink, "NavLink", kNavLinkFields, 8);
SCHEMA_REGISTER(kNavLinkRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* NavMarker::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNavMarker, NavMarker>(handle, asset);
}

World::Entity* NavLink::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zNavLink, NavLink>(handle, asset);
}

// These objects are constructed at static initialisation and tie each run-time type to the Create
// function that builds it.
static const Util::RTTID_Registrar gNavMarkerRegistrar(Util::RTTID_NavMarker, nullptr, &NavMarker::Create);
static const Util::RTTID_Registrar gNavLinkRegistrar(Util::RTTID_NavLink, nullptr, &NavLink::Create);

}  // namespace Vuva

// --- Markers ----------------------------------------------------------------------------------

zNavMarker::zNavMarker(World::EntityHandleBase* handle, const Vuva::NavMarker* a) : xJQEntity(handle) {
  // Without an asset the base is not initialised and asset stays null. Setup reads the asset
  // unchecked, so it needs a marker built with one.
  if (!a) return;
  xBaseInit(this, &a->base);
  asset = a;
}

void zNavMarker::Setup() {
  pos = xVec3{asset->Pos[0], asset->Pos[1], asset->Pos[2]};
  int tri = zWallNet::kNoTriangle;
  wallNet = zIWallNet::FindWallNet(pos, eWallNetUserType_NPC, nullptr, &tri, false);
  // The triangle is kept only together with a net, so a marker off every net holds kNoTriangle.
  triID = wallNet ? tri : zWallNet::kNoTriangle;
}

bool zNavMarker::IsOn() const { return wallNet && wallNet->IsOn(); }

// --- Links ------------------------------------------------------------------------------------

zNavLink::zNavLink(World::EntityHandleBase* handle, const Vuva::NavLink* a) : xJQEntity(handle) {
  if (a) Init(a);
}

void zNavLink::Init(const Vuva::NavLink* a) {
  xBaseInit(this, &a->base);
  asset = a;
  // The event links are used in place inside the asset, so it must outlive the link.
  linkArray = &a->EventLinksNew;
  eventFunc = EventCB;
}

void zNavLink::Setup() {
  // A uid that names an object of another class gives null through the cast, and IsEnabled is then
  // false for good unless Setup finds the marker later.
  start = dynamic_cast<zNavMarker*>(zSceneFindObject(static_cast<u64>(asset->Start)));
  end = dynamic_cast<zNavMarker*>(zSceneFindObject(static_cast<u64>(asset->End)));
  Reset();
}

// Undoes any On or Off event and drops the lock, whoever holds it.
void zNavLink::Reset() {
  enabled = (Flags() & kEnabled) != 0;
  lockedBy = nullptr;
  isLooseLock = true;
}

void zNavLink::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast is unchecked: this callback may only be installed on a zNavLink, as Init does.
  static_cast<zNavLink*>(to)->HandleEvent(from, event, params);
}

void zNavLink::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eEvent_On:
      enabled = true;
      break;
    case eEvent_Off:
      enabled = false;
      break;
    case eEvent_Reset:
      Reset();
      break;
    default:
      break;
  }
}

// The nets are asked on each call, so switching a net off disables its links at once. A lock does
// not count here.
bool zNavLink::IsEnabled() const { return enabled && start && end && start->IsOn() && end->IsOn(); }

void zNavLink::ReleaseLock(const xBase* user) {
  // A user that does not hold the lock changes nothing, so it cannot free a link held by another.
  if (lockedBy != user) return;
  lockedBy = nullptr;
  isLooseLock = true;
}

zNavLink* zNavLinkFrom(xBase* object) {
  return object && object->baseType == zNavLink::kRTTID ? dynamic_cast<zNavLink*>(object) : nullptr;
}
