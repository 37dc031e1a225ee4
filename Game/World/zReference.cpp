/*
 * Stands in for another scene object by passing received events on to it. Setup resolves the
 * record's initial uid to a pointer; after that, two event kinds re-point the reference and other
 * events are forwarded. Saving stores the target's uid rather than its pointer, and loading looks
 * it up again.
 */
#include "Game/World/zReference.h"

#include "Core/x/xBase.h"
#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kReferenceFields[] = {
    SCHEMA_EMBED(zReferenceAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zReferenceAsset, initial),
};

}  // namespace

constinit const Record kReferenceRecord = SCHEMA_RECORD(zReferenceAsset, "Reference", kReferenceFields, 8);
SCHEMA_REGISTER(kReferenceRecord, kTypeTable | kWmlCase);

World::Entity* zReferenceAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zReference, zReferenceAsset>(handle, asset);
}

static const Util::RTTID_Registrar gReferenceRegistrar(Util::RTTID_Reference, nullptr, &zReferenceAsset::Create);

}  // namespace Vuva

namespace {

// The scene object with that uid; none for 0 or a uid naming no scene
// object (a bare asset record is no object events can reach).
xBase* ReferenceNamed(u64 uid) { return uid ? zSceneFindObject(uid) : nullptr; }

}  // namespace

zReference::zReference(World::EntityHandleBase* handle, const Vuva::zReferenceAsset* a) : xJQEntity(handle) {
  if (a) zReferenceInit(this, a);
}

void zReferenceInit(zReference* ref, const Vuva::zReferenceAsset* asset) {
  ref->asset = asset;
  xBaseInit(ref, &asset->base);
  ref->current = nullptr;
  ref->eventFunc = zReferenceEventCB;
}

void zReference::Setup() {
  // An initial uid of 0 leaves current as it was, while a non-zero uid that names nothing clears
  // it.
  if (asset && static_cast<u64>(asset->initial) != 0) current = ReferenceNamed(asset->initial);
}

void zReferenceEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  auto* ref = static_cast<zReference*>(to);
  // Null params count as naming nothing, so SetReference without them clears current.
  xBase* named = params ? ReferenceNamed(params->U64(0)) : nullptr;
  switch (event) {
    case zReference::eEvent_SetReference:
      ref->current = named;
      return;
    case zReference::eEvent_CopyReference: {
      // Copies the other reference's target, not a link to it: re-pointing the other one later
      // does not affect this one. Naming something that is not a reference clears current.
      auto* other = named && named->baseType == zReference::kRTTID ? dynamic_cast<zReference*>(named) : nullptr;
      ref->current = other ? other->current : nullptr;
      return;
    }
    default:
      break;
  }
  // If A points at B and B at A, an event sent to A goes to B and back to A, where the flag drops
  // it.
  if (!ref->current || !ref->current->eventFunc || ref->forwarding) return;
  ref->forwarding = true;
  // The original sender is passed on, so the target sees it and not the reference.
  zEntEvent(from, ref->current, event, params);
  ref->forwarding = false;
}

void zReferenceSave(zReference* ref, xSerial* s) {
  xBaseSave(ref, s);
  s->Write(static_cast<unsigned long long>(ref->current ? ref->current->id : 0));
}

void zReferenceLoad(zReference* ref, xSerial* s) {
  xBaseLoad(ref, s);
  // Starting from 0 means an id left unread resolves to none.
  unsigned long long id = 0;
  s->Read(&id);
  ref->current = ReferenceNamed(id);
}
