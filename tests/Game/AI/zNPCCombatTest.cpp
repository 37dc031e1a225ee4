// The NPC combat component: hit points with their minimum and scaling,
// hits by reaction (damage, blocks, instant kills), the threshold events
// and "Hit", switched-off hits and damage, the frame's damage list with its
// areas and knockback, and the set-up from the template's parameters.
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCRegulator.h"
#include "Game/World/zTeam.h"
#include "Game/App/zGame.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/zSoundAlert.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/RegulatorFixtures.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace npc_combat_test {

constexpr u64 kNPCId = 0x7A00;

// One system event as the NPC got it. The floats are read at byte offsets 4 and 8, where the
// threshold events carry the old value and then the new one, so a test can compare both without
// keeping the parameter block itself.
struct Received {
  u32 event;
  float first, second;  // words 1 and 2 of the parameters
  bool withParams;
};

// An NPC that logs its system events and otherwise behaves as the base class does. Update and
// Activate are stubbed so that the hit points and flags change through the calls a test makes and
// not through the NPC's own frame work.
class Fighter : public zNPCBase {
 public:
  explicit Fighter(World::EntityHandleBase* h) : zNPCBase(h) {}
  // The event is logged before the base class handles it, so the log keeps the order of arrival
  // even if the handling sends further events. An event without parameters is logged with both
  // values 0.
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    received.push_back({event, params ? params->F32(4) : 0.0f, params ? params->F32(8) : 0.0f, params != nullptr});
    zNPCBase::SystemEvent(from, to, event, params);
  }
  void Update(float) override {}
  bool Activate(const zNPCStatus*) override { return true; }
  // Returns copies in the order of arrival, so clearing or growing the log afterwards does not
  // disturb a result a test still holds.
  std::vector<Received> Of(u32 event) const {
    std::vector<Received> out;
    for (const Received& r : received)
      if (r.event == event) out.push_back(r);
    return out;
  }
  std::vector<Received> received;
};

// Builds one NPC on a hand-made asset and a pooled template, but leaves the combat component out.
// A test first fills params, mults and reactions and then calls Attach, because the component
// takes its parameters before it is attached.
class NPCCombatTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    asset = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Vuva::NPCAsset{};
    asset->base.id = kNPCId;
    asset->base.baseFlags = 1;
    // The asset starts zeroed, so its scale has to be set to 1 or the NPC would have no size.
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
  // The order matters: the component is detached while the NPC and its status still exist, and the
  // NPC's pointer is cleared before the component goes back to the pool. The block count is taken
  // last, after template and component are returned, so a hit spot left behind shows up as a count
  // above 0.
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
    // Counts and pointers are taken here and not in SetUp because a test that assigns to the
    // vectors may move their storage. After this the vectors must not be resized, since params
    // holds raw pointers into them.
    params.damageMultCount = static_cast<u32>(mults.size());
    params.damageMult = mults.data();
    params.hitReactionTableCount = static_cast<u32>(reactions.size());
    params.hitReactionTable = reactions.data();
    combat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
    // SetParameters has to come before Attach: a component that is already attached ignores new
    // parameters, and one attached without them ends up with a single hit point and no hit spots.
    combat->SetParameters(&params);
    npc->npcCombat = combat;
    combat->Attach(npc, &npc->npcStatus);
    combat->AllAttached();
    return combat;
  }
  // A hit with the given damage, source and modifier flags. Tests pass a null sender where the
  // origin of the hit does not matter.
  static zCombatDamageInfo Hit(xBase* from, float damage, u32 source = Vuva::eHitSourceENEMY_LIGHT, u32 flags = 0) {
    return zCombatDamageInfo(from, SetupDamageInfo(damage, source, 0, flags));
  }
  // A multiplier row for one damage source. The row starts zeroed, so the knockback multiplier is
  // set to 1 to leave a push unchanged; the match settings stay at zero until a test sets a
  // requirement.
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
  // The component keeps the address of this struct and not a copy, as GetParameters shows, so it
  // has to live as long as the component.
  zNPCCombatParams params;
  std::vector<Vuva::DamageMult> mults;
  std::vector<zNPCHitReactionTable> reactions;
};

// Runs one hit per case and checks the hit points, the two threshold events and Hit. With 20 hit
// points and a minimum of 5, 30 damage would give -10 and is held at 5. A hit of 0 damage still
// sends the thresholds, with old and new both 20. With damage switched off the hit is still taken,
// listed and announced by Hit, but no threshold event goes out; flag 0x1 gets past the switch, so
// 20 - 8 leaves 12.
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
    // A maximum of 40 makes the percentages differ from the raw points: the first case goes from
    // 20 to 5 points, which the percent event reports as 50 to 12.5.
    combat->baseCombat.maximumHitPoints = 40.0f;
    combat->SetCurHitPoints(c.start);
    // The starting value of 20 lies above each case's minimum, so setting the minimum here does
    // not lift the hit points before the hit lands.
    combat->SetMinHitPoints(c.minimum);
    combat->damageDisabled = c.damageDisabled;
    // Cleared after the set-up calls, so that what is counted below comes from the hit alone.
    npc->received.clear();
    zNPCGetsDamageInfo taken;
    EXPECT_TRUE(combat->HandleNPCDamage(npc, Hit(nullptr, c.damage, Vuva::eHitSourceENEMY_LIGHT, c.flags), &taken));
    EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), c.left);
    EXPECT_FLOAT_EQ(taken.remainingHP, c.left);
    const auto reached = npc->Of(eEvent_ReachedHitpoint);
    const auto percent = npc->Of(eEvent_ReachedHitpointPercent);
    // Asserted and not just expected, because the checks below index the first element of both
    // lists.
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
    // The list gathers a frame's hits and the frame does not advance here, so it is emptied by
    // hand; otherwise the second case would count 2 hits.
    combat->m_damageList.Init();
  }
  // Hits switched off: nothing taken, nothing sent.
  combat->hitsDisabled = true;
  npc->received.clear();
  // The caller may pass null for the result. The refusal also means that no Hit event is sent and
  // nothing is listed, unlike a hit with just the damage switched off.
  EXPECT_FALSE(combat->HandleNPCDamage(npc, Hit(nullptr, 5), nullptr));
  EXPECT_TRUE(npc->received.empty());
  EXPECT_EQ(combat->GetDamageCount(), 0u);
}

