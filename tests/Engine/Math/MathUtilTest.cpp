/*
 * Compares the math helpers with values from closed formulas, double-precision results and the
 * standard library. Most tests build their own inputs and share nothing, so they can run in any
 * order. The two binomial tests are the exception: both write the global Math::binomTriangle, and
 * each refills it before reading it. The spring tests pass position and velocity by reference, so
 * each call continues from the state the last one left.
 */
#include "Engine/Math/Math.h"
#include "Engine/Math/MathUtil.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Random.h"

#include "Engine/System/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The two zeros compare equal, so only the sign bit can tell them apart.
bool IsNegativeZero(float x) { return x == 0.0f && std::signbit(x); }

// Zero, negative and infinite inputs come back from rsqrt unchanged, where 1/sqrt(x) would give
// infinity, NaN and 0.
TEST(MathScalar, RsqrtGuardsAndPrecision) {
  EXPECT_EQ(Math::rsqrt(0.0f), 0.0f);
  EXPECT_EQ(Math::rsqrt(-4.0f), -4.0f);
  EXPECT_EQ(Math::rsqrt(kInf), kInf);
  EXPECT_EQ(Math::sqrt(0.0f), 0.0f);

  // One refinement of the estimate: within a few units in the last place
  // over the whole range, subnormals included.
  double worst = 0.0;
  // Growing by a factor below 2 puts at least one sample between every two neighbouring powers of
  // two, which a fixed increment could not do in a practical number of steps.
  for (float x = 1e-44f; x < 3e38f; x *= 1.37f) {
    const double exact = 1.0 / std::sqrt(static_cast<double>(x));
    worst = std::max(worst, std::fabs(Math::rsqrt(x) / exact - 1.0));
    // exact is 1/sqrt(x), so multiplying by it gives the ratio to the true root.
    worst = std::max(worst, std::fabs(Math::sqrt(x) * exact - 1.0));
  }
  EXPECT_LT(worst, 2.5e-7);
  EXPECT_NEAR(Math::sqrt(2.0f), 1.41421356f, 2e-7f);
}

TEST(MathScalar, MinMaxSelectOnTheDifference) {
  // max: a when a - b >= 0; 0 - (-0) = 0 >= 0 takes a.
  EXPECT_FALSE(std::signbit(Math::max(0.0f, -0.0f)));
  // The same zero difference makes min take b, here -0, so swapping the arguments would flip the
  // sign of the result.
  EXPECT_TRUE(IsNegativeZero(Math::min(0.0f, -0.0f)));
  EXPECT_EQ(Math::max(2.0f, 3.0f), 3.0f);
  EXPECT_EQ(Math::min(2.0f, 3.0f), 2.0f);
  // A NaN difference selects b for max and a for min.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Math::max(nan, 1.0f), 1.0f);
  EXPECT_TRUE(std::isnan(Math::min(nan, 1.0f)));
  EXPECT_EQ(Math::max<int>(-3, 2), 2);
  EXPECT_EQ(Math::min<int>(-3, 2), -3);
  EXPECT_EQ(Math::abs<float>(-2.5f), 2.5f);
}

TEST(MathScalar, SignRecipFeq) {
  EXPECT_EQ(Math::Sign(0.0f), 1.0f);
  EXPECT_EQ(Math::Sign(-0.0f), 1.0f);
  EXPECT_EQ(Math::Sign(-2.0f), -1.0f);
  EXPECT_EQ(Math::recip(4.0f), 0.25f);
  // The tolerance is inclusive: a difference of exactly 0.5 still counts as equal.
  EXPECT_TRUE(Math::feq(1.0f, 1.5f, 0.5f));
  EXPECT_FALSE(Math::feq(1.0f, 1.5f, 0.25f));
}

TEST(MathScalar, Fmod1IsTheFractionalPart) {
  struct Case {
    float x, frac;
  } cases[] = {{-0.25f, 0.75f}, {2.5f, 0.5f}, {3.75f, 0.75f}, {-3.0f, 0.0f}, {0.0f, 0.0f}, {-2.5f, 0.5f}};
  // Negative inputs round down, not towards zero: -0.25 - (-1) = 0.75.
  for (const Case& c : cases) EXPECT_EQ(Math::fmod1(c.x), c.frac) << c.x;
  EXPECT_FLOAT_EQ(Math::fmod(7.5f, 2.0f), 1.5f);
  EXPECT_FLOAT_EQ(Math::atan2(1.0f, 0.0f), 1.5707964f);
}

