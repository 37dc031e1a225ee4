// Camera objects of the scene. Fixed and drivable ones: "Switch" and its viewport number, the
// stored pose and field of view, targeted cameras and their target types,
// DebugReset of another object's camera, five objects sharing three pooled
// cameras, riding a driver and taking an object's matrix; and a scene from a
// pack whose fixed camera takes viewport 0 by a SceneBegin link.
// Point-of-interest objects: their viewport numbers, points of interest that
// are scene objects or direction markers' records, pooled cameras in turn,
// the scaled player walls.
#include "Game/Camera/zCamFixed.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamPOI.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Camera/zCameraTweakEntities.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/CurveFixtures.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "Game/Scene/zSceneVisual.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "Game/World/zDirection.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_fixed_test {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 60;

using namespace CameraObjects;

// The event carries eight bytes: the viewport number as an s32 at 0 and the instant flag at 4. The
// number counts from 1, unlike the viewport indices used elsewhere in these tests.
Vuva::EventAny SwitchParams(s32 viewport, bool instant = false) {
  Vuva::EventAny p(8);
  p.SetS32(0, viewport);
  p.SetBool(4, instant);
  return p;
}

// A base for tests that put camera objects on viewports. Objects are made from records, switched
// on through events, and checked through the viewport's camera group: its primary camera belongs
// to the object whose id is in owner. The camera pools, viewports and globals are shared by all
// tests and are put back in TearDown.
class FixedTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zViewportResetForTests();
    zCameraRegisterServices();
    zCameraTweakGlobal_Reset();
    // The groups need their index and a SceneEnter before a camera can be made their primary.
    // There is no scene to pass, so it is null.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      zCam* g = zViewportGetCamera(i);
      g->viewportIndex = i;
      g->SceneEnter(nullptr);
    }
  }
  void TearDown() override {
    // The groups leave the scene first, while the objects their cameras refer to still exist.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    // The handles were pointed at the fixture's entities by hand. They are emptied before the base
    // fixture takes those down, so no lookup by uid can return a dead one.
    for (World::EntityHandleBase* h : bound) h->entity = nullptr;
    zViewportResetForTests();
    globals.players = nullptr;
    // This global is turned on by the bobbing test and would otherwise tilt the cameras of later
    // tests.
    globals.cameraBobbingOn = false;
    PlayerFixture::TearDown();
  }
  // The record is inserted under its uid and type, and activating it makes the object. The object
  // has no world camera of its own: it takes one from the pool when it is switched on.
  zCamFixed* Fixed(u64 uid, const CamRecipe& r = {}) {
    return Activate<zCamFixed>(Insert(uid, PlayerTest::RowHash(zCamFixed::kRTTID), CameraBlob(uid, r)));
  }
  zCamDrivable* Drivable(u64 uid, const CamRecipe& r = {}) {
    return Activate<zCamDrivable>(Insert(uid, PlayerTest::RowHash(zCamDrivable::kRTTID), DrivableBlob(uid, r)));
  }
  // The fixture's entity found by its uid in the scene, at pos.
  template <class T>
  T* Findable(T* e, const xVec3& pos) {
    // Lookups by uid go through the handle, so it must point at the entity. It is remembered in
    // bound so that TearDown can empty it.
    World::EntityHandleBase* h = e->GetHandle();
    h->entity = e;
    bound.push_back(h);
    e->GetMat()->pos = pos;
    return e;
  }
  static void Switch(xBase* cam, s32 viewport, bool instant = false) {
    Vuva::EventAny p = SwitchParams(viewport, instant);
    zEntEvent(cam, kCamEventSwitch, &p);
  }
  // The viewport whose primary camera the object owns; -1 for none.
  static int ViewportOf(const xBase* object) {
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      const xCam* p = zViewportGetCamera(i)->primary;
      // Ownership alone isn't enough: a pooled camera keeps its owner's id after it is stopped, so
      // it must also be started.
      if (p && p->owner == object->id && p->started()) return i;
    }
    return -1;
  }
  // The cast gives null when the viewport has no primary camera or one of another type, such as
  // the default camera.
  static zCamWorldFixed* Primary(int viewport) {
    return dynamic_cast<zCamWorldFixed*>(zViewportGetCamera(viewport)->primary);
  }
  zScene scene;
  std::vector<World::EntityHandleBase*> bound;
};

TEST_F(FixedTest, SwitchCountsViewportsFromOne) {
  zCamFixed* cam = Fixed(0x600);
  ASSERT_NE(cam, nullptr);
  ASSERT_EQ(FixedCamPool.mNumCameras, 3) << "the first fixed camera object filled the pool";
  // Number n means viewport n - 1, and anything below 1 means viewport 0. The last viewport is
  // reached by 12, and 13 is refused. INT32_MIN has to be raised to 1 before 1 is subtracted, as
  // the subtraction would overflow.
  struct Case {
    bool params;
    s32 number;
    int viewport;
  } cases[] = {{false, 0, 0},        {true, 0, 0},  {true, 1, 0},          {true, 2, 1},
               {true, 12, 11},       {true, 13, -1}, {true, INT32_MIN, 0}, {true, -7, 0},
               {true, INT32_MAX, -1}};
  for (const Case& c : cases) {
    // The cameras are stopped and the primaries forgotten between rounds, so ViewportOf can't find
    // the result of an earlier case.
    zCamPoolBase::StopAllPools();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->primary = nullptr;
    const int next = FixedCamPool.mNextCamera;
    if (c.params) {
      Switch(cam, c.number);
      // Activate takes the index from 0, so the number is converted here the way the event does
      // it. Its result tells whether the viewport exists.
      EXPECT_EQ(cam->Activate(c.number < 1 ? 0 : c.number - 1, nullptr, false), c.viewport >= 0)
          << "number " << c.number;
    } else {
      zEntEvent(cam, kCamEventSwitch, nullptr);
    }
    EXPECT_EQ(ViewportOf(cam), c.viewport) << "number " << c.number;
    if (c.viewport < 0) {
      // The viewport has to be checked before a pooled camera is taken. Otherwise a bad number
      // would use up a slot and might stop a camera that another viewport is showing.
      EXPECT_EQ(FixedCamPool.mNextCamera, next) << "no pooled camera was taken";
      for (int i = 0; i < FixedCamPool.mNumCameras; ++i) EXPECT_FALSE(FixedCamPool.mCameras[i]->started());
    }
  }
}

