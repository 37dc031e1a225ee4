// Wall nets written with the tools and loaded as a scene loads them: the
// geometry of a net (as one table, on nets switched off), positions tracked
// on one net, destinations kept clear of walls, positions across the
// scene's nets for players and NPCs, groups and their table of distances,
// the record's check, the events and the scene's set-up.
#include "Engine/Schema/Schema.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/WallNetFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using TestSupport::LoadedWallNet;
using Tools::WallNetDescription;

// A square of side s from (x0, z0), split along its diagonal from the
// first corner: triangle 0 below it (z - z0 <= x - x0), triangle 1 above.
// Heights rise by tilt per unit of x.
WallNetDescription Square(float s, float x0 = 0, float z0 = 0, u32 flags = 1, float tilt = 0.0f) {
  WallNetDescription d;
  d.flags = flags;
  d.upperYTol = d.lowerYTol = 0.4f;
  for (const auto& [x, z] : {std::pair{0.0f, 0.0f}, {s, 0.0f}, {s, s}, {0.0f, s}})
    d.vertices.push_back(xVec3{x0 + x, tilt * x, z0 + z});
  d.triangles = {{0, 1, 2}, {0, 2, 3}};
  d.bounds = {{0, 4}};
  return d;
}

// An L of three unit squares around the notch [1, 2] x [1, 2], with a small
// square hole (bound 1, no triangles) in its first square.
WallNetDescription NotchedL() {
  WallNetDescription d;
  d.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}, {1, 0, 2}, {0, 0, 2}, {0, 0, 1},
                {0.2f, 0, 0.2f}, {0.4f, 0, 0.2f}, {0.4f, 0, 0.4f}, {0.2f, 0, 0.4f}};
  d.triangles = {{0, 1, 4}, {0, 4, 7}, {1, 2, 3}, {1, 3, 4}, {7, 4, 5}, {7, 5, 6}};
  d.bounds = {{0, 8}, {8, 4}};
  return d;
}

float Dist2XZ(const xVec3& a, const xVec3& b) { return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z); }

// The slot (0 to 2) of triangle tri's edge between two vertices.
int SlotOf(const zWallNet* net, int tri, int v0, int v1) {
  for (int k = 0; k < 3; ++k) {
    const zWallNetEdge* e = net->GetEdge(net->TriEdgeID(tri, k));
    if ((e->srcVertex == v0 && e->dstVertex == v1) || (e->srcVertex == v1 && e->dstVertex == v0)) return k;
  }
  return -1;
}

// A query's answer and the one wanted: ids, flags and numbers alike,
// compared as numbers.
struct Measure {
  template <class G, class W>
  Measure(const char* w, G g, W v) : what(w), got(static_cast<double>(g)), want(static_cast<double>(v)) {}
  const char* what;
  double got;
  double want;
};

