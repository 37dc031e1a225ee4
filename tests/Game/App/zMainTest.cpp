#include "Core/Wii/iSystem.h"
#include "Core/x/xGameInterface.h"
#include "Core/x/xDecal.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Core/x/xTRC.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/View.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/System/Module.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/UI/Font.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/App/zMainJQModule.h"
#include "Game/App/zCheat.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Effects/zTextHost.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/Host/Settings.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Game/UI/MovieBytes.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/Stops.h"

#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using TestSupport::RenderAssets;

using EngineJQ::zMainJQModule;

constexpr u32 kWRST = xUtil_MakeTag('W', 'R', 'S', 'T');
constexpr u32 kMNLS = xUtil_MakeTag('M', 'N', 'L', 'S');
constexpr u32 kFONT = xUtil_MakeTag('F', 'O', 'N', 'T');
constexpr u32 kBULK = xUtil_MakeTag('B', 'U', 'L', 'K');

// Assets the start-up finds by name: blobs of the running entity world,
// named by uid-map records of a ready pack.
class NamedAssets {
 public:
  // A named blob; its asset.
  const void* Add(const char* name, u64 uid) {
    pack_.Add(world_.AddHashed(uid, Tools::TypeHash("RawBlob"), std::vector<u8>(16, 0x5A)));
    pack_.Name(name, uid);
    return World::GetEntityManager()->FindAsset(uid);
  }
  // A name for a uid only.
  void Name(const char* name, u64 uid) { pack_.Name(name, uid); }
  // A named full-screen movie asset whose movie blob (uid + 1, the movie
  // file) is active, so that the Flash host knows the file; the asset.
  const void* AddMovie(const char* name, u64 uid, const char* file) {
    World::EntityHandleBase* blob =
        world_.AddHashed(uid + 1, Tools::TypeHash("ScaleformBlob"), MovieTest::BlobBytes(file));
    blob->Activate(Util::Referrer(this));
    blobs_.push_back(blob);
    pack_.Add(world_.AddHashed(uid, MovieTest::kMovieTypeHash, MovieTest::FullscreenAssetBytes(uid, uid + 1)));
    pack_.Name(name, uid);
    return World::GetEntityManager()->FindAsset(uid);
  }
  ~NamedAssets() {
    for (World::EntityHandleBase* h : blobs_) h->Deactivate(Util::Referrer(this));
  }

 private:
  TestSupport::EntityWorld world_;
  TestSupport::LoadedPack pack_;
  std::vector<World::EntityHandleBase*> blobs_;
};

// The Flash module over the game's coordinator, with the kit's logs and
// movie-call script emptied first: its updates advance the movies' views
// and release those of stopped movies.
class FlashUpdates {
 public:
  FlashUpdates() {
    Platform::GFx::Reset();
    mod_->curState = Scaleform::eState_Stopped;
    mod_->firstFrame = true;
    mod_->Startup(2);
  }
  ~FlashUpdates() {
    mod_->coordinator = nullptr;
    Platform::GFx::Reset();
  }
  // The movies tell their owners what they do during their Advances.
  static void Script(const std::string& text) {
    std::string error;
    ASSERT_TRUE(Platform::GFx::LoadScript(text, &error)) << error;
  }
  void Step() {
    mod_->Update(3);
    mod_->SwapUpdate(2);
  }
  // Whether a view of the movie file plays; whether one is there at all
  // (a stopped movie's view is released in a later update).
  static bool Showing(const char* file) { return Views(file, false) > 0; }
  static bool Released(const char* file) { return Views(file, true) == 0; }

 private:
  static int Views(const char* file, bool dying) {
    Scaleform::Coordinator* c = Scaleform::Coordinator::GetCoord();
    const Scaleform::MovieNode* movie = c->GetMovieByFilename(file);
    int n = 0;
    for (Scaleform::ViewNode* v : c->pMovieViews)
      if (movie && v->movie == movie && (dying || !v->destroyed)) ++n;
    return n;
  }

 private:
  Scaleform::ScaleformModule* mod_ = Scaleform::scaleformModule;
};

class MainInit : public GameTest::GameFixture {
 protected:
  // Steps the front end (zMainLoopBodyFirst) until it answers true, at most
  // max steps: the player's choice is a portal of the menu scene to path,
  // taken after the menu's frames-th frame. The steps, or -1.
  int RunFrontEnd(int frames, const char* path, int max = 100) {
    const int before = rec.Count("MenuLoop");
    for (int steps = 1; steps <= max; ++steps) {
      if (zMainLoopBodyFirst()) return steps;
      if (rec.Count("MenuLoop") - before == frames && globals.sceneCur && !globals.sceneCur->pendingPortal.IsPending())
        globals.sceneCur->pendingPortal.Set(path);
    }
    return -1;
  }
  // The calls happened in this order (others may come between them).
  void ExpectInOrder(const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& w : wanted) {
      const std::vector<std::string>& calls = rec.Calls();
      while (at < calls.size() && calls[at] != w) ++at;
      ASSERT_LT(at, calls.size()) << w << " not found in order";
      ++at;
    }
  }
};

