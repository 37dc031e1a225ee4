/*
 * Checks the triangle, sphere and line tests and the k-d tree queries against slower references:
 * distances in double precision and passes over every triangle. A scene is built into a blob,
 * validated and fixed up in place. Queries walk the tree and hand each leaf they reach to a cache
 * object, whose CollideLeaf collects triangles and returns false to stop the walk. Two-leaf trees
 * pin down what happens exactly on a split value, and damaged blobs check that validation refuses
 * them. The random generators have fixed seeds, so a failure repeats.
 */
#include "Engine/Math/Collide.h"

#include "tools/CollisionScene.h"
#include "tools/KDTreeWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using Math::CollKDTree;
using Math::Vector;
using Math::Vector3;
using Math::Vector4;
using Tri = std::array<u32, 3>;

// ---------------------------------------------------------------------------
// Exact references in double precision

struct D3 {
  double x, y, z;
};
D3 ToD(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The point of triangle abc nearest p.
D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c) {
  // Sorts p into one of seven regions: near a corner, along an edge or over the face. The dot
  // products d1 to d6 place p along ab and ac as seen from each corner and are shared by the later
  // steps. The face formula comes last because it holds only when p projects inside the triangle.
  const D3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  // p lies behind a along both edges, so no point of the triangle is nearer than a itself.
  if (d1 <= 0 && d2 <= 0) return a;
  const D3 bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  // vc, vb and va are the unscaled weights of c, b and a for the projection of p. One that is not
  // positive puts p on or beyond the edge opposite that corner.
  const double vc = d1 * d4 - d3 * d2;
  // d1 - d3 is the squared length of ab, so the quotient is the fraction along the edge. With a at
  // x = 0, b at x = 2 and p at x = 1, d1 = 2 and d3 = -2 give 2 / 4 = 0.5.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const D3 cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  // For edge bc, d4 - d3 measures p from b towards c and d5 - d6 from c towards b; their sum is
  // the squared length of bc.
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // In a triangle without area the three weights are ideally 0, and the <= comparisons above let
  // an edge take p before this division is reached.
  const double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

double PointTriangleDistance(D3 p, D3 a, D3 b, D3 c) {
  const D3 d = p - ClosestOnTriangle(p, a, b, c);
  return std::sqrt(Dot(d, d));
}

// Finds the nearest points p1 + s * d1 and p2 + t * d2. It solves for s as if the lines were
// endless, holds s to the segment and derives t from it; if t has to be held as well, s is worked
// out again for that end.
double SegmentSegmentDistance(D3 p1, D3 q1, D3 p2, D3 q2) {
  const D3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
  double s, t;
  // Squared lengths this small count as a point. Each quotient below divides only by a length that
  // has passed this check.
  if (a <= 1e-30 && e <= 1e-30) {
    s = t = 0;
  } else if (a <= 1e-30) {
    s = 0;
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = Dot(d1, r);
    if (e <= 1e-30) {
      t = 0;
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = Dot(d1, d2), denom = a * e - b * b;
      // Parallel segments have denom 0. Any s will do as a start, and the steps for t below
      // correct the choice.
      s = denom != 0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // s belonged to the t before it was held, so it has to follow the end now chosen, or the
      // distance would come out too large.
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  const D3 d = (p1 + d1 * s) - (p2 + d2 * t);
  return std::sqrt(Dot(d, d));
}

double SegmentTriangleDistance(D3 p, D3 q, D3 a, D3 b, D3 c) {
  // Crossing the triangle: distance 0.
  const D3 n = Cross(b - a, c - a);
  // Signed distances from the plane, scaled by the length of n. The scale cancels out in the
  // quotient below.
  const double dp = Dot(p - a, n), dq = Dot(q - a, n);
  if ((dp <= 0 && dq >= 0) || (dp >= 0 && dq <= 0)) {
    // Equal values can get here only when both are 0, with the segment in the plane. The quotient
    // would be 0 / 0, and the edge distances handle that case.
    if (dp != dq) {
      // dp = 1 and dq = -3 give 1 / 4, so the plane is met a quarter of the way from p to q.
      const D3 x = p + (q - p) * (dp / (dp - dq));
      // The crossing point carries rounding errors and is seldom exactly in the triangle, hence
      // the small tolerance.
      if (PointTriangleDistance(x, a, b, c) < 1e-9) return 0;
    }
  }
  double best = std::min(PointTriangleDistance(p, a, b, c), PointTriangleDistance(q, a, b, c));
  best = std::min(best, SegmentSegmentDistance(p, q, a, b));
  best = std::min(best, SegmentSegmentDistance(p, q, b, c));
  best = std::min(best, SegmentSegmentDistance(p, q, c, a));
  return best;
}

// ---------------------------------------------------------------------------
// Trees

// A tree and its vertex block as loaded: validated, then fixed up in place.
struct LoadedTree {
  Tools::KDTreeBlob blob;
  // Points into blob.tree, so the blob must not be resized after loading, and a copy of this
  // struct would still point into the original's memory.
  CollKDTree* tree = nullptr;

  bool Load(const std::vector<Vector3>& positions, const std::vector<Tri>& tris, int leafSize = 4) {
    if (!Tools::BuildKDTree(positions, tris, blob, Tools::KDTreeOptions{leafSize})) return false;
    tree = reinterpret_cast<CollKDTree*>(blob.tree.data());
    // Both checks have to run before the fix-ups: they read the offsets as stored, while FixHeader
    // and FixVerts replace them with addresses.
    if (!tree->Validate(static_cast<u32>(blob.tree.size()))) return false;
    if (!tree->ValidateVerts(static_cast<u32>(blob.vertices.size()))) return false;
    tree->FixHeader();
    tree->FixVerts(blob.vertices.data());
    return true;
  }
  u32 Count() const { return tree->triangleCount; }
  // The position in the triangle list serves as identity, so t has to be an element of this tree's
  // list and not a copy.
  u32 IndexOf(const CollKDTree::Triangle& t) const { return static_cast<u32>(&t - tree->triangleList.Get()); }
  void Verts(u32 i, Vector3& a, Vector3& b, Vector3& c) const { tree->triangleList.Get()[i].GetVerts(a, b, c); }
};

void MakeScene(std::vector<Vector3>& pos, std::vector<Tri>& tris, int grid, int soup, unsigned seed) {
  Tools::MakeCollisionScene(grid, soup, seed, pos, tris);
}

// Caches.
struct Collect {
  explicit Collect(const LoadedTree* t) : lt(t) {}
  const LoadedTree* lt;
  std::vector<u32> visited;
  int leaves = 0;
  // The leaf count starts at 1 when it is compared, so -1 never matches and the query runs to its
  // end.
  int stopAfter = -1;
  // Records whole leaves without testing any triangle, so it shows which parts of the tree a query
  // reached. The lambda's true only carries on along the run; the value returned at the end
  // decides whether the query continues.
  bool CollideLeaf(const CollKDTree&, const CollKDTree::Triangle* first, void*) {
    ++leaves;
    CollKDTree::ForEachInRun(first, [&](const CollKDTree::Triangle& t) {
      visited.push_back(lt->IndexOf(t));
      return true;
    });
    return leaves != stopAfter;
  }
  // Set() drops repeats. Comparing its size with that of visited tells whether a triangle was
  // handed over twice.
  std::set<u32> Set() const { return std::set<u32>(visited.begin(), visited.end()); }
};

// Triangle() does the exact test and is called both from leaves and by BruteForce. The two results
// can then differ only through the triangles that the tree walk leaves out.
struct SphereHits {
  SphereHits(const LoadedTree* t, const Vector4& s) : lt(t), sphere(s) {}
  const LoadedTree* lt;
  Vector4 sphere;
  std::set<u32> hits;
  bool Triangle(const CollKDTree::Triangle& t) {
    Vector3 a, b, c;
    t.GetVerts(a, b, c);
    if (Math::TriSphereOverlap(sphere, a, b, c)) hits.insert(lt->IndexOf(t));
    return true;
  }
  bool CollideLeaf(const CollKDTree&, const CollKDTree::Triangle* first, void*) {
    return CollKDTree::ForEachInRun(first, [&](const CollKDTree::Triangle& t) { return Triangle(t); });
  }
};

// The nearest hit along a segment, and every triangle the segment meets.
struct LineHits {
  LineHits(const LoadedTree* t, const Vector3& a, const Vector3& b) : lt(t), p0(a), p1(b) {}
  const LoadedTree* lt;
  Vector3 p0, p1;
  // Fractions run from 0 at p0 to 1 at p1, so 1 stands for the far end when nothing nearer was
  // met.
  float best = 1.0f;
  std::set<u32> hits;
  bool Triangle(const CollKDTree::Triangle& t) {
    Vector3 a, b, c;
    t.GetVerts(a, b, c);
    float u;
    // The limit stays 1.0 instead of shrinking to best. Otherwise hits would depend on the order
    // of the leaves and could not be compared with the brute-force set.
    if (Math::TriLineOverlap(u, p0, p1, a, b, c, 1.0f)) {
      hits.insert(lt->IndexOf(t));
      best = std::min(best, u);
    }
    return true;
  }
  bool CollideLeaf(const CollKDTree&, const CollKDTree::Triangle* first, void*) {
    return CollKDTree::ForEachInRun(first, [&](const CollKDTree::Triangle& t) { return Triangle(t); });
  }
};

// Runs a cache's triangle action over every triangle of the tree.
template <typename Cache>
void BruteForce(const LoadedTree& lt, Cache& cache) {
  // Needs a cache with a Triangle() of its own, such as SphereHits or LineHits; Collect has none.
  for (u32 i = 0; i < lt.Count(); ++i) cache.Triangle(lt.tree->triangleList.Get()[i]);
}

class KDTreeScene : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeScene(pos, tris, 30, 200, 3);
    // A fatal failure in SetUp keeps the test body from running on a tree that did not load.
    ASSERT_TRUE(lt.Load(pos, tris));
  }
  std::vector<Vector3> pos;
  std::vector<Tri> tris;
  LoadedTree lt;
};

TEST_F(KDTreeScene, TreeHoldsEveryTriangleOnce) {
  EXPECT_EQ(lt.Count(), tris.size());
  EXPECT_GT(lt.tree->branchCount.Get(), 0u);
  Collect all(&lt);
  Math::CollKDTree_CollideBox(lt.tree, Vector3(-1e9f, -1e9f, -1e9f), Vector3(1e9f, 1e9f, 1e9f), &all,
                              static_cast<void*>(nullptr));
  // The first count would rise if a triangle sat in two leaves, the second would fall if one were
  // missing; only both together prove exactly once.
  EXPECT_EQ(all.visited.size(), tris.size());
  EXPECT_EQ(all.Set().size(), tris.size());
}

TEST_F(KDTreeScene, BoxQueryAgreesWithBruteForce) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-2.0f, 32.0f), h(-1.0f, 5.0f), r(0.05f, 3.0f);
  for (int i = 0; i < 300; ++i) {
    const Vector4 sphere(u(gen), h(gen), u(gen), r(gen));
    // The box just encloses the sphere, so a triangle that overlaps the sphere also reaches into
    // the box.
    const Vector3 lo(sphere.x - sphere.w, sphere.y - sphere.w, sphere.z - sphere.w);
    const Vector3 hi(sphere.x + sphere.w, sphere.y + sphere.w, sphere.z + sphere.w);
    SphereHits viaTree(&lt, sphere), brute(&lt, sphere);
    EXPECT_TRUE(Math::CollKDTree_CollideBox(lt.tree, lo, hi, &viaTree, static_cast<void*>(nullptr)));
    BruteForce(lt, brute);
    EXPECT_EQ(viaTree.hits, brute.hits) << i;

    // Every triangle whose bounds overlap the box lies in a visited leaf.
    Collect visited(&lt);
    Math::CollKDTree_CollideBox(lt.tree, lo, hi, &visited, static_cast<void*>(nullptr));
    const std::set<u32> seen = visited.Set();
    for (u32 t = 0; t < lt.Count(); ++t) {
      Vector3 a, b, c, tmin, tmax;
      lt.Verts(t, a, b, c);
      Math::Min(tmin, a, b);
      Math::Min(tmin, tmin, c);
      Math::Max(tmax, a, b);
      Math::Max(tmax, tmax, c);
      // The comparisons are strict because a box that merely touches a triangle's bounds may miss
      // its leaf, as the tests of the split bounds show further down.
      const bool overlaps = tmin.x < hi.x && tmax.x > lo.x && tmin.y < hi.y && tmax.y > lo.y && tmin.z < hi.z &&
                            tmax.z > lo.z;
      if (overlaps) {
        EXPECT_TRUE(seen.count(t)) << "box " << i << " triangle " << t;
      }
    }
  }
}

