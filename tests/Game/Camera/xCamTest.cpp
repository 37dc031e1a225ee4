// The camera base: angle wrapping, the S-curve, coordinate conversions, the
// group's cuts, blends and blend reversal over its four blend cameras, the
// end of a blend, the screen shake, and what reaches the viewport (camera
// matrix, field of view, depth of field).
#include "Game/Camera/xCam.h"

#include "Core/x/xRand.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Viewport.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace camera_base_test {
namespace {

// Drives the camera code step by step and compares the results with values worked out by hand or
// through the same conversion helpers. The conversion and blend functions and the shake are called
// on their own; the switching tests go through a group made afresh by the fixture. There a test
// cuts to one camera, blends to another, advances group.update by chosen times, and reads the
// outcome from the blend camera, the group's matrix and the cameras' started state. The group
// holds plain pointers to cameras that live in the test body, so it has to let go of them before
// or without touching them once they are gone.
constexpr float kPi = 3.14159265358979f;
// Radians per degree, so that angles can be written as 350 * kDeg.
constexpr float kDeg = kPi / 180.0f;

// A camera of the test: refreshes its matrix from its spatial info.
class TestCam : public xCam {
 public:
  // The id becomes the owner, by which the group tells cameras apart: a second camera with the
  // primary's owner is refused, so cameras meant to replace each other need different ids.
  explicit TestCam(u64 id) {
    create();
    owner = id;
  }
  // Rebuilding the matrix here means a test can change spatial at any time, but mat, and with it
  // the group's matrix, follows only at the next update.
  void update(xScene&, float) override {
    ++updates;
    refresh_mat();
  }
  // The base's stop has to run as well: it puts the asset's parameters back into camParams.
  void stop() override {
    ++stops;
    xCam::stop();
  }
  // Shows whether an update of the group reached this camera, even through several nested blends.
  int updates = 0;
  int stops = 0;
};

// A bias that answers what the test sets.
class FixedBias : public xCamBias {
 public:
  // Value and completion are set independently, so a blend can be declared finished at any bias,
  // such as 0.4999, where the time bias would finish at 1.
  FixedBias(float b, bool done) : value(b), complete(done) {}
  void Start(int) override {}
  void Update(float) override {}
  float GetBias() override { return value; }
  void Reverse() override {}
  bool IsActive() override { return !complete; }
  bool DidComplete() override { return complete; }
  float value;
  bool complete;
};

// Goes through the Euler matrix so that the quaternion follows the same angle convention as the
// cameras. Yaw(0) places a sphere camera on the +z side of its origin.
xQuat Yaw(float yaw) {
  xMat3x3 m;
  xMat3x3Euler(&m, yaw, 0.0f, 0.0f);
  xQuat q;
  xQuatFromMat(&q, &m);
  return q;
}

// Each axis has its own expectation, so a failure tells which one is off. The default tolerance
// leaves room for rounding in the sine, cosine and square root steps.
void ExpectNear(const xVec3& a, const xVec3& b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Both NaN and infinity in any of the four rows count as a failure, since std::isfinite rejects
// either.
bool Finite(const xMat4x3& m) {
  const float* f = &m.left.x;
  for (const xVec3* r : {&m.left, &m.up, &m.at, &m.pos})
    if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->z)) return false;
  return f != nullptr;
}

TEST(xCamMath, WrapsAnglesAndShapesTheSCurve) {
  // The results lie from 0 up to, but not including, 2 pi: 2 pi itself gives 0. The last two cases
  // lie more than one turn outside, so adding or subtracting a single turn would not be enough.
  struct Case {
    float in, out;
  } wraps[] = {{-kPi / 2, 3 * kPi / 2}, {0.0f, 0.0f}, {2 * kPi, 0.0f}, {5 * kPi, kPi}, {-4 * kPi - 1.0f, 2 * kPi - 1.0f}};
  for (const Case& c : wraps) EXPECT_NEAR(xrmod(c.in), c.out, 1e-4f) << c.in;
  EXPECT_EQ(xSCurve(0.5f), 0.5f);
  EXPECT_EQ(1.0f - 2.0f * 0.5f * 0.5f, 0.5f) << "the upper formula meets the lower one at 0.5";
  EXPECT_EQ(xSCurve(1.0f), 1.0f);
  EXPECT_EQ(xSCurve(0.0f), 0.0f);
  // The lower half matches 2t², giving 2 * 0.0625 = 0.125; the upper half matches 1 - 2(1 - t)²,
  // giving 1 - 0.125 = 0.875.
  EXPECT_NEAR(xSCurve(0.25f), 0.125f, 1e-6f);
  EXPECT_NEAR(xSCurve(0.75f), 0.875f, 1e-6f);
}

