// What the frame does to the game's own players: a placed player stands at
// the marker facing the marker's way, and the scene's steps reset their
// statistics.
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zServices.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class FramePlayersTest : public PlayerTest::PlayerFixture {};

TEST_F(FramePlayersTest, PlacingAPlayerMovesItsModelAndTurnsIt) {
  PlayerTest::TestPlayer* p = Player(0x100);
  p->Init(p->asset);
  p->Reset();
  zPlayerPlace(p, xVec3{1.0f, 2.0f, 3.0f}, 1.5707964f);
  const xVec3 pos = p->GetPosition();
  EXPECT_FLOAT_EQ(pos.x, 1.0f);
  EXPECT_FLOAT_EQ(pos.y, 2.0f);
  EXPECT_FLOAT_EQ(pos.z, 3.0f);
  // A quarter turn about +Y: the player now faces +X.
  const xMat4x3* m = p->GetMat();
  EXPECT_NEAR(m->at.x, 1.0f, 1e-6f);
  EXPECT_NEAR(m->at.z, 0.0f, 1e-6f);
  EXPECT_NEAR(m->up.y, 1.0f, 1e-6f);


  // No player, or one without a model of its own: nothing to move.
  PlayerTest::TestCommonPlayer bare(nullptr);
  ASSERT_EQ(bare.jqModel.data, nullptr);
  zPlayerPlace(&bare, xVec3{4.0f, 5.0f, 6.0f}, 1.0f);
  zPlayerPlace(nullptr, xVec3{4.0f, 5.0f, 6.0f}, 1.0f);
  EXPECT_EQ(bare.jqModel.data, nullptr);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 1.0f);
}

TEST_F(FramePlayersTest, TheGamesStatisticsResetReachesEveryPlayer) {
  zPlayerRegisterServices();
  PlayerTest::TestPlayer* p = Player(0x100, {}, false);
  p->Init(p->asset);
  globals.players->PushBack(p);
  p->playStats.enemiesDefeated = 3;
  zGamePlayersResetStats();
  EXPECT_EQ(p->playStats.enemiesDefeated, 0);
  zSceneClearHooks();
  zFrameClearHooks();
  globals.players->empty();
  globals.players = &container;
}

}  // namespace
