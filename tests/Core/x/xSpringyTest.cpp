/*
 * Runs the scalar, angle and vector springs through snapping, goal setting and timed steps, then
 * checks position and velocity. Expected values come either from a closed-form damped step or from
 * a second spring run alongside. In the second case the match must be exact, since both should do
 * the same arithmetic.
 */
#include "Core/x/xSpringy.h"

#include "Core/x/xMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(xSpringy, ConstructedAtRest) {
  xSpringyF32 f;
  EXPECT_EQ(f.mResponse, 10.0f);
  EXPECT_EQ(f.mGoal, 0.0f);
  EXPECT_EQ(f.mCurrent, 0.0f);
  EXPECT_EQ(f.mVelocityMax, 0.0f);
  xSpringyVec3 v;
  EXPECT_EQ(v.mResponse, 10.0f);
  EXPECT_EQ(v.mCurrent.length2(), 0.0f);
  f.SnapTo(4.0f);
  EXPECT_EQ(f.mCurrent, 4.0f);
  EXPECT_EQ(f.mVelocity, 0.0f);
  f.SetGoal(5.0f);
  EXPECT_EQ(f.mCurrent, 4.0f);
}

TEST(xSpringy, OneStepWorkedValue) {
  xSpringyF32 f;
  f.SetGoal(1.0f);
  f.Update(0.1f);
  const double e = std::exp(-1.0);
  // With response 10 and a step of 0.1 the decay is exp(-1). The remaining distance goes from 1 to
  // 2e, about 0.736, so the position is about 0.264.
  EXPECT_NEAR(f.mCurrent, 1.0 - 2.0 * e, 1e-6);
  // The velocity is about -3.68 while the position rises: it is the rate at which the remaining
  // distance changes.
  EXPECT_NEAR(f.mVelocity, 10.0 * e - 20.0 * e, 1e-5);
  EXPECT_FLOAT_EQ(xDampSpringCoeff(0.1f, 10.0f), static_cast<float>(e));
  // Many small steps reach the goal without overshoot.
  for (int i = 0; i < 200; ++i) {
    f.Update(1.0f / 60.0f);
    ASSERT_LE(f.mCurrent, 1.0f + 1e-6f);
  }
  EXPECT_NEAR(f.mCurrent, 1.0f, 1e-4f);
}

TEST(xSpringy, VelocityIsCappedBeforeTheStep) {
  xSpringyF32 capped;
  capped.mVelocityMax = 2.0f;
  capped.mVelocity = -5.0f;
  capped.Update(0.05f);
  // The speed before capping is recorded as a magnitude, so -5 gives 5.
  EXPECT_EQ(capped.mVelocitySaveMax, 5.0f);

  // The same step from velocity -2 without a cap.
  xSpringyF32 plain;
  plain.mVelocity = -2.0f;
  plain.Update(0.05f);
  EXPECT_EQ(capped.mCurrent, plain.mCurrent);
  EXPECT_EQ(capped.mVelocity, plain.mVelocity);
}

TEST(xSpringy, AnglesTakeTheShortWayRound) {
  xSpringyAngle a;
  a.SnapTo(6.2f);
  a.SetGoal(0.1f);
  // About 0.183 forward through 2 pi, not 6.1 backward.
  EXPECT_NEAR(a.GetDelta(), 0.1f + x2PI - 6.2f, 1e-5f);
  float previous = 6.2f;
  bool wrapped = false;
  for (int i = 0; i < 60; ++i) {
    a.Update(1.0f / 60.0f);
    ASSERT_GE(a.mCurrent, 0.0f);
    ASSERT_LT(a.mCurrent, x2PI);
    if (a.mCurrent < previous) wrapped = true;  // passed 2 pi going forward
    previous = a.mCurrent;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_NEAR(a.mCurrent, 0.1f, 1e-3f);
}

TEST(xSpringy, VectorsStepEachAxis) {
  xSpringyVec3 v;
  v.SetGoal({1.0f, -2.0f, 0.5f});
  v.Update(0.1f);
  xSpringyF32 axes[3];
  const float goals[3] = {1.0f, -2.0f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    axes[i].SetGoal(goals[i]);
    axes[i].Update(0.1f);
  }
  EXPECT_EQ(v.mCurrent.x, axes[0].mCurrent);
  EXPECT_EQ(v.mCurrent.y, axes[1].mCurrent);
  EXPECT_EQ(v.mCurrent.z, axes[2].mCurrent);
  EXPECT_EQ(v.mVelocity.y, axes[1].mVelocity);
  // Reset jumps to the goal and drops the velocity.
  v.Reset();
  EXPECT_EQ(v.mCurrent.y, -2.0f);
  EXPECT_EQ(v.mVelocity.length2(), 0.0f);
}

}  // namespace
