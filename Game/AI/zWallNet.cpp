#include "Game/AI/zWallNet.h"

#include "Core/x/xMath.h"

#include <cmath>

namespace {

constexpr float kFarAway = 3.4028235e38f;

float SideXZ(const xVec3& s, const xVec3& d, const xVec3& p) { return (s.z - d.z) * (p.x - s.x) + (d.x - s.x) * (p.z - s.z); }

xVec2 XZ(const xVec3& v) { return {v.x, v.z}; }
xVec2 Sub(const xVec2& a, const xVec2& b) { return {a.x - b.x, a.y - b.y}; }
xVec2 AddScaled(const xVec2& a, const xVec2& d, float s) { return {a.x + d.x * s, a.y + d.y * s}; }
float Dot(const xVec2& a, const xVec2& b) { return a.x * b.x + a.y * b.y; }

}  // namespace

// --- The net ------------------------------------------------------------------------------

void zWallNet::Init(const zWallNetAsset* asset) {
  xBaseInit(this, &asset->base);
  baseFlags = 0x89;
  wallNetAsset = asset;
  isOn = (asset->flags & 1u) != 0;
  isNPCOnly = (asset->flags & 2u) != 0;
  CalcBoundingBox();
}

void zWallNet::CalcBoundingBox() {
  boundBoxMin = xVec3{1000000.0f, 1000000.0f, 1000000.0f};
  boundBoxMax = xVec3{-1000000.0f, -1000000.0f, -1000000.0f};
  for (int t = 0; t < GetNumberOfTriangles(); ++t) {
    for (int e = 0; e < 3; ++e) {
      const zWallNetEdge* edge = GetEdge(TriEdgeID(t, e));
      for (int v : {static_cast<int>(edge->srcVertex), static_cast<int>(edge->dstVertex)}) {
        const xVec3 p = GetVertex(v);
        boundBoxMin = xVec3{std::fmin(boundBoxMin.x, p.x), std::fmin(boundBoxMin.y, p.y), std::fmin(boundBoxMin.z, p.z)};
        boundBoxMax = xVec3{std::fmax(boundBoxMax.x, p.x), std::fmax(boundBoxMax.y, p.y), std::fmax(boundBoxMax.z, p.z)};
      }
    }
  }
}

bool zWallNet::IsOnSideOfEdgeXZ(int edge, const xVec3& pos, bool sideIsLeft) const {
  const zWallNetEdge* e = GetEdge(edge);
  const float c = SideXZ(GetVertex(e->srcVertex), GetVertex(e->dstVertex), pos);
  return sideIsLeft ? c >= 0.0f : c <= 0.0f;
}

bool zWallNet::IsInTriangleXZ(int tri, const xVec3& pos) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  for (int e = 0; e < 3; ++e)
    if (!IsOnSideOfEdgeXZ(t->edges[e], pos, TriangleIsOnLeftOfEdge(t, e))) return false;
  return true;
}

int zWallNet::FindTriangleIDXZ(const xVec3& pos) const {
  for (int t = 0; t < GetNumberOfTriangles(); ++t)
    if (IsInTriangleXZ(t, pos)) return t;
  return kNoTriangle;
}

bool zWallNet::FindYOnTriangleFromXZ(int tri, float x, float z, float& outY) const {
  const zWallNetEdge* e0 = GetEdge(TriEdgeID(tri, 0));
  const zWallNetEdge* e1 = GetEdge(TriEdgeID(tri, 1));
  const xVec3 a = GetVertex(e0->srcVertex);
  const xVec3 b = GetVertex(e0->dstVertex);
  const int cIndex = (e1->srcVertex == e0->srcVertex || e1->srcVertex == e0->dstVertex) ? e1->dstVertex : e1->srcVertex;
  const xVec3 c = GetVertex(cIndex);
  const xVec3 v0{x - a.x, 0.0f, z - a.z};
  const xVec3 v1{b.x - a.x, 0.0f, b.z - a.z};
  const xVec3 v2{c.x - a.x, 0.0f, c.z - a.z};
  const float d01 = v0.dot(v1), d02 = v0.dot(v2), d11 = v1.dot(v1), d12 = v1.dot(v2), d22 = v2.dot(v2);
  const float den = d11 * d22 - d12 * d12;
  const float u = (d22 * d01 - d12 * d02) / den;
  const float v = (d11 * d02 - d12 * d01) / den;
  constexpr float kTol = 0.00001f;
  if (!(u >= -kTol && u <= 1.0f + kTol && v >= -kTol && v <= 1.0f + kTol && u + v <= 1.0f + kTol)) return false;
  outY = a.y + u * (b.y - a.y) + v * (c.y - a.y);
  return true;
}