TEST(xCamMath, RadianBlendsTakeTheShortWayRound) {
  float o;
  // From 350 to 10 degrees the short way is 20 degrees through 0, so the middle is 0 and a quarter
  // of the way is 355. A plain average would give 180.
  xCam::blend_radian(o, 350 * kDeg, 10 * kDeg, 0.5f);
  // The result may land just above 0 or just below 2 pi; taking the smaller distance to either end
  // accepts both.
  EXPECT_LT(std::fmin(o, 2 * kPi - o), 1e-4f) << "through 0, not 180 degrees";
  xCam::blend_radian(o, 350 * kDeg, 10 * kDeg, 0.25f);
  EXPECT_NEAR(o, 355 * kDeg, 1e-4f);
  // The same arc in the other direction: 10 degrees less three quarters of 20 is -5, which comes
  // back wrapped as 355.
  xCam::blend_radian(o, 10 * kDeg, 350 * kDeg, 0.75f);
  EXPECT_NEAR(o, 355 * kDeg, 1e-4f);
}

TEST(xCamMath, CylinderAndSphereConvertBothWays) {
  const xCamCoordCylinder cyl{{1, 2, 3}, 5.0f, 2.0f, 0.7f};
  xCamCoordSphere sph;
  xCam::convert(sph, cyl);
  // The sphere's distance is the straight line from origin to camera: 5 out and 2 up give sqrt(25
  // + 4).
  EXPECT_NEAR(sph.dist, std::sqrt(29.0f), 1e-4f);
  xCamCoordCylinder back;
  xCam::convert(back, sph);
  ExpectNear(back.origin, cyl.origin);
  EXPECT_NEAR(back.dist, cyl.dist, 1e-4f);
  EXPECT_NEAR(back.height, cyl.height, 1e-4f);
  EXPECT_NEAR(back.theta, cyl.theta, 1e-4f);

  // Both forms put the camera at the same place.
  TestCam a(1), b(2);
  a.coord_type = XCAM_COORD_CYLINDER;
  a.spatial.coord.cylinder = cyl;
  b.coord_type = XCAM_COORD_SPHERE;
  b.spatial.coord.sphere = sph;
  a.refresh_mat();
  b.refresh_mat();
  // Theta is measured from +z towards +x, and the height adds to the origin's y: 2 + 2 = 4.
  ExpectNear(a.mat.pos, {1 + 5 * std::sin(0.7f), 4, 3 + 5 * std::cos(0.7f)});
  ExpectNear(b.mat.pos, a.mat.pos);
  // Without its own collision info the collision matrix follows.
  ExpectNear(a.coll_mat.pos, a.mat.pos);

  // The pitch stays far from 90 degrees, where yaw and roll would no longer be separable, so each
  // angle can be compared after the trip through the quaternion.
  const xCamOrientEuler e{0.5f, 0.2f, -0.1f};
  xQuat q;
  xCam::convert(q, e);
  xCamOrientEuler e2;
  xCam::convert(e2, q);
  EXPECT_NEAR(e2.yaw, e.yaw, 1e-4f);
  EXPECT_NEAR(e2.pitch, e.pitch, 1e-4f);
  EXPECT_NEAR(e2.roll, e.roll, 1e-4f);
}

class CamGroupTest : public TestSupport::ObjectWorld {
 protected:
  // The field of view has to be in the settings before create, which takes it over as the group's
  // fov_default.
  void SetUp() override {
    ObjectWorld::SetUp();
    globals.settings.CameraFOV = 1.0f;
    group.create(nullptr);
  }
  void TearDown() override {
    // The tests' cameras are gone by now: the group lets go of them unstopped.
    group.primary = nullptr;
    // destroy stops whatever primary is still set, which would be a call on a camera that ended
    // with the test body. The globals changed by the tests are cleared after it, so the next test
    // starts without them.
    group.destroy();
    globals.settings = {};
    globals.runningCameraFly = nullptr;
    ObjectWorld::TearDown();
  }
  // a is the primary; b will be blended to over blendTime seconds.
  xCamBlend* BlendTo(TestCam& to, float blendTime) {
    // The time goes into both the camera and the transition parameters. When the group makes a cut
    // instead of a blend, its primary is no xCamBlend and the cast answers null, so callers check
    // the result before using it.
    to.cfg_common.blend_time = blendTime;
    xCamTransitionParams p{};
    p.cfg.blend_time = blendTime;
    EXPECT_TRUE(group.transition_to(to, &p, false, false));
    return dynamic_cast<xCamBlend*>(group.primary);
  }
  // A blend camera is free when it belongs to no group. Empty slots are not counted.
  int FreeBlendCams() const {
    int n = 0;
    for (xCamBlend* b : group.blend_cam) n += b && !b->group;
    return n;
  }

  zCam group;
  zScene scene;
};

