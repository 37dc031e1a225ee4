// The driven cameras' helper maths, the camera tweak list and the driven
// camera base: angle arithmetic and cone angles, the stick response and the
// speed ramp, the player target's smoothing and jumps; tweak priorities,
// blends and forced defaults; the driver's interpolators, parameters, input
// rates, collision skipping and snapping on target jumps.
#include "Game/Camera/zCamDriver.h"

#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Camera/zCameraTweakEntities.h"
#include "Engine/Entities/CurveEntity.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Support/CurveFixtures.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_driver_test {
namespace {

constexpr float kPi = 3.14159265358979f;
// The cameras work in radians while tweaks and camera records give degrees, so expected values are
// multiplied by kDeg: 85 * kDeg is about 1.4835.
constexpr float kDeg = kPi / 180.0f;

using namespace zCamHelperNS;

// --- Helper maths ------------------------------------------------------------------------------------------------

TEST(zCamHelperMaths, AngleDifferencesAndBlendsTakeTheShortWay) {
  // The expected difference is b - a brought to the short way round. From 0.1 to 6.2 the plain
  // difference 6.1 is more than pi, so it becomes 6.1 - 2 pi, about -0.183. A half turn comes out
  // as +pi in both directions.
  struct Case {
    float a, b, diff;
  } diffs[] = {{0, kPi, kPi}, {kPi, 0, kPi}, {0.1f, 6.2f, 6.2f - 0.1f - 2 * kPi}, {6.2f, 0.1f, 0.1f + 2 * kPi - 6.2f},
               {1, 2, 1}};
  for (const Case& c : diffs) EXPECT_NEAR(calcAngleDiff(c.a, c.b), c.diff, 1e-5f) << c.a << " to " << c.b;

  // From 6.2 to 0.1 the blend crosses 0 (values near 2 pi, then near 0),
  // never passing through pi.
  bool crossed = false;
  // Starting at the start angle lets the first step be compared too. The blend rises from 6.2 in
  // steps of about 0.0183, so the value falls just once, at the wrap: step 4 gives about 6.273,
  // step 5 about 0.008.
  float prev = 6.2f;
  for (int i = 1; i <= 10; ++i) {
    const float v = blendThetaAngle(6.2f, 0.1f, i / 10.0f);
    // A blended angle stays in the half-open range from 0 to 2 pi: 2 pi itself has to come out as
    // 0.
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 2 * kPi);
    // On the short way the distance to pi is never below about 3.04, which it has at the end angle
    // 0.1. The long way would pass close to pi, where the distance falls towards 0.
    EXPECT_GT(std::fabs(v - kPi), 2.5f) << "went the long way round at t " << i / 10.0f;
    if (v < prev) crossed = true;
    prev = v;
  }
  EXPECT_TRUE(crossed);
  EXPECT_NEAR(blendThetaAngle(6.2f, 0.1f, 1.0f), 0.1f, 1e-5f);
}

TEST(zCamHelperMaths, ProjectionsAndConeAnglesStayFinite) {
  xVec3 out;
  // The plane is level at height 1, so the point (3, 5, -2) loses the 4 units it stands above it
  // and keeps its x and z.
  planarProject({0, 1, 0}, {0, 1, 0}, {3, 5, -2}, out);
  EXPECT_NEAR(out.x, 3, 1e-6f);
  EXPECT_NEAR(out.y, 1, 1e-6f);
  EXPECT_NEAR(out.z, -2, 1e-6f);
  // Seen along the vertical axis, (0, 7, 1) points along z, a quarter turn from the reference
  // direction x. Its height of 7 has no part in the angle.
  EXPECT_NEAR(calcConeAngleOffset({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 7, 1}), kPi / 2, 1e-5f);
  // Two nearly identical directions whose dot product rounds above 1.
  const xVec3 a{0.6f, 0, 0.8f};
  const xVec3 b{0.6000001f, 0, 0.7999999f};
  // The first point is the reference direction itself and the others lie at or very near an axis
  // or that direction. An arc cosine of anything above 1 is NaN, and a NaN angle would spread into
  // the whole camera pose.
  for (const xVec3& p : {a, b, xVec3{1e-3f, 0, 1}, xVec3{1, 0, 1e-7f}}) {
    const float r = calcConeAngleOffset({0, 0, 0}, {0, 1, 0}, a, p);
    EXPECT_FALSE(std::isnan(r));
    EXPECT_GE(r, 0.0f);
  }
  zCamRayHelper::rayInfo ray;
  // The hit point lies hitDist along the way from the start to the ray's end, measured in units
  // and not as a fraction: from z = 2 towards z = 10, 4 units give z = 6.
  ray.endpoint = {0, 0, 10};
  ray.hitDist = 4;
  const xVec3 hit = calcRayIntersection({0, 0, 2}, ray);
  EXPECT_NEAR(hit.z, 6, 1e-5f);
  zCamRayHelper helper;
  // The flag is set beforehand so that the check shows castRay clearing it. The endpoint, still
  // (0, 0, 10) from above, must be replaced by the end of the new ray.
  ray.hit = true;
  helper.castRay({0, 0, 0}, {1, 2, 3}, ray);
  EXPECT_FALSE(ray.hit) << "camera rays never hit";
  EXPECT_EQ(ray.endpoint.y, 2.0f);
}

