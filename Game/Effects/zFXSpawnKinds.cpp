// The spawner's resource kinds: one entry each, in eFXKind order. A kind
// whose operations are not filled in is inert: its entries have no instance,
// count as finished and play no sound.
#include "Core/x/xJQModel.h"
#include "Core/x/xLight.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zDecal.h"
#include "Game/Effects/zFXBlend.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zFXRibbon.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/World/zScreenWarp.h"

#include <new>

namespace FX {

namespace {

// Serves in the table wherever the answer does not depend on the record: as the burst test of
// blends, and as the finished test of several other kinds.
bool Always(const void*) { return true; }
void Keep(void*) {}  // nothing of the entry's own to release

// --- Particle and object systems ------------------------------------------------------------------
// Both are built on their placed system, registered, and follow the
// spawner's transform; they differ only in where their burst flag lives.

bool BurstOf(const Particles::zFXParticleSystem& s) { return s.mAsset->Burst != 0; }
bool BurstOf(const Objects::zFXObjectSystem& s) { return s.mAsset->ObjectData.Emit.Burst != 0; }

// The record is raw memory supplied by the caller: Create constructs an Inst in it, the other
// operations cast it back, and Release runs the destructor without freeing anything. So each of
// them needs a Create that returned true.
template <class Inst, class System>
struct Systems {
  static Inst& I(void* rec) { return *static_cast<Inst*>(rec); }
  static const Inst& I(const void* rec) { return *static_cast<const Inst*>(rec); }

