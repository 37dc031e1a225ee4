/*
 * Builds sampled curves from their asset records and answers lookups on them. Create hands a
 * record to Build, which takes one pool block for the object, its points and its table; the
 * constructor copies the points in with FillPoints and samples them through EvaluatePoints with
 * FillTable. Evaluate reads that table, while EvaluateFull interpolates the points again. Mini
 * curves keep their samples in a heap array of their own, and the hooks at the end let the render
 * customisers use both curve kinds through untyped pointers.
 */
#include "Game/Effects/zGradientCurve.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Entities/RenderCustomizer.h"
#include "Engine/Util/RTTID.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;
// Points are sorted by time, which must therefore be a number.
constinit const Field kGradientPointFields[] = {
    SCHEMA_VALUE(GradientCurve::GradientCurvePoint, time).Finite(),
    SCHEMA_VALUE(GradientCurve::GradientCurvePoint, value),
    SCHEMA_VALUE(GradientCurve::GradientCurvePoint, type),
};
constinit const Field kGenericPointFields[] = {
    SCHEMA_VALUE(GenericCurve::GradientCurvePoint, time).Finite(),
    SCHEMA_VALUE(GenericCurve::GradientCurvePoint, value),
    SCHEMA_VALUE(GenericCurve::GradientCurvePoint, type),
};
}  // namespace

constinit const Record kGradientCurvePointRecord =
    SCHEMA_RECORD(GradientCurve::GradientCurvePoint, "GradientCurvePoint", kGradientPointFields, 4);
constinit const Record kGenericCurvePointRecord =
    SCHEMA_RECORD(GenericCurve::GradientCurvePoint, "GenericCurvePoint", kGenericPointFields, 4);

