/*
 * Builds the objects a workout needs and drives the programme manager through it for the tests.
 * Begin queues exercises made by Add and steps frames until the first is exercising; Play then
 * starts it, raises its repetition count and ends it, leaving the manager at the next exercise or
 * at the session's end. Play relies on the state left by Begin or an earlier Play, so they run in
 * that order.
 */
#include "tests/Game/JORV/WorkoutTestSupport.h"

#include "Core/x/xCounter.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"

#include <gtest/gtest.h>

namespace WorkoutTest {

// The helper objects' uids come from the exercise's: 0x1000 gets its part two at 0x1100 and its
// counter at 0x1200. Exercises whose uids lie 0x100 or 0x200 apart would therefore collide.
zExercise* WorkoutWorld::Add(const Ex& x) {
  MakeCounter(x.uid + 0x200);
  for (u64 c : {x.completion, x.spCompletion})
    if (c) MakeCounter(c);
  zExercise2* part2 = MakePart2({.uid = x.uid + 0x100, .part1 = x.uid, .repCounter = x.uid + 0x200});
  zExercise* e = MakeExercise({.uid = x.uid,
                               .goal = x.goal,
                               .mets = x.mets,
                               .completionCounter = x.completion,
                               .spCompletionCounter = x.spCompletion,
                               .config = x.config,
                               .warmupOrCooldown = x.warmupFlag,
                               .part2 = x.uid + 0x100,
                               .variants = {{.part2 = x.uid + 0x100, .time = x.time, .targetReps = x.reps}}});
  e->Reset();
  part2->Reset();
  return e;
}

xCounter* WorkoutWorld::Counter(u64 exercise) const {
  return dynamic_cast<xCounter*>(zSceneFindObject(exercise + 0x200));
}

void WorkoutWorld::Begin(const std::vector<u64>& exercises) {
  zMyCustomSession& cs = epm().customSession;
  cs.SessionSetupBegin(false);
  u32 segment = 1;
  for (u64 uid : exercises) cs.AddExerciseToSession(uid, 1, 0, segment++);
  cs.isPendingPortal = false;
  epm().SessionStart(false);
  epm().SetState(eES_Setup);
  for (int i = 0; i < 600 && epm().GetState() != eES_Exercising; ++i) Update();
  ASSERT_EQ(epm().GetState(), eES_Exercising);
}

bool WorkoutWorld::RunToNext(int n) {
  // Exercising is also the state of the exercise being left, so the index must differ from this
  // one before the next exercise counts as reached.
  const u32 from = epm().currentExerciseInSession;
  for (int i = 0; i < n; ++i) {
    Update();
    const eExerciseState s = epm().GetState();
    if (s == eES_Unknown && epm().nextExerciseState == eES_Unknown) return true;
    if (s == eES_Exercising && epm().currentExerciseInSession != from && !epm().exerciseHasStarted) return true;
  }
  return false;
}

void WorkoutWorld::Play(int reps, int frames) {
  epm().ExerciseStart();
  Update(7);
  Update(frames);
  for (int i = 0; i < reps; ++i) {
    epm().IncrementRepCounter(0);
    Update();
  }
  epm().ExerciseDone(0, false, false);
  EXPECT_TRUE(RunToNext());
}

void WorkoutWorld::StoreWeight(float pounds) {
  DB::Table* t = Table("UserDataTable");
  // The table stays locked between writes, so it is opened for this one and locked again below.
  t->Unlock();
  if (t->GetEntriesNum() == 0) t->PushEntry();  // one row a day
  t->SetFieldOfLast<MainColumn<DB::DT_Float>>("weight", pounds);
  EXPECT_TRUE(t->Lock());
}

void WorkoutWorld::NextDay() { Platform::AdvanceClockTicks(OSSecondsToTicks(s64{24 * 60 * 60})); }

}  // namespace WorkoutTest
