// Damage over time end to end: a level written with the tools holds the
// studio's placed exercise player and a damage-over-time effect asset, and
// the players' pack a template naming a combat record (loaded through its
// type-table row). Nothing in the game gives a player a combat state, the
// store of its hit points (players take part in combat only as receivers of
// damage); the test gives the placed player one. Once the scene is entered a
// request for that effect on the player lowers its health in the player's
// own frames: the description's damage plus the first iteration's on the
// first frame, one iteration a second after it, and nothing once its
// iterations are done. A direct hit is scaled by the template's record's
// multiplier row, and a reset gives back the record's hit points. Without a
// combat state the player has no health, which nothing changes.
#include "Core/x/xString.h"
#include "Game/AI/zNPCEntity.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/Scene/PlacedPlayerScene.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace combat_dot_demo_test {

constexpr u64 kPlaced = 0x2100, kTemplate = 0x4100, kCharacter = 0x4101, kReference = 0x4102;
constexpr u64 kBurning = 0x4500;  // the effect asset
constexpr u64 kCombat = 0x4501;   // the template's combat record
constexpr u32 kSwing = 0x5A5A;    // the state of its one attack

std::vector<u8> StandingPlayerBlob() {
  Tools::SchemaWriter w(Vuva::kxEntPlayerAssetRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kPlaced, Tools::TypeHash("PlayerJQ"), 1);
  ent.Set("flags", eEntFlag_Visible);
  for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
  root.Set("PlayerIndex", 1);
  return w.Finish();
}

std::vector<u8> PlayerTemplate(bool withCombat) {
  Tools::SchemaWriter w(Vuva::kPlayerTemplateRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kTemplate, Tools::TypeHash("PlayerTemplate"), 1);
  root.SetU64("ChrAssetID", kCharacter);
  root.Set("StartingHealth", 100.0).Set("MaxMaximumHealth", 100.0);
  if (withCombat) root.SetU64("CombatAsset", kCombat);
  return w.Finish();
}

// 100 hit points, one attack, and heavy hits at half their damage.
std::vector<u8> CombatRecord() {
  Tools::SchemaWriter w(Vuva::kNPC_CombatRecord);
  auto root = w.Root();
  root.Set("HitPoints", 100.0);
  root.Point("Attacks", 1)[0].Set("Name", kSwing).Set("StartTime", 0.1).Set("EndTime", 0.3);
  Vuva::DamageMult half{};
  half.SourceType = Vuva::eHitSourceENEMY_HEAVY;
  half.DamageMods.DamageMultiplier = 0.5f;
  half.DamageMods.KnockbackMultiplier = 1.0f;
  std::vector<u8> row(sizeof half);
  std::memcpy(row.data(), &half, sizeof half);
  root.PointData("DamageMult", row);
  return w.Finish();
}

// 4 of fire on the first iteration and 3 on each of 3 iterations, a second
// apart, written through the effect's declaration.
std::vector<u8> Burning() {
  Tools::SchemaWriter w(Vuva::kzDamageOverTimeEffectAssetRecord);
  w.Root().Set("DamagePerIteration", 3.0).Set("Iterations", 3).Set("Interval", 1.0);
  std::vector<u8> blob = w.Finish();
  const Vuva::DamageStruct d = SetupDamageInfo(4.0f, Vuva::eHitSourceMIRB_Fire, 0, 0);
  std::memcpy(blob.data(), &d, sizeof d);
  return blob;
}

class CombatDOTDemo : public PlacedPlayerTest::PlacedPlayer {
 protected:
  bool withCombat = true;

  Tools::PackRecipe ScenePacks() const override {
    Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
    pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2,
                                                     {SceneTest::PackBlob(kPlaced, "PlayerJQ", StandingPlayerBlob()),
                                                      SceneTest::PackBlob(kBurning, "RawBlob", Burning())}));
    std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
    pack.domains.push_back(SceneTest::OneTableDomain(
        "/jorv/global_scenes/players/plyx", 4,
        {SceneTest::PackBlob(kTemplate, "PlayerTemplate", PlayerTemplate(withCombat)),
         SceneTest::PackBlob(kCombat, "NPC_Combat", CombatRecord()),
         SceneTest::PackBlob(kCharacter, "RawBlob", character),
         SceneTest::PackBlob(kReference, "UIDReference", PlacedPlayerTest::Reference("PLYX", kTemplate))}));
    return pack;
  }
};

