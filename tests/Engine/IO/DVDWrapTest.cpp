/*
 * Drives the disc read wrapper against a simulated drive: opening, reading, seeking, waiting out
 * drive errors and giving up at a shutdown. The fixture installs a hook that counts state checks
 * and bases its shutdown answer on that count, so a test can choose how long a wait lasts before
 * it is abandoned. Each test writes files to the fixture's disc, may inject an error or a result,
 * calls the wrapper, then checks the return value, the handle's position, the request counts or
 * the captured reports.
 */
#include "Engine/IO/File/Wii/DVDWrap.h"
#include "Engine/IO/File/Wii/DiscErrorHook.h"

#include "Engine/Memory/Memory.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/DiscFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using TestSupport::PatternBytes;

// Captures the report output.
std::string gReports;
void CaptureReport(const char* text) { gReports += text; }

// A service that counts its waits and declares a shutdown after a number of
// drive-state checks (or never, with -1).
std::atomic<int> gChecks{0};
std::atomic<int> gShutdownAfter{-1};
int CountingState(DVDFileInfo* f) {
  // Counts first and then leaves the answer to the default hook, so the ordinary state logic still
  // runs under the count.
  ++gChecks;
  return IO::defaultDiscErrorHook.getDVDErrorState(f);
}
// With 10 this turns true from the tenth check on; with 0 it is true at once, because a count of 0
// already satisfies it.
bool ShutdownAfterChecks() { return gShutdownAfter >= 0 && gChecks >= gShutdownAfter; }
const IO::DiscErrorHook kCountingHook = {CountingState, IO::defaultDiscErrorHook.waitForGoodDVDState,
                                         IO::defaultDiscErrorHook.dvdStateCheckDelayedError,
                                         IO::defaultDiscErrorHook.showDiscError, ShutdownAfterChecks};

class DVDWrapTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    // The reports and both counters are globals that outlive a test, so an earlier shutdown or
    // report would carry over without these resets.
    gReports.clear();
    gChecks = 0;
    gShutdownAfter = -1;
    Platform::SetReportSink(CaptureReport);
    IO::SetDiscErrorHook(&kCountingHook);
    handle = new (Memory::GlobalHeap, eMemMgrTag_IO) IO::FileHandleData;
    // The DVD library requires read buffers aligned to 32 bytes.
    buffer = NewArray<unsigned char>(Memory::GlobalHeap, eMemMgrTag_IO, 256, 32);
  }
  void TearDown() override {
    IO::SetDiscErrorHook(nullptr);
    Platform::SetReportSink(nullptr);
    DeleteArray(Memory::GlobalHeap, buffer, 256);
    Memory::Delete(Memory::GlobalHeap, handle);
    DiscFixture::TearDown();
  }

  IO::FileHandleData* handle = nullptr;
  unsigned char* buffer = nullptr;
};

TEST_F(DVDWrapTest, ReadsAdvanceThePositionAndSeeksSetIt) {
  auto bytes = PatternBytes(200);
  WriteDiscFile("f.bin", bytes);
  ASSERT_TRUE(IO::DVDWrap::Open("f.bin", handle));
  EXPECT_EQ(handle->curPos, 0);
  EXPECT_EQ(IO::DVDWrap::Read(handle, buffer, 64, handle->curPos), 64);
  EXPECT_EQ(handle->curPos, 64);
  // Continues at 64, where the first read stopped, and fills the second half of the buffer, so the
  // 128-byte comparison covers both reads.
  EXPECT_EQ(IO::DVDWrap::ReadPrio(handle, buffer + 64, 64, handle->curPos, 0), 64);
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 128));

  EXPECT_TRUE(IO::DVDWrap::Seek(handle, 192, false));
  EXPECT_EQ(handle->curPos, 192);
  EXPECT_EQ(Platform::DVD::ServedCount(), 2) << "a seek without the head moves nothing";
  EXPECT_TRUE(IO::DVDWrap::Seek(handle, 32, true));
  // Moving the head costs one request, which brings the two reads to three.
  EXPECT_EQ(Platform::DVD::ServedCount(), 3);
  EXPECT_FALSE(IO::DVDWrap::Seek(handle, 300, true)) << "outside the file";
  EXPECT_EQ(handle->curPos, 32) << "a failed seek keeps the position";

  Platform::DVD::InjectReadResult(DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(IO::DVDWrap::Read(handle, buffer, 32, handle->curPos), DVD_RESULT_FATAL_ERROR);
  EXPECT_EQ(handle->curPos, 32) << "a failed read keeps the position";
  EXPECT_TRUE(IO::DVDWrap::Close(handle));
  EXPECT_FALSE(IO::DVDWrap::Open("missing.bin", handle));
  EXPECT_FALSE(IO::DVDWrap::Open("../f.bin", handle));
}

