/*
 * Emits, moves and removes the objects of object systems. A zFXObjectSystem holds an asset's
 * settings, curves and locator, a SystemInstance is one emitter with its own transform, and an
 * object_instance is one emitted object in a queue that all systems share. A slot number ties them
 * together: a running instance writes its directions, scale and rotation into the slot's
 * generator_data, may then emit, and UpdateObject reads that data for objects carrying the number.
 * Slot 0 means no slot. SceneEnter has to run before instances register, and SceneExit drops the
 * tables.
 */
#include "Game/Effects/zFXObjectSystem.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCam.h"
#include "Game/Effects/zNumberPool.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;
using O = FXObjectSystem;
// The settings of the volume types share the same bytes in a union, so each of them is tied to
// this type value below and counts only when its own type is chosen.
constexpr FieldRef kObjVolumeKind = SCHEMA_COUNT(O, ObjectEmitterParameters.volume_data.type);
constexpr u32 kObjSphere = FXParticleVolume::Sphere, kObjCircle = FXParticleVolume::Circle, kObjLine = FXParticleVolume::Line,
              kObjModel = FXParticleVolume::Model, kObjBox = FXParticleVolume::Box, kObjCurve = FXParticleVolume::CurveUID,
              kObjSkeleton = FXParticleVolume::Skeleton;
// Curve, Min and Max without Variance, for the places where the variance sits elsewhere or doesn't
// exist, such as Speed, which keeps it beside Magnitude.
#define OBJ_CURVE3(path) SCHEMA_VALUE(O, path.Curve), SCHEMA_VALUE(O, path.Min), SCHEMA_VALUE(O, path.Max)
#define OBJ_CURVE4(path) OBJ_CURVE3(path), SCHEMA_VALUE(O, path.Variance)
#define OBJ_VOLUME(member, kind) \
  SCHEMA_VALUE(O, ObjectEmitterParameters.volume_data.member).When(Equals(kObjVolumeKind, kind))
constinit const Field kObjectSystemFields[] = {
    SCHEMA_EMBED(O, base, kxBaseAssetRecord),
    SCHEMA_VALUE(O, ObjectData.Emit.velDir),
    SCHEMA_VALUE(O, ObjectData.Emit.velWorldSpace),
    SCHEMA_VALUE(O, ObjectData.Emit.Burst),
    SCHEMA_VALUE(O, ObjectData.Emit.EmitRate),
    SCHEMA_VALUE(O, ObjectData.Emit.Lifetime.Base),
    SCHEMA_VALUE(O, ObjectData.Emit.Lifetime.Variance),
    SCHEMA_EMBED(O, ObjectData.Model, World::kModelInstanceAssetRecord),
    SCHEMA_VALUE(O, ObjectData.AnimList),
    OBJ_CURVE3(Update.Motion.Speed.Magnitude),
    SCHEMA_VALUE(O, Update.Motion.Speed.Variance),
    SCHEMA_VALUE(O, Update.Motion.Acceleration.Direction),
    OBJ_CURVE3(Update.Motion.Acceleration.Magnitude),
    SCHEMA_VALUE(O, Update.Motion.Acceleration.AccelWorldSpace),
    SCHEMA_VALUE(O, Update.Motion.Acceleration.Max),
    SCHEMA_VALUE(O, Update.Motion.Rotation.Type),
    OBJ_CURVE4(Update.Motion.Rotation.Yaw),
    OBJ_CURVE4(Update.Motion.Rotation.Pitch),
    OBJ_CURVE4(Update.Motion.Rotation.Roll),
    SCHEMA_VALUE(O, Update.Motion.Rotation.UseUpVector),
    SCHEMA_VALUE(O, Update.Motion.Rotation.UpVector),
    OBJ_CURVE4(Update.Size.Width),
    OBJ_CURVE4(Update.Size.Height),
    OBJ_CURVE4(Update.Size.Depth),
    SCHEMA_VALUE(O, Update.Size.Variance),
    OBJ_CURVE4(Update.Colors.Alpha),
    SCHEMA_VALUE(O, Update.Colors.Color.Curve),
    SCHEMA_VALUE(O, Update.Colors.Color.Min),
    SCHEMA_VALUE(O, Update.Colors.Color.Max),
    SCHEMA_VALUE(O, Update.Colors.Color.Max2),
    SCHEMA_VALUE(O, ObjectEmitterParameters.Culling.cullDistance),
    SCHEMA_VALUE(O, ObjectEmitterParameters.Culling.cullDistanceTopDown),
    SCHEMA_VALUE(O, ObjectEmitterParameters.Culling.cullPriority),
    SCHEMA_VALUE(O, ObjectEmitterParameters.volume_data.type),
    OBJ_VOLUME(sphere.radius, kObjSphere),
    OBJ_VOLUME(circle.xRadius, kObjCircle),
    OBJ_VOLUME(circle.yRadius, kObjCircle),
    OBJ_VOLUME(circle.arc_length, kObjCircle),
    OBJ_VOLUME(circle.height, kObjCircle),
    OBJ_VOLUME(line.cylindrical, kObjLine),
    OBJ_VOLUME(line.xRadius, kObjLine),
    OBJ_VOLUME(line.yRadius, kObjLine),
    OBJ_VOLUME(line.length, kObjLine),
    OBJ_VOLUME(model.VertexEmit, kObjModel),
    SCHEMA_EMBED(O, ObjectEmitterParameters.volume_data.model.ModelInstances, World::kModelInstanceAssetRecord)
        .When(Equals(kObjVolumeKind, kObjModel)),
    OBJ_VOLUME(box.dimensions, kObjBox),
    OBJ_VOLUME(curve.curve, kObjCurve),
    OBJ_VOLUME(skeleton.VertexEmit, kObjSkeleton),
    SCHEMA_VALUE(O, ObjectEmitterParameters.volume_data.EdgeVolume),
};
#undef OBJ_CURVE3
#undef OBJ_CURVE4
#undef OBJ_VOLUME
}  // namespace

