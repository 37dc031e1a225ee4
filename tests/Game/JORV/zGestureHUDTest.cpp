// The gesture prompt made from its record over a pool of entities with
// models: readiness through the fade-in delay, the gesture's time and its
// timeout, the help-box count on the exercise HUD, the fade-out slots taken
// over when all are busy, the hold timer's colours and its positions, the
// too-early flash, the sounds, and its placement in front of the camera.
#include "Core/x/xEnt.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/Scene/zViewport.h"
#include "Platform/Host/Settings.h"
#include "tests/Game/JORV/HudTestSupport.h"

#include <cmath>

namespace GestureHUDTests {

using namespace HudTest;

constexpr u64 kPrompt = 0x700, kPool = 0x800, kHoldMovie = 0x900, kHoldBlob = 0x910;

class GestureHUDTest : public StudioHud {
 protected:
  void SetUp() override {
    StudioHud::SetUp();
    TestSupport::ProbeObject::log.clear();
    // pool[i] is the entity the prompt reaches under its own index i, so the tests can use the
    // prompt's indices, such as fillObjectUsed, directly on this vector.
    for (int i = 0; i < zGestureHUD::kPoolSize; ++i) pool.push_back(ModelEntity(kPool + i, zGestureHUD::PoolObjectName(i)));
  }
  void TearDown() override {
    Platform::Settings::Set(Platform::Settings::AspectRatio, nullptr);
    StudioHud::TearDown();
  }

  // Adds a new record to the world on each call, so a second prompt in the same test needs an id
  // of its own.
  zGestureHUD* Prompt(const PromptRecipe& r = {}, u64 uid = kPrompt) {
    auto* p = dynamic_cast<zGestureHUD*>(
        movies->Activate(world.AddHashed(uid, xStrHash("KWOBGestureHUD"), PromptBlob(uid, r)))->GetEntity());
    p->Setup();
    return p;
  }
  // The hold timer's movie, playing.
  void HoldMovie() {
    movies->Blob(kHoldBlob, "hold.gfx");
    zScaleform* m = movies->Movie(kHoldMovie, MovieTest::Recipe(kHoldBlob));
    Name("Orientation_Hold_HUD_Scaleform_Player_Ref", kHoldMovie);
    movies->Setup();
    Coord()->LoadTextures();
    FlashStep();
    flash->SwapUpdate(2);
    ASSERT_TRUE(m->Play());
  }
  // Returns the calls made since the last HoldCalls and moves the mark holdSeen past them: with 8
  // calls seen and 9 logged it gives the ninth alone. The std::min keeps the start inside the list
  // if the log is shorter than the mark.
  Strings HoldCalls() {
    Strings all = Calls("hold.gfx");
    Strings out(all.begin() + static_cast<long>(std::min(holdSeen, all.size())), all.end());
    holdSeen = all.size();
    return out;
  }
  // Frames of 1/64 s (exact in binary) for that many seconds.
  static void Run(zGestureHUD* p, float seconds) {
    // Times off the 1/64 grid go to the nearest frame: 0.1 s is 6.4 frames and runs 6, 0.2 s runs
    // 13 and 0.3 s runs 19.
    const int frames = static_cast<int>(std::lround(seconds * 64.0f));
    for (int i = 0; i < frames; ++i) p->Update(1.0f / 64.0f);
  }
  // Shown at once, without its fade.
  static void ShowNow(zGestureHUD* p, float time = -1.0f) { p->ShowHUDElement(0, time, true, false, 0.0f, false, false); }
  // A time of -1 means no time limit. ShowNow passes true as the third argument, which leaves out
  // the fade-in; here the prompt goes through eState_FadeIn.
  static void Show(zGestureHUD* p, float time = -1.0f, float anim = 0.0f, bool skipDelay = false) {
    p->ShowHUDElement(0, time, false, false, anim, false, skipDelay);
  }
  // An index of -1 means that no object has the role and gives null. A hide sets the role indices
  // back to -1, so tests that look at a model afterwards save its index first.
  World::xJQModel* ModelOf(zGestureHUD*, int index) const { return index >= 0 ? pool[index]->jqModel.data : nullptr; }

