// Cinematic players: the answer to a "Play" that cannot or may not start,
// one running cinematic at a time, the sync offset and multiplier clamp,
// clip tracking by frame, the seen table (its 64 entries, save and load),
// the end sent with the stop flag, what the running cinematic lets
// update, and the game camera following the cinematic's view and taking it
// over (or going back) at the end.
#include "Game/Scene/zCinematic.h"

#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Engine/Video/Cinematic.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Camera/zCam.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGameState.h"
#include "tests/Game/UI/LetterboxTestSupport.h"
#include "tests/Support/AssetFixtures.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace cinematic_test {
namespace {

using TestSupport::ProbeObject;

// Each test runs in an object world with the cinematic module up, nothing playing and an empty
// seen table. Player() builds a zCinematic over a record filled by hand, and Engine() makes the
// engine cinematic it drives. Tests then send Play or Stop with zEntEvent, step time with
// Timestep, and read the result from globals.runningCinematic, the player's status and the
// ProbeObject log. Those globals outlive a test, so they are reset both before and after it.
class CinematicTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    Video::cinematicModule.Startup(2);
    globals.NoCutscenes = false;
    globals.runningCinematic = nullptr;
    zCinematic_SceneInit();
    // Cleared last, so that nothing delivered during set-up is counted by Done().
    ProbeObject::log.clear();
  }
  void TearDown() override {
    // The players go first, while the object world and the cinematic module still stand: deleting
    // a running player sends "CinematicDone" to its caller, which is an object of that world.
    players.clear();
    globals.runningCinematic = nullptr;
    globals.NoCutscenes = false;
    ObjectWorld::TearDown();
    Video::cinematicModule.Shutdown(2);
  }
  // The engine cinematic of the shared fixture (one clip of 30 frames).
  World::CinematicBlobEntity* Engine(u64 uid) {
    auto* h = Insert(uid, Util::g_rttidDataTable[Util::RTTID_CinematicBlob].wmlType,
                     TestSupport::EngineAssetFixture("Cinematic").bytes);
    // The uid must be new to the world, which is why the loops below give each player an engine
    // uid of its own, such as 0x700 for player 0x600 and 0x701 for player 0x601.
    return Activate<World::CinematicBlobEntity>(h);
  }
  // A cinematic player over its own engine cinematic (none with engine 0).
  zCinematic* Player(u64 uid, u64 engine, u32 type = Vuva::eUpdatable_None) {
    auto rec = std::make_unique<Vuva::zCinematicAsset>();
    *rec = {};
    rec->base.id = uid;
    rec->base.baseType = zCinematic::kRTTID;
    rec->base.baseFlags = 1;
    rec->objectsType = type;
    // The player is handed the record's address, and tests later change the record through
    // c->asset. Each record is a heap allocation of its own, so it stays where it is when the
    // records vector grows.
    auto p = std::make_unique<zCinematic>(nullptr, rec.get());
    // The link is set by hand. With engine 0 it stays null, which is one of the reasons a Play is
    // refused.
    p->vqCinematic = engine ? Engine(engine) : nullptr;
    zCinematic* raw = p.get();
    records.push_back(std::move(rec));
    players.push_back(std::move(p));
    return raw;
  }
  // Deliveries of "CinematicDone" to uid: one entry per delivery, -1 without
  // parameters, else the flag byte.
  static std::vector<int> Done(u64 uid) {
    // An empty result means the object heard nothing. Otherwise {-1} is a refused Play, {0} an end
    // by Stop or by the engine cinematic's own Reset, and {1} an end caused by deleting the
    // player. A second entry would mean that the caller was told twice.
    std::vector<int> out;
    for (const auto& d : ProbeObject::log)
      if (d.to == uid && d.event == zCinematicEvents::CinematicDone) out.push_back(d.hadParam ? d.param.at(0) : -1);
    return out;
  }

  // As a member it exists from before SetUp until after TearDown, so each Engine() call, which
  // needs the blob's routine to activate it, falls within its life.
  TestSupport::ScopedFix cinematicFix{Util::RTTID_CinematicBlob, &Schema::FixRoutine<World::kCinematicAssetRecord>};
  // Declared before players on purpose: members are destroyed in reverse order, so a player still
  // alive at that point never outlasts the record it points to.
  std::vector<std::unique_ptr<Vuva::zCinematicAsset>> records;
  std::vector<std::unique_ptr<zCinematic>> players;
};