constinit const Record kFXObjectSystemRecord = SCHEMA_RECORD(FXObjectSystem, "FXObjectSystem", kObjectSystemFields, 8);
SCHEMA_REGISTER(kFXObjectSystemRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* FXObjectSystem::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<FX::Objects::zFXObjectSystem, FXObjectSystem>(handle, asset);
}

// Ties the type id to Create, which builds a zFXObjectSystem for the asset. CreateInstance tests
// the same id before it casts an entity to that class.
static const Util::RTTID_Registrar gObjectSystemRegistrar(Util::RTTID_FXObjectSystem, nullptr, &FXObjectSystem::Create);

}  // namespace Vuva

namespace FX::Objects {

using Local::generator_data;
using Local::object_instance;
using Vuva::FXObjectSystem;

namespace {

constexpr float kDegToRad = 0.0174533f;
constexpr u32 kDebugReset = 0x389E01C0u;

u32 sMaxSystems = 0;
SystemInstance** sInstances = nullptr;
NumberPool sNumberPool;
object_instance* sObjStorage = nullptr;
Local::ObjectQueue sObjPool;
generator_data* sInstanceDataPool = nullptr;
// What Data() and UpdateObject use for slot 0, so that their code needs no null test.
generator_data sNoData{};

float Bi() { return xrand_RandomBipolarUnitFloat(); }
xVec3 Vec(const BE<float> (&v)[3]) { return {v[0], v[1], v[2]}; }
xVec3 Rotate(const xMat3x3& m, const xVec3& v) {
  xVec3 out;
  xMat3x3RMulVec(&out, &m, &v);
  return out;
}
xVec3 Normalised(xVec3 v) {
  v.NormalizeSafe();
  return v;
}

// Takes the angles in radians, with yaw, pitch and roll in x, y and z.
void Orient(xMat3x3& m, const xVec3& e) { xCam::orient_to_world(m, xCamOrientEuler{e.x, e.y, e.z}); }

// Clears the pointer as well, so a second call for the same object does nothing.
void DestroyModel(object_instance* o) {
  if (o->jqModel) o->jqModel->DeferDestroy();
  o->jqModel = nullptr;
}

void SystemEvent(xBase*, xBase* to, u32 id, Vuva::EventAny*) {
  // The cast holds because this handler is set in the zFXObjectSystem constructor, on that object
  // itself.
  if (id == kDebugReset) static_cast<zFXObjectSystem*>(to)->DebugReset();
}

// Removes the objects for which drop answers true, looking at the index
// that took a removed one's place again.
template <class Fn>
void RemoveWhere(Fn drop) {
  // drop may do real work, as in Update, where it moves the object by a frame. It may destroy the
  // object's model but must leave the queue alone, since the removal happens here.
  for (int k = 0; k < sObjPool.size;) {
    object_instance* o = *sObjPool.fetch_queue_ptr_offset(k);
    if (drop(o)) {
      object_instance* out;
      sObjPool.get_queue(out, k);
    } else {
      ++k;
    }
  }
}

}  // namespace

namespace Local {

// Without a curve the value runs straight from a to b over the object's life: from 2 to 6 it is 3
// at t = 0.25.
float Evaluate(const GradientCurve::zGradientCurve* curve, float t, float a, float b) {
  return curve ? curve->Evaluate(t, a, b) : a + t * (b - a);
}

u32 Evaluate(const GradientCurve::zGradientCurve* curve, float t, const xVec3& lo, const xVec3& hi) {
  const float f = curve ? curve->Evaluate(t) : t;
  auto channel = [f](float l, float h) {
    // Clamped before packing, because a channel above 1 would spill into its neighbour's byte. The
    // cast cuts off, so 0.5 becomes 127.
    const float c = std::clamp(l + f * (h - l), 0.0f, 1.0f);
    return static_cast<u32>(255.0f * c);
  };
  // Red, green and blue fill the upper three bytes: (1, 0.5, 0) gives 0xFF7F0001. UpdateObject
  // reads only those three and works out alpha separately.
  return channel(lo.x, hi.x) << 24 | channel(lo.y, hi.y) << 16 | channel(lo.z, hi.z) << 8 | 1u;
}

ObjectQueue& Objects() { return sObjPool; }

}  // namespace Local

// --- Scene phases ----------------------------------------------------------------------------

zFXObjectSystem* zFXObjectSystem::sFirst = nullptr;

void SceneEnter(int systemCount) {
  zFXObjectLocator::scene_enter();
  // Instances, not systems, use up slots, and one system can have several instances. 40 systems
  // give 168 slots.
  sMaxSystems = static_cast<u32>(std::max(systemCount, 0)) + 128;
  // One entry more than there are slots, because numbering starts at 1.
  sInstances = static_cast<SystemInstance**>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(sizeof(SystemInstance*) * (sMaxSystems + 1)), 16, eMemMgrTag_ObjectGenerator));
  sNumberPool.SetSize(sMaxSystems, eMemMgrTag_ObjectGenerator);
  sObjStorage = static_cast<object_instance*>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(sizeof(object_instance) * Local::kMaxObjects), 16, eMemMgrTag_ObjectGenerator));
  sObjPool.clear();
  // Emit uses the address it finds in the slot that push_back returns, so the slots must point at
  // the storage before anything is emitted.
  for (int i = 0; i < Local::kMaxObjects; ++i) sObjPool.data[i] = &sObjStorage[i];
  sInstanceDataPool = static_cast<generator_data*>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(sizeof(generator_data) * (sMaxSystems + 1)), 16, eMemMgrTag_ObjectGenerator));
}

