// The scene's life over the in-memory scene asset service: what loads and
// unloads in which order, the other services' steps around it, the object
// lists and the update list, the watermark levels, reset in place, the begin
// events of the game's scene entry, and packs joining a running scene.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xLight.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Game/App/zMainJQModule.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/AI/zBTFactory.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Effects/zTracer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/World/zFloatingCollectible.h"
#include "Platform/OS/OSReset.h"
#include "Platform/OS/RunOutcome.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/Stops.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

namespace {

using SceneTest::Log;
using SceneTest::Note;
using Lines = std::vector<std::string>;

using SceneTest::BULK;
using SceneTest::LV01;
using SceneTest::LV02;
using SceneTest::LVBS;
using SceneTest::MNUS;
constexpr u32 EX01 = xUtil_MakeTag('E', 'X', '0', '1');

class SceneLifecycle : public SceneTest::SceneFixture {
 protected:
  // LV01 depends on LVBS; each holds probes.
  void TwoPackScene() {
    ReadSettings("[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n");
    assets.AddPack(LVBS, "LVBS", {ProbeHandle(0x20)});
    assets.AddPack(LV01, "LV01", {ProbeHandle(0x10), EntityProbeHandle(0x11)});
  }
  static zScene* Scene() { return globals.sceneCur; }
  // The events object uid received, in order.
  Lines EventsOf(u64 uid) const {
    Lines out;
    const std::string prefix = "event " + std::to_string(uid) + " ";
    for (const std::string& l : Starting(prefix)) out.push_back(l.substr(prefix.size()));
    return out;
  }
};

TEST_F(SceneLifecycle, LoadsPlayerSetZeroBaseSceneSetOneAndUnloadsInReverse) {
  TwoPackScene();
  const u32 trainer = xStrHash("jorv/trainers/tr01");
  const u32 props = xStrHash("jorv/props/p1");
  assets.AddPack(trainer, "TR01", {});
  assets.AddPack(props, "P1", {});
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Player, "jorv/trainers/tr01");
  zSceneAddExtraDomainLoad(ExtraDomainLoadType_Scene, "jorv/props/p1");
  const int depth = Depth();
  // The scene's player, made by the player resources once its content is
  // in and added to the container: what the container holds when the
  // scene's first pack loads, and when the particles are told of the scene
  // (the behaviour trees' depot, before them, is called by the scene
  // itself).
  TestSupport::ScenePlayers scenePlayers;
  TestSupport::StandingPlayer body;
  SceneTest::PlayerToCreate() = &body;
  static int atParticles;
  atParticles = -1;
  zNetPlayer* atBaseLoad = nullptr;
  assets.onLoad = [&](u32 id) {
    if (id == LVBS) atBaseLoad = zPlayerCount() ? zPlayerAt(0) : nullptr;
  };
  // The programme manager's entry follows the particles' soon after.
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, [](zScene*) { atParticles = zPlayerCount(); });

  ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
  assets.onLoad = nullptr;
  EXPECT_EQ(Starting("load "), (Lines{"load PLYD", "load TR01", "load LVBS", "load LV01", "load P1"}));
  // The other services' steps around the loads.
  EXPECT_LT(IndexOf("PlayerResourcesScenePrepare"), IndexOf("load PLYD"));
  EXPECT_LT(IndexOf("load PLYD"), IndexOf("PlayerResourcesCreatePlayers"));
  EXPECT_LT(IndexOf("PlayerResourcesAddPlayers"), IndexOf("load TR01"));
  EXPECT_LT(IndexOf("load TR01"), IndexOf("CoreSceneInit"));
  EXPECT_LT(IndexOf("CollectibleInstancerSceneInit"), IndexOf("load LVBS"));
  EXPECT_LT(IndexOf("load P1"), IndexOf("PlayerCustomizationSceneStartLoad"));
  EXPECT_LT(IndexOf("BTDepotSceneInit"), IndexOf("ParticlesSceneEnter"));
  EXPECT_LT(IndexOf("LightResolveLinks"), IndexOf("FogSceneInit"));
  EXPECT_LT(IndexOf("FogSceneInit"), IndexOf("CameraTweakGlobalReset"));
  EXPECT_GT(Depth(), depth);

  zScene* s = Scene();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sceneID, LV01);
  EXPECT_EQ(gTransitionSceneID, LV01);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 2u) << "the base pack's probe and the scene's";
  EXPECT_EQ(s->TypeCount(Util::RTTID_Reference), 1u);
  // No Scene asset: the defaults.
  ASSERT_NE(s->parameters, nullptr);
  EXPECT_EQ(s->parameters->MaxBombs, 20u);
  EXPECT_EQ(s->parameters->ExtraIdleDelay, 5u);
  EXPECT_EQ(s->parameters->LODFadeDistance, 4.0f);
  EXPECT_FALSE(gInSceneResetOrInit);
  EXPECT_EQ(atBaseLoad, &body) << "the player resources made the scene's player and added it";
  EXPECT_EQ(atParticles, 0) << "no placed player: the scene's objects drop the container's player";
  EXPECT_EQ(zPlayerCount(), 0);
  EXPECT_EQ(scenePlayers.container[0], nullptr);
  // The animation system's scene start: 50 players of one single and its
  // blend partner; 96 + 2n temporary transitions and 32 + 2n states (no NPC
  // bases here).
  EXPECT_EQ(s->mempool.Total, 50u);
  EXPECT_EQ(s->mempool.Size, sizeof(xAnimPlay) + 2 * sizeof(xAnimSingle));
  EXPECT_EQ(xAnimTempTransitionPool().Total, 96u);
  EXPECT_EQ(xAnimTempStatePool().Total, 32u);

  scenePlayers.Add(body);  // a player for the exit's save
  s->pendingPortal.Set("jorv/levels/lv02");
  Log().clear();
  // The player resources know the next scene before the objects hear that
  // the room ends.
  u32 nextAtRoomEnd = 0;
  zPlayerResourcesSetNextScene(0);
  const auto noteEvent = TestSupport::ProbeObject::onEvent;
  TestSupport::ProbeObject::onEvent = [&](xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
    if (to->id == 0x10 && event == zSceneEvent::RoomEnd) nextAtRoomEnd = GetCurrentSceneID();
    noteEvent(from, to, event, params);
  };
  zSceneExit(0);
  TestSupport::ProbeObject::onEvent = noteEvent;
  EXPECT_EQ(Starting("unload "), (Lines{"unload P1", "unload LV01", "unload LVBS", "unload TR01", "unload PLYD"}));
  EXPECT_EQ(EventsOf(0x10), (Lines{"RoomEnd", "SceneEnd", "SceneExit"}));
  EXPECT_EQ(nextAtRoomEnd, LV02);
  EXPECT_EQ(GetCurrentSceneID(), LV02);
  zPlayerResourcesSetNextScene(0);
  EXPECT_LT(IndexOf("event 32 RoomEnd"), IndexOf("event 16 SceneEnd")) << "each event reaches every object in turn";
  EXPECT_LT(IndexOf("event 17 SceneExit"), IndexOf("PlatformsSceneExit"));
  EXPECT_LT(IndexOf("SoundEffectsSceneExit"), IndexOf("unload P1"));
  EXPECT_LT(IndexOf("unload LVBS"), IndexOf("LoadingScreenStart"));
  EXPECT_LT(IndexOf("LoadingScreenStart"), IndexOf("unload TR01"));
  EXPECT_EQ(Count("LoadingScreenStart"), 1);
  EXPECT_EQ(Count("SceneSave"), 1) << "one player";
  EXPECT_EQ(Scene(), nullptr);
  EXPECT_EQ(Depth(), depth) << "the exit pops every level the initialisation pushed";
  EXPECT_EQ(assets.LoadedCount(), 0);
}

