// The program as a user meets it: pacing, refused options, the storage
// check, interrupts, messages and reproducible runs. Each test runs the
// built program.
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "platform: interrupt (SIGTERM), pressing the power button"), 1u) << r.err;
  EXPECT_NE(r.err.find("OSShutdownSystem called!"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("second interrupt"), std::string::npos) << r.err;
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

TEST_F(ProgramTest, SampleDiscStartsStraightInTheBootScene) {
  // The sample disc's "jorv.ini" skips the menu on boot and names the BOOT
  // scene: the run reaches scene initialisation once, loads the global BULK
  // pack and the scene's pack (the disc has no FONT pack), and the scene is
  // initialised with the counters of both packs and the scene's timer.
  ProgramResult r = Run({"--frames=120", "--fixed-clock=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "game: scene initialisation of \"jorv/global_scenes/boot\" ('BOOT')\n"), 1u) << r.err;
  // Why the FONT pack is not loaded, then that it is not.
  EXPECT_NE(r.err.find("xSTPreLoadScene: the disc does not hold /jorv/global_scenes/font\n"
                       "game: pack 'FONT' (/jorv/global_scenes/font) is not loaded\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("'BULK'"), std::string::npos) << r.err;
  EXPECT_EQ(Count(r.err, "game: scene 'BOOT' initialised: 3 objects from 1 packs\n"), 1u) << r.err;
  EXPECT_EQ(r.err.find("no settings file"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("'WRST'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frame limit 120 reached"), std::string::npos) << r.err;

  // Without a settings file the game says so and starts no named scene.
  std::filesystem::copy(SAMPLE_DISC, base + "/disc", std::filesystem::copy_options::recursive);
  std::filesystem::remove(base + "/disc/jorv.ini");
  ProgramResult bare = TestSupport::RunProgram(Args({"--frames=120", "--fixed-clock=1", "--disc-root=" + base + "/disc"}));
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_NE(bare.err.find("game: no settings file \"./jorv.ini\""), std::string::npos) << bare.err;
  EXPECT_NE(bare.err.find("game: scene initialisation: no scene is named"), std::string::npos) << bare.err;
}

}  // namespace
