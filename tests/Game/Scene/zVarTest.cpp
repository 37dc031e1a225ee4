// Text variables: lookup by name without regard to case, the date in the
// region's order, the programme's figures, the controller pictures by the
// accessory in use, health texts of missing players and fixed texts.
#include "Game/Scene/zVar.h"

#include "Core/x/xTRC.h"
#include "Core/x/xTextBox.h"

#include "Engine/TRC/TRCModule.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/UI/zMainLanguageScreen.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/TextTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Pad = TRC::TRCPadManager;

// Stands in for the fitness programme that the text variables ask for their figures. The fixed
// answers differ from one another, so a variable wired to the wrong call shows a wrong number.
class VarProgramme : public zFitnessServices {
 public:
  float ProgramPercent() override { return percent; }
  int DisplayNumExercisesInSession() override { return 9; }
  int DisplayCurExerciseInSession() override { return 2; }
  int HudTimeToNextScreen() override { return 12; }
  // The count comes from calories alone, and the two getters below index without a check, so a
  // test must give scores at least as many entries as calories.
  int SessionExerciseCount() override { return static_cast<int>(calories.size()); }
  float SessionCalories(int i) override { return calories[static_cast<std::size_t>(i)]; }
  u32 SessionScore(int i) override { return scores[static_cast<std::size_t>(i)]; }
  float percent = 0.0f;
  std::vector<float> calories;
  std::vector<u32> scores;
};

// Turns a null answer into "(none)", which keeps an unknown variable apart from a known one whose
// text is empty. The string is a copy, so a later lookup cannot change it.
std::string Text(const char* name) {
  const char* t = var_text(substr::create(name, static_cast<u32>(std::strlen(name))));
  return t ? t : "(none)";
}

// The variables read process-wide state: globals, registered services, pad accessories, region and
// clock. The fixture sets a known start and undoes what the tests change.
class TextVariableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zGlobalsReset();
    zServices::Register(static_cast<zFitnessServices*>(&programme));
    ClearPads();
  }
  void TearDown() override {
    ClearPads();
    // The programme is a member of the fixture, so it has to leave the registry before it is
    // destroyed. The cast names the same interface as in SetUp, which a bare nullptr would not.
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zMainLanguageScreenNS::ResetForTests();
    Platform::UseRealClock();
    zGlobalsReset();
  }
  static void ClearPads() {
    Pad& pads = TRC::trcModule->trcPadManager;
    for (int p = 0; p < Pad::kPadCount; ++p) {
      pads.accessoryEnabled[p] = Pad::AccessoryType_None;
      // The last accessory is cleared too, because the "Previous" pictures are chosen from it.
      pads.lastAccessoryEnabled[p] = Pad::AccessoryType_None;
    }
  }
  static void Today(const char* when) {
    s64 ticks = 0;
    // A failed ASSERT returns from this helper only: the clock stays as it was and the calling
    // test goes on.
    ASSERT_TRUE(Platform::ParseCalendarText(when, &ticks));
    Platform::UseFixedStepClock(1, ticks);
  }

  VarProgramme programme;
};

TEST_F(TextVariableTest, NamesAreFoundWithoutRegardToCaseInASortedTable) {
  for (const char* name : {"Date", "date", "DATE", "dAtE"}) {
    const var_type* v = find_var(substr::create(name, 4));
    ASSERT_NE(v, nullptr) << name;
    // The row keeps its own spelling, whatever case was asked for.
    EXPECT_EQ(std::string(v->name.text, v->name.size), "Date");
  }
  // Length counts as well as letters: neither a shorter beginning of a name nor a longer name may
  // match.
  EXPECT_EQ(find_var(substr::create("Dat", 3)), nullptr);
  EXPECT_EQ(find_var(substr::create("Dates", 5)), nullptr);
  EXPECT_EQ(find_var(substr::create("", 0)), nullptr);
  EXPECT_EQ(Text("NoSuchVariable"), "(none)");
  // Every row is found by its own name (the binary search needs the order).
  for (int i = 0; i < kVarCount; ++i) {
    EXPECT_EQ(find_var(vars[i].name), &vars[i]) << vars[i].name.text;
    if (i > 0) {
      // Strictly less, so two names differing only in case would fail here as well as a wrong
      // order.
      EXPECT_LT(icompare(vars[i - 1].name, vars[i].name), 0) << vars[i].name.text;
    }
  }
  EXPECT_EQ(find_var(substr::create("uiwiicurrentleftstick", 21))->get_text,
            find_var(substr::create("UIWiiLeftStickText", 18))->get_text)
      << "two names share one function";
}

