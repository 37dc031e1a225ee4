// Full-motion video through the video-kit stand-in on the fixed-step clock:
// a movie played to its end, the skip rules of A (a release, after 0.3 s,
// once A was seen up), the language's sound track or track 0, 4:3 scaling,
// missing and unsafe names, and the background movie's requests.
#include "Core/Wii/iFMV.h"

#include "Engine/Graphics/Movie.h"
#include "Platform/Host/Settings.h"
#include "tests/Support/MovieFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fmv_test {

using Platform::Bink::CallId;

using FMVTest = TestSupport::MovieFixture;
constexpr u32 kMovieFinished = TestSupport::kMovieFinished;

// iFMVPlay returns 0 for a movie that ran to its last frame. A file of six frames must give six
// decodes and six draws, then one close.
TEST_F(FMVTest, AMoviePlaysToItsEndAndGivesEverythingBack) {
  WriteMovie("FMV/ENDING.BIK", 6);
  EXPECT_EQ(iFMVPlay("FMV/ENDING", 0, 0.0f, true), 0);
  EXPECT_EQ(Count(CallId::DoFrame), 6);
  EXPECT_EQ(Count(CallId::DrawTextures), 6);
  EXPECT_EQ(Count(CallId::Close), 1);
  EXPECT_EQ(Platform::Bink::OpenMovies(), 0);
  // The order is part of the check: "ostrich 1" comes before the pads and the UI go off, and
  // "ostrich 0" only after both are back on.
  EXPECT_EQ(game.log, (std::vector<std::string>{"ostrich 1", "pads off", "ui off", "pads on", "ui on", "ostrich 0"}));
  EXPECT_EQ(game.events, std::vector<u32>{kMovieFinished});
  EXPECT_EQ(Volume(Domains::MEMVOL_IDX_MAIN).borrowedMem, nullptr) << "the borrowed block went back";
}

TEST_F(FMVTest, AReleaseOfAAfterTheFirstThirdOfASecondSkips) {
  struct Case {
    const char* name;
    // Each pair is the step at which A goes down and the step at which it comes up, within a
    // recording of 90 steps. A pair ending at 90 therefore holds no release.
    std::vector<std::pair<int, int>> presses;
    // 0 means played to the end and 2 means skipped with A; a movie that could not be played gives
    // 1, as a later test shows.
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
    RestartPads();
    // The clock step is a little longer than a pad step, so each advance of the clock covers at
    // least one whole step of the recording. Starting again from 0 gives each case the same
    // timing.
    Platform::UseFixedStepClock(Platform::Pad::kTicksPerStep + 1000, 0);
    Pads(RemoteWithA(90, c.presses));
    // The counts add up across runs, so they are cleared for the frame check below to see this
    // case alone.
    Platform::Bink::ClearCalls();
    EXPECT_EQ(iFMVPlay("FMV/LOGO", 0, 0.0f, true), c.result);
    if (c.result == 2) {
      EXPECT_LT(Count(CallId::DoFrame), 60);
    }
  }
  // A movie that may not be skipped plays on.
  RestartPads();
  // The same press gave 2 in the table above; only the last argument differs, so the 0 comes from
  // the movie not being skippable.
  Pads(RemoteWithA(90, {{25, 30}}));
  EXPECT_EQ(iFMVPlay("FMV/LOGO", 0, 0.0f, false), 0);
}

