// Move points: children and parents from the connections, smooth chains and
// their Bezier segments, weighted choice of the next point, the sideways
// shift, the network queries and the shortest route.
#include "Core/x/xMovePoint.h"

#include "Core/x/xEvent.h"
#include "Core/x/xRand.h"
#include "Core/x/xSpline.h"
#include "Core/x/xutil.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using TestSupport::kMovePointHash;
using PointRecipe = TestSupport::MovePointRecipe;

class MovePointTest : public TestSupport::ObjectWorld {
 protected:
  // Builds the asset from the recipe, activates the object and appends it, so points follows the
  // order of creation and uid 4 is points[3], unless a test reorders it.
  xMovePoint* Point(u64 uid, const PointRecipe& r) {
    xMovePoint* mp = Activate<xMovePoint>(Insert(uid, kMovePointHash, TestSupport::MovePointBlob(uid, r)));
    points.push_back(mp);
    return mp;
  }
  // The scene's four passes, each over every point before the next.
  void SetupNetwork() {
    // Parents follow from the child links of other points, and the spline passes need both
    // directions, so no pass may start before the previous one has covered every point.
    for (xMovePoint* mp : points) mp->SetupChildren();
    for (xMovePoint* mp : points) mp->SetupParents();
    for (xMovePoint* mp : points) mp->SplinePreSetup();
    for (xMovePoint* mp : points) mp->SplineSetup();
  }
  // No point keeps a search mark after a query.
  void ExpectSearchFieldsClear() {
    for (xMovePoint* mp : points) {
      EXPECT_EQ(mp->visited, 0) << mp->id;
      EXPECT_EQ(mp->traversalParent, nullptr) << mp->id;
      EXPECT_EQ(mp->listNext, nullptr) << mp->id;
    }
  }

  std::vector<xMovePoint*> points;
};

TEST_F(MovePointTest, ChildrenAndParentsComeFromTheConnections) {
  xMovePoint* a = Point(1, {.children = {2, 3, 0x777}});
  xMovePoint* b = Point(2, {.children = {3}, .weight = 5});
  xMovePoint* c = Point(3, {.children = {}, .weight = 7});
  SetupNetwork();
  EXPECT_EQ(a->baseType, Util::RTTID_MovePoint);
  ASSERT_EQ(a->numChildren, 2u) << "the unknown uid is skipped";
  EXPECT_EQ(a->GetChild(0), b);
  EXPECT_EQ(a->GetChild(1), c);
  // 5 for b plus 7 for c; the unknown uid adds nothing.
  EXPECT_EQ(a->nodeWeightSum, 12u);
  EXPECT_EQ(c->numParents, 2u);
  EXPECT_EQ(c->GetParent(0), a);
  EXPECT_EQ(c->GetParent(1), b);
  // The argument is a point's id, not an index into the parents: 2 is b, and 3 is c itself.
  EXPECT_TRUE(c->IsAlreadyParent(2));
  EXPECT_FALSE(c->IsAlreadyParent(3));
  EXPECT_EQ(a->numParents, 0u);
  EXPECT_EQ(a->GetFirstParent(), nullptr);
  // Set up again (a debug reset): nobody is counted twice.
  b->DebugReset();
  EXPECT_EQ(c->numParents, 2u);
  EXPECT_EQ(c->GetParent(1), b);
}

