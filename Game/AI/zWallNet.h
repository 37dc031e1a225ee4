// Wall nets: meshes of triangles lying roughly in the XZ plane, with heights,
// that bound where NPCs (and, for some nets, players) may walk. Bound
// polygons outline a net; a triangle edge without a neighbour is a wall.
// This header holds the net's record, the entity built on it with every
// geometric query, the swept circle, the positions tracked on one net or on
// all nets of the scene, a destination kept valid for a body of some radius,
// and groups of nets with their table of distances. The NPCs' queries built
// on these are zIWallNet (Game/AI/zIWallNet.h).
//
//   zWallNetPositionXZ at;
//   if (at.SetupPosition(pos, net) && at.IsInLineOfSight(goal)) ...
//   at.UpdatePosition(next);                        // walks across the triangles
//   zSweptCircle swc;
//   swc.PrepareXZ(start, 0.5f, dir, 4.0f);
//   if (net->TriEdgeIntersectsSweptCircle(tri, 1, swc, true)) ... swc.curDist ...
//   zWallNetPosition player;                        // across every net of the scene
//   player.SetupPosition(pos, eWallNetUserType_Player, owner);
//
// Side convention for an edge from S to D and a point P, in XZ:
// s(P) = (S.z - D.z)(P.x - S.x) + (D.x - S.x)(P.z - S.z); P is on the left
// when s(P) >= 0 and on the right when s(P) <= 0, so a point on the edge's
// line is on both sides. Triangle ids are bytes: 255 means none. Records are
// big-endian as loaded; a loaded net is checked once (every id inside its
// array), so the accessors do not check their indices. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath2.h"
#include "Engine/Schema/BaseAsset.h"

struct zWallNetBound {
  u8 firstVertex;
  u8 verticesNum;
  u8 minZVertex;  // carried
  u8 maxZVertex;  // carried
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
  u8 conx[3];  // the triangle across each edge; 255 for none
  u8 extraData;  // carried
};
static_assert(sizeof(zWallNetTriConx) == 4);

// The record: header, then the arrays back to back in the order of the
// pointers. The fix-up places the pointers from the counts (an array whose
// count is 0 takes no room and gets a null pointer); the shortest-path bytes
// are carried and never read.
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

  static constexpr u32 kStartsOn = 0x1;
  static constexpr u32 kNPCOnly = 0x2;
  // Ids are bytes: 256 vertices, 255 triangles (255 means none).
  static constexpr int kMaxVertices = 256;
  static constexpr int kMaxTriangles = 255;
  static constexpr int kMaxEdges = 65536;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zWallNetAsset) == 80 && offsetof(zWallNetAsset, assetSize) == 16 &&
              offsetof(zWallNetAsset, flags) == 48 && offsetof(zWallNetAsset, bounds) == 52 &&
              offsetof(zWallNetAsset, sptSizePerTri) == 72);

// The record's declaration (schema type "WallNet"): the header and the five
// arrays that follow it. Its type-table fix routine also checks every id
// against its array and places the pointers.
extern const Schema::Record kWallNetRecord;
extern const Schema::Record kWallNetBoundRecord;
extern const Schema::Record kWallNetVertexRecord;
extern const Schema::Record kWallNetEdgeRecord;
extern const Schema::Record kWallNetTriangleRecord;
extern const Schema::Record kWallNetTriConxRecord;

enum eWallNetUserType : u32 { eWallNetUserType_Player = 0, eWallNetUserType_NPC = 1 };

struct zSweptCircle;

struct zWallNet : public World::xJQEntity {
  static constexpr unsigned kRTTID = 130;
  static constexpr int kNoTriangle = 255;

  explicit zWallNet(World::EntityHandleBase* handle, const zWallNetAsset* asset = nullptr);

  // Base from the asset, flags 0x89, the event handler; on and NPC-only
  // from the asset's flags.
  void Init(const zWallNetAsset* asset);
  // Flags 0x89, on and NPC-only from the asset again.
  void Reset();
  // "On", "Off" and "Reset"; other events are ignored.
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
  // The box of every vertex a triangle uses (scene set-up).
  void CalcBoundingBox();
  bool IsOn() const { return isOn; }
  // False only for a net for NPCs only and a player; the user is not asked.
  bool CanBeUsedBy(eWallNetUserType type, const xBase* user = nullptr) const {
    (void)user;
    return !(isNPCOnly && type == eWallNetUserType_Player);
  }