// The kill flags are looked at first: 0x2000 for a kill, 0x4000 for one meant for NPCs. Unless the
// source's multiplier row refuses the flag, the reaction is InstaDeath. Otherwise the reaction
// table decides, and a source without a table row gives Unknown, which takes damage just as Damage
// does.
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
  // Each case starts at 50 hit points with a hit of 10, so 40 means damage was done, 50 that the
  // hit was turned away and 0 an instant kill. Electricity shows that the two kill flags are
  // judged apart: 0x4000 alone is refused and leaves 40, while 0x6000 also carries the plain kill,
  // which its row does not refuse, and leaves 0.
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
    // The hit points are restored for each case, because a kill leaves 0 and a hit on an NPC at 0
    // is handled differently, as the end of the test shows.
    combat->SetCurHitPoints(50.0f);
    npc->received.clear();
    const zCombatDamageInfo hit = Hit(nullptr, 10, c.source, c.flags);
    // The reaction is asked for separately and then the same hit is handled, so the decision and
    // its effect are checked against each other.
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
  // The call still returns true at 0 hit points, so the return value alone does not tell whether a
  // hit was added to the damage list.
  combat->SetCurHitPoints(0.0f);
  EXPECT_TRUE(combat->HandleNPCDamage(npc, Hit(nullptr, 10, Vuva::eHitSourceMIRB_Fire), nullptr));
  EXPECT_EQ(combat->GetDamageCount(), 0u);
}

// Follows one component through its hit point setters, each step building on the last. Scaling by
// 2 turns 50 of 100 into 100 of 200. Setting 250 lifts the maximum to 250, and it stays there when
// the current value drops, so half of the maximum at the end is 125.
TEST_F(NPCCombatTest, HitPointsScaleFromTheTemplateAndParametersHoldOnlyBeforeAttaching) {
  params.hitPoints = 100.0f;
  params.buffedMaxHPScale = 1.5f;
  Attach();
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 100.0f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 100.0f);
  EXPECT_FLOAT_EQ(combat->GetBuffedMaxHPScale(), 1.5f);
  // Asserted because the next check reads the first hit spot. The parameters name no hit spots,
  // and the component then makes one of its own.
  ASSERT_EQ(combat->hitSpotCount, 1u) << "the automatic sphere";
  EXPECT_NE(dynamic_cast<zCombatHitSpotAutoSphere*>(combat->hitSpots[0]), nullptr);
  EXPECT_EQ(combat->baseCombat.hitSpots, combat->hitSpots);
  EXPECT_EQ(zCombatGetFrom(npc), &combat->baseCombat) << "the NPC's combat state";

  // Different parameters offered to an attached component. The pointer to the first set must
  // remain, with hit points and hit spots that were already derived from it left as they are.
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
  // The current value is put below the coming minimum on purpose: setting a minimum of 8 must lift
  // 3 to 8 at once and not wait for the next hit.
  combat->SetCurHitPoints(3.0f);
  combat->SetMinHitPoints(8.0f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 8.0f);
  combat->SetCurHPFromFractionOfMaxHP(0.5f);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 125.0f);
}

// An NPC is affected by an element once a quarter (the default without a
// combat record) of the maximum its template's hit points give lies in the
// window: 40 hit points take 10 of fire, 200 take 50.
TEST_F(NPCCombatTest, TheElementalThresholdFollowsTheTemplatesHitPoints) {
  struct Case {
    float hitPoints, below, enough;
  } cases[] = {{40.0f, 9.5f, 10.0f}, {200.0f, 49.5f, 50.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitPoints);
    // The second case needs a new component, since an attached one ignores new parameters. The old
    // one is returned to the pool first, because Attach overwrites the pointer and the block would
    // then still be in use at tear-down.
    if (combat) {
      combat->Detach(&npc->npcStatus);
      npc->npcCombat = nullptr;
      zNPCPool::Destroy(combat);
      combat = nullptr;
    }
    // Elemental damage adds up, so the 10 of fire from the first case would count towards the
    // second one's 50 if it were not cleared.
    npc->m_elementalManager.Init();
    params.hitPoints = c.hitPoints;
    Attach();
    ASSERT_EQ(GetElementalManager(npc), &npc->m_elementalManager);
    // The damage comes in two parts to hit the threshold exactly: 9.5 is too little for 40 hit
    // points, and a further 0.5 makes 10, which is enough. Reaching the quarter therefore counts,
    // without having to exceed it.
    npc->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Fire, c.below);
    EXPECT_FALSE(AffectedByElemental(npc, Vuva::eElementalFire)) << "short of a quarter";
    npc->m_elementalManager.AddElementalDamage(Vuva::eHitSourceMIRB_Fire, c.enough - c.below);
    EXPECT_TRUE(AffectedByElemental(npc, Vuva::eElementalFire)) << "a quarter";
  }
}

TEST_F(NPCCombatTest, WithoutParametersAnNPCHasOneHitPointAndNoHitSpots) {
  // Made by hand and not through Attach, because that helper would hand over the fixture's
  // parameters with their 100 hit points. The reaction lookup must also cope with having no table,
  // and answers Unknown.
  combat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
  npc->npcCombat = combat;
  combat->Attach(npc, &npc->npcStatus);
  combat->AllAttached();
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 1.0f);
  EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), 1.0f);
  EXPECT_EQ(combat->hitSpotCount, 0u);
  EXPECT_EQ(combat->FindHitReaction(Vuva::eHitSourceGENERAL), eNPCHitReaction_Unknown);
}

