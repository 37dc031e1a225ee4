/*
 * Follows movie requests from the queue to the end of playback. RenderMovie places a request in
 * the full-screen or the background queue, a Step call makes the next one current, and a player or
 * callback then runs it. Background commands are first stored in the current request and reach
 * Bink when they are applied. Stopping a background request with a dispatcher id adds a notice to
 * the rg_ list, which PropagateStopEvents moves to the ug_ list. The current request, the Bink
 * handle and both lists are global, so setup and teardown have to leave them clean for the next
 * test.
 */
#include "Engine/Graphics/Movie.h"

#include "Engine/Graphics/DTRMovie.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/Bink/Bink.h"
#include "Platform/Bink/BinkHost.h"
#include "Platform/DVD/DVD.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ReportCapture.h"
#include "tools/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Graphics;

// The fields are x, y, width and height, so this is the whole 640 by 480 screen.
const D3DRECT kScreen{0, 0, 640, 480};

// Shortens RenderMovie for tests that care about few settings; note that the callback moves behind
// the name here. A dispatcher of 0 means that no stop notice is wanted. False means the request
// was refused, by its name or by a full queue.
bool Queue(const char* name, bool fullscreen, u64 dispatcher = 0, MovieEndCallback cb = nullptr,
           MovieDelayCallback delay = nullptr) {
  return RenderMovie(cb, name, 0, fullscreen, true, &kScreen, &kScreen, 0, nullptr, delay, dispatcher);
}

class MovieTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    Platform::Bink::Reset();
    TestSupport::StartDisplay();
    System::LoadDefaultStartupConfig();
  }
  // Closes in the reverse order of setup. The handle is global and must be cleared after
  // BinkClose, or the next test would take a closed movie for an open one.
  void TearDown() override {
    if (hBinkBackgroundMovie) BinkClose(hBinkBackgroundMovie);
    hBinkBackgroundMovie = nullptr;
    TestSupport::StopDisplay();
    DiscFixture::TearDown();
  }

  // Writes a movie of 8 by 8 pixels at 60 frames a second to the disc fixture. Frames are numbered
  // from 1, as Bink counts them.
  void WriteMovie(const std::string& name, u32 frames) {
    const Tools::MovieRecipe recipe{8, 8, 60, 1};
    std::vector<std::vector<u8>> all;
    for (u32 i = 1; i <= frames; ++i) all.push_back(Tools::MoviePatternFrame(recipe, i));
    std::vector<u8> file;
    ASSERT_TRUE(Tools::WriteMovie(recipe, all, file));
    WriteDiscFile(name, file);
  }
};

TEST_F(MovieTest, RequestsAreQueuedWithTheirSettingsAndAFullQueueRefuses) {
  // All eight numbers differ, so a swapped field or rectangle would show.
  const D3DRECT src{1, 2, 3, 4}, dst{5, 6, 7, 8};
  ASSERT_TRUE(RenderMovie(nullptr, "intro", 0x11, true, true, &src, &dst, 9, nullptr, nullptr, 0x22));
  EXPECT_TRUE(Movie::HasFullscreen(false)) << "pending";
  EXPECT_FALSE(Movie::HasFullscreen(true)) << "not yet playing";
  // A request is only pending until the step makes it current; GetFullscreen is read after that.
  Movie::StepFullscreen();
  EXPECT_TRUE(Movie::HasFullscreen(true));
  const MovieData* m = Movie::GetFullscreen();
  EXPECT_STREQ(m->movie, "intro");
  EXPECT_EQ(m->subtitlesID, 0x11u);
  EXPECT_EQ(m->dispatcherID, 0x22u);
  EXPECT_EQ(m->dstRect.x, 5);
  EXPECT_EQ(m->rect.h, 4);
  EXPECT_EQ(m->startFrameSmall, 9);
  EXPECT_EQ(m->startCountdown, 1);
  EXPECT_EQ(m->surfaceIndex, -1);
  // -1 stands for no command waiting; 0 and 1 are real pause values.
  EXPECT_EQ(m->setPause, -1);
  EXPECT_EQ(m->setFrame, -1);
  EXPECT_TRUE(m->fullscreen);
  EXPECT_TRUE(m->skippable);
  // Index 0 is what a queue reports when nothing is playing, so a real request must never get it.
  const u32 first = m->playIndex;
  EXPECT_NE(first, 0u);

  // Starts at 1 because the movie already playing still holds its slot in the pool.
  for (int i = 1; i < MovieQueue::kPoolSize; ++i) ASSERT_TRUE(Queue("next", true));
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(Queue("ninth", true));
  EXPECT_TRUE(reports.Has("queue is full"));
  EXPECT_TRUE(Queue("other", false)) << "the background queue has its own 8";
  u32 last = first;
  for (MovieData* q : movieQueueFullscreen.playList) {
    // The playing movie is still in the list and would fail the strict comparison with its own
    // index.
    if (q->playIndex == first) continue;
    EXPECT_GT(q->playIndex, last) << "play indices are unique and rising";
    last = q->playIndex;
  }
}

