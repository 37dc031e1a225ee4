#include "Game/World/zScreenWarp.h"

#include "Core/x/xBase.h"
#include "Engine/Util/RTTID.h"

namespace Vuva {

namespace {

using W = ScreenWarp;
constinit const Schema::Field kScreenWarpFields[] = {
    SCHEMA_EMBED(W, base, kxBaseAssetRecord),
    SCHEMA_VALUE(W, type),
    SCHEMA_VALUE(W, infinite),
    SCHEMA_VALUE(W, screenSpace),
    SCHEMA_VALUE(W, location),
    SCHEMA_VALUE(W, radius),
    SCHEMA_VALUE(W, cullDistance),
    SCHEMA_VALUE(W, intensity),
    SCHEMA_VALUE(W, frequency),
    SCHEMA_VALUE(W, duration),
    SCHEMA_VALUE(W, attachTo),
    SCHEMA_EMBED(W, EventLinksNew, kLinkAssetRecord),
};

using F = FXScreenWarp;
constinit const Schema::Field kFXScreenWarpFields[] = {
    SCHEMA_EMBED(F, base, kxBaseAssetRecord),
    SCHEMA_VALUE(F, type),
    SCHEMA_VALUE(F, infinite),
    SCHEMA_VALUE(F, radius),
    SCHEMA_VALUE(F, cullDistance),
    SCHEMA_VALUE(F, intensity),
    SCHEMA_VALUE(F, frequency),
    SCHEMA_VALUE(F, duration),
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
  return World::CreateObject<::FXScreenWarp, FXScreenWarp>(handle, asset);
}

static const Util::RTTID_Registrar gScreenWarpRegistrar(Util::RTTID_ScreenWarp, nullptr, &ScreenWarp::Create);
static const Util::RTTID_Registrar gFXScreenWarpRegistrar(Util::RTTID_FXScreenWarp, nullptr, &FXScreenWarp::Create);

}  // namespace Vuva

zScreenWarp::zScreenWarp(World::EntityHandleBase* handle, const Vuva::ScreenWarp* asset) : xJQEntity(handle) {
  if (!asset) return;
  xBaseInit(this, &asset->base);
  mAsset = asset;
  linkArray = &asset->EventLinksNew;
}

FXScreenWarp::FXScreenWarp(World::EntityHandleBase* handle, const Vuva::FXScreenWarp* asset) : xJQEntity(handle) {
  if (!asset) return;
  xBaseInit(this, &asset->base);
  mAsset = asset;
}
