// A fixture for the game's movie player: a disc and the memory volumes (the
// player borrows from the main one), the display on the fixed-step clock,
// the pad modules over a motion recording when a test asks, and the game's
// answers recorded.
//
//   class MyTest : public TestSupport::MovieFixture {};
//   WriteMovie("FMV/ENDING.BIK", 6);                 // 6 frames at 60 a second, sound track 0
//   Pads("0 0 connect\n0 0 sample btn=0x800\n");   // a remote on port 0, A down
//   iFMVPlay("FMV/ENDING", 0, 0.0f, true);
#pragma once

#include "Core/Wii/iFMV.h"
#include "Core/x/xGameHost.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/System/Time.h"
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OSHost.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

constexpr u32 kMovieFinished = 0x0638F016;  // "DTRBackgroundMovieFinished"

class MovieGame : public xGameHost {
 public:
  void SetPadStatusUpdates(bool on) override { log.push_back(on ? "pads on" : "pads off"); }
  int GetOstrich() override { return ostrich; }
  void SetOstrich(int s) override {
    ostrich = s;
    log.push_back("ostrich " + std::to_string(s));
  }
  void SetAllowUIInput(bool allow) override { log.push_back(allow ? "ui on" : "ui off"); }
  void EventToAllMovies(u32 event) override { events.push_back(event); }
  float CinematicFrameRate() override { return 60.0f; }
  void SetBackgroundMoviePlaying(bool playing) override { background = playing; }

  int ostrich = 0;
  bool background = false;
  std::vector<std::string> log;
  std::vector<u32> events;
};

class MovieFixture : public AssetTest::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    DVDInit();
    Platform::Bink::Reset();
    TestSupport::StartDisplay();
    Platform::UseFixedStepClock(Platform::Pad::kTicksPerStep + 1000, 0);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    Platform::Pad::Reset();
    IO::PadNative::ResetForTests();
    xGameSetHost(&game);
  }
  void TearDown() override {
    xGameSetHost(nullptr);
    if (scope) System::ModuleManager::Shutdown();
    scope.reset();
    IO::PadNative::ResetForTests();
    Platform::Pad::Reset();
    System::TimePrivate::Reset();
    TestSupport::StopDisplay();
    LoaderFixture::TearDown();
  }

  void WriteMovie(const std::string& name, u32 frames, const std::vector<u32>& tracks = {0}, u32 w = 16,
                  u32 h = 8) {
    const Tools::MovieRecipe recipe{w, h, 60, 1};
    std::vector<std::vector<u8>> all;
    for (u32 i = 1; i <= frames; ++i) all.push_back(Tools::MoviePatternFrame(recipe, i));
    std::vector<u8> file;
    ASSERT_TRUE(Tools::WriteMovie(recipe, all, file, tracks));
    WriteDiscFile(name, file);
  }
  // A connected remote on port 0 with A down over the steps [from, to) of
  // each press: a recording's lines for Pads.
  static std::string RemoteWithA(int steps, const std::vector<std::pair<int, int>>& presses) {
    std::string out = "0 0 connect\n";
    for (int s = 0; s < steps; ++s) {
      bool down = false;
      for (auto [from, to] : presses) down = down || (s >= from && s < to);
      out += std::to_string(s) + " 0 sample btn=" + (down ? "0x800" : "0x0") + "\n";
    }
    return out;
  }
  // The pad modules and the pads back to the start (a table's next case).
  void RestartPads() {
    if (scope) System::ModuleManager::Shutdown();
    scope.reset();
    Platform::Pad::Reset();
    IO::PadNative::ResetForTests();
  }
  // The pad modules over a recording (the lines after its header).
  void Pads(const std::string& body) {
    std::string error;
    ASSERT_TRUE(Platform::Pad::LoadRecordingText("motion-recording 1\n" + body, &error)) << error;
    scope = std::make_unique<ModuleListScope>();
    scope->AddExisting("IO::PadModule");
    scope->AddExisting("IO::ConsolePadDeviceModule");
    System::ModuleManager::Create();
    System::ModuleManager::Startup();
  }
  static int Count(Platform::Bink::CallId id) {
    int n = 0;
    for (const Platform::Bink::Call& c : Platform::Bink::Calls()) n += c.id == id;
    return n;
  }
  static std::vector<s32> Args(Platform::Bink::CallId id) {
    std::vector<s32> out;
    for (const Platform::Bink::Call& c : Platform::Bink::Calls())
      if (c.id == id) out.push_back(c.arg);
    return out;
  }

  MovieGame game;
  std::unique_ptr<ModuleListScope> scope;
};

}  // namespace TestSupport
