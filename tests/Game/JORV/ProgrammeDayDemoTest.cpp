// A short programme in a studio written with the tools, with the
// programmes' and accomplishments' own answers to the workout's calls: the
// menu selects and starts the programme (today becomes its first day and
// the start accomplishment is awarded with its message), today's session is
// played to its end (the programme's day is completed and its results
// counted), the results movie stores the day's summary (the on-target
// accomplishment's progress), and the programme's and accomplishments'
// records go through the save data's serialiser and come back.
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Game/JORV/CalendarTestSupport.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ProgrammeDayDemoTests {

using namespace WorkoutTest;
using namespace ProgramTest;
using A = zAccomplishment;
using Strings = std::vector<std::string>;

constexpr u32 GBCD = xUtil_MakeTag('G', 'B', 'C', 'D');
constexpr u64 kExercise = 0x1000, kSession = 0x5000, kProgram = 0x7000, kSummary = 0x7100, kMovie = 0x7200;
constexpr u64 kStarted = 0xA000, kOnTarget = 0xA008;

class ProgrammeDayDemo : public WorkoutWorld {
 protected:
  void SetUp() override {
    WorkoutWorld::SetUp();
    globals.autoSaveSlot[0] = 1;
  }
  void TearDown() override {
    globals.autoSaveSlot[0] = 0;
    WorkoutWorld::TearDown();
  }
};

TEST_F(ProgrammeDayDemo, AProgrammesFirstDayFromTheMenuToTheSavedRecords) {
  std::vector<World::EntityHandleBase*> pack;
  pack.push_back(CounterHandle(kExercise + 0x200));
  pack.push_back(Part2Handle({.uid = kExercise + 0x100, .part1 = kExercise, .repCounter = kExercise + 0x200}));
  pack.push_back(ExerciseHandle({.uid = kExercise,
                                 .goal = Vuva::eGoalType_Endurance,
                                 .mets = eMETs_CardioMed,
                                 .config = Vuva::eControllerPeripheralConfig_RIGHT_HAND,
                                 .part2 = kExercise + 0x100,
                                 .variants = {{.part2 = kExercise + 0x100, .time = 60.0f, .targetReps = 10}}}));
  pack.push_back(SessionHandle({.uid = kSession, .studio = eStudio_GBC, .timeOfDay = eTimeOfDay_Day,
                                .exercises = {{kExercise, 1}}}));
  pack.push_back(Insert(kProgram, ProgramHash(),
                        ProgramBlob({.uid = kProgram, .type = 1, .weeks = 5, .days = {{kSession}, {kSession}}})));
  pack.push_back(Insert(kStarted, AccomplishmentHash(),
                        AccomplishmentBlob({.uid = kStarted, .portal = 1, .goal = eGoal_AWARD_THROUGH_EVENT,
                                            .name = "Started", .description = "a programme"})));
  pack.push_back(Insert(kOnTarget, AccomplishmentHash(),
                        AccomplishmentBlob({.uid = kOnTarget, .portal = 9, .goal = eGoal_PROGRAMMER_HOOKUP,
                                            .required = 2, .name = "On target", .description = "two days"})));
  pack.push_back(EntityProbeHandle(kSummary));
  pack.push_back(EntityProbeHandle(kMovie));
  assets.Name("workout_summary_ref", kSummary);
  assets.Name(A::kMessageMovie, kMovie);
  assets.AddPack(GBCD, "/JORV/Levels/GBCD", pack);
  ASSERT_TRUE(InitScene(GBCD, "/JORV/Levels/GBCD"));
  // A save's leftovers that the scene's set-up clears.
  auto* program = dynamic_cast<zExerciseProgram*>(zSceneFindObject(kProgram));
  ASSERT_NE(program, nullptr);
  program->startTime = 12345;
  A* started = A::GetAccomplishment(0);
  A* onTarget = A::GetAccomplishment(8);
  ASSERT_TRUE(started && onTarget);
  started->persistentData[0].awarded = true;
  zSceneSetup();
  EXPECT_EQ(program->GetStartTime(), 0u);
  EXPECT_FALSE(started->WasAwarded(0));
  zWorkoutHooksRegister(nullptr);  // the programmes' and accomplishments' own answers
  StoreWeight(150.0f);

  // The menu: the programme of its kind and length starts today (a Monday).
  ASSERT_EQ(epm().SelectProgram(5, 1), kProgram);
  EXPECT_EQ(epm().SelectProgram(10, 1), 0u);
  epm().SetSessionType(eSessionType_RecommendedProgram);
  hooks.log.clear();
  epm().ProgramStart(kProgram);
  EXPECT_EQ(program->GetStartTime(), zExerciseProgram::GetTodayInSeconds());
  EXPECT_EQ(program->startWDay, 1);
  EXPECT_TRUE(started->WasAwarded(0)) << "award event 0";
  EXPECT_EQ(hooks.log, (Strings{"movie play 0x7200", "movie call 0x7200 ShowAccomplishment Started a programme"}));
  program->BuildRecords(false);
  ASSERT_EQ(program->GetCurrProgramDayIndex(), 0);
  EXPECT_TRUE(program->IsOnFirstDay());

  // Today's session, portalled to and played to its end.
  epm().SetupForPortal(1, 0);
  epm().SessionStart(false);
  epm().PortalToNextSession();
  ASSERT_EQ(epm().customSession.totalExerciseIDs, 1u);
  globals.sceneCur->pendingPortal.Clear();
  epm().SceneInit();
  epm().SetupHUD();
  epm().SetState(eES_Setup);
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  epm().ExerciseStart();
  Update(7);
  for (int i = 0; i < 10; ++i) {
    epm().IncrementRepCounter(0);
    Update();
  }
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(RunToNext());
  ASSERT_EQ(epm().GetState(), eES_Unknown);

  // The programme completed today's day and counted the session's results.
  const zMyCustomSession& cs = epm().customSession;
  EXPECT_EQ(program->dailyRecords[0].result, zExerciseProgram::eDay_Completed);
  EXPECT_EQ(program->daysCompleted, 1);
  EXPECT_EQ(program->GetCurrProgramDayIndex(), -1);
  EXPECT_EQ(program->medals[cs.medalResults[0]], 1);
  EXPECT_EQ(program->gradeResults[cs.gradeResults[0]], 1);
  EXPECT_FLOAT_EQ(program->totalCalories, cs.caloriesResults[0]);
  EXPECT_FLOAT_EQ(program->timeInProgram, epm().timeInSession);
  EXPECT_GT(program->timeInProgram, 0.0f);
  EXPECT_FALSE(program->IsProgramComplete());

  // The results movie stores the day's summary: one day on target.
  zExerciseProgram::DailyWorkoutSummary summary;
  summary.TargetPoint = 60;
  summary.TotalPoint = 75;
  summary.ExerciseUID[0] = kExercise;
  summary.Reps[0] = 10;
  summary.Grade[0] = 'A';
  program->StoreDayResult(summary);
  EXPECT_EQ(onTarget->GetProgressCount(0), 1);
  A::UpdateAccomplishments(false);
  EXPECT_FALSE(onTarget->WasAwarded(0)) << "two days required";

  // The records through the save data's serialiser.
  SerialClient serial;
  xSerial& w = serial.Rewind();
  epm().Save(&w, 0);
  started->Save(&w, 0);
  onTarget->Save(&w, 0);
  const int bits = w.bittally;
  const u64 start = program->GetStartTime();
  program->Setup();
  program->dailyRecords[0] = {};
  started->Reset();
  onTarget->Reset();
  xSerial& r = serial.Rewind();
  epm().Load(&r, 0);
  started->Load(&r, 0);
  onTarget->Load(&r, 0);
  EXPECT_EQ(r.bittally, bits);
  EXPECT_EQ(program->GetStartTime(), start);
  EXPECT_EQ(program->dailyRecords[0].result, zExerciseProgram::eDay_Completed);
  EXPECT_EQ(program->dailyRecords[0].Summary.TotalPoint, 75);
  EXPECT_EQ(program->dailyRecords[0].Summary.ExerciseUID[0], kExercise);
  EXPECT_TRUE(started->WasAwarded(0));
  EXPECT_EQ(onTarget->GetProgressCount(0), 1);

  // Tomorrow the calendar offers the second workout.
  NextDays(1);
  program->BuildRecords(false);
  EXPECT_EQ(program->currDay, 1);
  EXPECT_EQ(program->GetCurrProgramDayIndex(), 1);
  EXPECT_EQ(program->daysCompleted, 1);
  EXPECT_TRUE(program->IsOnLastDay());
}

}  // namespace ProgrammeDayDemoTests
