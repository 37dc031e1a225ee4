/*
 * Prices the links a path search may take, with -1 for a closed one. A user's CalculateCost first
 * refuses navigation links by their state, then SourceCost picks the wall-net or group price from
 * the type of the map's source. A wall-net price is the distance walked from the point where the
 * path enters the triangle, and pricing it also stores the enter point of the next triangle in the
 * target's record. Costs therefore build on each other: a record's point has to be written before
 * the links out of it are priced.
 */
#include "Game/AI/zSearchMapLinkCosts.h"

#include "Game/AI/zNavLink.h"
#include "Game/AI/zWallNet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float LinkLength(const xVec3& v) { return std::sqrt(v.dot(v)); }

xVec3 Cross(const xVec3& a, const xVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The cost by the kind of the map's source: a wall net's walk, a group's
// distance; anything else is impassable.
float SourceCost(const zPathFinderSearchMapLinkCostCalculator& calc, const zSearchMap* map,
                 const zSearchMapNode* from, const zSearchMapNode* to, const zSearchMapLink* link, void* user1,
                 void* user2) {
  xBase* source = map ? map->source : nullptr;
  if (!source) return -1.0f;
  if (source->baseType == zWallNet::kRTTID) {
    if (auto* net = dynamic_cast<const zWallNet*>(source))
      return calc.CalculateWallNetCost(net, link, from ? from->id : -1, to->id, link->target->id, user1, user2) *
             1.0f;
  } else if (source->baseType == zWallNetGroup::kRTTID) {
    if (auto* group = dynamic_cast<const zWallNetGroup*>(source))
      return calc.CalculateWallNetGroupCost(group, to->id, link->target->id) * 1.0f;
  }
  return -1.0f;
}

}  // namespace

// The point fills bytes 0 to 11 and the set flag is byte 12, which uses up the 13 bytes of user
// data in a search record. The block is plain bytes, so the floats are copied in.
void zPathFinderEnterPoint::Set(void* userData, const xVec3& point) {
  auto* bytes = static_cast<u8*>(userData);
  const float xyz[3] = {point.x, point.y, point.z};
  std::memcpy(bytes, xyz, sizeof(xyz));
  bytes[sizeof(xyz)] = 1;
}

bool zPathFinderEnterPoint::Get(const void* userData, xVec3& out) {
  const auto* bytes = static_cast<const u8*>(userData);
  float xyz[3];
  if (!bytes[sizeof(xyz)]) return false;
  std::memcpy(xyz, bytes, sizeof(xyz));
  out = xVec3{xyz[0], xyz[1], xyz[2]};
  return true;
}

