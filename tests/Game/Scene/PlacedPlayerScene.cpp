/*
 * Builds the packs for a level with one placed player and sets up the player resources that make
 * that player. The blob functions write one record each, and Packs joins them by uid: the
 * reference ties the hash of "PLYX" to kTemplate, the template names kCharacter, and the character
 * record names kModel. SetUp maps LV01 to PLYX, so the mapping text, the reference name and the
 * players' domain path have to stay in step.
 */
#include "tests/Game/Scene/PlacedPlayerScene.h"

#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <cstring>
#include <string>

namespace PlacedPlayerTest {

std::vector<u8> PlacedPlayerBlob(s32 index) {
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
  // The link carries kPlaced, this record's own uid, so the ControlOn it holds for a reset is
  // addressed to the placed player itself.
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

std::vector<u8> Reference(const char* name, u64 uid) {
  Tools::SchemaWriter r(Vuva::kUIDReferenceRecord);
  r.Root().Set("nameHash", xStrHash(name)).SetU64("aid", uid);
  return r.Finish();
}

Tools::PackRecipe Packs(s32 placedIndex, u64 animationSet, std::vector<Tools::BlobRecipe> more,
                        std::vector<Tools::BlobRecipe> level) {
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  // Goes in front of the caller's blobs, so the level domain holds the placed player even when
  // level is empty.
  level.insert(level.begin(), SceneTest::PackBlob(kPlaced, "PlayerJQ", PlacedPlayerBlob(placedIndex)));
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2, std::move(level)));
  std::vector<Tools::BlobRecipe> players = {SceneTest::PackBlob(kTemplate, "PlayerTemplate", Template()),
                                            SceneTest::PackBlob(kCharacter, "CharacterAssets", TestSupport::CharacterRecord(kModel, animationSet)),
                                            SceneTest::PackBlob(kReference, "UIDReference", Reference("PLYX", kTemplate))};
  for (Tools::BlobRecipe& b : more) players.push_back(std::move(b));
  pack.domains.push_back(SceneTest::OneTableDomain("/jorv/global_scenes/players/plyx", 4, std::move(players)));
  return pack;
}

void PlacedPlayer::SetUp() {
    PackedScene::SetUp();
    zGameRegisterSteps();
    zPlayerRegisterServices();
    // Reset before the create function and the mapping are set, so that both go onto fresh state.
    zPlayerResourcesReset();
    zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
    const std::string settings = "ScenePlayerMapping = LV01 PLYX\n";
    // The parser takes a mutable pointer into settings, which is declared first and so outlives
    // ini.
    xIniFile* ini = xIniParse(const_cast<char*>(settings.data()), static_cast<int>(settings.size()));
    zPlayerResourcesParseScenePlayerMapping(ini);
    xIniDestroy(ini);
    zPlayerResourcesSetNextScene(SceneTest::LV01);
}

void PlacedPlayer::TearDown() {
    // A test can end without entering a scene, so the exit depends on sceneCur; it runs while the
    // player resources and the base fixture are still up.
    if (globals.sceneCur) zGameExit();
    zPlayerResourcesReset();
    PackedScene::TearDown();
}
}  // namespace PlacedPlayerTest
