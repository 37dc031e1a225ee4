// The team statistics screen keeps the movie the menu's "UpdateStats" gives
// it, so that the dispatcher's hide reaches that movie; a null movie clears
// it and hiding then calls nothing.
#include "Game/App/zGlobals.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Game/World/zTeam.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class TeamStatsScreenTest : public FlashTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zUIMgrResetForTests();
    zUIResetStatics();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
  }
  void TearDown() override {
    globals.TeamStatsScreen = {};
    movies.reset();
    zUIMgrResetForTests();
    globals.sceneCur = nullptr;
    Fixture::TearDown();
  }
  Strings Invokes(const char* file) {
    for (int i = 0; i < 3; ++i) Step();
    return Calls(1, {Platform::GFx::ViewCallId::Invoke}, file);
  }
  std::unique_ptr<MovieTest::SceneMovies> movies;
};

TEST_F(TeamStatsScreenTest, HidingReachesTheMovieLastGivenAndNothingAfterANullOne) {
  movies->Blob(0x10, "stats.gfx");
  zScaleform* m = movies->Movie(0x20, MovieTest::Recipe(0x10));
  movies->Setup();
  Coord()->LoadTextures();
  Step();
  mod->SwapUpdate(2);
  ASSERT_TRUE(m->Play());

  zTeamStatsScreenHide();  // no movie yet
  EXPECT_TRUE(Invokes("stats.gfx").empty());
  zTeamStatsScreenUpdate(m);
  EXPECT_EQ(globals.TeamStatsScreen.mSFPlayer, m);
  zTeamStatsScreenHide();
  EXPECT_EQ(Invokes("stats.gfx"), (Strings{"Invoke HideTeamStats"}));
  zTeamStatsScreenUpdate(nullptr);
  zTeamStatsScreenHide();
  EXPECT_EQ(Invokes("stats.gfx"), (Strings{"Invoke HideTeamStats"})) << "nothing more";
}

}  // namespace
