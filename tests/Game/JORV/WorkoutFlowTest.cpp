// The workout's flow between exercises: today's sessions chained into
// chunks, a skipped warm-up taking the following warm-ups and cool-downs
// with it, quitting, retrying (also from another thread), the rotation of
// programmes, and the HUD's set-up of an exercise.
#include "Core/x/xCounter.h"
#include "Core/x/xGroup.h"
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/UI/zHudBase.h"
#include "tools/SchemaWriter.h"
#include "tests/Game/JORV/EventTap.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace WorkoutFlowTests {

using namespace WorkoutTest;
using Strings = std::vector<std::string>;

// Drives the exercise manager returned by epm() through workouts, update by update, and checks its
// state against the session's entries, the database tables and the recorded logs. Tests first make
// exercises, sessions and programmes in the world, then start a session and move it on with reps,
// skips, retries or quits. The logs grow until they are cleared, so a test clears them just before
// the step whose events it counts. This fixture adds a locked movie and a one-day programme for
// the tests that chain sessions; the tests after it mostly begin a session from a plain list of
// exercises.
class FlowChainTest : public WorkoutWorld {
 protected:
  // A movie object, locked until it is unlocked, that keeps its state in the
  // save data, under a name.
  zMovieAsset* LockedMovie(const char* name, u64 uid) {
    // The same hash goes into the record's base and into Insert, so the two agree on the object's
    // type.
    const u32 hash = xStrHash("Movie");
    Tools::SchemaWriter w(Vuva::kMovieRecord);
    auto root = w.Root();
    // kSavedFlag goes into the base flags beside the enabled bit; it is what marks this movie as
    // one with saved state.
    TestSupport::WriteBase(root.Embed("base"), uid, hash, eBaseFlag_Enabled | zMovieAsset::kSavedFlag);
    root.Set("InitiallyLocked", u8{1});
    assets.Name(name, uid);
    return Activate<zMovieAsset>(Insert(uid, hash, w.Finish()));
  }
  // A programme whose today's day lists sessions of the given sizes and
  // studios, each exercise one of its own.
  void Program(const std::vector<std::pair<int, u32>>& sessions, u64 base = 0) {
    // Uids are laid out from base: sessions count up from base + 0x5000, the programme sits at
    // base + 0x7000 and exercises count up from base + 0x10000. A test that makes several
    // programmes must pass bases far enough apart to keep these ranges from meeting.
    std::vector<u64> day;
    u64 uid = base + 0x5000;
    u64 exercise = base + 0x10000;
    for (const auto& [size, studio] : sessions) {
      SessionRecipe r{.uid = uid, .studio = studio};
      for (int i = 0; i < size; ++i) {
        // The exercise exists before the session that lists it, and its uid is used up here, so no
        // two entries of the day share an exercise.
        MakeExercise({.uid = exercise});
        r.exercises.push_back({exercise++, 1});
      }
      MakeSession(r);
      day.push_back(uid++);
    }
    // ProgramStart looks the programme up by uid, so the entry is pushed first. The day list has a
    // single day holding all the sessions.
    workout.programs.push_back({.object = Probe(base + 0x7000), .days = {day}});
    epm().ProgramStart(base + 0x7000);
  }
};

// A chunk takes its first session whatever its size, then adds the day's next ones while the
// studio stays the same and the chunk's total stays below 24. With sizes 10, 13 and 1, the second
// gives 23 and joins; the third would give 24 and is left for later. Each chunk counts afresh:
// started at session 1, sizes 14 and 9 give 23 and both join, though the custom session then holds
// 33 entries.
TEST_F(FlowChainTest, TodaysSessionsChainInOneStudioBelow24Exercises) {
  const struct {
    const char* name;
    std::vector<std::pair<int, u32>> sessions;
    int start;
    u32 entries;             // in the custom session
    u32 lowWatermark;
    int lastSessionChained;  // programSessionToday
  } cases[] = {
      {"a first session of 25 is one chunk", {{25, 0}}, 0, 25, 0, 0},
      {"a second session reaching 24 starts a new chunk", {{10, 0}, {14, 0}}, 0, 10, 0, 0},
      {"a second session up to 23 joins the chunk", {{10, 0}, {13, 0}, {1, 0}}, 0, 23, 0, 1},
      {"a studio change starts a new chunk", {{3, 0}, {3, 1}}, 0, 3, 0, 0},
      {"a later chunk counts from its own start", {{10, 0}, {14, 0}, {9, 0}}, 1, 10 + 14 + 9, 10, 2},
  };
  u64 base = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moving on by 0x100000 keeps a case's sessions, exercises and programme clear of the uids the
    // earlier cases made.
    base += 0x100000;
    Program(c.sessions, base);
    // A later chunk is appended to the entries already there, so the first chunk must be built
    // before it. In the last case this puts in 10 entries, which become the low watermark of the
    // second set-up.
    if (c.start > 0) epm().SetupForPortal(2, 0);
    epm().SetupForPortal(2, c.start);
    const zMyCustomSession& cs = epm().customSession;
    EXPECT_EQ(cs.totalExerciseIDs, c.entries);
    EXPECT_EQ(cs.subsessionLowWatermark, c.lowWatermark);
    EXPECT_EQ(epm().programSessionToday, c.lastSessionChained);
    EXPECT_EQ(epm().userIntensity, 2);
    // The low watermark is the index of the chunk's first entry, so this reads an entry that the
    // latest set-up added.
    EXPECT_EQ(cs.exerciseIDs[c.lowWatermark].intensity, 2u);
    // The portal follows the studio of the session the chunk starts with, also where the next
    // session's change of studio ended the chunk.
    EXPECT_STREQ(cs.portalName, c.sessions[static_cast<std::size_t>(c.start)].second == 0 ? "/JORV/Levels/GBCD"
                                                                                          : "/JORV/Levels/GDLD");
  }
}

