// Move points: way points joined into directed networks by their authored
// connections. Moving platforms follow them from point to point, characters
// ask them for paths. At scene set-up each point learns its children and
// parents and chains of smooth points get Bezier segments; a point then picks
// a weighted random next point, shifts itself sideways along the path, and
// answers queries over the network reachable from it.
//
//   xMovePoint* next;
//   xVec3 dir;
//   float dist = mp->GetRandomChildren(&next, previous, &dir);   // null when nothing fits
//   xMovePoint* step = mp->NetworkGetNextOnPath(goal);            // first step of the shortest route
//   xMovePoint* near = mp->NetworkGetClosestXZ(pos);
//
// The search fields inside each point make the queries non-re-entrant: one
// runs at a time, and each restores the fields before it returns. Queries
// allocate nothing. Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Util/RTTID.h"

struct xSpline3;

namespace Vuva {

// Speed control of the leg that starts at a point (type 1); type 0 has none.
struct xMovePointSpeed {
  enum : u8 { kNoSpeed = 0, kSpeed = 1 };
  u8 type;
  u8 pad[3];
  BE<float> SpeedStart;
  BE<float> Acceleration;
  BE<float> SpeedTarget;
  BE<float> Deceleration;
  BE<float> SpeedEnd;
};
static_assert(sizeof(xMovePointSpeed) == 24);

struct xMovePointAsset {
  enum : u16 { kFlagOn = 0x1, kFlagSmooth = 0x2 };
  xBaseAsset base;
  BE<float> Pos[3];
  BE<u16> Weight;
  BE<u16> flags;
  BE<float> delay;
  BE<float> PathVariance;
  xMovePointSpeed speed;
  Schema::Array<BE<u64>> Connections;  // child uids
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xMovePointAsset) == 80 && offsetof(xMovePointAsset, Pos) == 16 &&
              offsetof(xMovePointAsset, Weight) == 28 && offsetof(xMovePointAsset, delay) == 32 &&
              offsetof(xMovePointAsset, speed) == 40 && offsetof(xMovePointAsset, Connections) == 64 &&
              offsetof(xMovePointAsset, EventLinksNew) == 72);

extern const Schema::Record kMovePointRecord;

}  // namespace Vuva

class xMovePoint : public World::xJQEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_MovePoint;

  xMovePoint(World::EntityHandleBase* handle, const Vuva::xMovePointAsset* asset);
  // Frees the parents kept in memory of its own (KeepParentsOwn).
  ~xMovePoint() override;
  void Init(const Vuva::xMovePointAsset* a);

  // Children from the connections (unknown uids skipped), each child
  // counting this point among its parents.
  void SetupChildren();
  void SetupParents();
  void AddParent(xMovePoint* parent);
  // Keeps the smooth flag only inside an open chain; numbers the chain.
  void SplinePreSetup();
  // The Bezier segment of a chain point numbered 1.
  void SplineSetup();
  // Points of a pack that joins the running scene became parents of this
  // point of the scene: its parents move to memory of its own (the global
  // heap), which outlives the pack's.
  void KeepParentsOwn();
  // The points marked leaving (their pack about to go) go from its children
  // and parents; the children's weights are summed again.
  void LetGoOfLeaving();
  void Reset();
  // Reset, then this point's own network set-up again.
  void DebugReset();
  void Load(xSerial* s);

  u16 GetWeight() const;
  bool IsSmooth() const;
  void SetNotSmooth();
  bool IsOn() const { return on != 0; }
  const xVec3& GetPos() const { return *pos; }
  float GetDelay() const;
  const Vuva::xMovePointSpeed* GetSpeed() const;
  xMovePoint* GetChild(u32 i) const { return i < numChildren ? children[i] : nullptr; }
  xMovePoint* GetFirstChild() const { return GetChild(0); }
  xMovePoint* GetParent(u32 i) const { return parents && i < oldParents ? parents[i] : nullptr; }
  xMovePoint* GetFirstParent() const { return GetParent(0); }
  bool IsAlreadyParent(const u64& id) const;

  // A weighted random child other than prev, this point and points that
  // are off, into out (null when none). With dir: the unit direction to it
  // and the distance (1 and 0 for lengths within 0.00001 of 1 and 0).
  float GetRandomChildren(xMovePoint** out, const xMovePoint* prev, xVec3* dir);
  // The position moved sideways by shift percent of PathVariance, across
  // the path from the previous to the next position (points win over
  // vectors; either may be null).
  xVec3 GetPosShifted(const xVec3* prevPos, const xMovePoint* prevMP, const xVec3* nextPos, const xMovePoint* nextMP,
                      float shift) const;

  // Queries over the points reachable from this one through points that are
  // on; a point that is off answers 0 or null.
  int NetworkGetNumberOfMPs();
  int NetworkFillMovepoints(xMovePoint** array, int length);
  xMovePoint* NetworkGetClosestXZ(const xVec3& pos);
  // Among points whose squared xz distance lies strictly between minDist^2
  // and maxDist^2.
  xMovePoint* NetworkGetClosestInRangeXZ(const xVec3& pos, float minDist, float maxDist);
  xMovePoint* NetworkGetFarthestXZ(const xVec3& pos);
  xMovePoint* NetworkGetRandom(bool skipStart);
  // The point after this one on the shortest route (by summed distance) to
  // target; target itself when it is this point; null when unreachable.
  xMovePoint* NetworkGetNextOnPath(const xMovePoint* target);
  // The same, with null when target is this point.
  void NetworkGetNextOnPath_Null(const xMovePoint* target, xMovePoint*& out);
  // Steps on that route; 0 when target is this point or unreachable.
  int NetworkGetPathNumberOfMP(const xMovePoint* target);

  const Vuva::xMovePointAsset* asset = nullptr;
  const xVec3* pos = nullptr;  // the asset's position, in host order
  u32 numChildren = 0;
  xMovePoint** children = nullptr;
  xMovePoint** parents = nullptr;
  u32 numParents = 0;
  u32 oldParents = 0;
  u32 nodeWeightSum = 0;
  xSpline3* spl = nullptr;
  u8 on = 0;
  u8 bezIndex = 0;
  u8 visited = 0;
  // Its pack is about to go: whatever holds the point lets go of it.
  bool leaving = false;
  float priority = 0.0f;
  xMovePoint* listNext = nullptr;
  xMovePoint* traversalParent = nullptr;
  float shortestPathDistance = 0.0f;

 private:
  template <class Visit>
  void Traverse(Visit&& visit);
  template <class Step>
  bool WalkSmoothBack(xMovePoint* first, Step&& step);
  // The shortest-path search; the point after this one on the route, or
  // null (also for target == this). steps: the route's length.
  xMovePoint* SearchPath(const xMovePoint* target, int* steps);

  xVec3 hostPos{};
  xMovePoint** ownParents = nullptr;  // parents on the global heap, or null
};

void xMovePointEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* param);
