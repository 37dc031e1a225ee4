// A scene from packs written with the tools, loaded by the engine's loader
// through the game core's scene asset service and entered through the game's
// own scene entry.
//
//   class MyTest : public SceneTest::PackedScene {
//     Tools::PackRecipe ScenePacks() const override { return MyPacks(); }
//   };
//   TEST_F(MyTest, X) {
//     ASSERT_TRUE(LoadGlobal(SceneTest::BULK, "/jorv/global_scenes/bulk"));
//     ASSERT_TRUE(Enter());                 // 'LV01', "jorv/levels/lv01"
//     ...
//     ASSERT_TRUE(Leave(handlesLeft));
//   }
#pragma once

#include "tests/Support/LoaderFixture.h"

namespace SceneTest {

class PackedScene : public AssetTest::LoadSetFixture {
 protected:
  // The disc's pack, written and registered by SetUp.
  virtual Tools::PackRecipe ScenePacks() const = 0;
  // All of the disc's packs, when it has more than one.
  virtual std::vector<Tools::PackRecipe> DiscPacks() const { return {ScenePacks()}; }
  void SetUp() override;
  // Leaves a scene still entered and unloads the global packs 'BULK' and
  // 'MNUS'; the game's modules and what its scene entry set (the game's
  // state, the fade, the rumble options) go back to the start.
  void TearDown() override;

  static bool LoadGlobal(u32 id, const char* path);
  // The game's scene entry of 'LV01', the loader updated between steps.
  static bool Enter();
  // The same for another scene and its pack path.
  static bool Enter(u32 id, const char* path);
  // Leaves, and waits until the loaded handles are down to handles.
  static bool Leave(int handles);
};

}  // namespace SceneTest