TEST_F(FlowChainTest, NoSessionForTheStartBuildsNothing) {
  Program({{3, 0}});
  epm().SetupForPortal(1, 0);
  EXPECT_EQ(epm().NextSessionID(0), 0x5000u);
  EXPECT_EQ(epm().NextSessionID(1), 0u) << "the day has one session";
  // The day has one session, so index 5 finds none. The set-up then leaves the custom session
  // alone instead of emptying it, and the 3 entries from the earlier call remain.
  epm().SetupForPortal(1, 5);
  EXPECT_EQ(epm().customSession.totalExerciseIDs, 3u) << "unchanged";
  // The programme still runs here, so the zero comes from the missing day alone; the check after
  // ProgramFinish covers the other way to get zero.
  workout.programs[0].day = -1;
  EXPECT_EQ(epm().NextSessionID(0), 0u) << "no workout today";
  epm().ProgramFinish(true);
  EXPECT_EQ(epm().NextSessionID(0), 0u) << "no programme";
  EXPECT_FALSE(epm().IsProgramRunning());
}

TEST_F(FlowChainTest, StartingAProgrammeSetsItUpAndAwardsItsEvent) {
  Program({{1, 0}});
  // The whole log is compared, so the order counts: set-up comes before the start, and the award
  // comes last.
  EXPECT_EQ(workout.log, (Strings{"program setup 0x7000", "program start 0x7000", "award 0"}));
  EXPECT_TRUE(epm().IsProgramRunning());
  EXPECT_EQ(epm().previousProgramID, 0u);
  EXPECT_EQ(epm().GetProgram(0), zSceneFindObject(0x7000));
  EXPECT_EQ(epm().GetProgram(1), nullptr) << "one programme slot";
  // The percentage is on a scale of 0 to 100: one thirty-fifth gives about 2.86.
  EXPECT_FLOAT_EQ(epm().GetProgramPercent(), 1.0f / 35.0f * 100.0f);
  epm().ProgramFinish(false);
  // The previous programme's id is written at the finish, not at the start: it was still 0 while
  // 0x7000 was running.
  EXPECT_EQ(epm().previousProgramID, 0x7000u);
  EXPECT_EQ(workout.log.back(), "program finish 0x7000");
}

// The calls share the rotation's position, so their order matters. Lengths 6 and 10 both pick from
// the 10-week programmes, lengths 1 and 5 from the 5-week ones. For focus 1 the long ones come as
// 0x71, 0x73, 0x75 and then 0x71 again, while 0x74, the one short match, is returned each time. A
// call with no match gives 0 and does not restart the rotation: the last call gets 0x73, not 0x71.
TEST_F(FlowChainTest, SelectProgramCyclesThroughTheMatchingProgrammesInListOrder) {
  const struct {
    u64 uid;
    int type, weeks;
  } programs[] = {{0x71, 1, 10}, {0x72, 0, 5}, {0x73, 1, 10}, {0x74, 1, 5}, {0x75, 1, 10}};
  for (const auto& p : programs) workout.programs.push_back({.object = Probe(p.uid), .type = p.type, .weeks = p.weeks});
  const struct {
    int length, focus;
    u64 chosen;
  } calls[] = {{10, 1, 0x71}, {6, 1, 0x73}, {10, 1, 0x75}, {10, 1, 0x71}, {5, 1, 0x74}, {1, 1, 0x74},
               {5, 0, 0x72},  {10, 0, 0},   {5, 2, 0},     {10, 3, 0},    {10, -1, 0}, {10, 1, 0x73}};
  for (const auto& c : calls)
    EXPECT_EQ(epm().SelectProgram(c.length, c.focus), c.chosen) << c.length << " weeks, focus " << c.focus;
}

