/*
 * Checks the disc-error service end to end against a simulated drive whose state the tests set.
 * Most tests put the drive in a failing state, call a wait on the test's own thread and let the
 * retrace hook watch the frames that the error screen draws meanwhile. The hook logs the text and
 * thread of each new frame in a shared log, then runs a per-test callback. That callback usually
 * repairs the drive, which is what lets the blocked wait return, so it must be set before the wait
 * starts.
 */
#include "Engine/TRC/DiscError.h"

#include "Engine/Graphics/FrameBuffers.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/File/Wii/DiscErrorHook.h"
#include "Engine/IO/Pad/Pad.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Game.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/PowerControl.h"
#include "Platform/AX/AX.h"
#include "Platform/AX/AXHost.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/ScreenTestSupport.h"
#include "tests/Support/ScreenTextSupport.h"
#include "tests/Support/PadTestSupport.h"
#include "tests/Support/ModuleTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Handshake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using TRC::WiiDVDError;

// What the error screen showed, seen from the end of each of its frames (the
// retrace hook runs on the thread that waits for the retrace).
struct ScreenLog {
  // Guards the vectors and the frame number, since the hook fills them on the error screen's
  // thread while a test may read them from its own.
  std::mutex lock;
  std::vector<std::string> texts;  // one per frame with text
  std::vector<std::string> threadNames;
  std::vector<int> priorities;
  std::vector<int> scratchSizes;
  // Starts at a value that no early frame has, so that a frame numbered 0 is not taken for a
  // repeat.
  u32 lastFrame = ~0u;
  // Not owned. It must be set before gScreen points here, because the hook uses it without a null
  // check.
  const TestSupport::GlyphTable* glyphs = nullptr;
  // Runs after each text frame with the number of text frames so far.
  std::function<void(int)> onTextFrame;

  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> l(lock);
    return texts;
  }
};

// The log that the hook writes to. While it is null the hook does nothing, which is how a test
// detaches a log before the log is destroyed.
ScreenLog* gScreen = nullptr;

// Logs a completed frame once. A frame that stays up over several retraces keeps its number and is
// skipped, and so is a frame without draws, so the counts in the tests are counts of distinct
// drawn frames and not of retraces.
void OnRetrace(u32) {
  Platform::GX::Frame f;
  if (!gScreen || !Platform::GX::LastFrame(&f) || f.draws.empty() || f.number == gScreen->lastFrame) return;
  int n;
  {
    std::lock_guard<std::mutex> l(gScreen->lock);
    gScreen->lastFrame = f.number;
    gScreen->texts.push_back(gScreen->glyphs->Text(f));
    // The current thread is the one waiting for the retrace, so its name, priority and scratch
    // stack are those of the code that drew the screen.
    OSThread* self = OSGetCurrentThread();
    gScreen->threadNames.push_back(self->name ? self->name : "");
    gScreen->priorities.push_back(OSGetThreadPriority(self));
    Memory::StaticStackAllocator* scratch = Memory::GetThreadStackAllocator();
    // Logged as 0 when the thread has no scratch allocator, so that the vectors stay the same
    // length.
    gScreen->scratchSizes.push_back(scratch ? static_cast<int>(scratch->bufferEnd - scratch->buffer) : 0);
    n = static_cast<int>(gScreen->texts.size());
  }
  // Called with the lock released. The mutex is not recursive, so a callback that used Texts()
  // would otherwise deadlock, and one that waits for another thread would keep the log locked all
  // that time.
  if (gScreen->onTextFrame) gScreen->onTextFrame(n);
}

// The drive recovers after that many text frames.
std::function<void(int)> RecoverAfter(int frames) {
  // The count is the size of the log's text vector, so clearing the texts restarts it. With 3,
  // frames 1 and 2 leave the drive alone and frame 3 makes it ready, so exactly three text frames
  // are logged.
  return [frames](int n) {
    if (n == frames) Platform::DVD::SetDriveState(DVD_STATE_END);
  };
}

