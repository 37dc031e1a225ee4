// The studio's exercise player placed in a scene from packs written with
// the tools: the scene's pack holds the placed player (slot index given)
// and whatever a test adds; the players' pack holds the template, the
// character and the "PLYX" reference. The fixture maps 'LV01' to "PLYX",
// lets the exercise player be made for slot 1, and leaves the game at its
// end.
//
//   class MyTest : public PlacedPlayerTest::PlacedPlayer {
//     Tools::PackRecipe ScenePacks() const override { return PlacedPlayerTest::Packs(1, 0, {}, {myBlob}); }
//   };
#pragma once

#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tools/PackWriter.h"

#include <vector>

namespace PlacedPlayerTest {

constexpr u64 kPlaced = 0x2100, kTemplate = 0x4100, kCharacter = 0x4101, kReference = 0x4102;
constexpr u64 kModel = 0x4200;  // a model uid that no pack holds

// The placed player of slot index, standing at (1, 0, 2) turned a quarter,
// with one link.
std::vector<u8> PlacedPlayerBlob(s32 index);
std::vector<u8> Template();
// A character asset: its model instance names the model, and it may name
// an animation set.
std::vector<u8> Character(u64 animationSet = 0);
std::vector<u8> Reference(const char* name, u64 uid);
// The scene's pack (the placed player and level) and the players' pack
// (with more).
Tools::PackRecipe Packs(s32 placedIndex, u64 animationSet = 0, std::vector<Tools::BlobRecipe> more = {},
                        std::vector<Tools::BlobRecipe> level = {});

class PlacedPlayer : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return Packs(placedIndex); }
  void SetUp() override;
  void TearDown() override;

  s32 placedIndex = 1;
};

}  // namespace PlacedPlayerTest
