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
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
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

  // Frame n of a run that wrote its frames to base's "frames" folder.
  TestSupport::Image Frame(int n) const {
    char name[40];
    std::snprintf(name, sizeof name, "/frames/frame-%06d.png", n);
    return TestSupport::ReadPng(base + name);
  }

  std::string base;
};

// The course's lines, in the order the player meets its objects.
const std::vector<std::string> kCourseLines = {
    "game: scene 'CRSE' initialised",
    "Fog 0000000a00000040: colour B4B4B4 at once\n",
    "Curve camera 0000000a00000600: its rail camera takes viewport 0\n",
    // The moving platform takes on its passenger, the player.
    "Drive: 0000000a00000030 carries 0000000a00000010\n",
    // The world icon over the crate takes a tracker slot as the scene begins.
    "Icon 0000000a00000b00: takes slot 0 with frame 6\n",
    // The objective's own icon takes the next slot as it is enabled.
    "Icon 0000000a00000057: takes slot 1 with frame 5\n",
    "Objective screen: \"Collect 5\" shown in list 0, slot 0, with icon frame 5\n",
    // The objective's text box, shown by its own link as the scene begins.
    "Text box 0000000a00000058: shown \"Collect 5\"\n",
    // The teeter beside the path, which nobody stands on, swings from the
    // first update on.
    "Teeter 0000000a00000802: swinging idly, at most 10.0 degrees each way\n",
    "Fog 0000000a00000041: blending from colour B4B4B4 to E08030 over 2.0 s\n",
    // The start trigger's second link: the 3 s cinematic, letterboxed.
    "Cinematic 0000000a00000101: playing for 3.0 s\n",
    "Letterbox: in\n",
    "FMOD: event \"CRSE/course/welcome\" started\n",
    "Collectible 0000000a00000051: collected 1 of 5\n",
    // The trigger at z 4 reverses the conveyor beside the path and turns the
    // turret's tracking on.
    "Conveyor 0000000a00000803: reversed, running backwards\n",
    "Simple object 0000000a00000805: tracking player 1\n",
    "Collectible 0000000a00000052: collected 2 of 5\n",
    "Collectible 0000000a00000053: collected 3 of 5\n",
    "Cinematic 0000000a00000101: done\n",
    "Letterbox: out\n",
    "Collectible 0000000a00000054: collected 4 of 5\n",
    // The fifth one's "Collected" reaches the objective before it reports.
    "Objective 0000000a00000057: completed\n",
    // Its completion's link hides its text box.
    "Text box 0000000a00000058: hidden\n",
    "Icon 0000000a00000057: slot 1 given back\n",
    "Collectible 0000000a00000055: collected 5 of 5\n",
    "Breakaway platform 0000000a00000038: mounted\n",
    "Breakaway platform 0000000a00000038: falls\n",
    "Mini-game camera 0000000a00000620: takes viewport 0\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    // The view back with the curve camera.
    "Curve camera 0000000a00000600: its rail camera takes viewport 0\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    "Destructible 0000000a00000070: hit for 25 of its 100 hit points\n",
    // The fourth hit reaches the destructible's last state, whose explosion
    // goes off before the destruction; its effect spawner starts its entries
    // on its next step.
    "Explosion 0000000a00000200: goes off at (1.50, 0.50, 14.00)\n",
    "Destructible 0000000a00000070: destroyed\n",
    "Effect spawner 0000000a00000210: FX Particle System 0000000a00000220 starts\n",
    "Effect spawner 0000000a00000210: FX Shrapnel Asset 0000000a00000230 starts\n",
    "Effect spawner 0000000a00000210: FX Decal Generator 0000000a00000250 starts\n",
    "Effect spawner 0000000a00000210: FX Dynamic Light 0000000a00000260 starts\n",
    "Effect spawner 0000000a00000210: FX Rumble Spherical Emitter 0000000a00000271 starts\n",
    // The trigger just past the crate switches its icon off.
    "Icon 0000000a00000b00: slot 0 given back\n",
    // The spawner's wave of three, each pooled NPC at one of its points
    // (drawn at random, so only the NPCs' order is fixed), and each NPC
    // following the player until it reaches it.
    "NPC spawner 0000000a00000440: spawned NPC 0000000a00000420 at ",
    "NPC spawner 0000000a00000440: spawned NPC 0000000a00000421 at ",
    "NPC spawner 0000000a00000440: spawned NPC 0000000a00000422 at ",
    // The hazard hurts the player from the frame it steps in, every 0.25 s,
    // while the NPCs come to it (and step in after it).
    "Hazard 0000000a00000302: player 1 inside\n",
    "Hazard 0000000a00000302: 5.0 damage to player 1 (tick 1)\n",
    ": reached player 1\n",
    ": reached player 1\n",
    "Hazard 0000000a00000302: 5.0 damage to player 1 (tick 2)\n",
    ": reached player 1\n",
    "Hazard 0000000a00000302: 5.0 damage to player 1 (tick 3)\n",
    "Hazard 0000000a00000302: player 1 left after 0.70 s\n",
    "Rain 0000000a00000090: on for player 1\n",
    "Springboard 0000000a00000310: compressed by player 1\n",
    "Springboard 0000000a00000310: launches player 1 at (0.00, 5.44, 2.54) m/s\n",
    // Already within the checkpoint's sphere as it comes down.
    "Checkpoint 0000000a000000a1: stored\n",
    "player 1: lands at (0.00, 0.00, 19.29)\n",
    // The polygonal trigger: the tunnel's reverb and the player's ribbon trail.
    "Reverb: to preset 0 over 0.25 s\n",
    "Effect spawner 0000000a00000910: FX Ribbon Generator 0000000a00000911 starts\n",
    "Reverb: fade done, room -1200 mB\n",
    "Camera transition 0000000a00000610: viewport 0 to its follow camera\n",
    "FMOD: event \"CRSE/course/chime\" started\n",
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

// The course at scale (tools/coursevariant: 90 NPCs in the spawner's wave,
// 800 sparks, 50 collectibles) plays through to its end trigger as the
// course does: every pooled NPC is spawned at a point of its own, the five
// collectibles on the path are taken, and the end's save and power button
// come as before.
TEST_F(CourseRunTest, TheCourseAtScaleRunsToItsEndWithItsNinetyNPCs) {
  const TestSupport::ProgramResult r = Run(base, {std::string("--disc-root=") + COURSE_AT_SCALE_DISC});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << "the end trigger ends the run\n" << r.err;
  size_t spawned = 0;
  std::vector<std::string> points;
  for (size_t at = r.err.find("NPC spawner 0000000a00000440: spawned NPC "); at != std::string::npos;
       at = r.err.find("NPC spawner 0000000a00000440: spawned NPC ", at + 1)) {
    ++spawned;
    const size_t point = r.err.find(" at ", at);
    points.push_back(r.err.substr(point + 4, 16));
  }
  EXPECT_EQ(spawned, 90u) << r.err;
  std::sort(points.begin(), points.end());
  EXPECT_EQ(std::adjacent_find(points.begin(), points.end()), points.end()) << "a point of its own for each";
  // Every one of them runs its behaviour: the behaviour-tree pool is made
  // for the scene's NPCs, and each goes after the player until it reaches
  // him.
  EXPECT_EQ(r.err.find("behaviour-tree pool has no block"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("scheduler entries in use"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("push refused"), std::string::npos) << "a crowd in the hazard is not told every frame";
  std::set<std::string> reached;
  for (size_t at = r.err.find(": reached player 1\n"); at != std::string::npos;
       at = r.err.find(": reached player 1\n", at + 1))
    reached.insert(r.err.substr(r.err.rfind("NPC ", at), at - r.err.rfind("NPC ", at)));
  EXPECT_EQ(reached.size(), 90u) << r.err;
  EXPECT_EQ(r.err.find("collected 6 of"), std::string::npos) << r.err;
  // The five on the path are taken (of the fifty), those beside it not.
  EXPECT_EQ(TestSupport::MissingInOrder(r.err, {"Collectible 0000000a00000055: collected 5 of 50\n",
                                                "Explosion 0000000a00000200: goes off",
                                                "Save data: \"/title/00010000/00000001/data/default1.sav\" written",
                                                "course-end.swf presses the power button\n", "OSShutdownSystem called!\n"}),
            "")
      << r.err;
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

// The pixels of the frame within 8 of the colour in each channel.
int PixelsOf(const TestSupport::Image& image, int r, int g, int b) {
  int n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    if (std::abs(image.rgb[i] - r) <= 8 && std::abs(image.rgb[i + 1] - g) <= 8 && std::abs(image.rgb[i + 2] - b) <= 8)
      ++n;
  return n;
}

// The crate (brown, 8B5A2B, unlit) stands beside the path until its fourth
// hit, about frame 440, and is gone from the frames after it. The camera
// follows the player: the crate grows in the frames as it comes nearer
// (from frame 300, after the start's cinematic, which ends on the crate).
TEST_F(CourseRunTest, TheFramesShowTheCrateUntilItIsDestroyed) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto crate = [&](int frame) { return PixelsOf(Frame(frame), 0x8B, 0x5A, 0x2B); };
  const int far = crate(300), near = crate(420), after = crate(480);
  EXPECT_GT(far, 1000) << "the crate's face ahead";
  EXPECT_GT(near, 2 * far) << "nearer as the camera goes along the path";
  EXPECT_LT(after * 10, near) << "destroyed: hidden";
}

// The pixels within 8 of a colour, and the box of the rows and columns that
// hold at least a third as many of them as the fullest row or column (the
// floor's blended edges, which pass through many colours, left out).
struct ColourBox {
  int count = 0, left = 0, top = 0, right = 0, bottom = 0;  // [left, right) x [top, bottom)
};
ColourBox BoxOf(const TestSupport::Image& image, int r, int g, int b) {
  std::vector<int> rows(image.height), columns(image.width);
  ColourBox box;
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = 0; x < image.width; ++x) {
      const u8* p = image.At(x, y);
      if (std::abs(p[0] - r) > 8 || std::abs(p[1] - g) > 8 || std::abs(p[2] - b) > 8) continue;
      ++box.count, ++rows[y], ++columns[x];
    }
  const auto span = [](const std::vector<int>& counts, int* lo, int* hi) {
    *lo = *hi = 0;
    const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
      if (most > 0 && 3 * counts[static_cast<size_t>(i)] >= most) {
        if (*hi == 0) *lo = i;
        *hi = i + 1;
      }
  };
  span(rows, &box.top, &box.bottom);
  span(columns, &box.left, &box.right);
  return box;
}

// The world icon over the crate (a gold square, FFD020, in a dark rim) is
// drawn by the icon tracker's movie while the icon holds the tracker's slot
// 0: never before the slot is taken nor after it is given back, and in
// every frame from the start's cinematic's end (which may hide it under its
// bars) to the slot's return; in those that show the crate, over the crate:
// its middle within the crate's columns, its foot above the crate's top and
// near it (a camera that looks away keeps it at the screen's edge).
TEST_F(CourseRunTest, TheCratesIconIsDrawnOverTheCrateWhileTheTrackerHoldsItsSlot) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=20", "--progress=20"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto icon = [&](int n) { return BoxOf(Frame(n), 0xFF, 0xD0, 0x20); };
  const int taken = TestSupport::FrameBefore(r.err, "Icon 0000000a00000b00: takes slot 0");
  const int followed = TestSupport::FrameBefore(r.err, "Cinematic 0000000a00000101: done");
  const int back = TestSupport::FrameBefore(r.err, "Icon 0000000a00000b00: slot 0 given back");
  ASSERT_GT(taken, 0) << r.err;
  ASSERT_GT(followed, taken) << r.err;
  ASSERT_GT(back, followed + 100) << r.err;
  EXPECT_EQ(icon(taken).count, 0) << "frame " << taken << ": before the slot is taken";
  for (int n = back + 20; n <= back + 100; n += 20) EXPECT_EQ(icon(n).count, 0) << "frame " << n << ": given back";
  int over = 0;
  for (int n = followed + 40; n < back; n += 20) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const ColourBox box = icon(n);
    EXPECT_GT(box.count, 300) << "a square of some 22 pixels";
    EXPECT_LT(box.right - box.left, 40);
    const ColourBox crate = BoxOf(Frame(n), 0x8B, 0x5A, 0x2B);
    if (crate.count < 1000) continue;
    const int middle = (box.left + box.right) / 2;
    EXPECT_GE(middle, crate.left);
    EXPECT_LT(middle, crate.right);
    EXPECT_LE(box.bottom, crate.top) << "above the crate";
    EXPECT_LT(crate.top - box.bottom, 60) << "near its top";
    ++over;
  }
  EXPECT_GE(over, 3) << "frames that show the crate";
}

