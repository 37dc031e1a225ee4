/*
 * Turns an emission volume's settings into random points in two steps. On activation a record is
 * taken from the table, and the set-up function for the volume's type copies the settings, works
 * out the constants its draws need and picks a generator. make_locations then calls that generator
 * once per point, scales the result and places it in the world. The records in use are the first
 * obj_activities_used of the table, so freeing one can move another while its system is active; a
 * record's address should be read from its owner's activity pointer and not kept elsewhere. Before
 * scene_enter there is no table and activation fails.
 */
#include "Game/Effects/zFXObjectLocator.h"

#include "Core/Wii/iMath3.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/CurveEntity.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zFXLocator.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FX::Objects {

namespace {

using activity_data = zFXObjectLocator::activity_data;

activity_data* obj_activities = nullptr;
int obj_activities_used = 0;

// Multiplied by a raw draw this gives an angle: a draw of 2^30 becomes a quarter turn.
constexpr float kFullCircleStep = 1.46292e-9f;  // 2 pi / 2^32
// About 0.001 below 2 pi, so an arc that falls slightly short of a full turn still counts as one
// in SetupCircle.
constexpr float kFullArc = 6.2821856f;

// Fresh draws: r a raw integer, u in [0, 1), z in [-1, 1), an angle of step * r.
u32 R() { return xrand_GenRandInt32(); }
// The scaling is done in double because a float's 24 bits of precision can't hold a 32-bit draw.
float U() { return static_cast<float>(static_cast<double>(R()) * (1.0 / 4294967296.0)); }
// A draw of 0 gives -1, 2^31 gives 0 and 3 * 2^30 gives 0.5.
float Z() { return static_cast<float>(static_cast<double>(R()) * (1.0 / 2147483648.0) - 1.0); }
float Angle(float step) { return step * static_cast<float>(R()); }

using Model = World::xJQModelRefPtr;

xVec3 PointGen(const emit_volume_data&, const Model&, const xMat4x3*) { return {0, 0, 0}; }

// A point of the unit sphere's surface: (s cos phi, s sin phi, z).
xVec3 UnitSpherePoint() {
  // An even z together with an even angle covers the sphere evenly, without crowding at the poles.
  // The max keeps the root's argument from going below 0, which would give NaN.
  const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = Angle(kFullCircleStep);
  return {s * std::cos(phi), s * std::sin(phi), z};
}
xVec3 SphereVolume(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const xVec3 p = UnitSpherePoint();
  const float u = U();
  // The factor 1 - u^3 gathers points near the surface: u = 0.5 gives 0.875, so half of the draws
  // lie beyond 0.875 of the radius.
  return p * ((1.0f - u * u * u) * v.radius);
}
xVec3 SphereSurface(const emit_volume_data& v, const Model&, const xMat4x3*) { return UnitSpherePoint() * v.radius; }

xVec3 Disc(const emit_volume_data& v) {
  const float phi = Angle(v.circle.ang_delta);
  // x and y each draw their own root. Neither factor exceeds 1, so the point stays inside the
  // ellipse.
  return {v.circle.xRadius * std::sqrt(U()) * std::cos(phi), v.circle.yRadius * std::sqrt(U()) * std::sin(phi), 0};
}
xVec3 EllipseDisc(const emit_volume_data& v, const Model&, const xMat4x3*) { return Disc(v); }
xVec3 EllipseEdge(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const float phi = Angle(v.circle.ang_delta);
  return {v.circle.xRadius * std::cos(phi), v.circle.yRadius * std::sin(phi), 0};
}
xVec3 EllipticCylinder(const emit_volume_data& v, const Model&, const xMat4x3*) {
  xVec3 p = Disc(v);
  // The cylinder stands on the disc and runs from z = 0 to height; it is not centred on the
  // origin.
  p.z = v.circle.height * U();
  return p;
}

xVec3 Segment(const emit_volume_data& v, const Model&, const xMat4x3*) { return {0, 0, v.line.length * U()}; }
xVec3 CylinderVolume(const emit_volume_data& v, const Model&, const xMat4x3*) {
  // The root spreads points evenly over the cross-section: a draw of 0.25 gives half the radius,
  // which encloses a quarter of the area.
  const float phi = Angle(kFullCircleStep), rho = v.radius * std::sqrt(U());
  return {rho * std::sin(phi), rho * std::cos(phi), v.line.length * U()};
}
xVec3 CylinderSurface(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const float phi = Angle(kFullCircleStep);
  return {v.radius * std::sin(phi), v.radius * std::cos(phi), v.line.length * U()};
}
xVec3 CapsuleVolume(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const float phi = Angle(kFullCircleStep);
  // One draw chooses between caps and body, cap_weight being the caps' share of all 32-bit values.
  if (R() <= v.line.cap_weight) {
    const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z)), u = U(), k = 1.0f - u * u * u;
    xVec3 p = {k * v.line.xRadius * s * std::cos(phi), k * v.line.yRadius * s * std::sin(phi), k * v.radius * z};
    // One ball serves both caps: its lower half stays at z = 0 and its upper half moves to the far
    // end. With radius 1 and length 5, z = 0.4 ends at 5.4 and z = -0.4 stays.
    if (z > 0.0f) p.z += v.line.length;
    return p;
  }
  const float a = std::sqrt(U()), b = std::sqrt(U());
  return {v.line.xRadius * a * std::sin(phi), v.line.yRadius * b * std::cos(phi), v.line.length * U()};
}
xVec3 CapsuleSurface(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const float phi = Angle(kFullCircleStep);
  if (R() <= v.line.cap_weight) {
    const float z = Z(), s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    xVec3 p = xVec3{s * std::cos(phi), s * std::sin(phi), z} * v.radius;
    if (z > 0.0f) p.z += v.line.length;
    return p;
  }
  return {v.radius * std::sin(phi), v.radius * std::cos(phi), v.line.length * U()};
}

