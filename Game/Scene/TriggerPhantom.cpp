/*
 * Builds a phantom trigger from its record, resolves the record's include and exclude ids to scene
 * objects, and answers the events that reset, enable or drive it. Init only makes room for the two
 * lists; Setup or DebugReset fills them through PopulateIncludeAndExcludeLists. Events arrive
 * through the eventFunc pointer, whose wrapper passes them to the virtual HandleEvent. The object
 * keeps pointers into its record, so the record must outlive it or be replaced through DebugReset.
 */
#include "Game/Scene/TriggerPhantom.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {
// The field named "Transform" fills Shape, as twelve floats in a row.
constinit const Schema::Field kTriggerPhantomFields[] = {
    SCHEMA_EMBED(TriggerPhantomAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(TriggerPhantomAsset, EventLinksNew, kLinkAssetRecord),
    SCHEMA_VALUE(TriggerPhantomAsset, Type),
    ::Schema::ValueField<float[12]>("Transform", offsetof(TriggerPhantomAsset, Shape)),
    SCHEMA_VALUE(TriggerPhantomAsset, Threshold),
    SCHEMA_VALUE(TriggerPhantomAsset, DotDamageAmount),
    SCHEMA_VALUE(TriggerPhantomAsset, DotDamageFreq),
    SCHEMA_VALUE(TriggerPhantomAsset, DotDrownThePlayer),
    SCHEMA_VALUE(TriggerPhantomAsset, VelocityDampeningDelay),
    SCHEMA_ARRAY(TriggerPhantomAsset, EntitiesInclude, Schema::Data(8, {}, 8)),
    SCHEMA_ARRAY(TriggerPhantomAsset, EntitiesExclude, Schema::Data(8, {}, 8)),
    SCHEMA_VALUE(TriggerPhantomAsset, WeightThreshold),
    SCHEMA_VALUE(TriggerPhantomAsset, Targettable),
    SCHEMA_VALUE(TriggerPhantomAsset, Action),
    SCHEMA_VALUE(TriggerPhantomAsset, ActionData),
};
}  // namespace

constinit const Schema::Record kTriggerPhantomRecord =
    SCHEMA_RECORD(TriggerPhantomAsset, "TriggerPhantom", kTriggerPhantomFields, 8);
SCHEMA_REGISTER(kTriggerPhantomRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* TriggerPhantomAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<TriggerPhantom, TriggerPhantomAsset>(handle, asset);
}

static const Util::RTTID_Registrar gTriggerPhantomRegistrar(Util::RTTID_TriggerPhantom, nullptr,
                                                            &TriggerPhantomAsset::Create);

}  // namespace Vuva

namespace {

constexpr u32 kPhantomReset = 0xA8B93047, kPhantomDebugReset = 0x389E01C0, kPhantomDisable = 0x52183048,
              kPhantomEnable = 0x5568A8C3, kPhantomDrivenbyOn = 0x3954A566, kPhantomDrivenbyOff = 0x56509F60,
              kPhantomDrivenbyDestroy = 0xF9090A3B;

// An array of count object pointers from the stack, when count is above
// the capacity already held.
xBase** PhantomList(xBase** held, u32& capacity, u32 count) {
  // With room for 4, a count of 2 returns the held array and the capacity stays 4; a count of 6
  // makes a new array and the old one is not freed here. A count of 0 with nothing held gives
  // null.
  if (count <= capacity && held) return held;
  capacity = count;
  return count ? NewArray<xBase*>(xMemStatic, eMemMgrTag_EntityTrigger, static_cast<int>(count)) : nullptr;
}

// Slots past the end of the id array are set to null, so no pointer from an earlier resolve stays
// behind. A null list is left alone.
void Resolve(xBase** list, u32 count, const Schema::Array<BE<u64>>& uids) {
  for (u32 i = 0; list && i < count; ++i) list[i] = i < uids.count ? zSceneFindObject(uids.data.Get()[i]) : nullptr;
}

}  // namespace

