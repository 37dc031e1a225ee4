// The course on the sample disc: the course disc starts straight in the
// course CRSE, whose recording and movie calls play it from the start to the
// end trigger, which saves and presses the power button. The run reports
// what the course's objects do, in the order the player meets them.
#include "tests/Support/PngImage.h"
#include "tests/Support/Program.h"
#include "tests/Support/SaveFile.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace CourseRun {

class CourseRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("courserun");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // The course's one command, headless on the fixed-step clock, with its
  // storage under folder.
  TestSupport::ProgramResult Run(const std::string& folder, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {FITNESS_PROGRAM,
                                     "--nand-root=" + folder + "/nand",
                                     "--nwc24-mailbox=" + folder + "/mailbox",
                                     "--frames=3600",
                                     "--fixed-clock=1",
                                     std::string("--movie-calls=") + COURSE_CALLS,
                                     std::string("--motion=") + COURSE_MOTION_PACKED};
    args.insert(args.end(), more.begin(), more.end());
    return TestSupport::RunProgram(args, {std::string("PLATFORM_DISC_ROOT=") + COURSE_DISC});
  }
  static std::vector<char> Save(const std::string& folder) {
    std::ifstream in(folder + "/nand/title/00010000/00000001/data/default1.sav", std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string base;
};

// The course's lines, in the order the player meets its objects.
const std::vector<std::string> kCourseLines = {
    "game: scene 'CRSE' initialised",
    "Fog 0000000a00000040: colour B4B4B4 at once\n",
    "Fog 0000000a00000041: blending from colour B4B4B4 to E08030 over 2.0 s\n",
    "Collectible 0000000a00000051: collected 1 of 5\n",
    "Collectible 0000000a00000052: collected 2 of 5\n",
    "Collectible 0000000a00000053: collected 3 of 5\n",
    "Collectible 0000000a00000054: collected 4 of 5\n",
    // The fifth one's "Collected" reaches the objective before it reports.
    "Objective 0000000a00000057: completed\n",
    "Collectible 0000000a00000055: collected 5 of 5\n",
    "Breakaway platform 0000000a00000038: mounted\n",
    "Breakaway platform 0000000a00000038: falls\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: destroyed\n",
    "Rain 0000000a00000090: on for player 1\n",
    "Checkpoint 0000000a000000a1: stored\n",
    "Save data: \"/title/00010000/00000001/data/default1.sav\" written",
    "SAVE:LastRequestSucceeded of course-end.swf answered true\n",
    "course-end.swf presses the power button\n",
    "OSShutdownSystem called!\n",
};

TEST_F(CourseRunTest, TheCourseRunsFromItsStartToItsEndTriggerAndEndsByItself) {
  const TestSupport::ProgramResult r = Run(base);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(TestSupport::MissingInOrder(r.err, kCourseLines), "") << r.err;
  EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << "the end trigger ends the run\n" << r.err;
  EXPECT_EQ(r.err.find("motion recording ended"), std::string::npos) << "before the recording ends\n" << r.err;
  EXPECT_EQ(r.err.find(", expected "), std::string::npos) << r.err;
  const std::vector<char> save = Save(base);
  EXPECT_FALSE(save.empty()) << "the save is in the storage folder";
  // The checkpoint's uid, as the save writes a 64-bit value (big-endian).
  const std::vector<char> checkpoint = {0, 0, 0, 0x0A, 0, 0, 0, static_cast<char>(0xA1)};
  EXPECT_NE(std::search(save.begin(), save.end(), checkpoint.begin(), checkpoint.end()), save.end())
      << "the save keeps the checkpoint stored last";
  // Decoded as the game lays it out: each of the five collectibles' records
  // holds its enabled bit and its collected bit, set; the checkpoint is the
  // one stored last.
  const TestSupport::DecodedSave decoded = TestSupport::DecodeSave(save);
  ASSERT_EQ(decoded.error, "");
  for (u64 uid = 0x0000000A00000051; uid <= 0x0000000A00000055; ++uid) {
    SCOPED_TRACE(uid);
    const TestSupport::SaveRecord* record = decoded.Record(uid);
    ASSERT_NE(record, nullptr) << "the collectible's record";
    ASSERT_EQ(record->body.size(), 2u);
    EXPECT_EQ(record->body[1], 1) << "collected";
  }
  EXPECT_EQ(decoded.checkpoint, 0x0000000A000000A1u);
}

TEST_F(CourseRunTest, TwoRunsOnTheFixedClockWriteTheSameLinesAndTheSameSave) {
  const TestSupport::ProgramResult first = Run(base + "/a");
  const TestSupport::ProgramResult second = Run(base + "/b");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.err, second.err);
  const std::vector<char> a = Save(base + "/a"), b = Save(base + "/b");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the save bytes differ";
}