// A name must fit 64 bytes with its terminator, must not begin with a slash of either kind, and
// must not have \"..\" as a whole path component; inside a component, as in a..b, the dots are
// allowed.
TEST_F(MovieTest, UnsafeAndOverLongNamesAreRefused) {
  const std::string kLongest(63, 'm'), kTooLong(64, 'm');
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"abcdefghijk", true},                   // 11 characters
      {"abcdefghijkl", true},                  // 12: a longer name is kept whole
      {"FMV\\NTSC\\EN_US\\MainMenu_Loop", true},  // a UI image's movie path
      {kLongest.c_str(), true},                // 63 characters
      {kTooLong.c_str(), false},               // 64: would not be terminated
      {"../intro", false},
      {"a/../b", false},
      {"a\\..\\b", false},
      {"/intro", false},
      {"\\intro", false},
      {"a..b", true},
      {"", true},
      {nullptr, true},  // taken as empty
  };
  // Seven of the names are accepted and stay queued, which fits the background queue's 8 slots.
  // One more than 8 would be turned away for lack of room and not for its name.
  for (const auto& c : cases) {
    TestSupport::ReportCapture reports;
    EXPECT_EQ(Queue(c.name, false), c.ok) << (c.name ? c.name : "(null)");
    EXPECT_EQ(reports.Has("refused"), !c.ok);
  }
  // Loading by command goes through the same test.
  ClearMovieQueue(false);
  // The queue was emptied just before, so an index of 0 shows that the refused name put nothing up
  // to play.
  BackgroundMovieCommand(eMovieLoadAndPlay, 0, "../../etc", 0, false, 0);
  EXPECT_EQ(Movie::GetBackground()->playIndex, 0u);

  char path[64];
  EXPECT_TRUE(Movie::FilePath("intro", path, sizeof path));
  EXPECT_STREQ(path, "./FMV/intro.BIK");
  EXPECT_FALSE(Movie::FilePath("../intro", path, sizeof path));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(Movie::FilePath("", path, sizeof path));
  // The full path has 15 characters and needs 16 bytes with the terminator, so 12 are too few. On
  // failure the buffer holds an empty string and not a cut-off path.
  EXPECT_FALSE(Movie::FilePath("intro", path, 12)) << "does not fit";
  EXPECT_STREQ(path, "");
}

// The full-screen movies of the frame.
std::vector<std::string> gPlayed;
// Frames completed between gFramesAtStart and the latest call of PlayIt.
u32 gClearsBeforePlay = 0;
u32 gFramesAtStart = 0;
movieEndCode gEndCode = eMovieEnd;
bool gDelay = false;

// Stands in for playback: it records the name and returns gEndCode at once, so a test decides how
// each movie ends.
movieEndCode PlayIt(MovieData* m) {
  gPlayed.push_back(m->movie);
  gClearsBeforePlay = Platform::GX::CompletedFrames() - gFramesAtStart;
  return gEndCode;
}
// While this returns true the current movie is held back.
bool DelayIt() { return gDelay; }