TriggerPhantom::TriggerPhantom(World::EntityHandleBase* handle, const Vuva::TriggerPhantomAsset* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

// Passes no held array, so each call makes new lists; DebugReset is the path that reuses them. The
// ids are not looked up yet, and the entries have no meaning until Setup.
void TriggerPhantom::Init(const Vuva::TriggerPhantomAsset* a) {
  xBaseInit(this, &a->base);
  Asset = a;
  eventFunc = TriggerPhantomEventWrapper;
  // Bit 0 of the record's flags is the starting state: flags of 3 start it enabled, flags of 2
  // disabled.
  enabled = (static_cast<u16>(a->base.baseFlags) & 1) != 0;
  linkArray = &a->EventLinksNew;
  excludedEntCount = a->EntitiesExclude.count;
  includedEntCount = a->EntitiesInclude.count;
  excludedEnt = PhantomList(nullptr, excludedCapacity_, excludedEntCount);
  includedEnt = PhantomList(nullptr, includedCapacity_, includedEntCount);
  dotTargetCount = 0;
  for (int i = 0; i < 8; ++i) {
    dotTargetList[i] = nullptr;
    dotTimerList[i] = 0.0f;
  }
  penetrationWeight = prevPenetrationWeight = 0.0f;
  formSwitch = false;
  playersEnteredFlag = 0;
}

void TriggerPhantom::PopulateIncludeAndExcludeLists() {
  Resolve(excludedEnt, excludedEntCount, Asset->EntitiesExclude);
  Resolve(includedEnt, includedEntCount, Asset->EntitiesInclude);
}

// Looks the record up again by id and takes its flag, links and counts. When none is found the old
// record and counts stay. The lists are resolved afterwards in both cases, because that step reads
// Asset and the counts set above it.
void TriggerPhantom::DebugReset() {
  const World::EntityManager* mgr = World::GetEntityManager();
  if (const auto* a = mgr ? static_cast<const Vuva::TriggerPhantomAsset*>(mgr->FindAsset(id)) : nullptr) {
    Asset = a;
    enabled = (static_cast<u16>(a->base.baseFlags) & 1) != 0;
    xBaseReset(this, &a->base);
    // The links are read in place from the record, so this pointer has to move along with Asset.
    linkArray = &a->EventLinksNew;
    // Going from 3 ids to 5 needs a new array; going from 5 back to 3 keeps the one with room for
    // 5.
    if (a->EntitiesExclude.count != excludedEntCount) {
      excludedEntCount = a->EntitiesExclude.count;
      excludedEnt = PhantomList(excludedEnt, excludedCapacity_, excludedEntCount);
    }
    if (a->EntitiesInclude.count != includedEntCount) {
      includedEntCount = a->EntitiesInclude.count;
      includedEnt = PhantomList(includedEnt, includedCapacity_, includedEntCount);
    }
  }
  PopulateIncludeAndExcludeLists();
  Reset();
}

// Reset is empty in this class, so the reset event leaves enabled as the last event set it; only
// the debug reset brings back the record's value.
void TriggerPhantom::HandleEvent(xBase*, xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case kPhantomDebugReset:
      DebugReset();
      break;
    case kPhantomReset:
      Reset();
      break;
    case kPhantomDisable:
      enabled = false;
      break;
    case kPhantomEnable:
      enabled = true;
      break;
    // The three drive calls are inherited. This class's own DriveCauseMove is empty, so being
    // driven does not move the phantom.
    case kPhantomDrivenbyOn:
      DriveOn();
      break;
    case kPhantomDrivenbyOff:
      DriveOff();
      break;
    case kPhantomDrivenbyDestroy:
      DriveDetach();
      break;
    default:
      // "Drivenby" reads its parameters for an attachment that does nothing
      // here; every other event is ignored.
      break;
  }
}

// The cast is unchecked, so this function may only be set as eventFunc on a TriggerPhantom. The
// call behind it is virtual and reaches a subclass's override.
void TriggerPhantomEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<TriggerPhantom*>(to)->HandleEvent(from, to, event, params);
}
