// A run that did not do its job never ends with status 0: the program on
// copies of the sample disc, each case ending with its own status and a last
// line naming the cause. Saves that fail are named in the host's terms and
// answered as failed to the movie-call script.
//
// Root writes in read-only folders: where the tests run as root, the program
// runs without the capability that lets it (setpriv drops it), so the
// host's own permission check answers "Permission denied". A full storage
// folder is a small file system mounted for the program alone.
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"
#include "tools/DiscHashList.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using TestSupport::ProgramResult;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text's last line (without its line end).
std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

class RunOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("runoutcome");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override {
    // Folders a case made read-only are opened again for the clean-up.
    for (const std::string& f : locked) ::chmod(f.c_str(), 0755);
    TestSupport::RemoveFolder(base);
  }

  // The sample workout on the disc, as scripts/run.sh runs it, with the
  // storage folder given and more arguments.
  std::vector<std::string> Workout(const std::string& nand, const std::vector<std::string>& more = {},
                                   const std::string& disc = SAMPLE_DISC) const {
    std::vector<std::string> args{FITNESS_PROGRAM,
                                  "--disc-root=" + disc,
                                  "--nand-root=" + nand,
                                  "--nwc24-mailbox=" + base + "/mailbox",
                                  "--fixed-clock=1",
                                  "--frames=7200",
                                  std::string("--motion=") + SAMPLE_WORKOUT_MOTION,
                                  std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // A copy of the sample disc, to be changed; its folder.
  std::string CopyDisc(const std::string& name) const {
    const std::string disc = base + "/" + name;
    std::filesystem::copy(SAMPLE_DISC, disc, std::filesystem::copy_options::recursive);
    return disc;
  }
  // The program without the capability to write where permissions forbid
  // it, when the test runs as root.
  static std::vector<std::string> AsAUser(const std::vector<std::string>& program) {
    if (::geteuid() != 0) return program;
    std::vector<std::string> args{"/usr/bin/env", "setpriv", "--bounding-set=-dac_override,-dac_read_search"};
    args.insert(args.end(), program.begin(), program.end());
    return args;
  }
  // A folder no one without that capability may write in.
  void ReadOnlyFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    locked.push_back(folder);
  }

  std::string base;
  std::vector<std::string> locked;
};