TEST_F(MovePointTest, ChoiceFollowsTheWeightsAndNeverTakesThePreviousPoint) {
  xMovePoint* a = Point(1, {.children = {2, 3}});
  xMovePoint* b = Point(2, {.pos = {3, 0, 4}, .weight = 1});
  xMovePoint* c = Point(3, {.pos = {0, 1, 0}, .weight = 3});
  Point(4, {.children = {5, 6}});
  Point(5, {.weight = 0});
  Point(6, {.weight = 0});
  SetupNetwork();
  // A fixed seed makes the draws, and so the measured shares, the same on every run.
  xrand_Seed(1234);
  int second = 0;
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) {
    xMovePoint* out = nullptr;
    a->GetRandomChildren(&out, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    second += out == c;
  }
  // c has weight 3 of 3 + 1, hence 0.75. Over 4000 draws the standard deviation is about 0.007,
  // well inside the tolerance.
  EXPECT_NEAR(second / double{kDraws}, 0.75, 0.03);
  // Weights that add up to 0 count one each.
  int five = 0;
  for (int i = 0; i < kDraws; ++i) {
    xMovePoint* out = nullptr;
    // points[3] is uid 4, whose two children both have weight 0; a draw over a sum of 0 could not
    // tell them apart.
    points[3]->GetRandomChildren(&out, nullptr, nullptr);
    five += out == points[4];
  }
  EXPECT_NEAR(five / double{kDraws}, 0.5, 0.03);

  for (int i = 0; i < 50; ++i) {
    xMovePoint* out = nullptr;
    a->GetRandomChildren(&out, c, nullptr);
    ASSERT_EQ(out, b) << "the previous point is never chosen";
  }
  // With c off and b passed as the previous point, no child is left to choose.
  c->on = 0;
  // Preset to a real point, so the null below must have been written by the call.
  xMovePoint* out = c;
  xVec3 dir;
  EXPECT_EQ(a->GetRandomChildren(&out, b, &dir), 0.0f);
  EXPECT_EQ(out, nullptr) << "the only acceptable child is the previous point";

  // The direction and distance to the choice.
  EXPECT_FLOAT_EQ(a->GetRandomChildren(&out, nullptr, &dir), 5.0f);
  EXPECT_EQ(out, b);
  EXPECT_FLOAT_EQ(dir.x, 0.6f);
  EXPECT_FLOAT_EQ(dir.z, 0.8f);
  c->on = 1;
  EXPECT_EQ(a->GetRandomChildren(&out, b, &dir), 1.0f) << "a unit distance is taken as it is";
  EXPECT_EQ(dir.y, 1.0f);
  // A point without children answers 0 and null, just as when every child is ruled out.
  xMovePoint* leaf = points[4];
  EXPECT_EQ(leaf->GetRandomChildren(&out, nullptr, &dir), 0.0f);
  EXPECT_EQ(out, nullptr);
}

TEST_F(MovePointTest, SmoothChainsAreNumberedAndGetSegmentsAtTheirFirstPoints) {
  // Smooth is a separate bit next to on; a point needs both here to take part in the chain and be
  // active.
  const u16 smooth = Vuva::xMovePointAsset::kFlagOn | Vuva::xMovePointAsset::kFlagSmooth;
  xMovePoint* n = Point(1, {.pos = {0, 0, 0}, .children = {2}});
  xMovePoint* s1 = Point(2, {.pos = {1, 0, 0}, .children = {3}, .flags = smooth});
  xMovePoint* s2 = Point(3, {.pos = {2, 0, 0}, .children = {4}, .flags = smooth});
  xMovePoint* s3 = Point(4, {.pos = {3, 0, 0}, .children = {5}, .flags = smooth});
  xMovePoint* s4 = Point(5, {.pos = {4, 0, 0}, .children = {6}, .flags = smooth});
  xMovePoint* e = Point(6, {.pos = {6, 0, 0}, .children = {}, .flags = smooth});  // no child: not smooth
  SetupNetwork();
  // Numbers run 1, 2, 0 along the chain and start over: s1 to s4 get 1, 2, 0, 1. The zeros at both
  // ends are the points that are not smooth.
  const std::vector<int> expected = {0, 1, 2, 0, 1, 0};
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(points[i]->bezIndex, expected[i]) << i;
  EXPECT_FALSE(e->IsSmooth());
  EXPECT_EQ(n->spl, nullptr);
  // s1's segment already passes through s2 and ends at s3, so neither of them carries one of its
  // own.
  EXPECT_EQ(s2->spl, nullptr);
  EXPECT_EQ(s3->spl, nullptr);
  // From the parent to the child's child, through this point and its child.
  ASSERT_NE(s1->spl, nullptr);
  EXPECT_EQ(s1->spl->points[0].x, 0.0f);
  EXPECT_EQ(s1->spl->points[1].x, 3.0f);
  EXPECT_EQ(s1->spl->p12[0].x, 1.0f);
  EXPECT_EQ(s1->spl->p12[1].x, 2.0f);
  EXPECT_EQ(s1->spl->arcSample, 20u);
  // The chain's last: from the parent to the child, the controls a third of
  // the way to this point's neighbours.
  ASSERT_NE(s4->spl, nullptr);
  EXPECT_EQ(s4->spl->points[0].x, 3.0f);
  EXPECT_EQ(s4->spl->points[1].x, 6.0f);
  // s4 is at 4 with neighbours at 3 and 6: 4 - 1/3 = 3.667 is the first control, and 4 + 2/3 =
  // 4.667 the second.
  EXPECT_FLOAT_EQ(s4->spl->p12[0].x, 1.0f + 8.0f / 3.0f);
  EXPECT_FLOAT_EQ(s4->spl->p12[1].x, 8.0f / 3.0f + 2.0f);
}

