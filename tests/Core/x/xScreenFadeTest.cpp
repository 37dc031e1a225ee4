// Screen fades: the states a start enters, the colour on the way down and
// up, a held colour until stopped, the shared counter, resets, and when a
// fade's quad is drawn.
#include "Core/x/xScreenFade.h"

#include "Core/x/xGameHost.h"
#include "Core/x/xString.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/SceneGraph.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

namespace screen_fade_test {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;

const u32 kFadeHash = 0x5E1F54A8;  // xStrHash("ScreenFade")
const u64 kProbe = 0x900;
constexpr u32 kRed = 0xFF000080;  // red, half alpha

// Seconds for each part of a fade. Zero skips the part, while a negative value means 2 seconds for
// down and wait but a hold for up.
struct FadeTimes {
  float down = 0, wait = 0, up = 0;
};

// What the fades ask of the game, as a test sets it.
class GameAnswers : public xGameHost {
 public:
  int GameMode() override { return mode; }
  bool GameIsPaused() override { return paused; }
  bool CinematicRunning() override { return cinematic; }
  bool ReturningToTitle() override { return returningToTitle; }
  void SetAllowUIInput(bool allow) override { allowInput = allow; }
  bool UIDisabledWhenPadMissing() override { return padMissing; }
  void SetUIDisabledWhenPadMissing(bool disabled) override { padMissing = disabled; }

  // With these defaults a started fade runs and is drawn, so a test changes just the answer it is
  // about.
  int mode = 2;
  bool paused = false, cinematic = false, returningToTitle = false;
  // allowInput starts false so that a true value proves the fade called SetAllowUIInput.
  bool allowInput = false, padMissing = false;
};

// Runs fades as world objects that are driven by events. A probe object stands at the other end of
// their links and logs what they send.
class ScreenFadeTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xGameSetHost(&game);
    // The counter is static and outlives a test, so a fade left running earlier would spoil the
    // next count.
    ScreenFade::GlobalData::cnt_fadesInProgress = 0;
    Probe(kProbe);
  }
  void TearDown() override {
    // The host is a member of this fixture, so the global pointer must not outlast it.
    xGameSetHost(nullptr);
    ObjectWorld::TearDown();
  }
  // Writes a fade record with the given times and colour, inserts it under uid and activates it.
  // The uid must be new for each fade in a test. Both done events are linked to the probe under
  // their own names, so the log shows them unchanged.
  xScreenFade* Fade(u64 uid, FadeTimes t, u32 color = kRed) {
    Tools::SchemaWriter w(Vuva::kScreenFadeRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kFadeHash, eBaseFlag_Enabled);
    root.Set("color", color).Set("Fade_down_time", t.down).Set("Wait_time", t.wait).Set("Fade_up_time", t.up);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"),
                            {LinkRecipe(eEvent_FadeDownDone, eEvent_FadeDownDone, kProbe),
                             LinkRecipe(eEvent_FadeUpDone, eEvent_FadeUpDone, kProbe)});
    return Activate<xScreenFade>(Insert(uid, kFadeHash, w.Finish()));
  }
  static void Step(xScreenFade* f, float seconds, float dt = 1.0f / 64.0f) {
    // 1/64 is exact in binary, so t adds up without error and 0.5 seconds is exactly 32 updates.
    // The small margin prevents an extra update when a sum falls just short of the target.
    for (float t = 0; t < seconds - 1e-6f; t += dt) f->update(dt);
  }
  // Shift 24 gives red, 16 green and 0 alpha.
  static u32 Channel(u32 color, int shift) { return (color >> shift) & 0xFF; }
  static int Counter() { return ScreenFade::GlobalData::cnt_fadesInProgress; }
  // The events the probe received, oldest first.
  std::vector<u32> Heard() const {
    std::vector<u32> events;
    for (const auto& e : ProbeObject::log) events.push_back(e.event);
    return events;
  }

  GameAnswers game;
};

TEST_F(ScreenFadeTest, TheTypeIsTheFadeRow) {
  EXPECT_EQ(xStrHash("ScreenFade"), kFadeHash);
  EXPECT_EQ(Util::RTTID_ScreenFade, xScreenFade::kBaseType);
}

