// The main road of a save: packs written with the tools hold a scene with the
// player's content, a persistent counter, a portal and a save-load object. With an
// auto-save slot set, the portal's teleport saves through the queue and the
// save data writes "default1.sav" on storage; a second run, its counter back
// at the authored count, sends its save-load object "SaveLoad Request Load"
// and finds the counter at the count the first run saved.
#include "Core/x/xCounter.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xserializer.h"
#include "Core/x/xstransvc.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zServices.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Platform/NAND/NAND.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr u64 kSavedCounter = 0x300, kSavePortal = 0x500, kSaveLoadObject = 0x510;

// The global pack's blobs beyond the counter are `globalExtras`.
Tools::PackRecipe SavePacks(std::vector<Tools::BlobRecipe> globalExtras = {}) {
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2,
                                {SceneTest::PackBlob(kSavePortal, "Portal", SaveTest::PortalBlob(kSavePortal, "jorv/levels/lv02", {})),
                                 SceneTest::PackBlob(kSaveLoadObject, "SaveLoad", SaveTest::SaveLoadBlob(kSaveLoadObject))}));
  // The counter is persistent (base flag 0x2) in the global pack.
  globalExtras.insert(globalExtras.begin(),
                      SceneTest::PackBlob(kSavedCounter, "Counter", SaveTest::CounterBlob(kSavedCounter, 3, 3)));
  pack.domains.push_back(SceneTest::OneTableDomain("/jorv/global_scenes/bulk", 3, std::move(globalExtras)));
  pack.domains.push_back(SceneTest::OneTableDomain("/jorv/global_scenes/players/plyd", 4, {}));
  return pack;
}

class SaveDemo : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return SavePacks(); }
  void SetUp() override {
    PackedScene::SetUp();
    zGameRegisterSteps();
    zPlayerRegisterServices();
    zPlayerResourcesReset();
    const std::string settings = "ScenePlayerMapping = LV01 PLYD\n";
    xIniFile* ini = xIniParse(const_cast<char*>(settings.data()), static_cast<int>(settings.size()));
    zPlayerResourcesParseScenePlayerMapping(ini);
    xIniDestroy(ini);
    xSerialReset();
    xSerialStartup(6, g_xser_sizeinfo);
    zSaveLoadReset();
    zSaveHooksClear();

    TRC::ResetShutdownStateForTests();
    TRC::MsgBoxManager::Instance.Reset();
    TRC::g_saveData.Reset();
    save().Startup();
    bool booted = false;
    gBooted = &booted;
    save().StartBootupCheck([](int result, int) { *gBooted = result == TRC::eSaveResult_OK; }, 0);
    ASSERT_TRUE(StepSaveData([&] { return booted; }));
    char home[NAND_MAX_PATH];
    NANDGetHomeDir(home);
    slotFile = StoragePath(std::string(home) + "/default1.sav");
  }
  void TearDown() override {
    if (globals.sceneCur) zGameExit();
    TRC::MsgBoxManager::Instance.Reset();
    TRC::g_saveData.Reset();
    TRC::g_saveData.facade = nullptr;
    zSaveLoadReset();
    zPlayerResourcesReset();
    xSerialReset();
    PackedScene::TearDown();
  }
  static TRC::SaveLoad& save() { return TRC::trcModule->saveLoad; }
  // Steps the save data (a step of console time each) until done answers
  // true; false after a simulated half hour.
  template <class F>
  static bool StepSaveData(F done) {
    for (int i = 0; i < 60 * 60 * 30; ++i) {
      if (done()) return true;
      Platform::AdvanceClock();
      save().Update();
      TRC::MsgBoxManager::Instance.Update();
    }
    return done();
  }
  // A run: the global pack and the scene entered from scratch.
  static xCounter* Run() {
    zPlayerResourcesSetNextScene(SceneTest::LV01);
    if (!LoadGlobal(SceneTest::BULK, "/jorv/global_scenes/bulk") || !Enter()) return nullptr;
    return dynamic_cast<xCounter*>(zSceneFindObject(kSavedCounter));
  }
  // The end of a run: the scene left and the global pack unloaded.
  static bool EndRun() {
    zGameExit();
    xSTUnLoadSceneMany(SceneTest::BULK, 7);
    return UpdateUntil(
        [] { return !Domains::IsDomainUnloading() && World::GetEntityManager()->HandleCount() == 0; });
  }
  // The slot file holds a save: its header is not marked empty and counts a
  // payload.
  bool SlotWritten() const {
    const std::vector<unsigned char> file = TestSupport::ReadHostFile(slotFile);
    if (file.size() < sizeof(TRC::SaveDataHeader)) return false;
    TRC::SaveDataHeader h;
    std::memcpy(&h, file.data(), sizeof h);
    return h.empty == 0 && h.actualDataSize > 0;
  }

  std::string slotFile;
  static inline bool* gBooted = nullptr;
};

