// The sample workout's motion recording as the build writes it from its
// movement script: every 3 s period holds the same readings, exactly the
// workout's (a forward swing, a raise held and lowered, A pressed for the
// controller assignment; the balance board leaning right), so a run counts
// the same whenever an exercise starts. The program takes the workout's
// movie-call script and recording at start, and plays the whole workout:
// from the menu's launch through the studio's three exercises, each ended on
// its goal, to the results read back, the save and the power button; the
// studio-alone disc runs the studio by itself.
#include "Core/x/xDate.h"
#include "Core/x/xserializer.h"
#include "Game/App/zMain.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zSceneSave.h"
#include "Platform/WPAD/MotionRecording.h"
#include "Platform/WPAD/WPAD.h"
#include "tests/Support/FrameTextSupport.h"
#include "tests/Support/MotionEntries.h"
#include "tests/Support/PngImage.h"
#include "tests/Support/Program.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TempFolder.h"
#include "tools/MotionScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

// The build also writes the recording packed, which runs play by default:
// it holds the text's entries to the bit.
TEST(SampleWorkoutRecording, ThePackedRecordingHoldsTheTextsEntries) {
  Platform::Motion::Recording text;
  Platform::Motion::Packed packed;
  Platform::Motion::ParseError error;
  ASSERT_TRUE(Platform::Motion::LoadFile(SAMPLE_WORKOUT_MOTION, &text, &error)) << error.message;
  ASSERT_TRUE(Platform::Motion::LoadFile(SAMPLE_WORKOUT_MOTION_PACKED, &packed, &error)) << error.message;
  EXPECT_EQ(packed.Count(), text.entries.size());
  EXPECT_TRUE(TestSupport::SameEntries(text, packed));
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
  EXPECT_EQ(r.status, 10) << "the script outlasts the run: " << r.err;
  EXPECT_NE(r.err.find("frame limit 30 reached"), std::string::npos) << "the recording outlasts the run: " << r.err;
}

// --- The workout road -----------------------------------------------------------------------

// The program on the sample disc as scripts/run.sh runs it, with its
// storage folder under base.
TestSupport::ProgramResult RunWorkout(const std::string& base, const std::string& disc = SAMPLE_DISC,
                                      const std::string& motion = SAMPLE_WORKOUT_MOTION, int frames = 7200,
                                      const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {FITNESS_PROGRAM,
                                   "--nand-root=" + base + "/nand",
                                   "--nwc24-mailbox=" + base + "/mailbox",
                                   "--frames=" + std::to_string(frames),
                                   "--fixed-clock=1",
                                   "--progress=600",
                                   std::string("--movie-calls=") + SAMPLE_WORKOUT_CALLS,
                                   "--motion=" + motion};
  args.insert(args.end(), more.begin(), more.end());
  return TestSupport::RunProgram(args, {"PLATFORM_DISC_ROOT=" + disc});
}

const char* const kSavePath = "/nand/title/00010000/00000001/data/default1.sav";

std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ExerciseLine {
  std::string name;
  int reps = 0, goal = 0, grade = 0, calories = 0, points = 0;
  std::string end;
};

std::vector<ExerciseLine> ExercisesDone(const std::string& text) {
  static const std::regex done(
      "Workout: exercise \\d+ \"([^\"]+)\" done (on its repetition goal|on its time limit|before its goal and time "
      "limit) after [0-9.]+ s: (\\d+) of (\\d+) repetitions, [a-z ]+, grade (\\d+) \\([^)]+\\), (\\d+) calories, "
      "(\\d+) points");
  std::vector<ExerciseLine> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), done); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({m[1], std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7]), m[2]});
  }
  return out;
}

class SampleWorkoutRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    base = TestSupport::MakeTempFolder("sampleroad");
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { TestSupport::RemoveFolder(base); }
  std::string base;
};

