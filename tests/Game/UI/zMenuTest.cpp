// The language of the text (settings, region, console language and when the
// player must choose) and the front-end menu (loading, the set-up behind the
// sound preload, the menu frame's clock and portals, leaving).
#include "Core/Wii/iSystem.h"
#include "Core/x/xIni.h"
#include "Core/x/xRegion.h"
#include "Core/x/xTRC.h"
#include "Engine/TRC/TRCMessageBox.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/TRC/Wii/SaveDataWii.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Effects/xRumble.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/SC/SCHost.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace menu_test {

using namespace zMainLanguageScreenNS;

class LanguageTest : public ::testing::Test {
 protected:
  // The language choice lives in globals, so it is cleared on both sides of a test: here against
  // what ran before, and in TearDown for what runs after.
  void SetUp() override {
    ResetForTests();
    zMainSetLocalizationCode("");
  }
  void TearDown() override {
    ResetForTests();
    // The overrides go first and SC is reset after them, the same order as in Console, so that SC
    // does not keep the language a test had set.
    Platform::Settings::ResetOverrides();
    Platform::SC::Reset();
    globals.showMenuOnBoot = false;
    zMainSetLocalizationCode("");
  }
  // The text is taken by value because the parser is handed a writable buffer. The ini is
  // destroyed before that buffer goes out of scope.
  static void Read(std::string text) {
    xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
    zMainLanguageSelectionINI(ini);
    xIniDestroy(ini);
  }
  // Sets the console's language by its number; the table of rows further down pairs the numbers
  // with locales. SC is reset after the setting is made so that it takes the new value.
  static void Console(int language) {
    Platform::Settings::Set(Platform::Settings::Language, std::to_string(language).c_str());
    Platform::SC::Reset();
  }
};

TEST_F(LanguageTest, TheSettingsGiveTheDefaultTheRegionAndTheOfferedLanguagesAndRefuseOtherValues) {
  TestSupport::ReportCapture reports;
  // Three languages are offered but two are kept: FRENCH has not the form of a locale, so it is
  // reported and takes no place, and EN_US moves up to index 1. FR_CA as the default is enough to
  // make the region North American.
  Read("DefaultRegion = FR_CA\nLanguageSetting = FR_CA\nLanguageSetting = FRENCH\nLanguageSetting = EN_US\n");
  EXPECT_STREQ(gDefaultLanguage, "FR_CA");
  EXPECT_TRUE(isNorthAmericanRegion);
  EXPECT_FALSE(isEuropeRegion);
  EXPECT_TRUE(zMainIsNorthAmericanRegion());
  ASSERT_EQ(gLanguageCount, 2);
  EXPECT_STREQ(gLanguages[0], "FR_CA");
  EXPECT_STREQ(gLanguages[1], "EN_US");
  EXPECT_TRUE(reports.Has("FRENCH"));

  // There is no reset between the reads, so this also shows that a new read replaces the old
  // result: the default FR_CA and its region flag are both gone, though the new value is refused.
  Read("DefaultRegion = DE_DE_LONGER\n");
  EXPECT_STREQ(gDefaultLanguage, "") << "not a locale: ignored";
  EXPECT_FALSE(isNorthAmericanRegion);
  Read("DefaultRegion = DE_DE\n");
  EXPECT_TRUE(isEuropeRegion);
  // The two languages of the first read are gone too, as the later settings offered none.
  EXPECT_EQ(gLanguageCount, 0);

  std::string many;
  // Eighteen equal lines fill the list to its limit of sixteen, so the list of offered languages
  // does not merge duplicates. The disc languages, tested below, do.
  for (int i = 0; i < 18; ++i) many += "LanguageSetting = EN_US\n";
  Read(many);
  EXPECT_EQ(gLanguageCount, 16) << "at most sixteen";
}