  std::vector<xEnt*> pool;
  size_t holdSeen = 0;
};

TEST_F(GestureHUDTest, ItsFadeInDelayComesFromTheDemonstrationOrTheFadeInTime) {
  zGestureHUD* p = Prompt();
  const struct {
    float anim;
    bool skip;
    float delay;
  } kCases[] = {{0.0f, false, 1.0f}, {3.0f, false, 2.5f}, {0.2f, false, 0.0f}, {3.0f, true, 0.0f}};
  // One prompt serves all cases without a hide between them, so each Show must replace the delay
  // of the one before. A demonstration of 3.0 s gives a delay half a second shorter, 2.5, and one
  // of 0.2 s gives zero; without one the delay is 1 s.
  for (const auto& c : kCases) {
    Show(p, -1.0f, c.anim, c.skip);
    EXPECT_FLOAT_EQ(p->fadeInDelayTimer, c.delay) << c.anim << " " << c.skip;
    EXPECT_EQ(p->curState, eState_FadeIn);
    EXPECT_FLOAT_EQ(p->fillUVScroll.y, 0.75f);
  }
}

TEST_F(GestureHUDTest, AMovementInTheFadeInDelayIsTooEarlyEvenWhenTheFadeIsNearlyDone) {
  zGestureHUD* p = Prompt();
  Show(p, -1.0f, 3.0f);  // 2.5 s of delay
  // 0.1 s lies in the last fifth of the 1 s fade, which would count as ready, so only the
  // remaining delay can make the two checks below false.
  p->visibleTimer = 0.1f;  // the fade all but done
  EXPECT_FALSE(p->IsReadyForGesture());
  EXPECT_FALSE(p->IsFadingInOrReady());
  Run(p, 2.5f);
  EXPECT_LE(p->fadeInDelayTimer, 0.0f);
  EXPECT_TRUE(p->IsReadyForGesture()) << "within the last fifth of the fade, the delay over";
  Show(p);  // 1 s of delay, then 1 s of fade
  Run(p, 1.0f);
  EXPECT_TRUE(p->IsFadingInOrReady());
  EXPECT_FALSE(p->IsReadyForGesture());
  // Readiness begins 0.2 s before the end of the fade. These 48 frames leave 0.25 s, the 6 after
  // them leave about 0.156 s, and the next 13 take the fade past its end.
  Run(p, 0.75f);
  EXPECT_FALSE(p->IsReadyForGesture()) << "0.25 s of fade left";
  Run(p, 0.1f);
  EXPECT_TRUE(p->IsReadyForGesture());
  EXPECT_EQ(p->curState, eState_FadeIn);
  Run(p, 0.2f);
  EXPECT_EQ(p->curState, eState_Visible);
  Run(p, 0.1f);  // the fade runs 0.1 s past the visible time
  EXPECT_FLOAT_EQ(ModelOf(p, p->outlineObjectUsed)->GetColorMulAlpha(), 1.0f);
}

TEST_F(GestureHUDTest, WithoutATimeItNeverTimesOutWithATimeItHidesRed) {
  zGestureHUD* p = Prompt();
  NamedProbe("InWorldHUD_Move_Failed_SFX_Ref", 0xA00);
  ShowNow(p);
  Run(p, 20.0f);
  EXPECT_EQ(p->curState, eState_Visible);
  EXPECT_FALSE(p->failedByTimeout);
  EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
  Show(p, 1.0f, 0.0f, true);
  Run(p, 1.0f);  // the fade
  EXPECT_EQ(p->curState, eState_Visible);
  EXPECT_FLOAT_EQ(p->percTimeLeft, 63.0f / 64.0f) << "the time runs from the frame the fade ends";
  const int fill = p->fillObjectUsed, glow = p->glowObjectUsed;
  // The limit of 1 s is 64 frames, of which 63 are left here: 32 frames leave 31, 30 more leave 1,
  // and the last single frame brings the time to zero and hides the prompt.
  Run(p, 0.5f);
  EXPECT_FLOAT_EQ(p->percTimeLeft, 31.0f / 64.0f);
  Run(p, 0.46875f);
  EXPECT_EQ(p->curState, eState_Visible) << "one frame left";
  Run(p, 1.0f / 64.0f);
  EXPECT_EQ(p->curState, eState_Invisible);
  EXPECT_TRUE(p->failedByTimeout);
  EXPECT_EQ(p->fillObjectUsed, -1);
  EXPECT_FLOAT_EQ(ModelOf(p, fill)->colorMultiplier.y, 0.7f) << "orange";
  EXPECT_FLOAT_EQ(ModelOf(p, glow)->colorMultiplier.x, 1.0f);
  EXPECT_EQ(TestSupport::ProbeObject::log.size(), 2u) << "the failure sound, then once more";
  Show(p, 1.0f);
  EXPECT_FALSE(p->failedByTimeout) << "a new prompt clears it";
}

TEST_F(GestureHUDTest, TheHelpBoxAppearsWhenTheFailuresInARowReachTheExercisesCountAndASuccessHidesIt) {
  Studio();
  CurrentExercise(0x600, 3);
  zGestureHUD* p = Prompt();
  // Goes one past the exercise's count of 3, since the box is asked for only when the counter
  // equals it; the fourth failure sends nothing.
  for (int i = 1; i <= 4; ++i) {
    p->UpdateFailCounter(true);
    EXPECT_EQ(NewCalls(), i == 3 ? Strings{"Show HelpBox"} : Strings{}) << i;
  }
  Show(p, -1.0f, 0.0f, true);
  // The third argument marks a success, the fourth a failure. A success puts failCounter back to
  // 0, so it takes three new failures to bring the box up again.
  p->HideHUDElement(0, false, true, false);  // a success
  EXPECT_EQ(p->failCounter, 0);
  EXPECT_EQ(NewCalls(), (Strings{"Show GestureCounter", "Show RepsCounter", "Hide HelpBox"}))
      << "the exercise's first prompt shown brings the counters up once, as the studio has a HUD";
  for (int i = 1; i <= 3; ++i) p->UpdateFailCounter(true);
  EXPECT_EQ(NewCalls(), (Strings{"Show HelpBox"})) << "the count starts again";
}

TEST_F(GestureHUDTest, WithAllSevenFadeOutSlotsBusyANewFadeTakesOverSlotsZeroToThree) {
  zGestureHUD* p = Prompt();
  // Fills each slot k with object 10 + k, half faded. This needs a pool of at least 10 +
  // kFadeOutSlots objects and keeps clear of objects 0 to 2, which the prompt takes.
  for (int k = 0; k < zGestureHUD::kFadeOutSlots; ++k) {
    p->fadeOutObjectUsed[k] = static_cast<s8>(10 + k);
    ModelOf(p, 10 + k)->SetColorMulAlpha(0.5f);
    xEntShow(pool[10 + k]);
  }
  Show(p, -1.0f, 0.0f, true);
  const int roles[] = {p->outlineObjectUsed, p->fillObjectUsed, p->glowObjectUsed};
  EXPECT_EQ(roles[0], 0);
  EXPECT_EQ(roles[1], 1);
  EXPECT_EQ(roles[2], 2);
  // No Update has run since Show, so the three objects are made visible by hand before the hide
  // hands them to the slots.
  for (int i : roles) xEntShow(pool[i]);
  p->HideHUDElement(0, false, true, false);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p->fadeOutObjectUsed[k], roles[k]) << k;
    EXPECT_FLOAT_EQ(ModelOf(p, 10 + k)->GetColorMulAlpha(), 0.0f) << "the object it held vanished";
  }
  for (int k = 3; k < zGestureHUD::kFadeOutSlots; ++k) EXPECT_EQ(p->fadeOutObjectUsed[k], 10 + k) << k;
  // A fade from full alpha takes 0.5 s at that speed and the half-faded objects need less, so one
  // second is enough to free the slots.
  Run(p, 1.0f);  // fade-out speed 2 per second
  for (int k = 0; k < zGestureHUD::kFadeOutSlots; ++k) EXPECT_EQ(p->fadeOutObjectUsed[k], -1) << k;
  EXPECT_FALSE(xEntIsVisible(pool[roles[0]]));
}