TEST_F(SceneLifecycle, WithoutADependencyOnlyTheScenesOwnPackLoads) {
  TwoPackScene();
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x30)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  EXPECT_EQ(Starting("load "), (Lines{"load PLYD", "load LV02"}));
  EXPECT_EQ(Scene()->TypeCount(Util::RTTID_Dispatcher), 1u);
  zSceneExit(0);
  EXPECT_EQ(Starting("unload "), (Lines{"unload LV02", "unload PLYD"}));
}

// A pack of the scene's list that does not load (not on the disc, or its
// content failed) is counted apart; without its own pack the scene holds
// nothing to start, and the program ends saying so.
TEST_F(SceneLifecycle, APackThatDoesNotLoadIsToldAndTheScenesOwnIsRequired) {
  ReadSettings("[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n");
  assets.AddPack(LV01, "LV01", {ProbeHandle(0x10)});
  TestSupport::ReportCapture reports;
  ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
  EXPECT_TRUE(reports.Has("game: scene 'LV01' initialised: 1 objects from 1 packs (1 more not loaded)\n"))
      << reports.text();
  zSceneExit(0);

  // A pack the disc lacks cannot start the scene; one whose content did
  // not load is a damaged pack.
  struct Case {
    const char* name;
    bool added, failed;
    const char* why;
  } cases[] = {{"not on the disc", false, false, "its pack is not loaded"},
               {"content failed", true, true, "its pack is damaged: its content did not load"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.added) assets.AddPack(LV02, "LV02", {ProbeHandle(0x30)});
    if (c.failed) assets.failedPacks.insert(LV02);
    EXPECT_SYSTEM_STOP(InitScene(LV02, "jorv/levels/lv02"),
                       std::string("game: scene 'LV02' (\"jorv/levels/lv02\") cannot start: ") + c.why);
    EXPECT_EQ(reports.text().find("'LV02' initialised"), std::string::npos) << reports.text();
    zSceneExit(0);
  }
  EXPECT_TRUE(reports.Has("game: pack 'LV02' (jorv/levels/lv02) is not loaded: its content did not load\n"))
      << reports.text();
}

