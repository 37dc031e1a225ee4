// A programme's workout in a studio written with the tools: the menu's
// steps choose today's session, chain it and portal to the studio; there
// the session is played with repetitions given to the exercises' counters
// (a warm-up, an exercise retried after a disc error, one skipped, a
// cool-down) up to its end, where the summary movie plays. The results of
// each entry, today's row of workout totals under the fake clock and the
// session's count are read back; a challenge without its summary movie
// portals back to the menu, and a quit counts a third session once.
#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace WorkoutDemoTests {

using namespace WorkoutTest;
using EPM = ExerciseProgramManager;
using Strings = std::vector<std::string>;

constexpr u32 GBCD = xUtil_MakeTag('G', 'B', 'C', 'D');
constexpr u64 kWarmup = 0x1000, kRetried = 0x2000, kSkipped = 0x3000, kCooldown = 0x4000;
constexpr u64 kSession = 0x5000, kProgram = 0x7000, kSummary = 0x7100;

class WorkoutDemo : public WorkoutWorld {
 protected:
  // An exercise of the studio's pack with its part-two object and counter.
  void Studio(std::vector<World::EntityHandleBase*>& pack, const Ex& x) {
    pack.push_back(CounterHandle(x.uid + 0x200));
    pack.push_back(Part2Handle({.uid = x.uid + 0x100, .part1 = x.uid, .repCounter = x.uid + 0x200}));
    pack.push_back(ExerciseHandle({.uid = x.uid,
                                   .goal = x.goal,
                                   .mets = x.mets,
                                   .config = x.config,
                                   .warmupOrCooldown = x.warmupFlag,
                                   .part2 = x.uid + 0x100,
                                   .variants = {{.part2 = x.uid + 0x100, .time = x.time, .targetReps = x.reps}}}));
  }
  void Reps(int n) {
    for (int i = 0; i < n; ++i) {
      epm().IncrementRepCounter(0);  // what the gesture widget does for each repetition
      Update();
    }
  }
  // What the exercise wrote to the day's row: its whole calories.
  static int Kcal(float kcal) { return static_cast<int>(kcal); }
};

