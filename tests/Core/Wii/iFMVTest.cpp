// Full-motion video through the video-kit stand-in on the fixed-step clock:
// a movie played to its end, the skip rules of A (a release, after 0.3 s,
// once A was seen up), the language's sound track or track 0, 4:3 scaling,
// missing and unsafe names, and the background movie's requests.
#include "Core/Wii/iFMV.h"

#include "Core/x/xGameHost.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Time.h"
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/WPAD/WPADHost.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fmv_test {

using Platform::Bink::CallId;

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

constexpr u32 kMovieFinished = 0x0638F016;

class FMVTest : public AssetTest::LoaderFixture {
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
  // The pad modules over a recording (the lines after its header).
  void Pads(const std::string& body) {
    std::string error;
    ASSERT_TRUE(Platform::Pad::LoadRecordingText("motion-recording 1\n" + body, &error)) << error;
    scope = std::make_unique<TestSupport::ModuleListScope>();
    scope->AddExisting("IO::PadModule");
    scope->AddExisting("IO::ConsolePadDeviceModule");
    System::ModuleManager::Create();
    System::ModuleManager::Startup();
  }
  static int Count(CallId id) {
    int n = 0;
    for (const Platform::Bink::Call& c : Platform::Bink::Calls()) n += c.id == id;
    return n;
  }
  static std::vector<s32> Args(CallId id) {
    std::vector<s32> out;
    for (const Platform::Bink::Call& c : Platform::Bink::Calls())
      if (c.id == id) out.push_back(c.arg);
    return out;
  }

  MovieGame game;
  std::unique_ptr<TestSupport::ModuleListScope> scope;
};

// A connected remote on port 0 with A down over the steps [from, to).
std::string RemoteWithA(int steps, std::vector<std::pair<int, int>> presses) {
  std::string out = "0 0 connect\n";
  for (int s = 0; s < steps; ++s) {
    bool down = false;
    for (auto [from, to] : presses) down = down || (s >= from && s < to);
    out += std::to_string(s) + " 0 sample btn=" + (down ? "0x800" : "0x0") + "\n";
  }
  return out;
}

TEST_F(FMVTest, AMoviePlaysToItsEndAndGivesEverythingBack) {
  WriteMovie("FMV/ENDING.BIK", 6);
  EXPECT_EQ(iFMVPlay("FMV/ENDING", 0, 0.0f, true), 0);
  EXPECT_EQ(Count(CallId::DoFrame), 6);
  EXPECT_EQ(Count(CallId::DrawTextures), 6);
  EXPECT_EQ(Count(CallId::Close), 1);
  EXPECT_EQ(Platform::Bink::OpenMovies(), 0);
  EXPECT_EQ(game.log, (std::vector<std::string>{"ostrich 1", "pads off", "ui off", "pads on", "ui on", "ostrich 0"}));
  EXPECT_EQ(game.events, std::vector<u32>{kMovieFinished});
  EXPECT_EQ(Volume(Domains::MEMVOL_IDX_MAIN).borrowedMem, nullptr) << "the borrowed block went back";
}

TEST_F(FMVTest, AReleaseOfAAfterTheFirstThirdOfASecondSkips) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> presses;
    int result;
  } cases[] = {
      {"no press", {}, 0},
      {"released within 0.3 s", {{3, 8}}, 0},
      {"released after 0.3 s", {{25, 30}}, 2},
      {"pressed but never released", {{25, 90}}, 0},
      {"held from before: its first release does not skip", {{0, 30}}, 0},
      {"held from before, then pressed and released again", {{0, 30}, {35, 40}}, 2},
  };
  WriteMovie("FMV/LOGO.BIK", 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (scope) System::ModuleManager::Shutdown();
    scope.reset();
    Platform::Pad::Reset();
    IO::PadNative::ResetForTests();
    Platform::UseFixedStepClock(Platform::Pad::kTicksPerStep + 1000, 0);
    Pads(RemoteWithA(90, c.presses));
    Platform::Bink::ClearCalls();
    EXPECT_EQ(iFMVPlay("FMV/LOGO", 0, 0.0f, true), c.result);
    if (c.result == 2) {
      EXPECT_LT(Count(CallId::DoFrame), 60);
    }
  }
  // A movie that may not be skipped plays on.
  if (scope) System::ModuleManager::Shutdown();
  scope.reset();
  Platform::Pad::Reset();
  IO::PadNative::ResetForTests();
  Pads(RemoteWithA(90, {{25, 30}}));
  EXPECT_EQ(iFMVPlay("FMV/LOGO", 0, 0.0f, false), 0);
}

