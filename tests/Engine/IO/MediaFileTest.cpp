#include "Engine/IO/File/MediaCmd.h"
#include "Engine/IO/File/MediaFile.h"
#include "Engine/IO/File/Wii/MediaHandlerLFS.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/StartupConfig.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/Handshake.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using IO::MediaError;
using IO::MediaFile;
using IO::MediaObject;
using TestSupport::PatternBytes;

// Polls the way the main thread does, once per update.
bool PollDone(MediaObject& mo) {
  return TestSupport::PollUntil([&] { return mo.GetStatus() != MediaObject::STATUS_BUSY; });
}

using TestSupport::WaitFor;

struct CountingCB : MediaObject::CB {
  std::atomic<int> calls{0};
  std::atomic<int> last{-1};
  // The owner's status while the callback ran: the status is published
  // last, so the owner never sees a request finished while the media thread
  // still reads the object.
  MediaObject* owner = nullptr;
  std::atomic<int> statusSeen{-1};
  void Complete(Status s) override {
    last = s;
    if (owner) statusSeen = owner->GetStatus();
    ++calls;
  }
};

// Brings the media modules up (the thread starts) and down around each test.
class MediaFileTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    System::LoadDefaultStartupConfig();
    IO::mediaModule.Startup(0);
    IO::mediaModuleLFS.Startup(0);
    IO::mediaModule.Startup(1);
    buffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, kBuffer, 32);
  }
  void TearDown() override {
    IO::mediaModule.Shutdown(0);
    IO::mediaModuleLFS.Shutdown(0);
    DeleteArray(Memory::GlobalHeap, buffer, kBuffer);
    DiscFixture::TearDown();
  }

  bool Open(MediaFile& f, const char* name, MediaObject::enPriority prio = MediaObject::PRIORITY_NORMAL) {
    if (!f.OpenAsync(name, 1, IO::MEDIA_TGT_HDLOCAL, prio, nullptr)) return false;
    return PollDone(f) && f.GetStatus() == MediaObject::STATUS_READY;
  }
  bool Close(MediaFile& f) { return f.CloseAsync() && PollDone(f) && f.GetStatus() == MediaObject::STATUS_READY; }

  static constexpr int kBuffer = 64 * 1024;
  unsigned char* buffer = nullptr;
};

TEST_F(MediaFileTest, ReadsAFileWholeAndInPiecesWhileTheMainThreadPolls) {
  auto bytes = PatternBytes(40000);
  WriteDiscFile("data/big.bin", bytes);
  MediaFile f;
  // The callback holds the media thread until the test lets it go: the
  // status is published after it returns, so the open is busy from the send
  // until then.
  struct HeldCB : CountingCB {
    std::atomic<bool> entered{false}, letGo{false};
    void Complete(Status s) override {
      CountingCB::Complete(s);
      entered = true;
      WaitFor([&] { return letGo.load(); });
    }
  } cb;
  cb.owner = &f;
  ASSERT_TRUE(f.OpenAsync("data/big.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, &cb));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_BUSY) << "busy right after the send";
  WaitFor([&] { return cb.entered.load(); });
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_BUSY) << "busy while the callback runs";
  cb.letGo = true;
  ASSERT_TRUE(PollDone(f));
  ASSERT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  // The callback ran on the media thread before the status was published.
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(cb.statusSeen.load(), MediaObject::STATUS_BUSY);
  EXPECT_EQ(cb.last.load(), MediaObject::CB::S_Success);
  EXPECT_NE(f.mediaData, nullptr);
  EXPECT_EQ(f.fileData.size, 40000);
  EXPECT_EQ(f.fileData.offset, 0);

  // Whole, rounded up to 32.
  const int whole = MediaFile::GetReadSize(f.fileData.size);
  EXPECT_EQ(whole, 40000);
  // The drive holds the read, so that it is seen under way.
  TestSupport::DriveHold hold;
  hold.Hold();
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), whole));
  WaitFor([] { return Platform::DVD::QueuedRequests() == 1; });
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_BUSY) << "busy while the drive holds the read";
  hold.Release();
  ASSERT_TRUE(PollDone(f));
  ASSERT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 40000));

  // In pieces from the start.
  std::memset(buffer, 0, kBuffer);
  ASSERT_TRUE(f.SeekAsync(MediaFile::ORIGIN_START, 0) && PollDone(f));
  for (int off = 0; off < 40000; off += 8000) {
    ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer) + off, 8000));
    ASSERT_TRUE(PollDone(f));
    ASSERT_EQ(f.GetStatus(), MediaObject::STATUS_READY) << off;
  }
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 40000));

  ASSERT_TRUE(Close(f));
  EXPECT_EQ(f.mediaData, nullptr);
  // The same object opens again with a new job.
  ASSERT_TRUE(Open(f, "data/big.bin"));
  EXPECT_NE(f.mediaData, nullptr);
  ASSERT_TRUE(Close(f));
}

