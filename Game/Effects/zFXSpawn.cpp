/*
 * Plays effect scripts: each entry of a script names a generator, and the spawner starts, moves,
 * stops and repeats those generators on a shared timeline. Parse sorts the entries by kind,
 * SetupLocal finds the attach target and creates one record per entry, Run resets the clock, and
 * Update steps each entry through not started, running, finishing and stopped. The kind table
 * supplies the functions that act on a record, so the code here rarely needs to know what sort of
 * effect it drives. Placed spawners own their record arrays; pooled ones share the scene tables
 * made by SceneInit, are started from a template by Init, and have to be cleaned up before
 * SceneExit frees those tables.
 */
#include "Game/Effects/zFXSpawn.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCam.h"
#include "Game/Effects/zFXBlend.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zNumberPool.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Vuva {

namespace {
using namespace Schema;

constinit const Field kCullingFields[] = {
    SCHEMA_VALUE(FXCulling, cullDistance),
    SCHEMA_VALUE(FXCulling, cullDistanceTopDown),
    SCHEMA_VALUE(FXCulling, cullPriority),
};
constinit const Record kFXCullingRecord = SCHEMA_RECORD(FXCulling, "CullingData", kCullingFields, 4);

constinit const Field kTimingFields[] = {
    SCHEMA_VALUE(FXTiming, playTime),
    SCHEMA_VALUE(FXTiming, cycleTime),
    SCHEMA_VALUE(FXTiming, loop),
    SCHEMA_VALUE(FXTiming, chance),
};
constinit const Record kFXTimingRecord = SCHEMA_RECORD(FXTiming, "FXTiming", kTimingFields, 4);

constinit const Field kAttachEntityFields[] = {
    SCHEMA_VALUE(FXAttachEntity, entity),
    SCHEMA_VALUE(FXAttachEntity, velScale),
    SCHEMA_VALUE(FXAttachEntity, bone),
    SCHEMA_VALUE(FXAttachEntity, Offset),
    SCHEMA_EMBED(FXAttachEntity, Rotation, kRotation3Record),
    SCHEMA_VALUE(FXAttachEntity, volumeScale),
};
constinit const Record kFXAttachEntityRecord = SCHEMA_RECORD(FXAttachEntity, "FXAttachEntity", kAttachEntityFields, 8);

constexpr float kMaxVariance = 1.0e6f;
constinit const Field kWidgetFields[] = {
    SCHEMA_VALUE(FXSpawn::FXWidget, Generator),
    SCHEMA_VALUE(FXSpawn::FXWidget, Offset),
    SCHEMA_EMBED(FXSpawn::FXWidget, Orientation, kRotation3Record),
    SCHEMA_VALUE(FXSpawn::FXWidget, WorldSpaceOrientation),
    SCHEMA_VALUE(FXSpawn::FXWidget, velScale),
    SCHEMA_VALUE(FXSpawn::FXWidget, Timing.Start),
    SCHEMA_VALUE(FXSpawn::FXWidget, Timing.Stop),
    // Drawn variances become whole counts: numbers within a million.
    SCHEMA_VALUE(FXSpawn::FXWidget, Timing.Variance.Start).Within(-kMaxVariance, kMaxVariance),
    SCHEMA_VALUE(FXSpawn::FXWidget, Timing.Variance.Stop).Within(-kMaxVariance, kMaxVariance),
    SCHEMA_VALUE(FXSpawn::FXWidget, Timing.Variance.Chance),
    SCHEMA_EMBED(FXSpawn::FXWidget, Sound, kSoundBankSourceRecord),
};
}  // namespace

constinit const Record kFXWidgetRecord = SCHEMA_RECORD(FXSpawn::FXWidget, "FXSpawn::FXWidget", kWidgetFields, 8);

namespace {
constinit const Field kSpawnFields[] = {
    SCHEMA_EMBED(FXSpawn, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FXSpawn, autoStart),
    SCHEMA_VALUE(FXSpawn, position),
    SCHEMA_EMBED(FXSpawn, orientation, kRotation3Record),
    SCHEMA_EMBED(FXSpawn, Culling, kFXCullingRecord),
    SCHEMA_EMBED(FXSpawn, Timing, kFXTimingRecord),
    SCHEMA_EMBED(FXSpawn, Entity, kFXAttachEntityRecord),
    SCHEMA_ARRAY(FXSpawn, ScriptEvents, Items(kFXWidgetRecord)),
};
constinit const Field kInstanceFields[] = {
    SCHEMA_EMBED(FXInstance, base, kxBaseAssetRecord),
    SCHEMA_VALUE(FXInstance, SpawnID),
    SCHEMA_VALUE(FXInstance, autoStart),
    SCHEMA_VALUE(FXInstance, position),
    SCHEMA_EMBED(FXInstance, orientation, kRotation3Record),
    SCHEMA_EMBED(FXInstance, Culling, kFXCullingRecord),
    SCHEMA_EMBED(FXInstance, Timing, kFXTimingRecord),
    SCHEMA_EMBED(FXInstance, Entity, kFXAttachEntityRecord),
};
constinit const Field kDamageEntryFields[] = {
    SCHEMA_VALUE(DamageVFXTable::DamageAndVFX, hitSource),
    SCHEMA_VALUE(DamageVFXTable::DamageAndVFX, hitSourceSubType),
    SCHEMA_VALUE(DamageVFXTable::DamageAndVFX, spawn),
};
constinit const Record kDamageEntryRecord =
    SCHEMA_RECORD(DamageVFXTable::DamageAndVFX, "DamageVFXTable::DamageAndVFX", kDamageEntryFields, 8);
constinit const Field kDamageTableFields[] = {
    SCHEMA_EMBED(DamageVFXTable, base, kxBaseAssetRecord),
    SCHEMA_ARRAY(DamageVFXTable, DamageVFXMap, Items(kDamageEntryRecord)),
};
}  // namespace

constinit const Record kFXSpawnRecord = SCHEMA_RECORD(FXSpawn, "FXSpawn", kSpawnFields, 8);
constinit const Record kFXInstanceRecord = SCHEMA_RECORD(FXInstance, "FXInstance", kInstanceFields, 8);
constinit const Record kDamageVFXTableRecord =
    SCHEMA_RECORD(DamageVFXTable, "DamageVFXTable", kDamageTableFields, 8);
SCHEMA_REGISTER(kFXSpawnRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kFXInstanceRecord, Schema::kTypeTable | Schema::kWmlCase);
SCHEMA_REGISTER(kDamageVFXTableRecord, Schema::kTypeTable | Schema::kWmlCase);

namespace {
// Object memory of the three rows: from the global heap, zero-filled before
// construction.
template <class T, class A>
World::Entity* CreateZeroed(World::EntityHandleBase* handle, void* asset) {
  void* mem = Memory::AllocGlobalHeap(sizeof(T), Memory::GlobalHeap, eMemMgrTag_EntityMisc, false);
  std::memset(mem, 0, sizeof(T));
  return new (mem) T(handle, static_cast<const A*>(asset));
}
}  // namespace

