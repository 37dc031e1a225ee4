// The main road of a save: packs written with the tools hold a scene with the
// player's content, a persistent counter, a portal and a save-load object. With an
// auto-save slot set, the portal's teleport saves through the queue and the
// save data writes "default1.sav" on storage; a second run, its counter back
// at the authored count, sends its save-load object "SaveLoad Request Load"
// and finds the counter at the count the first run saved.
#include "Core/x/xCounter.h"
#include "Core/x/xIni.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xserializer.h"
#include "Core/x/xstransvc.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/TRC/PowerControl.h"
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

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr u64 kSavedCounter = 0x300, kSavePortal = 0x500, kSaveLoadObject = 0x510;

Tools::PackRecipe SavePacks() {
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2,
                                {SceneTest::PackBlob(kSavePortal, "Portal", SaveTest::PortalBlob(kSavePortal, "jorv/levels/lv02", {})),
                                 SceneTest::PackBlob(kSaveLoadObject, "SaveLoad", SaveTest::SaveLoadBlob(kSaveLoadObject))}));
  // The counter is persistent (base flag 0x2) in the global pack.
  pack.domains.push_back(
      SceneTest::OneTableDomain("/jorv/global_scenes/bulk", 3, {SceneTest::PackBlob(kSavedCounter, "Counter", SaveTest::CounterBlob(kSavedCounter, 3, 3))}));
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
    zServices::Register(static_cast<zPlayerServices*>(nullptr));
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
    zServices::Scenes().GameExit();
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

}  // namespace
