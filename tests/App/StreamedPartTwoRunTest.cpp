// The streaming disc (build/disc-stream): the sample workout whose second
// exercise has its part two in a part-two pack of its own, with the
// trainer's tree of the exercise, a platform, a trigger, a camera
// transition and a voice-over line its intro script sets going, and a
// helper NPC whose looping state plays the pack's loop for it. The program
// plays the workout with the sample's own recording and movie calls: the
// session's loader streams the pack in before the exercise and lets it go
// during its wrap-up, the trainer still in the pack's tree, the platform
// riding, the transition in flight and both sounds playing (they stop as
// the pack goes), and the workout goes on to its end (the trainer runs the
// next exercise's tree, which ends that exercise on its goal), its save
// written. (In the sanitizer's stage the program is the sanitizer's build: a
// read of what the pack took along ends the run with the sanitizer's
// report.)
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace StreamedPartTwoRun {

class StreamedPartTwoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("streamrun");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }
  std::string base;
};

// The lines of the run, in order: the workout's and the streaming's.
const std::vector<std::string> kLines = {
    "Workout: session of 3 exercises built for the studio \"/JORV/Levels/GBCD\"\n",
    // The part two is no longer in the studio's pack.
    "game: scene 'GBCD' initialised: 32 objects from 1 packs\n",
    "Workout: exercise 1 of 3 \"Arm Swing\" started: 4 repetitions in 75.0 s\n",
    "Workout: exercise 1 \"Arm Swing\" done on its repetition goal",
    // The part two, the script, the platform, its move points and trigger,
    // the transition, the sound bank, the loop, the line and the helper.
    "game: part-two pack \"/jorv/levels/rchp\" added to the scene: 15 objects\n",
    // The helper's tree puts it in its looping state at once.
    "FMOD: event \"RCHP/reach/hum\" started\n",
    "Workout: exercise 2 of 3 \"Reach Up\" started: 3 repetitions in 80.0 s\n",
    // The intro script's entries of 1 s and 3 s.
    "FMOD: event \"RCHP/reach/line\" started\n",
    "Camera transition 0000000b00000040: viewport 0 to its follow camera\n",
    "Workout: exercise 2 \"Reach Up\" done on its repetition goal",
    "game: part-two pack \"/jorv/levels/rchp\" let go: 15 objects leave the scene\n",
    // Both still playing as their pack goes.
    "FMOD: event \"RCHP/reach/hum\" stopped\n",
    "FMOD: event \"RCHP/reach/line\" stopped\n",
    "Workout: exercise 3 of 3 \"Lean Right\" started: 5 repetitions in 60.0 s\n",
    "Workout: exercise 3 \"Lean Right\" done on its repetition goal",
    "Workout: session finished: 3 exercises, 1200 points,",
    "Save data: \"/title/00010000/00000001/data/default1.sav\" written: 51264 bytes\n",
    "OSShutdownSystem called!\n",
};

TEST_F(StreamedPartTwoRunTest, TheWorkoutStreamsThePartTwoPackInAndLetsItGoAtWorkAndGoesOnToItsEnd) {
  const TestSupport::ProgramResult r =
      TestSupport::RunProgram({FITNESS_PROGRAM, "--nand-root=" + base + "/nand", "--nwc24-mailbox=" + base + "/mb",
                               "--frames=7200", "--fixed-clock=1", std::string("--motion=") + SAMPLE_WORKOUT_MOTION_PACKED,
                               std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS},
                              {std::string("PLATFORM_DISC_ROOT=") + STREAM_DISC});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t at = 0;
  for (const std::string& line : kLines) {
    const size_t found = r.err.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.err;
    at = found + line.size();
  }
  // Each once: the pack comes in once and goes once.
  EXPECT_EQ(r.err.find("game: part-two pack", r.err.find("let go")), std::string::npos) << r.err;
  std::ifstream save(base + "/nand/title/00010000/00000001/data/default1.sav", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(save)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 51264u);
}

}  // namespace StreamedPartTwoRun
