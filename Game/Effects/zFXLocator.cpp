/*
 * Gives particles their start positions by turning a volume description into a generator function
 * and a number. zFXParticleLocator::activate takes an activity from a pool and lets the set-up for
 * the volume type fill it; make_locations calls the stored generator once per particle, and
 * deactivate hands the numbers back. The number, volumeIdx, changes meaning with the type: a
 * parameter record, a model slot, a packed radius or a flag. Tables and pools live from
 * scene_enter to scene_exit, and their numbers start at 1 so that 0 can mean none.
 */
#include "Game/Effects/zFXLocator.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Graphics/Skeleton.h"
#include "Game/Effects/zReflection.h"
#include "Game/Effects/zNumberPool.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace FX {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float k2Pow32Inv = 1.0f / 4294967296.0f;
// Radians per unit of a 32-bit draw, so one multiplication turns a draw into an angle: a draw of
// 2^31 gives pi.
constexpr float kFullCircleStep = kTwoPi * k2Pow32Inv;

// Fresh draws: u in [0, 1), z in [-1, 1), an angle of step * r.
u32 R() { return xrand_GenRandInt32(); }
float U() { return static_cast<float>(static_cast<double>(R()) * (1.0 / 4294967296.0)); }
float Z() { return static_cast<float>(static_cast<double>(R()) * (1.0 / 2147483648.0) - 1.0); }
float Angle(float step) { return step * static_cast<float>(R()); }

}  // namespace

namespace Locator {

// --- Box corners ------------------------------------------------------------------------------

void Box::GetVertex(xVec3& out, float a, float b, float c, int i) {
  // Corners 0 to 3 go round the face at -b, and 4 to 7 go round the face at +b in the same order.
  static constexpr signed char kSigns[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1},
                                               {-1, 1, -1},  {-1, 1, 1},  {1, 1, 1},  {1, 1, -1}};
  // An index outside 0 to 7 leaves out as the caller had it.
  if (i < 0 || i > 7) return;
  out = {kSigns[i][0] * a, kSigns[i][1] * b, kSigns[i][2] * c};
}

// A point on face f of a box with half extents h, where a and b run from -1 to 1 across the face.
// With h = (1, 2, 3), face 1, a = 0.5 and b = -1 the point is (1, 1, -3). A face number above 4
// gives the +z face.
xVec3 Box::FacePoint(const xVec3& h, u32 f, float a, float b) {
  switch (f) {
    case 0:
      return {a * h.x, -h.y, b * h.z};
    case 1:
      return {h.x, a * h.y, b * h.z};
    case 2:
      return {a * h.x, h.y, b * h.z};
    case 3:
      return {a * h.x, b * h.y, -h.z};
    case 4:
      return {-h.x, a * h.y, b * h.z};
    default:
      return {a * h.x, b * h.y, h.z};
  }
}

// --- Skeletons --------------------------------------------------------------------------------

namespace {
// Adapts get_offset_vert to the generator signature. The number passed in is the vertex-emit flag
// that setup_volume stored, not a record or a slot, so deactivate has nothing to release for it.
xVec3 SkeletonOffset(s32 vertexEmit, const World::xJQModelRefPtr& model, const xMat4x3* inWorldMat) {
  xVec3 o = {0, 0, 0};
  Skeleton::get_offset_vert(o, vertexEmit != 0, model, inWorldMat);
  return o;
}
}  // namespace

bool Skeleton::setup_volume(activity_data& activity, bool vertexEmit, bool) {
  activity.get_offset = SkeletonOffset;
  activity.volumeIdx = vertexEmit ? 1 : 0;
  return true;
}

