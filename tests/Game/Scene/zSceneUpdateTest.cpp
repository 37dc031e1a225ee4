// The scene's set-up and per-frame update: the order of the update's steps,
// what runs while paused, the entity pass by type, the update cull's limits,
// camera bobbing and screen adjustment.
#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "Core/x/xTimer.h"
#include "Core/x/xUpdateCull.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/UI/zInteraction.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zScript.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundSourcesPhysics.h"
#include "Game/UI/zUIFlashOnScreenText.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zControlPoint.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zHazard.h"
#include "Game/World/zPlatform.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/PlatformFixtures.h"
#include "Core/x/xString.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/CameraFlyPath.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <new>

namespace {

using namespace Vuva;
using FrameTest::PlainObject;
using SceneTest::Log;
using Strings = std::vector<std::string>;

constexpr float kFrame = 1.0f / 60;

// A cull manager over 20 entries whose test counts its calls.
struct CullOf20 {
  xUpdateCullMgr mgr{};
  void* ents[20] = {};
  xUpdateCullEnt* index[20] = {};
  xUpdateCullEnt entries[20] = {};
  int tests = 0;

  CullOf20() {
    mgr.entCount = mgr.entActive = mgr.mgrCount = 20;
    mgr.ent = ents;
    mgr.mgr = index;
    mgr.mgrList = entries;
    for (u16 i = 0; i < 20; ++i) {
      entries[i] = {i, -1, &Test, &tests, nullptr};
      index[i] = &entries[i];
    }
  }
  static u32 Test(void*, void* data) {
    ++*static_cast<int*>(data);
    return 1;
  }
};

class SceneUpdateTest : public FrameTest::FrameFixture {
 protected:
  void TearDown() override {
    globals.runningCinematic = nullptr;
    globals.runningCameraFly = nullptr;
    globals.updateMgr = nullptr;
    Graphics::ug_movieStopCount = 0;
    if (globals.sceneCur)
      for (xBase* o : extra) globals.sceneCur->baseInfo[o->baseType].entz.Remove(o);
    FrameFixture::TearDown();
  }

  Strings TracedUpdate(float dt) {
    zFrameTraceStart();
    zSceneUpdate(dt);
    zFrameTraceStop();
    return TraceNames();
  }

  // An object the test made, on the scene's lists.
  void Put(xBase* o) {
    extra.push_back(o);
    globals.sceneCur->baseInfo[o->baseType].entz.Append(o);
    zScene_UpdateListInit();
  }