TEST_F(FixedTest, AFixedCameraShowsItsStoredPoseAndFieldOfView) {
  CamRecipe r;
  r.pos = {3, 2, -5};
  r.rotation = {0.5f, 0.2f, 0};
  r.fov = 50;
  zCamFixed* cam = Fixed(0x601, r);
  Switch(cam, 1, true);
  zCam* group = zViewportGetCamera(0);
  zCamWorldFixed* c = Primary(0);
  ASSERT_NE(c, nullptr);
  // 129 is the priority a fixed camera asks for when it is switched on, the same 0x81 that the
  // point-of-interest test checks.
  EXPECT_EQ(c->cfg_common.priority, 129);
  EXPECT_TRUE(c->GetFlags() & 0x2);
  EXPECT_EQ(c->camParams.dofEnabled, 1);
  // The group's update takes over the primary camera's pose and field of view. The field of view
  // is 50 degrees in the record and radians from here on.
  group->zCamUpdate(kDt);
  EXPECT_EQ(group->mat.pos.x, 3.0f);
  EXPECT_EQ(group->mat.pos.z, -5.0f);
  EXPECT_NEAR(group->fov, 50 * kDeg, 1e-6f);
  xMat3x3 expect;
  // The angles are yaw, pitch and roll in radians, in the order in which the record stores them.
  xMat3x3Euler(&expect, 0.5f, 0.2f, 0);
  EXPECT_NEAR(group->mat.at.x, expect.at.x, 1e-6f);
  EXPECT_NEAR(group->mat.at.y, expect.at.y, 1e-6f);
  EXPECT_EQ(group->iCam->fov, group->fov) << "pushed to the engine camera";
}

// Viewport 0 shows the scene environment's depth of field (near focus 3
// with falloff 1: planes 2 to 3; far focus 20 with falloff 5: 20 to 25)
// through its default camera; a fixed camera that takes the viewport shows
// its own (on, blur 0.25, every plane at 0); when the default camera comes
// back, so does the environment's.
TEST_F(FixedTest, TheEnvironmentsDepthOfFieldComesBackWithTheDefaultCamera) {
  Graphics::PostProcess pp;
  Graphics::Viewport vp(Graphics::Viewport::VIEWPORT_3D);
  vp.Create(&pp);
  zCam* group = zViewportGetCamera(0);
  // With a real viewport attached the group's update passes the depth of field on to this
  // post-process object, where the test can read it.
  group->viewport = &vp;
  DepthOfFieldScene environment(scene);
  ASSERT_EQ(scene.zen, &environment.object);
  // The scene set-up hands the environment's depth of field to the default camera, so the
  // environment has to be in scene.zen before this call.
  group->zCamSceneSetup();
  zCamFixed* fixed = Fixed(0x609);

  struct Step {
    const char* what;
    bool fixedCamera;
    Graphics::DoFEffectSettings shown;
  };
  // The settings are on, blur, near start and end, far start and end. The near planes are focus
  // minus falloff to focus, 3 - 1 = 2 to 3, and the far ones focus to focus plus falloff, 20 to 20
  // + 5 = 25.
  const Graphics::DoFEffectSettings scenes{true, 0.75f, 2, 3, 20, 25}, own{true, 0.25f, 0, 0, 0, 0};
  // Going back and forth twice shows that neither camera's values are overwritten by the other's
  // while it is off screen.
  const Step steps[] = {
      {"the default camera", false, scenes},       {"the fixed camera", true, own},
      {"the default camera back", false, scenes},  {"the fixed camera again", true, own},
      {"the default camera back again", false, scenes},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.fixedCamera)
      Switch(fixed, 1, true);
    else if (group->primary != group->zCamGetDefault())
      group->zCamSetCamera(0, false);
    // The right camera must be in place before its settings mean anything. In the first step the
    // default camera is already primary, so no switch is made.
    ASSERT_EQ(group->primary != group->zCamGetDefault(), s.fixedCamera);
    group->zCamUpdate(kDt);
    const Graphics::DoFEffectSettings& d = pp.dofSettings;
    EXPECT_EQ(d.enabled, s.shown.enabled);
    EXPECT_FLOAT_EQ(d.blurAmt, s.shown.blurAmt);
    EXPECT_FLOAT_EQ(d.nearPlaneStart, s.shown.nearPlaneStart);
    EXPECT_FLOAT_EQ(d.nearPlaneEnd, s.shown.nearPlaneEnd);
    EXPECT_FLOAT_EQ(d.farPlaneStart, s.shown.farPlaneStart);
    EXPECT_FLOAT_EQ(d.farPlaneEnd, s.shown.farPlaneEnd);
  }
  // The viewport is a local of this test and the group outlives it, so the pointer is cleared
  // before the end.
  group->viewport = nullptr;
}

