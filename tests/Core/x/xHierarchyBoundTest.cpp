// Hierarchy bounds: counting the init list to its terminator, nodes from a
// buffer or the watermark stack with room for extra ones, and the radii and
// user data scaled into the nodes with the rest zeroed.
#include "Core/x/xHierarchyBound.h"

#include "Core/x/xMemMgr.h"

#include <gtest/gtest.h>

namespace HierarchyBoundTests {

const xHierarchyBoundInitData kInit[] = {{3, 0.5f, 11}, {-1, 0.25f, 12}, {7, 1.0f, 13}, {-2, 9.0f, 99}};

TEST(HierarchyBound, NodesComeFromTheListWithExtraRoomAndAreScaled) {
  EXPECT_EQ(xHierarchyBoundCount(kInit), 3u) << "bone -1 is a node; below -1 ends the list";
  xHierarchyNode buffer[5];
  for (xHierarchyNode& n : buffer) n.sphere.r = 42.0f;  // stale values the init must clear
  xHierarchyBound b{};
  EXPECT_EQ(xHierarchyBoundSetup(&b, kInit, 2, buffer), 5 * sizeof(xHierarchyNode));
  EXPECT_EQ(b.nodes, buffer);
  EXPECT_EQ(b.maxCount, 5);
  xHierarchyBoundInit(&b, kInit, 1.5f, 4, 2.0f);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.nodes[0].bone, 3);
  EXPECT_FLOAT_EQ(b.nodes[0].sphere.r, 1.0f);
  EXPECT_EQ(b.nodes[1].bone, -1);
  EXPECT_EQ(b.nodes[2].userData, 13);
  EXPECT_FLOAT_EQ(b.nodes[2].sphere.r, 2.0f);
  EXPECT_FLOAT_EQ(b.nodes[2].sphere.center.x, 0.0f);
  EXPECT_FLOAT_EQ(b.nodes[3].sphere.r, 0.0f);
  EXPECT_FLOAT_EQ(b.nodes[4].sphere.r, 0.0f);
  EXPECT_FLOAT_EQ(b.master.r, 3.0f);
  EXPECT_EQ(b.masterBone, 4);
}

TEST(HierarchyBound, WithoutABufferTheNodesComeFromTheWatermarkStack) {
  xMemExit();
  xMemInit();
  const int level = xMemPushBase();
  xHierarchyBound b{};
  EXPECT_EQ(xHierarchyBoundSetup(&b, 4, nullptr), 4 * sizeof(xHierarchyNode));
  ASSERT_NE(b.nodes, nullptr);
  EXPECT_TRUE(memWatermark->IsOwned(b.nodes));
  xHierarchyBoundInit(&b, kInit, 1.0f, 0, 1.0f);
  EXPECT_EQ(b.count, 3);
  xMemPopBase(level);
  xMemExit();
}

}  // namespace HierarchyBoundTests
