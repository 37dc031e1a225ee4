// Collectible spawners written by the tools and built through their type
// row, emitting copies of a placed template from the instancer: the
// request queue's limit, emission by probability, the ring pattern's
// angles, the instancer reusing its oldest collectible, a template missing
// from the scene, the clamp of the configured collectibles.
#include "Game/World/zCollectibleSpawner.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zFloatingCollectible.h"
#include "tests/Game/Effects/ShrapnelTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace collectible_spawner_test {
namespace {

constexpr u64 kModel = 0x7100;
constexpr u64 kItem = 0x7110;
constexpr u64 kTemplate = 0x7200;
constexpr float kPi = 3.14159265f;

// One configured collectible of a spawner. The defaults describe a single emission that is due at
// once, certain to happen and without speed, so each test changes only what it measures.
struct Entry {
  u64 templ = kTemplate;
  float speed = 0.0f;
  float ringSpeed = 0.0f;
  float fraction = 0.0f;
  u32 pattern = Vuva::eCollectiblePattern_RandomSphere;
  float delay = 0.0f;
  float interval = 0.1f;
  float timeout = 0.0f;
  s32 count = 1;
  float probability = 1.0f;
  float fadeout = 0.0f;
  float untilCollectible = 0.0f;
};

std::vector<u8> SpawnerBlob(u64 uid, const std::vector<Entry>& entries, const xVec3& offset = {0, 0, 0},
                            bool autocollect = false) {
  Tools::SchemaWriter w(Vuva::kCollectibleSpawnerRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("CollectibleSpawner"), eBaseFlag_Enabled);
  // The position comes out as 10, 20, 30. Three different values let a test see which axis it
  // reads.
  for (u32 k = 0; k < 3; ++k) root.Set("Position", 10.0f * static_cast<float>(k + 1), k);
  // Indexing from offset.x relies on the vector's x, y and z lying next to each other in that
  // order.
  for (u32 k = 0; k < 3; ++k) root.Set("positionOffset", (&offset.x)[k], k);
  root.Set("Autocollect", autocollect ? 1 : 0);
  // One node per entry, in the same order, so index i here is also the index of the spawner's ptrs
  // and of a request's counts.
  std::vector<Tools::SchemaWriter::Node> es = root.Point("Collectibles", static_cast<u32>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    es[i].SetU64("Collectible", e.templ).Set("Speed", e.speed).Set("RingSpeed", e.ringSpeed);
    es[i].Set("RingFraction", e.fraction).Set("Pattern", e.pattern).Set("Delay", e.delay);
    es[i].Set("Interval", e.interval).Set("Timeout", e.timeout).Set("Count", e.count);
    es[i].Set("Probability", e.probability).Set("Fadeout", e.fadeout).Set("TimeUntilCollectible", e.untilCollectible);
  }
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

class CollectibleSpawnerTest : public TestSupport::ObjectWorld {
 protected:
  // Builds the chain a collectible needs from the bottom up: the model reference, the inventory
  // item that names it, and the template that names the item. The template is set up before any
  // spawner looks for it by uid, and the instancer before anything is emitted.
  void SetUp() override {
    ObjectWorld::SetUp();
    Insert(kModel, Tools::TypeHash("UIDModelReference"), TestSupport::ModelReferenceBlob(0));
    Tools::SchemaWriter item(Vuva::kInventoryItemRecord);
    TestSupport::WriteBase(item.Root().Embed("base"), kItem, Tools::TypeHash("InventoryItemAsset"), 1);
    item.Root().SetU64("PickupModel", kModel);
    Insert(kItem, Tools::TypeHash("InventoryItemAsset"), item.Finish());
    Tools::SchemaWriter c(Vuva::kFloatingCollectibleRecord);
    auto interaction = c.Root().Embed("interaction");
    TestSupport::WriteBase(interaction.Embed("base"), kTemplate, Tools::TypeHash("FloatingCollectible"), 1);
    TestSupport::WriteLinks(c, interaction.Embed("EventLinksNew"), {});
    c.Root().SetU64("InventoryItem", kItem).Set("CollectDistance", 1.0f);
    templ = Activate<zFloatingCollectible>(Insert(kTemplate, Tools::TypeHash("FloatingCollectible"), c.Finish()));
    ASSERT_NE(templ, nullptr);
    templ->Setup(nullptr);
    zCollectibleInstancer::Setup();
    // A fixed seed makes the random patterns and angles repeat from run to run.
    xrand_Seed(77);
  }
  void TearDown() override {
    // The instancer goes first, while the template and assets its copies were made from still
    // exist.
    zCollectibleInstancer::Shutdown();
    ObjectWorld::TearDown();
  }
  zCollectibleSpawner* Spawner(u64 uid, const std::vector<Entry>& entries, const xVec3& offset = {0, 0, 0},
                               bool autocollect = false) {
    auto* s = Activate<zCollectibleSpawner>(
        Insert(uid, Tools::TypeHash("CollectibleSpawner"), SpawnerBlob(uid, entries, offset, autocollect)));
    // The tests get the spawner after Setup; a failed activation comes back as null for them to
    // assert on.
    if (s) s->Setup();
    return s;
  }
  // The instancer's collectibles, oldest first.
  static std::vector<zFloatingCollectible*> Emitted() {
    std::vector<zFloatingCollectible*> out;
    // The active list has its newest entry at the head, so each one is put in front of those
    // already collected and the result reads in order of emission.
    for (zFloatingCollectible* c = zCollectibleInstancer::Active(); c; c = c->nextCollectible)
      out.insert(out.begin(), c);
    return out;
  }

  zFloatingCollectible* templ = nullptr;
};

TEST_F(CollectibleSpawnerTest, TheRecordLoadsThroughItsRowAndClampsItsCollectibles) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_CollectibleSpawner].createCB, nullptr);
  // One entry more than the limit of 16. The record keeps its count of 17 and only the spawner's
  // own count is cut, so loops over its collectibles must use collectiblesCount and not the
  // asset's count.
  zCollectibleSpawner* s = Spawner(0x7400, std::vector<Entry>(17), {1, 2, 3});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->baseType, Util::RTTID_CollectibleSpawner);
  EXPECT_EQ(static_cast<u32>(s->asset->Collectibles.count), 17u);
  EXPECT_EQ(s->collectiblesCount, 16u);
  EXPECT_EQ(s->ptrs[0], templ) << "templates found by uid";
  EXPECT_EQ(s->ptrs[15], templ);
  EXPECT_EQ(static_cast<float>(s->asset->positionOffset[2]), 3.0f);
  EXPECT_EQ(s->healthCollectibleIndex, ~0u);
}

