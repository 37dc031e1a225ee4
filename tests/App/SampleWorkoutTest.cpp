// The sample workout's motion recording as the build writes it from its
// movement script: every 3 s period holds the same readings, exactly the
// workout's (a forward swing, a raise held and lowered, A pressed for the
// controller assignment; the balance board leaning right), so a run counts
// the same whenever an exercise starts. The program takes the workout's
// movie-call script and recording at start.
#include "Platform/WPAD/MotionRecording.h"
#include "Platform/WPAD/WPAD.h"
#include "tests/Support/Program.h"
#include "tests/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace SampleWorkout {

using Platform::Motion::Entry;
using Platform::Motion::EntryKind;

constexpr int kPeriods = 60;
constexpr int kSamplesPerStep = 4;
constexpr int kPeriodSamples = 3 * 60 * kSamplesPerStep;  // 720

struct Acc {
  double x, y, z;
};

// The remote's reading at sample j of a period (t = j / 240 s).
Acc RemoteAt(int j) {
  if (j < 2) return {0, -1, 2.5};                          // the swing's peak
  if (j < 42) return {0, -1, 2.5 * (1 - (j - 1) / 40.0)};  // back to rest over 40 samples
  if (j < 120) return {0, -1, 0};
  if (j < 168) {  // 0.5-0.7 s: raised
    const double u = (j - 119) / 48.0;
    return {0, -1 + u, -u};
  }
  if (j < 600) return {0, 0, -1};  // held to 2.5 s
  if (j < 648) {                   // lowered by 2.7 s
    const double u = (j - 599) / 48.0;
    return {0, -u, -1 + u};
  }
  return {0, -1, 0};
}

TEST(SampleWorkoutRecording, EveryPeriodHoldsTheWorkoutsReadingsExactly) {
  std::ifstream in(SAMPLE_WORKOUT_MOTION, std::ios::binary);
  ASSERT_TRUE(in) << SAMPLE_WORKOUT_MOTION;
  std::stringstream text;
  text << in.rdbuf();
  Platform::Motion::Recording rec;
  Platform::Motion::ParseError error;
  ASSERT_TRUE(Platform::Motion::Parse(text.str(), &rec, &error)) << error.line << ": " << error.message;

  std::vector<const Entry*> remote, board;
  int connects = 0;
  for (const Entry& e : rec.entries) {
    if (e.kind == EntryKind::Connect) {
      EXPECT_EQ(e.step, 0);
      EXPECT_EQ(e.value, e.port == 3 ? 3 : 0) << "a remote on port 0, the board on port 3";
      ++connects;
    }
    if (e.kind == EntryKind::Sample) (e.port == 0 ? remote : board).push_back(&e);
  }
  EXPECT_EQ(connects, 2);
  ASSERT_EQ(remote.size(), static_cast<size_t>(kPeriods * kPeriodSamples));
  ASSERT_EQ(board.size(), static_cast<size_t>(kPeriods * kPeriodSamples));
  EXPECT_EQ(rec.lastStep, kPeriods * kPeriodSamples / kSamplesPerStep - 1);

  int wrong = 0;  // reported one by one up to a few, then counted
  auto check = [&](bool ok, int period, int j, const char* what) {
    if (ok) return;
    if (++wrong <= 5) ADD_FAILURE() << what << " at period " << period << ", sample " << j;
  };
  for (int period = 0; period < kPeriods; ++period) {
    for (int j = 0; j < kPeriodSamples; ++j) {
      const int i = period * kPeriodSamples + j;
      const Entry& r = *remote[i];
      const Entry& b = *board[i];
      check(r.step == i / kSamplesPerStep && b.step == i / kSamplesPerStep, period, j, "four samples a step");
      const Acc want = RemoteAt(j);
      const KPADVec& acc = r.sample.kpad.acc;
      check(std::abs(acc.x - want.x) < 1e-6 && std::abs(acc.y - want.y) < 1e-6 && std::abs(acc.z - want.z) < 1e-6,
            period, j, "the remote's acceleration");
      const bool pressed = j >= 672 && j < 680;  // two frames from 2.8 s
      check(r.sample.kpad.hold == (pressed ? WPAD_BUTTON_A : 0u), period, j, "the A button");
      const KPADBalanceStatus& bl = b.sample.kpad.ex_status.bl;
      const bool leaning = j >= 240 && j < 480;  // 1.0-2.0 s
      for (int s = 0; s < 4; ++s)
        check(bl.weight[s] == (leaning ? (s < 2 ? 28.0 : 7.0) : 17.5), period, j, "the board's sensors");
      check(bl.weight_err == 1, period, j, "the board's weight error");
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SampleWorkoutRun, TheProgramTakesTheWorkoutsScriptAndRecording) {
  const std::string base = TestSupport::MakeTempFolder("sampleworkout");
  ASSERT_FALSE(base.empty());
  const TestSupport::ProgramResult r = TestSupport::RunProgram(
      {FITNESS_PROGRAM, "--nand-root=" + base + "/nand", "--nwc24-mailbox=" + base + "/mailbox", "--frames=30",
       "--fixed-clock=1", std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS,
       std::string("--motion=") + SAMPLE_WORKOUT_MOTION},
      {std::string("PLATFORM_DISC_ROOT=") + SAMPLE_DISC});
  TestSupport::RemoveFolder(base);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("frame limit 30 reached"), std::string::npos) << "the recording outlasts the run: " << r.err;
}

}  // namespace SampleWorkout
