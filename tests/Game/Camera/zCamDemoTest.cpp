// Demos through the software pipe, each run twice and written the same both
// times: the follow camera behind a player walking a recorded path (it
// starts behind, swings behind the motion and keeps its distance), the
// two-player camera keeping two walking players in frame, a studio seen
// through a fixed camera, then a targeted one keeping a walking player
// centred, then a fly-through that hands the view back, and a mini-game
// camera sliding after two players stepping apart.
#include "Core/x/xEvent.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/View.h"
#include "Engine/Video/Cinematic.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCam2Player.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Camera/zCamDriver.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Camera/zCamMG2P.h"
#include "Game/Camera/zCameraCurve.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Camera/zCamSpline.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/Camera/CameraFilm.h"
#include "tests/Game/Camera/CameraObjects.h"
#include "tests/Game/Camera/CurveCameraObjects.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/CameraFlyPath.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace camera_demo_test {

constexpr float kPi = 3.14159265358979f;
constexpr float kDt = 1.0f / 60;
// The marker colours twice over: as packed words for Shoot and as separate red, green and blue
// bytes for Find. 0xFF2828 is 255, 40, 40 and 0xFFDC28 is 255, 220, 40, so the two forms of a
// colour have to be changed together, or the search misses the marker.
constexpr u32 kRed = 0xFF2828FFu, kYellow = 0xFFDC28FFu;
constexpr u8 kRedRgb[3] = {255, 40, 40}, kYellowRgb[3] = {255, 220, 40};

// A recorded walk: way points passed at a steady speed.
struct Walk {
  std::vector<xVec3> points;
  float speed;
  // Where the walker is after t seconds (the last point once done), and the
  // heading of the leg it is on.
  xVec3 At(float t, float* heading = nullptr) const {
    // The distance still to walk, used up leg by leg. At speed 3 over (0,0,0), (0,0,6), (8,0,6), t
    // = 3 gives 9: the first leg takes 6, and the 3 left lead to (3,0,6) on the second.
    float left = t * speed;
    for (size_t i = 1; i < points.size(); ++i) {
      const xVec3 d = points[i] - points[i - 1];
      const float len = d.length();
      // Written before the range test, so a finished walk keeps the heading of its last leg. It is
      // 0 along +z and pi / 2 along +x. With a single point nothing is written, which is why
      // callers start theirs at 0.
      if (heading) *heading = std::atan2(d.x, d.z);
      // The first two points have to differ: at t = 0 a first leg without length would divide zero
      // by zero.
      if (left <= len) return points[i - 1] + d * (left / len);
      left -= len;
    }
    return points.back();
  }
};

using CameraObjects::ScenePlayers;

// The two-player camera shown as its matrix each frame.
struct ShownTwoPlayer : zCam2Player {
  // The matrix is refreshed after the base update, so that it shows this frame's pose and not the
  // one before.
  void update(xScene& scene, float dt) override {
    zCam2Player::update(scene, dt);
    refresh_mat();
  }
};

