// Search maps built from scenes written with the tools (plain edges and
// navigation links between triangles, links between the nets of a group and
// the shared edges they cross), and the A* strategy over maps made by hand:
// how and when it ends, the path it reads out (cut at 32 steps), and the
// order of its open list.
#include "Game/AI/zSearchMap.h"
#include "tests/Game/AI/NavTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace search_map_test {

using NavTest::HandMap;
using Links = std::vector<std::pair<int, xBase*>>;

constexpr u64 kNet = 0x5100, kNetB = 0x5101, kNetC = 0x5102, kGroup = 0x5110;
constexpr u64 kM1 = 0x5120, kM2 = 0x5121, kLink = 0x5130;

class SearchMapTest : public NavTest::NavScene {};

TEST_F(SearchMapTest, AnEdgeAndANavigationLinkBetweenTwoTrianglesGiveOneMapLinkCarryingTheNavigationLink) {
  // Triangle 0 lies below the diagonal of the unit square, triangle 1 above.
  Start({Net(kNet, Tools::GridWallNet(1, 1)), Marker(kM1, {0.7f, 0, 0.2f}), Marker(kM2, {0.2f, 0, 0.7f}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled)});
  const zSearchMap* map = Map(kNet);
  ASSERT_NE(map, nullptr);
  auto* link = Find<zNavLink>(kLink);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(map->id, kNet);
  EXPECT_EQ(map->source, Find<zWallNet>(kNet));
  ASSERT_EQ(map->nodeCount, 2);
  EXPECT_EQ(LinksOf(map, 0), (Links{{1, link}}));
  EXPECT_EQ(LinksOf(map, 1), (Links{{0, nullptr}})) << "one-way: the way back is the plain edge";
}

TEST_F(SearchMapTest, ALinkLeadsOutOfItsEndTriangleOnlyWhenItIsBothWay) {
  struct Case {
    u32 flags;
    bool back;
  };
  const Case cases[] = {{zNavLink::kEnabled, false},
                        {zNavLink::kEnabled | zNavLink::kBothWay, true},
                        {zNavLink::kBothWay, true}};  // built in whether enabled or not
  // One net per case, each of six triangles in a row, four units apart; each
  // case's link joins the first triangle of its net and the last.
  std::vector<World::EntityHandleBase*> handles;
  // Ids count up with i, two markers to a net, so they stay distinct. The nets are three units
  // wide and four apart, so they share no edge and a marker lies on its own net alone.
  for (u64 i = 0; i < 3; ++i) {
    const float x = 4.0f * static_cast<float>(i);
    handles.push_back(Net(kNet + i, NavTest::Moved(Tools::GridWallNet(3, 1), x)));
    handles.push_back(Marker(kM1 + 2 * i, {x + 0.7f, 0, 0.2f}));
    // The first marker falls below the diagonal of the first square, in triangle 0; this one falls
    // above the diagonal of the third, in triangle 5.
    handles.push_back(Marker(kM1 + 2 * i + 1, {x + 2.2f, 0, 0.7f}));
    handles.push_back(Link(kLink + i, kM1 + 2 * i, kM1 + 2 * i + 1, cases[i].flags));
  }
  Start(handles);
  for (u64 i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].flags);
    const zSearchMap* map = Map(kNet + i);
    ASSERT_NE(map, nullptr);
    xBase* link = Find<zNavLink>(kLink + i);
    // Triangle 0 borders 1 across the diagonal and 3 across the right side of the first square.
    // The link to 5 is extra, for the two do not touch.
    EXPECT_EQ(LinksOf(map, 0), (Links{{1, nullptr}, {3, nullptr}, {5, link}})) << "in ascending triangle order";
    EXPECT_EQ(LinksOf(map, 5),
              cases[i].back ? (Links{{0, link}, {2, nullptr}, {4, nullptr}}) : (Links{{2, nullptr}, {4, nullptr}}));
  }
}

