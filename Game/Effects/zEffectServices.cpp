/*
 * Instantiates the service slot macro for zEffectServices under the name Effects.
 */
#include "Game/Effects/zEffectServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zEffectServices, Effects)