World::Entity* FXSpawn::Create(World::EntityHandleBase* handle, void* asset) {
  return CreateZeroed<FX::zFXSpawnObject, FXSpawn>(handle, asset);
}
World::Entity* FXInstance::Create(World::EntityHandleBase* handle, void* asset) {
  return CreateZeroed<FX::zFXInstance, FXInstance>(handle, asset);
}
World::Entity* DamageVFXTable::Create(World::EntityHandleBase* handle, void* asset) {
  return CreateZeroed<FX::zFXDamageTable, DamageVFXTable>(handle, asset);
}

static const Util::RTTID_Registrar gFXSpawnRegistrar(Util::RTTID_FXSpawn, nullptr, &FXSpawn::Create);
static const Util::RTTID_Registrar gFXInstanceRegistrar(Util::RTTID_FXInstance, nullptr, &FXInstance::Create);
static const Util::RTTID_Registrar gDamageTableRegistrar(Util::RTTID_DamageVFXTable, nullptr,
                                                         &DamageVFXTable::Create);

}  // namespace Vuva

namespace FX {

namespace Local {
// The pooled spawners' scene tables, one per kind, and their number pools
// (one smaller: number 0 means none, so record 0 is never used).
u8* sTables[eFXKindCount] = {};
NumberPool sPools[eFXKindCount];
}  // namespace Local

namespace {

constexpr u32 kEvent_On = 0x000028BB;
constexpr u32 kEvent_Off = 0x0014D3DF;
constexpr u32 kEvent_SceneEnd = 0x2DE3146B;
constexpr u32 kEvent_Kill = 0x0A20012A;
constexpr u32 kEvent_PreloadFX = 0xE6EA975F;
constexpr u32 kEvent_Pause = 0x85151A66;
constexpr u32 kEvent_Unpause = 0x26B1D67D;
constexpr u32 kEvent_Reset = 0xA8B93047;

xVec3 Vec(const BE<float> (&v)[3]) { return {v[0], v[1], v[2]}; }

// The placement, culling, timing and attachment of a script or an instance.
template <class A>
zFXSpawn::_AssetData PlacementOf(const A& a) {
  // Both asset types name these members alike, so one template serves them. The spawner works on
  // this copy, which lets an instance place and time a script differently from the script's own
  // values.
  zFXSpawn::_AssetData d;
  d.position = Vec(a.position);
  d.orientation = {a.orientation.yaw, a.orientation.pitch, a.orientation.roll};
  d.Culling = a.Culling;
  d.Timing = a.Timing;
  d.Entity = a.Entity;
  d.autoStart = a.autoStart != 0;
  d.volumeScale = a.Entity.volumeScale != 0;
  return d;
}

// Takes just the 3x3 part, so a caller passing a 4x3 matrix sets the position itself.
void Orientation(xMat3x3& m, float yaw, float pitch, float roll) {
  xCam::orient_to_world(m, xCamOrientEuler{yaw, pitch, roll});
}
void Orientation(xMat3x3& m, const Vuva::Rotation3& r) { Orientation(m, r.yaw, r.pitch, r.roll); }

// Gives null for zero entries. The elements are constructed in raw memory, so they must be freed
// by DeleteArray with the same count, never by delete.
template <class T>
T* NewArray(u32 count) {
  if (!count) return nullptr;
  auto* p = static_cast<T*>(mallocWrapper(static_cast<u32>(sizeof(T) * count), eMemMgrTag_FXScript));
  for (u32 i = 0; i < count; ++i) new (p + i) T();
  return p;
}
template <class T>
void DeleteArray(T*& p, u32 count) {
  if (!p) return;
  for (u32 i = 0; i < count; ++i) p[i].~T();
  freeWrapper(p);
  p = nullptr;
}

// The entry's type index: the generator's row, or -1 (unset), -2 (not
// loaded), -3 (no object built for it).
s32 ResolveType(u64 uid, World::EntityHandleBase** out) {
  *out = nullptr;
  if (!uid) return -1;
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  if (!h || !h->typeID) return -2;
  *out = h;
  // Model references and shrapnel definitions are used without an entity, so they pass. The handle
  // has already been written to out here, so a caller gets it even along with -3.
  if (!h->GetEntity() && h->typeID != Util::RTTID_UIDModelReference && h->typeID != Util::RTTID_ShrapnelAssetDef)
    return -3;
  return static_cast<s32>(h->typeID);
}

// Twice the half-extents of a model's bounds: the box around its
// renderables' bound spheres, where they were last placed (camera-relative
// renderables have no place). False, size untouched, when it has none.
bool ModelBoundsSize(const World::xJQModel& m, xVec3& size) {
  if (!m.mModelArt.Valid()) return false;
  const Graphics::Model& model = m.mModelArt.model;
  bool any = false;
  xVec3 lo{0, 0, 0}, hi{0, 0, 0};
  for (int r = 0; r < model.GetRenderableCount(); ++r) {
    const Graphics::Renderable* rend = model.GetRenderable(r);
    if (!rend || !rend->geom || rend->cameraRelativeFlags != 0) continue;
    Math::Vector4 s;
    rend->ComputeBoundSphere(s);
    const xVec3 a{s.x - s.w, s.y - s.w, s.z - s.w}, b{s.x + s.w, s.y + s.w, s.z + s.w};
    // The first sphere sets the box, as starting from the origin would stretch it there. On one
    // axis, centre 2 with radius 1 spans 1 to 3 and centre 5 with radius 2 spans 3 to 7, giving a
    // size of 6.
    lo = any ? xVec3{std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)} : a;
    hi = any ? xVec3{std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)} : b;
    any = true;
  }
  if (any) size = hi - lo;
  return any;
}

}  // namespace

// --- Scene tables -------------------------------------------------------------------------------

void zFXSpawn::SceneInit() {
  for (u32 k = 0; k < eFXKindCount; ++k) {
    const zFXKind& kind = zFXKindAt(static_cast<eFXKind>(k));
    // A table that already exists is kept, so a repeated call does not drop records in use.
    if (!kind.create || Local::sTables[k]) continue;
    Local::sTables[k] = static_cast<u8*>(mallocWrapper(kind.tableSize * kind.recordSize, eMemMgrTag_FXScript));
    // A table of 16 records gets a pool of 15 numbers, 1 to 15, each of which is directly the
    // index of its record.
    Local::sPools[k].SetSize(kind.tableSize - 1, eMemMgrTag_FXScript);
  }
}

// Covers the spawners placed in the scene, scripts and instances alike. They are emptied but stay
// in the object lists, so stepping on to the next one afterwards is valid.
void zFXSpawn::ClearPlacedOnSceneExit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (u32 type : {Util::RTTID_FXSpawn, Util::RTTID_FXInstance})
    for (xBase* o = scene->baseInfo[type].entz.head; o; o = zSceneObjectList::Next(o))
      if (auto* s = dynamic_cast<zFXSpawn*>(o)) s->ClearOnSceneExit();
}