TEST(zCamHelperMaths, StickResponseAndSpeedRamp) {
  // Each component is worked out on its own as c1 x + c2 x |x| + c3 x^3. The square term keeps the
  // sign of x: with c1 = c2 = 1, -1 gives -1 - 1 = -2, and 2 gives 2 + 4 = 6.
  struct Poly {
    xVec2 in;
    float c1, c2, c3;
    xVec2 out;
  } polys[] = {{{-0.5f, 0}, 1, 0, 0, {-0.5f, 0}},
               {{0.5f, -0.5f}, 0, 0, 1, {0.125f, -0.125f}},
               {{-1, 2}, 1, 1, 0, {-2, 6}}};
  for (const Poly& p : polys) {
    xVec2 v = p.in;
    Polynomial(v, p.c1, p.c2, p.c3);
    EXPECT_FLOAT_EQ(v.x, p.out.x);
    EXPECT_FLOAT_EQ(v.y, p.out.y);
  }
  // The first two rows have the same input of 0.04 and differ in the present speed. From 0.03 the
  // gap of 0.01 is closed at once, but from 2.0 the input counts as a released stick and the speed
  // drops to 0. The small-gap case therefore has to win over the released-stick case. In the other
  // rows the step is accel x dt, 2 x 0.1 = 0.2, and 100 x 0.1 = 10 is cut to the target 1.
  struct Ramp {
    float speed, input, maxSpeed, accel, dt, out;
  } ramps[] = {
      {2.0f, 0.04f, 1, 10, 0.1f, 0.0f},    // stick released: stop at once
      {0.03f, 0.04f, 1, 10, 0.1f, 0.04f},  // a small difference is taken whole
      {0.0f, 1.0f, 1, 2, 0.1f, 0.2f},      // ramp up by acceleration x dt
      {0.0f, 1.0f, 1, 100, 0.1f, 1.0f},    // never past the target
      {1.0f, -1.0f, 1, 2, 0.1f, 0.8f},     // ramp down
  };
  for (const Ramp& r : ramps) {
    float s = r.speed;
    AccelerateToTarget(s, r.input, r.maxSpeed, r.accel, r.dt);
    EXPECT_NEAR(s, r.out, 1e-6f) << "from " << r.speed << " input " << r.input;
  }
}

TEST(zCamHelperMaths, InputAgainstCollisionCorrections) {
  // A positive theta correction stops the user turning negative (pushing in)
  // and the automatic motion running against it.
  zCamVelocity v{0, -1, 0, -2};
  // The user's theta rate is the second value in the braces. Both flags go back to false before
  // the later calls, so one left by an earlier call can't satisfy a check.
  bool in = false, out = false;
  // The correction runs from the first angle to the second, here +0.2. Both rates are negative and
  // so run against it, and both must become 0.
  adjustInputTheta(1.0f, 1.2f, v, in, out);
  EXPECT_EQ(v.theta, 0.0f);
  EXPECT_EQ(v.auto_theta, 0.0f);
  EXPECT_TRUE(in);
  // The same rates with the correction the other way round (wrapping below 0).
  v = {0, 1, 0, 2};
  in = out = false;
  // From 0.1 to 6.2 the short way is about -0.183, so this correction is negative although the
  // second number is larger. A plain subtraction would give +6.1 and let the positive rates
  // through.
  adjustInputTheta(0.1f, 6.2f, v, in, out);
  EXPECT_EQ(v.theta, 0.0f);
  EXPECT_EQ(v.auto_theta, 0.0f);
  // Input along the correction is kept and marks a push out.
  v = {0, 1, 0, 2};
  in = out = false;
  adjustInputTheta(1.0f, 1.2f, v, in, out);
  EXPECT_EQ(v.theta, 1.0f);
  EXPECT_TRUE(out);
  EXPECT_FALSE(in);

  // The flag starts as true because the test has to see it being cleared.
  bool flag = true;
  v = {1, 0, 1, 0};
  in = out = false;
  // Phi goes from 0.5 down to 0.3, a correction of -0.2, so the upward rates count as pushing in
  // and are stopped, as for theta.
  adjustInputPhi(0.5f, 0.3f, v, in, out, flag);
  EXPECT_FALSE(flag) << "a downward correction clears the flag";
  EXPECT_EQ(v.phi, 0.0f);
  EXPECT_EQ(v.auto_phi, 0.0f);
  EXPECT_TRUE(in);
}

