// The player's own cameras: the third-person camera (its default record,
// centring, stick, look-ahead, facing a point, the distance back-off and
// the rest pose), the first-person camera (defaults, parameters from a
// tool-written asset, pitch limits, field of view easing, kickback, its
// owner) and the locked-on-target camera.
#include "Game/Camera/zCamFirstPerson.h"
#include "Game/Camera/zCamThirdPerson.h"

#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Camera/zCamMG2P.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace camera_player_view_test {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 60;

// Puts the value together byte by byte, so the result does not depend on the host's byte order,
// and copies the bits with memcpy to avoid an aliasing cast. The bytes 40 40 00 00 give 3.0. Four
// bytes must be readable at the pointer.
float BigEndianFloat(const u8* p) {
  const u32 v = (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3];
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Adds to the viewport fixture a way to put a camera on screen and a way to step it. After Start
// the tests mostly update the camera directly, so they see its own state and not a result passed
// through the group.
class PlayerViewTest : public CameraObjects::ViewportCameraFixture {
 protected:
  // A failed ASSERT returns from this helper only; the calling test carries on.
  void Start(xCam& cam) { ASSERT_TRUE(group->zCamTransitionTo(cam, nullptr, true, true)); }
  void Run(xCam& cam, int frames, float dt = kDt) {
    for (int i = 0; i < frames; ++i) {
      zCameraTweakGlobal_Update(dt);  // as the frame does before the cameras
      cam.update(scene, dt);
    }
  }
};

// --- Third person ----------------------------------------------------------------------------------------------

TEST_F(PlayerViewTest, AThirdPersonCameraWithoutAParameterAssetTakesTheDefaultRecord) {
  zCamThirdPerson cam;
  cam.create();
  // Must hold before the raw read below, which would otherwise go through a null pointer.
  ASSERT_NE(cam.thirdPersonParams, nullptr);
  // The record as the defaults lay it out, big-endian, offset by offset.
  const auto* raw = reinterpret_cast<const u8*>(cam.thirdPersonParams);
  // Reading raw bytes instead of named fields also catches a field that moved or was stored in the
  // wrong byte order. The 31 rows step by 4 and cover 124 bytes, the size of the third-person
  // block in the record test further down.
  struct Row {
    u32 offset;
    float value;
  } rows[] = {{0, 12.5f},       {4, -45 * kDeg}, {8, 45 * kDeg}, {12, 1},   {16, 0.1f},      {20, 1},
              {24, 3},          {28, 15 * kDeg}, {32, 10},      {36, 100}, {40, 100},       {44, 100},
              {48, 100},        {52, 5 * kDeg},  {56, 5 * kDeg}, {60, 0.1f}, {64, 1},        {68, 5},
              {72, 1},          {76, 5},         {80, 1 * kDeg}, {84, 1 * kDeg}, {88, 0},    {92, 0},
              {96, 0},          {100, 0},        {104, 0},      {108, 0},  {112, 1},        {116, 1},
              {120, 0.5f}};
  for (const Row& r : rows) EXPECT_NEAR(BigEndianFloat(raw + r.offset), r.value, 1e-6f) << "byte " << r.offset;

  EXPECT_EQ(cam.GetFlags() & 0x10100, 0x10100);
  EXPECT_EQ(cam.collisionFrac, 1.0f);
  // With a null argument the getters answer from the record: 3 is the value at byte 24, 15 degrees
  // the one at byte 28 and 12.5 the one at byte 0.
  EXPECT_EQ(cam.GetGoalDist(nullptr), 3.0f);
  EXPECT_NEAR(cam.GetGoalPhi(nullptr), 15 * kDeg, 1e-6f);
  EXPECT_EQ(cam.GetLookaheadMultiplier(nullptr), 12.5f);
  EXPECT_NEAR(cam.GetGoalFOV(nullptr), 85 * kDeg, 1e-6f) << "the driver's default field of view";
  // The timeout is counted in seconds, as the back-off test shows, so by default a held distance
  // waits 25 minutes.
  EXPECT_EQ(zCamThirdPersonNS::tweak::collision::backoffTimeout, 1500.0f);
  EXPECT_EQ(zCamThirdPersonNS::tweak::collision::backoffVmax, 10.0f);

  // Without a target the reset takes distance 4 and allows any distance.
  xVec3 loc;
  zCamBasis b;
  zCamRestConfig rest;
  // The distance of 4 belongs to the reset alone; the goal distance in the record is 3.
  cam.reset(loc, b, rest);
  EXPECT_EQ(rest.dist, 4.0f);
  EXPECT_EQ(rest.dOffset, 1000.0f);
}

// The distance held after the goal distance dropped: released only when it
// grew by more than 0.75 and by more than half, or after the timeout; then
// eased out until it is within 1 % and taken whole.
TEST_F(PlayerViewTest, TheThirdPersonBackOffReleasesOnlyAClearGrowthOrAfterItsTimeout) {
  zCamThirdPerson cam;
  cam.create();
  zCamRestConfig rest;
  // Runs one collision update and returns the distance it settles on. The same basis goes in as
  // the wanted pose and comes out as the result. Only rest survives between calls, so it alone
  // carries the held distance, the timer and the override flag.
  auto step = [&](float goalDist, float dt = kDt) {
    zCamBasis g;
    g.dist = goalDist;
    zCamVelocity v;
    bool collided = false;
    EXPECT_FALSE(cam.update_collision(dt, g, {}, rest, g, v, collided));
    return g.dist;
  };
  // Both conditions must be met, and both are strict: 2.0 to 3.0 grows by 1.0, well over 0.75, but
  // by half and no more, so it stays held. 2.0 to 3.1 grows by 55 % and is let go.
  struct Case {
    float held, grown;
    bool released;
  } cases[] = {
      {1.5f, 2.2f, false},  // 0.7 longer
      {4.0f, 4.8f, false},  // 0.8 longer but only 20 %
      {2.0f, 3.0f, false},  // exactly half as long again
      {2.0f, 3.1f, true},   //
      {1.0f, 1.8f, true},   // 0.8 and 80 %
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " to " << c.grown);
    // A fresh rest state forgets the distance held in the previous case. The offset of 1000 is the
    // value a reset without a target gives, which allows any distance.
    rest = {};
    rest.dOffset = 1000.0f;
    EXPECT_EQ(step(c.held), c.held);
    const float d = step(c.grown);
    EXPECT_EQ(rest.overrideDist, c.released);
    if (!c.released) {
      EXPECT_EQ(d, c.held) << "held short";
      // Ten seconds are far below the default timeout, so only the size of the growth could
      // release the distance here.
      for (int i = 0; i < 600; ++i) step(c.grown);
      EXPECT_EQ(step(c.grown), c.held) << "still held ten seconds on";
      continue;
    }
    // Release starts an easing, so the first frame already lies strictly between the held and the
    // wanted distance.
    EXPECT_GT(d, c.held);
    EXPECT_LT(d, c.grown);
    int frames = 1;
    // The flag drops once the distance is within 1 % of the goal, 0.031 for a goal of 3.1. The
    // following step then returns the goal itself, which is why the check after the loop can be
    // exact.
    while (rest.overrideDist && frames < 1000) {
      step(c.grown);
      ++frames;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(step(c.grown), c.grown) << "back to the goal distance";
  }

  // The timeout releases a small growth too.
  const float saved = zCamThirdPersonNS::tweak::collision::backoffTimeout;
  // The tweak is a global shared by third-person cameras, so it is put back below; otherwise later
  // tests would release after half a second.
  zCamThirdPersonNS::tweak::collision::backoffTimeout = 0.5f;
  rest = {};
  rest.dOffset = 1000.0f;
  step(4.0f);
  // A growth of 0.5 from 4.0 is 12.5 % and fails both size conditions, which leaves the timeout as
  // the only way out. Five steps of 0.09 stay under 0.5 s and the sixth passes it.
  for (int i = 0; i < 5; ++i) step(4.5f, 0.09f);
  EXPECT_FALSE(rest.overrideDist) << "0.45 s";
  step(4.5f, 0.09f);
  EXPECT_TRUE(rest.overrideDist) << "0.54 s";
  zCamThirdPersonNS::tweak::collision::backoffTimeout = saved;

  rest = {};
  rest.dOffset = 1000.0f;
  EXPECT_EQ(step(0.4f), 1.0f) << "never closer than goal_dist_min";
}

TEST_F(PlayerViewTest, AThirdPersonCameraStartsCentredBehindThePlayerAtItsGoalPose) {
  // A heading of pi / 2 faces +x, so the point behind the player lies towards -x, at heading 3 pi
  // / 2.
  Walker({2, 0, 1}, kPi / 2);  // facing +x
  zCamThirdPerson cam;
  cam.create();
  Start(cam);
  EXPECT_TRUE(cam.doCenter);
  EXPECT_NEAR(cam.centerTheta, 1.5f * kPi, 1e-4f) << "the heading of the point behind the player";
  Run(cam, 120);
  EXPECT_FALSE(cam.doCenter) << "centring ended within its tolerance";
  // The difference is taken with calcAngleDiff because equal headings can be a full turn apart as
  // plain numbers.
  EXPECT_NEAR(zCamHelperNS::calcAngleDiff(cam.goalBasis.theta, 1.5f * kPi), 0.0f, 5 * kDeg);
  EXPECT_NEAR(cam.goalBasis.phi, 15 * kDeg, 1e-4f);
  EXPECT_NEAR(cam.goalBasis.dist, 3.0f, 1e-4f);
  // At distance 3 and pitch 15 degrees the camera should stand about 2.90 behind the pivot and
  // 0.78 above it.
  const xVec3 offset = cam.goalBasis.loc - cam.goalBasis.origin;
  EXPECT_NEAR(offset.x, -3 * std::cos(15 * kDeg), 0.3f) << "behind the player";
  EXPECT_NEAR(offset.y, 3 * std::sin(15 * kDeg), 1e-3f) << "above the pivot";
}

// The stick turns the goal with acceleration and marks the camera placed by
// the user; left alone for return_time the rest pose asks to return.
TEST_F(PlayerViewTest, TheThirdPersonStickAcceleratesAndIdleTimeAsksForTheCentre) {
  Walker({0, 0, 0}, 0);
  struct Case {
    bool steer;
    bool returns;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steer ? "steered" : "left alone");
    zCamThirdPerson cam;
    cam.create();
    // Values that keep the speed limit out of the way: a quarter second at 4 rad/s^2 reaches 1
    // rad/s before the sensitivity is applied, half of the limit.
    cam.thirdPersonParams->Input.Theta.MaxSpeed = 2.0f;
    cam.thirdPersonParams->Input.Theta.Acceleration = 4.0f;
    Start(cam);
    cam.camStickinessMultiplier = 1.0f;
    if (c.steer) {
      cam.analog = {1, 0};
      const float before = cam.goalBasis.theta;
      // 15 frames make the quarter second. The tolerance of 0.07 is about one frame of
      // acceleration, 4 / 60.
      Run(cam, 15);
      EXPECT_FALSE(cam.doCenter) << "the stick cancels centring";
      EXPECT_NEAR(cam.inputVel.theta, 4.0f * cam.GetAimSensitivityMultiplier() * 0.25f, 0.07f)
          << "4 rad/s^2 (times the aim sensitivity) for a quarter second";
      EXPECT_GT(zCamHelperNS::calcAngleDiff(before, cam.goalBasis.theta), 0.05f);
      // This mark decides the end of the case: a camera placed by the user is not asked to return,
      // however long the stick rests.
      EXPECT_TRUE(cam.restConfig.userPlaced);
      cam.analog = {0, 0};
      Run(cam, 1);
      EXPECT_EQ(cam.inputVel.theta, 0.0f) << "let go: stops at once";
    }
    // 580 frames are 9.67 s and the next 40 bring the total to 10.33 s, so the two checks lie on
    // either side of ten seconds.
    Run(cam, 580);
    EXPECT_FALSE(cam.restConfig.returnToCenter) << "under ten seconds";
    Run(cam, 40);
    EXPECT_EQ(cam.restConfig.returnToCenter, c.returns);
  }
}