TEST_F(CinematicTest, APlayThatCannotStartAnswersAtOnceWithoutParameters) {
  ProbeObject* caller = Probe(0x500);
  zCinematic* c = Player(0x600, 0x700);
  // Its own "CinematicDone" reaches a probe through a link-free watcher: the
  // player forwards nothing, so watch the caller and the status.
  globals.NoCutscenes = true;
  // Cutscenes are switched off while the player has a valid engine cinematic, so the refusal can
  // come from the global setting alone. The caller still gets its answer and is not left waiting.
  EXPECT_FALSE(c->CanPlay());
  zEntEvent(caller, c, zCinematicEvents::Play);
  EXPECT_EQ(Done(0x500), std::vector<int>{-1});
  EXPECT_EQ(globals.runningCinematic, nullptr);
  EXPECT_EQ(c->status, zCinematic::eStatus_Stopped);
  // Entry 0 is the first one a started cinematic fills, so a zero here shows that a refused Play
  // is not counted as seen.
  EXPECT_EQ(gCineSkipTable[0], 0u) << "nothing else changes";

  globals.NoCutscenes = false;
  zCinematic* blind = Player(0x601, 0);
  // Without this the refusal above would still be in the log and Done() would give {-1, -1}.
  ProbeObject::log.clear();
  zEntEvent(caller, blind, zCinematicEvents::Play);
  EXPECT_EQ(Done(0x500), std::vector<int>{-1}) << "no engine cinematic";
}

TEST_F(CinematicTest, ASecondPlayIsAnsweredAndTheFirstGoesOn) {
  ProbeObject* first = Probe(0x500);
  ProbeObject* second = Probe(0x501);
  zCinematic* a = Player(0x600, 0x700);
  // The second player has its own engine cinematic and could play by itself, so its refusal can
  // only come from the first one holding globals.runningCinematic.
  zCinematic* b = Player(0x601, 0x701);
  zEntEvent(first, a, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, a);
  EXPECT_EQ(a->status, zCinematic::eStatus_Started_PlayingNoSound) << "no sound: the video at once";
  EXPECT_EQ(a->vqCinematic->state, World::CIN_PREPARE_TO_PLAY);
  zEntEvent(second, b, zCinematicEvents::Play);
  EXPECT_EQ(Done(0x501), std::vector<int>{-1});
  EXPECT_TRUE(Done(0x500).empty());
  EXPECT_EQ(globals.runningCinematic, a);
  EXPECT_EQ(b->status, zCinematic::eStatus_Stopped);

  // The engine cinematic's end hands over: the caller hears of it once.
  a->vqCinematic->Reset();
  // The entry is 0 and not -1: a real end carries parameters with the flag clear, while a refusal
  // carries none. That is how a caller can tell the two apart.
  EXPECT_EQ(Done(0x500), std::vector<int>{0});
  EXPECT_EQ(globals.runningCinematic, nullptr);
  EXPECT_EQ(a->status, zCinematic::eStatus_Stopped);
  // The player lets go of its caller with the end, so a later end has nobody left over from this
  // run to inform.
  EXPECT_EQ(a->caller, nullptr);
}