  static bool Create(zFXSpawn& s, u32 entry, void* rec, World::EntityHandleBase* h) {
    auto* system = dynamic_cast<System*>(h->GetEntity());
    // Tested before the placement new, so an entry refused for a missing entity or one of another
    // type leaves the record unbuilt.
    if (!system) return false;
    auto* inst = new (rec) Inst(system);
    inst->RegisterSelf();
    inst->SetSpawnedFromModel(s.mSpawnedFromModel);
    const float scale = s.VelScale(entry);
    // Driver motion is used only for a scale above 0.001. With a driver's dPos, a scale of 0.5
    // stores the pointer and 0.5; a scale of 0.0005, or a null from DriverDPos, stores null and 0,
    // so the two fields agree. The pointer itself is kept, so its target must outlast its use.
    inst->mBaseTransform.dPos = scale > 0.001f ? s.DriverDPos() : nullptr;
    inst->mBaseTransform.dPosScale = inst->mBaseTransform.dPos ? scale : 0.0f;
    return true;
  }
  static bool Burst(const void* rec) { return BurstOf(*I(rec).mSystem); }
  // Culling is set before the system runs. The result is the burst flag: true sends the entry to
  // finishing at once, while a continuous system returns false and runs until it is stopped.
  static bool Start(zFXSpawn& s, u32, void* rec) {
    const Vuva::FXCulling& c = s.AssetData.Culling;
    Vuva::CullingData culling{};
    culling.cullDistance = c.cullDistance;
    culling.cullDistanceTopDown = c.cullDistanceTopDown;
    culling.cullPriority = c.cullPriority;
    I(rec).SetCulling(culling);
    I(rec).SetRunning(true);
    I(rec).SetVolumeScale(s.mScaleBounds);
    return Burst(rec);
  }
  // The driver's 0x40 flag is passed on at each positioning. Without a driver the system is told
  // that its parent is not culled, which also clears an earlier true.
  static void Move(zFXSpawn& s, u32, void* rec, const xMat4x3& m, bool) {
    I(rec).mBaseTransform.transform = m;
    I(rec).SetParentCulled(s.mDriver && (s.mDriver->baseFlags & 0x40));
  }
  static void Stop(void* rec, bool immediate, bool) {
    if (immediate) I(rec).KillAll();
    I(rec).SetRunning(false);
  }
  static bool Finished(const void* rec) { return !I(rec).mIsRunning; }
  static bool SoundPos(const zFXSpawn&, const void* rec, xVec3& out) {
    out = I(rec).mBaseTransform.transform.pos;
    return true;
  }
  static void Show(void* rec, bool v) { I(rec).SetRunning(v); }
  static void Preload(void* rec, float dt) { I(rec).PreloadUpdate(dt); }
  static void Release(void* rec) { I(rec).~Inst(); }
};

using ParticleKind = Systems<Particles::SystemInstance, Particles::zFXParticleSystem>;
using ObjectKind = Systems<Objects::SystemInstance, Objects::zFXObjectSystem>;

// --- Texture blends -----------------------------------------------------------------------------------
// Built on the placed blend, registered; a blend always ends by itself, and
// is updated every frame (attached or not) while it positions. Its entry
// goes straight to finishing: it is counted among the entries that stop by
// themselves, and would otherwise hold a script waiting for them for ever.

Blend::SystemInstance& BI(void* rec) { return *static_cast<Blend::SystemInstance*>(rec); }

bool BlendCreate(zFXSpawn& s, u32, void* rec, World::EntityHandleBase* h) {
  auto* blend = dynamic_cast<Blend::zFXBlend*>(h->GetEntity());
  if (!blend) return false;
  auto* inst = new (rec) Blend::SystemInstance(blend);
  inst->RegisterSelf();
  inst->SetSpawnedFromModel(s.mSpawnedFromModel);
  return true;
}
bool BlendStart(zFXSpawn&, u32, void* rec) {
  BI(rec).SetRunning(true, false);
  return true;
}
void BlendMove(zFXSpawn&, u32, void* rec, const xMat4x3&, bool) { BI(rec).Update(); }
void BlendStop(void* rec, bool, bool force) { BI(rec).SetRunning(false, force); }
bool BlendFinished(const void* rec) { return !static_cast<const Blend::SystemInstance*>(rec)->IsRunning(); }
void BlendShow(void* rec, bool v) { BI(rec).SetRunning(v, false); }
// The flag and UnregisterSelf belong to the instance, so both have to be used before its
// destructor runs. The flag skips an instance that is no longer registered.
void BlendRelease(void* rec) {
  if (BI(rec).isRegistered) BI(rec).UnregisterSelf();
  BI(rec).~SystemInstance();
}

// --- Decal generators ---------------------------------------------------------------------------------
// The placed emitter; a one-shot decal (rate 0 or less) is stamped once at
// the start, a continuous one at every positioning while its entry runs.

struct DecalRecord {
  // The placed entity itself, neither copied nor owned, which is why the table releases this kind
  // with Keep.
  zDecal* decal;
  bool running;
};
DecalRecord& DR(void* rec) { return *static_cast<DecalRecord*>(rec); }

bool DecalCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  auto* decal = dynamic_cast<zDecal*>(h->GetEntity());
  if (!decal) return false;
  new (rec) DecalRecord{decal, false};
  return true;
}
bool DecalOneShot(const void* rec) { return static_cast<const DecalRecord*>(rec)->decal->asset->emitRate <= 0.0f; }
// The flag goes up before UpdateAttachedFX because the stamp is made by DecalMove, which ignores
// an entry that is not running. At rate 0 that single stamp is made, the flag drops so later
// positionings add none, and true ends the entry. At rate 5 the result is false and the flag stays
// up until DecalStop.
bool DecalStart(zFXSpawn& s, u32 entry, void* rec) {
  DR(rec).running = true;
  if (!DecalOneShot(rec)) return false;
  s.UpdateAttachedFX(entry, true, true);
  DR(rec).running = false;
  return true;
}
void DecalMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool doEmit) {
  if (DR(rec).running && doEmit) DR(rec).decal->emit(m, nullptr, false);
}
void DecalStop(void* rec, bool, bool) { DR(rec).running = false; }
// A decal's sound plays at the attach bone of the spawner's model; nowhere
// without model or bone.
bool DecalSoundPos(const zFXSpawn& s, const void*, xVec3& out) {
  const World::xJQModel* model = s.mModel.Get();
  if (!model || s.mAttachBone < 0) return false;
  xModelGetBoneLocationScaled(&out, model, s.mAttachBone);
  return true;
}

// --- Ribbon generators --------------------------------------------------------------------------------
// Built on the placed generator; while its entry runs it lays a joint at
// every positioning, and once stopped its trail fades (finished when gone).

struct RibbonRecord {
  // Its own running state can outlast the flag below: after a stop it stays on while the trail
  // fades, and RibbonFinished asks it, not the flag.
  Ribbon::SystemInstance inst;
  bool running = false;
};
RibbonRecord& RR(void* rec) { return *static_cast<RibbonRecord*>(rec); }
const RibbonRecord& RR(const void* rec) { return *static_cast<const RibbonRecord*>(rec); }

