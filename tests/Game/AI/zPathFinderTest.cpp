// The path finder of a test NPC in scenes written with the tools: straight
// paths where a circle passes, searches where it does not, ends moved onto
// the nets, replaced and refused searches, the group look-ahead; the step
// evaluator's steps (smoothing, navigation links, group paths, crossing
// points on shared edges) and how it is followed; the wall-net link cost's
// width test and the NPCs' link costs.
#include "Game/AI/zPathFinder.h"
#include "tests/Game/AI/NavTestSupport.h"
#include "tests/Support/WallNetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace path_finder_test {

using NavTest::HandMap;
using NavTest::TestNPC;

constexpr u64 kNet = 0x6100, kNetB = 0x6101, kNetC = 0x6102, kGroup = 0x6110;
constexpr u64 kM1 = 0x6120, kM2 = 0x6121, kM3 = 0x6122, kM4 = 0x6123;
constexpr u64 kLink = 0x6130, kLink2 = 0x6131;
constexpr float kRadius = 0.25f;

// Height is left out, as in the evaluator's own arrival test, so that a distance from here can be
// held against its 0.6.
float DistXZ(const xVec3& a, const xVec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class PathFinderTest : public NavTest::NavScene {
 protected:
  void TearDown() override {
    // The finder points at the NPC and at costs, so it is cleaned up and dropped first, then the
    // NPC, and the scene they both use last.
    if (finder) finder->Cleanup();
    finder.reset();
    npc.reset();
    NavScene::TearDown();
  }
  // A test NPC keeping to the net with that uid, and its path finder.
  void Make(u64 net, const xVec3& at) {
    // On a second call the old NPC is destroyed here while the old finder still points at it.
    // Tests that call Make again therefore clean the finder up beforehand.
    npc = std::make_unique<TestNPC>(net, at);
    finder = std::make_unique<zPathFinder>();
    finder->Setup(npc->npc.get());
    // The calculator needs the same NPC as the finder, because the link costs are worked out for
    // that NPC.
    costs.npcBase = npc->npc.get();
    finder->SetCostCalculator(&costs);
  }
  void Request(const xVec3& to) {
    const xVec3 from = npc->Pos();
    finder->FindPath(&from, &to, kRadius, eWallNetUserType_NPC);
  }
  ePathEvalResult Evaluate(xVec3* goal = nullptr, eNavLinkActionCode* code = nullptr) {
    // Both answers start with set values, so a caller can read them even after a result for which
    // EvaluatePath writes nothing.
    xVec3 g{0, 0, 0};
    eNavLinkActionCode c = eNavLinkActionCode_None;
    const ePathEvalResult r = finder->EvaluatePath(&npc->Pos(), &g, kRadius, &c);
    if (goal) *goal = g;
    if (code) *code = c;
    return r;
  }
  // Updates until the running search is heard of (at most 10).
  void Settle() {
    // Ten frames are a limit, not an expected number. A search that takes longer ends the loop
    // without a failure, and it is left to the caller's next check to notice.
    for (int i = 0; i < 10 && finder->searchLevel != ePathLevel_None; ++i) Update();
  }
  static int Running() {
    // This counts the busy entries of the shared task table, so it includes searches that the
    // finder has stopped listening to and those started by anyone else.
    int n = 0;
    for (const SearchTaskEntry& e : gSearchTasks) n += e.task.strategy != nullptr;
    return n;
  }
  // Walks the NPC each frame towards what the path says (the final
  // destination when it says no more), 0.05 a frame; the answers given.
  std::vector<std::pair<ePathEvalResult, eNavLinkActionCode>> Walk(const xVec3& dest, int frames = 2000) {
    std::vector<std::pair<ePathEvalResult, eNavLinkActionCode>> answers;
    xVec3 target = npc->Pos();
    for (int f = 0; f < frames; ++f) {
      // The update comes before the question, so a search that ends in this frame is already
      // answered with its path in the same round.
      Update();
      xVec3 next;
      eNavLinkActionCode code;
      const ePathEvalResult r = Evaluate(&next, &code);
      answers.emplace_back(r, code);
      if (r == ePathEvalResult_PathEnd) break;
      // While a search runs the target stays as it was, which at the start is the NPC's own place,
      // so it stands still. An Ok moves the target to the given point, and a no-path answer sends
      // the NPC straight for dest.
      if (r == ePathEvalResult_Ok) target = next;
      else if (r != ePathEvalResult_Searching) target = dest;
      xVec3 d = target - npc->Pos();
      d.y = 0.0f;
      const float len = std::sqrt(d.dot(d));
      // A longer way is cut to a step of 0.05. A shorter one is walked whole, so the NPC lands on
      // the target instead of swinging back and forth across it.
      if (len > 0.05f) d = d * (0.05f / len);
      npc->Pos() = npc->Pos() + d;
      // PathEnd leaves the loop before this line, so a finished walk has one answer more than it
      // has places. Up to there answers[i] and trail[i] belong to the same frame.
      trail.push_back(npc->Pos());
    }
    return answers;
  }

  std::unique_ptr<TestNPC> npc;
  std::unique_ptr<zPathFinder> finder;
  zNPCSearchMapLinkCostCalculator costs;
  std::vector<xVec3> trail;
};

TEST_F(PathFinderTest, WithinOneNetAClearCircleGivesAStraightPathOfOneStep) {
  struct Case {
    xVec3 from, to;
  };
  Start({Net(kNet, Tools::GridWallNet(10, 1))});
  // The same triangle; then nineteen triangles apart in a clear line.
  for (const Case& c : {Case{{0.3f, 0, 0.1f}, {0.95f, 0, 0.9f}}, Case{{0.5f, 0, 0.5f}, {9.5f, 0, 0.5f}}}) {
    SCOPED_TRACE(c.to.x);
    Make(kNet, c.from);
    Request(c.to);
    EXPECT_EQ(finder->searchLevel, ePathLevel_None);
    EXPECT_EQ(finder->evalLevel, ePathLevel_WallNet);
    // No Update has run since the request, so the path must have been made inside FindPath,
    // without taking an entry of the task table.
    EXPECT_EQ(Running(), 0);
    ASSERT_EQ(finder->wallNetEvaluator.totalSteps, 1);
    xVec3 goal;
    eNavLinkActionCode code;
    EXPECT_EQ(Evaluate(&goal, &code), ePathEvalResult_Ok);
    EXPECT_EQ(goal.x, c.to.x);
    EXPECT_EQ(goal.z, c.to.z);
    EXPECT_EQ(code, eNavLinkActionCode_None);
    finder->Cleanup();
  }
}

TEST_F(PathFinderTest, AWallInTheWaySearchesAndThePathGoesRoundIt) {
  Start({Net(kNet, NavTest::UNet())});
  Make(kNet, {0.5f, 0, 2.5f});
  Request({2.5f, 0, 2.5f});
  EXPECT_EQ(finder->searchLevel, ePathLevel_WallNet);
  // While the search runs the finder answers Searching and not a no-path result, which Walk would
  // take as leave to go straight through the wall.
  EXPECT_EQ(Evaluate(), ePathEvalResult_Searching);
  const auto answers = Walk({2.5f, 0, 2.5f});
  ASSERT_EQ(answers.back().first, ePathEvalResult_PathEnd);
  // The evaluator calls a path ended within 0.6 of the destination, so the NPC stops short of the
  // goal and no closer match can be asked for.
  EXPECT_LE(DistXZ(npc->Pos(), {2.5f, 0, 2.5f}), 0.6f);
  // The walk went round the notch of the U (cutting its corners by less
  // than the arrival distance), never through it.
  for (const xVec3& p : trail) ASSERT_FALSE(p.x > 1.3f && p.x < 1.7f && p.z > 2.3f) << p.x << "," << p.z;
}

TEST_F(PathFinderTest, ASegmentShorterThanTheLeastDistanceNeverSearches) {
  Start({Net(kNet, Tools::GridWallNet(1, 1))});
  // Across the diagonal between the two triangles, with a circle wider than
  // the net: a longer segment searches.
  for (const auto& [to, searches] : {std::pair{xVec3{0.500004f, 0, 0.500008f}, false},
                                     std::pair{xVec3{0.4f, 0, 0.6f}, true}}) {
    SCOPED_TRACE(searches);
    Make(kNet, {0.5f, 0, 0.5f});
    const xVec3 from = npc->Pos();
    finder->FindPath(&from, &to, 2.0f, eWallNetUserType_NPC);
    EXPECT_EQ(finder->searchLevel, searches ? ePathLevel_WallNet : ePathLevel_None);
    finder->Cleanup();
    Settle();
  }
}

TEST_F(PathFinderTest, AnEndOffEveryNetIsMovedToTheNearestWallOfTheGroupOrOfTheOwnNet) {
  // A and B in a group (x 0..2 and 3..5), joined by a jump link; C alone.
  Start({Net(kNet, Tools::GridWallNet(2, 2)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(2, 2), 3)),
         Net(kNetC, NavTest::Moved(Tools::GridWallNet(2, 2), 0, 10)), Group(kGroup, {kNet, kNetB}),
         Marker(kM1, {1.8f, 0, 1}), Marker(kM2, {3.8f, 0, 1}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled | zNavLink::kRequiresJump)});
  Make(kNet, {0.5f, 0, 0.5f});
  // The goal is two units past B, whose right side is x = 5, and level with it in z. The nearest
  // wall point is therefore x = 5, z = 1, and as the start is on A the search has to run on the
  // group.
  Request({7.0f, 0, 1.0f});
  EXPECT_EQ(finder->goalWN, Find<zWallNet>(kNetB));
  EXPECT_NEAR(finder->currentGoal.x, 5.0f, 0.001f);
  EXPECT_EQ(finder->currentGoal.z, 1.0f);
  EXPECT_EQ(finder->highestEvalLevel, ePathLevel_WallNetGroup);
  EXPECT_EQ(finder->searchLevel, ePathLevel_WallNetGroup);
  finder->Cleanup();
  Settle();

  // C covers x 0 to 2 and z 10 to 12 and belongs to no group. The goal at z = 20 moves back to z =
  // 12 and keeps its x of 1, and the path stays at the level of the single net.
  Make(kNetC, {0.5f, 0, 10.5f});
  Request({1.0f, 0, 20.0f});
  EXPECT_EQ(finder->goalWN, Find<zWallNet>(kNetC));
  Settle();
  ASSERT_EQ(finder->evalLevel, ePathLevel_WallNet);
  const zPathFinderSearchPathEvaluator& eval = finder->wallNetEvaluator;
  ASSERT_GE(eval.totalSteps, 1);
  // The last step ends at the moved goal and not at the requested one, so whoever follows the path
  // stops on the net.
  const xVec3 last = eval.steps[eval.totalSteps - 1].destination;
  EXPECT_EQ(last.x, 1.0f);
  EXPECT_NEAR(last.z, 12.0f, 0.001f) << "the top wall of C";
}