TEST_F(MainInit, WithoutTheMenuOnBootTheStrapScreenIsSkipped) {
  WriteSettings(
      "ShowMenuOnBoot = 0\nDefaultRegion = EN_US\nBOOT = jorv/global_scenes/boot\n"
      "[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n");
  // Port 2's pad went missing before start-up; a controller message is
  // left from before.
  xTRCPadsClear();
  xTRCPadInsert(2);
  xTRCPadSetState(0, TRC_PadMissing);
  xTRCPadDisplayMessage(1, 1);
  ASSERT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1);
  NamedAssets names;
  names.Name("ProgrammaticUIImmediateModel_reference", 77);
  zCameraTweakGlobal_Add(0x51, zCameraTweakNS::zCamTweak{});  // a tweak left from before
  achievmentsAllowed = false;
  globals.boundUpdateTime = 9;  // combat's counter from before
  ASSERT_EQ(sCamTweakCount, 1);
  // The first call returns after eInit, the second after the strap screen's
  // end; the third runs on to the end.
  EXPECT_FALSE(zMainInit());
  EXPECT_EQ(zMainGetInitState(), eDoneStrap);
  EXPECT_FALSE(zMainInit());
  EXPECT_EQ(zMainGetInitState(), eLanguageDone);
  EXPECT_TRUE(zMainInit());
  EXPECT_EQ(zMainGetInitState(), eFinishingMovies);
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0) << "the messages are set up: no controller message";
  // The text layout knows the "var" tag; text boxes and subtitles draw
  // through the game's host.
  EXPECT_NE(xtextbox::find_format_tag(substr::create("var", 3)), nullptr);
  EXPECT_NE(dynamic_cast<zTextHost*>(&xTextHostGet()), nullptr);

  EXPECT_TRUE(zCheatAchievementsAllowed()) << "the cheats are removed";
  EXPECT_EQ(TRC::trcModule->GetGameInterface(), &g_gameInterface) << "the console layer reaches the game";
  EXPECT_EQ(zSceneDependency::sceneDependencyCount, 1) << "the scene dependencies are read";
  zSceneDependency::Reset();
  ExpectInOrder({"DisableSplitScreens",
                 "EnableSplitScreens",
                 "ParseLanguageINI",
                 "AssetStartup",
                 "BuildPlayerDatabases",
                 "SetupProgramManager",
                 "SetLanguage",
                 "SetLocalizationCode EN_US",
                 "LoadPackFile FONT 1 /jorv/global_scenes/font",
                 "LoadingScreenStart",
                 "SetFontPrototype",
                 "LoadPackFile BULK 1 /jorv/global_scenes/bulk",
                 "LoadTextures",
                 "InitTRCMessages",
                 "HasFullscreen"});
  EXPECT_EQ(UI::FontModule::prototypeID, 77u) << "the engine's fonts take the prototype";
  UI::FontModule::prototypeID = 0;
  EXPECT_EQ(rec.Count("SetLanguage"), 2);  // at eInit and again after the strap screen
  EXPECT_EQ(globals.boundUpdateTime, 0u) << "combat is reset at start-up";
  EXPECT_TRUE(rec.Starting("LoadPackFile WRST").empty());
  EXPECT_TRUE(rec.Starting("UnloadPack").empty());
  EXPECT_EQ(xTRCPadGetStatePort(2), TRC_PadActive) << "a missing pad is active again";
  for (int port = 0; port < 4; ++port) EXPECT_EQ(xTRCPadGetPortWithPortPlayerMap(port), port) << "player " << port;
  xTRCPadsClear();
  for (const zPlayerInputPadMgr::PadData& slot : zPlayerInputNS::padManager.humanPads)
    EXPECT_NE(slot.pad, nullptr) << "the pad manager is started";
  EXPECT_EQ(gameSceneID, xUtil_MakeTag('B', 'O', 'O', 'T'));
  EXPECT_STREQ(zMainGetNextSceneName(), "jorv/global_scenes/boot");
  EXPECT_EQ(newGameSceneID, gameSceneID);
  EXPECT_STREQ(newGameScene, gameScene);
  // Level 0, the level after module start-up, the one before BULK and the
  // three of eLoadingBulk; the strap screen's level is gone.
  EXPECT_EQ(memWatermark->numWatermarks, 6);
  EXPECT_EQ(loopMemBaseIdx, 5);
  EXPECT_TRUE(globals.AllowIdleExtra);
  EXPECT_EQ(globals.autoSavePlayerPort[0], -1);
  EXPECT_FLOAT_EQ(globals.cameraBobbingPivotScale, 1.0f);
  EXPECT_EQ(sCamTweakCount, 0) << "the camera tweak list is emptied";
}

// The engine's domain manager with one domain that is still unloading
// until the test says it is gone.
class UnloadingDomain {
 public:
  UnloadingDomain() : before_(Domains::domainModule.domainMgr) {
    mgr_.Init();
    domain_ = mgr_.CreateDomain("unloading");
    domain_->domStatus = Domains::Domain::UNLOADING;
    Domains::domainModule.domainMgr = &mgr_;
  }
  ~UnloadingDomain() {
    Gone();
    mgr_.Done();
    Domains::domainModule.domainMgr = before_;
  }
  void Gone() { domain_->domStatus = Domains::Domain::READY; }

 private:
  Domains::DomainMgr* before_;
  Domains::DomainMgr mgr_;
  Domains::Domain* domain_ = nullptr;
};

TEST_F(MainInit, PacksAreWaitedForOneStepAtATime) {
  WriteSettings("ShowMenuOnBoot = 0\n");
  rec.packSteps[kFONT] = 3;
  rec.packSteps[kBULK] = 2;
  EXPECT_FALSE(zMainInit());  // eInit
  {
    // Two steps waiting while a domain unloads.
    UnloadingDomain unloading;
    EXPECT_FALSE(zMainInit());
    EXPECT_FALSE(zMainInit());
    EXPECT_EQ(zMainGetInitState(), eDoneStrap);
    unloading.Gone();
  }
  // One step that leaves the strap screen; FONT answers at its fourth
  // question (four steps), BULK at its third (the step FONT finished in and
  // two more).
  EXPECT_EQ(RunMainInit(), 1 + 4 + 2);
  EXPECT_EQ(rec.Count("LoadPackFile FONT 1 /jorv/global_scenes/font"), 1);
  EXPECT_EQ(rec.Count("LoadPackFile BULK 1 /jorv/global_scenes/bulk"), 1);
}

// The wrist-strap screen's pack and the font pack are ones the game does
// without: a disc that lacks them says so in one line, and they are not
// asked for.
TEST_F(MainInit, PacksTheGameDoesWithoutAreSaidInOneLineWhenTheDiscLacksThem) {
  WriteSettings("ShowMenuOnBoot = 1\n");
  rec.packsNotOnDisc = {"/jorv/global_scenes/wrst", "/jorv/global_scenes/font"};
  TestSupport::ReportCapture reports;
  ASSERT_GT(RunMainInit(), 0);
  const std::string line =
      "game: the disc holds no pack 'WRST' (/jorv/global_scenes/wrst), 'FONT' (/jorv/global_scenes/font): the game does "
      "without\n";
  const std::string& text = reports.text();
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << "once";
  EXPECT_TRUE(rec.Starting("LoadPackFile WRST").empty());
  EXPECT_TRUE(rec.Starting("LoadPackFile FONT").empty());
  EXPECT_EQ(rec.Count("LoadPackFile BULK 1 /jorv/global_scenes/bulk"), 1);
}