TEST_F(FixedTest, CameraBobbingRollsAboutTheViewAxisAndLiftsTheCamera) {
  CamRecipe r;
  r.pos = {3, 2, -5};
  r.rotation = {0.5f, 0.2f, 0};
  Switch(Fixed(0x602, r), 1, true);
  zCamWorldFixed* c = Primary(0);
  ASSERT_NE(c, nullptr);
  globals.cameraBobbingOn = true;
  globals.cameraBobingDeltaRotation = 0.1f;
  globals.cameraBobingDeltaPosition = 0.05f;
  zScene scene;
  // The update builds the pose from the record, and FinalAdjust then adds the bobbing alone.
  // Taking the matrix between the two calls isolates its effect.
  c->update(scene, kDt);
  const xMat4x3 before = c->mat;
  c->FinalAdjust(kDt);
  // Turning by +0.1 brings the left axis towards the up axis.
  const float cs = std::cos(0.1f), sn = std::sin(0.1f);
  // This is the plain rotation about the view axis: left becomes left cos + up sin, and up becomes
  // up cos - left sin.
  const xVec3 left = before.left * cs + before.up * sn, up = before.up * cs - before.left * sn;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR((&c->mat.left.x)[k], (&left.x)[k], 1e-5f) << "left " << k;
    EXPECT_NEAR((&c->mat.up.x)[k], (&up.x)[k], 1e-5f) << "up " << k;
    EXPECT_NEAR((&c->mat.at.x)[k], (&before.at.x)[k], 1e-6f) << "the view axis stays";
  }
  EXPECT_NEAR(c->mat.pos.y, before.pos.y + 0.05f, 1e-6f);
  xVec3 e;
  // The stored angles have to follow the turned matrix. The record has no roll, so the roll read
  // back comes from the bobbing of 0.1.
  xMat3x3GetEuler(&c->mat, &e);
  EXPECT_NEAR(c->spatial.orient.euler.roll, e.z, 1e-6f) << "the orientation is read back";
  EXPECT_GT(e.z, 0.05f) << "rolled";
  // The amounts are globals as well and go back to zero. TearDown turns the bobbing itself off.
  globals.cameraBobingDeltaRotation = 0.0f;
  globals.cameraBobingDeltaPosition = 0.0f;
}

TEST_F(FixedTest, ATargetedCameraLooksAtItsTargetAndDropsUnsupportedOnes) {
  // The camera finds its target by uid, which works only once the player's handle points at it.
  PlayerTest::TestPlayer* p = Findable(Player(0x700), {4, 0, 4});
  ASSERT_EQ(zSceneFindObject(0x700), p);
  TestSupport::ProbeObject* probe = Probe(0x701);
  ASSERT_NE(probe, nullptr);
  CamRecipe r;
  r.mode = 1;
  r.pos = {0, 0, -4};
  r.target = 0x700;
  zCamFixed* cam = Fixed(0x602, r);
  Switch(cam, 1, true);
  zCam* group = zViewportGetCamera(0);
  // The player is moved between updates, so the direction has to be worked out afresh each frame.
  // From (0, 0, -4) to (4, 0, 4) the way is (4, 0, 8), which scales to about (0.447, 0, 0.894).
  for (const xVec3& at : {xVec3{4, 0, 4}, xVec3{-3, 0, 2}}) {
    p->GetMat()->pos = at;
    group->zCamUpdate(kDt);
    xVec3 look = at - group->mat.pos;
    look *= 1.0f / look.length();
    EXPECT_NEAR(group->mat.at.x, look.x, 1e-5f);
    EXPECT_NEAR(group->mat.at.z, look.z, 1e-5f);
    EXPECT_NEAR(group->mat.pos.z, -4.0f, 1e-4f) << "the camera stays put";
  }

  zCamWorldFixed* c = Primary(0);
  ASSERT_NE(c, nullptr);
  // The probe is put in directly, past the checks made on switching. UpdateOrigin must let it go,
  // and ConvertToSphere must then leave the angles alone, having no origin to aim at.
  c->originObj = probe;
  const xCamOrientEuler before = c->spatial.orient.euler;
  c->UpdateOrigin();
  c->ConvertToSphere();
  EXPECT_EQ(c->originObj, nullptr) << "a probe is no target type";
  EXPECT_EQ(c->origin, nullptr);
  EXPECT_EQ(c->spatial.orient.euler.yaw, before.yaw);
  EXPECT_EQ(c->spatial.orient.euler.pitch, before.pitch);
}

TEST_F(FixedTest, DebugResetOnlyTouchesTheObjectsOwnActiveCamera) {
  zCamFixed* a = Fixed(0x610, {});
  CamRecipe rb;
  rb.transTime = 2.5f;
  zCamFixed* b = Fixed(0x611, rb);
  Switch(a, 1, true);
  zCamWorldFixed* ca = Primary(0);
  ASSERT_NE(ca, nullptr);
  // The second object takes the same viewport with another pooled camera. The first camera is then
  // no longer the active one, although it still exists.
  Switch(b, 1, true);
  zCamWorldFixed* cb = Primary(0);
  ASSERT_NE(cb, ca);
  // These are marks that a re-read of the record would overwrite. That they survive the first
  // event and the second camera's do not shows which camera was reset.
  ca->cfg_common.blend_time = 9;
  ca->spatial.coord.cart = {7, 7, 7};
  zEntEvent(a, eEvent_DebugReset);
  EXPECT_EQ(ca->cfg_common.blend_time, 9.0f) << "b's camera is the active one";
  EXPECT_EQ(ca->spatial.coord.cart.x, 7.0f);
  cb->spatial.coord.cart = {7, 7, 7};
  zEntEvent(b, eEvent_DebugReset);
  // The reset brings back the blend time of 2.5 from this object's own record, and the pose goes
  // into the matrix as well: y = 2 is the recipe's default height.
  EXPECT_EQ(cb->cfg_common.blend_time, 2.5f);
  EXPECT_EQ(cb->spatial.coord.cart.x, 0.0f) << "re-read from the asset";
  EXPECT_EQ(cb->mat.pos.y, 2.0f);
}

