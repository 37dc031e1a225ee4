/*
 * Finds routes over wall nets and feeds them to their user one goal at a time. FindPath picks a
 * level: within one net it takes a straight line or searches triangles, and between nets of a
 * group it searches the group's map. A search ends in SearchDone, which hands the path to the
 * evaluator of that level, and EvaluatePath reports Searching until then. While a group path is
 * followed, each crossing of a net becomes a smaller net path of its own. searchLevel says what is
 * being searched, evalLevel which evaluator is in use, and highestEvalLevel what kind of path was
 * requested.
 */
#include "Game/AI/zPathFinder.h"

#include "Engine/Memory/Memory.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <algorithm>
#include <cmath>

namespace {

// The first group of the scene (in list order) holding both nets.
zWallNetGroup* GroupOf(const zWallNet* a, const zWallNet* b) {
  // Two nets with no group in common give null, and FindPath then leaves the request without a
  // path.
  zScene* scene = globals.sceneCur;
  if (!scene) return nullptr;
  for (xBase* o = scene->baseInfo[zWallNetGroup::kRTTID].entz.head; o; o = zSceneObjectList::Next(o)) {
    auto* group = dynamic_cast<zWallNetGroup*>(o);
    if (group && group->GetIndexOfWallNet(a) >= 0 && group->GetIndexOfWallNet(b) >= 0) return group;
  }
  return nullptr;
}

zSearchMapNode* NodeWithId(const zSearchMap* map, int id) {
  // The id is a triangle in a net's map and a net's index in a group's map. Null means that the
  // map has no such node.
  for (zSearchMap::NodeIterator it(map); !it.IsDone(); it.Next())
    if (it.Current()->id == id) return it.Current();
  return nullptr;
}

}  // namespace

// --- Heuristics and node look-up ----------------------------------------------------------------

float zPathFinderNavMeshHeuristicCalculator::CalculateHeuristic(const zSearchMap* map, const zSearchMapNode* from,
                                                                const zSearchMapNode*) const {
  const auto* net = dynamic_cast<const zWallNet*>(map->source);
  if (!net) return 0.0f;
  xVec3 centre;
  net->FindTriangleCenter(from->id, centre);
  const xVec3 d = goal - centre;
  // The largest distance along one axis, which is never more than the straight line: an offset of
  // (3, 1, -4) gives 4, against about 5.1. The goal member must be set before the search starts,
  // as the end node is not used.
  return std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
}

float zPathFinderNavMeshGroupHeuristicCalculator::CalculateHeuristic(const zSearchMap* map, const zSearchMapNode* from,
                                                                     const zSearchMapNode* to) const {
  const auto* group = dynamic_cast<const zWallNetGroup*>(map->source);
  // The node ids are net indices within the group, so the distance is looked up for a pair of
  // nets.
  return group ? group->LookupHausdorffDistance(from->id, to->id) : 0.0f;
}

zSearchMapNode* zPathFinderNodeFinder::FindNode(const xVec3* pos, const zSearchMap* map) {
  if (!map || !map->source) return nullptr;
  // A map is built over one net or over a group, and the type of its source tells how to read its
  // node ids.
  switch (map->source->baseType) {
    case zWallNet::kRTTID:
      return FindNavMeshNode(pos, map);
    case zWallNetGroup::kRTTID:
      return FindNavMeshGroupNode(pos, map);
    default:
      return nullptr;
  }
}

zSearchMapNode* zPathFinderNodeFinder::FindNavMeshNode(const xVec3* pos, const zSearchMap* map) {
  const auto* net = dynamic_cast<const zWallNet*>(map->source);
  const int tri = net ? net->FindTriangleIDXZ(*pos) : zWallNet::kNoTriangle;
  // A position off the net has no triangle and so no node, which makes FindWallNetPath fall back
  // to a straight path.
  return tri == zWallNet::kNoTriangle ? nullptr : NodeWithId(map, tri);
}

zSearchMapNode* zPathFinderNodeFinder::FindNavMeshGroupNode(const xVec3* pos, const zSearchMap* map) {
  const auto* group = dynamic_cast<const zWallNetGroup*>(map->source);
  const zWallNet* net = group ? group->FindWallNetWithPos(*pos, nullptr) : nullptr;
  const int index = net ? group->GetIndexOfWallNet(net) : -1;
  return index < 0 ? nullptr : NodeWithId(map, index);
}