TEST(zCamHelperMaths, AimPlacesTheCameraBehindThePivot) {
  zCamBasis b;
  b.origin = {0, 1, 0};
  b.dist = 5;
  // The camera goes on the line from the target through the pivot, dist beyond the pivot: 5 units
  // behind (0, 1, 0), seen from (0, 1, 10), is (0, 1, -5). Theta 0 is the +z side of the pivot, so
  // this place has theta pi.
  SetAimTarget(b, {0, 1, 10});
  EXPECT_NEAR(b.loc.z, -5, 1e-5f);
  EXPECT_NEAR(b.loc.y, 1, 1e-5f);
  EXPECT_NEAR(b.dist, 5, 1e-5f);
  EXPECT_NEAR(b.theta, kPi, 1e-5f);
  // Rebuilding the position from the copy's angles and distance shows that the polar and the
  // cartesian halves of the basis describe the same place.
  zCamBasis p = b;
  polar_to_cart(p);
  EXPECT_NEAR(p.loc.x, b.loc.x, 1e-4f);
  EXPECT_NEAR(p.loc.z, b.loc.z, 1e-4f);
}

// --- Player target -----------------------------------------------------------------------------------------------

class PlayerTargetTest : public PlayerTest::PlayerFixture {
 protected:
  // The player target looks its player up through globals.players, so the fixture's container has
  // to be set there first. The parameters start as zeros and get their blend rates and limits from
  // SetDefaultParams.
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zCamDriverNS::tweak::SetDefaultParams(params);
  }
  // The global is cleared before the base fixture takes its own state down, so it never points at
  // a container that is already gone.
  void TearDown() override {
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }
  Vuva::CamDriverParamWrap::_CamDriverParams params{};
};

TEST_F(PlayerTargetTest, SmoothsSmallMovesAndSnapsOnJumps) {
  PlayerTest::TestPlayer* p = Player(0x700);
  p->GetMat()->pos = {1, 0, 0};
  zCamPlayerTarget t;
  // Choosing the player puts the target at the player's place at once, with no blend from the
  // origin.
  t.SetPlayerIndex(0);
  EXPECT_EQ(t.loc.x, 1.0f);
  EXPECT_EQ(t.loc_base.x, 1.0f);

  p->GetMat()->pos = {2, 0, 0};
  EXPECT_FALSE(t.update(1.0f / 60, &params.target));
  // The target smooths in two stages. In one frame loc_base covers 0.4 of the 1 unit moved, and
  // loc in turn trails loc_base, so it must lie between 1.0 and 1.4. loc_motion is the step that
  // loc itself made, not the player's.
  EXPECT_NEAR(t.loc_base.x, 1.4f, 1e-6f);
  EXPECT_GT(t.loc.x, 1.0f);
  EXPECT_LT(t.loc.x, 1.4f);
  EXPECT_NEAR(t.loc_motion.x, t.loc.x - 1.0f, 1e-6f);

  // The player now moves about 29 units in one frame, well beyond the limit of 15, so update
  // reports a jump instead of smoothing.
  params.target.teleport_dist = 15.0f;
  p->GetMat()->pos = {30, 5, -4};
  EXPECT_TRUE(t.update(1.0f / 60, &params.target));
  // The positions are compared exactly because a jump copies them. One that was still blending
  // would drag the view across the gap.
  for (const xVec3* v : {&t.loc_base, &t.loc, &t.loc_unrooted, &t.blended_loc}) {
    EXPECT_EQ(v->x, 30.0f);
    EXPECT_EQ(v->y, 5.0f);
    EXPECT_EQ(v->z, -4.0f);
  }

  zCamPlayerTarget none;
  // The index is set directly, so no player is looked up until update runs, and slot 3 has none.
  none.playerIdx = 3;
  EXPECT_FALSE(none.update(0.1f, &params.target)) << "no player: nothing moves";
  EXPECT_EQ(none.loc.x, 0.0f);
}

// --- Camera tweaks -----------------------------------------------------------------------------------------------

class TweakTest : public ::testing::Test {
 protected:
  void SetUp() override { zCameraTweakGlobal_Reset(); }
  void TearDown() override { zCameraTweakGlobal_Reset(); }
  // A yaw range of 180 and a pitch range of 90 degrees cover every direction, which leaves the
  // direction adjustment inactive. A test that wants a yaw direction passes a smaller range.
  static zCameraTweakNS::zCamTweak Tweak(float priority, float time, float pivot, float yaw = 0,
                                          float yawRange = 180) {
    zCameraTweakNS::zCamTweak t{};
    t.priority = priority;
    t.time = time;
    t.pivotHeight = pivot;
    t.dirYaw = yaw;
    t.dirYawRange = yawRange;
    t.dirPitchRange = 90;
    return t;
  }
  // Adding up 0.01 in floats is not exact, so the number of steps can be off by one. The callers
  // therefore run clearly longer than the blend, such as 1.0 s for a blend of 0.5 s.
  static void Run(float seconds, float dt = 0.01f) {
    for (float t = 0; t < seconds; t += dt) zCameraTweakGlobal_Update(dt);
  }
};

