// The player constrainer: positions against a camera's walls and edges, the
// players' tests and centre, and the two camera corrections.
#include "Game/Player/zPlayerConstrainer.h"

#include "Game/Camera/xCam.h"
#include "Game/App/zServices.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// In radians, so each edge of the view lies 0.5 off the camera's forward.
constexpr float kConstrainerFov = 1.0f;

// A camera that stands still.
class StillCam : public xCam {
 public:
  // Nothing moves the camera, so the matrix and field of view a test sets are the ones the
  // constrainer reads.
  void update(xScene&, float) override {}
};

class ConstrainerTest : public PlayerTest::PlayerFixture {
 protected:
  // The constrainer's state and the viewport are static and would carry over from an earlier test.
  // Clearing the last good centre matters most, since GetPlayerCenter falls back on it when no
  // player counts.
  void SetUp() override {
    PlayerFixture::SetUp();
    zViewportResetForTests();
    zPlayerConstrainer::ResetConstraints();
    zPlayerConstrainer::ForgetWidthFactor();
    zPlayerConstrainer::sCameraDisable = false;
    zPlayerConstrainer::lastGoodPlayerCenter = {0, 0, 0};
    container.numPlayers = 0;
  }
  void TearDown() override {
    zPlayerConstrainer::ResetConstraints();
    zPlayerConstrainer::lastGoodPlayerCenter = {0, 0, 0};
    zViewportResetForTests();
    PlayerFixture::TearDown();
  }
  // The container's player (made on first use) standing at `at`.
  PlayerTest::TestPlayer* Standing(const xVec3& at, bool focus = true) {
    // Later calls move the same player instead of adding one, so a loop over cases always tests a
    // single player.
    if (!player) player = Another(0x100, true);
    player->GetMat()->pos = at;
    if (focus)
      player->zPlayerFlags |= kPlayerCameraFocus;
    else
      player->zPlayerFlags &= ~kPlayerCameraFocus;
    return player;
  }
  // The player is initialised and reset before it joins the scene's list. Only with inContainer
  // set is it also asked to be one of the container's players.
  PlayerTest::TestPlayer* Another(u64 uid, bool inContainer = false) {
    PlayerTest::TestPlayer* p = Player(uid, {}, inContainer);
    p->Init(p->asset);
    p->Reset();
    players.list.push_back(p);
    return p;
  }
  PlayerTest::TestPlayer* player = nullptr;
  CameraObjects::ScenePlayers players;
  // The horizontal angle of a point off the camera's forward, positive to its left.
  static float Bearing(const xMat4x3& cam, const xVec3& p) {
    // A point 9 to the left and 9 ahead gives atan2(9, 9), about 0.785; one to the right gives a
    // negative angle.
    const xVec3 d = p - cam.pos;
    return std::atan2(d.dot(cam.left), d.dot(cam.at));
  }
};

