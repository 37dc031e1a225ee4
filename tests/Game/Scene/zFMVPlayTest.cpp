// The movie queue's playing callback around the console movie player: a
// movie of the disc played full screen, with the master sound paused, the
// rumble cleared and switched off, the skip message shown while it plays
// and everything given back after it, answered by how the movie ended.
#include "Core/Wii/iFMV.h"
#include "Core/Wii/iSystem.h"
#include "Core/x/xSubtitles.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/System/Time.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zFMV.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMenu.h"
#include "tests/Support/MovieFixture.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TextTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Platform::Bink::CallId;

// The player's host, reading the game's state when the player takes the
// pads over (the movie has started).
class WatchingGame : public TestSupport::MovieGame {
 public:
  void SetPadStatusUpdates(bool on) override {
    if (!on) {
      const xRumble::Manager& rumble = xRumble::Manager::Get();
      bool live = false;
      for (const xRumble::padInfo& pad : rumble.m_padInfo)
        for (const xRumble::effectInternal& e : pad.m_effects) live = live || e.IsLive();
      seen.push_back(std::string(rumble.rumbleEnabledAll ? "rumble on" : "rumble off") +
                     (live ? ", pads rumbling" : ", pads clear"));
      seen.push_back(xFMVSkipMessageEnabled() ? "skip message shown" : "no skip message");
      seen.push_back(GlobalGetSoundModule().muteByFMV ? "sound paused" : "sound on");
    }
    MovieGame::SetPadStatusUpdates(on);
  }
  std::vector<std::string> seen;
};

class FMVPlayTest : public TestSupport::MovieFixture {
 protected:
  void SetUp() override {
    MovieFixture::SetUp();
    xGameSetHost(&watching);
    xRumble::Manager::Get() = xRumble::Manager();
    globals.noMovies = 0;
    globals.fmvPlaying = false;
    globals.fmvJustFinished = false;
  }
  void TearDown() override {
    xRumble::Manager::Get() = xRumble::Manager();
    xFMVSetSkipMessageEnabled(false);
    globals.fmvJustFinished = false;
    MovieFixture::TearDown();
  }
  static Graphics::MovieData Movie(const char* name, bool skippable) {
    Graphics::MovieData data{};
    std::strcpy(data.movie, name);
    data.skippable = skippable;
    return data;
  }

  WatchingGame watching;
};

TEST_F(FMVPlayTest, TheCallbackAnswersByHowTheMovieEndedAndGivesEverythingBack) {
  struct Case {
    const char* name;
    const char* movie;
    bool skippable;
    std::vector<std::pair<int, int>> presses;  // A down over these pad steps
    Graphics::movieEndCode code;
    bool played;
  } cases[] = {
      {"played to its end", "V3", true, {}, Graphics::eMovieEnd, true},
      {"skipped", "V7", true, {{25, 30}}, Graphics::eMovieAborted, true},
      {"not skippable: the same release plays on", "V7", false, {{25, 30}}, Graphics::eMovieEnd, true},
      {"not on the disc", "V9", true, {}, Graphics::eMovieAborted, false},
  };
  WriteMovie("FMV/V3.BIK", 6);
  WriteMovie("FMV/V7.BIK", 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartPads();
    Pads(RemoteWithA(90, c.presses));
    Platform::Bink::ClearCalls();
    watching.seen.clear();
    globals.fmvJustFinished = false;
    // A pad rumbling forever: the movie plays with the manager cleared and
    // switched off, and switches it on again after.
    xRumble::Manager::Get().m_padInfo[0].m_effects[0].rumbleForever = true;
    // The menu's clock takes up again one vertical blank before the movie's end.
    zMenuResetForTests();
    xFMVSetSkipMessageEnabled(true);  // as a skippable movie object asks
    Graphics::MovieData data = Movie(c.movie, c.skippable);
    const float before = System::GetStartupTime().GetSeconds();
    EXPECT_EQ(PlayMovieTemp(&data), c.code);
    const float after = System::GetStartupTime().GetSeconds();
    if (c.played) {
      EXPECT_EQ(watching.seen, (std::vector<std::string>{"rumble off, pads clear", "skip message shown", "sound paused"}));
    } else {
      EXPECT_TRUE(watching.seen.empty()) << "the player never started";
    }
    EXPECT_EQ(Count(CallId::DoFrame) == 60, c.played && c.movie[1] == '7' && c.code == Graphics::eMovieEnd);
    EXPECT_FALSE(xFMVSkipMessageEnabled()) << "the skip message goes with the movie";
    EXPECT_GE(zMenuLastTime(), before - SECS_PER_VBLANK);
    EXPECT_LE(zMenuLastTime(), after - SECS_PER_VBLANK);
    EXPECT_NE(zMenuLastTime(), 0.0f);
    EXPECT_TRUE(xRumble::Manager::Get().rumbleEnabledAll);
    EXPECT_FALSE(globals.fmvPlaying);
    EXPECT_TRUE(globals.fmvJustFinished);
    EXPECT_FALSE(GlobalGetSoundModule().muteByFMV) << "the master category runs again";
    EXPECT_EQ(Platform::Bink::OpenMovies(), 0);
  }
}

TEST_F(FMVPlayTest, WithMoviesSwitchedOffNothingPlaysAndTheMovieCountsAsFinished) {
  WriteMovie("FMV/V3.BIK", 6);
  globals.noMovies = 1;
  Graphics::MovieData data = Movie("V3", true);
  EXPECT_EQ(PlayMovieTemp(&data), Graphics::eMovieEnd);
  globals.noMovies = 0;
  EXPECT_EQ(Count(CallId::Open), 0);
  EXPECT_TRUE(watching.seen.empty());
}

// A movie's subtitles start with it; a movie the player cannot play takes
// them away again, rather than leaving its lines on screen for their time.
TEST_F(FMVPlayTest, AMovieThatDoesNotPlayTakesItsSubtitlesAway) {
  TestSupport::ObjectRig world;
  world.Start();
  TestSupport::TextTestHost text;
  text.box = nullptr;  // lines show as the custom text
  xSubTitlesReset();
  xSubTitlesInit();
  constexpr unsigned kRow = Util::RTTID_Reserved104;  // subtitles have no row of their own
  TestSupport::ScopedFix subtitlesFix{kRow, &Schema::FixRoutine<Vuva::kSubtitlesRecord>};
  TestSupport::ScopedCreate subtitlesCreate{kRow, &Vuva::xSubtitlesAsset::Create};
  TestSupport::ScopedTestStrings strings;
  TestSupport::Strings()["SUB_ONE"] = "Line one";
  world.ActivateHandle(world.Insert(0x350, PlayerTest::RowHash(kRow),
                                    TestSupport::SubtitlesBlob(0x350, PlayerTest::RowHash(kRow), "SUB_ONE", 0.0, 10.0)));

  Graphics::MovieData data = Movie("V9", true);  // not on the disc
  data.subtitlesID = 0x350;
  EXPECT_EQ(PlayMovieTemp(&data), Graphics::eMovieAborted);
  xSubTitlesUpdate(0.25f);
  for (const auto& t : text.customTexts) EXPECT_NE(t.text, "Line one") << "the lines went with the movie";

  // The same lines started outside a movie do show, so the check above sees them.
  xSubTitlesRender(static_cast<const Vuva::xSubtitlesAsset*>(world.mgr->FindAsset(0x350)));
  xSubTitlesUpdate(0.25f);
  bool shown = false;
  for (const auto& t : text.customTexts) shown = shown || t.text == "Line one";
  EXPECT_TRUE(shown);
  xSubTitlesReset();
  world.Stop();
}

}  // namespace