TEST_F(TweakTest, PriorityDecidesTheTweakInForce) {
  zCameraTweakGlobal_Add(1, Tweak(10, 0.5f, 1.0f));
  // Both have priority 10, and the newcomer goes ahead of those equal to it. The list is then 2,
  // 1.
  zCameraTweakGlobal_Add(2, Tweak(10, 0.5f, 2.0f));
  Run(1.0f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f) << "of equal priorities the later is in force";
  EXPECT_FALSE(zCameraTweakNS::tweakChanged);

  zCameraTweakGlobal_Add(3, Tweak(5, 0.5f, 3.0f));
  // Priority 5 goes in at the end, giving 2, 1, 3. The head is unchanged, so no new blend starts.
  EXPECT_FALSE(zCameraTweakNS::tweakChanged);
  Run(1.0f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f) << "a tweak below changes nothing";
  zCameraTweakGlobal_Add(2, Tweak(99, 0.5f, 7.0f));
  EXPECT_EQ(sCamTweakCount, 3) << "an owner already listed adds nothing";

  EXPECT_TRUE(zCameraTweakGlobal_Remove(2));
  // Taking out the head makes the next one the goal and starts a blend: the list goes from 2, 1, 3
  // to 1, 3 and later to 3, and the height from 2 to 1 to 3.
  EXPECT_TRUE(zCameraTweakNS::tweakChanged);
  Run(1.0f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 1.0f);
  EXPECT_TRUE(zCameraTweakGlobal_Remove(1));
  Run(1.0f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 3.0f);
  EXPECT_FALSE(zCameraTweakGlobal_Remove(42)) << "an unknown owner";
  EXPECT_EQ(sCamTweakCount, 1);
}

TEST_F(TweakTest, BlendsOverItsTimeAndEndsExact) {
  zCameraTweakGlobal_Add(1, Tweak(10, 1.0f, 2.0f));
  EXPECT_EQ(sCamTweakTime, 1.0f);
  // The blend is linear from the default 0 to 2: a quarter of the time gives 0.5, and 0.75 s in
  // total gives 1.5.
  zCameraTweakGlobal_Update(0.25f);
  EXPECT_NEAR(sCamTweakPivotHeightCur, 0.5f, 1e-5f);
  EXPECT_TRUE(zCameraTweakNS::tweakChanged);
  zCameraTweakGlobal_Update(0.5f);
  EXPECT_NEAR(sCamTweakPivotHeightCur, 1.5f, 1e-5f);
  // This brings the total to 1.05 s, past the blend time. The output must be the goal itself and
  // not 2.1 or a rounded value, and the flag drops with it.
  zCameraTweakGlobal_Update(0.3f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f);
  EXPECT_FALSE(zCameraTweakNS::tweakChanged);

  // A blend time of 0 becomes 1 ms.
  zCameraTweakGlobal_Add(2, Tweak(20, 0.0f, 5.0f));
  EXPECT_FLOAT_EQ(sCamTweakTime, 0.001f);
  zCameraTweakGlobal_Update(0.002f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 5.0f);
  // Removed mid-blend: the next blend starts from the output of the moment.
  EXPECT_TRUE(zCameraTweakGlobal_Remove(2));
  zCameraTweakGlobal_Update(0.0f);
  EXPECT_NEAR(sCamTweakPivotHeightCur, 5.0f, 1e-5f);
  // One millisecond finishes the way back to 2.0, so it runs over the time of the tweak just
  // removed and not over the 1.0 s of the tweak that comes back into force.
  zCameraTweakGlobal_Update(0.001f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f);
}

TEST_F(TweakTest, YawDirectionBlendsTheShortWay) {
  // Yaw is stored as yaw - 180 degrees: 350 and 10 degrees of the asset.
  zCameraTweakGlobal_Add(1, Tweak(10, 0.01f, 0, 350 + 180, 60));
  // The stored 530 less 180 gives 350 degrees. The range of 60 makes the yaw direction active,
  // while the pitch keeps its full range of 90 and stays inactive.
  Run(0.1f);
  EXPECT_NEAR(sCamTweakDirYawCur, 350 * kDeg, 1e-4f);
  EXPECT_TRUE(zCameraTweakGlobal_IsDirYawActive());
  EXPECT_FALSE(zCameraTweakGlobal_IsDirPitchActive());
  zCameraTweakGlobal_Add(2, Tweak(20, 1.0f, 0, 10 + 180, 60));
  bool nearZero = false;
  // The way from 350 to 10 degrees is 20 degrees in 1 s, so a step is about 0.2 degrees. The
  // window of 1 degree around zero below can't be stepped over. The 110 steps leave 0.1 s to spare
  // for the exact end.
  for (int i = 0; i < 110; ++i) {
    zCameraTweakGlobal_Update(0.01f);
    const float y = sCamTweakDirYawCur;
    EXPECT_TRUE(y >= 349 * kDeg || y <= 11 * kDeg) << "through " << y / kDeg << " degrees";
    if (y < 0.5f * kDeg || y > 359.5f * kDeg) nearZero = true;
  }
  EXPECT_TRUE(nearZero);
  EXPECT_NEAR(sCamTweakDirYawCur, 10 * kDeg, 1e-4f);
}

