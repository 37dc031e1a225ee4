// The game cameras of the viewports: camera pools (round robin, forced
// reuse, scene exit, the pool table); the smoothed target points; the camera
// groups (stick input, the default camera, start heading, player targets);
// the follow camera (elevation range, swinging behind the motion, distance
// occlusion and its recovery, cuts, vertical mounting, path corners).
#include "Game/Camera/zCam.h"

#include "Core/x/xMemMgr.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Camera/zCameraTweakAssets.h"
#include "tools/SchemaWriter.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace camera_group_test {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 60;

// --- Pools --------------------------------------------------------------------------------------------------

class PoolCam : public xCam {
 public:
  // Counts itself apart from the constructor, so a camera that was built but refused by the pool
  // shows as released and not as created.
  void create() override {
    xCam::create();
    ++creates;
  }
  ~PoolCam() override { ++released; }
  void destroy() override { ++destroys; }
  void update(xScene&, float) override {}
  // Static, so the counts can still be read after the cameras are gone; SetUp zeroes them for each
  // test.
  static int creates, destroys, released;
};
int PoolCam::creates = 0;
int PoolCam::destroys = 0;
int PoolCam::released = 0;

struct PoolFixture : ::testing::Test {
  void SetUp() override {
    PoolCam::creates = PoolCam::destroys = PoolCam::released = 0;
    xMemInit();
  }
  void TearDown() override {
    // The cameras go while the memory manager still runs; the pool itself is a member and outlives
    // TearDown. Some tests have already called SceneExit, so a second call must do no harm.
    pool.SceneExit();
    xMemExit();
  }
  zCamPool<PoolCam> pool;
  void Fill(int n) {
    for (int i = 0; i < n; ++i) pool.AddCamera("");
  }
  // Gives -1 for a camera that is not in the pool, so a null from GetNextCamera never passes as
  // slot 0.
  int Slot(const xCam* cam) const {
    for (int i = 0; i < pool.mNumCameras; ++i)
      if (pool.mCameras[i] == cam) return i;
    return -1;
  }
};

TEST_F(PoolFixture, RoundRobinHandsOutFreeCamerasThenTakesSlotZeroFromEveryone) {
  EXPECT_EQ(pool.GetNextCamera(), nullptr) << "an empty pool";
  Fill(3);
  EXPECT_EQ(PoolCam::creates, 3);
  for (int i = 0; i < 3; ++i) {
    xCam* cam = pool.GetNextCamera();
    ASSERT_EQ(Slot(cam), i);
    // Starting it is what makes the slot busy: once all three run, the next request finds none
    // free.
    cam->start();
  }
  // All three run: all stop and slot 0 is handed out.
  xCam* forced = pool.GetNextCamera();
  EXPECT_EQ(Slot(forced), 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pool.mCameras[i]->started()) << "slot " << i;
  // Slot 0 was handed out but not started, so it is free; a search that always began at the bottom
  // would return it again.
  EXPECT_EQ(Slot(pool.GetNextCamera()), 1) << "the round goes on from slot 1, even with slot 0 free";
}

TEST_F(PoolFixture, StartedCamerasAreFoundByTheirOwnerOnly) {
  Fill(3);
  xCam* a = pool.GetNextCamera();
  a->SetOwner(0x77);
  a->start();
  xCam* b = pool.GetNextCamera();
  // Both cameras now carry 0x77, and only the started state tells them apart.
  b->SetOwner(0x77);
  EXPECT_EQ(pool.GetCamera(0x77), a);
  a->stop();
  EXPECT_EQ(pool.GetCamera(0x77), nullptr) << "b is owned by 0x77 but not started";
  EXPECT_EQ(pool.GetCamera(0x78), nullptr);
}

TEST_F(PoolFixture, SceneExitReleasesTheCamerasAndTheNextSceneStartsAtSlotZero) {
  Fill(3);
  pool.GetNextCamera()->start();
  // This moves the round on to slot 2 while slot 0 runs, so getting slot 0 after the exit shows
  // that both the cameras and the position were reset.
  pool.GetNextCamera();
  pool.SceneExit();
  EXPECT_EQ(PoolCam::destroys, 3);
  EXPECT_EQ(pool.mNumCameras, 0);
  EXPECT_EQ(pool.GetNextCamera(), nullptr);
  Fill(2);
  EXPECT_EQ(Slot(pool.GetNextCamera()), 0);
  // Two cameras are in already, so four of the six fit. Creations come to 3 + 2 + 4 = 9, and the
  // two refused ones are deleted at once.
  Fill(6);
  EXPECT_EQ(pool.mNumCameras, 6) << "a full pool takes no more";
  EXPECT_EQ(PoolCam::creates, 3 + 6) << "refused cameras are not created";
  EXPECT_EQ(PoolCam::destroys, 3);
  EXPECT_EQ(PoolCam::released, 3 + 2) << "the two refused cameras were released";
}

