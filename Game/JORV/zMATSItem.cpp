/*
 * Describes the media list record to the schema system and registers the function that builds its
 * object. Create makes a zMATSItem, which keeps a pointer to the record and does not copy its
 * fields.
 */
#include "Game/JORV/zMATSItem.h"

#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {

constinit const Schema::Field kMATSItemFields[] = {
    SCHEMA_EMBED(MATSItemAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(MATSItemAsset, Kind),
    SCHEMA_POINTER(MATSItemAsset, FirstText, Schema::Text()),
    SCHEMA_POINTER(MATSItemAsset, SecondText, Schema::Text()),
    SCHEMA_VALUE(MATSItemAsset, Hidden),
    SCHEMA_VALUE(MATSItemAsset, AlternativeUID),
};

}  // namespace

constinit const Schema::Record kMATSItemRecord = SCHEMA_RECORD(MATSItemAsset, "MATSItem", kMATSItemFields, 8);
SCHEMA_REGISTER(kMATSItemRecord, Schema::kTypeTable);

World::Entity* MATSItemAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zMATSItem, MATSItemAsset>(handle, asset);
}

static const Util::RTTID_Registrar gMATSItemRegistrar(Util::RTTID_MATSItem, nullptr, &MATSItemAsset::Create);

}  // namespace Vuva

// With a null record xBaseInit is skipped and asset stays null, so users must test asset before
// reading through it.
zMATSItem::zMATSItem(World::EntityHandleBase* handle, const Vuva::MATSItemAsset* a) : xJQEntity(handle), asset(a) {
  if (a) xBaseInit(this, &a->base);
}
