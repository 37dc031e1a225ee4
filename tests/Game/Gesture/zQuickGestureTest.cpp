// Quick gestures, one instance driven directly: the swing's stability
// crossing, swing directions and kinds, double swings, orientation goals,
// settling and interrupted holds, relative angles and rolls across 180
// degrees, delays, the balance board's stance and the button gate.
#include "tests/Support/GestureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace GameTest;
using Vuva::ePad_Primary;
using Vuva::ePad_Secondary;

// Drives a single quick-gesture instance by hand, without the recogniser or its candidates, so
// that each rule shows in the return value, the score and the instance data. Use sets the instance
// up from a recipe, the test sets the scripted input, and Step runs one update. State such as the
// previous stability, the smoothed angle, the hold timer and the reference point carries over from
// step to step, so tests first play some steps to bring it to a known value, and Use starts it
// afresh. The balance tests add a played board stream, advancing it by one frame before each
// update.
constexpr float kFrame = 1.0f / 60.0f;

class QuickGestureTest : public GestureWorld {
 protected:
  zQuickGestureInstance& Use(const GestureRecipe& recipe) {
    // Each recipe gets a uid of its own, so several gestures can exist within one test. The gate
    // passed here lets the gesture match without any button.
    inst.Initialize(QuickGesture(nextUID++, recipe), zPlayerInputNS::MISCACTION_SKIPASSERT);
    return inst;
  }
  // One update: input 1 is the remote (or pad1), input 2 its Nunchuk.
  bool Step(float dt = kFrame, Vuva::ePad pad1 = ePad_Primary) {
    // No score expected in these tests is negative, so a -5 left after the update shows that the
    // score was not written.
    score = -5.0f;
    // One scripted input serves both hands through different pads; the last argument picks entry 0
    // of the instance data, the one Data reads.
    return inst.Update(dt, mirrored, &input, pad1, &input, ePad_Secondary, score, 0);
  }
  zQuickGestureInstanceData& Data() { return inst.instanceData[0]; }

  zQuickGestureInstance inst;
  // Stays as last set, so a test that turns it on has to write it for each case.
  bool mirrored = false;
  float score = 0.0f;
  u64 nextUID = 0x100;
};

