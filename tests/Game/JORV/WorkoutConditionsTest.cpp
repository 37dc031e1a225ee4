// The fitness conditions that look over the whole session: which strength
// exercise is the first or the last, and whether every exercise so far met
// its repetitions, with or without the warm-ups and cool-downs, as a
// session of four exercises is played through the programme manager.
#include "Core/x/xString.h"
#include "Engine/Memory/ThreadStack.h"
#include "Game/AI/zBTFactory.h"
#include "Game/JORV/zFitnessBTNodes.h"
#include "tests/Game/JORV/WorkoutTestSupport.h"
#include "tests/Support/BTNodeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace workout_conditions_test {

using namespace WorkoutTest;

class WorkoutConditionsTest : public WorkoutWorld {
 protected:
  void SetUp() override {
    WorkoutWorld::SetUp();
    Memory::CreateThreadStack(64 * 1024);
    zBTFactory::SceneInit();
    runner = std::make_unique<BTNodeTest::TreeRunner>();
  }
  void TearDown() override {
    runner.reset();
    zBTFactory::SceneExit();
    Memory::DestroyThreadStack();
    WorkoutWorld::TearDown();
  }
  template <class R>
  bool Evaluate(const char* name, const R& record) {
    zBTCondition* c = runner->conditions.Build(static_cast<int>(xStrHash(name)),
                                               reinterpret_cast<Vuva::ConditionBase*>(const_cast<R*>(&record)));
    const bool answer = c->Evaluate();
    runner->conditions.Destroy(c);
    return answer;
  }
  bool Strength(s32 order) {
    Vuva::Condition_Exercise_StrengthOrder r{};
    r.Order = order;
    return Evaluate("Condition_Exercise_StrengthOrder", r);
  }
  bool AllPassed(bool warmups) {
    Vuva::Condition_Exercise_AllExercisesPassed r{};
    r.IncludeWarmupsAndCooldowns = warmups ? 1 : 0;
    return Evaluate("Condition_Exercise_AllExercisesPassed", r);
  }

  std::unique_ptr<BTNodeTest::TreeRunner> runner;
};

TEST_F(WorkoutConditionsTest, StrengthOrderAndAllPassedFollowTheSession) {
  // A warm-up, two strength exercises, a cool-down.
  Add({.uid = 0x1000, .reps = 2, .warmupFlag = true});
  Add({.uid = 0x2000, .reps = 3});
  Add({.uid = 0x3000, .reps = 3});
  Add({.uid = 0x4000, .reps = 2, .warmupFlag = true});
  Begin({0x1000, 0x2000, 0x3000, 0x4000});

  struct Step {
    int reps;  // played
    bool first, last;
    bool passed, passedWithWarmups;  // before it is played
  };
  const Step steps[] = {
      {1, false, false, false, false},  // the warm-up, one repetition short
      {3, true, false, false, false},   // the first strength exercise
      {3, false, true, false, false},   // the last; it has no repetitions yet
      {2, false, false, true, false},   // the cool-down: the strength ones passed, the warm-up did not
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(epm().currentExerciseInSession);
    ASSERT_EQ(epm().GetState(), eES_Exercising);
    EXPECT_EQ(Strength(0), s.first);
    EXPECT_EQ(Strength(1), s.last);
    EXPECT_EQ(AllPassed(false), s.passed);
    EXPECT_EQ(AllPassed(true), s.passedWithWarmups);
    Play(s.reps);
  }
}

}  // namespace workout_conditions_test