TEST_F(PoolFixture, TheTableStopsEveryPoolAndHoldsEight) {
  Fill(2);
  int entered = 0;
  // Each match adds 1, so the sum also catches a pool entered twice.
  for (zCamPoolBase* p : gCamPools) entered += p == &pool;
  EXPECT_EQ(entered, 1);
  pool.GetNextCamera()->start();
  pool.GetNextCamera()->start();
  zCamPoolBase::StopAllPools();
  EXPECT_FALSE(pool.mCameras[0]->started());
  EXPECT_FALSE(pool.mCameras[1]->started());

  std::vector<std::unique_ptr<zCamPool<PoolCam>>> more;
  // The fixture's pool holds an entry too, so a further eight cannot all get in.
  for (int i = 0; i < zCamPoolBase::kMaxPools; ++i) more.push_back(std::make_unique<zCamPool<PoolCam>>());
  for (zCamPoolBase* p : gCamPools) EXPECT_NE(p, nullptr);
  int listed = 0;
  for (auto& p : more)
    for (zCamPoolBase* e : gCamPools) listed += e == p.get();
  EXPECT_LT(listed, static_cast<int>(more.size())) << "pools beyond eight stay out of the table";
  more.clear();
  // The table was full before, so an empty entry can only come from one of the pools just
  // destroyed.
  int free = 0;
  for (zCamPoolBase* p : gCamPools) free += p == nullptr;
  EXPECT_EQ(free, listed) << "a destroyed pool clears its entry";
  pool.SceneExit();
}

// --- Target blender -------------------------------------------------------------------------------------------

TEST(TargetBlender, AGoalJumpIsFollowedAtOnceAndACountChangeBlendsOverTheBlendTime) {
  zTargetBlender b;
  b.Reset();
  b.SetBlendTime(1.0f, false);
  b.SetGoal({0, 0, 0}, 1);
  b.Update(kDt);
  // The jump is 10 units, but the count stays 1, and it is a change of count that starts a blend.
  b.SetGoal({10, 0, 0}, 1);
  EXPECT_EQ(b.Update(kDt).x, 10.0f) << "the same count: no blend";
  EXPECT_FALSE(b.mBlending);

  b.SetGoal({20, 0, 0}, 2);
  float x = 0;
  // Thirty frames are half the blend time, so 10 to 20 should stand at 15. One frame moves it by
  // 10 / 60 = 0.17, which the tolerance of 0.2 covers.
  for (int i = 0; i < 30; ++i) x = b.Update(kDt).x;
  EXPECT_TRUE(b.mBlending);
  EXPECT_NEAR(x, 15.0f, 0.2f) << "half way after half a second";
  for (int i = 0; i < 30; ++i) x = b.Update(kDt).x;
  EXPECT_NEAR(x, 20.0f, 1e-4f);
  // Sixty steps of 1/60 need not add up to exactly 1 in floats; two more frames put the blend past
  // its end, where the result is the goal itself.
  for (int i = 0; i < 2; ++i) x = b.Update(kDt).x;
  EXPECT_EQ(x, 20.0f);
  EXPECT_FALSE(b.mBlending);

  // A lazy blender does not advance while its goal stands still.
  zTargetBlender lazy;
  lazy.SetBlendTime(1.0f, true);
  lazy.SetGoal({0, 0, 0}, 1);
  lazy.Update(kDt);
  lazy.SetGoal({4, 0, 0}, 2);
  lazy.Update(0.5f);
  // The two updates add up to the whole blend time, yet the goal has not moved since it was set,
  // so the point must stay short of 4.
  const float held = lazy.Update(0.5f).x;
  EXPECT_EQ(held, lazy.mResult.x);
  EXPECT_LT(held, 4.0f);
  EXPECT_TRUE(lazy.mBlending);
}