TEST_F(MainInit, TheStrapScreenPlaysUntilItsMovieStops) {
  WriteSettings("ShowMenuOnBoot = 1\n");
  NamedAssets names;
  names.AddMovie("WristStrap_reference", 0x5701, "wriststrap.gfx");
  FlashUpdates flash;
  // The player's press: in its third frame the movie tells its owner to stop.
  FlashUpdates::Script("movie-calls 1\nmovie wriststrap.gfx\nafter 3 command MENU:Stop\n");
  rec.packSteps[kWRST] = 1;
  EXPECT_FALSE(zMainInit());  // WRST is loading
  EXPECT_EQ(zMainGetInitState(), eLoadingStrap);
  // The strap screen samples the controllers: the debug pad is chosen anew.
  zPlayerInputNS::padManager.humanPads[1].pad->SetPadType(zPlayerInputNS::PADTYPE_DEBUG);
  EXPECT_EQ(zPlayerInputNS::GetDebugPad(), nullptr);
  EXPECT_FALSE(zMainInit());  // loaded: the movie starts and the screen steps once
  EXPECT_EQ(zMainGetInitState(), eShowingStrapScreen);
  EXPECT_EQ(MovieTest::PauseType(), 4) << "the strap screen holds the menus' pause";
  EXPECT_EQ(zPlayerInputNS::GetDebugPad(), zPlayerInputNS::padManager.humanPads[1].pad);
  // The screen steps with the movie's frames until the movie has stopped;
  // the strap screen ends in the step that sees it stopped.
  int steps = 1;
  for (; steps < 20 && zMainGetInitState() == eShowingStrapScreen; ++steps) {
    flash.Step();
    EXPECT_FALSE(zMainInit());
    if (zMainGetInitState() == eShowingStrapScreen) {
      EXPECT_FALSE(FlashUpdates::Released("wriststrap.gfx")) << steps;
    }
  }
  EXPECT_EQ(zMainGetInitState(), eLanguageDone);
  EXPECT_EQ(MovieTest::PauseType(), 0) << "and gives it back at its end";
  EXPECT_TRUE(FlashUpdates::Released("wriststrap.gfx"));
  // The strap asset's movie played once, and its third frame was its last.
  const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("wriststrap.gfx", 1);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Platform::GFx::FindViewLog("wriststrap.gfx", 2), nullptr);
  EXPECT_EQ(std::count_if(log->calls.begin(), log->calls.end(),
                          [](const Platform::GFx::ViewCall& c) { return c.id == Platform::GFx::ViewCallId::Advance; }),
            3);
  ExpectInOrder({"LoadPackFile WRST 1 /jorv/global_scenes/wrst", "CreateMovie", "LoadTextures", "PlayMovie",
                 "SetPauseType", "AdvanceMovie", "ExitMovie", "SetPauseType", "UnloadPack WRST",
                 "DeleteMovie", "SetLanguage"});
  EXPECT_EQ(rec.Count("AdvanceMovie"), steps);
  EXPECT_FALSE(rec.Has("LoadPackFile FONT 1 /jorv/global_scenes/font"));
  EXPECT_GT(RunMainInit(), 0);
  EXPECT_TRUE(rec.Has("LoadPackFile FONT 1 /jorv/global_scenes/font"));
  EXPECT_EQ(memWatermark->numWatermarks, 6);
}

TEST_F(MainInit, WithoutTheStrapAssetTheScreenIsSkipped) {
  WriteSettings("ShowMenuOnBoot = 1\n");
  EXPECT_FALSE(zMainInit());
  EXPECT_EQ(zMainGetInitState(), eDoneStrap);
  EXPECT_TRUE(rec.Has("UnloadPack WRST"));
  EXPECT_FALSE(rec.Has("CreateMovie"));
  EXPECT_GT(RunMainInit(), 0);
}

// Two languages offered, one of them not in the console table: the player
// must choose.
constexpr const char* kLanguageToChoose = "ShowMenuOnBoot = 1\nLanguageSetting = FR_CA\nLanguageSetting = EN_US\n";