xVec3 BoxVolume(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const float a = xurand(), b = xurand(), c = xurand();
  // Centres the box on the origin: with dim.x = 4, a draw of 0.25 gives 1 - 2 = -1.
  return {v.box.dim.x * a - v.box.halfDim.x, v.box.dim.y * b - v.box.halfDim.y, v.box.dim.z * c - v.box.halfDim.z};
}
xVec3 BoxSurface(const emit_volume_data& v, const Model&, const xMat4x3*) {
  // The face is drawn without regard to its area, so small faces of a long box are covered more
  // densely than large ones.
  const u32 face = xrand_RandomChoice(6);
  const float a = 2.0f * xurand() - 1.0f, b = 2.0f * xurand() - 1.0f;
  return FX::Locator::Box::FacePoint(v.box.halfDim, face, a, b);
}

xVec3 CurvePoint(const emit_volume_data& v, const Model&, const xMat4x3*) {
  const Math::Vector3 p = v.curve.curve->GetPoint(xurand());
  return {p.x, p.y, p.z};
}

// A bone, or a point between a bone and its parent; the origin without a
// model or bones.
xVec3 BonePoint(const emit_volume_data& v, const Model& model, const xMat4x3* inWorldMat) {
  xVec3 o = {0, 0, 0};
  // inWorldMat is passed on because make_locations applies the same matrix afterwards; the bone's
  // point has to be in that matrix's space first.
  FX::Locator::Skeleton::get_offset_vert(o, v.skeleton.vertexEmit != 0, model, inWorldMat);
  return o;
}

using SetupFn = bool (*)(activity_data&, const Vuva::FXObjectSystem&);

const Vuva::FXParticleVolume& Volume(const Vuva::FXObjectSystem& a) { return a.ObjectEmitterParameters.volume_data; }