TEST(WallNetGeometry, QueriesOnNetsSwitchedOff) {
  LoadedWallNet tilted(Square(2, 0, 0, 1, 0.25f));  // heights 0 to 0.5
  LoadedWallNet flat(Square(2));
  LoadedWallNet ell(NotchedL());
  LoadedWallNet small(Square(2, 1, 1));
  LoadedWallNet large(Tools::GridWallNet(10, 10));
  for (zWallNet* net : {tilted.net.get(), flat.net.get(), ell.net.get()}) {
    net->HandleEvent(nullptr, eEvent_Off, nullptr);
    ASSERT_FALSE(net->IsOn());
  }
  const zWallNet& t = *tilted.net;
  const zWallNet& f = *flat.net;
  const zWallNet& l = *ell.net;
  const auto y = [](const zWallNet& n, int tri, float x, float z) {
    float out = -99.0f;
    return n.FindYOnTriangleFromXZ(tri, x, z, out) ? out : -99.0f;
  };
  // The circle tests: a circle in triangle 1 of the flat square, within
  // reach of the diagonal (a link edge) only, then of the far wall too.
  xVec3 circlePoint{0, 0, 0};
  const int noWall = f.TriIntersectsCircle(1, xVec3{1.0f, 0, 1.1f}, 0.3f, circlePoint);
  xVec3 wallPoint{0, 0, 0};
  const int wall = f.TriIntersectsCircle(1, xVec3{1.0f, 0, 1.1f}, 1.0f, wallPoint);
  const int diagonal = SlotOf(&f, 1, 0, 2);
  xVec3 linkPoint;
  // A sweep whose start circle already overlaps the wall z = 0 of triangle
  // 0, and one that touches only that wall's end vertex (2, 0).
  const int bottom = SlotOf(&f, 0, 0, 1);
  zSweptCircle over, corner;
  over.PrepareXZ(xVec3{1.0f, 0, 0.15f}, 0.3f, xVec3{0, 0, -1}, 1.0f);
  corner.PrepareXZ(xVec3{2.1f, 0, 0.1f}, 0.3f, xVec3{0, 0, -1}, 1.0f);
  const bool overHit = f.TriEdgeIntersectsSweptCircle(0, bottom, over, true);
  const bool cornerHit = f.TriEdgeIntersectsSweptCircle(0, bottom, corner, true);
  // Sweeps of radius 0.5 towards that wall from further off: the travel
  // allowed (-1 without a hit) and the contact.
  const auto sweep = [&](xVec3 start, xVec3 dir, float dist) {
    zSweptCircle swc;
    swc.PrepareXZ(start, 0.5f, dir, dist);
    const bool hit = f.TriEdgeIntersectsSweptCircle(0, bottom, swc, true);
    return std::array<float, 3>{hit ? swc.curDist : -1.0f, swc.contactPoint.x, swc.contactPoint.y};
  };
  const float k = std::sqrt(0.5f);
  const auto straight = sweep(xVec3{1, 0, 1.5f}, xVec3{0, 0, -1}, 3);
  const auto slanted = sweep(xVec3{0.5f, 0, 1.5f}, xVec3{k, 0, -k}, 3);
  const auto pastEnd = sweep(xVec3{2.3f, 0, 1.5f}, xVec3{0, 0, -1}, 3);
  const auto away = sweep(xVec3{1, 0, 0.3f}, xVec3{0, 0, 1}, 3);
  const auto short_ = sweep(xVec3{1, 0, 1.5f}, xVec3{0, 0, -1}, 0.5f);
  // The nearest wall of the L from just above its bottom wall.
  xVec3 nearPos{9, 9, 9}, nearNormal{9, 9, 9};
  int nearEdge = -1, nearTri = -1;
  float nearDist2 = -1.0f;
  const bool nearFound = l.FindClosestBoundEdgeIDXZ(xVec3{0.5f, 3, 0.1f}, &nearPos, &nearNormal, &nearEdge, &nearTri,
                                                    &nearDist2);
  xVec3 centre;
  t.FindTriangleCenter(0, centre);
  // Nearer the diagonal (a link edge) than any wall.
  float wallDist2 = -1.0f;
  int wallEdge = -1;
  f.FindClosestBoundEdgeIDXZ(xVec3{1.0f, 0, 0.95f}, nullptr, nullptr, &wallEdge, nullptr, &wallDist2);
  // A vertex no triangle uses does not widen the box.
  WallNetDescription stray = Square(2);
  stray.vertices.push_back(xVec3{10, 0, 10});
  LoadedWallNet strayNet(stray);

  const Measure cases[] = {
      {"on the diagonal both triangles share: the lower id", f.FindTriangleIDXZ(xVec3{1, 0, 1}), 0},
      {"on the bottom wall: inside triangle 0", f.FindTriangleIDXZ(xVec3{1, 0, 0}), 0},
      {"on the left wall: inside triangle 1", f.FindTriangleIDXZ(xVec3{0, 0, 1}), 1},
      {"on the left wall, by IsInTriangleXZ", f.IsInTriangleXZ(1, xVec3{0, 0, 1}), true},
      {"0.5 above with upperYTol 0.4: not in the triangle", f.IsInTriangle(1, xVec3{0.5f, 0.5f, 1.5f}), false},
      {"0.5 above: FindTriangleID finds none", f.FindTriangleID(xVec3{0.5f, 0.5f, 1.5f}), 255},
      {"0.5 above: FindTriangleIDXZ finds it", f.FindTriangleIDXZ(xVec3{0.5f, 0.5f, 1.5f}), 1},
      {"0.4 above: at the tolerance", f.IsInTriangle(1, xVec3{0.5f, 0.4f, 1.5f}), true},
      {"0.4 below: at the tolerance", f.IsInTriangle(1, xVec3{0.5f, -0.4f, 1.5f}), true},
      {"on a flat net's surface: found", f.FindTriangleID(xVec3{0.5f, 0, 1.5f}), 1},
      {"0.3 above a flat net: found", f.FindTriangleID(xVec3{0.5f, 0.3f, 1.5f}), 1},
      {"over the tilted net's triangle 0, within tolerance", t.FindTriangleID(xVec3{1.5f, 0.5f, 0.5f}), 0},
      {"height on the tilted net", y(t, 0, 1.5f, 0.5f), 0.375},
      {"height 0.000005 outside, barycentric, below z = 0", y(t, 0, 1.0f, -0.00001f), 0.25},
      {"height 0.000005 outside, across the diagonal", y(t, 0, 0.99999f, 1.0f), 0.249998},
      {"0.00005 outside below z = 0: outside", y(t, 0, 1.0f, -0.0001f), -99},
      {"0.00003 outside across the diagonal: outside", y(t, 0, 0.99994f, 1.0f), -99},
      {"on the box's minimum x: outside the box", t.InsideBoundingBox(xVec3{0, 0.1f, 1}), false},
      {"just inside the box's minimum x", t.InsideBoundingBox(xVec3{0.001f, 0.1f, 1}), true},
      {"on the box's minimum x: FindTriangleID finds none", t.FindTriangleID(xVec3{0, 0.1f, 1}), 255},
      {"on the box's minimum x: FindTriangleIDXZ finds it", t.FindTriangleIDXZ(xVec3{0, 0.1f, 1}), 1},
      {"centroid x", centre.x, 4.0 / 3.0},
      {"centroid y", centre.y, 1.0 / 3.0},
      {"centroid z", centre.z, 2.0 / 3.0},
      {"a circle reaching only a link edge hits no wall", noWall, 3},
      {"the link edge is in its reach all the same",
       f.TriEdgeIntersectsCircle(1, diagonal, xVec3{1.0f, 0, 1.1f}, 0.3f, linkPoint, false), true},
      {"a larger circle reaches the top wall, not the link", wall != 3 && wall != diagonal, true},
      {"... at its nearest point", Dist2XZ(wallPoint, xVec3{1, 0, 2}), 0},
      {"a sweep overlapping the wall at its start hits", overHit, true},
      {"... and stops at once", over.curDist, 0},
      {"... touching the wall below its centre (x)", over.contactPoint.x, 1},
      {"... (z)", over.contactPoint.y, 0},
      {"a sweep overlapping the wall's end vertex hits", cornerHit, true},
      {"... and stops at once", corner.curDist, 0},
      {"... touching the vertex (x)", corner.contactPoint.x, 2},
      {"... (z)", corner.contactPoint.y, 0},
      {"straight at the wall: stops 0.5 short", straight[0], 1},
      {"... touching below its centre", straight[1], 1},
      {"slanted at the wall: stops 0.5 above it", slanted[0], std::sqrt(2.0)},
      {"... touching ahead of its centre", slanted[1], 1.5},
      {"passing beyond the wall's end: stops on its end vertex", pastEnd[0], 1.5 - std::sqrt(0.16001)},
      {"... touching the vertex", pastEnd[1], 2},
      {"moving away: no hit", away[0], -1},
      {"stopping short: no hit", short_[0], -1},
      {"nearest wall of the L found", nearFound, true},
      {"... its point nudged inside (z)", nearPos.z, 0.0001},
      {"... at the wall's height", nearPos.y, 0},
      {"... the normal into the net", nearNormal.z, 1},
      {"... the distance to the wall itself", nearDist2, 0.01},
      {"... a wall edge", nearEdge < l.GetNumberOfBoundEdges(), true},
      {"... in the triangle holding it", nearTri, 0},
      {"nearest wall past a nearer link edge: the bottom", wallDist2, 0.9025},
      {"... a wall edge", wallEdge < f.GetNumberOfBoundEdges(), true},
      {"a vertex no triangle uses is outside the box", strayNet->InsideBoundingBox(xVec3{5, 0, 5}), false},
      {"... which ends at the triangles", strayNet->boundBoxMax.x, 2},
      {"inside the L's outline", l.IsInsideBoundXZ(0, xVec3{0.5f, 0, 1.5f}), true},
      {"in the notch: outside the outline", l.IsInsideBoundXZ(0, xVec3{1.5f, 0, 1.5f}), false},
      {"level with three corners, inside: inside", l.IsInsideBoundXZ(0, xVec3{0.5f, 0, 1}), true},
      {"on the notch's lower edge: outside (edges count from below)", l.IsInsideBoundXZ(0, xVec3{1.5f, 0, 1}), false},
      {"... though a triangle holds it", l.FindTriangleIDXZ(xVec3{1.5f, 0, 1}), 3},
      {"on the bottom wall: inside", l.IsInsideBoundXZ(0, xVec3{1.5f, 0, 0}), true},
      {"in the notch: off the net", l.IsInsideWallNetXZ(xVec3{1.5f, 0, 1.5f}), false},
      {"in the hole: inside the outline", l.IsInsideBoundXZ(0, xVec3{0.3f, 0, 0.3f}), true},
      {"in the hole: off the net", l.IsInsideWallNetXZ(xVec3{0.3f, 0, 0.3f}), false},
      {"beside the hole: on the net", l.IsInsideWallNetXZ(xVec3{0.6f, 0, 0.6f}), true},
      {"beside the hole, at height: on the net", l.IsInsideWallNet(xVec3{0.6f, 0.3f, 0.6f}), true},
      {"beside the hole, too high: off the net", l.IsInsideWallNet(xVec3{0.6f, 2, 0.6f}), false},
      {"in the hole, at height: off the net", l.IsInsideWallNet(xVec3{0.3f, 0, 0.3f}), false},
      {"bound 1 at height: over the triangles under the hole", l.IsInsideBound(1, xVec3{0.3f, 0, 0.3f}), true},
      {"bound 1 too high", l.IsInsideBound(1, xVec3{0.3f, 2, 0.3f}), false},
      {"the path from square B to the notch leaves it", l.GetConnectedTriangleIDOnPathXZ(3, xVec3{1.5f, 0, 0.6f},
                                                                                       xVec3{1.5f, 0, 1.5f}),
       255},
      {"h(net, itself)", t.CalcHausdorffDistance(&t), 0},
      {"h(small, large): every corner is a grid point", small->CalcHausdorffDistance(large.net.get()), 0},
      {"h(large, small): the far corner", large->CalcHausdorffDistance(small.net.get()), std::sqrt(98.0)},
      {"a player may not use an NPC-only net",
       LoadedWallNet(Square(1, 0, 0, 3))->CanBeUsedBy(eWallNetUserType_Player), false},
      {"an NPC may", LoadedWallNet(Square(1, 0, 0, 3))->CanBeUsedBy(eWallNetUserType_NPC), true},
      {"still off", t.IsOn() || f.IsOn() || l.IsOn(), false},
  };
  for (const Measure& c : cases) EXPECT_NEAR(c.got, c.want, 2e-5) << c.what;
}

