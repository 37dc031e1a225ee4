// Shown frames written as PNG images: which frames, what they show, the
// folder checked before any frame, and the same bytes from the same run.
#include "Platform/Host/FrameDump.h"

#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "Platform/PNG/PNGWrite.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIHost.h"
#include "tests/Support/PngImage.h"
#include "tests/Support/RasterTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/Stops.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sched.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Platform::Settings::Set;

using TestSupport::Image;
using TestSupport::ReadBytes;
using TestSupport::ReadPng;

std::set<std::string> Files(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class FrameDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A death test's child runs the test again: it takes its parent's folder.
    const char* parents = std::getenv("FRAME_DUMP_TEST_FOLDER");
    folder = parents ? parents : TestSupport::MakeTempFolder("frames");
    ASSERT_FALSE(folder.empty());
    Platform::Settings::ResetOverrides();
    Platform::VI::Reset();
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
  }
  void TearDown() override {
    Platform::FrameDump::Finish();
    Platform::UseRealClock();
    RasterScene::End();
    Platform::VI::Reset();
    Platform::Settings::ResetOverrides();
    TestSupport::RemoveFolder(folder);
  }

  // A red square on black, copied out and shown from the next retrace on.
  static void ShowRedSquare() {
    RasterScene::Rect(100, 100, 50, 50, 0xFF0000FFu);
    GXCopyDisp(RasterScene::Xfb(), GX_TRUE);
    VIConfigure(&GXNtsc480Prog);
    VISetNextFrameBuffer(RasterScene::Xfb());
    VISetBlack(FALSE);
    VIFlush();
  }

  std::string folder;
  TestSupport::ReportCapture reports;
};

TEST_F(FrameDumpTest, WithoutAFolderNothingIsWrittenOrRasterised) {
  Platform::FrameDump::Start();
  EXPECT_FALSE(Platform::FrameDump::Active());
  EXPECT_FALSE(Platform::GX::Rasterising());
}

TEST_F(FrameDumpTest, EveryNthShownFrameIsWrittenAsTheTelevisionShowsIt) {
  RasterScene::Begin();
  Set(Platform::Settings::FrameDir, (folder + "/made/here").c_str());
  Set(Platform::Settings::FrameEvery, "3");
  Platform::FrameDump::Start();
  ASSERT_TRUE(Platform::FrameDump::Active());
  // The game draws every frame; the pipe draws each written frame and the
  // one before it, and only checks the others.
  std::vector<bool> drawn;
  const u32 drawnBefore = Platform::GX::DrawnFrames();
  for (int frame = 1; frame <= 7; ++frame) {
    drawn.push_back(Platform::GX::Rasterising());
    ShowRedSquare();
    if (frame == 6) VISetBlack(TRUE);
    VIWaitForRetrace();
  }
  Platform::FrameDump::Finish();
  EXPECT_EQ(drawn, (std::vector<bool>{false, true, true, false, true, true, false}));
  EXPECT_EQ(Platform::GX::DrawnFrames() - drawnBefore, 4u);
  EXPECT_FALSE(Platform::GX::Rasterising());
  EXPECT_FALSE(reports.Has("every frame is drawn")) << reports.text();
  EXPECT_EQ(Files(folder + "/made/here"), (std::set<std::string>{"frame-000003.png", "frame-000006.png"}));
  EXPECT_EQ(Platform::FrameDump::WrittenFrames(), 2u);
  EXPECT_EQ(Platform::FrameDump::FailedFrames(), 0u);

  const Image shown = ReadPng(folder + "/made/here/frame-000003.png");
  ASSERT_EQ(shown.width, 640u);
  ASSERT_EQ(shown.height, 480u);
  EXPECT_NEAR(shown.At(120, 120)[0], 255, 2);
  EXPECT_NEAR(shown.At(120, 120)[1], 0, 2);
  EXPECT_NEAR(shown.At(120, 120)[2], 0, 2);
  EXPECT_EQ(shown.At(10, 10)[0], 0);
  const Image black = ReadPng(folder + "/made/here/frame-000006.png");
  ASSERT_EQ(black.rgb.size(), shown.rgb.size());
  EXPECT_EQ(black.rgb, std::vector<u8>(black.rgb.size(), 0));
}