TEST_F(SearchMapTest, ALinkWithinOneTriangleOrWithAnEndOffTheNetGivesNoLink) {
  constexpr u64 kM3 = 0x5122, kLink2 = 0x5131;
  // kM1 and kM2 both lie below the diagonal, in triangle 0, and a node gets no link to itself. kM3
  // is off the net and so has no triangle to lead to. Both links are two-way, so neither direction
  // may show up.
  Start({Net(kNet, Tools::GridWallNet(1, 1)), Marker(kM1, {0.7f, 0, 0.2f}), Marker(kM2, {0.8f, 0, 0.1f}),
         Marker(kM3, {5.0f, 0, 5.0f}), Link(kLink, kM1, kM2, zNavLink::kEnabled | zNavLink::kBothWay),
         Link(kLink2, kM1, kM3, zNavLink::kEnabled | zNavLink::kBothWay)});
  const zSearchMap* map = Map(kNet);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(LinksOf(map, 0), (Links{{1, nullptr}}));
  EXPECT_EQ(LinksOf(map, 1), (Links{{0, nullptr}}));
  EXPECT_EQ(Find<zNavMarker>(kM3)->wallNet, nullptr);
}

TEST_F(SearchMapTest, GroupMembersSharingAnEdgeCrossedByALinkMarkItALinkEdgeOnBothNets) {
  // Three unit squares side by side; the link crosses x = 1, nothing x = 2.
  Start({Net(kNet, Tools::GridWallNet(1, 1)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(1, 1), 1)),
         Net(kNetC, NavTest::Moved(Tools::GridWallNet(1, 1), 2)), Group(kGroup, {kNet, kNetB, kNetC}),
         Marker(kM1, {0.7f, 0, 0.5f}), Marker(kM2, {1.3f, 0, 0.5f}), Link(kLink, kM1, kM2, zNavLink::kEnabled)});
  auto* a = Find<zWallNet>(kNet);
  auto* b = Find<zWallNet>(kNetB);
  auto* c = Find<zWallNet>(kNetC);
  auto* link = Find<zNavLink>(kLink);
  ASSERT_TRUE(a && b && c && link);
  const zSearchMap* map = Map(kGroup);
  ASSERT_NE(map, nullptr);
  // In a group's map the nodes are its nets, not triangles.
  ASSERT_EQ(map->nodeCount, 3);
  EXPECT_EQ(LinksOf(map, 0), (Links{{1, link}}));
  EXPECT_EQ(LinksOf(map, 1), Links{});
  EXPECT_EQ(LinksOf(map, 2), Links{});

  // The flag of every edge lying on the line x = at.
  const auto flagsAt = [](const zWallNet* net, float at) {
    std::vector<int> flags;
    for (int e = 0; e < net->GetNumberOfEdges(); ++e) {
      const zWallNetEdge* edge = net->GetEdge(e);
      // Exact comparison works because the vertices lie on whole units. A unit square has one edge
      // on such a line, hence lists of one flag.
      if (net->GetVertex(edge->srcVertex).x == at && net->GetVertex(edge->dstVertex).x == at)
        flags.push_back(edge->flags & zWallNetEdge::kLinkEdge);
    }
    return flags;
  };
  EXPECT_EQ(flagsAt(a, 1.0f), std::vector<int>{1});
  EXPECT_EQ(flagsAt(b, 1.0f), std::vector<int>{1});
  EXPECT_EQ(flagsAt(b, 2.0f), std::vector<int>{0}) << "shared without a link: still a wall";
  EXPECT_EQ(flagsAt(c, 2.0f), std::vector<int>{0});
  EXPECT_EQ(flagsAt(a, 0.0f), std::vector<int>{0});

  // The link knows the edge by the vertices of its start's net.
  ASSERT_TRUE(link->edgeVertex1 && link->edgeVertex2);
  const zWallNetVertex* first = a->wallNetAsset->vertices.Get();
  // The vertices on x = 1 exist in both nets at the same place. The range check shows that the
  // pointers are into the array of a, where the link starts.
  EXPECT_GE(link->edgeVertex1, first);
  EXPECT_LT(link->edgeVertex1, first + a->GetNumberOfVertices());
  EXPECT_EQ(link->edgeVertex1->Get().x, 1.0f);
  EXPECT_EQ(link->edgeVertex2->Get().x, 1.0f);
  EXPECT_NE(link->edgeVertex1->Get().z, link->edgeVertex2->Get().z);
}