TEST_F(KDTreeScene, LineQueryAgreesWithBruteForce) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(-2.0f, 32.0f), h(-2.0f, 8.0f);
  int hitCount = 0;
  for (int i = 0; i < 500; ++i) {
    const Vector3 p0(u(gen), h(gen), u(gen));
    // Half the segments drop straight down like the shadow rays, the rest
    // run in any direction.
    const Vector3 p1 = (i % 2) ? Vector3(p0.x, -3.0f, p0.z) : Vector3(u(gen), h(gen), u(gen));
    CollKDTree::LineGradient g;
    // The gradient has to be set from the same two points that the query gets.
    g.Set(p0, p1);
    LineHits viaTree(&lt, p0, p1), brute(&lt, p0, p1);
    EXPECT_TRUE(Math::CollKDTree_CollideLine(lt.tree, p0, p1, g, &viaTree, static_cast<void*>(nullptr)));
    BruteForce(lt, brute);
    EXPECT_EQ(viaTree.hits, brute.hits) << i;
    // An exact comparison is right here: both sides take the minimum of the same function's
    // results for the same triangles.
    EXPECT_EQ(viaTree.best, brute.best) << i;
    hitCount += !brute.hits.empty();
  }
  EXPECT_GT(hitCount, 250);  // the test exercises hits, not only misses
}