// Sends three hits in one frame and asks the damage list about them. Areas 1 and 2 both sum to 3,
// and the tie goes to area 1, which got there first. The hit of 50 in area 9 leads no area but
// still counts in the total of 56 and still pushes the NPC.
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
  // The three hits take 56 of 100 hit points, so the NPC stays above 0 and all three are listed.
  // The first carries a knockback vector without flag 0x200 and must add nothing. The others give
  // (2, 0, 0) times 0.5 plus (0, 0, 1), which is (1, 0, 1).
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
  // One shared bit is enough for a match: the mask 0x300 meets the 0x200 of two hits, while 0x1000
  // meets none.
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
  // The frame counter was raised first because the post-update drops hits by their frame. The
  // knockback has to be asked for again afterwards: with the list empty it comes from the sum that
  // was kept.
  combat->PostUpdate(1.0f / 60);
  EXPECT_EQ(combat->GetDamageCount(), 0u);
  EXPECT_FLOAT_EQ(combat->GetMostRecentKnockbackVector().x, 1.0f) << "kept without new knockback";
}

// --- The combat leaves of the NPC's tree ------------------------------------------------------

// A player that keeps the hits it takes.
class StruckPlayer : public TestSupport::StandingPlayer {
 public:
  explicit StruckPlayer(const xVec3& at) : StandingPlayer(at) { baseType = 111; }
  // Copies the hit, so a test can read it after the sender's own data is gone, and reports it as
  // taken. No hit points are lowered, which lets one player be struck repeatedly.
  bool Damage(const zCombatDamageInfo& info) override {
    hits.push_back(info);
    return true;
  }
  std::vector<zCombatDamageInfo> hits;
};

// Its hooks do nothing, so a test can put one on the stack, hand it to the NPC and choose the main
// target itself. As it is not attached, it has no NPC of its own, which affects whom it regards as
// hostile.
class SeeingPerception : public zNPCPerception {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

// Adds a behaviour tree to the NPC so that action leaves can be built by type name and run on it.
// The combat component is still left to the test, since some leaves must also cope without one.
class NPCCombatActionsTest : public NPCCombatTest {
 protected:
  void SetUp() override {
    NPCCombatTest::SetUp();
    zBTFactory::SceneInit();
    tree.emplace();
    tree->actions.npcBase = npc;
    tree->client.owner = npc;
    npc->btClient = &tree->client;
    // The identity matrix puts the NPC at the origin, so a player's position in these tests is
    // also its offset from the NPC: (3, 0, 4) is 5 away.
    xMat4x3Identity(&model.Mat);
    npc->jqModel.data = &model;
  }
  void TearDown() override {
    // The NPC does not own these three: a perception that was local to the test, the tree's client
    // and the fixture's model. They are cleared before the base tear-down deletes the NPC. The
    // tree goes before SceneExit, the reverse of the set-up.
    npc->npcPerception = nullptr;
    npc->btClient = nullptr;
    npc->jqModel.data = nullptr;
    tree.reset();
    zBTFactory::SceneExit();
    NPCCombatTest::TearDown();
  }
  // The leaf of the type over the record's bytes, begun.
  template <class R>
  zBTAction* Leaf(const char* type, const R& record) {
    // The leaf is given a pointer into these bytes, so they stay in records until the fixture
    // ends. Adding later records may move the inner vectors, but not the buffers they hold. The
    // caller has to End and Destroy the leaf itself.
    std::vector<u8>& bytes = records.emplace_back(sizeof(R));
    std::memcpy(bytes.data(), &record, sizeof(R));
    zBTAction* a = tree->actions.Build(static_cast<int>(xStrHash(type)), reinterpret_cast<Vuva::ActionBase*>(bytes.data()));
    a->Begin();
    return a;
  }
  // Takes a leaf through its whole life in one call: built, begun, updated once by a 60th of a
  // second, ended and destroyed. The result is what that single update returned, so a leaf that
  // would go on comes back as Running.
  eTaskState RunOnce(const char* type, const void* record, u32 size) {
    std::vector<u8>& bytes = records.emplace_back(size);
    std::memcpy(bytes.data(), record, size);
    zBTAction* a = tree->actions.Build(static_cast<int>(xStrHash(type)), reinterpret_cast<Vuva::ActionBase*>(bytes.data()));
    a->Begin();
    const eTaskState s = a->Update(1.0f / 60);
    a->End();
    tree->actions.Destroy(a);
    return s;
  }

  // Optional so that the tree can be made after zBTFactory::SceneInit and dropped before
  // SceneExit, and not live as long as the fixture.
  std::optional<BTNodeTest::TreeRunner> tree;
  World::xJQModel model;
  std::vector<std::vector<u8>> records;
};

const u32 kStoredHitPoints = xStrHash("stored hit points");

// Runs the leaf once per mode, mostly from 10 of 100 hit points. Mode 0 fills up to the maximum.
// Mode 1 raises but does not lower: 30 gives 30, 5 leaves 10. Mode 2 with 150 takes the maximum up
// as well. Modes 5 and 6 add the value and stop at 0; with 200, mode 5 reaches 210 and lifts the
// maximum, while mode 6 stops at 100. The unknown mode 9 changes nothing.
TEST_F(NPCCombatActionsTest, SettingHitPointsFollowsTheRecordsMode) {
  Attach();
  ASSERT_TRUE(tree->client.blackboard.Register<float>(kStoredHitPoints, 7.0f, false, false));
  struct Case {
    u8 mode;
    float value, cur, max;
    float wantCur, wantMax;
  };
  const Case cases[] = {
      {0, 0, 10, 100, 100, 100},    {1, 30, 10, 100, 30, 100},   {1, 5, 10, 100, 10, 100},
      {2, 150, 10, 100, 150, 150},  {3, 25, 10, 100, 25, 100},   {5, -20, 10, 100, 0, 100},
      {5, 200, 10, 100, 210, 210},  {6, -20, 10, 100, 0, 100},   {6, 200, 10, 100, 100, 100},
      {9, 50, 10, 100, 10, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " value " << c.value);
    // The fields are written directly because the setter has rules of its own. It lets the maximum
    // rise with the current value, and a case that ended at 210 has to start the next one at 100
    // again.
    combat->baseCombat.maximumHitPoints = c.max;
    combat->baseCombat.currentHitPoints = c.cur;
    Vuva::Action_NPC_Set_CombatCurHitPoints r{};
    r.UnionCurHitPoints = c.value;
    r.newCurHitPoints = c.mode;
    EXPECT_EQ(RunOnce("Action_NPC_Set_CombatCurHitPoints", &r, sizeof r), eTaskState_Complete);
    EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), c.wantCur);
    EXPECT_FLOAT_EQ(combat->GetMaxHitPoints(), c.wantMax);
  }
  // Mode 4 reads the blackboard; a key it cannot read gives 0.
  Vuva::Action_NPC_Set_CombatCurHitPoints r{};
  r.newCurHitPoints = 4;
  r.CurHitPointsVariable = kStoredHitPoints;
  EXPECT_EQ(RunOnce("Action_NPC_Set_CombatCurHitPoints", &r, sizeof r), eTaskState_Complete);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 7.0f);
  // The hit points stand at 7 from the step before, so 0 shows that the leaf wrote a value for the
  // unreadable key and did not simply leave the old one. It still reports Complete.
  r.CurHitPointsVariable = 0x12345;
  EXPECT_EQ(RunOnce("Action_NPC_Set_CombatCurHitPoints", &r, sizeof r), eTaskState_Complete);
  EXPECT_FLOAT_EQ(combat->GetCurHitPoints(), 0.0f);
}