TEST_F(PathFinderTest, AStartOffEveryNetIsLedStraightOntoItAndFollowedToTheEnd) {
  Start({Net(kNet, Tools::GridWallNet(2, 2))});
  Make(kNet, {-1.0f, 0, 1.0f});
  Request({1.5f, 0, 1.0f});
  // The start is one unit left of the net, so there is no source net. The finder still has a path
  // at once and needs no search for it.
  EXPECT_EQ(finder->sourceWN, nullptr);
  EXPECT_EQ(finder->evalLevel, ePathLevel_WallNet);
  EXPECT_EQ(Running(), 0);
  const auto answers = Walk({1.5f, 0, 1.0f});
  EXPECT_EQ(answers.front().first, ePathEvalResult_Ok);
  EXPECT_EQ(answers.back().first, ePathEvalResult_PathEnd);
  EXPECT_EQ(Evaluate(), ePathEvalResult_PathEnd) << "and at every call after";
}

TEST_F(PathFinderTest, ASecondRequestReplacesARunningSearchWhoseCompletionChangesNothing) {
  Start({Net(kNet, NavTest::UNet())});
  // The second request is straight: the first search runs on unheard.
  Make(kNet, {0.5f, 0, 2.5f});
  Request({2.5f, 0, 2.5f});
  ASSERT_EQ(finder->searchLevel, ePathLevel_WallNet);
  Request({0.5f, 0, 0.5f});
  EXPECT_EQ(finder->evalLevel, ePathLevel_WallNet);
  // The abandoned search runs out during these frames, as the count of 0 shows. The straight path
  // must still be there with its one step: a completion still listened to would have put the way
  // round the U in its place.
  for (int i = 0; i < 4; ++i) Update();
  EXPECT_EQ(Running(), 0);
  ASSERT_EQ(finder->wallNetEvaluator.totalSteps, 1);
  xVec3 goal;
  EXPECT_EQ(Evaluate(&goal), ePathEvalResult_Ok);
  EXPECT_EQ(goal.z, 0.5f);

  // The second request searches too: the first search is aborted.
  Request({2.5f, 0, 2.5f});
  ASSERT_EQ(finder->searchLevel, ePathLevel_WallNet);
  // The two goals are 2 apart in z. The walk has to end within 0.6 of the second, so a result of
  // the first search could not pass for it.
  Request({2.5f, 0, 0.5f});
  ASSERT_EQ(finder->searchLevel, ePathLevel_WallNet);
  Settle();
  const auto answers = Walk({2.5f, 0, 0.5f});
  ASSERT_EQ(answers.back().first, ePathEvalResult_PathEnd);
  EXPECT_LE(DistXZ(npc->Pos(), {2.5f, 0, 0.5f}), 0.6f);
}

