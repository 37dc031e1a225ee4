// Rain: the control's record written by the tools and fixed as a typed
// case; the amount's fades and the look's transition; the 256 streaks
// shared out between the active viewports; a streak's fall, wrap, depth
// wrap, ageing and death; the camera's parallax (none after a cut); the
// four fades of a streak's alpha and the corners of its quad; the control's
// events per player viewport.
#include "Game/Effects/zRain.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Math/Matrix.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zViewport.h"
#include "Engine/Util/RTTID.h"
#include "tests/Game/Effects/WeatherTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace rain_test {
namespace {

using namespace Rain::Local;
using WeatherTest::RainBytes;
using WeatherTest::RainRecipe;

// A camera at pos, its rows right, up and forward as given.
Math::Matrix43 Camera(const Math::Vector3& pos, float pitchDown = 0.0f) {
  Math::Matrix43 m;
  m.MakeIdentity();
  // Row 2 is forward, so a positive pitchDown tips it below the horizon: at 0.5 rad it is about
  // (0, -0.48, 0.88). Row 1 turns by the same angle to stay at right angles to it, and row 0 keeps
  // the identity's right.
  const float c = std::cos(pitchDown), s = std::sin(pitchDown);
  m.SetRow(1, Math::Vector3(0, c, s));
  m.SetRow(2, Math::Vector3(0, -s, c));
  m.SetPos(pos);
  return m;
}

// Rain controls over a 640 x 480 camera per split-screen viewport.
class RainWorld {
 public:
  RainWorld() {
    zViewportResetForTests();
    for (int v = 0; v < kMaxViewports; ++v) {
      Graphics::Viewport& vp = zViewportNS::viewports[v].viewport3D;
      // The viewports are globals shared with other tests, so each one's rectangle, camera and
      // depth range is kept here and put back by the destructor.
      saved[v] = {vp.rect, vp.cameraMat, vp.znear, vp.zfar};
      vp.rect = {0, 0, 640, 480};
      vp.znear = 1.0f, vp.zfar = 200.0f;
      vp.SetCameraMatrix(Camera({0, 0, 0}));
    }
    zViewportNS::splitscreenCount = 1;
    // A fixed seed makes the streaks' random places and ages the same on every run.
    xrand_Seed(7);
    Rain::OnSceneEnter();
  }
  ~RainWorld() {
    Rain::OnSceneExit();
    // The controls go before the blobs: the vector of blobs is freed only after this body ends, so
    // each control's record is still there while it is deactivated.
    for (Rain::zRainControl* c : controls) c->Deactivate();
    for (int v = 0; v < kMaxViewports; ++v) {
      Graphics::Viewport& vp = zViewportNS::viewports[v].viewport3D;
      vp.rect = saved[v].rect, vp.cameraMat = saved[v].cam, vp.znear = saved[v].n, vp.zfar = saved[v].f;
    }
    zViewportResetForTests();
  }

  Rain::zRainControl* Control(const RainRecipe& r, u64 uid = 0xA00) {
    // The blob is held by pointer, so a growing vector never moves a FixedBlob that an earlier
    // control was built from.
    blobs.push_back(std::make_unique<WeatherTest::FixedBlob>(RainBytes(uid, r), "RainControl"));
    EXPECT_TRUE(blobs.back()->fixed);
    auto* c = dynamic_cast<Rain::zRainControl*>(Vuva::RainControl::Create(nullptr, blobs.back()->data));
    EXPECT_NE(c, nullptr);
    controls.push_back(c);
    return c;
  }
  // Static, so a test can also send to a control it did not get from this world, such as one
  // activated by an object rig. The player number, counted from 1, travels as parameter 0.
  static void Send(Rain::zRainControl* c, u32 id, s16 player = 1) {
    Vuva::EventAny p;
    p.SetS16(0, player);
    zEntEvent(nullptr, c, id, &p);
  }
  // A control switched on (for player 1) with the recipe.
  Rain::zRainControl* On(const RainRecipe& r) {
    Rain::zRainControl* c = Control(r);
    Send(c, Rain::kEventOnForPlayer);
    return c;
  }