// --- Groups and the follow camera ------------------------------------------------------------------------------

class GroupTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    // The base comes first, since the services and the global player list below build on what it
    // sets up.
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zViewportResetForTests();
    zCameraRegisterServices();
    zCameraTweakGlobal_Reset();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->viewportIndex = i;
    group = zViewportGetCamera(0);
  }
  void TearDown() override {
    // The cameras leave the scene before the viewports are reset, and the globals are put back so
    // that later tests do not inherit them.
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    zViewportResetForTests();
    zCameraTweakGlobal_Reset();
    globals.players = nullptr;
    globals.cameraControlOff = false;
    PlayerFixture::TearDown();
  }
  // Player 0 on viewport 0 at pos, facing yaw, a camera focus.
  PlayerTest::TestPlayer* Walker(const xVec3& pos, float yaw = 0.0f) {
    // Each walker takes the next id from 0x700 on, so a test that needs several never reuses one.
    PlayerTest::TestPlayer* p = Player(0x700 + walkers++, {pos, yaw});
    p->viewportIndex = 0;
    p->zPlayerFlags |= kPlayerCameraFocus;
    return p;
  }
  // Call it after Walker: the default camera takes its start heading, position and target count
  // from the player it finds.
  void Enter() {
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();
    Follow().analog = {0, 0};  // the stick at rest: the tests run the camera without its group
  }
  zCamFollow& Follow() { return *group->follow_cam; }
  zCam* group = nullptr;
  zScene scene;
  int walkers = 0;
};

TEST_F(GroupTest, TheDefaultCameraIsTheViewportsFollowCameraStartedBehindThePlayer) {
  Walker({3, 0, 5});  // facing +z
  Enter();
  ASSERT_EQ(group->follow_cam, &zCamNS::defaultCam[0]);
  EXPECT_EQ(group->zCamGetDefault(), group->follow_cam);
  EXPECT_EQ(group->primary, group->follow_cam);
  EXPECT_EQ(Follow().owner, 0x000000005A43414Dull);
  EXPECT_TRUE(Follow().GetFlags() & kCamFlagFollowsPlayers);
  EXPECT_TRUE(group->IsDriverCamera());
  // The angle points from the target to the camera, so it is the facing turned by half a turn; at
  // angle pi the camera has the smaller z.
  EXPECT_NEAR(Follow().basis.theta, kPi, 1e-5f) << "behind a player facing +z";
  EXPECT_LT(Follow().basis.loc.z, 5.0f);
  EXPECT_NEAR(Follow().basis.dist, 4.0f, 1e-5f);
}

// The scene's environment gives the default camera its depth of field at
// set-up: the camera keeps the focus points and falloffs as they are (it
// turns them into planes when it hands the viewport its depth of field).
TEST_F(GroupTest, TheDefaultCameraTakesTheEnvironmentsDepthOfField) {
  Walker({0, 0, 0});
  Enter();
  CameraObjects::DepthOfFieldScene environment(scene);
  ASSERT_EQ(scene.zen, &environment.object);
  // Enter ran before the environment existed, so the set-up is repeated; it is the set-up that
  // reads these values.
  group->zCamSceneSetup();
  const _CamBaseParams& p = Follow().camParams;
  EXPECT_EQ(p.dofEnabled, 1);
  EXPECT_FLOAT_EQ(p.dofBlur, 0.75f);
  EXPECT_FLOAT_EQ(p.dofNearFocusPoint, 3.0f);
  EXPECT_FLOAT_EQ(p.dofNearFocusFalloff, 1.0f);
  EXPECT_FLOAT_EQ(p.dofFarFocusPoint, 20.0f);
  EXPECT_FLOAT_EQ(p.dofFarFocusFalloff, 5.0f);
  environment.env.dofEnabled = 0;
  group->zCamSceneSetup();
  EXPECT_EQ(Follow().camParams.dofEnabled, 0) << "switched off by the environment";
}