TEST_F(MainInit, ThePlayerChoosesALanguageWhenAsked) {
  WriteSettings(std::string(kLanguageToChoose) + "DefaultRegion = FR_CA\n");
  NamedAssets names;
  names.AddMovie("mnls_reference", 0x6E01, "mnls.gfx");
  FlashUpdates flash;
  // The player's choice: in its third frame the movie tells its owner to stop.
  FlashUpdates::Script("movie-calls 1\nmovie mnls.gfx\nafter 3 command MENU:Stop\n");
  EXPECT_FALSE(zMainInit());  // eInit; no strap asset: the strap screen is skipped
  EXPECT_FALSE(zMainInit());  // eDoneStrap: MNLS starts loading
  EXPECT_EQ(zMainGetInitState(), eLoadingMnls);
  EXPECT_FALSE(zMainInit());  // MNLS loaded, the screen set up
  EXPECT_EQ(zMainGetInitState(), eLanguageSelect);
  EXPECT_EQ(MovieTest::PauseType(), 4) << "the language screen holds the menus' pause";
  // The screen steps with the movie's frames until the movie has stopped;
  // the step that sees it stopped unloads, cleans up and runs on to the end.
  int steps = 0;
  bool done = false;
  EXPECT_TRUE(FlashUpdates::Showing("mnls.gfx"));
  for (; steps < 20 && zMainGetInitState() == eLanguageSelect; ++steps) {
    flash.Step();
    done = zMainInit();
    if (zMainGetInitState() == eLanguageSelect) {
      EXPECT_FALSE(FlashUpdates::Released("mnls.gfx")) << steps;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(MovieTest::PauseType(), 0);
  EXPECT_EQ(zMainLanguageScreenNS::mnlsScaleform, nullptr) << "the screen's movie is deleted";
  flash.Step();
  EXPECT_TRUE(FlashUpdates::Released("mnls.gfx"));
  const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog("mnls.gfx", 1);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(Platform::GFx::FindViewLog("mnls.gfx", 2), nullptr) << "played once";
  EXPECT_EQ(std::count_if(log->calls.begin(), log->calls.end(),
                          [](const Platform::GFx::ViewCall& c) { return c.id == Platform::GFx::ViewCallId::Advance; }),
            3);
  ExpectInOrder({"LoadPackFile MNLS 1 MNLS.HO", "LanguageSelectionSetup", "LanguageSelectionStep", "LanguageSelectionEnd",
                 "UnloadPack MNLS", "LanguageSelectionCleanup", "LoadPackFile FONT 1 /jorv/global_scenes/font"});
  EXPECT_EQ(rec.Count("LanguageSelectionStep"), steps);
  EXPECT_EQ(rec.Count("LanguageSelectionSetup"), 1);
  EXPECT_EQ(rec.Count("LanguageSelectionEnd"), 1);
  EXPECT_EQ(memWatermark->numWatermarks, 6);
}

TEST_F(MainInit, WithoutALanguageScreenTheDefaultLanguageIsTaken) {
  WriteSettings(kLanguageToChoose);
  Platform::Settings::Set(Platform::Settings::Language, "2");
  EXPECT_GT(RunMainInit(), 0);
  Platform::Settings::Set(Platform::Settings::Language, nullptr);
  ExpectInOrder({"SetLocalizationCode DE_DE", "LoadPackFile MNLS 1 MNLS.HO", "LanguageSelectionSetup",
                 "SetLocalizationCode EN_US", "UnloadPack MNLS", "LanguageSelectionCleanup"});
  EXPECT_FALSE(rec.Has("LanguageSelectionStep"));
  EXPECT_FALSE(rec.Has("LanguageSelectionEnd"));
  EXPECT_STREQ(zMainGetLocalizationCode(), "EN_US");
}

TEST_F(MainInit, WithoutALanguageScreenTheSettingsDefaultLanguageIsTakenWhenThereIsOne) {
  WriteSettings(std::string(kLanguageToChoose) + "DefaultRegion = FR_CA\n");
  EXPECT_GT(RunMainInit(), 0);
  ExpectInOrder({"LanguageSelectionSetup", "SetLocalizationCode FR_CA", "UnloadPack MNLS"});
  EXPECT_STREQ(zMainGetLocalizationCode(), "FR_CA");
}

TEST_F(MainInit, SubtitlesByLanguageAndVideoSystem) {
  struct Case {
    const char* language;
    const char* settings;
    int subtitles;
    int defaultSubtitles;
  } cases[] = {
      {"1", "", 0, 0},  // English
      {"9", "", 1, 0},  // Korean
      {"0", "", 1, 0},  // Japanese
      {"5", "", 1, 0},  // Italian
      {"6", "", 1, 0},  // Dutch
      {"2", "", 0, 0},  // German
      {"8", "", 0, 0},  // Traditional Chinese
      {"1", "VideoSystem = PAL\n", 1, 1},
      {"1", "OptionSubtitles = 1\n", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.settings);
    GameTest::ResetGame();
    Platform::Settings::Set(Platform::Settings::Language, c.language);
    WriteSettings(std::string("ShowMenuOnBoot = 0\n") + c.settings);
    EXPECT_GT(RunMainInit(), 0);
    EXPECT_EQ(globals.option_subtitles, c.subtitles);
    EXPECT_EQ(globals.default_option_subtitles, c.defaultSubtitles);
  }
  Platform::Settings::Set(Platform::Settings::Language, nullptr);
}

TEST_F(MainInit, AFullScreenMovieHoldsTheEndOfStartUp) {
  WriteSettings("ShowMenuOnBoot = 0\n");
  // A full-screen movie is queued and not played yet.
  Graphics::MovieRenderStartup();
  const Graphics::D3DRECT screen{0, 0, 640, 480};
  ASSERT_TRUE(Graphics::RenderMovie(nullptr, "INTRO", 0, true, true, &screen, &screen, 0, nullptr, nullptr, 0));
  EXPECT_EQ(RunMainInit(5), -1);
  EXPECT_EQ(zMainGetInitState(), eFinishingMovies);
  EXPECT_EQ(rec.Count("HasFullscreen"), 3) << "the last loading step and each call after it";
  Graphics::ClearMovieQueue(true);  // the movie has played
  EXPECT_TRUE(zMainInit());
  EXPECT_EQ(rec.Count("InitTRCMessages"), 1);
}

TEST(Languages, SubSetsShareTheirLowTenBits) {
  EXPECT_TRUE(IsSubSetOfLanguage(0x0409, 0x0009));
  EXPECT_TRUE(IsSubSetOfLanguage(0x0009, 0x0409));
  EXPECT_TRUE(IsSubSetOfLanguage(0x11, 0x11));
  EXPECT_FALSE(IsSubSetOfLanguage(0x11, 0x12));
  EXPECT_FALSE(IsSubSetOfLanguage(0x0404, 0x0009));
  EXPECT_STREQ(zMainLocalizationCodeForConsoleLanguage(12), "EN_US");
  EXPECT_STREQ(zMainLocalizationCodeForConsoleLanguage(0), "JA_JP");
}

// --- The HOME-menu icon ------------------------------------------------------------------------

class HomeMenuIcon : public GameTest::GameFixture {};

TEST_F(HomeMenuIcon, ShownFromItsAssetOnceAndCleared) {
  FlashUpdates flash;
  DisplayHBMDisallowedIcon();  // no asset yet: nothing, tried again next time
  EXPECT_FALSE(rec.Has("CreateMovie"));
  NamedAssets names;
  names.AddMovie("HBM_Disallowed_reference", 0x1C01, "hbmicon.gfx");
  DisplayHBMDisallowedIcon();
  flash.Step();
  DisplayHBMDisallowedIcon();  // already playing
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"CreateMovie", "LoadTextures", "PlayMovie"}));
  EXPECT_TRUE(FlashUpdates::Showing("hbmicon.gfx"));
  ClearHBMDisallowedIcon();
  ClearHBMDisallowedIcon();  // not playing any more
  EXPECT_FALSE(FlashUpdates::Showing("hbmicon.gfx"));
  for (int i = 0; i < 5 && !FlashUpdates::Released("hbmicon.gfx"); ++i) flash.Step();
  EXPECT_TRUE(FlashUpdates::Released("hbmicon.gfx"));
  DisplayHBMDisallowedIcon();
  flash.Step();
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"CreateMovie", "LoadTextures", "PlayMovie", "StopMovie",
                                                 "LoadTextures", "PlayMovie"}));
  EXPECT_TRUE(FlashUpdates::Showing("hbmicon.gfx"));
  // The icon asset's movie, shown twice.
  EXPECT_NE(Platform::GFx::FindViewLog("hbmicon.gfx", 1), nullptr);
  EXPECT_NE(Platform::GFx::FindViewLog("hbmicon.gfx", 2), nullptr);
  EXPECT_EQ(Platform::GFx::FindViewLog("hbmicon.gfx", 3), nullptr);
  zMainReset();  // the icon's movie goes
}

