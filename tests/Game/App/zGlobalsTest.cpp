/*
 * Checks what the settings reader leaves in the game's globals, both for text parsed in memory and
 * for a file that main initialisation reads. Most tests go through Apply, which resets the game,
 * parses a text, hands it to zGlobalsReadINI and frees the parse, so a check sees one text's
 * results and the defaults of absent keys. The settings live in globals shared by the whole test
 * program, so tests reset the game when they finish, and tables owned by other parts are cleared
 * separately. The SettingsFile tests run the real start-up instead, to tell a missing file from an
 * empty one.
 */
#include "Core/Wii/iSystem.h"
#include "Core/x/xIni.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/App/zMain.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Platform/Host/Settings.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using GameTest::ServicesRecorder;

// Parses the text as "jorv.ini" and applies it to fresh globals.
void Apply(std::string text) {
  // The reset comes first, so that a key absent from this text shows its default and not the value
  // of the case before.
  GameTest::ResetGame();
  // The text was taken by value, so the parser gets a writable buffer of its own, which outlives
  // the ini destroyed below.
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zGlobalsReadINI(ini);
  xIniDestroy(ini);
}

// Copies the global list for comparison. The list ends at a null entry, and the pointer itself may
// be null, which gives an empty vector just as an empty list does.
std::vector<std::string> SoakLevels() {
  std::vector<std::string> v;
  for (char** e = soaklevels; e && *e; ++e) v.push_back(*e);
  return v;
}

