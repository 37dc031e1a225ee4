/*
 * Builds a bounding tree over indexed triangles and lays it out as one block of header, branches
 * and triangle records, with the vertices in a second block. Indices are checked and triangle
 * centres computed first; the recursive build then splits at the median centre and fills the
 * branch and record arrays, which are finally copied out. The output is touched only after the
 * build has succeeded.
 */
#include "tools/KDTreeWriter.h"

#include "Engine/Math/Collide.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>

namespace Tools {

namespace {

using Math::CollKDTree;

// Steps count floats, three to a vertex, so a corner may lie up to 174762 vertices from the
// triangle's first.
constexpr s32 kMaxStep = (1 << 19) - 1;  // a signed 20-bit float distance

struct Builder {
  const std::vector<Math::Vector3>& positions;
  const std::vector<std::array<u32, 3>>& triangles;
  const KDTreeOptions& options;
  std::vector<CollKDTree::Branch> branches;
  std::vector<CollKDTree::Triangle> records;
  // Indexed by triangle number; must be filled before Build runs.
  std::vector<Math::Vector> centres;

  float Coord(u32 tri, int corner, int axis) const { return positions[triangles[tri][corner]][axis]; }

  bool AppendTriangle(u32 tri, bool more) {
    const std::array<u32, 3>& t = triangles[tri];
    // Widened to 64 bits so that a corner numbered below the first gives a true negative step.
    const s64 step1 = 3 * (s64{t[1]} - s64{t[0]}), step2 = 3 * (s64{t[2]} - s64{t[0]});
    if (step1 < -kMaxStep - 1 || step1 > kMaxStep || step2 < -kMaxStep - 1 || step2 > kMaxStep) {
      OSReport("KDTreeWriter: triangle %u spans too many vertices\n", tri);
      return false;
    }
    CollKDTree::Triangle r;
    r.v0.SetRaw(12u * t[0]);
    // The step fills the upper 20 bits and leaves the low 12 for flags: corners 5 and 7 give step
    // 6, stored as 0x6000. The shift is done unsigned because the step may be negative.
    r.v1flags = static_cast<s32>(static_cast<u32>(step1) << 12) | (more ? CollKDTree::Triangle::kMore : 0);
    r.v2flags = static_cast<s32>(static_cast<u32>(step2) << 12);
    // Looked up by the caller's triangle number, as records come out in leaf order.
    r.offset = options.displayListOffsets.empty() ? 0u : options.displayListOffsets[tri];
    records.push_back(r);
    return true;
  }

