// Portals and scene switching: a teleport inside the scene moves the players
// to the portal's markers at once, one to another scene stays pending, one
// raised while the UI returns to the title only clears AutoSaving unless it
// leads to the menu, and the saved-scene teleport reads its target from the
// save data (the fallback path for none or an unsafe one). The dispatcher's
// portal, checkpoint and load commands.
#include "Core/x/xTRC.h"
#include "Core/x/xserializer.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/OS/OS.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Player/zPlayerResources.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zDispatcher.h"
#include "Game/Scene/zFMV.h"
#include "Game/Scene/zPortal.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMgr.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/DirectionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Sends events to portals and to a dispatcher in a small test scene and checks what they change.
// StartWithPortal() builds the scene and Teleport() packs the flags into an event; the result then
// shows either in framePlayers, when the players are moved at once, or in Pending(), when the
// switch is left for later. Rumble, the player count, the return to the title and the next scene
// are global state, so the fixture resets them, and loops over cases set up again what the
// previous case may have changed. The dispatcher tests build on the same fixture but send their
// events to a dispatcher of their own.
constexpr u64 kPortal = 0x500;

class PortalTest : public SaveTest::SaveFixture {
 protected:
  // The scene 'LV01' with portals to paths (uids from kPortal on) and three
  // markers.
  zPortal* StartWithPortal(const char* path, const char* other = nullptr) {
    // 0xCA is the portal's camera, which the tests expect back as the initial or the pending
    // camera.
    std::vector<World::EntityHandleBase*> handles = {PortalHandle(kPortal, path, {0x601, 0x602, 0x603}, 0xCA)};
    // Marker m stands at (m - 0x600, 2, 3) facing yaw m - 0x600.
    for (u64 m : {0x601, 0x602, 0x603}) {
      const float n = static_cast<float>(m - 0x600);
      handles.push_back(Insert(m, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(m, {n, 2.0f, 3.0f}, n)));
    }
    // The second portal takes the next uid, 0x501, and has no markers.
    if (other) handles.push_back(PortalHandle(kPortal + 1, other, {}));
    StartScene(handles);
    // The portal object can be found only once the scene has started; the cast gives null if the
    // uid belongs to an object of another type.
    auto* portal = dynamic_cast<zPortal*>(zSceneFindObject(kPortal));
    EXPECT_NE(portal, nullptr);
    return portal;
  }
  // The payload holds one flag per byte: byte 0 forces the switch to stay pending, byte 1 marks it
  // as one inside the scene, and byte 2 marks the level as finished. Byte 3 is not set.
  static void Teleport(zPortal* portal, u8 force, u8 same, u8 finished, u32 event = zPortalEvents::TeleportPlayer) {
    Vuva::EventAny p(4);
    p.SetU8(0, force);
    p.SetU8(1, same);
    p.SetU8(2, finished);
    zEntEvent(portal, event, &p);
  }
  // The pending switch belongs to the current scene, so a scene must have been started before this
  // is called.
  static zPortalPending& Pending() { return globals.sceneCur->pendingPortal; }
  // Two pads active in the console-requirements layer: a switch to another
  // scene tells the UI so.
  void SetUp() override {
    SaveFixture::SetUp();
    // Clearing first makes the number of active pads exactly two, the count that the UI is
    // expected to be told.
    xTRCPadsClear();
    xTRCPadInsert(0);
    xTRCPadInsert(1);
    zUI::activePlayersAtInitiatedPause = 0;
  }
  // The rumble manager switched off: its reset switches it on again.
  void TearDown() override {
    xRumble::Manager::Get() = xRumble::Manager();
    xTRCPadsClear();
    zUI::activePlayersAtInitiatedPause = 0;
    UIMgr::returningToTitle = false;
    zPlayerResourcesSetNextScene(0);
    SaveFixture::TearDown();
  }
  static int ActivePlayersTold() { return zUI::activePlayersAtInitiatedPause; }
  static void RumbleOff() { xRumble::Manager::Get().EnableRumbling(false); }
  static bool RumbleWasReset() { return xRumble::Manager::Get().rumbleEnabledAll; }
};