// Checks the leaves before and after the component exists: without it they fail, with it each sets
// its own field. Invulnerable switches off hits and Undamageable switches off damage, and the two
// must not be mixed up, because a hit without damage is still listed and still sends Hit.
TEST_F(NPCCombatActionsTest, DamageRulesSetTheCombatsFlagsProfileAndHitSpotScaleOrFailWithoutIt) {
  Vuva::Action_NPC_SetHitProfile profile{};
  profile.HitProfile = 1;
  Vuva::Action_NPC_SetCombatFlag on{};
  on.Value = 1;
  EXPECT_EQ(RunOnce("Action_NPC_SetHitProfile", &profile, sizeof profile), eTaskState_Fail) << "no combat";
  EXPECT_EQ(RunOnce("Action_NPC_SetInvulnerable", &on, sizeof on), eTaskState_Fail);
  Attach();
  // Starts from a value other than the expected 0, so the check proves that the leaf wrote the
  // profile. The record counts from 1 and the component from 0.
  combat->baseCombat.hitProfile = 5;
  EXPECT_EQ(RunOnce("Action_NPC_SetHitProfile", &profile, sizeof profile), eTaskState_Complete);
  EXPECT_EQ(combat->baseCombat.hitProfile, 0u) << "profile 1 is the combat's 0";
  EXPECT_EQ(RunOnce("Action_NPC_SetInvulnerable", &on, sizeof on), eTaskState_Complete);
  EXPECT_TRUE(combat->hitsDisabled);
  EXPECT_FALSE(combat->damageDisabled);
  EXPECT_EQ(RunOnce("Action_NPC_SetUndamageable", &on, sizeof on), eTaskState_Complete);
  EXPECT_TRUE(combat->damageDisabled);
  Vuva::Action_NPC_Set_HitSpotsDamageScale scale{};
  scale.HitAreaType = Vuva::HIT_AREA_VUNT;
  scale.DamageScale = 0.25f;
  EXPECT_EQ(RunOnce("Action_NPC_Set_HitSpotsDamageScale", &scale, sizeof scale), eTaskState_Complete);
  ASSERT_EQ(combat->hitSpotCount, 1u);
  EXPECT_FLOAT_EQ(combat->hitSpots[0]->damageScale, 0.25f) << "the automatic sphere is in area 0";
}