TEST_F(LanguageTest, TheLanguageComesFromTheConsoleOrTheDefaultOrThePlayerMustChoose) {
  // decided is the answer of zMainSetLanguage, where false means the player has to choose.
  // consoleLocale is what the console's number was turned into, and code is the localisation code
  // in force afterwards.
  struct Case {
    const char* name;
    std::string settings;
    int console;
    bool menuOnBoot;
    bool decided;
    const char* consoleLocale;
    const char* code;
  };
  // Compare the second row with the fifth. Offering FR_CA, a locale no console language gives,
  // leaves the choice open when the console says FR_FR. Offering EN_US and FR_FR, which the
  // console can both give, settles on the default EN_US even for a console in JA_JP. The sixth row
  // is the fourth without the menu on boot, and the matching console language is then passed over
  // for the default.
  const Case cases[] = {
      {"North American French with the console in French: the table's French", "DefaultRegion = FR_CA\n", 3, false,
       true, "FR_FR", "FR_CA"},
      {"two offered, one not in the table: the screen is needed",
       "DefaultRegion = FR_CA\nLanguageSetting = FR_CA\nLanguageSetting = EN_US\n", 3, true, false, "FR_FR", ""},
      {"one offered: always the default", "DefaultRegion = EN_US\nLanguageSetting = EN_US\n", 2, true, true, "DE_DE",
       "EN_US"},
      {"two offered, the console in one of them",
       "DefaultRegion = EN_US\nLanguageSetting = EN_US\nLanguageSetting = FR_FR\n", 3, true, true, "FR_FR", "FR_FR"},
      {"two offered, the console in neither",
       "DefaultRegion = EN_US\nLanguageSetting = EN_US\nLanguageSetting = FR_FR\n", 0, true, true, "JA_JP", "EN_US"},
      {"two offered without the menu on boot: the default",
       "DefaultRegion = EN_US\nLanguageSetting = EN_US\nLanguageSetting = FR_FR\n", 3, false, true, "FR_FR", "EN_US"},
      {"English outside North America", "DefaultRegion = EN_UK\n", 1, false, true, "EN_UK", "EN_UK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings and the code of the previous row must not leak into this one. The empty code
    // matters most for the undecided row, where it has to be found still empty.
    ResetForTests();
    zMainSetLocalizationCode("");
    // The settings are read before the language is chosen because the region decides what console
    // English means: EN_US inside North America, EN_UK outside it.
    Read(c.settings);
    Console(c.console);
    globals.showMenuOnBoot = c.menuOnBoot;
    EXPECT_EQ(zMainSetLanguage(), c.decided);
    EXPECT_STREQ(gConsoleLanguage, c.consoleLocale);
    EXPECT_STREQ(zMainGetLocalizationCode(), c.code);
  }
}

TEST_F(LanguageTest, EachConsoleLanguageGivesItsLocaleInsideAndOutsideNorthAmerica) {
  struct Row {
    int code;
    const char* outside;
    const char* northAmerica;
  };
  const Row rows[] = {{0, "JA_JP", "JA_JP"}, {1, "EN_UK", "EN_US"}, {2, "DE_DE", "DE_DE"}, {3, "FR_FR", "FR_FR"},
                      {4, "ES_ES", "ES_ES"}, {5, "IT_IT", "IT_IT"}, {6, "NL_NL", "NL_NL"}, {8, "ZH_TW", "ZH_TW"},
                      {7, "ZH_CN", "ZH_CN"}, {9, "KO_KR", "KO_KR"}};
  // Each number is tried under both regions. Number 1, English, is the one row whose two locales
  // differ; the others guard against the region changing a language it should not.
  for (const Row& r : rows) {
    for (const char* region : {"EN_UK", "EN_US"}) {
      SCOPED_TRACE(std::to_string(r.code) + " with the default " + region);
      ResetForTests();
      Read(std::string("DefaultRegion = ") + region + "\n");
      Console(r.code);
      EXPECT_TRUE(zMainSetLanguage());
      // The last two letters of the default pick the column: "EN_US" has U and S at indexes 3 and
      // 4 and takes northAmerica, while "EN_UK" has U and K and takes outside.
      EXPECT_STREQ(gConsoleLanguage, region[3] == 'U' && region[4] == 'S' ? r.northAmerica : r.outside);
    }
  }
  // The reset leaves the console locale empty, so an empty string after number 10 means that
  // nothing was written.
  ResetForTests();
  Read("DefaultRegion = EN_UK\n");
  Console(10);
  zMainSetLanguage();
  EXPECT_STREQ(gConsoleLanguage, "") << "a language the table lacks leaves the console locale as it was";
}

TEST_F(LanguageTest, TheDefaultAndEveryOfferedLocaleAreRegisteredAsDiscLanguages) {
  // The default is registered first and the offered ones follow in their order. EN_UK is offered
  // again but is already there, and FRENCH is refused, so four offers and a default make three
  // entries.
  Read("DefaultRegion = EN_UK\nLanguageSetting = FR_FR\nLanguageSetting = EN_UK\nLanguageSetting = FRENCH\n"
       "LanguageSetting = DE_DE\n");
  ASSERT_EQ(xRegionDiscLanguageCount(), 3) << "each once; a value that is no locale is not one";
  EXPECT_STREQ(xRegionGetDiscLanguage(0), "EN_UK");
  EXPECT_STREQ(xRegionGetDiscLanguage(1), "FR_FR");
  EXPECT_STREQ(xRegionGetDiscLanguage(2), "DE_DE");
  // An index just past the end gives null and not a stale entry.
  EXPECT_EQ(xRegionGetDiscLanguage(3), nullptr);
  EXPECT_TRUE(xRegionIsDiscLanguage("DE_DE"));
  EXPECT_FALSE(xRegionIsDiscLanguage("IT_IT"));
  ResetForTests();
  Read("LanguageSetting = IT_IT\n");
  EXPECT_EQ(xRegionDiscLanguageCount(), 1) << "no default: only the offered one";
  EXPECT_TRUE(xRegionIsDiscLanguage("IT_IT"));
}

TEST_F(LanguageTest, WithoutTheLanguageMovieTheScreenIsNotShown) {
  // The upgrade pause is a marker: it differs from the normal pause the screen's end sets, so the
  // test can see which call changes the type and which leaves it alone.
  zUISetPauseType(Vuva::PAUSE_UPGRADE);
  EXPECT_FALSE(zMainLanguageSelectionSetup());
  EXPECT_EQ(zUI::pauseType, Vuva::PAUSE_UPGRADE) << "no menu pause without the screen";
  EXPECT_TRUE(zMainLanguageSelectionStep()) << "nothing to wait for";
  zMainLanguageSelectionEnd();
  EXPECT_EQ(zUI::pauseType, Vuva::PAUSE_NORMAL) << "the screen's end gives the normal pause back";
  zMainLanguageSelectionCleanup();
  EXPECT_EQ(mnlsScaleform, nullptr);
}

// A disc of the test's own holding a sound project of four groups, loaded
// by the started sound kit: the preload asks for the groups' data, which
// the kit has in at its next update.
class SoundOnDisc {
 public:
  // The order matters. The disc root is set before DVDInit, the project file is written and closed
  // before the kit is started and asked to load it, and both the kit and the sound module are
  // reset first so that calls counted later belong to this project.
  SoundOnDisc() {
    disc = TestSupport::MakeTempFolder("frontend");
    Platform::DVD::Reset();
    Platform::Settings::Set(Platform::Settings::DiscRoot, disc.c_str());
    DVDInit();
    Platform::AudioKit::Reset();
    GlobalGetSoundModule().ResetForTests();
    Tools::SoundProjectRecipe r;
    r.name = "STUDs";
    // One event in each of the four groups gives every group data to ask for, which is where the
    // four group loads expected by the preload test come from.
    for (int g = 0; g < 4; ++g) r.AddEvent({.name = "e", .group = r.AddGroup("g" + std::to_string(g)), .lengthMs = 10});
    ::mkdir((disc + "/media").c_str(), 0755);
    const std::vector<u8> file = TestSupport::SoundProjectFile(r);
    std::ofstream out(disc + "/media/STUDs.fev", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    GlobalGetSoundModule().RenderStartup(2);
    TestSupport::LoadSoundProject("STUDs.fev");
  }
  // Undone from the top down: the sound module lets go first, then the kit and the disc under it,
  // and the folder is removed last, when nothing has its files open.
  ~SoundOnDisc() {
    GlobalGetSoundModule().ResetForTests();
    Platform::AudioKit::Reset();
    Platform::DVD::Reset();
    Platform::Settings::Set(Platform::Settings::DiscRoot, nullptr);
    TestSupport::RemoveFolder(disc);
  }
  // The kit's update: the data asked for is in.
  static void KitUpdate() { zSoundModule::fmodEventSystem->update(); }
  static int GroupLoads() { return Platform::AudioKit::CountCalls(Platform::AudioKit::CallId::GroupLoadEventData); }

  std::string disc;
};

class FrontEndTest : public SceneTest::SceneFixture {
 protected:
  // The menu's pack holds one probe with the id 0x10, which the log writes in decimal as "event
  // 16". The clock starts at zero and moves in steps of a sixtieth of a second, so frame times do
  // not depend on the machine.
  void SetUp() override {
    SceneFixture::SetUp();
    zMenuResetForTests();
    gVQLoadingScreen.ResetForTests();
    assets.AddPack(SceneTest::MNUS, "jorv/global_scenes/mnus", {ProbeHandle(0x10)});
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  }
  // The save request is put back to idle because one test sets it busy, and a later menu could not
  // leave through a portal otherwise. The clock is real again before the scene fixture goes down.
  void TearDown() override {
    TRC::g_saveData.curRequest.store(TRC::eSDR_NONE);
    gVQLoadingScreen.ResetForTests();
    zMenuResetForTests();
    Platform::UseRealClock();
    SceneFixture::TearDown();
  }
  // Loading is spread over calls: zMenuInitLoad answers false until the scene is in. The limit of
  // a hundred turns a load that never ends into a failed assertion.
  bool Load() {
    for (int i = 0; i < 100; ++i)
      if (zMenuInitLoad(SceneTest::MNUS, "jorv/global_scenes/mnus")) return true;
    return false;
  }
  // Loaded, in the title mode and set up.
  void Enter() {
    // A failed assertion here returns from Enter alone; the test that called it goes on, so later
    // failures may be only the result of this one.
    ASSERT_TRUE(Load());
    zMenuInitSetMode();
    for (int i = 0; i < 10 && !zMenuSetup(); ++i) {
    }
  }
  // A member, so the disc and the sound kit are there before SetUp and are taken away after
  // TearDown.
  SoundOnDisc sound;
};

TEST_F(FrontEndTest, TheSetUpWaitsForTheSoundPreloadThenStopsTheLoadingScreenAndTellsEveryObject) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(zFrontEndMenuRunning(), 1);
  zMenuInitSetMode();
  EXPECT_EQ(zGameStateGet(), Vuva::eState_Title_Start);
  // Started by hand so that its stop can be seen: it blocks the HOME menu, and the flag that
  // allows the menu turns true again when the set-up stops it.
  gVQLoadingScreen.Start(nullptr, 0, 0);
  ASSERT_FALSE(HomeMenu::homeMenuModule.isAllowed) << "the loading screen holds the HOME menu";
  // Events from the load are dropped, so the counts and positions below belong to the set-up
  // alone.
  SceneTest::Log().clear();
  // The groups' data is asked for, then waited for while the kit has not
  // updated.
  for (int call = 1; call <= 3; ++call) {
    EXPECT_FALSE(zMenuSetup()) << "call " << call;
    EXPECT_EQ(Count("event 16 SceneBegin"), 0);
  }
  // Three calls to the set-up still make four loads, one for each group; asking again on every
  // call would have made twelve.
  EXPECT_EQ(SoundOnDisc::GroupLoads(), 4) << "each group asked once";
  EXPECT_FALSE(HomeMenu::homeMenuModule.isAllowed) << "still loading";
  SoundOnDisc::KitUpdate();
  EXPECT_TRUE(zMenuSetup());
  EXPECT_TRUE(GlobalGetSoundModule().IsAllSoundbanksPreloaded);
  EXPECT_TRUE(HomeMenu::homeMenuModule.isAllowed) << "the loading screen stopped";
  const int first = IndexOf("event 16 SceneBegin"), second = IndexOf("event 16 RoomBegin");
  ASSERT_GE(first, 0);
  EXPECT_GT(second, first) << "both events, in this order";
  // The set-up was called four times in all, but the preload was begun once.
  EXPECT_EQ(Count("SoundPreloadStart"), 1);
}

TEST_F(FrontEndTest, ANegativeFrameTimeCountsAsOneVerticalBlank) {
  Enter();
  const char* path = nullptr;
  // The clock now reads a hundred seconds. Measured from zero, the first frame would last that
  // long; it counts as one blank instead.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, OS_TIMER_CLOCK * 100);
  EXPECT_EQ(zMenuLoop(0, path), 0u);
  EXPECT_NEAR(zMenuElapsed(), SECS_PER_VBLANK, 1e-4f) << "the first frame of a visit";
  // Time now runs from a hundred seconds back to about zero, so the plain difference is near minus
  // a hundred and must be replaced.
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);  // the clock goes back
  EXPECT_EQ(zMenuLoop(0, path), 0u);
  EXPECT_FLOAT_EQ(zMenuElapsed(), SECS_PER_VBLANK);
  zMenuPause(true);
  const float last = zMenuLastTime();
  EXPECT_EQ(zMenuLastTime(), last) << "pausing does nothing";
  // Ending a pause sets the last time to one blank before now, so the next frame does not count
  // the time spent paused.
  zMenuPause(false);
  EXPECT_NEAR(zMenuLastTime(), System::GetStartupTime().GetSeconds() - SECS_PER_VBLANK, 1e-3f);
}

