// A demo: a scene with three movie entities (a menu, a HUD and a pop-up
// whose movie loads on demand) set up, updated and stopped through the
// game's UI frame steps, with a controller played from a motion recording.
// The Flash kit stand-in's log shows each movie played once, the menu
// receiving the recorded pad's buttons frame by frame as key presses
// (left and right together arrive as right), and the views released after
// the stop.
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Time.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/OS/OSHost.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <memory>

namespace {

class MovieEntityDemo : public FlashTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    Platform::UseFixedStepClock(Platform::Pad::kTicksPerStep + 1000);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    Platform::Pad::Reset();
    IO::PadNative::ResetForTests();
    Memory::CreateThreadStack(64 * 1024);
    zUIMgrResetForTests();
    zUIResetStatics();
    zUIRegisterServices();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
  }
  void TearDown() override {
    movies.reset();
    if (pads) System::ModuleManager::Shutdown();
    pads.reset();
    zFrameClearHooks();
    zUIMgrResetForTests();
    Memory::DestroyThreadStack();
    IO::PadNative::ResetForTests();
    Platform::Pad::Reset();
    System::TimePrivate::Reset();
    Platform::UseRealClock();
    Fixture::TearDown();
  }

  void StartPads(const std::string& recording) {
    std::string error;
    ASSERT_TRUE(Platform::Pad::LoadRecordingText("motion-recording 1\n" + recording, &error)) << error;
    pads = std::make_unique<TestSupport::ModuleListScope>();
    pads->AddExisting("IO::PadModule");
    pads->AddExisting("IO::ConsolePadDeviceModule");
    System::ModuleManager::Create();
    System::ModuleManager::Startup();
  }
  // One game frame: the pads, the Flash module, then the UI's update step.
  void GameFrame() {
    Platform::AdvanceClock();
    System::ModuleManager::StepBegin();
    System::ModuleManager::Update();
    Step();
    zUIMgrUpdate(1.0f / 60.0f);
  }
  // The key presses and releases the kit's view of a movie received, from
  // the call at index from on.
  static std::vector<std::string> Keys(const char* file, std::size_t& from) {
    std::vector<std::string> out;
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog(file, 1);
    if (!log) return out;
    for (; from < log->calls.size(); ++from) {
      const Platform::GFx::ViewCall& c = log->calls[from];
      if (c.id != Platform::GFx::ViewCallId::HandleEvent) continue;
      if (c.event.type != GFxEvent::KeyDown && c.event.type != GFxEvent::KeyUp) continue;
      std::string name = c.event.keyCode == GFxKey::A        ? "A"
                         : c.event.keyCode == GFxKey::Return ? "confirm"
                         : c.event.keyCode == GFxKey::Right  ? "right"
                         : c.event.keyCode == GFxKey::Left   ? "left"
                                                             : std::to_string(c.event.keyCode);
      out.push_back((c.event.type == GFxEvent::KeyDown ? "+" : "-") + name);
    }
    return out;
  }

  std::unique_ptr<MovieTest::SceneMovies> movies;
  std::unique_ptr<TestSupport::ModuleListScope> pads;
};

TEST_F(MovieEntityDemo, ThreeMoviesPlayOnceTheMenuGetsTheRecordedButtonsFrameByFrameAndTheStopReleasesThem) {
  // The remote on port 0: A (with its confirm) held over steps 2 and 3,
  // left and right together at step 5.
  StartPads("0 0 connect\n0 0 sample\n1 0 sample\n2 0 sample btn=0x800\n3 0 sample btn=0x800\n4 0 sample\n"
            "5 0 sample btn=0x3\n6 0 sample\n7 0 sample\n");
  movies->Blob(0x10, "menu.gfx");
  movies->Blob(0x11, "hud.gfx");
  movies->Blob(0x12, "popup.gfx", true);
  zScaleform* menu = movies->Movie(0x20, MovieTest::Recipe(0x10).Layer(2));
  zScaleform* hud = movies->Movie(0x21, MovieTest::Recipe(0x11).Pads(0));
  zScaleform* popup = movies->Movie(0x22, MovieTest::Recipe(0x12).Layer(3));
  Coord()->LoadTextures();
  Step();
  mod->SwapUpdate(2);

  zUIMgrInit(globals.sceneCur);  // the scene's set-up collects and sets up the three
  ASSERT_EQ(UIMgr::uiElementCount, 3);
  EXPECT_EQ(Coord()->GetMovieByFilename("popup.gfx"), nullptr) << "on demand: not loaded yet";
  zEntEvent(menu, zScaleformEvents::Play);
  zEntEvent(hud, zScaleformEvents::Play);

  std::vector<std::vector<std::string>> keysByFrame;
  std::size_t at = 0;
  for (int frame = 0; frame < 8; ++frame) {
    if (frame == 1) zEntEvent(popup, zScaleformEvents::Play);
    GameFrame();
    keysByFrame.push_back(Keys("menu.gfx", at));
  }
  EXPECT_TRUE(menu->IsPlaying());
  EXPECT_TRUE(hud->IsPlaying());
  EXPECT_TRUE(popup->IsPlaying()) << "loaded on demand and started";
  // Step 0 plays at the pads' start-up, so frame k plays step k + 1.
  const std::vector<std::vector<std::string>> want = {
      {}, {"+A", "+confirm"}, {}, {"-A", "-confirm"}, {"+right"}, {"-right"}, {}, {},
  };
  EXPECT_EQ(keysByFrame, want);

  for (zScaleform* m : {menu, hud, popup}) zEntEvent(m, zScaleformEvents::Stop);
  for (int frame = 0; frame < 3; ++frame) GameFrame();
  for (const char* file : {"menu.gfx", "hud.gfx", "popup.gfx"}) {
    const Platform::GFx::ViewLog* log = Platform::GFx::FindViewLog(file, 1);
    ASSERT_NE(log, nullptr) << file;
    EXPECT_EQ(Platform::GFx::FindViewLog(file, 2), nullptr) << file << " played once";
    EXPECT_TRUE(log->released) << file << " stopped";
  }
  std::size_t hudAt = 0;
  EXPECT_TRUE(Keys("hud.gfx", hudAt).empty()) << "the HUD takes no pad";
  EXPECT_EQ(popup->loadState, DLS_Unloaded);
}

}  // namespace
