// Building trees from assets written with the tree writer and fixed like
// loaded blobs: a single leaf, links stored either way, children by order,
// what each node takes from its record, an empty asset, and every kind of
// malformed tree refused with a report.
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTAsset.h"
#include "Game/AI/zBTNodes.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace BTTest;
using W = Tools::BehaviorTreeWriter;

class BTBuilderTest : public BTWorld {};

// The tree as text: composites by kind with their children, actions by label.
std::string Describe(const zBTNode* n) {
  std::string kind;
  // An action is a leaf and returns at once. Its label is the first word of its payload, read
  // big-endian as the blob stores it, so A(7) is described as "A7".
  if (auto* a = dynamic_cast<const zBTNodeAction*>(n)) {
    return "A" + std::to_string(Platform::LoadBE<u32>(a->actionAsset->action.v.Get()));
  }
  // A kind not listed here, such as a random selector, leaves the name empty and prints as "()"
  // when it has no children.
  if (dynamic_cast<const zBTNodeSequence*>(n)) kind = "seq";
  if (dynamic_cast<const zBTNodePrioritySelector*>(n)) kind = "pri";
  if (dynamic_cast<const zBTNodeParallel*>(n)) kind = "par";
  if (dynamic_cast<const zBTNodeCondition*>(n)) kind = "cond";
  if (dynamic_cast<const zBTNodeReference*>(n)) kind = "ref";
  std::string s = kind + "(";
  for (int i = 0; i < n->childCount; ++i) {
    // Checking the parent here means that every described tree also has its links upwards tested,
    // at each level.
    EXPECT_EQ(n->children[i]->parent, n);
    s += (i ? " " : "") + Describe(n->children[i]);
  }
  return s + ")";
}

// An action payload that carries a label for Describe. The tests pass the node's own id, so the
// text shows which node landed where.
std::vector<u8> A(u32 label) { return Act(label, eTaskState_Complete); }

TEST_F(BTBuilderTest, OneActionLinkedToTheEntryIsATreeOfOneNode) {
  // In a link, 0 stands for the entry and not for a node, so Link(0, 7) makes node 7 the root.
  zBT* tree = Build(W(0x55).Action(7, 0, kTestAction, A(7)).Link(0, 7));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->id, 0x55u);
  ASSERT_EQ(tree->nodeCount, 1);
  EXPECT_EQ(tree->nodes[0], tree->root);
  EXPECT_EQ(tree->root->parent, nullptr);
  EXPECT_EQ(tree->root->childCount, 0);
  // A leaf has a null array and not an empty one, so code that walks children must go by
  // childCount.
  EXPECT_EQ(tree->root->children, nullptr);
  auto* action = dynamic_cast<zBTNodeAction*>(tree->root);
  ASSERT_NE(action, nullptr);
  // The node points at its record inside the asset and holds no copy, so the asset's bytes must
  // stay in place for as long as the tree is used.
  EXPECT_EQ(action->actionAsset, &Vuva::Nodes(Asset(0)->actionNodes)[0]);
}

TEST_F(BTBuilderTest, LinksStoredEitherWayGiveOneTree) {
  auto nodes = [](W w) {
    return w.Sequence(1, 0).Selector(2, 1, Vuva::eSelectorType_Priority).Parallel(3, 0, 0, 0)
        .Action(4, 0, kTestAction, A(4)).Action(5, 1, kTestAction, A(5)).Action(6, 0, kTestAction, A(6))
        .Action(7, 2, kTestAction, A(7));
  };
  // Under node 1 the orders are 0 for node 3, 1 for node 2 and 2 for node 7, so the parallel comes
  // first although its id is higher than the selector's.
  const std::string expect = "seq(par(A6) pri(A4 A5) A7)";
  // Parent to child, child to parent, and mixed with the root link reversed.
  zBT* down = Build(nodes(W(1)).Link(0, 1).Link(1, 2).Link(1, 3).Link(2, 4).Link(2, 5).Link(3, 6).Link(1, 7));
  // A link does not say which end is the parent; the end nearer the entry is. Link(2, 1) therefore
  // makes 2 a child of 1, just as Link(1, 2) does above.
  zBT* up = Build(nodes(W(2)).Link(1, 0).Link(2, 1).Link(3, 1).Link(4, 2).Link(5, 2).Link(6, 3).Link(7, 1));
  zBT* mixed = Build(nodes(W(3)).Link(6, 3).Link(2, 4).Link(1, 0).Link(1, 7).Link(5, 2).Link(3, 1).Link(1, 2));
  for (zBT* t : {down, up, mixed}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Describe(t->root), expect);
    EXPECT_EQ(t->nodeCount, 7);
  }
}