TEST_F(ConstrainerTest, APositionIsTestedAgainstTheWallsAndTheEdges) {
  // The camera looks along +z from z = 3, with +x to its left. The distances fit walls 5 and 30
  // ahead plus 0.65 for the player: 31 ahead gives 31 + 0.65 - 30 = 1.65, and 8 behind gives 5 + 8
  // + 0.65 = 13.65. Height does not count, as the first case stands 6 above the camera.
  const xMat4x3 cam = PlayerTest::PlacedAt({2, 1, 3}, 0);
  struct Case {
    const char* what;
    xVec3 pos;
    unsigned flags;
    float nearFar;
  } cases[] = {
      {"31 ahead, high up", {2, 7, 34}, zPlayerConstrainer::kOOBFar, 1.65f},
      {"4 ahead", {2, 1, 7}, zPlayerConstrainer::kOOBNear, 1.65f},
      {"15 ahead", {2, 1, 18}, 0, 0.0f},
      {"far to the left", {17, 1, 18}, zPlayerConstrainer::kOOBLeft, 0.0f},
      {"far to the right", {-13, 1, 18}, zPlayerConstrainer::kOOBRight, 0.0f},
      {"behind", {2, 1, -5}, zPlayerConstrainer::kOOBNear | zPlayerConstrainer::kOOBLeft | zPlayerConstrainer::kOOBRight,
       13.65f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zPlayerConstrainer::OOBExtent e;
    EXPECT_EQ(zPlayerConstrainer::PositionOOB(e, cam, kConstrainerFov, {}, c.pos, 0), c.flags);
    EXPECT_EQ(e.flags, c.flags);
    EXPECT_NEAR(e.nearFarDist, c.nearFar, 1e-4f);
    // The extent's position is checked only for a player out of bounds; nothing is expected of it
    // otherwise.
    if (c.flags) {
      EXPECT_EQ(e.position.z, c.pos.z);
    }
  }
  zPlayerConstrainer::sCameraDisable = true;
  zPlayerConstrainer::OOBExtent e;
  // This point is 37 ahead and would be past the far wall, but the disable switch makes the test
  // report nothing.
  EXPECT_EQ(zPlayerConstrainer::PositionOOB(e, cam, kConstrainerFov, {}, {2, 1, 40}, 0), 0u);
  zPlayerConstrainer::sCameraDisable = false;
}

TEST_F(ConstrainerTest, SideMarginsAreMeasuredOnlyWhenAsked) {
  const xMat4x3 cam = PlayerTest::PlacedAt({0, 0, 0}, 0);
  zPlayerConstrainer::OOBExtent plain, measured;
  zPlayerConstrainer::PositionOOB(plain, cam, kConstrainerFov, {}, {0, 0, 20}, 0);
  // The value 1e38 means that a margin was not measured, so a caller taking the smallest margin is
  // not misled by it.
  EXPECT_EQ(plain.leftXMargin, 1e38f);
  EXPECT_EQ(plain.rightXMargin, 1e38f);
  zPlayerConstrainer::PositionOOB(measured, cam, kConstrainerFov, {}, {0, 0, 20}, zPlayerConstrainer::kOptMargins);
  // The distance from the point to an edge is 20 x sin 0.5, about 9.59, less the 0.65 allowance:
  // 8.94. Its sideways part, times cos 0.5, is about 7.84.
  const float s = 20.0f * std::sin(0.5f) - 0.65f;
  EXPECT_NEAR(measured.leftXMargin, s * std::cos(0.5f), 1e-3f);
  EXPECT_NEAR(measured.rightXMargin, measured.leftXMargin, 1e-4f) << "straight ahead: the same to both edges";
  zPlayerConstrainer::OOBExtent offside;
  // The bearing is atan(30 / 20), about 0.98, well past the edge at 0.5. The margin stops at zero
  // there and does not go negative.
  zPlayerConstrainer::PositionOOB(offside, cam, kConstrainerFov, {}, {30, 0, 20}, zPlayerConstrainer::kOptMargins);
  EXPECT_EQ(offside.leftXMargin, 0.0f) << "outside an edge";
}

TEST_F(ConstrainerTest, OnlyCameraFocusPlayersAreTestedWithTheFieldOfViewNarrowed) {
  StillCam cam;
  cam.mat = PlayerTest::PlacedAt({0, 0, 0}, 0);
  cam.fov = kConstrainerFov;
  zPlayerConstrainer::OOBExtent e;
  // At 40 ahead the player is past the far wall, yet without the focus flag it is skipped. The
  // margins keep their unmeasured value although they were asked for.
  PlayerTest::TestPlayer* p = Standing({0, 0, 40}, false);
  EXPECT_EQ(zPlayerConstrainer::PlayersOOB(e, cam, {}, zPlayerConstrainer::kOptMargins), 0u);
  EXPECT_EQ(e.leftXMargin, 1e38f);
  EXPECT_EQ(e.rightXMargin, 1e38f);
  p->zPlayerFlags |= kPlayerCameraFocus;
  EXPECT_EQ(zPlayerConstrainer::PlayersOOB(e, cam, {}, 0), zPlayerConstrainer::kOOBFar);
  EXPECT_NEAR(e.nearFarDist, 10.65f, 1e-4f);
  EXPECT_EQ(e.position.z, 40.0f);
  // A player inside the full field of view but outside the one 4 degrees
  // narrower.
  const xVec3 nearEdge{20.0f * std::sin(0.44f), 0, 20.0f * std::cos(0.44f)};
  // The bearing of 0.44 leaves 20 x sin 0.06, about 1.20, to the full edge, more than the 0.65
  // allowance. Two degrees less on each side puts the edge at about 0.465 and leaves only 0.50, so
  // the player counts as outside.
  p->GetMat()->pos = nearEdge;
  zPlayerConstrainer::OOBExtent full;
  EXPECT_EQ(zPlayerConstrainer::PositionOOB(full, cam.mat, kConstrainerFov, {}, nearEdge, 0), 0u);
  EXPECT_EQ(zPlayerConstrainer::PlayersOOB(e, cam, {}, 0), zPlayerConstrainer::kOOBLeft);
}

TEST_F(ConstrainerTest, TheCentreOfOnePlayerIsItsPositionAndWithoutPlayersTheLastCentre) {
  EXPECT_EQ(zPlayerConstrainer::GetPlayerCenter().x, 0.0f) << "at first the origin";
  zPlayerConstrainer::lastGoodPlayerCenter = {4, 5, 6};
  const xVec3 none = zPlayerConstrainer::GetPlayerCenter();
  EXPECT_EQ(none.x, 4.0f);
  EXPECT_EQ(none.z, 6.0f);
  PlayerTest::TestPlayer* p = Standing({7, 1, -2});
  const xVec3 one = zPlayerConstrainer::GetPlayerCenter();
  EXPECT_EQ(one.x, 7.0f);
  EXPECT_EQ(one.y, 1.0f);
  EXPECT_EQ(one.z, -2.0f);
  p->hidden = true;
  // The fallback is still 4, not the 7 just returned, so the centre of a single player is not
  // stored as the last good one.
  EXPECT_EQ(zPlayerConstrainer::GetPlayerCenter().x, 4.0f) << "a hidden player is not framed";
}

TEST_F(ConstrainerTest, TheCentreOfSeveralPlayersLeansTowardTheNearestAlongTheirMeanDirection) {
  zViewportGetCamera(0)->mat = PlayerTest::PlacedAt({0, 0, 0}, 0);
  const xVec3 at[3] = {{-4, 0, 10}, {4, 0, 10}, {0, 0, 30}};
  float high = -1e9f, low = 1e9f;
  // Only the first player is the container's; the others are known just through the scene's list.
  // The height limits come from each player's own centre, so the test does not depend on a body
  // height.
  for (int i = 0; i < 3; ++i) {
    PlayerTest::TestPlayer* p = i == 0 ? Standing(at[0]) : Another(0x200 + i);
    p->GetMat()->pos = at[i];
    Math::Vector c;
    p->GetCenterPos(c);
    high = std::max(high, c.y);
    low = std::min(low, c.y);
  }
  // The widest pair (the first two) sets the direction, straight ahead; the
  // centre lies a quarter of the way from the nearest projection (10) to the
  // farthest (30), at the middle of the players' centre heights.
  const xVec3 centre = zPlayerConstrainer::GetPlayerCenter();
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  // From the projections, 10 + (30 - 10) / 4 = 15. A plain mean of the three would give about
  // 16.7.
  EXPECT_NEAR(centre.z, 15.0f, 1e-4f);
  EXPECT_NEAR(centre.y, (high + low) * 0.5f, 1e-4f);
  // With everyone hidden there is nothing to frame, so the answer must come from the stored
  // centre. Unlike a single player's, the centre of several is stored.
  for (zNetPlayer* p : players.list) p->hidden = true;
  EXPECT_NEAR(zPlayerConstrainer::GetPlayerCenter().z, 15.0f, 1e-4f) << "the last centre of several players";
}

TEST_F(ConstrainerTest, TheMatrixTurnsOnlyToBringAPlayerBackIntoView) {
  // AdjustCameraMatrix is given only a viewport index, so the field of view has to be set on that
  // viewport's camera.
  zViewportGetCamera(0)->fov = kConstrainerFov;
  const xMat4x3 start = PlayerTest::PlacedAt({0, 1, 0}, 0.3f);
  xMat4x3 cam = start;
  PlayerTest::TestPlayer* p = Standing({0, 1, 0});
  xVec3 ahead{0, 0, 12}, world;
  xMat4x3ToWorld(&world, &start, &ahead);
  p->GetMat()->pos = world;
  zPlayerConstrainer::AdjustCameraMatrix(cam, 0);
  // The comparison is byte for byte because even a rebuilt but equal matrix could differ by
  // rounding and make a resting camera creep.
  EXPECT_EQ(std::memcmp(&cam, &start, sizeof cam), 0) << "a player in view leaves the matrix as it is";

  // Far to the camera's left: the camera turns left until the player is
  // on the edge of the framed width (0.9 x fov x 0.72 off a 4:3 display).
  const xVec3 left{9, 0, 9};
  xMat4x3ToWorld(&world, &start, &left);
  p->GetMat()->pos = world;
  zPlayerConstrainer::AdjustCameraMatrix(cam, 0);
  // This comes to 0.324. The player starts at a bearing of about 0.785, so the camera has to turn
  // left by about 0.461 and no further.
  const float halfWidth = 0.9f * kConstrainerFov * 0.72f * 0.5f;
  EXPECT_NEAR(Bearing(cam, world), halfWidth, 1e-3f);
  EXPECT_NEAR(cam.up.y, 1.0f, 1e-5f) << "a level look stays level";
}

TEST_F(ConstrainerTest, ThePositionMovesForAPlayerPastTheFarPointOrInsideTheNearWall) {
  struct Case {
    const char* what;
    xVec3 player;
    float cameraZ;
  } cases[] = {
      {"10 past the far point", {0, 0, 40}, 10.1f},
      {"3 ahead", {0, 0, 3}, -2.0f},
      {"between the walls", {0, 0, 12}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Standing(c.player);
    // The camera starts from the origin in each case so that corrections do not add up.
    xMat4x3 cam = PlayerTest::PlacedAt({0, 0, 0}, 0);
    zPlayerConstrainer::AdjustCameraPosition(cam, 0);
    // Backing off to -2 leaves the near player exactly 5 ahead; moving up to 10.1 leaves the far
    // one 29.9 ahead, just inside 30.
    EXPECT_NEAR(cam.pos.z, c.cameraZ, 1e-4f);
    EXPECT_EQ(cam.pos.x, 0.0f);
  }
}

}  // namespace