TEST_F(KDTreeScene, CapsuleQueryVisitsEveryTriangleWithinItsRadius) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<float> u(-2.0f, 32.0f), h(-2.0f, 8.0f), r(0.0f, 1.5f);
  for (int i = 0; i < 200; ++i) {
    const Vector4 p0(u(gen), h(gen), u(gen), r(gen));
    // u / 34 - 0.5 lies between about -0.56 and 0.44, so the end is at most about 4.5 units from
    // the start along x and along z. Short capsules leave the walk something to prune.
    const Vector3 p1(p0.x + 8 * (u(gen) / 34 - 0.5f), h(gen), p0.z + 8 * (u(gen) / 34 - 0.5f));
    CollKDTree::LineGradient g;
    g.Set(Vector3(p0.x, p0.y, p0.z), p1);
    Collect visited(&lt);
    EXPECT_TRUE(Math::CollKDTree_CollideCapsule(lt.tree, p0, p1, g, &visited, static_cast<void*>(nullptr)));
    const std::set<u32> seen = visited.Set();
    int near = 0;
    for (u32 t = 0; t < lt.Count(); ++t) {
      Vector3 a, b, c;
      lt.Verts(t, a, b, c);
      const double d = SegmentTriangleDistance(ToD(Vector3(p0.x, p0.y, p0.z)), ToD(p1), ToD(a), ToD(b), ToD(c));
      // The reference is in double precision and the query in float, so triangles within 1e-4 of
      // the surface are not demanded. Extra visits are allowed, since a leaf is handed over whole.
      if (d < p0.w - 1e-4) {
        ++near;
        EXPECT_TRUE(seen.count(t)) << "capsule " << i << " triangle " << t << " at " << d;
      }
    }
    // The traversal prunes: it visits far fewer triangles than the tree has.
    if (near < 20) {
      EXPECT_LT(seen.size(), lt.Count() / 4) << i;
    }
  }
}

TEST_F(KDTreeScene, CacheStopsTheQuery) {
  Collect first(&lt);
  first.stopAfter = 1;
  // The query passes the cache's refusal on as its own false result, and the leaf count proves
  // that no further leaf was handed over.
  EXPECT_FALSE(Math::CollKDTree_CollideBox(lt.tree, Vector3(-1e9f, -1e9f, -1e9f), Vector3(1e9f, 1e9f, 1e9f), &first,
                                           static_cast<void*>(nullptr)));
  EXPECT_EQ(first.leaves, 1);
  CollKDTree::LineGradient g;
  g.Set(Vector3(0, 10, 0), Vector3(30, -5, 30));
  Collect line(&lt);
  line.stopAfter = 2;
  EXPECT_FALSE(Math::CollKDTree_CollideLine(lt.tree, Vector3(0, 10, 0), Vector3(30, -5, 30), g, &line,
                                            static_cast<void*>(nullptr)));
  EXPECT_EQ(line.leaves, 2);
}