// A pack the game asked for whose content did not load (its file missing,
// failing the disc's check, or malformed) ends the run at once, named, as a
// record refused at load does: a pack of the scene's list besides its own,
// or one loaded on its own (a global pack, a trainer's). Whatever the pack
// held is never waited for. One the disc does not list is counted apart.
TEST_F(SceneLifecycle, APackWhoseContentDidNotLoadEndsTheRunAtOnce) {
  static int presses;
  const OSPowerCallback installed = OSSetPowerCallback([] { ++presses; });
  ReadSettings("[Scene Dependencies]\nSceneDependency = jorv/levels/lvbs, lv01\n");
  assets.AddPack(LV01, "LV01", {ProbeHandle(0x10)});
  struct Case {
    const char* name;
    bool listed;
    const char* said;  // "": the run goes on
  } cases[] = {
      {"not listed", false, ""},
      {"its content failed", true,
       "game: the run cannot go on without pack 'LVBS' (jorv/levels/lvbs), pressing the power button\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.listed) {
      assets.AddPack(LVBS, "LVBS", {ProbeHandle(0x20)});
      assets.failedPacks.insert(LVBS);
    }
    Platform::RunOutcome::Reset();
    presses = 0;
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
    EXPECT_EQ(presses, *c.said ? 1 : 0) << reports.text();
    EXPECT_EQ(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged), *c.said != 0);
    if (*c.said) {
      EXPECT_TRUE(reports.Has(c.said)) << reports.text();
    }
    zSceneExit(0);
  }

  // A pack loaded on its own.
  assets.AddPack(BULK, "BULK", {ProbeHandle(0x40)});
  assets.failedPacks.insert(BULK);
  Platform::RunOutcome::Reset();
  presses = 0;
  TestSupport::ReportCapture reports;
  ASSERT_TRUE(zSceneLoadPackFile(BULK, kSTPackBase, false, "jorv/global_scenes/bulk"));
  int steps = 0;
  while (!zSceneLoadPackFileStep(BULK, kSTPackBase)) ASSERT_LT(++steps, 100);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(Platform::RunOutcome::Noted(Platform::RunOutcome::kExitPackDamaged));
  EXPECT_TRUE(reports.Has("game: pack 'BULK' (jorv/global_scenes/bulk) is not loaded: its content did not load\n"
                          "game: the run cannot go on without pack 'BULK' (jorv/global_scenes/bulk), pressing the "
                          "power button\n"))
      << reports.text();
  xSTUnLoadSceneMany(BULK, 1);
  OSSetPowerCallback(installed);
  Platform::RunOutcome::Reset();
}

TEST_F(SceneLifecycle, ASecondaryLoadingScreenShowsBetweenTheTwoPacks) {
  TwoPackScene();
  // The secondary screen's asset: a slide show without slides whose clear
  // colour is blue.
  std::vector<u8> screen(sizeof(Vuva::LoadingScreen), 0);
  screen[offsetof(Vuva::LoadingScreen, clearColor) + 2] = 0xFF;  // big-endian 0x0000FF00
  Insert(0x77, Tools::TypeHash("RawBlob"), screen);
  gVQLoadingScreen.nextSecondaryLoadingScreenID = 0x77;
  EngineJQ::TheScreenTarget.SetBackgroundColor(Basic::ColorF{0.5f, 0.5f, 0.5f, 1.0f});
  ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
  const int between = IndexOf("LoadingScreenStart");
  ASSERT_GE(between, 0);
  EXPECT_EQ(Count("LoadingScreenStart"), 1);
  EXPECT_LT(IndexOf("load LVBS"), IndexOf("LoadingScreenTransition"));
  EXPECT_LT(IndexOf("LoadingScreenTransition"), IndexOf("LoadingScreenStop"));
  EXPECT_LT(IndexOf("LoadingScreenStop"), IndexOf("LoadingScreenCleanup"));
  EXPECT_LT(IndexOf("LoadingScreenCleanup"), between);
  EXPECT_LT(between, IndexOf("load LV01"));
  // The screen shows the asset under the secondary id: its clear colour.
  EXPECT_TRUE(gVQLoadingScreen.IsActive()) << "the screen names the asset under the secondary id";
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().b, 1.0f);
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().r, 0.0f);
  gVQLoadingScreen.Stop();
  gVQLoadingScreen.Cleanup();
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().r, 0.5f) << "the clear colour back";
  EXPECT_EQ(gVQLoadingScreen.nextSecondaryLoadingScreenID, 0u);
  EXPECT_EQ(gVQLoadingScreen.nextLoadingScreenID, 0u);
}