TEST_F(PathFinderTest, ARefusedSearchAnswersNoPath) {
  Start({Net(kNet, NavTest::UNet())});
  // Every entry busy with a long search of its own.
  auto chain = HandMap::Chain(250);
  NavTest::UnitCost unit;
  std::vector<std::unique_ptr<zSearchStrategyAStar>> busy;
  // No Update runs between this loop and the request below, so all kMaxSearches entries are still
  // taken when the finder asks for one.
  for (int i = 0; i < zSearchManager::kMaxSearches; ++i) {
    busy.push_back(std::make_unique<zSearchStrategyAStar>());
    ASSERT_TRUE(busy.back()->Init(256));
    busy.back()->SetCostCalculator(&unit);
    busy.back()->Prepare(&chain->map, chain->Node(0), chain->Node(249));
    ASSERT_TRUE(zSearchManager::RunSearch(busy.back().get(), nullptr));
  }
  Make(kNet, {0.5f, 0, 2.5f});
  Request({2.5f, 0, 2.5f});
  // A refused search leaves no search level behind. Evaluate can then answer at once that there is
  // no path, where a level left set would have the NPC wait for a search that never started.
  EXPECT_EQ(finder->searchLevel, ePathLevel_None);
  EXPECT_EQ(Evaluate(), ePathEvalResult_NoPath_InvalidSetup);
  // The manager lets go of its searches before the strategies are cleaned up and destroyed. In the
  // other order its entries would point at strategies that are no longer set up.
  gSearchManager.SceneReset();
  for (auto& s : busy) s->Cleanup();
}

