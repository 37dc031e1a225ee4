/*
 * Checks how an icon's alpha and scale follow from its squared distance and the range in its
 * asset. The first two tests run the whole calculation, with a valid range and with ranges it
 * cannot divide by. The last one checks the step that copies the range out of the asset.
 */
#include "Game/UI/zIcon.h"

#include <gtest/gtest.h>

namespace {

Vuva::Icon Asset(s32 type, float minD, float maxD, u8 minScale) {
  Vuva::Icon a{};
  a.Symbol = 1;
  a.DistAnim.type = type;
  a.DistAnim.anim.MinDistance = minD;
  a.DistAnim.anim.MaxDistance = maxD;
  a.DistAnim.anim.MinScale = minScale;
  return a;
}

TEST(IconDistanceAnim, FadesAndShrinksBetweenMinAndMaxDistance) {
  struct Case {
    s32 type;
    float distance;
    float alpha, scale;  // from 0.5 and 0.5
  };
  const float keep = 0.5f;
  // Between the limits the share is taken on squares: at 15 it is (225 - 25) / (625 - 25) = 200 /
  // 600. Farther out MinScale, 40 percent, is the floor. Inside, at 2.5, alpha is 6.25 / 25 =
  // 0.25.
  const Case cases[] = {
      {Vuva::eDistanceAnimTypes_FadeScale, 25.0f, 0.4f, 0.4f},
      {Vuva::eDistanceAnimTypes_FadeScale, 100.0f, 0.4f, 0.4f},
      {Vuva::eDistanceAnimTypes_FadeScale, 15.0f, 1.0f - 200.0f / 600.0f, 1.0f - 200.0f / 600.0f},
      {Vuva::eDistanceAnimTypes_FadeScale, 2.5f, 0.25f, keep},  // inside: fades, scale unchanged
      {Vuva::eDistanceAnimTypes_FadeScale, 5.0f, 1.0f, keep},
      {Vuva::eDistanceAnimTypes_Scale, 15.0f, keep, 1.0f - 200.0f / 600.0f},
      {Vuva::eDistanceAnimTypes_Scale, 2.5f, keep, keep},
      {Vuva::eDistanceAnimTypes_Fade, 25.0f, 0.4f, keep},
      {Vuva::eDistanceAnimTypes_NoAnim, 25.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.distance);
    float alpha = keep, scale = keep;
    zIconDistanceAnim(Asset(c.type, 5, 25, 40), c.distance * c.distance, alpha, scale);
    EXPECT_NEAR(alpha, c.alpha, 1e-5f);
    EXPECT_NEAR(scale, c.scale, 1e-5f);
  }
}

TEST(IconDistanceAnim, ARangeThatCannotBeDividedByDrawsAtOne) {
  struct Case {
    float minD, maxD;
  };
  // A minimum of 0, an empty range and a reversed one; the 0.5 passed in must become 1.
  for (const Case& c : {Case{0, 25}, Case{10, 10}, Case{20, 10}}) {
    for (float d : {0.0f, 5.0f, 30.0f}) {
      float alpha = 0.5f, scale = 0.5f;
      zIconDistanceAnim(Asset(Vuva::eDistanceAnimTypes_FadeScale, c.minD, c.maxD, 40), d * d, alpha, scale);
      EXPECT_FLOAT_EQ(alpha, 1.0f) << c.minD << "-" << c.maxD << " at " << d;
      EXPECT_FLOAT_EQ(scale, 1.0f);
    }
  }
}

TEST(IconDistanceAnim, TheDistanceStructIsCopiedOnlyForTheAnimatedTypes) {
  const Vuva::Icon a = Asset(Vuva::eDistanceAnimTypes_Fade, 5, 25, 40);
  for (s32 type : {0, 1, 2}) {
    Vuva::DistanceAnim out{};
    zIconGetDistanceAnimStruct(a, type, &out);
    EXPECT_FLOAT_EQ(out.MaxDistance, 25.0f) << type;
    EXPECT_EQ(out.MinScale, 40);
  }
  for (s32 type : {3, 4, -1}) {
    Vuva::DistanceAnim out{};
    // The 7 must survive: a type outside 0 to 2 leaves the output untouched.
    out.MinScale = 7;
    zIconGetDistanceAnimStruct(a, type, &out);
    EXPECT_EQ(out.MinScale, 7) << type;
  }
}

}  // namespace