TEST_F(SceneLifecycle, OnlyTypesDerivedFromSceneObjectsGetListEntries) {
  // A scripted object whose type (UIDReference) is no scene-object type.
  TestSupport::ScopedFix fix{Util::RTTID_UIDReference, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate create{Util::RTTID_UIDReference, &TestSupport::ProbeObject::Create};
  World::EntityHandleBase* outsider =
      Insert(0x42, Tools::TypeHash("UIDReference"), TestSupport::ProbeBlob(0x42, 1, {}));
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x40), EntityProbeHandle(0x41), outsider});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  ASSERT_NE(outsider->GetEntity(), nullptr) << "it has an object";
  zScene* s = Scene();
  EXPECT_EQ(s->TypeCount(Util::RTTID_UIDReference), 0u);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 1u);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Reference), 1u);
  EXPECT_EQ(s->SubTypeCount(Util::RTTID_xSceneObj), 2u);
  EXPECT_EQ(s->SubTypeCount(Util::RTTID_Entity), 2u);
  EXPECT_EQ(s->SubTypeCount(Util::RTTID_ROOT), 0u) << "the root is nobody's ancestor";
  int visited = 0;
  auto count = [&](xBase*) { ++visited; };
  s->ForEach<xBase>(Util::RTTID_Dispatcher, count);
  EXPECT_EQ(visited, 1);
}

TEST_F(SceneLifecycle, TheUpdateListKeepsABitPerObject) {
  // Enabled; culled (0x40); not updated (0x200); not updated but always (0x280).
  assets.AddPack(LV02, "LV02",
                 {TimerHandle(0x51, 0x0001), TimerHandle(0x52, 0x0041), TimerHandle(0x53, 0x0201),
                  TimerHandle(0x54, 0x0281), ProbeHandle(0x55)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  JQUpdateList& list = Scene()->update_list;
  ASSERT_EQ(list.Count(), 4) << "timers are updated; dispatchers are not";
  const bool expected[] = {true, false, false, true};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(list.Object(k)->id, 0x51u + k);
    EXPECT_EQ(list.Object(k)->jqUpdateIdx, k);
    EXPECT_EQ(list.ShouldUpdate(k), expected[k]) << k;
  }
  xBase* culled = list.Object(1);
  culled->baseFlags &= static_cast<u16>(~0x40);
  list.UpdateShouldUpdate(culled);
  EXPECT_TRUE(list.ShouldUpdate(1));
  EXPECT_EQ(zSceneFindObject(0x55)->jqUpdateIdx, -1);
  zSceneExit(0);
  EXPECT_EQ(zSceneFindObject(0x51), nullptr) << "unloaded";
}

TEST_F(SceneLifecycle, PersistentObjectsComeFromTheBulkPack) {
  assets.AddPack(BULK, "BULK", {ProbeHandle(0x60, 0x3), ProbeHandle(0x61, 0x1), ProbeHandle(0x62, 0x2)});
  assets.LoadNow(BULK);
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x63, 0x3)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  zScene* s = Scene();
  ASSERT_EQ(s->num_global_persistant, 2u);
  EXPECT_EQ(s->global_persistant[0]->id, 0x60u);
  EXPECT_EQ(s->global_persistant[1]->id, 0x62u);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 4u) << "the bulk pack's objects are the scene's too";
  zSceneExit(0);
  EXPECT_TRUE(assets.IsLoaded(BULK)) << "global packs stay";
}

