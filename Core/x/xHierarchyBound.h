// Hierarchy bounds: a master sphere and a set of spheres attached to bones,
// which combat tests hits against.
//
//   static const xHierarchyBoundInitData init[] = {{3, 0.5f, 1}, {7, 0.3f, 2}, {-2, 0, 0}};
//   xHierarchyBound b{};
//   xHierarchyBoundSetup(&b, init, 0, nullptr);        // nodes from the watermark stack
//   xHierarchyBoundInit(&b, init, 1.5f, 0, 2.0f);      // radii times the scale
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Platform/Types.h"

struct xHierarchyNode {
  xSphere sphere;
  u16 userData;
  s8 bone;
};

struct xHierarchyBound {
  xSphere master;
  xHierarchyNode* nodes;
  u8 count;
  u8 maxCount;
  s8 masterBone;
};

// One node's description; a list ends at the first entry whose bone is
// below -1.
struct xHierarchyBoundInitData {
  s8 bone;
  float radius;
  u16 userData;
};

// The number of entries before the terminator.
unsigned xHierarchyBoundCount(const xHierarchyBoundInitData* initData);
// Nodes for the list's entries plus extra: in buffer when given, else from
// the watermark stack; maxCount set. Answers the nodes' size in bytes.
unsigned xHierarchyBoundSetup(xHierarchyBound* bound, const xHierarchyBoundInitData* initData, unsigned extra,
                              void* buffer);
// The same for a plain count of nodes.
unsigned xHierarchyBoundSetup(xHierarchyBound* bound, unsigned count, void* buffer);
// Node i from entry i (bone, zero centre, radius x scale, user data), the
// rest up to maxCount zeroed; the master sphere zeroed with radius
// masterRadius x scale.
void xHierarchyBoundInit(xHierarchyBound* bound, const xHierarchyBoundInitData* initData, float masterRadius,
                         int masterBone, float scale);