// The workout's side of a disc error.
std::atomic<int> gRetries{0};
// Atomic like the counter, because the hooks read them on whichever thread meets the error.
std::atomic<bool> gExercising{true};
std::atomic<bool> gPaused{false};
const TRC::ExerciseRetryHook kWorkout = {[] { return gExercising.load(); }, [] { ++gRetries; }};

// Brings the disc-error service up as the console-requirements module does,
// over a temporary disc, with the screen's frames logged.
class DiscErrorTest : public TestSupport::DiscFixture {
  Platform::GX::Recorder gxLog_;  // its tests read the pipe's log of calls and draws

 protected:
  // The order matters at the end: the log gets its glyphs first, then becomes current, and only
  // then is the retrace hook installed, so the hook never finds a half-prepared log.
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    WriteDiscFile("boot.ini", {'[', 'O', 'p', 't', 'i', 'o', 'n', 's', ']', '\n'});
    TestSupport::ResetConsoleRequirements();
    gRetries = 0;
    gExercising = true;
    gPaused = false;
    screen.glyphs = &glyphs;
    gScreen = &screen;
    Platform::VI::SetRetraceHook(OnRetrace);
    // The messages name the disc after this game, which is why the expected texts say "Fitness".
    game = std::make_unique<System::Game>();
    game->gameName = "Fitness";
  }
  // The log is detached while it still exists. The drive state and the TV setting are global, so
  // they are put back here for the next test.
  void TearDown() override {
    TestSupport::TakeDownConsoleRequirements();
    gScreen = nullptr;
    Platform::DVD::SetDriveState(DVD_STATE_END);
    Platform::Settings::Set(Platform::Settings::TvFormat, nullptr);
    game.reset();
    DiscFixture::TearDown();
  }

  TestSupport::GlyphTable glyphs;
  ScreenLog screen;
  std::unique_ptr<System::Game> game;
};

// Covers the classification without any screen. Several drive states share a result: a stopped
// motor and a pausing drive both count as busy, and an open cover counts as no disc.
TEST_F(DiscErrorTest, DriveStatesAreClassified) {
  struct Case {
    s32 drive;
    WiiDVDError error;
  } cases[] = {
      {DVD_STATE_END, TRC::WiiDVD_Ready},           {DVD_STATE_BUSY, TRC::WiiDVD_Busy},
      {DVD_STATE_MOTOR_STOPPED, TRC::WiiDVD_Busy},  {DVD_STATE_PAUSING, TRC::WiiDVD_Busy},
      {DVD_STATE_NO_DISK, TRC::WiiDVD_NoDisk},      {DVD_STATE_COVER_OPEN, TRC::WiiDVD_NoDisk},
      {DVD_STATE_WRONG_DISK, TRC::WiiDVD_WrongDisk}, {DVD_STATE_RETRY, TRC::WiiDVD_RetryError},
      {DVD_STATE_COVER_CLOSED, TRC::WiiDVD_Ready},  {DVD_STATE_FATAL_ERROR, TRC::WiiDVD_Ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    Platform::DVD::SetDriveState(c.drive);
    EXPECT_EQ(TRC::GetDVDErrorState(nullptr), c.error);
    // Derived from the table: everything but ready and busy is an error. DVD_STATE_PAUSING, for
    // instance, is classified as busy, is no error, and so comes out of the quick check as ready.
    const bool error = c.error != TRC::WiiDVD_Ready && c.error != TRC::WiiDVD_Busy;
    EXPECT_EQ(TRC::IsDVDError(c.error), error);
    // A quick check reports errors only; a busy drive counts as ready when
    // the caller does not wait.
    EXPECT_EQ(TRC::QuickDVDStateCheck(nullptr, true), error ? c.error : TRC::WiiDVD_Ready);
  }
  // While a shutdown is pending no error is reported, so waits give up.
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  // The drive still has no disc here, so the ready answers that follow can only come from the
  // pending shutdown.
  Platform::PressPowerButton();
  EXPECT_EQ(TRC::QuickDVDStateCheck(nullptr, false), TRC::WiiDVD_Ready);
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, false), TRC::WiiDVD_Ready);
  EXPECT_TRUE(screen.Texts().empty());
}