  std::vector<xBase*> extra;
  std::unique_ptr<FX::zFXSpawn> spawn;
  Vuva::zInteractionAsset widgetAsset{};
  std::unique_ptr<zInteraction> widget;
  Vuva::CollectibleSpawnerAsset spawnerAsset{};
  std::unique_ptr<zCollectibleSpawner> spawner;
  TestSupport::CinematicStandIn cinematic;
  // A fly-through whose path is not in the world: its step runs and moves
  // nothing.
  Vuva::Flythrough flyAsset{};
  zCameraFly cameraFly{nullptr, &flyAsset};
};

// The eighteen steps of the scene update, each with the frame steps it
// holds, everything switched on.
const std::vector<Strings> kFullUpdate = {
    {"MovieStopEvents", "CameraBobbing", "ReverbUpdate"},
    {"ClearSerializerCounter"},
    {"CombatFrameStart"},
    {"ScreenAdjust"},
    {"CutsceneSkip"},
    {"MasterCheats"},
    {"TextBoxesUpdate", "UIMgrUpdate", "CinematicTimestep", "CameraFlyTimestep"},
    {"FloatingCollectibles"},
    {"UpdateCull"},
    {"EntityPass"},
    {"CombatDOTUpdate", "ProgramManagerUpdate", "HudUpdate"},
    {"SimpleObjectsUpdate"},
    {"ChallengeListUpdate", "SoundListenerUpdate", "ModulesTimestep", "DrivenLinksUpdate"},
    {"TriggersUpdate", "SleepingNPCsUpdate", "NPCSpawnersUpdate"},
    {"ScreenFadesUpdate", "ButtonMashersUpdate"},
    {"LightsUpdate", "FogUpdate", "HazardsUpdate", "OneLinersUpdate", "PhysicsSoundsUpdate", "TracersUpdate",
     "PendingPortal"},
    {"ScreenFadesRender", "SceneFadeUpdate", "BWSwitchUpdate"},
    {"GestureMatchClear", "AccomplishmentsUpdate"},
};

Strings Flatten(const std::vector<Strings>& groups) {
  Strings out;
  for (const Strings& g : groups) out.insert(out.end(), g.begin(), g.end());
  return out;
}

TEST_F(SceneUpdateTest, UpdateRunsItsEighteenStepsInOrder) {
  StartScene();
  zGameStateSwitch(eState_Game_Playing);
  globals.clearXSerializer = true;
  enableScreenAdj = 1;
  // A cull of 20 objects: the frame's 5 % step tests one of them.
  CullOf20 cull;
  globals.updateMgr = &cull.mgr;
  globals.runningCinematic = cinematic.get();
  globals.runningCameraFly = &cameraFly;
  cinematic.asset.objectsType = Vuva::eUpdatable_All;  // not a pure cinematic: not paused
  ASSERT_EQ(kFullUpdate.size(), 18u);
  EXPECT_EQ(TracedUpdate(kFrame), Flatten(kFullUpdate));
  EXPECT_FALSE(globals.clearXSerializer);
  EXPECT_EQ(cull.tests, 1);
  globals.updateMgr = nullptr;
}

// A cinematic that counts the stops it is sent.
class StopCountingCinematic : public zCinematic {
 public:
  explicit StopCountingCinematic(const Vuva::zCinematicAsset* a) : zCinematic(nullptr, a) {}
  void Stop() override {
    ++stops;
    zCinematic::Stop();
  }
  int stops = 0;
};

// The cutscene skip: A pressed on an active pad, with cutscenes skippable,
// stops the running cinematic and the running fly-through (its path ends and
// it gives the camera back) in the same frame; without A, or without the
// setting, both play on.
TEST_F(SceneUpdateTest, PressingAStopsTheRunningCinematicAndTheRunningFlyThrough) {
  StartScene();
  zPlayerInputAI& pad = ActivePad();
  zGameStateSwitch(eState_Game_Playing);
  // A fly-through over a path of three keys, ten a second.
  TestSupport::ScopedFix pathFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
  World::EntityHandleBase* pathHandle =
      Insert(0x840, Util::g_rttidDataTable[Util::RTTID_CameraFlyBlob].wmlType,
             TestSupport::CameraFlyPathBlob(10.0, {{0, 1, 0}, {4, 1, 0}, {8, 1, 0}}));
  ASSERT_NE(pathHandle, nullptr);
  pathHandle->Activate(Util::Referrer(this));
  auto* path = dynamic_cast<World::CameraFlyBlobEntity*>(pathHandle->GetEntity());
  ASSERT_NE(path, nullptr);
  Vuva::Flythrough pathAsset{};
  pathAsset.Flythrough_asset = 0x840;
  zCameraFly fly{nullptr, &pathAsset};
  fly.Setup();
  ASSERT_EQ(fly.ngFly, path);
  cinematic.asset.base.baseFlags = eBaseFlag_Enabled;  // hears its events
  StopCountingCinematic stopping(&cinematic.asset);

  struct Case {
    const char* what;
    bool skippable, pressed, stops;
  };
  const Case cases[] = {
      {"not pressed", true, false, false},
      {"cutscenes may not be skipped", false, true, false},
      {"pressed", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stopping.stops = 0;
    globals.runningCinematic = &stopping;
    fly.StartBlob();
    ASSERT_EQ(globals.runningCameraFly, &fly);
    ASSERT_TRUE(path->playing);
    globals.skippableCutscenes = c.skippable;
    pad.SetButtons(zPlayerInputNS::MISCACTION_A, false);  // a press is new in its frame
    pad.Update(0);
    pad.SetButtons(zPlayerInputNS::MISCACTION_A, c.pressed);
    zSceneUpdate(kFrame);
    EXPECT_EQ(stopping.stops, c.stops ? 1 : 0);
    EXPECT_EQ(path->playing, !c.stops);
    EXPECT_EQ(globals.runningCameraFly, c.stops ? nullptr : &fly);
    path->Stop();
    globals.runningCinematic = nullptr;
  }
  pad.SetButtons(zPlayerInputNS::MISCACTION_A, false);
  globals.skippableCutscenes = false;
  pathHandle->Deactivate(Util::Referrer(this));
}

TEST_F(SceneUpdateTest, PausedUpdateLeavesOutWhatWaits) {
  StartScene();
  zGameStateSwitch(eState_Pause_Pause);
  const Strings expected = {"MovieStopEvents",   "ReverbUpdate",        "CombatFrameStart",
                            "CutsceneSkip",      "MasterCheats",        "TextBoxesUpdate",
                            "UIMgrUpdate",       "EntityPass",          "CombatDOTUpdate",
                            "ProgramManagerUpdate", "ChallengeListUpdate", "SoundListenerUpdate",
                            "ModulesTimestep",   "DrivenLinksUpdate",   "ButtonMashersUpdate",
                            "ScreenFadesRender", "BWSwitchUpdate",      "GestureMatchClear",
                            "AccomplishmentsUpdate"};
  EXPECT_EQ(TracedUpdate(kFrame), expected);
}

TEST_F(SceneUpdateTest, AZeroStepDoesNothingAtAll) {
  StartScene({ProbeHandle(0x500)});
  Graphics::ug_movieStopList[0] = {0x500, 7, 100};
  Graphics::ug_movieStopCount = 1;
  globals.cameraBobbingOn = true;
  globals.cameraBobbingTime = 1.0f;
  Log().clear();
  EXPECT_TRUE(TracedUpdate(0.0f).empty());
  EXPECT_TRUE(Log().empty());
  EXPECT_FLOAT_EQ(globals.cameraBobbingTime, 1.0f);

  TracedUpdate(kFrame);
  EXPECT_EQ(Count("event 1280 MovieStopped"), 1);
}

TEST_F(SceneUpdateTest, EntityPassRunsEachTypeAsThePauseAllows) {
  StartScene();
  struct Row {
    u32 type;
    bool whilePaused;
  };
  const Row rows[] = {
      {Util::RTTID_UI_Group, true},
      {Util::RTTID_SoundFX, false},
      {Util::RTTID_KWOBGestureHUD, false},
  };
  for (const Row& r : rows) {
    AddObject(r.type);
    LogUpdates(r.type);
  }
  // Effect spawners always update, with no time while paused.
  spawn = std::make_unique<FX::zFXSpawn>(nullptr);
  spawn->baseType = Util::RTTID_FXSpawn;
  spawn->AssetData.Timing.playTime = -1.0f;
  spawn->mFlags = FX::zFXSpawn::eFlag_Running | FX::zFXSpawn::eFlag_SetUp;
  Put(spawn.get());
  // Interaction widgets update themselves, not while paused: their cool-down
  // counts down.
  widgetAsset.base.baseType = Util::RTTID_Interaction;
  widgetAsset.base.baseFlags = eBaseFlag_Enabled;
  widget = std::make_unique<zInteraction>(nullptr, &widgetAsset);
  Put(widget.get());
  // Collectible spawners step their requests, not while paused.
  spawnerAsset.base.baseType = Util::RTTID_CollectibleSpawner;
  spawnerAsset.base.baseFlags = eBaseFlag_Enabled;
  spawner = std::make_unique<zCollectibleSpawner>(nullptr, &spawnerAsset);
  Put(spawner.get());
  spawner->AddRequest("test", {0, 0, 0}, {1, 1, 1}, nullptr);
  // Icons are on the update list but not updated by the pass.
  AddObject(Util::RTTID_Icon);
  LogUpdates(Util::RTTID_Icon);

  for (int paused = 0; paused < 2; ++paused) {
    Log().clear();
    zSceneUpdateWidgets(kFrame, globals.sceneCur, paused);
    for (const Row& r : rows) {
      const std::string name = FrameTest::TypeName(r.type);
      EXPECT_EQ(Count("update " + name + " 1"), !paused || r.whilePaused ? 1 : 0) << name << " paused " << paused;
    }
    EXPECT_FLOAT_EQ(spawn->mTime, kFrame) << "paused " << paused;
    EXPECT_FLOAT_EQ(widget->coolDownTimer, -kFrame) << "paused " << paused;
    // Stepped once, it is finished; a second step would let it go.
    ASSERT_EQ(spawner->pool.size, 1) << "paused " << paused;
    EXPECT_FLOAT_EQ((*spawner->pool.fetch_queue_ptr_offset(0))->elapsed, kFrame) << "paused " << paused;
    EXPECT_EQ(Count("update Icon 1"), 0);
  }
}

TEST_F(SceneUpdateTest, ControlPointsAreSetUpByTheSceneAndCaptureInItsEntityPassWhenNotPaused) {
  TriggerTest::TriggerRecipe r;
  r.uid = 0x640;
  r.Sphere({0, 0, 0}, 2.0f);
  World::EntityHandleBase* area = Insert(0x640, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r));
  Tools::SchemaWriter w(kControlPointRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x641, 0x431786EB, eBaseFlag_Enabled);
  root.SetU64("Trigger", 0x640).Set("CaptureTime", 1.0f).Set("CaptureMultiplier2P", 1.0f).Set("ExpiryTime", 9.0f);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  World::EntityHandleBase* pointHandle = Insert(0x641, 0x431786EB, w.Finish());
  StartScene({area, pointHandle});
  zSceneSetup();
  auto* point = dynamic_cast<zControlPoint*>(zSceneFindObject(0x641));
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->trigger, zSceneFindObject(0x640)) << "set up with the scene";
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body;
  body.team = MIRB_TEAM_1;
  scenePlayers.Add(body);
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 1);
  EXPECT_EQ(point->captureState, eCompletionState_Inactive) << "paused";
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_EQ(point->captureState, eCompletionState_InProgress);
  EXPECT_EQ(point->captureTeam, MIRB_TEAM_1);
  zSceneUpdateWidgets(0.5f, globals.sceneCur, 0);
  EXPECT_EQ(point->completionPercent, 0.5f);
}

