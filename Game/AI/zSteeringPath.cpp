/*
 * Answers where a position lies along a steering path and where to head next, for a segment, a
 * spline, a move-point walk and a circle. The segment, spline and circle project the position onto
 * themselves and go on from that projection. The move-point walk hands its questions to currPath,
 * which points at its own segment or spline. Its GetFuturePointOnPath also advances the walk, so
 * it has to be called as the user moves, after InitWithPrevMovePoint has set the first leg.
 */
#include "Game/AI/zSteeringPath.h"

#include "Core/x/xMath.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xSpline.h"
#include "Core/x/xEvent.h"

#include <cmath>

namespace {

const xVec3 kWorldUp{0, 1, 0};

// The up axis of a look-at frame along at with world up; world up when at
// has no horizontal part.
xVec3 LookAtUp(const xVec3& at) {
  xVec3 a = at;
  if (a.NormalizeSafe() == 0.0f) return kWorldUp;
  xVec3 right = kWorldUp.cross(a);
  if (right.NormalizeSafe() == 0.0f) return kWorldUp;
  return a.cross(right);
}

float HorizontalDist2(const xVec3& a, const xVec3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

}  // namespace

// Only halfWidthSqr is read here, so a change of halfWidth has to set both fields.
bool zSteeringPath::IsPointOutsidePath(const xVec3& point) {
  xVec3 projection;
  GetProjectionOnPath(&projection, point);
  return (point - projection).length2() > halfWidthSqr;
}

// --- Segment --------------------------------------------------------------------------------

void zSteeringPathLine::Setup(const xVec3& p0, const xVec3& p1) {
  xVec3 diff = p1 - p0;
  line.origin = p0;
  line.max_t = diff.length();
  line.min_t = 0.0f;
  line.dir = line.max_t > 0.0f ? diff / line.max_t : xVec3{0, 0, 0};
}

float zSteeringPathLine::GetProjectionOnPath(xVec3* out, const xVec3& pos) {
  if (line.max_t <= 0.0f) {
    *out = line.origin;
    return 1.0f;
  }
  // u is a fraction of the segment, not a distance: 4 along a segment of length 10 gives 0.4.
  float u = (pos - line.origin).dot(line.dir) / line.max_t;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  *out = line.origin + line.dir * (u * line.max_t);
  return u;
}

void zSteeringPathLine::GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) {
  xVec3 projected;
  const float u = GetProjectionOnPath(&projected, currPos);
  // The distance becomes a fraction before the test: from u = 0.8 on a length of 10, a distance of
  // 3 gives 1.1 and so the end. Length 0 is tested first to keep it out of the division.
  if (line.max_t <= 0.0f || u + projectionDist / line.max_t >= 1.0f) {
    *out = End();
    return;
  }
  *out = projected + line.dir * projectionDist;
}

void zSteeringPathLine::GetUpVecAtPoint(xVec3* out, const xVec3&) { *out = LookAtUp(line.dir); }

// --- Spline ---------------------------------------------------------------------------------

float zSteeringPathSpline::GetProjectionOnPath(xVec3* out, const xVec3& pos) {
  if (!spline) {
    *out = pos;
    return 0.0f;
  }
  return xSpline3_ProjectPoint(spline, &pos, out, 1e38f);
}

void zSteeringPathSpline::GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) {
  if (!spline) {
    *out = currPos;
    return;
  }
  xVec3 projected;
  const float u = xSpline3_ProjectPoint(spline, &currPos, &projected, 1e38f);
  // Equal steps of the spline parameter need not cover equal distances, so projectionDist is added
  // to the arc length at u instead.
  const float s = xSpline3_ArcSeg(spline, u);
  xSpline3_EvalArcApprox(spline, s + projectionDist, 0, out);
}

void zSteeringPathSpline::GetUpVecAtPoint(xVec3* out, const xVec3& pos) {
  if (!spline) {
    *out = kWorldUp;
    return;
  }
  xVec3 projected, tangent;
  const float u = xSpline3_ProjectPoint(spline, &pos, &projected, 1e38f);
  xSpline3_EvalSeg(spline, u, 1, &tangent);
  *out = LookAtUp(tangent);
}