// The leaf built by the tree's NPC action builder from its type name sets
// the NPC's flag from its record's byte, combat component or not, and
// always succeeds.
TEST_F(NPCCombatActionsTest, AutoTargetableTakesTheRecordsFlagAndSucceedsWithOrWithoutCombat) {
  struct Case {
    const char* what;
    bool attached;
    u8 flag;
    bool before, after;
  };
  // In each case the flag starts as the opposite of what is expected, so a leaf that did nothing
  // would fail the check.
  const Case cases[] = {
      {"no combat, off", false, 0, true, false},
      {"no combat, on", false, 1, false, true},
      {"combat, off", true, 0, true, false},
      {"combat, on", true, 1, false, true},
      {"combat, any nonzero byte is on", true, 0x80, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The component stays once it is attached, so the cases without combat have to come first in
    // the table.
    if (c.attached && !combat) Attach();
    npc->autoTargetable = c.before;
    Vuva::Action_NPC_SetCombatFlag r{};
    r.Value = c.flag;
    EXPECT_EQ(RunOnce("Action_NPC_SetAutoTargetable", &r, sizeof r), eTaskState_Complete);
    EXPECT_EQ(npc->autoTargetable, c.after);
  }
}

// The player at (3, 0, 4) is 5 away, inside the range of 6, and the push is the unit vector (0.6,
// 0, 0.8). The first update hits at once; after that the same player is spared until 0.2 s have
// passed.
TEST_F(NPCCombatActionsTest, APlayerInRangeIsHitAwayFromTheNPCAndSparedForAFifthOfASecond) {
  Attach();
  TestSupport::ScenePlayers players;
  StruckPlayer near({3, 0, 4});
  players.Add(near);
  Vuva::Action_NPC_DamagePlayerInRange r{};
  r.range = 6.0f;
  r.DamageInfo = SetupDamageInfo(5, Vuva::eHitSourceENEMY_LIGHT, 0, 0);
  zBTAction* a = Leaf("Action_NPC_DamagePlayerInRange", r);
  EXPECT_EQ(a->Update(0.05f), eTaskState_Running);
  ASSERT_EQ(near.hits.size(), 1u);
  EXPECT_EQ(near.hits[0].from, npc);
  EXPECT_FLOAT_EQ(near.hits[0].damageInfo.Damage, 5.0f);
  EXPECT_FLOAT_EQ(near.hits[0].knockback.x, 0.6f) << "from the NPC towards the player";
  EXPECT_FLOAT_EQ(near.hits[0].knockback.z, 0.8f);
  for (int i = 0; i < 3; ++i) a->Update(0.05f);
  EXPECT_EQ(near.hits.size(), 1u) << "0.15 s later";
  // Two more updates bring the time since the first hit to 0.25 s. Going past 0.2 s keeps the
  // check independent of rounding in the summed steps, and the time left over is too short for a
  // third hit.
  a->Update(0.05f);
  a->Update(0.05f);
  EXPECT_EQ(near.hits.size(), 2u) << "hit again once 0.2 s have passed";
  // At 7 away the player is out of range. Ten updates make 0.5 s, well beyond the pause between
  // hits, so range is what keeps the count at 2.
  near.model.Mat.pos = {0, 0, 7};
  for (int i = 0; i < 10; ++i) a->Update(0.05f);
  EXPECT_EQ(near.hits.size(), 2u) << "out of range";
  a->End();
  tree->actions.Destroy(a);
  // The running leaf had its own copy of the record, so changing r here affects just the next one.
  // With option 1 the leaf checks once and completes in its first update.
  r.options = 1;
  near.model.Mat.pos = {0, 0, 1};
  EXPECT_EQ(RunOnce("Action_NPC_DamagePlayerInRange", &r, sizeof r), eTaskState_Complete) << "one check";
  EXPECT_EQ(near.hits.size(), 3u);
}

// The ring grows to MaxRange over Duration, so at 0.2 s it reaches 10 * 0.2 = 2, with its inner
// bound RingWidth behind at 2 - 3 = -1. The bounds are compared as squares: 0.5 squared is 0.25,
// below the inner 1, and is missed.
TEST_F(NPCCombatActionsTest, AShockwaveHitsPlayersInItsRingOnlyAndEndsWithItsTime) {
  Attach();
  TestSupport::ScenePlayers players;
  StruckPlayer standing({0, 0, 0.5f});
  players.Add(standing);
  Vuva::Action_NPC_DamagePlayerShockwave r{};
  r.MaxRange = 10.0f;
  r.RingWidth = 3.0f;
  r.LowerBound = -1.0f;
  r.UpperBound = 1.0f;
  r.Duration = 1.0f;
  r.KnockbackMultiplier = 2.0f;
  r.DamageInfo = SetupDamageInfo(4, Vuva::eHitSourceENEMY_HEAVY, 0, 0);
  zBTAction* a = Leaf("Action_NPC_DamagePlayerShockwave", r);
  // At 0.2 s the ring reaches 2 and its inner bound is -1: a player 0.5
  // away is inside the ring's reach but nearer than its squared inner bound.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Update(0.1f), eTaskState_Running);
  EXPECT_TRUE(standing.hits.empty());
  a->End();
  tree->actions.Destroy(a);
  // At 1.5 the square is 2.25, between the inner 1 and the outer 4 at 0.2 s, so this player is
  // struck. The push is the unit direction times the record's multiplier of 2.
  standing.model.Mat.pos = {0, 0, 1.5f};
  a = Leaf("Action_NPC_DamagePlayerShockwave", r);
  for (int i = 0; i < 3; ++i) a->Update(0.1f);
  ASSERT_EQ(standing.hits.size(), 1u);
  EXPECT_FLOAT_EQ(standing.hits[0].knockback.z, 2.0f);
  standing.model.Mat.pos = {0, 2, 5};  // above the upper bound
  eTaskState last = eTaskState_Running;
  // Seven further updates make ten of 0.1 s, the full Duration of 1. The ring passes a distance of
  // 5 on the way, so it is the player's height of 2 against the upper bound of 1 that spares it.
  for (int i = 0; i < 7; ++i) last = a->Update(0.1f);
  EXPECT_EQ(standing.hits.size(), 1u);
  EXPECT_EQ(last, eTaskState_Complete) << "the wave's second is up";
  a->End();
  tree->actions.Destroy(a);
}

// With SkipAnimation set, the leaf does its whole work in a single update: both flags fall, one
// event named "NPC Defeated" goes out, and it completes. The flags are raised beforehand so that
// their fall can be seen.
TEST_F(NPCCombatActionsTest, DefeatWithoutItsAnimationKillsAndRemovesTheNPCInItsFirstUpdate) {
  Attach();
  npc->alive = npc->present = true;
  Vuva::Action_NPC_Defeated r{};
  r.SkipAnimation = 1;
  EXPECT_EQ(RunOnce("Action_NPC_Defeated", &r, sizeof r), eTaskState_Complete);
  EXPECT_FALSE(npc->alive);
  EXPECT_FALSE(npc->present);
  EXPECT_EQ(npc->Of(xStrHash("NPC Defeated")).size(), 1u);
}

// Goes through a claim with no target, with an NPC and with a player as target. Another NPC can be
// claimed without being admitted; a player needs a regulator, and without one the claim fails and
// leaves the player's list of attackers empty.
TEST_F(NPCCombatActionsTest, AnAttackSlotIsClaimedOnAnNPCTargetWithoutARegulatorsSay) {
  SeeingPerception perception;
  npc->npcPerception = &perception;
  const u8 none[4] = {};
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Fail) << "no target";
  Fighter other(nullptr);
  // Type and state flags are set by hand on this bare NPC, because the perception holds a target
  // only if it looks like a live, present NPC.
  other.baseType = zNPCEntity::kRTTID;
  other.activated = other.present = other.alive = true;
  // The other NPC is an enemy: a perception of no NPC finds every side
  // hostile (the teams' rule when one unit is missing).
  perception.SetMainTarget(&other);
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Complete);
  EXPECT_EQ(perception.GetAttackSlotTarget(), &other);
  TestSupport::ScenePlayers players;
  StruckPlayer target({0, 0, 1});
  xBaseEnable(&target);  // an active player: a valid target
  players.Add(target);
  perception.SetMainTarget(&target);
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Fail) << "no regulator admits it";
  EXPECT_EQ(target.GetNumAttackers(), 0u);
  // The claim before this failed, so the attacker is entered by hand to give the release leaf
  // something to remove.
  ASSERT_TRUE(target.AddAttacker(npc));
  EXPECT_EQ(RunOnce("Action_NPC_ReleaseAttackSlot", none, 4), eTaskState_Complete);
  EXPECT_EQ(target.GetNumAttackers(), 0u);
}

