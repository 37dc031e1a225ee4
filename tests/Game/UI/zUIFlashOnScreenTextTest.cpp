// The message box over a movie of a test scene: messages wait until the
// movie has stopped, timed ones hide after their time, untimed ones stay
// until another arrives.
#include "Game/UI/zUIFlashOnScreenText.h"
#include "tests/Game/UI/MovieCallTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Strings = std::vector<std::string>;

class MessageBoxTest : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    box.textBoxPlayer = Menu();
  }
  // The movie stops itself once the box is hidden, as the message-box movie
  // does; stepped until the host lets it go.
  void MovieStops() {
    menu->Stop(true);
    for (int i = 0; i < 8 && !menu->IsStopped(); ++i) {
      Step();
      menu->DoUpdate(1.0f / 60.0f);
    }
    ASSERT_TRUE(menu->IsStopped());
  }
  // The host's frames run until a replayed movie has its view and the queued
  // calls have reached it.
  void Settle() {
    for (int i = 0; i < 4; ++i) Step();
  }

  zUIFlashOnScreenText box{nullptr, "Default text"};
};

TEST_F(MessageBoxTest, ATimedMessageHidesAfterItsTimeAndTheNextShowsOnceTheMovieStoppedAndStays) {
  box.Queue("First", 2.0f, false, false, false);
  box.Queue("Second", 0.0f, false, true, false);
  box.Update(0.0f);
  EXPECT_FALSE(box.boxVisible) << "the movie still plays: the messages wait";
  EXPECT_EQ(box.QueuedCount(), 2);

  MovieStops();
  box.Update(0.0f);
  Settle();
  EXPECT_TRUE(box.boxVisible);
  EXPECT_TRUE(box.timerEnabled);
  EXPECT_EQ(box.QueuedCount(), 1);
  box.Update(1.5f);
  EXPECT_TRUE(box.boxVisible) << "0.5 s left";
  box.Update(0.6f);
  Settle();
  EXPECT_FALSE(box.boxVisible) << "its 2 s are over";
  EXPECT_EQ(box.QueuedCount(), 1) << "the second waits for the movie to stop";

  MovieStops();
  box.Update(0.0f);
  EXPECT_TRUE(box.boxVisible);
  EXPECT_FALSE(box.timerEnabled) << "a time of 0 stays";
  box.Update(100.0f);
  EXPECT_TRUE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 0);
  EXPECT_EQ(box.head, 0) << "an empty queue starts again at 0";
  Settle();
  using Platform::GFx::ViewCallId;
  EXPECT_EQ(Calls(2, {ViewCallId::Invoke}), (Strings{"Invoke ShowMessageBox \"First\"", "Invoke HideMessageBox"}));
  EXPECT_EQ(Calls(3, {ViewCallId::Invoke}), (Strings{"Invoke ShowMessageBoxBtm \"Second\""}));
}

TEST_F(MessageBoxTest, ClearFirstHidesTheCurrentMessageAndAnUntimedOneGivesWayToTheNext) {
  MovieStops();
  box.Queue("Stay", 0.0f, false, false, false);
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  box.Queue("Now", 0.0f, true, false, false);
  EXPECT_FALSE(box.boxVisible) << "clear-first hides the current message";
  EXPECT_EQ(box.QueuedCount(), 1);

  MovieStops();
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  ASSERT_FALSE(box.timerEnabled);
  box.Queue("Next", 1.0f, false, false, false);
  box.Update(0.0f);
  EXPECT_FALSE(box.boxVisible) << "a waiting message replaces an untimed one";
}

TEST_F(MessageBoxTest, ShowCallsTheFunctionOfItsAlignmentsAndAnEmptyTextShowsTheDefault) {
  struct Case {
    bool bottom, vert;
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, "A", "Invoke ShowMessageBox \"A\""},
      {true, false, "B", "Invoke ShowMessageBoxBtm \"B\""},
      {false, true, "C", "Invoke ShowMessageBoxVert \"C\""},
      {true, true, "", "Invoke ShowMessageBoxVertBtm \"Default text\""},
  };
  int play = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    box.HideTextBox();
    MovieStops();
    box.Queue(c.text, 0.0f, false, c.bottom, c.vert);
    box.Update(0.0f);
    ASSERT_TRUE(box.boxVisible);
    Settle();
    ++play;  // each show plays the stopped movie again
    EXPECT_EQ(Calls(play, {Platform::GFx::ViewCallId::Invoke}), (Strings{c.expected}));
  }
}

TEST_F(MessageBoxTest, ASeventeenthMessageIsDroppedAndWithoutAMovieNothingShows) {
  for (int i = 0; i < 17; ++i) box.Queue("m", 1.0f, false, false, false);
  EXPECT_EQ(box.QueuedCount(), 16);
  box.textBoxPlayer = nullptr;
  box.Update(5.0f);
  EXPECT_FALSE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 16) << "messages stay queued";
  box.ClearQueue();
  EXPECT_EQ(box.QueuedCount(), 0);
}

TEST_F(MessageBoxTest, TheSceneBeginEmptiesTheQueueAndStopsAVisibleBox) {
  MovieStops();
  box.Queue("a", 0.0f, false, false, false);
  box.Update(0.0f);
  ASSERT_TRUE(box.boxVisible);
  box.Queue("b", 0.0f, false, false, false);
  box.SceneBegin();
  EXPECT_FALSE(box.boxVisible);
  EXPECT_EQ(box.QueuedCount(), 0);
}

}  // namespace
