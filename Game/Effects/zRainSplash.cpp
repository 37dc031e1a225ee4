// The rain's splash effect: a spawner of the script spawn-point pool, a
// copy of the splash resource, placed ahead of the camera every frame with
// its emit rate scaled, and given back when the rain has faded.
#include "Game/Effects/zFXSpawn.h"
#include "Game/Effects/zRain.h"

namespace Rain::Splash {

void* Take(const char* name, xBase* resource) {
  auto* tpl = dynamic_cast<FX::zFXSpawn*>(resource);
  if (!tpl) return nullptr;
  FX::zFXSpawn* spawn = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint(name);
  if (spawn) spawn->Init(tpl, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr, false, nullptr, 0);
  return spawn;
}

void Place(void* spawnPoint, const xMat4x3& at, float emitScale) {
  auto* spawn = static_cast<FX::zFXSpawn*>(spawnPoint);
  spawn->ScaleEmitRate(emitScale);
  spawn->SetMat(at);
}

void Return(void* spawnPoint) { zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(static_cast<FX::zFXSpawn*>(spawnPoint)); }

}  // namespace Rain::Splash