namespace {
using namespace Schema;
constinit const Field kGradientCurveFields[] = {
    SCHEMA_EMBED(GradientCurve, base, kxBaseAssetRecord),
    SCHEMA_VALUE(GradientCurve, startVal),
    SCHEMA_VALUE(GradientCurve, endVal),
    SCHEMA_VALUE(GradientCurve, endInterpType),
    SCHEMA_ARRAY(GradientCurve, points, Items(kGradientCurvePointRecord)),
    SCHEMA_EMBED(GradientCurve, EventLinksNew, kLinkAssetRecord),
};
constinit const Field kGenericCurveFields[] = {
    SCHEMA_EMBED(GenericCurve, base, kxBaseAssetRecord),
    SCHEMA_VALUE(GenericCurve, xRange).Finite(),
    SCHEMA_VALUE(GenericCurve, yRange),
    SCHEMA_VALUE(GenericCurve, startVal),
    SCHEMA_VALUE(GenericCurve, endVal),
    SCHEMA_VALUE(GenericCurve, endInterpType),
    SCHEMA_VALUE(GenericCurve, reverse),
    SCHEMA_VALUE(GenericCurve, loop),
    SCHEMA_ARRAY(GenericCurve, points, Items(kGenericCurvePointRecord)),
    SCHEMA_EMBED(GenericCurve, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Record kGradientCurveRecord = SCHEMA_RECORD(GradientCurve, "GradientCurve", kGradientCurveFields, 8);
constinit const Record kGenericCurveRecord = SCHEMA_RECORD(GenericCurve, "GenericCurve", kGenericCurveFields, 8);
SCHEMA_REGISTER(kGradientCurveRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kGenericCurveRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* GradientCurve::Create(World::EntityHandleBase* handle, void* asset) {
  return ::GradientCurve::zGradientCurve::Build(handle, static_cast<const GradientCurve*>(asset));
}

World::Entity* GenericCurve::Create(World::EntityHandleBase* handle, void* asset) {
  // Passed on writable, unlike the gradient record: the curve's events write reverse and loop into
  // it.
  return ::GradientCurve::zGenericCurve::Build(handle, static_cast<GenericCurve*>(asset));
}

static const Util::RTTID_Registrar gGradientCurveRegistrar(Util::RTTID_GradientCurve, nullptr, &GradientCurve::Create);
static const Util::RTTID_Registrar gGenericCurveRegistrar(Util::RTTID_GenericCurve, nullptr, &GenericCurve::Create);

}  // namespace Vuva

namespace GradientCurve {

namespace {

static_assert(zGradientCurve::kRTTID == Util::RTTID_GradientCurve && zGenericCurve::kRTTID == Util::RTTID_GenericCurve);

constexpr u32 kSetReverseCurve = 0x3BBE7FFB;
constexpr u32 kSetLoopCurve = 0xFE4E7DD5;
constexpr u32 kDebugReset = 0x389E01C0;

constexpr u32 Align16(u32 n) { return (n + 15u) & ~15u; }

// The byte layout of a curve's block: the object, its points, its table.
template <class T>
struct Layout {
  static u32 PointsAt() { return Align16(sizeof(T)); }
  // The 2 added to the count are the end points from startVal and endVal. With 3 asset points the
  // list takes 5 * 12 = 60 bytes, rounded up to 64, and the 2048 bytes of the table follow.
  static u32 TableAt(u32 assetPoints) { return Align16(PointsAt() + (assetPoints + 2) * u32{sizeof(sCurvePoint)}); }
  static u32 Size(u32 assetPoints) { return TableAt(assetPoints) + kTableSize * u32{sizeof(float)}; }
};

eInterpolationType TypeOf(u32 t) { return static_cast<eInterpolationType>(t); }

// Point 0 at minX, the asset's points (sorted by time when there are two or
// more), the last point at maxX. P is the asset's point record.
template <class P>
u32 FillPoints(sCurvePoint* out, float minX, float maxX, float startVal, float endVal, u8 endType, const P* in,
               u32 n) {
  // The type here is a filler: a segment takes its type from its end point, and point 0 ends none.
  out[0] = {minX, startVal, LINEAR};
  for (u32 i = 0; i < n; ++i) out[i + 1] = {in[i].time, in[i].value, TypeOf(in[i].type)};
  // Only the asset's points move; the two end points keep their places even when a point's time
  // lies outside the range. Points with equal times may come out in either order, as std::sort is
  // not stable.
  if (n >= 2)
    std::sort(out + 1, out + 1 + n, [](const sCurvePoint& a, const sCurvePoint& b) { return a.time < b.time; });
  out[n + 1] = {maxX, endVal, TypeOf(endType)};
  return n + 2;
}

void FillTable(float* table, const sCurvePoint* points, u32 numPoints, float minX, float maxX, float lo, float hi) {
  for (int j = 0; j < kTableSize; ++j) {
    const float x = minX + static_cast<float>(j) * (maxX - minX) / static_cast<float>(kTableSize - 1);
    table[j] = EvaluatePoints(points, numPoints, minX, maxX, lo, hi, x);
  }
}

// Drops the fraction, so 1.9 reads entry 1. Testing the bounds before the cast keeps the
// conversion defined for huge values, and the negated comparison sends a NaN to entry 0.
int ClampIndex(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= static_cast<float>(kTableSize - 1)) return kTableSize - 1;
  return static_cast<int>(f);
}

// The block an object was built at the start of.
template <class T>
void FreeBlock(T* self, u32 size) {
  // The caller must work out the size beforehand: once the destructor has run, nothing of the
  // object may be read, and the memory goes back as the byte array that Build took.
  unsigned char* block = reinterpret_cast<unsigned char*>(self);
  self->~T();
  DeleteArray(Memory::EntityPool, block, static_cast<int>(size));
}

// The scene's curve of kind T under a non-zero uid.
template <class T>
T* FindOfType(u64 uid) {
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  if (!h || h->typeID != T::kRTTID || !h->GetEntity()) return nullptr;
  return static_cast<T*>(h->GetEntity());
}

}  // namespace

float EvaluatePoints(const sCurvePoint* p, u32 numPoints, float minX, float maxX, float lo, float hi, float x) {
  if (numPoints < 2) return numPoints ? p[0].val : 0.0f;
  x = std::clamp(x, minX, maxX);
  // Finds the segment whose end is the first point not before x, stopping at the last point. With
  // points at 0, 0.5 and 1, x = 0.5 stays in the first segment with t = 1, and x = 0.6 falls in
  // the second with t = 0.2.
  u32 e = 1;
  while (e + 1 < numPoints && p[e].time < x) ++e;
  const sCurvePoint& S = p[e - 1];
  const sCurvePoint& E = p[e];
  const float span = E.time - S.time;
  // A segment of no length holds its end point's value.
  if (!(span > 0.0f)) return E.val;
  const float t = (x - S.time) / span;
  const float d = E.val - S.val;
  switch (E.type) {
    case LINEAR:
      return S.val + d * t;
    case EXPONENTIAL:
      return S.val + d * t * t;
    case CUBIC: {
      // c runs from -1 to 1, which makes the curve steep at both ends and flat in the middle: t =
      // 0.25 gives c = -0.5 and 0.5 * (1 - 0.125) = 0.4375 of the step.
      const float c = 2.0f * t - 1.0f;
      return S.val + 0.5f * d * (c * c * c + 1.0f);
    }
    case SMOOTH: {
      // A Catmull-Rom spline through the points either side; at the ends of the list the segment's
      // own end value stands in for the missing neighbour.
      const float p0 = e >= 2 ? p[e - 2].val : S.val;
      const float p1 = S.val, p2 = E.val;
      const float p3 = e + 1 < numPoints ? p[e + 1].val : E.val;
      const float v = 0.5f * (2.0f * p1 + t * (p2 - p0) + t * t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) +
                              t * t * t * (-p0 + 3.0f * p1 - 3.0f * p2 + p3));
      // The spline can swing past p1 and p2 between them; the other shapes stay between the two
      // values and need no clamp.
      return std::clamp(v, lo, hi);
    }
    default:
      return 0.5f;
  }
}

// --- Gradient curves ----------------------------------------------------------------------

zGradientCurve::zGradientCurve(World::EntityHandleBase* handle, const Vuva::GradientCurve* asset)
    : xJQEntity(handle) {
  typeID = kRTTID;
  xBaseInit(this, &asset->base);
  linkArray = &asset->EventLinksNew;
  using L = Layout<zGradientCurve>;
  unsigned char* block = reinterpret_cast<unsigned char*>(this);
  const u32 n = asset->points.count;
  points = reinterpret_cast<sCurvePoint*>(block + L::PointsAt());
  lookupTable = reinterpret_cast<float*>(block + L::TableAt(n));
  numPoints = FillPoints(points, minX, maxX, asset->startVal, asset->endVal, asset->endInterpType,
                         asset->points.data.Get(), n);
  FillTable(lookupTable, points, numPoints, minX, maxX, 0.0f, 1.0f);
}

u32 zGradientCurve::CreateSize(const Vuva::GradientCurve* asset) {
  return Layout<zGradientCurve>::Size(asset->points.count);
}

zGradientCurve* zGradientCurve::Build(World::EntityHandleBase* handle, const Vuva::GradientCurve* asset) {
  unsigned char* block = NewArray<unsigned char>(Memory::EntityPool, eMemMgrTag_EntityMisc,
                                                 static_cast<int>(CreateSize(asset)));
  return block ? new (block) zGradientCurve(handle, asset) : nullptr;
}

void zGradientCurve::Deactivate() { FreeBlock(this, Layout<zGradientCurve>::Size(numPoints - 2)); }

const zGradientCurve* zGradientCurve::Find(u64 uid) { return FindOfType<zGradientCurve>(uid); }

float zGradientCurve::EvaluateFull(float x) const {
  return EvaluatePoints(points, numPoints, minX, maxX, 0.0f, 1.0f, x);
}

float zGradientCurve::Evaluate(float x) const {
  // The index is cut, not rounded or interpolated: x = 0.5 gives 255.5 and reads entry 255,
  // sampled at about 0.499.
  return lookupTable[ClampIndex((x - minX) / (maxX - minX) * static_cast<float>(kTableSize - 1))];
}

// --- Generic curves -----------------------------------------------------------------------

namespace {
void GenericEvent(xBase*, xBase* to, u32 id, Vuva::EventAny* params) {
  static_cast<zGenericCurve*>(to)->HandleEvent(id, params);
}
}  // namespace

zGenericCurve::zGenericCurve(World::EntityHandleBase* handle, Vuva::GenericCurve* from) : xJQEntity(handle) {
  typeID = kRTTID;
  xBaseInit(this, &from->base);
  linkArray = &from->EventLinksNew;
  eventFunc = GenericEvent;
  using L = Layout<zGenericCurve>;
  unsigned char* block = reinterpret_cast<unsigned char*>(this);
  points = reinterpret_cast<sCurvePoint*>(block + L::PointsAt());
  lookupTable = reinterpret_cast<float*>(block + L::TableAt(from->points.count));
  BuildTable(from);
}

u32 zGenericCurve::CreateSize(const Vuva::GenericCurve* asset) {
  return Layout<zGenericCurve>::Size(asset->points.count);
}

zGenericCurve* zGenericCurve::Build(World::EntityHandleBase* handle, Vuva::GenericCurve* asset) {
  unsigned char* block = NewArray<unsigned char>(Memory::EntityPool, eMemMgrTag_EntityMisc,
                                                 static_cast<int>(CreateSize(asset)));
  return block ? new (block) zGenericCurve(handle, asset) : nullptr;
}

void zGenericCurve::Deactivate() { FreeBlock(this, Layout<zGenericCurve>::Size(numPoints - 2)); }

zGenericCurve* zGenericCurve::Find(u64 uid) { return FindOfType<zGenericCurve>(uid); }

// Needs a record with the point count the block was sized for, as it writes into the existing
// arrays. Looping and direction are not baked into the table, so changing them needs no new
// sampling.
void zGenericCurve::BuildTable(Vuva::GenericCurve* from) {
  asset = from;
  minX = from->xRange[0];
  maxX = from->xRange[1];
  numPoints = FillPoints(points, minX, maxX, from->startVal, from->endVal, from->endInterpType,
                         from->points.data.Get(), from->points.count);
  FillTable(lookupTable, points, numPoints, minX, maxX, from->yRange[0], from->yRange[1]);
}

float zGenericCurve::EvaluateFull(float x) const {
  return EvaluatePoints(points, numPoints, minX, maxX, asset->yRange[0], asset->yRange[1], x);
}

float zGenericCurve::Evaluate(float& t) const {
  const float range = maxX - minX;
  // Over a range of 2 to 6, a looping t of 9 becomes 2 + fmod(7, 4) = 5, and exactly 6 wraps to 2.
  // The clamp orders its bounds first, because std::clamp needs the lower one in front.
  if (asset->loop && range > 0.0f)
    t = minX + std::fmod(t - minX, range);
  else
    t = std::clamp(t, std::min(minX, maxX), std::max(minX, maxX));
  // Keeps the curve's value steady when its direction flips: over 0 to 1, t = 0.3 becomes 0.7,
  // which the reversed lookup reads at 0.3 again. The flag drops here so that later lookups do not
  // flip t back.
  if (justReversed) {
    t = maxX - t;
    justReversed = false;
  }
  if (!(range > 0.0f)) return lookupTable[0];
  const float scale = static_cast<float>(kTableSize - 1) / range;
  // Over 0 to 10 the scale is 51.1, so t = 2 reads entry 102 forwards and entry 408 reversed.
  return lookupTable[ClampIndex(asset->reverse ? (maxX - t) * scale : (t - minX) * scale)];
}

void zGenericCurve::HandleEvent(u32 id, const Vuva::EventAny* params) {
  const bool hasByte = params && params->Size() >= 1;
  switch (id) {
    case kSetReverseCurve:
      if (!hasByte) return;
      // Compared before the new value overwrites the old one; the next Evaluate then mirrors t
      // once if the direction changed.
      justReversed = params->U8(0) != asset->reverse;
      asset->reverse = params->U8(0);
      return;
    case kSetLoopCurve:
      if (hasByte) asset->loop = params->U8(0);
      return;
    case kDebugReset:
      DebugReset();
      return;
    default:
      return;
  }
}

void zGenericCurve::DebugReset() {
  World::EntityManager* mgr = World::GetEntityManager();
  u32 size = 0;
  void* blob = mgr ? const_cast<void*>(mgr->FindAsset(id, &size)) : nullptr;
  if (!blob || size < sizeof(Vuva::GenericCurve)) return;
  auto* fresh = static_cast<Vuva::GenericCurve*>(blob);
  // The table's place and the size freed by Deactivate both follow from the point count, so the
  // block can only take a record with the same number.
  if (fresh->points.count + 2 != numPoints) {
    OSReport("generic curve %016llx: the reloaded record has %u points, not %u; kept as it was\n",
             static_cast<unsigned long long>(id), static_cast<unsigned>(fresh->points.count), numPoints - 2);
    return;
  }
  xBaseInit(this, &fresh->base);
  linkArray = &fresh->EventLinksNew;
  BuildTable(fresh);
}

// --- Mini curves --------------------------------------------------------------------------

void MiniCurve::Free() {
  // Count reads the pointer and mNumPointsMinus1, so the array goes before either is reset.
  DeleteArray(Memory::GlobalHeap, mLookupTable, Count());
  mLookupTable = nullptr;
  mNumPointsMinus1 = 0.0f;
}

int MiniCurve::Allocate(int count) {
  Free();
  // The callers loop up to the returned count, not the one they asked for, since it may have been
  // cut here.
  count = std::clamp(count, 1, kMaxSamples);
  mLookupTable = NewArray<float>(Memory::GlobalHeap, eMemMgrTag_Particle, count);
  mNumPointsMinus1 = static_cast<float>(count - 1);
  return count;
}

void MiniCurve::Setup(const zGradientCurve& curve, float min, float max, int count) {
  count = Allocate(count);
  for (int i = 0; i < count; ++i)
    mLookupTable[i] = min + (max - min) * curve.EvaluateFull(static_cast<float>(i) / static_cast<float>(count));
}

void MiniCurve::Setup(float min, float max, int count) {
  count = Allocate(count);
  for (int i = 0; i < count; ++i)
    mLookupTable[i] = min + (max - min) * static_cast<float>(i) / static_cast<float>(count);
}

void MiniCurve::Setup(const CurveNodeData* nodes, int nodeCount, int count) {
  count = Allocate(count);
  if (!nodes) nodeCount = 0;
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(count);
    if (nodeCount <= 0) {
      mLookupTable[i] = 0.0f;
      continue;
    }
    // Sample 0 takes the first node's value whatever its position, and a single node gives a
    // constant table.
    if (i == 0 || nodeCount == 1) {
      mLookupTable[i] = nodes[0].val;
      continue;
    }
    int e = 1;
    while (e + 1 < nodeCount && nodes[e].pos < x) ++e;
    const CurveNodeData& s = nodes[e - 1];
    const CurveNodeData& n = nodes[e];
    const float span = n.pos - s.pos;
    // A segment of no length goes straight to its end, 1. The end node's curve then bends the
    // fraction: between values 2 and 6 a fraction of 0.5 gives 4, or 3 if the curve answers 0.25
    // there.
    float f = span > 0.0f ? (x - s.pos) / span : 1.0f;
    if (n.curve) f = n.curve->EvaluateFull(f);
    mLookupTable[i] = s.val + f * (n.val - s.val);
  }
}

float MiniCurve::Evaluate(float x) const {
  if (!mLookupTable) return 0.0f;
  const float f = x * mNumPointsMinus1;
  const int last = static_cast<int>(mNumPointsMinus1);
  const int i = !(f > 0.0f) ? 0 : f >= mNumPointsMinus1 ? last : static_cast<int>(f);
  return mLookupTable[i];
}

}  // namespace GradientCurve