TEST_F(CamGroupTest, ACutStartsTheCameraWithTheGroupsMatrixAndDefaultFov) {
  EXPECT_EQ(group.fov_default, 1.0f);
  EXPECT_EQ(FreeBlendCams(), 4);
  EXPECT_EQ(group.blend_cam[0]->owner, 0x5843424Cu);
  EXPECT_EQ(group.blend_cam[0]->cfg_common.priority, 255);
  // With no primary yet, the group's own matrix is what the first camera receives; a position away
  // from the origin makes the hand-over visible.
  group.mat.pos = {4, 5, 6};
  TestCam a(1);
  EXPECT_TRUE(group.transition_to(a, nullptr, false, false));
  EXPECT_EQ(group.primary, &a);
  EXPECT_TRUE(a.started());
  EXPECT_EQ(a.group, &group);
  EXPECT_EQ(a.fov, 1.0f);
  ExpectNear(a.mat.pos, {4, 5, 6});

  // Another camera of the same owner is refused and stopped.
  TestCam same(1);
  // Started by hand first, so that the refusal can be seen to stop it.
  same.start();
  EXPECT_FALSE(group.transition_to(same, nullptr, false, false));
  EXPECT_FALSE(same.started());
  EXPECT_EQ(group.primary, &a);

  // A cut to another camera stops the old primary and keeps its matrix.
  a.coord_type = XCAM_COORD_CART;
  a.spatial.coord.cart = {7, 8, 9};
  // Without this update the group would still hold the matrix from before the new coordinates, and
  // b would not start at (7, 8, 9).
  group.update(scene, 0.1f);
  TestCam b(2);
  EXPECT_TRUE(group.transition_to(b, nullptr, false, false));
  EXPECT_FALSE(a.started());
  EXPECT_EQ(a.group, nullptr);
  ExpectNear(b.mat.pos, {7, 8, 9});

  // A group that was never created refuses the switch and leaves the camera neither started nor
  // attached.
  zCam uncreated;
  TestCam c(3);
  EXPECT_FALSE(uncreated.transition_to(c, nullptr, false, false));
  EXPECT_FALSE(c.started());
  EXPECT_EQ(c.group, nullptr);
}

// The ends use different coordinate forms, so the blend converts the cylinder end to a sphere and
// interpolates there; two quaternion orientations stay quaternions.
TEST_F(CamGroupTest, ACylinderToSphereBlendRunsInSphereCoordinates) {
  TestCam a(1), b(2);
  a.coord_type = XCAM_COORD_CYLINDER;
  a.spatial.coord.cylinder = {{0, 0, 0}, 5.0f, 2.0f, 0.3f};
  a.orient_type = XCAM_ORIENT_QUAT;
  a.spatial.orient.quat = Yaw(0.2f);
  b.coord_type = XCAM_COORD_SPHERE;
  b.spatial.coord.sphere = {{1, 0, 0}, 4.0f, Yaw(2.0f)};
  b.orient_type = XCAM_ORIENT_QUAT;
  b.spatial.orient.quat = Yaw(1.0f);
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 1.0f);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->src, &a);
  EXPECT_EQ(blend->dst, &b);
  EXPECT_TRUE(b.started());
  // The flag marks a camera as an end of a running blend; it is cleared again when the blend hands
  // over to that camera.
  EXPECT_EQ(b.group_flags & kCamGroupFlagBlendEnd, kCamGroupFlagBlendEnd);
  EXPECT_EQ(FreeBlendCams(), 3);
  EXPECT_EQ(blend->coord_type, XCAM_COORD_SPHERE);
  EXPECT_EQ(blend->orient_type, XCAM_ORIENT_QUAT);

  group.update(scene, 0.25f);
  // 0.25 s of a 1 s blend is a quarter of the time, but the S-curve turns it into a bias of only
  // 0.125.
  const float s = xSCurve(0.25f);
  xCamCoordSphere from, expected;
  xCam::convert(from, a.spatial.coord.cylinder);
  xCam::blend(expected, from, b.spatial.coord.sphere, s);
  const xCamCoordSphere& got = blend->spatial.coord.sphere;
  ExpectNear(got.origin, expected.origin);
  EXPECT_NEAR(got.dist, expected.dist, 1e-4f);
  // A sphere position is the origin plus the look direction times the distance, so the group's
  // matrix is checked against the blended parts and not against a blend of two positions.
  ExpectNear(group.mat.pos, expected.origin + xCam::look_vec(expected.dir) * expected.dist);
  EXPECT_EQ(group.primary, blend) << "still blending";
}

// One Cartesian end is enough to make the whole blend Cartesian: the sphere end then takes part
// only through the position in its matrix.
TEST_F(CamGroupTest, ACartesianEndBlendsMatrixPositions) {
  TestCam a(1), b(2);
  a.coord_type = XCAM_COORD_CART;
  a.spatial.coord.cart = {0, 0, 0};
  b.coord_type = XCAM_COORD_SPHERE;
  b.spatial.coord.sphere = {{10, 0, 0}, 2.0f, Yaw(0.0f)};
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 2.0f);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->coord_type, XCAM_COORD_CART);
  group.update(scene, 0.5f);
  xVec3 expected;
  // 0.5 s of 2 s is a quarter of the time, so the bias is again 0.125. Both ends were refreshed by
  // the same update, so their matrices are current here.
  xCam::blend(expected, a.mat.pos, b.mat.pos, xSCurve(0.25f));
  ExpectNear(group.mat.pos, expected);
  ExpectNear(b.mat.pos, {10, 0, 2});
}

