// Wall-net queries on small fixture nets: edge sides, random points around a
// position and on a net, circles against walls (a walk that comes back ends),
// swept circles with more walls than the record holds, and the net under a
// point for NPCs, groups and the scene's list.
#include "Core/x/xRand.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/WallNetFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct P2 {
  float x, z;
};

// A net written by the tools' writer and loaded through its type row.
class FixtureNet {
 public:
  FixtureNet(const std::vector<P2>& verts, const std::vector<std::array<int, 3>>& tris, u32 flags = 1,
             float y = 0.0f)
      : FixtureNet(Describe(verts, tris, flags, y)) {}
  explicit FixtureNet(const Tools::WallNetDescription& d) : loaded(std::make_unique<TestSupport::LoadedWallNet>(d)) {
    net = loaded->net.get();
  }

  std::unique_ptr<TestSupport::LoadedWallNet> loaded;
  zWallNet* net;

 private:
  static Tools::WallNetDescription Describe(const std::vector<P2>& verts, const std::vector<std::array<int, 3>>& tris,
                                            u32 flags, float y) {
    Tools::WallNetDescription d;
    d.flags = flags;
    for (const P2& v : verts) d.vertices.push_back(xVec3{v.x, y, v.z});
    d.triangles = tris;
    return d;
  }
};

// A grid of w x h unit squares from the origin, two triangles each, at the
// height tilt x (x + z).
FixtureNet Grid(int w, int h, u32 flags = 1, float tilt = 0.0f) {
  return FixtureNet(Tools::GridWallNet(w, h, flags, tilt));
}

TEST(WallNetGeometry, PointsOnAnEdgeAreOnBothSidesAndNormalsPointInside) {
  FixtureNet f = Grid(1, 1);
  const zWallNet& net = *f.net;
  for (int e = 0; e < 5; ++e) {
    const zWallNetEdge* edge = net.GetEdge(e);
    const xVec3 s = net.GetVertex(edge->srcVertex), d = net.GetVertex(edge->dstVertex);
    const xVec3 mid = (s + d) * 0.5f;
    EXPECT_TRUE(net.IsOnSideOfEdgeXZ(e, mid, true)) << e;
    EXPECT_TRUE(net.IsOnSideOfEdgeXZ(e, mid, false)) << e;
    EXPECT_TRUE(net.IsOnSideOfEdgeXZ(e, s, true) && net.IsOnSideOfEdgeXZ(e, d, false)) << e;
  }
  // Off the line, exactly one side.
  const xVec3 inside{0.25f, 0.0f, 0.75f};
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const int e = net.TriEdgeID(t, k);
      const bool left = net.TriangleIsOnLeftOfEdge(net.GetTriangle(t), k);
      xVec3 n;
      net.GetTriEdgeNormal(t, k, n);
      const zWallNetEdge* edge = net.GetEdge(e);
      const xVec3 mid = (net.GetVertex(edge->srcVertex) + net.GetVertex(edge->dstVertex)) * 0.5f;
      EXPECT_TRUE(net.IsInTriangleXZ(t, mid + n * 0.01f)) << "the normal points into triangle " << t;
      EXPECT_NE(net.IsOnSideOfEdgeXZ(e, mid + n * 0.01f, !left), true);
    }
  EXPECT_EQ(net.FindTriangleIDXZ(inside), 1);
  EXPECT_EQ(net.FindTriangleIDXZ(xVec3{0.5f, 0, 0.5f}), 0) << "the shared diagonal: the lower id";
  EXPECT_EQ(net.FindTriangleIDXZ(xVec3{1.5f, 0, 0.5f}), 255);
}

TEST(WallNetQueries, RandomPointAroundAPositionOffTheNetLeavesTheOutputAlone) {
  FixtureNet f = Grid(2, 2);
  xVec3 out{7, 7, 7};
  EXPECT_FALSE(zIWallNet::FindRandomPositionOnWallNetXZ(f.net, xVec3{5, 0, 5}, 1.0f, out));
  EXPECT_EQ(out.x, 7.0f);
  EXPECT_EQ(out.y, 7.0f);
  EXPECT_EQ(out.z, 7.0f);
  zWallNetPositionXZ off;
  EXPECT_FALSE(zIWallNet::FindRandomPositionOnWallNetXZ(&off, 1.0f, out));
  EXPECT_EQ(out.x, 7.0f);
}