// --- Positions on one net ----------------------------------------------------------------------

TEST(WallNetPositionXZ, MovesWalkFromTheLastTriangleAndSearchOnlyWhenOff) {
  // Three unit squares: triangles 0, 1 | 2, 3 | 4, 5 (below, above each
  // square's diagonal).
  LoadedWallNet net(Tools::GridWallNet(3, 1));
  zWallNetPositionXZ p;
  ASSERT_TRUE(p.SetupPosition(xVec3{0.1f, 0, 0.9f}, net.net.get()));
  ASSERT_EQ(p.curTriangleId, 1);

  struct Step {
    const char* what;
    xVec3 to;
    bool on;
    int tri;
  };
  const Step steps[] = {
      {"within the triangle", {0.2f, 0, 0.8f}, true, 1},
      // A search would answer 0 (the lower id of the diagonal's two).
      {"onto the diagonal: the current triangle holds it", {0.5f, 0, 0.5f}, true, 1},
      {"back", {0.1f, 0, 0.9f}, true, 1},
      // Through triangle 0 into square 1 across its left edge, which belongs
      // to triangle 3: the point on square 1's diagonal is found there (a
      // search would answer 2).
      {"across two triangles", {1.5f, 0, 0.5f}, true, 3},
      {"off the net", {5.0f, 0, 0.5f}, false, 255},
      {"off, nearly the same place", {5.000005f, 0, 0.5f}, true, 255},
      {"back on: found by a search", {2.5f, 0, 0.2f}, true, 4},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.UpdatePosition(s.to), s.on) << s.what;
    EXPECT_EQ(p.curTriangleId, s.tri) << s.what;
    EXPECT_EQ(p.curWallNet, net.net.get()) << s.what;
  }
  EXPECT_EQ(p.curPos.x, 2.5f);

  // Without a net nothing changes.
  zWallNetPositionXZ none;
  none.curPos = xVec3{1, 2, 3};
  EXPECT_FALSE(none.UpdatePosition(xVec3{0.5f, 0, 0.5f}));
  EXPECT_EQ(none.curPos.x, 1.0f);

  // Another net: located from scratch; off the net by request.
  LoadedWallNet other(Square(4, 2, 0));
  EXPECT_TRUE(p.SwitchWallNet(other.net.get()));
  EXPECT_EQ(p.curTriangleId, 0);
  p.SetOutOfWallNet();
  EXPECT_FALSE(p.IsOnWallNet());
  EXPECT_FALSE(p.SwitchWallNet(other.net.get())) << "the same net: not located again";
}