TEST_F(WorkoutDemo, AProgrammesSessionFromTheMenuToItsSummary) {
  std::vector<World::EntityHandleBase*> pack;
  Studio(pack, {.uid = kWarmup, .goal = Vuva::eGoalType_Warmup, .reps = 10, .mets = eMETs_WarmupCooldown,
                .warmupFlag = true});
  Studio(pack, {.uid = kRetried, .goal = Vuva::eGoalType_Endurance, .reps = 20, .mets = eMETs_CardioMed});
  Studio(pack, {.uid = kSkipped, .goal = Vuva::eGoalType_Endurance, .reps = 20, .mets = eMETs_CardioHard});
  Studio(pack, {.uid = kCooldown, .goal = Vuva::eGoalType_Cooldown, .reps = 10, .mets = eMETs_WarmupCooldown,
                .warmupFlag = true});
  pack.push_back(SessionHandle(
      {.uid = kSession, .studio = eStudio_GBC, .timeOfDay = eTimeOfDay_Day,
       .exercises = {{kWarmup, 1}, {kRetried, 1}, {kSkipped, 1}, {kCooldown, 1}}}));
  pack.push_back(ProbeHandle(kProgram));
  pack.push_back(EntityProbeHandle(kSummary));
  assets.Name("workout_summary_ref", kSummary);
  assets.AddPack(GBCD, "/JORV/Levels/GBCD", pack);
  ASSERT_TRUE(InitScene(GBCD, "/JORV/Levels/GBCD"));
  zSceneSetup();
  StoreWeight(150.0f);
  xDateCompact today;
  GetToday(&today);

  // The menu: a programme of one session today, chained and portalled to.
  workout.programs.push_back({.object = zSceneFindObject(kProgram), .type = 1, .weeks = 5, .days = {{kSession}}});
  ASSERT_EQ(epm().SelectProgram(5, 1), kProgram);
  epm().SetSessionType(eSessionType_RecommendedProgram);
  epm().ProgramStart(kProgram);
  epm().SetupForPortal(1, 0);
  epm().SessionStart(false);
  epm().PortalToNextSession();
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), "/JORV/Levels/GBCD");
  zMyCustomSession& cs = epm().customSession;
  ASSERT_EQ(cs.totalExerciseIDs, 4u);
  EXPECT_EQ(cs.sourceSession, zSceneFindObject(kSession));
  EXPECT_EQ(epm().GetDisplayNumExercisesInSession(), 2) << "the warm-up and cool-down are not counted";

  // The studio: the portal arrives, the HUD is set up, the first exercise.
  globals.sceneCur->pendingPortal.Clear();
  epm().SceneInit();
  epm().SetupHUD();
  EXPECT_EQ(workout.Starting("hud add"), (Strings{"hud add 60", "hud add 60", "hud add 60", "hud add 60"}));
  epm().SetState(eES_Setup);
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  const float warmupKcal = EPM::CalculateExerciseCalories(eMETs_WarmupCooldown, 150.0f, 60.0f);
  const float perRep = EPM::CalculateCaloriesPerRep(eMETs_CardioMed, 150.0f, 60.0f, 20);
  EXPECT_FLOAT_EQ(epm().caloriesPerRep, warmupKcal) << "a warm-up is one repetition";

  // The warm-up: four repetitions.
  epm().ExerciseStart();
  Update(7);
  Reps(4);
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(RunToNext());
  int written = Kcal(4 * warmupKcal + warmupKcal);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 0)), written);

  // The second exercise: a disc error on the media thread retries it after
  // five repetitions; the main thread's next update restarts it.
  ASSERT_EQ(epm().currentExercise->id, kRetried);
  EXPECT_FLOAT_EQ(epm().caloriesPerRep, perRep);
  epm().ExerciseStart();
  Update(7);
  Reps(5);
  std::thread media([] { GetEPM()->RetryCurrentExercise(); });
  media.join();
  for (int i = 0; i < 600 && !(epm().GetState() == eES_Exercising && epm().exerciseWasRestarted); ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(Counter(kRetried)->GetCount(0), 0) << "the counter starts again";
  epm().ExerciseStart();
  Update(7);
  Update(120);  // two seconds, then the repetitions
  Reps(20);
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(RunToNext());
  written += Kcal(20 * perRep);

  // The third is skipped at once: it writes nothing of the exercise before.
  ASSERT_EQ(epm().currentExercise->id, kSkipped);
  ASSERT_TRUE(epm().SkipCurrentExercise());
  ASSERT_TRUE(RunToNext());

  // The cool-down ends the session: the summary movie plays.
  ASSERT_EQ(epm().currentExercise->id, kCooldown);
  workout.log.clear();
  hooks.log.clear();
  epm().ExerciseStart();
  Update(7);
  Reps(1);
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(RunToNext());
  written += Kcal(warmupKcal + warmupKcal);
  EXPECT_EQ(epm().GetState(), eES_Unknown);

  // Each entry's results.
  const struct {
    int reps, grade, medal;
    float kcal;
  } results[] = {{4, 5, 0, warmupKcal},
                 {20, 0, 2, std::floor(20 * perRep)},
                 {0, 4, 0, 0.0f},
                 {1, 5, 0, warmupKcal}};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(cs.repResults[i], results[i].reps) << i;
    EXPECT_EQ(cs.gradeResults[i], results[i].grade) << i;
    EXPECT_EQ(cs.medalResults[i], results[i].medal) << i;
    EXPECT_FLOAT_EQ(cs.caloriesResults[i], results[i].kcal) << i;
  }

  // Today's row: every exercise's whole calories and repetitions; the
  // retried attempt's five repetitions were never written.
  DB::Table* days = Table("WorkoutDataTable");
  ASSERT_EQ(days->GetEntriesNum(), 1u);
  EXPECT_EQ((Field<DB::DT_Date>("WorkoutDataTable", "workout_data_date_pk", 0).ldn), today.ldn);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_calories_burned", 0)), written);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 4 + 20 + 1);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "time_spent_secs", 0)), 2) << "each exercise's whole seconds";
  ASSERT_EQ(Table("UserTable")->GetEntriesNum(), 1u);
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1) << "counted once";

  // The session's end: the programme records it, the summary plays.
  EXPECT_EQ(workout.Starting("program session finish"), Strings{"program session finish 0x7000"});
  EXPECT_EQ(workout.Starting("hud shutdown").size(), 1u);
  EXPECT_EQ(hooks.log.back(), "movie play 0x7100");
  EXPECT_FALSE(globals.sceneCur->pendingPortal.IsPending()) << "no portal while the summary plays";
  EXPECT_EQ(epm().programSessionToday, 1);
  EXPECT_EQ(dynamic_cast<zExerciseSession*>(zSceneFindObject(kSession))->GetCompletionCount(0), 1u);
  EXPECT_TRUE(globals.needAutoSave);
  EXPECT_EQ(workout.log.back(), "update accomplishments");

  // A challenge has no summary movie in this studio: back to the menu.
  globals.needAutoSave = false;
  epm().SetSessionType(eSessionType_ChallengeCreate);
  Begin({kRetried});
  epm().ExerciseStart();
  Update(7);
  Reps(10);
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(RunToNext());
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), "/JORV/Global_Scenes/MNUS");
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 2);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 25 + 10);

  // A third session is quit after three repetitions: counted once, its
  // totals written.
  globals.sceneCur->pendingPortal.Clear();
  Begin({kRetried});
  epm().ExerciseStart();
  Update(7);
  Reps(3);
  epm().PlayerQuit();
  epm().PlayerQuit();
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 3);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 35 + 3);
  EXPECT_EQ(days->GetEntriesNum(), 1u) << "one row for the day";
}

}  // namespace WorkoutDemoTests