TEST_F(SampleWorkoutRoad, AWholeWorkoutRunsFromTheMenuToThePowerButtonAndEndsByItself) {
  // In the console's arena sizes: the motion recording (packed, as runs
  // take it by default) is the host's, and only the game's own use is in
  // the arenas.
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION_PACKED, 7200, {"--mem1-size=24M", "--mem2-size=64M"});
  EXPECT_EQ(r.status, 0) << r.err;
  static const std::regex marks("platform: the arenas' high-water marks: MEM1 ([0-9.]+) of 24.0 MB, MEM2 ([0-9.]+) of "
                                "64.0 MB\n$");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, marks)) << "the last line gives the arenas' high-water marks\n" << r.err;
  EXPECT_GT(std::stod(m[1]), 0.0);
  EXPECT_LE(std::stod(m[1]), 24.0);
  EXPECT_GT(std::stod(m[2]), 0.0);
  EXPECT_LE(std::stod(m[2]), 64.0);
  const std::string& e = r.err;
  EXPECT_EQ(TestSupport::MissingInOrder(e, {"game: scene 'MNUS' initialised",
                               "CTRL:GetPrimaryWandNumber of mainmenu.swf answered 0\n",
                               "Accomplishment \"First Step\" awarded",
                               "Workout: programme \"Sample Programme\" (0x200000041) started\n",
                               "KWOB:GetHasWorkoutProgram of mainmenu.swf answered true\n",
                               "KWOB:GetHasProgramWorkoutToday of mainmenu.swf answered true\n",
                               "Workout: session of 3 exercises built for the studio \"/JORV/Levels/GBCD\"\n",
                               "game: scene initialisation of \"/JORV/Levels/GBCD\" ('GBCD')\n",
                               "game: scene 'GBCD' initialised",
                               "Workout: the trainer (00000007000000b0) leads the session in the studio 'GBCD'\n",
                               "Workout: exercise 1 of 3 \"Arm Swing\" started: 4 repetitions in 75.0 s\n",
                               "Workout: exercise 1 \"Arm Swing\" done",
                               "Workout: exercise 2 of 3 \"Reach Up\" started: 3 repetitions in 80.0 s\n",
                               "Workout: exercise 2 \"Reach Up\" done",
                               "Workout: exercise 3 of 3 \"Lean Right\" started: 5 repetitions in 60.0 s\n",
                               "Workout: exercise 3 \"Lean Right\" done",
                               "Workout: session finished: 3 exercises",
                               "Player database: the row of ",
                               "game: scene 'MNUS' initialised",
                               "Save data: \"/title/00010000/00000001/data/default1.sav\" written",
                               "_root.totalPoint of mainmenu.swf holds ",
                               "ACCO:GetProgressCount of mainmenu.swf answered 1\n",
                               "ACCO:GetProgressCount of mainmenu.swf answered 3\n",
                               "SAVE:IsSaveSystemBusy of mainmenu.swf answered false\n",
                               "SAVE:LastRequestSucceeded of mainmenu.swf answered true\n",
                               "mainmenu.swf presses the power button\n",
                               "Save data: \"/title/00010000/00000001/data/default1.sav\" written",
                               "OSShutdownSystem called!\n"}),
            "")
      << e;
  EXPECT_EQ(e.find("frame limit"), std::string::npos) << "the power line ends the run\n" << e;
  EXPECT_EQ(e.find(", expected "), std::string::npos) << "every checked answer as the script expects\n" << e;
  EXPECT_EQ(e.find("Accomplishment \"Streak of Three\" awarded (3 of 3)"), e.find("Accomplishment \"Streak of Three\""))
      << e;

  // Every exercise ends on its goal, each repetition counted once.
  const std::vector<ExerciseLine> done = ExercisesDone(e);
  ASSERT_EQ(done.size(), 3u) << e;
  const int goals[] = {4, 3, 5}, points[] = {400, 300, 500};
  int calories = 0, reps = 0, score = 0;
  for (size_t i = 0; i < done.size(); ++i) {
    SCOPED_TRACE(done[i].name);
    EXPECT_EQ(done[i].end, "on its repetition goal");
    EXPECT_EQ(done[i].reps, goals[i]);
    EXPECT_EQ(done[i].goal, goals[i]);
    EXPECT_EQ(done[i].grade, 0) << "every repetition of the goal";
    EXPECT_NE(e.find("grade 0 (the best: the repetition goal met)"), std::string::npos) << "the grade explained";
    EXPECT_EQ(done[i].points, points[i]) << "the exercise's target points, a hundred a repetition";
    EXPECT_GT(done[i].calories, 0);
    calories += done[i].calories;
    reps += done[i].reps;
    score += done[i].points;
  }

  // The day's row: dated the console's day, holding the session's totals.
  std::smatch day, row;
  ASSERT_TRUE(std::regex_search(e, day, std::regex("console time (\\d+)-(\\d+)-(\\d+)"))) << e;
  ASSERT_TRUE(std::regex_search(
      e, row,
      std::regex("Player database: the row of (\\d+)-(\\d+)-(\\d+) in \"WorkoutDataTable\": (\\d+) calories, (\\d+) "
                 "repetitions, (\\d+) points, (\\d+) s \\(the exercises' whole seconds\\)\n")))
      << e;
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(std::stoi(row[i]), std::stoi(day[i])) << "date part " << i;
  EXPECT_EQ(std::stoi(row[4]), calories);
  EXPECT_EQ(std::stoi(row[5]), reps);
  EXPECT_EQ(std::stoi(row[6]), score);
  std::smatch session;
  ASSERT_TRUE(
      std::regex_search(e, session, std::regex("session finished: 3 exercises, (\\d+) points, ([0-9.]+) s in the session")))
      << e;
  EXPECT_EQ(std::stoi(session[1]), score);
  EXPECT_NEAR(std::stoi(row[7]), std::stod(session[2]), 2.0) << "the time spent exercising";
  // The results the menu reads back are the session's.
  EXPECT_NE(e.find("_root.totalPoint of mainmenu.swf holds " + std::to_string(score) + "\n"), std::string::npos) << e;
  EXPECT_NE(e.find("_root.totalCals of mainmenu.swf holds " + std::to_string(calories) + "\n"), std::string::npos) << e;
  // The statistics the menu reads are the player database's.
  for (const std::string& answer :
       {"STAT:GetWorkoutCalories of mainmenu.swf answered " + std::to_string(calories),
        "STAT:GetTotalWorkoutData of mainmenu.swf answered " + std::to_string(reps),
        "STAT:GetTotalWorkoutData of mainmenu.swf answered " + std::to_string(score),
        "STAT:GetTotalWorkoutData of mainmenu.swf answered " + std::string(row[7]),
        std::string("STAT:GetWorkoutDays of mainmenu.swf answered 1"),
        std::string("STAT:GetWeight of mainmenu.swf answered 220")})
    EXPECT_NE(e.find(answer + "\n"), std::string::npos) << answer << "\n" << e;

  EXPECT_EQ(ReadFile(base + kSavePath).size(), 51264u) << "the save is in the storage folder";
}

TEST_F(SampleWorkoutRoad, TwoRunsOnTheFixedClockWriteTheSameLinesAndTheSameSave) {
  const TestSupport::ProgramResult first = RunWorkout(base + "/a");
  const TestSupport::ProgramResult second = RunWorkout(base + "/b");
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.err, second.err);
  const std::vector<u8> a = ReadFile(base + "/a" + kSavePath), b = ReadFile(base + "/b" + kSavePath);
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the save bytes differ";
}