  struct Saved {
    Graphics::Rect2D rect;
    Math::Matrix43 cam;
    float n, f;
  } saved[kMaxViewports];
  std::vector<std::unique_ptr<WeatherTest::FixedBlob>> blobs;
  std::vector<Rain::zRainControl*> controls;
};

class RainTest : public ::testing::Test {
 protected:
  // One streak per viewport slot range, falling along a fixed screen
  // direction (all ten variations the same) with the amount that keeps
  // exactly count streaks in one viewport.
  void Streaks(std::initializer_list<Line> lines, const xVec3& worldDir) {
    int i = 0;
    for (const Line& l : lines) {
      sScreenLines[i] = l;
      // Index 0 picks the first direction variation. Since every variation is given the same
      // direction below, the choice has no effect on where the streak goes.
      randomPickedIndex[i] = 0;
      ++i;
    }
    sNumScreenLines[0] = i;
    for (xVec3& d : dirVariation) d = worldDir;
    // The share of one viewport is amount * 256, so three streaks need 3 / 256. With count and
    // share equal, SimulateViewport neither adds nor drops a streak unless one dies.
    sCurrentAmount = static_cast<float>(i) / kMaxLines;
  }

  RainWorld rain;
};

TEST_F(RainTest, TheRecordIsFixedAsATypedCaseAndBuildsAControlWithNoViewportFlags) {
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("RainControl")), &Vuva::kRainControlRecord);
  // Stale bits are planted first, so reading 0 afterwards shows that building a control clears the
  // flags.
  viewportEnableFlags = 0x5;
  RainRecipe r;
  r.dir[0] = 0.5f;
  Rain::zRainControl* c = rain.Control(r);
  EXPECT_EQ(c->id, 0xA00u);
  EXPECT_EQ(viewportEnableFlags, 0u);
  EXPECT_NE(c->eventFunc, nullptr);
  EXPECT_EQ(c->asset->direction[0], 0.5f);
  EXPECT_EQ(c->asset->ScreenEffect.maxDist, 11.0f);
  EXPECT_EQ(c->asset->ScreenEffect.color.a, 1.0f);
}

// Placed from a pack: written under its row's type, fixed up through the row
// and made by its create routine; switching it on for a player says so.
TEST_F(RainTest, AControlIsPlacedFromAPackThroughItsRowAndSaysWhenItIsSwitchedOn) {
  EXPECT_EQ(Tools::TypeHash("RainControl"), Util::g_rttidDataTable[Util::RTTID_RainControl].wmlType);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_RainControl].createCB, nullptr);
  TestSupport::ObjectRig rig;
  rig.Start();
  RainRecipe r;
  r.intensity = 0.5f;
  auto* c = rig.Activate<Rain::zRainControl>(rig.Insert(0xA07, Tools::TypeHash("RainControl"), RainBytes(0xA07, r)));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->asset->intensity, 0.5f) << "fixed up in place";
  {
    // The capture lives only for this one event, so its text holds the switch-on message and
    // nothing from the activation before it.
    TestSupport::ReportCapture reports;
    RainWorld::Send(c, Rain::kEventOnForPlayer, 2);
    EXPECT_EQ(reports.text(), "Rain 0000000000000a07: on for player 2\n");
  }
  EXPECT_TRUE(sEnabled);
  EXPECT_EQ(sIntensity, 0.5f);
  // The rig is stopped here, while the fixture's rain world is still up; that world never listed
  // this control and would not deactivate it.
  rig.Stop();
}

TEST_F(RainTest, TheSetUpTakesTheLookRatesAndDistancesFromTheRecord) {
  RainRecipe r;
  r.dir[0] = 0, r.dir[1] = 0, r.dir[2] = 0;  // no length: the default fall
  r.minDist = 4, r.maxDist = 4;              // one metre more
  r.fadeIn = 0.5f, r.fadeOut = -1.0f;
  r.width = 3.0f;
  r.color[0] = 0.5f;
  r.intensity = 2.5f;
  rain.On(r);
  EXPECT_FLOAT_EQ(sTargetInfo.mDir.y, -0.5f);
  EXPECT_FLOAT_EQ(sTargetInfo.mDir.z, -0.5f);
  EXPECT_EQ(sMaxDist, 5.0f) << "maxDist equal to minDist counts as one metre more";
  // The fades lie one metre inside each end: near at 4 + 1 = 5, far at 5 - 1 = 4. In a range of
  // only one metre they cross over; the default range of 1 to 11 gives 2 and 10.
  EXPECT_EQ(sNearFadeDist, 5.0f);
  EXPECT_EQ(sFarFadeDist, 4.0f);
  EXPECT_FLOAT_EQ(sBottomAlphaFadeStart, 0.8f);
  EXPECT_FLOAT_EQ(sBottomAlphaFadeEnd, 0.9f);
  // Rates are one over the time in seconds: 1 / 0.5 = 2 a second.
  EXPECT_EQ(sFadeInRate, 2.0f);
  EXPECT_EQ(sFadeOutRate, 1.0f) << "a time of 0 or less: 1 a second";
  // The look stores half the record's width, 3 / 2, and its colour as bytes cut to the integer
  // part: 0.5 * 255 = 127.5 gives 127.
  EXPECT_EQ(sTargetInfo.mWidth, 1.5f);
  EXPECT_EQ(sTargetInfo.mColor[0], 127);
  EXPECT_EQ(sIntensity, 1.0f) << "never more than a viewport's share";
  for (const xVec3& d : dirVariation) EXPECT_NEAR(d.length(), 1.0f, 1e-5f);
  // -1 marks a slot for which no direction variation has been picked yet.
  for (s8 c : randomPickedIndex) ASSERT_EQ(c, -1);
}

