/*
 * Turns a decal record into a live emitter and stamps decals through the core decal system at a
 * limited rate. The create routine builds the object, whose constructor runs init to translate the
 * record into emitInfo; Setup then adds the prototype entity, found by its id. After that, emit
 * needs only to check its timer and pass the prepared context on. A debug event repeats init and
 * Setup on the record as it is found at that moment.
 */
#include "Game/Effects/zDecal.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <new>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kDecalNodeFields[] = {
    SCHEMA_VALUE(Decal::CurveNode, time),
    SCHEMA_VALUE(Decal::CurveNode, values),
};
}  // namespace

constinit const Record kDecalCurveNodeRecord = SCHEMA_RECORD(Decal::CurveNode, "Decal::CurveNode", kDecalNodeFields, 4);

namespace {
constinit const Field kDecalFields[] = {
    SCHEMA_EMBED(Decal, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Decal, emitRate),
    SCHEMA_VALUE(Decal, life),
    SCHEMA_VALUE(Decal, range),
    SCHEMA_VALUE(Decal, entity),
    SCHEMA_VALUE(Decal, width),
    SCHEMA_VALUE(Decal, height),
    SCHEMA_VALUE(Decal, Variance.widthVar),
    SCHEMA_VALUE(Decal, Variance.heightVar),
    SCHEMA_VALUE(Decal, Variance.randRotation),
    SCHEMA_VALUE(Decal, Variance.varianceLocked),
    SCHEMA_VALUE(Decal, animRows),
    SCHEMA_VALUE(Decal, animCols),
    SCHEMA_VALUE(Decal, fps),
    SCHEMA_VALUE(Decal, animTime),
    SCHEMA_VALUE(Decal, randomStart),
    SCHEMA_ARRAY(Decal, curveNodes, Items(kDecalCurveNodeRecord)),
};
}  // namespace

constinit const Record kDecalRecord = SCHEMA_RECORD(Decal, "Decal", kDecalFields, 8);
SCHEMA_REGISTER(kDecalRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Decal::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zDecal, Decal>(handle, asset);
}

static const Util::RTTID_Registrar gDecalRegistrar(Util::RTTID_Decal, nullptr, &Decal::Create);

}  // namespace Vuva

namespace {
constexpr u32 kDecalDebugReset = 0x389E01C0u;
void DecalEvent(xBase*, xBase* to, u32 id, Vuva::EventAny*) {
  // The cast holds because init installs this handler on zDecal objects only.
  if (id == kDecalDebugReset) static_cast<zDecal*>(to)->DebugReset();
}
}  // namespace

zDecal::zDecal(World::EntityHandleBase* handle, const Vuva::Decal* a) : xJQEntity(handle), asset(a) { init(a); }

zDecal::~zDecal() { delete[] curveData; }

void zDecal::init(const Vuva::Decal* a) {
  asset = a;
  // With the timer at zero, the first rate-limited emit goes through at once.
  nextEmit = 0.0f;
  xBaseInit(this, &a->base);
  eventFunc = DecalEvent;
  baseType = Util::RTTID_Decal;

  xDecal::emit_context& ec = emitInfo;
  // This also resets the prototype entity that Setup filled in, so Setup has to follow each init,
  // as it does in DebugReset.
  ec = {};
  ec.flags = 3;
  const float life = a->life;
  // A life of 0.001 or less, such as 0, becomes 1.0 with the flag added, so the context does not
  // carry a zero life.
  if (life <= 0.001f) {
    ec.life = 1.0f;
    ec.flags |= xDecal::kDieAfterFirstUpdate;
  } else {
    ec.life = life;
  }
  const float range = a->range;
  ec.max_dist = range <= 0.0f ? 1.0f : range;
  ec.uv[0] = {0.0f, 0.0f};
  ec.uv[1] = {1.0f, 1.0f};
  ec.size = {a->width, a->height};
  ec.sizeVariation = {a->Variance.widthVar, a->Variance.heightVar};
  ec.animRows = a->animRows;
  ec.animCols = a->animCols;
  ec.fps = a->fps;
  ec.animTime = a->animTime;
  if (a->randomStart) ec.flags |= xDecal::kRandomStartFrame;
  if (a->Variance.randRotation) ec.flags |= xDecal::kRandomRotation;
  if (a->Variance.varianceLocked) ec.flags |= xDecal::kSameVariation;

  // init can run again on the same object, so the earlier buffer is freed before a new one is
  // made.
  delete[] curveData;
  curveData = nullptr;
  curve = {};
  const u32 n = a->curveNodes.count;
  // Fewer than two nodes give no curve. Each node takes seven floats, its time and then six
  // values, so node 1 starts at index 7 and two nodes fill 14. If the allocation fails, the
  // emitter works on without a curve.
  if (n >= 2) {
    curveData = new (std::nothrow) float[7 * n];
    if (curveData) {
      for (u32 i = 0; i < n; ++i) {
        const Vuva::Decal::CurveNode& node = a->curveNodes.data.Get()[i];
        curveData[7 * i] = node.time;
        for (int k = 0; k < 6; ++k) curveData[7 * i + 1 + k] = node.values[k];
      }
      curve.reset(6, curveData, n);
      ec.curve = &curve;
    }
  }
}

void zDecal::Setup() {
  const u64 uid = asset->entity;
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  // The type test is what makes the static_cast valid.
  if (e && e->typeID == World::ImmediatePrototypeEntity::kRTTID)
    emitInfo.entity = static_cast<World::ImmediatePrototypeEntity*>(e);
}

void zDecal::DebugReset() {
  World::EntityManager* mgr = World::GetEntityManager();
  u32 size = 0;
  const void* fresh = mgr ? mgr->FindAsset(id, &size) : nullptr;
  // An asset smaller than the record is not used; init then runs on the present one.
  init(fresh && size >= sizeof(Vuva::Decal) ? static_cast<const Vuva::Decal*>(fresh) : asset);
  Setup();
}

xDecal::decal_instance* zDecal::emit(const xMat4x3& mat, const xMat4x3* extraMat, bool force) {
  const float rate = asset->emitRate;
  if (!force && rate > 0.0f) {
    // The timer moves only inside this call, by one frame's time, so the rate holds when emit is
    // called once a frame. Forced calls leave it alone.
    nextEmit -= Globals::ReadDT();
    if (nextEmit > 0.0f) return nullptr;
    // Adding the interval keeps the overshoot: at rate 4, a timer of 0.05 less a step of 0.1 gives
    // -0.05, and the next wait is 0.2 instead of 0.25.
    nextEmit += 1.0f / rate;
  }
  return xDecal::emit(emitInfo, mat, 0x46, extraMat);
}