// Fixture for the filmed demos. Each test hands Twice a lambda that builds its players and cameras
// from nothing, because Twice takes the groups out of the scene and empties the player list after
// each round. Within a frame the order is the same throughout: move the players, update the
// camera, shoot.
class CameraDemo : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    globals.players = &container;
    group = CameraObjects::StartCameraGroups();
    // The settings are global and outlive the test, so the old value is kept for TearDown to put
    // back.
    savedFov = globals.settings.CameraFOV;
    globals.settings.CameraFOV = 50 * kPi / 180;  // the settings' default
  }
  void TearDown() override {
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    zViewportResetForTests();
    zCameraTweakGlobal_Reset();
    zSceneClearHooks();
    zFrameClearHooks();
    // A fly-through still running when a test ends would otherwise leave its pointer in the
    // globals for the next test.
    globals.runningCameraFly = nullptr;
    globals.settings.CameraFOV = savedFov;
    globals.players = nullptr;
    PlayerFixture::TearDown();
  }
  PlayerTest::TestPlayer* Walker(const xVec3& at, float yaw) {
    // The first is player 0 of the game's container too (it holds one).
    const bool first = players.list.empty();
    if (first) container.numPlayers = 0;
    // The counter runs on through both rounds, so no uid comes back: a demo with two players uses
    // 0x700 and 0x701, then 0x702 and 0x703. The last uid is kept for a camera that has to name
    // its target.
    lastWalker = 0x700 + walkers++;
    PlayerTest::TestPlayer* p = Player(lastWalker, {}, first);
    players.list.push_back(p);
    p->viewportIndex = 0;
    p->zPlayerFlags |= kPlayerCameraFocus;
    Place(p, at, yaw);
    return p;
  }
  static void Place(zNetPlayer* p, const xVec3& at, float yaw) {
    xMat3x3Euler(p->GetMat(), yaw, 0, 0);
    p->GetMat()->pos = at;
  }
  // One frame of a walker on its walk: placed, the group updated, the
  // frame shot with the walker as a red marker.
  void WalkAndShoot(CameraFilm::Film& film, zNetPlayer* p, const Walk& walk, int frame) {
    float heading = 0;
    // The time comes from the frame number and not from a running sum, so both rounds put the
    // walker on exactly the same spots. It is placed before the group's update, so camera and
    // marker belong to the same moment when shot.
    const xVec3 at = walk.At(frame * kDt, &heading);
    Place(p, at, heading);
    group->zCamUpdate(kDt);
    film.Shoot(group->iCam->frame, group->fov, {{p->GetPosition(), 0.6f, kRed}});
  }
  // Runs the demo twice; the two runs' files must agree byte for byte.
  void Twice(const char* name, const std::function<void(CameraFilm::Film&, bool)>& run) {
    std::vector<std::vector<u8>> first;
    for (int round = 0; round < 2; ++round) {
      CameraFilm::Film film(name);
      film.Start();
      // Only the first round checks the pictures; the second is there to be compared. An ASSERT
      // failing inside the lambda leaves just the lambda, so the film is still stopped and removed
      // and the second round still runs. The file counts may then differ as well, which makes the
      // lambda's own message the one to read first.
      run(film, round == 0);
      film.Stop();
      // The files' bytes are taken before the film is removed, as the first round's have to last
      // until the second has been shot.
      std::vector<std::vector<u8>> files = film.Files();
      film.Remove();
      ASSERT_FALSE(files.empty());
      for (const auto& f : files) ASSERT_GT(f.size(), 100u) << "a PNG file was written";
      if (round == 0) {
        first = files;
      } else {
        ASSERT_EQ(files.size(), first.size());
        // Compared as a plain truth value, so a failure prints the demo's name and frame instead
        // of the bytes of a picture. Frames count from 1 here, but from 0 in the lambdas'
        // messages.
        for (size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(files[i] == first[i]) << name << " frame " << i + 1;
      }
      for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
      players.list.clear();
    }
  }

  ScenePlayers players;
  ShownTwoPlayer twoPlayer;  // outlives the groups that show it
  float savedFov = 0;
  zCam* group = nullptr;
  int walkers = 0;
  u64 lastWalker = 0;
};

TEST_F(CameraDemo, TheFollowCameraStartsBehindSwingsBehindTheMotionAndKeepsItsDistance) {
  const Walk walk{{{0, 0, 0}, {0, 0, 6}, {8, 0, 6}, {8, 0, 0}}, 3.0f};
  Twice("follow", [&](CameraFilm::Film& film, bool checks) {
    PlayerTest::TestPlayer* p = Walker(walk.At(0), 0);
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();
    float x, y;
    // The walk is 6 + 8 + 6 = 20 long and takes 6.67 seconds at speed 3, so the camera has the
    // last third of a second to settle behind a player standing still.
    const float seconds = 7.0f;
    for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
      WalkAndShoot(film, p, walk, frame);
      if (!checks) continue;
      const float d = (group->mat.pos - p->GetPosition()).length();
      EXPECT_GT(d, 3.0f) << "frame " << frame;
      EXPECT_LT(d, 6.5f) << "frame " << frame;
      ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "the player is in view, frame " << frame;
      if (frame == 0) {
        EXPECT_NEAR(x, 320, 8) << "behind the player";
        EXPECT_GT(y, 240) << "looking down on it";
        EXPECT_LT(group->mat.pos.z, -3.0f);
      }
    }
    if (!checks) return;
    // The last leg heads along -z: the camera looks that way, from behind.
    EXPECT_LT(group->mat.at.z, -0.95f);
    // The player ends at z = 0 facing -z, so behind it means a camera beyond z = 3, the mirror of
    // the first frame's check.
    EXPECT_GT(group->mat.pos.z, p->GetPosition().z + 3.0f);
    EXPECT_NEAR(x, 320, 30);
  });
}