// The floating collectibles the level's own pack places keep their collected
// bit in the save data: they follow the bulk pack's persistent objects in the
// list, whether or not they are marked persistent; the level's other objects
// marked persistent stay out.
TEST_F(SceneLifecycle, TheLevelsPlacedCollectiblesFollowTheBulkPacksPersistentObjects) {
  auto collectible = [this](u64 uid, u16 flags) {
    Tools::SchemaWriter w(Vuva::kFloatingCollectibleRecord);
    auto interaction = w.Root().Embed("interaction");
    TestSupport::WriteBase(interaction.Embed("base"), uid, Tools::TypeHash("FloatingCollectible"), flags);
    TestSupport::WriteLinks(w, interaction.Embed("EventLinksNew"), {});
    return Insert(uid, Tools::TypeHash("FloatingCollectible"), w.Finish());
  };
  assets.AddPack(BULK, "BULK", {ProbeHandle(0x60, 0x3)});
  assets.LoadNow(BULK);
  assets.AddPack(LV02, "LV02", {collectible(0x64, 0x1), ProbeHandle(0x63, 0x3), collectible(0x65, 0x3)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  zScene* s = Scene();
  ASSERT_EQ(s->num_global_persistant, 3u);
  EXPECT_EQ(s->global_persistant[0]->id, 0x60u);
  EXPECT_EQ(s->global_persistant[1]->id, 0x64u);
  EXPECT_EQ(s->global_persistant[2]->id, 0x65u);
  zSceneExit(0);
}

// The scene calls the areas it reaches itself: the lights' links at
// initialisation and their tables' release at exit, the behaviour trees'
// pool made and released. The step trace records those steps and the hooked
// ones in one order, and nothing once stopped.
TEST_F(SceneLifecycle, TheAreasAreReachedDirectlyAndTracedWithTheHookedSteps) {
  static int programRuns = 0;
  programRuns = 0;
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, [](zScene*) {
    ++programRuns;
    Note("programme hook");
  });
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x60)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  EXPECT_EQ(programRuns, 1);
  EXPECT_TRUE(zBTFactory::IsActive()) << "the behaviour trees' pool is made";
  EXPECT_EQ(IndexOf("LightResolveLinks") + 1, IndexOf("FogSceneInit"));
  EXPECT_EQ(IndexOf("FogSceneInit") + 1, IndexOf("ShrapnelSceneInit"));
  EXPECT_EQ(IndexOf("ProgramManagerSceneInit") + 1, IndexOf("programme hook"))
      << "a hooked step is traced before it runs";
  EXPECT_EQ(IndexOf("CheckpointSceneInit") + 1, IndexOf("ProgramManagerSceneInit"));
  EXPECT_EQ(IndexOf("ShrapnelSceneInit") + 1, IndexOf("CheckpointSceneInit"));
  FX::Shrapnel::zFrag* frag = zFrag_Alloc(false);
  EXPECT_NE(frag, nullptr) << "the shrapnel pool is made";

  xLightSceneSetup(0);  // the scene's set-up: the tables of the temporary lights
  ASSERT_GT(xLightCount(), 0u);
  static const TracerAsset shot{};
  zTracer* tracer = zTracerPool::Get().Take();
  ASSERT_NE(tracer, nullptr);
  tracer->asset = &shot;
  Log().clear();
  zSceneExit(0);
  EXPECT_EQ(tracer->asset, nullptr) << "the scene's exit frees the tracers";
  EXPECT_EQ(zShrapnel_ActiveCount(), 0) << "and the fragments";
  EXPECT_EQ(zFrag_Alloc(false), nullptr) << "and the pool";
  EXPECT_EQ(xLightCount(), 0u) << "the scene's exit lets the light tables go";
  EXPECT_FALSE(zBTFactory::IsActive()) << "and the behaviour trees' pool";
  EXPECT_LT(IndexOf("RumbleReset"), IndexOf("LightSceneExit"));
  EXPECT_EQ(IndexOf("LightSceneExit") + 1, IndexOf("event 96 RoomEnd")) << "the lights go before the objects end";

  zSceneTraceStop();
  Log().clear();
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  EXPECT_EQ(programRuns, 2);
  EXPECT_EQ(IndexOf("CheckpointSceneInit"), -1) << "the trace is stopped";
  EXPECT_GT(IndexOf("programme hook"), IndexOf("load LV02"));
}

TEST_F(SceneLifecycle, ResetWithoutSceneEnterStillBeginsTheScene) {
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x70), EntityProbeHandle(0x71)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));

  Log().clear();
  zPlayerAI::follow = false;
  zSceneReset(false);
  EXPECT_TRUE(zPlayerAI::follow) << "the player AI follows again";
  EXPECT_EQ(EventsOf(0x70), (Lines{"RoomEnd", "SceneEnd", "Reset", "SceneBegin", "RoomBegin", "SceneReset"}));
  EXPECT_EQ(EventsOf(0x71), EventsOf(0x70));
  EXPECT_LT(IndexOf("SceneSave"), IndexOf("PlayersSceneReset"));
  EXPECT_LT(IndexOf("SceneLoad"), IndexOf("event 112 SceneBegin"));
  EXPECT_TRUE(globals.loadSavedCheckpoint);
  EXPECT_EQ(gSceneResetCount, 1);
  EXPECT_FALSE(gInSceneResetOrInit);

  Log().clear();
  globals.clearXSerializer = true;
  zSceneReset(true);
  EXPECT_EQ(EventsOf(0x70),
            (Lines{"RoomEnd", "SceneEnd", "Reset", "SceneEnter", "SceneBegin", "RoomBegin", "SceneReset"}));
  EXPECT_EQ(Count("SceneSave"), 0);
  EXPECT_EQ(Count("SceneLoad"), 0);
  EXPECT_EQ(gSceneResetCount, 2);
}

