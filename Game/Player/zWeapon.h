// Weapons a character could hold: an inventory item with a weapon model and
// an optional off-hand model, ammunition, firing and reload states, sounds,
// effects and rumble. Nothing in the game creates one (no weapon record is
// turned into a weapon, and no pack places one); what is here is what a
// weapon keeps and the operations fixed for it: the state-to-clip choice of
// its animation, its ammunition test, the drive matrices its model follows
// its holder by, and its tear-down.
//
//   zWeapon w;                      // made by whatever adds weapons
//   w.asset = &record;              // the shot cost, the attach bone
//   w.weaponUser = holder;
//   if (w.HasEnoughAmmo()) ...
//   w.Destroy();                    // sounds stopped, effects given back, model released
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Game/Player/zPlayerLocationEntConnector.h"
#include "Game/Sound/zSoundEvent.h"
#include "Platform/Types.h"

namespace FX {
class zFXSpawn;
}
namespace xRumble {
class SystemInstance;
}

namespace Vuva {
// What a weapon reads of its record. The record's full layout is not known
// (no pack holds one), so this is only the weapon's view of it.
struct WeaponAsset {
  struct FireMode {
    u32 ShotCost = 1;  // ammunition one shot takes from the clip
  };
  FireMode PrimaryFire;
  s32 AttachBone = 0;  // 1-based bone of the model the holder carries it by; 0 none
};
}  // namespace Vuva

// The off-hand copy of a weapon: an effect-attach object with a model of its own.
struct zDummyWeaponModel {
  bool IsSet() const { return model.data != nullptr; }
  World::xJQModelHandle model;
};

class zWeapon : public zInventoryItem {
 public:
  enum WeaponState {
    eWeaponState_Ready = 0,
    eWeaponState_FireStart = 1,
    eWeaponState_Firing = 2,
    eWeaponState_Charging = 3,
    eWeaponState_Reloading = 4,
    eWeaponState_Empty = 5,
  };
  enum AnimStateEnum {
    AnimState_Idle = 0,
    AnimState_ReloadBegin = 1,
    AnimState_ReloadLoop = 2,
    AnimState_ReloadEnd = 3,
    AnimState_PreFire = 4,
    AnimState_ContinuousFire = 5,
    AnimState_Recoil = 6,
    AnimState_IdleExtra01 = 7,
  };
  // The clips of the weapon's animation, by index.
  static constexpr const char* kClips[10] = {"Idle",          "ReloadBegin",    "ReloadLoop", "ReloadEnd",
                                             "IdleEmpty",     "ChargeLoop",     "PreFireWeapon",
                                             "FireWeaponLoop", "FireWeapon",    "IdleExtra01"};

  zWeapon() = default;
  ~zWeapon() { Destroy(); }
  zWeapon(const zWeapon&) = delete;
  zWeapon& operator=(const zWeapon&) = delete;

  // The clip the states choose: by the animation state (the empty idle
  // without enough ammunition), charging over all.
  int AnimClip() const;
  // The animation's step. This system builds no blend trees, so a weapon
  // has no tree instances and nothing is stepped.
  void UpdateAnimTree(float dt);
  // Enough in the clip for a primary shot, or held by a remote player.
  bool HasEnoughAmmo() const;

  // The matrix riders of the weapon follow: the model's own for a bone
  // outside its skeleton, else that bone's, unscaled.
  xMat4x3* DriveGetCurMat(int bone);
  bool DrivePrep(World::xJQEntity* driver);
  // The model placed by the holder's move: the accumulated matrix carried
  // by the relative and driver matrices, less the attach bone's local
  // matrix when the model has bones.
  void DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat);

  // Tear-down: the sounds stopped, the effects given back, the charge
  // rumble stopped on a holding player, the record forgotten, the models
  // released.
  void Destroy();

  xMat4x3 accumRelMat{};
  xMat4x3 boneMat{};
  const Vuva::WeaponAsset* asset = nullptr;
  World::xJQEntity* weaponUser = nullptr;
  bool isVisible = false;
  World::xJQModelHandle model;

  FX::zFXSpawn* primaryFireFXAsset = nullptr;
  FX::zFXSpawn* primaryFireAltFXAsset = nullptr;
  FX::zFXSpawn* primaryHitFXAsset = nullptr;
  FX::zFXSpawn* tracerFXAsset = nullptr;
  FX::zFXSpawn* muzzleFlashFXSpawnPoint1 = nullptr;
  FX::zFXSpawn* muzzleFlashFXSpawnPoint2 = nullptr;
  FX::zFXSpawn* equippedFXAsset = nullptr;
  FX::zFXSpawn* equippedFXSpawnPoint = nullptr;

  zSoundEvent soundFXOnFire;
  zSoundEvent soundFXOnFireContinuous;
  zSoundEvent soundFXGrenade;
  zSoundEvent soundFXOnSecondaryFire;
  bool soundFXOnFireContinuousIsPlaying = false;
  bool soundFXGrenadeStarted = false;

  zDummyWeaponModel offhandWeaponModel;
  bool offhandWeaponFireFXHack = false;

  float timeAtLastChargingSoundAlert = 0.0f;
  float timeAtLastFireSoundAlert = 0.0f;
  u32 clipAmmoCount = 0;
  u32 reserveAmmoCount = 0;
  bool noReserveAmmo = false;
  u32 clipSize = 0;
  u32 maxAmmo = 0;
  u32 numBurstShots = 0;
  float burstFireTimer = 0.0f;
  float triggerTimer = 0.0f;

  float chargeTimer = 0.0f;
  s32 chargeState = 0;
  u32 ammoConsumedDuringCharge = 0;
  FX::zFXSpawn* spawnedChargeFXSpawnPoint = nullptr;
  xRumble::SystemInstance* chargeRumbleFX = nullptr;

  WeaponState weaponState = eWeaponState_Ready;
  AnimStateEnum animState = AnimState_Idle;
  float reloadLoopTimer = 0.0f;
  bool reloadLoopInterruptRequested = false;
  bool reloadLoopInterrupted = false;

  // Instances of the shared weapon animation tree: none in this system.
  void* weaponAnimTree = nullptr;
  void* offhandWeaponAnimTree = nullptr;
};