TEST_F(SearchMapTest, TwoNetsAndAGroupGiveThreeMapsTheNetsFirst) {
  Start({Net(kNet, Tools::GridWallNet(1, 1)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(1, 1), 3)),
         Group(kGroup, {kNet, kNetB})});
  const zSearchMapDepot& depot = gSearchManager.mapDepot;
  ASSERT_EQ(depot.itemCount, 3);
  EXPECT_EQ((std::set<u64>{depot.items[0].sourceID, depot.items[1].sourceID}), (std::set<u64>{kNet, kNetB}));
  EXPECT_EQ(depot.items[2].sourceID, kGroup);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(depot.items[i].item->id, depot.items[i].sourceID);
  EXPECT_EQ(Map(kGroup)->source, Find<zWallNetGroup>(kGroup));
  EXPECT_EQ(Map(0x9999), nullptr);
}

TEST_F(SearchMapTest, LinksFollowTheirEventsAndNeedBothMarkersOnANetThatIsOn) {
  Start({Net(kNet, Tools::GridWallNet(1, 1)), Marker(kM1, {0.7f, 0, 0.2f}), Marker(kM2, {0.2f, 0, 0.7f}),
         Link(kLink, kM1, kM2, zNavLink::kBothWay)});
  auto* link = Find<zNavLink>(kLink);
  auto* net = Find<zWallNet>(kNet);
  ASSERT_TRUE(link && net);
  EXPECT_FALSE(link->IsEnabled()) << "bit 0 clear";
  zEntEvent(kLink, eEvent_On, nullptr);
  EXPECT_TRUE(link->IsEnabled());
  zEntEvent(kNet, eEvent_Off, nullptr);
  EXPECT_FALSE(link->IsEnabled()) << "the markers' net is off";
  zEntEvent(kNet, eEvent_On, nullptr);
  // The lock is set by hand: held by net and not loose. A release in the name of link leaves it,
  // and one by the holder clears it and makes it loose again.
  link->lockedBy = net;
  link->isLooseLock = false;
  link->ReleaseLock(link);
  EXPECT_EQ(link->lockedBy, net) << "held by another";
  link->ReleaseLock(net);
  EXPECT_EQ(link->lockedBy, nullptr);
  EXPECT_TRUE(link->isLooseLock);
  // Net and link are on again at this point, so the false comes from the link going back to the
  // flags it was placed with, where bit 0 is clear.
  zEntEvent(kLink, eEvent_Reset, nullptr);
  EXPECT_FALSE(link->IsEnabled());
}

// --- A* ---------------------------------------------------------------------------------------

class AStarTest : public NavTest::PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    ASSERT_TRUE(astar.Init(256));
    astar.SetCostCalculator(&cost);
  }
  void TearDown() override {
    astar.Cleanup();
    EXPECT_EQ(zBTFactory::BlocksInUse(), 0);
    PoolFixture::TearDown();
  }
  // Steps until done; the steps taken.
  int Run(int max = 10000) {
    // The limit makes a search that does not end fail the test rather than hang it. The count
    // includes the step that finds out that the search is over.
    int steps = 0;
    while (!astar.IsDone() && steps < max) {
      astar.Step();
      ++steps;
    }
    return steps;
  }
  static std::vector<int> Ids(const zSearchPath& path) {
    std::vector<int> ids;
    for (zSearchPath::PathIterator it(&path); !it.IsDone(); it.Next()) ids.push_back(it.CurrentNode()->id);
    return ids;
  }

  zSearchStrategyAStar astar;
  NavTest::UnitCost cost;
};

TEST_F(AStarTest, AGoalEqualToTheStartEndsOnTheFirstStepWithAOneNodePath) {
  auto m = HandMap::Chain(3);
  astar.Prepare(&m->map, m->Node(1), m->Node(1));
  EXPECT_FALSE(astar.IsDone());
  astar.Step();
  ASSERT_TRUE(astar.IsDone());
  zSearchPath path;
  ASSERT_TRUE(astar.GetPath(&path, nullptr));
  EXPECT_EQ(Ids(path), std::vector<int>{1});
  EXPECT_EQ(path.path[0].link, nullptr);
  EXPECT_TRUE(path.completePath);
  EXPECT_EQ(path.map, &m->map);
}