TEST_F(MovePointTest, LoopsOfSmoothPointsHaveNoSegments) {
  const u16 smooth = Vuva::xMovePointAsset::kFlagOn | Vuva::xMovePointAsset::kFlagSmooth;
  // 1, 2 and 3 form a closed ring, so no point in it can be the first of a chain.
  Point(1, {.children = {2}, .flags = smooth});
  Point(2, {.children = {3}, .flags = smooth});
  Point(3, {.children = {1}, .flags = smooth});
  // A point behind a loop it is not part of (set up before the loop's
  // points lose their flags): the walk back ends.
  xMovePoint* x = Point(10, {.children = {13}, .flags = smooth});
  Point(11, {.children = {12, 10}, .flags = smooth});
  Point(12, {.children = {11}, .flags = smooth});
  Point(13, {});
  // The passes run in the order of this vector, so 10 has to come first to meet the loop of 11 and
  // 12 while both are still smooth.
  std::swap(points[0], points[3]);  // 10 first
  SetupNetwork();
  for (xMovePoint* mp : points) {
    // Only the ring 1 to 3 is checked here; 10 is not part of a loop and must stay smooth.
    if (mp->id > 3) continue;
    EXPECT_FALSE(mp->IsSmooth()) << mp->id;
    EXPECT_EQ(mp->bezIndex, 0) << mp->id;
    EXPECT_EQ(mp->spl, nullptr) << mp->id;
  }
  EXPECT_TRUE(x->IsSmooth());
  ExpectSearchFieldsClear();
}

