// The two-player camera: its springs' caps and the short way round, the yaw
// test with one or two players, the pivot move cut short when the players
// cannot fit, the near wall pushing the distance out, and a secondary target
// kept at the edge of the view or looked at straight.
#include "Game/Camera/zCam2Player.h"

#include "Core/x/xMath.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace camera_two_player_test {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 60;

TEST(Springs, AnAngleTurnsThroughZeroTheShortWay) {
  xSpringyAngle s;
  s.SnapTo(350 * kDeg);
  s.SetGoal(10 * kDeg);
  for (int i = 0; i < 120; ++i) {
    s.Update(kDt);
    EXPECT_TRUE(s.mCurrent >= 349.9f * kDeg || s.mCurrent <= 10.1f * kDeg) << s.mCurrent;
  }
  EXPECT_NEAR(s.mCurrent, 10 * kDeg, 1e-3f);
}

class TwoPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zViewportResetForTests();
    zCameraRegisterServices();
    group = zViewportGetCamera(0);
    group->viewportIndex = 0;
    group->SceneEnter(nullptr);
    cam.create();
    cam.SetViewportIndex(0);
    cam.fov = 60 * kDeg;
  }
  void TearDown() override {
    group->SceneExit();
    zViewportResetForTests();
    zPlayerConstrainer::SetConstraints(5, 30);
    PlayerFixture::TearDown();
  }
  PlayerTest::TestPlayer* At(const xVec3& pos) {
    PlayerTest::TestPlayer* p = Player(0x700 + players++, {}, false);
    scenePlayers.list.push_back(p);
    p->GetMat()->pos = pos;
    p->zPlayerFlags |= kPlayerCameraFocus;
    return p;
  }
  // The camera looks along +z at a pivot 2 above look.
  void Start(const xVec3& look) {
    group->cameraLookAt = look;
    cam.mHaveSecondary = false;
    xMat3x3Identity(&cam.mat);
    cam.start();
    cam.start_position_aim();
  }
  void Run(int frames) {
    for (int i = 0; i < frames; ++i) cam.update(scene, kDt);
  }
  TestSupport::LentPlayers scenePlayers;  // as many as the test places (the game's container holds one)
  zCam* group = nullptr;
  zCam2Player cam;
  zScene scene;
  int players = 0;
};

TEST_F(TwoPlayerTest, StartsBehindThePivotWithItsSpringsCapped) {
  At({0, 0, 0});
  Start({0, 0, 0});
  const zCam2Player::basis_traits& b = cam.mBasis;
  EXPECT_NEAR(b.origin.mCurrent.y, 2.0f, 1e-6f);
  EXPECT_NEAR(b.theta.mGoal, kPi, 1e-5f) << "behind a view along +z";
  EXPECT_NEAR(b.dist.mGoal, 9.0f, 1e-6f);
  EXPECT_NEAR(b.phi.mGoal, 15 * kDeg, 1e-6f);
  EXPECT_EQ(b.theta.mVelocityMax, 2.0f);
  EXPECT_EQ(b.yaw.mVelocityMax, 2.0f);
  EXPECT_EQ(b.dist.mVelocityMax, 2.0f);
  EXPECT_EQ(b.thetaRestore.mResponse, 15.0f);
  EXPECT_EQ(cam.mMountY.mResponse, 17.5f);
  EXPECT_NEAR(cam.mat.pos.z, -9 * std::cos(15 * kDeg), 1e-4f);
  EXPECT_TRUE(cam.mFirstFrame);
  EXPECT_EQ(xCamSupportLOSBar::cfg.compress_dist_min, 3.0f);
}

TEST_F(TwoPlayerTest, OnePlayerIsTestedTwice) {
  At({0, 0, 20});
  Start({0, 0, 0});
  float c = 1;
  EXPECT_EQ(cam.yaw_past_limit(c, 4 * kDeg), 0);
  EXPECT_EQ(c, 0.0f);
  // Far to the right of the view: one side only, so 1, never 2.
  PlayerTest::TestPlayer* p = static_cast<PlayerTest::TestPlayer*>(scenePlayers.list[0]);
  p->GetMat()->pos = {-12, 0, 0};
  const xVec3 d = p->GetPosition() - cam.mBasis.location;
  const float off = xClampAnglePI_PI(cam.mBasis.yaw.mGoal - xClampAngle0_2PI(std::atan2(d.x, d.z)));
  const float expect = std::fabs(off) + std::atan2(0.65f, d.length()) - (30 - 4) * kDeg;
  EXPECT_EQ(cam.yaw_past_limit(c, 4 * kDeg), 1);
  EXPECT_NEAR(std::fabs(c), expect, 1e-5f);
  EXPECT_EQ(c < 0, off < 0);
}