// A scene regulator named "NPCRegulator_Ref" admits a player's attackers:
// fewer than the rule's maximum in all, and fewer than its entry allows of
// the NPC's template.
TEST_F(NPCCombatActionsTest, AnAttackSlotOnAPlayerIsClaimedWhenTheScenesRegulatorAdmitsTheNPC) {
  constexpr u64 kTemplate = 0x7B00, kRule = 0x7B01, kRegulator = 0x7B02;
  TestSupport::LoadedPack pack;
  // Adds an asset to the pack under its id and type name and returns it, so that the template, the
  // rule and the regulator can refer to each other by id.
  const auto load = [&](u64 uid, const char* type, const std::vector<u8>& blob) {
    return pack.Add(Insert(uid, Tools::TypeHash(type), blob));
  };
  load(kTemplate, "NPCTemplate", TestSupport::AttackerTemplateBlob(kTemplate, -1));
  // The rule admits 2 attackers in all and 1 of kTemplate. The two limits are checked separately,
  // and either one is enough to refuse a claim.
  load(kRule, "NPCRegulatorRule", TestSupport::RegulatorRuleBlob(kRule, 2, {{kTemplate, 1}}));
  auto* regulator = Activate<zNPCRegulator>(load(kRegulator, "NPCRegulator", TestSupport::RegulatorBlob(kRegulator)));
  ASSERT_NE(regulator, nullptr);
  regulator->Setup();
  // The claim leaf finds the regulator by this name, so without it the claim would fail as it does
  // in a scene that has no regulator.
  pack.Name("NPCRegulator_Ref", kRegulator);
  // Ties the fixture's NPC to kTemplate, so that it counts against the rule's limit of one for
  // that template.
  asset->NPCTemplate = kTemplate;

  SeeingPerception perception;
  npc->npcPerception = &perception;
  TestSupport::ScenePlayers players;
  StruckPlayer target({0, 0, 1});
  xBaseEnable(&target);
  players.Add(target);
  perception.SetMainTarget(&target);
  const u8 none[4] = {};
  // No rule: the template sets no limit.
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Complete);
  EXPECT_TRUE(target.IsAttacking(npc));
  EXPECT_EQ(perception.GetAttackSlotTarget(), &target);
  EXPECT_EQ(RunOnce("Action_NPC_ReleaseAttackSlot", none, 4), eTaskState_Complete);
  ASSERT_EQ(target.GetNumAttackers(), 0u);

  // The event carries the rule's 64-bit id at offset 0, hence the block of 8 bytes. From here on
  // the rule's limits apply in place of the template's own.
  Vuva::EventAny setRule(8);
  setRule.SetU64(0, kRule);
  zEntEvent(regulator, regulator, zNPCRegulatorEvents::SetRule, &setRule);
  // Two rivals for the player's places. The first shares the NPC's template and uses up its single
  // place. The second has an asset with template 0 and counts towards the total alone.
  Fighter same(nullptr), other(nullptr);
  Vuva::NPCAsset sameAsset{}, otherAsset{};
  sameAsset.NPCTemplate = kTemplate;
  same.SetNPCAsset(&sameAsset);
  other.SetNPCAsset(&otherAsset);
  ASSERT_TRUE(target.AddAttacker(&same));
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Fail) << "the template's one place is taken";
  EXPECT_FALSE(target.IsAttacking(npc));
  target.RemoveAttacker(&same);
  // One attacker of another template leaves room under both limits: 1 is below 2 in all, and 0 is
  // below 1 for kTemplate. The claim succeeds and brings the total to 2.
  ASSERT_TRUE(target.AddAttacker(&other));
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Complete);
  EXPECT_EQ(target.GetNumAttackers(), 2u);
  target.RemoveAttacker(npc);
  Fighter third(nullptr);
  third.SetNPCAsset(&otherAsset);
  // Now two attackers of other templates are listed. None is of kTemplate, so its own limit would
  // let the NPC in, and it is the total of 2 that refuses it.
  ASSERT_TRUE(target.AddAttacker(&third));
  EXPECT_EQ(RunOnce("Action_NPC_ClaimAttackSlot", none, 4), eTaskState_Fail) << "two attack: the rule's maximum";
  EXPECT_FALSE(target.IsAttacking(npc));
  // The listed attackers are locals of this test, so the player's list is emptied before they are
  // destroyed.
  target.ResetAttackers();
  npc->npcPerception = nullptr;
}

// Who hears the sound alerts an NPC's tree raises: its enemies as from the
// NPC, its teammates as from its main target.
std::vector<std::string> gHeard;
// Stands in for the listeners' event handler and writes down who was told what. A semi alert is
// logged with the position from its first three floats, cut to whole numbers; anything else is
// logged as an alert.
void Hear(xBase*, xBase* to, u32 event, Vuva::EventAny* p) {
  std::string s = std::to_string(to->id) + ":";
  if (event == SoundAlert::kNPCSoundSemiAlert && p) {
    s += "semi " + std::to_string(static_cast<int>(p->F32(0))) + "," + std::to_string(static_cast<int>(p->F32(4))) +
         "," + std::to_string(static_cast<int>(p->F32(8)));
  } else {
    s += "alert";  // the alert timer written to its blackboard
  }
  gHeard.push_back(s);
}