TEST_F(KDTreeScene, VertexPointersUnfixAndFixAgain) {
  // A copy of the tree with its addresses in place; the second fix-up has to reproduce it byte for
  // byte.
  const std::vector<u8> fixed(lt.blob.tree.begin(), lt.blob.tree.end());
  lt.tree->UnfixVerts(lt.blob.vertices.data());
  // A vertex is three floats, so an offset into the vertex block is a multiple of 12.
  EXPECT_EQ(lt.tree->triangleList.Get()[0].v0.Raw() % 12, 0u);  // back to an offset
  EXPECT_LT(lt.tree->triangleList.Get()[0].v0.Raw(), lt.blob.vertices.size());
  lt.tree->FixVerts(lt.blob.vertices.data());
  EXPECT_EQ(std::memcmp(fixed.data(), lt.blob.tree.data(), fixed.size()), 0);
}

// ---------------------------------------------------------------------------
// Small trees with known splits

// Two triangles in the floor (y = 0), split along x: the left one spans
// x in [0, leftMax] with an edge on x = leftMax, the right one x in
// [rightMin, rightMin + 1] with an edge on x = rightMin.
struct TwoLeaves {
  std::vector<Vector3> pos;
  std::vector<Tri> tris{{0, 1, 2}, {3, 4, 5}};
  LoadedTree lt;
  TwoLeaves(float leftMax, float rightMin) {
    pos = {Vector3(0, 0, 0), Vector3(leftMax, 0, 1), Vector3(leftMax, 0, 0),
           Vector3(rightMin, 0, 0), Vector3(rightMin, 0, 1), Vector3(rightMin + 1, 0, 0)};
    // A leaf size of 1 forces the two triangles into separate leaves under a single branch.
    EXPECT_TRUE(lt.Load(pos, tris, 1));
    EXPECT_EQ(lt.tree->branchCount.Get(), 1u);
    const CollKDTree::Branch& b = lt.tree->BranchAt(lt.tree->Root());
    EXPECT_EQ(b.Axis(), 0);
    // A branch stores two bounds: the largest x of the left child and the smallest x of the right
    // one. They may leave a gap, as with 1 and 2, or coincide.
    EXPECT_EQ(b.leftValue.Get(), leftMax);
    EXPECT_EQ(b.rightValue.Get(), rightMin);
  }
  // The triangle index that names the left triangle's leaf.
  u32 Left() const { return lt.tree->TriangleAt(lt.tree->BranchAt(lt.tree->Root()).leftInfo) - lt.tree->triangleList.Get(); }
  std::vector<u32> Box(const Vector3& lo, const Vector3& hi) {
    Collect c(&lt);
    Math::CollKDTree_CollideBox(lt.tree, lo, hi, &c, static_cast<void*>(nullptr));
    // Returned in the order of the visits, not sorted, because the tests also check which child
    // comes first.
    return c.visited;
  }
  std::vector<u32> Capsule(const Vector3& p0, const Vector3& p1, float r) {
    CollKDTree::LineGradient g;
    g.Set(p0, p1);
    Collect c(&lt);
    // The radius travels in the w component of the start point.
    Math::CollKDTree_CollideCapsule(lt.tree, Vector4(p0.x, p0.y, p0.z, r), p1, g, &c, static_cast<void*>(nullptr));
    return c.visited;
  }
};

TEST(KDTreeBoundaries, BoxTouchingTheRightBoundVisitsTheRightChild) {
  TwoLeaves s(1.0f, 2.0f);
  const u32 left = s.Left(), right = 1 - left;
  // The right child begins at x = 2. A box ending at 2.0 reaches it, while one ending at 1.999
  // does not.
  EXPECT_EQ(s.Box(Vector3(0.5f, -1, 0), Vector3(2.0f, 1, 1)), (std::vector<u32>{left, right}));
  EXPECT_EQ(s.Box(Vector3(0.5f, -1, 0), Vector3(1.999f, 1, 1)), (std::vector<u32>{left}));
}

TEST(KDTreeBoundaries, BoxTouchingTheLeftBoundSkipsTheLeftChild_ConsoleQuirk) {
  // The left child holds x <= 1; a box starting exactly at x = 1 still meets
  // its edge, but the traversal goes right only.
  TwoLeaves s(1.0f, 2.0f);
  const u32 left = s.Left(), right = 1 - left;
  EXPECT_EQ(s.Box(Vector3(1.0f, -1, 0), Vector3(3.0f, 1, 1)), (std::vector<u32>{right}));
  // 0.999 is below the left bound of 1, which brings the left child back, and it is visited first.
  EXPECT_EQ(s.Box(Vector3(0.999f, -1, 0), Vector3(3.0f, 1, 1)), (std::vector<u32>{left, right}));
}