// Each case differs in drive state or TV format. With "0" the text says "disc", while "1", "2" and
// "5" give "Disc".
TEST_F(DiscErrorTest, EachDriveStateShowsItsMessageWhileTheVolumeIsMuted) {
  struct Case {
    s32 drive;
    const char* tv;
    WiiDVDError error;
    const char* text;
  } cases[] = {
      {DVD_STATE_NO_DISK, "0", TRC::WiiDVD_NoDisk, "Please insert the Fitness disc."},
      {DVD_STATE_COVER_OPEN, "1", TRC::WiiDVD_NoDisk, "Please insert the Fitness Disc."},
      {DVD_STATE_WRONG_DISK, "5", TRC::WiiDVD_WrongDisk, "Please insert the Fitness Disc."},
      {DVD_STATE_WRONG_DISK, "0", TRC::WiiDVD_WrongDisk, "Please insert the Fitness disc."},
      {DVD_STATE_RETRY, "0", TRC::WiiDVD_RetryError,
       "The disc could not be read. Refer to the Wii Operations Manual for details."},
      // Only NTSC selects the lower-case texts; MPAL takes the other ones.
      {DVD_STATE_RETRY, "2", TRC::WiiDVD_RetryError,
       "The Disc could not be read. Refer to the Wii Operations Manual for details."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Restarts the frame count that RecoverAfter compares with. Without this the second case would
    // begin at frame 4, never reach the equality with 3, and its wait would not end.
    screen.texts.clear();
    screen.threadNames.clear();
    Platform::AX::Reset();
    // A non-zero volume, so that both the mute and the later return to exactly this value can be
    // seen.
    AXSetMasterVolume(0x6000);
    Platform::Settings::Set(Platform::Settings::TvFormat, c.tv);
    Platform::DVD::SetDriveState(c.drive);
    screen.onTextFrame = RecoverAfter(3);

    // The wait returns the error it met, although the drive is ready again by the time it returns.
    EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), c.error);
    ASSERT_EQ(screen.texts.size(), 3u);
    for (const std::string& t : screen.texts) EXPECT_EQ(t, c.text);
    for (const std::string& n : screen.threadNames) EXPECT_EQ(n, "WiiDVDError");
    // Priorities and scratch sizes are not cleared between the cases, so the last entry is the one
    // that belongs to this case.
    EXPECT_EQ(screen.priorities.back(), System::ConsolePriority(System::TP_HIGHEST));
    EXPECT_EQ(screen.scratchSizes.back(), 0x20000);

    // Muted after the screen, until the sound code sets it back once.
    EXPECT_EQ(AXGetMasterVolume(), 0);
    EXPECT_TRUE(TRC::RestorePreviousMasterVolume());
    EXPECT_EQ(AXGetMasterVolume(), 0x6000);
    // The saved volume is used up by the first restore. A second one reports that there was
    // nothing to do and leaves the volume alone.
    EXPECT_FALSE(TRC::RestorePreviousMasterVolume());
    EXPECT_EQ(AXGetMasterVolume(), 0x6000);
  }
  EXPECT_FALSE(Graphics::renderThreadCriticalSection.GetOwner());  // the screen gave the lock back
}

