// Customisation from a pack: a tool-written pack with one record of each
// customisation kind and a sound alert settings record is loaded through the
// asset world into a scene; every uid resolves through the entity manager to
// its object, and the master set up from the same pack finds its bodies,
// sets, fighters and trainers. A blob whose type hash the type table does not
// know is reported once per hash and load.
#include "Core/x/xString.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Sound/zSoundAlert.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/CustomizationWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace customization_pack_test {
namespace {

namespace pc = zPlayerCustomization;

constexpr u64 kSoundAlert = 0x6100;
// Blobs of types no row knows: two of one hash, one of another.
constexpr u64 kStrangeA = 0x6200;
constexpr u64 kStrangeB = 0x6201;
constexpr u64 kOddOne = 0x6202;
constexpr u32 kStrangeHash = 0x0DDBA11Au;
constexpr u32 kOddHash = 0xFEEDF00Du;
// A record of a declared type that has no row (an explosion's, looked up by
// uid by what explodes): data, not an unknown type.
constexpr u64 kExplosion = 0x6203;

Tools::CustomizationCatalogue Catalogue() {
  Tools::CustomizationCatalogue c;
  c.trainerSelectionCounter = 0x6300;
  return c;
}

std::vector<u8> SoundAlertRecord() {
  Tools::SchemaWriter w(Vuva::kSoundAlertSettingsRecord);
  Tools::SchemaWriter::Node root = w.Root();
  root.Embed("base").SetU64("id", kSoundAlert).Set("baseType", Tools::TypeHash("SoundAlertSettings"));
  root.Set("CloseAlertRange", 12.0);
  return w.Finish();
}

Tools::PackRecipe CustomizationPack() {
  std::vector<Tools::BlobRecipe> blobs = Tools::CustomizationBlobs(Catalogue());
  blobs.push_back(SceneTest::PackBlob(kSoundAlert, "SoundAlertSettings", SoundAlertRecord()));
  blobs.push_back(Tools::BlobRecipe{kStrangeA, kStrangeHash, std::vector<u8>(32, 0), 1, 0, 32});
  blobs.push_back(Tools::BlobRecipe{kStrangeB, kStrangeHash, std::vector<u8>(32, 0), 1, 0, 32});
  blobs.push_back(Tools::BlobRecipe{kOddOne, kOddHash, std::vector<u8>(32, 0), 1, 0, 32});
  blobs.push_back(Tools::BlobRecipe{kExplosion, xStrHash("ExplosionAsset"), std::vector<u8>(32, 0), 1, 0, 32});
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2, std::move(blobs)));
  return pack;
}