// A simple object's record: a model whose prototype is not loaded, and a
// mass.
std::vector<u8> SimpleObjectBlob(u64 uid, float mass) {
  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), uid, Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType,
                         eBaseFlag_Enabled);
  ent.Set("flags", eEntFlag_Visible);
  for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
  ent.Embed("modelInstance").SetU64("modelPrototypeID", 0xABC0);
  ent.Embed("physicsData").Set("mass", mass);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  return w.Finish();
}

TEST_F(SceneUpdateTest, SimpleObjectsAreSetUpSplitAndUpdatedByTheScene) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  StartScene({Insert(0x660, hash, SimpleObjectBlob(0x660, 0.0f)), Insert(0x661, hash, SimpleObjectBlob(0x661, 1.0f))});
  zSceneSetup();
  auto* still = dynamic_cast<zEntSimpleObj*>(zSceneFindObject(0x660));
  auto* turret = dynamic_cast<zEntSimpleObj*>(zSceneFindObject(0x661));
  ASSERT_TRUE(still && turret);
  EXPECT_NE(still->baseFlags & eBaseFlag_AlwaysUpdate, 0) << "static";
  EXPECT_EQ(turret->baseFlags & eBaseFlag_AlwaysUpdate, 0) << "a mass makes it dynamic";
  EXPECT_EQ(still->jqModel.data->updater, &World::g_modelUpdateNone) << "set up: drawn once";

  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body({10, 0, 0});
  xBaseEnable(&body);
  scenePlayers.Add(body);
  Vuva::EventAny axis(4);
  axis.SetU32(0, 1);
  zEntEvent(turret, zEntSimpleObj::eEvent_TrackPlayerEnable, &axis);
  zSceneUpdate(0.25f);
  const xVec3& f = turret->jqModel.data->Mat.at;
  EXPECT_NEAR(std::atan2(f.x, f.z), 3.14159265f / 4, 1e-5f) << "a quarter of pi in a quarter second";
  EXPECT_EQ(turret->trackedPlayerIndex, 0);
}