  int GetNumberOfBounds() const { return wallNetAsset->numBounds; }
  int GetNumberOfVertices() const { return wallNetAsset->numVertices; }
  int GetNumberOfEdges() const { return wallNetAsset->numEdges; }
  int GetNumberOfBoundEdges() const { return wallNetAsset->numBoundEdges; }
  int GetNumberOfTriangles() const { return wallNetAsset->numTriangles; }
  const zWallNetBound* GetBound(int i) const { return wallNetAsset->bounds.Get() + i; }
  xVec3 GetVertex(int i) const { return wallNetAsset->vertices.Get()[i].Get(); }
  const zWallNetEdge* GetEdge(int i) const { return wallNetAsset->edges.Get() + i; }
  const zWallNetTriangle* GetTriangle(int i) const { return wallNetAsset->triangles.Get() + i; }
  const zWallNetTriConx* GetTriConx(int tri) const { return wallNetAsset->connections.Get() + tri; }
  int GetTriConx(int tri, int edge) const { return GetTriConx(tri)->conx[edge]; }
  bool TriangleIsOnLeftOfEdge(const zWallNetTriangle* t, int e) const { return (t->flags >> e) & 1u; }
  bool TriangleIsOnLeftOfEdge(int tri, int e) const { return TriangleIsOnLeftOfEdge(GetTriangle(tri), e); }
  int TriEdgeID(int tri, int e) const { return GetTriangle(tri)->edges[e]; }

  bool IsOnSideOfEdgeXZ(int edge, const xVec3& pos, bool sideIsLeft) const;
  bool IsOnSideOfEdgeXZ(const zWallNetEdge* edge, const xVec3& pos, bool sideIsLeft) const;
  bool IsInTriangleXZ(int tri, const xVec3& pos) const;
  bool IsInTriangleXZ(const zWallNetTriangle* tri, const xVec3& pos) const;
  // The lowest triangle containing pos in XZ, else 255.
  int FindTriangleIDXZ(const xVec3& pos) const;
  // The triangle's height at (x, z); false outside it (by more than 0.00001
  // in barycentric terms).
  bool FindYOnTriangleFromXZ(int tri, float x, float z, float& outY) const;
  bool FindYOnTriangleFromXZ(const zWallNetTriangle* tri, float x, float z, float& outY) const;
  // XZ containment and pos.y within the height tolerances.
  bool IsInTriangle(int tri, const xVec3& pos) const;
  bool IsInTriangle(const zWallNetTriangle* tri, const xVec3& pos) const;
  // Strictly inside the box in x and z; in y, strictly inside the box
  // widened by the height tolerances, so that a flat net has room.
  bool InsideBoundingBox(const xVec3& pos) const;
  // 255 outside the bounding box, else the lowest triangle with IsInTriangle.
  int FindTriangleID(const xVec3& pos) const;
  // Inside the bound polygon in XZ (even-odd rule).
  bool IsInsideBoundXZ(int bound, const xVec3& pos) const;
  bool IsInsideBoundXZ(const zWallNetBound* bound, const xVec3& pos) const;
  // Inside bound 0 and no other bound; false without bounds.
  bool IsInsideWallNetXZ(const xVec3& pos) const;
  // Inside bound i in XZ, over a triangle and within its height tolerances.
  bool IsInsideBound(int bound, const xVec3& pos) const;
  bool IsInsideWallNet(const xVec3& pos) const;
  // The nearest point of the edge to pos in XZ, at the source's height.
  void GetClosestPointOnEdgeXZ(int edge, const xVec3& pos, xVec3& out) const;
  // The unit XZ normal of the triangle's edge, pointing into the triangle.
  void GetTriEdgeNormal(int tri, int sptEdgeIndex, xVec3& oNormal) const;
  // The nearest wall edge: its point nudged 0.0001 into the net, the normal
  // into its triangle, its id, the triangle, the squared XZ distance to the
  // un-nudged point. Every output may be null. False without one.
  bool FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID, int* triID,
                                float* closestDist2) const;
  bool TriEdgeIntersectsCircle(int tri, int sptEdgeIndex, const xVec3& center, float r, xVec3& closestPoint,
                               bool ignoreLinkEdges) const;
  // The nearest wall edge (0 to 2) of the triangle the circle crosses; 3 for
  // none. Link edges never count.
  int TriIntersectsCircle(int tri, const xVec3& center, float r, xVec3& closestPoint) const;
  bool TriEdgeIntersectsSweptCircle(int tri, int sptEdgeIndex, zSweptCircle& swc, bool ignoreLinkEdges) const;
  bool EdgeIntersectsLineSegmentXZ(int edge, const xVec3& a, const xVec3& b) const;
  // The triangle through which the segment from -> to leaves tri, else 255.
  int GetConnectedTriangleIDOnPathXZ(int tri, const xVec3& from, const xVec3& to) const;
  // The triangle containing to (in XZ) reached from tri by walking along
  // from -> to; 255 when the walk leaves the net or takes more steps than
  // the net has triangles.
  int WalkToTriangleXZ(int tri, const xVec3& from, const xVec3& to) const;
  void FindTriangleCenter(int tri, xVec3& out) const;
  // The largest distance from a vertex of this net to the nearest vertex of
  // other (directed: h(a, b) and h(b, a) differ in general).
  float CalcHausdorffDistance(const zWallNet* other) const;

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
  // Walks from the current triangle to newPos, else searches the net;
  // false without a net or when newPos is off it.
  bool UpdatePosition(const xVec3& newPos);
  // Another net: curPos located on it from scratch.
  bool SwitchWallNet(const zWallNet* wallNet);
  void SetOutOfWallNet() { curTriangleId = zWallNet::kNoTriangle; }
  bool IsOnWallNet() const { return curWallNet && curTriangleId != zWallNet::kNoTriangle; }
  // Whether the straight XZ segment to the point stays on the net.
  bool IsInLineOfSight(const xVec3& point) const;
  // A circle of radius r around the position lies inside the net.
  bool IsRInsideXZ(float r) const;
  // Moves the position onto the net and moveInsideAmt inside it; true only
  // for a clean move (see the source).
  bool MakeValidByMovingInside(float moveInsideAmt);

  xVec3 curPos{0, 0, 0};
  const zWallNet* curWallNet = nullptr;
  s32 curTriangleId = zWallNet::kNoTriangle;
};

