// Curve cameras: the bead search and interpolation with their defaults, the
// objects and the pools they fill, the rail camera (the constrainer's turn,
// its targets, the lag behind players out of view) and the
// point-of-interest spline camera taking its framing from the beads.
#include "Game/Camera/zCameraCurve.h"

#include "Core/x/xEvent.h"
#include "Game/Camera/xCamTransition.h"
#include "Engine/Entities/CurveEntity.h"
#include "Game/Camera/zCamSpline.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Game/Camera/CurveCameraObjects.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_curve_test {

using namespace CurveCameraObjects;

// Degrees to radians. Beads give their angles in degrees while the cameras hold radians, so
// expected angles are multiplied by this.
constexpr float kDeg = 0.017453292f;
constexpr float kDt = 1.0f / 60;
// Uids of the two curves that SetUp makes. Object writes them into a recipe that leaves its curves
// at zero.
constexpr u64 kPlayerCurve = 0x2C0, kCameraCurve = 0x2C1;

xVec3 X(const Math::Vector3& v) { return {v.x, v.y, v.z}; }

// Puts a player curve and a camera curve, parallel and 40 units long, on top of the viewport
// camera fixture. A test adds players with Focus, sets what the group looks at with Aim, makes a
// curve camera with Object, activates it and reads the group's primary camera through Primary.
class CurveCameraTest : public CameraObjects::ViewportCameraFixture {
 protected:
  // The base set-up runs first because the curves are inserted and activated through it. The
  // constrainer is reset here and in TearDown because its wall distances are static and would
  // otherwise carry over between tests.
  void SetUp() override {
    ViewportCameraFixture::SetUp();
    // The players walk along z; the camera rides a rail beside them.
    playerCurve = Curve(kPlayerCurve, {{0, 0, 0}, {0, 0, 40}});
    cameraCurve = Curve(kCameraCurve, {{-8, 3, 0}, {-8, 3, 40}});
    zPlayerConstrainer::ResetConstraints();
  }
  void TearDown() override {
    zPlayerConstrainer::ResetConstraints();
    ViewportCameraFixture::TearDown();
  }
  World::CurveEntity* Curve(u64 uid, const std::vector<Math::Vector3>& points) {
    return Activate<World::CurveEntity>(
        Insert(uid, Util::g_rttidDataTable[Util::RTTID_Curve].wmlType, TestSupport::PolylineCurve(points, false)));
  }
  // The recipe is taken by value, so filling in the curves leaves the caller's copy alone. Zero
  // means the fixture's own curve; a test that wants a missing curve has to name a nonzero uid
  // that was not inserted.
  zCameraCurve* Object(u64 uid, CurveRecipe r) {
    if (!r.playerCurve) r.playerCurve = kPlayerCurve;
    if (!r.cameraCurve) r.cameraCurve = kCameraCurve;
    return Activate<zCameraCurve>(Insert(uid, PlayerTest::RowHash(zCameraCurve::kRTTID), CurveCameraBlob(uid, r)));
  }
  // Expected parameters come from the curve's own projection, so the tests do not assume how the
  // parameter runs along the curve's length.
  float PlayerU(const xVec3& p) const {
    float u = 0;
    playerCurve->ProjectPoint(p, &u, nullptr, -1.0f, -1.0f, -1.0f);
    return u;
  }
  // The group's players' midpoint and look-at point, as its update sets them.
  void Aim(const xVec3& midpoint, const xVec3& lookAt) {
    group->cameraPlayersMidpoint = midpoint;
    group->cameraLookAt = lookAt;
  }
  // The focus flag is added to the flags the walker already has, so those are kept.
  PlayerTest::TestPlayer* Focus(const xVec3& at) {
    PlayerTest::TestPlayer* p = Walker(at);
    p->zPlayerFlags |= kPlayerCameraFocus;
    return p;
  }
  template <class T>
  T* Primary() const {
    // Null when the viewport's camera is of another type, which lets the tests use this as a type
    // check as well as a getter.
    return dynamic_cast<T*>(group->primary);
  }

  // Both are set again in SetUp for each test and belong to the scene they were inserted in;
  // nothing here frees them.
  World::CurveEntity* playerCurve = nullptr;
  World::CurveEntity* cameraCurve = nullptr;
};

// --- Beads -----------------------------------------------------------------------------------------------------

