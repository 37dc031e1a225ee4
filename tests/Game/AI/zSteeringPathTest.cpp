// Steering paths: the segment's projection and points further on, a
// segment of no length, the move-point walk (legs from point to point,
// "Arrive" to each point reached, the end after a point without children, a
// spline leg that ends after its control points) and the circle.
#include "Core/x/xEvent.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xSpline.h"
#include "Core/x/xString.h"
#include "Game/AI/zSteeringPath.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace steering_path_test {

// Checks the steering paths by feeding each one positions and comparing the points it answers,
// with no NPC or scene behind them. The line and circle tests fill a path directly and query it.
// The move-point tests build a small network in an object world, hook every point's event callback
// so that arrivals land in one shared list, and then step a path along by asking for its future
// point. Those calls are what advance the walk, so their order within a test matters: each step
// starts from the leg the previous one left behind.
void ExpectVec(const xVec3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(SteeringPathLine, ProjectionAndPointsFurtherOnStayOnTheSegment) {
  zSteeringPathLine line;
  line.Setup(xVec3{0, 0, 0}, xVec3{10, 0, 0});
  struct Case {
    xVec3 pos;
    float u;
    xVec3 projected;
  };
  // The returned u is the fraction of the segment's length, held to 0..1: x = 4 on a segment of
  // length 10 gives 0.4, while x = 15 and x = -4 give the ends.
  const Case cases[] = {
      {{15, 3, 0}, 1.0f, {10, 0, 0}},
      {{-4, 0, 2}, 0.0f, {0, 0, 0}},
      {{4, 7, -1}, 0.4f, {4, 0, 0}},
  };
  for (const Case& c : cases) {
    xVec3 out;
    EXPECT_FLOAT_EQ(line.GetProjectionOnPath(&out, c.pos), c.u);
    ExpectVec(out, c.projected.x, c.projected.y, c.projected.z);
  }
  struct Ahead {
    float dist;
    xVec3 want;
  };
  // The distance counts from the position's projection at x = 4, so 3 gives 7, 6 lands exactly on
  // the end, and 8 would be 12 but stops at 10.
  for (const Ahead& a : {Ahead{3, {7, 0, 0}}, Ahead{8, {10, 0, 0}}, Ahead{6, {10, 0, 0}}}) {
    xVec3 out;
    line.GetFuturePointOnPath(&out, xVec3{4, 0, 0}, a.dist);
    ExpectVec(out, a.want.x, a.want.y, a.want.z);
  }
  EXPECT_TRUE(line.IsPointOutsidePath(xVec3{4, 0, 0.6f})) << "half width 0.5";
  EXPECT_FALSE(line.IsPointOutsidePath(xVec3{4, 0, 0.4f}));
  // Asking for points beyond the end, as above, does not end a plain segment.
  EXPECT_FALSE(line.IsPathEnd());
  xVec3 up;
  line.GetUpVecAtPoint(&up, xVec3{});
  ExpectVec(up, 0, 1, 0);
}

TEST(SteeringPathLine, ASegmentOfNoLengthProjectsOntoItsEnd) {
  zSteeringPathLine line;
  line.Setup(xVec3{2, 0, 2}, xVec3{2, 0, 2});
  xVec3 out;
  // With no length there is no fraction to work out, so the answer is fixed at 1, the end.
  EXPECT_EQ(line.GetProjectionOnPath(&out, xVec3{9, 9, 9}), 1.0f);
  ExpectVec(out, 2, 0, 2);
  line.GetFuturePointOnPath(&out, xVec3{0, 0, 0}, 1.0f);
  ExpectVec(out, 2, 0, 2);
}

TEST(SteeringPathCircle, PointsAreDroppedOntoTheCircleAndTurnedAlongIt) {
  zSteeringPathCircle circle;
  circle.center = xVec3{1, 2, 0};
  circle.plane = xPlane{{0, 1, 0}, 2.0f};
  circle.radius = 2.0f;
  xVec3 out;
  // (5, 7, 0) drops onto the plane y = 2 as (5, 2, 0), 4 from the centre; scaled back to the
  // radius of 2 that is (3, 2, 0).
  EXPECT_EQ(circle.GetProjectionOnPath(&out, xVec3{5, 7, 0}), 0.0f);
  ExpectVec(out, 3, 2, 0);
  const float quarter = 3.1415927f;  // a quarter of the way round a circle of radius 2
  circle.GetFuturePointOnPath(&out, xVec3{5, 7, 0}, quarter);
  EXPECT_NEAR((out - circle.center).length(), 2.0f, 1e-4f);
  EXPECT_NEAR(out.y, 2.0f, 1e-5f);
  // An arc of pi at radius 2 turns pi / 2, from (3, 2, 0) to z = 2 or z = -2. Either sign passes
  // here; the clockwise check below needs the opposite one.
  EXPECT_NEAR(std::fabs(out.z), 2.0f, 1e-4f);
  xVec3 other;
  circle.clockwise = true;
  circle.GetFuturePointOnPath(&other, xVec3{5, 7, 0}, quarter);
  EXPECT_NEAR(other.z, -out.z, 1e-4f) << "clockwise goes the other way";
  circle.GetUpVecAtPoint(&other, out);
  ExpectVec(other, 0, 1, 0);
}

// --- Move points ----------------------------------------------------------------------------

using TestSupport::kMovePointHash;

struct Arrival {
  u64 point;
};
std::vector<Arrival> gArrivals;

void RecordArrive(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  if (event == zSteeringPathMovePoints::kEventArrive) gArrivals.push_back({to->id});
}

class MovePointPathTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // The list is global, so arrivals left by an earlier test would otherwise be counted in this
    // one.
    gArrivals.clear();
  }
  xMovePoint* Point(u64 uid, const xVec3& pos, std::vector<u64> children) {
    xMovePoint* mp = Activate<xMovePoint>(
        Insert(uid, kMovePointHash, TestSupport::MovePointBlob(uid, {pos, std::move(children)})));
    // Kept so that SetupNetwork also reaches points the test holds no pointer to.
    points.push_back(mp);
    return mp;
  }
  // Call once all points exist, since a point may name children inserted after it, as 0xA1 names
  // 0xA2. Each pass covers the whole network before the next begins.
  void SetupNetwork() {
    for (xMovePoint* mp : points) mp->SetupChildren();
    for (xMovePoint* mp : points) mp->SetupParents();
    for (xMovePoint* mp : points) mp->eventFunc = RecordArrive;
  }
  std::vector<xMovePoint*> points;
};

