// The loading screen's Flash movies: a screen plays its movie; a stop while
// the hand-over to the next screen is pending leaves it playing; the next
// screen plays in the second movie entity and fades the first out; the stop
// after that ends both.
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Game/UI/UIKindsTestSupport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

namespace loading_screen_flash_test {

class FlashLoadingScreenTest : public FlashTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zUIMgrResetForTests();
    zUIResetStatics();
    gVQLoadingScreen.ResetForTests();
    movies = std::make_unique<MovieTest::SceneMovies>(world);
  }
  void TearDown() override {
    if (gVQLoadingScreen.IsActive()) gVQLoadingScreen.Stop();
    gVQLoadingScreen.ResetForTests();
    movies.reset();
    zUIMgrResetForTests();
    Fixture::TearDown();
  }
  // A screen whose movie is the movie entity asset uid.
  const Vuva::LoadingScreen* Screen(u64 movie) {
    UIKindsTest::SlideShow s;
    s.movie = movie;
    const Vuva::LoadingScreen* a = UIKindsTest::LoadingScreenRecord(s, stores);
    EXPECT_NE(a, nullptr);
    return a;
  }

  std::unique_ptr<MovieTest::SceneMovies> movies;
  std::deque<std::vector<u8>> stores;
};

TEST_F(FlashLoadingScreenTest, APendingHandOverKeepsTheFirstMovieUntilTheNextScreenFadesItOut) {
  movies->Blob(0x10, "load.gfx");
  movies->Blob(0x11, "next.gfx");
  movies->Movie(0x20, MovieTest::Recipe(0x10));
  movies->Movie(0x21, MovieTest::Recipe(0x11));
  Coord()->LoadTextures();
  Step();
  mod->SwapUpdate(2);

  gVQLoadingScreen.Start(Screen(0x20), 0, 0);
  ASSERT_TRUE(gVQLoadingScreen.mIsFlash);
  zScaleform* first = gVQLoadingScreen.mSfObj;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsPlaying());
  Step();  // a loading frame: the host shows the movie

  gVQLoadingScreen.SetUseTransitionToNextLoadingScreen(true);
  gVQLoadingScreen.Stop();
  EXPECT_FALSE(gVQLoadingScreen.IsActive());
  EXPECT_TRUE(first->IsPlaying()) << "the hand-over is pending: the first movie plays on";

  gVQLoadingScreen.SetUseTransitionToNextLoadingScreen(true);
  gVQLoadingScreen.Start(Screen(0x21), 0, 0);
  zScaleform* second = gVQLoadingScreen.mSfObjSecondary;
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsPlaying());
  EXPECT_EQ(gVQLoadingScreen.mSfObj, first);
  EXPECT_FALSE(gVQLoadingScreen.useTransitionToNextLoadingScreen) << "the hand-over is used up";
  Step();
  const std::vector<std::string> calls = Calls(1, {Platform::GFx::ViewCallId::Invoke}, "load.gfx");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Invoke _root.DoFadeOut"), calls.end());

  gVQLoadingScreen.Stop();
  EXPECT_FALSE(second->IsPlaying());
  EXPECT_FALSE(first->IsPlaying());
}

}  // namespace loading_screen_flash_test