TEST_F(CurveCameraTest, TheSearchFindsTheSegmentHoldingTheParameterAndNeverThePastLastBead) {
  // A segment is named by its first bead, so n beads give segments 0 to n - 2. With beads at 0.2,
  // 0.5 and 0.8, a parameter of 0.5 sits on the middle bead and opens segment 1, 0.9 is past the
  // end and stays in segment 1, and -3 falls back to segment 0.
  struct Case {
    std::vector<float> at;  // the beads' player-curve parameters
    float u;
    s32 segment;
  } cases[] = {
      {{0, 1}, 0.0f, 0},          {{0, 1}, 1.0f, 0},          {{0, 1}, 1.5f, 0},
      {{0.2f, 0.5f, 0.8f}, 0.1f, 0}, {{0.2f, 0.5f, 0.8f}, 0.5f, 1}, {{0.2f, 0.5f, 0.8f}, 0.6f, 1},
      {{0.2f, 0.5f, 0.8f}, 0.9f, 1}, {{0.2f, 0.5f, 0.8f}, -3.0f, 0}, {{0, 0.25f, 0.5f, 0.75f, 1}, 0.3f, 1},
      {{0, 0.25f, 0.5f, 0.75f, 1}, 0.74f, 2}, {{0, 0.25f, 0.5f, 0.75f, 1}, 0.75f, 3}, {{0, 0.25f, 0.5f, 0.75f, 1}, 1.0f, 3},
  };
  u64 uid = 0x680;
  for (const Case& c : cases) {
    CurveRecipe r;
    for (float at : c.at) r.beads.push_back({.Curve1 = at, .Curve2 = at});
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->FindBeadPlayerU(c.u), c.segment) << c.at.size() << " beads, u " << c.u;
    // Interpolation reads the bead after the one found, so the result has to stay at or below the
    // last but one, even for parameters outside 0 to 1. The size is cast before the subtraction to
    // keep the comparison signed.
    for (float u = -0.5f; u <= 1.5f; u += 0.05f) ASSERT_LE(obj->FindBeadPlayerU(u), static_cast<s32>(c.at.size()) - 2);
  }
}

// The fraction is (u - first) / (second - first) over the player-curve parameters, and it is not
// clamped. For beads at 0.2 and 0.6 and u 0.1 it is -0.1 / 0.4 = -0.25, so the FOV goes from 50 to
// 50 - 0.25 * 20 = 45 and the distance from 2 to 1.5.
TEST_F(CurveCameraTest, TheFollowerInterpolatesBeadsAndExtrapolatesOutsideThem) {
  // FOV 0 (the default, 90 degrees) next to 60; distance 2 next to 4.
  struct Case {
    std::vector<Bead> beads;
    float u;
    s32 index;
    // The expected FOV is written in degrees and converted at the check. In the last case the
    // fraction is 0.4 / 0.3 = 4/3, which takes the FOV to 50 + 4/3 * 30 = 90 and the distance to 2
    // + 4/3.
    float frac, cameraU, fovDeg, distance;
  } cases[] = {
      {{{.Curve1 = 0, .Curve2 = 0.1f, .DistanceScale = 2}, {.Curve1 = 1, .Curve2 = 0.9f, .DistanceScale = 4, .FOV = 60}},
       0.0f, 0, 0.0f, 0.1f, 90, 2},
      {{{.Curve1 = 0, .Curve2 = 0.1f, .DistanceScale = 2}, {.Curve1 = 1, .Curve2 = 0.9f, .DistanceScale = 4, .FOV = 60}},
       0.5f, 0, 0.5f, 0.5f, 75, 3},
      {{{.Curve1 = 0, .Curve2 = 0.1f, .DistanceScale = 2}, {.Curve1 = 1, .Curve2 = 0.9f, .DistanceScale = 4, .FOV = 60}},
       1.0f, 0, 1.0f, 0.9f, 60, 4},
      // Equal player parameters: fraction 0, the first bead's values.
      {{{.Curve1 = 0.5f, .Curve2 = 0.2f, .DistanceScale = 2, .FOV = 40}, {.Curve1 = 0.5f, .Curve2 = 0.8f, .DistanceScale = 4}},
       0.5f, 0, 0.0f, 0.2f, 40, 2},
      // Below the first bead: segment 0, a negative fraction.
      {{{.Curve1 = 0.2f, .Curve2 = 0.2f, .DistanceScale = 2, .FOV = 50}, {.Curve1 = 0.6f, .Curve2 = 0.6f, .DistanceScale = 4, .FOV = 70}},
       0.1f, 0, -0.25f, 0.1f, 45, 1.5f},
      // Above the last: the last segment, a fraction above 1.
      {{{.Curve1 = 0.2f, .Curve2 = 0.2f}, {.Curve1 = 0.5f, .Curve2 = 0.5f, .DistanceScale = 2, .FOV = 50},
        {.Curve1 = 0.8f, .Curve2 = 0.8f, .DistanceScale = 3, .FOV = 80}},
       0.9f, 1, 4.0f / 3, 0.9f, 90, 10.0f / 3},
  };
  u64 uid = 0x690;
  for (const Case& c : cases) {
    CurveRecipe r;
    r.beads = c.beads;
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_NE(obj, nullptr);
    zCameraCurve::Follower f;
    // The follower is driven by hand, without a camera. Init would place it by projecting a point,
    // while these cases need an exact player-curve parameter.
    f.mCurves = obj;
    f.Reset();
    f.UpdatePosition(c.u);
    const zCameraCurve::BeadInfo& i = f.InterpBeadInfo(true);
    EXPECT_EQ(i.mBeadIndex, c.index) << "u " << c.u;
    EXPECT_NEAR(i.mBeadIndexFrac, c.frac, 1e-5f) << "u " << c.u;
    EXPECT_NEAR(i.mCurveU[1], c.cameraU, 1e-5f) << "u " << c.u;
    EXPECT_NEAR(i.mFOV, c.fovDeg * kDeg, 1e-5f) << "u " << c.u;
    EXPECT_NEAR(i.mDistanceScale, c.distance, 1e-5f) << "u " << c.u;
    // Index 0 is the player curve and index 1 the camera curve. The player's point is taken at u
    // itself, the camera's at the parameter interpolated from the beads' Curve2 values.
    const xVec3 cam = X(cameraCurve->GetPoint(c.cameraU)), player = X(playerCurve->GetPoint(c.u));
    EXPECT_NEAR(i.mCurvePos[1].Distance2(cam), 0.0f, 1e-6f) << "the camera-curve point";
    EXPECT_NEAR(i.mCurvePos[0].Distance2(player), 0.0f, 1e-6f) << "the player-curve point, made current";
  }
}