TEST_F(FMVTest, AMovieWithoutTheLanguagesTrackPlaysTrackZero) {
  WriteMovie("FMV/TWO.BIK", 2, {0, 3});
  WriteMovie("FMV/ONE.BIK", 2, {0});
  BINK* movie = iFMVPlayStartInternal("FMV/TWO.BIK", 3);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Count(CallId::Open), 1);
  EXPECT_EQ(Args(CallId::SetSoundTrack), std::vector<s32>{3});
  iFMVClose(movie);
  Platform::Bink::ClearCalls();
  Volume(Domains::MEMVOL_IDX_MAIN).RestoreMemory();

  movie = iFMVPlayStartInternal("FMV/ONE.BIK", 3);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Count(CallId::Open), 2) << "opened again for track 0";
  EXPECT_EQ(Args(CallId::SetSoundTrack), (std::vector<s32>{3, 0}));
  EXPECT_EQ(Args(CallId::SetVolume), std::vector<s32>{32768}) << "the cinematic master volume at 1";
  iFMVClose(movie);
  Volume(Domains::MEMVOL_IDX_MAIN).RestoreMemory();
}

TEST_F(FMVTest, OnA4By3TelevisionThePictureHeightIsScaled) {
  WriteMovie("FMV/WIDE.BIK", 1, {0}, 320, 120);
  for (const char* aspect : {"0", "1"}) {
    Platform::Settings::Set(Platform::Settings::AspectRatio, aspect);
    BINK* movie = iFMVPlayStartInternal("FMV/WIDE.BIK", 0);
    ASSERT_NE(movie, nullptr);
    const iFMVScale s = iFMVGetScale();
    EXPECT_FLOAT_EQ(s.videoAdjust, 2.0f) << "640 / 320 is smaller than 480 / 120";
    EXPECT_FLOAT_EQ(s.heightScale, aspect[0] == '0' ? 0.7895f : 1.0f);
    iFMVClose(movie);
    Volume(Domains::MEMVOL_IDX_MAIN).RestoreMemory();
  }
}

TEST_F(FMVTest, MissingAndUnsafeMoviesAreNotPlayed) {
  TestSupport::ReportCapture reports;
  EXPECT_EQ(iFMVPlay("FMV/NOTHERE", 0, 0.0f, true), 1);
  for (const char* name : {"/FMV/ABS", "FMV/../SAVE", "FMV/A_NAME_THAT_MAKES_THE_PATH_LONGER_THAN_SIXTY_THREE_CHARACTERS_"}) {
    EXPECT_EQ(iFMVPlay(name, 0, 0.0f, true), 1) << name;
  }
  EXPECT_NE(reports.text().find("refused the movie"), std::string::npos);
  EXPECT_EQ(Count(CallId::Open), 0) << "nothing was opened";
  EXPECT_TRUE(game.log.empty()) << "nothing else happened";
}

