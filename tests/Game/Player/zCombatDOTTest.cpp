// Damage over time: a hit spread over ticks by its receiver (players and
// NPCs), effects driven by effect assets (iterations, re-application,
// healing, the most damaging effect, the limit of 8), the shared slots of
// objects with an active destructible (limit 128), and the looping effect
// an NPC shows for it.
#include "Game/Player/zCombatDOT.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zDestructible.h"
#include "Game/World/zEntSimpleObj.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ReportCapture.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace combat_dot_test {

using PlayerTest::TestCommonPlayer;

constexpr u32 kRawBlobHash = 0xBDE21A8D;  // effect assets are plain data

class DOTTest : public PlayerTest::PlayerFixture {
 protected:
  // A common player that counts as a player (base type 111), as placed
  // players do.
  TestCommonPlayer* Player(u64 uid, float hp) {
    TestCommonPlayer* p = CommonPlayer(uid, hp);
    p->baseType = kBaseTypePlayer;
    return p;
  }
  // An effect asset entered in the entity world under uid.
  const Vuva::zDamageOverTimeEffectAsset* Effect(u64 uid, float first, float perIteration, u32 iterations,
                                                 float interval, u32 flags = 0, u64 npcOverride = 0) {
    Vuva::zDamageOverTimeEffectAsset a{};
    a.DamageOverTimeDescription = SetupDamageInfo(first, Vuva::eHitSourceMIRB_Fire, 2, flags);
    a.DamagePerIteration = perIteration;
    a.Iterations = iterations;
    a.Interval = interval;
    a.NPCOverride = npcOverride;
    const u8* b = reinterpret_cast<const u8*>(&a);
    Insert(uid, kRawBlobHash, std::vector<u8>(b, b + sizeof a));
    return zCombatDOTFindAsset(uid);
  }
  // A hit that starts damage over time.
  static zCombatDamageInfo DOTHit(xBase* from, float damage, float duration, u32 iterations, u32 maxStack = 1) {
    zCombatDamageInfo hit(from, SetupDamageInfo(damage, Vuva::eHitSourceDOT, 0, 0));
    DOTInfo dot;
    dot.duration = duration;
    dot.iterations = iterations;
    dot.maxStack = maxStack;
    hit.SetDOT(dot);
    return hit;
  }
  // The player's health after each of n updates of dt.
  static std::vector<float> Run(TestCommonPlayer* p, int n, float dt, zCombatDOT* dot = nullptr) {
    std::vector<float> health;
    for (int i = 0; i < n; ++i) {
      if (dot)
        dot->Update(p, dt);
      else
        p->dotData.Update(p, dt);
      health.push_back(p->GetCurHitPoints());
    }
    return health;
  }
  // The updates (1-based) in which health fell, and by how much.
  static std::vector<std::pair<int, float>> Drops(float start, const std::vector<float>& health) {
    std::vector<std::pair<int, float>> out;
    float last = start;
    for (size_t i = 0; i < health.size(); ++i) {
      if (health[i] != last) out.push_back({static_cast<int>(i) + 1, last - health[i]});
      last = health[i];
    }
    return out;
  }
};

TEST_F(DOTTest, FiveIterationsOverTwoSecondsTickEveryHalfSecondFiveTimesFromTheFirstUpdate) {
  TestCommonPlayer* p = Player(0x100, 100.0f);
  xBase* source = Probe(0x300);
  EXPECT_FALSE(p->Damage(DOTHit(source, 10.0f, 2.0f, 5))) << "the hit arrives in ticks";
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 100.0f);
  EXPECT_TRUE(p->dotData.IsActive());
  EXPECT_FLOAT_EQ(p->dotData.damagePeriod, 0.5f);
  // Updates of 1/8 s: the ticks come on updates 1, 4, 8, 12 and 16.
  const auto drops = Drops(100.0f, Run(p, 24, 0.125f));
  const std::vector<std::pair<int, float>> want = {{1, 2.0f}, {4, 2.0f}, {8, 2.0f}, {12, 2.0f}, {16, 2.0f}};
  EXPECT_EQ(drops, want);
  EXPECT_FALSE(p->dotData.IsActive()) << "reset when done";
  EXPECT_EQ(p->dotData.targetDamage, 0.0f);
}