// Which end survives depends on the bias at completion: from 0.5 upwards the destination is kept,
// below it the source. The other end is stopped and detached, and the blend camera returns to the
// pool.
TEST_F(CamGroupTest, AFinishedBlendHandsOverToTheEndItArrivedAt) {
  struct Case {
    float bias;
    bool dstKept;
  } cases[] = {{0.5f, true}, {0.4999f, false}, {1.0f, true}, {0.0f, false}};
  for (const Case& c : cases) {
    TestCam a(1), b(2);
    group.transition_to(a, nullptr, false, true);
    xCamBlend* blend = BlendTo(b, 1.0f);
    ASSERT_NE(blend, nullptr);
    FixedBias done(c.bias, true);
    // Replaces the blend's own time bias before the first update, so that this update already
    // finds a finished blend.
    blend->bias = &done;
    group.update(scene, 0.1f);
    xCam& kept = c.dstKept ? static_cast<xCam&>(b) : a;
    xCam& dropped = c.dstKept ? static_cast<xCam&>(a) : b;
    EXPECT_EQ(group.primary, &kept) << c.bias;
    EXPECT_TRUE(kept.started()) << c.bias;
    EXPECT_EQ(kept.group, &group) << c.bias;
    EXPECT_EQ(kept.blender, nullptr);
    EXPECT_EQ(kept.group_flags & kCamGroupFlagBlendEnd, 0);
    EXPECT_FALSE(dropped.started()) << c.bias;
    EXPECT_EQ(dropped.group, nullptr);
    EXPECT_EQ(FreeBlendCams(), 4) << "the blend camera is free again";
    // a and b end with this pass of the loop, so the group has to drop its primary first; the next
    // pass then starts with a cut again.
    group.reset();
  }
}

TEST_F(CamGroupTest, TheTimeBlendEndsOnItsDestination) {
  TestCam a(1), b(2);
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 0.5f);
  ASSERT_NE(blend, nullptr);
  // Three steps make 0.375 s of 0.5 s. An eighth is exact in binary, so the fourth step reaches
  // exactly 0.5 and the bias can be compared with 1 without a tolerance.
  for (int i = 0; i < 3; ++i) group.update(scene, 0.125f);
  EXPECT_EQ(group.primary, blend);
  EXPECT_FALSE(blend->timeBias.DidComplete());
  group.update(scene, 0.125f);  // 0.5 s: complete, handed over next frame
  EXPECT_TRUE(blend->timeBias.DidComplete());
  EXPECT_EQ(blend->timeBias.GetBias(), 1.0f);
  group.update(scene, 0.125f);
  EXPECT_EQ(group.primary, &b);
  EXPECT_FALSE(a.started());
  EXPECT_EQ(FreeBlendCams(), 4);
}

// Asking for the source during a blend swaps the ends of the same blend camera instead of taking
// another one.
TEST_F(CamGroupTest, AskingForTheSourceReversesTheRunningBlend) {
  TestCam a(1), b(2);
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 1.0f);
  ASSERT_NE(blend, nullptr);
  group.update(scene, 0.3f);
  a.cfg_common.blend_time = 1.0f;
  xCamTransitionParams p{};
  p.cfg.blend_time = 1.0f;
  EXPECT_TRUE(group.transition_to(a, &p, false, false));
  EXPECT_EQ(group.primary, blend);
  EXPECT_EQ(blend->src, &b);
  EXPECT_EQ(blend->dst, &a);
  // 0.3 s of 1 s were done, so 1 - 0.3 = 0.7 counts as done on the way back. The S-curve is
  // symmetric: 0.18 towards b before equals 0.82 towards a now, so the view does not jump.
  EXPECT_NEAR(blend->timeBias.time, 0.7f, 1e-5f) << "mirrored time";
  EXPECT_NEAR(blend->timeBias.GetBias(), xSCurve(0.7f), 1e-5f);
  EXPECT_EQ(FreeBlendCams(), 3) << "no new blend camera";
  // 0.3 s are left, and the hand-over comes one update after completion; five steps of 0.1 s cover
  // both and any rounding.
  for (int i = 0; i < 5; ++i) group.update(scene, 0.1f);
  EXPECT_EQ(group.primary, &a) << "back at the source";
  EXPECT_FALSE(b.started());
}

TEST_F(CamGroupTest, AskingForTheEndOfAnInnerBlendTurnsOnlyTheBlendsLeavingIt) {
  TestCam a(1), b(2), c(3);
  group.transition_to(a, nullptr, false, false);
  xCamBlend* inner = BlendTo(b, 1.0f);
  group.update(scene, 0.25f);
  xCamBlend* outer = BlendTo(c, 1.0f);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->src, inner);
  // The inner blend has now run 0.25 + 0.25 = 0.5 s and the outer one 0.25 s. Turning the outer
  // one mirrors its time to 0.75, while the inner time stays as it is.
  group.update(scene, 0.25f);
  // b is the destination of the inner blend: that blend keeps its way; the
  // outer one, heading for c, turns back towards the inner blend.
  b.cfg_common.blend_time = 1.0f;
  xCamTransitionParams p{};
  p.cfg.blend_time = 1.0f;
  EXPECT_TRUE(group.transition_to(b, &p, false, false));
  EXPECT_EQ(group.primary, outer);
  EXPECT_EQ(inner->src, &a);
  EXPECT_EQ(inner->dst, &b);
  EXPECT_EQ(outer->src, &c);
  EXPECT_EQ(outer->dst, inner);
  EXPECT_NEAR(outer->timeBias.time, 0.75f, 1e-5f);
  EXPECT_NEAR(inner->timeBias.time, 0.5f, 1e-5f) << "the inner blend runs on";
  EXPECT_EQ(FreeBlendCams(), 2);
}