TEST_F(TweakTest, ForcedDefaultsNestAndTheListRefusesANinth) {
  zCameraTweakGlobal_Add(1, Tweak(10, 0.1f, 2.0f));
  zCameraTweakGlobal_ForceDefault(true);
  // The calls are counted: two requests put one forced entry at the head, ahead of priority 10,
  // and it takes two releases to remove it.
  zCameraTweakGlobal_ForceDefault(true);
  Run(0.5f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 0.0f);
  EXPECT_EQ(sCamTweakList[0].owner, zCameraTweakNS::kForcedDefaultOwner);
  EXPECT_EQ(sCamTweakCount, 2);
  zCameraTweakGlobal_ForceDefault(false);
  EXPECT_EQ(sCamTweakList[0].owner, zCameraTweakNS::kForcedDefaultOwner) << "still nested once";
  zCameraTweakGlobal_ForceDefault(false);
  Run(0.5f);
  EXPECT_EQ(sCamTweakCount, 1);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f);

  // Owner 1 is still listed, so owners 2 to 8 fill the eight places. Owner 9 is turned away
  // although its priority is above that of seven others: a full list makes no room.
  for (u64 owner = 2; owner <= 9; ++owner) zCameraTweakGlobal_Add(owner, Tweak(static_cast<float>(owner), 0.1f, 1));
  EXPECT_EQ(sCamTweakCount, zCameraTweakNS::kMaxTweaks) << "the ninth is refused";
  // The head of the list is the tweak in force, so the order must never rise from one entry to the
  // next.
  for (int i = 1; i < sCamTweakCount; ++i) EXPECT_GE(sCamTweakList[i - 1].priority, sCamTweakList[i].priority);

  // A reset also forgets the forced default's count. The yaw range goes back to pi, the full 180
  // degrees in radians.
  zCameraTweakGlobal_Reset();
  EXPECT_FALSE(zCameraTweakGolbal_HasActiveTweak());
  EXPECT_EQ(sCamTweakDirYawRangeCur, kPi);
  EXPECT_EQ(zCameraTweakNS::forcedDefaultCount, 0);
}

// --- Driven camera ----------------------------------------------------------------------------------------------

TEST(zCamDriverMaths, InterpolatorsAreRateLimitedAndNormalised) {
  float v = 0;
  // The blend of 0.3 is the share of the gap closed per 1/60 s: 0.3 x 10 = 3. The last argument
  // then limits the step.
  zCamDriver::pc_interp1d(v, 10, 1.0f / 60, 0.3f, 0.4f);
  EXPECT_NEAR(v, 0.4f, 1e-6f) << "a step of 3 capped to 0.4";
  v = 0;
  zCamDriver::pc_interp1d(v, 10, 1.0f / 60, 0.3f);
  EXPECT_NEAR(v, 3.0f, 1e-5f);
  v = 0;
  // A whole second would be 60 frames' worth, 0.3 x 60 = 18 times the gap. The share is held at 1,
  // so the value lands on the goal.
  zCamDriver::pc_interp1d(v, 10, 1.0f, 0.3f);
  EXPECT_EQ(v, 10.0f) << "a long step never overshoots";

  xVec3 p{0, 1, 0};
  // Despite its name this moves x and z and leaves y alone. The limit applies to the length of the
  // step, so the direction is kept: the gap (30, 40) has length 50, and a step of 1 is (0.6, 0.8).
  zCamDriver::pc_interpxy(p, {30, 50, 40}, 1.0f / 60, 1.0f, 1.0f);
  EXPECT_EQ(p.y, 1.0f);
  EXPECT_NEAR(p.x, 0.6f, 1e-5f);
  EXPECT_NEAR(p.z, 0.8f, 1e-5f);
  p = {0, 0, 0};
  zCamDriver::pc_interp3d(p, {0, 3, 4}, 1.0f / 60, 1.0f, 1.0f);
  EXPECT_NEAR(p.length(), 1.0f, 1e-5f);

  float out;
  // The three points 0, 10 and 20 stand for -1, 0 and 1. So 15 gives 0.5, and -30 is held at -1.
  zCamDriver::inverse_blend3(15, 0, 10, 20, out);
  EXPECT_FLOAT_EQ(out, 0.5f);
  zCamDriver::inverse_blend3(-30, 0, 10, 20, out);
  EXPECT_FLOAT_EQ(out, -1.0f);
}

// A target that sits where the test puts it and reports a jump when told.
class LineTarget : public zCamTarget {
 public:
  void reset() override { loc = loc_unrooted = loc_base = pos; }
  bool update(float, const _BlendValues*) override {
    // The motion has to be taken before loc is overwritten, or it would be zero.
    loc_motion = pos - loc;
    loc = loc_unrooted = loc_base = pos;
    // A jump is reported once and then forgotten, as the driver would otherwise snap on each later
    // frame.
    const bool j = jump;
    jump = false;
    return j;
  }
  xVec3 pos{0, 0, 0};
  bool jump = false;
};