// The studio-alone disc starts straight in the studio, whose dispatcher
// fills the session from the studio's own exercises; the trainer's trees
// end each exercise on its time limit, counting nothing, when the
// controllers hold still, and the session ends in the front-end menu.
TEST_F(SampleWorkoutRoad, TheStudioAloneEndsEachExerciseOnItsTimeLimitWhenTheRecordingHoldsStill) {
  Tools::MotionGenerator g;
  g.Connect(0, Tools::MotionGenerator::Device::Remote);
  g.Connect(3, Tools::MotionGenerator::Device::Board);
  g.FixAcc(0, {0, -1, 0}, 0);
  const float even[4] = {17.5f, 17.5f, 17.5f, 17.5f};
  g.FixLoad(3, even, 0);
  g.WeightError(3, 1);
  const int samples = 240 * 60 * 5;  // five minutes
  g.Hold(0, samples);
  g.Hold(3, samples);
  std::string error;
  const std::string still = base + "/still.motion";
  ASSERT_TRUE(g.Finish().WriteFile(still.c_str(), &error)) << error << g.Fault();

  const TestSupport::ProgramResult r = RunWorkout(base, SAMPLE_DISC "-studio", still, 60 * 60 * 4);
  // The menu's script, which the run is given, never runs on this disc, so
  // the frame limit ends the run before it.
  EXPECT_EQ(r.status, 10) << r.err;
  EXPECT_NE(r.err.find("status 10: the run ended before its movie-call script did"), std::string::npos) << r.err;
  EXPECT_EQ(TestSupport::MissingInOrder(r.err, {"game: scene initialisation of \"/jorv/levels/gbcd\" ('GBCD')\n",
                                   "Workout: the trainer (00000007000000b0) leads the session in the studio 'GBCD'\n",
                                   "Workout: exercise 1 of 3 \"Arm Swing\" started", "Workout: session finished",
                                   "game: scene 'MNUS' initialised"}),
            "")
      << r.err;
  EXPECT_EQ(r.err.find("'MNUS' initialised"), r.err.rfind("'MNUS' initialised")) << "the menu once, at the end";
  const std::vector<ExerciseLine> done = ExercisesDone(r.err);
  ASSERT_EQ(done.size(), 3u) << r.err;
  for (const ExerciseLine& x : done) {
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.end, "on its time limit");
    EXPECT_EQ(x.reps, 0);
    EXPECT_EQ(x.points, 0);
  }
  EXPECT_NE(r.err.find("exercise 1 \"Arm Swing\" done on its time limit after 75."), std::string::npos) << r.err;
}

// A day's row of the player database's "WorkoutDataTable".
struct DayRow {
  int year = 0, month = 0, day = 0, calories = 0, reps = 0, points = 0, seconds = 0;
  bool operator==(const DayRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DayRow& r) {
  return out << r.year << "-" << r.month << "-" << r.day << ": " << r.calories << " calories, " << r.reps
             << " repetitions, " << r.points << " points, " << r.seconds << " s";
}

// The rows the run reported writing ("Player database: the row of ...").
std::vector<DayRow> ReportedRows(const std::string& text) {
  static const std::regex line(
      "the row of (\\d+)-(\\d+)-(\\d+) in \"WorkoutDataTable\": (\\d+) calories, (\\d+) repetitions, (\\d+) "
      "points, (\\d+) s \\(the exercises' whole seconds\\)\n");
  std::vector<DayRow> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                   std::stoi(m[6]), std::stoi(m[7])});
  }
  return out;
}

// The day rows and the player's weight a save file holds, read back through
// the game's own load of the save data.
struct SavedHistory {
  std::vector<DayRow> days;
  float weight = 0;
};

SavedHistory ReadSavedHistory(const std::vector<u8>& file) {
  constexpr size_t kHeader = 60;
  SavedHistory out;
  TestSupport::ObjectRig rig;  // the game's memory
  rig.Start();
  xSerialReset();
  xSerialStartup(6, g_xser_sizeinfo);
  int size = 0;
  char* buffer = static_cast<char*>(xSerialGetBuffer(&size, 0));
  EXPECT_NE(buffer, nullptr);
  EXPECT_LE(static_cast<size_t>(size), file.size() - kHeader);
  if (buffer && static_cast<size_t>(size) <= file.size() - kHeader) {
    std::memcpy(buffer, file.data() + kHeader, static_cast<size_t>(size));
    DB::Manager::Reset();
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    zJORVRegisterServices();
    TestSupport::ReportCapture reports;
    zSceneLoad(nullptr, 0, true);
    EXPECT_EQ(reports.text().find("refused"), std::string::npos) << reports.text();
    DB::Database* db = PlayerDatabases::Main();
    DB::Table* days = db ? db->FindTable("WorkoutDataTable") : nullptr;
    EXPECT_NE(days, nullptr);
    for (u32 i = 0; days && i < days->GetEntriesNum(); ++i) {
      xDate date;
      days->GetField<MainColumn<DB::DT_Date>>("workout_data_date_pk", i)->GetDate(&date);
      auto column = [&](const char* name) { return *days->GetField<MainColumn<DB::DT_Int32>>(name, i); };
      out.days.push_back({date.year, static_cast<int>(date.month), static_cast<int>(date.day),
                          column("total_calories_burned"), column("total_reps"), column("dorvin_points"),
                          column("time_spent_secs")});
    }
    DB::Table* body = db ? db->FindTable("UserDataTable") : nullptr;
    EXPECT_NE(body, nullptr);
    if (body && body->GetEntriesNum() > 0) out.weight = *body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight");
  }
  xSerialReset();
  DB::Manager::Reset();
  rig.Stop();
  return out;
}

// The save the run writes holds the player database "Main" with the day's
// row: read back through the game's own load of the save data.
TEST_F(SampleWorkoutRoad, TheSaveHoldsThePlayerDatabaseWithTheDaysRow) {
  const TestSupport::ProgramResult r = RunWorkout(base);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<DayRow> reported = ReportedRows(r.err);
  ASSERT_EQ(reported.size(), 1u) << r.err;
  EXPECT_EQ(reported[0], (DayRow{2026, 1, 5, 26, 12, 1200, reported[0].seconds}));
  const std::vector<u8> file = ReadFile(base + kSavePath);
  ASSERT_EQ(file.size(), 51264u);
  const SavedHistory saved = ReadSavedHistory(file);
  EXPECT_EQ(saved.days, reported) << "one day, one row";
  EXPECT_FLOAT_EQ(saved.weight, 220.0f) << "the weight the menu set";
}