// The program's set-up on the fixed-step clock: a request has finished, its
// callback and the requests that callback made included, when the call that
// made it returns, so a poll later in the step sees the same status however
// the host schedules the media thread. The callback's own request, made on
// the media thread, does not wait for itself.
TEST_F(MediaFileTest, OnTheFixedStepClockARequestIsCompleteWhenItsCallReturns) {
  WriteDiscFile("data/first.bin", PatternBytes(3000));
  WriteDiscFile("data/second.bin", PatternBytes(5000));
  Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  Platform::SetFixedStepSettleCheck([] { return MediaObject::OutstandingRequests() > 0; });
  IO::CmdQueue::SetCommitHook(Platform::WaitForFixedStepSettle);
  TestSupport::ReportCapture reports;

  MediaFile first, second;
  struct OpensTheSecond : MediaObject::CB {
    MediaFile* next = nullptr;
    std::atomic<int> calls{0};
    void Complete(Status) override {
      ++calls;
      next->OpenAsync("data/second.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, nullptr);
    }
  } cb;
  cb.next = &second;
  ASSERT_TRUE(first.OpenAsync("data/first.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, &cb));
  EXPECT_EQ(first.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(second.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(second.fileData.size, 5000);
  ASSERT_TRUE(first.ReadAsync(reinterpret_cast<char*>(buffer), MediaFile::GetReadSize(first.fileData.size)));
  EXPECT_EQ(first.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(0, std::memcmp(buffer, PatternBytes(3000).data(), 3000));
  EXPECT_FALSE(reports.Has("waited")) << reports.text();

  IO::CmdQueue::SetCommitHook(nullptr);
  Platform::SetFixedStepSettleCheck(nullptr);
  Platform::UseRealClock();
  EXPECT_TRUE(Close(first));
  EXPECT_TRUE(Close(second));
}

// The host serves the media thread late: the drive holds the read that the
// game's thread sends until the test lets it go, once the call has either
// returned or is waiting for the media thread's work to settle. With the
// real clock the call returns at once and the read is still running; with
// the program's set-up on the fixed-step clock the call returns only once the
// read has finished.
std::atomic<int> gSettleLooks{0};

TEST_F(MediaFileTest, OnTheFixedStepClockALateReadIsWaitedForBeforeTheCallReturns) {
  auto bytes = PatternBytes(64, 5);
  WriteDiscFile("a.bin", bytes);
  struct Game : System::Thread::Runnable {
    MediaFile file;
    char* buffer = nullptr;
    std::atomic<int> seen{-1};
    std::atomic<bool> returned{false};
    void Run() override {
      file.ReadAsync(buffer, 64);
      seen = file.GetStatus();
      returned = true;
    }
  };
  const struct Case {
    bool fixedClock;
    bool returnsWhileTheDriveHolds;
    MediaObject::enOpStatus seen;
  } cases[] = {{false, true, MediaObject::STATUS_BUSY}, {true, false, MediaObject::STATUS_READY}};
  IO::CmdQueue::SetCommitHook(Platform::WaitForFixedStepSettle);
  Platform::SetFixedStepSettleCheck([] {
    ++gSettleLooks;
    return MediaObject::OutstandingRequests() > 0;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixedClock ? "fixed-step clock" : "real clock");
    Game game;
    game.buffer = reinterpret_cast<char*>(buffer);
    std::memset(buffer, 0, 64);
    ASSERT_TRUE(Open(game.file, "a.bin"));
    if (c.fixedClock) Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    gSettleLooks = 0;
    Platform::DVD::HoldDrive(true);
    System::Thread thread;
    ASSERT_TRUE(thread.Create("Game", 0, 0, 0, 0, System::TP_NORMAL));
    thread.Start(&game);
    WaitFor([&] { return game.returned.load() || (gSettleLooks.load() > 0 && Platform::DVD::QueuedRequests() == 1); });
    EXPECT_EQ(game.returned.load(), c.returnsWhileTheDriveHolds);
    Platform::DVD::HoldDrive(false);
    thread.WaitForStop();
    thread.Destroy();
    Platform::UseRealClock();
    EXPECT_EQ(game.seen.load(), c.seen);
    ASSERT_TRUE(PollDone(game.file));
    EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 64));
    ASSERT_TRUE(Close(game.file));
  }
  IO::CmdQueue::SetCommitHook(nullptr);
  Platform::SetFixedStepSettleCheck(nullptr);
}

TEST_F(MediaFileTest, SeeksFromEachOrigin) {
  auto bytes = PatternBytes(256);
  WriteDiscFile("s.bin", bytes);
  MediaFile f;
  ASSERT_TRUE(Open(f, "s.bin"));
  struct Step {
    MediaFile::enSeekOrigin origin;
    int offset;
    int expectedPos;
  } steps[] = {
      {MediaFile::ORIGIN_START, 64, 64}, {MediaFile::ORIGIN_CURR, 32, 96}, {MediaFile::ORIGIN_END, 0, 256},
      {MediaFile::ORIGIN_END, 64, 192},  {MediaFile::ORIGIN_CURR, -96, 96},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(f.SeekAsync(s.origin, s.offset) && PollDone(f));
    ASSERT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
    // The next read starts at the new position (unless it is the end).
    if (s.expectedPos + 32 <= 256) {
      ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 32) && PollDone(f));
      EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + s.expectedPos, 32)) << s.expectedPos;
      ASSERT_TRUE(f.SeekAsync(MediaFile::ORIGIN_CURR, -32) && PollDone(f));
    }
  }
  ASSERT_TRUE(Close(f));
}