TEST(WallNetPositionXZ, LineOfSightAndRoomAroundThePosition) {
  LoadedWallNet ell(NotchedL());
  zWallNetPositionXZ p;
  ASSERT_TRUE(p.SetupPosition(xVec3{1.8f, 0, 0.5f}, ell.net.get()));
  struct Case {
    xVec3 to;
    bool clear;
  };
  const Case cases[] = {
      {{1.8f, 0, 0.5f}, true},   // itself
      {{0.5f, 0, 0.6f}, true},   // along the bottom arm
      {{0.5f, 0, 1.8f}, false},  // across the notch, both ends on the net
      {{1.5f, 0, 1.5f}, false},  // into the notch
      {{3.0f, 0, 0.5f}, false},  // off the net
  };
  for (const Case& c : cases) EXPECT_EQ(p.IsInLineOfSight(c.to), c.clear) << c.to.x << "," << c.to.z;

  // 0.3 from the bottom wall, 0.2 from the right.
  ASSERT_TRUE(p.UpdatePosition(xVec3{1.8f, 0, 0.3f}));
  EXPECT_TRUE(p.IsRInsideXZ(0.15f));
  EXPECT_FALSE(p.IsRInsideXZ(0.25f));
  p.SetOutOfWallNet();
  EXPECT_FALSE(p.IsRInsideXZ(0.01f));
  EXPECT_FALSE(p.IsInLineOfSight(xVec3{1.8f, 0, 0.3f}));
}

TEST(WallNetPositionXZ, WalkThatLoopsInItsDataEndsAsOneThatLeavesTheNet) {
  // Triangle 0's right edge names triangle 0 itself as its neighbour: a walk
  // through it would go round for ever.
  TestSupport::LoadedWallNet net(Tools::GridWallNet(3, 1));
  const int right = SlotOf(net.net.get(), 0, 1, 6);  // (1, 0) to (1, 1)
  ASSERT_GE(right, 0);
  ASSERT_NE(net->GetTriConx(0, right), 255);
  net.Asset()->connections.Get()[0].conx[right] = 0;
  zWallNetPositionXZ p;
  ASSERT_TRUE(p.SetupPosition(xVec3{0.9f, 0, 0.1f}, net.net.get()));
  ASSERT_EQ(p.curTriangleId, 0);
  EXPECT_FALSE(p.IsInLineOfSight(xVec3{2.5f, 0, 0.2f}));
  EXPECT_TRUE(p.UpdatePosition(xVec3{2.5f, 0, 0.2f})) << "found by a search after the walk gives up";
  EXPECT_EQ(p.curTriangleId, 4);
}

TEST(WallNetPositionXZ, WalkingAgreesWithASearchAndSightWithTheSegmentsPoints) {
  // The plain reference beside each fast path: a tracked point's triangle
  // holds it, and it is on the net exactly when a search finds it; a line
  // of sight is clear exactly when every point along the segment is on the
  // net. Random moves over the L and around it, away from its inner corner
  // (1, 1) where a segment could clip the notch between two samples.
  LoadedWallNet ell(NotchedL());
  const zWallNet* net = ell.net.get();
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-0.3f, 2.3f);
  zWallNetPositionXZ walker;
  walker.SetupPosition(xVec3{0.5f, 0, 0.5f}, net);
  int clear = 0, blocked = 0;
  for (int i = 0; i < 3000; ++i) {
    const xVec3 to{u(gen), 0, u(gen)};
    const bool onNet = net->FindTriangleIDXZ(to) != 255;
    const xVec3 from = walker.curPos;
    if (walker.IsOnWallNet() && onNet) {
      // Distance from the inner corner to the segment.
      const float dx = to.x - from.x, dz = to.z - from.z;
      const float len2 = dx * dx + dz * dz;
      const float t = len2 > 0 ? std::clamp(((1 - from.x) * dx + (1 - from.z) * dz) / len2, 0.0f, 1.0f) : 0.0f;
      const float cx = from.x + t * dx - 1, cz = from.z + t * dz - 1;
      if (cx * cx + cz * cz > 0.01f * 0.01f) {
        bool allOn = true;
        for (int k = 0; k <= 400 && allOn; ++k) {
          const float f = static_cast<float>(k) / 400.0f;
          allOn = net->FindTriangleIDXZ(xVec3{from.x + f * dx, 0, from.z + f * dz}) != 255;
        }
        ASSERT_EQ(walker.IsInLineOfSight(to), allOn) << from.x << "," << from.z << " to " << to.x << "," << to.z;
        (allOn ? clear : blocked) += 1;
      }
    }
    ASSERT_EQ(walker.UpdatePosition(to), onNet) << to.x << "," << to.z;
    if (onNet) {
      ASSERT_TRUE(net->IsInTriangleXZ(walker.curTriangleId, to)) << to.x << "," << to.z;
    }
  }
  EXPECT_GT(clear, 200) << "both answers were asked for";
  EXPECT_GT(blocked, 20);
}