TEST_F(DiscErrorTest, ErrorThreadYieldsWhileTheConsoleSettingsAreBusy) {
  // The settings are read by another part of the console: a thread that
  // waits for them must let it run.
  constexpr int kBusyPolls = 20000;
  // Set before the reset below, and both are undone at the end, since this fixture's own teardown
  // restores only the TV format.
  Platform::Settings::Set(Platform::Settings::ScBusyPolls, std::to_string(kBusyPolls).c_str());
  Platform::SC::Reset();
  // Stays at -1 if no frame is ever drawn, which fails the comparison below instead of passing
  // unnoticed.
  s64 yields = -1;
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  screen.onTextFrame = [&](int n) {
    // The hook runs on the error thread, so this is that thread's own count. By the first text
    // frame it must already include the polls made while the settings were busy.
    if (n == 1) yields = Platform::YieldCountOfThisThread();
    if (n == 2) Platform::DVD::SetDriveState(DVD_STATE_END);
  };
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_NoDisk);
  EXPECT_GE(yields, kBusyPolls) << "the error thread spun without yielding";
  Platform::Settings::Set(Platform::Settings::ScBusyPolls, nullptr);
  Platform::SC::Reset();
}

// Being busy is not a recovery. The drive turns busy at frame 2 and ready at frame 5, so frames 3
// to 5 must still carry the text of the read error.
TEST_F(DiscErrorTest, BusyDriveDuringAnErrorKeepsTheLastText) {
  Platform::DVD::SetDriveState(DVD_STATE_RETRY);
  screen.onTextFrame = [](int n) {
    if (n == 2) Platform::DVD::SetDriveState(DVD_STATE_BUSY);
    if (n == 5) Platform::DVD::SetDriveState(DVD_STATE_END);
  };
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_RetryError);
  std::vector<std::string> texts = screen.Texts();
  ASSERT_EQ(texts.size(), 5u);
  for (const std::string& t : texts)
    EXPECT_EQ(t, "The disc could not be read. Refer to the Wii Operations Manual for details.");
}

TEST_F(DiscErrorTest, DriveThatIsOnlyBusyShowsNoScreen) {
  Platform::DVD::SetDriveState(DVD_STATE_BUSY);
  // The helper is needed because no text frame comes up here, so no frame callback could make the
  // drive ready.
  std::thread drive([] {
    // The drive becomes ready once the wait has seen it busy a few times.
    const int before = Platform::DVD::DriveStatusQueries();
    // Three more status queries prove that the wait is polling a busy drive. Making it ready
    // earlier could let the wait return without having met the busy state.
    TestSupport::WaitFor([&] { return Platform::DVD::DriveStatusQueries() >= before + 3; });
    Platform::DVD::SetDriveState(DVD_STATE_END);
  });
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, false), TRC::WiiDVD_Ready);  // waits the busy drive out
  drive.join();
  // No retrace and no finished frame: the busy wait went by without bringing the display up, and
  // the volume below was never muted.
  EXPECT_EQ(Platform::VI::GetState().retraceCount, 0u);
  EXPECT_EQ(Platform::GX::CompletedFrames(), 0u);
  EXPECT_EQ(AXGetMasterVolume(), AX_UNITY_VOLUME);
  EXPECT_FALSE(TRC::RestorePreviousMasterVolume());
}