TEST_F(PathFinderTest, TheGroupLookAheadIsFalseWithinOneNetAndWhileSearching) {
  Start({Net(kNet, Tools::GridWallNet(2, 2)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(2, 2), 3)),
         Group(kGroup, {kNet, kNetB}), Marker(kM1, {1.8f, 0, 1}), Marker(kM2, {3.8f, 0, 1}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled | zNavLink::kRequiresJump)});
  Make(kNet, {0.5f, 0, 0.5f});
  xVec3 at;
  eNavLinkActionCode code;
  Request({1.5f, 0, 1.5f});
  EXPECT_FALSE(finder->GetNextWNGStep(&at, &code)) << "within one net";
  Request({4.5f, 0, 1.5f});
  ASSERT_EQ(finder->searchLevel, ePathLevel_WallNetGroup);
  EXPECT_FALSE(finder->GetNextWNGStep(&at, &code)) << "while searching";
  Settle();
  // The current step is the walk to the first marker. The look-ahead reports the one after it, the
  // jump to the second marker at x = 3.8, without moving on.
  ASSERT_TRUE(finder->GetNextWNGStep(&at, &code));
  EXPECT_EQ(code, eNavLinkActionCode_Jump);
  EXPECT_EQ(at.x, 3.8f);
  // Forcing the advance takes the group path from step 0 to step 1, and from then on Evaluate
  // itself asks for the jump, although the NPC has not moved.
  EXPECT_TRUE(finder->ForceWNGAdvanceToNextStep());
  EXPECT_EQ(finder->wallNetGroupEvaluator.currentStep, 1);
  xVec3 goal;
  EXPECT_EQ(Evaluate(&goal, &code), ePathEvalResult_Ok);
  EXPECT_EQ(code, eNavLinkActionCode_Jump);
}

TEST_F(PathFinderTest, AnNPCWalksFromOneNetOfItsGroupToTheOtherJumpingTheGap) {
  // Two nets a unit apart in a group, joined by a jump link.
  Start({Net(kNet, Tools::GridWallNet(2, 2)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(2, 2), 3)),
         Group(kGroup, {kNet, kNetB}), Marker(kM1, {1.8f, 0, 1}), Marker(kM2, {3.8f, 0, 1}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled | zNavLink::kRequiresJump)});
  Make(kNet, {0.5f, 0, 0.5f});
  const xVec3 dest{4.5f, 0, 1.5f};
  Request(dest);
  const auto answers = Walk(dest);
  ASSERT_EQ(answers.back().first, ePathEvalResult_PathEnd);
  EXPECT_LE(DistXZ(npc->Pos(), dest), 0.6f);
  // The jump was asked for over the gap.
  bool jumpedOverTheGap = false;
  // The gap lies between x = 2 and x = 3. Both bounds are needed, since the last answer, PathEnd,
  // has no place in trail.
  for (std::size_t i = 0; i + 1 < answers.size() && i < trail.size(); ++i)
    if (answers[i].second == eNavLinkActionCode_Jump && trail[i].x > 2.0f && trail[i].x < 3.0f)
      jumpedOverTheGap = true;
  EXPECT_TRUE(jumpedOverTheGap);
  for (const auto& a : answers) EXPECT_NE(a.first, ePathEvalResult_NoPath_NoConnection);
}

TEST_F(PathFinderTest, APlayersPathFinderFromTheServicesLeadsFromItsWallNetPositionRoundAWall) {
  Start({Net(kNet, NavTest::UNet())});
  xBase player(nullptr);  // not an NPC: a player's link costs
  zIPathFinder* made = zServices::PathFinders().Create(&player);
  ASSERT_NE(made, nullptr);
  zWallNetPosition at;
  ASSERT_TRUE(at.SetupPosition({0.5f, 0, 2.5f}, eWallNetUserType_Player, &player));
  const xVec3 goal{2.5f, 0, 2.5f};
  // The player's way in takes a wall-net position as the start where the NPC tests pass a plain
  // point. The radius is 0, so it is the wall and not the user's width that forces the way round.
  made->FindPath(&at, &goal, 0.0f, eWallNetUserType_Player);
  EXPECT_TRUE(made->HasGoalWallNet());
  xVec3 pos = at.curPos, target = pos;
  // r starts as Searching so that the loop is entered, and so that it cannot be mistaken for an
  // arrival if the loop runs out of frames.
  ePathEvalResult r = ePathEvalResult_Searching;
  for (int f = 0; f < 2000 && r != ePathEvalResult_PathEnd; ++f) {
    Update();
    xVec3 next;
    eNavLinkActionCode code;
    r = made->EvaluatePath(&pos, &next, 0.0f, &code);
    if (r == ePathEvalResult_Ok) target = next;
    // Unlike Walk, this loop has no fallback for a no-path answer: such an answer stops the test
    // here, with its code in the message.
    ASSERT_TRUE(r == ePathEvalResult_Ok || r == ePathEvalResult_Searching || r == ePathEvalResult_PathEnd) << r;
    xVec3 d = target - pos;
    const float len = std::sqrt(d.dot(d));
    if (len > 0.05f) d = d * (0.05f / len);
    pos = pos + d;
    ASSERT_FALSE(pos.x > 1.3f && pos.x < 1.7f && pos.z > 2.3f) << "through the notch at " << pos.x << "," << pos.z;
  }
  EXPECT_EQ(r, ePathEvalResult_PathEnd);
  EXPECT_LE(DistXZ(pos, goal), 0.6f);
  // The finder is cleaned up first and then given back to the service that made it, which is why
  // it is not deleted here.
  made->Cleanup();
  zServices::PathFinders().Release(made);
}

