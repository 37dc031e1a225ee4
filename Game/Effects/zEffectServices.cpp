#include "Game/Effects/zEffectServices.h"

#include "Game/App/zServiceSlot.h"

#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"

void zEffectServices::UpdateModels() { World::g_modelUpdateDefault.DoUpdate(); }
void zEffectServices::AnimTempInit(int transitions, int states) {
  xAnimTempTransitionInit(static_cast<u32>(transitions));
  xAnimTempStateInit(static_cast<u32>(states));
}

Z_SERVICE_SLOT(zEffectServices, Effects)
