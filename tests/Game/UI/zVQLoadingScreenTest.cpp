// The loading screen: slide shows (how far a long frame moves, videos that
// stop the walk and replay, random order, no delay), the quad's place at
// the display's aspect, the UI elements and groups built in the fixed
// buffer, the system screens held off while it runs (no message box opens
// meanwhile), and the clear colour.
#include "Core/x/xRand.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/System/HomeMenu.h"
#include "Engine/TRC/TRCModule.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Game/UI/UIKindsTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/TRCTestSupport.h"

#include <cstring>
#include <deque>
#include <string>

namespace loading_screen_test {

using namespace UIKindsTest;

// Starts gVQLoadingScreen on slide show records built for each test, moves it by hand with StepBy,
// and reads its state, the video queue and the drawn quads. Start shows the first slide, places
// its quad, builds the UI elements and holds the system screens off; Stop lets those back and
// clears the videos, and Cleanup restores the clear colour. The screen, the monitor aspect and the
// movie queue are global, so the fixture puts them back after a test. A slide with video number 0
// is an image; video 7 is queued as V7.
class LoadingScreenTest : public KindsFixture {
 protected:
  // At 16:9 a slide needs no adjustment, so a test that sets no aspect of its own works with the
  // full 1280 x 720 quad.
  void SetUp() override {
    KindsFixture::SetUp();
    gVQLoadingScreen.ResetForTests();
    savedAspect = EngineJQ::MonitorAspectRatio;
    EngineJQ::MonitorAspectRatio = 16.0f / 9.0f;
  }
  // A failed assertion can end a test with the screen still running, so it is stopped first, while
  // its record and the base fixture still exist.
  void TearDown() override {
    if (gVQLoadingScreen.IsActive()) gVQLoadingScreen.Stop();
    gVQLoadingScreen.ResetForTests();
    EngineJQ::MonitorAspectRatio = savedAspect;
    Graphics::ClearMovieQueue(true);
    KindsFixture::TearDown();
  }

  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; a
  // failed build is recorded and null handed back.
  const Vuva::LoadingScreen* Screen(const SlideShow& s) {
    const Vuva::LoadingScreen* a = LoadingScreenRecord(s, stores);
    EXPECT_NE(a, nullptr);
    return a;
  }
  // The full-screen videos queued now, by name.
  static std::vector<std::string> QueuedVideos() {
    std::vector<std::string> out;
    Graphics::MovieQueue& q = Graphics::movieQueueFullscreen;
    for (Graphics::MovieData* m : q.playList) out.push_back(m->movie);
    return out;
  }

