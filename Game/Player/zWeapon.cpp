/*
 * Picks a weapon's animation clip from its states and ammunition, places its model from its
 * holder's matrices and tears it down. The blend tree and its instance count are static:
 * CreateAnimTreeInstances builds the tree on first need, UpdateAnimTree passes AnimClip's choice
 * to both instances, and ReleaseInstance frees the tree with the last of them. In a drive,
 * DrivePrep has to come before DriveCauseMove, which multiplies by the matrix it resets.
 */
#include "Game/Player/zWeapon.h"

#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zNetPlayer.h"

namespace Vuva {
namespace {
constinit const Schema::Field kFireModeFields[] = {SCHEMA_VALUE(WeaponAsset::FireMode, ShotCost)};
constinit const Schema::Record kFireModeRecord =
    SCHEMA_RECORD(WeaponAsset::FireMode, "WeaponFireMode", kFireModeFields, 4);
constinit const Schema::Field kWeaponFields[] = {
    SCHEMA_EMBED(WeaponAsset, PrimaryFire, kFireModeRecord),
    SCHEMA_VALUE(WeaponAsset, AttachBone),
};
}  // namespace
constinit const Schema::Record kWeaponAssetRecord = SCHEMA_RECORD(WeaponAsset, "WeaponAsset", kWeaponFields, 4);
}  // namespace Vuva

// Keeps the name pointer itself, so the string must outlive the node; the literals in kClips do.
xABTAnimClipNode::xABTAnimClipNode(const char* name, bool looping, short group, unsigned int flags)
    : animID(xStrHash(name)), animName(name), isLooping(looping), groupNum(group), combatFlags(flags) {}

// Does not touch the instance count, so a tree fetched without an instance being made has nothing
// counted against it.
xABTTree* zWeapon::GetSharedWeaponAnimTree() {
  if (zWeaponSharedABTTree) return zWeaponSharedABTTree;
  auto* tree = new (Memory::GlobalHeap, eMemMgrTag_AnimBlendTree) xABTTree;
  if (!tree) return nullptr;
  tree->config = {1, kClipCount, 0, 10, 1, 0, 0};
  // Only the idles and the loops of reloading, charging and continuous fire
  // repeat.
  static constexpr bool kLooping[kClipCount] = {true, false, true, false, true, true, false, true, false, false};
  // numClips starts at 0, so node index and kClips index stay equal. AnimClip's return values rely
  // on that order: 7 must remain "FireWeaponLoop".
  for (u32 i = 0; i < kClipCount; ++i) {
    auto* clip = new (Memory::GlobalHeap, eMemMgrTag_AnimBlendTree) xABTAnimClipNode(kClips[i], kLooping[i], -1, 0);
    tree->clips[tree->numClips] = clip;
    zWeaponSharedABTClipNodes[i] = tree->numClips++;
  }
  // The node blends by float parameter 0, the one UpdateAnimTree writes.
  auto* blend = new (Memory::GlobalHeap, eMemMgrTag_AnimBlendTree) xABTLinearBlendNode(0);
  for (u32 i = 0; i < kClipCount; ++i) blend->children[i] = zWeaponSharedABTClipNodes[i];
  blend->childCount = kClipCount;
  tree->nodes[tree->numNodes++] = blend;
  tree->numLinks = kClipCount;
  tree->finished = true;
  zWeaponSharedABTTree = tree;
  return tree;
}

// A filled slot is skipped, so a second call neither replaces an instance nor counts it twice. If
// only the first could be made it is kept, but UpdateAnimTree stays idle until both exist.
void zWeapon::CreateAnimTreeInstances() {
  for (xABTTreeInstance** slot : {&weaponAnimTree, &offhandWeaponAnimTree}) {
    if (*slot) continue;
    xABTTree* tree = GetSharedWeaponAnimTree();
    if (!tree) return;
    auto* instance = new (Memory::GlobalHeap, eMemMgrTag_AnimBlendTree) xABTTreeInstance;
    if (!instance) return;
    instance->tree = tree;
    *slot = instance;
    ++zWeaponSharedABTTreeInstanceCount;
  }
}