// Table test: each row is a settings text and a check that runs after Apply has read it. Rows
// don't build on each other, so one can be added or moved freely.
TEST(GameSettings, KeysSetTheirFields) {
  struct Case {
    const char* text;
    // Run after the text is applied. An ASSERT that fails in here returns from the lambda alone,
    // and the remaining rows still run.
    std::function<void()> check;
  } cases[] = {
      {"g.CameraFOV = 90", [] { EXPECT_FLOAT_EQ(globals.settings.CameraFOV, 1.5707963f); }},
      {"", [] { EXPECT_FLOAT_EQ(globals.settings.CameraFOV, 50.0f * 0.017453292f); }},
      // A three-letter id packs its terminating zero; a longer one its first four.
      {"MNUS = ABC\nMNUI = MNUIX",
       [] {
         // 'A', 'B', 'C' are 0x41, 0x42, 0x43 and the fourth byte is the terminator, 0x00. "MNUIX"
         // keeps 'M', 'N', 'U', 'I' and loses its X.
         EXPECT_EQ(SCENE_ID_MNU_START, 0x41424300u);
         EXPECT_EQ(SCENE_ID_MNU_INGAME, 0x4D4E5549u);
       }},
      {"",
       [] {
         EXPECT_EQ(SCENE_ID_MNU_START, 0x4D4E5553u);
         EXPECT_EQ(SCENE_ID_MNU_INGAME, 0x4D4E5549u);
       }},
      // A period ends the start scene's name, as does a blank.
      {"BOOT = jorv/Levels/ST01.day",
       [] {
         // The path is stored in lower case, while the id is packed in upper case: 0x53543031 is
         // 'ST01'.
         EXPECT_STREQ(globals.sceneStart, "jorv/levels/st01");
         EXPECT_EQ(globals.sceneStartID, 0x53543031u);
         // A plain boot also fills the soak list, with its one scene, yet leaves gSoak at 0.
         EXPECT_EQ(SoakLevels(), (std::vector<std::string>{"jorv/levels/st01"}));
         EXPECT_EQ(gSoak, 0);
       }},
      {"BOOT = boot extra words", [] { EXPECT_STREQ(globals.sceneStart, "boot"); }},
      // "AudioMasher" is read after "BOOT" and replaces what it set, also
      // with its default when absent.
      {"BOOT = AudioMasher\nAudioMasher = 1",
       [] {
         EXPECT_EQ(enableAudioAnnihilator, 1);
         EXPECT_EQ(gSoak, 1);
         EXPECT_STREQ(globals.sceneStart, "");
         // The list exists but holds nothing, so its first entry is the terminator. The pointer
         // must be asserted before the next line reads through it.
         ASSERT_NE(soaklevels, nullptr);
         EXPECT_EQ(soaklevels[0], nullptr);
       }},
      {"BOOT = audiomasher\nAudioMasher = 0",
       [] {
         EXPECT_EQ(enableAudioAnnihilator, 0);
         EXPECT_EQ(gSoak, 1);
       }},
      {"BOOT = audiomasher", [] { EXPECT_EQ(enableAudioAnnihilator, 0); }},
      {"BOOT = soak\nSoakLevels = jorv/A1, jorv/B2 c3,,",
       [] {
         EXPECT_EQ(gSoak, 1);
         // Commas and blanks both separate names, and the empty items after the last comma are
         // dropped.
         EXPECT_EQ(SoakLevels(), (std::vector<std::string>{"jorv/a1", "jorv/b2", "c3"}));
         // The first soak level becomes the start scene. Its id comes from the last path
         // component, "a1", padded with zeros: 0x41310000.
         EXPECT_STREQ(globals.sceneStart, "jorv/a1");
         EXPECT_EQ(globals.sceneStartID, 0x41310000u);
       }},
      // "SoakLevels" counts only for a soak boot.
      {"BOOT = st01\nSoakLevels = x1", [] { EXPECT_EQ(SoakLevels(), (std::vector<std::string>{"st01"})); }},
      {"VideoSystem = PAL",
       [] {
         EXPECT_EQ(gVidMode, 1);
         EXPECT_FLOAT_EQ(VBLANKS_PER_SEC, 50.0f);
         EXPECT_FLOAT_EQ(SECS_PER_VBLANK, 0.02f);
       }},
      {"VideoSystem = pal",
       [] {
         // Unlike key names, this value is matched by case: "pal" is not "PAL", so the mode stays
         // 0 at 60 blanks a second.
         EXPECT_EQ(gVidMode, 0);
         EXPECT_FLOAT_EQ(SECS_PER_VBLANK, 1.0f / 60.0f);
       }},
      {"NoDamage = 1\ng.Gravity = 9.5",
       [] {
         // The key is the inverse of the field: NoDamage = 1 gives TakeDamage 0, and without the
         // key TakeDamage is 1.
         EXPECT_EQ(globals.settings.TakeDamage, 0u);
         EXPECT_FLOAT_EQ(globals.settings.Gravity, 9.5f);
       }},
      {"dumpCinematicsFrameRate = 29.97\nWatermarkAlpha = 300\nAttractModeDuringGameplay = 257",
       [] {
         // The rate goes through an integer, so 29.97 loses its fraction and becomes 29.
         EXPECT_FLOAT_EQ(globals.dumpCinematicsFrameRate, 29.0f);
         // Just the low byte is kept: 300 - 256 = 44. Values above 255 wrap and are not clamped.
         EXPECT_EQ(globals.watermarkAlpha, 44);
         EXPECT_EQ(globals.settings.AttractModeDuringGameplay, 1);
       }},
      // Defaults of keys that are absent.
      {"",
       [] {
         EXPECT_EQ(globals.settings.TakeDamage, 1u);
         EXPECT_FLOAT_EQ(globals.settings.DamageInvincibility, 0.7f);
         EXPECT_FLOAT_EQ(globals.settings.Gravity, 30.0f);
         EXPECT_STREQ(globals.dumpCinematicsFilePrefix, "cinematic_dump");
         EXPECT_FLOAT_EQ(globals.dumpCinematicsFrameRate, 30.0f);
         EXPECT_FLOAT_EQ(globals.wireFrameDebuggerDrawDistance, 15.0f);
         EXPECT_EQ(globals.watermarkAlpha, 48);
         EXPECT_FLOAT_EQ(globals.watermarkSize, 40.0f);
         EXPECT_STREQ(globals.hostIP, "127.0.0.1");
         EXPECT_EQ(globals.hostPort, 5000);
         EXPECT_STREQ(globals.networkSessionGroup, "PUBLISHER");
         EXPECT_TRUE(globals.enableLetterboxDuringCinematic);
         EXPECT_TRUE(globals.showMenuOnBoot);
         EXPECT_EQ(sShowMenuOnBoot, 1);
         EXPECT_STREQ(globals.sceneStart, "");
         EXPECT_FLOAT_EQ(SECS_PER_VBLANK, 1.0f / 60.0f);
       }},
      // Keys are found whatever their case; an integer is true when not 0.
      {"showmenuonboot = 0\nNOMUSIC = 7\nEnableNetworkPlay = 1\nOptionSubtitles = 1",
       [] {
         EXPECT_FALSE(globals.showMenuOnBoot);
         EXPECT_EQ(sShowMenuOnBoot, 0);
         EXPECT_TRUE(globals.NoMusic);
         EXPECT_TRUE(zNetwork::IsNetworkedGame());
         // One key sets both the current option and the default.
         EXPECT_EQ(globals.option_subtitles, 1);
         EXPECT_EQ(globals.default_option_subtitles, 1);
       }},
      {"NoMovies = 2\nZIVDemo = 3\nShortbreadCookieJar = 1.5\nUseWiiMotionPlus = 1",
       [] {
         // This one keeps its number, 2, where NoMusic above turns 7 into true. The separate
         // global checked next must hold the same number.
         EXPECT_EQ(globals.noMovies, 2u);
         EXPECT_EQ(globalsNoMovies, 2);
         EXPECT_EQ(ZIV_DEMO_PARAM, 3);
         EXPECT_FLOAT_EQ(ShortbreadCookieJar, 1.5f);
         EXPECT_TRUE(globals.useWiiMotionPlus);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Apply(c.text);
    c.check();
  }
  GameTest::ResetGame();
}

// Feeds 300 characters to fixed-size text fields. Each must keep the front of the text up to its
// own limit and still end in a zero, or building the std::string would run past the field.
TEST(GameSettings, LongTextsAreCutAndTerminated) {
  const std::string longText(300, 'x');
  Apply("HostIP = " + longText + "\nHostDomain = " + longText + "\nNetworkSessionGroup = " + longText +
        "\ndumpCinematicsFilePrefix = " + longText + "\nWatermark = " + longText + "\nBOOT = " + longText);
  EXPECT_EQ(std::string(globals.hostIP), longText.substr(0, 31));
  EXPECT_EQ(std::string(globals.hostDomain), longText.substr(0, 63));
  EXPECT_EQ(std::string(globals.networkSessionGroup), longText.substr(0, 31));
  // The limits are not uniform: 30 characters here against 31 for the host IP, and 126 for the
  // watermark against 127 for the start scene.
  EXPECT_EQ(std::string(globals.dumpCinematicsFilePrefix), longText.substr(0, 30));
  EXPECT_EQ(std::string(globals.watermark), longText.substr(0, 126));
  EXPECT_EQ(std::string(globals.sceneStart), longText.substr(0, 127));
  GameTest::ResetGame();
}

// A refused path must leave the start scene empty with id 0 and be reported under its key. Both
// ".." components and backslashes are refused, wherever they stand in the path.
TEST(GameSettings, LevelPathsThatLeaveTheContentRootAreRefused) {
  for (const char* boot : {"../outside", "/jorv/../../etc", "jorv\\boot", "jorv/../../etc"}) {
    SCOPED_TRACE(boot);
    // A new capture for each path, so that a report from an earlier one can't satisfy this check.
    TestSupport::ReportCapture reports;
    Apply(std::string("BOOT = ") + boot);
    EXPECT_STREQ(globals.sceneStart, "");
    EXPECT_EQ(globals.sceneStartID, 0u);
    EXPECT_TRUE(reports.Has("\"BOOT\" value")) << reports.text();
  }
  // A domain named from the content root, as the game's own packs are.
  Apply("BOOT = /JORV/Levels/GBCD");
  // A leading slash is allowed and kept; the rest is lower-cased as for other paths.
  EXPECT_STREQ(globals.sceneStart, "/jorv/levels/gbcd");
  EXPECT_EQ(globals.sceneStartID, xUtil_MakeTag('G', 'B', 'C', 'D'));
  TestSupport::ReportCapture reports;
  Apply("BOOT = soak\nSoakLevels = ../up, jorv/ok, /root\\x");
  // Refused entries are dropped one by one without giving up the list, so the first accepted
  // level, here the second named, becomes the start scene.
  EXPECT_EQ(SoakLevels(), (std::vector<std::string>{"jorv/ok"}));
  EXPECT_STREQ(globals.sceneStart, "jorv/ok");
  EXPECT_TRUE(reports.Has("\"SoakLevels\" value \"../up\"")) << reports.text();
  EXPECT_TRUE(reports.Has("\"SoakLevels\" value \"/root\\x\"")) << reports.text();
  GameTest::ResetGame();
}

// The other parts' readers run at their points of the key order (the
// language screen's is marked in the start-up trace), and fill their own
// tables. The player resources read their scene mapping from the same
// settings.
TEST(GameSettings, ReadersOfOtherPartsRunAtTheirPoints) {
  zPlayerResourcesReset();
  zMainTraceStart();
  Apply("MenuMasher = 1\ng.Gravity = 5\nShowMenuOnBoot = 1\nDefaultRegion = FR_CA\nLanguageSetting = DE_DE\n"
        "ScenePlayerMapping = SC01 PLYX\nScenePlayerMappingDefault = PLYD");
  zMainTraceStop();
  const std::vector<std::string> trace(zMainTrace().begin(), zMainTrace().end());
  // The trace was started before Apply, whose reset does not clear it, so it holds what the read
  // marked: the language reader, once.
  EXPECT_EQ(trace, (std::vector<std::string>{"ParseLanguageINI"}));
  EXPECT_STREQ(zMainLanguageScreenNS::gDefaultLanguage, "FR_CA") << "the language screen's default region";
  EXPECT_EQ(zMainLanguageScreenNS::gLanguageCount, 1) << "and its languages";
  zMainLanguageSelectionINI(nullptr);
  constexpr u32 SC01 = 0x53433031;
  EXPECT_EQ(GetScenePlayerCount(SC01), 1) << "the scene's mapping line";
  EXPECT_EQ(GetPlayerTagIdx(SC01, 0), 1) << "the exercise player";
  // 0x41424344 is 'ABCD', a scene without a mapping line, so it falls back to PLYD.
  EXPECT_EQ(GetPlayerTagIdx(0x41424344, 0), 0) << "another scene takes the default, the menu player";
  zPlayerResourcesReset();
  GameTest::ResetGame();
}

// The scene layer's readers: the sub-domain mapping is read after
// "ShowMenuOnBoot" (and only without the menu), the scene dependencies from
// their section.
TEST(GameSettings, TheSceneLayersReadersFillTheirTables) {
  // The section goes at the end of the text, so that the keys before it stay outside the section.
  const char* dependency = "\n[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n";
  Apply(std::string("ShowMenuOnBoot = 1\nSubDomainMapping = LV01 lv01sub") + dependency);
  EXPECT_EQ(SubDomains::gSubDomainMappings, nullptr) << "with the menu shown, no mapping";
  EXPECT_EQ(zSceneDependency::sceneDependencyCount, 1);
  // The mapping stands before ShowMenuOnBoot in this text and still sees its value 0: what counts
  // is the order in which the reader asks for keys, not the order of the lines.
  Apply(std::string("SubDomainMapping = LV01 lv01sub\nShowMenuOnBoot = 0") + dependency);
  ASSERT_NE(SubDomains::gSubDomainMappings, nullptr);
  EXPECT_EQ(SubDomains::gSubDomainMappings->sceneTag, xUtil_MakeTag('L', 'V', '0', '1'));
  ASSERT_NE(SubDomains::gSubDomainMappings->firstSubDomain, nullptr);
  EXPECT_STREQ(SubDomains::gSubDomainMappings->firstSubDomain->subDomainName, "lv01sub");
  EXPECT_STREQ(zSceneDependency::sceneDependencies[0].baseScene.sceneLayer, "jorv/levels/lvbs");
  SubDomains::Reset();
  zSceneDependency::Reset();
  GameTest::ResetGame();
}

// A repeated key adds a level each time, in line order, even with another key between the lines.
// Index 1 is therefore the second line, 'LV02'.
TEST(GameSettings, TheLevelProgressionIsReadWithTheSettings) {
  Apply("LevelProgression = jorv/levels/lv01\nFlashWIP = 1\nLevelProgression = jorv/levels/lv02");
  ASSERT_EQ(zDispatcher_GetNumLevels(), 2);
  EXPECT_EQ(zDispatcher_FindLevelIDByIndex(1), 0x4C563032u);  // 'LV02'
  zDispatcherParseINI(nullptr);
  GameTest::ResetGame();
}

// With no code set, console language 0 (Japanese) turns word breaking on and 1 (English) turns it
// off. A localisation code set beforehand wins over the console language, as the last two rows
// show.
TEST(GameSettings, JapaneseWordBreakingFollowsTheLocalisationLanguage) {
  struct Case {
    const char* consoleLanguage;
    const char* code;  // set before the file is read, or null
    bool breaking;
  } cases[] = {
      {"0", nullptr, true},
      {"1", nullptr, false},
      {"1", "JA_JP", true},
      {"0", "EN_US", false},
  };
  for (const Case& c : cases) {
    Platform::Settings::Set(Platform::Settings::Language, c.consoleLanguage);
    // Apply can't be used here: it resets and reads in one go, leaving no point between the two at
    // which to set the code.
    GameTest::ResetGame();
    if (c.code) zMainSetLocalizationCode(c.code);
    std::string text;
    xIniFile* ini = xIniParse(text.data(), 0);
    zGlobalsReadINI(ini);
    xIniDestroy(ini);
    EXPECT_EQ(xtextbox::japanese_word_breaking, c.breaking) << c.consoleLanguage << " " << (c.code ? c.code : "");
  }
  Platform::Settings::Set(Platform::Settings::Language, nullptr);
  GameTest::ResetGame();
}

// Ids are four bytes, first character highest, padded with zeros: "jorv/ab" gives 'A', 'B', 0, 0.
// An empty last component or a null path gives 0.
TEST(GameSettings, SceneIdsPackTheLastComponentsFirstFourCharacters) {
  EXPECT_EQ(zScenePathToID("/jorv/global_scenes/mnus"), 0x4D4E5553u);
  EXPECT_EQ(zScenePathToID("boot.ini"), 0x424F4F54u);
  EXPECT_EQ(zScenePathToID("jorv/ab"), 0x41420000u);
  EXPECT_EQ(zScenePathToID("jorv/"), 0u);
  EXPECT_EQ(zScenePathToID(nullptr), 0u);
  // The plain packer keeps the case, so "ab" gives 0x6162 in the upper half, where zScenePathToID
  // gives 0x4142.
  EXPECT_EQ(zSceneFourCharacterID("ab"), 0x61620000u);
}

// Main initialisation reads the file from the content root.
class SettingsFile : public GameTest::GameFixture {};

// A scene dependency read before, which a reader of the file would replace.
void OneSceneDependency() {
  std::string text = "[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n";
  xIniFile* ini = xIniParse(text.data(), static_cast<int>(text.size()));
  zSceneDependency::ParseSceneDependencies(ini);
  xIniDestroy(ini);
  // A failed ASSERT leaves this helper, not the test that called it, which then carries on.
  ASSERT_EQ(zSceneDependency::sceneDependencyCount, 1);
}

// Without a file the readers don't run, so fields keep their initial values and not the defaults
// of absent keys: the field of view is 0 here, but 50 degrees after an empty text.
TEST_F(SettingsFile, MissingFileLeavesEveryFieldAtItsInitialValue) {
  TestSupport::ReportCapture reports;
  OneSceneDependency();
  ASSERT_GT(RunMainInit(), 0);
  EXPECT_TRUE(reports.Has("no settings file \"./jorv.ini\"")) << reports.text();
  EXPECT_FALSE(globals.showMenuOnBoot);
  EXPECT_EQ(sShowMenuOnBoot, 0);
  EXPECT_STREQ(globals.sceneStart, "");
  EXPECT_EQ(globals.sceneStartID, 0u);
  EXPECT_FLOAT_EQ(VBLANKS_PER_SEC, 60.0f);
  // The read fills this in, 1/60 after an empty text, so it is still 0 although the rate beside it
  // is already 60.
  EXPECT_EQ(SECS_PER_VBLANK, 0.0f);
  EXPECT_STREQ(globals.hostIP, "");
  EXPECT_FLOAT_EQ(globals.settings.CameraFOV, 0.0f);
  // No reader ran, and no wrist-strap screen was shown.
  EXPECT_FALSE(rec.Has("ParseLanguageINI"));
  EXPECT_EQ(zSceneDependency::sceneDependencyCount, 1) << "the scene dependencies were not read";
  zSceneDependency::Reset();
  EXPECT_TRUE(rec.Starting("LoadPackFile WRST").empty());
}

TEST_F(SettingsFile, FileIsReadFromTheContentRoot) {
  // One line ends in a carriage return and line feed; the return must not become part of the scene
  // name.
  WriteSettings("ShowMenuOnBoot = 0\nBOOT = jorv/global_scenes/boot\r\ng.CameraFOV = 90\n");
  ASSERT_GT(RunMainInit(), 0);
  EXPECT_FALSE(globals.showMenuOnBoot);
  EXPECT_STREQ(globals.sceneStart, "jorv/global_scenes/boot");
  EXPECT_FLOAT_EQ(globals.settings.CameraFOV, 1.5707963f);
  // Start-up carries the start scene over into the current scene's name and id; 0x424F4F54 is
  // 'BOOT'.
  EXPECT_STREQ(gameScene, "jorv/global_scenes/boot");
  EXPECT_EQ(gameSceneID, 0x424F4F54u);
}

// The counterpart of the missing file: an empty one is still read, so defaults are applied and the
// dependency planted beforehand is replaced by none.
TEST_F(SettingsFile, EmptyFileGivesEveryKeyItsDefault) {
  WriteSettings("");
  OneSceneDependency();
  ASSERT_GT(RunMainInit(), 0);
  EXPECT_TRUE(globals.showMenuOnBoot);
  EXPECT_STREQ(globals.hostIP, "127.0.0.1");
  EXPECT_EQ(zSceneDependency::sceneDependencyCount, 0) << "the scene dependencies were read: none";
}

}  // namespace