// Every cause ends the run with its status, the last line naming it; the
// frames that were not enough, a wrong answer, a damaged pack.
TEST_F(RunOutcomeTest, ARunThatDidNotDoItsJobEndsWithItsOwnStatusAndSaysWhy) {
  std::string calls = ReadText(SAMPLE_WORKOUT_CALLS);
  const std::string weight = "call STAT:GetWeight expect 220";
  ASSERT_NE(calls.find(weight), std::string::npos);
  calls.replace(calls.find(weight), weight.size(), "call STAT:GetWeight expect 221");
  std::ofstream(base + "/wrong.calls") << calls;
  // A pack with bytes changed all through it after its header.
  const auto damage = [](const std::string& pack) {
    std::string bytes = ReadText(pack);
    for (size_t i = 600; i < bytes.size(); i += 97) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    std::ofstream(pack, std::ios::binary | std::ios::trunc) << bytes;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string disc;  // "" the sample disc; a copy with this pack damaged, or with an empty "jorv.ini"
    int status;
    std::string why;
    std::string said = "";  // a line before the last one
  } cases[] = {
      {"frames end before the script", {"--frames=600"}, "", 10,
       "status 10: the run ended before its movie-call script did: line 38 (mainmenu.swf, after 30) never ran; also "
       "(status 11) the workout session built for the studio \"/JORV/Levels/GBCD\" never finished"},
      {"an answer the script does not expect", {"--movie-calls=" + base + "/wrong.calls"}, "", 13,
       "status 13: movie-call script line 48: STAT:GetWeight of mainmenu.swf answered 220, expected 221"},
      {"a damaged global pack", {}, "global.pak", 15,
       "status 15: the pack of \"/jorv/global_scenes/bulk\" did not load: LOADERROR_READING_MASTER_TABLE"},
      // The pack is named by its path (it has no four-letter name); the
      // studio waits for its trainer, and after a minute says so.
      {"a damaged trainer pack", {}, "trn29.pak", 15,
       "status 15: the pack of \"/jorv/trainers/trn29\" did not load: LOADERROR_READING_MASTER_TABLE",
       "game: pack 0xe5f1b7a5 (/jorv/trainers/trn29) is not loaded: its content did not load\n"
       "game: scene 'GBCD' initialised: 35 objects from 1 packs\n"
       "Workout: the trainer (00000007000000b0) leads the session in the studio 'GBCD'\n"
       "zNPCGeneric: NPC 00000007000000b0 has no template; it is not activated\n"
       "platform: waiting for NPC 00000007000000b0 to be activated (its template is missing)\n"
       "platform: no progress for 60 s of console time (no script line, exercise event or scene change): waiting for "
       "NPC 00000007000000b0 to be activated (its template is missing)\n"},
      // Every key takes its default: no scene has a player.
      {"an empty settings file", {}, "jorv.ini", 10, "status 10: the run ended before its movie-call script did",
       "Workout: the studio 'GBCD' has no player to count the movements: the settings file maps no player pack to it "
       "(\"ScenePlayerMapping\")\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string disc = SAMPLE_DISC;
    if (c.disc == "jorv.ini") {
      disc = CopyDisc("disc" + std::to_string(n));
      std::ofstream(disc + "/jorv.ini", std::ios::trunc);
    } else if (!c.disc.empty()) {
      disc = CopyDisc("disc" + std::to_string(n));
      damage(disc + "/packs/" + c.disc);
    }
    // A disc written so: its hash list lists the files as they are now, so
    // the game's own checks meet the change (the drive would refuse it).
    std::string error;
    if (disc != SAMPLE_DISC) {
      ASSERT_TRUE(Tools::WriteDiscHashList(disc, &error)) << error;
    }
    const ProgramResult r = TestSupport::RunProgram(Workout(base + "/nand" + std::to_string(++n), c.args, disc));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    const std::string last = LastLine(r.err);
    EXPECT_EQ(last.rfind("platform: the run did not do its job, " + c.why, 0), 0u) << last;
  }

  // The studio-alone disc starts the session at once: a run that ends
  // during it (with no script) has not done the workout.
  const ProgramResult r = TestSupport::RunProgram(
      {FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC "-studio", "--nand-root=" + base + "/nand-studio",
       "--nwc24-mailbox=" + base + "/mailbox", "--fixed-clock=1", "--frames=600",
       std::string("--motion=") + SAMPLE_WORKOUT_MOTION});
  EXPECT_EQ(r.status, 11) << r.err;
  EXPECT_EQ(LastLine(r.err),
            "platform: the run did not do its job, status 11: the workout session in the studio 'GBCD' never finished")
      << r.err;
}

// A save the storage refuses: the host's path and reason, the script told
// the request failed, the run ending with status 12.
TEST_F(RunOutcomeTest, ASaveThatFailsIsAnsweredAsFailedAndNamedInTheHostsTerms) {
  // The folder where the storage makes the copy that a save writes before
  // it replaces the file: read-only.
  const std::string nand = base + "/nand";
  ReadOnlyFolder(nand + "/.safe-uncommitted");
  ProgramResult r = TestSupport::RunProgram(AsAUser(Workout(nand)));
  EXPECT_EQ(r.status, 12) << r.err;
  EXPECT_NE(r.err.find("NAND: cannot make the copy \"" + nand + "/.safe-uncommitted/slot00\": Permission denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("SAVE:LastRequestSucceeded of mainmenu.swf answered false\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("written: 51264 bytes"), std::string::npos) << r.err;
  EXPECT_EQ(LastLine(r.err).rfind("platform: the run did not do its job, status 12: the save "
                                  "\"/title/00010000/00000001/data/default1.sav\" was not written",
                                  0),
            0u)
      << r.err;

  // A storage folder on a small file system of its own, which the save
  // fills.
  const std::string disk = base + "/small-disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const auto inSmallDisk = [&](const std::vector<std::string>& program) { return TestSupport::InSmallDisk(disk, program); };
  if (TestSupport::RunProgram(inSmallDisk({"/bin/true"})).status != 0)
    GTEST_SKIP() << "no small file system can be mounted here";
  r = TestSupport::RunProgram(inSmallDisk(Workout(disk + "/nand")));
  EXPECT_EQ(r.status, 12) << r.err;
  EXPECT_NE(r.err.find("NAND: cannot write \"" + disk +
                       "/nand/title/00010000/00000001/data/default1.sav\": No space left on device\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(LastLine(r.err).find("status 12: the save \"/title/00010000/00000001/data/default1.sav\" was not written"),
            std::string::npos)
      << r.err;
  // The game's box about the full storage waits for the player: said when
  // it comes up, and again when nothing else has moved for a minute.
  EXPECT_NE(r.err.find("platform: waiting for an answer to the message box \"=MNUI_SAVELOAD_WII_NAND05\"\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("platform: no progress for 60 s of console time (no script line, exercise event or scene "
                       "change): waiting for an answer to the message box \"=MNUI_SAVELOAD_WII_NAND05\"\n"),
            std::string::npos)
      << r.err;
}

// The storage's home folder is checked at start as the storage folder is.
TEST_F(RunOutcomeTest, AHomeFolderThatCannotBeWrittenStopsTheStart) {
  const std::string home = "/title/00010000/00000001/data";
  std::filesystem::create_directories(base + "/file-nand/title/00010000/00000001");
  std::ofstream(base + "/file-nand" + home) << "a file where the folder should be\n";
  ReadOnlyFolder(base + "/ro-nand" + home);
  struct Case {
    std::string nand;
    std::string why;
  } cases[] = {
      {base + "/file-nand", "cannot write in the storage's home folder \"" + base + "/file-nand" + home +
                                "\": Not a directory"},
      {base + "/ro-nand", "cannot write in the storage's home folder \"" + base + "/ro-nand" + home +
                              "\": Permission denied"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = TestSupport::RunProgram(AsAUser(Workout(c.nand)));
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(LastLine(r.err), "platform setting \"nand-root\": " + c.why) << r.err;
    EXPECT_EQ(r.err.find("BootStrap"), std::string::npos) << "refused before anything starts\n" << r.err;
  }
}

// A save found damaged at start: named, kept aside for its owner, and the
// game starts afresh (before, it was overwritten without a word).
TEST_F(RunOutcomeTest, ADamagedSaveAtStartIsNamedAndKeptAsideAndTheGameStartsAfresh) {
  const std::string nand = base + "/nand";
  ASSERT_EQ(TestSupport::RunProgram(Workout(nand)).status, 0);
  const std::string save = nand + "/title/00010000/00000001/data/default1.sav";
  std::string damaged = ReadText(save);
  ASSERT_EQ(damaged.size(), 51264u);
  damaged[5000] = static_cast<char>(damaged[5000] ^ 0xff);
  std::ofstream(save, std::ios::binary | std::ios::trunc) << damaged;

  const ProgramResult r = TestSupport::RunProgram(Workout(nand));
  EXPECT_EQ(r.status, 14) << r.err;
  const std::string kept = nand + "/.damaged-kept-aside/default1.sav";
  EXPECT_NE(r.err.find("Save data: \"/title/00010000/00000001/data/default1.sav\" is damaged: its data does not match "
                       "its header's check\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(LastLine(r.err), "platform: the run did not do its job, status 14: the save "
                             "\"/title/00010000/00000001/data/default1.sav\" was damaged: it is kept aside as \"" +
                                 kept + "\" and the game starts afresh")
      << r.err;
  EXPECT_EQ(ReadText(kept), damaged);
  EXPECT_EQ(ReadText(save).size(), 51264u) << "the run's own save";
  EXPECT_NE(ReadText(save), damaged);
}

// The first interrupt presses the power button: the game leaves its own
// way, and the run ends with 128 and the signal's number.
TEST_F(RunOutcomeTest, AnInterruptedRunEndsWithTheSignalsStatus) {
  const struct {
    int sig;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::Program p({FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC, "--nand-root=" + base + "/n" + std::to_string(++n),
                            "--nwc24-mailbox=" + base + "/mailbox", "--progress=1"});
    ASSERT_TRUE(p.WaitForError("platform: frame 1,"));
    p.Signal(c.sig);
    const ProgramResult r = p.Wait();
    EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    EXPECT_NE(r.err.find("OSShutdownSystem called!"), std::string::npos) << "the game left its own way\n" << r.err;
    EXPECT_EQ(LastLine(r.err), "platform: the run was interrupted (" + std::string(c.name) + ") and ends with status " +
                                   std::to_string(128 + c.sig))
        << r.err;
  }
}

}  // namespace