// --- Steps --------------------------------------------------------------------------------------

class PathStepTest : public PathFinderTest {
 protected:
  // The scene started, then the evaluator's steps taken from its pool.
  void Begin(std::vector<World::EntityHandleBase*> handles) {
    Start(std::move(handles));
    eval.Setup(nullptr);
  }
  void TearDown() override {
    // The evaluator returns its steps while the scene's pool still exists. Tearing the scene down
    // first would leave it holding steps of a pool that is gone.
    eval.Cleanup();
    PathFinderTest::TearDown();
  }
  // A path along the nodes given, each taking its first link to the next.
  static zSearchPath PathOf(const zSearchMap* map, const std::vector<int>& nodes) {
    zSearchPath path;
    path.map = map;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const zSearchMapNode* n = map->nodes + nodes[i];
      const zSearchMapLink* link = nullptr;
      // The last node has nothing to lead to. The loop is not entered for it, and its step keeps a
      // null link.
      for (int l = 0; i + 1 < nodes.size() && l < n->linkCount; ++l)
        if (n->links[l].target->id == nodes[i + 1]) link = n->links + l;
      EXPECT_TRUE(i + 1 == nodes.size() || link) << "no link " << nodes[i];
      path.AddStep(n, link);
    }
    // The path is closed after its last step, since SetNewPath is handed finished paths only.
    path.EndPath();
    return path;
  }
  std::vector<eNavLinkActionCode> Actions() const {
    std::vector<eNavLinkActionCode> out;
    for (int i = 0; i < eval.totalSteps; ++i) out.push_back(eval.steps[i].action);
    return out;
  }

  zPathFinderSearchPathEvaluator eval;
};

TEST_F(PathStepTest, AOneNodePathIsFollowedUntilTheUserIsWithinPointSixThenEnds) {
  Begin({Net(kNet, Tools::GridWallNet(4, 1))});
  const zSearchPath path = PathOf(Map(kNet), {0});
  const xVec3 from{0.5f, 0, 0.5f}, dest{0.6f, 0, 0.5f};
  eval.SetNewPath(&from, &dest, kRadius, &path);
  ASSERT_EQ(eval.totalSteps, 1);
  struct Case {
    float x;  // the user's
    ePathEvalResult result;
  };
  // 0.61 short of it, exactly 0.6 (in XZ only: far above), then past.
  for (const Case& c : {Case{-0.01f, ePathEvalResult_Ok}, Case{0.0f, ePathEvalResult_PathEnd},
                        Case{0.6f, ePathEvalResult_PathEnd}}) {
    SCOPED_TRACE(c.x);
    const xVec3 at{c.x, 50.0f, 0.5f};
    xVec3 goal;
    // The code starts as Jump so that finding None afterwards proves that EvaluatePath wrote it.
    eNavLinkActionCode code = eNavLinkActionCode_Jump;
    EXPECT_EQ(eval.EvaluatePath(&at, nullptr, &goal, kRadius, &code), c.result);
    if (c.result == ePathEvalResult_Ok) {
      EXPECT_EQ(goal.x, 0.6f);
      EXPECT_EQ(code, eNavLinkActionCode_None);
    }
  }
}

TEST_F(PathStepTest, AWalkableLineLeavesOnlyTheDestinationWhileLinkStepsStay) {
  // A row of four squares three deep, so that no point on an edge lies
  // within the radius of a wall.
  Tools::WallNetDescription deep = Tools::GridWallNet(4, 1);
  // The squares become 1 wide and 3 deep, so the edges between them are 3 long and a circle of
  // radius 0.25 has room on them.
  for (xVec3& v : deep.vertices) v.z *= 3.0f;
  Begin({Net(kNet, deep), Marker(kM1, {1.6f, 0, 0.9f}), Marker(kM2, {2.6f, 0, 0.9f}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled)});
  const zSearchMap* map = Map(kNet);
  const xVec3 from{0.3f, 0, 1.5f}, dest{3.7f, 0, 1.2f};
  // Along the row by the edges: 1, 0, 3, 2, 5, 4, 7, 6.
  zSearchPath path = PathOf(map, {1, 0, 3, 2, 5, 4, 7, 6});
  eval.SetNewPath(&from, &dest, kRadius, &path);
  // Eight nodes shrink to one step, because the line from start to destination can be walked with
  // the given radius and the points on the edges add nothing.
  ASSERT_EQ(eval.totalSteps, 1);
  EXPECT_EQ(eval.steps[0].destination.x, 3.7f);
  // Through the link from triangle 2 to triangle 4.
  path = PathOf(map, {1, 0, 3, 2, 4, 7, 6});
  eval.SetNewPath(&from, &dest, kRadius, &path);
  ASSERT_EQ(eval.totalSteps, 3);
  EXPECT_EQ(eval.steps[0].destination.x, 1.6f);
  EXPECT_EQ(eval.steps[1].destination.x, 2.6f);
  EXPECT_EQ(eval.steps[0].navLink, Find<zNavLink>(kLink));
  EXPECT_EQ(eval.steps[1].navLink, Find<zNavLink>(kLink));
  EXPECT_EQ(eval.steps[2].destination.x, 3.7f);
}

