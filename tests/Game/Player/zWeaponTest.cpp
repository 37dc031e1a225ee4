// Weapons: the ammunition test, the matrices a weapon's model follows its
// holder by, the clip its states choose, and its tear-down over the audio
// stand-in and the pooled effects.
#include "Game/Player/zWeapon.h"

#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace weapon_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// The clip is compared with a cost of 3: exactly 3 rounds is enough and 2 is not, whether there is
// no holder or a local one. A remote holder passes even with 0 rounds. The null rows also keep
// HasEnoughAmmo usable on a weapon nobody holds.
TEST(WeaponTest, EnoughAmmunitionIsAPrimaryShotsCostInTheClipOrARemoteHolder) {
  Vuva::WeaponAsset record{};
  record.PrimaryFire.ShotCost = 3;
  TestSupport::StandingPlayer local, remote;
  remote.playerActivationState = ePlayerActivationState_Remote;
  struct Case {
    u32 clip;
    World::xJQEntity* holder;
    bool enough;
  } cases[] = {
      {3, nullptr, true}, {4, &local, true}, {2, nullptr, false}, {2, &local, false}, {0, &remote, true},
  };
  for (const Case& c : cases) {
    // A fresh weapon for each row stays in its starting ready and idle state, which the clip check
    // below depends on.
    zWeapon w;
    w.asset = &record;
    w.clipAmmoCount = c.clip;
    w.weaponUser = c.holder;
    EXPECT_EQ(w.HasEnoughAmmo(), c.enough) << c.clip << (c.holder == &remote ? " remote" : "");
    // The idle clip shows whether it can fire.
    EXPECT_EQ(w.AnimClip(), c.enough ? 0 : 4);
  }
}

TEST(WeaponTest, TheStatesChooseTheirClipsAndChargingOverridesThem) {
  Vuva::WeaponAsset record{};
  zWeapon w;
  w.asset = &record;
  // The zeroed record makes a shot cost nothing, so one round is enough and the idle state gives
  // clip 0, not the empty idle, 4.
  w.clipAmmoCount = 1;
  // Indexed by the state's own number, so the table must keep the order of AnimStateEnum. It jumps
  // from 3 to 6 because no state picks 4 or 5: the idle state turns to 4 when ammunition is short,
  // and charging forces 5.
  const int clips[] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (int s = zWeapon::AnimState_Idle; s <= zWeapon::AnimState_IdleExtra01; ++s) {
    w.animState = static_cast<zWeapon::AnimStateEnum>(s);
    // Set again on each pass, since the pass before left the weapon charging.
    w.weaponState = zWeapon::eWeaponState_Ready;
    EXPECT_EQ(w.AnimClip(), clips[s]) << "state " << s;
    w.weaponState = zWeapon::eWeaponState_Charging;
    EXPECT_EQ(w.AnimClip(), 5) << "charging, state " << s;
    EXPECT_STREQ(zWeapon::kClips[w.AnimClip()], "ChargeLoop");
  }
}

