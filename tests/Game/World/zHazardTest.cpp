// Hazards: their records written by the tools and fixed up through rows 222
// and 223, the placed hazard built by its row; the pool's lending, lifetime
// and reset; what a hazard does to the entities listed inside it (the kill,
// damage over time with its source, the NPCs' speed, the limit of 16); the
// looping effect and the drive link a reset hands back.
#include "Game/World/zHazard.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace hazard_test {
namespace {

// Fixed uids for the records the tests insert. Lend adds multiples of 0x100 to kHazard, so its
// records get 0x9201, 0x9301, 0x9401 and so on, and never land on the three ids next to it.
constexpr u64 kHazard = 0x9201, kPlaced = 0x9202, kEffect = 0x9203, kBurning = 0x9204;
constexpr u32 kRawBlobHash = 0xBDE21A8D;  // effect assets are plain data

// The hash comes from the type table, not from the name, so the first test can compare the two.
u32 HazardHash() { return Util::g_rttidDataTable[Util::RTTID_HazardAsset].wmlType; }
u32 PlacedHash() { return Util::g_rttidDataTable[Util::RTTID_HazardPlaced].wmlType; }

// What a test wants to vary in a hazard record; the defaults give an instant kill that leaves
// speed alone. Tests fill it by position, as in {kind, 0, 0.25f} for kind, dot and speed, so a
// field added or moved in the middle would silently change what they ask for.
struct Recipe {
  u32 kind = Vuva::eHazardType_InstantKill;
  u64 dot = 0;
  float speed = 1.0f;
  u64 vfx = 0;
  u32 shape = Vuva::eHazardShape_Sphere;
  // The meaning depends on shape: {4, 1, 2} on a sphere is final radius 4, initial radius 1 and 2
  // seconds to grow, while {1, 2} on a cylinder is radius 1 and height 2.
  float sizes[5] = {};  // the shape's union, in order
  bool damageOwner = false;
  float ownerAfter = 0.0f;
};

// Turns a Recipe into the bytes of a hazard record, ready for Insert. The same uid must be given
// here and to Insert, as Record does.
std::vector<u8> HazardBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kHazardAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, HazardHash(), eBaseFlag_Enabled);
  root.SetU64("VFX", r.vfx).Set("Type.type", r.kind).Set("MovementSpeedMultiplier", r.speed);
  // Type.u is a union, so the effect's uid is written only for the kind that owns that member.
  if (r.kind == Vuva::eHazardType_DamageOverTime) root.SetU64("Type.u._DamageOverTime.DamageOverTime", r.dot);
  root.Set("Shape.type", r.shape);
  // Indexed by the shape's enum value, so the rows must stay in the order sphere, cylinder,
  // frustum. Names left out of a row are null.
  static const char* const kSizes[3][5] = {
      {"Shape.u._Sphere.Radius", "Shape.u._Sphere.InitialRadius", "Shape.u._Sphere.TimeToReachFinalRadius"},
      {"Shape.u._Cylinder.Radius", "Shape.u._Cylinder.Height"},
      {"Shape.u._RectFrustrum.NearShape.Width", "Shape.u._RectFrustrum.NearShape.Height",
       "Shape.u._RectFrustrum.FarShape.Width", "Shape.u._RectFrustrum.FarShape.Height",
       "Shape.u._RectFrustrum.Length"}};
  // Null names are skipped, so a cylinder takes sizes[0] and sizes[1] and ignores the other three.
  // A size of zero is still written.
  for (int i = 0; i < 5; ++i)
    if (kSizes[r.shape][i]) root.Set(kSizes[r.shape][i], r.sizes[i]);
  root.Set("DamageOwner", r.damageOwner ? 1 : 0).Set("DamageOwnerAfterTime", r.ownerAfter);
  return w.Finish();
}

// A placed hazard's record: the hazard record's uid and a matrix turned a
// quarter about y, placed at pos.
std::vector<u8> PlacedBlob(u64 uid, u64 hazard, const xVec3& pos) {
  Tools::SchemaWriter w(Vuva::kHazardPlacedRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, PlacedHash(), eBaseFlag_Enabled);
  // Three rows of four with the position in the last column. The axes are therefore read down the
  // columns: left is (0, 0, -1), up is (0, 1, 0) and at is (1, 0, 0), which the first test checks
  // through left.z and at.x.
  const float rows[12] = {0, 0, 1, pos.x, 0, 1, 0, pos.y, -1, 0, 0, pos.z};
  for (u32 i = 0; i < 12; ++i) root.Set("Transform", rows[i], i);
  root.SetU64("HazardAsset", hazard);
  return w.Finish();
}

// An unrotated matrix at the given point, for hazards whose direction does not matter.
Math::Matrix43 At(float x, float y, float z) {
  Math::Matrix43 m(Math::_matIdentity);
  m.SetPos(x, y, z);
  return m;
}