TEST_F(HomeMenuIcon, TheHomeMenuModuleGetsTheCallbacksAtStartUp) {
  WriteSettings("ShowMenuOnBoot = 0\n");
  HomeMenu::homeMenuModule.SetDisabledIconCB(nullptr, nullptr);
  ASSERT_GT(RunMainInit(), 0);
  NamedAssets names;
  names.AddMovie("HBM_Disallowed_reference", 0x1C01, "hbmicon.gfx");
  FlashUpdates flash;
  rec.Clear();
  // A HOME press the game does not allow shows the icon.
  HomeMenu::homeMenuModule.Allow(false);
  HomeMenu::homeMenuModule.forceActivate = true;
  HomeMenu::UpdateHomeMenu();
  flash.Step();
  EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"CreateMovie", "LoadTextures", "PlayMovie"}));
  EXPECT_TRUE(FlashUpdates::Showing("hbmicon.gfx"));
  zMainReset();  // the icon's movie goes
  HomeMenu::homeMenuModule.SetDisabledIconCB(nullptr, nullptr);
}

// --- The application state machine -----------------------------------------------------------

// A pad on game port 2.
class PortInput : public zPlayerInputAI {
 public:
  u32 GetPlayerInputPort() const override { return 2; }
};

class StateMachine : public MainInit {
 protected:
  static constexpr u32 kBOOT = xUtil_MakeTag('B', 'O', 'O', 'T');
  static constexpr u32 kST01 = xUtil_MakeTag('S', 'T', '0', '1');
  static constexpr u32 kST02 = xUtil_MakeTag('S', 'T', '0', '2');
  static constexpr u32 kST03 = xUtil_MakeTag('S', 'T', '0', '3');
  static constexpr const char* kBootPack = "LoadPackFile BOOT 1 jorv/global_scenes/boot";
  // The calls of the loading screen and the scene steps the module makes,
  // in order.
  std::vector<std::string> SceneSteps() {
    static const std::set<std::string> kSteps = {
        "LoadingScreenStep", "LoadingScreenStop", "LoadingScreenCleanup", "GameInit",    "GameSetupPart1",
        "GameSetupPart2",    "GameLoopStartup",   "GameLoopBody",         "GameExit",    "EnableSplitScreens",
        "DisableSplitScreens"};
    std::vector<std::string> out;
    for (const std::string& c : rec.Calls())
      if (kSteps.count(c)) out.push_back(c);
    return out;
  }
  // Steps the module until it reaches the state (at most max steps).
  bool StepTo(EngineJQ::eModGameState state, int max = 50) {
    for (int i = 0; i < max && module.gameState != state; ++i) module.UpdateGameApp();
    return module.gameState == state;
  }
  zMainJQModule module;
};

TEST_F(StateMachine, FirstBootWithoutTheMenuStartsTheBootScene) {
  WriteSettings("ShowMenuOnBoot = 0\nBOOT = jorv/global_scenes/boot\n");
  rec.packSteps[kBOOT] = 1000;  // the scene's pack never comes in: the scene never finishes initialising
  iTimeSetGame(30.0f);          // the clock of a game played before
  // Player 0 of the game's container (the start-up's players) reads a pad
  // on game port 2.
  TestSupport::StandingPlayer body;
  PortInput pad;
  body.playerInput = &pad;
  zPlayerContainerGet()->PushBack(&body);
  struct Leave {
    ~Leave() { zPlayerContainerGet()->empty(); }
  } leave;
  TestSupport::ReportCapture reports;
  std::vector<int> states;
  std::vector<bool> dtr;
  for (int i = 0; i < 8; ++i) {
    module.UpdateGameApp();
    states.push_back(module.gameState);
    dtr.push_back(enableDTRMovies);
  }
  // eMainInit (three steps) -> eGameInit -> eSceneInit, where it stays.
  EXPECT_EQ(states, (std::vector<int>{1, 1, 2, 3, 3, 3, 3, 3}));
  EXPECT_EQ(dtr, (std::vector<bool>{false, false, true, false, false, false, false, false}));
  EXPECT_TRUE(rec.Starting("LoadPackFile WRST").empty());
  EXPECT_TRUE(rec.Starting("MenuInitLoad").empty());
  // The hand-over: player 0's port alone for the UI, the first-time state,
  // the start scene named, the game clock at 0, one split screen; then the
  // boot scene's entry, which asks for the scene's pack by its id and path.
  EXPECT_EQ(rec.Count("SetActivePadMask"), 1);
  EXPECT_EQ(zUIMgrGetActivePadMask(), 4u);
  EXPECT_EQ(globals.playerPort[0], 2);
  EXPECT_TRUE(globals.firstStartPressed);
  ExpectInOrder({"SetActivePadMask", "GameStateSwitch", "SetGameTime", "DisableSplitScreens",
                 "SetSplitScreenMode", "GameInit", kBootPack});
  EXPECT_EQ(iTimeGetGame(), 0.0f) << "the game clock starts again";
  EXPECT_EQ(gGameState, Vuva::eState_Game_FirstTime);
  EXPECT_EQ(zViewportGetActiveCount(), 1);
  EXPECT_EQ(zViewportGetActiveOrientation(), static_cast<eSplitScreenOrientation>(0));
  EXPECT_EQ(gameSceneID, kBOOT);
  EXPECT_STREQ(gameScene, "jorv/global_scenes/boot");
  EXPECT_EQ(rec.Count("GameInit"), 4);
  EXPECT_EQ(rec.Count(kBootPack), 1);
  EXPECT_FALSE(rec.Has("GameSetupPart1"));
  const std::string report = "game: scene initialisation of \"jorv/global_scenes/boot\" ('BOOT')\n";
  EXPECT_EQ(reports.text().find(report), reports.text().rfind(report)) << reports.text();
  EXPECT_TRUE(reports.Has(report)) << reports.text();
  // Later returns to the front end show the menu.
  EXPECT_EQ(sShowMenuOnBoot, 1);
}

TEST_F(StateMachine, WithoutAStartSceneTheGameStopsSayingSo) {
  WriteSettings("ShowMenuOnBoot = 0\n");
  EXPECT_SYSTEM_STOP(StepTo(EngineJQ::eSceneInit),
                     "game: scene initialisation: no scene is named (the settings name no start scene, \"BOOT\")");
  EXPECT_FALSE(rec.Has("GameInit"));
}

