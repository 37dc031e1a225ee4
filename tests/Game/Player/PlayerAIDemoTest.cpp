// An AI-driven player fetching the human end to end: a net with a jump link
// across its middle and the player's tree written with the tools, the tree
// found through the player's behaviour set, and the player moving along its
// AI stick in the game's player frames. The tree writes where the human last
// stood and moves there; the player crosses the net, presses jump on the
// link and stops at the human's place. The path finder here follows the net
// and its one link as the real one's steps would.
#include "Core/x/xEnt.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Player/zPlayerAINodes.h"
#include "Game/Player/zPlayerContainer.h"
#include "tests/Game/Player/PlayerAITestSupport.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/WallNetFixtures.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace player_ai_demo_test {

constexpr u64 kTree = 0xA100, kSet = 0xA200;
constexpr float kSpeed = 4.0f;  // units a second at a full stick

// The net: 8 x 2 units; the link jumps from (3, 1) to (5, 1).
const xVec3 kLinkStart{3, 0, 1}, kLinkEnd{5, 0, 1};

// A path over one net with one jump link: up to the link's start on foot,
// across it as a jump, then the path's end.
class NetWithLink : public zIPathFinder {
 public:
  explicit NetWithLink(const zWallNet* n) : net(n) {}
  void FindPath(const zWallNetPosition*, const xVec3* end, float, eWallNetUserType) override {
    goal = *end;
    goalOnNet = net->FindTriangleIDXZ(goal) != zWallNet::kNoTriangle;
    ++requests;
  }
  ePathEvalResult EvaluatePath(const xVec3* at, xVec3* next, float, eNavLinkActionCode* code) override {
    if (!goalOnNet || net->FindTriangleIDXZ(*at) == zWallNet::kNoTriangle) return ePathEvalResult_NoPath_OutsideOfWallNet;
    if (at->x < kLinkStart.x - 0.1f) {
      *next = kLinkStart;
      *code = eNavLinkActionCode_None;
      return ePathEvalResult_Ok;
    }
    if (at->x < kLinkEnd.x - 0.1f) {
      *next = kLinkEnd;
      *code = eNavLinkActionCode_Jump;
      return ePathEvalResult_Ok;
    }
    return ePathEvalResult_PathEnd;
  }
  bool GetNextWNGStep(xVec3*, eNavLinkActionCode*) const override { return false; }
  bool ForceWNGAdvanceToNextStep() override { return true; }
  bool HasGoalWallNet() const override { return goalOnNet; }
  void CancelSearch() override {}
  void Reset() override {}
  void Cleanup() override {}

  const zWallNet* net;
  xVec3 goal{0, 0, 0};
  bool goalOnNet = false;
  int requests = 0;
};

class OneNet : public zPathFinderServices {
 public:
  zIPathFinder* Create(xBase*) override { return finder; }
  NetWithLink* finder = nullptr;
};

// A common player that walks where its stick points and runs its
// behaviour set.
class WalkingPlayer : public PlayerTest::TestCommonPlayer {
 public:
  using TestCommonPlayer::TestCommonPlayer;
  u64 GetBehaviorSetID() const override { return kSet; }
  void AbsControl(float x, float y, float dt) override {
    // The stick is (-x, z) of the ground direction.
    GetMat()->pos.x += -x * kSpeed * dt;
    GetMat()->pos.z += y * kSpeed * dt;
  }
};

class PlayerAIDemoTest : public PlayerAITest::AIWorld {
 protected:
  void SetUp() override {
    AIWorld::SetUp();
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's working table
    // The base fixture's stand-ins give way (a held slot refuses a second holder).
    zServices::Register(static_cast<zPathFinderServices*>(nullptr));
    zServices::Register(static_cast<zPathFinderServices*>(&paths));
  }
  void TearDown() override {
    if (walker) walker->playerAI.Exit();
    zServices::Register(static_cast<zPathFinderServices*>(nullptr));
    zBTDepot::SceneExit();
    Memory::DestroyThreadStack();
    AIWorld::TearDown();
  }

