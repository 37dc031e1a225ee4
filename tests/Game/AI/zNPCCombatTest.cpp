// The NPC combat component: hit points with their minimum and scaling,
// hits by reaction (damage, blocks, instant kills), the threshold events
// and "Hit", switched-off hits and damage, the frame's damage list with its
// areas and knockback, and the set-up from the template's parameters.
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/App/zGame.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace npc_combat_test {

constexpr u64 kNPCId = 0x7A00;

struct Received {
  u32 event;
  float first, second;  // words 1 and 2 of the parameters
  bool withParams;
};

class Fighter : public zNPCBase {
 public:
  explicit Fighter(World::EntityHandleBase* h) : zNPCBase(h) {}
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    received.push_back({event, params ? params->F32(4) : 0.0f, params ? params->F32(8) : 0.0f, params != nullptr});
    zNPCBase::SystemEvent(from, to, event, params);
  }
  void Update(float) override {}
  bool Activate(const zNPCStatus*) override { return true; }
  std::vector<Received> Of(u32 event) const {
    std::vector<Received> out;
    for (const Received& r : received)
      if (r.event == event) out.push_back(r);
    return out;
  }
  std::vector<Received> received;
};

class NPCCombatTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    asset = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Vuva::NPCAsset{};
    asset->base.id = kNPCId;
    asset->base.baseFlags = 1;
    asset->EntAsset.Scale[0] = asset->EntAsset.Scale[1] = asset->EntAsset.Scale[2] = 1.0f;
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Fighter(nullptr);
    npc->XBaseInit(asset);
    zNPCAsset_Prepare(asset);
    npc->baseType = zNPCEntity::kRTTID;
    npc->npcTemplate = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
    params.hitPoints = 100.0f;
    params.damageMult = mults.data();
    params.hitReactionTable = reactions.data();
  }
  void TearDown() override {
    if (combat) {
      combat->Detach(&npc->npcStatus);
      npc->npcCombat = nullptr;
      zNPCPool::Destroy(combat);
    }
    zNPCPool::Destroy(npc->npcTemplate);
    Memory::Delete(Memory::GlobalHeap, npc);
    Memory::Delete(Memory::GlobalHeap, asset);
    EXPECT_EQ(zNPCPool::BlocksInUse(), 0) << "the hit spots went back with the component";
    zNPCPool::Exit();
    ObjectWorld::TearDown();
  }
  // The component made, given the parameters and attached as the generic
  // NPC does it.
  zNPCCombat* Attach() {
    params.damageMultCount = static_cast<u32>(mults.size());
    params.damageMult = mults.data();
    params.hitReactionTableCount = static_cast<u32>(reactions.size());
    params.hitReactionTable = reactions.data();
    combat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
    combat->SetParameters(&params);
    npc->npcCombat = combat;
    combat->Attach(npc, &npc->npcStatus);
    combat->AllAttached();
    return combat;
  }
  static zCombatDamageInfo Hit(xBase* from, float damage, u32 source = Vuva::eHitSourceENEMY_LIGHT, u32 flags = 0) {
    return zCombatDamageInfo(from, SetupDamageInfo(damage, source, 0, flags));
  }
  static Vuva::DamageMult Row(u32 source, float multiplier) {
    Vuva::DamageMult m{};
    m.SourceType = source;
    m.DamageMods.DamageMultiplier = multiplier;
    m.DamageMods.KnockbackMultiplier = 1.0f;
    return m;
  }

  Vuva::NPCAsset* asset = nullptr;
  Fighter* npc = nullptr;
  zNPCCombat* combat = nullptr;
  zNPCCombatParams params;
  std::vector<Vuva::DamageMult> mults;
  std::vector<zNPCHitReactionTable> reactions;
};

TEST_F(NPCCombatTest, AHitLowersTheHitPointsToTheMinimumAndTellsTheNPCOldAndNew) {
  struct Case {
    const char* what;
    float start, minimum, damage;
    bool damageDisabled;
    u32 flags;
    float left;
    bool thresholds;
  };
  const Case cases[] = {
      {"damage past the minimum", 20, 5, 30, false, 0, 5, true},
      {"no damage", 20, 0, 0, false, 0, 20, true},
      {"damage switched off", 20, 0, 8, true, 0, 20, false},
      {"damage switched off, flag 1 passes", 20, 0, 8, true, 0x1, 12, true},
  };
  Attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combat->baseCombat.maximumHitPoints = 40.0f;
    combat->SetCurHitPoints(c.start);
    combat->SetMinHitPoints(c.minimum);
    combat->damageDisabled = c.damageDisabled;
    npc->received.clear();
    zNPCGetsDamageInfo taken;
    EXPECT_TRUE(combat->HandleNPCDamage(npc, Hit(nullptr, c.damage, Vuva::eHitSourceENEMY_LIGHT, c.flags), &taken));
    EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), c.left);
    EXPECT_FLOAT_EQ(taken.remainingHP, c.left);
    const auto reached = npc->Of(eEvent_ReachedHitpoint);
    const auto percent = npc->Of(eEvent_ReachedHitpointPercent);
    ASSERT_EQ(reached.size(), c.thresholds ? 1u : 0u);
    ASSERT_EQ(percent.size(), c.thresholds ? 1u : 0u);
    if (c.thresholds) {
      EXPECT_FLOAT_EQ(reached[0].first, c.start);
      EXPECT_FLOAT_EQ(reached[0].second, c.left);
      EXPECT_FLOAT_EQ(percent[0].first, 100.0f * c.start / 40.0f);
      EXPECT_FLOAT_EQ(percent[0].second, 100.0f * c.left / 40.0f);
    }
    EXPECT_EQ(npc->Of(zEntEvents::Hit).size(), 1u) << "every hit taken sends Hit";
    EXPECT_EQ(combat->GetDamageCount(), 1u);
    combat->m_damageList.Init();
  }
  // Hits switched off: nothing taken, nothing sent.
  combat->hitsDisabled = true;
  npc->received.clear();
  EXPECT_FALSE(combat->HandleNPCDamage(npc, Hit(nullptr, 5), nullptr));
  EXPECT_TRUE(npc->received.empty());
  EXPECT_EQ(combat->GetDamageCount(), 0u);
}

