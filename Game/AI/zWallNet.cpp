/*
 * Loads wall nets, walkable triangle meshes with outlines, and answers where positions, circles
 * and straight walks lie on them. The fix routine checks the raw record and places its array
 * pointers before a zWallNet wraps it, so the queries index without checks of their own. Most
 * queries rest on one side-of-edge test in the XZ plane, and the full ones add a height band
 * around the triangle. The position types remember a net and a triangle, try those first and
 * search wider only when that fails. A group needs Setup before its members or its distance table
 * can be used.
 */
#include "Game/AI/zWallNet.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zIWallNet.h"
#include "Platform/OS/OS.h"

#include <cmath>

namespace {

constexpr float kFarAway = 3.4028235e38f;

// Twice the signed area of the triangle s, d, p; positive when p is on the left of the edge from s
// to d. For an edge along +x, from (0, 0) to (1, 0), the point x = 0, z = 1 gives 1, so left is +z
// there.
float SideXZ(const xVec3& s, const xVec3& d, const xVec3& p) { return (s.z - d.z) * (p.x - s.x) + (d.x - s.x) * (p.z - s.z); }

xVec2 XZ(const xVec3& v) { return {v.x, v.z}; }
xVec2 Sub(const xVec2& a, const xVec2& b) { return {a.x - b.x, a.y - b.y}; }
xVec2 AddScaled(const xVec2& a, const xVec2& d, float s) { return {a.x + d.x * s, a.y + d.y * s}; }
float Dot(const xVec2& a, const xVec2& b) { return a.x * b.x + a.y * b.y; }
float Dist2XZ(const xVec3& a, const xVec3& b) { return (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z); }

}  // namespace

// --- The record ---------------------------------------------------------------------------

namespace {

constexpr Schema::FieldRef kVertexCount = SCHEMA_ROOT_COUNT(zWallNetAsset, numVertices);
constexpr Schema::FieldRef kEdgeCount = SCHEMA_ROOT_COUNT(zWallNetAsset, numEdges);

constinit const Schema::Field kBoundFields[] = {
    SCHEMA_VALUE(zWallNetBound, firstVertex),
    SCHEMA_VALUE(zWallNetBound, verticesNum),
    SCHEMA_VALUE(zWallNetBound, minZVertex),
    SCHEMA_VALUE(zWallNetBound, maxZVertex),
};
constinit const Schema::Field kVertexFields[] = {
    SCHEMA_VALUE(zWallNetVertex, x),
    SCHEMA_VALUE(zWallNetVertex, y),
    SCHEMA_VALUE(zWallNetVertex, z),
};
// The vertex ids are checked against the net's own vertex count, which is what lets the geometry
// code pass them straight to GetVertex.
constinit const Schema::Field kEdgeFields[] = {
    SCHEMA_VALUE(zWallNetEdge, srcVertex).Below(kVertexCount),
    SCHEMA_VALUE(zWallNetEdge, dstVertex).Below(kVertexCount),
    SCHEMA_VALUE(zWallNetEdge, flags),
    SCHEMA_VALUE(zWallNetEdge, lengthXZ),
};
constinit const Schema::Field kTriangleFields[] = {
    SCHEMA_VALUE(zWallNetTriangle, edges).Below(kEdgeCount),
    SCHEMA_VALUE(zWallNetTriangle, flags),
};
// A connection names a triangle or 255; the fix routine checks them.
constinit const Schema::Field kTriConxFields[] = {
    SCHEMA_VALUE(zWallNetTriConx, conx),
    SCHEMA_VALUE(zWallNetTriConx, extraData),
};

}  // namespace

constinit const Schema::Record kWallNetBoundRecord = SCHEMA_RECORD(zWallNetBound, "zWallNetBound", kBoundFields, 1);
constinit const Schema::Record kWallNetVertexRecord =
    SCHEMA_RECORD(zWallNetVertex, "zWallNetVertex", kVertexFields, 4);
constinit const Schema::Record kWallNetEdgeRecord = SCHEMA_RECORD(zWallNetEdge, "zWallNetEdge", kEdgeFields, 4);
constinit const Schema::Record kWallNetTriangleRecord =
    SCHEMA_RECORD(zWallNetTriangle, "zWallNetTriangle", kTriangleFields, 2);
constinit const Schema::Record kWallNetTriConxRecord =
    SCHEMA_RECORD(zWallNetTriConx, "zWallNetTriConx", kTriConxFields, 1);

