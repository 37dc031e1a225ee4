// The overhead camera (its pose, steering into the bounds, the drag) and the
// mini-game two-player camera with its scene object: the object written by
// the tools' writer, its pool, "Switch" and camera transitions handing a
// pool camera to a viewport, and the camera following one player or the
// ground-level midpoint of two.
#include "Game/Camera/zCamMG2P.h"
#include "Game/Camera/zCamRTS.h"

#include "Core/x/xEvent.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_mg2p_test {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 1.0f / 60;

// A nunchuk whose stick the test sets.
class Nunchuk : public zPlayerInputAI {
 public:
  // The stick itself comes from SetAnalog; the override only makes the AI-driven pad report a
  // nunchuk as plugged in.
  bool NunchukConnected() override { return true; }
};

// --- Overhead --------------------------------------------------------------------------------------------------

TEST(OverheadCamera, StartsAtItsFixedPoseAndResetsItsBounds) {
  zCamRTS cam;
  // The height goes in as -7 and is expected back as 16, so x and z carry over from startPos while
  // y does not.
  cam.startPos = {4, -7, 2};
  // The bounds are namespace globals shared by overhead cameras. A wrong value is planted first,
  // so the checks below prove that create() writes them.
  zCamRTSNS::xBound = {0, 1};
  cam.create();
  EXPECT_EQ(cam.mat.pos.x, 4.0f);
  EXPECT_EQ(cam.mat.pos.y, 16.0f);
  EXPECT_EQ(cam.mat.pos.z, 2.0f);
  // 4.712389 is three quarters of a turn (3 pi / 2), whose sine is -1. With the pitch of 0.32 that
  // gives the forward x of -cos(0.32), about -0.95, checked at the end.
  EXPECT_EQ(cam.spatial.orient.euler.yaw, 4.712389f);
  EXPECT_EQ(cam.spatial.orient.euler.pitch, 0.32f);
  EXPECT_EQ(cam.fov, 1.73f);
  EXPECT_EQ(cam.GetFlags() & 0x8000, 0x8000);
  EXPECT_EQ(cam.cfg_common.priority, 129);
  EXPECT_EQ(zCamRTSNS::xBound.x, -1.3f);
  EXPECT_EQ(zCamRTSNS::xBound.y, 29.6f);
  EXPECT_EQ(zCamRTSNS::zBound.x, -30.4f);
  EXPECT_NEAR(cam.mat.at.x, -std::cos(0.32f), 1e-5f) << "looking along -x, down";
}

TEST(OverheadCamera, SteeringStraightIntoABoundStopsDeadAndDiagonallyKeepsTheVelocity) {
  struct Case {
    const char* what;
    // Both sticks have length 1, so the cases differ in direction only. Since the camera looks
    // along -x, pushing forward drives it towards the lower x bound.
    xVec2 stick;
    bool stops;
  } cases[] = {{"straight", {0, 1}, true}, {"diagonally", {std::sqrt(0.5f), std::sqrt(0.5f)}, false}};
  zScene scene;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Nunchuk pad;
    pad.SetAnalog(0, c.stick);
    zCamRTS cam;
    cam.startPos = {6, 0, 0};
    cam.create();
    cam.pad = &pad;
    int frames = 0;
    // From x = 6 the camera has 7.3 units to go. The cap of 600 frames, ten seconds, turns a
    // camera that does not arrive into a failure instead of an endless loop.
    while (cam.mat.pos.x > -1.3f && frames < 600) {
      cam.update(scene, kDt);
      ++frames;
    }
    ASSERT_LT(frames, 600) << "reached the bound";
    // The stick is still pushed during these frames. The comparison is exact because the position
    // must sit on the bound itself, not hover near it.
    for (int i = 0; i < 5; ++i) {
      cam.update(scene, kDt);
      EXPECT_EQ(cam.mat.pos.x, -1.3f) << "held at the bound";
    }
    if (c.stops) {
      EXPECT_EQ(cam.vel.length(), 0.0f);
    } else {
      // At the bound the position stops but vel.x does not, so in the diagonal case vel is no
      // measure of how far the camera really moves.
      EXPECT_LT(cam.vel.x, -3.0f) << "the whole velocity kept";
      EXPECT_NE(cam.vel.z, 0.0f);
    }
  }
}