  // The scene's tree and behaviour set: write the human's last place once,
  // then move to it.
  void WriteScene() {
    Tools::BehaviorTreeWriter w(kTree);
    w.Sequence(1, 0)
        .Action(2, 0, Vuva::kAction_PlayerAI_Write_PlayerPosRecord,
                [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) { n.Set("UpdatePeriod", -1.0); })
        .Action(3, 1, xStrHash("Action_MoveTo"), {})
        .Link(0, 1)
        .Link(1, 2)
        .Link(1, 3);
    trees.Add(Insert(kTree, PlayerTest::RowHash(Util::RTTID_BehaviorTree), w.Finish()));
    zBTDepot::SceneInit();
    Insert(kSet, PlayerTest::RowHash(Util::RTTID_BehaviorSet), Tools::BehaviorSetWriter().Root(kTree).Finish());
  }

  WalkingPlayer* Walker(xVec3 at) {
    PlayerTest::EntRecipe recipe;
    recipe.pos = at;
    auto* p = Make<WalkingPlayer>(0xA300, recipe);
    p->moveSpeedNormal[4] = 1.0f;
    DriveByAI(p, at, walkerPad);
    return p;
  }

  TestSupport::LoadedPack trees;  // the scene's loaded trees
  OneNet paths;
  zPlayerInputAI walkerPad;
  WalkingPlayer* walker = nullptr;
};

TEST_F(PlayerAIDemoTest, TheAIPlayerCrossesTheNetJumpingAtTheLinkToWhereTheHumanStood) {
  TestSupport::LoadedWallNet net(Tools::GridWallNet(8, 2));
  NetWithLink path(net.net.get());
  paths.finder = &path;
  WriteScene();

  PlayerTest::TestCommonPlayer* human = Human(0x100, {7.5f, 0, 1.5f});
  human->lastSupportedPos = {7.5f, 0, 1.5f};
  ASSERT_EQ(container.numPlayers, 1);
  walker = Walker({0.5f, 0, 1});
  ASSERT_TRUE(walker->IsAI());
  ASSERT_NE(walker->playerAI.treeSet.root, nullptr) << "the set's root tree";
  human->GetMat()->pos = {7.5f, 3, 1.5f};  // the human jumps meanwhile: its last footing counts

  std::vector<float> jumpsAt;
  int arrived = -1;
  for (int f = 0; f < 600 && arrived < 0; ++f) {
    zPlayerUpdate(walker, scene.get(), 1.0f / 60.0f);
    if (walkerPad.On(zPlayerAIActionMoveTo::kJumpButton, false, true)) jumpsAt.push_back(walker->GetPosition().x);
    const xVec3 p = walker->GetPosition();
    if (std::hypot(p.x - 7.5f, p.z - 1.5f) <= 0.1f) arrived = f;
  }
  ASSERT_GE(arrived, 0) << "the player reached the human's place; it stands at " << walker->GetPosition().x << ","
                        << walker->GetPosition().z;
  EXPECT_EQ(path.requests, 1) << "one search: the destination was written once";
  ASSERT_FALSE(jumpsAt.empty()) << "jump was pressed at the link";
  for (float x : jumpsAt) {
    EXPECT_GE(x, kLinkStart.x - 0.2f);
    EXPECT_LE(x, kLinkEnd.x);
  }
  EXPECT_GE(jumpsAt.size(), 3u) << "every second frame while crossing";

  // The tree is done: the stick rests.
  for (int f = 0; f < 3; ++f) zPlayerUpdate(walker, scene.get(), 1.0f / 60.0f);
  EXPECT_EQ(walkerPad.GetStickMag(0, zPlayerInputNS::PADTYPE_GAME), 0.0f);
  const xVec3 p = walker->GetPosition();
  EXPECT_LE(std::hypot(p.x - 7.5f, p.z - 1.5f), 0.1f);
}

}  // namespace player_ai_demo_test