bool RibbonCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  auto* system = dynamic_cast<Ribbon::zRibbon*>(h->GetEntity());
  if (!system) return false;
  new (rec) RibbonRecord{Ribbon::SystemInstance(system)};
  return true;
}
// The table also uses this to show and hide, so hiding a ribbon stops its joints just as
// RibbonStop does, and showing it lets them continue.
void RibbonRun(void* rec, bool run) {
  RR(rec).running = run;
  RR(rec).inst.SetRunning(run);
}
// Running has to be set first, since RibbonMove drops a positioning for a stopped entry. The
// UpdateAttachedFX call then lays the first joint at the starting place.
bool RibbonStart(zFXSpawn& s, u32 entry, void* rec) {
  RibbonRun(rec, true);
  s.UpdateAttachedFX(entry, true, true);
  return false;
}
void RibbonMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool doEmit) {
  // After a stop the transform is left alone, so the sound stays at the last place the ribbon was
  // moved to while the trail fades.
  if (!RR(rec).running) return;
  RR(rec).inst.mBaseTransform.transform = m;
  if (doEmit) RR(rec).inst.emit();
}
void RibbonStop(void* rec, bool, bool) { RibbonRun(rec, false); }
bool RibbonFinished(const void* rec) { return !RR(rec).inst.IsRunning(); }
bool RibbonSoundPos(const zFXSpawn&, const void* rec, xVec3& out) {
  out = RR(rec).inst.mBaseTransform.transform.pos;
  return true;
}
void RibbonRelease(void* rec) { RR(rec).~RibbonRecord(); }

// --- Temporary lights -------------------------------------------------------------------------------

struct LightRecord {
  const Vuva::LightAsset* asset;
  // Owned by the record and null while there is no light. An entry that was never started, or
  // whose light could not be created, therefore counts as finished and has no sound position.
  xLightData* light;
};
LightRecord& LR(void* rec) { return *static_cast<LightRecord*>(rec); }

bool LightCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  auto* ent = dynamic_cast<xLightEnt*>(h->GetEntity());
  if (!ent || !ent->data.tasset) return false;
  new (rec) LightRecord{ent->data.tasset, nullptr};
  return true;
}
bool LightStart(zFXSpawn& s, u32 entry, void* rec) {
  LightRecord& r = LR(rec);
  // A restart would otherwise overwrite the pointer and lose the light of the previous run.
  if (r.light) xLightDestroyTempInternal(r.light);
  const auto& off = s.Widget(entry).Offset;
  // A provisional place, with the offset added along the world axes: a base at (10, 0, 0) and an
  // offset of (0, 2, 0) give (10, 2, 0). LightMove sets the real one.
  const xVec3 at = s.mBaseTransform.pos + xVec3{off[0], off[1], off[2]};
  r.light = xLightCreateTempInternal(r.asset, &at);
  if (r.light) {
    // LightMove needs r.light to be set already. The light is switched on only after it has been
    // placed, so it does not shine from the provisional position.
    s.UpdateAttachedFX(entry, true, true);
    xLightOn(r.light, true, 0.0f);
  }
  return false;
}
void LightMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool) {
  xLightData* l = LR(rec).light;
  if (!l) return;
  xVec3 pos, dir;
  // The offset is a point and takes rotation and translation; the direction takes only the 3x3
  // part. With a pure translation of (5, 0, 0), an offset of (0, 1, 0) becomes (5, 1, 0) and the
  // direction is unchanged.
  xMat4x3ToWorld(&pos, &m, &l->attachedOffset);
  xMat3x3RMulVec(&dir, &m, &l->attachedDir);
  xLightSetPos(l, pos);
  xLightSetDir(l, dir);
}
// Destroys the light at once, whatever the flags say. Clearing the pointer makes a second call do
// nothing, as when LightRelease follows a stop.
void LightStop(void* rec, bool, bool) {
  if (LR(rec).light) xLightDestroyTempInternal(LR(rec).light);
  LR(rec).light = nullptr;
}
bool LightFinished(const void* rec) { return !static_cast<const LightRecord*>(rec)->light; }
bool LightSoundPos(const zFXSpawn&, const void* rec, xVec3& out) {
  const xLightData* l = static_cast<const LightRecord*>(rec)->light;
  if (l) out = l->lightPos;
  return l != nullptr;
}
void LightShow(void* rec, bool v) {
  if (LR(rec).light) xLightOn(LR(rec).light, v, 0.0f);
}
void LightRelease(void* rec) { LightStop(rec, true, false); }

// --- Spherical rumble ---------------------------------------------------------------------------------

using xRumble::SphereSystemInstance;
SphereSystemInstance& RI(void* rec) { return *static_cast<SphereSystemInstance*>(rec); }

