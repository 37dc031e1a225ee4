#include "Engine/Math/Collide.h"

#include "Platform/OS/OS.h"

#include <initializer_list>

namespace Math {

namespace {

constexpr u32 kRecordSize = 16;

// The arrays of a tree whose header has not been fixed up yet.
const CollKDTree::Branch* RawBranches(const CollKDTree* tree) {
  return reinterpret_cast<const CollKDTree::Branch*>(reinterpret_cast<const u8*>(tree) + sizeof(CollKDTree));
}
const CollKDTree::Triangle* RawTriangles(const CollKDTree* tree) {
  return reinterpret_cast<const CollKDTree::Triangle*>(RawBranches(tree) + tree->branchCount.Get());
}

// The record index a reference names in an array of count records, or -1.
s64 RecordIndex(u32 ref, u32 count) {
  const u32 byteOffset = ref >> 4;
  if (byteOffset % kRecordSize != 0) return -1;
  const u32 index = byteOffset / kRecordSize;
  return index < count ? static_cast<s64>(index) : -1;
}

bool Refuse(const CollKDTree* tree, const char* why, u64 value) {
  OSReport("CollKDTree at %p refused: %s (%llu)\n", static_cast<const void*>(tree), why,
           static_cast<unsigned long long>(value));
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

bool CollKDTree::Validate(u32 size) const {
  if (size < sizeof(CollKDTree)) return Refuse(this, "header past the end of the data", size);
  const u64 branches = branchCount.Get(), triangles = triangleCount.Get();
  const u64 need = sizeof(CollKDTree) + kRecordSize * (branches + triangles);
  if (need > size) return Refuse(this, "arrays past the end of the data, bytes needed", need);
  if (triangles == 0) return branches == 0 ? true : Refuse(this, "branches without triangles", branches);

  const Branch* branch = RawBranches(this);
  const Triangle* tri = RawTriangles(this);
  if (tri[triangles - 1].HasNext()) return Refuse(this, "last triangle's run goes on past the array", triangles - 1);
  if (branches == 0) return true;

  // Walk every reachable branch once, with the traversal's own stack bound.
  struct Pending {
    u32 ref;
    int depth;
  };
  Pending stack[kMaxDepth + 1];
  int top = 0;
  stack[top++] = Pending{kRootBranch, 1};
  u64 visited = 0;
  while (top > 0) {
    const Pending p = stack[--top];
    if (p.ref & kRefLeaf) {
      if (RecordIndex(p.ref, static_cast<u32>(triangles)) < 0) return Refuse(this, "leaf reference outside the triangles", p.ref);
      continue;
    }
    const s64 index = RecordIndex(p.ref, static_cast<u32>(branches));
    if (index < 0) return Refuse(this, "branch reference outside the branches", p.ref);
    if (p.depth > kMaxDepth) return Refuse(this, "branches nested deeper than the query stack", p.depth);
    if (++visited > branches) return Refuse(this, "more branch visits than branches, at branch", static_cast<u64>(index));
    const Branch& b = branch[index];
    if (b.Axis() > 2) return Refuse(this, "split axis out of range in branch", static_cast<u64>(index));
    stack[top++] = Pending{b.rightInfo, p.depth + 1};
    stack[top++] = Pending{b.leftInfo, p.depth + 1};
  }
  return true;
}

bool CollKDTree::ValidateVerts(u32 vertexBytes) const {
  const Triangle* tri = RawTriangles(this);
  const u32 n = triangleCount.Get();
  for (u32 i = 0; i < n; ++i) {
    const s64 first = tri[i].v0.Raw();
    if (first % 4 != 0) return Refuse(this, "vertex offset not on a float in triangle", i);
    for (s64 step : {s64{0}, s64{tri[i].Step1()}, s64{tri[i].Step2()}}) {
      const s64 at = first + 4 * step;
      if (at < 0 || at + 12 > static_cast<s64>(vertexBytes)) return Refuse(this, "vertex outside the vertex block in triangle", i);
    }
  }
  return true;
}

void CollKDTree::FixHeader() {
  branchList = const_cast<Branch*>(RawBranches(this));
  triangleList = const_cast<Triangle*>(RawTriangles(this));
}

void CollKDTree::FixVerts(const void* base) {
  Triangle* tri = triangleList;
  for (u32 i = 0, n = triangleCount; i < n; ++i) tri[i].v0.Fix(base);
}

void CollKDTree::UnfixVerts(const void* base) {
  Triangle* tri = triangleList;
  const u32 word = Platform::AddressToWord(base);
  for (u32 i = 0, n = triangleCount; i < n; ++i) tri[i].v0.SetRaw(tri[i].v0.Raw() - word);
}

void CollKDTree::Triangle::GetVerts(Vector3& a, Vector3& b, Vector3& c) const {
  const BE<float>* p = v0.Get();
  const BE<float>* q = p + Step1();
  const BE<float>* r = p + Step2();
  a.Assign(p[0], p[1], p[2]);
  b.Assign(q[0], q[1], q[2]);
  c.Assign(r[0], r[1], r[2]);
}

void CollKDTree::LineGradient::Set(const Vector3& p0, const Vector3& p1) {
  const Vector d = p1 - p0;
  float* rows = &dxdx;
  for (int a = 0; a < 3; ++a) {
    const Vector row = d / d[a];
    rows[3 * a] = row.x;
    rows[3 * a + 1] = row.y;
    rows[3 * a + 2] = row.z;
  }
}

// ---------------------------------------------------------------------------
// Exact tests

bool SphereEdgeTest(float rr, const Vector3& a, const Vector3& b) {
  const Vector d = b - a;
  const float dd = Dot3(d, d);
  if (dd < 1e-14f) return false;
  const float ad = Dot3(a, d);
  const float s2 = ad * ad - dd * (Dot3(a, a) - rr);
  if (s2 < 0.0f) return false;
  const float s = sqrt(s2);
  const float rdd = 1.0f / dd;
  const float lower = (-ad - s) * rdd, upper = (-ad + s) * rdd;
  return upper >= 0.0f && lower <= 1.0f;
}

bool TriSphereOverlap(const Vector4& sphere, const Vector3& va, const Vector3& vb, const Vector3& vc) {
  const Vector centre(sphere.x, sphere.y, sphere.z);
  const float rr = sphere.w * sphere.w;
  const Vector A = va - centre, B = vb - centre, C = vc - centre;
  if (LengthSqr3(A) < rr || LengthSqr3(B) < rr || LengthSqr3(C) < rr) return true;
  if (SphereEdgeTest(rr, A, B) || SphereEdgeTest(rr, B, C) || SphereEdgeTest(rr, C, A)) return true;

  Vector n;
  n.Cross(B - A, C - A);
  const float planeDist = Dot3(A, n);
  if (planeDist * planeDist > rr * Dot3(n, n)) return false;

  // No vertex and no edge reaches into the ball: it meets the triangle only
  // where the face holds the point nearest the centre, that is where the
  // centre projects into the face (a projection on its boundary lies on an
  // edge, which the edge tests have answered). Every centre whose projection
  // falls outside is answered by an edge or corner, whatever region it is in:
  // also a centre exactly on the border between a corner's and an edge's
  // region, which tests of those regions' insides both let pass. A triangle
  // without area is its edges.
  if (Dot3(n, n) == 0.0f) return false;
  Vector e;
  e.Cross(A, B);
  if (Dot3(n, e) < 0.0f) return false;
  e.Cross(B, C);
  if (Dot3(n, e) < 0.0f) return false;
  e.Cross(C, A);
  return Dot3(n, e) >= 0.0f;
}

bool TriLineOverlap(float& t, const Vector3& p0, const Vector3& p1, const Vector3& va, const Vector3& vb,
                    const Vector3& vc, float tMax) {
  const Vector e1 = vb - va, e2 = vc - va;
  Vector n;
  n.Cross(e1, e2);
  const Vector dir = p1 - p0;
  const float den = Dot3(n, dir);
  if (abs(den) < 1e-9f) return false;
  const float u = Dot3(n, va - p0) / den;
  if (u < 0.0f || u > tMax) return false;

  Vector q;
  AddMul(q, p0, dir, u);
  q -= va;
  const float d = Dot3(e1, e2), ee = Dot3(e1, e1), ff = Dot3(e2, e2);
  const float g = 1.0f / (d * d - ee * ff);
  const float qe1 = Dot3(q, e1), qe2 = Dot3(q, e2);
  const float s = g * (d * qe2 - ff * qe1);
  if (s < 0.0f || s > 1.0f) return false;
  const float w = g * (d * qe1 - ee * qe2);
  if (w < 0.0f || s + w > 1.0f) return false;
  t = u;
  return true;
}

}  // namespace Math

void CollKDTree_FixHeader(void* tree) { static_cast<Math::CollKDTree*>(tree)->FixHeader(); }