// The floor's far edge and its near part in one column: the lowest run of
// lit rows (the floor may begin above the frame's bottom), averaged over six
// rows just under its top and over its bottom six. Not found without such a
// run.
struct FloorEdges {
  std::array<int, 3> far{}, near{};
  bool found = false;
};
FloorEdges FloorInColumn(const TestSupport::Image& image, u32 x) {
  auto lit = [&](u32 y) {
    const u8* p = image.At(x, y);
    return p[0] + p[1] + p[2] > 30;
  };
  u32 bottom = image.height;
  while (bottom > 0 && !lit(bottom - 1)) --bottom;
  u32 top = bottom;
  while (top > 0 && lit(top - 1)) --top;
  FloorEdges e;
  if (bottom - top < 16) return e;
  auto mean = [&](u32 y0) {
    std::array<int, 3> sum{};
    for (u32 y = y0; y < y0 + 6; ++y)
      for (int k = 0; k < 3; ++k) sum[k] += image.At(x, y)[k];
    for (int& v : sum) v /= 6;
    return sum;
  };
  e.far = mean(top + 2);  // below the edge's blended rows
  e.near = mean(bottom - 6);
  e.found = true;
  return e;
}

// The floor (green-grey, 7C8C72) lies under the pale grey fog at first,
// which the start trigger blends to orange (E08030, 2 m to 20 m) from about
// frame 30 for two seconds: halfway through, at frame 90 (the start's
// cinematic looks along the path then), the floor's far edge is still
// greyish; once the blend and the cinematic are over (frame 270) it is
// orange, and more so than the floor's near part.
// Found from the bottom of the frame up, left of the path's objects.
TEST_F(CourseRunTest, ALateFrameShowsTheFogsOrangeOverTheFloorsFarPart) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=30"});
  ASSERT_EQ(r.status, 0) << r.err;
  const TestSupport::Image early = Frame(90), late = Frame(270);
  ASSERT_EQ(late.width, 640u);
  const FloorEdges halfway = FloorInColumn(early, 160), orange = FloorInColumn(late, 160);
  ASSERT_TRUE(halfway.found && orange.found) << "the floor in both frames";
  const std::array<int, 3>& far = orange.far;
  EXPECT_GT(far[0], far[1] + 10) << far[0] << " " << far[1] << " " << far[2] << " near " << orange.near[0] << " "
                                 << orange.near[1] << " " << orange.near[2] << " halfway " << halfway.far[0] << " "
                                 << halfway.far[1] << " " << halfway.far[2];
  EXPECT_GT(far[1], far[2] + 10) << "orange: red over green over blue";
  EXPECT_GT(far[0] - far[2], halfway.far[0] - halfway.far[2] + 30) << "warmer than halfway through the blend";
  EXPECT_LT(orange.near[0] - orange.near[2], far[0] - far[2]) << "the fog thins towards the eye";
}