void Skeleton::get_offset_vert(xVec3& offset, bool vertexEmit, const World::xJQModelRefPtr& spawnedFromModel,
                               const xMat4x3* inWorldMat) {
  const World::xJQModel* model = spawnedFromModel.Get();
  if (!model) return;
  const Graphics::Skeleton* skeleton = xModelRender().GetSkeleton(*model);
  // The smaller of the two counts keeps the chosen bone valid for both the model and the skeleton;
  // a missing skeleton counts as 0 bones.
  const int bones = std::min(xModelGetBoneCount(model), skeleton ? skeleton->totalTransformCount : 0);
  if (!skeleton || bones <= 0) {
    offset = {0, 0, 0};
  } else {
    const int bone = static_cast<int>(xrand_RandomChoice(static_cast<u32>(bones)));
    xModelGetBoneLocationScaled(&offset, model, bone);
    const int parent = skeleton->GetParentIndex(bone);
    // Without vertex emit the point slides a random way from the bone to its parent. A bone with
    // no parent in range, such as a root, keeps its own location.
    if (!vertexEmit && parent != Graphics::Skeleton::kNone && parent >= 0 && parent < bones) {
      xVec3 to;
      xModelGetBoneLocationScaled(&to, model, parent);
      offset = xVec3::Lerp(offset, to, U());
    }
  }
  // make_locations applies the same matrix with xMat4x3ToWorld afterwards, so the location is
  // first taken into that matrix's local space. The copy keeps the input apart from the output
  // being written.
  if (inWorldMat) {
    const xVec3 p = offset;
    xMat4x3ToLocal(&offset, inWorldMat, &p);
  }
}

// --- Model slots ------------------------------------------------------------------------------

namespace {

// A model volume emits from up to this many of its model's vertices, taken
// evenly from all of them.
constexpr int kModelSlotVertices = 64;

// The vertex array stays with the slot when its number is released, so a later user fills it again
// without new scene memory. vertCount tells how much of it is valid.
struct ModelSlot {
  xVec3* verts;  // kModelSlotVertices, taken from the scene's memory on the slot's first use
  int vertCount;
  xVec3 scale;
};

ModelSlot* gModelData = nullptr;  // indexed by slot number (0 unused)
NumberPool gModelIndices;

const ModelSlot* SlotOf(s32 slot) {
  return gModelData && slot > 0 && slot <= Model::kSlots ? &gModelData[slot] : nullptr;
}

// A random stored vertex of the slot, scaled; false without one.
bool SlotVertex(s32 slot, xVec3& v) {
  const ModelSlot* s = SlotOf(slot);
  if (!s || !s->verts || s->vertCount <= 0) return false;
  const xVec3& p = s->verts[xrand_RandomChoice(static_cast<u32>(s->vertCount))];
  v = {p.x * s->scale.x, p.y * s->scale.y, p.z * s->scale.z};
  return true;
}

void TowardsVertex(xVec3& offset, s32 slot) {
  xVec3 v;
  if (!SlotVertex(slot, v)) return;
  // Squaring the draw keeps more points near the starting offset: a draw of 0.5 moves only a
  // quarter of the way to the vertex.
  const float r = U();
  offset = xVec3::Lerp(offset, v, r * r);
}

// The vertices of the prototype's static geometries (model space), taken
// evenly up to the slot's room; how many were stored.
int StoreModelVertices(const Graphics::ModelPrototype& proto, ModelSlot& s) {
  // At most 16 geometries are used. One that is not static, is empty or cannot be read is left out
  // of the total too, so the index walk below meets only readable ones.
  std::array<const Graphics::Geometry*, 16> geoms{};
  int geomCount = 0, total = 0;
  for (int i = 0; i < proto.GetGeometryCount() && geomCount < static_cast<int>(geoms.size()); ++i) {
    auto* b = dynamic_cast<Graphics::StaticBuilder*>(proto.GetBuilder(i));
    const Graphics::Geometry* g = b ? b->CreateGeometry(nullptr, 0) : nullptr;
    // Every vertex readable: the last one (the furthest into its stream) is.
    xVec3 probe;
    if (!g || g->vertexCount <= 0 || !zReflectionReadPositions(*g, &probe, 1, g->vertexCount - 1)) continue;
    geoms[static_cast<size_t>(geomCount++)] = g;
    total += g->vertexCount;
  }
  if (total == 0) return 0;
  if (!s.verts) {
    s.verts = static_cast<xVec3*>(
        xMemAlloc(Memory::GlobalHeap, kModelSlotVertices * sizeof(xVec3), 16, eMemMgrTag_Particle));
    if (!s.verts) return 0;
  }
  const int n = std::min(total, kModelSlotVertices);
  for (int k = 0; k < n; ++k) {
    // Spreads n picks over the total. With geometries of 120 and 80 vertices, n is 64 and k = 63
    // gives 63 * 200 / 64 = 196, which is vertex 76 of the second. With 64 vertices or fewer each
    // is taken once. The product is 64-bit so that a large total cannot overflow it, and the index
    // stays below the total, so the walk ends inside the list.
    int index = static_cast<int>(static_cast<long long>(k) * total / n);
    int g = 0;
    while (index >= geoms[static_cast<size_t>(g)]->vertexCount) index -= geoms[static_cast<size_t>(g++)]->vertexCount;
    zReflectionReadPositions(*geoms[static_cast<size_t>(g)], &s.verts[k], 1, index);
  }
  return n;
}

// The offset is zeroed first because get_offset_vert leaves it unchanged when the slot has no
// vertices; the two wrappers below need the zero as the starting point of their interpolation.
xVec3 ModelVert(s32 slot, const World::xJQModelRefPtr&, const xMat4x3*) {
  xVec3 o = {0, 0, 0};
  Model::get_offset_vert(o, slot);
  return o;
}
xVec3 ModelVertVol(s32 slot, const World::xJQModelRefPtr&, const xMat4x3*) {
  xVec3 o = {0, 0, 0};
  Model::get_offset_vert_vol(o, slot);
  return o;
}
xVec3 ModelSurfaceVol(s32 slot, const World::xJQModelRefPtr&, const xMat4x3*) {
  xVec3 o = {0, 0, 0};
  Model::get_offset_surface_vol(o, slot);
  return o;
}
xVec3 Nothing(s32, const World::xJQModelRefPtr&, const xMat4x3*) { return {0, 0, 0}; }

}  // namespace

