// Weapons: the ammunition test, the matrices a weapon's model follows its
// holder by, the clip its states choose, and its tear-down over the audio
// stand-in and the pooled effects.
#include "Game/Player/zWeapon.h"

#include "Core/x/xMath3.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace weapon_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

TEST(WeaponTest, EnoughAmmunitionIsAPrimaryShotsCostInTheClipOrARemoteHolder) {
  Vuva::WeaponAsset record;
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
  Vuva::WeaponAsset record;
  zWeapon w;
  w.asset = &record;
  w.clipAmmoCount = 1;
  const int clips[] = {0, 1, 2, 3, 6, 7, 8, 9};
  for (int s = zWeapon::AnimState_Idle; s <= zWeapon::AnimState_IdleExtra01; ++s) {
    w.animState = static_cast<zWeapon::AnimStateEnum>(s);
    w.weaponState = zWeapon::eWeaponState_Ready;
    EXPECT_EQ(w.AnimClip(), clips[s]) << "state " << s;
    w.weaponState = zWeapon::eWeaponState_Charging;
    EXPECT_EQ(w.AnimClip(), 5) << "charging, state " << s;
    EXPECT_STREQ(zWeapon::kClips[w.AnimClip()], "ChargeLoop");
  }
}

TEST(WeaponTest, TheModelFollowsTheDriveMatricesAndABoneOutsideTheSkeletonGivesTheModelsMatrix) {
  World::xJQModel bare;
  xMat4x3Identity(&bare.Mat);
  bare.Mat.pos = {1, 2, 3};
  zWeapon w;
  EXPECT_EQ(w.DriveGetCurMat(0), nullptr) << "no model";
  w.model.data = &bare;
  for (int bone : {-1, 0, 5}) EXPECT_EQ(w.DriveGetCurMat(bone), &bare.Mat) << bone;

  // Prepared, the accumulated matrix is the identity: the model takes the
  // relative matrix carried by the driver's.
  xMat4x3Identity(&w.accumRelMat);
  w.accumRelMat.pos = {9, 9, 9};
  ASSERT_TRUE(w.DrivePrep(nullptr));
  xMat4x3 driver, relative;
  xMat4x3Identity(&driver);
  xMat4x3Identity(&relative);
  driver.pos = {10, 0, 0};
  relative.pos = {0, 1, 0};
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
    for (const char* name : {"fire", "continuous", "grenade", "secondary"})
      r.AddEvent({.name = name, .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 400});
    StartWithProject(r);
  }
  TestSupport::Source fire{"SFXs.fdp", {0, 0}};
  TestSupport::Source continuous{"SFXs.fdp", {0, 1}};
  TestSupport::Source grenade{"SFXs.fdp", {0, 2}};
  TestSupport::Source secondary{"SFXs.fdp", {0, 3}};
};

TEST_F(WeaponTearDownTest, DestroyStopsTheSoundsInOrderAndGivesTheEffectsBack) {
  TestSupport::PooledEffects fx;
  FX::zFXSpawn* script = fx.Script(0x901);
  ASSERT_NE(script, nullptr);
  Vuva::WeaponAsset record;
  zWeapon w;
  w.asset = &record;
  const xVec3 at{0, 0, 0};
  w.soundFXOnFire.Play(1, fire.record(), &at);
  w.soundFXOnFireContinuous.Play(2, continuous.record(), &at);
  w.soundFXGrenade.Play(3, grenade.record(), &at);
  w.soundFXOnSecondaryFire.Play(4, secondary.record(), &at);
  ASSERT_TRUE(w.soundFXOnSecondaryFire.IsPlaying());
  FX::zFXSpawn** points[] = {&w.muzzleFlashFXSpawnPoint1, &w.muzzleFlashFXSpawnPoint2, &w.equippedFXSpawnPoint,
                             &w.spawnedChargeFXSpawnPoint};
  for (FX::zFXSpawn** p : points) {
    *p = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("weapon");
    ASSERT_NE(*p, nullptr);
  }
  ASSERT_EQ(fx.Lent(), 4u);

  Kit::ClearCalls();
  w.Destroy();
  std::vector<std::string> stops;
  for (const Kit::Call& c : Kit::CallsOf(CallId::EventStop))
    stops.push_back(std::string(c.name) + (c.arg ? " at once" : " fading"));
  EXPECT_EQ(stops, (std::vector<std::string>{"fire at once", "continuous at once", "grenade at once",
                                             "secondary fading"}));
  for (FX::zFXSpawn** p : points) EXPECT_EQ(*p, nullptr);
  fx.Frame(1.0f / 60.0f);
  EXPECT_EQ(fx.Lent(), 0u) << "every effect is back in the pool";
  EXPECT_EQ(w.asset, nullptr);
}

}  // namespace
}  // namespace weapon_test
