// Destructibles: damage states that a world object (a moving platform, a
// simple object) carries. Hits take away hit points through the asset's
// multiplier rows; reaching a state's percentage swaps to that state (its
// model, idle, hit and switch effects and sounds, an explosion, a collectible
// request); one big hit passes several states in order; reaching 100 %
// destroys the object. Repairable objects heal by negative damage, and
// team-based ones are pushed to and fro by the two sides, awarding team
// points to the destroying player.
//
// The owner passes its events to zDestructible_EventCB first, unless they
// carry the destructible's own flag (zDestructible_SentByDestructible), and
// swaps its render model to modelInstanceSwap when swapModel is set.
//
//   zDestructible* d = nullptr;
//   zDestructible_Init(assetID, d, owner, 0);
//   zDestructible_RegisterFX(d);                         // scene begin
//   if (!zDestructible_SentByDestructible(event, params))
//     zDestructible_EventCB(owner, from, d, event, params);
//   if (d->swapModel) { owner->jqModel.SwapRenderModel(*d->modelInstanceSwap); d->swapModel = false; }
//
// Main thread only.
#pragma once

#include "Core/x/xEvent.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Game/Player/zCombat.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/BigEndian.h"

#include <cstddef>

struct xBase;
struct xMat4x3;
namespace FX {
class zFXSpawn;
}
namespace World {
class xJQEntity;
}

namespace Vuva {

struct ExplosionAsset;
struct CollectibleSpawnerAsset;

enum eDestructibleHitFXType : u32 {
  eDestructibleHitFXTypeUseBaseSurface = 0,
  eDestructibleHitFXTypeOverrideBaseSurface = 1,
};

// One damage state of a destructible (192 bytes). A model instance whose
// prototype uid is 0 names no model.
struct DestructibleAssetState {
  BE<s32> Percent;
  BE<float> PhysicsDamageThreshold;
  World::ModelInstanceAsset ModelInstanceReference;
  BE<u64> IdleFXScript;
  struct {
    BE<u32> DestructibleHitFXType;  // eDestructibleHitFXType
    u8 pad[4];
    BE<u64> HitFXScript;  // the override form
  } HitFXType;
  BE<u64> SwitchFXScript;
  SoundBankSource SoundIdle;
  SoundBankSource SoundHit;
  SoundBankSource SoundSwitch;
  u8 pad0[4];
  BE<u64> SwitchExplosion;  // an explosion record, 0 for none
  BE<float> ExplosionOffset[3];
  u8 pad1[4];
  BE<u64> CollectibleSpawner;  // a collectible spawner's record, 0 for none
};
static_assert(sizeof(DestructibleAssetState) == 192 && offsetof(DestructibleAssetState, IdleFXScript) == 88 &&
              offsetof(DestructibleAssetState, HitFXType) == 96 && offsetof(DestructibleAssetState, SoundIdle) == 120 &&
              offsetof(DestructibleAssetState, SwitchExplosion) == 160 &&
              offsetof(DestructibleAssetState, CollectibleSpawner) == 184);

// A destructible's record (112 bytes), found by uid.
struct DestructibleAsset {
  xBaseAsset base;
  BE<u32> HitPoints;
  BE<s32> GamePoints;
  BE<s32> ExtraGamePoints;
  BE<float> DefaultDamageMultiplier;
  Schema::Array<Vuva::DamageMult> DamageMult;
  BE<u32> PlayerFilter;
  u8 pad0[4];
  Schema::Array<DestructibleAssetState> States;
  BE<u64> InitialHitFX;
  u8 HitFxIfNoDamage;
  u8 pad1[7];
  BE<u64> RepairFX;
  u8 TeamBased;
  u8 ShowProgress;
  u8 Repairable;
  u8 DestroyedByKnockback;
  u8 pad2[4];
  BE<u64> Scaleform;
  SoundBankSource SoundIdle;
  u8 pad3[4];
};
static_assert(sizeof(DestructibleAsset) == 112 && offsetof(DestructibleAsset, DamageMult) == 32 &&
              offsetof(DestructibleAsset, States) == 48 && offsetof(DestructibleAsset, InitialHitFX) == 56 &&
              offsetof(DestructibleAsset, RepairFX) == 72 && offsetof(DestructibleAsset, TeamBased) == 80 &&
              offsetof(DestructibleAsset, Scaleform) == 88 && offsetof(DestructibleAsset, SoundIdle) == 96);

extern const Schema::Record kDestructibleAssetStateRecord;
extern const Schema::Record kDestructibleAssetRecord;

}  // namespace Vuva

// The parameters of the events a destructible sends (8 bytes): its flag at
// byte 0, the state to swap to at byte 4 ("Destroy").
namespace EventActionDestructableFlag {
constexpr u32 kSize = 8;
constexpr u32 kSentByDestructable = 0;
constexpr u32 kNextState = 4;
}  // namespace EventActionDestructableFlag