TEST_F(FlowChainTest, StartingAProgrammeClearsEveryAlternativeInTheMasterGroup) {
  const u32 groupHash = xStrHash("Group");
  // Builds a group record whose item uids follow it as packed 64-bit values, with an empty list of
  // event links. An item may be an exercise or another group, which is how the master group is
  // made.
  auto group = [&](u64 uid, const std::vector<u64>& items) {
    Tools::SchemaWriter w(Vuva::kGroupRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, groupHash, eBaseFlag_Enabled);
    root.Set("maxDynamicSize", static_cast<s16>(-1)).Set("maxItemsToSelect", static_cast<s16>(1));
    TestSupport::RecordBytes uids;
    for (u64 id : items) uids.U64(id);
    root.FollowData("items", uids.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<xGroup>(Insert(uid, groupHash, w.Finish()));
  };
  std::vector<zExercise*> exercises;
  for (u64 uid : {0x1000, 0x2000, 0x3000, 0x4000}) {
    // Each exercise gets a nonzero alternative, its own uid plus 1, so that a cleared one can be
    // told from one left as it was.
    exercises.push_back(Add({.uid = uid}));
    exercises.back()->SetAlternative(uid + 1);
  }
  xGroup* a = group(0x8100, {0x1000, 0x2000});
  xGroup* b = group(0x8200, {0x3000});
  xGroup* master = group(0x8000, {0x8100, 0x8200});
  // Set-up waits until all three groups exist, so each uid in their lists already names an object,
  // and the inner groups are set up before the master.
  for (xGroup* g : {a, b, master}) g->Setup();
  // The master group is found by this name, so the name has to be known before Program starts the
  // programme, which is when the alternatives are cleared.
  assets.Name("Alternative_Master_Group_reference", 0x8000);
  Program({{1, 0}});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exercises[static_cast<std::size_t>(i)]->alternativeInProgram, 0u) << i;
  // 0x4000 has an alternative but is in none of the groups. Its value staying at 0x4001 shows that
  // the clearing walks the groups' items and not all exercises.
  EXPECT_EQ(exercises[3]->alternativeInProgram, 0x4001u) << "not in the master group's groups";
}

// Plays a day of two sessions in different studios from start to finish. The studio change makes
// two chunks, entries 0 and 1 and then entry 2, so the end of the first must move the player on
// without counting the session, and the end of the second must count it and finish the programme.
TEST_F(FlowChainTest, ASessionEndPortalsToTodaysNextChunkThenFinishesTheProgramme) {
  assets.AddPack(xUtil_MakeTag('G', 'B', 'C', 'D'), "/JORV/Levels/GBCD", {});
  ASSERT_TRUE(InitScene(xUtil_MakeTag('G', 'B', 'C', 'D'), "/JORV/Levels/GBCD"));
  zMovieAsset* movie = LockedMovie("Movie_v850_ref", 0x850);
  ASSERT_NE(movie, nullptr);
  ASSERT_FALSE(movie->isUnlocked);
  EventTap heard(movie);
  workout.presetTrainer = 1;
  Add({.uid = 0x1000, .reps = 2});
  Add({.uid = 0x2000, .reps = 2});
  MakeSession({.uid = 0x5000, .studio = eStudio_GBC, .exercises = {{0x1000, 1}, {0x2000, 1}}});
  MakeSession({.uid = 0x5001, .studio = eStudio_GDL, .exercises = {{0x1000, 1}}});
  workout.programs.push_back({.object = Probe(0x7000), .weeks = 10, .days = {{0x5000, 0x5001}}});
  epm().SetSessionType(eSessionType_RecommendedProgram);
  epm().ProgramStart(0x7000);
  epm().SetupForPortal(3, 0);
  // The display count looks ahead over the whole day, while the custom session holds just the
  // first chunk's 2 entries at this point.
  EXPECT_EQ(epm().GetDisplayNumExercisesInSession(), 3) << "this chunk's two and the later session's one";
  zMyCustomSession& cs = epm().customSession;
  // Cleared by hand because the test starts the session in the scene it is already in, without
  // going through the portal that the set-up asked for.
  cs.isPendingPortal = false;
  SceneTest::Log().clear();
  epm().SessionStart(false);
  EXPECT_EQ(heard.Count(0xD8DEAA7F), 1) << "the preset's trainer's movie";
  epm().SetState(eES_Setup);
  // The limit of 600 updates makes a flow that gets stuck fail the checks below instead of looping
  // for ever.
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  Play(2);
  Play(2);

  // The first chunk's end goes straight on to the next studio.
  EXPECT_EQ(epm().programSessionToday, 1);
  EXPECT_TRUE(g_qebhopForcePortal);
  // The flag is global and stays set until cleared. Without this line the check at the end of the
  // test could not tell whether the last chunk forced a portal too.
  g_qebhopForcePortal = false;
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), "/JORV/Levels/GDLD");
  EXPECT_EQ(cs.totalExerciseIDs, 3u);
  // Entry 2, the later session's one exercise, was appended after the first chunk's two, so the
  // results of entries 0 and 1 keep their places.
  EXPECT_EQ(cs.subsessionLowWatermark, 2u);
  EXPECT_EQ(Table("UserTable")->GetEntriesNum(), 0u) << "nothing more happens: not counted yet";
  EXPECT_TRUE(workout.Starting("program session finish").empty());

  // The next studio continues the session from the chunk's first entry.
  globals.sceneCur->pendingPortal.Clear();
  // Clearing the portal and calling SceneInit take the place of the scene change; SessionContinue
  // must come after them, as it picks up the session in the new scene.
  epm().SceneInit();
  // This event differs from the 0xD8DEAA7F that the flow sends: the tap's count of that one stays
  // at 1 although the movie hears this one as well. It is this event that leaves isUnlocked set,
  // and the flow checks that before it tells the movie again.
  zEntEvent(movie, zMovieAssetEvents::Unlock);  // as the movie's links do
  ASSERT_TRUE(movie->isUnlocked);
  epm().SessionContinue();
  EXPECT_EQ(heard.Count(0xD8DEAA7F), 1) << "already unlocked: not told again";
  EXPECT_EQ(epm().currentExerciseInSession, 2u);
  epm().SetState(eES_Setup);
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(epm().currentExerciseInSession, 2u);
  // Set before the last exercise is played, because the session's end is where the programme's
  // completion is acted on.
  workout.programs[0].complete = true;
  Play(2);
  EXPECT_EQ(workout.Starting("program session finish"), Strings{"program session finish 0x7000"});
  // Award 0 dates from the programme's start, as the log has not been cleared since; award 2 is
  // the new one.
  EXPECT_EQ(workout.Starting("award"), (Strings{"award 0", "award 2"})) << "a 10-week programme is complete";
  EXPECT_EQ(workout.Starting("program finish"), Strings{"program finish 0x7000"});
  EXPECT_EQ(epm().previousProgramID, 0x7000u);
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1);
  EXPECT_STREQ(globals.sceneCur->pendingPortal.GetScenePath(), "/JORV/Global_Scenes/MNUS") << "no summary movie";
  EXPECT_FALSE(g_qebhopForcePortal);
}