TEST_F(GestureHUDTest, AFreeSlotTakesAFadeAndAHideWithoutObjectsIsImmediate) {
  zGestureHUD* p = Prompt();
  Show(p, -1.0f, 0.0f, true);
  const int fill = p->fillObjectUsed;
  xEntShow(pool[fill]);
  p->HideHUDElement(0, false, false, true);
  EXPECT_EQ(p->fadeOutObjectUsed[1], fill);
  EXPECT_FLOAT_EQ(ModelOf(p, fill)->colorMultiplier.y, 0.7f);
  // Without objects the roles have no model, so the next hide has nothing to fade. The fill's slot
  // is freed by hand because no Update has run to end its fade.
  for (xEnt*& e : p->objects) e = nullptr;  // the pool gone
  p->fadeOutObjectUsed[1] = -1;
  Show(p, -1.0f, 0.0f, true);
  EXPECT_EQ(p->fillObjectUsed, -1) << "no object, not even object 0";
  p->HideHUDElement(0, false, true, false);
  EXPECT_EQ(p->curState, eState_Invisible);
}

TEST_F(GestureHUDTest, AMovementTooEarlyFlashesOrangeThenBlendsBackToGreen) {
  zGestureHUD* p = Prompt();
  NamedProbe("InWorldHUD_Too_Fast_SFX_Ref", 0xA01);
  Show(p, -1.0f, 0.0f, true);
  p->GesturePerformedNotReady(1);  // no second player: nothing
  EXPECT_FALSE(p->tooFastGesturePerformed);
  p->GesturePerformedNotReady(0);
  EXPECT_TRUE(p->tooFastGesturePerformed);
  World::xJQModel* fill = ModelOf(p, p->fillObjectUsed);
  EXPECT_FLOAT_EQ(fill->colorMultiplier.x, 1.0f);
  EXPECT_FLOAT_EQ(ModelOf(p, p->glowObjectUsed)->GetColorMulAlpha(), 1.0f);
  EXPECT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  Run(p, 0.25f);
  EXPECT_NEAR(fill->colorMultiplier.x, 1.0f, 0.1f) << "orange for the first quarter second";
  // 16 frames and now 19 make about 0.547 s since the flash began. The blend is over by then, so
  // the fill must hold its end colour and not one on the way.
  Run(p, 0.3f);
  EXPECT_FALSE(p->tooFastGesturePerformed);
  EXPECT_NEAR(fill->colorMultiplier.x, 0.25f, 1e-4f);
  EXPECT_NEAR(fill->colorMultiplier.y, 1.0f, 1e-4f);
}