TEST_F(FixedTest, FiveObjectsShareThreeCamerasAndAFourthActivationTakesSlotZero) {
  std::vector<zCamFixed*> cams;
  for (u64 i = 0; i < 5; ++i) cams.push_back(Fixed(0x620 + i));
  ASSERT_EQ(FixedCamPool.mNumCameras, 3);
  // One camera each on viewports 0, 1 and 2 fills the pool.
  for (int i = 0; i < 3; ++i) Switch(cams[i], i + 1, true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ViewportOf(cams[i]), i);
  // No slot is free, so the pool stops all of its cameras and starts again at slot 0, instead of
  // stopping just the one it needs. The first three objects therefore lose their cameras together.
  Switch(cams[3], 4, true);
  xCam* slot0 = FixedCamPool.mCameras[0];
  EXPECT_EQ(slot0->owner, cams[3]->id);
  EXPECT_EQ(zViewportGetCamera(3)->primary, slot0);
  EXPECT_TRUE(slot0->started());
  // GetCamera must not return a stopped camera to its old owner, or the object would go on
  // steering a camera that now belongs to someone else.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FixedCamPool.GetCamera(cams[i]->id), nullptr) << "all three stopped";
  EXPECT_EQ(FixedCamPool.GetCamera(cams[3]->id), slot0);
  // The next activation takes slot 1 at once.
  Switch(cams[4], 5, true);
  EXPECT_EQ(FixedCamPool.GetCamera(cams[4]->id), FixedCamPool.mCameras[1]);
  EXPECT_EQ(FixedCamPool.GetCamera(cams[3]->id), slot0);
}

TEST_F(FixedTest, ADrivableCameraRidesItsDriverAndAnObjectsMatrixWins) {
  PlayerTest::TestEnt* platform = Findable(Ent(0x720), {10, 0, 0});
  ASSERT_NE(platform, nullptr);
  CamRecipe r;
  r.pos = {12, 1, 0};
  zCamDrivable* cam = Drivable(0x630, r);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(DrivableCamPool.mNumCameras, 3);
  Switch(cam, 1, true);
  auto* c = dynamic_cast<zCamWorldDrivable*>(Primary(0));
  ASSERT_NE(c, nullptr);
  // The camera's place relative to the driver is fixed by this event, with the platform still
  // unturned at (10, 0, 0). It therefore comes before the platform is moved.
  zEntEvent(platform, cam, eEvent_DrivenBy);
  ASSERT_TRUE(c->fakeDriving);
  zCam* group = zViewportGetCamera(0);
  // The platform turns a quarter round about its own position and moves
  // up: the camera keeps its place relative to it.
  xMat3x3Euler(platform->GetMat(), kPi / 2, 0, 0);
  platform->GetMat()->pos = {10, 3, 0};
  group->zCamUpdate(kDt);
  // The camera at (12, 1, 0) stands at (2, 1, 0) from the platform. The offset is turned by the
  // platform's matrix and added to its new position, so the height ends at 3 + 1 = 4.
  xVec3 offset = {2, 1, 0};
  xVec3 turned;
  xMat3x3RMulVec(&turned, platform->GetMat(), &offset);
  EXPECT_NEAR(group->mat.pos.x, 10 + turned.x, 1e-4f);
  EXPECT_NEAR(group->mat.pos.y, 3 + turned.y, 1e-4f);
  EXPECT_NEAR(group->mat.pos.z, turned.z, 1e-4f);
  zEntEvent(cam, kEventDrivenbyOff);
  EXPECT_FALSE(c->fakeDriving);

  // With an object to use as camera as well, the object's matrix wins.
  PlayerTest::TestEnt* rig = Findable(Ent(0x721), {-5, 4, 1});
  CamRecipe rd;
  rd.objectAsCamera = 0x721;
  zCamDrivable* second = Drivable(0x631, rd);
  Switch(second, 2, true);
  auto* c2 = dynamic_cast<zCamWorldDrivable*>(Primary(1));
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->platToUseAsCamera, rig);
  zEntEvent(platform, second, eEvent_DrivenBy);
  ASSERT_TRUE(c2->fakeDriving);
  zViewportGetCamera(1)->zCamUpdate(kDt);
  // The rig's own position (-5, 4, 1) is shown although the camera is also being driven, so the
  // driver's movement is not added to it.
  EXPECT_EQ(zViewportGetCamera(1)->mat.pos.x, -5.0f);
  EXPECT_EQ(zViewportGetCamera(1)->mat.pos.y, 4.0f);
}

// The drive links' side, recorded.
class AttachRecorder : public xDriveLinkHooks {
 public:
  void AddChild(World::xJQEntity* driver, World::xJQEntity* child, const xMat4x3* inverse, unsigned flags, float yaw,
                int bone, int childBone) override {
    ++calls;
    this->driver = driver;
    this->child = child;
    // The matrix is copied because the caller's one need not outlast the call.
    this->inverse = *inverse;
    this->flags = flags;
    this->yaw = yaw;
    this->bone = bone;
    this->childBone = childBone;
  }
  int calls = 0;
  World::xJQEntity* driver = nullptr;
  World::xJQEntity* child = nullptr;
  xMat4x3 inverse{};
  unsigned flags = 0;
  float yaw = 0;
  int bone = 0, childBone = 0;
};