TEST(WallNetQueries, RandomPointAroundAPositionIsInClearLineOrTheCentreAfterTenTries) {
  FixtureNet f = Grid(2, 2);
  // Inside a net of 2 x 2 every candidate within 0.4 of the middle is clear.
  xrand_Seed(7);
  zWallNetPositionXZ centre;
  ASSERT_TRUE(centre.SetupPosition(xVec3{1, 0.5f, 1}, f.net));
  for (int i = 0; i < 20; ++i) {
    xVec3 p;
    ASSERT_TRUE(zIWallNet::FindRandomPositionOnWallNetXZ(&centre, 0.4f, p));
    EXPECT_LE(std::hypot(p.x - 1, p.z - 1), 0.4f + 1e-5f);
    EXPECT_EQ(p.y, 0.5f);
    EXPECT_TRUE(centre.IsInLineOfSight(p));
  }
  // Around a corner with a radius far beyond the net, every candidate can
  // be blocked: the centre comes back after exactly ten draws of two.
  zWallNetPositionXZ corner;
  ASSERT_TRUE(corner.SetupPosition(xVec3{0.001f, 0, 0.001f}, f.net));
  for (u32 seed = 1; seed < 400; ++seed) {
    xrand_Seed(seed);
    bool anyClear = false;
    for (int i = 0; i < 10; ++i) {
      const float angle = 6.2831855f * xurand();
      const float d = 1000.0f * xurand();
      anyClear = anyClear || corner.IsInLineOfSight(xVec3{0.001f + d * std::cos(angle), 0, 0.001f + d * std::sin(angle)});
    }
    if (anyClear) continue;
    xrand_Seed(seed);
    xVec3 p{9, 9, 9};
    ASSERT_TRUE(zIWallNet::FindRandomPositionOnWallNetXZ(&corner, 1000.0f, p));
    EXPECT_EQ(p.x, 0.001f);
    EXPECT_EQ(p.z, 0.001f);
    // Exactly twenty numbers were drawn: the next is the twenty-first.
    xrand_Seed(seed);
    for (int i = 0; i < 20; ++i) xurand();
    const float expected = xurand();
    xrand_Seed(seed);
    zIWallNet::FindRandomPositionOnWallNetXZ(&corner, 1000.0f, p);
    EXPECT_EQ(xurand(), expected);
    return;
  }
  FAIL() << "no seed blocked all ten candidates";
}

TEST(WallNetQueries, RandomPointOnANetLiesOnOneOfItsTriangles) {
  FixtureNet f = Grid(3, 2);
  xrand_Seed(11);
  const int count = f.net->GetNumberOfTriangles();
  ASSERT_EQ(count, 12);
  std::vector<int> hits(count, 0);
  for (int i = 0; i < 1200; ++i) {
    xVec3 p;
    ASSERT_TRUE(zIWallNet::FindRandomPositionOnWallNetXZ(f.net, p));
    const int tri = f.net->FindTriangleIDXZ(p);
    ASSERT_NE(tri, 255) << p.x << "," << p.z;
    ++hits[tri];
  }
  for (int t = 0; t < count; ++t) EXPECT_GT(hits[t], 50) << "triangle " << t;

  // A net without triangles has no point to give.
  Tools::WallNetDescription bare;
  bare.vertices = {{1, 2, 3}};
  FixtureNet none(bare);
  xVec3 out{7, 7, 7};
  EXPECT_FALSE(zIWallNet::FindRandomPositionOnWallNetXZ(none.net, out));
  EXPECT_EQ(out.x, 7.0f);
}

TEST(WallNetQueries, CircleTouchesAWallOnlyWhenItReachesOne) {
  FixtureNet f = Grid(3, 1);
  struct Case {
    xVec3 centre;
    float r;
    bool hits;
  };
  const Case cases[] = {
      {{1.5f, 0, 0.5f}, 0.4f, false},   // clear of every wall
      {{1.5f, 0, 0.5f}, 0.6f, true},    // reaches the long walls
      {{0.5f, 0, 0.5f}, 0.45f, false},  // a link edge within reach, no wall
      {{2.9f, 0, 0.5f}, 0.2f, true},    // the far end
      {{4.0f, 0, 0.5f}, 0.9f, false},   // off the net, the nearest wall 1.0 away
      {{4.0f, 0, 0.5f}, 1.1f, true},
  };
  for (const Case& c : cases) {
    zWallNetPositionXZ at;
    at.SetupPosition(c.centre, f.net);
    EXPECT_EQ(zIWallNet::IntersectsCircle(f.net, &at, c.r), c.hits) << c.centre.x << " r " << c.r;
  }
}

