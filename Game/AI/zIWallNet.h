// The wall-net queries the NPCs and cover spots ask: random points on a net
// or around a position, a circle and a swept circle against the walls, and
// the net under a point. They stand on the wall-net operations of
// Game/AI/zWallNet.h.
//
//   xVec3 p;
//   if (zIWallNet::FindRandomPositionOnWallNetXZ(&at, 3.0f, p)) ...    // p in clear line from at
//   zWallNetCollis collis{};
//   collis.calculateNormal = collis.calculateExactPoint = true;
//   if (zIWallNet::IntersectsSweptCircle(net, &at, &dir, 0.5f, 4.0f, collis, true)) ... collis.movableDist ...
//   int tri;
//   zWallNet* under = zIWallNet::FindWallNet(pos, eWallNetUserType_NPC, npc, &tri, true);
//
// Main thread only.
#pragma once

#include "Game/AI/zWallNet.h"

// What a swept circle met: up to 8 walls, the nearest of them, and how far
// the circle can travel. The caller clears the record and sets the request
// bits before the query; the query does not reset numberOfCollisions.
struct zWallNetCollis {
  static constexpr u32 kMaxCollisions = 8;
  xVec3 collisionPoints[kMaxCollisions];
  xVec3 collisionNormals[kMaxCollisions];
  s32 triIDs[kMaxCollisions];
  s32 edgeIDs[kMaxCollisions];
  float collisionDist[kMaxCollisions];
  u32 numberOfCollisions;
  u32 closestCollision;
  xVec3 endPoint;
  float sweepDist;
  float movableDist;
  const zWallNet* wallNet;
  bool calculateDistance : 1;
  bool calculateNormal : 1;
  bool calculateExactPoint : 1;
  bool consumed : 1;
  bool hitIt : 1;
};

class zIWallNet {
 public:
  static constexpr int kRandomTries = 10;

  // A point around center on the net in clear line from it (after 10 failed
  // tries, center itself): true. False, output untouched, when center is not
  // on the net.
  static bool FindRandomPositionOnWallNetXZ(const zWallNet* wallNet, const xVec3& center, float radius,
                                            xVec3& oRandomPosition);
  static bool FindRandomPositionOnWallNetXZ(const zWallNetPositionXZ* center, float radius, xVec3& oRandomPosition);
  // A point uniformly distributed on a uniformly chosen triangle; false,
  // output untouched, for a net without triangles.
  static bool FindRandomPositionOnWallNetXZ(const zWallNet* wallNet, xVec3& oRandomPosition);
  // Whether a circle around the position touches a wall. The walk from the
  // position's triangle ends, false, at a triangle it visited before.
  static bool IntersectsCircle(const zWallNet* wallNet, const zWallNetPositionXZ* circleCenter, float circleR);
  // The walls a swept circle meets, walking across every edge it crosses
  // from the start's triangle; ignoreLinkEdges keeps link edges (even one
  // without a neighbour) from counting as walls.
  static bool IntersectsSweptCircle(const zWallNet* wallNet, const zWallNetPositionXZ* swcStart, const xVec3* swcDir,
                                    float swcRadius, float swcDistance, zWallNetCollis& collis,
                                    bool ignoreLinkEdges);
  // The net under pos for the user; onlyActive skips nets that are off.
  static zWallNet* FindWallNet(const xVec3& pos, eWallNetUserType type, xBase* user, int* outTriID,
                               bool onlyActive);
};