TEST_F(ScreenFadeTest, AFadeGoesDownHoldsAndComesUpTellingItsLinks) {
  // Red and alpha are both 255 here, so either channel shows the progress of the fade.
  xScreenFade* f = Fade(1, {.down = 1.0f, .wait = 0.5f, .up = 1.0f}, 0xFF0000FF);
  zEntEvent(f, eEvent_StartFade);
  EXPECT_EQ(f->state, eScreenFadeObjFadeDown);
  EXPECT_EQ(Counter(), 1);
  Step(f, 0.5f);
  EXPECT_EQ(Channel(f->current_color, 24), 127u) << "halfway from 0 to 255, truncated";
  EXPECT_EQ(Channel(f->current_color, 16), 0u);
  // The update that reaches 1.0 second also enters the wait state, sets the exact colour and sends
  // FadeDownDone.
  Step(f, 0.5f);
  EXPECT_EQ(f->state, eScreenFadeObjWait);
  EXPECT_EQ(f->current_color, 0xFF0000FFu);
  EXPECT_EQ(Heard(), std::vector<u32>{eEvent_FadeDownDone});
  Step(f, 0.5f);
  EXPECT_EQ(f->state, eScreenFadeObjFadeUp);
  // 255 * 0.75 = 191.25, which truncates to 191.
  Step(f, 0.25f);
  EXPECT_EQ(Channel(f->current_color, 0), 191u) << "a quarter of the way back from 255";
  Step(f, 0.75f);
  EXPECT_EQ(f->state, eScreenFadeObjOff);
  EXPECT_EQ(f->current_color, 0u);
  EXPECT_EQ(Heard(), (std::vector<u32>{eEvent_FadeDownDone, eEvent_FadeUpDone}));
  EXPECT_EQ(Counter(), 0);
}

TEST_F(ScreenFadeTest, AStartSkipsTheStatesWithoutTime) {
  // The state, count and colour expected straight after the start event, before any update.
  // Entering the wait sets the full colour at once, while entering the fade up leaves it at 0
  // until the first update. A negative up time holds nothing if there is neither a down nor a wait
  // time: the fade stays off.
  struct Case {
    FadeTimes times;
    eScreenFadeObjState entered;
    bool counts;
    bool fullColour;
  } cases[] = {
      {{0, 1, 0.5f}, eScreenFadeObjWait, true, true},
      {{0, 0, 0.5f}, eScreenFadeObjFadeUp, true, false},
      {{0, 0, 0}, eScreenFadeObjOff, false, false},
      {{0, 0, -1}, eScreenFadeObjOff, false, false},
      {{-1, 0, 0}, eScreenFadeObjFadeDown, true, false},  // a negative time becomes 2 seconds
  };
  u64 uid = 10;
  for (const Case& c : cases) {
    // Fades from earlier cases are still running and counted, so each case starts again from zero.
    ScreenFade::GlobalData::cnt_fadesInProgress = 0;
    xScreenFade* f = Fade(uid++, c.times);
    zEntEvent(f, eEvent_StartFade);
    EXPECT_EQ(f->state, c.entered) << uid;
    EXPECT_EQ(Counter(), c.counts ? 1 : 0) << uid;
    EXPECT_EQ(f->current_color, c.fullColour ? kRed : 0u) << uid;
  }
  // No start event is sent: the negative down and wait times are replaced as soon as the fade is
  // set up.
  xScreenFade* replaced = Fade(uid, {-1, -3, 1});
  EXPECT_EQ(replaced->fadeDown, 2.0f);
  EXPECT_EQ(replaced->wait, 2.0f);
  EXPECT_EQ(replaced->fadeUp, 1.0f);
}