namespace {

// The pointer words are placed by the fix routine from the counts, so the
// declaration carries them as plain words.
constinit const Schema::Field kWallNetFields[] = {
    SCHEMA_EMBED(zWallNetAsset, base, Vuva::kxBaseAssetRecord),
    SCHEMA_VALUE(zWallNetAsset, assetSize),
    SCHEMA_VALUE(zWallNetAsset, numBounds),
    SCHEMA_VALUE(zWallNetAsset, numVertices),
    SCHEMA_VALUE(zWallNetAsset, numEdges),
    SCHEMA_VALUE(zWallNetAsset, numBoundEdges),
    SCHEMA_VALUE(zWallNetAsset, numTriangles),
    SCHEMA_VALUE(zWallNetAsset, upperYTol),
    SCHEMA_VALUE(zWallNetAsset, lowerYTol),
    SCHEMA_VALUE(zWallNetAsset, flags),
    SCHEMA_VALUE(zWallNetAsset, bounds),
    SCHEMA_VALUE(zWallNetAsset, vertices),
    SCHEMA_VALUE(zWallNetAsset, edges),
    SCHEMA_VALUE(zWallNetAsset, triangles),
    SCHEMA_VALUE(zWallNetAsset, connections),
    SCHEMA_VALUE(zWallNetAsset, sptSizePerTri),
    SCHEMA_VALUE(zWallNetAsset, spt),
};
// The arrays lie behind the header in this order without gaps, and connections has one entry per
// triangle. CheckWallNet and FixWallNet work out their offsets from the same order, so the three
// have to change together.
constinit const Schema::Step kWallNetSteps[] = {
    Schema::Follow("bounds", Schema::Items(kWallNetBoundRecord, SCHEMA_COUNT(zWallNetAsset, numBounds))),
    Schema::Follow("vertices", Schema::Items(kWallNetVertexRecord, SCHEMA_COUNT(zWallNetAsset, numVertices))),
    Schema::Follow("edges", Schema::Items(kWallNetEdgeRecord, SCHEMA_COUNT(zWallNetAsset, numEdges))),
    Schema::Follow("triangles", Schema::Items(kWallNetTriangleRecord, SCHEMA_COUNT(zWallNetAsset, numTriangles))),
    Schema::Follow("connections", Schema::Items(kWallNetTriConxRecord, SCHEMA_COUNT(zWallNetAsset, numTriangles))),
};

bool RefuseWallNet(const zWallNetAsset* a, const char* why, long long value) {
  OSReport("WallNet %016llx refused: %s (%lld)\n", static_cast<unsigned long long>(a->base.id), why, value);
  return false;
}

// Counts, ids and bounds of a wall net that the declaration cannot say:
// limits of the id widths, connections naming a triangle or none, bound
// polygons inside the vertices, everything inside assetSize.
bool CheckWallNet(const zWallNetAsset* a, u32 size) {
  // The counts are widened to 64 bits so that the size sum below cannot overflow, and negative
  // ones are refused before any arithmetic uses them.
  const s64 bounds = a->numBounds, verts = a->numVertices, edges = a->numEdges, tris = a->numTriangles;
  if (bounds < 0 || verts < 0 || edges < 0 || tris < 0) return RefuseWallNet(a, "a negative count", -1);
  if (verts > zWallNetAsset::kMaxVertices) return RefuseWallNet(a, "more vertices than ids", verts);
  if (tris > zWallNetAsset::kMaxTriangles) return RefuseWallNet(a, "more triangles than ids", tris);
  if (edges > zWallNetAsset::kMaxEdges) return RefuseWallNet(a, "more edges than ids", edges);
  if (a->numBoundEdges < 0 || a->numBoundEdges > edges)
    return RefuseWallNet(a, "bound edges outside the edges", a->numBoundEdges);
  // A triangle takes 12 bytes, 8 for its edges and flags and 4 for its connections. One bound, 4
  // vertices, 5 edges and 2 triangles need 4 + 48 + 40 + 24 = 116 bytes behind the header.
  const s64 end = static_cast<s64>(sizeof(zWallNetAsset)) + bounds * 4 + verts * 12 + edges * 8 + tris * 12;
  // This has to pass before the loops below, which read the bound and connection arrays.
  if (a->assetSize < end || static_cast<s64>(a->assetSize) > static_cast<s64>(size))
    return RefuseWallNet(a, "assetSize does not hold the arrays or exceeds the data", a->assetSize);
  const u8* at = reinterpret_cast<const u8*>(a) + sizeof(zWallNetAsset);
  const auto* bound = reinterpret_cast<const zWallNetBound*>(at);
  for (s64 i = 0; i < bounds; ++i)
    if (bound[i].firstVertex + bound[i].verticesNum > verts) return RefuseWallNet(a, "a bound past the vertices", i);
  const auto* conx = reinterpret_cast<const zWallNetTriConx*>(at + bounds * 4 + verts * 12 + edges * 8 + tris * 8);
  for (s64 t = 0; t < tris; ++t)
    for (int k = 0; k < 3; ++k)
      if (conx[t].conx[k] != zWallNet::kNoTriangle && conx[t].conx[k] >= tris)
        return RefuseWallNet(a, "a connection past the triangles", t);
  return true;
}

// The type row's fix routine: the counts and ids checked, the header fixed
// through the declaration, the array pointers placed from the counts.
bool FixWallNet(void* blob, u32 base, u32 size) {
  auto* a = static_cast<zWallNetAsset*>(blob);
  // The header must fit before its id or counts are read, which is why this refusal prints no id.
  if (size < sizeof(zWallNetAsset)) {
    OSReport("WallNet refused: %u bytes do not hold the header\n", size);
    return false;
  }
  if (!CheckWallNet(a, size)) return false;
  // From here on the record's own assetSize limits the checks; CheckWallNet has shown that it is
  // no larger than the data.
  const u32 assetSize = static_cast<u32>(static_cast<s32>(a->assetSize));
  if (!Schema::Check(kWallNetRecord, blob, assetSize)) return RefuseWallNet(a, "an id outside its array", 0);
  if (!Schema::Fix(kWallNetRecord, blob, assetSize, base)) return false;
  u32 offset = sizeof(zWallNetAsset);
  // Points one array at the running offset and moves the offset past it. An empty array gets 0 and
  // takes no room: with 2 bounds of 4 bytes the vertices start 8 bytes behind the header, with
  // none right behind it.
  const auto place = [&](auto& pointer, s32 count, u32 unit) {
    pointer.SetRaw(count > 0 ? base + offset : 0);
    offset += count > 0 ? static_cast<u32>(count) * unit : 0;
  };
  const s32 tris = a->numTriangles;
  place(a->bounds, a->numBounds, sizeof(zWallNetBound));
  place(a->vertices, a->numVertices, sizeof(zWallNetVertex));
  place(a->edges, a->numEdges, sizeof(zWallNetEdge));
  place(a->triangles, tris, sizeof(zWallNetTriangle));
  place(a->connections, tris, sizeof(zWallNetTriConx));
  // A unit of 0 places spt just behind the connections without moving the offset, which is no
  // longer needed after this.
  place(a->spt, tris, 0);
  return true;
}

}  // namespace