TEST_F(FlowChainTest, APremadeSessionInItsOwnSceneUnlocksItsMovie) {
  const u32 atql = xUtil_MakeTag('A', 'T', 'Q', 'L');
  assets.AddPack(atql, "/JORV/Levels/ATQL", {});
  ASSERT_TRUE(InitScene(atql, "/JORV/Levels/ATQL"));
  Named("Movie_v612_ref", 0x612);
  Named("Movie_v850_ref", 0x850);
  // The log writes uids in decimal: 1554 is 0x612 and 2128 is 0x850. A movie given another uid
  // needs its number changed here too.
  const std::string unlock612 = "event 1554 " + SceneTest::EventName(0xD8DEAA7F);
  const std::string unlock850 = "event 2128 " + SceneTest::EventName(0xD8DEAA7F);
  const struct {
    eSessionType type;
    int trainer;
    int v612, v850;
  } cases[] = {{eSessionType_Premade, 0, 1, 0},
               {eSessionType_Custom, 0, 0, 0},
               {eSessionType_RecommendedProgram, 0, 0, 0},
               {eSessionType_RecommendedProgram, 1, 0, 1}};
  // The session type and the trainer decide which movie is told. A premade session tells the
  // first, a recommended programme with trainer 1 tells the second, and a custom session or
  // trainer 0 in a programme tells neither. The log is cleared for each case so that the counts do
  // not add up across them.
  for (const auto& c : cases) {
    SceneTest::Log().clear();
    workout.presetTrainer = c.trainer;
    epm().SetSessionType(c.type);
    epm().SessionStart(false);
    EXPECT_EQ(Count(unlock612), c.v612) << c.type << " trainer " << c.trainer;
    EXPECT_EQ(Count(unlock850), c.v850) << c.type << " trainer " << c.trainer;
  }
  EXPECT_TRUE(epm().NeedComboHud());
}

class WorkoutFlowTest : public WorkoutWorld {};