TEST_F(TextVariableTest, TheDateFollowsTheRegion) {
  // Day and month differ and both have one digit, so the order and the missing leading zeros both
  // show.
  Today("2026-03-05 10:00:00");
  // The language settings' region (as their reader leaves it).
  zMainLanguageScreenNS::isNorthAmericanRegion = true;
  EXPECT_EQ(Text("date"), "3/5/2026");
  zMainLanguageScreenNS::isNorthAmericanRegion = false;
  EXPECT_EQ(Text("Date"), "5/3/2026");
  // The last second of the year: any shift forward would already show 1/1/2027.
  Today("2026-12-31 23:59:59");
  EXPECT_EQ(Text("Date"), "31/12/2026");
}

TEST_F(TextVariableTest, TheProgrammesFiguresAreFormattedIntoTheirBuffers) {
  programme.percent = 57.4f;
  EXPECT_EQ(Text("ProgramPercent"), "57%");
  programme.percent = 100.0f;
  EXPECT_EQ(Text("ProgramPercent"), "100%");
  // The sum is 30.75 and the text is 31, so the total is rounded; cutting off the fraction would
  // give 30.
  programme.calories = {10.25f, 20.5f};
  programme.scores = {100, 250};
  EXPECT_EQ(Text("Calories"), "31");
  EXPECT_EQ(Text("DorvinPoints"), "350");
  // Eight characters with the terminator: a larger figure is cut.
  programme.scores = {123456789u};
  // One entry again, to match scores: with the two calories from above, the count would be 2 and
  // SessionScore(1) would read past the end.
  programme.calories = {0.0f};
  EXPECT_EQ(Text("DorvinPoints"), "1234567");
  // The programme answers 2, counting from zero, and the text shows the exercise counted from 1.
  EXPECT_EQ(Text("UTMCurrentExercise"), "3");
  EXPECT_EQ(Text("UTMNumExercises"), "9");
  EXPECT_EQ(Text("UTMTimeToNextScreen"), "12");
}

TEST_F(TextVariableTest, ControllerPicturesFollowTheAccessoryInUse) {
  Pad& pads = TRC::trcModule->trcPadManager;
  // The player sits on port 1, so pictures chosen by the player's port can be told from those
  // chosen by port 0.
  globals.playerPort[0] = 1;
  EXPECT_EQ(Text("UIWiiActionJump"), "{i:IMG_BUTTON_A_R}") << "the remote";
  pads.accessoryEnabled[1] = Pad::AccessoryType_Classic;
  EXPECT_EQ(Text("UIWiiActionJump"), "{i:IMG_BUTTON_B_C}") << "a Classic Controller on the player's port";
  EXPECT_EQ(Text("UIWiiCurrentA"), "{i:IMG_BUTTON_A_C}");
  EXPECT_EQ(Text("UIskipText"), "{i:MNU_NAVHELP_SUBTITLES_BINK_R}") << "the skip text looks at port 0 only";
  pads.accessoryEnabled[0] = Pad::AccessoryType_GameCube;
  EXPECT_EQ(Text("UIWiiActionJump"), "{i:IMG_BUTTON_A_GC}") << "a GameCube controller on port 0 comes first";
  EXPECT_EQ(Text("UIWiiCurrentA"), "{i:IMG_BUTTON_A_C}") << "current pictures look at the player's port";
  // Port 1 still holds the Classic Controller, yet this picture and the next are the GameCube's:
  // unlike UIWiiCurrentA, they let port 0 decide here.
  EXPECT_EQ(Text("UIWiiCurrentLeftStick"), "{i:IMG_BUTTON_LS_GC}");
  EXPECT_EQ(Text("UIWiiCurrentOne"), "{i:IMG_BUTTON_Y_GC}");
  EXPECT_EQ(Text("UIWiiPreviousA"), "{i:IMG_BUTTON_A_R}") << "nothing before";
  // Only port 0 gets a last accessory, so the Classic picture below must come from that port and
  // not from the player's.
  pads.lastAccessoryEnabled[0] = Pad::AccessoryType_Classic;
  EXPECT_EQ(Text("UIWiiPreviousY"), "{i:IMG_BUTTON_Y_C}");
  globals.acceptButtonFlipped = true;
  EXPECT_EQ(Text("UIAcceptImage"), "{i:UI_ACCEPT_IMAGE_FLIPPED}");
  EXPECT_EQ(Text("UICancelImage"), "{i:UI_CANCEL_IMAGE_FLIPPED}");
}