TEST_F(MediaFileTest, FailuresEndInTheErrorStatus) {
  WriteDiscFile("a.bin", PatternBytes(100));
  MediaFile f;
  CountingCB cb;

  // Missing file: error, no job, callback told once.
  ASSERT_TRUE(f.OpenAsync("missing.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, &cb));
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_OPEN_FAIL);
  EXPECT_EQ(f.mediaData, nullptr);
  EXPECT_EQ(cb.calls.load(), 1);
  EXPECT_EQ(cb.last.load(), MediaObject::CB::S_Error);
  EXPECT_EQ(f.callBack, nullptr);

  // A name outside the disc fails the same way.
  ASSERT_TRUE(f.OpenAsync("../a.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, nullptr));
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.error.errCode, MediaError::ERR_OPEN_FAIL);

  // A request for a file without a job: the error status, not a crash.
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 32));
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_READ_FAIL);
  ASSERT_TRUE(f.CloseAsync() && PollDone(f));
  EXPECT_EQ(f.error.errCode, MediaError::ERR_CLOSE_FAIL);

  // A file that was never opened fails at once.
  MediaFile never;
  EXPECT_FALSE(never.ReadAsync(reinterpret_cast<char*>(buffer), 32));
  EXPECT_EQ(never.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(never.error.errCode, MediaError::ERR_READ_FAIL);

  ASSERT_TRUE(Open(f, "a.bin"));
  // Opening it again is refused, and the file it has stays open.
  WriteDiscFile("b.bin", PatternBytes(100, 2));
  IO::MediaData* job = f.mediaData;
  ASSERT_TRUE(f.OpenAsync("b.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, nullptr));
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_OPEN_FAIL);
  EXPECT_EQ(f.mediaData, job);
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 96) && PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(0, std::memcmp(buffer, PatternBytes(100).data(), 96)) << "still a.bin";
  // Short read: past the padded end.
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 160) && PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_READ_FAIL);
  // An injected disc failure.
  Platform::DVD::InjectReadResult(DVD_RESULT_FATAL_ERROR);
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 32) && PollDone(f));
  EXPECT_EQ(f.error.errCode, MediaError::ERR_READ_FAIL);
  // A write never succeeds and never reaches the disc.
  int served = Platform::DVD::ServedCount();
  IO::MediaCmd* cmd = f.handler->cmdQueue->CmdAcquire(IO::MEDIA_CMD_FILE_WRITEDATA, &f);
  cmd->writeInfo.srcBuffer = reinterpret_cast<const char*>(buffer);
  cmd->writeInfo.numBytesToWrite = 32;
  f.handler->cmdQueue->CmdCommit(cmd);
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_WRITE_FAIL);
  EXPECT_EQ(Platform::DVD::ServedCount(), served) << "the write touched the disc";
  // The file still reads after errors.
  ASSERT_TRUE(f.SeekAsync(MediaFile::ORIGIN_START, 0) && PollDone(f));
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 128) && PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_NONE);
  ASSERT_TRUE(Close(f));

  // No handler for the target: false, nothing sent, nothing changed.
  MediaFile g;
  EXPECT_FALSE(g.OpenAsync("a.bin", 1, IO::MEDIA_TGT_DVDROM, MediaObject::PRIORITY_NORMAL, &cb));
  EXPECT_EQ(g.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(g.handler, nullptr);
  EXPECT_EQ(g.callBack, nullptr);
}

