/*
 * Simulates and draws quad particles from records that describe emission, forces, collisions,
 * colours and texture cells. Each record has one system, which bakes its curves and registers
 * callbacks with the particle batch; each use of it is an instance holding a numbered slot, a
 * transform and its own motion state. Once a frame Update walks the slots, and a running instance
 * refreshes its forces and asks its system to emit. The batch then calls UpdateParticles to age,
 * move and output particles, and SetupGeometry to turn that output into quads. Particles know
 * their instance only by slot number, so SceneEnter must build the slot arrays first.
 */
#include "Game/Effects/zFXParticleSystem.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zNumberPool.h"
#include "Game/Scene/zViewport.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXWriteGather.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;
constinit const Field kCurveNodeFields[] = {
    SCHEMA_VALUE(ColorCurveWithMinMax::CurveNode, time),
    SCHEMA_VALUE(ColorCurveWithMinMax::CurveNode, color),
    SCHEMA_VALUE(ColorCurveWithMinMax::CurveNode, Curve),
};
}  // namespace

constinit const Record kColorCurveNodeRecord =
    SCHEMA_RECORD(ColorCurveWithMinMax::CurveNode, "ColorCurveWithMinMax::CurveNode", kCurveNodeFields, 8);

namespace {
constinit const Field kColorCurveFields[] = {
    SCHEMA_VALUE(ColorCurveWithMinMax, Min),
    SCHEMA_ARRAY(ColorCurveWithMinMax, Series, Items(kColorCurveNodeRecord)),
    SCHEMA_VALUE(ColorCurveWithMinMax, Max),
    SCHEMA_VALUE(ColorCurveWithMinMax, Curve),
};
}  // namespace

constinit const Record kColorCurveWithMinMaxRecord =
    SCHEMA_RECORD(ColorCurveWithMinMax, "ColorCurveWithMinMax", kColorCurveFields, 8);

namespace {
// Times in seconds and rates per second a particle system turns into counts
// of frames, particles and cells: numbers, and no further than the counts
// hold (a million seconds is eleven days).
constexpr float kMaxSeconds = 1.0e6f;
constexpr float kMaxRate = 1.0e6f;
// Animation cells a second: a million seconds of them still count in 32 bits.
constexpr float kMaxCellRate = 1000.0f;
// The largest finite float. As a lower bound it lets any finite negative rate through, which
// BatchSetup then treats as 0.
constexpr float kMaxNumber = 3.40282347e38f;
// A texture's cell grid: at most 64 rows and 64 columns, cells of 16 texels
// on the largest texture the pipe draws (1,024), the block the alpha mask
// trims cells by.
constexpr u32 kMaxCellGrid = 64;

// The upper bound on updateRate keeps BatchSetup's conversion to a 32-bit count in range. The
// dimension needs no bound here because BatchSetup holds it to 5.
constinit const Field kTurbulenceFields[] = {
    SCHEMA_VALUE(FXParticleSystem::Turbulence, strength).Finite(),
    SCHEMA_VALUE(FXParticleSystem::Turbulence, updateRate).Within(-kMaxNumber, kMaxRate),
    SCHEMA_VALUE(FXParticleSystem::Turbulence, dimension),
    SCHEMA_VALUE(FXParticleSystem::Turbulence, range).Finite(),
};
// The delay must not be negative because SystemInstance::Update turns it into an unsigned count of
// updates, 60 per second: 0.5 becomes 30, and the longest delay of a million seconds becomes
// 60,000,000, which still fits 32 bits.
constinit const Field kAttachFields[] = {
    SCHEMA_VALUE(FXParticleSystem::Attach, entity),
    SCHEMA_VALUE(FXParticleSystem::Attach, delay).Within(0.0f, kMaxSeconds),
    SCHEMA_VALUE(FXParticleSystem::Attach, maxDistance).Finite(),
    SCHEMA_VALUE(FXParticleSystem::Attach, curveMin).Finite(),
    SCHEMA_VALUE(FXParticleSystem::Attach, curveMax).Finite(),
    SCHEMA_VALUE(FXParticleSystem::Attach, curve),
    SCHEMA_VALUE(FXParticleSystem::Attach, wobble).Finite(),
};
constinit const Record kTurbulenceRecord =
    SCHEMA_RECORD(FXParticleSystem::Turbulence, "FXParticleSystem::Turbulence", kTurbulenceFields, 4);
constinit const Record kAttachRecord = SCHEMA_RECORD(FXParticleSystem::Attach, "FXParticleSystem::Attach", kAttachFields, 8);
}  // namespace

namespace {
// A negative ageExact is a valid value: Collide reads it as no exact age given and applies
// ageFactor instead, so the range has to reach below 0.
constinit const Field kParticleCollisionFields[] = {
    SCHEMA_VALUE(ParticleCollision, shape),        SCHEMA_VALUE(ParticleCollision, offset),
    SCHEMA_VALUE(ParticleCollision, normal),       SCHEMA_VALUE(ParticleCollision, radius),
    SCHEMA_VALUE(ParticleCollision, worldOffset),  SCHEMA_VALUE(ParticleCollision, ageRemaining),
    SCHEMA_VALUE(ParticleCollision, percent).Finite(),      SCHEMA_VALUE(ParticleCollision, ageFactor).Within(-kMaxSeconds, kMaxSeconds),
    SCHEMA_VALUE(ParticleCollision, ageExact).Within(-kMaxSeconds, kMaxSeconds),     SCHEMA_VALUE(ParticleCollision, bounce),
    SCHEMA_VALUE(ParticleCollision, energyLoss),   SCHEMA_VALUE(ParticleCollision, directionFactor),
    SCHEMA_VALUE(ParticleCollision, emitSystem),   SCHEMA_VALUE(ParticleCollision, emitPercent),
    SCHEMA_VALUE(ParticleCollision, emitCount),
};
}  // namespace

constinit const Record kParticleCollisionRecord =
    SCHEMA_RECORD(ParticleCollision, "ParticleCollision", kParticleCollisionFields, 8);

namespace {
// The shape is followed only when its count word is non-zero. An entry without one keeps its place
// in the array, and CreateMotionSystems skips it by its null pointer.
constinit const Field kCollisionEntryFields[] = {
    SCHEMA_POINTER(FXParticleSystem::Collision, shape, Items(kParticleCollisionRecord))
        .When(NonZero(SCHEMA_COUNT(FXParticleSystem::Collision, shape))),
};
constinit const Record kCollisionEntryRecord =
    SCHEMA_RECORD(FXParticleSystem::Collision, "FXParticleSystem::Collision", kCollisionEntryFields, 4);

// These two words choose which of the conditional fields below apply. The cell range belongs to
// texture kinds below UseCoordList and the coordinate list to UseCoordList itself; each volume
// kind brings its own set of members.
constexpr FieldRef kTextureKind = SCHEMA_COUNT(FXParticleSystem, TextureDataType);
constexpr FieldRef kVolumeKind = SCHEMA_COUNT(FXParticleSystem, volume.type);
// The ranges protect later conversions to whole numbers. ScaleVariance starts at 0 because Emit
// packs it unsigned, while ScaleMaxVariance may be negative because it is packed signed. Negative
// lifetimes pass: Emit treats a LifetimeBase of 0 or less as particles that never age.
constinit const Field kParticleSystemFields[] = {
    SCHEMA_EMBED(FXParticleSystem, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FXParticleSystem, Burst),
    SCHEMA_VALUE(FXParticleSystem, EmitRate.Curve),
    SCHEMA_VALUE(FXParticleSystem, EmitRate.Min).Within(-kMaxRate, kMaxRate),
    SCHEMA_VALUE(FXParticleSystem, EmitRate.Max).Within(-kMaxRate, kMaxRate),
    SCHEMA_VALUE(FXParticleSystem, EmissionLifetime).Within(-kMaxSeconds, kMaxSeconds),
    SCHEMA_VALUE(FXParticleSystem, LifetimeBase).Within(-kMaxSeconds, kMaxSeconds),
    SCHEMA_VALUE(FXParticleSystem, LifetimeVariance).Within(-kMaxSeconds, kMaxSeconds),
    SCHEMA_VALUE(FXParticleSystem, CameraOffsetZ),
    SCHEMA_VALUE(FXParticleSystem, CameraProximityFade),
    SCHEMA_VALUE(FXParticleSystem, Rotation),
    SCHEMA_VALUE(FXParticleSystem, AxisDirection),
    SCHEMA_VALUE(FXParticleSystem, AxisWorldSpace),
    SCHEMA_VALUE(FXParticleSystem, DirType),
    SCHEMA_VALUE(FXParticleSystem, velHAngle),
    SCHEMA_VALUE(FXParticleSystem, velWAngle),
    SCHEMA_VALUE(FXParticleSystem, VelocityMagnitude),
    SCHEMA_VALUE(FXParticleSystem, VelocityVariance),
    SCHEMA_VALUE(FXParticleSystem, VisualEffect),
    SCHEMA_VALUE(FXParticleSystem, OverrideTexture),
    SCHEMA_VALUE(FXParticleSystem, Rows).Below(Constant(kMaxCellGrid + 1)),
    SCHEMA_VALUE(FXParticleSystem, Columns).Below(Constant(kMaxCellGrid + 1)),
    SCHEMA_VALUE(FXParticleSystem, ColumnFirst),
    SCHEMA_VALUE(FXParticleSystem, FPS).Within(-kMaxCellRate, kMaxCellRate),
    SCHEMA_VALUE(FXParticleSystem, RandomStart),
    SCHEMA_VALUE(FXParticleSystem, TextureDataType),
    SCHEMA_VALUE(FXParticleSystem, Cells.StartFrame).When(Below(kTextureKind, FXParticleSystem::UseCoordList)),
    SCHEMA_VALUE(FXParticleSystem, Cells.EndFrame).When(Below(kTextureKind, FXParticleSystem::UseCoordList)),
    SCHEMA_ARRAY(FXParticleSystem, UVCoords, Data(sizeof(FXParticleSystem::UVCoord), {}, 4))
        .When(Equals(kTextureKind, FXParticleSystem::UseCoordList)),
    SCHEMA_VALUE(FXParticleSystem, ScaleMagnitude.Curve),
    SCHEMA_VALUE(FXParticleSystem, ScaleMagnitude.Min),
    SCHEMA_VALUE(FXParticleSystem, ScaleMagnitude.Max),
    SCHEMA_VALUE(FXParticleSystem, ScaleMaxVariance).Within(-kMaxRate, kMaxRate),
    SCHEMA_VALUE(FXParticleSystem, ScaleVariance).Within(0.0f, kMaxRate),
    SCHEMA_VALUE(FXParticleSystem, MaxVelocity),
    SCHEMA_VALUE(FXParticleSystem, RotationType_),
    SCHEMA_VALUE(FXParticleSystem, RotationValue.Curve),
    SCHEMA_VALUE(FXParticleSystem, RotationValue.Min),
    SCHEMA_VALUE(FXParticleSystem, RotationValue.Max),
    SCHEMA_ARRAY(FXParticleSystem, AccelerationSystems, Data(sizeof(FXParticleSystem::Acceleration), {}, 4)),
    SCHEMA_ARRAY(FXParticleSystem, TurbulenceSystems, Items(kTurbulenceRecord)),
    SCHEMA_ARRAY(FXParticleSystem, Attractors, Data(sizeof(FXParticleSystem::Attractor), {}, 4)),
    SCHEMA_ARRAY(FXParticleSystem, WindSystems, Data(sizeof(FXParticleSystem::Wind), {}, 4)),
    SCHEMA_ARRAY(FXParticleSystem, VortexSystems, Data(sizeof(FXParticleSystem::Vortex), {}, 4)),
    SCHEMA_ARRAY(FXParticleSystem, CollisionSystems, Items(kCollisionEntryRecord)),
    SCHEMA_ARRAY(FXParticleSystem, AttachSystems, Items(kAttachRecord)),
    SCHEMA_VALUE(FXParticleSystem, SizeWidth.Curve),
    SCHEMA_VALUE(FXParticleSystem, SizeWidth.Min),
    SCHEMA_VALUE(FXParticleSystem, SizeWidth.Max),
    SCHEMA_VALUE(FXParticleSystem, SizeHeight.Curve),
    SCHEMA_VALUE(FXParticleSystem, SizeHeight.Min),
    SCHEMA_VALUE(FXParticleSystem, SizeHeight.Max),
    SCHEMA_VALUE(FXParticleSystem, SizeVariance),
    SCHEMA_VALUE(FXParticleSystem, Alpha.Curve),
    SCHEMA_VALUE(FXParticleSystem, Alpha.Min),
    SCHEMA_VALUE(FXParticleSystem, Alpha.Max),
    SCHEMA_EMBED(FXParticleSystem, Colors, kColorCurveWithMinMaxRecord),
    SCHEMA_VALUE(FXParticleSystem, ReemitSystemID),
    SCHEMA_VALUE(FXParticleSystem, ReemitPercent),
    SCHEMA_VALUE(FXParticleSystem, ReemitEmitCount),
    SCHEMA_VALUE(FXParticleSystem, Culling.cullDistance),
    SCHEMA_VALUE(FXParticleSystem, Culling.cullDistanceTopDown),
    SCHEMA_VALUE(FXParticleSystem, Culling.cullPriority),
    SCHEMA_VALUE(FXParticleSystem, volume.type),
    SCHEMA_VALUE(FXParticleSystem, volume.sphere.radius).When(Equals(kVolumeKind, FXParticleVolume::Sphere)),
    SCHEMA_VALUE(FXParticleSystem, volume.circle.xRadius).When(Equals(kVolumeKind, FXParticleVolume::Circle)),
    SCHEMA_VALUE(FXParticleSystem, volume.circle.yRadius).When(Equals(kVolumeKind, FXParticleVolume::Circle)),
    SCHEMA_VALUE(FXParticleSystem, volume.circle.arc_length).When(Equals(kVolumeKind, FXParticleVolume::Circle)),
    SCHEMA_VALUE(FXParticleSystem, volume.circle.height).When(Equals(kVolumeKind, FXParticleVolume::Circle)),
    SCHEMA_VALUE(FXParticleSystem, volume.line.cylindrical).When(Equals(kVolumeKind, FXParticleVolume::Line)),
    SCHEMA_VALUE(FXParticleSystem, volume.line.xRadius).When(Equals(kVolumeKind, FXParticleVolume::Line)),
    SCHEMA_VALUE(FXParticleSystem, volume.line.yRadius).When(Equals(kVolumeKind, FXParticleVolume::Line)),
    SCHEMA_VALUE(FXParticleSystem, volume.line.length).When(Equals(kVolumeKind, FXParticleVolume::Line)),
    SCHEMA_VALUE(FXParticleSystem, volume.model.VertexEmit).When(Equals(kVolumeKind, FXParticleVolume::Model)),
    SCHEMA_EMBED(FXParticleSystem, volume.model.ModelInstances, World::kModelInstanceAssetRecord)
        .When(Equals(kVolumeKind, FXParticleVolume::Model)),
    SCHEMA_VALUE(FXParticleSystem, volume.box.dimensions).When(Equals(kVolumeKind, FXParticleVolume::Box)),
    SCHEMA_VALUE(FXParticleSystem, volume.curve.curve).When(Equals(kVolumeKind, FXParticleVolume::CurveUID)),
    SCHEMA_VALUE(FXParticleSystem, volume.skeleton.VertexEmit).When(Equals(kVolumeKind, FXParticleVolume::Skeleton)),
    SCHEMA_VALUE(FXParticleSystem, volume.EdgeVolume),
};
}  // namespace