// A skipped warm-up takes the run of warm-up and cool-down goals directly behind it and stops at
// the first other goal. From entry 0 it passes 1 and 2 and lands on 3; the cool-down at entry 4
// lies beyond the endurance exercise and is kept.
TEST_F(WorkoutFlowTest, SkippingAWarmupSkipsTheWarmupsAndCooldownsRightAfterIt) {
  Named("Movie_v608_ref", 0x608);
  Add({.uid = 0x1000, .goal = Vuva::eGoalType_Warmup, .warmupFlag = true});
  Add({.uid = 0x2000, .goal = Vuva::eGoalType_Warmup, .warmupFlag = true});
  Add({.uid = 0x3000, .goal = Vuva::eGoalType_Cooldown, .warmupFlag = true});
  Add({.uid = 0x4000, .goal = Vuva::eGoalType_Endurance});
  Add({.uid = 0x5000, .goal = Vuva::eGoalType_Cooldown, .warmupFlag = true});
  Begin({0x1000, 0x2000, 0x3000, 0x4000, 0x5000});
  EXPECT_FALSE(epm().CanQuit()) << "the next exercise waits its frames to load";
  ASSERT_TRUE(epm().CanSkip());
  SceneTest::Log().clear();
  ASSERT_TRUE(epm().SkipCurrentExercise());
  ASSERT_TRUE(RunToNext());
  EXPECT_EQ(epm().currentExerciseInSession, 3u) << "both following warm-up and cool-down goals skipped";
  EXPECT_EQ(epm().currentExercise->id, 0x4000u);
  // 1544 is the movie's uid 0x608 in decimal.
  EXPECT_EQ(Count("event 1544 " + SceneTest::EventName(0xD8DEAA7F)), 1) << "the skip's movie";
  const zMyCustomSession& cs = epm().customSession;
  // Grade 4 is what an entry holds while it has no result, so the entries passed over look the
  // same as the one skipped directly.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cs.gradeResults[i], 4) << "no results for entry " << i;

  // Skipping the endurance exercise skips it alone.
  ASSERT_TRUE(epm().SkipCurrentExercise());
  ASSERT_TRUE(RunToNext());
  // Entry 4 is a cool-down that carries the warm-up flag, yet it is not passed over, since the
  // exercise being skipped was not a warm-up itself.
  EXPECT_EQ(epm().currentExerciseInSession, 4u);
}

TEST_F(WorkoutFlowTest, QuittingCountsTheSessionOnceAndOnlyAfterACalorie) {
  Add({.uid = 0x1000, .reps = 20});
  Add({.uid = 0x2000, .reps = 20});
  Begin({0x1000, 0x2000});
  DB::Table* user = Table("UserTable");
  DB::Table* days = Table("WorkoutDataTable");
  epm().ExerciseStart();
  Update(7);
  // With no calories this quit writes no rows and does not mark the session as counted, so a later
  // quit can still count it. The exercise also goes on running, which is why the reps below still
  // add up.
  epm().PlayerQuit();
  EXPECT_EQ(user->GetEntriesNum(), 0u) << "no calorie burned yet";
  EXPECT_EQ(days->GetEntriesNum(), 0u);

  for (int i = 0; i < 5; ++i) {
    epm().IncrementRepCounter(0);
    Update();
  }
  EXPECT_GT(epm().totalCalories, 0.0f);
  epm().PlayerQuit();
  ASSERT_EQ(user->GetEntriesNum(), 1u);
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1);
  ASSERT_EQ(days->GetEntriesNum(), 1u);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 5);
  // Calories are still above zero here, so it is the mark left by the second quit that stops
  // another count: sessions stay at 1 and reps at 5 instead of doubling to 10.
  epm().PlayerQuit();
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1) << "once per session";
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 5);
}

TEST_F(WorkoutFlowTest, QuittingAfterTheSessionEndedAddsNothing) {
  Add({.uid = 0x1000, .reps = 20});
  Begin({0x1000});
  Play(20);
  ASSERT_EQ(epm().GetState(), eES_Unknown);
  EXPECT_TRUE(epm().hasIncrementedSessionCount);
  // Rules out the other reason for a quit to add nothing: calories were burned, so the session
  // count already made at the end is what holds it back.
  EXPECT_GT(epm().totalCalories, 0.0f);
  epm().PlayerQuit();
  EXPECT_EQ((Field<DB::DT_Int16>("UserTable", "sessions_played", 0)), 1);
  EXPECT_EQ((Field<DB::DT_Int32>("WorkoutDataTable", "total_reps", 0)), 20);
}