TEST_F(PlayerViewTest, TheThirdPersonPivotLeadsTheMotionAndFacingAPointTurnsAwayFromIt) {
  Walker({0, 0, 0}, 0);
  zCamThirdPerson cam;
  cam.create();
  Start(cam);
  zCamBasis goal = cam.goalBasis;
  zCamVelocity vel;
  const zCamTarget* list[] = {cam.GetTarget(0)};
  // With centring off, update_goal leaves the pivot as the thing to look at.
  cam.doCenter = false;
  cam.update_goal(kDt, cam.basis, cam.restConfig, list, 1, {1, 2, 3}, {0.1f, 0.5f, -0.2f}, vel, goal);
  // The lead is the motion times the look-ahead multiplier: 1 + 0.1 * 12.5 = 2.25 in x and 3 - 0.2
  // * 12.5 = 0.5 in z. The vertical motion of 0.5 adds nothing to y.
  EXPECT_NEAR(goal.origin.x, 1 + 0.1f * 12.5f, 1e-5f);
  EXPECT_NEAR(goal.origin.z, 3 - 0.2f * 12.5f, 1e-5f);
  EXPECT_NEAR(goal.origin.y, 2 + sCamTweakPivotHeightCur, 1e-5f) << "no vertical lead";

  // Facing away from a point in front of the player: the goal swings round
  // to the far side, the stick held still meanwhile.
  cam.doForceLookAt = true;
  // The point lies at heading 0 from the player, so the camera belongs at heading pi, with the
  // player between them.
  cam.forceLookAtPoint = {0, 0, 10};
  cam.camStickinessMultiplier = 1.0f;
  cam.analog = {1, 1};
  // Starts the goal 2.64 rad away from pi, so a real swing is needed before facing can end.
  cam.goalBasis.theta = 0.5f;
  int frames = 0;
  while (cam.doForceLookAt && frames < 600) {
    cam.update(scene, kDt);
    // The stick is pushed on both axes, yet its turning speed must stay zero until facing is over.
    EXPECT_EQ(cam.inputVel.theta, 0.0f);
    ++frames;
  }
  EXPECT_LT(frames, 600) << "facing ended within its tolerance";
  EXPECT_NEAR(zCamHelperNS::calcAngleDiff(cam.goalBasis.theta, kPi), 0.0f, 1.5f * kDeg);
}