// The "Hit" parameters (44 bytes): the damage record, the hit's place, its
// knockback and, at byte 40, the destructible's flag.
namespace EventActionHitRecord {
constexpr u32 kSize = 44;
constexpr u32 kDamageInfo = 0;
constexpr u32 kHitLocation = 16;
constexpr u32 kKnockback = 28;
constexpr u32 kSentByDestructable = 40;
}  // namespace EventActionHitRecord

// Events of destructibles.
namespace zDestructibleEvents {
constexpr u32 StateSwitched = 0xBA4C1A71;
constexpr u32 Destroy = 0x8662F06A;
constexpr u32 Repaired = 0x0AEC212C;
constexpr u32 HitbyProjectile = 0xA88E75A7;
constexpr u32 HitById = 0xB1BA1C35;
constexpr u32 SceneBegin = 0xD576CA21;
}  // namespace zDestructibleEvents

struct zDestructibleState {
  int percent;
  float minDamageImpulse;
  const World::ModelInstanceAsset* modelInstance;
  FX::zFXSpawn* idleFX;
  FX::zFXSpawn* hitFX;
  FX::zFXSpawn* switchFX;
  zSoundEvent soundIdle;
  zSoundEvent soundHit;
  zSoundEvent soundSwitch;
  const Vuva::SoundBankSource* soundIdleSource;
  const Vuva::SoundBankSource* soundHitSource;
  const Vuva::SoundBankSource* soundSwitchSource;
  const Vuva::ExplosionAsset* switchExplosion;
  const Vuva::CollectibleSpawnerAsset* collectibleSpawner;
};

class zDestructible {
 public:
  // Damage applied to dest of the owner ent (negative damage heals or, on a
  // team-based object, pushes the other way).
  static void UpdateState(World::xJQEntity* ent, zDestructible* dest, int damage, bool recursiveCall);
  // The damage that brings the object to state index's percentage; nothing
  // for an index outside the states.
  static void AdvanceToNextState(World::xJQEntity* ent, zDestructible* dest, int index);
  // The state's model, switch and idle effects; nothing for an index
  // outside the states.
  static void StateSwap(World::xJQEntity* ent, zDestructible* dest, int nextStateNum);
  // A pooled copy of wichFX started on the owner (at location when given);
  // null when the pool is empty.
  static FX::zFXSpawn* FXInit(World::xJQEntity* ent, FX::zFXSpawn* wichFX, const xVec3* location, bool autorelease);
  static void Destroy(World::xJQEntity* ent, zDestructible* dest, bool);
  static void StopAllIdleSounds(zDestructible* dest);
  static void StopStateSounds(zDestructible* dest);
  // The owner's matrix for platforms and simple objects, else the identity.
  static xMat4x3 GetEntityMatrix(World::xJQEntity* ent);

  bool active;
  bool swapModel;
  bool didSwapModel;
  bool damageImpulseOccured;
  bool teamDomination;
  int lastTeamSign;
  const Vuva::DestructibleAsset* asset;
  zDestructibleState* states;
  World::xJQEntity* root_ent;
  const World::ModelInstanceAsset* modelInstanceSwap;
  xBase* scaleformPlayer;
  u32 totalStateNum;
  u32 totalHitPoints;
  u32 playerFilter;
  int currentStateNum;
  int currentDamageTotal;
  FX::zFXSpawn* initialHitFX;
  FX::zFXSpawn* repairFX;
  FX::zFXSpawn* currentIdleFX;
  bool hitFxIfNoDamage;
  zSoundEvent soundIdle;
  const Vuva::SoundBankSource* soundIdleSource;
};

// What platforms and simple objects that own a destructible answer, so that
// messages naming the owner reach its destructible.
class zDestructibleOwner {
 public:
  virtual ~zDestructibleOwner() = default;
  virtual zDestructible* GetDestructible() = 0;
};

// The network message "DestructibleAdvanceState" applied to the owner it
// names: its destructible advances to that state; nothing for an object
// without one.
void zDestructible_AdvanceState(xBase& owner, u32 nextState);
// The network's "break the destructible" applied to the owner it names: its
// destructible is destroyed (zDestructible::Destroy); nothing for an object
// without one.
void zDestructible_Destroy(xBase& owner);

// The object and its states from the game core's level memory; null when the
// record is missing (reported).
void zDestructible_Init(u64 assetID, zDestructible*& dest, World::xJQEntity* ent, unsigned);
void zDestructible_Reset(zDestructible*& dest, World::xJQEntity* ent);
// The effect spawners the record names, looked up in the scene.
void zDestructible_RegisterFX(zDestructible* dest);
// from is the owner, to the event's sender (the hitter).
void zDestructible_EventCB(xBase* from, xBase* to, zDestructible* dest, u32 event, Vuva::EventAny* genericParams);
// Whether the event's parameters carry the destructible's own flag (the owner
// then keeps the event from the destructible).
bool zDestructible_SentByDestructible(u32 event, const Vuva::EventAny* params);