TEST_F(WorkoutFlowTest, ARetryKeepsTheCaloriesAndResetsTheRestOfTheEntry) {
  Add({.uid = 0x1000, .reps = 20});
  Add({.uid = 0x2000, .reps = 20});
  Begin({0x1000, 0x2000});
  zMyCustomSession& cs = epm().customSession;
  // The results are filled in by hand with values unlike the reset ones, so each field's change
  // shows. Entry 1 gets a value too, to catch a reset that reaches past the current entry.
  cs.medalResults[0] = 2;
  cs.gradeResults[0] = 1;
  cs.repResults[0] = 18;
  cs.timeResults[0] = 3.0f;
  cs.scoreResults[0] = 50;
  cs.caloriesResults[0] = 7.0f;
  cs.repResults[1] = 4;
  epm().ExerciseStart();
  Update(7);
  epm().RetryCurrentExercise();
  EXPECT_EQ(cs.medalResults[0], 0);
  EXPECT_EQ(cs.gradeResults[0], 4);
  EXPECT_EQ(cs.repResults[0], 0);
  EXPECT_EQ(cs.timeResults[0], 0.0f);
  EXPECT_EQ(cs.scoreResults[0], 0u);
  EXPECT_EQ(cs.caloriesResults[0], 7.0f) << "the calories stay";
  EXPECT_EQ(cs.repResults[1], 4) << "only the current entry";
  EXPECT_TRUE(epm().exerciseWasRestarted);
  // The retry resets the entry at once but only asks for the set-up state; the state itself
  // changes in the next update.
  EXPECT_EQ(epm().nextExerciseState, eES_Setup);

  Update();
  EXPECT_EQ(epm().GetState(), eES_Setup);
  for (int i = 0; i < 60 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  EXPECT_EQ(epm().currentExerciseInSession, 0u) << "the same exercise again";
  Play(20);
  // The medal was reset to 0 above, so this 2 was earned by the second attempt and is not the
  // value written by hand.
  EXPECT_EQ(cs.medalResults[0], 2);
  EXPECT_FALSE(epm().exerciseWasRestarted) << "the results step ends the retry";
}

TEST_F(WorkoutFlowTest, ARetryFromAnotherThreadWaitsForTheMainThreadsNextUpdate) {
  Add({.uid = 0x1000, .reps = 20});
  Add({.uid = 0x2000, .reps = 20});
  Begin({0x1000, 0x2000});
  epm().ExerciseStart();
  Update(7);
  EXPECT_TRUE(epm().exercisingNow.load()) << "what the disc-error service asks";
  epm().customSession.repResults[0] = 9;
  std::thread discError([] { GetEPM()->RetryCurrentExercise(); });
  // Joining first means the call has returned before anything is checked, so an unchanged entry
  // shows that the work was put off and not merely still under way.
  discError.join();
  EXPECT_TRUE(epm().retryQueued.load());
  EXPECT_EQ(epm().nextExerciseState, eES_Exercising) << "nothing done off the main thread";
  EXPECT_EQ(epm().customSession.repResults[0], 9);
  // One update is enough for both steps: it takes the queued retry, which resets the entry and
  // asks for set-up, and then enters that state in the same pass.
  Update();
  EXPECT_FALSE(epm().retryQueued.load());
  EXPECT_TRUE(epm().exerciseWasRestarted);
  EXPECT_EQ(epm().customSession.repResults[0], 0);
  EXPECT_EQ(epm().GetState(), eES_Setup) << "done at the start of the update";
  EXPECT_FALSE(epm().exercisingNow.load());
}

TEST_F(WorkoutFlowTest, TheHudHearsTheExerciseSetUpStartAndEndInOrder) {
  zHudBase hud(nullptr, 0x5A0);  // the studio has a HUD (without movies)
  Add({.uid = 0x1000, .reps = 12});
  Add({.uid = 0x2000, .goal = Vuva::eGoalType_Warmup, .warmupFlag = true});
  Begin({0x1000, 0x2000});
  const std::vector<u32> setupHides = {0xCCB86C1B, 0x1BE2DCD2, 0x9A0F26F7, 0x4F9970E6, 0xAB702D12,
                                       0xFC72EB7B, 0x87175B3B, 0xB7A5606A, 0x2A3EF3C8, 0x08A4E3C9,
                                       0xB1FF53F5, 0x752617A7, 0x8B163742};
  // The comparison below reads as many events as setupHides holds, so a shorter log has to stop
  // the test here or the read would run past its end. Further events may follow; just the
  // beginning is compared.
  ASSERT_GE(hooks.hud.size(), setupHides.size());
  EXPECT_TRUE(std::equal(setupHides.begin(), setupHides.end(), hooks.hud.begin())) << "the set-up's hides, in order";
  // 4608 is 0x1200, the uid of the counter that belongs to exercise 0x1000.
  EXPECT_EQ(workout.Starting("hud event"),
            (Strings{"hud event 0x7cc1d6d 4608 0", "hud event 0x4c74b349 0 0"}))
      << "the repetition counter's uid and the jump to entry 0";

  hooks.hud.clear();
  workout.log.clear();
  epm().ExerciseStart();
  EXPECT_EQ(workout.Starting("hud event"), Strings{"hud event 0x102224d0 12 0"}) << "the repetition goal";
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0x72B8074C, 0xA3CBBE08, 0x42B1A2F4, 0x1BE2DCD2, 0xFA714DDC, 0x2A3EF3C8}));
  EXPECT_EQ(workout.timerUpdates, 1);

  hooks.hud.clear();
  epm().GestureHudElementShown();
  epm().GestureHudElementShown();
  // The second call adds no events: the first one uses up the showing for this exercise.
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0xFA714DDC, 0x72B8074C})) << "once per exercise";

  hooks.hud.clear();
  epm().ShowExerciseTimerHUD();
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0xFC72EB7B, 0x946577EB, 0x670A74CB})) << "segment 1 shows the timer";

  // A warm-up's start shows no counters.
  Play(12);
  // Cleared after Play, which itself sends HUD events while it finishes the first exercise and
  // moves to the warm-up. The start of the warm-up then sends one event, against six for the
  // exercise with a repetition goal.
  hooks.hud.clear();
  epm().ExerciseStart();
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0x2A3EF3C8}));

  // The progress timer lists the session's exercises.
  workout.log.clear();
  hooks.hud.clear();
  epm().SetupHUD();
  // One entry of 60 is added for each of the two exercises, the warm-up included.
  EXPECT_EQ(workout.Starting("hud add"), (Strings{"hud add 60", "hud add 60"}));
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0x4150D6DD, 0x4528F58E}));
}