TEST_F(SceneLifecycle, CutsceneScenesSwitchFlashRenderingOffOnlyWithTheSetting) {
  struct Case {
    const char* path;
    u8 setting;
    bool on;
  };
  for (const Case c : {Case{"jorv/cs_a1", 1, false}, Case{"jorv/sx01", 1, false}, Case{"jorv/lv01", 1, true},
                       Case{"jorv/cs_a1", 0, true}, Case{"jorv/cx01", 1, true}}) {
    Graphics::SceneGraph::ToggleScaleformRendering(true);
    globals.settings.DisableScaleformRenderingInMasterDuringCinematics = c.setting;
    const u32 id = zScenePathToID(c.path);
    assets.AddPack(id, c.path, {});
    ASSERT_TRUE(InitScene(id, c.path));
    EXPECT_EQ(Graphics::SceneGraph::renderScaleformComponents, c.on) << c.path << " " << int(c.setting);
    zSceneExit(0);
  }
  Graphics::SceneGraph::ToggleScaleformRendering(true);
}

TEST_F(SceneLifecycle, PreSceneBeginReachesDispatchersOneStepBeforeTheBeginEvents) {
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x80), EntityProbeHandle(0x81)});
  ASSERT_TRUE(EnterScene(LV02, "jorv/levels/lv02"));
  EXPECT_EQ(EventsOf(0x80), (Lines{"PreSceneBegin"})) << "dispatchers only";
  EXPECT_EQ(EventsOf(0x81), Lines{});
  EXPECT_LT(IndexOf("SceneSetup"), IndexOf("event 128 PreSceneBegin"));
  EXPECT_TRUE(globals.beforeFirstFrame);
  ASSERT_NE(globals.gameCur, nullptr);

  ASSERT_TRUE(zGameSetupPart2());
  EXPECT_EQ(EventsOf(0x80), (Lines{"PreSceneBegin", "SceneBegin", "RoomBegin", "SceneEnter"}));
  EXPECT_EQ(EventsOf(0x81), (Lines{"SceneBegin", "RoomBegin", "SceneEnter"}));
  EXPECT_FALSE(globals.beforeFirstFrame);
  EXPECT_TRUE(zGameSetupPart2()) << "a second call sends nothing";
  EXPECT_EQ(EventsOf(0x81).size(), 3u);
  zGameExit();
  EXPECT_EQ(globals.gameCur, nullptr);

  // A switch that left the level begins it too.
  Log().clear();
  gLevelChanged = true;
  ASSERT_TRUE(EnterScene(LV02, "jorv/levels/lv02"));
  ASSERT_TRUE(zGameSetupPart2());
  EXPECT_EQ(EventsOf(0x81), (Lines{"SceneBegin", "RoomBegin", "SceneEnter", "LevelBegin"}));
  zGameExit();
}

TEST_F(SceneLifecycle, TheGamesEntryRunsItsStepsAroundTheSceneInitialisation) {
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x90)});
  ASSERT_TRUE(EnterScene(LV02, "jorv/levels/lv02"));
  EXPECT_EQ(IndexOf("LoadingScreenStart"), 0) << "the loading screen starts first";
  EXPECT_LT(IndexOf("InstallShutdownCallback"), IndexOf("TrainerSceneQueue"));
  EXPECT_EQ(TRC::SetShutdownCallback(nullptr), &ShutdownCB) << "the game's shutdown callback is installed";
  EXPECT_LT(IndexOf("TrainerSceneQueue"), IndexOf("load PLYD"));
  EXPECT_LT(IndexOf("CameraTweakGlobalReset"), IndexOf("ViewportSceneEnter"));
  EXPECT_LT(IndexOf("PlayersSceneEnter"), IndexOf("RibbonPoolInit"));
  EXPECT_LT(IndexOf("RibbonPoolInit"), IndexOf("TeamSetup"));
  EXPECT_LT(IndexOf("SoundPreloadStart"), IndexOf("SceneSetup"));
  EXPECT_LT(IndexOf("SceneSetup"), IndexOf("StoreCheckPoint"));
  EXPECT_FALSE(globals.LoadingScene);
  ASSERT_TRUE(zGameSetupPart2());
  zGameLoopStartup();
  EXPECT_EQ(Count("GameLoopStart"), 1);
  Log().clear();
  zGameExit();
  EXPECT_LT(IndexOf("ViewportSceneExit"), IndexOf("MovieCommandClear"));
  EXPECT_EQ(Starting("unload "), (Lines{"unload LV02", "unload PLYD"}));
}