TEST_F(SaveDemo, APortalsAutoSaveWritesTheSlotAndTheNextRunLoadsTheCounterFromIt) {
  xCounter* counter = Run();
  ASSERT_NE(counter, nullptr);
  ASSERT_EQ(globals.sceneCur->num_global_persistant, 1u);
  EXPECT_TRUE(globals.playerLoaded) << "the player's content is in";
  EXPECT_EQ(counter->GetCount(0), 3);
  for (int i = 0; i < 4; ++i) zEntEvent(counter, eEvent_Increment);
  ASSERT_EQ(counter->GetCount(0), 7);
  ASSERT_FALSE(SlotWritten());

  globals.autoSaveSlot[0] = 1;
  save().ForceNextSave();
  Vuva::EventAny teleport(4);
  zEntEvent(zSceneFindObject(kSavePortal), zPortalEvents::TeleportPlayer, &teleport);
  EXPECT_TRUE(globals.sceneCur->pendingPortal.IsPending());
  EXPECT_EQ(globals.sceneCur->pendingPortal.GetSceneID(), SceneTest::LV02);
  ASSERT_TRUE(StepSaveData([&] { return !globals.AutoSaving && !save().IsSaveSystemBusy() && SlotWritten(); }));
  const TRC::SaveDataHeader* header = save().GetSaveDesc(1, 0);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->empty, 0);
  ASSERT_TRUE(EndRun());

  // The second run starts with an empty buffer and the authored count.
  xSerialWipeMainBuffer(0);
  counter = Run();
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->GetCount(0), 3);
  zEntEvent(zSceneFindObject(kSaveLoadObject), zSaveLoadEvents::RequestLoad);
  ASSERT_TRUE(StepSaveData([&] { return !zSaveDataNS::sceneLoad && !save().IsSaveSystemBusy(); }));
  EXPECT_EQ(counter->GetCount(0), 7) << "loaded from default1.sav";
  EXPECT_TRUE(save().lastRequestSucceeded);
}

// The save screen's banner: the global pack also holds a banner texture and
// a save icon texture, named "Save_Banner_UIDRef" and "Save_Icon_01_UIDRef"
// by uid references. The game's first scene entry hands them to the save
// data, and a save whose slot file is missing writes their images into the
// storage folder's "banner.bin"; a pack without them leaves its images blank.
constexpr u64 kBannerImage = 0x600, kBannerTexture = 0x601, kIconImage = 0x602, kIconTexture = 0x603,
              kBannerName = 0x604, kIconName = 0x605;

std::vector<u8> Pattern(size_t n, u8 seed) {
  std::vector<u8> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<u8>(seed + i * 7 + (i >> 8));
  return bytes;
}

Tools::BlobRecipe RowBlob(u64 uid, unsigned row, std::vector<u8> bytes) {
  Util::RTTID_TableInit();
  return Tools::BlobRecipe{uid, Util::g_rttidDataTable[row].wmlType, std::move(bytes), 1, 0, 32};
}

Tools::BlobRecipe NameBlob(u64 uid, const char* name, u64 aid) {
  Tools::SchemaWriter w(Vuva::kUIDReferenceRecord);
  w.Root().Set("nameHash", xStrHash(name)).SetU64("aid", aid);
  return RowBlob(uid, Util::RTTID_UIDReference, w.Finish());
}

Tools::BlobRecipe TextureBlob(u64 uid, u64 image) {
  Tools::TextureResourceRecipe t;
  t.imageBlobID = image;
  return RowBlob(uid, Util::RTTID_Texture, Tools::WriteTextureResource(t));
}

