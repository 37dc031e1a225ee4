// The letterbox over the recording Flash host: the scene's movie named
// "LetterBox_reference" found at set-up, played only in play with one
// viewport, never restarted while it plays, animated out, stopped at once,
// and asked to show the skip hint; a scene without it makes every call do
// nothing.
#include "Game/UI/zLetterbox.h"

#include "Game/App/zGameState.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zScaleform.h"
#include "Game/Scene/zEntEvents.h"
#include "tests/Game/UI/LetterboxTestSupport.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"

#include <gtest/gtest.h>

namespace letterbox_test {
namespace {

using MovieCallTest::Strings;

class LetterboxTest : public MovieCallTest::Fixture {
 protected:
  // The id the movie is registered under. It differs from the 0x40 of the unrelated movie that the
  // last scene test adds, so both can be told apart in one scene.
  static constexpr u64 kLetterbox = 0x30;

  // The defaults are the conditions under which the letterbox may play: a running game and exactly
  // one viewport. Both values are globals, so the old ones are kept for TearDown, and a test
  // overwrites them after this point.
  void SetUp() override {
    Fixture::SetUp();
    savedState = gGameState;
    savedCount = zViewportNS::splitscreenCount;
    gGameState = Vuva::eState_Game_Playing;
    zViewportNS::splitscreenCount = 1;
  }
  // The reference is cleared before the base fixture takes its movies down, so the letterbox does
  // not go on naming a movie of this test in the next one.
  void TearDown() override {
    zLetterbox::letterbox_ref = 0;
    gGameState = savedState;
    zViewportNS::splitscreenCount = savedCount;
    Fixture::TearDown();
  }

  // The scene's letterbox movie, set up with the scene; the letterbox's set-up.
  zScaleform* Scene(bool withLetterbox = true) {
    // The movie must be registered under kMovieName before SceneSetup runs further down, since
    // that is what looks the name up. With false nothing is registered and the caller gets null.
    zScaleform* m = withLetterbox ? Other(kLetterbox, zLetterbox::kMovieName) : nullptr;
    movies->Setup();
    Coord()->LoadTextures();
    Step();
    mod->SwapUpdate(2);
    zLetterbox::SceneSetup();
    return m;
  }
  // The functions the letterbox movie's play received (a new play's
  // movie is made in the next frame and hears its calls in the one after).
  Strings Invoked(int play = 1) {
    // The result is the whole list for that play, not just what came since the last look, so a
    // test that calls this twice sees the earlier names again in front of the new ones.
    Step();
    Step();
    return Calls(play, {Platform::GFx::ViewCallId::Invoke});
  }
  // Frames until a stopped movie's last run has gone.
  void Settle(zScaleform* m) {
    // The limit of eight frames keeps a movie that never leaves from hanging the test; the
    // caller's next expectation would then fail instead.
    for (int i = 0; i < 8 && Coord()->GetMovieByAsset(m); ++i) {
      Step();
      m->DoUpdate(1.0f / 60.0f);
    }
  }

