// A program that returns from main ends, whatever platform threads it started
// (the storage thread, the drive thread, the frame writer) and whatever they
// wait on.
//
// The test runs its own program again, filtered to itself, with the case to
// run in the environment; the child uses one part of the platform, says so on
// standard error (the handshake), and returns from the test, so the test main
// returns from main and the process runs its exit. The parent checks that the
// child ended, with status 0.
#include "Platform/DVD/DVD.h"
#include "Platform/Host/FrameDump.h"
#include "Platform/NAND/NAND.h"
#include "Platform/VI/VI.h"

#include "tests/Support/DiscFixture.h"
#include "tests/Support/Handshake.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr char kCaseVariable[] = "PROGRAM_END_TEST_CASE";

// The storage thread serves asynchronous requests and is left waiting for
// the next one.
void UseStorage() {
  ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
  static NANDCommandBlock block;
  static NANDFileInfo info;
  static std::atomic<int> done{0};
  static std::atomic<s32> result{0};
  auto cb = [](s32 r, NANDCommandBlock*) {
    result = r;
    done.fetch_add(1);
  };
  ASSERT_EQ(NANDCreateAsync("/tmp/end", NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0, cb, &block), NAND_RESULT_OK);
  TestSupport::WaitFor([] { return done.load() == 1; });
  ASSERT_EQ(result.load(), NAND_RESULT_OK);
  ASSERT_EQ(NANDOpenAsync("/tmp/end", &info, NAND_ACCESS_WRITE, cb, &block), NAND_RESULT_OK);
  TestSupport::WaitFor([] { return done.load() == 2; });
  ASSERT_EQ(result.load(), NAND_RESULT_OK);
  static const char text[] = "written before the end";
  ASSERT_EQ(NANDWriteAsync(&info, text, sizeof text, cb, &block), NAND_RESULT_OK);
  TestSupport::WaitFor([] { return done.load() == 3; });
  ASSERT_EQ(result.load(), static_cast<s32>(sizeof text));
  ASSERT_EQ(NANDCloseAsync(&info, cb, &block), NAND_RESULT_OK);
  TestSupport::WaitFor([] { return done.load() == 4; });
}

// The drive thread serves an asynchronous read and is left waiting.
void UseDisc() {
  DVDInit();
  static DVDFileInfo info;
  static std::atomic<s32> result{-99};
  ASSERT_TRUE(DVDOpen("file.bin", &info));
  alignas(32) static unsigned char buf[32];
  ASSERT_TRUE(DVDReadAsync(&info, buf, 32, 0, [](s32 r, DVDFileInfo*) { result = r; }));
  TestSupport::WaitFor([] { return result.load() != -99; });
  ASSERT_EQ(result.load(), 32);
}

// The frame writer writes a few frames and is left waiting for the next.
void UseFrameWriter() {
  Platform::FrameDump::Start();
  ASSERT_TRUE(Platform::FrameDump::Active());
  for (int i = 0; i < 3; ++i) VIWaitForRetrace();
  TestSupport::WaitFor([] { return Platform::FrameDump::WrittenFrames() + Platform::FrameDump::FailedFrames() == 3; });
  ASSERT_EQ(Platform::FrameDump::WrittenFrames(), 3u);
}

struct Case {
  const char* name;
  void (*use)();
};
const Case kCases[] = {{"storage", UseStorage}, {"disc", UseDisc}, {"frames", UseFrameWriter}};

TEST(ProgramEnd, AProgramReturningFromMainEndsWhateverPlatformThreadsItStarted) {
  if (const char* which = std::getenv(kCaseVariable)) {
    // The child: use the part, tell the parent, return.
    for (const Case& c : kCases) {
      if (std::string(which) != c.name) continue;
      c.use();
      if (HasFatalFailure()) return;
      std::fprintf(stderr, "%s used\n", c.name);
      return;
    }
    FAIL() << "no case " << which;
  }
  const std::string base = TestSupport::MakeTempFolder("programend");
  ASSERT_FALSE(base.empty());
  {
    std::ofstream disc(base + "/file.bin", std::ios::binary);
    disc << std::string(32, 'd');
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestSupport::Program child(
        {"/proc/self/exe", "--gtest_filter=ProgramEnd.AProgramReturningFromMainEndsWhateverPlatformThreadsItStarted"},
        {std::string(kCaseVariable) + "=" + c.name, "PLATFORM_DISC_ROOT=" + base, "PLATFORM_NAND_ROOT=" + base + "/nand",
         "PLATFORM_FRAME_DIR=" + base + "/frames", "PLATFORM_FIXED_CLOCK=1"});
    const bool used = child.WaitForError(std::string(c.name) + " used");
    const TestSupport::ProgramResult r = child.Wait();
    EXPECT_TRUE(used) << r.out << r.err;
    // A child that does not end is killed by Wait after two minutes (137).
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  // What the children did before they ended is all there.
  EXPECT_EQ(TestSupport::ReadHostFile(base + "/nand/tmp/end").size(), sizeof "written before the end");
  EXPECT_EQ(TestSupport::ReadHostFile(base + "/frames/frame-000003.png").size() > 0, true);
  TestSupport::RemoveFolder(base);
}

}  // namespace