// Leaving a scene sends load-and-play without a movie to the primary
// graphics scene: the background movie queue is emptied, the movie a
// dispatcher started gets its stop notice, and nothing plays after.
TEST_F(SceneLifecycle, LeavingASceneEmptiesTheBackgroundMovieQueue) {
  Graphics::SceneLocal graphics;
  World::WorldPrivate::primaryScene = &graphics;
  Graphics::MovieRenderStartup();
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x90)});
  ASSERT_TRUE(EnterScene(LV02, "jorv/levels/lv02"));
  graphics.AmendMovieCommand(nullptr, Graphics::eMovieLoadAndPlay, 0, "intro", 0, false, 0x90);
  const Graphics::D3DRECT screen{0, 0, 640, 480};
  ASSERT_TRUE(Graphics::RenderMovie(nullptr, "outro", 0, false, false, &screen, &screen, 0, nullptr, nullptr, 0));
  ASSERT_STREQ(Graphics::movieQueueBackground.playing.movie, "intro");
  Graphics::rg_movieStopCount = 0;

  zGameExit();
  EXPECT_FALSE(Graphics::movieQueueBackground.HasMovieUpdate()) << "nothing left queued";
  EXPECT_FALSE(Graphics::movieQueueBackground.HasMovieRender()) << "nothing playing";
  ASSERT_EQ(Graphics::rg_movieStopCount, 1);
  EXPECT_EQ(Graphics::rg_movieStopList[0].dispatcherID, 0x90u);
  World::WorldPrivate::primaryScene = nullptr;
  Graphics::MovieRenderStartup();
}

// A scene begun in the top-down camera (the settings' "BeginInTopDownCam")
// gives the container's player the uid of its parameters once the players
// have entered the scene; otherwise the player hears nothing.
TEST_F(SceneLifecycle, TheGamesEntryGivesEachPlayerTheTopDownCameraParametersWhenTheSettingsAskForIt) {
  struct TopDownPlayer : TestSupport::StandingPlayer {
    std::vector<u64> params;
    void CameraTopDownOn(u64 uid) override { params.push_back(uid); }
  };
  struct Case {
    bool topDown;
    std::vector<u64> heard;
  };
  const Case cases[] = {{true, {0x7D0}}, {false, {}}};
  assets.Name("MIRBTopDownCamParams_ref", 0x7D0);
  assets.AddPack(LV02, "LV02", {ProbeHandle(0x90)});
  // The scene places no player, so its objects' set-up empties the
  // container; the player joins it later in the scene's initialisation (at
  // the programme manager's step).
  static TestSupport::ScenePlayers* joinInto;
  static TopDownPlayer* joining;
  zSceneSetStepHook(eSceneStep_ProgramManagerSceneInit, [](zScene*) { joinInto->Add(*joining); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topDown);
    TestSupport::ScenePlayers scenePlayers;
    TopDownPlayer body;
    joinInto = &scenePlayers;
    joining = &body;
    globals.BeginInTopDownCam = c.topDown;
    ASSERT_TRUE(EnterScene(LV02, "jorv/levels/lv02"));
    globals.BeginInTopDownCam = false;
    EXPECT_EQ(body.params, c.heard);
    zGameExit();
  }
}

TEST_F(SceneLifecycle, AnExitDuringInitialisationPopsOnlyTheMarksItPushed) {
  TwoPackScene();
  assets.loadSteps = 3;
  const int depth = Depth();
  for (int i = 0; i < 100 && IndexOf("load LVBS") < 0; ++i) ASSERT_EQ(zSceneInit(LV01, 0, "jorv/levels/lv01"), 0);
  ASSERT_EQ(IndexOf("load LV01"), -1) << "only the base pack has started";
  TestSupport::ReportCapture reports;
  zSceneExit(0);
  EXPECT_TRUE(reports.Has("unloaded without a memory mark of its own")) << reports.text();
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(zSceneGetInitState(), eSceneInit);
  EXPECT_EQ(assets.LoadedCount(), 0);
}