TEST(WallNetQueries, CircleWalkThatComesBackToATriangleEndsWithoutAWall) {
  // Two triangles whose link edges both face the circle: each points the
  // walk to the other.
  std::vector<P2> verts = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  FixtureNet f(verts, {{0, 1, 2}, {0, 2, 3}});
  // Every edge a wall whose neighbour is the other triangle: data that sends
  // the walk back and forth.
  zWallNetAsset* a = f.loaded->Asset();
  for (int e = 0; e < a->numEdges; ++e) a->edges.Get()[e].flags = 0;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) a->connections.Get()[t].conx[k] = static_cast<u8>(1 - t);
  zWallNetPositionXZ at;
  ASSERT_TRUE(at.SetupPosition(xVec3{2.0f, 0, 1.9f}, f.net));
  EXPECT_FALSE(zIWallNet::IntersectsCircle(f.net, &at, 1.0f));
}

zWallNetCollis FreshCollis() {
  zWallNetCollis c{};
  c.calculateDistance = c.calculateNormal = c.calculateExactPoint = true;
  return c;
}

TEST(WallNetQueries, SweepAcrossNineWallsRecordsEightAndTheNearest) {
  // A corridor of 8 squares swept along, drifting towards its long wall:
  // each square's stretch of that wall and the far end are in the way.
  FixtureNet f = Grid(8, 1);
  zWallNetPositionXZ start;
  ASSERT_TRUE(start.SetupPosition(xVec3{0.5f, 0, 0.4f}, f.net));
  const xVec3 dir{1, 0, 0.1f};
  const float radius = 1.0f, distance = 8.0f;

  // The reference: every wall the sweep reaches, triangle by triangle.
  zSweptCircle prepared;
  prepared.PrepareXZ(start.curPos, radius, dir, distance);
  int walls = 0;
  for (int t = 0; t < f.net->GetNumberOfTriangles(); ++t)
    for (int k = 0; k < 3; ++k) {
      zSweptCircle swc = prepared;
      if (f.net->GetTriConx(t, k) == 255 && f.net->TriEdgeIntersectsSweptCircle(t, k, swc, true)) ++walls;
    }
  ASSERT_EQ(walls, 9);

  zWallNetCollis c = FreshCollis();
  ASSERT_TRUE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, radius, distance, c, false));
  EXPECT_TRUE(c.hitIt && c.consumed);
  ASSERT_EQ(c.numberOfCollisions, 8u);
  EXPECT_EQ(c.wallNet, f.net);
  EXPECT_EQ(c.sweepDist, distance);
  u32 nearest = 0;
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(f.net->GetTriConx(c.triIDs[i], 0) == 255 || f.net->GetTriConx(c.triIDs[i], 1) == 255 ||
                  f.net->GetTriConx(c.triIDs[i], 2) == 255,
              true);
    EXPECT_LT(c.edgeIDs[i], f.net->GetNumberOfBoundEdges());
    EXPECT_EQ(c.collisionPoints[i].y, 0.0f);
    EXPECT_NEAR(std::hypot(c.collisionNormals[i].x, c.collisionNormals[i].z), 1.0f, 1e-5f);
    if (c.collisionDist[i] < c.collisionDist[nearest]) nearest = i;
  }
  EXPECT_EQ(c.closestCollision, nearest);
  EXPECT_EQ(c.movableDist, c.collisionDist[nearest]);
  EXPECT_LT(c.movableDist, distance);
  const float k = 1.0f / std::sqrt(1.01f);
  EXPECT_NEAR(c.endPoint.x, 0.5f + c.movableDist * k, 1e-4f);
  EXPECT_NEAR(c.endPoint.z, 0.4f + c.movableDist * 0.1f * k, 1e-4f);
  EXPECT_EQ(c.endPoint.y, 0.0f);

  // Ignoring link edges the walk still crosses them: every wall is a wall
  // edge, so the same walls are found.
  zWallNetCollis same = FreshCollis();
  ASSERT_TRUE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, radius, distance, same, true));
  EXPECT_EQ(same.numberOfCollisions, 8u);
  EXPECT_EQ(same.movableDist, c.movableDist);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(same.edgeIDs[i], c.edgeIDs[i]);
}