TEST_F(ScreenFadeTest, ANegativeFadeUpHoldsTheColourUntilStopped) {
  xScreenFade* f = Fade(1, {.down = 0, .wait = 0.25f, .up = -1});
  zEntEvent(f, eEvent_StartFade);
  // The wait ends after 0.25 seconds. The other 9.75 seconds of updates leave the fade in its up
  // state with the clock at 0 and the colour full.
  Step(f, 10.0f);
  EXPECT_EQ(f->state, eScreenFadeObjFadeUp);
  EXPECT_EQ(f->time_passed, 0.0f);
  EXPECT_EQ(f->current_color, kRed);
  EXPECT_TRUE(xScreenFade_FadeInProgress());
  zEntEvent(f, eEvent_StopFade);
  EXPECT_EQ(f->state, eScreenFadeObjOff);
  EXPECT_EQ(f->current_color, 0u);
  EXPECT_FALSE(xScreenFade_FadeInProgress());
  // The log covers the whole run, so it also shows that a fade without a down time sends no
  // FadeDownDone.
  EXPECT_TRUE(Heard().empty()) << "stopping sends nothing";
  zEntEvent(f, eEvent_StopFade);
  EXPECT_EQ(Counter(), 0) << "a stopped fade does not count down again";
}

TEST_F(ScreenFadeTest, AStartWhileRunningOrReturningToTitleIsIgnored) {
  xScreenFade* f = Fade(1, {.down = 1, .wait = 1, .up = 1});
  xBase* sender = Probe(0x901);
  // The sender of the accepted start becomes the owner, and the ignored start below must not
  // replace it.
  zEntEvent(sender, f, eEvent_StartFade);
  EXPECT_EQ(f->owner, sender);
  Step(f, 0.5f);
  zEntEvent(f, eEvent_StartFade);
  EXPECT_EQ(f->owner, sender);
  EXPECT_NEAR(f->time_passed, 0.5f, 1e-4f) << "a second start does not restart it";
  EXPECT_EQ(Counter(), 1);

  xScreenFade* g = Fade(2, {.down = 1, .wait = 1, .up = 1});
  game.returningToTitle = true;
  zEntEvent(g, eEvent_StartFade);
  EXPECT_EQ(g->state, eScreenFadeObjOff);
  // The one counted fade is f; the refused start of g added nothing.
  EXPECT_EQ(Counter(), 1);
}

TEST_F(ScreenFadeTest, WaitFadeJumpsToTheColourAndResetClearsEveryFadesCount) {
  xScreenFade* a = Fade(1, {.down = 1, .wait = 1, .up = 1});
  xScreenFade* b = Fade(2, {.down = 1, .wait = 1, .up = 1});
  zEntEvent(a, eEvent_WaitFade);
  EXPECT_EQ(a->state, eScreenFadeObjWait);
  EXPECT_EQ(a->current_color, kRed);
  EXPECT_EQ(Counter(), 1) << "an idle fade starts counting";
  zEntEvent(b, eEvent_StartFade);
  // The start already raised the counter to 2, so jumping to the wait must not raise it again.
  zEntEvent(b, eEvent_WaitFade);
  EXPECT_EQ(Counter(), 2) << "a running fade was counted already";

  game.padMissing = true;
  // The reset zeroes the shared counter rather than subtracting one, so b goes on waiting without
  // being counted.
  zEntEvent(a, eEvent_FadeReset);
  EXPECT_EQ(a->state, eScreenFadeObjOff);
  EXPECT_EQ(b->state, eScreenFadeObjWait) << "the other fade keeps its state";
  EXPECT_EQ(Counter(), 0) << "but no fade counts any more";
  EXPECT_TRUE(game.allowInput);
  EXPECT_FALSE(game.padMissing);

  game.allowInput = false;
  // The first reset cleared padMissing, so this one finds no input to give back.
  zEntEvent(b, eEvent_Reset);
  EXPECT_FALSE(game.allowInput) << "input is given back only when a missing pad took it";
}

