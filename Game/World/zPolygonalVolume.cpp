/*
 * Builds a vertical prism from a record's point list and answers whether a point lies in it or a
 * segment touches it. Init takes the record and sizes the vertex buffer, then Setup copies the
 * height and calls Reset, which fills the vertices, the lowest y and the bounds. Both tests read
 * that state, so they give real answers only after Setup. Events arrive through VolumeEventCB and
 * can rerun Reset, or DebugReset, which also picks up a reloaded record.
 */
#include "Game/World/zPolygonalVolume.h"

#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Core/x/xstransvc.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {

constinit const Schema::Field kPointFields[] = {
    SCHEMA_VALUE(PVPoint, x),
    SCHEMA_VALUE(PVPoint, y),
    SCHEMA_VALUE(PVPoint, z),
};
constinit const Schema::Record kPointRecord = SCHEMA_RECORD(PVPoint, "PVPoint", kPointFields, 4);

constinit const Schema::Field kBoundsFields[] = {
    SCHEMA_ARRAY(PVBounds, Points, Schema::Items(kPointRecord)),
};
constinit const Schema::Record kBoundsRecord = SCHEMA_RECORD(PVBounds, "PVBounds", kBoundsFields, 4);

constinit const Schema::Field kVolumeFields[] = {
    SCHEMA_EMBED(zPolygonalVolumeAsset, base, kxBaseAssetRecord),
    SCHEMA_EMBED(zPolygonalVolumeAsset, Bounds, kBoundsRecord),
    SCHEMA_VALUE(zPolygonalVolumeAsset, Height),
};

}  // namespace

constinit const Schema::Record kPolygonalVolumeRecord =
    SCHEMA_RECORD(zPolygonalVolumeAsset, "PolygonalVolume", kVolumeFields, 8);
SCHEMA_REGISTER(kPointRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kBoundsRecord, Schema::kWmlCase);
SCHEMA_REGISTER(kPolygonalVolumeRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zPolygonalVolumeAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zPolygonalVolume, zPolygonalVolumeAsset>(handle, asset);
}

static const Util::RTTID_Registrar gVolumeRegistrar(Util::RTTID_PolygonalVolume, nullptr,
                                                    &zPolygonalVolumeAsset::Create);

}  // namespace Vuva

namespace {

// The cast is unchecked; it holds because Init installs this callback on zPolygonalVolume objects.
void VolumeEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zPolygonalVolume*>(to)->HandleEvent(from, event, params);
}

