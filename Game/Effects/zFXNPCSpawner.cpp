// The NPC effects' and effect actions' spawn points: spawners of the script
// spawn-point pool, started as copies of an effect template. A one-shot's
// copy is auto-released: the pool takes it back once its effect has ended.
#include "Game/AI/zNPCFX.h"
#include "Game/Effects/zFXSpawn.h"

namespace {

FX::zFXSpawn* S(void* spawn) { return static_cast<FX::zFXSpawn*>(spawn); }

class zFXNPCSpawner : public zNPCFXSpawner {
 public:
  void* GetPoolSpawnPoint(const char* user) override { return zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint(user); }
  void ReturnPoolSpawnPoint(void* spawn) override { zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(S(spawn)); }
  void ImmediateReturnPoolSpawnPoint(void* spawn) override {
    zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(S(spawn));
  }
  void Init(void* spawn, const Start& start) override {
    auto* tpl = dynamic_cast<FX::zFXSpawn*>(start.effect);
    if (!spawn || !tpl) return;
    const bool onBone = start.attachModel && start.attachModel->data && start.bone >= 0;
    // A driver position is followed as it changes; the spawner only reads it.
    xVec3* driver = onBone ? nullptr : const_cast<xVec3*>(start.driverPos);
    const xVec3* pos = onBone || driver ? nullptr : &start.mat.pos;
    const xMat3x3* rot = onBone ? nullptr : &start.mat;
    S(spawn)->Init(tpl, nullptr, onBone ? start.attachModel : nullptr, onBone ? start.bone : -1, driver, nullptr, pos,
                   rot, start.flag, start.referenceModel, 0);
  }
  void SetMat(void* spawn, const xMat4x3& mat) override { S(spawn)->SetMat(mat); }
  bool IsRunning(void* spawn) override { return FX::PooledRunning(S(spawn)); }
  void ForceStop(void* spawn) override { S(spawn)->ForceStop(); }
  void SetPaused(void* spawn, bool paused) override { S(spawn)->SetPaused(paused); }
  xBase* DamageEffect(void* table, u32 hitSource, u32 subType) override {
    return FX::DamageEffect(static_cast<xBase*>(table), hitSource, subType);
  }
};

zFXNPCSpawner gNPCSpawner;

}  // namespace

void zFXRegisterNPCSpawner() { zNPCFXSetSpawner(&gNPCSpawner); }