TEST_F(SceneUpdateTest, HazardsAreSetUpResetAndUpdatedByTheScene) {
  const u32 recordHash = Util::g_rttidDataTable[Util::RTTID_HazardAsset].wmlType;
  const u32 placedHash = Util::g_rttidDataTable[Util::RTTID_HazardPlaced].wmlType;
  Tools::SchemaWriter record(Vuva::kHazardAssetRecord);
  TestSupport::WriteBase(record.Root().Embed("base"), 0x670, recordHash, eBaseFlag_Enabled);
  record.Root().Set("Type.type", Vuva::eHazardType_DamageOverTime).Set("MovementSpeedMultiplier", 0.5);
  Tools::SchemaWriter placedRecord(Vuva::kHazardPlacedRecord);
  TestSupport::WriteBase(placedRecord.Root().Embed("base"), 0x671, placedHash, eBaseFlag_Enabled);
  placedRecord.Root().SetU64("HazardAsset", 0x670);
  World::EntityHandleBase* hazardRecord = Insert(0x670, recordHash, record.Finish());
  StartScene({hazardRecord, Insert(0x671, placedHash, placedRecord.Finish())});
  zHazardMgr* pool = zHazardNS::hazardMgr;
  ASSERT_NE(pool, nullptr) << "made by the scene's initialisation";
  EXPECT_EQ(pool->UsedCount(), 0);
  zSceneSetup();
  auto* placed = dynamic_cast<zHazardPlaced*>(zSceneFindObject(0x671));
  ASSERT_NE(placed, nullptr);
  ASSERT_TRUE(placed->hazard.IsInUse()) << "set up with the scene";

  // The entity pass updates the placed hazard, not while paused.
  const xVec3 at{0, 0, 0};
  TestSupport::PlacedNpc npc(0x700, zNPCEntity::kRTTID, &at);
  placed->hazard.AddDamagingEntity(&npc);
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 1);
  EXPECT_EQ(npc.movementSpeedMultiplier, 1.0f);
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_EQ(npc.movementSpeedMultiplier, 0.5f);

  // The frame updates the pool: a hazard living a frame and a half is back
  // after its second frame.
  zGameStateSwitch(eState_Game_Playing);
  zHazard* lent = pool->TakeHazard(hazardRecord, Math::Matrix43(Math::_matIdentity), 1.5f * kFrame, nullptr);
  ASSERT_NE(lent, nullptr);
  zSceneUpdate(kFrame);
  EXPECT_TRUE(lent->IsInUse());
  zSceneUpdate(kFrame);
  EXPECT_FALSE(lent->IsInUse());
  EXPECT_EQ(pool->UsedCount(), 0);

  // The scene reset takes the pool's hazards back and clears the placed
  // one's list, which keeps running.
  ASSERT_NE(pool->TakeHazard(hazardRecord, Math::Matrix43(Math::_matIdentity), 0.0f, nullptr), nullptr);
  zSceneReset(false);
  EXPECT_EQ(pool->UsedCount(), 0);
  EXPECT_TRUE(placed->hazard.IsInUse());
  EXPECT_EQ(placed->hazard.DamagingEntityCount(), 0);
}