  // Backs the records the screens run on. As a member it outlives TearDown, where a screen may
  // still have to be stopped, and a deque keeps earlier entries in place as more are added.
  std::deque<std::vector<u8>> stores;
  float savedAspect = 0.0f;
};

// With a delay of 2 s, the step of 1.8 leaves 0.2 s on slide 0. The step of 5.0 uses those 0.2 s,
// then 2 s each on slides 1 and 2, and the last 0.8 s on slide 3, which has 1.2 s left. With three
// slides, slide 3 is slide 0 again.
TEST_F(LoadingScreenTest, ALongFrameOnAnOrderedShowMovesOnSeveralSlidesAndStopsAtAVideo) {
  struct Case {
    const char* name;
    std::vector<u32> videos;
    u32 index;
    bool video;
  };
  const Case cases[] = {
      {"images only: three slides on", {0, 0, 0, 0, 0}, 3, false},
      {"a video two slides on stops the walk", {0, 0, 7, 0, 0}, 2, true},
      {"past the end the walk wraps", {0, 0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlideShow s;
    s.videos = c.videos;
    s.delay = 2.0f;
    gVQLoadingScreen.Start(Screen(s), 0, 0);
    ASSERT_TRUE(gVQLoadingScreen.IsActive());
    EXPECT_EQ(gVQLoadingScreen.currentIndex, 0u) << "the start shows the first slide";
    gVQLoadingScreen.StepBy(1.8f);
    EXPECT_EQ(gVQLoadingScreen.currentIndex, 0u);
    gVQLoadingScreen.StepBy(5.0f);  // 2.5 slides' time, 0.2 s left on the first
    EXPECT_EQ(gVQLoadingScreen.currentIndex, c.index);
    EXPECT_EQ(gVQLoadingScreen.showingFMV, c.video);
    // The walk reaches the video with 2.8 s of the step unspent; these are dropped, not taken from
    // the video's delay.
    if (c.video) {
      EXPECT_EQ(QueuedVideos(), (std::vector<std::string>{"V7"}));
      EXPECT_FLOAT_EQ(gVQLoadingScreen.timer, 2.0f) << "a video slide gets a fresh delay";
    } else {
      EXPECT_NEAR(gVQLoadingScreen.timer, 1.2f, 1e-5f) << "the time left on the slide reached";
    }
    gVQLoadingScreen.Stop();
    EXPECT_TRUE(QueuedVideos().empty()) << "the stop clears the video queue";
  }
}

// Each step of 1.0 has to change the slide, which a plain draw from all four would fail about one
// time in four.
TEST_F(LoadingScreenTest, ARandomShowNeverChoosesTheSlideItShows) {
  SlideShow s;
  s.videos = {0, 0, 0, 0};
  s.random = true;
  // A fixed seed makes the sequence the same in every run, so a failure can be repeated.
  xrand_Seed(1234);
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  u32 seen = 0;
  for (int i = 0; i < 200; ++i) {
    const u32 before = gVQLoadingScreen.currentIndex;
    gVQLoadingScreen.StepBy(1.0f);
    ASSERT_NE(gVQLoadingScreen.currentIndex, before) << "step " << i;
    ASSERT_LT(gVQLoadingScreen.currentIndex, 4u);
    // One bit for each slide reached; 0xF means slides 0 to 3 all came up.
    seen |= 1u << gVQLoadingScreen.currentIndex;
  }
  EXPECT_EQ(seen, 0xFu) << "every other slide comes up";
}

// With one slide there is nothing to move on to, so the show has to queue the same video again.
// The end of the video decides when, not the delay: 10 s change nothing while it is queued, and
// 0.01 s is enough once the queue is empty.
TEST_F(LoadingScreenTest, ASingleVideoSlideReplaysWhenItEnds) {
  SlideShow s;
  s.videos = {5};
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  EXPECT_EQ(QueuedVideos(), (std::vector<std::string>{"V5"}));
  EXPECT_TRUE(gVQLoadingScreen.showingFMV);
  gVQLoadingScreen.StepBy(10.0f);
  EXPECT_EQ(QueuedVideos().size(), 1u) << "not again while it plays, however long";
  Graphics::ClearMovieQueue(true);  // the video ended
  gVQLoadingScreen.StepBy(0.01f);
  EXPECT_EQ(QueuedVideos(), (std::vector<std::string>{"V5"})) << "queued again";
}

// Such a delay uses up no time, so a walk that went on until the step was spent would not end. One
// slide is taken however long the step is: 0.5 and 100 both move by one.
TEST_F(LoadingScreenTest, ADelayOfZeroOrLessMovesOnOneSlidePerStep) {
  for (float delay : {0.0f, -1.0f}) {
    SlideShow s;
    s.videos = {0, 0, 0};
    s.delay = delay;
    gVQLoadingScreen.Start(Screen(s), 0, 0);
    EXPECT_EQ(gVQLoadingScreen.currentIndex, 0u);
    gVQLoadingScreen.StepBy(0.5f);
    EXPECT_EQ(gVQLoadingScreen.currentIndex, 1u) << delay;
    gVQLoadingScreen.StepBy(100.0f);
    EXPECT_EQ(gVQLoadingScreen.currentIndex, 2u) << delay;
    gVQLoadingScreen.Stop();
  }
}

// The expected numbers follow from the display's aspect over 16:9. At 4:3 the ratio is 0.75:
// cropping left moves the quad by 0.5 x 1280 x 0.25 = 160 units, and scaling gives 960 x 540. At
// 2:1 it is 1.125: cropping at the top moves it by 640 x 0.125 / 1.125, about 71.1, and scaling
// gives about 1137.8 x 640.
TEST_F(LoadingScreenTest, TheSlideQuadFollowsTheAspectAdjustment) {
  struct Case {
    const char* name;
    float aspect;
    u32 adjust;
    float x, y, w, h;
  };
  const float r43 = (4.0f / 3.0f) / (16.0f / 9.0f);  // 0.75
  const float r21 = 2.0f / (16.0f / 9.0f);           // 1.125
  const Case cases[] = {
      {"4:3 crop left", 4.0f / 3.0f, Vuva::CropLeft, -160, 0, 1280, 720},
      {"4:3 crop right", 4.0f / 3.0f, Vuva::CropRight, 160, 0, 1280, 720},
      {"4:3 scale", 4.0f / 3.0f, Vuva::Scale, 0, 0, 1280 * r43, 720 * r43},
      {"4:3 crop", 4.0f / 3.0f, Vuva::Crop, 0, 0, 1280, 720},
      {"2:1 crop top", 2.0f, Vuva::CropTop, 0, 0.5f * 1280 * (r21 - 1) / r21, 1280, 720},
      {"2:1 scale", 2.0f, Vuva::Scale, 0, 0, 1280 / r21, 720 / r21},
      {"16:9 crop left", 16.0f / 9.0f, Vuva::CropLeft, 0, 0, 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Start, which works out the quad's place from it.
    EngineJQ::MonitorAspectRatio = c.aspect;
    SlideShow s;
    s.videos = {0};
    s.adjust = c.adjust;
    gVQLoadingScreen.Start(Screen(s), 0, 0);
    EXPECT_NEAR(gVQLoadingScreen.xPos, c.x, 1e-3f);
    EXPECT_NEAR(gVQLoadingScreen.yPos, c.y, 1e-3f);
    EXPECT_NEAR(gVQLoadingScreen.width, c.w, 1e-3f);
    EXPECT_NEAR(gVQLoadingScreen.height, c.h, 1e-3f);
    gVQLoadingScreen.Stop();
  }
}

// Checks that the place worked out at the start reaches the renderable: width and height are the
// scale in the world matrix, and the offset is its position. The quad is there right after Start,
// without a step.
TEST_F(LoadingScreenTest, AnImageSlideDrawsItsQuadWhereTheAdjustmentPutsIt) {
  EngineJQ::MonitorAspectRatio = 4.0f / 3.0f;
  SlideShow s;
  s.videos = {0};
  s.adjust = Vuva::CropLeft;
  s.proto = kTextProto;
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  const std::vector<Graphics::Renderable*> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  const Math::Matrix43& m = quads[0]->xform->worldMat;
  EXPECT_FLOAT_EQ(m.GetRow(0).x, 1280.0f);
  EXPECT_FLOAT_EQ(m.GetRow(1).y, 720.0f);
  EXPECT_FLOAT_EQ(m.GetPos().x, -160.0f) << "moved left by 0.5 x 1280 x (1 - 0.75)";
  EXPECT_FLOAT_EQ(m.GetPos().z, 2000.0f);
  EXPECT_EQ(quads[0]->viewportVisibleMask, 2u);
}

// Start without an asset leaves the screen inactive but still takes the holds, so a caller has to
// pair it with Stop all the same. Running both rounds on the same globals also shows that the
// first Stop gave everything back.
TEST_F(LoadingScreenTest, StartAndStopHoldTheSystemScreensOffAndLetThemBackEvenWithoutAnAsset) {
  // Both are switched on beforehand, so the false values after Start come from Start.
  HomeMenu::homeMenuModule.Allow(true);
  zPlayerInputNS::padManager.UpdatePadStatus(true);
  for (bool withAsset : {true, false}) {
    SCOPED_TRACE(withAsset ? "a slide show" : "no asset");
    SlideShow s;
    s.videos = {0};
    gVQLoadingScreen.Start(withAsset ? Screen(s) : nullptr, 0, 0);
    EXPECT_EQ(gVQLoadingScreen.IsActive(), withAsset);
    EXPECT_FALSE(HomeMenu::homeMenuModule.isAllowed);
    EXPECT_FALSE(zPlayerInputNS::padManager.updatePadStatus);
    // The module may not exist in a test run, so its pad check is looked at only when it does.
    if (TRC::trcModule) {
      EXPECT_EQ(TRC::trcModule->trcPadManager.noCheck, 1);
    }
    gVQLoadingScreen.Stop();
    EXPECT_FALSE(gVQLoadingScreen.IsActive());
    EXPECT_TRUE(HomeMenu::homeMenuModule.isAllowed);
    EXPECT_TRUE(zPlayerInputNS::padManager.updatePadStatus);
    if (TRC::trcModule) {
      EXPECT_EQ(TRC::trcModule->trcPadManager.noCheck, 0);
    }
  }
}

// The box is added while the screen is up and has to wait in the manager: it is neither loaded nor
// does it pause the game. One update after the stop is enough to move it from hidden to loading.
TEST_F(LoadingScreenTest, NoMessageBoxOpensWhileTheScreenIsUpAndTheWaitingOneOpensAfterTheStop) {
  zUIRegisterServices();  // the UI's registration at the game's start
  TestSupport::FakeGame game;
  TRC::MsgBoxManager& boxes = TRC::MsgBoxManager::Instance;
  boxes.Reset();
  SlideShow s;
  s.videos = {0};
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  TRC::TRCMsgBox box;
  ASSERT_TRUE(boxes.Add(&box));
  // Several updates, so a box that opened a few frames late would be caught as well.
  for (int i = 0; i < 5; ++i) boxes.Update();
  EXPECT_TRUE(game.loaded.empty());
  EXPECT_EQ(game.pauses, 0) << "the game is not paused for a box that waits";
  EXPECT_EQ(box.state, TRC::TRCMsgBox::State_Hidden);
  gVQLoadingScreen.Stop();
  boxes.Update();
  ASSERT_EQ(game.loaded.size(), 1u);
  EXPECT_EQ(game.loaded[0], &box);
  EXPECT_EQ(box.state, TRC::TRCMsgBox::State_Loading);
  // The manager is a single shared object and box a local, so it has to let go of the box before
  // this function returns.
  boxes.Reset();
}

TEST_F(LoadingScreenTest, TheClearColourIsTheScreensUntilTheCleanupPutsTheOldOneBackOnce) {
  // Grey differs from the screen's red in each colour channel, so the old and the new colour
  // cannot be mistaken for each other.
  EngineJQ::TheScreenTarget.SetBackgroundColor(Basic::ColorF{0.5f, 0.5f, 0.5f, 1.0f});
  SlideShow s;
  s.videos = {0};
  s.clearColor = 0xFF0000FF;
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().r, 1.0f);
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().g, 0.0f);
  gVQLoadingScreen.Stop();
  gVQLoadingScreen.Cleanup();
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().r, 0.5f);
  // Blue stands for a colour set by later code. A second restore would bring back the grey, whose
  // blue part is 0.5.
  EngineJQ::TheScreenTarget.SetBackgroundColor(Basic::ColorF{0, 0, 1, 1});
  gVQLoadingScreen.Cleanup();
  EXPECT_FLOAT_EQ(EngineJQ::TheScreenTarget.GetBackgroundColor().b, 1.0f) << "once";
  // The screen target is global, so it is left black for the tests that follow.
  EngineJQ::TheScreenTarget.SetBackgroundColor(Basic::ColorF{0, 0, 0, 1});
}

// The screen makes its own elements from the uids, apart from the scene's objects, and gives
// groups a way to find them. A signal to the group's uid then has to arrive at the screen's image,
// not at the scene's.
TEST_F(LoadingScreenTest, ItsElementsAndGroupsLiveInTheBufferAndSignalEachOther) {
  // An image and a group whose widget is the image; the group's random
  // flag off, so a forwarded event reaches the image.
  ASSERT_NE(Image(0x7110, Place().Flags(0), kTextProto), nullptr);
  ASSERT_NE(Group(0x7C10, {0x7110}, {}, {}), nullptr);
  SlideShow s;
  // Elements and groups are counted apart, so three uids give one of each, and 0xBAD matches
  // nothing.
  s.elements = {0x7110, 0x7C10, 0xBAD};
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  ASSERT_EQ(gVQLoadingScreen.uiElementCount, 1u) << "the unknown uid is left out";
  ASSERT_EQ(gVQLoadingScreen.uiGroupCount, 1u);
  zUI* e = gVQLoadingScreen.uiElements[0];
  EXPECT_NE(static_cast<void*>(e), static_cast<void*>(zSceneFindObject(0x7110))) << "its own copy";
  EXPECT_TRUE(e->focus) << "focus on at the start";
  EXPECT_EQ(gVQLoadingScreen.GetUIElement(0x7C10), gVQLoadingScreen.uiGroups[0]);
  EXPECT_EQ(gVQLoadingScreen.GetUIElement(0xBAD), nullptr);
  EXPECT_EQ(gVQLoadingScreen.uiGroups[0]->items[0], e) << "the group finds the screen's element";
  EXPECT_FALSE(e->visible);
  gVQLoadingScreen.CustomSignal(nullptr, 0x7C10, zUIEvents::Visible, nullptr);
  EXPECT_TRUE(e->visible) << "through the group to its widget";
  gVQLoadingScreen.Stop();
  EXPECT_EQ(gVQLoadingScreen.uiElementCount, 0u);
  // Both are static and used by groups outside the screen too; left set after the stop, they would
  // still lead to elements that are gone.
  EXPECT_EQ(zUIGroup::lookupFunction, nullptr);
  EXPECT_EQ(zUIGroup::eventFunction, nullptr);
}

// Asks for 40 images, more than the fixed buffer holds. Those that fit are kept and the start goes
// on, so a full buffer costs elements but not the screen.
TEST_F(LoadingScreenTest, ElementsThatNoLongerFitTheBufferAreLeftOutWithAReport) {
  std::vector<u64> uids;
  for (u64 i = 0; i < 40; ++i) {
    ASSERT_NE(Image(0x7200 + i, Place(), kTextProto), nullptr);
    uids.push_back(0x7200 + i);
  }
  SlideShow s;
  s.elements = uids;
  // Made before Start, so it is listening when the report is raised.
  TestSupport::ReportCapture reports;
  gVQLoadingScreen.Start(Screen(s), 0, 0);
  const u32 fit = gVQLoadingScreen.uiElementCount;
  EXPECT_GT(fit, 0u);
  EXPECT_LT(fit, 40u);
  // An upper bound rather than an exact count, which leaves room for padding or other contents of
  // the buffer.
  EXPECT_LE(fit * sizeof(zUIImage), zVQLoadingScreen::kMemoryBufferSize);
  EXPECT_TRUE(reports.Has("does not fit"));
  gVQLoadingScreen.Stop();
}

}  // namespace loading_screen_test