TEST_F(GroupTest, StickInputByScenePlayerAndInversion) {
  PlayerTest::TestPlayer* p = Walker({0, 0, 0});
  zPlayerInputAI input;
  input.SetAnalog(1, {0.5f, 0.25f});
  p->playerInput = &input;
  Enter();
  group->camStickinessMultiplier = 0.75f;
  // The stick reads (0.5, 0.25). The vertical part is negated when not inverted and kept when
  // inverted, so y is -0.25 or 0.25; x is the other way round, kept when not inverted.
  struct Case {
    const char* what;
    u32 sceneID;
    bool controlOff;
    bool invertH, invertV;
    xVec2 analog;
  } cases[] = {
      {"horizontal inverted, vertical not", 0, false, true, false, {-0.5f, -0.25f}},
      {"neither inverted", 0, false, false, false, {0.5f, -0.25f}},
      {"both inverted", 0, false, true, true, {-0.5f, 0.25f}},
      {"camera control off", 0, true, false, false, {0, 0}},
  };
  for (const Case& c : cases) {
    zViewportSetInvertCameraControlHorizontal(0, c.invertH);
    zViewportSetInvertCameraControlVertical(0, c.invertV);
    globals.cameraControlOff = c.controlOff;
    // Two members share this name: the group's own holds the setting and the base's receives it.
    // Zeroing the base's copy shows in each case that the input step writes it, even with control
    // off.
    group->xCamGroup::camStickinessMultiplier = 0;
    group->DoAnalogInput();
    EXPECT_EQ(group->analog.x, c.analog.x) << c.what;
    EXPECT_EQ(group->analog.y, c.analog.y) << c.what;
    EXPECT_EQ(group->xCamGroup::camStickinessMultiplier, 0.75f) << c.what;
  }
  globals.cameraControlOff = false;

  // The menu scene leaves the last value; the first frame after it reads
  // the stick again.
  zScene menu;
  menu.sceneID = 0x4D4E5553;
  globals.sceneCur = &menu;
  // A value that neither the stick at 1 nor a cleared input could give, so it shows that the menu
  // scene leaves analog untouched.
  group->analog = {0.125f, 0.125f};
  input.SetAnalog(1, {1, 0});
  group->DoAnalogInput();
  EXPECT_EQ(group->analog.x, 0.125f);
  globals.sceneCur = nullptr;
  group->DoAnalogInput();
  // Plus 1, as the last row left both inversions off.
  EXPECT_EQ(group->analog.x, 1.0f);

  // A dead player or one without input gives no stick.
  p->playerInput = nullptr;
  group->DoAnalogInput();
  EXPECT_EQ(group->analog.x, 0.0f);
}

TEST_F(GroupTest, SetCameraZeroResetsReseedsAndRestartsTheDefaultCamera) {
  PlayerTest::TestPlayer* p = Walker({1, 0, 1});
  Enter();
  group->zCamUpdate(kDt);
  // The blenders move to a count of 2 so a blend would run.
  group->blendedLookat.SetGoal({9, 0, 9}, 2);
  group->blendedLookat.Update(kDt);
  ASSERT_TRUE(group->zCamIsChangingFocus());
  // Angle and player are both moved off their start values, so the checks below can pass only if
  // the camera is started anew.
  Follow().basis.theta = 1.0f;
  p->GetMat()->pos = {4, 2, 4};
  group->zCamSetCamera(0, true);
  EXPECT_FALSE(group->zCamIsChangingFocus());
  EXPECT_EQ(group->cameraLookAt.x, 4.0f) << "re-seeded from the player";
  EXPECT_EQ(group->zCamFloorMountY(), 2.0f);
  EXPECT_EQ(group->primary, group->follow_cam);
  EXPECT_NEAR(Follow().basis.theta, kPi, 1e-5f) << "restarted behind the player";
  EXPECT_NEAR(Follow().basis.origin.x, 4.0f, 1e-5f);
}

TEST_F(GroupTest, StartHeadingFollowsThePlayersFacing) {
  struct Case {
    float yaw;
    float theta;
  } cases[] = {{0, kPi}, {kPi / 2, 3 * kPi / 2}, {kPi, 0}};
  for (const Case& c : cases) {
    PlayerTest::TestPlayer* p = Walker({0, 0, 0}, c.yaw);
    xMat3x3Euler(p->GetMat(), c.yaw, 0, 0);
    Enter();
    // Theta is yaw plus pi, which for a yaw of pi is a full turn. Both sides are brought into one
    // turn, so that 2 pi and 0 compare equal.
    EXPECT_NEAR(std::fmod(Follow().basis.theta + 2 * kPi, 2 * kPi), std::fmod(c.theta + 2 * kPi, 2 * kPi), 1e-4f)
        << "yaw " << c.yaw;
    ReleaseEntities();
    // The next case's walker must be the only player, or the camera could start behind the old
    // one.
    container.numPlayers = 0;
  }
}