// --- Set-up ---------------------------------------------------------------------------------------

void zPathFinder::Setup(xBase* user) {
  // The strategy is made once and kept by later calls. If it cannot be created or initialised it
  // stays null, and both FindPath overloads then return at once.
  if (!strategy) {
    strategy = zBTFactory::Create<zSearchStrategyAStar>();
    if (strategy && !strategy->Init(kSearchRecords)) {
      zBTFactory::Destroy(strategy);
      strategy = nullptr;
    }
  }
  observer = zSearchObserver::Bind<zPathFinder, &zPathFinder::SearchDone>(this);
  owner = user;
  wallNetEvaluator.Setup(user);
  wallNetGroupEvaluator.Setup(user);
}

void zPathFinder::SetCostCalculator(zPathFinderSearchMapLinkCostCalculator* calculator) {
  costCalculator = calculator;
  // The strategy gets the calculator only if it exists already, so Setup has to come before this
  // call.
  if (strategy) strategy->SetCostCalculator(calculator);
}

void zPathFinder::CancelSearch() {
  if (strategy) zSearchManager::AbortSearch(strategy);
}

// Clears the levels and nets of the last request, so a FindPath that gives up early leaves no path
// to follow. It also sets the user type back to the player's, which is why FindPath stores its own
// type after this call.
void zPathFinder::Reset() {
  if (strategy) strategy->Reset();
  searchLevel = highestEvalLevel = evalLevel = ePathLevel_None;
  wallNetUserType = eWallNetUserType_Player;
  sourceWN = goalWN = nullptr;
}

void zPathFinder::Cleanup() {
  // The search is aborted before the strategy it runs on is destroyed.
  CancelSearch();
  wallNetEvaluator.Cleanup();
  wallNetGroupEvaluator.Cleanup();
  if (strategy) {
    strategy->Cleanup();
    zBTFactory::Destroy(strategy);
  }
  // With a null strategy, later requests return early until Setup makes a new one.
  strategy = nullptr;
}

// --- Requests -------------------------------------------------------------------------------------

void zPathFinder::FindPath(const xVec3* start, const xVec3* end, float npcRadius, eWallNetUserType userType) {
  if (!strategy) return;
  Reset();
  wallNetUserType = userType;
  currentPos = source = *start;
  currentGoal = *end;
  sourceWN = zIWallNet::FindWallNet(*start, userType, owner, nullptr, true);
  zWallNet* goal = zIWallNet::FindWallNet(*end, userType, owner, nullptr, true);
  if (!goal) {
    // The end is off every net: head for the nearest wall of the owner's
    // group, or of its own net.
    zNPCBase* npc = zNPCBaseFrom(owner);
    xVec3 closest;
    // An NPC with a group looks only at the group's walls; its own net is tried only when it has
    // no group. The goal moves to the wall only if one is found.
    if (zWallNetGroup* group = npc ? npc->GetWallNetGroup() : nullptr) {
      if (group->FindClosestBoundEdgeIDXZ(*end, &closest, nullptr, nullptr, nullptr, nullptr, &goal))
        currentGoal = closest;
    } else if ((goal = npc ? npc->GetWallNet() : nullptr) != nullptr) {
      if (goal->FindClosestBoundEdgeIDXZ(*end, &closest, nullptr, nullptr, nullptr, nullptr)) currentGoal = closest;
    }
  }
  goalWN = goal;
  const xVec3 fixedEnd = currentGoal;
  // Nets that differ and share no group start nothing, and EvaluatePath then reports InvalidSetup.
  if (sourceWN && goalWN) {
    if (sourceWN == goalWN) {
      FindWallNetPath(sourceWN, start, &fixedEnd, npcRadius, false);
      // Records that the whole route lies in one net, so that EvaluatePath does not take it for
      // one leg of a group path.
      highestEvalLevel = ePathLevel_WallNet;
    } else if (const zWallNetGroup* group = GroupOf(sourceWN, goalWN)) {
      FindWallNetGroupPath(group, start, &fixedEnd);
      highestEvalLevel = ePathLevel_WallNetGroup;
    }
  } else if (goalWN) {
    // From off the nets: straight onto the goal's net.
    FindWallNetPath(goalWN, start, &fixedEnd, npcRadius, true);
    highestEvalLevel = ePathLevel_WallNet;
  }
}

