// The icon tracker and the objective screen talking to a playing movie: the
// functions they call, and the movie's own "ICON" calls.
#include "Game/UI/zIconTracker.h"
#include "Game/World/zObjectiveScreen.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

class IconMovieCallsTest : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    zIconTracker::Get()->Reset();
    zObjectiveScreen::Get()->Clear();
  }
  void TearDown() override {
    zIconTracker::Get()->ScaleformPlayer = nullptr;
    zIconTracker::Get()->Reset();
    zObjectiveScreen::Get()->Clear();
    Fixture::TearDown();
  }
};

TEST_F(IconMovieCallsTest, AcquiringASlotCreatesTheIconInTheMovie) {
  zIconTracker* t = zIconTracker::Get();
  t->ScaleformPlayer = Menu();
  Replies();
  zIconTracker::IconSlot slot;
  t->AcquireFreeSlot(slot, 2, 0, "Gate");
  EXPECT_EQ(slot.Data, 0);
  EXPECT_EQ(Replies(), (Strings{"Invoke CreateIcon 0 2 0 \"Gate\""}));
  EXPECT_TRUE(t->MovieClips[0][0].Icon.displayObjOutStream.visible);
  EXPECT_EQ(t->MovieClips[0][0].Icon.movieClipOutStream.frame, 2);

  t->ReturnSlot(slot, 0);
  EXPECT_FALSE(t->MovieClips[0][0].Icon.displayObjOutStream.visible);
}

TEST_F(IconMovieCallsTest, TheMoviesIconCallsBindAndFreeSlots) {
  zIconTracker* t = zIconTracker::Get();
  t->ScaleformPlayer = Menu();
  zIconTracker::IconSlot slot;
  t->AcquireFreeSlot(slot, 5, 0, nullptr);
  ASSERT_EQ(slot.Data, 0);
  Call("ICON:ReturnSlot", {GFxValue(0.0), GFxValue(0.0)});
  EXPECT_EQ(t->FreeSlots[0], 0xFFFFFFFFu) << "the movie freed the slot";
  Call("ICON:ReturnSlot", {GFxValue(300.0), GFxValue(0.0)});  // no such slot: nothing
  EXPECT_EQ(t->FreeSlots[0], 0xFFFFFFFFu);

  Call("ICON:StoreMovieClip", {GFxValue(3.0), GFxValue(0.0), GFxValue("_root.icon3")});
  const zIconTracker::MovieClipData& d = t->MovieClips[0][3];
  EXPECT_TRUE(d.Icon.displayObjOutStream.visible);
  EXPECT_TRUE(d.Arrow.displayObjOutStream.visible);
  EXPECT_TRUE(d.Textbox.displayObjOutStream.visible);
  EXPECT_EQ(d.CB_Icon_Update.Slot, 3) << "the inner animation is rebuilt";
  EXPECT_EQ(d.CB_Icon_Update.NumSteps, 2);
}

TEST_F(IconMovieCallsTest, TheObjectiveScreenCallsItsThreeMovieFunctions) {
  zObjectiveScreen* s = zObjectiveScreen::Get();
  s->scaleformPlayer = Menu();
  Replies();
  EXPECT_EQ(s->CreateObjective(1, 7, 3, "Run", "Faster", nullptr), 0);
  s->SetObjectiveState(1, 0, zObjectiveScreen::eObjectiveState_InProgress, 1, 3);
  s->Announce(1, 0, true, false, true, false);
  s->Announce(2, 0, true, true, true, true);  // no such list: nothing
  EXPECT_EQ(Replies(), (Strings{"Invoke CreateObjective 1 0 7 3 \"Run\" \"Faster\"",
                                "Invoke SetObjectiveState 1 0 1 1 3", "Invoke AnnounceObjective 1 0 1 0 1 0"}));
}

// The scene's movie of the objective screen's name is found at its set-up
// and started by the first objective; another movie is not taken, and at
// the scene's exit the screen lets its movie go with its slots.
TEST_F(IconMovieCallsTest, TheObjectiveScreenTakesTheScenesObjectiveMovieUntilTheSceneExits) {
  zObjectiveScreen* s = zObjectiveScreen::Get();
  Other(0x30, "MessageBox_reference");
  s->SceneSetup();
  EXPECT_EQ(s->scaleformPlayer, nullptr) << "no movie of the screen's name";

  zScaleform* movie = Menu();
  Name(zObjectiveScreen::kMovieName, kMenu);
  movie->Stop(false);
  for (int i = 0; i < 4; ++i) Step();
  ASSERT_FALSE(movie->IsPlaying());
  s->SceneSetup();
  ASSERT_EQ(s->scaleformPlayer, movie);
  EXPECT_EQ(s->CreateObjective(0, 4, 5, "Collect 5", "", nullptr), 0);
  EXPECT_TRUE(movie->IsPlaying()) << "the first objective starts the movie";

  s->SceneExit();
  EXPECT_EQ(s->scaleformPlayer, nullptr);
  EXPECT_EQ(s->FreeSlots[0], 0xFFFF) << "the slots go with the scene";
}

}  // namespace