bool SetupPoint(activity_data& d, const Vuva::FXObjectSystem&) {
  d.get_offset = PointGen;
  return true;
}
bool SetupSphere(activity_data& d, const Vuva::FXObjectSystem& a) {
  const Vuva::FXParticleVolume& v = Volume(a);
  d.volume.radius = v.sphere.radius;
  d.get_offset = v.EdgeVolume ? SphereSurface : SphereVolume;
  return true;
}
bool SetupCircle(activity_data& d, const Vuva::FXObjectSystem& a) {
  const Vuva::FXParticleVolume& v = Volume(a);
  auto& c = d.volume.circle;
  c.xRadius = v.circle.xRadius;
  c.yRadius = v.circle.yRadius;
  c.height = v.circle.height;
  const float arc = v.circle.arc_length;
  // Spreads the arc over the range of a raw draw: an arc of pi gives about 7.31e-10 per unit, so a
  // draw of 2^31 lands at pi / 2.
  c.ang_delta = arc >= kFullArc ? kFullCircleStep : arc * (1.0f / 4294967296.0f);
  d.volume.radius = std::max(c.xRadius, c.yRadius);
  if (c.height == 0.0f)
    d.get_offset = v.EdgeVolume ? EllipseEdge : EllipseDisc;
  else
    d.get_offset = v.EdgeVolume ? EllipseDisc : EllipticCylinder;
  return true;
}
bool SetupLine(activity_data& d, const Vuva::FXObjectSystem& a) {
  const Vuva::FXParticleVolume& v = Volume(a);
  auto& l = d.volume.line;
  l.xRadius = v.line.xRadius;
  l.yRadius = v.line.yRadius;
  l.length = v.line.length;
  l.cap_weight = 0;
  d.volume.radius = std::max(l.xRadius, l.yRadius);
  // Without a radius only the line itself is left, whatever cylindrical and EdgeVolume say.
  if (d.volume.radius <= 0.0f) {
    d.get_offset = Segment;
  } else if (v.line.cylindrical) {
    d.get_offset = v.EdgeVolume ? CylinderSurface : CylinderVolume;
  } else {
    // The share of the caps in 2^32; held at 2^32 - 1, so that a capsule of
    // length 0 takes every point from its caps.
    const double w = d.volume.radius * (v.EdgeVolume ? 2.0 : 4.0 / 3.0);
    // The ball's volume is 4/3 pi r^3 against pi r^2 L for the body, and its surface 4 pi r^2
    // against 2 pi r L; dividing out the common factors leaves w against L. On the surface with r
    // = 1 and L = 2, w is 2 and the caps get half, 2^31.
    const double weight = std::floor(4294967296.0 * w / (static_cast<double>(l.length) + w));
    // The negated test also turns NaN into 0, and the upper limit comes before the cast because
    // 2^32 doesn't fit a u32.
    l.cap_weight = !(weight > 0.0) ? 0u : weight >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(weight);
    d.get_offset = v.EdgeVolume ? CapsuleSurface : CapsuleVolume;
  }
  return true;
}
// Model volumes are refused here, so activate gives the record back and answers false.
bool SetupModel(activity_data&, const Vuva::FXObjectSystem&) { return false; }
bool SetupBox(activity_data& d, const Vuva::FXObjectSystem& a) {
  const Vuva::FXParticleVolume& v = Volume(a);
  d.volume.box.dim = {v.box.dimensions[0], v.box.dimensions[1], v.box.dimensions[2]};
  d.volume.box.halfDim = d.volume.box.dim * 0.5f;
  d.volume.radius = d.volume.box.halfDim.length();
  d.get_offset = v.EdgeVolume ? BoxSurface : BoxVolume;
  return true;
}
bool SetupCurve(activity_data& d, const Vuva::FXObjectSystem& a) {
  const u64 uid = Volume(a).curve.curve;
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  // The type id is checked before the entity is cast to a curve below.
  if (!h || h->typeID != World::CurveEntity::kRTTID || !h->GetEntity()) {
    OSReport("object locator %016llx: curve %016llx is not loaded; it emits nothing\n",
             static_cast<unsigned long long>(a.base.id.Get()), static_cast<unsigned long long>(uid));
    return false;
  }
  const auto* curve = static_cast<const World::CurveEntity*>(h->GetEntity());
  // A bare pointer is kept, so the curve entity has to stay loaded while the record is active.
  d.volume.curve.curve = curve;
  Math::Vector3 lo, hi;
  curve->GetOBB(lo, hi);
  xBox box{{hi.x, hi.y, hi.z}, {lo.x, lo.y, lo.z}};
  xSphere s;
  iSphereInitBoundBox(&s, &box);
  d.volume.radius = s.r;
  d.get_offset = CurvePoint;
  return true;
}
bool SetupSkeleton(activity_data& d, const Vuva::FXObjectSystem& a) {
  d.volume.skeleton.vertexEmit = Volume(a).skeleton.VertexEmit ? 1 : 0;
  d.get_offset = BonePoint;
  return true;
}