TEST_F(MediaFileTest, The49thOpenFileGetsTheErrorStatus) {
  WriteDiscFile("a.bin", PatternBytes(32));
  auto files = std::make_unique<MediaFile[]>(50);
  for (int i = 0; i < IO::MediaThreadLFS::kNormalJobs; ++i) ASSERT_TRUE(Open(files[i], "a.bin")) << i;
  MediaFile& extra = files[IO::MediaThreadLFS::kNormalJobs];
  ASSERT_TRUE(extra.OpenAsync("a.bin", 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, nullptr));
  ASSERT_TRUE(PollDone(extra));
  EXPECT_EQ(extra.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(extra.error.errCode, MediaError::ERR_OPEN_FAIL);
  EXPECT_EQ(extra.mediaData, nullptr);
  // The stream bucket has its own eight.
  ASSERT_TRUE(Open(files[49], "a.bin", MediaObject::PRIORITY_STREAM));
  ASSERT_TRUE(Close(files[49]));
  // Closing one makes room.
  ASSERT_TRUE(Close(files[0]));
  ASSERT_TRUE(Open(extra, "a.bin"));
  ASSERT_TRUE(Close(extra));
  for (int i = 1; i < IO::MediaThreadLFS::kNormalJobs; ++i) ASSERT_TRUE(Close(files[i])) << i;
}

TEST_F(MediaFileTest, StreamRequestsAreServedBeforeNormalOnes) {
  WriteDiscFile("block.bin", PatternBytes(64, 1));
  WriteDiscFile("normal.bin", PatternBytes(64, 2));
  WriteDiscFile("stream.bin", PatternBytes(64, 3));
  MediaFile blocker, normal, stream;
  ASSERT_TRUE(Open(blocker, "block.bin"));
  ASSERT_TRUE(Open(normal, "normal.bin"));
  ASSERT_TRUE(Open(stream, "stream.bin", MediaObject::PRIORITY_STREAM));

  // Keep the media thread inside a read while the two requests line up.
  Platform::DVD::HoldDrive(true);
  const int before = Platform::DVD::ServedCount();
  ASSERT_TRUE(blocker.ReadAsync(reinterpret_cast<char*>(buffer), 64));
  WaitFor([] { return Platform::DVD::QueuedRequests() == 1; });
  ASSERT_TRUE(normal.ReadAsync(reinterpret_cast<char*>(buffer) + 64, 64));  // sent first
  ASSERT_TRUE(stream.ReadAsync(reinterpret_cast<char*>(buffer) + 128, 64));
  Platform::DVD::HoldDrive(false);
  ASSERT_TRUE(PollDone(blocker) && PollDone(normal) && PollDone(stream));
  for (MediaFile* f : {&blocker, &normal, &stream}) EXPECT_EQ(f->GetStatus(), MediaObject::STATUS_READY);

  const char* expected[] = {"./block.bin", "./stream.bin", "./normal.bin"};
  ASSERT_EQ(Platform::DVD::ServedCount(), before + 3);
  for (int i = 0; i < 3; ++i) {
    Platform::DVD::ServedRequest r;
    ASSERT_TRUE(Platform::DVD::GetServed(before + i, &r));
    EXPECT_STREQ(r.name, expected[i]);
  }
  EXPECT_EQ(0, std::memcmp(buffer + 64, PatternBytes(64, 2).data(), 64));
  EXPECT_EQ(0, std::memcmp(buffer + 128, PatternBytes(64, 3).data(), 64));
  for (MediaFile* f : {&blocker, &normal, &stream}) ASSERT_TRUE(Close(*f));
}

TEST_F(MediaFileTest, DriveErrorDuringAReadIsWaitedOutAndTheReadCompletes) {
  auto bytes = PatternBytes(4096);
  WriteDiscFile("a.bin", bytes);
  MediaFile f;
  ASSERT_TRUE(Open(f, "a.bin"));
  // The drive meets an open cover as it takes the read up, and reports it
  // until the cover is closed here.
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_COVER_OPEN, INT_MAX);
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 4096));
  WaitFor([] { return DVDGetDriveStatus() == DVD_STATE_COVER_OPEN; });
  // The media thread waits the error out, asking the drive again and again,
  // while the main thread polls a busy read.
  const int queries = Platform::DVD::DriveStatusQueries();
  WaitFor([&] { return Platform::DVD::DriveStatusQueries() > queries + 2; });
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_BUSY);
  Platform::DVD::SetDriveState(DVD_STATE_END);
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_NONE);
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 4096));
  ASSERT_TRUE(Close(f));
}