TEST_F(QuickGestureTest, ASwingIsJudgedOnceWhenItsStabilityCrossesTwenty) {
  struct Case {
    const char* what;
    std::vector<int> stabilities;  // one per frame
    std::vector<int> matchFrames;
  };
  // A swing fires when the previous value is below 20 and the new one is 20 or more. In the first
  // row that is 15 to 23, frame 2. The -1 is kept unsigned and so becomes a huge number, which is
  // why the following 0 is no crossing and only 19 to 20 fires, in frame 4.
  const Case cases[] = {
      {"15 to 23 in one frame (several samples) fires", {0, 15, 23, 30}, {2}},
      {"20 to 21 never crosses", {20, 21, 22}, {}},
      {"1000 is only stored: no input data, and no crossing after it", {5, 1000, 25}, {}},
      {"before any swing (-1) nothing fires", {-1, -1, 0, 19, 20}, {4}},
      {"a new swing fires again", {0, 20, 0, 25}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance presets the previous stability to 1000, so a first reading of 20 cannot
    // fire.
    Use(Swing({1, 0, 0}, 30));
    std::vector<int> matches;
    for (std::size_t f = 0; f < c.stabilities.size(); ++f) {
      input.SetSwing(ePad_Primary, {1, 0, 0}, c.stabilities[f]);
      if (Step()) matches.push_back(static_cast<int>(f));
      // The value is stored whether or not the swing fired; otherwise one swing would be judged
      // again in each following frame.
      EXPECT_EQ(Data().swing.previousStability, static_cast<u32>(c.stabilities[f]));
    }
    EXPECT_EQ(matches, c.matchFrames);
  }
  // A pad that gives no swing data leaves the preset 1000.
  Use(Swing({1, 0, 0}, 30));
  input.hasSwing[ePad_Primary] = false;
  EXPECT_FALSE(Step());
  EXPECT_EQ(Data().swing.previousStability, 1000u);
}

TEST_F(QuickGestureTest, SwingDirectionsKindsAndScores) {
  // The cosine of 45 degrees, so (k, k, 0) is a unit swing halfway between x and y and scores 0.5
  // * (1 + k), about 0.854.
  const float k = 0.70710678f;
  struct Case {
    const char* what;
    Vuva::eSwingType type;
    xVec3 dir;
    float tolerance;
    xVec3 swing;
    bool mirrored;
    bool rotate;
    Vuva::ePad pad;
    bool match;
    float score;
  };
  // Backwards is 180 degrees off, so even tolerance 179 refuses it. The perpendicular kind
  // measures from 90 degrees, and the omnidirectional one ignores its tolerance of 1. In the
  // rotated rows (0, 1, 0) turned by 30 degrees is (0, 0.866, 0.5), which equals the swing;
  // unturned it stays 30 degrees off and fails tolerance 5.
  const Case cases[] = {
      {"along the direction", Vuva::eSwingType_NORMAL, {1, 0, 0}, 30, {1, 0, 0}, false, false, ePad_Primary, true, 1.0f},
      {"45 degrees off, tolerance 30", Vuva::eSwingType_NORMAL, {1, 0, 0}, 30, {k, k, 0}, false, false, ePad_Primary,
       false, 0},
      {"45 degrees off, tolerance 50", Vuva::eSwingType_NORMAL, {1, 0, 0}, 50, {k, k, 0}, false, false, ePad_Primary,
       true, 0.5f * (1 + k)},
      {"a direction of any length", Vuva::eSwingType_NORMAL, {3, 0, 0}, 30, {1, 0, 0}, false, false, ePad_Primary,
       true, 1.0f},
      {"backwards is no normal swing", Vuva::eSwingType_NORMAL, {1, 0, 0}, 179, {-1, 0, 0}, false, false,
       ePad_Primary, false, 0},
      {"backwards counts both ways", Vuva::eSwingType_BIDIRECTIONAL, {1, 0, 0}, 10, {-1, 0, 0}, false, false,
       ePad_Primary, true, 1.0f},
      {"across the direction", Vuva::eSwingType_PERPENDICULAR, {1, 0, 0}, 10, {0, 1, 0}, false, false, ePad_Primary,
       true, 1.0f},
      {"along is not across", Vuva::eSwingType_PERPENDICULAR, {1, 0, 0}, 10, {1, 0, 0}, false, false, ePad_Primary,
       false, 0},
      {"any direction scores 0", Vuva::eSwingType_OMNIDIRECTIONAL, {1, 0, 0}, 1, {0, 0, -1}, false, false,
       ePad_Primary, true, 0.0f},
      {"mirrored negates x", Vuva::eSwingType_NORMAL, {1, 0, 0}, 10, {-1, 0, 0}, true, false, ePad_Primary, true, 1.0f},
      {"the Nunchuk turned 30 degrees about x", Vuva::eSwingType_NORMAL, {0, 1, 0}, 5, {0, 0.8660254f, 0.5f}, false,
       true, ePad_Secondary, true, 1.0f},
      {"the remote is not turned", Vuva::eSwingType_NORMAL, {0, 1, 0}, 5, {0, 0.8660254f, 0.5f}, false, true,
       ePad_Primary, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(Swing(c.dir, c.tolerance, c.type, c.rotate));
    mirrored = c.mirrored;
    input.SetSwing(c.pad, c.swing, 0);
    // This step cannot fire, as the preset 1000 comes before the 0. It only stores a value below
    // 20 for the next step to cross from.
    EXPECT_FALSE(Step(kFrame, c.pad));
    input.SetSwing(c.pad, c.swing, 20);
    EXPECT_EQ(Step(kFrame, c.pad), c.match);
    if (c.match) {
      EXPECT_NEAR(score, c.score, 1e-5f);
    } else {
      EXPECT_EQ(score, -5.0f) << "the score is written only on a match";
    }
  }
}

TEST_F(QuickGestureTest, ADoubleSwingNeedsBothHandsAndScoresAtLeastOne) {
  struct Case {
    const char* what;
    int before1, before2, now1, now2;
    bool match;
  };
  // One hand has to cross 20 while the other, not yet judged, has reached at least 10. With 20 and
  // 10 the pair fires, with 20 and 9 it does not. A hand already at 20 in the step before is used
  // up, and 1000 means no data although it is above 10.
  const Case cases[] = {
      {"both cross", 0, 0, 20, 20, true},
      {"one crosses, the other has 10", 0, 0, 20, 10, true},
      {"the other crosses, the first has 10", 0, 0, 10, 25, true},
      {"the other has only 9", 0, 0, 20, 9, false},
      {"the other was judged already", 0, 20, 20, 21, false},
      {"no data from the Nunchuk", 0, 0, 20, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The worst directions allowed still score 1: an omnidirectional pair.
    Use(DoubleSwing({1, 0, 0}, {-1, 0, 0}, 90));
    // The swing along y is at right angles to both wanted directions, so each hand has cosine 0
    // and adds the smallest share the tolerance of 90 allows.
    input.SetSwing(ePad_Primary, {0, 1, 0}, c.before1);
    input.SetSwing(ePad_Secondary, {0, 1, 0}, c.before2);
    Step();
    input.SetStability(ePad_Primary, c.now1);
    input.SetStability(ePad_Secondary, c.now2);
    EXPECT_EQ(Step(), c.match);
    if (c.match) {
      EXPECT_FLOAT_EQ(score, 2.0f) << "1 + 0.5 + 0.5 for swings 90 degrees off";
    }
  }
  // Exact swings with both hands: 1 + 1 + 1.
  Use(DoubleSwing({1, 0, 0}, {-1, 0, 0}, 10));
  // The two hands want opposite directions, and each is given its own, so a mix-up of the hands
  // would fail tolerance 10.
  input.SetSwing(ePad_Primary, {1, 0, 0}, 0);
  input.SetSwing(ePad_Secondary, {-1, 0, 0}, 0);
  Step();
  input.SetStability(ePad_Primary, 20);
  input.SetStability(ePad_Secondary, 20);
  ASSERT_TRUE(Step());
  EXPECT_FLOAT_EQ(score, 3.0f);
  // Without the second input nothing is evaluated.
  EXPECT_FALSE(inst.Update(kFrame, false, &input, ePad_Primary, nullptr, ePad_Secondary, score, 0));
}

TEST_F(QuickGestureTest, AGoalGivenBackwardsIsTheSameGoal) {
  // Returns the frames that matched during one second, which is ten times the hold asked for. A
  // hold that completed repeatedly would therefore show up as more than one entry.
  auto run = [&](float start, float end, float angle) {
    Use(Orientation(start, end, 0.1f));
    input.SetAngle(ePad_Primary, angle);
    std::vector<int> matches;
    for (int f = 0; f < 60; ++f) {
      if (Step()) matches.push_back(f);
    }
    return matches;
  };
  const std::vector<int> forwards = run(60, 120, 90);
  ASSERT_EQ(forwards.size(), 1u) << "one completion per entry into the goal";
  EXPECT_EQ(run(120, 60, 90), forwards);
  // An angle of 30 never reaches the goal, whichever way round its limits are given.
  EXPECT_TRUE(run(120, 60, 30).empty());
  // The angle is smoothed and moves towards 170 in steps, so it does cross 60 to 120, but in less
  // than the 0.1 seconds, or six frames, of the hold.
  EXPECT_TRUE(run(120, 60, 170).empty()) << "passing through the goal too fast to hold it";
}

TEST_F(QuickGestureTest, WaitingForSettleHoldsNothingWhileTheRemoteTurns) {
  auto turn = [&](float degreesPerSec) {
    // Ten seconds of hold cannot complete here, so the hold timer alone shows whether time was
    // being counted. The last argument asks for the settled state.
    Use(Orientation(40, 80, 10.0f, true));
    float angle = 20.0f;
    input.SetAngle(ePad_Primary, angle);
    for (int f = 0; f < 120; ++f) Step();  // settled outside the goal
    float maxHold = 0.0f;
    int inside = 0;
    // Three seconds of turning from 20 degrees end at 95 for 25 degrees per second and at 65 for
    // 15. Both spend over a second and a half between 40 and 80.
    for (int f = 0; f < 180; ++f) {
      angle += degreesPerSec * kFrame;
      input.SetAngle(ePad_Primary, angle);
      Step();
      if (Data().orientation.isWithinGoal) ++inside;
      maxHold = std::max(maxHold, Data().orientation.holdTimer);
    }
    // Guards the result: a timer that stayed at 0 proves something only if the remote was inside
    // the goal for long enough.
    EXPECT_GT(inside, 60);
    return maxHold;
  };
  EXPECT_EQ(turn(25.0f), 0.0f) << "25 degrees per second is not settled";
  EXPECT_GT(turn(15.0f), 0.5f) << "15 degrees per second is";
}

TEST_F(QuickGestureTest, AHoldLeftEarlyResumesAndOneLeftAfterCompletingStartsAgain) {
  Use(Orientation(40, 80, 1.0f));
  auto stepUntil = [&](bool within) {
    // The smoothed angle lags behind the input, so reaching or leaving the goal takes several
    // steps. The limit of 200 turns a goal never reached into a failure and not an endless loop.
    for (int f = 0; f < 200 && Data().orientation.isWithinGoal != within; ++f) Step();
    ASSERT_EQ(Data().orientation.isWithinGoal, within);
  };
  input.SetAngle(ePad_Primary, 60);
  stepUntil(true);
  // Twenty steps are about a third of a second, well short of the one second hold, so the hold is
  // still open when the remote leaves.
  for (int f = 0; f < 20; ++f) ASSERT_FALSE(Step());
  input.SetAngle(ePad_Primary, 0);
  stepUntil(false);
  const float held = Data().orientation.holdTimer;
  EXPECT_GT(held, 0.3f);
  // Half a second outside the goal must neither add to the timer nor clear it.
  for (int f = 0; f < 30; ++f) Step();
  EXPECT_EQ(Data().orientation.holdTimer, held) << "a hold interrupted before completion keeps its time";
  input.SetAngle(ePad_Primary, 60);
  stepUntil(true);
  // Starts at 1 because the step that matches ends the loop without being counted in it. With 0.35
  // seconds held, about 39 more steps are expected.
  int frames = 1;
  while (!Step()) ASSERT_LT(++frames, 100);
  EXPECT_NEAR(held + frames / 60.0f, 1.0f, 1.5f / 60.0f) << "the hold resumed from where it was left";
  EXPECT_TRUE(inst.GetOrientationComplete(0));
  // The remote is still inside the goal, so only leaving and entering again can bring another
  // match.
  EXPECT_FALSE(Step()) << "one completion per entry";
  input.SetAngle(ePad_Primary, 0);
  stepUntil(false);
  EXPECT_EQ(Data().orientation.holdTimer, 0.0f) << "leaving after a completion clears the timer";
  EXPECT_FALSE(inst.GetOrientationComplete(0));
}

TEST_F(QuickGestureTest, ABothHandsHoldMatchesEveryFrameUntilTheTimersAreReset) {
  // The first hand has to stay between 60 and 120 degrees and the second between 0 and 30, both
  // for a quarter of a second.
  Use(DoubleOrientation(60, 120, 0, 30, 0.25f));
  input.SetAngle(ePad_Primary, 90);
  input.SetAngle(ePad_Secondary, 0);
  int first = -1;
  for (int f = 0; f < 60 && first < 0; ++f) {
    if (Step()) first = f;
  }
  ASSERT_GE(first, 0);
  // Unlike a single orientation, the double one goes on matching, so it is the timer reset that
  // ends it.
  EXPECT_TRUE(Step()) << "matched again while both stay";
  EXPECT_TRUE(inst.GetOrientationInGoal(0));
  inst.ResetTimer(0);
  EXPECT_FALSE(Step()) << "completed, but the timer starts again";
  // Moves only the second hand out of its goal; the first stays inside, which shows that one hand
  // is not enough to hold.
  input.SetAngle(ePad_Secondary, 90);
  for (int f = 0; f < 30; ++f) EXPECT_FALSE(Step());
  EXPECT_EQ(Data().doubleOrientation.holdTimer, 0.0f);
}

TEST_F(QuickGestureTest, RelativeAnglesCountFromTheLowestOrHighestSeen) {
  // Greater than: 30 degrees above the lowest angle seen.
  Use(OrientationRelative(30, Vuva::eRollType_GreaterThan, 0.0f));
  // The preset of 180 is above the angles used here, so the first smoothed reading is lower and
  // becomes the lowest seen.
  EXPECT_EQ(Data().orientationRelative.recentInterestPoint, 180.0f);
  input.SetAngle(ePad_Primary, 20);
  for (int f = 0; f < 120; ++f) ASSERT_FALSE(Step());
  // The first step covers 0.17 of the way from 0 to 20, giving 3.4. The angle then settles at 20,
  // only 16.6 above that, so the offset of 30 is not reached in 120 steps.
  EXPECT_NEAR(Data().orientationRelative.recentInterestPoint, 0.17f * 20.0f, 0.01f)
      << "the lowest smoothed angle: the first, smoothed from 0";
  inst.ResetTimer(0);  // what a match elsewhere does: the current pose is the reference
  EXPECT_NEAR(Data().orientationRelative.recentInterestPoint, 20.0f, 0.01f);
  input.SetAngle(ePad_Primary, 60);
  // With the reference at 20 the gesture passes at 50, on the way to 60. The limit of 100 steps
  // makes a gesture that never passes fail instead of hanging the test.
  int frames = 0;
  while (!Step()) ASSERT_LT(++frames, 100);
  EXPECT_GE(Data().orientationRelative.orientation, 50.0f);
  EXPECT_NEAR(Data().orientationRelative.recentInterestPoint, Data().orientationRelative.lastOrientation, 1e-6f)
      << "the reference moves to where the movement ended";
  // Less than, with a negative offset: 30 degrees below the highest.
  Use(OrientationRelative(-30, Vuva::eRollType_LessThan, 0.0f));
  // The mirror image of the first rule: -180 is below the angles used here, so the reference
  // climbs with the angle.
  EXPECT_EQ(Data().orientationRelative.recentInterestPoint, -180.0f);
  input.SetAngle(ePad_Primary, 90);
  for (int f = 0; f < 120; ++f) ASSERT_FALSE(Step());
  // The highest angle has risen to about 90, so the offset of -30 puts the limit at 60, which is
  // passed on the way down to 50.
  input.SetAngle(ePad_Primary, 50);
  frames = 0;
  while (!Step()) ASSERT_LT(++frames, 100);
  EXPECT_LE(Data().orientationRelative.orientation, 60.0f);
  // Any other rule never passes.
  Use(OrientationRelative(-1000, static_cast<Vuva::eRollType>(2), 0.0f));
  // With an offset of -1000 the greater-than rule would pass at any angle, so staying silent shows
  // that an unknown rule is refused and not treated as that one.
  for (int f = 0; f < 30; ++f) EXPECT_FALSE(Step());
}

TEST_F(QuickGestureTest, RollsStayContinuousAcrossHalfATurn) {
  Use(OrientationRoll(40, Vuva::eRollType_GreaterThan, 0.0f));
  input.SetRoll(ePad_Primary, 170);
  // Sixty steps let the smoothing settle, so the reset that follows takes 170 as the reference.
  for (int f = 0; f < 60; ++f) Step();
  EXPECT_NEAR(Data().orientationRoll.rollOrientation, 170.0f, 0.01f);
  inst.ResetTimer(0);
  // Past 180 the reading is -170; the roll goes on to 190 instead of jumping.
  input.SetRoll(ePad_Primary, -170);
  Step();
  // Smoothing straight towards -170 would have sent the roll down through 0. Taken as 190, the
  // same reading moves it up by at most 20 degrees.
  EXPECT_GT(Data().orientationRoll.rollOrientation, 170.0f);
  EXPECT_LE(Data().orientationRoll.rollOrientation, 190.0f);
  input.SetRoll(ePad_Primary, -150);  // 210: 40 past the reference
  int frames = 0;
  while (!Step()) ASSERT_LT(++frames, 100);
  // The roll is compared as 210 and not as -150. Half a degree is allowed because the smoothed
  // value only approaches its target.
  EXPECT_GE(Data().orientationRoll.rollOrientation, 210.0f - 0.5f);
}

TEST_F(QuickGestureTest, ADelayMatchesEveryFrameUntilReset) {
  Use(Timer(0.1f));
  std::vector<bool> matches;
  // Steps of 0.025 bring the timer to 0.1 after four, which does not match yet; the fifth, at
  // 0.125, does. That is why the first true stands at index 4.
  for (int f = 0; f < 9; ++f) matches.push_back(Step(0.025f));
  EXPECT_EQ(matches, std::vector<bool>({false, false, false, false, true, true, true, true, true}));
  EXPECT_EQ(score, 1.0f);
  inst.ResetTimer(0);
  EXPECT_FALSE(Step(0.025f));
  // A null first input ends the update before the delay is looked at, although a delay needs no
  // input data of its own.
  EXPECT_FALSE(inst.Update(kFrame, false, nullptr, ePad_Primary, nullptr, ePad_Primary, score, 0))
      << "nothing is evaluated without an input";
}

TEST_F(QuickGestureTest, TheButtonGate) {
  struct Case {
    zPlayerInputNS::Action gate;
    std::set<u32> held;
    bool match;
  };
  using namespace zPlayerInputNS;
  // MISCACTION_SKIPASSERT passes whatever is held, MISCACTION_ALL passes only while it is not held
  // itself, and an ordinary action passes only while held.
  const Case cases[] = {
      {MISCACTION_SKIPASSERT, {}, true},      {MISCACTION_SKIPASSERT, {GAMEACTION_A}, true},
      {MISCACTION_ALL, {}, true},             {MISCACTION_ALL, {MISCACTION_ALL}, false},
      {GAMEACTION_A, {GAMEACTION_A}, true},   {GAMEACTION_A, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gate);
    // Initialised directly, because Use always sets the open gate. The delay of 0 is ready at
    // once, so the gate alone decides the result.
    inst.Initialize(QuickGesture(nextUID++, Timer(0)), c.gate);
    input.held = c.held;
    EXPECT_EQ(Step(), c.match);
  }
  // An instance without a quick gesture is initialised and never matches.
  inst.Initialize(nullptr, MISCACTION_SKIPASSERT);
  EXPECT_TRUE(inst.IsInitialized());
  // Being initialised is not enough to match: without a quick gesture the update has nothing to
  // evaluate and must cope with the null.
  EXPECT_FALSE(Step());
}

// The balance board: a stance held for HoldSamples board samples.
class BalanceGestureTest : public QuickGestureTest {
 protected:
  // Steps of board samples on port 3, each with the four corner weights
  // (front-right, back-right, front-left, back-left) and the weight error.
  void PlayBoard(const std::vector<std::string>& steps) {
    std::string body = "0 3 connect 3\n";
    // The board first sends empty samples while it is being bound, so the test's own steps are
    // placed after these kBind steps.
    for (int s = 0; s < kBind; ++s) body += TestSupport::Samples(s, 3, 3, "w=0,0,0,0");
    for (std::size_t s = 0; s < steps.size(); ++s) body += TestSupport::Samples(kBind + int(s), 3, 3, steps[s]);
    Load(body);
    Start();
    // Stops one frame short, so that the first BoardStep is the one to read the first step of
    // weights.
    PlayerInputTest::Frame(kBind - 1);
  }
  static constexpr int kBind = 4;  // steps of an empty board while it is bound
  bool BoardStep() {
    // The base fixture's Frame brings in the next board samples, and Step then updates the
    // instance exactly once on them.
    PlayerInputTest::Frame();
    return Step();
  }
};

TEST_F(BalanceGestureTest, AStanceFiresOnceAndBreaksOnALightSample) {
  // The weights are front-right 20, back-right 5, front-left 20 and back-left 5, so the front
  // carries 40 of 50. In the back stance the same sum gives 10 of 50, or 20 %.
  const std::string front = "werr=1 w=20,5,20,5";  // 80 % on the front
  const std::string back = "werr=1 w=5,20,5,20";
  const std::string light = "werr=1 w=0.25,0.25,0.25,0.25";  // 1 kg in all
  PlayBoard({front, front, front, light, front, front, back, front, front, front, "werr=0 w=20,5,20,5"});
  // Without a bound board no reading would arrive, and a run without matches would say nothing
  // about the stance.
  ASSERT_NE(zPlayerInputNS::padManager.GetBalancePad(), nullptr);
  // Wants 70 to 100 % on the front for five samples. The second range runs from 0 to 1 and so
  // excludes nothing.
  Use(Balance(0.7f, 1.0f, 0.0f, 1.0f, 5));
  std::vector<bool> matches;
  for (int s = 0; s < 11; ++s) {
    matches.push_back(BoardStep());
    if (matches.back()) {
      EXPECT_EQ(score, 1.0f);
    }
  }
  // Three samples a step: 3, 6 (fires at the 5th), 9 (held); the light step breaks
  // the stance; 3, 6 again (fires); the back step breaks it; 3, 6 (fires), 9;
  // a sample without weight error 1 is no board reading.
  EXPECT_EQ(matches, std::vector<bool>({false, true, false, false, false, true, false, false, true, false, false}));
  // The last step brought no valid reading, and that clears the count just as a broken stance
  // does.
  EXPECT_EQ(Data().balance.holdCounter, 0u);
}

TEST_F(BalanceGestureTest, ZeroSamplesNeverFires) {
  PlayBoard({"werr=1 w=20,5,20,5", "werr=1 w=20,5,20,5"});
  // Both ranges accept any distribution of weight, so the sample count of 0 is the only thing that
  // keeps the gesture from firing.
  Use(Balance(0.0f, 1.0f, 0.0f, 1.0f, 0));
  EXPECT_FALSE(BoardStep());
  EXPECT_FALSE(BoardStep());
  // The counter does not move either, so valid readings are not gathered for a gesture that asks
  // for none.
  EXPECT_EQ(Data().balance.holdCounter, 0u);
}

}  // namespace
