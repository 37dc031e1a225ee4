// Wall nets and a group loaded with a scene's pack: the scene's set-up
// measures the nets and then sets the group up over them, its distances
// worked out, and an NPC-only net stays closed to players.
#include "Game/AI/zAIServices.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

namespace {


class WallNetSceneTest : public FrameTest::FrameFixture {
 protected:
  World::EntityHandleBase* Net(u64 uid, float x0, u32 flags) {
    Tools::WallNetDescription d = Tools::GridWallNet(2, 2, flags);
    d.uid = uid;
    for (xVec3& v : d.vertices) v.x += x0;
    return Insert(uid, Tools::kWallNetTypeHash, Tools::WriteWallNet(d));
  }
};

TEST_F(WallNetSceneTest, SceneSetUpMeasuresTheNetsAndThenSetsTheirGroupUp) {
  zAIRegisterServices();
  World::EntityHandleBase* group =
      Insert(0xE0, Tools::kWallNetGroupTypeHash, Tools::WriteWallNetGroup(0xE0, {0xE1, 0xE2, 0xE9}));
  StartScene({group, Net(0xE1, 0, 1), Net(0xE2, 2, 3)});
  zSceneSetup();

  auto* a = dynamic_cast<zWallNet*>(zSceneFindObject(0xE1));
  auto* b = dynamic_cast<zWallNet*>(zSceneFindObject(0xE2));
  auto* g = dynamic_cast<zWallNetGroup*>(zSceneFindObject(0xE0));
  ASSERT_TRUE(a && b && g);
  EXPECT_EQ(a->boundBoxMax.x, 2.0f);
  EXPECT_EQ(b->boundBoxMin.x, 2.0f);
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->GetWallNet(0), a);
  EXPECT_EQ(g->GetWallNet(1), b);
  EXPECT_EQ(g->GetWallNet(2), nullptr) << "no such object";
  EXPECT_EQ(g->LookupHausdorffDistance(0, 1), 2.0f);
  EXPECT_EQ(g->LookupHausdorffDistance(1, 0), 2.0f);
  EXPECT_EQ(g->LookupHausdorffDistance(0, 2), -1.0f);

  // The scene's lists hold both nets: a player finds the open one only.
  zWallNetPosition player;
  xBase owner(nullptr);
  EXPECT_TRUE(player.SetupPosition(xVec3{1, 0, 1}, eWallNetUserType_Player, &owner));
  EXPECT_EQ(player.curWallNet, a);
  EXPECT_FALSE(player.UpdatePosition(xVec3{3, 0, 1}, eWallNetUserType_Player, &owner));
  zWallNetPosition npc;
  EXPECT_TRUE(npc.SetupPosition(xVec3{3, 0, 1}, eWallNetUserType_NPC, &owner));
  EXPECT_EQ(npc.curWallNet, b);
}

}  // namespace