TEST_F(FrameDumpTest, ABufferHeldOnTheScreenPastAFrameThatWasNotDrawnMakesThePipeDrawEveryFrame) {
  // The square is copied out once, while the pipe does not draw, and shown
  // until frame 3: that frame cannot show it, which is said, and from then
  // on every frame is drawn.
  RasterScene::Begin();
  Set(Platform::Settings::FrameDir, folder.c_str());
  Set(Platform::Settings::FrameEvery, "3");
  Platform::FrameDump::Start();
  ShowRedSquare();
  for (int frame = 1; frame <= 3; ++frame) VIWaitForRetrace();
  EXPECT_TRUE(reports.Has("frame writer: frame 3 shows a frame buffer drawn while frames were not written; every "
                          "frame is drawn from now on\n"))
      << reports.text();
  for (int frame = 4; frame <= 6; ++frame) {
    EXPECT_TRUE(Platform::GX::Rasterising()) << frame;
    if (frame == 4) ShowRedSquare();
    VIWaitForRetrace();
  }
  Platform::FrameDump::Finish();
  const Image shown = ReadPng(folder + "/frame-000006.png");
  ASSERT_EQ(shown.width, 640u);
  EXPECT_NEAR(shown.At(120, 120)[0], 255, 2);
}

TEST_F(FrameDumpTest, AFrameLikeTheOneBeforeIsWrittenWithItsFilesBytesWithoutEncoding) {
  // Squares, black, black, a square, the square again: the encoder sees
  // the square, black and the square; the repeated frames' files hold the
  // bytes of the file before them.
  static int encoded = 0;
  encoded = 0;
  Platform::FrameDump::SetImageEncoder([](const u8* rgb, u32 w, u32 h, u8** out, size_t* size, char* error,
                                          size_t errorSize) {
    ++encoded;
    return Platform::PNG::Encode(rgb, w, h, out, size, error, errorSize);
  });
  RasterScene::Begin();
  Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  ShowRedSquare();
  VIWaitForRetrace();
  VIWaitForRetrace();
  VISetBlack(TRUE);
  VIWaitForRetrace();
  VIWaitForRetrace();
  ShowRedSquare();
  VIWaitForRetrace();
  Platform::FrameDump::Finish();
  Platform::FrameDump::SetImageEncoder(Platform::PNG::Encode);
  EXPECT_EQ(encoded, 3);
  EXPECT_EQ(Platform::FrameDump::WrittenFrames(), 5u);
  const auto file = [&](int n) { return ReadBytes(folder + "/frame-00000" + std::to_string(n) + ".png"); };
  EXPECT_FALSE(file(1).empty());
  EXPECT_EQ(file(2), file(1));
  EXPECT_EQ(file(4), file(3));
  EXPECT_NE(file(3), file(1));
  EXPECT_EQ(file(5), file(1));
  EXPECT_EQ(ReadPng(folder + "/frame-000003.png").rgb, std::vector<u8>(640 * 480 * 3, 0));
}

TEST_F(FrameDumpTest, WritersAndDrawingThreadsFollowTheCoresTheProcessMayUse) {
  // Under a one-core mask (as taskset -c 0 gives) one writer and one drawing
  // thread; with two cores, one writer and two drawing threads.
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
    if (CPU_ISSET(c, &before)) cores.push_back(c);
  Set(Platform::Settings::FrameDir, folder.c_str());
  struct Case {
    size_t cores;
    int writers, drawing;
  } cases[] = {{1, 1, 1}, {2, 1, 2}};
  for (const Case& c : cases) {
    if (cores.size() < c.cores) continue;  // a machine with one core has no two-core mask
    SCOPED_TRACE(c.cores);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (size_t i = 0; i < c.cores; ++i) CPU_SET(cores[i], &mask);
    ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
    Platform::FrameDump::Start();
    EXPECT_EQ(Platform::FrameDump::WriterThreads(), c.writers);
    EXPECT_EQ(Platform::GX::RasterThreads(), c.drawing);
    Platform::FrameDump::Finish();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  }
}

TEST_F(FrameDumpTest, BeforeAnyBufferIsShownFramesAreBlack) {
  Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  VIWaitForRetrace();
  Platform::FrameDump::Finish();
  const Image image = ReadPng(folder + "/frame-000001.png");
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.rgb, std::vector<u8>(640 * 480 * 3, 0));
}