TEST(WallNetDestination, DestinationsNearAWallAreMovedInsideAndReachableOnlyWithRoom) {
  LoadedWallNet wide(Tools::GridWallNet(4, 4));
  WallNetDescription corridorNet = Tools::GridWallNet(4, 1);
  for (xVec3& v : corridorNet.vertices) v.z *= 0.8f;  // 0.8 wide
  LoadedWallNet corridor(corridorNet);
  WallNetDescription thinNet = Tools::GridWallNet(4, 1);
  for (xVec3& v : thinNet.vertices) v.z *= 0.4f;  // narrower than the move
  LoadedWallNet thin(thinNet);
  // One triangle narrowing from 0.4 wide at x = 0 to nothing at x = 4.
  WallNetDescription wedgeNet;
  wedgeNet.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 0, 0.4f}};
  wedgeNet.triangles = {{0, 1, 2}};
  LoadedWallNet wedge(wedgeNet);

  struct Case {
    const char* what;
    const zWallNet* net;
    xVec3 wanted;
    bool reachable;
    bool modified;
    xVec3 ends;
    bool onNet = true;
  };
  const Case cases[] = {
      {"well inside: as given", wide.net.get(), {2, 0, 2}, true, false, {2, 0, 2}},
      {"0.3 outside a wall: moved 0.51 inside", wide.net.get(), {2, 0, -0.3f}, true, true, {2, 0, 0.5101f}},
      {"0.3 inside, 0.3 from the wall: moved out to 0.51", wide.net.get(), {2, 0, 0.3f}, true, true, {2, 0, 0.5101f}},
      // Moved 0.51 from the left wall it is still 0.2 from the bottom one:
      // slid along the first wall by the shortfall, not reachable.
      {"in a corner", wide.net.get(), {-0.3f, 0, 0.2f}, false, false, {0.5101f, 0, 0.51f}},
      // 0.51 from one wall is 0.29 from the other: moved, not reachable.
      {"in a narrow corridor", corridor.net.get(), {2, 0, -0.3f}, false, false, {2, 0, 0.5101f}},
      // The move inwards overshoots the net: it slides along the first wall
      // by the overshoot over the far wall's slant, wherever that ends.
      {"in a narrowing wedge", wedge.net.get(), {2, 0, -0.3f}, false, false, {-6.22744f, 0, 0.5101f}, false},
      // A far wall parallel to the slide gives nothing to slide by: left
      // where the move inwards ended.
      {"in a corridor narrower than the move", thin.net.get(), {2, 0, -0.3f}, false, false, {2, 0, 0.5101f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zWallNetDestinationXZ d;
    d.wantedDestination.SetupPosition(xVec3{2, 0, 0.4f}, c.net);
    EXPECT_EQ(d.UpdatePosition(c.wanted, 0.5f), c.reachable);
    EXPECT_EQ(d.isWantedReachable, c.reachable);
    EXPECT_EQ(d.isWantedModified, c.modified);
    EXPECT_NEAR(d.wantedDestination.curPos.x, c.ends.x, 1e-3f);
    EXPECT_NEAR(d.wantedDestination.curPos.z, c.ends.z, 1e-4f);
    EXPECT_EQ(d.wantedDestination.IsOnWallNet(), c.onNet);
    if (c.modified) {
      EXPECT_EQ(d.modifiedDestination.curPos.z, d.wantedDestination.curPos.z);
      EXPECT_EQ(d.modifiedDestination.curTriangleId, d.wantedDestination.curTriangleId);
      EXPECT_GE(std::sqrt(Dist2XZ(d.wantedDestination.curPos, xVec3{2, 0, 0})), 0.8f * 0.51f);
    }
  }
  // The point it stands on again: the answer as it was, not worked out.
  zWallNetDestinationXZ d;
  d.wantedDestination.SetupPosition(xVec3{2, 0, 2}, wide.net.get());
  EXPECT_FALSE(d.UpdatePosition(xVec3{2, 0, 2}, 0.5f));
  EXPECT_TRUE(d.UpdatePosition(xVec3{2, 0, 2.5f}, 0.5f));
  // Without a net nothing can be moved inside.
  zWallNetDestinationXZ lost;
  EXPECT_FALSE(lost.UpdatePosition(xVec3{1, 0, 1}, 0.5f));
}

TEST(WallNetPositionXZ, MovingInsideWithoutRoomOrWalls) {
  LoadedWallNet net(Tools::GridWallNet(2, 2));
  zWallNetPositionXZ p;
  p.SetupPosition(xVec3{1, 0.7f, -0.5f}, net.net.get());
  // No distance asked: the wall point itself, nudged inside, at its height.
  EXPECT_TRUE(p.MakeValidByMovingInside(0.0f));
  EXPECT_NEAR(p.curPos.z, 0.0001f, 1e-6f);
  EXPECT_EQ(p.curPos.y, 0.7f);
  EXPECT_TRUE(p.IsOnWallNet());
  // A net without triangles has no wall to move from.
  WallNetDescription empty;
  empty.vertices = {{0, 0, 0}};
  LoadedWallNet bare(empty);
  zWallNetPositionXZ q;
  q.SetupPosition(xVec3{0, 0, 0}, bare.net.get());
  EXPECT_FALSE(q.MakeValidByMovingInside(0.5f));
  EXPECT_FALSE(bare->FindClosestBoundEdgeIDXZ(xVec3{0, 0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(bare->FindTriangleID(xVec3{0, 0, 0}), 255);
  EXPECT_FALSE(bare->IsInsideWallNetXZ(xVec3{0, 0, 0})) << "no bounds";
}

// --- The scene's nets ---------------------------------------------------------------------------


class SceneWallNetTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    saved = globals.sceneCur;
    globals.sceneCur = scene.get();
    zAIRegisterServices();
  }
  void TearDown() override {
    scene->baseInfo[zWallNet::kRTTID].entz.Release();
    globals.sceneCur = saved;
    ObjectWorld::TearDown();
  }
  zWallNet* Net(u64 uid, WallNetDescription d) {
    d.uid = uid;
    auto* net = Activate<zWallNet>(Insert(uid, Tools::kWallNetTypeHash, Tools::WriteWallNet(d)));
    EXPECT_NE(net, nullptr);
    scene->baseInfo[zWallNet::kRTTID].entz.Append(net);
    zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_WallNet, net, net->GetHandle());
    return net;
  }
  zWallNetGroup* Group(u64 uid, const std::vector<u64>& members) {
    auto* g =
        Activate<zWallNetGroup>(Insert(uid, Tools::kWallNetGroupTypeHash, Tools::WriteWallNetGroup(uid, members)));
    EXPECT_NE(g, nullptr);
    zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_WallNetGroup, g, g->GetHandle());
    return g;
  }

  std::unique_ptr<zScene> scene = std::make_unique<zScene>();
  zScene* saved = nullptr;
  xBase owner{nullptr};
};