// Indexed by the volume type, so the order must match FXParticleVolume::VolumeType; activate
// rejects values of 8 and above before indexing.
constexpr SetupFn kSetups[8] = {SetupPoint, SetupSphere, SetupCircle, SetupLine,
                                SetupModel, SetupBox,    SetupCurve,  SetupSkeleton};

activity_data* alloc_activity_object() {
  if (!obj_activities || obj_activities_used >= zFXObjectLocator::kActivities) return nullptr;
  activity_data* a = &obj_activities[obj_activities_used++];
  // A reused record still holds its last owner's values.
  std::memset(static_cast<void*>(a), 0, sizeof *a);
  return a;
}

}  // namespace

void free_activity(activity_data* a) {
  if (!a || obj_activities_used <= 0) return;
  activity_data* last = &obj_activities[--obj_activities_used];
  // With records 0 to 2 in use, freeing 0 copies record 2 into it and points that record's owner
  // at the new place. Freeing the last one only lowers the count.
  if (a != last) {
    *a = *last;
    if (a->owner) a->owner->activity = a;
  }
}

void zFXObjectLocator::scene_enter() {
  obj_activities = static_cast<activity_data*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(activity_data) * kActivities), 16, eMemMgrTag_Particle));
  obj_activities_used = 0;
}

void zFXObjectLocator::scene_exit() {
  // Locators still pointing into the table must forget their records first; SceneExit of the
  // object systems does this through ClearMem.
  obj_activities = nullptr;
  obj_activities_used = 0;
}

int zFXObjectLocator::activities_used() { return obj_activities_used; }

bool zFXObjectLocator::activate(const Vuva::FXObjectSystem& asset) {
  if (activity) return true;
  activity_data* a = alloc_activity_object();
  if (!a) return false;
  // The owner has to be known from here on, since free_activity uses it to redirect a moved
  // record.
  a->owner = this;
  a->asset = &asset;
  const u32 type = Volume(asset).type;
  if (type >= 8 || !kSetups[type](*a, asset)) {
    // This record was taken last and is still the last, so giving it back moves no other.
    free_activity(a);
    return false;
  }
  activity = a;
  return true;
}

void zFXObjectLocator::deactivate() {
  if (!activity) return;
  // Afterwards this address may hold another system's record, so the pointer is cleared at once.
  free_activity(activity);
  activity = nullptr;
}

void zFXObjectLocator::make_locations(void* mem, int stride, int count, const World::xJQModelRefPtr& spawnedFromModel,
                                      int loc_offset, const xMat4x3* inWorldMat, const xVec3* inScale) const {
  if (!activity) return;
  auto* p = static_cast<u8*>(mem);
  for (int i = 0; i < count; ++i, p += stride) {
    xVec3 o = activity->get_offset(activity->volume, spawnedFromModel, inWorldMat);
    // Scaling comes before placing, so the volume stretches along its own axes and not the
    // world's.
    if (inScale) o = {o.x * inScale->x, o.y * inScale->y, o.z * inScale->z};
    xVec3 out = o;
    if (inWorldMat) xMat4x3ToWorld(&out, inWorldMat, &o);
    std::memcpy(p + loc_offset, &out, sizeof out);
  }
}

}  // namespace FX::Objects