class HazardRecordTest : public TestSupport::ObjectWorld {};

TEST_F(HazardRecordTest, RecordsWrittenByTheToolsAreFixedUpThroughTheirRowsAndReadBack) {
  EXPECT_EQ(HazardHash(), xStrHash("HazardAsset")) << "row 222 takes the record's name";
  EXPECT_EQ(PlacedHash(), xStrHash("HazardPlaced"));
  EXPECT_EQ(Schema::FindDeclaration(HazardHash()), &Vuva::kHazardAssetRecord);
  EXPECT_EQ(Schema::FindDeclaration(PlacedHash()), &Vuva::kHazardPlacedRecord);

  // Written field by field instead of through HazardBlob, because a Recipe has no place for the
  // damage arrays, the frustum's mixed sizes or the team and duration fields.
  Tools::SchemaWriter w(Vuva::kHazardAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kHazard, HazardHash(), eBaseFlag_Enabled);
  root.SetU64("VFX", kEffect).Set("Shape.type", Vuva::eHazardShape_RectFrustrum);
  root.Set("Shape.u._RectFrustrum.NearShape.Width", 2.0).Set("Shape.u._RectFrustrum.FarShape.Height", 6.0);
  root.Set("Shape.u._RectFrustrum.Length", 9.0);
  root.Set("Type.type", Vuva::eHazardType_DamageOverTime);
  // Different damage and subtype in each entry, so a pointer fixed up to the wrong element shows
  // in the values read back.
  Vuva::DamageStruct hits[2] = {SetupDamageInfo(3.0f, Vuva::eHitSourceMIRB_Fire, 1, 0),
                                SetupDamageInfo(5.0f, Vuva::eHitSourceMIRB_Fire, 2, 0)};
  const u8* bytes = reinterpret_cast<const u8*>(hits);
  root.PointData("Type.u._DamageOverTime.WhenInsideHazard.Damages", std::vector<u8>(bytes, bytes + sizeof hits));
  // The second array holds only hits[1], so its first element must read back with subtype 2, not
  // 1.
  root.PointData("Type.u._DamageOverTime.Damages", std::vector<u8>(bytes + sizeof hits[0], bytes + sizeof hits));
  root.Set("Type.u._DamageOverTime.WhenInsideHazard.DamageFrequency", 0.5);
  root.Set("Type.u._DamageOverTime.Iterations", 4).Set("Type.u._DamageOverTime.Duration", 1.5);
  root.SetU64("Type.u._DamageOverTime.DamageOverTime", kBurning);
  root.Set("DamageOwner", 1).Set("DamageTeammates", 1).Set("DamageOwnerAfterTime", 0.25);
  root.Set("Duration", 8.0).Set("MovementSpeedMultiplier", 0.4);
  ASSERT_NE(Insert(kHazard, HazardHash(), w.Finish()), nullptr);

  u32 size = 0;
  const auto* a = static_cast<const Vuva::HazardAsset*>(mgr->FindAsset(kHazard, &size));
  ASSERT_NE(a, nullptr) << "the fix-up took it";
  // The pointed-to data counts towards the asset's size: two damage entries for the first array
  // and one for the second, after the record itself.
  EXPECT_EQ(size, sizeof(Vuva::HazardAsset) + sizeof hits + sizeof hits[0]);
  EXPECT_EQ(static_cast<u64>(a->base.id), kHazard);
  EXPECT_EQ(static_cast<u64>(a->VFX), kEffect);
  EXPECT_EQ(static_cast<u32>(a->Shape.type), Vuva::eHazardShape_RectFrustrum);
  EXPECT_EQ(static_cast<float>(a->Shape.u._RectFrustrum.NearShape.Width), 2.0f);
  EXPECT_EQ(static_cast<float>(a->Shape.u._RectFrustrum.FarShape.Height), 6.0f);
  EXPECT_EQ(static_cast<float>(a->Shape.u._RectFrustrum.Length), 9.0f);
  const auto& dot = a->Type.u._DamageOverTime;
  ASSERT_EQ(static_cast<u32>(dot.WhenInsideHazard.Damages.count), 2u);
  EXPECT_EQ(static_cast<float>(dot.WhenInsideHazard.Damages.data.Get()[1].Damage), 5.0f) << "the pointer was fixed";
  ASSERT_EQ(static_cast<u32>(dot.Damages.count), 1u);
  EXPECT_EQ(static_cast<u32>(dot.Damages.data.Get()[0].HitSourceSubType), 2u);
  EXPECT_EQ(static_cast<float>(dot.WhenInsideHazard.DamageFrequency), 0.5f);
  EXPECT_EQ(static_cast<u32>(dot.Iterations), 4u);
  EXPECT_EQ(static_cast<float>(dot.Duration), 1.5f);
  EXPECT_EQ(static_cast<u64>(dot.DamageOverTime), kBurning);
  EXPECT_EQ(a->DamageOwner, 1);
  EXPECT_EQ(a->DamageTeammates, 1);
  EXPECT_EQ(static_cast<float>(a->DamageOwnerAfterTime), 0.25f);
  EXPECT_EQ(static_cast<float>(a->Duration), 8.0f);
  EXPECT_EQ(static_cast<float>(a->MovementSpeedMultiplier), 0.4f);

  // The placed hazard, built by row 223 and set up on the record it names.
  auto* placed = Activate<zHazardPlaced>(Insert(kPlaced, PlacedHash(), PlacedBlob(kPlaced, kHazard, {1, 2, 3})));
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->id, kPlaced);
  // Activating only builds the object; the embedded hazard is taken into use by Setup, which looks
  // up the record named in HazardAsset.
  EXPECT_FALSE(placed->hazard.IsInUse()) << "free until set up";
  placed->Setup();
  ASSERT_TRUE(placed->hazard.IsInUse());
  EXPECT_EQ(placed->hazard.asset, a);
  EXPECT_EQ(placed->hazard.maxLifeTime, -1.0f) << "unlimited";
  const xMat4x3& m = *placed->hazard.DriveGetCurMat(-1);
  EXPECT_EQ(m.pos.x, 1.0f);
  EXPECT_EQ(m.pos.y, 2.0f);
  EXPECT_EQ(m.pos.z, 3.0f);
  EXPECT_EQ(m.left.z, -1.0f) << "the record's rotation";
  EXPECT_EQ(m.at.x, 1.0f);

  // A placed hazard naming a missing record, or a record of another kind,
  // stays free and never updates.
  Probe(0x9300);
  for (u64 named : {u64{0x9999}, u64{0x9300}}) {
    SCOPED_TRACE(named);
    // Adding the named uid gives each round a placed hazard with its own id, distinct from
    // kPlaced.
    const u64 uid = kPlaced + named;
    auto* lost = Activate<zHazardPlaced>(Insert(uid, PlacedHash(), PlacedBlob(uid, named, {})));
    ASSERT_NE(lost, nullptr);
    lost->Setup();
    EXPECT_FALSE(lost->hazard.IsInUse());
    // A whole second is passed in, so a timer still at 0 shows that the update did not run the
    // hazard.
    lost->Update(1.0f);
    EXPECT_EQ(lost->hazard.lifeTimer, 0.0f);
  }
}