TEST_F(CinematicTest, TheGameCameraGoesBackWhereItWasUnlessTheCinematicHandsItsViewOn) {
  struct Case {
    u32 onDone;
    float expectedX;
  } cases[] = {{0, 4.0f}, {2, 4.0f}, {1, 9.0f}};
  u64 uid = 0x600;
  for (const Case& k : cases) {
    zCinematic* c = Player(uid, 0x100 + uid);
    ++uid;
    const_cast<Vuva::zCinematicAsset*>(c->asset)->OnCinematicDone = k.onDone;
    zCam* cam = zViewportGetCamera(0);
    ASSERT_NE(cam, nullptr);
    // This has to come before Play, because the position to return to is the one the camera has
    // when the cinematic starts.
    cam->mat.pos = {4.0f, 5.0f, 6.0f};
    zEntEvent(c, zCinematicEvents::Play);
    ASSERT_EQ(globals.runningCinematic, c);
    cam->mat.pos = {9.0f, 9.0f, 9.0f};  // the cinematic's view
    zEntEvent(c, zCinematicEvents::Stop);
    EXPECT_EQ(globals.runningCinematic, nullptr);
    EXPECT_FLOAT_EQ(cam->mat.pos.x, k.expectedX) << k.onDone;
  }
}

// The main screen view with one 3-D viewport looking through `view`, as the
// engine cinematic leaves it; emptied and detached again on leaving.
class CinematicViewTest : public CinematicTest {
 protected:
  void SetUp() override {
    CinematicTest::SetUp();
    // Deliberately different from the viewport's 0.8 rad, so a test that finds 0.8 knows the angle
    // came from the viewport and not from the settings.
    globals.settings.CameraFOV = 1.0f;
    group = zViewportGetCamera(0);
    group->create(nullptr);
    // Yaw, pitch and roll are three different values, so a swapped angle or axis shows up when
    // they are read back from the still camera.
    xMat3x3Euler(&view, 0.5f, 0.25f, 0.125f);
    view.pos = {10.0f, 20.0f, 30.0f};
    view.pad3 = 0;
    viewport.SetCameraMatrix(Math::Matrix43(view));
    // The arguments are the width and height of the view at distance 1. The height is 2 *
    // tan(0.4), about 0.846, and the width is 4/3 of that, about 1.127. Half the height gives back
    // atan(0.423) = 0.4, hence a vertical angle of 0.8.
    viewport.SetProjection(2.0f * std::tan(0.4f) * 4.0f / 3.0f, 2.0f * std::tan(0.4f));  // 0.8 rad high
    EngineJQ::MainScreenView.Create();
    EngineJQ::MainScreenView.AddViewport(&viewport);
    viewport.Attach();
    EngineJQ::MainScreenView.Attach();
  }
  void TearDown() override {
    // Main screen view and camera group outlive the fixture, but the viewport is a member of it.
    // Emptying the view drops the pointer to the viewport before it is destroyed.
    EngineJQ::MainScreenView.Create();
    EngineJQ::MainScreenView.Detach();
    // A test that hands the view on leaves the still camera as the group's primary. It is a global
    // too, so it must be stopped here or the next test would find it started.
    if (group->primary == &simpleCinematicCam) group->stop(simpleCinematicCam);
    group->primary = nullptr;
    group->destroy();
    group->mat = {};
    globals.settings = {};
    CinematicTest::TearDown();
  }
  static void ExpectMat(const xMat4x3& got, const xMat4x3& want, const char* what) {
    const float g[] = {got.left.x, got.left.y, got.left.z, got.up.x, got.up.y, got.up.z,
                       got.at.x,   got.at.y,   got.at.z,   got.pos.x, got.pos.y, got.pos.z};
    const float w[] = {want.left.x, want.left.y, want.left.z, want.up.x, want.up.y, want.up.z,
                       want.at.x,   want.at.y,   want.at.z,   want.pos.x, want.pos.y, want.pos.z};
    // The index tells which part is off: 0 to 2 is left, 3 to 5 up, 6 to 8 at and 9 to 11 pos, so
    // element 10 is pos.y. The padding is not compared. Near 30, neighbouring floats are about
    // 2e-6 apart, so the tolerance leaves room for a few rounding steps.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(g[i], w[i], 1e-5f) << what << " element " << i;
  }

  zCam* group = nullptr;
  Graphics::Viewport viewport{Graphics::Viewport::VIEWPORT_3D};
  xMat4x3 view{};
};

