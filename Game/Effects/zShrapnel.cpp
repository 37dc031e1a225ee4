/*
 * Runs model fragments through a fixed pool whose slots sit on one of two lists: a free list
 * linked by next alone, and a doubly linked active list. A launch walks the asset's records, takes
 * a slot for those the throttle grants and gives it a hidden model. zShrapnel_Update then counts
 * the delay out, shows the model, ages it and fades it until the slot goes back to the free list.
 * zShrapnel_SceneInit has to run first, because without a pool no slot is granted.
 */
#include "Game/Effects/zShrapnel.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Effects/zFXSpawn.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {
using namespace Schema;
using P = ShrapnelAssetDef::Projectile;

constinit const Field kProjectileFields[] = {
    SCHEMA_VALUE(P, Lifetime),
    SCHEMA_VALUE(P, Delay),
    SCHEMA_VALUE(P, ModelInstanceReference),
    SCHEMA_VALUE(P, PhysicsData.Mass),
    SCHEMA_VALUE(P, PhysicsData.Bounce),
    SCHEMA_VALUE(P, PhysicsData.Friction),
    SCHEMA_VALUE(P, PhysicsData.Drag),
    SCHEMA_EMBED(P, PhysicsData.SoundsPhysics, kSoundSourcesPhysicsRecord),
    SCHEMA_VALUE(P, scale),
};
constinit const Record kProjectileRecord = SCHEMA_RECORD(P, "ShrapnelAssetDef::Projectile", kProjectileFields, 8);

constinit const Field kShrapnelFields[] = {
    SCHEMA_EMBED(ShrapnelAssetDef, base, kxBaseAssetRecord),
    SCHEMA_VALUE(ShrapnelAssetDef, IntraCollisionDelay),
    SCHEMA_ARRAY(ShrapnelAssetDef, fragList, Items(kProjectileRecord)),
};
}  // namespace

constinit const Record kShrapnelAssetDefRecord =
    SCHEMA_RECORD(ShrapnelAssetDef, "ShrapnelAssetDef", kShrapnelFields, 8);
SCHEMA_REGISTER(kShrapnelAssetDefRecord, Schema::kTypeTable);

}  // namespace Vuva

using FX::Shrapnel::zFrag;

namespace {

zFrag* sFragPool = nullptr;
zFrag* sFirstFreeFrag = nullptr;
zFrag* sFirstActiveFrag = nullptr;
s32 sNumActiveFrags = 0;
s32 sNextShrapnelID = 0;

const Vuva::ShrapnelAssetDef* FindShrapnelAsset(u64 uid) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  if (!h || h->typeID != Util::RTTID_ShrapnelAssetDef) return nullptr;
  // A blob shorter than the struct is refused, so reading its fixed fields cannot run past the
  // data.
  if (h->blobSize < static_cast<s32>(sizeof(Vuva::ShrapnelAssetDef))) return nullptr;
  return static_cast<const Vuva::ShrapnelAssetDef*>(h->BlobData());
}

// The model instance of a model reference row, or null.
World::ModelInstanceAsset* FindModelInstance(u64 uid) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && uid ? mgr->FindHandle(uid) : nullptr;
  if (!h || h->typeID != Util::RTTID_UIDModelReference) return nullptr;
  if (h->blobSize < static_cast<s32>(sizeof(Vuva::UIDModelReference))) return nullptr;
  // The loaded record is the fragments' to change: the light kit goes into it.
  auto* ref = static_cast<Vuva::UIDModelReference*>(const_cast<void*>(h->BlobData()));
  return &ref->mia;
}

// The fragment has to be on the active list: a null prev is taken to mean that it is the head.
void Unlink(zFrag* f) {
  if (f->prev) f->prev->next = f->next;
  else sFirstActiveFrag = f->next;
  if (f->next) f->next->prev = f->prev;
  f->prev = f->next = nullptr;
}

// The fragment's part of a frame once it is out: its fade and its model.
void Live(zFrag* f, float dt) {
  World::xJQModel* m = f->info.projectile.model;
  // Alpha starts at 1 and loses dt a frame once the lifetime is over or the model is below -500,
  // so at a dt of 0.25 the fourth such frame frees the fragment. The return matters, as the slot
  // and its model are given up by then.
  if (f->alivetime > f->lifetime || (m && m->Mat.pos.y < -500.0f)) {
    f->alpha -= dt;
    if (f->alpha <= 0.0f) {
      zFrag_DeleteProjectile(f);
      return;
    }
  }
  f->info.projectile.alpha = f->alpha;
  if (m) {
    m->UpdateRender();
    m->SetColorMulAlpha(f->alpha);
  }
}

}  // namespace