// An entity world with pooled effects, the hazard pool and entity probes to
// list in hazards.
class HazardTest : public TestSupport::ObjectWorld {
 protected:
  // The probes' log is static and would otherwise carry deliveries over from an earlier test. The
  // effects are set up before the hazard pool, since hazards may borrow from them.
  void SetUp() override {
    ObjectWorld::SetUp();
    TestSupport::ProbeObject::log.clear();
    effects = std::make_unique<TestSupport::PooledEffects>();
    zHazardMgr::Setup();
    ASSERT_NE(zHazardNS::hazardMgr, nullptr);
  }
  // The reverse of SetUp: the hazards go while the effect pool they may have borrowed from still
  // exists, and the object world goes last.
  void TearDown() override {
    zHazardMgr::SceneExit();
    effects.reset();
    ObjectWorld::TearDown();
  }

  World::EntityHandleBase* Record(u64 uid, const Recipe& r) { return Insert(uid, HazardHash(), HazardBlob(uid, r)); }
  // A pool hazard over a record of its own (the first one's uid is kHazard).
  zHazard* Lend(const Recipe& r, float life = 0.0f, xBase* owner = nullptr) {
    // Each call inserts a fresh record, because lent only counts up, even across the rounds of a
    // loop. A life of 0 means no limit.
    return zHazardNS::hazardMgr->TakeHazard(Record(kHazard + 0x100 * lent++, r), At(0, 0, 0), life, owner);
  }
  // The Kill events the probes received: (receiver, sender, parameter).
  static std::vector<u64> KilledIds() {
    // Only the receivers' uids are collected, in order of delivery; tests that care about sender
    // or parameter read the log themselves.
    std::vector<u64> out;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log)
      if (d.event == zEntEvents::Kill) out.push_back(d.to);
    return out;
  }

  std::unique_ptr<TestSupport::PooledEffects> effects;
  u64 lent = 0;
};