TEST_F(GroupTest, ADirectionMarkerGivesTheDefaultCameraItsStartHeading) {
  Walker({0, 0, 0});
  // The marker's record: header, location, then yaw, pitch, roll.
  TestSupport::RecordBytes b;
  b.U64(0x760).U32(PlayerTest::RowHash(Util::RTTID_Direction)).U32(1);
  b.F32(1).F32(0).F32(2).F32(0.5f).F32(0.1f).F32(0).U32(0).U32(0);
  Insert(0x760, PlayerTest::RowHash(Util::RTTID_Direction), b.bytes);
  Enter();
  group->zCamSetStartOrientation(0x760ull);
  EXPECT_EQ(Follow().resetBasis.theta, kPi + 0.5f);
  Follow().resetBasis.theta = 0;
  group->zCamSetStartOrientation(0x761ull);  // no such record
  // 0x700 is the walker: the id exists but has another type. The zero set above shows that neither
  // call writes a heading.
  group->zCamSetStartOrientation(0x700ull);  // not a direction marker
  EXPECT_EQ(Follow().resetBasis.theta, 0.0f);
}

TEST_F(GroupTest, PlayerTargetsFollowVisibilityAndTheFocusRule) {
  PlayerTest::TestPlayer* p = Walker({0, 0, 0});
  Enter();
  ASSERT_EQ(Follow().targetCount, 1);
  // Removal asks for a visible player, which is why the target can be taken away only after hidden
  // is cleared.
  p->hidden = true;
  group->RemovePlayerTarget(0);
  EXPECT_EQ(Follow().targetCount, 1) << "a hidden player's removal changes nothing";
  p->hidden = false;
  group->RemovePlayerTarget(0);
  EXPECT_EQ(Follow().targetCount, 0);
  group->AddPlayerTarget(1);
  EXPECT_EQ(Follow().targetCount, 0) << "the follow target serves player 0 only";
  p->zPlayerFlags |= 0x08000000u;
  group->AddPlayerTarget(0);
  EXPECT_EQ(Follow().targetCount, 0) << "a camera-ignored player";
  p->zPlayerFlags &= ~0x08000000u;
  group->AddPlayerTarget(0);
  // Only the flag was in the way: the same call adds the target once it is cleared.
  EXPECT_EQ(Follow().targetCount, 1);
}

// The follow camera run on its own, its stick set directly.
class FollowTest : public GroupTest {
 protected:
  void Run(int frames, const xVec3& velocity = {0, 0, 0}) {
    for (int i = 0; i < frames; ++i) {
      walker->GetMat()->pos += velocity * kDt;
      Follow().update(scene, kDt);
      zCameraTweakGlobal_Update(kDt);  // as the group's frame does
    }
  }
  float ViewAngleTo(const xVec3& dir) const {
    const zCamBasis& b = group->follow_cam->basis;
    xVec3 v = b.origin - b.loc;
    // Flattened, so the camera's height does not count as an angle off the heading.
    v.y = 0;
    const float c = (v.x * dir.x + v.z * dir.z) / (v.length() * std::sqrt(dir.x * dir.x + dir.z * dir.z));
    return std::acos(std::clamp(c, -1.0f, 1.0f));
  }
  PlayerTest::TestPlayer* walker = nullptr;
};

TEST_F(FollowTest, TheElevationStaysWithinItsArcForAnyStick) {
  walker = Walker({0, 0, 0});
  Enter();
  for (float y : {1.0f, -1.0f, 0.3f, -0.6f}) {
    // The stick changes without a restart, so each run begins where the last one ended, at first
    // from the top of the arc to the bottom.
    Follow().analog = {0.2f, y};
    // Both start beyond the arc on the wrong side, so the first frame replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 900; ++i) {
      Run(1);
      lo = std::min({lo, Follow().restConfig.phi, Follow().basis.phi});
      hi = std::max({hi, Follow().restConfig.phi, Follow().basis.phi});
    }
    EXPECT_GE(lo, -7 * kDeg - 1e-5f) << "stick " << y;
    EXPECT_LE(hi, 69 * kDeg + 1e-5f) << "stick " << y;
    if (y == 1.0f) {
      EXPECT_NEAR(Follow().restConfig.phi, 69 * kDeg, 1e-3f);
    }
    if (y == -1.0f) {
      EXPECT_NEAR(Follow().restConfig.phi, -7 * kDeg, 1e-3f);
    }
  }
}

