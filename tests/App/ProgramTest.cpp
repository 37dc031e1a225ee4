// The program as a user meets it: pacing, refused options, the storage
// check, interrupts, messages and reproducible runs. Each test runs the
// built program.
#include "tests/Support/PngImage.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"
#include "tools/DiscDescription.h"
#include "tools/DiscHashList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

using TestSupport::Program;
using TestSupport::ProgramResult;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The first line that the text holds more than once, or "".
std::string RepeatedLine(const std::string& text) {
  std::set<std::string> seen;
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (!seen.insert(line).second) return line;
  }
  return "";
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("programtest");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // The program with its storage and mailbox folders under the test's
  // folder, then the arguments.
  std::vector<std::string> Args(const std::vector<std::string>& args) const {
    std::vector<std::string> all{FITNESS_PROGRAM, "--nand-root=" + base + "/nand",
                                 "--nwc24-mailbox=" + base + "/mailbox"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ProgramResult Run(const std::vector<std::string>& args) { return TestSupport::RunProgram(Args(args), Env()); }
  // The sample disc the build writes, unless a test names another disc.
  static std::vector<std::string> Env(std::vector<std::string> more = {}) {
    more.push_back(std::string("PLATFORM_DISC_ROOT=") + SAMPLE_DISC);
    return more;
  }

  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(base + "/" + name, std::ios::binary) << text;
  }
  // A copy of the sample disc, to be changed; its folder.
  std::string CopyDisc(const std::string& name) const {
    const std::string disc = base + "/" + name;
    std::filesystem::copy(SAMPLE_DISC, disc, std::filesystem::copy_options::recursive);
    return disc;
  }

  std::string base;
};

