/*
 * Sizes, allocates and fills the node array of a sphere hierarchy from a terminated description
 * list. Setup must come before Init, which relies on the nodes and on maxCount.
 */
#include "Core/x/xHierarchyBound.h"

#include <algorithm>

#include "Core/x/xMemMgr.h"
#include "Platform/OS/OS.h"

unsigned xHierarchyBoundCount(const xHierarchyBoundInitData* initData) {
  unsigned n = 0;
  // Bone -1 is still an entry; bones 3, 7, -2 count as 2. A null list counts as 0.
  if (initData)
    while (initData[n].bone >= -1) ++n;
  return n;
}

unsigned xHierarchyBoundSetup(xHierarchyBound* bound, unsigned count, void* buffer) {
  // maxCount is a u8, so an uncapped 256 would be stored as 0. A caller's buffer is not measured
  // and must hold the returned size.
  if (count > 255) {
    OSReport("xHierarchyBound: %u nodes asked for; a bound holds 255\n", count);
    count = 255;
  }
  const unsigned bytes = count * static_cast<unsigned>(sizeof(xHierarchyNode));
  bound->nodes = static_cast<xHierarchyNode*>(
      buffer ? buffer : (bytes ? xMemAlloc(Memory::GlobalHeap, bytes, 0, eMemMgrTag_HierarchyBound) : nullptr));
  bound->maxCount = static_cast<u8>(count);
  return bytes;
}

unsigned xHierarchyBoundSetup(xHierarchyBound* bound, const xHierarchyBoundInitData* initData, unsigned extra,
                              void* buffer) {
  return xHierarchyBoundSetup(bound, xHierarchyBoundCount(initData) + extra, buffer);
}

void xHierarchyBoundInit(xHierarchyBound* bound, const xHierarchyBoundInitData* initData, float masterRadius,
                         int masterBone, float scale) {
  // Entries beyond maxCount are dropped. Two entries with one extra node give count 2 and maxCount
  // 3.
  const unsigned n = std::min<unsigned>(xHierarchyBoundCount(initData), bound->maxCount);
  bound->count = static_cast<u8>(n);
  for (unsigned i = 0; i < bound->maxCount; ++i) {
    xHierarchyNode& node = bound->nodes[i];
    node = {};
    if (i < n) {
      node.bone = initData[i].bone;
      node.sphere.r = scale * initData[i].radius;
      node.userData = initData[i].userData;
    }
  }
  bound->master = {};
  bound->master.r = masterRadius * scale;
  bound->masterBone = static_cast<s8>(masterBone);
}
