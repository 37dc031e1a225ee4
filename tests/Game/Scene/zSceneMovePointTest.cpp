// The scene's move-point set-up: each of its four passes runs over every
// move point of the scene before the next begins.
#include "Core/x/xMovePoint.h"
#include "Core/x/xSpline.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const u32 kScenePointHash = 0x683317AB;  // xStrHash("MovePoint")

class SceneMovePointTest : public TestSupport::ObjectWorld {
 protected:
  void TearDown() override {
    scene->baseInfo[Util::RTTID_MovePoint].entz.Release();
    ObjectWorld::TearDown();
  }
  xMovePoint* Point(u64 uid, float x, u64 child, u16 flags) {
    Tools::SchemaWriter w(Vuva::kMovePointRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kScenePointHash, eBaseFlag_Enabled);
    root.Set("Pos", x, 0).Set("Weight", 1).Set("flags", flags);
    TestSupport::RecordBytes uids;
    if (child) uids.U64(child);
    root.PointData("Connections", uids.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* mp = Activate<xMovePoint>(Insert(uid, kScenePointHash, w.Finish()));
    scene->baseInfo[Util::RTTID_MovePoint].entz.Append(mp);
    return mp;
  }

  std::unique_ptr<zScene> scene = std::make_unique<zScene>();
};

TEST_F(SceneMovePointTest, EveryPointKnowsItsParentsBeforeAnyChainIsNumbered) {
  // Listed before the point it follows: a chain numbered point by point
  // would find it without a parent.
  xMovePoint* s1 = Point(2, 1, 3, 0x3);
  xMovePoint* s2 = Point(3, 2, 4, 0x3);
  xMovePoint* n = Point(1, 0, 2, 0x1);
  xMovePoint* e = Point(4, 3, 0, 0x1);
  xSceneMovePointSetup(scene.get());
  EXPECT_EQ(s1->GetFirstParent(), n);
  EXPECT_EQ(e->GetFirstParent(), s2);
  EXPECT_TRUE(s1->IsSmooth());
  EXPECT_EQ(s1->bezIndex, 1);
  EXPECT_EQ(s2->bezIndex, 2);
  ASSERT_NE(s1->spl, nullptr) << "the segment from the chain's parent";
  EXPECT_EQ(s1->spl->points[0].x, 0.0f);
}

}  // namespace
