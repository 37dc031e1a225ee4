// Pooled effect spawners for tests of the game code that borrows them: the
// scene tables and the spawn-point manager for the fixture's life, and
// placed scripts without entries (they play until stopped) to start copies
// of, and damage tables over them.
//
//   TestSupport::PooledEffects fx;              // in the fixture
//   FX::zFXSpawn* hit = fx.Script(0x902);       // a placed script, id 0x902
//   ... game code borrows, starts and returns copies ...
//   EXPECT_EQ(fx.Lent(), 1u);
//   EXPECT_EQ(fx.CopiesOf(0x902), 1u);          // lent copies of that script
#pragma once

#include "Game/Effects/zFXSpawn.h"

#include <list>
#include <memory>
#include <vector>

namespace TestSupport {

class PooledEffects {
 public:
  PooledEffects();
  ~PooledEffects();
  PooledEffects(const PooledEffects&) = delete;
  PooledEffects& operator=(const PooledEffects&) = delete;

  // A placed script with that id and no entries.
  FX::zFXSpawn* Script(u64 id);
  // The tools' record of a script without entries that plays until it is
  // stopped, for tests that place their scripts in the scene.
  static std::vector<u8> ScriptRecord(u64 id);
  // A damage table whose rows are (source, sub-type, script).
  struct Row {
    u32 source, subType;
    FX::zFXSpawn* spawn;
  };
  FX::zFXDamageTable* Table(const std::vector<Row>& rows);

  // How many spawners are lent, and how many of them are set up as a copy
  // of the script with that id (the low 48 bits of their ids).
  static u32 Lent();
  static u32 CopiesOf(u64 id);
  // The manager's frame (finished, returned copies come back).
  static void Frame(float dt) { zFXScriptSpawnPtMgr::UpdateAll(dt); }

 private:
  struct Placed;
  std::list<Placed> placed_;
  std::list<std::vector<FX::zFXDamageTable::VFXSpawnHitStruct>> rows_;
  std::list<std::unique_ptr<FX::zFXDamageTable>> tables_;
};

}  // namespace TestSupport
