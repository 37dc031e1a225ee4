/*
 * Checks that core vectors and a core matrix convert to engine types component by component, and
 * that the blend template works on a core vector.
 */
#include "Core/x/xMath2.h"
#include "Core/x/xMath3.h"
#include "Engine/Math/Matrix.h"

#include <gtest/gtest.h>

namespace {

TEST(xMathConvert, CoreVectorsAndMatricesBecomeEngineOnes) {
  const Math::Vector v(xVec3{1.5f, -2.0f, 3.0f});
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.0f);
  const Math::Vector2 v2(xVec2{4.0f, 5.0f});
  EXPECT_EQ(v2.x, 4.0f);
  EXPECT_EQ(v2.y, 5.0f);

  // left, up, at and pos become rows 0 to 3; flags and pads are ignored.
  xMat4x3 g{};
  g.left = {1, 2, 3};
  g.up = {4, 5, 6};
  g.at = {7, 8, 9};
  g.pos = {10, 11, 12};
  g.flags = -1;
  g.pad1 = g.pad2 = g.pad3 = 0xFFFFFFFFu;
  const Math::Matrix43 m(g);
  // Cells count up from 1 row by row: row 2, column 1 expects 2 * 3 + 1 + 1 = 8, the second number
  // of at.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.GetInternal(r, c), static_cast<float>(r * 3 + c + 1)) << r << "," << c;
}

TEST(xMathConvert, LerpBlendsEachComponentUnclamped) {
  xVec3 o, a{0, 1, 2}, b{4, 5, 6};
  Math::Lerp<xVec3>(o, a, b, 0.25f);
  EXPECT_EQ(o.x, 1.0f);
  EXPECT_EQ(o.y, 2.0f);
  EXPECT_EQ(o.z, 3.0f);
  // 0 + (4 - 0) * 1.5 = 6 lies past b.x = 4, so clamping the factor to 1 would fail here.
  Math::Lerp<xVec3>(o, a, b, 1.5f);
  EXPECT_EQ(o.x, 6.0f);
}

}  // namespace
