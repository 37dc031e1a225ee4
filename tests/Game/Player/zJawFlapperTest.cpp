// The jaw flapper: its talking and yelling cycles, closing and blending off
// after Stop, the parameters a character record gives it, the effect it
// takes from the spawn-point pool, and the jaw bone it turns.
#include "Game/Player/zJawFlapper.h"

#include "Core/x/xRand.h"
#include "tests/Support/PooledEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// At this step a count of updates reads as hundredths of a second: Run(99) is 0.99 s.
constexpr float kJawDt = 0.01f;
constexpr float kJawThirtyDegrees = 0.5235988f;

class JawFlapperTest : public ::testing::Test {
 protected:
  // The jaw draws its pitches and times at random within their ranges, so a fixed seed makes a run
  // repeatable.
  void SetUp() override { xrand_Seed(1234); }
  // The jaw angles of count updates of dt.
  std::vector<float> Run(int count, float dt = kJawDt) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
      jaw.Update(dt);
      out.push_back(jaw.rotationAmount);
    }
    return out;
  }
  zJawFlapper jaw;
};

TEST_F(JawFlapperTest, TheDefaultInitSwingsBetweenClosedAndThirtyDegreesEveryHalfSecond) {
  jaw.Init(nullptr, 3, zJawFlapperNS::JAWBONE_TALK, 0);
  EXPECT_TRUE(jaw.enabled);
  EXPECT_EQ(jaw.mouthClosedPitchMin, 0.0f);
  EXPECT_EQ(jaw.mouthClosedPitchMax, 0.0f);
  EXPECT_NEAR(jaw.mouthOpenPitchMin, kJawThirtyDegrees, 1e-7f);
  EXPECT_NEAR(jaw.mouthOpenPitchMax, kJawThirtyDegrees, 1e-7f);
  for (float t : {jaw.mouthOpenTimeMin, jaw.mouthOpenTimeMax, jaw.mouthCloseTimeMin, jaw.mouthCloseTimeMax})
    EXPECT_EQ(t, 0.5f);
  jaw.Start();
  // A step of 1/64 is exact in binary, so summing it adds no rounding drift. Half a second open
  // and half a second closed make 64 updates, and 256 updates cover four cycles, which lets a
  // sample be compared with the one 64 places later.
  const std::vector<float> a = Run(256, 1.0f / 64);
  // Every range collapsed to its minimum: a regular cycle of period 1 s.
  for (size_t i = 0; i + 64 < a.size(); ++i) EXPECT_NEAR(a[i], a[i + 64], 1e-5f) << i;
  EXPECT_NEAR(*std::max_element(a.begin(), a.end()), kJawThirtyDegrees, 1e-3f);
  EXPECT_NEAR(*std::min_element(a.begin(), a.end()), 0.0f, 1e-3f);
}

// Bone 0 counts as no jaw, just like a negative index. Start on a disabled jaw must leave the
// state off.
TEST_F(JawFlapperTest, ABoneBelowOneDisablesTheJaw) {
  for (int bone : {0, -1}) {
    jaw.Init(nullptr, bone, zJawFlapperNS::JAWBONE_TALK, 0);
    jaw.Start();
    EXPECT_FALSE(jaw.enabled);
    EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_OFF);
  }
}

TEST_F(JawFlapperTest, AClosingProportionOfOneShutsTheMouthOnEverySwing) {
  for (float proportion : {1.0f, 0.0f}) {
    SCOPED_TRACE(proportion);
    jaw.Init(nullptr, 2, zJawFlapperNS::JAWBONE_TALK, 0);
    // The arguments run closed minimum, open minimum, closed maximum, open maximum. The mouth
    // therefore closes to between 0.1 and 0.2 and opens to between 0.4 and 0.6, unless the closing
    // proportion forces the closed pitch to 0.
    jaw.SetJawLimits(0.1f, 0.4f, 0.2f, 0.6f);
    jaw.SetJawCyclePeriod(0.2f, 0.3f, 0.15f, 0.25f);
    jaw.fullyCloseMouthProportion = proportion;
    jaw.Start();
    int closings = 0;
    float previousCounter = 0.0f;
    for (int i = 0; i < 600; ++i) {
      jaw.Update(kJawDt);
      if (jaw.timeCounter < previousCounter) {  // a closing swing began
        ++closings;
        if (proportion == 1.0f)
          EXPECT_EQ(jaw.currentTargetPitchMin, 0.0f);
        else
          EXPECT_GE(jaw.currentTargetPitchMin, 0.1f);
      }
      previousCounter = jaw.timeCounter;
      EXPECT_GE(jaw.currentTargetPitchMax, 0.4f);
      EXPECT_LE(jaw.currentTargetPitchMax, 0.6f);
    }
    // No swing time given above exceeds 0.3 s, so a full cycle takes at most 0.6 s and the 6 s of
    // updates hold about ten closings. The check keeps the loop from passing without having seen
    // one.
    EXPECT_GT(closings, 5);
  }
}