TEST_F(AStarTest, AnUnreachableGoalEmptiesTheOpenListAndGivesNoPath) {
  // 0 - 1 - 2, and 3 on its own.
  auto m = std::make_unique<HandMap>(std::vector<int>{0, 1, 2, 3});
  m->Add(0, 1);
  m->Add(1, 2);
  // The way back from 2 reaches the closed node 1 at no lower cost, so 1 is not opened again and
  // the count stays at three expansions.
  m->Add(2, 1);
  astar.Prepare(&m->map, m->Node(0), m->Node(3));
  EXPECT_EQ(Run(), 4) << "three expansions, then the empty open list";
  EXPECT_FALSE(astar.IsPathFound());
  EXPECT_EQ(astar.open.heapSize, 0);
  zSearchPath path;
  EXPECT_FALSE(astar.GetPath(&path, nullptr));
}

TEST_F(AStarTest, ClosedLinksOutOfTheStartEndTheSearchOnItsSecondStep) {
  auto m = HandMap::Chain(4);
  m->Add(0, 3);
  // Closes both ways out of node 0, to 1 and straight to the goal. The first step expands the
  // start and opens nothing; the second finds the open list empty.
  cost.closedFrom = m->Node(0);
  astar.Prepare(&m->map, m->Node(0), m->Node(3));
  astar.Step();
  EXPECT_FALSE(astar.IsDone());
  astar.Step();
  EXPECT_TRUE(astar.IsDone());
  EXPECT_FALSE(astar.IsPathFound());
}

TEST_F(AStarTest, APathOf32NodesIsCompleteAndOneOf33IsCutAt32) {
  for (int count : {32, 33}) {
    SCOPED_TRACE(count);
    auto m = HandMap::Chain(count);
    astar.Prepare(&m->map, m->Node(0), m->Node(count - 1));
    Run();
    ASSERT_TRUE(astar.IsPathFound());
    zSearchPath path;
    // False does not mean an empty path: at 33 nodes the first 32 are filled in and the search
    // itself did succeed. tail is the index of the last one, 31.
    EXPECT_EQ(astar.GetPath(&path, nullptr), count == 32);
    EXPECT_EQ(path.tail, 31);
    EXPECT_EQ(path.completePath, count == 32);
    EXPECT_EQ(path.path[0].node->id, 0);
    EXPECT_EQ(path.path[31].node->id, 31);
    EXPECT_EQ(path.path[30].link->target, path.path[31].node);
    // The cut path keeps the link from node 31 to node 32, so a reader can tell where it would go
    // on.
    EXPECT_EQ(path.path[31].link == nullptr, count == 32) << "the last node of a complete path takes no link";
  }
}

// A cost table by (from, to): a cheaper way found later re-opens a closed
// node, and the path takes the cheapest way, not the fewest nodes.
class TableCost : public zSearchMapLinkCostCalculator {
 public:
  // curr and the link's target name the pair. A pair not in the table gives -1, which does not
  // come up here, since the tests add just the links their table names.
  float CalculateCost(const zSearchMap*, const zSearchMapNode*, const zSearchMapNode* curr,
                      const zSearchMapLink* link, void*, void*) const override {
    for (const auto& [from, to, c] : table)
      if (from == curr->id && to == link->target->id) return c;
    return -1.0f;
  }
  std::vector<std::tuple<int, int, float>> table;
};

TEST_F(AStarTest, TheCheapestWayWinsOverTheShortest) {
  auto m = std::make_unique<HandMap>(std::vector<int>{0, 1, 2, 3, 4});
  TableCost table;
  // The direct link reaches the goal in the first expansion at 10, the way over three nodes at 1 +
  // 1 + 1 + 1 = 4. Reaching the goal must not end the search; it ends when the goal is the best
  // open node.
  table.table = {{0, 4, 10.0f}, {0, 1, 1.0f}, {1, 2, 1.0f}, {2, 3, 1.0f}, {3, 4, 1.0f}};
  for (const auto& [from, to, c] : table.table) m->Add(from, to);
  astar.SetCostCalculator(&table);
  astar.Prepare(&m->map, m->Node(0), m->Node(4));
  Run();
  zSearchPath path;
  ASSERT_TRUE(astar.GetPath(&path, nullptr));
  EXPECT_EQ(Ids(path), (std::vector<int>{0, 1, 2, 3, 4}));
}