xVec3 Sub(const xVec3& a, const xVec3& b) { return xVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const xVec3& a, const xVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

zPolygonalVolume::zPolygonalVolume(World::EntityHandleBase* handle, const Vuva::zPolygonalVolumeAsset* a)
    : xJQEntity(handle) {
  // With no record the vertex count stays 0, and both volume tests then return false.
  if (a) Init(a);
}

zPolygonalVolume::~zPolygonalVolume() {
  if (vertices) Memory::FreeGlobalHeap(vertices, Memory::GlobalHeap);
}

// Grows the buffer only when count exceeds the capacity, so a smaller polygon reuses it. Old
// contents are not carried over; callers must run Reset to refill it. On failure vertices is null
// and the capacity 0.
void zPolygonalVolume::Allocate(int count) {
  if (vertices && count <= capacity_) return;
  if (vertices) Memory::FreeGlobalHeap(vertices, Memory::GlobalHeap);
  vertices = nullptr;
  capacity_ = 0;
  if (count <= 0) return;
  vertices = static_cast<xVec3*>(Memory::AllocGlobalHeap(static_cast<u32>(sizeof(xVec3) * count),
                                                         Memory::GlobalHeap, 16, eMemMgrTag_EntityMisc, false));
  if (vertices) capacity_ = count;
}

void zPolygonalVolume::Init(const Vuva::zPolygonalVolumeAsset* a) {
  xBaseInit(this, &a->base);
  asset = a;
  vertexCount = static_cast<int>(a->Bounds.Points.count.Get());
  Allocate(vertexCount);
  // Keeps the loops over vertexCount from touching a null buffer when allocation failed or the
  // record has no points.
  if (!vertices) vertexCount = 0;
  eventFunc = VolumeEventCB;
}

void zPolygonalVolume::Setup() {
  // Must come before Reset, which derives the top of the bounds from height.
  if (asset) height = asset->Height;
  Reset();
}

void zPolygonalVolume::Reset() {
  const Vuva::PVPoint* points = asset ? asset->Bounds.Points.data.Get() : nullptr;
  if (!points || vertexCount <= 0) {
    vertexCount = 0;
    minY = 0.0f;
    lower = upper = xVec3{0.0f, 0.0f, 0.0f};
    return;
  }
  // The lowest y is known only after every point is seen, so the first loop finds it and the
  // second writes it to each vertex. Points with y 3, 1 and 2 and a height of 5 give a floor at 1
  // and a top at 6.
  minY = points[0].y;
  for (int i = 0; i < vertexCount; ++i) {
    vertices[i] = xVec3{points[i].x, 0.0f, points[i].z};
    minY = std::min(minY, static_cast<float>(points[i].y));
  }
  lower = xVec3{vertices[0].x, minY, vertices[0].z};
  upper = xVec3{vertices[0].x, minY + height, vertices[0].z};
  for (int i = 0; i < vertexCount; ++i) {
    vertices[i].y = minY;
    lower.x = std::min(lower.x, vertices[i].x);
    lower.z = std::min(lower.z, vertices[i].z);
    upper.x = std::max(upper.x, vertices[i].x);
    upper.z = std::max(upper.z, vertices[i].z);
  }
}

void zPolygonalVolume::DebugReset() {
  const int n = xSTAssetCountByType(Util::RTTID_PolygonalVolume);
  for (int i = 0; i < n; ++i) {
    u64 uid = 0;
    // Matches by uid, as the record may now sit at another address. With no match the current
    // record is kept and read again.
    const void* a = xSTFindAssetByType(Util::RTTID_PolygonalVolume, i, nullptr, &uid);
    if (a && uid == id) {
      asset = static_cast<const Vuva::zPolygonalVolumeAsset*>(a);
      break;
    }
  }
  if (!asset) return;
  const int count = static_cast<int>(asset->Bounds.Points.count.Get());
  // The point count may have changed, so the buffer is resized before Reset writes vertexCount
  // entries into it.
  Allocate(count);
  vertexCount = vertices ? count : 0;
  height = asset->Height;
  Reset();
}

void zPolygonalVolume::HandleEvent(xBase*, u32 id, Vuva::EventAny*) {
  if (id == eEvent_DebugReset) DebugReset();
  else if (id == eEvent_Reset) Reset();
}

// Even-odd test: counts the edges met going from p towards +x. In a square from 0 to 4 in x and z,
// a point at x 1, z 2 meets only the edge at x 4 and is inside; at x -1 it meets two and is
// outside.
bool zPolygonalVolume::IsPointInVolume(const xVec3* p) const {
  if (p->y < minY || p->y > minY + height) return false;
  bool inside = false;
  for (int i = 0, j = vertexCount - 1; i < vertexCount; j = i++) {
    const xVec3& vi = vertices[i];
    const xVec3& vj = vertices[j];
    // Including only the lower z end counts a vertex shared by two edges once when the outline
    // passes through it. Edges of constant z never span, so the division below cannot be by zero.
    const bool spans = (vi.z <= p->z && p->z < vj.z) || (vj.z <= p->z && p->z < vi.z);
    if (!spans) continue;
    const float x = vi.x + (p->z - vi.z) * (vj.x - vi.x) / (vj.z - vi.z);
    if (p->x <= x) inside = !inside;
  }
  return inside;
}

// Solves for t, the fraction of the way from p0 to p1. From y 10 to y 0 against an upward plane at
// y 4, t is -6 / -10 = 0.6. The out parameter is written only on success.
bool zPolygonalVolume::LineSegmentIntersectsPlane(const xVec3& p0, const xVec3& p1, const xVec3& n, const xVec3& pr,
                                                  xVec3& out) {
  const xVec3 d = Sub(p1, p0);
  const float nd = Dot(n, d);
  if (std::fabs(nd) < 0.00001f) return false;
  const float t = Dot(n, Sub(pr, p0)) / nd;
  if (t < 0.0f || t > 1.0f) return false;
  out = xVec3{p0.x + t * d.x, p0.y + t * d.y, p0.z + t * d.z};
  return true;
}

bool zPolygonalVolume::RayHitsVolume(const xVec3& start, const xVec3& end, bool& end_inside) const {
  end_inside = false;
  const float top = minY + height;
  if ((start.y > top && end.y > top) || (start.y < minY && end.y < minY)) return false;
  if (vertexCount <= 0) return false;
  // The end is tested before the start so that end_inside is set even when both lie in the prism.
  if (IsPointInVolume(&end)) {
    end_inside = true;
    return true;
  }
  if (IsPointInVolume(&start)) return true;

  const xVec3 up{0.0f, 1.0f, 0.0f};
  xVec3 hit;
  const bool crossesFloor = !(start.y > minY && end.y > minY) && !(start.y < minY && end.y < minY);
  if (crossesFloor && LineSegmentIntersectsPlane(start, end, up, vertices[0], hit) && IsPointInVolume(&hit))
    return true;
  // Reset put every vertex at the floor height, so adding height gives a point on the top plane.
  const xVec3 topPoint{vertices[0].x, vertices[0].y + height, vertices[0].z};
  if (LineSegmentIntersectsPlane(start, end, up, topPoint, hit) && IsPointInVolume(&hit)) return true;

  for (int i = 0, prev = vertexCount - 1; i < vertexCount; prev = i++) {
    const xVec3 edge = Sub(vertices[i], vertices[prev]);
    xVec3 n{edge.z, 0.0f, -edge.x};  // up x edge
    const float len = std::sqrt(n.x * n.x + n.z * n.z);
    // Repeated neighbouring points give an edge of no length, which has no normal; skipping it
    // avoids dividing by zero.
    if (len <= 0.0f) continue;
    n.x /= len;
    n.z /= len;
    // The wall's plane is unbounded, so the crossing counts only if it also lies within the prism.
    if (LineSegmentIntersectsPlane(start, end, n, vertices[i], hit) && IsPointInVolume(&hit)) return true;
  }
  return false;
}