TEST_F(CinematicViewTest, TheGameCameraFollowsTheCinematicsViewOnlyThroughAnAttachedView) {
  struct Case {
    const char* name;
    bool viewAttached, viewportAttached, follows;
  } cases[] = {
      {"both attached", true, true, true},
      {"view detached", false, true, false},
      {"viewport detached", true, false, false},
  };
  u64 uid = 0x600;
  for (const Case& k : cases) {
    // Each case takes away at most one of the two attachments, which shows that either one missing
    // is enough to stop the camera from following.
    if (!k.viewAttached) EngineJQ::MainScreenView.Detach();
    if (!k.viewportAttached) viewport.Detach();
    zCinematic* c = Player(uid, 0x100 + uid);
    ++uid;
    group->mat = {};
    // A position unlike the view's and a zeroed rotation act as markers: if nothing is copied,
    // pos.x stays 1 and left.x stays 0.
    group->mat.pos = {1.0f, 2.0f, 3.0f};
    zEntEvent(c, zCinematicEvents::Play);
    ASSERT_EQ(c->status, zCinematic::eStatus_Started_PlayingNoSound) << k.name;
    // One step is enough: the group takes over the view on the first update after Play, although
    // no video frame has been shown to pass.
    c->Timestep(1.0f / 60);
    if (k.follows) {
      ExpectMat(group->mat, view, k.name);
    } else {
      EXPECT_EQ(group->mat.pos.x, 1.0f) << k.name;
      EXPECT_EQ(group->mat.left.x, 0.0f) << k.name;
    }
    zEntEvent(c, zCinematicEvents::Stop);
    // Both are attached again whichever one the case removed, so the next case starts from the
    // same state.
    EngineJQ::MainScreenView.Attach();
    viewport.Attach();
  }
}

TEST_F(CinematicViewTest, HandingTheViewOnCutsTheGameCameraToAStillCopyOfTheLastView) {
  ProbeObject* caller = Probe(0x500);
  zCinematic* c = Player(0x600, 0x700);
  const_cast<Vuva::zCinematicAsset*>(c->asset)->OnCinematicDone = 1;
  zEntEvent(caller, c, zCinematicEvents::Play);
  // This step brings the cinematic's view into the group, so that there is a last view to hand on
  // when Stop arrives.
  c->Timestep(1.0f / 60);
  zEntEvent(c, zCinematicEvents::Stop);
  EXPECT_EQ(Done(0x500), std::vector<int>{0});
  ASSERT_EQ(group->primary, &simpleCinematicCam) << "the group took the still camera";
  EXPECT_TRUE(simpleCinematicCam.started());
  ExpectMat(simpleCinematicCam.heldMat, view, "held");
  // The 0.8 comes back out of the viewport's projection. CameraFOV is 1.0 in this fixture, so it
  // cannot be the source.
  EXPECT_NEAR(simpleCinematicCam.heldFov, 0.8f, 1e-5f) << "the viewport's vertical field of view";
  EXPECT_EQ(simpleCinematicCam.coord_type, XCAM_COORD_CART);
  EXPECT_EQ(simpleCinematicCam.orient_type, XCAM_ORIENT_EULER);
  EXPECT_NEAR(simpleCinematicCam.spatial.coord.cart.z, 30.0f, 1e-5f);
  // The still camera also keeps its place as position plus angles. These are the three angles
  // SetUp passed to xMat3x3Euler, recovered from the matrix.
  EXPECT_NEAR(simpleCinematicCam.spatial.orient.euler.yaw, 0.5f, 1e-5f);
  EXPECT_NEAR(simpleCinematicCam.spatial.orient.euler.pitch, 0.25f, 1e-5f);
  EXPECT_NEAR(simpleCinematicCam.spatial.orient.euler.roll, 0.125f, 1e-5f);

  // Whatever the group has put on it meanwhile, each update holds the view.
  simpleCinematicCam.mat = {};
  simpleCinematicCam.fov = 1.0f;
  xScene scene{};
  // Matrix and field of view were both overwritten above, so correct values after this call can
  // only come from heldMat and heldFov.
  simpleCinematicCam.update(scene, 1.0f / 60);
  ExpectMat(simpleCinematicCam.mat, view, "after an update");
  EXPECT_NEAR(simpleCinematicCam.fov, 0.8f, 1e-5f);
}