TEST_F(CameraDemo, TheTwoPlayerCameraKeepsBothPlayersInFrame) {
  // Both walks are longer than the 10 units covered in the 300 frames, about 11.1 and 10.5, so
  // neither player stops. They start 4 apart and are widest, about 7, near the third second.
  const Walk a{{{-2, 0, 0}, {-3, 0, 6}, {0, 0, 10}}, 2.0f};
  const Walk b{{{2, 0, 0}, {4, 0, 5}, {5, 0, 10}}, 2.0f};
  Twice("two-player", [&](CameraFilm::Film& film, bool checks) {
    PlayerTest::TestPlayer* pa = Walker(a.At(0), 0);
    PlayerTest::TestPlayer* pb = Walker(b.At(0), 0);
    group->SceneEnter(nullptr);
    ShownTwoPlayer& cam = twoPlayer;
    cam.create();
    group->zCamReset(true);
    // An update without time passing, made once the players stand in place: the two-player camera
    // takes its start pose from the group's look-at point, so the group goes first.
    group->zCamUpdate(0.0f);
    cam.start_position_aim();
    group->transition_to(cam, nullptr, true, true);
    // Aimed again now that it is the group's camera, so the first frame shot starts from this
    // pose.
    cam.start_position_aim();
    for (int frame = 0; frame < 300; ++frame) {
      // Both players are moved before the one group update. WalkAndShoot would update the camera
      // between them, and it draws a single marker.
      float ha = 0, hb = 0;
      const xVec3 atA = a.At(frame * kDt, &ha), atB = b.At(frame * kDt, &hb);
      Place(pa, atA, ha);
      Place(pb, atB, hb);
      group->zCamUpdate(kDt);
      film.Shoot(group->iCam->frame, group->fov, {{pa->GetPosition(), 0.6f, kRed}, {pb->GetPosition(), 0.6f, kYellow}});
      if (!checks) continue;
      float x, y;
      ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "frame " << frame;
      EXPECT_GT(x, 8) << "frame " << frame;
      EXPECT_LT(x, 632) << "frame " << frame;
      ASSERT_TRUE(film.Find(kYellowRgb, x, y)) << "frame " << frame;
      EXPECT_GT(x, 8);
      EXPECT_LT(x, 632);
    }
    group->SceneExit();
  });
}


// A minimal driven camera over a marker moving along a line: it keeps the
// marker in view at its rest distance, and a tweak raising the pivot blends
// the view up over the tweak's blend time.
class MarkerTarget : public zCamTarget {
 public:
  void reset() override { loc = loc_unrooted = loc_base = pos; }
  bool update(float, const _BlendValues*) override {
    // Taken before loc is overwritten, or the motion would come out as zero. For a marker at 2
    // units a second it is about 0.033 along z each frame.
    loc_motion = pos - loc;
    loc = loc_unrooted = loc_base = pos;
    return false;
  }
  xVec3 pos{0, 0, 0};
};

// A driver with one target of its own. Begin has to run before the first update, as it creates the
// camera, adds the target and sets the starting pose.
class RestingDriver : public zCamDriver {
 public:
  // The number is ignored, as there is only the marker to add. The base's version taking a target
  // has to be called by its class name, because this override hides it.
  void AddTarget(int) override { zCamDriver::AddTarget(&target); }
  void RemoveTarget(int) override { zCamDriver::RemoveTarget(&target); }
  void Begin(float dist, float phi) {
    create();
    restConfig.dist = dist;
    restConfig.phi = phi;
    set_start_theta(kPi);  // behind a marker walking along +z
    AddTarget(0);
    reset(targetLoc, basis, restConfig);
    // The goal and the look point start equal to the pose just reset, so the first update has no
    // gap to close.
    blendedGoalBasis = basis;
    lookLoc = basis.origin;
  }
  MarkerTarget target;
};