TEST(KDTreeBoundaries, SegmentInOneRegionNeverVisitsTheOther) {
  TwoLeaves s(1.0f, 2.0f);
  const u32 left = s.Left(), right = 1 - left;
  // The segment covers x from 0.2 to 0.6 and the right region begins at 2.0, a gap of 1.4. Below,
  // a radius of 1.3 reaches only to 1.9 and one of 1.5 reaches 2.1.
  EXPECT_EQ(s.Capsule(Vector3(0.2f, 1, 0.5f), Vector3(0.6f, -1, 0.2f), 0.0f), (std::vector<u32>{left}));
  EXPECT_EQ(s.Capsule(Vector3(2.2f, 1, 0.5f), Vector3(2.9f, -1, 0.2f), 0.0f), (std::vector<u32>{right}));
  // A radius that keeps the capsule out of the right region.
  EXPECT_EQ(s.Capsule(Vector3(0.2f, 1, 0.5f), Vector3(0.6f, -1, 0.2f), 1.3f), (std::vector<u32>{left}));
  // One that reaches it.
  EXPECT_EQ(s.Capsule(Vector3(0.2f, 1, 0.5f), Vector3(0.6f, -1, 0.2f), 1.5f), (std::vector<u32>{left, right}));
  // Crossing both, front to back from the start.
  EXPECT_EQ(s.Capsule(Vector3(3.0f, 0.5f, 0.5f), Vector3(0.0f, -0.5f, 0.5f), 0.0f), (std::vector<u32>{right, left}));
  // The same stretch walked the other way turns the order round: the child holding the start comes
  // first, which lets a search for the nearest hit meet near triangles early.
  EXPECT_EQ(s.Capsule(Vector3(0.0f, 0.5f, 0.5f), Vector3(3.0f, -0.5f, 0.5f), 0.0f), (std::vector<u32>{left, right}));
}

TEST(KDTreeBoundaries, LineOnTheSplitPlaneVisitsOnlyTheRightChild_ConsoleQuirk) {
  // Two floor triangles sharing the edge x = 1, which is the split plane.
  TwoLeaves s(1.0f, 1.0f);
  const u32 right = 1 - s.Left();
  const Vector3 p0(1.0f, 1.0f, 0.25f), p1(1.0f, -1.0f, 0.25f);
  EXPECT_EQ(s.Capsule(p0, p1, 0.0f), (std::vector<u32>{right}));

  // The nearest hit still agrees with the brute-force search: the right
  // triangle holds the shared edge too.
  CollKDTree::LineGradient g;
  g.Set(p0, p1);
  LineHits viaTree(&s.lt, p0, p1), brute(&s.lt, p0, p1);
  Math::CollKDTree_CollideLine(s.lt.tree, p0, p1, g, &viaTree, static_cast<void*>(nullptr));
  BruteForce(s.lt, brute);
  // The line falls from y = 1 to y = -1 and meets the floor halfway.
  EXPECT_EQ(viaTree.best, 0.5f);
  EXPECT_EQ(viaTree.best, brute.best);
}

TEST(KDTreeBoundaries, LineAlongAnEdgeInThePlaneMisses) {
  TwoLeaves s(1.0f, 1.0f);
  const Vector3 p0(1.0f, 0.0f, -1.0f), p1(1.0f, 0.0f, 2.0f);  // along the shared edge, in the floor
  CollKDTree::LineGradient g;
  g.Set(p0, p1);
  LineHits viaTree(&s.lt, p0, p1), brute(&s.lt, p0, p1);
  Math::CollKDTree_CollideLine(s.lt.tree, p0, p1, g, &viaTree, static_cast<void*>(nullptr));
  BruteForce(s.lt, brute);
  // A segment lying in a triangle's own plane counts as a miss, so neither way of searching
  // reports the edge it runs along.
  EXPECT_TRUE(viaTree.hits.empty());
  EXPECT_TRUE(brute.hits.empty());
}

TEST(KDTreeBoundaries, TreeWithoutBranchesIsOneLeaf) {
  std::vector<Vector3> pos;
  std::vector<Tri> tris;
  MakeScene(pos, tris, 2, 3, 1);
  LoadedTree lt;
  // The leaf size is larger than the number of triangles, so nothing is split.
  ASSERT_TRUE(lt.Load(pos, tris, 100));
  EXPECT_EQ(lt.tree->branchCount.Get(), 0u);
  EXPECT_EQ(lt.tree->Root(), CollKDTree::kRootLeaf);
  Collect c(&lt);
  // Without a branch there is no bound to compare the box with, so the leaf is handed over
  // wherever the box lies, and rejecting its triangles is left to the cache.
  Math::CollKDTree_CollideBox(lt.tree, Vector3(50, 50, 50), Vector3(51, 51, 51), &c, static_cast<void*>(nullptr));
  EXPECT_EQ(c.leaves, 1);
  EXPECT_EQ(c.visited.size(), tris.size());
}

TEST(KDTreeBoundaries, EmptyTreeVisitsNothing) {
  LoadedTree lt;
  ASSERT_TRUE(lt.Load({}, {}));
  Collect c(&lt);
  // True means that no cache stopped the query, which also holds when there was nothing to visit.
  EXPECT_TRUE(Math::CollKDTree_CollideBox(lt.tree, Vector3(-1, -1, -1), Vector3(1, 1, 1), &c, static_cast<void*>(nullptr)));
  CollKDTree::LineGradient g;
  g.Set(Vector3(0, 1, 0), Vector3(0, -1, 0));
  EXPECT_TRUE(Math::CollKDTree_CollideLine(lt.tree, Vector3(0, 1, 0), Vector3(0, -1, 0), g, &c, static_cast<void*>(nullptr)));
  EXPECT_EQ(c.leaves, 0);
}

// ---------------------------------------------------------------------------
// Loading refuses malformed trees