float zPathFinderSearchMapLinkCostCalculator::CalculateWallNetCost(const zWallNet* wn, const zSearchMapLink* link,
                                                                   int prevTri, int fromTri, int toTri,
                                                                   void* userData1, void* userData2) const {
  // Get leaves this untouched while the record has no point, as at the start of a search.
  xVec3 enterPoint = startPos;
  zPathFinderEnterPoint::Get(userData1, enterPoint);

  if (const zNavLink* nav = zNavLinkFrom(link->linkData)) {
    xVec3 s, e;
    nav->GetStartPos(s);
    nav->GetEndPos(e);
    xVec3 toLink;
    // The link can be walked from either marker. When the start marker is not in fromTri, the end
    // marker is taken as the near one and the path comes out at the start marker.
    if (wn->IsInTriangle(fromTri, s)) {
      toLink = s - enterPoint;
      zPathFinderEnterPoint::Set(userData2, e);
    } else {
      toLink = e - enterPoint;
      zPathFinderEnterPoint::Set(userData2, s);
    }
    return LinkLength(e - s) + LinkLength(toLink);
  }

  int exitEdgeIndex = -1;
  bool fromTriIsNextToHole = false;
  for (int k = 0; k < 3; ++k) {
    const int n = wn->GetTriConx(fromTri, k);
    if (exitEdgeIndex < 0 && n == toTri) exitEdgeIndex = k;
    else if (n == zWallNet::kNoTriangle) fromTriIsNextToHole = true;
  }
  if (exitEdgeIndex < 0) return -1.0f;  // not a neighbour: no way through
  const zWallNetEdge* exitEdge = wn->GetEdge(wn->TriEdgeID(fromTri, exitEdgeIndex));
  const xVec3 exitV1 = wn->GetVertex(exitEdge->srcVertex), exitV2 = wn->GetVertex(exitEdge->dstVertex);
  xVec3 exitEdgeDir = exitV2 - exitV1;
  const float edgeLength = LinkLength(exitEdgeDir);
  exitEdgeDir.NormalizeSafe();
  // This also keeps the clamp further down in order, since edgeLength - npcRadius stays above
  // npcRadius. With a radius of 0.5 an edge of 1.0 is refused.
  if (edgeLength <= 2.0f * npcRadius) return -1.0f;  // the user does not fit through

  bool prevIsNeighbour = false;
  for (int k = 0; k < 3 && prevTri >= 0; ++k) prevIsNeighbour |= wn->GetTriConx(fromTri, k) == prevTri;
  if (prevTri >= 0 && prevIsNeighbour && fromTriIsNextToHole) {
    const int prevEdgeIndex = [&] {
      for (int k = 0; k < 3; ++k)
        if (wn->GetTriConx(prevTri, k) == fromTri) return k;
      return -1;
    }();
    if (prevEdgeIndex >= 0) {
      const zWallNetEdge* prevEdge = wn->GetEdge(wn->TriEdgeID(prevTri, prevEdgeIndex));
      // Both edges belong to fromTri, so they share a vertex; the other two ends span the third
      // side, the one at the hole.
      const bool sharesDst = prevEdge->srcVertex == exitEdge->dstVertex || prevEdge->dstVertex == exitEdge->dstVertex;
      const int commonVertex = sharesDst ? exitEdge->dstVertex : exitEdge->srcVertex;
      const int exitVertex = sharesDst ? exitEdge->srcVertex : exitEdge->dstVertex;
      const int prevVertex = prevEdge->srcVertex == commonVertex ? prevEdge->dstVertex : prevEdge->srcVertex;
      const xVec3 prevV = wn->GetVertex(prevVertex), commonV = wn->GetVertex(commonVertex),
                  exitV = wn->GetVertex(exitVertex);
      const float dotAnglePrev = (prevV - commonV).dot(prevV - exitV);
      const float dotAngleExit = (exitV - commonV).dot(exitV - prevV);
      // Both angles on the third side must be acute, so that the height from the common vertex
      // falls inside it. Going back through the same edge makes prevV equal exitV: both products
      // are 0 and the division by distance2 is not reached.
      if (dotAnglePrev > 0.0f && dotAngleExit > 0.0f) {
        const xVec3 a = commonV - prevV, b = exitV - prevV;
        const xVec3 c = Cross(a, b);
        // area2 / distance2 is the squared height of the common vertex over the third side. With a
        // = (1, 0, 2) and b = (4, 0, 0) it is 64 / 16 = 4, a width of 2, too narrow for a radius
        // of 1.
        const float area2 = c.dot(c), distance2 = b.dot(b);
        // The corridor past the common vertex is narrower than the user.
        if (area2 / distance2 <= 4.0f * npcRadius * npcRadius) return -1.0f;
      }
    }
  }

  const float dot = (enterPoint - exitV1).dot(exitEdgeDir);
  // Keeps the exit point a radius away from both corners: on an edge of length 3 with radius 0.5,
  // a dot of 5 becomes 2.5.
  const float along = std::max(npcRadius, std::min(dot, edgeLength - npcRadius));
  const xVec3 exitPoint = exitV1 + exitEdgeDir * along;
  zPathFinderEnterPoint::Set(userData2, exitPoint);
  return LinkLength(exitPoint - enterPoint);
}

float zPathFinderSearchMapLinkCostCalculator::CalculateWallNetGroupCost(const zWallNetGroup* group, int from,
                                                                        int to) const {
  // The table answers -1 for a missing member or an index out of range, which closes the link
  // without a further test.
  return group->LookupHausdorffDistance(from, to);
}

float zNPCSearchMapLinkCostCalculator::CalculateCost(const zSearchMap* map, const zSearchMapNode* from,
                                                     const zSearchMapNode* to, const zSearchMapLink* link,
                                                     void* user1, void* user2) const {
  if (const zNavLink* nav = zNavLinkFrom(link->linkData)) {
    if (!nav->IsEnabled() || (nav->Flags() & zNavLink::kRequiresSwing)) return -1.0f;
  }
  return SourceCost(*this, map, from, to, link, user1, user2);
}

float zPlayerAISearchMapLinkCostCalculator::CalculateCost(const zSearchMap* map, const zSearchMapNode* from,
                                                          const zSearchMapNode* to, const zSearchMapLink* link,
                                                          void* user1, void* user2) const {
  if (const zNavLink* nav = zNavLinkFrom(link->linkData)) {
    if (!nav->IsEnabled()) return -1.0f;
  }
  return SourceCost(*this, map, from, to, link, user1, user2);
}
