// Fog entities: the record written by the tools, fixed as a typed case and
// built through its factory; the blends of colour, distances and height fog
// between fogs read back from a 3-D viewport of the screen view.
#include "Game/Effects/zFog.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Platform/BigEndian.h"
#include "tests/Game/Effects/WeatherTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fog_test {
namespace {

using WeatherTest::FogRecipe;

// Runs fog entities against one 3-D viewport and reads the result back from that viewport's
// fields, so nothing is drawn. The fixture makes the view the screen view and starts the scene
// with no current fog. Each test then builds fogs from recipes, sends activations with a time in
// seconds, and steps zFog_Update by hand to reach a chosen point of a blend. The current fog and
// the transition time are globals in zFogNS, which is why zFog_SceneInit must run before every
// test.
class FogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.Create();
    view.AddViewport(&vp);
    // The screen view has to be in place before zFog_SceneInit, which turns the fog off in this
    // view's viewport.
    Graphics::HackSetScreenView(&view);
    zFog_SceneInit();
  }
  void TearDown() override {
    // The view is a member of the fixture and dies with it, so the global pointer is cleared
    // first.
    Graphics::HackSetScreenView(nullptr);
  }

  zFog* Fog(const FogRecipe& r) { return fogs.Make(r); }
  static void Activate(zFog* f, float seconds) { WeatherTest::Fogs::Activate(f, seconds); }
  // Takes channels as 0 to 255, while the viewport holds them as fractions: 127 is compared with
  // 127 / 255.
  void ExpectColour(int r, int g, int b, const char* what) {
    EXPECT_FLOAT_EQ(vp.fogColor.x, r / 255.0f) << what;
    EXPECT_FLOAT_EQ(vp.fogColor.y, g / 255.0f) << what;
    EXPECT_FLOAT_EQ(vp.fogColor.z, b / 255.0f) << what;
  }

  Graphics::ScreenView view;
  Graphics::Viewport vp{Graphics::Viewport::VIEWPORT_3D};
  WeatherTest::Fogs fogs;
};

// After the id come the colour, the start and end distances with their mode, then the height fog's
// start, end and mode. The three fogs differ in every distance and in both modes, so a value left
// over from another fog shows up.
const FogRecipe kRed{0xF01, 255, 0, 0, 10, 100, Vuva::FOGMODE_Linear, 0, 20, Vuva::FOGMODE_Linear};
const FogRecipe kBlue{0xF02, 0, 0, 255, 30, 200, Vuva::FOGMODE_Exponential, 10, 40, Vuva::FOGMODE_Exponential2};
const FogRecipe kGreen{0xF03, 0, 255, 0, 50, 60, Vuva::FOGMODE_InverseExponential, 5, 6, Vuva::FOGMODE_None};

TEST_F(FogTest, TheRecordIsFixedAsATypedCaseAndBuildsAFogThatHearsItsEvents) {
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("zFogAsset")), &Vuva::kzFogAssetRecord);
  zFog* f = Fog(kBlue);
  EXPECT_EQ(f->id, 0xF02u);
  // Red sits in the top byte, then green, then blue, so pure blue is 0x0000FF00 with a low byte of
  // zero.
  EXPECT_EQ(f->asset->color, 0x0000FF00u);
  EXPECT_EQ(f->asset->end, 200.0f);
  EXPECT_EQ(f->asset->heightMode, Vuva::FOGMODE_Exponential2);
  EXPECT_NE(f->eventFunc, nullptr);
  EXPECT_EQ(f->linkArray, &f->asset->EventLinksNew);
}

