// Explosions: an explosion record set off at a matrix starts its effect on a
// pooled spawn point (a copy of the record's template spawner, given back
// once its effects are done) and puts the NPCs in its alert class's hearing
// range on alert. Splash damage and knockback are described by the record
// but not applied here. Main thread.
//
//   zExplosion::Explode(*asset, owner, mat, nullptr, true, 1.0f, 0.0f);
//   zExplosion::ProcessExplodeMessage(message);   // the same, without an owner
#pragma once

#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundAlert.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

class xBase;
struct xMat4x3;
struct xVec3;
namespace zNetworkMessages {
class ZExplosionExplodeMessage;
}

namespace Vuva {

enum SplashType : u32 { eSplashType_None = 0 };

// An explosion, found by uid (it has no row in the type table).
struct ExplosionAsset {
  xBaseAsset base;
  struct {
    BE<u32> type;  // SplashType
    u8 pad0[4];
    BE<u64> target;  // the uid form
    u8 pad1[8];
    BE<float> radius;  // the radius form
    u8 pad2[4];
  } SplashDamage;
  BE<u64> ExplosionFXSpawnID;  // the template effect spawner, 0 for none
  struct {
    BE<float> Away;
    BE<float> Up;
  } Knockback;
  u8 DamagesOwner;
  u8 pad3[7];
  BE<u64> Hazard;
  BE<u32> SoundAlert;  // eSoundAlertClass
  u8 pad4[4];
};
static_assert(sizeof(ExplosionAsset) == 88 && offsetof(ExplosionAsset, SplashDamage) == 16 &&
              offsetof(ExplosionAsset, SplashDamage.target) == 24 && offsetof(ExplosionAsset, SplashDamage.radius) == 40 &&
              offsetof(ExplosionAsset, ExplosionFXSpawnID) == 48 && offsetof(ExplosionAsset, Knockback) == 56 &&
              offsetof(ExplosionAsset, DamagesOwner) == 64 && offsetof(ExplosionAsset, Hazard) == 72 &&
              offsetof(ExplosionAsset, SoundAlert) == 80);

extern const Schema::Record kExplosionAssetRecord;

}  // namespace Vuva

class zExplosion {
 public:
  // damage, scale and the last argument select nothing further.
  static void Explode(const Vuva::ExplosionAsset& asset, xBase* owner, const xMat4x3& mat, const xVec3* hazardPos,
                      bool damage, float scale, float unused);
  // The loaded explosion record of the uid; null when none is loaded.
  static const Vuva::ExplosionAsset* FindAsset(u64 uid);
  // The explosion the message names, set off without an owner; a uid naming
  // no loaded explosion record drops the message.
  static void ProcessExplodeMessage(zNetworkMessages::ZExplosionExplodeMessage& message);

 private:
  static void ExplodeInternal(const Vuva::ExplosionAsset& asset, xBase* owner, const xMat4x3& mat,
                              const xVec3* hazardPos, bool damage, float scale, float unused);
};