TEST_F(BTBuilderTest, ChildrenLandByTheirOrderNotByArrayOrLinkOrder) {
  // The nodes are written and linked in the sequence 2, 3, 4 but carry the orders 2, 1, 0, so only
  // placing them by order gives A4 A3 A2.
  zBT* tree = Build(W(1)
                        .Sequence(1, 0)
                        .Action(2, 2, kTestAction, A(2))
                        .Action(3, 1, kTestAction, A(3))
                        .Action(4, 0, kTestAction, A(4))
                        .Link(1, 2)
                        .Link(3, 1)
                        .Link(0, 1)
                        .Link(1, 4));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(Describe(tree->root), "seq(A4 A3 A2)");
}

TEST_F(BTBuilderTest, EachNodeTakesItsFieldsFromItsRecord) {
  zBT* tree = Build(W(9)
                        .Sequence(1, 0, 1)
                        .Selector(2, 0, Vuva::eSelectorType_Priority)
                        .ProbabilitySelector(3, 1, {W::Weight::Literal(1), W::Weight::Literal(2)})
                        .Selector(4, 2, Vuva::eSelectorType_Random)
                        .Selector(5, 3, Vuva::eSelectorType_Random2, 3)
                        .Parallel(6, 4, 0, 1)
                        .Condition(7, 5, 1, kTestCondition, Cond(7), true)
                        .Reference(8, 6, 1, 0xAB)
                        .Action(10, 0, kTestAction, A(10))
                        .Action(11, 1, kTestAction, A(11))
                        .Action(12, 0, kTestAction, A(12))
                        .Action(13, 1, kTestAction, A(13))
                        .Link(0, 1)
                        .Link(1, 2).Link(1, 3).Link(1, 4).Link(1, 5).Link(1, 6).Link(1, 7).Link(1, 8)
                        .Link(3, 10).Link(3, 11).Link(5, 12).Link(5, 13));
  ASSERT_NE(tree, nullptr);
  // Nodes 2 to 8 were given the orders 0 to 6, so c[i] is the node with id i + 2.
  const zBTNode* const* c = tree->root->children;
  EXPECT_EQ(dynamic_cast<const zBTNodeSequence*>(tree->root)->sequenceType, 1u);
  EXPECT_NE(dynamic_cast<const zBTNodePrioritySelector*>(c[0]), nullptr);
  auto* probability = dynamic_cast<const zBTNodeProbabilitySelector*>(c[1]);
  ASSERT_NE(probability, nullptr);
  // All selector kinds share one array in the asset, in the sequence they were written: 2, 3, 4,
  // 5. The probability selector, node 3, is therefore at index 1.
  EXPECT_EQ(probability->selectorAsset, &Vuva::Nodes(Asset(0)->selectorNodes)[1]);
  EXPECT_NE(dynamic_cast<const zBTNodeRandomSelector*>(c[2]), nullptr);
  auto* random2 = dynamic_cast<const zBTNodeRandom2Selector*>(c[3]);
  ASSERT_NE(random2, nullptr);
  EXPECT_EQ(random2->gap, 3);
  // There is one skip count for each child, here nodes 12 and 13, and both must start at zero.
  ASSERT_NE(random2->skipCounts, nullptr);
  EXPECT_EQ(random2->skipCounts[0], 0);
  EXPECT_EQ(random2->skipCounts[1], 0);
  auto* parallel = dynamic_cast<const zBTNodeParallel*>(c[4]);
  ASSERT_NE(parallel, nullptr);
  EXPECT_EQ(parallel->successPolicy, 0);
  EXPECT_EQ(parallel->failPolicy, 1);
  auto* condition = dynamic_cast<const zBTNodeCondition*>(c[5]);
  ASSERT_NE(condition, nullptr);
  EXPECT_TRUE(condition->negate);
  EXPECT_EQ(static_cast<u32>(condition->conditionAsset->conditionType), 1u);
  auto* reference = dynamic_cast<const zBTNodeReference*>(c[6]);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->refType, 1u);
  EXPECT_EQ(reference->taskID, 0xABu);
  // Every node is listed once.
  std::set<const zBTNode*> listed(tree->nodes, tree->nodes + tree->nodeCount);
  // Nodes 1 to 8 and 10 to 13 make twelve. The set drops repeated pointers, so a node listed in
  // place of another would leave fewer.
  EXPECT_EQ(listed.size(), 12u);
}