// Zero in a bead means "not set" and is replaced by the default before blending. That is why
// zCameraCurveInterpVal(0.25, 0, 6, 2) gives 2 + 0.25 * (6 - 2) = 3 and not 1.5.
TEST_F(CurveCameraTest, ZeroBeadValuesTakeTheTableDefaults) {
  CurveRecipe r;
  // Both beads leave everything but the curve parameters at zero, so the expected defaults hold at
  // whatever fraction the projected point lands on.
  r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  zCameraCurve* obj = Object(0x6A0, r);
  zCameraCurve::Follower f;
  f.Init(obj, {0, 0, 10});
  const zCameraCurve::BeadInfo& i = f.mInfo;
  EXPECT_NEAR(i.mCurveU[0], PlayerU({0, 0, 10}), 1e-4f) << "the point projected on the player curve";
  // Listed in the same order as the expected values below; the two arrays are compared by
  // position, so a value added to one has to go into the other at the same place.
  const float got[] = {i.mLeadOffset,    i.mNearWallScale, i.mFarWallScale, i.mDistanceScale,
                       i.mYawOffset,     i.mPitchOffset,   i.mRollOffset,   i.mYOffset,
                       i.mTargetRadius,  i.mTargetMarginAngle, i.mFOV};
  // The target margin of -20 is still in degrees at this stage, whereas the FOV has already been
  // turned into radians.
  const float want[] = {0, 1, 1, 1, 0, 0, 0, 0, 2, -20, 90 * kDeg};
  for (size_t k = 0; k < std::size(want); ++k) EXPECT_FLOAT_EQ(got[k], want[k]) << "value " << k;
  // A value on one side only blends from the default.
  EXPECT_FLOAT_EQ(zCameraCurveInterpVal(0.25f, 0.0f, 6.0f, 2.0f), 3.0f);
  // With both sides set the default of 2 plays no part, and equal sides give the same value at any
  // fraction.
  EXPECT_FLOAT_EQ(zCameraCurveInterpVal(0.25f, 5.0f, 5.0f, 2.0f), 5.0f);
}

// --- Objects ---------------------------------------------------------------------------------------------------

