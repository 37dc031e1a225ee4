// The viewports: split-screen layouts, players on a viewport, the camera
// control options, and conversions between world and screen.
#include "Core/x/xMath2.h"
#include "Game/AI/zNPCBTConditions.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/ScenePlayers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zViewportNS;
using Graphics::Viewport;

// Compared exactly, without a tolerance. That works because the layouts use only 0, 0.5 and 1,
// which a float holds exactly.
struct Corner {
  float x0, y0, x1, y1;
  bool operator==(const Corner&) const = default;
};

// The first index picks the corner, top left and then bottom right, and the second picks x or y,
// as fractions of the screen.
Corner CornerOf(const Viewport& vp) {
  return {vp.relativeCorner[0][0], vp.relativeCorner[0][1], vp.relativeCorner[1][0], vp.relativeCorner[1][1]};
}

// The viewport records are global, so each test starts by putting their drawing flags,
// level-of-detail flags and corners back.
class GameViewportTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    for (zViewport& r : viewports) {
      r.viewport3D.rendering = r.viewportUI.rendering = false;
      r.viewport3D.forceVertexLOD = r.viewportUI.forceVertexLOD = false;
      r.viewport3D.relativeCorner[0][0] = r.viewport3D.relativeCorner[0][1] = 0.0f;
      // Full-screen corners are more than a tidy default: the test for a count of three expects
      // record 2 to have kept them.
      r.viewport3D.relativeCorner[1][0] = r.viewport3D.relativeCorner[1][1] = 1.0f;
      r.viewportUI.relativeCorner[0][0] = r.viewportUI.relativeCorner[0][1] = 0.0f;
      r.viewportUI.relativeCorner[1][0] = r.viewportUI.relativeCorner[1][1] = 1.0f;
    }
  }

  // True only if all three flags are set. A false answer says just that one of them is off, so
  // tests that need each flag off check them singly.
  static bool On(int i) {
    return viewports[i].viewport3D.rendering && viewports[i].viewportUI.rendering && viewports[i].isActive;
  }

  // Record 0 looks along +Z from the origin through a 45-degree lens.
  static void LookAlongZ() {
    // Sets the camera axes and the projection directly, without a camera update. The near plane is
    // at 0.01 and the far plane at 300, which decides the cases at a depth of 400 further down.
    zCam& cam = viewports[0].zcam;
    cam.mat = xMat4x3{};
    cam.mat.left = {1, 0, 0};
    cam.mat.up = {0, 1, 0};
    cam.mat.at = {0, 0, 1};
    float w, h;
    Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 4.0f, 4.0f / 3.0f);
    Viewport::ComputeProjectionMatrix(viewports[0].viewport3D.viewMat[1], Viewport::PROJ_PERSP, w, h, 0.01f, 300.0f);
    // World-to-screen uses a cached matrix, so without this the new camera and lens would not be
    // noticed.
    viewports[0].InvalidateCache();
  }
};