TEST_F(DOTTest, ARestartFromTheSameSourceDealsTheWholeTotalAgainAndStacksUpToTheLimit) {
  TestCommonPlayer* p = Player(0x100, 100.0f);
  xBase* source = Probe(0x300);
  p->Damage(DOTHit(source, 8.0f, 1.0f, 2, 2));
  Run(p, 1, 0.1f);  // the first tick: 4
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 96.0f);
  // A second start from the same source stacks (8 more, 4 more a tick) and
  // restarts the count of what was dealt.
  p->Damage(DOTHit(source, 8.0f, 1.0f, 2, 2));
  EXPECT_FLOAT_EQ(p->dotData.targetDamage, 16.0f);
  EXPECT_FLOAT_EQ(p->dotData.currentDamage, 0.0f);
  // A third is past the stack limit: nothing added, count restarted.
  p->Damage(DOTHit(source, 8.0f, 1.0f, 2, 2));
  EXPECT_FLOAT_EQ(p->dotData.targetDamage, 16.0f);
  EXPECT_EQ(p->dotData.currentStack, 2u);
  Run(p, 30, 0.1f);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 80.0f) << "two ticks of 8 after the restart";
  EXPECT_FALSE(p->dotData.IsActive());
}

TEST_F(DOTTest, NoIterationsCountAsOneAndOneIterationTicksOnceWithoutAPeriod) {
  for (const u32 iterations : {0u, 1u}) {
    SCOPED_TRACE(iterations);
    container.empty();
    TestCommonPlayer* p = Player(0x100 + iterations, 100.0f);
    p->Damage(DOTHit(Probe(0x300 + iterations), 6.0f, 2.0f, iterations));
    EXPECT_EQ(p->dotData.damagePeriod, 0.0f);
    EXPECT_EQ(Drops(100.0f, Run(p, 5, 0.1f)), (std::vector<std::pair<int, float>>{{1, 6.0f}}));
  }
}

TEST_F(DOTTest, AnEffectDealsItsFirstDamageWithTheFirstIterationThenOnePerIntervalAndLeavesAfterItsCount) {
  TestCommonPlayer* p = Player(0x100, 100.0f);
  const auto* effect = Effect(0x700, 5.0f, 2.0f, 3, 1.0f);
  ASSERT_NE(effect, nullptr);
  zCombatDOTApply({Probe(0x300), p, 0x700, false});
  ASSERT_EQ(p->newDotData.dotSinglesCount, 1u);
  // Updates of 1/4 s: 7 on the first, 2 after 1 and 2 seconds; the effect
  // leaves one interval later, on update 13.
  std::vector<float> health;
  for (int i = 1; i <= 14; ++i) {
    p->newDotData.Update(p, 0.25f);
    health.push_back(p->GetCurHitPoints());
    EXPECT_EQ(p->newDotData.HasNoActiveEffects(), i >= 13) << "update " << i;
  }
  const std::vector<std::pair<int, float>> want = {{1, 7.0f}, {5, 2.0f}, {9, 2.0f}};
  EXPECT_EQ(Drops(100.0f, health), want);
  // An uid that names no asset applies nothing.
  zCombatDOTApply({Probe(0x301), p, 0x799, false});
  EXPECT_TRUE(p->newDotData.HasNoActiveEffects());
}

TEST_F(DOTTest, AReapplicationRestartsTheCountOnlyWhenItMeetsTheNextIteration) {
  TestCommonPlayer* p = Player(0x100, 100.0f);
  Effect(0x700, 5.0f, 2.0f, 3, 1.0f);
  xBase* source = Probe(0x300);
  const zCombatDOTDescription continuous{source, p, 0x700, false};
  // A continuous source applying every frame: each iteration is a first one
  // again, and the effect never runs out.
  for (int i = 0; i < 5; ++i) {
    zCombatDOTApply(continuous);
    p->newDotData.Update(p, 1.0f);
  }
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 100.0f - 5 * 7.0f);
  EXPECT_EQ(p->newDotData.dotSinglesCount, 1u) << "the same source and asset: one effect";
  p->newDotData.Update(p, 0.5f);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 63.0f) << "left alone: the second iteration";
  // A continuous application between iterations is forgotten by the next
  // update whose timer has not run out.
  zCombatDOTApply(continuous);
  p->newDotData.Update(p, 0.25f);
  p->newDotData.Update(p, 0.5f);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 61.0f) << "the third iteration, not a first";
  // A non-continuous one is kept until the iteration comes: without it the
  // effect would end here, its three iterations done.
  zCombatDOTApply({source, p, 0x700, true});
  p->newDotData.Update(p, 0.5f);
  p->newDotData.Update(p, 0.5f);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 54.0f) << "restarted: a first iteration";
  EXPECT_EQ(p->newDotData.dotSinglesCount, 1u);
}