// The crate's explosion (about frame 465) bursts red-orange sparks, drawn
// about FE5100, for 1.5 s: no frame before it shows that colour anywhere,
// and frames in the 1.5 s after it do.
TEST_F(CourseRunTest, TheFramesAfterTheCratesDestructionShowTheExplosionsSparks) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=20"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto sparks = [&](int frame) { return PixelsOf(Frame(frame), 0xFE, 0x51, 0x00); };
  for (int frame = 60; frame <= 440; frame += 20) EXPECT_EQ(sparks(frame), 0) << "frame " << frame;
  int most = 0;
  for (int frame = 480; frame <= 540; frame += 20) most = std::max(most, sparks(frame));
  EXPECT_GT(most, 100) << "the sparks in the frames after the explosion";
}


// The spawner's three NPCs (cyan, 20C8D0, unlit) are in no frame before the
// crate is destroyed, and in the frames once each has reached the player;
// each NPC reaches the player once. The frames are found by the run's
// progress lines, not by fixed frame numbers.
TEST_F(CourseRunTest, TheFramesShowTheSpawnedNPCsOnceTheyReachThePlayer) {
  const TestSupport::ProgramResult r =
      Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=10", "--progress=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* npc : {"0000000a00000420", "0000000a00000421", "0000000a00000422"}) {
    const std::string line = std::string("NPC ") + npc + ": reached player 1\n";
    const size_t first = r.err.find(line);
    EXPECT_NE(first, std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find(line, first + 1), std::string::npos) << "once: " << line;
  }
  const int destroyed = TestSupport::FrameBefore(r.err, "Destructible 0000000a00000070: destroyed");
  ASSERT_GE(destroyed, 0) << r.err;
  int reached = -1;
  for (const char* npc : {"0000000a00000420", "0000000a00000421", "0000000a00000422"})
    reached = std::max(reached, TestSupport::FrameBefore(r.err, std::string("NPC ") + npc + ": reached player 1"));
  ASSERT_GT(reached, destroyed) << r.err;
  EXPECT_EQ(PixelsOf(Frame(destroyed), 0x20, 0xC8, 0xD0), 0) << "frame " << destroyed << ": not spawned yet";
  EXPECT_GT(PixelsOf(Frame(reached + 10), 0x20, 0xC8, 0xD0), 500) << "frame " << reached + 10;
}