// Both cases use the scene's own path and differ only in the same-scene flag. With the flag,
// rumble and the initial camera are left alone; without it, the path still matches the current
// scene, so the players move at once, but rumble is reset and the camera becomes 0xCA.
TEST_F(PortalTest, ASwitchInsideTheSceneMovesThePlayersToTheMarkersAtOnce) {
  struct Case {
    const char* what;
    u8 sameScene;
    bool resets;  // rumble and the initial camera
  } cases[] = {{"same scene", 1, false}, {"the scene's own path", 0, true}};
  zPortal* portal = StartWithPortal("jorv/levels/lv01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    framePlayers.SetCount(2);
    frame.calls.clear();
    hooks.calls.clear();
    // These values are set to the opposite of what the teleport should leave, so that a result
    // from the previous case cannot pass for a new one.
    zUI::activePlayersAtInitiatedPause = 0;
    RumbleOff();
    globals.checkPoint.initCamID = 0;
    globals.AutoSaving = true;
    // With the buffer wiped, a set bit under VERS can only come from the save that this teleport
    // makes.
    xSerialWipeMainBuffer(0);
    Teleport(portal, 0, c.sameScene, 0);
    EXPECT_EQ(framePlayers.Placed(),
              (std::vector<std::string>{"PlacePlayer 0 1 2 3 yaw 1", "PlacePlayer 1 2 2 3 yaw 2"}))
        << "three markers, two players";
    EXPECT_FALSE(Pending().IsPending());
    EXPECT_EQ(RumbleWasReset(), c.resets);
    EXPECT_EQ(globals.checkPoint.initCamID, c.resets ? 0xCAu : 0u);
    EXPECT_EQ(ActivePlayersTold(), 0) << "neither forced nor another scene";
    EXPECT_FALSE(globals.AutoSaving);
    xSerial vers;
    vers.setClient(zSaveTags::VERS, 0);
    int saved = 0;
    vers.Read_b1(&saved);
    EXPECT_EQ(saved, 1) << "without an auto-save slot the portal writes the buffer";
  }
}

TEST_F(PortalTest, ASwitchToAnotherSceneStaysPending) {
  zPortal* portal = StartWithPortal("jorv/levels/lv02");
  // The game clock runs until the switch.
  globals.timingGame = true;
  globals.timeGameAfterPortal = false;
  globals.gameTimer = 5;
  // The last tick lies 1000 back, so stopping the clock adds at least 1000 to the 5 already
  // counted. The check is for 1005 or more because real time goes on between the two calls.
  globals.lastGameTick = OSGetTime() - 1000;
  globals.sceneFirst = 1;
  RumbleOff();
  Teleport(portal, 0, 0, 1);
  EXPECT_GE(globals.gameTimer, 1005u);
  EXPECT_FALSE(globals.timingGame);
  EXPECT_TRUE(globals.timeGameAfterPortal);
  EXPECT_EQ(globals.sceneFirst, 0);
  ASSERT_TRUE(Pending().IsPending());
  EXPECT_EQ(Pending().GetSceneID(), SceneTest::LV02);
  EXPECT_STREQ(Pending().GetScenePath(), "jorv/levels/lv02");
  EXPECT_EQ(Pending().GetCameraID(), 0xCAu);
  EXPECT_EQ(Pending().GetDirectionIDCount(), 3);
  // Index 2 is the last of the three markers; index 3 is past the end and gives 0.
  EXPECT_EQ(Pending().GetDirectionID(2), 0x603u);
  EXPECT_EQ(Pending().GetDirectionID(3), 0u);
  EXPECT_EQ(GetCurrentSceneID(), SceneTest::LV02) << "the player resources' next scene";
  EXPECT_TRUE(RumbleWasReset());
  EXPECT_EQ(ActivePlayersTold(), 2);
  EXPECT_TRUE(framePlayers.Placed().empty());
  EXPECT_TRUE(globals.levelFinished);
  EXPECT_EQ(zPortalNS::fadeDownTo, portal);
  EXPECT_EQ(gVQLoadingScreen.nextLoadingScreenID, 0x1Du);
  EXPECT_EQ(gVQLoadingScreen.nextSecondaryLoadingScreenID, 0x2Du);
  EXPECT_TRUE(gLevelChanged == false) << "'LV02' keeps the level's first letter";
}

// The portal leads to the scene it stands in, which without the force flag would move the players
// at once. The flag overrides that match.
TEST_F(PortalTest, AForcedSwitchToTheSameSceneStaysPendingLikeAnotherScene) {
  zPortal* portal = StartWithPortal("jorv/levels/lv01");
  framePlayers.SetCount(2);
  Teleport(portal, 1, 0, 0);
  ASSERT_TRUE(Pending().IsPending());
  EXPECT_EQ(Pending().GetSceneID(), SceneTest::LV01);
  EXPECT_EQ(ActivePlayersTold(), 2);
  EXPECT_TRUE(framePlayers.Placed().empty()) << "the players move when the scene is entered again";
}