TEST_F(CollectibleSpawnerTest, AThirtyThirdRequestIsDropped) {
  zCollectibleSpawner* s = Spawner(0x7400, {Entry{}});
  ASSERT_NE(s, nullptr);
  // The x coordinate numbers the requests. The queue holds 32, so numbers 0 to 31 are kept, and
  // the last emission at x = 31 shows that the newest request was dropped rather than an old one
  // pushed out.
  for (int i = 0; i < 33; ++i) s->AddRequest("test", {static_cast<float>(i), 0, 0}, {1, 1, 1}, nullptr);
  EXPECT_EQ(s->pool.size, 32);
  // One emission each, at the requests' places; the 33rd's never comes.
  s->Update(0.05f);
  s->Update(0.05f);
  std::vector<zFloatingCollectible*> out = Emitted();
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out.back()->jqModel.data->Mat.pos.x, 31.0f);
  s->Update(0.05f);
  EXPECT_EQ(s->pool.size, 0) << "finished requests leave the queue";
  s->AddRequest("again", {40, 0, 0}, {1, 1, 1}, nullptr);
  EXPECT_EQ(s->pool.size, 1);
}

TEST_F(CollectibleSpawnerTest, EmissionsFollowDelayIntervalAndProbability) {
  // Two entries run side by side in one request, each with its own count. The request is finished
  // only when both have used up theirs.
  Entry never;
  never.count = 3;
  never.probability = 0.0f;
  Entry always;
  always.count = 3;
  always.delay = 0.5f;
  always.interval = 0.2f;
  always.timeout = 4.0f;
  always.fadeout = 1.5f;
  always.untilCollectible = 0.75f;
  zCollectibleSpawner* s = Spawner(0x7400, {never, always}, {0, 1, 0}, true);
  ASSERT_NE(s, nullptr);
  zEntEvent(s, xStrHash("SpawnCollectible"));
  ASSERT_EQ(s->pool.size, 1);
  // A reference into the queue, good for as long as the request stays in it. The last reads of it
  // come before the update that removes the request.
  const auto& slot = **s->pool.fetch_queue_ptr_offset(0);
  EXPECT_EQ(slot.pos.z, 30.0f) << "at the record's Position";
  // The first entry's interval is 0.1, yet a step of 0.4 makes one try and not four: an update
  // tries each entry at most once. Its count then goes to 2 at 0.6 and 3 at 0.8, and stays there.
  s->Update(0.4f);
  EXPECT_EQ(slot.count[0], 1) << "a try at probability 0 counts";
  EXPECT_EQ(slot.count[1], 0) << "before the delay";
  EXPECT_TRUE(Emitted().empty());
  s->Update(0.2f);  // 0.6: the first of the second record
  s->Update(0.2f);  // 0.8: the second
  s->Update(0.2f);  // 1.0: the third
  EXPECT_EQ(slot.count[0], 3);
  EXPECT_EQ(slot.count[1], 3);
  std::vector<zFloatingCollectible*> out = Emitted();
  ASSERT_EQ(out.size(), 3u);
  for (zFloatingCollectible* c : out) {
    EXPECT_TRUE(c->dynamic);
    EXPECT_EQ(c->timeout, 4.0f);
    EXPECT_EQ(c->fadeout, 1.5f);
    EXPECT_EQ(c->timeUntilCollectible, 0.75f);
    EXPECT_TRUE(c->autocollect);
    // The record's y of 20 plus the offset of 1.
    EXPECT_EQ(c->jqModel.data->Mat.pos.y, 21.0f) << "the spawner's offset added";
    EXPECT_EQ(c->asset, templ->asset);
  }
  s->Update(0.1f);
  EXPECT_EQ(s->pool.size, 1) << "marked finished";
  s->Update(0.1f);
  EXPECT_EQ(s->pool.size, 0);
}

