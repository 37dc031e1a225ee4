// The studio's exercise player from packs written with the tools: the player
// resources make it from the players' pack, the scene's placed player binds
// it (handle, character model, animation table with the fitness actions,
// template), and the game's template step initialises it from the placed
// record (position, links) and resets it. A placed player whose slot holds no
// player binds nothing and the scene keeps no player.
#include "Core/x/xAnimTable.h"
#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Effects/xJQAnimationSetEntity.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/Scene/PlacedPlayerScene.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace PlacedPlayerTest {

constexpr u64 kPlaced = 0x2100, kTemplate = 0x4100, kCharacter = 0x4101, kReference = 0x4102;
constexpr u64 kModel = 0x4200;  // a model uid that no pack holds

// The placed player of slot index, standing at (1, 0, 2) turned a quarter,
// with one link.
std::vector<u8> PlacedPlayer(s32 index) {
  Tools::SchemaWriter w(Vuva::kxEntPlayerAssetRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kPlaced, Tools::TypeHash("PlayerJQ"), 1);
  ent.Set("flags", eEntFlag_Visible);
  ent.Set("Pos", 1.0, 0).Set("Pos", 0.0, 1).Set("Pos", 2.0, 2);
  ent.Set("Orientation", 1.5, 0);
  for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
  root.Set("PlayerIndex", index);
  root.Set("shadowMaxDepth", 7.5);
  root.SetU64("shadowSettings", 0x4300);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {TestSupport::LinkRecipe(eEvent_Reset, zEntEvents::ControlOn, kPlaced)});
  return w.Finish();
}

std::vector<u8> Template() {
  Tools::SchemaWriter w(Vuva::kPlayerTemplateRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kTemplate, Tools::TypeHash("PlayerTemplate"), 1);
  root.SetU64("ChrAssetID", kCharacter);
  root.Set("MaxMaximumHealth", 100.0);
  return w.Finish();
}

// A character asset: its model instance names the model, and it may name
// an animation set.
std::vector<u8> Character(u64 animationSet = 0) {
  std::vector<u8> bytes(sizeof(Vuva::CharacterAssets), 0);
  Vuva::CharacterAssets c{};
  c.ModelInstance.modelPrototypeID = kModel;
  c.AnimationSet = animationSet;
  std::memcpy(bytes.data(), &c, sizeof c);
  return bytes;
}

Tools::PackRecipe Packs(s32 placedIndex, u64 animationSet = 0, std::vector<Tools::BlobRecipe> more = {}) {
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain(
      "jorv/levels/lv01", 2, {SceneTest::PackBlob(kPlaced, "PlayerJQ", PlacedPlayer(placedIndex))}));
  std::vector<Tools::BlobRecipe> players = {SceneTest::PackBlob(kTemplate, "PlayerTemplate", Template()),
                                            SceneTest::PackBlob(kCharacter, "RawBlob", Character(animationSet)),
                                            SceneTest::PackBlob(kReference, "UIDReference", SceneTest::UIDReferenceBlob("PLYX", kTemplate))};
  for (Tools::BlobRecipe& b : more) players.push_back(std::move(b));
  pack.domains.push_back(SceneTest::OneTableDomain("/jorv/global_scenes/players/plyx", 4, std::move(players)));
  return pack;
}

class PlacedPlayer : public SceneTest::PlacedPlayerScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return Packs(placedIndex); }

  s32 placedIndex = 1;
};