// A weapon made over a record the tools wrote: the record's two fields are
// read where they lie, and every field a weapon keeps starts out empty.
TEST(WeaponTest, AWeaponMadeOverAToolWrittenRecordCarriesEveryFieldOfAWeapon) {
  Tools::SchemaWriter writer(Vuva::kWeaponAssetRecord);
  // Embed moves the chain into the nested record, so ShotCost is written inside PrimaryFire while
  // AttachBone stays at the root.
  writer.Root().Set("AttachBone", 3).Embed("PrimaryFire").Set("ShotCost", 2);
  std::vector<u8> blob = writer.Finish();
  // Must stop the test on a mismatch: the copy below reads sizeof(WeaponAsset) bytes from the blob
  // whatever its real length.
  ASSERT_EQ(blob.size(), sizeof(Vuva::WeaponAsset));
  // The bytes are copied into storage aligned to 8 before they are read as a WeaponAsset; a vector
  // of bytes is not declared with that alignment.
  alignas(8) u8 bytes[sizeof(Vuva::WeaponAsset)];
  std::memcpy(bytes, blob.data(), sizeof bytes);
  const auto* record = reinterpret_cast<const Vuva::WeaponAsset*>(bytes);
  TestSupport::StandingPlayer holder;
  zWeapon w(record, &holder);
  EXPECT_EQ(w.asset, record);
  EXPECT_EQ(w.weaponUser, &holder);
  EXPECT_EQ(static_cast<u32>(w.asset->PrimaryFire.ShotCost), 2u);
  EXPECT_EQ(static_cast<s32>(w.asset->AttachBone), 3);
  w.clipAmmoCount = 1;
  EXPECT_FALSE(w.HasEnoughAmmo()) << "a shot costs two";
  w.clipAmmoCount = 2;
  EXPECT_TRUE(w.HasEnoughAmmo());

  // Effects, sounds, models, timers and ammunition, charging, arcs, spread
  // and lock-on, each as a weapon starts.
  EXPECT_FALSE(w.isVisible);
  for (FX::zFXSpawn* fx : {w.primaryFireFXAsset, w.primaryFireAltFXAsset, w.primaryHitFXAsset, w.tracerFXAsset,
                           w.muzzleFlashFXSpawnPoint1, w.muzzleFlashFXSpawnPoint2, w.equippedFXAsset,
                           w.equippedFXSpawnPoint, w.defaultChargingFXAsset, w.spawnedChargeFXSpawnPoint})
    EXPECT_EQ(fx, nullptr);
  EXPECT_EQ(w.primaryDecalGenerator, nullptr);
  EXPECT_EQ(w.defaultRumbleFXAssets, nullptr);
  EXPECT_EQ(w.defaultChargingRumbleFX, nullptr);
  EXPECT_EQ(w.chargeRumbleFX, nullptr);
  EXPECT_FALSE(w.soundFXOnFireContinuousIsPlaying || w.soundFXGrenadeStarted || w.offhandWeaponFireFXHack);
  EXPECT_FALSE(w.offhandWeaponModel.IsSet());
  for (float t : {w.timeAtLastChargingSoundAlert, w.timeAtLastFireSoundAlert, w.burstFireTimer, w.triggerTimer,
                  w.spinUpTimer, w.ammoTimer, w.grenadeCookTime, w.chargeTimer, w.reloadLoopTimer,
                  w.cameraHoldTimer, w.cameraSnapToTargetTimer})
    EXPECT_EQ(t, 0.0f);
  for (u32 n : {w.reserveAmmoCount, w.clipSize, w.maxAmmo, w.projectileHandle, w.numBurstShots,
                w.ammoConsumedDuringCharge, w.arcLightningCount, w.arcFreezeRayCount, w.lockedOnProjectileHandle})
    EXPECT_EQ(n, 0u);
  EXPECT_EQ(w.tracerAsset, nullptr);
  EXPECT_FALSE(w.noReserveAmmo || w.deferredFirePending || w.fireBurst || w.chaining || w.freezeRayStarted ||
               w.firingSoundAlreadyPlayed || w.reloadLoopInterruptRequested || w.reloadLoopInterrupted);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(w.lastPendingFire[i] || w.pendingFire[i]);
  for (zGenericCurve* c : {w.damageCurve, w.healCurve, w.movementSpreadCurveX, w.movementSpreadCurveY})
    EXPECT_EQ(c, nullptr);
  EXPECT_EQ(w.chargeState, 0);
  for (u32 i = 0; i < zWeapon::kMaxChargeStates; ++i) {
    EXPECT_EQ(w.chargedProjectileHandles[i], 0u);
    EXPECT_EQ(w.chargeStateFXAssets[i], nullptr);
    EXPECT_EQ(w.chargeStateRumbleFXAssets[i], nullptr);
  }
  EXPECT_EQ(w.arcLightningGroup, nullptr);
  EXPECT_EQ(w.arcFreezeRayGroup, nullptr);
  EXPECT_EQ(w.weaponState, zWeapon::eWeaponState_Ready);
  EXPECT_EQ(w.animState, zWeapon::AnimState_Idle);
  for (const Math::Vector2& v : {w.spread, w.weaponSpread, w.movementSpread}) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
  }
  EXPECT_EQ(w.lockOn, nullptr);
  EXPECT_EQ(w.weaponAnimTree, nullptr);
  EXPECT_EQ(w.offhandWeaponAnimTree, nullptr);
  // Lets go of the holder, so the weapon's destructor runs with no user set.
  w.weaponUser = nullptr;
}

