// A run that did not do its job never ends with status 0: the program on
// copies of the sample disc, each case ending with its own status and a last
// line naming the cause. Saves that fail are named in the host's terms and
// answered as failed to the movie-call script.
//
// Root writes in read-only folders: where the tests run as root, the program
// runs without the capability that lets it (setpriv drops it), so the
// host's own permission check answers "Permission denied". A full storage
// folder is a small file system mounted for the program alone.
#include "Platform/OS/OSCrc.h"
#include "tests/Support/DamagedDisc.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"
#include "tools/DiscHashList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using TestSupport::LastLine;
using TestSupport::ProgramResult;
using TestSupport::ReadFileBytes;
using TestSupport::kSampleSessionSaved;
using TestSupport::kTwoWorkoutsRow;

// Bytes changed in the file from `from` on, every `step`-th to its end.
void Damage(const std::string& file, size_t from, size_t step) {
  std::string bytes = ReadFileBytes(file);
  ASSERT_LT(from, bytes.size()) << file;
  for (size_t i = from; i < bytes.size(); i += step) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes changed around the first place the file holds the text (an asset's
// name inside a pack: its record and the data after it).
void DamageAround(const std::string& file, const std::string& text) {
  std::string bytes = ReadFileBytes(file);
  const size_t at = bytes.find(text);
  ASSERT_NE(at, std::string::npos) << text << " in " << file;
  ASSERT_GE(at, 40u);
  for (size_t i = at - 40; i < at + 80 && i < bytes.size(); i += 3) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The 64-bit value at bit `bit` of the save's 'PLYE' client replaced, its
// check made again, so that only the content is wrong; the value it held.
// The payload (at 60) holds the clients in the order of their size table,
// 'VERS' (64 bytes) and 'NSID' (124) before 'PLYE'; bit k of a client is bit
// k % 32 of its big-endian word k / 32, a number's bytes most significant
// first, each least significant bit first.
unsigned long long ReplacePlayerValue(const std::string& file, int bit, unsigned long long value) {
  std::string bytes = ReadFileBytes(file);
  const size_t client = 60 + 64 + 124;
  const auto at = [&](int k) -> unsigned char& {
    return reinterpret_cast<unsigned char&>(bytes[client + k / 32 * 4 + 3 - k % 32 / 8]);
  };
  unsigned long long old = 0;
  for (int i = 0; i < 64; ++i) {
    const int k = bit + i / 8 * 8 + (7 - i % 8);  // the value's bit 63 - i
    old = old << 1 | ((at(k) >> (k % 8)) & 1u);
    const unsigned mask = 1u << (k % 8);
    at(k) = static_cast<unsigned char>(((value >> (63 - i)) & 1) ? (at(k) | mask) : (at(k) & ~mask));
  }
  u32 size = 0;
  for (int i = 56; i < 60; ++i) size = size << 8 | static_cast<unsigned char>(bytes[i]);
  const u32 crc = OSCalcCRC32(bytes.data() + 60, size);
  for (int i = 0; i < 4; ++i) bytes[52 + i] = static_cast<char>(crc >> (24 - 8 * i));
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return old;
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
  // A copy of the sample disc (or of another), to be changed; its folder.
  std::string CopyDisc(const std::string& name, const std::string& from = SAMPLE_DISC) const {
    const std::string disc = base + "/" + name;
    std::filesystem::copy(from, disc, std::filesystem::copy_options::recursive);
    return disc;
  }
  // The course on the disc, as the README runs it.
  std::vector<std::string> Course(const std::string& disc, const std::string& nand) const {
    return {FITNESS_PROGRAM,
            "--disc-root=" + disc,
            "--nand-root=" + nand,
            "--nwc24-mailbox=" + base + "/course-mailbox",
            "--fixed-clock=1",
            "--frames=3600",
            std::string("--motion=") + COURSE_MOTION_PACKED,
            std::string("--movie-calls=") + COURSE_CALLS};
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
  std::string calls = ReadFileBytes(SAMPLE_WORKOUT_CALLS);
  const std::string weight = "call STAT:GetWeight expect 220";
  ASSERT_NE(calls.find(weight), std::string::npos);
  calls.replace(calls.find(weight), weight.size(), "call STAT:GetWeight expect 221");
  std::ofstream(base + "/wrong.calls") << calls;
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
      // The pack is named by its path (it has no four-letter name); the run
      // ends at once, the studio never waiting for the trainer it held.
      {"a damaged trainer pack", {}, "trn29.pak", 15,
       "status 15: the pack of \"/jorv/trainers/trn29\" did not load: LOADERROR_READING_MASTER_TABLE",
       "game: pack 0xe5f1b7a5 (/jorv/trainers/trn29) is not loaded: its content did not load\n"
       "game: the run cannot go on without pack 0xe5f1b7a5 (/jorv/trainers/trn29), pressing the power button\n"},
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
      Damage(disc + "/packs/" + c.disc, 600, 97);  // bytes changed all through it after its header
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
  std::string damaged = ReadFileBytes(save);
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
                                 kept + "\" and the game starts afresh" + kSampleSessionSaved)
      << r.err;
  EXPECT_EQ(ReadFileBytes(kept), damaged);
  EXPECT_EQ(ReadFileBytes(save).size(), 51264u) << "the run's own save";
  EXPECT_NE(ReadFileBytes(save), damaged);
}

// Every kind of damaged save found at start is kept aside for its owner, the
// run says what is wrong with it and ends with status 14, and the game
// starts afresh: the workout is saved. (A file too short for a save, one of
// other bytes and a slot marked empty over data were taken as empty slots:
// the game waited on its "data corrupt" box to the frame limit.)
TEST_F(RunOutcomeTest, EveryKindOfDamagedSaveIsKeptAsideAndTheGameStartsAfresh) {
  const std::string slot = "/title/00010000/00000001/data/default1.sav";
  std::mt19937 random(160);
  const auto bytes = [&](size_t n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(random());
    return b;
  };
  // An empty slot's header (version 2, marked empty), data after it.
  std::string markedEmpty(51264, '\0');
  markedEmpty[0] = 2;
  markedEmpty[1] = 1;
  markedEmpty[60 + 1000] = 7;
  struct Case {
    const char* name;
    std::string save;
    std::string why;
  } cases[] = {
      {"no bytes", "", "it holds 0 bytes, a save 51264"},
      {"a header's length less one", bytes(59), "it holds 59 bytes, a save 51264"},
      {"a save's length cut short", bytes(30000), "it holds 30000 bytes, a save 51264"},
      {"random bytes of a save's length", bytes(51264), "it is marked empty ("},
      {"marked empty, with data", markedEmpty, "it is marked empty (1) but holds data after its header"},
  };
  // The random save's "empty" byte is not 0, so it is taken as an empty slot.
  ASSERT_NE(cases[3].save[1], 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = base + "/nand" + std::to_string(++n);
    std::filesystem::create_directories(nand + "/title/00010000/00000001/data");
    std::ofstream(nand + slot, std::ios::binary) << c.save;
    const ProgramResult r = TestSupport::RunProgram(Workout(nand));
    EXPECT_EQ(r.status, 14) << r.err;
    EXPECT_NE(r.err.find("Save data: \"" + slot + "\" is damaged: " + c.why), std::string::npos) << r.err;
    const std::string kept = nand + "/.damaged-kept-aside/default1.sav";
    EXPECT_EQ(LastLine(r.err), "platform: the run did not do its job, status 14: the save \"" + slot +
                                   "\" was damaged: it is kept aside as \"" + kept + "\" and the game starts afresh" +
                                   kSampleSessionSaved)
        << r.err;
    EXPECT_TRUE(ReadFileBytes(kept) == c.save) << "kept as it was";
    EXPECT_NE(r.err.find("Workout: session finished"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Save data: \"" + slot + "\" written: 51264 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(nand + slot).size(), 51264u) << "the run's own save";
    EXPECT_EQ(r.err.find("message box"), std::string::npos) << "no box waits\n" << r.err;
  }
}

// Content of the disc that did not load ends the run with status 15 and a
// line naming the pack, the asset or the file: a movie refused at load, a
// sound project refused or missing, a scene's own pack or the first domain
// damaged. (They ended with 0, with 10 blaming the movie-call script, or
// with 8 as a disc that cannot start the game.) A pack the disc lacks still
// ends with 8.
TEST_F(RunOutcomeTest, ContentThatDidNotLoadEndsWithStatus15NamingIt) {
  struct Case {
    const char* name;
    bool course;      // the course's disc, recording and script; else the sample workout's
    std::string file;  // under the disc copy
    std::string near;  // damage around this text; "" all through the file after 600; "-" remove the file
    int status;
    std::string last;  // the start of the last line
  } cases[] = {
      {"the menu's movie", false, "packs/mnus.pak", "mainmenu.swf", 15,
       "platform: the run did not do its job, status 15: the ScaleformBlob 0000000800000010 (of the pack of "
       "\"/jorv/global_scenes/mnus\") was refused at load: its type's checks found it damaged; also (status 10)"},
      {"the subtitles' font movie", false, "packs/font.pak", "fonts.gfx", 15,
       "platform: the run did not do its job, status 15: the ScaleformBlob 0000000900000020 (of the pack of "
       "\"/jorv/global_scenes/font\") was refused at load: its type's checks found it damaged"},
      {"the course's sound project", true, "media/EN_US/CRSE.fev", "course", 15,
       "platform: the run did not do its job, status 15: the sound project \"./media/EN_US/CRSE.fev\" of the sound bank "
       "0000000a00000500 did not load (it is not a project)"},
      {"the course's sound project missing", true, "media/EN_US/CRSE.fev", "-", 15,
       "platform: the run did not do its job, status 15: the sound project \"./media/EN_US/CRSE.fev\" of the sound bank "
       "0000000a00000500 did not load (the disc holds no such file)"},
      {"the studio's pack", false, "packs/gbcd.pak", "", 15,
       "game: scene 'GBCD' (\"/JORV/Levels/GBCD\") cannot start: its pack is damaged: its content did not load"},
      {"the menu's pack", false, "packs/mnus.pak", "", 15,
       "game: scene 'MNUS' (\"/jorv/global_scenes/mnus\") cannot start: its pack is damaged: its content did not load"},
      {"the course's pack", true, "packs/crse.pak", "", 15,
       "game: scene 'CRSE' (\"/jorv/levels/crse\") cannot start: its pack is damaged: its content did not load"},
      {"the first domain's pack", false, "packs/boot.pak", "", 15,
       "Coordinator: the first domain \"boot\" did not load: its pack file \"packs/boot.pak\" "
       "(LOADERROR_READING_MASTER_TABLE); the game cannot start without it"},
      {"the studio's pack missing", false, "packs/gbcd.pak", "-", 8,
       "game: scene 'GBCD' (\"/JORV/Levels/GBCD\") cannot start: its pack is not loaded"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc = CopyDisc("disc" + std::to_string(++n), c.course ? COURSE_DISC : SAMPLE_DISC);
    const std::string file = disc + "/" + c.file;
    if (c.near == "-") std::filesystem::remove(file);
    else if (c.near.empty()) Damage(file, 600, 97);
    else DamageAround(file, c.near);
    // A disc written so: its hash list lists the files as they are now, so
    // the game's own checks meet the damage (the drive would refuse it).
    std::string error;
    ASSERT_TRUE(Tools::WriteDiscHashList(disc, &error)) << error;
    const std::string nand = base + "/nand" + std::to_string(n);
    const ProgramResult r = TestSupport::RunProgram(c.course ? Course(disc, nand) : Workout(nand, {}, disc));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(LastLine(r.err).rfind(c.last, 0), 0u) << LastLine(r.err);
  }
}

// A run that ends while a message box waits for an answer says which box,
// and from which frame; the studio-alone disc without a recording waits for
// the controller from its first frames.
TEST_F(RunOutcomeTest, ARunThatEndsWhileAMessageBoxWaitsSaysWhichAndSinceWhen) {
  const ProgramResult r = TestSupport::RunProgram({FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC "-studio",
                                                   "--nand-root=" + base + "/nand", "--nwc24-mailbox=" + base + "/mailbox",
                                                   "--fixed-clock=1", "--frames=300"});
  EXPECT_EQ(r.status, 11) << r.err;
  EXPECT_NE(r.err.find("platform: waiting for an answer to the message box \"=UI_TXT_RECONNECT_CONTROLLER_1\"\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("platform: the run ended while waiting for an answer to the message box "
                       "\"=UI_TXT_RECONNECT_CONTROLLER_1\" (since frame 63)\n"
                       "platform: the run did not do its job, status 11:"),
            std::string::npos)
      << r.err;
}

// A file where the storage keeps one of its own folders is named, with its
// path, before anything in the storage is read or written: the history in
// the save stays as it was. (A stray "tmp" was taken as a storage without a
// home folder: the history was not loaded and the save went to "/default1.sav".)
TEST_F(RunOutcomeTest, AStrayFileWhereTheStorageKeepsAFolderIsNamedAndTheHistoryKept) {
  const std::string nand = base + "/nand";
  ASSERT_EQ(TestSupport::RunProgram(Workout(nand)).status, 0);
  const std::string slot = nand + "/title/00010000/00000001/data/default1.sav";
  const std::string history = ReadFileBytes(slot);
  ASSERT_EQ(history.size(), 51264u);
  for (const char* name : {"tmp", ".safe-uncommitted", ".damaged-kept-aside"}) {
    SCOPED_TRACE(name);
    const std::string stray = nand + "/" + name;
    std::filesystem::remove_all(stray);
    std::ofstream(stray) << "not a folder\n";
    const ProgramResult r = TestSupport::RunProgram(Workout(nand));
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(LastLine(r.err), "platform setting \"nand-root\": \"" + stray +
                                   "\" is a file where the storage keeps its folder \"" + name +
                                   "\": move it out of the storage folder")
        << r.err;
    EXPECT_TRUE(ReadFileBytes(slot) == history) << "the save is untouched";
    EXPECT_FALSE(std::filesystem::exists(nand + "/default1.sav"));
    std::filesystem::remove(stray);
  }
}

// Slot files without their banner: the banner removed, or removed by a run
// on a storage that fills up, whose save wrote the slot file and then failed
// to write the banner (status 12). The next run read no save (a read checks
// the banner), started afresh and wrote its fresh history over the player's
// (a save to a slot file that exists writes no banner), ending 0 without a
// word. The start makes the banner again and says so; the history goes on.
TEST_F(RunOutcomeTest, AMissingBannerIsMadeAgainAndTheHistoryKept) {
  const std::string home = "/title/00010000/00000001/data";
  const std::string written = base + "/written";
  const ProgramResult sample = TestSupport::RunProgram(Workout(written));
  ASSERT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(sample.err.find("Save data: the banner"), std::string::npos) << "nothing to say on fresh storage";
  // What a second run leaves on storage that kept its banner.
  const std::string intact = base + "/intact";
  std::filesystem::copy(written, intact, std::filesystem::copy_options::recursive);
  ASSERT_EQ(TestSupport::RunProgram(Workout(intact)).status, 0);
  const auto twoRuns = TestSupport::FolderContents(intact + home);
  ASSERT_EQ(twoRuns.size(), 2u) << "the banner and the slot file";

  // A storage with room for the slot file and not for the banner as well;
  // the storage is copied out when the run has ended.
  const std::string disk = base + "/small-disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const auto onFullStorage = [&](const std::vector<std::string>& program, const std::string& copy) {
    std::vector<std::string> args{"/bin/sh", "-c", "\"$@\"; s=$?; cp -a \"" + disk + "/nand\" \"" + copy + "\"; exit $s",
                                  "sh"};
    args.insert(args.end(), program.begin(), program.end());
    return TestSupport::InSmallDisk(disk, args, "64k");
  };
  const bool smallDisk = TestSupport::RunProgram(TestSupport::InSmallDisk(disk, {"/bin/true"})).status == 0;

  struct Case {
    const char* name;
    std::function<void(const std::string& nand)> lose;  // leaves the slot file of one run without its banner
  } cases[] = {
      {"the banner removed",
       [&](const std::string& nand) {
         std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
         std::filesystem::remove(nand + home + "/banner.bin");
       }},
      {"a run on a storage that fills up",
       [&](const std::string& nand) {
         const ProgramResult r = TestSupport::RunProgram(onFullStorage(Workout(disk + "/nand"), nand));
         EXPECT_EQ(r.status, 12) << r.err;
         EXPECT_EQ(LastLine(r.err).rfind("platform: the run did not do its job, status 12: the save \"" + home +
                                             "/banner.bin\" was not written: cannot write \"" + disk + "/nand" + home +
                                             "/banner.bin\": No space left on device",
                                         0),
                   0u)
             << r.err;
         EXPECT_NE(r.err.find("Save data: \"" + home + "/default1.sav\" written: 51264 bytes\n"), std::string::npos)
             << r.err;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = base + "/nand" + std::to_string(++n);
    if (n == 2 && !smallDisk) continue;  // no small file system here
    c.lose(nand);
    const auto files = TestSupport::FolderContents(nand + home);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].first, "default1.sav") << "the slot file alone";

    const ProgramResult r = TestSupport::RunProgram(Workout(nand));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(kTwoWorkoutsRow), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Save data: the banner \"" + home + "/banner.bin\" was missing beside \"default1.sav\": it is "
                         "made again\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(TestSupport::FolderContents(nand + home) == twoRuns) << "the banner is back, the history goes on";
  }
}

// Every value of the game's settings file that the game reads as a number
// is checked alike: one that is none stops the start with status 8, naming
// key, value and file (a bad "OptionSubtitles" turned the subtitles off
// without a word). Lines ending in CR LF are read as lines. A platform
// setting refused from the environment says so.
TEST_F(RunOutcomeTest, SettingsValuesAreCheckedAlikeAndTheirSourceIsNamed) {
  struct Case {
    const char* name;
    std::string from, to;  // a line of the sample's "jorv.ini" and what it becomes
    std::string last;
  } cases[] = {
      {"subtitles", "OptionSubtitles = 1", "OptionSubtitles = banana", "\"OptionSubtitles = banana\" is not a number"},
      {"music", "NoMusic = 1", "NoMusic = yes", "\"NoMusic = yes\" is not a number"},
      {"menu", "ShowMenuOnBoot = 1", "ShowMenuOnBoot = banana", "\"ShowMenuOnBoot = banana\" is not a number: 0 or 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disc = CopyDisc("disc" + std::to_string(++n));
    std::string ini = ReadFileBytes(disc + "/jorv.ini");
    ASSERT_NE(ini.find(c.from + "\n"), std::string::npos);
    ini.replace(ini.find(c.from + "\n"), c.from.size(), c.to);
    std::ofstream(disc + "/jorv.ini", std::ios::trunc) << ini;
    std::string error;
    ASSERT_TRUE(Tools::WriteDiscHashList(disc, &error)) << error;
    const ProgramResult r = TestSupport::RunProgram(Workout(base + "/nand" + std::to_string(n), {}, disc));
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_EQ(LastLine(r.err), "game: settings file \"./jorv.ini\": " + c.last) << r.err;
  }

  // Both settings files with CR LF line ends: the workout as on the sample
  // disc, to its save.
  const std::string disc = CopyDisc("disc-crlf");
  for (const char* name : {"/jorv.ini", "/boot.ini"}) {
    std::string text = ReadFileBytes(disc + name), crlf;
    for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::ofstream(disc + name, std::ios::binary | std::ios::trunc) << crlf;
  }
  std::string listError;
  ASSERT_TRUE(Tools::WriteDiscHashList(disc, &listError)) << listError;
  const ProgramResult crlf = TestSupport::RunProgram(Workout(base + "/nand-crlf", {}, disc));
  EXPECT_EQ(crlf.status, 0) << crlf.err;
  const ProgramResult plain = TestSupport::RunProgram(Workout(base + "/nand-plain"));
  EXPECT_EQ(crlf.err.substr(crlf.err.find('\n')), plain.err.substr(plain.err.find('\n'))) << "the same run";

  const struct {
    std::vector<std::string> args, env;
    std::string last;
  } sources[] = {
      {{"--frames=abc"}, {}, "platform setting \"frames\": \"abc\" is not a number"},
      {{}, {"PLATFORM_FRAMES=abc"}, "platform setting \"frames\" (from the environment, PLATFORM_FRAMES): \"abc\" is not a number"},
      {{}, {"PLATFORM_NAND_ROOT=" + base + "/stray-file"},
       "platform setting \"nand-root\" (from the environment, PLATFORM_NAND_ROOT): cannot write in the folder \"" + base +
           "/stray-file\": Not a directory"},
  };
  std::ofstream(base + "/stray-file") << "a file\n";
  for (const auto& s : sources) {
    SCOPED_TRACE(s.last);
    std::vector<std::string> args{FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const ProgramResult r = TestSupport::RunProgram(args, s.env);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_EQ(LastLine(r.err), s.last) << r.err;
  }
}

// An interrupted run's last line lists every status that held beside its
// own: the studio-alone disc starts its session at once, paced in real
// time, and is interrupted during it.
TEST_F(RunOutcomeTest, AnInterruptDuringTheSessionListsWhatHeld) {
  // The studio-alone disc starts its session at once, paced in real time:
  // an interrupt during it.
  TestSupport::Program p({FITNESS_PROGRAM, "--disc-root=" SAMPLE_DISC "-studio", "--nand-root=" + base + "/nand3",
                          "--nwc24-mailbox=" + base + "/mailbox", std::string("--motion=") + SAMPLE_WORKOUT_MOTION});
  ASSERT_TRUE(p.WaitForError("Workout: exercise 1 of 3"));
  p.Signal(SIGTERM);
  const ProgramResult r = p.Wait();
  EXPECT_EQ(r.status, 143) << r.err;
  EXPECT_EQ(LastLine(r.err), "platform: the run was interrupted (SIGTERM) and ends with status 143; also (status 11) "
                             "the workout session in the studio 'GBCD' never finished")
      << r.err;
}

// What a user meets, case by case: each run's status, its last line, the
// lines that say why, and what the storage (or the frame folder) holds
// afterwards. A save of zeros was taken as a save (the session went to a
// studio the disc lacks, status 8, on every run); a signal between the end
// of a session and its save lost the workout; a folder where the save goes
// and a storage too small ended 12 without a reason, a full storage kept a
// file of 0 bytes; frames not written ended 9 without a last line; a
// misspelt settings key was ignored without a word; two remotes pressing A
// at once made the second the player's (status 10); a recording without the
// balance board counted nothing on it without a word.
TEST_F(RunOutcomeTest, WhatAUserMeetsEndsWithItsStatusItsLastLineAndItsStorage) {
  const std::string home = "/title/00010000/00000001/data";
  const std::string slot = home + "/default1.sav";
  // A storage the sample wrote: its banner and save.
  const std::string written = base + "/written";
  ASSERT_EQ(TestSupport::RunProgram(Workout(written)).status, 0);
  const std::string savedHistory = ReadFileBytes(written + slot);
  ASSERT_EQ(savedHistory.size(), 51264u);
  // The sample's script without its second play: the game idles in the
  // menu after the session. The game saves the session on its return to
  // the menu, 38 frames after the session's end; the signal, sent on the
  // handshake, comes within them on a machine that is not overloaded (and
  // the outcome checked is the same when it comes after them).
  std::string calls = ReadFileBytes(SAMPLE_WORKOUT_CALLS);
  ASSERT_NE(calls.find("movie mainmenu.swf play 2"), std::string::npos);
  std::ofstream(base + "/no-save.calls") << calls.substr(0, calls.find("movie mainmenu.swf play 2"));
  // Recordings from the sample's movement script: a second remote doing
  // what the first does; no balance board.
  const std::string moves = ReadFileBytes(SAMPLE_CONTENT "/workout.moves");
  std::string twoRemotes, noBoard;
  std::istringstream lines(moves);
  for (std::string line; std::getline(lines, line);) {
    twoRemotes += line + "\n";
    std::istringstream words(line);
    std::string command, port;
    words >> command >> port;
    const bool remote = command == "connect" || command == "acc" || command == "hold" || command == "press";
    if (remote && port == "0") twoRemotes += command + " 1" + line.substr(line.find(" 0") + 2) + "\n";
    if (port != "3") noBoard += line + "\n";
  }
  const auto recording = [&](const std::string& name, const std::string& script) {
    std::ofstream(base + "/" + name + ".moves") << script;
    const ProgramResult w = TestSupport::RunProgram({TOOLS_DIR "/motionwriter", base + "/" + name + ".moves",
                                                     base + "/" + name + ".motion", base + "/" + name + ".packed"});
    EXPECT_EQ(w.status, 0) << w.err;
    return "--motion=" + base + "/" + name + ".packed";
  };
  const std::string twoRemotesMotion = recording("two-remotes", twoRemotes);
  const std::string noBoardMotion = recording("no-board", noBoard);
  // A disc with a misspelt key in each settings file, and a key longer
  // than a report line was.
  const std::string misspelt = CopyDisc("disc-misspelt");
  std::string ini = ReadFileBytes(misspelt + "/jorv.ini");
  ASSERT_NE(ini.find("OptionSubtitles = 1\n"), std::string::npos);
  ini.replace(ini.find("OptionSubtitles = 1\n"), 19, "OptionSubtitle = 1");
  const std::string longKey(2100, 'K');
  ini += longKey + " = 1\n";
  std::ofstream(misspelt + "/jorv.ini", std::ios::trunc) << ini;
  int subtitleLine = 1;
  for (size_t i = 0; i < ini.find("OptionSubtitle = 1"); ++i) subtitleLine += ini[i] == '\n';
  int longKeyLine = 0;
  for (char c : ini) longKeyLine += c == '\n';
  std::string boot = ReadFileBytes(misspelt + "/boot.ini");
  ASSERT_NE(boot.find("LockFramerate = 60"), std::string::npos);
  boot.replace(boot.find("LockFramerate = 60"), 18, "LockFrameRate = 60");
  std::ofstream(misspelt + "/boot.ini", std::ios::trunc) << boot;
  int bootLine = 1;
  for (size_t i = 0; i < boot.find("LockFrameRate"); ++i) bootLine += boot[i] == '\n';
  std::string listError;
  ASSERT_TRUE(Tools::WriteDiscHashList(misspelt, &listError)) << listError;

  const std::string disk = base + "/small-disk";  // a small file system is mounted here for a run
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const bool smallDisk = TestSupport::RunProgram(TestSupport::InSmallDisk(disk, {"/bin/true"})).status == 0;
  // The program in the small file system, listing on standard output what
  // the file system holds when it has ended ("path size" lines).
  const auto inSmallDisk = [&](const std::vector<std::string>& program) {
    std::vector<std::string> listed{"/bin/sh", "-c", "\"$@\"; s=$?; find \"" + disk + "\" -type f -printf '%P %s\\n'; exit $s",
                                    "sh"};
    listed.insert(listed.end(), program.begin(), program.end());
    return TestSupport::InSmallDisk(disk, listed);
  };
  const std::string notWritten = "platform: the run did not do its job, status 12: the save \"" + slot + "\" was not written: ";
  const std::string arenas = "platform: the arenas' high-water marks: ";

  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const std::string& nand)> run;
    int status;
    std::string last;                // the last line, or its start when it ends in "..."
    std::vector<std::string> said;   // lines the report holds, in order
    std::function<void(const std::string& nand, const ProgramResult&)> holds;  // what is left afterwards
    const char* waitFor = nullptr;   // a line to wait for, then the signal
    int sig = 0;
  } cases[] = {
      {"a save of zeros",
       [&](const std::string& nand) {
         std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
         std::ofstream(nand + slot, std::ios::binary | std::ios::trunc) << std::string(51264, '\0');
         return Workout(nand);
       },
       14,
       "platform: the run did not do its job, status 14: the save \"" + slot + "\" was damaged: it is kept aside as \"" +
           base + "/n1/.damaged-kept-aside/default1.sav\" and the game starts afresh" + kSampleSessionSaved,
       {"Save data: \"" + slot + "\" is damaged: its header's version is 0, a save's 2\n",
        "Workout: session of 3 exercises built for the studio \"/JORV/Levels/GBCD\"\n",
        "Save data: \"" + slot + "\" written: 51264 bytes\n"},
       [&](const std::string& nand, const ProgramResult&) {
         EXPECT_TRUE(ReadFileBytes(nand + "/.damaged-kept-aside/default1.sav") == std::string(51264, '\0'));
         EXPECT_TRUE(ReadFileBytes(nand + slot) == savedHistory) << "the game started afresh and saved as the sample does";
       }},
      {"a save marked as holding data with no payload",
       [&](const std::string& nand) {
         std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
         std::string header(51264, '\0');
         header[0] = 2;
         std::ofstream(nand + slot, std::ios::binary | std::ios::trunc) << header;
         return Workout(nand);
       },
       14,
       "platform: the run did not do its job, status 14: the save \"" + slot + "\" was damaged: it is kept aside as \"" +
           base + "/n2/.damaged-kept-aside/default1.sav\" and the game starts afresh" + kSampleSessionSaved,
       {"Save data: \"" + slot + "\" is damaged: it is marked as holding data but its header gives no payload\n"},
       [&](const std::string& nand, const ProgramResult&) { EXPECT_TRUE(ReadFileBytes(nand + slot) == savedHistory); }},
      // The programme manager's running programme (bits 65 to 128 of
      // 'PLYE') is one the disc does not hold: the save cannot be the
      // game's, and nothing of it is taken in.
      {"a save naming a programme the disc does not hold",
       [&](const std::string& nand) {
         std::filesystem::copy(written, nand, std::filesystem::copy_options::recursive);
         EXPECT_EQ(ReplacePlayerValue(nand + slot, 65, 0x00000002000000FFull), 0x0000000200000041ull)
             << "the sample's running programme";
         std::filesystem::copy_file(nand + slot, base + "/unknown-programme.sav");
         return Workout(nand);
       },
       14,
       "platform: the run did not do its job, status 14: the save \"" + slot + "\" was damaged: it is kept aside as \"" +
           base + "/n3/.damaged-kept-aside/default1.sav\" and the game starts afresh" + kSampleSessionSaved,
       {"Save data: \"" + slot + "\" is damaged: its running programme is 00000002000000ff, which the disc holds no "
        "programme of\n",
        "Workout: session of 3 exercises built for the studio \"/JORV/Levels/GBCD\"\n",
        "Save data: \"" + slot + "\" written: 51264 bytes\n"},
       [&](const std::string& nand, const ProgramResult&) {
         EXPECT_TRUE(ReadFileBytes(nand + "/.damaged-kept-aside/default1.sav") == ReadFileBytes(base + "/unknown-programme.sav"));
         EXPECT_TRUE(ReadFileBytes(nand + slot) == savedHistory) << "the game started afresh and saved as the sample does";
       }},
      {"SIGTERM after the session finished, before its save",
       [&](const std::string& nand) { return Workout(nand, {"--movie-calls=" + base + "/no-save.calls", "--frames=0"}); },
       143, "platform: the run was interrupted (SIGTERM) and ends with status 143" + std::string(kSampleSessionSaved),
       {"Workout: session finished", "platform: interrupt (SIGTERM), pressing the power button\n",
        "Save data: \"" + slot + "\" written: 51264 bytes\n", "OSShutdownSystem called!\n"},
       [&](const std::string& nand, const ProgramResult&) {
         // The save holds the workout: the sample's run on it adds to the
         // day's row.
         const ProgramResult again = TestSupport::RunProgram(Workout(nand));
         EXPECT_EQ(again.status, 0) << again.err;
         EXPECT_NE(again.err.find(kTwoWorkoutsRow), std::string::npos)
             << again.err;
       },
       "Workout: session finished", SIGTERM},
      {"SIGINT after the session finished, before its save",
       [&](const std::string& nand) { return Workout(nand, {"--movie-calls=" + base + "/no-save.calls", "--frames=0"}); },
       130, "platform: the run was interrupted (SIGINT) and ends with status 130" + std::string(kSampleSessionSaved),
       {"Workout: session finished", "Save data: \"" + slot + "\" written: 51264 bytes\n"},
       [&](const std::string& nand, const ProgramResult&) { EXPECT_EQ(ReadFileBytes(nand + slot).size(), 51264u); },
       "Workout: session finished", SIGINT},
      // The session finishes in frame 2267 and the game saves it on its
      // return to the menu, in frame 2305: the frame limit's power button
      // comes between.
      {"the frame limit after the session finished, before its save",
       [&](const std::string& nand) { return Workout(nand, {"--frames=2280"}); }, 10,
       "platform: the run did not do its job, status 10: the run ended before its movie-call script did: line 38 "
       "(mainmenu.swf, after 30) never ran" + std::string(kSampleSessionSaved),
       {"Workout: session finished", "platform: frame limit 2280 reached", "Save data: \"" + slot + "\" written: 51264 bytes\n",
        "OSShutdownSystem called!\n"},
       [&](const std::string& nand, const ProgramResult& r) {
         EXPECT_EQ(ReadFileBytes(nand + slot).size(), 51264u);
         EXPECT_EQ(r.err.find("was not saved"), std::string::npos) << r.err;
       }},
      {"a folder where the save goes",
       [&](const std::string& nand) {
         std::filesystem::create_directories(nand + slot);
         return Workout(nand);
       },
       12, notWritten + "cannot open \"" + base + "/n7" + slot + "\": Is a directory; ...",
       {"NAND: cannot open \"" + base + "/n7" + slot + "\": Is a directory\n"},
       [&](const std::string& nand, const ProgramResult&) {
         EXPECT_TRUE(std::filesystem::is_directory(nand + slot));
       }},
      {"a storage of no blocks",
       [&](const std::string& nand) { return Workout(nand, {"--nand-blocks=0"}); }, 12,
       notWritten + "the storage's free-space check finds too few free 16 KB blocks (--nand-blocks, --nand-home-blocks); ...",
       {"platform: waiting for an answer to the message box \"=MNUI_SAVELOAD_WII_NAND02\"\n"},
       [&](const std::string& nand, const ProgramResult&) {
         EXPECT_TRUE(TestSupport::FolderContents(nand + home).empty()) << "nothing made";
       }},
      {"a full storage",
       [&](const std::string&) { return inSmallDisk(Workout(disk + "/nand")); }, 12,
       notWritten + "cannot write \"" + disk + "/nand" + slot + "\": No space left on device; ...",
       {"Save data: \"" + slot + "\", made by the write that failed, is removed\n"},
       [&](const std::string&, const ProgramResult& r) { EXPECT_EQ(r.out, "") << "no file left, of no bytes or short"; }},
      {"frames that do not fit",
       [&](const std::string& nand) { return inSmallDisk(Workout(nand, {"--frames=200", "--frame-dir=" + disk + "/frames"})); },
       9,
       "platform: the run did not do its job, status 9: 196 video frames asked for could not be written to \"" + disk +
           "/frames\" (the first: cannot write \"" + disk +
           "/frames/frame-000005.png\": No space left on device); also (status 10) ...",
       {"platform: 4 video frames written to \"" + disk + "/frames\", 196 could not be written\n"},
       [&](const std::string&, const ProgramResult& r) {
         // The frames written, whole; none of the rest, nor a part of one.
         for (const char* f : {"frame-000001.png ", "frame-000002.png ", "frame-000003.png ", "frame-000004.png "})
           EXPECT_NE(r.out.find(std::string("frames/") + f), std::string::npos) << r.out;
         EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
       }},
      {"every 97th frame",
       [&](const std::string& nand) { return Workout(nand, {"--frame-dir=" + nand + "-frames", "--frame-every=97"}); }, 0,
       arenas + "...",
       {"platform: 26 video frames written to", "platform: the graphics pipe drew 52 of the 2609 frames the game "
                                                "completed in 2610 video frames (each written frame and the one before it)\n"},
       [&](const std::string& nand, const ProgramResult&) {
         EXPECT_EQ(TestSupport::FolderContents(nand + "-frames").size(), 26u);
       }},
      {"misspelt settings keys",
       [&](const std::string& nand) { return Workout(nand, {}, misspelt); }, 0, arenas + "...",
       {"Configs: settings file \"boot.ini\" line " + std::to_string(bootLine) +
            ": the engine reads no key \"LockFrameRate\" in [Options]; the line is ignored\n",
        "game: settings file \"./jorv.ini\" line " + std::to_string(subtitleLine) +
            ": the game reads no key \"OptionSubtitle\"; the line is ignored\n",
        "game: settings file \"./jorv.ini\" line " + std::to_string(longKeyLine) + ": the game reads no key \"" +
            longKey + "\"; the line is ignored\n"},
       [&](const std::string& nand, const ProgramResult&) { EXPECT_EQ(ReadFileBytes(nand + slot).size(), 51264u); }},
      {"two remotes pressing A at once",
       [&](const std::string& nand) { return Workout(nand, {twoRemotesMotion}); }, 0, arenas + "...",
       {"movie-call script line 25: CTRL:GetPrimaryWandNumber of mainmenu.swf answered 0\n",
        "Workout: session finished: 3 exercises, 1200 points"},
       [&](const std::string& nand, const ProgramResult&) { EXPECT_TRUE(ReadFileBytes(nand + slot) == savedHistory); }},
      {"no balance board",
       [&](const std::string& nand) { return Workout(nand, {noBoardMotion}); }, 0, arenas + "...",
       {"Workout: the exercise \"Lean Right\" is done on the balance board, and no balance board is connected: its "
        "movements cannot count\n",
        "Workout: exercise 3 \"Lean Right\" done on its time limit after 60.0 s: 0 of 5 repetitions"},
       [&](const std::string& nand, const ProgramResult&) { EXPECT_EQ(ReadFileBytes(nand + slot).size(), 51264u); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string nand = base + "/n" + std::to_string(++n);
    const std::vector<std::string> program = c.run(nand);
    if (program.front() == "/usr/bin/env" && !smallDisk) continue;  // no small file system here
    ProgramResult r;
    if (c.waitFor) {
      TestSupport::Program p(program);
      ASSERT_TRUE(p.WaitForError(c.waitFor));
      p.Signal(c.sig);
      r = p.Wait();
    } else {
      r = TestSupport::RunProgram(program);
    }
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string last = LastLine(r.err);
    if (c.last.size() >= 3 && c.last.compare(c.last.size() - 3, 3, "...") == 0)
      EXPECT_EQ(last.rfind(c.last.substr(0, c.last.size() - 3), 0), 0u) << last;
    else
      EXPECT_EQ(last, c.last) << r.err;
    EXPECT_EQ(TestSupport::MissingInOrder(r.err, c.said), "") << r.err;
    c.holds(nand, r);
  }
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
