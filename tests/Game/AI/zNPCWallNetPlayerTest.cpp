// The player an NPC finds on its wall net: inside the net's outline (by
// outline alone when height is ignored), none without a net.
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/WallNetFixtures.h"

#include <gtest/gtest.h>

namespace npc_wallnet_player_test {

// The three overrides are empty so that an instance can be made. The test then sets its wallNet by
// hand, with no status or attaching involved.
class NetSteering : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

class NPCWallNetPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    globals.players = &container;
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zNPCBase(nullptr);
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = xVec3{0.5f, 0.0f, 0.5f};
    npc->jqModel.data = &model;
  }
  void TearDown() override {
    // The steering was a local of the test and is already gone, and the model belongs to the
    // fixture. Both pointers are cleared first, so that deleting the NPC cannot reach either.
    npc->npcSteering = nullptr;
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }

  World::xJQModel model;
  zNPCBase* npc = nullptr;
};

TEST_F(NPCWallNetPlayerTest, APlayerCountsInsideTheOutlineAndAboveItOnlyWhenHeightIsIgnored) {
  TestSupport::LoadedWallNet net(Tools::GridWallNet(3, 3));
  NetSteering steering;
  PlayerTest::TestPlayer* player = Player(0x6100);
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(container.numPlayers, 1);

  // The two ways of having no net come one after the other: no steering at all, then a steering
  // whose wallNet is not yet set. Height is ignored in both, so it cannot be the reason for the
  // null.
  EXPECT_EQ(npc->GetClosestPlayerOnWallnet(true), nullptr) << "no steering";
  npc->npcSteering = &steering;
  EXPECT_EQ(npc->GetClosestPlayerOnWallnet(true), nullptr) << "no current net";
  steering.wallNet = net.net.get();

  struct Case {
    xVec3 at;
    bool ignoreHeight;
    bool found;
  };
  // The net covers 0 to 3 in x and z. The point at x = 2.5 is therefore inside the outline and the
  // one at x = 4.5 is 1.5 beyond it, where ignoring height does not help.
  const Case cases[] = {
      {{2.5f, 0.0f, 1.5f}, false, true},    // on the net
      {{2.5f, 0.0f, 1.5f}, true, true},
      {{2.5f, 20.0f, 1.5f}, false, false},  // far above it
      {{2.5f, 20.0f, 1.5f}, true, true},    // inside the outline
      {{4.5f, 0.0f, 1.5f}, true, false},    // beside it
      {{4.5f, 0.0f, 1.5f}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " ignoreHeight " << c.ignoreHeight);
    player->GetMat()->pos = c.at;
    EXPECT_EQ(npc->GetClosestPlayerOnWallnet(c.ignoreHeight), c.found ? player : nullptr);
  }
}

}  // namespace npc_wallnet_player_test