void SceneExit() {
  // Models are let go first, while the queue and the object storage still exist.
  zFXObjectSystem::ClearObjects();
  // Each locator drops its pointer before the locator table goes, so none is left pointing into
  // it.
  for (zFXObjectSystem* s = zFXObjectSystem::sFirst; s; s = s->next) s->ClearMem();
  zFXObjectLocator::scene_exit();
  sNumberPool.Clear();
  sObjStorage = nullptr;
  sObjPool.clear();
  // An instance deleted after this sees the null table in UnregisterSelf and leaves the cleared
  // number pool alone.
  sInstances = nullptr;
  sInstanceDataPool = nullptr;
  sMaxSystems = 0;
}

void Update(float dt) {
  // Instances go first: they refresh the data their objects read below, and objects emitted now
  // get their first step in the same frame.
  for (u32 i = 1; i <= sMaxSystems; ++i)
    if (sInstances[i]) sInstances[i]->Update(dt);
  RemoveWhere([dt](object_instance* o) { return o->system->UpdateObject(o, 1, dt) == 0; });
}

int MaxSystems() { return static_cast<int>(sMaxSystems); }
SystemInstance* InstanceAt(int slot) {
  return slot > 0 && static_cast<u32>(slot) <= sMaxSystems ? sInstances[slot] : nullptr;
}

SystemInstance* CreateInstance(u64 uid) {
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  // The type id is tested before the cast to zFXObjectSystem.
  if (!h || h->typeID != Util::RTTID_FXObjectSystem || !h->GetEntity()) return nullptr;
  auto* inst = new SystemInstance(static_cast<zFXObjectSystem*>(h->GetEntity()));
  // When no slot is left the instance is still returned, but with slot 0, and SetRunning(true)
  // then does nothing.
  inst->RegisterSelf();
  return inst;
}

void DestroyInstance(SystemInstance* inst) { delete inst; }

// --- The system --------------------------------------------------------------------------------