// Pooled spawners keep pointers into these tables, and their Cleanup releases records there, so
// the spawner manager has to leave the scene before this runs.
void zFXSpawn::SceneExit() {
  ClearPlacedOnSceneExit();
  for (u32 k = 0; k < eFXKindCount; ++k) {
    if (Local::sTables[k]) freeWrapper(Local::sTables[k]);
    Local::sTables[k] = nullptr;
    Local::sPools[k].Clear();
  }
}

u32 zFXSpawn::SceneTableInUse(eFXKind k) { return Local::sPools[k].InUse(); }

// --- Construction ---------------------------------------------------------------------------------

zFXSpawn::zFXSpawn(World::EntityHandleBase* handle) : xJQEntity(handle) {
  xMat4x3Identity(&mBaseTransform);
}

zFXSpawn::~zFXSpawn() {
  // The order matters: stopping and cleaning up reach the records through the entry lists, so the
  // lists are freed after them and the record memory last. After an earlier ClearOnSceneExit the
  // first two return at once, because the spawner is already marked cleaned.
  StopAllFX(true, false);
  Cleanup();
  FreeFXMem();
  FreeKindArrays();
}

void zFXSpawn::Construct(const Vuva::FXSpawn* asset) {
  mAsset = asset;
  if (asset) xBaseInit(this, &asset->base);
  linkArray = nullptr;
  eventFunc = EventCB;
  xMat4x3Identity(&mBaseTransform);
  // Without a script there are no entries, and the loops over entries simply do nothing;
  // zFXInstance relies on this when its script is not loaded.
  mNumEvents = asset ? static_cast<u32>(asset->ScriptEvents.count) : 0;
  AllocateFXMem(mNumEvents);
}

void zFXSpawn::ConstructPooled() {
  // Pooled spawners get a fixed number of entries up front, so that starting one needs no
  // allocation. Init cuts a longer script down to what fits.
  AllocateFXMem(kPooledEntries);
  for (u32 k = 0; k < eFXKindCount; ++k) mKindArrays[k] = Local::sTables[k];
}

void zFXSpawn::AllocateFXMem(u32 count) {
  // Frees with the old count, so memAllocedSize may change only at the end, once the new arrays
  // are in place.
  FreeFXMem();
  mFxState = NewArray<eFXState>(count);
  for (u32 i = 0; i < count; ++i) mFxState[i] = eNotStarted;
  mVarianceData = NewArray<VarianceValues>(count);
  mStopTimes = NewArray<float>(count);
  mLookupList = NewArray<s32>(count);
  mResourceList = NewArray<s32>(count);
  mSoundEvents = NewArray<zSoundEvent>(count);
  // -1 stands for no stop time, no record and no resolved generator. Zero would not do, as it is a
  // valid record index for a placed spawner.
  for (u32 i = 0; i < count; ++i) mStopTimes[i] = -1, mLookupList[i] = -1, mResourceList[i] = -1;
  memAllocedSize = count;
}

void zFXSpawn::FreeFXMem() {
  DeleteArray(mFxState, memAllocedSize);
  DeleteArray(mVarianceData, memAllocedSize);
  DeleteArray(mStopTimes, memAllocedSize);
  DeleteArray(mLookupList, memAllocedSize);
  DeleteArray(mResourceList, memAllocedSize);
  DeleteArray(mSoundEvents, memAllocedSize);
  memAllocedSize = 0;
}

void zFXSpawn::FreeKindArrays() {
  for (u8*& a : mKindArrays) {
    // A pooled spawner's arrays are the shared scene tables, so it just forgets them; a placed one
    // owns its arrays and frees them.
    if (a && !(mFlags & eFlag_Pooled)) freeWrapper(a);
    a = nullptr;
  }
}

zFXSpawnObject::zFXSpawnObject(World::EntityHandleBase* handle, const Vuva::FXSpawn* asset) : zFXSpawn(handle) {
  Construct(asset);
  AssetData = PlacementOf(*asset);
}

zFXInstance::zFXInstance(World::EntityHandleBase* handle, const Vuva::FXInstance* asset)
    : zFXSpawn(handle), mInstanceAsset(asset) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(asset->SpawnID) : nullptr;
  // The type is checked before the cast, so an id that belongs to some other kind of asset counts
  // as a missing script.
  const auto* script = h && h->typeID == Util::RTTID_FXSpawn
                           ? static_cast<const Vuva::FXSpawn*>(mgr->FindAsset(asset->SpawnID))
                           : nullptr;
  if (!script)
    OSReport("FXInstance %016llx: spawn script %016llx is not loaded; it plays nothing\n",
             static_cast<unsigned long long>(static_cast<u64>(asset->base.id)),
             static_cast<unsigned long long>(static_cast<u64>(asset->SpawnID)));
  Construct(script);
  // Construct initialises the base object from the script's record, and skips that without one, so
  // the instance's own record is used here instead.
  if (!script) {
    xBaseInit(this, &asset->base);
    linkArray = nullptr;
  }
  // Set after Construct, which worked from the script's record, so that the object carries the
  // type of the instance.
  baseType = asset->base.baseType;
  // Replaces placement, culling, timing and attachment with the instance's values; the entries
  // still come from the script.
  AssetData = PlacementOf(*asset);
}

// --- Entries --------------------------------------------------------------------------------------

const zFXKind* zFXSpawn::KindOf(u32 i) const {
  // Null covers an index past the end, lists not yet allocated, a generator that did not resolve
  // and a kind that cannot be created. Callers treat all of these as an entry that plays nothing.
  if (i >= Entries() || !mResourceList) return nullptr;
  const zFXKind* k = zFXKindOf(mResourceList[i]);
  return k && k->create ? k : nullptr;
}

void* zFXSpawn::Record(u32 i) const {
  const zFXKind* k = KindOf(i);
  // Records count as present only once set-up is complete. While SetupLocal is still creating
  // them, and after Cleanup, this gives null even though the memory exists.
  if (!k || !(mFlags & eFlag_SetUp) || mLookupList[i] < 0) return nullptr;
  u8* table = mKindArrays[static_cast<u32>(k - &zFXKindAt(eFXKindParticles))];
  // The index counts records within the table of the entry's kind: index 3 with records of 64
  // bytes starts at byte 192.
  return table ? table + static_cast<u32>(mLookupList[i]) * k->recordSize : nullptr;
}

float zFXSpawn::VelScale(u32 i) const {
  const float own = Widget(i).velScale;
  // A negative scale on the entry means "use the attachment's". With 0.5 on the attachment, -1
  // gives 0.5, while 0 stays 0 and switches inherited motion off for this entry.
  return own < 0 ? static_cast<float>(AssetData.Entity.velScale) : own;
}

bool zFXSpawn::HasSound(u32 i) const {
  if (i >= mNumEvents || !mAsset) return false;
  const char* s = Widget(i).Sound.Source();
  return s && *s;
}

bool zFXSpawn::IsFinished(u32 i) const {
  void* rec = Record(i);
  // An entry without a record counts as finished; otherwise a generator that is not loaded would
  // keep the spawner finishing forever.
  return !rec || KindOf(i)->finished(rec);
}

