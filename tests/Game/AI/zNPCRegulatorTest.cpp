// The attack regulator: its records written by the tools and loaded, its
// objects made by their types' create routines, the rule given and taken by
// events, the maximum for all NPCs, the entry a template falls under
// (directly or through nested groups, cycles included) and whether an NPC
// may attack a player who already has attackers.
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCRegulator.h"
#include "Game/Scene/zSceneEvents.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/RegulatorFixtures.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace npc_regulator_test {
namespace {

// Templates: A and B limit nothing themselves, C allows one attacker, D two.
constexpr u64 kA = 0x100, kB = 0x101, kC = 0x102, kD = 0x103;
// Groups: inner {B}, outer {inner, D}; loop1 {loop2}, loop2 {loop1, C}.
constexpr u64 kInner = 0x200, kOuter = 0x201, kLoop1 = 0x202, kLoop2 = 0x203;
constexpr u64 kRegulator = 0x400;

class Attacker : public zNPCBase {
 public:
  explicit Attacker(u64 templateUid) : zNPCBase(nullptr) {
    asset.NPCTemplate = templateUid;
    SetNPCAsset(&asset);
  }
  void Update(float) override {}
  bool Activate(const zNPCStatus*) override { return true; }
  Vuva::NPCAsset asset{};
};

class RegulatorTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    pack = std::make_unique<TestSupport::LoadedPack>();
    const std::pair<u64, int> templates[] = {{kA, -1}, {kB, -1}, {kC, 1}, {kD, 2}};
    for (const auto& [uid, max] : templates)
      Load(uid, "NPCTemplate", TestSupport::AttackerTemplateBlob(uid, max));
    Load(kInner, "NPCRegulatorRuleGroup", TestSupport::RegulatorRuleGroupBlob(kInner, {kB}));
    Load(kOuter, "NPCRegulatorRuleGroup", TestSupport::RegulatorRuleGroupBlob(kOuter, {kInner, kD}));
    Load(kLoop1, "NPCRegulatorRuleGroup", TestSupport::RegulatorRuleGroupBlob(kLoop1, {kLoop2}));
    Load(kLoop2, "NPCRegulatorRuleGroup", TestSupport::RegulatorRuleGroupBlob(kLoop2, {kLoop1, kC}));
    World::EntityHandleBase* h = Load(kRegulator, "NPCRegulator", TestSupport::RegulatorBlob(kRegulator));
    regulator = Activate<zNPCRegulator>(h);
    ASSERT_NE(regulator, nullptr) << "made by the type's create routine";
    regulator->Setup();
  }
  void TearDown() override {
    pack.reset();
    ObjectWorld::TearDown();
  }
  World::EntityHandleBase* Load(u64 uid, const char* type, const std::vector<u8>& blob) {
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash(type), blob);
    EXPECT_EQ(h->typeID, Util::RTTID_FindTypeByHash(Tools::TypeHash(type))) << type << " refused at load";
    return pack->Add(h);
  }
  // A rule loaded under uid and given to the regulator by its event.
  void Rule(u64 uid, int maxAttackers, const std::vector<std::pair<u64, int>>& entries) {
    Load(uid, "NPCRegulatorRule", TestSupport::RegulatorRuleBlob(uid, maxAttackers, entries));
    SetRule(uid);
  }
  void SetRule(u64 uid) {
    Vuva::EventAny p(16);
    p.SetU64(0, uid);
    zEntEvent(regulator, regulator, zNPCRegulatorEvents::SetRule, &p);
  }
  const Vuva::zNPCRegulatorRuleGroupAsset* Group(u64 uid) {
    World::EntityHandleBase* h = mgr->FindHandle(uid);
    return static_cast<const Vuva::zNPCRegulatorRuleGroupAsset*>(h->BlobData());
  }

  std::unique_ptr<TestSupport::LoadedPack> pack;
  zNPCRegulator* regulator = nullptr;
};

TEST_F(RegulatorTest, RecordsWrittenByTheToolsLoadWithTheirEntries) {
  Rule(0x300, 3, {{kOuter, 2}, {kC, 1}});
  ASSERT_NE(regulator->rule, nullptr);
  EXPECT_EQ(static_cast<s32>(regulator->rule->MaxAttackers), 3);
  ASSERT_EQ(regulator->rule->NPCs.count, 2u);
  EXPECT_EQ(static_cast<u64>(regulator->rule->NPCs.data.Get()[1].TemplateOrGroup), kC);
  EXPECT_EQ(static_cast<s32>(regulator->rule->NPCs.data.Get()[0].MaxAttackers), 2);
  const Vuva::zNPCRegulatorRuleGroupAsset* outer = Group(kOuter);
  ASSERT_EQ(outer->TemplateOrGroup.count, 2u);
  EXPECT_EQ(static_cast<u64>(outer->TemplateOrGroup.data.Get()[0]), kInner);
  EXPECT_EQ(static_cast<u64>(outer->TemplateOrGroup.data.Get()[1]), kD);
  const auto* d = static_cast<const Vuva::NPCTemplate*>(mgr->FindHandle(kD)->BlobData());
  EXPECT_EQ(static_cast<s32>(d->MaxAttackers), 2) << "the template's limit";
  EXPECT_EQ(regulator->asset->base.id, kRegulator);
  auto* group = Activate<zNPCRegulatorRuleGroup>(mgr->FindHandle(kOuter));
  ASSERT_NE(group, nullptr) << "made by the type's create routine";
  EXPECT_EQ(group->asset, outer);
  EXPECT_EQ(group->id, kOuter);
}