TEST_F(StateMachine, GameplayAndTheWaysBack) {
  WriteSettings("ShowMenuOnBoot = 0\nBOOT = jorv/levels/st01\n");
  ASSERT_TRUE(StepTo(EngineJQ::eSceneInit));
  rec.Clear();
  // Scene init: the scene's entry until its pack is in and the scene is
  // set, then set-up part 1 in the next step; network init and the first
  // game frame follow in that same step.
  ASSERT_TRUE(StepTo(EngineJQ::eSceneGameplay));
  EXPECT_TRUE(enableDTRMovies);
  // Each step of the scene's entry: the module's loading-screen step, then
  // the entry (which steps the screen itself after its first call); the
  // step after the last one ends in gameplay.
  const std::vector<std::string> steps = SceneSteps();
  const auto last = std::find(steps.rbegin(), steps.rend(), "GameInit").base();
  ASSERT_GE(last - steps.begin(), 2);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 2),
            (std::vector<std::string>{"LoadingScreenStep", "GameInit"}));
  for (auto it = steps.begin(); it != last; ++it)
    EXPECT_TRUE(*it == "LoadingScreenStep" || *it == "GameInit") << *it;
  EXPECT_EQ(std::vector<std::string>(last, steps.end()),
            (std::vector<std::string>{"LoadingScreenStep", "LoadingScreenStep", "GameSetupPart1", "LoadingScreenStop",
                                      "LoadingScreenCleanup", "GameSetupPart2", "GameLoopStartup",
                                      "EnableSplitScreens", "GameLoopBody"}));
  EXPECT_EQ(rec.Count("LoadPackFile ST01 1 jorv/levels/st01"), 1);
  ASSERT_NE(globals.sceneCur, nullptr);
  EXPECT_EQ(globals.sceneCur->sceneID, kST01);
  EXPECT_EQ(gGameState, Vuva::eState_Game_Playing);
  // A frame in which nothing happens stays in gameplay.
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eSceneGameplay);
  // A portal to another scene: exit, then initialise the next one.
  zGameStateSwitch(Vuva::eState_Game_SceneSwitch);
  globals.sceneCur->pendingPortal.Set("jorv/levels/st02");
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eSceneExit);
  EXPECT_FALSE(enableDTRMovies);
  EXPECT_EQ(gameSceneID, kST02);
  rec.Clear();
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eSceneInit);
  EXPECT_EQ(SceneSteps(), (std::vector<std::string>{"GameExit", "DisableSplitScreens"}));
  EXPECT_EQ(globals.sceneCur, nullptr);
  EXPECT_TRUE(rec.Has("UnloadPack ST01"));
  ASSERT_TRUE(StepTo(EngineJQ::eSceneGameplay));
  ASSERT_NE(globals.sceneCur, nullptr);
  EXPECT_EQ(globals.sceneCur->sceneID, kST02);
  // Back to the front end: the menu now loads and runs until it chooses.
  zGameStateSwitch(Vuva::eState_Game_Exit);
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eGameShutdown);
  rec.Clear();
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eGameInit);
  EXPECT_EQ(SceneSteps(), (std::vector<std::string>{"GameExit"}));
  EXPECT_EQ(globals.sceneCur, nullptr);
  // The menu scene runs one frame, then the player's choice: a portal to ST03.
  for (int i = 0; i < 50 && module.gameState != EngineJQ::eSceneInit; ++i) {
    module.UpdateGameApp();
    if (rec.Count("MenuLoop") == 1 && globals.sceneCur && !globals.sceneCur->pendingPortal.IsPending())
      globals.sceneCur->pendingPortal.Set("jorv/levels/st03");
  }
  ASSERT_EQ(module.gameState, EngineJQ::eSceneInit);
  EXPECT_EQ(rec.Count("MenuLoop"), 2);
  EXPECT_EQ(rec.Count("MenuExit"), 1);
  EXPECT_TRUE(rec.Has("LoadPackFile MNUS 1 /jorv/global_scenes/mnus")) << "the menu scene's own pack";
  EXPECT_EQ(globals.sceneCur, nullptr) << "the menu scene is left";
  EXPECT_EQ(gameSceneID, kST03);
  EXPECT_STREQ(gameScene, "jorv/levels/st03");
}

TEST_F(StateMachine, ADelayedLoadingScreenKeepsRunningIntoGameplay) {
  WriteSettings("ShowMenuOnBoot = 0\nBOOT = st01\n");
  rec.loadingScreenDelay = true;
  ASSERT_TRUE(StepTo(EngineJQ::eSceneGameplay));
  module.UpdateGameApp();
  EXPECT_EQ(module.gameState, EngineJQ::eSceneGameplay);
  EXPECT_FALSE(rec.Has("LoadingScreenStop"));
  EXPECT_FALSE(rec.Has("LoadingScreenCleanup"));
  // Without the delay the screen is stopped in network init, before the
  // scene's set-up part 2.
  GameTest::ResetGame();
  zMainJQModule again;
  rec.Clear();
  rec.loadingScreenDelay = false;
  for (int i = 0; i < 50 && again.gameState != EngineJQ::eSceneGameplay; ++i) again.UpdateGameApp();
  ASSERT_EQ(again.gameState, EngineJQ::eSceneGameplay);
  EXPECT_EQ(rec.Count("LoadingScreenStop"), 1);
  EXPECT_EQ(rec.Count("LoadingScreenCleanup"), 1);
  ExpectInOrder({"GameSetupPart1", "LoadingScreenStop", "LoadingScreenCleanup", "GameSetupPart2"});
}

