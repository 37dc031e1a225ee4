// Triangle queries against static render geometry through a KD tree.
//
// Geometry built for collision carries a Math::CollKDTree over its
// triangles inside the loaded model data: a 16-byte header, the branch array
// and the triangle array, all big-endian, used in place. Each branch splits
// along one axis with two bounds: everything in the left child lies at or
// below leftValue, everything in the right child at or above rightValue. A
// leaf is a run of consecutive triangles; each triangle names its three
// vertex positions in the geometry's vertex block.
//
// Loading, in this order (a malformed tree is refused, nothing is changed):
//
//   if (!tree->Validate(treeBytes) || !tree->ValidateVerts(vertexBytes)) refuse;
//   tree->FixHeader();
//   tree->FixVerts(vertexBlock);
//
// Queries are templates over a cache (what is collected) and an owner (the
// renderable whose geometry it is). The traversal calls, for every leaf it
// reaches,
//
//   bool Cache::CollideLeaf(const Math::CollKDTree& tree,
//                           const Math::CollKDTree::Triangle* first, Owner* owner);
//
// which handles the run starting at first (CollKDTree::ForEachInRun walks
// it) and answers false to stop the query. A query answers false when its
// cache stopped it, true when it ran to the end.
#pragma once

#include "Engine/Math/Vector.h"

namespace Math {

struct CollKDTree {
  // Low bits of a node reference; the reference shifted right by 4 is the
  // byte offset of the record in its array.
  static constexpr u32 kRefLeaf = 1;          // a run of triangles, not a branch
  static constexpr u32 kRootBranch = 2;       // branch 0
  static constexpr u32 kRootLeaf = 1;         // the single leaf of a tree without branches
  // The longest chain of branches a tree may have: the traversal stack.
  static constexpr int kMaxDepth = 64;

  struct Branch {
    BE<u32> leftInfo;    // left child reference; bits 2-3: split axis (0 x, 1 y, 2 z)
    BE<u32> rightInfo;   // right child reference
    BE<float> leftValue;   // largest coordinate along the axis in the left child
    BE<float> rightValue;  // smallest coordinate along the axis in the right child

    int Axis() const { return static_cast<int>((leftInfo.Get() >> 2) & 3u); }
  };

  struct Triangle {
    Pointer32<const BE<float>> v0;  // byte offset in the vertex block; an address after FixVerts
    BE<s32> v1flags;  // >> 12: floats from the first vertex to the second; bit 0: the run goes on
    BE<s32> v2flags;  // >> 12: floats from the first vertex to the third
    BE<u32> offset;   // byte offset in the owner's display list; bit 31: first two swapped there

    static constexpr s32 kMore = 1;
    bool HasNext() const { return (v1flags.Get() & kMore) != 0; }
    s32 Step1() const { return v1flags.Get() >> 12; }
    s32 Step2() const { return v2flags.Get() >> 12; }
    // The three positions (after FixVerts).
    void GetVerts(Vector3& a, Vector3& b, Vector3& c) const;
  };

  // Per unit change of coordinate a, the change of x, y and z along a query
  // segment: the point where coordinate a equals k is P0 + (k - P0[a]) row a.
  struct LineGradient {
    float dxdx, dxdy, dxdz;
    float dydx, dydy, dydz;
    float dzdx, dzdy, dzdz;

    void Set(const Vector3& p0, const Vector3& p1);
    Vector Row(int a) const { return Vector((&dxdx)[3 * a], (&dxdx)[3 * a + 1], (&dxdx)[3 * a + 2]); }
  };

  BE<u32> branchCount;
  Pointer32<Branch> branchList;
  BE<u32> triangleCount;
  Pointer32<Triangle> triangleList;

  // Checks, before FixHeader, that the tree at this address fits in size
  // bytes: counts, child and triangle references, runs that end inside the
  // array, split axes, no chain of branches longer than kMaxDepth (so no
  // loop) and no more branch visits in a walk of the whole tree than there
  // are branches (so every query is bounded). Reports and answers false when
  // it does not.
  bool Validate(u32 size) const;
  // Checks that every triangle's vertices lie inside a vertex block of the
  // given size (before FixVerts).
  bool ValidateVerts(u32 vertexBytes) const;

  // branchList = header + 16; triangleList = branchList + 16 branchCount.
  void FixHeader();
  // Adds the vertex block's address to every triangle's first field.
  void FixVerts(const void* base);
  // Takes it off again (before the vertex block moves).
  void UnfixVerts(const void* base);

  u32 Root() const { return branchCount.Get() != 0 ? kRootBranch : kRootLeaf; }
  const Branch& BranchAt(u32 ref) const {
    return *reinterpret_cast<const Branch*>(reinterpret_cast<const u8*>(branchList.Get()) + (ref >> 4));
  }
  const Triangle* TriangleAt(u32 ref) const {
    return reinterpret_cast<const Triangle*>(reinterpret_cast<const u8*>(triangleList.Get()) + (ref >> 4));
  }