TEST_F(CurveCameraTest, TheCameraTypeChoosesThePoolThatActivationFills) {
  // Rail and point-of-interest objects each fill their own pool with six cameras and leave the
  // other empty. Type 2 fills neither, and so has nothing to lend.
  struct Case {
    u32 camType;
    int rail, poi;  // pooled cameras after the object is made
    bool takes;
    const char* report;  // the object's report as its camera takes the viewport
  } cases[] = {{Vuva::CurveCamera::kCamTypeRail, 6, 0, true, "Curve camera 00000000000006b0: its rail camera takes viewport 0\n"},
               {Vuva::CurveCamera::kCamTypePOI, 0, 6, true,
                "Curve camera 00000000000006b1: its point-of-interest camera takes viewport 0\n"},
               {2, 0, 0, false, ""}};
  // The expected reports spell out the uids 6b0 and 6b1, so this start value and the order of the
  // cases have to change together with them.
  u64 uid = 0x6B0;
  Focus({0, 0, 5});
  Aim({0, 0, 5}, {0, 1, 5});
  for (const Case& c : cases) {
    // Emptying the pools lets the counts below start from zero for each case, and the default
    // camera takes the viewport back from the previous case's camera.
    zCameraCurve::SceneExit();
    group->StartDefaultCamera();
    xCam* before = group->primary;
    CurveRecipe r;
    r.camType = c.camType;
    r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(sCamCurveRailPool.mNumCameras, c.rail) << "type " << c.camType;
    EXPECT_EQ(sCamCurvePOIPool.mNumCameras, c.poi) << "type " << c.camType;
    // The switch event carries the viewport number at offset 0 and a flag at offset 4. The same
    // block is sent twice, with just the number changed in between.
    Vuva::EventAny p(8);
    p.SetS32(0, INT32_MAX);
    p.SetBool(4, true);
    zEntEvent(obj, kCamEventSwitch, &p);
    EXPECT_EQ(group->primary, before) << "the highest number names no viewport";
    // The lowest number counts as the first viewport.
    p.SetS32(0, c.camType == 2 ? 1 : INT32_MIN);
    // Capture starts after the first event, so the text has to match in full what the second one
    // reports, including nothing at all for type 2.
    TestSupport::ReportCapture reports;
    zEntEvent(obj, kCamEventSwitch, &p);
    EXPECT_EQ(reports.text(), c.report);
    if (c.takes) {
      ASSERT_NE(group->primary, before) << "type " << c.camType;
      EXPECT_EQ(group->primary->owner, obj->id);
      EXPECT_EQ(obj->mCamera, group->primary);
      EXPECT_EQ(zCameraCurve::sLastAddedCam, group->primary);
      EXPECT_EQ(c.camType == Vuva::CurveCamera::kCamTypeRail, Primary<zCamSpline>() != nullptr);
      // Handing the viewport back stops the curve's camera, and that has to clear the object's
      // pointer. Otherwise the object would still name a pooled camera it no longer holds.
      group->StartDefaultCamera();
      EXPECT_EQ(obj->mCamera, nullptr) << "the stopped camera is no longer the object's";
    } else {
      EXPECT_EQ(group->primary, before) << "type 2 lends no camera";
      // Calling Activate directly shows that the refusal comes from the object itself and not from
      // the way the event was handled.
      EXPECT_FALSE(obj->Activate(0, nullptr, true));
    }
  }
}