TEST_F(DOTTest, ANegativeIterationHealsAPlayerAndDoesNothingToAnObject) {
  TestCommonPlayer* p = Player(0x100, 50.0f);
  Effect(0x700, 0.0f, -4.0f, 2, 1.0f);
  xBase* source = Probe(0x300);
  zCombatDOTApply({source, p, 0x700, false});
  p->newDotData.Update(p, 0.1f);
  EXPECT_FLOAT_EQ(p->GetCurHitPoints(), 54.0f);

  TestSupport::ProbeObject::log.clear();
  xBase* object = Probe(0x301);
  zCombatDOT dot;
  dot.ApplyDOTEffect({source, object, 0x700, false});
  dot.Update(object, 0.1f);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty()) << "no hit reached the object";
  // A positive one reaches it as a "Hit" with the over-time flags.
  Effect(0x701, 1.0f, 3.0f, 2, 1.0f, 0x800);
  dot.ApplyDOTEffect({source, object, 0x701, false});
  dot.Update(object, 0.1f);
  EXPECT_TRUE(dot.slowdownActive);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, static_cast<u32>(zEntEvents::Hit));
  Vuva::EventAny param(TestSupport::ProbeObject::log[0].param.data(),
                       static_cast<u32>(TestSupport::ProbeObject::log[0].param.size()));
  EXPECT_FLOAT_EQ(param.F32(0), 4.0f);
  EXPECT_EQ(param.U32(12), 0x410u) << "slowdown cleared, 0x400 and 0x10 set";
}

TEST_F(DOTTest, OfTwoEqualEffectsTheLaterIsTheMostDamagingAndANinthEffectIsDropped) {
  zCombatDOT dot;
  EXPECT_EQ(dot.GetMostDamagingDotDamage(), nullptr);
  const auto* weak = Effect(0x700, 0, 1.0f, 5, 1.0f);
  const auto* strong = Effect(0x701, 0, -3.0f, 5, 1.0f);
  const auto* equal = Effect(0x702, 0, 3.0f, 5, 1.0f);
  xBase* target = Probe(0x400);
  xBase* source = Probe(0x300);
  dot.ApplyDOTEffect({source, target, 0x700, false});
  dot.ApplyDOTEffect({source, target, 0x701, false});
  EXPECT_EQ(dot.GetMostDamagingDotDamage(), &strong->DamageOverTimeDescription) << "by magnitude";
  dot.ApplyDOTEffect({source, target, 0x702, false});
  EXPECT_EQ(dot.GetMostDamagingDotDamage(), &equal->DamageOverTimeDescription) << "the later of two equal";
  for (u64 s = 0x301; s < 0x306; ++s) dot.ApplyDOTEffect({Probe(s), target, 0x700, false});
  EXPECT_EQ(dot.dotSinglesCount, 8u);
  dot.ApplyDOTEffect({Probe(0x307), target, 0x700, false});
  EXPECT_EQ(dot.dotSinglesCount, 8u) << "a ninth effect is dropped";
  EXPECT_NE(weak, nullptr);
}

TEST_F(DOTTest, AnNPCTakesTheEffectsNPCOverrideAndStartsItsOwnDamageOverTime) {
  const xVec3 at{0, 0, 0};
  TestSupport::PlacedNpc npc(0x800, zNPCEntity::kRTTID, &at);
  const auto* npcEffect = Effect(0x701, 1.0f, 1.0f, 1, 1.0f);
  Effect(0x700, 9.0f, 9.0f, 1, 1.0f, 0, 0x701);
  zCombatDOTApply({Probe(0x300), &npc, 0x700, false});
  ASSERT_EQ(npc.newDotData.dotSinglesCount, 1u);
  EXPECT_EQ(npc.newDotData.dotSingles[0].dotAsset, npcEffect);
  // A hit that starts damage over time is not taken at once.
  npc.GiveNPCDamage(&npc, DOTHit(Probe(0x301), 6.0f, 1.0f, 3));
  EXPECT_TRUE(npc.dotData.IsActive());
  EXPECT_FLOAT_EQ(npc.dotData.targetDamage, 6.0f);
}

