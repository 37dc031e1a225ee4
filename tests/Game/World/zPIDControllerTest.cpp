// The controllers: the first step after a reset, a step of no time, the
// history wrapping after 16 steps, gains of 0 or below leaving their term
// out, and the vector form agreeing with three scalar ones. The gain sets
// are those the cinematics' clock (5, 1, 0.1) and the NPCs' move-to
// steering (2.5, 2, 1) use.
#include "Game/World/zPIDController.h"

#include <gtest/gtest.h>

namespace {

struct Gains {
  float p, i, d;
};
constexpr Gains kClockGains{5.0f, 1.0f, 0.1f};
constexpr Gains kSteeringGains{2.5f, 2.0f, 1.0f};

TEST(PIDControllerTest, TheFirstStepAfterAResetHasNoDerivativeAndTheWholeErrorAsItsIntegral) {
  for (const Gains& g : {kClockGains, kSteeringGains}) {
    zPIDController c;
    c.Reset(g.p, g.i, g.d);
    EXPECT_EQ(c.lastPos, -1);
    c.estimatedDestSpeed = 0.3f;
    float out = 1000.0f;  // not read
    c.Update(out, 2.0f, 5.0f, 1.0f / 60.0f);
    EXPECT_NEAR(out, -(g.p + g.i) * 3.0f + 0.3f, 1e-5f) << g.p;
    EXPECT_EQ(c.lastPos, 0);
    EXPECT_EQ(c.errorsArray[0], 3.0f);
    EXPECT_EQ(c.dtArray[0], 1.0f / 60.0f);

    // A reset forgets the history and the feed-forward.
    c.Reset(g.p, g.i, g.d);
    EXPECT_EQ(c.lastPos, -1);
    EXPECT_EQ(c.errorsArray[0], 0.0f);
    EXPECT_EQ(c.dtArray[0], 0.0f);
    EXPECT_EQ(c.estimatedDestSpeed, 0.0f);
  }
}

TEST(PIDControllerTest, AStepOfNoTimeAveragesTheStoredStepsAndTakesNoDerivative) {
  zPIDController c;
  c.Reset(kClockGains.p, kClockGains.i, kClockGains.d);
  float out = 0.0f;
  c.Update(out, 0.0f, 1.0f, 0.5f);  // error 1 for half a second
  c.Update(out, 0.0f, 3.0f, 0.0f);  // error 3, no time
  EXPECT_FLOAT_EQ(out, -5.0f * 3.0f - 1.0f * (1.0f * 0.5f) / 0.5f);
  // The next step: the integral over 1 (0.5 s), 3 (0 s) and 2 (0.25 s); the
  // derivative from the stored 3.
  c.Update(out, 0.0f, 2.0f, 0.25f);
  EXPECT_FLOAT_EQ(out, -5.0f * 2.0f - 1.0f * (2.0f * 0.25f + 0.5f) / 0.75f - 0.1f * (2.0f - 3.0f) / 0.25f);

  // Without any time at all there is no integral either.
  zPIDController idle;
  idle.Reset(kClockGains.p, kClockGains.i, kClockGains.d);
  idle.Update(out, 0.0f, 4.0f, 0.0f);
  EXPECT_FLOAT_EQ(out, -20.0f);
}

TEST(PIDControllerTest, AfterSixteenStepsTheOldestIsOverwrittenAndTheIntegralSpansSeventeen) {
  zPIDController c;
  c.Reset(0.0f, 1.0f, 0.0f);  // the integral alone
  auto error = [](int k) { return static_cast<float>(k * k % 7) - 3.0f; };
  auto dt = [](int k) { return 0.01f * static_cast<float>(k); };
  float out = 0.0f;
  for (int k = 1; k <= 18; ++k) {
    c.Update(out, 0.0f, error(k), dt(k));
    const int first = k <= 17 ? 1 : k - 16;
    float weighted = 0.0f, time = 0.0f;
    for (int j = first; j <= k; ++j) {
      weighted += error(j) * dt(j);
      time += dt(j);
    }
    EXPECT_NEAR(out, -weighted / time, 1e-5f) << "step " << k;
  }
  EXPECT_EQ(c.lastPos, 1) << "the 17th and 18th steps went to entries 0 and 1";
  EXPECT_EQ(c.errorsArray[0], error(17));
  EXPECT_EQ(c.dtArray[1], dt(18));
  EXPECT_EQ(c.errorsArray[2], error(3));
}

TEST(PIDControllerTest, AGainOfZeroOrBelowLeavesItsTermOut) {
  // Two steps: errors 1 then 2, half a second each. The second step's terms:
  // proportional -2 x kP, integral -(2 x 0.5 + 1 x 0.5) / 1 x kI = -1.5 kI,
  // derivative -(2 - 1) / 0.5 x kD = -2 kD.
  struct Case {
    float kI, kD, expected;
  };
  const Case cases[] = {
      {1.0f, 1.0f, -4.0f - 1.5f - 2.0f}, {0.0f, 1.0f, -4.0f - 2.0f}, {-1.0f, 1.0f, -4.0f - 2.0f},
      {1.0f, 0.0f, -4.0f - 1.5f},        {1.0f, -1.0f, -4.0f - 1.5f}, {0.0f, 0.0f, -4.0f},
  };
  for (const Case& k : cases) {
    zPIDController c;
    c.Reset(2.0f, k.kI, k.kD);
    float out = 0.0f;
    c.Update(out, 0.0f, 1.0f, 0.5f);
    c.Update(out, 0.0f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(out, k.expected) << "kI " << k.kI << " kD " << k.kD;
  }
}

TEST(PIDControllerTest, TheVectorFormAgreesWithAScalarControllerPerComponent) {
  for (const Gains& g : {kClockGains, kSteeringGains}) {
    zPIDController3 v;
    v.Reset(g.p, g.i, g.d);
    zPIDController s[3];
    for (zPIDController& c : s) c.Reset(g.p, g.i, g.d);
    const xVec3 feed{0.5f, -0.25f, 1.0f};
    v.estimatedDestSpeed = feed;
    s[0].estimatedDestSpeed = feed.x;
    s[1].estimatedDestSpeed = feed.y;
    s[2].estimatedDestSpeed = feed.z;
    const xVec3 target{1.0f, 0.0f, -2.0f};
    xVec3 pos{4.0f, 1.0f, 3.0f};
    for (int k = 0; k < 20; ++k) {
      const float dt = k == 5 ? 0.0f : 1.0f / 30.0f + 0.001f * static_cast<float>(k);
      xVec3 out{};
      v.Update(out, &target, &pos, dt);
      float expect[3];
      s[0].Update(expect[0], target.x, pos.x, dt);
      s[1].Update(expect[1], target.y, pos.y, dt);
      s[2].Update(expect[2], target.z, pos.z, dt);
      EXPECT_FLOAT_EQ(out.x, expect[0]) << "step " << k;
      EXPECT_FLOAT_EQ(out.y, expect[1]) << "step " << k;
      EXPECT_FLOAT_EQ(out.z, expect[2]) << "step " << k;
      pos += out * dt;  // the controlled value follows the output
    }
    EXPECT_EQ(v.lastPos, s[0].lastPos);
  }
}

}  // namespace