constinit const Record kFXParticleSystemRecord =
    SCHEMA_RECORD(FXParticleSystem, "FXParticleSystem", kParticleSystemFields, 8);
SCHEMA_REGISTER(kFXParticleSystemRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* FXParticleSystem::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<FX::Particles::zFXParticleSystem, FXParticleSystem>(handle, asset);
}

// Runs during static initialisation and ties the record's type id to Create, so the factory is
// known before a scene asks for it.
static const Util::RTTID_Registrar gParticleSystemRegistrar(Util::RTTID_FXParticleSystem, nullptr,
                                                            &FXParticleSystem::Create);

}  // namespace Vuva

float xMat3x3LookVec3(xMat3x3& mat, const xVec3& at) {
  const float l = at.length();
  // A vector too short to give a direction yields the identity and a length of 0. Only the
  // rotation is written in either case, so callers that pass a full transform set the position
  // themselves.
  if (std::fabs(l) <= 1e-5f) {
    xMat3x3Identity(&mat);
    return 0.0f;
  }
  mat.at = at / l;
  const xVec3& a = mat.at;
  xVec3 right;
  // Dropping the smallest component and swapping the other two, one negated, gives a vector at
  // right angles to the direction that cannot shrink to nothing. For (0, 0, 1) the second branch
  // gives (-1, 0, 0), and the cross product below then makes up (0, 1, 0).
  if (std::fabs(a.x) < std::fabs(a.y) && std::fabs(a.x) < std::fabs(a.z))
    right = {0, a.z, -a.y};
  else if (std::fabs(a.y) < std::fabs(a.z))
    right = {-a.z, 0, a.x};
  else
    right = {a.y, -a.x, 0};
  mat.left = right / right.length();
  mat.up = mat.left.cross(a);
  mat.flags = 0;
  mat.pad1 = mat.pad2 = 0;
  return l;
}

namespace FX::Particles {

using Local::generator_data;
using Local::particle_instance;
using Vuva::FXParticleSystem;

namespace {

// Slots run from 1 to sMaxSystems and a free one is null. Slot 0 is never handed out: it means no
// instance, which is why the arrays hold one entry more than sMaxSystems.
SystemInstance** sInstances = nullptr;
int sMaxSystems = 0;
NumberPool sNumberPool;
generator_data* sInstanceDataPool = nullptr;
float sDefaultParticleEmitCullDistance = 10000000.0f;
xVec3* sTurbulenceField = nullptr;
int sNumTurbulence = 0;
int sNextAdd = 0;
// What Data returns for an instance without a slot, and what UpdateParticles uses for a particle
// whose instance is gone. SetRunning refuses to start an instance without a slot, so nothing
// counts its live particles here.
generator_data sNoData{};

// Spreads a draw from 0 to 1 over -1 to 1, so 0.25 becomes -0.5. The variance terms use it to fall
// evenly on both sides of their base value.
float Bi() { return 2.0f * xurand() - 1.0f; }
// The whole part of v as the 32-bit word a trail index is masked from: 0
// below 0 (and for NaN), all ones past the word.
u32 WholeU32(float v) {
  // Written as a negated test so that NaN, which fails every ordering comparison, also ends up at
  // 0. Converting a float outside the word's range would be undefined, hence the explicit ceiling
  // on the next line.
  if (!(v > 0.0f)) return 0u;
  return v < 4294967296.0f ? static_cast<u32>(v) : 0xFFFFFFFFu;
}
xVec3 Vec(const BE<float> (&v)[3]) { return {v[0], v[1], v[2]}; }

// The camera that particles emitted along their tangent are turned for: the
// first active viewport's (the main game camera), the world's axes without.
void GameCameraRows(xVec3& right, xVec3& up) {
  right = {1, 0, 0};
  up = {0, 1, 0};
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
    if (!zViewportGetIsActive(i)) continue;
    const zViewport* vp = zViewportGet3DViewport(i);
    if (!vp) continue;
    const Math::Matrix43& cam = vp->viewport3D.GetCameraMatrix();
    const Math::Vector r = cam.GetRow(0), u = cam.GetRow(1);
    right = {r.x, r.y, r.z};
    up = {u.x, u.y, u.z};
    return;
  }
}
xVec3 RandomVector() { return {Bi(), Bi(), Bi()}; }

// Sums accelerations into one direction and magnitude.
void SumAccelerations(const FXParticleSystem& a, bool world, xVec3& dir, float& magnitude) {
  // Each matching entry is scaled to its own magnitude, whatever the length of its direction, and
  // added to the running sum. Direction (0, 2, 0) with magnitude 3 and (5, 0, 0) with magnitude 4
  // add to (4, 3, 0): direction (0.8, 0.6, 0), magnitude 5. Entries that cancel out leave both
  // results at 0.
  dir = {0, 0, 0};
  magnitude = 0;
  for (u32 i = 0; i < a.AccelerationSystems.count; ++i) {
    const FXParticleSystem::Acceleration& r = a.AccelerationSystems.data.Get()[i];
    if ((r.worldSpace != 0) != world) continue;
    xVec3 d = Vec(r.direction);
    const float len = d.length();
    d = len > 0 ? d * (static_cast<float>(r.magnitude) / len) : xVec3{0, 0, 0};
    const xVec3 sum = d + dir * magnitude;
    magnitude = sum.length();
    dir = magnitude > 0 ? sum / magnitude : xVec3{0, 0, 0};
  }
}

xVec3 Rotate(const xMat3x3& m, const xVec3& v) {
  xVec3 out;
  xMat3x3RMulVec(&out, &m, &v);
  return out;
}

}  // namespace

int MaxSystems() { return sMaxSystems; }
// Slot 0, a slot out of range and a free slot all give null. Particles can outlive the instance
// that emitted them, so the particle loops test the result before using it.
SystemInstance* InstanceAt(int slot) { return slot > 0 && slot <= sMaxSystems ? sInstances[slot] : nullptr; }
const xVec3* TurbulenceField() { return sTurbulenceField; }

// --- Motion systems ---------------------------------------------------------------------------

namespace MotionSystems {

xVec3 Turbulence::GetPoint(int idx, int idxsub) const {
  // One subtraction is enough to wrap only while both indices are below the table's length. In a
  // table of n entries, idx 3 with idxsub n - 1 reads entry 2.
  int i = idx + idxsub;
  if (i >= Local::kTurbulenceField) i -= Local::kTurbulenceField;
  return sTurbulenceField[i];
}

// Takes the squared distance, in cells, and gives 1 at the grid point and 0 one cell away. Farther
// corners count negatively: the opposite corner of a cell, at a distance of sqrt(3), weighs about
// -0.73.
float Turbulence::GetStrength(float d2) { return 1.0f - std::sqrt(d2); }

void Attach::Push(const xVec3& d) {
  // A full queue drops its oldest move to make room, so pushing never fails and the newest
  // kPositions moves are kept. Positions wrap through the mask.
  if (mQueue.size == kPositions) {
    mQueue.start = (mQueue.start + 1) & mQueue.mask;
    --mQueue.size;
  }
  mPositionPool[(mQueue.start + mQueue.size) & mQueue.mask].mDeltaPos = d;
  ++mQueue.size;
}

}  // namespace MotionSystems