// A platform-typed object that owns a destructible, active or not.
class Breakable : public xBase, public zDestructibleOwner {
 public:
  Breakable(u64 uid, bool active) : xBase(nullptr) {
    id = uid;
    baseType = 112;
    destructible.active = active;
  }
  zDestructible* GetDestructible() override { return &destructible; }
  zDestructible destructible{};
};

// A simple object placed from the records the tools write, carrying the
// destructible record kDestructible names (one state, at 100 %): the shared
// slots take it while its destructible is active, and no longer once the
// destructible is destroyed.
TEST_F(DOTTest, ASimpleObjectTakesASharedSlotWhileItsDestructibleIsActive) {
  constexpr u64 kObject = 0x7801, kDestructible = 0x7802;
  {
    Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kDestructible, Tools::TypeHash("Destructible"), 1);
    root.Set("HitPoints", 10).Set("DefaultDamageMultiplier", 1.0);
    root.Point("States", 1)[0].Set("Percent", 100);
    Insert(kDestructible, Tools::TypeHash("Destructible"), w.Finish());
  }
  const u32 row = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kObject, row, eBaseFlag_Enabled);
  ent.Set("flags", eEntFlag_Visible);
  for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
  ent.Embed("modelInstance").SetU64("modelPrototypeID", 0xABC0);  // a model without a render side
  root.SetU64("Destructible", kDestructible);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  auto* object = Activate<zEntSimpleObj>(Insert(kObject, row, w.Finish()));
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->destructible, nullptr);

  const int level = xMemPushBase();
  zCombatDOTSystem::Init();
  Effect(0x700, 1.0f, 1.0f, 3, 1.0f);
  zCombatDOTApply({Probe(0x300), object, 0x700, false});
  ASSERT_EQ(zCombatDOTSystem::UsedSlots(), 1u);
  EXPECT_EQ(zCombatDOTSystem::SlotAt(0)->target, object);
  zCombatDOTSystem::Reset();
  TestSupport::ReportCapture reports;
  zDestructible_Destroy(*object);
  ASSERT_FALSE(object->destructible->active);
  zCombatDOTApply({Probe(0x301), object, 0x700, false});
  EXPECT_EQ(zCombatDOTSystem::UsedSlots(), 0u) << "a destroyed destructible takes no damage over time";
  zCombatDOTSystem::DeInit();
  xMemPopBase(level);
}

TEST_F(DOTTest, TheSharedSlotsHold128TargetsAndFreeASlotWhenItsEffectsEnd) {
  const int level = xMemPushBase();
  zCombatDOTSystem::Init();
  Effect(0x700, 1.0f, 1.0f, 1, 1.0f);
  Effect(0x701, 1.0f, 1.0f, 3, 1.0f);
  std::vector<std::unique_ptr<Breakable>> owners;
  std::vector<xBase*> targets;
  for (u64 i = 0; i < 129; ++i) targets.push_back(owners.emplace_back(std::make_unique<Breakable>(0x1000 + i, true)).get());
  for (xBase* t : targets) zCombatDOTApply({targets[0], t, 0x700, false});
  EXPECT_EQ(zCombatDOTSystem::UsedSlots(), 128u) << "a 129th target is dropped";
  zCombatDOTApply({targets[1], targets[5], 0x701, false});  // a second effect in an existing slot
  EXPECT_EQ(zCombatDOTSystem::UsedSlots(), 128u);
  Breakable inactive(0x5FE, false);
  xBase* plain = Probe(0x5FF);
  plain->baseType = 112;
  zCombatDOTSystem::Reset();
  zCombatDOTApply({targets[0], &inactive, 0x700, false});
  zCombatDOTApply({targets[0], plain, 0x700, false});
  EXPECT_EQ(zCombatDOTSystem::UsedSlots(), 0u) << "an inactive destructible or none: no slot";
  zCombatDOTApply({targets[0], targets[3], 0x701, false});
  zCombatDOTApply({targets[0], targets[4], 0x700, false});
  ASSERT_EQ(zCombatDOTSystem::UsedSlots(), 2u);
  zCombatDOTSystem::Update(0.5f);
  zCombatDOTSystem::Update(1.0f);  // the one-iteration effect ends
  ASSERT_EQ(zCombatDOTSystem::UsedSlots(), 1u);
  EXPECT_EQ(zCombatDOTSystem::SlotAt(0)->target, targets[3]);
  zCombatDOTSystem::DeInit();
  EXPECT_EQ(zCombatDOTSystem::UsedSlots(), 0u);
  xMemPopBase(level);
}