  // Builds the node over tris[begin, end) and answers its reference.
  bool Build(std::vector<u32>& tris, size_t begin, size_t end, int depth, u32& ref) {
    const size_t count = end - begin;
    Math::Vector lo(1e30f), hi(-1e30f);
    for (size_t i = begin; i < end; ++i) {
      Math::Min(lo, lo, centres[tris[i]]);
      Math::Max(hi, hi, centres[tris[i]]);
    }
    const Math::Vector extent = hi - lo;
    int axis = 0;
    if (extent.y > extent[axis]) axis = 1;
    if (extent.z > extent[axis]) axis = 2;

    // A lone triangle has zero extent and so ends here whatever the leaf limit; a split therefore
    // has at least two triangles and neither half is empty.
    const bool leaf = count <= static_cast<size_t>(options.maxLeafTriangles) || depth >= CollKDTree::kMaxDepth ||
                      extent[axis] <= 0.0f;
    if (leaf) {
      // Byte offset into the record list, shifted above four low bits: record 2 gives 0x200 plus
      // the leaf bits. Only the first record is referenced, so a leaf's records must be
      // consecutive, with the more flag on all but the last.
      ref = (static_cast<u32>(records.size()) * 16u) << 4 | CollKDTree::kRefLeaf;
      for (size_t i = begin; i < end; ++i)
        if (!AppendTriangle(tris[i], i + 1 < end)) return false;
      return true;
    }

    // Five triangles split into two and three. Only the partition around mid matters; order within
    // a half is left open.
    const size_t mid = begin + count / 2;
    std::nth_element(tris.begin() + begin, tris.begin() + mid, tris.begin() + end,
                     [&](u32 a, u32 b) { return centres[a][axis] < centres[b][axis]; });
    // Farthest corner of the left half and nearest of the right. Triangles are divided by centre,
    // so the halves may overlap: left reaching 3 and right starting at 2 is valid.
    float leftValue = -1e30f, rightValue = 1e30f;
    for (size_t i = begin; i < end; ++i)
      for (int c = 0; c < 3; ++c) {
        const float v = Coord(tris[i], c, axis);
        if (i < mid) leftValue = std::max(leftValue, v);
        else rightValue = std::min(rightValue, v);
      }

    // The slot is taken before the children are built, so the top branch has index 0.
    const size_t index = branches.size();
    branches.emplace_back();
    ref = (static_cast<u32>(index) * 16u) << 4 | CollKDTree::kRootBranch;
    u32 left = 0, right = 0;
    if (!Build(tris, begin, mid, depth + 1, left) || !Build(tris, mid, end, depth + 1, right)) return false;
    // Fetched only now, since the recursion can reallocate the array.
    CollKDTree::Branch& b = branches[index];
    // The split axis goes in bits 2 and 3, below the offset.
    b.leftInfo = left | static_cast<u32>(axis) << 2;
    b.rightInfo = right;
    b.leftValue = leftValue;
    b.rightValue = rightValue;
    return true;
  }
};

}  // namespace

bool BuildKDTree(const std::vector<Math::Vector3>& positions, const std::vector<std::array<u32, 3>>& triangles,
                 KDTreeBlob& out, const KDTreeOptions& options) {
  if (!options.displayListOffsets.empty() && options.displayListOffsets.size() != triangles.size()) {
    OSReport("KDTreeWriter: %zu display-list offsets for %zu triangles\n", options.displayListOffsets.size(),
             triangles.size());
    return false;
  }
  Builder b{positions, triangles, options, {}, {}, {}};
  for (size_t i = 0; i < triangles.size(); ++i) {
    for (u32 v : triangles[i]) {
      if (v >= positions.size()) {
        OSReport("KDTreeWriter: triangle %zu names vertex %u of %zu\n", i, v, positions.size());
        return false;
      }
    }
    const Math::Vector sum = Math::Vector(positions[triangles[i][0]]) + positions[triangles[i][1]] +
                             positions[triangles[i][2]];
    b.centres.push_back(sum * (1.0f / 3.0f));
  }

  if (!triangles.empty()) {
    std::vector<u32> order(triangles.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<u32>(i);
    u32 root = 0;
    if (!b.Build(order, 0, order.size(), 1, root)) return false;
  }

  CollKDTree header;
  header.branchCount = static_cast<u32>(b.branches.size());
  // List positions are bytes from the start of the tree block; with three branches the triangles
  // start 48 bytes after the header.
  header.branchList.SetRaw(sizeof(CollKDTree));
  header.triangleCount = static_cast<u32>(b.records.size());
  header.triangleList.SetRaw(static_cast<u32>(sizeof(CollKDTree) + 16 * b.branches.size()));

  out.tree.resize(sizeof(CollKDTree) + 16 * (b.branches.size() + b.records.size()));
  u8* p = out.tree.data();
  std::memcpy(p, &header, sizeof header);
  p += sizeof header;
  if (!b.branches.empty()) std::memcpy(p, b.branches.data(), 16 * b.branches.size());
  p += 16 * b.branches.size();
  if (!b.records.empty()) std::memcpy(p, b.records.data(), 16 * b.records.size());

  // Twelve bytes a vertex in the caller's order, matching the offsets in the triangle records.
  out.vertices.resize(12 * positions.size());
  BE<float>* v = reinterpret_cast<BE<float>*>(out.vertices.data());
  for (const Math::Vector3& pos : positions) {
    *v++ = pos.x;
    *v++ = pos.y;
    *v++ = pos.z;
  }
  return true;
}

}  // namespace Tools
