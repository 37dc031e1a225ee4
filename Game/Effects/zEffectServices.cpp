#include "Game/Effects/zEffectServices.h"

#include "Game/App/zServiceSlot.h"

#include "Game/Sound/zSoundBank.h"

bool zEffectServices::SoundPreloadStep() { return zSoundAsset_Preload_Step(); }
bool zEffectServices::SoundPreloadDone() { return zSoundAsset_IsPreloadDone(); }

Z_SERVICE_SLOT(zEffectServices, Effects)