bool zFXSpawn::IsFinished() const {
  for (u32 i = 0; i < Entries(); ++i)
    if (!IsFinished(i)) return false;
  return true;
}

bool zFXSpawn::GetSoundPos(u32 i, xVec3& out) const {
  void* rec = Record(i);
  // The position function is optional for a kind. Where it is missing the entry has no sound
  // position, and StartFX then plays no sound for it.
  return rec && KindOf(i)->soundPos && KindOf(i)->soundPos(*this, rec, out);
}

// --- Parse and set-up -----------------------------------------------------------------------------

void zFXSpawn::Parse() {
  // Runs once per script. Pooled spawners arrive with the flag set, because Init copies the
  // template's result and their record indices come from the number pools.
  if (mFlags & eFlag_Parsed) return;
  u32 counts[eFXKindCount] = {};
  const zFXKind* first = &zFXKindAt(eFXKindParticles);
  mNumEmittersThatStop = 0;
  for (u32 i = 0; i < Entries(); ++i) {
    World::EntityHandleBase* h = nullptr;
    mResourceList[i] = ResolveType(Widget(i).Generator, &h);
    const zFXKind* k = KindOf(i);
    // Indices are counted per kind: particles, blend, particles become 0, 0, 1. The final counts
    // are the array sizes needed below.
    mLookupList[i] = k ? static_cast<s32>(counts[k - first]++) : -1;
    // A burst of shrapnel without a stop time stops once its fragments are out.
    if (k == &zFXKindAt(eFXKindShrapnel) && Widget(i).Timing.Stop <= 0.0f)
      const_cast<Vuva::FXSpawn::FXWidget&>(Widget(i)).Timing.Stop = zShrapnel_GetLifetime(Widget(i).Generator);
    // Counted after the shrapnel adjustment, so a burst that has just received a stop time is
    // included.
    if (Widget(i).Timing.Stop > 0.0f) ++mNumEmittersThatStop;
  }
  // The previous arrays go first, since a spawner cleared at scene exit is parsed again.
  FreeKindArrays();
  for (u32 k = 0; k < eFXKindCount; ++k)
    if (counts[k])
      mKindArrays[k] = static_cast<u8*>(
          mallocWrapper(counts[k] * zFXKindAt(static_cast<eFXKind>(k)).recordSize, eMemMgrTag_FXScript));
  mFlags |= eFlag_Parsed;
}

void zFXSpawn::ResetMat() {
  // Run calls this before SetupLocal looks the target up, so a target named in the asset already
  // counts as attachment. The placement is then an offset from the target and not a place in the
  // world.
  const bool attached = mDriver || mDriverPos || mModel.IsSet() || AssetData.Entity.entity != 0ull;
  if (attached) {
    Orientation(mBaseTransform, AssetData.Entity.Rotation);
    mBaseTransform.pos = Vec(AssetData.Entity.Offset);
  } else {
    Orientation(mBaseTransform, AssetData.orientation.x, AssetData.orientation.y, AssetData.orientation.z);
    mBaseTransform.pos = AssetData.position;
  }
}

void zFXSpawn::SetupLocal() {
  // From here on there is something to release, so the next Cleanup must not return early.
  mFlags &= ~eFlag_Cleaned;
  Parse();
  // A driver given by the caller wins over the one named in the asset. When the named object is
  // missing or cannot be attached to, the spawner remains without a driver.
  if (!mDriver && AssetData.Entity.entity != 0ull) {
    if (auto* target = dynamic_cast<xEffectAttachIntf*>(zSceneFindObject(AssetData.Entity.entity))) {
      mDriver = target;
      if (target->jqModel.data) {
        mModel = target->jqModel;
        mAttachBone = AssetData.Entity.bone;
      }
    }
  }
  // Stays at 1 on each axis when volume scaling is off or the model has no usable bounds, as
  // ModelBoundsSize leaves the size alone in that case.
  mScaleBounds = {1, 1, 1};
  if (AssetData.volumeScale)
    if (const World::xJQModel* model = mModel.Get()) ModelBoundsSize(*model, mScaleBounds);
  bool wantsMotion = false;
  // Motion is tracked only if some playable entry inherits a noticeable share of it.
  for (u32 i = 0; i < Entries(); ++i) wantsMotion = wantsMotion || (KindOf(i) && VelScale(i) > 0.001f);
  if (wantsMotion && !mDriverDPos) {
    // The attach target's own motion, unless the effects follow a bone of
    // a model; failing that the spawner's own.
    const bool followsBone = mModel.IsSet() && mAttachBone >= 0;
    if (mDriver && !followsBone) mDriverDPos = mDriver->GetDPos();
    if (!mDriverDPos) {
      mDriverDPos = &mLocalDPos;
      mFlags |= eFlag_OwnDPos;
    }
  }
  u32 timed = 0;
  for (u32 i = 0; i < Entries(); ++i)
    if (Widget(i).Timing.Stop > 0.0f) ++timed;
  // Counted afresh, because the loop below adds the effects that stop by themselves; keeping the
  // old number would add those again on each set-up.
  mNumEmittersThatStop = timed;
  for (u32 i = 0; i < Entries(); ++i) {
    const zFXKind* k = KindOf(i);
    if (!k || mLookupList[i] < 0) continue;
    u8* table = mKindArrays[static_cast<u32>(k - &zFXKindAt(eFXKindParticles))];
    World::EntityHandleBase* h = nullptr;
    // Looked up again because Parse keeps the type index and not the handle.
    ResolveType(Widget(i).Generator, &h);
    void* rec = table ? table + static_cast<u32>(mLookupList[i]) * k->recordSize : nullptr;
    if (!rec || !h || !k->create(*this, i, rec, h)) {
      // The number has to go back here: once the index is -1, Cleanup no longer knows which record
      // was taken.
      if ((mFlags & eFlag_Pooled) && mLookupList[i] > 0)
        Local::sPools[k - &zFXKindAt(eFXKindParticles)].Release(static_cast<u32>(mLookupList[i]));
      mLookupList[i] = -1;
      continue;
    }
    // Entries with a stop time are already counted, so just those without one are asked whether
    // they end by themselves.
    if (Widget(i).Timing.Stop <= 0.0f && k->stopsByItself && k->stopsByItself(rec)) ++mNumEmittersThatStop;
  }
  // Set after the create loop, so Record starts to hand out records only when each of them has
  // been created or given up.
  mFlags |= eFlag_SetUp;
  InitLocalDPos();
}

void zFXSpawn::Setup() {
  // Scene exit frees the entry arrays while the object lives on, so they are made again here if
  // needed.
  if (!mFxState && mNumEvents) AllocateFXMem(mNumEvents);
  if (AssetData.autoStart) Run();
}

// Takes the present position as the starting point with zero motion; without this the first step
// would report the whole distance from the last known position as movement.
void zFXSpawn::InitLocalDPos() {
  xMat4x3 m;
  xMat4x3 identity;
  xMat4x3Identity(&identity);
  MatrixUpdate(&m, identity, false);
  mLocalLastPos = m.pos;
  mLocalDPos = {0, 0, 0};
}