class CustomizationFromPack : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return CustomizationPack(); }
  void SetUp() override {
    pc::ResetForTests();
    PackedScene::SetUp();
  }
  void TearDown() override {
    PackedScene::TearDown();
    pc::ResetForTests();
  }

  template <class T>
  static T* Object(u64 uid) {
    World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uid);
    return h ? dynamic_cast<T*>(h->GetEntity()) : nullptr;
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(CustomizationFromPack, EveryRecordBecomesItsObjectAndTheMasterFindsThem) {
  const Tools::CustomizationCatalogue c = Catalogue();
  const u64 uids[10] = {c.master,      c.body,    c.textureSet, c.colorSet, c.tattooSet,
                        c.materialSet, c.fighter, c.trainer,    c.preset,   c.loadSet};
  for (int i = 0; i < 10; ++i) {
    const unsigned tid = Util::RTTID_FindTypeByHash(Tools::TypeHash(Tools::kCustomizationKinds[i]));
    ASSERT_NE(tid, 0u) << Tools::kCustomizationKinds[i] << " has a row";
    EXPECT_NE(Util::g_rttidDataTable[tid].createCB, nullptr) << Tools::kCustomizationKinds[i];
  }
  ASSERT_TRUE(Enter());
  for (int i = 0; i < 10; ++i) {
    World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(uids[i]);
    ASSERT_NE(h, nullptr) << Tools::kCustomizationKinds[i];
    EXPECT_EQ(h->typeID, Util::RTTID_FindTypeByHash(Tools::TypeHash(Tools::kCustomizationKinds[i])));
  }
  pc::Master* master = Object<pc::Master>(c.master);
  pc::Body* body = Object<pc::Body>(c.body);
  pc::TextureSet* textures = Object<pc::TextureSet>(c.textureSet);
  pc::ColorSet* colours = Object<pc::ColorSet>(c.colorSet);
  pc::TattooSet* tattoos = Object<pc::TattooSet>(c.tattooSet);
  pc::MaterialSet* materials = Object<pc::MaterialSet>(c.materialSet);
  pc::Fighter* fighter = Object<pc::Fighter>(c.fighter);
  pc::Trainer* trainer = Object<pc::Trainer>(c.trainer);
  pc::Preset* preset = Object<pc::Preset>(c.preset);
  ASSERT_TRUE(master && body && textures && colours && tattoos && materials && fighter && trainer && preset);
  EXPECT_NE(Object<pc::LoadSet>(c.loadSet), nullptr);
  auto* alert = dynamic_cast<zSoundAlertSettings*>(World::GetEntityManager()->FindHandle(kSoundAlert)->GetEntity());
  ASSERT_NE(alert, nullptr) << "a record typed by its schema name makes its object";
  EXPECT_EQ(static_cast<float>(alert->asset->CloseAlertRange), 12.0f);

  // The preset from its record, indexed by section.
  EXPECT_EQ(preset->gender, static_cast<u32>(Vuva::eGender_Female));
  EXPECT_EQ(preset->numSections, 2u);
  EXPECT_EQ(preset->sections[Vuva::eSection_Top].Color, Vuva::eColor_Blue);
  EXPECT_EQ(preset->sections[Vuva::eSection_Feet].Pattern, Vuva::ePattern_Pattern2);
  EXPECT_EQ(colours->colorDefs[Vuva::eColor_Blue].swatchUID, c.swatch);

  // The master is the game's and resolves its tree from the pack.
  ASSERT_EQ(pc::GetMaster(), master);
  pc::Initialize();
  ASSERT_TRUE(master->isSetup);
  EXPECT_EQ(master->colorSet, colours);
  EXPECT_EQ(master->tattooSet, tattoos);
  ASSERT_EQ(master->tattooSet->tattooDescsCount, 1u);
  EXPECT_STREQ(master->tattooSet->tattooDescs[0].description, "Tribal");
  ASSERT_EQ(master->fightersCount, 1u);
  EXPECT_EQ(master->fighters[0], fighter);
  EXPECT_EQ(static_cast<u64>(master->fighters[0]->asset->PlayerTemplate), c.fighterTemplate);
  EXPECT_EQ(master->GetTrainer(Vuva::eTrainer_Default), trainer);
  ASSERT_EQ(master->gendersCount, 1u);
  ASSERT_EQ(master->genders[0].bodiesCount, 1u);
  EXPECT_EQ(master->genders[0].bodies[0], body);
  EXPECT_TRUE(body->isLocked);
  EXPECT_EQ(body->materialSet, materials);
  ASSERT_EQ(body->sectionsCount, 1u);
  ASSERT_EQ(body->sections[0].stylesCount, 1u);
  EXPECT_EQ(body->sections[0].styles[0].textureSet, textures);
  ASSERT_EQ(textures->patternsCount, 1u);
  ASSERT_EQ(textures->patterns[0].colorsCount, 1u);
  EXPECT_EQ(textures->patterns[0].colors[0].colorSet, colours);
  EXPECT_TRUE(textures->patterns[0].colors[0].isLocked);
}

TEST_F(CustomizationFromPack, ABlobOfAnUnknownTypeIsReportedOncePerHashAndLoad) {
  TestSupport::ReportCapture reports;
  ASSERT_TRUE(Enter());
  World::EntityManager* mgr = World::GetEntityManager();
  ASSERT_NE(mgr->FindHandle(kStrangeA), nullptr);
  EXPECT_EQ(mgr->FindHandle(kStrangeA)->typeID, 0u);
  EXPECT_EQ(mgr->FindHandle(kStrangeB)->GetEntity(), nullptr);
  const std::string strange = "has type hash 0DDBA11A, which no type of the type table has";
  EXPECT_EQ(Count(reports.text(), strange), 1u) << reports.text();
  EXPECT_TRUE(reports.Has("asset 0000000000006200 has type hash 0DDBA11A")) << "the first blob's uid is named";
  EXPECT_EQ(Count(reports.text(), "has type hash FEEDF00D"), 1u) << "another hash is reported on its own";
  EXPECT_FALSE(reports.Has("has type hash 90D2EE7C")) << "the sound alert settings' hash is known";
  ASSERT_NE(Schema::FindDeclaration(xStrHash("ExplosionAsset")), nullptr);
  EXPECT_FALSE(reports.Has("asset 0000000000006203")) << "a declared record without a row is data, not unknown";

  // Leaving and entering again is a new load: the hashes are reported again.
  ASSERT_TRUE(Leave(0));
  ASSERT_TRUE(Enter());
  EXPECT_EQ(Count(reports.text(), strange), 2u) << reports.text();
}

}  // namespace
}  // namespace customization_pack_test
