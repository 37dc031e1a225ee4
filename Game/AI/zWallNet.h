// Wall nets: flat meshes of triangles in the XZ plane that bound where NPCs
// (and, for some nets, players) may walk. A triangle edge without a
// neighbour is a wall. This header holds the net's record, the entity built
// on it with the geometric operations the navigation queries use, a
// position tracked on one net, groups of nets and the swept circle; the
// queries themselves are zIWallNet (Game/AI/zIWallNet.h).
//
//   zWallNetPositionXZ at;
//   if (at.SetupPosition(pos, net) && at.IsInLineOfSight(goal)) ...
//   zSweptCircle swc;
//   swc.PrepareXZ(start, 0.5f, dir, 4.0f);
//   if (net->TriEdgeIntersectsSweptCircle(tri, 1, swc, true)) ... swc.curDist ...
//
// Side convention for an edge from S to D and a point P, in XZ:
// s(P) = (S.z - D.z)(P.x - S.x) + (D.x - S.x)(P.z - S.z); P is on the left
// when s(P) >= 0 and on the right when s(P) <= 0, so a point on the edge's
// line is on both sides. Triangle ids are bytes: 255 means none. Records are
// big-endian as loaded; the accessors do not check their indices. Main
// thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath2.h"
#include "Engine/Schema/BaseAsset.h"

struct zWallNetBound {
  u8 firstVertex;
  u8 verticesNum;
  u8 minZVertex;
  u8 maxZVertex;
};
static_assert(sizeof(zWallNetBound) == 4);

struct zWallNetVertex {
  BE<float> x, y, z;
  xVec3 Get() const { return {x, y, z}; }
};
static_assert(sizeof(zWallNetVertex) == 12);

struct zWallNetEdge {
  static constexpr u16 kLinkEdge = 0x1;  // shared with the neighbouring triangle, not a wall
  u8 srcVertex;
  u8 dstVertex;
  BE<u16> flags;
  BE<float> lengthXZ;
};
static_assert(sizeof(zWallNetEdge) == 8);

struct zWallNetTriangle {
  BE<u16> edges[3];
  BE<u16> flags;  // bit k: the triangle lies on the left of its edge k
};
static_assert(sizeof(zWallNetTriangle) == 8);

struct zWallNetTriConx {
  u8 conx[3];  // the triangle across each edge; 255 for a wall
  u8 extraData;
};
static_assert(sizeof(zWallNetTriConx) == 4);

// The record: header, then the arrays back to back.
struct zWallNetAsset {
  Vuva::xBaseAsset base;
  BE<s32> assetSize;
  BE<s32> numBounds;
  BE<s32> numVertices;
  BE<s32> numEdges;
  BE<s32> numBoundEdges;  // edges 0 to numBoundEdges - 1 are walls
  BE<s32> numTriangles;
  BE<float> upperYTol;
  BE<float> lowerYTol;
  BE<u32> flags;  // bit 0: starts on; bit 1: for NPCs only
  Pointer32<zWallNetBound> bounds;
  Pointer32<zWallNetVertex> vertices;
  Pointer32<zWallNetEdge> edges;
  Pointer32<zWallNetTriangle> triangles;
  Pointer32<zWallNetTriConx> connections;
  BE<s32> sptSizePerTri;
  Pointer32<u8> spt;
};
static_assert(sizeof(zWallNetAsset) == 80 && offsetof(zWallNetAsset, bounds) == 52 &&
              offsetof(zWallNetAsset, sptSizePerTri) == 72);

enum eWallNetUserType : u32 { eWallNetUserType_Player = 0, eWallNetUserType_NPC = 1 };

struct zSweptCircle;

struct zWallNet : public World::xJQEntity {
  static constexpr unsigned kRTTID = 130;
  static constexpr int kNoTriangle = 255;

  explicit zWallNet(World::EntityHandleBase* handle) : xJQEntity(handle) {}

  // The asset kept; on and NPC-only from its flags; the bounding box of its
  // triangles.
  void Init(const zWallNetAsset* asset);
  void CalcBoundingBox();
  bool IsOn() const { return isOn; }
  // False only for a net for NPCs only and a player.
  bool CanBeUsedBy(eWallNetUserType type) const { return !(isNPCOnly && type == eWallNetUserType_Player); }

  int GetNumberOfTriangles() const { return wallNetAsset->numTriangles; }
  int GetNumberOfBoundEdges() const { return wallNetAsset->numBoundEdges; }
  const zWallNetTriangle* GetTriangle(int i) const { return wallNetAsset->triangles.Get() + i; }
  const zWallNetEdge* GetEdge(int i) const { return wallNetAsset->edges.Get() + i; }
  xVec3 GetVertex(int i) const { return wallNetAsset->vertices.Get()[i].Get(); }
  const zWallNetTriConx* GetTriConx(int tri) const { return wallNetAsset->connections.Get() + tri; }
  int GetTriConx(int tri, int edge) const { return GetTriConx(tri)->conx[edge]; }
  bool TriangleIsOnLeftOfEdge(const zWallNetTriangle* t, int e) const { return (t->flags >> e) & 1u; }
  int TriEdgeID(int tri, int e) const { return GetTriangle(tri)->edges[e]; }

