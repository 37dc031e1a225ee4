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
#include "tests/Game/Scene/PackedSceneFixture.h"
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

TEST_F(PlacedPlayer, TheScenesPlacedPlayerBindsTheExercisePlayerToItsTemplateAndRecord) {
  ASSERT_TRUE(Enter());
  ASSERT_EQ(zPlayerCount(), 1) << "the container keeps the player the scene places";
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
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
  EXPECT_EQ(zPlayerCount(), 0) << "no placed player bound: the scene keeps none";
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
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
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
