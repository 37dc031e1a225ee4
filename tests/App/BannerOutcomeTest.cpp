// The program on a storage folder whose "banner.bin" is not a banner: a
// FIFO, a file longer than a banner, a folder. What stands there is no
// banner the console's data manager could show; the run says so and makes
// the banner again beside the player's save, which it leaves as it is, or,
// where the storage cannot replace it (a folder, which may hold the user's
// files), ends at start with the storage's status 7 and the reason, having
// written nothing. (A FIFO hung the run without a word, its open waiting for
// a writer; a folder gave a bare "Is a directory" line and the banner was
// never made; a longer file was kept as it was.)
#include "tests/Support/DamagedDisc.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using TestSupport::ProgramResult;

constexpr char kBannerHome[] = "/title/00010000/00000001/data";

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
  const std::string home = kBannerHome;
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

}  // namespace