// --- Scene phases ----------------------------------------------------------------------------

void SceneEnter(int systemCount, float defaultCullDistance) {
  sDefaultParticleEmitCullDistance = defaultCullDistance;
  sTurbulenceField = nullptr;
  sNumTurbulence = 0;
  sNextAdd = 0;
  Locator::zFXParticleLocator::scene_enter();
  // Room for one instance per system and 1,024 more: 50 systems give 1,074 slots, and arrays of
  // 1,075 entries.
  sMaxSystems = systemCount + 1024;
  sInstances = static_cast<SystemInstance**>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(SystemInstance*) * (sMaxSystems + 1)), 16,
                eMemMgrTag_Particle));
  sInstanceDataPool = static_cast<generator_data*>(xMemAlloc(
      Memory::GlobalHeap, static_cast<u32>(sizeof(generator_data) * (sMaxSystems + 1)), 16, eMemMgrTag_Particle));
  sNumberPool.SetSize(static_cast<u32>(sMaxSystems), eMemMgrTag_Particle);
  // Must come last: setting up a batch creates the system's re-emission instance, which takes a
  // number from the pool and writes to both arrays.
  zFXParticleSystem::SceneBatchSetup();
}

void SceneExit() {
  // Must come first: ClearMem destroys re-emission instances, and these give their numbers back to
  // the pool and clear their slots. Once sInstances is null, an instance destroyed later skips
  // that step.
  for (zFXParticleSystem* s = zFXParticleSystem::sFirst; s; s = s->next) s->ClearMem();
  Locator::zFXParticleLocator::scene_exit();
  sNumberPool.Clear();
  sInstances = nullptr;
  sInstanceDataPool = nullptr;
  sMaxSystems = 0;
}

void Update(float dt) {
  // One entry of the shared table is redrawn each frame, in turn, so the turbulence drifts
  // gradually instead of jumping. The table exists only while some system has turbulence.
  if (sTurbulenceField) {
    sNextAdd = sNextAdd + 1 >= Local::kTurbulenceField ? 0 : sNextAdd + 1;
    sTurbulenceField[sNextAdd] = RandomVector();
  }
  for (int i = 1; i <= sMaxSystems; ++i)
    if (sInstances[i]) sInstances[i]->Update(dt, true);
}

namespace Local {

void SetupCurve(GradientCurve::MiniCurve& ioCurve, u64 uid, float inMin, float inMax, int inNumPoints,
                bool forcePoints) {
  // A range without spread needs one sample, whatever the curve. Callers pass forcePoints when the
  // sample count itself matters, as it does for the colour channels.
  const int n = (inMin == inMax && !forcePoints) ? 1 : inNumPoints;
  if (const GradientCurve::zGradientCurve* c = GradientCurve::zGradientCurve::Find(uid))
    ioCurve.Setup(*c, inMin, inMax, n);
  else
    ioCurve.Setup(inMin, inMax, n);
}

SystemInstance* CreateSystemInstanceFrom(u64 uid) {
  World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  // The type id is checked before the cast because the uid comes from a record and may name any
  // entity. Uid 0, an unknown uid, another type and an entity not yet present all give null. The
  // caller owns the returned instance and releases it with Destroy.
  if (!h || h->typeID != Util::RTTID_FXParticleSystem || !h->GetEntity()) return nullptr;
  auto* inst = new SystemInstance(static_cast<zFXParticleSystem*>(h->GetEntity()));
  inst->RegisterSelf();
  return inst;
}

}  // namespace Local

// --- The system -------------------------------------------------------------------------------

zFXParticleSystem* zFXParticleSystem::sFirst = nullptr;

namespace {
void SystemEvent(xBase*, xBase* to, u32 id, Vuva::EventAny*) { static_cast<zFXParticleSystem*>(to)->HandleEvent(id); }
}  // namespace

zFXParticleSystem::zFXParticleSystem(World::EntityHandleBase* handle, const FXParticleSystem* asset)
    : xJQEntity(handle), mAsset(asset) {
  xBaseInit(this, &asset->base);
  eventFunc = SystemEvent;
  // New systems go to the front of the scene's list, which SceneBatchSetup and SceneExit walk. The
  // texture cells are cut now, while the batch waits for scene entry; until it has an id, Emit
  // returns at once.
  next = sFirst;
  sFirst = this;
  UVSetup();
}

zFXParticleSystem::~zFXParticleSystem() {
  ClearMem();
  delete[] mUVAnimList2;
  // Walking the links instead of the nodes lets the head of the list and a later entry be removed
  // in the same way.
  for (zFXParticleSystem** p = &sFirst; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
}

void zFXParticleSystem::SceneBatchSetup() {
  for (zFXParticleSystem* s = sFirst; s; s = s->next) s->BatchSetup(false);
}

// The first id makes attached instances forget their trail; the second rebuilds the system and its
// instances from the record. Other ids are ignored.
void zFXParticleSystem::HandleEvent(u32 id) {
  if (id == 0xA8B93047u) Reset();
  if (id == 0x389E01C0u) DebugReset();
}

void zFXParticleSystem::DebugReset() {
  // Deactivating first matters because BatchSetup activates the locator only when it is inactive;
  // otherwise it would go on using the volume as it was. Instances hold copies of the record's
  // motion values, so theirs are rebuilt at the end.
  if (mLocator.active()) mLocator.deactivate(mAsset->volume);
  UVSetup();
  BatchSetup(true);
  for (int i = 1; i <= sMaxSystems; ++i)
    if (sInstances[i] && sInstances[i]->mSystem == this) sInstances[i]->CreateMotionSystems();
}

void zFXParticleSystem::Reset() {
  for (int i = 1; i <= sMaxSystems; ++i) {
    SystemInstance* inst = sInstances[i];
    if (!inst || inst->mSystem != this || !inst->mAttachSystem) continue;
    // With the flag cleared, the instance's next Update takes the current place as the new start
    // and zeroes the trail offset, so a sudden move of the emitter is not drawn as a long trail.
    inst->mAttachSystem->mInitialized = false;
    inst->mAttachSystem->mQueue.size = inst->mAttachSystem->mQueue.start = 0;
  }
}

void zFXParticleSystem::ReleaseTurbulence() {
  if (!mTurbulence) return;
  delete mTurbulence;
  mTurbulence = nullptr;
  // sNumTurbulence counts the systems that use the shared table, and the last one to let go frees
  // it. The early return above keeps a second call from lowering the count twice.
  if (--sNumTurbulence == 0) {
    delete[] sTurbulenceField;
    sTurbulenceField = nullptr;
  }
}

void zFXParticleSystem::ClearMem() {
  ReleaseTurbulence();
  // Destroy also unregisters the instance, which frees its slot. The pointers are nulled and the
  // locator checked, so the destructor can repeat this call after SceneExit has made it.
  if (mReemitInstance) mReemitInstance->Destroy();
  mReemitInstance = nullptr;
  if (mLocator.active()) mLocator.deactivate(mAsset->volume);
}

namespace {

// The immediate prototype the record's VisualEffect names, or null.
World::ImmediatePrototypeEntity* EffectPrototype(const FXParticleSystem& a) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* proto = mgr && a.VisualEffect ? mgr->FindHandle(a.VisualEffect) : nullptr;
  return proto && proto->typeID == World::ImmediatePrototypeEntity::kRTTID
             ? static_cast<World::ImmediatePrototypeEntity*>(proto->GetEntity())
             : nullptr;
}

// The texture the cells are cut from: OverrideTexture, else the "diffuseMap"
// of the effect prototype's first geometry; null when not loaded.
const World::TextureResourceEntity* CellTexture(const FXParticleSystem& a) {
  u64 uid = a.OverrideTexture;
  if (!uid) {
    const World::ImmediatePrototypeEntity* proto = EffectPrototype(a);
    const World::ImmediateGeometryEntity* g = proto ? proto->GetImmediateGeometry(0) : nullptr;
    uid = g ? g->FindTexID("diffuseMap") : 0;
  }
  return uid ? World::TextureResourceDepot::g_inst.Find(uid) : nullptr;
}

// The alpha mask of a texture of width x height, when its record holds the
// whole mask (2 bytes per 16 x 16 texel block); a short mask is reported
// and not used.
const u8* WholeMask(const World::TextureResourceEntity& tex, int width, int height) {
  const u8* mask = tex.GetAlphaMask();
  if (!mask || width <= 0 || height <= 0) return nullptr;
  const World::EntityHandleBase* h = tex.GetHandle();
  // Partial blocks count as whole ones. A texture of 100 x 64 has 7 x 4 blocks and needs 56 bytes.
  const u32 need = 2u * static_cast<u32>((width + 15) / 16) * static_cast<u32>((height + 15) / 16);
  const u32 have = h ? static_cast<u32>(h->blobSize) - static_cast<u32>(sizeof(World::TextureResourceAsset)) : 0;
  if (have >= need) return mask;
  OSReport("Texture %016llx: its alpha mask holds %u bytes where %u are needed; cells not trimmed\n",
           static_cast<unsigned long long>(tex.GetAssetID()), have, need);
  return nullptr;
}

}  // namespace