void zFXSpawn::UpdateLocalDPos() {
  if (!(mFlags & eFlag_OwnDPos)) return;
  xMat4x3 m;
  xMat4x3 identity;
  xMat4x3Identity(&identity);
  MatrixUpdate(&m, identity, false);
  // Motion is the distance covered since the last step, not a speed: moving from x = 4 to x = 4.5
  // gives 0.5.
  mLocalDPos = m.pos - mLocalLastPos;
  mLocalLastPos = m.pos;
}

// --- Matrices ------------------------------------------------------------------------------------

void zFXSpawn::MatrixUpdate(xMat4x3* out, const xMat4x3& in, bool inWorldOrient) const {
  // Places an entry matrix in the world. A driver position comes first, then a model bone, then
  // the driver's attach matrix; without any of them the input is already relative to the world.
  const xVec3 basePos = mBaseTransform.pos;
  World::xJQModel* model = mModel.Get();
  xMat4x3 attach;
  const xMat4x3* follow = nullptr;
  if (mDriverPos) {
    xMat4x3Identity(out);
    // A driver position carries no rotation, so the offsets are added without being turned.
    out->pos = *mDriverPos + in.pos + basePos;
  } else if (model && mAttachBone >= 0) {
    xModelGetBoneMatScaled(&attach, model, mAttachBone);
    follow = &attach;
  } else if (mDriver) {
    // A driver may have no matrix for this bone; the entry is then placed as if it were not
    // attached.
    if (const xMat4x3* m = mDriver->GetAttachMat(mAttachBone)) {
      attach = *m;
      follow = &attach;
    } else {
      *out = in;
      out->pos += basePos;
    }
  } else {
    *out = in;
    out->pos += basePos;
  }
  if (follow) {
    xMat4x3Mul(out, &in, follow);
    xVec3 moved;
    // The base offset is given in the target's frame, so it is turned by the target's rotation
    // before it is added.
    xMat3x3RMulVec(&moved, follow, &basePos);
    out->pos += moved;
  }
  // The position is settled here and put back after the rotation is written, so the rotation mode
  // cannot change where the effect stands.
  const xVec3 pos = out->pos;
  // With world orientation the entry keeps its own rotation and ignores that of the target and the
  // spawner, while its position still follows them.
  if (inWorldOrient)
    xMat3x3Copy(out, &in);
  else
    xMat3x3Mul(out, out, &mBaseTransform);
  out->pos = pos;
}

void zFXSpawn::EntryMatrix(u32 i, xMat4x3& out) const {
  const Vuva::FXSpawn::FXWidget& w = Widget(i);
  xMat4x3 trans;
  Orientation(trans, w.Orientation);
  const xVec3 offset = Vec(w.Offset);
  // The entry's offset is given in the spawner's frame, so it is turned by the base rotation here;
  // MatrixUpdate adds the base position.
  xMat3x3RMulVec(&trans.pos, &mBaseTransform, &offset);
  MatrixUpdate(&out, trans, w.WorldSpaceOrientation != 0);
}

void zFXSpawn::UpdateAttachedFX(u32 i, bool inForceUpdate, bool doEmit) {
  void* rec = Record(i);
  const zFXKind* k = KindOf(i);
  if (!rec) return;
  const bool attached = mDriver || mModel.IsSet() || mDriverPos;
  // An effect that is not attached stays where it was placed, so the matrix work is skipped unless
  // the caller forces it or the kind has to be moved each step.
  if (!attached && !inForceUpdate && !k->movesUnattached) return;
  xMat4x3 m;
  EntryMatrix(i, m);
  k->move(*this, i, rec, m, doEmit);
  xVec3 p;
  // The sound follows its effect, asking for the position after the move so that it does not lag a
  // step behind.
  if (HasSound(i) && GetSoundPos(i, p)) mSoundEvents[i].SetPosition(&p);
}

void zFXSpawn::SetMat(const xMat4x3& m) {
  mBaseTransform = m;
  mFlags |= eFlag_CallerPlaced;
  // Forced, since an unattached effect would otherwise ignore the new place.
  for (u32 i = 0; i < Entries(); ++i) UpdateAttachedFX(i, true, true);
}

// --- Running --------------------------------------------------------------------------------------

void zFXSpawn::Reset() {
  // Rewinds the timeline and leaves the records as they are. Emptying the variance makes each
  // entry draw its random start and stop anew.
  mTime = 0;
  mIterations = 0;
  for (u32 i = 0; i < Entries(); ++i) {
    mFxState[i] = eNotStarted;
    mVarianceData[i] = VarianceValues{};
  }
}

void zFXSpawn::Run() {
  // Records are created on the first run and reused until Cleanup. Init does the set-up itself
  // beforehand, so this branch, with its ResetMat, does not overwrite the placement a caller gave.
  if (!(mFlags & eFlag_SetUp)) {
    ResetMat();
    SetupLocal();
  }
  Reset();
  // Set before the chance is drawn, so a spawner that loses the draw still counts as started when
  // it is returned to the pool.
  mFlags |= eFlag_Started;
  mFlags &= ~eFlag_Finishing;
  if (xurand() <= AssetData.Timing.chance) mFlags |= eFlag_Running;
}

void zFXSpawn::StartFX(u32 i) {
  mFxState[i] = eRunning;
  if (void* rec = Record(i)) {
    OSReport("Effect spawner %016llx: %s %016llx starts\n", static_cast<unsigned long long>(id), KindOf(i)->name,
             static_cast<unsigned long long>(static_cast<u64>(Widget(i).Generator)));
    // A true result means the effect has nothing more to emit, so the entry goes straight to
    // finishing and is watched until its remains are gone.
    if (KindOf(i)->start(*this, i, rec)) mFxState[i] = eFinishing;
  }
  xVec3 p;
  if (HasSound(i) && GetSoundPos(i, p)) {
    // An entry of a looping script can start again while its earlier sound still plays, so that
    // one is stopped first.
    mSoundEvents[i].Stop(false);
    mSoundEvents[i].Play(id, Widget(i).Sound, &p);
  }
}

void zFXSpawn::StopFX(u32 i, bool inImmediate, bool doForceStop) {
  // Entries that have not started or have already stopped have nothing to stop.
  if (mFxState[i] != eRunning && mFxState[i] != eFinishing) return;
  mVarianceData[i] = VarianceValues{};
  if (void* rec = Record(i)) KindOf(i)->stop(rec, inImmediate, doForceStop);
  // What was already emitted may live on after the stop, so the entry finishes first and
  // UpdateStep marks it stopped later.
  mFxState[i] = IsFinished(i) ? eStopped : eFinishing;
}