TEST_F(TwoPlayerTest, PlayersOnOppositeEdgesStopThePivotPartWayAndLockTheCamera) {
  At({-3, 0, 0});
  At({3, 0, 0});
  Start({0, 0, 0});
  Run(1);
  float c;
  ASSERT_NE(cam.yaw_past_limit(c, 4 * kDeg), 2) << "both fit from 9 back";
  EXPECT_FALSE(cam.mIsLocked);
  // The look-at point jumps 6 forward: from there the two cannot fit.
  group->cameraLookAt = {0, 0, 6};
  cam.mTargetPos.SetGoal(group->cameraLookAt);
  cam.mTargetPos.Reset();
  Run(1);
  EXPECT_TRUE(cam.mIsLocked);
  const float z = cam.mBasis.origin.mGoal.z;
  EXPECT_GT(z, 0.0f);
  EXPECT_LT(z, 6.0f) << "the pivot stopped part way";
  EXPECT_NE(cam.yaw_past_limit(c, 4 * kDeg), 2) << "the kept pose fits";

  // The two on opposite edges of a view too narrow for them.
  PlayerTest::TestPlayer* a = static_cast<PlayerTest::TestPlayer*>(scenePlayers.list[0]);
  PlayerTest::TestPlayer* b = static_cast<PlayerTest::TestPlayer*>(scenePlayers.list[1]);
  a->GetMat()->pos = cam.mBasis.location + xVec3{-20, 0, 10};
  b->GetMat()->pos = cam.mBasis.location + xVec3{20, 0, 10};
  EXPECT_EQ(cam.yaw_past_limit(c, 4 * kDeg), 2);
}

TEST_F(TwoPlayerTest, APlayerInsideTheNearWallPushesTheDistanceOut) {
  struct Case {
    float ahead;  // of the camera, along the view
    float nearWall;
    float dist;
  } cases[] = {
      {3, 5, 9 + 2 / std::cos(15 * kDeg)},
      {6, 5, 9},
      {0.5f, 5, 9 + 4.5f / std::cos(15 * kDeg)},
      {-8, 5, 15},
      {3, 2.5f, 9},
  };
  int i = 0;
  for (const Case& c : cases) {
    zPlayerConstrainer::SetConstraints(c.nearWall, 30);
    scenePlayers.list.clear();
    Start({0, 0, 0});
    const xVec3 camPos = cam.mBasis.location;
    At({camPos.x, 0, camPos.z + c.ahead});
    cam.mFirstFrame = false;
    cam.update_camera_goals();
    EXPECT_NEAR(cam.mBasis.dist.mGoal, c.dist, 1e-3f) << "case " << i;
    EXPECT_LE(cam.mBasis.dist.mGoal, 15.0f);
    ++i;
  }
}

TEST_F(TwoPlayerTest, ASecondaryTargetStaysAtTheEdgeOrIsLookedAtStraight) {
  struct Case {
    float radius;
    bool straight;
  } cases[] = {{100.0f, true}, {0.1f, false}};
  for (const Case& c : cases) {
    Start({0, 0, 0});
    Run(1);  // looking along +z, the target far to the right
    const xVec3 poi{20, 0, 2};
    cam.set_secondary_target(poi, c.radius, 0.0f);
    Run(600);
    const xVec3 pivot = cam.mBasis.origin.mCurrent;
    const float toPoi = xClampAngle0_2PI(std::atan2(poi.x - pivot.x, poi.z - pivot.z));
    const float off = std::fabs(xClampAnglePI_PI(cam.mBasis.yaw.mCurrent - toPoi));
    if (c.straight) {
      EXPECT_LT(off, 1e-3f) << "looked at straight";
    } else {
      const float d = std::sqrt((poi.x - pivot.x) * (poi.x - pivot.x) + (poi.z - pivot.z) * (poi.z - pivot.z));
      const float half = std::atan2(c.radius, cam.mBasis.dist.mGoal * std::cos(cam.mBasis.phi.mGoal) + d);
      EXPECT_NEAR(off, 30 * kDeg - half, 1e-3f) << "held at the edge of the view";
    }
  }
}

}  // namespace camera_two_player_test