// The pixels of the frame (of its first `rows` rows) within 8 of the colour
// in each channel.
int PixelsOf(const TestSupport::Image& image, int r, int g, int b, size_t rows = SIZE_MAX) {
  int n = 0;
  const size_t end = std::min(image.rgb.size(), rows == SIZE_MAX ? image.rgb.size() : rows * image.width * 3);
  for (size_t i = 0; i + 2 < end; i += 3)
    if (std::abs(image.rgb[i] - r) <= 8 && std::abs(image.rgb[i + 1] - g) <= 8 && std::abs(image.rgb[i + 2] - b) <= 8)
      ++n;
  return n;
}

// The crate (brown, 8B5A2B, unlit) stands beside the path until its fourth
// hit, about frame 440, and is gone from the frames after it. It shows above
// the floor's far edge (row 205): only those rows are counted, as the orange
// fog turns parts of the floor to the crate's brown.
TEST_F(CourseRunTest, TheFramesShowTheCrateUntilItIsDestroyed) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int before = PixelsOf(TestSupport::ReadPng(base + "/frames/frame-000240.png"), 0x8B, 0x5A, 0x2B, 200);
  const int after = PixelsOf(TestSupport::ReadPng(base + "/frames/frame-000600.png"), 0x8B, 0x5A, 0x2B, 200);
  EXPECT_GT(before, 1000) << "the crate's face, about 40 pixels square";
  EXPECT_EQ(after, 0) << "destroyed: hidden";
}

// The mean colour of a band of rows [y0, y1] over columns [x0, x1].
std::array<int, 3> MeanColour(const TestSupport::Image& image, u32 x0, u32 x1, u32 y0, u32 y1) {
  long sum[3] = {};
  for (u32 y = y0; y <= y1; ++y)
    for (u32 x = x0; x <= x1; ++x)
      for (int k = 0; k < 3; ++k) sum[k] += image.At(x, y)[k];
  const long n = static_cast<long>((x1 - x0 + 1) * (y1 - y0 + 1));
  return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

// Once the start trigger's blend is over, the floor (green-grey, 7C8C72)
// lies under the orange fog (E08030, 2 m to 20 m): its far edge, near the
// top of the floor at row 205, is nearly the fog's orange, its near part at
// the bottom of the frame much less.
TEST_F(CourseRunTest, ALateFrameShowsTheFogsOrangeOverTheFloorsFarPart) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  const TestSupport::Image frame = TestSupport::ReadPng(base + "/frames/frame-000600.png");
  ASSERT_EQ(frame.width, 640u);
  const std::array<int, 3> far = MeanColour(frame, 280, 360, 208, 220);
  const std::array<int, 3> near = MeanColour(frame, 280, 360, 440, 452);
  EXPECT_GT(far[0], 170) << far[0] << " " << far[1] << " " << far[2];
  EXPECT_GT(far[0] - far[2], 100) << "orange: far more red than blue";
  EXPECT_GT(far[1], far[2]);
  EXPECT_LT(near[0] - near[2], far[0] - far[2] - 40) << "the fog thins towards the eye";
}

// The pixels of the rain's grey-blue streaks (the control's colour, B2BEE4
// as drawn, blended over the scene): clearly more blue than red, at least as
// much green as red (the player's lavender has less), not dark.
int RainPixels(const TestSupport::Image& image) {
  int n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    const int r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
    n += b >= r + 20 && g >= r && b >= 60;
  }
  return n;
}

// The rain trigger (about frame 510) turns the rain on for player 1: no
// streak before it, streaks all over the frame once it has faded in.
TEST_F(CourseRunTest, TheFramesShowTheRainsStreaksOnceItIsSwitchedOn) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* before : {"frame-000240.png", "frame-000480.png"})
    EXPECT_EQ(RainPixels(TestSupport::ReadPng(base + "/frames/" + before)), 0) << before;
  const int after = RainPixels(TestSupport::ReadPng(base + "/frames/frame-000660.png"));
  EXPECT_GT(after, 1000) << "some hundred streaks of a few pixels each";
}

}  // namespace CourseRun