// A heuristic by node id (0 for ids it does not name).
class TableHeuristic : public zSearchStrategyAStar::HeuristicCalculator {
 public:
  float CalculateHeuristic(const zSearchMap*, const zSearchMapNode* from, const zSearchMapNode*) const override {
    for (const auto& [id, h] : table)
      if (id == from->id) return h;
    return 0.0f;
  }
  std::vector<std::pair<int, float>> table;
};

TEST_F(AStarTest, AClosedNodeReachedAgainMoreCheaplyIsOpenedAgain) {
  // 0 -> 1 -> 3 costs 6, 0 -> 2 -> 3 costs 3; 3 -> 4 costs 10. The heuristic
  // overrates 2, so 3 is closed through 1 before 2's cheaper way reaches it.
  auto m = std::make_unique<HandMap>(std::vector<int>{0, 1, 2, 3, 4});
  TableCost table;
  table.table = {{0, 1, 1.0f}, {0, 2, 2.0f}, {1, 3, 5.0f}, {2, 3, 1.0f}, {3, 4, 10.0f}};
  for (const auto& [from, to, c] : table.table) m->Add(from, to);
  TableHeuristic h;
  // Taking cost plus estimate, 1 stands at 1 and 2 at 2 + 10 = 12. Node 1 goes first and opens 3
  // at 6, which closes next and opens 4 at 16. Then 2 with 12 comes up and reaches 3 at 2 + 1 = 3,
  // below 6, so 3 is opened again and 4 drops to 13.
  h.table = {{2, 10.0f}};
  astar.SetCostCalculator(&table);
  astar.SetHeuristicCalculator(&h);
  astar.Prepare(&m->map, m->Node(0), m->Node(4));
  Run();
  zSearchPath path;
  ASSERT_TRUE(astar.GetPath(&path, nullptr));
  EXPECT_EQ(Ids(path), (std::vector<int>{0, 2, 3, 4})) << "the way through 2, found after 3 was closed";
}

TEST_F(AStarTest, ThePathTakesTheNavigationLinkNearestTheCurrentPosition) {
  // Two map links from 0 to 1, each carrying a navigation link.
  zNavMarker a1(nullptr, nullptr), a2(nullptr, nullptr), b1(nullptr, nullptr), b2(nullptr, nullptr);
  a1.pos = {0, 0, 0};
  a2.pos = {2, 0, 0};  // midpoint (1, 0, 0)
  b1.pos = {10, 0, 0};
  b2.pos = {12, 0, 0};  // midpoint (11, 0, 0)
  zNavLink nearLink(nullptr, nullptr), farLink(nullptr, nullptr);
  for (auto [link, from, to] : {std::tuple{&nearLink, &a1, &a2}, std::tuple{&farLink, &b1, &b2}}) {
    // Made without a scene, the links get their type and ends by hand. The type has to be right
    // because a map link stores its data as a plain xBase pointer.
    link->baseType = zNavLink::kRTTID;
    link->start = from;
    link->end = to;
  }
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "the near link listed first" : "the near link listed second");
    auto m = std::make_unique<HandMap>(std::vector<int>{0, 1});
    m->Add(0, 1, nearFirst ? static_cast<xBase*>(&nearLink) : &farLink);
    m->Add(0, 1, nearFirst ? static_cast<xBase*>(&farLink) : &nearLink);
    astar.Prepare(&m->map, m->Node(0), m->Node(1));
    Run();
    zSearchPath path;
    // here is 0.5 from the near midpoint and 9.5 from the far one; there is 10.5 and 0.5 away. The
    // same finished search is read out twice, so the choice falls when the path is read and not
    // during the search.
    const xVec3 here{1.5f, 0, 0};
    ASSERT_TRUE(astar.GetPath(&path, &here));
    ASSERT_EQ(path.tail, 1);
    ASSERT_NE(path.path[0].link, nullptr);
    EXPECT_EQ(path.path[0].link->linkData, &nearLink);
    const xVec3 there{11.5f, 0, 0};
    ASSERT_TRUE(astar.GetPath(&path, &there));
    EXPECT_EQ(path.path[0].link->linkData, &farLink);
  }
}