TEST_F(PathStepTest, AJumpLinkJumpsFromItsStartAndFromItsEndOnlyWhenItsActionIsBothWay) {
  struct Case {
    u32 flags;
    bool fromStart;
    eNavLinkActionCode exit;
  };
  const u32 both = zNavLink::kEnabled | zNavLink::kBothWay | zNavLink::kRequiresJump;
  // The four links can be passed from both ends, but that does not extend to the action. From the
  // end marker a jump link is merely walked, unless kActionBothWay is set too.
  const Case cases[] = {{both, true, eNavLinkActionCode_Jump},
                        {both, false, eNavLinkActionCode_None},
                        {both | zNavLink::kActionBothWay, false, eNavLinkActionCode_Jump},
                        {zNavLink::kEnabled | zNavLink::kBothWay | zNavLink::kRequiresSwing, true,
                         eNavLinkActionCode_Swing}};
  std::vector<World::EntityHandleBase*> handles;
  // A case gets a row of its own, 3 apart in z, with uids counted up from the constants. Markers
  // go by two: row 2 uses 0x6124 and 0x6125.
  for (u64 i = 0; i < 4; ++i) {
    const float z = 3.0f * static_cast<float>(i);
    handles.push_back(Net(kNet + i, NavTest::Moved(Tools::GridWallNet(4, 1), 0, z)));
    handles.push_back(Marker(kM1 + 2 * i, {1.6f, 0, z + 0.3f}));
    handles.push_back(Marker(kM1 + 2 * i + 1, {2.6f, 0, z + 0.3f}));
    handles.push_back(Link(kLink + i, kM1 + 2 * i, kM1 + 2 * i + 1, cases[i].flags));
  }
  Begin(handles);
  for (u64 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const float z = 3.0f * static_cast<float>(i);
    const xVec3 west{0.2f, 0, z + 0.5f}, east{3.8f, 0, z + 0.5f};
    // Triangles 2 and 4 are joined by the row's link alone, so the order of the two nodes decides
    // from which end it is taken.
    const zSearchPath path = PathOf(Map(kNet + i), c.fromStart ? std::vector<int>{2, 4} : std::vector<int>{4, 2});
    eval.SetNewPath(c.fromStart ? &west : &east, c.fromStart ? &east : &west, kRadius, &path);
    ASSERT_EQ(eval.totalSteps, 3);
    EXPECT_EQ(eval.steps[0].destination.x, c.fromStart ? 1.6f : 2.6f) << "entry at the near marker";
    EXPECT_EQ(eval.steps[1].destination.x, c.fromStart ? 2.6f : 1.6f);
    // The action belongs to the step that ends at the far marker. The step up to the near marker
    // is an ordinary walk, and so is the last one.
    EXPECT_EQ(Actions(), (std::vector<eNavLinkActionCode>{eNavLinkActionCode_None, c.exit, eNavLinkActionCode_None}));
  }
}

class GroupStepTest : public PathStepTest {
 protected:
  // Three nets in a row with gaps, in a group; links A -> B and B -> C.
  void StartRow(u32 firstFlags) {
    // The nets cover x 0 to 2, 3 to 5 and 6 to 8. On the group's map a node stands for a whole
    // net, so the path 0, 1, 2 leads from A over B to C.
    Begin({Net(kNet, Tools::GridWallNet(2, 2)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(2, 2), 3)),
           Net(kNetC, NavTest::Moved(Tools::GridWallNet(2, 2), 6)), Group(kGroup, {kNet, kNetB, kNetC}),
           Marker(kM1, {1.8f, 0, 1}), Marker(kM2, {3.2f, 0, 1}), Marker(kM3, {4.8f, 0, 1}),
           Marker(kM4, {6.2f, 0, 1}), Link(kLink, kM1, kM2, firstFlags),
           Link(kLink2, kM3, kM4, zNavLink::kEnabled | zNavLink::kRequiresJump)});
    const xVec3 from{0.5f, 0, 1}, dest{7.5f, 0, 1};
    const zSearchPath path = PathOf(Map(kGroup), {0, 1, 2});
    eval.SetNewPath(&from, &dest, kRadius, &path);
  }
};

TEST_F(GroupStepTest, AGroupPathOverTwoLinksHasFiveStepsTraversingEachNet) {
  StartRow(zNavLink::kEnabled | zNavLink::kRequiresJump);
  const auto tw = eNavLinkActionCode_TraverseWallnet, jump = eNavLinkActionCode_Jump;
  EXPECT_EQ(Actions(), (std::vector<eNavLinkActionCode>{tw, jump, tw, jump, tw}));
  // A link gives two steps, one to its near marker and one to its far marker, and the destination
  // gives the last: 2 * 2 + 1 = 5.
  const float xs[] = {1.8f, 3.2f, 4.8f, 6.2f, 7.5f};
  for (int i = 0; i < eval.totalSteps; ++i) EXPECT_EQ(eval.steps[i].destination.x, xs[i]) << i;
  EXPECT_EQ(eval.steps[0].navLink, nullptr) << "entries carry no link";
  EXPECT_EQ(eval.steps[1].navLink, Find<zNavLink>(kLink));
}