TEST_F(SceneUpdateTest, SimpleObjectsLetGoOfTheirPhysicsSoundsAtSceneExit) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  StartScene({Insert(0x670, hash, SimpleObjectBlob(0x670, 1.0f))});
  zSceneSetup();
  auto* o = dynamic_cast<zEntSimpleObj*>(zSceneFindObject(0x670));
  ASSERT_NE(o, nullptr);
  // Scrape sounds of the object and of another owner still running.
  zSoundSourcesPhysics::InitMemory();
  zSoundSourcesPhysics other;
  other.Init(o->simpleAsset->SoundsPhysics(), 0x999);
  zSoundSourcesPhysics* owners[2] = {&o->soundSourcesPhysics, &other};
  for (int i = 0; i < 2; ++i) {
    zSoundSourcesPhysics::ms_activeSounds[i].m_source = owners[i];
    zSoundSourcesPhysics::ms_activeSounds[i].m_scrapeTimer = 1.0f;
    owners[i]->m_activeSoundIndex = i;
  }
  zSoundSourcesPhysics::ms_activeSoundsLast = 2;
  zEntSimpleObj_SceneExit();
  EXPECT_EQ(o->soundSourcesPhysics.m_activeSoundIndex, -1) << "the object's entry dropped";
  ASSERT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 1);
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSounds[0].m_source, &other) << "the other owner's kept";
  EXPECT_EQ(other.m_activeSoundIndex, 0);
  zSoundSourcesPhysics::DeInitInstances();
}

TEST_F(SceneUpdateTest, GestureWidgetsAreSetUpByTheSceneAndRunInItsWidgetPass) {
  auto blob = [](const Schema::Record& r, u64 uid, u32 typeHash, auto&& fill) {
    Tools::SchemaWriter w(r);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, typeHash, eBaseFlag_Enabled);
    fill(root);
    return w.Finish();
  };
  using Node = Tools::SchemaWriter::Node;
  World::EntityHandleBase* combo = Insert(0x600, 0x9C96F291, blob(kGestureComboRecord, 0x600, 0x9C96F291, [](Node n) {
    n.Embed("ComboType").Point("Combo", 2)[1].SetU64("SubChain", 0x650);
  }));
  World::EntityHandleBase* chain = Insert(0x650, 0x6227A6A6, blob(kGestureSubChainRecord, 0x650, 0x6227A6A6, [](Node n) {
    n.Point("Combo", 3);
  }));
  World::EntityHandleBase* widget = Insert(0x800, 0x6010A737, blob(kGestureOrientationRecord, 0x800, 0x6010A737, [](Node n) {
    n.Set("AngleEnd", 90).Set("GoalStart", 45).Set("GoalEnd", 90).Set("TimeToHold", 1);
  }));
  StartScene({combo, chain, widget});
  zSceneSetup();
  auto* c = dynamic_cast<zGestureCombo*>(zSceneFindObject(0x600));
  auto* sc = dynamic_cast<zGestureSubChain*>(zSceneFindObject(0x650));
  auto* o = dynamic_cast<zGestureOrientation*>(zSceneFindObject(0x800));
  ASSERT_TRUE(c && sc && o);
  EXPECT_NE(c->gesturePieces, nullptr) << "set up with the scene";
  EXPECT_NE(sc->gesturePieces, nullptr);
  EXPECT_EQ(sc->currentIndex[0], -1);
  EXPECT_EQ(o->goalMinPerc, 0.5f) << "reset with the scene";
  EXPECT_EQ(o->lastOrientation, 0.0f);

  Tools::SchemaWriter g(kGesturePieceGroupRecord);
  auto members = g.Root().Point("GesturePieces", 2);
  members[0].SetU64("object", 0x600);
  members[1].SetU64("object", 0x800);
  World::EntityHandleBase* gh = Insert(0x300, 0x09DAF31A, g.Finish());
  zGesturePiece::ActivateGesturePiecesFromGroup(static_cast<const GesturePieceGroup*>(gh->BlobData()), 0);
  o->StartOrientation(0);
  TestSupport::ScenePlayers scenePlayers;  // the combo serves the players there are
  TestSupport::StandingPlayer body;
  scenePlayers.Add(body);
  for (int paused = 1; paused >= 0; --paused) {
    zSceneUpdateWidgets(kFrame, globals.sceneCur, paused);
    // Outside the exercising state an update pauses the combo.
    EXPECT_EQ(c->State(0).comboPaused, paused == 0) << paused;
    EXPECT_EQ(o->percentCorrect > 0.0f, paused == 0) << paused;
  }
  zGesturePiece::DeactivateGesturePieces();
}

// The message box is set up with the scene (its movie found by uid) and its
// timer runs in the widget pass, not while paused.
TEST_F(SceneUpdateTest, TheMessageBoxIsSetUpByTheSceneAndTimedInItsWidgetPass) {
  World::EntityHandleBase* movie =
      Insert(0x20, ::MovieTest::kMovieHash, ::MovieTest::MovieAssetBytes(0x20, ::MovieTest::Recipe(0x10)));
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_UI_Flash_On_Screen_Text].wmlType;
  Tools::SchemaWriter w(Vuva::kzUIFlashOnScreenTextAssetRecord);
  TestSupport::WriteBase(w.Root().Embed("base"), 0x21, hash, eBaseFlag_Enabled);
  w.Root().SetU64("scaleformPlayer", 0x20);
  StartScene({movie, Insert(0x21, hash, w.Finish())});
  auto* box = dynamic_cast<zUIFlashOnScreenText*>(zSceneFindObject(0x21));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->textBoxPlayer, nullptr);
  zSceneSetup();
  ASSERT_NE(box->textBoxPlayer, nullptr) << "set up with the scene";
  EXPECT_EQ(static_cast<xBase*>(box->textBoxPlayer), zSceneFindObject(0x20));

  // A message shown with one second left.
  box->boxVisible = box->timerEnabled = true;
  box->timeRemaining = 1.0f;
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 1);
  EXPECT_FLOAT_EQ(box->timeRemaining, 1.0f) << "paused: the time waits";
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_FLOAT_EQ(box->timeRemaining, 1.0f - kFrame);
  box->boxVisible = false;
}

