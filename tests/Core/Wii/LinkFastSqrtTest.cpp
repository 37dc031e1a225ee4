#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The exact root, from the square-root instruction: without errno handling
// and with optimisation the builtins never become calls, which would reach
// the program's own roots whatever this file is compiled with.
__attribute__((optimize("O2", "no-math-errno"))) double ExactRoot(double x) { return __builtin_sqrt(x); }

TEST(LinkFastSqrt, SpecialValues) {
  EXPECT_EQ(sqrtf(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(sqrtf(-0.0f)));  // -0 comes back as it is
  EXPECT_EQ(sqrtf(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(sqrtf(-1.0f)));
  EXPECT_TRUE(std::isnan(sqrtf(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::signbit(sqrt(-0.0)));
  EXPECT_EQ(sqrt(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(sqrt(-2.0)));
}

TEST(LinkFastSqrt, PrecisionOverTheRange) {
  // Single precision: one refinement, within two units in the last place.
  double worstF = 0.0;
  for (float x = 1e-45f; x < 3e38f; x = std::max(x * 1.013f, std::nextafter(x, std::numeric_limits<float>::infinity()))) {
    const double exact = ExactRoot(static_cast<double>(x));
    worstF = std::max(worstF, std::fabs(sqrtf(x) / exact - 1.0));
  }
  EXPECT_LT(worstF, 1.5e-7);
  // Double precision: two refinements, within a few units in the last place.
  double worstD = 0.0;
  for (double x = 1e-320; x < 1e308; x *= 1.0171) {
    worstD = std::max(worstD, std::fabs(sqrt(x) / ExactRoot(x) - 1.0));
  }
  EXPECT_LT(worstD, 1e-15);
  EXPECT_EQ(sqrt(4.0), 2.0);
  EXPECT_EQ(sqrtf(16.0f), 4.0f);
}

TEST(LinkFastSqrt, CallsByNameReachTheProgramsOwnRoot) {
  // The exact root (the instruction) and the program's refined estimate
  // differ in the last place for some arguments; the C library's would not.
  int differ = 0;
  for (float x = 1.0f; x < 4.0f; x += 0.001f) differ += sqrtf(x) != static_cast<float>(ExactRoot(static_cast<double>(x)));
  EXPECT_GT(differ, 0);
  double (*fn)(double) = &sqrt;  // an indirect call cannot be expanded inline
  int differD = 0;
  for (double x = 1.0; x < 4.0; x += 0.001) differD += fn(x) != ExactRoot(x);
  EXPECT_GT(differD, 0);
}

}  // namespace