TEST(OverheadCamera, WithoutInputTheSpeedHalvesInAboutAQuarterSecond) {
  zScene scene;
  zCamRTS cam;
  cam.startPos = {10, 0, -10};
  cam.create();
  // No pad is assigned, so the speed can only decay. It starts along +z from z = -10, which leaves
  // room to coast.
  cam.vel = {0, 0, 8};
  int frames = 0;
  while (cam.vel.length() > 4.0f && frames < 600) {
    cam.update(scene, kDt);
    ++frames;
  }
  // With a tolerance of 0.01 only 14 frames pass: 14 / 60 is 0.233, while 13 frames give 0.217 and
  // 15 give 0.25.
  EXPECT_NEAR(frames * kDt, 0.23f, 0.01f);
  EXPECT_GT(cam.mat.pos.z, -10.0f) << "it coasted";
}

// --- Mini-game camera ------------------------------------------------------------------------------------------

class MiniGameCamera : public CameraObjects::ViewportCameraFixture {
 protected:
  // The pool is global and is filled only while empty, so cameras left in it would carry over into
  // the next test.
  void ExitPools() override { mg2pCamPool.SceneExit(); }
  // Builds the object's record with the tools' writer, inserts it as an entity and activates it,
  // so the tests cover the written layout as well as the object. The field of view is given in
  // degrees; the camera holds it in radians.
  zCamMG2PWidget* Widget(u64 uid, const xVec3& pos, float fovDeg) {
    Tools::SchemaWriter w(Vuva::kMG2PCamAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCamMG2PWidget::kRTTID), eBaseFlag_Enabled);
    // Writes the array one element at a time and relies on x, y and z lying next to each other in
    // xVec3.
    for (u32 i = 0; i < 3; ++i) root.Set("pos", (&pos.x)[i], i);
    root.Set("FOV", fovDeg).Set("Radius", 4);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<zCamMG2PWidget>(Insert(uid, PlayerTest::RowHash(zCamMG2PWidget::kRTTID), w.Finish()));
  }
  // Sends the event as a script link would, with the viewport number in the first parameter. That
  // number counts from 1, whereas zCameraActivate and Activate take an index from 0.
  static void Switch(xBase* object, s32 number = 1) {
    Vuva::EventAny p(8);
    p.SetS32(0, number);
    zEntEvent(object, kCamEventSwitch, &p);
  }

};

TEST_F(MiniGameCamera, TheObjectFillsThePoolOnceAndHandsItsCameraToTheViewport) {
  zCamMG2PWidget* widget = Widget(0x9700, {0, 3, -8}, 60);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->baseType, zCamMG2PWidget::kRTTID);
  EXPECT_EQ(mg2pCamPool.mNumCameras, 3);
  zCamMG2PWidget* other = Widget(0x9701, {5, 3, -8}, 50);
  EXPECT_EQ(mg2pCamPool.mNumCameras, 3) << "filled only while empty";

  Switch(widget);
  // The cast yields null when the viewport still shows a camera of another type, so it also checks
  // that the switch took place.
  auto* cam = dynamic_cast<zCamMG2P*>(group->primary);
  ASSERT_NE(cam, nullptr) << "viewport 0 shows the pool camera";
  EXPECT_EQ(cam->mAsset, widget->mAsset);
  EXPECT_EQ(cam->GetOwner(), widget->id);
  EXPECT_EQ(cam->cfg_common.priority, 129);
  // Of the two masked bits, 0x2 must be set and 0x40 clear.
  EXPECT_EQ(cam->GetFlags() & 0x42, 0x2);
  EXPECT_NEAR(cam->fov, 60 * kPi / 180, 1e-5f);
  EXPECT_EQ(cam->mat.pos.z, -8.0f);

  // A camera transition to the other object goes through the camera
  // services, which hand its own pool camera to the viewport.
  EXPECT_TRUE(zCameraActivate(*other, 0, nullptr, true));
  auto* second = dynamic_cast<zCamMG2P*>(group->primary);
  ASSERT_NE(second, nullptr);
  // The second object takes another camera from the pool instead of reusing the one already on
  // screen.
  EXPECT_NE(second, cam);
  EXPECT_EQ(second->GetOwner(), other->id);
  EXPECT_EQ(second->mat.pos.x, 5.0f);
  EXPECT_FALSE(zCameraActivate(*other, zViewportNS::kViewportCount, nullptr, true)) << "no such viewport";

  // The viewport's number from the event: the lowest counts as the first,
  // the highest names no viewport.
  group->StartDefaultCamera();
  // Going back to the default camera first means that the owner found after the last switch can
  // only come from that switch.
  xCam* before = group->primary;
  Switch(widget, INT32_MAX);
  EXPECT_EQ(group->primary, before) << "no such viewport: nothing taken";
  // Subtracting 1 from INT32_MIN would overflow a signed integer, so the number has to be limited
  // before it becomes an index.
  Switch(widget, INT32_MIN);
  ASSERT_NE(dynamic_cast<zCamMG2P*>(group->primary), nullptr) << "viewport 0";
  EXPECT_EQ(group->primary->GetOwner(), widget->id);
}