TEST_F(CollectibleSpawnerTest, ARingOfEightIsFortyFiveDegreesApartEndingAtTheSlotAngle) {
  Entry ring;
  ring.pattern = Vuva::eCollectiblePattern_Ring;
  ring.count = 8;
  ring.fraction = 1.0f;
  ring.ringSpeed = 2.0f;
  ring.speed = 3.0f;
  ring.interval = 0.1f;
  zCollectibleSpawner* s = Spawner(0x7400, {ring});
  ASSERT_NE(s, nullptr);
  s->AddRequest("ring", {0, 0, 0}, {1, 1, 0.5f}, nullptr);
  // Read now because the angle is chosen per request and the slot leaves the queue once the ring
  // is finished.
  const float angle = (*s->pool.fetch_queue_ptr_offset(0))->initialAngle;
  for (int i = 0; i < 9; ++i) s->Update(0.1f);
  std::vector<zFloatingCollectible*> out = Emitted();
  ASSERT_EQ(out.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    const xVec3& v = out[k]->velocity;
    // The angle steps on before the first launch: item 0 flies at angle + 45 degrees, item 1 at
    // angle + 90, and item 7 at angle + 360, which is the slot's own angle again.
    const float expected = angle + static_cast<float>(k + 1) * kPi / 4.0f;
    EXPECT_NEAR(v.x, 2.0f * std::cos(expected), 1e-4f) << k;
    // The radius is ringSpeed, 2, and the request's z scale of 0.5 halves this axis, so the ring
    // is an ellipse with half-axes 2 and 1. The y part is speed 3 times a scale of 1.
    EXPECT_NEAR(v.z, 0.5f * 2.0f * std::sin(expected), 1e-4f) << k << ": scaled by the request";
    EXPECT_EQ(v.y, 3.0f);
  }
  EXPECT_NEAR(out[7]->velocity.x, 2.0f * std::cos(angle), 1e-4f) << "the eighth at the slot's angle";
  EXPECT_NEAR(out[7]->velocity.z, std::sin(angle), 1e-4f);
}