bool RumbleCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  auto* emitter = dynamic_cast<xRumble::sphericalEmitter*>(h->GetEntity());
  if (!emitter || !emitter->pEffectAsset) return false;
  new (rec) SphereSystemInstance(emitter, emitter->pAsset);
  return true;
}
bool RumbleStart(zFXSpawn&, u32, void* rec) {
  RI(rec).SetRunning(true, nullptr);
  return false;
}
void RumbleMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool) { RI(rec).UpdatePosition(m.pos); }
void RumbleStop(void* rec, bool, bool) { RI(rec).SetRunning(false, nullptr); }
void RumbleShow(void* rec, bool v) { RI(rec).SetRunning(v, nullptr); }
// Does not rely on an earlier stop: the rumble is switched off before its instance is destroyed.
void RumbleRelease(void* rec) {
  RI(rec).SetRunning(false, nullptr);
  RI(rec).~SphereSystemInstance();
}

// --- Models -----------------------------------------------------------------------------------------------

World::xJQModel*& MR(void* rec) { return *static_cast<World::xJQModel**>(rec); }

bool ModelCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  const auto* ref = static_cast<const Vuva::UIDModelReference*>(h->BlobData());
  // This kind reads the handle's blob, not an entity, so the blob must be present and large enough
  // before ref->mia is read.
  if (!ref || h->blobSize < static_cast<s32>(sizeof(Vuva::UIDModelReference))) return false;
  World::xJQModel* model = World::xJQModel::Create(ref->mia, World::eDontCastShadow, nullptr);
  if (!model) return false;
  // Only art with render customizers gets the default updater. Validity is tested first because
  // the count is read through the art.
  const bool customized = model->mModelArt.Valid() && model->mModelArt.model.renderCustomizerCount;
  model->UpdaterSwitch(customized ? &World::g_modelUpdateDefault : &World::g_modelUpdateNone);
  // Hidden until ModelStart, so the model does not appear at a place it was never given.
  model->Hide();
  // The record is just this pointer. The operations below use it unchecked, so they need a
  // successful ModelCreate and must not follow ModelRelease.
  new (rec) World::xJQModel*(model);
  return true;
}
bool ModelStart(zFXSpawn&, u32, void* rec) {
  MR(rec)->Show();
  return false;
}
void ModelMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool) {
  MR(rec)->Mat = m;
  MR(rec)->UpdateRender();
}
// The model is kept, so a later ModelStart can show it again; ModelRelease is what gives it up.
void ModelStop(void* rec, bool, bool) { MR(rec)->Hide(); }
bool ModelSoundPos(const zFXSpawn&, const void* rec, xVec3& out) {
  out = (*static_cast<World::xJQModel* const*>(rec))->Mat.pos;
  return true;
}
void ModelShow(void* rec, bool v) {
  if (v)
    MR(rec)->Show();
  else
    MR(rec)->Hide();
}
void ModelRelease(void* rec) {
  MR(rec)->DeferDestroy();
  MR(rec) = nullptr;
}

// --- Shrapnel ---------------------------------------------------------------------------------------------

using ShrapnelInstance = Shrapnel::SystemInstance;
ShrapnelInstance& SI(void* rec) { return *static_cast<ShrapnelInstance*>(rec); }

bool ShrapnelCreate(zFXSpawn& s, u32 entry, void* rec, World::EntityHandleBase* h) {
  auto* inst = new (rec) ShrapnelInstance(h->blobUID);
  // The constructor shows a failed lookup by a null asset. The object already exists by then, so
  // it is destroyed by hand: a false result must leave the record unbuilt.
  if (!inst->asset) {
    inst->~ShrapnelInstance();
    return false;
  }
  const float scale = s.VelScale(entry);
  inst->dPos = scale > 0.001f ? s.DriverDPos() : nullptr;
  inst->dPosScale = inst->dPos ? scale : 0.0f;
  return true;
}
bool ShrapnelStart(zFXSpawn& s, u32, void* rec) {
  SI(rec).Launch(&s, s.lightKitUID);
  return false;
}
void ShrapnelMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool) { SI(rec).transform = m; }
// Launched shrapnel is not recalled, and the table reports this kind as finished whenever asked.
void ShrapnelStop(void*, bool, bool) {}
bool ShrapnelSoundPos(const zFXSpawn&, const void* rec, xVec3& out) {
  out = static_cast<const ShrapnelInstance*>(rec)->transform.pos;
  return true;
}
void ShrapnelRelease(void* rec) { SI(rec).~ShrapnelInstance(); }