TEST_F(ProgramTest, RealClockKeepsTheVideoRate) {
  // 60 frames of NTSC video last a second of host time.
  ProgramResult r = Run({"--frames=60"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(r.seconds, 0.9) << r.err;
  EXPECT_NE(r.err.find("frame limit 60 reached"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, OptionsOutsideTheirRangeAreRefusedAtStart) {
  WriteFile("file", "not a folder\n");
  ASSERT_EQ(::mkdir((base + "/folder").c_str(), 0755), 0);
  struct Case {
    std::string arg;
    const char* named;  // what the message names
  } cases[] = {
      {"--disc-root=" + base + "/missing", "\"disc-root\""},
      {"--disc-root=" + base + "/file", "\"disc-root\""},
      {"-path=/etc", "-path=/etc"},
      {"-path=../x", "-path=../x"},
      {"-path=missing", "-path=missing"},
      {"--frames=-1", "\"frames\""},
      {"--progress=-5", "\"progress\""},
      {"--home-menu-frames=-3", "\"home-menu-frames\""},
      {"--nand-blocks=-1", "\"nand-blocks\""},
      {"--tv-format=3", "\"tv-format\""},
      {"--language=99", "\"language\""},
      {"--aspect-ratio=7", "\"aspect-ratio\""},
      {"--clock-start=2026-02-30 09:00:00", "\"clock-start\""},
      {"--nwc24-open-script=abc", "\"nwc24-open-script\""},
      {"--fixed-clock=yes", "\"fixed-clock\""},
      {"--fixed-clock=2", "\"fixed-clock\""},
      {"--motion=" + base + "/folder", "\"motion\""},
      {"--motion=" + base + "/missing", "\"motion\""},
      {"--mem1-size=16", "\"mem1-size\""},
      {"--frame-dir=" + base + "/file/frames", "\"frame-dir\""},
      {"--frame-every=0", "\"frame-every\""},
      {"--no-such-option=1", "--no-such-option=1"},
      {"-frames=20", "\"--frames=20\""},  // one dash: the option it meant is named
      {"frames=20", "\"frames=20\""},
      {"--frames", "\"--frames\" needs a value"},
  };
  for (const Case& c : cases) {
    ProgramResult r = Run({"--frames=1", "--fixed-clock=1", c.arg});
    EXPECT_EQ(r.status, 7) << c.arg << "\n" << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.arg << "\n" << r.err;
  }
  // The environment is checked as strictly as the command line.
  ProgramResult r = TestSupport::RunProgram(Args({"--frames=1"}), Env({"PLATFORM_LANGUAGE=10"}));
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("\"language\""), std::string::npos) << r.err;
}

TEST_F(ProgramTest, OptionsTakeTheirValueAfterAnEqualsSignOrAsTheNextArgument) {
  ProgramResult r = Run({"--frames", "3", "--fixed-clock", "1", "--progress=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("platform: frame 1, console time 2026-01-05 09:00:00.016"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame limit 3 reached"), std::string::npos) << r.err;
  // The arenas are sized before the program's own start: the option is
  // read there in the same two forms.
  ProgramResult small = Run({"--frames=1", "--mem2-size", "1K"});
  EXPECT_EQ(small.status, 7) << small.err;
  EXPECT_NE(small.err.find("\"mem2-size\": 1K is not in"), std::string::npos) << small.err;
}

TEST_F(ProgramTest, StartedOutsideADiscItNamesTheMissingOptionAndMakesNothing) {
  // Started in a folder that is not a disc, with the storage folders'
  // defaults (folders under the current one): the disc is what is missing,
  // and nothing is made before the settings are found right.
  const std::string here = base + "/here";
  ASSERT_EQ(::mkdir(here.c_str(), 0755), 0);
  const std::vector<std::string> inHere = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", here, FITNESS_PROGRAM,
                                           "--frames=1"};
  ProgramResult r = TestSupport::RunProgram(inHere);
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("platform setting \"disc-root\" is missing: without it the disc is the current folder \"" +
                       here + "\", which holds no \"boot.ini\""),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("PANIC"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(here));

  // A disc folder given that is not a disc.
  std::vector<std::string> notADisc = inHere;
  notADisc.push_back("--disc-root=" + here);
  r = TestSupport::RunProgram(notADisc);
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("platform setting \"disc-root\": the folder \"" + here +
                       "\" is not a disc: it holds no \"boot.ini\""),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(here));
}

TEST_F(ProgramTest, ASecondProgramOnTheSameStorageFolderIsRefused) {
  Program first(Args({"--progress=1"}), Env());
  ASSERT_TRUE(first.WaitForError("platform: frame 1,"));  // it holds the storage folder from its start
  ProgramResult second = Run({"--frames=1", "--fixed-clock=1"});
  EXPECT_EQ(second.status, 7) << second.err;
  EXPECT_NE(second.err.find("platform setting \"nand-root\": the storage folder \"" + base +
                            "/nand\" is in use by another program running now"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(second.err.find("BootStrap"), std::string::npos) << "refused before anything starts\n" << second.err;
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait().status, 128 + SIGTERM);
  // Once the first has ended, the folder is free.
  ProgramResult third = Run({"--frames=1", "--fixed-clock=1"});
  EXPECT_EQ(third.status, 0) << third.err;
}

TEST_F(ProgramTest, StorageFolderThatCannotBeWrittenStopsTheStartOnce) {
  WriteFile("file", "not a folder\n");
  struct Case {
    std::string folder;
    std::string named;
  } cases[] = {
      {base + "/file/nand", base + "/file"},          // a file where a folder must be made
      {"/proc/self/fdinfo", "/proc/self/fdinfo"},     // an existing folder nobody may write in
  };
  for (const Case& c : cases) {
    ProgramResult r = TestSupport::RunProgram(
        {FITNESS_PROGRAM, "--nand-root=" + c.folder, "--nwc24-mailbox=" + base + "/mailbox", "--frames=1"}, Env());
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(Count(r.err, "\"" + c.named + "\""), 1u) << r.err;
    EXPECT_NE(r.err.find("\"nand-root\""), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, InterruptFromTimeoutPowersOffCleanly) {
  // "timeout" signals the program and then its process group at once: both
  // signals are one press of the power button. The second is sent once the
  // first has been taken (two pending signals of one kind would merge).
  Program p(Args({"--progress=1"}), Env());
  ASSERT_TRUE(p.WaitForError("platform: frame 1,"));
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.WaitForError("platform: interrupt (SIGTERM)"));
  p.Signal(SIGTERM, /*toGroup=*/true);
  ProgramResult r = p.Wait();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(Count(r.err, "platform: interrupt (SIGTERM), pressing the power button"), 1u) << r.err;
  EXPECT_NE(r.err.find("OSShutdownSystem called!"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("second interrupt"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, AClosedTerminalEndsTheRunLikeAnInterrupt) {
  Program p(Args({"--progress=1"}), Env());
  ASSERT_TRUE(p.WaitForError("platform: frame 1,"));
  p.Signal(SIGHUP);
  ProgramResult r = p.Wait();
  EXPECT_EQ(r.status, 128 + SIGHUP) << r.err;
  EXPECT_TRUE(r.err.ends_with("platform: the run was interrupted (SIGHUP) and ends with status 129\n")) << r.err;
  EXPECT_EQ(Count(r.err, "platform: interrupt (SIGHUP), pressing the power button"), 1u) << r.err;
  EXPECT_NE(r.err.find("OSShutdownSystem called!"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, WritingFramesChangesNothingTheRunDoes) {
  // The same run twice, the second writing every tenth frame: the same
  // report lines (besides the writer's two) and the same storage.
  const std::vector<std::string> run = {"--frames=30", "--fixed-clock=1", "--progress=10"};
  ProgramResult plain = TestSupport::RunProgram(
      {FITNESS_PROGRAM, "--nand-root=" + base + "/nand1", "--nwc24-mailbox=" + base + "/mailbox1", run[0], run[1], run[2]},
      Env());
  ProgramResult framed = TestSupport::RunProgram({FITNESS_PROGRAM, "--nand-root=" + base + "/nand2",
                                                  "--nwc24-mailbox=" + base + "/mailbox2", run[0], run[1], run[2],
                                                  "--frame-dir=" + base + "/frames", "--frame-every=10"},
                                                 Env());
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(framed.status, 0) << framed.err;
  std::string lines;
  for (size_t at = 0, end; at < framed.err.size(); at = end + 1) {
    end = framed.err.find('\n', at);
    if (end == std::string::npos) end = framed.err.size();
    const std::string line = framed.err.substr(at, end - at);
    if (line.find("video frame") == std::string::npos) lines += line + "\n";
  }
  EXPECT_EQ(lines, plain.err);
  EXPECT_NE(framed.err.find("platform: 3 video frames written"), std::string::npos) << framed.err;
  EXPECT_EQ(TestSupport::FolderContents(base + "/nand1"), TestSupport::FolderContents(base + "/nand2"));
  std::vector<std::string> names;
  for (const auto& f : TestSupport::FolderContents(base + "/frames")) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000010.png", "frame-000020.png", "frame-000030.png"}));
}

TEST_F(ProgramTest, MessagesSayWhatHappens) {
  // -h answers like --help.
  ProgramResult help = Run({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--fixed-clock=VALUE"), std::string::npos) << help.out;

  // Progress lines show the console's date and time; the sample disc's first
  // domain loads within the first frames, the same frame in every run.
  ProgramResult progress = Run({"--frames=60", "--fixed-clock=1", "--progress=1"});
  EXPECT_EQ(progress.status, 0) << progress.err;
  EXPECT_NE(progress.err.find("platform: frame 60, console time 2026-01-05 09:00:01.000"), std::string::npos)
      << progress.err;
  const std::string loaded = "Coordinator: first domain \"boot\" loaded and activated: 4 assets";
  const std::size_t at = progress.err.find(loaded);
  ASSERT_NE(at, std::string::npos) << progress.err;
  const std::size_t frameLine = progress.err.rfind("platform: frame ", at);
  ProgramResult again = Run({"--frames=60", "--fixed-clock=1", "--progress=1"});
  EXPECT_EQ(again.err.substr(0, again.err.find(loaded)), progress.err.substr(0, at))
      << "loaded after frame " << progress.err.substr(frameLine, 20);

  // A recording with nothing but its header.
  WriteFile("empty.rec", "motion-recording 1\n");
  ProgramResult empty = Run({"--fixed-clock=1", "--motion=" + base + "/empty.rec"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_NE(empty.err.find("the motion recording holds no steps"), std::string::npos) << empty.err;
}

// Two runs with the fixed-step clock and the same motion recording write the
// same standard error, storage folder and mailbox folder, byte for byte.
// (Once the game layers save, this is the check that saves replay exactly.)
TEST_F(ProgramTest, RunsWithTheFixedClockAndARecordingRepeatExactly) {
  WriteFile("moves.motion",
            "connect 0 nunchuk motionplus\n"
            "connect 3 board\n"
            "rest 0 30\n"
            "swing 0 up-left 3.0 18\n"
            "rotate 0 yaw 90 30\n"
            "press 0 A+HOME 5\n"
            "weight 3 70 30\n"
            "shift 3 0.5 -0.2 40\n"
            "sync\n"
            "disconnect 0\n"
            "rest 3 20\n");
  ProgramResult written = TestSupport::RunProgram(
      {std::string(TOOLS_DIR) + "/motionwriter", base + "/moves.motion", base + "/moves.rec"});
  ASSERT_EQ(written.status, 0) << written.err;

  struct Outcome {
    ProgramResult result;
    std::vector<std::pair<std::string, std::string>> storage, mailbox;
  };
  // Both runs use the same folders (their names appear in what the program
  // writes); the first run's are moved aside.
  auto runOnce = [&]() {
    Outcome o;
    o.result = Run({"--fixed-clock=1", "--progress=20", "--motion=" + base + "/moves.rec"});
    o.storage = TestSupport::FolderContents(base + "/nand");
    o.mailbox = TestSupport::FolderContents(base + "/mailbox");
    TestSupport::RemoveFolder(base + "/nand");
    TestSupport::RemoveFolder(base + "/mailbox");
    return o;
  };
  const Outcome first = runOnce();
  const Outcome second = runOnce();
  EXPECT_EQ(first.result.status, 0) << first.result.err;
  EXPECT_NE(first.result.err.find("motion recording ended after step"), std::string::npos) << first.result.err;
  EXPECT_FALSE(first.storage.empty());
  EXPECT_EQ(second.result.status, first.result.status);
  EXPECT_EQ(second.result.err, first.result.err);
  EXPECT_EQ(second.storage, first.storage);
  EXPECT_EQ(second.mailbox, first.mailbox);
}

TEST_F(ProgramTest, SoundStartsWithTheConsolesModeAndShutsDownBeforePowerOff) {
  // The sound module makes the audio kit over its block with the speaker mode
  // of the console's sound setting and the media folder under the disc; at
  // the frame limit the game's shutdown callback waits until the module has
  // shut down in its next update, then the program powers off.
  struct Case {
    const char* setting;
    int speakerMode;
  } cases[] = {{"0", 1}, {"1", 2}, {"2", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ProgramResult r = Run({"--frames=60", "--fixed-clock=1", std::string("--sound-mode=") + c.setting});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, "sound: the audio kit is up over 5767168 bytes, speaker mode " +
                               std::to_string(c.speakerMode) + ", media \"./media\"\n"),
              1u)
        << r.err;
    EXPECT_NE(r.err.find("frame limit 60 reached after 1.000 s of console time, pressing the power button\n"
                         "sound: the audio kit is shut down for the exit\n"
                         "OSShutdownSystem called!\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(ProgramTest, SampleDiscStartsInTheFrontEndMenu) {
  // The sample disc's "jorv.ini" asks for the menu on boot: the wrist-strap
  // screen's pack, which the disc lacks, is said and passed over, the FONT
  // pack and then the BULK pack load, and the menu scene
  // MNUS is initialised with its movie entity, menu player and the global
  // pack's scene objects; no other scene starts without the menu's call.
  ProgramResult r = Run({"--frames=120", "--fixed-clock=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "game: the disc holds no pack 'WRST' (/jorv/global_scenes/wrst): the game does without\n"), 1u)
      << r.err;
  EXPECT_EQ(r.err.find("xSTPreLoadScene"), std::string::npos) << "one line says it\n" << r.err;
  EXPECT_EQ(r.err.find("'BULK'"), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.err, "game: scene 'MNUS' initialised: 16 objects from 1 packs\n"), 1u) << r.err;
  EXPECT_EQ(r.err.find("scene initialisation of"), std::string::npos) << "no other scene\n" << r.err;
  EXPECT_EQ(r.err.find("no settings file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame limit 120 reached"), std::string::npos) << r.err;
}

// The frames a run writes: the count asked for, all of one size, and black
// until the game draws (before, the first frame showed a frame buffer nobody
// had written, solid green, and a progressive start 100 of them).
TEST_F(ProgramTest, ARunWritesTheFramesAskedForAndBlackOnesBeforeTheGameDraws) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> written;  // the frames written, in order
    std::vector<int> black;    // those that must be black
  } cases[] = {
      {{"--frames=30"}, {}, {1}},
      // The video switches to progressive over the first 100 frames.
      {{"--frames=110", "--frame-every=50", "--progressive=1", "--dtv-cable=1"}, {50, 100}, {50, 100}},
  };
  for (int i = 1; i <= 30; ++i) cases[0].written.push_back(i);
  int n = 0;
  for (const Case& c : cases) {
    const std::string frames = base + "/frames-" + std::to_string(++n);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--fixed-clock=1", "--frame-dir=" + frames});
    ProgramResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("platform: " + std::to_string(c.written.size()) + " video frames written"), std::string::npos)
        << r.err;
    const auto written = TestSupport::FolderContents(frames);
    std::vector<std::string> names, wanted;
    for (const auto& f : written) names.push_back(f.first);
    for (int frame : c.written) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", frame);
      wanted.push_back(name);
    }
    ASSERT_EQ(names, wanted);
    for (size_t i = 0; i < written.size(); ++i) {
      const std::string& file = written[i].second;
      ASSERT_GT(file.size(), 24u) << names[i];
      // The image's size, from its header.
      const auto word = [&](size_t at) {
        return static_cast<u32>(static_cast<u8>(file[at])) << 24 | static_cast<u32>(static_cast<u8>(file[at + 1])) << 16 |
               static_cast<u32>(static_cast<u8>(file[at + 2])) << 8 | static_cast<u8>(file[at + 3]);
      };
      EXPECT_EQ(word(16), 640u) << names[i];
      EXPECT_EQ(word(20), 456u) << names[i];
      if (std::find(c.black.begin(), c.black.end(), c.written[i]) == c.black.end()) continue;
      const TestSupport::Image image = TestSupport::ReadPng(frames + "/" + names[i]);
      EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), 0), 640 * 456 * 3) << names[i] << " is not black";
    }
  }
}

// A frame folder whose disk fills: the first failed write is reported once,
// the run goes on to its end, and then ends with status 9. The folder is a
// small file system of its own, mounted for the program alone.
TEST_F(ProgramTest, FramesThatCannotBeWrittenAreReportedOnceAndFailTheRun) {
  const std::string disk = base + "/small-disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const auto inSmallDisk = [&](const std::vector<std::string>& program) { return TestSupport::InSmallDisk(disk, program); };
  ProgramResult probe = TestSupport::RunProgram(inSmallDisk({"/bin/true"}));
  if (probe.status != 0) GTEST_SKIP() << "no small file system can be mounted here: " << probe.err;

  ProgramResult r = TestSupport::RunProgram(
      inSmallDisk(Args({"--frames=24", "--fixed-clock=1", "--frame-dir=" + disk + "/frames"})), Env());
  EXPECT_EQ(r.status, 9) << r.err;
  EXPECT_EQ(Count(r.err, "frame writer: cannot write"), 1u) << r.err;
  EXPECT_NE(r.err.find("No space left on device (further failures are only counted)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame limit 24 reached"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
}

// The game's settings file goes into the global heap, which takes memory from
// either arena: a small MEM2 does not drop it (before, the file was compared
// with the free bytes of MEM2 alone and dropped, and the game had no start
// scene). Arenas that cannot hold the start-up stop it with the
// out-of-memory report.
TEST_F(ProgramTest, ASmallSecondArenaStillReadsTheSettingsFile) {
  ProgramResult r = Run({"--frames=120", "--fixed-clock=1", "--mem2-size=1M"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("every setting keeps its initial value"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("game: scene 'MNUS' initialised: 16 objects from 1 packs\n"), std::string::npos) << r.err;
  ProgramResult tiny = Run({"--frames=120", "--fixed-clock=1", "--mem1-size=64K", "--mem2-size=64K"});
  EXPECT_EQ(tiny.status, 3) << tiny.err;
  EXPECT_NE(tiny.err.find("HALT: out of physical memory"), std::string::npos) << tiny.err;
}

// A disc the game cannot start from ends the run with status 8 and a report
// saying what failed, each failure reported once (before, most of these ran
// to the frame limit and ended with status 0).
TEST_F(ProgramTest, ADiscThatCannotStartTheGameEndsWithStatus8SayingWhy) {
  // Settings that start straight in the disc's boot scene.
  static constexpr const char* kBootSceneSettings = "ShowMenuOnBoot = 0\nBOOT = jorv/global_scenes/boot\n";
  std::string noise;
  for (unsigned x = 99, i = 0; i < 300; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  // The sample disc written again without its menu pack.
  const auto withoutMenu = [](const std::string& d) {
    Tools::DiscRecipe disc;
    std::string error;
    ASSERT_TRUE(Tools::ReadDiscDescription(SAMPLE_CONTENT "/disc.txt", disc, &error)) << error;
    std::erase_if(disc.packs, [](const Tools::PackRecipe& p) {
      return std::any_of(p.domains.begin(), p.domains.end(),
                         [](const Tools::DomainRecipe& dom) { return dom.name == "/jorv/global_scenes/mnus"; });
    });
    std::filesystem::remove_all(d);
    ASSERT_TRUE(Tools::WriteDisc(disc, d, &error)) << error;
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& disc)> change;
    std::vector<std::string> reports;  // in this order
    bool strapScreen = false;          // the settings ask for the wrist-strap screen (whose pack the disc lacks)
    int status = 8;                    // 15: a pack the disc holds is damaged
  } cases[] = {
      {"first domain's pack missing", [](const std::string& d) { std::filesystem::remove(d + "/packs/boot.pak"); },
       {"Loader: \"packs/boot.pak\": cannot open the pack file (LOADERROR_FILE_NOT_FOUND)\n",
        "Coordinator: the first domain \"boot\" did not load: its pack file \"packs/boot.pak\" "
        "(LOADERROR_FILE_NOT_FOUND); the game cannot start without it\n"},
       true},
      {"first domain's pack cut short", [](const std::string& d) { std::filesystem::resize_file(d + "/packs/boot.pak", 100); },
       {"Coordinator: the first domain \"boot\" did not load: its pack file \"packs/boot.pak\" (LOADERROR_READING_HEADER)"},
       true,
       15},
      {"first domain not listed",
       [](const std::string& d) { std::ofstream(d + "/boot.ini") << "FirstDomain = \"nosuch\"\n"; },
       {"Coordinator: the first domain \"nosuch\" did not load: the domain directory lists no such domain"},
       true},
      {"empty boot.ini", [](const std::string& d) { std::ofstream(d + "/boot.ini", std::ios::trunc); },
       {"BootStrap: \"boot.ini\" names no first domain"}},
      {"boot.ini of random bytes", [&](const std::string& d) { std::ofstream(d + "/boot.ini", std::ios::binary) << noise; },
       {"BootStrap: \"boot.ini\" names no first domain"}},
      // The game's settings: without the file every setting keeps its
      // initial value (no start scene, no menu on boot, so no wrist-strap
      // screen either); an empty or garbled one takes the keys' defaults,
      // which ask for the front-end menu (on a disc without its pack).
      {"jorv.ini missing", [](const std::string& d) { std::filesystem::remove(d + "/jorv.ini"); },
       {"game: no settings file \"./jorv.ini\": every setting keeps its initial value\n",
        "game: scene initialisation: no scene is named (the settings name no start scene, \"BOOT\")\n"}},
      {"empty jorv.ini",
       [&](const std::string& d) {
         withoutMenu(d);
         std::ofstream(d + "/jorv.ini", std::ios::trunc);
       },
       {"game: settings file \"./jorv.ini\" holds no \"key = value\" line: every key takes its default\n",
        "game: the disc holds no pack 'WRST' (/jorv/global_scenes/wrst): the game does without\n",
        "game: the front-end menu cannot start: the disc holds no pack /jorv/global_scenes/mnus"},
       true},
      {"jorv.ini of random bytes",
       [&](const std::string& d) {
         withoutMenu(d);
         std::ofstream(d + "/jorv.ini", std::ios::binary) << noise;
       },
       {"game: the front-end menu cannot start: the disc holds no pack /jorv/global_scenes/mnus"},
       true},
      // Values the game could only misread, named with key and file.
      {"a video system that is none", [](const std::string& d) { std::ofstream(d + "/jorv.ini") << "VideoSystem = SECAM\n"; },
       {"game: settings file \"./jorv.ini\": \"VideoSystem = SECAM\" is not a video system: NTSC or PAL\n"}},
      {"a switch that is no number",
       [](const std::string& d) { std::ofstream(d + "/jorv.ini") << "ShowMenuOnBoot = banana\n"; },
       {"game: settings file \"./jorv.ini\": \"ShowMenuOnBoot = banana\" is not a number: 0 or 1\n"}},
      {"a player mapping with a typo",
       [](const std::string& d) {
         std::ifstream in(d + "/jorv.ini");
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         text.replace(text.find("GBCD PLYX"), 9, "GBCD PLYZ");
         std::ofstream(d + "/jorv.ini", std::ios::trunc) << text;
       },
       {"game: settings file \"./jorv.ini\": \"ScenePlayerMapping = GBCD PLYZ\" names a player the game has no pack "
        "for: PLYD or PLYX\n"}},
      {"a start scene no pack holds",
       [](const std::string& d) { std::ofstream(d + "/jorv.ini") << "ShowMenuOnBoot = 0\nBOOT = jorv/nowhere\n"; },
       {"xSTPreLoadScene: the disc does not hold jorv/nowhere\n",
        "game: scene 'NOWH' (\"jorv/nowhere\") cannot start: its pack is not loaded\n"}},
      {"the start scene's pack missing",
       [](const std::string& d) {
         std::ofstream(d + "/jorv.ini") << kBootSceneSettings;
         std::filesystem::remove(d + "/packs/boot_scene.pak");
       },
       {"Loader: \"packs/boot_scene.pak\": cannot open the pack file (LOADERROR_FILE_NOT_FOUND)\n",
        "game: pack 'BOOT' (jorv/global_scenes/boot) is not loaded: its content did not load\n",
        "game: scene 'BOOT' (\"jorv/global_scenes/boot\") cannot start: its pack is not loaded\n"}},
      {"the start scene's pack cut short",
       [](const std::string& d) {
         std::ofstream(d + "/jorv.ini") << kBootSceneSettings;
         std::filesystem::resize_file(d + "/packs/boot_scene.pak", 3000);
       },
       {"(LOADERROR_NO_MASTER_TABLE)\n",
        "game: scene 'BOOT' (\"jorv/global_scenes/boot\") cannot start: its pack is damaged: its content did not load"},
       false,
       15},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc = CopyDisc("disc" + std::to_string(++n));
    c.change(disc);
    // A disc written so: its hash list lists the files as they are now.
    std::string error;
    ASSERT_TRUE(Tools::WriteDiscHashList(disc, &error)) << error;
    ProgramResult r = Run({"--frames=120", "--fixed-clock=1", "--disc-root=" + disc});
    EXPECT_EQ(r.status, c.status) << r.err;
    size_t at = 0;
    for (const std::string& report : c.reports) {
      at = r.err.find(report, at);
      EXPECT_NE(at, std::string::npos) << report << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find("initialised:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("'WRST'") != std::string::npos, c.strapScreen) << r.err;
    EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << "ended at once\n" << r.err;
    EXPECT_EQ(RepeatedLine(r.err), "") << r.err;
  }
}

}  // namespace