// A slot whose effects end takes the last slot's place, and that slot
// ticks in the same update: it is not skipped for the frame.
TEST_F(DOTTest, ASharedSlotMovedIntoAFreedOneTicksInTheSameUpdate) {
  const int level = xMemPushBase();
  zCombatDOTSystem::Init();
  Effect(0x700, 1.0f, 1.0f, 1, 1.0f);  // one iteration
  Effect(0x701, 1.0f, 1.0f, 5, 1.0f);
  Breakable endingOwner(0x1000, true), goingOwner(0x1001, true);
  xBase* ending = &endingOwner;
  xBase* going = &goingOwner;
  xBase* source = Probe(0x300);
  zCombatDOTApply({source, ending, 0x700, false});
  zCombatDOTApply({source, going, 0x701, false});
  ASSERT_EQ(zCombatDOTSystem::UsedSlots(), 2u);
  zCombatDOTSystem::Update(0.5f);  // the first iteration of both
  ASSERT_EQ(zCombatDOTSystem::SlotAt(1)->dot.dotSingles[0].iterationsApplied, 1u);
  zCombatDOTSystem::Update(1.0f);  // the first ends; the second's next iteration is due
  ASSERT_EQ(zCombatDOTSystem::UsedSlots(), 1u);
  const zCombatDOTSystem::Slot* moved = zCombatDOTSystem::SlotAt(0);
  ASSERT_EQ(moved->target, going);
  EXPECT_EQ(moved->dot.dotSingles[0].iterationsApplied, 2u) << "ticked in the update that moved it";
  EXPECT_FLOAT_EQ(moved->dot.dotSingles[0].timeUntilNextIteration, 0.5f);
  zCombatDOTSystem::DeInit();
  xMemPopBase(level);
}

TEST_F(DOTTest, AnNPCShowsOneEffectForTheSourceOfItsRunningDamageOverTime) {
  TestSupport::PooledEffects effects;
  FX::zFXSpawn* fire = effects.Script(0x342);
  FX::zFXSpawn* dot = effects.Script(0x160);
  FX::zFXDamageTable* table = effects.Table({{34, 2, fire}, {16, 0, dot}});
  const xVec3 at{0, 0, 0};
  TestSupport::PlacedNpc npc(0x800, zNPCEntity::kRTTID, &at);
  DotHitFXPlayer fx;
  Effect(0x700, 1.0f, 1.0f, 5, 1.0f);  // fire (34), subtype 2
  fx.Update(&npc, table, npc.dotData, npc.newDotData);
  EXPECT_EQ(effects.Lent(), 0u) << "nothing runs: nothing shown";
  npc.newDotData.ApplyDOTEffect({Probe(0x300), &npc, 0x700, false});
  fx.Update(&npc, table, npc.dotData, npc.newDotData);
  fx.Update(&npc, table, npc.dotData, npc.newDotData);
  EXPECT_EQ(effects.Lent(), 1u) << "one effect, kept";
  EXPECT_EQ(effects.CopiesOf(0x342), 1u);
  // A running hit over time of another source takes over.
  npc.GiveNPCDamage(&npc, DOTHit(Probe(0x301), 6.0f, 1.0f, 3));
  fx.Update(&npc, table, npc.dotData, npc.newDotData);
  EXPECT_EQ(effects.CopiesOf(0x160), 1u);
  effects.Frame(0.1f);
  effects.Frame(0.1f);
  EXPECT_EQ(effects.CopiesOf(0x342), 0u) << "the first given back";
  fx.Stop();
  EXPECT_EQ(fx.spawnedDOTFXSpawnPoint, nullptr);
  effects.Frame(0.1f);
  effects.Frame(0.1f);
  EXPECT_EQ(effects.Lent(), 0u);
}

}  // namespace combat_dot_test