TEST_F(DiscErrorTest, TwoThreadsMeetingAnErrorGetOneScreen) {
  Memory::CreateThreadStack(64 * 1024);
  {
    TestSupport::ModuleListScope scope;
    // The module hears of thread starts and stops, so its log tells how many error threads ran.
    // Two screens would show as two pairs of calls.
    scope.Add("Watcher", System::Module::EventBit(System::Module::EventType::ThreadStart) |
                             System::Module::EventBit(System::Module::EventType::ThreadStop));
    System::ModuleManager::Create();
    TRC::SetExerciseRetryHook(&kWorkout);

    Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
    std::atomic<OSThread*> secondThread{nullptr};
    std::atomic<bool> startSecond{false};
    // Steers both threads from the screen's frames: the first frame releases the second thread,
    // and the second frame holds the screen until that thread is blocked behind it.
    screen.onTextFrame = [&](int n) {
      if (n == 1) startSecond = true;
      if (n == 2) {
        // The second thread has met the error and waits for the lock.
        TestSupport::WaitFor([&] { return secondThread.load() != nullptr; });
        // Must follow the wait for a non-null pointer, as there is no thread to examine before
        // that. Only once it is blocked may the drive recover, or the second thread might never
        // meet the error.
        TestSupport::WaitUntilBlocked(secondThread.load());
        Platform::DVD::SetDriveState(DVD_STATE_END);
      }
    };
    // Busy is neither of the expected results, so a result that was never assigned fails the
    // checks.
    WiiDVDError first = TRC::WiiDVD_Busy, second = TRC::WiiDVD_Busy;
    std::thread a([&] { first = TRC::WaitForGoodDVDState(nullptr, true); });
    // Thread b starts only after a frame has been drawn, which settles that a is the one that owns
    // the screen.
    TestSupport::WaitFor([&] { return startSecond.load(); });
    std::thread b([&] {
      // Published before the wait, because the thread cannot do it once it is blocked.
      secondThread = OSGetCurrentThread();
      second = TRC::WaitForGoodDVDState(nullptr, true);
    });
    a.join();
    b.join();

    EXPECT_EQ(first, TRC::WiiDVD_NoDisk);
    EXPECT_EQ(second, TRC::WiiDVD_Ready);  // the drive was ready when its turn came
    EXPECT_EQ(scope.Calls(), (std::vector<std::string>{"Watcher/ThreadStart/0", "Watcher/ThreadStop/0"}));
    // The exercise is restarted by the thread that showed the screen and not again by the one that
    // queued behind it.
    EXPECT_EQ(gRetries, 1);
  }
  Memory::DestroyThreadStack();
}

// A retry needs a missing or unreadable disc, an exercise under way, no pause, no full-screen
// movie and a registered hook. Each case after the first two takes one of these away and expects
// 0.
TEST_F(DiscErrorTest, AnErrorDuringAnExerciseRestartsItOnce) {
  struct Case {
    const char* name;
    s32 drive;
    bool exercising, paused, movie, hooks;
    int retries;
  } cases[] = {
      {"no disc while exercising", DVD_STATE_NO_DISK, true, false, false, true, 1},
      {"unreadable disc while exercising", DVD_STATE_RETRY, true, false, false, true, 1},
      {"wrong disc", DVD_STATE_WRONG_DISK, true, false, false, true, 0},
      {"no exercise under way", DVD_STATE_NO_DISK, false, false, false, true, 0},
      {"game paused", DVD_STATE_NO_DISK, true, true, false, true, 0},
      {"full-screen movie", DVD_STATE_NO_DISK, true, false, true, true, 0},
      {"no workout registered", DVD_STATE_NO_DISK, true, false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gRetries = 0;
    gExercising = c.exercising;
    gPaused = c.paused;
    TRC::SetExerciseRetryHook(c.hooks ? &kWorkout : nullptr);
    // The unary plus turns the lambda into a plain function pointer, which gives the two branches
    // of the conditional a common type.
    TRC::SetGamePausedQuery(c.hooks ? +[] { return gPaused.load(); } : nullptr);
    TRC::SetWasFMVPlaying(c.movie);
    Platform::DVD::SetDriveState(c.drive);
    // Not a possible count, so a screen that never drew would fail the comparison after the wait.
    int retriesAtFirstFrame = -1;
    screen.onTextFrame = [&](int n) {
      if (n == 1) retriesAtFirstFrame = gRetries;
      if (n == 2) Platform::DVD::SetDriveState(DVD_STATE_END);
    };
    // The callback acts on frames 1 and 2, so each case has to start counting from an empty log.
    screen.texts.clear();
    EXPECT_NE(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_Ready);
    EXPECT_EQ(gRetries, c.retries);
    EXPECT_EQ(retriesAtFirstFrame, c.retries);  // before the screen, not after
  }
  // The movie's mark lasts for one error only.
  gRetries = 0;
  gExercising = true;
  gPaused = false;
  TRC::SetExerciseRetryHook(&kWorkout);
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  screen.texts.clear();
  screen.onTextFrame = RecoverAfter(1);
  TRC::WaitForGoodDVDState(nullptr, true);
  EXPECT_EQ(gRetries, 1);
}

// The drive never recovers here, so only the shutdown can end the wait. Exactly two frames means
// that nothing more was drawn after the button press at frame 2.
TEST_F(DiscErrorTest, ShutdownDuringTheScreenEndsItAtOnce) {
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  screen.onTextFrame = [](int n) {
    if (n == 2) Platform::PressResetButton();
  };
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_NoDisk);
  EXPECT_EQ(screen.Texts().size(), 2u);
  EXPECT_TRUE(TRC::IsShutdownInProgress());
  // The plain state query reports the drive even during a shutdown, unlike the quick check, which
  // then answers ready.
  EXPECT_EQ(TRC::GetDVDErrorState(nullptr), TRC::WiiDVD_NoDisk);  // the drive is still out
  EXPECT_FALSE(Graphics::renderThreadCriticalSection.GetOwner());
}