// --- The render customisers' curves -----------------------------------------------------------

namespace {

using GradientCurve::zGenericCurve;
using GradientCurve::zGradientCurve;

const void* HookFind(u64 uid) {
  // The pointer leaves here untyped and comes back as a World::Entity in the other two hooks, so
  // World::Entity must sit at the very start of both curve classes.
  if (const zGradientCurve* c = zGradientCurve::Find(uid)) return c;
  return zGenericCurve::Find(uid);
}
float HookEvaluate(const void* curve, float x) {
  const auto* e = static_cast<const World::Entity*>(curve);
  // Evaluate wraps or clamps x in place, but x is this function's own copy, so the caller's value
  // stays as it was.
  if (e->typeID == zGenericCurve::kRTTID) return static_cast<const zGenericCurve*>(e)->Evaluate(x);
  return static_cast<const zGradientCurve*>(e)->Evaluate(x);
}
float HookMaxX(const void* curve) {
  const auto* e = static_cast<const World::Entity*>(curve);
  if (e->typeID == zGenericCurve::kRTTID) return static_cast<const zGenericCurve*>(e)->maxX;
  return static_cast<const zGradientCurve*>(e)->maxX;
}

[[maybe_unused]] const bool gHooksSet = (zGradientCurveRegisterHooks(), true);

}  // namespace

void zGradientCurveRegisterHooks() {
  World::GradientCurveHooks hooks;
  hooks.find = HookFind;
  hooks.evaluate = HookEvaluate;
  hooks.maxX = HookMaxX;
  World::SetGradientCurveHooks(hooks);
}
