/*
 * Answers NPC questions about a wall net, the mesh of triangles NPCs walk on: a random point,
 * circle contact with walls, and which net lies under a position. The circle queries start in the
 * position's current triangle and step to the neighbour across each edge the circle meets; an edge
 * with no neighbour is a wall. The random-point overloads draw either around a position, by line
 * of sight, or over the whole net. No state is kept between calls; results go back through the out
 * parameters.
 */
#include "Game/AI/zIWallNet.h"

#include "Core/x/xRand.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"

#include <cmath>

bool zIWallNet::FindRandomPositionOnWallNetXZ(const zWallNet* wallNet, const xVec3& center, float radius,
                                              xVec3& oRandomPosition) {
  zWallNetPositionXZ at;
  if (!at.SetupPosition(center, wallNet)) return false;
  return FindRandomPositionOnWallNetXZ(&at, radius, oRandomPosition);
}

bool zIWallNet::FindRandomPositionOnWallNetXZ(const zWallNetPositionXZ* center, float radius, xVec3& oRandomPosition) {
  if (!center || !center->IsOnWallNet()) return false;
  for (int i = 0; i < kRandomTries; ++i) {
    const float angle = 6.2831855f * xurand();
    const float distance = radius * xurand();
    // The candidate keeps the center's height, so only x and z vary.
    const xVec3 candidate{center->curPos.x + distance * std::cos(angle), center->curPos.y,
                          center->curPos.z + distance * std::sin(angle)};
    if (center->IsInLineOfSight(candidate)) {
      oRandomPosition = candidate;
      return true;
    }
  }
  oRandomPosition = center->curPos;
  return true;
}

bool zIWallNet::FindRandomPositionOnWallNetXZ(const zWallNet* wallNet, xVec3& oRandomPosition) {
  if (wallNet->GetNumberOfTriangles() <= 0) return false;  // nothing to choose from
  const int tri = xrand_RandomRange(0, wallNet->GetNumberOfTriangles() - 1);
  const zWallNetEdge* e0 = wallNet->GetEdge(wallNet->TriEdgeID(tri, 0));
  const zWallNetEdge* e1 = wallNet->GetEdge(wallNet->TriEdgeID(tri, 1));
  const xVec3 a = wallNet->GetVertex(e0->srcVertex);
  const xVec3 b = wallNet->GetVertex(e0->dstVertex);
  // Edge 0 gives corners a and b; the third corner is whichever end of edge 1 edge 0 lacks. With
  // edges 5-7 and 7-9, source 7 is shared, so c is vertex 9; with 9-7 the source 9 is taken.
  const bool shared = e1->srcVertex == e0->srcVertex || e1->srcVertex == e0->dstVertex;
  const xVec3 c = wallNet->GetVertex(shared ? e1->dstVertex : e1->srcVertex);
  const float u = xurand();
  const float v = xurand();
  // The square root evens out the density, which would otherwise crowd towards a. The three
  // weights sum to 1: u = 0.25 and v = 0.5 give s = 0.5 and weights 0.5, 0.25 and 0.25.
  const float s = std::sqrt(u);
  oRandomPosition = a * (1.0f - s) + b * (v * s) + c * (s * (1.0f - v));
  return true;
}

bool zIWallNet::IntersectsCircle(const zWallNet* wallNet, const zWallNetPositionXZ* circleCenter, float circleR) {
  if (!circleCenter->IsOnWallNet()) {
    // Off the net there is no triangle to start from, so the nearest boundary edge decides; a
    // circle that just reaches it does not count.
    xVec3 closest;
    if (!wallNet->FindClosestBoundEdgeIDXZ(circleCenter->curPos, &closest, nullptr, nullptr, nullptr, nullptr))
      return false;
    const float dx = closest.x - circleCenter->curPos.x, dz = closest.z - circleCenter->curPos.z;
    return dx * dx + dz * dz < circleR * circleR;
  }
  // Indexed by triangle id, so ids must stay below 256.
  bool visited[256] = {};
  int tri = circleCenter->curTriangleId;
  for (;;) {
    if (visited[tri]) return false;  // back where the walk has been: no wall this way
    visited[tri] = true;
    xVec3 point;
    const int edge = wallNet->TriIntersectsCircle(tri, circleCenter->curPos, circleR, point);
    // Edges are numbered 0 to 2; 3 means the circle meets none of them.
    if (edge == 3) return false;
    const int next = wallNet->GetTriConx(tri, edge);
    if (next == zWallNet::kNoTriangle) return true;
    tri = next;
  }
}