TEST_F(CameraDemo, ADrivenCameraKeepsItsMarkerAtRestDistanceAndATweakLiftsTheView) {
  Twice("driven", [&](CameraFilm::Film& film, bool checks) {
    // Tweaks are kept globally, so a round must not start with the one added by the round before.
    zCameraTweakGlobal_Reset();
    RestingDriver cam;
    cam.Begin(6.0f, 0.3f);
    xScene scene{};
    float midBlend = -1;
    for (int frame = 0; frame < 240; ++frame) {
      // Added before this frame's update, so frame 135 is the 16th step of 1/60 second: 0.27 of
      // the 0.5 second blend, a little over half of the 2 unit lift.
      if (frame == 120) {
        zCameraTweakNS::zCamTweak t{};
        t.priority = 1;
        t.time = 0.5f;
        t.pivotHeight = 2.0f;
        t.dirYawRange = 180;
        t.dirPitchRange = 90;
        zCameraTweakGlobal_Add(0x7E, t);
      }
      // The marker and the tweaks move on before the camera, which works from both in its update.
      cam.target.pos = {0, 0, 2.0f * frame * kDt};
      zCameraTweakGlobal_Update(kDt);
      cam.update(scene, kDt);
      film.Shoot(cam.mat, cam.fov, {{cam.target.pos, 0.6f, kRed}});
      if (!checks) continue;
      float x, y;
      ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "frame " << frame;
      EXPECT_NEAR(x, 320, 10) << "frame " << frame;
      // From one second in, when the camera has settled, until the tweak. After that the pivot is
      // above the marker, and the distance to the marker itself is no longer the rest distance.
      if (frame >= 60 && frame < 120) {
        EXPECT_NEAR((cam.basis.loc - cam.target.pos).length(), 6.0f, 0.6f) << "frame " << frame;
      }
      if (frame == 135) midBlend = cam.basis.origin.y;
    }
    if (!checks) return;
    EXPECT_GT(midBlend, 0.5f);
    EXPECT_LT(midBlend, 1.5f) << "half way through the tweak's blend";
    // Compared exactly: the blend has to land on the tweak's height, not just come near it.
    EXPECT_EQ(cam.basis.origin.y, 2.0f);
    zCameraTweakGlobal_Reset();
  });
}

// A studio: a fixed camera with its stored pose, then a targeted one keeping
// a walking player centred, then a fly-through along its path that hands
// the view back to the targeted camera when it ends.
class StudioDemo : public CameraDemo {
 protected:
  void SetUp() override {
    CameraDemo::SetUp();
    Video::cinematicModule.Startup(2);
    previousView = Graphics::HackGetScreenView();
    view.Create();
    screen.Create(&pp);
    view.AddViewport(&screen);
    view.flags |= Graphics::Node::kAttached;
    screen.flags |= Graphics::Node::kAttached;
    Graphics::HackSetScreenView(&view);
  }
  void TearDown() override {
    // These handles point at the fixture's players, so they are cleared before the base TearDown
    // takes the players down. The cinematic module stays up until the groups have left the scene.
    for (World::EntityHandleBase* h : bound) h->entity = nullptr;
    CameraDemo::TearDown();
    Video::cinematicModule.Shutdown(2);
    Graphics::HackSetScreenView(previousView);
  }
  // The uid is given twice, here and inside the blob, and the two have to agree. T has to be the
  // class that tid stands for.
  template <class T>
  T* Object(u64 uid, unsigned tid, const std::vector<u8>& blob) {
    return Activate<T>(Insert(uid, PlayerTest::RowHash(tid), blob));
  }
  // A path from (-6, 4, -8) to (6, 4, -8) over two seconds, looking along +z.
  World::CameraFlyBlobEntity* Path(u64 uid) {
    return Activate<World::CameraFlyBlobEntity>(Insert(uid, Util::g_rttidDataTable[Util::RTTID_CameraFlyBlob].wmlType,
                                                       TestSupport::CameraFlyPathBlob(1.0, {{-6, 4, -8}, {0, 4, -8}, {6, 4, -8}})));
  }
  zCameraFly* Fly(u64 uid, u64 path) {
    Tools::SchemaWriter w(Vuva::kFlythroughRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCameraFly::kRTTID), eBaseFlag_Enabled);
    root.SetU64("Flythrough_asset", path);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* fly = Activate<zCameraFly>(Insert(uid, PlayerTest::RowHash(zCameraFly::kRTTID), w.Finish()));
    // Runs the scene setup phase by hand for this one object. Afterwards ngFly has to be the path,
    // so the path is inserted before the fly-through that names it.
    zSceneRunTypeHook(eSceneTypePhase_SceneSetup, zCameraFly::kRTTID, fly, fly->GetHandle());
    return fly;
  }
  static void Switch(xBase* object) {
    Vuva::EventAny p(8);
    p.SetS32(0, 1);
    zEntEvent(object, kCamEventSwitch, &p);
  }

  // Lasts as long as the fixture, so it is in place before Path inserts a blob of this type.
  TestSupport::ScopedFix flyFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
  std::vector<World::EntityHandleBase*> bound;
  Graphics::View* previousView = nullptr;
  Graphics::ScreenView view;
  Graphics::PostProcess pp;
  Graphics::Viewport screen{Graphics::Viewport::VIEWPORT_3D};
};