TEST_F(JawFlapperTest, AYellOpensOnceAndHolds) {
  jaw.Init(nullptr, 2, zJawFlapperNS::JAWBONE_YELL, 0);
  // A negative maximum stands for a range with no width: it takes the value of its minimum, so the
  // yell has exactly one open angle, 0.6.
  jaw.SetJawLimits(0.0f, 0.6f, -1.0f, -1.0f);
  jaw.SetJawCyclePeriod(0.4f, -1.0f, -1.0f, -1.0f);
  jaw.Start();
  const std::vector<float> a = Run(200);
  // The opening takes 0.4 s, or 40 updates. Index 40, where it ends, is left out of both loops
  // because rounding may put the last step on either side.
  for (size_t i = 1; i < 40; ++i) EXPECT_GE(a[i], a[i - 1]) << "opening, at " << i;
  EXPECT_NEAR(a[20], 0.3f, 1e-2f) << "half open half way";
  for (size_t i = 41; i < a.size(); ++i) EXPECT_EQ(a[i], 0.6f) << i;
}

TEST_F(JawFlapperTest, StopClosesForASecondThenBlendsOffInFifteenHundredths) {
  jaw.Init(nullptr, 2, zJawFlapperNS::JAWBONE_TALK, 0);
  jaw.Start();
  Run(37);
  ASSERT_EQ(jaw.blendAmt, 1.0f);
  jaw.Stop();
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_CLOSE_MOUTH);
  // From at most 30 degrees, closing at 150 degrees a second takes 0.2 s. The angle is thus long
  // at 0 while the state still waits for its full second.
  Run(99);
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_CLOSE_MOUTH);
  EXPECT_EQ(jaw.rotationAmount, 0.0f) << "closed at 150 degrees a second";
  // These two updates carry the time since Stop to 1.01 s, past the closing second. The 13 after
  // them stay inside the 0.15 s of blending, and 3 more go beyond it.
  Run(2);
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_BLEND_OFF);
  Run(13);
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_BLEND_OFF);
  EXPECT_GT(jaw.blendAmt, 0.0f);
  Run(3);
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_OFF);
  EXPECT_EQ(jaw.blendAmt, 0.0f);
  // Start while blending off goes back on with the weight it has.
  jaw.Start();
  jaw.Stop();
  // 102 updates are the closing second plus about two hundredths of the blend, so the next Start
  // meets a jaw that is still blending off.
  Run(102);
  jaw.Start();
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_ON);
}

TEST_F(JawFlapperTest, TheRecordsParametersAreDegreesAndFallBackToTheirMinima) {
  Vuva::JawFlapParams p{};
  p.JawRootBone = 5;
  p.Orientation = 4;
  p.MouthClosedPitchMin = 2.0f;
  p.MouthClosedPitchMax = 0.0f;  // becomes the minimum
  p.MouthOpenPitchMin = 20.0f;
  p.MouthOpenPitchMax = 40.0f;
  p.MouthOpenTimeMin = 0.3f;
  p.MouthOpenTimeMax = -1.0f;
  // A closing minimum of 0 counts as unset and takes the opening minimum, 0.3, while the closing
  // maximum of 0.6 is kept.
  p.MouthCloseTimeMin = 0.0f;
  p.MouthCloseTimeMax = 0.6f;
  p.FullyClosedProportion = 0.5f;
  jaw.Init(nullptr, p);
  EXPECT_EQ(jaw.jawBone, 5);
  EXPECT_EQ(jaw.jawOrientation, 4);
  EXPECT_EQ(jaw.jawAnimationType, zJawFlapperNS::JAWBONE_TALK);
  EXPECT_NEAR(jaw.mouthClosedPitchMin, 2.0f * 0.017453292f, 1e-7f);
  EXPECT_EQ(jaw.mouthClosedPitchMax, jaw.mouthClosedPitchMin);
  EXPECT_NEAR(jaw.mouthOpenPitchMax, 40.0f * 0.017453292f, 1e-6f);
  EXPECT_EQ(jaw.mouthOpenTimeMax, 0.3f);
  EXPECT_EQ(jaw.mouthCloseTimeMin, 0.3f);
  EXPECT_EQ(jaw.mouthCloseTimeMax, 0.6f);
  EXPECT_EQ(jaw.fullyCloseMouthProportion, 0.5f);
  // The first opening aims at the minimum, 20 degrees, rather than at a random pitch between 20
  // and 40.
  EXPECT_EQ(jaw.currentTargetPitchMax, jaw.mouthOpenPitchMin);
}

