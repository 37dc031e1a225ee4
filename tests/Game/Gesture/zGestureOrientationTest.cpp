// The gesture orientation widget over game frames, its angle given by the
// test input's tilt: smoothing and the limited speed of the progress, the
// hold timer of the goal band, auto-play, the signed roll against a
// calibrated down, the pad read, pausing, the animation curve and the
// degenerate ranges.
#include "Engine/Entities/RenderCustomizer.h"
#include "tests/Support/GestureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace OrientationTests {
namespace {

using namespace GameTest;

// Exactness lets the tests compare times with EXPECT_EQ: 8 frames are exactly 0.5 s and 16 exactly
// 1.0 s, with no rounding to allow for.
constexpr float kDt = 0.0625f;  // 1/16 s: sums of it are exact
constexpr u64 kWidget = 0x800;

// Tests set the input first and then run frames, or call one of the widget's calculations directly
// when smoothing and speed limits would only get in the way. Start repoints widget, so after a
// second Start the helpers and checks concern the new one.
class GestureOrientationTest : public GestureWorld {
 protected:
  // The widget in the active group, started for player 0.
  zGestureOrientation* Start(const OrientationRecipe& recipe, u64 uid = kWidget) {
    widget = OrientationWidget(uid, recipe);
    // The group's uid is derived from the widget's, 0x800 giving 0xB00, so a test that starts
    // several widgets gets a separate group for each.
    Activate(Group(0x300 + uid, {uid}));
    widget->StartOrientation(0);
    return widget;
  }
  void Wait(int frames) { Frame(frames, kDt); }
  void Tilt(float degrees) { input.SetAngle(Vuva::ePad_Primary, degrees); }