// The script loads the save before it sets up the programme: a run on the
// next console day, on the same storage, adds that day's row to the first
// day's, and the statistics the menu reads add both up.
TEST_F(SampleWorkoutRoad, ARunOnTheNextDayAddsItsRowToTheHistoryTheSaveHeld) {
  const TestSupport::ProgramResult first = RunWorkout(base);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("STAT:GetWorkoutDays of mainmenu.swf answered 1\n"), std::string::npos) << first.err;
  const TestSupport::ProgramResult second =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200, {"--clock-start=2026-01-06 09:00:00"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(TestSupport::MissingInOrder(second.err, {"Workout: session finished: 3 exercises, 1200 points",
                                        "STAT:GetWorkoutCalories of mainmenu.swf answered 26\n",
                                        "STAT:GetTotalWorkoutData of mainmenu.swf answered 24\n",
                                        "STAT:GetTotalWorkoutData of mainmenu.swf answered 2400\n",
                                        "STAT:GetWorkoutDays of mainmenu.swf answered 2\n"}),
            "")
      << second.err;
  const std::vector<DayRow> rows = ReportedRows(second.err);
  ASSERT_EQ(rows.size(), 1u) << second.err;
  EXPECT_EQ(rows[0], (DayRow{2026, 1, 6, 26, 12, 1200, rows[0].seconds}));
  const SavedHistory saved = ReadSavedHistory(ReadFile(base + kSavePath));
  ASSERT_EQ(saved.days.size(), 2u) << "both days' rows";
  EXPECT_EQ(saved.days[0], ReportedRows(first.err).at(0));
  EXPECT_EQ(saved.days[1], rows[0]);
}

// The colour's name: one channel well lit and the others near nothing, at
// whatever shade the studio's light gives it (the television's picture
// passes through the frame buffer's luma-chroma form).
std::string ColourAt(const TestSupport::Image& image, u32 x, u32 y) {
  const u8* p = image.At(x, y);
  auto off = [](u8 c) { return c < 40; };
  if (off(p[0]) && off(p[1]) && off(p[2])) return "black";
  auto only = [&](int k) { return p[k] > 90 && p[(k + 1) % 3] < p[k] / 4 && p[(k + 2) % 3] < p[k] / 4; };
  if (only(0)) return "red";
  if (only(1)) return "green";
  if (only(2)) return "blue";
  return "other";
}

// Whether the pixel has about the colour (each channel within 12).
bool Near(const TestSupport::Image& image, u32 x, u32 y, int r, int g, int b) {
  const u8* p = image.At(x, y);
  return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
}

// The studio's light kit (content/trainer.txt): an ambient light and one
// directional light toward (-0.50, 0.50, 0.70), through a gradient that is
// the clamped cosine. A face of colour RRGGBB with that normal shows each
// channel times ambient + light x cosine.
constexpr float kAmbient[3] = {0.46f, 0.45f, 0.43f};
constexpr float kLight[3] = {0.6f, 0.6f, 0.58f};
struct Normal {
  float x, y, z;
};
constexpr Normal kFloorNormal{0, 1, 0}, kWallNormal{0, 0, 1};
bool NearLit(const TestSupport::Image& image, u32 x, u32 y, u32 rgb, Normal n) {
  const float toLight[3] = {-0.50f, 0.50f, 0.70f};
  const float length = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
  const float cosine = std::max(0.0f, (n.x * toLight[0] + n.y * toLight[1] + n.z * toLight[2]) / length);
  int want[3];
  for (int k = 0; k < 3; ++k)
    want[k] = static_cast<int>(static_cast<float>((rgb >> (16 - 8 * k)) & 0xFF) * (kAmbient[k] + kLight[k] * cosine));
  return Near(image, x, y, want[0], want[1], want[2]);
}

// The pixels whose colour differs by more than a little between two frames.
long DifferingPixels(const TestSupport::Image& a, const TestSupport::Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
    if (std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
            std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 24)
      ++n;
  return n;
}

// The pixels of the floor's warm grey darkened to a shadow (about a third
// of its brightness) on the floor to the right of the trainer's feet, where
// the studio's light throws the trainer's shadow as the camera sees it.
long ShadowOnTheFloor(const TestSupport::Image& image) {
  long n = 0;
  for (u32 y = image.height * 3 / 4; y < image.height; ++y)
    for (u32 x = image.width * 9 / 16; x < image.width; ++x) {
      const u8* p = image.At(x, y);
      n += p[0] >= 35 && p[0] <= 90 && p[0] >= p[1] && p[1] >= p[2] && p[0] - p[2] >= 5;
    }
  return n;
}

// The subtitle's white text in the subtitle box (the bottom third of the
// picture, inside a thirteenth of its width from either side): how many
// white pixels, and the columns they span.
struct SubtitleInk {
  long pixels = 0;
  u32 left = 0xFFFFFFFF, right = 0;
};
SubtitleInk SubtitleText(const TestSupport::Image& image) {
  SubtitleInk ink;
  for (u32 y = image.height * 2 / 3; y < image.height; ++y)
    for (u32 x = image.width / 13; x < image.width * 12 / 13; ++x) {
      const u8* p = image.At(x, y);
      if (p[0] < 235 || p[1] < 235 || p[2] < 235) continue;
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  return ink;
}

// The highest row (smallest y) holding the trainer's arms (red or blue), or
// the picture's height when none shows.
u32 HighestArmRow(const TestSupport::Image& image) {
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = 0; x < image.width; ++x) {
      const std::string c = ColourAt(image, x, y);
      if (c == "red" || c == "blue") return y;
    }
  return image.height;
}

// The pixels that are not (nearly) black.
long LitPixels(const TestSupport::Image& image) {
  long n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) n += image.rgb[i] + image.rgb[i + 1] + image.rgb[i + 2] > 24;
  return n;
}

// The studio's frame shows the trainer (its green shirt, red left arm and
// blue right arm) and the trainer's shadow on the floor.
void ExpectTrainerAndItsShadow(const TestSupport::Image& image, int frame) {
  long green = 0, red = 0, blue = 0;
  for (u32 y = 0; y < image.height; ++y)
    for (u32 x = 0; x < image.width; ++x) {
      const std::string c = ColourAt(image, x, y);
      green += c == "green";
      red += c == "red";
      blue += c == "blue";
    }
  EXPECT_GT(green, 2000) << "frame " << frame << ": the trainer's shirt";
  EXPECT_GT(red, 300) << "frame " << frame << ": the trainer's left arm";
  EXPECT_GT(blue, 300) << "frame " << frame << ": the trainer's right arm";
  EXPECT_GT(ShadowOnTheFloor(image), 1500) << "frame " << frame << ": the trainer's shadow on the floor";
}