// The delayed check returns the error and leaves a note instead of drawing. The forced check uses
// up that note, shows the screen and waits, so a further forced check has nothing to do.
TEST_F(DiscErrorTest, DelayedErrorIsShownByTheNextForcedCheck) {
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  EXPECT_EQ(TRC::DVDStateCheckDelayedError(nullptr, true), TRC::WiiDVD_NoDisk);
  EXPECT_TRUE(screen.Texts().empty());  // nothing shown yet
  EXPECT_TRUE(TRC::IsForcedDVDCheckPending());

  screen.onTextFrame = RecoverAfter(2);
  TRC::DoForcedDVDCheck();  // the step loop, on the main thread
  EXPECT_FALSE(TRC::IsForcedDVDCheckPending());
  // Two frames of the error, then as many as the drive thread takes to serve
  // the test read (busy: the text stays), which depends on the host's load.
  std::vector<std::string> texts = screen.Texts();
  ASSERT_GE(texts.size(), 2u);
  for (const std::string& t : texts) EXPECT_EQ(t, "Please insert the Fitness disc.");

  TRC::DoForcedDVDCheck();  // nothing noted: no test read
  EXPECT_EQ(screen.Texts().size(), texts.size());
  EXPECT_EQ(TRC::DVDStateCheckDelayedError(nullptr, true), TRC::WiiDVD_Ready);
  EXPECT_FALSE(TRC::IsForcedDVDCheckPending());
}

TEST_F(DiscErrorTest, DiscWrapperReadsThroughTheErrorScreen) {
  const std::vector<unsigned char> data = TestSupport::PatternBytes(96, 7);
  WriteDiscFile("data.bin", data);
  const IO::DiscErrorHook& hook = IO::GetDiscErrorHook();
  EXPECT_EQ(hook.isShutdownInProgress, &TRC::IsShutdownInProgress);

  IO::FileHandleData* h = new (Memory::GlobalHeap, eMemMgrTag_IO) IO::FileHandleData;
  // Disc reads need a 32-byte aligned buffer and a length in multiples of 32; 96 is three such
  // units.
  unsigned char* buffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, 96, 32);
  ASSERT_TRUE(IO::DVDWrap::Open("data.bin", h));
  // Injected after the open, so that the read is the request that meets the open cover.
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_COVER_OPEN, 12);
  // The caller sees a complete read of 96 bytes and no trace of the error, because the wrapper
  // waits behind the screen and carries on afterwards.
  EXPECT_EQ(IO::DVDWrap::Read(h, buffer, 96, 0), 96);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer));
  IO::DVDWrap::Close(h);
  std::vector<std::string> texts = screen.Texts();
  ASSERT_FALSE(texts.empty());
  // Only the first text is compared and the number of frames is left open.
  EXPECT_EQ(texts.front(), "Please insert the Fitness disc.");
  DeleteArray(Memory::GlobalHeap, buffer, 96);
  Memory::Delete(Memory::GlobalHeap, h);
}

