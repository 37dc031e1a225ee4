// Discs damaged as a user meets them: a movie, a behaviour tree or a file
// changed on a copy of the disc, the disc's hash list written anew over the
// damage (so the game's own checks meet it) or left as it was (so the disc's
// check meets it). Each run ends at once with the status of disc data that
// did not load (15), its last line naming the damaged movie, record or file,
// never after minutes of waiting nor blaming what followed from it; what the
// player did is kept all the same (the course's end save is made although
// its end movie was refused).
#include "tests/Support/DamagedDisc.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace DamagedDisc {

using TestSupport::ProgramResult;

constexpr char kSave[] = "/title/00010000/00000001/data/default1.sav";

class DamagedDiscOutcomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("damageddisc");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // The sample workout from the menu, as scripts/run.sh plays it.
  ProgramResult Workout(const std::string& disc, const std::string& nand) const {
    return TestSupport::RunProgram({FITNESS_PROGRAM, "--disc-root=" + disc, "--nand-root=" + nand,
                                    "--nwc24-mailbox=" + nand + "-mailbox", "--fixed-clock=1", "--frames=7200",
                                    std::string("--motion=") + SAMPLE_WORKOUT_MOTION_PACKED,
                                    std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS});
  }
  // The course, as the README runs it.
  ProgramResult Course(const std::string& disc, const std::string& nand) const {
    return TestSupport::RunProgram({FITNESS_PROGRAM, "--disc-root=" + disc, "--nand-root=" + nand,
                                    "--nwc24-mailbox=" + nand + "-mailbox", "--fixed-clock=1", "--frames=3600",
                                    std::string("--motion=") + COURSE_MOTION_PACKED,
                                    std::string("--movie-calls=") + COURSE_CALLS});
  }

  std::string base;
};

