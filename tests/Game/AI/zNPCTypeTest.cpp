// NPC types and templates: the registry's default for empty slots, the
// allocation routine, and templates written with the schema writer and
// unpacked into run-time form (movement styles, head tracking, flags and
// counter patterns of none, no and too many counters).
#include "Core/x/xAnimTable.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCType.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zPlayerContainer.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace npc_type_test {

TEST(NPCRegistry, EmptySlotsAndUnknownIndicesAnswerTheDefaultType) {
  // The slots are static and outlive this test. The old pointer is put back at the end, because
  // the slot would otherwise keep pointing at generic, a local that is gone by then.
  zNPCType* saved = zNPCRegistry::npcTypes[eNPCType_NPCGeneric];
  zNPCRegistry::npcTypes[eNPCType_NPCGeneric] = nullptr;
  zNPCType* d = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
  EXPECT_EQ(d, &zNPCRegistry::npcDefaultType);
  EXPECT_STREQ(d->typeName, "");
  EXPECT_EQ(d->allocateNPCFunction, nullptr);
  EXPECT_EQ(d->npcTypeEnum, eNPCType_Unknown);
  EXPECT_EQ(d->npcTID_ID, 0u);

  zNPCType generic;
  // The test counts on eNPCType_NPCGeneric being slot 0: the type is registered under that value
  // and looked up again with the plain index 0.
  generic.Setup(eNPCType_NPCGeneric, Vuva::AnimationSet::NPC_TYPE_GENERIC, "NPCGeneric",
                &zNPCType::sAllocateNPC<zNPCGeneric>, zNPCGeneric::kRTTID);
  zNPCRegistry::Register(&generic);
  EXPECT_EQ(zNPCRegistry::GetNPCType(0), &generic);
  EXPECT_EQ(zNPCRegistry::GetNPCType(1), &zNPCRegistry::npcDefaultType);
  // Read as a signed number this index is -1, which would slip under an upper bound. It therefore
  // checks the range test, where index 1 checks a slot that exists or ends without a type.
  EXPECT_EQ(zNPCRegistry::GetNPCType(0xFFFFFFFFu), &zNPCRegistry::npcDefaultType);
  // A type outside the slots is not registered.
  zNPCType stray;
  stray.Setup(eNPCType_Unknown, Vuva::AnimationSet::TYPE_UNKNOWN, "Stray", nullptr, 0);
  zNPCRegistry::Register(&stray);
  EXPECT_EQ(zNPCRegistry::GetNPCType(0), &generic);

  zNPCBase* npc = generic.allocateNPCFunction(nullptr);
  ASSERT_NE(npc, nullptr);
  EXPECT_NE(dynamic_cast<zNPCGeneric*>(npc), nullptr);
  EXPECT_FALSE(npc->visible);
  EXPECT_EQ(npc->nextAnimIndexHint, -1);
  // The object sits in memory of the global heap, so it is taken apart in two steps: the
  // destructor runs first, then the memory goes back to the heap it came from.
  npc->~zNPCBase();
  Memory::FreeGlobalHeap(npc, Memory::GlobalHeap);
  zNPCRegistry::npcTypes[eNPCType_NPCGeneric] = saved;
}

constexpr u64 kTemplateId = 0x9000;
constexpr u32 kTemplateHash = 0x26382C1F;  // the NPCTemplate row
constexpr u32 kRawBlobHash = 0xBDE21A8D;   // a blob of no layout