// The tree all weapons share: its configuration and ten clips under one
// linear blend, made with the first instance and released with the last;
// the states set its clip parameter on both instances of a weapon.
TEST(WeaponTest, TheSharedAnimationTreeHoldsTheTenClipsAndLivesWhileAWeaponHoldsAnInstance) {
  Vuva::WeaponAsset record{};
  record.PrimaryFire.ShotCost = 1;
  // The tree is static and outlives any one test, so an instance left over from elsewhere would
  // upset the counts below.
  ASSERT_EQ(zWeapon::zWeaponSharedABTTree, nullptr);
  {
    // Both weapons live only in this inner block, so the checks after it see the state once their
    // destructors have run.
    zWeapon first(&record, nullptr), second(&record, nullptr);
    first.CreateAnimTreeInstances();
    xABTTree* tree = zWeapon::zWeaponSharedABTTree;
    ASSERT_NE(tree, nullptr);
    // Asking for the tree returns the same one and takes no instance: the count checked below is
    // still 2.
    EXPECT_EQ(zWeapon::GetSharedWeaponAnimTree(), tree) << "made once";
    const xABTTreeConfig& c = tree->config;
    // The limits fit the contents exactly: one blend node, ten clips, ten links from the node to
    // them, and one float parameter to choose among them.
    EXPECT_EQ(std::vector<u32>({c.maxNumNodes, c.maxNumClips, c.numClipGroups, c.maxLinks, c.numFloatParameters,
                                c.numIntParameters, c.numBoneMasks}),
              std::vector<u32>({1, 10, 0, 10, 1, 0, 0}));
    ASSERT_EQ(tree->numClips, 10u);
    // In the order of kClips: the idle (0), the empty idle (4) and the charge loop (5) repeat,
    // while the recoil clip (8) plays once.
    const bool looping[10] = {true, false, true, false, true, true, false, true, false, false};
    for (u32 i = 0; i < 10; ++i) {
      // The lookup goes through zWeaponSharedABTClipNodes, which turns a kClips index into the
      // clip's place in the tree.
      const xABTAnimClipNode* clip = tree->clips[zWeapon::zWeaponSharedABTClipNodes[i]];
      EXPECT_STREQ(clip->animName, zWeapon::kClips[i]);
      EXPECT_EQ(clip->animID, xStrHash(zWeapon::kClips[i]));
      EXPECT_EQ(clip->isLooping, looping[i]) << clip->animName;
      EXPECT_EQ(clip->groupNum, -1);
      EXPECT_EQ(clip->combatFlags, 0u);
    }
    ASSERT_EQ(tree->numNodes, 1u);
    // This is the index of the parameter, not its value. UpdateAnimTree writes the clip number
    // there as a float, so a whole number such as 4.0 names one child of the blend.
    EXPECT_EQ(tree->nodes[0]->floatParameter, 0u);
    EXPECT_EQ(tree->nodes[0]->childCount, 10u);
    EXPECT_EQ(zWeapon::zWeaponSharedABTTreeInstanceCount, 2u) << "the main and the off-hand instance";

    // A shot costs 1 and there is no holder, so an empty clip fails the ammunition test and idle
    // becomes clip 4.
    first.clipAmmoCount = 0;
    first.UpdateAnimTree(0.5f);
    EXPECT_EQ(first.weaponAnimTree->floatParameters[0], 4.0f) << "the empty idle";
    EXPECT_EQ(first.offhandWeaponAnimTree->floatParameters[0], 4.0f);
    EXPECT_EQ(first.weaponAnimTree->time, 0.5f);
    // The clip is still empty, yet recoil gives 8: the shortage changes the idle state's clip, not
    // this one.
    first.animState = zWeapon::AnimState_Recoil;
    first.UpdateAnimTree(0.5f);
    EXPECT_EQ(first.weaponAnimTree->floatParameters[0], 8.0f);

    second.CreateAnimTreeInstances();
    EXPECT_EQ(zWeapon::zWeaponSharedABTTreeInstanceCount, 4u);
    // Gives back two of the four instances. The destructor of this weapon still runs at the end of
    // the block and must not give them back again.
    first.Destroy();
    EXPECT_EQ(first.weaponAnimTree, nullptr);
    EXPECT_EQ(zWeapon::zWeaponSharedABTTree, tree) << "the second weapon still holds instances";
  }
  // Destroy was never called on the second weapon, so this holds only if its destructor releases
  // its two instances.
  EXPECT_EQ(zWeapon::zWeaponSharedABTTree, nullptr) << "released with the last instance";
  EXPECT_EQ(zWeapon::zWeaponSharedABTTreeInstanceCount, 0u);
}