TEST_F(PlacedPlayer, TheScenesPlacedPlayerBindsTheExercisePlayerToItsTemplateAndRecord) {
  ASSERT_TRUE(Enter());
  zPlayerServices& players = zServices::Players();
  ASSERT_EQ(players.PlayerCount(), 1) << "the container keeps the player the scene places";
  auto* player = dynamic_cast<zExercisePlayer*>(players.Player(0));
  ASSERT_NE(player, nullptr);

  // The placed record's handle now holds the player, listed as the scene's
  // one player object.
  const World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(kPlaced);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetEntity(), player);
  EXPECT_EQ(player->GetHandle(), h);
  EXPECT_EQ(player->id, kPlaced);
  EXPECT_EQ(player->baseType, Util::RTTID_PlayerJQ);
  EXPECT_EQ(globals.sceneCur->TypeCount(Util::RTTID_PlayerJQ), 1u);
  EXPECT_EQ(zSceneFindObject(kPlaced), player);

  // The template and character asset the players' pack names for "PLYX".
  ASSERT_NE(player->m_playerTemplate, nullptr);
  EXPECT_EQ(player->m_playerTemplate->GetAssetID(), kTemplate);
  EXPECT_FLOAT_EQ(player->m_playerTemplate->GetMaxMaximumHealth(), 100.0f);
  EXPECT_EQ(static_cast<const void*>(player->m_charAssets), World::GetEntityManager()->FindAsset(kCharacter));

  // Its table holds its actions' states, and its four fitness actions are in.
  ASSERT_NE(player->playerAnimTable, nullptr);
  EXPECT_STREQ(player->playerAnimTable->Name, "Player");
  EXPECT_NE(xAnimTableGetStateByName(player->playerAnimTable, "Idle01"), nullptr);
  for (u32 id : {zJORVPlayer::kActionIdle, zJORVPlayer::kActionPlayAnim, zJORVPlayer::kActionOrientationMatch,
                 zJORVPlayer::kActionRate})
    EXPECT_NE(player->actionManager.Get(id), nullptr) << id;

  // Initialised from the placed record: its model instance became the
  // character's, the player stands where the record places it, with its
  // links, and its model is the character's with the record's shadow.
  ASSERT_EQ(player->asset, &static_cast<const Vuva::xEntPlayerAsset*>(World::GetEntityManager()->FindAsset(kPlaced))->ent);
  EXPECT_EQ(static_cast<u64>(player->asset->modelInstance.modelPrototypeID), kModel);
  const xVec3 pos = player->GetPosition();
  EXPECT_FLOAT_EQ(pos.x, 1.0f);
  EXPECT_FLOAT_EQ(pos.z, 2.0f);
  ASSERT_NE(player->linkArray, nullptr);
  EXPECT_EQ(player->linkArray->EventLinksArray.count, 1u);
  ASSERT_NE(player->jqModel.data, nullptr);
  EXPECT_FALSE(player->IsVisible()) << "the exercise player stays hidden";

  // Its control.
  EXPECT_TRUE(player->IsControlOn());
  zEntEvent(player, player, zEntEvents::ControlOff);
  EXPECT_FALSE(player->IsControlOn());
}

class PlacedPlayerOfAnEmptySlot : public PlacedPlayer {
 protected:
  PlacedPlayerOfAnEmptySlot() { placedIndex = 2; }
};

TEST_F(PlacedPlayerOfAnEmptySlot, BindsNothingAndTheSceneKeepsNoPlayer) {
  ASSERT_TRUE(Enter());
  EXPECT_EQ(zServices::Players().PlayerCount(), 0) << "no placed player bound: the scene keeps none";
  const World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(kPlaced);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetEntity(), nullptr);
  EXPECT_EQ(globals.sceneCur->TypeCount(Util::RTTID_PlayerJQ), 0u);
}

// A character that names an animation set: the set's states join the
// player's table. Sets have no row of their own in the type table, so the
// pack's set borrows a reserved row whose routines are the set's while the
// test runs.
constexpr u64 kAnimSet = 0x4400, kWaveClip = 0x4401;

std::vector<u8> AnimationSet() {
  Tools::SchemaWriter w(Vuva::kAnimationSetRecord);
  auto root = w.Root();
  root.Set("AnimSetType", Vuva::AnimationSet::TYPE_NONE);
  auto wave = root.Point("Animations", 1)[0];
  wave.PointText("Name", "Wave");
  wave.Set("SpeedMultiplier", 1.0).Set("AnimationType", 0);
  const u32 at = wave.Offset() + 24;
  std::vector<u8> blob = w.Finish();
  Platform::StoreBE<u64>(&blob[at], kWaveClip);
  return blob;
}

class PlacedPlayerWithAnAnimationSet : public PlacedPlayer {
 protected:
  Tools::PackRecipe ScenePacks() const override {
    return Packs(1, kAnimSet,
                 {SceneTest::PackBlob(kWaveClip, "ComboAnimBlob",
                                      Tools::WriteComboAnim(TestSupport::RampClip(1, {0, 0, 0}, {1, 0, 0}, 1.0f, 10))),
                  SceneTest::PackBlob(kAnimSet, "AnimationSet", AnimationSet())});
  }
};

TEST_F(PlacedPlayerWithAnAnimationSet, FillsThePlayersTableWithTheSetsStates) {
  ASSERT_TRUE(Enter());
  auto* player = dynamic_cast<zExercisePlayer*>(zServices::Players().Player(0));
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->playerAnimTable, nullptr);
  const xAnimState* wave = xAnimTableGetStateByName(player->playerAnimTable, "Wave");
  ASSERT_NE(wave, nullptr) << "the set's state joins the actions' states";
  ASSERT_NE(wave->Data, nullptr);
  const xAnimState* idle = xAnimTableGetStateByName(player->playerAnimTable, "Idle01");
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->Data, wave->Data) << "an action's state without a file borrows the set's first";
  EXPECT_TRUE(idle->UserFlags & kAnimStateUserBorrowedFile);
}

}  // namespace PlacedPlayerTest