// Trusts the caller's position for the starting net instead of looking it up, and has no fallback
// to a wall: if either end is off the nets there is no path, and EvaluatePath reports
// OutsideOfWallNet.
void zPathFinder::FindPath(const zWallNetPosition* start, const xVec3* end, float npcRadius,
                           eWallNetUserType userType) {
  if (!strategy) return;
  Reset();
  wallNetUserType = userType;
  currentPos = source = start->curPos;
  currentGoal = *end;
  sourceWN = start->isOnWallNet ? start->curWallNet : nullptr;
  goalWN = zIWallNet::FindWallNet(*end, userType, owner, nullptr, true);
  if (!sourceWN || !goalWN) return;
  if (sourceWN == goalWN) {
    FindWallNetPath(sourceWN, &source, end, npcRadius, false);
    highestEvalLevel = ePathLevel_WallNet;
  } else if (const zWallNetGroup* group = GroupOf(sourceWN, goalWN)) {
    FindWallNetGroupPath(group, &source, end);
    highestEvalLevel = ePathLevel_WallNetGroup;
  }
}

bool zPathFinder::StartSearch(const zSearchMap* map, const zSearchMapNode* start, const zSearchMapNode* end,
                              ePathLevel level) {
  strategy->Prepare(map, start, end);
  // Stops the previous path from being followed while the new one is searched.
  evalLevel = ePathLevel_None;
  // A refused search leaves the request without a path: users retry as
  // they do when there is none.
  searchLevel = zSearchManager::RunSearch(strategy, &observer) ? level : ePathLevel_None;
  return searchLevel != ePathLevel_None;
}

// Sweeps a circle of the NPC's radius along the line from start to end. If nothing is in the way,
// the path is ready at once and no search is run.
void zPathFinder::FindWallNetPath(const zWallNet* wn, const xVec3* start, const xVec3* end, float npcRadius,
                                  bool forceStraightLinePath) {
  bool intersect = false;
  if (!forceStraightLinePath) {
    boundRadius = npcRadius;
    xVec3 dir = *end - *start;
    const float distance = std::sqrt(dir.dot(dir));
    // Very short distances count as clear, which also avoids dividing by a length near zero.
    if (distance > kMinStraightDistance) {
      dir = dir * (1.0f / distance);
      zWallNetPositionXZ at;
      at.SetupPosition(*start, wn);
      zWallNetCollis collis{};
      intersect = zIWallNet::IntersectsSweptCircle(wn, &at, &dir, npcRadius, distance, collis, false);
    }
  }
  const zSearchMap* map = zSearchManager::GetMap(wn->id);
  const zSearchMapNode* startNode = zPathFinderNodeFinder::FindNode(start, map);
  const zSearchMapNode* endNode = zPathFinderNodeFinder::FindNode(end, map);
  // A search needs an obstacle, two different nodes and a cost calculator. If one of them is
  // missing, the straight path below is used instead.
  if (!forceStraightLinePath && intersect && startNode && endNode && startNode != endNode && costCalculator) {
    // The calculator and the heuristic hold the data of one request, so they are filled before the
    // search can read them.
    costCalculator->SetStartPos(*start);
    costCalculator->npcRadius = npcRadius;
    wallNetHeuristicCalculator.goal = *end;
    strategy->SetHeuristicCalculator(&wallNetHeuristicCalculator);
    StartSearch(map, startNode, endNode, ePathLevel_WallNet);
    return;
  }
  // The straight path has a single step, the end node, and the evaluator gets the exact start and
  // end positions.
  wallNetPath.Clear();
  wallNetPath.map = map;
  wallNetPath.AddStep(endNode, nullptr);
  wallNetPath.EndPath();
  wallNetEvaluator.SetNewPath(start, end, boundRadius, &wallNetPath);
  searchLevel = ePathLevel_None;
  // Ready without a search, so the next EvaluatePath can follow it.
  evalLevel = ePathLevel_WallNet;
}

