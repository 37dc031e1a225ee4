/*
 * Runs the script spawner pool for a test and supplies effect scripts and damage tables to use
 * with it. The scripts and tables handed out belong to this object, so they must not be used after
 * it is gone. Lent and CopiesOf look into the pool to show what was borrowed.
 */
#include "tests/Support/PooledEffects.h"

#include "Engine/Util/RTTID.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

namespace TestSupport {

struct PooledEffects::Placed {
  Vuva::FXSpawn asset{};
  std::unique_ptr<FX::zFXSpawnObject> spawn;
};

PooledEffects::PooledEffects() {
  FX::zFXSpawn::SceneInit();
  zFXScriptSpawnPtMgr::Setup();
}

PooledEffects::~PooledEffects() {
  zFXScriptSpawnPtMgr::SceneExit();
  // The scripts are cleared after the pool has left the scene but before the spawner scene itself
  // ends.
  for (Placed& p : placed_) p.spawn->ClearOnSceneExit();
  FX::zFXSpawn::SceneExit();
}

FX::zFXSpawn* PooledEffects::Script(u64 id) {
  Placed& p = placed_.emplace_back();
  p.asset.base.id = id;
  p.asset.base.baseType = Util::RTTID_FXSpawn;
  p.asset.Timing.playTime = -1.0f;
  p.asset.Timing.chance = 1.0f;
  // The spawner is given the address of the asset beside it, so a Placed must stay where it is
  // from here on.
  p.spawn = std::make_unique<FX::zFXSpawnObject>(nullptr, &p.asset);
  return p.spawn.get();
}

std::vector<u8> PooledEffects::ScriptRecord(u64 id) {
  Tools::SchemaWriter w(Vuva::kFXSpawnRecord);
  auto root = w.Root();
  WriteBase(root.Embed("base"), id, Tools::TypeHash("FXSpawn"), 1);
  root.Embed("Timing").Set("playTime", -1.0f).Set("chance", 1.0f);
  return w.Finish();
}

FX::zFXDamageTable* PooledEffects::Table(const std::vector<Row>& rows) {
  static const Vuva::DamageVFXTable kEmpty{};
  auto& table = tables_.emplace_back(std::make_unique<FX::zFXDamageTable>(nullptr, &kEmpty));
  auto& map = rows_.emplace_back();
  for (const Row& r : rows) map.push_back({r.source, r.subType, r.spawn});
  // The table borrows the row storage, so map must not grow or be freed while the table is in use.
  table->mDamageVFXMap.pool = map.data();
  table->mDamageVFXMap.size = table->mDamageVFXMap.poolSize = static_cast<s32>(map.size());
  return table.get();
}

u32 PooledEffects::Lent() { return zFXScriptSpawnPtMgr::LentCount(); }

u32 PooledEffects::CopiesOf(u64 id) {
  u32 n = 0;
  for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots; ++i) {
    const FX::zFXSpawn* s = zFXScriptSpawnPtMgr::SlotSpawner(i);
    // Only the low 48 bits of the ids are compared, so 0x0001000000000123 counts as a copy of
    // 0x123. Empty, free and not yet set up slots add 0.
    n += s && !s->isFree && (s->mFlags & FX::zFXSpawn::eFlag_SetUp) &&
         (s->id & 0xFFFFFFFFFFFFull) == (id & 0xFFFFFFFFFFFFull);
  }
  return n;
}

}  // namespace TestSupport
