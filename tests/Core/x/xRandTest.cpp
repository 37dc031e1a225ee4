/*
 * Checks the random number functions against std::mt19937 and against draws worked out by hand.
 * All of them take their words from one generator that xrand_Seed restarts, so a test seeds first
 * and then depends on how many words have been drawn since. One draw more or less shifts the
 * results that follow.
 */
#include "Core/x/xRand.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

TEST(xRand, ReferenceWords) {
  // The published MT19937 for seed 5489: the first words and the 10000th.
  xrand_Seed(5489);
  EXPECT_EQ(xrand_GenRandInt32(), 3499211612u);
  EXPECT_EQ(xrand_GenRandInt32(), 581869302u);
  EXPECT_EQ(xrand_GenRandInt32(), 3890346734u);
  // Three words are gone already and this loop discards 9996, so the next one is the 10000th.
  for (int i = 4; i < 10000; ++i) xrand_GenRandInt32();
  EXPECT_EQ(xrand_GenRandInt32(), 4123659995u);

  // Several seeds across many state regenerations.
  for (u32 seed : {0u, 1u, 824465048u, 0xFFFFFFFFu}) {
    xrand_Seed(seed);
    std::mt19937 reference(seed);
    // 3000 draws run through the 624-word state more than four times.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(xrand_GenRandInt32(), reference()) << seed << " draw " << i;
  }
}

TEST(xRand, FloatsFromTheWords) {
  xrand_Seed(77);
  std::mt19937 reference(77);
  for (int i = 0; i < 100; ++i) {
    const float expect = static_cast<float>(reference()) * 2.3283064e-10f;
    // Both functions take one word per call from the same stream, so alternating them keeps a
    // single reference in step.
    ASSERT_EQ(i % 2 ? xurand() : xrand_GenRandFloat(), expect);
  }
  // Seed 3 draws 0xFFFFFFAF as its word 1414716: it rounds to exactly 1.
  for (int which = 0; which < 3; ++which) {
    xrand_Seed(3);
    // Floats just below 2^32 are 256 apart, so 0xFFFFFFAF, which is 81 short, rounds up to 2^32
    // and the product is 1.
    for (int i = 0; i < 1414715; ++i) xrand_GenRandInt32();
    const float r = which == 0 ? xrand_GenRandFloat() : (which == 1 ? xurand() : xrand_GenRandFloatLessThanOne());
    EXPECT_EQ(r, which == 2 ? 0.99999f : 1.0f) << which;
  }
}

TEST(xRand, RangesStayInBounds) {
  xrand_Seed(12345);
  std::set<int> seen;
  for (int i = 0; i < 10000; ++i) {
    const int v = xrand_RandomRange(2, 4);
    ASSERT_GE(v, 2);
    ASSERT_LE(v, 4);
    seen.insert(v);
    ASSERT_EQ(xrand_RandomRange(0, 0), 0);
    const int w = xrand_RandomRange(-3, 3);
    ASSERT_GE(w, -3);
    ASSERT_LE(w, 3);
    const u32 c = xrand_RandomChoice(5);
    ASSERT_LT(c, 5u);
    const float f = xrand_RandomFloatRange(-2.0f, 6.0f);
    ASSERT_GE(f, -2.0f);
    ASSERT_LE(f, 6.0f);
    const float b = xrand_RandomBipolarUnitFloat();
    ASSERT_GE(b, -1.0f);
    ASSERT_LE(b, 1.0f);
    ASSERT_LT(xrand_GenRandFloatLessThanOne(), 1.0f);
  }
  // Both ends of the range are included and each value turns up.
  EXPECT_EQ(seen, (std::set<int>{2, 3, 4}));
  EXPECT_EQ(xrand_RandomRange(0, 1 << 30) >= 0, true);
  EXPECT_LE(xrand_RandomRange(0, (1 << 30) + 1), (1 << 30) + 1);
}

TEST(xRand, WorkedDraws) {
  // RandomChoice keeps the low 16 bits of 3499211612 (0xD091BB5C).
  xrand_Seed(5489);
  // 10 * 47964 = 479640, and shifting by 16 leaves 7.
  EXPECT_EQ(xrand_RandomChoice(10), (10u * 0xBB5Cu) >> 16);
  xrand_Seed(5489);
  const float r = static_cast<float>(3499211612u) * 2.3283064e-10f;
  // r is about 0.8147, so 10.0f * r truncates to 8 and the result is 18.
  EXPECT_EQ(xrand_RandomRange(10, 19), 10 + static_cast<int>(10.0f * r));
  xrand_Seed(5489);
  EXPECT_EQ(xrand_RandomFloatRange(1.0f, 3.0f), r * 3.0f + (1.0f - r) * 1.0f);
}

TEST(xRand, YesNo) {
  xrand_Seed(5489);
  EXPECT_FALSE(xUtil_yesno(0.0f));  // no draw
  EXPECT_TRUE(xUtil_yesno(1.0f));   // no draw
  // The first word is 0.8147...: yes for p at or above it.
  EXPECT_TRUE(xUtil_yesno(0.9f));
  // Seeding again gives the same first word, now tested against a smaller p.
  xrand_Seed(5489);
  EXPECT_FALSE(xUtil_yesno(0.8f));
  xrand_Seed(99);
  int yes = 0;
  for (int i = 0; i < 10000; ++i) yes += xUtil_yesno(0.25f) ? 1 : 0;
  // The standard deviation is about 43, so 200 is a wide margin.
  EXPECT_NEAR(yes, 2500, 200);
}

}  // namespace