TEST_F(RainTest, WithFadeInZeroTheLookSwitchesAtOnceAndTheAmountRisesByOneASecond) {
  RainRecipe r;
  r.speed = 3.0f;
  rain.On(r);
  EXPECT_TRUE(sEnabled);
  EXPECT_EQ(sTransitionAmount, 1.0f);
  EXPECT_EQ(sInfo.mSpeed, 3.0f);
  Rain::OnSceneUpdate(0.25f);
  EXPECT_FLOAT_EQ(sCurrentAmount, 0.25f);
  Rain::OnSceneUpdate(0.5f);
  EXPECT_FLOAT_EQ(sCurrentAmount, 0.75f);
  // 0.75 + 0.5 would pass the intensity, so the amount stops at 1 and the single viewport gets all
  // 256 slots.
  Rain::OnSceneUpdate(0.5f);
  EXPECT_FLOAT_EQ(sCurrentAmount, 1.0f) << "up to the intensity";
  EXPECT_EQ(sNumScreenLines[0], 256);
}

TEST_F(RainTest, ANewLookWhileItRainsMovesTheWayThereAtTheFadeInRateAndTheAmountFollowsTheIntensityDown) {
  rain.On(RainRecipe{});
  // One second at the default rate brings the amount to 1, so the second control is switched on in
  // full rain and must blend instead of switching.
  Rain::OnSceneUpdate(1.0f);
  RainRecipe next;
  next.speed = 2.0f, next.length = 20.0f, next.fadeIn = 2.0f, next.fadeOut = 4.0f, next.intensity = 0.5f;
  next.color[1] = 0.0f;
  rain.On(next);
  EXPECT_EQ(sTransitionAmount, 0.0f) << "raining: the transition restarts";
  EXPECT_EQ(sInfo.mSpeed, 1.0f);
  Rain::OnSceneUpdate(0.5f);
  // A fade-in of 2 s is a rate of 0.5 a second, so half a second goes a quarter of the way. Speed
  // 1 to 2 gives 1.25, length 10 to 20 gives 12.5, and green falls by 63 of 63.75. The amount uses
  // the fade-out instead: 1 - 0.5 / 4 = 0.875.
  EXPECT_FLOAT_EQ(sTransitionAmount, 0.25f);
  EXPECT_FLOAT_EQ(sInfo.mSpeed, 1.25f);
  EXPECT_FLOAT_EQ(sInfo.mLength, 12.5f);
  EXPECT_EQ(sInfo.mColor[1], 255 - 63) << "the integer part of a quarter of the way";
  EXPECT_FLOAT_EQ(sCurrentAmount, 0.875f) << "down at the fade-out rate";
  Rain::OnSceneUpdate(0.5f);
  // Halfway between the look at the start of the transition and the target. Blending onward from
  // the current 1.25 would give 1.625 instead.
  EXPECT_FLOAT_EQ(sInfo.mSpeed, 1.5f);
  // Both values would overshoot here and are held: the transition reaches 0.5 + 0.75 = 1.25 and
  // stops at 1, the amount would fall to 0.375 and stops at the new intensity 0.5.
  Rain::OnSceneUpdate(1.5f);
  EXPECT_EQ(sTransitionAmount, 1.0f);
  EXPECT_EQ(sInfo.mSpeed, 2.0f) << "the target look in the end";
  EXPECT_EQ(sInfo.mColor[1], 0);
  EXPECT_FLOAT_EQ(sCurrentAmount, 0.5f);
}

