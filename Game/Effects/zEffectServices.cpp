#include "Game/Effects/zEffectServices.h"

#include "Game/App/zServiceSlot.h"

#include "Core/x/xJQModel.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/Sound/zSoundBank.h"

void zEffectServices::UpdateModels() {
  World::g_modelUpdateDefault.DoUpdate();
  zNPCEntity_UpdateModels();
}

bool zEffectServices::SoundPreloadStep() { return zSoundAsset_Preload_Step(); }
bool zEffectServices::SoundPreloadDone() { return zSoundAsset_IsPreloadDone(); }

Z_SERVICE_SLOT(zEffectServices, Effects)