TEST_F(NPCCombatActionsTest, ASoundAlertReachesTheEnemiesFromTheNPCOrTheTeammatesFromItsTarget) {
  zScene scene;
  // The leaf looks for listeners in the current scene, so the test puts its own scene there and
  // gives the old one back at the end.
  zScene* const previous = globals.sceneCur;
  globals.sceneCur = &scene;
  Vuva::zSoundAlertSettingsAsset ranges{};
  // Just the Close class gets ranges: a listener within 10 is alerted and one between 10 and 20
  // semi-alerted. The other classes stay at 0, which is why the Far case reaches nobody.
  ranges.CloseAlertRange = 10.0f;
  ranges.CloseSemiAlertRange = 20.0f;
  auto settings = std::make_unique<zSoundAlertSettings>(nullptr, &ranges);
  // Listeners: a teammate close by and one farther up, a friend of the
  // players within semi range.
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> listeners;
  // Makes an NPC at a place and on a team, routes its events to Hear and enters it in the scene's
  // list of generic NPCs, which is where the alert finds its listeners.
  const auto listener = [&](u64 uid, xVec3 at, Teams_MIRB team) {
    listeners.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, Util::RTTID_NPCGeneric, &at));
    listeners.back()->teamNumber = team;
    listeners.back()->eventFunc = Hear;
    scene.baseInfo[Util::RTTID_NPCGeneric].entz.Append(listeners.back().get());
  };
  listener(1, {3, 0, 0}, MIRB_BADDY_NPCS);
  listener(2, {0, 12, 0}, MIRB_BADDY_NPCS);
  listener(3, {0, 0, 15}, MIRB_PLAYER_FRIENDLY);
  const xVec3 far{0, 0, 40};
  TestSupport::PlacedNpc target(4, Util::RTTID_NPCGeneric, &far);
  target.baseType = zNPCEntity::kRTTID;  // as the game types its NPCs
  target.present = target.alive = true;  // a target the perception may hold
  SeeingPerception perception;  // of no NPC: every side is hostile to it, so the far NPC is a target

  struct Case {
    const char* what;
    Teams_MIRB team;   // the NPC's
    u32 broadcastTo;   // 0 enemies, 1 teammates
    bool perceives;    // has a perception component
    bool targeted;     // whose main target is the far NPC
    u32 soundClass;
    std::vector<std::string> heard;
  };
  // From the NPC at the origin, listener 1 is 3 away and gets the alert, while 2 at 12 and 3 at 15
  // get the semi alert. In the teammates' case the reported position is the target's (0, 0, 40),
  // but the distances are still those from the NPC: listener 1 is about 40 from the target and
  // would be out of range otherwise.
  const Case cases[] = {
      {"a baddy's enemies hear it from the NPC", MIRB_BADDY_NPCS, 0, false, false, Vuva::eSoundAlertClass_Close,
       {"3:semi 0,0,0"}},
      {"anyone else's enemies are the baddies", MIRB_PLAYER_FRIENDLY, 0, false, false, Vuva::eSoundAlertClass_Close,
       {"1:alert", "2:semi 0,0,0"}},
      {"another audience counts as the enemies", MIRB_BADDY_NPCS, 5, false, false, Vuva::eSoundAlertClass_Close,
       {"3:semi 0,0,0"}},
      {"teammates without perception hear nothing", MIRB_BADDY_NPCS, 1, false, false, Vuva::eSoundAlertClass_Close,
       {}},
      {"teammates without a main target hear nothing", MIRB_BADDY_NPCS, 1, true, false, Vuva::eSoundAlertClass_Close,
       {}},
      {"teammates hear it from the main target", MIRB_BADDY_NPCS, 1, true, true, Vuva::eSoundAlertClass_Close,
       {"1:alert", "2:semi 0,0,40"}},
      {"a class without ranges reaches nobody", MIRB_BADDY_NPCS, 0, false, false, Vuva::eSoundAlertClass_Far, {}},
  };
  for (const Case& c : cases) {
    npc->teamNumber = c.team;
    npc->npcPerception = c.perceives ? &perception : nullptr;
    perception.SetMainTarget(c.targeted ? &target : nullptr);
    // The perception may turn a target down, so the test makes sure that it took this one;
    // otherwise a teammates' case could fail for a reason that has nothing to do with the alert.
    ASSERT_EQ(perception.GetMainTarget(), c.targeted ? &target : nullptr) << c.what;
    Vuva::Action_NPC_EmitSoundAlert r{};
    r.SoundAlert = c.soundClass;
    r.BroadcastTo = c.broadcastTo;
    gHeard.clear();
    EXPECT_EQ(RunOnce("Action_NPC_EmitSoundAlert", &r, sizeof r), eTaskState_Complete) << c.what;
    EXPECT_EQ(gHeard, c.heard) << c.what;
  }
  perception.SetMainTarget(nullptr);
  // The scene outlives the listeners when the locals are destroyed, so they are taken off its list
  // first and it is not left with pointers to dead NPCs.
  for (auto& l : listeners) scene.baseInfo[Util::RTTID_NPCGeneric].entz.Remove(l.get());
  settings.reset();
  globals.sceneCur = previous;
}

// --- Attack slots ----------------------------------------------------------------------------

class AttackSlotTest : public NPCCombatTest {
 protected:
  void SetUp() override {
    NPCCombatTest::SetUp();
    slots.ModulePrepUse();
  }
  // One step of the module after the NPCs' requests of the frame.
  void Step(float dt = 0.1f) { slots.Timestep(dt); }

  // The fixture's own manager, apart from the global one the request leaves use, so the tests on
  // it share no slots with the game's.
  zNPCNinjaManager slots;
  // Two rivals for the slots. They get neither asset nor combat component, since the manager just
  // needs to tell the requesters apart.
  Fighter b{nullptr}, c{nullptr};
};