TEST_F(SceneUpdateTest, PlatformsRunWhilePausedOnlyInACinematicThatLetsThem) {
  StartScene();
  // A free-motion platform rising 1 a second.
  const std::vector<u8> blob = TestSupport::PlatformBlob(0x650, kPlatFM, 0);
  std::unique_ptr<zPlatform> platform(
      dynamic_cast<zPlatform*>(Vuva::xPlatformAsset::Create(nullptr, const_cast<u8*>(blob.data()))));
  ASSERT_NE(platform, nullptr);
  platform->baseType = Util::RTTID_Platform;  // the blob is not fixed up: its type word is still the hash
  zPlatform_Setup(platform.get(), globals.sceneCur);
  Put(platform.get());
  Vuva::EventAny rise(16);
  rise.SetF32(0, 100.0f);
  rise.SetF32(4, 100.0f);
  zEntEvent(platform.get(), xStrHash("TranslWorldY"), &rise);
  const float y = platform->GetMat()->pos.y;

  globals.runningCinematic = cinematic.get();
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 1);
  EXPECT_FLOAT_EQ(platform->GetMat()->pos.y, y) << "paused";
  cinematic.asset.objectsType = Vuva::eUpdatable_Custom;
  cinematic.asset.objectsToUpdate.Platforms = 1;
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 1);
  EXPECT_NEAR(platform->GetMat()->pos.y, y + kFrame, 1e-5f) << "the cinematic lets it";
  globals.runningCinematic = nullptr;
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_NEAR(platform->GetMat()->pos.y, y + 2 * kFrame, 1e-5f);
  globals.sceneCur->baseInfo[Util::RTTID_Platform].entz.Remove(platform.get());
  extra.pop_back();
  zScene_UpdateListInit();
}

TEST_F(SceneUpdateTest, ScriptsFollowTheirPauseAndCinematicFlags) {
  StartScene();
  // Three running scripts without entries far off: a frame moves their time.
  struct Script {
    Vuva::Script asset{};
    zScript* script = nullptr;
  };
  Script s[3];
  for (int i = 0; i < 3; ++i) {
    s[i].asset.base.id = 0x601 + i;
    s[i].asset.base.baseType = Util::RTTID_Script;
    s[i].asset.base.baseFlags = 1;
    s[i].asset.ScaleFactor = 1.0f;
    s[i].asset.RunWhenPaused = i == 1;
    s[i].asset.RunInCinematic = i == 2;
    s[i].script = new zScript(nullptr, &s[i].asset);
    Put(s[i].script);
  }
  struct Case {
    const char* what;
    int paused;
    bool cinematic;
    std::vector<u64> expected;
  };
  const Case cases[] = {
      {"running", 0, false, {0x601, 0x602, 0x603}},
      {"paused", 1, false, {0x602}},
      {"paused in a cinematic", 1, true, {0x603}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Script& x : s) {
      x.script->state = eScriptState_Running;
      x.script->time = 1.0f;
      x.script->eventCount = 0;
      x.script->currentIndex = 0;
    }
    // No entries: a script that runs ends its list and stops.
    globals.runningCinematic = c.cinematic ? cinematic.get() : nullptr;
    zSceneUpdateWidgets(kFrame, globals.sceneCur, c.paused);
    std::vector<u64> ran;
    for (Script& x : s)
      if (x.script->state == eScriptState_Stopped) ran.push_back(x.script->id);
    EXPECT_EQ(ran, c.expected);
  }
  for (Script& x : s) {
    globals.sceneCur->baseInfo[Util::RTTID_Script].entz.Remove(x.script);
    extra.erase(std::remove(extra.begin(), extra.end(), x.script), extra.end());
  }
  zScene_UpdateListInit();
  for (Script& x : s) delete x.script;
}

TEST_F(SceneUpdateTest, TimersRunWhilePausedOnlyWhenTheyAskTo) {
  StartScene();
  struct Timer {
    Vuva::xTimerAsset asset{};
    xTimer* timer = nullptr;
  };
  Timer t[2];
  for (int i = 0; i < 2; ++i) {
    t[i].asset.base.id = 0x700 + i;
    t[i].asset.base.baseType = Util::RTTID_Timer;
    t[i].asset.base.baseFlags = 1;
    t[i].asset.endTime = -100.0f;
    t[i].asset.runsInPause = i;
    t[i].timer = new xTimer(nullptr, &t[i].asset);
    t[i].timer->baseType = Util::RTTID_Timer;
    t[i].timer->state = eTimerState_Running;
    t[i].timer->seconds = 10.0f;
    Put(t[i].timer);
  }
  zSceneUpdateWidgets(1.0f, globals.sceneCur, 1);
  EXPECT_FLOAT_EQ(t[0].timer->seconds, 10.0f);
  EXPECT_FLOAT_EQ(t[1].timer->seconds, 9.0f);
  zSceneUpdateWidgets(1.0f, globals.sceneCur, 0);
  EXPECT_FLOAT_EQ(t[0].timer->seconds, 9.0f);
  for (Timer& x : t) {
    globals.sceneCur->baseInfo[Util::RTTID_Timer].entz.Remove(x.timer);
    extra.erase(std::remove(extra.begin(), extra.end(), x.timer), extra.end());
  }
  zScene_UpdateListInit();
  for (Timer& x : t) delete x.timer;
}