void zFXParticleSystem::BatchSetup(bool inReplace) {
  const FXParticleSystem& a = *mAsset;
  xParticleBatchSystem d;
  d.update = UpdateParticles;
  d.setupgeo = SetupGeometry;
  d.context = this;
  d.entity = EffectPrototype(a);
  // Particles drawn along their travel also hand over a direction, so their output is longer.
  // UpdateParticles and SetupGeometry repeat this same test for their stride; all three must agree
  // or the output would be read at the wrong offsets.
  d.tempstride = a.RotationType_ == FXParticleSystem::AlongTangent ? kParticleOutStrideTangent : kParticleOutStride;
  d.stride = sizeof(particle_instance);
  d.sorted = true;
  if (inReplace && mBatchSysID >= 0)
    xParticleBatchReplaceSystem(mBatchSysID, d);
  else
    mBatchSysID = xParticleBatchAddSystem(d);
  // A loaded override texture replaces the prototype's on the drawn quads.
  const World::TextureResourceEntity* over =
      a.OverrideTexture ? World::TextureResourceDepot::g_inst.Find(a.OverrideTexture) : nullptr;
  xParticleBatchSetTexture(mBatchSysID, over ? over->GetTexture() : nullptr);

  if (!mLocator.active()) mLocator.activate(a.volume, a.base.id);

  // Curves over a particle's life get 30 samples per second of it, held between 2 and 90: half a
  // second gives 15, ten seconds give 90, and an endless life gives 2.
  const int n = std::clamp(static_cast<int>(std::floor(30.0f * a.LifetimeBase)), 2, 90);
  Local::SetupCurve(mRateCurve, a.EmitRate.Curve, a.EmitRate.Min, a.EmitRate.Max,
                    static_cast<int>(std::floor(60.0f * a.EmissionLifetime)), false);
  // Angles are kept in quarter turns from here on, the unit Facing expects, so 180 degrees becomes
  // 2.
  Local::SetupCurve(mRotationCurve, a.RotationValue.Curve, a.RotationValue.Min / 90.0f, a.RotationValue.Max / 90.0f,
                    n, false);
  // The speed curve is baked from 0 to 1 instead of from Min to Max, because UpdateParticles adds
  // each particle's own variance to the range before scaling by it.
  const bool flat = static_cast<float>(a.ScaleMagnitude.Min) == static_cast<float>(a.ScaleMagnitude.Max);
  Local::SetupCurve(mSpeedCurve, a.ScaleMagnitude.Curve, 0.0f, 1.0f, flat ? 1 : n, true);

  GradientCurve::MiniCurve* channels[3] = {&mColorCurveR, &mColorCurveG, &mColorCurveB};
  const Vuva::ColorCurveWithMinMax& c = a.Colors;
  const u32 k = c.Series.count;
  if (k > 0) {
    // Two nodes more than the series holds: Min at time 0 in front and Max at time 1 behind, so
    // the colour is defined over the whole life. Values are scaled to 0..255 because
    // UpdateParticles stores them as bytes.
    auto* nodes = new GradientCurve::MiniCurve::CurveNodeData[k + 2];
    for (int ch = 0; ch < 3; ++ch) {
      nodes[0].Set(0.0f, 255.0f * c.Min[ch], nullptr);
      for (u32 i = 0; i < k; ++i) {
        const Vuva::ColorCurveWithMinMax::CurveNode& node = c.Series.data.Get()[i];
        nodes[i + 1].Set(node.time, 255.0f * node.color[ch], GradientCurve::zGradientCurve::Find(node.Curve));
      }
      nodes[k + 1].Set(1.0f, 255.0f * c.Max[ch], GradientCurve::zGradientCurve::Find(c.Curve));
      channels[ch]->Setup(nodes, static_cast<int>(k + 2), n);
    }
    delete[] nodes;
  } else {
    // One varying channel forces all three to the same sample count, because UpdateParticles
    // derives a single sample index from the red curve. With red constant and green varying, red
    // would otherwise hold one sample and green would stay at its first value.
    bool force = false;
    for (int ch = 0; ch < 3; ++ch) force |= static_cast<float>(c.Min[ch]) != static_cast<float>(c.Max[ch]);
    for (int ch = 0; ch < 3; ++ch)
      Local::SetupCurve(*channels[ch], c.Curve, 255.0f * c.Min[ch], 255.0f * c.Max[ch], n, force);
  }
  Local::SetupCurve(mAlphaCurve, a.Alpha.Curve, a.Alpha.Min, a.Alpha.Max, n, false);
  Local::SetupCurve(mWidthCurve, a.SizeWidth.Curve, a.SizeWidth.Min, a.SizeWidth.Max, n, false);
  Local::SetupCurve(mHeightCurve, a.SizeHeight.Curve, a.SizeHeight.Min, a.SizeHeight.Max, n, false);

  SumAccelerations(a, true, mWorldAccelDir, mWorldAccelMagnitude);

  mWindDir = {0, 0, 0};
  mWindCoeff = 0;
  // Wind velocities add up but their coefficients are averaged, so two winds with coefficients 0.2
  // and 0.4 pull with 0.3 towards the sum of both.
  for (u32 i = 0; i < a.WindSystems.count; ++i) {
    mWindDir += Vec(a.WindSystems.data.Get()[i].velocity);
    mWindCoeff += a.WindSystems.data.Get()[i].coefficient;
  }
  if (a.WindSystems.count) mWindCoeff /= static_cast<float>(a.WindSystems.count);

  ReleaseTurbulence();
  if (a.TurbulenceSystems.count > 0) {
    // Only the first turbulence entry takes effect.
    const FXParticleSystem::Turbulence& t = a.TurbulenceSystems.data.Get()[0];
    const float range = t.range;
    // A range of 0 or less leaves the system without turbulence.
    if (range > 0) {
      mTurbulence = new MotionSystems::Turbulence;
      mTurbulence->mStrengthMax = t.strength;
      const float rate = t.updateRate;
      mTurbulence->mUpdateRate = rate > 0 ? static_cast<u32>(rate) : 0;
      mTurbulence->mDim = std::min<u32>(t.dimension, 5);
      mTurbulence->mInvRange = 1.0f / range;
      // The first system with turbulence creates the table and fills it completely; later ones
      // share it. The old count was given back by ReleaseTurbulence above, so setting up again
      // does not count a system twice.
      if (sNumTurbulence++ == 0) {
        sTurbulenceField = new xVec3[Local::kTurbulenceField];
        for (int i = 0; i < Local::kTurbulenceField; ++i) sTurbulenceField[i] = RandomVector();
      }
    }
  }

  if (mReemitInstance) {
    mReemitInstance->UnregisterSelf();
    mReemitInstance->Destroy();
  }
  // Null when the record names no system or one that is not loaded; UpdateParticles checks for
  // that before it re-emits. The instance is never set running: it only supplies a slot and its
  // settings to Emit.
  mReemitInstance = Local::CreateSystemInstanceFrom(a.ReemitSystemID);
}

void zFXParticleSystem::UVSetup() {
  const FXParticleSystem& a = *mAsset;
  struct Cell {
    float u0, v0, u1, v1;
  };
  const u32 rows = a.Rows, cols = a.Columns;
  // Turns a cell number into texture coordinates, counting along rows or down columns. With 2 rows
  // and 4 columns, cell 5 is row 1, column 1 when counted along rows, and row 1, column 2 when
  // counted down columns. A grid without rows or columns never gets here, since its count is 0.
  auto gridCell = [&](u32 index) {
    const u32 r = a.ColumnFirst ? index % rows : index / cols;
    const u32 c = a.ColumnFirst ? index / rows : index % cols;
    return Cell{static_cast<float>(c) / cols, static_cast<float>(r) / rows, static_cast<float>(c + 1) / cols,
                static_cast<float>(r + 1) / rows};
  };
  u32 count = 0, first = 0;
  bool coords = false;
  switch (static_cast<u32>(a.TextureDataType)) {
    case FXParticleSystem::FullTexture:
      count = rows * cols;
      break;
    case FXParticleSystem::UseCells:
      first = a.Cells.StartFrame;
      // EndFrame is included, so 4 to 7 gives 4 cells. A range that runs backwards or past the
      // grid gives 0.
      count = rows && cols && a.Cells.EndFrame >= first && a.Cells.EndFrame < rows * cols
                  ? a.Cells.EndFrame - first + 1
                  : 0;
      break;
    case FXParticleSystem::UseCoordList:
      count = a.UVCoords.count;
      coords = true;
      break;
    default:
      break;
  }
  // Each cell is trimmed to the texture's opaque part when the texture
  // carries an alpha mask.
  const World::TextureResourceEntity* tex = CellTexture(a);
  const Graphics::Texture* t = tex ? tex->GetTexture() : nullptr;
  const u8* mask = t ? WholeMask(*tex, t->width, t->height) : nullptr;
  const int width = mask ? t->width : 0, height = mask ? t->height : 0;
  // A layout that yields no cell draws the whole texture.
  const bool whole = count == 0;
  // At least one cell must exist, because UpdateParticles and SetupGeometry take cell numbers
  // modulo mUVAnimCount.
  if (whole) count = 1;
  delete[] mUVAnimList2;
  mUVAnimList2 = new xParticleAlphaMaskTex[count];
  mUVAnimCount = count;
  for (u32 i = 0; i < count; ++i) {
    Cell cell{0, 0, 1, 1};
    if (!whole && coords) {
      const FXParticleSystem::UVCoord& uv = a.UVCoords.data.Get()[i];
      cell = {uv.minU, uv.minV, uv.maxU, uv.maxV};
    } else if (!whole) {
      cell = gridCell(first + i);
    }
    // The cell's v runs down the texture; the mask's v up it.
    xParticleAlphaMaskTex& e = mUVAnimList2[i];
    e.CalcUV(mask, width, height, cell.u0, 1.0f - cell.v0, cell.u1, 1.0f - cell.v1);
    // The crop gives the trimmed edges as positions in the cell's quad (-1
    // to 1); the quads are built from each edge's distance out from the
    // centre (1 for an untrimmed edge), so the left and bottom turn round.
    if (mask) {
      e.minX = -e.minX;
      e.maxY = -e.maxY;
    }
  }
}

void zFXParticleSystem::Update(SystemInstance* inst, float dt) {
  const FXParticleSystem& a = *mAsset;
  float count;
  // A burst emits EmitRate.Max particles in one update and then stops emitting. The instance still
  // counts as running until those particles have died.
  if (a.Burst) {
    count = a.EmitRate.Max;
    inst->mIsEmitting = false;
  } else {
    // The fraction of a particle left over is carried to the next frame, so slow rates are not
    // lost to rounding. At 90 per second and 1/60 s each frame adds 1.5: starting from 1, the
    // first frame emits 2 and keeps 0.5, the next emits 2 and keeps 0.
    inst->mEmitAccumulator += mRateCurve.Evaluate(inst->mRateLifeTime) * inst->mEmitRateScale * dt;
    count = std::floor(inst->mEmitAccumulator);
    inst->mEmitAccumulator -= count;
    const float cycle = a.EmissionLifetime;
    if (cycle > 0) {
      // Position in the emission cycle, from 0 to 1. It wraps, so the rate curve repeats every
      // EmissionLifetime seconds; a cycle of 0 or less stays at the curve's start.
      inst->mRateLifeTime += dt / cycle;
      inst->mRateLifeTime -= std::floor(inst->mRateLifeTime);
    } else {
      inst->mRateLifeTime = 0;
    }
  }
  Emit(count, inst->mBaseTransform.transform, static_cast<u32>(inst->mPoolIdx));
}