TEST_F(FixedTest, ADrivableCameraAttachesItsObjectToADriverAtItsCurrentPose) {
  PlayerTest::TestEnt* platform = Findable(Ent(0x722), {10, 0, 0});
  zCamDrivable* cam = Drivable(0x632);
  ASSERT_NE(cam, nullptr);
  cam->GetHandle()->entity = cam;  // found by its uid
  bound.push_back(cam->GetHandle());
  AttachRecorder links;
  // The global hooks now point at the recorder, so the attach calls below are only written down
  // and no object is really linked.
  xDriveLinkSetHooks(&links);
  zCamWorldDrivable idle;  // no object owns it
  idle.DriveAttach(platform, 1, -1, 0);
  EXPECT_EQ(links.calls, 0) << "an idle camera has nothing to attach";

  Switch(cam, 1, true);
  auto* c = dynamic_cast<zCamWorldDrivable*>(Primary(0));
  ASSERT_NE(c, nullptr);
  // A turned and moved matrix is needed here: with the identity, a matrix passed without being
  // inverted would look right too.
  xMat3x3Euler(&c->curMat, 0.7f, 0, 0);
  c->curMat.pos = {4, 5, 6};
  c->DriveAttach(nullptr, 1, -1, 0);
  EXPECT_EQ(links.calls, 0) << "no driver";
  // The flags, the bone and the child's bone have different values, so two that were swapped on
  // the way would show.
  c->DriveAttach(platform, 0x41, 3, 2);
  // The hooks are taken off before the next ASSERT, which leaves the test when it fails, as the
  // recorder is a local.
  xDriveLinkSetHooks(nullptr);
  ASSERT_EQ(links.calls, 1);
  EXPECT_EQ(links.driver, platform);
  EXPECT_EQ(links.child, cam) << "the camera's object rides";
  EXPECT_EQ(links.flags, 0x41u);
  EXPECT_EQ(links.bone, 3);
  EXPECT_EQ(links.childBone, 2);
  EXPECT_NEAR(links.yaw, 0.7f, 1e-5f) << "the heading of curMat";
  xMat4x3 product;
  // A matrix times its inverse is the identity: no position left, ones on the diagonal and zeros
  // beside it.
  xMat4x3Mul(&product, &c->curMat, &links.inverse);
  EXPECT_NEAR(product.pos.x, 0.0f, 1e-5f) << "the inverse of curMat";
  EXPECT_NEAR(product.pos.y, 0.0f, 1e-5f);
  EXPECT_NEAR(product.pos.z, 0.0f, 1e-5f);
  EXPECT_NEAR(product.left.x, 1.0f, 1e-5f);
  EXPECT_NEAR(product.at.z, 1.0f, 1e-5f);
  EXPECT_NEAR(product.at.x, 0.0f, 1e-5f);
}

// --- Points of interest -------------------------------------------------------------------------------------

struct POIRecipe {
  u64 target = 0;
  float nearScale = 1, farScale = 1;
  float distScale = 1;
};

// The margin angle of 5 is in degrees and comes out in radians in the camera. The radius scale of
// 1.5 is the same for all recipes here.
std::vector<u8> POIBlob(u64 uid, const POIRecipe& r) {
  Tools::SchemaWriter w(Vuva::kBinaryPOIRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCamBinaryPOI::kRTTID), eBaseFlag_Enabled);
  root.SetU64("mTargetID", r.target);
  root.Set("mTargetMarginAngle", 5).Set("mTargetRadiusScale", 1.5).Set("mDistanceScale", r.distScale);
  root.Set("mNearWallScale", r.nearScale).Set("mFarWallScale", r.farScale);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// A direction marker's record: the header, its location at 16, its
// rotation at 28, no links.
std::vector<u8> DirectionBlob(u64 uid, const xVec3& at) {
  // The order of the writes is the layout. The uid, type and flags fill 16 bytes, then come three
  // floats of location and three of rotation, and two zero words bring the record to 48 bytes.
  TestSupport::RecordBytes b;
  b.U64(uid).U32(PlayerTest::RowHash(Util::RTTID_Direction)).U32(1);  // no links, enabled
  b.F32(at.x).F32(at.y).F32(at.z).F32(0).F32(0).F32(0).U32(0).U32(0);
  return b.bytes;
}

class POITest : public FixedTest {
 protected:
  void TearDown() override {
    // Switching on a point-of-interest object changes the player walls, which are static. They go
    // back to 5 and 30 so that later tests scale from the same values.
    zPlayerConstrainer::SetConstraints(5, 30);
    FixedTest::TearDown();
  }
  zCamBinaryPOI* POI(u64 uid, const POIRecipe& r) {
    return Activate<zCamBinaryPOI>(Insert(uid, PlayerTest::RowHash(zCamBinaryPOI::kRTTID), POIBlob(uid, r)));
  }
  static zCamPlayerPOI* PrimaryPOI(int viewport) {
    return dynamic_cast<zCamPlayerPOI*>(zViewportGetCamera(viewport)->primary);
  }
};

TEST_F(POITest, SwitchTakesAPooledCameraForItsViewport) {
  TestSupport::ProbeObject* marker = Probe(0x740);
  ASSERT_NE(marker, nullptr);
  zCamBinaryPOI* poi = POI(0x650, {0x740});
  ASSERT_NE(poi, nullptr);
  ASSERT_EQ(POICamPool.mNumCameras, 3);
  struct Case {
    bool params;
    s32 number;
    int viewport;
  } cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 1, 0}, {true, 2, 1}, {true, INT32_MIN, 0}, {true, -7, 0}};
  for (const Case& c : cases) {
    // Forgetting the primaries is enough here: ViewportOf looks only at what the viewports hold,
    // so earlier rounds can't be found.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->primary = nullptr;
    if (c.params) {
      Switch(poi, c.number);
    } else {
      zEntEvent(poi, kCamEventSwitch, nullptr);
    }
    EXPECT_EQ(ViewportOf(poi), c.viewport) << "number " << c.number;
    zCamPlayerPOI* cam = PrimaryPOI(c.viewport);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->cfg_common.priority, 0x81);
    // The target is kept although a probe can't be framed as a second subject. The two members are
    // set independently.
    EXPECT_EQ(cam->mTarget, marker);
    EXPECT_FALSE(cam->mHaveSecondary) << "a probe is neither an entity nor a move point";
  }
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->primary = nullptr;
  // The largest number is beyond any viewport, so nothing may change. The primaries were cleared
  // just before, so a camera found here could only come from this call.
  Switch(poi, INT32_MAX);
  EXPECT_EQ(ViewportOf(poi), -1) << "no such viewport: nothing taken";
  Switch(poi, 2);
  // Two activations in a row take different cameras.
  zCamPlayerPOI* first = PrimaryPOI(1);
  // The pool moves on to its next slot for this activation. Had it reused the slot, viewport 1
  // would lose the camera it is showing.
  Switch(poi, 3);
  EXPECT_NE(PrimaryPOI(2), first);
  EXPECT_EQ(PrimaryPOI(2)->owner, poi->id);
}