TEST_F(SceneUpdateTest, CulledObjectsLeaveTheEntityPass) {
  StartScene();
  xBase* o = AddObject(Util::RTTID_SoundFX);
  LogUpdates(Util::RTTID_SoundFX);
  DeactivateCB(o);
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_EQ(Count("update SoundFX 1"), 0);
  ActivateCB(o);
  zSceneUpdateWidgets(kFrame, globals.sceneCur, 0);
  EXPECT_EQ(Count("update SoundFX 1"), 1);
}

// A group asset with its links in one block.
struct GroupWithLinks {
  Vuva::xGroupAsset asset{};
  Vuva::LinkAssetBaseNew links[2]{};
};

TEST_F(SceneUpdateTest, CullLimitsFollowTheModelsSwitchOffDistance) {
  StartScene();
  // Models of a square prototype with its own renderable each, whose first
  // renderable's switch-off distance the cull reads.
  TestSupport::PictureRig pictures(8.0f, 8.0f, -50.0f, 50.0f);
  TestSupport::EntityWorld world{TestSupport::EntityWorld::Running{}};
  TestSupport::RenderAssets renderAssets{world};
  constexpr u64 kProto = 0xC0;
  renderAssets.AddSquareModel(kProto);
  std::vector<u8> record;
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kProto, record);
  ASSERT_NE(instance, nullptr);
  World::xJQModelHandle near30, never, collectible;
  for (World::xJQModelHandle* h : {&near30, &never, &collectible}) ASSERT_NE(h->Create(*instance, World::eDontCastShadow), nullptr);
  const auto switchOffAt = [](World::xJQModelHandle& h, float d) {
    h.data->mModelArt.model.GetRenderable(0)->lodData.offDistSqr = d * d;
  };
  switchOffAt(near30, 30.0f);
  switchOffAt(collectible, 30.0f);
  World::xJQModel far;  // no render model: no renderable
  PlainObject* withModel = AddObject(Util::RTTID_SimpleObjectJQ);
  withModel->jqModel.data = near30.data;
  PlainObject* neverOff = AddObject(Util::RTTID_SimpleObjectJQ);
  neverOff->jqModel.data = never.data;
  PlainObject* noRenderable = AddObject(Util::RTTID_SimpleObjectJQ);
  noRenderable->jqModel.data = &far;
  PlainObject* floating = AddObject(Util::RTTID_FloatingCollectible);
  floating->jqModel.data = collectible.data;
  PlainObject* trigger = AddObject(Util::RTTID_TriggerJQ);
  AddObject(Util::RTTID_SimpleObjectJQ);  // no model: not culled

  // Groups: one enabled link counts, a disabled one does not.
  auto* g = new GroupWithLinks[2];
  for (int i = 0; i < 2; ++i) {
    g[i].asset.base.id = 0x800 + i;
    g[i].asset.base.baseType = Util::RTTID_Group;
    g[i].asset.maxDynamicSize = 2;
    g[i].asset.EventLinksNew.EventLinksArray.count = 1;
    g[i].asset.EventLinksNew.EventLinksArray.data = g[i].links;
    g[i].links[0].srcEvent.type = static_cast<s32>(zSceneEvent::SceneBegin);
    g[i].links[0].dstEvent.type = static_cast<s32>(0x6AF4C342);
    g[i].links[0].disabled = i;
  }
  xGroup* groups[2] = {new xGroup(nullptr, &g[0].asset), new xGroup(nullptr, &g[1].asset)};
  for (xGroup* x : groups) Put(x);

  // Both groups hold the trigger; only the first counts as a cull group.
  for (xGroup* x : groups) {
    x->Setup();
    x->AddItem(trigger);
  }
  zSceneSetup();
  xUpdateCullMgr* m = globals.updateMgr;
  ASSERT_NE(m, nullptr);
  const auto limit = [&](xBase* o) {
    const xUpdateCullEnt* e = xUpdateCull_FindEntry(m, o);
    return e && e->update_cull_cb == xUpdateCull_DistanceSquaredCB ? xUpdateCull_DistanceOf(e->cbdata) : -1.0f;
  };
  EXPECT_EQ(limit(withModel), 1600.0f);
  EXPECT_GE(limit(neverOff), 1e37f) << "a renderable never switched off by distance";
  EXPECT_EQ(limit(noRenderable), 4900.0f);
  EXPECT_EQ(limit(floating), 4900.0f);
  EXPECT_EQ(limit(trigger), 4900.0f);
  EXPECT_EQ(m->entCount, 5u);
  ASSERT_EQ(m->grpCount, 1u);
  EXPECT_EQ(m->grpList[0].groupObject, groups[0]);
  EXPECT_EQ(m->activateCB, &ActivateCB);
  EXPECT_EQ(m->deactivateCB, &DeactivateCB);

  for (xGroup* x : groups) {
    globals.sceneCur->baseInfo[Util::RTTID_Group].entz.Remove(x);
    extra.erase(std::remove(extra.begin(), extra.end(), x), extra.end());
  }
  zScene_UpdateListInit();
  for (xGroup* x : groups) delete x;
  delete[] g;
  for (const auto& o : objects) o->jqModel.data = nullptr;
}