TEST_F(FrontEndTest, APortalLeavesTheMenuOnlyWhileTheSaveServiceIsIdleAndEndsTheFirstBootForGood) {
  Enter();
  ASSERT_NE(globals.sceneCur, nullptr);
  const char* path = nullptr;
  EXPECT_EQ(zMenuLoop(0, path), 0u);
  EXPECT_EQ(zMenuIsFirstBoot(), 1u);
  globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
  // Busy means any request other than none, so the value next to it will do. The portal stays
  // pending over the three refused frames and is taken as soon as the service is idle.
  TRC::g_saveData.curRequest.store(TRC::eSDR_NONE + 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zMenuLoop(0, path), 0u) << "the save service is busy";
  EXPECT_EQ(zMenuIsFirstBoot(), 1u);
  TRC::g_saveData.curRequest.store(TRC::eSDR_NONE);
  // A result other than 0 ends the menu: it is the id of the scene to go to, and the path comes
  // back through the second argument.
  EXPECT_EQ(zMenuLoop(0, path), SceneTest::LV01);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "jorv/levels/lv01");
  EXPECT_EQ(zMenuIsFirstBoot(), 0u);
  EXPECT_EQ(zGameModeGet(), eGameMode_Game);

  zMenuExit();
  EXPECT_EQ(zFrontEndMenuRunning(), 0);
  EXPECT_EQ(globals.sceneCur, nullptr) << "the menu scene is gone";
  // The flag is looked at after a whole visit has ended and a new one has loaded, since a load
  // that set it again would show the first-boot flow twice.
  ASSERT_TRUE(Load()) << "back to the menu";
  EXPECT_EQ(zFrontEndMenuRunning(), 1);
  EXPECT_EQ(zMenuIsFirstBoot(), 0u) << "for good";
}