TEST_F(WorkoutFlowTest, TheCountersAndQueriesFollowTheCurrentExercise) {
  Add({.uid = 0x1000, .reps = 3, .config = Vuva::eControllerPeripheralConfig_LEFT_LEG});
  Add({.uid = 0x2000, .reps = 3});
  Begin({0x1000, 0x2000});
  EXPECT_FALSE(epm().NeedsNunchuck()) << "the first exercise uses a leg";
  EXPECT_TRUE(epm().IsFirstStrengthExercise());
  EXPECT_FALSE(epm().IsLastStrengthExercise());
  EXPECT_EQ(epm().GetDisplayNumExercisesInSession(), 2);
  EXPECT_EQ(epm().GetDisplayCurExerciseInSession(), 0);
  EXPECT_EQ(epm().GetTimeSegment(), 1);
  EXPECT_TRUE(epm().CanQuit()) << "the next exercise streams during the wrap-up: nothing waits";
  epm().ExerciseStart();
  Update(7);
  xCounter* counter = Counter(0x1000);
  EXPECT_EQ(counter->GetCount(0), 0);
  epm().IncrementRepCounter(1);
  // Players are numbered from 0, so this rep belongs to the second player and leaves the count at
  // 0.
  EXPECT_EQ(counter->GetCount(0), 0) << "the counter adds for player number 1 only";
  epm().IncrementRepCounter(0);
  epm().IncrementRepCounter(0);
  EXPECT_EQ(epm().GetCurrentReps(0), 2);
  EXPECT_EQ(epm().GetRepsRemainingToGoal(0), 1);
  EXPECT_FALSE(epm().IsInBonus(0));
  epm().IncrementRepCounter(0);
  // The bonus begins as soon as the third rep reaches the goal of 3, before any update.
  // exerciseRepCount and the HUD's success event follow in the next update, so they are checked
  // after it.
  EXPECT_TRUE(epm().IsInBonus(0));
  Update();
  EXPECT_EQ(epm().exerciseRepCount, 3);
  EXPECT_EQ(hooks.log.back(), "hud rep success") << "the goal reached";
  EXPECT_FLOAT_EQ(epm().GetTimeRemaining(), 60.0f - epm().timeInExercise);
  epm().ExerciseDone(0, false, false);
  EXPECT_TRUE(RunToNext());
  EXPECT_EQ(epm().GetDisplayCurExerciseInSession(), 1);
  EXPECT_TRUE(epm().IsLastStrengthExercise());
  EXPECT_FALSE(epm().IsFirstStrengthExercise());
}

TEST_F(WorkoutFlowTest, TheGestureWidgetsAndTheGameReachTheFlowThroughTheFitnessServices) {
  Add({.uid = 0x1000, .reps = 2});
  Begin({0x1000});
  // The service interface works on the same manager: reps sent through it appear in the counter
  // that belongs to the current exercise.
  zFitnessServices& f = zServices::Fitness();
  epm().ExerciseStart();
  Update(7);
  f.IncrementRepCounter(0);
  EXPECT_EQ(Counter(0x1000)->GetCount(0), 1);
  EXPECT_FALSE(f.IsInBonus(0));
  f.IncrementRepCounter(0);
  EXPECT_TRUE(f.IsInBonus(0));
  EXPECT_EQ(f.CurrentExerciseWeight(), -1.0f);
  EXPECT_EQ(f.DisplayNumExercisesInSession(), 1);
  EXPECT_EQ(f.DisplayCurExerciseInSession(), 0);
  EXPECT_EQ(f.ProgramPercent(), 0.0f) << "no programme";
  workout.log.clear();
  f.AwardAccomplishmentEvent(5);
  f.SetAccomplishmentProgress(3, 9, true, 0);
  EXPECT_EQ(workout.log, (Strings{"award 5", "progress 3 = 9 forced"}));
  hooks.hud.clear();
  f.SetupHUD();
  EXPECT_EQ(hooks.hud, (std::vector<u32>{0x4150D6DD, 0x4528F58E}));

  DB::DatabaseHandle before = PlayerDatabases::GetDatabaseRef(0, 0);
  f.BuildPlayerDatabases();
  // Building the databases replaces those in use, so a handle taken earlier turns invalid and has
  // to be fetched again.
  EXPECT_FALSE(before.IsValid());
  EXPECT_TRUE(PlayerDatabases::CheckCurrentDatabaseVersions(0));
}