// Placed from a pack: the tools write the record under its row's type, the
// loader fixes it up through the row and makes the fog; each activation says
// what the fog does.
TEST_F(FogTest, AFogIsPlacedFromAPackThroughItsRowAndSaysWhatEachActivationDoes) {
  EXPECT_EQ(Tools::TypeHash("zFogAsset"), Util::g_rttidDataTable[Util::RTTID_Fog].wmlType);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Fog].createCB, nullptr);
  TestSupport::ObjectRig rig;
  rig.Start();
  zFog* red = rig.Activate<zFog>(rig.Insert(kRed.uid, Tools::TypeHash("zFogAsset"), WeatherTest::FogBytes(kRed)));
  zFog* blue = rig.Activate<zFog>(rig.Insert(kBlue.uid, Tools::TypeHash("zFogAsset"), WeatherTest::FogBytes(kBlue)));
  ASSERT_NE(red, nullptr);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->asset->color, 0x0000FF00u) << "fixed up in place";
  EXPECT_EQ(blue->asset->heightMode, Vuva::FOGMODE_Exponential2);
  {
    TestSupport::ReportCapture reports;
    // Reported as "at once" despite the 2 seconds, because no fog is current yet to blend from.
    Activate(red, 2.0f);
    Activate(blue, 2.5f);
    Activate(red, 0.0f);
    EXPECT_EQ(reports.text(),
              "Fog 0000000000000f01: colour FF0000 at once\n"
              "Fog 0000000000000f02: blending from colour FF0000 to 0000FF over 2.5 s\n"
              "Fog 0000000000000f01: colour FF0000 at once\n");
  }
  ExpectColour(255, 0, 0, "the last activation applied");
  rig.Stop();
}

TEST_F(FogTest, TheScenesStartTurnsTheFogOffAndItsFirstActivationAppliesAtOnceWhateverItsTime) {
  // Gives the viewport a mode other than None, so the checks below prove that the scene's start
  // changed it.
  vp.SetFogStartEnd(5, 50, Vuva::FOGMODE_Linear);
  zFog_SceneInit();
  EXPECT_EQ(vp.fogMode, Vuva::FOGMODE_None);
  EXPECT_EQ(vp.heightFogMode, Vuva::FOGMODE_None);
  EXPECT_EQ(zFogNS::currFogWidget, nullptr);

  zFog* red = Fog(kRed);
  Activate(red, 5.0f);
  EXPECT_EQ(zFogNS::currFogWidget, red);
  ExpectColour(255, 0, 0, "no fog was current: at once");
  EXPECT_EQ(vp.fogStart, 10.0f);
  EXPECT_EQ(vp.fogEnd, 100.0f);
  EXPECT_EQ(vp.fogMode, Vuva::FOGMODE_Linear);
  EXPECT_EQ(vp.heightFogEnd, 20.0f);
  EXPECT_EQ(zFogNS::transitionTime, 0.0f) << "no blend runs";
  zFog_Update(1.0f);
  ExpectColour(255, 0, 0, "and nothing changes later");
}

TEST_F(FogTest, ABlendMovesColourDistancesAndHeightFogToTheTargetAndKeepsApplyingIt) {
  zFog* red = Fog(kRed);
  zFog* blue = Fog(kBlue);
  Activate(red, 0.0f);
  Activate(blue, 2.0f);
  ExpectColour(255, 0, 0, "nothing moves before the first frame");
  zFog_Update(1.0f);
  // One of two seconds gives 0.5: red falls from 255 to 127.5 and blue rises to 127.5, and both
  // lose their fraction.
  ExpectColour(127, 0, 127, "half way: the integer part of 127.5");
  EXPECT_FLOAT_EQ(vp.fogStart, 20.0f);
  EXPECT_FLOAT_EQ(vp.fogEnd, 150.0f);
  EXPECT_FLOAT_EQ(vp.heightFogStart, 5.0f);
  EXPECT_FLOAT_EQ(vp.heightFogEnd, 30.0f);
  EXPECT_EQ(vp.fogMode, Vuva::FOGMODE_Exponential) << "the new fog's modes from the start";
  EXPECT_EQ(vp.heightFogMode, Vuva::FOGMODE_Exponential2);
  zFog_Update(0.5f);
  // 1.5 of 2 seconds gives 0.75: red 63.75 becomes 63 and blue 191.25 becomes 191.
  ExpectColour(63, 0, 191, "three quarters");
  // Brings the total to 2.1 seconds, past the blend's 2, so the values must stop at the target
  // instead of overshooting.
  zFog_Update(0.6f);
  ExpectColour(0, 0, 255, "the target reached");
  EXPECT_EQ(vp.fogStart, 30.0f);
  EXPECT_EQ(vp.fogEnd, 200.0f);
  // The target is applied again every frame.
  vp.SetFogColor(1, 1, 1);
  zFog_Update(0.1f);
  ExpectColour(0, 0, 255, "applied again");
}