TEST_F(FMVTest, AMovieWithoutTheLanguagesTrackPlaysTrackZero) {
  WriteMovie("FMV/TWO.BIK", 2, {0, 3});
  WriteMovie("FMV/ONE.BIK", 2, {0});
  // This call takes the name with its extension, where iFMVPlay is given "FMV/ENDING" for the file
  // ENDING.BIK.
  BINK* movie = iFMVPlayStartInternal("FMV/TWO.BIK", 3);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Count(CallId::Open), 1);
  EXPECT_EQ(Args(CallId::SetSoundTrack), std::vector<s32>{3});
  iFMVClose(movie);
  Platform::Bink::ClearCalls();
  // The movie was started without iFMVPlay, so the test itself restores the main volume after
  // closing, before the next start.
  Volume(Domains::MEMVOL_IDX_MAIN).RestoreMemory();

  movie = iFMVPlayStartInternal("FMV/ONE.BIK", 3);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(Count(CallId::Open), 2) << "opened again for track 0";
  // Track 3 is asked for first; the file holds only track 0, so a second open follows with 0. The
  // volume is still set just once over the two opens.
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
    // The smaller ratio wins so that the picture fits both ways: 640 / 320 = 2 against 480 / 120 =
    // 4. It is the same for both aspect settings; only heightScale changes.
    EXPECT_FLOAT_EQ(s.videoAdjust, 2.0f) << "640 / 320 is smaller than 480 / 120";
    EXPECT_FLOAT_EQ(s.heightScale, aspect[0] == '0' ? 0.7895f : 1.0f);
    iFMVClose(movie);
    Volume(Domains::MEMVOL_IDX_MAIN).RestoreMemory();
  }
}

TEST_F(FMVTest, MissingAndUnsafeMoviesAreNotPlayed) {
  TestSupport::ReportCapture reports;
  EXPECT_EQ(iFMVPlay("FMV/NOTHERE", 0, 0.0f, true), 1);
  // An absolute path, a step to the parent folder and a path that is too long: each is turned down
  // by name, before an open is tried.
  for (const char* name : {"/FMV/ABS", "FMV/../SAVE", "FMV/A_NAME_THAT_MAKES_THE_PATH_LONGER_THAN_SIXTY_THREE_CHARACTERS_"}) {
    EXPECT_EQ(iFMVPlay(name, 0, 0.0f, true), 1) << name;
  }
  EXPECT_NE(reports.text().find("refused the movie"), std::string::npos);
  EXPECT_EQ(Count(CallId::Open), 0) << "nothing was opened";
  // The pads and the UI were never switched off, so a failed start leaves nothing to switch back
  // on.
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
  // After RenderMovie and this step the request has a play index other than 0, which is what makes
  // iFMVPlayBackground open the movie.
  Graphics::Movie::StepBackground();
  ASSERT_NE(request->playIndex, 0u);
  iFMVPlayBackground();
  EXPECT_EQ(Count(CallId::Open), 1);
  EXPECT_TRUE(game.background);
  // One frame of 120 is 0.8 percent, which would round down to 0, so the floor of 1 matters here.
  EXPECT_EQ(request->percentComplete, 1u) << "at least 1 from the first frame";
  EXPECT_EQ(Graphics::hBinkBackgroundMovie != nullptr, true);

  ASSERT_TRUE(Graphics::RenderMovie(nullptr, "NEXT", 0, false, true, &screen, &screen, 0, nullptr, nullptr, 0));
  Graphics::Movie::StopBackground();
  Graphics::Movie::StepBackground();
  // Cleared so that the first call recorded below belongs to the change from MENU to NEXT.
  Platform::Bink::ClearCalls();
  iFMVPlayBackground();
  const std::vector<Platform::Bink::Call> calls = Platform::Bink::Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].id, CallId::Close) << "the old movie ends before the new one opens";
  EXPECT_EQ(Count(CallId::Open), 1);
  // NEXT has 4 frames, so 20 steps are ample; the bound makes a movie that never ends fail the
  // check below instead of hanging the test.
  for (int i = 0; i < 20 && Graphics::hBinkBackgroundMovie; ++i) {
    Platform::AdvanceClock();
    iFMVPlayBackground();
  }
  EXPECT_EQ(Graphics::hBinkBackgroundMovie, nullptr) << "ended at its last frame";
  EXPECT_FALSE(game.background);
  EXPECT_EQ(game.events.back(), kMovieFinished);
}

}  // namespace fmv_test