// A slot has one holder and a queue. A refused request puts the NPC in the queue, and a step drops
// those who have not asked since the step before. A free slot goes to the head of the queue and
// not to whoever asks first, so b is refused even though nobody holds it.
TEST_F(AttackSlotTest, AWaitingNPCKeepsItsPlaceOnlyWhileItAsksEveryStep) {
  const zNPCBase* a = npc;
  ASSERT_TRUE(slots._RequestAttack(a, 0, 10.0f));
  EXPECT_FALSE(slots._RequestAttack(&b, 0, 1.0f));
  EXPECT_FALSE(slots._RequestAttack(&c, 0, 1.0f));
  EXPECT_TRUE(slots._RequestAttack(a, 0, 10.0f)) << "the holder keeps it";
  Step();
  EXPECT_EQ(slots.waitingCount[0], 2);
  // c asks alone in this frame. The next step therefore removes b, which was ahead of it, and c
  // moves up to the front.
  EXPECT_FALSE(slots._RequestAttack(&c, 0, 1.0f));  // b skips this frame
  Step();
  ASSERT_EQ(slots.waitingCount[0], 1);
  EXPECT_EQ(slots.waitingQueue[0][0].requestor, &c) << "b lost its place";
  slots._ReleaseAttack(a, 0, 0.0f);
  EXPECT_EQ(slots.curAttacker[0], nullptr) << "released at once";
  EXPECT_FALSE(slots._RequestAttack(&b, 0, 1.0f)) << "c is first in the queue";
  EXPECT_TRUE(slots._RequestAttack(&c, 0, 1.0f));
  EXPECT_EQ(slots.curAttacker[0], &c);
  // A slot number outside the manager's range is simply refused, while slot 1 is free even though
  // b was turned away at slot 0: each slot has its own holder and queue.
  EXPECT_FALSE(slots._RequestAttack(&b, 5, 1.0f)) << "no such slot";
  EXPECT_TRUE(slots._RequestAttack(&b, 1, 1.0f)) << "slots are apart";
}

TEST_F(AttackSlotTest, ADelayedReleaseBlocksRenewalAndASlotWhoseTimeRunsOutIsLost) {
  const zNPCBase* a = npc;
  ASSERT_TRUE(slots._RequestAttack(a, 2, 10.0f));
  // A release with a delay leaves the NPC as holder for that time but refuses its requests, so it
  // cannot extend its hold.
  slots._ReleaseAttack(a, 2, 0.5f);
  int refused = 0;
  for (int frame = 0; frame < 5; ++frame) {
    refused += !slots._RequestAttack(a, 2, 10.0f);
    Step();
  }
  EXPECT_EQ(refused, 5) << "no renewal for 0.5 s";
  EXPECT_EQ(slots.curAttacker[2], a) << "0.5 s not yet below zero";
  // Five steps of 0.1 s use up the delay of 0.5 s without going below zero, which is what frees a
  // slot. This small extra step takes it below.
  Step(0.01f);
  EXPECT_EQ(slots.curAttacker[2], nullptr) << "free once the delay has passed";

  // A holder of 0.25 s loses the slot though it keeps asking; b, waiting
  // meanwhile, comes first.
  ASSERT_TRUE(slots._RequestAttack(&c, 3, 0.25f));
  bool held = true;
  for (int frame = 0; frame < 3; ++frame) {
    // The holder is told true while its time lasts, but asking again does not restart the clock:
    // 0.25 s drops to 0.05 after two steps, and the third takes it below zero. b asks in each
    // frame as well, to keep its place in the queue.
    held = slots._RequestAttack(&c, 3, 0.25f);
    EXPECT_FALSE(slots._RequestAttack(&b, 3, 1.0f));
    Step();
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(slots.curAttacker[3], nullptr) << "0.3 s of its 0.25";
  EXPECT_FALSE(slots._RequestAttack(&c, 3, 0.25f)) << "it queues behind b";
  EXPECT_TRUE(slots._RequestAttack(&b, 3, 1.0f));
}

TEST_F(AttackSlotTest, TheRequestLeavesAskForTheSlotOfTheBlackboardsPlayer) {
  BTNodeTest::TreeRunner* runner = nullptr;
  zBTFactory::SceneInit();
  {
    BTNodeTest::TreeRunner tree;
    runner = &tree;
    tree.actions.npcBase = npc;
    tree.client.owner = npc;
    TestSupport::ScenePlayers players;
    StruckPlayer player({0, 0, 0});
    players.Add(player);
    // The leaves work on the global manager and not on the fixture's slots, so that one has to be
    // prepared here too.
    gNPCNinjaManager.ModulePrepUse();
    // Builds a leaf, updates it once and destroys it, without Begin or End. The record bytes can
    // be local here because the leaf is gone before they are.
    const auto run = [&](const char* type, const void* record, u32 size) {
      std::vector<u8> bytes(size);
      std::memcpy(bytes.data(), record, size);
      zBTAction* a = runner->actions.Build(static_cast<int>(xStrHash(type)), reinterpret_cast<Vuva::ActionBase*>(bytes.data()));
      const eTaskState s = a->Update(1.0f / 60);
      runner->actions.Destroy(a);
      return s;
    };
    Vuva::Action_NPC_RequestAttack request{};
    request.Duration = 2.0f;
    EXPECT_EQ(run("Action_NPC_RequestAttack", &request, sizeof request), eTaskState_Fail) << "no player";
    // The leaf takes the player from the blackboard and uses that player's slot, so before this
    // entry exists a request can only fail.
    ASSERT_TRUE(tree.client.blackboard.Register<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, &player, false, false));
    EXPECT_EQ(run("Action_NPC_RequestAttack", &request, sizeof request), eTaskState_Complete);
    EXPECT_EQ(gNPCNinjaManager.curAttacker[0], npc) << "player 0's slot";
    // The manager has not been stepped since the request, so the time left is still the whole
    // Duration of the record.
    EXPECT_FLOAT_EQ(gNPCNinjaManager.remainingAttackTime[0], 2.0f);
    Vuva::Action_NPC_ReleaseAttack release{};
    // The release record is zeroed, which means no delay, so the slot is free at once and not
    // after a later step.
    EXPECT_EQ(run("Action_NPC_ReleaseAttack", &release, sizeof release), eTaskState_Complete);
    EXPECT_EQ(gNPCNinjaManager.curAttacker[0], nullptr);
  }
  zBTFactory::SceneExit();
}

}  // namespace npc_combat_test