TEST_F(GestureHUDTest, AFaithBasedPromptIsBlueAndItsFlashBlendsBackToBlue) {
  zGestureHUD* p = Prompt();
  p->ShowHUDElement(0, -1.0f, true, false, 0.0f, true, false);
  World::xJQModel* fill = ModelOf(p, p->fillObjectUsed);
  EXPECT_EQ(p->playerTrackingState, eTracking_Lost_Idle);
  EXPECT_FLOAT_EQ(fill->colorMultiplier.z, 1.0f);
  EXPECT_FLOAT_EQ(fill->colorMultiplier.y, 0.25f);
  p->GesturePerformedNotReady(0);
  // Half a second covers the whole flash. Red falls from 1.0 to 0.25 and blue comes back to 1.0,
  // so the blend aims at the prompt's own colour and not at a fixed green.
  Run(p, 0.5f);
  EXPECT_NEAR(fill->colorMultiplier.x, 0.25f, 1e-4f);
  EXPECT_NEAR(fill->colorMultiplier.y, 0.25f, 1e-4f);
  EXPECT_NEAR(fill->colorMultiplier.z, 1.0f, 1e-4f);
  const int glow = p->glowObjectUsed;
  p->HideHUDElement(0, false, true, false);
  EXPECT_FLOAT_EQ(ModelOf(p, glow)->colorMultiplier.z, 1.0f) << "a faith-based success stays blue";
}

TEST_F(GestureHUDTest, ASoundObjectOfTheRunKindIsRunAndAnyOtherPlayed) {
  zGestureHUD* p = Prompt();
  // The probe gets its name after Prompt has run Setup, so the sound is found by name later than
  // Setup. Its baseType then decides the event it is sent: 118 gets Run.
  TestSupport::ProbeObject* ready = NamedProbe("InWorldHUD_Ready_SFX_Ref", 0xA02);
  ready->baseType = 118;
  NamedProbe("InWorldHUD_Success_SFX_Ref", 0xA03);
  Show(p, -1.0f, 0.0f, true);
  Run(p, 1.0f);  // ready
  p->HideHUDElement(0, false, true, false);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 2u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].to, 0xA02u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, 0x0015A4AFu) << "Run";
  EXPECT_EQ(TestSupport::ProbeObject::log[1].to, 0xA03u);
  EXPECT_EQ(TestSupport::ProbeObject::log[1].event, 0x3835F5B0u) << "the play event";
}