// The frame ranges docs/frames.md quotes hold in a run that writes every frame:
// each exercise's subtitle shows from the first frame of its range to the
// last and in neither frame just outside it, and the studio's frames are
// lit from the first of theirs to the last, the frames outside black; its
// first second shows the trainer and its shadow in every frame.
TEST_F(SampleWorkoutRoad, TheFrameRangesTheDocsQuoteHold) {
  std::ifstream in(SAMPLE_CONTENT "/../docs/frames.md");
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  readme = std::regex_replace(readme, std::regex(" +"), " ");
  const std::string frames = base + "/frames";
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200, {"--frame-dir=" + frames});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frame = [&](int n) {
    char file[40];
    std::snprintf(file, sizeof file, "/frame-%06d.png", n);
    return TestSupport::ReadPng(frames + file);
  };
  int ranges = 0;
  const std::regex subtitle("\"(Arm Swing|Reach Up|Lean Right)\" in frames (\\d+) to (\\d+)");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), subtitle); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const int first = std::stoi((*it)[2]), last = std::stoi((*it)[3]);
    SCOPED_TRACE(name);
    ++ranges;
    EXPECT_EQ(SubtitleText(frame(first - 1)).pixels, 0) << first - 1;
    EXPECT_GT(SubtitleText(frame(first)).pixels, 0) << first;
    EXPECT_GT(SubtitleText(frame(last)).pixels, 0) << last;
    EXPECT_EQ(SubtitleText(frame(last + 1)).pixels, 0) << last + 1;
  }
  EXPECT_EQ(ranges, 3) << "docs/frames.md quotes the three exercises' frames";
  std::smatch studio;
  ASSERT_TRUE(std::regex_search(readme, studio, std::regex("studio shows in frames (\\d+) to (\\d+)")));
  const int first = std::stoi(studio[1]), last = std::stoi(studio[2]);
  EXPECT_EQ(LitPixels(frame(first - 1)), 0) << first - 1;
  EXPECT_GT(LitPixels(frame(first)), 100000) << first;
  EXPECT_GT(LitPixels(frame(last)), 100000) << last;
  EXPECT_EQ(LitPixels(frame(last + 1)), 0) << last + 1;
  // Its first second, come from the menu, shows the trainer with its shadow
  // from the first frame on.
  for (int n = first; n < first + 60; ++n) ExpectTrainerAndItsShadow(frame(n), n);
}

// The studio sets itself up in its first frames of gameplay: the game counts
// itself paused until the session's exercises have loaded, the trainer's NPC
// is activated only then, and the trainer is spawned and faded in with its
// shadow as the first exercise begins. Those frames show what loading shows
// (black); from the first frame the studio draws, every frame shows the
// trainer (its green shirt, red and blue arms) and its shadow on the floor.
TEST_F(SampleWorkoutRoad, EveryFrameTheStudioDrawsShowsTheTrainerAndItsShadow) {
  const std::string frames = base + "/frames";
  constexpr int kFrames = 150;
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC "-studio", SAMPLE_WORKOUT_MOTION, kFrames, {"--frame-dir=" + frames});
  // The frame limit ends the run in the first exercise.
  ASSERT_EQ(r.status, 10) << r.err;
  ASSERT_NE(r.err.find("Workout: exercise 1 of 3 \"Arm Swing\" started"), std::string::npos) << r.err;
  int firstDrawn = 0, drawn = 0;
  for (int n = 1; n <= kFrames; ++n) {
    char file[40];
    std::snprintf(file, sizeof file, "/frame-%06d.png", n);
    const TestSupport::Image image = TestSupport::ReadPng(frames + file);
    ASSERT_EQ(image.width, 640u) << n;
    if (firstDrawn == 0 && LitPixels(image) == 0) continue;  // still loading
    if (firstDrawn == 0) firstDrawn = n;
    ++drawn;
    SCOPED_TRACE("the studio's first frame is " + std::to_string(firstDrawn));
    ExpectTrainerAndItsShadow(image, n);
  }
  EXPECT_GE(drawn, 60) << "at least a second of the studio's frames";
}

// With --frame-every=600 the pipe draws about one frame in 600: the frames
// written and the one before each, counted by the pipe's frame log.
TEST_F(SampleWorkoutRoad, WritingEverySixHundredthFrameDrawsAboutOneFrameInSixHundred) {
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200, {"--frame-dir=" + base + "/frames", "--frame-every=600"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("platform: (\\d+) video frames written to .*\n"
                                                     "platform: the graphics pipe drew (\\d+) of the \\d+ frames the game "
                                                     "completed in (\\d+) video frames")))
      << r.err;
  const int written = std::stoi(m[1]), drawn = std::stoi(m[2]), frames = std::stoi(m[3]);
  EXPECT_EQ(written, frames / 600);
  EXPECT_EQ(drawn, 2 * written) << "each written frame and the one before it";
  EXPECT_EQ(r.err.find("every frame is drawn"), std::string::npos) << r.err;
  // The studio's frame shows something, not the black of a frame not drawn.
  const TestSupport::Image image = TestSupport::ReadPng(base + "/frames/frame-001200.png");
  ASSERT_EQ(image.width, 640u);
  EXPECT_NE(image.rgb, std::vector<u8>(image.rgb.size(), 0));
}