// Each of these objects is still created; the refusal comes from Activate, which reports the
// reason and returns false. It has to decide this before it takes a pooled camera or touches the
// viewport.
TEST_F(CurveCameraTest, ObjectsThatCannotFrameLendNothing) {
  Focus({0, 0, 5});
  Aim({0, 0, 5}, {0, 1, 5});
  const std::vector<Bead> two = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  struct Case {
    const char* what;
    size_t beads;
    u32 shape;
    // Zero lets Object fill in the fixture's camera curve. 0x2CF is not inserted by this test, so
    // looking it up fails.
    u64 cameraCurve;
    const char* report;
  } cases[] = {
      {"one bead", 1, Vuva::CurveCamera::kTwoCurve, 0, "1 bead(s), at least two are needed"},
      {"no beads", 0, Vuva::CurveCamera::kTwoCurve, 0, "0 bead(s), at least two are needed"},
      {"a single-curve set", 2, Vuva::CurveCamera::kSingleCurve, 0, "curve set shape 0 is not a two-curve set"},
      {"a three-curve set", 2, Vuva::CurveCamera::kThreeCurve, 0, "curve set shape 2 is not a two-curve set"},
      {"a four-curve set", 2, Vuva::CurveCamera::kFourCurve, 0, "curve set shape 3 is not a two-curve set"},
      {"a missing camera curve", 2, Vuva::CurveCamera::kTwoCurve, 0x2CF, "the camera curve was not found"},
  };
  u64 uid = 0x6C0;
  for (const Case& c : cases) {
    CurveRecipe r;
    // Copies the first c.beads entries; a count of zero leaves the recipe without beads.
    r.beads.assign(two.begin(), two.begin() + c.beads);
    r.shape = c.shape;
    r.cameraCurve = c.cameraCurve;
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_NE(obj, nullptr) << c.what;
    xCam* before = group->primary;
    // The pool's next index is noted before the attempt, since a camera drawn and then dropped
    // would not show in the viewport's primary camera.
    const int next = sCamCurveRailPool.mNextCamera;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(obj->Activate(0, nullptr, true)) << c.what;
    EXPECT_TRUE(reports.Has(c.report)) << c.what << ": " << reports.text();
    EXPECT_EQ(group->primary, before) << c.what;
    EXPECT_EQ(sCamCurveRailPool.mNextCamera, next) << c.what << ": no pooled camera was taken";
  }
  // A viewport without a camera group.
  CurveRecipe good;
  // This recipe is valid, which leaves the viewport number, one past the last, as the reason for
  // the refusal.
  good.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  EXPECT_FALSE(Object(uid++, good)->Activate(zViewportNS::kViewportCount, nullptr, true));
}

TEST_F(CurveCameraTest, CameraTransitionsActivateCurveCamerasThroughTheServices) {
  Focus({0, 0, 5});
  Aim({0, 0, 5}, {0, 1, 5});
  CurveRecipe r;
  r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  zCameraCurve* obj = Object(0x6D0, r);
  // Value-initialised, so every setting other than the priority is zero.
  xCamTransitionParams params{};
  params.cfg.priority = 129;
  ASSERT_TRUE(zCameraActivate(*obj, 0, &params, false));
  ASSERT_NE(Primary<zCamSpline>(), nullptr);
  EXPECT_EQ(group->primary->owner, obj->id);
  int lookCurve = 0;
  // Starts as true so that the false expected below proves that GetRailStatus wrote it.
  bool floorOff = true;
  EXPECT_TRUE(group->GetRailStatus(lookCurve, floorOff));
  EXPECT_EQ(lookCurve, 0);
  EXPECT_FALSE(floorOff);
  // The scene's end empties the pools and forgets the last camera.
  group->SceneExit();
  EXPECT_EQ(sCamCurveRailPool.mNumCameras, 0);
  EXPECT_EQ(zCameraCurve::sLastAddedCam, nullptr);
}

// With no transition time the rail camera becomes primary at once. With a time, a blend camera
// holds the viewport first, running from the old primary to the rail camera, and gives way to the
// latter when the time is up.
TEST_F(CurveCameraTest, ACameraTransitionObjectToACurveCameraGivesTheViewportToItsRailCamera) {
  Focus({0, 0, 5});
  Aim({0, 0, 5}, {0, 1, 5});
  CurveRecipe r;
  r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  const u32 hash = PlayerTest::RowHash(xCamTransition::kRTTID);
  // A cut to one curve camera, then a blend from its rail camera to
  // another's.
  struct Case {
    const char* what;
    float time;
  } cases[] = {{"a cut", 0.0f}, {"a blend of half a second", 0.5f}};
  // Each case uses two uids in a row, the curve camera's and then the transition's, which refers
  // to the curve camera by its id.
  u64 uid = 0x6E0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_NE(obj, nullptr);
    auto* t = Activate<xCamTransition>(
        Insert(uid, hash, CameraObjects::TransitionBlob(uid, Vuva::TransType::Time, c.time, obj->id, {})));
    ++uid;
    ASSERT_NE(t, nullptr);
    t->Setup();
    // In the second case this is the rail camera left by the first, so the blend runs between two
    // cameras of the same pool.
    xCam* before = group->primary;
    zEntEvent(t, kEventCameraTransitionBegin);  // viewport 0
    zCamSpline* rail = nullptr;
    if (c.time == 0.0f) {
      rail = Primary<zCamSpline>();
    } else {
      EXPECT_TRUE(t->mActive);
      auto* blend = dynamic_cast<xCamBlend*>(group->primary);
      ASSERT_NE(blend, nullptr) << "the blend holds the viewport";
      EXPECT_EQ(blend->src, before);
      EXPECT_EQ(blend->transition, t);
      rail = dynamic_cast<zCamSpline*>(blend->dst);
      // Half a second takes about 30 steps of 1/60. The limit of 40 leaves some slack but still
      // ends the loop if the blend does not finish, and the check after it then fails.
      for (int i = 0; i < 40 && group->primary == blend; ++i) group->update(scene, 1.0f / 60);
      EXPECT_EQ(group->primary, rail) << "the rail camera holds the viewport once the blend is done";
      EXPECT_FALSE(t->mActive);
    }
    ASSERT_NE(rail, nullptr) << "a camera of the rail pool";
    EXPECT_NE(rail, before);
    EXPECT_EQ(rail->owner, obj->id);
    EXPECT_EQ(rail->viewportIndex, 0);
    EXPECT_EQ(zCameraCurve::sLastAddedCam, rail);
  }
  // Two cases ran and each drew one camera, so the next index is 2. The blend must not draw a
  // second one for its target.
  EXPECT_EQ(sCamCurveRailPool.mNextCamera, 2) << "one pooled camera each";
  group->SceneExit();
  EXPECT_EQ(sCamCurveRailPool.mNumCameras, 0);
}