TEST_F(CamGroupTest, WithFourBlendsBusyASwitchIsACut) {
  // The cameras are built in place in the array, with owners 1 to 6, so no switch is refused for a
  // repeated owner.
  TestCam cams[6] = {TestCam(1), TestCam(2), TestCam(3), TestCam(4), TestCam(5), TestCam(6)};
  group.transition_to(cams[0], nullptr, false, false);
  // Each new blend takes the running one as its source, so the fourth holds the third, and so on
  // down to cams[0]. That uses up the four blend cameras.
  for (int i = 1; i <= 4; ++i) ASSERT_NE(BlendTo(cams[i], 1.0f), nullptr) << i;
  EXPECT_EQ(FreeBlendCams(), 0);
  xCamBlend* outer = dynamic_cast<xCamBlend*>(group.primary);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(dynamic_cast<xCamBlend*>(outer->src)->dst, &cams[3]) << "blends nest";
  // One update of the group has to travel through the whole nest, down to the first camera.
  group.update(scene, 0.1f);
  for (int i = 0; i <= 4; ++i) EXPECT_GT(cams[i].updates, 0) << i;

  // A blend time is asked for, yet with no blend camera free the group cuts to the new camera.
  cams[5].cfg_common.blend_time = 1.0f;
  xCamTransitionParams p{};
  p.cfg.blend_time = 1.0f;
  EXPECT_TRUE(group.transition_to(cams[5], &p, false, false));
  EXPECT_EQ(group.primary, &cams[5]);
  EXPECT_TRUE(cams[5].started());
  // The cut releases the nest as a whole: its five cameras are stopped and detached, and the four
  // blend cameras are free again.
  for (int i = 0; i <= 4; ++i) {
    EXPECT_FALSE(cams[i].started()) << i;
    EXPECT_EQ(cams[i].group, nullptr) << i;
  }
  EXPECT_EQ(FreeBlendCams(), 4);
}

TEST_F(CamGroupTest, TheViewportReceivesMatrixFovAndDepthOfField) {
  Graphics::PostProcess pp;
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  vp.Create(&pp);
  zCam own;
  own.viewport = &vp;
  // Set before create, as in the fixture, but to another value, so this group's default differs
  // from that of the fixture's group.
  globals.settings.CameraFOV = 0.9f;
  own.create(nullptr);
  TestCam a(1);
  a.coord_type = XCAM_COORD_CART;
  a.spatial.coord.cart = {1, 2, 3};
  a.orient_type = XCAM_ORIENT_EULER;
  a.spatial.orient.euler = {0.4f, 0.0f, 0.0f};
  a.camParams.dofEnabled = 1;
  a.camParams.dofBlur = 0.5f;
  a.camParams.dofNearFocusPoint = 4.0f;
  a.camParams.dofNearFocusFalloff = 1.0f;
  a.camParams.dofFarFocusPoint = 10.0f;
  a.camParams.dofFarFocusFalloff = 3.0f;
  own.transition_to(a, nullptr, false, false);
  a.fov = 0.9f;
  own.update(scene, 0.1f);
  own.RefreshRawCamera(true);

  const Math::Matrix43& cm = vp.GetCameraMatrix();
  // The viewport's matrix keeps the camera's axes as rows, in the order left, up, at, position.
  const xVec3* rows[4] = {&own.mat.left, &own.mat.up, &own.mat.at, &own.mat.pos};
  for (int row = 0; row < 4; ++row) {
    const Math::Vector got = cm.GetRow(row);
    ExpectNear({got.x, got.y, got.z}, *rows[row], 1e-6f);
  }
  // Only the size of the sideways part is checked, so this line does not settle the sign of a
  // positive yaw.
  EXPECT_NEAR(std::fabs(own.mat.at.x), std::sin(0.4f), 1e-5f);
  ExpectNear(own.mat.pos, {1, 2, 3});
  const Graphics::DoFEffectSettings& d = pp.dofSettings;
  EXPECT_TRUE(d.enabled);
  EXPECT_FLOAT_EQ(d.blurAmt, 0.5f);
  // The focus points and falloffs become planes: near from 4 - 1 = 3 to 4, far from 10 to 10 + 3 =
  // 13.
  EXPECT_FLOAT_EQ(d.nearPlaneStart, 3.0f);
  EXPECT_FLOAT_EQ(d.nearPlaneEnd, 4.0f);
  EXPECT_FLOAT_EQ(d.farPlaneStart, 10.0f);
  EXPECT_FLOAT_EQ(d.farPlaneEnd, 13.0f);
  // The projection: height at unit distance 2 tan(a / 2) with a = tan(fov / 2),
  // width 0.75 of it.
  const float a2 = std::tan(0.45f);
  EXPECT_NEAR(vp.height, 2.0f * std::tan(a2 / 2.0f), 1e-5f);
  EXPECT_NEAR(vp.width, vp.height * 0.75f, 1e-5f);

  // A running fly-through keeps the viewport's depth of field; so does the
  // camera's own flag.
  pp.dofSettings.SetDefaults();
  int fly = 0;
  globals.runningCameraFly = reinterpret_cast<zCameraFly*>(&fly);
  own.update(scene, 0.1f);
  EXPECT_FALSE(pp.dofSettings.enabled);
  globals.runningCameraFly = nullptr;
  // The first argument sets flags and the second clears them, so the later call with the arguments
  // swapped lets the depth of field through again.
  a.SetFlags(kCamFlagNoDoF, 0);
  own.update(scene, 0.1f);
  EXPECT_FALSE(pp.dofSettings.enabled);
  a.SetFlags(0, kCamFlagNoDoF);
  own.update(scene, 0.1f);
  EXPECT_TRUE(pp.dofSettings.enabled);

  // While the shake runs the viewport sees the shaken matrix.
  own.shake.Start(1.0f, 2.0f, 0.25f, 0.0f, 0.0f, nullptr, nullptr, false, true, 0.0f);
  own.update(scene, 0.1f);
  own.RefreshRawCamera(false);
  EXPECT_NEAR(vp.GetCameraMatrix().GetPos().x, own.shake.mat.pos.x, 1e-6f);
  // The shaken matrix is kept apart from the group's own, which stays where the camera put it.
  EXPECT_GT(std::fabs(own.shake.mat.pos.x - own.mat.pos.x), 0.01f);
  // The group is destroyed while a still exists, because destroying it stops its primary; a was
  // declared later and would otherwise go first.
  own.destroy();
  EXPECT_FALSE(a.started()) << "destroying the group stops its primary";
}