class FullscreenMovieTest : public MovieTest {
 protected:
  // These globals keep their values between tests, so each test starts with an empty record, a
  // normal ending and no delay.
  void SetUp() override {
    MovieTest::SetUp();
    gPlayed.clear();
    gEndCode = eMovieEnd;
    gDelay = false;
  }
};

TEST_F(FullscreenMovieTest, ACountdownOfThreeClearsFourTimesAndPlaysInTheSameFrame) {
  TestSupport::RenderRig rig;
  ASSERT_TRUE(Queue("logo", true, 0, PlayIt));
  // Makes the request current before the frame is rendered, so that its countdown can be changed
  // from the default of 1.
  Movie::StepFullscreen();
  Movie::GetFullscreen()->startCountdown = 3;
  gFramesAtStart = Platform::GX::CompletedFrames();
  SceneGraph::RenderFrame();
  EXPECT_EQ(gPlayed, (std::vector<std::string>{"logo"}));
  // One more clear than the countdown of 3, all within a single RenderFrame call.
  EXPECT_EQ(gClearsBeforePlay, 4u);
  EXPECT_FALSE(Movie::HasFullscreen(false));
  EXPECT_FALSE(Movie::HasFullscreen(true));
}

TEST_F(FullscreenMovieTest, MoviesPlayInTurnWaitWhenAskedAndAbortAllEmptiesTheQueue) {
  TestSupport::RenderRig rig;
  ASSERT_TRUE(Queue("one", true, 0, PlayIt, DelayIt));
  ASSERT_TRUE(Queue("two", true, 0x55, PlayIt));
  gDelay = true;
  SceneGraph::RenderFrame();
  EXPECT_TRUE(gPlayed.empty()) << "the first movie waits for its delay";
  // The waiting movie is already the current one, and it keeps \"two\" behind it from starting.
  EXPECT_TRUE(Movie::HasFullscreen(true));
  gDelay = false;
  SceneGraph::RenderFrame();
  EXPECT_EQ(gPlayed, (std::vector<std::string>{"one", "two"})) << "both in one frame";

  ASSERT_TRUE(Queue("a", true, 0x1, PlayIt));
  ASSERT_TRUE(Queue("b", true, 0x2, PlayIt));
  ASSERT_TRUE(Queue("c", true, 0x3, PlayIt));
  gPlayed.clear();
  // The first movie returns the abort code, so \"b\" and \"c\" are dropped without their callbacks
  // being called.
  gEndCode = eMovieAbortAll;
  SceneGraph::RenderFrame();
  EXPECT_EQ(gPlayed, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(Movie::HasFullscreen(false));
  // All three requests carried a dispatcher id, so a missing id is not the reason for the empty
  // list.
  EXPECT_EQ(rg_movieStopCount, 0) << "no notices for the full-screen queue";
}

TEST_F(MovieTest, BackgroundCommandsReachTheOpenMovie) {
  WriteMovie("FMV/bg.BIK", 20);
  // The request is queued and made current, and the movie is opened by hand as a player would do
  // it, because commands need both.
  ASSERT_TRUE(Queue("bg", false));
  Movie::StepBackground();
  hBinkBackgroundMovie = BinkOpen("./FMV/bg.BIK", 0);
  ASSERT_NE(hBinkBackgroundMovie, nullptr);
  MovieData* m = Movie::GetBackground();

  // Each row starts at frame 4 of 20. The set fields are what the command stores, and frameAfter
  // and paused are the movie's state once it is applied: forward by 10 gives 14, while rewind by
  // 10 would pass the start and stops at 1.
  struct Case {
    int command, n;
    s32 setPause, setFrame, setFrameType;
    u32 frameAfter;
    bool paused;
  } cases[] = {
      {eMovieRewind, 10, -1, 1, 0, 1, false},   // at 4: back to 1
      {eMovieForward, 10, -1, 14, 1, 14, false},
      {eMoviePause, 0, 1, -1, 0, 4, true},
      {eMovieStop, 0, 1, 1, 0, 1, true},
      {eMoviePlay, 0, 0, -1, 0, 4, false},
      {42, 3, -1, -1, 0, 4, false},             // not a command
  };
  for (const Case& c : cases) {
    BinkGoto(hBinkBackgroundMovie, 4, 0);
    // Play starts from a paused movie and the others from a running one, so the pause state has to
    // change where a command sets it.
    BinkPause(hBinkBackgroundMovie, c.command == eMoviePlay ? 1 : 0);
    // Forward leaves a 1 here that pause does not clear, so the field is reset for each row.
    m->setFrameType = 0;
    Platform::Bink::ClearCalls();
    BackgroundMovieCommand(c.command, c.n, nullptr, 0, false, 0);
    EXPECT_EQ(m->setPause, c.setPause) << c.command;
    EXPECT_EQ(m->setFrame, c.setFrame) << c.command;
    EXPECT_EQ(m->setFrameType, c.setFrameType) << c.command;
    ApplyBackgroundMovieCommand();
    EXPECT_EQ(hBinkBackgroundMovie->FrameNum, c.frameAfter) << c.command;
    EXPECT_EQ(hBinkBackgroundMovie->Paused != 0, c.paused) << c.command;
    // Applying uses the command up; otherwise the same jump would be repeated on every later
    // frame.
    EXPECT_EQ(m->setPause, -1);
    EXPECT_EQ(m->setFrame, -1);
    // Only rows with a target frame look for a key frame, and the search must receive both the
    // target and the direction.
    if (c.setFrame > 0) {
      bool searched = false;
      for (const Platform::Bink::Call& k : Platform::Bink::Calls())
        if (k.id == Platform::Bink::CallId::GetKeyFrame) {
          searched = true;
          EXPECT_EQ(k.frame, static_cast<u32>(c.setFrame));
          EXPECT_EQ(k.arg, c.setFrameType) << "forward searches forwards";
        }
      EXPECT_TRUE(searched);
    }
  }
}

TEST_F(MovieTest, LoadAndPlayClearsTheQueueWithNoticesAndPlaysTheNewMovie) {
  ASSERT_TRUE(Queue("first", false, 0xA1));
  ASSERT_TRUE(Queue("second", false, 0xA2));
  ASSERT_TRUE(Queue("third", false, 0));
  Movie::StepBackground();
  // Gives the playing movie a percentage that the waiting ones lack, so the notices can be told
  // apart: 40 for the first, 0 for the second.
  Movie::GetBackground()->percentComplete = 40;

  BackgroundMovieCommand(eMovieLoadAndPlay, 0, "", 0, false, 0xB0);
  EXPECT_EQ(Movie::GetBackground()->playIndex, 0u) << "an empty name plays nothing";
  EXPECT_FALSE(movieQueueBackground.HasMovieUpdate());
  ASSERT_EQ(rg_movieStopCount, 2) << "notices only for requests with a dispatcher id";
  EXPECT_EQ(rg_movieStopList[0].dispatcherID, 0xA1u);
  EXPECT_EQ(rg_movieStopList[0].percentComplete, 40) << "the playing one keeps its percentage";
  EXPECT_EQ(rg_movieStopList[1].dispatcherID, 0xA2u);
  EXPECT_EQ(rg_movieStopList[1].percentComplete, 0);

  // The queue is empty by now, so this load adds no notice and the count below stays at 2.
  BackgroundMovieCommand(eMovieLoadAndPlay, 0, "menu", 0x77, false, 0xB1);
  const MovieData* m = Movie::GetBackground();
  EXPECT_STREQ(m->movie, "menu");
  EXPECT_NE(m->playIndex, 0u) << "the new movie plays at once";
  EXPECT_EQ(m->subtitlesID, 0x77u);
  EXPECT_EQ(m->dispatcherID, 0xB1u);
  EXPECT_FALSE(m->skippable);
  EXPECT_EQ(m->dstRect.w, 640);

  // Moves the notices across: the rg_ list is empty afterwards and the ug_ list holds both.
  Movie::PropagateStopEvents();
  EXPECT_EQ(rg_movieStopCount, 0);
  EXPECT_EQ(ug_movieStopCount, 2);
}

TEST_F(MovieTest, StopNoticesBeyondEightAreDropped) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(Queue("m", false, 0x100 + static_cast<u64>(i)));
    Movie::StepBackground();
    Movie::StopBackground();
  }
  EXPECT_EQ(rg_movieStopCount, kMovieStopCapacity);
  // The first eight are kept, 0x100 to 0x107; the notices for 0x108 and 0x109 find no room.
  EXPECT_EQ(rg_movieStopList[7].dispatcherID, 0x107u);
  ASSERT_TRUE(Queue("quiet", false, 0));
  Movie::StepBackground();
  // Empties the full list first, so that room is not what keeps the last request from adding a
  // notice.
  Movie::PropagateStopEvents();
  Movie::StopBackground();
  EXPECT_EQ(rg_movieStopCount, 0) << "no notice without a dispatcher id";
  EXPECT_FALSE(movieQueueBackground.HasMovieUpdate());
}

