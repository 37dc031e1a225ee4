// Writes collision KD trees in the on-disc layout: a tree blob (header,
// branches, triangles; big-endian, pointers as offsets) and the vertex block
// its triangles name (big-endian x, y, z floats per vertex).
//
//   Tools::KDTreeBlob blob;
//   if (!Tools::BuildKDTree(positions, triangles, blob)) fail;
//   auto* tree = reinterpret_cast<Math::CollKDTree*>(blob.tree.data());
#pragma once

#include "Engine/Math/Vector.h"

#include <array>
#include <vector>

namespace Tools {

struct KDTreeBlob {
  std::vector<u8> tree;
  std::vector<u8> vertices;
};

struct KDTreeOptions {
  int maxLeafTriangles = 4;
  // Per triangle, where its owner's display list draws it: the byte offset
  // of its first vertex's entry, bit 31 set when the list names the first
  // two vertices the other way round. None: every offset is 0.
  std::vector<u32> displayListOffsets = {};
};

// Builds a tree over the triangles (three vertex indices each). Triangles are
// partitioned at the median of their centres along the longest axis; each
// branch records the largest coordinate of its left triangles and the
// smallest of its right ones. Fails (with a report) on an index out of range,
// vertices too far apart for a triangle record, or display-list offsets given
// for another number of triangles.
bool BuildKDTree(const std::vector<Math::Vector3>& positions, const std::vector<std::array<u32, 3>>& triangles,
                 KDTreeBlob& out, const KDTreeOptions& options = {});

}  // namespace Tools