TEST_F(NPCCombatTest, TheReactionDecidesWhetherAHitIsTakenAndAnInstantKillObeysItsRow) {
  // Light hits are blocked, heavy ones ignored, fire does damage.
  reactions = {{Vuva::eHitSourceENEMY_LIGHT, eNPCHitReaction_Block},
               {Vuva::eHitSourceENEMY_HEAVY, eNPCHitReaction_Ignore},
               {Vuva::eHitSourceMIRB_Fire, eNPCHitReaction_Damage}};
  // Fire's row refuses instant kills, electricity's those meant for NPCs;
  // acid's does not mind them.
  mults = {Row(Vuva::eHitSourceMIRB_Fire, 1.0f), Row(Vuva::eHitSourceMIRB_Acid, 1.0f),
           Row(Vuva::eHitSourceMIRB_Electrical, 1.0f)};
  mults[0].MatchDamageSettings.MatchInstantKill = Vuva::eSettingRequirementMustNotBeSet;
  mults[2].MatchDamageSettings.MatchInstantKillNPCOnly = Vuva::eSettingRequirementMustNotBeSet;
  Attach();
  struct Case {
    const char* what;
    u32 source, flags;
    bool taken;
    float left;
    u32 reaction;
  };
  const Case cases[] = {
      {"blocked", Vuva::eHitSourceENEMY_LIGHT, 0, false, 50, eNPCHitReaction_Block},
      {"ignored", Vuva::eHitSourceENEMY_HEAVY, 0, false, 50, eNPCHitReaction_Ignore},
      {"damage", Vuva::eHitSourceMIRB_Fire, 0, true, 40, eNPCHitReaction_Damage},
      {"no table row", Vuva::eHitSourceMIRB_Frost, 0, true, 40, eNPCHitReaction_Unknown},
      {"a kill the row refuses falls to the table", Vuva::eHitSourceMIRB_Fire, 0x2000, true, 40,
       eNPCHitReaction_Damage},
      {"an NPC kill the row refuses", Vuva::eHitSourceMIRB_Electrical, 0x4000, true, 40, eNPCHitReaction_Unknown},
      {"an NPC kill with a plain kill", Vuva::eHitSourceMIRB_Electrical, 0x6000, true, 0,
       eNPCHitReaction_InstaDeath},
      {"a kill the row allows", Vuva::eHitSourceMIRB_Acid, 0x2000, true, 0, eNPCHitReaction_InstaDeath},
      {"a kill no row matches", Vuva::eHitSourceMIRB_Edged, 0x4000, true, 0, eNPCHitReaction_InstaDeath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combat->SetCurHitPoints(50.0f);
    npc->received.clear();
    const zCombatDamageInfo hit = Hit(nullptr, 10, c.source, c.flags);
    EXPECT_EQ(combat->FindHitReaction(npc, hit), c.reaction);
    zNPCGetsDamageInfo taken;
    EXPECT_EQ(combat->HandleNPCDamage(npc, hit, &taken), c.taken);
    EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), c.left);
    if (c.reaction == eNPCHitReaction_InstaDeath) {
      EXPECT_TRUE(combat->IsDead());
      EXPECT_TRUE(npc->Of(zEntEvents::Hit).empty()) << "an instant kill sends no Hit";
      EXPECT_EQ(taken.hitReaction, eNPCHitReaction_InstaDeath);
    }
  }
  // A hit on an NPC already at 0 is not listed.
  combat->m_damageList.Init();
  combat->SetCurHitPoints(0.0f);
  EXPECT_TRUE(combat->HandleNPCDamage(npc, Hit(nullptr, 10, Vuva::eHitSourceMIRB_Fire), nullptr));
  EXPECT_EQ(combat->GetDamageCount(), 0u);
}

