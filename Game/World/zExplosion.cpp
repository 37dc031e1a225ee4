/*
 * Sets off explosions from loaded records. Explode takes a record the caller already holds, while
 * ProcessExplodeMessage first turns the message's uid into one with FindAsset; both end in
 * ExplodeInternal, which logs the place, starts the record's effect and then raises the sound
 * alert. The constant tables above the functions describe the record's fields to the schema
 * system, nested structs first because the outer table refers to their records. No state is kept
 * here between calls.
 */
#include "Game/World/zExplosion.h"

#include "Core/x/xBase.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zNetworkMessages.h"
#include "Platform/OS/OS.h"

namespace Vuva {

namespace {

using Splash = decltype(ExplosionAsset::SplashDamage);
constinit const Schema::Field kSplashFields[] = {
    SCHEMA_VALUE(Splash, type),
    SCHEMA_VALUE(Splash, target),
    SCHEMA_VALUE(Splash, radius),
};
constinit const Schema::Record kSplashRecord = SCHEMA_RECORD(Splash, "SplashDamage", kSplashFields, 8);

using Knock = decltype(ExplosionAsset::Knockback);
constinit const Schema::Field kKnockbackFields[] = {
    SCHEMA_VALUE(Knock, Away),
    SCHEMA_VALUE(Knock, Up),
};
constinit const Schema::Record kKnockbackRecord = SCHEMA_RECORD(Knock, "Knockback", kKnockbackFields, 4);

constinit const Schema::Field kExplosionFields[] = {
    SCHEMA_EMBED(ExplosionAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(ExplosionAsset, SplashDamage, kSplashRecord),
    SCHEMA_VALUE(ExplosionAsset, ExplosionFXSpawnID),
    SCHEMA_EMBED(ExplosionAsset, Knockback, kKnockbackRecord),
    SCHEMA_VALUE(ExplosionAsset, DamagesOwner),
    SCHEMA_VALUE(ExplosionAsset, Hazard),
    SCHEMA_VALUE(ExplosionAsset, SoundAlert),
};

}  // namespace

constinit const Schema::Record kExplosionAssetRecord =
    SCHEMA_RECORD(ExplosionAsset, "ExplosionAsset", kExplosionFields, 8);
SCHEMA_REGISTER(kExplosionAssetRecord, Schema::kWmlCase);

}  // namespace Vuva

void zExplosion::Explode(const Vuva::ExplosionAsset& asset, xBase* owner, const xMat4x3& mat, const xVec3* hazardPos,
                         bool damage, float scale, float unused) {
  ExplodeInternal(asset, owner, mat, hazardPos, damage, scale, unused);
}

// Null for uid 0, with no entity manager, or when the blob is shorter than the 88-byte struct, so
// a caller that gets a pointer can read every field.
const Vuva::ExplosionAsset* zExplosion::FindAsset(u64 uid) {
  const World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  u32 size = 0;
  const void* blob = mgr ? mgr->FindAsset(uid, &size) : nullptr;
  return blob && size >= sizeof(Vuva::ExplosionAsset) ? static_cast<const Vuva::ExplosionAsset*>(blob) : nullptr;
}

void zExplosion::ProcessExplodeMessage(zNetworkMessages::ZExplosionExplodeMessage& message) {
  const Vuva::ExplosionAsset* asset = FindAsset(message.mExplosionAssetID);
  if (!asset) return;
  const xVec3 hazardPos = message.mHazardPos;
  ExplodeInternal(*asset, nullptr, message.mMat, &hazardPos, false, 1.0f, 0.0f);
}

// The parameters with commented-out names are accepted but not read, so both entry points have the
// same result for the same record and matrix.
void zExplosion::ExplodeInternal(const Vuva::ExplosionAsset& asset, xBase* /*owner*/, const xMat4x3& mat,
                                 const xVec3* /*hazardPos*/, bool /*damage*/, float /*scale*/, float /*unused*/) {
  OSReport("Explosion %016llx: goes off at (%.2f, %.2f, %.2f)\n", static_cast<unsigned long long>(static_cast<u64>(asset.base.id)),
           mat.pos.x, mat.pos.y, mat.pos.z);
  const u64 fxID = asset.ExplosionFXSpawnID;
  if (fxID) {
    xBase* fx = zSceneFindObject(fxID);
    // The type tag is tested before the cast; an id that names another kind of object starts no
    // effect.
    auto* spawner = fx && fx->baseType == Util::RTTID_FXSpawn ? dynamic_cast<FX::zFXSpawn*>(fx) : nullptr;
    // A pool spawn point is requested only once the template is known, so a bad id takes none from
    // the pool.
    if (FX::zFXSpawn* spawn = spawner ? zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("zExplosion") : nullptr)
      spawn->Init(spawner, nullptr, nullptr, -1, nullptr, nullptr, &mat.pos, &mat, true, nullptr, 0);
  }
  // Outside the effect branch: a record with no effect, or an empty pool, still raises the alert.
  SoundAlert::EmitSoundAlert(mat.pos, static_cast<Vuva::eSoundAlertClass>(static_cast<u32>(asset.SoundAlert)));
}