TEST_F(SceneLifecycle, APacksObjectsJoinAndLeaveTheRunningScene) {
  assets.AddPack(LV02, "LV02", {ProbeHandle(0xA0)});
  ASSERT_TRUE(InitScene(LV02, "jorv/levels/lv02"));
  assets.AddPack(EX01, "EX01",
                 {ProbeHandle(0xA1), TimerHandle(0xA2, 1),
                  Insert(0xA3, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0xA3, {1, 2, 3}, 0.5f))});
  assets.LoadNow(EX01);
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_Dispatcher,
                    [](xBase* obj, World::EntityHandleBase*) { Note("extra setup " + std::to_string(obj->id)); });
  // A kind the scene sets up itself still runs a service's step for it.
  zSceneSetTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_Direction,
                    [](xBase* obj, World::EntityHandleBase*) { Note("extra setup " + std::to_string(obj->id)); });
  zSceneSetTypeHook(eSceneTypePhase_ExtraClean, Util::RTTID_Timer,
                    [](xBase* obj, World::EntityHandleBase*) { Note("extra clean " + std::to_string(obj->id)); });
  zScene* s = Scene();

  zSceneInitExtraFromScene(EX01);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 2u);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Timer), 1u);
  EXPECT_EQ(s->update_list.Count(), 1);
  EXPECT_EQ(Starting("extra setup "), (Lines{"extra setup 161", "extra setup 163"}));
  zSceneInitExtraFromScene(EX01);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 2u) << "an object joins once";

  zSceneCleanExtraFromScene(EX01);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 1u);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Timer), 0u);
  EXPECT_EQ(s->update_list.Count(), 0);
  EXPECT_EQ(zSceneFindObject(0xA2)->jqUpdateIdx, -1);
  EXPECT_LT(IndexOf("rebuild EX01"), IndexOf("extra clean 162"));

  // Assets that also belong to a domain outside the pack's stay out.
  assets.refMask = 0x8;
  zSceneInitExtraFromScene(EX01);
  EXPECT_EQ(s->TypeCount(Util::RTTID_Dispatcher), 1u);
}

TEST_F(SceneLifecycle, SceneIdsAndQueries) {
  EXPECT_EQ(zScenePathToID("/jorv/global_scenes/mnus"), 0x4D4E5553u);
  EXPECT_EQ(zScenePathToID("boot"), xUtil_MakeTag('B', 'O', 'O', 'T')) << "no '/'";
  EXPECT_EQ(zScenePathToID("x/ab"), 0x41420000u);
  for (const auto& [name, id] : {std::pair{"PreSceneBegin", zSceneEvent::PreSceneBegin},
                                 {"SceneBegin", zSceneEvent::SceneBegin}, {"RoomBegin", zSceneEvent::RoomBegin},
                                 {"SceneEnter", zSceneEvent::SceneEnter}, {"LevelBegin", zSceneEvent::LevelBegin},
                                 {"SceneReset", zSceneEvent::SceneReset}, {"RoomEnd", zSceneEvent::RoomEnd},
                                 {"SceneEnd", zSceneEvent::SceneEnd}, {"SceneExit", zSceneEvent::SceneExit}})
    EXPECT_EQ(xStrHash(name), id) << name;

  EXPECT_FALSE(zSceneInMainMenu());
  assets.AddPack(MNUS, "MNUS", {ProbeHandle(0xB0)});
  ASSERT_TRUE(InitScene(MNUS, "/jorv/global_scenes/mnus"));
  EXPECT_TRUE(zSceneInMainMenu());
  globals.sceneCur->pendingPortal.Set("jorv/levels/lv01");
  EXPECT_TRUE(zSceneLeavingLevel());
  globals.sceneCur->pendingPortal.Set("jorv/levels/mnui");
  EXPECT_FALSE(zSceneLeavingLevel()) << "same first letter";
  EXPECT_TRUE(zSceneIsMultiplayerLevel()) << "no programme manager: session type 0";

  assets.Name("Spawn_ref", 0xB0);
  EXPECT_EQ(zSceneFindObject("Spawn_ref"), zSceneFindObject(0xB0));
  EXPECT_EQ(zSceneFindEntity("Spawn_ref"), zSceneFindEntity(0xB0ull));
  EXPECT_EQ(zSceneFindObject("Nothing"), nullptr);
}

TEST_F(SceneLifecycle, TheSceneStartPutsThePlayerConstraintsBack) {
  TwoPackScene();
  zPlayerConstrainer::SetConstraints(1.0f, 2.0f);
  zPlayerConstrainer::SetTether(3.0f);
  ASSERT_TRUE(InitScene(LV01, "jorv/levels/lv01"));
  EXPECT_EQ(zPlayerConstrainer::sNearWall, 5.0f);
  EXPECT_EQ(zPlayerConstrainer::sFarWall, 30.0f);
  EXPECT_EQ(zPlayerConstrainer::sTetherRatio, 8.0f);
}

}  // namespace