bool zIWallNet::IntersectsSweptCircle(const zWallNet* wallNet, const zWallNetPositionXZ* swcStart, const xVec3* swcDir,
                                      float swcRadius, float swcDistance, zWallNetCollis& collis,
                                      bool ignoreLinkEdges) {
  if (!swcStart->IsOnWallNet()) {
    collis.hitIt = false;
    collis.consumed = true;
    return false;
  }
  zSweptCircle prepared;
  prepared.PrepareXZ(swcStart->curPos, swcRadius, *swcDir, swcDistance);
  collis.movableDist = swcDistance;

  bool visited[256] = {};
  u8 queue[256];
  int head = 0, tail = 0;
  queue[tail++] = static_cast<u8>(swcStart->curTriangleId);
  // Marking a triangle when it is queued, not when it is taken out, lets each enter once, so the
  // queue needs no wrap-around.
  visited[swcStart->curTriangleId] = true;
  while (head < tail) {
    const int tri = queue[head++];
    for (int k = 0; k < 3; ++k) {
      // The walk crosses every edge the sweep crosses; ignoring link edges
      // only keeps a link edge without a neighbour from counting as a wall.
      zSweptCircle swc = prepared;
      // Each edge is tested on a fresh copy of the sweep, so the distance and contact point read
      // below belong to this edge alone.
      if (!wallNet->TriEdgeIntersectsSweptCircle(tri, k, swc, false)) continue;
      const int next = wallNet->GetTriConx(tri, k);
      if (next != zWallNet::kNoTriangle) {
        if (!visited[next]) {
          visited[next] = true;
          queue[tail++] = static_cast<u8>(next);
        }
        continue;
      }
      if (ignoreLinkEdges && (wallNet->GetEdge(wallNet->TriEdgeID(tri, k))->flags & zWallNetEdge::kLinkEdge)) continue;
      if (collis.numberOfCollisions >= zWallNetCollis::kMaxCollisions) continue;
      const u32 i = collis.numberOfCollisions;
      prepared.hitSomething = true;
      collis.consumed = true;
      collis.hitIt = true;
      collis.wallNet = wallNet;
      collis.sweepDist = swcDistance;
      collis.triIDs[i] = tri;
      collis.edgeIDs[i] = wallNet->TriEdgeID(tri, k);
      if (collis.calculateNormal) wallNet->GetTriEdgeNormal(tri, k, collis.collisionNormals[i]);
      if (collis.calculateExactPoint) collis.collisionPoints[i] = xVec3{swc.contactPoint.x, 0.0f, swc.contactPoint.y};
      collis.collisionDist[i] = swc.curDist;
      // movableDist starts at the full sweep and shrinks to the nearest hit: with a sweep of 4 and
      // hits at 3.1 then 2.5, it ends at 2.5 with closestCollision 1.
      if (swc.curDist < collis.movableDist) {
        collis.movableDist = swc.curDist;
        collis.closestCollision = i;
        if (collis.calculateExactPoint) collis.endPoint = swc.CurEnd3();
      }
      ++collis.numberOfCollisions;
    }
  }
  if (prepared.hitSomething) return true;
  collis.endPoint = prepared.CurEnd3();
  collis.sweepDist = collis.movableDist = swcDistance;
  collis.hitIt = false;
  collis.consumed = true;
  return false;
}

zWallNet* zIWallNet::FindWallNet(const xVec3& pos, eWallNetUserType type, xBase* user, int* outTriID,
                                 bool onlyActive) {
  // An NPC's own group or net settles the answer, found or not; the scene search, with its
  // onlyActive and user-type tests, runs only for other callers.
  if (type == eWallNetUserType_NPC && user) {
    if (zNPCBase* npc = zNPCBaseFrom(user)) {
      if (zWallNetGroup* group = npc->GetWallNetGroup()) return group->FindWallNetWithPos(pos, outTriID);
      zWallNet* net = npc->GetWallNet();
      if (!net) return nullptr;
      const int tri = net->FindTriangleID(pos);
      if (tri == zWallNet::kNoTriangle) return nullptr;
      if (outTriID) *outTriID = tri;
      return net;
    }
  }
  if (zScene* scene = globals.sceneCur) {
    for (xBase* o = scene->baseInfo[zWallNet::kRTTID].entz.head; o; o = zSceneObjectList::Next(o)) {
      auto* net = dynamic_cast<zWallNet*>(o);
      if (!net || (onlyActive && !net->IsOn())) continue;
      // Without a user, the type is not checked.
      if (user && !net->CanBeUsedBy(type)) continue;
      const int tri = net->FindTriangleID(pos);
      if (tri == zWallNet::kNoTriangle) continue;
      if (outTriID) *outTriID = tri;
      return net;
    }
  }
  if (outTriID) *outTriID = zWallNet::kNoTriangle;
  return nullptr;
}
