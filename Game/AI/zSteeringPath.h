// Steering paths: the corridors a path-following control keeps an NPC
// inside. A path answers the nearest point on it, a point some distance
// further along, the up direction at a point, whether a point lies outside
// the corridor (farther than halfWidth from its projection) and whether it
// has ended. Four shapes: a straight segment, a spline, a walk along a
// move-point graph (one leg, a segment or a spline, at a time) and a circle.
//
//   zSteeringPathLine leg;
//   leg.Setup(from, to);
//   xVec3 ahead;
//   leg.GetFuturePointOnPath(&ahead, npcPos, 3.0f);     // 3 m on from the projection
//
//   zSteeringPathMovePoints walk;
//   walk.InitWithPrevMovePoint(startMP, npcPos);         // first leg: to a random child
//   walk.GetFuturePointOnPath(&ahead, npcPos, 0.7f);     // "Arrive" to each point reached
//
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"

class xMovePoint;
struct xSpline3;

// A plane: the points p with norm . p = d.
struct xPlane {
  xVec3 norm{0, 1, 0};
  float d = 0.0f;
};

class zSteeringPath {
 public:
  virtual ~zSteeringPath() = default;
  // The nearest point on the path into out; a path parameter.
  virtual float GetProjectionOnPath(xVec3* out, const xVec3& pos) = 0;
  // The point projectionDist further along from currPos's projection.
  virtual void GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) = 0;
  virtual void GetUpVecAtPoint(xVec3* out, const xVec3& pos) = 0;
  // Farther than halfWidth from its projection.
  virtual bool IsPointOutsidePath(const xVec3& point);
  virtual bool IsPathEnd() const { return false; }

  float halfWidth = 0.5f;
  float halfWidthSqr = 0.25f;
};

// A segment: origin, unit direction and length (max_t).
class zSteeringPathLine : public zSteeringPath {
 public:
  // From p0 to p1. A segment of length 0 projects everything onto its end
  // at parameter 1.
  void Setup(const xVec3& p0, const xVec3& p1);
  // u in [0, 1].
  float GetProjectionOnPath(xVec3* out, const xVec3& pos) override;
  void GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) override;
  void GetUpVecAtPoint(xVec3* out, const xVec3& pos) override;
  xVec3 End() const { return line.origin + line.dir * line.max_t; }

  xRay3 line{};
};

// The game core's cubic spline (its arc-length table made).
class zSteeringPathSpline : public zSteeringPath {
 public:
  float GetProjectionOnPath(xVec3* out, const xVec3& pos) override;
  void GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) override;
  void GetUpVecAtPoint(xVec3* out, const xVec3& pos) override;

  xSpline3* spline = nullptr;
};

// A walk along a move-point graph, one leg (a segment or a spline) at a
// time. The path knows only the point walked from and the one walked to;
// reaching the latter (arriveTol2, horizontally) sends it "Arrive" and
// picks a random child as the next.
class zSteeringPathMovePoints : public zSteeringPath {
 public:
  static constexpr u32 kEventArrive = 0x870BB3A3;

  float GetProjectionOnPath(xVec3* out, const xVec3& pos) override;
  void GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) override;
  void GetUpVecAtPoint(xVec3* out, const xVec3& pos) override;
  // No move point to walk to: the path has ended.
  bool IsPathEnd() const override { return currMP == nullptr; }

  // currMP = mp, then the first leg from it.
  void InitWithPrevMovePoint(xMovePoint* mp, const xVec3& currPos);
  // A random child of currMP becomes the next point.
  void UpdateToNextMP(const xVec3& currPos);
  void SetupNextMP(xMovePoint* next, const xVec3& currPos);

  xMovePoint* currMP = nullptr;
  xMovePoint* prevMP = nullptr;
  zSteeringPathLine linePath;
  zSteeringPathSpline splinePath;
  zSteeringPath* currPath = nullptr;
  float arriveTol2 = 0.001f;
};

// A circle in a plane, walked clockwise or not about the plane's normal.
class zSteeringPathCircle : public zSteeringPath {
 public:
  // Answers 0.
  float GetProjectionOnPath(xVec3* out, const xVec3& pos) override;
  void GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) override;
  void GetUpVecAtPoint(xVec3* out, const xVec3& pos) override;

  xVec3 center{0, 0, 0};
  xPlane plane{};
  float radius = 1.0f;
  bool clockwise = false;
};