TEST_F(AStarTest, NodesBeyondTheRecordsAreNotSearched) {
  std::vector<int> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(i);
  HandMap m(ids);
  TestSupport::ReportCapture reports;
  astar.Prepare(&m.map, m.Node(0), m.Node(1));
  // With 300 nodes and 256 records Prepare gives up at once. The search counts as done, so a loop
  // that steps until done does not start.
  EXPECT_TRUE(astar.IsDone());
  EXPECT_FALSE(astar.IsPathFound());
  EXPECT_TRUE(reports.Has("300 nodes")) << reports.text();
}

TEST_F(AStarTest, IdsCollidingInTheTableEachFindTheirOwnRecord) {
  // 5, 261 and 517 hash to the same slot of 256.
  auto m = std::make_unique<HandMap>(std::vector<int>{5, 261, 517, 6});
  // The ids leave the same remainder: 261 = 256 + 5 and 517 = 2 * 256 + 5. Add takes positions in
  // the map, not ids, so this joins id 5 to id 261.
  m->Add(0, 1);
  m->Add(1, 2);
  m->Add(2, 3);
  astar.Prepare(&m->map, m->Node(0), m->Node(3));
  Run();
  zSearchPath path;
  ASSERT_TRUE(astar.GetPath(&path, nullptr));
  EXPECT_EQ(Ids(path), (std::vector<int>{5, 261, 517, 6}));
}

TEST(BinaryHeapTest, TheOrderSurvivesInsertsResortsAndRemovals) {
  using Node = zSearchStrategyAStar::SearchNode;
  constexpr int kSize = 64;
  std::vector<Node> pool(kSize * 4);
  std::vector<Node*> array(kSize);
  zBinaryHeap<Node> heap;
  // The heap works in an array the caller provides, so this size must match it.
  heap.maxHeapSize = kSize;
  heap.heapArray = array.data();
  // A fixed seed repeats the same 2000 operations in each run, so a failing op can be found again.
  std::mt19937 rng(7);
  std::multiset<float> reference;
  std::size_t used = 0;
  const auto ordered = [&] {
    // The parent of i is (i - 1) / 2, so records 5 and 6 are held against record 2. Ties are in
    // order.
    for (int i = 1; i < heap.heapSize; ++i)
      if (heap.heapArray[i]->f < heap.heapArray[(i - 1) / 2]->f) return false;
    return true;
  };
  for (int op = 0; op < 2000; ++op) {
    SCOPED_TRACE(op);
    const int kind = static_cast<int>(rng() % 3);
    // Once the pool is used up, kind 0 falls through to the removal below.
    if (kind == 0 && used < pool.size()) {
      Node* n = &pool[used++];
      n->f = static_cast<float>(rng() % 20);  // ties on purpose
      const bool room = heap.heapSize < kSize;
      EXPECT_EQ(heap.Insert(n), room);
      if (room) reference.insert(n->f);
    } else if (kind == 1 && heap.heapSize > 1) {
      // A record below the root gets a new key.
      Node* n = heap.heapArray[1 + rng() % (heap.heapSize - 1)];
      // find picks a single element; erasing by value would drop every record with an equal key.
      // The index above runs from 1 to heapSize - 1, so the root is left out.
      reference.erase(reference.find(n->f));
      n->f = static_cast<float>(rng() % 20);
      reference.insert(n->f);
      EXPECT_TRUE(heap.Resort(n));
    } else if (heap.heapSize > 0) {
      Node* top = heap.RemoveTop();
      ASSERT_NE(top, nullptr);
      EXPECT_EQ(top->f, *reference.begin());
      reference.erase(reference.begin());
    }
    ASSERT_TRUE(ordered());
    ASSERT_EQ(heap.heapSize, static_cast<int>(reference.size()));
  }
  while (heap.heapSize > 0) {
    EXPECT_EQ(heap.RemoveTop()->f, *reference.begin());
    reference.erase(reference.begin());
  }
  EXPECT_EQ(heap.RemoveTop(), nullptr);
  Node outside{};
  EXPECT_FALSE(heap.Resort(&outside));
}

}  // namespace search_map_test