TEST_F(CinematicViewTest, GoingBackGivesTheConsoleCameraTheShakenKickedOrPlainMatrix) {
  struct Case {
    const char* name;
    bool shake, kick;
    float expectedX;  // of the console camera's position
  } cases[] = {
      {"plain", false, false, 4.0f},
      {"kicked back", false, true, 7.0f},
      {"shaken", true, false, 8.0f},
      {"shaken and kicked", true, true, 8.0f},
  };
  u64 uid = 0x600;
  for (const Case& k : cases) {
    zCinematic* c = Player(uid, 0x100 + uid);
    ++uid;
    ASSERT_NE(group->iCam, nullptr);
    group->mat = {};
    group->mat.pos = {4.0f, 5.0f, 6.0f};
    group->fov = 0.9f;
    zEntEvent(c, zCinematicEvents::Play);
    c->Timestep(1.0f / 60);  // the group now looks through the cinematic
    group->shake.isActive = k.shake;
    group->shake.mat.pos = {8.0f, 0.0f, 0.0f};
    group->kick.isActive = k.kick;
    group->kick.mat.pos = {7.0f, 0.0f, 0.0f};
    // A value other than the group's 0.9, so that finding 0.9 after Stop proves the field of view
    // was passed on again and had not simply stayed.
    group->iCam->SetFOV(0.5f);
    zEntEvent(c, zCinematicEvents::Stop);
    // The group's own matrix returns to the plain saved one in each case. Shake and kick affect
    // what the console camera gets, not what the group keeps.
    EXPECT_EQ(group->mat.pos.x, 4.0f) << k.name;
    EXPECT_EQ(group->iCam->frame.pos.x, k.expectedX) << k.name;
    EXPECT_FLOAT_EQ(group->iCam->fov, 0.9f) << k.name;
    EXPECT_NE(group->primary, &simpleCinematicCam) << k.name;
  }
  // The group is shared with later tests and TearDown itself resets just its matrix, so the flags
  // are cleared here.
  group->shake.isActive = false;
  group->kick.isActive = false;
}

TEST_F(CinematicTest, DeletingTheRunningCinematicSendsItsEndWithTheFlagSet) {
  ProbeObject* caller = Probe(0x500);
  zCinematic* c = Player(0x600, 0x700);
  zEntEvent(caller, c, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, c);
  // Destroying the player ends the cinematic from its destructor. The caller hears 1 here, where
  // an ordinary Stop gives 0, and the global no longer points at the deleted player.
  players.clear();
  EXPECT_EQ(Done(0x500), std::vector<int>{1});
  EXPECT_EQ(globals.runningCinematic, nullptr);
}

TEST_F(CinematicTest, TheSeenTableRecordsSixtyFourCinematicsAndSurvivesASave) {
  // One more than the table holds. Cinematic i lands in entry i, so the uids 0x1000 to 0x103F fill
  // it and 0x1040 finds no room. Nothing is pushed out for it.
  for (u64 i = 0; i < 65; ++i) {
    zCinematic* c = Player(0x1000 + i, 0x2000 + i);
    zEntEvent(c, zCinematicEvents::Play);
    ASSERT_EQ(globals.runningCinematic, c);
    EXPECT_FALSE(c->skippable);
    // Each one has to be stopped before the next Play, or that Play would be refused and its uid
    // never recorded.
    zEntEvent(c, zCinematicEvents::Stop);
    ASSERT_EQ(globals.runningCinematic, nullptr) << i;
  }
  for (int i = 0; i < kCineSkipEntries; ++i) EXPECT_EQ(gCineSkipTable[i], 0x1000u + static_cast<u64>(i));
  zEntEvent(players.front().get(), zCinematicEvents::Play);
  EXPECT_TRUE(players.front()->skippable) << "seen before";
  zEntEvent(players.front().get(), zCinematicEvents::Stop);
  zEntEvent(players.back().get(), zCinematicEvents::Play);
  EXPECT_FALSE(players.back()->skippable) << "the 65th was never recorded";
  zEntEvent(players.back().get(), zCinematicEvents::Stop);

  // Copied first, because the reload writes into the same global table.
  std::vector<u64> saved(gCineSkipTable, gCineSkipTable + kCineSkipEntries);
  // Each entry is a u64 of 64 bits, so the 64 entries come to 64 * 64 = 4096 saved bits.
  ASSERT_EQ(TestSupport::SaveAndReloadSeenTable(), 64 * kCineSkipEntries);
  EXPECT_EQ(std::vector<u64>(gCineSkipTable, gCineSkipTable + kCineSkipEntries), saved);
  zCinematic_SceneInit();
  EXPECT_EQ(gCineSkipTable[0], 0u) << "a scene's start clears it";
}

