// Groups and the game's players: the scene's placed player, made by the
// player resources and kept in the game's player container, joins the "all
// players" group when the game's scene entry has set the groups up, and any
// group that hears "Group Add All Players" takes it too.
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Engine/World/Entity.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/Scene/PlacedPlayerScene.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace all_players_group_test {
namespace {

const u64 kAllPlayers = World::UID_Make64Bit(xGroup::kAllPlayersGroupUID);
constexpr u64 kOther = 0x2200;

Tools::BlobRecipe Group(u64 uid) {
  return SceneTest::PackBlob(uid, "Group", TestSupport::GroupBlob(uid, {.maxDynamicSize = 2}));
}

class AllPlayersGroup : public PlacedPlayerTest::PlacedPlayer {
 protected:
  Tools::PackRecipe ScenePacks() const override {
    return PlacedPlayerTest::Packs(placedIndex, 0, {}, {Group(kAllPlayers), Group(kOther)});
  }
};

TEST_F(AllPlayersGroup, TheScenesPlayerJoinsTheAllPlayersGroupAndAnyGroupThatIsAskedTo) {
  ASSERT_TRUE(Enter());
  ASSERT_EQ(zPlayerCount(), 1) << "the container keeps the player the scene places";
  xBase* player = zPlayerAt(0);
  auto* all = dynamic_cast<xGroup*>(zSceneFindObject(kAllPlayers));
  auto* other = dynamic_cast<xGroup*>(zSceneFindObject(kOther));
  ASSERT_NE(all, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(all->GetNumItems(), 1u);
  EXPECT_EQ(all->GetItem(0), player);
  EXPECT_EQ(other->GetNumItems(), 0u) << "the scene entry fills the all-players group alone";

  zEntEvent(other, eEvent_GroupAddAllPlayers);
  ASSERT_EQ(other->GetNumItems(), 1u);
  EXPECT_EQ(other->GetItem(0), player);
  zEntEvent(other, eEvent_GroupAddAllPlayers);
  EXPECT_EQ(other->GetNumItems(), 1u) << "a player already in the group is not added again";
}

}  // namespace
}  // namespace all_players_group_test
