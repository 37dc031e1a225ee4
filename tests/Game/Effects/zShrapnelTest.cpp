// Shrapnel: the asset written by the tools and loaded through its row; the
// pool's throttle; a fragment's delay, lifetime and fade; a burst cut short
// by a fragment without its model; the lifetime an effect spawner takes as
// an entry's stop time; reset and scene exit.
#include "Game/Effects/zShrapnel.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "tests/Game/Effects/ShrapnelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shrapnel_test {
namespace {

using FX::Shrapnel::SystemInstance;
using FX::Shrapnel::zFrag;

// Each test gets a fresh object world with one loaded model and a new pool. A test writes an
// asset, launches it through a SystemInstance, then steps the pool and reads the fragments
// straight from its active list.
class ShrapnelTest : public TestSupport::ObjectWorld {
 protected:
  static constexpr u64 kModel = 0x7100;
  // Never inserted, so a fragment that names it finds no model.
  static constexpr u64 kMissingModel = 0x7199;

  void SetUp() override {
    ObjectWorld::SetUp();
    Insert(kModel, Tools::TypeHash("UIDModelReference"), TestSupport::ModelReferenceBlob(0));
    zShrapnel_SceneInit(nullptr);
    // A fixed seed makes draws from xrand repeat from run to run.
    xrand_Seed(4321);
  }
  void TearDown() override {
    // The pool goes first, because fragments left by a test still point at models and records of
    // the world torn down next.
    zShrapnel_SceneExit();
    ObjectWorld::TearDown();
  }
  // Builds a blob under a fresh uid and inserts it under the row's type name, so loading takes the
  // same path as a real asset. The intra value is the collision delay that each launched fragment
  // starts with.
  u64 Asset(const std::vector<TestSupport::FragSpec>& frags, float intra = 0) {
    const u64 uid = next++;
    World::EntityHandleBase* h =
        Insert(uid, Tools::TypeHash("ShrapnelAssetDef"), TestSupport::ShrapnelBlob(uid, intra, frags));
    EXPECT_EQ(h->typeID, Util::RTTID_ShrapnelAssetDef) << "fixed through its row";
    return uid;
  }
  // Allocates without the throttle, so the count is exact. A failed ASSERT leaves only this
  // helper, not the test that called it.
  static void Fill(int n) {
    for (int i = 0; i < n; ++i) ASSERT_NE(zFrag_Alloc(false), nullptr) << i;
  }