TEST(WallNetQueries, SweepIgnoringLinkEdgesSkipsALinkEdgeWithoutANeighbour) {
  // A corridor of two squares whose middle link edge lost its neighbour on
  // the start side: it ends the walk and, unless link edges are ignored,
  // counts as the wall in the way.
  FixtureNet f = Grid(2, 1);
  zWallNetAsset* a = f.loaded->Asset();
  int slot = -1;
  for (int k = 0; k < 3; ++k)
    if (f.net->GetTriConx(0, k) == 3) slot = k;  // triangle 0 meets the second square in its triangle 3
  ASSERT_GE(slot, 0);
  a->connections.Get()[0].conx[slot] = 255;
  zWallNetPositionXZ start;
  ASSERT_TRUE(start.SetupPosition(xVec3{0.6f, 0, 0.3f}, f.net));
  const xVec3 dir{1, 0, 0};
  zWallNetCollis withLinks = FreshCollis(), ignoring = FreshCollis();
  ASSERT_TRUE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, 0.2f, 3.0f, withLinks, false));
  ASSERT_EQ(withLinks.numberOfCollisions, 1u);
  EXPECT_EQ(withLinks.edgeIDs[0], f.net->TriEdgeID(0, slot));
  EXPECT_NEAR(withLinks.movableDist, 0.2f, 1e-5f) << "stopped at x 0.8, touching x 1";
  EXPECT_FALSE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, 0.2f, 3.0f, ignoring, true));
  EXPECT_EQ(ignoring.numberOfCollisions, 0u);
}

TEST(WallNetQueries, SweepThatHitsNothingMovesItsWholeDistance) {
  FixtureNet f = Grid(6, 6);
  zWallNetPositionXZ start;
  ASSERT_TRUE(start.SetupPosition(xVec3{1.0f, 3.0f, 1.0f}, f.net));
  const xVec3 dir{3, 0, 4};
  zWallNetCollis c = FreshCollis();
  c.hitIt = true;
  // From (1, 1) to (2.5, 3): clear of every wall, across several triangles.
  EXPECT_FALSE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, 0.5f, 0.5f, c, true));
  EXPECT_FALSE(c.hitIt);
  EXPECT_TRUE(c.consumed);
  EXPECT_EQ(c.numberOfCollisions, 0u);
  EXPECT_EQ(c.movableDist, 0.5f);
  EXPECT_EQ(c.sweepDist, 0.5f);
  // The end of the requested sweep (the direction is not normalised first).
  EXPECT_NEAR(c.endPoint.x, 1.0f + 3 * 0.5f, 1e-5f);
  EXPECT_NEAR(c.endPoint.z, 1.0f + 4 * 0.5f, 1e-5f);
  EXPECT_EQ(c.endPoint.y, 0.0f);
  // Further, the far walls are in the way, through the link edges.
  zWallNetCollis far = FreshCollis();
  EXPECT_TRUE(zIWallNet::IntersectsSweptCircle(f.net, &start, &dir, 0.5f, 2.0f, far, true));
  EXPECT_GT(far.numberOfCollisions, 0u);

  // A start off the net: nothing hit, consumed.
  zWallNetPositionXZ off;
  off.SetupPosition(xVec3{-3, 0, -3}, f.net);
  zWallNetCollis d = FreshCollis();
  EXPECT_FALSE(zIWallNet::IntersectsSweptCircle(f.net, &off, &dir, 0.5f, 2.0f, d, true));
  EXPECT_TRUE(d.consumed);
  EXPECT_FALSE(d.hitIt);
}

class Steering : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

class FindWallNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene = std::make_unique<zScene>();
    saved = globals.sceneCur;
    globals.sceneCur = scene.get();
  }
  void TearDown() override {
    scene->baseInfo[zWallNet::kRTTID].entz.Release();
    globals.sceneCur = saved;
  }
  // Kept until after the tear-down, which takes the listed ones off the list.
  zWallNet* Keep(FixtureNet f) {
    held.push_back(std::move(f));
    return held.back().net;
  }
  zWallNet* List(FixtureNet f) {
    zWallNet* net = Keep(std::move(f));
    net->baseType = zWallNet::kRTTID;
    scene->baseInfo[zWallNet::kRTTID].entz.Append(net);
    return net;
  }
  std::vector<FixtureNet> held;
  std::unique_ptr<zScene> scene;
  zScene* saved = nullptr;
};