TEST_F(GameViewportTest, LayoutsByCountAndOrientation) {
  struct Case {
    int count;
    eSplitScreenOrientation orientation;
    std::vector<Corner> corners;
    bool vertexLOD;
  };
  // Horizontal stacks two views, splitting y at 0.5; vertical puts them side by side, splitting x.
  // Four views fill left to right, then top to bottom, and only they force the vertex level of
  // detail.
  const Case cases[] = {
      {1, eSplitScreenOrientation_VERTICAL, {{0, 0, 1, 1}}, false},
      {2, eSplitScreenOrientation_HORIZONTAL, {{0, 0, 1, 0.5f}, {0, 0.5f, 1, 1}}, false},
      {2, eSplitScreenOrientation_VERTICAL, {{0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}}, false},
      {4, eSplitScreenOrientation_HORIZONTAL, {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 1, 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count * 10 + c.orientation);
    zViewportSetSplitScreenMode(c.count, c.orientation);
    for (int i = 0; i < 4; ++i) {
      const bool used = i < c.count;
      EXPECT_EQ(On(i), used) << i;
      // Corners are compared only for records in use, since a layout may leave the others as they
      // were.
      if (!used) continue;
      EXPECT_EQ(CornerOf(viewports[i].viewport3D), c.corners[i]) << i;
      EXPECT_EQ(CornerOf(viewports[i].viewportUI), c.corners[i]) << i;
      EXPECT_EQ(viewports[i].viewport3D.forceVertexLOD, c.vertexLOD) << i;
    }
    EXPECT_EQ(zViewportGetActiveCount(), c.count);
    EXPECT_EQ(zViewportGetActiveOrientation(), c.orientation);
  }
}

TEST_F(GameViewportTest, FromFourToOneTurnsTheOthersOff) {
  zViewportSetSplitScreenMode(4, eSplitScreenOrientation_HORIZONTAL);
  zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  EXPECT_TRUE(On(0));
  // The flags are checked one by one because On() would already be false with a single flag
  // cleared.
  for (int i = 1; i < 4; ++i) {
    EXPECT_FALSE(viewports[i].viewport3D.rendering) << i;
    EXPECT_FALSE(viewports[i].viewportUI.rendering) << i;
    EXPECT_FALSE(viewports[i].isActive) << i;
  }
  EXPECT_EQ(CornerOf(viewports[0].viewport3D), (Corner{0, 0, 1, 1}));
  // The four-way layout had set this flag, so going back to one view has to clear it as well.
  EXPECT_FALSE(viewports[0].viewport3D.forceVertexLOD);
}

TEST_F(GameViewportTest, WhileDisabledALayoutTurnsNothingOn) {
  zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  zViewportDisableSplitScreens();
  EXPECT_FALSE(On(0));
  // The layout is still taken in while disabled: corners are written and the count is remembered,
  // but the flags wait. Enabling then turns on two viewports, not the one that was active before.
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_HORIZONTAL);
  EXPECT_EQ(CornerOf(viewports[1].viewport3D), (Corner{0, 0.5f, 1, 1}));
  EXPECT_FALSE(viewports[1].viewport3D.rendering);
  EXPECT_FALSE(viewports[1].isActive);
  zViewportEnableSplitScreens();
  EXPECT_TRUE(On(0));
  EXPECT_TRUE(On(1));
}

// Held, the split-screen viewports keep running (active, cameras updated)
// but draw nothing, their own UI included; a layout changed meanwhile turns
// none on, the full-screen UI is untouched, and letting go gives back
// exactly what the layout and the split-screen switch allow.
TEST_F(GameViewportTest, WhileDrawingIsHeldTheViewportsRunButDrawNothing) {
  zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  // Set by hand, so that the check below can show that holding leaves the full-screen UI alone.
  ViewportFullUI.rendering = true;
  zViewportHoldDrawing(true);
  EXPECT_TRUE(zViewportDrawingHeld());
  EXPECT_FALSE(viewports[0].viewport3D.rendering);
  EXPECT_FALSE(viewports[0].viewportUI.rendering);
  EXPECT_TRUE(viewports[0].isActive) << "its camera keeps running";
  EXPECT_TRUE(ViewportFullUI.rendering) << "where a loading screen draws";
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_HORIZONTAL);
  EXPECT_TRUE(viewports[1].isActive);
  EXPECT_FALSE(viewports[1].viewport3D.rendering) << "a viewport the layout adds is held too";
  zViewportEnableSplitScreens();
  EXPECT_FALSE(viewports[0].viewport3D.rendering) << "enabling the split screens does not let go";
  zViewportHoldDrawing(false);
  EXPECT_TRUE(On(0));
  EXPECT_TRUE(On(1));
  EXPECT_FALSE(On(2));
  // Disabled while held: letting go turns nothing on.
  zViewportHoldDrawing(true);
  // Holding and disabling are separate switches, and drawing needs both to allow it. Here the hold
  // ends while the split screens are disabled, so nothing appears until they are enabled again.
  zViewportDisableSplitScreens();
  zViewportHoldDrawing(false);
  EXPECT_FALSE(viewports[0].viewport3D.rendering);
  EXPECT_FALSE(viewports[1].viewportUI.rendering);
  zViewportEnableSplitScreens();
  EXPECT_TRUE(On(0) && On(1));
}

TEST_F(GameViewportTest, CountThreeKeepsTheCornersAndTurnsOnThree) {
  zViewportSetSplitScreenMode(2, eSplitScreenOrientation_VERTICAL);
  // Three has no corner layout of its own. Record 0 keeps the left half from the two-way split,
  // and record 2 keeps the full screen given in SetUp.
  zViewportSetSplitScreenMode(3, eSplitScreenOrientation_VERTICAL);
  EXPECT_TRUE(On(0) && On(1) && On(2));
  EXPECT_FALSE(On(3));
  EXPECT_EQ(CornerOf(viewports[0].viewport3D), (Corner{0, 0, 0.5f, 1}));
  EXPECT_EQ(CornerOf(viewports[2].viewport3D), (Corner{0, 0, 1, 1}));
}