// A steering destination kept valid for a body of some radius.
struct zWallNetDestinationXZ {
  // The destination set (and moved inside when too near a wall); answers
  // whether it is reachable.
  bool UpdatePosition(const xVec3& newPos, float boundRadius);

  zWallNetPositionXZ wantedDestination;
  zWallNetPositionXZ modifiedDestination;
  bool isWantedModified = false;
  bool isWantedReachable = false;
  bool isValid = false;  // carried
};

// A player or NPC followed in 3-D across every net of the scene it may use.
struct zWallNetPosition {
  bool SetupPosition(const xVec3& newPos, eWallNetUserType userType, xBase* owner);
  bool UpdatePosition(const xVec3& newPos, eWallNetUserType userType, xBase* owner);

  xVec3 curPos{0, 0, 0};
  xVec3 curPosOnWallNet{0, 0, 0};
  zWallNet* curWallNet = nullptr;  // kept when leaving every net
  s32 curTriangleID = zWallNet::kNoTriangle;
  bool isOnWallNet = false;
};

namespace Vuva {

// A group's record: the base header and the uids of its nets.
struct WallNetGroup {
  xBaseAsset base;
  Schema::Array<BE<u64>> WallNets;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(WallNetGroup) == 24 && offsetof(WallNetGroup, WallNets) == 16);

extern const Schema::Record kWallNetGroupRecord;

}  // namespace Vuva

// Several nets of a scene walked as one area, with the directed distances
// between them. A uid that names no wall net leaves a null member, which
// every query skips.
class zWallNetGroup : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = 151;
  explicit zWallNetGroup(World::EntityHandleBase* handle, const Vuva::WallNetGroup* asset = nullptr);

  // Members by uid (scene memory), then the table of distances.
  void Setup();
  // Member i; null outside 0 to count - 1.
  zWallNet* GetWallNet(int i) const { return i >= 0 && i < count ? wallNets[i] : nullptr; }
  // The first member whose FindTriangleID finds pos; its triangle into
  // outTriID when given; null when none.
  zWallNet* FindWallNetWithPos(const xVec3& pos, int* outTriID) const;
  // The first index holding the net, or -1.
  int GetIndexOfWallNet(const zWallNet* net) const;
  // The strictly nearest wall edge of every member; wallNet receives the
  // member owning it. Every output may be null.
  bool FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID, int* triID,
                                float* closestDist2, zWallNet** wallNet) const;
  // The directed distance from member row to member col; -1 outside the
  // group or for a null member.
  float LookupHausdorffDistance(int row, int col) const;

  const Vuva::WallNetGroup* myAsset = nullptr;
  zWallNet** wallNets = nullptr;
  int count = 0;
  float* hausdorffDistances = nullptr;
};