// Each case: a copy of the sample disc (or of the course's) changed, run,
// its status, last line and storage checked.
TEST_F(DamagedDiscOutcomeTest, DamagedDiscDataEndsTheRunAtOnceNamingWhatWasDamaged) {
  // The course's save as a clean run writes it.
  const ProgramResult clean = Course(COURSE_DISC, base + "/nand-clean");
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string cleanSave = TestSupport::ReadFileBytes(base + "/nand-clean" + kSave);
  ASSERT_FALSE(cleanSave.empty());

  const std::string didNot = "platform: the run did not do its job, status 15: ";
  const std::string couldNot = "platform: the game could not start, status 15: ";
  struct Case {
    const char* name;
    bool course;                               // the course's disc, else the sample's
    std::function<bool(const std::string&)> damage;  // given the copy's folder
    bool rewriteList;                          // the hash list written anew over the damage
    std::string last;                          // the start of the last line
    std::string said;                          // a line before it
    bool saved;                                // the storage holds the save (as the clean course wrote it)
  } cases[] = {
      // The menu movie: its script's lines never run, and nothing waits.
      {"a damaged menu movie", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/mnus.pak", "mainmenu.swf", 20, 30); },
       true,
       didNot + "the movie \"mainmenu.swf\" (asset 0000000800000010 of the pack of \"/jorv/global_scenes/mnus\") did "
                "not load: GFxLoader: \"mainmenu.swf\" refused: not a movie file",
       "zScaleform: the movie \"mainmenu.swf\" was refused at load: the game cannot go on as it would lead; it presses "
       "the power button\n",
       false},
      // The menu movie's record (before its name) refused by its checks.
      {"a damaged menu movie record", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/mnus.pak", "mainmenu.swf", -40, 120); },
       true,
       didNot + "the pack of \"/jorv/global_scenes/mnus\" did not load whole: its asset 0000000800000010 was refused",
       "zScaleform: the movie blob 0000000800000010 was refused at load: the game cannot go on as it would lead; it "
       "presses the power button\n",
       false},
      // The font movie: never played, but every text needs its fonts.
      {"a damaged font movie", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/font.pak", "fonts.gfx", 20, 30); },
       true,
       didNot + "the movie \"fonts.gfx\" (asset 0000000900000020 of the pack of \"/jorv/global_scenes/font\") did not "
                "load: GFxLoader: \"fonts.gfx\" refused:",
       "Scaleform::Coordinator: the game cannot go on without its font movie, pressing the power button\n", false},
      // The course's end movie: the course is played to its end, saved, and
      // ended there.
      {"a damaged course-end movie", true,
       [](const std::string& d) {
         return TestSupport::FlipBytesAfter(d + "/packs/crse.pak", "course-end.swf", 20, 30);
       },
       true,
       didNot + "the movie \"course-end.swf\" (asset 0000000a00000022 of the pack of \"/jorv/levels/crse\") did not "
                "load: GFxLoader: \"course-end.swf\" refused: not a movie file",
       "zScaleform: the movie \"course-end.swf\" was refused at load: the game cannot go on as it would lead; it saves "
       "what the player did, then presses the power button\n",
       true},
      // The trainer's behaviour tree in the studio's pack.
      {"a behaviour tree refused", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/gbcd.pak", 12800); }, true,
       didNot + "the behaviour tree 00000007000000a1 (of the pack of \"/jorv/levels/gbcd\") was refused at load: an "
                "order outside its parent's children (node 9)",
       "zBTBuilder: the run cannot go on without the tree, pressing the power button\n", false},
      // The settings edited and the list not written anew: the game starts
      // without them, finds no scene, and says why.
      {"settings edited without the list written anew", false,
       [](const std::string& d) {
         std::ofstream(d + "/jorv.ini", std::ios::app) << "; edited by hand\n";
         return true;
       },
       false,
       couldNot + "the disc's file \"jorv.ini\" fails the disc's check, a disc read error: it is damaged: ",
       "game: scene initialisation: no scene is named (the settings name no start scene, \"BOOT\")\n", false},
      {"boot.ini edited without the list written anew", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/boot.ini", 3); }, false,
       couldNot + "the disc's file \"boot.ini\" fails the disc's check, a disc read error: it is damaged: its bytes do "
                  "not match the disc's hash list",
       "BootStrap: cannot start without \"boot.ini\" on the disc", false},
      // A byte of the list itself: boot.ini's hash in it. The list's own
      // check names the list, not the file whose line it changed.
      {"a byte of the hash list", false,
       [](const std::string& d) {
         const std::string list = TestSupport::ReadFileBytes(d + "/disc.hashes");
         return TestSupport::FlipByte(d + "/disc.hashes", list.find(" boot.ini\n") - 20);
       },
       false,
       couldNot + "the disc's hash list \"disc.hashes\" is damaged: its bytes do not match its own check: every file "
                  "reads as a read error",
       "DVD: \"boot.ini\" cannot be checked (the disc's hash list is damaged): a disc read error\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc =
        TestSupport::CopyFolder(c.course ? COURSE_DISC : SAMPLE_DISC, base + "/disc" + std::to_string(++n));
    ASSERT_TRUE(c.damage(disc));
    if (c.rewriteList) {
      ASSERT_EQ(TestSupport::RewriteHashList(disc), "");
    }
    const std::string nand = base + "/nand" + std::to_string(n);
    const ProgramResult r = c.course ? Course(disc, nand) : Workout(disc, nand);
    EXPECT_EQ(r.status, 15) << r.err;
    EXPECT_EQ(TestSupport::LastLine(r.err).rfind(c.last, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // At once: nothing waited for a minute, nor for the frame limit.
    EXPECT_EQ(r.err.find("no progress for 60 s"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << r.err;
    const std::string save = TestSupport::ReadFileBytes(nand + kSave);
    if (c.saved) {
      EXPECT_TRUE(save == cleanSave) << "the course's end save, as a clean run writes it\n" << r.err;
    } else {
      EXPECT_EQ(save, "") << "nothing to save yet";
    }
  }
}

}  // namespace DamagedDisc