TEST_F(MovePointPathTest, TheWalkGoesPointToPointArrivingAtEachAndEndsAfterTheLast) {
  xMovePoint* a = Point(0xA1, {0, 0, 0}, {0xA2});
  xMovePoint* b = Point(0xA2, {10, 0, 0}, {0xA3});
  xMovePoint* c = Point(0xA3, {10, 0, 10}, {});
  SetupNetwork();
  zSteeringPathMovePoints path;
  path.arriveTol2 = 0.25f;
  const xVec3 start{-1, 0, 0};
  path.InitWithPrevMovePoint(a, start);
  EXPECT_EQ(path.prevMP, a);
  EXPECT_EQ(path.currMP, b);
  EXPECT_EQ(path.currPath, &path.linePath);
  // The leg starts at a itself, not at the NPC's start of x = -1.
  ExpectVec(path.linePath.line.origin, 0, 0, 0);

  // On the way: the leg's point further on, no arrival.
  xVec3 out;
  path.GetFuturePointOnPath(&out, xVec3{3, 0, 0.2f}, 2.0f);
  ExpectVec(out, 5, 0, 0);
  EXPECT_TRUE(gArrivals.empty());
  // Within sqrt(0.25) of b (horizontally; height does not count), still
  // moving: b gets "Arrive" and the next leg starts from it.
  path.GetFuturePointOnPath(&out, xVec3{9.7f, 4, 0.3f}, 2.0f);
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(gArrivals.size(), 1u);
  EXPECT_EQ(gArrivals[0].point, 0xA2u);
  EXPECT_EQ(path.prevMP, b);
  EXPECT_EQ(path.currMP, c);
  ExpectVec(path.linePath.line.origin, 10, 0, 0);
  EXPECT_FALSE(path.IsPathEnd());

  // c has no children: reaching it ends the path.
  path.GetFuturePointOnPath(&out, xVec3{10, 0, 9.8f}, 2.0f);
  ASSERT_EQ(gArrivals.size(), 2u);
  EXPECT_EQ(gArrivals[1].point, 0xA3u);
  EXPECT_TRUE(path.IsPathEnd());
  const xVec3 here{10.2f, 0, 9.9f};
  path.GetFuturePointOnPath(&out, here, 2.0f);
  {
    SCOPED_TRACE("an ended path answers the NPC's own position");
    ExpectVec(out, here.x, here.y, here.z);
  }
  EXPECT_EQ(path.GetProjectionOnPath(&out, here), 0.0f);
  ExpectVec(out, here.x, here.y, here.z);
  // The last position is still within reach of c (0.04 + 0.01 = 0.05), yet an ended path sends no
  // second "Arrive".
  EXPECT_EQ(gArrivals.size(), 2u);
}