TEST(WeaponTest, TheModelFollowsTheDriveMatricesAndABoneOutsideTheSkeletonGivesTheModelsMatrix) {
  World::xJQModel bare;
  xMat4x3Identity(&bare.Mat);
  bare.Mat.pos = {1, 2, 3};
  zWeapon w;
  EXPECT_EQ(w.DriveGetCurMat(0), nullptr) << "no model";
  w.model.data = &bare;
  // Pointers are compared, so the caller gets the model's own matrix and not a copy. The bare
  // model was given no skeleton, which puts even bone 0 outside it.
  for (int bone : {-1, 0, 5}) EXPECT_EQ(w.DriveGetCurMat(bone), &bare.Mat) << bone;

  // Prepared, the accumulated matrix is the identity: the model takes the
  // relative matrix carried by the driver's.
  xMat4x3Identity(&w.accumRelMat);
  // A leftover offset that DrivePrep must clear; if it stayed, the position below would come out
  // as 19, 10, 9.
  w.accumRelMat.pos = {9, 9, 9};
  ASSERT_TRUE(w.DrivePrep(nullptr));
  xMat4x3 driver, relative;
  xMat4x3Identity(&driver);
  xMat4x3Identity(&relative);
  driver.pos = {10, 0, 0};
  relative.pos = {0, 1, 0};
  // With no rotation the positions simply add: (0, 1, 0) carried by (10, 0, 0) gives (10, 1, 0).
  // The model's earlier (1, 2, 3) is replaced, not added to.
  w.DriveCauseMove(&driver, &relative);
  EXPECT_FLOAT_EQ(bare.Mat.pos.x, 10);
  EXPECT_FLOAT_EQ(bare.Mat.pos.y, 1);
  EXPECT_FLOAT_EQ(bare.Mat.pos.z, 0);
  w.model.data = nullptr;  // not the handle's to destroy
}

class WeaponTearDownTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int g = r.AddGroup("weapon");
    // The order of the names fixes each event's index, which the sources below refer to. None is a
    // one-shot, so they do not end by themselves before Destroy stops them.
    for (const char* name : {"fire", "continuous", "grenade", "secondary"})
      r.AddEvent({.name = name, .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 400});
    StartWithProject(r);
  }
  // The file name follows the recipe's name, and the second index is the event's place in the list
  // above, so the two must change together.
  TestSupport::Source fire{"SFXs.fdp", {0, 0}};
  TestSupport::Source continuous{"SFXs.fdp", {0, 1}};
  TestSupport::Source grenade{"SFXs.fdp", {0, 2}};
  TestSupport::Source secondary{"SFXs.fdp", {0, 3}};
};

TEST_F(WeaponTearDownTest, DestroyStopsTheSoundsInOrderAndGivesTheEffectsBack) {
  // Declared before the weapon so that the pool outlives it.
  TestSupport::PooledEffects fx;
  FX::zFXSpawn* script = fx.Script(0x901);
  ASSERT_NE(script, nullptr);
  Vuva::WeaponAsset record{};
  zWeapon w;
  w.asset = &record;
  const xVec3 at{0, 0, 0};
  w.soundFXOnFire.Play(1, fire.record(), &at);
  w.soundFXOnFireContinuous.Play(2, continuous.record(), &at);
  w.soundFXGrenade.Play(3, grenade.record(), &at);
  w.soundFXOnSecondaryFire.Play(4, secondary.record(), &at);
  ASSERT_TRUE(w.soundFXOnSecondaryFire.IsPlaying());
  // Holds the addresses of the weapon's own fields, so the same list fills them here and shows
  // later that Destroy cleared them.
  FX::zFXSpawn** points[] = {&w.muzzleFlashFXSpawnPoint1, &w.muzzleFlashFXSpawnPoint2, &w.equippedFXSpawnPoint,
                             &w.spawnedChargeFXSpawnPoint};
  for (FX::zFXSpawn** p : points) {
    *p = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("weapon");
    ASSERT_NE(*p, nullptr);
  }
  ASSERT_EQ(fx.Lent(), 4u);

  // Empties the log after the sounds have started, so the stops collected below come from Destroy
  // alone.
  Kit::ClearCalls();
  w.Destroy();
  std::vector<std::string> stops;
  // A nonzero argument is read as an immediate stop, zero as a fade. The vectors are compared
  // element by element, so the order of the stops matters as much as their kind.
  for (const Kit::Call& c : Kit::CallsOf(CallId::EventStop))
    stops.push_back(std::string(c.name) + (c.arg ? " at once" : " fading"));
  EXPECT_EQ(stops, (std::vector<std::string>{"fire at once", "continuous at once", "grenade at once",
                                             "secondary fading"}));
  for (FX::zFXSpawn** p : points) EXPECT_EQ(*p, nullptr);
  // The weapon's pointers are already null, but the pool's count is read only after the effects
  // have run a frame.
  fx.Frame(1.0f / 60.0f);
  EXPECT_EQ(fx.Lent(), 0u) << "every effect is back in the pool";
  EXPECT_EQ(w.asset, nullptr);
}

}  // namespace
}  // namespace weapon_test