TEST_F(GroupStepTest, ALinkTakenOnlyForAnActionItDoesNotHaveAddsNoSteps) {
  // kGroupActionOnly is set but no action such as a jump, so the first link yields neither of its
  // steps. The path then begins with the way to the second link at x = 4.8, and 5 steps become 3.
  StartRow(zNavLink::kEnabled | zNavLink::kGroupActionOnly);
  EXPECT_EQ(Actions(), (std::vector<eNavLinkActionCode>{eNavLinkActionCode_None, eNavLinkActionCode_Jump,
                                                        eNavLinkActionCode_TraverseWallnet}));
  EXPECT_EQ(eval.steps[0].destination.x, 4.8f);
}

TEST_F(PathStepTest, CrossingPointsStayWithinTheMiddleOfTheSharedEdge) {
  // Two squares of four sharing the edge x = 4, z 0..4, a walking link across.
  Begin({Net(kNet, NavTest::Scaled(Tools::GridWallNet(1, 1), 4)),
         Net(kNetB, NavTest::Moved(NavTest::Scaled(Tools::GridWallNet(1, 1), 4), 4)), Group(kGroup, {kNet, kNetB}),
         Marker(kM1, {3.5f, 0, 2}), Marker(kM2, {4.5f, 0, 2}), Link(kLink, kM1, kM2, zNavLink::kEnabled)});
  const zWallNet* a = Find<zWallNet>(kNet);
  const xVec3 from{1, 0, 2}, dest{7, 0, 2};
  const zSearchPath path = PathOf(Map(kGroup), {0, 1});
  eval.SetNewPath(&from, &dest, kRadius, &path);
  // The three steps are the link's two markers and the destination. The user stays at x = 1, far
  // from the first marker, so the evaluator does not move on during the loop.
  ASSERT_EQ(eval.totalSteps, 3);
  // The edge is 4 long and the outer fifth at either end is kept clear, which leaves z 0.8 to 3.2.
  // A user at z = -10 is held to that range, and one at z = 2 crosses at 2.
  for (float userZ : {-10.0f, 0.0f, 0.3f, 2.0f, 3.9f, 4.0f, 30.0f}) {
    SCOPED_TRACE(userZ);
    const xVec3 at{1.0f, 0, userZ};
    xVec3 goal;
    eNavLinkActionCode code;
    ASSERT_EQ(eval.EvaluatePath(&at, a, &goal, kRadius, &code), ePathEvalResult_Ok);
    // The goal is set about 0.01 beside the edge, so the test allows a little more than that but
    // refuses a point exactly on it.
    EXPECT_NEAR(goal.x, 4.0f, 0.011f);
    EXPECT_NE(goal.x, 4.0f) << "just off the edge";
    EXPECT_GE(goal.z, 0.8f - 1e-5f);
    EXPECT_LE(goal.z, 3.2f + 1e-5f);
    if (userZ > 0.8f && userZ < 3.2f) {
      EXPECT_NEAR(goal.z, userZ, 1e-5f);
    }
  }
  // The last step looks for no crossing: its destination, and nothing next.
  eval.ForceAdvance();
  eval.ForceAdvance();
  ASSERT_EQ(eval.currentStep, 2);
  const xVec3 at{1, 0, 2};
  xVec3 goal;
  eNavLinkActionCode code;
  EXPECT_EQ(eval.EvaluatePath(&at, a, &goal, kRadius, &code), ePathEvalResult_Ok);
  EXPECT_EQ(goal.x, 7.0f);
  EXPECT_FALSE(eval.NextAction(&code));
  EXPECT_FALSE(eval.NextPos(&goal));
}

TEST_F(PathStepTest, ACrossingLinkWithoutASharedEdgeGivesNoConnection) {
  Begin({Net(kNet, Tools::GridWallNet(2, 2)), Net(kNetB, NavTest::Moved(Tools::GridWallNet(2, 2), 3)),
         Group(kGroup, {kNet, kNetB}), Marker(kM1, {1.8f, 0, 1}), Marker(kM2, {3.2f, 0, 1}),
         Link(kLink, kM1, kM2, zNavLink::kEnabled)});
  const xVec3 from{0.5f, 0, 1}, dest{4.5f, 0, 1};
  const zSearchPath path = PathOf(Map(kGroup), {0, 1});
  eval.SetNewPath(&from, &dest, kRadius, &path);
  xVec3 goal;
  eNavLinkActionCode code;
  EXPECT_EQ(eval.EvaluatePath(&from, Find<zWallNet>(kNet), &goal, kRadius, &code),
            ePathEvalResult_NoPath_NoConnection);
  // The failure does not use up a step: the evaluator stays at the first one.
  EXPECT_EQ(eval.currentStep, 0);
}

// --- Link costs -----------------------------------------------------------------------------------