TEST_F(StudioDemo, AFixedCameraThenATargetedOneThenAFlyThroughThatHandsTheViewBack) {
  const Walk walk{{{-3, 0, 2}, {3, 0, 2}, {3, 0, 6}}, 1.5f};
  int round = 0;
  Twice("studio", [&](CameraFilm::Film& film, bool checks) {
    // Uids from 0x6000 in the first round and 0x6100 in the second, so the new objects do not meet
    // those of the first.
    const u64 base = 0x6000 + 0x100 * round++;
    PlayerTest::TestPlayer* p = Walker(walk.At(0), 0);
    World::EntityHandleBase* h = p->GetHandle();
    h->entity = p;  // found in the scene by its uid
    bound.push_back(h);
    CameraObjects::CamRecipe fixedPose;
    fixedPose.pos = {0, 3, -9};
    fixedPose.rotation = {0, 0.25f, 0};
    fixedPose.fov = 55;
    CameraObjects::CamRecipe targeted;
    targeted.mode = 1;
    targeted.pos = {7, 2.5f, -5};
    // The uid of the walker made last, so it has to be read before another Walker call.
    targeted.target = lastWalker;
    auto* fixed = Object<zCamFixed>(base + 1, zCamFixed::kRTTID, CameraObjects::CameraBlob(base + 1, fixedPose));
    auto* aimed = Object<zCamFixed>(base + 2, zCamFixed::kRTTID, CameraObjects::CameraBlob(base + 2, targeted));
    World::CameraFlyBlobEntity* path = Path(base + 3);
    zCameraFly* fly = Fly(base + 4, base + 3);
    ASSERT_EQ(fly->ngFly, path);
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();

    float x = 0, y = 0, lastFlyX = -100;
    // The path takes two seconds, so the flight from frame 240 ends near frame 360 and leaves
    // about two seconds for the targeted camera. The walker needs 6.67 seconds and stands still
    // from frame 400.
    for (int frame = 0; frame < 480; ++frame) {
      if (frame == 0) Switch(fixed);
      if (frame == 60) Switch(aimed);
      if (frame == 240) zEntEvent(fly, kEventFlyPlay);
      float heading = 0;
      const xVec3 at = walk.At(frame * kDt, &heading);
      Place(p, at, heading);
      const bool flying = globals.runningCameraFly != nullptr;
      // The path moves first, then the fly-through that follows it. The global is read again after
      // each step because either may end the flight; the group's own camera then shoots that same
      // frame, so the film has no gap.
      if (flying) {
        path->CinematicUpdate(kDt);
        if (zCameraFly* fly = globals.runningCameraFly) fly->Timestep(kDt);
      }
      if (globals.runningCameraFly) {
        film.Shoot(group->mat, group->fov, {{p->GetPosition(), 0.6f, kRed}});
      } else {
        group->zCamUpdate(kDt);
        film.Shoot(group->iCam->frame, group->fov, {{p->GetPosition(), 0.6f, kRed}});
      }
      if (!checks) continue;
      if (frame < 60) {
        EXPECT_EQ(group->mat.pos.z, -9.0f);
        EXPECT_EQ(group->mat.pos.y, 3.0f);
        EXPECT_NEAR(group->fov, 55 * kPi / 180, 1e-5f);
      } else if (frame >= 61 && frame < 240) {
        ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "frame " << frame;
        EXPECT_NEAR(x, 320, 12) << "kept centred, frame " << frame;
        EXPECT_NEAR(group->mat.pos.x, 7.0f, 1e-4f) << "from its stored position";
      } else if (globals.runningCameraFly) {
        EXPECT_GT(group->mat.pos.x, lastFlyX - 1e-4f) << "along the path, frame " << frame;
        EXPECT_EQ(group->mat.pos.z, -8.0f);
        lastFlyX = group->mat.pos.x;
      }
    }
    if (!checks) return;
    EXPECT_GT(lastFlyX, 5.0f) << "the path was flown to its end";
    EXPECT_EQ(globals.runningCameraFly, nullptr) << "and handed back";
    ASSERT_TRUE(film.Find(kRedRgb, x, y));
    EXPECT_NEAR(x, 320, 12) << "the targeted camera again";
  });
}

