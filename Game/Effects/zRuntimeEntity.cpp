/*
 * Ties effects to the life of a moving object and flies a laser along a straight line. The laser
 * passes its life events on to the effect component, which reads the position back through its
 * owner pointer, so Initialize has to run before Spawned. Setup turns asset ids into scene
 * objects, Spawned starts the ribbon and the lasting effect, and Update feeds the ribbon before
 * the laser moves. When its time is up, the laser goes through a short countdown before it reports
 * that it may be removed.
 */
#include "Game/Effects/zRuntimeEntity.h"

#include "Core/x/xFXRibbon.h"
#include "Engine/Util/RTTID.h"
#include "Game/Effects/zFXRibbon.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zScene.h"

namespace {
using namespace Schema;
constinit const Field kRuntimeEntityFields[] = {
    SCHEMA_VALUE(RuntimeEntityAsset, ModelInstance),
    SCHEMA_VALUE(RuntimeEntityAsset, RibbonEffectID),
    SCHEMA_VALUE(RuntimeEntityAsset, ActiveFXSpawnID),
    SCHEMA_VALUE(RuntimeEntityAsset, SpawnFXSpawnID),
    SCHEMA_VALUE(RuntimeEntityAsset, DeathFXSpawnID),
    SCHEMA_VALUE(RuntimeEntityAsset, PingFXSpawnID),
    SCHEMA_VALUE(RuntimeEntityAsset, TimeoutFXSpawnID),
    SCHEMA_EMBED(RuntimeEntityAsset, SoundsPhysics, Vuva::kSoundSourcesPhysicsRecord),
};

// The placed effect spawner (type 302) with that uid, or keep.
FX::zFXSpawn* PlacedSpawner(u64 uid, FX::zFXSpawn* keep) {
  // A uid of 0, an unknown uid and an object of another type all leave the caller's pointer as it
  // was.
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  if (!o || o->baseType != Util::RTTID_FXSpawn) return keep;
  auto* s = dynamic_cast<FX::zFXSpawn*>(o);
  return s ? s : keep;
}
}  // namespace

constinit const Schema::Record kRuntimeEntityAssetRecord =
    SCHEMA_RECORD(RuntimeEntityAsset, "RuntimeEntityAsset", kRuntimeEntityFields, 8);
SCHEMA_REGISTER(kRuntimeEntityAssetRecord, Schema::kWmlCase);

// --- The effect component ------------------------------------------------------------------------

void zRuntimeEntityFX::Setup(const zRuntimeEntityCreateInfo* info) {
  const RuntimeEntityAsset* a = info ? info->reAsset : nullptr;
  if (!a) return;
  // Unlike the spawners below, a non-zero id that finds no ribbon overwrites ribbonEffect with
  // null.
  if (const u64 ribbonId = a->RibbonEffectID)
    ribbonEffect = dynamic_cast<FX::Ribbon::zRibbon*>(zSceneFindEntity(ribbonId));
  activeFXAsset = PlacedSpawner(a->ActiveFXSpawnID, activeFXAsset);
  spawnFXAsset = PlacedSpawner(a->SpawnFXSpawnID, spawnFXAsset);
  deathFXAsset = PlacedSpawner(a->DeathFXSpawnID, deathFXAsset);
  pingFXAsset = PlacedSpawner(a->PingFXSpawnID, pingFXAsset);
  timeoutFXAsset = PlacedSpawner(a->TimeoutFXSpawnID, timeoutFXAsset);
}

void zRuntimeEntityFX::Exit() {
  activeFXAsset = spawnFXAsset = deathFXAsset = pingFXAsset = timeoutFXAsset = nullptr;
}

void zRuntimeEntityFX::Spawned() {
  if (ribbonEffect && owner) {
    ribbon = ribbonEffect->createRibbon();
    if (ribbon) {
      xMat4x3 m;
      owner->GetCurMatrix(&m);
      ribbonEffect->emit(ribbon, m);
    }
  }
  if (activeFXAsset && owner) {
    if (xMat4x3* m = owner->GetCurMatrixPtr()) {
      ownerInitialMat = *m;
      // Not auto-released, so the pointer is kept for Flush to hand back. It gets the owner's own
      // matrix, not a local copy, so the position address passed on still points at the owner
      // after this call returns.
      activeFXScriptSpawnPoint = _EmitEffect("RuntimeEntity_ActiveVFX", activeFXAsset, m, true, false);
    }
  }
  if (spawnFXAsset) _EmitEffect("RuntimeEntity_SpawnVFX", spawnFXAsset, nullptr, false, true);
  active = true;
}

void zRuntimeEntityFX::Update(float) {
  if (!active || !ribbonEffect || !ribbon || !owner) return;
  xMat4x3 m;
  owner->GetCurMatrix(&m);
  ribbonEffect->emit(ribbon, m);
}