TEST_F(GameViewportTest, PlayersOnAViewport) {
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body;
  scenePlayers.Add(body, 0);
  // The second argument is the player to continue after, with -1 to start from the beginning; an
  // answer of -1 means there are no more.
  EXPECT_EQ(zViewportGetNextPlayer(0, -1), 0);
  EXPECT_EQ(zViewportGetNextPlayer(0, 0), -1);  // one slot
  EXPECT_EQ(zViewportGetNextPlayer(1, -1), -1);
  EXPECT_FALSE(zViewportIsAnyCheating(0));
  body.cheatMode = true;
  EXPECT_TRUE(zViewportIsAnyCheating(0));
  EXPECT_FALSE(zViewportIsAnyCheating(1));
  body.cheatMode = false;
  // The body stays in its slot while its fields change, so each answer shows that the lookup reads
  // the player's current state.
  body.hidden = true;
  EXPECT_EQ(zViewportGetNextPlayer(0, -1), -1) << "a hidden player is on no viewport";
  body.hidden = false;
  body.viewportIndex = -1;
  EXPECT_EQ(zViewportGetNextPlayer(0, -1), -1);
  // This empties the container; it is not a query. The body is made visible on viewport 0 again,
  // so the -1 that follows can only come from the missing player.
  scenePlayers.container.empty();
  body.viewportIndex = 0;
  EXPECT_EQ(zViewportGetNextPlayer(0, -1), -1);
}

TEST_F(GameViewportTest, CameraControlOptions) {
  // The two defaults differ: vertical control starts as not inverted, horizontal as inverted.
  EXPECT_FALSE(zViewportGetInvertCameraControlVertical(3));
  EXPECT_TRUE(zViewportGetInvertCameraControlHorizontal(3));
  zViewportSetInvertCameraControlVertical(3, true);
  EXPECT_TRUE(zViewportGetInvertCameraControlVertical(3));
  EXPECT_FALSE(zViewportGetInvertCameraControlVertical(4));
  // An index of -1 sets every record at once, as the loop below confirms.
  zViewportSetInvertCameraControlHorizontal(-1, false);
  for (int i = 0; i < kViewportCount; ++i) EXPECT_FALSE(zViewportGetInvertCameraControlHorizontal(i)) << i;
  EXPECT_FALSE(zViewportGetInvertCameraControlVertical(12));  // past the records
}

TEST_F(GameViewportTest, WorldToScreen) {
  LookAlongZ();
  // Screen points in view lie between -1 and 1, so a starting value of 7 shows whether the call
  // wrote its answer.
  Math::Vector2 s(7.0f, 7.0f);
  float invW = 0.0f;
  // Straight ahead: the centre.
  EXPECT_TRUE(zViewportWorldToScreen(0, Math::Vector(0, 0, 10), s, invW, false));
  EXPECT_NEAR(s.x, 0.0f, 1e-6f);
  EXPECT_NEAR(s.y, 0.0f, 1e-6f);
  // The third result is one over the depth: 1 / 10 = 0.1.
  EXPECT_NEAR(invW, 0.1f, 1e-6f);

  // On the camera plane: no answer, the point untouched.
  s = Math::Vector2(7.0f, 7.0f);
  // The depth is 0 here, so there is nothing to divide by. The call reports failure and gives a
  // huge value in place of the inverse.
  EXPECT_FALSE(zViewportWorldToScreen(0, Math::Vector(5, 0, 0), s, invW, false));
  EXPECT_EQ(invW, 9.9999997e37f);
  EXPECT_EQ(s.x, 7.0f);
  EXPECT_EQ(s.y, 7.0f);

  // Behind the camera: the mirrored point.
  Math::Vector2 front, behind;
  EXPECT_TRUE(zViewportWorldToScreen(0, Math::Vector(1, 0.5f, 10), front, invW, false));
  // Dividing by the signed depth would give -1 / -10 = 0.1, the same spot as the point in front.
  // The expected opposite sign means the depth's size is used, so a point behind keeps its own
  // side.
  EXPECT_FALSE(zViewportWorldToScreen(0, Math::Vector(-1, -0.5f, -10), behind, invW, false));
  EXPECT_NEAR(behind.x, -front.x, 1e-6f);
  EXPECT_NEAR(behind.y, -front.y, 1e-6f);
  // Without this, two results of zero would pass the mirror checks above.
  EXPECT_NE(front.x, 0.0f);

  // Past the far plane, and off to the side.
  EXPECT_FALSE(zViewportWorldToScreen(0, Math::Vector(0, 0, 400), s, invW, false));
  // A false answer does not always leave the point untouched: off to the side it is still written,
  // with x beyond 1.
  EXPECT_FALSE(zViewportWorldToScreen(0, Math::Vector(50, 0, 10), s, invW, false));
  EXPECT_GT(std::fabs(s.x), 1.0f);

  // The game's vector forms agree.
  xVec2 s2 = {0, 0};
  EXPECT_TRUE(zViewportWorldToScreen(0, xVec3{1, 0.5f, 10}, s2, invW, false));
  EXPECT_FLOAT_EQ(s2.x, front.x);
}