class KDTreeLoading : public ::testing::Test {
 public:
  // The members are public because the corruption lambdas reach them through a reference to
  // KDTreeLoading, which protected access from the derived test class would not allow.
  void SetUp() override {
    std::vector<Vector3> pos;
    std::vector<Tri> tris;
    MakeScene(pos, tris, 4, 4, 2);
    ASSERT_TRUE(Tools::BuildKDTree(pos, tris, blob, Tools::KDTreeOptions{2}));
    // The tests need a branch whose child is a branch, and a tree too small would not have one.
    ASSERT_GE(Header()->branchCount.Get(), 3u);
  }
  CollKDTree* Header() { return reinterpret_cast<CollKDTree*>(blob.tree.data()); }
  // The header's lists are not fixed up yet, so the address is worked out from the layout: a
  // 16-byte header, 16 bytes for each branch, then the triangles. With 3 branches the triangles
  // start at byte 64.
  CollKDTree::Branch* Branches() { return reinterpret_cast<CollKDTree::Branch*>(blob.tree.data() + 16); }
  CollKDTree::Triangle* Triangles() {
    return reinterpret_cast<CollKDTree::Triangle*>(blob.tree.data() + 16 + 16 * Header()->branchCount.Get());
  }
  bool Valid() { return Header()->Validate(static_cast<u32>(blob.tree.size())); }
  bool ValidVerts() { return Header()->ValidateVerts(static_cast<u32>(blob.vertices.size())); }
  // A branch whose left child is a branch.
  CollKDTree::Branch& Parent() {
    // A clear kRefLeaf bit marks a reference to a branch. If no left child is one, the root stands
    // in.
    for (u32 i = 0; i < Header()->branchCount.Get(); ++i)
      if (!(Branches()[i].leftInfo.Get() & CollKDTree::kRefLeaf)) return Branches()[i];
    return Branches()[0];
  }
  Tools::KDTreeBlob blob;
};

TEST_F(KDTreeLoading, WellFormedTreeIsAccepted) {
  EXPECT_TRUE(Valid());
  EXPECT_TRUE(ValidVerts());
  CollKDTree_FixHeader(blob.tree.data());
  // The header holds offsets until the fix-up, which has to arrive at the same addresses as the
  // layout above.
  EXPECT_EQ(reinterpret_cast<u8*>(Header()->branchList.Get()), blob.tree.data() + 16);
  EXPECT_EQ(Header()->triangleList.Get(), Triangles());
}

TEST_F(KDTreeLoading, MalformedTreesAreRefused) {
  const std::vector<u8> good = blob.tree;
  struct Corruption {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and get the fixture as
    // an argument.
    void (*apply)(KDTreeLoading&);
  } cases[] = {
      {"truncated", [](KDTreeLoading& t) { t.blob.tree.resize(t.blob.tree.size() - 1); }},
      {"header only", [](KDTreeLoading& t) { t.blob.tree.resize(8); }},
      {"branch count past the data", [](KDTreeLoading& t) { t.Header()->branchCount = 0x10000000u; }},
      {"triangle count past the data", [](KDTreeLoading& t) { t.Header()->triangleCount += 1u; }},
      {"branches without triangles", [](KDTreeLoading& t) {
         t.Header()->triangleCount = 0u;
         // The data is shortened to match the new counts, so that the refusal comes from the
         // branches and not from a wrong length.
         t.blob.tree.resize(16 + 16 * t.Header()->branchCount.Get());
       }},
      {"leaf past the triangles", [](KDTreeLoading& t) {
         // A reference is a byte offset moved up by 4 with flags in the low bits. Records are 16
         // bytes long, so count * 16 is the first offset past the list: with 10 triangles 160,
         // where 144 is the last valid one.
         t.Branches()[0].rightInfo = (t.Header()->triangleCount.Get() * 16u) << 4 | CollKDTree::kRefLeaf;
       }},
      {"branch past the branches", [](KDTreeLoading& t) {
         t.Branches()[0].rightInfo = (t.Header()->branchCount.Get() * 16u) << 4 | CollKDTree::kRootBranch;
       }},
      {"reference between records", [](KDTreeLoading& t) { t.Branches()[0].rightInfo = 8u << 4 | CollKDTree::kRootBranch; }},
      {"split axis 3", [](KDTreeLoading& t) { t.Branches()[0].leftInfo |= 3u << 2; }},
      {"cycle back to the root", [](KDTreeLoading& t) {
         // 0xC keeps the two axis bits and replaces the rest with a reference to the root. Only
         // the loop is wrong then, and Validate has to notice it instead of following it for ever.
         CollKDTree::Branch& p = t.Parent();
         p.leftInfo = (p.leftInfo.Get() & 0xCu) | CollKDTree::kRootBranch;
       }},
      {"run past the last triangle", [](KDTreeLoading& t) {
         CollKDTree::Triangle& last = t.Triangles()[t.Header()->triangleCount.Get() - 1];
         // kMore promises another triangle in the same run, but behind the last one the data ends.
         last.v1flags |= CollKDTree::Triangle::kMore;
       }},
  };
  for (const Corruption& c : cases) {
    // Each case starts from the undamaged bytes, so corruptions do not add up and shortened data
    // gets its length back.
    blob.tree = good;
    c.apply(*this);
    EXPECT_FALSE(Valid()) << c.what;
  }
  blob.tree = good;
  EXPECT_TRUE(Valid());
}