// A road: a marker walks along the player curve while the rail camera a
// curve object lends rides the camera curve beside it, keeps it in view and
// widens its field of view from the first bead's 40 degrees to the last's
// 70.
TEST_F(StudioDemo, ARailCameraRidesItsCurveBesideAMarkerWalkingTheRoad) {
  // The road and the rail are both 24 long, and the walk takes 8 seconds, just the 480 frames. The
  // rail runs 7 to the side, 3 above and 5 behind, so the camera can keep level with the marker's
  // progress all the way.
  const Walk walk{{{0, 0, 0}, {0, 0, 24}}, 3.0f};
  int round = 0;
  Twice("rail", [&](CameraFilm::Film& film, bool checks) {
    const u64 base = 0x6800 + 0x100 * round++;
    PlayerTest::TestPlayer* p = Walker(walk.At(0), 0);
    const u32 curveHash = Util::g_rttidDataTable[Util::RTTID_Curve].wmlType;
    auto* road = Activate<World::CurveEntity>(
        Insert(base + 1, curveHash, TestSupport::PolylineCurve({{0, 0, 0}, {0, 0, 24}}, false)));
    auto* rail = Activate<World::CurveEntity>(
        Insert(base + 2, curveHash, TestSupport::PolylineCurve({{-7, 3, -5}, {-7, 3, 19}}, false)));
    ASSERT_NE(road, nullptr);
    ASSERT_NE(rail, nullptr);
    CurveCameraObjects::CurveRecipe r;
    r.playerCurve = base + 1;
    r.cameraCurve = base + 2;
    r.lookCurve = 100;
    r.beads = {{.Curve1 = 0, .Curve2 = 0, .FOV = 40}, {.Curve1 = 1, .Curve2 = 1, .FOV = 70}};
    auto* curve = Object<zCameraCurve>(base + 3, zCameraCurve::kRTTID, CurveCameraObjects::CurveCameraBlob(base + 3, r));
    ASSERT_NE(curve, nullptr);
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();
    group->zCamUpdate(0.0f);
    Switch(curve);
    // The event itself makes the switch: the lent camera is the primary one before any further
    // update.
    ASSERT_NE(dynamic_cast<zCamSpline*>(group->primary), nullptr);

    float x = 0, y = 0, lastFov = 0, lastZ = -100;
    for (int frame = 0; frame < 480; ++frame) {
      WalkAndShoot(film, p, walk, frame);
      if (!checks) continue;
      ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "the marker is in view, frame " << frame;
      EXPECT_GT(x, 40) << "frame " << frame;
      EXPECT_LT(x, 600) << "frame " << frame;
      EXPECT_NEAR(group->mat.pos.x, -7.0f, 0.05f) << "on the rail, frame " << frame;
      EXPECT_NEAR(group->mat.pos.y, 3.0f, 0.05f) << "on the rail, frame " << frame;
      // The small allowance lets the camera stand still but not roll back.
      EXPECT_GT(group->mat.pos.z, lastZ - 1e-3f) << "along the rail, frame " << frame;
      EXPECT_GE(group->fov, lastFov - 1e-5f) << "frame " << frame;
      lastZ = group->mat.pos.z;
      lastFov = group->fov;
    }
    if (!checks) return;
    EXPECT_GT(lastZ, 15.0f) << "the rail was ridden to its far end";
    EXPECT_GT(lastFov, 65 * kPi / 180) << "the last bead's field of view";
  });
}

