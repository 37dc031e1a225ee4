/*
 * Sets up the service slot behind zServices::Core through a shared macro.
 */
#include "Game/App/zCoreServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zCoreServices, Core)