TEST_F(HazardTest, ALifetimeOf2EndsOnTheFirstUpdatePast2AndUnlimitedOnesStay) {
  struct Row {
    float life;
    int returnedOnUpdate;  // 0: never within 8 updates of a half second
  };
  // With steps of 0.5 the timer reads 2.0 after the fourth update. That is past 1.75 but not past
  // 2, so a life of 2 needs the fifth update, at 2.5. Zero and negative lives both mean unlimited.
  const Row rows[] = {{2.0f, 5}, {1.75f, 4}, {0.0f, 0}, {-1.0f, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.life);
    zHazard* h = Lend({}, r.life);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 1);
    int returned = 0;
    // Stops at the first update that hands the hazard back, so returned holds that update's
    // number, or stays 0 after eight updates, four seconds in all.
    for (int update = 1; update <= 8 && !returned; ++update) {
      zHazardNS::hazardMgr->Update(0.5f);
      if (!h->IsInUse()) returned = update;
    }
    EXPECT_EQ(returned, r.returnedOnUpdate) << "lifeTimer " << h->lifeTimer;
    if (returned) {
      EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 0) << "back on the free list";
      EXPECT_EQ(h->lifeTimer, 0.0f);
    }
    // Takes back the unlimited hazards, so the next row again starts from a used count of 0.
    zHazardNS::hazardMgr->Reset();
    EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 0);
  }
}

TEST_F(HazardTest, ThePoolLends128AndTheSceneResetTakesThemAllBack) {
  // All the hazards share one record; the pool limits the hazards, not the records.
  World::EntityHandleBase* record = Record(kHazard, {});
  std::vector<zHazard*> lent;
  for (int i = 0; i < zHazardMgr::kHazards; ++i) lent.push_back(zHazardNS::hazardMgr->TakeHazard(record, At(0, 0, 0), 0, nullptr));
  EXPECT_EQ(lent.front(), &zHazardNS::hazardMgr->hazard[0]) << "lent from the front";
  EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 128);
  EXPECT_EQ(zHazardNS::hazardMgr->TakeHazard(record, At(0, 0, 0), 0, nullptr), nullptr) << "a 129th";
  // Returning one frees exactly one slot, and the same one is lent next.
  zHazardNS::hazardMgr->ReturnHazard(lent[7]);
  // Returned twice on purpose. If the second call counted, UsedCount would fall to 126, and the
  // slot could be lent to two users.
  zHazardNS::hazardMgr->ReturnHazard(lent[7]);
  EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 127) << "a second return is ignored";
  // With 127 lent there is just one free slot, so the pool must hand out the hazard that was
  // returned.
  EXPECT_EQ(zHazardNS::hazardMgr->TakeHazard(record, At(0, 0, 0), 0, nullptr), lent[7]);
  zHazardNS::hazardMgr->Reset();
  EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 0);
  for (zHazard* h : lent) EXPECT_FALSE(h->IsInUse());
  // A null record is refused even though the pool is empty of users, and the next check shows that
  // no slot was used up by the attempt.
  EXPECT_EQ(zHazardNS::hazardMgr->TakeHazard(nullptr, At(0, 0, 0), 0, nullptr), nullptr) << "no record";
  EXPECT_EQ(zHazardNS::hazardMgr->UsedCount(), 0);
}

TEST_F(HazardTest, AnInstantKillSendsOneKillPerListedEntityThenForgetsThem) {
  zHazard* h = Lend({});
  ASSERT_NE(h, nullptr);
  for (u64 uid : {0x501, 0x502, 0x503}) ASSERT_NE(h->AddDamagingEntity(EntityProbe(uid)), nullptr);
  // The entity is found again by uid instead of being probed anew, so the very same object is
  // offered a second time. A refusal is reported as null.
  EXPECT_EQ(h->AddDamagingEntity(dynamic_cast<xEnt*>(zSceneFindObject(0x502))), nullptr) << "listed once";
  zHazardNS::hazardMgr->Update(0.1f);
  // The kills arrive in the order in which the entities were listed.
  EXPECT_EQ(KilledIds(), (std::vector<u64>{0x501, 0x502, 0x503}));
  for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) {
    // The hazard answers to its record's uid, and the first record made by Lend has kHazard.
    EXPECT_EQ(d.from, kHazard) << "sent by the hazard";
    EXPECT_EQ(d.param, std::vector<u8>(4, 0)) << "one parameter, 0";
  }
  EXPECT_EQ(h->DamagingEntityCount(), 0);
  // The log is emptied so that the second update is judged only by what it sends itself.
  TestSupport::ProbeObject::log.clear();
  zHazardNS::hazardMgr->Update(0.1f);
  EXPECT_TRUE(KilledIds().empty()) << "forgotten";
}