TEST_F(FollowTest, APlayerWalkingAwaySwingsTheCameraBehindOnlyPastFifteenDegrees) {
  struct Case {
    float heading;  // of the walk, from the view direction
    bool swings;
  } cases[] = {{10 * kDeg, false}, {60 * kDeg, true}, {120 * kDeg, true}};
  for (const Case& c : cases) {
    walker = Walker({0, 0, 0});
    Enter();  // behind the player: looking along +z
    // The player turns to the heading and walks at 3 units a second.
    const xVec3 dir{std::sin(c.heading), 0, std::cos(c.heading)};
    xMat3x3Euler(walker->GetMat(), c.heading, 0, 0);
    // Half a second is enough to tell whether the swing has begun: at 10 degrees the automatic
    // turn must be exactly 0, at 60 and 120 it must not.
    Run(30, dir * 3.0f);
    if (c.swings) {
      EXPECT_NE(Follow().inputVel.auto_theta, 0.0f) << c.heading;
      Run(600, dir * 3.0f);
      EXPECT_LT(ViewAngleTo(dir), 15 * kDeg) << "behind the motion, heading " << c.heading;
      // It trails at a steady distance a little beyond its rest distance of 4.
      const float d = (Follow().basis.loc - Follow().basis.origin).length();
      // Two more seconds: comparing the two distances tells a steady trail from one that is still
      // falling behind.
      Run(120, dir * 3.0f);
      const float later = (Follow().basis.loc - Follow().basis.origin).length();
      EXPECT_GT(d, 4.0f);
      EXPECT_LT(d, 5.0f);
      EXPECT_NEAR(later, d, 0.01f) << "keeps its distance";
    } else {
      EXPECT_EQ(Follow().inputVel.auto_theta, 0.0f) << c.heading;
      Run(300, dir * 3.0f);
      EXPECT_EQ(Follow().inputVel.auto_theta, 0.0f);
    }
    ReleaseEntities();
    container.numPlayers = 0;
  }
}

TEST_F(FollowTest, TheSwingStartsJustPastFifteenDegreesOfHeading) {
  walker = Walker({0, 0, 0});
  Enter();
  zCamFollow& cam = Follow();
  // The camera looks along +z; the target moves 0.2 units a frame (its own
  // motion, not the player's facing, gives the direction past 0.1).
  zCamBasis b = cam.basis;
  b.origin = {0, 0.6f, 0};
  b.loc = {0, 0.6f, -4};
  struct Case {
    float heading;
    bool swings;
  } cases[] = {{14.5f * kDeg, false}, {15.5f * kDeg, true}, {-15.5f * kDeg, true}, {-14.5f * kDeg, false}};
  for (const Case& c : cases) {
    // Fresh copies for each case, since the call may change them and a swing begun in one row must
    // not carry into the next.
    zCamRestConfig rest = cam.restConfig;
    rest.userPlaced = false;
    const xVec3 motion = xVec3{std::sin(c.heading), 0, std::cos(c.heading)} * 0.2f;
    zCamVelocity vel;
    zCamBasis goal = b;
    cam.update_goal(kDt, b, rest, nullptr, 0, b.origin, motion, vel, goal);
    EXPECT_EQ(vel.auto_theta != 0.0f, c.swings) << c.heading / kDeg << " degrees";
    if (c.swings) {
      EXPECT_EQ(vel.auto_theta > 0.0f, c.heading > 0.0f) << "round towards the motion, " << c.heading / kDeg;
    }
  }
}

TEST_F(FollowTest, TheElevationReturnsToRestSoonAfterTheStickLetsGo) {
  walker = Walker({0, 0, 0});
  Enter();
  Follow().analog = {0, 1};
  int lift = 0;
  while (Follow().basis.phi < 64 * kDeg && lift < 2000) {
    Run(1);
    ++lift;
  }
  ASSERT_GE(Follow().basis.phi, 64 * kDeg) << "the stick lifts the camera";
  Follow().analog = {0, 0};
  int frames = 0;
  while (std::fabs(Follow().basis.phi - 18 * kDeg) > 2 * kDeg && frames < 2000) {
    Run(1, {0, 0, 3});  // the player walks off, away from the camera
    ++frames;
  }
  // At 60 frames a second the two limits are two and a half seconds and half a second.
  EXPECT_LT(frames, 150) << "the automatic elevation builds up from frame to frame";
  EXPECT_GT(frames, 30) << "but it is not a cut";
}