// The tests share one route: Written builds a record's bytes, Insert keeps them under a uid and a
// kind, and the test hands the asset or its uid to the run-time side.
class NPCTemplateTest : public TestSupport::ObjectWorld {
 protected:
  // A template with head tracking, a walk style, flags and, unless counters
  // is negative, a counter pattern of that many counters; kept as typeHash.
  const Vuva::NPCTemplate* Written(u64 uid, int counters, s32 rank = 3, u32 typeHash = kTemplateHash) {
    Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
    auto root = w.Root();
    // The record's own base names the template kind whatever typeHash is. The two can therefore
    // disagree, which is how a case keeps real template bytes under another kind.
    TestSupport::WriteBase(root.Embed("base"), uid, kTemplateHash, 0);
    // 0x09 sets bits 0 and 3. The unpacking test expects flying and hovering from it, and neither
    // collectible nor affected by bullet knockbacks.
    root.Set("flags", 0x09);
    root.Set("MinPitch", 30.0).Set("MaxPitch", 45.0).Set("MinYaw", 90.0).Set("MaxYaw", 60.0);
    root.Set("FirstHeadBone", 4).Set("LastHeadBone", 6).Set("FacingDirBone", 5).Set("AimStartBoneOffset", 1);
    root.Set("StopTrackDistance", 12.0).Set("YawOnlyMode", 1);
    auto walk = root.Embed("WalkData");
    walk.Set("MaxSpeed", 1.5).Set("TurnSpring", 4.0).Set("MaxDrunkenAngle", 90.0).Set("MaxDrunkenAngleChange", 180.0);
    walk.Set("StartDrunk", 1);
    root.Embed("RepositionData").Set("MaxSpeed", 7.0);
    // Three shapes come out of this: no pattern for a negative count, a pattern with a rank but no
    // array for 0, and an array for more. The middle one shows that the rank is read even where
    // there is no counter to read.
    if (counters >= 0) {
      auto pattern = root.Point("CounterPattern")[0];
      pattern.Set("Rank", rank);
      if (counters > 0) {
        auto entries = pattern.Point("Counters", static_cast<u32>(counters));
        // The values tell their index: the third entry gets pattern 12 and a time of 1.5. A
        // shifted or repeated copy would show in the comparison.
        for (int i = 0; i < counters; ++i) entries[i].Set("pattern", 10 + i).Set("timeToReact", 0.5 * (i + 1));
      }
    }
    Insert(uid, typeHash, w.Finish());
    return static_cast<const Vuva::NPCTemplate*>(World::GetEntityManager()->FindAsset(uid));
  }
};

// An NPC's template is the record its uid names only when that record is a
// template: a template's bytes kept under another kind were never fixed (its
// counter pattern's word is still an offset), so the NPC is set up with no
// template and the refusal names the uid and the kind it asked for.
TEST_F(NPCTemplateTest, AnNPCsTemplateUidNamingAnotherKindGivesNoTemplate) {
  const struct {
    const char* what;
    u32 typeHash;  // 0: no record
    bool kept;
    bool reported;
  } cases[] = {
      {"a template", kTemplateHash, true, false},
      {"a template's bytes as a raw blob", kRawBlobHash, false, true},
      {"no record", 0, false, false},
  };
  // The offset keeps these uids apart from those of the other template tests. The loop adds one
  // before use, so the first case gets 0x9041 and no case can find the record of the one before.
  u64 uid = kTemplateId + 0x40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++uid;
    // With a hash of 0 nothing is inserted, and the uid names no record. That must pass without a
    // report; the refusal is kept for a record that exists but is of another kind.
    const Vuva::NPCTemplate* asset = c.typeHash ? Written(uid, 2, 5, c.typeHash) : nullptr;
    zNPCBase npc(nullptr);
    // The capture starts after the record is written, so the reports checked below come from
    // setting up the template.
    TestSupport::ReportCapture reports;
    npc.SetUpTemplate(uid);
    // The NPC has a run-time template even after a refusal. What is missing is the asset behind
    // it, so code that uses GetNPCTemplate has to test templateAsset separately.
    ASSERT_NE(npc.GetNPCTemplate(), nullptr);
    EXPECT_EQ(npc.GetNPCTemplate()->templateAsset, c.kept ? asset : nullptr);
    EXPECT_EQ(npc.GetNPCTemplate()->counterPattern.numCounterMoves, c.kept ? 2u : 0u);
    EXPECT_EQ(reports.Has("NPCTemplate"), c.reported) << reports.text();
    EXPECT_EQ(reports.Has("refused"), c.reported) << reports.text();
    // SetUpTemplate's template goes back to the NPC pool by hand. The pointer is cleared as well,
    // so that npc does not go out of scope still holding a destroyed template.
    zNPCPool::Destroy(npc.npcTemplate);
    npc.npcTemplate = nullptr;
  }
}