TEST_F(FrontEndTest, TheSceneCountsAsInAfterTenMenuFrames) {
  Enter();
  // Set after Enter, so that the count of frames below starts from a known loading state.
  zGameSetOstrich(eGameOstrich_Loading);
  const char* path = nullptr;
  // Frames 1 to 10 must leave the state alone and the eleventh changes it. Checking within the
  // loop catches a change that comes a frame early.
  for (int frame = 1; frame <= 10; ++frame) {
    zMenuLoop(0, path);
    EXPECT_EQ(gGameOstrich, eGameOstrich_Loading) << "frame " << frame;
  }
  zMenuLoop(0, path);
  EXPECT_EQ(gGameOstrich, eGameOstrich_InScene) << "the eleventh frame";
}

TEST_F(FrontEndTest, TheSessionTypeOfTheWorkoutSurvivesTheReturnToTheMenu) {
  // Set before the menu is entered, because the thing tested is that entering does not clear it.
  // The manager is shared, so the type is put back at the end.
  GetEPM()->sessionType = eSessionType_RecommendedProgram;
  Enter();
  EXPECT_EQ(GetEPM()->sessionType, eSessionType_RecommendedProgram) << "the results movie still needs it";
  GetEPM()->sessionType = eSessionType_Unknown;
}

// The program's own controller services (rumble and the console-requirement
// pad states) with pads on ports 0 and 1.
class ControllerTest : public FrontEndTest {
 protected:
  // Pads and messages left by another test are cleared before the two pads go in, so a queue size
  // of 0 or 1 can be compared directly.
  void SetUp() override {
    FrontEndTest::SetUp();
    xTRCPadsClear();
    TRC::MsgBoxManager::Instance.Reset();
    xTRCPadInsert(0);
    xTRCPadInsert(1);
  }
  void TearDown() override {
    xRumble::Manager::Get().ClearRumbling();
    xTRCPadsClear();
    TRC::MsgBoxManager::Instance.Reset();
    FrontEndTest::TearDown();
  }
  // The effect is marked as lasting for ever, so it cannot run out between frames. When Rumbling
  // turns false, something has cleared it.
  static void Rumble(u32 port) { xRumble::Manager::Get().m_padInfo[port].m_effects[0].rumbleForever = true; }
  static bool Rumbling(u32 port) { return xRumble::Manager::Get().m_padInfo[port].m_effects[0].IsLive(); }
};

