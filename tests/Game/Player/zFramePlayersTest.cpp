// The frame's player services over the game's own players: a placed player
// stands at the marker facing the marker's way, and the frame reads back
// where it is, whether it is shown and whether it updates.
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
  zPlayerFrameServices players;  // the bodies over the game's players
  players.PlacePlayer(p, xVec3{1.0f, 2.0f, 3.0f}, 1.5707964f);
  xVec3 pos = {0, 0, 0};
  ASSERT_TRUE(players.PlayerPosition(p, pos));
  EXPECT_FLOAT_EQ(pos.x, 1.0f);
  EXPECT_FLOAT_EQ(pos.y, 2.0f);
  EXPECT_FLOAT_EQ(pos.z, 3.0f);
  // A quarter turn about +Y: the player now faces +X.
  const xMat4x3* m = p->GetMat();
  EXPECT_NEAR(m->at.x, 1.0f, 1e-6f);
  EXPECT_NEAR(m->at.z, 0.0f, 1e-6f);
  EXPECT_NEAR(m->up.y, 1.0f, 1e-6f);

  EXPECT_EQ(players.PlayerIsActive(p), p->IsActive());
  EXPECT_FALSE(players.PlayerPosition(nullptr, pos));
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
  zServices::Register(static_cast<zPlayerServices*>(nullptr));
  globals.players = &container;
}

}  // namespace