TEST_F(CamGroupTest, ABlendCarriesTheDepthOfFieldFromSourceToDestination) {
  TestCam a(1), b(2);
  a.camParams.dofEnabled = 1;
  a.camParams.dofBlur = 0.0f;
  a.camParams.dofFarFocusPoint = 10.0f;
  b.camParams.dofEnabled = 0;
  b.camParams.dofBlur = 1.0f;
  b.camParams.dofFarFocusPoint = 20.0f;
  a.fov = 1.0f;
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 1.0f);
  ASSERT_NE(blend, nullptr);
  // The fields of view are set after the switches, since starting a camera gives it one. At half
  // time the bias is 0.5, so each number ends midway: blur 0.5, far focus 15, field of view 1.5.
  b.fov = 2.0f;
  a.fov = 1.0f;
  group.update(scene, 0.5f);
  // An on/off flag has no middle value, so the blend takes it from one end.
  EXPECT_EQ(blend->camParams.dofEnabled, 1) << "the source's flag";
  EXPECT_FLOAT_EQ(blend->camParams.dofBlur, 0.5f);
  EXPECT_FLOAT_EQ(blend->camParams.dofFarFocusPoint, 15.0f);
  EXPECT_FLOAT_EQ(group.fov, 1.5f);
}

TEST_F(CamGroupTest, EulerEndsBlendEachAngleTheShortWayRound) {
  TestCam a(1), b(2);
  for (TestCam* c : {&a, &b}) {
    c->coord_type = XCAM_COORD_CYLINDER;
    c->orient_type = XCAM_ORIENT_EULER;
  }
  a.spatial.coord.cylinder = {{0, 0, 0}, 4.0f, 1.0f, 350 * kDeg};
  b.spatial.coord.cylinder = {{0, 2, 0}, 8.0f, 3.0f, 10 * kDeg};
  a.spatial.orient.euler = {350 * kDeg, 0.1f, 0.0f};
  b.spatial.orient.euler = {10 * kDeg, 0.3f, 0.0f};
  group.transition_to(a, nullptr, false, false);
  xCamBlend* blend = BlendTo(b, 1.0f);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->coord_type, XCAM_COORD_CYLINDER);
  EXPECT_EQ(blend->orient_type, XCAM_ORIENT_EULER);
  group.update(scene, 0.5f);  // bias 0.5
  const xCamCoordCylinder& c = blend->spatial.coord.cylinder;
  EXPECT_NEAR(c.dist, 6.0f, 1e-4f);
  EXPECT_NEAR(c.height, 2.0f, 1e-4f);
  EXPECT_NEAR(c.origin.y, 1.0f, 1e-4f);
  EXPECT_LT(std::fmin(c.theta, 2 * kPi - c.theta), 1e-4f);
  const xCamOrientEuler& e = blend->spatial.orient.euler;
  EXPECT_LT(std::fmin(e.yaw, 2 * kPi - e.yaw), 1e-4f) << "through 0, not 180 degrees";
  EXPECT_NEAR(e.pitch, 0.2f, 1e-4f);
  // The blended parts put together: origin y 1 plus height 2 gives 3, and distance 6 at angle 0
  // lies along +z.
  ExpectNear(group.mat.pos, {0, 3, 6});
}