// The module's step end: the shown models' render side follows their
// matrices, then the live decals are drawn into the primary scene.
class StepEnd : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kProto = 0xA100, kDecalGeometry = 0xA00, kDecalPrototype = 0xB00;
  // One level triangle, flat on y = 0 and facing up, wherever the box is.
  static void OneTriangle(const xVec3& lo, const xVec3& hi, xDecal::TriangleSink sink, void* data) {
    const float x = 0.5f * (lo.x + hi.x), z = 0.5f * (lo.z + hi.z);
    sink({x - 0.1f, 0, z - 0.1f}, {x + 0.1f, 0, z + 0.1f}, {x + 0.1f, 0, z - 0.1f}, data);
  }
  void SetUp() override {
    StartModelRender();
    frame.Start(0x160000, 0x20000);
    savedScene = World::WorldPrivate::primaryScene;
    World::WorldPrivate::primaryScene = &rig->scene;
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(1);
    p.parts = {{0, 0, 1}};
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = World::xJQModel::Create(*a, World::eDontCastShadow, nullptr);
    ASSERT_NE(model, nullptr);
    decalHandle = assets.AddImmediatePrototype(kDecalGeometry, kDecalPrototype);
    decalProto = static_cast<World::ImmediatePrototypeEntity*>(decalHandle->GetEntity());
    ASSERT_NE(decalProto, nullptr);
    xMemInit();
    level = xMemPushBase();
    xDecal::set_gatherer(OneTriangle);
    xDecal::scene_enter();
  }
  void TearDown() override {
    xDecal::scene_exit();
    xDecal::set_gatherer(nullptr);
    Graphics::SceneGraph::DetachFrameNodes();
    xMemPopBase(level);
    xMemExit();
    if (decalHandle) assets.Deactivate(decalHandle);
    if (model) model->DeferDestroy();
    World::WorldPrivate::primaryScene = savedScene;
    frame.Stop();
    StopModelRender();
  }
  // A decal projected straight down onto the triangle under (x, z).
  xDecal::decal_instance* Emit(float x, float z) {
    xDecal::emit_context ec{};
    ec.life = 10.0f;
    ec.max_dist = 2.0f;
    ec.size = {1, 1};
    ec.uv[0] = {1, 1};
    ec.entity = decalProto;
    xMat4x3 m{};
    m.left = {1, 0, 0};
    m.up = {0, 0, 1};
    m.at = {0, -1, 0};
    m.pos = {x, 1.0f, z};
    return xDecal::emit(ec, m, 0x46, nullptr);
  }
  // The scene's renderables that draw immediate geometry of the decals'
  // prototype, and all of them.
  std::pair<int, int> Renderables() const {
    rig->scene.UpdateRendLists();
    int decalsDrawn = 0, all = 0;
    for (int l = 0; l < 4; ++l)
      for (int i = 0; i < rig->scene.rendCounts[l]; ++i) {
        ++all;
        const Graphics::Renderable* r = rig->scene.rendLists[l][i].rend;
        if (r && r->geom && r->geom->GetMaterial() == decalProto->GetImmediateGeometry(0)->GetMaterial() &&
            r->geom->GetType() != Graphics::Node::T_StaticGeometry)
          ++decalsDrawn;
      }
    return {decalsDrawn, all};
  }

  TestSupport::FrameMemory frame;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  World::xJQModel* model = nullptr;
  World::EntityHandleBase* decalHandle = nullptr;
  World::ImmediatePrototypeEntity* decalProto = nullptr;
  Graphics::Scene* savedScene = nullptr;
  int level = 0;
};

TEST_F(StepEnd, UpdatesTheShownModelsThenDrawsTheLiveDecalsIntoThePrimaryScene) {
  model->Show();
  zMainJQModule module;
  // No decal: only the model.
  model->Mat.pos = {1.0f, 2.0f, 0.0f};
  module.StepEnd(2);
  EXPECT_EQ(model->mModelArt.model.GetRenderable(0)->xform->worldMat.v[1].w, 2.0f);
  EXPECT_EQ(Renderables(), std::make_pair(0, 1));
  Graphics::SceneGraph::DetachFrameNodes();

  // Two decals: each drawn once more, beside the moved model.
  ASSERT_NE(Emit(0.0f, 0.0f), nullptr);
  ASSERT_NE(Emit(3.0f, 0.0f), nullptr);
  model->Mat.pos = {1.0f, -3.0f, 0.0f};
  module.StepEnd(2);
  EXPECT_EQ(model->mModelArt.model.GetRenderable(0)->xform->worldMat.v[1].w, -3.0f);
  EXPECT_EQ(Renderables(), std::make_pair(2, 3));
}

// The front end when the menu is shown.
class FrontEnd : public MainInit {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    WriteSettings("ShowMenuOnBoot = 1\nMNUS = MNUX\nBOOT = st01\n");
    ASSERT_GT(RunMainInit(), 0);
    rec.Clear();
  }
};

TEST_F(FrontEnd, AMenuWhosePackTheDiscLacksStopsTheGame) {
  rec.packsNotOnDisc = {"/jorv/global_scenes/mnus"};
  EXPECT_SYSTEM_STOP(zMainLoopBodyFirst(),
                     "game: the front-end menu cannot start: the disc holds no pack /jorv/global_scenes/mnus");
  EXPECT_TRUE(rec.Starting("MenuInitLoad").empty());
}

TEST_F(FrontEnd, TheMenuLoadsSetsUpAndRunsUntilASceneIsChosen) {
  constexpr u32 kMNUX = xUtil_MakeTag('M', 'N', 'U', 'X');
  rec.packSteps[kMNUX] = 2;  // the menu scene's pack comes in at its third question
  globals.buttonConfig = 5;
  iTimeSetGame(30.0f);  // the clock of the game before the return to the menu
  // The menu scene's entry takes its steps until its pack is in; then, in
  // the step it finishes, the menu is set up and runs its first frame; the
  // player chooses in the third.
  const int steps = RunFrontEnd(2, "jorv/levels/st03");
  ASSERT_GT(steps, 0);
  const int loads = rec.Count("MenuInitLoad");
  EXPECT_GE(loads, 3) << "the load starts (its answer is not asked), then steps until the pack is in";
  EXPECT_EQ(steps, loads + 2);
  EXPECT_EQ(rec.Count("LoadPackFile MNUX 1 /jorv/global_scenes/mnus"), 1) << "the menu scene's pack, by its id";
  EXPECT_EQ(rec.Count("MenuInitSetMode"), 1);
  EXPECT_EQ(rec.Count("MenuSetup"), 1);
  ExpectInOrder({"MenuInitSetMode", "MenuSetup", "SceneSave", "MenuLoop", "MenuExit", "SetGameTime"});
  EXPECT_EQ(iTimeGetGame(), 0.0f) << "the chosen game's clock starts at 0";
  EXPECT_TRUE(rec.Has("UnloadPack MNUX")) << "the menu scene is left";
  EXPECT_EQ(globals.sceneCur, nullptr);
  zScene scene;  // for the backup's check below
  // The save buffer and its backup hold the scene's save: the 'GLBL'
  // client's button configuration follows its three flags.
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "backup" : "main buffer");
    if (backup) {
      globals.buttonConfig = 9;
      zSceneSave(&scene, 0);
      xSerialLoadBackUpBuffer(0, 0);
    }
    xSerial g;
    g.setClient(xUtil_MakeTag('G', 'L', 'B', 'L'), 0);
    char flag = 0;
    for (int i = 0; i < 3; ++i) g.Read(&flag);
    int buttons = 0;
    g.Read(&buttons);
    EXPECT_EQ(buttons, 5);
  }
  EXPECT_EQ(rec.Count("MenuLoop"), 3);
  EXPECT_TRUE(globals.firstStartPressed);
  EXPECT_EQ(gameSceneID, xUtil_MakeTag('S', 'T', '0', '3'));
  EXPECT_STREQ(gameScene, "jorv/levels/st03");
  // The backup buffer is taken only the first time.
  rec.Clear();
  ASSERT_GT(RunFrontEnd(1, "jorv/levels/st04"), 0);
  EXPECT_TRUE(rec.Has("MenuSetup"));
  EXPECT_FALSE(rec.Has("SceneSave"));
  EXPECT_STREQ(gameScene, "jorv/levels/st04");
}