TEST_F(RainTest, TheStreaksAreSharedOutBetweenTheActiveViewports) {
  struct Case {
    int viewports;
    float intensity;
    int each;
  };
  // Each viewport owns 256 / viewports slots, rounded down, and fills that share times the
  // intensity. Three viewports get 85 each and leave slot 255 unused; an intensity of 3 counts as
  // 1.
  const Case cases[] = {{1, 0.5f, 128}, {2, 0.5f, 64}, {2, 1.0f, 128}, {3, 1.0f, 85}, {4, 1.0f, 64}, {1, 3.0f, 256}};
  for (const Case& c : cases) {
    RainWorld world;
    // Set after the world is built, because its constructor puts the count back to 1.
    zViewportNS::splitscreenCount = c.viewports;
    RainRecipe r;
    r.intensity = c.intensity;
    world.On(r);
    for (int i = 0; i < 4; ++i) Rain::OnSceneUpdate(1.0f);
    for (int v = 0; v < c.viewports; ++v) {
      EXPECT_EQ(sNumScreenLines[v], c.each) << c.viewports << " viewports at " << c.intensity << ", viewport " << v;
      // A viewport's block starts at its whole share, not after the streaks in use: with two
      // viewports at intensity 0.5, viewport 1 starts at slot 128 although viewport 0 fills only
      // 64.
      const int first = v * (kMaxLines / c.viewports);
      for (int i = first; i < first + c.each; ++i) {
        const Line& l = sScreenLines[i];
        ASSERT_TRUE(l.x >= 0 && l.x <= 1 && l.y >= 0 && l.y <= 1 && l.z >= 1 && l.z <= 11) << i;
      }
    }
  }
}

TEST_F(RainTest, WhenTheSplitChangesEachViewportKeepsToItsOwnSlots) {
  rain.On(RainRecipe{});
  sCurrentAmount = 1.0f;
  // One viewport's 256 streaks, then the split: viewport 0 owns slots 0 to
  // 127, viewport 1 the rest.
  for (int i = 0; i < kMaxLines; ++i) sScreenLines[i] = {0.5f, 0.5f, 5.0f, 0.5f};
  // An age of 5 is well past the visible life of 1.8, so this streak dies even in a step of no
  // time.
  sScreenLines[0].age = 5.0f;  // dies
  sScreenLines[127].z = 7.0f;
  sScreenLines[255].z = 9.0f;
  sNumScreenLines[0] = 256;
  // The arguments are the viewport, the number of active viewports and the time step. With a step
  // of 0 nothing falls or ages, so only the cut to 128 slots and the replacement of the dead
  // streak can change the array. Had the count stayed 256 while removing it, slot 255's depth of 9
  // would have landed in slot 0.
  SimulateViewport(0, 2, 0.0f);
  EXPECT_EQ(sNumScreenLines[0], 128);
  EXPECT_EQ(sScreenLines[0].z, 7.0f) << "its own last streak moves in, not viewport 1's";
  EXPECT_EQ(sScreenLines[255].z, 9.0f) << "viewport 1's slots untouched";
}