void zWeapon::ReleaseInstance(xABTTreeInstance*& instance) {
  if (!instance) return;
  Memory::Delete(Memory::GlobalHeap, instance);
  instance = nullptr;
  // With two instances counted, the first release leaves 1 and returns; the second reaches 0 and
  // goes on to free the tree. The test for zero first keeps the unsigned count from wrapping.
  if (zWeaponSharedABTTreeInstanceCount > 0 && --zWeaponSharedABTTreeInstanceCount > 0) return;
  if (xABTTree* tree = zWeaponSharedABTTree) {
    // The tree holds its clips and nodes by plain pointer, so they are deleted while its arrays
    // can still be read.
    for (u32 i = 0; i < tree->numClips; ++i) Memory::Delete(Memory::GlobalHeap, tree->clips[i]);
    for (u32 i = 0; i < tree->numNodes; ++i) Memory::Delete(Memory::GlobalHeap, tree->nodes[i]);
    Memory::Delete(Memory::GlobalHeap, tree);
  }
  zWeaponSharedABTTree = nullptr;
}

// Charging is tested before animState, so a charging weapon gives 5 even in the middle of a
// reload. An idle weapon gives 0 or 4 by HasEnoughAmmo; a state outside the list gives 0.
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

void zWeapon::UpdateAnimTree(float dt) {
  if (!weaponAnimTree || !offhandWeaponAnimTree) return;
  const int clip = AnimClip();
  for (xABTTreeInstance* instance : {weaponAnimTree, offhandWeaponAnimTree}) {
    instance->SetFloatParameter(0, instance->IsClipNotFound(static_cast<u32>(clip)) ? 0.0f : static_cast<float>(clip));
    instance->Update(dt);
  }
}

// With a ShotCost of 3, three rounds in the clip pass and two do not; reserve ammunition is not
// counted. Without a record, as after Destroy, only a remote holder passes.
bool zWeapon::HasEnoughAmmo() const {
  if (asset && clipAmmoCount >= asset->PrimaryFire.ShotCost) return true;
  const auto* holder = dynamic_cast<const zNetPlayer*>(weaponUser);
  return holder && holder->IsRemotePlayer();
}

xMat4x3* zWeapon::DriveGetCurMat(int bone) {
  World::xJQModel* m = model.data;
  if (!m) return nullptr;
  // The bone here is 0-based, unlike AttachBone. The other result points at boneMat, which the
  // next call for a valid bone overwrites.
  if (bone < 0 || bone >= xModelGetBoneCount(m)) return &m->Mat;
  xModelGetBoneMatNoScale(&boneMat, m, bone);
  return &boneMat;
}

// Until something else changes accumRelMat, the product in DriveCauseMove starts from relativeMat
// alone.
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
  // AttachBone 3 becomes index 2; 0, or a missing record, becomes -1 and the model takes the
  // placed matrix as it is.
  const int bone = asset ? asset->AttachBone - 1 : -1;
  if (xModelGetBoneCount(m) > 0 && bone >= 0) {
    xMat4x3 local, inverse;
    xModelGetLocalBoneMat(&local, m, bone);
    // Putting the inverse of the bone's local matrix in front cancels it, so the attach bone, not
    // the model's origin, lands on the placed matrix.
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
  // Spawn points belong to a pool and go back to it rather than being deleted. Nulling them keeps
  // the destructor's run, after an explicit Destroy, from returning them twice.
  for (FX::zFXSpawn** point :
       {&muzzleFlashFXSpawnPoint1, &muzzleFlashFXSpawnPoint2, &equippedFXSpawnPoint, &spawnedChargeFXSpawnPoint}) {
    if (*point) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(*point);
    *point = nullptr;
  }
  if (chargeRumbleFX) {
    // Only a zNetPlayer has an input to stop the rumble on; for another holder, or none, the
    // pointer is just dropped.
    if (auto* player = dynamic_cast<zNetPlayer*>(weaponUser))
      xRumble::Manager::Get().Stop(player->GetPlayerInput(), chargeRumbleFX);
    chargeRumbleFX = nullptr;
  }
  asset = nullptr;
  // The tree instances play on no model's effect owner here, so there is
  // none to let go of before the handles.
  if (model.data) model.Destroy();
  if (offhandWeaponModel.IsSet()) offhandWeaponModel.model.Destroy();
  ReleaseInstance(weaponAnimTree);
  ReleaseInstance(offhandWeaponAnimTree);
}