constinit const Schema::Record kWallNetRecord =
    SCHEMA_RECORD_STEPS(zWallNetAsset, "WallNet", kWallNetFields, kWallNetSteps, 8);
static const Schema::Registrar gWallNetSchema(kWallNetRecord, "WallNet", Schema::kTypeTable, &FixWallNet);

World::Entity* zWallNetAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zWallNet, zWallNetAsset>(handle, asset);
}

static const Util::RTTID_Registrar gWallNetRegistrar(Util::RTTID_WallNet, nullptr, &zWallNetAsset::Create);

// --- The net ------------------------------------------------------------------------------

zWallNet::zWallNet(World::EntityHandleBase* handle, const zWallNetAsset* asset) : xJQEntity(handle) {
  // A net built without an asset has to be given one through Init before its geometry is asked
  // for.
  if (asset) Init(asset);
}

void zWallNet::Init(const zWallNetAsset* asset) {
  xBaseInit(this, &asset->base);
  // Reset and CalcBoundingBox read the asset through this pointer, so it is set before them. The
  // net keeps no copy of the data, so the asset has to outlive it.
  wallNetAsset = asset;
  eventFunc = EventCB;
  Reset();
  // Set-up computes it again; a net is usable before (or without) one.
  CalcBoundingBox();
}

// Goes back to the state the asset asks for, so a net turned off by an event is on again if its
// asset starts on.
void zWallNet::Reset() {
  baseFlags = 0x89;
  isOn = (wallNetAsset->flags & zWallNetAsset::kStartsOn) != 0;
  isNPCOnly = (wallNetAsset->flags & zWallNetAsset::kNPCOnly) != 0;
}

// The cast holds because Init installs this callback on the zWallNet itself.
void zWallNet::EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zWallNet*>(to)->HandleEvent(from, event, params);
}

void zWallNet::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case eEvent_On:
      isOn = true;
      break;
    case eEvent_Off:
      isOn = false;
      break;
    case eEvent_Reset:
      Reset();
      break;
    default:
      break;
  }
}

// Goes through the edges of the triangles, so a vertex that no triangle uses does not widen the
// box. Without triangles the minimum stays above the maximum and InsideBoundingBox refuses every
// position.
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

// A point exactly on the edge's line counts as on both sides. Neighbouring triangles therefore
// leave no gap along their shared edge.
bool zWallNet::IsOnSideOfEdgeXZ(const zWallNetEdge* e, const xVec3& pos, bool sideIsLeft) const {
  const float c = SideXZ(GetVertex(e->srcVertex), GetVertex(e->dstVertex), pos);
  return sideIsLeft ? c >= 0.0f : c <= 0.0f;
}

bool zWallNet::IsOnSideOfEdgeXZ(int edge, const xVec3& pos, bool sideIsLeft) const {
  return IsOnSideOfEdgeXZ(GetEdge(edge), pos, sideIsLeft);
}

// An edge is stored once with one direction, so it can have one of its triangles on the left and
// the other on the right. TriangleIsOnLeftOfEdge tells which side is the inside for this triangle.
bool zWallNet::IsInTriangleXZ(const zWallNetTriangle* t, const xVec3& pos) const {
  for (int e = 0; e < 3; ++e)
    if (!IsOnSideOfEdgeXZ(t->edges[e], pos, TriangleIsOnLeftOfEdge(t, e))) return false;
  return true;
}

bool zWallNet::IsInTriangleXZ(int tri, const xVec3& pos) const { return IsInTriangleXZ(GetTriangle(tri), pos); }

// The first match wins, so a point on a shared edge goes to the triangle with the lower id.
int zWallNet::FindTriangleIDXZ(const xVec3& pos) const {
  for (int t = 0; t < GetNumberOfTriangles(); ++t)
    if (IsInTriangleXZ(t, pos)) return t;
  return kNoTriangle;
}

// Solves for the position as a + u (b - a) + v (c - a) in XZ and applies the same weights to the
// heights. With a = (0, 0), b = (4, 0), c = (0, 4) in XZ and heights 0, 2 and 4, the point (1, 1)
// has u = v = 0.25 and height 1.5.
bool zWallNet::FindYOnTriangleFromXZ(const zWallNetTriangle* tri, float x, float z, float& outY) const {
  const zWallNetEdge* e0 = GetEdge(tri->edges[0]);
  const zWallNetEdge* e1 = GetEdge(tri->edges[1]);
  const xVec3 a = GetVertex(e0->srcVertex);
  const xVec3 b = GetVertex(e0->dstVertex);
  // The third corner is the end of the second edge that is not on the first.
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
  // Written as a negated test so that NaN fails too: a triangle with no area in XZ has den = 0,
  // which makes u and v infinite or NaN. The tolerance keeps points on an edge from dropping out
  // through rounding.
  if (!(u >= -kTol && u <= 1.0f + kTol && v >= -kTol && v <= 1.0f + kTol && u + v <= 1.0f + kTol)) return false;
  outY = a.y + u * (b.y - a.y) + v * (c.y - a.y);
  return true;
}