TEST_F(RainTest, AStreakLeavingAnEdgeComesBackAtTheOtherAtTheSameHeightOrAcross) {
  rain.On(RainRecipe{});
  struct Case {
    const char* what;
    Line start;
    xVec3 dir;
    float x, y;
  };
  // At depth 1 the fall factor 0.8 / z + 0.2 is 1, so a step of 0.1 s at speed 1 moves a streak by
  // 0.1. From 0.95 it reaches 1.05 and wraps to 0.05; from 0.02 it reaches -0.08 and wraps to
  // 0.92. Screen y grows downwards, so a world direction of -1 adds to it.
  const Case cases[] = {
      {"out at the right", {0.95f, 0.3f, 1.0f, 0.5f}, {1, 0, 0}, 0.05f, 0.3f},
      {"out at the left", {0.02f, 0.6f, 1.0f, 0.5f}, {-1, 0, 0}, 0.92f, 0.6f},
      {"out at the bottom", {0.4f, 0.95f, 1.0f, 0.5f}, {0, -1, 0}, 0.4f, 0.05f},
      {"inside", {0.4f, 0.5f, 1.0f, 0.5f}, {0, -1, 0}, 0.4f, 0.6f},
  };
  for (const Case& c : cases) {
    Streaks({c.start}, c.dir);
    // Switching off and on makes the next step count as a camera cut, so only the fall moves the
    // streak.
    Rain::SetEnabled(false), Rain::SetEnabled(true);  // no parallax
    SimulateViewport(0, 1, 0.1f);
    ASSERT_EQ(sNumScreenLines[0], 1) << c.what;
    EXPECT_NEAR(sScreenLines[0].x, c.x, 1e-5f) << c.what;
    EXPECT_NEAR(sScreenLines[0].y, c.y, 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(sScreenLines[0].age, 0.6f) << c.what;
  }
}

TEST_F(RainTest, AStreakLeavingTheDepthRangeIsPlacedAnewAtTheWrappedDepth) {
  rain.On(RainRecipe{});
  // Depth changes by the full 0.1, without the factor that slows far streaks on the screen: 10.95
  // becomes 11.05, which is 10.05 into a range of 10 and so wraps to 1 + 0.05.
  Streaks({{0.5f, 0.5f, 10.95f, 0.5f}}, {0, 0, 1});
  SimulateViewport(0, 1, 0.1f);
  const Line& l = sScreenLines[0];
  EXPECT_NEAR(l.z, 1.05f, 1e-4f) << "min + frac((z - min) / range) * range";
  EXPECT_TRUE(l.x >= 0 && l.x < 1 && l.y >= 0 && l.y < 1);
  EXPECT_FALSE(l.x == 0.5f && l.y == 0.5f) << "at a random place";
}

TEST_F(RainTest, StreaksWaitAgeDieAndAreReplacedInTheSameFrame) {
  rain.On(RainRecipe{});  // life 2: fade band 0.2, visible life 1.8
  // Slot 0 reaches 1.84, past the visible life, and dies. Slot 1 still waits after the step, while
  // slot 2 crosses from -0.01 to 0.04 and starts to live. A negative age is the time left to wait.
  Streaks({{0.5f, 0.1f, 2.0f, 1.79f}, {0.5f, 0.2f, 3.0f, -0.1f}, {0.5f, 0.3f, 4.0f, -0.01f}}, {0, -1, 0});
  SimulateViewport(0, 1, 0.05f);
  ASSERT_EQ(sNumScreenLines[0], 3) << "the count is made up again";
  EXPECT_EQ(sScreenLines[0].z, 4.0f) << "the last streak moved into the dead one's slot";
  EXPECT_GE(sScreenLines[0].age, 0.0f) << "and was aged there: its wait ended";
  EXPECT_LT(sScreenLines[0].age, 0.8f) << "at a random age below half of (visible life - band)";
  // The factor 0.8 / z + 0.2 makes near streaks fall faster: at depth 4 it is 0.4, so y goes from
  // 0.3 to 0.32.
  EXPECT_NEAR(sScreenLines[0].y, 0.3f + 0.05f * 1.0f * (0.8f / 4.0f + 0.2f), 1e-5f) << "and moved";
  EXPECT_FLOAT_EQ(sScreenLines[1].age, -0.05f) << "still waiting";
  EXPECT_EQ(randomPickedIndex[2], -1) << "the last slot's choice is cleared";
  // The replacement is added after the ageing, so it still has its whole wait of 0.2 and has not
  // lost this step's 0.05.
  EXPECT_FLOAT_EQ(sScreenLines[2].age, -0.2f) << "a new streak waits the fade band";
  EXPECT_TRUE(sScreenLines[2].z >= 1.0f && sScreenLines[2].z <= 11.0f);
}

TEST_F(RainTest, ACameraCutAddsNoParallaxButAMoveOfTheCameraDoes) {
  rain.On(RainRecipe{});
  Graphics::Viewport& vp = zViewportNS::viewports[0].viewport3D;
  vp.SetCameraMatrix(Camera({100, 0, 0}));
  // A zero direction keeps the streak from falling, so any change of place in this test comes from
  // the camera.
  Streaks({{0.5f, 0.5f, 2.0f, 0.5f}}, {0, 0, 0});
  SimulateViewport(0, 1, 0.1f);
  EXPECT_EQ(sScreenLines[0].x, 0.5f) << "the first frame after the rain came on";
  EXPECT_EQ(sScreenLines[0].y, 0.5f);
  // The shift across is scaled by one over the depth: at depth 2 one metre moves the streak by
  // 0.125, from 0.5 to 0.375. The opposite sign keeps it in place in the world as the camera
  // passes.
  vp.SetCameraMatrix(Camera({101, 0, 0}));
  SimulateViewport(0, 1, 0.1f);
  EXPECT_FLOAT_EQ(sScreenLines[0].x, 0.5f - 0.25f / 2.0f) << "a metre to the right: -0.25 w";
  EXPECT_FLOAT_EQ(sScreenLines[0].y, 0.5f);
  vp.SetCameraMatrix(Camera({101, 0, -1}));
  SimulateViewport(0, 1, 0.1f);
  EXPECT_FLOAT_EQ(sScreenLines[0].z, 3.0f) << "a metre back: the streak a metre further";
  // The rain off and on again: the next jump is a cut.
  Rain::SetEnabled(false), Rain::SetEnabled(true);
  const Line before = sScreenLines[0];
  vp.SetCameraMatrix(Camera({0, 50, 0}));
  SimulateViewport(0, 1, 0.1f);
  EXPECT_EQ(sScreenLines[0].x, before.x);
  EXPECT_EQ(sScreenLines[0].z, before.z);
}

TEST_F(RainTest, AStreaksAlphaIsTheSmallestOfItsFades) {
  rain.On(RainRecipe{});  // band 0.2, visible life 1.8; depth 1 to 11, fades 2 and 10; bottom 0.8 to 0.9
  struct Case {
    const char* what;
    Line line;
    float pitchDown;  // degrees
    int alpha;
  };
  // The half values come from each fade on its own: (1.8 - 1.7) / 0.2 for age, (1.5 - 1) / 1 near,
  // (11 - 10.5) / 1 far and (0.9 - 0.85) / 0.1 at the bottom, each 0.5 and so 127. A waiting
  // streak fades in over the band: (0.2 - 0.05) / 0.2 = 0.75, or 191.
  const Case cases[] = {
      {"in the middle of everything", {0.5f, 0.5f, 5.0f, 1.0f}, 0, 255},
      {"fading out with age", {0.5f, 0.5f, 5.0f, 1.7f}, 0, 127},
      {"fading in while it waits", {0.5f, 0.5f, 5.0f, -0.05f}, 0, 191},
      {"near", {0.5f, 0.5f, 1.5f, 1.0f}, 0, 127},
      {"far", {0.5f, 0.5f, 10.5f, 1.0f}, 0, 127},
      {"near the bottom", {0.5f, 0.85f, 5.0f, 1.0f}, 0, 127},
      {"below the bottom fade", {0.5f, 0.95f, 5.0f, 1.0f}, 0, 0},
      {"beyond the ground, looking down 20 degrees", {0.5f, 0.5f, 5.0f, 1.0f}, 20, 127},
      {"beyond the ground, looking down 40 degrees", {0.5f, 0.5f, 5.0f, 1.0f}, 40, 0},
      {"the ground fade replaces the depth fade", {0.5f, 0.5f, 1.5f, 1.0f}, 20, 127},
  };
  for (const Case& c : cases) {
    // The alpha is worked out from the pose stored by the last simulated frame, not from the
    // viewport. No frame is simulated here, so the test writes pitch and place itself, the pitch
    // in radians.
    sCamPitchPrevFrame[0] = c.pitchDown * 3.14159265f / 180.0f;
    sCamPosPrevFrame[0] = {0, 0, 0};
    EXPECT_EQ(StreakAlpha(0, c.line), c.alpha) << c.what;
  }
}

TEST_F(RainTest, AStreaksQuadIsPlacedFromItsScreenPointWidthLengthAndDepth) {
  rain.On(RainRecipe{});  // width 4 (half width 2), length 10; 640 x 480, depth 1 to 200
  xVec3 q[4];
  StreakCorners(0, {0.25f, 0.5f, 2.0f, 1.0f}, q);
  // Half width 1.5 = 2 * (1/2) * (2 - 1/2), length 5; centre (0.5, 1).
  const float ex = -1.5f / 480, ey = 1.5f / 640, gx = 5.0f / 640, gy = 5.0f / 480;
  // The usual perspective depth, far * (z - near) / (z * (far - near)): 0 at the near plane and 1
  // at the far one, about 0.503 here at depth 2.
  const float depth = 200.0f * (2.0f - 1.0f) / (2.0f * 199.0f);
  const float cx = 0.5f, cy = 1.0f;
  // The first two corners lie on either side of the streak's own point, the other two a length
  // further on. The screen's 0 to 1 has been doubled to 0 to 2, and 1 minus that gives 1 to -1 on
  // both axes.
  const float want[4][2] = {{cx - ex, cy - ey}, {cx + ex, cy + ey}, {cx + gx + ex, cy + gy + ey}, {cx + gx - ex, cy + gy - ey}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[i].x, 1.0f - want[i][0]) << i;
    EXPECT_FLOAT_EQ(q[i].y, 1.0f - want[i][1]) << i;
    EXPECT_FLOAT_EQ(q[i].z, depth) << i;
  }
}

