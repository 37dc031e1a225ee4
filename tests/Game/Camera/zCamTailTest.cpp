// The tail camera (framing by the driver's smoothed speed, the follow cone,
// the tilt's decay, the viewport's motion blur and the driver's fade) and
// the player's model hidden in one viewport and shown in all, as the
// first-person camera does at start and stop; over a model with three
// coloured renderables.
#include "Game/Camera/zCamTail.h"

#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Game/Camera/zCamFirstPerson.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScenePlayers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_tail_test {
namespace {

using TestSupport::RenderAssets;

constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 1.0f / 60;
constexpr u64 kProto = 0xA900;

struct BareEnt : xEnt {
  BareEnt() : xEnt(nullptr) {}
};

struct BarePlayer : zNetPlayer {
  BarePlayer() : zNetPlayer(nullptr) {}
  void InitActions() override {}
};

class TailTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    // The first-person camera takes its parameters from the watermark heap.
    xMemInit();
    // TearDown undoes these steps in reverse: the driver lets go of the model, the model is
    // destroyed, then rendering and the heap are shut down.
    StartModelRender();
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(RenderAssets::SquarePrototype(3)));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = World::xJQModel::Create(*a, World::eDontCastShadow, nullptr);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->mModelArt.model.GetRenderableCount(), 3);
    for (int r = 0; r < 3; ++r) ASSERT_TRUE(Rend(r)->HasColorMultiplier());
    zViewportResetForTests();
    driver.jqModel.data = model;
    driver.frame = &frame;
    xMat3x3Identity(&frame.oldmat);
    xMat3x3Identity(&model->Mat);
    at = {0, 0, 0};
    Place(at);
  }
  void TearDown() override {
    driver.jqModel.data = nullptr;
    driver.frame = nullptr;
    // SetUp can stop at an assertion before the model exists, so it may be null here.
    if (model) model->DeferDestroy();
    zViewportResetForTests();
    StopModelRender();
    xMemExit();
  }
  Graphics::Renderable* Rend(int i) { return model->mModelArt.model.GetRenderable(i); }
  // Old and current position are the same, so the driver has no speed.
  void Place(const xVec3& p) {
    frame.oldmat.pos = p;
    model->Mat.pos = p;
  }
  // One frame of the driver moving along +z at speed, then the camera's.
  void Drive(zCamTail& cam, float speed, float dt = kDt) {
    // The step lies between the frame's old position and the model's new one; divided by dt it is
    // the driver's speed. At 30 units a second and 1/60 s it is 0.5 units.
    frame.oldmat.pos = at;
    at.z += speed * dt;
    model->Mat.pos = at;
    cam.update(scene, dt);
  }
  zCamTail Camera() {
    zCamTail cam;
    cam.create();
    cam.driver = &driver;
    cam.viewportIndex = 0;
    return cam;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  World::xJQModel* model = nullptr;
  BareEnt driver;
  xEntFrame frame{};
  xVec3 at{0, 0, 0};
  zScene scene;
};

TEST_F(TailTest, TheFramingFollowsTheSmoothedSpeedAndALockKeepsTheStandingOne) {
  // The framing levels off at high speed, as the rows for 45 and 60 are the same. A locked camera
  // must show the values of speed 0 whatever the speed.
  struct Row {
    float speed;
    bool locked;
    float atOffset, upOffset, fovDeg, blurAmt, blurScale;
  } rows[] = {
      {0, false, -5.5f, 1, 90, 0.5f, 4},    {30, false, -10, 1, 90, 0.5f, 2.3f},
      {45, false, -6, 0.6f, 110, 0.7f, 1.5f}, {60, false, -6, 0.6f, 110, 0.7f, 1.5f},
      {45, true, -5.5f, 1, 90, 0.5f, 4},     {20, true, -5.5f, 1, 90, 0.5f, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.speed << " m/s" << (r.locked ? ", locked" : ""));
    // The camera is given the address only, so the point is declared first and outlives it.
    const xVec3 lockPoint{0, 0, 50};
    zCamTail cam = Camera();
    cam.start();
    if (r.locked) cam.m_lockTargetPos = &lockPoint;
    // Seeded with the real speed, the smoothing has no distance to cover, and half a second of
    // frames is enough for the framing to settle.
    cam.smoothSpeed = r.speed;
    for (int i = 0; i < 30; ++i) Drive(cam, r.speed);
    EXPECT_NEAR(cam.smoothSpeed, r.speed, 1e-3f);
    EXPECT_NEAR(cam.atOffset, r.atOffset, 1e-3f);
    EXPECT_NEAR(cam.upOffset, r.upOffset, 1e-3f);
    EXPECT_NEAR(cam.fov, r.fovDeg * kPi / 180, 1e-4f);
    EXPECT_NEAR(cam.poleDist, std::sqrt(r.atOffset * r.atOffset + r.upOffset * r.upOffset), 1e-4f);
    const auto& blur = zViewportGet3DViewport(0)->viewport3D.moBlurSettings;
    EXPECT_TRUE(blur.enabled);
    EXPECT_NEAR(blur.blurAmt, r.blurAmt, 1e-4f);
    EXPECT_NEAR(blur.blurMaskScale, r.blurScale, 1e-4f);
    EXPECT_EQ(blur.zoomAmt, 1.0f);
    // The camera is placed from the old position, one step behind at. At 60 units a second that
    // step is a whole unit, far beyond the tolerances below.
    const xVec3 driverPos = frame.oldmat.pos;
    if (r.speed == 0) {
      // Straight behind and above the standing driver.
      EXPECT_NEAR(cam.mat.pos.z, driverPos.z - 5.5f, 1e-4f);
      EXPECT_NEAR(cam.mat.pos.y, driverPos.y + 1.0f, 1e-4f);
      EXPECT_NEAR(cam.mat.pos.x, driverPos.x, 1e-4f);
    } else {
      // The pole's length from the target point, within the cone behind.
      const xVec3 pivot = driverPos + xVec3{0, 1.1f + cam.upOffset, 0};
      xVec3 pole = cam.mat.pos - pivot;
      EXPECT_NEAR(pole.length(), -r.atOffset, 1e-3f);
      pole.normalize();
      EXPECT_GE(pole.dot({0, 0, -1}), std::cos(kPi / 4) - 1e-4f) << "behind the driver";
    }
  }
}