TEST_F(GestureHUDTest, AHoldThatStallsTurnsBarAndTimerRedAndAFullHoldStaysGreen) {
  HoldMovie();
  PromptRecipe r;
  r.holdTimer = true;
  zGestureHUD* p = Prompt(r);
  // SetOrientationHold takes the player, the seconds left and the share of the hold that is done.
  // It returns true only for the call that starts a hold; a hidden or fading prompt starts none.
  EXPECT_FALSE(p->SetOrientationHold(0, 2.0f, 0.1f)) << "not shown";
  Show(p, -1.0f, 0.0f, true);
  EXPECT_FALSE(p->SetOrientationHold(0, 1.5f, 0.25f)) << "not ready while fading in";
  ShowNow(p);
  EXPECT_TRUE(p->SetOrientationHold(0, 1.5f, 0.25f)) << "starts";
  const int bar = p->orientationBarObjectUsed;
  ASSERT_GE(bar, 0);
  // The layout goes out before the timer is shown, then its values. Seconds left are rounded up to
  // whole ones, so 1.5 is sent as 2.
  EXPECT_EQ(HoldCalls(), (Strings{"HoldTimerSetHorizontal", "HoldTimerSetScale 50", "HoldTimerSetPosition 0.125 0.25",
                                  "ShowHoldTimer", "HoldTimerSetGreen", "HoldTimerUpdateClock 0.25",
                                  "HoldTimerUpdateTimer 2", "HoldTimerSetGreen"}));
  // 1.2 still rounds up to 2 and the colour is still green, so only the clock is sent. The next
  // call repeats the share 0.5, and a share that does not grow counts as stalled.
  EXPECT_FALSE(p->SetOrientationHold(0, 1.2f, 0.5f));
  EXPECT_EQ(HoldCalls(), (Strings{"HoldTimerUpdateClock 0.5"})) << "moving: green, same second";
  p->SetOrientationHold(0, 1.1f, 0.5f);
  EXPECT_EQ(HoldCalls(), (Strings{"HoldTimerUpdateClock 0.5", "HoldTimerSetRed"})) << "stalled";
  EXPECT_FLOAT_EQ(ModelOf(p, bar)->colorMultiplier.x, 1.0f) << "the bar orange";
  // 2.5 s after 1.1 s is a time that grew, so 0 is sent instead of 3. The share moved from 0.5 to
  // 0.75, which turns the timer green again.
  p->SetOrientationHold(0, 2.5f, 0.75f);
  EXPECT_EQ(HoldCalls(), (Strings{"HoldTimerUpdateClock 0.75", "HoldTimerUpdateTimer 0", "HoldTimerSetGreen"}))
      << "a time left that grows shows 0";
  // 0.5 and 0.2 both round up to 1, so that value goes out once. The second call repeats the share
  // 1.0, which would be a stall if the hold were not full.
  p->SetOrientationHold(0, 0.5f, 1.0f);
  p->SetOrientationHold(0, 0.2f, 1.0f);
  EXPECT_EQ(HoldCalls(), (Strings{"HoldTimerUpdateClock 1", "HoldTimerUpdateTimer 1", "HoldTimerUpdateClock 1"}))
      << "full: stays green";
  EXPECT_FLOAT_EQ(ModelOf(p, bar)->colorMultiplier.y, 1.0f);
  p->HideHUDElement(0, false, true, false);
  EXPECT_EQ(HoldCalls(), (Strings{"HideHoldTimer"}));
  EXPECT_FALSE(p->isShowingHoldHUD);
}

