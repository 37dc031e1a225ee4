// The trainer's main road end to end: a movement recording played through
// the pads and the player's input, recognised, counted by a rate widget
// whose exercise action has begun, and read by a trainer's tree written with
// the tools: an evaluate-widget write copies the player's rate into the
// trainer's blackboard, and a variable test picks the branch that praises a
// quick player or the one that urges a slow one.
#include "Core/x/xString.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTCommonConditions.h"
#include "tests/Support/BTNodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace trainer_tree_demo_test {

using namespace BTNodeTest;
using namespace GameTest;
using W = Tools::BehaviorTreeWriter;

constexpr u64 kRemote = 0x200, kNunchuk = 0x210, kRate = 0x700;
const u32 kRateVar = xStrHash("TrainerPlayerRate");
const u32 kBranchVar = xStrHash("TrainerBranch");
constexpr s32 kPraise = 2, kUrge = 1;

// Punches with the remote and the Nunchuk in turn, `gap` frames of rest
// after each 10-frame swing.
std::string Punches(int gap, int count) {
  std::string s = "connect 0 nunchuk\nrest 0 60\n";
  for (int i = 0; i < count; ++i) {
    s += i % 2 ? "swing 0 forward 3.0 10 nunchuk\n" : "swing 0 forward 3.0 10\n";
    s += "rest 0 " + std::to_string(gap) + "\n";
  }
  return s;
}

std::vector<u8> WriteRate() {
  Vuva::BlackboardWritePayload p{};
  p.WriteTo = kRateVar;
  p.SourceType = Vuva::eSourceType_Value;
  p.Value.type = Vuva::eBlackboardVariableType_EvaluateWidget;
  p.Value.value.EvaluateWidget.Widget = kRate;
  p.Value.value.EvaluateWidget.DataType = Vuva::eDataFormat_Float;
  return Bytes(p);
}

std::vector<u8> RateAtLeast(float perSecond) {
  Vuva::Condition_CheckVariable c{};
  c.VariableName = kRateVar;
  c.VariableType = Vuva::eVariableType_Float;
  c.reference.Float.Value = perSecond;
  c.reference.Float.CompareType = Vuva::eCompareType_Value;
  c.reference.Float.Operator = Vuva::BoolOperator_GreaterEq;
  return Bytes(c);
}

// The trainer's tree: read the rate, then praise at 1.5 movements per
// second or more, else urge.
W TrainerTree() {
  const u32 write = xStrHash("Action_WriteToBlackboard");
  W w(0xA00);
  w.Sequence(1, 0)
      .Action(2, 0, write, WriteRate())
      .Selector(3, 1, Vuva::eSelectorType_Priority)
      .Sequence(4, 0)
      .Condition(5, 0, 0, xStrHash("Condition_CheckVariable"), RateAtLeast(1.5f))
      .Action(6, 1, write, SetIntPayload(kBranchVar, kPraise))
      .Action(7, 1, write, SetIntPayload(kBranchVar, kUrge))
      .Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 4).Link(4, 5).Link(4, 6).Link(3, 7);
  return w;
}

class TrainerTreeDemoTest : public NodeWorld {
 protected:
  // Plays the punches with the rate widget's exercise action begun, then
  // runs the trainer's tree once; answers the branch it took and leaves the
  // rate it read in `rate`.
  s32 Workout(int gap, int count, float& rate) {
    QuickGesture(0x201, Swing({0, 0, -1}, 30));
    Piece(kRemote, {{0x201, 0}});
    Piece(kNunchuk, {{0x201, 2}});
    RateRecipe recipe;
    recipe.entries = {{kRemote}, {kNunchuk}};
    zGestureRate* widget = Rate(kRate, recipe);
    Activate(Group(0x300, {kRemote, kNunchuk, kRate}));
    widget->ExerciseActionBegin(0);
    Play(Punches(gap, count));
    services.body.playerInput = &Human(0);
    const int frames = 60 + count * (10 + gap) - 1;  // to the end of the recording
    for (int f = 0; f < frames; ++f) {
      PlayerInputTest::Frame();
      Frame();
    }
    TreeRunner trainer;
    trainer.client.blackboard.Register<float>(kRateVar, 0.0f, false, false);
    trainer.client.blackboard.Register<int>(kBranchVar, 0, false, false);
    trainer.Run(Build(TrainerTree()));
    trainer.Update();
    EXPECT_EQ(trainer.root.reports, std::vector<eTaskState>{eTaskState_Complete});
    trainer.client.blackboard.Read(kRateVar, rate);
    int branch = 0;
    trainer.client.blackboard.Read(kBranchVar, branch);
    return branch;
  }
};

TEST_F(TrainerTreeDemoTest, TwoMovementsASecondArePraised) {
  float rate = 0.0f;
  EXPECT_EQ(Workout(20, 7, rate), kPraise);
  EXPECT_NEAR(rate, 2.0f, 1e-3f) << "the player's rate, copied into the trainer's blackboard";
}

TEST_F(TrainerTreeDemoTest, OneMovementASecondIsUrged) {
  float rate = 0.0f;
  EXPECT_EQ(Workout(50, 7, rate), kUrge);
  EXPECT_NEAR(rate, 1.0f, 1e-3f);
}

}  // namespace trainer_tree_demo_test