TEST_F(TailTest, FromStandingToFiftyTheFastestFramingTakesFourAndAHalfSeconds) {
  zCamTail cam = Camera();
  cam.start();
  int frames = 0;
  // The exact comparison ends the loop only if the blend lands on 1.5 itself; the limit of 1000
  // stops a blend that never does. The check then allows 269 to 271 frames around 270.
  while (cam.blurScaleBlend != 1.5f && frames < 1000) {
    Drive(cam, 50.0f);
    ++frames;
  }
  EXPECT_NEAR(frames * kDt, 4.5f, 1.5f * kDt);
  // A frame without time keeps the smoothed speed.
  const float kept = cam.smoothSpeed;
  // Drive would not move the driver with dt at 0, so the step is made by hand: one unit in no
  // time, where a plain division would give an infinite speed.
  frame.oldmat.pos = at;
  at.z += 1.0f;
  model->Mat.pos = at;
  cam.update(scene, 0.0f);
  EXPECT_EQ(cam.smoothSpeed, kept);
  EXPECT_FALSE(std::isnan(cam.mat.pos.x));
}

TEST_F(TailTest, AClosingCameraFadesTheDriverAndRenderableTwoVanishes) {
  // Alpha is 0.2 up to a distance of 0.5 and rises to 1 at 2: at 1.25 it is 0.2 + 0.75 / 1.5 * 0.8
  // = 0.6. Renderable 2 has no ramp in these rows; it is still 0 at 1.9.
  struct Row {
    float d;            // the camera distance the collision fraction gives
    float alpha, two;  // renderables 0 and 1, renderable 2
  } rows[] = {{0.3f, 0.2f, 0}, {0.5f, 0.2f, 0}, {1.25f, 0.6f, 0}, {1.9f, 0.2f + 1.4f / 1.5f * 0.8f, 0}, {3, 1, 1}};
  const float pole = std::sqrt(31.25f);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.d);
    zCamTail cam = Camera();
    cam.start();
    const float dt = 1e-4f;
    // An update lets the fraction recover by dt, so it starts that much lower and ends at the
    // wanted distance.
    cam.collisionFrac = r.d / pole - dt;
    Drive(cam, 0.0f, dt);
    EXPECT_NEAR(cam.collisionFrac * cam.poleDist, r.d, 1e-4f);
    EXPECT_NEAR(Rend(0)->localColorMul.w, r.alpha, 1e-4f);
    EXPECT_NEAR(Rend(1)->localColorMul.w, r.alpha, 1e-4f);
    EXPECT_NEAR(Rend(2)->localColorMul.w, r.two, 1e-4f);
  }
  // Far again: the model and every renderable opaque.
  zCamTail cam = Camera();
  cam.start();
  cam.collisionFrac = 0.0f;
  Drive(cam, 0.0f, 0.05f);
  // The fraction has grown from 0 to 0.05, about 0.28 units, so there is a fade for the next frame
  // to undo.
  ASSERT_LT(Rend(2)->localColorMul.w, 0.5f);
  cam.collisionFrac = 1.0f;
  Drive(cam, 0.0f);
  EXPECT_EQ(model->GetColorMulAlpha(), 1.0f);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Rend(r)->localColorMul.w, 1.0f) << r;
}

