/*
 * Steps the message box manager by hand and checks which box it shows, when, and in what state. A
 * box enters the queue by priority, and updates then take the front one through loading, opening
 * and visible until a response, a removal or a more urgent box sends it through closing to hidden.
 * A fake game stands in for the real one: it counts pauses and resumes and sets how long loading
 * and animating take. The manager is one shared instance, so it is reset around each test.
 */
#include "Engine/TRC/TRCMessageBox.h"

#include "tests/Support/TRCTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TRC::MsgBoxManager;
using TRC::TRCMsgBox;
using TestSupport::FakeGame;

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { m.Reset(); }
  void TearDown() override {
    m.Reset();
    TRC::SetLoadingScreenTest(nullptr);
  }
  // A box of a priority, labelled for the checks.
  TRCMsgBox* Box(TRCMsgBox::MessageType type, const char* label) {
    // The fixture owns the boxes, and the queue holds plain pointers to them. Each is allocated on
    // its own, so its address stays valid when this vector grows.
    boxes.push_back(std::make_unique<TRCMsgBox>());
    boxes.back()->msgType = type;
    boxes.back()->message = label;
    return boxes.back().get();
  }
  // Lists the labels from front to back. Only the first queueSize slots are read, since those
  // behind them may be null.
  std::vector<std::string> Queue() const {
    std::vector<std::string> out;
    for (int i = 0; i < m.queueSize; ++i) out.push_back(m.msgBoxQueue[i]->message);
    return out;
  }
  void Updates(int n) {
    for (int i = 0; i < n; ++i) m.Update();
  }

  MsgBoxManager& m = MsgBoxManager::Instance;
  std::vector<std::unique_ptr<TRCMsgBox>> boxes;
};

// A new box goes behind all boxes of its own or a higher priority. In the last case "status"
// arrives fifth and still goes first, while "input2" stays behind "input" because their priorities
// are equal.
TEST_F(MsgBoxTest, QueueOrdersByPriorityThenArrival) {
  struct Case {
    std::vector<std::pair<TRCMsgBox::MessageType, const char*>> added;
    std::vector<std::string> order;
  } cases[] = {
      {{{TRCMsgBox::MsgType_LowPriority, "low"}, {TRCMsgBox::MsgType_HighPriority, "high"}}, {"high", "low"}},
      {{{TRCMsgBox::MsgType_Controller, "c1"}, {TRCMsgBox::MsgType_Controller, "c2"}, {TRCMsgBox::MsgType_Controller, "c3"}},
       {"c1", "c2", "c3"}},
      {{{TRCMsgBox::MsgType_SaveLoad_Input, "input"},
        {TRCMsgBox::MsgType_Nunchuk, "nunchuk"},
        {TRCMsgBox::MsgType_Controller, "controller"},
        {TRCMsgBox::MsgType_SaveLoad_Input, "input2"},
        {TRCMsgBox::MsgType_SaveLoad_Status, "status"}},
       {"status", "controller", "input", "input2", "nunchuk"}},
  };
  for (const Case& c : cases) {
    m.Reset();
    for (const auto& [type, label] : c.added) EXPECT_TRUE(m.Add(Box(type, label)));
    EXPECT_EQ(Queue(), c.order);
  }

  // A box is queued once; removing keeps the order and ignores strangers.
  m.Reset();
  TRCMsgBox* a = Box(TRCMsgBox::MsgType_MidPriority, "a");
  TRCMsgBox* b = Box(TRCMsgBox::MsgType_MidPriority, "b");
  TRCMsgBox* c = Box(TRCMsgBox::MsgType_MidPriority, "c");
  // The fourth call adds "a" again, which neither queues it twice nor moves it.
  m.Add(a), m.Add(b), m.Add(c), m.Add(a);
  EXPECT_EQ(Queue(), (std::vector<std::string>{"a", "b", "c"}));
  m.Remove(b);
  m.Remove(Box(TRCMsgBox::MsgType_MidPriority, "stranger"));
  EXPECT_EQ(Queue(), (std::vector<std::string>{"a", "c"}));
  // Three boxes filled slots 0 to 2. Removing the middle one moves "c" to slot 1, which leaves
  // slot 2 to be cleared.
  EXPECT_EQ(m.msgBoxQueue[2], nullptr) << "the slot that fell free is cleared";
  EXPECT_FALSE(m.IsInQueue(b));
}

TEST_F(MsgBoxTest, FullQueueRefusesANewBoxWithAReport) {
  TestSupport::ReportCapture reports;
  for (int i = 0; i < MsgBoxManager::kQueueSize; ++i) ASSERT_TRUE(m.Add(Box(TRCMsgBox::MsgType_LowPriority, "filler")));
  // Even the high priority gets no place in a full queue: no waiting box is pushed out, and the
  // report names the box that was refused.
  TRCMsgBox* urgent = Box(TRCMsgBox::MsgType_HighPriority, "=UI_TXT_URGENT");
  EXPECT_FALSE(m.Add(urgent));
  EXPECT_EQ(m.queueSize, MsgBoxManager::kQueueSize);
  EXPECT_FALSE(m.IsInQueue(urgent));
  EXPECT_TRUE(reports.Has("=UI_TXT_URGENT")) << reports.text();
}