void zRuntimeEntityFX::Killed(bool quiet) {
  if (!quiet && deathFXAsset && owner) {
    xMat4x3 m;
    owner->GetCurMatrix(&m);
    _EmitEffect("RuntimeEntity_DeathVFX", deathFXAsset, &m, false, true);
  }
  Flush();
  // The ribbon goes back to the effect that made it, so this comes before ribbonEffect is cleared.
  // After that a new Spawned makes no ribbon until Setup finds the effect again.
  if (ribbonEffect && ribbon) ribbonEffect->destroyRibbon(ribbon);
  ribbon = nullptr;
  ribbonEffect = nullptr;
  active = false;
}

void zRuntimeEntityFX::TimedOut() {
  if (!timeoutFXAsset || !owner) return;
  xMat4x3 m;
  owner->GetCurMatrix(&m);
  _EmitEffect("RuntimeEntity_TimeOutVFX", timeoutFXAsset, &m, false, true);
}

void zRuntimeEntityFX::Flush() {
  if (activeFXScriptSpawnPoint) zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(activeFXScriptSpawnPoint);
  activeFXScriptSpawnPoint = nullptr;
}

FX::zFXSpawn* zRuntimeEntityFX::_EmitEffect(const char* name, FX::zFXSpawn* script, xMat4x3* m, bool attach,
                                            bool autoRelease) {
  if (!script) return nullptr;
  FX::zFXSpawn* s = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint(name);
  if (!s) return nullptr;
  xVec3* dpos = m && attach && owner ? owner->GetDPos() : nullptr;
  if (dpos) {
    s->Init(script, nullptr, nullptr, -1, &m->pos, dpos, nullptr, m, autoRelease, nullptr, 0);
  } else if (m) {
    s->Init(script, nullptr, nullptr, -1, nullptr, nullptr, &m->pos, m, autoRelease, nullptr, 0);
  } else {
    // Casting null gives null, so without an owner, or with one that is no xEffectAttachIntf, Init
    // gets neither target nor model.
    auto* target = dynamic_cast<xEffectAttachIntf*>(owner ? owner->owner : nullptr);
    World::xJQModelRef* model = target && target->jqModel.data ? &target->jqModel : nullptr;
    s->Init(script, target, model, -1, nullptr, nullptr, nullptr, nullptr, autoRelease, nullptr, 0);
  }
  return s;
}

// --- Lasers -----------------------------------------------------------------------------------------

void zRunEntLaser::Initialize() {
  totalLaserTime = curLaserTime = 0;
  speed = zRunEntLaserNS::DEFAULT_SPEED;
  lifeSpan = zRunEntLaserNS::DEFAULT_LIFESPAN;
  targetDirSet = startPosSet = false;
  damage = damageRadius = 0;
  hitSource = 1;
  hitSourceSubType = hitTarget = 0;
  type = eLaserType_Default;
  alwaysKillOnHit = true;
  filterSize = 0;
  // Needed again before reuse, since the countdown in Update clears this pointer.
  fxComp.owner = this;
}

void zRunEntLaser::Setup(const zRuntimeEntityCreateInfo* info) {
  zRuntimeEntity::Setup(info);
  fxComp.Setup(info);
}

void zRunEntLaser::Exit() { fxComp.Exit(); }

void zRunEntLaser::Killed(bool quiet) { fxComp.Killed(quiet); }

void zRunEntLaser::Spawned() {
  // Only the flight time restarts, which puts the laser back at startPos; totalLaserTime runs on,
  // so a second Spawned does not extend the life.
  curLaserTime = 0;
  if (fxComp.active) fxComp.Killed(true);
  fxComp.Spawned();
}

void zRunEntLaser::GetCurMatrix(xMat4x3* out) {
  *out = currentMat;
  // Computed from the flight time, so it is right straight after Spawned, before Update has
  // written currentMat.pos.
  out->pos = PositionAt(curLaserTime);
}

bool zRunEntLaser::Update(float dt) {
  // A laser being removed counts its frames down even though it no longer
  // moves.
  if (!killedFrameDelay && !startPosSet && !targetDirSet) return false;
  fxComp.Update(dt);
  if (killedFrameDelay) {
    // Counting from 2, the first frame stops the motion, releases the active effect and cuts the
    // component off from the laser, leaving 1; the second reaches 0 and returns true.
    if (killedFrameDelay == zRunEntLaserNS::KILL_DELAY_FRAMES) {
      startPosSet = targetDirSet = false;
      fxComp.Flush();
      fxComp.owner = nullptr;
    }
    return --killedFrameDelay == 0;
  }
  if (totalLaserTime >= lifeSpan) {
    killedFrameDelay = zRunEntLaserNS::KILL_DELAY_FRAMES;
    fxComp.TimedOut();
    return false;
  }
  float step = dt;
  // With lifeSpanSet the last step ends at lifeSpan: at 9.75 of 10 seconds, a dt of 0.5 becomes
  // 0.25, which at speed 50 and a unit targetDir moves 12.5 units.
  if (lifeSpanSet && totalLaserTime + step > lifeSpan) step = lifeSpan - totalLaserTime;
  const xVec3 from = PositionAt(curLaserTime);
  totalLaserTime += step;
  curLaserTime += step;
  const xVec3 to = PositionAt(curLaserTime);
  dPos = from - to;
  currentMat.pos = to;
  return false;
}