void Model::scene_enter() {
  // One entry more than kSlots, since entry 0 is unused. The zero fill matters: a null verts is
  // what makes StoreModelVertices allocate the array.
  gModelData = static_cast<ModelSlot*>(
      xMemAlloc(Memory::GlobalHeap, (kSlots + 1) * sizeof(ModelSlot), 16, eMemMgrTag_Particle));
  if (gModelData) std::memset(static_cast<void*>(gModelData), 0, (kSlots + 1) * sizeof(ModelSlot));
  gModelIndices.SetSize(kSlots, eMemMgrTag_Particle);
}

void Model::scene_exit() {
  // The vertex arrays come from the same scene memory, so dropping this pointer drops them with
  // it.
  gModelData = nullptr;  // the watermark level goes with the scene
  gModelIndices.Clear();
}

int Model::slots_used() { return static_cast<int>(gModelIndices.InUse()); }

bool Model::setup_volume(activity_data& activity, const World::ModelInstanceAsset* inModelInstance,
                         const xVec3& inScale, bool inVertexEmit, bool inEdgeVolume, u64 uid) {
  const unsigned slot = gModelData ? gModelIndices.Get() : 0;
  // Stored before the model is looked at, so that when the set-up fails later, deactivate finds
  // the slot number and gives it back.
  activity.volumeIdx = static_cast<s32>(slot);
  if (slot == 0) {
    OSReport("particle locator %016llx: all %d model slots are taken\n", static_cast<unsigned long long>(uid), kSlots);
    return false;
  }
  ModelSlot& s = gModelData[slot];
  // The slot may hold the vertices of an earlier user; a count of 0 hides them until new ones are
  // stored.
  s.vertCount = 0;
  s.scale = inScale;
  // Vertex emit on an edge volume starts particles exactly on stored vertices. Both non-edge forms
  // end in TowardsVertex and fill the space between the emitter and the vertices.
  if (inVertexEmit && inEdgeVolume)
    activity.get_offset = ModelVert;
  else if (inVertexEmit)
    activity.get_offset = ModelVertVol;
  else if (!inEdgeVolume)
    activity.get_offset = ModelSurfaceVol;
  else
    activity.get_offset = Nothing;
  // The particles start on the model's vertices or between the emitter and
  // them: a model that gives none emits nothing (the caller lets the slot go).
  World::ModelPrototypeEntity* proto = inModelInstance && inModelInstance->modelPrototypeID != 0u
                                           ? xJQRenderHelper::GetModelPrototypeEntity(inModelInstance)
                                           : nullptr;
  if (proto) s.vertCount = StoreModelVertices(*proto->GetModelPrototype(), s);
  if (s.vertCount > 0) return true;
  OSReport("particle locator %016llx: its model gives no vertices to emit from; it emits nothing\n",
           static_cast<unsigned long long>(uid));
  return false;
}

