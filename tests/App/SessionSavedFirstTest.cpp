// A finished workout session is saved before the run ends, from the
// player's whole state, whatever ends the run before the game's own save on
// its return to the menu: the power button pressed at any step between the
// session's end and the menu's set-up (the frame limit presses it), or the
// menu's own pack removed or damaged while the workout plays. The next run
// awards nothing again and adds to the history, and the run's last line says
// that the session was saved. A press while the menu scene was being built
// saved from it (none of the accomplishments' progress: both were awarded
// again); a menu pack that failed ended the run at once with nothing saved
// and no word of the session.
#include "tests/Support/DamagedDisc.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::kSampleSessionSaved;
using TestSupport::LastLine;
using TestSupport::ProgramResult;

constexpr char kSave[] = "/title/00010000/00000001/data/default1.sav";
// The day's row after three sample workouts on one console day.
constexpr char kThreeWorkoutsRow[] =
    "Player database: the row of 2026-1-5 in \"WorkoutDataTable\": 78 calories, 36 repetitions, 3600 points";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class SessionSavedFirstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("sessionsaved");
    ASSERT_FALSE(base.empty());
    // The player's history: one sample workout.
    const ProgramResult first = TestSupport::RunProgram(Workout(SAMPLE_DISC, history = base + "/history"));
    ASSERT_EQ(first.status, 0) << first.err;
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }

  // The sample workout from the menu, as scripts/run.sh plays it, with more
  // arguments.
  std::vector<std::string> Workout(const std::string& disc, const std::string& nand, int frames = 7200,
                                   const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args{FITNESS_PROGRAM,
                                  "--disc-root=" + disc,
                                  "--nand-root=" + nand,
                                  "--nwc24-mailbox=" + nand + "-mailbox",
                                  "--fixed-clock=1",
                                  "--frames=" + std::to_string(frames),
                                  std::string("--motion=") + SAMPLE_WORKOUT_MOTION_PACKED,
                                  std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // A storage holding the history; its folder.
  std::string WithHistory(const std::string& name) const {
    return TestSupport::CopyFolder(history, base + "/" + name);
  }
  // The sample's next run on each storage, all at once: nothing awarded
  // again (the accomplishments' progress was kept), and the day's row adds
  // this run's workout to the two before.
  static void ExpectHistoryKept(const std::vector<std::string>& nands,
                                const std::function<std::vector<std::string>(const std::string&)>& workout) {
    std::vector<std::unique_ptr<TestSupport::Program>> runs;
    for (const std::string& nand : nands) runs.push_back(std::make_unique<TestSupport::Program>(workout(nand)));
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(nands[i]);
      const ProgramResult next = runs[i]->Wait();
      EXPECT_EQ(next.status, 0) << next.err;
      EXPECT_EQ(next.err.find("awarded"), std::string::npos) << "awarded again\n" << next.err;
      EXPECT_NE(next.err.find(kThreeWorkoutsRow), std::string::npos) << "the history kept\n" << next.err;
    }
  }

  std::string base;
  std::string history;
};

// The power button pressed after each of the frames from the one before the
// session's end to the last one before the menu scene is whole again: the
// studio's exit, the menu's initialisation (its scene made at the first of
// them, its id given at the last but two) and its set-up. Where the frames
// are is read from a run that reports each frame.
TEST_F(SessionSavedFirstTest, APressAtAnyStepBeforeTheMenuIsSetUpSavesTheWholeState) {
  const ProgramResult traced = TestSupport::RunProgram(Workout(SAMPLE_DISC, WithHistory("traced"), 7200, {"--progress=1"}));
  ASSERT_EQ(traced.status, 0) << traced.err;
  const size_t finished = traced.err.find("Workout: session finished");
  ASSERT_NE(finished, std::string::npos) << traced.err;
  // The session finishes in the frame after `session`, the menu's
  // initialisation completes in the one after `menu`.
  const int session = TestSupport::FrameBefore(traced.err, "Workout: session finished");
  const int menu = TestSupport::FrameBefore(traced.err.substr(finished), "game: scene 'MNUS' initialised");
  ASSERT_GT(session, 0);
  ASSERT_GT(menu, session + 8) << traced.err.substr(finished);

  // Before the frame the session finishes in (it finishes while the console
  // waits to leave), the studio's exit, the menu's first steps, midway, and
  // its last steps.
  std::vector<int> presses;
  for (int f = session; f <= session + 4; ++f) presses.push_back(f);
  for (int f : {(session + menu) / 2, menu - 1, menu}) presses.push_back(f);
  std::vector<std::string> nands;
  std::vector<std::unique_ptr<TestSupport::Program>> runs;
  for (int f : presses) {
    nands.push_back(WithHistory("press-" + std::to_string(f)));
    runs.push_back(std::make_unique<TestSupport::Program>(Workout(SAMPLE_DISC, nands.back(), f)));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("the power button pressed after frame " + std::to_string(presses[i]));
    const ProgramResult r = runs[i]->Wait();
    EXPECT_EQ(r.status, 10) << r.err;
    EXPECT_NE(r.err.find("platform: frame limit " + std::to_string(presses[i]) + " reached"), std::string::npos)
        << r.err;
    EXPECT_EQ(TestSupport::MissingInOrder(r.err, {"Workout: session finished",
                                                  "Save data: \"" + std::string(kSave) + "\" written: 51264 bytes\n",
                                                  "OSShutdownSystem called!\n"}),
              "")
        << r.err;
    EXPECT_TRUE(EndsWith(LastLine(r.err), kSampleSessionSaved)) << r.err;
  }
  ExpectHistoryKept(nands, [&](const std::string& nand) { return Workout(SAMPLE_DISC, nand); });
}

