// Fly-through objects: the seen table (first play not skippable, later ones
// skippable, a full table records nothing), "Play" without a path, a path
// played and stopped (controls, UI input, the running fly-through, "Done",
// the camera given back), the frame's camera from the path, a pooled camera
// showing the first frame, and the seen table through the save data.
#include "Game/Camera/zCameraFly.h"

#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Engine/Graphics/PostProcess.h"
#include "Engine/Graphics/View.h"
#include "Engine/Video/Cinematic.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFollow.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zUI.h"
#include "tests/Support/CameraFlyPath.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_fly_object_test {

// Tests fly-throughs without music by sending them events and stepping their paths by hand. The
// fixture enters the camera of each viewport and puts up a screen view of its own for a playing
// path to move. Path makes the path entity, and Fly makes a fly-through that names it by uid.
// After a path update, the Timestep of the running fly-through carries the view's camera over to
// viewport 0. The running fly-through, the player list and the UI input flag are globals, so
// TearDown resets them for the next test.
constexpr float kDt = 1.0f / 60;
// The link turns Done into this event, so the probe's log shows that the delivery came through the
// link.
const u32 kSawDone = 0x2101;

class FlyTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;
    zViewportResetForTests();
    zCameraRegisterServices();
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
      zCam* g = zViewportGetCamera(i);
      g->viewportIndex = i;
      g->SceneEnter(nullptr);
    }
    // Starts each test with an empty seen table, which the checks for a first play depend on.
    zCameraFly_SceneInit();
    zUI::bAllowInput = true;
    Video::cinematicModule.Startup(2);
    // Kept so that TearDown can put it back; otherwise the global would still point at this
    // fixture's view after its destruction.
    previousView = Graphics::HackGetScreenView();
    view.Create();
    viewport.Create(&pp);
    view.AddViewport(&viewport);
    // The attached flags are set directly, without hanging either node under a parent.
    view.flags |= Graphics::Node::kAttached;
    viewport.flags |= Graphics::Node::kAttached;
    Graphics::HackSetScreenView(&view);
  }
  void TearDown() override {
    for (int i = 0; i < zViewportNS::kViewportCount; ++i) zViewportGetCamera(i)->SceneExit();
    zViewportResetForTests();
    globals.runningCameraFly = nullptr;
    globals.players = nullptr;
    zUI::bAllowInput = true;
    zSceneClearHooks();
    zFrameClearHooks();
    PlayerFixture::TearDown();
    Video::cinematicModule.Shutdown(2);
    Graphics::HackSetScreenView(previousView);
  }
  // A path along +x from (0, 1, 0), 10 keys a second, three keys.
  World::CameraFlyBlobEntity* Path(u64 uid) {
    return Activate<World::CameraFlyBlobEntity>(Insert(uid, Util::g_rttidDataTable[Util::RTTID_CameraFlyBlob].wmlType,
                                                       TestSupport::CameraFlyPathBlob(10.0, {{0, 1, 0}, {4, 1, 0}, {8, 1, 0}})));
  }
  // A uid that names no path, such as 0 or 0x7777, leaves ngFly null. If activation fails the
  // result is null, which callers have to check.
  zCameraFly* Fly(u64 uid, u64 path, const std::vector<TestSupport::LinkRecipe>& links = {}) {
    Tools::SchemaWriter w(Vuva::kFlythroughRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, PlayerTest::RowHash(zCameraFly::kRTTID), eBaseFlag_Enabled);
    root.SetU64("Flythrough_asset", path);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
    zCameraFly* fly = Activate<zCameraFly>(Insert(uid, PlayerTest::RowHash(zCameraFly::kRTTID), w.Finish()));
    // Set-up looks the path up by uid, so the path must already be in the world at this point.
    if (fly) zSceneRunTypeHook(eSceneTypePhase_SceneSetup, zCameraFly::kRTTID, fly, fly->GetHandle());
    return fly;
  }

  TestSupport::ScopedFix flyFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
  Graphics::View* previousView = nullptr;
  Graphics::ScreenView view;
  // Declared before the viewport that is created with it, so it is destroyed after it.
  Graphics::PostProcess pp;
  Graphics::Viewport viewport{Graphics::Viewport::VIEWPORT_3D};
};