// A whole workout with every tenth frame written: the studio's frames show
// the trainer standing on the studio's floor before its back wall, shaded by
// the studio's lights (the faces toward the light bright, those away from it
// dim) and casting its shadow on the floor away from the light, who
// demonstrates each exercise to its end with the exercise's own
// movement (its looping state keeps playing: frames in the last quarter of
// each exercise differ from the frames a second earlier) while the
// exercise's name shows as a subtitle, and the menu's frames before it are
// black.
TEST_F(SampleWorkoutRoad, TheTrainerKeepsDemonstratingEachExerciseWithItsOwnMovement) {
  const std::string frames = base + "/frames";
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200, {"--frame-dir=" + frames, "--frame-every=10", "--progress=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto name = [&](int frame) {
    char file[32];
    std::snprintf(file, sizeof file, "/frame-%06d.png", frame);
    return frames + file;
  };
  const std::regex progress("platform: frame (\\d+),");
  // The written frames (every tenth) of the progress lines after `from`
  // (the log's start when empty) up to `to` (the log's end when empty): an
  // exercise's between its start and end.
  auto framesBetween = [&](const std::string& from, const std::string& to) {
    std::vector<int> out;
    const size_t a = from.empty() ? 0 : r.err.find(from), b = to.empty() ? r.err.size() : r.err.find(to);
    EXPECT_NE(a, std::string::npos) << from;
    EXPECT_NE(b, std::string::npos) << to;
    if (a == std::string::npos || b == std::string::npos || b < a) return out;
    for (auto it = std::sregex_iterator(r.err.begin() + static_cast<long>(a), r.err.begin() + static_cast<long>(b),
                                        progress);
         it != std::sregex_iterator(); ++it)
      if (std::stoi((*it)[1]) % 10 == 0) out.push_back(std::stoi((*it)[1]));
    return out;
  };
  struct Exercise {
    const char* name;
    std::vector<int> frames;
    int started = 0;  // the frame of its start
    u32 highestArm = 0;
    u32 subtitleWidth = 0;
  };
  std::vector<Exercise> exercises = {
      {"Arm Swing", framesBetween("exercise 1 of 3 \"Arm Swing\" started", "exercise 1 \"Arm Swing\" done")},
      {"Reach Up", framesBetween("exercise 2 of 3 \"Reach Up\" started", "exercise 2 \"Reach Up\" done")},
      {"Lean Right", framesBetween("exercise 3 of 3 \"Lean Right\" started", "exercise 3 \"Lean Right\" done")},
  };
  for (Exercise& x : exercises) {
    SCOPED_TRACE(x.name);
    ASSERT_GE(x.frames.size(), 24u) << "the exercise lasts seconds";
    x.started = TestSupport::FrameBefore(r.err, std::string("\"") + x.name + "\" started");
    // The trainer stands where the camera sees it: its green shirt and both
    // arms, the left (red) on the picture's right.
    x.highestArm = 0xFFFFFFFF;
    for (int frame : x.frames) {
      const TestSupport::Image image = TestSupport::ReadPng(name(frame));
      ASSERT_EQ(image.width, 640u) << frame;
      long green = 0, red = 0, blue = 0, litShirt = 0, shadedShirt = 0;
      for (u32 y = 0; y < image.height; ++y)
        for (u32 xx = 0; xx < image.width; ++xx) {
          const std::string c = ColourAt(image, xx, y);
          green += c == "green";
          // The shirt's faces toward the light (in front) and away from it
          // (its left side, which the camera sees): bright and dim green.
          const u8 g = image.At(xx, y)[1];
          litShirt += c == "green" && g >= 200;
          shadedShirt += c == "green" && g >= 100 && g <= 130;
          red += c == "red" && xx > image.width / 3;
          blue += c == "blue" && xx < image.width * 2 / 3;
        }
      // The studio's warm grey floor under the trainer's feet and the pale
      // blue back wall behind its head, each in its share of the light.
      EXPECT_TRUE(NearLit(image, image.width / 2, image.height - 10, 0x8C8272, kFloorNormal)) << frame << ": the floor";
      EXPECT_TRUE(NearLit(image, 20, 20, 0x7C8CA8, kWallNormal)) << frame << ": the wall";
      EXPECT_GT(ShadowOnTheFloor(image), 1500) << frame << ": the trainer's shadow on the floor";
      EXPECT_GT(green, 2000) << frame << ": the shirt";
      EXPECT_GT(litShirt, 1500) << frame << ": the shirt's front, lit";
      // (The swinging arm hides much of the side at times.)
      EXPECT_GT(shadedShirt, 40) << frame << ": the shirt's side, in the ambient light alone";
      EXPECT_GT(red, 150) << frame << ": the left arm";
      EXPECT_GT(blue, 150) << frame << ": the right arm";
      x.highestArm = std::min(x.highestArm, HighestArmRow(image));
      // The exercise's name as a subtitle: white text centred in the box,
      // from the second frame after the start (the trainer's tree starts
      // the exercise and plays the name in the NPCs' step, after the
      // frame's subtitles).
      const SubtitleInk ink = SubtitleText(image);
      if (frame >= x.started + 2) {
        EXPECT_GT(ink.pixels, 40) << frame << ": the exercise's name";
      }
      if (ink.pixels > 0) {
        EXPECT_NEAR((ink.left + ink.right) / 2.0, image.width / 2.0, 8.0) << frame << ": centred";
        x.subtitleWidth = std::max(x.subtitleWidth, ink.right - ink.left + 1);
      }
    }
    // The last quarter: most frames show a pose other than a second before.
    const size_t quarter = x.frames.size() * 3 / 4;
    int moved = 0, compared = 0;
    for (size_t i = quarter; i < x.frames.size(); ++i) {
      const int frame = x.frames[i];
      const long d = DifferingPixels(TestSupport::ReadPng(name(frame)), TestSupport::ReadPng(name(frame - 60)));
      ++compared;
      if (d > 100) ++moved;
    }
    EXPECT_GT(moved * 4, compared * 3) << moved << " of " << compared << " late frames moved in a second";
  }
  // Each exercise's own name: the longer the name, the wider its text
  // ("Reach Up" 8 characters, "Arm Swing" 9, "Lean Right" 10).
  EXPECT_LT(exercises[1].subtitleWidth, exercises[0].subtitleWidth);
  EXPECT_LT(exercises[0].subtitleWidth, exercises[2].subtitleWidth);
  // No subtitle outside the exercises: in the menu and the studio before
  // the first, between two (from half a second after one ends, when the
  // programme has cleared it, to the next start) and after the session.
  std::vector<int> outside = framesBetween("", "exercise 1 of 3 \"Arm Swing\" started");
  for (const auto& [done, next] : {std::pair<std::string, std::string>{"exercise 1 \"Arm Swing\" done",
                                                                       "exercise 2 of 3 \"Reach Up\" started"},
                                   {"exercise 2 \"Reach Up\" done", "exercise 3 of 3 \"Lean Right\" started"},
                                   {"session finished", ""}}) {
    const std::vector<int> gap = framesBetween(done, next);
    for (int frame : gap)
      if (frame >= gap.front() + 30) outside.push_back(frame);
  }
  ASSERT_GT(outside.size(), 40u);
  for (int frame : outside) {
    const TestSupport::Image image = TestSupport::ReadPng(name(frame));
    ASSERT_EQ(image.width, 640u) << frame;
    EXPECT_EQ(SubtitleText(image).pixels, 0) << frame << ": no subtitle";
  }
  // Each exercise its own movement: the reach takes the arms far above where
  // the swing takes them.
  EXPECT_LT(exercises[1].highestArm + 40, exercises[0].highestArm)
      << "reach " << exercises[1].highestArm << ", swing " << exercises[0].highestArm;
  const TestSupport::Image menu = TestSupport::ReadPng(name(60));
  ASSERT_EQ(menu.width, 640u);
  EXPECT_EQ(ColourAt(menu, menu.width / 2, menu.height / 2), "black") << "no trainer in the menu";
}

