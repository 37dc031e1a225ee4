#include "Engine/Graphics/RenderModule.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Game.h"
#include "Engine/System/Globals.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/App/zMain.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/Stops.h"
#include "tests/Support/TempFolder.h"
#include "tools/DiscDescription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using System::Module;

TEST(StepTime, SmoothedTimeGivesWholeFrameRates) {
  struct Case {
    float soft;      // smoothed time before the step
    float measured;  // the step's measurement
    float stepTime;  // expected step time
    float softAfter; // expected smoothed time after it
  } cases[] = {
      {1.0f / 60, 1.0f / 60, 1.0f / 60, 1.0f / 60},
      {1.0f / 60, 0.1f, 0.1f, 0.1f},            // a jump of more than 1/30 s snaps
      {0.00005f, 0.00005f, 0.0001f, 0.0001f},  // floored, n = 10000
      {0.0125f, 0.0125f, 1.0f / 80, 0.0125f},  // 80 frames per second
      {0.0183f, 0.0183f, 1.0f / 55, 0.0183f},  // n = 55
      {0.5f, 0.5f, 0.1f, 0.5f},                // n = 2, capped at 0.1 s
      {1.0f / 30, 1.0f / 30, 1.0f / 30, 1.0f / 30},
  };
  for (const Case& c : cases) {
    System::StepTimer t;
    t.softDT = c.soft;
    float step = t.Advance(c.measured);
    EXPECT_FLOAT_EQ(step, c.stepTime) << c.soft << " -> " << c.measured;
    EXPECT_FLOAT_EQ(t.softDT, c.softAfter) << c.soft;
  }
}

TEST(StepTime, SnapZeroesTheSpringAndSmallChangesAreSmoothed) {
  System::StepTimer t;
  t.Advance(1.0f / 60 + 0.01f);  // within 1/30 s: follows through the spring
  EXPECT_GT(t.softDT, 1.0f / 60);
  EXPECT_LT(t.softDT, 1.0f / 60 + 0.01f);
  EXPECT_NE(t.softDTVel, 0.0f);
  t.Advance(0.2f);  // more than 1/30 s away: taken at once
  EXPECT_FLOAT_EQ(t.softDT, 0.2f);
  EXPECT_EQ(t.softDTVel, 0.0f);
  // A steady 1/30 s after a 1/60 s history settles on 1/30 s within a second.
  System::StepTimer u;
  float step = 0;
  for (int i = 0; i < 60; ++i) step = u.Advance(1.0f / 30);
  EXPECT_FLOAT_EQ(step, 1.0f / 30);
}

TEST(CommandLine, PathAndServerArguments) {
  struct Case {
    std::vector<const char*> args;
    const char* root;
  } cases[] = {
      {{"prog"}, "."},
      {{"prog", "-path=/data/disc"}, "/data/disc"},
      {{"prog", "-path=a", "-path=b"}, "b"},
      {{"prog", "-server=-path=x"}, "."},
      {{"prog", "-pathx"}, "."},
      {{"prog", "-path"}, "."},
      {{"prog", "--frames=3", "other", "-path=content"}, "content"},
  };
  for (const Case& c : cases) {
    System::Game game;
    game.LoadDefaultStartupConfig();
    game.ReadCommandLine(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()));
    EXPECT_STREQ(System::config->io.mediaIO.contentRoot, c.root);
  }
  System::LoadDefaultStartupConfig();
  EXPECT_EQ(System::config->mem.system.threadStack, 0x100000u);
  EXPECT_STREQ(System::config->loader.bootINIFile, "boot.ini");
  EXPECT_STREQ(System::config->loader.domainPathDB, "domainUID.dir");
  EXPECT_EQ(System::config->io.mediaIO.pathDelim, '/');
}

TEST(GameIdentityTest, TitleByLanguageAndDefaults) {
  System::Game game;
  EXPECT_STREQ(game.gameName, "UnknownGame");
  EXPECT_EQ(System::Game::singleton, &game);
  EXPECT_STREQ(GameIdentity::TitleForLanguage(12), GameIdentity::TitleForLanguage(1));
  EXPECT_STREQ(GameIdentity::TitleForLanguage(3), "Studio de Fitness");
}

// The step loop with a test's own modules.
class StepLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::VI::Reset();
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    Graphics::RenderModule::InitCriticalSection();
    System::TimePrivate::Setup(OS_BUS_CLOCK);  // the time module is not among the test's modules
    all = Module::EventBit(Module::EventType::Startup) | Module::EventBit(Module::EventType::StepBegin) |
          Module::EventBit(Module::EventType::StepEnd) | Module::EventBit(Module::EventType::FirstUpdate) |
          Module::EventBit(Module::EventType::Update) | Module::EventBit(Module::EventType::RenderStartup) |
          Module::EventBit(Module::EventType::RenderFrameBegin) |
          Module::EventBit(Module::EventType::RenderFrameEnd) | Module::EventBit(Module::EventType::ThreadStart) |
          Module::EventBit(Module::EventType::SwapUpdate) | Module::EventBit(Module::EventType::SwapRender);
  }
  void TearDown() override {
    Platform::UseRealClock();
    Platform::VI::Reset();
    System::TimePrivate::Reset();
  }
  u32 all = 0;
};