TEST_F(CombatDOTDemo, ABurningEffectLowersThePlacedPlayersHealthOnItsFrames) {
  ASSERT_TRUE(Enter());
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr);
  ASSERT_NE(zCombatDOTFindAsset(kBurning), nullptr) << "the effect asset is in the entered scene";
  // The template's combat record, fixed up at load: its attacks and hit
  // points.
  const zPlayerTemplate* t = player->m_playerTemplate;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->combatAsset, nullptr);
  ASSERT_EQ(t->combatParams.attackTableSize, 1u) << "the record's attacks, fixed up at load";
  EXPECT_EQ(t->combatParams.attackTable[0].state, kSwing);
  EXPECT_EQ(player->GetCombat(), nullptr) << "nothing in the game gives a player a combat state";
  // The test gives the placed player one of 100.
  zCombat state;
  state.Init(nullptr, 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, 100.0f, 1.0f, 1.0f, 0);
  player->combat = &state;
  globals.settings.TakeDamage = 1;  // what the settings give without "NoDamage"

  // A hazard's request, the hazard having no owner to name.
  zCombatDOTApply({nullptr, player, kBurning, false});
  // 30 frames a second for 5 seconds, the player's own update each frame.
  constexpr float kDt = 1.0f / 30;
  std::vector<std::pair<int, float>> drops;
  float last = player->GetCurHitPoints();
  for (int frame = 1; frame <= 150; ++frame) {
    zPlayerUpdate(player, globals.sceneCur, kDt);
    const float now = player->GetCurHitPoints();
    if (now != last) drops.push_back({frame, last - now});
    last = now;
  }
  ASSERT_EQ(drops.size(), 3u) << "three iterations";
  EXPECT_EQ(drops[0].first, 1);
  EXPECT_FLOAT_EQ(drops[0].second, 7.0f) << "the description's 4 and the first iteration's 3";
  // One interval (30 frames of 1/30 s, give or take the rounding of their
  // sum) between iterations.
  EXPECT_NEAR(drops[1].first, 31, 1);
  EXPECT_NEAR(drops[2].first, 61, 1);
  EXPECT_FLOAT_EQ(drops[1].second, 3.0f);
  EXPECT_FLOAT_EQ(drops[2].second, 3.0f);
  EXPECT_FLOAT_EQ(player->GetCurHitPoints(), 87.0f);
  EXPECT_TRUE(player->newDotData.HasNoActiveEffects()) << "gone one interval after its last iteration";

  // A heavy hit of 10 at the record's half.
  zCombatDamage(player, zCombatDamageInfo(nullptr, SetupDamageInfo(10.0f, Vuva::eHitSourceENEMY_HEAVY, 0, 0x1)));
  EXPECT_FLOAT_EQ(player->GetCurHitPoints(), 82.0f);
  // A reset gives the player the template's hit points back.
  player->Reset();
  EXPECT_FLOAT_EQ(player->GetCurHitPoints(), 100.0f);
  player->combat = nullptr;
  globals.settings.TakeDamage = 0;
}

class CombatDOTDemoWithoutRecord : public CombatDOTDemo {
 protected:
  CombatDOTDemoWithoutRecord() { withCombat = false; }
};

TEST_F(CombatDOTDemoWithoutRecord, APlayerWithoutACombatStateHasNoHealthToLose) {
  ASSERT_TRUE(Enter());
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetCombat(), nullptr);
  globals.settings.TakeDamage = 1;
  zCombatDOTApply({nullptr, player, kBurning, false});
  zCombatDamage(player, zCombatDamageInfo(nullptr, SetupDamageInfo(10.0f, Vuva::eHitSourceGENERAL, 0, 0x1)));
  for (int frame = 1; frame <= 40; ++frame) zPlayerUpdate(player, globals.sceneCur, 1.0f / 30);
  EXPECT_EQ(player->GetCurHitPoints(), 0.0f);
  EXPECT_FALSE(player->IsDead());
  globals.settings.TakeDamage = 0;
}

}  // namespace combat_dot_demo_test