  bool IsOnSideOfEdgeXZ(int edge, const xVec3& pos, bool sideIsLeft) const;
  bool IsInTriangleXZ(int tri, const xVec3& pos) const;
  // The lowest triangle containing pos in XZ, else 255.
  int FindTriangleIDXZ(const xVec3& pos) const;
  // The triangle's height at (x, z); false outside it (by more than 0.00001
  // in barycentric terms).
  bool FindYOnTriangleFromXZ(int tri, float x, float z, float& outY) const;
  // XZ containment and pos.y within the height tolerances.
  bool IsInTriangle(int tri, const xVec3& pos) const;
  bool InsideBoundingBox(const xVec3& pos) const;
  // 255 outside the bounding box, else the lowest triangle with IsInTriangle.
  int FindTriangleID(const xVec3& pos) const;
  void GetClosestPointOnEdgeXZ(int edge, const xVec3& pos, xVec3& out) const;
  // The unit XZ normal of the triangle's edge, pointing into the triangle.
  void GetTriEdgeNormal(int tri, int sptEdgeIndex, xVec3& oNormal) const;
  // The nearest wall edge; every output may be null. False without one.
  bool FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID, int* triID,
                                float* closestDist2) const;
  bool TriEdgeIntersectsCircle(int tri, int sptEdgeIndex, const xVec3& center, float r, xVec3& closestPoint,
                               bool ignoreLinkEdges) const;
  // The nearest wall edge (0 to 2) of the triangle the circle crosses; 3 for
  // none.
  int TriIntersectsCircle(int tri, const xVec3& center, float r, xVec3& closestPoint) const;
  bool TriEdgeIntersectsSweptCircle(int tri, int sptEdgeIndex, zSweptCircle& swc, bool ignoreLinkEdges) const;
  bool EdgeIntersectsLineSegmentXZ(int edge, const xVec3& a, const xVec3& b) const;
  // The triangle through which the segment from -> to leaves tri, else 255.
  int GetConnectedTriangleIDOnPathXZ(int tri, const xVec3& from, const xVec3& to) const;

  const zWallNetAsset* wallNetAsset = nullptr;
  bool isOn = false;
  bool isNPCOnly = false;
  xVec3 boundBoxMin{0, 0, 0};
  xVec3 boundBoxMax{0, 0, 0};
};

// A circle moved along a straight line in XZ; its 2-D vectors hold x and z.
struct zSweptCircle {
  // Start, radius, unit direction and full distance (a direction shorter
  // than 0.00001 gives (0, 1) and no distance); then Reset.
  void PrepareXZ(const xVec3& start, float radius, const xVec3& dir, float dist);
  void Reset();
  // Shortens the travel so that the circle stops where it first touches P;
  // false when it never does within the travel left.
  bool SweptCircleToPoint(const xVec2& p);
  xVec3 CurEnd3() const { return {curEnd.x, 0.0f, curEnd.y}; }

  xVec2 start{};
  float radius = 0.0f;
  float dist = 0.0f;
  xVec2 dir{};
  xVec2 end{};
  xVec2 left{};
  float curDist = 0.0f;
  xVec2 curEnd{};
  bool hitSomething = false;
  xVec2 contactPoint{};
};

// A point followed across the triangles of one net in XZ.
struct zWallNetPositionXZ {
  // The net and pos; the triangle from a search; whether it is on the net.
  bool SetupPosition(const xVec3& newPos, const zWallNet* wallNet);
  bool IsOnWallNet() const { return curWallNet && curTriangleId != zWallNet::kNoTriangle; }
  // Whether the straight XZ segment to the point stays on the net.
  bool IsInLineOfSight(const xVec3& point) const;

  xVec3 curPos{0, 0, 0};
  const zWallNet* curWallNet = nullptr;
  s32 curTriangleId = zWallNet::kNoTriangle;
};

// Several nets of a scene walked as one area.
class zWallNetGroup : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 151;
  explicit zWallNetGroup(World::EntityHandleBase* handle) : xJQEntity(handle) {}

  // The first member whose FindTriangleID finds pos; its triangle into
  // outTriID when given; null when none.
  zWallNet* FindWallNetWithPos(const xVec3& pos, int* outTriID) const;
  // The first index holding the net, or -1.
  int GetIndexOfWallNet(const zWallNet* net) const;

  zWallNet** wallNets = nullptr;
  int count = 0;
};