void zPathFinder::FindWallNetGroupPath(const zWallNetGroup* group, const xVec3* start, const xVec3* end) {
  const zSearchMap* map = zSearchManager::GetMap(group->id);
  // Each early return leaves the levels as Reset set them, so the user sees a request without a
  // path.
  if (!map || !costCalculator) return;
  const zSearchMapNode* startNode = zPathFinderNodeFinder::FindNode(start, map);
  const zSearchMapNode* endNode = zPathFinderNodeFinder::FindNode(end, map);
  if (!startNode || !endNode) return;
  costCalculator->SetStartPos(*start);
  strategy->SetHeuristicCalculator(&wallNetGroupHeuristicCalculator);
  StartSearch(map, startNode, endNode, ePathLevel_WallNetGroup);
}

// Called through the observer. If no path was found, evalLevel stays None as StartSearch left it,
// and EvaluatePath answers that there is none.
void zPathFinder::SearchDone() {
  const bool found = strategy && strategy->IsPathFound();
  if (searchLevel == ePathLevel_WallNet && found) {
    strategy->GetPath(&wallNetPath, &currentPos);
    if (wallNetPath.IsValid()) {
      // currentPos is where the user was at its last EvaluatePath, not where the request was made,
      // so a user that moved during the search starts from its newer position.
      wallNetEvaluator.SetNewPath(&currentPos, &currentGoal, boundRadius, &wallNetPath);
      evalLevel = ePathLevel_WallNet;
    } else {
      wallNetEvaluator.SetNewPath(nullptr, nullptr, boundRadius, nullptr);
    }
  } else if (searchLevel == ePathLevel_WallNetGroup && found) {
    strategy->GetPath(&wallNetGroupPath, &currentPos);
    if (wallNetGroupPath.IsValid()) {
      wallNetGroupEvaluator.SetNewPath(&currentPos, &currentGoal, boundRadius, &wallNetGroupPath);
      evalLevel = ePathLevel_WallNetGroup;
    } else {
      wallNetGroupEvaluator.SetNewPath(nullptr, nullptr, boundRadius, nullptr);
    }
  }
  // Cleared last, since the tests above need it to know which kind of search has ended.
  searchLevel = ePathLevel_None;
}

// --- Evaluation -----------------------------------------------------------------------------------

ePathEvalResult zPathFinder::FollowGroup(const xVec3* currPos, xVec3* currGoal, float npcRadius,
                                         eNavLinkActionCode* actionCode, bool compareNets) {
  // Results go into locals first, so the caller's goal and action stay untouched while a new leg
  // is being prepared.
  xVec3 tempGoal = *currPos;
  eNavLinkActionCode tempActionCode = eNavLinkActionCode_None;
  const ePathEvalResult r = wallNetGroupEvaluator.EvaluatePath(currPos, sourceWN, &tempGoal, npcRadius, &tempActionCode);
  if (tempActionCode != eNavLinkActionCode_TraverseWallnet) {
    *currGoal = tempGoal;
    *actionCode = tempActionCode;
    return r;
  }
  // The group step asks for a net to be crossed, so the way to its goal is planned as a net path
  // from the current position.
  zWallNet* startWN = zIWallNet::FindWallNet(*currPos, wallNetUserType, owner, nullptr, true);
  zWallNet* endWN = zIWallNet::FindWallNet(tempGoal, wallNetUserType, owner, nullptr, true);
  if (!startWN || !endWN) return ePathEvalResult_NoPath_OutsideOfWallNet;
  // Asked for only when the group path is followed directly; after a finished leg, the two
  // positions may lie on different nets.
  if (compareNets && startWN != endWN) return ePathEvalResult_NoPath_NoConnection;
  currentGoal = tempGoal;
  FindWallNetPath(startWN, currPos, &currentGoal, npcRadius, false);
  // Reported even if the leg came out as a ready straight line; the next EvaluatePath then follows
  // it. highestEvalLevel still names the group, so the leg's end leads back here.
  return ePathEvalResult_Searching;
}