TEST_F(SceneWallNetTest, PlayerPositionSwitchesNetsAcrossASharedEdgeButNeverOntoAnNPCOnlyNet) {
  zWallNet* a = Net(0xA1, Square(2, 0, 0));
  zWallNet* b = Net(0xA2, Square(2, 2, 0));
  zWallNet* npcOnly = Net(0xA3, Square(2, 4, 0, 3));
  zWallNetPosition p;
  ASSERT_TRUE(p.SetupPosition(xVec3{1.0f, 0, 1.0f}, eWallNetUserType_Player, &owner));
  EXPECT_EQ(p.curWallNet, a);

  struct Step {
    const char* what;
    xVec3 to;
    bool on;
    zWallNet* net;
    int tri;
    float onNetX;  // curPosOnWallNet.x
  };
  const Step steps[] = {
      {"within a", {1.5f, 0, 0.5f}, true, a, 0, 1.5f},
      {"onto the shared edge: still a", {2.0f, 0, 1.5f}, true, a, 0, 2.0f},
      {"across it: b", {2.5f, 0, 1.5f}, true, b, 1, 2.5f},
      {"onto the NPC-only net: off every net, b kept", {5.0f, 0, 1.0f}, false, b, 1, 2.5f},
      {"further on it", {5.5f, 0, 1.0f}, false, b, 1, 2.5f},
      {"back onto b, below its diagonal", {3.5f, 0, 0.5f}, true, b, 0, 3.5f},
      {"high above b: off", {3.5f, 5, 0.5f}, false, b, 0, 3.5f},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.UpdatePosition(s.to, eWallNetUserType_Player, &owner), s.on) << s.what;
    EXPECT_EQ(p.isOnWallNet, s.on) << s.what;
    EXPECT_EQ(p.curWallNet, s.net) << s.what;
    EXPECT_EQ(p.curTriangleID, s.tri) << s.what;
    EXPECT_EQ(p.curPos.x, s.to.x) << s.what;
    EXPECT_EQ(p.curPosOnWallNet.x, s.onNetX) << s.what;
  }

  // An NPC may stand on the NPC-only net; nobody on a net switched off.
  zWallNetPosition n;
  EXPECT_TRUE(n.SetupPosition(xVec3{5.0f, 0, 1.0f}, eWallNetUserType_NPC, &owner));
  EXPECT_EQ(n.curWallNet, npcOnly);
  zEntEvent(npcOnly, eEvent_Off);
  EXPECT_FALSE(n.UpdatePosition(xVec3{5.5f, 0, 1.0f}, eWallNetUserType_NPC, &owner));
  EXPECT_EQ(n.curWallNet, npcOnly);
  zWallNetPosition none;
  EXPECT_FALSE(none.SetupPosition(xVec3{5.0f, 0, 1.0f}, eWallNetUserType_NPC, &owner));
  EXPECT_EQ(none.curWallNet, nullptr);
  EXPECT_EQ(none.curTriangleID, 255);
  EXPECT_EQ(none.curPosOnWallNet.x, 5.0f);
  // A net switched off under a position: the search moves it to another.
  zEntEvent(a, eEvent_Off);
  zWallNetPosition q;
  q.curWallNet = a;
  q.curTriangleID = 0;
  q.isOnWallNet = true;
  q.curPos = xVec3{1.5f, 0, 0.5f};
  EXPECT_TRUE(q.UpdatePosition(xVec3{2.1f, 0, 0.5f}, eWallNetUserType_Player, &owner));
  EXPECT_EQ(q.curWallNet, b);
}

TEST_F(SceneWallNetTest, PositionsTellStackedNetsApartByHeight) {
  // A floor and, listed after it, a bridge 3 above over the same ground.
  WallNetDescription bridgeNet = Square(2);
  for (xVec3& v : bridgeNet.vertices) v.y = 3;
  zWallNet* floor = Net(0xF1, Square(2));
  zWallNet* bridge = Net(0xF2, bridgeNet);
  zWallNetPosition p;
  ASSERT_TRUE(p.SetupPosition(xVec3{1.5f, 3.1f, 0.5f}, eWallNetUserType_Player, &owner));
  EXPECT_EQ(p.curWallNet, bridge);
  struct Step {
    xVec3 to;
    bool on;
    zWallNet* net;
  };
  const Step steps[] = {
      {{0.5f, 3.0f, 1.5f}, true, bridge},   // across the bridge
      {{0.5f, 1.5f, 1.5f}, false, bridge},  // falling between them
      {{0.5f, 0.1f, 1.5f}, true, floor},    // landed
      {{0.6f, 3.2f, 1.5f}, true, bridge},   // back up
  };
  for (const Step& s : steps) {
    EXPECT_EQ(p.UpdatePosition(s.to, eWallNetUserType_Player, &owner), s.on) << s.to.y;
    EXPECT_EQ(p.curWallNet, s.net) << s.to.y;
    EXPECT_EQ(p.curTriangleID, 1) << s.to.y;
  }
}