void zFXSpawn::StopAllFX(bool inImmediate, bool doForceStop) {
  // After Cleanup the entry arrays may already be freed, so they must not be touched here.
  if (mFlags & eFlag_Cleaned) return;
  for (u32 i = 0; i < Entries(); ++i) {
    if (mFxState[i] == eRunning || mFxState[i] == eFinishing)
      StopFX(i, inImmediate, doForceStop);
    else
      mFxState[i] = eStopped;
    // A sound that ends by itself may play out; others would go on without their effect.
    if (!mSoundEvents[i].IsSelfTerminating()) mSoundEvents[i].Stop(false);
  }
  // An immediate stop ends the run here. A gradual one leaves the running flag alone, so Update
  // goes on until the last effect has finished.
  if (inImmediate)
    mFlags &= ~(eFlag_Running | eFlag_Finishing);
  else
    mFlags |= eFlag_Finishing;
}

void zFXSpawn::Update(float dt) {
  // A cycle that ends inside the step goes on with what is left of it; the
  // remainder shrinks every turn (a remainder that no longer shrinks, with a
  // cycle below the float's resolution, ends the step).
  float rest = UpdateStep(dt);
  while (rest > 0) {
    const float next = UpdateStep(rest);
    if (next >= rest) break;
    rest = next;
  }
}

// Advances the timeline by one step and returns the time left over when a cycle ended inside it,
// or 0 when there is nothing to carry on with.
float zFXSpawn::UpdateStep(float dt) {
  if (!IsUpdateable()) {
    // A pooled spawner that is through is only marked here; the manager takes the slot back on its
    // next pass, outside this call.
    if (IsSpawnReturnable()) toFree = true;
    return 0;
  }
  // Comes before the pause test, so a spawner whose effects are all gone can end even while it is
  // paused or hidden.
  if (IsFinishing() && IsFinished()) {
    mFlags &= ~(eFlag_Finishing | eFlag_Running);
    if (IsSpawnReturnable()) toFree = true;
    return 0;
  }
  if (mFlags & (eFlag_Paused | eFlag_BSPHidden)) return 0;
  mTime += dt;
  // The motion is measured before the entries move, so the effects see the distance of this step.
  UpdateLocalDPos();
  const Vuva::FXTiming& t = AssetData.Timing;
  const float playTime = t.playTime, cycleTime = t.cycleTime;
  for (u32 i = 0; i < Entries(); ++i) {
    const Vuva::FXSpawn::FXWidget& w = Widget(i);
    switch (mFxState[i]) {
      case eNotStarted: {
        VarianceValues& v = mVarianceData[i];
        // Drawn once per start. Drawing again on each step would repeat the chance test and keep
        // shifting the start time.
        if (!v.Drawn()) {
          if (xurand() > w.Timing.Variance.Chance) {
            mFxState[i] = eStopped;
            break;
          }
          // The cast drops the fraction: a variance of 3 with a draw of 0.5 gives 1.5 and is kept
          // as 1. The schema's limit of a million keeps the value within s32.
          v.mStart = static_cast<s32>(w.Timing.Variance.Start * xrand_RandomBipolarUnitFloat());
          v.mStop = static_cast<s32>(w.Timing.Variance.Stop * xrand_RandomBipolarUnitFloat());
        }
        const float start = w.Timing.Start + static_cast<float>(v.mStart);
        if (mTime >= start) {
          const float stop = w.Timing.Stop;
          // The stop counts from the shifted start: Start 2 with a drawn 1 begins at 3, and Stop 3
          // with a drawn -1 ends it at 3 + 3 - 1 = 5. -1 marks an entry without a stop time.
          mStopTimes[i] = stop > 0 ? start + stop + static_cast<float>(v.mStop) : -1.0f;
          // Moves the effect into place before it starts and without emitting, so nothing appears
          // at an old position.
          UpdateAttachedFX(i, true, false);
          StartFX(i);
        }
        break;
      }
      case eRunning:
        UpdateAttachedFX(i, false, true);
        // An entry without a stop time ends with the cycle, if there is one. With a negative play
        // time it runs on across cycles.
        if ((mStopTimes[i] > 0 && mStopTimes[i] < mTime) ||
            (mStopTimes[i] < 0 && playTime >= 0 && cycleTime > 0 && cycleTime < mTime))
          StopFX(i, false, true);
        break;
      case eFinishing:
        UpdateAttachedFX(i, false, true);
        if (IsFinished(i)) {
          mFxState[i] = eStopped;
          mVarianceData[i] = VarianceValues{};
        }
        break;
      case eStopped:
        break;
      default:
        // StopFX ignores entries that are not active, so a state outside the four above is set to
        // running first to be stopped at once.
        mFxState[i] = eRunning;
        StopFX(i, true, false);
        break;
    }
  }
  // A spawner that is ending must not begin another cycle or be stopped a second time.
  if (IsFinishing()) return 0;

  const u32 stopping = mNumEmittersThatStop;
  u32 stopped = 0;
  if (stopping > 0)
    for (u32 i = 0; i < Entries(); ++i) stopped += mFxState[i] == eStopped;
  const bool loop = t.loop != 0;
  const bool allStopped = stopped > 0 && stopped == stopping;
  // A play time of -1 lasts until the counted entries have stopped, unless the script loops. A
  // positive one limits the total over the cycles: with a cycle of 2, three cycles done and 0.5
  // into the fourth, 6.5 exceeds a play time of 6. Zero means a single pass, ended by the cycle
  // time or, without one, by the entries stopping.
  const bool done = (allStopped && !loop && playTime == -1.0f) ||
                    (playTime > 0 && cycleTime * static_cast<float>(mIterations) + mTime > playTime) ||
                    (playTime == 0 && !loop &&
                     ((cycleTime > 0 && cycleTime < mTime) || (cycleTime <= 0 && allStopped) ||
                      (cycleTime <= 0 && mNumEvents == 0)));
  if (done) {
    ForceStop();
    return 0;
  }
  if (!loop) return 0;
  // What is left when a cycle ends goes back to Update: at 1.9 of a cycle of 2, a step of 0.3
  // reaches 2.2 and leaves 0.2 for the next cycle. Without a cycle time the restart comes when the
  // entries have stopped, and nothing is left over.
  float remainder = 0;
  if (cycleTime <= 0 && allStopped)
    remainder = 0;
  else if (cycleTime > 0 && cycleTime < mTime)
    remainder = mTime - cycleTime;
  else
    return 0;
  mTime = 0;
  ++mIterations;
  for (u32 i = 0; i < Entries(); ++i) {
    // Entries that are still playing carry over into the new cycle; only those that are done start
    // again.
    if (mFxState[i] == eStopped ||
        ((mFxState[i] == eRunning || mFxState[i] == eFinishing) && IsFinished(i)))
      mFxState[i] = eNotStarted;
    mVarianceData[i] = VarianceValues{};
  }
  return remainder;
}

