// The link costs of path searches. The path finder's calculator prices a
// wall-net link by the walk through the triangles (where the path enters a
// triangle, where it leaves it, whether the user fits through the edge and
// past the corner) and a group link by the distance table of the group; the
// users' calculators close the links they cannot take and price the rest so.
// A cost of -1 makes a link impassable.
//
//   zNPCSearchMapLinkCostCalculator costs;
//   costs.npcBase = npc;
//   pathFinder.SetCostCalculator(&costs);
//
// Main thread only.
#pragma once

#include "Game/AI/zSearchMap.h"

struct zWallNet;
class zWallNetGroup;
class zNPCBase;

// What a wall-net search keeps in each search record: where the path enters
// that record's triangle, and whether it is set.
struct zPathFinderEnterPoint {
  static void Set(void* userData, const xVec3& point);
  // False (out untouched) while the point is not set.
  static bool Get(const void* userData, xVec3& out);
};

class zPathFinderSearchMapLinkCostCalculator : public zSearchMapLinkCostCalculator {
 public:
  void SetStartPos(const xVec3& pos) { startPos = pos; }
  // prevTri is -1 when fromTri is the search's start; userData1 is the from
  // record's, userData2 the record's of the link's target.
  float CalculateWallNetCost(const zWallNet* wn, const zSearchMapLink* link, int prevTri, int fromTri, int toTri,
                             void* userData1, void* userData2) const;
  float CalculateWallNetGroupCost(const zWallNetGroup* group, int from, int to) const;

  xVec3 startPos;   // not set by construction
  float npcRadius;  // not set by construction
};

// The costs of an NPC's searches: disabled links and links that need a
// swing are closed.
class zNPCSearchMapLinkCostCalculator : public zPathFinderSearchMapLinkCostCalculator {
 public:
  float CalculateCost(const zSearchMap* map, const zSearchMapNode* from, const zSearchMapNode* to,
                      const zSearchMapLink* link, void* user1, void* user2) const override;

  zNPCBase* npcBase = nullptr;
};

// The costs of an AI-driven player's searches: disabled links are closed
// (every player can jump).
class zPlayerAISearchMapLinkCostCalculator : public zPathFinderSearchMapLinkCostCalculator {
 public:
  float CalculateCost(const zSearchMap* map, const zSearchMapNode* from, const zSearchMapNode* to,
                      const zSearchMapLink* link, void* user1, void* user2) const override;

  xBase* thePlayer = nullptr;
};
