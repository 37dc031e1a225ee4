// The program on a storage folder whose "banner.bin" is not a banner: a
// FIFO, a file longer than a banner, a folder. What stands there is no
// banner the console's data manager could show; the run says so and makes
// the banner again beside the player's save, which it leaves as it is, or,
// where the storage cannot replace it (a folder, which may hold the user's
// files), ends at start with the storage's status 7 and the reason, having
// written nothing. (A FIFO hung the run without a word, its open waiting for
// a writer; a folder gave a bare "Is a directory" line and the banner was
// never made; a longer file was kept as it was.)
//
// Slot files ("default1.sav" to "default3.sav") that are not what the game
// wrote there, beside the player's save from an earlier run: a FIFO or a
// device where a slot file belongs holds no save and cannot take one, and
// stops the start with status 7 too, named with the reason, nothing in the
// storage touched (the whole workout was played, and its save then failed
// with status 12, the last line giving no reason). A damaged slot file beside
// another slot's save says what happens: that slot starts afresh, the other
// save is kept and the game goes on with it (it said "the game starts afresh"
// while the player's history went on).
#include "tests/Support/DamagedDisc.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using TestSupport::LastLine;
using TestSupport::ProgramResult;
using TestSupport::ReadFileBytes;

constexpr char kHome[] = "/title/00010000/00000001/data";
constexpr char kOneWorkoutRow[] =
    "Player database: the row of 2026-1-5 in \"WorkoutDataTable\": 26 calories, 12 repetitions, 1200 points";

class BannerOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("banneroutcome");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // The sample workout from the menu, as scripts/run.sh plays it.
  ProgramResult Workout(const std::string& nand) const {
    return TestSupport::RunProgram({FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC, "--nand-root=" + nand,
                                    "--nwc24-mailbox=" + base + "/mailbox", "--fixed-clock=1", "--frames=7200",
                                    std::string("--motion=") + SAMPLE_WORKOUT_MOTION_PACKED,
                                    std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS});
  }

  std::string base;
};

TEST_F(BannerOutcomeTest, ABannerFileThatIsNoBannerIsMadeAgainOrNamedWithTheStoragesStatus) {
  const std::string home = kHome;
  const std::string written = base + "/written";
  const ProgramResult first = Workout(written);
  ASSERT_EQ(first.status, 0) << first.err;
  // What a second run leaves on storage that kept its banner.
  const std::string intact = base + "/intact";
  std::filesystem::copy(written, intact, std::filesystem::copy_options::recursive);
  ASSERT_EQ(Workout(intact).status, 0);
  const auto twoRuns = TestSupport::FolderContents(intact + home);
  ASSERT_EQ(twoRuns.size(), 2u) << "the banner and the slot file";

  struct Case {
    const char* name;
    std::function<void(const std::string& banner)> make;  // puts it in the written banner's place
    int status;
    std::string said;  // for status 0 a line of the report, else the last line ("%s": the banner's host path)
  } cases[] = {
      {"a FIFO",
       [](const std::string& banner) {
         ASSERT_TRUE(std::filesystem::remove(banner));
         ASSERT_EQ(::mkfifo(banner.c_str(), 0644), 0);
       },
       0,
       "Save data: the banner \"" + home +
           "/banner.bin\" cannot be read (NAND_RESULT_INVALID: cannot open \"%s\": Not a regular file): it is made "
           "again\n"},
      {"a file longer than a banner",
       [](const std::string& banner) { std::ofstream(banner, std::ios::binary | std::ios::app) << std::string(1000, 'x'); },
       0, "Save data: the banner \"" + home + "/banner.bin\" holds 30344 bytes, a banner 29344: it is made again\n"},
      {"a folder",
       [](const std::string& banner) {
         ASSERT_TRUE(std::filesystem::remove(banner));
         ASSERT_TRUE(std::filesystem::create_directory(banner));
         std::ofstream(banner + "/keep.txt") << "the user's\n";
       },
       7,
       "Save data: the banner \"" + home +
           "/banner.bin\" cannot be read (NAND_RESULT_INVALID: cannot open \"%s\": Is a directory) and cannot be "
           "replaced (NAND_RESULT_UNKNOWN: cannot delete \"%s\": Is a directory (the storage removes no folders)): "
           "move it out of the storage folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = base + "/nand" + std::to_string(++n);
    std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
    const std::string banner = nand + home + "/banner.bin";
    c.make(banner);
    const std::string save = TestSupport::ReadFileBytes(nand + home + "/default1.sav");
    std::string said = c.said;
    for (size_t at; (at = said.find("%s")) != std::string::npos;) said.replace(at, 2, banner);

    const ProgramResult r = Workout(nand);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
      // (A FIFO left there is not read: that would wait for a writer.)
      const bool file = std::filesystem::is_regular_file(std::filesystem::symlink_status(banner));
      EXPECT_TRUE(file) << "a banner file in its place";
      if (file) {
        EXPECT_TRUE(TestSupport::FolderContents(nand + home) == twoRuns) << "the banner made again, the history goes on";
      }
    } else {
      EXPECT_EQ(TestSupport::LastLine(r.err), said) << r.err;
      EXPECT_EQ(TestSupport::ReadFileBytes(nand + home + "/default1.sav"), save) << "the save is untouched";
      EXPECT_EQ(TestSupport::ReadFileBytes(banner + "/keep.txt"), "the user's\n");
      EXPECT_EQ(TestSupport::FolderContents(nand + home).size(), 3u) << "the folder, its file and the save alone";
    }
  }
}

