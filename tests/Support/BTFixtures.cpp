/*
 * Builds three blobs: a data-driven blackboard write, a behaviour tree and a behaviour set. The
 * write record is finished first because its bytes serve twice, as a fixture of their own and as
 * the record of one action in the tree. Each fixture pairs its bytes with the declaration that
 * describes them and leaves the offset map empty.
 */
#include "tests/Support/BTFixtures.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTSet.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/SchemaWriter.h"

namespace TestSupport {

std::vector<AssetFixture> BehaviorTreeAssetFixtures() {
  using W = Tools::BehaviorTreeWriter;
  std::vector<AssetFixture> out;

  Tools::SchemaWriter payload(Vuva::kBlackboardWritePayloadRecord);
  auto p = payload.Root();
  p.SetU64("WriteTo", 0x1234).SetU64("SourceType", Vuva::eSourceType_Variable);
  p.SetU64("Variable.VariableName", 0x5678).SetU64("Variable.WriteType", Vuva::eNumericWriteType_Increment);
  std::vector<u8> payloadBytes = payload.Finish();
  // Row 0 because this record is embedded in an action; the fixture gets a copy, so payloadBytes
  // is still whole for action 8 below.
  out.push_back(AssetFixture{"BlackboardWritePayload", &Vuva::kBlackboardWritePayloadRecord, 0, payloadBytes, {}});

  W w(0x0000000900000001ull);
  // Node 3 has one weight for each of its two children, 7 and 8. Nodes 2, 5 and 6 are left without
  // children, so empty composites are written too.
  w.Sequence(1, 0, 1)
      .Selector(2, 0, Vuva::eSelectorType_Priority)
      .ProbabilitySelector(3, 1, {W::Weight::Literal(0.5f), W::Weight::Variable(0x77)})
      .Selector(4, 2, Vuva::eSelectorType_Random2, 2)
      .Parallel(5, 3, 0, 1)
      .Decorator(6, 4, Vuva::eDecoratorType_Timer, {0x3F, 0x80, 0, 0})
      .Action(7, 0, 0x7E570001, {0, 0, 0, 7})
      .Action(8, 1, xStrHash("BlackboardWritePayload"), payloadBytes)
      .Condition(9, 0, 1, 0x7E570002, {0, 0, 0, 9}, true)
      .Reference(10, 5, 1, 0x10)
      .Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 7).Link(3, 8).Link(1, 4).Link(4, 9).Link(1, 5).Link(1, 6).Link(1, 10);
  out.push_back(AssetFixture{"BehaviorTree", &Vuva::kBehaviorTreeRecord, Util::RTTID_BehaviorTree, w.Finish(), {}});

  using S = Tools::BehaviorSetWriter;
  S set;
  // The root is the uid of the tree written above. Idle has an empty tree list beside Attack's
  // two.
  set.Root(0x0000000900000001ull)
      .Parent(0x0000000900000100ull)
      .Parent(0x0000000900000101ull)
      .Goal(xStrHash("Attack"), {0x0000000900000001ull, 0x0000000900000002ull})
      .Goal(xStrHash("Idle"), {})
      .Variable(Vuva::eBlackboardVariableType_Integer, xStrHash("Hits"), S::Int(3))
      .Variable(Vuva::eBlackboardVariableType_Vector3, xStrHash("Home"), S::Vec3(1, 2, 3), true)
      .Variable(Vuva::eBlackboardVariableType_MovePoint, xStrHash("Spot"), S::Uid(0x500));
  out.push_back(AssetFixture{"BehaviorSet", &Vuva::kBehaviorSetRecord, Util::RTTID_BehaviorSet, set.Finish(), {}});
  return out;
}

}  // namespace TestSupport