// The pixels within 24 of the colour (0xRRGGBB) in each channel.
int InkOf(const TestSupport::Image& image, u32 rgb) {
  int n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    n += std::abs(image.rgb[i] - static_cast<int>(rgb >> 16)) <= 24 &&
         std::abs(image.rgb[i + 1] - static_cast<int>(rgb >> 8 & 0xFF)) <= 24 &&
         std::abs(image.rgb[i + 2] - static_cast<int>(rgb & 0xFF)) <= 24;
  return n;
}

// The menu movie draws its screen before the studio loads: the title
// "Fitness Studio" and the rows "Programme" and "Today's workout" (white);
// once the game has answered that a programme is set up and has a workout
// today, a green square on each row and the amber frame of the highlighted
// choice around "Today's workout", and under it the names of today's
// exercises (pale blue) the game pushes, none of which shows before.
// Back from the studio, the results movie reads the session's figures the
// game pushed: the calories (orange) and points (yellow) the run reports
// for the day, the programme's name (pale green), and each exercise's name
// (white), repetitions and target (pale blue) and its grade's green square.
// The text is read by the font's glyphs from the frames found by the run's
// lines.
TEST_F(SampleWorkoutRoad, TheMenuAndTheResultsScreensShowWhatTheGameAnswers) {
  const std::string frames = base + "/frames";
  const TestSupport::ProgramResult r = RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200,
                                                  {"--frame-dir=" + frames, "--frame-every=10", "--progress=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto frame = [&](int n) {
    char file[40];
    std::snprintf(file, sizeof file, "/frame-%06d.png", n);
    return TestSupport::ReadPng(frames + file);
  };
  const TestSupport::FrameFont font(SAMPLE_CONTENT "/font.txt");
  ASSERT_GT(font.GlyphCount(), 60u);
  const u32 kWhite = 0xFFFFFF, kGreen = 0x30C050, kAmber = 0xFFC040;
  const u32 kOrange = 0xFF8040, kYellow = 0xFFE040, kPaleBlue = 0xA0C8FF, kPaleGreen = 0xC0E0A0;

  const int asked = TestSupport::FrameBefore(r.err, "KWOB:GetHasWorkoutProgram of mainmenu.swf answered true");
  const int studio = TestSupport::FrameBefore(r.err, "game: scene initialisation of \"/JORV/Levels/GBCD\"");
  ASSERT_GT(asked, 100) << r.err;
  // The first frame written after the answers, still the menu's.
  const int answered = asked + 10;
  ASSERT_GE(studio, answered) << r.err;
  {
    SCOPED_TRACE("the menu before the answers, frame " + std::to_string(asked - 60));
    const TestSupport::Image before = frame(asked - 60);
    EXPECT_EQ(font.Texts(before, kWhite), (std::vector<std::string>{"Fitness Studio", "Programme", "Today's workout"}));
    EXPECT_TRUE(font.Texts(before, kPaleBlue).empty()) << "no exercises before the game pushes them";
    EXPECT_EQ(InkOf(before, kGreen), 0);
    EXPECT_EQ(InkOf(before, kAmber), 0);
  }
  {
    SCOPED_TRACE("the menu after the answers, frame " + std::to_string(answered));
    const TestSupport::Image menu = frame(answered);
    std::vector<TestSupport::FrameTextLine> rows = font.Read(menu, kWhite);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "Fitness Studio");
    rows.erase(rows.begin());
    EXPECT_EQ(rows[1].text, "Today's workout");
    // Today's session's exercises as the game pushed them, under the row.
    const std::vector<TestSupport::FrameTextLine> exercises = font.Read(menu, kPaleBlue);
    ASSERT_EQ(exercises.size(), 3u);
    EXPECT_EQ(exercises[0].text, "Arm Swing");
    EXPECT_EQ(exercises[1].text, "Reach Up");
    EXPECT_EQ(exercises[2].text, "Lean Right");
    EXPECT_GT(exercises[0].top, rows[1].bottom);
    // Two squares of some 30 x 30 pixels, and the frame about the second
    // row only: its amber lies in the second row's band, not the first's.
    EXPECT_GT(InkOf(menu, kGreen), 2 * 800);
    int amberFirst = 0, amberSecond = 0, amberAll = 0;
    for (u32 y = 0; y < menu.height; ++y)
      for (u32 x = 0; x < menu.width; ++x) {
        const u8* p = menu.At(x, y);
        if (std::abs(p[0] - 0xFF) > 24 || std::abs(p[1] - 0xC0) > 24 || std::abs(p[2] - 0x40) > 24) continue;
        ++amberAll;
        amberFirst += static_cast<int>(y) >= rows[0].top - 4 && static_cast<int>(y) < rows[0].bottom + 4;
        amberSecond += static_cast<int>(y) >= rows[1].top - 4 && static_cast<int>(y) < rows[1].bottom + 4;
      }
    EXPECT_GT(amberAll, 1000) << "the highlighted choice";
    EXPECT_EQ(amberFirst, 0);
    EXPECT_GT(amberSecond, 0);
  }

  // The day's figures as the run reports them.
  std::smatch day;
  ASSERT_TRUE(std::regex_search(r.err, day,
                                std::regex("\"WorkoutDataTable\": (\\d+) calories, (\\d+) repetitions, (\\d+) points")))
      << r.err;
  const int pushed = TestSupport::FrameBefore(r.err, "_root.totalCals of mainmenu.swf holds");
  ASSERT_GT(pushed, studio) << r.err;
  EXPECT_EQ(InkOf(frame(pushed), kOrange), 0) << "no results before the game pushes them";
  const TestSupport::Image results = frame(pushed + 20);
  EXPECT_EQ(font.Texts(results, kOrange), std::vector<std::string>{day[1]});
  EXPECT_EQ(font.Texts(results, kYellow), std::vector<std::string>{day[3]});
  EXPECT_EQ(font.Texts(results, kPaleGreen), std::vector<std::string>{"Sample Programme"}) << "the programme's name";
  EXPECT_EQ(font.Texts(results, kWhite), (std::vector<std::string>{"Arm Swing", "Reach Up", "Lean Right"}))
      << "the panel covers the menu";
  EXPECT_EQ(font.Texts(results, kPaleBlue), (std::vector<std::string>{"4 4", "3 3", "5 5"}));
  EXPECT_GT(InkOf(results, kGreen), 3 * 800) << "three grade 1 squares";
}