TEST_F(RainTest, WithoutAnActiveViewportOrALifeNothingLivesAndKillStopsAtOnce) {
  // The share divides the slots by the number of viewports, so a count of 0 has to end with no
  // streaks.
  zViewportNS::splitscreenCount = 0;
  Rain::zRainControl* c = rain.On(RainRecipe{});
  Rain::OnSceneUpdate(0.5f);
  EXPECT_EQ(sNumScreenLines[0], 0) << "no viewport to share between";
  zViewportNS::splitscreenCount = 1;
  RainRecipe dead;
  dead.life = 0.0f;
  rain.On(dead);
  Rain::OnSceneUpdate(0.5f);
  EXPECT_EQ(sNumScreenLines[0], 0) << "no life to fade over";
  rain.On(RainRecipe{});
  Rain::OnSceneUpdate(0.5f);
  EXPECT_GT(sNumScreenLines[0], 0);
  // The kill goes to the first control although the third switched the rain on: the rain's state
  // is shared by all controls. Unlike an off event it does not fade, and clears amount and streaks
  // without an update.
  RainWorld::Send(c, zEntEvents::Kill);
  EXPECT_FALSE(sEnabled);
  EXPECT_EQ(sCurrentAmount, 0.0f);
  EXPECT_EQ(sNumScreenLines[0], 0);
}

