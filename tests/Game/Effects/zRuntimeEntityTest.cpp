// Run-time entity effects and lasers: the laser's straight flight at its
// default speed and life, the exact last step with a set life span, the
// timeout effect and the two-frame kill delay; the effect component's
// moments on pooled spawners (a respawn kills the old effects silently);
// the asset's effect uids looked up among the scene's placed spawners only;
// the record through its typed-slot case.
#include "Game/Effects/zRuntimeEntity.h"

#include "Core/x/xFXRibbon.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/zFXRibbon.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ScriptedObjects.h"
#include "Platform/BigEndian.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace runtime_entity_test {
namespace {

// Each effect has its own uid, so that the copies of one can be counted apart from the others.
constexpr u64 kActive = 0x8101, kSpawn = 0x8102, kDeath = 0x8103, kTimeout = 0x8105;

class RuntimeEntityTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    fx = std::make_unique<TestSupport::PooledEffects>();
  }
  void TearDown() override {
    // The pooled effects go first, while the object world they were built in is still up.
    fx.reset();
    ObjectWorld::TearDown();
  }
  // A laser from (1, 2, 3) along x, its component playing the test's scripts.
  void Launch(zRunEntLaser& laser, bool withEffects = true) {
    laser.Initialize();
    laser.Setup(nullptr);
    // The scripts are put in after Setup and before Spawned, since Spawned is what plays the spawn
    // and active effects. Without them the laser flies silently.
    if (withEffects) {
      laser.fxComp.activeFXAsset = fx->Script(kActive);
      laser.fxComp.spawnFXAsset = fx->Script(kSpawn);
      laser.fxComp.deathFXAsset = fx->Script(kDeath);
      laser.fxComp.timeoutFXAsset = fx->Script(kTimeout);
    }
    laser.startPos = {1, 2, 3};
    laser.targetDir = {1, 0, 0};
    laser.startPosSet = laser.targetDirSet = true;
    laser.Spawned();
  }
  // An FXSpawn record without entries, placed and built.
  void PlacedScript(u64 uid) {
    Tools::SchemaWriter w(Vuva::kFXSpawnRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXSpawn"), 1);
    root.Embed("Timing").Set("playTime", -1.0f).Set("chance", 1.0f);
    ASSERT_NE(Activate<FX::zFXSpawnObject>(Insert(uid, Tools::TypeHash("FXSpawn"), w.Finish())), nullptr);
  }

  std::unique_ptr<TestSupport::PooledEffects> fx;
};

TEST_F(RuntimeEntityTest, ALaserFliesAtFiftyUnitsASecondAndTimesOutAfterTenSeconds) {
  struct Case {
    bool lifeSpanSet;
    float dt;
  };
  // At 0.3 s the life of 10 s falls inside a step: 33 steps make 9.9, and the next runs to 10.2
  // or, with the life span set, is cut to 0.1. At 0.25 s, 40 steps end on it exactly.
  for (const Case& c : {Case{false, 0.3f}, Case{true, 0.3f}, Case{true, 0.25f}}) {
    zRunEntLaser laser;
    Launch(laser, false);
    laser.lifeSpanSet = c.lifeSpanSet;
    EXPECT_EQ(laser.speed, 50.0f);
    EXPECT_EQ(laser.lifeSpan, 10.0f);
    EXPECT_FALSE(laser.Update(c.dt));
    EXPECT_FLOAT_EQ(laser.currentMat.pos.x, 1 + 50 * c.dt) << "50 units a second from the start";
    EXPECT_FLOAT_EQ(laser.dPos.x, -50 * c.dt) << "the old place minus the new";
    EXPECT_EQ(laser.currentMat.pos.y, 2.0f);
    int frames = 1;
    // The frame limit only keeps a laser that never ages from looping for ever; the cases need 34
    // or 40 frames.
    while (laser.totalLaserTime < 10.0f && frames < 100) {
      EXPECT_FALSE(laser.Update(c.dt));
      ++frames;
    }
    if (c.lifeSpanSet) {
      EXPECT_EQ(laser.totalLaserTime, 10.0f) << "the last step cut to end at 10 s, dt " << c.dt;
      // 1 + 50 * 10: the cut step shortens the flight as well as the time.
      EXPECT_FLOAT_EQ(laser.currentMat.pos.x, 501.0f);
    } else {
      EXPECT_GT(laser.totalLaserTime, 10.0f) << "without a set life span the last step runs whole";
    }
    EXPECT_EQ(laser.killedFrameDelay, 0u) << "not timed out before the next frame";
    // The step that reaches the life span still counts as flight. Only the update after it sees
    // the time used up, and it starts the delay of two frames.
    EXPECT_FALSE(laser.Update(c.dt));
    EXPECT_EQ(laser.killedFrameDelay, 2u);
  }
}