  // Counts up from above both model ids, so uids do not collide, and stays well below 0x7FFF,
  // which the tests use as an id that is not loaded.
  u64 next = 0x7200;
};

TEST_F(ShrapnelTest, TheAssetWrittenByTheToolsLoadsWithItsFragmentRecords) {
  const u64 uid = Asset({{.lifetime = 2, .delay = 0.5f, .model = kModel},
                         {.lifetime = 4, .delay = 1.25f, .model = kMissingModel, .scale = {2, 3, 4}}},
                        0.75f);
  SystemInstance burst(uid);
  ASSERT_NE(burst.asset, nullptr);
  EXPECT_EQ(static_cast<float>(burst.asset->IntraCollisionDelay), 0.75f);
  ASSERT_EQ(static_cast<u32>(burst.asset->fragList.count), 2u);
  // The second record is the one checked below, since a wrong record size would not show in the
  // first.
  const Vuva::ShrapnelAssetDef::Projectile* f = burst.asset->fragList.data.Get();
  EXPECT_EQ(static_cast<float>(f[1].Lifetime), 4.0f) << "records 288 bytes apart";
  EXPECT_EQ(static_cast<float>(f[1].Delay), 1.25f);
  EXPECT_EQ(static_cast<u64>(f[1].ModelInstanceReference), kMissingModel);
  EXPECT_EQ(static_cast<float>(f[1].scale[2]), 4.0f);
  EXPECT_EQ(burst.dPos, nullptr);
  EXPECT_EQ(burst.transform.left.x, 1.0f) << "identity at construction";

  // This id is loaded, so it is the asset's type that gets it refused.
  EXPECT_EQ(SystemInstance(kModel).asset, nullptr) << "another kind of asset is no shrapnel";
  EXPECT_EQ(SystemInstance(0x7FFF).asset, nullptr) << "nor is one not loaded";
}

TEST_F(ShrapnelTest, ThePoolGrantsFreelyToHalfThenThinsOutAndIsFullAt128) {
  struct Case {
    int active;
    // The bounds fit a chance of (128 - active) / 64, capped at 1: 96 active gives 32 / 64 = 0.5,
    // 112 gives 0.25 and 127 about 0.016.
    double lowShare, highShare;
  };
  for (const Case& c : {Case{0, 1, 1}, Case{64, 1, 1}, Case{96, 0.45, 0.55}, Case{112, 0.2, 0.3},
                        Case{127, 0, 0.05}, Case{128, 0, 0}}) {
    zShrapnel_Reset();
    Fill(c.active);
    ASSERT_EQ(zShrapnel_ActiveCount(), c.active);
    int granted = 0;
    // With 4000 draws the share's standard deviation is at most about 0.008, so a margin of 0.05
    // is more than six of them.
    constexpr int kDraws = 4000;
    for (int i = 0; i < kDraws; ++i) granted += zFrag_Throttler_Permission();
    const double share = static_cast<double>(granted) / kDraws;
    EXPECT_GE(share, c.lowShare) << c.active;
    EXPECT_LE(share, c.highShare) << c.active;
  }
  // The loop's last case left the pool full, and the checks from here on rely on that.
  EXPECT_EQ(zFrag_Alloc(false), nullptr) << "with 128 active even an unthrottled request gets none";
  EXPECT_EQ(zFrag_Alloc(true), nullptr);

  // One freed fragment is the next one handed out, at the head of the list.
  zFrag* f = zShrapnel_FirstActive()->next;
  // The second in the list is freed, not the first, so that its return at the head is a visible
  // change.
  zFrag_Free(f);
  EXPECT_EQ(zShrapnel_ActiveCount(), 127);
  EXPECT_EQ(zFrag_Alloc(false), f);
  EXPECT_EQ(zShrapnel_FirstActive(), f);
  EXPECT_EQ(f->baseType, static_cast<u32>(Util::RTTID_ShrapnelAssetDef));
}

TEST_F(ShrapnelTest, AFragmentAppearsAfterItsDelayFadesAfterItsLifetimeAndIsGoneASecondLater) {
  const u64 uid = Asset({{.lifetime = 2, .delay = 0.5f, .model = kModel}}, 0.25f);
  SystemInstance burst(uid);
  burst.transform.pos = {3, 4, 5};
  burst.Launch(nullptr, 0x4C4B);
  ASSERT_EQ(zShrapnel_ActiveCount(), 1);
  zFrag* f = zShrapnel_FirstActive();
  World::xJQModel* m = f->info.projectile.model;
  ASSERT_NE(m, nullptr);
  // One clock serves all stages. It starts at minus the delay, passes 0 when the fragment appears,
  // 2 when it starts to fade and reaches 3 when it is gone.
  EXPECT_EQ(f->alivetime, -0.5f);
  EXPECT_EQ(f->intraFragCollisionDelay, 0.25f);
  EXPECT_EQ(m->Mat.pos.z, 5.0f) << "the model starts at the burst's place";
  EXPECT_EQ(static_cast<u64>(f->info.projectile.modelInstanceAsset->lightKitID), 0x4C4Bu)
      << "the light kit is written into the model instance";
  EXPECT_EQ(m->updater, &World::g_modelUpdateNone) << "a unit scale leaves the model alone";

  // Frames of 1/8 s: the times fall on exact frame ends.
  constexpr float dt = 0.125f;
  // -1 means not seen yet, so each time is recorded once, at the first frame that shows the
  // change.
  float shownAt = -1, fadingAt = -1, goneAt = -1;
  for (int frame = 1; frame <= 40 && goneAt < 0; ++frame) {
    zShrapnel_Update(dt);
    const float t = frame * dt;
    // Checked before f or m is read, since by then the fragment is back on the free list.
    if (zShrapnel_ActiveCount() == 0) {
      goneAt = t;
      break;
    }
    if (shownAt < 0 && f->shown) shownAt = t;
    if (fadingAt < 0 && f->alpha < 1) fadingAt = t;
    // Two frames of 0.125 use up the collision delay of 0.25 exactly.
    if (t == 0.25f) {
      EXPECT_EQ(f->intraFragCollisionDelay, 0.0f) << "counts down to 0";
    }
    if (fadingAt > 0) {
      EXPECT_FLOAT_EQ(m->GetColorMulAlpha(), f->alpha) << t;
    }
  }
  EXPECT_EQ(shownAt, 0.5f + dt) << "out once the delay has passed";
  EXPECT_EQ(fadingAt, 2.5f + dt) << "fading once its lifetime has passed";
  EXPECT_EQ(goneAt, 3.5f) << "a second of fading";
  EXPECT_EQ(zShrapnel_FirstActive(), nullptr);
}

TEST_F(ShrapnelTest, AScaledFragmentKeepsItsScaleAndAFallenOneFadesAtOnce) {
  // The lifetime of 10 s is far beyond the half second played here, so a falling alpha can only
  // come from the height.
  const u64 uid = Asset({{.lifetime = 10, .model = kModel, .scale = {2, 1, 1}}});
  SystemInstance burst(uid);
  burst.Launch(nullptr, 0);
  zFrag* f = zShrapnel_FirstActive();
  ASSERT_NE(f, nullptr);
  World::xJQModel* m = f->info.projectile.model;
  EXPECT_EQ(m->Scale.x, 2.0f);
  EXPECT_NE(m->updater, &World::g_modelUpdateNone);
  zShrapnel_Update(0.25f);
  EXPECT_EQ(f->alpha, 1.0f);
  m->Mat.pos.y = -501;
  zShrapnel_Update(0.25f);
  EXPECT_EQ(f->alpha, 0.75f) << "below the world it fades long before its lifetime";
}

TEST_F(ShrapnelTest, AFragmentWithoutItsModelStopsTheRestOfItsBurst) {
  // A good fragment on each side of the bad one tells stopping from skipping: skipping would leave
  // two active.
  const u64 uid = Asset({{.lifetime = 1, .model = kModel},
                         {.lifetime = 1, .model = kMissingModel},
                         {.lifetime = 1, .model = kModel}});
  SystemInstance(uid).Launch(nullptr, 0);
  EXPECT_EQ(zShrapnel_ActiveCount(), 1) << "the fragment before it stays, none after it";
  EXPECT_EQ(zShrapnel_FirstActive()->info.projectile.fasset, SystemInstance(uid).asset->fragList.data.Get());

}

TEST_F(ShrapnelTest, TheLifetimeIsTheLongestLifetimeAndDelayInWholeSeconds) {
  struct Case {
    std::vector<TestSupport::FragSpec> frags;
    float lifetime;
  };
  // Fractions are dropped, not rounded: 2 + 2.99 = 4.99 gives 4, and 0.4 + 0.5 = 0.9 gives 0.
  for (const Case& c : {Case{{{.lifetime = 1.5f, .delay = 0.7f}, {.lifetime = 3.2f, .delay = 0}}, 3},
                        Case{{{.lifetime = 0.4f, .delay = 0.5f}}, 0}, Case{{}, 0},
                        Case{{{.lifetime = 2, .delay = 2.99f}, {.lifetime = 1}}, 4}})
    EXPECT_EQ(zShrapnel_GetLifetime(Asset(c.frags)), c.lifetime) << c.frags.size();
  EXPECT_EQ(zShrapnel_GetLifetime(0x7FFF), 0.0f) << "an asset not loaded";
}

TEST_F(ShrapnelTest, ResetFreesEveryFragmentAndSceneExitLeavesNoPool) {
  // One fragment still waits out its delay and the other does not, so the reset has to free both
  // kinds.
  const u64 uid = Asset({{.lifetime = 5, .delay = 1, .model = kModel}, {.lifetime = 5, .model = kModel}});
  SystemInstance(uid).Launch(nullptr, 0);
  SystemInstance(uid).Launch(nullptr, 0);
  EXPECT_EQ(zShrapnel_ActiveCount(), 4);
  zShrapnel_Reset();
  EXPECT_EQ(zShrapnel_ActiveCount(), 0);
  Fill(128);  // every fragment came back to the free list
  // TearDown calls this again, so a second exit without a pool has to do nothing.
  zShrapnel_SceneExit();
  EXPECT_EQ(zShrapnel_ActiveCount(), 0);
  EXPECT_EQ(zFrag_Alloc(false), nullptr) << "no pool outside a scene";
  SystemInstance(uid).Launch(nullptr, 0);
  zShrapnel_Update(1);
  EXPECT_EQ(zShrapnel_ActiveCount(), 0);
}

}  // namespace
}  // namespace shrapnel_test
