// The disc's hash list as a user meets it: the sample disc's build lists
// every file with its hash, and the drive checks each file it reads against
// the list. A copy of the disc with one byte flipped inside a pack is refused
// as a disc read error that names the file, where it would otherwise have
// loaded wrong figures; a copy without the list plays as the sample does.
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DiscCheck {

using TestSupport::ProgramResult;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class DiscCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("disccheck");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // A copy of the sample disc; its folder.
  std::string CopyDisc(const std::string& name) const {
    const std::string disc = base + "/" + name;
    std::filesystem::copy(SAMPLE_DISC, disc, std::filesystem::copy_options::recursive);
    return disc;
  }
  // Flips one bit of the byte at `at` of a file.
  static void FlipByte(const std::string& path, size_t at) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x04));
    ASSERT_TRUE(f.good()) << path;
  }
  // The sample workout from the menu, as scripts/run.sh plays it.
  ProgramResult Workout(const std::string& disc, const std::string& nand) const {
    return TestSupport::RunProgram({FITNESS_PROGRAM, "--disc-root=" + disc, "--nand-root=" + nand,
                                    "--nwc24-mailbox=" + base + "/mailbox", "--fixed-clock=1", "--frames=7200",
                                    std::string("--motion=") + SAMPLE_WORKOUT_MOTION_PACKED,
                                    std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS});
  }

  std::string base;
};

// A flipped byte deep inside a pack (past the header and tables the loader
// checks, in the records' figures): the drive refuses the file, the pack
// does not load, and the run ends on the fault with a line naming the file,
// never 0 with wrong figures saved.
TEST_F(DiscCheckTest, AFlippedByteInAPackIsADiscReadErrorNamingTheFile) {
  struct Case {
    const char* pack;
    std::vector<int> statuses;  // the README's for it
    std::string last;           // the start of the last line
  } cases[] = {
      // The studio: its scene cannot start without its pack.
      {"gbcd.pak", {15}, ""},
      // The trainer's pack: the studio goes on without its trainer. The file
      // that failed the check is named first, the pack it made fail after it.
      {"trn29.pak", {15},
       "platform: the run did not do its job, status 15: the disc's file \"packs/trn29.pak\" fails the disc's check, a "
       "disc read error: it is damaged: its bytes do not match the disc's hash list; also (status 15) the pack of "
       "\"/jorv/trainers/trn29\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    const std::string disc = CopyDisc("disc" + std::to_string(++n));
    const std::string pack = disc + "/packs/" + c.pack;
    FlipByte(pack, std::filesystem::file_size(pack) - 3000);
    const ProgramResult r = Workout(disc, base + "/nand" + std::to_string(n));
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end()) << r.err;
    EXPECT_EQ(Occurrences(r.err, std::string("DVD: \"packs/") + c.pack +
                               "\" is damaged: its bytes do not match the disc's hash list: a disc read error\n"),
              1u)
        << r.err;
    EXPECT_EQ(r.err.find("Workout: session finished"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("written: 51264 bytes"), std::string::npos) << "no figures saved\n" << r.err;
    if (!c.last.empty()) {
      std::string err = r.err;
      if (!err.empty() && err.back() == '\n') err.pop_back();
      EXPECT_EQ(err.substr(err.rfind('\n') + 1).rfind(c.last, 0), 0u) << r.err;
    }
  }
}

// A disc without its list (a disc folder put together by hand) plays
// unchecked, said once, with the sample's result.
TEST_F(DiscCheckTest, ADiscWithoutItsHashListPlaysUncheckedAndSaysSoOnce) {
  const std::string disc = CopyDisc("disc");
  ASSERT_TRUE(std::filesystem::remove(disc + "/disc.hashes"));
  const ProgramResult r = Workout(disc, base + "/nand");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Occurrences(r.err, "DVD: the disc holds no hash list \"disc.hashes\": its files are read unchecked\n"), 1u)
      << r.err;
  EXPECT_NE(r.err.find("Workout: session finished: 3 exercises, 1200 points"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("a disc read error"), std::string::npos) << r.err;
}

// The sample disc as the build writes it reads whole: no file fails its
// check, and the list is not said.
TEST_F(DiscCheckTest, TheSampleDiscsFilesAllMatchTheirList) {
  const ProgramResult r = Workout(SAMPLE_DISC, base + "/nand");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("DVD: "), std::string::npos) << r.err;
}

}  // namespace DiscCheck