bool zWallNet::FindYOnTriangleFromXZ(int tri, float x, float z, float& outY) const {
  return FindYOnTriangleFromXZ(GetTriangle(tri), x, z, outY);
}

bool zWallNet::IsInTriangle(const zWallNetTriangle* tri, const xVec3& pos) const {
  if (!IsInTriangleXZ(tri, pos)) return false;
  float h = 0.0f;
  if (!FindYOnTriangleFromXZ(tri, pos.x, pos.z, h)) return false;
  // The height band is lopsided: with a surface height of 2, lowerYTol 0.5 and upperYTol 1.5,
  // heights from 1.5 to 3.5 are on the triangle.
  return h - wallNetAsset->lowerYTol <= pos.y && pos.y <= h + wallNetAsset->upperYTol;
}

bool zWallNet::IsInTriangle(int tri, const xVec3& pos) const { return IsInTriangle(GetTriangle(tri), pos); }

bool zWallNet::InsideBoundingBox(const xVec3& p) const {
  // The Y range is widened by the tolerances IsInTriangle uses, so a position hovering over the
  // highest triangle is not turned away here.
  return boundBoxMin.x < p.x && p.x < boundBoxMax.x && boundBoxMin.z < p.z && p.z < boundBoxMax.z &&
         boundBoxMin.y - wallNetAsset->lowerYTol < p.y && p.y < boundBoxMax.y + wallNetAsset->upperYTol;
}

// The box test spares far positions the scan over the triangles. Where triangles overlap in height
// bands, the lowest id wins.
int zWallNet::FindTriangleID(const xVec3& pos) const {
  if (!InsideBoundingBox(pos)) return kNoTriangle;
  for (int t = 0; t < GetNumberOfTriangles(); ++t)
    if (IsInTriangle(t, pos)) return t;
  return kNoTriangle;
}

// Counts the outline edges that a ray from p towards +x crosses; an odd number means inside. In a
// square from 0 to 4, the point (1, 1) crosses only the side at x = 4. Starting j at the last
// vertex closes the outline.
bool zWallNet::IsInsideBoundXZ(const zWallNetBound* bound, const xVec3& p) const {
  const int first = bound->firstVertex, n = bound->verticesNum;
  bool inside = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const xVec3 vi = GetVertex(first + i), vj = GetVertex(first + j);
    // Each Z range includes its lower end and not its upper one, so a corner that the outline
    // passes in Z is counted once. An edge with equal Z at both ends fails both halves, which
    // keeps the division below from dividing by 0.
    if ((vi.z <= p.z && p.z < vj.z) || (vj.z <= p.z && p.z < vi.z)) {
      const float x = vi.x + (vj.x - vi.x) * (p.z - vi.z) / (vj.z - vi.z);
      if (p.x <= x) inside = !inside;
    }
  }
  return inside;
}

bool zWallNet::IsInsideBoundXZ(int bound, const xVec3& pos) const { return IsInsideBoundXZ(GetBound(bound), pos); }

// Bound 0 is the outer outline and the others are holes: the position has to be inside the first
// and outside the rest.
bool zWallNet::IsInsideWallNetXZ(const xVec3& pos) const {
  if (GetNumberOfBounds() <= 0 || !IsInsideBoundXZ(0, pos)) return false;
  for (int i = 1; i < GetNumberOfBounds(); ++i)
    if (IsInsideBoundXZ(i, pos)) return false;
  return true;
}

// Inside the outline in XZ is not enough: a triangle must lie under the position, and the height
// must fit that triangle's band.
bool zWallNet::IsInsideBound(int bound, const xVec3& pos) const {
  if (!IsInsideBoundXZ(bound, pos)) return false;
  const int tri = FindTriangleIDXZ(pos);
  float h = 0.0f;
  if (tri == kNoTriangle || !FindYOnTriangleFromXZ(tri, pos.x, pos.z, h)) return false;
  return h - wallNetAsset->lowerYTol <= pos.y && pos.y <= h + wallNetAsset->upperYTol;
}

bool zWallNet::IsInsideWallNet(const xVec3& pos) const {
  if (GetNumberOfBounds() <= 0 || !IsInsideBound(0, pos)) return false;
  for (int i = 1; i < GetNumberOfBounds(); ++i)
    if (IsInsideBound(i, pos)) return false;
  return true;
}

void zWallNet::GetClosestPointOnEdgeXZ(int edge, const xVec3& p, xVec3& out) const {
  const zWallNetEdge* e = GetEdge(edge);
  const xVec3 s = GetVertex(e->srcVertex);
  const xVec3 d = GetVertex(e->dstVertex);
  // t and l are both scaled by the edge's length, so the ends are decided without dividing. From
  // (0, 0) to (4, 0) the point (1, 3) gives t = 4, l = 16 and f = 0.25. An edge of length 0 has t
  // = 0 and answers its source.
  const float t = (d.x - s.x) * (p.x - s.x) + (d.z - s.z) * (p.z - s.z);
  const float l = (d.x - s.x) * (d.x - s.x) + (d.z - s.z) * (d.z - s.z);
  if (t <= 0.0f) {
    // All three branches take Y from the source vertex; only X and Z of the answer follow the
    // edge.
    out = xVec3{s.x, s.y, s.z};
  } else if (t >= l) {
    out = xVec3{d.x, s.y, d.z};
  } else {
    const float f = t / l;
    out = xVec3{s.x + f * (d.x - s.x), s.y, s.z + f * (d.z - s.z)};
  }
}