bool zWallNet::IsInTriangle(int tri, const xVec3& pos) const {
  if (!IsInTriangleXZ(tri, pos)) return false;
  float h = 0.0f;
  if (!FindYOnTriangleFromXZ(tri, pos.x, pos.z, h)) return false;
  return h - wallNetAsset->lowerYTol <= pos.y && pos.y <= h + wallNetAsset->upperYTol;
}

bool zWallNet::InsideBoundingBox(const xVec3& p) const {
  return boundBoxMin.x < p.x && p.x < boundBoxMax.x && boundBoxMin.y < p.y && p.y < boundBoxMax.y &&
         boundBoxMin.z < p.z && p.z < boundBoxMax.z;
}

int zWallNet::FindTriangleID(const xVec3& pos) const {
  if (!InsideBoundingBox(pos)) return kNoTriangle;
  for (int t = 0; t < GetNumberOfTriangles(); ++t)
    if (IsInTriangle(t, pos)) return t;
  return kNoTriangle;
}

void zWallNet::GetClosestPointOnEdgeXZ(int edge, const xVec3& p, xVec3& out) const {
  const zWallNetEdge* e = GetEdge(edge);
  const xVec3 s = GetVertex(e->srcVertex);
  const xVec3 d = GetVertex(e->dstVertex);
  const float t = (d.x - s.x) * (p.x - s.x) + (d.z - s.z) * (p.z - s.z);
  const float l = (d.x - s.x) * (d.x - s.x) + (d.z - s.z) * (d.z - s.z);
  if (t <= 0.0f) {
    out = xVec3{s.x, s.y, s.z};
  } else if (t >= l) {
    out = xVec3{d.x, s.y, d.z};
  } else {
    const float f = t / l;
    out = xVec3{s.x + f * (d.x - s.x), s.y, s.z + f * (d.z - s.z)};
  }
}

void zWallNet::GetTriEdgeNormal(int tri, int sptEdgeIndex, xVec3& oNormal) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  const zWallNetEdge* e = GetEdge(t->edges[sptEdgeIndex]);
  const xVec3 s = GetVertex(e->srcVertex);
  const xVec3 d = GetVertex(e->dstVertex);
  const float len = e->lengthXZ;
  const float dx = (d.x - s.x) / len, dz = (d.z - s.z) / len;
  oNormal = TriangleIsOnLeftOfEdge(t, sptEdgeIndex) ? xVec3{-dz, 0.0f, dx} : xVec3{dz, 0.0f, -dx};
}

bool zWallNet::FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID,
                                        int* triID, float* closestDist2) const {
  if (GetNumberOfTriangles() <= 0 || GetNumberOfBoundEdges() <= 0) return false;
  float best = kFarAway;
  int bestTri = -1, bestEdge = -1, bestIndex = 0;
  xVec3 bestPoint{0, 0, 0};
  for (int t = 0; t < GetNumberOfTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const int edge = TriEdgeID(t, k);
      if (edge >= GetNumberOfBoundEdges()) continue;
      xVec3 p;
      GetClosestPointOnEdgeXZ(edge, pos, p);
      const float d2 = (p.x - pos.x) * (p.x - pos.x) + (p.z - pos.z) * (p.z - pos.z);
      if (d2 < best) {
        best = d2;
        bestTri = t;
        bestEdge = edge;
        bestIndex = k;
        bestPoint = p;
      }
    }
  }
  if (bestTri < 0) return false;
  xVec3 n;
  GetTriEdgeNormal(bestTri, bestIndex, n);
  if (edgeNormal) *edgeNormal = n;
  if (closestPos) *closestPos = xVec3{bestPoint.x + n.x * 0.0001f, bestPoint.y, bestPoint.z + n.z * 0.0001f};
  if (edgeID) *edgeID = bestEdge;
  if (triID) *triID = bestTri;
  if (closestDist2) *closestDist2 = best;
  return true;
}

