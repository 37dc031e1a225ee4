#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(xMath, AngleClampFastWrapsOnce) {
  EXPECT_FLOAT_EQ(xAngleClampFast(-0.1f), 6.2831855f - 0.1f);
  EXPECT_EQ(xAngleClampFast(6.2831855f), 0.0f);
  EXPECT_FLOAT_EQ(xAngleClampFast(7.0f), 7.0f - 6.2831855f);
  EXPECT_EQ(xAngleClampFast(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(xAngleClampFast(-10.0f), -10.0f + 6.2831855f);  // one step only
}

TEST(xMath3, EulerIdentityAndInverse) {
  xMat3x3 m;
  xMat3x3Euler(&m, 0, 0, 0);
  EXPECT_EQ(m.left.x, 1.0f);
  EXPECT_EQ(m.up.y, 1.0f);
  EXPECT_EQ(m.at.z, 1.0f);
  EXPECT_EQ(m.left.y, 0.0f);
  EXPECT_EQ(m.at.x, 0.0f);

  const float angles[][3] = {{0.3f, 0.2f, 0.1f}, {-2.5f, -1.2f, 3.0f}, {3.1f, 1.5f, -3.1f}, {1.0f, 0.0f, -0.5f}};
  for (const auto& a : angles) {
    xMat3x3Euler(&m, a[0], a[1], a[2]);
    xVec3 e;
    xMat3x3GetEuler(&m, &e);
    EXPECT_NEAR(e.x, a[0], 1e-4f);
    EXPECT_NEAR(e.y, a[1], 1e-4f);
    EXPECT_NEAR(e.z, a[2], 1e-4f);
  }
}

TEST(xMath3, EulerAtStraightUpAndDownKeepsTheRotation) {
  for (float pitch : {1.5707964f, -1.5707964f}) {
    xMat3x3 m, back;
    xMat3x3Euler(&m, 0.7f, pitch, 0.2f);
    xVec3 e;
    xMat3x3GetEuler(&m, &e);
    EXPECT_EQ(e.z, 0.0f);
    xMat3x3Euler(&back, e.x, e.y, e.z);
    EXPECT_NEAR(back.left.x, m.left.x, 1e-5f);
    EXPECT_NEAR(back.left.z, m.left.z, 1e-5f);
    EXPECT_NEAR(back.up.x, m.up.x, 1e-5f);
    EXPECT_NEAR(back.at.y, m.at.y, 1e-5f);
  }
}

}  // namespace