TEST_F(PortalTest, WhileReturningToTheTitleOnlyAPortalToTheMenuWorks) {
  // The menu path starts with a slash and lies in another folder than the levels, and must still
  // be recognised as the menu.
  StartWithPortal("jorv/levels/lv02", "/jorv/global_scenes/mnus");
  struct Case {
    u64 portal;
    bool works;
  } cases[] = {{kPortal, false}, {kPortal + 1, true}};
  for (const Case& c : cases) {
    auto* portal = dynamic_cast<zPortal*>(zSceneFindObject(c.portal));
    SCOPED_TRACE(portal->GetScenePath());
    Pending().Clear();
    UIMgr::returningToTitle = true;
    hooks.calls.clear();
    RumbleOff();
    globals.AutoSaving = true;
    globals.levelFinished = false;
    // The finished flag is passed for both portals, so levelFinished staying false shows that the
    // refused teleport stops before it gets that far.
    Teleport(portal, 0, 0, 1);
    EXPECT_EQ(Pending().IsPending(), c.works);
    EXPECT_EQ(globals.levelFinished, c.works);
    EXPECT_EQ(RumbleWasReset(), c.works);
    EXPECT_FALSE(globals.AutoSaving);
  }

  // While the console shuts down no portal works, not even to the menu.
  UIMgr::returningToTitle = false;
  Pending().Clear();
  TRC::PowerCallback();
  ASSERT_TRUE(TRC::IsShutdownInProgress());
  globals.AutoSaving = true;
  Teleport(dynamic_cast<zPortal*>(zSceneFindObject(kPortal + 1)), 0, 0, 0);
  EXPECT_FALSE(Pending().IsPending());
  EXPECT_FALSE(globals.AutoSaving);
  // The shutdown state is global and would block the portals of later tests.
  TRC::ResetShutdownStateForTests();
}

TEST_F(PortalTest, TheSavedSceneTeleportReadsItsTargetFromTheSaveData) {
  const std::string longPath = "jorv/levels/a_path_longer_than_the_field/lv07";
  struct Case {
    const char* what;
    int present;
    // The first case has a valid path but a presence bit of 0, which shows that the bit alone can
    // send the teleport to the fallback.
    std::string text;
    std::string target;
  } cases[] = {
      {"nothing saved", 0, "jorv/levels/lv02", kPortalFallbackPath},
      {"an empty path", 1, "", kPortalFallbackPath},
      {"a saved path", 1, "jorv/levels/lv02", "jorv/levels/lv02"},
      {"a parent folder", 1, "jorv/../secret/lv02", kPortalFallbackPath},
      {"a backslash", 1, "jorv\\levels\\lv02", kPortalFallbackPath},
      {"a path longer than 34 characters", 1, longPath, longPath.substr(0, 34)},
  };
  zPortal* portal = StartWithPortal("jorv/levels/lv01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pending().Clear();
    xSerialWipeMainBuffer(0);
    // The record is written by hand in the order the teleport reads it: one presence bit, then a
    // path field of 40 bytes.
    xSerial s;
    s.setClient(zSaveTags::NSID, 0);
    s.Write_b1(c.present);
    char field[40] = {};
    // The field starts zeroed and takes at most 39 characters, so it stays terminated. The long
    // path has 45 characters: 39 are stored, and the teleport keeps 34, ending in
    // "a_path_longer_than_the".
    std::strncpy(field, c.text.c_str(), sizeof field - 1);
    s.Write(field, 40);
    globals.AutoSaving = true;
    TestSupport::ReportCapture reports;
    Teleport(portal, 0, 0, 0, zPortalEvents::TeleportToSavedScene);
    ASSERT_TRUE(Pending().IsPending());
    EXPECT_EQ(std::string(Pending().GetScenePath()), c.target);
    EXPECT_STREQ(portal->passet->sceneID.Get(), "jorv/levels/lv01") << "the asset's text is never written";
    EXPECT_FALSE(globals.AutoSaving);
  }
}

TEST_F(PortalTest, PendingPathsByHandAreCutAndNamedByTheirLastComponent) {
  zPortalPending p;
  // The path has 70 characters and is cut to 63: sixty x, then "/lv". The scene is therefore named
  // by "lv", not by "lv09" or "rest", and the expected id is built from the same cut text.
  const std::string path = std::string(60, 'x') + "/lv09/rest";
  p.Set(path.c_str());
  EXPECT_EQ(std::strlen(p.manualPortal), 63u);
  EXPECT_EQ(p.GetSceneID(), zScenePathToID(path.substr(0, 63).c_str()));
  // A path set by hand brings no camera and no markers with it.
  EXPECT_EQ(p.GetCameraID(), 0u);
  EXPECT_EQ(p.GetDirectionIDCount(), 0);
  p.Clear();
  EXPECT_FALSE(p.IsPending());
  EXPECT_EQ(p.GetSceneID(), 0u);
}