bool zWallNet::TriEdgeIntersectsCircle(int tri, int sptEdgeIndex, const xVec3& center, float r, xVec3& closestPoint,
                                       bool ignoreLinkEdges) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  const int edge = t->edges[sptEdgeIndex];
  if (ignoreLinkEdges && (GetEdge(edge)->flags & zWallNetEdge::kLinkEdge)) return false;
  if (!IsOnSideOfEdgeXZ(edge, center, TriangleIsOnLeftOfEdge(t, sptEdgeIndex))) return false;
  GetClosestPointOnEdgeXZ(edge, center, closestPoint);
  const float dx = closestPoint.x - center.x, dz = closestPoint.z - center.z;
  return dx * dx + dz * dz < r * r;
}

int zWallNet::TriIntersectsCircle(int tri, const xVec3& center, float r, xVec3& closestPoint) const {
  int hit = 3;
  float best = kFarAway;
  for (int k = 0; k < 3; ++k) {
    xVec3 p;
    if (!TriEdgeIntersectsCircle(tri, k, center, r, p, true)) continue;
    const float d2 = (p.x - center.x) * (p.x - center.x) + (p.z - center.z) * (p.z - center.z);
    if (d2 < best) {
      best = d2;
      hit = k;
      closestPoint = p;
    }
  }
  return hit;
}

bool zWallNet::TriEdgeIntersectsSweptCircle(int tri, int sptEdgeIndex, zSweptCircle& swc, bool ignoreLinkEdges) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  const zWallNetEdge* e = GetEdge(t->edges[sptEdgeIndex]);
  if (ignoreLinkEdges && (e->flags & zWallNetEdge::kLinkEdge)) return false;
  const xVec2 s = XZ(GetVertex(e->srcVertex));
  const xVec2 dv = XZ(GetVertex(e->dstVertex));
  const float len = e->lengthXZ;
  const xVec2 d{(dv.x - s.x) / len, (dv.y - s.y) / len};
  const xVec2 n = TriangleIsOnLeftOfEdge(t, sptEdgeIndex) ? xVec2{-d.y, d.x} : xVec2{d.y, -d.x};
  const float a = Dot(Sub(swc.start, s), n);
  const float eEnd = Dot(Sub(swc.curEnd, s), n);
  if (a <= eEnd || a < 0.0f || eEnd >= swc.radius) return false;
  if (a <= swc.radius) {
    const float tt = Dot(Sub(swc.start, s), d);
    if (tt < 0.0f) return swc.SweptCircleToPoint(s);
    if (tt > len) return swc.SweptCircleToPoint(dv);
    swc.hitSomething = true;
    swc.curDist = 0.0f;
    swc.curEnd = swc.start;
    swc.contactPoint = AddScaled(s, d, tt);
    return true;
  }
  const xVec2 c = AddScaled(swc.start, n, -swc.radius);
  const float den = swc.dir.x * (dv.y - s.y) - swc.dir.y * (dv.x - s.x);
  float u;
  if (std::fabs(den) < 0.00001f) {
    u = den > 0.0f ? kFarAway : -kFarAway;
  } else {
    u = (swc.dir.x * (c.y - s.y) - swc.dir.y * (c.x - s.x)) / den;
  }
  if (u > 1.0f) return swc.SweptCircleToPoint(dv);
  if (u < 0.0f) return swc.SweptCircleToPoint(s);
  swc.hitSomething = true;
  swc.contactPoint = AddScaled(s, d, len * u);
  const xVec2 w = Sub(swc.start, swc.contactPoint);
  const float side = Dot(swc.left, w);
  const float along = -Dot(swc.dir, w);
  const float rest = swc.radius * swc.radius - side * side;
  const float q = rest < 0.00001f ? 0.0f : std::sqrt(rest);
  swc.curDist = std::fmax(0.0f, along - q);
  swc.curEnd = AddScaled(swc.start, swc.dir, swc.curDist);
  return true;
}