TEST_F(HazardTest, ASeventeenthEntityIsNotListedNorAffected) {
  zHazard* h = Lend({});
  ASSERT_NE(h, nullptr);
  // Fills the list exactly, with uids 0x600 to 0x60F; 0x610 below is the one too many.
  for (u64 i = 0; i < 16; ++i) EXPECT_NE(h->AddDamagingEntity(EntityProbe(0x600 + i)), nullptr) << i;
  {
    // Refused quietly: a crowd inside the hazard asks again every frame.
    TestSupport::ReportCapture reports;
    // The refusal shows only in the null result. The capture covers just this call, so any report
    // text would have to come from it.
    EXPECT_EQ(h->AddDamagingEntity(EntityProbe(0x610)), nullptr);
    EXPECT_EQ(reports.text(), "");
  }
  EXPECT_EQ(h->DamagingEntityCount(), 16);
  zHazardNS::hazardMgr->Update(0.1f);
  const std::vector<u64> killed = KilledIds();
  EXPECT_EQ(killed.size(), 16u);
  for (u64 uid : killed) EXPECT_NE(uid, 0x610u);
}

TEST_F(HazardTest, OnlyNPCEntitiesTakeTheSpeedAndTakeItEveryFrameTheyAreListed) {
  const xVec3 at{0, 0, 0};
  // The two NPCs differ only in uid and type id and stand on the same spot, so the type alone
  // decides who is slowed.
  TestSupport::PlacedNpc npc(0x700, zNPCEntity::kRTTID, &at);
  TestSupport::PlacedNpc other(0x701, Util::RTTID_NPCGeneric, &at);  // not of the NPC entities' type
  // Both kinds set the speed; an instant kill lists nobody after its frame.
  for (u32 kind : {Vuva::eHazardType_DamageOverTime, Vuva::eHazardType_InstantKill}) {
    SCOPED_TRACE(kind);
    zHazard* h = Lend({kind, 0, 0.25f});
    ASSERT_NE(h, nullptr);
    // Both start each round at 1, so a value left by the previous kind cannot pass for a new one.
    npc.movementSpeedMultiplier = other.movementSpeedMultiplier = 1.0f;
    h->AddDamagingEntity(&npc);
    h->AddDamagingEntity(&other);
    zHazardNS::hazardMgr->Update(0.1f);
    // Only the damage-over-time hazard leaves the NPC at 0.25; after an instant kill's update the
    // multiplier reads 1.
    EXPECT_EQ(npc.movementSpeedMultiplier, kind == Vuva::eHazardType_InstantKill ? 1.0f : 0.25f);
    EXPECT_EQ(other.movementSpeedMultiplier, 1.0f);
    npc.movementSpeedMultiplier = 1.0f;  // something else sets it back
    zHazardNS::hazardMgr->Update(0.1f);
    EXPECT_EQ(npc.movementSpeedMultiplier, kind == Vuva::eHazardType_InstantKill ? 1.0f : 0.25f)
        << "again the next frame while listed";
    // Without this the damage-over-time hazard would still list the NPC and slow it during the
    // instant kill's round.
    zHazardNS::hazardMgr->Reset();
  }
}

// Runs the same hazard twice, without and with an owner, to see whom the damage is credited to.
TEST_F(HazardTest, DamageOverTimeComesFromTheOwnerOrTheHazardAndCountsTheTimeInside) {
  Vuva::zDamageOverTimeEffectAsset burning{};
  burning.DamageOverTimeDescription = SetupDamageInfo(1.0f, Vuva::eHitSourceMIRB_Fire, 0, 0);
  burning.DamagePerIteration = 1.0f;
  burning.Iterations = 5;
  burning.Interval = 1.0f;
  const u8* b = reinterpret_cast<const u8*>(&burning);
  // The effect asset is inserted as its raw bytes, under the hash for plain data, so the struct's
  // memory layout is the record.
  Insert(kBurning, kRawBlobHash, std::vector<u8>(b, b + sizeof burning));
  ASSERT_NE(zCombatDOTFindAsset(kBurning), nullptr);
  xBase* owner = Probe(0x800);
  for (xBase* given : {static_cast<xBase*>(nullptr), owner}) {
    SCOPED_TRACE(given ? "owner" : "no owner");
    const xVec3 at{0, 0, 0};
    TestSupport::PlacedNpc npc(0x700, zNPCEntity::kRTTID, &at);
    zHazard* h = Lend({Vuva::eHazardType_DamageOverTime, kBurning}, 0.0f, given);
    ASSERT_NE(h, nullptr);
    // Points at the hazard's own list entry, so it may be read only while the NPC stays listed.
    DamagingEntity* inside = h->AddDamagingEntity(&npc);
    ASSERT_NE(inside, nullptr);
    zHazardNS::hazardMgr->Update(0.25f);
    zHazardNS::hazardMgr->Update(0.25f);
    // Each update adds its own step to the entry: 0.25 twice makes 0.5.
    EXPECT_EQ(inside->totalTime, 0.5f);
    // Two updates apply the effect twice, yet the NPC holds one entry, so a repeat renews the
    // effect instead of stacking it.
    ASSERT_EQ(npc.newDotData.dotSinglesCount, 1u) << "one effect, applied again";
    // The owner is the source when there is one; otherwise the hazard itself stands as the source.
    EXPECT_EQ(npc.newDotData.dotSingles[0].source, given ? given : static_cast<xBase*>(h));
    EXPECT_EQ(npc.newDotData.dotSingles[0].dotAsset, zCombatDOTFindAsset(kBurning));
    EXPECT_EQ(h->DamagingEntityCount(), 1) << "listed until something takes it out";
    // The NPC lives only for this round, so the hazard must drop its pointer to it before the loop
    // body ends.
    zHazardNS::hazardMgr->Reset();
  }
}

