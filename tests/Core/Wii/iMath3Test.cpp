/*
 * Holds the intersection routines to small shapes whose answers can be worked out by hand. Each
 * routine fills an xIsect, where a negative penned means inside or hit and a positive one outside
 * or missed. Points on a surface count as inside. The ray cases also cover the range of the ray,
 * which its flags select.
 */
#include "Core/Wii/iMath3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(iMath3, PointTests) {
  const xBox box = {{1, 2, 3}, {-1, -2, -3}};
  struct Case {
    xVec3 p;
    bool inside;
  } boxCases[] = {{{0, 0, 0}, true}, {{1, 2, 3}, true}, {{-1, 0, 0}, true}, {{1.001f, 0, 0}, false},
                  {{0, -2.5f, 0}, false}};
  for (const Case& c : boxCases) {
    xIsect isx;
    iBoxIsectVec(&box, &c.p, &isx);
    EXPECT_EQ(isx.penned, c.inside ? -1.0f : 1.0f) << c.p.x << " " << c.p.y << " " << c.p.z;
  }

  // The last number is half the height: the cylinder spans y from 0 to 2, so 2.01 and -0.01 are
  // outside. The point (1.5, 2, 1.5) is 2.12 from the axis, beyond the radius of 2.
  const xCylinder cyl = {{0, 1, 0}, 2.0f, 1.0f};
  Case cylCases[] = {{{0, 1, 0}, true}, {{2, 0, 0}, true}, {{1.5f, 2.0f, 1.5f}, false}, {{0, 2.01f, 0}, false},
                     {{0, -0.01f, 0}, false}};
  for (const Case& c : cylCases) {
    xIsect isx;
    iCylinderIsectVec(&cyl, &c.p, &isx);
    EXPECT_EQ(isx.penned, c.inside ? -1.0f : 1.0f) << c.p.x << " " << c.p.y << " " << c.p.z;
  }

  const xSphere s = {{1, 1, 1}, 2.0f};
  const xVec3 p = {1, 4, 5};
  xIsect isx;
  iSphereIsectVec(&s, &p, &isx);
  EXPECT_FLOAT_EQ(isx.dist, 5.0f);
  EXPECT_FLOAT_EQ(isx.penned, 3.0f);
  // The normal keeps its length: p minus the centre is (0, 3, 4), so dist is 5 and penned is 5 - 2
  // = 3.
  EXPECT_EQ(isx.norm.y, 3.0f);

  xSphere bound;
  iSphereInitBoundBox(&bound, &box);
  EXPECT_EQ(bound.center.x, 0.0f);
  EXPECT_FLOAT_EQ(bound.r, std::sqrt(14.0f));
}

TEST(iMath3, RayAgainstSphere) {
  const xSphere s = {{0, 0, 10}, 2.0f};
  struct Case {
    const char* what;
    xVec3 origin, dir;
    u32 flags;
    float minT, maxT;
    // dist counts in lengths of dir: the entry at z = 8 is 0.8 for a dir of 10 and 1.6 for a dir
    // of 5. It is written even when the range rules the hit out. With a minimum of 9 the entry at
    // 8 is passed over for the exit at 12.
    float penned, contained, dist;
  } cases[] = {
      {"default range 0..1 reaches the entry", {0, 0, 0}, {0, 0, 10}, 0, 0, 0, -1, 1, 0.8f},
      {"default range stops short", {0, 0, 0}, {0, 0, 5}, 0, 0, 0, 1, 1, 1.6f},
      {"given range", {0, 0, 0}, {0, 0, 5}, XRAY3_USE_MAX, 0, 2, -1, 1, 1.6f},
      {"starts inside", {0, 0, 10}, {0, 0, 1}, XRAY3_USE_MAX, 0, 100, -1, -1, 2.0f},
      {"sphere behind the start", {0, 0, 20}, {0, 0, 1}, XRAY3_USE_MAX, 0, 100, 1, 1, -8.0f},
      {"grazes the sphere", {2, 0, 0}, {0, 0, 20}, 0, 0, 0, -1, 1, 0.5f},
      {"misses", {3, 0, 0}, {0, 0, 1}, XRAY3_USE_MAX, 0, 100, 1, 1, -7.0f},
      {"minimum given", {0, 0, 0}, {0, 0, 1}, XRAY3_USE_MIN | XRAY3_USE_MAX, 9, 100, -1, -1, 12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const xRay3 ray = {c.origin, c.dir, c.minT, c.maxT, c.flags};
    xIsect isx;
    isx.dist = -7.0f;  // left alone when nothing is hit
    iSphereIsectRay(&s, &ray, &isx);
    EXPECT_EQ(isx.penned, c.penned);
    EXPECT_EQ(isx.contained, c.contained);
    EXPECT_NEAR(isx.dist, c.dist, 1e-5f);
  }
}

}  // namespace