bool zWallNet::EdgeIntersectsLineSegmentXZ(int edge, const xVec3& a, const xVec3& b) const {
  const zWallNetEdge* e = GetEdge(edge);
  const xVec3 s = GetVertex(e->srcVertex);
  const xVec3 d = GetVertex(e->dstVertex);
  const float m = (b.x - a.x) * (d.z - s.z) - (b.z - a.z) * (d.x - s.x);
  if (m == 0.0f) return false;
  const float sp = ((a.z - s.z) * (b.x - a.x) - (a.x - s.x) * (b.z - a.z)) / m;
  const float tp = ((a.z - s.z) * (d.x - s.x) - (a.x - s.x) * (d.z - s.z)) / m;
  return sp >= 0.0f && sp <= 1.0f && tp >= 0.0f && tp <= 1.0f;
}

int zWallNet::GetConnectedTriangleIDOnPathXZ(int tri, const xVec3& from, const xVec3& to) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  for (int k = 0; k < 3; ++k) {
    const bool left = TriangleIsOnLeftOfEdge(t, k);
    const int edge = t->edges[k];
    if (!IsOnSideOfEdgeXZ(edge, from, left)) {
      if (k == 2) return kNoTriangle;
      continue;
    }
    if (IsOnSideOfEdgeXZ(edge, to, !left) && EdgeIntersectsLineSegmentXZ(edge, from, to)) return GetTriConx(tri, k);
  }
  return kNoTriangle;
}

// --- The swept circle ---------------------------------------------------------------------

void zSweptCircle::PrepareXZ(const xVec3& s, float r, const xVec3& d, float distance) {
  start = XZ(s);
  radius = r;
  end = xVec2{s.x + d.x * distance, s.z + d.z * distance};
  dir = xVec2{d.x, d.z};
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (length < 0.00001f) {
    dir = xVec2{0.0f, 1.0f};
    dist = 0.0f;
  } else {
    dir = xVec2{dir.x / length, dir.y / length};
    dist = distance * length;
  }
  left = xVec2{-dir.y, dir.x};
  Reset();
}

void zSweptCircle::Reset() {
  curDist = dist;
  curEnd = end;
  hitSomething = false;
}

bool zSweptCircle::SweptCircleToPoint(const xVec2& p) {
  const xVec2 w = Sub(start, p);
  const float along = -Dot(dir, w);
  const float side = Dot(left, w);
  if (along <= 0.0f || side <= -radius || side >= radius) return false;
  if (Dot(w, w) <= radius * radius) {
    curDist = 0.0f;
    curEnd = start;
    hitSomething = true;
    contactPoint = p;
    return true;
  }
  const float q = std::sqrt(radius * radius - side * side + 0.00001f);
  if (along >= curDist + q) return false;
  curDist = std::fmax(0.0f, along - q);
  curEnd = AddScaled(start, dir, curDist);
  hitSomething = true;
  contactPoint = p;
  return true;
}

// --- Positions and groups -----------------------------------------------------------------

bool zWallNetPositionXZ::SetupPosition(const xVec3& newPos, const zWallNet* wallNet) {
  curWallNet = wallNet;
  curPos = newPos;
  curTriangleId = wallNet ? wallNet->FindTriangleIDXZ(newPos) : zWallNet::kNoTriangle;
  return IsOnWallNet();
}

bool zWallNetPositionXZ::IsInLineOfSight(const xVec3& point) const {
  if (!IsOnWallNet()) return false;
  // Each step crosses into another triangle; a net has at most 255 of them.
  int tri = curTriangleId;
  for (int steps = 0; steps <= zWallNet::kNoTriangle && tri != zWallNet::kNoTriangle; ++steps) {
    if (curWallNet->IsInTriangleXZ(tri, point)) return true;
    tri = curWallNet->GetConnectedTriangleIDOnPathXZ(tri, curPos, point);
  }
  return false;
}

zWallNet* zWallNetGroup::FindWallNetWithPos(const xVec3& pos, int* outTriID) const {
  for (int i = 0; i < count; ++i) {
    zWallNet* net = wallNets[i];
    if (!net) continue;
    const int tri = net->FindTriangleID(pos);
    if (tri == zWallNet::kNoTriangle) continue;
    if (outTriID) *outTriID = tri;
    return net;
  }
  return nullptr;
}

int zWallNetGroup::GetIndexOfWallNet(const zWallNet* net) const {
  for (int i = 0; i < count; ++i)
    if (wallNets[i] == net) return i;
  return -1;
}