// --- The rail camera -------------------------------------------------------------------------------------------

TEST_F(CurveCameraTest, TheConstrainerTurnsTheRailCameraUnlessCentredOrPitchLimited) {
  // Either setting alone is enough to keep the constrainer from turning the camera; it turns only
  // when both are off.
  struct Case {
    bool centre, limits, turned;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  u64 uid = 0x6E0;
  // A player well off to the side of where the camera looks.
  Focus({12, 0, 30});
  for (const Case& c : cases) {
    Aim({0, 0, 10}, {0, 1, 10});
    CurveRecipe r;
    r.curveAsCenter = c.centre;
    r.usePitchLimits = c.limits;
    r.pitchUp = 80;
    r.pitchDown = 80;
    r.beads = {{.Curve1 = 0, .Curve2 = 0, .FOV = 40}, {.Curve1 = 1, .Curve2 = 1, .FOV = 40}};
    zCameraCurve* obj = Object(uid++, r);
    ASSERT_TRUE(obj->Activate(0, nullptr, true));
    auto* cam = Primary<zCamSpline>();
    ASSERT_NE(cam, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
      cam->update(scene, kDt);
      // Copied between the two calls, so the difference measured is FinalAdjust's alone and leaves
      // out what update did to the matrix.
      const xMat4x3 before = cam->mat;
      cam->FinalAdjust(kDt);
      // Compares the matrix's at axis, so this measures turning and not a change of position. In
      // the cases that must not turn it has to be exactly zero.
      const float moved = before.at.Distance2(cam->mat.at);
      if (c.turned)
        EXPECT_GT(moved, 1e-6f) << "frame " << frame;
      else
        EXPECT_EQ(moved, 0.0f) << "centre " << c.centre << " limits " << c.limits;
    }
  }
}

// LookCurve is a percentage, limited to 0 to 100: 250 acts as 100 and -30 as 0. The player stands
// 4 units beside the curve, so 50 moves both targets to x 2, halfway to the projected point.
TEST_F(CurveCameraTest, WithOnePlayerTheLookCurveBlendsTowardsItsProjection) {
  const xVec3 at{4, 0, 10};
  Focus(at);
  Aim(at, at);
  struct Case {
    s32 look;
    float t;
  } cases[] = {{0, 0}, {50, 0.5f}, {100, 1}, {250, 1}, {-30, 0}};
  u64 uid = 0x6F0;
  const xVec3 onCurve = X(playerCurve->ProjectPoint(at, nullptr, nullptr, -1, -1, -1));
  for (const Case& c : cases) {
    CurveRecipe r;
    r.lookCurve = c.look;
    r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
    ASSERT_TRUE(Object(uid++, r)->Activate(0, nullptr, true));
    auto* cam = Primary<zCamSpline>();
    ASSERT_NE(cam, nullptr);
    // Filled with values that no case expects, so a target that GetTargets leaves unwritten fails
    // the check.
    xVec3 a{-1, -1, -1}, b{-1, -1, -1};
    cam->GetTargets(&a, &b);
    const xVec3 want = at + (onCurve - at) * c.t;
    EXPECT_NEAR(a.Distance2(want), 0.0f, 1e-4f) << "LookCurve " << c.look;
    EXPECT_NEAR(b.Distance2(want), 0.0f, 1e-4f) << "LookCurve " << c.look;
  }
  // Centred on the curve: the primary target is projected, the secondary not.
  CurveRecipe r;
  r.curveAsCenter = true;
  r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
  ASSERT_TRUE(Object(uid++, r)->Activate(0, nullptr, true));
  xVec3 a, b;
  // LookCurve is left out of this recipe, so the move onto the curve comes from centring and
  // touches the primary target alone.
  Primary<zCamSpline>()->GetTargets(&a, &b);
  EXPECT_NEAR(a.Distance2(onCurve), 0.0f, 1e-4f);
  EXPECT_NEAR(b.Distance2(at), 0.0f, 1e-4f);
}

// When players are out of view the follower covers nine tenths of the way to the new parameter in
// this update: from 0.1 to 0.6 it would reach 0.1 + 0.9 * 0.5 = 0.55. With the players in view it
// goes straight to the new one.
TEST_F(CurveCameraTest, TheFollowerLagsAtNineTenthsOnlyWhilePlayersAreOutOfView) {
  struct Case {
    xVec3 player;  // where the player stands once moved
    bool lags;
  } cases[] = {{{0, 0, 25}, false}, {{60, 0, 25}, true}};
  u64 uid = 0x7A0;
  PlayerTest::TestPlayer* p = Focus({0, 0, 5});
  for (const Case& c : cases) {
    // Both cases share one player, so it goes back to the start before the camera is activated;
    // activation places the follower at the group's current midpoint.
    p->GetMat()->pos = {0, 0, 5};
    Aim({0, 0, 5}, {0, 0, 5});
    CurveRecipe r;
    r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
    ASSERT_TRUE(Object(uid++, r)->Activate(0, nullptr, true));
    auto* cam = Primary<zCamSpline>();
    ASSERT_NE(cam, nullptr);
    const float from = cam->mCurveFollower.mInfo.mCurveU[0];
    EXPECT_NEAR(from, PlayerU({0, 0, 5}), 1e-4f);
    p->GetMat()->pos = c.player;
    // The midpoint is the same in both cases, which gives them the same target parameter. What
    // differs is the player's x of 0 or 60, and with it whether the player is in view.
    Aim({0, 0, 25}, c.player);
    cam->update(scene, kDt);
    const float to = PlayerU({0, 0, 25});
    const float want = c.lags ? from + 0.9f * (to - from) : to;
    EXPECT_NEAR(cam->mCurveFollower.mInfo.mCurveU[0], want, 1e-4f) << "lags " << c.lags;
    // The goal is checked at the full new parameter even when the follower lags. The beads pair
    // equal parameters on both curves, so the player's parameter can be used directly on the
    // camera curve.
    EXPECT_NEAR(cam->mCameraPathPosSprung.mGoal.Distance2(X(cameraCurve->GetPoint(to))), 0.0f, 1e-4f)
        << "the sprung path goal keeps the new position";
  }
}

// --- The point-of-interest spline camera -----------------------------------------------------------------------

TEST_F(CurveCameraTest, ThePointOfInterestCameraTakesItsFramingFromTheBeads) {
  Focus({0, 0, 20});
  Aim({0, 0, 20}, {0, 1, 20});
  CurveRecipe r;
  r.camType = Vuva::CurveCamera::kCamTypePOI;
  // The two beads differ in every value, so a field that is read from one bead without blending
  // shows up as a wrong number.
  r.beads = {{.Curve1 = 0, .Curve2 = 0, .LeadOffset = 2, .NearWallScale = 0.5f, .FarWallScale = 2,
              .DistanceScale = 2, .YawOffset = 10, .PitchOffset = 4, .RollOffset = 6, .TargetRadius = 3,
              .TargetMarginAngle = -10, .FOV = 50},
             {.Curve1 = 1, .Curve2 = 1, .LeadOffset = 4, .NearWallScale = 1.5f, .FarWallScale = 4,
              .DistanceScale = 4, .YawOffset = 30, .PitchOffset = 8, .RollOffset = 12, .TargetRadius = 5,
              .TargetMarginAngle = -30, .FOV = 70}};
  zCameraCurve* obj = Object(0x7B0, r);
  ASSERT_TRUE(obj->Activate(0, nullptr, true));
  auto* cam = Primary<zCamTargetSpline>();
  ASSERT_NE(cam, nullptr);
  // The fraction is read from the follower, and the two bounds after it make sure that the players
  // stand well between the beads. Near either end a blend could not be told from a plain copy.
  const float t = cam->mCurveFollower.mInfo.mBeadIndexFrac;
  ASSERT_GT(t, 0.1f);
  ASSERT_LT(t, 0.9f);
  auto lerp = [t](float a, float b) { return a + t * (b - a); };
  ASSERT_TRUE(cam->mHaveSecondary);
  // The secondary target is a point on the camera curve, taken at the interpolated camera
  // parameter.
  EXPECT_NEAR(cam->mSecondary.position.Distance2(X(cameraCurve->GetPoint(cam->mCurveFollower.mInfo.mCurveU[1]))), 0.0f,
              1e-4f);
  EXPECT_NEAR(cam->mSecondary.radius, lerp(3, 5), 1e-4f);
  EXPECT_NEAR(cam->mSecondary.marginAngle, lerp(-10, -30) * kDeg, 1e-5f);
  // The beads adjust the camera's default rest settings and do not replace them: the distance is
  // multiplied by the bead's scale, while the angles are added to the defaults.
  zCam2Player::rest_config def;
  zCam2Player::get_rest_default(def);
  EXPECT_NEAR(cam->rest.dist, def.dist * lerp(2, 4), 1e-4f);
  // The lead offset is added to the yaw offset, both in degrees. Halfway between the beads that is
  // 20 + 3 = 23 degrees on top of the default.
  EXPECT_NEAR(cam->rest.yaw_offset, def.yaw_offset + (lerp(10, 30) + lerp(2, 4)) * kDeg, 1e-5f);
  EXPECT_NEAR(cam->rest.input_center_phi, def.input_center_phi + lerp(4, 8) * kDeg, 1e-5f);
  EXPECT_NEAR(cam->rest.roll_offset, def.roll_offset + lerp(6, 12) * kDeg, 1e-5f);
  // The bead values are scales on wall distances of 5 and 30. Halfway between the beads the near
  // wall is at 5 * 1 = 5 and the far wall at 30 * 3 = 90.
  EXPECT_NEAR(zPlayerConstrainer::sNearWall, 5 * lerp(0.5f, 1.5f), 1e-4f);
  EXPECT_NEAR(zPlayerConstrainer::sFarWall, 30 * lerp(2, 4), 1e-4f);
  EXPECT_NEAR(cam->fov, lerp(50, 70) * kDeg, 1e-5f);
  // As the players move on, the framing follows the beads.
  Aim({0, 0, 36}, {0, 1, 36});
  cam->update(scene, kDt);
  // The fraction is read again because update moved the follower; the lerp above captured the old
  // one by value and cannot be reused here.
  const float t2 = cam->mCurveFollower.mInfo.mBeadIndexFrac;
  EXPECT_GT(t2, t);
  EXPECT_NEAR(cam->fov, (50 + t2 * 20) * kDeg, 1e-5f);
}

}  // namespace camera_curve_test