TEST(MathScalar, LerpForms) {
  int i;
  Math::Lerp<int>(i, 0, 3, 0.5f);
  EXPECT_EQ(i, 1);
  Math::Lerp<int>(i, 0, -3, 0.5f);
  EXPECT_EQ(i, -1);  // truncated towards zero
  float f;
  Math::Lerp<float>(f, 2.0f, 4.0f, 1.5f);
  EXPECT_EQ(f, 5.0f);  // not clamped
}

TEST(MathSpring, OneStepWorkedValues) {
  float x = 1.0f, v = 0.0f;
  const float decay = static_cast<float>(std::exp(-1.0 / 3.0));
  // omega * dt = 20/60 = 1/3, so decay must be exp(-1/3) = 0.7165. From rest, v = -omega^2 * dt *
  // decay = -6.667 * 0.7165 = -4.777.
  Math::DampSpring(x, v, 1.0f / 60.0f, 20.0f, decay);
  EXPECT_NEAR(x, (1.0f + 20.0f / 60.0f) * decay, 1e-6f);
  EXPECT_NEAR(x, 0.9554f, 1e-4f);
  EXPECT_NEAR(v, -4.777f, 1e-3f);
}

TEST(MathSpring, StepsCompose) {
  // The step is the exact solution, so two steps of dt equal one of 2 dt.
  const float omega = 20.0f, dt = 1.0f / 60.0f;
  float x1 = 0.3f, v1 = 2.0f, x2 = 0.3f, v2 = 2.0f;
  // decay has to match the dt passed with it; d2 is d1 squared, up to rounding.
  const float d1 = std::exp(-omega * dt), d2 = std::exp(-omega * 2.0f * dt);
  Math::DampSpring(x1, v1, dt, omega, d1);
  Math::DampSpring(x1, v1, dt, omega, d1);
  Math::DampSpring(x2, v2, 2.0f * dt, omega, d2);
  EXPECT_NEAR(x1, x2, 1e-6f);
  EXPECT_NEAR(v1, v2, 1e-5f);
  // A huge step stays finite and lands near rest.
  Math::DampSpring(x2, v2, 10.0f, omega, std::exp(-omega * 10.0f));
  // exp(-200) is below the smallest float, so decay is 0 and cancels the large linear term.
  EXPECT_NEAR(x2, 0.0f, 1e-6f);
}

TEST(MathSpring, BlendFollowsTheTarget) {
  // The step loop's use: smoothed frame time following the measurement, the
  // output the same variable as the current value.
  float smoothed = 1.0f / 60.0f, vel = 0.0f;
  const float target = 1.0f / 30.0f;
  const float decay = static_cast<float>(std::exp(-20.0 / 60.0));
  float last = smoothed;
  for (int i = 0; i < 60; ++i) {
    // vel must live outside the loop, because it carries the spring's speed into the next step.
    Math::SpringBlend(smoothed, vel, smoothed, target, 1.0f / 60.0f, 20.0f, decay);
    EXPECT_GE(smoothed, last);  // critically damped: no overshoot from rest
    EXPECT_LE(smoothed, target + 1e-7f);
    last = smoothed;
  }
  // After 60 steps omega * t = 20, which leaves (1 + 20) * exp(-20), about 4e-8 of the starting
  // gap.
  EXPECT_NEAR(smoothed, target, 1e-6f);
}

TEST(MathRandom, SeedMatchesTheReferenceGenerator) {
  Math::RandomTwist rng;
  Math::RandomTwist::MakeSeed(rng.seed, 5489);
  // The standard library's MT19937 writes its state words then its index.
  std::ostringstream ref;
  ref << std::mt19937(5489);
  std::ostringstream ours;
  for (u32 w : rng.seed.v) ours << w << ' ';
  ours << rng.seed.index;
  EXPECT_EQ(ours.str(), ref.str());
  // 624 is also MT19937's count of state words, so this index lies one past the last word.
  EXPECT_EQ(rng.seed.index, 624);

  Math::RandomTwist::MakeSeed(rng.seed, 824465048);
  std::ostringstream ref2, ours2;
  ref2 << std::mt19937(824465048);
  for (u32 w : rng.seed.v) ours2 << w << ' ';
  ours2 << rng.seed.index;
  EXPECT_EQ(ours2.str(), ref2.str());
}