void zFXParticleSystem::Emit(float count, const xMat4x3& mat, unsigned int poolIdx) const {
  if (!mLocator.active() || mBatchSysID < 0) return;
  const FXParticleSystem& a = *mAsset;
  // No per-system block limit: only the pool's fill throttles a system.
  count = xParticleBatchRequest(mBatchSysID, count, 0);
  xVec3 axis = Vec(a.AxisDirection);
  if (!a.AxisWorldSpace) axis = Rotate(mat, axis);
  xVec3Normalize(&axis, &axis);
  xMat3x3 frame;
  const xVec3 origin{0, 0, 0};
  xMat3x3LookAt(&frame, &origin, &axis);
  // Without an instance in the slot the particles still appear, with unit volume scale and
  // unscaled lifetime, but no live count includes them.
  SystemInstance* inst = InstanceAt(static_cast<int>(poolIdx));
  generator_data* data = inst ? inst->Data() : nullptr;
  const MotionSystems::Attach* attach = inst ? inst->mAttachSystem : nullptr;
  const float base = a.LifetimeBase;
  const float lifeScale = inst ? inst->mLifeTimeScale : 1.0f;
  static const World::xJQModelRefPtr kNoModel{};
  bool haveCamera = false;
  xVec3 camRight, camUp;
  int n = static_cast<int>(std::floor(count));
  // The batch may hand out fewer particles than asked for, so the rest is requested again. When it
  // has none left, the remainder is dropped.
  while (n > 0) {
    void* at = nullptr;
    const int got = xParticleBatchEmit(mBatchSysID, n, &at);
    if (got <= 0) break;
    n -= got;
    // Counted as soon as they are handed out; RemoveAt takes each one off again.
    // SystemInstance::Update relies on this count to tell when a stopped instance is finished.
    if (data) data->mParticlesAlive = static_cast<s16>(data->mParticlesAlive + got);
    auto* p = static_cast<particle_instance*>(at);
    const xVec3 scale = inst ? inst->mVolumeScale : xVec3{1, 1, 1};
    mLocator.make_locations(p, sizeof(particle_instance), got, inst ? inst->spawnedFromModel : kNoModel,
                            offsetof(particle_instance, loc), &mat, &scale);
    for (int i = 0; i < got; ++i) {
      particle_instance& q = p[i];
      if (a.DirType == FXParticleSystem::ALONG_AXIS) {
        // Both angles are upper limits in degrees, and their sines set the sideways part against a
        // forward part of 1. Angles of 0 fire straight along the axis; 90 degrees can reach a
        // sideways 1, which is 45 degrees off the axis once normalised.
        const float h = a.velHAngle * xurand() * static_cast<float>(M_PI) / 180.0f;
        const float w = a.velWAngle * xurand() * static_cast<float>(M_PI) / 180.0f;
        const float phi = 2.0f * static_cast<float>(M_PI) * xurand();
        const xVec3 local{std::cos(phi) * std::sin(w), std::sin(phi) * std::sin(h), 1.0f};
        xVec3 d = frame.left * local.x + frame.up * local.y + frame.at * local.z;
        xVec3Normalize(&q.dir, &d);
      } else {
        xVec3 d = q.loc - mat.pos;
        // Within about 0.03 of the emitter the outward direction is too short to use, so a random
        // turn about the axis supplies one.
        if (d.length2() < 0.001f) {
          xMat3x3 spin;
          xMat3x3Rot(&spin, &axis, 2.0f * static_cast<float>(M_PI) * xurand());
          d = spin.left;
        }
        xVec3Normalize(&q.dir, &d);
      }
      // From here on dir holds a velocity, not a unit direction: the forces, collisions and the
      // movement step all treat it as one.
      q.dir *= static_cast<float>(a.VelocityMagnitude) + a.VelocityVariance * Bi();
      // Two per-particle variances share one word as fixed-point numbers: an unsigned one for
      // overall speed in the upper half and a signed one for the curve's range in the lower.
      // Masking the lower one keeps the sign bits of a negative value out of the upper half.
      const u32 hi = a.ScaleVariance != 0.0f
                         ? static_cast<u32>(std::floor(Local::kVarScale * xurand() * a.ScaleVariance)) & 0xFFFF
                         : 0;
      const u32 lo = a.ScaleMaxVariance != 0.0f
                         ? static_cast<u32>(static_cast<s32>(std::floor(Local::kVarScale * a.ScaleMaxVariance * Bi()))) &
                               0xFFFF
                         : 0;
      q.speedScaleVariance = (hi << 16) | lo;
      q.age = 0;
      q.ageRate = 0;
      // Age runs from 0 to 1 over the lifetime, so 2 seconds give a rate of 0.5 per second. With a
      // base of 0 or less the rate stays 0 and the particle lives until a kill or a collision ends
      // it.
      if (base > 0) {
        const float life = base * lifeScale + a.LifetimeVariance * Bi();
        // A drawn lifetime of 0 or less: the particle is dead from the start.
        if (life > 0)
          q.ageRate = 1.0f / life;
        else
          q.age = 1.0f;
      }
      q.scaleDelta = a.SizeVariance * Bi();
      q.poolIdx = poolIdx;
      q.flags = 0;
      switch (static_cast<u32>(a.Rotation)) {
        case FXParticleSystem::RANDOM_INITIAL:
          q.rot = 4.0f * xurand();
          break;
        case FXParticleSystem::ALONG_INITIAL_TANGENT: {
          // The tangent around the emitter as the camera sees it, turned as a
          // particle drawn along its direction of travel would be.
          if (!haveCamera) {
            GameCameraRows(camRight, camUp);
            haveCamera = true;
          }
          // ScreenTurns can be negative; the next line brings it into 0 to 4, so -1 becomes 3.
          const float turns = ScreenTurns(CalculateTangentVector(q.loc, mat), camRight, camUp);
          q.rot = turns - 4.0f * std::floor(turns / 4.0f);
          break;
        }
        default:
          q.rot = 0;
          break;
      }
      q.animCell = a.RandomStart ? static_cast<float>(mUVAnimCount) * xurand() : 0.0f;
      if (attach && attach->mInitialized) {
        // Near the attach point t is close to 0, and from maxDistance outwards it is 1. The curve
        // turns t into the particle's share of the delayed trail, stored as a whole number in the
        // flags: 0.5 becomes 511. The emitter's travel so far is taken out of loc because
        // UpdateParticles adds it back, in that share, when it places the particle.
        const float t = std::min(1.0f, (q.loc - attach->mLastPos).length() * attach->mInvMaxDistance);
        q.flags |= (WholeU32(1023.0f * attach->mCurve.Evaluate(t)) & Local::kTrailMask) << attach->mFlagShift;
        q.loc -= attach->mCurrentDiff;
      }
    }
  }
}

// --- Instances --------------------------------------------------------------------------------

SystemInstance::SystemInstance(zFXParticleSystem* system) : mSystem(system) {
  ResetMat();
  const Vuva::CullingData& c = system->mAsset->Culling;
  SetCulling(c);
  CreateMotionSystems();
}

SystemInstance::~SystemInstance() {
  if (mIsRegistered) UnregisterSelf();
  FreeMotionSystems();
}

// An instance owns its collision shapes and the instances its collisions emit through, so both go
// here. The counts are zeroed together with the pointers, which leaves the loops in Update and
// UpdateParticles nothing to visit.
void SystemInstance::FreeMotionSystems() {
  delete mAttachSystem;
  delete[] mAttractorSystems;
  delete[] mVortexSystems;
  for (u32 i = 0; i < mNumCollision; ++i) {
    delete mCollisionSystems[i].mShape;
    if (SystemInstance* e = mCollisionSystems[i].mEffect.mEmitInstance) e->Destroy();
  }
  delete[] mCollisionSystems;
  mAttachSystem = nullptr;
  mAttractorSystems = nullptr;
  mVortexSystems = nullptr;
  mCollisionSystems = nullptr;
  mNumAttractors = mNumVortices = mNumCollision = 0;
}

void SystemInstance::Destroy() { delete this; }

namespace {

// Emission instances made for collision records, nested: a chain of
// systems whose hits emit one another stops here.
int sCollisionEmitDepth = 0;
// Building an instance builds its collision records, and these build further instances. Two
// systems that emit each other would therefore recurse without end; the check for a system naming
// itself does not catch that case, this limit does.
constexpr int kMaxCollisionEmitDepth = 4;

SystemInstance* CollisionEmitInstance(u64 system, u64 self) {
  if (!system) return nullptr;
  // A system's own particles are being updated when its hits emit: it may
  // not emit into itself.
  if (system == self || sCollisionEmitDepth >= kMaxCollisionEmitDepth) {
    OSReport("Particle system %016llx: collisions cannot emit system %016llx here\n",
             static_cast<unsigned long long>(self), static_cast<unsigned long long>(system));
    return nullptr;
  }
  ++sCollisionEmitDepth;
  SystemInstance* i = Local::CreateSystemInstanceFrom(system);
  --sCollisionEmitDepth;
  return i;
}

}  // namespace

namespace MotionSystems {

void Collision::Shape::MoveTo(const xVec3& p) { mPlace = p + mOffset; }

bool Collision::Shape::Test(const xVec3& loc, const xVec3& step, xVec3* normal) const {
  const xVec3 end = loc + step;
  if (mKind == Vuva::ParticleCollision::Plane) {
    // Crossing from the normal's side onto or behind the plane.
    if ((loc - mPlace).dot(mNormal) <= 0.0f || (end - mPlace).dot(mNormal) > 0.0f) return false;
    *normal = mNormal;
    return true;
  }
  if (mKind == Vuva::ParticleCollision::Sphere) {
    // Entering the sphere from outside during the step: the nearest point
    // of the step's segment to the centre lies within the radius.
    const float r = mRadius;
    // Only a particle that starts outside can hit. With radius 1, starting at (-2, 0, 0) from the
    // centre and stepping (4, 0, 0), t is 8 / 16 = 0.5 and the nearest point is the centre itself,
    // so it hits even though both ends of the step lie outside.
    const xVec3 rel = loc - mPlace;
    if (r <= 0.0f || rel.length2() <= r * r) return false;
    const float len2 = step.length2();
    const float t = len2 > 0.0f ? std::clamp(-rel.dot(step) / len2, 0.0f, 1.0f) : 0.0f;
    const xVec3 nearest = rel + step * t;
    if (nearest.length2() > r * r) return false;
    xVec3Normalize(normal, &nearest);
    // A step straight through the centre leaves no direction in the nearest point, so the normal
    // points back to where the particle came from.
    if (nearest.length2() < 1e-12f) xVec3Normalize(normal, &rel);
    return true;
  }
  return false;
}

}  // namespace MotionSystems

void SystemInstance::ResetMat() {
  xMat4x3Identity(&mBaseTransform.transform);
  mBaseTransform.dPos = nullptr;
}

void SystemInstance::SetCulling(const Vuva::CullingData& c) {
  const s32 priority = c.cullPriority;
  // A setting replaces the current one only with a strictly higher priority; at equal priority the
  // earlier one stays.
  if (priority <= mUseCulling.cullPriority) return;
  mUseCulling = {c.cullDistance, c.cullDistanceTopDown, priority};
}

Local::generator_data* SystemInstance::Data() const {
  return mPoolIdx > 0 && sInstanceDataPool ? &sInstanceDataPool[mPoolIdx] : &sNoData;
}