TEST_F(FogTest, AnActivationWithTimeZeroSnapsAndEndsTheBlend) {
  zFog* red = Fog(kRed);
  zFog* blue = Fog(kBlue);
  zFog* green = Fog(kGreen);
  Activate(red, 0.0f);
  Activate(blue, 2.0f);
  zFog_Update(1.0f);
  Activate(green, 0.0f);
  ExpectColour(0, 255, 0, "snapped in the middle of a blend");
  EXPECT_EQ(vp.fogStart, 50.0f);
  EXPECT_EQ(vp.fogMode, Vuva::FOGMODE_InverseExponential);
  EXPECT_EQ(zFogNS::transitionTime, 0.0f);
  // White differs from green in its red channel, so a blend still running would pull x back to 0.
  vp.SetFogColor(1, 1, 1);
  zFog_Update(1.0f);
  EXPECT_FLOAT_EQ(vp.fogColor.x, 1.0f) << "no blend left to apply";
}

TEST_F(FogTest, AnActivationDuringABlendStartsFromTheCurrentFogsOwnSettings) {
  zFog* red = Fog(kRed);
  zFog* blue = Fog(kBlue);
  zFog* green = Fog(kGreen);
  Activate(red, 0.0f);
  Activate(blue, 2.0f);
  zFog_Update(1.0f);  // on screen (127, 0, 127)
  Activate(green, 4.0f);
  // A step of zero time applies the blend at its very start, which exposes the values it starts
  // from.
  zFog_Update(0.0f);
  ExpectColour(0, 0, 255, "the blend restarts from the blue fog's own colour");
  EXPECT_FLOAT_EQ(vp.fogStart, 30.0f);
  zFog_Update(2.0f);
  ExpectColour(0, 127, 127, "half way from blue to green");
  // Blue's end of 200 and green's 60 meet at 130; the height starts 10 and 5 meet at 7.5.
  EXPECT_FLOAT_EQ(vp.fogEnd, 130.0f);
  EXPECT_FLOAT_EQ(vp.heightFogStart, 7.5f);
}

TEST_F(FogTest, ResetsAndTheDebugResetOfTheCurrentFogApplyItAgainAtOnce) {
  zFog* red = Fog(kRed);
  zFog* blue = Fog(kBlue);
  Activate(red, 0.0f);
  Activate(blue, 2.0f);
  zFog_Update(0.5f);
  // Adds a flag the record lacks, so the reset has something to undo.
  red->baseFlags = eBaseFlag_Enabled | eBaseFlag_AlwaysUpdate;
  zEntEvent(nullptr, red, eEvent_Reset, nullptr);
  EXPECT_EQ(red->baseFlags, eBaseFlag_Enabled) << "the base flags from the record";
  // Blue became current when it was activated, not when its blend ends. At 0.5 of 2 seconds the
  // colour is still about (191, 0, 63), so full blue below can only come from this event.
  zEntEvent(nullptr, blue, eEvent_DebugReset, nullptr);
  ExpectColour(0, 0, 255, "the current fog sends itself an activation with time 0");
  EXPECT_EQ(zFogNS::transitionTime, 0.0f);
}

}  // namespace
}  // namespace fog_test
