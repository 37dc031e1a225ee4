// The path finder of one moving user (an NPC's move-to behaviour, or an
// AI-driven player's move-to action). A request picks the wall net or the
// wall-net group holding both ends, tries a straight line first and
// otherwise starts a background A* search through the search manager; the
// path found goes to one of two step evaluators, and every frame after that
// an evaluation gives the point to head for and how to travel to it. A path
// across a group is followed on two levels: the group path names the
// navigation links between member nets, and inside each net a wall-net leg
// leads to the next link.
//
//   zPathFinder finder;
//   finder.Setup(npc);                              // strategy and steps from the behaviour-tree pool
//   finder.SetCostCalculator(&costs);
//   finder.FindPath(&from, &to, radius, eWallNetUserType_NPC);
//   xVec3 next; eNavLinkActionCode code;
//   switch (finder.EvaluatePath(&pos, &next, radius, &code)) { ... }
//   finder.Cleanup();
//
// Main thread only.
#pragma once

#include "Game/AI/zPathFinderSearchPathEvaluator.h"
#include "Game/AI/zPathFinderServices.h"
#include "Game/AI/zSearchManager.h"
#include "Game/AI/zSearchMap.h"
#include "Game/AI/zSearchMapLinkCosts.h"

enum ePathLevel : s32 {
  ePathLevel_None = 0,
  ePathLevel_WallNet = 1,       // a path within one wall net
  ePathLevel_WallNetGroup = 2,  // a path across the member nets of a group
};

// The heuristic of wall-net searches: the largest coordinate difference
// between the goal and the centre of the node's triangle.
class zPathFinderNavMeshHeuristicCalculator : public zSearchStrategyAStar::HeuristicCalculator {
 public:
  float CalculateHeuristic(const zSearchMap* map, const zSearchMapNode* from,
                           const zSearchMapNode* to) const override;
  xVec3 goal{0, 0, 0};
};

// The heuristic of group searches: the group's distance between the members.
class zPathFinderNavMeshGroupHeuristicCalculator : public zSearchStrategyAStar::HeuristicCalculator {
 public:
  float CalculateHeuristic(const zSearchMap* map, const zSearchMapNode* from,
                           const zSearchMapNode* to) const override;
};

// The node of a map under a position: the triangle of a net's map, the
// member of a group's map; null for anything else.
class zPathFinderNodeFinder {
 public:
  static zSearchMapNode* FindNode(const xVec3* pos, const zSearchMap* map);
  static zSearchMapNode* FindNavMeshNode(const xVec3* pos, const zSearchMap* map);
  static zSearchMapNode* FindNavMeshGroupNode(const xVec3* pos, const zSearchMap* map);
};

class zPathFinder : public zIPathFinder {
 public:
  static constexpr int kSearchRecords = 256;
  static constexpr float kMinStraightDistance = 0.00001f;

  zPathFinder() = default;
  zPathFinder(const zPathFinder&) = delete;
  zPathFinder& operator=(const zPathFinder&) = delete;

  // The strategy from the behaviour-tree pool, the observer bound, both
  // evaluators set up.
  void Setup(xBase* owner);
  // Must be called before the first request.
  void SetCostCalculator(zPathFinderSearchMapLinkCostCalculator* calculator);

  void FindPath(const xVec3* start, const xVec3* end, float npcRadius, eWallNetUserType userType);
  void FindPath(const zWallNetPosition* start, const xVec3* end, float npcRadius, eWallNetUserType userType) override;
  ePathEvalResult EvaluatePath(const xVec3* currPos, xVec3* currGoal, float npcRadius,
                               eNavLinkActionCode* actionCode) override;
  bool GetNextWNGStep(xVec3* nextGoal, eNavLinkActionCode* actionCode) const override;
  bool ForceWNGAdvanceToNextStep() override;
  bool HasGoalWallNet() const override { return goalWN != nullptr; }
  void CancelSearch() override;
  // Every level None; a running search goes on, the evaluators keep their steps.
  void Reset() override;
  void Cleanup() override;
  // The observer: the path found goes to its evaluator.
  void SearchDone();

  void FindWallNetPath(const zWallNet* wn, const xVec3* start, const xVec3* end, float npcRadius,
                       bool forceStraightLinePath);
  void FindWallNetGroupPath(const zWallNetGroup* group, const xVec3* start, const xVec3* end);

  xBase* owner = nullptr;
  zSearchStrategyAStar* strategy = nullptr;
  xVec3 source{0, 0, 0};
  xVec3 currentGoal{0, 0, 0};
  xVec3 currentPos{0, 0, 0};
  float boundRadius = 0.0f;
  const zWallNet* sourceWN = nullptr;
  const zWallNet* goalWN = nullptr;
  zSearchPath wallNetPath;
  zSearchPath wallNetGroupPath;
  zSearchObserver observer;
  zPathFinderSearchMapLinkCostCalculator* costCalculator = nullptr;
  ePathLevel searchLevel = ePathLevel_None;
  ePathLevel highestEvalLevel = ePathLevel_None;
  ePathLevel evalLevel = ePathLevel_None;
  eWallNetUserType wallNetUserType = eWallNetUserType_Player;
  zPathFinderSearchPathEvaluator wallNetEvaluator;
  zPathFinderSearchPathEvaluator wallNetGroupEvaluator;
  zPathFinderNavMeshHeuristicCalculator wallNetHeuristicCalculator;
  zPathFinderNavMeshGroupHeuristicCalculator wallNetGroupHeuristicCalculator;

 private:
  // Searches the map from start to end (prepared); false when refused.
  bool StartSearch(const zSearchMap* map, const zSearchMapNode* start, const zSearchMapNode* end, ePathLevel level);
  // The group-level answer once a group step is reached (compareNets: the
  // leg must stay on one net).
  ePathEvalResult FollowGroup(const xVec3* currPos, xVec3* currGoal, float npcRadius, eNavLinkActionCode* actionCode,
                              bool compareNets);
};

// Registers the path finders of moving users with zServices::PathFinders().
void zPathFinderRegisterServices();