// The splash: a copy of the resource from the script spawn-point pool,
// placed 5 m ahead of viewport 0's camera (never below it) each frame while
// it rains, given back once the rain has faded and at the scene's exit.
TEST_F(RainTest, TheSplashIsAPooledCopyAheadOfTheCameraGivenBackWhenTheRainHasFaded) {
  TestSupport::PooledEffects fx;
  FX::zFXSpawn* splash = fx.Script(0x950);
  RainRecipe r;
  r.fadeOut = 0.5f;
  Rain::zRainControl* c = rain.On(r);
  // The resource is put straight into the rain's state after the control is switched on, so the
  // test needs no placed spawner.
  sSpawnResource = splash;
  Graphics::Viewport& vp = zViewportNS::viewports[0].viewport3D;
  // Five metres along this forward row would end about 2.4 m below the camera; the height is held
  // at the camera's 0, while z still takes the shortened 5 * cos(0.5), about 4.39.
  vp.SetCameraMatrix(Camera({100, 0, 0}, 0.5f));
  Rain::OnSceneUpdate(0.1f);
  ASSERT_EQ(fx.CopiesOf(0x950), 1u);
  auto* copy = static_cast<FX::zFXSpawn*>(sSpawnPt);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsRunning());
  const xVec3 at = copy->mBaseTransform.pos;
  EXPECT_FLOAT_EQ(at.x, 100.0f);
  EXPECT_FLOAT_EQ(at.y, 0.0f) << "looking down, the splash stays at the camera's height";
  EXPECT_FLOAT_EQ(at.z, 5.0f * std::cos(0.5f));
  vp.SetCameraMatrix(Camera({0, 0, 10}));
  Rain::OnSceneUpdate(0.1f);
  EXPECT_EQ(sSpawnPt, copy) << "one splash, kept";
  EXPECT_FLOAT_EQ(copy->mBaseTransform.pos.z, 15.0f) << "it follows the camera";

  for (int f = 0; f < 10; ++f) Rain::OnSceneUpdate(0.1f);
  ASSERT_EQ(sCurrentAmount, 1.0f);
  RainWorld::Send(c, Rain::kEventOffForPlayer);
  // A fade-out of 0.5 s takes the amount down by 2 a second, so 0.2 s leaves about 0.6; the ten
  // frames after the check are more than enough to reach 0.
  for (int f = 0; f < 2; ++f) Rain::OnSceneUpdate(0.1f);
  EXPECT_GT(sCurrentAmount, 0.0f);
  EXPECT_EQ(fx.CopiesOf(0x950), 1u) << "kept while the rain fades";
  for (int f = 0; f < 10; ++f) Rain::OnSceneUpdate(0.1f);
  EXPECT_EQ(sSpawnPt, nullptr);
  // The rain has already let go of its pointer; the pool gets two frames of its own before its
  // lent copies are counted.
  fx.Frame(0.1f);
  fx.Frame(0.1f);
  EXPECT_EQ(fx.Lent(), 0u) << "given back once faded";

  rain.On(RainRecipe{});
  sSpawnResource = splash;
  Rain::OnSceneUpdate(0.1f);
  ASSERT_EQ(fx.Lent(), 1u);
  // Called in full rain, with no fade before it. The world's destructor calls it again, so the
  // exit has to cope with a second call.
  Rain::OnSceneExit();
  fx.Frame(0.1f);
  fx.Frame(0.1f);
  EXPECT_EQ(fx.Lent(), 0u) << "given back at the scene's exit";
}