TEST_F(NPCCombatTest, HitPointsScaleFromTheTemplateAndParametersHoldOnlyBeforeAttaching) {
  params.hitPoints = 100.0f;
  params.buffedMaxHPScale = 1.5f;
  Attach();
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 100.0f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 100.0f);
  EXPECT_FLOAT_EQ(combat->GetBuffedMaxHPScale(), 1.5f);
  ASSERT_EQ(combat->hitSpotCount, 1u) << "the automatic sphere";
  EXPECT_NE(dynamic_cast<zCombatHitSpotAutoSphere*>(combat->hitSpots[0]), nullptr);
  EXPECT_EQ(combat->baseCombat.hitSpots, combat->hitSpots);
  EXPECT_EQ(zCombatGetFrom(npc), &combat->baseCombat) << "the NPC's combat state";

  zNPCCombatParams other;
  other.hitPoints = 7.0f;
  combat->SetParameters(&other);
  EXPECT_EQ(combat->GetParameters(), &params) << "ignored once attached";

  combat->SetCurHitPoints(50.0f);
  combat->ScaleHitPoints(2.0f);
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 200.0f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 100.0f);
  combat->SetCurHitPoints(250.0f);
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 250.0f) << "the maximum rises with the current";
  combat->SetCurHitPoints(3.0f);
  combat->SetMinHitPoints(8.0f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 8.0f);
  combat->SetCurHPFromFractionOfMaxHP(0.5f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 125.0f);
}

TEST_F(NPCCombatTest, WithoutParametersAnNPCHasOneHitPointAndNoHitSpots) {
  combat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
  npc->npcCombat = combat;
  combat->Attach(npc, &npc->npcStatus);
  combat->AllAttached();
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 1.0f);
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 1.0f);
  EXPECT_EQ(combat->hitSpotCount, 0u);
  EXPECT_EQ(combat->FindHitReaction(Vuva::eHitSourceGENERAL), eNPCHitReaction_Unknown);
}

TEST_F(NPCCombatTest, TheFramesHitsGiveTheLeadingAreaTheKnockbackAndTheTotals) {
  mults = {Row(Vuva::eHitSourceKNOCKBACK, 1.0f)};
  mults[0].DamageMods.KnockbackMultiplier = 0.5f;
  Attach();
  EXPECT_FALSE(combat->MostDamageInArea(0)) << "no hits";
  zCombatHitSpotSphere spots[3];
  spots[0].hitArea = 1;
  spots[1].hitArea = 2;
  spots[2].hitArea = 9;  // outside the seven areas
  struct Taken {
    zCombatHitSpot* spot;
    float damage;
    u32 source, flags;
    xVec3 knockback;
  };
  const Taken taken[] = {
      {&spots[0], 3, Vuva::eHitSourceENEMY_LIGHT, 0, {9, 9, 9}},  // no knockback flag
      {&spots[1], 3, Vuva::eHitSourceKNOCKBACK, 0x200, {2, 0, 0}},
      {&spots[2], 50, Vuva::eHitSourceENEMY_LIGHT, 0x200, {0, 0, 1}},
  };
  for (const Taken& t : taken) {
    zCombatDamageInfo hit = Hit(nullptr, t.damage, t.source, t.flags);
    hit.hitSpot = t.spot;
    hit.knockback = t.knockback;
    ASSERT_TRUE(combat->HandleNPCDamage(npc, hit, nullptr));
  }
  EXPECT_TRUE(combat->MostDamageInArea(1)) << "the first to reach the greatest sum";
  EXPECT_FALSE(combat->MostDamageInArea(2));
  EXPECT_FALSE(combat->MostDamageInArea(9));
  EXPECT_TRUE(combat->HitInArea(2));
  EXPECT_FALSE(combat->HitInArea(3));
  EXPECT_TRUE(combat->HitByType(Vuva::eHitSourceKNOCKBACK));
  EXPECT_FALSE(combat->HitByType(Vuva::eHitSourceMIRB_Fire));
  EXPECT_TRUE(combat->HitMatchesAnyDamageModifierFlags(0x300));
  EXPECT_FALSE(combat->HitMatchesAnyDamageModifierFlags(0x1000));
  EXPECT_FLOAT_EQ(combat->GetDamageTotal(), 56.0f);
  // The knockback row halves its own hit's push; the other has no row.
  const xVec3 kb = combat->GetMostRecentKnockbackVector();
  EXPECT_FLOAT_EQ(kb.x, 1.0f);
  EXPECT_FLOAT_EQ(kb.y, 0.0f);
  EXPECT_FLOAT_EQ(kb.z, 1.0f);
  // The post-update keeps the sum and forgets hits of earlier frames.
  ++gSceneFrameCount;
  combat->PostUpdate(1.0f / 60);
  EXPECT_EQ(combat->GetDamageCount(), 0u);
  EXPECT_FLOAT_EQ(combat->GetMostRecentKnockbackVector().x, 1.0f) << "kept without new knockback";
}

}  // namespace npc_combat_test