TEST_F(CinematicTest, ASoundThatNeverStartsLeavesTheVideoPlayingWithoutSync) {
  ProbeObject* caller = Probe(0x500);
  zCinematic* c = Player(0x600, 0x700);
  zEntEvent(caller, c, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, c);
  // As if the sound had been reported started: its event never comes.
  c->vqCinematic->Reset();  // back to the start, the sink kept
  // Reset() counts as the end of the cinematic and clears the global, so the player is put back by
  // hand as the running one before its state is forced to waiting.
  globals.runningCinematic = c;
  c->status = zCinematic::eStatus_Started_WaitingOnSound;
  c->tryNumber = zCinematic::kSoundTries;
  // Each update uses up one try and leaves the video stopped. After kSoundTries of them the next
  // update gives up on the sound and starts the video, so there is one more step than there are
  // tries.
  for (int i = 0; i < zCinematic::kSoundTries; ++i) {
    c->Timestep(1.0f / 60);
    EXPECT_EQ(c->status, zCinematic::eStatus_Started_WaitingOnSound) << "retry " << i;
    EXPECT_EQ(c->vqCinematic->state, World::CIN_STOPPED);
  }
  c->Timestep(1.0f / 60);
  EXPECT_EQ(c->status, zCinematic::eStatus_Started_PlayingNoSound);
  EXPECT_EQ(c->vqCinematic->state, World::CIN_PREPARE_TO_PLAY);
  c->Timestep(0.5f);
  // Sync works by speeding the game or the video up or down to match the sound. With no sound both
  // multipliers must stay at exactly 1.
  EXPECT_EQ(c->gameTimeMultiplier, 1.0f) << "no sync without sound";
  EXPECT_EQ(c->vqCinematic->timeMultiplier, 1.0f);
  EXPECT_EQ(c->runningFrame, 1u);
  zEntEvent(c, zCinematicEvents::Stop);
  EXPECT_EQ(globals.runningCinematic, nullptr);
}

TEST_F(CinematicTest, TheUpdateMasksFollowTheAssetsKind) {
  struct Case {
    u32 type;
    u8 flags[5];
    bool all, custom, havok, simple, platforms, players, fx;
  } cases[] = {
      {Vuva::eUpdatable_None, {1, 1, 1, 1, 1}, false, false, false, false, false, false, false},
      {Vuva::eUpdatable_All, {0, 0, 0, 0, 0}, true, false, true, true, true, true, true},
      {Vuva::eUpdatable_Custom, {1, 0, 1, 0, 1}, false, true, true, false, true, false, true},
      {Vuva::eUpdatable_Custom, {0, 1, 0, 1, 0}, false, true, false, true, false, true, false},
  };
  u64 uid = 0x600;
  for (const Case& k : cases) {
    // No engine cinematic is needed: the masks depend on the asset alone, and nothing is played.
    zCinematic* c = Player(uid++, 0, k.type);
    auto* rec = const_cast<Vuva::zCinematicAsset*>(c->asset);
    rec->objectsToUpdate = {k.flags[0], k.flags[1], k.flags[2], k.flags[3], k.flags[4], {}};
    EXPECT_EQ(c->AllObjectsGetUpdated(), k.all);
    EXPECT_EQ(c->CustomObjectsGetUpdated(), k.custom);
    EXPECT_EQ(c->HavokWorldGetsUpdated(), k.havok);
    EXPECT_EQ(c->SimpleObjectsGetUpdated(), k.simple);
    EXPECT_EQ(c->PlatformsGetUpdated(), k.platforms);
    EXPECT_EQ(c->PlayersGetUpdated(), k.players);
    EXPECT_EQ(c->FXGetUpdated(), k.fx);
  }
}