TEST_F(KDTreeLoading, TreeDeeperThanTheQueryStackIsRefused) {
  // A chain of branches, each with a leaf on the left.
  auto chain = [](u32 depth) {
    // Header, the branches and a single triangle, which every leaf in the chain refers to.
    std::vector<u8> data(16 + 16 * depth + 16);
    auto* h = reinterpret_cast<CollKDTree*>(data.data());
    h->branchCount = depth;
    h->triangleCount = 1u;
    auto* b = reinterpret_cast<CollKDTree::Branch*>(data.data() + 16);
    for (u32 i = 0; i < depth; ++i) {
      b[i].leftInfo = CollKDTree::kRefLeaf;
      // Links to the next record, with the last branch closing the chain on a leaf. For depth 2,
      // branch 0 points to offset 16 and branch 1 to the triangle.
      b[i].rightInfo = (i + 1 < depth) ? ((i + 1) * 16u) << 4 | CollKDTree::kRootBranch : CollKDTree::kRefLeaf;
      b[i].leftValue = 0.0f;
      b[i].rightValue = 0.0f;
    }
    auto* t = reinterpret_cast<CollKDTree::Triangle*>(data.data() + 16 + 16 * depth);
    t->v0.SetRaw(0);
    // The second and third vertex are stored relative to v0, counted in floats above the low 12
    // bits: 3 floats are one vertex on, 6 are two.
    t->v1flags = 3 << 12;
    t->v2flags = 6 << 12;
    t->offset = 0u;
    return data;
  };
  // The limit itself has to pass and one more has to fail. The two trees differ only in depth, so
  // nothing else can cause the refusal.
  std::vector<u8> ok = chain(CollKDTree::kMaxDepth);
  EXPECT_TRUE(reinterpret_cast<CollKDTree*>(ok.data())->Validate(static_cast<u32>(ok.size())));
  std::vector<u8> deep = chain(CollKDTree::kMaxDepth + 1);
  EXPECT_FALSE(reinterpret_cast<CollKDTree*>(deep.data())->Validate(static_cast<u32>(deep.size())));
}

TEST_F(KDTreeLoading, VerticesOutsideTheBlockAreRefused) {
  CollKDTree::Triangle& t = Triangles()[0];
  const u32 v0 = t.v0.Raw();
  // A vertex takes 12 bytes; starting 8 before the end, it would run 4 bytes over.
  t.v0.SetRaw(static_cast<u32>(blob.vertices.size()) - 8);
  EXPECT_FALSE(ValidVerts());
  t.v0.SetRaw(v0 + 2);  // not on a float
  EXPECT_FALSE(ValidVerts());
  t.v0.SetRaw(v0);
  const s32 v1 = t.v1flags;
  // The distance is relative to v0 and counted in floats. For v0 = 24, float 6, it is -9, which
  // leads to float -3, one vertex before the block.
  t.v1flags = static_cast<s32>(-(static_cast<s32>(v0 / 4) + 3) * 4096);  // before the block
  EXPECT_FALSE(ValidVerts());
  t.v1flags = v1;
  // With the old values back the check passes, so the refusals came from the changes.
  EXPECT_TRUE(ValidVerts());
}

TEST(KDTreeWriter, RefusesBadIndices) {
  Tools::KDTreeBlob blob;
  // There is one vertex, so index 1 is already out of range.
  EXPECT_FALSE(Tools::BuildKDTree({Vector3(0, 0, 0)}, {{0, 0, 1}}, blob));
}

// ---------------------------------------------------------------------------
// Exact primitive tests

TEST(CollideTriangle, LineHitsFacesEdgesAndVertices) {
  const Vector3 a(0, 0, 0), b(2, 0, 0), c(0, 0, 2);
  float t = -1.0f;
  EXPECT_TRUE(Math::TriLineOverlap(t, Vector3(0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f), a, b, c, 1.0f));
  EXPECT_EQ(t, 0.5f);
  // From y = -1 up to y = 3 the floor is met after 1 of 4 units. The hit comes from below here, so
  // the side does not matter.
  EXPECT_TRUE(Math::TriLineOverlap(t, Vector3(0.5f, -1, 0.5f), Vector3(0.5f, 3, 0.5f), a, b, c, 1.0f));  // both sides
  EXPECT_EQ(t, 0.25f);
  struct Case {
    Vector3 at;
    bool hit;
  } cases[] = {
      {Vector3(1, 0, 0), true},      // on edge ab (w = 0)
      {Vector3(0, 0, 1), true},      // on edge ac (s = 0)
      {Vector3(1, 0, 1), true},      // on edge bc (s + w = 1)
      {Vector3(0, 0, 0), true},      // vertex
      {Vector3(2, 0, 0), true},      // vertex
      {Vector3(1.25f, 0, 1), false},  // just outside bc
      {Vector3(-0.25f, 0, 1), false},
  };
  for (const Case& k : cases) {
    // Drops a vertical line through each point. At (1.25, 1) the two edge fractions are 0.625 and
    // 0.5, which add up to 1.125 and so lie beyond bc.
    EXPECT_EQ(Math::TriLineOverlap(t, Vector3(k.at.x, 1, k.at.z), Vector3(k.at.x, -1, k.at.z), a, b, c, 1.0f), k.hit)
        << k.at.x << "," << k.at.z;
  }
  // In the plane: a miss even across the triangle.
  EXPECT_FALSE(Math::TriLineOverlap(t, Vector3(-1, 0, 0.5f), Vector3(3, 0, 0.5f), a, b, c, 1.0f));
  // tMax limits the hit: a nearest-hit search passes the best so far.
  EXPECT_FALSE(Math::TriLineOverlap(t, Vector3(0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f), a, b, c, 0.4f));
  // The segment ends at y = 0.5, above the floor; its line would reach it only at t = 2.
  EXPECT_FALSE(Math::TriLineOverlap(t, Vector3(0.5f, 1, 0.5f), Vector3(0.5f, 0.5f, 0.5f), a, b, c, 1.0f));
}