TEST_F(POITest, ADirectionMarkersRecordIsFramedAtItsLocation) {
  Insert(0x741, PlayerTest::RowHash(Util::RTTID_Direction), DirectionBlob(0x741, {6, 1, 9}));
  // This makes sure that the location below is read from the record and not from an object's
  // matrix.
  ASSERT_EQ(zSceneFindObject(0x741), nullptr) << "a record only";
  zCamBinaryPOI* poi = POI(0x651, {0x741});
  Switch(poi, 1);
  zCamPlayerPOI* cam = PrimaryPOI(0);
  ASSERT_NE(cam, nullptr);
  ASSERT_TRUE(cam->mHaveSecondary);
  // With no entity to follow, the location is copied once from the record. The marker has no size,
  // so the radius is the asset's scale of 1.5 itself.
  EXPECT_EQ(cam->mSecondary.ent, nullptr);
  EXPECT_EQ(cam->mSecondary.position.x, 6.0f);
  EXPECT_EQ(cam->mSecondary.position.z, 9.0f);
  EXPECT_EQ(cam->mSecondary.radius, 1.5f);
  EXPECT_NEAR(cam->mSecondary.marginAngle, 5 * kDeg, 1e-6f);

  // An entity is followed by its centre.
  PlayerTest::TestEnt* ent = Findable(Ent(0x742), {1, 0, 1});
  // For an entity the camera keeps the pointer, so its framing can follow the entity as it moves.
  zCamBinaryPOI* onEnt = POI(0x652, {0x742});
  Switch(onEnt, 2);
  ASSERT_NE(PrimaryPOI(1), nullptr);
  EXPECT_EQ(PrimaryPOI(1)->mSecondary.ent, ent);

  // No object and no record of that uid: nothing changes.
  zCamBinaryPOI* lost = POI(0x653, {0x7FF});
  xCam* before = zViewportGetCamera(2)->primary;
  // The target is looked up before a camera is taken, so a failed lookup leaves the viewport with
  // the camera it had.
  EXPECT_FALSE(lost->Activate(2, nullptr, false));
  EXPECT_EQ(zViewportGetCamera(2)->primary, before);
}

TEST_F(POITest, TheAssetScalesTheRestDistanceAndThePlayerWalls) {
  Probe(0x743);
  POIRecipe r{0x743, 0.5f, 2.0f, 1.5f};
  zCamBinaryPOI* poi = POI(0x654, r);
  Switch(poi, 1);
  zCamPlayerPOI* cam = PrimaryPOI(0);
  ASSERT_NE(cam, nullptr);
  // The walls start at 5 and 30: 5 x 0.5 = 2.5 and 30 x 2 = 60.
  EXPECT_EQ(zPlayerConstrainer::sNearWall, 2.5f);
  EXPECT_EQ(zPlayerConstrainer::sFarWall, 60.0f);
  // The expected 13.5 is a distance of 9 scaled by 1.5. The goal of the blended distance must
  // match, or the camera would start by drifting to another distance.
  EXPECT_NEAR(cam->rest.dist, 13.5f, 1e-5f);
  EXPECT_NEAR(cam->mBasis.dist.mGoal, 13.5f, 1e-5f);
  EXPECT_TRUE(cam->mFirstFrame) << "started in position";
}

TEST_F(FixedTest, TheFirstViewportsSceneExitLeavesNoOtherHoldingAPooledCamera) {
  zCamFixed* a = Fixed(0x670);
  zCamFixed* b = Fixed(0x671);
  // The two cameras are on other viewports than the first, whose exit will empty the pool under
  // them.
  Switch(a, 2, true);
  Switch(b, 3, true);
  zCam* second = zViewportGetCamera(1);
  zCam* third = zViewportGetCamera(2);
  ASSERT_NE(second->primary, nullptr);
  const xCam* bCam = FixedCamPool.GetCamera(b->id);
  ASSERT_EQ(third->primary, bCam);
  // A blend on the third viewport from b's camera back to its default.
  xCamTransitionParams blend{};
  blend.cfg.blend_time = 1.0f;
  // During a blend the viewport refers to both the camera it leaves and the one it goes to. The
  // pooled camera is thus still held here after the default one has been chosen.
  third->transition_to(*third->follow_cam, &blend, false, false);
  zViewportGetCamera(0)->SceneExit();  // empties the pools
  EXPECT_EQ(FixedCamPool.mNumCameras, 0);
  EXPECT_EQ(second->primary, nullptr) << "the released camera is forgotten";
  // Entries may be null when no blend uses them. bCam now refers to a released camera, so it may
  // be compared but not followed.
  for (const xCamBlend* c : third->blend_cam) {
    if (!c) continue;
    EXPECT_NE(c->src, bCam) << "no blend keeps it";
    EXPECT_NE(c->dst, bCam);
  }
  // TearDown calls SceneExit on these groups again, so leaving twice has to work.
  second->SceneExit();
  third->SceneExit();
}

TEST_F(FixedTest, CameraTransitionsActivateCameraObjectsAndAimDrivenCameras) {
  zCamFixed* fixed = Fixed(0x640);
  Probe(0x744);
  zCamBinaryPOI* poi = Activate<zCamBinaryPOI>(
      Insert(0x641, PlayerTest::RowHash(zCamBinaryPOI::kRTTID), POIBlob(0x641, {0x744})));
  TestSupport::ProbeObject* other = Probe(0x745);
  xCamTransitionParams params{};
  params.cfg.priority = 128;
  // zCameraActivate takes the viewport's index from 0, unlike the Switch event, so 1 here is the
  // second viewport. It has to tell from the object's type whether there is a camera to activate.
  EXPECT_TRUE(zCameraActivate(*fixed, 1, &params, false));
  EXPECT_EQ(ViewportOf(fixed), 1);
  EXPECT_TRUE(zCameraActivate(*poi, 2, &params, false));
  EXPECT_EQ(ViewportOf(poi), 2);
  EXPECT_FALSE(zCameraActivate(*other, 3, &params, false)) << "no camera object";
  // The default camera and the start heading of a driven camera.
  zCam* group = zViewportGetCamera(4);
  EXPECT_EQ(group->zCamGetDefault(), group->follow_cam);
  // The heading goes into the reset basis, so it is used when the camera next starts and not as a
  // turn of the present view.
  zCameraSetStartHeading(*group->follow_cam, 1.25f);
  EXPECT_EQ(group->follow_cam->resetBasis.theta, 1.25f);
}