TEST_F(CollectibleSpawnerTest, LaunchPatternsGiveTheirVelocities) {
  xVec3 v;
  // At a quarter turn with radius 3 the cosine part, x, is 0 and the sine part, z, is 3.
  zCollectibleSpawner::ring_offset(v, kPi / 2.0f, 3.0f);
  EXPECT_NEAR(v.x, 0.0f, 1e-5f);
  EXPECT_NEAR(v.z, 3.0f, 1e-5f);
  // These two are random, so only what holds for every draw is checked: the sphere gives a length
  // up to the radius, the ring a length equal to it with no height.
  for (int i = 0; i < 50; ++i) {
    zCollectibleSpawner::random_sphere_offset(v, 2.0f);
    EXPECT_LE(v.length(), 2.0f + 1e-4f);
    zCollectibleSpawner::random_ring_offset(v, 2.0f);
    EXPECT_NEAR(v.length(), 2.0f, 1e-4f);
    EXPECT_EQ(v.y, 0.0f);
  }
  // Directional: along the spawner's up and forward axes (no rotation).
  Entry d;
  d.pattern = Vuva::eCollectiblePattern_Directional;
  d.speed = 5.0f;
  d.ringSpeed = 7.0f;
  zCollectibleSpawner* s = Spawner(0x7400, {d});
  ASSERT_NE(s, nullptr);
  // Speed goes along up and ringSpeed along forward, each multiplied by the request's scale: y is
  // 5 * 2 = 10 and z is 7 * 1 = 7.
  s->AddRequest("d", {0, 0, 0}, {1, 2, 1}, nullptr);
  s->Update(0.2f);
  std::vector<zFloatingCollectible*> out = Emitted();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NEAR(out[0]->velocity.x, 0.0f, 1e-5f);
  EXPECT_NEAR(out[0]->velocity.y, 10.0f, 1e-5f);
  EXPECT_NEAR(out[0]->velocity.z, 7.0f, 1e-5f);
}

TEST_F(CollectibleSpawnerTest, ARecordWhoseTemplateIsMissingEmitsNothingButFinishes) {
  Entry missing;
  missing.templ = 0x7999;
  // Two tries that yield nothing still have to count. Otherwise the request would never finish and
  // would hold one of the 32 places in the queue for good.
  missing.count = 2;
  zCollectibleSpawner* s = Spawner(0x7400, {missing});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ptrs[0], nullptr);
  s->AddRequest("x", {0, 0, 0}, {1, 1, 1}, nullptr);
  for (int i = 0; i < 4; ++i) s->Update(0.1f);
  EXPECT_TRUE(Emitted().empty());
  EXPECT_EQ(s->pool.size, 0);
}

TEST_F(CollectibleSpawnerTest, WithAllInUseTheOldestIsFreedAndTakenAgain) {
  std::vector<zFloatingCollectible*> taken;
  // Takes every slot and gives each a copy of the template at its own place. Each then has a
  // model, so the null model seen after the reuse proves that the old contents were released.
  for (int i = 0; i < zCollectibleInstancer::kSlots; ++i) {
    zFloatingCollectible* c = zCollectibleInstancer::GetInstance("", nullptr, static_cast<u32>(i));
    ASSERT_NE(c, nullptr);
    c->Instance(templ);
    const xVec3 at{static_cast<float>(i), 0, 0};
    c->Setup(&at);
    taken.push_back(c);
  }
  EXPECT_EQ(zCollectibleInstancer::InUse(), 128);
  zFloatingCollectible* again = zCollectibleInstancer::GetInstance("", nullptr, 500);
  EXPECT_EQ(again, taken[0]) << "the oldest";
  EXPECT_EQ(again->jqModel.data, nullptr) << "freed before it is handed out";
  EXPECT_EQ(again->collectibleID, 500u);
  EXPECT_EQ(zCollectibleInstancer::InUse(), 128);
  // The reused collectible counts as the newest from here on, so the next request takes taken[1]
  // and not the same one again.
  EXPECT_EQ(zCollectibleInstancer::Active(), again) << "at the head of the active list";
  // Walking the list also checks its links: the slot has to be unhooked from its old place before
  // it is put at the head, or it would be reached twice.
  int listed = 0;
  for (zFloatingCollectible* c = zCollectibleInstancer::Active(); c; c = c->nextCollectible) ++listed;
  EXPECT_EQ(listed, 128) << "listed once";
  zFloatingCollectible* next = zCollectibleInstancer::GetInstance("", nullptr, 501);
  EXPECT_EQ(next, taken[1]);
  zCollectibleInstancer::Reset();
  EXPECT_EQ(zCollectibleInstancer::InUse(), 0);
  EXPECT_EQ(zCollectibleInstancer::Active(), nullptr);
}

}  // namespace
}  // namespace collectible_spawner_test