TEST(CinematicScenes, FiveScenesAreSpecial) {
  auto scene = std::make_unique<zScene>();
  zScene* before = globals.sceneCur;
  struct Case {
    u32 id;
    bool special;
  } cases[] = {{0x4B443252, true},  {0x4B4E3252, true},  {0x4D423252, true}, {0x43543252, true},
               {0x4D4B3252, true},  {0x4B443253, false}, {0x4C563031, false}};
  for (const Case& c : cases) {
    scene->sceneID = c.id;
    globals.sceneCur = scene.get();
    EXPECT_EQ(zCinematic::IsSpecialCinematic(), c.special) << std::hex << c.id;
  }
  globals.sceneCur = nullptr;
  EXPECT_FALSE(zCinematic::IsSpecialCinematic()) << "outside a scene";
  // The current scene is a program-wide pointer. It must not be left aimed at the local scene,
  // which is deleted when the test ends.
  globals.sceneCur = before;
}

TEST(CinematicSync, TheOffsetOfTheRegionHoldingTheSoundTime) {
  const zCinematicSyncTable* t = zCinematicFindSyncTable(0x32001241);
  ASSERT_NE(t, nullptr);
  // The offset is added to the sound time: here it is -0.5, so 30.2 becomes 29.7.
  EXPECT_FLOAT_EQ(30.2f + zCinematicSyncOffset(t, 30.2f), 29.7f);
  EXPECT_EQ(zCinematicSyncOffset(t, 19.99f), 0.0f) << "before the region";
  // A null table gives 0, so the result of zCinematicFindSyncTable can be passed on without a
  // check of its own.
  EXPECT_EQ(zCinematicSyncOffset(nullptr, 30.2f), 0.0f);
  EXPECT_FLOAT_EQ(zCinematicSyncOffset(zCinematicFindSyncTable(0x32001CFB), 40.0f), -0.3f);
  // The low 32 bits equal an id that has a table. A lookup that cut the id short would find it by
  // mistake.
  EXPECT_EQ(zCinematicFindSyncTable(0x100000000ull | 0x32001241), nullptr) << "ids above 32 bits have none";
  EXPECT_EQ(zCinematicFindSyncTable(0x12345678), nullptr);
}