TEST_F(SceneWallNetTest, EventsSwitchAndResetANetAndSetUpMeasuresItsBox) {
  zWallNet* net = Net(0xB1, Square(2, 1, 1, 0x2 /* off, NPCs only */));
  EXPECT_EQ(net, zSceneFindObject(0xB1));
  EXPECT_EQ(net->baseType, static_cast<u32>(Util::RTTID_WallNet));
  EXPECT_EQ(net->baseFlags, 0x89);
  EXPECT_FALSE(net->IsOn());
  EXPECT_TRUE(net->isNPCOnly);
  zEntEvent(net, eEvent_On);
  EXPECT_TRUE(net->IsOn());
  net->isNPCOnly = false;
  net->baseFlags = 0x1;
  zEntEvent(net, eEvent_Enable);  // ignored
  EXPECT_TRUE(net->IsOn());
  zEntEvent(net, eEvent_Reset);
  EXPECT_FALSE(net->IsOn());
  EXPECT_TRUE(net->isNPCOnly);
  EXPECT_EQ(net->baseFlags, 0x89);

  net->boundBoxMin = net->boundBoxMax = xVec3{0, 0, 0};
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_WallNet, net, net->GetHandle());
  EXPECT_EQ(net->boundBoxMin.x, 1.0f);
  EXPECT_EQ(net->boundBoxMax.z, 3.0f);
  EXPECT_EQ(net->boundBoxMax.y, 0.0f);
}

TEST_F(SceneWallNetTest, GroupOfFiveHoldsTheDirectedDistancesBetweenItsNets) {
  Net(0xC1, Square(2, 0, 0));
  Net(0xC2, Square(2, 2, 0));
  Net(0xC3, Square(1, 0, 0));
  Net(0xC4, Tools::GridWallNet(10, 10));
  Net(0xC5, Square(2, 1, 1));
  zWallNetGroup* g = Group(0xCC, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5});
  ASSERT_EQ(g->count, 5);
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(g->GetWallNet(i), nullptr);
    EXPECT_EQ(g->GetWallNet(i)->id, 0xC1u + i);
    EXPECT_EQ(g->GetIndexOfWallNet(g->GetWallNet(i)), i);
    EXPECT_EQ(g->LookupHausdorffDistance(i, i), 0.0f) << i;
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(g->LookupHausdorffDistance(i, j), g->GetWallNet(i)->CalcHausdorffDistance(g->GetWallNet(j)));
  }
  EXPECT_NEAR(g->LookupHausdorffDistance(4, 3), 0.0f, 1e-6f);
  EXPECT_NEAR(g->LookupHausdorffDistance(3, 4), std::sqrt(98.0f), 1e-4f);
  EXPECT_NEAR(g->LookupHausdorffDistance(0, 1), 2.0f, 1e-6f);
  for (const auto& [row, col] : {std::pair{2, 5}, {5, 2}, {-1, 0}, {0, -1}, {5, 5}})
    EXPECT_EQ(g->LookupHausdorffDistance(row, col), -1.0f) << row << "," << col;
  EXPECT_EQ(g->GetWallNet(5), nullptr);
  EXPECT_EQ(g->GetWallNet(-1), nullptr);

  // The nearest wall over all members, and the member owning it.
  struct Case {
    xVec3 pos;
    u64 owner;
    float dist2;
  };
  const Case cases[] = {
      {{2.3f, 0, 1.95f}, 0xC2, 0.0025f},  // b's top wall
      {{0.5f, 0, 2.3f}, 0xC1, 0.09f},     // above a: a's top wall
  };
  for (const Case& c : cases) {
    zWallNet* owner = nullptr;
    float d2 = -1.0f;
    ASSERT_TRUE(g->FindClosestBoundEdgeIDXZ(c.pos, nullptr, nullptr, nullptr, nullptr, &d2, &owner));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->id, c.owner);
    EXPECT_NEAR(d2, c.dist2, 1e-5f);
  }
  int tri = -1;
  EXPECT_EQ(g->FindWallNetWithPos(xVec3{3, 0, 1.5f}, &tri), g->GetWallNet(1));
  EXPECT_EQ(tri, 1);
}