class BannerSaveDemo : public SaveDemo {
 protected:
  // The save data looks textures up as the save module's start-up has it.
  void SetUp() override {
    TRC::SetTextureDataLookup(&World::TextureResourceImage);
    SaveDemo::SetUp();
  }
  void TearDown() override {
    SaveDemo::TearDown();
    TRC::SetTextureDataLookup(nullptr);
  }
  // Four-byte texels: 96 x 64 fill the banner image, 48 x 24 the icon.
  Tools::PackRecipe ScenePacks() const override {
    if (!withImages) return SavePacks();
    return SavePacks({RowBlob(kBannerImage, Util::RTTID_RawBlob,
                              Tools::WriteRgbaTextureFile(96, 64, Pattern(96 * 64 * 4, 21))),
                      TextureBlob(kBannerTexture, kBannerImage),
                      RowBlob(kIconImage, Util::RTTID_RawBlob, Tools::WriteRgbaTextureFile(48, 24, Pattern(48 * 24 * 4, 22))),
                      TextureBlob(kIconTexture, kIconImage), NameBlob(kBannerName, "Save_Banner_UIDRef", kBannerTexture),
                      NameBlob(kIconName, "Save_Icon_01_UIDRef", kIconTexture)});
  }
  // The first run's auto-save into a slot whose file is missing (the boot
  // check made the slots and a banner before any scene; both are taken away),
  // and the banner file it leaves.
  std::vector<unsigned char> SaveOnce() {
    char home[NAND_MAX_PATH];
    NANDGetHomeDir(home);
    const std::string banner = StoragePath(std::string(home) + "/banner.bin");
    if (!Run()) return {};
    std::remove(banner.c_str());
    std::remove(slotFile.c_str());
    if (withImages) {
      image = static_cast<const u8*>(World::TextureResourceImage(kBannerTexture, TRC::SaveData::kBannerImageSize));
      icon = static_cast<const u8*>(World::TextureResourceImage(kIconTexture, TRC::SaveData::kBannerIconSize));
    }
    globals.autoSaveSlot[0] = 1;
    save().ForceNextSave();
    Vuva::EventAny teleport(4);
    zEntEvent(zSceneFindObject(kSavePortal), zPortalEvents::TeleportPlayer, &teleport);
    if (!StepSaveData([&] { return !globals.AutoSaving && !save().IsSaveSystemBusy() && SlotWritten(); })) return {};
    return TestSupport::ReadHostFile(banner);
  }

  bool withImages = true;
  const u8* image = nullptr;
  const u8* icon = nullptr;
};

TEST_F(BannerSaveDemo, ASaveIntoAMissingSlotWritesTheBannerTexturesImagesIntoTheBannerFile) {
  const std::vector<unsigned char> banner = SaveOnce();
  ASSERT_EQ(banner.size(), static_cast<size_t>(TRC::SaveData::kBannerSize));
  ASSERT_NE(image, nullptr) << "the banner texture loaded with the global pack";
  ASSERT_NE(icon, nullptr);
  const size_t imageAt = 0xA0, iconAt = imageAt + TRC::SaveData::kBannerImageSize;
  EXPECT_TRUE(std::equal(image, image + TRC::SaveData::kBannerImageSize, banner.begin() + imageAt));
  EXPECT_TRUE(std::equal(icon, icon + TRC::SaveData::kBannerIconSize, banner.begin() + iconAt));
  EXPECT_NE(std::count(banner.begin() + imageAt, banner.end(), 0), static_cast<long>(banner.size() - imageAt))
      << "not blank";
}

class BlankBannerSaveDemo : public BannerSaveDemo {
 protected:
  void SetUp() override {
    withImages = false;
    BannerSaveDemo::SetUp();
  }
};

TEST_F(BlankBannerSaveDemo, WithoutTheTexturesTheBannersImagesAreBlank) {
  const std::vector<unsigned char> banner = SaveOnce();
  ASSERT_EQ(banner.size(), static_cast<size_t>(TRC::SaveData::kBannerSize));
  EXPECT_EQ(std::count(banner.begin() + 0xA0, banner.end(), 0), static_cast<long>(banner.size() - 0xA0));
}

}  // namespace