TEST_F(FollowTest, DistanceOcclusionSwitchesOnAndOffWithHysteresis) {
  walker = Walker({0, 0, 0});
  Enter();
  zCamFollow& cam = Follow();
  ASSERT_NEAR(zCamFollowNS::getCurrentDefaultDistance(cam.restConfig, 0), 4.0f, 1e-6f);
  // The order matters, since each result depends on the one before. It switches on between 4.9 and
  // 5.0 and off between 4.25 and 4.2, so 4.5 stays on while a later 4.9 stays off.
  struct Step {
    float dist;
    bool on;
  } steps[] = {{4.0f, false}, {4.9f, false}, {5.0f, true}, {4.5f, true}, {4.25f, true}, {4.2f, false}, {4.9f, false}};
  for (const Step& s : steps) {
    zCamBasis goal = cam.basis;
    goal.dist = s.dist;
    // The distance was changed in polar form only; this brings the goal's position into line with
    // it.
    zCamDriver::polar_to_cart(goal);
    zCamRestConfig rest = cam.restConfig;
    zCamVelocity vel;
    bool collided = false;
    EXPECT_EQ(cam.update_collision(kDt, cam.basis, {}, rest, goal, vel, collided), s.on) << "at " << s.dist;
  }
  walker->hidden = true;
  zCamBasis goal = cam.basis;
  goal.dist = 9;
  zCamRestConfig rest = cam.restConfig;
  zCamVelocity vel;
  bool collided = false;
  EXPECT_FALSE(cam.update_collision(kDt, cam.basis, {}, rest, goal, vel, collided)) << "a hidden player";
  goal.dist = 1.0f;
  cam.update_collision(kDt, cam.basis, {}, rest, goal, vel, collided);
  EXPECT_EQ(goal.dist, 1.6f) << "the nearest distance";
}

TEST_F(FollowTest, RecoveryWalksBackRoundTheCornersOrCutsWhenThereAreNone) {
  walker = Walker({0, 0, 0});
  Enter();
  zCamFollow& cam = Follow();
  // No corners: a cut to 30 degrees round at once.
  cam.targetHistory.reset({0, 0.6f, 0});
  zCamBasis cur = cam.basis, goal = cam.basis;
  // Differs from the goal's angle, so the check shows that the 30 degrees are counted from the
  // current camera: 1 + 0.5236 = 1.5236.
  cur.theta = 1.0f;
  xVec3 origin;
  EXPECT_TRUE(cam.update_occlude(kDt, cur, cam.restConfig, goal, origin));
  EXPECT_NEAR(goal.theta, 1.0f + 30 * kDeg, 1e-5f);
  EXPECT_NEAR((goal.loc - goal.origin).length(), goal.dist, 1e-3f);

  // A corner 6 units back: the goal moves towards a point above it.
  cam.targetHistory.reset({0, 0.6f, -6});
  cam.targetHistory.add({0, 0.6f, 0});
  cam.targetHistory.add({0.1f, 0.6f, 0.5f});
  ASSERT_GE(cam.targetHistory.indexCount, 2);
  cur = cam.basis;
  goal = cam.basis;
  const xVec3 before = goal.loc;
  // False means no cut: the goal moves part of the way and the camera is told to hold still.
  EXPECT_FALSE(cam.update_occlude(kDt, cur, cam.restConfig, goal, origin));
  EXPECT_GT((goal.loc - before).length(), 0.0f);
  EXPECT_TRUE(cam.restConfig.holdStill);
}

