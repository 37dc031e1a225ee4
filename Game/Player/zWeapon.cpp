#include "Game/Player/zWeapon.h"

#include "Core/x/xModel.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zNetPlayer.h"

int zWeapon::AnimClip() const {
  if (weaponState == eWeaponState_Charging) return 5;
  switch (animState) {
    case AnimState_Idle: return HasEnoughAmmo() ? 0 : 4;
    case AnimState_ReloadBegin: return 1;
    case AnimState_ReloadLoop: return 2;
    case AnimState_ReloadEnd: return 3;
    case AnimState_PreFire: return 6;
    case AnimState_ContinuousFire: return 7;
    case AnimState_Recoil: return 8;
    case AnimState_IdleExtra01: return 9;
  }
  return 0;
}

// Nothing without a tree instance, and none is ever made here.
void zWeapon::UpdateAnimTree(float) {}

bool zWeapon::HasEnoughAmmo() const {
  if (asset && clipAmmoCount >= asset->PrimaryFire.ShotCost) return true;
  const auto* holder = dynamic_cast<const zNetPlayer*>(weaponUser);
  return holder && holder->IsRemotePlayer();
}

xMat4x3* zWeapon::DriveGetCurMat(int bone) {
  World::xJQModel* m = model.data;
  if (!m) return nullptr;
  if (bone < 0 || bone >= xModelGetBoneCount(m)) return &m->Mat;
  xModelGetBoneMatNoScale(&boneMat, m, bone);
  return &boneMat;
}

bool zWeapon::DrivePrep(World::xJQEntity*) {
  xMat4x3Identity(&accumRelMat);
  return true;
}

void zWeapon::DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat) {
  World::xJQModel* m = model.data;
  if (!m || !driverMat || !relativeMat) return;
  xMat4x3 carried, placed;
  xMat4x3Mul(&carried, &accumRelMat, relativeMat);
  xMat4x3Mul(&placed, &carried, driverMat);
  const int bone = asset ? asset->AttachBone - 1 : -1;
  if (xModelGetBoneCount(m) > 0 && bone >= 0) {
    xMat4x3 local, inverse;
    xModelGetLocalBoneMat(&local, m, bone);
    xMat4x3OrthoInv(&inverse, &local);
    xMat4x3Mul(&m->Mat, &inverse, &placed);
  } else {
    m->Mat = placed;
  }
}

void zWeapon::Destroy() {
  soundFXOnFire.Stop(true);
  soundFXOnFireContinuous.SetPosition(nullptr);
  soundFXOnFireContinuous.Stop(true);
  soundFXGrenade.Stop(true);
  soundFXOnSecondaryFire.Stop(false);
  for (FX::zFXSpawn** point :
       {&muzzleFlashFXSpawnPoint1, &muzzleFlashFXSpawnPoint2, &equippedFXSpawnPoint, &spawnedChargeFXSpawnPoint}) {
    if (*point) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(*point);
    *point = nullptr;
  }
  if (chargeRumbleFX) {
    if (auto* player = dynamic_cast<zNetPlayer*>(weaponUser))
      xRumble::Manager::Get().Stop(player->GetPlayerInput(), chargeRumbleFX);
    chargeRumbleFX = nullptr;
  }
  asset = nullptr;
  // The models carry no animation tree here, so there is no tree owner to
  // let go of before the handles.
  if (model.data) model.Destroy();
  if (offhandWeaponModel.IsSet()) offhandWeaponModel.model.Destroy();
  weaponAnimTree = offhandWeaponAnimTree = nullptr;
}