// A minimal driven camera: one target, rest distance and elevation given.
class TestDriver : public zCamDriver {
 public:
  // The rest pose is written after create(), so it stands whatever create() puts there.
  TestDriver(float dist, float phi) {
    create();
    restConfig.dist = dist;
    restConfig.phi = phi;
  }
  // Declaring AddTarget here hides the base class's overloads of that name, so the one that takes
  // a target has to be called with its class name.
  void AddTarget(int) override { zCamDriver::AddTarget(&target); }
  void RemoveTarget(int) override { zCamDriver::RemoveTarget(&target); }
  // Counting the calls is enough to show whether the driver ran its collision step. Returning
  // false with nothing changed keeps the pose free of collision effects.
  bool update_collision(float, const zCamBasis&, rayInfo, zCamRestConfig&, zCamBasis&, zCamVelocity&,
                        bool&) override {
    ++collisionSteps;
    return false;
  }
  // The target must be in the list before reset, which works out the starting pose. The blended
  // goal and the look point are then set to that pose, so the first update has nothing to catch up
  // with.
  void Start() {
    zCamDriver::AddTarget(&target);
    reset(targetLoc, basis, restConfig);
    blendedGoalBasis = basis;
    lookLoc = basis.origin;
  }
  LineTarget target;
  int collisionSteps = 0;
};

class DriverTest : public PlayerTest::PlayerFixture {
 protected:
  // The driver reads the blended tweak outputs, so they are reset here along with the player
  // set-up.
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zCameraTweakGlobal_Reset();
  }
  void TearDown() override {
    zCameraTweakGlobal_Reset();
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }
  zScene scene;
};

TEST_F(DriverTest, WithoutAParameterAssetTheDefaultsApply) {
  TestDriver cam(6, 0.3f);
  ASSERT_NE(cam.driverParams, nullptr);
  EXPECT_NEAR(cam.fov, 85 * kDeg, 1e-6f);
  EXPECT_EQ(cam.GetFlags() & 0x102, 0x102);
  EXPECT_EQ(cam.coord_type, XCAM_COORD_SPHERE);
  const auto& p = *cam.driverParams;
  EXPECT_EQ(static_cast<float>(p.target.teleport_dist), 15.0f);
  EXPECT_EQ(static_cast<float>(p.goal.pos_vmax), 0.4f);
  EXPECT_EQ(static_cast<float>(p.input.input_theta_vmax), 0.039f);
  EXPECT_EQ(static_cast<float>(p.look.look_y_vmax), 1.2f);
  EXPECT_EQ(p.goal.use_separate_y_blend, 1);
  EXPECT_EQ(p.collision.ignore_collision, 0);
  EXPECT_EQ(cam.GetBlendValues(), &p.target);

  LineTarget other;
  cam.Start();
  // The driver is full with the one target that Start added. Removing a target that isn't in the
  // list must leave the count at 1.
  EXPECT_FALSE(cam.zCamDriver::AddTarget(&other)) << "the list holds one target";
  EXPECT_EQ(cam.targetCount, 1);
  cam.zCamDriver::RemoveTarget(&other);
  EXPECT_EQ(cam.targetCount, 1);
}

TEST_F(DriverTest, RestsAtItsDistanceAndSnapsOnAJump) {
  TestDriver cam(6, 0.3f);
  // Theta pi puts the camera on the -z side, so the target moving towards +z below goes away from
  // it.
  cam.set_start_theta(kPi);
  cam.Start();
  EXPECT_NEAR(cam.basis.dist, 6, 1e-5f);
  EXPECT_NEAR(cam.basis.loc.z, -6 * std::cos(0.3f), 1e-4f);
  // The target covers 12 units in 10 s, twice the rest distance. A camera that did not follow
  // would end far outside the tolerance.
  for (int i = 0; i < 600; ++i) {
    cam.target.pos.z += 0.02f;
    cam.update(scene, 1.0f / 60);
  }
  const float d = (cam.basis.loc - cam.target.pos).length();
  EXPECT_NEAR(d, 6.0f, 0.6f) << "trails the moving target near its rest distance";

  cam.target.pos = {100, 0, 100};
  cam.target.jump = true;
  cam.update(scene, 1.0f / 60);
  // After a jump the current pose and the blended goal both have to equal the goal. If the blended
  // goal stayed behind, the following frames would pull the camera back.
  for (const xVec3* v : {&cam.basis.loc, &cam.blendedGoalBasis.loc}) {
    EXPECT_NEAR(v->x, cam.goalBasis.loc.x, 1e-4f);
    EXPECT_NEAR(v->z, cam.goalBasis.loc.z, 1e-4f);
  }
  EXPECT_NEAR((cam.basis.loc - cam.target.pos).length(), 6.0f, 1e-3f);
  EXPECT_EQ(cam.lookLoc.x, cam.basis.origin.x) << "the look point snaps too";
}