TEST_F(NPCTemplateTest, SetupUnpacksMovementHeadTrackingAndFlags) {
  const Vuva::NPCTemplate* asset = Written(kTemplateId, -1);
  ASSERT_NE(asset, nullptr);
  zNPCTemplate t;
  // 99 is a mark set before Setup and found nowhere in the record. If Setup cleared or filled this
  // entry, the check below would see it.
  t.moveData[8].maxSpeed = 99.0f;
  t.Setup(asset, nullptr);
  EXPECT_EQ(t.templateAsset, asset);
  EXPECT_FLOAT_EQ(t.moveData[1].maxSpeed, 1.5f);
  EXPECT_FLOAT_EQ(t.moveData[1].turnSpring, 4.0f);
  // The record holds these angles in degrees and Setup turns them into radians: 90 becomes pi / 2
  // and 180 becomes pi.
  EXPECT_NEAR(t.moveData[1].maxDrunkenAngle, 1.5707964f, 1e-6f);
  EXPECT_NEAR(t.moveData[1].maxDrunkenAngleChange, 3.1415927f, 1e-6f);
  EXPECT_TRUE(t.moveData[1].startDrunk);
  EXPECT_FALSE(t.moveData[1].resetDrunkenness);
  EXPECT_FLOAT_EQ(t.moveData[7].maxSpeed, 7.0f);
  EXPECT_FLOAT_EQ(t.moveData[8].maxSpeed, 99.0f) << "the ninth style is not touched";

  const zNPCHeadTrackParams& h = t.headTrackParams;
  // The record gives the four limits as positive degrees. Setup converts them and negates the two
  // minimums: 30 becomes -0.5236 and 90 becomes -1.5708, while the maximums 45 and 60 stay
  // positive as 0.7854 and 1.0472.
  EXPECT_NEAR(h.minPitch, -0.5236f, 1e-4f);
  EXPECT_NEAR(h.maxPitch, 0.7854f, 1e-4f);
  EXPECT_NEAR(h.minYaw, -1.5708f, 1e-4f);
  EXPECT_NEAR(h.maxYaw, 1.0472f, 1e-4f);
  EXPECT_EQ(h.firstBone, 4);
  EXPECT_EQ(h.lastBone, 6);
  EXPECT_EQ(h.facingDirBone, 5);
  EXPECT_EQ(h.aimStartBoneOffset, 1);
  EXPECT_FLOAT_EQ(h.stopTrackingDistance, 12.0f);
  EXPECT_TRUE(h.yawOnlyMode);

  EXPECT_TRUE(t.IsFlying());
  EXPECT_TRUE(t.IsHovering());
  EXPECT_FALSE(t.IsCollectible());
  EXPECT_FALSE(t.IsAffectedByBulletKnockbacks());
  // No combat record: one hit point and no grab table.
  EXPECT_FLOAT_EQ(t.combatParams.hitPoints, 1.0f);
  EXPECT_EQ(t.combatParams.grabTable, nullptr);
  EXPECT_EQ(t.combatParams.grabTableSize, 0u);
}

TEST_F(NPCTemplateTest, TheCombatRecordGivesHitPointsAndIsTheNPCsCombatAsset) {
  constexpr u64 kCombat = 0x9500, kShort = 0x9600, kOtherKind = 0x9700;
  Tools::SchemaWriter cw(Vuva::kNPC_CombatRecord);
  // The field written here as BuffedMaxYRScale is the one read back below as buffedMaxHPScale.
  cw.Root().Set("HitPoints", 40.0).Set("BuffedMaxYRScale", 1.5).Set("GamePoints", 25);
  const std::vector<u8> combat = cw.Finish();
  Insert(kCombat, xStrHash("NPC_Combat"), combat);
  // Too short for a combat record, and a whole one's bytes under another
  // kind (its words never fixed as a combat record's): neither is one.
  Insert(kShort, kRawBlobHash, std::vector<u8>(combat.begin(), combat.begin() + 16));
  Insert(kOtherKind, kRawBlobHash, combat);
  struct Case {
    u64 combatUid;
    float hitPoints;
    float buffed;
    s32 points;
    bool found;
  };
  // The last three cases share one set of defaults, 1 for each number, so a refused combat record
  // cannot be told from an absent one by its parameters.
  const Case cases[] = {{kCombat, 40.0f, 1.5f, 25, true},
                        {kShort, 1.0f, 1.0f, 1, false},
                        {kOtherKind, 1.0f, 1.0f, 1, false},
                        {0, 1.0f, 1.0f, 1, false}};
  u64 uid = kTemplateId;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combatUid);
    Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), ++uid, kTemplateHash, 0);
    root.SetU64("CombatAsset", c.combatUid);
    Insert(uid, kTemplateHash, w.Finish());
    const auto* asset = static_cast<const Vuva::NPCTemplate*>(World::GetEntityManager()->FindAsset(uid));
    zNPCTemplate t;
    t.Setup(asset, nullptr);
    EXPECT_EQ(t.combatAsset != nullptr, c.found);
    EXPECT_FLOAT_EQ(t.combatParams.hitPoints, c.hitPoints);
    EXPECT_FLOAT_EQ(t.combatParams.buffedMaxHPScale, c.buffed);
    EXPECT_EQ(t.combatParams.gamePoints, c.points);
    // What the players' side asks of an NPC: the same record.
    zNPCBase npc(nullptr);
    npc.baseType = zNPCEntity::kRTTID;
    npc.npcTemplate = &t;
    EXPECT_EQ(GetCombatAsset(&npc), t.combatAsset);
    // t is a local of this round. The NPC lets go of it before its own destructor runs, since it
    // did not get this template from the pool.
    npc.npcTemplate = nullptr;
  }
}