void SystemInstance::CreateMotionSystems() {
  // Freeing first lets DebugReset call this on a live instance. The new attach state starts
  // uninitialised, so the trail begins again at the next Update.
  FreeMotionSystems();
  const FXParticleSystem& a = *mSystem->mAsset;
  SumAccelerations(a, false, mLocalAccelDir, mLocalAccelMagnitude);
  mNumAttractors = a.Attractors.count;
  if (mNumAttractors) {
    mAttractorSystems = new MotionSystems::Attractor[mNumAttractors]{};
    for (u32 i = 0; i < mNumAttractors; ++i) {
      mAttractorSystems[i].mOffset = Vec(a.Attractors.data.Get()[i].offset);
      mAttractorSystems[i].mStrength = a.Attractors.data.Get()[i].strength;
    }
  }
  mNumVortices = a.VortexSystems.count;
  if (mNumVortices) {
    mVortexSystems = new MotionSystems::Vortex[mNumVortices]{};
    for (u32 i = 0; i < mNumVortices; ++i) {
      const FXParticleSystem::Vortex& r = a.VortexSystems.data.Get()[i];
      MotionSystems::Vortex& v = mVortexSystems[i];
      v.mOffset = Vec(r.offset);
      v.mOriginalDirection = Vec(r.axis);
      xVec3Normalize(&v.mDirection, &v.mOriginalDirection);
      v.mStrength = r.strength;
      v.mWorldSpace = r.worldSpace != 0;
    }
  }
  // One collision record per entry; an entry without a shape never hits, nor
  // do entries past the flag bits' room.
  mNumCollision = a.CollisionSystems.count;
  if (mNumCollision) {
    mCollisionSystems = new MotionSystems::Collision[mNumCollision];
    const u32 usable = std::min(mNumCollision, MotionSystems::Collision::kMaxRecords);
    if (usable < mNumCollision)
      OSReport("Particle system %016llx: %u collision records, only the first %u can hit\n",
               static_cast<unsigned long long>(a.base.id), mNumCollision, usable);
    for (u32 i = 0; i < usable; ++i) {
      const Vuva::ParticleCollision* r = a.CollisionSystems.data.Get()[i].shape.Get();
      if (!r) continue;
      MotionSystems::Collision& c = mCollisionSystems[i];
      auto* shape = new MotionSystems::Collision::Shape;
      shape->mKind = r->shape;
      // The shape starts at its bare offset. Update moves it along with the emitter unless the
      // record asks for a world offset, in which case it stays here.
      shape->mOffset = shape->mPlace = Vec(r->offset);
      xVec3 n = Vec(r->normal);
      if (n.length2() > 1e-10f) xVec3Normalize(&shape->mNormal, &n);
      shape->mRadius = r->radius;
      c.mShape = shape;
      MotionSystems::Collision::Effect& e = c.mEffect;
      e.mAgeRemaining = r->ageRemaining != 0;
      e.mAgeFactor = r->ageFactor;
      e.mAgeExact = r->ageExact;
      e.mBounceType = static_cast<Vuva::ParticleCollision::BounceTYPE>(static_cast<u32>(r->bounce));
      e.mEnergyLoss = r->energyLoss;
      e.mDirectionFactor = r->directionFactor;
      e.mEmitPercent = r->emitPercent;
      e.mEmitCount = r->emitCount;
      e.mEmitInstance = CollisionEmitInstance(r->emitSystem, a.base.id);
      c.mPercent = r->percent;
      c.mIsWorldOffset = r->worldOffset != 0;
      // Each record has two neighbouring flag bits in every particle: tested, then finished.
      // Record 1 uses the bits kFirstBit + 2 and kFirstBit + 3, so the usable records are capped
      // to keep the bits inside the word.
      c.mFlagTestedMarked = 1u << (MotionSystems::Collision::kFirstBit + 2 * i);
      c.mFlagFinished = c.mFlagTestedMarked << 1;
    }
  }
  if (a.AttachSystems.count) {
    const FXParticleSystem::Attach& r = a.AttachSystems.data.Get()[0];
    auto* t = new MotionSystems::Attach;
    World::EntityManager* mgr = r.entity ? World::GetEntityManager() : nullptr;
    World::EntityHandleBase* h = mgr ? mgr->FindHandle(r.entity) : nullptr;
    // Null when the entity is not found or cannot be attached to; Update then follows the
    // emitter's own place.
    t->mEntity = h ? dynamic_cast<xEffectAttachIntf*>(h->GetEntity()) : nullptr;
    t->mDelay = r.delay;
    const float maxDistance = r.maxDistance;
    // Without a positive distance the factor is 0, so Emit reads the trail curve at its start for
    // each particle.
    t->mInvMaxDistance = maxDistance > 0 ? 1.0f / maxDistance : 0.0f;
    t->mWobbleAmount = r.wobble;
    Local::SetupCurve(t->mCurve, r.curve, r.curveMin, r.curveMax, 256, false);
    mAttachSystem = t;
  }
}

void SystemInstance::RegisterSelf() {
  mIsRegistered = true;
  mPoolIdx = static_cast<s32>(sNumberPool.Get());
  // When no number is left the instance stays registered but without a slot. SetRunning then
  // ignores requests to start it, and unregistering it later is harmless to the pool.
  if (mPoolIdx <= 0 || mPoolIdx > sMaxSystems) {
    mPoolIdx = 0;
    return;
  }
  sInstances[mPoolIdx] = this;
  sInstanceDataPool[mPoolIdx] = {};
  // A random starting point in the turbulence table keeps instances of the same system from
  // swaying in step.
  sInstanceDataPool[mPoolIdx].mTurbulenceIndex = static_cast<s16>(xrand_RandomChoice(Local::kTurbulenceField));
}

void SystemInstance::UnregisterSelf() {
  spawnedFromModel = {};
  mIsRegistered = false;
  // After SceneExit the arrays and the pool are gone, so only the instance's own state is cleared.
  if (mPoolIdx > 0 && sInstances) {
    sInstances[mPoolIdx] = nullptr;
    sNumberPool.Release(static_cast<u32>(mPoolIdx));
  }
  mPoolIdx = 0;
}

void SystemInstance::SetRunning(bool on) {
  if (on && (!mIsRegistered || mPoolIdx == 0)) return;
  if (on != mIsEmitting) {
    mIsEmitting = on;
    if (on) {
      mIsRunning = true;
      // Starting at 1 makes the first update emit a particle at once, even at a slow rate. All of
      // this happens only on the change to emitting; asking again while it emits alters nothing.
      mEmitAccumulator = 1;
      mRateLifeTime = 0;
      generator_data* d = Data();
      d->mKillAll = false;
      if (d->mParticlesAlive < 0) d->mParticlesAlive = 0;
    }
  }
  // Particles with a lifetime of 0 never age, so without this a stopped instance would keep them,
  // and keep running, for good.
  if (mIsRunning && !mIsEmitting && mSystem->mAsset->LifetimeBase == 0.0f) KillAll();
}

void SystemInstance::KillAll() {
  // Only sets a flag. UpdateParticles removes the particles on its next pass, without re-emission,
  // and the flag stays up until the instance is started again.
  if (mIsRegistered && mPoolIdx > 0) Data()->mKillAll = true;
}

bool SystemInstance::InCullRange() const {
  if (mIsParentCulled) return false;
  float d = globals.isCameraTopDown ? mUseCulling.cullDistanceTopDown : mUseCulling.cullDistance;
  // A negative distance means the instance has none of its own, so the default given at scene
  // entry applies.
  if (d < 0) d = sDefaultParticleEmitCullDistance;
  if (globals.runningCameraFly) d *= 2.0f;
  return AnyCameraWithin(mBaseTransform.transform.pos, d, true);
}

xVec3 CalculateTangentVector(const xVec3& p, const xMat4x3& emitter) {
  const xVec3 rel = p - emitter.pos;
  xVec3 flat{rel.dot(emitter.left), rel.dot(emitter.up), 0.0f};
  const float len = flat.length();
  // On the emitter's axis there is no tangent. Elsewhere, with an unrotated emitter, a particle at
  // (2, 0, 5) flattens to (1, 0, 0) and its tangent is (0, -1, 0).
  if (len <= 1e-6f) return {0, 0, 0};
  flat = flat / len;
  // (x, y, 0) x (0, 0, 1) = (y, -x, 0), back through the emitter's rotation.
  return emitter.left * flat.y - emitter.up * flat.x;
}

float ScreenTurns(const xVec3& dir, const xVec3& right, const xVec3& up) {
  // Measures the direction's angle on screen in quarter turns: up gives 0, left 1, down 2 and
  // right -1, which is the same as 3. A nearly horizontal direction is settled by its sign alone,
  // because there atan2 would jump between its two ends.
  const float a = -up.dot(dir), b = -right.dot(dir);
  if (std::fabs(a) < 0.001f) return b > 0 ? 1.0f : -1.0f;
  return 1.0f + 2.0f * std::atan2(a, b) / static_cast<float>(M_PI);
}

bool AnyCameraWithin(const xVec3& p, float d, bool inclusive) {
  for (int i = 0; i < zViewportNS::kViewportCount; ++i) {
    if (!zViewportGetIsActive(i)) continue;
    const zViewport* vp = zViewportGet3DViewport(i);
    if (!vp) continue;
    const Math::Vector c = vp->viewport3D.GetCameraMatrix().GetPos();
    const float d2 = xVec3{c.x - p.x, c.y - p.y, c.z - p.z}.length2();
    if (inclusive ? d2 <= d * d : d2 < d * d) return true;
  }
  return false;
}

void SystemInstance::Update(float dt, bool inCheckCull) {
  if (!mIsRunning) return;
  generator_data* d = Data();
  const xMat4x3& m = mBaseTransform.transform;
  // Everything down to the emission test runs even after emission has stopped, because particles
  // still in flight read these values. A null dPos sets the scale to 0, so whatever movement was
  // stored last is not applied.
  if (mBaseTransform.dPos) {
    d->mDPos = *mBaseTransform.dPos;
    d->mDPosScale = mBaseTransform.dPosScale;
  } else {
    d->mDPosScale = 0;
  }
  for (u32 i = 0; i < mNumAttractors; ++i) {
    mAttractorSystems[i].mLocation = mAttractorSystems[i].mOffset + m.pos;
    // The time step is folded in here once per frame, so the loop over particles does not multiply
    // by it again.
    mAttractorSystems[i].mFrameStrength = dt * mAttractorSystems[i].mStrength;
  }
  for (u32 i = 0; i < mNumVortices; ++i) {
    MotionSystems::Vortex& v = mVortexSystems[i];
    v.mLocation = v.mOffset + m.pos;
    if (!v.mWorldSpace) v.mDirection = Rotate(m, v.mOriginalDirection);
    v.mFrameStrength = dt * v.mStrength;
  }
  for (u32 i = 0; i < mNumCollision; ++i)
    if (MotionSystems::Collision::Shape* c = mCollisionSystems[i].mShape; c && !mCollisionSystems[i].mIsWorldOffset)
      c->MoveTo(m.pos);
  if (MotionSystems::Attach* t = mAttachSystem) {
    // The attach entity's place; the emitter's without one.
    const xMat4x3* at = t->mEntity ? t->mEntity->GetAttachMat(-1) : nullptr;
    const xVec3 p = at ? at->pos : m.pos;
    if (!t->mInitialized) {
      t->mStartPos = p;
      t->mTrailDiff = {0, 0, 0};
      // The number of updates by which the trail lags, at 60 per second: a delay of 0.5 s gives
      // 30, and the trail first moves when the queue holds 31 entries.
      t->mTrailIdx = static_cast<u32>(std::floor(60.0f * t->mDelay));
      t->mInitialized = true;
    } else {
      t->Push(p - t->mLastPos);
      if (t->mQueue.size > t->mTrailIdx) t->mTrailDiff += t->Newest(t->mTrailIdx);
    }
    t->mLastPos = p;
    // Travel since the start. Together with mTrailDiff, the delayed travel, it gives the two ends
    // between which UpdateParticles places each particle.
    t->mCurrentDiff = p - t->mStartPos;
  }
  d->mAccelDir = Rotate(m, mLocalAccelDir) * mLocalAccelMagnitude;
  if (const MotionSystems::Turbulence* tb = mSystem->mTurbulence; tb && tb->mUpdateRate > 0) {
    // Moves the reading point in the table forward by a random step below mUpdateRate and wraps
    // it, which keeps the index valid for GetPoint. A rate of 0 leaves it in place.
    d->mTurbulenceIndex = static_cast<s16>((d->mTurbulenceIndex + static_cast<int>(xrand_RandomChoice(tb->mUpdateRate))) %
                                           Local::kTurbulenceField);
  }
  if (!mIsEmitting) {
    if (d->mParticlesAlive <= 0) mIsRunning = false;
    return;
  }
  const FXParticleSystem& a = *mSystem->mAsset;
  if (inCheckCull && !globals.runningCinematic && !InCullRange()) {
    // Out of range, a continuous system just skips the frame and resumes when a camera comes near.
    // A burst with a limited life is dropped for good, as it would be over before anyone saw it. A
    // burst whose particles never age goes on to emit, since it has only this one chance.
    if (!a.Burst) return;
    if (a.LifetimeBase != 0.0f) {
      mIsEmitting = false;
      mIsRunning = false;
      return;
    }
  }
  mSystem->Update(this, dt);
}