TEST_F(DriverTest, APivotHeightTweakBlendsTheViewUp) {
  TestDriver cam(6, 0.3f);
  cam.Start();
  EXPECT_EQ(cam.basis.origin.y, 0.0f);
  zCameraTweakNS::zCamTweak t{};
  t.priority = 1;
  t.time = 0.5f;
  t.pivotHeight = 2.0f;
  t.dirYawRange = 180;
  t.dirPitchRange = 90;
  zCameraTweakGlobal_Add(7, t);
  float mid = -1;
  for (int i = 1; i <= 60; ++i) {
    // The tweaks are advanced before the camera, so the camera uses this frame's height. Frame 15
    // is 0.25 s into the 0.5 s blend, where the tweak gives about 1.0.
    zCameraTweakGlobal_Update(1.0f / 60);
    cam.update(scene, 1.0f / 60);
    if (i == 15) mid = cam.basis.origin.y;
  }
  EXPECT_GT(mid, 0.5f);
  EXPECT_LT(mid, 1.5f) << "half way through the blend";
  EXPECT_EQ(cam.basis.origin.y, 2.0f);
  EXPECT_GT(cam.lookLoc.y, mid) << "the look point follows the pivot up";
}

TEST_F(DriverTest, FieldOfViewFollowsItsGoalAtItsRate) {
  struct Case {
    float vmax;
    bool moves;
  } cases[] = {{0.0f, false}, {0.3f, true}};
  // A rate of 0 freezes the field of view although the goal has moved by 10 degrees.
  for (const Case& c : cases) {
    TestDriver cam(5, 0.2f);
    cam.driverParams->goal.FOV_vmax = c.vmax;
    cam.Start();
    sCamTweakFOVCur = 10 * kDeg;
    const float start = cam.fov;
      for (int i = 0; i < 10; ++i) cam.update(scene, 1.0f / 60);
    if (c.moves)
      EXPECT_GT(cam.fov, start);
    else
      EXPECT_EQ(cam.fov, start);
    // The tweak output is a global and was written directly here, so it is put back before the
    // next round.
    sCamTweakFOVCur = 0;
  }
}

TEST_F(DriverTest, CollisionStepsAreSkippedForFlagOrCheat) {
  PlayerTest::TestPlayer* p = Player(0x700);
  p->viewportIndex = 0;
  // The cheat is read from the viewport's player, so the third case needs viewport 0 to have one.
  ASSERT_EQ(zViewportGetNextPlayer(0, -1), 0);
  struct Case {
    int flags;
    bool cheat;
    bool runs;
  } cases[] = {{0, false, true}, {kCamFlagNoCollision, false, false}, {0, true, false}};
  for (const Case& c : cases) {
    TestDriver cam(5, 0.2f);
    cam.SetFlags(c.flags, 0);
    p->cheatMode = c.cheat;
    cam.Start();
      cam.update(scene, 1.0f / 60);
    EXPECT_EQ(cam.collisionSteps, c.runs ? 1 : 0) << "flags " << c.flags << " cheat " << c.cheat;
  }
}

TEST_F(DriverTest, StickInputIsCubic) {
  TestDriver cam(3, 0.2f);
  cam.Start();
  // A pending tweak change affects how the stick is handled, as the second half shows, so it is
  // cleared for the measurement.
  zCameraTweakNS::tweakChanged = false;
  zCamVelocity rates[2];
  const float sticks[2] = {1.0f, 0.5f};
  for (int i = 0; i < 2; ++i) {
    // The smoothed rate is carried in userVel. Without clearing it the half stick would start from
    // the full stick's rate.
    cam.userVel = {};
    cam.analog = {sticks[i], sticks[i]};
    // A step of 1/6 s takes the smoothed rate the whole way.
    cam.update_input(1.0f / 6, cam.basis, cam.restConfig, rates[i]);
  }
  EXPECT_GT(rates[0].theta, 0.0f);
  EXPECT_GT(rates[0].phi, 0.0f);
  // Half a stick gives 0.5^3 = 1/8 of the full rate on both axes.
  EXPECT_NEAR(rates[1].theta, rates[0].theta / 8, 1e-6f);
  EXPECT_NEAR(rates[1].phi, rates[0].phi / 8, 1e-6f);

  // Right after a tweak change a stick at rest clears the rates.
  cam.userVel.theta = 1;
  cam.analog = {0, 0};
  zCameraTweakNS::tweakChanged = true;
  zCamVelocity v{1, 1, 0, 0};
  cam.update_input(1.0f / 60, cam.basis, cam.restConfig, v);
  EXPECT_EQ(v.theta, 0.0f);
  EXPECT_EQ(cam.userVel.theta, 0.0f);
}

// --- Tweak objects ---------------------------------------------------------------------------------------------