TEST_F(StepLoop, OneStepRunsTheEventsInOrderAndFirstUpdateOnce) {
  TestSupport::CallLog log;
  TestSupport::ModuleListScope scope;
  TestSupport::DeclaredModule mod(&log, all, 0, 0, 0);
  System::ModuleRegistrator reg(&mod, "Probe");
  // A screen to flip: the display and one scene with a screen view.
  TestSupport::StartDisplay();
  TestSupport::RenderRig rig;
  System::Game game;
  game.LoadDefaultStartupConfig();
  game.Startup();
  EXPECT_EQ(Globals::updateFrameNumber, 0u);
  std::vector<std::string> startup(log.calls.begin(), log.calls.end());
  EXPECT_EQ(startup, (std::vector<std::string>{"Probe/ThreadStart/0", "Probe/Startup/0", "Probe/RenderStartup/0"}));
  log.calls.clear();
  EXPECT_TRUE(game.Step());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"Probe/RenderFrameBegin/0", "Probe/StepBegin/0", "Probe/FirstUpdate/0",
                                                 "Probe/Update/0", "Probe/StepEnd/0", "Probe/SwapUpdate/0",
                                                 "Probe/RenderFrameEnd/0", "Probe/SwapRender/0"}));
  log.calls.clear();
  EXPECT_TRUE(game.Step());
  EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "Probe/FirstUpdate/0"), 0);
  EXPECT_EQ(Globals::updateFrameNumber, 2u);
  // One retrace per step on the fixed clock: the step time settles on 1/60 s
  // (the first step measured no time at all and pulled the smoothing down).
  // The display's start took one retrace; each step but the first flips the
  // frame before it.
  for (int i = 0; i < 100; ++i) game.Step();
  EXPECT_FLOAT_EQ(Globals::ReadDT(), 1.0f / 60);
  EXPECT_EQ(Platform::VI::GetState().retraceCount, 102u);
  // quitting with no holder makes the next step final.
  game.quitting = true;
  EXPECT_FALSE(game.Step());
  game.Shutdown();
  TestSupport::StopDisplay();
}

TEST_F(StepLoop, RenderPhaseIsSeenByRenderEventsOnly) {
  static std::vector<std::string> seen;
  seen.clear();
  struct Probe : System::Module {
    void Note(const char* what) { seen.push_back(std::string(what) + (Graphics::IsRenderThread() ? ":render" : ":update")); }
    void Update(int) override { Note("Update"); }
    void SwapUpdate(int) override { Note("SwapUpdate"); }
    void RenderFrameBegin(int) override { Note("RenderFrameBegin"); }
    void RenderFrameEnd(int) override { Note("RenderFrameEnd"); }
    void SwapRender(int) override { Note("SwapRender"); }
  };
  TestSupport::ModuleListScope scope;
  Probe probe;
  probe.events.stage[0] = all;
  System::ModuleRegistrator reg(&probe, "Probe");
  System::Game game;
  game.LoadDefaultStartupConfig();
  game.Startup();
  game.Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"RenderFrameBegin:render", "Update:update", "SwapUpdate:update",
                                            "RenderFrameEnd:render", "SwapRender:render"}));
}

// The smallest disc the program boots from: the settings file, a domain
// directory, and the game's settings naming the domain's pack as the scene
// to start in. The folder is named once per test process and handed to the
// death test's child through the environment, so the child writes the same
// folder again and test programs running side by side keep their own.
std::string BootDiscFolder() {
  static const char* const kVariable = "HEADLESS_RUN_DISC";
  if (const char* named = std::getenv(kVariable)) return named;
  const std::string root = testing::TempDir() + "headless-run-disc-" + std::to_string(getpid());
  setenv(kVariable, root.c_str(), 0);
  return root;
}

std::string BootDisc() {
  const std::string root = BootDiscFolder();
  Tools::DiscRecipe disc;
  std::string error;
  EXPECT_TRUE(Tools::ParseDiscDescription("put boot.ini text FirstDomain = boot\n"
                                          "put jorv.ini text \"ShowMenuOnBoot = 0\"\nput jorv.ini hex 0a\n"
                                          "put jorv.ini text \"BOOT = boot\"\n"
                                          "pack packs/boot.pak\ndomain Boot\n",
                                          "disc.txt", disc, &error))
      << error;
  EXPECT_TRUE(Tools::WriteDisc(disc, root, &error)) << error;
  return root;
}

// The whole program: the frame limit presses the power button, the game's
// shutdown callback waits for the sound module to shut down in its next
// update, and the game leaves through the power-off call with status 0.
void RunForFiveFrames() {
  TestSupport::RemoveStopHandler();
  Platform::Settings::Set(Platform::Settings::DiscRoot, BootDisc().c_str());
  Platform::Settings::Set(Platform::Settings::Frames, "5");
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  TRC::InitResetCallbacks();
  Graphics::RenderModule::InitCriticalSection();
  const char* argv[] = {"fitness", "-path=."};
  GameMain(2, const_cast<char**>(argv));
}

TEST(HeadlessRun, FrameLimitEndsTheRunThroughPowerOff) {
  // A fresh process: threads that earlier tests left behind must not hold
  // locks in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string disc = BootDiscFolder();
  EXPECT_EXIT(RunForFiveFrames(), testing::ExitedWithCode(0),
              "frame limit 5 reached after 0.083 s of console time, pressing the power button\n"
              "sound: the audio kit is shut down for the exit\nOSShutdownSystem called!");
  TestSupport::RemoveFolder(disc);
}

}  // namespace