// --- Move points ----------------------------------------------------------------------------

float zSteeringPathMovePoints::GetProjectionOnPath(xVec3* out, const xVec3& pos) {
  // Answering the position itself makes IsPointOutsidePath false once the walk has ended.
  if (IsPathEnd() || !currPath) {
    *out = pos;
    return 0.0f;
  }
  return currPath->GetProjectionOnPath(out, pos);
}

void zSteeringPathMovePoints::GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) {
  if (IsPathEnd() || !currPath) {
    *out = currPos;
    return;
  }
  // The answer comes from the current leg before the arrival test, so the call that arrives still
  // points along the old leg and the next call uses the new one.
  currPath->GetFuturePointOnPath(out, currPos, projectionDist);
  if (HorizontalDist2(currPos, currMP->GetPos()) <= arriveTol2) {
    // The event goes out first because UpdateToNextMP replaces currMP, possibly with null.
    zEntEvent(currMP, kEventArrive);
    UpdateToNextMP(currPos);
  }
}

void zSteeringPathMovePoints::GetUpVecAtPoint(xVec3* out, const xVec3& pos) {
  if (IsPathEnd() || !currPath) {
    *out = kWorldUp;
    return;
  }
  currPath->GetUpVecAtPoint(out, pos);
}

void zSteeringPathMovePoints::InitWithPrevMovePoint(xMovePoint* mp, const xVec3& currPos) {
  currMP = mp;
  UpdateToNextMP(currPos);
}

void zSteeringPathMovePoints::UpdateToNextMP(const xVec3& currPos) {
  if (!currMP) return;
  xMovePoint* next = nullptr;
  // next stays null unless a child is picked, and a null next ends the path.
  currMP->GetRandomChildren(&next, nullptr, nullptr);
  SetupNextMP(next, currPos);
}

void zSteeringPathMovePoints::SetupNextMP(xMovePoint* next, const xVec3& currPos) {
  prevMP = currMP;
  currMP = next;
  if (!next) return;
  if (next->spl) {
    splinePath.spline = next->spl;
    // Past the spline's control points to the knot that ends it.
    while (currMP && currMP->bezIndex != 0) currMP = currMP->GetFirstChild();
    // currPath points into this object, so a member-wise copy of the walk would still follow the
    // leg of the object it was copied from.
    currPath = &splinePath;
    return;
  }
  linePath.Setup(prevMP ? prevMP->GetPos() : currPos, currMP->GetPos());
  currPath = &linePath;
}

// --- Circle ---------------------------------------------------------------------------------

float zSteeringPathCircle::GetProjectionOnPath(xVec3* out, const xVec3& pos) {
  const xVec3& n = plane.norm;
  // Drops pos onto the plane along the normal, which needs norm to be of unit length.
  const xVec3 onPlane = pos - n * (n.dot(pos) - plane.d);
  xVec3 offset = onPlane - center;
  offset.NormalizeSafe();
  *out = center + offset * radius;
  return 0.0f;
}

void zSteeringPathCircle::GetFuturePointOnPath(xVec3* out, const xVec3& currPos, float projectionDist) {
  xVec3 projected;
  GetProjectionOnPath(&projected, currPos);
  // An arc turns by its length over the radius, in radians: 3 along a radius of 6 is 0.5. A radius
  // of 0 gives no turn.
  float angle = radius != 0.0f ? projectionDist / radius : 0.0f;
  if (clockwise) angle = -angle;
  xMat3x3 rot;
  xMat3x3Rot(&rot, &plane.norm, angle);
  const xVec3 offset = projected - center;
  xVec3 turned;
  xMat3x3RMulVec(&turned, &rot, &offset);
  *out = center + turned;
}

void zSteeringPathCircle::GetUpVecAtPoint(xVec3* out, const xVec3&) { *out = plane.norm; }