TEST_F(DVDWrapTest, DriveErrorDuringAReadIsWaitedOutAndTheReadCompletes) {
  auto bytes = PatternBytes(128);
  WriteDiscFile("f.bin", bytes);
  ASSERT_TRUE(IO::DVDWrap::Open("f.bin", handle));
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_NO_DISK, 25);
  EXPECT_EQ(IO::DVDWrap::Read(handle, buffer, 128, 0), 128);
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data(), 128));
  // The injected error lasts for 25 checks, so the read has to poll at least that often before it
  // can finish.
  EXPECT_GE(gChecks.load(), 25);
  EXPECT_NE(gReports.find("Disc error 1: waiting for the drive"), std::string::npos) << gReports;
  EXPECT_NE(gReports.find("Disc drive ready again"), std::string::npos) << gReports;
  IO::DVDWrap::Close(handle);
}

TEST_F(DVDWrapTest, ShutdownAbandonsWaitsWithMinusThree) {
  WriteDiscFile("f.bin", PatternBytes(64));
  ASSERT_TRUE(IO::DVDWrap::Open("f.bin", handle));
  // A drive that never recovers: the shutdown ends the wait and cancels.
  Platform::DVD::SetDriveState(DVD_STATE_RETRY);
  // The drive stays in the retry state, so only the tenth state check can end the read's wait.
  gShutdownAfter = 10;
  EXPECT_EQ(IO::DVDWrap::Read(handle, buffer, 64, 0), IO::DVDWrap::kShutdownResult);
  EXPECT_EQ(Platform::DVD::QueuedRequests(), 0) << "the request was cancelled";
  EXPECT_EQ(handle->curPos, 0);
  EXPECT_FALSE(handle->done);
  Platform::DVD::SetDriveState(DVD_STATE_END);
  // While the shutdown is pending, reads and seeks give up at once.
  EXPECT_EQ(IO::DVDWrap::Read(handle, buffer, 64, 0), IO::DVDWrap::kShutdownResult);
  // The check count never falls back, so the shutdown still answers true although the drive is
  // good again.
  EXPECT_FALSE(IO::DVDWrap::Seek(handle, 0, false));
  EXPECT_EQ(Platform::DVD::ServedCount(), 0);
  IO::DVDWrap::Close(handle);
}

TEST_F(DVDWrapTest, ForcedTestReadsSeeTheDriveState) {
  WriteDiscFile("boot.ini", PatternBytes(40));
  EXPECT_FALSE(IO::DVDWrap::ForceTestReadDelayedError("boot.ini"));
  // A missing file answers false as well, so false means no drive error was met, not that the file
  // was read.
  EXPECT_FALSE(IO::DVDWrap::ForceTestReadDelayedError("missing.ini"));

  // The delayed check only notes the error; the drive stays in it until the
  // forced test read waits it out.
  Platform::DVD::InjectErrorOnNextRequest(DVD_STATE_WRONG_DISK, 20);
  EXPECT_TRUE(IO::DVDWrap::ForceTestReadDelayedError("boot.ini"));
  EXPECT_NE(gReports.find("Disc error 2 noted"), std::string::npos) << gReports;
  // This has to be checked before the forced read below, because reports accumulate and that read
  // adds the waiting text.
  EXPECT_EQ(gReports.find("waiting"), std::string::npos) << gReports;
  IO::DVDWrap::ForceTestRead("boot.ini");  // returns once the drive is ready
  EXPECT_NE(gReports.find("Disc error 2: waiting"), std::string::npos) << gReports;
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);

  // Zero declares the shutdown whatever the number of checks made so far.
  gShutdownAfter = 0;
  Platform::DVD::SetDriveState(DVD_STATE_RETRY);
  EXPECT_FALSE(IO::DVDWrap::ForceTestReadDelayedError("boot.ini")) << "nothing during a shutdown";
  Platform::DVD::SetDriveState(DVD_STATE_END);
}

}  // namespace