// The control's events with the players of a scene.
class RainPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  // Held by pointer so that the world is built only after the player fixture's SetUp, and can be
  // taken down before its TearDown.
  std::unique_ptr<RainWorld> rain;
  void SetUp() override {
    PlayerFixture::SetUp();
    rain = std::make_unique<RainWorld>();
  }
  void TearDown() override {
    rain.reset();
    PlayerFixture::TearDown();
  }
};

TEST_F(RainPlayerTest, PlayersWithViewportsTurnTheirViewportsRainOnAndOff) {
  PlayerTest::TestPlayer* one = Player(0x100);  // the container holds one
  one->viewportIndex = -1;                       // no viewport yet
  RainRecipe r;
  r.fadeOut = 0.5f;
  Rain::zRainControl* c = rain->Control(r);
  RainWorld::Send(c, Rain::kEventOnForPlayer, 1);
  EXPECT_EQ(viewportEnableFlags, 0u) << "a player without a viewport";
  RainWorld::Send(c, Rain::kEventOnForPlayer, 2);
  EXPECT_EQ(viewportEnableFlags, 0u) << "no such player";
  RainWorld::Send(c, Rain::kEventOnForPlayer, 0);
  EXPECT_EQ(viewportEnableFlags, 0u) << "players count from 1";
  EXPECT_TRUE(sEnabled) << "set up and on all the same";
  one->viewportIndex = 1;
  RainWorld::Send(c, Rain::kEventOnForPlayer, 1);
  // A viewport's flag is the bit of its index, so viewport 1 gives 0x2.
  EXPECT_EQ(viewportEnableFlags, 0x2u);
  Rain::OnSceneUpdate(1.0f);
  EXPECT_EQ(sCurrentAmount, 1.0f);

  viewportEnableFlags |= 0x4;  // another viewport's rain
  RainWorld::Send(c, Rain::kEventOffForPlayer, 1);
  EXPECT_EQ(viewportEnableFlags, 0x4u);
  EXPECT_TRUE(sEnabled) << "a flag is left";
  viewportEnableFlags = 0x2;
  RainWorld::Send(c, Rain::kEventOffForPlayer, 1);
  EXPECT_FALSE(sEnabled) << "the last flag off";
  Rain::OnSceneUpdate(0.25f);
  EXPECT_FLOAT_EQ(sCurrentAmount, 0.5f) << "fading out";
  // Streaks are shared out by the split-screen count, still 1 here, and not by the flags: viewport
  // 0 holds 256 * 0.5 streaks although no flag is set.
  EXPECT_EQ(sNumScreenLines[0], 128) << "the streaks follow it down";

  // Each change remembers whether the rain was on before it. The last change was the off event,
  // which found it on, so the restore switches it on again and gives the player's viewport its
  // flag back.
  RainWorld::Send(c, Rain::kEventRainRestore);
  EXPECT_TRUE(sEnabled) << "it was on before the last change";
  EXPECT_EQ(viewportEnableFlags, 0x2u);
  viewportEnableFlags |= 0x4;
  RainWorld::Send(c, Rain::kEventRainOff);
  EXPECT_EQ(viewportEnableFlags, 0x4u) << "only the players' viewports";
  // Unlike the off event for one player, this one stops the rain even though flag 0x4 is left.
  EXPECT_FALSE(sEnabled);
  // The second off finds the rain already off and remembers that, so the restore after it has
  // nothing to bring back.
  RainWorld::Send(c, Rain::kEventRainOff);
  RainWorld::Send(c, Rain::kEventRainRestore);
  EXPECT_FALSE(sEnabled) << "off before the last change too: no restore";
  Rain::OnSceneUpdate(1.0f);
  EXPECT_EQ(sCurrentAmount, 0.0f);
  EXPECT_EQ(sNumScreenLines[0], 0) << "at amount 0 nothing lives";
}

}  // namespace
}  // namespace rain_test
