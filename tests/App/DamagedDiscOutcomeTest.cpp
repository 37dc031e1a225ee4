// Discs damaged as a user meets them: a movie, a behaviour tree, a model's
// display list or a file changed on a copy of the disc, the disc's hash list
// written anew over the damage (so the game's own checks meet it) or left as
// it was (so the disc's check meets it). Each run ends at once with the
// status of disc data that did not load (15), its last line naming the
// damaged movie, record or file, never after minutes of waiting nor blaming
// what followed from it; what the player did is kept all the same (the
// course's end save is made although its end movie was refused), and nothing
// built on the damage is saved (the player's earlier history stays as it
// was).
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
constexpr char kBanner[] = "/title/00010000/00000001/data/banner.bin";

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
  // The player's history as a clean workout leaves it.
  const std::string history = base + "/nand-history";
  const ProgramResult workout = Workout(SAMPLE_DISC, history);
  ASSERT_EQ(workout.status, 0) << workout.err;
  const std::string historySave = TestSupport::ReadFileBytes(history + kSave);
  ASSERT_FALSE(historySave.empty());
  const std::string historyBanner = TestSupport::ReadFileBytes(history + kBanner);
  ASSERT_FALSE(historyBanner.empty());

  const std::string didNot = "platform: the run did not do its job, status 15: ";
  const std::string couldNot = "platform: the game could not start, status 15: ";
  // What the storage holds after the run: no save, the course's end save
  // as the clean course wrote it, or the player's earlier history (the run
  // starts on it) as it was, save and banner, nothing of it set aside, and
  // the next run on the sample disc adds to it.
  enum Kept { kNoSave, kCourseEnd, kHistory };
  struct Case {
    const char* name;
    bool course;                               // the course's disc, else the sample's
    std::function<bool(const std::string&)> damage;  // given the copy's folder
    bool rewriteList;                          // the hash list written anew over the damage
    std::string last;                          // the start of the last line
    std::string said;                          // a line before it
    Kept kept;
  } cases[] = {
      // The menu movie: its script's lines never run, and nothing waits.
      {"a damaged menu movie", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/mnus.pak", "mainmenu.swf", 20, 30); },
       true,
       didNot + "the movie \"mainmenu.swf\" (asset 0000000800000010 of the pack of \"/jorv/global_scenes/mnus\") did "
                "not load: GFxLoader: \"mainmenu.swf\" refused: not a movie file",
       "zScaleform: the movie \"mainmenu.swf\" was refused at load: the game cannot go on as it would lead; it presses "
       "the power button\n",
       kNoSave},
      // The menu movie's record (before its name) refused by its checks.
      {"a damaged menu movie record", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/mnus.pak", "mainmenu.swf", -40, 120); },
       true,
       didNot + "the ScaleformBlob 0000000800000010 (of the pack of \"/jorv/global_scenes/mnus\") was refused at "
                "load: its type's checks found it damaged",
       "Domains: the run cannot go on without the ScaleformBlob 0000000800000010, pressing the power button\n",
       kNoSave},
      // The menu movie's name with a byte changed: the script's movie is
      // none of the disc's, and its lines would wait for it.
      {"a menu movie with a damaged name", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/mnus.pak", "mainmenu.swf", 2, 1); },
       true,
       didNot + "the movie-call script's line 12 is for the movie \"mainmenu.swf\", and the disc holds no movie by "
                "that name: a disc read error",
       "platform: the movie-call script's line 12 is for the movie \"mainmenu.swf\", and the disc holds no movie by "
       "that name: a disc read error; pressing the power button\n",
       kHistory},
      // The font movie: never played, but every text needs its fonts.
      {"a damaged font movie", false,
       [](const std::string& d) { return TestSupport::FlipBytesAfter(d + "/packs/font.pak", "fonts.gfx", 20, 30); },
       true,
       didNot + "the movie \"fonts.gfx\" (asset 0000000900000020 of the pack of \"/jorv/global_scenes/font\") did not "
                "load: GFxLoader: \"fonts.gfx\" refused:",
       "Scaleform::Coordinator: the game cannot go on without its font movie, pressing the power button\n", kNoSave},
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
       kCourseEnd},
      // The trainer's behaviour tree in the studio's pack, refused by its
      // builder ...
      {"a behaviour tree refused", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/gbcd.pak", 12800); }, true,
       didNot + "the behaviour tree 00000007000000a1 (of the pack of \"/jorv/levels/gbcd\") was refused at load: an "
                "order outside its parent's children (node 9)",
       "Domains: the run cannot go on without the behaviour tree 00000007000000a1, pressing the power button\n",
       kNoSave},
      // ... or cut short, refused by its record's checks: the session never
      // starts, and the history is not touched.
      {"a behaviour tree cut short", false,
       [](const std::string& d) { return TestSupport::CutRecordShort(d + "/packs/gbcd.pak", 0x00000007000000a1, 40); },
       true,
       didNot + "the BehaviorTree 00000007000000a1 (of the pack of \"/jorv/levels/gbcd\") was refused at load: its "
                "type's checks found it damaged",
       "Domains: the run cannot go on without the BehaviorTree 00000007000000a1, pressing the power button\n", kHistory},
      // A gesture piece of the studio with a byte changed: no exercise runs
      // on it, and no score of 0 goes into the history.
      {"a gesture piece refused", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/gbcd.pak", 9216); }, true,
       didNot + "the GesturePiece 0000000700000052 (of the pack of \"/jorv/levels/gbcd\") was refused at load: its "
                "type's checks found it damaged",
       "Domains: the run cannot go on without the GesturePiece 0000000700000052, pressing the power button\n",
       kHistory},
      // The first scene pack the menu loads, with the programmes, sessions and
      // exercises: missing, failing the disc's check, or malformed and listed
      // again. The save that names its programme is not judged against a
      // disc without it, and nothing waits for what it would have held.
      {"the global pack missing", false,
       [](const std::string& d) { return std::filesystem::remove(d + "/packs/global.pak"); }, false,
       didNot + "the pack of \"/jorv/global_scenes/bulk\" did not load: LOADERROR_FILE_NOT_FOUND",
       "game: the run cannot go on without pack 'BULK' (/jorv/global_scenes/bulk), pressing the power button\n",
       kHistory},
      {"the global pack failing the disc's check", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/global.pak", 100); }, false,
       didNot + "the disc's file \"packs/global.pak\" fails the disc's check, a disc read error: it is damaged: its "
                "bytes do not match the disc's hash list; also (status 15) the pack of \"/jorv/global_scenes/bulk\" "
                "did not load",
       "game: the run cannot go on without pack 'BULK' (/jorv/global_scenes/bulk), pressing the power button\n",
       kHistory},
      {"the global pack's table of contents", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/global.pak", 6144); }, true,
       didNot + "the pack of \"/jorv/global_scenes/bulk\" did not load: it is malformed",
       "Domains: parcel of \"/jorv/global_scenes/bulk\" refused: table of contents runs past its slice", kHistory},
      {"an entry of the global pack's table", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/global.pak", 6656); }, true,
       didNot + "the pack of \"/jorv/global_scenes/bulk\" did not load: it is malformed",
       "game: the run cannot go on without pack 'BULK' (/jorv/global_scenes/bulk), pressing the power button\n",
       kHistory},
      {"another entry of the global pack's table", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/packs/global.pak", 7168); }, true,
       didNot + "the pack of \"/jorv/global_scenes/bulk\" did not load: it is malformed",
       "game: the run cannot go on without pack 'BULK' (/jorv/global_scenes/bulk), pressing the power button\n",
       kHistory},
      // A pack the domain directory lists and the disc lacks: the trainer's,
      // whose NPC would wait for its template.
      {"the trainer's pack missing", false,
       [](const std::string& d) { return std::filesystem::remove(d + "/packs/trn29.pak"); }, true,
       didNot + "the pack of \"/jorv/trainers/trn29\" did not load: LOADERROR_FILE_NOT_FOUND",
       "game: the run cannot go on without pack 0xe5f1b7a5 (/jorv/trainers/trn29), pressing the power button\n",
       kHistory},
      // The premade session's first entry (its exercise, then its variant 1)
      // with the variant's first byte changed: a variant no exercise has,
      // which the studio would wait for.
      {"a session entry naming no variant", false,
       [](const std::string& d) {
         const std::string entry("\0\0\0\x02\0\0\0\x20\0\0\0\x01", 12);
         return TestSupport::FlipBytesAfter(d + "/packs/global.pak", entry, 8, 1);
       },
       true,
       didNot + "the ExerciseSession 0000000200000040 (of the pack of \"/jorv/global_scenes/bulk\") was refused at "
                "load: its Exercises[0].Variant, 1509949441, names no variant of the exercise 0000000200000020 (its "
                "variants are 1 to 1)",
       "Domains: the run cannot go on without the ExerciseSession 0000000200000040, pressing the power button\n",
       kHistory},
      // The premade session made a saved one (its exercises from the save,
      // its variants from the record's entries), its first entry naming
      // variant 0: checked as a premade session is, before the studio would
      // wait for it.
      {"a saved session's entry naming no variant", false,
       [](const std::string& d) {
         return TestSupport::RewritePack(SAMPLE_CONTENT "/disc.txt", d, "packs/global.pak", "Exercises[0].Variant=1 ",
                                         "Exercises[0].Variant=0 IsSavedSession=1 ") == "";
       },
       true,
       didNot + "the ExerciseSession 0000000200000040 (of the pack of \"/jorv/global_scenes/bulk\") was refused at "
                "load: its Exercises[0].Variant, 0, names no variant of the exercise 0000000200000020 (its variants "
                "are 1 to 1)",
       "Domains: the run cannot go on without the ExerciseSession 0000000200000040, pressing the power button\n",
       kHistory},
      // The settings edited and the list not written anew: the game starts
      // without them, finds no scene, and says why.
      {"settings edited without the list written anew", false,
       [](const std::string& d) {
         std::ofstream(d + "/jorv.ini", std::ios::app) << "; edited by hand\n";
         return true;
       },
       false,
       couldNot + "the disc's file \"jorv.ini\" fails the disc's check, a disc read error: it is damaged: ",
       "game: scene initialisation: no scene is named (the settings name no start scene, \"BOOT\")\n", kNoSave},
      {"boot.ini edited without the list written anew", false,
       [](const std::string& d) { return TestSupport::FlipByte(d + "/boot.ini", 3); }, false,
       couldNot + "the disc's file \"boot.ini\" fails the disc's check, a disc read error: it is damaged: its bytes do "
                  "not match the disc's hash list",
       "BootStrap: cannot start without \"boot.ini\" on the disc", kNoSave},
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
       "DVD: \"boot.ini\" cannot be checked (the disc's hash list is damaged): a disc read error\n", kNoSave},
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
    if (c.kept == kHistory) TestSupport::CopyFolder(history, nand);
    const ProgramResult r = c.course ? Course(disc, nand) : Workout(disc, nand);
    EXPECT_EQ(r.status, 15) << r.err;
    EXPECT_EQ(TestSupport::LastLine(r.err).rfind(c.last, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // At once: nothing waited for a minute, nor for the frame limit.
    EXPECT_EQ(r.err.find("no progress for 60 s"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << r.err;
    const std::string save = TestSupport::ReadFileBytes(nand + kSave);
    switch (c.kept) {
      case kNoSave: EXPECT_EQ(save, "") << "nothing to save yet"; break;
      case kCourseEnd: EXPECT_TRUE(save == cleanSave) << "the course's end save, as a clean run writes it\n" << r.err; break;
      case kHistory: {
        EXPECT_TRUE(save == historySave) << "the earlier history, as it was\n" << r.err;
        EXPECT_TRUE(TestSupport::ReadFileBytes(nand + kBanner) == historyBanner) << "its banner, as it was";
        EXPECT_FALSE(std::filesystem::exists(nand + "/.damaged-kept-aside/default1.sav")) << "nothing set aside";
        EXPECT_EQ(r.err.find("kept aside"), std::string::npos) << r.err;
        const ProgramResult next = Workout(SAMPLE_DISC, nand);
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_NE(next.err.find(TestSupport::kTwoWorkoutsRow), std::string::npos) << "the next run adds to the history\n" << next.err;
        break;
      }
    }
  }
}

// A save is judged against the programmes the disc holds whatever else did
// not load, unless a pack or a programme record did (the save's programme
// might have been in it). The course's disc with its programme written under
// another uid, so that the player's history names a programme the disc
// lacks; beside it nothing else, a sound project missing or a movie refused
// at load, neither of which holds a programme, and the course played to its
// end. The history cannot be the game's on this disc: it is named, kept
// aside as it was, and the course's save starts afresh. (A sound project or
// a movie that did not load let it through: its programme was read empty,
// and the course's save wrote it so over the player's programme.)
TEST_F(DamagedDiscOutcomeTest, ASaveNamingAProgrammeTheDiscLacksIsJudgedWhateverElseDidNotLoad) {
  const std::string history = base + "/nand-history";
  const ProgramResult workout = Workout(SAMPLE_DISC, history);
  ASSERT_EQ(workout.status, 0) << workout.err;
  const std::string historySave = TestSupport::ReadFileBytes(history + kSave);
  ASSERT_FALSE(historySave.empty());

  const std::string didNot = "platform: the run did not do its job, status ";
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> damage;  // given the copy's folder; null: nothing else
    int status;
    std::string last;  // the start of the last line
  } cases[] = {
      {"nothing else", nullptr, 14, didNot + "14: the save \"" + std::string(kSave) + "\" was damaged"},
      {"the course's sound project missing",
       [](const std::string& d) { return std::filesystem::remove(d + "/media/EN_US/CRSE.fev"); }, 15,
       didNot + "15: the sound project \"./media/EN_US/CRSE.fev\" of the sound bank 0000000a00000500 did not load "
                "(the disc holds no such file)"},
      {"the course-end movie refused",
       [](const std::string& d) {
         return TestSupport::FlipBytesAfter(d + "/packs/crse.pak", "course-end.swf", 20, 30);
       },
       15,
       didNot + "15: the movie \"course-end.swf\" (asset 0000000a00000022 of the pack of \"/jorv/levels/crse\") did "
                "not load"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc = TestSupport::CopyFolder(COURSE_DISC, base + "/disc" + std::to_string(++n));
    ASSERT_EQ(TestSupport::RewritePack(SAMPLE_CONTENT "/disc.txt", disc, "packs/global.pak",
                                       "blob 0x0000000200000041 ExerciseProgram",
                                       "blob 0x0000000200000049 ExerciseProgram"),
              "");
    if (c.damage) {
      ASSERT_TRUE(c.damage(disc));
    }
    ASSERT_EQ(TestSupport::RewriteHashList(disc), "");
    const std::string nand = base + "/nand" + std::to_string(n);
    TestSupport::CopyFolder(history, nand);
    const ProgramResult r = Course(disc, nand);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(TestSupport::LastLine(r.err).rfind(c.last, 0), 0u) << r.err;
    const std::string kept = nand + "/.damaged-kept-aside/default1.sav";
    EXPECT_NE(r.err.find("Save data: \"" + std::string(kSave) +
                         "\" is damaged: its running programme is 0000000200000041, which the disc holds no "
                         "programme of\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(TestSupport::LastLine(r.err).find("the save \"" + std::string(kSave) + "\" was damaged: it is kept "
                                                "aside as \"" + kept + "\" and the game starts afresh"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("is not judged on it"), std::string::npos) << r.err;
    EXPECT_TRUE(TestSupport::ReadFileBytes(kept) == historySave) << "the history kept aside as it was";
    EXPECT_NE(r.err.find("Save data: \"" + std::string(kSave) + "\" written: 51264 bytes"), std::string::npos)
        << "the course's own save\n"
        << r.err;
  }
}

// A model's display list with one byte changed on a copy of the disc (its
// draw command, a draw's vertex count or an index) and the hash list written
// anew: the trainer's mesh in the global pack, the studio floor's, and three
// meshes of the course's set. Each mesh is refused when it is made, and the
// run ends at once with 15 naming it, never drawing the model wrong or not at
// all through a run that ends 0; nothing is saved.
TEST_F(DamagedDiscOutcomeTest, ADamagedDisplayListEndsTheRunAtOnceNamingItsMesh) {
  const struct Case {
    const char* name;
    bool course;         // the course's disc, else the sample's
    const char* pack;    // under packs/
    size_t at;           // the byte changed (one bit of it)
    u8 was;              // what the disc writer puts there
    const char* domain;  // the pack's
    const char* mesh;    // the uid named
    const char* why;     // what its display list does, as the last line says
  } cases[] = {
      {"the trainer's draw command", false, "global.pak", 16512, 0x90, "/jorv/global_scenes/bulk", "00000002000000a1",
       " draws in vertex format 4 at byte 0"},
      {"the trainer's vertex count", false, "global.pak", 16514, 0xB0, "/jorv/global_scenes/bulk", "00000002000000a1",
       "'s draw at byte 0 has 436 vertices, not whole primitives"},
      {"an index of the trainer's", false, "global.pak", 16575, 0x00, "/jorv/global_scenes/bulk", "00000002000000a1",
       " names position vertex 1030 at byte 63, of 288 vertices"},
      {"the studio floor's vertex count", false, "gbcd.pak", 15585, 0x00, "/jorv/levels/gbcd", "00000007000000e2",
       "'s draw at byte 0 has 1048 vertices"},
      {"a draw command of the course's set", true, "crse.pak", 15392, 0x90, "/jorv/levels/crse", "0000000a000000e2",
       " draws in vertex format 4 at byte 0"},
      {"another draw command of the course's set", true, "crse.pak", 31776, 0x90, "/jorv/levels/crse",
       "0000000a00000061", " draws in vertex format 4 at byte 0"},
      {"a vertex count of the course's set", true, "crse.pak", 48417, 0x00, "/jorv/levels/crse", "0000000a00000081",
       "'s draw at byte 0 has 1060 vertices"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc =
        TestSupport::CopyFolder(c.course ? COURSE_DISC : SAMPLE_DISC, base + "/list" + std::to_string(++n));
    const std::string pack = disc + "/packs/" + c.pack;
    const std::string bytes = TestSupport::ReadFileBytes(pack);
    ASSERT_LT(c.at, bytes.size());
    ASSERT_EQ(static_cast<u8>(bytes[c.at]), c.was) << "the disc writer lays the pack out otherwise now";
    ASSERT_TRUE(TestSupport::FlipByte(pack, c.at));
    ASSERT_EQ(TestSupport::RewriteHashList(disc), "");
    const std::string nand = base + "/list-nand" + std::to_string(n);
    const ProgramResult r = c.course ? Course(disc, nand) : Workout(disc, nand);
    EXPECT_EQ(r.status, 15) << r.err;
    const std::string last = std::string("platform: the run did not do its job, status 15: the SkinGeometry ") +
                             c.mesh + " (of the pack of \"" + c.domain + "\") was refused at load: its display list" +
                             c.why;
    EXPECT_EQ(TestSupport::LastLine(r.err).rfind(last, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string("Domains: the run cannot go on without the SkinGeometry ") + c.mesh +
                         ", pressing the power button\n"),
              std::string::npos)
        << r.err;
    // At once, and nothing of the list run by the pipe.
    EXPECT_EQ(r.err.find("GXCallDisplayList"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no progress for 60 s"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frame limit"), std::string::npos) << r.err;
    EXPECT_EQ(TestSupport::ReadFileBytes(nand + kSave), "") << "nothing to save";
  }
}

}  // namespace DamagedDisc