TEST_F(RegulatorTest, TheRuleComesByItsEventAndGoesAtSceneExit) {
  EXPECT_EQ(regulator->rule, nullptr) << "none at first";
  Rule(0x300, 1, {});
  EXPECT_NE(regulator->rule, nullptr);
  zEntEvent(regulator, regulator, zSceneEvent::SceneExit, nullptr);
  EXPECT_EQ(regulator->rule, nullptr);
  SetRule(0x300);
  ASSERT_NE(regulator->rule, nullptr);
  SetRule(kOuter);
  EXPECT_EQ(regulator->rule, nullptr) << "a group is no rule";
  zEntEvent(regulator, regulator, eEvent_Disable, nullptr);
  EXPECT_FALSE(xBaseIsEnabled(regulator));
  zEntEvent(regulator, regulator, eEvent_Enable, nullptr);
  EXPECT_TRUE(xBaseIsEnabled(regulator));
}

TEST_F(RegulatorTest, TheMaximumForAllIsTheRulesUnlessItIsNegative) {
  EXPECT_EQ(regulator->GetMaxAllowedAttackers(), 10000) << "no rule";
  Rule(0x300, -1, {});
  EXPECT_EQ(regulator->GetMaxAllowedAttackers(), 10000);
  Rule(0x301, 0, {});
  EXPECT_EQ(regulator->GetMaxAllowedAttackers(), 0);
  Rule(0x302, 4, {});
  EXPECT_EQ(regulator->GetMaxAllowedAttackers(), 4);
}

TEST_F(RegulatorTest, GroupsHoldTheirTemplatesAtAnyDepthAndACycleEnds) {
  struct Case {
    u64 group, templateUid;
    bool in;
  };
  const Case cases[] = {
      {kInner, kB, true},   {kInner, kD, false},  {kOuter, kB, true},  // through the inner group
      {kOuter, kD, true},   {kOuter, kA, false},  {kLoop1, kC, true},  // past the loop back to loop1
      {kLoop1, kA, false},  {kLoop2, kB, false},  {kOuter, kInner, false},  // a group is no template
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsTemplateInGroup(Group(c.group), c.templateUid), c.in) << std::hex << c.group << " " << c.templateUid;
  EXPECT_FALSE(IsTemplateInGroup(nullptr, kA));
}

TEST_F(RegulatorTest, TheFirstEntryNamingTheTemplateOrAGroupHoldingItGivesTheMaximum) {
  // 0x999 names nothing loaded and the regulator is no template: both skipped.
  Rule(0x300, 5, {{0x999, 7}, {kRegulator, 7}, {kC, 3}, {kOuter, 2}, {kB, 9}, {kLoop1, 4}});
  struct Case {
    u64 templateUid;
    u64 group;
    int max;
  };
  const Case cases[] = {
      {kC, 0, 3},        // its own entry, before the loop's
      {kB, kOuter, 2},   // nested in the outer group, which comes before its own entry
      {kD, kOuter, 2},   //
      {kA, 0, 10000},    // listed nowhere
  };
  for (const Case& c : cases) {
    Attacker npc(c.templateUid);
    const Vuva::zNPCRegulatorRuleGroupAsset* group = nullptr;
    int max = -5;
    regulator->GetGroupAndMaxAllowed(&npc, nullptr, &group, &max);
    EXPECT_EQ(group, c.group ? Group(c.group) : nullptr) << std::hex << c.templateUid;
    EXPECT_EQ(max, c.max) << std::hex << c.templateUid;
  }
}

TEST_F(RegulatorTest, AnNPCMayAttackWhileThePlayersAttackersOfItsKindAreFewerThanTheMaximum) {
  TestSupport::StandingPlayer player;
  Attacker a(kA), b(kB), c1(kC), c2(kC), d(kD);
  // No rule: the template's own limit, counting attackers of that template.
  EXPECT_TRUE(regulator->CanNPCAttack(&c1, &player));
  ASSERT_TRUE(player.AddAttacker(&a));
  ASSERT_TRUE(player.AddAttacker(&b));
  EXPECT_TRUE(regulator->CanNPCAttack(&c1, &player)) << "others' attackers do not count";
  ASSERT_TRUE(player.AddAttacker(&c1));
  EXPECT_FALSE(regulator->CanNPCAttack(&c2, &player)) << "C allows one";
  EXPECT_TRUE(regulator->CanNPCAttack(&a, &player)) << "A sets no limit";
  ASSERT_TRUE(player.AddAttacker(&a));
  EXPECT_TRUE(regulator->CanNPCAttack(&d, &player));
  // A disabled regulator admits everyone.
  xBaseDisable(regulator);
  EXPECT_TRUE(regulator->CanNPCAttack(&c2, &player));
  xBaseEnable(regulator);
  // The rule's group counts every template in it: b (inner) fills the
  // outer group's one place, so d may not attack; unlisted A has no limit,
  // C takes its entry's maximum of 2 over its template's 1.
  Rule(0x300, 10, {{kOuter, 1}, {kC, 2}});
  EXPECT_FALSE(regulator->CanNPCAttack(&d, &player)) << "b fills the outer group";
  EXPECT_TRUE(regulator->CanNPCAttack(&c2, &player));
  EXPECT_TRUE(regulator->CanNPCAttack(&a, &player));
  player.RemoveAttacker(&b);
  EXPECT_TRUE(regulator->CanNPCAttack(&d, &player));
  ASSERT_TRUE(player.AddAttacker(&c2));
  EXPECT_FALSE(regulator->CanNPCAttack(&c2, &player)) << "two of C attack";
  player.ResetAttackers();
}

}  // namespace
}  // namespace npc_regulator_test