// Runs the script ahead in steps of a thirtieth of a second. The bound is tested with a negated
// comparison, so a NaN is refused as well.
void zFXSpawn::Preload(float inSeconds) {
  // The seconds come from event parameters, that is from disc data. A
  // preload only warms effects up so that they look as if they had been
  // running: a script reaches its steady look within its entries' lifetimes,
  // seconds long, so a minute is plenty. The bound also keeps one event from
  // running unbounded work: every second is 30 updates of the whole script,
  // and past about 7e7 s the steps would no longer fit their count.
  if (!(inSeconds <= kMaxPreloadSeconds)) {
    OSReport("Effect spawner %016llx: a preload of %g s is refused (at most %g s)\n",
             static_cast<unsigned long long>(id), static_cast<double>(inSeconds),
             static_cast<double>(kMaxPreloadSeconds));
    return;
  }
  // Step n starts at n / 30 s, and steps start while that is below the
  // seconds. Its start is counted, not summed: a float sum of thirtieths
  // drifts below the seconds it should reach (after 60 steps it is short of
  // 2 s) and ran one step too many for most whole numbers of steps.
  constexpr float kStep = 1.0f / 30.0f;
  for (int n = 0; static_cast<float>(n) * kStep < inSeconds; ++n) {
    // Update comes first, so an entry that starts in this step is warmed up in the same step. It
    // drives the script, while the kind's own preload advances the effect itself.
    Update(kStep);
    for (u32 i = 0; i < Entries(); ++i) {
      if (mFxState[i] != eRunning && mFxState[i] != eFinishing) continue;
      void* rec = Record(i);
      if (rec && KindOf(i)->preload) KindOf(i)->preload(rec, kStep);
    }
  }
}

// Sets the scale instead of multiplying it, so repeated calls do not add up. Just the particle
// entries that have a record now are reached.
void zFXSpawn::ScaleEmitRate(float x) {
  for (u32 i = 0; i < Entries(); ++i)
    if (KindOf(i) == &zFXKindAt(eFXKindParticles))
      if (auto* inst = static_cast<Particles::SystemInstance*>(Record(i))) inst->mEmitRateScale = x;
}

void zFXSpawn::SetForcedAgeRate(float x) {
  for (u32 i = 0; i < Entries(); ++i)
    if (KindOf(i) == &zFXKindAt(eFXKindObjects))
      if (auto* inst = static_cast<Objects::SystemInstance*>(Record(i))) inst->SetForcedAgeRate(x);
}

// --- Visibility -----------------------------------------------------------------------------------

void zFXSpawn::SetVisible(bool v) {
  if (!IsUpdateable()) return;
  for (u32 i = 0; i < Entries(); ++i)
    if (void* rec = Record(i))
      if (KindOf(i)->show) KindOf(i)->show(rec, v);
}

void zFXSpawn::SetPaused(bool p) {
  if (p)
    mFlags |= eFlag_Paused;
  else
    mFlags &= ~eFlag_Paused;
  // Pausing and being hidden are independent reasons not to show the effects. Ending a pause must
  // not reveal a spawner that is still hidden, and SetBSPVisible does the same check for the
  // pause.
  if (!(mFlags & eFlag_BSPHidden)) SetVisible(!p);
}

void zFXSpawn::SetBSPVisible(bool v) {
  const bool hidden = mFlags & eFlag_BSPHidden;
  if (v && hidden) {
    mFlags &= ~eFlag_BSPHidden;
  } else if (!v && !hidden) {
    mFlags |= eFlag_BSPHidden;
    // Hiding cuts the sounds for good: showing the spawner again brings back the effects, but a
    // sound plays again only when its entry next starts.
    for (u32 i = 0; i < Entries(); ++i) mSoundEvents[i].Stop(false);
  } else {
    // The state is unchanged, so neither sounds nor visibility are touched.
    return;
  }
  if (!(mFlags & eFlag_Paused)) SetVisible(v);
}

// --- Events ---------------------------------------------------------------------------------------

void zFXSpawn::EventCB(xBase* from, xBase* to, u32 id, Vuva::EventAny* params) {
  if (auto* s = dynamic_cast<zFXSpawn*>(to)) s->HandleEvent(from, id, params);
}

void zFXSpawn::HandleEvent(xBase*, u32 event, Vuva::EventAny* params) {
  switch (event) {
    case kEvent_On:
      // A spawner that is playing normally is left alone, while one that is dying down starts
      // over.
      if (!IsRunning() || IsFinishing()) Run();
      break;
    case kEvent_Off:
      // What is already out may finish, unlike on a kill, which removes it at once.
      if (IsRunning()) StopAllFX(false, false);
      break;
    case kEvent_SceneEnd:
    case kEvent_Kill:
      if (IsRunning()) StopAllFX(true, false);
      break;
    case kEvent_PreloadFX:
      if (IsRunning()) Preload(params ? params->F32(0) : 0.0f);
      break;
    case kEvent_Pause:
      SetPaused(true);
      break;
    case kEvent_Unpause:
      SetPaused(false);
      break;
    case kEvent_Reset:
      // The present place becomes the new reference, so a jump made along with the reset is not
      // passed on as motion.
      InitLocalDPos();
      if (IsRunning() || AssetData.autoStart) {
        // The old run is cut first, because Run only rewinds the entry states and would leave the
        // previous effects playing.
        StopAllFX(true, false);
        Run();
      }
      break;
    default:
      break;
  }
}

// --- Pooled start ----------------------------------------------------------------------------------

void zFXSpawn::Init(zFXSpawn* tpl, xEffectAttachIntf* inDriver, World::xJQModelRef* inModel, int inAttachBone,
                    xVec3* inDriverPos, xVec3* inDriverDPos, const xVec3* inPos, const xMat3x3* inRot,
                    bool inAutoRelease, const World::xJQModelRef* inSpawnedFromModel, u64 lightKitID) {
  // Gives back the records of the previous use. It has to come first, since it needs the old flags
  // and lookup list that are overwritten below.
  Cleanup();
  // The manager frees the entry arrays when it resets, so a slot used again afterwards needs new
  // ones.
  if (!mFxState) AllocateFXMem(kPooledEntries);
  xBaseInit(this);
  eventFunc = EventCB;
  if (!tpl || !tpl->mAsset) return;
  const Vuva::FXSpawn* a = tpl->mAsset;
  mAsset = a;
  AssetData = PlacementOf(*a);
  toFree = false;
  lightKitUID = lightKitID;
  mDriver = inDriver;
  mDriverPos = inDriverPos;
  mDriverDPos = inDriverDPos;

  if (inModel && inModel->data) {
    mModel = *inModel;
    mSpawnedFromModel = *inModel;
  } else if (inSpawnedFromModel && inSpawnedFromModel->data) {
    mSpawnedFromModel = const_cast<World::xJQModelRef&>(*inSpawnedFromModel);
  }
  // A negative bone together with a model means the bone named in the script; any other value is
  // taken as given.
  mAttachBone = mModel.IsSet() && inAttachBone < 0 ? static_cast<s32>(AssetData.Entity.bone) : inAttachBone;
  // MatrixUpdate follows a model only from bone 0 up, so a spawner that has nothing but a model to
  // follow falls back to bone 0.
  if (mAttachBone == -1 && mModel.IsSet() && !mDriver && !mDriverPos) mAttachBone = 0;

  // Assigned, not added, so the cleaned, set-up and started marks of the last use are gone. The
  // parsed mark keeps SetupLocal from parsing and replacing the shared tables with arrays of its
  // own.
  mFlags = eFlag_Pooled | eFlag_Parsed | (inAutoRelease ? eFlag_AutoRelease : 0u);
  for (u32 k = 0; k < eFXKindCount; ++k) mKindArrays[k] = Local::sTables[k];

  // The template may never have run, and its resource list is copied below, so it is parsed first.
  tpl->Parse();
  mNumEvents = std::min({tpl->Entries(), kPooledEntries, memAllocedSize});
  const zFXKind* first = &zFXKindAt(eFXKindParticles);
  for (u32 i = 0; i < Entries(); ++i) {
    mResourceList[i] = tpl->mResourceList[i];
    const zFXKind* k = KindOf(i);
    // When the table is missing or its numbers are used up, the entry stays without a record and
    // is silent; the others still play.
    const u32 n = k && Local::sTables[k - first] ? Local::sPools[k - first].Get() : 0;
    mLookupList[i] = n ? static_cast<s32>(n) : -1;
  }
  mNumEmittersThatStop = tpl->mNumEmittersThatStop;
  ResetMat();
  if (inRot) {
    xMat3x3Copy(&mBaseTransform, inRot);
    mFlags |= eFlag_CallerPlaced;
  }
  if (inPos) {
    // For an attached spawner this replaces the script's offset from the target; otherwise it is a
    // place in the world.
    mBaseTransform.pos = *inPos;
    mFlags |= eFlag_CallerPlaced;
  }
  // The low 48 bits are the template's and the top 16 hold the slot, so spawners of one script
  // differ in id: slot 5 puts 0x0005 on top.
  id = (tpl->id & 0x0000FFFFFFFFFFFFull) | (static_cast<u64>(static_cast<u32>(FXPoolIndex) & 0xFFFFu) << 48);
  // Called here and not left to Run, which would first reset the matrix and lose the caller's
  // position and rotation.
  SetupLocal();
  Run();
}