TEST_F(NPCTemplateTest, CounterPatternsKeepTheirRankAndAtMostFourCounters) {
  struct Case {
    int counters;  // -1: no pattern
    s32 rank;
    u32 moves;
    s32 expectRank;
    bool reported;
  };
  const Case cases[] = {
      {-1, 3, 0, 0, false},
      {0, 3, 0, 3, false},
      {2, 5, 2, 5, false},
      {4, 1, 4, 1, false},
      {6, 2, 4, 2, true},
  };
  u64 uid = kTemplateId + 0x10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counters);
    const Vuva::NPCTemplate* asset = Written(++uid, c.counters, c.rank);
    ASSERT_NE(asset, nullptr);
    zNPCTemplate t;
    // 77 and 9 are stale values that no case expects. The record without a pattern has to bring
    // both down to 0, so Setup must write them even when there is nothing to read.
    t.rank = 77;
    t.counterPattern.numCounterMoves = 9;
    TestSupport::ReportCapture reports;
    t.Setup(asset, nullptr);
    EXPECT_EQ(t.rank, c.expectRank);
    EXPECT_EQ(t.counterPattern.numCounterMoves, c.moves);
    // For the record with six counters this looks at the first four, patterns 10 to 13: the
    // surplus is dropped from the end, and the kept ones stay in order.
    for (u32 i = 0; i < c.moves; ++i) {
      EXPECT_EQ(t.counterPattern.counterMoves[i].pattern, static_cast<s32>(10 + i));
      EXPECT_FLOAT_EQ(t.counterPattern.counterMoves[i].timeToReact, 0.5f * static_cast<float>(i + 1));
    }
    EXPECT_EQ(reports.Has("counter"), c.reported) << reports.text();
  }
}

}  // namespace npc_type_test

namespace npc_anim_table_test {

class NPCAnimTableTest : public TestSupport::ObjectWorld {};

TEST_F(NPCAnimTableTest, TablesAreKeptByUidNewestFirstAndOnlyTheirTypeAddsStates) {
  constexpr u64 kSet = 0x6400, kOther = 0x6500;
  xAnimTable* first = zNPCManager::_CreateAnimTable(Vuva::AnimationSet::NPC_TYPE_GENERIC, kSet);
  xAnimTable* second = zNPCManager::_CreateAnimTable(Vuva::AnimationSet::NPC_TYPE_GENERIC, kSet);
  xAnimTable* plain = zNPCManager::_CreateAnimTable(Vuva::AnimationSet::TYPE_UNKNOWN, kOther);
  ASSERT_TRUE(first && second && plain);
  EXPECT_NE(first, second) << "two tables for one uid";
  EXPECT_EQ(zNPCManager::GetAnimTable(kSet), second) << "the newer";
  EXPECT_EQ(zNPCManager::GetAnimTable(kOther), plain);
  EXPECT_EQ(zNPCManager::GetAnimTable(0x9999), nullptr);
  EXPECT_STREQ(second->Name, "NPC");
  // The generic type's states, then the error state; another type's table
  // has the error state alone.
  for (const char* name : {"IDLE", "WALK", "RUN", "ERROR"})
    EXPECT_NE(xAnimTableGetStateByID(second, xStrHash(name)), nullptr) << name;
  EXPECT_EQ(xAnimTableGetStateByID(plain, xStrHash("IDLE")), nullptr);
  EXPECT_NE(xAnimTableGetStateByID(plain, xStrHash("ERROR")), nullptr);
  ASSERT_NE(plain->TransitionList, nullptr);
  EXPECT_EQ(plain->TransitionList->Flags, 0x10u);
  EXPECT_FLOAT_EQ(plain->TransitionList->BlendRecip, 10.0f);

  // Removal takes one table off, the newest of that uid. The removed table is still read two lines
  // on, so the test relies on its memory staying in place.
  EXPECT_TRUE(zNPCManager::_RemoveAnimTable(kSet));
  EXPECT_EQ(zNPCManager::GetAnimTable(kSet), first) << "the older one again";
  EXPECT_EQ(second->UserContext, nullptr);
  zNPCManager::_DestroyAnimTable(Vuva::AnimationSet::NPC_TYPE_GENERIC, kSet);
  EXPECT_EQ(zNPCManager::GetAnimTable(kSet), nullptr);
  EXPECT_FALSE(zNPCManager::_RemoveAnimTable(kSet));
  EXPECT_TRUE(zNPCManager::_RemoveAnimTable(kOther));
  // The list is shared, so this holds only if it was also empty when the test began. A test that
  // leaves a table behind would make this one fail.
  EXPECT_EQ(zNPCManager::animTables, nullptr);
}

}  // namespace npc_anim_table_test