// A mini-game: the two-player camera object, written by the tools' writer,
// switched to viewport 0 while two players step apart (every half second);
// the camera slides along the ground after their midpoint at its own
// height and turns to them.
TEST_F(StudioDemo, AMiniGameCameraSlidesAfterTwoPlayersSteppingApart) {
  int round = 0;
  Twice("mini-game", [&](CameraFilm::Film& film, bool checks) {
    const u64 uid = 0x9800 + round++;
    xVec3 atA{-1, 0, 2}, atB{1, 0, 2};
    PlayerTest::TestPlayer* pa = Walker(atA, 0);
    PlayerTest::TestPlayer* pb = Walker(atB, 0);
    Tools::SchemaWriter w(Vuva::kMG2PCamAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCamMG2PWidget::kRTTID), eBaseFlag_Enabled);
    const xVec3 placed{0, 3, -8};
    // Reads the vector as three floats in a row, x, y and z.
    for (u32 i = 0; i < 3; ++i) root.Set("pos", (&placed.x)[i], i);
    root.Set("FOV", 60).Set("Radius", 5);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* widget = Object<zCamMG2PWidget>(uid, zCamMG2PWidget::kRTTID, w.Finish());
    group->SceneEnter(nullptr);
    group->zCamSceneSetup();

    xVec3 pole{0, 0, 0};
    float lastX = -100;
    for (int frame = 0; frame < 300; ++frame) {
      if (frame == 0) Switch(widget);
      // Six steps, at frames 30 to 180, each moving the midpoint by 0.2 in x and 0.5 in z. The
      // players end at (-2.2,0,5.6) and (4.6,0,4.4), and the camera has the last two seconds to
      // settle.
      if (frame > 0 && frame % 30 == 0 && frame <= 180) {
        atA += xVec3{-0.2f, 0, 0.6f};
        atB += xVec3{0.6f, 0, 0.4f};
      }
      Place(pa, atA, 0);
      Place(pb, atB, 0);
      group->zCamUpdate(kDt);
      film.Shoot(group->iCam->frame, group->fov, {{atA, 0.6f, kRed}, {atB, 0.6f, kYellow}});
      if (!checks) continue;
      xVec3 mid = (atA + atB) * 0.5f;
      mid.y = 0;
      if (frame == 0) {
        ASSERT_EQ(group->mat.pos.x, placed.x);
        ASSERT_EQ(group->mat.pos.z, placed.z);
        // The camera's offset from the midpoint at the start, (0,3,-8) - (0,0,2) = (0,3,-10),
        // which it should have again at the end.
        pole = placed - mid;
        xVec3 aim = mid - placed;
        aim.normalize();
        EXPECT_NEAR(group->mat.at.dot(aim), 1.0f, 1e-5f) << "an exact first aim";
      }
      EXPECT_EQ(group->mat.pos.y, 3.0f) << "its own height, frame " << frame;
      EXPECT_GE(group->mat.pos.x, lastX - 1e-5f) << "slides one way after the midpoint, frame " << frame;
      lastX = group->mat.pos.x;
      float x, y;
      ASSERT_TRUE(film.Find(kRedRgb, x, y)) << "frame " << frame;
      ASSERT_TRUE(film.Find(kYellowRgb, x, y)) << "frame " << frame;
      if (frame == 299) {
        // The midpoint ends at (1.2,0,5), so the camera should come to rest near x = 1.2, z = -5.
        const xVec3 goal = mid + pole;
        EXPECT_NEAR(group->mat.pos.x, goal.x, 0.05f);
        EXPECT_NEAR(group->mat.pos.z, goal.z, 0.05f);
        float xa, ya, xb, yb;
        // The results need no test here, as both markers were found in this same frame just above.
        film.Find(kRedRgb, xa, ya);
        film.Find(kYellowRgb, xb, yb);
        EXPECT_NEAR((xa + xb) / 2, 320, 40) << "turned to them";
        EXPECT_GT(std::min(xa, xb), 40) << "both in the frame";
        EXPECT_LT(std::max(xa, xb), 600);
      }
    }
  });
  // Neither Twice nor TearDown empties this pool, so it is done here, after both rounds have taken
  // their groups out of the scene.
  mg2pCamPool.SceneExit();
}

}  // namespace camera_demo_test