// The game's background player as far as the tests need it: it opens the
// movie of a new request through the video kit, applies the pending
// commands, decodes, and stops the request at the last frame.
struct TestPlayer {
  // The play index the open movie belongs to, with 0 for none. It is static and survives a test,
  // so it has to be reset before use.
  static inline u32 seenIndex = 0;
  static inline std::vector<u32> indices;  // the play index of each call
  static inline BINKTEXTURESET set{};
  // Called once for each chance to draw. A changed play index closes the old movie and opens the
  // new one; after that each call waits for the textures, applies the command, decodes, draws and
  // moves on. On the last frame it lets go of the movie and stops the request, which produces the
  // notice.
  static void Play() {
    MovieData* m = Movie::GetBackground();
    indices.push_back(m->playIndex);
    // Index 0 also counts as a change: it closes the movie and opens none, which is how the player
    // is made to let go.
    if (m->playIndex != seenIndex) {
      if (hBinkBackgroundMovie) {
        Free_Bink_textures(&set);
        BinkClose(hBinkBackgroundMovie);
        hBinkBackgroundMovie = nullptr;
      }
      seenIndex = m->playIndex;
      char path[64];
      if (seenIndex != 0 && Movie::FilePath(m->movie, path, sizeof path)) {
        // Opened without Bink's own frame buffers, so the textures must be created from the buffer
        // info and registered before the first decode.
        hBinkBackgroundMovie = BinkOpen(path, BINKNOFRAMEBUFFERS);
        if (!hBinkBackgroundMovie) {
          Movie::StopBackground();
          return;
        }
        BinkGetFrameBuffersInfo(hBinkBackgroundMovie, &set.bink_buffers);
        Create_Bink_textures(&set);
        BinkRegisterFrameBuffers(hBinkBackgroundMovie, &set.bink_buffers);
      }
    }
    BINK* b = hBinkBackgroundMovie;
    if (!b) return;
    // The GPU may still be reading the textures, so decoding into them has to wait.
    Wait_for_Bink_textures(&set);
    // Comes before BinkDoFrame so that a jump is decoded and drawn in this same call.
    ApplyBackgroundMovieCommand();
    BinkDoFrame(b);
    Draw_Bink_textures(&set, b->Width, b->Height, 0, 0, 1, 1, 1);
    // Whole-number division: frame 1 of 4 gives 25, but frame 1 of 200 gives 0 and is raised to 1
    // below.
    m->percentComplete = b->FrameNum * 100 / b->Frames;
    if (m->percentComplete < 1) m->percentComplete = 1;
    if (b->FrameNum == b->Frames) {
      Free_Bink_textures(&set);
      BinkClose(b);
      hBinkBackgroundMovie = nullptr;
      seenIndex = 0;
      Movie::StopBackground();
    } else if (!BinkWait(b)) {
      // Reached only when BinkWait says the next frame is due; until then the movie stays on its
      // frame.
      BinkNextFrame(b);
    }
  }
};