TEST_F(MediaFileTest, HaltWaitsUntilEveryFileIsClosed) {
  WriteDiscFile("a.bin", PatternBytes(32));
  MediaFile f;
  ASSERT_TRUE(Open(f, "a.bin"));
  IO::MediaHandler* h = IO::mediaModuleLFS.handlerLFS;
  h->ThreadSendHalt();
  // The thread has taken the halt from its queue; with a file open it goes
  // on serving (a read after the halt completes).
  WaitFor([&] { return h->cmdQueue->commChan.GetTraffic().length == 0; });
  EXPECT_FALSE(OSIsThreadTerminated(h->thread.GetOSThread())) << "stopped with a file open";
  ASSERT_TRUE(f.ReadAsync(reinterpret_cast<char*>(buffer), 32) && PollDone(f)) << "still serving";
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_READY);
  ASSERT_TRUE(Close(f));
  WaitFor([&] { return OSIsThreadTerminated(h->thread.GetOSThread()) != FALSE; });
}

TEST_F(MediaFileTest, NamesAreQualifiedWithTheContentRootAndTooLongOnesFail) {
  struct Case {
    const char* root;
    char delim;
    const char* name;
    const char* expected;
  } cases[] = {
      {".", '/', "boot.ini", "./boot.ini"},
      {".", '/', "/boot.ini", "./boot.ini"},
      {".", '/', "\\FMV\\NTSC\\a.bik", "./FMV/NTSC/a.bik"},
      {"content", '/', "sub\\x.bin", "content/sub/x.bin"},
      {"root\\dir", '\\', "a/b", "root\\dir\\a\\b"},
  };
  for (const Case& c : cases) {
    System::config->io.mediaIO.contentRoot = c.root;
    System::config->io.mediaIO.pathDelim = c.delim;
    char buf[IO::kMediaNameLength];
    EXPECT_TRUE(IO::MediaCmdOpen::FullyQualify(buf, sizeof buf, c.name));
    EXPECT_STREQ(buf, c.expected);
  }
  System::LoadDefaultStartupConfig();

  // 253 characters after "./" fit exactly; one more does not fit, and the
  // open fails instead of opening the cut name (which exists).
  std::string fits(253, 'n');
  std::string tooLong(254, 'n');
  char buf[IO::kMediaNameLength];
  EXPECT_TRUE(IO::MediaCmdOpen::FullyQualify(buf, sizeof buf, fits.c_str()));
  EXPECT_FALSE(IO::MediaCmdOpen::FullyQualify(buf, sizeof buf, tooLong.c_str()));
  EXPECT_STREQ(buf, "");

  std::string longName = "sub/" + std::string(200, 'f') + std::string(60, 'g');
  WriteDiscFile(longName.substr(0, 253), PatternBytes(32));  // what a cut name would open
  MediaFile f;
  ASSERT_TRUE(f.OpenAsync(longName.c_str(), 1, IO::MEDIA_TGT_HDLOCAL, MediaObject::PRIORITY_NORMAL, nullptr));
  ASSERT_TRUE(PollDone(f));
  EXPECT_EQ(f.GetStatus(), MediaObject::STATUS_ERROR);
  EXPECT_EQ(f.error.errCode, MediaError::ERR_OPEN_FAIL);
}

}  // namespace