TEST_F(RuntimeEntityTest, AfterTheTimeoutEffectTheLaserAnswersTrueOnTheSecondFrame) {
  zRunEntLaser laser;
  Launch(laser);
  // The shorter life is used although lifeSpanSet stays false; that flag only decides whether the
  // last step is cut. Two steps of 0.25 use it up, and the third is the timeout frame.
  laser.lifeSpan = 0.5f;
  EXPECT_EQ(fx->CopiesOf(kActive), 1u);
  EXPECT_EQ(fx->CopiesOf(kSpawn), 1u);
  ASSERT_NE(laser.fxComp.activeFXScriptSpawnPoint, nullptr);
  // The effect holds a pointer into the laser itself, so it has to be let go before the laser is
  // destroyed.
  EXPECT_EQ(laser.fxComp.activeFXScriptSpawnPoint->mDriverPos, &laser.currentMat.pos)
      << "the active effect follows the laser";
  laser.Update(0.25f);
  laser.Update(0.25f);
  EXPECT_EQ(fx->CopiesOf(kTimeout), 0u);
  EXPECT_FALSE(laser.Update(0.25f)) << "the timeout frame";
  EXPECT_EQ(fx->CopiesOf(kTimeout), 1u) << "its effect plays";
  const FX::zFXSpawn* active = laser.fxComp.activeFXScriptSpawnPoint;
  ASSERT_NE(active, nullptr);
  EXPECT_FALSE(laser.Update(0.25f)) << "first following frame";
  EXPECT_EQ(laser.fxComp.activeFXScriptSpawnPoint, nullptr) << "the active effect handed back";
  EXPECT_EQ(laser.fxComp.owner, nullptr) << "the component detached";
  EXPECT_FALSE(laser.startPosSet || laser.targetDirSet) << "no longer moving";
  const xVec3 stopped = laser.currentMat.pos;
  // True is answered for one update only and the next gives false again, so a caller has to act on
  // it when it comes.
  EXPECT_TRUE(laser.Update(0.25f)) << "second following frame";
  EXPECT_EQ(laser.currentMat.pos.x, stopped.x);
  EXPECT_FALSE(laser.Update(0.25f)) << "done";
}

TEST_F(RuntimeEntityTest, NothingMovesUntilAStartOrDirectionIsSet) {
  zRunEntLaser laser;
  laser.Initialize();
  // The vector alone does nothing: until the flag is set below, an update adds no time and moves
  // nothing.
  laser.targetDir = {1, 0, 0};
  EXPECT_FALSE(laser.Update(1));
  EXPECT_EQ(laser.totalLaserTime, 0.0f);
  laser.targetDirSet = true;
  laser.Update(1);
  EXPECT_EQ(laser.totalLaserTime, 1.0f);
}