// The exercise HUD's movie shows what the game sends it during each
// exercise, read by the font's glyphs from frames found by the run's lines:
// from the exercise's start the repetition count (mint) goes 0, 1, ... up
// to the goal the run reports, one step at a time and never back, beside
// the goal (pale blue); the frame where the run reports the exercise done
// shows the count it reports, and the clock (pink) the exercise's whole
// seconds as the run reports them.
TEST_F(SampleWorkoutRoad, TheExerciseHudCountsEachRepetitionUpToTheGoal) {
  const std::string frames = base + "/frames";
  const int every = 5;
  const TestSupport::ProgramResult r =
      RunWorkout(base, SAMPLE_DISC, SAMPLE_WORKOUT_MOTION, 7200,
                 {"--frame-dir=" + frames, "--frame-every=" + std::to_string(every), "--progress=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const TestSupport::FrameFont font(SAMPLE_CONTENT "/font.txt");
  const u32 kMint = 0x80FFC0, kPaleBlue = 0xA0C8FF, kPink = 0xFF80E0;
  const auto frame = [&](int n) {
    char file[40];
    std::snprintf(file, sizeof file, "/frame-%06d.png", n);
    return TestSupport::ReadPng(frames + file);
  };
  const auto readNumber = [&](const TestSupport::Image& image, u32 colour) {
    const std::vector<std::string> texts = font.Texts(image, colour);
    return texts.size() == 1 && !texts[0].empty() &&
                   texts[0].find_first_not_of("0123456789") == std::string::npos
               ? std::stoi(texts[0])
               : -1;
  };

  const std::regex started("Workout: exercise (\\d) of 3 \"([^\"]+)\" started: (\\d+) repetitions");
  const std::regex done("Workout: exercise (\\d) \"[^\"]+\" done [a-z ]+ after ([0-9.]+) s: (\\d+) of (\\d+) repetitions");
  int exercises = 0;
  for (auto s = std::sregex_iterator(r.err.begin(), r.err.end(), started); s != std::sregex_iterator(); ++s) {
    const std::string name = (*s)[2];
    SCOPED_TRACE(name);
    const int goal = std::stoi((*s)[3]);
    std::smatch d;
    const std::string after = r.err.substr(static_cast<size_t>(s->position()));
    ASSERT_TRUE(std::regex_search(after, d, done)) << r.err;
    ASSERT_EQ(d[1], (*s)[1]);
    const int reported = std::stoi(d[3]);
    ASSERT_EQ(reported, goal) << "the sample meets every goal";
    const int first = TestSupport::FrameBefore(r.err, s->str());
    const int last = TestSupport::FrameBefore(r.err, d.str());
    ASSERT_GT(first, 0) << r.err;
    ASSERT_GT(last, first) << r.err;

    // Every written frame of the exercise, from the second frame after its
    // start (the trainer's tree starts it in the NPCs' step, after the
    // frame's HUD update: the HUD sends the new goal in the next frame) to
    // the first written after its end.
    const auto writtenFrom = [&](int n) { return (n + every - 1) / every * every; };
    std::vector<int> counts;
    for (int n = writtenFrom(first + 2); n <= writtenFrom(last + 1); n += every) {
      SCOPED_TRACE("frame " + std::to_string(n));
      const TestSupport::Image image = frame(n);
      const int count = readNumber(image, kMint);
      ASSERT_GE(count, 0) << "a count in every frame of the exercise";
      EXPECT_EQ(readNumber(image, kPaleBlue), goal);
      if (counts.empty() || counts.back() != count) counts.push_back(count);
    }
    std::vector<int> expected(static_cast<size_t>(goal) + 1);
    for (int i = 0; i <= goal; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(counts, expected) << "0 to the goal, one repetition at a time";

    const TestSupport::Image end = frame(writtenFrom(last + 1));
    EXPECT_EQ(readNumber(end, kMint), reported) << "the count the run reports";
    const int seconds = static_cast<int>(std::stod(d[2]));
    const int clock = readNumber(end, kPink);
    EXPECT_GE(clock, seconds - 1);
    EXPECT_LE(clock, seconds);
    ++exercises;
  }
  EXPECT_EQ(exercises, 3) << r.err;
}

}  // namespace SampleWorkout