TEST_F(MovePointTest, TheShiftGoesAcrossThePath) {
  xMovePoint* mp = Point(1, {.pos = {0, 0, 0}, .variance = 2.0f});
  xMovePoint* still = Point(2, {.pos = {0, 0, 0}, .variance = 0.0f});
  xMovePoint* behind = Point(3, {.pos = {0, 0, -10}});
  const xVec3 west{-10, 0, 0}, east{10, 0, 0}, north{0, 0, 10};
  // Null pointers mean that the side is unknown. A shift of 50 with variance 2 moves the point by
  // 2 * 50 / 100 = 1, and a negative shift goes to the other side. Travel along +x shifts to +z,
  // and travel along +z shifts to -x. For the right angle the two sideways vectors are added and
  // normalised, giving (-0.707, 0, 0.707). Turning back makes them cancel out, so the way in
  // decides alone.
  struct Case {
    const char* what;
    const xVec3* prev;
    const xMovePoint* prevMP;
    const xVec3* next;
    float shift;
    xVec3 expected;
  } cases[] = {
      {"shift 0", &west, nullptr, &east, 0.0f, {0, 0, 0}},
      {"straight on: sideways", &west, nullptr, &east, 50.0f, {0, 0, 1}},
      {"only the way in", &west, nullptr, nullptr, 50.0f, {0, 0, 1}},
      {"only the way out", nullptr, nullptr, &east, -50.0f, {0, 0, -1}},
      {"a right angle: between both", &west, nullptr, &north, 50.0f, {-0.70710678f, 0, 0.70710678f}},
      {"turning back: the way in only", &west, nullptr, &west, 50.0f, {0, 0, 1}},
      {"the point wins over the vector", &west, behind, &north, 50.0f, {-1, 0, 0}},
      {"no directions", nullptr, nullptr, nullptr, 50.0f, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const xVec3 p = mp->GetPosShifted(k.prev, k.prevMP, k.next, nullptr, k.shift);
    EXPECT_NEAR(p.x, k.expected.x, 1e-5f);
    EXPECT_NEAR(p.y, k.expected.y, 1e-5f);
    EXPECT_NEAR(p.z, k.expected.z, 1e-5f);
  }
  const xVec3 p = still->GetPosShifted(&west, nullptr, &east, nullptr, 50.0f);
  EXPECT_EQ(p.z, 0.0f) << "no variance, no shift";
}

TEST_F(MovePointTest, NetworkQueriesReachThePointsThatAreOn) {
  // 1 -> 2 -> 3 -> 1, 1 -> 4 (off) -> 5, 3 -> 6.
  xMovePoint* a = Point(1, {.pos = {0, 5, 0}, .children = {2, 4}});
  xMovePoint* b = Point(2, {.pos = {3, 0, 4}, .children = {3}});
  xMovePoint* c = Point(3, {.pos = {-4, 0, 3}, .children = {1, 6}});
  Point(4, {.pos = {1, 0, 0}, .children = {5}, .flags = 0});
  Point(5, {.pos = {0.5f, 0, 0}});
  xMovePoint* f = Point(6, {.pos = {20, 0, 0}});
  SetupNetwork();
  // 1, 2, 3 and 6 are reached. 5 is on, but the only way to it leads through 4, which is off.
  EXPECT_EQ(a->NetworkGetNumberOfMPs(), 4);
  ExpectSearchFieldsClear();
  xMovePoint* filled[8] = {};
  // The limit is 2, so a third write would show up in filled[2].
  EXPECT_EQ(a->NetworkFillMovepoints(filled, 2), 2) << "a full array stops the descent";
  EXPECT_EQ(filled[0], a);
  EXPECT_EQ(filled[2], nullptr);
  ExpectSearchFieldsClear();
  EXPECT_EQ(a->NetworkFillMovepoints(filled, 8), 4);
  const xVec3 origin{0, 100, 0};
  // Seen from above, a is at distance 0, although it is 95 lower than the origin.
  EXPECT_EQ(a->NetworkGetClosestXZ(origin), a) << "height does not count";
  // b and c are both 5 away: the first reached is kept, by either query.
  EXPECT_EQ(a->NetworkGetClosestInRangeXZ(origin, 1.0f, 10.0f), b);
  EXPECT_EQ(a->NetworkGetClosestInRangeXZ(origin, 5.0f, 10.0f), nullptr) << "a point at minDist is ignored";
  // The minimum is exclusive, so just below 5 the two points count again.
  EXPECT_EQ(a->NetworkGetClosestInRangeXZ(origin, 4.9f, 20.0f), b);
  EXPECT_EQ(a->NetworkGetFarthestXZ(origin), f);
  // c differs by 24 and 3, b by 17 and 4; a is 20 away and f is at the spot itself.
  EXPECT_EQ(a->NetworkGetFarthestXZ({20, 0, 0}), c) << "c is sqrt(585) away, b sqrt(305)";
  ExpectSearchFieldsClear();

  // When the starting point is off, the network counts as empty: no points, no closest and no
  // random choice.
  a->on = 0;
  EXPECT_EQ(a->NetworkGetNumberOfMPs(), 0);
  EXPECT_EQ(a->NetworkGetClosestXZ(origin), nullptr);
  EXPECT_EQ(a->NetworkGetRandom(false), nullptr);
  a->on = 1;

  xrand_Seed(99);
  std::map<xMovePoint*, int> seen;
  // A null answer would become a key of its own, so the map's size also guards against calls that
  // found nothing.
  for (int i = 0; i < 400; ++i) ++seen[a->NetworkGetRandom(true)];
  EXPECT_EQ(seen.count(a), 0u) << "the start is skipped";
  EXPECT_EQ(seen.size(), 3u);
  for (int i = 0; i < 400; ++i) ++seen[a->NetworkGetRandom(false)];
  // Without skipping, the start joins the three points already seen.
  EXPECT_EQ(seen.size(), 4u);
  ExpectSearchFieldsClear();
}

TEST_F(MovePointTest, TheShortestRouteIsBySummedDistance) {
  // s -> far (10 away) -> t (10 on): two steps, 20 long; s -> n1 -> n2 -> t:
  // three steps, 3 + 3 + 3 long.
  xMovePoint* s = Point(1, {.pos = {0, 0, 0}, .children = {2, 3}});
  Point(2, {.pos = {0, 0, 10}, .children = {5}});
  xMovePoint* n1 = Point(3, {.pos = {3, 0, 0}, .children = {4}});
  Point(4, {.pos = {6, 0, 0}, .children = {5}});
  xMovePoint* t = Point(5, {.pos = {9, 0, 0}, .children = {}});
  xMovePoint* lonely = Point(6, {});
  SetupNetwork();
  // The answer is the first point after s, not the whole route.
  EXPECT_EQ(s->NetworkGetNextOnPath(t), n1);
  ExpectSearchFieldsClear();
  // The start is not counted: n1, uid 4 and t make 3.
  EXPECT_EQ(s->NetworkGetPathNumberOfMP(t), 3);
  EXPECT_EQ(s->NetworkGetNextOnPath(lonely), nullptr);
  EXPECT_EQ(s->NetworkGetPathNumberOfMP(lonely), 0);
  EXPECT_EQ(s->NetworkGetNextOnPath(s), s);
  // 0 stands both for no route and for already being there; NetworkGetNextOnPath tells them apart
  // by null or the point itself.
  EXPECT_EQ(s->NetworkGetPathNumberOfMP(s), 0);
  xMovePoint* out = t;
  // This variant answers null when the target is the start, where the plain query returns the
  // start. out holds t beforehand, so the null must have been written.
  s->NetworkGetNextOnPath_Null(s, out);
  EXPECT_EQ(out, nullptr);
  s->NetworkGetNextOnPath_Null(t, out);
  EXPECT_EQ(out, n1);
  // Turning n1 off closes the short way during the test, and the next query sees it without any
  // new setup.
  n1->on = 0;
  EXPECT_EQ(s->NetworkGetNextOnPath(t), points[1]) << "the long way when the short one is off";
  EXPECT_EQ(s->NetworkGetPathNumberOfMP(t), 2);
  ExpectSearchFieldsClear();
}

TEST_F(MovePointTest, OnOffAndResetEvents) {
  xMovePoint* mp = Point(1, {});
  zEntEvent(mp, eEvent_Off);
  EXPECT_FALSE(mp->IsOn());
  zEntEvent(mp, eEvent_On);
  EXPECT_TRUE(mp->IsOn());
  // Off comes first again, so that being on afterwards can only be the work of the reset.
  zEntEvent(mp, eEvent_Off);
  zEntEvent(mp, eEvent_Reset);
  EXPECT_TRUE(mp->IsOn()) << "on again from the asset's flag";
  EXPECT_EQ(mp->GetPos().x, 0.0f);
}

}  // namespace