TEST(CollideTriangle, SphereEdgeTest) {
  // The squared radius of a ball around the origin; the segment's ends are given relative to its
  // centre.
  const float rr = 1.0f;
  EXPECT_TRUE(Math::SphereEdgeTest(rr, Vector3(-0.5f, 0, 0), Vector3(0.5f, 0, 0)));  // both ends inside
  EXPECT_TRUE(Math::SphereEdgeTest(rr, Vector3(-5, 0.5f, 0), Vector3(5, 0.5f, 0)));  // passes through
  EXPECT_FALSE(Math::SphereEdgeTest(rr, Vector3(-5, 1.5f, 0), Vector3(5, 1.5f, 0)));  // passes by
  EXPECT_FALSE(Math::SphereEdgeTest(rr, Vector3(2, 0, 0), Vector3(5, 0, 0)));  // the line meets it, the segment not
  // A segment without length gives false even at the centre, so corners need a test of their own.
  EXPECT_FALSE(Math::SphereEdgeTest(rr, Vector3(0, 0, 0), Vector3(0, 0, 0)));  // no segment
}

TEST(CollideTriangle, SphereOverlapAgreesWithTheExactDistance) {
  std::mt19937 gen(21);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f), r(0.01f, 1.5f);
  int overlaps = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vector3 a(u(gen), u(gen), u(gen)), b(u(gen), u(gen), u(gen)), c(u(gen), u(gen), u(gen));
    const Vector4 s(u(gen), u(gen), u(gen), r(gen));
    const double d = PointTriangleDistance(ToD(Vector3(s.x, s.y, s.z)), ToD(a), ToD(b), ToD(c));
    const bool got = Math::TriSphereOverlap(s, a, b, c);
    // Within a ten-thousandth of the radius float rounding may decide either way, so only clear
    // cases are checked.
    if (d < s.w * (1 - 1e-4)) {
      EXPECT_TRUE(got) << i << " distance " << d << " radius " << s.w;
    } else if (d > s.w * (1 + 1e-4)) {
      EXPECT_FALSE(got) << i << " distance " << d << " radius " << s.w;
    }
    overlaps += got;
  }
  // Guards against a sampling range that would yield almost nothing but misses and so prove
  // little.
  EXPECT_GT(overlaps, 2000);
}

// Axis-aligned triangles put many centres exactly on the borders between
// the regions of a corner and of an edge (a centre level with a corner along
// an edge's direction). Every centre of a quarter-unit lattice around two
// such triangles, with radii between the plane's distance and the nearest
// corner's, is answered by the nearest point of the triangle. One of them:
// the centre level with corner (0, 0, 0) along the x edge, behind it in z and
// above the plane, where only the corner is near. Triangles without area
// (three corners on a line, two corners at one place) have no plane: their
// nearest points lie on their edges and corners, and centres level with a
// corner along the line lie on the borders of its region.
TEST(CollideTriangle, SphereOverlapOnRegionBordersAgreesWithTheExactDistance) {
  // The plane is only 0.5 away, within the radius of 1, but the corner lies sqrt(0.25 + 1) away.
  // Testing the plane and edge directions alone would not settle it.
  EXPECT_FALSE(Math::TriSphereOverlap(Vector4(0, 0.5f, -1, 1), Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)))
      << "the nearest point, the corner, is 1.118 away";
  const std::array<Vector3, 3> triangles[] = {{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)},
                                              {Vector3(0, 0, 0), Vector3(0, 2, 0), Vector3(2, 2, 0)},
                                              {Vector3(0, 0, 0), Vector3(1, 1, 0.5f), Vector3(2, 2, 1)},
                                              {Vector3(0, 1, 0), Vector3(2, 1, 1), Vector3(2, 1, 1)}};
  int checked = 0, met = 0;
  for (const auto& t : triangles)
    for (int i = -8; i <= 12; ++i)
      for (int j = -8; j <= 12; ++j)
        for (int k = -8; k <= 12; ++k)
          for (float radius : {0.3f, 0.7f, 1.1f}) {
            // Runs from -2 to 3 in steps of 0.25, which a float holds exactly, so centres fall on
            // the borders themselves and not just beside them.
            const Vector4 s(i * 0.25f, j * 0.25f, k * 0.25f, radius);
            const double d = PointTriangleDistance(ToD(Vector3(s.x, s.y, s.z)), ToD(t[0]), ToD(t[1]), ToD(t[2]));
            if (std::fabs(d - radius) < 1e-4) continue;  // touching: either answer
            const bool got = Math::TriSphereOverlap(s, t[0], t[1], t[2]);
            ASSERT_EQ(got, d < radius) << "centre " << s.x << ", " << s.y << ", " << s.z << " radius " << radius
                                       << " distance " << d;
            ++checked;
            met += got;
          }
  EXPECT_GT(met, 1000);
  // 4 triangles x 21 x 21 x 21 centres x 3 radii make 111132 samples; well under half of them may
  // be dropped as touching.
  EXPECT_GT(checked, 50000);
}

TEST(CollideTriangle, VertexOnTheSphereIsCaughtByTheEdgeTest) {
  // |A|^2 = rr exactly: not inside for the vertex test, but the edges from
  // it reach into the ball.
  EXPECT_TRUE(Math::TriSphereOverlap(Vector4(0, 0, 0, 1), Vector3(1, 0, 0), Vector3(3, 0, 0.5f), Vector3(3, 0, -0.5f)));
  EXPECT_TRUE(Math::SphereEdgeTest(1.0f, Vector3(1, 0, 0), Vector3(3, 0, 0.5f)));
  // A radius of 0.999 leaves the nearest corner just outside, and the other two corners lie
  // farther off in x.
  EXPECT_FALSE(Math::TriSphereOverlap(Vector4(0, 0, 0, 0.999f), Vector3(1, 0, 0), Vector3(3, 0, 0.5f), Vector3(3, 0, -0.5f)));
}

}  // namespace