// --- From a pack -----------------------------------------------------------------------------------------------

constexpr u64 kStudioCamera = 0x240;

// The records name one another by these uids: the tweak its curve, and the fly-through object its
// path.
constexpr u64 kTweakCurve = 0x250, kTweakOnCurve = 0x251, kFlyPath = 0x252, kFlyObject = 0x253;

// A curve tweak on a straight curve, with one bead.
std::vector<u8> CurveTweakBlob() {
  Tools::SchemaWriter w(Vuva::kCamTweakCurveRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kTweakOnCurve, Tools::TypeHash("CamTweakCurve"), eBaseFlag_Enabled);
  root.Set("priority", 10).Set("time", 0.1).SetU64("Curve", kTweakCurve);
  TestSupport::RecordBytes b;
  // The bead has the same 56-byte layout as the one built in the driver tests.
  b.F32(0.5f).U32(0).F32(0).F32(0).F32(1).F32(0);
  b.F32(0).F32(0).U64(0).F32(180).F32(90).F32(1).U32(0);
  root.PointData("BeadValues", b.bytes);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

// A camera path of two keys, and the fly-through over it.
std::vector<u8> FlyPathBlob() {
  Tools::SchemaWriter w(World::kCameraFlyAssetRecord);
  auto root = w.Root();
  root.Set("fps", 1.0);
  TestSupport::RecordBytes k;
  // A key takes 56 bytes, and the two differ only in the float at 16, which is 0 and then 1. That
  // gives the path a little movement.
  for (int i = 0; i < 2; ++i) {
    k.F32(0).F32(0).F32(0).F32(1).F32(static_cast<float>(i)).F32(2).F32(0).F32(0.8f);
    k.U8(0).U8(0).U8(0).U8(0).F32(0).F32(0).F32(0).F32(0).F32(0);
  }
  root.FollowData("keys", k.bytes);
  return w.Finish();
}
// The object holds only the uid of its path. The path itself is found when the scene is set up.
std::vector<u8> FlyObjectBlob() {
  Tools::SchemaWriter w(Vuva::kFlythroughRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kFlyObject, Tools::TypeHash("Flythrough"), eBaseFlag_Enabled);
  root.SetU64("Flythrough_asset", kFlyPath);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

Tools::PackRecipe StudioPack(std::vector<Tools::BlobRecipe> extra = {}) {
  CamRecipe r;
  r.pos = {0, 1.5f, -8};
  r.rotation = {0.1f, 0.05f, 0};
  r.fov = 40;
  // The eight bytes sent are the Switch parameters as they lie in a pack, highest byte first: the
  // number 1, which is viewport 0, and then no instant switch.
  r.links = {TestSupport::LinkRecipe(zSceneEvent::SceneBegin, kCamEventSwitch, kStudioCamera)
                 .Send({0, 0, 0, 1, 0, 0, 0, 0})};
  std::vector<Tools::BlobRecipe> blobs = {
      SceneTest::PackBlob(kStudioCamera, "Camera", CameraBlob(kStudioCamera, r)),
      SceneTest::PackBlob(kTweakCurve, "Curve", TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)),
      SceneTest::PackBlob(kTweakOnCurve, "CamTweakCurve", CurveTweakBlob()),
      SceneTest::PackBlob(kFlyPath, "CameraFlyBlob", FlyPathBlob()),
      SceneTest::PackBlob(kFlyObject, "Flythrough", FlyObjectBlob())};
  // Records given by a derived fixture are added after the studio's own. The list was passed by
  // value, so its entries can be moved out.
  for (Tools::BlobRecipe& b : extra) blobs.push_back(std::move(b));
  Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
  pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2, std::move(blobs)));
  return pack;
}

class StudioScene : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return StudioPack(); }
  // Entering a scene runs the registered steps, hooks and services, so they must be in place
  // before a test calls Enter.
  void SetUp() override {
    PackedScene::SetUp();
    zGameRegisterSteps();
    zCameraRegisterHooks();
    zCameraRegisterServices();
    zViewportResetForTests();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
    zViewportSetSplitScreenMode(1, eSplitScreenOrientation_HORIZONTAL);
  }
  // The base fixture is taken down while the hooks are still registered. The viewports, hooks and
  // tweaks are globals and are cleared after that, so the next test starts without them.
  void TearDown() override {
    PackedScene::TearDown();
    zViewportResetForTests();
    zSceneClearHooks();
    zFrameClearHooks();
    zCameraTweakGlobal_Reset();
  }
  // The path's record type gets its fix-up routine for as long as the fixture lives. As a member
  // it is in place before SetUp runs.
  TestSupport::ScopedFix flyFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
};

TEST_F(StudioScene, TheStudiosFixedCameraTakesViewportZeroAtTheScenesStart) {
  ASSERT_TRUE(Enter());
  xBase* object = zSceneFindObject(kStudioCamera);
  ASSERT_NE(dynamic_cast<zCamFixed*>(object), nullptr);
  zCam* group = zViewportGetCamera(0);
  // The event link fires during Enter, so the pooled camera must already be on the viewport here,
  // before the first update.
  ASSERT_NE(group->primary, nullptr);
  EXPECT_EQ(group->primary->owner, kStudioCamera) << "kept through the viewports' set-up";
  EXPECT_TRUE(group->primary->started());
  zViewportUpdate(kDt);
  EXPECT_NEAR(group->mat.pos.z, -8.0f, 1e-6f);
  EXPECT_NEAR(group->mat.pos.y, 1.5f, 1e-6f);
  EXPECT_NEAR(group->iCam->fov, 40 * kDeg, 1e-6f);
  EXPECT_EQ(zViewportGetCamera(1)->primary, zViewportGetCamera(1)->follow_cam) << "the others keep their default";
}