// The menu's own pack removed (status 8, as a disc without it) or damaged
// (15, the disc's check names it), or another pack of the menu's list (the
// players' pack, loaded with the player content) removed, while the studio
// plays: the run ends with that status once the session is saved, its last
// line saying so.
//
// The changes are made once the studio's scene is initialised. The run
// writes a progress line each frame, and the test reads none of its output
// from the handshake line until the change is made: the run can write at
// most the pipe's 64 KiB (about 1,200 frames) before it waits for the test,
// and it reads the menu's pack again 1,900 frames after that line.
TEST_F(SessionSavedFirstTest, APackOfTheMenusListFailingOnTheWayBackSavesTheSessionFirst) {
  const std::string cannotStart = "scene 'MNUS' (\"/jorv/global_scenes/mnus\") cannot start: its pack ";
  const struct Case {
    const char* name;
    std::function<bool(const std::string& packs)> change;  // given the disc's pack folder
    int status;
    std::string last;  // the last line's start; it ends with kSampleSessionSaved
    std::string said;  // the line that says why the run ends
  } cases[] = {
      {"the menu's pack removed", [](const std::string& packs) { return std::filesystem::remove(packs + "/mnus.pak"); }, 8,
       "platform: the run did not do its job, status 8: " + cannotStart +
           "is not loaded; also (status 15) the pack of \"/jorv/global_scenes/mnus\" did not load: "
           "LOADERROR_FILE_NOT_FOUND; ",
       "game: " + cannotStart + "is not loaded; a finished workout session waits for its save: pressing the power "
                                "button\n"},
      {"the menu's pack damaged", [](const std::string& packs) { return TestSupport::FlipByte(packs + "/mnus.pak", 100); }, 15,
       "platform: the run did not do its job, status 15: the disc's file \"packs/mnus.pak\" fails the disc's check, a "
       "disc read error: it is damaged: its bytes do not match the disc's hash list; ",
       "game: " + cannotStart + "is damaged: its content did not load; a finished workout session waits for its save: "
                                "pressing the power button\n"},
      {"the players' pack removed",
       [](const std::string& packs) { return std::filesystem::remove(packs + "/players.pak"); }, 15,
       "platform: the run did not do its job, status 15: the pack of \"/jorv/global_scenes/players/plyd\" did not "
       "load: LOADERROR_FILE_NOT_FOUND; ",
       "game: the run cannot go on without pack 'PLYD' (/jorv/global_scenes/players/plyd), pressing the power "
       "button\n"},
  };
  std::vector<std::string> nands;
  std::vector<std::unique_ptr<TestSupport::Program>> runs;
  int n = 0;
  for (const Case& c : cases) {
    const std::string disc = TestSupport::CopyFolder(SAMPLE_DISC, base + "/disc" + std::to_string(++n));
    nands.push_back(WithHistory("nand" + std::to_string(n)));
    runs.push_back(std::make_unique<TestSupport::Program>(Workout(disc, nands.back(), 7200, {"--progress=1"})));
    ASSERT_TRUE(runs.back()->WaitForError("game: scene 'GBCD' initialised"));
    ASSERT_TRUE(c.change(disc + "/packs"));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramResult r = runs[i]->Wait();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(TestSupport::MissingInOrder(r.err, {"Workout: session finished", c.said,
                                                  "Save data: \"" + std::string(kSave) + "\" written: 51264 bytes\n",
                                                  "OSShutdownSystem called!\n"}),
              "")
        << r.err;
    const std::string last = LastLine(r.err);
    EXPECT_EQ(last.rfind(c.last, 0), 0u) << last;
    EXPECT_TRUE(EndsWith(last, kSampleSessionSaved)) << last;
  }
  // The next run, on the sample disc as it was.
  ExpectHistoryKept(nands, [&](const std::string& nand) { return Workout(SAMPLE_DISC, nand); });
}

}  // namespace