// The pixels of the rain's grey-blue streaks (the control's colour, 595F72
// as drawn, blended over the scene): clearly more blue than red, at least as
// much green as red (the platform's lavender has less), not dark; outside
// the objective's dark blue panel, its text and its green completion square
// at the top left (x 36 to 344, y 76 to 116 of its stage, the screen's).
int RainPixels(const TestSupport::Image& image) {
  int n = 0;
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = 0; x < image.width; ++x) {
      if (x >= 36 && x < 344 && y >= 76 && y < 116) continue;
      const u8* p = image.At(x, y);
      const int r = p[0], g = p[1], b = p[2];
      n += b >= r + 20 && g >= r && b >= 60;
    }
  return n;
}

// The rain trigger (about frame 510) turns the rain on for player 1: no
// streak before it, streaks all over the frame once it has faded in.
TEST_F(CourseRunTest, TheFramesShowTheRainsStreaksOnceItIsSwitchedOn) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int before : {240, 480}) EXPECT_EQ(RainPixels(Frame(before)), 0) << "frame " << before;
  const int after = RainPixels(Frame(660));
  EXPECT_GT(after, 600) << "some hundred streaks of a few pixels each";
}

// The Flash movies draw into the frames. The letterbox's black bars (57 of
// its stage's 456 lines, the screen's: the bottom bar from line 399) cover
// the floor's near part in every frame from the cinematic's first drawn
// frame to its end (the frames before are black: the scene is not drawn
// yet), and the floor shows there again after it. The objective screen
// shows the objective as it is enabled: its pink icon (FF40C0) and its
// text, pale green (C0FFC0) on a dark blue panel, in every frame from then
// on.
TEST_F(CourseRunTest, TheFramesShowTheLetterboxDuringTheCinematicAndTheObjectiveOnceShown) {
  const TestSupport::ProgramResult r =
      Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=10", "--progress=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Lit pixels (not black) in rows [top, bottom).
  const auto lit = [](const TestSupport::Image& image, u32 top, u32 bottom) {
    int n = 0;
    for (u32 y = top; y < bottom && y < image.height; ++y)
      for (u32 x = 0; x < image.width; ++x) {
        const u8* p = image.At(x, y);
        n += p[0] + p[1] + p[2] > 24;
      }
    return n;
  };
  // The text's ink: pale green (C0FFC0) blended over its dark blue panel
  // (203040) by the glyphs' coverage, at least a quarter.
  const auto textInk = [](const TestSupport::Image& image) {
    int n = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
      const double a = (image.rgb[i + 1] - 0x30) / double(0xFF - 0x30);
      n += a >= 0.25 && std::abs(image.rgb[i] - (0x20 + a * (0xC0 - 0x20))) <= 6 &&
           std::abs(image.rgb[i + 2] - (0x40 + a * (0xC0 - 0x40))) <= 6;
    }
    return n;
  };
  const int in = TestSupport::FrameBefore(r.err, "Letterbox: in");
  const int out = TestSupport::FrameBefore(r.err, "Letterbox: out");
  const int shown = TestSupport::FrameBefore(r.err, "Objective screen: \"Collect 5\" shown");
  ASSERT_GE(in, 0) << r.err;
  ASSERT_GT(out, in + 60) << r.err;
  ASSERT_GE(shown, 0) << r.err;
  for (int n = in + 10; n <= out; n += 10) {
    const TestSupport::Image image = Frame(n);
    ASSERT_EQ(image.height, 456u);
    EXPECT_EQ(lit(image, 400, 456), 0) << "frame " << n << ": the bottom bar";
    EXPECT_GT(lit(image, 370, 398), 1000) << "frame " << n << ": the floor down to the bar";
  }
  EXPECT_GT(lit(Frame(out + 20), 400, 456), 10000) << "the floor where the bar was";
  EXPECT_EQ(PixelsOf(Frame(shown), 0xFF, 0x40, 0xC0), 0) << "frame " << shown << ": before the objective";
  EXPECT_EQ(textInk(Frame(shown)), 0) << "frame " << shown << ": before the objective";
  for (int n = shown + 10; n <= out + 20; n += 10) {
    const TestSupport::Image image = Frame(n);
    EXPECT_GT(PixelsOf(image, 0xFF, 0x40, 0xC0), 600) << "frame " << n << ": the icon";
    EXPECT_GT(textInk(image), 80) << "frame " << n << ": the text";
  }
  // The panel shows the objective completed (a green square, 30C050, at
  // its right end) from the fifth collectible on, not before.
  const int completed = TestSupport::FrameBefore(r.err, "Objective 0000000a00000057: completed");
  ASSERT_GT(completed, shown) << r.err;
  for (int n = shown + 10; n <= completed; n += 10)
    EXPECT_EQ(PixelsOf(Frame(n), 0x30, 0xC0, 0x50), 0) << "frame " << n << ": not completed yet";
  for (int n = completed + 10; n <= completed + 100; n += 10)
    EXPECT_GT(PixelsOf(Frame(n), 0x30, 0xC0, 0x50), 1400) << "frame " << n << ": completed";
}