TEST_F(StudioScene, TheScenesStepsAndSetUpReachTheCameraObjects) {
  zCameraTweakNS::zCamTweak t{};
  t.priority = 1;
  t.time = 0.5f;
  // A tweak and a mark in the table are left behind on purpose, as if from an earlier scene, so
  // that the checks after Enter can see them being cleared.
  zCameraTweakGlobal_Add(0x99, t);
  gCamFlySkipTable[0] = 0x1234;
  ASSERT_TRUE(Enter());
  EXPECT_EQ(sCamTweakCount, 0) << "the scene's initialisation reset the tweaks";
  EXPECT_EQ(gCamFlySkipTable[0], 0u) << "and the fly-throughs' seen table";
  auto* curveTweak = dynamic_cast<zCamTweakCurve*>(zSceneFindObject(kTweakOnCurve));
  ASSERT_NE(curveTweak, nullptr);
  EXPECT_NE(curveTweak->curve, nullptr) << "its set-up found the curve";
  auto* fly = dynamic_cast<zCameraFly*>(zSceneFindObject(kFlyObject));
  ASSERT_NE(fly, nullptr);
  EXPECT_NE(fly->ngFly, nullptr) << "its set-up found the path";
  EXPECT_EQ(FlyCamPool.mNumCameras, 3);

  // The reset below needs something to remove, and running the object also shows that its event
  // reaches the tweak list.
  zEntEvent(curveTweak, eEvent_Run);
  EXPECT_EQ(sCamTweakCount, 1);
  zSceneReset(false);
  EXPECT_EQ(sCamTweakCount, 0) << "a scene reset resets the tweaks";
}

// The studio with an environment record and the direction marker it names
// for the scene's shadows, both placed by the pack.
constexpr u64 kEnvironment = 0x260, kShadowMarker = 0x261;

// The shadow marker is named by uid. The focus points and falloffs are stored as they are and not
// as planes: near 4 with falloff 2 stands for planes from 2 to 4.
std::vector<u8> EnvironmentBlob() {
  Tools::SchemaWriter w(Vuva::kxEnvAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kEnvironment, Tools::TypeHash("Env"), eBaseFlag_Enabled);
  root.SetU64("shadowDirection", kShadowMarker);
  root.Set("dofEnabled", 1).Set("dofBlur", 0.5).Set("dofNearFocusPoint", 4).Set("dofNearFocusFalloff", 2);
  root.Set("dofFarFocusPoint", 30).Set("dofFarFocusFalloff", 10);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

class EnvironmentStudio : public StudioScene {
 protected:
  // The environment is listed ahead of the marker it names, so finding the shadow direction can't
  // depend on the order of the list.
  Tools::PackRecipe ScenePacks() const override {
    return StudioPack({SceneTest::PackBlob(kEnvironment, "Env", EnvironmentBlob()),
                       SceneTest::PackBlob(kShadowMarker, "Direction",
                                           TestSupport::DirectionBlob(kShadowMarker, {0, 3, 0}, 0.5f))});
  }
};

// The pack's environment becomes the scene's environment object when the
// scene is entered: its marker (created before it) gives the scene its
// shadow direction, and the viewports' set-up gives a default camera its
// depth of field (near focus 4 with falloff 2, far focus 30 with falloff
// 10, kept as they are).
TEST_F(EnvironmentStudio, ThePacksEnvironmentGivesTheShadowDirectionAndTheDefaultCamerasDepthOfField) {
  Graphics::Scene graphics;
  // The starting direction points along x, which the marker's can't be mistaken for, so the
  // comparison fails if nothing was written.
  graphics.defaultShadowDir = Math::Vector(1, 0, 0);
  // The primary scene points at a local object, so it is set just for the entry and cleared before
  // the first ASSERT can leave the test.
  World::WorldPrivate::primaryScene = &graphics;
  const bool entered = Enter();
  World::WorldPrivate::primaryScene = nullptr;
  ASSERT_TRUE(entered);
  auto* env = dynamic_cast<zEnv*>(zSceneFindObject(kEnvironment));
  ASSERT_NE(env, nullptr) << "the record's handle holds an environment object";
  // The same object must be found both by uid and as the scene's environment; two separate ones
  // would let changes to one go unseen by the other.
  EXPECT_EQ(globals.sceneCur->zen, env) << "the scene's environment";
  ASSERT_NE(env->envAsset, nullptr);
  EXPECT_EQ(env->envAsset->base.id, kEnvironment);

  xVec3 marker{};
  ASSERT_TRUE(zDirectionGetDirection(zSceneFindObject(kShadowMarker), marker));
  EXPECT_NEAR(graphics.defaultShadowDir.x, marker.x, 1e-6f) << "the marker's direction, not straight down";
  EXPECT_NEAR(graphics.defaultShadowDir.y, marker.y, 1e-6f);
  EXPECT_NEAR(graphics.defaultShadowDir.z, marker.z, 1e-6f);
  EXPECT_GT(marker.z, 0.5f) << "the marker's yaw turns it off straight down";

  // Viewport 1 keeps its default camera (the studio's camera takes viewport
  // 0 when the scene begins).
  zCam* group = zViewportGetCamera(1);
  ASSERT_EQ(group->primary, group->zCamGetDefault());
  const _CamBaseParams& p = group->zCamGetDefault()->camParams;
  EXPECT_EQ(p.dofEnabled, 1);
  EXPECT_FLOAT_EQ(p.dofBlur, 0.5f);
  EXPECT_FLOAT_EQ(p.dofNearFocusPoint, 4.0f);
  EXPECT_FLOAT_EQ(p.dofNearFocusFalloff, 2.0f);
  EXPECT_FLOAT_EQ(p.dofFarFocusPoint, 30.0f);
  EXPECT_FLOAT_EQ(p.dofFarFocusFalloff, 10.0f);
}

}  // namespace camera_fixed_test