TEST_F(MsgBoxTest, ABoxOpensIsAnsweredAndClosesWhileTheGameIsPaused) {
  FakeGame game;
  // Makes loading and animating last several updates, so the states in between can be observed.
  game.loadQueries = 2;
  game.animateQueries = 3;
  std::vector<TRCMsgBox::VisibleState> states;
  TRCMsgBox* box = Box(TRCMsgBox::MsgType_MidPriority, "=UI_TXT_BOX");
  // The callback captures nothing, so the list it fills is handed over through cbData.
  box->cb = [](TRCMsgBox::VisibleState s, void* data) { static_cast<std::vector<TRCMsgBox::VisibleState>*>(data)->push_back(s); };
  box->cbData = &states;
  m.Add(box);
  m.Update();
  EXPECT_EQ(box->state, TRCMsgBox::State_Loading);
  EXPECT_EQ(game.pauses, 1);
  ASSERT_EQ(game.loaded.size(), 1u);
  ASSERT_EQ(TestSupport::ShowCurrentBox(), box);
  EXPECT_EQ(game.showCalls, 1) << "shown once, although loading took several updates";

  // The response takes the box off the queue at once, but it stays the current box and the game
  // stays paused until the closing animation is over.
  m.Response(TRCMsgBox::Response_Yes);
  EXPECT_EQ(box->state, TRCMsgBox::State_Closing);
  EXPECT_EQ(box->responseType, TRCMsgBox::Response_Yes);
  EXPECT_FALSE(m.IsInQueue(box));
  Updates(2);
  EXPECT_EQ(box->state, TRCMsgBox::State_Closing) << "while the close animates";
  EXPECT_EQ(game.resumes, 0);
  // Two updates were not enough for the animation; these two more finish it, hide the box and
  // resume the game.
  Updates(2);
  EXPECT_EQ(box->state, TRCMsgBox::State_Hidden);
  EXPECT_EQ(m.curMsgBox, nullptr);
  EXPECT_EQ(game.resumes, 1);
  EXPECT_EQ(states, (std::vector<TRCMsgBox::VisibleState>{TRCMsgBox::State_Loading, TRCMsgBox::State_Opening,
                                                            TRCMsgBox::State_Visible, TRCMsgBox::State_Closing,
                                                            TRCMsgBox::State_Hidden}));
  Updates(3);
  EXPECT_EQ(game.loaded.size(), 1u) << "nothing more to show";
}

TEST_F(MsgBoxTest, AMoreUrgentBoxPreemptsTheOneShownWhichReturnsAfterIt) {
  FakeGame game;
  game.animateQueries = 1;
  TRCMsgBox* save = Box(TRCMsgBox::MsgType_SaveLoad_Input, "save");
  TRCMsgBox* pad = Box(TRCMsgBox::MsgType_Controller, "pad");
  m.Add(save);
  ASSERT_EQ(TestSupport::ShowCurrentBox(), save);
  m.Add(pad);
  m.Update();
  EXPECT_EQ(save->state, TRCMsgBox::State_Closing);
  // The box is told that it was displaced and not answered. As it stays in the queue, it comes up
  // again when the more urgent one is gone.
  EXPECT_EQ(save->responseType, TRCMsgBox::Response_Preempted);
  EXPECT_TRUE(m.IsInQueue(save)) << "its owner did not take it away";
  ASSERT_EQ(TestSupport::ShowCurrentBox(), pad);
  m.Response(TRCMsgBox::Response_OK);
  ASSERT_EQ(TestSupport::ShowCurrentBox(), save) << "shown again once the prompt is answered";
  EXPECT_EQ(game.loaded, (std::vector<TRCMsgBox*>{save, pad, save}));
  // Three loads paused the game and two boxes have been hidden since, so one pause is still open
  // for the box now on screen.
  EXPECT_EQ(game.pauses - game.resumes, 1) << "paused from each load until the box is hidden";
}

TEST_F(MsgBoxTest, ABoxRemovedWhileItOpensIsClosedOnceVisible) {
  FakeGame game;
  game.animateQueries = 2;
  TRCMsgBox* box = Box(TRCMsgBox::MsgType_Nunchuk, "nunchuk");
  m.Add(box);
  Updates(2);
  ASSERT_EQ(box->state, TRCMsgBox::State_Opening);
  // An opening box is not cut short. It first becomes visible and then closes by itself, with
  // Response_None because nobody answered.
  m.Remove(box);
  Updates(3);
  EXPECT_EQ(box->state, TRCMsgBox::State_Closing);
  EXPECT_EQ(box->responseType, TRCMsgBox::Response_None);
  Updates(4);
  EXPECT_EQ(box->state, TRCMsgBox::State_Hidden);
  EXPECT_EQ(m.curMsgBox, nullptr);
}