// The objective's text box: its text, "Collect 5" from the course's string
// table, is drawn in pale yellow (FFF060) on the frames' right from the
// frame the run reports it shown until the one it reports it hidden (the
// objective's completion), through the start's cinematic too, and in no
// frame before or after. Its ink (the glyphs' covered pixels, in the colour
// asked for, not brightened: nothing else in the course is drawn so) is
// found by its colour, and only in the box: right of 0.55 of the width,
// in the top quarter.
TEST_F(CourseRunTest, TheObjectivesTextBoxShowsItsTextInTheFramesBetweenShownAndHidden) {
  const TestSupport::ProgramResult r =
      Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=10", "--progress=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Ink {
    int inBox = 0, outside = 0;
  };
  const auto ink = [](const TestSupport::Image& image) {
    Ink k;
    for (u32 y = 0; y < image.height; ++y)
      for (u32 x = 0; x < image.width; ++x) {
        const u8* p = image.At(x, y);
        if (std::abs(p[0] - 0xFF) > 0x10 || std::abs(p[1] - 0xF0) > 0x10 || std::abs(p[2] - 0x60) > 0x10) continue;
        (x >= image.width * 55 / 100 && y < image.height / 4 ? k.inBox : k.outside)++;
      }
    return k;
  };
  const int shown = TestSupport::FrameBefore(r.err, "Text box 0000000a00000058: shown \"Collect 5\"");
  const int hidden = TestSupport::FrameBefore(r.err, "Text box 0000000a00000058: hidden");
  ASSERT_GE(shown, 0) << r.err;
  ASSERT_GT(hidden, shown + 60) << r.err;
  EXPECT_EQ(ink(Frame(shown)).inBox, 0) << "frame " << shown << ": before the box is shown";
  for (int n = shown + 10; n <= hidden; n += 10) {
    const Ink k = ink(Frame(n));
    EXPECT_GT(k.inBox, 100) << "frame " << n << ": the text";
    EXPECT_EQ(k.outside, 0) << "frame " << n << ": only in the box";
  }
  for (int n = hidden + 10; n <= hidden + 100; n += 10) EXPECT_EQ(ink(Frame(n)).inBox, 0) << "frame " << n;
}