TEST_F(CamGroupTest, StoppingACameraRestoresItsAssetParameters) {
  // A parameter asset as the loader leaves it: its table of aim multipliers
  // relocated.
  TestSupport::ScopedFix fix(Util::RTTID_Reserved74, &Schema::FixRoutine<kCamBaseParamsRecord>);
  // The relocation routine for this record type is registered before the asset is inserted,
  // because the table is reached through a pointer that has to be valid once the asset is loaded.
  Tools::SchemaWriter w(kCamBaseParamsRecord);
  auto root = w.Root();
  root.Set("dofEnabled", 1).Set("dofBlur", 0.5).Set("dofNearFocusPoint", 4).Set("dofNearFocusFalloff", 1);
  root.Set("dofFarFocusPoint", 10).Set("dofFarFocusFalloff", 2);
  TestSupport::RecordBytes table;
  table.F32(1.0f).F32(3.0f);
  root.PointData("aimSensitivityMultipliers", table.bytes);
  World::EntityHandleBase* h = Insert(0x77, Util::g_rttidDataTable[Util::RTTID_Reserved74].wmlType, w.Finish());
  ASSERT_NE(h, nullptr);
  TestCam a(1);
  a.SetupCameraParams(h);
  // The camera points at the asset's own bytes, while camParams is the working copy that may
  // change at run time.
  EXPECT_EQ(a.assetCamParams, h->BlobData());
  EXPECT_EQ(a.camParams.dofEnabled, 1);
  EXPECT_EQ(a.camParams.dofFarFocusFalloff, 2.0f);
  ASSERT_EQ(a.camParams.aimSensitivityMultipliers.count, 2u);
  EXPECT_EQ(a.camParams.aimSensitivityMultipliers.data.Get()[1], 3.0f);
  // Six different values, so that two fields swapped on the way would show up.
  Graphics::DoFEffectSettings s{false, 0.25f, 1.0f, 2.0f, 3.0f, 4.0f};
  a.SetDOFParams(s);
  EXPECT_EQ(a.camParams.dofEnabled, 0);
  EXPECT_EQ(a.camParams.dofBlur, 0.25f);
  EXPECT_EQ(a.camParams.dofNearFocusPoint, 1.0f);
  EXPECT_EQ(a.camParams.dofNearFocusFalloff, 2.0f);
  EXPECT_EQ(a.camParams.dofFarFocusPoint, 3.0f);
  EXPECT_EQ(a.camParams.dofFarFocusFalloff, 4.0f);
  a.start();
  a.stop();
  EXPECT_EQ(a.camParams.dofEnabled, 1) << "run-time changes undone";
  EXPECT_EQ(a.camParams.dofBlur, 0.5f);
  EXPECT_EQ(a.camParams.dofNearFocusPoint, 4.0f);

  TestCam b(2);
  // A value to be overwritten: without an asset the camera falls back to a block of zeros, and
  // stop returns to those zeros just as it would to an asset.
  b.camParams.dofBlur = 9.0f;
  b.SetupCameraParams(nullptr);
  ASSERT_NE(b.assetCamParams, nullptr) << "a zeroed block of its own";
  EXPECT_EQ(b.camParams.dofBlur, 0.0f);
  b.camParams.dofBlur = 3.0f;
  b.stop();
  EXPECT_EQ(b.camParams.dofBlur, 0.0f);
}

TEST_F(CamGroupTest, ASharedEngineCameraStaysWithTheGroupThatMadeIt) {
  Graphics::PostProcess pp;
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  vp.Create(&pp);
  group.iCam->SetViewport(&vp);
  group.viewport = &vp;
  group.viewportIndex = 3;
  // Differs from the 1.0 in the settings, which shows that a borrowing group takes its default
  // from the shared engine camera.
  group.iCam->SetFOV(0.7f);
  zCam borrower;
  borrower.create(&group);
  EXPECT_TRUE(borrower.isExternalICam);
  EXPECT_EQ(borrower.iCam, group.iCam);
  EXPECT_EQ(borrower.viewportIndex, 3);
  EXPECT_EQ(borrower.fov_default, 0.7f);
  EXPECT_EQ(borrower.grab_blend_cam() == nullptr, false) << "blend cameras of its own";
  EXPECT_NE(borrower.blend_cam[0], group.blend_cam[0]);
  // The borrower may drop only its reference: the engine camera belongs to the group that made it,
  // which goes on using it below.
  borrower.destroy();
  EXPECT_FALSE(borrower.isCreated);
  ASSERT_NE(group.iCam, nullptr);
  group.iCam->SetFOV(0.8f);  // still alive
  EXPECT_EQ(group.iCam->fov, 0.8f);

  // The group resets to the identity with the default field of view.
  TestCam a(1);
  group.transition_to(a, nullptr, false, false);
  // Field of view and position are moved away from their defaults first, so that reset has
  // something to undo.
  group.fov = 2.0f;
  group.mat.pos = {1, 1, 1};
  group.reset();
  EXPECT_EQ(group.primary, nullptr);
  EXPECT_FALSE(a.started());
  EXPECT_EQ(group.fov, group.fov_default);
  ExpectNear(group.mat.pos, {0, 0, 0});
  ExpectNear(group.coll_atXZ, {0, 0, 1});
  // Bits of the first argument win over the same bits of the second: 6 without the bits of 3
  // leaves 4, and the mask keeps everything except 3.
  group.set_child_flags(0x3, 0x6);
  EXPECT_EQ(group.child_flags, 0x4);
  EXPECT_EQ(group.child_flags_mask, ~0x3);
  // The viewport ends with this test while the group lives on until tear-down, so both pointers to
  // it are cleared here.
  group.viewport = nullptr;
  group.iCam->SetViewport(nullptr);
}