TEST_F(MovieTest, ABackgroundMoviePlaysThroughTheVideoKitAndItsStopNoticeReachesTheUpdateSide) {
  WriteMovie("FMV/loop.BIK", 4);
  TestSupport::RenderRig rig;
  TestPlayer::seenIndex = 0;
  FrameHooks hooks;
  hooks.playBackgroundMovie = TestPlayer::Play;
  SetFrameHooks(hooks);
  TestSupport::RenderRig* r = &rig;
  Viewport threeD(Viewport::VIEWPORT_3D);

  BackgroundMovieCommand(eMovieLoadAndPlay, 0, "loop", 0, false, 0xD1);
  EXPECT_FALSE(Movie::BackgroundCheck(Viewport::VIEWPORT_3D)) << "only the UI draws over a background movie";
  EXPECT_TRUE(Movie::BackgroundCheck(Viewport::VIEWPORT_UI));
  EXPECT_FALSE(threeD.GetRendering(&r->space));

  std::vector<u32> decoded;
  // Ten frames are an upper limit, so a movie that never ends fails the checks instead of hanging
  // the test.
  for (int frame = 0; frame < 10 && ug_movieStopCount == 0; ++frame) {
    Platform::Bink::ClearCalls();
    Graphics::FrameStepBegin();
    Graphics::FrameStepEnd();
    // Moves time on by a frame, without which BinkWait would hold the movie where it is.
    Platform::AdvanceClock();
    for (const Platform::Bink::Call& c : Platform::Bink::Calls())
      if (c.id == Platform::Bink::CallId::DoFrame) decoded.push_back(c.frame);
  }
  EXPECT_EQ(decoded, (std::vector<u32>{1, 2, 3, 4})) << "one frame per video frame at 60 a second";
  ASSERT_EQ(ug_movieStopCount, 1);
  EXPECT_EQ(ug_movieStopList[0].dispatcherID, 0xD1u);
  EXPECT_EQ(ug_movieStopList[0].percentComplete, 100);
  EXPECT_EQ(Movie::GetBackground()->playIndex, 0u);
  EXPECT_TRUE(Movie::BackgroundCheck(Viewport::VIEWPORT_3D));
  EXPECT_EQ(Platform::Bink::OpenMovies(), 0);

  // A full-screen movie makes the player let go of the background movie,
  // which resumes where it was.
  WriteMovie("FMV/long.BIK", 30);
  BackgroundMovieCommand(eMovieLoadAndPlay, 0, "long", 0, false, 0);
  for (int i = 0; i < 3; ++i) {
    Graphics::FrameStepBegin();
    Graphics::FrameStepEnd();
    Platform::AdvanceClock();
  }
  ASSERT_NE(hBinkBackgroundMovie, nullptr);
  const u32 at = hBinkBackgroundMovie->FrameNum;
  const u32 index = Movie::GetBackground()->playIndex;
  ASSERT_TRUE(Queue("logo", true, 0, PlayIt));
  TestPlayer::indices.clear();
  Platform::Bink::ClearCalls();
  Graphics::FrameStepBegin();
  Graphics::FrameStepEnd();
  // The first call sees index 0 and closes the movie. The second sees the old index again, which
  // now differs from seenIndex, and so opens it once more.
  EXPECT_EQ(TestPlayer::indices, (std::vector<u32>{0, index}))
      << "released while the full-screen movie plays, then played again by the UI batch";
  EXPECT_EQ(Movie::GetBackground()->playIndex, index);
  std::vector<u32> opened, resumed;
  for (const Platform::Bink::Call& c : Platform::Bink::Calls()) {
    if (c.id == Platform::Bink::CallId::Open) opened.push_back(c.frame);
    if (c.id == Platform::Bink::CallId::DoFrame) resumed.push_back(c.frame);
  }
  EXPECT_EQ(opened.size(), 1u) << "reopened once";
  EXPECT_EQ(resumed, (std::vector<u32>{at})) << "resumed at the frame it had reached";
  // The hooks are global; put back to their defaults so later tests do not call this player.
  SetFrameHooks(FrameHooks());
  // TearDown closes the movie but does not know the player's texture set, so the set is freed here
  // first.
  if (hBinkBackgroundMovie) Free_Bink_textures(&TestPlayer::set);
}

}  // namespace