TEST_F(TailTest, TheViewIsTiltedFromTheDriverAndATiltTurnsAboutTheTargetAndDecays) {
  zCamTail level = Camera();
  level.start();
  Drive(level, 0.0f);
  xVec3 toDriver = frame.oldmat.pos - level.mat.pos;
  toDriver.normalize();
  EXPECT_NEAR(std::acos(level.mat.at.dot(toDriver)), 0.20943952f, 1e-4f) << "12 degrees off the line";
  EXPECT_NEAR(level.mat.left.y, 0.0f, 1e-5f);
  xMat3x3 fromQuat;
  xQuatToMat(&level.spatial.orient.quat, &fromQuat);
  EXPECT_NEAR(fromQuat.at.dot(level.mat.at), 1.0f, 1e-5f) << "the orientation follows the matrix";

  zCamTail tilted = Camera();
  tilted.start();
  // About 115 degrees. One frame takes off a sixtieth, leaving 1.967, still above the limit of
  // 0.785.
  tilted.m_pitchAngle = 2.0f;
  Drive(tilted, 0.0f);
  EXPECT_EQ(tilted.m_pitchAngle, kPi / 4) << "decayed, then held to 45 degrees";
  const xVec3 T = frame.oldmat.pos + xVec3{0, 1.1f, 0};
  const xVec3 a = level.mat.pos - T, b = tilted.mat.pos - T;
  EXPECT_NEAR(a.length(), b.length(), 1e-4f) << "turned about the target point";
  EXPECT_NEAR(std::acos(a.dot(b) / (a.length() * b.length())), kPi / 4, 1e-3f);
  EXPECT_NEAR(std::acos(level.mat.at.dot(tilted.mat.at)), kPi / 4, 1e-3f);
  // Below the limit now, so the decay shows alone: a dt of 0.1 leaves nine tenths.
  Drive(tilted, 0.0f, 0.1f);
  EXPECT_NEAR(tilted.m_pitchAngle, kPi / 4 * 0.9f, 1e-5f) << "loses dt of itself each frame";
}

TEST(TailCone, TheFollowDirectionIsCappedToTheConeAboutTheBack) {
  const xVec3 back{0, 0, -1};
  struct Case {
    xVec3 follow;
    float angle;  // from back, after the cap
  } cases[] = {{{0, 0, -1}, 0}, {{1, 0, -1}, kPi / 4}, {{1, 0, 0}, kPi / 4}, {{0.3f, 0, -1}, 0.2914568f}};
  for (const Case& c : cases) {
    xVec3 f = c.follow;
    f.normalize();
    // A direction inside the cone keeps its angle: 0.3 to the side is atan(0.3) = 0.2915. One at
    // 90 degrees is cut to 45.
    const xVec3 out = zCamTailNS::CapVector(back, f, kPi / 4);
    EXPECT_NEAR(out.length(), 1.0f, 1e-5f);
    // Rounding can push the dot product just above 1, where acos gives NaN.
    EXPECT_NEAR(std::acos(std::min(1.0f, out.dot(back))), c.angle, 1e-4f);
    EXPECT_GE(out.x, 0.0f) << "towards the follow direction";
  }
  const xVec3 half = zCamTailNS::SlerpDir(back, {1, 0, 0}, 0.5f);
  EXPECT_NEAR(half.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(half.z, -std::sqrt(0.5f), 1e-5f);
}

// --- The player's model and the viewports ----------------------------------------------------------------------

TEST_F(TailTest, APlayerModelIsHiddenInOneViewportAndShownInAll) {
  BarePlayer player;
  player.jqModel.data = model;
  auto masks = [&](u32 want) {
    // The 3-D viewports' bits and bit 0 (the renderables keep the bits
    // they know).
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Rend(r)->viewportVisibleMask & 0xF0001u, want & 0xF0001u) << "renderable " << r;
  };
  player.HideInViewport(1);
  masks(0x200D0004u);
  player.ShowInAllViewports();
  masks(0x200F0005u);
  // Index 16 matches none of the four viewport bits, so only bit 0 goes.
  player.HideInViewport(16);
  masks(0x200F0004u);

  // The first-person camera hides its owner in its viewport while it runs.
  TestSupport::ScenePlayers players;
  players.Add(player, 0);
  zCamFirstPerson cam;
  cam.create();
  cam.SetupCameraParams(nullptr);
  cam.start();
  EXPECT_EQ(cam.mPlayerOwner, &player);
  masks(0x200E0004u);
  cam.stop();
  masks(0x200F0005u);
  // The fixture destroys the model, so the local player gives it up before it goes out of scope.
  player.jqModel.data = nullptr;
}

}  // namespace
}  // namespace camera_tail_test