TEST_F(GameViewportTest, CacheFollowsTheCameraOnlyWhenInvalidated) {
  LookAlongZ();
  Math::Vector2 a, b;
  float invW;
  zViewportWorldToScreen(0, Math::Vector(1, 0, 10), a, invW, false);
  // Moves the camera without invalidating, so the next projection must still match the old one
  // exactly.
  viewports[0].zcam.mat.pos = {1, 0, 0};
  zViewportWorldToScreen(0, Math::Vector(1, 0, 10), b, invW, false);
  EXPECT_EQ(a.x, b.x);  // the cached matrix
  viewports[0].isActive = true;
  iCamera engine;  // the viewport's engine camera, the test's own
  // The engine camera is a local of this test. It is marked external while attached and must be
  // detached before the test ends, or the global record would keep a dangling pointer.
  viewports[0].zcam.iCam = &engine;
  viewports[0].zcam.isExternalICam = true;
  zViewportUpdate(1.0f / 60);  // the camera update invalidates it
  zViewportWorldToScreen(0, Math::Vector(1, 0, 10), b, invW, false);
  // The camera now stands at x = 1, in line with the point at x = 1, so the point lands in the
  // centre.
  EXPECT_NEAR(b.x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(engine.frame.pos.x, 1.0f) << "the camera update gave the engine camera the group's matrix";
  viewports[0].zcam.iCam = nullptr;
  viewports[0].zcam.isExternalICam = false;
}

TEST_F(GameViewportTest, ScreenToWorldDirection) {
  LookAlongZ();
  Math::Vector d;
  zViewportScreenToWorldDir(0, Math::Vector2(0, 0), d);
  EXPECT_NEAR(d.z, 1.0f, 1e-6f);
  // A screen point maps back to the direction it was projected from.
  Math::Vector2 s;
  float invW;
  ASSERT_TRUE(zViewportWorldToScreen(0, Math::Vector(2, 1, 10), s, invW, false));
  zViewportScreenToWorldDir(0, s, d);
  // The direction comes back with unit length, so (2, 1, 10) is divided by the root of 105, about
  // 10.25, which makes z about 0.976.
  const float len = std::sqrt(4.0f + 1.0f + 100.0f);
  EXPECT_NEAR(d.x, 2.0f / len, 1e-4f);
  EXPECT_NEAR(d.y, 1.0f / len, 1e-4f);
  EXPECT_NEAR(d.z, 10.0f / len, 1e-4f);
}

// The NPC condition "Condition_NPC_OffScreen" asks viewport 0 (the players
// here have no human with another) whether the NPC projects onto it.
TEST_F(GameViewportTest, AnNPCIsOffScreenWhenItDoesNotProjectIntoTheView) {
  LookAlongZ();
  // A minimal NPC whose model is its own member, with an identity matrix until a case moves it.
  struct NPC : zNPCGeneric {
    NPC() : zNPCGeneric(nullptr) {
      jqModel.data = &model;
      xMat4x3Identity(&model.Mat);
    }
    // The model member is destroyed before the base class destructor runs, so the pointer is
    // cleared first and the base cannot reach a dead model.
    ~NPC() override { jqModel.data = nullptr; }
    World::xJQModel model;
  } npc;
  zNPCBTOffScreenCondition offScreen;
  offScreen.npcBase = &npc;
  struct Case {
    xVec3 at;
    bool off;
  };
  // The last three fail for different reasons: too far to the side, behind the camera, and beyond
  // the far plane at 300.
  for (const Case& c : {Case{{0, 0, 10}, false}, Case{{1, 0.5f, 10}, false}, Case{{50, 0, 10}, true},
                        Case{{0, 0, -10}, true}, Case{{0, 0, 400}, true}}) {
    // Moving the model's matrix is enough, because the condition takes the NPC's position from
    // there.
    npc.model.Mat.pos = c.at;
    EXPECT_EQ(offScreen.Evaluate(), c.off) << c.at.x << " " << c.at.z;
  }
}

}  // namespace
