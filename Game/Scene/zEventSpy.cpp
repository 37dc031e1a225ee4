/*
 * Registers the event spy's asset layout and factory, and handles the few events a spy answers.
 * Create allocates the object and calls Init, which ties it to its asset and installs
 * EventSpyEventWrapper as its event function. Events then come through that wrapper to
 * HandleEvent, which switches the enabled state or clears the trap count through Setup.
 */
#include "Game/Scene/zEventSpy.h"

#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {
constinit const Schema::Field kEventSpyFields[] = {
    SCHEMA_EMBED(zEventSpyAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zEventSpyAsset, FlagLog),
    SCHEMA_VALUE(zEventSpyAsset, FlagLogStack),
    SCHEMA_VALUE(zEventSpyAsset, FlagAssert),
    SCHEMA_VALUE(zEventSpyAsset, FlagAssertOnce),
    SCHEMA_VALUE(zEventSpyAsset, FlagSound),
    SCHEMA_VALUE(zEventSpyAsset, FlagSkip),
    SCHEMA_ARRAY(zEventSpyAsset, from, Schema::Data(8, {}, 4)),
    SCHEMA_ARRAY(zEventSpyAsset, to, Schema::Data(8, {}, 4)),
    SCHEMA_ARRAY(zEventSpyAsset, events, Schema::Opaque(4)),
};
}  // namespace

constinit const Schema::Record kEventSpyRecord = SCHEMA_RECORD(zEventSpyAsset, "EventSpy", kEventSpyFields, 8);
SCHEMA_REGISTER(kEventSpyRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zEventSpyAsset::Create(World::EntityHandleBase* handle, void* asset) {
  auto* spy = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zEventSpy(handle);
  spy->Init(static_cast<const zEventSpyAsset*>(asset));
  return spy;
}

static const Util::RTTID_Registrar gEventSpyRegistrar(Util::RTTID_EventSpy, nullptr, &zEventSpyAsset::Create);

}  // namespace Vuva

namespace {
constexpr u32 kEnable = 0x2C9D0683, kDisable = 0x71E42988, kReset = 0xA8B93047, kDebugReset = 0x389E01C0;
}  // namespace

zEventSpy** zEventSpy::spyList = nullptr;
int zEventSpy::spyCount = 0;

void zEventSpy::Init(const Vuva::zEventSpyAsset* a) {
  xBaseInit(this, &a->base);
  // The asset is kept by pointer, not copied, so it must outlive the spy.
  asset = a;
  eventFunc = EventSpyEventWrapper;
}

void zEventSpy::Setup() { timesTrapped = 0; }

void zEventSpy::Reset() { Setup(); }

void zEventSpy::HandleEvent(xBase* /*from*/, unsigned int event, Vuva::EventAny* /*params*/) {
  switch (event) {
    case kEnable: xBaseEnable(this); break;
    case kDisable: xBaseDisable(this); break;
    case kReset:
    case kDebugReset: Setup(); break;
    default: break;
  }
}

void zEventSpy::DestroySpyList() {
  // Forgets the list without freeing it or any spy in it.
  spyCount = 0;
  spyList = nullptr;
}

void EventSpyEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  // The cast holds because Init installs this function on spies; putting it on another kind of
  // object would break it.
  static_cast<zEventSpy*>(to)->HandleEvent(from, event, params);
}
