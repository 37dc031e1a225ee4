// A studio world for whole workouts: exercises whose part-two objects sit in
// the scene, each with its own repetition counter, played through the
// programme manager's states with repetitions given to the counters; the
// player database's rows read back.
//
//   class MyTest : public WorkoutTest::WorkoutWorld {};
//   TEST_F(MyTest, X) {
//     Add({.uid = 0x1000, .reps = 20});
//     Begin({0x1000});
//     Play(20);                       // 20 repetitions, then the exercise ends
//   }
#pragma once

#include "Game/JORV/PlayerDatabases.h"
#include "tests/Game/JORV/ProgramTestSupport.h"

#include <vector>

namespace WorkoutTest {

struct Ex {
  u64 uid = 0;
  u32 goal = Vuva::eGoalType_Endurance;
  int reps = 10;       // target repetitions of variant 0
  float time = 60.0f;  // time limit of variant 0
  u32 mets = eMETs_CardioMed;
  bool warmupFlag = false;  // IsWarmupOrCooldown
  u32 config = Vuva::eControllerPeripheralConfig_RIGHT_HAND;
  u64 completion = 0;    // its completion counter's uid (made here)
  u64 spCompletion = 0;  // its single-player completion counter's uid (made here)
};

class WorkoutWorld : public ProgramTest::ProgramWorld {
 protected:
  // The exercise, its part-two object (uid + 0x100) and its repetition
  // counter (uid + 0x200).
  zExercise* Add(const Ex& x);
  xCounter* Counter(u64 exercise) const;
  // A fresh custom session of the exercises (intensity 1, variant 0, timer
  // segment = index + 1), started and run up to the first exercise's
  // exercising.
  void Begin(const std::vector<u64>& exercises);
  // From exercising: start, let the 0.1 s start timer run out, count reps
  // repetitions one frame apart (after frames frames of exercising), end the
  // exercise and run the manager until the next exercise is exercising or
  // the session has ended.
  void Play(int reps, int frames = 0);
  // Runs the manager until the next exercise is exercising or the session
  // has ended (at most n frames); false when neither happened.
  bool RunToNext(int n = 600);
  // The player's stored weight: today's "UserDataTable" row holds it.
  static void StoreWeight(float pounds);
  static DB::Table* Table(const char* name) { return PlayerDatabases::Main()->FindTable(name); }
  template <DB::DataType Code>
  static auto Field(const char* table, const char* column, unsigned row) {
    return *Table(table)->GetField<MainColumn<Code>>(column, row);
  }
  static void NextDay();
};

}  // namespace WorkoutTest