TEST_F(FollowTest, TheMountRisesAtItsSmoothingRateAndNeverLagsMoreThanItsLimit) {
  walker = Walker({0, 0, 0});
  walker->zPlayerFlags |= kPlayerFloorCollision | kPlayerCollisionOn;
  Enter();
  zCamFollowTarget& t = playerFollowTargets;
  ASSERT_EQ(t.mount_height, 0.0f);
  walker->GetMat()->pos.y = 2.0f;  // onto a platform
  // In one update the base covers 0.8 of the 2 units, and the mount covers 0.04 of that, 0.032.
  t.update(kDt, Follow().GetBlendValues());
  EXPECT_NEAR(t.loc_base.y, 0.8f, 1e-6f);
  EXPECT_NEAR(t.mount_height, 0.04f * 0.8f, 1e-6f) << "the mount smoothing rate, not the step";
  float lowest = 0;
  for (int i = 0; i < 120; ++i) {
    t.update(kDt, Follow().GetBlendValues());
    lowest = std::min(lowest, t.mount_offset);
    EXPECT_LE(t.mount_offset, 0.0f);
  }
  // Exact, as the offset is held at the limit; the mount is slower than the base, which would
  // otherwise draw further ahead.
  EXPECT_EQ(lowest, -1.4f) << "held at 1.4 below";
  EXPECT_NEAR(t.mount_height, 2.0f, 0.05f) << "caught up";
  walker->GetMat()->pos.y = -3.0f;  // a drop
  for (int i = 0; i < 10; ++i) {
    t.update(kDt, Follow().GetBlendValues());
    // Downwards there is no lag: a mount left behind in a drop would be above the player.
    EXPECT_EQ(t.mount_offset, 0.0f) << "the mount never sits above the player";
  }
  EXPECT_NEAR(t.loc.y, t.blended_loc.y, 1e-6f);
}

TEST(TargetHistory, OnlyRealTurnsStoreCorners) {
  struct Case {
    const char* what;
    std::vector<xVec3> path;
    int corners;
  } cases[] = {
      {"straight on", {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1},
      {"a right angle", {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {2, 0, 2}}, 2},
      {"wiggles under 0.01", {{1, 0, 0}, {1.004f, 0, 0.004f}, {1.0f, 0, 0.008f}, {1.004f, 0, 0.004f}}, 1},
      {"a jump of more than 3", {{1, 0, 0}, {5, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    zCamTargetHistory h;
    // The cosine of about 14 degrees; a right angle, with cosine 0, is far beyond it.
    h.cosangle = 0.9701425f;
    h.reset({0, 0, 0});
    for (const xVec3& p : c.path) h.add(p);
    // Even a straight path gives 1, so a real turn or a long jump shows as 2.
    EXPECT_EQ(h.indexCount - 1, c.corners) << c.what;
  }
}

// The driver parameter asset as the tools' writer lays it out: the camera
// base parameters, then the driver's record at byte 32, big-endian.
TEST(DriverParamRecord, TheWriterPlacesTheDriversFieldsAfterTheBaseParameters) {
  Tools::SchemaWriter w(Vuva::kCamDriverParamWrapRecord);
  auto root = w.Root();
  root.Embed("base").Set("dofBlur", 0.5);
  auto driver = root.Embed("driver");
  driver.Set("target.teleport_dist", 12.0).Set("input.input_theta_max", 0.75).Set("FOV", 1.25);
  driver.Set("goal.use_separate_y_blend", 1).Set("collision.ignore_collision", 1);
  const std::vector<u8> blob = w.Finish();
  ASSERT_EQ(blob.size(), 32u + 144u);
  auto at = [&](size_t off) {
    // Put together byte by byte from big-endian, so it reads the same on any host.
    u32 v = (u32{blob[off]} << 24) | (u32{blob[off + 1]} << 16) | (u32{blob[off + 2]} << 8) | blob[off + 3];
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  };
  using P = Vuva::CamDriverParamWrap::_CamDriverParams;
  EXPECT_EQ(at(offsetof(_CamBaseParams, dofBlur)), 0.5f);
  EXPECT_EQ(at(32 + offsetof(P, target.teleport_dist)), 12.0f);
  EXPECT_EQ(at(32 + offsetof(P, input.input_theta_max)), 0.75f);
  EXPECT_EQ(at(32 + offsetof(P, FOV)), 1.25f);
  EXPECT_EQ(blob[32 + offsetof(P, goal.use_separate_y_blend)], 1);
  EXPECT_EQ(blob[32 + offsetof(P, collision.ignore_collision)], 1);
  // Read back in place, the record gives the same values.
  const auto* p = reinterpret_cast<const P*>(blob.data() + 32);
  // The fields stay big-endian in memory, and the conversion to float turns them round.
  EXPECT_EQ(static_cast<float>(p->input.input_theta_max), 0.75f);
  EXPECT_EQ(static_cast<float>(p->FOV), 1.25f);
}

}  // namespace camera_group_test
