// A level written with the tools whose placed player the game binds to the
// studio's exercise player: the player resources make the player from the
// players' pack "PLYX" that the scene-player mapping names for 'LV01'.
//
//   class MyTest : public SceneTest::PlacedPlayerScene {
//     Tools::PackRecipe ScenePacks() const override { ... }  // the level and "/jorv/global_scenes/players/plyx"
//   };
//   TEST_F(MyTest, X) { ASSERT_TRUE(Enter()); zServices::Players().Player(0) ... }
#pragma once

#include "tests/Game/Scene/PackedSceneFixture.h"

#include <vector>

namespace SceneTest {

// A uid reference record: the name's hash and the uid.
std::vector<u8> UIDReferenceBlob(const char* name, u64 uid);

class PlacedPlayerScene : public PackedScene {
 protected:
  void SetUp() override;
  // Exits the game's scene when one is entered.
  void TearDown() override;
};

}  // namespace SceneTest