TEST_F(ControllerTest, ARemoteLostDuringPlayLosesItsRumbleAndTheMenuAsksForItBack) {
  Enter();
  const char* path = nullptr;
  Rumble(0);
  Rumble(1);
  // A frame with both pads present comes first, to show that the menu loop itself does not clear
  // rumble or raise a message.
  zMenuLoop(0, path);
  EXPECT_TRUE(Rumbling(0));
  EXPECT_TRUE(Rumbling(1));
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0) << "both pads are there";

  xTRCPadRemove(1);
  ASSERT_EQ(xTRCPadGetPadStatePort(1), TRC_PadStateMissingDuringGameplay);
  zMenuLoop(0, path);
  EXPECT_TRUE(Rumbling(0)) << "the pad still there keeps its rumble";
  EXPECT_FALSE(Rumbling(1)) << "the lost pad's rumble is cleared";
  ASSERT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1) << "the controller message, on the system's message screen";
  const TRC::TRCMsgBox* box = TRC::MsgBoxManager::Instance.msgBoxQueue[0];
  // Ports count from 0 and the text from 1, so the pad lost on port 1 is asked for as controller
  // 2.
  EXPECT_STREQ(box->message, "=UI_TXT_RECONNECT_CONTROLLER_2");
  EXPECT_EQ(box->msgType, TRC::TRCMsgBox::MsgType_Controller);
  // The pad is still away in this frame, yet the queue stays at one; without that rule the loop
  // would add a box every frame.
  zMenuLoop(0, path);
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1) << "shown once";

  xTRCClearPadMsg();
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0);
  xTRCPadDisplayMessage(0, 1);
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 1);
  xTRCPadsClear();
  EXPECT_EQ(TRC::MsgBoxManager::Instance.queueSize, 0) << "the reset takes the message away";
}


}  // namespace menu_test