// On a storage the sample wrote: its banner and the player's save in slot 1.
class SlotFileOutcomeTest : public BannerOutcomeTest {
 protected:
  void SetUp() override {
    BannerOutcomeTest::SetUp();
    written = base + "/written";
    const ProgramResult first = Workout(written);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(ReadFileBytes(written + kHome + "/default1.sav").size(), 51264u);
  }
  // A copy of the written storage, for one case.
  std::string CopyWritten(const std::string& name) const {
    const std::string nand = base + "/" + name;
    std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
    return nand;
  }
  // What stands at each of the storage's paths: its kind, and a file's bytes.
  static std::vector<std::string> Standing(const std::string& nand) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(nand)) {
      const auto kind = std::filesystem::symlink_status(e.path()).type();
      std::string what = e.path().string() + " " + std::to_string(static_cast<int>(kind));
      if (kind == std::filesystem::file_type::regular) what += " " + ReadFileBytes(e.path().string());
      out.push_back(what);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string written;
};

// A FIFO, or a link to a device, where a slot file belongs (the save's own
// slot or one the game never uses): the start stops, naming it with its host
// path and reason; the storage is as it was.
TEST_F(SlotFileOutcomeTest, AFifoOrADeviceWhereASlotFileBelongsStopsTheStartNamingIt) {
  struct Case {
    const char* name;
    const char* slot;
    std::function<void(const std::string& path)> put;
  } cases[] = {
      {"a FIFO in the save's place", "default1.sav",
       [](const std::string& path) {
         ASSERT_TRUE(std::filesystem::remove(path));
         ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
       }},
      {"a link to a device in an unused slot's place", "default3.sav",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = CopyWritten("nand" + std::to_string(++n));
    const std::string slot = std::string(kHome) + "/" + c.slot;
    c.put(nand + slot);
    const std::vector<std::string> before = Standing(nand);

    const ProgramResult r = Workout(nand);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(LastLine(r.err), "Save data: no save can be kept in \"" + slot + "\" (NAND_RESULT_INVALID: cannot use \"" +
                                   nand + slot + "\": Not a regular file): move it out of the storage folder")
        << r.err;
    EXPECT_EQ(r.err.find("Workout:"), std::string::npos) << "stopped before the game started\n" << r.err;
    EXPECT_TRUE(Standing(nand) == before) << "nothing in the storage touched";
  }
}

// A damaged slot file beside other slots' saves: the last line says which
// slot starts afresh and which saves are kept, and the game goes on with
// them. Two damaged slot files name only the sound save as kept.
TEST_F(SlotFileOutcomeTest, ADamagedSlotFileBesideAnotherSaveSaysWhatIsKept) {
  const std::string save = ReadFileBytes(written + kHome + "/default1.sav");
  const std::string cut = save.substr(0, 30000);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> slots;  // slot files written over the sample's storage
    const char* damaged;                                      // the slot file the last line names
    std::string outcome;                                      // what the last line says after it is kept aside
    const char* row;                                          // the day's row the run's workout makes
    std::string alsoSaid = "";                                // a line for another damaged slot file
  } cases[] = {
      {"slot 2 damaged beside slot 1's save", {{"default2.sav", cut}}, "default2.sav",
       "slot 2 starts afresh; the save in \"default1.sav\" is kept", TestSupport::kTwoWorkoutsRow},
      {"slot 1 damaged beside slot 2's save", {{"default2.sav", save}, {"default1.sav", cut}}, "default1.sav",
       "slot 1 starts afresh; the save in \"default2.sav\" is kept", kOneWorkoutRow},
      {"slots 2 and 3 damaged beside slot 1's save", {{"default2.sav", cut}, {"default3.sav", cut}}, "default2.sav",
       "slot 2 starts afresh; the save in \"default1.sav\" is kept", TestSupport::kTwoWorkoutsRow,
       "/.damaged-kept-aside/default3.sav\" and slot 3 starts afresh; the save in \"default1.sav\" is kept\n"},
      {"slot 1 damaged alone", {{"default1.sav", cut}}, "default1.sav", "the game starts afresh", kOneWorkoutRow},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = CopyWritten("nand" + std::to_string(++n));
    for (const auto& [name, bytes] : c.slots) std::ofstream(nand + kHome + "/" + name, std::ios::binary) << bytes;

    const ProgramResult r = Workout(nand);
    EXPECT_EQ(r.status, 14) << r.err;
    const std::string why = "the save \"" + std::string(kHome) + "/" + c.damaged + "\" was damaged: it is kept aside as \"" +
                            nand + "/.damaged-kept-aside/" + c.damaged + "\" and " + c.outcome;
    EXPECT_EQ(LastLine(r.err), "platform: the run did not do its job, status 14: " + why + TestSupport::kSampleSessionSaved)
        << r.err;
    EXPECT_NE(r.err.find("Save data: " + why + "\n"), std::string::npos) << "said at start\n" << r.err;
    EXPECT_NE(r.err.find(c.row), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.alsoSaid), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(nand + "/.damaged-kept-aside/" + c.damaged), cut) << "kept as it was";
    if (c.slots[0].second == save) {
      EXPECT_EQ(ReadFileBytes(nand + kHome + "/default2.sav"), save) << "slot 2 kept";
    }
  }
}

}  // namespace