TEST_F(MsgBoxTest, NothingIsShownWithoutAGameOrBehindTheLoadingScreen) {
  TRCMsgBox* a = Box(TRCMsgBox::MsgType_MidPriority, "a");
  TRCMsgBox* b = Box(TRCMsgBox::MsgType_LowPriority, "b");
  m.Add(a);
  m.Add(b);
  Updates(5);
  EXPECT_EQ(m.curMsgBox, nullptr) << "no game interface registered";
  // Boxes that cannot be shown yet are kept, so they come up as soon as a game is there.
  EXPECT_EQ(m.queueSize, 2);

  FakeGame game;
  // Static, so that the test function below, which captures nothing, can read it.
  static bool loadingScreen;
  loadingScreen = true;
  TRC::SetLoadingScreenTest([] { return loadingScreen; });
  Updates(3);
  EXPECT_EQ(m.curMsgBox, nullptr) << "behind the loading screen";
  loadingScreen = false;
  // The first two updates are refused and the third gets through. Only the pause that was granted
  // is counted, hence 1.
  game.refusePauses = 2;
  Updates(2);
  EXPECT_EQ(m.curMsgBox, nullptr) << "the game refused to pause";
  m.Update();
  EXPECT_EQ(m.curMsgBox, a);
  EXPECT_EQ(game.pauses, 1);
}

// The loading screen holds back the next box, not the one on its way: a box
// loading or opening when the screen comes up still becomes visible, and one
// closing still becomes hidden (the game resumes); no other box comes up
// until the screen is gone.
TEST_F(MsgBoxTest, ABoxOnItsWayInOrOutWhenTheLoadingScreenComesUpGetsThere) {
  static bool loadingScreen;
  TRC::SetLoadingScreenTest([] { return loadingScreen; });
  struct Case {
    TRCMsgBox::VisibleState at;    // where the box is when the screen comes up
    TRCMsgBox::VisibleState ends;  // where it gets behind the screen
  } cases[] = {
      {TRCMsgBox::State_Loading, TRCMsgBox::State_Visible},
      {TRCMsgBox::State_Opening, TRCMsgBox::State_Visible},
      {TRCMsgBox::State_Closing, TRCMsgBox::State_Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    m.Reset();
    loadingScreen = false;
    FakeGame game;
    game.loadQueries = 1;
    game.animateQueries = 2;
    TRCMsgBox* box = Box(TRCMsgBox::MsgType_MidPriority, "box");
    TRCMsgBox* next = Box(TRCMsgBox::MsgType_LowPriority, "next");
    m.Add(box);
    m.Add(next);
    // Steps until the box is in the wanted state, at most 20 times so that a failure cannot hang
    // the test. A visible box would stay visible however many updates ran, so the closing case has
    // to answer it.
    for (int i = 0; i < 20 && box->state != c.at; ++i) {
      if (c.at == TRCMsgBox::State_Closing && box->state == TRCMsgBox::State_Visible) {
        m.Response(TRCMsgBox::Response_Yes);
      } else {
        m.Update();
      }
    }
    ASSERT_EQ(box->state, c.at);
    loadingScreen = true;
    // More updates than loading and animating need together, so the box has settled and the next
    // one had every chance to come up.
    Updates(10);
    EXPECT_EQ(box->state, c.ends);
    EXPECT_EQ(game.loaded, std::vector<TRCMsgBox*>{box}) << "nothing else comes up behind the screen";
    EXPECT_EQ(game.resumes, c.ends == TRCMsgBox::State_Hidden ? 1 : 0);
    EXPECT_EQ(m.curMsgBox, c.ends == TRCMsgBox::State_Hidden ? nullptr : box);
    loadingScreen = false;
    if (c.ends == TRCMsgBox::State_Hidden) {
      EXPECT_EQ(TestSupport::ShowCurrentBox(), next) << "once the screen is gone";
    }
  }
}

// No update runs here, so the answer depends on what is queued and not on what is on screen.
TEST_F(MsgBoxTest, BackoutMessageIsABoxWithOnlyABackButton) {
  TRCMsgBox* a = Box(TRCMsgBox::MsgType_Nunchuk, "a");
  m.Add(a);
  EXPECT_FALSE(m.IsBackoutMessageVisible());
  TRCMsgBox* b = Box(TRCMsgBox::MsgType_Nunchuk, "b");
  b->promptType = TRCMsgBox::Button_No;
  m.Add(b);
  EXPECT_TRUE(m.IsBackoutMessageVisible());
  m.Remove(b);
  EXPECT_FALSE(m.IsBackoutMessageVisible());
}

}  // namespace
