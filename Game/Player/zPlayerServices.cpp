/*
 * Defines the service slot behind the players' hook through the shared macro.
 */
#include "Game/Player/zPlayerServices.h"

#include "Game/App/zServiceSlot.h"

Z_SERVICE_SLOT(zPlayerServices, Players)