namespace camera_curve_test {

// Only curveAsCenter changes between the two passes. Without it the primary target is the player's
// own position, 4 units off the curve; with it, the projected point.
TEST_F(CurveCameraTest, AskedToCentreOnTheCurveThePointOfInterestCameraAimsAtThePlayersProjection) {
  const xVec3 at{4, 0, 12};
  Focus(at);
  Aim(at, at);
  const xVec3 onCurve = X(playerCurve->ProjectPoint(at, nullptr, nullptr, -1, -1, -1));
  u64 uid = 0x7C0;
  for (bool centre : {false, true}) {
    CurveRecipe r;
    r.camType = Vuva::CurveCamera::kCamTypePOI;
    r.curveAsCenter = centre;
    r.beads = {{.Curve1 = 0, .Curve2 = 0}, {.Curve1 = 1, .Curve2 = 1}};
    ASSERT_TRUE(Object(uid++, r)->Activate(0, nullptr, true));
    auto* cam = Primary<zCamTargetSpline>();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->mCurveAsCenter, centre);
    xVec3 a{-1, -1, -1};
    // Only the primary target is asked for; null is passed in place of the secondary.
    cam->GetTargets(&a, nullptr);
    EXPECT_NEAR(a.Distance2(centre ? onCurve : at), 0.0f, 1e-4f) << "centre " << centre;
  }
}

}  // namespace camera_curve_test