TEST_F(FMVTest, TheBackgroundMovieFollowsThePlayIndex) {
  WriteMovie("FMV/MENU.BIK", 120);
  WriteMovie("FMV/NEXT.BIK", 4);
  Graphics::MovieData* request = Graphics::Movie::GetBackground();
  iFMVPlayBackground();
  EXPECT_EQ(Count(CallId::Open), 0) << "play index 0 shows nothing";

  const Graphics::D3DRECT screen{0, 0, 640, 480};
  ASSERT_TRUE(Graphics::RenderMovie(nullptr, "MENU", 0, false, true, &screen, &screen, 0, nullptr, nullptr, 0));
  Graphics::Movie::StepBackground();
  ASSERT_NE(request->playIndex, 0u);
  iFMVPlayBackground();
  EXPECT_EQ(Count(CallId::Open), 1);
  EXPECT_TRUE(game.background);
  EXPECT_EQ(request->percentComplete, 1u) << "at least 1 from the first frame";
  EXPECT_EQ(Graphics::hBinkBackgroundMovie != nullptr, true);

  ASSERT_TRUE(Graphics::RenderMovie(nullptr, "NEXT", 0, false, true, &screen, &screen, 0, nullptr, nullptr, 0));
  Graphics::Movie::StopBackground();
  Graphics::Movie::StepBackground();
  Platform::Bink::ClearCalls();
  iFMVPlayBackground();
  const std::vector<Platform::Bink::Call> calls = Platform::Bink::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, CallId::Close) << "the old movie ends before the new one opens";
  EXPECT_EQ(Count(CallId::Open), 1);
  for (int i = 0; i < 20 && Graphics::hBinkBackgroundMovie; ++i) {
    Platform::AdvanceClock();
    iFMVPlayBackground();
  }
  EXPECT_EQ(Graphics::hBinkBackgroundMovie, nullptr) << "ended at its last frame";
  EXPECT_FALSE(game.background);
  EXPECT_EQ(game.events.back(), kMovieFinished);
}

}  // namespace fmv_test

#include "Engine/Graphics/FrameBuffers.h"
#include "Platform/GX/GXHost.h"

namespace fmv_test {

Graphics::movieEndCode PlayTheQueuedMovie(Graphics::MovieData* m) {
  const std::string name = std::string("FMV/") + m->movie;
  return iFMVPlay(name.c_str(), 0, 0.0f, m->skippable) == 0 ? Graphics::eMovieEnd : Graphics::eMovieAborted;
}

// A queued full-screen movie played by its end callback, as the television
// shows it (what the frame writer writes): the picture fills the width, its
// height scaled for a 4:3 television and centred between black bands.
TEST_F(FMVTest, AQueuedFullScreenMovieIsShownCentredAndScaledInTheWrittenFrames) {
  const Tools::MovieRecipe recipe{160, 120, 60, 1};
  const u8 colours[3][3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
  std::vector<std::vector<u8>> frames;
  for (const auto& c : colours) {
    std::vector<u8> f(160 * 120 * 4);
    for (size_t i = 0; i < f.size(); i += 4) f[i] = c[0], f[i + 1] = c[1], f[i + 2] = c[2], f[i + 3] = 255;
    frames.push_back(f);
  }
  std::vector<u8> file;
  ASSERT_TRUE(Tools::WriteMovie(recipe, frames, file, {0}));
  WriteDiscFile("FMV/DEMO.BIK", file);
  Platform::Settings::Set(Platform::Settings::AspectRatio, "0");
  Platform::GX::SetRasterising(true);  // as while frames are written

  const Graphics::D3DRECT screen{0, 0, 640, 480};
  ASSERT_TRUE(Graphics::RenderMovie(PlayTheQueuedMovie, "DEMO", 0, true, true, &screen, &screen, 0, nullptr,
                                    nullptr, 0));
  Graphics::Movie::PlayFullscreenMovies();
  EXPECT_EQ(Count(CallId::DrawTextures), 3);
  const std::vector<u8> shown = TestSupport::ShownPicture();
  Platform::GX::SetRasterising(false);
  ASSERT_FALSE(shown.empty());
  // The frame buffer is 640 x 456: the picture scales by min(640 / 160,
  // 456 / 120) = 3.8 to 608 pixels wide from x 16, and 120 x 3.8 x 0.7895 =
  // 360 lines high from line 48.
  ASSERT_EQ(Graphics::displayRenderMode->fbWidth, 640);
  ASSERT_EQ(Graphics::displayRenderMode->efbHeight, 456);
  TestSupport::ExpectRegions(shown, {{"the last frame's picture", 20, 52, 619, 403, {40, 40, 200}},
                                     {"the band above", 0, 0, 639, 44, {0, 0, 0}},
                                     {"the band below", 0, 412, 639, 479, {0, 0, 0}},
                                     {"the band left", 0, 52, 12, 403, {0, 0, 0}},
                                     {"the band right", 627, 52, 639, 403, {0, 0, 0}}});
}

}  // namespace fmv_test