// Against an active direction tweak the stick may turn the camera towards
// the tweak's heading, may not leave its range, and beyond the range the
// camera is pulled back at the tweak's rigidity; a camera placed by the
// user is free.
TEST_F(PlayerViewTest, ADirectionTweakBoundsTheThirdPersonStick) {
  Walker({0, 0, 0}, 0);
  zCamThirdPerson cam;
  cam.create();
  Start(cam);
  cam.doCenter = false;
  cam.camStickinessMultiplier = 1.0f;
  // The tweak is set through its current global values: a heading of 0 with 0.5 rad to either
  // side, and a pull of a tenth per update.
  sCamTweakDirYawCur = 0.0f;
  sCamTweakDirYawRangeCur = 0.5f;
  sCamTweakDirRigidityCur = 0.1f;
  sCamTweakDirPitchRangeCur = kPi / 2;  // no pitch bound
  // Without an active tweak no bound applies and the first case would simply end at 0.6, so this
  // is checked before the cases run.
  ASSERT_TRUE(zCameraTweakGlobal_IsDirYawActive());
  // A rate of 12 rad/s moves the heading by 0.2 in one frame. From 0.4 that would reach 0.6,
  // outside the range, and the whole step is dropped rather than cut at 0.5. From 1.0 the excess
  // is 0.5, of which a tenth is taken back, giving 0.95.
  struct Case {
    const char* what;
    float theta, rate;
    bool placed;
    float want;
  } cases[] = {
      {"leaving the range: refused", 0.4f, 12, false, 0.4f},
      {"towards the heading: taken", 0.4f, -12, false, 0.2f},
      {"beyond the range: pulled back", 1.0f, 12, false, 1.0f - 0.1f * 0.5f},
      {"placed by the user: free", 0.4f, 12, true, 0.6f},
  };
  const zCamTarget* list[] = {cam.GetTarget(0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCamBasis goal = cam.goalBasis;
    goal.theta = c.theta;
    goal.phi = 0.2f;
    // Works on a copy, so the cases differ only in the values listed and none inherits the outcome
    // of another.
    zCamRestConfig rest = cam.restConfig;
    rest.userPlaced = c.placed;
    zCamVelocity vel;
    vel.theta = c.rate;
    // The rate is handed over directly as a velocity, which leaves the stick's own acceleration
    // out of the sums.
    cam.update_goal(kDt, cam.basis, rest, list, 1, {0, 0, 0}, {0, 0, 0}, vel, goal);
    EXPECT_NEAR(goal.theta, c.want, 1e-5f);
    // The pitch has no rate and no bound here, so a yaw tweak must not disturb it.
    EXPECT_NEAR(goal.phi, 0.2f, 1e-6f);
  }
}

TEST_F(PlayerViewTest, CameraBobbingRollsAndLiftsTheThirdPersonAndFixedCameras) {
  // The bobbing values are globals, so they are saved here and put back at the end for the tests
  // that follow.
  const bool on = globals.cameraBobbingOn;
  const float rot = globals.cameraBobingDeltaRotation, pos = globals.cameraBobingDeltaPosition;
  globals.cameraBobbingOn = true;
  globals.cameraBobingDeltaRotation = 0.2f;
  globals.cameraBobingDeltaPosition = 0.25f;
  zCamThirdPerson third;
  third.create();
  zCamWorldFixed fixed;
  fixed.create();
  // Going through the base pointer checks that both types adjust the final matrix in the same way.
  for (xCam* cam : {static_cast<xCam*>(&third), static_cast<xCam*>(&fixed)}) {
    // From the identity the expected matrix can be read off: a roll of 0.2 turns left from (1, 0,
    // 0) to (cos 0.2, sin 0.2, 0), and the lift takes y from 2 to 2.25.
    xMat3x3Identity(&cam->mat);
    cam->mat.pos = {1, 2, 3};
    cam->FinalAdjust(kDt);
    EXPECT_NEAR(cam->mat.pos.y, 2.25f, 1e-6f);
    EXPECT_NEAR(cam->mat.left.x, std::cos(0.2f), 1e-6f);
    EXPECT_NEAR(cam->mat.left.y, std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(cam->mat.at.z, 1.0f, 1e-6f) << "rolled about the view axis";
  }
  // A quaternion stores the sine of half the angle, hence 0.1 for a roll of 0.2. The sign is
  // dropped because a quaternion and its negative describe the same rotation.
  EXPECT_NEAR(std::fabs(third.spatial.orient.quat.v.z), std::sin(0.1f), 1e-5f) << "its orientation follows";
  globals.cameraBobbingOn = on;
  globals.cameraBobingDeltaRotation = rot;
  globals.cameraBobingDeltaPosition = pos;
}

// The parameter records and the mini-game object as the fix-ups and the
// tools' writer know them: each found by its type name, written whole, the
// third-person block after the base and driver parameters.
TEST(CameraRecords, TheToolsWriteTheCameraParameterRecordsAndTheMiniGameObject) {
  // The sizes are sums of blocks: 32 bytes of base, then for the third-person record 144 of driver
  // parameters and 124 of its own.
  struct Row {
    const char* name;
    const Schema::Record* record;
    size_t size;
  } rows[] = {{"CamThirdPersonParamWrap", &Vuva::kCamThirdPersonParamWrapRecord, 32 + 144 + 124},
              {"CamFirstPersonParamWrap", &Vuva::kCamFirstPersonParamWrapRecord, 32 + 64},
              {"CamLockedOnTargetParamWrap", &Vuva::kCamLockedOnTargetParamWrapRecord, 32 + 4},
              {"MG2PCamera", &Vuva::kMG2PCamAssetRecord, 44}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both lookups go by the hash of the type name and must lead to the very same record object,
    // not to an equal copy.
    EXPECT_EQ(Schema::FindDeclaration(xStrHash(r.name)), r.record);
    EXPECT_EQ(Schema::FindWmlCase(xStrHash(r.name)), r.record);
    Tools::SchemaWriter w(*r.record);
    w.Root();
    // Rounds up to the next multiple of 8: 300 becomes 304, 36 becomes 40, 44 becomes 48, and 96
    // stays as it is.
    EXPECT_EQ(w.Finish().size(), (r.size + 7) / 8 * 8) << "the record, padded to 8 bytes";
  }
  EXPECT_NE(Util::RTTID_FindTypeByHash(xStrHash("CamFirstPersonParamWrap")), 0u);
  EXPECT_EQ(Util::RTTID_FindTypeByHash(xStrHash("CamLockedOnTargetParamWrap")), 94u);

  Tools::SchemaWriter w(Vuva::kCamThirdPersonParamWrapRecord);
  auto third = w.Root().Embed("thirdPerson");
  // One field from the start, one from the middle and the last one are written by name, then found
  // again by position.
  third.Set("goal.dist", 7.0).Set("Input.Phi.MaxSpeed", 1.5).Set("Collision.Radius", 0.25);
  w.Root().Embed("driver").Set("FOV", 1.1);
  const std::vector<u8> blob = w.Finish();
  ASSERT_EQ(blob.size(), 304u);
  // The third-person block starts at 32 + 144 = 176. The radius at 176 + 120 ends at byte 300, and
  // the last four bytes of the blob are padding.
  EXPECT_EQ(BigEndianFloat(&blob[176 + 24]), 7.0f);
  EXPECT_EQ(BigEndianFloat(&blob[176 + 100]), 1.5f);
  EXPECT_EQ(BigEndianFloat(&blob[176 + 120]), 0.25f);
  // The driver block follows the 32 base bytes directly, so its field of view is counted from
  // there.
  EXPECT_EQ(BigEndianFloat(&blob[32 + 136]), 1.1f);
}

// --- First person ----------------------------------------------------------------------------------------------

std::vector<u8> FirstPersonBlob(float pitchSpeed, float pitchAccel, float fov, float fovSpeed, float damp) {
  // Builds a first-person asset in memory. The arguments are the values the tests vary; the rest
  // is fixed, and fields not named here keep what the writer puts in a new record.
  Tools::SchemaWriter w(Vuva::kCamFirstPersonParamWrapRecord);
  auto p = w.Root().Embed("params");
  p.Set("YawSpeed", kPi / 4).Set("PitchSpeed", pitchSpeed).Set("PitchAccel", pitchAccel).Set("FOV", fov);
  p.Embed("FOVBlend").Set("SpeedMultiplier", fovSpeed).Set("DampDistance", damp);
  // 1.3962634 is 80 degrees in radians, the same limit as in the default parameters.
  p.Set("Coeff1", 1).Set("MinPitch", -1.3962634).Set("MaxPitch", 1.3962634);
  return w.Finish();
}

TEST_F(PlayerViewTest, WithTheDefaultParametersTheFirstPersonStickDoesNothingAndTheViewKeepsItsWidth) {
  Walker({1, 0, 2}, 0);
  zCamFirstPerson cam;
  cam.create();
  // A null handle selects the default parameters; this has to come before firstPersonParams is
  // read.
  cam.SetupCameraParams(nullptr);
  const auto& P = *cam.firstPersonParams;
  EXPECT_EQ(cam.GetFlags() & 0x200, 0x200);
  EXPECT_NEAR(static_cast<float>(P.YawSpeed), kPi / 4, 1e-6f);
  EXPECT_NEAR(static_cast<float>(P.FOV), kPi / 2, 1e-6f);
  EXPECT_EQ(static_cast<float>(P.KickbackMagnitude), 25.0f);
  EXPECT_EQ(static_cast<float>(P.KickbackPersistentTime), 0.1f);
  EXPECT_NEAR(static_cast<float>(P.MaxPitch), 80 * kDeg, 1e-6f);
  // The defaults have no yaw acceleration and no blend speed, which fits the run below, where
  // neither the heading nor the width changes.
  EXPECT_EQ(static_cast<float>(P.YawAccel) + static_cast<float>(P.Coeff3) + static_cast<float>(P.FOVBlend.SpeedMultiplier), 0.0f);
  Start(cam);
  ASSERT_TRUE(cam.started());
  // Deliberately away from the parameter of pi / 2, so that any easing towards it would show.
  cam.fov = 1.0f;
  cam.camStickinessMultiplier = 1.0f;
  cam.analog = {1, 1};
  const xCamOrientEuler before = cam.spatial.orient.euler;
  Run(cam, 60);
  EXPECT_EQ(cam.spatial.orient.euler.yaw, before.yaw);
  EXPECT_EQ(cam.spatial.orient.euler.pitch, before.pitch);
  EXPECT_EQ(cam.fov, 1.0f);
  EXPECT_EQ(cam.mat.pos.x, 1.0f) << "at the owner's targeting position";
  EXPECT_EQ(cam.mat.pos.z, 2.0f);
}

TEST_F(PlayerViewTest, FirstPersonParametersFromAToolWrittenAssetLimitThePitchAndEaseTheView) {
  Walker({0, 0, 0}, 0);
  World::EntityHandleBase* h =
      Insert(0x930, PlayerTest::RowHash(93), FirstPersonBlob(2.0f, 100.0f, 1.2f, 2.0f, 0.0f));
  zCamFirstPerson cam;
  cam.create();
  cam.SetupCameraParams(h);
  // The camera points into the asset's blob instead of copying it, so the entity has to stay
  // loaded for as long as the camera uses these parameters.
  ASSERT_EQ(static_cast<const void*>(cam.firstPersonParams), static_cast<const u8*>(h->BlobData()) + 32)
      << "the asset's own block, after the base parameters";
  Start(cam);
  cam.camStickinessMultiplier = 1.0f;
  cam.analog = {0, 1};
  cam.fov = 0.6f;
  // A damping distance of 0 takes the whole difference's rate: 2 x 0.6 per
  // second at first.
  cam.update(scene, kDt);
  // The difference is 1.2 - 0.6 = 0.6, so the rate is 1.2 per second and one frame takes the view
  // from 0.6 to 0.62.
  EXPECT_NEAR(cam.fov, 0.6f + 2.0f * 0.6f * kDt, 1e-6f);
  float last = cam.spatial.orient.euler.pitch, lastFov = cam.fov;
  // Two seconds at up to 2 rad/s are more than enough for the 1.4 rad to the limit. Meanwhile the
  // gap in the field of view shrinks by a thirtieth per frame and is still about 0.01 at the end,
  // which is why the comparisons with its parameter can be strict.
  for (int i = 0; i < 120; ++i) {
    cam.update(scene, kDt);
    const float pitch = cam.spatial.orient.euler.pitch;
    EXPECT_GE(pitch, last);
    EXPECT_LE(pitch, 1.3962634f) << "frame " << i;
    EXPECT_GT(cam.fov, lastFov);
    EXPECT_LT(cam.fov, 1.2f) << "eased, never past its parameter";
    last = pitch;
    lastFov = cam.fov;
  }
  EXPECT_EQ(last, 1.3962634f) << "stopped at the limit";
  // Positive pitch looks down, and the sine of 80 degrees is 0.985.
  EXPECT_LT(cam.mat.at.y, -0.98f) << "looking down at 80 degrees";

  // A step that would pass the parameter stops on it.
  World::EntityHandleBase* quick =
      Insert(0x931, PlayerTest::RowHash(93), FirstPersonBlob(2.0f, 100.0f, 1.2f, 100.0f, 0.0f));
  // Parameters can be exchanged on a running camera without starting it again. At a multiplier of
  // 100 one frame would add 100 * 0.6 / 60 = 1.0 and end at 1.6, past the 1.2 asked for.
  cam.SetupCameraParams(quick);
  cam.fov = 0.6f;
  cam.update(scene, kDt);
  EXPECT_EQ(cam.fov, 1.2f);
}

TEST_F(PlayerViewTest, AFirstPersonKickbackSpendsItsTimeInWholeStepsAndTheRest) {
  Walker({0, 0, 0}, 0);
  zCamFirstPerson cam;
  cam.create();
  cam.SetupCameraParams(nullptr);
  Start(cam);
  // 0.25 s at 2 rad/s is a kick of 0.5 rad in total. In frames of 0.1 s it is spent as 0.2, 0.2
  // and 0.1, and the last frame adds nothing. Using up only the time that is left keeps the total
  // independent of the frame length.
  cam.kickbackTime = 0.25f;
  cam.kickbackSpeed = 2.0f;
  const float steps[] = {0.1f, 0.1f, 0.05f, 0.0f};
  for (float s : steps) {
    const float before = cam.spatial.orient.euler.pitch;
    cam.update(scene, 0.1f);
    // The kick lowers the pitch, which tips the view upwards.
    EXPECT_NEAR(before - cam.spatial.orient.euler.pitch, s * 2.0f, 1e-5f);
  }
}

// The owner is the viewport's player unless the cameras ignore it; without
// one the camera stops itself.
TEST_F(PlayerViewTest, APlayerCameraTakesItsViewportsPlayerOrStopsWithoutOne) {
  // Declared outside the loop below so that it outlives the cameras made there and can take the
  // viewport over from them.
  zCamFirstPerson lonely;
  lonely.create();
  lonely.SetupCameraParams(nullptr);
  // Calls the transition directly, without Start and its check of the result, because only the
  // camera's state afterwards matters here.
  group->zCamTransitionTo(lonely, nullptr, true, true);
  EXPECT_FALSE(lonely.started()) << "no player: it stops itself";

  PlayerTest::TestPlayer* p = Walker({0, 1, 7}, 0);
  // The order matters: the flag set for the second round stays on the player, so the round without
  // it has to come first.
  for (bool ignored : {false, true}) {
    if (ignored) p->zPlayerFlags |= 0x08000000u;
    zCamFirstPerson first;
    zCamLockedOnTarget locked;
    first.create();
    first.SetupCameraParams(nullptr);
    locked.create();
    locked.SetupCameraParams(nullptr);
    for (xCam* cam : {static_cast<xCam*>(&first), static_cast<xCam*>(&locked)}) {
      SCOPED_TRACE(testing::Message() << (cam == &first ? "first person" : "locked on") << (ignored ? ", ignored" : ""));
      // Start expects the transition to succeed in both rounds. Its result therefore does not tell
      // whether the camera kept running; started() does.
      Start(*cam);
      EXPECT_EQ(cam->started(), !ignored);
      EXPECT_EQ(cam == &first ? first.mPlayerOwner : locked.owner, ignored ? nullptr : p);
      EXPECT_EQ(cam->cfg_common.priority, 129);
    }
    group->zCamTransitionTo(lonely, nullptr, true, true);  // nothing left pointing at the cameras
  }
}

// --- Locked on target ------------------------------------------------------------------------------------------

TEST_F(PlayerViewTest, ALockedOnCameraStandsBehindThePlayerOnTheLineFromItsTarget) {
  PlayerTest::TestPlayer* p = Walker({2, 0, 1}, 0);
  PlayerTest::TestEnt* target = Ent(0x800);
  // The target stands 10 units ahead of the player along +z, so the camera belongs about 5 units
  // behind the player, near z = -4.
  target->GetMat()->pos = {2, 0, 11};
  zCamLockedOnTarget cam;
  cam.create();
  cam.SetupCameraParams(nullptr);
  EXPECT_NEAR(static_cast<float>(cam.lockTargetParams->FOV), kPi / 2, 1e-6f);
  // Differs from the pi / 2 in the camera's parameters, so the check after Start shows which of
  // the two is used.
  group->fov = 0.9f;
  Start(cam);
  EXPECT_EQ(cam.fov, 0.9f) << "the group's field of view";

  // Without a lock target the matrix stays as it was.
  cam.mat.pos = {9, 9, 9};
  const xMat4x3 kept = cam.mat;
  cam.update(scene, kDt);
  EXPECT_EQ(std::memcmp(&kept, &cam.mat, sizeof kept), 0);
  // A player locked on itself gives no line to stand on, so this is treated like having no target.
  cam.lockTarget = p;
  cam.update(scene, kDt);
  EXPECT_EQ(std::memcmp(&kept, &cam.mat, sizeof kept), 0) << "locked on its own owner";

  cam.lockTarget = target;
  cam.update(scene, kDt);
  Math::Vector c;
  target->GetCenterPos(c);
  const xVec3 t{c.x, c.y, c.z};
  // The line runs from the target's centre through the player's targeting position, not between
  // the two matrix origins, so differences in height tilt the view.
  xVec3 d = p->GetPositionToTarget() - t;
  d.normalize();
  const xVec3 want = p->GetPositionToTarget() + d * 5.0f;
  EXPECT_NEAR((cam.mat.pos - want).length(), 0.0f, 1e-5f);
  EXPECT_NEAR((cam.mat.pos - p->GetPositionToTarget()).length(), 5.0f, 1e-5f);
  // The direction d points from the target to the player and on to the camera, so looking at the
  // target means looking along -d.
  EXPECT_NEAR(cam.mat.at.dot(d), -1.0f, 1e-5f) << "looking at the target";
  // A left axis without a vertical part means the camera does not roll, even where the line is
  // tilted.
  EXPECT_NEAR(cam.mat.left.y, 0.0f, 1e-5f) << "world up";
}

}  // namespace
}  // namespace camera_player_view_test