TEST_F(DiscErrorTest, MessagesFollowTheErrorAndFitTheBuffer) {
  char buffer[128];
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {TRC::WiiDVD_NoDisk, "Please insert the Fitness disc."},
      {TRC::WiiDVD_Busy, ""},
      {TRC::WiiDVD_Ready, "BAD_MESSAGE Unknown error.  You should never see this.  BAD_MESSAGE"},
      {9, "BAD_MESSAGE Unknown error.  You should never see this.  BAD_MESSAGE"},
  };
  for (const Case& c : cases) {
    // The result is the text's length without its terminator. A value outside the known errors,
    // such as 9, gives the same text as ready, while busy gives an empty one.
    int n = TRC::GetErrorMessage(static_cast<WiiDVDError>(c.error), 1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(n, static_cast<int>(std::string(c.text).size()));
  }
  // A size of 11 leaves room for ten characters and the terminator, so the text is cut after
  // "Please ins" and the result is the cut length.
  EXPECT_EQ(TRC::GetErrorMessage(TRC::WiiDVD_NoDisk, 1, buffer, 11), 10);
  EXPECT_STREQ(buffer, "Please ins");
  game.reset();  // before the game names itself
  TRC::GetErrorMessage(TRC::WiiDVD_NoDisk, 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Please insert the UnknownGame disc.");
}

TEST_F(DiscErrorTest, SoundCallbacksAreCalledWhenSet) {
  // Static, because the callbacks below capture nothing and could not reach ordinary locals. They
  // are zeroed separately so that a repeated run starts afresh.
  static int pauses, unpauses;
  pauses = unpauses = 0;
  TRC::PauseSound();
  TRC::UnpauseSound();  // none set: nothing happens
  TRC::SetSoundControlCallbacks([] { ++pauses; }, [] { ++unpauses; });
  TRC::PauseSound();
  TRC::PauseSound();
  TRC::UnpauseSound();
  // Two pauses in a row reach the callback twice: calls are passed on as they come, not merged or
  // paired.
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(unpauses, 1);
}

// The error screen stops the controllers' motors.
class DiscErrorRumbleTest : public TestSupport::PadTest {
  Platform::GX::Recorder gxLog_;  // the screen's texts are read from the pipe's log
};

// This fixture builds on the pad support and not on the disc fixture, so the test connects the
// log, the service and the retrace hook itself and undoes it at the end.
TEST_F(DiscErrorRumbleTest, ErrorScreenStopsRumble) {
  TestSupport::GlyphTable glyphs;
  ScreenLog screen;
  screen.glyphs = &glyphs;
  screen.onTextFrame = RecoverAfter(1);
  gScreen = &screen;
  TestSupport::ResetConsoleRequirements();
  Platform::VI::SetRetraceHook(OnRetrace);
  Platform::Pad::SetRecordingEndedHook([] {});

  Load("0 0 connect\n" + TestSupport::Samples(0, 0, 1, "") + TestSupport::Samples(1, 0, 1, ""));
  Start();
  Step();
  IO::Pad* pad = IO::GetAttachedPadFromPort(0);
  ASSERT_NE(pad, nullptr);
  pad->device->StartRumble(0, 1.0f);
  // The motor has to be running before the error, or finding it off afterwards would prove
  // nothing.
  ASSERT_TRUE(Platform::Pad::MotorOn(0));

  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  EXPECT_EQ(TRC::WaitForGoodDVDState(nullptr, true), TRC::WiiDVD_NoDisk);
  EXPECT_FALSE(Platform::Pad::MotorOn(0));
  EXPECT_EQ(screen.Texts().size(), 1u);

  TestSupport::TakeDownConsoleRequirements();
  // The log is a local of this test, so the global pointer must not outlive it.
  gScreen = nullptr;
  Platform::DVD::SetDriveState(DVD_STATE_END);
}

}  // namespace