// The fade quad drawn into the world's scene.
class ScreenFadeDrawTest : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kGeometry = 0xA00;

  // Prepares what a fade needs in order to draw: shading assets, an active quad geometry reached
  // through the static sFadeEntity, and a primary scene to put it in. The fades are built directly
  // from the asset struct, without a world object or links.
  void SetUp() override {
    StartRender();
    frame.Start(0x10000);
    assets.AddShading();
    assets.AddFrameShading();
    Tools::ImmediateGeometryRecipe g;
    g.materialID = TestSupport::RenderAssets::kFrameMaterial;
    g.vertexDeclHash = World::kImmediateVertexDeclHash;
    g.streamMap = {0, 1, 2, 3};
    assets.Add(kGeometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
    handle = World::GetEntityManager()->FindHandle(kGeometry);
    assets.Activate<World::ImmediateGeometryEntity>(handle);
    xScreenFade::sFadeEntity = handle;
    World::WorldPrivate::primaryScene = &rig->scene;
    xGameSetHost(&game);
    ScreenFade::GlobalData::cnt_fadesInProgress = 0;
    asset.color = kRed;
    asset.Fade_down_time = 1.0f;
    asset.Wait_time = 1.0f;
    asset.Fade_up_time = 1.0f;
  }
  void TearDown() override {
    // The frame's nodes are detached first, while the scene and the geometry they use still exist.
    // The static pointers are cleared before the geometry is deactivated, so nothing keeps a stale
    // handle.
    EndFrame();
    xGameSetHost(nullptr);
    xScreenFade::sFadeEntity = nullptr;
    World::WorldPrivate::primaryScene = nullptr;
    assets.Deactivate(handle);
    frame.Stop();
    StopRender();
  }
  static void EndFrame() {
    // Renders the scene and then detaches the nodes added for this frame. Without this the quad of
    // one case would still be counted in the next.
    Graphics::SceneGraph::RenderFrame();
    Graphics::SceneGraph::DetachFrameNodes();
  }
  // How many renderables the scene holds now, which is 1 after a fade has drawn its quad.
  int Renderables() const { return static_cast<int>(TestSupport::RenderablesIn(rig->scene).size()); }

  TestSupport::FrameMemory frame;
  // Must be declared before assets, which is constructed from it.
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  World::EntityHandleBase* handle = nullptr;
  GameAnswers game;
  Vuva::ScreenFade asset{};
};

TEST_F(ScreenFadeDrawTest, WaitFadeDrawsTheColourInTheSameCall) {
  xScreenFade fade(nullptr, &asset);
  // There is no render() call here: completing the fade down puts the quad in the scene by itself.
  fade.CompleteFadeDownNow();
  ASSERT_EQ(Renderables(), 1);
  auto* geom = static_cast<World::ImmediateGeometryEntity*>(handle->GetEntity());
  ASSERT_NE(geom->renderable, nullptr);
  EndFrame();
  EXPECT_EQ(Renderables(), 0) << "the quad lives for one frame";
}

TEST_F(ScreenFadeDrawTest, PausedWithoutACinematicAFadeStepsButIsNotDrawn) {
  // The game's answers and the fade's own pause flag, with the number of quads expected. While
  // paused, either a running cinematic or enableRenderingOnPause is enough to keep the fade
  // visible.
  struct Case {
    int mode;
    bool paused, cinematic, onPause;
    int drawn;
  } cases[] = {
      {2, false, false, false, 1}, {1, true, false, false, 0}, {1, true, true, false, 1},
      {1, true, false, true, 1},   {0, false, false, false, 0},  // the title mode draws no fade
  };
  for (const Case& c : cases) {
    xScreenFade fade(nullptr, &asset);
    fade.StartFade();
    game.mode = c.mode;
    game.paused = c.paused;
    game.cinematic = c.cinematic;
    fade.enableRenderingOnPause = c.onPause;
    // One large step is enough: half of the 1 second down time leaves the fade running when it is
    // rendered.
    fade.update(0.5f);
    EXPECT_EQ(fade.time_passed, 0.5f) << "it steps all the same";
    fade.render();
    EXPECT_EQ(Renderables(), c.drawn) << c.mode << c.paused << c.cinematic << c.onPause;
    EndFrame();
  }
  xScreenFade off(nullptr, &asset);
  // Restores the answers that allow drawing, so the idle state alone explains the empty scene.
  game = GameAnswers{};
  off.render();
  EXPECT_EQ(Renderables(), 0) << "an idle fade draws nothing";
  xScreenFade::sFadeEntity = nullptr;
  // The fade is running now, so the missing handle is the one thing that stops the quad.
  off.StartFade();
  off.render();
  EXPECT_EQ(Renderables(), 0) << "without the quad's geometry nothing is drawn";
}

}  // namespace screen_fade_test