TEST_F(JawFlapperTest, TheJawBoneTurnsAboutItsAxisByTheBlendAndOnlyInsideTheSkeleton) {
  const struct {
    int orientation;
    xVec3 axis;
  } axes[] = {{0, {1, 0, 0}}, {1, {-1, 0, 0}}, {2, {0, 1, 0}}, {3, {0, -1, 0}},
              {4, {0, 0, 1}}, {5, {0, 0, -1}}, {9, {1, 0, 0}}};
  // Orientation 9 lies outside the six known values and must fall back to +X, like 0.
  for (const auto& c : axes) {
    SCOPED_TRACE(c.orientation);
    jaw.Init(nullptr, 2, zJawFlapperNS::JAWBONE_TALK, c.orientation);
    jaw.Start();
    // Angle and weight are set directly, without an update, so the expected rotation is known
    // exactly. The identity pose then leaves the jaw's own turn as the whole result.
    jaw.rotationAmount = 0.4f;
    jaw.blendAmt = 1.0f;
    xQuat pose[4];
    for (xQuat& q : pose) q = g_IQ;
    jaw.ApplyBoneModificationBeforeAnimatrices(nullptr, pose, 4);
    xVec3 axis;
    float angle;
    xQuatToAxisAngle(&pose[2], &axis, &angle);
    EXPECT_NEAR(angle, 0.4f, 1e-4f);
    EXPECT_NEAR(axis.dot(c.axis), 1.0f, 1e-4f);
    EXPECT_EQ(pose[1].s, 1.0f) << "other bones stay";
    // Half the weight: half the way from the animation's rotation.
    jaw.blendAmt = 0.5f;
    // The pose is changed in place, so it must go back to identity or the second call would add to
    // the first call's 0.4.
    pose[2] = g_IQ;
    jaw.ApplyBoneModificationBeforeAnimatrices(nullptr, pose, 4);
    xQuatToAxisAngle(&pose[2], &axis, &angle);
    EXPECT_NEAR(angle, 0.2f, 1e-4f);
  }
  // The jaw still has an angle of 0.4 and a weight of 0.5 here, so it would turn bone 2 if the
  // count were not checked. Index 2 with a count of 2 is the first one past the end.
  for (int boneCount : {2, 1}) {
    xQuat pose[4];
    for (xQuat& q : pose) q = g_IQ;
    jaw.ApplyBoneModificationBeforeAnimatrices(nullptr, pose, boneCount);
    EXPECT_EQ(pose[2].s, 1.0f) << "a jaw bone at or past the bone count is left alone";
  }
}

TEST_F(JawFlapperTest, TheEffectRunsFromAPooledSpawnPointWhileTheJawMoves) {
  TestSupport::PooledEffects fx;
  FX::zFXSpawn* effect = fx.Script(0x902);
  jaw.Init(nullptr, 2, zJawFlapperNS::JAWBONE_TALK, 0);
  jaw.SetupFXAtBone(effect, 1);
  jaw.Start();
  EXPECT_EQ(fx.CopiesOf(0x902), 1u);
  EXPECT_TRUE(FX::PooledRunning(static_cast<FX::zFXSpawn*>(jaw.fxSpawn)));
  // Starting again while the effect runs swaps the borrowed copy for a new one. The two frames
  // give the stopped copy time to go back to the pool, so the count returns to 1.
  jaw.Start();
  fx.Frame(0.1f);
  fx.Frame(0.1f);
  EXPECT_EQ(fx.CopiesOf(0x902), 1u) << "the first copy given back, the next one playing";
  jaw.Stop();
  fx.Frame(0.1f);
  fx.Frame(0.1f);
  EXPECT_EQ(fx.Lent(), 0u) << "returned once it stops";
  // Every spawner lent elsewhere: the jaw moves without its effect.
  std::vector<FX::zFXSpawn*> others;
  while (FX::zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("other")) others.push_back(s);
  // The pool is empty now, so Start gets no spawner. It must still turn the jaw on, and the
  // following Stop has to cope with a null effect.
  jaw.Start();
  EXPECT_EQ(jaw.jawAnimState, zJawFlapper::JAW_ANIM_ON);
  EXPECT_EQ(jaw.fxSpawn, nullptr);
  jaw.Stop();
}

}  // namespace