TEST(MathBinomial, TheMathModuleBuildsTheTableAtStartup) {
  System::Module* m = System::ModuleRegistrator::Find("MathModule");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->events.stage[0], System::Module::EventBit(System::Module::EventType::Startup));
  for (int p = 1; p < System::Module::kPhaseCount; ++p) EXPECT_EQ(m->events.stage[p], 0u);
  // Clearing the table first proves that Startup fills it, even if another test has already built
  // it.
  std::fill(std::begin(Math::binomTriangle), std::end(Math::binomTriangle), 0u);
  m->Startup(0);
  EXPECT_EQ(Math::binomTriangle[511], 300540195u);
}

TEST(MathBinomial, TableRows) {
  Math::StartupMathUtil();
  EXPECT_EQ(Math::binomTriangle[0], 1u);
  EXPECT_EQ(Math::binomTriangle[511], 300540195u);  // C(31, 15)
  EXPECT_EQ(Math::binomTriangle[512], 300540195u);  // C(31, 16)
  EXPECT_EQ(Math::binomTriangle[Math::kBinomTriangleSize - 1], 1u);
  for (int n = 0; n < Math::kBinomRows; ++n) {
    // Row n starts after the 1 + 2 + ... + n entries of the rows above: row 31 starts at 496, so
    // C(31, 15) is at 511.
    const u32* row = &Math::binomTriangle[n * (n + 1) / 2];
    // A row sums to 2^n, which no longer fits 32 bits from n = 32 on.
    u64 sum = 0;
    for (int k = 0; k <= n; ++k) {
      sum += row[k];
      EXPECT_EQ(row[k], row[n - k]);
    }
    EXPECT_EQ(sum, u64{1} << n) << "row " << n;
  }
}

TEST(MathBounds, ObbToAabbUnderYaw) {
  Math::Matrix43 m;
  m.MakeEuler(0.78539816f, 0.0f, 0.0f);
  m.SetPos(10.0f, 20.0f, 30.0f);
  Math::Vector3 lo, hi;
  Math::ConvertOBBToAABB(lo, hi, Math::Vector3(-1, -1, -1), Math::Vector3(1, 1, 1), m);
  // At 45 degrees each horizontal half extent becomes cos + sin = 1.4142, while y keeps its 1.
  EXPECT_NEAR(hi.x - 10.0f, 1.4142135f, 1e-5f);
  EXPECT_NEAR(hi.y - 20.0f, 1.0f, 1e-6f);
  EXPECT_NEAR(hi.z - 30.0f, 1.4142135f, 1e-5f);
  EXPECT_NEAR(lo.x - 10.0f, -1.4142135f, 1e-5f);

  // An off-centre box: the centre goes through the transform.
  m.MakeTranslate(1.0f, 0.0f, 0.0f);
  Math::ConvertOBBToAABB(lo, hi, Math::Vector3(2, 0, 0), Math::Vector3(4, 2, 2), m);
  // The centre (3, 1, 1) moves to x = 4 and the half extent stays 1, giving 3 to 5. hi.z = 2 also
  // shows that MakeTranslate replaced the earlier yaw and position.
  EXPECT_EQ(lo.x, 3.0f);
  EXPECT_EQ(hi.x, 5.0f);
  EXPECT_EQ(hi.z, 2.0f);
}

TEST(MathBounds, SphereToWorldSpace) {
  Math::Matrix43 m;
  m.MakeEuler(1.5707964f, 0.0f, 0.0f);  // +Z turns to +X
  m.SetPos(0.0f, 5.0f, 0.0f);
  Math::Vector4 out;
  // The scale applies to the radius only, 1.5 * 2 = 3; the centre's offset of 2 keeps its length.
  Math::SphereToWorldSpace(out, Math::Vector4(0, 0, 2, 1.5f), m, 2.0f);
  EXPECT_NEAR(out.x, 2.0f, 1e-6f);
  EXPECT_NEAR(out.y, 5.0f, 1e-6f);
  EXPECT_NEAR(out.z, 0.0f, 1e-6f);
  EXPECT_EQ(out.w, 3.0f);
}

}  // namespace