void SystemInstance::PreloadUpdate(float dt) {
  Update(dt, false);
  if (Data()->mParticlesAlive > 0) mSystem->Preload(dt);
}

void zFXParticleSystem::Preload(float dt) { xParticleBatchPreload(mBatchSysID, dt); }

// --- The particle update ------------------------------------------------------------------------

namespace {

void RemoveAt(particle_instance* p, int& count, int i) {
  generator_data* d = InstanceAt(static_cast<int>(p[i].poolIdx)) ? InstanceAt(static_cast<int>(p[i].poolIdx))->Data()
                                                                  : nullptr;
  // The count must be lowered before the last particle overwrites this one, as the slot number is
  // read from it. Because another particle now sits at i, callers look at the same index again.
  if (d) --d->mParticlesAlive;
  p[i] = p[count - 1];
  --count;
}

// A particle against one collision record this frame: tested once for
// whether it may hit at all, then until it hits once.
void Collide(const MotionSystems::Collision& c, particle_instance& q, float dt) {
  if (!c.mShape || (q.flags & c.mFlagFinished)) return;
  if (!(q.flags & c.mFlagTestedMarked)) {
    q.flags |= c.mFlagTestedMarked;
    // The chance is drawn once per particle and record. One that fails is marked finished and
    // passes through this shape for the rest of its life.
    if (xurand() >= c.mPercent) {
      q.flags |= c.mFlagFinished;
      return;
    }
  }
  xVec3 n;
  if (!c.mShape->Test(q.loc, q.dir * dt, &n)) return;
  q.flags |= c.mFlagFinished;
  const MotionSystems::Collision::Effect& e = c.mEffect;
  // An exact age wins over the factor. Otherwise, at age 0.6 with a factor of 0.5, scaling the
  // remaining life gives 1 - 0.4 x 0.5 = 0.8, while scaling the age gives 0.3.
  if (e.mAgeExact >= 0.0f)
    q.age = e.mAgeExact;
  else if (e.mAgeRemaining)
    q.age = 1.0f - (1.0f - q.age) * e.mAgeFactor;
  else
    q.age *= e.mAgeFactor;
  const float v = q.dir.length();
  if ((e.mBounceType == Vuva::ParticleCollision::Reflect || e.mBounceType == Vuva::ParticleCollision::Refract) &&
      v > 0.0f) {
    xVec3 d = q.dir / v;
    // Along is negative for a particle flying into the surface. With normal (0, 1, 0) and factor
    // 1, Reflect turns (0.6, -0.8, 0) into (0.6, 0.8, 0). Refract keeps the part along the normal
    // and scales the rest. The result is multiplied by mEnergyLoss, which therefore is the share
    // of speed kept: 1 loses nothing. Other bounce types leave the velocity alone.
    const float along = n.dot(d);
    if (e.mBounceType == Vuva::ParticleCollision::Reflect)
      d -= n * (2.0f * along * e.mDirectionFactor);
    else
      d = (d - n * along) * e.mDirectionFactor + n * along;
    q.dir = d * (e.mEnergyLoss * v);
  }
  if (e.mEmitInstance && xurand() < e.mEmitPercent) {
    // The emitted particles are aimed along the velocity after the bounce and counted towards the
    // emitting instance's own slot.
    xMat4x3 m;
    xMat3x3LookVec3(m, q.dir);
    m.pos = q.loc;
    m.pad3 = 0;
    SystemInstance* r = e.mEmitInstance;
    r->mSystem->Emit(static_cast<float>(e.mEmitCount), m, static_cast<u32>(r->mPoolIdx));
  }
}

}  // namespace

int zFXParticleSystem::UpdateParticles(int& outVisible, u8* outmem, int inCount, int inMemStart, u8* mem,
                                       void* context, xVec3& outBoundLower, xVec3& outBoundUpper, float dt) {
  // Works in three passes over the batch's memory: ageing and removal, motion, then output. The
  // return value is the number still alive, while outVisible counts those written to outmem, which
  // can be fewer.
  auto* self = static_cast<zFXParticleSystem*>(context);
  const FXParticleSystem& a = *self->mAsset;
  auto* p = reinterpret_cast<particle_instance*>(mem);
  const xVec3 g = self->mWorldAccelDir * (self->mWorldAccelMagnitude * dt);
  const xVec3 w = self->mWindDir;
  const float k = dt * self->mWindCoeff;
  const float sMin = a.ScaleMagnitude.Min, sRange = a.ScaleMagnitude.Max - sMin;
  // When the scale is 1 throughout and has no variance, the curve lookup is skipped and particles
  // move by their plain velocity.
  const bool scaled = !(a.ScaleVariance == 0.0f && a.ScaleMaxVariance == 0.0f && std::fabs(sMin - 1.0f) < 1e-5f &&
                        std::fabs(static_cast<float>(a.ScaleMagnitude.Max) - 1.0f) < 1e-5f);
  const float limit = a.MaxVelocity;
  const bool reemit = self->mReemitInstance && a.ReemitPercent > 0.0f;

  // Life: kill, re-emit, age.
  int n = inCount;
  for (int i = 0; i < n;) {
    SystemInstance* inst = InstanceAt(static_cast<int>(p[i].poolIdx));
    if (inst && inst->Data()->mKillAll) {
      RemoveAt(p, n, i);
      continue;
    }
    // Age is tested before it advances, so a particle that reaches 1 is still shown for that
    // frame, and re-emits and disappears in the next. The index moves on only when nothing was
    // removed.
    if (p[i].age >= 1.0f) {
      if (reemit && xurand() <= a.ReemitPercent) {
        xMat4x3 m;
        xMat3x3LookVec3(m, p[i].dir);
        m.pos = p[i].loc;
        m.pad3 = 0;
        SystemInstance* r = self->mReemitInstance;
        r->mSystem->Emit(static_cast<float>(static_cast<s32>(a.ReemitEmitCount)), m, static_cast<u32>(r->mPoolIdx));
      }
      RemoveAt(p, n, i);
      continue;
    }
    p[i].age = std::min(1.0f, p[i].age + p[i].ageRate * dt);
    ++i;
  }

  const float fps = a.FPS;
  const MotionSystems::Turbulence* tb = self->mTurbulence;
  for (int i = 0; i < n; ++i) {
    particle_instance& q = p[i];
    SystemInstance* inst = InstanceAt(static_cast<int>(q.poolIdx));
    generator_data* d = inst ? inst->Data() : &sNoData;
    q.dir += g;
    q.animCell += fps * dt;
    // Draws the velocity a share k of the way towards the wind. At speed 10 in still air, with a
    // coefficient of 0.5 and a step of 0.1 s, k is 0.05 and the speed drops to 9.5.
    if (std::fabs(k) > 1e-5f) q.dir += (w - q.dir) * k;
    for (u32 j = 0; inst && j < inst->mNumAttractors; ++j) {
      const MotionSystems::Attractor& at = inst->mAttractorSystems[j];
      xVec3 dd = at.mLocation - q.loc;
      // The pull weakens with the square of the distance, a quarter at 2 units. Holding the
      // divisor at 1 or more keeps it from growing without limit close to the attractor.
      const float s = std::max(1.0f, dd.length2());
      xVec3Normalize(&dd, &dd);
      q.dir += dd * (at.mFrameStrength / s);
    }
    for (u32 j = 0; inst && j < inst->mNumVortices; ++j) {
      const MotionSystems::Vortex& v = inst->mVortexSystems[j];
      // The cross product points around the axis and, for a unit axis, is as long as the
      // particle's distance from it, so the swirl weakens with the square of that distance.
      xVec3 c = v.mDirection.cross(q.loc - v.mLocation);
      const float s = std::max(1.0f, c.length2());
      xVec3Normalize(&c, &c);
      q.dir += c * (v.mFrameStrength / s);
    }
    for (u32 j = 0; inst && j < inst->mNumCollision; ++j) Collide(inst->mCollisionSystems[j], q, dt);
    if (tb && sTurbulenceField && tb->mDim > 0) {
      const int dim = static_cast<int>(tb->mDim);
      int cell[3], nextCell[3];
      float frac[3];
      const float comps[3] = {q.loc.x, q.loc.y, q.loc.z};
      for (int ax = 0; ax < 3; ++ax) {
        // A particle flung out of the number range takes the first cell.
        const float qv = comps[ax] * tb->mInvRange;
        // Space repeats every range units, and each repeat is split into dim cells. With a range
        // of 10 and dim 5, x = 13 gives 1.5: cell 1, its neighbour 2, half way between. x = -1
        // gives 4.5: cell 4, whose neighbour wraps to 0. The minimum below covers rounding that
        // lands exactly on dim.
        const float f = std::isfinite(qv) ? static_cast<float>(dim) * (qv - std::floor(qv)) : 0.0f;
        cell[ax] = std::min(dim - 1, static_cast<int>(std::floor(f)));
        frac[ax] = f - std::floor(f);
        nextCell[ax] = cell[ax] + 1 >= dim ? 0 : cell[ax] + 1;
      }
      xVec3 sum{0, 0, 0};
      // The bits of corner choose the near or far cell on each axis. The three cell numbers form
      // one index, at most 124 for dim 5, which GetPoint offsets by the instance's place in the
      // table.
      for (int corner = 0; corner < 8; ++corner) {
        const int bx = corner & 1, by = (corner >> 1) & 1, bz = (corner >> 2) & 1;
        const int x = bx ? nextCell[0] : cell[0], y = by ? nextCell[1] : cell[1], z = bz ? nextCell[2] : cell[2];
        const float dx = frac[0] - bx, dy = frac[1] - by, dz = frac[2] - bz;
        const float weight = MotionSystems::Turbulence::GetStrength(dx * dx + dy * dy + dz * dz + 1e-24f);
        sum += tb->GetPoint(x + y * dim + z * dim * dim, d->mTurbulenceIndex) * weight;
      }
      q.dir += sum * (tb->mStrengthMax * dt);
    }
    q.dir += d->mAccelDir * dt;
    q.loc += d->mDPos * d->mDPosScale;
    if (limit != 0.0f) {
      // Caps the speed before the speed curve is applied, so a curve above 1 can still move the
      // particle faster. A limit of 0 means no cap.
      const float len2 = q.dir.length2();
      if (len2 > limit * limit) q.dir *= limit / std::sqrt(len2);
    }
    if (scaled) {
      const float vf = static_cast<float>(q.speedScaleVariance >> 16) * Local::kInvVarScale;
      const float vm = static_cast<float>(static_cast<s16>(q.speedScaleVariance & 0xFFFF)) * Local::kInvVarScale;
      // The range variance stretches the curve and the overall variance scales the result. With a
      // minimum of 1, a range of 2, a variance of 1 and the curve at 0.5, s is 0.5 x 3 + 1 = 2.5.
      // Only the distance covered changes; the stored velocity does not.
      const float s = self->mSpeedCurve.Evaluate(q.age) * (sRange + vm) + sMin;
      q.loc += q.dir * ((1.0f + vf) * s * dt);
    } else {
      q.loc += q.dir * dt;
    }
    if (a.RotationType_ == FXParticleSystem::ByAcceleration) {
      // Here the curve is a turning speed that adds up over time. For ByValue the output below
      // uses the same curve as an angle added to the starting one.
      q.rot += dt * self->mRotationCurve.Evaluate(q.age);
      q.rot -= 4.0f * std::floor(q.rot / 4.0f);
    }
  }

  // Output: the visible ones first.
  const u32 stride = a.RotationType_ == FXParticleSystem::AlongTangent ? kParticleOutStrideTangent : kParticleOutStride;
  u8* out = outmem + static_cast<size_t>(inMemStart) * stride;
  int visible = n;
  for (int i = 0; i < visible;) {
    // Below half of one 8-bit step the particle cannot be seen, so it is swapped behind the
    // visible ones. It stays alive and may show again later. The index does not advance, because
    // the particle swapped in has not been tested yet.
    if (self->mAlphaCurve.Evaluate(p[i].age) <= 1.0f / 510.0f) {
      std::swap(p[i], p[visible - 1]);
      --visible;
      continue;
    }
    ++i;
  }
  const int colorLast = std::max(0, self->mColorCurveR.Count() - 1);
  for (int i = 0; i < visible; ++i) {
    const particle_instance& q = p[i];
    ParticleOut o{};
    o.alphaF = self->mAlphaCurve.Evaluate(q.age);
    switch (static_cast<u32>(a.RotationType_)) {
      case FXParticleSystem::ByValue:
        o.rot = q.rot + self->mRotationCurve.Evaluate(q.age);
        break;
      case FXParticleSystem::AlongTangent:
        o.dir[0] = q.dir.x, o.dir[1] = q.dir.y, o.dir[2] = q.dir.z;
        break;
      default:
        o.rot = q.rot;
        break;
    }
    // The age a collision set can lie outside [0, 1]: the sample index is
    // clamped to the curve's samples before it becomes a whole number.
    const float age01 = q.age > 0.0f ? std::min(q.age, 1.0f) : 0.0f;
    const int c = static_cast<int>(std::floor(age01 * static_cast<float>(colorLast)));
    o.rgba[0] = static_cast<u8>(self->mColorCurveR.GetValue(c));
    o.rgba[1] = static_cast<u8>(self->mColorCurveG.GetValue(c));
    o.rgba[2] = static_cast<u8>(self->mColorCurveB.GetValue(c));
    o.uvIdx = static_cast<s32>(static_cast<u32>(std::floor(std::max(0.0f, q.animCell))) % self->mUVAnimCount);
    xVec3 pos = q.loc;
    SystemInstance* inst = InstanceAt(static_cast<int>(q.poolIdx));
    const MotionSystems::Attach* t = inst ? inst->mAttachSystem : nullptr;
    if (a.AttachSystems.count && t && t->mQueue.size) {
      const float tt = static_cast<float>((q.flags >> t->mFlagShift) & t->mFlagIdxMask) / 1022.0f;
      // A share of 0 moves the particle with the emitter's present travel, a share near 1 with the
      // delayed travel, and values between spread the particles along the trail. Only the drawn
      // position changes, not loc, so the wobble does not build up.
      pos = q.loc + t->mTrailDiff * tt + t->mCurrentDiff * (1.0f - tt);
      const u32 r = xrand_RandomChoice(8);
      if (r & 1) pos.x += t->mWobbleAmount * Bi();
      if (r & 2) pos.y += t->mWobbleAmount * Bi();
      if (r & 4) pos.z += t->mWobbleAmount * Bi();
    }
    o.loc = pos;
    o.width = q.scaleDelta + self->mWidthCurve.Evaluate(q.age);
    o.height = q.scaleDelta + self->mHeightCurve.Evaluate(q.age);
    xVec3& lo = outBoundLower;
    xVec3& hi = outBoundUpper;
    lo = {std::min(lo.x, pos.x), std::min(lo.y, pos.y), std::min(lo.z, pos.z)};
    hi = {std::max(hi.x, pos.x), std::max(hi.y, pos.y), std::max(hi.z, pos.z)};
    // Copies only the stride's bytes, which leaves out the direction when quads are not drawn
    // along their travel. SetupGeometry reads the same length back.
    std::memcpy(out + static_cast<size_t>(i) * stride, &o, stride);
  }
  outVisible = visible;
  const float m = std::max({self->mWidthCurve.Evaluate(0), self->mWidthCurve.Evaluate(1),
                            self->mHeightCurve.Evaluate(0), self->mHeightCurve.Evaluate(1)});
  const float pad = a.SizeVariance + m;
  outBoundLower -= xVec3{pad, pad, pad};
  outBoundUpper += xVec3{pad, pad, pad};
  return n;
}