  Vuva::eGameStateCombined savedState{};
  int savedCount = 0;
};

TEST_F(LetterboxTest, TheSetUpFindsTheMovieByNameAndAPopPlaysItAndAnimatesItIn) {
  zScaleform* lb = Scene();
  ASSERT_NE(lb, nullptr);
  EXPECT_EQ(zLetterbox::Movie(), lb);
  EXPECT_TRUE(zLetterbox::LetterboxRenderOK());
  zLetterbox::AnimateInPop();
  EXPECT_TRUE(lb->IsPlaying());
  EXPECT_EQ(Invoked(), (Strings{"Invoke _root.AnimateInPop"}));
  EXPECT_TRUE(zLetterbox::ShowEventSkippable());
  zLetterbox::AnimateOut();
  // The list has grown from one name to three: the pop, the hint and the animation out, in the
  // order they were asked for. A restart would have begun a second play and left this list short.
  EXPECT_EQ(Invoked(), (Strings{"Invoke _root.AnimateInPop", "Invoke _root.ShowEventSkippable", "Invoke _root.AnimateOut"}));
  EXPECT_TRUE(lb->IsPlaying()) << "the movie takes its bars away itself";
  zLetterbox::AnimateOutPop();
  EXPECT_FALSE(lb->IsPlaying()) << "a pop out stops it at once";
  EXPECT_FALSE(zLetterbox::ShowEventSkippable()) << "not playing";
  zLetterbox::AnimateOut();
  // Still the same three names, because the second AnimateOut came after the pop out had stopped
  // the movie.
  EXPECT_EQ(Invoked().size(), 3u) << "nothing reaches a stopped movie";
}

// Plain AnimateIn plays the movie without invoking a function in it, so an empty list after the
// second AnimateIn and the pop shows that neither of them reached the playing movie.
TEST_F(LetterboxTest, AnAnimateInWhileItPlaysDoesNotRestartIt) {
  zScaleform* lb = Scene();
  zLetterbox::AnimateIn();
  ASSERT_TRUE(lb->IsPlaying());
  Step();
  zLetterbox::AnimateIn();
  zLetterbox::AnimateInPop();
  EXPECT_TRUE(Invoked().empty()) << "no pop into a playing letterbox";
  zLetterbox::AnimateOutPop();
  EXPECT_FALSE(lb->IsPlaying()) << "one stop balances the one play";
  // A second play would need a few frames before its view log appeared, so the check for play 2
  // waits four of them.
  for (int i = 0; i < 4; ++i) Step();
  EXPECT_EQ(Platform::GFx::FindViewLog("menu.gfx", 2), nullptr) << "played once";
}

TEST_F(LetterboxTest, NothingStartsItInSplitScreenOrOutsidePlay) {
  zScaleform* lb = Scene();
  struct Case {
    const char* what;
    Vuva::eGameStateCombined state;
    int viewports;
    bool ok;
  };
  // The viewport count must be exactly one, so 0 is refused as well as 2. Of the states listed, a
  // running game and the first time in allow the letterbox; pauses, the title and a scene switch
  // refuse it.
  const Case cases[] = {
      {"two-player split screen", Vuva::eState_Game_Playing, 2, false},
      {"no viewport", Vuva::eState_Game_Playing, 0, false},
      {"a pause", Vuva::eState_Pause_Pause, 1, false},
      {"a system message's pause", Vuva::eState_Pause_TRC, 1, false},
      {"the title", Vuva::eState_Title_Start, 1, false},
      {"a scene switch", Vuva::eState_Game_SceneSwitch, 1, false},
      {"the first time in", Vuva::eState_Game_FirstTime, 1, true},
      {"playing", Vuva::eState_Game_Playing, 1, true},
  };
  for (const Case& c : cases) {
    gGameState = c.state;
    zViewportNS::splitscreenCount = c.viewports;
    // The check and both ways in are tested against the same answer, so the rule cannot hold for
    // AnimateIn and be forgotten in AnimateInPop.
    EXPECT_EQ(zLetterbox::LetterboxRenderOK(), c.ok) << c.what;
    zLetterbox::AnimateIn();
    EXPECT_EQ(lb->IsPlaying(), c.ok) << c.what;
    zLetterbox::AnimateOutPop();
    // One movie serves all the cases, so the stopped run has to be gone before the next start is
    // judged.
    Settle(lb);
    zLetterbox::AnimateInPop();
    EXPECT_EQ(lb->IsPlaying(), c.ok) << c.what;
    zLetterbox::AnimateOutPop();
    Settle(lb);
  }
}

TEST_F(LetterboxTest, ASceneWithoutTheMovieMakesEveryCallDoNothing) {
  // A movie with another name is present, so the lookup has something to pass over and an empty
  // reference is not just the result of an empty scene.
  Other(0x40, "SomeOtherMovie");
  Scene(false);
  EXPECT_EQ(zLetterbox::letterbox_ref, 0u);
  EXPECT_EQ(zLetterbox::Movie(), nullptr);
  zLetterbox::AnimateIn();
  zLetterbox::AnimateInPop();
  EXPECT_FALSE(zLetterbox::ShowEventSkippable());
  zLetterbox::AnimateOut();
  zLetterbox::AnimateOutPop();
  Step();
  EXPECT_EQ(Platform::GFx::FindViewLog("menu.gfx", 1), nullptr) << "no movie played";
}

// Players' camera moments: a player of a running game over the Flash host,
// with the scene's letterbox movie.
class LetterboxPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  // The rig starts after the player fixture is up, and its movie is there before the player is
  // reset. The combat object is a member of this fixture, so the player's pointer to it stays
  // valid through TearDown.
  void SetUp() override {
    PlayerFixture::SetUp();
    rig.Start(*this);
    lb = rig.lb;
    player = Player(0x100);
    player->Init(player->asset);
    player->Reset();
    player->combat = &combat;
  }
  void TearDown() override {
    rig.Stop(*this);
    PlayerFixture::TearDown();
  }
  Strings Invoked() { return rig.Invoked(); }
  // Sends the event the way a scene does, with the letterbox flag at index 0 and the hint flag at
  // index 1.
  void ControlOff(bool letterbox, bool skippable) {
    Vuva::EventAny params(8);
    params.SetBool(0, letterbox);
    params.SetBool(1, skippable);
    zEntEvent(nullptr, player, zEntEvents::ControlOff, &params);
  }

  LetterboxSupport::Rig rig;
  zScaleform* lb = nullptr;
  PlayerTest::TestPlayer* player = nullptr;
  zCombat combat;
};

TEST_F(LetterboxPlayerTest, ControlOffWithBothFlagsPlaysItAndShowsTheHintControlOnAnimatesItOutAndAResetStopsIt) {
  ControlOff(false, true);
  EXPECT_FALSE(lb->IsPlaying()) << "the first flag asks for the letterbox";
  ControlOff(true, true);
  EXPECT_TRUE(lb->IsPlaying());
  // No AnimateInPop appears here, so the event brings the letterbox in by the animated way, which
  // invokes nothing.
  EXPECT_EQ(Invoked(), (Strings{"Invoke _root.ShowEventSkippable"}));
  zEntEvent(nullptr, player, zEntEvents::ControlOn);
  EXPECT_EQ(Invoked(), (Strings{"Invoke _root.ShowEventSkippable", "Invoke _root.AnimateOut"}));
  player->Reset();
  EXPECT_FALSE(lb->IsPlaying()) << "a player's reset takes it away at once";
}

TEST_F(LetterboxPlayerTest, ControlOffWithTheFirstFlagAlonePlaysItWithoutTheHint) {
  ControlOff(true, false);
  EXPECT_TRUE(lb->IsPlaying());
  // An empty list rules out both the hint and a pop.
  EXPECT_TRUE(Invoked().empty());
}

}  // namespace
}  // namespace letterbox_test