// The course a second time on the same storage: the save keeps the five
// collectibles taken (none appears) and the objective's count of five, so
// the objective starts completed as the save is loaded, its panel showing
// so and its completion's link hiding its text box, as the first run's
// completion did (the box's pale yellow text is in no frame from then on),
// and the run ends by itself at the end trigger as the first did.
TEST_F(CourseRunTest, ASecondRunOnTheSameStorageFindsTheObjectiveCompletedAndEndsByItself) {
  const TestSupport::ProgramResult first = Run(base);
  ASSERT_EQ(first.status, 0) << first.err;
  const TestSupport::ProgramResult second = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(TestSupport::MissingInOrder(second.err, {"Objective screen: \"Collect 5\" shown in list 0, slot 0",
                                                     "Objective 0000000a00000057: completed (5 of 5, as the save holds)\n",
                                                     "Text box 0000000a00000058: hidden\n",
                                                     "Icon 0000000a00000057: slot 1 given back\n",
                                                     "course-end.swf presses the power button\n",
                                                     "OSShutdownSystem called!\n"}),
            "")
      << second.err;
  EXPECT_EQ(second.err.find("Collectible 0000000a000000"), std::string::npos) << "none is left\n" << second.err;
  EXPECT_EQ(second.err.find("frame limit"), std::string::npos) << second.err;
  for (int n = 360; n <= 720; n += 60) EXPECT_GT(PixelsOf(Frame(n), 0x30, 0xC0, 0x50), 1400) << "frame " << n;
  for (int n = 120; n <= 720; n += 60) EXPECT_EQ(PixelsOf(Frame(n), 0xFF, 0xF0, 0x60), 0) << "frame " << n;
  // The save written at the end keeps the collectibles taken.
  const TestSupport::DecodedSave decoded = TestSupport::DecodeSave(Save(base));
  ASSERT_EQ(decoded.error, "");
  for (u64 uid = 0x0000000A00000051; uid <= 0x0000000A00000055; ++uid) {
    const TestSupport::SaveRecord* record = decoded.Record(uid);
    ASSERT_NE(record, nullptr) << uid;
    ASSERT_EQ(record->body.size(), 2u);
    EXPECT_EQ(record->body[1], 1) << uid << ": collected";
  }
}