TEST_F(TextVariableTest, FixedTextsAndTextsOfMissingPlayers) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"ActivePad", "P?"},   {"MCMaxSpace", "24"}, {"MCMinSpace", "6"},      {"TrophyError", "18"},
               {"WinningScore", ""}, {"HealthP1", ""},     {"HealthP4", ""},        {"PlayerPosition", ""},
               {"MissingPad", "0"},  {"UTMTrainerName", "fix me!!"}};
  // No player has been added, so the health texts are empty strings. Text() would give "(none)" if
  // the variable itself were not found.
  for (const Case& c : cases) EXPECT_EQ(Text(c.name), c.text) << c.name;
}

TEST_F(TextVariableTest, MissingPadNamesThePortOfThePadLostDuringPlay) {
  // The pad records outlive a test and the fixture does not clear them, so this test empties them
  // before and after.
  xTRCPadsClear();
  xTRCPadInsert(0);
  xTRCPadInsert(2);
  EXPECT_EQ(Text("MissingPad"), "0") << "no pad missing";
  xTRCPadSetPadStatePort(2, TRC_PadStateMissingDuringMainMenu);
  EXPECT_EQ(Text("MissingPad"), "0") << "missing in the menu only";
  xTRCPadSetPadStatePort(2, TRC_PadStateMissingDuringGameplay);
  EXPECT_EQ(Text("MissingPad"), "3") << "the port counted from 1";
  xTRCPadsClear();
}

TEST_F(TextVariableTest, TheVarTagInsertsTheVariableAndItsOwnTags) {
  TestSupport::ScopedTestStrings strings;
  // UIWiiCurrentA yields "{i:IMG_BUTTON_A_R}", and this entry is what that inner tag is replaced
  // by, hence "(A)" in the first case.
  TestSupport::Strings()["IMG_BUTTON_A_R"] = "(A)";
  var_init();
  ASSERT_NE(xtextbox::find_format_tag(substr::create("VAR", 3)), nullptr);
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Press {var:UIWiiCurrentA} now", "Press (A) now"},  // the picture's own tag is laid out too
      {"[{var:mcmaxspace}]", "[24]"},
      {"[{var:NoSuchVariable}]", "[]"},
      {"[{var:x}]", "[]"},           // a name of one character is left alone
      {"[{var=MCMaxSpace}]", "[]"},  // so is any action but ':'
  };
  char out[64];
  for (const Case& c : cases) EXPECT_STREQ(xTagParserKludgeParse(c.text, out, sizeof out), c.shown) << c.text;

  // The inserted text is read again at each use: a new figure lays the text
  // out again.
  programme.percent = 57.4f;
  xtextbox tb = xtextbox::create(xfont{}, basic_rect{0, 0, 1, 1}, 0, 0, 0, 0, 0, 0);
  tb.set_text("{var:ProgramPercent}");
  // The reference is kept so that changed() can later be asked of the layout made while the figure
  // was 57%.
  xtextbox::layout& l = tb.temp_layout(true);
  char shown[16];
  EXPECT_STREQ(l.RenderToString(tb, 0, -1, shown, sizeof shown), "57%");
  EXPECT_FALSE(l.changed(tb));
  programme.percent = 58.0f;
  // The box's own text is the same as before; only the value behind the tag has moved from 57 to
  // 58.
  EXPECT_TRUE(l.changed(tb));
  EXPECT_STREQ(tb.temp_layout(true).RenderToString(tb, 0, -1, shown, sizeof shown), "58%");
  // Cached layouts and registered tags are not owned by the box, so both are cleared here for the
  // tests that follow.
  xtextbox::clear_layout_cache();
  xTextBoxResetTags();
}

}  // namespace