// --- The dispatcher's commands ------------------------------------------------------------------------

class DispatcherSaveTest : public PortalTest {
 protected:
  void SetUp() override {
    PortalTest::SetUp();
    asset.base.id = 0x103;
    asset.base.baseType = Util::RTTID_Dispatcher;
    asset.base.baseFlags = 1;
    // The dispatcher is given the asset's address, so the asset is filled in first. As a member of
    // the fixture it outlives the dispatcher, which TearDown deletes.
    dispatcher = new zDispatcherData(nullptr, &asset);
  }
  void TearDown() override {
    delete dispatcher;
    // Removes the movie that the PlayMovie test leaves queued, so that it does not reach a later
    // test.
    Graphics::ClearMovieQueue(true);
    PortalTest::TearDown();
  }
  void Send(u32 event, Vuva::EventAny* p) { zEntEvent(dispatcher, event, p); }

  Vuva::zDispatcherAsset asset{};
  zDispatcherData* dispatcher = nullptr;
};

TEST_F(DispatcherSaveTest, SetNextSceneNamesThePortalsScene) {
  StartWithPortal("jorv/levels/lv02");
  Vuva::EventAny p(8);
  p.SetU64(0, kPortal);
  Send(zDispatcherEvents::SetNextScene, &p);
  EXPECT_EQ(GetCurrentSceneID(), SceneTest::LV02) << "the player resources' next scene";
  EXPECT_FALSE(Pending().IsPending()) << "only the player resources hear of it";
  // 0x601 exists but is a marker. The next scene is changed to LV01 beforehand, so a wrong write
  // would show.
  p.SetU64(0, 0x601);  // not a portal
  zPlayerResourcesSetNextScene(SceneTest::LV01);
  Send(zDispatcherEvents::SetNextScene, &p);
  EXPECT_EQ(GetCurrentSceneID(), SceneTest::LV01) << "unchanged";
  zPlayerResourcesSetNextScene(0);
}

TEST_F(DispatcherSaveTest, StoreCheckPointRemembersItsWidget) {
  StartWithPortal("jorv/levels/lv01");
  Vuva::EventAny p(8);
  p.SetU64(0, 0x601);
  Send(zDispatcherEvents::StoreCheckPoint, &p);
  EXPECT_EQ(dispatcher->last_checkpoint_hit, zSceneFindObject(0x601));
  // No object has this uid, so the lookup finds nothing and the checkpoint stored before must
  // survive.
  p.SetU64(0, 0xBAD);
  Send(zDispatcherEvents::StoreCheckPoint, &p);
  EXPECT_EQ(dispatcher->last_checkpoint_hit, zSceneFindObject(0x601)) << "a widget that does not exist changes nothing";
}

TEST_F(DispatcherSaveTest, LoadSavedGameLoadsTheBackupAndStopsTheSceneSaves) {
  StartScene();
  // The value 5 is saved and copied to the backup, then 1 is saved over it in the main buffer.
  // Only a load from the backup can bring the 5 back, since both the main buffer and the live
  // value hold 1 by then.
  globals.buttonConfig = 5;
  zSceneSave(globals.sceneCur, 0);
  xSerialSetBackUpBuffer();
  globals.buttonConfig = 1;
  zSceneSave(globals.sceneCur, 0);
  Send(zDispatcherEvents::LoadSavedGame, nullptr);
  EXPECT_EQ(globals.buttonConfig, 5u) << "loaded from the backup";
  EXPECT_TRUE(globals.clearXSerializer);
}

TEST_F(DispatcherSaveTest, PlayMovieQueuesTheNumberedMovieSkippable) {
  // The payload has the movie number at byte 0 and the 64-bit subtitles id at byte 16. Number 3
  // becomes the movie name "V3".
  Vuva::EventAny p(24);
  p.SetU32(0, 3);
  p.SetU64(16, 0x5B);
  Send(zDispatcherEvents::PlayMovie, &p);
  const Graphics::MovieData* queued = nullptr;
  // Walks to the last entry of the play list; the pointer stays null if nothing was queued, which
  // the next check catches.
  for (Graphics::MovieData* m : Graphics::movieQueueFullscreen.playList) queued = m;
  ASSERT_NE(queued, nullptr);
  EXPECT_STREQ(queued->movie, "V3");
  EXPECT_TRUE(queued->skippable);
  EXPECT_TRUE(queued->fullscreen);
  EXPECT_EQ(queued->subtitlesID, 0x5Bu);
  EXPECT_EQ(queued->cbFn, &PlayMovieTemp);
  EXPECT_EQ(queued->delaycbFn, &zFMVSaveSystemBusy);
}

}  // namespace