TEST_F(RuntimeEntityTest, RespawningAnActiveLaserKillsItsOldEffectsSilently) {
  zRunEntLaser laser;
  Launch(laser);
  FX::zFXSpawn* firstActive = laser.fxComp.activeFXScriptSpawnPoint;
  ASSERT_NE(firstActive, nullptr);
  laser.Update(0.5f);
  // A second Spawned without a kill between: the component is still active and has to drop its old
  // effects before it starts new ones.
  laser.Spawned();
  EXPECT_EQ(fx->CopiesOf(kDeath), 0u) << "no death effect";
  EXPECT_EQ(laser.curLaserTime, 0.0f);
  EXPECT_NE(laser.fxComp.activeFXScriptSpawnPoint, nullptr);
  EXPECT_NE(laser.fxComp.activeFXScriptSpawnPoint, firstActive);
  // The old copy is either free already or marked to release itself, so the test accepts both.
  EXPECT_TRUE(firstActive->isFree || (firstActive->mFlags & FX::zFXSpawn::eFlag_AutoRelease))
      << "the old active effect handed back";
  EXPECT_TRUE(laser.fxComp.active);
  EXPECT_EQ(fx->CopiesOf(kSpawn), 2u) << "the spawn effect again";

  // A real kill plays the death effect where the laser is.
  laser.Update(0.5f);
  laser.Killed(false);
  EXPECT_EQ(fx->CopiesOf(kDeath), 1u);
  EXPECT_FALSE(laser.fxComp.active);
  EXPECT_EQ(laser.fxComp.activeFXScriptSpawnPoint, nullptr);
  bool found = false;
  for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots; ++i) {
    const FX::zFXSpawn* s = zFXScriptSpawnPtMgr::SlotSpawner(i);
    // Only the low 48 bits of a copy's id are compared with the script's uid.
    if (s && !s->isFree && (s->id & 0xFFFFFFFFFFFFull) == kDeath) {
      found = true;
      EXPECT_FLOAT_EQ(s->mBaseTransform.pos.x, 26.0f) << "at the laser's place after 0.5 s";
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(RuntimeEntityTest, OnlyPlacedEffectSpawnersAreTakenFromTheAsset) {
  // Three kinds of uid: a placed effect spawner, an object of another type, and one that is never
  // inserted.
  constexpr u64 kPlaced = 0x8201, kProbe = 0x8202, kMissing = 0x8203;
  PlacedScript(kPlaced);
  Probe(kProbe);
  RuntimeEntityAsset asset{};
  asset.ActiveFXSpawnID = kPlaced;
  asset.DeathFXSpawnID = kProbe;
  asset.SpawnFXSpawnID = kMissing;
  zRunEntLaser laser;
  laser.Initialize();
  FX::zFXSpawn* earlier = fx->Script(0x8300);
  // Both fields are filled beforehand, so that a uid being ignored can be told from a field being
  // cleared.
  laser.fxComp.deathFXAsset = earlier;
  laser.fxComp.spawnFXAsset = earlier;
  const zRuntimeEntityCreateInfo info{&asset, nullptr};
  laser.Setup(&info);
  ASSERT_NE(laser.fxComp.activeFXAsset, nullptr);
  EXPECT_EQ(laser.fxComp.activeFXAsset->id, kPlaced);
  EXPECT_EQ(laser.fxComp.deathFXAsset, earlier) << "a uid naming something else is ignored";
  EXPECT_EQ(laser.fxComp.spawnFXAsset, earlier) << "as is one naming nothing";
  EXPECT_EQ(laser.fxComp.ribbonEffect, nullptr);
  // Exit forgets every script pointer checked here, including the one the test set by hand.
  laser.Exit();
  EXPECT_EQ(laser.fxComp.activeFXAsset, nullptr);
  EXPECT_EQ(laser.fxComp.deathFXAsset, nullptr);
}

TEST_F(RuntimeEntityTest, TheTrailFollowsTheLaserAndIsHandedBackWhenItIsKilled) {
  // The ribbon pool is set up above this memory level; the pop at the end takes it all back, so
  // the pool is reset before that and nothing may use a ribbon after it.
  const int level = xMemPushBase();
  FX::Ribbon::scene_enter();
  zFXRibbonPoolInit();
  constexpr u64 kRibbon = 0x8401;
  Tools::SchemaWriter w(Vuva::kRibbonRecord);
  TestSupport::WriteBase(w.Root().Embed("base"), kRibbon, Tools::TypeHash("Ribbon"), 1);
  w.Root().Set("life", 5.0f).Set("size", 1.0f);
  ASSERT_NE(Activate<FX::Ribbon::zRibbon>(Insert(kRibbon, Tools::TypeHash("Ribbon"), w.Finish())), nullptr);

  RuntimeEntityAsset asset{};
  asset.RibbonEffectID = kRibbon;
  const zRuntimeEntityCreateInfo info{&asset, nullptr};
  zRunEntLaser laser;
  laser.Initialize();
  laser.Setup(&info);
  ASSERT_NE(laser.fxComp.ribbonEffect, nullptr);
  laser.targetDir = {0, 0, 1};
  laser.targetDirSet = true;
  laser.Spawned();
  FX::Ribbon::xFXRibbon* trail = laser.fxComp.ribbon;
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(trail->size(), 1) << "a first joint where the laser starts";
  for (int f = 0; f < 3; ++f) laser.Update(0.1f);
  // The first joint from Spawned plus one for each of the three updates.
  EXPECT_EQ(trail->size(), 4) << "a joint a frame";
  // The pool's ribbons lie in one array, so the distance from its first entry is the slot number.
  const int slot = static_cast<int>(trail - zFXRibbonPoolAt(0));
  EXPECT_TRUE(zFXRibbonPoolInUse(slot));
  laser.Killed(true);
  EXPECT_EQ(laser.fxComp.ribbon, nullptr);
  EXPECT_EQ(laser.fxComp.ribbonEffect, nullptr) << "the generator is forgotten too";
  EXPECT_FALSE(zFXRibbonPoolInUse(slot)) << "the trail back in the pool";
  // The laser has dropped its pointer, but the pool's storage stays until the pop, so the ribbon
  // can still be read through the test's own.
  EXPECT_TRUE(trail->empty());
  zFXRibbonPool_SceneReset();
  xMemPopBase(level);
}

TEST_F(RuntimeEntityTest, TheRecordIsATypedSlotCaseLaidOutByTheTools) {
  Tools::SchemaWriter w(kRuntimeEntityAssetRecord);
  w.Root().SetU64("RibbonEffectID", 0x11).SetU64("TimeoutFXSpawnID", 0x77);
  w.Root().Embed("SoundsPhysics").Set("PhysicsData.MinHitVelocity", 2.5);
  std::vector<u8> blob = w.Finish();
  ASSERT_GE(blob.size(), sizeof(RuntimeEntityAsset));
  // Fixed in place as the typed-slot case of its name; refused when cut short.
  std::vector<u64> store(blob.size() / 8 + 1);
  std::memcpy(store.data(), blob.data(), blob.size());
  const int hash = static_cast<int>(xStrHash("RuntimeEntityAsset"));
  // The short size is tried first on the same bytes: the fix works in place, so the good call
  // after it also shows that a refusal leaves the record fit to be fixed.
  EXPECT_FALSE(Vuva::FixWmlType(Platform::AddressToWord(store.data()), hash, store.data(), sizeof(RuntimeEntityAsset) - 8));
  ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(store.data()), hash, store.data(), sizeof(RuntimeEntityAsset)));
  const RuntimeEntityAsset& a = *reinterpret_cast<const RuntimeEntityAsset*>(store.data());
  EXPECT_EQ(static_cast<u64>(a.RibbonEffectID), 0x11u);
  EXPECT_EQ(static_cast<u64>(a.TimeoutFXSpawnID), 0x77u);
  EXPECT_EQ(static_cast<float>(a.SoundsPhysics.PhysicsData.MinHitVelocity), 2.5f);
  EXPECT_EQ(Schema::FindWmlCase(xStrHash("RuntimeEntityAsset")), &kRuntimeEntityAssetRecord);
}

}  // namespace
}  // namespace runtime_entity_test
