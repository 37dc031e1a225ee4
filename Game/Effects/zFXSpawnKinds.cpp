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
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zShrapnel.h"

#include <new>

namespace FX {

namespace {

// --- Particle systems -------------------------------------------------------------------------------

using Particles::SystemInstance;

SystemInstance& PS(void* rec) { return *static_cast<SystemInstance*>(rec); }
const SystemInstance& PS(const void* rec) { return *static_cast<const SystemInstance*>(rec); }

bool ParticlesCreate(zFXSpawn& s, u32 entry, void* rec, World::EntityHandleBase* h) {
  auto* system = dynamic_cast<Particles::zFXParticleSystem*>(h->GetEntity());
  if (!system) return false;
  auto* inst = new (rec) SystemInstance(system);
  inst->RegisterSelf();
  inst->SetSpawnedFromModel(s.mSpawnedFromModel);
  const float scale = s.VelScale(entry);
  inst->mBaseTransform.dPos = scale > 0.001f ? s.DriverDPos() : nullptr;
  inst->mBaseTransform.dPosScale = inst->mBaseTransform.dPos ? scale : 0.0f;
  return true;
}
bool ParticlesBurst(const void* rec) { return PS(rec).mSystem->mAsset->Burst != 0; }
bool ParticlesStart(zFXSpawn& s, u32, void* rec) {
  const Vuva::FXCulling& c = s.AssetData.Culling;
  Vuva::CullingData culling{};
  culling.cullDistance = c.cullDistance;
  culling.cullDistanceTopDown = c.cullDistanceTopDown;
  culling.cullPriority = c.cullPriority;
  PS(rec).SetCulling(culling);
  PS(rec).SetRunning(true);
  PS(rec).SetVolumeScale(s.mScaleBounds);
  return ParticlesBurst(rec);
}
void ParticlesMove(zFXSpawn& s, u32, void* rec, const xMat4x3& m, bool) {
  PS(rec).mBaseTransform.transform = m;
  PS(rec).SetParentCulled(s.mDriver && (s.mDriver->baseFlags & 0x40));
}
void ParticlesStop(void* rec, bool immediate, bool) {
  if (immediate) PS(rec).KillAll();
  PS(rec).SetRunning(false);
}
bool ParticlesFinished(const void* rec) { return !PS(rec).mIsRunning; }
bool ParticlesSoundPos(const void* rec, xVec3& out) {
  out = PS(rec).mBaseTransform.transform.pos;
  return true;
}
void ParticlesShow(void* rec, bool v) { PS(rec).SetRunning(v); }
void ParticlesPreload(void* rec, float dt) { PS(rec).PreloadUpdate(dt); }
void ParticlesRelease(void* rec) { PS(rec).~SystemInstance(); }

// --- Temporary lights -------------------------------------------------------------------------------

struct LightRecord {
  const Vuva::LightAsset* asset;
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
  if (r.light) xLightDestroyTempInternal(r.light);
  const auto& off = s.Widget(entry).Offset;
  const xVec3 at = s.mBaseTransform.pos + xVec3{off[0], off[1], off[2]};
  r.light = xLightCreateTempInternal(r.asset, &at);
  if (r.light) {
    s.UpdateAttachedFX(entry, true, true);
    xLightOn(r.light, true, 0.0f);
  }
  return false;
}
void LightMove(zFXSpawn&, u32, void* rec, const xMat4x3& m, bool) {
  xLightData* l = LR(rec).light;
  if (!l) return;
  xVec3 pos, dir;
  xMat4x3ToWorld(&pos, &m, &l->attachedOffset);
  xMat3x3RMulVec(&dir, &m, &l->attachedDir);
  xLightSetPos(l, pos);
  xLightSetDir(l, dir);
}
void LightStop(void* rec, bool, bool) {
  if (LR(rec).light) xLightDestroyTempInternal(LR(rec).light);
  LR(rec).light = nullptr;
}
bool LightFinished(const void* rec) { return !static_cast<const LightRecord*>(rec)->light; }
bool LightSoundPos(const void* rec, xVec3& out) {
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
bool Always(const void*) { return true; }
void RumbleShow(void* rec, bool v) { RI(rec).SetRunning(v, nullptr); }
void RumbleRelease(void* rec) {
  RI(rec).SetRunning(false, nullptr);
  RI(rec).~SphereSystemInstance();
}

// --- Models -----------------------------------------------------------------------------------------------

World::xJQModel*& MR(void* rec) { return *static_cast<World::xJQModel**>(rec); }

bool ModelCreate(zFXSpawn&, u32, void* rec, World::EntityHandleBase* h) {
  const auto* ref = static_cast<const Vuva::UIDModelReference*>(h->BlobData());
  if (!ref || h->blobSize < static_cast<s32>(sizeof(Vuva::UIDModelReference))) return false;
  World::xJQModel* model = World::xJQModel::Create(ref->mia, World::eDontCastShadow, nullptr);
  if (!model) return false;
  const bool customized = model->mModelArt.Valid() && model->mModelArt.model.renderCustomizerCount;
  model->UpdaterSwitch(customized ? &World::g_modelUpdateDefault : &World::g_modelUpdateNone);
  model->Hide();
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
void ModelStop(void* rec, bool, bool) { MR(rec)->Hide(); }
bool ModelSoundPos(const void* rec, xVec3& out) {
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
void ShrapnelStop(void*, bool, bool) {}
bool ShrapnelSoundPos(const void* rec, xVec3& out) {
  out = static_cast<const ShrapnelInstance*>(rec)->transform.pos;
  return true;
}
void ShrapnelRelease(void* rec) { SI(rec).~ShrapnelInstance(); }

// The kinds, in eFXKind order. Object systems, blends, decals, ribbons,
// shrapnel and screen warps are inert here: their entries are plugged in by
// filling in recordSize and the operations.
const zFXKind kKinds[eFXKindCount] = {
    {Util::RTTID_FXParticleSystem, "FX Particle System", 1024, sizeof(SystemInstance), ParticlesCreate,
     ParticlesBurst, ParticlesStart, ParticlesMove, ParticlesStop, ParticlesFinished, ParticlesSoundPos,
     ParticlesShow, ParticlesPreload, ParticlesRelease, false},
    {Util::RTTID_FXObjectSystem, "FX Object System", 128, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, false},
    {Util::RTTID_FXBlend, "FX Blend", 128, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, true},
    {Util::RTTID_light, "FX Dynamic Light", 64, sizeof(LightRecord), LightCreate, nullptr, LightStart, LightMove,
     LightStop, LightFinished, LightSoundPos, LightShow, nullptr, LightRelease, false},
    {Util::RTTID_Decal, "FX Decal Generator", 64, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, true},
    {Util::RTTID_Ribbon, "FX Ribbon Generator", 64, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, false},
    {Util::RTTID_ShrapnelAssetDef, "FX Shrapnel Asset", 128, sizeof(ShrapnelInstance), ShrapnelCreate, nullptr,
     ShrapnelStart, ShrapnelMove, ShrapnelStop, Always, ShrapnelSoundPos, nullptr, nullptr, ShrapnelRelease, false},
    {Util::RTTID_UIDModelReference, "UID Model Reference", 256, sizeof(World::xJQModel*), ModelCreate, nullptr,
     ModelStart, ModelMove, ModelStop, Always, ModelSoundPos, ModelShow, nullptr, ModelRelease, false},
    {Util::RTTID_FXScreenWarp, "FX Screen Warp", 64, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, true},
    {Util::RTTID_Rumble_Spherical_Emitter, "FX Rumble Spherical Emitter", 16, sizeof(SphereSystemInstance),
     RumbleCreate, nullptr, RumbleStart, RumbleMove, RumbleStop, Always, nullptr, RumbleShow, nullptr,
     RumbleRelease, false},
};

}  // namespace

const zFXKind& zFXKindAt(eFXKind k) { return kKinds[k]; }

const zFXKind* zFXKindOf(s32 typeIndex) {
  for (const zFXKind& k : kKinds)
    if (k.typeIndex == typeIndex) return &k;
  return nullptr;
}

}  // namespace FX