// Play is called directly here, and it records the uid even though neither fly-through has a path.
// The play event does not get that far without one, as the next test shows.
TEST_F(FlyTest, TheSeenTableMakesRepeatsSkippableAndKeepsSixteen) {
  zCameraFly* a = Fly(0x800, 0);
  zCameraFly* b = Fly(0x801, 0);
  ASSERT_NE(a, nullptr);
  // The first call doesn't find 0x800 in the table, so it clears skippable and stores the uid; the
  // second call finds it.
  a->Play();
  EXPECT_FALSE(a->skippable) << "the first play in a save";
  a->Play();
  EXPECT_TRUE(a->skippable);
  b->Play();
  EXPECT_FALSE(b->skippable);
  EXPECT_EQ(gCamFlySkipTable[0], 0x800u);
  // The repeated play of a took no second entry, so b lands in entry 1.
  EXPECT_EQ(gCamFlySkipTable[1], 0x801u);

  // Sixteen others fill the table: a new one is never recorded.
  zCameraFly_SceneInit();
  // The uids run from 0x900 to 0x90F. None is zero, because a zero entry counts as free.
  for (int i = 0; i < zCameraFly::kSeenEntries; ++i) gCamFlySkipTable[i] = 0x900 + i;
  // The second round is the real check: had the first one recorded b, it would be skippable now.
  for (int round = 0; round < 2; ++round) {
    b->Play();
    EXPECT_FALSE(b->skippable) << "round " << round;
  }
  for (u64 entry : gCamFlySkipTable) EXPECT_NE(entry, 0x801u);
}

TEST_F(FlyTest, PlayWithoutAPathDoesNothing) {
  PlayerTest::TestPlayer* p = Player(0x700);
  // Nothing in the world has the uid 0x7777, so set-up finds no path.
  zCameraFly* fly = Fly(0x802, 0x7777);
  ASSERT_EQ(fly->ngFly, nullptr);
  zEntEvent(fly, kEventFlyPlay);
  EXPECT_TRUE(p->IsControlOn());
  EXPECT_EQ(globals.runningCameraFly, nullptr);
  EXPECT_TRUE(zUI::bAllowInput);
  EXPECT_EQ(gCamFlySkipTable[0], 0u) << "not played";
}