ePathEvalResult zPathFinder::EvaluatePath(const xVec3* currPos, xVec3* currGoal, float npcRadius,
                                          eNavLinkActionCode* actionCode) {
  // Stored even while a search runs, because SearchDone starts the path from it.
  currentPos = *currPos;
  if (searchLevel != ePathLevel_None) return ePathEvalResult_Searching;
  // With both nets known, the failure lies in the search or in a missing common group; otherwise
  // one end was off the nets.
  if (evalLevel == ePathLevel_None)
    return sourceWN && goalWN ? ePathEvalResult_NoPath_InvalidSetup : ePathEvalResult_NoPath_OutsideOfWallNet;
  if (highestEvalLevel == ePathLevel_WallNet)
    return wallNetEvaluator.EvaluatePath(currPos, sourceWN, currGoal, npcRadius, actionCode);
  if (evalLevel == ePathLevel_WallNetGroup) return FollowGroup(currPos, currGoal, npcRadius, actionCode, true);
  // A wall-net leg inside a group path; at its end the group goes on.
  xVec3 tempGoal = *currPos;
  eNavLinkActionCode tempActionCode = eNavLinkActionCode_None;
  // The end of a leg is not the end of the route, so its result is held back and the group gives
  // the next goal in the same call.
  const ePathEvalResult r = wallNetEvaluator.EvaluatePath(currPos, sourceWN, &tempGoal, npcRadius, &tempActionCode);
  if (r != ePathEvalResult_PathEnd) {
    *currGoal = tempGoal;
    *actionCode = tempActionCode;
    return r;
  }
  return FollowGroup(currPos, currGoal, npcRadius, actionCode, false);
}

// Looks ahead in a group path without advancing it. It answers false during a search, without a
// path, and for a route within one net.
bool zPathFinder::GetNextWNGStep(xVec3* nextGoal, eNavLinkActionCode* actionCode) const {
  if (searchLevel != ePathLevel_None || evalLevel == ePathLevel_None || highestEvalLevel == ePathLevel_WallNet)
    return false;
  return wallNetGroupEvaluator.NextAction(actionCode) && wallNetGroupEvaluator.NextPos(nextGoal);
}

bool zPathFinder::ForceWNGAdvanceToNextStep() {
  if (searchLevel == ePathLevel_None && evalLevel != ePathLevel_None && highestEvalLevel != ePathLevel_WallNet) {
    // Drops the current leg, so the next EvaluatePath asks the group for its new step. The
    // function returns true even when there was no group path to advance.
    evalLevel = ePathLevel_WallNetGroup;
    wallNetGroupEvaluator.ForceAdvance();
  }
  return true;
}

// --- The services ---------------------------------------------------------------------------------

namespace {

// A path finder with the link costs of its owner: an NPC's, else a player's.
struct OwnedPathFinder : zPathFinder {
  // Both calculators live inside the finder, so the pointer given to SetCostCalculator stays valid
  // as long as the finder does.
  zNPCSearchMapLinkCostCalculator npcCosts;
  zPlayerAISearchMapLinkCostCalculator playerCosts;
};

class PathFinderServices : public zPathFinderServices {
 public:
  zIPathFinder* Create(xBase* owner) override {
    auto* made = new (Memory::GlobalHeap, eMemMgrTag_AI) OwnedPathFinder;
    // Setup comes first because it makes the strategy that the calculator is then passed on to.
    made->Setup(owner);
    if (zNPCBase* npc = zNPCBaseFrom(owner)) {
      made->npcCosts.npcBase = npc;
      made->SetCostCalculator(&made->npcCosts);
    } else {
      made->playerCosts.thePlayer = owner;
      made->SetCostCalculator(&made->playerCosts);
    }
    return made;
  }
  void Release(zIPathFinder* finder) override {
    if (!finder) return;
    // The casts lead back to the type that Create allocated, so only finders made by Create may be
    // released here.
    Memory::Delete(Memory::GlobalHeap, static_cast<OwnedPathFinder*>(static_cast<zPathFinder*>(finder)));
  }
};

PathFinderServices gPathFinderServices;

}  // namespace

// Registers a static object, so nobody has to free it.
void zPathFinderRegisterServices() { zServices::Register(&gPathFinderServices); }