// A driver whose matrix the test moves.
class Driver : public World::xJQEntity {
 public:
  Driver() : xJQEntity(nullptr) { xMat4x3Identity(&m); }
  // Returns the member's address whatever the index, so what the test writes into m is what the
  // link reads at its next move.
  xMat4x3* DriveGetCurMat(int) override { return &m; }
  xMat4x3 m;
};

TEST_F(HazardTest, AResetPlacedHazardHandsBackItsEffectAndDriverButKeepsRunning) {
  zVazUruvinLink::Init();
  // The effect is placed under the uid that the hazard's record names as its VFX; Setup then
  // borrows a pooled copy of it.
  FX::zFXSpawn* script = Activate<FX::zFXSpawn>(Insert(kEffect, Tools::TypeHash("FXSpawn"),
                                                        TestSupport::PooledEffects::ScriptRecord(kEffect)));
  ASSERT_NE(script, nullptr);
  Record(kHazard, {Vuva::eHazardType_DamageOverTime, 0, 0.5f, kEffect});
  auto* placed = Activate<zHazardPlaced>(Insert(kPlaced, PlacedHash(), PlacedBlob(kPlaced, kHazard, {2, 0, 0})));
  ASSERT_NE(placed, nullptr);
  placed->Setup();
  zHazard& h = placed->hazard;
  ASSERT_NE(h.hazardFX, nullptr) << "a pooled copy of the placed effect";
  EXPECT_EQ(TestSupport::PooledEffects::CopiesOf(kEffect), 1u);
  EXPECT_EQ(h.hazardFX->mBaseTransform.pos.x, 2.0f) << "at the hazard";

  // Riding: the driver turns a quarter about y and moves up 1.
  Driver driver;
  xMat4x3 inverse;
  // The link takes the inverse of the driver's matrix at the moment of attaching, so later moves
  // are measured from there. The driver is still at the identity here.
  xMat4x3OrthoInv(&inverse, &driver.m);
  // With kRotate the hazard follows the driver's turning as well as its position, which is what
  // swings it round below.
  zVazUruvinLink::AddChild(&driver, &h, &inverse, zVazUruvinLink::kRotate, 0, -1, -1);
  xMat3x3RotY(&driver.m, 3.14159265f / 2);
  driver.m.pos = {0, 1, 0};
  // Changing m is not enough: the driver has to announce the move, and ProcessMoves then carries
  // the children along.
  driver.DriveMoved();
  zVazUruvinLink::ProcessMoves(0.1f);
  const xVec3 carried = h.DriveGetCurMat(-1)->pos;
  EXPECT_NEAR(carried.x, 0.0f, 1e-5f);
  EXPECT_NEAR(carried.y, 1.0f, 1e-5f);
  // The hazard starts at (2, 0, 0), so a quarter turn about y puts it 2 units out along z, and the
  // driver's rise makes y 1. The sign of z depends on the direction of the turn and is left open.
  EXPECT_NEAR(std::fabs(carried.z), 2.0f, 1e-5f) << "carried round the driver";
  // The hazard keeps its transform twice, as mat and as the drive matrix, and a carried move has
  // to reach both.
  EXPECT_NEAR(h.mat.GetPos().y, 1.0f, 1e-5f) << "both forms of the matrix";
  EXPECT_TRUE(h.matDirty);

  const xVec3 npcAt{0, 0, 0};
  TestSupport::PlacedNpc npc(0x700, zNPCEntity::kRTTID, &npcAt);
  h.AddDamagingEntity(&npc);
  placed->Reset();
  EXPECT_EQ(h.hazardFX, nullptr);
  EXPECT_EQ(h.DamagingEntityCount(), 0);
  // The effect is not free at once after the reset: one frame lets it finish and the next takes it
  // back, so the pool is counted only after both.
  TestSupport::PooledEffects::Frame(0.1f);  // finished
  TestSupport::PooledEffects::Frame(0.1f);  // taken back
  EXPECT_EQ(TestSupport::PooledEffects::Lent(), 0u) << "the effect went back to the pool";
  // A hazard still linked would follow to y = 5; staying at 1 shows that the reset cut the link.
  driver.m.pos = {0, 5, 0};
  driver.DriveMoved();
  zVazUruvinLink::ProcessMoves(0.1f);
  EXPECT_NEAR(h.DriveGetCurMat(-1)->pos.y, 1.0f, 1e-5f) << "no longer carried";

  // Still in use: it goes on working while enabled.
  ASSERT_TRUE(h.IsInUse());
  // The reset emptied the list, so the NPC can be listed again; being slowed to the record's 0.5
  // then proves that the hazard still works.
  h.AddDamagingEntity(&npc);
  placed->Update(0.1f);
  EXPECT_EQ(npc.movementSpeedMultiplier, 0.5f);
  // Set back to 1 so that a disabled hazard that still ran would show as 0.5.
  npc.movementSpeedMultiplier = 1.0f;
  xBaseDisable(placed);
  placed->Update(0.1f);
  EXPECT_EQ(npc.movementSpeedMultiplier, 1.0f) << "a disabled placed hazard does nothing";
  // Drops whatever links remain while the driver on this stack frame still exists.
  zVazUruvinLink::Clear();
}

}  // namespace
}  // namespace hazard_test

