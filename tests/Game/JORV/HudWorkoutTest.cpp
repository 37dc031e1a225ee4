// A workout's exercise with the exercise HUD in the studio: the session's
// set-up fills the progress timer, the exercise's set-up and start link the
// repetition counter, set the goal and show the counters, and each
// repetition reaches the HUD movie once.
#include "Core/x/xString.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "tests/Game/JORV/HudTestSupport.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"

#include <gtest/gtest.h>

namespace HudWorkoutTests {

using Strings = std::vector<std::string>;

constexpr u64 kExercise = 0x1000;

// The recorders of the flow's calls, whose HUD calls also reach the HUD.
struct HudWorkoutHooks : ProgramTest::RecordingWorkout {
  void HudAddExercise(float t, bool speed, float start) override {
    RecordingWorkout::HudAddExercise(t, speed, start);
    zWorkoutHooks::HudAddExercise(t, speed, start);
  }
  void HudUpdateTimer(float session, float exercise, float limit, int segment) override {
    zWorkoutHooks::HudUpdateTimer(session, exercise, limit, segment);
  }
  void HudEventWith(u32 event, s64 first, u64 second) override {
    RecordingWorkout::HudEventWith(event, first, second);
    zWorkoutHooks::HudEventWith(event, first, second);
  }
  void HudDisableWiiBalanceBoard() override { zWorkoutHooks::HudDisableWiiBalanceBoard(); }
};
struct HudProgramHooks : ProgramTest::RecordingHooks {
  void HudCall(const char* function, double number) override { zProgramHooks::HudCall(function, number); }
  void HudEvent(u32 event) override { zProgramHooks::HudEvent(event); }
};

class HudWorkout : public WorkoutTest::WorkoutWorld {
 protected:
  void SetUp() override {
    HudTest::StartFlash();
    WorkoutWorld::SetUp();
    // The world's recorders give way to the HUD's.
    zWorkoutHooksRegister(nullptr);
    zProgramHooksRegister(nullptr);
    zWorkoutHooksRegister(&hudWorkout);
    zProgramHooksRegister(&hudHooks);
    globals.enableHUD = true;
    ASSERT_NE(HudTest::HudOverMovie(*this), nullptr);
    Hud::Setup();
    ASSERT_TRUE(dynamic_cast<zScaleform*>(zSceneFindObject(HudTest::kMovie))->IsPlaying());
  }
  void TearDown() override {
    globals.enableHUD = false;
    WorkoutWorld::TearDown();
    HudTest::StopFlash();
  }
  static Strings Only(const Strings& calls, std::initializer_list<const char*> functions) {
    Strings out;
    for (const std::string& c : calls)
      for (const char* f : functions)
        if (c.rfind(std::string(f) + " ", 0) == 0 || c == f) out.push_back(c);
    return out;
  }

  HudWorkoutHooks hudWorkout;
  HudProgramHooks hudHooks;
};

TEST_F(HudWorkout, AnExercisesSetUpStartAndRepetitionsReachTheHudMovieOncePerChange) {
  Add({.uid = kExercise, .reps = 3, .time = 45.0f});
  Begin({kExercise});
  epm().SetupHUD();  // as the session's start asks of the manager
  epm().ExerciseStart();
  Update(7);
  for (int i = 0; i < 3; ++i) {
    epm().IncrementRepCounter(0);
    Update();
    Hud::Update(1.0f / 60.0f);
    Hud::Update(1.0f / 60.0f);  // unchanged: nothing more
  }
  const Strings calls = HudTest::MovieCalls("hud.gfx");
  EXPECT_EQ(Only(calls, {"ClearProgressTimer", "PushProgressTimerData", "InitProgressTimer"}),
            (Strings{"ClearProgressTimer", "PushProgressTimerData 45 0 0", "InitProgressTimer"}))
      << "the session's set-up";
  EXPECT_EQ(Only(calls, {"SetRepsCounter", "SetRepsCounterGoal", "JumpToExercise"}),
            (Strings{"SetRepsCounter 0", "JumpToExercise 0", "SetRepsCounterGoal 3", "SetRepsCounter 1",
                     "SetRepsCounter 2", "SetRepsCounter 3"}));
  const Strings reps = Only(calls, {"Show", "Hide"});
  ASSERT_FALSE(reps.empty());
  EXPECT_EQ(reps.front(), "Hide RepsCounter") << "the set-up hides first";
  EXPECT_NE(std::find(reps.begin(), reps.end(), "Show RepsCounter"), reps.end()) << "the start shows the counter";
  EXPECT_FALSE(Only(calls, {"UpdateExercises"}).empty());
}

}  // namespace HudWorkoutTests
