// A studio's HUD for tests: the Flash host with the HUD movie (and any
// other movie), the exercise HUD from its record, counters, timers, entities
// with models and named probes in the same world, one human player, a board
// or remotes played from movement scripts, the programme manager afresh.
//
//   class MyTest : public HudTest::StudioHud {};
//   TEST_F(MyTest, X) {
//     zHudJORV* hud = Studio();                  // the movie plays, the HUD set up
//     zEntEvent(hud, 0x72B8074C);
//     EXPECT_EQ(NewCalls(), (Strings{"Show RepsCounter"}));
//   }
#pragma once

#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Core/x/xTimer.h"
#include "Core/x/xutil.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Support/PlayerInputTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HudTest {

using Strings = std::vector<std::string>;

struct PromptRecipe {
  Vuva::eHUDLocation location = Vuva::eHUDLoc_Custom;
  float loc[6] = {0.5f, -0.25f, 2.0f, 0.0f, 0.0f, 0.0f};
  float fadeIn = 1.0f, fadeInDelay = 0.5f, fadeOut = 0.5f;
  bool holdTimer = false;
  float timer[10] = {0.125f, 0.25f, 0.375f, 0.5f, 0.5f, 0.625f, 0.75f, 0.875f, 0.9375f, 1.25f};  // exact in binary
  bool vertical = false;
};

// A gesture prompt's record.
std::vector<u8> PromptBlob(u64 uid, const PromptRecipe& r);

constexpr u64 kHud = 0x400, kMovie = 0x410, kBlob = 0x420;

// The Flash host started afresh with the UI manager and the programme
// manager; and its end.
void StartFlash();
void StopFlash();
// In a rig's world: the HUD movie "hud.gfx" (blob kBlob, entity kMovie), set
// up but not playing; null when it is not made.
zScaleform* HudMovie(TestSupport::ObjectRig& rig);
// In a rig's world: the HUD movie "hud.gfx" (blob kBlob, entity kMovie), set
// up, and the exercise HUD (kHud) naming it, for the caller to set up (its
// set-up plays the movie when the HUD setting is on). Null when one is not
// made.
zHudJORV* HudOverMovie(TestSupport::ObjectRig& rig);
// A movie's calls so far (after three host frames that deliver them), as
// "Function arg arg" with texts unquoted.
Strings MovieCalls(const char* file);

constexpr u64 kReps = 0x430, kGoal = 0x431, kRepsP2 = 0x432, kTimer = 0x440;

// A studio's HUD: the Flash host with the HUD movie, the HUD from its record,
// counters and a timer in the same world, the programme manager afresh.
class StudioHud : public GameTest::PlayerInputTest {
 protected:
  void SetUp() override {
    PlayerInputTest::SetUp();
    StartFlash();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
    movies->scene->sceneID = xUtil_MakeTag('S', 'T', 'D', '1');
    globals.enableHUD = true;
    scenePlayers.emplace();
    scenePlayers->Add(body, 0);
  }
  void TearDown() override {
    scenePlayers.reset();
    movies.reset();
    globals.enableHUD = false;
    StopFlash();
    PlayerInputTest::TearDown();
  }

  // An object of the record under the type name, its base enabled and no
  // links (for a record with links); fill writes the rest. Made and activated.
  template <class T, class Fill>
  T* Object(const Schema::Record& record, const char* typeName, u64 uid, Fill&& fill, bool hasLinks = true) {
    Tools::SchemaWriter w(record);
    auto root = w.Root();
    const u32 hash = xStrHash(typeName);
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled);
    fill(root);
    if (hasLinks) TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return dynamic_cast<T*>(movies->Activate(world.AddHashed(uid, hash, w.Finish()))->GetEntity());
  }
  // The HUD record naming the movie (0: none).
  zHudJORV* MakeHud(u64 movie = kMovie) {
    return Object<zHudJORV>(Vuva::kHudKWOBRecord, "HudKWOB", kHud, [&](auto root) { root.SetU64("scaleformHud", movie); });
  }
  xCounter* Counter(u64 uid, s16 value) {
    auto* c = Object<xCounter>(Vuva::kCounterRecord, "Counter", uid, [&](auto root) { root.Set("Value", value); });
    c->SetCount(value, 0);
    return c;
  }
  xTimer* Timer(u64 uid) { return Object<xTimer>(Vuva::kTimerRecord, "Timer", uid, [](auto) {}); }
  // The HUD movie and the HUD, set up as the scene's set-up does.
  zHudJORV* Studio() {
    movies->Blob(kBlob, "hud.gfx");
    movie = movies->Movie(kMovie, MovieTest::Recipe(kBlob));
    zHudJORV* hud = MakeHud();
    movies->Setup();
    Coord()->LoadTextures();
    FlashStep();
    flash->SwapUpdate(2);
    Hud::Setup();
    return hud;
  }
  static Scaleform::Coordinator* Coord() { return Scaleform::Coordinator::GetCoord(); }
  void FlashStep() { flash->Update(3); }
  Strings Calls(const char* file = "hud.gfx") { return MovieCalls(file); }
  // The calls since the last look.
  Strings NewCalls() {
    Strings all = Calls();
    Strings out(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
  }
  static void SetCount(u32 event, s16 count, u64 counter) {
    Vuva::EventAny p(16);
    p.SetS16(0, count);
    p.SetU64(8, counter);
    zEntEvent(Hud::Get(), event, &p);
  }
  static void Exercising() { GetEPM()->exerciseState = eES_Exercising; }
  static void Frame60() { Hud::Update(1.0f / 60.0f); }

  // An entity with a model, visible unless hidden, named when a name is given.
  xEnt* ModelEntity(u64 uid, const char* name = nullptr, bool visible = false);
  // The uid map names the uid.
  void Name(const char* name, u64 uid) { names.Name(name, uid); }
  // A probe object (it logs what reaches it) under a name.
  TestSupport::ProbeObject* NamedProbe(const char* name, u64 uid);
  // The exercise the manager runs, with its help-box count.
  zExercise* CurrentExercise(u64 uid, int helpBoxReps);



  // The scene's one human player at viewport 0 (not the exercise player:
  // the gesture widgets leave it alone).
  PlayerTest::TestCommonPlayer body{nullptr};
  std::optional<TestSupport::ScenePlayers> scenePlayers;
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &TestSupport::ProbeObject::Create};
  TestSupport::ScopedFix entityProbeFix{Util::RTTID_Reference, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate entityProbeCreate{Util::RTTID_Reference, &TestSupport::ProbeEntity::Create};
  Scaleform::ScaleformModule* flash = Scaleform::scaleformModule;
  TestSupport::EntityWorld world;
  TestSupport::LoadedPack names;  // the scene's names
  std::unique_ptr<MovieTest::SceneMovies> movies;
  zScaleform* movie = nullptr;
  size_t seen = 0;
};

}  // namespace HudTest