TEST(CinematicSync, ControllerOutputsBecomeMultipliersWithinTheirBounds) {
  struct Case {
    float out, expected;
  } cases[] = {{2.0f, 1.33f}, {0.1f, 0.75f}, {1.0f, 1.0f}, {1.2f, 1.2f}, {-3.0f, 0.75f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(zCinematicClampMultiplier(c.out), c.expected) << c.out;
}

TEST(CinematicClips, TheClipOfEachFrameTheEarlierWinningABoundary) {
  // Clips of 10 and 5 frames.
  World::ClipsTableEntry clips[2] = {};
  clips[0].clipID = 0xA0;
  clips[0].startFrame = 0;
  clips[0].endFrame = 9;
  clips[1].clipID = 0xB0;
  // Frames are counted over the clip lengths, not by startFrame. This clip has 104 - 100 + 1 = 5
  // frames and follows the 10 of the first, so running frame 11 is in it although its own numbers
  // start at 100.
  clips[1].startFrame = 100;
  clips[1].endFrame = 104;
  struct Case {
    u32 f;
    bool found;
    u32 index;
  } cases[] = {{1, true, 0}, {10, true, 0}, {11, true, 1}, {15, true, 1}, {16, true, 1}, {17, false, 0}};
  for (const Case& c : cases) {
    u64 id = 0;
    // A start value that is no valid index, so a call that reports success without writing it is
    // noticed.
    u32 index = 99;
    EXPECT_EQ(zCinematicClipAt(clips, 2, c.f, id, index), c.found) << c.f;
    if (!c.found) continue;
    EXPECT_EQ(index, c.index) << c.f;
    EXPECT_EQ(id, c.index ? 0xB0u : 0xA0u) << c.f;
  }
}

// The letterbox pops in when a cinematic's video starts and out when it
// stops, as the settings ask.
class CinematicLetterboxTest : public CinematicTest {
 protected:
  void SetUp() override {
    CinematicTest::SetUp();
    // The rig works on the object world, so it starts after the base set-up and stops before the
    // base tear-down.
    letterbox.Start(*this);
    savedState = gGameState;
    savedSetting = globals.enableLetterboxDuringCinematic;
    gGameState = Vuva::eState_Game_Playing;
  }
  void TearDown() override {
    globals.enableLetterboxDuringCinematic = savedSetting;
    gGameState = savedState;
    letterbox.Stop(*this);
    CinematicTest::TearDown();
  }
  LetterboxSupport::Rig letterbox;
  Vuva::eGameStateCombined savedState{};
  bool savedSetting = false;
};

TEST_F(CinematicTest, TheVideosStartFreesEveryShrapnelFragment) {
  zShrapnel_SceneInit(nullptr);
  for (int i = 0; i < 70; ++i) ASSERT_NE(zFrag_Alloc(false), nullptr) << i;
  ASSERT_EQ(zShrapnel_ActiveCount(), 70);
  zCinematic* c = Player(0x602, 0x702);
  zEntEvent(c, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, c);
  // No Timestep is needed: without a sound the video starts inside the Play event itself, and the
  // fragments are freed there.
  EXPECT_EQ(zShrapnel_ActiveCount(), 0) << "the throttling starts afresh";
  EXPECT_TRUE(zFrag_Throttler_Permission()) << "under the throttle's floor again";
  zEntEvent(c, zCinematicEvents::Stop);
  zShrapnel_SceneExit();
}

TEST_F(CinematicLetterboxTest, TheVideosStartPopsTheLetterboxInAndItsStopPopsItOutWhenTheSettingsAsk) {
  globals.enableLetterboxDuringCinematic = true;
  zCinematic* c = Player(0x600, 0x700);
  zEntEvent(c, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, c);
  EXPECT_TRUE(letterbox.lb->IsPlaying());
  EXPECT_EQ(letterbox.Invoked(), std::vector<std::string>{"Invoke _root.AnimateInPop"});
  zEntEvent(c, zCinematicEvents::Stop);
  EXPECT_FALSE(letterbox.lb->IsPlaying()) << "popped out at once";

  // The game state stays the same and the player is new, so the missing letterbox can only be due
  // to the setting.
  globals.enableLetterboxDuringCinematic = false;
  zCinematic* quiet = Player(0x601, 0x701);
  zEntEvent(quiet, zCinematicEvents::Play);
  ASSERT_EQ(globals.runningCinematic, quiet);
  EXPECT_FALSE(letterbox.lb->IsPlaying()) << "the setting off: no letterbox";
  zEntEvent(quiet, zCinematicEvents::Stop);
}

// A game camera that does not aim itself again each frame (a fixed one) is
// given back the way it looked, not only its place: the cinematic's view
// turned the group's matrix while it ran.
TEST_F(CinematicViewTest, GoingBackRestoresTheGameCamerasWholeViewNotOnlyItsPlace) {
  zCinematic* c = Player(0x600, 0x700);
  xMat4x3 game{};
  xMat3x3Euler(&game, -0.25f, 0.3f, 0.0f);
  game.pos = {0.0f, 4.0f, -7.0f};
  game.pad3 = 0;
  group->mat = game;
  zEntEvent(c, zCinematicEvents::Play);
  c->Timestep(1.0f / 60);
  // Proves that the cinematic really turned the group's matrix. Without this the last check would
  // also pass if nothing had ever been changed or restored.
  ExpectMat(group->mat, view, "following the cinematic");
  zEntEvent(c, zCinematicEvents::Stop);
  ExpectMat(group->mat, game, "given back");
}

}  // namespace
}  // namespace cinematic_test