// The skydome (rose, E070A0, unlit, no fog) hangs ahead of the camera
// wherever it goes: the sky shows in the frames' upper part all along the
// path after the start's cinematic (whose last view looks down on the
// crate), under the curve camera and the end's follow camera alike, and
// never in their lower part.
TEST_F(CourseRunTest, TheFramesShowTheSkyInTheirUpperPartAllAlongThePath) {
  const TestSupport::ProgramResult r = Run(base, {"--frame-dir=" + base + "/frames", "--frame-every=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int frame = 300; frame <= 720; frame += 60) {
    const std::string name = "frame " + std::to_string(frame);
    const TestSupport::Image image = Frame(frame);
    ASSERT_GT(image.height, 0u) << name;
    TestSupport::Image upper = image, lower = image;
    const size_t half = static_cast<size_t>(image.width) * (image.height / 2) * 3;
    upper.rgb.resize(half);
    lower.rgb.erase(lower.rgb.begin(), lower.rgb.begin() + static_cast<std::ptrdiff_t>(half));
    EXPECT_GT(PixelsOf(upper, 0xE0, 0x70, 0xA0), 2000) << name << ": the sky above";
    EXPECT_EQ(PixelsOf(lower, 0xE0, 0x70, 0xA0), 0) << name << ": no sky below the middle";
  }
}

}  // namespace CourseRun