// The horizontal normal that points into the triangle. It is of unit length only as far as the
// stored lengthXZ matches the vertices.
void zWallNet::GetTriEdgeNormal(int tri, int sptEdgeIndex, xVec3& oNormal) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  const zWallNetEdge* e = GetEdge(t->edges[sptEdgeIndex]);
  const xVec3 s = GetVertex(e->srcVertex);
  const xVec3 d = GetVertex(e->dstVertex);
  const float len = e->lengthXZ;
  const float dx = (d.x - s.x) / len, dz = (d.z - s.z) / len;
  oNormal = TriangleIsOnLeftOfEdge(t, sptEdgeIndex) ? xVec3{-dz, 0.0f, dx} : xVec3{dz, 0.0f, -dx};
}

// Tries the edges of each triangle instead of the edge array, because the normal and triID need
// the triangle that owns the edge. The out pointers may be null and are left alone on false.
bool zWallNet::FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID,
                                        int* triID, float* closestDist2) const {
  if (GetNumberOfTriangles() <= 0 || GetNumberOfBoundEdges() <= 0) return false;
  float best = kFarAway;
  int bestTri = -1, bestEdge = -1, bestIndex = 0;
  xVec3 bestPoint{0, 0, 0};
  for (int t = 0; t < GetNumberOfTriangles(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const int edge = TriEdgeID(t, k);
      // Bound edges are the first numBoundEdges entries of the edge array, so an id at or past
      // that count is an inner edge.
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
  // Moves the point slightly inwards so that rounding does not leave it outside the triangle.
  // closestDist2 is still measured to the point on the edge itself.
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
  // A centre beyond the edge is no hit, however close it is; the edge stops a circle only from the
  // triangle's side.
  if (!IsOnSideOfEdgeXZ(edge, center, TriangleIsOnLeftOfEdge(t, sptEdgeIndex))) return false;
  // closestPoint is written even when the distance test then fails, so it means something to the
  // caller only on true.
  GetClosestPointOnEdgeXZ(edge, center, closestPoint);
  const float dx = closestPoint.x - center.x, dz = closestPoint.z - center.z;
  return dx * dx + dz * dz < r * r;
}

// Answers the index of the nearest edge hit, or 3 when none is. closestPoint is set only on a hit,
// which is why each edge is tried with a local point.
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

// Shortens the sweep to where the circle first touches this edge from inside the triangle, and
// answers whether it did. It tests against curEnd, not end, so after an earlier hit only a nearer
// one counts.
bool zWallNet::TriEdgeIntersectsSweptCircle(int tri, int sptEdgeIndex, zSweptCircle& swc, bool ignoreLinkEdges) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  const zWallNetEdge* e = GetEdge(t->edges[sptEdgeIndex]);
  if (ignoreLinkEdges && (e->flags & zWallNetEdge::kLinkEdge)) return false;
  const xVec2 s = XZ(GetVertex(e->srcVertex));
  const xVec2 dv = XZ(GetVertex(e->dstVertex));
  const float len = e->lengthXZ;
  const xVec2 d{(dv.x - s.x) / len, (dv.y - s.y) / len};
  const xVec2 n = TriangleIsOnLeftOfEdge(t, sptEdgeIndex) ? xVec2{-d.y, d.x} : xVec2{d.y, -d.x};
  // Distances of the start and the current end from the edge's line, positive on the triangle's
  // side. A sweep that moves away or along the line, starts behind it or ends at least a radius
  // clear cannot hit: with radius 0.5, going from 2 to 1 is a miss and from 2 to 0.2 is not.
  const float a = Dot(Sub(swc.start, s), n);
  const float eEnd = Dot(Sub(swc.curEnd, s), n);
  if (a <= eEnd || a < 0.0f || eEnd >= swc.radius) return false;
  // The circle already reaches the line at its start. Beside the edge, where tt is outside 0 to
  // len, only the corner can stop it; otherwise it cannot move at all.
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
  // c is the point of the circle nearest to the line, the one that touches it first. u is where
  // its path meets the line, as a fraction of the edge; outside 0 to 1 the circle can only hit a
  // corner.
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
  // Steps back from the contact until the circle just touches it. For an edge from (0, 0) to (4,
  // 0), start (1, 3), radius 1 and direction (0, -1), u is 0.25, the contact (1, 0), along 3 and q
  // 1, so the circle stops after 2 at (1, 1).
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
  // m is 0 for parallel lines and for a segment of length 0, both of which count as no crossing.
  const float m = (b.x - a.x) * (d.z - s.z) - (b.z - a.z) * (d.x - s.x);
  if (m == 0.0f) return false;
  // sp is the crossing's fraction along the edge and tp along the segment; both ends count. The
  // edge (0, 0) to (4, 0) and the segment (1, -1) to (1, 1) give m = -8, sp = 0.25 and tp = 0.5.
  const float sp = ((a.z - s.z) * (b.x - a.x) - (a.x - s.x) * (b.z - a.z)) / m;
  const float tp = ((a.z - s.z) * (d.x - s.x) - (a.x - s.x) * (d.z - s.z)) / m;
  return sp >= 0.0f && sp <= 1.0f && tp >= 0.0f && tp <= 1.0f;
}

// Picks the edge by which a straight walk leaves the triangle: from on the inner side, to on the
// outer side, and the two segments crossing. The answer is kNoTriangle when nothing lies behind
// that edge.
int zWallNet::GetConnectedTriangleIDOnPathXZ(int tri, const xVec3& from, const xVec3& to) const {
  const zWallNetTriangle* t = GetTriangle(tri);
  for (int k = 0; k < 3; ++k) {
    const bool left = TriangleIsOnLeftOfEdge(t, k);
    const int edge = t->edges[k];
    // from is the start of the whole walk, so in later triangles it lies beyond the edge the walk
    // came in by. Skipping such edges keeps the walk from turning back.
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
  // Reset copies dist and end, so it has to come after both are set.
  Reset();
}

// Puts back the full sweep, so a prepared circle can be tested afresh. contactPoint keeps its old
// value and counts only while hitSomething is set.
void zSweptCircle::Reset() {
  curDist = dist;
  curEnd = end;
  hitSomething = false;
}

// along is how far ahead the point lies and side how far off the centre's path. For radius 1 and a
// point 5 ahead and 0.6 aside, q is about 0.8 and the circle stops after about 4.2.
bool zSweptCircle::SweptCircleToPoint(const xVec2& p) {
  const xVec2 w = Sub(start, p);
  const float along = -Dot(dir, w);
  const float side = Dot(left, w);
  if (along <= 0.0f || side <= -radius || side >= radius) return false;
  // The point is already within the circle and ahead of it, so the circle cannot move.
  if (Dot(w, w) <= radius * radius) {
    curDist = 0.0f;
    curEnd = start;
    hitSomething = true;
    contactPoint = p;
    return true;
  }
  const float q = std::sqrt(radius * radius - side * side + 0.00001f);
  // Touching the point would come no sooner than the current end of the sweep, so an earlier,
  // nearer hit stays.
  if (along >= curDist + q) return false;
  curDist = std::fmax(0.0f, along - q);
  curEnd = AddScaled(start, dir, curDist);
  hitSomething = true;
  contactPoint = p;
  return true;
}

// Follows the line from triangle to triangle, so it fails when the line leaves the net, even if to
// is on the net again further on. from is expected to lie in tri.
int zWallNet::WalkToTriangleXZ(int tri, const xVec3& from, const xVec3& to) const {
  for (int steps = 0; tri != kNoTriangle; ++steps) {
    if (IsInTriangleXZ(tri, to)) return tri;
    // A straight walk enters each triangle once at most: data that sends it
    // round longer ends it as a walk off the net.
    if (steps >= GetNumberOfTriangles()) return kNoTriangle;
    tri = GetConnectedTriangleIDOnPathXZ(tri, from, to);
  }
  return kNoTriangle;
}

void zWallNet::FindTriangleCenter(int tri, xVec3& out) const {
  xVec3 sum{0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const zWallNetEdge* e = GetEdge(TriEdgeID(tri, k));
    sum = sum + GetVertex(e->srcVertex) + GetVertex(e->dstVertex);
  }
  // Each corner is an end of two of the three edges, so the six ends count it twice and the mean
  // is the sum over 6.
  out = sum * (1.0f / 6.0f);
}

// For each vertex of this net takes the nearest vertex of the other, then the largest of those
// distances. It has a direction: vertices at 0 and 10 against a single one at 0 give 10, the other
// way round 0. Squares are compared and one root is taken at the end.
float zWallNet::CalcHausdorffDistance(const zWallNet* other) const {
  float largest = 0.0f;
  for (int i = 0; i < GetNumberOfVertices(); ++i) {
    const xVec3 v = GetVertex(i);
    float nearest = 1e38f;
    for (int j = 0; j < other->GetNumberOfVertices(); ++j) {
      const xVec3 d = other->GetVertex(j) - v;
      const float d2 = d.dot(d);
      if (d2 < nearest) nearest = d2;
    }
    if (nearest > largest) largest = nearest;
  }
  return std::sqrt(largest);
}

// --- Positions on one net -----------------------------------------------------------------

bool zWallNetPositionXZ::SetupPosition(const xVec3& newPos, const zWallNet* wallNet) {
  curWallNet = wallNet;
  curPos = newPos;
  curTriangleId = wallNet ? wallNet->FindTriangleIDXZ(newPos) : zWallNet::kNoTriangle;
  return IsOnWallNet();
}

bool zWallNetPositionXZ::UpdatePosition(const xVec3& newPos) {
  if (!curWallNet) return false;
  constexpr float kSame = 0.00001f;
  if (std::fabs(newPos.x - curPos.x) <= kSame && std::fabs(newPos.y - curPos.y) <= kSame &&
      std::fabs(newPos.z - curPos.z) <= kSame)
    return true;
  if (IsOnWallNet()) {
    // The walk visits only the triangles along the way. It also fails when a hole lies between the
    // two positions, so the full search below still has to run.
    const int tri = curWallNet->WalkToTriangleXZ(curTriangleId, curPos, newPos);
    if (tri != zWallNet::kNoTriangle) {
      curPos = newPos;
      curTriangleId = tri;
      return true;
    }
  }
  curPos = newPos;
  curTriangleId = curWallNet->FindTriangleIDXZ(newPos);
  return IsOnWallNet();
}

bool zWallNetPositionXZ::SwitchWallNet(const zWallNet* wallNet) {
  if (wallNet != curWallNet) {
    curWallNet = wallNet;
    // The position is kept and only its triangle is looked up again, since a triangle id means
    // nothing on another net.
    curTriangleId = wallNet ? wallNet->FindTriangleIDXZ(curPos) : zWallNet::kNoTriangle;
  }
  return IsOnWallNet();
}

// In sight means that the straight walk from the current position to the point stays on the net.
bool zWallNetPositionXZ::IsInLineOfSight(const xVec3& point) const {
  if (!IsOnWallNet()) return false;
  return curWallNet->WalkToTriangleXZ(curTriangleId, curPos, point) != zWallNet::kNoTriangle;
}

// Whether a circle of radius r around the position stays clear of the bound edges; a net without
// any answers false.
bool zWallNetPositionXZ::IsRInsideXZ(float r) const {
  if (!IsOnWallNet()) return false;
  xVec3 closest;
  if (!curWallNet->FindClosestBoundEdgeIDXZ(curPos, &closest, nullptr, nullptr, nullptr, nullptr)) return false;
  return std::sqrt(Dist2XZ(curPos, closest)) > r;
}

// Moves the position to the nearest wall and then moveInsideAmt inwards, and slides it along the
// wall if that spot is off the net or too near another wall. With a positive amount, true means
// the first spot was good; after a slide the answer is false although curPos has moved.
bool zWallNetPositionXZ::MakeValidByMovingInside(float moveInsideAmt) {
  const float r = moveInsideAmt;
  xVec3 wall, n;
  if (!curWallNet || !curWallNet->FindClosestBoundEdgeIDXZ(curPos, &wall, &n, nullptr, nullptr, nullptr)) return false;
  curPos = xVec3{wall.x, curPos.y, wall.z};
  curTriangleId = curWallNet->FindTriangleIDXZ(curPos);
  if (r <= 0.0f) return IsOnWallNet();

  const xVec3 q{curPos.x + n.x * r, curPos.y, curPos.z + n.z * r};
  UpdatePosition(q);
  const xVec3 slide{-n.z, 0.0f, n.x};
  xVec3 next, m;
  float dist2 = 0.0f;
  if (!IsOnWallNet()) {
    // The net is narrower than r here: slide along the wall.
    if (!curWallNet->FindClosestBoundEdgeIDXZ(curPos, &next, &m, nullptr, nullptr, nullptr)) return false;
    const float d = m.x * slide.x + m.z * slide.z;
    // A wall parallel to the slide gives no distance to slide by.
    if (std::fabs(d) <= 0.00001f) return false;
    // q lies beyond the next wall, so the slide has to make up that depth as well as r. d is the
    // distance gained from that wall per unit of slide, and a negative d slides the other way.
    const float along = (r + std::sqrt(Dist2XZ(q, next))) / d;
    UpdatePosition(xVec3{q.x + slide.x * along, q.y, q.z + slide.z * along});
    return false;
  }
  if (!curWallNet->FindClosestBoundEdgeIDXZ(q, &next, &m, nullptr, nullptr, &dist2)) return false;
  const float distance = std::sqrt(dist2);
  // Some shortfall is accepted: for r = 0.5 a second wall at 0.4 or more is far enough.
  if (distance >= 0.8f * r) return true;
  // A second wall is near, as in a corner.
  const float d = m.x * slide.x + m.z * slide.z;
  if (std::fabs(d) <= 0.00001f) return false;
  // Slides until the second wall is r away: with r = 0.5, a distance of 0.1 and d = 0.5 the slide
  // is 0.8.
  const float along = (r - distance) / d;
  UpdatePosition(xVec3{q.x + slide.x * along, q.y, q.z + slide.z * along});
  return false;
}

bool zWallNetDestinationXZ::UpdatePosition(const xVec3& newPos, float boundRadius) {
  const xVec3& at = wantedDestination.curPos;
  if (newPos.x == at.x && newPos.y == at.y && newPos.z == at.z) return isWantedReachable;
  const bool onNet = wantedDestination.UpdatePosition(newPos);
  // The factor 0.8 is the one MakeValidByMovingInside accepts, so both ways of passing ask for
  // much the same clearance.
  if (onNet && wantedDestination.IsRInsideXZ(0.8f * boundRadius)) {
    isWantedModified = false;
    isWantedReachable = true;
  } else if (wantedDestination.MakeValidByMovingInside(boundRadius + 0.01f)) {
    // wantedDestination itself has been moved by now, so this copy holds the adjusted place and
    // not the one asked for.
    modifiedDestination = wantedDestination;
    isWantedModified = isWantedReachable = true;
  } else {
    isWantedModified = isWantedReachable = false;
  }
  return isWantedReachable;
}

// --- Positions across the scene's nets ---------------------------------------------------

bool zWallNetPosition::SetupPosition(const xVec3& newPos, eWallNetUserType userType, xBase* owner) {
  int tri = zWallNet::kNoTriangle;
  curWallNet = zIWallNet::FindWallNet(newPos, userType, owner, &tri, true);
  curTriangleID = curWallNet ? tri : zWallNet::kNoTriangle;
  isOnWallNet = curWallNet != nullptr;
  // The position is stored even when no net was found, so that later updates have something to
  // compare with.
  curPos = curPosOnWallNet = newPos;
  return isOnWallNet;
}

bool zWallNetPosition::UpdatePosition(const xVec3& newPos, eWallNetUserType userType, xBase* owner) {
  // A net that has been turned off is not kept, even if the position is still on it; the scene is
  // searched again.
  if (isOnWallNet && curWallNet && curWallNet->IsOn()) {
    if (newPos.x == curPos.x && newPos.y == curPos.y && newPos.z == curPos.z) return true;
    int tri = curTriangleID;
    // Tries the same triangle, then the whole net, and only then, below, the other nets of the
    // scene.
    if (!curWallNet->IsInTriangle(tri, newPos)) tri = curWallNet->FindTriangleID(newPos);
    if (tri != zWallNet::kNoTriangle) {
      curTriangleID = tri;
      curPos = curPosOnWallNet = newPos;
      return true;
    }
  }
  int tri = zWallNet::kNoTriangle;
  zWallNet* found = zIWallNet::FindWallNet(newPos, userType, owner, &tri, true);
  // When nothing is found, the net, the triangle and curPosOnWallNet keep the last place on a net
  // while curPos moves on. isOnWallNet tells the two cases apart.
  if (found) {
    curWallNet = found;
    curTriangleID = tri;
    curPosOnWallNet = newPos;
  }
  curPos = newPos;
  isOnWallNet = found != nullptr;
  return isOnWallNet;
}

// --- Groups -------------------------------------------------------------------------------

namespace Vuva {

namespace {
constinit const Schema::Field kWallNetGroupFields[] = {
    SCHEMA_EMBED(WallNetGroup, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(WallNetGroup, WallNets, Schema::Data(8, {}, 8)),
};
}  // namespace

constinit const Schema::Record kWallNetGroupRecord =
    SCHEMA_RECORD(WallNetGroup, "WallNetGroup", kWallNetGroupFields, 8);
SCHEMA_REGISTER(kWallNetGroupRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* WallNetGroup::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zWallNetGroup, WallNetGroup>(handle, asset);
}

static const Util::RTTID_Registrar gWallNetGroupRegistrar(Util::RTTID_WallNetGroup, nullptr, &WallNetGroup::Create);

}  // namespace Vuva

zWallNetGroup::zWallNetGroup(World::EntityHandleBase* handle, const Vuva::WallNetGroup* asset) : xJQEntity(handle) {
  if (!asset) return;
  xBaseInit(this, &asset->base);
  myAsset = asset;
}

// Turns the member ids into pointers and fills the distance table, so the member nets have to be
// findable in the scene by then and their assets set.
void zWallNetGroup::Setup() {
  count = static_cast<int>(myAsset->WallNets.count);
  wallNets = static_cast<zWallNet**>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(count * sizeof(zWallNet*)), 0, eMemMgrTag_AI));
  const BE<u64>* uids = myAsset->WallNets.data.Get();
  // An id that does not lead to a wall net leaves null in its slot. The slot is kept because the
  // index of a member is also its row and column in the table.
  for (int i = 0; i < count; ++i) wallNets[i] = dynamic_cast<zWallNet*>(zSceneFindObject(uids[i]));
  hausdorffDistances = static_cast<float*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(count * count * sizeof(float)), 0, eMemMgrTag_AI));
  // Row to column is one direction of the distance, so the two halves of the table can differ.
  // With 3 members, row 1 and column 2 are entry 5; a missing member gives -1.
  for (int row = 0; row < count; ++row)
    for (int col = 0; col < count; ++col)
      hausdorffDistances[row * count + col] =
          wallNets[row] && wallNets[col] ? wallNets[row]->CalcHausdorffDistance(wallNets[col]) : -1.0f;
}