TEST_F(WorkoutFlowTest, ASkipBeforeTheNextExerciseLoadsKeepsTheLoaderInStep) {
  // Speed goals in domains of their own: the next domain loads only 240
  // frames into each exercise.
  zMyCustomSession& cs = epm().customSession;
  // The session is put together by hand because each exercise needs a second part in a scene
  // domain of its own, with a pack registered under that domain's hash for the loader to find.
  cs.SessionSetupBegin(false);
  u64 uid = 0x1000;
  for (const char* domain : {"jorv/ex/a", "jorv/ex/b", "jorv/ex/c"}) {
    MakePart2({.uid = uid + 0x100, .part1 = uid});
    MakeExercise({.uid = uid, .goal = Vuva::eGoalType_Speed, .part2 = uid + 0x100, .part2Scene = domain})->Reset();
    assets.AddPack(xStrHash(domain), domain, {});
    cs.AddExerciseToSession(uid, 1, 0, 0);
    uid += 0x1000;
  }
  cs.isPendingPortal = false;
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
  // Two indices have to stay together: currExercise is the loader's place in the session and
  // currentExerciseInSession is the flow's. A delay above zero means the load of the next exercise
  // is still to come, which is the moment this test skips in.
  ASSERT_EQ(cs.currExercise, 0);
  EXPECT_GT(epm().nextExerciseDelay, 0);

  SceneTest::Log().clear();
  ASSERT_TRUE(epm().SkipCurrentExercise()) << "the next exercise has not begun to load";
  ASSERT_TRUE(RunToNext());
  EXPECT_EQ(epm().currentExerciseInSession, 1u);
  EXPECT_EQ(cs.currExercise, 1) << "the loader moved with the skip";
  const Strings loads = Starting("load ");
  EXPECT_NE(std::find(loads.begin(), loads.end(), "load jorv/ex/b"), loads.end()) << "the skipped-to domain loaded";

  // The next one plays out and the third follows in step.
  SceneTest::Log().clear();
  // No reps are made; the exercise just runs for 10 frames longer than the loader's delay, so the
  // third domain's load has time to begin.
  Play(0, ExerciseProgramManager::kNextExerciseDelay + 10);
  EXPECT_EQ(epm().currentExerciseInSession, 2u);
  EXPECT_EQ(cs.currExercise, 2);
  const Strings next = Starting("load ");
  EXPECT_NE(std::find(next.begin(), next.end(), "load jorv/ex/c"), next.end());
}

TEST_F(WorkoutFlowTest, APassCountsACompletionAndTheFirstTimeFollowsIt) {
  Add({.uid = 0x1000, .reps = 2, .completion = 0x1800});
  Add({.uid = 0x2000, .reps = 2, .spCompletion = 0x2800});
  xCounter* both = dynamic_cast<xCounter*>(zSceneFindObject(0x1800));
  xCounter* single = dynamic_cast<xCounter*>(zSceneFindObject(0x2800));
  Begin({0x1000, 0x2000});
  EXPECT_TRUE(epm().IsFirstTimeInExercise()) << "never completed";
  epm().ExerciseStart();
  Update(7);
  epm().IncrementRepCounter(0);
  epm().IncrementRepCounter(0);
  Update();
  epm().ExerciseDone(0, false, false);
  // Stops at the clean-up state, after the completion has been counted but before the next
  // exercise takes over, so the queries still speak of the one just passed.
  for (int i = 0; i < 200 && epm().GetState() != eES_SceneCleanUp; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_SceneCleanUp);
  EXPECT_EQ(both->GetCount(0), 1);
  // The counter already reads 1, yet this attempt was the first, so the answer holds until the
  // exercise is begun again.
  EXPECT_TRUE(epm().IsFirstTimeInExercise()) << "completed once, just now";
  ASSERT_TRUE(RunToNext());
  // One rep of the 2 needed is no pass, so the single-player counter stays at 0.
  Play(1);  // not passed: no completion
  EXPECT_EQ(single->GetCount(0), 0);

  // A challenge counts the completion counter but not the single-player one.
  epm().SetSessionType(eSessionType_ChallengeResponse);
  Begin({0x1000, 0x2000});
  EXPECT_FALSE(epm().IsFirstTimeInExercise()) << "completed before";
  Play(2);
  Play(2);
  // The counters keep their values from session to session: the earlier pass gave 1 and the
  // challenge makes it 2. The single-player counter stays at 0 although its exercise was passed,
  // and moves to 1 after the same pass in a custom session.
  EXPECT_EQ(both->GetCount(0), 2);
  EXPECT_EQ(single->GetCount(0), 0) << "a challenge";
  epm().SetSessionType(eSessionType_Custom);
  Begin({0x2000});
  Play(2);
  EXPECT_EQ(single->GetCount(0), 1);
}

}  // namespace WorkoutFlowTests