namespace FX::Shrapnel {

// The asset is looked up once, here; if it is not loaded at that moment, the pointer is null and
// Launch does nothing.
SystemInstance::SystemInstance(u64 uid) : assetUid(uid), asset(FindShrapnelAsset(uid)) { xMat4x3Identity(&transform); }

void SystemInstance::Launch(zFXSpawn* owner, u64 lightKit) {
  zShrapnel_DefaultInit(owner, asset, transform, nullptr, lightKit);
}

}  // namespace FX::Shrapnel

void zShrapnel_SceneInit(zScene*) {
  // Gives back a pool left from an earlier scene, so a second call does not leak it.
  zShrapnel_SceneExit();
  sFragPool = NewArray<zFrag>(Memory::GlobalHeap, eMemMgrTag_Shrapnel, FX::Shrapnel::cFragThrottleCeiling);
  for (s32 i = 0; i < FX::Shrapnel::cFragThrottleCeiling; ++i) {
    sFragPool[i].baseType = Util::RTTID_ShrapnelAssetDef;
    sFragPool[i].next = i + 1 < FX::Shrapnel::cFragThrottleCeiling ? &sFragPool[i + 1] : nullptr;
  }
  sFirstFreeFrag = sFragPool;
  sFirstActiveFrag = nullptr;
  sNumActiveFrags = 0;
}

void zShrapnel_SceneExit() {
  // Fragments are freed while the pool still exists, since the active list runs through its memory
  // and they hold models.
  zShrapnel_Reset();
  DeleteArray(Memory::GlobalHeap, sFragPool, FX::Shrapnel::cFragThrottleCeiling);
  sFragPool = sFirstFreeFrag = sFirstActiveFrag = nullptr;
  sNumActiveFrags = 0;
}

bool zFrag_Throttler_Permission() {
  using namespace FX::Shrapnel;
  if (sNumActiveFrags <= cFragThrottleThreshold) return true;
  // With 96 active, over is 32 and the chance is 1 - 32/64 = 0.5; with 127 it is 1/64. The cap
  // keeps the chance from going below 0.
  const s32 over = std::min(sNumActiveFrags - cFragThrottleThreshold, cFragThrottleThreshold);
  const float chance = 1.0f - static_cast<float>(over) / static_cast<float>(cFragThrottleThreshold);
  return xrand_GenRandFloatLessThanOne() < chance;
}

zFrag* zFrag_Alloc(bool throttled) {
  if (!sFirstFreeFrag || sNumActiveFrags >= FX::Shrapnel::cFragThrottleCeiling) return nullptr;
  if (throttled && !zFrag_Throttler_Permission()) return nullptr;
  // The slot still holds values from its last use, so zFrag_DefaultInit has to follow.
  zFrag* f = sFirstFreeFrag;
  sFirstFreeFrag = f->next;
  f->prev = nullptr;
  f->next = sFirstActiveFrag;
  if (sFirstActiveFrag) sFirstActiveFrag->prev = f;
  sFirstActiveFrag = f;
  ++sNumActiveFrags;
  return f;
}

void zFrag_Free(zFrag* f) {
  zFragProjectile& p = f->info.projectile;
  p.modelInstanceAsset = nullptr;
  if (p.model) p.model->DeferDestroy();
  p.model = nullptr;
  p.soundSourcesPhysics.CleanUp();
  f->shown = false;
  // Unlink reads next as an active link, so it has to come before next is reused for the free
  // list.
  Unlink(f);
  --sNumActiveFrags;
  f->next = sFirstFreeFrag;
  sFirstFreeFrag = f;
}

void zFrag_DeleteProjectile(zFrag* f) {
  if (f->info.projectile.spawnPt) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(f->info.projectile.spawnPt);
  f->info.projectile.spawnPt = nullptr;
  zFrag_Free(f);
}

