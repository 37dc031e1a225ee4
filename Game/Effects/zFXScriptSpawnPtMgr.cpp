/*
 * Lends a fixed set of pooled effect spawners to scripts and hit effects and takes them back when
 * they are done. Setup opens the manager for a scene and SceneExit closes it; in between, a
 * borrower gets a slot from GetNewPoolSpawnPoint, starts it with StartPooled or SpawnHitFX, and
 * UpdateAll advances it each step. A spawner that reports itself done sets toFree, and the
 * following UpdateAll returns its slot. Slot i goes with number i + 1 in the number pool, because
 * 0 there means that nothing was free.
 */
#include "Core/x/xRand.h"
#include "Game/Effects/zFXSpawn.h"

#include <new>

namespace {
// The manager of the current scene, and whether it may be used.
zFXScriptSpawnPtMgr* fxScriptSpawnPtMgr = nullptr;
bool sInvalidSceneState = true;

// The access functions below go through here, so outside a scene they find no manager and do
// nothing.
zFXScriptSpawnPtMgr* Mgr() { return sInvalidSceneState ? nullptr : fxScriptSpawnPtMgr; }
}  // namespace

// The manager is built once and kept across scenes; a later call just marks the slots free and
// sizes the number pool again.
void zFXScriptSpawnPtMgr::Setup() {
  if (!fxScriptSpawnPtMgr) {
    fxScriptSpawnPtMgr = new (Memory::GlobalHeap, eMemMgrTag_FXScript) zFXScriptSpawnPtMgr();
    for (u32 i = 0; i < kSlots; ++i) {
      FX::zFXSpawn& s = fxScriptSpawnPtMgr->slotsStorage[i].spawnPt;
      s.ConstructPooled();
      s.FXPoolIndex = static_cast<s32>(i);
    }
  }
  for (SpawnSlot& slot : fxScriptSpawnPtMgr->slotsStorage) {
    slot.spawnPt.toFree = false;
    slot.spawnPt.isFree = true;
  }
  fxScriptSpawnPtMgr->mNumPool.SetSize(kSlots, eMemMgrTag_FXScript);
  sInvalidSceneState = false;
}

void zFXScriptSpawnPtMgr::TakeBack(SpawnSlot& slot, bool kill) {
  FX::zFXSpawn& s = slot.spawnPt;
  if (kill) s.Kill();
  s.Cleanup();
  // Its next borrower has neither started nor released it.
  s.mFlags &= ~(FX::zFXSpawn::eFlag_AutoRelease | FX::zFXSpawn::eFlag_Started);
  s.isFree = true;
  s.toFree = false;
  // Slot 0 is number 1, slot 5 is number 6.
  mNumPool.Release(static_cast<u32>(s.FXPoolIndex) + 1);
}

FX::zFXSpawn* zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint(const char*) {
  zFXScriptSpawnPtMgr* m = Mgr();
  if (!m) return nullptr;
  SpawnSlot* slot = nullptr;
  if (const u32 n = m->mNumPool.Get()) {
    slot = &m->slotsStorage[n - 1];
  } else {
    // All lent: reclaim the first auto-release spawner from a random start,
    // its number staying in use.
    const u32 start = xrand_RandomChoice(kSlots - 1) + 1;
    u32 i = start;
    do {
      FX::zFXSpawn& s = m->slotsStorage[i].spawnPt;
      if (s.mFlags & FX::zFXSpawn::eFlag_AutoRelease) {
        slot = &m->slotsStorage[i];
        if (!s.isFree) {
          s.Kill();
          s.Cleanup();
        }
        s.mFlags &= ~(FX::zFXSpawn::eFlag_AutoRelease | FX::zFXSpawn::eFlag_Started);
        break;
      }
      // Wraps round to slot 0 and stops on returning to the start, so each slot is looked at once.
      i = (i + 1) % kSlots;
    } while (i != start);
    if (!slot) return nullptr;
  }
  FX::zFXSpawn& s = slot->spawnPt;
  s.isFree = false;
  s.toFree = false;
  s.FXPoolIndex = static_cast<s32>(slot - m->slotsStorage);
  return &s;
}

void zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(FX::zFXSpawn* spawn) {
  if (!Mgr() || !spawn) return;
  // Never started: nothing to finish, and it would never report itself
  // returnable; it comes back at once.
  if (!(spawn->mFlags & (FX::zFXSpawn::eFlag_SetUp | FX::zFXSpawn::eFlag_Started))) {
    ImmediateReturnPoolSpawnPoint(spawn);
    return;
  }
  spawn->SetAutoRelease();
  spawn->Stop();
  // The borrower's driver, position and model may go away while the effects die down, so the links
  // to them are cut now.
  spawn->ReleasePtrs();
}

void zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(FX::zFXSpawn* spawn) {
  zFXScriptSpawnPtMgr* m = Mgr();
  if (!m || !spawn) return;
  for (SpawnSlot& slot : m->slotsStorage)
    if (&slot.spawnPt == spawn) {
      // A slot that is already free is skipped, since taking it back twice would release its
      // number twice. A spawner from outside the slots matches none and is ignored.
      if (!spawn->isFree) m->TakeBack(slot, true);
      return;
    }
}

void zFXScriptSpawnPtMgr::UpdateAll(float dt) {
  zFXScriptSpawnPtMgr* m = Mgr();
  if (!m) return;
  for (SpawnSlot& slot : m->slotsStorage) {
    FX::zFXSpawn& s = slot.spawnPt;
    if (s.isFree) continue;
    if (s.toFree)
      m->TakeBack(slot, false);
    else
      s.Update(dt);
  }
}

void zFXScriptSpawnPtMgr::Reset() {
  zFXScriptSpawnPtMgr* m = Mgr();
  if (!m) return;
  for (SpawnSlot& slot : m->slotsStorage)
    if (!slot.spawnPt.isFree) m->TakeBack(slot, true);
  // The entry arrays go after TakeBack, whose Cleanup still reads them. Init allocates them again
  // when the slot is next used.
  for (SpawnSlot& slot : m->slotsStorage) slot.spawnPt.FreeFXMem();
}

void zFXScriptSpawnPtMgr::SceneExit() {
  if (!Mgr()) return;
  // Has to come before the flag is set, as Reset does nothing once Mgr gives null.
  Reset();
  fxScriptSpawnPtMgr->mNumPool.Clear();
  sInvalidSceneState = true;
}

u32 zFXScriptSpawnPtMgr::LentCount() {
  zFXScriptSpawnPtMgr* m = Mgr();
  u32 n = 0;
  if (m)
    for (const SpawnSlot& slot : m->slotsStorage) n += !slot.spawnPt.isFree;
  return n;
}

FX::zFXSpawn* zFXScriptSpawnPtMgr::SlotSpawner(u32 slot) {
  zFXScriptSpawnPtMgr* m = Mgr();
  return m && slot < kSlots ? &m->slotsStorage[slot].spawnPt : nullptr;
}

namespace FX {

bool StartPooled(zFXSpawn* spawn, xBase* source, xEffectAttachIntf* attach, const xVec3* offset,
                 const xMat3x3* orientation, int bone) {
  auto* tpl = dynamic_cast<zFXSpawn*>(source);
  if (!spawn || !tpl) return false;
  // A bone counts only together with a loaded model; otherwise the spawner follows the attach
  // target itself, with bone -1.
  World::xJQModelRef* model = attach && bone >= 0 && attach->jqModel.data ? &attach->jqModel : nullptr;
  spawn->Init(tpl, attach, model, model ? bone : -1, nullptr, nullptr, offset, orientation, false, nullptr, 0);
  // True means the template was valid. The script's chance may still keep it from playing, and the
  // caller has to return the spawner, as auto-release is off.
  return true;
}

bool PooledRunning(const zFXSpawn* spawn) { return spawn && spawn->IsRunning(); }

zFXSpawn* DamageEffect(xBase* table, u32 hitSource, u32 hitSourceSubType) {
  const auto* t = dynamic_cast<const zFXDamageTable*>(table);
  return t ? t->GetFXSpawn(hitSource, hitSourceSubType) : nullptr;
}

zFXSpawn* SpawnHitFX(xBase* table, u32 hitSource, u32 hitSourceSubType, const xVec3& pos, const xMat3x3& rot) {
  // The effect is looked up before a slot is borrowed, so a hit without an entry costs no slot.
  zFXSpawn* effect = DamageEffect(table, hitSource, hitSourceSubType);
  zFXSpawn* spawn = effect ? zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("HitFX") : nullptr;
  if (!spawn) return nullptr;
  // Auto-release is on: the slot goes back by itself, so the returned pointer is good only while
  // the effect plays.
  spawn->Init(effect, nullptr, nullptr, -1, nullptr, nullptr, &pos, &rot, true, nullptr, 0);
  return spawn;
}

}  // namespace FX