TEST_F(FlyTest, APathPlaysTakesTheCameraAndStopGivesEverythingBack) {
  PlayerTest::TestPlayer* p = Player(0x700);
  Probe(0x850);
  // Counts over the whole log, so the expected number grows with each finished play: 1 after the
  // stop, 2 after the natural end.
  auto doneCount = [] {
    int n = 0;
    for (const TestSupport::Delivery& d : TestSupport::ProbeObject::log) n += d.to == 0x850 && d.event == kSawDone;
    return n;
  };
  // The log is static and may hold deliveries from before this point.
  TestSupport::ProbeObject::log.clear();
  World::CameraFlyBlobEntity* path = Path(0x840);
  ASSERT_NE(path, nullptr);
  zCameraFly* fly = Fly(0x803, 0x840, {TestSupport::LinkRecipe(kEventFlyDone, kSawDone, 0x850)});
  ASSERT_EQ(fly->ngFly, path) << "set-up found the path";
  zCam* group = zViewportGetCamera(0);
  // The path stays at z 0, so a z of 9 can only be the game camera's own position.
  group->mat.pos = {7, 8, 9};

  zEntEvent(fly, kEventFlyPlay);
  EXPECT_EQ(globals.runningCameraFly, fly) << "no music: the path starts at once";
  EXPECT_TRUE(path->playing);
  EXPECT_FALSE(p->IsControlOn());
  EXPECT_FALSE(zUI::bAllowInput);
  // The position is saved when play starts, before the path can move the camera.
  EXPECT_EQ(fly->gameCamPos.z, 9.0f);

  // A frame: the path moves the screen's camera, the fly-through's time
  // step hands it to viewport 0's group.
  path->CinematicUpdate(0.15f);
  ASSERT_NE(globals.runningCameraFly, nullptr);
  globals.runningCameraFly->Timestep(kDt);
  // 0.15 s at 10 keys a second is key 1.5, halfway between x 4 and x 8, which gives 6.
  EXPECT_NEAR(group->mat.pos.x, 6.0f, 1e-4f);
  EXPECT_NEAR(group->mat.pos.y, 1.0f, 1e-4f);

  // The frame's Stop for a skipped fly-through, sent to the running one.
  globals.runningCameraFly->HandleEvent(nullptr, eEvent_Stop, nullptr);
  EXPECT_FALSE(path->playing);
  EXPECT_EQ(globals.runningCameraFly, nullptr);
  EXPECT_TRUE(p->IsControlOn());
  EXPECT_TRUE(zUI::bAllowInput);
  EXPECT_EQ(group->mat.pos.z, 9.0f) << "the game camera's position back";
  EXPECT_EQ(doneCount(), 1) << "Done reached the links";

  // Played to its end, it stops by itself.
  zEntEvent(fly, kEventFlyPlay);
  // The first play put 0x803 in the seen table, so this one may be skipped.
  EXPECT_TRUE(fly->skippable);
  // From the first key to the last takes 0.2 s, about 12 steps. The limit of 60 keeps a path that
  // never ends from hanging the test.
  for (int i = 0; i < 60 && path->playing; ++i) path->CinematicUpdate(kDt);
  EXPECT_FALSE(path->playing);
  EXPECT_EQ(globals.runningCameraFly, nullptr);
  EXPECT_EQ(doneCount(), 2);
}

TEST_F(FlyTest, ActivatedAsACameraItShowsThePathsFirstFrame) {
  Path(0x841);
  zCameraFly* fly = Fly(0x804, 0x841);
  // Activation takes its camera from this pool, so the pool has to be filled beforehand.
  ASSERT_EQ(FlyCamPool.mNumCameras, 3);
  EXPECT_TRUE(zCameraActivate(*fly, 0, nullptr, true));
  zCam* group = zViewportGetCamera(0);
  // The cast gives null when the primary camera is of another type, so the next check covers the
  // type as well.
  auto* cam = dynamic_cast<zCamWorldFly*>(group->primary);
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->owner, 0x804u);
  // The path is never played or stepped, so the position has to come from its first key, (0, 1,
  // 0).
  group->zCamUpdate(kDt);
  EXPECT_NEAR(group->mat.pos.x, 0.0f, 1e-5f);
  EXPECT_NEAR(group->mat.pos.y, 1.0f, 1e-5f);
  // The camera looks along +z although the path runs along +x, so the view does not follow the
  // direction of travel.
  EXPECT_NEAR(group->mat.at.z, 1.0f, 1e-5f);
}

TEST_F(FlyTest, TheSeenTableSurvivesASaveAndALoad) {
  xSerialReset();
  xSerialStartup(6, g_xser_sizeinfo);
  // Each value differs and uses the upper 32 bits too, so a save that cut the uids short or mixed
  // up their order would fail.
  for (int i = 0; i < zCameraFly::kSeenEntries; ++i) gCamFlySkipTable[i] = 0x0123456789ABCD00ull + i;
  xSerial out;
  out.setClient(zSaveTags::PRIM, 0);
  zCameraFly_Save(&out);
  // The table is emptied between save and load, so the values checked below can only come from the
  // saved data.
  zCameraFly_SceneInit();
  ASSERT_EQ(gCamFlySkipTable[3], 0u);
  xSerial in;
  // The reader uses the same tag and index as the writer, so that it finds the data written above.
  in.setClient(zSaveTags::PRIM, 0);
  zCameraFly_Load(&in);
  for (int i = 0; i < zCameraFly::kSeenEntries; ++i) EXPECT_EQ(gCamFlySkipTable[i], 0x0123456789ABCD00ull + i);
  xSerialReset();
}

}  // namespace camera_fly_object_test
