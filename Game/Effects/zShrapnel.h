// Shrapnel: bursts of model fragments (the debris of a broken object)
// launched by an effect spawner's shrapnel entries. Each fragment is a model
// shown after its own delay, kept for its lifetime, then faded out over one
// second. A scene's fragments come from one pool of 128; above 64 in use a
// new fragment is granted with a chance that falls linearly to 0 as the pool
// fills, so big bursts thin out instead of failing all at once.
//
//   zShrapnel_SceneInit(scene);                       // scene initialisation
//   FX::Shrapnel::SystemInstance burst(assetUid);     // a spawner entry's record
//   burst.transform = where;  burst.Launch(spawner, lightKit);
//   zShrapnel_Update(dt);                             // every playing frame
//   zShrapnel_Reset();  zShrapnel_SceneExit();
//
// Main thread only.
#pragma once

#include "Core/x/xBase.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundSourcesPhysics.h"

class zScene;

namespace World {
class xJQModel;
struct ModelInstanceAsset;
}  // namespace World

namespace Vuva {

struct ShrapnelAssetDef {
  // One fragment record (288 bytes). Launch, velocity, rotation, light,
  // effect and sound settings follow the scale; the fragments here do not
  // use them.
  struct Projectile {
    BE<float> Lifetime;
    BE<float> Delay;
    BE<u64> ModelInstanceReference;  // a model reference row's uid
    struct {
      BE<float> Mass;
      BE<float> Bounce;
      BE<float> Friction;
      BE<float> Drag;
      SoundSourcesPhysics SoundsPhysics;
      u8 pad[4];
    } PhysicsData;
    BE<float> scale[3];
    u8 settings[196];
  };

  xBaseAsset base;
  BE<float> IntraCollisionDelay;
  Schema::Array<Projectile> fragList;
};
static_assert(sizeof(ShrapnelAssetDef::Projectile) == 288 && offsetof(ShrapnelAssetDef::Projectile, PhysicsData) == 16 &&
              offsetof(ShrapnelAssetDef::Projectile, scale) == 80);
static_assert(offsetof(ShrapnelAssetDef, fragList) == 20);

extern const Schema::Record kShrapnelAssetDefRecord;

}  // namespace Vuva

namespace FX {
class zFXSpawn;

namespace Shrapnel {

struct zFrag;

constexpr s32 cFragThrottleCeiling = 128;
constexpr s32 cFragThrottleThreshold = static_cast<s32>(0.5 * cFragThrottleCeiling);

// A spawner entry's shrapnel: the asset and where the burst starts.
struct SystemInstance {
  explicit SystemInstance(u64 uid);
  void ResetMat() { xMat4x3Identity(&transform); }
  // The asset's fragments launched at transform for owner.
  void Launch(zFXSpawn* owner, u64 lightKit);

  u64 assetUid;
  const Vuva::ShrapnelAssetDef* asset;
  xMat4x3 transform;
  const xVec3* dPos = nullptr;
  float dPosScale = 0;
};

}  // namespace Shrapnel
}  // namespace FX

struct zFragProjectile {
  FX::zFXSpawn* spawnPt = nullptr;  // the fragment's own effect, if any
  const Vuva::ShrapnelAssetDef::Projectile* fasset = nullptr;
  World::xJQModel* model = nullptr;
  World::ModelInstanceAsset* modelInstanceAsset = nullptr;
  zSoundSourcesPhysics soundSourcesPhysics;
  float alpha = 1;
  s32 shrapnelID = 0;
};

struct zFragInfo {
  zFragProjectile projectile;
};

namespace FX::Shrapnel {

struct zFrag : xBase {
  zFrag() : xBase(&dummyHandle) {}
  World::EntityHandleBase dummyHandle{};
  zFragInfo info;
  float alpha = 1;
  float alivetime = 0;  // negative while waiting for the delay
  float lifetime = 0;
  float intraFragCollisionDelay = 0;
  zFXSpawn* owner = nullptr;
  zFrag* prev = nullptr;
  zFrag* next = nullptr;
  bool shown = false;  // the model is in the world
};

}  // namespace FX::Shrapnel

void zShrapnel_SceneInit(zScene* scene);
// Every fragment freed and the pool given back (no fragment can be had until
// the next scene initialisation).
void zShrapnel_SceneExit();
void zShrapnel_Update(float dt);
// Frees every active fragment.
void zShrapnel_Reset();
// The largest Lifetime + Delay over the asset's fragments, each truncated to
// whole seconds; 0 for an asset that is not loaded.
float zShrapnel_GetLifetime(u64 assetUid);

bool zFrag_Throttler_Permission();
FX::Shrapnel::zFrag* zFrag_Alloc(bool throttled);
void zFrag_Free(FX::Shrapnel::zFrag* frag);
void zFrag_DeleteProjectile(FX::Shrapnel::zFrag* frag);
void zShrapnel_DefaultInit(FX::zFXSpawn* owner, const Vuva::ShrapnelAssetDef* asset, const xMat4x3& mat,
                           World::ModelInstanceAsset* mia, u64 lightKit);
bool zFrag_DefaultInit(FX::Shrapnel::zFrag* frag, const Vuva::ShrapnelAssetDef::Projectile* record,
                       const xMat4x3& mat, u64 lightKit);

// The pool as it stands: active count and the active list, newest first.
s32 zShrapnel_ActiveCount();
FX::Shrapnel::zFrag* zShrapnel_FirstActive();