TEST_F(SceneWallNetTest, GroupMembersThatAreNoWallNetsAreNullAndSkipped) {
  zWallNet* net = Net(0xD1, Square(2, 4, 4));
  Probe(0xD2);  // a scripted object of another type
  zWallNetGroup* g = Group(0xDD, {0xD2, 0xDEAD, 0xD1});
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->GetWallNet(0), nullptr);
  EXPECT_EQ(g->GetWallNet(1), nullptr);
  EXPECT_EQ(g->GetWallNet(2), net);
  EXPECT_EQ(g->GetIndexOfWallNet(nullptr), -1);
  EXPECT_EQ(g->GetIndexOfWallNet(net), 2);
  EXPECT_EQ(g->LookupHausdorffDistance(2, 2), 0.0f);
  for (const auto& [row, col] : {std::pair{0, 0}, {0, 2}, {2, 1}, {1, 1}})
    EXPECT_EQ(g->LookupHausdorffDistance(row, col), -1.0f) << row << "," << col;
  int tri = -1;
  EXPECT_EQ(g->FindWallNetWithPos(xVec3{5, 0, 5.5f}, &tri), net);
  EXPECT_EQ(tri, 1);
  EXPECT_EQ(g->FindWallNetWithPos(xVec3{0, 0, 0}, nullptr), nullptr);
  zWallNet* owner = nullptr;
  EXPECT_TRUE(g->FindClosestBoundEdgeIDXZ(xVec3{0, 0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr, &owner));
  EXPECT_EQ(owner, net);

  zWallNetGroup* empty = Group(0xDE, {});
  EXPECT_EQ(empty->count, 0);
  EXPECT_FALSE(empty->FindClosestBoundEdgeIDXZ(xVec3{0, 0, 0}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(empty->LookupHausdorffDistance(0, 0), -1.0f);
}

TEST_F(SceneWallNetTest, TheTypeRowsCarryTheirRoutines) {
  for (unsigned tid : {Util::RTTID_WallNet, Util::RTTID_WallNetGroup}) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[tid];
    EXPECT_NE(d.fixCB, nullptr) << d.tidName;
    EXPECT_NE(d.createCB, nullptr) << d.tidName;
  }
  EXPECT_EQ(xStrHash("WallNet"), Tools::kWallNetTypeHash);
  EXPECT_EQ(xStrHash("WallNetGroup"), Tools::kWallNetGroupTypeHash);
  EXPECT_EQ(Util::g_rttidDataTable[Util::RTTID_WallNet].wmlType, Tools::kWallNetTypeHash);
  EXPECT_EQ(Util::g_rttidDataTable[Util::RTTID_WallNetGroup].wmlType, Tools::kWallNetGroupTypeHash);
  EXPECT_NE(Schema::FindWmlCase(Tools::kWallNetGroupTypeHash), nullptr);
  for (unsigned tid : {Util::RTTID_WallNet, Util::RTTID_WallNetGroup})
    EXPECT_NE(zSceneGetTypeHook(eSceneTypePhase_SceneSetup, tid), nullptr) << tid;
}

// --- The record ---------------------------------------------------------------------------------

TEST(WallNetRecord, LoadPlacesTheArraysFromTheCounts) {
  const WallNetDescription d = NotchedL();
  LoadedWallNet net(d);
  const Tools::WallNetLayout at = Tools::WallNetLayoutOf(d);
  const u8* base = net.blob.data();
  const zWallNetAsset* a = net.Asset();
  EXPECT_EQ(reinterpret_cast<const u8*>(a->bounds.Get()), base + at.bounds);
  EXPECT_EQ(reinterpret_cast<const u8*>(a->vertices.Get()), base + at.vertices);
  EXPECT_EQ(reinterpret_cast<const u8*>(a->edges.Get()), base + at.edges);
  EXPECT_EQ(reinterpret_cast<const u8*>(a->triangles.Get()), base + at.triangles);
  EXPECT_EQ(reinterpret_cast<const u8*>(a->connections.Get()), base + at.connections);
  EXPECT_EQ(reinterpret_cast<const u8*>(a->spt.Get()), base + at.connections + 6 * 4);
  EXPECT_EQ(a->base.baseType, static_cast<u32>(Util::RTTID_WallNet));
  EXPECT_EQ(net->GetNumberOfBounds(), 2);
  EXPECT_EQ(net->GetNumberOfVertices(), 12);
  EXPECT_EQ(net->GetBound(1)->firstVertex, 8);
  EXPECT_EQ(net->GetVertex(10).x, 0.4f);

  // Empty arrays take no room and get no pointer.
  WallNetDescription bare;
  bare.vertices = {{1, 2, 3}};
  LoadedWallNet one(bare);
  EXPECT_EQ(one.Asset()->bounds.Raw(), 0u);
  EXPECT_EQ(one.Asset()->edges.Raw(), 0u);
  EXPECT_EQ(one.Asset()->triangles.Raw(), 0u);
  EXPECT_EQ(one.Asset()->connections.Raw(), 0u);
  EXPECT_EQ(one.Asset()->spt.Raw(), 0u);
  EXPECT_EQ(reinterpret_cast<const u8*>(one.Asset()->vertices.Get()), one.blob.data() + sizeof(zWallNetAsset));
}

TEST(WallNetRecord, NetsWithIdsOutsideTheirArraysAreRefused) {
  const WallNetDescription d = Tools::GridWallNet(2, 1);
  const Tools::WallNetLayout at = Tools::WallNetLayoutOf(d);
  const std::vector<u8> good = Tools::WriteWallNet(d);
  const int verts = static_cast<int>(d.vertices.size());
  const int edges = Tools::WallNetEdgeCounts(d).first;
  const auto u8At = [](u32 offset, u8 v) { return [=](std::vector<u8>& b) { b[offset] = v; }; };
  const auto be32At = [](u32 offset, u32 v) {
    return [=](std::vector<u8>& b) {
      for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<u8>(v >> (24 - 8 * i));
    };
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<u8>&)> spoil;
    bool refused;
  };
  const Case cases[] = {
      {"as written", [](std::vector<u8>&) {}, false},
      {"an edge naming the vertex past the array", u8At(at.edges + 8 * 2 + 1, static_cast<u8>(verts)), true},
      {"an edge naming the last vertex", u8At(at.edges + 8 * 2 + 1, static_cast<u8>(verts - 1)), false},
      {"a triangle naming the edge past the array", be32At(at.triangles + 8, static_cast<u32>(edges) << 16), true},
      {"a connection naming the triangle past the array", u8At(at.connections + 4 * 1 + 2, 4), true},
      {"a connection naming the last triangle", u8At(at.connections + 4 * 1 + 2, 3), false},
      {"a connection naming none", u8At(at.connections + 4 * 1 + 2, 255), false},
      {"a bound past the vertices", u8At(at.bounds + 1, static_cast<u8>(verts + 1)), true},
      {"a bound ending at the last vertex", u8At(at.bounds + 1, static_cast<u8>(verts)), false},
      {"a negative count", be32At(offsetof(zWallNetAsset, numBounds), 0xFFFFFFFFu), true},
      {"more triangles than ids", be32At(offsetof(zWallNetAsset, numTriangles), 255 + 1), true},
      {"more bound edges than edges", be32At(offsetof(zWallNetAsset, numBoundEdges), static_cast<u32>(edges + 1)),
       true},
      {"an assetSize short of the arrays", be32At(offsetof(zWallNetAsset, assetSize), at.connections), true},
      {"an assetSize past the data", be32At(offsetof(zWallNetAsset, assetSize), static_cast<u32>(good.size() + 4)),
       true},
  };
  for (const Case& c : cases) {
    std::vector<u8> blob = good;
    c.spoil(blob);
    const std::vector<u8> before = blob;
    const Schema::FixResult r = Schema::FixBlob(Util::RTTID_WallNet, blob.data(), static_cast<u32>(blob.size()));
    EXPECT_EQ(r == Schema::FixResult::Refused, c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(blob, before) << c.what << ": a refused net is left as it was";
    }
  }
  // Cut short, the header itself does not fit.
  std::vector<u8> cut(good.begin(), good.begin() + 40);
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_WallNet, cut.data(), 40), Schema::FixResult::Refused);
}

}  // namespace
