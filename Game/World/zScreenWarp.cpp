/*
 * Describes the two screen-warp records field by field for the schema system and gives the type
 * table a creation function for each kind. The entities built here are thin: a constructor
 * initialises the base object from the record and then keeps a pointer to that record, so the
 * settings are read through mAsset and not copied. The record must therefore stay in memory as
 * long as the entity uses it.
 */
#include "Game/World/zScreenWarp.h"

#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {

constinit const Schema::Field kScreenWarpFields[] = {
    SCHEMA_EMBED(ScreenWarp, base, kxBaseAssetRecord),
    SCHEMA_VALUE(ScreenWarp, type),
    SCHEMA_VALUE(ScreenWarp, infinite),
    SCHEMA_VALUE(ScreenWarp, screenSpace),
    SCHEMA_VALUE(ScreenWarp, location),
    SCHEMA_VALUE(ScreenWarp, radius),
    SCHEMA_VALUE(ScreenWarp, cullDistance),
    SCHEMA_VALUE(ScreenWarp, intensity),
    SCHEMA_VALUE(ScreenWarp, frequency),
    SCHEMA_VALUE(ScreenWarp, duration),
    SCHEMA_VALUE(ScreenWarp, attachTo),
    SCHEMA_EMBED(ScreenWarp, EventLinksNew, kLinkAssetRecord),
};

constinit const Schema::Field kFXScreenWarpFields[] = {
    SCHEMA_EMBED(FXScreenWarp, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FXScreenWarp, type),
    SCHEMA_VALUE(FXScreenWarp, infinite),
    SCHEMA_VALUE(FXScreenWarp, radius),
    SCHEMA_VALUE(FXScreenWarp, cullDistance),
    SCHEMA_VALUE(FXScreenWarp, intensity),
    SCHEMA_VALUE(FXScreenWarp, frequency),
    SCHEMA_VALUE(FXScreenWarp, duration),
};

}  // namespace

constinit const Schema::Record kScreenWarpRecord = SCHEMA_RECORD(ScreenWarp, "ScreenWarp", kScreenWarpFields, 8);
constinit const Schema::Record kFXScreenWarpRecord =
    SCHEMA_RECORD(FXScreenWarp, "FXScreenWarp", kFXScreenWarpFields, 8);
SCHEMA_REGISTER(kScreenWarpRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kFXScreenWarpRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* ScreenWarp::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zScreenWarp, ScreenWarp>(handle, asset);
}

World::Entity* FXScreenWarp::Create(World::EntityHandleBase* handle, void* asset) {
  // The leading :: is needed because inside Vuva the plain name means the record, while the entity
  // class of the same name lives in the global namespace.
  return World::CreateObject<::FXScreenWarp, FXScreenWarp>(handle, asset);
}

static const Util::RTTID_Registrar gScreenWarpRegistrar(Util::RTTID_ScreenWarp, nullptr, &ScreenWarp::Create);
static const Util::RTTID_Registrar gFXScreenWarpRegistrar(Util::RTTID_FXScreenWarp, nullptr, &FXScreenWarp::Create);

}  // namespace Vuva

zScreenWarp::zScreenWarp(World::EntityHandleBase* handle, const Vuva::ScreenWarp* asset) : xJQEntity(handle) {
  // With no record the entity still exists, but xBaseInit is not run and mAsset stays null, so a
  // reader has to test it.
  if (!asset) return;
  xBaseInit(this, &asset->base);
  mAsset = asset;
  // The links are used in place, inside the record. The effect script's record has no link field,
  // so its constructor sets none.
  linkArray = &asset->EventLinksNew;
}

FXScreenWarp::FXScreenWarp(World::EntityHandleBase* handle, const Vuva::FXScreenWarp* asset) : xJQEntity(handle) {
  if (!asset) return;
  xBaseInit(this, &asset->base);
  mAsset = asset;
}