  // Calls f(triangle) for each triangle of the run starting at first until f
  // answers false; answers whether the whole run was visited.
  template <typename F>
  static bool ForEachInRun(const Triangle* first, F&& f) {
    for (const Triangle* t = first;; ++t) {
      if (!f(*t)) return false;
      if (!t->HasNext()) return true;
    }
  }
};

static_assert(sizeof(CollKDTree) == 16 && sizeof(CollKDTree::Branch) == 16 && sizeof(CollKDTree::Triangle) == 16);

// True when the ball (centre x, y, z, radius w) and the triangle meet.
bool TriSphereOverlap(const Vector4& sphere, const Vector3& va, const Vector3& vb, const Vector3& vc);
// True when the segment p0 + u (p1 - p0), 0 <= u <= tMax, meets the triangle
// (either side); then t = u. A segment in the triangle's plane misses.
bool TriLineOverlap(float& t, const Vector3& p0, const Vector3& p1, const Vector3& va, const Vector3& vb,
                    const Vector3& vc, float tMax);
// True when the segment a-b meets the ball of squared radius rr at the origin.
bool SphereEdgeTest(float rr, const Vector3& a, const Vector3& b);

namespace CollKDTreeDetail {

// The shared walk of the capsule and line queries: the segment is clipped at
// each split and the child on the start's side is visited first.
template <typename Cache, typename Owner>
bool CollideSwept(const CollKDTree* tree, const Vector3& p0, const Vector3& p1, float r,
                  const CollKDTree::LineGradient& gradient, Cache* cache, Owner* owner) {
  if (tree->triangleCount.Get() == 0) return true;
  struct Pending {
    u32 ref;
    Vector3 s0, s1;
  };
  Pending stack[CollKDTree::kMaxDepth];
  int depth = 0;
  u32 ref = tree->Root();
  Vector3 s0 = p0, s1 = p1;
  for (;;) {
    while (!(ref & CollKDTree::kRefLeaf)) {
      const CollKDTree::Branch& b = tree->BranchAt(ref);
      const int a = b.Axis();
      const float lo = b.leftValue + r;
      const float hi = b.rightValue - r;
      // Sides by the sign bit of the differences.
      const bool below0 = __builtin_signbit(s0[a] - hi), below1 = __builtin_signbit(s1[a] - hi);
      const bool above0 = !__builtin_signbit(s0[a] - lo), above1 = !__builtin_signbit(s1[a] - lo);
      if (below0 && below1) {
        ref = b.leftInfo;
        continue;
      }
      if (above0 && above1) {
        ref = b.rightInfo;
        continue;
      }
      // Both children, each with its part of the segment.
      Vector3 l0 = s0, l1 = s1, r0 = s0, r1 = s1;
      const Vector row = gradient.Row(a);
      if (above0 != above1) {
        Vector3 x;
        AddMul(x, s0, row, lo - s0[a]);
        if (above0) l0 = x;
        else l1 = x;
      }
      if (below0 != below1) {
        Vector3 x;
        AddMul(x, s0, row, hi - s0[a]);
        if (below0) r0 = x;
        else r1 = x;
      }
      if (s0[a] < s1[a]) {
        stack[depth++] = Pending{b.rightInfo, r0, r1};
        ref = b.leftInfo;
        s0 = l0;
        s1 = l1;
      } else {
        stack[depth++] = Pending{b.leftInfo, l0, l1};
        ref = b.rightInfo;
        s0 = r0;
        s1 = r1;
      }
    }
    if (!cache->CollideLeaf(*tree, tree->TriangleAt(ref), owner)) return false;
    if (depth == 0) return true;
    --depth;
    ref = stack[depth].ref;
    s0 = stack[depth].s0;
    s1 = stack[depth].s1;
  }
}

}  // namespace CollKDTreeDetail

// Visits every leaf whose region can meet the box [min, max].
template <typename Cache, typename Owner>
bool CollKDTree_CollideBox(const CollKDTree* tree, const Vector3& min, const Vector3& max, Cache* cache,
                           Owner* owner) {
  if (tree->triangleCount.Get() == 0) return true;
  u32 stack[CollKDTree::kMaxDepth];
  int depth = 0;
  u32 ref = tree->Root();
  for (;;) {
    while (!(ref & CollKDTree::kRefLeaf)) {
      const CollKDTree::Branch& b = tree->BranchAt(ref);
      const int a = b.Axis();
      if (min[a] >= b.leftValue) {
        ref = b.rightInfo;
        continue;
      }
      if (max[a] >= b.rightValue) stack[depth++] = b.rightInfo;
      ref = b.leftInfo;
    }
    if (!cache->CollideLeaf(*tree, tree->TriangleAt(ref), owner)) return false;
    if (depth == 0) return true;
    ref = stack[--depth];
  }
}

// Visits the leaves met by the capsule from p0 to p1 with radius p0.w, front
// to back from p0.
template <typename Cache, typename Owner>
bool CollKDTree_CollideCapsule(const CollKDTree* tree, const Vector4& p0, const Vector3& p1,
                               const CollKDTree::LineGradient& gradient, Cache* cache, Owner* owner) {
  return CollKDTreeDetail::CollideSwept(tree, Vector3(p0.x, p0.y, p0.z), p1, p0.w, gradient, cache, owner);
}

// The same for a segment (radius 0).
template <typename Cache, typename Owner>
bool CollKDTree_CollideLine(const CollKDTree* tree, const Vector3& p0, const Vector3& p1,
                            const CollKDTree::LineGradient& gradient, Cache* cache, Owner* owner) {
  return CollKDTreeDetail::CollideSwept(tree, p0, p1, 0.0f, gradient, cache, owner);
}

}  // namespace Math

// The asset fix-up's entry: CollKDTree::FixHeader on a tree in loaded data.
void CollKDTree_FixHeader(void* tree);