namespace hazard_test {
namespace {

// Who is inside each shape: a hazard at (0, 1, 0) turned a quarter about y
// (its at axis along +x), with points in the world.
TEST_F(HazardTest, EachShapeHoldsThePointsWithinItInTheHazardsFrame) {
  struct Row {
    const char* what;
    u32 shape;
    // A sphere given as {2} has no growth time and is at its full radius from the start. A frustum
    // lists near width and height, far width and height, then length.
    float sizes[5];
    // A growing sphere goes evenly from its initial to its final radius: {4, 1, 2} at age 1 is 1 +
    // 3 * 1/2 = 2.5, which holds a point 2.4 away, and from age 2 on it stays at 4.
    float age;  // seconds of life before the test
    xVec3 point;
    bool inside;
  };
  // The rim of a sphere counts as inside. A cylinder rises from the hazard's position, so height 2
  // covers y from 1 to 3. The frustum runs along +x and widens evenly: at depth 0.1 its half
  // height is 0.5 + 1 * 0.1/4 = 0.525, so 0.4 above the axis is in and 0.6 is out. At depth 3.9
  // the half width is 1 + 2 * 3.9/4 = 2.95, just enough for 2.9.
  const Row rows[] = {
      {"sphere, on its rim", Vuva::eHazardShape_Sphere, {2}, 0, {0, 3, 0}, true},
      {"sphere, beyond", Vuva::eHazardShape_Sphere, {2}, 0, {1.5f, 2.5f, 0}, false},
      {"growing sphere, young", Vuva::eHazardShape_Sphere, {4, 1, 2}, 0, {0, 1, 2}, false},
      {"growing sphere, half grown", Vuva::eHazardShape_Sphere, {4, 1, 2}, 1, {0, 1, 2.4f}, true},
      {"growing sphere, grown past its time", Vuva::eHazardShape_Sphere, {4, 1, 2}, 5, {0, 1, 3.9f}, true},
      {"cylinder, standing on its base", Vuva::eHazardShape_Cylinder, {1, 2}, 0, {0.5f, 1, 0.5f}, true},
      {"cylinder, below its base", Vuva::eHazardShape_Cylinder, {1, 2}, 0, {0, 0.9f, 0}, false},
      {"cylinder, above its top", Vuva::eHazardShape_Cylinder, {1, 2}, 0, {0, 3.1f, 0}, false},
      {"cylinder, beside it", Vuva::eHazardShape_Cylinder, {1, 2}, 0, {0.8f, 2, 0.8f}, false},
      {"frustum, near end", Vuva::eHazardShape_RectFrustrum, {2, 1, 6, 3, 4}, 0, {0.1f, 1.4f, 0.9f}, true},
      {"frustum, too high at its near end", Vuva::eHazardShape_RectFrustrum, {2, 1, 6, 3, 4}, 0, {0.1f, 1.6f, 0}, false},
      {"frustum, wide at its far end", Vuva::eHazardShape_RectFrustrum, {2, 1, 6, 3, 4}, 0, {3.9f, 2.4f, -2.9f}, true},
      {"frustum, behind it", Vuva::eHazardShape_RectFrustrum, {2, 1, 6, 3, 4}, 0, {-0.1f, 1, 0}, false},
      {"frustum, past its length", Vuva::eHazardShape_RectFrustrum, {2, 1, 6, 3, 4}, 0, {4.1f, 1, 0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Recipe recipe;
    recipe.shape = r.shape;
    std::copy(std::begin(r.sizes), std::end(r.sizes), recipe.sizes);
    Math::Matrix43 m(Math::_matIdentity);
    // Given as left, up, at and position, three numbers each; the last three put the hazard at (0,
    // 1, 0).
    m.Assign(0, 0, -1, 0, 1, 0, 1, 0, 0, 0, 1, 0);  // at along +x, left along -z
    zHazard* h = zHazardNS::hazardMgr->TakeHazard(Record(kHazard + 0x100 * lent++, recipe), m, 0.0f, nullptr);
    ASSERT_NE(h, nullptr);
    // Checks the hazard's direction first, because the frustum rows mean nothing if at does not
    // point along +x.
    ASSERT_FLOAT_EQ(h->DriveGetCurMat(-1)->at.x, 1.0f);
    // The age is set directly instead of by updates, so the hazard does nothing else before the
    // point is tested.
    h->lifeTimer = r.age;
    EXPECT_EQ(h->Contains(r.point), r.inside);
    zHazardNS::hazardMgr->Reset();
  }
}

// The list follows who is inside: NPCs enter and leave as they move, the
// owner only once the record lets it be hurt, and a damage-over-time hazard
// keeps hurting whoever it lists.
TEST_F(HazardTest, TheListFollowsWhoIsInsideAndTheOwnerOnlyAfterItsTime) {
  Vuva::zDamageOverTimeEffectAsset burning{};
  burning.DamagePerIteration = 2.0f;
  burning.Iterations = 1;
  burning.Interval = 0.25f;
  const u8* b = reinterpret_cast<const u8*>(&burning);
  Insert(kBurning, kRawBlobHash, std::vector<u8>(b, b + sizeof burning));
  // With a radius of 1 about the origin, near is inside at 0.5 and far is well outside at 5.
  const xVec3 near{0.5f, 0, 0}, far{5, 0, 0};
  TestSupport::PlacedNpc walker(0x700, zNPCEntity::kRTTID, &far);
  TestSupport::PlacedNpc owner(0x701, zNPCEntity::kRTTID, &near);
  Recipe recipe{Vuva::eHazardType_DamageOverTime, kBurning};
  // For the default shape, the sphere, this is the radius.
  recipe.sizes[0] = 1.0f;
  recipe.damageOwner = true;
  recipe.ownerAfter = 0.5f;
  zHazard* h = Lend(recipe, 0.0f, &owner);
  ASSERT_NE(h, nullptr);
  xEnt* const everyone[] = {&walker, &owner};
  // Reads the uids in list order, so the comparisons below also check that newcomers go to the
  // end.
  auto listed = [&] {
    std::vector<u64> ids;
    for (DamagingEntity& d : h->damagingEntities) ids.push_back(d.ent->id);
    return ids;
  };

  h->RefreshDamagingEntities(everyone, 2);
  EXPECT_TRUE(listed().empty()) << "the walker is far, the owner spared at first";
  walker.model.Mat.pos = near;
  h->RefreshDamagingEntities(everyone, 2);
  EXPECT_EQ(listed(), (std::vector<u64>{0x700}));
  h->RefreshDamagingEntities(everyone, 2);
  EXPECT_EQ(listed(), (std::vector<u64>{0x700})) << "listed once";
  // Exactly DamageOwnerAfterTime is already enough; the owner need not wait for the timer to pass
  // it.
  h->lifeTimer = 0.5f;
  h->RefreshDamagingEntities(everyone, 2);
  EXPECT_EQ(listed(), (std::vector<u64>{0x700, 0x701})) << "the owner after DamageOwnerAfterTime";
  walker.model.Mat.pos = far;
  h->RefreshDamagingEntities(everyone, 2);
  EXPECT_EQ(listed(), (std::vector<u64>{0x701})) << "the walker left";
  // A count of 1 offers only the walker, so the owner stays listed through its position alone.
  h->RefreshDamagingEntities(everyone, 1);
  EXPECT_EQ(listed(), (std::vector<u64>{0x701})) << "kept while inside, candidate or not";
  owner.model.Mat.pos = far;
  // The owner is again no candidate, yet it is dropped: entries already listed are tested against
  // the shape on each refresh.
  h->RefreshDamagingEntities(everyone, 1);
  EXPECT_TRUE(listed().empty()) << "outside";

  // One listed by hand stays listed, and hurt, wherever it is; a hazard's
  // own update finds nobody else (no players, no scene here).
  h->AddDamagingEntity(&walker);
  h->Update(0.1f);
  EXPECT_EQ(listed(), (std::vector<u64>{0x700})) << "listed by hand, outside";
  ASSERT_EQ(walker.newDotData.dotSinglesCount, 1u) << "and hurt";
  // The damage is credited to the hazard's owner, also for an entity listed by hand.
  EXPECT_EQ(walker.newDotData.dotSingles[0].source, &owner);
}

}  // namespace
}  // namespace hazard_test