bool zFrag_DefaultInit(zFrag* f, const Vuva::ShrapnelAssetDef::Projectile* record, const xMat4x3& mat, u64 lightKit) {
  zFragProjectile& p = f->info.projectile;
  f->lifetime = record->Lifetime;
  f->alivetime = -static_cast<float>(record->Delay);
  f->shown = false;
  p.spawnPt = nullptr;
  p.fasset = record;
  p.shrapnelID = ++sNextShrapnelID;
  f->alpha = p.alpha = 1.0f;
  // Reads f->owner, so the caller sets that before this function runs.
  p.soundSourcesPhysics.Init(record->PhysicsData.SoundsPhysics, f->owner ? f->owner->id : 0);
  p.modelInstanceAsset = FindModelInstance(record->ModelInstanceReference);
  // The slot is already back on the free list when this returns false, so the caller must not
  // touch f again.
  if (!p.modelInstanceAsset) {
    zFrag_Free(f);
    return false;
  }
  // Written before Create is given this record. The record is shared, so fragments that name the
  // same model overwrite each other's kit.
  p.modelInstanceAsset->lightKitID = lightKit;
  p.model = World::xJQModel::Create(*p.modelInstanceAsset, World::eDontCastShadow, nullptr);
  p.model->Hide();
  p.model->Mat = mat;
  const xVec3 s{record->scale[0], record->scale[1], record->scale[2]};
  const float off = s.x * s.y * s.z - 1.0f;
  if (off * off > 1e-10f)
    p.model->Scale = s;
  else
    p.model->UpdaterSwitch(&World::g_modelUpdateNone);
  return true;
}

void zShrapnel_DefaultInit(FX::zFXSpawn* owner, const Vuva::ShrapnelAssetDef* asset, const xMat4x3& mat,
                           World::ModelInstanceAsset*, u64 lightKit) {
  if (!asset) return;
  const Vuva::ShrapnelAssetDef::Projectile* recs = asset->fragList.data.Get();
  for (u32 i = 0; i < asset->fragList.count; ++i) {
    zFrag* f = zFrag_Alloc(true);
    // A refusal skips just this record and later ones draw again, which thins a burst out instead
    // of cutting it short.
    if (!f) continue;
    f->owner = owner;
    f->intraFragCollisionDelay = asset->IntraCollisionDelay;
    // A fragment without its model ends the burst.
    if (!zFrag_DefaultInit(f, &recs[i], mat, lightKit)) return;
  }
}

void zShrapnel_Update(float dt) {
  for (zFrag* f = sFirstActiveFrag; f;) {
    // Read first, because Live can free f, and its next then leads into the free list.
    zFrag* next = f->next;
    if (f->intraFragCollisionDelay > 0) f->intraFragCollisionDelay = std::max(0.0f, f->intraFragCollisionDelay - dt);
    // With a delay of 0.5 and a dt of 0.2 the age runs -0.5, -0.3, -0.1, 0.1, so the model shows
    // on the third update and Live gets 0.1. A delay of 0 shows on the first update.
    if (f->alivetime <= 0) {
      f->alivetime += dt;
      if (f->alivetime > 0) {
        if (World::xJQModel* m = f->info.projectile.model) m->Show();
        f->shown = true;
        if (f->info.projectile.spawnPt) f->info.projectile.spawnPt->SetPaused(false);
        // The time past the delay is the fragment's first time out.
        Live(f, f->alivetime);
      }
    } else {
      f->alivetime += dt;
      Live(f, dt);
    }
    f = next;
  }
}

// The loop ends because zFrag_Free moves the head on.
void zShrapnel_Reset() {
  while (sFirstActiveFrag) zFrag_Free(sFirstActiveFrag);
}

float zShrapnel_GetLifetime(u64 assetUid) {
  const Vuva::ShrapnelAssetDef* asset = FindShrapnelAsset(assetUid);
  if (!asset) return 0;
  s32 longest = 0;
  const Vuva::ShrapnelAssetDef::Projectile* recs = asset->fragList.data.Get();
  // The sum is truncated before it is compared: 2.5 + 0.75 counts as 3. An empty list gives 0.
  for (u32 i = 0; i < asset->fragList.count; ++i)
    longest = std::max(longest, static_cast<s32>(static_cast<float>(recs[i].Lifetime) + recs[i].Delay));
  return static_cast<float>(longest);
}

s32 zShrapnel_ActiveCount() { return sNumActiveFrags; }
zFrag* zShrapnel_FirstActive() { return sFirstActiveFrag; }

// Records read where they lie by the effect spawns that name them: their rows make no entity.
static const Util::RTTID_Registrar gShrapnelAssetDefInPlace(Util::RTTID_ShrapnelAssetDef, nullptr, &World::CreateNone);