TEST_F(GestureHUDTest, TheHoldTimerTakesThePlainOrWideScreenPositionsInTheTutorialOrTheExercise) {
  HoldMovie();
  PromptRecipe r;
  r.holdTimer = true;
  r.vertical = true;
  const struct {
    const char* aspect;
    bool exercise;
    const char* position;
    const char* scale;
  } kCases[] = {{"0", false, "HoldTimerSetPosition 0.125 0.25", "HoldTimerSetScale 50"},
                {"1", false, "HoldTimerSetPosition 0.375 0.5", "HoldTimerSetScale 50"},
                {"0", true, "HoldTimerSetPosition 0.625 0.75", "HoldTimerSetScale 125"},
                {"1", true, "HoldTimerSetPosition 0.875 0.9375", "HoldTimerSetScale 125"}};
  zGestureHUD* p = Prompt(r);
  for (const auto& c : kCases) {
    Platform::Settings::Set(Platform::Settings::AspectRatio, c.aspect);
    GetEPM()->exerciseState = c.exercise ? eES_Exercising : eES_Unknown;
    GetEPM()->exerciseHasStarted = c.exercise;
    ASSERT_EQ(zViewportIsWidescreen(), c.aspect[0] == '1');
    ShowNow(p);
    // True proves that this round started a new hold, which is when orientation, scale and
    // position are sent; a hold that merely goes on sends none of them.
    ASSERT_TRUE(p->SetOrientationHold(0, 1.0f, 0.5f));
    const Strings calls = HoldCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "HoldTimerSetVertical");
    EXPECT_EQ(calls[1], c.scale) << c.aspect << c.exercise;
    EXPECT_EQ(calls[2], c.position) << c.aspect << c.exercise;
    // Ends the round at once so that the next can start a new hold. Each round holds at 0.5, so
    // prevHoldPerc goes back to 0 for that to count as progress, and HoldCalls drops what the hide
    // sent.
    p->HideHUDElement(0, true, false, false);
    p->prevHoldPerc = 0.0f;
    HoldCalls();
  }
}

TEST_F(GestureHUDTest, ResetHidesEverythingAtOnceAndADebugResetShowsAShownPromptAgain) {
  zGestureHUD* p = Prompt();
  ShowNow(p);
  p->failCounter = 2;
  // The prompt is reset and then shown again only if it was shown before the event. That is why
  // the same event, sent after the plain Reset below, leaves it hidden.
  zEntEvent(p, 0x389E01C0);  // "DebugReset"
  EXPECT_EQ(p->curState, eState_FadeIn) << "shown again, without a time";
  EXPECT_EQ(p->gestureFullTime, -1.0f);
  EXPECT_EQ(p->failCounter, 0);
  zEntEvent(p, 0xA8B93047);  // "Reset"
  EXPECT_EQ(p->curState, eState_Invisible);
  EXPECT_EQ(p->fillObjectUsed, -1);
  for (xEnt* e : pool) EXPECT_FLOAT_EQ(e->jqModel.data->GetColorMulAlpha(), 0.0f);
  for (s8 slot : p->fadeOutObjectUsed) EXPECT_EQ(slot, -1);
  zEntEvent(p, 0x389E01C0);
  EXPECT_EQ(p->curState, eState_Invisible) << "nothing was shown";
  EXPECT_FLOAT_EQ(p->fadeOutSpeed, 2.0f) << "1 / FadeOutTime";
}

TEST_F(GestureHUDTest, ACameraPromptStandsInFrontOfTheCameraAndAScenePromptAtItsPlace) {
  zCam* cam = zViewportGetCamera(0);
  ASSERT_NE(cam, nullptr);
  cam->mat = {};
  cam->mat.left = {1, 0, 0};
  cam->mat.up = {0, 1, 0};
  cam->mat.at = {0, 0, 1};
  cam->mat.pos = {10, 1, -5};
  zGestureHUD* p = Prompt();
  Show(p, -1.0f, 0.0f, true);
  World::xJQModel* fill = ModelOf(p, p->fillObjectUsed);
  // The offset is 0.5 right, 0.25 down and 2 ahead, which turns the camera's (10, 1, -5) into
  // (9.5, 0.75, -3). The camera had to be placed before Show, as no Update runs before this check.
  EXPECT_FLOAT_EQ(fill->Mat.pos.x, 9.5f) << "half a metre to the right (against left)";
  EXPECT_FLOAT_EQ(fill->Mat.pos.y, 0.75f);
  EXPECT_FLOAT_EQ(fill->Mat.pos.z, -3.0f);
  EXPECT_FLOAT_EQ(fill->Scale.x, 1.4f);
  PromptRecipe r;
  r.location = Vuva::eHUDLoc_ThreeD;
  const float place[6] = {1, 2, 3, 0, 0, 0};
  std::copy(std::begin(place), std::end(place), r.loc);
  zGestureHUD* placed = Prompt(r, kPrompt + 1);
  Show(placed, -1.0f, 0.0f, true);
  const xVec3 at = ModelOf(placed, placed->fillObjectUsed)->Mat.pos;
  EXPECT_FLOAT_EQ(at.x, 1.0f);
  EXPECT_FLOAT_EQ(at.y, 2.0f);
  EXPECT_FLOAT_EQ(at.z, 3.0f);
}

}  // namespace GestureHUDTests