zFXObjectSystem::zFXObjectSystem(World::EntityHandleBase* handle, const FXObjectSystem* asset)
    : xJQEntity(handle), mAsset(asset), mModelAsset(&asset->ObjectData.Model) {
  xBaseInit(this, &asset->base);
  eventFunc = SystemEvent;
  next = sFirst;
  sFirst = this;
}

zFXObjectSystem::~zFXObjectSystem() {
  ClearMem();
  // p walks over the links and not the systems, so the first one is taken out the same way as any
  // other.
  for (zFXObjectSystem** p = &sFirst; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
}

void zFXObjectSystem::Initialize() {
  // Each SystemInstance calls this when it is built; only the first call for a system looks up the
  // curves.
  if (isInitialized) return;
  CurveSetup();
  isInitialized = true;
}

void zFXObjectSystem::CurveSetup() {
  using GradientCurve::zGradientCurve;
  const auto& m = mAsset->Update.Motion;
  // A curve that stays null is allowed: Local::Evaluate then goes straight from Min to Max.
  mYawCurve = zGradientCurve::Find(m.Rotation.Yaw.Curve);
  mPitchCurve = zGradientCurve::Find(m.Rotation.Pitch.Curve);
  mRollCurve = zGradientCurve::Find(m.Rotation.Roll.Curve);
  speedCurve = zGradientCurve::Find(m.Speed.Magnitude.Curve);
  accelCurve = zGradientCurve::Find(m.Acceleration.Magnitude.Curve);
  colorCurve = zGradientCurve::Find(mAsset->Update.Colors.Color.Curve);
  alphaCurve = zGradientCurve::Find(mAsset->Update.Colors.Alpha.Curve);
  heightCurve = zGradientCurve::Find(mAsset->Update.Size.Height.Curve);
  widthCurve = zGradientCurve::Find(mAsset->Update.Size.Width.Curve);
  depthCurve = zGradientCurve::Find(mAsset->Update.Size.Depth.Curve);
}

void zFXObjectSystem::DebugReset() {
  World::EntityManager* mgr = World::GetEntityManager();
  u32 size = 0;
  const void* fresh = mgr ? mgr->FindAsset(id, &size) : nullptr;
  // If the asset isn't found or is too short for the record, the system keeps the one it has.
  if (fresh && size >= sizeof(FXObjectSystem)) {
    mAsset = static_cast<const FXObjectSystem*>(fresh);
    mModelAsset = &mAsset->ObjectData.Model;
  }
  // The locator's record was built from the earlier settings; the next emission activates it again
  // from the current ones.
  mLocator.deactivate();
  CurveSetup();
}

void zFXObjectSystem::ClearMem() { mLocator.forget(); }

void zFXObjectSystem::ClearObjects() {
  while (sObjPool.size > 0) {
    object_instance* o = *sObjPool.fetch_queue_ptr_offset(0);
    DestroyModel(o);
    object_instance* out;
    sObjPool.get_queue(out, 0);
  }
}

// Adds up fractions of objects until at least one is due. At a rate of 10 and a step of 0.05 each
// call adds 0.5, so an object is due every second call.
void zFXObjectSystem::Update(SystemInstance* inst, float dt) {
  const FXObjectSystem& a = *mAsset;
  const float rate = a.ObjectData.Emit.EmitRate;
  inst->mEmitAccumulator += rate * dt * inst->mEmitRateScale;
  if (inst->mEmitAccumulator < 1.0f) return;
  // On failure the accumulator keeps its value, so the next update tries again.
  if (!mLocator.activate(a)) return;

  const xMat4x3& t = inst->mBaseTransform.transform;
  xMat4x3 m = t;
  xVec3 offset = {0, 0, 0};
  // A new object is stepped later in the same frame, and UpdateObject adds dPos * dPosScale to it.
  // Taking that off here makes the two cancel: with dPos.x = 2 and a scale of 0.5 the object
  // starts at -1 and is moved back by 1.
  if (inst->mBaseTransform.dPos) offset = *inst->mBaseTransform.dPos * -inst->mBaseTransform.dPosScale;
  auto place = [&] {
    // Reads the untouched transform t and overwrites m.pos, so the offset is added afresh for each
    // object of a burst instead of piling up.
    mLocator.make_locations(&m.pos, sizeof m.pos, 1, inst->spawnedFromModel, 0, &t, &inst->mVolumeScale);
    m.pos += offset;
  };
  if (a.ObjectData.Emit.Burst) {
    // In a burst the rate is the number of objects, with any fraction cut off.
    const int n = static_cast<int>(rate);
    for (int i = 0; i < n; ++i) {
      place();
      Emit(m, inst->mPoolIdx);
    }
    // Only emission ends here. The instance keeps running until Update finds no objects of its
    // slot alive.
    inst->mIsEmitting = false;
    return;
  }
  place();
  // One object is placed per call however many are due: 2.7 gives one object and leaves 0.7.
  inst->mEmitAccumulator -= std::floor(inst->mEmitAccumulator);
  Emit(m, inst->mPoolIdx);
}

// Fills in a new object. The random deviations are drawn once here and stored, so that
// UpdateObject applies the same ones throughout the object's life.
void zFXObjectSystem::Emit(const xMat4x3& mat, unsigned int poolIdx) {
  const FXObjectSystem& a = *mAsset;
  const auto& emit = a.ObjectData.Emit;
  const auto& motion = a.Update.Motion;
  const auto& size = a.Update.Size;

  xVec3 v = Vec(emit.velDir);
  if (!emit.velWorldSpace) v = Rotate(mat, v);
  v = Normalised(v);

  object_instance** slot = sObjStorage ? sObjPool.push_back() : nullptr;
  // With no room in the queue the object is left out, and nothing has been counted yet.
  if (!slot) return;
  object_instance* o = *slot;
  // From here on each path leaves the object in the queue, even one without a model, so this count
  // is matched when the object ends.
  if (poolIdx > 0 && poolIdx <= sMaxSystems) ++sInstanceDataPool[poolIdx].mObjectsAlive;

  // The record may have served an earlier object; age, accelVel and ypr have to start at 0.
  std::memset(static_cast<void*>(o), 0, sizeof *o);
  o->poolIdx = poolIdx;
  o->system = this;
  o->loc = mat.pos;
  xMat3x3GetEuler(&mat, &o->yprOrig);
  o->velDir = v;
  // The product of two draws falls near 0 more often than a single draw would, so large deviations
  // are rare.
  o->velModifier = motion.Speed.Variance * Bi() * Bi();

  // This part is shared by the three axes and keeps the proportions; the draws below vary each
  // axis by itself.
  const float s = size.Variance * Bi();
  o->scaleDeltaW = size.Width.Variance * Bi() + s;
  o->scaleDeltaH = size.Height.Variance * Bi() + s;
  o->scaleDeltaD = size.Depth.Variance * Bi() + s;
  o->rotDeltaYPR = {motion.Rotation.Yaw.Variance * Bi(), motion.Rotation.Pitch.Variance * Bi(),
                    motion.Rotation.Roll.Variance * Bi()};
  o->alphaDelta = a.Update.Colors.Alpha.Variance * Bi();

  const auto& color = a.Update.Colors.Color;
  const xVec3 d = Vec(color.Max2) - Vec(color.Max);
  // The bytes below hold sizes without signs, so the signs of the three channels go into the
  // lowest three bits.
  const u32 signs = (d.x < 0 ? 1u : 0u) | (d.y < 0 ? 2u : 0u) | (d.z < 0 ? 4u : 0u);
  // One fraction serves all three channels, so the colour moves along the line from Max to Max2.
  // With red going from 1 to 0.5 and u = 0.5, 255 * 0.25 is stored as 63 with bit 1 set, and
  // UpdateObject arrives at 1 - 63 / 255, about 0.75.
  const float u = xurand();
  auto mag = [u](float c) { return static_cast<u32>(std::min(255.0f, 255.0f * u * std::fabs(c))); };
  o->colorDelta = mag(d.x) << 24 | mag(d.y) << 16 | mag(d.z) << 8 | signs;

  const float base = emit.Lifetime.Base;
  // No base lifetime means the object doesn't age by itself; it goes when a forced age rate,
  // KillAll or ClearObjects removes it.
  if (base <= 0.0f) {
    o->ageRate = 0.0f;
  } else {
    // A drawn life of 0 or less dies at the first update.
    const float life = base + emit.Lifetime.Variance * Bi();
    // Age runs from 0 to 1 over the life: a base of 2 with a deviation of -0.5 lives 1.5 seconds
    // and ages by 0.667 a second.
    if (life > 0.0f)
      o->ageRate = 1.0f / life;
    else
      o->age = 1.0f;
  }

  World::xJQModel* model = World::xJQModel::Create(*mModelAsset, World::eDontCastShadow, nullptr);
  o->jqModel = model;
  // Without a model the object still moves and ages unseen.
  if (!model) return;
  // UpdateObject sets this model's matrix, steps its animation and calls UpdateRender itself.
  model->UpdaterSwitch(&World::g_modelUpdateNone);
  model->Show();
  model->Mat = mat;

  const u64 listId = a.ObjectData.AnimList;
  auto* list = listId ? dynamic_cast<zAnimList*>(zSceneFindEntity(listId)) : nullptr;
  if (list && list->atbl && globals.sceneCur) {
    // The animation comes from the current scene's memory pool, hence the test for a scene above.
    model->Anim = xAnimPoolAlloc(&globals.sceneCur->mempool, this, list->atbl, model);
    xAnimState* stop = xAnimTableGetStateByName(list->atbl, "stop00");
    if (model->Anim && stop && model->Anim->NumSingle > 0) {
      xAnimPlaySetState(&model->Anim->Single[0], stop, 0.0f);
      model->Anim->Single[0].CurrentSpeed = 1.0f;
      xModelEval(model);
    }
  }
}

// Steps one object and answers keep while it lives, 0 when its life is over. By then its model is
// gone and its slot's count lowered, so the caller must take it out of the queue at once; another
// step would lower the count again.
int zFXObjectSystem::UpdateObject(object_instance* obj, int keep, float dt) {
  const FXObjectSystem& a = *mAsset;
  const auto& motion = a.Update.Motion;
  const auto& size = a.Update.Size;
  const generator_data& gd =
      obj->poolIdx > 0 && obj->poolIdx <= sMaxSystems ? sInstanceDataPool[obj->poolIdx] : sNoData;

  // A forced rate replaces the object's own and also ends objects that wouldn't age: a rate of 2
  // takes an object through a whole life in half a second.
  const float rate = gd.mForcedAgeRate > 0.0f ? gd.mForcedAgeRate : obj->ageRate;
  obj->age += rate * dt;
  if (obj->age >= 1.0f) {
    DestroyModel(obj);
    if (obj->poolIdx > 0 && obj->poolIdx <= sMaxSystems) --sInstanceDataPool[obj->poolIdx].mObjectsAlive;
    return 0;
  }
  const float t = obj->age;

  // The deviation is added to Max only, so without a curve it grows with age. With Min 2, Max 6
  // and a deviation of 1, the speed at t = 0.5 is 4.5.
  const float speed = Local::Evaluate(speedCurve, t, motion.Speed.Magnitude.Min,
                                      motion.Speed.Magnitude.Max + obj->velModifier);
  obj->accelVel += Local::Evaluate(accelCurve, t, motion.Acceleration.Magnitude.Min,
                                   motion.Acceleration.Magnitude.Max) *
                   dt;
  const float cap = motion.Acceleration.Max;
  // A Max of 0 means no limit, and only the upper side is limited.
  if (cap != 0.0f && obj->accelVel > cap) obj->accelVel = cap;
  obj->loc += obj->velDir * (speed * dt);
  // The direction comes from the instance and is shared by its objects, while velDir was fixed for
  // each when it was emitted. If the emitter turns, an acceleration that isn't in world space
  // turns with it.
  obj->loc += gd.mAccelDir * (obj->accelVel * dt);
  // dPos is a shift for the whole frame and is therefore not multiplied by dt; it carries living
  // objects along.
  if (gd.mDPosScale > 0.001f) obj->loc += gd.mDPos * gd.mDPosScale;

  const auto& color = a.Update.Colors.Color;
  xVec3 hi = Vec(color.Max);
  if (obj->colorDelta != 0) {
    const u32 signs = obj->colorDelta & 0xFF;
    // Undoes the packing in Emit: the size comes from the channel's byte, the sign from its bit.
    auto delta = [&](int shift, u32 bit) {
      const float c = static_cast<float>(obj->colorDelta >> shift & 0xFF) / 255.0f;
      return signs & bit ? -c : c;
    };
    hi += xVec3{delta(24, 1), delta(16, 2), delta(8, 4)};
  }
  const u32 packed = Local::Evaluate(colorCurve, t, Vec(color.Min), hi);
  const auto& alpha = a.Update.Colors.Alpha;
  const float al = std::clamp(Local::Evaluate(alphaCurve, t, alpha.Min, alpha.Max) + obj->alphaDelta, 0.0f, 1.0f);

  const float w = gd.mVolumeScale.x * (obj->scaleDeltaW + Local::Evaluate(widthCurve, t, size.Width.Min, size.Width.Max));
  const float h =
      gd.mVolumeScale.y * (obj->scaleDeltaH + Local::Evaluate(heightCurve, t, size.Height.Min, size.Height.Max));
  const float dd =
      gd.mVolumeScale.z * (obj->scaleDeltaD + Local::Evaluate(depthCurve, t, size.Depth.Min, size.Depth.Max));

  const auto& rot = motion.Rotation;
  auto angle = [t](const GradientCurve::zGradientCurve* c, const FXObjectSystem::CurveMinMaxVar& r) {
    // The asset holds degrees and Orient takes radians: 90 becomes about 1.5708.
    return Local::Evaluate(c, t, r.Min * kDegToRad, r.Max * kDegToRad);
  };
  xMat3x3 r, orig;
  switch (static_cast<u32>(rot.Type)) {
    case FXObjectSystem::ByValue:
      // The angles are a function of age and are worked out anew each time, then combined with the
      // orientation at emission.
      Orient(r, obj->rotDeltaYPR + xVec3{angle(mYawCurve, rot.Yaw), angle(mPitchCurve, rot.Pitch),
                                         angle(mRollCurve, rot.Roll)});
      Orient(orig, obj->yprOrig);
      xMat3x3Mul(&r, &r, &orig);
      break;
    case FXObjectSystem::ByModel:
      // Follows the instance's rotation as it is now, not as it was at emission.
      r = gd.mRot;
      break;
    case FXObjectSystem::ByAcceleration:
      // Here the values are turning speeds, summed in ypr: 90 degrees a second over a step of 0.5
      // adds 45 degrees.
      obj->ypr += (obj->rotDeltaYPR + xVec3{angle(mYawCurve, rot.Yaw), angle(mPitchCurve, rot.Pitch),
                                            angle(mRollCurve, rot.Roll)}) *
                  dt;
      Orient(r, obj->ypr);
      Orient(orig, obj->yprOrig);
      xMat3x3Mul(&r, &r, &orig);
      break;
    default:
      Orient(r, obj->yprOrig);
      break;
  }
  // Scaling the finished axes makes width, height and depth apply along the object's own
  // directions.
  r.left *= w;
  r.up *= h;
  r.at *= dd;
  if (rot.UseUpVector && r.at.dot(Vec(rot.UpVector)) < 0.0f) {
    r.left *= -1.0f;
    r.up *= -1.0f;
    r.at *= -1.0f;
  }

  if (World::xJQModel* model = obj->jqModel) {
    static_cast<xMat3x3&>(model->Mat) = r;
    model->Mat.pos = obj->loc;
    if (model->Anim) {
      xModelUpdate(model, dt);
      xModelEval(model);
    }
    model->SetColorMultiplier(static_cast<float>(packed >> 24 & 0xFF) / 255.0f,
                              static_cast<float>(packed >> 16 & 0xFF) / 255.0f,
                              static_cast<float>(packed >> 8 & 0xFF) / 255.0f, al);
    model->UpdateRender();
  }
  return keep;
}

// --- Instances ------------------------------------------------------------------------------

SystemInstance::SystemInstance(zFXObjectSystem* system) : mSystem(system) {
  ResetMat();
  // Has to come before the first emission, as it fetches the curves that UpdateObject uses.
  system->Initialize();
  SetCulling(system->mAsset->ObjectEmitterParameters.Culling);
}

SystemInstance::~SystemInstance() {
  if (mIsRegistered) UnregisterSelf();
  spawnedFromModel.Release();
}

void SystemInstance::ResetMat() { xMat4x3Identity(&mBaseTransform.transform); }

void SystemInstance::SetCulling(const Vuva::CullingData& d) {
  // Only a higher priority replaces the settings; with equal priority the earlier ones stay.
  const s32 priority = d.cullPriority;
  if (priority <= mUseCulling.cullPriority) return;
  mUseCulling = {d.cullDistance, d.cullDistanceTopDown, priority};
}

generator_data* SystemInstance::Data() const {
  return mPoolIdx > 0 && sInstanceDataPool ? &sInstanceDataPool[mPoolIdx] : &sNoData;
}

void SystemInstance::SetForcedAgeRate(float r) {
  // Tests the slot itself instead of going through Data(), so an instance without one doesn't
  // write to the shared sNoData.
  if (mPoolIdx > 0 && sInstanceDataPool) sInstanceDataPool[mPoolIdx].mForcedAgeRate = r;
}

void SystemInstance::RegisterSelf() {
  mIsRegistered = true;
  mPoolIdx = sInstances ? sNumberPool.Get() : 0;
  // A number beyond the tables counts as none, because it indexes both of them below.
  if (mPoolIdx > sMaxSystems) mPoolIdx = 0;
  if (mPoolIdx == 0) return;
  sInstances[mPoolIdx] = this;
  // The slot may have served another instance, whose forced age rate and counts must not carry
  // over.
  sInstanceDataPool[mPoolIdx] = {};
}

void SystemInstance::UnregisterSelf() {
  mIsRegistered = false;
  if (mPoolIdx == 0) return;
  if (sInstances) {
    // The entry is cleared before the number goes back, so the frame loop no longer finds this
    // instance there.
    sInstances[mPoolIdx] = nullptr;
    sNumberPool.Release(mPoolIdx);
  }
  mPoolIdx = 0;
}

// Starts or stops emission. mIsEmitting says whether new objects appear; mIsRunning stays set
// after a stop so that Update goes on feeding the living objects until none are left.
void SystemInstance::SetRunning(bool run) {
  if (run && (!mIsRegistered || mPoolIdx == 0)) return;
  if (run != mIsEmitting) {
    mIsEmitting = run;
    if (run) {
      mIsRunning = true;
      // Starting at one whole object makes the first update emit without waiting for the rate to
      // add up.
      mEmitAccumulator = 1;
      generator_data* d = Data();
      d->mForcedAgeRate = 0;
      d->mObjectsAlive = 0;
    }
  }
  // Objects with a base lifetime of 0 don't age out, so a stop removes them. The test stands
  // outside the block above because a burst has already cleared mIsEmitting by itself, and
  // stopping it must still remove such objects.
  if (!mIsEmitting && mIsRunning && mSystem->mAsset->ObjectData.Emit.Lifetime.Base == 0.0f) KillAll();
}

void SystemInstance::KillAll() {
  if (!mIsRegistered || mPoolIdx == 0) return;
  const u32 idx = mPoolIdx;
  // The queue is shared, so objects of other slots are passed over.
  RemoveWhere([idx](object_instance* o) {
    if (o->poolIdx != idx) return false;
    DestroyModel(o);
    return true;
  });
  // The removal above doesn't go through UpdateObject, which otherwise lowers the count.
  Data()->mObjectsAlive = 0;
}

bool SystemInstance::InCullRange() const {
  if (mIsParentCulled) return false;
  float d = globals.isCameraTopDown ? mUseCulling.cullDistanceTopDown : mUseCulling.cullDistance;
  // A negative distance stands for practically no limit.
  if (d < 0) d = 10000000.0f;
  if (globals.runningCameraFly) d *= 2.0f;
  return FX::Particles::AnyCameraWithin(mBaseTransform.transform.pos, d, false);
}

// Refreshes the slot's data first, even when nothing will be emitted, because living objects go on
// reading it. Emission comes last.
void SystemInstance::Update(float dt) {
  if (!mIsRunning) return;
  const FXObjectSystem& a = *mSystem->mAsset;
  generator_data* gd = Data();
  const xMat4x3& m = mBaseTransform.transform;
  const auto& accel = a.Update.Motion.Acceleration;
  xVec3 dir = Vec(accel.Direction);
  if (!accel.AccelWorldSpace) dir = Rotate(m, dir);
  gd->mAccelDir = Normalised(dir);
  if (mBaseTransform.dPos) {
    gd->mDPos = *mBaseTransform.dPos;
    gd->mDPosScale = mBaseTransform.dPosScale;
  } else {
    // A zero scale is enough to switch the shift off; UpdateObject then ignores the old mDPos.
    gd->mDPosScale = 0;
  }
  gd->mVolumeScale = mVolumeScale;
  gd->mRot = m;
  if (!mIsEmitting) {
    // After a stop or a burst the instance ends here, once its last object is gone.
    if (gd->mObjectsAlive < 1) mIsRunning = false;
    return;
  }
  // During a cinematic the distance isn't tested.
  if (!globals.runningCinematic && !InCullRange()) {
    // A burst out of range is cancelled for good, while steady emission only pauses and goes on
    // when a camera is near again.
    if (a.ObjectData.Emit.Burst) mIsEmitting = mIsRunning = false;
    return;
  }
  mSystem->Update(this, dt);
}

// Steps this instance and its own objects alone, without the scene's other systems. The calling
// code must not also run the scene-wide Update for the same time, or these objects would move
// twice.
void SystemInstance::PreloadUpdate(float dt) {
  Update(dt);
  if (Data()->mObjectsAlive <= 0) return;
  const u32 idx = mPoolIdx;
  // The slot is compared first, so UpdateObject isn't called for objects of other instances.
  RemoveWhere([idx, dt](object_instance* o) { return o->poolIdx == idx && o->system->UpdateObject(o, 1, dt) == 0; });
}

}  // namespace FX::Objects