// Zeroing the number makes a second call do nothing, so a slot is not returned to the pool twice.
void Model::release_volume(activity_data& activity) {
  if (activity.volumeIdx > 0) gModelIndices.Release(static_cast<unsigned>(activity.volumeIdx));
  activity.volumeIdx = 0;
}

void Model::get_offset_vert(xVec3& offset, s32 slot) {
  xVec3 v;
  if (SlotVertex(slot, v)) offset = v;
}
void Model::get_offset_vert_vol(xVec3& offset, s32 slot) { TowardsVertex(offset, slot); }
void Model::get_offset_surface_vol(xVec3& offset, s32 slot) { TowardsVertex(offset, slot); }

}  // namespace Locator

// --- Particle locators --------------------------------------------------------------------------

namespace Particles::Locator {

namespace {

// step is the angle in radians per unit of a 32-bit draw, already scaled to the arc.
struct CircleParams {
  float xRadius, yRadius, step, height;
};
// scale is the larger of the two radii. cap_weight is a threshold for a 32-bit draw: a draw at or
// below it puts the particle on an end cap, a higher one on the tube.
struct LineParams {
  float xRadius, yRadius, length;
  u32 cap_weight;
  float scale;
};
struct BoxParams {
  xVec3 halfDim;
};
// Nothing in a record tells which member is live; the generator set beside the record number
// decides it. Set-up and generator must therefore use the same member.
union other_volume {
  CircleParams circle;
  LineParams line;
  BoxParams box;
  const World::CurveEntity* curve;
};

activity_data* gActivities = nullptr;
NumberPool gNumberPool;
other_volume* gOtherData = nullptr;
NumberPool gOtherIndices;

// Record numbers start at 1, hence the shift. The generators rely on a successful set-up and check
// neither the number nor the table.
const other_volume& Other(s32 idx) { return gOtherData[idx - 1]; }

// --- Generators ---

using Model = World::xJQModelRefPtr;

xVec3 PointGen(s32, const Model&, const xMat4x3*) { return {0, 0, 0}; }

// The number is the radius in 1/256 units, so 640 means 2.5. A uniform z with a uniform angle
// gives a uniform direction. The factor 1 - u^6 gathers the points near the surface: u = 0.5 still
// lies at about 0.98 of the radius.
xVec3 SphereVolume(s32 idx, const Model&, const xMat4x3*) {
  const float R = static_cast<float>(idx) / 256.0f;
  const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = Angle(kFullCircleStep);
  const float u = U(), u3 = u * u * u;
  const float k = (1.0f - u3 * u3) * R;
  return {k * s * std::cos(phi), k * s * std::sin(phi), k * z};
}
xVec3 SphereSurface(s32 idx, const Model&, const xMat4x3*) {
  const float R = static_cast<float>(idx) / 256.0f;
  const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = Angle(kFullCircleStep);
  return {R * s * std::cos(phi), R * s * std::sin(phi), R * z};
}

// The two axes draw their radius fractions separately, so the point does not lie exactly in the
// direction phi. It still stays within the ellipse, since neither fraction exceeds 1.
xVec3 Disc(const CircleParams& c) {
  const float phi = Angle(c.step);
  return {c.xRadius * std::sqrt(U()) * std::cos(phi), c.yRadius * std::sqrt(U()) * std::sin(phi), 0.0f};
}
xVec3 EllipseDisc(s32 idx, const Model&, const xMat4x3*) { return Disc(Other(idx).circle); }
xVec3 EllipseEdge(s32 idx, const Model&, const xMat4x3*) {
  const CircleParams& c = Other(idx).circle;
  const float phi = Angle(c.step);
  return {c.xRadius * std::cos(phi), c.yRadius * std::sin(phi), 0.0f};
}
xVec3 EllipticCylinder(s32 idx, const Model&, const xMat4x3*) {
  const CircleParams& c = Other(idx).circle;
  xVec3 p = Disc(c);
  // The cylinder stands on the emitter's plane and rises along z rather than being centred on it.
  p.z = c.height * U();
  return p;
}

xVec3 Segment(s32 idx, const Model&, const xMat4x3*) { return {0.0f, 0.0f, Other(idx).line.length * U()}; }
xVec3 CylinderVolume(s32 idx, const Model&, const xMat4x3*) {
  const LineParams& l = Other(idx).line;
  // The square root spreads points evenly over the disc: a draw of 0.25 gives half the radius, and
  // the inner half of the radius holds a quarter of the area.
  const float rho = l.scale * std::sqrt(U()), phi = Angle(kFullCircleStep);
  return {rho * std::sin(phi), rho * std::cos(phi), l.length * U()};
}
xVec3 CylinderSurface(s32 idx, const Model&, const xMat4x3*) {
  const LineParams& l = Other(idx).line;
  const float phi = Angle(kFullCircleStep);
  return {l.scale * std::sin(phi), l.scale * std::cos(phi), l.length * U()};
}
// The caps are one ellipsoid cut at z = 0. The upper half is moved up by the length, so the lower
// cap sits at the start of the tube and the upper one at its end. The factor 1 - u^3 favours the
// outer part of the caps.
xVec3 CapsuleVolume(s32 idx, const Model&, const xMat4x3*) {
  const LineParams& l = Other(idx).line;
  if (R() <= l.cap_weight) {
    const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = Angle(kFullCircleStep);
    const float u = U(), k = 1.0f - u * u * u;
    xVec3 p = {k * l.xRadius * s * std::cos(phi), k * l.yRadius * s * std::sin(phi), k * l.scale * z};
    if (z > 0.0f) p.z += l.length;
    return p;
  }
  const float phi = Angle(kFullCircleStep);
  return {l.xRadius * std::sqrt(U()) * std::sin(phi), l.yRadius * std::sqrt(U()) * std::cos(phi), l.length * U()};
}
xVec3 CapsuleSurface(s32 idx, const Model&, const xMat4x3*) {
  const LineParams& l = Other(idx).line;
  // The same choice as in CapsuleVolume, but here both caps and tube use the larger radius, so the
  // surface is round even when the two radii differ.
  if (R() <= l.cap_weight) {
    const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = Angle(kFullCircleStep);
    xVec3 p = {l.scale * s * std::cos(phi), l.scale * s * std::sin(phi), l.scale * z};
    if (z > 0.0f) p.z += l.length;
    return p;
  }
  const float phi = Angle(kFullCircleStep);
  return {l.scale * std::sin(phi), l.scale * std::cos(phi), l.length * U()};
}

xVec3 BoxVolume(s32 idx, const Model&, const xMat4x3*) {
  const xVec3& h = Other(idx).box.halfDim;
  const float a = 2.0f * U() - 1.0f, b = 2.0f * U() - 1.0f, c = 2.0f * U() - 1.0f;
  return {a * h.x, b * h.y, c * h.z};
}
xVec3 BoxSurface(s32 idx, const Model&, const xMat4x3*) {
  // The six faces are equally likely whatever their area, so on a long thin box the small end
  // faces are more densely covered.
  const u32 face = xrand_RandomChoice(6);
  const float a = 2.0f * U() - 1.0f, b = 2.0f * U() - 1.0f;
  return FX::Locator::Box::FacePoint(Other(idx).box.halfDim, face, a, b);
}

xVec3 CurvePoint(s32 idx, const Model&, const xMat4x3*) {
  const Math::Vector3 p = Other(idx).curve->GetPoint(U());
  return {p.x, p.y, p.z};
}

// --- Set-ups by volume type ---

// A parameter record's number, 0 when none is left.
s32 TakeRecord(u64 uid) {
  const unsigned n = gOtherData ? gOtherIndices.Get() : 0;
  if (n == 0)
    OSReport("particle locator %016llx: all %d parameter records are taken; it emits nothing\n",
             static_cast<unsigned long long>(uid), kParameterRecords);
  return static_cast<s32>(n);
}
other_volume& Record(s32 n) { return gOtherData[n - 1]; }

using SetupFn = bool (*)(activity_data&, const Vuva::FXParticleVolume&, u64);

bool SetupPoint(activity_data& a, const Vuva::FXParticleVolume&, u64) {
  a.get_offset = PointGen;
  return true;
}

bool SetupSphere(activity_data& a, const Vuva::FXParticleVolume& v, u64) {
  // The radius in 1/256 units (a radius that is no number, negative or
  // beyond 2^22 is held at the nearest end).
  const float packed = std::floor(256.0f * static_cast<float>(v.sphere.radius));
  a.volumeIdx = packed > 0.0f ? static_cast<s32>(std::min(packed, 1073741824.0f)) : 0;
  a.get_offset = v.EdgeVolume ? SphereSurface : SphereVolume;
  return true;
}

bool SetupCircle(activity_data& a, const Vuva::FXParticleVolume& v, u64 uid) {
  // A failed take leaves volumeIdx at 0, so the deactivate that follows releases no record.
  if (!(a.volumeIdx = TakeRecord(uid))) return false;
  CircleParams& c = Record(a.volumeIdx).circle;
  const float arc = v.circle.arc_length;
  // An arc within 0.001 of a full turn counts as a full circle. A half circle gets a step of pi /
  // 2^32, so its angles run from 0 to pi.
  c = {v.circle.xRadius, v.circle.yRadius, arc >= kTwoPi - 0.001f ? kFullCircleStep : arc * k2Pow32Inv,
       v.circle.height};
  if (c.height == 0.0f)
    a.get_offset = v.EdgeVolume ? EllipseEdge : EllipseDisc;
  else
    a.get_offset = v.EdgeVolume ? EllipseDisc : EllipticCylinder;
  return true;
}

bool SetupLine(activity_data& a, const Vuva::FXParticleVolume& v, u64 uid) {
  if (!(a.volumeIdx = TakeRecord(uid))) return false;
  LineParams& l = Record(a.volumeIdx).line;
  l.xRadius = v.line.xRadius;
  l.yRadius = v.line.yRadius;
  l.length = v.line.length;
  l.scale = std::max(l.xRadius, l.yRadius);
  l.cap_weight = 0;
  // With no radius in either direction the volume shrinks to a line along z.
  if (l.scale <= 0.0f) {
    a.get_offset = Segment;
  } else if (v.line.cylindrical) {
    a.get_offset = v.EdgeVolume ? CylinderSurface : CylinderVolume;
  } else {
    // Shares the particles between caps and tube by size, with the common factors cancelled. For
    // surfaces, 4 pi r^2 against 2 pi r L becomes 2r against L; for volumes, 4/3 pi r^3 against pi
    // r^2 L becomes 4/3 r against L. An edge volume with radius 1 and length 6 gives 2 / 8, a
    // quarter of the draws, so cap_weight is 1073741824.
    const float w = l.scale * (v.EdgeVolume ? 2.0f : 4.0f / 3.0f);
    const double weight = 4294967296.0 * w / (l.length + w);
    // The weight is held within 32 bits before the cast, which is undefined for a value out of
    // range. A length of 0 gives 2^32, held at the top value so that each draw lands on a cap; a
    // weight that is no number becomes 0.
    l.cap_weight = !(weight > 0.0) ? 0u : weight >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(weight);
    a.get_offset = v.EdgeVolume ? CapsuleSurface : CapsuleVolume;
  }
  return true;
}

bool SetupModel(activity_data& a, const Vuva::FXParticleVolume& v, u64 uid) {
  // The slot's scale stays at 1, because make_locations applies the caller's scale to the finished
  // offset.
  return FX::Locator::Model::setup_volume(a, &v.model.ModelInstances, {1, 1, 1}, v.model.VertexEmit != 0,
                                          v.EdgeVolume != 0, uid);
}

bool SetupBox(activity_data& a, const Vuva::FXParticleVolume& v, u64 uid) {
  if (!(a.volumeIdx = TakeRecord(uid))) return false;
  // The asset gives full dimensions, while the generators work from the centre with half of them.
  Record(a.volumeIdx).box.halfDim = {0.5f * v.box.dimensions[0], 0.5f * v.box.dimensions[1],
                                     0.5f * v.box.dimensions[2]};
  a.get_offset = v.EdgeVolume ? BoxSurface : BoxVolume;
  return true;
}

bool SetupCurve(activity_data& a, const Vuva::FXParticleVolume& v, u64 uid) {
  const u64 curveUid = v.curve.curve;
  World::EntityManager* mgr = curveUid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(curveUid) : nullptr;
  // The type id guards the static_cast below. The curve is checked before a record is taken, so a
  // missing curve uses none up.
  if (!h || h->typeID != World::CurveEntity::kRTTID || !h->GetEntity()) {
    OSReport("particle locator %016llx: curve %016llx is not loaded; it emits nothing\n",
             static_cast<unsigned long long>(uid), static_cast<unsigned long long>(curveUid));
    return false;
  }
  if (!(a.volumeIdx = TakeRecord(uid))) return false;
  // Only the pointer is kept, so the curve entity must stay loaded for as long as the locator is
  // active.
  Record(a.volumeIdx).curve = static_cast<const World::CurveEntity*>(h->GetEntity());
  a.get_offset = CurvePoint;
  return true;
}

bool SetupSkeleton(activity_data& a, const Vuva::FXParticleVolume& v, u64) {
  return FX::Locator::Skeleton::setup_volume(a, v.skeleton.VertexEmit != 0, v.EdgeVolume != 0);
}

// Indexed directly by the volume type, so the order has to follow the enum; activate turns away
// types above Skeleton before it looks here.
constexpr SetupFn kSetups[8] = {SetupPoint, SetupSphere, SetupCircle, SetupLine,
                                SetupModel, SetupBox,    SetupCurve,  SetupSkeleton};

}  // namespace

// Until this has run the activity table is null, and activate reports failure instead of handing
// out numbers.
void zFXParticleLocator::scene_enter() {
  gActivities = static_cast<activity_data*>(
      xMemAlloc(Memory::GlobalHeap, kActivities * sizeof(activity_data), 16, eMemMgrTag_Particle));
  gOtherData = static_cast<other_volume*>(
      xMemAlloc(Memory::GlobalHeap, kParameterRecords * sizeof(other_volume), 16, eMemMgrTag_Particle));
  gNumberPool.SetSize(kActivities, eMemMgrTag_Particle);
  gOtherIndices.SetSize(kParameterRecords, eMemMgrTag_Particle);
  FX::Locator::Model::scene_enter();
}

void zFXParticleLocator::scene_exit() {
  // With a null table activity() returns null, so a locator still marked active makes
  // make_locations write nothing.
  gActivities = nullptr;  // the watermark level goes with the scene
  gOtherData = nullptr;
  gNumberPool.Clear();
  gOtherIndices.Clear();
  FX::Locator::Model::scene_exit();
}

int zFXParticleLocator::activities_used() { return static_cast<int>(gNumberPool.InUse()); }
int zFXParticleLocator::records_used() { return static_cast<int>(gOtherIndices.InUse()); }

const activity_data* zFXParticleLocator::activity() const {
  return activityIdx && gActivities ? &gActivities[activityIdx - 1] : nullptr;
}

bool zFXParticleLocator::activate(const Vuva::FXParticleVolume& volume, u64 systemUid) {
  // A second activation keeps the first set-up, even when a different volume is passed; deactivate
  // has to come between them.
  if (activityIdx) return true;
  const u32 type = volume.type;
  if (type > Vuva::FXParticleVolume::Skeleton) {
    OSReport("particle locator %016llx: volume type %u is none of the eight; it emits nothing\n",
             static_cast<unsigned long long>(systemUid), type);
    return false;
  }
  activityIdx = gActivities ? gNumberPool.Get() : 0;
  if (!activityIdx) {
    OSReport("particle locator %016llx: all %d activities are taken; it emits nothing\n",
             static_cast<unsigned long long>(systemUid), kActivities);
    return false;
  }
  activity_data& a = gActivities[activityIdx - 1];
  // Clears what the previous user left. A stale volumeIdx would otherwise be released by
  // deactivate when a set-up fails before it stores its own number.
  a = {};
  if (kSetups[type](a, volume, systemUid)) return true;
  // Gives back the activity together with any model slot the failed set-up had already taken.
  deactivate(volume);
  return false;
}

void zFXParticleLocator::deactivate(const Vuva::FXParticleVolume& volume) {
  if (!activityIdx) return;
  activity_data& a = gActivities[activityIdx - 1];
  // The type decides where volumeIdx goes back, so the volume must be of the type that was
  // activated. A sphere's 640 is a radius, and releasing it as a record number would corrupt the
  // record pool.
  switch (static_cast<u32>(volume.type)) {
    case Vuva::FXParticleVolume::Sphere:
      a.volumeIdx = 0;
      break;
    case Vuva::FXParticleVolume::Model:
      FX::Locator::Model::release_volume(a);
      break;
    case Vuva::FXParticleVolume::Circle:
    case Vuva::FXParticleVolume::Line:
    case Vuva::FXParticleVolume::Box:
    case Vuva::FXParticleVolume::CurveUID:
      release_volume(a);
      break;
    default:
      break;
  }
  a.get_offset = nullptr;
  // Comes after the volume's own number is released, because that number is stored in the activity
  // being given up.
  gNumberPool.Release(activityIdx);
  activityIdx = 0;
}

// Writes one position per particle, stride bytes apart and starting loc_offset bytes into mem. The
// scale is applied in local space before the matrix; without a matrix the position stays local. An
// inactive locator leaves the memory untouched, so the caller cannot take the positions as
// written.
void zFXParticleLocator::make_locations(void* mem, int stride, int count, const World::xJQModelRefPtr& spawnedFromModel,
                                        int loc_offset, const xMat4x3* inWorldMat, const xVec3* inScale) const {
  const activity_data* a = activity();
  if (!a || !a->get_offset) return;
  unsigned char* at = static_cast<unsigned char*>(mem) + loc_offset;
  for (int i = 0; i < count; ++i, at += stride) {
    xVec3 o = a->get_offset(a->volumeIdx, spawnedFromModel, inWorldMat);
    if (inScale) o = {o.x * inScale->x, o.y * inScale->y, o.z * inScale->z};
    xVec3 p = o;
    if (inWorldMat) xMat4x3ToWorld(&p, inWorldMat, &o);
    // Copying bytes puts no alignment demand on the caller's particle layout.
    std::memcpy(at, &p, sizeof(p));
  }
}

void release_volume(activity_data& activity) {
  // Only for types whose number is a parameter record; model slots come from another pool and go
  // back through Model::release_volume.
  if (activity.volumeIdx > 0) gOtherIndices.Release(static_cast<unsigned>(activity.volumeIdx));
  activity.volumeIdx = 0;
}

}  // namespace Particles::Locator

}  // namespace FX