// --- Geometry ---------------------------------------------------------------------------------

namespace {

void WriteVertex(const xVec3& p, u32 color, float tu, float tv) {
  GXWGRun run;
  // The order of these writes is the vertex layout: position, packed colour, then texture
  // coordinates. Each vertex must write all of them.
  run.F32(p.x), run.F32(p.y), run.F32(p.z);
  run.U32(color);
  run.F32(tu), run.F32(tv);
}

struct QuadFrame {
  xVec3 X, Y;
};

// The camera-facing half-extents of a quad at L turned by theta quarter turns.
QuadFrame Facing(const xVec3& L, const xVec3& P, const xVec3& up, float theta, float width, float height) {
  const xVec3 V = L - P;
  xVec3 R = V.cross(up);
  xVec3 U;
  xVec3Normalize(&R, &R);
  U = R.cross(V);
  xVec3Normalize(&U, &U);
  // Theta is reduced to one full turn before it becomes an angle. At 0 the quad's X lies along R
  // and its Y along U; at 1 the quad has turned 90 degrees, so X lies along -U and Y along R.
  theta -= 4.0f * std::floor(theta / 4.0f);
  const float ang = theta * static_cast<float>(M_PI) * 0.5f;
  const float s = std::sin(ang), c = std::cos(ang);
  return {(R * c - U * s) * (width * 0.5f), (U * c + R * s) * (height * 0.5f)};
}

}  // namespace

void zFXParticleSystem::SetupGeometry(const u8* mem, int inCount, World::ImmediateGeometryContext&, void* context,
                                      const xParticleBatchView& camMat, const ParticleSorter* sorter) {
  auto* self = static_cast<zFXParticleSystem*>(context);
  const FXParticleSystem& a = *self->mAsset;
  const bool tangent = a.RotationType_ == FXParticleSystem::AlongTangent;
  const u32 stride = tangent ? kParticleOutStrideTangent : kParticleOutStride;
  const xVec3 P = camMat.cameraPos;
  const xVec3& up = camMat.cameraUp;
  const xVec3& right = camMat.cameraRight;
  const float offsetZ = a.CameraOffsetZ;
  int written = 0;
  for (int i = 0; i < inCount; ++i) {
    ParticleOut o{};
    std::memcpy(&o, mem + static_cast<size_t>(i) * stride, stride);
    const xParticleAlphaMaskTex& e = self->mUVAnimList2[static_cast<u32>(o.uvIdx) % self->mUVAnimCount];
    const float d2 = (o.loc - P).length2();
    float alpha = o.alphaF;
    if (a.CameraProximityFade) {
      // Closer than 2 units a particle is skipped, and from 2 to 7 units it fades in with the
      // squared distance: at 5 units alpha is scaled by 21 / 45, about 0.47.
      if (d2 < 4.0f) continue;
      if (d2 < 49.0f) alpha = o.alphaF * (d2 - 4.0f) / 45.0f;
    }
    const u32 color = (static_cast<u32>(o.rgba[0]) << 24) | (static_cast<u32>(o.rgba[1]) << 16) |
                      (static_cast<u32>(o.rgba[2]) << 8) | (static_cast<u32>(std::floor(255.0f * alpha)) & 0xFF);
    xVec3 L = o.loc;
    // Shifts the quad along the line from the camera, away from it for a positive offset and
    // nearer for a negative one. A particle exactly at the camera has no such line and stays where
    // it is.
    if (std::fabs(offsetZ) > 0.001f && d2 > 0) L = o.loc + (o.loc - P) * (offsetZ / std::sqrt(d2));
    const float theta = tangent ? ScreenTurns(xVec3{o.dir[0], o.dir[1], o.dir[2]}, right, up) : o.rot;
    const QuadFrame f = Facing(L, P, up, theta, o.width, o.height);
    // The sort key is the depth along the sorter's forward direction. It is filed under the number
    // of quads written, not under i, because skipped particles leave no quad behind.
    if (sorter) sorter->AddValue(written, static_cast<u16>(written), L.dot(sorter->forward) - sorter->base);
    WriteVertex(L + f.X * e.maxX - f.Y * e.maxY, color, e.maxU, e.maxV);
    WriteVertex(L + f.X * e.maxX + f.Y * e.minY, color, e.maxU, e.minV);
    WriteVertex(L - f.X * e.minX + f.Y * e.minY, color, e.minU, e.minV);
    WriteVertex(L - f.X * e.minX - f.Y * e.maxY, color, e.minU, e.maxV);
    ++written;
  }
  // Skipped particles: transparent stand-ins keep the reserved quad count.
  for (; written < inCount; ++written) {
    const xVec3 O{0, 0, 0};
    const QuadFrame f = Facing(O, P, up, 0.0f, 0.1f, 0.1f);
    if (sorter) sorter->AddValue(written, static_cast<u16>(written), -sorter->base);
    WriteVertex(O + f.X - f.Y, 0, 1, 1);
    WriteVertex(O + f.X + f.Y, 0, 1, 0);
    WriteVertex(O - f.X + f.Y, 0, 0, 0);
    WriteVertex(O - f.X - f.Y, 0, 0, 1);
  }
}

}  // namespace FX::Particles