// One player is followed; two by their midpoint on the ground. The first
// frame is exact, later ones lag through the springs and the slerp, and the
// camera keeps its height.
TEST_F(MiniGameCamera, TheCameraSlidesAfterOneOrTwoPlayersAndTurnsToThem) {
  zCamMG2PWidget* widget = Widget(0x9710, {0, 4, -10}, 55);
  struct Case {
    int count;
    xVec3 a, b, moveBy;
  } cases[] = {{1, {1, 0, 2}, {}, {3, 0, 1}}, {2, {-2, 1, 2}, {2, 3, 4}, {2, 0, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The viewports are shut down and the player list emptied before new players are made.
    // Otherwise the second case would still count the walker of the first.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    players.list.clear();
    PlayerTest::TestPlayer* pa = Walker(c.a);
    PlayerTest::TestPlayer* pb = c.count == 2 ? Walker(c.b) : nullptr;
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();
    ASSERT_TRUE(widget->Activate(0, nullptr, true));
    auto* cam = static_cast<zCamMG2P*>(group->primary);
    // Recomputes the followed point from the players' current positions. For the second case (-2,
    // 1, 2) and (2, 3, 4) average to (0, 2, 3), and dropping the height leaves (0, 0, 3).
    auto target = [&] {
      if (!pb) return pa->GetPosition();
      xVec3 m = (pa->GetPosition() + pb->GetPosition()) * 0.5f;
      m.y = 0;
      return m;
    };
    cam->update(scene, kDt);
    EXPECT_EQ(cam->mat.pos.x, 0.0f);
    EXPECT_EQ(cam->mat.pos.y, 4.0f);
    EXPECT_EQ(cam->mat.pos.z, -10.0f) << "the placed position";
    xVec3 aim = target() - cam->mat.pos;
    aim.normalize();
    EXPECT_NEAR(cam->mat.at.dot(aim), 1.0f, 1e-5f) << "an exact aim";
    // The offset from the followed point to the camera, which the camera should regain after the
    // players move. In the first case it is (0, 4, -10) - (1, 0, 2) = (-1, 4, -12).
    const xVec3 pole = cam->mat.pos - target();

    pa->GetMat()->pos += c.moveBy;
    // Both players move by the same amount, so their midpoint moves by that amount too.
    if (pb) pb->GetMat()->pos += c.moveBy;
    cam->update(scene, kDt);
    aim = target() - cam->mat.pos;
    aim.normalize();
    EXPECT_LT(cam->mat.at.dot(aim), 1.0f - 1e-6f) << "the aim lags";
    // Had the camera stayed put, the remaining distance would equal the length of the move, so
    // anything shorter shows progress.
    EXPECT_LT((cam->mat.pos - (target() + pole)).length(), c.moveBy.length()) << "on its way";
    // Ten seconds for the springs and the slerp to settle. In the first case the player ends at
    // (4, 0, 3) and the camera near (3, 4, -9).
    for (int i = 0; i < 600; ++i) cam->update(scene, kDt);
    const xVec3 goal = target() + pole;
    EXPECT_NEAR(cam->mat.pos.x, goal.x, 1e-2f);
    EXPECT_NEAR(cam->mat.pos.z, goal.z, 1e-2f);
    // Compared exactly, unlike x and z, because the height is not meant to pass through a spring.
    EXPECT_EQ(cam->mat.pos.y, 4.0f) << "its own height";
    aim = target() - cam->mat.pos;
    aim.normalize();
    EXPECT_NEAR(cam->mat.at.dot(aim), 1.0f, 1e-3f) << "turned to them";
  }
}

}  // namespace
}  // namespace camera_mg2p_test