// Members are asked in the group's order, so where nets overlap the earlier one wins.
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
  // Empty slots are skipped, so asking for null answers -1 and not the first missing member.
  for (int i = 0; i < count; ++i)
    if (wallNets[i] && wallNets[i] == net) return i;
  return -1;
}

bool zWallNetGroup::FindClosestBoundEdgeIDXZ(const xVec3& pos, xVec3* closestPos, xVec3* edgeNormal, int* edgeID,
                                             int* triID, float* closestDist2, zWallNet** wallNet) const {
  float best = kFarAway;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    zWallNet* net = wallNets[i];
    xVec3 p, n;
    int edge = 0, tri = 0;
    float d2 = 0.0f;
    // Each member answers into locals, and the caller's values are written only when that member
    // is nearer than those before. On false they are left alone.
    if (!net || !net->FindClosestBoundEdgeIDXZ(pos, &p, &n, &edge, &tri, &d2) || !(d2 < best)) continue;
    best = d2;
    found = true;
    if (closestPos) *closestPos = p;
    if (edgeNormal) *edgeNormal = n;
    if (edgeID) *edgeID = edge;
    if (triID) *triID = tri;
    if (closestDist2) *closestDist2 = d2;
    if (wallNet) *wallNet = net;
  }
  return found;
}

float zWallNetGroup::LookupHausdorffDistance(int row, int col) const {
  // The link costs read -1 as impassable, so a bad index closes a link instead of reading outside
  // the table.
  if (row < 0 || row >= count || col < 0 || col >= count) return -1.0f;
  return hausdorffDistances[row * count + col];
}