TEST(xCamShake, AShakeWithoutDurationNeverEndsAndStaysFinite) {
  // A fixed seed makes the run repeatable should the shake draw random numbers.
  xrand_Seed(3);
  xCamShake s;
  xMat4x3 m;
  xMat4x3Identity(&m);
  m.pos = {1, 2, 3};
  s.Start(0.0f, 1.0f, 0.2f, 1.0f, 0.0f, nullptr, nullptr, true, true, 0.5f);
  // 200 steps of 0.05 s are 10 s of shaking. With a duration of 0, any division by it would show
  // up as a matrix that is not finite.
  for (int i = 0; i < 200; ++i) {
    s.Update(0.05f, m);
    ASSERT_TRUE(s.isActive) << i;
    ASSERT_TRUE(Finite(s.mat)) << i;
  }
  s.Start(1.0f, 1.0f, 0.2f, 0.0f, 0.0f, nullptr, nullptr, true, true, 0.0f);
  // 0.6 s lies within the duration of 1 s; the second step brings it to 1.2 s, past the end.
  s.Update(0.6f, m);
  EXPECT_TRUE(s.isActive);
  s.Update(0.6f, m);
  EXPECT_FALSE(s.isActive) << "a shake with a duration ends after it";
}

TEST(xCamShake, AnEpicentreBeyondTheRadiusLeavesTheMatrixUnshaken) {
  xMat4x3 m;
  xMat3x3Euler(&m, 0.3f, 0.1f, 0.0f);
  m.pos = {0, 0, 0};
  const xVec3 far{10, 0, 0}, near{1, 0, 0};
  xCamShake s;
  // The radius is 5 and the epicentre 10 away from the camera, so neither the position nor the
  // rotation may change, although both magnitudes are set.
  s.Start(2.0f, 3.0f, 0.4f, 2.0f, 5.0f, &far, nullptr, true, true, 0.0f);
  s.Update(0.1f, m);
  ExpectNear(s.mat.pos, m.pos, 1e-6f);
  ExpectNear(s.mat.at, m.at, 1e-5f);
  ExpectNear(s.mat.left, m.left, 1e-5f);
  s.Start(2.0f, 3.0f, 0.4f, 2.0f, 5.0f, &near, nullptr, true, true, 0.0f);
  s.Update(0.1f, m);
  EXPECT_GT(std::sqrt(s.mat.pos.Distance2(m.pos)), 0.01f) << "within the radius it shakes";
  // The camera is 1 from the epicentre, but the player is 19 away and so outside the radius of 5.
  const xVec3 player{20, 0, 0};
  s.Start(2.0f, 3.0f, 0.4f, 2.0f, 5.0f, &near, &player, true, true, 0.0f);
  s.Update(0.1f, m);
  ExpectNear(s.mat.pos, m.pos, 1e-6f);  // the distance is the player's when there is one
}

TEST(xCamShake, ACycleOfZeroIsStoredAsOne) {
  xCamShake s;
  s.Start(1.0f, 1.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr, true, false, 0.0f);
  EXPECT_EQ(s.cycleMax, 1.0f);
  EXPECT_EQ(s.dir.x, 0.0f);
  EXPECT_EQ(s.dir.y, 1.0f);
  // Modify changes magnitude, cycle and rotation of the shake as it stands, and applies the same
  // rule to a cycle of 0.
  s.Modify(2.0f, 0.5f, 1.0f);
  EXPECT_EQ(s.cycleMax, 0.5f);
  s.Modify(2.0f, 0.0f, 1.0f);
  EXPECT_EQ(s.cycleMax, 1.0f);
  EXPECT_EQ(s.magnitude, 2.0f);
  EXPECT_EQ(s.rotate_magnitude, 1.0f);
  // Each cycle turns the direction round.
  xMat4x3 m;
  xMat4x3Identity(&m);
  s.Start(5.0f, 1.0f, 0.5f, 0.0f, 0.0f, nullptr, nullptr, true, true, 0.0f);
  // 0.6 s is one full cycle of 0.5 s and 0.1 s of the next. The remainder is carried over instead
  // of being dropped, so the cycle's timing does not drift with the frame length.
  s.Update(0.6f, m);
  EXPECT_EQ(s.dir.x, -1.0f);
  EXPECT_NEAR(s.cycleTime, 0.1f, 1e-6f);
}

}  // namespace
}  // namespace camera_base_test