// --- Clean-up ---------------------------------------------------------------------------------------

namespace {
template <class Inst>
void ForgetSpawnedFrom(Inst& inst) {
  inst.SetSpawnedFromModel({});
  // This points at the motion of the driver or of the spawner, neither of which the effect may
  // read any longer.
  inst.mBaseTransform.dPos = nullptr;
  inst.mBaseTransform.dPosScale = 0;
}
}  // namespace

// Cuts the links to the driver and its models while the records live on. It needs the set-up mark
// to reach them, so it has to run before that is cleared.
void zFXSpawn::ReleasePtrs() {
  mDriver = nullptr;
  mDriverPos = nullptr;
  mDriverDPos = nullptr;
  mModel.Release();
  mSpawnedFromModel.Release();
  for (u32 i = 0; i < Entries(); ++i) {
    void* rec = Record(i);
    if (!rec) continue;
    if (KindOf(i) == &zFXKindAt(eFXKindParticles))
      ForgetSpawnedFrom(*static_cast<Particles::SystemInstance*>(rec));
    else if (KindOf(i) == &zFXKindAt(eFXKindObjects))
      ForgetSpawnedFrom(*static_cast<Objects::SystemInstance*>(rec));
    else if (KindOf(i) == &zFXKindAt(eFXKindBlend))
      static_cast<Blend::SystemInstance*>(rec)->SetSpawnedFromModel({});
  }
  mFlags &= ~eFlag_OwnDPos;
  mLocalDPos = {0, 0, 0};
}

void zFXSpawn::Cleanup() {
  // Makes a second call harmless: a number released twice could be lent to two spawners.
  if (mFlags & eFlag_Cleaned) return;
  ReleasePtrs();
  const zFXKind* first = &zFXKindAt(eFXKindParticles);
  for (u32 i = 0; i < Entries(); ++i) {
    // The record is released before its number goes back, because the next owner of the number
    // creates a new record in the same place.
    if (void* rec = Record(i)) KindOf(i)->release(rec);
    const zFXKind* k = KindOf(i);
    if ((mFlags & eFlag_Pooled) && k && mLookupList[i] > 0) {
      Local::sPools[k - first].Release(static_cast<u32>(mLookupList[i]));
      mLookupList[i] = -1;
    }
  }
  mFlags |= eFlag_Cleaned;
  // Makes the next Run set up again. A placed spawner keeps its parsed indices for that, while a
  // pooled one gets new ones from Init.
  mFlags &= ~eFlag_SetUp;
}

void zFXSpawn::ClearOnSceneExit() {
  StopAllFX(true, false);
  Cleanup();
  FreeFXMem();
  // Generators may be different or absent in the next scene, so the next run has to resolve them
  // again.
  mFlags &= ~(eFlag_SetUp | eFlag_Parsed);
  FreeKindArrays();
}

// --- Damage table ---------------------------------------------------------------------------------

zFXDamageTable::zFXDamageTable(World::EntityHandleBase* handle, const Vuva::DamageVFXTable* asset)
    : xJQEntity(handle), mAsset(asset) {
  xBaseInit(this, &asset->base);
  linkArray = nullptr;
}

void zFXDamageTable::Setup() {
  const u32 n = mAsset->DamageVFXMap.count;
  mDamageVFXMap.pool = static_cast<VFXSpawnHitStruct*>(
      xMemAlloc(Memory::GlobalHeap, static_cast<u32>(n * sizeof(VFXSpawnHitStruct)), 0, eMemMgrTag_FXScript));
  // If the allocation fails the table stays empty, and lookups find nothing.
  mDamageVFXMap.poolSize = mDamageVFXMap.pool ? static_cast<s32>(n) : 0;
  mDamageVFXMap.size = mDamageVFXMap.poolSize;
  for (s32 i = 0; i < mDamageVFXMap.size; ++i) {
    const Vuva::DamageVFXTable::DamageAndVFX& e = mAsset->DamageVFXMap.data.Get()[i];
    // Spawners are looked up once here, so they must already exist in the scene. An id that is not
    // found, or that is not a spawner, leaves a null in its entry.
    mDamageVFXMap.pool[i] = {e.hitSource, e.hitSourceSubType, dynamic_cast<zFXSpawn*>(zSceneFindObject(e.spawn))};
  }
}

// Both values have to match exactly, and of duplicate pairs the first in the asset wins.
int zFXDamageTable::GetMapEntryIndex(u32 hitSource, u32 hitSourceSubType) const {
  for (s32 i = 0; i < mDamageVFXMap.size; ++i)
    if (mDamageVFXMap.pool[i].hitSource == hitSource && mDamageVFXMap.pool[i].hitSourceSubType == hitSourceSubType)
      return i;
  return -1;
}

zFXSpawn* zFXDamageTable::GetFXSpawn(u32 hitSource, u32 hitSourceSubType) const {
  const int i = GetMapEntryIndex(hitSource, hitSourceSubType);
  // Null stands both for a hit without an entry and for an entry whose spawner was not found.
  return i < 0 ? nullptr : mDamageVFXMap.pool[i].vfxSpawn;
}

}  // namespace FX