  zGestureOrientation* widget = nullptr;
};

TEST_F(GestureOrientationTest, ASteadyTiltIsSmoothedAndFollowedAtOneProgressPerSecond) {
  Start({});
  Tilt(45.0f);
  float previous = 0.0f;
  // 120 frames are 7.5 s. Half the range takes only 0.5 s at one progress per second; the rest is
  // for the smoothed angle to settle.
  for (int k = 1; k <= 120; ++k) {
    Wait(1);
    EXPECT_LE(widget->percentCorrect - previous, kDt + 1e-6f) << "frame " << k;
    EXPECT_LE(widget->percentCorrect, widget->targetPercentCorrect + 1e-6f);
    previous = widget->percentCorrect;
    // The first frame tells the two limits apart. Smoothing lets through 0.17 of 45 degrees, 7.65,
    // which is 0.085 of the 90 degree range; the progress may rise by only 0.0625, so it stays
    // behind its target.
    if (k == 1) {
      EXPECT_NEAR(widget->smoothedOrientation, 0.17f * 45.0f, 1e-4f);
      EXPECT_NEAR(widget->targetPercentCorrect, 0.085f, 1e-5f);
      EXPECT_FLOAT_EQ(widget->percentCorrect, kDt) << "held to one sixteenth";
    }
  }
  EXPECT_NEAR(widget->currentOrientation, 45.0f, 1e-3f);
  EXPECT_NEAR(widget->targetPercentCorrect, 0.5f, 1e-4f);
  EXPECT_NEAR(widget->percentCorrect, 0.5f, 1e-4f);
  EXPECT_FALSE(widget->moving);
  EXPECT_FALSE(widget->IsWithinGoal()) << "the goal band is 60 to 90 degrees";
}

TEST_F(GestureOrientationTest, TwoSeparateHalfHoldsCompleteTheHold) {
  Start({});
  EXPECT_EQ(widget->GetHoldTimeRemaining(), 1.0f) << "before the goal was ever entered";
  EXPECT_EQ(widget->GetHoldPercent(), 0.0f);
  EXPECT_FALSE(widget->IsWithinGoal());
  EXPECT_NEAR(widget->goalMinPerc, 2.0f / 3.0f, 1e-6f);
  EXPECT_EQ(widget->goalMaxPerc, 1.0f);
  Tilt(90.0f);
  // One count runs through all three loops, so their caps of 100, 200 and 300 are totals. A widget
  // that never gets there ends the loop and fails the check after it instead of hanging the test.
  int frames = 0;
  while (widget->completeTimer < 0.5f && frames++ < 100) Wait(1);
  EXPECT_EQ(widget->completeTimer, 0.5f);
  EXPECT_FALSE(widget->IsComplete());
  Tilt(0.0f);
  while (widget->percentCorrect >= widget->goalMinPerc && frames++ < 200) Wait(1);
  // Read only after the band is left: the progress needs some frames to fall below 2/3, and the
  // time goes on counting during them, so this may be more than 0.5.
  const float held = widget->completeTimer;
  ASSERT_LT(held, 1.0f);
  Wait(20);
  EXPECT_EQ(widget->completeTimer, held) << "leaving the band keeps the time held";
  // Still true although the progress has dropped below goalMinPerc, so this call does not tell
  // where the progress is now.
  EXPECT_TRUE(widget->IsWithinGoal());
  EXPECT_EQ(widget->GetHoldTimeRemaining(), 1.0f - held);
  EXPECT_EQ(widget->GetHoldPercent(), held);
  Tilt(90.0f);
  while (!widget->IsComplete() && frames++ < 300) Wait(1);
  EXPECT_EQ(widget->completeTimer, 1.0f) << "complete in the frame the time reaches the hold";
}

TEST_F(GestureOrientationTest, AHoldOfZeroCompletesAfterTheFirstFrameInside) {
  OrientationRecipe recipe;
  recipe.timeToHold = 0.0f;
  recipe.goalStart = 30.0f;  // progress 0 to 1/3, swapped into order
  recipe.goalEnd = 0.0f;
  Start(recipe);
  EXPECT_EQ(widget->goalMinPerc, 0.0f);
  EXPECT_FALSE(widget->IsComplete()) << "no time inside yet";
  EXPECT_EQ(widget->GetHoldPercent(), 0.0f);
  // The progress starts at 0, already inside the band, so one frame without any tilt is enough.
  Wait(1);
  EXPECT_TRUE(widget->IsComplete());
  EXPECT_EQ(widget->GetHoldPercent(), 0.0f) << "no percentage of a zero hold";
}

TEST_F(GestureOrientationTest, AJumpIntoTheAutoRegionPlaysTowardTheNearerEndOfIt) {
  struct Case {
    float shown;  // percentCorrect before the jump
    zGestureOrientation::AutoPlayMode mode;
    float goal;
  };
  // The direction depends on whether the shown progress was above or below the new 0.7: 0.9 and
  // 0.71 run down to 0.4, 0.5 runs up to 0.8. The 0.71 case shows that closeness to an end does
  // not decide, as it lies nearer to 0.8.
  const Case cases[] = {{0.9f, zGestureOrientation::eAutoPlay_ToStart, 0.4f},
                        {0.5f, zGestureOrientation::eAutoPlay_ToStop, 0.8f},
                        {0.71f, zGestureOrientation::eAutoPlay_ToStart, 0.4f}};
  OrientationRecipe recipe;
  recipe.autoStart = 0.4f;
  recipe.autoStop = 0.8f;
  u64 uid = kWidget;
  for (const Case& c : cases) {
    Start(recipe, ++uid);
    // The progress was 0.2; this frame's smoothed angle gives 0.7.
    widget->targetPercentCorrect = 0.2f;
    widget->percentCorrect = c.shown;
    widget->autoplayPercentCorrect = 0.6f;
    // With the last angle already at 63, smoothing changes nothing and the target is 63 / 90 = 0.7
    // at once. From 0 the first frame would reach only 0.17 of that, about 0.12, outside the
    // region.
    widget->lastOrientation = 63.0f;
    Tilt(63.0f);
    Wait(1);
    EXPECT_NEAR(widget->targetPercentCorrect, 0.7f, 1e-5f);
    EXPECT_EQ(widget->autoPlayMode, c.mode) << "shown " << c.shown;
    EXPECT_EQ(widget->GetAutoPlayTarget(), c.goal);
    const float step = c.goal < 0.6f ? -kDt : kDt;
    EXPECT_NEAR(widget->autoplayPercentCorrect, 0.6f + step, 1e-6f) << "toward the region's end, not the target";
  }
  // The first case again: played to 0.4 and held there while the target
  // stays inside the region; a target above it turns toward its stop, and
  // once there with the target beyond the stop the mode ends.
  Start(recipe, 0x8F0);
  widget->targetPercentCorrect = 0.2f;
  widget->percentCorrect = 0.9f;
  widget->autoplayPercentCorrect = 0.6f;
  widget->lastOrientation = 63.0f;
  Tilt(63.0f);
  // The 0.2 down to 0.4 takes four frames, the last one cut short. The other four show that it
  // stops there; unchecked it would have reached 0.1.
  Wait(8);
  EXPECT_EQ(widget->autoPlayMode, zGestureOrientation::eAutoPlay_ToStart);
  EXPECT_NEAR(widget->autoplayPercentCorrect, 0.4f, 1e-6f);
  widget->lastOrientation = 90.0f;
  Tilt(90.0f);
  Wait(1);
  EXPECT_EQ(widget->autoPlayMode, zGestureOrientation::eAutoPlay_ToStop);
  // From 0.4 to 0.8 takes seven frames at 0.0625 each, so ten also cover the end of the mode.
  Wait(10);
  EXPECT_EQ(widget->autoPlayMode, zGestureOrientation::eAutoPlay_None);
  Wait(10);
  EXPECT_EQ(widget->autoplayPercentCorrect, 1.0f) << "then it follows the target";
  EXPECT_FALSE(widget->IsInAutoRegion(0.9f));
  EXPECT_TRUE(widget->IsInAutoRegion(0.4f));
}

TEST_F(GestureOrientationTest, TheRollIsSignedAgainstTheCalibratedDown) {
  OrientationRecipe recipe;
  recipe.axis = Vuva::eOrientationAxis_Roll;
  Start(recipe);
  const struct {
    float roll, down, degrees;
  } cases[] = {{30.0f, 0.0f, 30.0f}, {-30.0f, 0.0f, -30.0f}, {50.0f, 20.0f, 30.0f}, {0.0f, 20.0f, -20.0f}};
  for (const auto& c : cases) {
    // The event takes the roll of that moment as down, so the calibration roll must be set before
    // it and the measured roll after it. Down 20 and roll 50 then give 30 degrees.
    input.SetRoll(Vuva::ePad_Primary, c.down);
    zEntEvent(widget, zGestureOrientation::kEventSetRollDown);
    input.SetRoll(Vuva::ePad_Primary, c.roll);
    widget->CalculateRollAngle();
    EXPECT_NEAR(widget->currentOrientation, c.degrees, 1e-3f) << "roll " << c.roll << " down " << c.down;
  }
  // A reset takes the down direction back to (0, -1, 0).
  zEntEvent(widget, 0xA8B93047);  // "Reset"
  // The last case left down at 20 degrees, so y is exactly -1 only because of the reset.
  EXPECT_EQ(widget->downRollVec.y, -1.0f);
  EXPECT_FALSE(widget->inPlayerAction);
}

TEST_F(GestureOrientationTest, ThePadAndItsReferenceFollowTheNunchukFlag) {
  input.SetAngle(Vuva::ePad_Primary, 40.0f);
  // The length of 2 checks that only the direction of the acceleration counts.
  input.tilt[Vuva::ePad_Secondary] = {0.0f, 0.0f, 2.0f};  // upright Nunchuk
  Start({});
  widget->CalculateAngleOffVertical();
  EXPECT_NEAR(widget->currentOrientation, 40.0f, 1e-3f);
  OrientationRecipe nunchuk;
  nunchuk.nunchuk = true;
  Start(nunchuk, 0x810);
  widget->CalculateAngleOffVertical();
  EXPECT_NEAR(widget->currentOrientation, 0.0f, 1e-2f);
  // A zero acceleration stays zero: a right angle to any reference.
  input.tilt[Vuva::ePad_Secondary] = {0.0f, 0.0f, 0.0f};
  widget->CalculateAngleOffVertical();
  EXPECT_NEAR(widget->currentOrientation, 90.0f, 1e-3f);
}

TEST_F(GestureOrientationTest, PausedTheProgressRunsBackAndOutsideItsGroupNothingMoves) {
  Start({});
  Tilt(90.0f);
  Wait(40);
  ASSERT_NEAR(widget->percentCorrect, 1.0f, 1e-3f);
  widget->PauseOrientationWidget();
  Wait(1);
  EXPECT_EQ(widget->currentOrientation, 0.0f) << "the start angle";
  Wait(60);
  EXPECT_NEAR(widget->percentCorrect, 0.0f, 1e-3f);
  // The tilt is still 90, so a widget that was served would climb again, by up to 0.625 in the ten
  // frames below. Only the deactivated group holds it at 0.
  widget->UnpauseOrientationWidget();
  zGesturePiece::DeactivateGesturePieces();
  const float held = widget->completeTimer;
  Wait(10);
  EXPECT_NEAR(widget->percentCorrect, 0.0f, 1e-3f);
  EXPECT_EQ(widget->completeTimer, held);
  // Not started: nothing either.
  Activate(Group(0x3F0, {kWidget}));
  // The group is active again and the tilt unchanged, so the missing start is the only thing left
  // to keep the progress at 0.
  widget->Reset();
  Wait(10);
  EXPECT_EQ(widget->percentCorrect, 0.0f);
}

TEST_F(GestureOrientationTest, EqualStartAndEndAnglesGiveNoProgress) {
  OrientationRecipe recipe;
  // The range is the divisor of every progress value. At zero width the progress and both goal
  // ends must come out as 0 and not as infinity or NaN.
  recipe.angleStart = recipe.angleEnd = 30.0f;
  recipe.goalStart = 0.0f;
  recipe.goalEnd = 90.0f;
  Start(recipe);
  EXPECT_EQ(widget->goalMinPerc, 0.0f);
  EXPECT_EQ(widget->goalMaxPerc, 0.0f);
  Tilt(60.0f);
  Wait(30);
  EXPECT_EQ(widget->targetPercentCorrect, 0.0f);
  EXPECT_EQ(widget->percentCorrect, 0.0f);
  EXPECT_TRUE(std::isfinite(widget->GetAnimParam()));
}

TEST_F(GestureOrientationTest, TheAnimationParameterGoesThroughTheCurve) {
  // Static, so that the lambda without captures can return its address.
  static const int curveObject = 0;
  World::GradientCurveHooks hooks;
  hooks.find = [](u64 uid) -> const void* { return uid == 0x5C0 ? &curveObject : nullptr; };
  hooks.evaluate = [](const void*, float x) { return x * x; };
  World::SetGradientCurveHooks(hooks);
  OrientationRecipe recipe;
  recipe.curve = 0x5C0;
  Start(recipe);
  Tilt(90.0f);
  // The target is ahead from the first frame on, so the speed limit alone sets the value: 8 times
  // 0.0625 is 0.5, which the curve squares to 0.25.
  Wait(8);
  EXPECT_EQ(widget->autoplayPercentCorrect, 0.5f);
  EXPECT_EQ(widget->GetAnimParam(), 0.25f);
  OrientationRecipe plain;
  plain.curve = 0x5C1;  // finds nothing
  Start(plain, 0x810);
  Tilt(90.0f);
  Wait(8);
  EXPECT_EQ(widget->GetAnimParam(), 0.5f);
  // The hooks outlive the test, so they are put back to empty ones for the tests that follow. A
  // failed EXPECT does not skip this line; an ASSERT placed above it would.
  World::SetGradientCurveHooks(World::GradientCurveHooks());
}

}  // namespace
}  // namespace OrientationTests