TEST_F(MovePointPathTest, AFirstLegWithoutAPreviousPointStartsAtTheNPC) {
  xMovePoint* a = Point(0xB1, {4, 0, 0}, {});
  SetupNetwork();
  zSteeringPathMovePoints path;
  path.SetupNextMP(a, xVec3{0, 0, 3});
  EXPECT_EQ(path.prevMP, nullptr);
  EXPECT_EQ(path.currMP, a);
  ExpectVec(path.linePath.line.origin, 0, 0, 3);
  // The leg from (0, 0, 3) to (4, 0, 0) is a 3-4-5 triangle's long side, and max_t holds its
  // length.
  EXPECT_FLOAT_EQ(path.linePath.line.max_t, 5.0f);
}

TEST_F(MovePointPathTest, ASplineLegEndsAfterItsControlPoints) {
  xMovePoint* p0 = Point(0xC0, {0, 0, 0}, {0xC1});
  xMovePoint* p1 = Point(0xC1, {1, 0, 1}, {0xC2});
  xMovePoint* p2 = Point(0xC2, {2, 0, 1}, {0xC3});
  xMovePoint* p3 = Point(0xC3, {3, 0, 0}, {0xC4});
  // Gives p3 a child, so that reaching it starts another leg instead of ending the path.
  Point(0xC4, {9, 0, 0}, {});
  SetupNetwork();
  // p1 opens a Bezier leg whose control points are p1 and p2; p3 ends it.
  const xVec3 knots[2] = {p0->GetPos(), p3->GetPos()};
  const xVec3 c1 = p1->GetPos(), c2 = p2->GetPos();
  p1->spl = xSpline3_Bezier(knots, nullptr, 2, 0, &c1, &c2);
  ASSERT_NE(p1->spl, nullptr);
  xSpline3_ArcInit(p1->spl, 20);
  // Non-zero indices mark the control points the walk passes over; the 0 on p3 makes it the leg's
  // destination.
  p1->bezIndex = 1;
  p2->bezIndex = 2;
  p3->bezIndex = 0;

  zSteeringPathMovePoints path;
  path.arriveTol2 = 0.01f;
  path.InitWithPrevMovePoint(p0, xVec3{0, 0, 0});
  EXPECT_EQ(path.currMP, p3);
  EXPECT_EQ(path.currPath, &path.splinePath);
  EXPECT_EQ(path.splinePath.spline, p1->spl);
  // Along the curve, then p3 reached: "Arrive" to p3 only, the next leg a
  // segment.
  xVec3 out;
  path.GetFuturePointOnPath(&out, xVec3{0, 0, 0}, 1.0f);
  // With these points the curve's z is 3t(1 - t), above 0 everywhere between the knots, whereas a
  // straight leg from p0 to p3 would stay at 0.
  EXPECT_GT(out.z, 0.0f) << "the curve bulges towards +z";
  EXPECT_TRUE(gArrivals.empty());
  path.GetFuturePointOnPath(&out, xVec3{3, 0, 0}, 1.0f);
  ASSERT_EQ(gArrivals.size(), 1u);
  EXPECT_EQ(gArrivals[0].point, 0xC3u);
  EXPECT_EQ(path.currPath, &path.linePath);
  EXPECT_EQ(path.currMP->id, 0xC4u);
}

}  // namespace steering_path_test