struct BeadRecipe {
  float value, pivot, yawRange;
};

// These tests go through records and events instead of calling the tweak list directly. The hooks
// are registered here because the curve tweak finds its curve in the scene set-up phase.
class TweakObjectTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zCameraRegisterHooks();
    zCameraTweakGlobal_Reset();
  }
  void TearDown() override {
    zCameraTweakGlobal_Reset();
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }
  // The type hash in the record's header and the one given to Insert come from the same table row,
  // so they agree. With flags of 0 the object exists but is disabled.
  zCameraTweak* Tweak(u64 uid, float pivot, u16 flags = eBaseFlag_Enabled) {
    Tools::SchemaWriter w(Vuva::kCameraTweakRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[zCameraTweak::kRTTID].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, flags);
    root.Set("priority", s32{10}).Set("time", 0.5f).Set("pivot_height_adjust", pivot);
    root.Embed("dir_adjust").Set("yaw_range", 180.0f).Set("pitch_range", 90.0f);
    return Activate<zCameraTweak>(Insert(uid, hash, w.Finish()));
  }
  zCamTweakCurve* CurveTweak(u64 uid, const std::vector<BeadRecipe>& beads) {
    // The curve goes in first because the tweak names it by uid 0xCC and looks it up during
    // set-up.
    Activate<World::CurveEntity>(Insert(0xCC, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType,
                                        TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)));
    Tools::SchemaWriter w(Vuva::kCamTweakCurveRecord);
    auto root = w.Root();
    const u32 hash = Util::g_rttidDataTable[zCamTweakCurve::kRTTID].wmlType;
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
    root.Set("priority", s32{10}).Set("time", 0.1f).SetU64("Curve", 0xCC);
    TestSupport::RecordBytes b;
    for (const BeadRecipe& r : beads) {
      // A bead takes 56 bytes, with the pivot height at 16, the eight-byte field at 32 and the yaw
      // range at 40. The order of these writes is the layout, so adding or dropping one shifts
      // everything after it.
      b.F32(r.value).U32(0).F32(0).F32(0).F32(r.pivot).F32(0);
      b.F32(0).F32(0).U64(0).F32(r.yawRange).F32(90).F32(1).U32(0);
    }
    root.PointData("BeadValues", b.bytes);
    auto* t = Activate<zCamTweakCurve>(Insert(uid, hash, w.Finish()));
    // No scene is entered here, so the set-up phase that fills in the curve pointer is run by
    // hand.
    if (t) zSceneRunTypeHook(eSceneTypePhase_SceneSetup, zCamTweakCurve::kRTTID, t, t->GetHandle());
    return t;
  }
  static void Run(float seconds) {
    for (float t = 0; t < seconds; t += 0.01f) zCameraTweakGlobal_Update(0.01f);
  }
};

TEST_F(TweakObjectTest, RunAndStopAddAndRemoveTheTweak) {
  zCameraTweak* t = Tweak(0x300, 2.0f);
  ASSERT_NE(t, nullptr);
  zEntEvent(t, eEvent_Run);
  ASSERT_EQ(sCamTweakCount, 1);
  // The tweak is listed under the object's own uid, which is how Stop finds the entry to remove.
  EXPECT_EQ(sCamTweakList[0].owner, 0x300u);
  Run(0.6f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 2.0f);
  EXPECT_FALSE(zCameraTweakGlobal_IsDirYawActive());
  zEntEvent(t, eEvent_Stop);
  EXPECT_EQ(sCamTweakCount, 0);
  Run(0.6f);
  EXPECT_EQ(sCamTweakPivotHeightCur, 0.0f);

  zCameraTweak* off = Tweak(0x301, 3.0f, 0);
  zEntEvent(off, eEvent_Run);
  EXPECT_EQ(sCamTweakCount, 0) << "a disabled tweak object adds nothing";
}

TEST_F(TweakObjectTest, CurveTweakTakesItsBeadsValues) {
  PlayerTest::TestPlayer* p = Player(0x700);
  p->GetMat()->pos = {0, 0, 0};
  // Two beads at one place beyond the players: the later bead's values.
  zCamTweakCurve* t = CurveTweak(0x310, {{0.5f, 1.0f, 180}, {0.5f, 3.0f, 180}, {1.0f, 5.0f, 180}});
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->curve, nullptr) << "set-up finds the curve";
  zEntEvent(t, eEvent_Run);
  ASSERT_EQ(sCamTweakCount, 1);
  Run(0.2f);
  EXPECT_FLOAT_EQ(sCamTweakPivotHeightCur, 3.0f);
  // The two beads at 0.5 have no distance between them, and dividing 0 by that distance would give
  // NaN in every blended value.
  EXPECT_FALSE(std::isnan(sCamTweakDirYawCur));
  zEntEvent(t, eEvent_Stop);
  EXPECT_EQ(sCamTweakCount, 0);
}

}  // namespace
}  // namespace camera_driver_test