// --- Screen warps ------------------------------------------------------------------------------------
// The entry keeps a copy of the placed warp's settings; the spawner neither
// starts, moves nor stops it, and it never holds a script up.

bool ScreenWarpCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  const auto* placed = dynamic_cast<const FXScreenWarp*>(h->GetEntity());
  if (!placed) return false;
  // The table releases this copy with Keep, so its destructor is never called and it must not come
  // to own anything.
  new (rec) FXScreenWarpCopy(*placed);
  return true;
}
bool ScreenWarpStart(zFXSpawn&, u32, void*) { return false; }
void ScreenWarpMove(zFXSpawn&, u32, void*, const xMat4x3&, bool) {}
void ScreenWarpStop(void*, bool, bool) {}

// The kinds, in eFXKind order.
const zFXKind kKinds[eFXKindCount] = {
    {Util::RTTID_FXParticleSystem, "FX Particle System", 1024, sizeof(Particles::SystemInstance),
     ParticleKind::Create, ParticleKind::Burst, ParticleKind::Start, ParticleKind::Move, ParticleKind::Stop,
     ParticleKind::Finished, ParticleKind::SoundPos, ParticleKind::Show, ParticleKind::Preload, ParticleKind::Release,
     false},
    {Util::RTTID_FXObjectSystem, "FX Object System", 128, sizeof(Objects::SystemInstance), ObjectKind::Create,
     ObjectKind::Burst, ObjectKind::Start, ObjectKind::Move, ObjectKind::Stop, ObjectKind::Finished,
     ObjectKind::SoundPos, ObjectKind::Show, ObjectKind::Preload, ObjectKind::Release, false},
    {Util::RTTID_FXBlend, "FX Blend", 128, sizeof(Blend::SystemInstance), BlendCreate, Always, BlendStart, BlendMove,
     BlendStop, BlendFinished, nullptr, BlendShow, nullptr, BlendRelease, true},
    {Util::RTTID_light, "FX Dynamic Light", 64, sizeof(LightRecord), LightCreate, nullptr, LightStart, LightMove,
     LightStop, LightFinished, LightSoundPos, LightShow, nullptr, LightRelease, false},
    {Util::RTTID_Decal, "FX Decal Generator", 64, sizeof(DecalRecord), DecalCreate, DecalOneShot, DecalStart,
     DecalMove, DecalStop, Always, DecalSoundPos, nullptr, nullptr, Keep, true},
    {Util::RTTID_Ribbon, "FX Ribbon Generator", 64, sizeof(RibbonRecord), RibbonCreate, nullptr, RibbonStart,
     RibbonMove, RibbonStop, RibbonFinished, RibbonSoundPos, RibbonRun, nullptr, RibbonRelease, false},
    {Util::RTTID_ShrapnelAssetDef, "FX Shrapnel Asset", 128, sizeof(ShrapnelInstance), ShrapnelCreate, nullptr,
     ShrapnelStart, ShrapnelMove, ShrapnelStop, Always, ShrapnelSoundPos, nullptr, nullptr, ShrapnelRelease, false},
    {Util::RTTID_UIDModelReference, "UID Model Reference", 256, sizeof(World::xJQModel*), ModelCreate, nullptr,
     ModelStart, ModelMove, ModelStop, Always, ModelSoundPos, ModelShow, nullptr, ModelRelease, false},
    {Util::RTTID_FXScreenWarp, "FX Screen Warp", 64, sizeof(FXScreenWarpCopy), ScreenWarpCreate, nullptr,
     ScreenWarpStart, ScreenWarpMove, ScreenWarpStop, Always, nullptr, nullptr, nullptr, Keep, true},
    {Util::RTTID_Rumble_Spherical_Emitter, "FX Rumble Spherical Emitter", 16, sizeof(SphereSystemInstance),
     RumbleCreate, nullptr, RumbleStart, RumbleMove, RumbleStop, Always, nullptr, RumbleShow, nullptr,
     RumbleRelease, false},
};

}  // namespace

// There is no range check: k must be below eFXKindCount. The table's order has to match the enum,
// or a kind would get another's operations.
const zFXKind& zFXKindAt(eFXKind k) { return kKinds[k]; }

// Null means that the spawner has no kind for this resource type. Otherwise the pointer leads into
// the constant table and is not to be freed.
const zFXKind* zFXKindOf(s32 typeIndex) {
  for (const zFXKind& k : kKinds)
    if (k.typeIndex == typeIndex) return &k;
  return nullptr;
}

}  // namespace FX