TEST_F(SceneUpdateTest, ScreenAdjustmentHasADeadZoneAStepAndALimit) {
  StartScene();
  zPlayerInputAI& pad = ActivePad();
  enableScreenAdj = 1;
  zGameStateSwitch(eState_Game_Playing);
  struct Case {
    const char* what;
    float stickX;
    int frames;
    float expected;
  };
  const Case cases[] = {
      {"inside the dead zone", 45.0f, 10, 0.0f},
      {"just past it", 46.0f, 1, 0.00006f},
      {"full deflection", 135.0f, 1, 0.0054f},
      {"beyond full deflection", 500.0f, 1, 0.0054f},
      {"held to the limit", 135.0f, 100, 0.2f},
      {"the other way", -135.0f, 100, -0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    offsetx = offsety = 0.0f;
    pad.SetAnalog(0, xVec2{c.stickX, 0.0f});
    for (int i = 0; i < c.frames; ++i) zSceneUpdate(kFrame);
    EXPECT_NEAR(offsetx, c.expected, 1e-6f);
    EXPECT_FLOAT_EQ(offsety, 0.0f);
  }
  // B zeroes, C restores the remembered offsets.
  pad.SetAnalog(0, xVec2{0.0f, 0.0f});
  offsetx = 0.1f;
  zSceneSetOldScreenAdj();
  pad.SetButtons(zPlayerInputNS::MISCACTION_B, true);
  zSceneUpdate(kFrame);
  EXPECT_FLOAT_EQ(offsetx, 0.0f);
  pad.Update(0);
  pad.SetButtons(zPlayerInputNS::MISCACTION_C, true);
  zSceneUpdate(kFrame);
  EXPECT_FLOAT_EQ(offsetx, 0.1f);
}

TEST_F(SceneUpdateTest, CameraBobbingStartsACycleAndEndsWhenTurnedOff) {
  StartScene();
  zGameStateSwitch(eState_Game_Playing);
  globals.cameraBobbingOn = true;
  globals.cameraBobbingPivotScale = 1.0f;
  zSceneUpdate(kFrame);  // the time falls below 0: a new cycle
  EXPECT_GE(globals.cameraBobbingRange, 0.1f);
  EXPECT_LE(globals.cameraBobbingRange, 0.2f);
  EXPECT_GE(globals.cameraBobbingPeriod, 1.0f);
  EXPECT_LE(globals.cameraBobbingPeriod, 1.5f);
  const float phase = globals.cameraBobbingPeriod * globals.cameraBobbingTime;
  EXPECT_NEAR(phase, 6.2831855f, 1e-4f);
  EXPECT_NEAR(globals.cameraBobingDeltaPosition, globals.cameraBobbingRange * std::sin(phase), 1e-6f);
  EXPECT_NEAR(globals.cameraBobingDeltaRotation, 0.05f * std::cos(phase), 1e-6f);

  // Turning off: the deltas decay, then bobbing ends at the cycle's end.
  globals.cameraBobbingTurningOff = true;
  const float before = globals.cameraBobingDeltaPosition;
  zSceneUpdate(kFrame);
  EXPECT_LT(std::fabs(globals.cameraBobingDeltaPosition), std::fabs(before) + 1e-9f);
  for (int i = 0; i < 600 && globals.cameraBobbingOn; ++i) zSceneUpdate(kFrame);
  EXPECT_FALSE(globals.cameraBobbingOn);
  EXPECT_EQ(globals.cameraBobingDeltaPosition, 0.0f);
  EXPECT_EQ(globals.cameraBobingDeltaRotation, 0.0f);
}

TEST_F(SceneUpdateTest, PendingPortalSwitchesTheState) {
  StartScene();
  struct Case {
    const char* path;
    eGameStateCombined expected;
  };
  const u32 savedMenu = SCENE_ID_MNU_START;
  SCENE_ID_MNU_START = zScenePathToID("jorv/global_scenes/mnus");
  const Case cases[] = {{"jorv/global_scenes/mnus", eState_Game_Exit}, {"jorv/levels/lv02", eState_Game_SceneSwitch}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    zGameStateSwitch(eState_Game_Playing);
    globals.sceneCur->pendingPortal.Set(c.path);
    zSceneUpdate(kFrame);
    EXPECT_EQ(zGameStateGet(), c.expected);
  }
  SCENE_ID_MNU_START = savedMenu;
}

}  // namespace