TEST_F(FindWallNetTest, SceneNetsInOrderSkippingOffAndNPCOnlyNetsAsAsked) {
  // Tilted, so that their bounding boxes have height.
  zWallNet* off = List(Grid(2, 2, 0, 0.5f));      // off
  zWallNet* npcOnly = List(Grid(2, 2, 3, 0.5f));  // on, NPCs only
  zWallNet* open = List(Grid(2, 2, 1, 0.5f));     // on
  xBase user(nullptr);
  const xVec3 pos{0.5f, 1.0f, 1.5f};
  struct Case {
    eWallNetUserType type;
    xBase* user;
    bool onlyActive;
    zWallNet* want;
  };
  const Case cases[] = {
      {eWallNetUserType_Player, nullptr, false, off},
      {eWallNetUserType_Player, nullptr, true, npcOnly},  // no user: usability not asked
      {eWallNetUserType_Player, &user, true, open},
      {eWallNetUserType_NPC, &user, true, npcOnly},
  };
  for (const Case& c : cases) {
    int tri = -1;
    EXPECT_EQ(zIWallNet::FindWallNet(pos, c.type, c.user, &tri, c.onlyActive), c.want);
    EXPECT_EQ(tri, c.want->FindTriangleID(pos));
    EXPECT_NE(tri, 255);
  }
  int tri = 0;
  EXPECT_EQ(zIWallNet::FindWallNet(xVec3{5, 0, 5}, eWallNetUserType_Player, nullptr, &tri, false), nullptr);
  EXPECT_EQ(tri, 255);
}

TEST_F(FindWallNetTest, AnNPCUsesItsGroupOrItsOwnNetAndNeverTheScenes) {
  // The NPC's own net is the loaded one its asset names.
  TestSupport::EntityWorld world;
  constexpr u64 kOwn = 0xE1;
  Tools::WallNetDescription d = Tools::GridWallNet(4, 4, 1, 0.5f);
  d.uid = kOwn;
  World::EntityHandleBase* h = world.Add(kOwn, Util::RTTID_WallNet, Tools::WriteWallNet(d));
  ASSERT_NE(h, nullptr);
  h->Activate(Util::Referrer(this));
  auto* own = dynamic_cast<zWallNet*>(h->GetEntity());
  ASSERT_NE(own, nullptr);
  zWallNet* listed = List(Grid(2, 2, 1, 0.5f));
  Vuva::NPCAsset asset{};
  auto* npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
  npc->baseType = zNPCEntity::kRTTID;
  npc->SetNPCAsset(&asset);
  const xVec3 pos{3.5f, 3.5f, 3.5f};
  int tri = -1;
  // No net of its own: none, even over a scene net.
  EXPECT_EQ(npc->GetWallNet(), nullptr);
  EXPECT_EQ(zIWallNet::FindWallNet(xVec3{0.5f, 0.5f, 0.5f}, eWallNetUserType_NPC, npc, &tri, true), nullptr);
  asset.WallNet = 0xDEAD;  // names nothing
  EXPECT_EQ(npc->GetWallNet(), nullptr);

  // Its own net, without a group.
  asset.WallNet = kOwn;
  EXPECT_EQ(npc->GetWallNet(), own);
  EXPECT_EQ(npc->GetWallNetGroup(), nullptr);
  EXPECT_EQ(zIWallNet::FindWallNet(pos, eWallNetUserType_NPC, npc, &tri, true), own);
  EXPECT_EQ(tri, own->FindTriangleID(pos));
  tri = -1;
  EXPECT_EQ(zIWallNet::FindWallNet(xVec3{0.5f, 0.5f, 0.5f} + xVec3{9, 0, 9}, eWallNetUserType_NPC, npc, &tri, true),
            nullptr);
  EXPECT_EQ(tri, -1) << "an NPC's miss leaves the triangle alone";

  // A group of the scene that lists its net: the group answers.
  zWallNetGroup group(nullptr);
  zWallNet* members[2] = {listed, own};
  group.wallNets = members;
  group.count = 2;
  group.baseType = zWallNetGroup::kRTTID;
  scene->baseInfo[zWallNetGroup::kRTTID].entz.Append(&group);
  EXPECT_EQ(npc->GetWallNetGroup(), &group);
  EXPECT_EQ(zIWallNet::FindWallNet(xVec3{0.5f, 0.5f, 0.5f}, eWallNetUserType_NPC, npc, &tri, true), listed)
      << "the group's first net under the point";
  EXPECT_EQ(group.GetIndexOfWallNet(own), 1);
  EXPECT_EQ(group.GetIndexOfWallNet(nullptr), -1);
  group.count = 1;  // no longer lists the NPC's net
  EXPECT_EQ(npc->GetWallNetGroup(), nullptr);
  scene->baseInfo[zWallNetGroup::kRTTID].entz.Remove(&group);
  Memory::Delete(Memory::GlobalHeap, npc);
  h->Deactivate(Util::Referrer(this));
}

}  // namespace