TEST_F(FrameDumpTest, ABlackFrameKeepsTheSizeOfTheFramesBeforeIt) {
  // The shutdown sets the standard video mode behind a black screen: the
  // run's last frames keep the size its shown frames had.
  RasterScene::Begin();
  Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  ShowRedSquare();
  VIWaitForRetrace();
  VISetBlack(TRUE);
  VIConfigure(&GXPal528IntDf);
  VIWaitForRetrace();
  Platform::FrameDump::Finish();
  const Image shown = ReadPng(folder + "/frame-000001.png");
  const Image black = ReadPng(folder + "/frame-000002.png");
  EXPECT_EQ(shown.height, 480u);
  EXPECT_EQ(black.width, shown.width);
  EXPECT_EQ(black.height, shown.height);
  EXPECT_EQ(black.rgb, std::vector<u8>(black.rgb.size(), 0));
}

TEST_F(FrameDumpTest, FramesPastTheFrameLimitAreNotWritten) {
  // The power button pressed at the limit shuts the program down over a few
  // more retraces; the run asked for its limit's frames only.
  Set(Platform::Settings::FrameDir, folder.c_str());
  Set(Platform::Settings::Frames, "3");
  Platform::FrameDump::Start();
  for (int frame = 1; frame <= 5; ++frame) VIWaitForRetrace();
  Platform::FrameDump::Finish();
  EXPECT_EQ(Files(folder), (std::set<std::string>{"frame-000001.png", "frame-000002.png", "frame-000003.png"}));
  EXPECT_EQ(Platform::FrameDump::WrittenFrames(), 3u);
}

TEST_F(FrameDumpTest, FolderOrCountThatCannotBeUsedStopsBeforeAnyFrame) {
  std::ofstream(folder + "/plain-file") << "x";
  struct Case {
    const char* name;
    std::string dir;
    const char* every;
    const char* report;
  } cases[] = {
      {"a folder under a file", folder + "/plain-file/frames", "1", "cannot make the folder"},
      {"a frame count of zero", folder + "/frames", "0", "frame-every"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(Platform::Settings::FrameDir, c.dir.c_str());
    Set(Platform::Settings::FrameEvery, c.every);
    int status = -1;
    std::string message;
    try {
      Platform::FrameDump::Start();
    } catch (const TestSupport::StopError& e) {
      status = e.status();
      message = e.what();
    }
    EXPECT_EQ(status, Platform::kExitBadSetting);
    EXPECT_NE(message.find(c.report), std::string::npos) << message;
    EXPECT_FALSE(Platform::FrameDump::Active());
    EXPECT_FALSE(Platform::GX::Rasterising());
  }
}

// One short run with frames written: its images, as file bytes.
std::vector<std::vector<u8>> RunAndWrite(const std::string& folder) {
  RasterScene::Begin();
  Set(Platform::Settings::FrameDir, folder.c_str());
  Platform::FrameDump::Start();
  VIConfigure(&GXNtsc480Prog);
  for (int frame = 0; frame < 4; ++frame) {
    RasterScene::Triangle(10.0f + frame * 40, 20, 300, 50.5f + frame * 7, 60, 400, 0x20A0E0FFu - (frame << 24));
    GXCopyDisp(RasterScene::Xfb(), GX_TRUE);
    VISetNextFrameBuffer(RasterScene::Xfb());
    VIFlush();
    VIWaitForRetrace();
  }
  Platform::FrameDump::Finish();
  std::vector<std::vector<u8>> files;
  for (const std::string& name : Files(folder)) files.push_back(ReadBytes(folder + "/" + name));
  return files;
}

TEST_F(FrameDumpTest, FramesHandedOverAreWrittenBeforeTheProgramEnds) {
  // The child process runs this test again from its start; it finds the
  // folder in the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("FRAME_DUMP_TEST_FOLDER", folder.c_str(), 1);
  const std::string dir = folder + "/at-exit";
  EXPECT_EXIT(STOP_FOR_REAL({
                Platform::SetReportSink(nullptr);
                Set(Platform::Settings::FrameDir, dir.c_str());
                Platform::FrameDump::Start();
                for (int i = 0; i < 40; ++i) VIWaitForRetrace();
                Platform::Stop("", Platform::kExitPowerOff);
              }),
              testing::ExitedWithCode(0), "40 video frames written");
  ::unsetenv("FRAME_DUMP_TEST_FOLDER");
  EXPECT_EQ(Files(dir).size(), 40u);
}

TEST_F(FrameDumpTest, TheSameRunWritesTheSameBytes) {
  const std::vector<std::vector<u8>> first = RunAndWrite(folder + "/first");
  Platform::VI::Reset();
  const std::vector<std::vector<u8>> second = RunAndWrite(folder + "/second");
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first[0], first[3]);
}

}  // namespace