TEST(WallNetLinkCostTest, AnEdgeExactlyTwiceTheRadiusIsImpassableAndRadiusZeroPassesEveryEdge) {
  // Triangles 0 and 3 of a row of two unit squares share the edge x = 1 of length 1.
  TestSupport::LoadedWallNet net(Tools::GridWallNet(2, 1));
  zSearchMapNode to{3, 0, nullptr};
  // The link has a target but no link data, which makes it a plain crossing from one triangle to
  // its neighbour.
  const zSearchMapLink link{&to, nullptr};
  struct Case {
    float radius;
    bool passes;
  };
  // The edge must be longer than twice the radius, not equal to it. At 0.5 the sum is exactly 1
  // and the way is closed; the next smaller float opens it.
  for (const Case& c : {Case{0.5f, false}, Case{std::nextafter(0.5f, 0.0f), true}, Case{0.0f, true}}) {
    SCOPED_TRACE(c.radius);
    zNPCSearchMapLinkCostCalculator calc;
    calc.SetStartPos(xVec3{0.75f, 0, 0.5f});
    calc.npcRadius = c.radius;
    u8 from[13] = {}, target[13] = {};
    const float cost = calc.CalculateWallNetCost(net.net.get(), &link, -1, 0, 3, from, target);
    if (!c.passes) {
      EXPECT_EQ(cost, -1.0f);
      continue;
    }
    xVec3 enter;
    // The calculator leaves the crossing point in the target's bytes, where the next link's cost
    // can start from it. Get unpacks it and answers whether there is one.
    ASSERT_TRUE(zPathFinderEnterPoint::Get(target, enter));
    EXPECT_EQ(enter.x, 1.0f);
    EXPECT_NEAR(enter.z, 0.5f, 1e-6f) << "straight across from the start";
    // With no previous triangle the way is measured from the start position: x = 0.75 to the
    // crossing at x = 1 gives 0.25.
    EXPECT_NEAR(cost, 0.25f, 1e-6f);
  }
}

TEST(WallNetLinkCostTest, ACornerNarrowerThanTheUserIsImpassableOnlyPastTheStart) {
  // A fan of three triangles round C; the middle one's far edge Q-R is a
  // wall one unit from C, so the way from the first triangle past C into
  // the third is one unit wide.
  Tools::WallNetDescription d;
  d.vertices = {{0, 0, 0}, {1.5f, 0, 0.5f}, {0.5f, 0, 1}, {-0.5f, 0, 1}, {-1.5f, 0, 0.5f}};  // C S R Q P
  // The way goes through the middle triangle C Q R and leaves it by C-R, which is about 1.118
  // long. A radius of 0.5 fits through that edge, so a refusal must come from the unit between C
  // and the wall.
  d.triangles = {{0, 4, 3}, {0, 3, 2}, {0, 2, 1}};
  d.bounds = {{0, 5}};
  TestSupport::LoadedWallNet net(d);
  ASSERT_EQ(net->GetNumberOfTriangles(), 3);
  zSearchMapNode to{2, 0, nullptr};
  const zSearchMapLink link{&to, nullptr};
  struct Case {
    float radius;
    int prevTri;
    bool passes;
  };
  // At radius 0.5 the user needs the full unit and is refused, while 0.45 needs 0.9 and passes.
  // With -1 there is no previous triangle: the path starts in the middle one, so it does not turn
  // past C and the corner is not measured.
  const Case cases[] = {{0.5f, 0, false}, {0.45f, 0, true}, {0.5f, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " from " << c.prevTri);
    zNPCSearchMapLinkCostCalculator calc;
    calc.SetStartPos(xVec3{0, 0, 0.6f});
    calc.npcRadius = c.radius;
    u8 from[13] = {}, target[13] = {};
    const float cost = calc.CalculateWallNetCost(net.net.get(), &link, c.prevTri, 1, 2, from, target);
    EXPECT_EQ(cost == -1.0f, !c.passes) << cost;
  }
}

TEST_F(PathFinderTest, NPCLinkCostsCloseDisabledLinksAndMapsOfAnyOtherSource) {
  Start({Net(kNet, Tools::GridWallNet(3, 1)), Marker(kM1, {0.7f, 0, 0.2f}), Marker(kM2, {1.2f, 0, 0.7f}),
         Link(kLink, kM1, kM2, zNavLink::kBothWay)});
  const zSearchMap* map = Map(kNet);
  ASSERT_NE(map, nullptr);
  zNPCSearchMapLinkCostCalculator calc;
  calc.SetStartPos(xVec3{0.7f, 0, 0.2f});
  calc.npcRadius = 0.1f;
  const zSearchMapNode* node0 = map->nodes;
  const zSearchMapLink* viaLink = nullptr;
  // Crossings between neighbouring triangles carry no link data, so a link that has some is the
  // navigation link.
  for (int l = 0; l < node0->linkCount; ++l)
    if (node0->links[l].linkData) viaLink = node0->links + l;
  ASSERT_NE(viaLink, nullptr);
  u8 u1[13] = {}, u2[13] = {};
  EXPECT_EQ(calc.CalculateCost(map, nullptr, node0, viaLink, u1, u2), -1.0f) << "disabled";
  zEntEvent(kLink, eEvent_On, nullptr);
  // The start is at the link's first marker, so the cost is just the way to the second: 0.5 in x
  // and 0.5 in z, about 0.707.
  EXPECT_NEAR(calc.CalculateCost(map, nullptr, node0, viaLink, u1, u2), std::hypot(0.5f, 0.5f), 1e-5f);

  // The same node and links on a map of some other source.
  zSearchMap other = *map;
  other.source = Find<zNavLink>(kLink);
  for (int l = 0; l < node0->linkCount; ++l)
    EXPECT_EQ(calc.CalculateCost(&other, nullptr, node0, node0->links + l, u1, u2), -1.0f) << l;
}

}  // namespace path_finder_test