TEST_F(FrontEnd, TheFirstMenuWipesTheSaveBufferUntilStartIsPressed) {
  int size = 0;
  auto* buffer = static_cast<u8*>(xSerialGetBuffer(&size, 0));
  ASSERT_GT(size, 0);
  buffer[10] = 0x5A;
  EXPECT_FALSE(zMainLoopBodyFirst());
  EXPECT_EQ(buffer[10], 0);
  ASSERT_GT(RunFrontEnd(1, "jorv/levels/st03"), 0);
  buffer[10] = 0x5A;  // firstStartPressed is set now
  EXPECT_FALSE(zMainLoopBodyFirst());
  EXPECT_EQ(buffer[10], 0x5A);
}

// --- Registration ---------------------------------------------------------------------------

TEST(HostModule, MakesTheMainScreenViewAndTheScreenTargetDuringMainInitOnly) {
  TestSupport::StartDisplay();
  zMainJQModule m;
  m.Startup(0);
  EXPECT_EQ(Graphics::HackGetScreenView(), nullptr);
  EXPECT_EQ(World::WorldPrivate::primaryScene, nullptr);
  m.Startup(2);
  EXPECT_EQ(Graphics::HackGetScreenView(), &EngineJQ::MainScreenView);
  EXPECT_EQ(World::WorldPrivate::primaryScene, &EngineJQ::TheScene)
      << "the world's primary scene, into which the effects and decals draw";
  // The render start-up makes the screen target only in main initialisation.
  EngineJQ::TheScreenTarget.width = 0;
  m.gameState = EngineJQ::eGameInit;
  m.RenderStartup(2);
  EXPECT_EQ(EngineJQ::TheScreenTarget.width, 0);
  m.gameState = EngineJQ::eMainInit;
  m.RenderStartup(2);
  EXPECT_EQ(EngineJQ::TheScreenTarget.width, Graphics::Display::GetScreenWidth());
  EXPECT_FLOAT_EQ(EngineJQ::MonitorAspectRatio, static_cast<float>(Graphics::Display::GetScreenWidth()) /
                                                    static_cast<float>(Graphics::Display::GetScreenHeight()));
  m.RenderShutdown(2);
  m.Shutdown(2);
  EXPECT_EQ(Graphics::HackGetScreenView(), nullptr);
  EXPECT_EQ(World::WorldPrivate::primaryScene, nullptr) << "no scene left behind";
  EXPECT_TRUE(EngineJQ::MainScreenView.viewports.Empty()) << "another view may take the viewports";
  EXPECT_TRUE(EngineJQ::MainScreenView.spaces.Empty());
  TestSupport::StopDisplay();
}

TEST(HostModule, MakesTheProjectedShadowsAndTheirColliderOverTheFirstFour3DViewports) {
  TestSupport::StartDisplay();
  zMainJQModule m;
  m.Startup(2);
  Graphics::RenderSceneCollider& collider = EngineJQ::TheRenderSceneCollider;
  EXPECT_EQ(EngineJQ::TheScene.GetRenderSceneCollider(), &collider);
  EXPECT_EQ(collider.psview, &EngineJQ::TheProjectShadowView);
  EXPECT_EQ(collider.pfxLight, &EngineJQ::TheProjectFXLight);
  EXPECT_EQ(EngineJQ::TheProjectFXLight.parentScene, &EngineJQ::TheScene);
  ASSERT_EQ(collider.viewportCount, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(collider.viewportList[i], &zViewportGet3DViewport(i)->viewport3D) << i;
  // One view over a 512 x 512 target: 2 x 2 tiles of three channels.
  const Graphics::ProjectShadowView& view = EngineJQ::TheProjectShadowView;
  EXPECT_EQ(view.parentScene, &EngineJQ::TheScene);
  EXPECT_EQ(view.renderTargetSize, 512);
  ASSERT_EQ(view.bucketCount, 12);
  EXPECT_EQ(view.bucketList, EngineJQ::TheShadowBuckets);
  const Graphics::ProjectShadowView::Bucket& last = view.bucketList[11];
  EXPECT_EQ(last.fbMask, 4u);
  EXPECT_EQ(last.renderRect[0], 256);
  EXPECT_EQ(last.renderRect[3], 512);
  // The shadows write the game's counters.
  const Graphics::ShadowGameCounters& counters = Graphics::GetShadowGameCounters();
  EXPECT_EQ(counters.shadowBucketUsed, &globals.g_shadowBucketUsed);
  EXPECT_EQ(counters.numShadowBuckets, &globals.g_numShadowBuckets);
  EXPECT_EQ(counters.largeShadowCasterCount, &globals.g_largeShadowCasterCount);
  EXPECT_EQ(counters.maxShadowEnt, &globals.g_maxShadowEnt);
  m.Shutdown(2);
  EXPECT_EQ(Graphics::GetShadowGameCounters().shadowBucketUsed, nullptr);
  TestSupport::StopDisplay();
}

TEST(Registration, BlackboardKeysAreHashedAtStaticConstruction) {
  ASSERT_EQ(kBlackboardKeyCount, 37);
  for (int i = 0; i < kBlackboardKeyCount; ++i) {
    const zBlackboardKeyName& k = kBlackboardKeyNames[i];
    EXPECT_NE(*k.key, 0u) << k.global;
    EXPECT_EQ(*k.key, xStrHash(k.name)) << k.global;
  }
  EXPECT_EQ(NPC_VAR_FLEE_POS, xStrHash("NPC_VAR_FLEE_POS"));
  EXPECT_EQ(PLAYER_VAR_GOTO_BEHAVIOR, TRAINERAI_VAR_GOTO_BEHAVIOR);
  EXPECT_EQ(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, xStrHash("HasNewBehavior"));
}

}  // namespace