TEST_F(BTBuilderTest, AnAssetWithoutNodesGivesNoTreeAndNoReport) {
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Build(W(1)), nullptr);
  // Having no nodes counts for more than a bad link: the root link here names a missing node, yet
  // nothing is reported. The null result alone does not tell an empty asset from a refused one;
  // the report does.
  EXPECT_EQ(Build(W(2).Link(0, 1)), nullptr);
  EXPECT_EQ(reports.text(), "");
}

TEST_F(BTBuilderTest, MalformedTreesAreRefusedWithAReport) {
  struct Case {
    const char* name;
    W writer;
    const char* report;
  };
  // A sequence with two actions in orders 0 and 1, still without links. The cases add the links,
  // so most of them differ from a good tree only there.
  auto two = [](W w) { return w.Sequence(1, 0).Action(2, 0, kTestAction, A(2)).Action(3, 1, kTestAction, A(3)); };
  // The rules broken here: exactly one link touches the entry, and it names a node; each node is
  // reached from the root exactly once; ids are unique and not 0; n children carry the orders 0 to
  // n - 1. As links have no direction, Link(2, 1) after Link(1, 2) is a repeat and not a way back,
  // and a lone child with order 1 is already outside.
  const Case cases[] = {
      {"no root link", two(W(1)).Link(1, 2).Link(1, 3), "no root link"},
      {"two root links", two(W(1)).Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 0), "several root links"},
      {"a root link to nothing", two(W(1)).Link(0, -1).Link(1, 2).Link(1, 3), "the root link names no node"},
      {"a root link to the entry", two(W(1)).Link(0, 0).Link(1, 2).Link(1, 3), "the root link names no node"},
      {"a cycle",
       W(1).Sequence(1, 0).Sequence(2, 0).Sequence(3, 0).Link(0, 1).Link(1, 2).Link(2, 3).Link(3, 1),
       "reached twice"},
      {"a repeated link", two(W(1)).Link(0, 1).Link(1, 2).Link(1, 3).Link(2, 1), "reached twice"},
      {"a node linked to itself", two(W(1)).Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 3), "reached twice"},
      {"a link back to the root", two(W(1)).Link(0, 1).Link(1, 2).Link(2, 3).Link(3, 1), "reached twice"},
      {"a node not reached", two(W(1)).Link(0, 1).Link(1, 2), "not reached"},
      {"a part apart from the root", two(W(1)).Link(0, 1).Link(2, 3), "not reached"},
      {"an id of 0", W(1).Sequence(1, 0).Action(0, 0, kTestAction, A(0)).Link(0, 1), "id 0"},
      {"a repeated id", W(1).Sequence(1, 0).Action(1, 0, kTestAction, A(1)).Link(0, 1), "two nodes with one id"},
      {"a link to a missing node", two(W(1)).Link(0, 1).Link(1, 2).Link(1, 3).Link(3, 99), "does not exist"},
      {"an order past the children",
       W(1).Sequence(1, 0).Action(2, 1, kTestAction, A(2)).Link(0, 1).Link(1, 2), "order outside"},
      {"a negative order",
       W(1).Sequence(1, 0).Action(2, -1, kTestAction, A(2)).Link(0, 1).Link(1, 2), "order outside"},
      {"two children with one order",
       W(1).Sequence(1, 0).Action(2, 0, kTestAction, A(2)).Action(3, 0, kTestAction, A(3))
           .Link(0, 1).Link(1, 2).Link(1, 3),
       "two children with one order"},
      {"an unknown selector type", W(1).Selector(1, 0, 4).Link(0, 1), "unknown selector type"},
      {"fewer weights than children",
       W(1).ProbabilitySelector(1, 0, {W::Weight::Literal(1)})
           .Action(2, 0, kTestAction, A(2)).Action(3, 1, kTestAction, A(3))
           .Link(0, 1).Link(1, 2).Link(1, 3),
       "fewer weights than children"},
      {"an unknown decorator type", W(1).Decorator(1, 0, 6).Link(0, 1), "unknown decorator type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that one tree's report cannot satisfy the next one's check.
    TestSupport::ReportCapture reports;
    EXPECT_EQ(Build(c.writer), nullptr);
    EXPECT_TRUE(reports.Has("refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
  }
  // Well-formed neighbours of those trees build.
  EXPECT_NE(Build(two(W(1)).Link(0, 1).Link(1, 2).Link(1, 3)), nullptr);
  // A link with -1 at one end and a node at the other is dropped. In the cases above, Link(0, -1)
  // is refused instead, because its other end is the entry.
  EXPECT_NE(Build(two(W(1)).Link(-1, 2).Link(0, 1).Link(1, 2).Link(3, -1).Link(1, 3)), nullptr)
      << "ends of -1 are ignored";
  // Both ends of the range are included, and each kind gets one child. The counter is a u8, so the
  // message casts it to int to print a number and not a character.
  for (u8 kind = Vuva::eDecoratorType_Loop; kind <= Vuva::eDecoratorType_TryAndCatch; ++kind) {
    EXPECT_NE(Build(W(1).Decorator(1, 0, kind).Action(2, 0, kTestAction, A(2)).Link(0, 1).Link(1, 2)), nullptr)
        << "decorator kind " << int(kind);
  }
}

TEST_F(BTBuilderTest, TreesAreRowOneHundredFiftyThreeOfTheTypeTableAndAreFixedThroughIt) {
  const Util::RTTID_Data& row = Util::g_rttidDataTable[153];
  EXPECT_STREQ(row.tidName, "BehaviorTree");
  EXPECT_EQ(Util::RTTID_BehaviorTree, 153u);
  EXPECT_NE(row.fixCB, nullptr);
  // The row can be found by the constant or by the hash of the type's name, and both must lead to
  // the same place.
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("BehaviorTree")), 153u);
  // A leaf's record pointing outside the blob is refused by the fix-up.
  std::vector<u8> blob = W(1).Action(2, 0, kTestAction, A(2)).Link(0, 2).FinishUnchecked();
  // The only node's record follows the tree's own record directly, and the pointer is the second
  // word of its action field, hence the 4.
  const u32 slotPointer = Vuva::kBehaviorTreeRecord.size + offsetof(Vuva::ActionNode, action) + 4;
  // The offset is set 8 bytes past the end, so a blob of 200 bytes would get 208. It is stored
  // big-endian, like the rest of the blob before the fix-up.
  Platform::StoreBE<u32>(&blob[slotPointer], static_cast<u32>(blob.size() + 8));
  TestSupport::ReportCapture reports;
  EXPECT_EQ(Schema::FixBlob(153, blob.data(), static_cast<u32>(blob.size())), Schema::FixResult::Refused);
  EXPECT_TRUE(reports.Has("BehaviorTree refused")) << reports.text();
}

}  // namespace
